/*
 * Keeps one entity object per record of a data set, created on first request and remembered as an
 * object handle in the record's kEntityIndexField column. TDataSetLayer hooks the data set's
 * operations and turns storing, deleting and cancelling into named events. TLayerEntityList
 * subscribes to these in Initialize, and its TRefreshRecordInEntityList listeners release the
 * entity of the affected record. The list shares the data set and its cursor with the layer, so
 * lookups and selections move the current record. Initialize must run before entities are
 * requested, and Finalize releases them and drops the subscriptions.
 */
#include "layer-model/LayerEntityList.h"

#include "layer-model/LayerDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Hooks.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"

namespace {
constexpr const char* kBeforePost = "ДоПринятияИзменений";
constexpr const char* kBeforeDelete = "ДоУдаленияЗаписи";
constexpr const char* kBeforeCancel = "ДоОтменыРедактированияЗаписи";
constexpr const char* kAfterSave = "ПослеСохраненияИзменений";
constexpr const char* kAfterCancel = "ПослеОтменыИзменений";

// A stub that does not keep its layer alive.
class TEntityLayerStub : public TInterfacedObject, public virtual IEntityLayerStub {
 public:
  explicit TEntityLayerStub(const Ref<IEntityLayer>& layer) : layer_(layer) {}
  // Gives null once the layer is gone, so callers must check the result.
  Ref<IEntityLayer> GetEntityLayer() override { return layer_.Lock(); }

 private:
  WeakRef<IEntityLayer> layer_;
};

// Restores a data set's filter whatever happens while it is set.
struct TFilterGuard {
  TStaticSet& Set;
  // Runs on normal return and on an exception alike. Errors are swallowed because one leaving a
  // destructor during unwinding would end the program.
  ~TFilterGuard() {
    try {
      Set.SetFiltered(false);
      Set.SetFilter("");
    } catch (...) {
    }
  }
};
}  // namespace

// ---- TDataSetLayer -----------------------------------------------------------------------------

TDataSetLayer::TDataSetLayer(std::string alias, Ref<TStaticSet> data, Ref<IVariables> context)
    : alias_(std::move(alias)), data_(std::move(data)), context_(std::move(context)) {
  if (!context_) context_ = CoVariables::Create();
  // The hook holds a bare pointer to this layer, so the connection must not outlive it; DoFinalize
  // removes it.
  beforeOperation_ = Udatasethooks::ConnectBeforeOperation(
      *data_, TOperationEvent{&TDataSetLayer::BeforeOperation, this});
}

TDataSetLayer::~TDataSetLayer() = default;

void TDataSetLayer::BeforeOperation(void* self, TStaticSet&, int code) {
  auto* layer = static_cast<TDataSetLayer*>(self);
  // 7 stores a new or edited record, 5 deletes one, 0 cancels an edit or an insertion.
  const char* event = code == 7   ? kBeforePost
                      : code == 5 ? kBeforeDelete
                      : code == 0 ? kBeforeCancel
                                  : nullptr;
  // Other operation codes raise no event.
  if (!event) return;
  Ref<TParamValues> params = TParamValues::Create();
  params->Set_Value("Слой", Variant(Ref<IInterface>(static_cast<IEntityLayer*>(layer))));
  layer->FireEvent(event, params);
}

// An open edit or insertion is posted first so that it is part of what CommitUpdates takes. That
// post passes through the hook, so the before-post event comes ahead of the after-save event.
void TDataSetLayer::SaveEntityChanges() {
  if (data_->State() == dsEdit || data_->State() == dsInsert) data_->Post();
  data_->CommitUpdates();
  FireEvent(kAfterSave, TParamValues::Create());
}

void TDataSetLayer::CancelChanges() {
  if (data_->State() == dsEdit || data_->State() == dsInsert) data_->Cancel();
  data_->CancelUpdates();
  FireEvent(kAfterCancel, TParamValues::Create());
}

