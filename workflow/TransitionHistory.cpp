/*
 * Records the moves of documents in a separate history layer and ties those rows to the save of
 * the document's layer. One controller binds the history to every jump of a scheme; another fills
 * a row for a moved document, joins the history layer to the document's layer and hands the row to
 * the journal kept in that layer's context. The journal hooks the layer's events: before a save it
 * writes the saving login into the rows, after a commit it empties itself, and after a rollback it
 * puts the state codes back and withdraws the rows. Smaller controllers show the history of a row
 * and hang a handler on a named jump or action.
 */
#include "workflow/TransitionHistory.h"

#include <ctime>

#include "controllers/ControllerConnections.h"
#include "controllers/ObjectBinds.h"
#include "controllers/SystemLists.h"
#include "layer-controllers/HandbookControllers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/save/LayerSaveEnds.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "workflow/StateWorkflow.h"
#include "workflow/UserAndGroupsManager.h"

using namespace Utransitionhistory;

namespace {

constexpr const char* kNoHistoryLayer =
    "Не удалось создать слой под именем Платформа.Состояния.ИсторияПереходов";
constexpr const char* kNoUsersService =
    "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис";
constexpr const char* kConnectFailed = "Не удалось подключить контроллер к схеме состояний \"";

//! The history layer made through the object factory, or nil.
Ref<ILayer> NewHistoryLayer() {
  Ref<ILayer> layer;
  // A false result and an EBaseException both end as nil, so that each caller raises
  // kNoHistoryLayer under its own class name. Exceptions of other types pass through.
  try {
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(kHistoryAlias, layer))
      return nullptr;
  } catch (const EBaseException&) {
    return nullptr;
  }
  return layer;
}

//! Now as a date-time value (local time).
Variant Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // time_t counts seconds in UTC, so the zone's offset is added first; the sum is then turned into
  // days and shifted by 25569, the days from 1899-12-30 to 1970-01-01. For example, second 0 in a
  // zone three hours ahead gives 10800 / 86400 + 25569 = 25569.125, which is 03:00 on 1970-01-01.
  const double seconds = static_cast<double>(now) + static_cast<double>(local.tm_gmtoff);
  return Variant(TDateTime{seconds / 86400.0 + 25569.0});
}

//! The value of a record's field, Null when the record has no such field.
Variant FieldOf(const Ref<IEntity>& record, const char* name) {
  Variant value;
  if (record && record->HasField(name)) record->GetFieldValue(name, value);
  return value;
}

// A field the data set lacks is skipped without an error, so a history layer that has only some of
// the fields still takes a row.
void SetIfThere(TStaticSet& data, const char* name, const Variant& value) {
  if (TField* field = data.FindField(name)) field->SetValue(value);
}

//! The document layer's joined layers (a host variables object) gain the history layer once.
void JoinHistory(const Ref<ILayer>& documents, const Ref<ILayer>& history) {
  Ref<IVariables> context = documents->GetContextParams();
  if (!context) return;
  Ref<IVariables> joined;
  if (context->Exists("JoinedLayers")) {
    const Variant value = context->GetValue("JoinedLayers");
    // A value that is no interface, or an interface without IVariables, leaves `joined` nil; a new
    // variables object then takes its place in the context.
    if (value.VarType() == varUnknown || value.VarType() == varDispatch)
      joined = Supports<IVariables>(value.AsInterface());
  }
  const bool fresh = !joined;
  if (fresh) joined = MakeRef<TVariables>();
  const std::string alias =
      history->GetDescription() ? history->GetDescription()->Alias() : std::string(kHistoryAlias);
  // A layer already standing under this alias is kept, so repeated moves do not join the history
  // again. An existing "JoinedLayers" object is changed in place; only a fresh one has to be
  // stored in the context below.
  if (!joined->Exists(alias)) joined->SetValue(alias, Variant(Ref<IInterface>(history)));
  if (fresh) context->SetValue("JoinedLayers", Variant(Ref<IInterface>(joined)));
}

