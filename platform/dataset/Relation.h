// Record layout of an in-memory data set: fixed-size record buffers with stable addresses, and
// column accessors (TSector) that read and write a given buffer without field events.
//
// A record buffer is one block: a 10-byte header (generation, slot, update status, flags), a null
// bitmap, then room for its values. Buffers come from a chunked pool and keep their address
// while the record stays in the set: sorting, filtering, ranges and index changes only reorder
// pointers.
//
// The values are packed: a null column takes no room. They are the slots of the columns that are
// not null, 16-byte text slots first, then 8-byte, then 4-byte ones, each group in column order,
// so a slot's offset follows from the null bitmap alone (a count of the columns before it that
// are not null). Making a column null or not null moves the slots after it; writing a column that
// stays not null writes in place. The values stay inside the record while they fit its room, else
// they move to a block of their own whose address the room keeps. The room of a pool chunk's
// records is learnt from the records before them (what most of them needed), so the rows of a
// load mostly keep their values beside their header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Interface.h"
#include "platform/core/SharedText.h"
#include "platform/core/Variant.h"

class TField;
class TRelation;
class TRecordCopies;
class TStaticSet;

//! Column kinds of the record layout, as variant-type codes (callers branch on these numbers).
enum TColumnKind : uint16_t {
  ckNull = 1,             //!< no storage (unknown data type)
  ckInteger = 3,          //!< integer kinds, stored as 64-bit
  ckDouble = 5,           //!< floating point
  ckDateTime = 7,         //!< day number since 1899-12-30
  ckBoolean = 11,         //!< Boolean
  ckInterface = 13,       //!< one counted object reference
  ckShortString = 256,    //!< short text
  ckLargeInt = 257,       //!< 64-bit numeric (large integer, currency scaled by 10^4)
  ckLongString = 0x4100,  //!< long text, memo
  ckBytes = 0x6011,       //!< blob bytes
};

//! Whether a column kind holds text (short, long, blob bytes).
inline bool IsTextKind(TColumnKind k) {
  return k == ckShortString || k == ckLongString || k == ckBytes;
}

//! Value comparison hook: (column kind, a, b, out result) → handled. Declining lets the set
//! compare by itself.
using TCompareValuesHook =
    std::function<bool(TColumnKind kind, const Variant& a, const Variant& b, int& result)>;

//! Update status of a record: unmodified 0, modified 1, inserted 2, deleted 3.
enum TUpdateStatus : uint8_t { usUnmodified = 0, usModified = 1, usInserted = 2, usDeleted = 3 };

#pragma pack(push, 1)
//! Header of every record buffer (packed: every row pays for it). Old-values images are records
//! of their own, made only for changed records.
struct TRecordHeader {
  uint32_t Generation;   //!< changes whenever the slot is reused: stale handles are detected
  uint32_t Slot;         //!< position of the block in the pool
  uint8_t UpdateStatus;  //!< TUpdateStatus
  uint8_t Flags;         //!< internal marks (alive, values out of the record, ...)
};
#pragma pack(pop)
static_assert(sizeof(TRecordHeader) == 10);

//! A record buffer: the header followed by the null bitmap and the column slots.
struct TRecord {
  TRecordHeader Header;
};
//! The buffer a record lives in; the address is stable while the record is held by the set.
using TRecordBuffer = TRecord*;
//! Opaque record handle: slot and generation; compares equal iff it denotes the same record.
using TRecordHandle = uint64_t;

//! One column of the record layout.
//! The bitmap words of a column's group before it, the first kept in place: most layouts have up
//! to 64 columns, and a vector of its own was an allocation per column of every data set.
class TColumnWords {
 public:
  void Assign(const std::vector<uint64_t>& words) {
    first_ = words.empty() ? 0 : words[0];
    more_.reset();
    if (words.size() > 1) {
      more_ = std::make_unique<uint64_t[]>(words.size());
      std::copy(words.begin(), words.end(), more_.get());
    }
  }
  //! `count` words, all zero.
  void Zero(size_t count) {
    first_ = 0;
    more_ = count > 1 ? std::make_unique<uint64_t[]>(count) : nullptr;
  }
  const uint64_t* Data() const { return more_ ? more_.get() : &first_; }
  uint64_t operator[](size_t i) const { return Data()[i]; }

 private:
  uint64_t first_ = 0;
  std::unique_ptr<uint64_t[]> more_;  // every word, when there are more than one
};

