/*
 * Common ground for the work with requests to change reference data. It extends open data sets
 * with working fields, keeps the process-wide loading flag and the counter of temporary record
 * IDs, turns a request's identity into query conditions, and offers a parameter collection that
 * fires events around each single write. Registration is driven by tables: the registering
 * function and the function that lists the names walk the same entries in the same order. The
 * small readers at the end turn missing layers, fields, records and null values into one neutral
 * result.
 */
#include "handbooks/requests/RequestModel.h"

#include <atomic>

#include "controllers/ControllerFactory.h"
#include "handbooks/requests/HandbookHistory.h"
#include "handbooks/requests/RequestAcceptance.h"
#include "handbooks/requests/RequestAdministration.h"
#include "handbooks/requests/RequestDisplay.h"
#include "handbooks/requests/RequestEditor.h"
#include "handbooks/requests/RequestGridControllers.h"
#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestRecordControllers.h"
#include "handbooks/requests/RequestRecording.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/core/Collections.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/host/CoolTree.h"

namespace Urequestmodel {

// ---- Working fields ----------------------------------------------------------------------------

const std::vector<TWorkingField>& WorkingFields() {
  // UpdateStatus, ControlResult and ControlMessage are system fields of every data layer.
  static const std::vector<TWorkingField> fields = {
      {"UpdateStatus", 1, 0},
      {"КоличествоИзмененныхЗаписейДетали", 1, 0},
      {"CaptionNaturalKey", 3, 768},
      {"$NSI_CaptionContext", 3, 2048},
      {"Состояние", 1, 0},
      {"_ПримечаниеКЗаявке", 3, 1024},
      {"_ПримечаниеАдминистратораКЗаявке", 3, 1024},
      {"ControlResult", 1, 0},
      {"ControlMessage", 3, 1024},
  };
  return fields;
}

// Rows hold name, type code and size, in the form EnsureDataFields takes them. The group names
// come from the Ucooltree constants, so a renamed constant carries through to the data set without
// a change here.
const std::vector<TWorkingField>& AdministratorFields() {
  static const std::vector<TWorkingField> fields = {
      {"Выбор", 7, 0},
      {"FacialAccClsAdm", 1, 0},
      {"ТипИзменений", 1, 0},
      {"НомерЗаявки", 1, 0},
      {Ucooltree::kGroupDataField, 1, 0},
      {Ucooltree::kGroupNoteField, 3, 1024},
      {Ucooltree::kGroupCounterField, 1, 0},
  };
  return fields;
}

// Adds the fields the layer's data lacks and returns true only if it had to add some; a layer
// without data and a set that is already complete both give false. An open set is rebuilt: its
// rows are copied aside, the set is closed, the fields are created, and the rows are pumped back.
// A second call with the same table finds nothing missing and leaves the rows and the cursor
// alone.
bool EnsureDataFields(const Ref<ILayer>& layer, const std::vector<TWorkingField>& fields) {
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data) return false;
  std::vector<const TWorkingField*> missing;
  for (const TWorkingField& field : fields)
    if (!data->FindField(field.Name)) missing.push_back(&field);
  // Leaving here spares a complete set the close and reopen below.
  if (missing.empty()) return false;
  // Remembered before Close, because a set that was closed on entry gets the fields but must stay
  // closed.
  const bool active = data->Active();
  Ref<TStaticSet> rows;
  Variant currentID;
  if (active) {
    // Pending input is posted before the copy is taken, so the Close below finds no half-entered
    // record. This comes before any change to the fields.
    if (data->State() != dsBrowse) data->Post();
    rows = MakeRef<TStaticSet>();
    rows->Assign(*data);
    // The ID is the only thing that leads back to the current row after the refill. Without an ID
    // field or a current record the variant stays clear, and Locate is skipped further down.
    if (TField* id = data->FindField("ID"); id && data->ActiveBuffer()) currentID = id->Value();
  }
  data->Close();
  for (const TWorkingField* field : missing) {
    TLayerFieldSettings settings;
    settings.FieldName = field->Name;
    settings.DisplayLabel = field->Name;
    settings.FieldType = field->TypeCode;
    settings.FieldRole = 2;
    settings.FieldSize = field->Size;
    // The type code selects the field type that does the creating, so a table row may only use
    // codes that LayerFieldTypes knows.
    TField* made =
        LayerFieldTypes().GetFieldType(field->TypeCode).CreateFieldFromDescription(*data, settings);
    made->SetVisible(false);
  }
  if (active) {
    // The set has to be opened with its new structure before rows can go in; the added fields have
    // no counterpart in the copied rows.
    data->OpenEmpty();
    data->PumpData(*rows, usUnmodified);
    // First gives the cursor a defined place even when there is no remembered ID to look for.
    data->First();
    if (!currentID.IsClear()) data->Locate("ID", currentID);
  }
  return true;
}

