/*
 * Runs a layer: a data set with cached updates, shaped from a description by a customizer, and a
 * catalogue of named events that controllers connect to. Data set operations and field writes
 * reach the customizer, whose callbacks forward to the layer; the layer fires the matching event
 * unless it finds it unheard. Create shapes a new layer from its description, while
 * CreateFromPrototype shares the prototype's descriptions and leaves Customize to the caller.
 * Hooks and callbacks hold a raw pointer to the layer, so the destructor detaches them before it
 * releases anything.
 */
#include "layer-runtime/layer/Layer.h"

#include <cmath>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

#include "controllers/ABLController.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/LayerControllerDelegate.h"
#include "layer-runtime/layer/LayerPropertyAccessors.h"
#include "layer-runtime/layer/LayerSetUp.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/HashedArrayList.h"
#include "platform/core/Text.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/host/Variables.h"

namespace {

//! The customizer's data-set events handed to its layer (which owns the customizer); a named
//! type, so that the layer can tell its own forwarding from a handler set by anyone else.
struct TDataSetEventForward {
  // A raw pointer, because the layer holds the customizer that holds this callback: a counted
  // reference would close a cycle and keep both alive.
  TLayer* Layer;
  bool After;
  void operator()(TStaticSet& data, int code) const {
    if (After)
      Layer->AfterDataSetEvent(data, code);
    else
      Layer->BeforeDataSetEvent(data, code);
  }
};

//! The customizer's field callbacks of a layer: forward to its field events.
struct TFieldEventForward {
  TLayer* Layer;
  bool Change;
  void operator()(TField& field) const {
    if (Change)
      Layer->FieldValueChanged(field);
    else
      Layer->ValidateFieldValue(field);
  }
};

//! The layer events of field values.
const std::string kValidateFieldEvent = "ПроверкаЗначенияВПоле";
const std::string kFieldChangedEvent = "ИзменениеЗначенияВПоле";

//! Delegate kinds of the event catalogue.
enum class TDelegateKind {
  Layer,      // TLayerControllerDelegate with a log level
  Plain,      // TControllerDelegate with an option
  Direct,     // TDirectControllerDelegate with an option
  Condition,  // the condition delegate with option 1
  Bool,       // TBoolResultControllerDelegate with option 3 and a named answer
  CanModify,  // TCanModifyFieldDelegate with log level 3
};

// One row of the event catalogue. CreateDelegateForEvent hands Level on unread, so its meaning
// depends on Kind. For example, "МожноВставить" makes a boolean delegate with option 3 whose
// result is named "ВставкаРазрешена".
struct TEventEntry {
  const char* Name;
  TDelegateKind Kind;
  int Level;                // log level or option
  const char* Answer = "";  // the answer of a boolean delegate
};

using K = TDelegateKind;

// The events of a layer in the order EnumConnectionPoints lists them.
const TEventEntry kEvents[] = {
    {"ДоПринятияИзменений", K::Layer, 1},
    {"ПослеПринятияИзменений", K::Layer, 1},
    {"СмещениеКурсора", K::Layer, 3},
    {"ДоУдаленияЗаписи", K::Layer, 1},
    {"ПослеУдаленияЗаписи", K::Layer, 1},
    {"ДетальИзменена", K::Plain, 1},
    {"НоваяЗапись", K::Layer, 1},
    {"ДоСохраненияИзменений", K::Layer, 1},
    {"ПослеСохраненияИзменений", K::Layer, 1},
    {"ДоОтменыИзменений", K::Layer, 1},
    {"ПослеОтменыИзменений", K::Layer, 1},
    {"ОшибкаСохраненияИзменений", K::Layer, 1},
    {"ПолучениеОграниченийДляСлоя", K::Condition, 1},
    {"ПолучениеОграниченийДляЗадачи", K::Condition, 1},
    {"ПередачаПараметров", K::Plain, 1},
    {"ПроверкаЗначенияВПоле", K::Plain, 1},
    {"ФормированиеОписанияКонвейераДляВычисленияНаСлое", K::Plain, 1},
    {"ПрисвоениеПараметровПриПолученииДанныхПоправок", K::Plain, 1},
    {"ИзменениеЗначенияВПоле", K::Plain, 2},
    {"МожноРедактироватьПоле", K::CanModify, 3},
    {"ДоСмещенияКурсора", K::Layer, 4},
    {"ПослеСмещенияКурсора", K::Layer, 4},
    {"ДобавлениеПараметровВКонтектСлоя", K::Plain, 1},
    {"ФормированиеЗапросовНаВставку", K::Plain, 1},
    {"ФормированиеЗапросовНаИзменение", K::Plain, 1},
    {"ФормированиеЗапросовНаУдаление", K::Plain, 1},
    {"ДоНастройкиСлоя", K::Layer, 1},
    {"ПослеНастройкиСлоя", K::Layer, 1},
    {"НастройкаСлояИсточника", K::Layer, 1},
    {"ЗакачкаЗаписи", K::Layer, 4},
    {"МожноВставить", K::Bool, 3, "ВставкаРазрешена"},
    {"МожноУдалить", K::Bool, 3, "УдалениеРазрешено"},
    {"ДоФильтрацииЗаписей", K::Layer, 1},
    {"ПослеФильтрацииЗаписей", K::Layer, 1},
    {"СозданиеДетализации", K::Plain, 1},
    {"НачалоИзменений", K::Plain, 1},
    {"ОкончаниеИзменений", K::Plain, 1},
    {"ПолучитьСлойЗаголовка", K::Direct, 100},
    {"ДоОтменыИзмененийЗаписи", K::Layer, 1},
    {"ПослеОтменыИзмененийЗаписи", K::Layer, 1},
    {"ОткрытиеДанныхДетализации", K::Plain, 1},
    {"ВыборЗаписиИзСправочника", K::Layer, 1},
    {"ПослеНастройкиГрида", K::Plain, 1},
    {"ДоНастройкиГрида", K::Plain, 1},
    {"НажатиеКнопкиРедактирования", K::Direct, 1},
    {"ПолучениеИсточникаДляВычисления", K::Direct, 1},
    {"СозданиеСвязанногоПоля", K::Direct, 1},
    {"ПослеОткрытияДанныхСлоя", K::Layer, 1},
    {"ПолучитьРасширенныйКонтекстСлоя", K::Layer, 1},
    {"ФильтрацияСправочника", K::Direct, 1},
    {"ДоВставкиЗаписи", K::Layer, 1},
    {"ПослеВставкиЗаписи", K::Layer, 1},
    {"ДоНачалаРедактированияЗаписи", K::Layer, 1},
    {"ПослеНачалаРедактированияЗаписи", K::Layer, 1},
    {"ДоОтменыРедактированияЗаписи", K::Layer, 1},
    {"ПослеОтменыРедактированияЗаписи", K::Layer, 1},
    {"ДоПримененияИзмененийВСлое", K::Layer, 1},
    {"ПередПоказомСправочника", K::Direct, 1},
    {"ПередЗакрытиемТранзакции", K::Direct, 1},
    {"КопироватьДетали", K::Direct, 1},
    {"ВставитьДетали", K::Direct, 1},
    {"СозданиеДетализацииКаскад", K::Plain, 1},
    {"СозданиеПредставленияДетализации", K::Plain, 1},
    {"ПодсказкаПоЯчейке", K::Direct, 1},
    {"ПодсказкаПоЯчейкеСправочника", K::Direct, 1},
    {"ГенерацияСсылкиНаПредка", K::Direct, 1},
    {"ДоВыбораЗаписиИзСправочника", K::Direct, 1},
    {"СозданиеЗакладокДетализации", K::Direct, 1},
};

//! The entry of an event name (spelt exactly), or nullptr. Every layer made from a prototype
//! makes its delegates through it, a dozen names each: a table, not a walk of the list.
const TEventEntry* FindEvent(const std::string& name) {
  // The keys are views of the string literals in kEvents, which live as long as the program.
  // Because emplace does not overwrite, a name listed twice would keep its first row.
  static const std::unordered_map<std::string_view, const TEventEntry*> byName = [] {
    std::unordered_map<std::string_view, const TEventEntry*> table;
    for (const auto& e : kEvents) table.emplace(e.Name, &e);
    return table;
  }();
  const auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
}

//! The Russian property names and the properties they stand for.
const std::pair<const char*, const char*> kPropNames[] = {
    {"Параметры", "ContextParams"},
    {"ИДСлоя", "LayerID"},
    {"СлойВычислен", "Calculated"},
    {"ОпцииСлоя", "LayerOptions"},
    {"Фильтр", "InnerFilter"},
    {"Алиас", "Alias"},
    {"РежимРедактирования", "EditMode"},
    {"Детализация", "Detail"},
    {"КоличествоДетализаций", "DetailsCount"},
    {"Поле", "Field"},
    {"Заголовок", "Caption"},
    {"ЕстьИзменения", "UpdatesPendingAll"},
    {"Справочник", "Handbook"},
};

//! The data set's after-scroll hook: the layer's "СмещениеКурсора".
void AfterScrollHook(void* data, TStaticSet&) {
  // The pointer is the layer that InstallHook registered. DetachFromData takes the hook off before
  // the layer ends, so it does not dangle here.
  auto* layer = static_cast<TLayer*>(data);
  Ref<IControllerDelegate> delegate = layer->Get_Delegate("СмещениеКурсора");
  if (auto* d = dynamic_cast<TLayerControllerDelegate*>(delegate.get())) d->FireForLayer();
}

//! The data set's per-record pump hook: the layer's "ЗакачкаЗаписи"; the record is kept.
bool PumpRecordHook(void* data, TStaticSet&, TRecordHandle record, int index, int count) {
  auto* layer = static_cast<TLayer*>(data);
  Ref<IControllerDelegate> delegate = layer->Get_Delegate("ЗакачкаЗаписи");
  if (auto* d = dynamic_cast<TLayerControllerDelegate*>(delegate.get()))
    d->FireForPumpedRecord(static_cast<int64_t>(record), index, count);
  return true;
}

Ref<IInterface> AsInterface(ILayer* layer) {
  return Ref<IInterface>(layer);
}

}  // namespace

