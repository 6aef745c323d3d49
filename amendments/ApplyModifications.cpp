/*
 * Lays the stored rows of an amendment operation over a layer's data and, the other way round,
 * turns pending edits into such rows. Both directions share two fields: "UpdateStatus" holds the
 * row code, null on a base row, and "UpdateGroupIndex" holds the operation. To apply, Perform
 * opens a second layer restricted to one code and one operation, and Apply merges its rows by a
 * template from the concrete class. Recording only rewrites rows in memory, so it must run before
 * the layer's ordinary save. The other controllers read the same codes to guard edits and pick
 * pictures, or build user interfaces and show them.
 */
#include "amendments/ApplyModifications.h"

#include <cstdlib>

#include "amendments/ModificationModel.h"
#include "controllers/VariablesObject.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/modifications/ModificationConditions.h"
#include "layer-runtime/versions/VersionSelection.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"

namespace {

constexpr const char* kNoInterface = "Интерфейс с именем \"%s\" не поддерживается";

Ref<ILayer> LayerParam(const Ref<IParamValues>& params) {
  return params->Get_AsItf<ILayer>("Слой");
}

//! "Операция.ИД" as an integer: a text that is no integer raises the conversion error.
int OperationParam(const Ref<IParamValues>& params) {
  // ApplyOperations passes the operation as text, so the value goes through text here: " 12 " and
  // 12 both give 12.
  const Variant value = params->Get_Value("Операция.ИД");
  return Variant(Text::Trim(value.AsString())).AsInteger();
}

//! The value of a context variable read as a number; a text that is no number reads as
//! "not equal to 0".
bool NotZero(const Variant& value) {
  const std::string text = Text::Trim(value.AsString());
  // strtod has to consume the whole trimmed text for it to count as a number. So "0.0" gives false
  // and "2" true, while "12a" stops at the "a" and counts as not equal to 0. An empty text gives
  // false.
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size()) return !text.empty();
  return number != 0;
}

//! A null "UpdateStatus" reads as 0.
int StatusOf(TStaticSet& data) {
  // A data set without the field gives 0 as well, the same as a base row. A caller that must tell
  // the two apart has to look for the field itself, as TGetImageIndexForModification does.
  TField* field = data.FindField("UpdateStatus");
  return field && !field->IsNull() ? static_cast<int>(field->AsInteger()) : 0;
}

// Fills in the first "%s" only. The text must keep one: without it find gives npos and replace
// throws std::out_of_range.
std::string NoInterface(const std::string& name) {
  std::string text = kNoInterface;
  text.replace(text.find("%s"), 2, name);
  return text;
}

//! The object the factory makes for `name` as a user interface; raises the message when none.
Ref<IUserInterface> MakeInterface(const std::string& name, const Ref<IParamValues>& creation) {
  // Three outcomes end in the same message: the factory raises EClassNotSupported, returns false,
  // or returns true with `ui` still null. Other exceptions pass through unchanged.
  Ref<IUserInterface> ui;
  bool made = false;
  try {
    made = Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(name, ui, creation);
  } catch (const EClassNotSupported&) {
    made = false;
  }
  if (!made || !ui) throw EBaseException(NoInterface(name));
  return ui;
}

//! Shows `ui` modally with the caption and finalizes it afterwards, also when showing fails.
void ShowAndFinalize(const Ref<IUserInterface>& ui) {
  // The destructor does the work, so it runs both after a normal return of ShowModal and while an
  // exception unwinds. The struct has its own reference, which holds the object until Finalize has
  // run; a `ui` without IObject is just released.
  struct TFinalize {
    Ref<IUserInterface> Ui;
    ~TFinalize() {
      if (Ref<IObject> object = Supports<IObject>(Ui)) object->Finalize();
    }
  } finalize{ui};
  ui->ShowModal(Uapplymodifications::kCaption);
}

}  // namespace

// ---- The apply family ------------------------------------------------------------------------

