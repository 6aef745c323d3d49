// GroupData: merging rows by a specification. The steps: read the items, compile their
// expressions against the source (and "dest."), group the source rows by key, then update the
// matching destination rows or append one row per unmatched group.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "platform/core/Text.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/Expr.h"
#include "platform/dataset/MergeLimits.h"
#include "platform/dataset/StaticSet.h"

namespace {

using Parsers::TEvalContext;
using Parsers::TNodePtr;
using Parsers::TValKind;
using Parsers::TValue;

std::string Trim(std::string_view s) {
  return Text::Trim(s);
}

bool IsNameText(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_' || c == '$' || c == '.' || c >= 0x80)) return false;
  return true;
}

bool StartsWithName(std::string_view rest) {
  // A name and then "=" (not "==", "<=", ">=" or "<>").
  size_t i = 0;
  while (i < rest.size() && rest[i] == ' ') ++i;
  size_t start = i;
  while (i < rest.size() &&
         (std::isalnum(static_cast<unsigned char>(rest[i])) || rest[i] == '_' || rest[i] == '$' ||
          rest[i] == '.' || static_cast<unsigned char>(rest[i]) >= 0x80))
    ++i;
  if (i == start) return false;
  while (i < rest.size() && rest[i] == ' ') ++i;
  return i < rest.size() && rest[i] == '=' && (i + 1 >= rest.size() || rest[i + 1] != '=');
}

// Splits at the separator outside quotes and brackets; with `itemCommas`, also at a "," that is
// followed by "name =" (an item joined to the previous one by a comma).
std::vector<std::string> SplitTopLevel(const std::string& text, char separator, bool itemCommas) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      cur += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      --depth;
    } else if (depth == 0 &&
               (c == separator ||
                (itemCommas && c == ',' && StartsWithName(std::string_view(text).substr(i + 1))))) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  out.push_back(cur);
  return out;
}

// Where the first "=" of an item stands (not part of "<=", ">=", "<>").
size_t AssignPos(const std::string& item) {
  for (size_t i = 0; i < item.size(); ++i) {
    if (item[i] == '"' || item[i] == '\'' || item[i] == '(') return std::string::npos;
    if (item[i] == '=' && (i == 0 || (item[i - 1] != '<' && item[i - 1] != '>'))) return i;
  }
  return std::string::npos;
}

struct Assignment {
  std::string Dest;
  const TSector* Sector = nullptr;  // destination column
  TNodePtr Expr;
  std::vector<Parsers::TAggregateNode*> Aggregates;
  Parsers::TAggregateNode* RootAggregate = nullptr;  // the item is one aggregate
  TNodePtr DestColumn;                               // reads the destination's current value
  bool ReadsDest = false;                            // names a "dest." field
};

struct Spec {
  bool Insert = true, Update = true, Default = true;
  bool KeysGiven = false, KeysStar = false;
  std::vector<std::string> Keys;
  std::vector<Assignment> Items;
  int UpdateStatus = -1;
};

// Key text of one value for the column it is matched against: numbers and texts compare the
// way filters compare them, null equals null only.
void AppendNumberKeyPart(std::string& key, double n) {
  if (n == 0) n = 0;  // -0 and 0 are one key
  char bytes[sizeof n + 2] = {'\x1f', '#'};
  std::memcpy(bytes + 2, &n, sizeof n);
  key.append(bytes, sizeof bytes);
}

void AppendKeyPart(std::string& key, const TValue& v, const TSector* column, bool caseSensitive) {
  key += '\x1f';
  if (v.Kind == TValKind::Null) {
    key += 'N';
    return;
  }
  bool numericColumn = !IsTextKind(column->Kind());
  double n = 0;
  bool isNumber = v.Kind == TValKind::Number;
  if (isNumber) {
    n = v.Number;
  } else if (numericColumn && TryStrToFloat(std::string(v.Text), n)) {
    isNumber = true;
  }
  if (isNumber && numericColumn) {
    key.pop_back();
    return AppendNumberKeyPart(key, n);
  }
  std::string text = isNumber ? FloatToStr(n) : std::string(v.Text);
  key += 'T';
  key += caseSensitive ? text : Text::FoldCase(text);
}

// Appends a text key part the way AppendKeyPart writes a text for a text column; ASCII texts fold
// in place, others through the shared case folding.
void AppendTextKeyPart(std::string& key, std::string_view text, bool caseSensitive) {
  key.append("\x1fT", 2);
  if (caseSensitive) {
    key.append(text);
    return;
  }
  for (unsigned char c : text)
    if (c >= 0x80) {
      key += Text::FoldCase(text);
      return;
    }
  const size_t at = key.size();
  key.append(text);
  for (size_t i = at; i < key.size(); ++i)
    if (key[i] >= 'a' && key[i] <= 'z') key[i] = static_cast<char>(key[i] - ('a' - 'A'));
}

// How a merge's inner loop reads a summed number column, found once; the slots of a row come
// from a TSlotFinder.
struct TSumSlot {
  uint8_t Width;  // 8 for doubles and 64-bit integers, 4 for 32-bit ones
  bool IsDouble;
};

TSumSlot SumSlotOf(const TSector* s) {
  const bool isDouble = s->Kind() == ckDouble || s->Kind() == ckDateTime;
  return TSumSlot{isDouble ? uint8_t(8) : s->Width(), isDouble};
}

// The number in a slot.
inline double SlotValue(const TSumSlot& c, const uint8_t* slot) {
  if (c.IsDouble) {
    double v;
    std::memcpy(&v, slot, sizeof v);
    return v;
  }
  if (c.Width == 4) {
    int32_t x;
    std::memcpy(&x, slot, sizeof x);
    return x;
  }
  int64_t x;
  std::memcpy(&x, slot, sizeof x);
  return static_cast<double>(x);
}

// Adds the not-null values of a row's summed columns (their slots, nullptr for null) to a
// group's running sums (block[0] counts the rows). `AllDouble` drops the test of the column kind
// from the loop.
template <bool AllDouble>
void AddSums(const std::vector<TSumSlot>& slots, const uint8_t* const* at, double* block) {
  block[0] += 1;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!at[i]) continue;
    if (AllDouble) {
      double v;
      std::memcpy(&v, at[i], sizeof v);
      block[1 + i] += v;
    } else {
      block[1 + i] += SlotValue(slots[i], at[i]);
    }
  }
}

// Groups a keyed merge makes room for at once, at most (see the merge's walk over the rows).
constexpr size_t kPlannedGroups = size_t(1) << 17;

// What the key indexes answer for a key they do not hold.
constexpr size_t kNone = SIZE_MAX;

// A hash of a short key text, eight bytes at a time (keys are a few tagged values).
uint64_t HashKey(std::string_view key) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, key.data() + i, 8);
    h = (h ^ chunk) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, key.data() + i, key.size() - i);
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

// Numbers of distinct key texts: open addressing with a part of each hash beside the number, so
// that a lookup of a known key mostly reads one slot and one key.
class TKeyIndex {
 public:
  //! The number of the key; a new key gets the next number and `added`.
  size_t Insert(const std::string& key, bool& added) {
    if ((keys_.size() + 1) * 2 > slots_.size()) Grow();
    const uint64_t h = HashKey(key);
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.Index == kEmpty) {
        s = Slot{static_cast<uint32_t>(keys_.size()), tag};
        keys_.push_back(key);
        hashes_.push_back(h);
        added = true;
        return s.Index;
      }
      if (s.Tag == tag && keys_[s.Index] == key) {
        added = false;
        return s.Index;
      }
    }
  }
  //! The number of a known key, or kNone.
  size_t Find(const std::string& key) const {
    if (slots_.empty()) return kNone;
    const uint64_t h = HashKey(key);
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.Index == kEmpty) return kNone;
      if (s.Tag == tag && keys_[s.Index] == key) return s.Index;
    }
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t Index = kEmpty;
    uint32_t Tag = 0;
  };
  void Grow() {
    std::vector<Slot> slots(std::max<size_t>(64, slots_.size() * 2));
    const size_t mask = slots.size() - 1;
    for (size_t k = 0; k < keys_.size(); ++k) {
      size_t i = hashes_[k] & mask;
      while (slots[i].Index != kEmpty) i = (i + 1) & mask;
      slots[i] = Slot{static_cast<uint32_t>(k), static_cast<uint32_t>(hashes_[k] >> 32)};
    }
    slots_.swap(slots);
  }
  std::vector<Slot> slots_;
  std::vector<std::string> keys_;
  std::vector<uint64_t> hashes_;
};