class TSector {
 public:
  //! Column name (lookups are case-insensitive).
  const std::string& Name() const { return name_.str(); }
  //! Position in the layout (0-based).
  int Index() const { return index_; }
  //! Variant-type code of the column kind.
  TColumnKind Kind() const { return kind_; }
  //! Its field's data type (TFieldType), as the layout was defined.
  int DataType() const { return dataType_; }
  //! The field object bound to the column (may be null for layout-only columns).
  TField* Field() const { return field_; }
  //! Declared size: characters for texts, value width in bytes otherwise.
  int DataSize() const { return dataSize_; }
  //! Bytes of the slot: 4 for 16-bit kinds and Booleans, 8 for numbers, 16 for texts.
  uint8_t Width() const { return width_; }
  //! Offset of the byte holding the column's null bit in a buffer, and the bit's mask.
  uint32_t NullByte() const { return static_cast<uint32_t>(sizeof(TRecordHeader)) + (index_ >> 3); }
  uint8_t NullMask() const { return static_cast<uint8_t>(1u << (index_ & 7)); }

  //! Whether the column of the buffer is null.
  bool BufIsNull(TRecordBuffer buf) const {
    return (NullBits(buf)[index_ >> 3] & (1u << (index_ & 7))) != 0;
  }
  //! Makes the column of the buffer null (releases texts and references).
  void BufClear(TRecordBuffer buf) const;
  //! Text of the column (null → ""; numbers in the system's profile).
  std::string GetBufString(TRecordBuffer buf) const;
  //! Integer of the column (null → 0); raises when a text does not convert.
  int64_t GetBufInteger(TRecordBuffer buf) const;
  //! Number of the column (null → 0).
  double GetBufFloat(TRecordBuffer buf) const;
  //! Boolean of the column (null → false).
  bool GetBufBoolean(TRecordBuffer buf) const;
  //! Value of the column as a Variant (null → Null).
  Variant GetBufVariant(TRecordBuffer buf) const;
  //! The object of an object-reference column (nil for null or other kinds).
  Ref<IInterface> GetBufInterface(TRecordBuffer buf) const;
  //! The column's slot in the record's values, or nullptr when the column is null (valid until
  //! a column of the record is made null or not null).
  inline const uint8_t* ValueAt(TRecordBuffer buf) const;
  //! Text view straight into the buffer (text kinds only; valid until a column of the record is
  //! made null or not null, or this column is written).
  std::string_view GetBufText(TRecordBuffer buf) const;
  //! Writes a text (converted to the column's type); no field events, no change marking.
  void SetBufString(TRecordBuffer buf, std::string_view value) const;
  //! Writes an integer (converted to the column's type).
  void SetBufInteger(TRecordBuffer buf, int64_t value) const;
  //! Writes a number (converted to the column's type).
  void SetBufFloat(TRecordBuffer buf, double value) const;
  //! SetBufFloat for a double column, in place where the column already holds a value and keys
  //! no index (the usual rewrite of a computed number).
  inline void StoreDouble(TRecordBuffer buf, double value) const;
  //! Copies this column's value from one buffer to another (no events).
  void CopyBuf(TRecordBuffer dst, TRecordBuffer src) const { CopyFrom(dst, *this, src); }
  //! Copies the value of a column of the same kind and type, possibly of another layout.
  void CopyFrom(TRecordBuffer dst, const TSector& srcSector, TRecordBuffer src) const;
  //! Writes a Boolean.
  void SetBufBoolean(TRecordBuffer buf, bool value) const;
  //! Writes any value; Null and Empty make the column null.
  void SetBufVariant(TRecordBuffer buf, const Variant& value) const;
  //! Stores a counted reference in an object-reference column (nil → null).
  void SetBufInterface(TRecordBuffer buf, const Ref<IInterface>& value) const;

  //! Raw 64-bit slot of numeric kinds (0 when null).
  int64_t RawInt(TRecordBuffer buf) const {
    const uint8_t* p = ValueAt(buf);
    if (!p) return 0;
    if (width_ == 4) {
      int32_t narrow;
      std::memcpy(&narrow, p, sizeof narrow);
      return narrow;
    }
    int64_t wide;
    std::memcpy(&wide, p, sizeof wide);
    return wide;
  }
  //! Raw double slot (0 when null).
  double RawDouble(TRecordBuffer buf) const {
    const uint8_t* p = ValueAt(buf);
    double d = 0;
    if (p) std::memcpy(&d, p, sizeof d);
    return d;
  }

