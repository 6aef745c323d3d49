#include "handbooks/requests/RequestEditor.h"

#include <climits>
#include <mutex>
#include <typeinfo>

#include "controllers/ControllerConnections.h"
#include "controllers/ObjectCache.h"
#include "controllers/ObjectPath.h"
#include "handbooks/requests/RequestGridControllers.h"
#include "handbooks/requests/RequestLocks.h"
#include "handbooks/requests/RequestModel.h"
#include "handbooks/requests/RequestRecordControllers.h"
#include "handbooks/requests/RequestRecording.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/Logging.h"
#include "platform/host/Variables.h"
#include "workflow/LockControllers.h"
#include "workflow/LockCtrls.h"
#include "workflow/SimpleLockInfo.h"

namespace Urequesteditor {

using namespace Urequestmodel;

namespace {

constexpr const char* kHandlerConnectionsAlias =
    "Платформа.Компоненты.ОписаниеПодключенийОбработчиков";
constexpr const char* kStandardLocks[] = {
    "Платформа.Блокировки.Стандартные.РазблокироватьВсеПоляИДействия",
    "Платформа.Блокировки.Стандартные.РазблокироватьВставкуУдаление"};
//! The lock bind of each editor layer, under which the lock unit makes its details' binds. Not
//! in the layer's context: opening the layer replaces its context.
class TLockBinds {
 public:
  static void Put(const Ref<ILayer>& layer, const Ref<IObjectsBind>& bind) {
    std::lock_guard<std::mutex> hold(Mutex());
    auto& list = List();
    std::erase_if(list, [&](const TEntry& e) {
      Ref<ILayer> alive = e.Layer.Lock();
      return !alive || alive.get() == layer.get();
    });
    list.push_back({layer, bind});
  }
  static Ref<IObjectsBind> Get(const Ref<ILayer>& layer) {
    std::lock_guard<std::mutex> hold(Mutex());
    for (const TEntry& e : List())
      if (e.Layer.Lock().get() == layer.get()) return e.Bind.Lock();
    return nullptr;
  }