void TModificationBaseController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Операция.ИД"});
  // Read before a layer is opened, so a bad operation text raises with the layer's data untouched.
  const int operation = OperationParam(params);
  Ref<IVariables> restrictions =
      Umodificationmodel::RestrictionsParam(params, "ПараметрыОграниченийОпераций");
  Ref<ILayer> layer = LayerParam(params);
  if (!layer) throw EBaseException(std::string(ClassName()) + ".Perform: Params[Слой] = nil");
  Ref<ILayer> modLayer = OpenModificationLayer(layer, operation, restrictions);
  Apply(params, layer, modLayer);
}

Ref<ILayer> TModificationBaseController::OpenModificationLayer(
    const Ref<ILayer>& layer, int operation, const Ref<IVariables>& restrictions) {
  TLayersManager* manager = layer->GetLayersManager();
  if (!manager) manager = GetLayersManager();
  Ref<ILayer> modLayer = manager->CreateLayer(Variant(layer->LayerID()));
  Ref<IVariables> vars = CoVariables::Create();
  // The order of filling matters. The event goes first, with the context of `layer` as the source
  // and `vars` as the target; the row code and the operation are set after it, and the caller's
  // restrictions are added last. Open must follow them all, since it takes `vars` as its
  // parameters.
  modLayer->FireEvent(
      Umodifications::kAmendmentParamsEvent,
      TParamValues::Create({{"Слой", Ref<IInterface>(modLayer)},
                            {"ПараметрыИсточника", Ref<IInterface>(layer->GetContextParams())},
                            {"ПараметрыПриемника", Ref<IInterface>(vars)}}));
  vars->SetValue("$Layer.UpdateStatus", Variant(GetUpdateStatus()));
  vars->SetValue(Umodifications::kUpdateGroupVar, Variant(operation));
  if (restrictions) vars->AddAll(restrictions);
  // A layer that is not a TLayer makes this reference cast throw std::bad_cast, so no unopened
  // layer is returned.
  dynamic_cast<TLayer&>(*modLayer).Open(Ref<IInterface>(vars));
  return modLayer;
}

void TApplyModificationBaseController::Apply(const Ref<IParamValues>& params,
                                             const Ref<ILayer>& layer,
                                             const Ref<ILayer>& modLayer) {
  Ref<TStaticSet> rows = modLayer->GetData();
  if (!rows || rows->IsEmpty()) return;
  Ref<IVariables> context = layer->GetContextParams();
  // Says whether the layer is expected to hold the source rows. BuildMergeTemplate turns it into
  // the insert option for changes and deletion marks.
  bool sourceData = true;
  if (context && context->Exists(Uapplymodifications::kSourceDataVar))
    sourceData = NotZero(context->GetValue(Uapplymodifications::kSourceDataVar));
  bool collapse = true;
  if (context && context->Exists(Uapplymodifications::kCollapseVar))
    collapse = context->GetValue(Uapplymodifications::kCollapseVar).AsBoolean();
  Ref<TStaticSet> data = layer->GetData();
  // Without collapse the rows are appended with no look at their keys, so one key may then occur
  // several times. They enter as unmodified, not as pending inserts.
  if (!collapse) {
    data->PumpData(*rows, usUnmodified);
    return;
  }
  // The class supplies the options, keys and copy list; the tail records where the values came
  // from. For changed copies of operation 42 over source data the template reads
  // "default=false;insert=false;keys=...;...;UpdateStatus=1;UpdateGroupIndex=42;ID=ID".
  const std::string spec = BuildMergeTemplate(layer, sourceData) +
                           ";UpdateStatus=" + std::to_string(GetUpdateStatus()) +
                           ";UpdateGroupIndex=" + std::to_string(OperationParam(params)) + ";ID=ID";
  data->GroupData(*rows, spec);
}

namespace {
std::string Keys(const Ref<ILayer>& layer) {
  return layer->GetDescription()->GetKeyFieldList();
}
//! The copy list without its closing ";" (the common tail begins with one).
std::string Copy(const Ref<ILayer>& layer) {
  // "A=A;B=B;" becomes "A=A;B=B", so that joining it with ";UpdateStatus=1" leaves no empty item
  // between them.
  std::string copy = layer->GetDescription()->GetCopyTemplate();
  while (!copy.empty() && copy.back() == ';') copy.pop_back();
  return copy;
}
}  // namespace

