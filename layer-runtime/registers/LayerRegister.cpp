// The accounting register's construction, its layer face (the operations it hands to the storage
// layer or to the register data layer), its events and properties, and the lookup of register
// definitions by alias.
#include "layer-runtime/registers/LayerRegister.h"

#include <memory>
#include <mutex>

#include "controllers/ComponentSetup.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerPropertyAccessors.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/save/LayerSaveEnds.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/ControllerNames.h"
#include "platform/host/Variables.h"

namespace {

//! The message the guard of the storage layer raises on a direct save.
constexpr const char* kDirectSaveMessage =
    "Учётный регистр: сохранять данные напрямую в слой хранения нельзя!";

//! Gives the customised copy of the storage description what the register needs: its alias,
//! read-only dimension fields, the hidden delta flag and an "ID" that is no key.
void CustomizeDescription(ILayerDescription& description, const std::string& alias,
                          const std::vector<std::string>& dimensionFields) {
  // Only the TLayerDescription class gives access to the record that holds the alias; with another
  // implementation the alias stays and just the fields are adjusted.
  auto* own = dynamic_cast<TLayerDescription*>(&description);
  if (own) {
    TStaticSet& data = *own->GetDataSet();
    if (data.ActiveBuffer()) {
      data.Edit();
      data.FieldByName("Alias")->SetAsString(alias);
      data.Post();
    }
  }
  Ref<ILayerFieldsDescription> fields = description.GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const std::string name = fields->FieldName();
    for (const std::string& dimension : dimensionFields)
      if (Text::SameText(dimension, name)) {
        // Each matching field gets its own Edit and Post, and the inner loop stops at the first
        // match so that a dimension listed twice does not post twice.
        fields->Edit();
        fields->FieldByName("ReadOnly")->SetAsInteger(1);
        fields->Post();
        break;
      }
  }
  fields->Append();
  fields->FieldByName("FieldName")->SetAsString("_Register_Delta");
  // Columns reached through FindField are optional and skipped if the description lacks them;
  // those reached through FieldByName are taken to exist.
  if (TField* label = fields->FindField("DisplayLabel")) label->SetAsString("Дельта");
  fields->FieldByName("FieldType")->SetAsInteger(7);
  fields->FieldByName("FieldRole")->SetAsInteger(3);
  if (TField* hidden = fields->FindField("Hidden")) hidden->SetAsInteger(1);
  // The ID read here is still that of the storage layer, because the register's own ID is set only
  // at the end of Create.
  if (TField* layerRef = fields->FindField("LayerRef")) layerRef->SetAsInteger(description.ID());
  fields->Post();
  // Append has moved the cursor to the new row, so the search for "ID" starts again from the first
  // one.
  for (fields->First(); !fields->Eof(); fields->Next())
    if (Text::SameText(fields->FieldName(), "ID")) {
      fields->Edit();
      fields->FieldByName("FieldRole")->SetAsInteger(-1);
      fields->Post();
      break;
    }
}