 private:
  struct TEntry {
    WeakRef<ILayer> Layer;
    WeakRef<IObjectsBind> Bind;
  };
  static std::vector<TEntry>& List() {
    static std::vector<TEntry> list;
    return list;
  }
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
};
//! Where the header's context keeps the request locks an opening added to a cached schema.
constexpr const char* kAddedLocksPrefix = "$NSIParam.RequestLocks.";

//! The lock controllers of the lock unit taken off an editable request's editor, with the event
//! each listens to: the editor's own aspect asks its schema instead.
constexpr std::pair<const char*, const char*> kLockListeners[] = {
    {TOnCreateDetailController::RegisteredName, "СозданиеДетализации"},
    {TFieldChangeController::RegisteredName, "ИзменениеЗначенияВПоле"},
    {TCanInsertRecordsController::RegisteredName, "МожноВставить"},
    {TCanDeleteRecordsController::RegisteredName, "МожноУдалить"},
    {TAfterPostController::RegisteredName, "ПослеПринятияИзменений"},
};

//! The working fields of an editor layer, in the order they are added.
const std::vector<TWorkingField>& EditorFields() {
  static const std::vector<TWorkingField> fields = {
      {"_ПримечаниеКЗаявке", 3, 1024},
      {"_ПримечаниеАдминистратораКЗаявке", 3, 1024},
      {"Состояние", 1, 0},
      {"CaptionNaturalKey", 3, 768},
      {"$NSI_CaptionContext", 3, 2048},
      {"КоличествоИзмененныхЗаписейДетали", 1, 0},
      {"LockStatusFieldPrimary", 1, 0},
      // The record status the merge of the request's changes writes.
      {"UpdateStatus", 1, 0},
  };
  return fields;
}

//! The field descriptions an editor layer's grid shows.
struct TEditorFieldDescription {
  const char* Name;
  const char* Label;
  bool ReadOnly;
  int Width, Size, Position;
  bool Hidden;
};
constexpr TEditorFieldDescription kEditorDescriptions[] = {
    {"_ПримечаниеКЗаявке", "Примечание автора заявки", false, 300, 1024, 990000000, false},
    {"_ПримечаниеАдминистратораКЗаявке", "Резолюция", false, 300, 1024, 980000000, false},
    {"$NSI_CaptionContext", "Контекст", true, 100, 512, 990000000, true},
};

void AppendFieldDescriptions(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  if (!fields) return;
  for (const TEditorFieldDescription& d : kEditorDescriptions) {
    // The description may be shared by every layer of the book: each opening would add them
    // again.
    if (fields->Find(d.Name)) continue;
    fields->Append();
    fields->SetFieldName(d.Name);
    fields->SetDisplayLabel(d.Label);
    fields->SetDBName("-");
    fields->SetFieldType(3);
    fields->SetFieldRole(4);
    fields->SetReadOnly(d.ReadOnly);
    fields->SetWidth(d.Width);
    fields->SetFieldSize(d.Size);
    fields->SetFieldPosition(d.Position);
    if (d.Hidden) fields->SetHidden(true);
    fields->Post();
  }
}

bool CanEdit(const Ref<ILayer>& layer, const char* field) {
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  Ref<TStaticSet> data = layer->GetData();
  return customizer && data && data->ActiveBuffer() && data->FindField(field) &&
         customizer->CanEditField(field, *data, true);
}

//! Takes off the detail every listener of `eventName` that is `controller` or of its class.
void RemoveListeners(const Ref<ILayer>& layer, const char* eventName,
                     const Ref<IController>& controller, const char* className = nullptr) {
  Ref<IControllerDelegate> delegate = layer->Get_Delegate(eventName);
  if (!delegate) return;
  IController* wanted = controller.get();
  for (int i = delegate->Get_ListenerCount(); i-- > 0;) {
    Ref<IController> listener = delegate->Get_Listener(i);
    if (!listener) continue;
    IController& found = *listener;
    const bool same = wanted && (&found == wanted || typeid(found) == typeid(*wanted));
    auto* object = dynamic_cast<TBaseObject*>(listener.get());
    const bool named = className && object && object->ClassName() == className;
    if (same || named) layer->DisconnectController(eventName, listener);
  }
}

//! The handbook list, opened once per header and kept in its context.
Ref<ILayer> HandbookList(const Ref<ILayer>& header) {
  Ref<IVariables> context = header->GetContextParams();
  if (context->Exists(kHandbookListAlias)) {
    const Variant kept = context->GetValue(kHandbookListAlias);
    if (Ref<ILayer> list = kept.IsInterface() ? Supports<ILayer>(kept.AsInterface()) : nullptr)
      return list;
  }
  TLayersManager* manager = header->GetLayersManager();
  if (!manager) return nullptr;
  Ref<ILayer> list = manager->CreateLayer(Variant(std::string(kHandbookListAlias)));
  dynamic_cast<TLayer&>(*list).Open(nullptr, false);
  list->GetData()->SetIndexFieldNames("АлиасСлоя");
  context->SetValue(kHandbookListAlias, Variant(Ref<IInterface>(list)));
  return list;
}

//! The lock schema of a handbook for a state ("Lock" or "State"), made once per header.
Ref<ILockSchema> Schema(const Ref<ILayer>& header, const std::string& key,
                        const std::string& schemaName) {
  Ref<IVariables> context = header->GetContextParams();
  if (context->Exists(key)) {
    const Variant kept = context->GetValue(key);
    if (Ref<ILockSchema> schema =
            kept.IsInterface() ? Supports<ILockSchema>(kept.AsInterface()) : nullptr)
      return schema;
  }
  Ref<ILockSchema> schema;
  // The schema factory raises for a name it does not know; a factory that answers nothing is
  // reported the same way.
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockSchema>(schemaName, schema) || !schema)
    throw EBaseException("Схема блокировок под названием " + schemaName + " отсутствует");
  context->SetValue(key, Variant(Ref<IInterface>(schema)));
  return schema;
}

//! Replaces in a cached schema the request locks an earlier opening added by those of this one.
void PutRequestLocks(const Ref<ILayer>& header, const std::string& key,
                     const Ref<ILockSchema>& schema, const std::vector<Ref<ILockInfo>>& locks) {
  Ref<IVariables> context = header->GetContextParams();
  const std::string listKey = kAddedLocksPrefix + key;
  if (context->Exists(listKey)) {
    const Variant kept = context->GetValue(listKey);
    if (Ref<IList> earlier = kept.IsInterface() ? Supports<IList>(kept.AsInterface()) : nullptr)
      for (int i = 0; i < earlier->Size(); ++i)
        if (Ref<ILockInfo> lock = Supports<ILockInfo>(earlier->Get(i));
            lock && schema->GetLocks()->Contains(Ref<IInterface>(lock)))
          schema->RemoveLock(lock);
  }
  Ref<TArrayList> added = MakeRef<TArrayList>();
  for (const Ref<ILockInfo>& lock : locks) {
    schema->AddLock(lock);
    added->Add(Ref<IInterface>(lock));
  }
  context->SetValue(listKey, Variant(Ref<IInterface>(Ref<IList>(added))));
}

bool SchemaHolds(const Ref<ILockSchema>& schema, const std::string& name) {
  for (int i = 0; i < schema->GetCount(); ++i)
    if (schema->GetLock(i)->GetName() == name) return true;
  return false;
}

//! Attaches the schema to the editor through a new lock aspect, kept by the lock cache under
//! `cacheKey` (by the editor itself without a cache).
void ConnectAspect(const Ref<ILayer>& editor, const Ref<ILockSchema>& schema,
                   const Ref<IParamValues>& params, const std::string& cacheKey) {
  Ref<IObjectsBind> aspect;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObjectsBind>(Ulocks::kLockAspectName,
                                                                      aspect) ||
      !aspect)
    throw EBaseException(std::string("Не удалось создать аспект блокировок ") +
                         Ulocks::kLockAspectName);
  Ref<IObjectsBind> cache = params->Exists("СвязьКэш")
                                ? Supports<IObjectsBind>(params->Get_AsItf<IInterface>("СвязьКэш"))
                                : nullptr;
  aspect->Set_Obj("Модель", Supports<IObject>(schema));
  aspect->Set_Obj("Объект", Supports<IObject>(editor));
  Uobjectpath::SetValueByPath(Variant(Ref<IInterface>(aspect)), "ГлавныйСлой",
                              Variant(Ref<IInterface>(editor)));
  // The field check of the editor asks the schema through the aspect (Модель, Путь,
  // ГлавныйСлой); the editor's data takes the two cache fields of the lock decisions.
  Ucontrollersitf::CreateController(TAfterCustomizeLayerController::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(editor)},
                                      {"Модель", Ref<IInterface>(schema)},
                                      {"Кэш", Ref<IInterface>(aspect)}}));
  if (cache)
    Uobjectpath::SetValueByPath(Variant(Ref<IInterface>(cache)), "Кэш[" + cacheKey + "]",
                                Variant(Ref<IInterface>(aspect)));
  else
    editor->AddAspect(Supports<IObject>(aspect));
  TLockBinds::Put(editor, aspect);
  aspect->Connect();
}