// ---- Process-wide state ----------------------------------------------------------------------

namespace {
// Both values are shared by every thread of the process and are atomic, so they are read and
// changed without a lock.
std::atomic<bool> loadingSuppressed{false};
std::atomic<int32_t> tempRecordID{-1};
}  // namespace

bool NCILoadingSuppressed() {
  return loadingSuppressed.load();
}

// This is a plain flag, not a counter: the last write wins, and one call with false ends the
// suppression however many calls with true came before.
void SetNCILoadingSuppressed(bool value) {
  loadingSuppressed.store(value);
}

// Returns the value from before the subtraction: the first call gives -1 and leaves -2 for the
// next. Reading and lowering are one atomic step, so two threads cannot draw the same number, and
// the negative range keeps these IDs apart from positive ones.
int32_t TakeNCITempRecordID() {
  return tempRecordID.fetch_sub(1);
}

// Shows the number the next Take would return without using it up. Another thread may take it in
// the meantime, so it must not be used as an ID of one's own.
int32_t PeekNCITempRecordID() {
  return tempRecordID.load();
}

// No layer, no context and no such parameter all mean false. Exists is asked first, so GetValue is
// only called for a parameter that is there.
bool NCINoHeaderContext(const Ref<ILayer>& changes) {
  Ref<IVariables> context = changes ? changes->GetContextParams() : nullptr;
  return context && context->Exists(kNoHeaderContextParam) &&
         context->GetValue(kNoHeaderContextParam).AsBoolean();
}

// ---- TNCIRequestID
// -------------------------------------------------------------------------------

TNCIRequestID::TNCIRequestID(const Variant& facialAccCls, int32_t requestNumber)
    : facialAccCls_(facialAccCls.IsClear() ||
                            (facialAccCls.IsString() && Text::Trim(facialAccCls.AsString()).empty())
                        ? -1
                        : facialAccCls.AsInteger()),
      requestNumber_(requestNumber) {}

// The text is meant to stand directly after a column name, hence the leading space in the null
// form. The constructor turns a clear or blank value into -1, which gives " is NULL", while the
// text "12" becomes the number 12 and gives "=12".
std::string TNCIRequestID::FacialAccountCondition() const {
  return facialAccCls_ == -1 ? std::string(" is NULL") : "=" + std::to_string(facialAccCls_);
}

// Builds the same account test as FacialAccountCondition, but as condition objects, and joins it
// with the request number. Without a condition constructor it raises an exception instead of
// returning an empty condition.
Ref<IDocCondition> TNCIRequestID::Condition() const {
  Ref<IAdvancedConditionConstructor> constructor;
  if (!Uglobalvars::ObjectFactory()->GetNamedObject<IAdvancedConditionConstructor>(
          Uconditions::ConditionConstructorName, constructor) ||
      !constructor)
    throw EBaseException("TNCIRequestID", "нет конструктора условий", "Condition");
  auto field = [&](const char* name) {
    return Ref<IInterface>(constructor->CreateFieldOperand(name));
  };
  auto value = [&](int32_t v) { return Ref<IInterface>(constructor->CreateValueOperand(v)); };
  // The marker -1 never reaches the query as a value: in that case the condition gets the field
  // operand alone, otherwise the field together with the number.
  Ref<IDocCondition> account =
      facialAccCls_ == -1
          ? constructor->CreateCondition(11, {field("FacialAccCls")})
          : constructor->CreateCondition(1, {field("FacialAccCls"), value(facialAccCls_)});
  Ref<IDocCondition> number =
      constructor->CreateCondition(1, {field("НомерЗаявки"), value(requestNumber_)});
  return constructor->CreateCondition(14, {Ref<IInterface>(account), Ref<IInterface>(number)});
}

