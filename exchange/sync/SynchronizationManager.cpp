/*
 * Holds the part of the export and import engine that both directions share: natural keys,
 * parameter answers, the manager's prototype registration and its default event handlers. What
 * varies between uses is asked by firing a named event with a parameter set, into which the
 * connected handler writes its answer. Parameter answers stay in parameters_ until
 * ClearParameters, so a handler is asked once per answered name. Handlers have to be connected
 * before the work that fires their events, either by the caller or through
 * ConnectDefaultSyncHandlers.
 */
#include "exchange/sync/SynchronizationManager.h"

#include "controllers/ControllerFactory.h"
#include "exchange/controllers/FieldListControllers.h"
#include "exchange/document/ExchangeDocument.h"
#include "exchange/sync/LinkedDataWithNaturalKey.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace {

// Used both where GetParameter fires the event and where the default handler is connected, so the
// two cannot drift apart.
constexpr const char* kParameterEvent = "ПолучениеПараметра";

//! The header layer's description of a layer: the prototype named by its field of aggregation 3
//! (nil when it has none or the layers manager does not know the alias).
Ref<ILayerDescription> HeaderDescriptionOf(const Ref<ILayerDescription>& description) {
  if (!description) return nullptr;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  if (!fields) return nullptr;
  std::string headerAlias;
  // The first field of aggregation 3 decides, and later ones are not looked at.
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->AggregationType() == 3) {
      headerAlias = Text::Trim(fields->ClsName());
      break;
    }
  // Covers two cases: no field of aggregation 3, and one whose class name is blank after trimming.
  if (headerAlias.empty()) return nullptr;
  TLayersManager* layers = GetLayersManager();
  if (!layers) return nullptr;
  // Only EBaseException is turned into "no header"; an exception of another type passes through to
  // the caller.
  try {
    // Made on first use: a header nobody opened yet is no listed prototype.
    Ref<ILayer> prototype = layers->GetPrototype(Variant(headerAlias));
    return prototype ? prototype->GetDescription() : nullptr;
  } catch (const EBaseException&) {
    return nullptr;  // an alias the manager does not know: no header
  }
}

}  // namespace

TSynchronizationManager::TSynchronizationManager(bool clearRequired)
    : parameters_(MakeRef<TParamValues>()),
      clearRequired_(clearRequired),
      entityManager_(Ref<IInterface>(Ref<IObject>(MakeRef<TLayersEntityManagerImpl>()))) {}

TSynchronizationManager::~TSynchronizationManager() {
  // Runs while every member still exists. Left to member destruction, keyIndexes_ and the other
  // members declared after openedLayers_ would go before the cached layers.
  ClearLayerCache();
}

void TSynchronizationManager::FireSyncEvent(const std::string& eventName,
                                            const Ref<IParamValues>& params) {
  FireEvent(eventName, params);
}

std::string TSynchronizationManager::GetNaturalKey(const Ref<ILayer>& layer) {
  // A nil layer and a layer without the field both give an empty text. ResolveReference relies on
  // this: its key is not empty at that point, so such a layer never counts as the target.
  TField* field = layer ? layer->GetData()->FindField("NaturalKey") : nullptr;
  return field ? field->AsString() : std::string();
}

std::string TSynchronizationManager::CalcElementNaturalKey(const TXmlElement& element,
                                                           const Ref<ILayer>& layer) {
  Uexchangedocument::TNaturalKeyContext context;
  context.MatchByNaturalKey = matchByNaturalKey_;
  // The key calculation gets the header lookup as a callback, so it can reach a header's
  // description without knowing the layers manager. `layer` must not be nil here, unlike in
  // GetNaturalKey.
  context.HeaderOf = &HeaderDescriptionOf;
  return Uexchangedocument::CalcElementNaturalKey(element, layer->GetDescription(), context);
}