//! Sets the description's "ID".
void SetDescriptionID(ILayerDescription& description, int id) {
  auto* own = dynamic_cast<TLayerDescription*>(&description);
  // Without a current record there is nothing to edit, and the call leaves the description as it
  // is.
  if (!own || !own->GetDataSet()->ActiveBuffer()) return;
  TStaticSet& data = *own->GetDataSet();
  data.Edit();
  data.FieldByName("ID")->SetAsInteger(id);
  data.Post();
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------------

Ref<TLayer_Register> TLayer_Register::Create(const Ref<ILayerRegisterDef>& definition,
                                             uint8_t options) {
  // Checked before anything else, as the alias used by the messages below comes from the
  // definition.
  if (!definition) throw EBaseException("TLayer_Register.Create: нет описания регистра");
  const std::string alias = definition->Alias();
  // Registers are themselves looked up by alias when a layer is made, so a storage layer of the
  // same alias would lead back to this register instead of to its data. Case is ignored here just
  // as in that lookup.
  if (Text::SameText(alias, definition->StorageLayer()))
    throw EBaseException("Регистр " + alias +
                         " имеет такой же алиас, как и его слой хранения данных!");
  Ref<TLayer_Register> self(new TLayer_Register());
  // Set before any event is fired: ToString, GetInternalObjectName and the properties read the
  // definition without a check.
  self->definition_ = definition;
  self->contextParams_ = CoVariables::Create();
  const Ref<ILayer> me(static_cast<ILayer*>(self.get()));
  // Component setup comes before the first FireEvent; a handler attached by it later would miss
  // the setup events of both inner layers.
  if (Ref<IComponentDef> component = Supports<IComponentDef>(definition)) {
    Ref<IList> connections;
    Ucomponentsetup::SetupComponentObject(nullptr, Ref<IInterface>(me), component, connections);
  }
  self->storageLayer_ =
      Ulayerregister::RunningManager().CreateLayer(Variant(definition->StorageLayer()), options);
  // A save of the storage layer by anyone but the register fails; the register switches this
  // event off around its own writes. The guard holds no reference back to the register.
  const std::string mapping =
      Text::CommaTextJoin({std::string("ТекстОшибки=Константа:\"") + kDirectSaveMessage + "\""});
  self->storageLayer_->ConnectController1(
      "ДоСохраненияИзменений", Ucontrollersitf::CreateController(Ucontrollernames::kRaiseError),
      mapping, nullptr, nullptr);
  // Fired before the description is cloned, so that a change a handler makes to it can still reach
  // the register's copy. "Тип" tells the two calls apart: 1 for the storage layer, 2 for the
  // register's data layer.
  self->FireEvent("НастройкаСлояИсточника",
                  TParamValues::Create({{"Регистр", Ref<IInterface>(me)},
                                        {"Источник", Ref<IInterface>(self->storageLayer_)},
                                        {"Тип", 1}}));
  // The register works on a clone, since the changes below (alias, read-only fields, the delta
  // field, the role of "ID") must not show in the storage layer's own description.
  Ref<ILayerDescription> description =
      Supports<ILayerDescription>(self->storageLayer_->GetDescription()->Clone());
  std::vector<std::string> dimensionFields =
      Text::CommaTextSplit(definition->DimensionFields("", false));
  CustomizeDescription(*description, alias, dimensionFields);
  Ref<TLayer> data = TLayer::Create(description, 0, options);
  // Both inner layers use one entity manager; SetEntityManager keeps it that way later on.
  data->SetEntityManager(self->storageLayer_->GetEntityManager());
  data->Customizer()->SetEditable(true);
  // The mask names modified, inserted and unmodified rows and leaves deleted ones out.
  data->GetData()->SetUpdateRecordTypes(rtModified | rtInserted | rtUnmodified);
  self->dataLayer_ = Ref<ILayer>(data.get());
  self->FireEvent("НастройкаСлояИсточника",
                  TParamValues::Create({{"Регистр", Ref<IInterface>(me)},
                                        {"Источник", Ref<IInterface>(self->dataLayer_)},
                                        {"Тип", 2}}));
  // Opened only after the handlers have had their say about the data layer.
  self->dataLayer_->OpenEmpty();
  // The last change to the description: the steps above, the delta field's reference to its layer
  // among them, still worked with the storage layer's ID.
  SetDescriptionID(*description, definition->ID());
  self->description_ = description;
  self->flags_ = 0;
  return self;
}

TLayer_Register::~TLayer_Register() = default;

void TLayer_Register::DoFinalize() {
  // The inner layers are let go before the base class finalizes. From here on Storage and Data
  // raise, and the methods that reach through dataLayer_ or storageLayer_ directly must no longer
  // be called.
  scratchSets_.clear();
  indexLayer_ = nullptr;
  dataLayer_ = nullptr;
  storageLayer_ = nullptr;
  importEvents_ = {};
  TEventedObject::DoFinalize();
}

// Gives the concrete class for work that the ILayer interface does not offer. The cast yields null
// for a missing layer as well as for one of another class, so both end in the same exception.
TLayer& TLayer_Register::Storage() {
  auto* layer = dynamic_cast<TLayer*>(storageLayer_.get());
  if (!layer) throw EBaseException("TLayer_Register: нет слоя хранения");
  return *layer;
}

TLayer& TLayer_Register::Data() {
  auto* layer = dynamic_cast<TLayer*>(dataLayer_.get());
  if (!layer) throw EBaseException("TLayer_Register: нет слоя данных регистра");
  return *layer;
}

std::vector<std::string> TLayer_Register::SumFields() {
  std::vector<std::string> fields;
  // Items are trimmed and blank ones dropped, so a stray comma in the definition does not produce
  // a field without a name; the order of the definition is kept.
  for (const std::string& item : Text::CommaTextSplit(definition_->SumFields())) {
    const std::string name = Text::Trim(item);
    if (!name.empty()) fields.push_back(name);
  }
  return fields;
}

std::vector<Ref<ILayerRegisterDimension>> TLayer_Register::Dimensions() {
  std::vector<Ref<ILayerRegisterDimension>> result;
  // One entry for each item of the definition's list, in the same order, so an index means the
  // same dimension in both.
  Ref<IList> list = definition_->Dimensions();
  for (int i = 0; i < list->Size(); ++i)
    result.push_back(Supports<ILayerRegisterDimension>(list->Get(i)));
  return result;
}

// Handlers receive the register itself as "Слой", not one of the two layers inside it.
void TLayer_Register::FireLayerEvent(const std::string& name) {
  FireEvent(name, TParamValues::Create({{"Слой", Ref<IInterface>(static_cast<ILayer*>(this))}}));
}

// ---- Events -------------------------------------------------------------------------------------

const std::vector<std::string>& TLayer_Register::EventNames() {
  // Built once on the first call and then shared. The enumeration of connection points and the
  // creation of delegates both read this table, so an event that handlers should find and connect
  // to belongs here.
  static const std::vector<std::string> names = {"НачалоИмпортаДокумента",
                                                 "ДоИмпортаИсточника",
                                                 "ПослеИмпортаИсточника",
                                                 "ОкончаниеИмпортаДокумента",
                                                 "ДоСохраненияИзменений",
                                                 "ПередЗакрытиемТранзакции",
                                                 "ОшибкаСохраненияИзменений",
                                                 "ДоПримененияИзмененийВСлое",
                                                 "ПослеСохраненияИзменений",
                                                 "ДобавлениеПараметровВКонтектСлоя",
                                                 "ПослеОткрытияДанныхСлоя",
                                                 "НачалоИмпорта",
                                                 "ОкончаниеИмпорта",
                                                 "ДоОперацииИмпорта",
                                                 "ПослеОперацииИмпорта",
                                                 "ДоСохраненияИзменений",
                                                 "ПередЗакрытиемТранзакции",
                                                 "ОшибкаСохраненияИзменений",
                                                 "ДоПримененияИзмененийВСлое",
                                                 "ПослеСохраненияИзменений",
                                                 "ПослеОткрытияДанныхСлоя",
                                                 "ПередачаПараметров",
                                                 "ДобавлениеПараметровВКонтектСлоя",
                                                 "НастройкаСлояИсточника",
                                                 "ДетальИзменена",
                                                 "ДоОтменыИзмененийЗаписи",
                                                 "ПослеОтменыИзмененийЗаписи",
                                                 "ДоОтменыИзменений",
                                                 "ПослеОтменыИзменений",
                                                 "ДоПринятияИзменений",
                                                 "ПослеПринятияИзменений",
                                                 "ДоУдаленияЗаписи",
                                                 "ПослеУдаленияЗаписи",
                                                 "ПолучитьИмяСостояния",
                                                 "ПолучитьТекущиеДанные"};
  return names;
}

Ref<IList> TLayer_Register::EnumConnectionPoints() {
  // The points of the base class come first and the register's own are added to the same list.
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  for (const std::string& name : EventNames()) list->Add(ConnectionPointRecord(name));
  return list;
}

// The name is matched without regard to case, and the delegate carries the name as the caller
// wrote it. A name found neither in the table nor in the special case below raises, so a misspelt
// connection shows up at once.
Ref<IControllerDelegate> TLayer_Register::CreateDelegateForEvent(const std::string& eventName) {
  for (const std::string& name : EventNames())
    if (Text::SameText(name, eventName))
      return Ref<IControllerDelegate>(MakeRef<TDirectControllerDelegate>(eventName, 1));
  // Fired by the register itself although the table does not list it.
  if (Text::SameText(eventName, "ПолучитьСлойЗаголовка"))
    return Ref<IControllerDelegate>(MakeRef<TDirectControllerDelegate>(eventName, 1));
  throw EIllegalArgumentException(ToString(), "Событие не поддерживается: " + eventName,
                                  "CreateDelegateForEvent");
}

// ---- Properties ---------------------------------------------------------------------------------

std::string TLayer_Register::MapPropName(const std::string& name) {
  // Translates the outward names into those that Get_PropValue and CheckOverridingAccessor compare
  // with. The match here is exact, case included; a name not in the table goes to the base class.
  static const std::pair<const char*, const char*> kNames[] = {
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
      {"ЕстьИзменения", "UpdatesPendingAll"}};
  for (const auto& [russian, property] : kNames)
    if (name == russian) return property;
  return TEventedObject::MapPropName(name);
}

Variant TLayer_Register::Get_PropValue(const std::string& name) {
  const Ref<ILayer> me(static_cast<ILayer*>(this));
  if (name == "ContextParams") return Variant(contextParams_);
  // For these two collections the register returns itself; picking a single element is the task of
  // the accessors that CheckOverridingAccessor supplies for the same names.
  if (name == "Detail" || name == "Field") return Variant(Ref<IInterface>(me));
  // A register has no details of its own and says so instead of asking the data layer.
  if (name == "DetailsCount") return Variant(0);
  if (name == "Caption") {
    // The layer is asked for once and kept in a local, because each call of GetCaptionLayer fires
    // an event.
    Ref<ILayer> caption = GetCaptionLayer();
    return caption ? Variant(Ref<IInterface>(caption)) : Variant::NilInterface();
  }
  if (name == "Alias") return Variant(definition_->Alias());
  if (name == "UpdatesPendingAll" || name == "UpdatesPending") return Variant(UpdatesPending());
  if (name == "RegisterInternal") return Variant(Ref<IInterface>(dataLayer_));
  if (name == "RegisterSource") return Variant(Ref<IInterface>(storageLayer_));
  if (name == "LayerID") return Variant(LayerID());
  return TEventedObject::Get_PropValue(name);
}

Ref<IObjectPropsAccessor> TLayer_Register::CheckOverridingAccessor(const std::string& name) {
  if (name == "Detail")
    return Ref<IObjectPropsAccessor>(
        MakeRef<TLayerDetailsAccessor>(Ref<ILayer>(static_cast<ILayer*>(this))));
  // The accessor is made anew on each call over the data set current at that moment.
  if (name == "Field") return Ref<IObjectPropsAccessor>(MakeRef<TDatasetFieldsAccessor>(GetData()));
  return TEventedObject::CheckOverridingAccessor(name);
}

Ref<IList> TLayer_Register::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  // Packs a name, a type and a value under the three keys that property lists share, so each entry
  // below has the same shape.
  auto add = [&](const char* name, int type, const Variant& value) {
    list->Add(TParamValues::Create({{Ucorecollection::accPropParams[0], Variant(name)},
                                    {Ucorecollection::accPropParams[1], Variant(type)},
                                    {Ucorecollection::accPropParams[2], value}}));
  };
  add("Параметры", ptObject, Variant(contextParams_));
  add("Поле", ptCollection, Variant(Ref<IInterface>(MakeRef<TDatasetFieldsAccessor>(GetData()))));
  Ref<ILayer> caption = GetCaptionLayer();
  add("Заголовок", ptObject, caption ? Variant(Ref<IInterface>(caption)) : Variant::NilInterface());
  // description_ is assigned near the end of Create, so a listing asked for during setup, by an
  // event handler for instance, gets an empty alias instead of a null access.
  add("Алиас", ptString, Variant(description_ ? description_->Alias() : std::string()));
  add("ЕстьИзменения", ptBoolean, Variant(UpdatesPending()));
  add("RegisterInternal", ptObject, Variant(Ref<IInterface>(dataLayer_)));
  add("RegisterSource", ptObject, Variant(Ref<IInterface>(storageLayer_)));
  return list;
}

