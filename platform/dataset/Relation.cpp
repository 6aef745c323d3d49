#include "platform/dataset/Relation.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/Exceptions.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/RecordBlocks.h"
#include "platform/dataset/StaticSet.h"

//! What the relations of one layout of up to 64 columns share, kept by their slot widths (0 for
//! a column whose value is kept apart): the data sets of one layer (a detail per header record)
//! all have the same.
struct TRelation::TLayoutShare {
  //! Per byte of the null bitmap and value of that byte, the bytes its columns that are not null
  //! take.
  std::vector<uint16_t> SizeByByte;
  //! The room for values the records of the layout were last found to need: a new relation
  //! starts with it, where one starting at the least room would move the values of each of its
  //! first records out of the record, a block for each, as they are stored column by column.
  std::atomic<uint32_t> Room{8};
};

std::shared_ptr<TRelation::TLayoutShare> TRelation::SharedLayout(
    const std::vector<uint16_t>& widths) {
  static std::mutex guard;
  static std::map<std::vector<uint16_t>, std::shared_ptr<TLayoutShare>> shares;
  constexpr size_t kMaxShares = 4096;  // layouts are few; past this, they are not kept
  {
    std::lock_guard lock(guard);
    if (auto it = shares.find(widths); it != shares.end()) return it->second;
  }
  const size_t bitmapBytes = (widths.size() + 7) / 8;
  auto share = std::make_shared<TLayoutShare>();
  share->SizeByByte.assign(bitmapBytes * 256, 0);
  // A byte's entry is the width of its lowest clear bit's column (a column not null) plus the
  // entry of the byte with that bit set: filled from 255 (all null) down, a table costs 256
  // additions instead of 256 walks of the byte's columns.
  for (size_t k = 0; k < bitmapBytes; ++k) {
    uint16_t width[8] = {};
    for (size_t j = 0; j < 8 && 8 * k + j < widths.size(); ++j) width[j] = widths[8 * k + j];
    uint16_t* const row = share->SizeByByte.data() + k * 256;
    for (uint32_t b = 255; b-- > 0;) {
      const int j = std::countr_one(b);
      row[b] = static_cast<uint16_t>(row[b | (1u << j)] + width[j]);
    }
  }
  std::lock_guard lock(guard);
  if (shares.size() >= kMaxShares) return share;
  return shares.try_emplace(widths, std::move(share)).first->second;
}

namespace {

constexpr uint8_t kAlive = 1;

// Text slot: up to 15 bytes inline (length in the last byte), longer texts out of line (pointer
// in bytes 0-7, length in bytes 8-11, kHeapTag in the last byte).
struct TextSlot {
  char Bytes[15];
  uint8_t Tag;
  char* HeapData() const {
    char* p;
    std::memcpy(&p, Bytes, sizeof p);
    return p;
  }
  uint32_t HeapLength() const {
    uint32_t n;
    std::memcpy(&n, Bytes + 8, sizeof n);
    return n;
  }
  void SetHeap(char* p, uint32_t n) {
    std::memcpy(Bytes, &p, sizeof p);
    std::memcpy(Bytes + 8, &n, sizeof n);
  }
};
static_assert(sizeof(TextSlot) == 16);
constexpr uint8_t kHeapTag = 0xFF;

std::string_view SlotText(const TextSlot* s) {
  if (s->Tag == kHeapTag) return {s->HeapData(), s->HeapLength()};
  return {s->Bytes, s->Tag};
}

// Blocks of 64 KB that record pools and heaps of this thread gave back, kept for the next ones: a
// data set cleared and filled again (a merge's scratch copy, the steps of a calculation) finds
// its memory touched already instead of fresh pages the system must map on first touch. Up to
// kKeptBlocks are kept; the rest go back to the system.
constexpr size_t kBlockBytes = 64 * 1024;
constexpr size_t kKeptBlocks = 1024;

thread_local bool blockCacheGone = false;  // the thread's cache was destroyed (thread exit)

struct TBlockCache {
  std::vector<char*> Blocks;
  TBlockCache() = default;
  TBlockCache(const TBlockCache&) = delete;
  TBlockCache& operator=(const TBlockCache&) = delete;
  ~TBlockCache() {
    for (char* b : Blocks) std::free(b);
    blockCacheGone = true;
  }
};

TBlockCache* BlockCache() {
  if (blockCacheGone) return nullptr;
  thread_local TBlockCache cache;
  return &cache;
}

char* TakeBlock() {
  if (TBlockCache* cache = BlockCache(); cache && !cache->Blocks.empty()) {
    char* b = cache->Blocks.back();
    cache->Blocks.pop_back();
    return b;
  }
  char* b = static_cast<char*>(std::malloc(kBlockBytes));
  if (!b) throw std::bad_alloc();
  return b;
}

void GiveBlock(char* b) {
  TBlockCache* cache = BlockCache();
  if (cache && cache->Blocks.size() < kKeptBlocks) {
    if (cache->Blocks.capacity() == 0) cache->Blocks.reserve(kKeptBlocks);
    cache->Blocks.push_back(b);
    return;
  }
  std::free(b);
}

// Cells of 8-byte size classes carved from blocks, each class with its free list (the link lives
// in the freed cell); anything above the largest cell goes to malloc. Cells never move. One heap
// holds the out-of-line texts (a text view stays valid until its own column is written), another
// the records' packed values. The first block is small and each next one twice the last, up to
// 64 KB, the blocks the thread keeps for reuse: a set of a few texts takes a few kilobytes. (A
// save of thousands of details of one record each held two 64 KB blocks per detail and per copy
// of its records, most of the memory of the save and its page faults.)
class TextHeap {
 public:
  explicit TextHeap(size_t maxCell = 256) : maxCell_(maxCell) {}
  TextHeap(const TextHeap&) = delete;
  TextHeap& operator=(const TextHeap&) = delete;
  ~TextHeap() {
    for (const Block& b : blocks_) {
      if (b.Bytes == kBlock)
        GiveBlock(b.Base);
      else
        std::free(b.Base);
    }
  }
  //! Bytes a request of n bytes takes.
  size_t CellBytes(size_t n) const { return n > maxCell_ ? n : (n + 7) & ~size_t(7); }
  char* Alloc(size_t n) {
    if (n > maxCell_) {
      char* p = static_cast<char*>(std::malloc(n));
      if (!p) throw std::bad_alloc();
      bigBytes_ += n;
      return p;
    }
    size_t c = (n + 7) / 8;
    if (c < free_.size())
      if (char* p = free_[c]) {
        std::memcpy(&free_[c], p, sizeof(char*));
        return p;
      }
    size_t bytes = c * 8;
    if (left_ < bytes) {
      if (blocks_.size() == blocks_.capacity())
        blocks_.reserve(std::max<size_t>(8, 2 * blocks_.size()));
      size_t size = blocks_.empty() ? kFirstBlock : std::min(kBlock, 2 * blocks_.back().Bytes);
      while (size < bytes) size *= 2;
      char* b = size == kBlock ? TakeBlock() : static_cast<char*>(std::malloc(size));
      if (!b) throw std::bad_alloc();
      blocks_.push_back({b, size});
      heldBytes_ += size;
      next_ = b;
      left_ = size;
    }
    char* p = next_;
    next_ += bytes;
    left_ -= bytes;
    return p;
  }
  void Free(char* p, size_t n) {
    if (n > maxCell_) {
      bigBytes_ -= n;
      return std::free(p);
    }
    size_t c = (n + 7) / 8;
    if (c >= free_.size()) free_.resize(c + 1, nullptr);
    std::memcpy(p, &free_[c], sizeof(char*));
    free_[c] = p;
  }
  //! Bytes taken from the system: the blocks and the values above the largest cell.
  size_t BytesHeld() const { return heldBytes_ + bigBytes_; }
  //! Whether a value above the largest cell, taken from the system on its own, is held.
  bool HoldsBig() const { return bigBytes_ != 0; }

