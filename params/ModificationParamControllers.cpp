/*
 * Controllers that let a constraint panel pick a bill and its amendments, and that label layer
 * rows with the amendments behind them. A document parameter is put beside the layer parameter,
 * its pick list is filled from the bills layer, and choosing a bill grows child parameters whose
 * results are later gathered into one variable set for opening layers. The chosen bill also drives
 * the version parameter, found through the collection and panel kept in the document parameter's
 * context. Child names carry amendment identifiers, so the code that builds the children and the
 * code that reads them must agree on the same prefix. The last controller works on an opened
 * layer, following each row's operation to its request and amendment.
 */
#include "params/ModificationParamControllers.h"

#include <string>
#include <vector>

#include "amendments/ModificationModel.h"
#include "layer-controllers/DataSetFields.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/versions/VersionsHelper.h"
#include "params/AddedParamControllers.h"
#include "params/ConstraintParams.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"

using Uaddedparams::InitialisedOfKind;
using Uparamvalues::ParamOf;
namespace M = Umodificationparams;

namespace {

constexpr const char* kStateKind = "Платформа.ПараметрыОграничений.Параметр.Состояние";
constexpr const char* kSourceDataKind = "Платформа.ПараметрыОграничений.Параметр.ИсходныеДанные";
constexpr const char* kRefKind = "Платформа.ПараметрыОграничений.Параметр.Ссылка";
// Row options are a bit set and poLocked is a position in it, so the mask is a shift: a position
// of 3 would give 8.
constexpr uint32_t kLockedOption = 1u << Uparamsinspector::poLocked;

// Turns a nil manager into an exception, so callers can use the reference without testing it.
TLayersManager& Manager() {
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException("Нет менеджера слоёв");
  return *manager;
}

//! A layer opened by alias under `vars`, finalized when the holder ends.
struct TOpenLayer {
  Ref<ILayer> Layer;
  TOpenLayer(const std::string& alias, const Ref<IVariables>& vars) {
    Layer = Manager().CreateLayer(Variant(alias));
    // Without variables the layer is opened with nil parameters, not with an empty set.
    Layer->Open(vars ? Ref<IInterface>(vars) : nullptr, false);
  }
  ~TOpenLayer() {
    if (Layer) Layer->Finalize();
  }
  // A copy would hold the same layer and finalize it a second time, so copying is ruled out.
  TOpenLayer(const TOpenLayer&) = delete;
  TOpenLayer& operator=(const TOpenLayer&) = delete;
  TStaticSet& Data() { return *Layer->GetData(); }
};

// A field that is absent, null or blank reads as an empty text, so callers need one test for all
// three. The trimming also lets identifiers from different layers be compared as texts.
std::string FieldText(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? Text::Trim(field->AsString()) : std::string();
}

bool Filled(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() && !Text::Trim(field->AsString()).empty();
}

// Nil when the call names no panel object, as when a controller is run outside the panel; callers
// have to test the row before using it.
Ref<IParamsPanelRow> RowOfParams(const Ref<IParamValues>& params) {
  if (!params->Exists("Объект") || params->Get_Value("Объект").IsClear()) return nullptr;
  return Uparamspanel::RowOf(params->Get_AsObject("Объект"));
}

// A parameter that does not offer connection points is passed over silently.
void Connect(const Ref<IParamDescription>& param, const char* event,
             const Ref<IController>& controller) {
  if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(param))
    points->ConnectController(event, controller);
}

//! A child of a stored kind, one level below `owner`, named and captioned.
Ref<IParamDescription> Child(const Ref<IParamDescription>& owner, const char* kind,
                             const std::string& name, const std::string& caption,
                             const std::string& className) {
  // The child is returned without being attached: the caller still has to hand it to AddChild. Its
  // level is taken from the owner now and is not followed afterwards.
  Ref<IParamDescription> child = InitialisedOfKind(kind, className);
  child->SetName(name);
  child->SetCaption(caption);
  child->SetLevel(owner->GetLevel() + 1);
  return child;
}