// ---- TEventedParamValues
// -------------------------------------------------------------------------

Variant TEventedParamValues::Get_Value(const std::string& name) {
  return inner_->Get_Value(name);
}

// The new value passes through the changing event before it is stored, so a handler can replace
// it. If 5 is being set and a handler writes 7 to "НовоеЗначение", 7 is stored and the changed
// event reports 7. The name is fixed: a handler that alters "ИмяПараметра" does not redirect the
// write. Both events are fired even if old and new value are equal.
void TEventedParamValues::Set_Value(const std::string& name, Variant value) {
  // A name not stored yet is reported with an empty old value.
  const Variant current = inner_->Exists(name) ? inner_->Get_Value(name) : Variant();
  Ref<TParamValues> changing = TParamValues::Create(
      {{"ИмяПараметра", Variant(name)}, {"СтароеЗначение", current}, {"НовоеЗначение", value}});
  FireEvent(kChangingEvent, changing);
  // The value is read back from the event parameters, not taken from the argument; otherwise a
  // handler's replacement would be lost.
  inner_->Set_Value(name, changing->Get_Value("НовоеЗначение"));
  FireEvent(kChangedEvent, TParamValues::Create({{"ИмяПараметра", Variant(name)},
                                                 {"Значение", inner_->Get_Value(name)}}));
}

bool TEventedParamValues::Exists(const std::string& name) {
  return inner_->Exists(name);
}

std::string TEventedParamValues::GetNames() {
  return inner_->GetNames();
}

// Empties the inner collection directly, so neither event is fired for the values that go.
void TEventedParamValues::Clear() {
  inner_->Clear();
}

int TEventedParamValues::Count() {
  return inner_->Count();
}

std::string TEventedParamValues::Get_Name(int index) {
  return inner_->Get_Name(index);
}

Variant TEventedParamValues::Get_ValueByIndex(int index) {
  return inner_->Get_ValueByIndex(index);
}

// Copies past Set_Value: handlers see neither the changing nor the changed event for values that
// arrive this way.
void TEventedParamValues::Assign(const Ref<IParamValues>& other) {
  inner_->Assign(other);
}

// A stored name is kept as written and takes precedence; only other names go through the mapping
// of the base class.
std::string TEventedParamValues::MapPropName(const std::string& name) {
  return inner_->Exists(name) ? name : TEventedObject::MapPropName(name);
}

// A stored value hides a declared property of the same name. The property table is asked only for
// names that are not stored, and a name unknown to both is left to the inner collection.
Variant TEventedParamValues::Get_PropValue(const std::string& name) {
  if (!inner_->Exists(name) && GetPropertyTable()->Find(name))
    return TEventedObject::Get_PropValue(name);
  return inner_->Get_Value(name);
}

// Goes through Set_Value, so writing a property fires both events. The value always lands in the
// collection, even under the name of a declared property, and Get_PropValue then returns the
// stored one.
void TEventedParamValues::Set_PropValue(const std::string& name, const Variant& value) {
  Set_Value(name, value);
}