 private:
  struct Block {
    char* Base;
    size_t Bytes;
  };
  static constexpr size_t kBlock = kBlockBytes;
  static constexpr size_t kFirstBlock = 1024;
  size_t maxCell_;
  std::vector<Block> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  size_t heldBytes_ = 0;
  size_t bigBytes_ = 0;
  // The free lists by size class, up to the largest class given back so far: a heap of a few
  // small values (a detail's rows) keeps a few lists, not one per class up to the largest cell.
  std::vector<char*> free_;
};

// Widths of the slot groups of the packed values.
constexpr uint32_t kGroupWidth[3] = {16, 8, 4};

uint8_t GroupOf(uint8_t width) {
  switch (width) {
    case 16:
      return 0;
    case 8:
      return 1;
    case 4:
      return 2;
    default:
      return 3;
  }
}

// Bits set in a word, counted in registers (the generic build has no population-count
// instruction and would call the runtime library for each count).
inline uint32_t Popcount(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// Columns of a mask that are not null.
inline uint32_t CountNotNull(const uint64_t* nulls, const uint64_t* mask, uint32_t words) {
  uint32_t n = 0;
  for (uint32_t k = 0; k < words; ++k) n += Popcount(~nulls[k] & mask[k]);
  return n;
}

void FreeText(TextSlot* s, TextHeap& heap) {
  if (s->Tag == kHeapTag) heap.Free(s->HeapData(), s->HeapLength());
  s->Tag = 0;
}

uint8_t SlotWidth(TColumnKind k, int dataType) {
  if (k == ckBoolean || (k == ckInteger && (dataType == ftSmallint || dataType == ftWord)))
    return 4;
  switch (k) {
    case ckNull:
      return 0;
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return 16;
    default:
      return 8;
  }
}

[[noreturn]] void NotConvertible(std::string_view text) {
  throw EVariantConversion(std::string(text));
}

double TextToFloat(std::string_view text) {
  double d;
  if (!TryStrToFloat(std::string(text), d)) NotConvertible(text);
  return d;
}

int64_t TextToInteger(std::string_view text) {
  int64_t i;
  std::string t(text);
  if (TryStrToInt64(t, i)) return i;
  double d;
  if (TryStrToFloat(t, d) && std::isfinite(d) && std::fabs(d) < 9.2e18)
    return static_cast<int64_t>(std::nearbyint(d));
  NotConvertible(text);
}

}  // namespace

void Recordblocks::ReleaseKept() {
  if (TBlockCache* cache = BlockCache()) {
    for (char* b : cache->Blocks) std::free(b);
    cache->Blocks.clear();
  }
}

// --- Pool ---

struct TRelation::Pool {
  // Every chunk holds records of one size (the header, the null bitmap, the room for values,
  // which differs from chunk to chunk) in one 64 KB block; the first two chunks of a pool are
  // small (16 and 64 records), so that a set of a few records takes little (a detail layer's
  // rows are often about ten), and records wider than a block's 64th part get a block of 64 of
  // them. A slot is the chunk's number and the record's place in it.
  static constexpr uint32_t kShift = 12;
  static constexpr uint32_t kMaxPerChunk = 1u << kShift;
  static constexpr uint32_t kFirstChunk = 16;
  static constexpr uint32_t kSmallChunk = 64;
  struct Chunk {
    uint8_t* Base;
    uint32_t RecordSize;
    uint32_t Room;
    uint32_t Count;   // records the chunk holds
    uint32_t Filled;  // records handed out from it so far
    bool Cached;      // a block of the thread's cache
  };
  std::vector<Chunk> Chunks;
  std::vector<uint32_t> Free;
  uint32_t NextGeneration = 1;
  uint32_t Live = 0;      // blocks handed out and not given back
  TextHeap Texts;         // out-of-line texts of the blocks
  TextHeap Values{1024};  // values that do not fit their record's room

  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    for (const Chunk& c : Chunks) {
      if (c.Cached)
        GiveBlock(reinterpret_cast<char*>(c.Base));
      else
        std::free(c.Base);
    }
  }
  const Chunk& ChunkOf(uint32_t slot) const { return Chunks[slot >> kShift]; }
  TRecordBuffer At(uint32_t slot) const {
    const Chunk& c = ChunkOf(slot);
    return reinterpret_cast<TRecordBuffer>(c.Base +
                                           size_t(slot & (kMaxPerChunk - 1)) * c.RecordSize);
  }
  //! Whether a slot number was handed out (its record may have been given back since).
  bool Handed(uint64_t slot) const {
    return (slot >> kShift) < Chunks.size() &&
           (slot & (kMaxPerChunk - 1)) < Chunks[slot >> kShift].Filled;
  }
  uint32_t RoomOf(TRecordBuffer r) const { return ChunkOf(r->Header.Slot).Room; }
  bool NeedsChunk() const {
    return Free.empty() && (Chunks.empty() || Chunks.back().Filled == Chunks.back().Count);
  }
  void AddChunk(uint32_t headerSize, uint32_t room) {
    // Records start on 8-byte boundaries; the room takes the padding.
    const uint32_t recordSize = (headerSize + room + 7) & ~7u;
    Chunk c{nullptr, recordSize, recordSize - headerSize, 0, 0, false};
    if (Chunks.size() < 2 || size_t(recordSize) * kSmallChunk > kBlockBytes) {
      c.Count = Chunks.empty() ? kFirstChunk : kSmallChunk;
      c.Base = static_cast<uint8_t*>(std::malloc(size_t(c.Count) * recordSize));
      if (!c.Base) throw std::bad_alloc();
    } else {
      c.Count = std::min<uint32_t>(kMaxPerChunk, static_cast<uint32_t>(kBlockBytes / recordSize));
      c.Base = reinterpret_cast<uint8_t*>(TakeBlock());
      c.Cached = true;
    }
    Chunks.push_back(c);
  }
  //! A block with its header written (the null bitmap and values are the caller's to set).
  TRecordBuffer Take(TUpdateStatus status) {
    uint32_t slot;
    if (!Free.empty()) {
      slot = Free.back();
      Free.pop_back();
    } else {
      Chunk& c = Chunks.back();
      slot = static_cast<uint32_t>(Chunks.size() - 1) << kShift | c.Filled++;
    }
    TRecordBuffer r = At(slot);
    const TRecordHeader header{NextGeneration++, slot, status, kAlive};
    std::memcpy(&r->Header, &header, sizeof header);
    if (NextGeneration == 0) NextGeneration = 1;
    ++Live;
    return r;
  }
  void Give(TRecordBuffer r) {
    r->Header.Flags = 0;
    r->Header.Generation = 0;
    const uint32_t slot = r->Header.Slot;  // a copy: the packed header is not aligned
    Free.push_back(slot);
    --Live;
  }
};

// --- TSector ---

void TSector::MarkWritten(TRecordBuffer buf) const {
  if (!indexed_ || (buf && buf == relation_->aside_)) return;
  if (buf && buf == relation_->unplaced_)
    relation_->unplacedKeysChanged_ = true;
  else
    relation_->keysChanged_ = true;
}

uint8_t* TSector::Slot(TRecordBuffer buf) const {
  return relation_->ValuesOf(buf) + relation_->OffsetOf(buf, *this);
}

uint8_t* TSector::WritableSlot(TRecordBuffer buf) const {
  MarkWritten(buf);
  if (BufIsNull(buf)) return relation_->InsertSlot(buf, *this);
  return Slot(buf);
}

void TSector::ReleaseSlot(TRecordBuffer buf) const {
  if (BufIsNull(buf)) return;
  switch (kind_) {
    case ckShortString:
    case ckLongString:
    case ckBytes:
      FreeText(reinterpret_cast<TextSlot*>(Slot(buf)), relation_->pool_->Texts);
      break;
    case ckInterface: {
      IInterface* p;
      std::memcpy(&p, Slot(buf), sizeof p);
      if (p) p->Release();
      break;
    }
    default:
      break;
  }
}

void TSector::BufClear(TRecordBuffer buf) const {
  MarkWritten(buf);
  if (BufIsNull(buf)) return;
  ReleaseSlot(buf);
  relation_->RemoveSlot(buf, *this);
}

std::string_view TSector::FitText(std::string_view text) const {
  if (kind_ == ckShortString && dataSize_ > 0 && text.size() > size_t(dataSize_)) {
    // A short text keeps at most Size characters.
    size_t chars = 0, pos = 0;
    while (pos < text.size() && chars < size_t(dataSize_)) {
      Datatext::NextCodePoint(text, pos);
      ++chars;
    }
    text = text.substr(0, pos);
  }
  return text;
}