 private:
  friend class TRelation;
  friend class TStaticSet;
  friend class TBlobStream;
  friend class TSlotFinder;
  friend class TRowShaper;
  friend class TRecordCopies;
  const uint8_t* NullBits(TRecordBuffer buf) const {
    return reinterpret_cast<const uint8_t*>(buf) + sizeof(TRecordHeader);
  }
  //! The slot of a column that is not null.
  uint8_t* Slot(TRecordBuffer buf) const;
  //! The slot, made (zeroed) when the column is null; marks the column written.
  uint8_t* WritableSlot(TRecordBuffer buf) const;
  //! Marks the layout's order unsure after a write to an indexed column of `buf`.
  void MarkWritten(TRecordBuffer buf) const;
  void ReleaseSlot(TRecordBuffer buf) const;
  void StoreText(TRecordBuffer buf, std::string_view text) const;
  //! Stores a text in the column's slot, which the record has already.
  void StoreTextAt(TRecordBuffer buf, uint8_t* slot, std::string_view text) const;
  //! A short text cut to the column's size.
  std::string_view FitText(std::string_view text) const;
  void StoreInt(TRecordBuffer buf, int64_t value) const;

  // Wide members first, then the narrow ones together: a data set has a column per field, and
  // a detail layer opened per header record has a data set of its own.
  TSharedText name_;       // its field's
  TColumnWords before_;    // per bitmap word: the columns of its group before it
  uint64_t relevant_ = 0;  // one-word bitmaps: the columns whose nulls move the slot
  TField* field_ = nullptr;
  TRelation* relation_ = nullptr;
  int index_ = 0;
  int dataType_ = 0;
  int dataSize_ = 0;
  uint32_t fullOffset_ = 0;  // the slot's offset when none of those is null
  TColumnKind kind_ = ckNull;
  uint8_t width_ = 8;     // bytes of the slot: 4 for 16-bit kinds and Booleans, 16 for texts
  uint8_t group_ = 0;     // slot group in the values: 0 texts (16), 1 8-byte, 2 4-byte, 3 none
  bool indexed_ = false;  // part of the data set's index: writes make the order suspect
};

//! A stream over a text or blob column of one record buffer: reads and writes go straight to
//! the record, without events, edit state or change marking.
class TBlobStream {
 public:
  //! Stream over the column of the buffer, positioned at its start.
  TBlobStream(const TSector& sector, TRecordBuffer buf);
  //! Bytes of the value (0 for null).
  size_t Size() const { return sector_.GetBufText(buf_).size(); }
  size_t Position() const { return position_; }
  //! Moves the position (clamped to the size).
  void Seek(size_t position) { position_ = std::min(position, Size()); }
  //! Reads up to n bytes at the position; answers the bytes read.
  size_t Read(void* dst, size_t n);
  //! Everything from the position to the end.
  std::string ReadAll();
  //! Writes at the position, overwriting and growing the value (a null value becomes one).
  void Write(const void* src, size_t n);
  //! Cuts the value at the position.
  void Truncate();

 private:
  const TSector& sector_;
  TRecordBuffer buf_;
  size_t position_ = 0;
};

//! The record layout of one data set: its columns and every record it holds, in layout order.
class TRelation {
 public:
  TRelation();
  ~TRelation();
  TRelation(const TRelation&) = delete;
  TRelation& operator=(const TRelation&) = delete;

  //! Column by name; raises the column-not-found error.
  TSector* SectorByName(std::string_view name) const;
  //! Column by name, or nullptr.
  TSector* FindSector(std::string_view name) const;
  //! Column by index.
  TSector* GetSector(int index) const;
  //! Number of columns.
  int SectorCount() const { return static_cast<int>(sectors_.size()); }

  //! Number of records held, whatever the view.
  int RecordCount() const { return static_cast<int>(records_.size()); }
  //! Record by layout index.
  TRecordBuffer GetRecord(int index) const;
  //! Appends a new, all-null record at the end of the layout (no events, status as given).
  TRecordBuffer AppendRecord(TUpdateStatus status = usUnmodified);
  //! Removes the record at a layout index (from the data set's view and change log too) and
  //! frees its buffer.
  void DeleteRecord(int index);
  //! Removes, in one pass, every record of the layout indexes [from, to) that `pick` chooses
  //! (from the data set's view and change log too, the cursor kept as DeleteRecord keeps it) and
  //! frees them; answers how many left.
  int DeleteRecords(int from, int to, const std::function<bool(TRecordBuffer)>& pick);
  //! Layout order (records in the current index order after the last sort).
  const std::vector<TRecordBuffer>& Records() const { return records_; }

