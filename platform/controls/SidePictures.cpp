/*
 * Passes requests for side pictures to one process-wide maker, which has to be installed first; a
 * later installation replaces the earlier one.
 */
#include "platform/controls/SidePictures.h"

#include "platform/core/Exceptions.h"

namespace Usidepictures {

namespace {
TSidePictureMaker& Maker() {
  // Built on first use, so static initialisers elsewhere can already install a maker.
  static TSidePictureMaker maker;
  return maker;
}
}  // namespace

void SetSidePictureMaker(TSidePictureMaker maker) {
  Maker() = std::move(maker);
}

Ref<ISidePicture> MakeSidePicture(const std::string& name, Ref<IPictureCollection> images) {
  if (!Maker())
    throw EBaseException("TSidePicture", "Боковые картинки не зарегистрированы", "Create");
  return Maker()(name, std::move(images));
}

}  // namespace Usidepictures