//! A detail of an editor layer made under the lock aspect of its master: the lock unit has made
//! the detail's own bind (in the master aspect's cache) and hung the record checks on it; the
//! detail's field check and lock caches come from that bind too.
void PrepareDetailLocks(const Ref<ILayer>& master, const Ref<ILayer>& detail) {
  Ref<IObjectsBind> aspect = master ? TLockBinds::Get(master) : nullptr;
  if (!aspect) return;
  const Variant cacheValue = Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(aspect)), "Кэш");
  Ref<IObjectCache> cache =
      cacheValue.IsInterface() ? Supports<IObjectCache>(cacheValue.AsInterface()) : nullptr;
  if (!cache) return;
  Ref<IParamValues> values = cache->GetValues();

  for (int i = values->Count(); i-- > 0;) {  // the newest bind first
    const Variant value = values->Get_ValueByIndex(i);
    Ref<IObjectsBind> bind =
        value.IsInterface() ? Supports<IObjectsBind>(value.AsInterface()) : nullptr;
    if (!bind || Supports<ILayer>(bind->Get_Obj("Объект")).get() != detail.get()) continue;
    Ucontrollersitf::CreateController(TAfterCustomizeLayerController::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(detail)},
                                        {"Модель", Ref<IInterface>(bind->Get_Obj("Модель"))},
                                        {"Кэш", Ref<IInterface>(bind)}}));
    TLockBinds::Put(detail, bind);
    return;
  }
}

}  // namespace