  //! Handle of a record buffer (for bookmarks and "as an integer" passing).
  TRecordHandle HandleOf(TRecordBuffer buf) const;
  //! The buffer a handle denotes, or nullptr when the record is gone.
  TRecordBuffer FindByHandle(TRecordHandle handle) const;
  //! The buffer a handle denotes; raises when the record is gone.
  TRecordBuffer ResolveHandle(TRecordHandle handle) const;
  //! Whether the buffer is a live record of this relation.
  bool IsLive(TRecordBuffer buf) const;
  //! Makes zeroed slots for several null columns at once, with their null bits cleared (one move of
  //! the values however many; columns not null or without a slot are passed over).
  void InsertSlots(TRecordBuffer buf, const TSector* const* columns, size_t count) const;
  //! Names a column the records will all be given after they are made (a key computed for every
  //! record of a load or a calculation): the room of the records of the next pool chunks counts
  //! its slot where they lack it, so that first write moves the values within the record instead
  //! of into a block of their own. Kept by name through a new layout; a name the layout lacks is
  //! passed over.
  void ExpectFilled(std::string_view name);
  //! Bytes of a record before the room for its values (header and null bitmap).
  uint32_t RecordSize() const { return recordSize_; }
  //! Bytes of a record's packed values.
  uint32_t ValuesSize(TRecordBuffer buf) const {
    if (!sizeByByte_) return CountValuesSize(buf);
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(buf) + sizeof(TRecordHeader);
    uint32_t size = 0;
    for (uint32_t k = 0; k < bitmapBytes_; ++k) size += sizeByByte_[k * 256 + bits[k]];
    return size;
  }
  //! Where a record's packed values are (inside the record or in their own block).
  uint8_t* ValuesOf(TRecordBuffer buf) const {
    uint8_t* room = reinterpret_cast<uint8_t*>(buf) + valuesStart_;
    if (!(buf->Header.Flags & kValuesApart)) return room;
    uint8_t* apart;
    std::memcpy(&apart, room, sizeof apart);
    return apart;
  }
  //! Word k of a record's null bitmap (bits past the last column are 0).
  uint64_t NullWord(TRecordBuffer buf, uint32_t k) const {
    uint64_t w;
    std::memcpy(&w, reinterpret_cast<const uint8_t*>(buf) + sizeof(TRecordHeader) + 8 * k, 8);
    return w & columnMask_[k];
  }
  //! Header flag: the values are in a block of their own.
  static constexpr uint8_t kValuesApart = 2;
  //! Bytes held by record buffers and out-of-line values (for memory accounting).
  size_t MemoryUsed() const;

  //! Update status of a record.
  static TUpdateStatus UpdateStatusOf(TRecordBuffer buf) {
    return static_cast<TUpdateStatus>(buf->Header.UpdateStatus);
  }
  //! Rank of a record in the order records came into the set: a record made later ranks
  //! higher (the generation grows with every buffer the pool hands out). It is the natural
  //! order of a set without an index and the order of equal keys under one.
  static uint32_t LoadOrderOf(TRecordBuffer buf) { return buf->Header.Generation; }
  //! Whether the records of another relation hold their values in the same slots: the same
  //! columns in the same order, of the same kinds, data types and sizes.
  bool SameSlots(const TRelation& other) const;