//! A controller that runs a function of the journal it holds weakly.
class TJournalHook : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TJournalHook, TBaseObject)
  enum TWhen { BeforeSave, SaveFailed, Cancelled };
  TJournalHook(const Ref<TTransitionJournal>& journal, TWhen when)
      : journal_(journal), when_(when) {}
  void Perform(const Ref<IParamValues>&) override {
    Ref<TTransitionJournal> journal = journal_.Lock();
    // The hook does not keep the journal alive: once the journal is gone, the layer's event finds
    // nothing to do here.
    if (!journal) return;
    switch (when_) {
      case BeforeSave:
        journal->BeforeSave();
        break;
      case SaveFailed:
        // A failed save only starts the watch here. The codes and history rows are put back later,
        // by the rollback callback that WatchSave registers, because the rollback has not ended
        // yet.
        journal->WatchSave();
        break;
      case Cancelled:
        journal->Clear();
        break;
    }
  }

 private:
  WeakRef<TTransitionJournal> journal_;
  TWhen when_;
};

}  // namespace

namespace Utransitionhistory {
std::string CurrentLogin() {
  Ref<IUserAndGroupsManager> users =
      Uglobalvars::ObjectFactory()->GetSingletonAs<IUserAndGroupsManager>(
          Uusers::kUserAndGroupsManagerName);
  std::string login;
  if (users) users->GetCurrentUserLogin(login);
  return login;
}

Ref<ILayer> LayerOfDocument(const Ref<IStatefulDocument>& document) {
  Ref<ILayerEntity> entity = Supports<ILayerEntity>(document);
  return entity ? Supports<ILayer>(entity->GetOwnerLayer()) : nullptr;
}
}  // namespace Utransitionhistory

// ---- TAddIncidentController ---------------------------------------------------------------------

void TAddIncidentController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Кэш", "СхемаСостояний"});
  const char* method = "TAddIncidentController.Perform";
  Ref<IObjectCache> cache = params->Get_AsItf<IObjectCache>("Кэш");
  Ref<IStateWorkflow> workflow = params->Get_AsItf<IStateWorkflow>("СхемаСостояний");
  if (!cache || !workflow)
    throw EBaseException(ClassName(), "Не заданы кэш объектов и схема состояний", method);
  Ref<ILayer> history = NewHistoryLayer();
  if (!history) throw EBaseException(ClassName(), kNoHistoryLayer, method);
  // One history layer, opened without reading stored rows, serves the binds of all jumps;
  // recording only appends to it.
  history->OpenEmpty();
  Ref<IObjectsBindDef> def;
  if (Usystemlists::HasRecordNamed(Uobjectbinds::kBindsAlias, "Имя", kHistoryBindName))
    Usystemlists::SystemList(Uobjectbinds::kBindsAlias)
        ->FindByKey("Имя", Variant(std::string(kHistoryBindName)), def);
  // `def` stays nil when the list of binds has no record of this name, and the error then names
  // the missing bind.
  if (!def)
    throw EBaseException(ClassName(), std::string("Не удалось найти связь ") + kHistoryBindName,
                         method);
  Ref<IUserAndGroupsManager> users =
      Uglobalvars::ObjectFactory()->GetSingletonAs<IUserAndGroupsManager>(
          Uusers::kUserAndGroupsManagerName);
  if (!users) throw EBaseException(ClassName(), kNoUsersService, method);
  std::string login;
  users->GetCurrentUserLogin(login);
  Ref<IList> jumps = workflow->GetJumps();
  for (int i = 0; i < jumps->Size(); ++i) {
    // Each jump gets its own bind over the same definition. They differ only in "Объект"; the
    // history layer, the scheme and the login are shared. The parameters are set before Connect.
    Ref<TStdObjectsBind> bind = TStdObjectsBind::Create(def);
    bind->Set_Obj("Объект", Supports<IObject>(jumps->Get(i)));
    bind->Set_Obj("Слой", Supports<IObject>(history));
    bind->Set_Obj("СхемаСостояний", Supports<IObject>(workflow));
    // This login is read once, when the history is connected. TIncidentController falls back on it
    // only when CurrentLogin gives an empty text at the time of the move.
    bind->Set_Obj("ЛогинПользователя", Ref<IObject>(MakeRef<TStringValue>(login)));
    bind->Connect();
    // The number is the jump's position in the scheme's list: three jumps give "IncidentBind0",
    // "IncidentBind1" and "IncidentBind2".
    cache->Put("IncidentBind" + std::to_string(i),
               Variant(Ref<IInterface>(Ref<IObjectsBind>(bind))), true);
  }
  cache->Put(kHistoryAlias, Variant(Ref<IInterface>(history)), false);
}