namespace {

// Whether a text lies in a record's values or in the column's own out-of-line text: it is copied
// before a write that may move or free them.
bool TextOfRecord(std::string_view text, const uint8_t* values, uint32_t size,
                  std::string_view held) {
  if (text.empty()) return false;
  const auto* v = reinterpret_cast<const char*>(values);
  return (text.data() >= v && text.data() < v + size) ||
         (!held.empty() && text.data() >= held.data() && text.data() < held.data() + held.size());
}

void StoreInSlot(TextSlot* s, std::string_view text, TextHeap& heap) {
  FreeText(s, heap);
  if (text.size() <= sizeof(s->Bytes)) {
    if (!text.empty()) std::memcpy(s->Bytes, text.data(), text.size());
    s->Tag = static_cast<uint8_t>(text.size());
  } else {
    char* p = heap.Alloc(text.size());
    std::memcpy(p, text.data(), text.size());
    s->SetHeap(p, static_cast<uint32_t>(text.size()));
    s->Tag = kHeapTag;
  }
}

}  // namespace

void TSector::StoreText(TRecordBuffer buf, std::string_view text) const {
  text = FitText(text);
  // A text read from this record (its own out-of-line text, or any text kept inside the values,
  // which move when the slot is made) is copied before the write.
  std::string copy;
  if (TextOfRecord(text, relation_->ValuesOf(buf), relation_->ValuesSize(buf), GetBufText(buf))) {
    copy.assign(text);
    text = copy;
  }
  StoreInSlot(reinterpret_cast<TextSlot*>(WritableSlot(buf)), text, relation_->pool_->Texts);
}

void TSector::StoreTextAt(TRecordBuffer buf, uint8_t* slot, std::string_view text) const {
  text = FitText(text);
  auto* s = reinterpret_cast<TextSlot*>(slot);
  std::string copy;
  if (TextOfRecord(text, relation_->ValuesOf(buf), relation_->ValuesSize(buf), SlotText(s))) {
    copy.assign(text);
    text = copy;
  }
  MarkWritten(buf);
  StoreInSlot(s, text, relation_->pool_->Texts);
}

std::string_view TSector::GetBufText(TRecordBuffer buf) const {
  if (!IsTextKind(kind_) || BufIsNull(buf)) return {};
  return SlotText(reinterpret_cast<const TextSlot*>(Slot(buf)));
}

std::string TSector::GetBufString(TRecordBuffer buf) const {
  if (BufIsNull(buf)) return {};
  switch (kind_) {
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return std::string(GetBufText(buf));
    default:
      return VarToStr(GetBufVariant(buf));
  }
}

int64_t TSector::GetBufInteger(TRecordBuffer buf) const {
  if (BufIsNull(buf)) return 0;
  switch (kind_) {
    case ckInteger:
    case ckBoolean:
      return RawInt(buf);
    case ckLargeInt:
      if (dataType_ == ftCurrency || dataType_ == ftBCD)
        return static_cast<int64_t>(std::nearbyint(RawInt(buf) / 10000.0));
      return RawInt(buf);
    case ckDouble:
    case ckDateTime:
      return static_cast<int64_t>(std::nearbyint(RawDouble(buf)));
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return TextToInteger(GetBufText(buf));
    default:
      return 0;
  }
}

double TSector::GetBufFloat(TRecordBuffer buf) const {
  if (BufIsNull(buf)) return 0;
  switch (kind_) {
    case ckInteger:
    case ckBoolean:
      return static_cast<double>(RawInt(buf));
    case ckLargeInt:
      if (dataType_ == ftCurrency || dataType_ == ftBCD) return RawInt(buf) / 10000.0;
      return static_cast<double>(RawInt(buf));
    case ckDouble:
    case ckDateTime:
      return RawDouble(buf);
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return TextToFloat(GetBufText(buf));
    default:
      return 0;
  }
}

bool TSector::GetBufBoolean(TRecordBuffer buf) const {
  if (BufIsNull(buf)) return false;
  switch (kind_) {
    case ckInteger:
    case ckBoolean:
    case ckLargeInt:
      return RawInt(buf) != 0;
    case ckDouble:
    case ckDateTime:
      return RawDouble(buf) != 0;
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return VariantToBool(Variant(GetBufText(buf)));
    default:
      return false;
  }
}

Variant TSector::GetBufVariant(TRecordBuffer buf) const {
  if (BufIsNull(buf)) return Variant::Null();
  switch (kind_) {
    case ckInteger: {
      int64_t v = RawInt(buf);
      if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int>(v));
      return Variant(static_cast<long long>(v));
    }
    case ckBoolean:
      return Variant(RawInt(buf) != 0);
    case ckLargeInt:
      if (dataType_ == ftCurrency || dataType_ == ftBCD) return Variant(TCurrency{RawInt(buf)});
      return Variant(static_cast<long long>(RawInt(buf)));
    case ckDouble:
      return Variant(RawDouble(buf));
    case ckDateTime:
      return Variant(TDateTime{RawDouble(buf)});
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return Variant(std::string(GetBufText(buf)));
    case ckInterface:
      return Variant(GetBufInterface(buf));
    default:
      return Variant::Null();
  }
}

Ref<IInterface> TSector::GetBufInterface(TRecordBuffer buf) const {
  if (kind_ != ckInterface || BufIsNull(buf)) return nullptr;
  IInterface* p;
  std::memcpy(&p, Slot(buf), sizeof p);
  return Ref<IInterface>(p);
}

void TSector::SetBufString(TRecordBuffer buf, std::string_view value) const {
  switch (kind_) {
    case ckShortString:
    case ckLongString:
    case ckBytes:
      StoreText(buf, value);
      return;
    case ckInteger:
    case ckLargeInt:
      if (dataType_ == ftCurrency || dataType_ == ftBCD)
        return SetBufFloat(buf, TextToFloat(value));
      return SetBufInteger(buf, TextToInteger(value));
    case ckBoolean:
      return SetBufBoolean(buf, VariantToBool(Variant(value)));
    case ckDouble:
      return SetBufFloat(buf, TextToFloat(value));
    case ckDateTime: {
      TDateTime d;
      if (TryStrToDateTime(std::string(value), d)) return SetBufFloat(buf, d.Value);
      return SetBufFloat(buf, TextToFloat(value));
    }
    default:
      NotConvertible(value);
  }
}

void TSector::SetBufInteger(TRecordBuffer buf, int64_t value) const {
  switch (kind_) {
    case ckInteger:
    case ckLargeInt:
      return StoreInt(buf, (dataType_ == ftCurrency || dataType_ == ftBCD) ? value * 10000 : value);
    case ckBoolean:
      return StoreInt(buf, value != 0);
    case ckDouble:
    case ckDateTime:
      return SetBufFloat(buf, static_cast<double>(value));
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return StoreText(buf, std::to_string(value));
    default:
      NotConvertible(std::to_string(value));
  }
}

void TSector::StoreInt(TRecordBuffer buf, int64_t value) const {
  if (width_ == 4) {
    if (value < INT32_MIN || value > INT32_MAX) NotConvertible(std::to_string(value));
    const auto narrow = static_cast<int32_t>(value);
    std::memcpy(WritableSlot(buf), &narrow, sizeof narrow);
  } else {
    std::memcpy(WritableSlot(buf), &value, sizeof value);
  }
}

void TSector::SetBufFloat(TRecordBuffer buf, double value) const {
  switch (kind_) {
    case ckDouble:
    case ckDateTime:
      std::memcpy(WritableSlot(buf), &value, sizeof value);
      return;
    case ckLargeInt:
      if (dataType_ == ftCurrency || dataType_ == ftBCD) {
        return StoreInt(buf, TCurrency::FromDouble(value).Scaled);
      }
      [[fallthrough]];
    case ckInteger:
      if (!std::isfinite(value) || std::fabs(value) > 9.2e18) NotConvertible(FloatToStr(value));
      return SetBufInteger(buf, static_cast<int64_t>(std::nearbyint(value)));
    case ckBoolean:
      return SetBufBoolean(buf, value != 0);
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return StoreText(buf, FloatToStr(value));
    default:
      NotConvertible(FloatToStr(value));
  }
}

void TSector::SetBufBoolean(TRecordBuffer buf, bool value) const {
  switch (kind_) {
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return StoreText(buf, value ? "True" : "False");
    case ckDouble:
    case ckDateTime:
      return SetBufFloat(buf, value ? 1 : 0);
    default:
      return SetBufInteger(buf, value ? 1 : 0);
  }
}