const std::vector<std::string>& TLayer::EventNames() {
  // Built on the first call from kEvents, so the order is the one EnumConnectionPoints gives for
  // the layer's own events.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& e : kEvents) v.emplace_back(e.Name);
    return v;
  }();
  return names;
}

// ---- Construction -----------------------------------------------------------------------------

TLayer::TLayer() = default;

// The order of the teardown matters: the hooks come off first, then Finalize abandons a half-made
// insertion and ends the entity list while the data set still exists, then the details close, and
// the members are released last. Steps that may raise are caught one by one, because an exception
// leaving a destructor ends the program and a shared catch would skip the steps after the failure.
TLayer::~TLayer() {
  // Nothing may fire events now: a listener's counted reference would end the layer twice.
  DetachFromData();
  try {
    Finalize();
  } catch (...) {
    // A layer ends whatever its data set raises.
  }
  try {
    CloseDetails();
  } catch (...) {
    // The details end with their last holder.
  }
  for (Ref<IController>& listener : detailListeners_) listener = nullptr;
  changedDetails_ = nullptr;
  customizer_ = nullptr;
  description_ = nullptr;
  nestedDetails_ = nullptr;
  data_ = nullptr;
  contextParams_ = nullptr;
  extendedContext_ = nullptr;
  // Others may still hold the stub, so it is reset before the layer gives up its own reference.
  if (stub_) stub_->Reset();
  stub_ = nullptr;
  // The layer owns the attached object: it ends with the layer, as when it is replaced.
  if (Ref<IObject> attached = Supports<IObject>(attachedObject_)) {
    try {
      attached->Finalize();
    } catch (...) {
      // A layer ends whatever its attached object raises.
    }
  }
  attachedObject_ = nullptr;
  objectVariables_ = nullptr;
}

// Cuts the ways back from the data set to this layer: the two hooks, the error filter, the
// comparison and the customizer's link. The data set itself is not closed here, since somebody
// else may hold it.
void TLayer::DetachFromData() {
  if (data_) {
    afterScrollHook_.Remove();
    pumpRecordHook_.Remove();
    try {
      errorRecordsFilter_.Remove();
      // The comparison set in Initialize captures the layer, and an empty function takes it out of
      // the data set.
      data_->SetCompareValues({});
    } catch (...) {
      // The set re-reads its view without the layer's comparison; it stays usable either way.
    }
  }
  if (customizer_) customizer_->DetachLayer(data_.get());
}

// Nil when no handle was found in Initialize and also after the manager has ended, so callers must
// test the result at each use.
TLayersManager* TLayer::GetLayersManager() {
  return managerHandle_ ? managerHandle_->Manager() : nullptr;
}

// Gives a new layer its data set, context and customizer, and so must run before anything that
// touches them. The registered setup steps go first. The layer has no description yet, and its
// data set has no fields until Customize runs.
void TLayer::Initialize() {
  Ulayersetup::RunSteps();
  Ref<TLayersManagerHandle> handle =
      Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>(kLayersManagerClassName);
  managerHandle_ = handle;
  contextParams_ = CoVariables::Create();
  extendedContext_ = nullptr;
  layerOptions_ = 0;
  data_ = MakeRef<TStaticSet>(static_cast<IInterface*>(static_cast<ILayer*>(this)));
  // Edits stay in the data set as pending updates until the layer is saved; UpdatesPending reports
  // them.
  data_->SetCachedUpdates(true);
  data_->SetCompareValues([this](TColumnKind kind, const Variant& a, const Variant& b,
                                 int& result) { return CompareValues(kind, a, b, result); });
  caseSensitive_ = showErrorRecords_ = false;
  logicalDelete_ = 0;
  customizer_ = MakeRef<TLayerCustomizer>(this);
  // These are named types and not lambdas because FieldEventsUnheard and CursorMovesUnheard
  // recognise them by type. A lambda doing the same would look like a foreign handler, and both
  // methods would then always answer false.
  customizer_->OnFieldValidate = TFieldEventForward{this, false};
  customizer_->OnFieldChange = TFieldEventForward{this, true};
  customizer_->OnBeforeDataSetEvent = TDataSetEventForward{this, false};
  customizer_->OnAfterDataSetEvent = TDataSetEventForward{this, true};
  customizer_->SetManager(managerHandle_);
  customizers_ = MakeRef<TArrayList>();
}

