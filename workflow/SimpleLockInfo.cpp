/*
 * Holds the field and action entries of one lock and answers lookups on them by field name, by
 * path or as a whole through GetEntries. The two lists are the source; index_ and entries_ are
 * derived from them and must be kept in step by the methods that add and remove. Field data is
 * updated at once, while operations are only marked stale through operationsValid_ and rebuilt on
 * the next GetEntries. CreateFromMetaRec builds a lock from a stored record.
 */
#include "workflow/SimpleLockInfo.h"

#include "controllers/ControllerConnections.h"
#include "platform/core/Text.h"
#include "workflow/LockCtrls.h"
#include "workflow/LockMetaRec.h"

namespace {

// The folded form of a field name. A decision asks every lock of a schema for the same name in
// a row, so the last name folded is remembered.
const std::string& Folded(const std::string& name) {
  // One remembered pair per thread, so no locking is needed. The returned reference holds its
  // value only until the next call with another name on the same thread; copy it to keep it
  // longer.
  thread_local std::string lastName;
  thread_local std::string lastFolded;
  thread_local bool any = false;
  if (!any || name != lastName) {
    lastFolded = Text::FoldCase(name);
    lastName = name;
    any = true;
  }
  return lastFolded;
}

// Throws on an entry of the wrong type instead of returning null, so callers use the result
// without a check.
template <class I>
Ref<I> EntryAt(const Ref<IList>& list, int index) {
  Ref<I> entry = Supports<I>(list->Get(index));
  if (!entry) throw EInvalidCast();
  return entry;
}

}  // namespace

TSimpleLockInfo::TSimpleLockInfo(std::string name, int order, Ref<IList> fieldInfos,
                                 Ref<IList> actionInfos, Ref<IInterface> controller)
    : name_(std::move(name)),
      order_(order),
      fieldInfos_(std::move(fieldInfos)),
      actionInfos_(std::move(actionInfos)),
      controller_(std::move(controller)) {
  // Tests the members, because the parameters have already been moved from and would be empty
  // here.
  if (!fieldInfos_ || !actionInfos_ || !controller_)
    throw EBaseException("TSimpleLockInfo.Create: Неверные параметры!");
  // Indexed in list order, so of two entries with the same folded name the later one is found.
  for (int i = 0; i < fieldInfos_->Size(); ++i) IndexField(EntryAt<ILockFieldInfo>(fieldInfos_, i));
}

// Copies the record's entries into new info objects and new lists, so later additions and removals
// on the lock leave the record's own lists alone.
Ref<TSimpleLockInfo> TSimpleLockInfo::CreateFromMetaRec(const Ref<ILockMetaRec>& record) {
  Ref<TArrayList> fields = MakeRef<TArrayList>();
  Ref<IList> storedFields = record->Get_FieldLocks();
  for (int i = 0; i < storedFields->Size(); ++i) {
    Ref<ILockFieldMetaRec> entry = EntryAt<ILockFieldMetaRec>(storedFields, i);
    fields->Add(Ref<IInterface>(Ref<ILockFieldInfo>(
        MakeRef<TSimpleFieldInfo>(entry->Get_Field(), entry->Get_LockAction()))));
  }
  Ref<TArrayList> actions = MakeRef<TArrayList>();
  Ref<IList> storedActions = record->Get_LayerLocks();
  for (int i = 0; i < storedActions->Size(); ++i) {
    Ref<ILockLayerMetaRec> entry = EntryAt<ILockLayerMetaRec>(storedActions, i);
    actions->Add(Ref<IInterface>(Ref<IActionInfo>(MakeRef<TSimpleActionInfo>(
        entry->Get_LayerAction(), entry->Get_LockAction(), entry->Get_Path()))));
  }
  // Created even when the record has no handlers, since the constructor refuses a null controller.
  Ref<TLockCtrls> controller = MakeRef<TLockCtrls>();
  Ref<IList> handlers = record->Get_HandlerConnections();
  if (handlers && handlers->Size() > 0) {
    Ref<IList> made;
    Ucontrollerconnections::ConnectControllers(Ref<IInterface>(Ref<IObject>(controller)), nullptr,
                                               handlers, false, "", made);
  }
  Ref<TSimpleLockInfo> lock =
      MakeRef<TSimpleLockInfo>(record->Get_Name(), record->Get_Order(), Ref<IList>(fields),
                               Ref<IList>(actions), Ref<IInterface>(Ref<IObject>(controller)));
  // The constructor does not take the alias, so it is set on the finished object.
  lock->layerAlias_ = record->Get_LayerAlias();
  return lock;
}

// Both maps get the same folded key. The lock action is read at this moment; a later change inside
// the entry does not reach entries_.Fields until the entry is indexed again.
void TSimpleLockInfo::IndexField(const Ref<ILockFieldInfo>& entry) {
  std::string key = Text::FoldCase(entry->GetFieldName());
  entries_.Fields[key] = entry->GetLockAction();
  index_[std::move(key)] = entry;
}