void TSector::SetBufVariant(TRecordBuffer buf, const Variant& value) const {
  if (value.IsClear()) return BufClear(buf);
  if (kind_ == ckInterface) {
    if (!value.IsInterface()) throw EVariantConversion(VarToStr(value));
    return SetBufInterface(buf, value.AsInterface());
  }
  const auto& raw = value.Raw();
  switch (raw.index()) {
    case 2:
      return SetBufBoolean(buf, std::get<bool>(raw));
    case 3:
      return SetBufInteger(buf, std::get<int32_t>(raw));
    case 4:
      return SetBufInteger(buf, std::get<int64_t>(raw));
    case 5:
      return SetBufFloat(buf, std::get<double>(raw));
    case 6:
      if (kind_ == ckLargeInt && (dataType_ == ftCurrency || dataType_ == ftBCD)) {
        return StoreInt(buf, std::get<TCurrency>(raw).Scaled);
      }
      return SetBufFloat(buf, std::get<TCurrency>(raw).ToDouble());
    case 7:
      if (IsTextKind(kind_)) return StoreText(buf, DateTimeToStr(std::get<TDateTime>(raw)));
      return SetBufFloat(buf, std::get<TDateTime>(raw).Value);
    case 8:
      return SetBufString(buf, std::get<std::string>(raw));
    default:
      throw EVariantConversion(VarToStr(value));
  }
}

void TSector::SetBufInterface(TRecordBuffer buf, const Ref<IInterface>& value) const {
  if (kind_ != ckInterface) throw EVariantConversion("(интерфейс)");
  if (!value) return BufClear(buf);
  uint8_t* slot = WritableSlot(buf);
  IInterface* old;
  std::memcpy(&old, slot, sizeof old);
  IInterface* fresh = value.get();
  fresh->AddRef();
  std::memcpy(slot, &fresh, sizeof fresh);
  if (old) old->Release();
}

// --- TBlobStream ---

TBlobStream::TBlobStream(const TSector& sector, TRecordBuffer buf) : sector_(sector), buf_(buf) {
  if (!IsTextKind(sector.Kind())) throw EVariantConversion("(поток над нетекстовым полем)");
}

size_t TBlobStream::Read(void* dst, size_t n) {
  std::string_view v = sector_.GetBufText(buf_);
  if (position_ >= v.size()) return 0;
  n = std::min(n, v.size() - position_);
  std::memcpy(dst, v.data() + position_, n);
  position_ += n;
  return n;
}

std::string TBlobStream::ReadAll() {
  std::string_view v = sector_.GetBufText(buf_);
  std::string out(position_ < v.size() ? v.substr(position_) : std::string_view());
  position_ = v.size();
  return out;
}

void TBlobStream::Write(const void* src, size_t n) {
  std::string v(sector_.GetBufText(buf_));
  if (v.size() < position_ + n) v.resize(position_ + n);
  if (n) std::memcpy(v.data() + position_, src, n);
  sector_.StoreText(buf_, v);
  position_ += n;
}

void TBlobStream::Truncate() {
  std::string v(sector_.GetBufText(buf_));
  if (position_ < v.size()) v.resize(position_);
  sector_.StoreText(buf_, v);
}

// --- TRelation ---

TRelation::TRelation() = default;

TRelation::~TRelation() {
  ClearRecords();
}

TSector* TRelation::FindSector(std::string_view name) const {
  for (const TSector& s : sectors_)
    if (Datatext::SameFolded(s.name_.str(), name)) return ColumnAt(s.index_);
  return nullptr;
}

TSector* TRelation::SectorByName(std::string_view name) const {
  if (TSector* s = FindSector(name)) return s;
  throw EBaseException(ownerName_, "Поле \"" + std::string(name) + "\" не найдено", "SectorByName");
}

TSector* TRelation::GetSector(int index) const {
  if (index < 0 || index >= SectorCount())
    throw EIndexOutOfBoundsException(ownerName_, index, "GetSector");
  return ColumnAt(static_cast<size_t>(index));
}

TRecordBuffer TRelation::GetRecord(int index) const {
  if (index < 0 || index >= RecordCount())
    throw EIndexOutOfBoundsException(ownerName_, index, "GetRecord");
  return records_[index];
}

void TRelation::Define(std::vector<TSector> sectors) {
  ClearRecords();
  sectors_ = std::move(sectors);
  // Room for one column more: a column added to the held records (AppendColumn) moves no
  // column that the fields and finders point at.
  sectors_.reserve(sectors_.size() + 1);
  Lay();
  pool_ = std::make_unique<Pool>();
  ++layout_;
  FindExpected();
}

bool TRelation::AppendColumn(TSector sector) {
  const size_t count = sectors_.size();
  // The new column's null bit is the records' spare one (see Lay), in a bitmap word they have.
  if (count == 0 || count % 64 == 0 || sectors_.capacity() == count) return false;
  // Every buffer holds the column null: its bit set, it takes no room among the values.
  const uint32_t byte = static_cast<uint32_t>(sizeof(TRecordHeader) + count / 8);
  const uint8_t mask = static_cast<uint8_t>(1u << (count % 8));
  if (pool_)
    for (size_t c = 0; c < pool_->Chunks.size(); ++c)
      for (uint32_t i = 0; i < pool_->Chunks[c].Filled; ++i)
        reinterpret_cast<uint8_t*>(pool_->At(static_cast<uint32_t>(c << Pool::kShift) + i))[byte] |=
            mask;
  const uint32_t recordSize = recordSize_;
  sectors_.push_back(std::move(sector));
  Lay();
  // The records keep their size: the spare bit is taken, none is left for another column.
  recordSize_ = valuesStart_ = recordSize;
  // Copies of records taken before are of the old layout.
  ++layout_;
  FindExpected();
  return true;
}

void TRelation::Lay() {
  words_ = std::max<uint32_t>(1, (static_cast<uint32_t>(sectors_.size()) + 63) / 64);
  holdsOwned_ = false;
  for (const TSector& s : sectors_)
    if (IsTextKind(s.kind_) || s.kind_ == ckInterface) holdsOwned_ = true;
  for (auto& m : groupMask_) m.assign(words_, 0);
  columnMask_.assign(words_, 0);
  // Slot groups go widest first; slots are read and written unaligned (memcpy).
  for (size_t i = 0; i < sectors_.size(); ++i) {
    TSector& s = sectors_[i];
    s.index_ = static_cast<int>(i);
    s.relation_ = this;
    s.width_ = SlotWidth(s.kind_, s.dataType_);
    s.group_ = GroupOf(s.width_);
    s.before_.Zero(words_);
    columnMask_[i / 64] |= uint64_t(1) << (i % 64);
    if (s.group_ < 3) {
      s.before_.Assign(groupMask_[s.group_]);
      groupMask_[s.group_][i / 64] |= uint64_t(1) << (i % 64);
    }
  }
  for (TSector& s : sectors_) {
    s.relevant_ = 0;
    s.fullOffset_ = 0;
    if (s.group_ > 2) continue;
    const uint64_t none[1] = {0};
    for (uint8_t g = 0; g < s.group_; ++g) {
      if (words_ == 1) s.relevant_ |= groupMask_[g][0];
      for (uint32_t k = 0; k < words_; ++k)
        s.fullOffset_ += kGroupWidth[g] * CountNotNull(none, &groupMask_[g][k], 1);
    }
    if (words_ == 1) s.relevant_ |= s.before_[0];
    for (uint32_t k = 0; k < words_; ++k)
      s.fullOffset_ += s.width_ * CountNotNull(none, s.before_.Data() + k, 1);
  }
  bitmapBytes_ = (static_cast<uint32_t>(sectors_.size()) + 7) / 8;
  layoutShare_.reset();
  sizeByByte_ = nullptr;
  if (sectors_.size() <= 64) {
    std::vector<uint16_t> widths(sectors_.size(), 0);
    for (size_t i = 0; i < sectors_.size(); ++i)
      if (sectors_[i].group_ < 3) widths[i] = sectors_[i].width_;
    layoutShare_ = SharedLayout(widths);
    sizeByByte_ = layoutShare_->SizeByByte.data();
  }
  // A record: the header, the null bitmap, the room for values (at least 8 bytes: the address
  // of values kept apart; a bitmap word read whole stays inside the record).
  // The bitmap has a bit to spare (a byte more for a multiple of 8 columns): a column can be
  // added to the records held (AppendColumn) without making them anew.
  recordSize_ =
      static_cast<uint32_t>(sizeof(TRecordHeader)) + static_cast<uint32_t>(sectors_.size()) / 8 + 1;
  valuesStart_ = recordSize_;
  learntRoom_ = layoutShare_ ? layoutShare_->Room.load(std::memory_order_relaxed) : 8;
}