// ---- TIncidentController ------------------------------------------------------------------------

void TIncidentController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params, {"СхемаСостояний", "Переход", "Документ", "Слой", "ЛогинПользователя"});
  Ref<IStateWorkflow> workflow = params->Get_AsItf<IStateWorkflow>("СхемаСостояний");
  Ref<IJump> jump = params->Get_AsItf<IJump>("Переход");
  Ref<IStatefulDocument> document = params->Get_AsItf<IStatefulDocument>("Документ");
  Ref<ILayer> history = params->Get_AsItf<ILayer>("Слой");
  Ref<ILayer> documents = LayerOfDocument(document);
  // The document must belong to a layer, since its row is tied to that layer's save; a document
  // for which LayerOfDocument gives nil is refused before anything is written.
  if (!workflow || !jump || !document || !history || !documents)
    throw EBaseException(ClassName(), "Не заданы схема, переход, документ слоя и слой истории",
                         "Perform");
  Ref<IEntity> record = Supports<IEntity>(document);

  // The signature check information goes into the history and leaves the row.
  std::string signature;
  const Variant info = FieldOf(record, "_DSCheckInfo");
  // A value here implies a record, because FieldOf returns an unset value without one; that is why
  // `record` is used below without its own check.
  if (!info.IsClear()) {
    signature = info.AsString();
    record->SetFieldValue("_DSCheckInfo", Variant::Null());
  }
  const Variant version = FieldOf(record, "LayerVersion");
  int documentVersion = 0;
  if (version.IsNumeric()) {
    const double number = version.AsDouble();
    // Only a whole number counts as a version: 3.0 gives 3, while 2.5 truncates to 2, differs from
    // the original and leaves 0. A missing or non-numeric version is 0 too.
    if (number == static_cast<double>(static_cast<int>(number)))
      documentVersion = static_cast<int>(number);
  }
  const Variant key = FieldOf(record, "NaturalKey");
  std::string naturalKey = key.IsClear() ? std::string() : key.AsString();
  // When the record gives no natural key, it is read from the current row of the document layer's
  // data set; if that is null or the field is missing, the key stays empty.
  if (naturalKey.empty())
    if (TField* field = documents->GetData()->FindField("NaturalKey"))
      naturalKey = field->IsNull() ? std::string() : field->AsString();

  // The user who moves the document now, not the one who was there when recording began.
  std::string login = Utransitionhistory::CurrentLogin();
  if (login.empty()) {
    const Variant given = params->Get_Value("ЛогинПользователя");
    // The given login may come as a string object, the form in which TAddIncidentController binds
    // it, or as a plain value; a null value gives an empty login.
    Ref<IStringValue> text = given.VarType() == varUnknown || given.VarType() == varDispatch
                                 ? Supports<IStringValue>(given.AsInterface())
                                 : nullptr;
    login = text ? text->GetValue() : given.IsClear() ? std::string() : given.AsString();
  }

  Ref<TStaticSet> data = history->GetData();
  if (!data->Active()) history->OpenEmpty();
  Ref<IState> start = jump->GetStartState();
  Ref<IState> final = jump->GetFinalState();
  data->Append();
  try {
    SetIfThere(*data, "АлиасСлоя", Variant(document->GetDocClassName()));
    SetIfThere(*data, "Документ", Variant(naturalKey));
    SetIfThere(*data, "НазваниеСхемы", Variant(workflow->GetName()));
    // A jump without a start or final state writes Null for its name instead of failing.
    SetIfThere(*data, "НазваниеНачальногоСостояния",
               start ? Variant(start->GetName()) : Variant::Null());
    SetIfThere(*data, "НазваниеКонечногоСостояния",
               final ? Variant(final->GetName()) : Variant::Null());
    SetIfThere(*data, "ЛогинПользователя", Variant(login));
    SetIfThere(*data, "Дата", Now());
    SetIfThere(*data, "ВерсияДокумента", Variant(documentVersion));
    if (!signature.empty()) SetIfThere(*data, "ЭЦПИнфо", Variant(signature));
    data->Post();
  } catch (...) {
    // An insert left open by a failed assignment or post is cancelled before the error goes on, so
    // no half-filled row stays in the history. In any other state there is no insert to cancel.
    if (data->State() == dsInsert) data->Cancel();
    throw;
  }
  // The buffer is taken right after the post, while the new row is still the current one; the
  // journal later finds the row by this buffer, wherever the cursor stands then.
  const TRecordBuffer row = data->ActiveBuffer();
  JoinHistory(documents, history);
  // The ID is the key by which the journal adds this row to the entry RecordMove made for the same
  // document, so that a rollback handles the code and its history together.
  TTransitionJournal::Of(documents, true)->AddHistoryRow(FieldOf(record, "ID"), data, row);
}

