// The three handlers that keep amendment rows out of sight: every layer stored in a table of layer
// data reads its base rows only ("UpdateGroupIndex is null") unless its context asks for the
// rows of some operations ("$Layer.UpdateGroupIndex") or for both kinds together
// ("$Modification.ВыбратьПоправкиСОсновнымиДанными"); deletion marks can be hidden from the rows
// in memory ("$Modification.НеПоказыватьУдаленные"); the layer that reads the amendment rows of
// another takes over its version and key restrictions; and the natural-key check of a save
// sees amendment rows when the saving layer shows them.
#pragma once

#include <string>

#include "platform/core/ObjectFactory.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/ConditionController.h"
#include "platform/events/LayerInterfaces.h"

namespace Umodifications {
//! The context variable that restricts a layer to the rows of some operations.
inline constexpr const char* kUpdateGroupVar = "$Layer.UpdateGroupIndex";
//! The context variable that reads base and amendment rows together.
inline constexpr const char* kWithBaseVar = "$Modification.ВыбратьПоправкиСОсновнымиДанными";
//! The context variable that hides deletion marks from the rows in memory.
inline constexpr const char* kHideDeletedVar = "$Modification.НеПоказыватьУдаленные";
//! The event fired on a layer about to read the amendment rows of another.
inline constexpr const char* kAmendmentParamsEvent =
    "ПрисвоениеПараметровПриПолученииДанныхПоправок";

//! Connects the three handlers to a layer (prototype or working layer) stored in a table of the
//! layer-data class ("CalcData" is not one); other layers get nothing.
void ConnectModificationLayerHandlers(const Ref<ILayer>& layer);
//! Whether a text reads as a non-zero integer (a text that is no integer reads as 0).
bool IsNonZeroInteger(const std::string& text);
//! Installs the handlers as the layers manager's connector of amendment handlers (the start-up
//! does, once per process, in every system type).
void InstallModificationHandlers();
}  // namespace Umodifications

//! The visibility of amendment rows: flag 1 on a layer-data table without either mode variable
//! answers "UpdateGroupIndex is null"; flag 0 with a non-zero "НеПоказыватьУдаленные" answers
//! not ("UpdateStatus" in (3)); otherwise no condition.
class TModificationCommonLayerCondition : public TConditionController {
 public:
  QUILLON_CLASS(TModificationCommonLayerCondition, TConditionController)
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
};

//! "ПрисвоениеПараметровПриПолученииДанныхПоправок": from "ПараметрыИсточника" to
//! "ПараметрыПриемника" the version parameters (as a layer passes them to itself) and, for each
//! key field of "Слой", "$Layer." + name and its ".Ограничение" where the source holds them.
class TModificationAssignParamsController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TModificationAssignParamsController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "ПередачаПараметров", kind 6 (the natural-key check of a save): a set
//! "$Modification.ВыбратьПоправкиСОсновнымиДанными" of the source goes to the receiver.
class TModificationAssignParamsCommonController : public TAssignParamsController {
 public:
  QUILLON_CLASS(TModificationAssignParamsCommonController, TAssignParamsController)
  void Handle(const Ref<IAssignParamsEvent>& event) override;
};