// The most keys a number-key table is made for at a merge's start
// (Umergelimits::SetPlannedNumberKeys); more keys grow the table.
std::atomic<size_t> plannedNumberKeys{size_t(1) << 14};

// Numbers of distinct values of one number key (null is a value of its own): the common merge
// on one number column, without key texts.
class TNumberKeyIndex {
 public:
  //! Forgets every key; the table keeps its memory (and the one it grew from) for the next
  //! merge and starts at a size for up to `expected` keys, at most plannedNumberKeys: many rows
  //! may have few keys.
  void Reset(size_t expected) {
    count_ = 0;
    nullGroup_ = kEmpty;
    rows_ = expected;
    seen_ = 0;
    size_t size = 64;
    const size_t planned = std::min(expected, plannedNumberKeys.load(std::memory_order_relaxed));
    while (size * 3 < planned * 4) size *= 2;
    // The smaller table starts, the larger stays spare for a growth.
    if (spare_.capacity() >= size && spare_.capacity() < slots_.capacity()) slots_.swap(spare_);
    slots_.assign(size, Slot{});
  }
  //! Bytes of the table.
  size_t Bytes() const { return (slots_.capacity() + spare_.capacity()) * sizeof(Slot); }
  //! Asks the cache for the slot where the lookup of a (not null) number starts.
  void Prefetch(double n) const {
    if (slots_.empty()) return;
    if (n == 0) n = 0;
    uint64_t bits;
    std::memcpy(&bits, &n, sizeof bits);
    __builtin_prefetch(&slots_[Mix(bits) & (slots_.size() - 1)]);
  }
  //! The number of the key; a new key gets the next number and `added`.
  size_t Insert(double n, bool isNull, bool& added) {
    ++seen_;
    if (isNull) {
      added = nullGroup_ == kEmpty;
      if (added) nullGroup_ = count_++;
      return nullGroup_;
    }
    if (n == 0) n = 0;  // -0 and 0 are one key
    uint64_t bits;
    std::memcpy(&bits, &n, sizeof bits);
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();  // at most three quarters full
    const size_t mask = slots_.size() - 1;
    for (size_t i = Mix(bits) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.Index == kEmpty) {
        s = Slot{bits, count_++};
        added = true;
        return s.Index;
      }
      if (s.Bits == bits) {
        added = false;
        return s.Index;
      }
    }
  }
  //! The number of a known key, or kNone.
  size_t Find(double n, bool isNull) const {
    if (isNull) return nullGroup_ == kEmpty ? kNone : nullGroup_;
    if (slots_.empty()) return kNone;
    if (n == 0) n = 0;
    uint64_t bits;
    std::memcpy(&bits, &n, sizeof bits);
    const size_t mask = slots_.size() - 1;
    for (size_t i = Mix(bits) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.Index == kEmpty) return kNone;
      if (s.Bits == bits) return s.Index;
    }
  }
  //! The number of the key whose text (see AppendKeyPart) is given, or kNone.
  size_t Find(std::string_view keyText) const {
    if (keyText == std::string_view("\x1fN", 2)) return nullGroup_ == kEmpty ? kNone : nullGroup_;
    uint64_t bits;
    if (keyText.size() != 2 + sizeof bits || keyText[1] != '#' || slots_.empty()) return kNone;
    std::memcpy(&bits, keyText.data() + 2, sizeof bits);
    const size_t mask = slots_.size() - 1;
    for (size_t i = Mix(bits) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.Index == kEmpty) return kNone;
      if (s.Bits == bits) return s.Index;
    }
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
#pragma pack(push, 4)
  struct Slot {  // 12 bytes: a large table is fresh memory the first time
    uint64_t Bits = 0;
    uint32_t Index = kEmpty;
  };
#pragma pack(pop)
  static uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
  }
  void Grow() {
    // The keys so far tell how many the rows still to come bring (at most one a row): the table
    // grows to hold them at once, up to eight times over, instead of doubling again and again,
    // each step a fresh table.
    size_t size = std::max<size_t>(64, slots_.size() * 2);
    if (seen_ > 0 && rows_ > seen_) {
      const size_t planned = std::min(rows_, count_ * rows_ / seen_ + 1);
      while (size * 3 < planned * 4 && size < slots_.size() * 8) size *= 2;
    }
    // The spare table is the one of an earlier growth: its memory is touched already.
    std::vector<Slot>& slots = spare_;
    slots.assign(size, Slot{});
    const size_t mask = slots.size() - 1;
    for (const Slot& s : slots_) {
      if (s.Index == kEmpty) continue;
      size_t i = Mix(s.Bits) & mask;
      while (slots[i].Index != kEmpty) i = (i + 1) & mask;
      slots[i] = s;
    }
    slots_.swap(slots);
  }
  std::vector<Slot> slots_;
  std::vector<Slot> spare_;
  uint32_t count_ = 0;
  uint32_t nullGroup_ = kEmpty;
  size_t rows_ = 0;  // rows the keys come from
  size_t seen_ = 0;  // rows inserted so far
};

struct TMergeGroup {
  TRecordBuffer First;  // plain items take their values from the group's first row
};

struct TStagedRow {
  TRecordBuffer Target;  // the row to update; nullptr for a row to append
  TRecordBuffer Values;  // the row's values after the merge; nullptr for values kept apart
  int Group;
  size_t FirstValue = 0;  // where a row updated in place keeps its items' values
};

// An item's value kept for a row that is updated in place: a number, or text in the merge's
// text store.
struct TKeptValue {
  union {
    double Number;  // of a number
    size_t TextAt;  // of a text
  };
  uint32_t TextSize;
  TValKind Kind;
};
static_assert(sizeof(TKeptValue) == 16, "a large merge keeps one a row and item");

// The tables of a merge. They are kept from one merge of a thread to the next: a large merge's
// tables are fresh memory otherwise, and touching fresh pages first costs more than the merge's
// own work. A merge run inside another (a pump hook's) takes other tables.
struct TMergeTables {
  std::vector<TMergeGroup> Groups;
  std::vector<double> Sums;
  std::vector<size_t> TargetStart, GroupOf, Next;
  std::vector<TRecordBuffer> TargetRows, Chosen;
  std::vector<TStagedRow> Staged;
  std::vector<TKeptValue> Kept;
  std::string KeptText;
  TNumberKeyIndex NumberKeys;

  void Clear() {
    Groups.clear();
    Sums.clear();
    TargetStart.clear();
    GroupOf.clear();
    Next.clear();
    TargetRows.clear();
    Chosen.clear();
    Staged.clear();
    Kept.clear();
    KeptText.clear();
    NumberKeys.Reset(0);
  }
  size_t Bytes() const {
    return Groups.capacity() * sizeof(TMergeGroup) + Sums.capacity() * sizeof(double) +
           (TargetStart.capacity() + GroupOf.capacity() + Next.capacity()) * sizeof(size_t) +
           (TargetRows.capacity() + Chosen.capacity()) * sizeof(TRecordBuffer) +
           Staged.capacity() * sizeof(TStagedRow) + Kept.capacity() * sizeof(TKeptValue) +
           KeptText.capacity() + NumberKeys.Bytes();
  }
};

class TMergeTablesLease {
 public:
  TMergeTablesLease() {
    auto& pool = Pool();
    if (pool.empty()) {
      tables_ = std::make_unique<TMergeTables>();
    } else {
      tables_ = std::move(pool.back());
      pool.pop_back();
    }
  }
  ~TMergeTablesLease() {
    tables_->Clear();
    // The tables of an outsized merge are not kept.
    if (tables_->Bytes() <= kKeptBytes && Pool().size() < kKeptTables)
      Pool().push_back(std::move(tables_));
  }
  TMergeTablesLease(const TMergeTablesLease&) = delete;
  TMergeTablesLease& operator=(const TMergeTablesLease&) = delete;
  TMergeTables& operator*() const { return *tables_; }