Variant TSynchronizationManager::GetParameter(const std::string& name) {
  if (parameters_->Exists(name)) return parameters_->Get_Value(name);
  Ref<IParamValues> ask = TParamValues::Create(
      {{"ИмяПараметра", Variant(name)},
       {"Менеджер", Variant(Ref<IInterface>(Ref<ISynchronizationManager>(this)))}});
  FireSyncEvent(kParameterEvent, ask);
  // Without a "Результат" nothing is cached, so the next call for the same name fires the event
  // again.
  if (!ask->Exists("Результат")) return Variant::Null();
  Variant answer = ask->Get_Value("Результат");
  parameters_->Set_Value(name, answer);
  return answer;
}

Variant TSynchronizationManager::GetParameterDef(const std::string& name,
                                                 const Variant& defaultValue) {
  Variant value = GetParameter(name);
  // The default is not stored in parameters_, so two callers may give different defaults for the
  // same name.
  return value.IsNull() ? defaultValue : value;
}

void TSynchronizationManager::ClearParameters() {
  parameters_->Clear();
}

Ref<IParamValues> TSynchronizationManager::Parameters() const {
  // Hands out the live set, not a copy: a value written into it becomes the answer GetParameter
  // gives for that name, and ClearParameters empties it for its holder too.
  return Ref<IParamValues>(parameters_);
}

std::string TSynchronizationManager::SavedParameters() const {
  std::string text;
  for (int i = 0; i < parameters_->Count(); ++i) {
    const std::string name = parameters_->Get_Name(i);
    // Answers "a" for A and "b" for B give "A=a", CR LF, "B=b", CR LF; no answers give an empty
    // text.
    text += name + "=" + VarToStr(parameters_->Get_Value(name)) + "\r\n";
  }
  return text;
}

Ref<IObject> TSynchronizationManager::Clone() {
  return Ref<IObject>(MakeRef<TSynchronizationManager>(true));
}

const TPropertyTable* TSynchronizationManager::GetPropertyTable() const {
  using M = TSynchronizationManager;
  // Built on the first call and shared by all managers, which works because the getters receive
  // the object as an argument and capture nothing.
  static const TPropertyTable table(
      TEventedObject::GetPropertyTable(),
      {PropOf<M>("Параметры", ptObject,
                 [](M& o) { return Variant(Ref<IInterface>(o.Parameters())); }),
       PropOf<M>("СохраненныеПараметры", ptString,
                 [](M& o) { return Variant(o.SavedParameters()); })});
  return &table;
}

Ref<IControllerDelegate> TSynchronizationManager::CreateDelegateForEvent(
    const std::string& eventName) {
  return Ref<IControllerDelegate>(MakeRef<TDirectControllerDelegate>(eventName, 1));
}

namespace Usynchronization {

void RegisterSynchronizationManager() {
  Uglobalvars::ObjectFactory()->Registrator()->RegisterPrototype(
      kSynchronizationManagerName, Ref<IObject>(MakeRef<TSynchronizationManager>(true)));
}

TRegisteredNames SynchronizationManagerNames() {
  return {{"", kSynchronizationManagerName}};
}

// Connections are made one by one, so when a controller cannot be created, those before it stay
// connected and those after it are missing.
void ConnectDefaultSyncHandlers(const Ref<ISynchronizationManager>& manager) {
  using Ucontrollersitf::CreateController;
  manager->ConnectController("ПолучитьКлюч",
                             CreateController(TLayerDescriptionKey::RegisteredName));
  manager->ConnectController("ПолучитьСписокПолей",
                             CreateController(TGetLayerRecordProperty::RegisteredName));
  manager->ConnectController("ОбработатьСсылку",
                             Ref<IController>(MakeRef<TGetLayerFieldLinkedDataWithNaturalKey>()));
  // ResolveReference fires this event when a reference's target is not among the cached records,
  // and imports the document a handler leaves in "ХМЛДокумент".
  manager->ConnectController(
      "ЗагрузкаОписаний",
      CreateController("Платформа.Синхронизация.ЭкспортИмпорт.ЗагрузитьКомпонентСДиска"));
  manager->ConnectController(kParameterEvent,
                             CreateController("Платформа.ФайловаяСистема.ДиалогВыбораКаталога"));
}

}  // namespace Usynchronization