Ref<ILockInfo> CreateLockAllLock() {
  Ref<TArrayList> actions = MakeRef<TArrayList>();
  // The editor itself ("") and every detail below it ("*"): an accepted request's details are
  // closed as well, whatever later locks of the schema allow.
  for (const char* path : {"", "*"})
    for (int operation : {Ulocks::kModifyFields, Ulocks::kDeleteRecords, Ulocks::kInsertRecords})
      actions->Add(Ref<IInterface>(
          Ref<IActionInfo>(MakeRef<TSimpleActionInfo>(operation, Ulocks::kForbid, path))));
  Ref<TLockCtrls> controls = MakeRef<TLockCtrls>();
  controls->ConnectController(
      Ulocks::kLockFiredEvent,
      Ref<IController>(MakeRef<Urequestlocks::TNCILockRecordsForAcceptedRequest>()));
  return Ref<ILockInfo>(MakeRef<TSimpleLockInfo>(
      kLockAllLock, INT_MAX, Ref<IList>(MakeRef<TArrayList>()), Ref<IList>(actions),
      Ref<IInterface>(Ref<IConnectionPoints>(controls))));
}

Ref<ILockInfo> CreateNoteLock() {
  Ref<TArrayList> fields = MakeRef<TArrayList>();
  fields->Add(Ref<IInterface>(Ref<ILockFieldInfo>(
      MakeRef<TSimpleFieldInfo>("_ПримечаниеАдминистратораКЗаявке", Ulocks::kAllow))));
  Ref<TLockCtrls> controls = MakeRef<TLockCtrls>();
  controls->ConnectController(Ulocks::kLockFiredEvent,
                              Ref<IController>(MakeRef<TAlwaysYesController>()));
  return Ref<ILockInfo>(MakeRef<TSimpleLockInfo>(
      kNoteLock, INT_MAX, Ref<IList>(fields), Ref<IList>(MakeRef<TArrayList>()),
      Ref<IInterface>(Ref<IConnectionPoints>(controls))));
}

void EquipEditorLayer(const Ref<ILayer>& layer) {
  AppendFieldDescriptions(layer);
  EnsureDataFields(layer, EditorFields());
  // Deleted handbook rows stay in sight as changes of the request.
  layer->GetData()->SetUpdateRecordTypes(rtUnmodified | rtModified | rtInserted | rtDeleted);
  layer->ConnectController("СозданиеДетализации", MakeRef<TBeforeOpenLayerHandBookController>(1));
}