 private:
  static constexpr size_t kKeptBytes = size_t(64) << 20;
  static constexpr size_t kKeptTables = 4;
  static std::vector<std::unique_ptr<TMergeTables>>& Pool() {
    thread_local std::vector<std::unique_ptr<TMergeTables>> pool;
    return pool;
  }
  std::unique_ptr<TMergeTables> tables_;
};

// Makes a value fresh again, keeping the room of its text.
void ResetValue(TValue& v) {
  v.Kind = TValKind::Null;
  v.TextTyped = false;
  v.Number = 0;
  v.Text = {};
  v.Own.clear();
}

// How many rows ahead a walk over rows in no particular order asks the cache for them.
constexpr size_t kAhead = 8;

// Asks the cache for a record's header and, when they are apart, its values.
inline void PrefetchRecord(const TRelation& relation, TRecordBuffer r, bool values) {
  __builtin_prefetch(r);
  if (values && (r->Header.Flags & TRelation::kValuesApart))
    __builtin_prefetch(relation.ValuesOf(r));
}

// Whether a row's column holds a number already as writing it would leave it (a key copied
// back into its own row, a value merged again), so that the write can be left out. `slot`: the
// column's slot in the row, nullptr when null; `scaled`: a currency column, whose numbers are
// left to the write.
bool HoldsNumber(const TSector* s, const uint8_t* slot, double n, bool scaled) {
  if (!slot) return false;
  switch (s->Kind()) {
    case ckDouble:
    case ckDateTime:
      return std::memcmp(slot, &n, sizeof n) == 0;
    case ckInteger:
    case ckLargeInt: {
      if (scaled) return false;
      if (!std::isfinite(n) || std::fabs(n) > 9.0e18) return false;
      const auto whole = static_cast<int64_t>(std::nearbyint(n));
      if (s->Width() == 4) {
        int32_t held;
        std::memcpy(&held, slot, sizeof held);
        return held == whole;
      }
      int64_t held;
      std::memcpy(&held, slot, sizeof held);
      return held == whole;
    }
    default:
      return false;
  }
}

void Write(const TSector* s, TRecordBuffer rec, const TValue& v) {
  switch (v.Kind) {
    case TValKind::Null:
      return s->BufClear(rec);
    case TValKind::Number:
      return s->SetBufFloat(rec, v.Number);
    case TValKind::Text:
      return s->SetBufString(rec, v.Text);
  }
}

}  // namespace

void TStaticSet::GroupData(TStaticSet& source, const std::string& spec) {
  Merge(&source, spec);
}

void TStaticSet::GroupData(TStaticSet& source, const std::vector<TRecordBuffer>& rows,
                           const std::string& spec) {
  source.CheckActive();
  source.SyncAppended();
  Merge(&source, spec, &rows);
}

void TStaticSet::GroupDataWhere(const std::function<bool(TRecordBuffer)>& target,
                                TStaticSet& source, const std::string& spec) {
  Merge(&source, spec, nullptr, &target);
}

void TStaticSet::GroupDataInto(const std::vector<TRecordBuffer>& targets, TStaticSet& source,
                               const std::string& spec) {
  Merge(&source, spec, nullptr, nullptr, &targets);
}

void TStaticSet::GroupData(const std::string& spec) {
  Merge(nullptr, spec);
}

size_t Umergelimits::SetPlannedNumberKeys(size_t keys) {
  return plannedNumberKeys.exchange(std::max<size_t>(keys, 1), std::memory_order_relaxed);
}

// ---- The merge, step by step ------------------------------------------------------------------

namespace {

//! A key of a keyed merge: a destination field, valued on a source row by its item or by the
//! same-named source field.
struct TMergeKey {
  const TSector* Dest;
  TNodePtr OwnExpr;                  // the source field when no item names the key
  const Parsers::TExprNode* Expr;    // what gives the key's value on a source row
  const TSector* Numeric = nullptr;  // a number column read directly into a number key
  const TSector* Text = nullptr;     // a text column read directly into a text key
};

}  // namespace

//! One merge: its six steps in order, each reading what the ones before it left in the members.
class TStaticSet::TMerge {
 public:
  TMerge(TStaticSet& set, TStaticSet* source, const std::string& specText,
         const std::vector<TRecordBuffer>* givenRows,
         const std::function<bool(TRecordBuffer)>* targetTest,
         const std::vector<TRecordBuffer>* givenTargets)
      : set_(set),
        relation_(set.relation_),
        source_(source),
        src_(source ? source->relation_ : set.relation_),
        specText_(specText),
        givenRows_(givenRows),
        targetTest_(targetTest),
        givenTargets_(givenTargets),
        caseSensitive_(set.caseSensitive_),
        memory_(*lease_),
        groups_(memory_.Groups),
        sums_(memory_.Sums),
        byNumber_(memory_.NumberKeys),
        targetStart_(memory_.TargetStart),
        targetRows_(memory_.TargetRows),
        staged_(memory_.Staged),
        kept_(memory_.Kept),
        keptText_(memory_.KeptText) {}

  void Run() {
    ReadItems();
    ResolveKeys();
    GroupSourceRows();
    MatchTargets();
    StageValues();
    WriteRows();
  }

 private:
  using Group = TMergeGroup;
  using Key = TMergeKey;

  //! 1. The items.
  void ReadItems();
  //! 2. Keys: a destination field each, valued by its item or by the same-named source field.
  void ResolveKeys();
  //! 3. Source rows and groups.
  void GroupSourceRows();
  //! 4. The destination rows of each group.
  void MatchTargets();
  //! 5. Every value evaluated into a staged copy of its row (or kept apart) before any row is
  //! touched.
  void StageValues();
  //! 6. The writes, each followed by its status and the pump hook.
  void WriteRows();

  [[noreturn]] void Fail(const std::string& message, int position = 0,
                         const std::string& token = {}) const {
    throw Parsers::EExpressionError("Ошибка в правиле слияния \"" + specText_ + "\": " + message,
                                    position, token);
  }
  //! Whether an item or a key names the destination column.
  bool Named(const TSector* d) const {
    return std::any_of(spec_.Items.begin(), spec_.Items.end(),
                       [&](const Assignment& x) { return x.Sector == d; }) ||
           std::any_of(keys_.begin(), keys_.end(), [&](const Key& k) { return k.Dest == d; });
  }
  //! The items whose value is not null, one bit each.
  template <class ValueKind>
  uint64_t PresentItems(ValueKind&& valueKind) const {
    uint64_t present = 0;
    for (size_t i = 0; i < itemCount_; ++i)
      if (valueKind(i) != TValKind::Null) present |= uint64_t(1) << i;
    return present;
  }
  //! The columns the items fill get their slots in one move of the row's values.
  template <class ValueKind>
  void MakeSlots(TRecordBuffer out, ValueKind&& valueKind) {
    filling_.clear();
    for (size_t i = 0; i < itemCount_; ++i)
      if (valueKind(i) != TValKind::Null && spec_.Items[i].Sector->Kind() != ckInterface)
        filling_.push_back(spec_.Items[i].Sector);
    if (filling_.size() > 1) relation_.InsertSlots(out, filling_.data(), filling_.size());
  }
  void CopyDefaults(const Group& g, TRecordBuffer out) const;
  //! Writes the kept values of a row updated in place.
  void WriteKept(const TStagedRow& st);
  void FreeStaged(size_t from) {
    for (size_t i = from; i < staged_.size(); ++i)
      if (staged_[i].Values) relation_.FreeBuffer(staged_[i].Values);
  }

  TStaticSet& set_;
  TRelation& relation_;  // the destination's
  TStaticSet* source_;
  const TRelation& src_;
  const std::string& specText_;
  const std::vector<TRecordBuffer>* givenRows_;
  const std::function<bool(TRecordBuffer)>* targetTest_;
  const std::vector<TRecordBuffer>* givenTargets_;
  const bool caseSensitive_;

