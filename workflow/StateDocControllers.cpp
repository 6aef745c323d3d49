/*
 * Controllers that stored pipelines run on a layer: they give records their start state, check
 * fields and row versions, and show a state's picture or name. Most check their parameters first,
 * then turn the layer and the scheme into objects through shared helpers and work on the layer's
 * data set or on documents made over its records. The state name controller is the one with
 * lasting state: a map of codes to names, shared by pointer with the grid column, the lookup field
 * and the field link it sets up, so refilling the map renews what they show.
 */
#include "workflow/StateDocControllers.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/controls/PictureCollection.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/Logging.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/TypedList.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/UserLocks.h"

namespace Ustatecontrollers {

namespace {

// The sender is the calling controller's class name, so the exception points to the controller
// whose parameter was wrong.
Ref<ILayer> LayerParam(const std::string& sender, const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EBaseException(sender, "Параметр Слой не является слоем", "Perform");
  return layer;
}

}  // namespace

Ref<IStateWorkflow> WorkflowParam(const std::string& sender, const Ref<IParamValues>& params,
                                  const char* name) {
  // A non-empty string is looked up as a scheme name; anything else has to be a scheme object. An
  // empty string takes the second way.
  const Variant value = params->Get_Value(name);
  // Stored connections pass a scheme by its name.
  if (value.IsString() && !value.AsString().empty())
    return Ustatefuldocuments::GetWorkflow(value.AsString());
  Ref<IStateWorkflow> workflow = params->Get_AsItf<IStateWorkflow>(name);
  if (!workflow)
    throw EBaseException(sender, std::string("Параметр ") + name + " не является схемой состояний",
                         "Perform");
  return workflow;
}

namespace {

// Answers an empty string when there is no user manager or it supplies no login; the caller words
// that case itself.
std::string CurrentLogin() {
  Ref<IUserAndGroupsManager> users =
      Uglobalvars::ObjectFactory()->GetSingletonAs<IUserAndGroupsManager>(
          Uusers::kUserAndGroupsManagerName);
  std::string login;
  if (users) users->GetCurrentUserLogin(login);
  return login;
}

//! The state's name of a code ("" when the code is no state).
std::string NameOf(const TStateNames& names, int code) {
  auto found = names.find(code);
  return found == names.end() ? std::string() : found->second;
}

//! The name field in step with the state field: the layer's linked-field machinery writes it
//! whenever the state changes in an edit.
class TStateNameLink : public TLinkedFieldInfo {
 public:
  // Serves a layer that stores the name in a field of its own. It holds the shared map, so a later
  // refill by the same controller instance reaches it too.
  QUILLON_CLASS(TStateNameLink, TLinkedFieldInfo)
  TStateNameLink(const std::string& stateField, std::shared_ptr<const TStateNames> names)
      : names_(std::move(names)) {
    // The state field is the parent whose change sets off the link, and the name field is the one
    // written.
    FieldName = stateField;
    AddLink("Name", kStateNameField, 0);
  }
  void InnerGetLinkedValue(const std::string&, const std::string& parentValue, TStaticSet&,
                           bool& found, std::string& value) override {
    // Reported as found even for an unknown code, so the answer is then an empty name rather than
    // no answer.
    found = true;
    // Spaces are trimmed and text that is no number becomes -1: " 20 " gives 20, an empty value
    // gives -1. -1 is also the code that TSetStartStateIfNeeded takes for a record without a
    // state.
    const int64_t code = Text::StrToIntDef(Text::Trim(parentValue), -1);
    value = NameOf(*names_, static_cast<int>(code));
  }