// ---- TIncidentPumpRecordController --------------------------------------------------------------

void TIncidentPumpRecordController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data) return;
  TField* date = data->FindField("Дата");
  TField* copy = data->FindField("ДатаФормат");
  TRecordBuffer row = data->ActiveBuffer();
  if (!date || !copy || !row) return;
  // Straight into the row: the pumped record is neither edited nor posted.
  const Variant value = date->Sector()->GetBufVariant(row);
  // A null date is copied as it is, without conversion; any other value is reduced by AsDate
  // before it goes into the buffer.
  copy->Sector()->SetBufVariant(row, value.IsClear() ? value : Variant(value.AsDate()));
}

// ---- TShowIncidentsClickController --------------------------------------------------------------

Ref<IVariables> TShowIncidentsClickController::HistoryContext(const Ref<ILayer>& layer) {
  // The three values match what TIncidentController writes into "АлиасСлоя", "Документ" and
  // "ВерсияДокумента", so a change of one side needs the same change of the other.
  Ref<IVariables> context = MakeRef<TVariables>();
  Ref<TStaticSet> data = layer->GetData();
  auto text = [&](const char* name) {
    TField* field = data ? data->FindField(name) : nullptr;
    // Without a data set, a field or a current row, or with a null field, the text is empty.
    return field && data->ActiveBuffer() && !field->IsNull() ? field->AsString() : std::string();
  };
  TField* version = data ? data->FindField("LayerVersion") : nullptr;
  context->SetValue("$Layer.АлиасСлоя", Variant(layer->GetDescription()->Alias()));
  context->SetValue("$Layer.Документ", Variant(text("NaturalKey")));
  // A missing or null version becomes 0, the same number TIncidentController writes for a document
  // without one.
  context->SetValue(
      "$Layer.ВерсияДокумента",
      Variant(version && data->ActiveBuffer() && !version->IsNull() ? version->AsInteger() : 0));
  return context;
}