// Lists the declared properties first and then one record for each stored value.
Ref<IList> TEventedParamValues::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  const std::string names = inner_->GetNames();
  // Splits the comma-separated names. For "A,B" the first pass takes A and moves to position 2,
  // the second finds no comma, takes B up to the end and moves to 4, past the size of 3. Empty
  // pieces are skipped, so an empty collection adds nothing.
  for (size_t from = 0; from <= names.size();) {
    size_t comma = names.find(',', from);
    if (comma == std::string::npos) comma = names.size();
    const std::string name = Text::Trim(names.substr(from, comma - from));
    from = comma + 1;
    if (name.empty()) continue;
    list->Add(TParamValues::Create({{Ucorecollection::accPropParams[0], Variant(name)},
                                    {Ucorecollection::accPropParams[1], Variant(5)},
                                    {Ucorecollection::accPropParams[2], inner_->Get_Value(name)}}));
  }
  return list;
}

// Only the values are copied. Handlers attached to this object are not carried over to the copy.
Ref<IObject> TEventedParamValues::Clone() {
  Ref<TEventedParamValues> copy = MakeRef<TEventedParamValues>();
  copy->inner_->Assign(Ref<IParamValues>(inner_));
  return copy;
}

// The events listed here must match those CreateDelegateForEvent accepts; a new event needs an
// entry in both.
Ref<IList> TEventedParamValues::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  list->Add(ConnectionPointRecord(kChangingEvent));
  list->Add(ConnectionPointRecord(kChangedEvent));
  return list;
}

Ref<IControllerDelegate> TEventedParamValues::CreateDelegateForEvent(const std::string& eventName) {
  if (Text::SameText(eventName, kChangingEvent) || Text::SameText(eventName, kChangedEvent))
    return MakeRef<TDirectControllerDelegate>(eventName, 1);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

// Values can hold references to objects, so they are dropped before the base class finalizes.
void TEventedParamValues::DoFinalize() {
  inner_->Clear();
  TEventedObject::DoFinalize();
}

// ---- TSendLayerVersionToDetailLayer
// --------------------------------------------------------------

void TSendLayerVersionToDetailLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ControllerName, params, {"ОписаниеПередачи"});
  Ref<IAssignParamsEvent> event = params->Get_AsItf<IAssignParamsEvent>("ОписаниеПередачи");
  if (!event) throw EInvalidCast();
  // The event carries both ends of the transfer: the object must be a layer and the receiver a set
  // of variables. If either is of another kind, the exception comes before anything is written.
  Ref<ILayer> source = Supports<ILayer>(event->Get_Object());
  Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver());
  if (!source || !receiver) throw EInvalidCast();
  TField* version = source->GetData()->FieldByName("НомерВерсии");
  receiver->SetValue("$Version.ВерсияДанных", Variant(version->AsInteger()));
}

// ---- Registration
// --------------------------------------------------------------------------------