 private:
  std::shared_ptr<const TStateNames> names_;
};

//! Adds the field of the state's name to the layer's data set: a lookup over the state field,
//! which takes no room in the records. An open set takes it in place, its records kept as they
//! are; one that cannot (a layout whose records have no null bit to spare) is copied, closed,
//! given the field and filled again. A set with changes not saved yet keeps them: its field waits
//! for the next run (the column shows the names all the same).
bool AddNameField(TStaticSet& data, const std::string& stateField,
                  const std::shared_ptr<const TStateNames>& names) {
  // An existing field may be a lookup from an earlier run or a stored field of the layer; the
  // caller tells them apart.
  if (data.FindField(kStateNameField)) return true;
  // Has to come before the refill below, which brings rows back as unmodified and would lose track
  // of what is still to be saved.
  if (data.Active() && data.UpdatesPending()) {
    Ulogging::Log(std::string("Поле ") + kStateNameField +
                  " не добавлено: в наборе данных есть несохранённые изменения");
    return false;
  }
  Ref<TField> field = MakeRef<TLookupField>(kStateNameField, 64, stateField, names);
  field->SetDisplayLabel(kStateNameField);
  if (data.AddFieldInPlace(field)) return true;
  // The order matters: the records are copied before Close, the field is added while the set is
  // closed, and OpenEmpty then opens it with the field included. Rows come back as unmodified, so
  // the next save does not take them for changes. The cursor ends on the first row, not where it
  // was.
  Ref<TStaticSet> copy = MakeRef<TStaticSet>();
  copy->Assign(data);
  data.Close();
  data.AddField(field);
  data.OpenEmpty();
  data.PumpData(*copy, usUnmodified);
  data.First();
  return true;
}

}  // namespace

// ---- Documents ----------------------------------------------------------------------------------

void TNewRecordController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "СхемаДокументооборота"});
  Ref<ILayer> layer = LayerParam(ClassName(), params);
  Ref<IStateWorkflow> workflow = WorkflowParam(ClassName(), params, "СхемаДокументооборота");
  // The document stands for the layer's current record, so the cursor must be on the new record
  // when this runs.
  workflow->SetBeginState(Ustatefuldocuments::CreateLayerRecordStatefulDocument(layer, workflow));
}

// Gives the start state to documents whose code is -1 and leaves the others as they are, so a
// repeated run does not reset a document that has already moved on.
void TSetStartStateIfNeeded::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "СхемаДокументооборота"});
  Ref<ILayer> layer = LayerParam(ClassName(), params);
  Ref<IStateWorkflow> workflow = WorkflowParam(ClassName(), params, "СхемаДокументооборота");
  Ref<IList> documents = Ustatefuldocuments::CreateLayerStatefulDocuments(layer, workflow);
  for (int i = 0; i < documents->Size(); ++i) {
    Ref<IStatefulDocument> document = Supports<IStatefulDocument>(documents->Get(i));
    if (document && document->GetStateCode() == -1) workflow->SetBeginState(document);
  }
  // The cursor is left on the last row, whether or not a state was set.
  if (Ref<TStaticSet> data = layer->GetData(); data && data->Active()) data->Last();
}

// ---- Checks -------------------------------------------------------------------------------------

void TReturnBoolValueController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Значение"});
  // The answer goes into the same parameter set the input came from, so a stored connection can
  // supply a fixed yes or no.
  params->Set_AsBoolean("Результат", params->Get_AsBoolean("Значение"));
}

// Compares one field of each document with an expected text. A mismatch is added to that
// document's context instead of being raised, so one run reports every failing document.
void THardCheckByFieldEquStr::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ИмяПоля", "Значение", "СУчетомРегистра", "Документы"});
  const std::string field = params->Get_AsString("ИмяПоля");
  const std::string expected = params->Get_AsString("Значение");
  const bool caseSensitive = params->Get_AsBoolean("СУчетомРегистра");
  Ref<IList> contexts = params->Get_AsItf<IList>("Документы");
  if (!contexts)
    throw EBaseException(ClassName(), "Параметр Документы не является списком", "Perform");
  const TItemsAs<IStateDocContext> items(contexts);
  for (int i = 0; i < contexts->Size(); ++i) {
    Ref<IStateDocContext> context = items.At(i);
    if (!context) continue;
    Ref<IEntity> row = Supports<IEntity>(context->GetDocument());
    // Stays empty when the document is no entity, lacks the field or holds null. Such a document
    // passes if the expected text is empty and fails otherwise.
    std::string actual;
    if (row && row->HasField(field)) {
      Variant value;
      row->GetFieldValue(field, value);
      if (!value.IsClear()) actual = value.AsString();
    }
    const bool same = caseSensitive ? actual == expected : Text::SameText(actual, expected);
    if (!same)
      context->AddError("Значение поля " + field + " должно быть " + expected + " а есть " + actual,
                        false, 1);
  }
}