std::string TApplyModifiedByKeysController::BuildMergeTemplate(const Ref<ILayer>& layer,
                                                               bool sourceData) {
  // With the source data present, insert=false drops a changed copy whose key has no row in the
  // layer. Without the source data there may be no row to overwrite, so insert=true lets the copy
  // in as a row of its own.
  return std::string("default=false;") + (sourceData ? "insert=false;" : "insert=true;") +
         "keys=" + Keys(layer) + ";" + Copy(layer);
}

std::string TApplyInsertedByKeysController::BuildMergeTemplate(const Ref<ILayer>& layer, bool) {
  // The source flag is ignored, because an inserted row has to be added in both cases. With
  // update=false a row that already has the key keeps its values.
  return "default=false;update=false;keys=" + Keys(layer) + ";" + Copy(layer);
}

std::string TApplyDeletedByKeysController::BuildMergeTemplate(const Ref<ILayer>& layer,
                                                              bool sourceData) {
  // There is no copy list, so a matching row keeps its field values and takes just the tail: code
  // 3, the operation and the ID. The row stays in the data set as a marked one; nothing is removed
  // here.
  return std::string(sourceData ? "insert=false;" : "insert=true;") +
         "default=false;keys=" + Keys(layer);
}

// ---- Recording -------------------------------------------------------------------------------

namespace {

//! What the recording does to one row.
enum class TStep { NewChangedCopy, NewDeletionMark, MarkInserted, DropDelete };

// One planned rewrite. The order of these entries matters, since new identifiers are handed out in
// the same order.
struct TPlanned {
  TRecordBuffer Record;
  TStep Step;
};

//! The current user's identifier from the rights information of the layer's host; -1 when the
//! host offers none.
int32_t CurrentUser(const Ref<ILayer>& layer) {
  // The host comes from the customizer if that is a TLayerCustomizer, otherwise from the manager's
  // project. The two are not combined: a customizer with a null host does not lead to a try of the
  // project.
  Ref<IInterface> host;
  if (auto* customizer = dynamic_cast<TLayerCustomizer*>(layer->GetCustomizer().get()))
    host = customizer->GetHostObject();
  else if (TLayersManager* manager = layer->GetLayersManager())
    host = manager->GetProject();
  Ref<IRightInfo> rights = Supports<IRightInfo>(host);
  return rights ? rights->GetCurrentUserID() : -1;
}

}  // namespace