  // 1.
  Spec spec_;
  // 2.
  std::vector<Key> keys_;
  bool star_ = false;
  //! Fields copied by default: same-named source fields that no item and no key names.
  std::vector<std::pair<const TSector*, const TSector*>> defaults_;
  // 3.
  const TMergeTablesLease lease_;
  TMergeTables& memory_;
  std::vector<Group>& groups_;
  std::vector<Parsers::TAggregateNode*> aggregates_;
  size_t aggregateCount_ = 0;
  TEvalContext ctx_;
  bool keyed_ = false;
  std::vector<Parsers::TAggregateState> states_;  // aggregateCount_ per group (keyed merges)
  // Sums of number columns, the common merge, run on one compact block per group: its row
  // count, then a running sum per such aggregate, so a row touches one small block instead of a
  // state per aggregate. Without aggregates fed row by row (statesDuringWalk_), no state per
  // group is kept at all: each group's totals go into one state per aggregate when the group is
  // evaluated.
  std::vector<double>& sums_;  // per group: the row count, then the sums (exact: counts < 2^53)
  size_t stride_ = 1;
  std::vector<size_t> summedAggregates_;
  bool statesDuringWalk_ = false;
  TKeyIndex byKey_;
  TNumberKeyIndex& byNumber_;
  const TSector* numberKey_ = nullptr;
  //! The one state per aggregate that a group's totals go into when no state per group is kept.
  std::vector<Parsers::TAggregateState> groupStates_;
  // 4. Group g's destination rows are targetRows_[targetStart_[g]] up to
  // targetRows_[targetStart_[g + 1]].
  std::vector<size_t>& targetStart_;
  std::vector<TRecordBuffer>& targetRows_;
  const std::vector<TRecordBuffer>* destInOrder_ = nullptr;  // the rows matched, in view order
  // 5.
  std::vector<TStagedRow>& staged_;
  std::vector<TKeptValue>& kept_;
  std::string& keptText_;
  size_t itemCount_ = 0;
  std::vector<const TSector*> filling_;  // reused from row to row
  //! The items' columns of a row are made null or not null in one move of its values, the slots
  //! worked out once per null pattern.
  std::optional<TRowShaper> shaper_;
  bool constantItems_ = false;
  size_t sharedValues_ = kNone;  // where the values of constant items are kept, once kept
  bool inViewOrder_ = false;
  bool ownRows_ = false;
};

void TStaticSet::TMerge::ReadItems() {
  for (const std::string& raw : SplitTopLevel(specText_, ';', true)) {
    std::string item = Trim(raw);
    if (item.empty()) continue;
    size_t eq = AssignPos(item);
    std::string left = Trim(item.substr(0, eq == std::string::npos ? item.size() : eq));
    std::string right = eq == std::string::npos ? left : Trim(item.substr(eq + 1));
    if (!IsNameText(left)) Fail("неверный элемент \"" + item + "\"", 0, item);
    if (eq != std::string::npos && Text::SameText(left, "keys")) {
      spec_.KeysGiven = true;  // the last "keys=" counts
      spec_.Keys.clear();
      spec_.KeysStar = right == "*";
      if (!spec_.KeysStar)
        for (const std::string& k : SplitTopLevel(right, ',', false))
          if (!Trim(k).empty()) spec_.Keys.push_back(Trim(k));
      continue;
    }
    bool* flag = Text::SameText(left, "insert")    ? &spec_.Insert
                 : Text::SameText(left, "update")  ? &spec_.Update
                 : Text::SameText(left, "default") ? &spec_.Default
                                                   : nullptr;
    if (flag && eq != std::string::npos) {
      if (Text::SameText(right, "true") || right == "1")
        *flag = true;
      else if (Text::SameText(right, "false") || right == "0")
        *flag = false;
      else
        Fail("неверное значение \"" + right + "\"", 0, right);
      continue;
    }
    if (Text::SameText(left, "$UpdateStatus")) {
      int64_t n;
      if (!TryStrToInt64(right, n) || n < 0 || n > 3) Fail("неверный статус \"" + right + "\"");
      spec_.UpdateStatus = static_cast<int>(n);
      continue;
    }
    Assignment a;
    a.Dest = left;
    a.Sector = relation_.FindSector(left);
    if (!a.Sector) Fail("поле \"" + left + "\" не найдено", 0, left);
    Parsers::TParseOptions options;
    options.Aggregates = &a.Aggregates;
    options.UnknownNameMessage = "поле \"%s\" не найдено";
    Parsers::TNameResolver resolver = [&](const std::string& name, int) -> TNodePtr {
      if (const TSector* s = src_.FindSector(name)) return Parsers::MakeColumnNode(s);
      if (name.size() > 5 && Text::SameText(name.substr(0, 5), "dest."))
        if (const TSector* s = relation_.FindSector(name.substr(5))) {
          a.ReadsDest = true;
          return Parsers::MakeDestColumnNode(s);
        }
      return nullptr;
    };
    try {
      a.Expr = Parsers::ParseExpression(right, resolver, options);
    } catch (const Parsers::EExpressionError& e) {
      Fail(e.what(), e.Position(), e.Token());
    }
    a.RootAggregate = dynamic_cast<Parsers::TAggregateNode*>(a.Expr.get());
    a.DestColumn = Parsers::MakeColumnNode(a.Sector);
    // A later item for the same field replaces an earlier one.
    auto same = std::find_if(spec_.Items.begin(), spec_.Items.end(),
                             [&](const Assignment& x) { return x.Sector == a.Sector; });
    if (same != spec_.Items.end())
      *same = std::move(a);
    else
      spec_.Items.push_back(std::move(a));
  }
  if (!spec_.KeysGiven) {
    std::string k = set_.keyFields_;
    std::replace(k.begin(), k.end(), ';', ',');
    for (const std::string& name : SplitTopLevel(k, ',', false))
      if (!Trim(name).empty()) spec_.Keys.push_back(Trim(name));
  }
}

void TStaticSet::TMerge::ResolveKeys() {
  star_ = spec_.KeysStar;
  if (source_ && !star_) {
    for (const std::string& k : spec_.Keys) {
      Key key{relation_.FindSector(k), nullptr, nullptr};
      if (!key.Dest) Fail("ключевое поле \"" + k + "\" не найдено", 0, k);
      auto item = std::find_if(spec_.Items.begin(), spec_.Items.end(),
                               [&](const Assignment& x) { return x.Sector == key.Dest; });
      if (item != spec_.Items.end()) {
        key.Expr = item->Expr.get();
      } else {
        const TSector* s = src_.FindSector(k);
        if (!s) Fail("поле \"" + k + "\" не найдено в источнике", 0, k);
        key.OwnExpr = Parsers::MakeColumnNode(s);
        key.Expr = key.OwnExpr.get();
      }
      if (!IsTextKind(key.Dest->Kind()))
        key.Numeric = Parsers::NumericColumnOf(key.Expr);
      else
        key.Text = Parsers::TextColumnOf(key.Expr);
      keys_.push_back(std::move(key));
    }
  }
  if (source_ && spec_.Default)
    for (size_t i = 0; i < relation_.sectors_.size(); ++i) {
      const TSector* d = &relation_.sectors_[i];
      if (Named(d)) continue;
      // Merges between sets of one layout are common (a working set made like its destination):
      // the column in the same place is tried before the walk over every name. Names in a
      // layout are unique, so the column found is the one the walk would find.
      const TSector* s =
          i < src_.sectors_.size() && (src_.sectors_[i].name_.SameCopy(d->name_) ||
                                       Datatext::SameFolded(src_.sectors_[i].Name(), d->Name()))
              ? &src_.sectors_[i]
              : src_.FindSector(d->Name());
      if (s) defaults_.emplace_back(d, s);
    }
}