void TShowIncidentsClickController::Perform(const Ref<IParamValues>&) {
  const char* method = "TShowIncidentsClickController.Perform";
  Ref<ILayer> layer = layer_.Lock();
  if (!layer) return;
  Ref<ILayer> history = NewHistoryLayer();
  if (!history) throw EBaseException(ClassName(), kNoHistoryLayer, method);
  // Opening with a context is done through TLayer, so a history layer of another class is reported
  // in the same way as one that could not be made.
  auto* runtime = dynamic_cast<TLayer*>(history.get());
  if (!runtime) throw EBaseException(ClassName(), kNoHistoryLayer, method);
  runtime->Open(Ref<IInterface>(HistoryContext(layer)), false);
  Ucontrollersitf::CreateController(THandbookFormShower::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(history)},
                                      {"Заголовок", Variant("История сделанных переходов")}}));
}

// ---- TConnectControllerToWorkflow ---------------------------------------------------------------

void TConnectControllerToWorkflow::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params,
      {"СхемаСостояний", "ОбъектПодключения", "ИмяТочкиПодключения", "ИмяОбработчика",
       "МаппингПараметров"});
  Ref<IStateWorkflow> workflow = params->Get_AsItf<IStateWorkflow>("СхемаСостояний");
  if (!workflow) throw EBaseException(ClassName(), "Не задана схема состояний", "Perform");
  const std::string name = workflow->GetName();
  const std::string target = params->Get_AsString("ОбъектПодключения");
  // The split is at the first colon, so the name may hold colons itself: "Переход:А:Б" gives the
  // type "Переход" and the name "А:Б".
  const size_t colon = target.find(':');
  if (colon == std::string::npos)
    throw EBaseException(ClassName(),
                         kConnectFailed + name +
                             "\": Неверный формат параметра \"ОбъектПодключения\". Не указан тип "
                             "объекта для подключения (пример: \"Действие:Утверждение\"",
                         "Perform");
  const std::string type = target.substr(0, colon);
  const std::string objectName = target.substr(colon + 1);
  Ref<IList> candidates;
  // The type is compared exactly, letter case and spaces included, and decides which list of the
  // scheme is searched.
  if (type == "Переход")
    candidates = workflow->GetJumps();
  else if (type == "Действие")
    candidates = workflow->GetActions();
  else
    throw EBaseException(
        ClassName(),
        kConnectFailed + name + "\": Неподдерживаемый тип объекта подключения: \"" + type + "\"",
        "Perform");
  Ref<IInterface> found;
  for (int i = 0; i < candidates->Size(); ++i) {
    Ref<IInterface> item = candidates->Get(i);
    std::string itemName;
    if (Ref<IJump> jump = Supports<IJump>(item))
      itemName = jump->GetName();
    else if (Ref<IAction> action = Supports<IAction>(item))
      itemName = action->GetName();
    if (itemName == objectName) found = item;  // the last of that name
  }
  if (!found)
    throw EBaseException(ClassName(),
                         type + " c именем \"" + objectName + "\" отсутствует в схеме состояний",
                         "Perform");
  // A std::exception raised while connecting comes out as an EBaseException whose text starts with
  // the scheme's name and ends with the original message.
  try {
    Ucontrollersitf::CreateController(TConnectToConnectionPointContoller::RegisteredName)
        ->Perform(
            TParamValues::Create({{"ИмяТочкиПодключения", params->Get_Value("ИмяТочкиПодключения")},
                                  {"МаппингПараметров", params->Get_Value("МаппингПараметров")},
                                  {"Объект", Ref<IInterface>(Supports<IEventedObject>(found))},
                                  {"ТипКонтроллера", params->Get_Value("ИмяОбработчика")}}));
  } catch (const std::exception& e) {
    throw EBaseException(ClassName(), kConnectFailed + name + "\": " + e.what(), "Perform");
  }
}

// ---- TTransitionJournal -------------------------------------------------------------------------