void TBeforeOpenLayerHandBookController::Perform(const Ref<IParamValues>& params) {
  const std::string name = params->Get_AsString("ИмяДетализации");
  Ref<IVariables> context = Supports<IVariables>(params->Get_AsItf<IInterface>("Контекст"));
  if (!Text::SameText(name, kChangesDetail)) Urequestgrid::DropFUIDVariables(context);
  Ref<ILayer> detail = params->Get_AsItf<ILayer>("Детализация");
  if (!detail) throw EInvalidCast();
  if (mode_ == 0) {
    if (!Text::SameText(name, kEditorDetail)) return;
    Ref<ILayer> header = params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : nullptr;
    if (!header || !Text::SameText(AliasOf(header), kHeaderAlias)) {
      // No request above: the history is cancelled around a save, nothing is locked.
      detail->ConnectController(
          "ДоСохраненияИзменений",
          MakeRef<Urequestrecordcontrollers::TCancelHistoryLayerUpdatesAfterError>());
    } else {
      detail->ConnectController("ПолучениеОграниченийДляСлоя",
                                MakeRef<Urequestgrid::TSendLayerUserRightToDetailLayer>());
      TStaticSet& request = *header->GetData();
      const std::string alias = TextOf(request, "АлиасСлоя");
      const std::string requestKey = TextOf(request, "NaturalKey");
      Ref<ILayer> list = HandbookList(header);
      const bool listed = list && !alias.empty() && list->GetData()->FindKey({Variant(alias)});
      std::string schemaName = listed ? TextOf(*list->GetData(), "ИмяСхемыБлокировок") : "";
      if (schemaName.empty()) schemaName = kDefaultSchema;
      if (CanEdit(header, "НомерЗаявки")) {
        for (const auto& [controllerName, eventName] : kLockListeners)
          RemoveListeners(detail, eventName, Ucontrollersitf::CreateController(controllerName));
        RemoveListeners(detail, "МожноРедактироватьПоле", nullptr, "TCanModifyFieldController");
        if (listed) {
          if (Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager()) {
            const int id = IntOf(*list->GetData(), "ИД", IntOf(*list->GetData(), "ID"));
            Ref<IList> defs = manager->GetEntityList(kHandlerConnectionsAlias)
                                  ->Select("(ИДЗаголовка=" + std::to_string(id) + ")and(Тип=0)");
            Ref<IList> made;
            if (defs && defs->Size() > 0)
              Ucontrollerconnections::ConnectControllers(
                  Ref<IInterface>(detail), Ref<IInterface>(detail), defs, false, "", made);
          }
        }
        const std::string key = "Lock" + alias;
        Ref<ILockSchema> schema = Schema(header, key, schemaName);
        Ref<IParamValues> keyLock = TParamValues::Create(
            {{"Модель", Ref<IInterface>(schema)}, {"Слой", Ref<IInterface>(detail)}});
        MakeRef<Urequestlocks::TCreateLockForNCINaturalKey>()->Perform(keyLock);
        std::vector<Ref<ILockInfo>> locks;
        if (Ref<IList> built = keyLock->Get_AsItf<IList>("СписокБлокировок"))
          for (int i = 0; i < built->Size(); ++i)
            if (Ref<ILockInfo> lock = Supports<ILockInfo>(built->Get(i))) locks.push_back(lock);
        locks.push_back(CreateLockAllLock());
        PutRequestLocks(header, key, schema, locks);
        for (const char* standard : kStandardLocks) {
          Ref<ILockInfo> lock;
          bool made = false;
          try {
            made = Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockInfo>(standard, lock);
          } catch (const std::exception& error) {
            Ulogging::Log(std::string("Стандартная блокировка ") + standard +
                          " не создана: " + error.what());
          }
          if (!made || !lock) {
            if (!made)
              Ulogging::Log(std::string("Стандартная блокировка ") + standard + " не создана");
            continue;
          }
          if (!SchemaHolds(schema, lock->GetName())) schema->AddLock(lock);
        }
        ConnectAspect(detail, schema, params, key + requestKey);
      } else {
        const std::string key = "State" + alias;
        Ref<ILockSchema> schema = Schema(header, key, schemaName);
        std::vector<Ref<ILockInfo>> locks{CreateLockAllLock()};
        if (CanEdit(header, "Примечание")) locks.push_back(CreateNoteLock());
        PutRequestLocks(header, key, schema, locks);
        ConnectAspect(detail, schema, params, key + requestKey);
      }
    }
  }
  if (mode_ == 1)
    PrepareDetailLocks(params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : nullptr,
                       detail);
  EquipEditorLayer(detail);
}

}  // namespace Urequesteditor