// The stub is made once and reused. It refers back weakly, so the layer holding its stub forms no
// ownership cycle.
Ref<IEntityLayerStub> TDataSetLayer::GetEntityStub() {
  if (!stub_) stub_ = MakeRef<TEntityLayerStub>(Ref<IEntityLayer>(this));
  return stub_;
}

void TDataSetLayer::DoFinalize() {
  // Disconnected before the base class finalizes, so no data set operation reaches a layer whose
  // events are being taken down.
  beforeOperation_.Remove();
  TEventedObject::DoFinalize();
}

// ---- TLayerEntityList --------------------------------------------------------------------------

TLayerEntityList::~TLayerEntityList() {
  // A list dropped without Finalize still lets go of the entities its records keep.
  if (!Finalized() && data_ && entityIndex_) {
    // A finalized list has already done this in Clear, and without Initialize there is no column
    // to read handles from.
    for (TRecordBuffer record : data_->Relation().Records()) ReleaseEntity(record);
  }
}

// The order matters: heldLayer_ and data_ are set before BindColumns, because its overrides look
// up columns in the data set and key fields through the layer. Posting and deleting share one
// listener, while cancelling gets its own, made with the flag true, since it must release only the
// entity of an insertion.
void TLayerEntityList::Initialize(const Ref<IEntityLayer>& layer) {
  heldLayer_ = layer;
  data_ = layer->GetEntityData();
  entityIndex_ = data_->FieldByName(kEntityIndexField)->Sector();
  alias_ = layer->GetEntityAlias();
  BindColumns(alias_);
  refresher_ = MakeRef<TRefreshRecordInEntityList>(this);
  layer->ConnectController(kBeforePost, refresher_);
  layer->ConnectController(kBeforeDelete, refresher_);
  canceller_ = MakeRef<TRefreshRecordInEntityList>(this, true);
  layer->ConnectController(kBeforeCancel, canceller_);
  clearCount_ = 0;
}

std::string TLayerEntityList::ToString() {
  return ClassName() + ": " + alias_;
}

void TLayerEntityList::BindColumns(const std::string&) {}

TSector* TLayerEntityList::RequiredColumn(const std::string& name) {
  return data_->FieldByName(name)->Sector();
}

Ref<TRecordAdapter> TLayerEntityList::NewRecordAdapter(TRecordBuffer record) {
  return MakeRef<TRecordAdapter>(this, record);
}

ClassRef TLayerEntityList::GetRecordClass() const {
  return TRecordAdapter::StaticClass();
}

int TLayerEntityList::Size() {
  return data_ ? data_->RecordCount() : 0;
}

// Indexes start at 0 and record numbers at 1, so Get(0) moves to record 1. The cursor stays there
// afterwards.
Ref<IInterface> TLayerEntityList::Get(int index) {
  CheckIndex(index, Size(), "Get");
  data_->SetRecNo(index + 1);
  return GetCurrentEntity();
}

// An index out of range is ignored, and the result is null in either case.
Ref<IInterface> TLayerEntityList::Delete(int index) {
  if (index >= 0 && index < Size()) {
    data_->SetRecNo(index + 1);
    data_->Delete();
  }
  return nullptr;
}

void TLayerEntityList::Insert(int, const Ref<IInterface>&) {
  throw ENotImplemented("TLayerEntityList.Insert: метод не реализован");
}

Ref<IInterface> TLayerEntityList::Replace(int, const Ref<IInterface>&) {
  throw ENotImplemented("TLayerEntityList.Replace: метод не реализован");
}

// The column is emptied before the object is finalized, so a nested call for the same record finds
// null and returns instead of releasing the handle twice. The handle is given up last, as it is
// still needed to resolve the object. A null record or one without an entity is skipped.
void TLayerEntityList::ReleaseEntity(TRecordBuffer record) {
  if (!record || entityIndex_->BufIsNull(record)) return;
  int64_t handle = entityIndex_->GetBufVariant(record).AsInteger();
  entityIndex_->SetBufVariant(record, Variant::Null());
  if (Ref<IObject> object = Supports<IObject>(ObjectHandles::Resolve(handle))) object->Finalize();
  ObjectHandles::Release(handle);
}