namespace {
//! The context's value of a journal, as Of stores it.
IInterface* StoredAs(TTransitionJournal& journal) {
  // An object with several bases can have a different address for each. Of compares plain
  // pointers, so this cast must take the same path through IObject as the one used when the
  // journal is stored.
  return static_cast<IObject*>(&journal);
}
}  // namespace

Ref<TTransitionJournal> TTransitionJournal::Of(const Ref<ILayer>& layer, bool create, THint* hint) {
  Ref<IVariables> context = layer ? layer->GetContextParams() : nullptr;
  // Without a layer or its context there is no place to keep a journal, so the result is nil even
  // with `create`.
  if (!context) return nullptr;
  // The journal where the hint saw it: only Of stores a journal, under its one name, so the
  // object itself at that place tells that the context still holds it there.
  if (hint)
    if (Ref<TTransitionJournal> known = hint->Journal.Lock())
      if (hint->Index >= 0 && hint->Index < context->Count()) {
        const Variant value = context->GetValueByIndex(hint->Index);
        if (value.IsInterface() && value.AsInterface().get() == StoredAs(*known)) return known;
      }
  auto remember = [&](const Ref<TTransitionJournal>& journal) {
    if (!hint) return;
    hint->Journal = journal;
    // The index stays -1 when the name is not found, and the next call with this hint then falls
    // through to the look-up by name.
    hint->Index = -1;
    for (int i = context->Count() - 1; i >= 0 && hint->Index < 0; --i)
      if (Text::SameText(context->GetName(i), kJournalParam)) hint->Index = i;
  };
  // One look-up: a name the context does not hold reads Empty.
  const Variant value = context->GetValue(kJournalParam);
  // A value of another class under this name counts as no journal: the result is nil, or with
  // `create` a new journal replaces it.
  if (value.VarType() == varUnknown || value.VarType() == varDispatch)
    if (auto* found = dynamic_cast<TTransitionJournal*>(value.AsInterface().get())) {
      Ref<TTransitionJournal> journal(found);
      remember(journal);
      return journal;
    }
  if (!create) return nullptr;
  Ref<TTransitionJournal> journal = MakeRef<TTransitionJournal>(layer);
  // The context holds the lasting reference to the journal; the hooks connected below hold it
  // weakly. They are connected only on this path, once for each journal made.
  context->SetValue(kJournalParam, Variant(Ref<IInterface>(Ref<IObject>(journal))));
  remember(journal);
  layer->ConnectController("ДоСохраненияИзменений", Ref<IController>(MakeRef<TJournalHook>(
                                                        journal, TJournalHook::BeforeSave)));
  // A save that fails before this journal's turn in "ДоСохраненияИзменений" (an earlier handler
  // refused it) is learnt of here: still inside the save, before its rollback ends.
  layer->ConnectController("ОшибкаСохраненияИзменений", Ref<IController>(MakeRef<TJournalHook>(
                                                            journal, TJournalHook::SaveFailed)));
  layer->ConnectController("ПослеОтменыИзменений", Ref<IController>(MakeRef<TJournalHook>(
                                                       journal, TJournalHook::Cancelled)));
  return journal;
}

// The pointer leads into `entries_` and is good only until the next entry is added or the journal
// is cleared.
TTransitionJournal::TEntry* TTransitionJournal::Find(const Variant& id) {
  auto found = entryOf_.find(id.AsString());
  return found == entryOf_.end() ? nullptr : &entries_[found->second];
}

void TTransitionJournal::RecordMove(const Variant& id, int previousCode, bool inserted) {
  // A row without an ID could not be located again after a rollback, so its move is not recorded.
  if (id.IsClear()) return;
  // One conversion and one hash of the ID per move: an action journals thousands.
  if (!entryOf_.try_emplace(id.AsString(), entries_.size()).second) return;
  entries_.push_back({id, previousCode, !inserted, {}});
}