// The size test also notices a list that grew or shrank without AddActionInfo or RemoveActionInfo:
// with 3 cached operations and 4 in the list, all are built anew.
const TLockEntries* TSimpleLockInfo::GetEntries() {
  if (!actionInfos_) return nullptr;
  const int count = actionInfos_->Size();
  if (!operationsValid_ || static_cast<int>(entries_.Operations.size()) != count) {
    entries_.Operations.clear();
    for (int i = 0; i < count; ++i) {
      Ref<IActionInfo> entry = EntryAt<IActionInfo>(actionInfos_, i);
      entries_.Operations.push_back(
          {entry->GetLayerAction(), entry->GetLockAction(), entry->GetPath()});
    }
    operationsValid_ = true;
  }
  // Points at the member, not a copy: later additions, removals and DoFinalize change what the
  // caller sees.
  return &entries_;
}

Ref<ILockFieldInfo> TSimpleLockInfo::GetFieldInfo(int index) {
  return EntryAt<ILockFieldInfo>(fieldInfos_, index);
}

Ref<IActionInfo> TSimpleLockInfo::GetActionInfo(int index) {
  return EntryAt<IActionInfo>(actionInfos_, index);
}

// A replaced value keeps its place and the spelling under which the name was first set.
void TSimpleLockInfo::SetProperty(const std::string& name, const std::string& value) {
  for (auto& [key, stored] : properties_)
    if (Text::SameText(key, name)) {
      stored = value;
      return;
    }
  properties_.emplace_back(name, value);
}

// Gives "" both for an unknown name and for an empty value.
std::string TSimpleLockInfo::GetProperty(const std::string& name) {
  for (const auto& [key, stored] : properties_)
    if (Text::SameText(key, name)) return stored;
  return "";
}

// The keys were folded when indexed, so the name asked for must be folded too. Null means the lock
// has no entry for the field.
Ref<ILockFieldInfo> TSimpleLockInfo::FindFieldInfo(const std::string& fieldName) {
  if (index_.empty()) return nullptr;
  auto it = index_.find(Folded(fieldName));
  return it == index_.end() ? nullptr : it->second;
}

// Paths are compared exactly, unlike field names. With no match the list is empty, not null.
Ref<IList> TSimpleLockInfo::GetActionInfosByPath(const std::string& path) {
  Ref<TArrayList> found = MakeRef<TArrayList>();
  for (int i = 0; i < actionInfos_->Size(); ++i) {
    Ref<IActionInfo> entry = EntryAt<IActionInfo>(actionInfos_, i);
    if (entry->GetPath() == path) found->Add(Ref<IInterface>(entry));
  }
  return found;
}

void TSimpleLockInfo::AddActionInfo(const Ref<IActionInfo>& entry) {
  if (!entry) throw EIllegalArgumentException(ClassName(), "Не задан элемент", "AddActionInfo");
  actionInfos_->Add(Ref<IInterface>(entry));
  // Needed although the size test would notice one addition: an addition and a removal between two
  // GetEntries calls leave the count unchanged.
  operationsValid_ = false;
}

// An earlier entry of the same name stays in the list but is hidden from FindFieldInfo by the new
// one.
void TSimpleLockInfo::AddFieldInfo(const Ref<ILockFieldInfo>& entry) {
  if (!entry) throw EIllegalArgumentException(ClassName(), "Не задан элемент", "AddFieldInfo");
  fieldInfos_->Add(Ref<IInterface>(entry));
  IndexField(entry);
}

// A null entry, one not in the list and an exception during removal all end in the same error.
void TSimpleLockInfo::RemoveActionInfo(const Ref<IActionInfo>& entry) {
  bool removed = false;
  try {
    removed = entry && actionInfos_->Remove(Ref<IInterface>(entry));
    operationsValid_ = false;
  } catch (const std::exception&) {
    removed = false;
  }
  if (!removed)
    throw EBaseException(ClassName(), "Не удалось удалить объект ActionInfo из блокировки",
                         "RemoveActionInfo");
}

void TSimpleLockInfo::RemoveFieldInfo(const Ref<ILockFieldInfo>& entry) {
  bool removed = false;
  try {
    removed = entry && fieldInfos_->Remove(Ref<IInterface>(entry));
    if (removed) {
      const std::string key = Text::FoldCase(entry->GetFieldName());
      auto it = index_.find(key);
      // Only the entry that holds the name affects the index. With A and then B under one name,
      // removing A changes nothing here, while removing B makes A the found entry again.
      if (it != index_.end() && it->second == entry) {
        index_.erase(it);
        entries_.Fields.erase(key);
        // Another entry of the same name still in the lock takes the name again (the last one,
        // as adding them in order would leave it).
        for (int i = fieldInfos_->Size() - 1; i >= 0; --i) {
          Ref<ILockFieldInfo> other = EntryAt<ILockFieldInfo>(fieldInfos_, i);
          if (Text::FoldCase(other->GetFieldName()) == key) {
            index_[key] = other;
            entries_.Fields[key] = other->GetLockAction();
            break;
          }
        }
      }
    }
  } catch (const std::exception&) {
    removed = false;
  }
  if (!removed)
    throw EBaseException(ClassName(), "Не удалось удалить объект FieldInfo из блокировки",
                         "RemoveFieldInfo");
}

std::string TSimpleLockInfo::ToString() {
  return name_ + " (" + std::to_string(order_) + ")";
}

// Drops the derived data and the controller before the base class finishes; with index_ empty,
// FindFieldInfo answers null from then on.
void TSimpleLockInfo::DoFinalize() {
  index_.clear();
  entries_ = TLockEntries{};
  operationsValid_ = false;
  controller_ = nullptr;
  TBaseObject::DoFinalize();
}