// Rows are read once, in order, each added to the aggregates of its group (a state per group and
// aggregate), so the walk stays sequential however the groups interleave.
void TStaticSet::TMerge::GroupSourceRows() {
  set_.SyncAppended();
  if (source_) source_->SyncAppended();
  const std::vector<TRecordBuffer>& rows =
      givenRows_ && source_ ? *givenRows_ : (source_ ? source_->view() : set_.view());
  for (const Assignment& a : spec_.Items)
    aggregates_.insert(aggregates_.end(), a.Aggregates.begin(), a.Aggregates.end());
  aggregateCount_ = aggregates_.size();
  const size_t aggregateCount = aggregateCount_;
  TEvalContext& ctx = ctx_;
  ctx.CaseSensitive = caseSensitive_;
  ctx.Source = &specText_;
  auto keyOf = [&](TRecordBuffer row, std::string& key) {
    key.clear();
    ctx.Record = row;
    ctx.DestRecord = nullptr;
    for (const Key& k : keys_) {
      if (k.Numeric) {
        if (k.Numeric->BufIsNull(row))
          key.append("\x1fN", 2);
        else
          AppendNumberKeyPart(key, Parsers::NumericValue(k.Numeric, row));
        continue;
      }
      if (k.Text) {
        if (k.Text->BufIsNull(row))
          key.append("\x1fN", 2);
        else
          AppendTextKeyPart(key, k.Text->GetBufText(row), caseSensitive_);
        continue;
      }
      TValue v;
      k.Expr->Eval(ctx, v);
      AppendKeyPart(key, v, k.Dest, caseSensitive_);
    }
  };
  std::vector<Group>& groups = groups_;
  std::vector<double>& sums = sums_;
  std::vector<size_t> fedAggregates;
  keyed_ = source_ && !star_;
  numberKey_ = keyed_ && keys_.size() == 1 ? keys_[0].Numeric : nullptr;
  if (numberKey_) byNumber_.Reset(rows.size());
  const bool constantKeys =
      keyed_ && !keys_.empty() && std::all_of(keys_.begin(), keys_.end(), [](const Key& k) {
        return !k.Numeric && !k.Text && k.Expr && k.Expr->IsConstant();
      });
  if (!keyed_) {
    groups.reserve(rows.size());
    for (TRecordBuffer r : rows) groups.push_back(Group{r});
  } else {
    // The other aggregates are fed row by row.
    std::vector<const TSector*> summedColumns;
    for (size_t j = 0; j < aggregateCount; ++j) {
      if (const TSector* column = aggregates_[j]->SummedColumn()) {
        summedAggregates_.push_back(j);
        summedColumns.push_back(column);
      } else {
        fedAggregates.push_back(j);
      }
    }
    const size_t stride = stride_ = 1 + summedColumns.size();
    // Room for a group per row (up to a bound, past which the tables grow as they fill), asked
    // once: growing twice over would copy the tables into fresh memory at every step, and room
    // not used is never touched.
    const size_t planned = std::min(rows.size(), kPlannedGroups);
    groups.reserve(planned);
    sums.reserve(planned * stride);
    std::vector<TSumSlot> sumSlots;
    bool allDouble = true;
    for (const TSector* column : summedColumns) {
      sumSlots.push_back(SumSlotOf(column));
      allDouble = allDouble && sumSlots.back().IsDouble;
    }
    TSlotFinder sumFinder(src_, summedColumns);
    const bool statesDuringWalk = statesDuringWalk_ = !fedAggregates.empty();
    std::vector<Parsers::TAggregateState>& states = states_;
    auto addGroup = [&](TRecordBuffer r, size_t g) {
      groups.push_back(Group{r});
      if (statesDuringWalk) {
        states.resize(states.size() + aggregateCount);
        for (size_t j = 0; j < aggregateCount; ++j) {
          aggregates_[j]->Use(&states[g * aggregateCount + j]);
          aggregates_[j]->Reset();
        }
      }
      sums.resize(sums.size() + stride, 0.0);
    };
    // `at`: the slots of the summed columns in the row.
    auto accumulate = [&](TRecordBuffer r, size_t g, const uint8_t* const* at) {
      double* block = &sums[g * stride];
      if (allDouble)
        AddSums<true>(sumSlots, at, block);
      else
        AddSums<false>(sumSlots, at, block);
      if (fedAggregates.empty()) return;
      ctx.Record = r;
      ctx.DestRecord = nullptr;
      for (size_t j : fedAggregates) {
        aggregates_[j]->Use(&states[g * aggregateCount + j]);
        aggregates_[j]->Add(ctx);
      }
    };
    if (numberKey_) {
      // Rows go in small batches through three passes (read the keys, find the groups, add the
      // values), each asking the cache ahead for what the next pass reads, so the lookups of a
      // batch overlap instead of waiting one after another. Every pass keeps the row order, and
      // reading a number key cannot fail, so groups, sums and errors come as row by row.
      struct Pending {
        TRecordBuffer Row;
        double Number;
        bool IsNull;
        size_t Group;
      };
      constexpr size_t kBatch = 16;
      Pending batch[kBatch];
      const TSumSlot keySlot = SumSlotOf(numberKey_);
      // The key and the summed columns are found together, once a row: the slots of row i of
      // the batch are rowSlots[i * columns] on.
      std::vector<const TSector*> rowColumns{numberKey_};
      rowColumns.insert(rowColumns.end(), summedColumns.begin(), summedColumns.end());
      const size_t columns = rowColumns.size();
      TSlotFinder rowFinder(src_, std::move(rowColumns));
      std::vector<const uint8_t*> rowSlots(kBatch * columns);
      for (size_t start = 0; start < rows.size(); start += kBatch) {
        const size_t count = std::min(kBatch, rows.size() - start);
        for (size_t i = 0; i < count; ++i) {
          Pending& p = batch[i];
          p.Row = rows[start + i];
          const uint8_t* const* found = rowFinder.Slots(p.Row);
          for (size_t c = 0; c < columns; ++c) rowSlots[i * columns + c] = found[c];
          const uint8_t* slot = found[0];
          p.IsNull = slot == nullptr;
          p.Number = p.IsNull ? 0 : SlotValue(keySlot, slot);
          if (!p.IsNull) byNumber_.Prefetch(p.Number);
        }
        for (size_t i = 0; i < count; ++i) {
          Pending& p = batch[i];
          bool added;
          p.Group = byNumber_.Insert(p.Number, p.IsNull, added);
          if (added) addGroup(p.Row, p.Group);
          __builtin_prefetch(&sums[p.Group * stride], 1);
        }
        for (size_t i = 0; i < count; ++i)
          accumulate(batch[i].Row, batch[i].Group, rowSlots.data() + i * columns + 1);
      }
    } else if (constantKeys) {
      // Keys of literals only (a total of all rows): every row goes to the one group, whose key
      // is worked out once.
      if (!rows.empty()) {
        std::string key;
        keyOf(rows.front(), key);
        bool added;
        const size_t g = byKey_.Insert(key, added);
        addGroup(rows.front(), g);
        for (TRecordBuffer r : rows) accumulate(r, g, sumFinder.Slots(r));
      }
    } else {
      std::string key;
      for (TRecordBuffer r : rows) {
        keyOf(r, key);
        bool added;
        const size_t g = byKey_.Insert(key, added);
        if (added) addGroup(r, g);
        accumulate(r, g, sumFinder.Slots(r));
      }
    }
    if (statesDuringWalk)
      for (size_t g = 0; g < groups.size(); ++g) {
        const double* block = &sums[g * stride];
        for (size_t i = 0; i < summedAggregates_.size(); ++i) {
          Parsers::TAggregateState& state = states[g * aggregateCount + summedAggregates_[i]];
          state.Rows = state.Values = static_cast<long>(block[0]);
          state.Number = block[1 + i];
        }
      }
  }
  groupStates_.resize(keyed_ && !statesDuringWalk_ ? aggregateCount : 0);
}