void TTransitionJournal::AddHistoryRow(const Variant& id, const Ref<TStaticSet>& history,
                                       TRecordBuffer record) {
  if (TEntry* entry = id.IsClear() ? nullptr : Find(id)) {
    entry->History.push_back({history, record});
    return;
  }
  // A move the journal did not see (a document not of a layer record): its row alone.
  if (!id.IsClear()) entryOf_.emplace(id.AsString(), entries_.size());
  entries_.push_back({id, -1, false, {{history, record}}});
}

void TTransitionJournal::BeforeSave() {
  if (entries_.empty()) return;
  WatchSave();
  // The history rows name the user who saves the moves.
  const std::string login = Utransitionhistory::CurrentLogin();
  // When no login is known, the rows keep the one written at the time of the move.
  if (!login.empty())
    for (TEntry& entry : entries_)
      for (THistoryRow& row : entry.History) {
        TField* field = row.Data->FindField("ЛогинПользователя");
        // A row no longer live in its data set is skipped. The login goes straight into the buffer
        // of a live one, so the history's cursor does not move and no edit or post takes place.
        if (!field || !row.Data->Relation().IsLive(row.Record)) continue;
        field->Sector()->SetBufVariant(row.Record, Variant(login));
      }
}

void TTransitionJournal::WatchSave() {
  // Both the hook before a save and the one for a failed save come here, and the flag keeps the
  // second call from registering the callbacks twice. With no entries there is nothing to settle.
  if (watching_ || entries_.empty()) return;
  Ref<ILayer> layer = layer_.Lock();
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  if (!runtime) return;
  Ref<TTransitionJournal> self(this);
  // The callbacks hold the journal weakly, so they neither prolong its life nor touch it once it
  // is gone. Each resets `watching_`, which lets the next save register again.
  WeakRef<TTransitionJournal> weak(self);
  // Told after the whole save ends: a rollback has put every record of it back by then.
  watching_ = Ulayer::WhenSaveEnds(
      Ulayersavepipeline::WriteQueryManager(*runtime),
      [weak] {
        if (Ref<TTransitionJournal> journal = weak.Lock()) {
          journal->watching_ = false;
          journal->Clear();
        }
      },
      [weak] {
        if (Ref<TTransitionJournal> journal = weak.Lock()) {
          journal->watching_ = false;
          journal->Withdraw();
        }
      });
}

void TTransitionJournal::Withdraw() noexcept {
  // The entries are moved out and the journal emptied before any row is touched, so the loop runs
  // over its own list and a move recorded meanwhile cannot disturb it.
  std::vector<TEntry> entries = std::move(entries_);
  Clear();
  Ref<ILayer> layer = layer_.Lock();
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  for (TEntry& entry : entries) {
    for (THistoryRow& row : entry.History) {
      try {
        // Only a row that is still live and still marked as inserted is withdrawn. RevertRecord
        // takes no row, so the cursor is put on it first.
        if (row.Data->Relation().IsLive(row.Record) &&
            row.Data->UpdateStatusOf(row.Record) == usInserted && row.Data->GotoRecord(row.Record))
          row.Data->RevertRecord();
      } catch (...) {
        // A history row that cannot be withdrawn stays pending with the rest of the edits.
      }
    }
    // Revert is false for inserted rows and for entries made from a history row alone; their state
    // code stays as it is.
    if (!entry.Revert || !data) continue;
    try {
      TField* state = data->FindField("DocStateRef");
      // The row is found by its ID, which moves the data set's cursor; a row no longer there is
      // passed over.
      if (!state || !data->Locate("ID", entry.ID)) continue;
      data->Edit();
      // A negative code stands for a null state, as in GetStateCode, so -1 writes Null while 10
      // writes 10.
      state->SetValue(entry.PreviousCode < 0 ? Variant::Null() : Variant(entry.PreviousCode));
      data->Post();
    } catch (...) {
      // A failure concerns this row only: its open edit is cancelled, and the loop goes on with
      // the remaining entries.
      if (data->State() == dsEdit) data->Cancel();
    }
  }
}
