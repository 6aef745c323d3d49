/*
 * Answers the passing of context from one layer to another by reading parameters of the event's
 * source and writing them to its receiver. The assignment kind (Get_Variant) and the values found
 * in the source decide what is copied. The "$Layer.Сотояние" written here is what
 * TStateConditionController later turns into a row condition. The two Perform controllers loosen
 * that state for a single case each. The one for calculations deletes the state from the receiver,
 * so it has to run after the state handler has written it.
 */
#include "layer-runtime/conditions/LayerAssignParamsControllers.h"

#include "controllers/ControllerFactory.h"
#include "controllers/VariablesObject.h"
#include "layer-runtime/conditions/EnumDereference.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/host/HostInterfaces.h"

using Ulayerhelpers::ParamIsSet;
using Uvariablesobject::PassParamIfPresent;

namespace {

// Nil when the source holds no variables. ParamIsSet answers false for nil, so the handlers test
// with it before they call GetValue on the source.
Ref<IVariables> SourceOf(const Ref<IAssignParamsEvent>& event) {
  return Supports<IVariables>(event->Get_Source());
}

Ref<IVariables> ReceiverOf(const Ref<IAssignParamsEvent>& event) {
  return Supports<IVariables>(event->Get_Receiver());
}

void PassParams(const Ref<IAssignParamsEvent>& event, std::initializer_list<const char*> names) {
  for (const char* name : names) PassParamIfPresent(event, name);
}

//! Whether a value is the number 1 (a text "1" counts; anything unreadable does not).
bool IsOne(const Variant& value) {
  // Cleared values and objects are turned away before the conversion; a text that is no number
  // ends in the catch and counts as "not 1".
  if (value.IsClear() || value.IsInterface()) return false;
  try {
    return value.AsInteger() == 1;
  } catch (const std::exception&) {
    return false;
  }
}

// Overwrites whatever the receiver holds under the name, and does nothing when the receiver has no
// variables.
void SetReceiver(const Ref<IAssignParamsEvent>& event, const std::string& name,
                 const Variant& value) {
  if (Ref<IVariables> receiver = ReceiverOf(event)) receiver->SetValue(name, value);
}

//! The state variable of the receiver: its name is spelled so wherever it is read.
constexpr const char* kStateParam = "$Layer.Сотояние";
constexpr const char* kDateKindParam = "ТипДатыУнивер";
constexpr const char* kShowNotAccepted = "ПоказыватьНеутвержденныеДокументыВСправочнике";

}  // namespace

void TDateAssignParamsController::Handle(const Ref<IAssignParamsEvent>& event) {
  if (event->Get_Variant() != 1) return;
  PassParams(event, {kDateKindParam, "НачальнаяДата", "КонечнаяДата"});
}

void TRejectDocAssignParamsController::Handle(const Ref<IAssignParamsEvent>& event) {
  if (event->Get_Variant() != 1) return;
  PassParams(event, {"Задачи.ВыбиратьОтклоненные"});
}

void TUserAssignParamsController::Handle(const Ref<IAssignParamsEvent>& event) {
  if (event->Get_Variant() != 1) return;
  PassParams(event, {"$Layer.OwnerUser", "$Layer.ExecuterUser"});
}

// The name changes on the way, so the value is written with SetReceiver instead of PassParams. A
// blank source value leaves the receiver as it was.
void TTaskFacialAccClsAssignParamsController::Handle(const Ref<IAssignParamsEvent>& event) {
  const int kind = event->Get_Variant();
  if (kind < 1 || kind > 4) return;
  Ref<IVariables> source = SourceOf(event);
  if (!ParamIsSet(source, "ЛицевойСчетЗадачи")) return;
  SetReceiver(event, "$Layer.FacialAccCls", source->GetValue("ЛицевойСчетЗадачи"));
}

void TStateAssignParamsController::Handle(const Ref<IAssignParamsEvent>& event) {
  Ref<IVariables> source = SourceOf(event);
  switch (event->Get_Variant()) {
    case 1:
      // A source that chose its own date kind decides the state itself.
      if (ParamIsSet(source, kDateKindParam)) return;
      // State 1 is the default. The next test may replace it by 2, so the order of the two writes
      // matters.
      SetReceiver(event, kStateParam, 1);
      if (ParamIsSet(source, kShowNotAccepted) && IsOne(source->GetValue(kShowNotAccepted))) {
        SetReceiver(event, kStateParam, 2);
        // The switch travels on with the state, so a layer that the receiver opens in turn with
        // kind 1 can get state 2 as well.
        SetReceiver(event, kShowNotAccepted, 1);
      }
      return;
    case 3: {
      const char* plural = "$Filter.ОтключитьФильтрациюСправочниковПоСостоянию";
      if (ParamIsSet(source, plural) && VarToStr(source->GetValue(plural)) == "*") {
        // The source must hold "*" and the receiver gets 1. When the receiver becomes a source
        // itself, its 1 no longer equals "*", so the switch-off reaches one level and is not
        // handed further.
        SetReceiver(event, plural, 1);
        SetReceiver(event, "$Filter.ОтключитьФильтрациюСправочникаПоСостоянию", 1);
      }
      return;
    }
    case 2:
    case 4:
      SetReceiver(event, kStateParam, 1);
      return;
    default:
      return;
  }
}

