/*
 * Decides whether the locks of a schema let a field be modified or a record be inserted or
 * deleted. RunLockVisitor walks the locks in list order, passes over those that have no entry for
 * the question or belong to another main layer, finds out whether each remaining one fired, and
 * stops at the first fired lock that decides. Whether a lock fired does not depend on the
 * question, so it can be cached in the record as one letter per lock, under the schema's stamp,
 * and reused by other visitors. CollectLockHints asks the controllers without that cache and then
 * fetches the hint text.
 */
#include "workflow/LockRule.h"

#include <charconv>

#include "layer-model/LayerDescription.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "workflow/EntityBasedLockSchema.h"

namespace Ulocks {

namespace {

constexpr const char* kResetHintsController = "Платформа.Подсказки.СброситьКонтекст";
constexpr const char* kHintsTextController = "Платформа.Подсказки.ПолучитьТекст";
constexpr const char* kHintsContext = "$Locks";

// The controller registered under `name`, or nil when nothing serves it.
Ref<IController> OptionalController(const char* name) {
  // Only the unsupported-class error turns into nil; any other exception goes on to the caller.
  try {
    return Ucontrollersitf::CreateController(name);
  } catch (const EClassNotSupported&) {
    return nullptr;
  }
}

// The alias of the main layer, read once per decision and only when a lock asks for it.
class TMainAlias {
 public:
  explicit TMainAlias(const Ref<ILayer>& mainLayer) : layer_(mainLayer) {}
  // Whether a lock of `alias` applies under the main layer (an empty alias applies everywhere).
  bool Applies(const std::string& alias) {
    if (alias.empty()) return true;
    // A flag marks the read because an empty alias_ is also a valid outcome: with no layer or no
    // description it stays empty, and then only locks without an alias apply.
    if (!read_) {
      Ref<ILayerDescription> description = layer_ ? layer_->GetDescription() : nullptr;
      alias_ = description ? description->Alias() : std::string();
      read_ = true;
    }
    return Text::SameText(alias, alias_);
  }

 private:
  // A reference, not a copy: the Ref given to the constructor must outlive this object.
  const Ref<ILayer>& layer_;
  std::string alias_;
  bool read_ = false;
};

// The text of the cache field in the current record ("" when null): a view into the record for
// a text column, else `copy` holding the value as text.
std::string_view CacheText(TField& field, std::string& copy) {
  TStaticSet* data = field.DataSet();
  TSector* sector = field.Sector();
  TRecordBuffer buffer = data && sector ? data->ActiveBuffer() : nullptr;
  // A missing data set, sector or active record reads like a null field, so the caller simply
  // starts with an empty cache.
  if (!buffer || sector->BufIsNull(buffer)) return {};
  if (sector->Kind() == ckShortString || sector->Kind() == ckLongString)
    return sector->GetBufText(buffer);
  copy = sector->GetBufString(buffer);
  return copy;
}

}  // namespace

std::string JoinLockPath(const std::string& path, const std::string& fieldName) {
  // "Detail" and "Sum" give "Detail.Sum"; with an empty path the field name stands alone.
  return path.empty() ? fieldName : path + "." + fieldName;
}

bool LockPathMatches(std::string_view pattern, std::string_view path) {
  // "Det*" matches "Det" and "Detail". The main layer's empty path skips this branch, so "*"
  // matches every detail path but not the main layer, which needs an empty pattern. Letter case
  // counts here, unlike in field names.
  if (!pattern.empty() && pattern.back() == '*' && !path.empty()) {
    const std::string_view prefix = pattern.substr(0, pattern.size() - 1);
    return path.substr(0, prefix.size()) == prefix;
  }
  return pattern == path;
}

bool IsLockTriggered(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer,
                     const Ref<IInterface>& controller, bool& noCache) {
  noCache = false;
  // An object may offer both interfaces; testing this one first takes the direct call and avoids
  // the named parameters.
  if (Ref<ILockController> lock = Supports<ILockController>(controller))
    return lock->IsLocked(layer, mainLayer, noCache);
  if (Ref<IConnectionPoints> evented = Supports<IConnectionPoints>(controller)) {
    Ref<TParamValues> params = TParamValues::Create();
    params->Set_Value("ГлавныйСлой", Variant(Ref<IInterface>(mainLayer)));
    params->Set_Value("Слой", Variant(Ref<IInterface>(layer)));
    // Preset so that an event nobody answers means "not fired" and the read at the end finds a
    // value.
    params->Set_Value("Результат", Variant(false));
    evented->FireEvent(kLockFiredEvent, params);
    if (params->Exists("ЗапретитьКэшированиеРезультата"))
      noCache = params->Get_AsBoolean("ЗапретитьКэшированиеРезультата");
    return params->Get_AsBoolean("Результат");
  }
  return false;
}

std::string_view CachedLockLetters(std::string_view text, uint64_t stamp) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  uint64_t written = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + colon, written);
  // The number must fill everything before the colon and equal the stamp. With stamp 42, "42:EDX"
  // gives "EDX", while "41:EDX", "4a:EDX", ":EDX" and "EDX" give nothing, so letters taken under
  // another list of locks are not used.
  if (error != std::errc() || end != text.data() + colon || written != stamp) return {};
  return text.substr(colon + 1);
}