std::string TLayer_Register::ToString() {
  return TEventedObject::ToString() + ": " + definition_->Alias();
}

Ref<IObject> TLayer_Register::Clone() {
  // Makes a new register from the same definition and options; its rows, object variables and
  // pending changes are not carried over. The temporary that Create returns lives until the
  // returned reference has taken its own hold, so the object does not die in between.
  return Ref<IObject>(static_cast<ILayer*>(
      Create(definition_, storageLayer_ ? storageLayer_->GetLayerOptions() : 0).get()));
}

std::string TLayer_Register::GetInternalObjectName() {
  return definition_->Alias();
}

// ---- The layer face -----------------------------------------------------------------------------

void TLayer_Register::Customize(uint8_t options) {
  storageLayer_->Customize(options);
}
// The methods of this section follow a split: rows, edits, filters and the display of records go
// to the data layer, while calculation, controls, macros and the solve context go to the storage
// layer. A new method should keep to it, or a caller would see the state of the wrong layer.
void TLayer_Register::BeginChanges() {
  dataLayer_->BeginChanges();
}
void TLayer_Register::EndChanges() {
  dataLayer_->EndChanges();
}
Ref<TStaticSet> TLayer_Register::GetData() {
  return dataLayer_->GetData();
}
Ref<ILayerCustomizer> TLayer_Register::GetCustomizer() {
  return dataLayer_->GetCustomizer();
}
int32_t TLayer_Register::LayerID() {
  return dataLayer_->LayerID();
}
bool TLayer_Register::Calculated() {
  // Asked of the storage layer, because that is where a calculation runs before its rows are
  // brought over.
  return storageLayer_->Calculated();
}
uint8_t TLayer_Register::GetLayerOptions() {
  return storageLayer_->GetLayerOptions();
}
TLayersManager* TLayer_Register::GetLayersManager() {
  return storageLayer_->GetLayersManager();
}
uint8_t TLayer_Register::GetLogicalDelete() {
  return dataLayer_->GetLogicalDelete();
}
void TLayer_Register::SetLogicalDelete(uint8_t mode) {
  dataLayer_->SetLogicalDelete(mode);
}
bool TLayer_Register::GetShowErrorRecords() {
  return dataLayer_->GetShowErrorRecords();
}
void TLayer_Register::SetShowErrorRecords(bool value) {
  dataLayer_->SetShowErrorRecords(value);
}
std::string TLayer_Register::GetInnerFilter() {
  return dataLayer_->GetInnerFilter();
}
void TLayer_Register::SetInnerFilter(const std::string& filter) {
  dataLayer_->SetInnerFilter(filter);
}
bool TLayer_Register::GetReadOnlyDetail() {
  return dataLayer_->GetReadOnlyDetail();
}
void TLayer_Register::SetReadOnlyDetail(bool value) {
  dataLayer_->SetReadOnlyDetail(value);
}
bool TLayer_Register::UpdatesPending() {
  // Only the register's own rows count; changes waiting in the storage layer do not make the
  // register report any.
  return dataLayer_->UpdatesPending();
}
Ref<IInterface> TLayer_Register::GetAttachedObject() {
  return storageLayer_->GetAttachedObject();
}
void TLayer_Register::SetAttachedObject(const Ref<IInterface>& object) {
  storageLayer_->SetAttachedObject(object);
}
Ref<ILayer> TLayer_Register::GetCaptionLayer() {
  // Without a handler the answer is nil and no parameter set is built.
  if (!HasHandlers("ПолучитьСлойЗаголовка")) return nullptr;
  Ref<IParamValues> params =
      TParamValues::Create({{"Детализация", Ref<IInterface>(static_cast<ILayer*>(this))}});
  // The handler answers by adding "Заголовок" to the same set it was given; if it adds nothing,
  // the result is nil.
  FireEvent("ПолучитьСлойЗаголовка", params);
  return params->Exists("Заголовок") ? params->Get_AsItf<ILayer>("Заголовок") : nullptr;
}
Ref<ILayerDescription> TLayer_Register::GetNestedDetailsDescription() {
  return storageLayer_->GetNestedDetailsDescription();
}
void TLayer_Register::SetEntityManager(const Ref<IInterface>& manager) {
  // Given to both layers, as Create does when it copies the manager of one to the other; setting
  // just one would let them resolve entities differently.
  storageLayer_->SetEntityManager(manager);
  dataLayer_->SetEntityManager(manager);
}
void TLayer_Register::OpenEmpty() {
  // The storage layer, the register's rows and flags_ are reset together; leaving one out would
  // let the register go on with a state that no longer fits the others.
  storageLayer_->OpenEmpty();
  TStaticSet& data = *GetData();
  data.Close();
  data.Open();
  flags_ = 0;
}
Ref<ILayer> TLayer_Register::GetLinkedLayer(const std::string& fieldName, bool& positioned) {
  return dataLayer_->GetLinkedLayer(fieldName, positioned);
}
Ref<IInterface> TLayer_Register::GetDataSetAdapter() {
  return dataLayer_->GetDataSetAdapter();
}
Ref<IVariables> TLayer_Register::GetExtendedContext() {
  return storageLayer_->GetExtendedContext();
}
Ref<IVariables> TLayer_Register::GetExtendedContextCached() {
  return storageLayer_->GetExtendedContextCached();
}
Ref<ILayerSolveContext> TLayer_Register::GetSolveContext() {
  return storageLayer_->GetSolveContext();
}
void TLayer_Register::SetSolveContext(const Ref<ILayerSolveContext>& context) {
  storageLayer_->SetSolveContext(context);
}
void TLayer_Register::SubstituteMacros(const std::string& text, std::string& result) {
  storageLayer_->SubstituteMacros(text, result);
}
void TLayer_Register::Calculate(const Ref<ILayer>& controlSource,
                                const Ref<IInterfaceMap>& sourceLayers, bool consistAnalizeMode,
                                bool& controlSourceUsed) {
  // Two steps in a fixed order: the storage layer calculates, then its rows are grouped into the
  // register's data by ID, with insertion on for IDs not yet there. Without the second step the
  // register would go on showing the rows it had before.
  storageLayer_->Calculate(controlSource, sourceLayers, consistAnalizeMode, controlSourceUsed);
  GetData()->GroupData(*storageLayer_->GetData(), "keys=ID;insert=true");
}
void TLayer_Register::CalculateWithSource(const Ref<ILayer>& controlSource, bool& controlSourceUsed,
                                          bool consistAnalizeMode) {
  // controlSourceUsed is filled in by the storage layer; the transfer of rows does not touch it.
  storageLayer_->CalculateWithSource(controlSource, controlSourceUsed, consistAnalizeMode);
  GetData()->GroupData(*storageLayer_->GetData(), "keys=ID;insert=true");
}
void TLayer_Register::CalculateWithSourceLayers(const Ref<IInterfaceMap>& sourceLayers) {
  // Like its siblings this ends with the transfer by ID, and another way to calculate would have
  // to do the same.
  storageLayer_->CalculateWithSourceLayers(sourceLayers);
  GetData()->GroupData(*storageLayer_->GetData(), "keys=ID;insert=true");
}
void TLayer_Register::CalculateAll() {
  storageLayer_->CalculateAll();
  GetData()->GroupData(*storageLayer_->GetData(), "keys=ID;insert=true");
}
Ref<IVariables> TLayer_Register::GetSolveSourceNames() {
  return storageLayer_->GetSolveSourceNames();
}
bool TLayer_Register::HasCalcSourceOperations() {
  return storageLayer_->HasCalcSourceOperations();
}
void TLayer_Register::RunExportMacro(int code) {
  storageLayer_->RunExportMacro(code);
}
bool TLayer_Register::RunControl() {
  return storageLayer_->RunControl();
}
bool TLayer_Register::RunControlByAlias(const std::string& controlAlias,
                                        const Ref<IControlForm>& form,
                                        const Ref<IInterfaceMap>& sources, bool showForm) {
  return storageLayer_->RunControlByAlias(controlAlias, form, sources, showForm);
}