//! The name the call gives for an output (a non-empty text under the output's own name).
std::string OutputName(const Ref<IParamValues>& params, const char* name) {
  if (params->Exists(name)) {
    const std::string given = Text::Trim(params->Get_AsString(name));
    if (!given.empty()) return given;
  }
  return name;
}

//! The entries of the request context, renamed to "$Layer…", that say something.
Ref<IVariables> RequestRestrictions(const Ref<IVariables>& context) {
  Ref<IVariables> out = CoVariables::Create();
  // The prefix is replaced and the rest of the name kept, dot included: the prefix followed by
  // ".ИД" becomes "$Layer.ИД". Entries with another beginning are left out.
  const std::string prefix = M::kRequestContext;
  for (int i = 0; i < context->Count(); ++i) {
    const std::string name = context->GetName(i);
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const Variant value = context->GetValueByIndex(i);
    bool keep;
    if (value.IsInterface()) {
      Ref<IVariables> nested = Supports<IVariables>(value.AsInterface());
      // A nested set counts as saying something when it has entries. An object that is not a
      // variable set cannot be judged this way and is kept.
      keep = !nested || nested->Count() > 0;
    } else {
      keep = !VarToStr(value).empty();
    }
    if (keep) out->SetValue("$Layer" + name.substr(prefix.size()), value);
  }
  return out;
}

}  // namespace

namespace Umodificationparams {

// Pick list entries read "caption=identifier". With the entry "5 - Бюджет(2020)=17" the caption "5
// - Бюджет(2020)" gives "17". A text that is no caption of the list is returned trimmed, so a
// value that already is the identifier "17" passes through, and an empty value stays empty.
std::string BillOfCaption(const std::string& pickList, const std::string& caption) {
  std::string code;
  if (Uparamvalues::CodeOfCaption(pickList, caption, code)) return Text::Trim(code);
  return Text::Trim(caption);
}

// Opens the bills layer restricted to one identifier and reads the assembly code from its row.
int GetAssemblyByProjectId(const std::string& projectID) {
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("$Layer.ИД", Variant(projectID));
  TOpenLayer bills(kBillsAlias, vars);
  TStaticSet& data = bills.Data();
  // Both no row and several rows are errors: with duplicates there would be no telling which
  // assembly is meant.
  if (data.RecordCount() != 1)
    throw EBaseException("", "Не удалось найти код сборки проекта закона по ИД " + projectID,
                         "GetAssemblyByProjectId");
  data.First();
  return static_cast<int>(Text::StrToInt(FieldText(data, "Сборка_Код")));
}

}  // namespace Umodificationparams

// Rebuilds the document parameter for the layer now chosen. It runs in stages that may each stop
// early, and the parameter joins the collection only when all of them pass.
void TAddParamsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ПараметрСлой", "КоллекцияПараметров", "Представление"});
  Ref<IConstraintParams> collection = params->Get_AsItf<IConstraintParams>("КоллекцияПараметров");
  Ref<IParamDescription> layerParam = ParamOf(params, "ПараметрСлой");
  if (!collection) throw EInvalidCast();
  // The old document parameter goes before any early return, so clearing the layer or choosing one
  // without amendments does not leave the previous layer's parameter behind.
  collection->DeleteParam(M::kDocumentParam);
  const Variant chosen = layerParam->GetValue();
  const std::string layerText = Text::Trim(VarToStr(chosen));
  if (chosen.IsClear() || layerText.empty()) return;
  if (!Manager().LayerExists(Umodificationmodel::kAmendmentsAlias)) return;
  Ref<IParamDescription> document =
      Uconstraintparams::CreateParamByDescription(nullptr, M::kDocumentKind);
  if (!document) return;
  // The check is optional: an absent or clear switch counts as off, and the parameter is then
  // added without looking for modifications.
  const bool check = params->Exists("ПроверятьДанные") &&
                     !params->Get_Value("ПроверятьДанные").IsClear() &&
                     VariantToBool(params->Get_Value("ПроверятьДанные"));
  if (check && !Umodificationmodel::LayerHasModifications(
                   static_cast<int>(Text::StrToInt(layerText)))) {
    // The parameter has been created but belongs to no collection yet, so it is finalized here
    // rather than left to an owner.
    if (Ref<IObject> object = Supports<IObject>(document)) object->Finalize();
    return;
  }
  document->Initialize(Variant::Null());
  document->SetName(M::kDocumentParam);
  document->SetCaption("Поправки к закону");
  // TSyncVersionWithDocumentParamsController reads the collection and the panel back from this
  // context when the value is set. It has no other way to them, so these entries must be in place
  // before the controller can do its work.
  Ref<IVariables> context = document->GetContext();
  context->SetValue("КоллекцияПараметров", params->Get_Value("КоллекцияПараметров"));
  context->SetValue("ПараметрСлой", params->Get_Value("ПараметрСлой"));
  context->SetValue("Представление", params->Get_Value("Представление"));
  Connect(document, Uconstraintparams::kSetValue,
          Ref<IController>(MakeRef<TSyncVersionWithDocumentParamsController>()));
  collection->AddParam(document);
  // The link back lets code that holds the layer parameter reach the document parameter without
  // searching the collection.
  layerParam->GetContext()->SetValue("ПараметрДокумент", Variant(Ref<IInterface>(document)));
}