void TLayerEntityList::ReleaseCurrentEntity() {
  // A record being inserted keeps its entity, so one obtained while filling in a new record
  // survives the first post.
  if (!data_ || data_->State() == dsInsert) return;
  ReleaseEntity(data_->ActiveBuffer());
}

// The counter rises even when no entity was released, for example on posting an insertion.
void TLayerEntityList::RecordRefreshed() {
  ReleaseCurrentEntity();
  ++clearCount_;
}

// Cancelling an insertion discards the record, so its entity must go too. Cancelling an edit
// leaves the record and its entity in place.
void TLayerEntityList::ReleaseInsertedEntity() {
  if (data_ && data_->State() == dsInsert) ReleaseEntity(data_->ActiveBuffer());
}

void TLayerEntityList::Clear() {
  if (data_) {
    if (data_->Filtered()) data_->SetFiltered(false);
    data_->CancelRange();
    // Entities are released while their records still exist, since the rows hold the handles.
    for (TRecordBuffer record : data_->Relation().Records()) ReleaseEntity(record);
    data_->Clear();
  }
  ++clearCount_;
}

// Repeated calls on one record return the same object, because the first call stores its handle in
// the column. Without a current record the result is null.
Ref<IEntity> TLayerEntityList::GetCurrentEntity() {
  TRecordBuffer record = data_->ActiveBuffer();
  if (!record) return nullptr;
  if (entityIndex_->BufIsNull(record)) {
    Ref<TRecordAdapter> adapter = NewRecordAdapter(record);
    Ref<IEntity> entity(adapter);
    int64_t handle = ObjectHandles::Acquire(Ref<IInterface>(entity));
    entityIndex_->SetBufVariant(record, Variant(static_cast<int32_t>(handle)));
    return entity;
  }
  return ObjectHandles::ResolveAs<IEntity>(entityIndex_->GetBufVariant(record).AsInteger());
}

// The new adapter is not stored in the index column, so it is separate from the record's kept
// entity and LocateEntity does not accept it. A null record means the current one.
Ref<IEntity> TLayerEntityList::CreateEntity(TRecordBuffer record) {
  return Ref<IEntity>(NewRecordAdapter(record ? record : data_->ActiveBuffer()));
}

// Moves the cursor only for an adapter of this list that is the very object its record's handle
// resolves to; otherwise returns false.
bool TLayerEntityList::LocateEntity(const Ref<IInterface>& entity) {
  Ref<IEntity> e = Supports<IEntity>(entity);
  // A finalized entity's record may be gone: its buffer is not touched again.
  if (!e || e->Finalized()) return false;
  auto* adapter = dynamic_cast<TRecordAdapter*>(e.get());
  if (!adapter || adapter->OwnerList().get() != this) return false;
  TRecordBuffer record = adapter->GetRecordBuffer();
  if (entityIndex_->BufIsNull(record)) return false;
  Ref<IEntity> kept =
      ObjectHandles::ResolveAs<IEntity>(entityIndex_->GetBufVariant(record).AsInteger());
  if (kept.get() != e.get()) return false;
  return data_->GotoRecord(record);
}

// Searches by the data set's current index, which the indexed lists set in BindColumns.
Ref<IEntity> TLayerEntityList::FindByKey(const std::vector<Variant>& values) {
  return data_->FindKey(values) ? GetCurrentEntity() : nullptr;
}

Ref<IEntity> TLayerEntityList::FindByKey(const std::string& fields, const Variant& values) {
  return data_->Locate(fields, values, loCaseInsensitive) ? GetCurrentEntity() : nullptr;
}

void TLayerEntityList::ThrowNotSupported() {
  throw EBaseException(
      "TLayerEntityList.FindByKey: Запрашиваемый интерфейс не поддерживается "
      "объектом");
}

