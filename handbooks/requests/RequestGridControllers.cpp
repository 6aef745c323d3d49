/*
 * Carries out small commands on request layers: it reopens the detail a bind shows, narrows what a
 * detail layer may read, and takes a request's changes back record by record. A grid's menu item
 * or key reaches `RunCommand`, which calls `Undo` over the chosen rows; `Undo` clears the details
 * first where that is needed and then the record itself. The undo works on current records, so the
 * cursors of the layer and of its change history must stay put between finding a change and using
 * it. Settings travel between the controllers and the layers through context variables, and grids
 * and layers are held weakly.
 */
#include "handbooks/requests/RequestGridControllers.h"

#include <map>
#include <vector>

#include "controllers/ObjectCache.h"
#include "controllers/ObjectPath.h"
#include "handbooks/requests/RequestDisplay.h"
#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/ConditionController.h"
#include "platform/host/Variables.h"
#include "workflow/LayerRights.h"
#include "workflow/UserAndGroupsManager.h"

namespace Urequestgrid {

using namespace Urequestmodel;

namespace {

// Where the bind of the current level is looked up, starting from the bind a caller passes in; an
// empty value there makes that bind itself the starting level.
constexpr const char* kLevelBindPath = "Элемент[НСИ.Заявки.РедакторДокументов.СвязьУровняСоСлоем]";
//! The layer events an undo keeps quiet: the values it writes back are no user's choice.
constexpr const char* kUndoQuietEvents =
    "ВыборЗаписиИзСправочника,ПроверкаЗначенияВПоле,ИзменениеЗначенияВПоле";

// A missing context, a missing name and a value that is no layer all come back as nil, so callers
// need a single test.
Ref<ILayer> ContextLayer(const Ref<ILayer>& layer, const char* name) {
  Ref<IVariables> context = layer->GetContextParams();
  if (!context || !context->Exists(name)) return nullptr;
  const Variant value = context->GetValue(name);
  return value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr;
}

//! The names of the detail fields (types 14 and 19) of a layer, in the order of its description.
std::vector<std::string> DetailNames(const Ref<ILayer>& layer) {
  // The names are copied out before any detail is touched, so the caller can recurse without a
  // walk over the description still open. No description gives an empty list, which means no
  // cascade item and nothing to descend into.
  std::vector<std::string> names;
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  if (!fields) return names;
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->FieldType() == 14 || fields->FieldType() == 19)
      names.push_back(fields->FieldName());
  return names;
}

//! The data-set event code of "ПослеПринятияИзменений".
constexpr int kAfterPostEvent = 7;

//! Switches events of a layer off for a scope, also when an exception leaves it.
class TEventsOff {
 public:
  // Keeps the pointer to the event list, not a copy of it, so the text has to outlive the scope; a
  // constant does.
  TEventsOff(const Ref<ILayer>& layer, const char* events) : layer_(layer), events_(events) {
    layer_->DisableEvents(events_);
  }
  ~TEventsOff() { layer_->EnableEvents(events_); }
  // A copy would enable the events a second time, and too early, when the first of the two is
  // destroyed.
  TEventsOff(const TEventsOff&) = delete;
  TEventsOff& operator=(const TEventsOff&) = delete;