// Fills the pick list with one "caption=identifier" entry for each bill, the form that
// BillOfCaption later takes apart.
void TInitParamsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  param->SetHasSubParams(true);
  param->SetReadOnly(true);
  TOpenLayer bills(M::kBillsAlias, nullptr);
  TStaticSet& data = bills.Data();
  std::string items;
  for (data.First(); !data.Eof(); data.Next()) {
    const std::string caption = FieldText(data, "НомерПроекта") + " - " +
                                FieldText(data, "Наименование") + "(" +
                                FieldText(data, "Документ_Год") + ")";
    // Quoted as comma text wants it, so that a quote or comma in a bill's name stays its own.
    items += Text::CommaTextJoin({caption + "=" + FieldText(data, "ИД")}) + ",";
  }
  // The text is handed over in one call, with a comma after each entry; with no bills the list is
  // left untouched.
  if (!items.empty()) param->AddValueListItems(items);
}

// Rebuilds the children after a bill is set: a flag for each of its amendments, then the request
// restrictions, request state, grouping and source data. TGetParamsController reads the results of
// these children back.
void TSetParamsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Объект", "Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  // The old children must go first, otherwise setting a second bill would add its amendments to
  // those of the first.
  Ucontrollersitf::CreateController(TCollapsedChildOnClearParentParamsController::RegisteredName)
      ->Perform(params);
  const std::string bill =
      M::BillOfCaption(param->GetValueList(), Text::Trim(VarToStr(param->GetValue())));
  {
    TOpenLayer amendments(Umodificationmodel::kAmendmentsAlias, nullptr);
    TStaticSet& data = amendments.Data();
    for (data.First(); !data.Eof(); data.Next()) {
      // An empty bill matches nothing; without that test it would match amendments whose bill
      // identifier is blank.
      if (FieldText(data, "Проект_ИД") != bill || bill.empty()) continue;
      Ref<IParamDescription> child = Child(
          param, Uaddedparams::kFlagKind, M::kListPrefix + FieldText(data, "ИД"),
          FieldText(data, "НомерПоправки") + " - " + FieldText(data, "ИмяПоправки"), ClassName());
      // A flag starts checked when the amendment has an acceptance date and no rejection date. One
      // with both dates, or with neither, starts unchecked.
      child->SetCheckState(Filled(data, "AcceptDate") && !Filled(data, "RejectDate") ? 1 : 0);
      param->AddChild(child);
      // The child's result is made by TGetModifValueParamController, which cuts the amendment's
      // identifier out of the name given above.
      Connect(child, Uconstraintparams::kGetResult,
              Ref<IController>(MakeRef<TGetModifValueParamController>()));
    }
  }
  Ref<IParamDescription> context =
      Child(param, kRefKind, M::kRequestContext, "Ограничения по заявкам", ClassName());
  param->AddChild(context);
  // The switches go into the parameter's own set before the layer is assigned, so an expansion of
  // that layer finds them there: non-key fields are wanted, reference fields are not.
  context->SetParamSetValue("ДобавитьНеКлючи", Variant(true));
  context->SetParamSetValue("ДобавитьСсылки", Variant(false));
  context->SetValue(
      Variant(Manager().GetLayerIDByAlias(Umodificationmodel::kRequestsAlias, false)));

  param->AddChild(Child(param, kStateKind, M::kAccepted, "Состояние заявок", ClassName()));
  Ref<IParamDescription> collapse =
      Child(param, Uaddedparams::kFlagKind, M::kCollapse, "Сгруппировать данные", ClassName());
  collapse->SetCheckState(1);
  param->AddChild(collapse);
  Ref<IParamDescription> source =
      Child(param, kSourceDataKind, M::kSourceData, "Исходные данные", ClassName());
  source->SetCheckState(1);
  param->AddChild(source);
  if (Ref<IParamsPanelRow> row = RowOfParams(params)) row->SetCollapsed(false);
}