// ---- Object variables, delayed connections, automation face ------------------------------------

Variant TLayer_Register::GetObjectVariable(const std::string& name) {
  // Object variables and delayed connections live in the data layer. Access goes through Data,
  // which raises a clear error if that layer is gone.
  return Data().GetObjectVariable(name);
}
void TLayer_Register::SetObjectVariable(const std::string& name, const Variant& value) {
  Data().SetObjectVariable(name, value);
}
bool TLayer_Register::ObjectVariableExists(const std::string& name) {
  return Data().ObjectVariableExists(name);
}
std::string TLayer_Register::GetObjectVariableNames() {
  return Data().GetObjectVariableNames();
}
bool TLayer_Register::AddDelayedConnection(const Ref<IDelayedConnection>& connection) {
  return Data().AddDelayedConnection(connection);
}
bool TLayer_Register::ApplyDelayedConnection(const Ref<IParamValues>& params,
                                             const Ref<IDelayedConnection>& connection) {
  return Data().ApplyDelayedConnection(params, connection);
}

Ref<IInterface> TLayer_Register::GetImplementator() {
  // The face is made for the register as a layer, so automation code works with it and not with an
  // inner layer.
  return Ulayer::AutomationFaceOf(GetLayersManager(), Ref<ILayer>(this), ClassName());
}