// Builds a layer in a fixed order: Initialize makes the parts, PrepareNestedDetails takes the
// dotted detail fields off the description, and Customize shapes the data set from what is left.
// With the last two swapped, the dotted fields would still be in the description when the data set
// is shaped.
Ref<TLayer> TLayer::Create(const Ref<ILayerDescription>& description, uint8_t useSystemCache,
                           uint8_t options) {
  Ref<TLayer> layer = MakeRef<TLayer>();
  layer->ownerPath_.clear();
  layer->useSystemCache_ = useSystemCache;
  layer->privateEntityManager_ = false;
  layer->Initialize();
  if (!description) throw EBaseException("TLayer.Create: ADescription = nil");
  layer->description_ = description;
  layer->PrepareNestedDetails();
  layer->Customize(options);
  return layer;
}

// The copy shares the prototype's description objects and takes over its options and connections,
// but its data set is still unshaped. The options are only stored here, so the caller must run
// Customize before using the data, as Clone does.
Ref<TLayer> TLayer::CreateFromPrototype(const Ref<ILayer>& prototype,
                                        const Ref<IInterface>& entityManager) {
  if (!prototype) throw EBaseException("TLayer.Create: Prototype = nil");
  Ref<TLayer> layer = MakeRef<TLayer>();
  layer->entityManager_ = entityManager;
  layer->privateEntityManager_ = false;
  layer->Initialize();
  layer->ownerPath_.clear();
  layer->description_ = prototype->GetDescription();
  layer->nestedDetails_ = prototype->GetNestedDetailsDescription();
  layer->layerOptions_ = prototype->GetLayerOptions();
  layer->CopyConnectionsFrom(Ref<IConnectionPoints>(prototype));
  // The copied connections may hold the prototype's own header-delete controller and, for a
  // detail made from a detail, the listeners of that detail's header: they belong to those
  // layers, not to the copy.
  if (auto* source = dynamic_cast<TLayer*>(prototype.get())) {
    if (Ref<IController> own = source->detailListeners_[1])
      layer->DisconnectController("ДоУдаленияЗаписи", own);
  }
  // The header is found by firing "ПолучитьСлойЗаголовка" on the copy, which works only because
  // the prototype's connections have been copied by now.
  if (Ref<TLayer> header = Ref<TLayer>(dynamic_cast<TLayer*>(layer->GetCaptionLayer().get())))
    header->DisconnectDetailListeners(*layer);
  layer->ConnectReferenceCorrector();
  return layer;
}

// Moves the dotted detail fields into a second description kept in nestedDetails_. The rows leave
// the original description object itself, so every holder of that object sees them gone. The
// result stays nil when the description is not a TLayerDescription, when its field set is closed
// or when it has no such fields.
void TLayer::PrepareNestedDetails() {
  nestedDetails_ = nullptr;
  Ref<TLayerDescription> own =
      Ref<TLayerDescription>(dynamic_cast<TLayerDescription*>(description_.get()));
  if (!own) return;
  Ref<TStaticSet> fields = own->Fields()->DataSet();
  if (!fields->Active()) return;
  // Nested details are dotted fields of the detail types 14 and 19.
  std::vector<TRecordHandle> nested;
  // The bookmarks are gathered first, the rows copied next and deleted last. Deleting during this
  // walk would disturb the cursor, and the copying below still needs the rows in place.
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const int type = fields->FieldByName("FieldType")->AsInteger();
    if ((type == 14 || type == 19) &&
        fields->FieldByName("FieldName")->AsString().find('.') != std::string::npos)
      nested.push_back(fields->GetBookmark());
  }
  if (nested.empty()) return;

  Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
  Ref<TStaticSet> layerRows = MakeRef<TStaticSet>();
  // Only the structure of the layer rows is taken over: the set stays empty, so the nested
  // description has fields but no layer record of its own.
  layerRows->AssignFields(*own->GetDataSet());
  layerRows->OpenEmpty();
  description->ReplaceContentFrom(*layerRows);

  Ref<TStaticSet> moved = MakeRef<TStaticSet>();
  moved->AssignFields(*fields);
  moved->CreateField("DetailPath", ftString, 512);
  moved->OpenEmpty();
  for (TRecordHandle record : nested) {
    fields->GotoBookmark(record);
    moved->Append();
    for (int i = 0; i < fields->FieldCount(); ++i) {
      TField* source = fields->Fields(i);
      // Columns are matched by name, and those missing from the target are skipped. The copied
      // FieldName still holds the full dotted name until it is overwritten below.
      if (TField* target = moved->FindField(source->FieldName())) target->SetValue(source->Value());
    }
    const std::string name = fields->FieldByName("FieldName")->AsString();
    // The last dot parts the path from the name. For "A.B.C" it is found at index 3, so DetailPath
    // becomes "A.B" and FieldName "C". A dot is sure to be there because the first walk took only
    // names with one.
    const size_t dot = name.rfind('.');
    moved->FieldByName("DetailPath")->SetAsString(name.substr(0, dot));
    moved->FieldByName("FieldName")->SetAsString(Text::Copy(name.substr(dot + 1), 1, 512));
    moved->Post();
  }
  for (TRecordHandle record : nested) {
    fields->GotoBookmark(record);
    fields->Delete();
  }
  description->Fields()->ReplaceContentFrom(*moved);
  nestedDetails_ = Ref<ILayerDescription>(description);
}