std::string LockCacheText(uint64_t stamp, std::string_view letters) {
  std::string text = std::to_string(stamp);
  text += ':';
  text += letters;
  return text;
}

bool RunLockVisitor(const Ref<ILockSchema>& schema, const Ref<ILayer>& layer,
                    const Ref<ILayer>& mainLayer, bool isCurrentRecord,
                    const Ref<ILockVisitor>& visitor, TField* cacheField) {
  Ref<IList> locks = schema->GetLocks();
  const size_t count = static_cast<size_t>(locks->Size());
  const uint64_t stamp = schema->GetStamp();
  std::string copy;
  const std::string_view read = cacheField ? CacheText(*cacheField, copy) : std::string_view();
  const std::string_view cached = CachedLockLetters(read, stamp);
  bool changed = cached.size() < count;
  // One letter per position in the list: E fired, D did not fire, X not known. Text with fewer
  // letters than locks is dropped whole: for three locks, "ED" becomes "XXX".
  std::string letters = changed ? std::string(count, 'X') : std::string(cached);

  TMainAlias mainAlias(mainLayer);
  TUsedLockIterator used(visitor, locks);
  while (used.Next()) {
    const Ref<ILockInfo>& lock = used.Current();
    // This check and the iterator's own come before the controller is asked, so a lock that cannot
    // affect the answer costs no controller call and keeps its letter.
    if (!mainAlias.Applies(lock->GetLayerAlias())) continue;
    char& letter = letters[static_cast<size_t>(used.Index())];
    bool fired;
    if (letter == 'X') {
      bool noCache = false;
      fired = IsLockTriggered(layer, mainLayer, lock->GetController(), noCache);
      // With no-cache set the answer serves this call only: the letter stays X and the next call
      // asks the controller again.
      if (!noCache) {
        letter = fired ? 'E' : 'D';
        changed = true;
      }
    } else {
      fired = letter == 'E';
    }
    if (!fired) continue;
    bool decided = false;
    // The first fired lock that decides ends the walk, so its place in the list is its priority.
    // If a lock of order 20 allows and one of order 10 forbids, and both fired, the answer is
    // "allowed".
    visitor->Visit(lock, decided);
    if (decided) break;
  }

  if (cacheField && changed) {
    TStaticSet* data = cacheField->DataSet();
    // While the current record is in a state other than browse, the letters are used for this
    // answer but not stored. For a record that is not the current one the state does not matter.
    if (data && (data->State() == dsBrowse || !isCurrentRecord) && !data->IsEmpty()) {
      const std::string written = LockCacheText(stamp, letters);
      if (written != read) cacheField->Sector()->SetBufString(data->ActiveBuffer(), written);
    }
  }
  return visitor->GetResult();
}