void TLayerFieldsAssignParamsController::Handle(const Ref<IAssignParamsEvent>& event) {
  const int kind = event->Get_Variant();
  Ref<IVariables> source = SourceOf(event);

  // Restrictions of the layer's own fields travel under the receiver's names of the mapping.
  if (kind == 1 && event->HasMap()) {
    // For example, the line "$Layer.Org=$Layer.Client" writes the source's "$Layer.Client" to the
    // receiver as "$Layer.Org". Lines whose right side does not begin with "$Layer", or names a
    // parameter that is not set, are passed over.
    for (const std::string& line : event->Get_Map()) {
      std::string name, value;
      if (!Text::SplitNameValue(line, name, value)) continue;
      if (value.rfind("$Layer", 0) != 0 || !ParamIsSet(source, value)) continue;
      SetReceiver(event, name, source->GetValue(value));
      // The operation has to follow its value. Without it a restriction such as ">=" 5 would
      // arrive as a bare 5 and be compared by the field type's default operation.
      const std::string restriction = value + ".Ограничение";
      if (ParamIsSet(source, restriction))
        SetReceiver(event, name + ".Ограничение", source->GetValue(restriction));
    }
  }

  // History parameters are looked at just when the source has "$NSI.History" set; the remaining
  // names refine it and are not passed without it.
  if ((kind >= 1 && kind <= 4) || kind == 8) {
    PassParamIfPresent(event, "$Layer.FacialAccCls");
    if (ParamIsSet(source, "$NSI.History")) {
      PassParamIfPresent(event, "$NSI.History");
      // The receiver reads history whatever switch value the source holds.
      SetReceiver(event, "$NSI.History", 1);
      PassParams(event, {"$NSI.History.view", "$NSI.History.shownewrecords",
                         "$NSI.History.showaddedrecords", "$NSI.History.showdelrecords",
                         "$NSI.History.dateTo", "$NSI.History.Requests"});
      if (kind == 1 || kind == 8) PassParamIfPresent(event, "$NSI.History.showupdates");
      PassParams(event,
                 {"$NSI.History.showupdates.Exclusions", "$NSI.History.Mapping",
                  "$NSI.History.PreprocessRequests", "$NSI.History.PreprocessAppliedRequests",
                  "$NSI.History.MarkChangesFrom", "$NSIParam.FullRequestHistory"});
    }
  }
  if (kind == 6) PassParams(event, {"$Layer.LayerRef", "$Layer.UpdateGroupIndex"});
  if (kind == 5) PassParams(event, {"$System.ВсегдаОбновлятьДеталь", "$System.НеСбрасыватьСсылки"});
  // A detail belongs to its header's budget through the link, not through the context.
  if (kind != 5) PassParamIfPresent(event, "$BudgetRef");
  if (kind == 3 || kind == 5) PassParams(event, {"$FacialAccRights.Disable", "$Version.Контекст"});
  PassParamIfPresent(event, "ОбщийКонтекст");
}

void TStatesAssignParamsController::Handle(const Ref<IAssignParamsEvent>& event) {
  const int kind = event->Get_Variant();
  if (kind != 1 && kind != 4) return;
  PassParamIfPresent(event, "КодыСостояний");
}

// Works for kind 3. It sets the switch and not the state: TStateAssignParamsController reads the
// switch when this receiver later opens a layer with kind 1.
void TAllowNotAcceptedStateForHandbook::Perform(const Ref<IParamValues>& params) {
  Ref<IParamValues> eventParams = params->Get_AsItf<IParamValues>("ПараметрыСобытия");
  if (!eventParams) return;
  Ref<IAssignParamsEvent> event = eventParams->Get_AsItf<IAssignParamsEvent>("ОписаниеПередачи");
  if (!event || event->Get_Variant() != 3) return;
  // Both sides are upper-cased, so case does not matter. Spaces are not removed: "DocRef, OrgRef"
  // would not match the field OrgRef. With "DocRef,OrgRef" a field named "Doc" does not match
  // either.
  const std::string field = Text::UpperCase(eventParams->Get_AsString("ИмяПоля"));
  const std::string allowed = Text::UpperCase(params->Get_AsString("ДоступныеПоля"));
  // Whole names only: the list is searched with a comma on each side of the name.
  if (("," + allowed + ",").find("," + field + ",") == std::string::npos) return;
  SetReceiver(event, kShowNotAccepted, 1);
}

void TAllowNotAcceptedStateForCalulate::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ВариантПрисвоения", "ПараметрыПриемника"});
  if (params->Get_AsInteger("ВариантПрисвоения") != 1) return;
  Ref<IVariables> receiver = params->Get_AsItf<IVariables>("ПараметрыПриемника");
  // Mere presence of a date kind is enough to leave the receiver alone, even when its value is
  // empty.
  if (!receiver || receiver->Exists(kDateKindParam)) return;
  receiver->Delete(kStateParam);
  // The 0 has to be written, not left out. TStateConditionController restricts AcceptDate by the
  // period when no date kind is set, while a kind other than 4 and -4 gives no date condition.
  receiver->SetValue(kDateKindParam, 0);
}

namespace Ulayerhelpers {

namespace {
// Registration and the list of names both read these rows, so a controller added here appears in
// both.
const std::vector<Ucontrollerfactory::TControllerRow>& HelperRows() {
  using Ucontrollerfactory::Row;
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Row<TAllowNotAcceptedStateForHandbook>(),
      Row<TAllowNotAcceptedStateForCalulate>(),
      Row<TLayerEnumDereferenceController>(),
  };
  return rows;
}
}  // namespace

void RegisterLayerHelpersControllers() {
  Ucontrollerfactory::RegisterRows(HelperRows());
}

TRegisteredNames LayerHelpersControllerNames() {
  return Ucontrollerfactory::NamesOf(HelperRows());
}

}  // namespace Ulayerhelpers