void TRelation::ExpectFilled(std::string_view name) {
  for (const std::string& known : expectedNames_)
    if (Datatext::SameFolded(known, name)) return;
  expectedNames_.emplace_back(name);
  FindExpected();
}

void TRelation::FindExpected() {
  expected_.clear();
  for (const std::string& name : expectedNames_)
    if (const TSector* s = FindSector(name); s && s->group_ < 3) expected_.push_back(s);
}

uint32_t TRelation::LearnRoom() {
  if (!pool_->Chunks.empty()) {
    // The room that holds the values of seven records in eight of the last chunk.
    const uint32_t first = static_cast<uint32_t>(pool_->Chunks.size() - 1) << Pool::kShift;
    const uint32_t filled = pool_->Chunks.back().Filled;
    // Up to 256 records spread over the chunk tell it well enough.
    const uint32_t step = std::max<uint32_t>(1, (filled + 255) / 256);
    uint32_t sizes[256];
    uint32_t count = 0;
    for (uint32_t slot = first; slot < first + filled && count < 256; slot += step) {
      TRecordBuffer r = pool_->At(slot);
      if (!(r->Header.Flags & kAlive)) continue;
      uint32_t size = ValuesSize(r);
      for (const TSector* s : expected_)
        if (s->BufIsNull(r)) size += s->width_;
      sizes[count++] = size;
    }
    if (count) {
      uint32_t* at = sizes + (count - 1) * 7 / 8;
      std::nth_element(sizes, at, sizes + count);
      learntRoom_ = std::max<uint32_t>(8, *at);
      if (layoutShare_) layoutShare_->Room.store(learntRoom_, std::memory_order_relaxed);
    }
  }
  return learntRoom_;
}

TRecordBuffer TRelation::NewBuffer(TUpdateStatus status) {
  if (!pool_) pool_ = std::make_unique<Pool>();
  if (pool_->NeedsChunk()) pool_->AddChunk(recordSize_, LearnRoom());
  TRecordBuffer r = pool_->Take(status);
  // Every column starts null. A bitmap of up to 8 bytes is set in one store, which may run into
  // the room after it: every record has at least 8 bytes of room, holding no values yet.
  uint8_t* bits = reinterpret_cast<uint8_t*>(r) + sizeof(TRecordHeader);
  const uint32_t bitmap = recordSize_ - static_cast<uint32_t>(sizeof(TRecordHeader));
  if (bitmap <= 8) {
    const uint64_t allNull = ~uint64_t(0);
    std::memcpy(bits, &allNull, sizeof allNull);
  } else {
    std::memset(bits, 0xFF, bitmap);
  }
  return r;
}

void TRelation::ReleaseValues(TRecordBuffer buf) const {
  if (holdsOwned_)
    for (const TSector& s : sectors_)
      if (IsTextKind(s.kind_) || s.kind_ == ckInterface) s.ReleaseSlot(buf);
  if (buf->Header.Flags & kValuesApart) {
    pool_->Values.Free(reinterpret_cast<char*>(ValuesOf(buf)), ValuesSize(buf));
    buf->Header.Flags &= uint8_t(~kValuesApart);
  }
  std::memset(reinterpret_cast<uint8_t*>(buf) + sizeof(TRecordHeader), 0xFF,
              recordSize_ - sizeof(TRecordHeader));
}

void TRelation::FreeBuffer(TRecordBuffer buf) {
  ReleaseValues(buf);
  pool_->Give(buf);
}

uint32_t TRelation::CountOffset(TRecordBuffer buf, const TSector& s) const {
  if (sizeByByte_) {
    // The bytes of the columns before the slot that are not null: the columns that do not come
    // before it count as null in the size table.
    const uint64_t absent = NullWord(buf, 0) | ~s.relevant_;
    uint32_t offset = 0;
    for (uint32_t k = 0; k < bitmapBytes_; ++k)
      offset += sizeByByte_[k * 256 + static_cast<uint8_t>(absent >> (8 * k))];
    return offset;
  }
  if (words_ == 1) {
    const uint64_t present = ~NullWord(buf, 0);
    uint32_t offset = 0;
    for (uint8_t g = 0; g < s.group_; ++g)
      offset += kGroupWidth[g] * Popcount(present & groupMask_[g][0]);
    return offset + s.width_ * Popcount(present & s.before_[0]);
  }
  // The bitmap words on the stack for layouts of up to 512 columns.
  uint64_t small[8];
  std::vector<uint64_t> large(words_ > 8 ? words_ : 0);
  uint64_t* nulls = words_ > 8 ? large.data() : small;
  for (uint32_t k = 0; k < words_; ++k) nulls[k] = NullWord(buf, k);
  uint32_t offset = 0;
  for (uint8_t g = 0; g < s.group_; ++g)
    offset += kGroupWidth[g] * CountNotNull(nulls, groupMask_[g].data(), words_);
  return offset + s.width_ * CountNotNull(nulls, s.before_.Data(), words_);
}

uint32_t TRelation::CountValuesSize(TRecordBuffer buf) const {
  if (words_ == 1) {
    const uint64_t present = ~NullWord(buf, 0);
    return 16 * Popcount(present & groupMask_[0][0]) + 8 * Popcount(present & groupMask_[1][0]) +
           4 * Popcount(present & groupMask_[2][0]);
  }
  uint64_t small[8];
  std::vector<uint64_t> large(words_ > 8 ? words_ : 0);
  uint64_t* nulls = words_ > 8 ? large.data() : small;
  for (uint32_t k = 0; k < words_; ++k) nulls[k] = NullWord(buf, k);
  uint32_t size = 0;
  for (uint8_t g = 0; g < 3; ++g)
    size += kGroupWidth[g] * CountNotNull(nulls, groupMask_[g].data(), words_);
  return size;
}

uint8_t* TRelation::Reshape(TRecordBuffer buf, uint32_t size, uint32_t newSize, uint32_t keep,
                            uint32_t from, uint32_t to) const {
  uint8_t* room = reinterpret_cast<uint8_t*>(buf) + valuesStart_;
  uint8_t* values = ValuesOf(buf);
  const bool apart = (buf->Header.Flags & kValuesApart) != 0;
  TextHeap& heap = pool_->Values;
  uint8_t* target;
  if (newSize <= pool_->RoomOf(buf))
    target = room;
  else if (apart && heap.CellBytes(newSize) == heap.CellBytes(size))
    target = values;  // the block has the bytes
  else
    target = reinterpret_cast<uint8_t*>(heap.Alloc(newSize));
  if (target == values) {
    std::memmove(target + to, values + from, size - from);
  } else {
    // A block and the room never overlap; the room may hold the block's address only.
    if (keep) std::memmove(target, values, keep);
    std::memmove(target + to, values + from, size - from);
    if (apart) heap.Free(reinterpret_cast<char*>(values), size);
    if (target == room) {
      buf->Header.Flags &= uint8_t(~kValuesApart);
    } else {
      std::memcpy(room, &target, sizeof target);
      buf->Header.Flags |= kValuesApart;
    }
  }
  return target;
}

uint8_t* TRelation::InsertSlot(TRecordBuffer buf, const TSector& s) const {
  const uint32_t size = ValuesSize(buf);
  const uint32_t at = OffsetOf(buf, s);
  uint8_t* values = Reshape(buf, size, size + s.width_, at, at, at + s.width_);
  std::memset(values + at, 0, s.width_);
  auto* bits = reinterpret_cast<uint8_t*>(buf) + sizeof(TRecordHeader);
  bits[s.index_ >> 3] &= uint8_t(~(1u << (s.index_ & 7)));
  return values + at;
}