 private:
  friend class TStaticSet;
  friend class TSector;
  struct Pool;
  //! Defines the columns (only while no record is held).
  void Define(std::vector<TSector> sectors);
  //! Adds a column after the others to the records held, null in every one of them: the
  //! records keep their buffers and values. Answers false, changing nothing, when the records'
  //! null bitmap has no bit left for it (a layout of a multiple of 8 columns) or a column was
  //! added so before.
  bool AppendColumn(TSector sector);
  //! Works out the columns' slots and the record size from the columns.
  void Lay();
  //! A column to read and write values through: the relation owns its columns, and its
  //! look-ups, const ones too, hand them out for that.
  TSector* ColumnAt(size_t index) const { return const_cast<TSector*>(&sectors_[index]); }
  void ClearRecords();
  //! Room in the layout for `more` records to come (growing at least twofold).
  void ReserveRecords(size_t more) {
    if (records_.capacity() < records_.size() + more)
      records_.reserve(std::max(records_.size() + more, 2 * records_.capacity()));
  }
  TRecordBuffer NewBuffer(TUpdateStatus status);
  void FreeBuffer(TRecordBuffer buf);
  void CopyValues(TRecordBuffer dst, TRecordBuffer src) const { CopyValues(dst, *this, src); }
  //! Copies every value of a record of a relation with the same slots (see SameSlots) whole:
  //! the null bitmap and the packed values as they are, texts and references made this record's.
  void CopyValues(TRecordBuffer dst, const TRelation& from, TRecordBuffer src) const;
  //! Hands every value of src over to dst (whose own values are released), leaving src all null:
  //! a block of values apart and out-of-line texts change owner instead of being copied.
  void MoveValues(TRecordBuffer dst, TRecordBuffer src) const;
  //! Frees every value of a record and makes it all null.
  void ReleaseValues(TRecordBuffer buf) const;
  //! Resolves the names given to ExpectFilled in the layout.
  void FindExpected();
  //! Room for values in the records of the next pool chunk: what most records of the last
  //! chunk needed (with the slots of the columns they are to be given). Relations of the same
  //! layout made later start with it.
  uint32_t LearnRoom();
  //! Moves the values to a place of newSize bytes (the record's room when they fit, else a
  //! block), copying [0, keep) and [from, size) to [0, keep) and [to, ...).
  uint8_t* Reshape(TRecordBuffer buf, uint32_t size, uint32_t newSize, uint32_t keep, uint32_t from,
                   uint32_t to) const;
  //! Offset of a column's slot in the record's values (whether or not the column is null).
  uint32_t OffsetOf(TRecordBuffer buf, const TSector& s) const {
    if (words_ == 1) {
      uint64_t nulls;
      std::memcpy(&nulls, reinterpret_cast<const uint8_t*>(buf) + sizeof(TRecordHeader), 8);
      if (!(nulls & s.relevant_)) return s.fullOffset_;
      // Up to 16 columns: the bytes before the slot in one or two reads of the size table (the
      // columns that do not come before it count as null).
      const uint64_t absent = nulls | ~s.relevant_;
      if (bitmapBytes_ == 1) return sizeByByte_[static_cast<uint8_t>(absent)];
      if (bitmapBytes_ == 2)
        return sizeByByte_[static_cast<uint8_t>(absent)] +
               sizeByByte_[256 + static_cast<uint8_t>(absent >> 8)];
    }
    return CountOffset(buf, s);
  }
  uint32_t CountOffset(TRecordBuffer buf, const TSector& s) const;
  uint32_t CountValuesSize(TRecordBuffer buf) const;
  //! Makes a null column's slot (zeroed) and clears its null bit.
  uint8_t* InsertSlot(TRecordBuffer buf, const TSector& s) const;
  //! Drops a not-null column's slot (already released) and sets its null bit.
  void RemoveSlot(TRecordBuffer buf, const TSector& s) const;