namespace {

//! One entry of the area's table: a name and how its controller is made; `Class` entries give a
//! new object on every request (later items of the area add theirs at their places).
struct TEntry {
  const char* Name;
  // Left empty in entries that give a Class, so it may only be called when Class is null.
  std::function<Ref<IController>()> Make;
  // Decides how the entry is registered: if set, the class goes to the registrator and Make is not
  // used.
  ClassRef Class = nullptr;
};

// Gives the table a plain function for any controller that can be made without arguments.
template <class T>
Ref<IController> Instance() {
  return Ref<IController>(MakeRef<T>());
}

// Serves two names in the table. Make is called for each entry, so each name gets an object of its
// own.
Ref<IController> VersionController() {
  return Ref<IController>(MakeRef<TSendLayerVersionToDetailLayer>());
}

// The table is built on the first call and then reused. Its order is the order of registration and
// of the reported names, so the place of a new entry matters.
const std::vector<TEntry>& Entries() {
  static const std::vector<TEntry> entries = {
      {TSendLayerVersionToDetailLayer::RegisteredName, &VersionController},
      {TSendLayerVersionToDetailLayer::PlatformName, &VersionController},
      {Urequestgrid::TSendLayerFacialCLSToDetailLayer::RegisteredName,
       Instance<Urequestgrid::TSendLayerFacialCLSToDetailLayer>},
      {Urequestgrid::TSendLayerFacialCLSToDetailLayer::PlatformName,
       Instance<Urequestgrid::TSendLayerFacialCLSToDetailLayer>},
      {Urequestrecording::TUpdateRecordStatusController::RegisteredName,
       [] {
         return Ref<IController>(MakeRef<Urequestrecording::TUpdateRecordStatusController>());
       }},
      {Urequestloading::TLoadModifedHandBook::RegisteredName,
       [] { return Ref<IController>(MakeRef<Urequestloading::TLoadModifedHandBook>()); }},
      {Urequesteditor::TBeforeOpenLayerHandBookController::RegisteredName,
       Instance<Urequesteditor::TBeforeOpenLayerHandBookController>},
      {Urequestgrid::TGetSideImageRecordIndex::RegisteredName,
       Instance<Urequestgrid::TGetSideImageRecordIndex>},
      {Urequestgrid::TSendLayerUserRightToDetailLayer::RegisteredName,
       Instance<Urequestgrid::TSendLayerUserRightToDetailLayer>},
      {Urequestgrid::TSendLayerUserRightToDetailLayer::PlatformName,
       Instance<Urequestgrid::TSendLayerUserRightToDetailLayer>},
      {Urequestgrid::TCreatePopupMenuItemAndButtonForDetail::RegisteredName, nullptr,
       Urequestgrid::TCreatePopupMenuItemAndButtonForDetail::StaticClass()},
      {Urequestgrid::TNCIDestroyObjectInCacheController::RegisteredName,
       Instance<Urequestgrid::TNCIDestroyObjectInCacheController>},
      {Urequestgrid::TNCIDisableFUIDFilter::RegisteredName,
       Instance<Urequestgrid::TNCIDisableFUIDFilter>},
      {Urequestrecordcontrollers::TUpdateSystemFieldController::RegisteredName,
       [] {
         return Ref<IController>(
             MakeRef<Urequestrecordcontrollers::TUpdateSystemFieldController>());
       }},
      {Urequestdisplay::TSelectLayerView::RegisteredName,
       Instance<Urequestdisplay::TSelectLayerView>},
      {Urequestdisplay::TAdministrationSelectLayerView::RegisteredName,
       Instance<Urequestdisplay::TAdministrationSelectLayerView>},
      {Urequestacceptance::TApplayRequests::RegisteredName,
       [] { return Ref<IController>(MakeRef<Urequestacceptance::TApplayRequests>()); }},
      {Urequestadministration::TRequestBuilder::RegisteredName,
       [] { return Ref<IController>(MakeRef<Urequestadministration::TRequestBuilder>()); }},
      {Urequestadministration::TConnectLayerToView::RegisteredName, nullptr,
       Urequestadministration::TConnectLayerToView::StaticClass()},
      {Urequestadministration::TBuidLayerWithModifedLayers::RegisteredName,
       [] {
         return Ref<IController>(MakeRef<Urequestadministration::TBuidLayerWithModifedLayers>());
       }},
      {Urequestdisplay::TUpdateStyleForRecordStatusController::RegisteredName, nullptr,
       Urequestdisplay::TUpdateStyleForRecordStatusController::StaticClass()},
      {Urequestdisplay::TUpdateFilterRecords::RegisteredName,
       Instance<Urequestdisplay::TUpdateFilterRecords>},
      {Urequestgrid::TNCIRefreshCurrentDetail::RegisteredName,
       Instance<Urequestgrid::TNCIRefreshCurrentDetail>},
      {Urequestgrid::TLayerDiscardUpdates::RegisteredName, nullptr,
       Urequestgrid::TLayerDiscardUpdates::StaticClass()},
  };
  return entries;
}

}  // namespace

