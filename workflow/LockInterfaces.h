// The data-edit lock model as other parts of the system reach it (the lock controllers of
// layers, the script library "Locks", the amendments tables, the change-request handbooks): a
// lock says which fields of a main layer and its details may be edited and whether records may
// be inserted or deleted, and applies only while its controller says that it fired; an ordered
// lock schema collects the locks of a layer.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Collections.h"
#include "platform/events/LayerInterfaces.h"

namespace Ulocks {
//! Layer operations of operation entries.
inline constexpr int kInsertRecords = 1;
inline constexpr int kDeleteRecords = 2;
inline constexpr int kAnyOperation = 3;
inline constexpr int kModifyFields = 4;
//! Lock actions of field and operation entries (any other value allows).
inline constexpr int kForbid = 1;
inline constexpr int kAllow = 2;
inline constexpr int kNoDecision = 3;
//! The event of a lock's controller object that asks whether the lock fired.
inline constexpr const char* kLockFiredEvent = "БлокировкаСработала";
//! The string field of a prepared layer that caches, per record, which locks fired.
inline constexpr const char* kLockCacheFieldForControllers = "LockCacheFieldForControllers";
//! The string field of a prepared layer that caches, per record, which fields are editable.
inline constexpr const char* kLockCacheField = "LockCacheField";
}  // namespace Ulocks

//! A field entry of a lock: a field (possibly with a path, "Detail.Field") and what the lock
//! does to it.
class ILockFieldInfo : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3B7E5D20-A9C4-4F61-8E35-71D0C2B9A648}");
  //! The field name.
  virtual std::string GetFieldName() = 0;
  //! The lock action (1 forbid, 3 no decision, any other value allows).
  virtual int GetLockAction() = 0;
};

//! An operation entry of a lock: a layer operation on the layer at a path from the main layer.
class IActionInfo : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{E4619A7C-2D35-4B80-9F1E-5C8A36D02B71}");
  //! The layer operation (1 insert, 2 delete, 3 any, 4 modify fields).
  virtual int GetLayerAction() = 0;
  //! The lock action.
  virtual int GetLockAction() = 0;
  //! The path from the main layer ("" the main layer; a trailing "*" is a prefix wildcard).
  virtual std::string GetPath() = 0;
};

//! Decides whether a lock fired for the current record of a layer.
class ILockController : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A0D73E95-4C18-4B2F-B6E7-19F52C8D4E03}");
  //! True when the lock fired; `noCache` set tells that the answer must not be cached.
  virtual bool IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, bool& noCache) = 0;
};

//! The entries of a lock as plain values, for the decision rule's inner loop: the indexed field
//! entries by folded name (Text::FoldCase) and the operation entries in list order.
struct TLockEntries {
  //! One operation entry.
  struct TOperation {
    int LayerAction;
    int LockAction;
    std::string Path;
  };
  std::unordered_map<std::string, int> Fields;  //!< folded field name -> lock action
  std::vector<TOperation> Operations;
};

//! A lock.
class ILockInfo : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6F2C81B4-E735-4D9A-A05C-8B3E17F96D24}");
  virtual std::string GetName() = 0;
  //! The order value: higher orders come first in a schema.
  virtual int GetOrder() = 0;
  //! The alias of the main layer the lock belongs to (empty: any).
  virtual std::string GetLayerAlias() = 0;
  virtual int GetFieldInfoCount() = 0;
  virtual Ref<ILockFieldInfo> GetFieldInfo(int index) = 0;
  virtual int GetActionInfoCount() = 0;
  virtual Ref<IActionInfo> GetActionInfo(int index) = 0;
  //! The object that decides whether the lock fired (an ILockController, an evented object or
  //! anything else: never fired).
  virtual Ref<IInterface> GetController() = 0;
  //! Stores a string property.
  virtual void SetProperty(const std::string& name, const std::string& value) = 0;
  //! A string property; empty when absent.
  virtual std::string GetProperty(const std::string& name) = 0;
  //! The field entry indexed under a field name (letter case ignored), or nil.
  virtual Ref<ILockFieldInfo> FindFieldInfo(const std::string& fieldName) = 0;
  //! A new list of the operation entries whose path is exactly `path`.
  virtual Ref<IList> GetActionInfosByPath(const std::string& path) = 0;
  //! Appends an operation entry.
  virtual void AddActionInfo(const Ref<IActionInfo>& entry) = 0;
  //! Appends a field entry and indexes it by its field name.
  virtual void AddFieldInfo(const Ref<ILockFieldInfo>& entry) = 0;
  //! Removes an operation entry; raises "Не удалось удалить объект ActionInfo из блокировки".
  virtual void RemoveActionInfo(const Ref<IActionInfo>& entry) = 0;
  //! Removes a field entry; raises "Не удалось удалить объект FieldInfo из блокировки".
  virtual void RemoveFieldInfo(const Ref<ILockFieldInfo>& entry) = 0;
  //! The entries as plain values, in step with the lock; nil when the lock keeps none (the rule
  //! then asks the entries one by one). Valid until the lock's entries change.
  virtual const TLockEntries* GetEntries() { return nullptr; }
};

//! An ordered lock schema: from the highest order to the lowest.
class ILockSchema : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{D95E04A3-7B61-4C2E-8F49-2A6C0E1B7D85}");
  virtual int GetCount() = 0;
  virtual Ref<ILockInfo> GetLock(int index) = 0;
  //! The list of locks itself.
  virtual Ref<IList> GetLocks() = 0;
  //! Inserts a lock before the first lock whose order is not above its own.
  virtual void AddLock(const Ref<ILockInfo>& lock) = 0;
  //! Removes a lock; raises "Неп удалось удалить объект ILockInfo из схемы блокировок".
  virtual void RemoveLock(const Ref<ILockInfo>& lock) = 0;
  //! A stamp that changes whenever the list of locks changes, unique in the process: cached
  //! per-record decisions are valid only under the stamp they were taken with.
  virtual uint64_t GetStamp() = 0;
};

//! A question asked of the locks of a schema (may a field be modified, a record inserted...).
class ILockVisitor : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{1C8B4F76-93E2-4A05-BD38-E7052A9C6F1B}");
  //! Asks a fired lock; `decided` tells whether it answered.
  virtual void Visit(const Ref<ILockInfo>& lock, bool& decided) = 0;
  //! Whether the lock has an entry that can answer (a question only: it changes no schema).
  virtual bool IsUsed(const Ref<ILockInfo>& lock) = 0;
  //! The answer (true = allowed).
  virtual bool GetResult() = 0;
};