void TRelation::InsertSlots(TRecordBuffer buf, const TSector* const* columns, size_t count) const {
  auto* bits = reinterpret_cast<uint8_t*>(buf) + sizeof(TRecordHeader);
  uint32_t growth = 0;
  size_t adding = 0;
  const TSector* single = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const TSector* s = columns[i];
    if (s->group_ > 2 || !s->BufIsNull(buf)) continue;
    growth += s->width_;
    ++adding;
    single = s;
  }
  if (adding == 0) return;
  if (adding == 1) {
    InsertSlot(buf, *single);
    return;
  }
  const uint32_t size = ValuesSize(buf);
  const uint32_t newSize = size + growth;
  // Room for the new size first (the values keep their place in it), then the values spread out
  // from the end, so nothing is overwritten before it is moved.
  uint8_t* values = Reshape(buf, size, newSize, size, size, newSize);
  auto asked = [&](const TSector& s) {
    return std::find(columns, columns + count, &s) != columns + count;
  };
  uint32_t from = size, to = newSize;
  for (int g = 2; g >= 0; --g)
    for (size_t i = sectors_.size(); i-- > 0;) {
      const TSector& s = sectors_[i];
      if (s.group_ != g) continue;
      const bool present = !((bits[s.index_ >> 3] >> (s.index_ & 7)) & 1);
      if (!present && !asked(s)) continue;
      to -= s.width_;
      if (present) {
        from -= s.width_;
        if (from != to) std::memmove(values + to, values + from, s.width_);
      } else {
        std::memset(values + to, 0, s.width_);
      }
    }
  for (size_t i = 0; i < count; ++i)
    if (columns[i]->group_ <= 2)
      bits[columns[i]->index_ >> 3] &= uint8_t(~(1u << (columns[i]->index_ & 7)));
}

void TRelation::RemoveSlot(TRecordBuffer buf, const TSector& s) const {
  const uint32_t size = ValuesSize(buf);
  const uint32_t at = OffsetOf(buf, s);
  Reshape(buf, size, size - s.width_, at, at + s.width_, at);
  auto* bits = reinterpret_cast<uint8_t*>(buf) + sizeof(TRecordHeader);
  bits[s.index_ >> 3] |= uint8_t(1u << (s.index_ & 7));
}

void TSector::CopyFrom(TRecordBuffer dst, const TSector& from, TRecordBuffer src) const {
  if (dst == src && &from == this) return;
  if (from.BufIsNull(src)) {
    BufClear(dst);
  } else if (IsTextKind(kind_)) {
    StoreText(dst, from.GetBufText(src));
  } else if (kind_ == ckInterface) {
    SetBufInterface(dst, from.GetBufInterface(src));
  } else if (kind_ != ckNull) {
    if (width_ == from.width_) {
      // Read first: making the slot may move the values of the same record.
      uint8_t value[8];
      std::memcpy(value, from.Slot(src), width_);
      std::memcpy(WritableSlot(dst), value, width_);
    } else {
      StoreInt(dst, from.RawInt(src));
    }
  }
}

bool TRelation::SameSlots(const TRelation& other) const {
  if (&other == this) return true;
  if (other.sectors_.size() != sectors_.size()) return false;
  for (size_t i = 0; i < sectors_.size(); ++i) {
    const TSector& a = sectors_[i];
    const TSector& b = other.sectors_[i];
    if (a.kind_ != b.kind_ || a.dataType_ != b.dataType_ || a.dataSize_ != b.dataSize_)
      return false;
  }
  return true;
}

void TRelation::MoveValues(TRecordBuffer dst, TRecordBuffer src) const {
  if (dst == src) return;
  for (const TSector& s : sectors_) s.MarkWritten(dst);
  ReleaseValues(dst);
  const uint32_t size = ValuesSize(src);
  uint8_t* const from = ValuesOf(src);
  const bool apart = (src->Header.Flags & kValuesApart) != 0;
  uint8_t* room = reinterpret_cast<uint8_t*>(dst) + valuesStart_;
  if (size <= pool_->RoomOf(dst)) {
    if (size) std::memmove(room, from, size);
    if (apart) pool_->Values.Free(reinterpret_cast<char*>(from), size);
  } else {
    // The values need a block: src's own when it has one, else a new one.
    uint8_t* block = apart ? from : reinterpret_cast<uint8_t*>(pool_->Values.Alloc(size));
    if (!apart) std::memcpy(block, from, size);
    std::memcpy(room, &block, sizeof block);
    dst->Header.Flags |= kValuesApart;
  }
  auto* bits = reinterpret_cast<uint8_t*>(src) + sizeof(TRecordHeader);
  std::memcpy(reinterpret_cast<uint8_t*>(dst) + sizeof(TRecordHeader), bits,
              valuesStart_ - sizeof(TRecordHeader));
  // src keeps nothing: its texts and references are dst's now.
  src->Header.Flags &= uint8_t(~kValuesApart);
  std::memset(bits, 0xFF, valuesStart_ - sizeof(TRecordHeader));
}

void TRelation::CopyValues(TRecordBuffer dst, const TRelation& from, TRecordBuffer src) const {
  if (dst == src) return;
  for (const TSector& s : sectors_)
    if (s.indexed_) {
      keysChanged_ = true;
      break;
    }
  // A record all null with its values in its room (a new one) has nothing to give back.
  bool allNull = !(dst->Header.Flags & kValuesApart);
  for (uint32_t k = 0; allNull && k < words_; ++k) allNull = (NullWord(dst, k) == columnMask_[k]);
  if (!allNull) ReleaseValues(dst);
  const uint32_t size = from.ValuesSize(src);
  uint8_t* values = reinterpret_cast<uint8_t*>(dst) + valuesStart_;
  if (size > pool_->RoomOf(dst)) {
    uint8_t* block = reinterpret_cast<uint8_t*>(pool_->Values.Alloc(size));
    std::memcpy(values, &block, sizeof block);
    dst->Header.Flags |= kValuesApart;
    values = block;
  }
  std::memcpy(reinterpret_cast<uint8_t*>(dst) + sizeof(TRecordHeader),
              reinterpret_cast<const uint8_t*>(src) + sizeof(TRecordHeader),
              valuesStart_ - sizeof(TRecordHeader));
  if (size) std::memcpy(values, from.ValuesOf(src), size);
  // Out-of-line texts and object references are the copy's own.
  if (holdsOwned_)
    for (const TSector& column : sectors_) {
      const TSector* s = &column;
      if (s->BufIsNull(dst)) continue;
      if (IsTextKind(s->kind_)) {
        auto* t = reinterpret_cast<TextSlot*>(s->Slot(dst));
        if (t->Tag != kHeapTag) continue;
        char* p = pool_->Texts.Alloc(t->HeapLength());
        std::memcpy(p, t->HeapData(), t->HeapLength());
        t->SetHeap(p, t->HeapLength());
      } else if (s->kind_ == ckInterface) {
        IInterface* p;
        std::memcpy(&p, s->Slot(dst), sizeof p);
        if (p) p->AddRef();
      }
    }
}

TRecordBuffer TRelation::AppendRecord(TUpdateStatus status) {
  TRecordBuffer r = NewBuffer(status);
  keysChanged_ = true;  // a record at the end need not be in index order
  try {
    records_.push_back(r);
  } catch (...) {
    FreeBuffer(r);
    throw;
  }
  return r;
}

void TRelation::DeleteRecord(int index) {
  TRecordBuffer r = GetRecord(index);
  if (owner_) return owner_->RemoveRecordOfLayout(r);
  records_.erase(records_.begin() + index);
  FreeBuffer(r);
}

int TRelation::DeleteRecords(int from, int to, const std::function<bool(TRecordBuffer)>& pick) {
  from = std::max(from, 0);
  to = std::min(to, RecordCount());
  if (from >= to) return 0;
  if (owner_)
    return owner_->RemoveLayoutRecords(static_cast<size_t>(from), static_cast<size_t>(to), pick);
  std::vector<TRecordBuffer> leaving;
  auto kept = std::stable_partition(records_.begin() + from, records_.begin() + to,
                                    [&](TRecordBuffer r) { return !pick(r); });
  leaving.assign(kept, records_.begin() + to);
  records_.erase(kept, records_.begin() + to);
  for (TRecordBuffer r : leaving) FreeBuffer(r);
  return static_cast<int>(leaving.size());
}