 private:
  Ref<ILayer> layer_;
  const char* events_;
};

//! The old values of the current change's field changes, by field name.
std::map<std::string, Variant> OldValues(const Ref<ILayer>& changes) {
  // If a change names the same field twice, the later entry wins.
  std::map<std::string, Variant> values;
  for (const Urequestloading::TFieldChange& field : Urequestloading::FieldChangesOf(changes))
    values[field.Name] = field.OldValue;
  return values;
}

//! Writes the status field of the current record without a change of the user's.
void ResetStatus(const Ref<ILayer>& layer) {
  TStaticSet& data = *layer->GetData();
  TField* status = data.FindField("UpdateStatus");
  // Leaves without a post when there is no status field or nothing to reset, so an untouched
  // record is not put into edit.
  if (!status || IntOf(data, "UpdateStatus") == csNone) return;
  Urequestloading::TNCIDisableDatasetEvents quiet(layer);
  quiet.Hold();
  data.Edit();
  status->SetAsInteger(csNone);
  data.Post();
  quiet.Restore();
}

void UndoDetails(const Ref<ILayer>& layer);

//! Undoes the current record of `layer`; answers whether the record went.
bool UndoRecord(const Ref<ILayer>& layer) {
  // Lives until the function returns, so these events stay off during the late post notification
  // at the end as well.
  TEventsOff quietLayer(layer, kUndoQuietEvents);
  TStaticSet& data = *layer->GetData();
  const int status = IntOf(data, "UpdateStatus");
  // A record the request itself inserted has no earlier values to return to, so it is deleted
  // without a look into the history.
  if (status == csInserted) {
    data.Delete();
    return true;
  }
  Ref<ILayer> changes = ContextLayer(layer, kHistoryParam);
  bool found = false;
  if (changes) {
    // The index is set before the search. A successful search leaves the history on the found
    // change, and both the delete and the reading of old values below rely on that position.
    Urequestloading::SetChangesIndex(changes, true);
    found = Urequestloading::FindChangeOfRecord(*changes->GetData(), layer);
  }
  // With no source record behind it there is nothing to restore: the change, if one was found, and
  // the row showing it both go.
  if (status == csNoSource) {
    if (found) changes->GetData()->Delete();
    data.Delete();
    return true;
  }
  if (!found) {
    // Nothing to take the values back from: the record keeps them.
    ResetStatus(layer);
    return false;
  }
  // Read before the edit starts, while the history still stands on this record's change.
  const std::map<std::string, Variant> old = OldValues(changes);
  {
    Urequestloading::TNCIDisableDatasetEvents quiet(layer);
    quiet.Hold();
    try {
      data.Edit();
      for (const auto& [name, value] : old)
        if (TField* field = data.FindField(name)) {
          // A null old value is restored as null; written as text it could end up as an empty
          // value instead. Other values go through their text form, which the field converts back
          // to its own type.
          if (value.IsClear())
            field->Clear();
          else
            field->SetAsString(VarToStr(value));
        }
      // The discarded state tells the later save to remove this change, while the cleared status
      // makes the record look unchanged right away.
      if (TField* state = data.FindField("Состояние")) state->SetAsInteger(kDiscardedState);
      if (TField* updateStatus = data.FindField("UpdateStatus")) updateStatus->SetAsInteger(csNone);
      data.Post();
    } catch (...) {
      // The cancel comes before the restore, so abandoning the half-written record is as quiet as
      // the edit was. A post that already went through leaves nothing to cancel.
      if (data.State() != dsBrowse) data.Cancel();
      quiet.Restore();
      throw;
    }
    quiet.Restore();
  }
  // The parked data set told nobody of the post: the recount and the record controllers hear of
  // it now, as after any post ("ПослеПринятияИзменений" with the data set).
  if (auto* runtime = dynamic_cast<TLayer*>(layer.get()))
    runtime->AfterDataSetEvent(data, kAfterPostEvent);
  return false;
}

//! Undoes every record of every detail of the current record of `layer`, all the way down.
void UndoDetails(const Ref<ILayer>& layer) {
  // Details are fetched for the record `layer` stands on, so the caller must position it first. A
  // detail that is not open is passed over and keeps its changes.
  for (const std::string& name : DetailNames(layer)) {
    Ref<ILayer> detail = layer->GetDetail(name, 0, false);
    if (!detail || !detail->GetData()->Active()) continue;
    TStaticSet& data = *detail->GetData();
    // Zero stands for "no position to return to" when the detail is empty.
    const TRecordHandle kept = data.IsEmpty() ? 0 : data.GetBookmark();
    data.DisableControls();
    try {
      // The records as they stand before the undo: a record it deletes may stay in sight (the
      // editor shows deleted records), so the walk does not follow the cursor.
      std::vector<TRecordHandle> records;
      for (data.First(); !data.Eof(); data.Next()) records.push_back(data.GetBookmark());
      for (TRecordHandle record : records) {
        // Undoing an earlier record may have taken this one away, so the bookmark is tested before
        // the jump.
        if (!data.BookmarkValid(record)) continue;
        data.GotoBookmark(record);
        if (data.UpdateStatus() == usDeleted) continue;
        // Lower levels go first: the record's own undo may delete it, and its details could then
        // no longer be reached through it.
        UndoDetails(detail);
        UndoRecord(detail);
      }
    } catch (...) {
      data.EnableControls();
      throw;
    }
    // The former position is taken up again only if that record survived the undo.
    if (kept && data.BookmarkValid(kept)) data.GotoBookmark(kept);
    data.EnableControls();
  }
}

}  // namespace

