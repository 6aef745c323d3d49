/*
 * Reads stored lock descriptions by following ID columns from one system layer to another. A lock
 * finds its field, operation and handler rows by its own ИД, a schema goes through its membership
 * rows to the locks, and a membership row resolves to exactly one lock and one schema. Each list
 * class names the columns it requires when it is bound, and the registration at the end ties each
 * list class to its layer alias.
 */
#include "workflow/LockMetaRec.h"

#include "layer-model/LayerRegisterDef.h"

using namespace Ulocks;

namespace {

// The one record of `alias` whose "ИД" is the value of `field` of `record`, as I; raises
// `message` from `method` unless exactly one record has it.
template <class I>
Ref<I> OneByID(TRecordAdapter& record, const char* alias, const char* field, const char* message,
               const char* method) {
  Ref<IList> found = record.SelectRelated(alias, "ИД", record.FieldAsString(field));
  // No match, several matches and a single match of another type all end in the same exception, so
  // callers get a usable record or none at all.
  Ref<I> result = found->Size() == 1 ? Supports<I>(found->Get(0)) : nullptr;
  if (!result) throw EBaseException(record.ClassName(), message, method);
  return result;
}

}  // namespace

Ref<IList> TLockMetaRec::Get_FieldLocks() {
  return SelectRelated(kLockFieldsAlias, "ИДБлокировки", FieldAsString("ИД"));
}

Ref<IList> TLockMetaRec::Get_LayerLocks() {
  return SelectRelated(kLockOperationsAlias, "ИДБлокировки", FieldAsString("ИД"));
}

Ref<IList> TLockMetaRec::Get_HandlerConnections() {
  // A handler row refers to its lock through ИДЗаголовка, unlike the two lookups above, which go
  // by ИДБлокировки.
  return SelectRelated(Ulayerdefs::kHandlerConnectionsAlias, "ИДЗаголовка", FieldAsString("ИД"));
}

Ref<IList> TLockSchemaMetaRec::Get_Locks() {
  Ref<IList> rows = SelectRelated(kLocksInSchemaAlias, "ИДЗаголовка", FieldAsString("ИД"));
  Ref<TArrayList> locks = MakeRef<TArrayList>();
  for (int i = 0; i < rows->Size(); ++i) {
    Ref<ILockInSchemaMetaRec> row = Supports<ILockInSchemaMetaRec>(rows->Get(i));
    if (!row) throw EInvalidCast();
    // GetLock raises when the lock is absent or its ИД is not unique, so one bad row fails the
    // whole call instead of giving a shorter list. Two rows naming the same lock add it twice.
    locks->Add(Ref<IInterface>(row->GetLock()));
  }
  return locks;
}

Ref<ILockMetaRec> TLockInSchemaMetaRec::GetLock() {
  return OneByID<ILockMetaRec>(*this, kLocksAlias, "ИДБлокировки",
                               "Не удалось найти запись блокировки", "GetLock");
}

Ref<ILockSchemaMetaRec> TLockInSchemaMetaRec::GetSchema() {
  return OneByID<ILockSchemaMetaRec>(*this, kLockSchemasAlias, "ИДЗаголовка",
                                     "Не удалось найти запись схемы блокировок", "GetSchema");
}

void TLockMetaRecList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"СсылкаНаСлой", "НаименованиеБлокировки", "Примечание", "Порядок",
                           "ИДВладельца", "АлиасСлоя"})
    RequiredColumn(name);
  // ИД comes last to break ties, so locks with the same СсылкаНаСлой and Порядок still have a
  // fixed order.
  GetData()->SetIndexFieldNames("СсылкаНаСлой;Порядок;ИД");
}

void TLockFieldMetaRecList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  // The columns that the getters of TLockFieldMetaRec read besides ИД.
  for (const char* name : {"ИДБлокировки", "ПолеСлоя", "ДействиеБлокировки"}) RequiredColumn(name);
}

void TLockLayerMetaRecList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИДБлокировки", "ДействиеСлоя", "ДействиеБлокировки", "ПутьКСлою"})
    RequiredColumn(name);
}

void TLockSchemaMetaRecList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("ИмяСхемы");
}

void TLockInSchemaMetaRecList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  // The two ends of a membership: GetLock searches by the first, GetSchema and the schema's
  // Get_Locks by the second.
  for (const char* name : {"ИДБлокировки", "ИДЗаголовка"}) RequiredColumn(name);
}

namespace Ulocks {

void RegisterLockMetaLists() {
  // The alias and the class must stay paired: each list builds its own record type, and Get_Locks,
  // for one, raises EInvalidCast on a row that is not an ILockInSchemaMetaRec.
  Uentitymanager::RegisterEntityListClass<TLockMetaRecList>(kLocksAlias);
  Uentitymanager::RegisterEntityListClass<TLockFieldMetaRecList>(kLockFieldsAlias);
  Uentitymanager::RegisterEntityListClass<TLockLayerMetaRecList>(kLockOperationsAlias);
  Uentitymanager::RegisterEntityListClass<TLockSchemaMetaRecList>(kLockSchemasAlias);
  Uentitymanager::RegisterEntityListClass<TLockInSchemaMetaRecList>(kLocksInSchemaAlias);
}

}  // namespace Ulocks
