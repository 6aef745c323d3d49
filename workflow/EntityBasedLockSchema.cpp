/*
 * Keeps the locks of a schema from the highest order to the lowest and marks each change of the
 * list with a new stamp. A schema is filled from a description, whose lock names go through the
 * object factory, or from a ready list; both ways end in AddLock, which chooses the position.
 * TLockList itself does not sort, so an insertion made directly into the list handed out by
 * GetLocks must keep the order itself. It holds each lock in two parallel vectors that have to
 * change together.
 */
#include "workflow/EntityBasedLockSchema.h"

#include <atomic>

#include "platform/core/GlobalVars.h"
#include "workflow/LockMetaRec.h"

namespace {

// One counter serves all lists, so two different lists do not share a stamp either. The first
// stamp given out is 1.
uint64_t NewStamp() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

Ref<ILockInfo> AsLock(const Ref<IInterface>& item) {
  Ref<ILockInfo> lock = Supports<ILockInfo>(item);
  if (!lock) throw EInvalidCast();
  return lock;
}

}  // namespace

// ---- TLockList ---------------------------------------------------------------------------------

TLockList::TLockList() : stamp_(NewStamp()) {}

void TLockList::Changed() {
  stamp_ = NewStamp();
}

Ref<IInterface> TLockList::Get(int index) {
  CheckIndex(index, Size(), "Get");
  return items_[index];
}

void TLockList::Insert(int index, const Ref<IInterface>& item) {
  // One past the end is allowed here, which is how a lock is appended.
  CheckIndex(index, Size() + 1, "Insert");
  // The cast comes before either vector is touched, so a refused item leaves the contents and the
  // stamp as they were.
  Ref<ILockInfo> lock = AsLock(item);
  items_.insert(items_.begin() + index, item);
  locks_.insert(locks_.begin() + index, lock);
  Changed();
}

Ref<IInterface> TLockList::Delete(int index) {
  CheckIndex(index, Size(), "Delete");
  Ref<IInterface> item = items_[index];
  items_.erase(items_.begin() + index);
  locks_.erase(locks_.begin() + index);
  Changed();
  return item;
}

Ref<IInterface> TLockList::Replace(int index, const Ref<IInterface>& item) {
  CheckIndex(index, Size(), "Replace");
  Ref<ILockInfo> lock = AsLock(item);
  Ref<IInterface> old = items_[index];
  items_[index] = item;
  locks_[index] = lock;
  Changed();
  return old;
}

void TLockList::Clear() {
  items_.clear();
  locks_.clear();
  Changed();
}

void TLockList::DoFinalize() {
  Clear();
  TAbstractList::DoFinalize();
}

// ---- TEntityBasedLockSchema --------------------------------------------------------------------

TEntityBasedLockSchema::TEntityBasedLockSchema(const Ref<ILockSchemaMetaRec>& record) {
  Ref<IList> descriptions = record->Get_Locks();
  for (int i = 0; i < descriptions->Size(); ++i) {
    Ref<ILockMetaRec> description = Supports<ILockMetaRec>(descriptions->Get(i));
    const std::string name = description ? description->Get_Name() : std::string();
    Ref<ILockInfo> lock;
    bool made = false;
    // A false answer, a null lock and an exception from the factory all lead to the one error
    // below, which names the lock.
    try {
      made = Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockInfo>(name, lock) && lock;
    } catch (const EBaseException&) {
      made = false;
    }
    if (!made)
      throw EBaseException(ClassName(), "Не удалось создать блокировку под именем " + name,
                           "InitLocks");
    AddLock(lock);
  }
}

Ref<TEntityBasedLockSchema> TEntityBasedLockSchema::CreateFromLocks(const Ref<IList>& locks) {
  Ref<TEntityBasedLockSchema> schema = MakeRef<TEntityBasedLockSchema>();
  // A null list gives an empty schema; an item that is no lock raises EInvalidCast.
  for (int i = 0; locks && i < locks->Size(); ++i) schema->AddLock(AsLock(locks->Get(i)));
  return schema;
}

Ref<ILockInfo> TEntityBasedLockSchema::GetLock(int index) {
  return AsLock(locks_->Get(index));
}

void TEntityBasedLockSchema::AddLock(const Ref<ILockInfo>& lock) {
  if (!lock) throw EIllegalArgumentException(ClassName(), "Не задана блокировка", "AddLock");
  const int order = lock->GetOrder();
  int at = locks_->Size();
  // The new lock goes before the first one whose order is not higher. Adding 20 to 30, 20, 10
  // stops at index 1, so among equal orders the latest added is asked first; adding 5 finds no
  // such place and goes to the end.
  for (int i = 0; i < locks_->Size(); ++i)
    if (locks_->LockAt(i)->GetOrder() <= order) {
      at = i;
      break;
    }
  locks_->Insert(at, Ref<IInterface>(lock));
}

void TEntityBasedLockSchema::RemoveLock(const Ref<ILockInfo>& lock) {
  bool removed = false;
  try {
    // A null lock, a lock not in the list and an exception during removal are all reported by the
    // same error.
    removed = lock && locks_->Remove(Ref<IInterface>(lock));
  } catch (const std::exception&) {
    removed = false;
  }
  if (!removed)
    throw EBaseException(ClassName(), "Неп удалось удалить объект ILockInfo из схемы блокировок",
                         "RemoveLockInfo");
}

Ref<IStringKeyMap> TEntityBasedLockSchema::GetChildObjects() {
  Ref<TStringKeyMap> children = MakeRef<TStringKeyMap>();
  for (int i = 0; i < locks_->Size(); ++i) {
    ILockInfo* lock = locks_->LockAt(i);
    const std::string name = lock->GetName();
    // Of several locks with one name, the earliest in the list is kept.
    if (!children->ContainsKey(name)) children->Put(name, Ref<IInterface>(lock));
  }
  return children;
}

std::string TEntityBasedLockSchema::GetStructureText() {
  Ref<IStringKeyMap> children = GetChildObjects();
  std::string text;
  for (int i = 0; i < children->Size(); ++i) {
    if (i) text += "\r\n";
    text += children->KeyAt(i);
  }
  return text;
}

void TEntityBasedLockSchema::DoFinalize() {
  // The list is emptied rather than just released, so whoever still holds it from GetLocks sees no
  // locks and a new stamp.
  locks_->Clear();
  TBaseObject::DoFinalize();
}