Ref<IObjectsBind> BindAt(const Ref<IObjectsBind>& bind, const char* path) {
  const Variant value = Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(bind)), path);
  // An empty value means the chain of binds ends here and is no error; a value of another kind is
  // one.
  if (value.IsClear()) return nullptr;
  Ref<IObjectsBind> found =
      value.IsInterface() ? Supports<IObjectsBind>(value.AsInterface()) : nullptr;
  if (!found) throw EBaseException(kNoBindMessage);
  return found;
}

void DropFUIDVariables(const Ref<IVariables>& context) {
  if (!context) return;
  for (const char* name : {"$Layer.FUID", "$Layer.FUID.Ограничение"})
    if (context->Exists(name)) context->Delete(name);
}

// ---- TNCIRefreshCurrentDetail ----------------------------------------------------------------

void TNCIRefreshCurrentDetail::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Связь"});
  const Variant value = params->Get_Value("Связь");
  // An empty bind ends the refresh quietly, while a value that is no bind raises.
  if (value.IsClear()) return;
  Ref<IObjectsBind> given =
      value.IsInterface() ? Supports<IObjectsBind>(value.AsInterface()) : nullptr;
  if (!given) throw EBaseException(kNoBindMessage);
  Ref<IObjectsBind> level = BindAt(given, kLevelBindPath);
  if (!level) level = given;
  Ref<IObjectsBind> bind = level;
  // Goes down as long as the bind is connected and has one below it. With level A connected, B
  // below it connected and C below B not connected, the walk ends at C, and C's layer is the one
  // reopened.
  while (bind->IsConnected()) {
    Ref<IObjectsBind> below = BindAt(bind, kDetailBindPath);
    if (!below) break;
    bind = below;
  }
  // The walk did not move, so the level shows no detail and the bind that was passed in is
  // refreshed instead.
  if (bind == level) bind = given;
  Ref<IVariables> fresh;
  // The caller's parameters belong to the bind it passed; a detail found by the walk is reopened
  // with its own context.
  if (bind == given && params->Exists("Параметры"))
    fresh = Supports<IVariables>(params->Get_AsItf<IInterface>("Параметры"));
  // The bind is taken off before its layer is reopened and connected again afterwards, so it does
  // not follow the data while they are being replaced.
  if (bind->IsConnected()) bind->Disconnect();
  Ref<ILayer> layer = Supports<ILayer>(bind->Get_Obj("Модель"));
  if (!layer)
    throw EBaseException(ClassName(), "Слой не задан. Укажите слой на панели параметров",
                         "Perform");
  if (!fresh) {
    fresh = CoVariables::Create();
    // A copy of the layer's context goes into the reopening, so the same restrictions apply as
    // before.
    fresh->AddAll(layer->GetContextParams());
  }
  dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(fresh), false);
  bind->Connect();
  // Request headers are left out of the filter by change; it is run for the other layers.
  if (!Text::SameText(AliasOf(layer), kHeaderAlias))
    MakeRef<Urequestdisplay::TUpdateFilterRecords>()->Perform(
        TParamValues::Create({{"Слой", Ref<IInterface>(layer)}}));
}

// ---- TGetSideImageRecordIndex ----------------------------------------------------------------