  friend class TSlotFinder;
  friend class TRowShaper;
  friend class TRecordCopies;
  // One block, made once per layout: the fields and finders keep the columns' addresses until
  // the next Define, and a block per column was an allocation per field of every data set.
  std::vector<TSector> sectors_;
  uint32_t words_ = 1;                                    // 64-bit words of the null bitmap
  uint32_t valuesStart_ = sizeof(TRecordHeader);          // offset of the values' room in a record
  uint32_t learntRoom_ = 8;                               // the room the last chunk's records got
  std::vector<uint64_t> groupMask_[3] = {{0}, {0}, {0}};  // per slot group: its columns, per word
  std::vector<uint64_t> columnMask_ = {0};                // every column, per bitmap word
  bool holdsOwned_ = false;  // some column keeps what a record owns (texts, references)
  // Layouts of up to 64 columns: per byte of the null bitmap and value of that byte, the bytes
  // its columns that are not null take, so a record's values size is a few table reads. One
  // table is shared by the relations of the same slot widths (the data sets of one layer's
  // details): made once, and warm in the cache when many of them are read in turn.
  struct TLayoutShare;
  static std::shared_ptr<TLayoutShare> SharedLayout(const std::vector<uint16_t>& widths);
  std::shared_ptr<TLayoutShare> layoutShare_;
  const uint16_t* sizeByByte_ = nullptr;  // layoutShare_'s table, or none
  uint32_t bitmapBytes_ = 0;
  std::vector<TRecordBuffer> records_;
  std::vector<std::string> expectedNames_;  // columns every record is to be given (ExpectFilled)
  std::vector<const TSector*> expected_;    // those of the layout
  std::unique_ptr<Pool> pool_;
  mutable bool keysChanged_ = false;  // an indexed column was written since the last sort
  //! The record a post places (the new record being filled, out of the layout, or the record
  //! being edited): writes to its indexed columns set unplacedKeysChanged_ instead, and the post
  //! decides whether the order holds.
  TRecordBuffer unplaced_ = nullptr;
  mutable bool unplacedKeysChanged_ = false;
  //! A buffer of no record (the set's value under validation): writes to it mark nothing, the
  //! copy into the record it is meant for is judged as any write of that record.
  TRecordBuffer aside_ = nullptr;
  uint32_t recordSize_ = sizeof(TRecordHeader);
  uint64_t layout_ = 0;  // counts the layouts Define made: copies of records know their own
  std::string ownerName_;
  TStaticSet* owner_ = nullptr;  // the data set whose view and change log must follow
};

//! Reads chosen columns of many records of one layout: their slot offsets are worked out again
//! only when a record's null pattern differs from the previous record's (the records of a set
//! mostly share one), so a walk pays little for the packed values.
class TSlotFinder {
 public:
  TSlotFinder(const TRelation& relation, std::vector<const TSector*> sectors);
  //! The slots of the chosen columns in the record, in the order given; nullptr for a null one.
  //! Valid until the next call.
  const uint8_t* const* Slots(TRecordBuffer buf) {
    if (relation_.NullWord(buf, 0) != last_[0] || (relation_.words_ > 1 && !SameTail(buf)))
      Refresh(buf);
    const uint8_t* values = relation_.ValuesOf(buf);
    for (size_t i = 0; i < offsets_.size(); ++i)
      slots_[i] = offsets_[i] == kNull ? nullptr : values + offsets_[i];
    return slots_.data();
  }

 private:
  static constexpr uint32_t kNull = UINT32_MAX;
  bool SameTail(TRecordBuffer buf) const;
  void Refresh(TRecordBuffer buf);
  void Compute();
  const TRelation& relation_;
  std::vector<const TSector*> sectors_;
  std::vector<uint64_t> last_;
  std::vector<uint32_t> offsets_;
  std::vector<const uint8_t*> slots_;
};

//! Makes chosen columns (at most 64) of many records of one layout null or not null, each record's
//! values moved once whatever the number of columns, and hands out the slots to write. What moves
//! where is worked out once per null pattern and kept (the records of a set mostly share a few
//! patterns). Bit i of a `present` mask stands for the i-th chosen column.
class TRowShaper {
 public:
  TRowShaper(const TRelation& relation, std::vector<const TSector*> columns);
  //! Whether the columns can be chosen together (at most 64).
  static bool Fits(size_t columns) { return columns <= 64; }
  //! Makes the chosen columns of `present` not null (a new slot zeroed, one the record has keeps
  //! its value) and the others null (texts and references released). Answers the slots of the
  //! chosen columns, nullptr for a null one, valid until the next call or another change of a
  //! column of the record from null to not null or back.
  uint8_t* const* Shape(TRecordBuffer buf, uint64_t present);
  //! For a new record (all null): takes every value of a record of a relation with the same slots
  //! (texts and references become this record's), except the chosen columns, which are made as
  //! `present` says with zeroed slots. Answers their slots as Shape does.
  uint8_t* const* ShapeCopy(TRecordBuffer buf, const TRelation& from, TRecordBuffer src,
                            uint64_t present);
  //! Writes a number to the slot of chosen column i of the record just shaped, as the column's
  //! SetBufFloat does.
  void SetNumber(size_t i, TRecordBuffer buf, double value) const;
  //! Writes a text the same way (SetBufString).
  void SetText(size_t i, TRecordBuffer buf, std::string_view text) const;
  //! The text a text slot holds.
  static std::string_view TextOf(const uint8_t* slot);