// Returns the kept entities of the matching records, or an empty list when none match. Afterwards
// the data set is unfiltered with an empty filter text.
Ref<IList> TLayerEntityList::Select(const std::string& filter) {
  Ref<TArrayList> result = MakeRef<TArrayList>();
  TFilterGuard guard{*data_};
  data_->SetFilter(filter);
  data_->SetFiltered(true);
  for (data_->First(); !data_->Eof(); data_->Next()) result->Add(GetCurrentEntity());
  return result;
}

// The values bound the current index, so an index must be set first. The guard cancels the range
// even when the loop throws.
Ref<IList> TLayerEntityList::SelectByScope(const std::vector<Variant>& values) {
  Ref<TArrayList> result = MakeRef<TArrayList>();
  struct TRangeGuard {
    TStaticSet& Set;
    ~TRangeGuard() {
      try {
        Set.CancelRange();
      } catch (...) {
      }
    }
  } guard{*data_};
  data_->SetScope(values);
  for (data_->First(); !data_->Eof(); data_->Next()) result->Add(GetCurrentEntity());
  return result;
}

// The reference is copied before heldLayer_ is cleared. A second call finds heldLayer_ empty and
// changes nothing.
void TLayerEntityList::OwnedByLayer() {
  if (!heldLayer_) return;
  ownerLayer_ = heldLayer_;
  heldLayer_ = nullptr;
}

Ref<ILayersEntityManager> TLayerEntityList::GetEntityManager() {
  Ref<IEntityLayer> layer = GetLayer();
  return layer ? Supports<ILayersEntityManager>(layer->GetEntityManagerObject()) : nullptr;
}

// The layer's field description decides when there is one; otherwise the data set's own field
// does.
bool TLayerEntityList::IsFieldRequired(const std::string& fieldName) {
  Ref<ILayer> layer = Supports<ILayer>(GetLayer());
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  if (Ref<ILayerFieldsDescription> fields =
          description ? description->GetFieldsDescription() : nullptr)
    return fields->FindByName(fieldName)->Required() != 0;
  return data_->FieldByName(fieldName)->Required();
}

// Joins the role 1 fields in description order: fields A and B give "A;B". Without a description
// the result is empty.
std::string TLayerEntityList::KeyFieldNames() {
  Ref<ILayer> layer = Supports<ILayer>(GetLayer());
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  std::string names;
  if (fields)
    for (fields->First(); !fields->Eof(); fields->Next())
      if (fields->FieldRole() == 1) names += (names.empty() ? "" : ";") + fields->FieldName();
  return names;
}

void TLayerEntityList::DoFinalize() {
  // Entities are released first, while the data set and the layer are still attached.
  Clear();
  // A layer that owns the list and is ending drops its connections itself.
  if (Ref<IEntityLayer> layer = GetLayer(); layer && refresher_) {
    layer->DisconnectController(kBeforePost, refresher_);
    layer->DisconnectController(kBeforeDelete, refresher_);
    layer->DisconnectController(kBeforeCancel, canceller_);
  }
  TAbstractList::DoFinalize();
}

// ---- TIndexedLayerEntityList -------------------------------------------------------------------

void TIndexedLayerEntityList::BindColumns(const std::string&) {
  GetData()->SetIndexFieldNames(KeyFieldNames());
}

// ---- TIDIndexedLayerEntityList -----------------------------------------------------------------

void TIDIndexedLayerEntityList::BindColumns(const std::string& alias) {
  TLayerEntityList::BindColumns(alias);
  id_ = RequiredColumn("ИД");
  // With this index FindByKey({5}) finds the record whose "ИД" is 5.
  GetData()->SetIndexFieldNames("ИД");
}

// ---- TRefreshRecordInEntityList ----------------------------------------------------------------

void TRefreshRecordInEntityList::Perform(const Ref<IParamValues>&) {
  // The list is held weakly, so an event arriving after it is gone does nothing; the locked
  // reference keeps it alive during the call.
  Ref<TLayerEntityList> list = list_.Lock();
  if (!list) return;
  if (cancelling_)
    list->ReleaseInsertedEntity();
  else
    list->RecordRefreshed();
}