// Returns a set with one entry: the amendment's identifier when the flag is checked, an empty text
// when it is not. TGetParamsController skips the empty ones.
void TGetModifValueParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  Ref<IVariables> vars = CoVariables::Create();
  const std::string name = param->GetName();
  // The identifier is what follows the prefix in the name. The length test leaves a name that is
  // no longer than the prefix with an empty identifier.
  const size_t prefix = std::string(M::kListPrefix).size();
  vars->SetValue(M::kAmendmentID, Variant(param->GetCheckState() > 0 && name.size() > prefix
                                              ? name.substr(prefix)
                                              : std::string()));
  params->Set_Value("Результат", Variant(Ref<IInterface>(vars)));
}

// Gathers the bill and its children's results into one variable set. Children are told apart by
// the entries their results hold, not by name or kind, so a new child needs a result entry of its
// own.
void TGetParamsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  Ref<IVariables> vars = CoVariables::Create();
  // The result is stored before it is filled, so a parameter without a value still returns an
  // empty set rather than nothing. The entries added below reach the caller through the same
  // object.
  params->Set_Value("Результат", Variant(Ref<IInterface>(vars)));
  const Variant value = param->GetValue();
  const std::string text = Text::Trim(VarToStr(value));
  if (value.IsClear() || text.empty()) return;
  vars->SetValue(OutputName(params, M::kDocumentParam),
                 Variant(static_cast<int>(Text::StrToInt(text))));
  std::string list;
  Ref<IStringKeyMap> children = param->GetChildMap();
  // A nil child map ends the loop at once; children without a result are skipped.
  for (int i = 0; children && i < children->Size(); ++i) {
    Ref<IParamDescription> child = Supports<IParamDescription>(children->Get(children->KeyAt(i)));
    Ref<IVariables> result = child ? child->GetResult() : nullptr;
    if (!result) continue;
    if (result->Exists(M::kAmendmentID)) {
      const std::string id = VarToStr(result->GetValue(M::kAmendmentID));
      if (!id.empty()) list += id + ",";
    }
    if (result->Exists(M::kSourceData))
      vars->SetValue("$Modifications.SourceData", result->GetValue(M::kSourceData));
    if (result->Exists(M::kCollapse))
      vars->SetValue("Поправки.СвернутьПоправки", result->GetValue(M::kCollapse));
    // Spelled so: stored scripts read this name.
    if (result->Exists(M::kAccepted))
      vars->SetValue("Заявки.Сотояние", result->GetValue(M::kAccepted));
    // Set as soon as one child has a result, so a bill whose children give none does not ask for
    // marked changes.
    vars->SetValue("Поправки.ОтметитьИзменения", Variant(1));
    if (result->Exists(M::kRequestContext)) {
      const Variant nested = result->GetValue(M::kRequestContext);
      Ref<IVariables> context =
          nested.IsInterface() ? Supports<IVariables>(nested.AsInterface()) : nullptr;
      if (context) {
        Ref<IVariables> restrictions = RequestRestrictions(context);
        // Restrictions that all turned out empty are not passed on at all.
        if (restrictions->Count() > 0)
          vars->SetValue("ПараметрыОграниченийЗаявок", Variant(Ref<IInterface>(restrictions)));
      }
    }
  }
  // Each checked amendment added its identifier and a comma: 12 and 15 make "12,15,", and dropping
  // the last character leaves "12,15". With nothing checked the entry is absent instead of empty.
  if (!list.empty()) {
    list.pop_back();
    vars->SetValue(OutputName(params, M::kList), Variant(list));
  }
}