// Compares the row version each modified row was read with to the one stored now. By default a
// difference stops the save with one exception; with "ПродолжатьПриОшибке" the row takes over the
// stored version and the overwrite is logged.
void TCheckRVersionController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ПродолжатьПриОшибке"});
  const std::string message = params->Exists("СообщениеОбОшибке")
                                  ? params->Get_AsString("СообщениеОбОшибке")
                                  : std::string(kStaleRowsMessage);
  const bool carryOn = params->Get_AsBoolean("ПродолжатьПриОшибке");
  Ref<ILayer> layer = LayerParam(ClassName(), params);
  Ref<TStaticSet> data = layer->GetData();
  TField* idField = data ? data->FindField("ID") : nullptr;
  TField* versionField = data ? data->FindField("RVersion") : nullptr;
  // A layer without an ID or RVersion field has nothing to compare and passes.
  if (!idField || !versionField) return;

  // The modified rows by ID, read from the change log: the cursor never moves.
  std::unordered_map<int64_t, TRecordBuffer> modified;
  std::vector<int64_t> ids;
  for (int i = 0; i < data->ChangeCount(); ++i) {
    if (data->ChangeKind(i) != 4) continue;
    TRecordBuffer record = data->ChangeRecord(i);
    // Read from the logged record's own buffer, because the field's current value would belong to
    // the row under the cursor.
    const Variant id = idField->Sector()->GetBufVariant(record);
    if (id.IsClear()) continue;
    // An ID logged more than once keeps its first record and enters the list once, so it is
    // queried once.
    if (modified.emplace(id.AsInt64(), record).second) ids.push_back(id.AsInt64());
  }
  // Leaves before the database is asked for, so a layer without a connection passes as long as it
  // has no modified rows.
  if (ids.empty()) return;

  Ref<ILayerDescription> description = layer->GetDescription();
  TLayersManager* manager = layer->GetLayersManager();
  Ref<TQueryManager> queryManager = manager ? manager->GetQueryManager() : nullptr;
  if (!description || !queryManager)
    throw EBaseException(ClassName(), "Слой не связан с базой данных", "Perform");
  TSector* version = versionField->Sector();
  // Null counts as 0 on both sides: null against 0 is a match, null against 3 is a difference.
  auto versionOf = [](const Variant& value) { return value.IsClear() ? 0 : value.AsInt64(); };
  bool stale = false;
  std::string login;
  // One query per kChunk IDs keeps the parameter list bounded; kChunk + 1 IDs make two queries,
  // the second with a single ID.
  for (size_t from = 0; from < ids.size(); from += kChunk) {
    const size_t to = std::min(ids.size(), from + kChunk);
    TSqlParams sql;
    // The table name comes from stored metadata: refused unless it is an identifier.
    sql.SetParamIdent("pTable", description->TableName());
    std::string list;
    for (size_t i = from; i < to; ++i) {
      // Numbering restarts at p0 in each chunk, which works because each chunk has its own
      // parameter set. Three IDs give "@p0, @p1, @p2"; the values are bound, not written into the
      // text.
      const std::string name = "p" + std::to_string(i - from);
      sql.SetParam(name, Variant(static_cast<long long>(ids[i])));
      list += (i == from ? "@" : ", @") + name;
    }
    Ref<TStaticSet> rows =
        queryManager->OpenQuery("select ID, RVersion from @pTable where ID in (" + list + ")", sql);
    for (rows->First(); !rows->Eof(); rows->Next()) {
      // The query returns only IDs from the list, and each of them is in the map, so at() finds
      // its record. An ID the table no longer holds returns no row and is not counted as stale.
      TRecordBuffer record = modified.at(rows->Fields(0)->AsLargeInt());
      const int64_t stored = versionOf(rows->Fields(1)->Value());
      const int64_t own = versionOf(version->GetBufVariant(record));
      if (stored == own) continue;
      stale = true;
      // Without permission to carry on, the record is left untouched and only the flag is kept for
      // the exception at the end.
      if (!carryOn) continue;
      // The save compares the row's version with the stored one: the row now overwrites.
      version->SetBufVariant(record, Variant(static_cast<long long>(stored)));
      // Asked for at the first overwrite only, then reused for the other log lines while it is not
      // empty.
      if (login.empty()) login = CurrentLogin();
      Ulogging::Log(std::string(ClassName()) +
                    ": запись ID=" + std::to_string(rows->Fields(0)->AsLargeInt()) + " слоя " +
                    description->Alias() + " изменена с другого рабочего места (версия " +
                    std::to_string(own) + ", сохранена " + std::to_string(stored) +
                    "); сохраняется поверх по выбору ПродолжатьПриОшибке, пользователь " +
                    (login.empty() ? std::string("не определён") : login));
    }
  }
  if (stale && !carryOn) throw EBaseException(ClassName(), message, "Perform");
}