Ref<IInterface> TLayer_Register::GetNativeObject() {
  return Ref<IInterface>(static_cast<ILayer*>(this));
}

// ---- Commit, cancel, revert ---------------------------------------------------------------------

void TLayer_Register::Cancel() {
  // Forgets which documents were imported and clears the flags; the rows of both layers stay as
  // they are, in contrast to CommitUpdates and RevertRecord.
  importedDocuments_.clear();
  flags_ = 0;
}

void TLayer_Register::CommitUpdates() {
  importedDocuments_.clear();
  GetData()->CommitUpdates();
  // The storage layer's set may be closed, and it is committed only while active; the register's
  // own set is opened by Create and needs no such test.
  if (storageLayer_->GetData()->Active()) storageLayer_->GetData()->CommitUpdates();
  flags_ = 0;
}

void TLayer_Register::RevertRecord() {
  // CancelUpdates works on the set as a whole, in the register first and then in the storage layer
  // if that is open, so the two do not drift apart.
  GetData()->CancelUpdates();
  if (storageLayer_->GetData()->Active()) storageLayer_->GetData()->CancelUpdates();
  flags_ = 0;
}

// ---- Definitions by alias -----------------------------------------------------------------------

namespace Ulayerregister {

namespace {
//! The register list of the system entity manager; nil when the database keeps no registers.
Ref<TLayerEntityList> RegisterList(TLayersManager& manager) {
  // The alias is looked up first, and a negative ID means it is unknown; the entity list is then
  // not asked for at all.
  if (manager.GetLayerIDByAlias(Ulayerdefs::kRegistersAlias, false) < 0) return nullptr;
  Ref<ILayersEntityManager> entities = Uentitymanager::SystemEntityManager();
  return entities ? entities->GetEntityList(Ulayerdefs::kRegistersAlias) : nullptr;
}

//! The register definitions by alias, read once per running manager until its system layers
//! are reset (the manager's cache refresh, a reload or a save of a system layer): the layer
//! factory asks on every layer it makes. A reading is built outside the lock (reading the list
//! may make layers, which asks again) and replaces the previous one whole.
class TRegisterIndex {
 public:
  //! The definition of exactly one register row of `alias` (nil: none or several).
  Ref<ILayerRegisterDef> Find(const std::string& alias) {
    // The local pointer keeps this reading alive while it is searched, even if another thread
    // replaces the shared one meanwhile.
    std::shared_ptr<const TReading> reading = Current();
    if (!reading) return nullptr;
    auto it = reading->ByAlias.find(Text::FoldCase(alias));
    // Two rows whose aliases differ only in case fold to one key and give a list of two; the alias
    // then counts as ambiguous and neither row is chosen.
    return it != reading->ByAlias.end() && it->second.size() == 1 ? it->second.front() : nullptr;
  }
  // Aliases keep their spelling and the order of the list. One that occurs twice is listed twice,
  // although Find gives nil for it.
  std::vector<std::string> Aliases() {
    std::shared_ptr<const TReading> reading = Current();
    return reading ? reading->Aliases : std::vector<std::string>();
  }