void TGetSideImageRecordIndex::Perform(const Ref<IParamValues>& params) {
  Ref<ICoolGrid> grid = params->Exists("Грид") ? CoolGridOf(params->Get_Value("Грид")) : nullptr;
  Ref<TStaticSet> data = grid ? grid->GetDataSet() : nullptr;
  // Without a current row the picture and hint parameters keep whatever the caller put there.
  if (!data || !data->ActiveBuffer()) return;
  const Variant state = ValueOf(*data, "Состояние");
  if (state.IsClear()) return;
  const int value = state.AsInteger();
  // State 1 gives picture 1, every other value picture 0. State 7, for example, shares the picture
  // of a rejected request but gets an empty hint.
  params->Set_Value("Индекс", Variant(value == 1 ? 1 : 0));
  params->Set_Value("Хинт", Variant(std::string(value == 1   ? "Принята"
                                                : value == 0 ? "Отклонена"
                                                             : "")));
}

// ---- TSendLayerUserRightToDetailLayer --------------------------------------------------------

void TSendLayerUserRightToDetailLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ControllerName, params, {"Контекст"});
  Ref<IVariables> context = Supports<IVariables>(params->Get_AsItf<IInterface>("Контекст"));
  if (!context) throw EInvalidCast();
  Ref<IUserAndGroupsManager> users;
  Uglobalvars::ObjectFactory()->GetNamedObject<IUserAndGroupsManager>(
      Uusers::kUserAndGroupsManagerName, users);
  if (!users)
    throw EBaseException(ClassName(),
                         "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис",
                         "GenerateRestrictionsByRights");
  // A process working as nobody asks as a login that is no user: a layer with rights records
  // then shows nothing, one without them everything.
  std::string login;
  if (users->HasCurrentUser()) users->GetCurrentUserLogin(login);
  Ref<IConditionEvent> event = params->Exists("ОписаниеОграничений")
                                   ? params->Get_AsItf<IConditionEvent>("ОписаниеОграничений")
                                   : nullptr;
  Ref<ILayer> layer = event ? Supports<ILayer>(event->Get_Sender()) : nullptr;
  // The rights are looked up by the alias of the asking layer; without that layer the context
  // stays as it was.
  if (!layer) return;
  // What the context holds already (the facial account's condition among others) stays: the
  // rights are joined to it by "and".
  Ref<IParamValues> restriction = MakeRef<TParamValues>();
  if (context->Exists("Condition") && !context->GetValue("Condition").IsClear())
    restriction->Set_Value("Condition", context->GetValue("Condition"));
  Ulayerrights::GenerateRestrictionsByRights(restriction, AliasOf(layer), login, "Просмотр");
  // Written back only when there is a condition, so a layer with no restriction gets no empty
  // variable.
  if (restriction->Exists("Condition"))
    context->SetValue("Condition", restriction->Get_Value("Condition"));
}

// ---- TSendLayerFacialCLSToDetailLayer --------------------------------------------------------

void TSendLayerFacialCLSToDetailLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ControllerName, params, {"ОписаниеПередачи"});
  Ref<IAssignParamsEvent> event = params->Get_AsItf<IAssignParamsEvent>("ОписаниеПередачи");
  if (!event) throw EInvalidCast();
  Ref<ILayer> source = Supports<ILayer>(event->Get_Object());
  Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver());
  if (!source || !receiver) throw EInvalidCast();
  // The account is read from the source's current record at the moment of the transfer, so a later
  // move of the cursor does not reach the receiver by itself.
  TField* account = source->GetData()->FieldByName("FacialAccCls");
  receiver->SetValue("$Layer.FacialAccCls", Variant(account->AsInteger()));
  receiver->SetValue("$Layer.Condition", Variant(std::string("=")));
}

// ---- TLayerDiscardUpdates --------------------------------------------------------------------