// ---- Pictures -----------------------------------------------------------------------------------

void TGetImageIndexController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Слой", "КоллекцияКартинок", "СхемаДокументооборота"});
  Ref<ILayer> layer = LayerParam(ClassName(), params);
  Ref<IStateWorkflow> workflow = WorkflowParam(ClassName(), params, "СхемаДокументооборота");
  Ref<IPictureCollection> pictures = params->Get_AsItf<IPictureCollection>("КоллекцияКартинок");
  if (!pictures)
    throw EBaseException(ClassName(), "Параметр КоллекцияКартинок не является коллекцией картинок",
                         "Perform");
  Ref<TStaticSet> data = layer->GetData();
  // Without a current record there is no state to look up, and the result parameters are not
  // written.
  if (!data || !data->Active() || data->IsEmpty()) return;
  Ref<IState> state = workflow->GetStateByCode(
      Ustatefuldocuments::CreateLayerRecordStatefulDocument(layer, workflow)->GetStateCode());
  // A code the scheme does not know also leaves "Индекс" and "Хинт" unwritten, so the caller must
  // allow for their absence.
  if (!state) return;
  params->Set_Value("Индекс", Variant(pictures->IndexOfPicture(state->GetPictureName())));
  params->Set_Value("Хинт", Variant(state->GetName()));
}

void TAddSidePicturesMetaData::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params,
      {"СхемаБоковыхКартинок", "СхемаСостояний", "ПутьВРеестре", "Кэш", "Слой"});
  const std::string path = params->Get_AsString("ПутьВРеестре");
  Ref<IPictureCollection> pictures;
  try {
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IPictureCollection>(
            "КоллекцииКартинок." + path, pictures))
      pictures = nullptr;
  } catch (const std::exception&) {
    pictures = nullptr;
  }
  if (!pictures)
    throw EBaseException(ClassName(),
                         "Не удалось получить коллекцию картинок из ветки реестра : " + path,
                         "TAddSidePicturesMetaData");
  // The other required parameters are only checked for here; the whole set is passed on, along
  // with the collection and the scheme, to the shared side picture code.
  Uuserlocks::ConnectSidePicture(ClassName(), params, pictures, path, kStateSidePicturesBind,
                                 WorkflowParam(ClassName(), params, "СхемаСостояний"));
}

// Makes a column bound to the state code show the state's name, without touching the data. The
// handler shares ownership of the map: it works after the controller is gone and follows a refill.
void ShowStateNames(TGridColumn& column, std::shared_ptr<const TStateNames> names) {
  column.OnGetText = [names = std::move(names)](TGridColumn& self, std::string& text) {
    TField* field = self.Field();
    // The text is empty while the column has no field, its set is missing or closed, or the value
    // is null, so AsInteger is reached only with a real code.
    text = field && field->DataSet() && field->DataSet()->Active() && !field->IsNull()
               ? NameOf(*names, field->AsInteger())
               : std::string();
  };
}

// ---- The state's name
// -----------------------------------------------------------------------------