// The visible rows the target test lets through, in view order.
void TStaticSet::TMerge::MatchTargets() {
  std::vector<size_t>& targetStart = targetStart_;
  targetStart.assign(groups_.size() + 1, 0);
  if (!keyed_) return;
  std::vector<TRecordBuffer>& chosen = memory_.Chosen;
  if (targetTest_) {
    chosen.reserve(set_.view().size());
    for (TRecordBuffer d : set_.view())
      if ((*targetTest_)(d)) chosen.push_back(d);
  }
  const std::vector<TRecordBuffer>& destRows = givenTargets_ ? *givenTargets_
                                               : targetTest_ ? chosen
                                                             : set_.view();
  destInOrder_ = &destRows;
  std::vector<TNodePtr> destColumns;
  for (const Key& k : keys_) destColumns.push_back(Parsers::MakeColumnNode(k.Dest));
  std::vector<size_t>& groupOf = memory_.GroupOf;  // per visible row
  groupOf.reserve(destRows.size());
  auto countTarget = [&](size_t g) {
    groupOf.push_back(g);
    if (g != kNone) ++targetStart[g + 1];
  };
  // One number column against a number key is read through its slot, as the source's key is,
  // in batches whose lookups are asked of the cache ahead; other keys go through their texts.
  const TSector* destNumber =
      numberKey_ ? Parsers::NumericColumnOf(destColumns[0].get()) : nullptr;
  if (destNumber) {
    const TSumSlot keySlot = SumSlotOf(destNumber);
    TSlotFinder keyFinder(relation_, {destNumber});
    const std::vector<TRecordBuffer>& dest = destRows;
    constexpr size_t kBatch = 16;
    double number[kBatch];
    bool isNull[kBatch];
    for (size_t start = 0; start < dest.size(); start += kBatch) {
      const size_t count = std::min(kBatch, dest.size() - start);
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* slot = keyFinder.Slots(dest[start + i])[0];
        isNull[i] = slot == nullptr;
        number[i] = isNull[i] ? 0 : SlotValue(keySlot, slot);
        if (!isNull[i]) byNumber_.Prefetch(number[i]);
      }
      for (size_t i = 0; i < count; ++i) countTarget(byNumber_.Find(number[i], isNull[i]));
    }
  }
  std::string key;
  if (!destNumber)
    for (TRecordBuffer d : destRows) {
      key.clear();
      ctx_.Record = d;
      for (size_t i = 0; i < keys_.size(); ++i) {
        TValue v;
        destColumns[i]->Eval(ctx_, v);
        AppendKeyPart(key, v, keys_[i].Dest, caseSensitive_);
      }
      countTarget(numberKey_ ? byNumber_.Find(key) : byKey_.Find(key));
    }
  for (size_t g = 0; g < groups_.size(); ++g) targetStart[g + 1] += targetStart[g];
  targetRows_.resize(targetStart.back());
  std::vector<size_t>& next = memory_.Next;
  next.assign(targetStart.begin(), targetStart.end() - 1);
  for (size_t i = 0; i < groupOf.size(); ++i)
    if (groupOf[i] != kNone) targetRows_[next[groupOf[i]]++] = destRows[i];
}

void TStaticSet::TMerge::CopyDefaults(const Group& g, TRecordBuffer out) const {
  for (const auto& [dst, s] : defaults_) {
    // Same kinds copy their slots (as a pump does); others convert through Variant.
    if (dst->Kind() == s->Kind() && dst->dataType_ == s->dataType_)
      dst->CopyFrom(out, *s, g.First);
    else
      dst->SetBufVariant(out, s->GetBufVariant(g.First));
  }
}

void TStaticSet::TMerge::WriteKept(const TStagedRow& st) {
  const TKeptValue* values = kept_.data() + st.FirstValue;
  if (shaper_) {
    uint8_t* const* slots =
        shaper_->Shape(st.Target, PresentItems([&](size_t i) { return values[i].Kind; }));
    for (size_t i = 0; i < itemCount_; ++i) {
      const TSector* column = spec_.Items[i].Sector;
      if (values[i].Kind == TValKind::Number) {
        if (!HoldsNumber(column, slots[i], values[i].Number,
                         column->dataType_ == ftCurrency || column->dataType_ == ftBCD))
          shaper_->SetNumber(i, st.Target, values[i].Number);
      } else if (values[i].Kind == TValKind::Text) {
        const std::string_view text =
            std::string_view(keptText_).substr(values[i].TextAt, values[i].TextSize);
        // A text column that holds the text already is left as it is.
        if (!IsTextKind(column->Kind()) || !slots[i] || TRowShaper::TextOf(slots[i]) != text)
          shaper_->SetText(i, st.Target, text);
      }
    }
    CopyDefaults(groups_[static_cast<size_t>(st.Group)], st.Target);
    return;
  }
  MakeSlots(st.Target, [&](size_t i) { return values[i].Kind; });
  for (size_t i = 0; i < itemCount_; ++i) {
    const TSector* column = spec_.Items[i].Sector;
    switch (values[i].Kind) {
      case TValKind::Null:
        column->BufClear(st.Target);
        break;
      case TValKind::Number:
        if (!HoldsNumber(column, column->ValueAt(st.Target), values[i].Number,
                         column->dataType_ == ftCurrency || column->dataType_ == ftBCD))
          column->SetBufFloat(st.Target, values[i].Number);
        break;
      case TValKind::Text: {
        const std::string_view text =
            std::string_view(keptText_).substr(values[i].TextAt, values[i].TextSize);
        // A text column that holds the text already is left as it is.
        if (!IsTextKind(column->Kind()) || column->BufIsNull(st.Target) ||
            column->GetBufText(st.Target) != text)
          column->SetBufString(st.Target, text);
        break;
      }
    }
  }
  CopyDefaults(groups_[static_cast<size_t>(st.Group)], st.Target);
}