 private:
  struct Run {
    uint32_t From, To, Size;
  };
  struct BitWrite {
    uint32_t Byte;  // of the null bitmap
    uint8_t Keep, Set;
  };
  struct Plan {
    std::vector<uint64_t> Old;  // the null bitmap the plan starts from
    uint64_t Present = 0;
    std::vector<BitWrite> Bits;  // the chosen columns' null bits after the change
    bool Copy = false;           // made for ShapeCopy
    bool Stays = false;          // nothing moves
    uint32_t OldSize = 0, NewSize = 0;
    std::vector<Run> Runs;          // kept values
    std::vector<Run> Zeros;         // new slots (From unused)
    std::vector<uint32_t> Offsets;  // of the chosen columns, kNull for null ones
    std::vector<uint8_t> Released;  // chosen columns made null that held a text or reference
    std::vector<std::pair<uint32_t, bool>> Owned;  // copied texts (true) and references
  };
  static constexpr uint32_t kNull = UINT32_MAX;
  //! The plan for a record whose bitmap words are in bits_.
  const Plan& PlanFor(uint64_t present, bool copy) {
    if (last_ < plans_.size()) {
      const Plan& p = plans_[last_];
      if (p.Present == present && p.Copy == copy && p.Old[0] == bits_[0] &&
          (bits_.size() == 1 || std::equal(bits_.begin(), bits_.end(), p.Old.begin())))
        return p;
    }
    return FindPlan(present, copy);
  }
  const Plan& FindPlan(uint64_t present, bool copy);
  void Build(Plan& plan) const;
  uint8_t* const* SlotsOf(const Plan& plan, uint8_t* values);
  static void SetBits(TRecordBuffer buf, const Plan& plan) {
    auto* bits = reinterpret_cast<uint8_t*>(buf) + sizeof(TRecordHeader);
    for (const BitWrite& w : plan.Bits) bits[w.Byte] = (bits[w.Byte] & w.Keep) | w.Set;
  }

  const TRelation& relation_;
  std::vector<const TSector*> columns_;
  std::vector<const TSector*> order_;  // every column with a slot, in slot order
  std::vector<Plan> plans_;
  size_t last_ = 0;
  std::vector<uint64_t> bits_;    // the record's null bitmap being looked up
  std::vector<uint8_t> scratch_;  // the values of a record moved within their own place
  std::vector<uint8_t*> slots_;
};

//! Copies of records of one layout kept apart from it, in the layout's own packed form (a record
//! buffer each, texts and references the copy's own), and put back later: what a failed save
//! needs to give its records their values again. The copies live in a pool of their own, so they
//! outlive anything the set does meanwhile (records deleted, the set closed or laid out anew);
//! a record is found again by its handle, and nothing goes back into a layout that changed.
class TRecordCopies {
 public:
  //! Copies of records of `layout` (its columns as they are now).
  explicit TRecordCopies(TRelation& layout);
  ~TRecordCopies();
  TRecordCopies(const TRecordCopies&) = delete;
  TRecordCopies& operator=(const TRecordCopies&) = delete;

  //! Room for `count` more copies.
  void Reserve(size_t count) { kept_.reserve(kept_.size() + count); }
  //! Copies every value of a record the layout holds (a live one: it is not checked).
  void Keep(TRecordBuffer record);
  //! Number of copies kept.
  size_t Count() const { return kept_.size(); }
  //! Writes every copy back into its record, later copies of a record over earlier ones. Records
  //! that are gone are passed over; so is everything when `layout` is not the relation the
  //! copies were taken from or has been laid out anew since.
  void PutBack(TRelation& layout) noexcept;

 private:
  TRelation* source_;
  uint64_t sourceLayout_;
  std::unique_ptr<TRelation> copies_;
  std::vector<std::pair<TRecordHandle, TRecordBuffer>> kept_;
};

inline void TSector::StoreDouble(TRecordBuffer buf, double value) const {
  if (kind_ != ckDouble || indexed_ || BufIsNull(buf)) return SetBufFloat(buf, value);
  std::memcpy(relation_->ValuesOf(buf) + relation_->OffsetOf(buf, *this), &value, sizeof value);
}

inline const uint8_t* TSector::ValueAt(TRecordBuffer buf) const {
  if (BufIsNull(buf)) return nullptr;
  return relation_->ValuesOf(buf) + relation_->OffsetOf(buf, *this);
}