void TRelation::ClearRecords() {
  if (pool_ && pool_->Live == records_.size()) {
    // Nothing outside the layout holds a block: the pool goes whole, so a record only gives back
    // what is not the pool's (references, texts and values above the heaps' largest cells). The
    // generation counter goes on, so that handles taken before stay stale. Texts are looked at
    // only while one above the largest cell is held: finding each text's slot in each record
    // was a tenth of a register import, which clears its staging sets every few thousand rows.
    const bool bigTexts = pool_->Texts.HoldsBig();
    std::vector<const TSector*> released;
    if (holdsOwned_)
      for (const TSector& s : sectors_)
        if ((bigTexts && IsTextKind(s.kind_)) || s.kind_ == ckInterface) released.push_back(&s);
    for (TRecordBuffer r : records_) {
      for (const TSector* s : released) s->ReleaseSlot(r);
      if (r->Header.Flags & kValuesApart)
        pool_->Values.Free(reinterpret_cast<char*>(ValuesOf(r)), ValuesSize(r));
    }
    const uint32_t next = pool_->NextGeneration;
    pool_ = std::make_unique<Pool>();
    pool_->NextGeneration = next;
  } else {
    for (TRecordBuffer r : records_) FreeBuffer(r);
  }
  records_.clear();  // the room stays for a set filled again; closing gives it back
}

TRecordHandle TRelation::HandleOf(TRecordBuffer buf) const {
  if (!buf) return 0;
  return (static_cast<uint64_t>(buf->Header.Slot) + 1) << 32 | buf->Header.Generation;
}

TRecordBuffer TRelation::FindByHandle(TRecordHandle handle) const {
  if (!pool_ || handle == 0) return nullptr;
  uint64_t slot = (handle >> 32) - 1;
  if (!pool_->Handed(slot)) return nullptr;
  TRecordBuffer r = pool_->At(static_cast<uint32_t>(slot));
  if (!(r->Header.Flags & kAlive) || r->Header.Generation != static_cast<uint32_t>(handle))
    return nullptr;
  return r;
}

TRecordBuffer TRelation::ResolveHandle(TRecordHandle handle) const {
  if (TRecordBuffer r = FindByHandle(handle)) return r;
  throw EBaseException(ownerName_, "Запись не найдена", "ResolveHandle");
}

bool TRelation::IsLive(TRecordBuffer buf) const {
  if (!buf || !pool_) return false;
  // Only addresses inside our chunks may be read: a stale pointer may point into freed memory.
  auto* p = reinterpret_cast<const uint8_t*>(buf);
  for (const Pool::Chunk& c : pool_->Chunks)
    if (p >= c.Base && p < c.Base + size_t(c.Filled) * c.RecordSize)
      return (p - c.Base) % c.RecordSize == 0 && (buf->Header.Flags & kAlive) != 0;
  return false;
}

size_t TRelation::MemoryUsed() const {
  size_t bytes = records_.capacity() * sizeof(TRecordBuffer);
  if (!pool_) return bytes;
  for (const Pool::Chunk& c : pool_->Chunks)
    bytes += c.Cached ? kBlockBytes : size_t(c.Count) * c.RecordSize;
  return bytes + pool_->Texts.BytesHeld() + pool_->Values.BytesHeld();
}

// --- TSlotFinder ---

TSlotFinder::TSlotFinder(const TRelation& relation, std::vector<const TSector*> sectors)
    : relation_(relation),
      sectors_(std::move(sectors)),
      last_(relation.words_, 0),
      offsets_(sectors_.size(), kNull),
      slots_(sectors_.size(), nullptr) {
  Compute();  // the offsets match the pattern remembered
}

bool TSlotFinder::SameTail(TRecordBuffer buf) const {
  for (uint32_t k = 1; k < relation_.words_; ++k)
    if (relation_.NullWord(buf, k) != last_[k]) return false;
  return true;
}

void TSlotFinder::Refresh(TRecordBuffer buf) {
  for (uint32_t k = 0; k < relation_.words_; ++k) last_[k] = relation_.NullWord(buf, k);
  Compute();
}

void TSlotFinder::Compute() {
  const uint32_t words = relation_.words_;
  for (size_t i = 0; i < sectors_.size(); ++i) {
    const TSector& s = *sectors_[i];
    const int k = s.index_;
    if ((last_[k / 64] >> (k % 64)) & 1) {
      offsets_[i] = kNull;
      continue;
    }
    uint32_t offset = 0;
    for (uint8_t g = 0; g < s.group_; ++g)
      offset += kGroupWidth[g] * CountNotNull(last_.data(), relation_.groupMask_[g].data(), words);
    offsets_[i] = offset + s.width_ * CountNotNull(last_.data(), s.before_.Data(), words);
  }
}

// --- TRowShaper ---

TRowShaper::TRowShaper(const TRelation& relation, std::vector<const TSector*> columns)
    : relation_(relation),
      columns_(std::move(columns)),
      bits_(relation.words_, 0),
      slots_(columns_.size(), nullptr) {
  uint32_t widest = 0;
  for (const TSector& s : relation_.sectors_)
    if (s.group_ < 3) {
      order_.push_back(&s);
      widest += s.width_;
    }
  std::stable_sort(order_.begin(), order_.end(), [](const TSector* a, const TSector* b) {
    return a->group_ != b->group_ ? a->group_ < b->group_ : a->index_ < b->index_;
  });
  scratch_.resize(widest);
}

std::string_view TRowShaper::TextOf(const uint8_t* slot) {
  return SlotText(reinterpret_cast<const TextSlot*>(slot));
}

void TRowShaper::Build(Plan& plan) const {
  std::vector<uint64_t> fresh = plan.Old;  // the bitmap after the change
  std::vector<int> chosenAt(relation_.sectors_.size(), -1);
  for (size_t i = 0; i < columns_.size(); ++i) {
    const int k = columns_[i]->index_;
    chosenAt[k] = static_cast<int>(i);
    const uint64_t bit = uint64_t(1) << (k % 64);
    if ((plan.Present >> i) & 1)
      fresh[k / 64] &= ~bit;
    else
      fresh[k / 64] |= bit;
  }
  for (size_t i = 0; i < columns_.size(); ++i) {
    const int k = columns_[i]->index_;
    const auto byte = static_cast<uint32_t>(k >> 3);
    const auto mask = static_cast<uint8_t>(1u << (k & 7));
    auto at = std::find_if(plan.Bits.begin(), plan.Bits.end(),
                           [&](const BitWrite& w) { return w.Byte == byte; });
    if (at == plan.Bits.end()) at = plan.Bits.insert(plan.Bits.end(), BitWrite{byte, 0xFF, 0});
    at->Keep &= uint8_t(~mask);
    if (!((plan.Present >> i) & 1)) at->Set |= mask;
  }
  plan.Offsets.assign(columns_.size(), kNull);
  uint32_t oldAt = 0, newAt = 0;
  for (const TSector* s : order_) {
    const int k = s->index_;
    const bool wasThere = !((plan.Old[k / 64] >> (k % 64)) & 1);
    const bool isThere = !((fresh[k / 64] >> (k % 64)) & 1);
    const int chosen = chosenAt[k];
    const uint32_t w = s->width_;
    if (wasThere && isThere && !(plan.Copy && chosen >= 0)) {
      if (!plan.Runs.empty() && plan.Runs.back().From + plan.Runs.back().Size == oldAt &&
          plan.Runs.back().To + plan.Runs.back().Size == newAt)
        plan.Runs.back().Size += w;
      else
        plan.Runs.push_back({oldAt, newAt, w});
      if (plan.Copy && (IsTextKind(s->kind_) || s->kind_ == ckInterface))
        plan.Owned.push_back({newAt, IsTextKind(s->kind_)});
    } else if (isThere) {
      if (!plan.Zeros.empty() && plan.Zeros.back().To + plan.Zeros.back().Size == newAt)
        plan.Zeros.back().Size += w;
      else
        plan.Zeros.push_back({0, newAt, w});
    }
    if (chosen >= 0) {
      if (isThere) plan.Offsets[static_cast<size_t>(chosen)] = newAt;
      if (wasThere && !isThere && !plan.Copy && (IsTextKind(s->kind_) || s->kind_ == ckInterface))
        plan.Released.push_back(static_cast<uint8_t>(chosen));
    }
    if (wasThere) oldAt += w;
    if (isThere) newAt += w;
  }
  plan.OldSize = oldAt;
  plan.NewSize = newAt;
  // Nothing moves and no null bit changes (a column without a slot may change its bit only).
  plan.Stays = !plan.Copy && plan.Zeros.empty() && oldAt == newAt && fresh == plan.Old &&
               (plan.Runs.empty() ||
                (plan.Runs.size() == 1 && plan.Runs[0].From == 0 && plan.Runs[0].To == 0));
}