void TAddDereferenceStateFldControllers::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Грид", "СхемаСостояний"});
  Ref<ILayer> layer = LayerParam(ClassName(), params);
  Ref<IStateWorkflow> workflow = WorkflowParam(ClassName(), params, "СхемаСостояний");
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  if (!grid) throw EBaseException(ClassName(), "Параметр Грид не является гридом", "Perform");

  // The lookup is refilled on every run: the hooks made by an earlier run see the new names.
  names_->clear();
  // The same map is refilled, not replaced, because earlier hooks hold a pointer to it. If two
  // states share a code, emplace keeps the first.
  Ref<IList> states = workflow->GetStates();
  for (int i = 0; i < states->Size(); ++i)
    if (Ref<IState> state = Supports<IState>(states->Get(i)))
      names_->emplace(state->GetCode(), state->GetName());

  const std::string stateField = Ustatefuldocuments::GetStateFieldName(layer, workflow);
  // A grid without columns of its own gets a new set over its data set, handed over only when the
  // state column is in it. An existing set is changed in place and the grid is told.
  Ref<TGridColumns> columns = grid->GetColumns();
  const bool own = !columns;
  if (own) columns = MakeRef<TGridColumns>(grid->GetDataSet());
  // A column already bound to the state field is kept as it is, so repeated runs add no second
  // one.
  if (!columns->FindByFieldName(stateField)) {
    TGridColumn& column = columns->Add();
    column.SetFieldName(stateField);
    column.SetName(stateField);
    column.SetTitleCaption(kStateColumnTitle);
    column.SetTitleOptions(column.TitleOptions() | 0x2C);
    // Typing is blocked because the cell shows a name while the field behind it holds a code.
    column.SetReadOnly(true);
    column.SetOptions((column.Options() & ~0x1u) | gcoReadOnly);
    column.SetColor(clBtnFace);
    column.SetWidth(110);
    ShowStateNames(column, names_);
    // First, where a reset of the grid's columns puts it too: a wide layer would otherwise hide
    // the state of its rows right of the window.
    columns->Move(columns->IndexOf(&column), 0);
    if (own)
      grid->SetColumns(columns);
    else
      grid->ColumnsChanged();
  }

  Ref<TStaticSet> data = layer->GetData();
  // If the field has to wait for unsaved changes, the run ends here with the column already in
  // place.
  if (!data || !AddNameField(*data, stateField, names_)) return;
  TField* nameField = data->FindField(kStateNameField);
  if (auto* lookup = dynamic_cast<TLookupField*>(nameField)) {
    // Made by an earlier run, maybe of another instance: it reads this run's names.
    lookup->SetTexts(names_);
    return;
  }
  // A stored field of the layer's own: written on every row and kept in step with the state.
  if (auto* runtime = dynamic_cast<TLayer*>(layer.get()))
    if (Ref<TLayerCustomizer> customizer = runtime->Customizer()) {
      // This is a copy of the customizer's links, which is why it is set back below. Links from
      // earlier runs are removed first, so they do not pile up; links of other types stay.
      auto linked = customizer->LinkedFields();
      std::erase_if(linked, [](const auto& entry) {
        return dynamic_cast<TStateNameLink*>(entry.second.get()) != nullptr;
      });
      linked.emplace_back(stateField, MakeRef<TStateNameLink>(
                                          stateField, std::shared_ptr<const TStateNames>(names_)));
      customizer->SetLinkedFields(std::move(linked));
    }
  // A closed set has no rows to fill, but the link is already installed.
  if (!data->Active()) return;
  // Written into the rows as they lie: filling a shown name changes no record.
  TSector* state = data->FieldByName(stateField)->Sector();
  TSector* name = nameField->Sector();
  data->DisableControls();
  try {
    // Values go straight into the record buffers, with no Edit or Post and without moving the
    // cursor. A code with a name gets that text; a null or unknown code gets null, not an empty
    // string.
    for (TRecordBuffer record : data->AllRecords()) {
      const Variant code = state->GetBufVariant(record);
      const std::string text = code.IsClear() ? std::string() : NameOf(*names_, code.AsInteger());
      name->SetBufVariant(record, text.empty() ? Variant::Null() : Variant(text));
    }
    data->First();
  } catch (...) {
    // Controls must be switched on again on this path too, or the set's controls would stay
    // disabled after a failure.
    data->EnableControls();
    throw;
  }
  data->EnableControls();
}

}  // namespace Ustatecontrollers