// Gives the layer a reference corrector of its own: the copied ones are disconnected from the four
// events, then one new object is connected to all of them, so any state it keeps is shared between
// accepting and cancelling.
void TLayer::ConnectReferenceCorrector() {
  static const char* const kEvents[] = {"ДоПринятияИзменений", "ПослеПринятияИзменений",
                                        "ДоОтменыИзмененийЗаписи", "ДоОтменыИзменений"};
  // A corrector copied from a prototype keeps the state of its own layer: each layer gets its own.
  for (const char* event : kEvents) {
    Ref<IControllerDelegate> delegate = Get_Delegate(event);
    // Goes from the last listener to the first, since each disconnection moves the later ones down
    // and a forward walk would skip some. A missing delegate counts as zero listeners.
    for (int i = delegate ? delegate->Get_ListenerCount() : 0; i-- > 0;)
      if (Ref<IController> listener = delegate->Get_Listener(i))
        if (dynamic_cast<IDetailReferenceCorrector*>(listener.get()))
          DisconnectController(event, listener);
  }
  // Details the layer owns (aggregation kind 2), read from the detail fields kept beside the
  // description: a layer is made from its prototype for every detail opened.
  const auto& makeCorrector = Ulayersetup::DetailReferenceCorrectorMaker();
  // The mask 1u << 2 is 4, the single bit of aggregation kind 2. A layer without such details, or
  // a program that has set no maker, gets no corrector.
  if (makeCorrector && !GetDetailNames(1u << 2).empty()) {
    Ref<IController> corrector(makeCorrector());
    for (const char* event : kEvents) ConnectController(event, corrector);
  }
  SetDeleteDetail(true);
  // Asked at every post of a detail whether it holds that detail: by hash, not by a walk.
  changedDetails_ = MakeRef<THashedArrayList>();
}

// Copies the structure, connections and options, not the rows or the context variables: the copy
// starts with a fresh data set, which Customize then shapes.
Ref<IObject> TLayer::Clone() {
  Ref<TLayer> copy = CreateFromPrototype(Ref<ILayer>(this));
  copy->Customize(layerOptions_);
  return Ref<IObject>(static_cast<IObject*>(static_cast<ILayer*>(copy.get())));
}

// ---- Customization ----------------------------------------------------------------------------

void TLayer::FireCustomizeEvent(const std::string& eventName, uint8_t options) {
  Ref<IParamValues> params = TParamValues::Create({
      {"НеСоздаватьСвязанныеПоля", Variant((options & loNoLinkedFields) != 0)},
      {"СоздатьПеречисленияКакСтроку", Variant((options & loEnumsAsStrings) != 0)},
      {"СоздатьПоляОбобщенияКлассификаторов", Variant((options & loClsGeneralizationFields) != 0)},
      {"НеВыполнятьКроссПреобразование", Variant((options & loNoCrossConversion) != 0)},
  });
  FireEvent(eventName, params);
}

// The options are stored before the first event, so a handler of "ДоНастройкиСлоя" that reads
// LayerOptions sees the new value. Handlers of "ПослеНастройкиСлоя" find the data set already
// shaped.
void TLayer::Customize(uint8_t options) {
  layerOptions_ = options;
  FireCustomizeEvent("ДоНастройкиСлоя", options);
  // The level fields must be in the description before CustomizeData shapes the data set, or they
  // would be missing from it.
  if ((options & loClsGeneralizationFields) && description_) description_->AddClsLevelFields();
  customizer_->CustomizeData(*data_, options);
  FireCustomizeEvent("ПослеНастройкиСлоя", options);
}

void TLayer::SetLayerOptions(uint8_t options) {
  const uint8_t old = layerOptions_;
  // The exclusive-or leaves the bits that differ, and the mask then ignores loNoLinkedFields.
  // Switching that bit alone only stores the options, while a change of any other bit shapes the
  // layer again.
  if (((old ^ options) & ~loNoLinkedFields) != 0) Customize(options);
  layerOptions_ = options;
}

void TLayer::SetLogicalDelete(uint8_t mode) {
  logicalDelete_ = mode;
  // The cached delete queries were built for the old mode.
  DropSaveDeleteQueries();
}

Ref<TStaticSet> TLayer::GetData() {
  return data_;
}
Ref<ILayerDescription> TLayer::GetDescription() {
  return description_;
}
Ref<IVariables> TLayer::GetContextParams() {
  return contextParams_;
}
Ref<ILayerDescription> TLayer::GetNestedDetailsDescription() {
  return nestedDetails_;
}
Ref<TLayerCustomizer> TLayer::Customizer() const {
  return customizer_;
}

Ref<ILayerCustomizer> TLayer::GetCustomizer() {
  return Ref<ILayerCustomizer>(customizer_);
}

int32_t TLayer::LayerID() {
  return description_ ? description_->ID() : -1;
}

// Details in changedDetails_ are asked the same question, so an edit deep in a detail of a detail
// makes the outer layer pending too. A closed layer answers false without asking its details.
bool TLayer::UpdatesPending() {
  if (!data_ || !data_->Active()) return false;
  if (data_->UpdatesPending()) return true;
  if (changedDetails_)
    for (int i = 0; i < changedDetails_->Size(); ++i)
      if (auto* detail = dynamic_cast<TLayer*>(changedDetails_->Get(i).get()))
        if (detail->UpdatesPending()) return true;
  return false;
}

void TLayer::BeginChanges() {
  FireEvent("НачалоИзменений", TParamValues::Create({{"Слой", AsInterface(this)}}));
}

void TLayer::BeginChangesWithImplementator(Ref<IInterface>& implementator) {
  // Fetched before the event fires, so the caller already holds it even if a handler raises.
  implementator = GetImplementator();
  BeginChanges();
}

void TLayer::EndChanges() {
  FireEvent("ОкончаниеИзменений", TParamValues::Create({{"Слой", AsInterface(this)}}));
}

Ref<ILayer> TLayer::GetCaptionLayer() {
  // The layer keeps no header reference of its own: a handler of this event puts the header into
  // the parameter "Заголовок". Without a handler the answer is nil, and no parameters are built.
  if (!HasHandlers("ПолучитьСлойЗаголовка")) return nullptr;
  Ref<IParamValues> params = TParamValues::Create({{"Детализация", AsInterface(this)}});
  FireEvent("ПолучитьСлойЗаголовка", params);
  return params->Get_AsItf<ILayer>("Заголовок");
}

// ---- Companions -------------------------------------------------------------------------------

Ref<ILayerStub> TLayer::GetStub() {
  if (!stub_) stub_ = MakeRef<TLayerStub>(this);
  return Ref<ILayerStub>(stub_);
}

// The layer takes over the object, and the one it replaces is finalized. Setting the same object
// again must do nothing, or it would be finalized while still attached.
void TLayer::SetAttachedObject(const Ref<IInterface>& object) {
  if (attachedObject_ == object) return;
  if (Ref<IObject> old = Supports<IObject>(attachedObject_)) old->Finalize();
  attachedObject_ = object;
}

// A living owner comes first, then the manager that was set, and failing both a private one is
// made and kept. Asking is therefore not neutral: once a private manager exists,
// SetOwnerEntityManager raises.
Ref<IInterface> TLayer::GetEntityManager() {
  if (Ref<IInterface> owner = ownerEntityManager_.Lock()) return owner;
  if (!entityManager_) {
    entityManager_ = Ref<IInterface>(
        static_cast<ILayersEntityManager*>(MakeRef<TLayersEntityManagerImpl>().get()));
    privateEntityManager_ = true;
  }
  return entityManager_;
}