const TRowShaper::Plan& TRowShaper::FindPlan(uint64_t present, bool copy) {
  for (size_t i = 0; i < plans_.size(); ++i) {
    const Plan& p = plans_[i];
    if (p.Present == present && p.Copy == copy && p.Old == bits_) {
      last_ = i;
      return p;
    }
  }
  if (plans_.size() >= 64) plans_.clear();  // patterns without end: start again
  Plan plan;
  plan.Old = bits_;
  plan.Present = present;
  plan.Copy = copy;
  Build(plan);
  plans_.push_back(std::move(plan));
  last_ = plans_.size() - 1;
  return plans_.back();
}

uint8_t* const* TRowShaper::SlotsOf(const Plan& plan, uint8_t* values) {
  for (size_t i = 0; i < columns_.size(); ++i)
    slots_[i] = plan.Offsets[i] == kNull ? nullptr : values + plan.Offsets[i];
  return slots_.data();
}

uint8_t* const* TRowShaper::Shape(TRecordBuffer buf, uint64_t present) {
  const uint32_t words = relation_.words_;
  for (uint32_t k = 0; k < words; ++k) bits_[k] = relation_.NullWord(buf, k);
  const Plan& plan = PlanFor(present, false);
  for (const TSector* s : columns_) s->MarkWritten(buf);
  uint8_t* values = relation_.ValuesOf(buf);
  if (plan.Stays) return SlotsOf(plan, values);
  for (uint8_t i : plan.Released) columns_[i]->ReleaseSlot(buf);
  uint8_t* room = reinterpret_cast<uint8_t*>(buf) + relation_.valuesStart_;
  const bool apart = (buf->Header.Flags & TRelation::kValuesApart) != 0;
  TextHeap& heap = relation_.pool_->Values;
  uint8_t* target;
  if (plan.NewSize <= relation_.pool_->RoomOf(buf))
    target = room;
  else if (apart && heap.CellBytes(plan.NewSize) == heap.CellBytes(plan.OldSize))
    target = values;  // the block has the bytes
  else
    target = reinterpret_cast<uint8_t*>(heap.Alloc(plan.NewSize));
  const uint8_t* from = values;
  if (target == values) {
    // Moving within their own place: the values are read from a copy.
    if (plan.OldSize) std::memcpy(scratch_.data(), values, plan.OldSize);
    from = scratch_.data();
  }
  for (const Run& r : plan.Runs) std::memcpy(target + r.To, from + r.From, r.Size);
  for (const Run& z : plan.Zeros) std::memset(target + z.To, 0, z.Size);
  if (target != values) {
    // A block and the room never overlap; the room may hold the block's address only.
    if (apart) heap.Free(reinterpret_cast<char*>(values), plan.OldSize);
    if (target == room) {
      buf->Header.Flags &= uint8_t(~TRelation::kValuesApart);
    } else {
      std::memcpy(room, &target, sizeof target);
      buf->Header.Flags |= TRelation::kValuesApart;
    }
  }
  SetBits(buf, plan);
  return SlotsOf(plan, target);
}

uint8_t* const* TRowShaper::ShapeCopy(TRecordBuffer buf, const TRelation& from, TRecordBuffer src,
                                      uint64_t present) {
  const uint32_t words = relation_.words_;
  for (uint32_t k = 0; k < words; ++k) bits_[k] = from.NullWord(src, k);
  const Plan& plan = PlanFor(present, true);
  for (const TSector& s : relation_.sectors_)
    if (s.indexed_) {
      relation_.keysChanged_ = true;
      break;
    }
  // A record all null with its values in its room (a new one) has nothing to give back.
  bool allNull = !(buf->Header.Flags & TRelation::kValuesApart);
  for (uint32_t k = 0; allNull && k < words; ++k)
    allNull = relation_.NullWord(buf, k) == relation_.columnMask_[k];
  if (!allNull) relation_.ReleaseValues(buf);
  uint8_t* target = reinterpret_cast<uint8_t*>(buf) + relation_.valuesStart_;
  if (plan.NewSize > relation_.pool_->RoomOf(buf)) {
    auto* block = reinterpret_cast<uint8_t*>(relation_.pool_->Values.Alloc(plan.NewSize));
    std::memcpy(target, &block, sizeof block);
    buf->Header.Flags |= TRelation::kValuesApart;
    target = block;
  }
  const uint8_t* values = from.ValuesOf(src);
  for (const Run& r : plan.Runs) std::memcpy(target + r.To, values + r.From, r.Size);
  for (const Run& z : plan.Zeros) std::memset(target + z.To, 0, z.Size);
  std::memcpy(reinterpret_cast<uint8_t*>(buf) + sizeof(TRecordHeader),
              reinterpret_cast<const uint8_t*>(src) + sizeof(TRecordHeader),
              relation_.valuesStart_ - sizeof(TRecordHeader));
  SetBits(buf, plan);
  // Out-of-line texts and object references are the copy's own.
  for (const auto& [at, isText] : plan.Owned) {
    if (isText) {
      auto* t = reinterpret_cast<TextSlot*>(target + at);
      if (t->Tag != kHeapTag) continue;
      char* p = relation_.pool_->Texts.Alloc(t->HeapLength());
      std::memcpy(p, t->HeapData(), t->HeapLength());
      t->SetHeap(p, t->HeapLength());
    } else {
      IInterface* p;
      std::memcpy(&p, target + at, sizeof p);
      if (p) p->AddRef();
    }
  }
  return SlotsOf(plan, target);
}

void TRowShaper::SetNumber(size_t i, TRecordBuffer buf, double value) const {
  const TSector* s = columns_[i];
  if (slots_[i] && (s->kind_ == ckDouble || s->kind_ == ckDateTime)) {
    std::memcpy(slots_[i], &value, sizeof value);
    return;
  }
  s->SetBufFloat(buf, value);  // the slot is there: written in place
}

void TRowShaper::SetText(size_t i, TRecordBuffer buf, std::string_view text) const {
  const TSector* s = columns_[i];
  if (slots_[i] && IsTextKind(s->kind_)) return s->StoreTextAt(buf, slots_[i], text);
  s->SetBufString(buf, text);
}

// --- TRecordCopies ---

TRecordCopies::TRecordCopies(TRelation& layout)
    : source_(&layout), sourceLayout_(layout.layout_), copies_(std::make_unique<TRelation>()) {
  std::vector<TSector> sectors(layout.sectors_.size());
  for (size_t i = 0; i < sectors.size(); ++i) {
    const TSector& from = layout.sectors_[i];
    TSector& s = sectors[i];
    s.name_ = from.name_;
    s.kind_ = from.kind_;
    s.dataType_ = from.dataType_;
    s.dataSize_ = from.dataSize_;
  }
  copies_->ownerName_ = layout.ownerName_;
  copies_->Define(std::move(sectors));
  // The copies are as wide as the records they are taken from.
  copies_->learntRoom_ = layout.learntRoom_;
}

TRecordCopies::~TRecordCopies() {
  // The pool goes whole with the copies' relation; the references they hold are given back.
  if (copies_->holdsOwned_)
    for (const auto& kept : kept_) copies_->ReleaseValues(kept.second);
}

void TRecordCopies::Keep(TRecordBuffer record) {
  TRecordBuffer copy = copies_->NewBuffer(usUnmodified);
  try {
    copies_->CopyValues(copy, *source_, record);
    kept_.emplace_back(source_->HandleOf(record), copy);
  } catch (...) {
    copies_->FreeBuffer(copy);
    throw;
  }
}

void TRecordCopies::PutBack(TRelation& layout) noexcept {
  if (&layout != source_ || layout.layout_ != sourceLayout_) return;
  for (const auto& [handle, copy] : kept_)
    if (TRecordBuffer record = layout.FindByHandle(handle)) {
      try {
        layout.CopyValues(record, *copies_, copy);
      } catch (...) {
        // Out of memory for a value apart: the record keeps what it holds.
      }
    }
}