// A merge that fails on some row (division by zero, a text a number column refuses) leaves the
// destination as it was.
void TStaticSet::TMerge::StageValues() {
  using Staged = TStagedRow;
  std::vector<Staged>& staged = staged_;
  const std::vector<Group>& groups = groups_;
  const std::vector<size_t>& targetStart = targetStart_;
  const std::vector<TRecordBuffer>& targetRows = targetRows_;
  const bool keyed = keyed_;
  const size_t aggregateCount = aggregateCount_;
  TEvalContext& ctx = ctx_;
  staged.reserve(groups.size() + targetRows.size());  // at most one new row a group
  // A source holding its values in the same slots as ours, whose same-named columns are the
  // defaults of every column no item and no key names, gives a new row its values whole; the
  // keys and items are then written over them.
  bool copyWhole = source_ && spec_.Default && relation_.SameSlots(src_);
  for (size_t i = 0; copyWhole && i < relation_.sectors_.size(); ++i) {
    const TSector* d = &relation_.sectors_[i];
    copyWhole =
        Named(d) || std::find(defaults_.begin(), defaults_.end(),
                              std::make_pair(d, static_cast<const TSector*>(&src_.sectors_[i]))) !=
                        defaults_.end();
  }
  const size_t itemCount = itemCount_ = spec_.Items.size();  // read once: the loops run per row
  std::vector<TValue> itemValues(itemCount);                 // reused from row to row
  if (TRowShaper::Fits(itemCount)) {
    std::vector<const TSector*> itemColumns;
    for (const Assignment& a : spec_.Items) itemColumns.push_back(a.Sector);
    shaper_.emplace(relation_, std::move(itemColumns));
  }
  // Writes the items' values into the slots a shaper made for them in a new row.
  auto writeShaped = [&](TRecordBuffer out) {
    for (size_t i = 0; i < itemCount; ++i) {
      const TValue& v = itemValues[i];
      if (v.Kind == TValKind::Number)
        shaper_->SetNumber(i, out, v.Number);
      else if (v.Kind == TValKind::Text)
        shaper_->SetText(i, out, v.Text);
    }
  };
  std::vector<TValue> keyValues(keys_.size());  // reused from row to row
  // Rows that are updated keep only their items' values until the writes, instead of a staged
  // copy of the whole row, when no write can fail then: every default copies a slot of its own
  // kind, and a value a column might refuse is tried on a scratch row first.
  const bool inPlace = std::all_of(defaults_.begin(), defaults_.end(), [](const auto& pair) {
    return pair.first->Kind() == pair.second->Kind() &&
           pair.first->dataType_ == pair.second->dataType_;
  });
  std::vector<TKeptValue>& kept = kept_;
  std::string& keptText = keptText_;
  TRecordBuffer scratch = nullptr;
  auto surelyStored = [](const TSector* s, const TValue& v) {
    if (v.Kind == TValKind::Null) return true;
    if (IsTextKind(s->Kind())) return true;
    if (v.Kind != TValKind::Number) return false;
    if (s->Kind() == ckDouble || s->Kind() == ckDateTime || s->Kind() == ckBoolean) return true;
    // A whole number an integer column holds as it is (the reference copied into a key, the
    // common case): the refusals of a number write are out of range or not finite.
    const bool plainInteger = (s->Kind() == ckInteger || s->Kind() == ckLargeInt) &&
                              s->dataType_ != ftCurrency && s->dataType_ != ftBCD;
    const double limit = s->Width() == 4 ? 2147483647.0 : 9.0e18;
    return plainInteger && std::isfinite(v.Number) && std::fabs(v.Number) <= limit;
  };
  // Without keys every row is a group of its own: an item that sums number arithmetic (not a
  // plain column) is the arithmetic's value over the row added to 0, worked out when the item is,
  // without feeding its aggregate. The row and destination read are the ones feeding would read.
  std::vector<const Parsers::TExprNode*> rowSums(itemCount, nullptr);
  std::vector<char> summedByRow(aggregateCount, 0);
  if (!keyed)
    for (size_t i = 0; i < itemCount; ++i) {
      const Assignment& a = spec_.Items[i];
      if (!a.RootAggregate || a.Aggregates.size() != 1 ||
          a.RootAggregate->Kind() != Parsers::TAggregate::Sum || a.RootAggregate->SummedColumn() ||
          !a.RootAggregate->Argument() || !a.RootAggregate->Argument()->NumberOnly())
        continue;
      rowSums[i] = a.RootAggregate->Argument();
      for (size_t j = 0; j < aggregateCount; ++j)
        if (aggregates_[j] == a.RootAggregate) summedByRow[j] = 1;
    }
  auto evaluateItems = [&](const Group& g, TRecordBuffer d) {
    ctx.Record = g.First;
    ctx.DestRecord = d;
    // Every item is evaluated before any is written, so "dest." reads the row as it was.
    for (size_t i = 0; i < itemCount; ++i) {
      const Assignment& a = spec_.Items[i];
      TValue& v = itemValues[i];
      ResetValue(v);
      if (rowSums[i]) {
        v.SetNumber(0.0 + rowSums[i]->EvalNumber(ctx));
        continue;
      }
      // Without a source the row is its own group: an aggregate is the row's value alone, not
      // combined with what the row holds already.
      if (a.RootAggregate && d && source_) {
        TEvalContext destCtx = ctx;
        destCtx.Record = d;
        TValue current;
        a.DestColumn->Eval(destCtx, current);
        a.RootAggregate->Combine(current, v, caseSensitive_);
      } else {
        a.Expr->Eval(ctx, v);
      }
    }
  };
  auto stageRow = [&](const Group& g, TRecordBuffer d, TRecordBuffer out, bool defaultsCopied) {
    evaluateItems(g, d);
    MakeSlots(out, [&](size_t i) { return itemValues[i].Kind; });
    for (size_t i = 0; i < itemCount; ++i) Write(spec_.Items[i].Sector, out, itemValues[i]);
    if (!defaultsCopied) CopyDefaults(g, out);
  };
  // Keeps the items' values of a row updated in place; a value its column might refuse is
  // written to the scratch row first, so the refusal comes before any row is touched.
  auto keepRow = [&](const Group& g, TRecordBuffer d) {
    evaluateItems(g, d);
    for (size_t i = 0; i < itemCount; ++i) {
      const TValue& v = itemValues[i];
      if (!surelyStored(spec_.Items[i].Sector, v)) {
        if (!scratch) scratch = relation_.NewBuffer(usUnmodified);
        Write(spec_.Items[i].Sector, scratch, v);
      }
      TKeptValue value;
      value.Kind = v.Kind;
      value.Number = v.Number;
      value.TextSize = 0;
      if (v.Kind == TValKind::Text) {
        if (v.Text.size() > UINT32_MAX) throw std::length_error("Текст длиннее 4 ГБ");
        value.TextAt = keptText.size();
        value.TextSize = static_cast<uint32_t>(v.Text.size());
        keptText.append(v.Text);
      }
      kept.push_back(value);
    }
  };
  // Items that read neither the destination row nor its current value give every row of a
  // group the same values: they are evaluated and kept once a group.
  const bool valuesPerGroup =
      std::none_of(spec_.Items.begin(), spec_.Items.end(),
                   [](const Assignment& a) { return a.ReadsDest || a.RootAggregate; });
  // Items of literals alone give every row the same values: they are kept once for all.
  const bool constantItems = constantItems_ =
      aggregateCount == 0 && std::all_of(spec_.Items.begin(), spec_.Items.end(),
                                         [](const Assignment& a) { return a.Expr->IsConstant(); });
  size_t& sharedValues = sharedValues_;
  auto freeScratch = [&] {
    if (!scratch) return;
    relation_.ReleaseValues(scratch);
    relation_.FreeBuffer(std::exchange(scratch, nullptr));
  };
  // The rows of the groups ahead are asked of the cache before they are copied: groups come in
  // the source's order, so their rows are anywhere in the destination.
  // First a row's header, then (when it has come) the values it points to.
  auto prefetchTargets = [&](size_t group, bool values) {
    if (!keyed || group >= groups.size()) return;
    for (size_t t = targetStart[group]; t < targetStart[group + 1]; ++t)
      PrefetchRecord(relation_, targetRows[t], values);
  };
  // Rows updated in place with values of their group alone, without a pump hook to hear the
  // order, are written in view order after the staging: a walk over the rows as they lie
  // instead of jumping from group to group.
  const bool inViewOrder = inViewOrder_ =
      keyed && inPlace && valuesPerGroup && spec_.Update && !set_.OnPumpRecord;
  // At most the items' values of every group and target row are kept: asked once for the same
  // reason as the groups.
  if (inPlace) kept.reserve((groups.size() + targetRows.size()) * itemCount);
  // Without a source every row is its own group and is updated where it lies: nothing is staged
  // for it, the values of group i are kept from i times the items on (from 0 for literals).
  const bool ownRows = ownRows_ = !source_ && inPlace;
  std::vector<size_t>& groupKept = memory_.Next;  // per group: where its kept values start
  if (inViewOrder) groupKept.assign(groups.size(), kNone);
  try {
    int index = 0;
    for (const Group& g : groups) {
      if (!inViewOrder) {
        prefetchTargets(static_cast<size_t>(index) + 2 * kAhead, false);
        prefetchTargets(static_cast<size_t>(index) + kAhead, true);
      }
      for (size_t j = 0; j < aggregateCount; ++j) {
        Parsers::TAggregateNode* agg = aggregates_[j];
        if (keyed && statesDuringWalk_) {
          agg->Use(&states_[static_cast<size_t>(index) * aggregateCount + j]);
          continue;
        }
        if (keyed) {
          agg->Use(&groupStates_[j]);
          agg->Reset();
          continue;
        }
        if (summedByRow[j]) continue;  // worked out with its item
        agg->Use(nullptr);             // a group of one row
        agg->Reset();
        ctx.Record = g.First;
        ctx.DestRecord = source_ ? nullptr : g.First;
        agg->Add(ctx);
      }
      if (keyed && !statesDuringWalk_) {
        const double* block = &sums_[static_cast<size_t>(index) * stride_];
        for (size_t i = 0; i < summedAggregates_.size(); ++i) {
          Parsers::TAggregateState& state = groupStates_[summedAggregates_[i]];
          state.Rows = state.Values = static_cast<long>(block[0]);
          state.Number = block[1 + i];
        }
      }
      // The rows the group updates: its own row without a source, else its matches.
      const TRecordBuffer* targets = &g.First;
      size_t targetCount = source_ ? 0 : 1;
      bool append = false;
      if (keyed && targetStart[index + 1] > targetStart[index]) {
        if (spec_.Update) {
          targets = targetRows.data() + targetStart[index];
          targetCount = targetStart[index + 1] - targetStart[index];
        }
      } else if (source_) {
        append = spec_.Insert;
      }
      if (inViewOrder && targetCount > 0) {
        // Only the values: the rows come in view order with the writes.
        groupKept[static_cast<size_t>(index)] = kept.size();
        keepRow(g, targets[0]);
        targetCount = 0;
      }
      size_t groupValues = sharedValues;  // where the group's kept values start, once kept
      for (size_t t = 0; t < targetCount; ++t) {
        const TRecordBuffer d = targets[t];
        if (inPlace) {
          if (valuesPerGroup && groupValues != kNone) {
            if (!ownRows) staged.push_back({d, nullptr, index, groupValues});
            continue;
          }
          groupValues = kept.size();
          if (!ownRows) staged.push_back({d, nullptr, index, groupValues});
          keepRow(g, d);
          if (constantItems) sharedValues = groupValues;
          continue;
        }
        staged.push_back({d, relation_.NewBuffer(usUnmodified), index});
        if (shaper_) {
          // The row's values and the items' in one copy.
          evaluateItems(g, d);
          TRecordBuffer out = staged.back().Values;
          shaper_->ShapeCopy(out, relation_, d,
                             PresentItems([&](size_t i) { return itemValues[i].Kind; }));
          writeShaped(out);
          CopyDefaults(g, out);
          continue;
        }
        relation_.CopyValues(staged.back().Values, d);
        stageRow(g, d, staged.back().Values, false);
      }
      if (append && copyWhole && shaper_) {
        // The source row's values and the items' in one copy; the keys are written after the
        // items (a key an item names has the item's value).
        staged.push_back({nullptr, relation_.NewBuffer(usUnmodified), index});
        TRecordBuffer out = staged.back().Values;
        ctx.Record = g.First;
        ctx.DestRecord = nullptr;
        for (size_t k = 0; k < keys_.size(); ++k) {
          ResetValue(keyValues[k]);
          keys_[k].Expr->Eval(ctx, keyValues[k]);
        }
        evaluateItems(g, nullptr);
        shaper_->ShapeCopy(out, src_, g.First,
                           PresentItems([&](size_t i) { return itemValues[i].Kind; }));
        writeShaped(out);
        for (size_t k = 0; k < keys_.size(); ++k)
          if (std::none_of(spec_.Items.begin(), spec_.Items.end(),
                           [&](const Assignment& a) { return a.Sector == keys_[k].Dest; }))
            Write(keys_[k].Dest, out, keyValues[k]);
      } else if (append) {
        staged.push_back({nullptr, relation_.NewBuffer(usUnmodified), index});
        TRecordBuffer out = staged.back().Values;
        if (copyWhole) relation_.CopyValues(out, src_, g.First);
        ctx.Record = g.First;
        ctx.DestRecord = nullptr;
        for (const Key& k : keys_) {
          TValue v;
          k.Expr->Eval(ctx, v);
          Write(k.Dest, out, v);
        }
        stageRow(g, nullptr, out, copyWhole);
      }
      ++index;
    }
  } catch (...) {
    FreeStaged(0);
    freeScratch();
    throw;
  }
  freeScratch();
}