void TLayer::SetEntityManager(const Ref<IInterface>& manager) {
  // Setting the current manager again is accepted even on an open layer, because this test comes
  // before the one for an active data set.
  if (entityManager_ == manager) return;
  if (data_->Active()) throw EBaseException("Нельзя заменять EntityManager открытого слоя!");
  if (manager && !Supports<ILayersEntityManager>(manager))
    throw EBaseException("Переданный объект не является Entity-менеджером");
  if (!ownerEntityManager_.Expired())
    throw EBaseException(
        "Слой создан Entity-менеджером. Нельзя переназначить ему другой менеджер.");
  // Nil asks for a private manager. A layer that already has one keeps it, and otherwise
  // GetEntityManager makes one when it is next asked.
  if (!manager && privateEntityManager_) return;
  entityManager_ = manager;
  // The watching cache came from the previous manager, so it is forgotten; WatchByEntityManager
  // asks the new one after the next accepted record.
  watchingCache_.Reset();
  privateEntityManager_ = !manager;
  // Shapes the data set again under the new manager. Unlike Customize, this fires no
  // "ДоНастройкиСлоя" or "ПослеНастройкиСлоя".
  if (description_) customizer_->CustomizeData(*data_, layerOptions_);
}

// Marks the layer as made by an entity manager. It must be called before anything asks for the
// layer's manager, and only once while the owner lives.
void TLayer::SetOwnerEntityManager(const Ref<IInterface>& manager) {
  if (!ownerEntityManager_.Expired() || entityManager_)
    throw EBaseException("TLayer.SetOwnerEntityManager: в слое уже есть EntityManager");
  if (!Supports<ILayersEntityManager>(manager))
    throw EBaseException("TLayer.SetOwnerEntityManager: неверный тип EntityManager");
  ownerEntityManager_ = manager;
}

// Replaces the owner without the tests of SetOwnerEntityManager. A manager set earlier stays in
// entityManager_, but GetEntityManager prefers the owner as long as it lives.
void TLayer::SetEntityManagerObject(const Ref<IInterface>& manager) {
  ownerEntityManager_ = manager;
}

Ref<TStaticSet> TLayer::GetEntityData() {
  return data_;
}

Ref<IVariables> TLayer::GetEntityContext() {
  return contextParams_;
}

void TLayer::SaveEntityChanges() {
  Save(false);
}

Ref<IEntityLayerStub> TLayer::GetEntityStub() {
  // Called for its effect: it makes stub_ when there is none yet.
  GetStub();
  return Ref<IEntityLayerStub>(stub_);
}

// Runs after each accepted record, so that entities cached by the manager do not go on showing the
// old rows. A layer that never needed an entity manager has nothing to invalidate, and one whose
// description reports changed field names is left out.
void TLayer::WatchByEntityManager() {
  // A layer the entity manager made is its cached copy, not a layer to watch.
  if (!entityManager_ || !ownerEntityManager_.Expired()) return;
  if (description_ && description_->GetFieldsDescription()->NamesChanged()) return;
  Ref<IEntityLayerStub> stub = GetEntityStub();
  // A cache dropped or forgotten by its manager no longer watches: the manager is asked again.
  if (Ref<ILayerCache> cache = watchingCache_.Lock(); cache && cache->Watches(stub)) {
    cache->Invalidate();
    return;
  }
  if (Ref<ILayersEntityManager> manager = Supports<ILayersEntityManager>(entityManager_))
    watchingCache_ = manager->WatchLayer(stub);
}

Ref<TLayerEntityList> TLayer::GetEntityList() {
  if (!entityList_) {
    entityList_ = Uentitymanager::CreateEntityList(Ref<IEntityLayer>(this));
    // The layer keeps its list: a list holding the layer back would keep both alive forever.
    if (entityList_) entityList_->OwnedByLayer();
  }
  return entityList_;
}

Variant TLayer::GetObjectVariable(const std::string& name) {
  if (!objectVariables_) return Variant::Null();
  return objectVariables_->GetValue(name);
}

// The store is made at the first write, so the reading methods must accept that it is missing:
// they answer null, false or an empty string.
void TLayer::SetObjectVariable(const std::string& name, const Variant& value) {
  if (!objectVariables_) objectVariables_ = CoVariables::Create();
  objectVariables_->SetValue(name, value);
}

bool TLayer::ObjectVariableExists(const std::string& name) {
  return objectVariables_ && objectVariables_->Exists(name);
}

std::string TLayer::GetObjectVariableNames() {
  std::string names;
  if (!objectVariables_) return names;
  // Each name is followed by a comma and the last comma is dropped afterwards: "a" and "b" build
  // "a,b," and give "a,b".
  for (int i = 0; i < objectVariables_->Count(); ++i) names += objectVariables_->GetName(i) + ",";
  if (!names.empty()) names.pop_back();
  return names;
}

// Files a connection whose target does not exist yet under the event of its kind: 2 waits for a
// cascade detail and 3 for the view of a detail. False means that nothing was connected, whether
// for a nil argument, an object that is no controller or another kind.
bool TLayer::AddDelayedConnection(const Ref<IDelayedConnection>& connection) {
  if (!connection) return false;
  Ref<IController> controller = Supports<IController>(connection);
  if (!controller) return false;
  switch (connection->GetKind()) {
    case 2:
      ConnectController("СозданиеДетализацииКаскад", controller);
      return true;
    case 3:
      ConnectController("СозданиеПредставленияДетализации", controller);
      return true;
    default:
      return false;
  }
}

// Completes a waiting connection when its detail arrives. The name is compared with
// "ПутьДетализации" regardless of case; kind 2 then connects to the object under "Детализация" and
// kind 3 to the one under "Представление". True means that Connect was called.
bool TLayer::ApplyDelayedConnection(const Ref<IParamValues>& params,
                                    const Ref<IDelayedConnection>& connection) {
  if (!params || !connection) return false;
  const int kind = connection->GetKind();
  if (kind != 2 && kind != 3) return false;
  // The connection names the detail it waits for ("*": any); its path leads on from that detail.
  const std::string name = connection->GetName();
  if (name != "*" && !Text::SameText(name, params->Get_AsString("ПутьДетализации"))) return false;
  Ref<IInterface> target = params->Get_AsItf(kind == 2 ? "Детализация" : "Представление");
  connection->Connect(target, connection->GetContainer(), nullptr);
  return true;
}

// ---- Properties -------------------------------------------------------------------------------

std::string TLayer::MapPropName(const std::string& name) {
  // The Russian names must match exactly, letter case included; any other name is left to the base
  // class.
  for (const auto& [russian, property] : kPropNames)
    if (name == russian) return property;
  return TEventedObject::MapPropName(name);
}