void CollectLockHints(const Ref<ILockSchema>& schema, const Ref<ILayer>& mainLayer,
                      const Ref<ILayer>& layer, std::string& text, const std::string& path,
                      const std::string& fieldName) {
  text.clear();
  // The reset has to come before the locks are asked, because the text fetched at the end uses the
  // same context.
  if (Ref<IController> reset = OptionalController(kResetHintsController))
    reset->Perform(TParamValues::Create({{"Контекст", Variant(kHintsContext)}}));
  Ref<ILockVisitor> visitor = MakeRef<TCanModifyFieldLockVisitor>(fieldName, path);
  TMainAlias mainAlias(mainLayer);
  TUsedLockIterator used(visitor, schema->GetLocks());
  while (used.Next()) {
    const Ref<ILockInfo>& lock = used.Current();
    if (!mainAlias.Applies(lock->GetLayerAlias())) continue;
    bool noCache = false;
    // The answer is dropped: the controllers run here for the hints they may leave. A cached
    // letter would skip that run, so the cache is not used, and the walk does not stop at a fired
    // lock.
    IsLockTriggered(layer, mainLayer, lock->GetController(), noCache);
  }
  if (Ref<IController> hints = OptionalController(kHintsTextController)) {
    Ref<TParamValues> params =
        TParamValues::Create({{"Контекст", Variant(kHintsContext)}, {"Сбросить", Variant(1)}});
    hints->Perform(params);
    // Without a hints controller, or without a result from it, the text stays empty as cleared at
    // the start.
    if (params->Exists("Результат")) text = params->Get_AsString("Результат");
  }
}

}  // namespace Ulocks

// ---- Visitors ----------------------------------------------------------------------------------

namespace {

// A lock's entries as the rule reads them: from the plain values the lock keeps, else one by one
// through its interface. The rule below is written once over this view.
class TEntriesView {
 public:
  explicit TEntriesView(ILockInfo& lock) : lock_(lock), plain_(lock.GetEntries()) {}
  // The action of the field entry indexed under `key` (`folded`: the same folded), or nothing.
  std::optional<int> FieldAction(const std::string& key, const std::string& folded) {
    if (plain_) {
      // The plain map is keyed by folded names, while FindFieldInfo ignores letter case itself;
      // hence the two forms of one key.
      auto it = plain_->Fields.find(folded);
      return it == plain_->Fields.end() ? std::nullopt : std::optional<int>(it->second);
    }
    Ref<ILockFieldInfo> field = lock_.FindFieldInfo(key);
    return field ? std::optional<int>(field->GetLockAction()) : std::nullopt;
  }
  // Calls `visit` (layer operation, lock action, path) for each operation entry in list order
  // until it answers true.
  template <class F>
  void ForEachOperation(F visit) {
    if (plain_) {
      for (const TLockEntries::TOperation& op : plain_->Operations)
        if (visit(op.LayerAction, op.LockAction, std::string_view(op.Path))) return;
      return;
    }
    const int count = lock_.GetActionInfoCount();
    for (int i = 0; i < count; ++i) {
      Ref<IActionInfo> entry = lock_.GetActionInfo(i);
      // Held in a local because `visit` gets only a view of it; the view must not be kept after
      // the call.
      const std::string path = entry->GetPath();
      if (visit(entry->GetLayerAction(), entry->GetLockAction(), std::string_view(path))) return;
    }
  }

 private:
  ILockInfo& lock_;
  // Valid only until the lock's entries change, so a view is made for one question and then
  // discarded.
  const TLockEntries* plain_;
};

}  // namespace

// Members are initialized in the order of their declaration, so key_ has to be declared before
// folded_, which reads it, and before path_, which moves `path` away.
TCanModifyFieldLockVisitor::TCanModifyFieldLockVisitor(std::string fieldName, std::string path)
    : key_(Ulocks::JoinLockPath(path, fieldName)),
      folded_(Text::FoldCase(key_)),
      path_(std::move(path)) {}

