// Positional codes of a classifier kept as a flat table whose records name their parent by its
// classifier code: each record's code is its parent's code followed by its ordinal among its
// parent's children, one group of W digits per level (W: the digits of the record count), so
// that sorting by the code gives the tree depth first. Self-references, cycles and records cut
// off from the roots are reported.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"

class TStaticSet;

//! Computes positional codes into a field of a layer's data set, or of the data set "Данные".
//! Parameters: "Слой" (ILayer, required), "Данные" (an in-memory data set or the host's adapter
//! of one, optional), "ПолеКод" ("__poskey__"), "ПолеСсылка" ("ParentRef"),
//! "ПолеКлассификатор" ("Код").
class TGenPositionKey : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGenPositionKey, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kGeneratePositionalCode;
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Upositionkey {
//! The outcome of one generation.
struct TPositionCodes {
  int Width = 1;  //!< digits per level
  int Depth = 0;  //!< levels of the mask (one more than the levels coded)
  std::string Mask;
};
//! Generates the codes on `data` (indexed by the classifier field while it works): roots (no
//! reference) first, then their children level by level; pads every code to the full depth and
//! marks isolated and cyclic records ("ControlResult" 3, "ControlMessage") with a warning each.
TPositionCodes GenerateCodes(TStaticSet& data, const std::string& codeField,
                             const std::string& refField, const std::string& clsField);
}  // namespace Upositionkey