Variant TLayer::Get_PropValue(const std::string& name) {
  if (name == "ContextParams") return Variant(contextParams_);
  // These three are collections, so the value is the layer itself. An element is reached through
  // the accessor that CheckOverridingAccessor makes for the same name.
  if (name == "Detail" || name == "Field" || name == "Handbook") return AsInterface(this);
  if (name == "DetailsCount") return Variant(DetailsCount());
  if (name == "Caption") {
    Ref<ILayer> caption = GetCaptionLayer();
    return caption ? Variant(caption) : Variant::NilInterface();
  }
  if (name == "Alias") return Variant(description_ ? description_->Alias() : std::string());
  if (name == "UpdatesPendingAll") return Variant(UpdatesPendingAll());
  return TEventedObject::Get_PropValue(name);
}

Ref<IObjectPropsAccessor> TLayer::CheckOverridingAccessor(const std::string& name) {
  if (name == "Detail")
    return Ref<IObjectPropsAccessor>(MakeRef<TLayerDetailsAccessor>(Ref<ILayer>(this)));
  if (name == "Field") return Ref<IObjectPropsAccessor>(MakeRef<TDatasetFieldsAccessor>(data_));
  if (name == "Handbook")
    return Ref<IObjectPropsAccessor>(MakeRef<TLayerHandbookAccessor>(Ref<ILayer>(this), false));
  return TEventedObject::CheckOverridingAccessor(name);
}

// One table serves all layers, so its functions capture nothing and receive the layer as an
// argument. Writing LayerOptions, InnerFilter, EditMode or DeleteDetail goes through a setter with
// its side effects, such as shaping the layer again, whereas CaseSensitive and CaptionAliasField
// only store the value.
const TPropertyTable* TLayer::GetPropertyTable() const {
  static const TPropertyTable table(
      TEventedObject::GetPropertyTable(),
      {PropOf<TLayer>("LayerID", ptInteger, [](TLayer& l) { return Variant(l.LayerID()); }),
       PropOf<TLayer>("Calculated", ptBoolean, [](TLayer& l) { return Variant(l.calculated_); }),
       PropOf<TLayer>(
           "LayerOptions", ptInteger, [](TLayer& l) { return Variant(int(l.layerOptions_)); },
           [](TLayer& l, const Variant& v) { l.SetLayerOptions(uint8_t(v.AsInteger())); }),
       PropOf<TLayer>(
           "InnerFilter", ptString, [](TLayer& l) { return Variant(l.innerFilter_); },
           [](TLayer& l, const Variant& v) { l.SetInnerFilter(v.AsString()); }),
       PropOf<TLayer>(
           "EditMode", ptBoolean, [](TLayer& l) { return Variant(l.customizer_->GetEditable()); },
           [](TLayer& l, const Variant& v) { l.customizer_->SetEditable(VariantToBool(v)); }),
       PropOf<TLayer>(
           "DeleteDetail", ptBoolean, [](TLayer& l) { return Variant(l.deleteDetail_); },
           [](TLayer& l, const Variant& v) { l.SetDeleteDetail(VariantToBool(v)); }),
       PropOf<TLayer>("UpdatesPending", ptBoolean,
                      [](TLayer& l) { return Variant(l.UpdatesPending()); }),
       PropOf<TLayer>(
           "CaseSensitive", ptBoolean, [](TLayer& l) { return Variant(l.caseSensitive_); },
           [](TLayer& l, const Variant& v) { l.caseSensitive_ = VariantToBool(v); }),
       PropOf<TLayer>(
           "CaptionAliasField", ptString, [](TLayer& l) { return Variant(l.captionAliasField_); },
           [](TLayer& l, const Variant& v) { l.captionAliasField_ = v.AsString(); })});
  return &table;
}

// Adds by hand the properties that Get_PropValue answers outside the property table, under the
// Russian names that MapPropName translates back. A property added there must be added here too,
// or it will work without being listed.
Ref<IList> TLayer::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  auto add = [&](const char* name, int type, const Variant& value) {
    list->Add(TParamValues::Create({{Ucorecollection::accPropParams[0], Variant(name)},
                                    {Ucorecollection::accPropParams[1], Variant(type)},
                                    {Ucorecollection::accPropParams[2], value}}));
  };
  add("Параметры", ptObject, Variant(contextParams_));
  add("Детализация", ptCollection,
      Variant(Ref<IInterface>(MakeRef<TLayerDetailsAccessor>(Ref<ILayer>(this)))));
  add("КоличествоДетализаций", ptInteger, Variant(DetailsCount()));
  add("Поле", ptCollection, Variant(Ref<IInterface>(MakeRef<TDatasetFieldsAccessor>(data_))));
  Ref<ILayer> caption = GetCaptionLayer();
  add("Заголовок", ptObject, caption ? Variant(caption) : Variant::NilInterface());
  add("Алиас", ptString, Variant(description_ ? description_->Alias() : std::string()));
  add("ЕстьИзменения", ptBoolean, Variant(UpdatesPendingAll()));
  add("Справочник", ptCollection,
      Variant(Ref<IInterface>(MakeRef<TLayerHandbookAccessor>(Ref<ILayer>(this), true))));
  return list;
}

std::string TLayer::ToString() {
  return TEventedObject::ToString() + ": " + (description_ ? description_->Alias() : "");
}

std::string TLayer::GetInternalObjectName() {
  return description_ ? description_->Alias() : std::string();
}

// ---- Events -----------------------------------------------------------------------------------

Ref<IList> TLayer::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  for (const auto& e : kEvents) list->Add(ConnectionPointRecord(e.Name));
  return list;
}

// Makes the delegate that the catalogue row asks for and lets InstallHook tie it to the data set
// where the event needs that. A name outside the catalogue raises, so a misspelt event fails at
// once instead of staying silent.
Ref<IControllerDelegate> TLayer::CreateDelegateForEvent(const std::string& eventName) {
  const TEventEntry* entry = FindEvent(eventName);
  if (!entry)
    throw EIllegalArgumentException(ToString(), "Событие не поддерживается: " + eventName,
                                    "CreateDelegateForEvent");
  Ref<IControllerDelegate> delegate;
  switch (entry->Kind) {
    case K::Layer:
      delegate = TLayerControllerDelegate::CreateForLayer<TLayerControllerDelegate>(eventName, this,
                                                                                    entry->Level);
      break;
    case K::Plain:
      delegate = MakeRef<TControllerDelegate>(eventName, entry->Level);
      break;
    case K::Condition:
      delegate = MakeRef<TConditionDelegate>(eventName, entry->Level);
      break;
    case K::Direct:
      delegate = MakeRef<TDirectControllerDelegate>(eventName, entry->Level);
      break;
    case K::Bool:
      delegate = MakeRef<TBoolResultControllerDelegate>(eventName, entry->Level, entry->Answer);
      break;
    case K::CanModify: {
      Ref<TCanModifyFieldDelegate> canModify =
          MakeRef<TCanModifyFieldDelegate>(eventName, entry->Level, this);
      // The same object is kept under its own interface too, so that questions about editing a
      // field can reach it without a search by event name.
      canModifyFieldDelegate_ = Ref<ICanModifyField>(canModify);
      delegate = Ref<IControllerDelegate>(canModify);
      break;
    }
  }
  InstallHook(eventName, delegate);
  return delegate;
}