void TSaveModificationController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Операция.ИД"});
  const int operation = params->Get_AsInteger("Операция.ИД");
  Ref<ILayer> layer = LayerParam(params);
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data || !data->Active())
    throw EStaticSetExpected("TSaveModificationController.Perform", "Layer.Data");
  // An edit still open is posted first, so that its values and state are part of what the walk
  // reads. If Post raises, the view has not been changed yet.
  if (data->State() == dsEdit || data->State() == dsInsert) data->Post();
  TField* status = data->FieldByName("UpdateStatus");
  TField* group = data->FieldByName("UpdateGroupIndex");
  TField* id = data->FieldByName("ID");
  // Optional, unlike the three fields above: without it no user is looked up and no owner is
  // written.
  TField* owner = data->FindField("OwnerUser");

  const uint8_t kinds = data->GetUpdateRecordTypes();
  const TRecordHandle position = data->GetBookmark();
  data->DisableControls();
  // Used on the normal and on the failing way out. The visible kinds are restored first, so the
  // bookmark is tested against the caller's own view, which its row may have left. The controls
  // are enabled last, when the position is already back.
  auto restoreView = [&] {
    data->SetUpdateRecordTypes(kinds);
    if (position && data->BookmarkValid(position)) data->GotoBookmark(position);
    data->EnableControls();
  };
  try {
    // Deleted rows must be visible too: the walk reads them to plan deletion marks, and GotoRecord
    // has to reach them again afterwards.
    data->SetUpdateRecordTypes(rtModified | rtInserted | rtDeleted | rtUnmodified);
    // First the plan and everything that may fail (the new identifiers, the user), with no row
    // touched; then the rows are rewritten in memory. A failure leaves every row as it was, so
    // a second call after it records nothing twice.
    std::vector<TPlanned> plan;
    for (data->First(); !data->Eof(); data->Next()) {
      const bool base = status->IsNull();
      const bool ours = !group->IsNull() && group->AsInteger() == operation;
      const int code = base ? 0 : static_cast<int>(status->AsInteger());
      TRecordBuffer record = data->CurrentRecord();
      switch (data->UpdateStatus()) {
        // With operation 7, a changed base row and a changed row of operation 5 both become new
        // copies for 7. A changed row of operation 7 itself is not planned, so the ordinary save
        // updates it in place.
        case usModified:
          if (base || !ours) plan.push_back({record, TStep::NewChangedCopy});
          break;
        // A row already marked with code 2 for this operation is planned again on a second call,
        // which just writes the same two values.
        case usInserted:
          // A row this recording made before (a save refused after it) keeps its code.
          if (!(ours && (code == 1 || code == 3))) plan.push_back({record, TStep::MarkInserted});
          break;
        // Deleting a base row, or another operation's row of code 1 or 2, is recorded as a
        // deletion mark. Deleting a row of this operation is not planned, so the save removes that
        // row itself.
        case usDeleted:
          if (base)
            plan.push_back({record, TStep::NewDeletionMark});
          else if (!ours && code == 3)
            plan.push_back({record, TStep::DropDelete});
          else if (!ours)
            plan.push_back({record, TStep::NewDeletionMark});
          break;
        default:
          break;
      }
    }
    std::vector<int32_t> newIDs;
    for (const TPlanned& step : plan)
      if (step.Step == TStep::NewChangedCopy || step.Step == TStep::NewDeletionMark)
        newIDs.push_back(Uprojectutils::GenerateIdentifier());
    const int32_t user = owner ? CurrentUser(layer) : -1;

    // Walks newIDs in step with the plan. A record that GotoRecord cannot reach uses up no
    // identifier, so later rows take earlier ones; each is still used at most once and the index
    // stays within the vector.
    size_t nextID = 0;
    for (const TPlanned& step : plan) {
      if (!data->GotoRecord(step.Record)) continue;
      TRecordBuffer record = step.Record;
      switch (step.Step) {
        case TStep::DropDelete:
          // Deleting another operation's deletion mark is dropped.
          data->RevertRecord();
          continue;
        case TStep::MarkInserted:
          // The row is already a pending insert, so its state and ID stay and just the code and
          // the operation are filled in.
          status->Sector()->SetBufInteger(record, 2);
          group->Sector()->SetBufInteger(record, operation);
          break;
        case TStep::NewChangedCopy:
        case TStep::NewDeletionMark:
          // Turns the pending change or deletion into a pending insert, so the save adds a row and
          // leaves the stored one alone; the new ID keeps the two apart. A base row with ID 10
          // edited under operation 7 is saved under a new ID with code 1 and group 7. Had it been
          // deleted, the code would be 3.
          data->SetUpdateStatus(usInserted);
          id->Sector()->SetBufInteger(record, newIDs[nextID++]);
          status->Sector()->SetBufInteger(record, step.Step == TStep::NewChangedCopy ? 1 : 3);
          group->Sector()->SetBufInteger(record, operation);
          break;
      }
    }
    // The owner goes into the rows the save writes, never into a row it leaves alone.
    if (owner && user != -1)
      for (TRecordBuffer record : data->AllRecords()) {
        // The state is read after the rewrite, so the copies and deletion marks made above count
        // as inserted here. An owner already in the row is kept.
        const TUpdateStatus kind = data->UpdateStatusOf(record);
        if ((kind == usInserted || kind == usModified) && owner->Sector()->BufIsNull(record))
          owner->Sector()->SetBufInteger(record, user);
      }
    // The values were written straight into the record buffers, so the rows are filtered anew
    // before the caller's view comes back.
    data->Refilter();
  } catch (...) {
    restoreView();
    throw;
  }
  restoreView();
}

// ---- Guards and pictures ---------------------------------------------------------------------

