// The message boxes of the layer extensions: a unit of its own because the host's interfaces
// and the query manager's cannot meet in one translation unit yet.
#include "layer-model/LayerExtensions.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/Exceptions.h"
#include "platform/host/ModalHost.h"

namespace Ulayerextensions {

void ReportExtensionFailure(const std::string& text, bool mayRaise) {
  // The workplace server has nobody to show a box to: the caller gets the failure instead.
  if (mayRaise && Uprojectutils::GetSystemType() == 3) throw EBaseException(text);
  Umodalhost::MessageBox(text, "Ошибка настройки системных данных", mbOK, miError);
}

}  // namespace Ulayerextensions