// Ties three events to their source only when their delegate is made. A layer whose cursor or
// loading events nobody asked for thus carries no hook that would run for every record.
void TLayer::InstallHook(const std::string& eventName, const Ref<IControllerDelegate>&) {
  if (eventName == "СмещениеКурсора") {
    afterScrollHook_.Remove();  // an equal hook: the earlier handle would take the new one off
    afterScrollHook_ = Udatasethooks::ConnectAfterScroll(*data_, {&AfterScrollHook, this});
  } else if (eventName == "ЗакачкаЗаписи") {
    pumpRecordHook_.Remove();
    pumpRecordHook_ = Udatasethooks::ConnectPumpRecord(*data_, {&PumpRecordHook, this});
  } else if (eventName == "НоваяЗапись") {
    // The delegate is looked up at each new record and not captured, so the callback does not
    // depend on the one that existed when it was set.
    customizer_->OnNewRecord = [this] {
      if (auto* d = LayerDelegate("НоваяЗапись")) d->FireForLayer();
    };
  }
}

// Nil when the event's delegate is of another kind, so callers must test the result.
TLayerControllerDelegate* TLayer::LayerDelegate(const std::string& eventName) {
  return dynamic_cast<TLayerControllerDelegate*>(Get_Delegate(eventName).get());
}

// Translates an operation code of the data set into a layer event. Code 8 gives
// "ДоСмещенияКурсора" before and "ПослеСмещенияКурсора" after the move, while a code without an
// event, such as 1, gives an empty string, which the callers take as nothing to fire.
const std::string& TLayer::DataSetEventName(bool after, int code) {
  // Built once: the hooks ask on every cursor move.
  struct TNames {
    int Code;
    std::string Before, After;
  };
  static const TNames names[] = {
      {0, "ДоОтменыРедактированияЗаписи", "ПослеОтменыРедактированияЗаписи"},
      {3, "ДоВставкиЗаписи", "ПослеВставкиЗаписи"},
      {4, "ДоНачалаРедактированияЗаписи", "ПослеНачалаРедактированияЗаписи"},
      {5, "ДоУдаленияЗаписи", "ПослеУдаленияЗаписи"},
      {7, "ДоПринятияИзменений", "ПослеПринятияИзменений"},
      {8, "ДоСмещенияКурсора", "ПослеСмещенияКурсора"},
      {13, "ДоФильтрацииЗаписей", "ПослеФильтрацииЗаписей"},
      {16, "ДоОтменыИзмененийЗаписи", "ПослеОтменыИзмененийЗаписи"},
  };
  static const std::string none;
  for (const TNames& entry : names)
    if (entry.Code == code) return after ? entry.After : entry.Before;
  return none;
}

// Gives each pair of code and moment its own place in heard_. A cursor move, code 8, has slot 16
// before and 17 after; code 16 after the operation has 33, the highest. A larger code would leave
// the range reserved here.
size_t TLayer::DataSetEventSlot(bool after, int code) {
  // Codes 0..16, before and after: within the slots ahead of the two field events.
  return static_cast<size_t>(code) * 2 + (after ? 1 : 0);
}

// SlotDelegate works with heard_ under the given slot, so name and slot must always belong
// together. No delegate means unheard. A layer delegate can tell whether it has an audience; other
// kinds cannot be asked here and count as heard.
bool TLayer::EventHeard(const std::string& eventName, size_t slot) {
  // The hooks ask on every cursor move and field write.
  const Ref<IControllerDelegate>& delegate = SlotDelegate(eventName, heard_, slot);
  if (!delegate) return false;
  if (auto* layerDelegate = dynamic_cast<TLayerControllerDelegate*>(delegate.get()))
    return layerDelegate->Heard();
  return true;
}

// Tells whether a cursor move can go without its events. The answer must lean towards false: a
// needless false costs only time, while a wrong true would lose events. Foreign handlers, derived
// classes and listeners therefore all lead to false.
bool TLayer::CursorMovesUnheard(const TStaticSet& data) {
  if (data.OnCalcFields || data.AfterScroll) return false;
  if (!data.BeforeOperation && !data.AfterOperation) return true;
  TLayerCustomizer* own = customizer_.get();
  // An overriding class may do more on a cursor move than fire the events.
  if (!own || typeid(*own) != typeid(TLayerCustomizer) || typeid(*this) != typeid(TLayer))
    return false;
  // A hook is the layer's own when it is empty or bound to this layer's customizer.
  auto ownHook = [&](const TOperationEvent& e) { return !e || e.Data == own; };
  auto forwardsHere = [&](const std::function<void(TStaticSet&, int)>& f) {
    // target gives nullptr unless the function holds exactly this type, so a handler set by
    // someone else fails the test even if it ends up calling the layer.
    const auto* forward = f.target<TDataSetEventForward>();
    return !f || (forward && forward->Layer == this);
  };
  if (!ownHook(data.BeforeOperation) || !ownHook(data.AfterOperation) ||
      !forwardsHere(own->OnBeforeDataSetEvent) || !forwardsHere(own->OnAfterDataSetEvent))
    return false;
  constexpr int kCursorMove = 8;
  return !EventHeard(DataSetEventName(false, kCursorMove), DataSetEventSlot(false, kCursorMove)) &&
         !EventHeard(DataSetEventName(true, kCursorMove), DataSetEventSlot(true, kCursorMove));
}

void TLayer::BeforeDataSetEvent(TStaticSet& dataSet, int code) {
  // Code 1 changes the data set's structure: queries bound to its fields are stale.
  if (code == 1) DropSaveQueries();
  const std::string& name = DataSetEventName(false, code);
  // Tested before the parameters are built, because this runs on every cursor move.
  if (name.empty() || !EventHeard(name, DataSetEventSlot(false, code))) return;
  // Handlers receive the data set as a bare address that holds no reference, so they must not keep
  // it beyond the event.
  FireEvent(name,
            TParamValues::Create(
                {{"НаборДанных", Variant::FromPointer(reinterpret_cast<intptr_t>(&dataSet))}}));
}

void TLayer::AfterDataSetEvent(TStaticSet& dataSet, int code) {
  // Done ahead of the test below, so the entity manager learns of the accepted record even when
  // nobody listens to the event.
  if (code == 7) WatchByEntityManager();
  const std::string& name = DataSetEventName(true, code);
  if (name.empty() || !EventHeard(name, DataSetEventSlot(true, code))) return;
  FireEvent(name,
            TParamValues::Create(
                {{"НаборДанных", Variant::FromPointer(reinterpret_cast<intptr_t>(&dataSet))}}));
}