void TStaticSet::TMerge::WriteRows() {
  using Staged = TStagedRow;
  std::vector<Staged>& staged = staged_;
  const std::vector<Group>& groups = groups_;
  const Spec& spec = spec_;
  TStaticSet& set = set_;
  std::vector<TRecordBuffer> leaving;
  const int count = static_cast<int>(groups.size());
  auto setStatus = [&](TRecordBuffer d) {
    if (spec.UpdateStatus < 0 || static_cast<int>(d->Header.UpdateStatus) == spec.UpdateStatus)
      return;
    if (spec.UpdateStatus == usDeleted && d->Header.UpdateStatus == usInserted)
      leaving.push_back(d);  // removed after the walk: other groups may still match it
    else
      set.SetRecordStatus(d, static_cast<TUpdateStatus>(spec.UpdateStatus));
  };
  // Without a pump or calc-fields hook nothing is to be heard row by row (only hooks run code
  // of others in this walk, so none can come in it).
  const bool hooked = set.OnPumpRecord || set.OnCalcFields;
  size_t appended = 0;
  for (const Staged& st : staged) appended += st.Target ? 0 : 1;
  relation_.ReserveRecords(appended);
  const std::vector<size_t>& groupKept = memory_.Next;
  if (inViewOrder_) {
    // Writes of kept values cannot fail; no hook hears the order.
    const std::vector<TRecordBuffer>& rows = *destInOrder_;
    const std::vector<size_t>& groupOf = memory_.GroupOf;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i + kAhead < rows.size()) PrefetchRecord(relation_, rows[i + kAhead], true);
      const size_t g = groupOf[i];
      if (g == kNone || groupKept[g] == kNone) continue;
      WriteKept(TStagedRow{rows[i], nullptr, static_cast<int>(g), groupKept[g]});
      setStatus(rows[i]);
      if (hooked) set.CallPumpHook(rows[i], static_cast<int>(g), count);
    }
  }
  size_t applied = 0;
  try {
    if (ownRows_)
      for (size_t g = 0; g < groups.size(); ++g) {
        if (g + kAhead < groups.size()) PrefetchRecord(relation_, groups[g + kAhead].First, true);
        const TRecordBuffer d = groups[g].First;
        WriteKept(TStagedRow{d, nullptr, static_cast<int>(g),
                             constantItems_ ? sharedValues_ : g * itemCount_});
        setStatus(d);
        if (hooked) set.PumpRecord(d, static_cast<int>(g), count);
      }
    const size_t stagedCount = staged.size();
    for (; applied < stagedCount; ++applied) {
      for (size_t ahead : {2 * kAhead, kAhead})
        if (applied + ahead < stagedCount && staged[applied + ahead].Target)
          PrefetchRecord(relation_, staged[applied + ahead].Target, ahead == kAhead);
      Staged& st = staged[applied];
      TRecordBuffer d = st.Target;
      if (d && !st.Values) {
        WriteKept(st);
      } else if (d) {
        relation_.MoveValues(d, st.Values);
        relation_.FreeBuffer(std::exchange(st.Values, nullptr));
      } else {
        relation_.records_.push_back(st.Values);
        d = std::exchange(st.Values, nullptr);
        relation_.keysChanged_ = true;  // a record at the end need not be in index order
        if (!set.index_.empty()) set.orderDirty_ = true;
      }
      setStatus(d);
      if (!hooked) {
        continue;
      } else if (!source_) {
        set.PumpRecord(d, st.Group, count);
      } else if (st.Target) {
        // An updated row stays whatever the hook answers: only new rows can be dropped.
        set.CallPumpHook(d, st.Group, count);
      } else if (!set.PumpRecord(d, st.Group, count)) {
        leaving.erase(std::remove(leaving.begin(), leaving.end(), d), leaving.end());
      }
    }
  } catch (...) {
    // A pump hook refused to go on: the rows written so far stay, as with any other load.
    FreeStaged(applied);
    set.SyncAppended();
    set.RebuildView(set.CurrentRecord(), false);
    throw;
  }
  for (TRecordBuffer d : leaving) set.SetRecordStatus(d, usDeleted);
  set.SyncAppended();
  set.RebuildView(set.CurrentRecord(), false);
  set.DataEvent(2);
}

void TStaticSet::Merge(TStaticSet* source, const std::string& specText,
                       const std::vector<TRecordBuffer>* givenRows,
                       const std::function<bool(TRecordBuffer)>* targetTest,
                       const std::vector<TRecordBuffer>* givenTargets) {
  CheckBrowseMode();
  if (source == this) source = nullptr;
  if (source) source->CheckActive();
  TMerge(*this, source, specText, givenRows, targetTest, givenTargets).Run();
}