// An entry without a class is created once, here, and that one object answers for its name from
// then on. Such a controller should therefore keep no state between calls that belongs to a single
// caller.
void RegisterNormativeReferenceControllers() {
  Ref<IClassRegistrator> controllers = Ucontrollerfactory::ControllersRegistrator();
  for (const TEntry& entry : Entries())
    if (entry.Class)
      controllers->RegisterClass(entry.Name, entry.Class);
    else
      controllers->RegisterInstance(entry.Name, Ref<IInterface>(entry.Make()));
  // The history of reference data follows the request controllers.
  for (const Uhandbookhistory::THistoryEntry& entry : Uhandbookhistory::HistoryEntries())
    if (entry.Class)
      controllers->RegisterClass(entry.Name, entry.Class);
    else
      controllers->RegisterInstance(entry.Name, Ref<IInterface>(entry.Make()));
  // Between the refresh of the current detail and the discard of the current record's changes.
  Ref<TEventedParamValues> collection = MakeRef<TEventedParamValues>();
  // The collection goes to the registrator of the object factory, not to that of the controllers.
  // The cast fixes which base the interface reference is taken from.
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
      TEventedParamValues::RegisteredName,
      Ref<IInterface>(static_cast<IParamValues*>(collection.get())));
}

// Walks the same two tables as the registration, so an entry added there shows up here by itself.
// The evented collection is in neither table and has to be kept in step by hand.
TRegisteredNames NormativeReferenceControllerNames() {
  TRegisteredNames names;
  for (const TEntry& entry : Entries())
    names.push_back({Ucontrollersitf::ControllersFactoryName, entry.Name});
  for (const Uhandbookhistory::THistoryEntry& entry : Uhandbookhistory::HistoryEntries())
    names.push_back({Ucontrollersitf::ControllersFactoryName, entry.Name});
  // The factory name is empty because this object is not registered with the controllers factory.
  names.push_back({"", TEventedParamValues::RegisteredName});
  return names;
}

}  // namespace Urequestmodel

// A missing layer and a layer without a description both give an empty alias.
std::string Urequestmodel::AliasOf(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  return description ? description->Alias() : std::string();
}

// Empty text becomes a null value, so a missing key is not passed on as an empty string.
Variant Urequestmodel::KeyOf(const std::string& text) {
  return text.empty() ? Variant::Null() : Variant(text);
}

// A missing field, no current record and a null value all give Null, and the caller cannot tell
// them apart. The buffer is tested before IsNull because the field reads from the current record.
Variant Urequestmodel::ValueOf(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && data.ActiveBuffer() && !field->IsNull() ? field->Value() : Variant::Null();
}

std::string Urequestmodel::TextOf(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && data.ActiveBuffer() && !field->IsNull() ? field->AsString() : std::string();
}

// The fallback stands in for absent values only: a stored 0 comes back as 0, even with a fallback
// of -1.
int Urequestmodel::IntOf(TStaticSet& data, const char* name, int fallback) {
  TField* field = data.FindField(name);
  return field && data.ActiveBuffer() && !field->IsNull() ? field->AsInteger() : fallback;
}

// Collects the fields of type 14 or 19 whose aggregation type is 2, in the order of the
// description; without a layer or a description the list is empty.
std::vector<Urequestmodel::TDetailField> Urequestmodel::AggregatedDetailFields(
    const Ref<ILayer>& layer) {
  std::vector<TDetailField> details;
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  if (!fields) return details;
  // The walk moves the cursor of the fields description itself and leaves it at the end, so it
  // must not be started from inside another walk over the same object.
  for (fields->First(); !fields->Eof(); fields->Next())
    if ((fields->FieldType() == 14 || fields->FieldType() == 19) && fields->AggregationType() == 2)
      details.push_back({fields->FieldName(), fields->FieldType(), Text::Trim(fields->ClsName())});
  return details;
}

// Takes its names from AggregatedDetailFields, so both functions follow one selection rule and one
// order.
std::vector<std::string> Urequestmodel::AggregatedDetails(const Ref<ILayer>& layer) {
  std::vector<std::string> names;
  for (const TDetailField& detail : AggregatedDetailFields(layer)) names.push_back(detail.Name);
  return names;
}