// The counterpart of CursorMovesUnheard for field writes. The two callbacks are judged as they are
// passed in: an empty one or this layer's own forward is fine, and any other gives false.
// Validation and change must both be unheard.
bool TLayer::FieldEventsUnheard(const std::function<void(TField&)>& validate,
                                const std::function<void(TField&)>& change) {
  // An overriding class may do more on a field event than fire it.
  if (typeid(*this) != typeid(TLayer)) return false;
  auto forwardsHere = [&](const std::function<void(TField&)>& f) {
    const auto* forward = f.target<TFieldEventForward>();
    return !f || (forward && forward->Layer == this);
  };
  return forwardsHere(validate) && forwardsHere(change) &&
         !EventHeard(kValidateFieldEvent, kValidateSlot) &&
         !EventHeard(kFieldChangedEvent, kChangeSlot);
}

void TLayer::ValidateFieldValue(TField& field) {
  const std::string& name = kValidateFieldEvent;
  if (!EventHeard(name, kValidateSlot)) return;
  FireEvent(name, TParamValues::Create(
                      {{"Слой", AsInterface(this)},
                       {"Поле", Variant::FromPointer(reinterpret_cast<intptr_t>(&field))}}));
}

void TLayer::FieldValueChanged(TField& field) {
  const std::string& name = kFieldChangedEvent;
  if (!EventHeard(name, kChangeSlot)) return;
  FireEvent(name, TParamValues::Create(
                      {{"Слой", AsInterface(this)},
                       {"Поле", Variant::FromPointer(reinterpret_cast<intptr_t>(&field))},
                       {"ИмяПоля", Variant(field.FieldName())}}));
}

// True means the pair was decided here and result is set; false hands it back to the data set's
// own comparison and leaves result untouched. That is also the outcome for cleared doubles and for
// strings when caseSensitive_ is off.
bool TLayer::CompareValues(int columnKind, const Variant& a, const Variant& b, int& result) const {
  if (columnKind == ckDouble) {
    if (a.IsClear() || b.IsClear()) return false;
    // Only near equality is settled here, so that rounding noise does not count as a difference:
    // 0.1 + 0.2 and 0.3 differ by about 5.6e-17 and compare equal. For 1.0 and 1.1 the data set
    // decides the order.
    if (std::fabs(a.AsDouble() - b.AsDouble()) < 1e-11) {
      result = 0;
      return true;
    }
    return false;
  }
  if (caseSensitive_ && (columnKind == ckLongString || columnKind == ckShortString)) {
    const int c = Text::CompareStrLocale(VarToStr(a), VarToStr(b));
    // The comparison may return any negative or positive number, so it is reduced to its sign: -5
    // becomes -1.
    result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return true;
  }
  return false;
}

// ---- End of life ------------------------------------------------------------------------------

void TLayer::DoFinalize() {
  // A record still being inserted is abandoned first, while the data set and the entity list are
  // there to take part. The catch lets the rest of the cleanup run when Cancel raises.
  if (data_ && data_->State() == dsInsert) {
    // The entity taken from the new record goes with it, also when the layer is ending and no
    // event tells the list of the cancel.
    if (entityList_) entityList_->ReleaseInsertedEntity();
    try {
      data_->Cancel();
    } catch (...) {
      // The insertion is abandoned whatever its listeners raise.
    }
  }
  if (entityList_) {
    // Finalized and not merely released, because others may still hold the list after the layer
    // has ended.
    entityList_->Finalize();
    entityList_ = nullptr;
  }
  ownerEntityManager_.Reset();
  solveContext_ = nullptr;  // it may name this layer among its sources
  // Forgets the delegates remembered for EventHeard before the base class finalizes.
  heard_ = {};
  TEventedObject::DoFinalize();
}

// ---- Stub -------------------------------------------------------------------------------------

Ref<ILayer> TLayerStub::GetLayer() {
  // The stub does not keep the layer alive, so the answer is nil once the layer has ended, and
  // callers must test it each time.
  Ref<TLayer> layer = layer_.Lock();
  return layer ? Ref<ILayer>(layer.get()) : nullptr;
}

void TLayerStub::Finalize() {
  // The stub lets the layer go only once nothing else holds it.
  if (layer_.Expired()) return;
  Ref<TLayer> layer = layer_.Lock();
  // The reference locked just above is itself counted, so a count of 1 means that nobody else
  // holds the layer. At 2 or more the stub goes on pointing at it.
  if (layer && layer->RefCount() <= 1) layer_.Reset();
}

Ref<IEntityLayer> TLayerStub::GetEntityLayer() {
  Ref<TLayer> layer = layer_.Lock();
  return layer ? Ref<IEntityLayer>(layer.get()) : nullptr;
}

// Follows the life of the layer and not the call of Finalize: after a Finalize that found other
// holders this still answers false.
bool TLayerStub::Finalized() const {
  return layer_.Expired();
}

std::string TLayerStub::ToString() {
  Ref<TLayer> layer = layer_.Lock();
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  return TBaseObject::ToString() + ": " + (description ? description->Alias() : "");
}

// ---- Registration -----------------------------------------------------------------------------

Ref<IAdvancedConditionConstructor> TLayer::GetConditionConstructor() {
  // Raises instead of answering nil, so the class must be registered first, by RegisterLayerDefs
  // or, as the database source of system layers does, just before the layer is made.
  Ref<IAdvancedConditionConstructor> constructor;
  if (!Uglobalvars::ObjectFactory()->GetNamedObject<IAdvancedConditionConstructor>(
          Uconditions::ConditionConstructorName, constructor))
    throw EBaseException(
        "TLayer.GetConditionConstructor: Не заригестрирован класс "
        "DocumentConditions.ConditionConstructor");
  return constructor;
}

namespace Ulayersetup {
// The list is a static inside the function, made at the first call, so steps can be added during
// the start of the program whatever order the source files are initialized in.
std::vector<TStep>& Steps() {
  static std::vector<TStep> steps;
  return steps;
}
// Returned by reference so that it can be set as well as read. While it is empty,
// ConnectReferenceCorrector connects no corrector.
std::function<Ref<IDetailReferenceCorrector>()>& DetailReferenceCorrectorMaker() {
  static std::function<Ref<IDetailReferenceCorrector>()> maker;
  return maker;
}
// Nil until somebody installs a version service; until then TEntityLayerFactory leaves the context
// variables as they are.
Ref<ILayerDataVersions>& DataVersions() {
  static Ref<ILayerDataVersions> versions;
  return versions;
}
}  // namespace Ulayersetup

namespace Ulayer {
// Registers the constructor that GetConditionConstructor looks up by name; LayerDefsNames lists
// that same name.
void RegisterLayerDefs() {
  Uconditions::RegisterConditionConstructor();
}
TRegisteredNames LayerDefsNames() {
  return {{"", Uconditions::ConditionConstructorName}};
}
}  // namespace Ulayer