// Makes the version parameter follow the bill: finds the bill's assembly, then the layer's version
// number in that assembly, and locks the version's row while a bill is chosen.
void TSyncVersionWithDocumentParamsController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ParamOf(params);
  Ref<IVariables> context = param->GetContext();
  Ref<IConstraintParams> collection =
      context->Exists("КоллекцияПараметров") &&
              context->GetValue("КоллекцияПараметров").IsInterface()
          ? Supports<IConstraintParams>(context->GetValue("КоллекцияПараметров").AsInterface())
          : nullptr;
  // Without the collection, or without a version parameter in it, there is nothing to keep in
  // step.
  if (!collection) return;
  const Variant entry = collection->GetValue(Uaddedparams::kVersionParam);
  Ref<IParamDescription> version =
      entry.IsInterface() ? Supports<IParamDescription>(entry.AsInterface()) : nullptr;
  if (!version) return;
  Ref<IParamsPanelView> view =
      context->Exists("Представление") && context->GetValue("Представление").IsInterface()
          ? Supports<IParamsPanelView>(context->GetValue("Представление").AsInterface())
          : nullptr;
  Ref<IParamsPanelRow> row;
  // The first row tagged with the version parameter's name wins. With no panel the row stays nil,
  // and the version's value is still set.
  for (int i = 0; view && i < view->RowCount() && !row; ++i)
    if (Ref<IParamsPanelRow> at = view->RowAt(i))
      if (at->GetTab() == Uaddedparams::kVersionParam) row = at;
  const std::string bill =
      M::BillOfCaption(param->GetValueList(), Text::Trim(VarToStr(param->GetValue())));
  if (!bill.empty()) {
    const int assembly = M::GetAssemblyByProjectId(bill);
    // The layer: the collection's "Слой" names it by identifier (a parameter or a plain value).
    Variant layerEntry = collection->GetValue("Слой");
    if (layerEntry.IsInterface())
      if (Ref<IParamDescription> layerParam = Supports<IParamDescription>(layerEntry.AsInterface()))
        layerEntry = layerParam->GetValue();
    Ref<ILayer> layer = Manager().CreateLayer(
        Variant(static_cast<int>(Text::StrToInt(Text::Trim(VarToStr(layerEntry))))));
    // The alias is copied out first because the layer is opened for nothing else and is finalized
    // on the next line.
    const std::string alias = layer->GetDescription()->Alias();
    layer->Finalize();
    const int number = TVersionsHelper().GetLayerVersionInAssembly(alias, assembly);
    version->SetValue(Variant(number));
    // The row's text is set separately from the parameter's value.
    if (row) row->SetValueText(std::to_string(number));
  }
  // Only the lock bit changes and the other options are kept. Clearing the bill unlocks the row
  // but leaves the last version number in place.
  if (row) row->SetOptions(bill.empty() ? row->GetOptions() & ~kLockedOption
                                        : row->GetOptions() | kLockedOption);
}

// Wraps a value-setting controller, named in the call, and runs a second named one when the value
// really changed. Both get the same parameters.
void TOnChangeValueController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Параметр", "УстановитьЗначение", "НаИзменениеЗначения"});
  Ref<IParamDescription> param = ParamOf(params);
  const Variant before = param->GetValue();
  Ucontrollersitf::CreateController(params->Get_AsString("УстановитьЗначение"))->Perform(params);
  const Variant after = param->GetValue();
  // Values are compared as texts, so 5 and "5" count as equal. The clear state is compared
  // separately, because a clear value and an empty text could read the same.
  if (before.IsClear() != after.IsClear() || VarToStr(before) != VarToStr(after))
    Ucontrollersitf::CreateController(params->Get_AsString("НаИзменениеЗначения"))
        ->Perform(params);
}

void TCollapsedChildOnClearParentParamsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  // Children are dropped whatever the new value is, since they belong to the old one; the row is
  // collapsed only when the value is empty.
  param->ClearChildren();
  const Variant value = param->GetValue();
  if (value.IsClear() || VarToStr(value).empty())
    if (Ref<IParamsPanelRow> row = RowOfParams(params)) row->SetCollapsed(true);
}

namespace {

// A column name and its heading, used both for the data set's field and for the layer's field
// description.
struct TAmendmentField {
  const char* Name;
  const char* Label;
};
// In the order the grid shows them.
constexpr TAmendmentField kAmendmentFields[] = {{"UpdateGroup__Operation", "№ операции"},
                                                {"UpdateGroup__RequestNum", "Заявка"},
                                                {"UpdateGroup_Amendment", "Поправка"}};

//! The first row of `data` whose `field` reads `value`; the cursor stays there.
bool Locate(TStaticSet& data, const char* field, const std::string& value) {
  // An empty value finds nothing, so a blank reference is never matched to a row with a blank
  // identifier. The search is a scan from the first row, and after a failure the cursor is at the
  // end.
  if (value.empty() || !data.FindField(field)) return false;
  for (data.First(); !data.Eof(); data.Next())
    if (FieldText(data, field) == value) return true;
  return false;
}

}  // namespace