 private:
  struct TReading {
    // Tells which manager the reading came from. Holding the reference also keeps a later handle
    // from being created at the same address and passing for this one.
    Ref<TLayersManagerHandle> Handle;
    // The count of system layer resets at the time of reading; a different count makes the reading
    // stale.
    uint64_t Generation = 0;
    std::map<std::string, std::vector<Ref<ILayerRegisterDef>>> ByAlias;
    std::vector<std::string> Aliases;
  };

  //! The reading of the running manager's registers (nil without a running manager).
  std::shared_ptr<const TReading> Current() {
    Ref<TLayersManagerHandle> handle =
        Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>(kLayersManagerClassName);
    TLayersManager* manager = handle ? handle->Manager() : nullptr;
    // Taken before the list is read. If a reset happens during the reading, the result is stored
    // under the old number and the next call builds it again; a number taken afterwards would pass
    // stale definitions off as current.
    const uint64_t generation = Ulayer::SystemLayerGeneration();
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!manager) {
        // The definitions are dropped as soon as the manager is gone, so they do not outlive it in
        // this static index.
        reading_.reset();
        return nullptr;
      }
      if (reading_ && reading_->Handle == handle && reading_->Generation == generation)
        return reading_;
    }
    auto reading = std::make_shared<TReading>();
    reading->Handle = handle;
    reading->Generation = generation;
    // A nil list leaves the reading empty, and the empty reading is stored too, so a database
    // without registers is not asked again for each layer.
    if (Ref<TLayerEntityList> list = RegisterList(*manager))
      for (int i = 0; i < list->Size(); ++i)
        if (Ref<ILayerRegisterDef> def = Supports<ILayerRegisterDef>(list->Get(i))) {
          reading->ByAlias[Text::FoldCase(def->Alias())].push_back(def);
          reading->Aliases.push_back(def->Alias());
        }
    // Two threads may get here with readings of their own. Each returns the one it built and the
    // later store stays; if that one carries an older generation, the next call replaces it.
    std::lock_guard<std::mutex> guard(lock_);
    reading_ = reading;
    return reading;
  }