void TModificationCanModifyField::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(params);
  const std::string name = params->Get_AsString("ИмяПоля");
  bool result = false;
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (description && data) {
    Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
    // Find also places the description on the field, so FieldRole below speaks of `name`. An
    // unknown field keeps the result false.
    if (fields && fields->Find(name)) {
      const int code = StatusOf(*data);
      // A field of role 2 may be edited unless the row is a deletion mark; other roles need an
      // inserted row. So a key field, role 1, gives false on a base row (code 0) and true on a row
      // of code 2. "LayerVersion" and code 3 give false in every case.
      result = (fields->FieldRole() == 2 || code == 2) && !Text::SameText(name, "LayerVersion") &&
               code != 3;
    }
  }
  params->Set_AsBoolean("Результат", result);
}

void TModificationCheckUniqueKeys::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(params);
  if (!layer) return;
  Ref<TStaticSet> data = layer->GetData();
  if (!data || !data->Active() || !data->ActiveBuffer()) return;
  const int code = StatusOf(*data);
  // Rows of code 0 or 1 leave here unchecked, and so does a deletion mark that is not itself being
  // deleted.
  if (!(code == 2 || (code == 3 && data->UpdateStatus() == usDeleted))) return;
  Ref<IVariables> vars = CoVariables::Create();
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  // Turns each key field, role 1, into an equality restriction. A key field Code with the value 5
  // gives "$Layer.Code" = 5 and "$Layer.Code.Ограничение" = "=". A key field missing from the data
  // gets an empty value.
  for (fields->First(); !fields->Eof(); fields->Next()) {
    if (fields->FieldRole() != 1) continue;
    const std::string name = fields->FieldName();
    TField* field = data->FindField(name);
    vars->SetValue("$Layer." + name, field ? field->Value() : Variant());
    vars->SetValue("$Layer." + name + ".Ограничение", Variant("="));
  }
  // The lookup opens a clone, so the rows and pending edits of `layer` are not reloaded.
  Ref<ILayer> clone = Supports<ILayer>(layer->Clone());
  if (!clone) return;
  auto event =
      MakeRef<TAssignParamsEvent>(Ref<IInterface>(clone), 0, vars, layer->GetContextParams());
  // The listener is run directly, with `vars` and the layer's context in its event. It has to come
  // before Open, which takes `vars` with whatever the listener has put there.
  MakeRef<TSelfLayerVersionAssignParamsListener>()->Perform(TParamValues::Create(
      {{"ОписаниеПередачи", Ref<IInterface>(static_cast<IAssignParamsEvent*>(event.get()))}}));
  dynamic_cast<TLayer&>(*clone).Open(Ref<IInterface>(vars));
  // One row found under these restrictions is enough to show that the key is taken. A free key
  // ends the method without a result value.
  if (!clone->GetData()->IsEmpty())
    throw EBaseException("Запись с такими ключевыми полми уже существует.");
}

void TGetImageIndexForModification::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = LayerParam(params);
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data || !data->FindField("UpdateStatus")) return;
  // A base row, code 0, matches no case, so "Индекс" and "Хинт" keep whatever the caller put
  // there.
  switch (StatusOf(*data)) {
    case 1:
      params->Set_AsInteger("Индекс", 5);
      params->Set_AsString("Хинт", "Запись была изменена");
      break;
    case 2:
      params->Set_AsInteger("Индекс", 6);
      params->Set_AsString("Хинт", "Запись была добавлена");
      break;
    case 3:
      params->Set_AsInteger("Индекс", 7);
      params->Set_AsString("Хинт", "Запись была удалена");
      break;
    default:
      break;
  }
}

// ---- User interfaces -------------------------------------------------------------------------

void TModificationCreateItfForResult::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Сборка", "ИмяИнтерфейса", "АлиасСлоя"});
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("$Version.Сборка", Variant(params->Get_AsInteger("Сборка")));
  // Works on a copy, so that "ПараметрыСлоя" reaches the factory without being added to the
  // caller's parameters; just the result is written back to them.
  Ref<IParamValues> creation = params->CloneParams();
  creation->Set_Value("ПараметрыСлоя", Variant(Ref<IInterface>(vars)));
  params->Set_Value(
      "Интерфейс",
      Variant(Ref<IInterface>(MakeInterface(params->Get_AsString("ИмяИнтерфейса"), creation))));
}