void TLayerDiscardUpdates::Perform(const Ref<IParamValues>& params) {
  // A layer passed here replaces the one given at creation and is kept for later calls of `Undo`.
  if (params && params->Exists("Слой"))
    if (Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой")) layer_ = layer;
  Undo();
}

void TLayerDiscardUpdates::Undo() {
  Ref<ILayer> layer = layer_.Lock();
  if (!layer || !layer->GetData()->ActiveBuffer()) return;
  TStaticSet& data = *layer->GetData();
  // A deleted record takes its details along even in the plain undo. With 3 changed detail records
  // and a status other than deleted, the plain undo leaves those 3 alone and the cascading one
  // walks them; with a count of 0 the cascade skips the walk.
  if ((cascade_ && IntOf(data, "КоличествоИзмененныхЗаписейДетали") > 0) ||
      IntOf(data, "UpdateStatus") == csDeleted)
    UndoDetails(layer);
  UndoRecord(layer);
  if (Ref<ICoolGrid> grid = grid_.Lock()) grid->RefreshRows();
}

// ---- TCreatePopupMenuItemAndButtonForDetail --------------------------------------------------

void TCreatePopupMenuItemAndButtonForDetail::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "Слой", "Представление"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  if (!layer || !grid || Text::SameText(AliasOf(layer), kHeaderAlias)) return;
  Ref<IVariables> context = layer->GetContextParams();
  const Variant state = context && context->Exists(kHeaderStateParam)
                            ? context->GetValue(kHeaderStateParam)
                            : Variant::Null();
  // No commands without a header state or with state 0, that is, for a rejected request.
  if (state.IsClear() || state.AsInteger() == 0) return;
  grid_ = grid;
  // The grid's menu and key hold this object; it holds the grid only weakly.
  Ref<TCreatePopupMenuItemAndButtonForDetail> self(this);
  // An item already in the menu is not added again and stays tied to the object that added it. The
  // lambda keeps the bare caption pointer, which is fine for the constants passed here.
  auto add = [&](const char* caption) {
    if (!grid->HasPopupCommand(caption))
      grid->AddPopupCommand(caption, [self, caption] { self->RunCommand(caption); });
  };
  plain_ = MakeRef<TLayerDiscardUpdates>(layer, false, grid);
  add(kUndoCommand);
  // For a layer without detail fields `cascading_` stays nil, and `RunCommand` then falls back to
  // the plain undo.
  if (!DetailNames(layer).empty()) {
    cascading_ = MakeRef<TLayerDiscardUpdates>(layer, true, grid);
    add(kCascadeUndoCommand);
  }
  // The key runs the plain undo: a key comes from no menu item that could choose the cascade.
  // Other keys still reach the grid's own handlers.
  grid->AddKeyCommand('Z', true, [self] { self->RunCommand(kUndoCommand); });
}

void TCreatePopupMenuItemAndButtonForDetail::RunCommand(const std::string& caption) {
  Ref<ICoolGrid> grid = grid_.Lock();
  if (!grid) return;
  Ref<TLayerDiscardUpdates> undo =
      caption == kCascadeUndoCommand && cascading_ ? cascading_ : plain_;
  if (!undo) return;
  // `Undo` takes no row and works on the layer's current record, so this relies on the grid making
  // each chosen row current before the call.
  grid->ForSelection([undo] {
    undo->Undo();
    return true;
  });
  grid->RefreshRows();
}

// ---- TNCIDestroyObjectInCacheController ------------------------------------------------------

void TNCIDestroyObjectInCacheController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Кэш"});
  Ref<IObjectCache> cache = Supports<IObjectCache>(params->Get_AsItf<IInterface>("Кэш"));
  if (!cache) throw EInvalidCast();
  Ref<IParamValues> values = cache->GetValues();
  // Finalizes the objects but does not take them out of the cache, which still lists them
  // afterwards. Plain values and interfaces that are no `IObject` are passed over.
  for (int i = 0; i < values->Count(); ++i) {
    const Variant value = values->Get_ValueByIndex(i);
    if (!value.IsInterface()) continue;
    if (Ref<IObject> object = Supports<IObject>(value.AsInterface())) object->Finalize();
  }
}

// ---- TNCIDisableFUIDFilter -------------------------------------------------------------------

void TNCIDisableFUIDFilter::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  Ref<IVariables> context = layer->GetContextParams();
  // Changes the context alone: nothing here reopens the layer, so records already loaded stay as
  // they are.
  DropFUIDVariables(context);
  context->SetValue("НеФильтроватьFUID", Variant(1));
}

}  // namespace Urequestgrid