  // Guards the pointer reading_ alone. A reading is not changed once it is stored, so its contents
  // are read without the lock.
  std::mutex lock_;
  std::shared_ptr<const TReading> reading_;
};

TRegisterIndex& RegisterIndex() {
  // Created on first use, which the language guarantees to happen once even with several threads.
  static TRegisterIndex index;
  return index;
}
}  // namespace

Ref<ILayerRegisterDef> FindRegisterDefinition(const std::string& alias) {
  return RegisterIndex().Find(alias);
}

std::vector<std::string> RegisterAliases() {
  return RegisterIndex().Aliases();
}

namespace {
//! The registers as a layer kind: a register per register row of the database.
class TRegisterLayerKind : public TBaseObject, public virtual ILayerKind {
 public:
  QUILLON_CLASS(TRegisterLayerKind, TBaseObject)
  bool Makes(const std::string& name) override {
    // True for an alias that exactly one register row has, the same condition under which Make can
    // deliver.
    return static_cast<bool>(FindRegisterDefinition(name));
  }
  std::vector<std::string> Names() override { return RegisterAliases(); }
  Ref<ILayer> Make(const std::string& name, uint8_t options) override {
    Ref<ILayerRegisterDef> definition = FindRegisterDefinition(name);
    // The definition is looked up again, since the index may have been rebuilt after Makes said
    // yes; a register gone by then gives nil instead of the exception Create would raise.
    if (!definition) return nullptr;
    Ref<TLayer_Register> layer = TLayer_Register::Create(definition, options);
    return Ref<ILayer>(layer.get());
  }
};
}  // namespace

void RegisterRegisterLayerKind() {
  // The kind has no state of its own and asks the index each time, so one instance serves for
  // good, also after the manager changes.
  Ref<TRegisterLayerKind> kind = MakeRef<TRegisterLayerKind>();
  Uglobalvars::ObjectFactory()->RegisterSingleton(
      Ulayerkind::kRegisters, Ref<IInterface>(static_cast<ILayerKind*>(kind.get())));
}

TRegisteredNames RegisterLayerKindNames() {
  return {{"", Ulayerkind::kRegisters}};
}

}  // namespace Ulayerregister

TLayersManager& Ulayerregister::RunningManager() {
  // Raises without a manager, whereas the index above answers nil. The returned reference owns
  // nothing: the local handle is released on return, so the manager must be kept alive by the
  // registered singleton, and callers should use it at once and not store it.
  Ref<TLayersManagerHandle> handle =
      Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>(kLayersManagerClassName);
  if (!handle || !handle->Manager())
    throw EBaseException("TLayer_Register: менеджер слоев не создан");
  return *handle->Manager();
}