void TModificationShowResult::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Сборка", "ИмяИнтерфейса", "АлиасСлоя"});
  MakeRef<TModificationCreateItfForResult>()->Perform(params);
  // The call above leaves the new interface in the same parameters, and it is picked up from
  // there.
  ShowAndFinalize(params->Get_AsItf<IUserInterface>("Интерфейс"));
}

void TModificationCreateItfAsDetail::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Сборка", "ИмяИнтерфейса", "АлиасСлоя", "ИДДетализации",
                                        "ТребуемыйИД", "ДетализацияОткрыта"});
  if (params->Get_AsBoolean("ДетализацияОткрыта") &&
      params->Get_AsInteger("ИДДетализации") == params->Get_AsInteger("ТребуемыйИД") &&
      !params->Get_AsString("АлиасСлоя").empty()) {
    MakeRef<TModificationCreateItfForResult>()->Perform(params);
    return;
  }
  // Written explicitly, so that an interface left in the parameters by an earlier call is not
  // taken for the result of this one.
  params->Set_Value("Интерфейс", Variant::Null());
}

void TModificationShowEditor::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"АлиасСлоя", "ИДГруппыИзменений", "НомерВерсии"});
  Ref<IVariables> vars = CoVariables::Create();
  Uversionselection::SetContextDataVersion(vars, params->Get_AsInteger("НомерВерсии"));
  if (params->Exists("ИДГруппыИзменений"))
    vars->SetValue("ИДГруппыИзменений", Variant(params->Get_AsInteger("ИДГруппыИзменений")));
  Ref<IParamValues> creation =
      TParamValues::Create({{"АлиасСлоя", Variant(params->Get_AsString("АлиасСлоя"))},
                            {"ПараметрыСлоя", Ref<IInterface>(vars)}});
  // Here "Интерфейс" is an input, the name of the interface to make. In the controllers above it
  // is the output that holds the made object.
  ShowAndFinalize(MakeInterface(params->Get_AsString("Интерфейс"), creation));
}

// ---- Start-up --------------------------------------------------------------------------------

namespace Uapplymodifications {

const std::vector<Ucontrollerfactory::TControllerRow>& ModificationControllerRows() {
  using Ucontrollerfactory::Row;
  // Built on the first call and shared by reference afterwards. Registration and the list of names
  // both read it, so a controller added here appears in both.
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Row<TApplyInsertedByKeysController>(), Row<TApplyModifiedByKeysController>(),
      Row<TApplyDeletedByKeysController>(),  Row<TSaveModificationController>(),
      Row<TModificationShowEditor>(),        Row<TModificationShowResult>(),
      Row<TModificationCreateItfAsDetail>(), Row<TModificationCanModifyField>(),
      Row<TModificationCheckUniqueKeys>(),   Row<TGetImageIndexForModification>(),
  };
  return rows;
}

void RegisterModificationControllers() {
  Ucontrollerfactory::RegisterRows(ModificationControllerRows());
}

TRegisteredNames ModificationControllerNames() {
  return Ucontrollerfactory::NamesOf(ModificationControllerRows());
}

// The controllers are created by name, so they must be registered before this runs. Operations are
// applied one after another: when two change the same key and collapse is on, the copy of the
// later one is laid over that of the earlier.
void ApplyOperations(const Ref<ILayer>& layer, const std::vector<int>& operations) {
  for (int operation : operations)
    for (const char* name : {TApplyModifiedByKeysController::RegisteredName,
                             TApplyInsertedByKeysController::RegisteredName,
                             TApplyDeletedByKeysController::RegisteredName})
      Ucontrollersitf::CreateController(name)->Perform(TParamValues::Create(
          {{"Слой", Ref<IInterface>(layer)}, {"Операция.ИД", Variant(std::to_string(operation))}}));
}

}  // namespace Uapplymodifications