TCanModifyFieldLockVisitor::TAnswer TCanModifyFieldLockVisitor::AnswerOf(ILockInfo& lock) {
  TEntriesView entries(lock);
  // A field entry outranks the operation entries of the same lock: with "Detail.Sum" allowed and
  // modification forbidden on "Detail", the field stays editable. A field entry with kNoDecision
  // falls through to the operations.
  if (std::optional<int> action = entries.FieldAction(key_, folded_);
      action && *action != Ulocks::kNoDecision)
    return TAnswer{true, *action};
  TAnswer answer;
  // With "*" forbidding and then "Detail" allowing, the path "Detail" gets "allow". A later entry
  // that does not match or has kNoDecision leaves the answer as it was.
  entries.ForEachOperation([&](int operation, int action, std::string_view path) {
    if ((operation == Ulocks::kAnyOperation || operation == Ulocks::kModifyFields) &&
        action != Ulocks::kNoDecision && Ulocks::LockPathMatches(path, path_))
      answer = TAnswer{true, action};
    return false;  // the last matching entry wins
  });
  return answer;
}

void TCanModifyFieldLockVisitor::Visit(const Ref<ILockInfo>& lock, bool& decided) {
  const TAnswer answer = AnswerOf(*lock);
  decided = answer.Answers;
  // kNoDecision has been filtered out by now, so whatever is not kForbid allows. An undecided lock
  // leaves the earlier result alone.
  if (decided) result_ = answer.LockAction != Ulocks::kForbid;
}

bool TCanModifyFieldLockVisitor::IsUsed(const Ref<ILockInfo>& lock) {
  // The same test as in Visit, so a lock that passes here also decides once it has fired, provided
  // its entries have not changed in between.
  return AnswerOf(*lock).Answers;
}

TCanInsertOrDeleteLockVisitor::TCanInsertOrDeleteLockVisitor(std::string path, int operation)
    : path_(std::move(path)), operation_(operation) {}

std::optional<int> TCanInsertOrDeleteLockVisitor::MatchingAction(const Ref<ILockInfo>& lock) {
  std::optional<int> found;
  // The scan stops at the first match, the reverse of the field rule: "*" forbidding and then
  // "Detail" allowing gives "forbid" for the path "Detail".
  TEntriesView(*lock).ForEachOperation([&](int operation, int action, std::string_view path) {
    if ((operation == operation_ || operation == Ulocks::kAnyOperation) &&
        action != Ulocks::kNoDecision && Ulocks::LockPathMatches(path, path_))
      found = action;
    return found.has_value();  // the first matching entry decides
  });
  return found;
}

void TCanInsertOrDeleteLockVisitor::Visit(const Ref<ILockInfo>& lock, bool& decided) {
  const std::optional<int> action = MatchingAction(lock);
  decided = action.has_value();
  if (decided) result_ = *action != Ulocks::kForbid;
}

bool TCanInsertOrDeleteLockVisitor::IsUsed(const Ref<ILockInfo>& lock) {
  return MatchingAction(lock).has_value();
}

// ---- TUsedLockIterator -------------------------------------------------------------------------

TUsedLockIterator::TUsedLockIterator(Ref<ILockVisitor> visitor, Ref<IList> locks)
    : visitor_(std::move(visitor)), locks_(std::move(locks)) {
  // A TLockList gives out its locks by reference, which spares Next an interface query per item.
  // For another kind of list this is null and Next converts each item.
  lockList_ = dynamic_cast<TLockList*>(locks_.get());
}

bool TUsedLockIterator::Next() {
  const int count = locks_ ? locks_->Size() : 0;
  for (int i = index_ + 1; i < count; ++i) {
    if (lockList_) {
      const Ref<ILockInfo>& lock = lockList_->LockRefAt(i);
      if (!visitor_->IsUsed(lock)) continue;
      current_ = lock;
    } else {
      Ref<ILockInfo> lock = Supports<ILockInfo>(locks_->Get(i));
      if (!lock || !visitor_->IsUsed(lock)) continue;
      current_ = std::move(lock);
    }
    // The position in the whole list, with skipped items counted, since RunLockVisitor picks the
    // cache letter by it: when items 0 and 1 are skipped, the first stop is 2.
    index_ = i;
    return true;
  }
  // Parks the iterator at the end, so calling Next again does not start the walk over.
  index_ = count;
  current_ = nullptr;
  return false;
}
