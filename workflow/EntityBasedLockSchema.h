// Lock schemas: the locks of a layer in the order they are asked, from the highest order to the
// lowest.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Collections.h"
#include "platform/events/ObjectStructure.h"
#include "workflow/LockInterfaces.h"

class ILockSchemaMetaRec;

//! The list of a schema's locks: only locks go in, and every change takes a new stamp, so that
//! per-record decisions cached under an older stamp are taken again (positions in the cache
//! follow the list, and a change would shift them onto other locks).
class TLockList : public TAbstractList {
 public:
  QUILLON_CLASS(TLockList, TAbstractList)
  TLockList();
  int Size() override { return static_cast<int>(items_.size()); }
  Ref<IInterface> Get(int index) override;
  //! Raises EInvalidCast for an item that is no lock.
  void Insert(int index, const Ref<IInterface>& item) override;
  Ref<IInterface> Delete(int index) override;
  //! Raises EInvalidCast for an item that is no lock.
  Ref<IInterface> Replace(int index, const Ref<IInterface>& item) override;
  void Clear() override;
  //! The lock at an index, without a query (index checked by the caller).
  ILockInfo* LockAt(int index) const { return locks_[index].get(); }
  //! The lock at an index as the list holds it (index checked by the caller).
  const Ref<ILockInfo>& LockRefAt(int index) const { return locks_[index]; }
  //! The stamp of the current contents (unique in the process).
  uint64_t Stamp() const { return stamp_; }

 protected:
  void DoFinalize() override;

 private:
  void Changed();
  std::vector<Ref<IInterface>> items_;
  std::vector<Ref<ILockInfo>> locks_;  // the same objects as locks
  uint64_t stamp_;
};

//! A lock schema, built from its description or from locks made in code. The developer tools
//! see its locks as its child objects (each name once) and their names as its text.
class TEntityBasedLockSchema : public TBaseObject,
                               public virtual ILockSchema,
                               public virtual IObjectStructure {
 public:
  QUILLON_CLASS(TEntityBasedLockSchema, TBaseObject)
  //! An empty schema.
  TEntityBasedLockSchema() = default;
  //! The schema of a description: every lock of it is created by its name through the object
  //! registry (served by "System.Locks"); raises "Не удалось создать блокировку под именем " +
  //! name when one cannot be.
  explicit TEntityBasedLockSchema(const Ref<ILockSchemaMetaRec>& record);
  //! A schema of the given locks, added in list order.
  static Ref<TEntityBasedLockSchema> CreateFromLocks(const Ref<IList>& locks);

  int GetCount() override { return locks_->Size(); }
  Ref<ILockInfo> GetLock(int index) override;
  Ref<IList> GetLocks() override { return Ref<IList>(locks_); }
  void AddLock(const Ref<ILockInfo>& lock) override;
  //! Raises "Неп удалось удалить объект ILockInfo из схемы блокировок" for a lock it does not
  //! hold.
  void RemoveLock(const Ref<ILockInfo>& lock) override;
  uint64_t GetStamp() override { return locks_->Stamp(); }

  Ref<IStringKeyMap> GetChildObjects() override;
  std::string GetStructureText() override;

  //! The list itself.
  TLockList& Locks() const { return *locks_; }

 protected:
  void DoFinalize() override;

 private:
  Ref<TLockList> locks_ = MakeRef<TLockList>();
};