// Adds three text columns to an opened layer and fills them by following UpdateGroupIndex to an
// operation, then to its request and to the request's amendment. Layers without a document in
// their context, without rows or without that index column are left as they are.
void TAddModificationFieldsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  Ref<IVariables> context = layer->GetContextParams();
  Ref<TStaticSet> data = layer->GetData();
  if (!context || !context->Exists("Документ.ИД") || !data || !data->Active() ||
      data->RecordCount() == 0 || !data->FindField("UpdateGroupIndex"))
    return;
  // Testing for each field lets the controller run again on the same data without adding a column
  // twice.
  for (const TAmendmentField& field : kAmendmentFields)
    if (!data->FindField(field.Name)) {
      Udatasetfields::AddLayerTypeField(*data, field.Name, 3, 64);
      data->FieldByName(field.Name)->SetDisplayLabel(field.Label);
    }
  // The description is the layer's own from here: the columns are this layer's, not its kind's.
  if (auto* own = dynamic_cast<TLayer*>(layer.get())) own->OwnDescription();
  Ref<ILayerFieldsDescription> described = layer->GetDescription()->GetFieldsDescription();
  // One name stands for all three, since they are appended together. Type and size repeat those
  // given to the data set's fields above, so the two stay in agreement.
  if (described && !described->Find("UpdateGroup__RequestNum")) {
    for (const TAmendmentField& field : kAmendmentFields) {
      described->Append();
      described->SetFieldName(field.Name);
      described->SetDisplayLabel(field.Label);
      described->SetDBName(field.Name);
      described->SetFieldType(3);
      described->SetFieldSize(64);
      described->SetFieldRole(-1);
      described->SetReadOnly(true);
      described->Post();
    }
  }

  Ref<ILayer> amendments, requests, operations;
  // Holds pointers to the three references, not copies, so it finalizes whatever they refer to on
  // leaving, by return or by exception. Layers not opened by then are nil and skipped.
  struct TEnd {
    Ref<ILayer>*Amendments, *Requests, *Operations;
    ~TEnd() {
      for (Ref<ILayer>* l : {Amendments, Requests, Operations})
        if (*l) (*l)->Finalize();
    }
  } end{&amendments, &requests, &operations};
  // With a list of amendments in the context the search runs downwards: amendments, their
  // requests, then the operations of those requests. Otherwise it starts from the groups found in
  // the data itself.
  if (context->Exists("Поправки.Список")) {
    const Variant list = context->GetValue("Поправки.Список");
    Ref<IVariables> vars = CoVariables::Create();
    vars->SetValue("$Layer.ИД", list);
    vars->SetValue("$Layer.ИД.Ограничение", Variant("in"));
    amendments = Manager().CreateLayer(Variant(Umodificationmodel::kAmendmentsAlias));
    amendments->Open(Ref<IInterface>(vars), false);
    Ref<IVariables> requestVars = CoVariables::Create();
    requestVars->SetValue("$Layer.Поправка_ИД", list);
    requestVars->SetValue("$Layer.Поправка_ИД.Ограничение", Variant("in"));
    requestVars->SetValue("$Version.ВыбратьБезОграничений", Variant(1));
    requests = Manager().CreateLayer(Variant(Umodificationmodel::kRequestsAlias));
    requests->Open(Ref<IInterface>(requestVars), false);
    if (requests->GetData()->RecordCount() == 0) return;
    operations = Umodificationmodel::OpenOperationsOfRequests(requests, nullptr);
  } else {
    // The caller's filter is remembered because the data is narrowed to rows with a group just for
    // this lookup. It is put back on both the normal and the failing path, and before the loop
    // below, which must walk the rows the caller's filter shows.
    const std::string filter = data->Filter();
    const bool filtered = data->Filtered();
    data->SetFilter("UpdateGroupIndex is NOT NULL");
    data->SetFiltered(true);
    try {
      Umodificationmodel::OpenOperationsRequestsModifications(7, *data, amendments, requests,
                                                              operations);
    } catch (...) {
      data->SetFilter(filter);
      data->SetFiltered(filtered);
      throw;
    }
    data->SetFilter(filter);
    data->SetFiltered(filtered);
  }
  // Without operations the columns exist but stay empty; no "not found" texts are written.
  if (!operations || !operations->GetData() || operations->GetData()->RecordCount() == 0) return;
  TStaticSet& ops = *operations->GetData();
  TStaticSet* reqs = requests ? requests->GetData().get() : nullptr;
  TStaticSet* amds = amendments ? amendments->GetData().get() : nullptr;
  data->BeginUpdate();
  // Pairs BeginUpdate with EndUpdate even if a row fails. Being declared after the layer holder,
  // it is destroyed first, so the update ends before the layers are finalized.
  struct TEndUpdate {
    TStaticSet& Data;
    ~TEndUpdate() { Data.EndUpdate(); }
  } endUpdate{*data};
  for (data->First(); !data->Eof(); data->Next()) {
    const std::string group = FieldText(*data, "UpdateGroupIndex");
    if (group.empty()) continue;
    data->Edit();
    // Each step depends on the cursor Locate leaves behind. Group 31 finds operation 31; its
    // Заявка_ИД of 9 finds request 9; that request's Поправка_ИД finds the amendment. Where the
    // chain breaks, the message goes into that step's column and the later columns are not
    // written.
    if (!Locate(ops, "ИД", group)) {
      data->FieldByName("UpdateGroup__Operation")->SetAsString("!Операция не найдена!");
    } else {
      data->FieldByName("UpdateGroup__Operation")->SetAsString(FieldText(ops, "НомерОперации"));
      if (!reqs || !Locate(*reqs, "ИД", FieldText(ops, "Заявка_ИД"))) {
        data->FieldByName("UpdateGroup__RequestNum")->SetAsString("!Заявка не найдена!");
      } else {
        data->FieldByName("UpdateGroup__RequestNum")
            ->SetAsString(FieldText(*reqs, "Номер") + " (ЛС " + FieldText(*reqs, "FacialAccCls") +
                          ")");
        if (!amds || !Locate(*amds, "ИД", FieldText(*reqs, "Поправка_ИД")))
          data->FieldByName("UpdateGroup_Amendment")->SetAsString("!Поправка не найдена!");
        else
          data->FieldByName("UpdateGroup_Amendment")
              ->SetAsString(FieldText(*amds, "НомерПоправки"));
      }
    }
    data->Post();
  }
}
