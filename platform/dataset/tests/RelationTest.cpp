#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/DataText.h"
#include "platform/dataset/StaticSet.h"

namespace {

Ref<TStaticSet> MakeTyped() {
  auto set = MakeRef<TStaticSet>();
  set->SetName("Typed");
  set->CreateField("I", ftInteger);
  set->CreateField("F", ftFloat);
  set->CreateField("S", ftString, 100);
  set->CreateField("Memo", ftMemo);
  set->CreateField("Blob", ftBlob);
  set->CreateField("B", ftBoolean);
  set->CreateField("C", ftCurrency);
  set->CreateField("D", ftDateTime);
  set->CreateField("Obj", ftInterface);
  set->Open();
  return set;
}

TEST(Relation, SectorsByNameIndexAndKind) {
  auto set = MakeTyped();
  TRelation& rel = set->Relation();
  EXPECT_EQ(rel.SectorCount(), 9);
  EXPECT_EQ(rel.SectorByName("memo")->Kind(), ckLongString);
  EXPECT_EQ(rel.FindSector("нет"), nullptr);
  EXPECT_THROW(rel.SectorByName("нет"), EBaseException);
  EXPECT_EQ(rel.GetSector(2)->Name(), "S");
  EXPECT_EQ(rel.GetSector(2)->Field(), set->FieldByName("S"));
  EXPECT_EQ(rel.GetSector(2)->DataSize(), 100);
  EXPECT_THROW(rel.GetSector(9), EIndexOutOfBoundsException);
}

TEST(Relation, RecordsOfNarrowLayoutsStayAligned) {
  // Layouts whose slots end within 16 bytes once came out 18 bytes long, and every second
  // record of a chunk was misaligned.
  for (int columns : {0, 1, 2}) {
    auto set = MakeRef<TStaticSet>();
    for (int i = 0; i < columns; ++i) set->CreateField("I" + std::to_string(i), ftInteger);
    set->Open();
    for (int i = 0; i < 3; ++i) {
      set->Append();
      EXPECT_EQ(reinterpret_cast<uintptr_t>(set->ActiveBuffer()) % 8, 0u) << columns << " " << i;
      set->Post();
    }
    set->Append();
    set->Cancel();
    EXPECT_EQ(set->RecordCount(), 3) << columns;
  }
}

TEST(Relation, BufferAccessorsConvertAndKeepNullApart) {
  struct Case {
    const char* Column;
    Variant Written;
    const char* AsString;
    bool NumericReads;  // false: the text is no number and numeric reads raise
    int64_t AsInteger;
    double AsFloat;
    bool AsBoolean;
  };
  const Case cases[] = {
      {"I", Variant(42), "42", true, 42, 42, true},
      {"I", Variant("17"), "17", true, 17, 17, true},
      {"F", Variant(2.5), "2,5", true, 2, 2.5, true},  // integer read rounds half to even
      {"F", Variant("0,25"), "0,25", true, 0, 0.25, true},
      {"S", Variant("Текст"), "Текст", false, 0, 0, false},
      {"S", Variant(12), "12", true, 12, 12, true},
      {"B", Variant(true), "True", true, 1, 1, true},
      {"C", Variant(1.25), "1,25", true, 1, 1.25, true},
      {"D", Variant(EncodeDate(2024, 1, 5)), "05.01.2024", true, 45296, 45296, true},
  };
  auto set = MakeTyped();
  TRelation& rel = set->Relation();
  TRecordBuffer r = set->AppendRecordRaw();
  for (const Case& c : cases) {
    TSector* s = rel.SectorByName(c.Column);
    EXPECT_TRUE(s->BufIsNull(r));
    s->SetBufVariant(r, c.Written);
    EXPECT_FALSE(s->BufIsNull(r)) << c.Column;
    EXPECT_EQ(s->GetBufString(r), c.AsString) << c.Column;
    if (c.NumericReads) {
      EXPECT_EQ(s->GetBufInteger(r), c.AsInteger) << c.AsString;
      EXPECT_DOUBLE_EQ(s->GetBufFloat(r), c.AsFloat) << c.AsString;
      EXPECT_EQ(s->GetBufBoolean(r), c.AsBoolean) << c.AsString;
    } else {
      EXPECT_THROW(s->GetBufInteger(r), EBaseException) << c.AsString;
      EXPECT_THROW(s->GetBufFloat(r), EBaseException) << c.AsString;
    }
    s->BufClear(r);
    EXPECT_TRUE(s->BufIsNull(r));
    EXPECT_EQ(s->GetBufString(r), "");
    EXPECT_EQ(s->GetBufInteger(r), 0);
    EXPECT_FALSE(s->GetBufBoolean(r));
    EXPECT_TRUE(s->GetBufVariant(r).IsNull());
  }
  TSector* text = rel.SectorByName("S");
  text->SetBufString(r, "");
  EXPECT_FALSE(text->BufIsNull(r)) << "empty text is not null";
  TSector* memo = rel.SectorByName("Memo");
  memo->SetBufString(r, std::string(5000, 'm'));
  EXPECT_EQ(memo->GetBufString(r).size(), 5000u);
  memo->SetBufString(r, memo->GetBufText(r).substr(10));  // its own text, written back
  EXPECT_EQ(memo->GetBufString(r), std::string(4990, 'm'));
  set->EndAppendRaw();
}

TEST(Relation, LongTextsSurviveRewritesOfEveryLength) {
  auto set = MakeTyped();
  TSector* memo = set->Relation().SectorByName("Memo");
  TSector* s = set->Relation().SectorByName("S");
  std::vector<TRecordBuffer> recs;
  for (int i = 0; i < 200; ++i) recs.push_back(set->AppendRecordRaw());
  auto textOf = [](int i, int round) {
    return std::string(static_cast<size_t>((i * 7 + round * 13) % 400),
                       char('a' + (i + round) % 26)) +
           "Ж";
  };
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 200; ++i) {
      memo->SetBufString(recs[i], textOf(i, round));
      s->SetBufString(recs[i], textOf(i, round).substr(0, 50));
    }
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(memo->GetBufString(recs[i]), textOf(i, round)) << i << " round " << round;
      ASSERT_EQ(s->GetBufString(recs[i]), textOf(i, round).substr(0, 50));
    }
  }
  set->Clear();
  EXPECT_EQ(set->Relation().RecordCount(), 0);
}

TEST(Relation, BlobNullDiffersFromEmpty) {
  auto set = MakeTyped();
  TSector* blob = set->Relation().SectorByName("Blob");
  TRecordBuffer r = set->AppendRecordRaw();
  EXPECT_TRUE(blob->BufIsNull(r));
  blob->SetBufString(r, "");
  EXPECT_FALSE(blob->BufIsNull(r));
  std::string bytes("\0\x01\xff", 3);
  blob->SetBufString(r, bytes);
  EXPECT_EQ(blob->GetBufString(r), bytes);
}

class Counted : public TInterfacedObject {};

TEST(Relation, ObjectReferenceColumnsHoldOneCountedReference) {
  auto obj = MakeRef<Counted>();
  {
    auto set = MakeTyped();
    TSector* s = set->Relation().SectorByName("Obj");
    TRecordBuffer r1 = set->AppendRecordRaw();
    TRecordBuffer r2 = set->AppendRecordRaw();
    s->SetBufInterface(r1, obj);
    s->SetBufVariant(r2, Variant(obj));
    EXPECT_EQ(obj->RefCount(), 3);
    EXPECT_EQ(s->GetBufInterface(r1).get(), static_cast<IInterface*>(obj.get()));
    s->BufClear(r2);
    EXPECT_EQ(obj->RefCount(), 2);
    set->EndAppendRaw();
    set->Edit();
    set->FieldByName("Obj")->SetAsInterface(nullptr);
    set->Cancel();
    EXPECT_EQ(obj->RefCount(), 2) << "cancel restores the reference";
    EXPECT_THROW(s->SetBufString(r1, "x"), EBaseException);
    set->Relation().DeleteRecord(0);
    EXPECT_EQ(obj->RefCount(), 1) << "removing the record releases it";
    TRecordBuffer r3 = set->AppendRecordRaw();
    s->SetBufInterface(r3, obj);
    EXPECT_EQ(obj->RefCount(), 2);
  }
  EXPECT_EQ(obj->RefCount(), 1) << "destroying the set releases every reference";
}

TEST(Relation, HandlesAreStaleOnceTheRecordIsGone) {
  auto set = MakeTyped();
  TRelation& rel = set->Relation();
  TRecordBuffer a = set->AppendRecordRaw();
  TRecordBuffer b = set->AppendRecordRaw();
  TRecordHandle ha = rel.HandleOf(a), hb = rel.HandleOf(b);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(rel.FindByHandle(ha), a);
  rel.DeleteRecord(0);
  EXPECT_EQ(rel.FindByHandle(ha), nullptr);
  TRecordBuffer c = set->AppendRecordRaw();  // may reuse a's slot
  EXPECT_NE(rel.HandleOf(c), ha);
  EXPECT_EQ(rel.FindByHandle(ha), nullptr);
  EXPECT_EQ(rel.ResolveHandle(hb), b);
  set->Close();
  set->Open();
  EXPECT_EQ(rel.FindByHandle(hb), nullptr);
  EXPECT_FALSE(rel.IsLive(b));
  EXPECT_EQ(rel.FindByHandle(0), nullptr);
}

TEST(Relation, RecordsInLayoutOrderWhateverTheView) {
  auto set = MakeTyped();
  TSector* i = set->Relation().SectorByName("I");
  for (int k = 0; k < 4; ++k) i->SetBufInteger(set->AppendRecordRaw(), k);
  set->EndAppendRaw();
  set->SetFilter("I >= 2");
  set->SetFiltered(true);
  EXPECT_EQ(set->RecordCount(), 2);
  EXPECT_EQ(set->Relation().RecordCount(), 4);
  EXPECT_EQ(i->GetBufInteger(set->Relation().GetRecord(1)), 1);
}

TEST(DataText, FoldingComparisonAndLike) {
  using namespace Datatext;
  EXPECT_EQ(CompareFolded("Платформа.Слои", "платформа.слои"), 0);
  EXPECT_EQ(CompareFolded("ЁЖ", "ёж"), 0);
  EXPECT_LT(CompareFolded("alpha", "Beta"), 0);
  EXPECT_NE(CompareExact("Платформа", "платформа"), 0);
  struct LikeCase {
    const char* Text;
    const char* Pattern;
    bool Match;
  };
  const LikeCase likes[] = {
      {"a.b", "*.*", true},         {"ab", "*.*", false},
      {"Уровень01", "уров%", true}, {"x.Уровень2", "*.Уровень*", true},
      {"abc", "a_c", true},         {"abc", "a?", false},
      {"KVSR", "kvsr", true},       {"", "%", true},
      {"@x", "@%", true},           {"X,A,", "%A,", true},
      {"aXbXc", "*X*X*", true},     {"ab", "abc", false},
  };
  for (const LikeCase& c : likes)
    EXPECT_EQ(Like(c.Text, c.Pattern, false), c.Match) << c.Text << " like " << c.Pattern;
  EXPECT_FALSE(Like("KVSR", "kvsr", true));
  EXPECT_EQ(Upper("ёлка Tree"), "ЁЛКА TREE");
  EXPECT_EQ(Lower("ЁЛКА Tree"), "ёлка tree");
  EXPECT_EQ(CharCount("Слой"), 4u);
}

}  // namespace

namespace {

TEST(Relation, DeletingThroughTheLayoutKeepsTheViewSound) {
  auto set = MakeTyped();
  TSector* i = set->Relation().SectorByName("I");
  for (int k = 0; k < 5; ++k) i->SetBufInteger(set->AppendRecordRaw(), k);
  set->EndAppendRaw();
  set->SetCachedUpdates(true);
  set->SetRecNo(2);
  set->Edit();
  set->FieldByName("I")->SetAsInteger(10);
  set->Post();
  set->SetFilter("I <> 2");
  set->SetFiltered(true);
  ASSERT_EQ(set->RecordCount(), 4);
  // A walk over the layout that deletes continues from the same index.
  TRelation& rel = set->Relation();
  for (int k = 0; k < rel.RecordCount();) {
    if (i->GetBufInteger(rel.GetRecord(k)) % 2 == 0)
      rel.DeleteRecord(k);
    else
      ++k;
  }
  EXPECT_EQ(rel.RecordCount(), 1);
  EXPECT_EQ(set->RecordCount(), 1);
  EXPECT_EQ(set->FieldByName("I")->AsInteger(), 3);
  EXPECT_FALSE(set->UpdatesPending()) << "the edited record left with its change";
}

}  // namespace

namespace {

TEST(Relation, BlobStreamsReadAndWriteTheRecordInPlace) {
  auto set = MakeTyped();
  TSector* blob = set->Relation().SectorByName("Blob");
  TRecordBuffer r = set->AppendRecordRaw();
  set->EndAppendRaw();
  TBlobStream stream(*blob, r);
  EXPECT_EQ(stream.Size(), 0u);
  std::string bytes(100, '\x01');
  bytes[50] = '\0';
  stream.Write(bytes.data(), bytes.size());
  EXPECT_FALSE(blob->BufIsNull(r));
  EXPECT_EQ(blob->GetBufString(r), bytes);
  stream.Seek(98);
  stream.Write("xyz", 3);
  EXPECT_EQ(stream.Size(), 101u);
  stream.Seek(10);
  char head[5];
  EXPECT_EQ(stream.Read(head, 5), 5u);
  EXPECT_EQ(std::string(head, 5), std::string(5, '\x01'));
  stream.Seek(98);
  EXPECT_EQ(stream.ReadAll(), "xyz");
  stream.Seek(4);
  stream.Truncate();
  EXPECT_EQ(blob->GetBufString(r), std::string(4, '\x01'));
  EXPECT_EQ(set->State(), dsBrowse);
  EXPECT_THROW(TBlobStream(*set->Relation().SectorByName("I"), r), EBaseException);
}

}  // namespace

namespace {

// A layout of `columns` columns cycling through the slot widths (texts, 8-byte numbers, 4-byte
// small integers), so that nulls before a column move its slot in every group.
Ref<TStaticSet> MakeWide(int columns) {
  auto set = MakeRef<TStaticSet>();
  for (int i = 0; i < columns; ++i) {
    const std::string name = "C" + std::to_string(i);
    switch (i % 4) {
      case 0:
        set->CreateField(name, ftString, 300);
        break;
      case 1:
        set->CreateField(name, ftInteger);
        break;
      case 2:
        set->CreateField(name, ftSmallint);
        break;
      default:
        set->CreateField(name, ftFloat);
    }
  }
  set->Open();
  return set;
}

// The value step `step` writes into column c: null, an empty text, a short text, a long one,
// or a number; the model keeps what the column must read back.
struct TModelValue {
  bool Null = true;
  std::string Text;
};

}  // namespace

TEST(Relation, PackedValuesFollowEveryNullPattern) {
  // One bitmap word (of one, two and more bytes) and several; enough records for chunks with
  // learnt rooms, values both in their record and apart. Every write and clear is checked
  // against a model of every column.
  for (int columns : {5, 9, 16, 23, 70, 130}) {
    auto set = MakeWide(columns);
    TRelation& rel = set->Relation();
    constexpr int kRecords = 2100;
    std::vector<TRecordBuffer> recs;
    std::vector<std::vector<TModelValue>> model(kRecords, std::vector<TModelValue>(columns));
    uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) & 0xFFFF;
    };
    const std::string texts[] = {"", "к", "short text", std::string(40, 'x'), [] {
                                   std::string t;  // 260 bytes of two-byte letters
                                   for (int i = 0; i < 130; ++i) t += "Ж";
                                   return t;
                                 }()};
    auto write = [&](int r, int c) {
      TSector* s = rel.GetSector(c);
      TModelValue& m = model[r][c];
      const uint32_t pick = next() % 6;
      if (pick == 0) {
        s->BufClear(recs[r]);
        m = {};
        return;
      }
      if (c % 4 == 0) {
        m = {false, texts[pick % 5]};
        s->SetBufString(recs[r], m.Text);
      } else {
        const int v = static_cast<int>(next() % 2000) - 1000;
        s->SetBufInteger(recs[r], v);
        m = {false, std::to_string(v)};
      }
    };
    auto check = [&](int r) {
      uint32_t size = 0;  // the packed values: the slots of the columns that are not null
      for (int c = 0; c < columns; ++c) {
        TSector* s = rel.GetSector(c);
        ASSERT_EQ(s->BufIsNull(recs[r]), model[r][c].Null) << columns << " r" << r << " c" << c;
        ASSERT_EQ(s->GetBufString(recs[r]), model[r][c].Text) << columns << " r" << r << " c" << c;
        if (!model[r][c].Null) size += s->Width();
      }
      ASSERT_EQ(rel.ValuesSize(recs[r]), size) << columns << " r" << r;
    };
    // Loads of rows of two shapes: most with few columns set, some with all.
    for (int r = 0; r < kRecords; ++r) {
      recs.push_back(set->AppendRecordRaw());
      const bool full = r % 8 == 7;
      for (int c = 0; c < columns; ++c)
        if (full || c % 5 == r % 5) write(r, c);
    }
    set->EndAppendRaw();
    for (int r = 0; r < kRecords; ++r) check(r);
    // Random writes and clears over records of every chunk, checked as they go.
    for (int step = 0; step < 20000; ++step) {
      const int r = static_cast<int>(next() % kRecords);
      write(r, static_cast<int>(next() % columns));
      if (step % 97 == 0) check(r);
    }
    for (int r = 0; r < kRecords; ++r) check(r);
    for (int r = 0; r < kRecords; ++r)
      ASSERT_EQ(rel.FindByHandle(rel.HandleOf(recs[r])), recs[r]) << "buffers never move";
  }
}

TEST(Relation, SlotsMadeTogetherEqualSlotsMadeOneByOne) {
  // Mixed widths (texts, numbers, flags) over one bitmap word and several; every null pattern
  // the random walk gives, values both in the record and apart.
  for (int columns : {7, 70}) {
    auto set = MakeRef<TStaticSet>();
    for (int c = 0; c < columns; ++c) {
      const std::string name = "C" + std::to_string(c);
      switch (c % 4) {
        case 0:
          set->CreateField(name, ftString, 50);
          break;
        case 1:
          set->CreateField(name, ftFloat);
          break;
        case 2:
          set->CreateField(name, ftInteger);
          break;
        default:
          set->CreateField(name, ftBoolean);
          break;
      }
    }
    set->Open();
    TRelation& rel = set->Relation();
    uint32_t seed = 777;
    auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) & 0xFFFF;
    };
    for (int round = 0; round < 400; ++round) {
      TRecordBuffer together = set->AppendRecordRaw();
      TRecordBuffer alone = set->AppendRecordRaw();
      for (int c = 0; c < columns; ++c) {
        if (next() % 3 != 0) continue;
        TSector* s = rel.GetSector(c);
        // Up to 29 two-byte letters.
        std::string text;
        if (c % 4 == 0)
          for (auto n = next() % 30; n > 0; --n) text += "ж";
        for (TRecordBuffer b : {together, alone}) {
          if (c % 4 == 0)
            s->SetBufString(b, text);
          else
            s->SetBufInteger(b, c);
        }
      }
      std::vector<const TSector*> asked;
      for (int c = 0; c < columns; ++c)
        if (next() % 3 == 0) asked.push_back(rel.GetSector(c));
      rel.InsertSlots(together, asked.data(), asked.size());
      for (const TSector* s : asked)
        if (s->BufIsNull(alone)) {
          if (s->Index() % 4 == 0)
            s->SetBufString(alone, "");
          else
            s->SetBufInteger(alone, 0);
        }
      for (const TSector* s : asked) ASSERT_FALSE(s->BufIsNull(together)) << round;
      ASSERT_EQ(rel.ValuesSize(together), rel.ValuesSize(alone)) << round;
      for (int c = 0; c < columns; ++c) {
        TSector* s = rel.GetSector(c);
        ASSERT_EQ(s->BufIsNull(together), s->BufIsNull(alone)) << round << " c" << c;
        ASSERT_EQ(s->GetBufString(together), s->GetBufString(alone)) << round << " c" << c;
      }
    }
    set->EndAppendRaw();
  }
}

TEST(Relation, NullColumnsTakeNoRoom) {
  // Forty integer columns of which two are set: a record is far smaller than the full width.
  auto set = MakeRef<TStaticSet>();
  for (int i = 0; i < 40; ++i) set->CreateField("I" + std::to_string(i), ftInteger);
  set->Open();
  TRelation& rel = set->Relation();
  constexpr int kRecords = 8192;
  for (int r = 0; r < kRecords; ++r) {
    TRecordBuffer b = set->AppendRecordRaw();
    rel.GetSector(0)->SetBufInteger(b, r);
    rel.GetSector(39)->SetBufInteger(b, -r);
  }
  set->EndAppendRaw();
  const double perRecord = double(rel.MemoryUsed()) / kRecords;
  EXPECT_LT(perRecord, 40 * 8 / 4) << "full width would be 320 bytes";
  EXPECT_EQ(rel.GetSector(39)->GetBufInteger(rel.GetRecord(kRecords - 1)), -(kRecords - 1));
}

TEST(Relation, AFewLongTextsTakeAFewKilobytesAndManyStillReadBack) {
  // Texts longer than a slot holds live apart; a set of one such record takes a small block, not
  // a whole 64 KB one (a save holds thousands of such sets and a copy of each). The blocks grow
  // as the texts come: every text of many records, written, cleared and written again, reads back.
  auto set = MakeRef<TStaticSet>();
  set->CreateField("T", ftString, 300);
  set->CreateField("U", ftString, 300);
  set->Open();
  TRelation& rel = set->Relation();
  auto text = [](int r, int column) {
    return std::string(40 + (r * 7 + column) % 200, char('a' + r % 26)) + std::to_string(r);
  };
  std::vector<TRecordBuffer> records;
  auto append = [&](int r) {
    TRecordBuffer b = set->AppendRecordRaw();
    rel.GetSector(0)->SetBufString(b, text(r, 0));
    rel.GetSector(1)->SetBufString(b, text(r, 1));
    records.push_back(b);
  };
  append(0);
  EXPECT_LT(rel.MemoryUsed(), 8u * 1024) << "one record with two long texts";
  constexpr int kRecords = 3000;
  for (int r = 1; r < kRecords; ++r) append(r);
  set->EndAppendRaw();
  for (int r = 0; r < kRecords; r += 3) rel.GetSector(0)->BufClear(records[r]);
  for (int r = 0; r < kRecords; r += 3) rel.GetSector(0)->SetBufString(records[r], text(r + 1, 0));
  for (int r = 0; r < kRecords; ++r) {
    ASSERT_EQ(rel.GetSector(0)->GetBufString(records[r]), text(r % 3 == 0 ? r + 1 : r, 0)) << r;
    ASSERT_EQ(rel.GetSector(1)->GetBufString(records[r]), text(r, 1)) << r;
  }
  EXPECT_GT(rel.MemoryUsed(), size_t(kRecords) * 2 * 40);
}

TEST(Relation, CopiesBetweenColumnsOfOneRecordSurviveTheValuesMoving) {
  // Making a slot moves the record's values; a text or number read from the same record is
  // copied before that.
  auto set = MakeWide(12);
  TRelation& rel = set->Relation();
  TRecordBuffer r = set->AppendRecordRaw();
  rel.GetSector(4)->SetBufString(r, "inline");      // fits its slot
  rel.GetSector(8)->SetBufString(r, "the values");  // in the record's room or apart
  rel.GetSector(5)->SetBufInteger(r, 77);
  rel.GetSector(0)->CopyFrom(r, *rel.GetSector(4), r);
  rel.GetSector(1)->CopyFrom(r, *rel.GetSector(5), r);
  rel.GetSector(0)->SetBufString(r, rel.GetSector(8)->GetBufText(r));
  for (int i = 0; i < 12; ++i)
    if (i % 4 == 0 && rel.GetSector(i)->BufIsNull(r))
      rel.GetSector(i)->SetBufString(r, rel.GetSector(4)->GetBufText(r));
  EXPECT_EQ(rel.GetSector(0)->GetBufString(r), "the values");
  EXPECT_EQ(rel.GetSector(1)->GetBufInteger(r), 77);
  EXPECT_EQ(rel.GetSector(4)->GetBufString(r), "inline");
  EXPECT_EQ(rel.GetSector(8)->GetBufString(r), "the values");
}

TEST(Relation, EditsBetweenNullEmptyShortAndLongTextsPostAndCancel) {
  // Through fields, with the change log: every transition of a text and a number, posted and
  // cancelled, with old values and a bookmark that keeps denoting the same record.
  struct Step {
    const char* Where;
    Variant Text;  // Null: cleared
    Variant Number;
  };
  const std::string longText(280, 'L');  // the text columns hold 300 characters
  const Step steps[] = {
      {"null to empty", Variant(""), Variant::Null()},
      {"empty to short", Variant("кратко"), Variant(5)},
      {"short to long", Variant(longText), Variant(6)},
      {"long to short", Variant("s"), Variant::Null()},
      {"short to null", Variant::Null(), Variant(7)},
      {"null to long", Variant(longText + "!"), Variant(-8)},
      {"long to empty", Variant(""), Variant(9)},
  };
  for (bool cached : {false, true}) {
    auto set = MakeWide(16);
    set->SetCachedUpdates(cached);
    TField* text = set->FieldByName("C4");
    TField* number = set->FieldByName("C5");
    set->Append();
    set->FieldByName("C0")->SetAsString("ключ");
    set->Post();
    if (cached) set->CommitUpdates();
    const TRecordHandle mark = set->GetBookmark();
    const TRecordBuffer buffer = set->ActiveBuffer();
    Variant postedText = Variant::Null(), postedNumber = Variant::Null();
    for (const Step& s : steps) {
      // Cancelled: the record reads as before.
      set->Edit();
      text->SetValue(s.Text);
      number->SetValue(s.Number);
      set->Cancel();
      EXPECT_EQ(text->IsNull(), postedText.IsNull()) << s.Where;
      EXPECT_EQ(text->AsString(), VarToStr(postedText)) << s.Where;
      EXPECT_EQ(number->IsNull(), postedNumber.IsNull()) << s.Where;
      // Posted: the new values, the old ones in the log.
      set->Edit();
      text->SetValue(s.Text);
      number->SetValue(s.Number);
      set->Post();
      EXPECT_EQ(text->IsNull(), s.Text.IsNull()) << s.Where;
      EXPECT_EQ(text->AsString(), VarToStr(s.Text)) << s.Where;
      EXPECT_EQ(number->IsNull(), s.Number.IsNull()) << s.Where;
      EXPECT_EQ(number->AsString(), VarToStr(s.Number)) << s.Where;
      EXPECT_EQ(set->FieldByName("C0")->AsString(), "ключ") << s.Where;
      if (cached) {
        EXPECT_EQ(text->OldValue().IsNull(), postedText.IsNull()) << s.Where;
        EXPECT_EQ(VarToStr(text->OldValue()), VarToStr(postedText)) << s.Where;
        set->CommitUpdates();
      }
      postedText = s.Text;
      postedNumber = s.Number;
      EXPECT_EQ(set->ActiveBuffer(), buffer) << s.Where;
      set->First();
      set->GotoBookmark(mark);
      EXPECT_EQ(set->ActiveBuffer(), buffer) << s.Where;
    }
    if (cached) {
      // Changes undone by the log bring back every value, whatever moved.
      set->Edit();
      text->SetAsString(longText);
      number->Clear();
      set->FieldByName("C8")->SetAsString("новое");
      set->Post();
      set->CancelUpdates();
      EXPECT_EQ(text->AsString(), "") << "the last posted text";
      EXPECT_EQ(number->AsString(), "9");
      EXPECT_TRUE(set->FieldByName("C8")->IsNull());
      EXPECT_EQ(set->FieldByName("C0")->AsString(), "ключ");
    }
  }
}

TEST(Relation, SetsClearedAndFilledAgainReuseMemorySoundly) {
  // Cleared sets give their blocks back to be reused by the next fill, of this set or another:
  // values come out as written, references and long texts are released once, and handles of the
  // records before stay stale.
  auto obj = MakeRef<Counted>();
  constexpr int kRows = 9000;  // several chunks
  auto fill = [&](TStaticSet& set, int round) {
    TRelation& rel = set.Relation();
    for (int i = 0; i < kRows; ++i) {
      TRecordBuffer r = set.AppendRecordRaw();
      rel.SectorByName("I")->SetBufInteger(r, i * 10 + round);
      if (i % 3 == 0) rel.SectorByName("S")->SetBufString(r, std::string(20 + i % 7, 'a' + round));
      if (i % 5 == 0) rel.SectorByName("Memo")->SetBufString(r, std::string(300 + i % 11, 'm'));
      if (i % 7 == 0) rel.SectorByName("Obj")->SetBufInterface(r, obj);
      if (i % 2 == 0) rel.SectorByName("F")->SetBufFloat(r, i + 0.5);
      if (i % 4 == 0) rel.SectorByName("D")->SetBufFloat(r, 40000 + i);  // grows past the room
    }
    set.EndAppendRaw();
  };
  auto check = [&](TStaticSet& set, int round) {
    const TRelation& rel = set.Relation();
    ASSERT_EQ(rel.RecordCount(), kRows);
    for (int i = 0; i < kRows; ++i) {
      TRecordBuffer r = rel.GetRecord(i);
      ASSERT_EQ(rel.SectorByName("I")->GetBufInteger(r), i * 10 + round) << i;
      ASSERT_EQ(rel.SectorByName("S")->GetBufString(r),
                i % 3 == 0 ? std::string(20 + i % 7, 'a' + round) : "")
          << i;
      ASSERT_EQ(rel.SectorByName("Memo")->BufIsNull(r), i % 5 != 0) << i;
      ASSERT_EQ(rel.SectorByName("F")->GetBufFloat(r), i % 2 == 0 ? i + 0.5 : 0) << i;
      ASSERT_EQ(rel.SectorByName("D")->GetBufFloat(r), i % 4 == 0 ? 40000 + i : 0) << i;
    }
  };
  const long references = (kRows + 6) / 7;
  auto first = MakeTyped();
  fill(*first, 0);
  EXPECT_EQ(obj->RefCount(), 1 + references);
  const TRecordHandle early = first->Relation().HandleOf(first->Relation().GetRecord(5));
  first->Clear();
  EXPECT_EQ(obj->RefCount(), 1) << "clearing releases every reference once";
  EXPECT_EQ(first->Relation().FindByHandle(early), nullptr);
  fill(*first, 1);
  check(*first, 1);
  EXPECT_EQ(first->Relation().FindByHandle(early), nullptr) << "a handle of before stays stale";
  {
    auto second = MakeTyped();  // takes the blocks the first one gives back below
    first->Clear();
    fill(*second, 2);
    check(*second, 2);
    EXPECT_EQ(obj->RefCount(), 1 + references);
  }
  EXPECT_EQ(obj->RefCount(), 1);
  fill(*first, 3);
  check(*first, 3);
  first->Close();
  EXPECT_EQ(obj->RefCount(), 1);
}

TEST(Relation, ClearingASetOfTextsGivesBackItsLongTextsOnly) {
  // A set of texts alone: a long text (above the text heap's largest cell, taken on its own) is
  // given back at a clear, the short ones go with the set's memory; the test build's leak
  // checker tells a long text kept. Fills with and without a long text alternate.
  auto set = MakeRef<TStaticSet>();
  set->CreateField("S", ftString, 40);
  set->CreateField("Memo", ftMemo);
  set->Open();
  TRelation& rel = set->Relation();
  for (int round = 0; round < 4; ++round) {
    const bool longText = round % 2 == 0;
    for (int i = 0; i < 100; ++i) {
      TRecordBuffer r = set->AppendRecordRaw();
      rel.SectorByName("S")->SetBufString(r, std::string(10, char('a' + round)));
      rel.SectorByName("Memo")->SetBufString(r, std::string(longText && i == 50 ? 5000 : 30, 'm'));
    }
    set->EndAppendRaw();
    EXPECT_EQ(rel.SectorByName("Memo")->GetBufString(rel.GetRecord(50)).size(),
              longText ? 5000u : 30u);
    EXPECT_EQ(rel.SectorByName("S")->GetBufString(rel.GetRecord(99)),
              std::string(10, char('a' + round)));
    set->Clear();
    EXPECT_EQ(rel.RecordCount(), 0);
  }
}

TEST(Relation, CopiesOfRecordsGoBackIntoTheRecordsStillThere) {
  // Copies of every record over several pool chunks; the records are then rewritten (values
  // made null, not null, longer, shorter), some deleted and their slots reused by new records.
  // Putting the copies back gives every remaining record exactly its values, leaves the new
  // records alone and holds each reference once.
  auto obj = MakeRef<Counted>();
  constexpr int kRows = 3000;  // several pool chunks
  auto set = MakeTyped();
  TRelation& rel = set->Relation();
  for (int i = 0; i < kRows; ++i) {
    TRecordBuffer r = set->AppendRecordRaw();
    rel.SectorByName("I")->SetBufInteger(r, i);
    if (i % 3 == 0) rel.SectorByName("S")->SetBufString(r, std::string(5 + i % 30, 's'));
    if (i % 5 == 0) rel.SectorByName("Memo")->SetBufString(r, std::string(300 + i % 11, 'm'));
    if (i % 7 == 0) rel.SectorByName("Obj")->SetBufInterface(r, obj);
    if (i % 2 == 0) rel.SectorByName("F")->SetBufFloat(r, i + 0.5);
  }
  set->EndAppendRaw();
  auto row = [&](TRecordBuffer r) {
    std::string text;
    for (int s = 0; s < rel.SectorCount(); ++s) {
      const TSector* sector = rel.GetSector(s);
      text += sector->BufIsNull(r)            ? std::string("<null>")
              : sector->Kind() == ckInterface ? std::string("obj")
                                              : sector->GetBufVariant(r).AsString();
      text += "|";
    }
    return text;
  };
  std::vector<std::string> before;
  for (TRecordBuffer r : rel.Records()) before.push_back(row(r));

  auto copies = std::make_unique<TRecordCopies>(rel);
  copies->Reserve(kRows);
  for (TRecordBuffer r : rel.Records()) copies->Keep(r);
  EXPECT_EQ(copies->Count(), size_t(kRows));
  EXPECT_EQ(obj->RefCount(), 1 + 2 * ((kRows + 6) / 7));
  for (int i = 0; i < kRows; ++i) {
    TRecordBuffer r = rel.GetRecord(i);
    rel.SectorByName("I")->SetBufInteger(r, -i);
    rel.SectorByName("S")->SetBufString(r, std::string(40 - i % 30, 'x'));
    rel.SectorByName("Memo")->BufClear(r);
    rel.SectorByName("Obj")->SetBufInterface(r, i % 2 ? obj : Ref<Counted>());
    rel.SectorByName("D")->SetBufFloat(r, 40000 + i);
  }
  // Every tenth record goes; new records take their slots.
  rel.DeleteRecords(0, kRows, [&](TRecordBuffer r) {
    return rel.SectorByName("I")->GetBufInteger(r) % 10 == -3;
  });
  std::vector<TRecordBuffer> added;
  for (int i = 0; i < kRows / 10; ++i) {
    added.push_back(set->AppendRecordRaw());
    rel.SectorByName("S")->SetBufString(added.back(), "новая");
  }
  set->EndAppendRaw();

  copies->PutBack(rel);
  size_t next = 0;
  for (int i = 0; i < kRows; ++i) {
    if (i % 10 == 3) continue;
    ASSERT_EQ(row(rel.GetRecord(static_cast<int>(next++))), before[i]) << i;
  }
  for (TRecordBuffer r : added) ASSERT_EQ(rel.SectorByName("S")->GetBufString(r), "новая");
  copies.reset();
  long held = 0;
  for (TRecordBuffer r : rel.Records()) held += rel.SectorByName("Obj")->BufIsNull(r) ? 0 : 1;
  EXPECT_EQ(obj->RefCount(), 1 + held) << "the copies give their references back";

  // A set laid out anew (closed and opened again) takes nothing back.
  TRecordCopies stale(rel);
  TRecordBuffer first = rel.GetRecord(0);
  stale.Keep(first);
  set->Close();
  set->Open();
  TRecordBuffer fresh = set->AppendRecordRaw();
  set->EndAppendRaw();
  stale.PutBack(rel);
  EXPECT_TRUE(rel.SectorByName("I")->BufIsNull(fresh));
  EXPECT_TRUE(rel.SectorByName("S")->BufIsNull(fresh));
}

TEST(Relation, KeptCopiesPutBackWhatEveryWayOfWritingChanged) {
  // Copies kept before the records are written, whatever the way of writing, give every record
  // its values back; a record nobody wrote is put back as it is. Copies kept over other copies
  // (a save inside a save) each give back the values they were taken with.
  auto obj = MakeRef<Counted>();
  auto set = MakeTyped();
  TRelation& rel = set->Relation();
  constexpr int kRows = 12;
  for (int i = 0; i < kRows; ++i) {
    TRecordBuffer r = set->AppendRecordRaw();
    rel.SectorByName("I")->SetBufInteger(r, i);
    rel.SectorByName("F")->SetBufFloat(r, i + 0.25);
    rel.SectorByName("S")->SetBufString(r, "строка " + std::to_string(i));
    if (i % 2) rel.SectorByName("Memo")->SetBufString(r, std::string(200, 'a' + i));
    if (i % 3 == 0) rel.SectorByName("Obj")->SetBufInterface(r, obj);
  }
  set->EndAppendRaw();
  auto row = [&](TRecordBuffer r) {
    std::string text;
    for (int s = 0; s < rel.SectorCount(); ++s) {
      const TSector* sector = rel.GetSector(s);
      text += sector->BufIsNull(r)            ? std::string("<null>")
              : sector->Kind() == ckInterface ? std::string("obj")
                                              : sector->GetBufVariant(r).AsString();
      text += "|";
    }
    return text;
  };
  auto rows = [&] {
    std::vector<std::string> all;
    for (TRecordBuffer r : rel.Records()) all.push_back(row(r));
    return all;
  };
  const std::vector<std::string> original = rows();
  TSector& number = *rel.SectorByName("F");
  TSector& date = *rel.SectorByName("D");
  TSector& memo = *rel.SectorByName("Memo");
  const TSector* const pair[] = {&date, rel.SectorByName("C")};
  TRowShaper shaper(rel, {&number, &date});
  // One way of writing per record; record 11 is never written.
  const std::vector<std::function<void(TRecordBuffer)>> writes = {
      [&](TRecordBuffer r) { rel.SectorByName("I")->SetBufInteger(r, -1); },
      [&](TRecordBuffer r) { number.StoreDouble(r, -2.5); },  // in place, past the setters
      [&](TRecordBuffer r) { rel.InsertSlots(r, pair, 2); },
      [&](TRecordBuffer r) { memo.BufClear(r); },
      [&](TRecordBuffer r) {
        TBlobStream blob(memo, r);
        blob.Write("поток", std::strlen("поток"));
      },
      [&](TRecordBuffer r) {
        shaper.Shape(r, 0b10);
        shaper.SetNumber(1, r, 45000);
      },
      [&](TRecordBuffer r) {  // an edit through the fields, posted
        ASSERT_TRUE(set->GotoRecord(r));
        set->Edit();
        set->FieldByName("S")->SetAsString("правка");
        set->FieldByName("Obj")->SetAsInterface(Ref<IInterface>());
        set->Post();
      },
      [&](TRecordBuffer r) {  // an edit cancelled writes the record back
        ASSERT_TRUE(set->GotoRecord(r));
        set->Edit();
        set->FieldByName("B")->SetAsBoolean(true);
        set->Cancel();
      },
      [&](TRecordBuffer r) { rel.SectorByName("S")->SetBufVariant(r, Variant::Null()); },
      [&](TRecordBuffer r) { rel.SectorByName("Obj")->SetBufInterface(r, Ref<IInterface>()); },
      [&](TRecordBuffer r) { rel.SectorByName("D")->SetBufFloat(r, 40000); },
  };
  ASSERT_EQ(writes.size(), size_t(kRows - 1));

  TRecordCopies outer(rel);
  for (TRecordBuffer r : rel.Records()) outer.Keep(r);
  EXPECT_EQ(outer.Count(), size_t(kRows));
  for (size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    // Written twice: the copy holds the values before the first write.
    writes[i](rel.GetRecord(static_cast<int>(i)));
    writes[i](rel.GetRecord(static_cast<int>(i)));
  }
  const std::vector<std::string> written = rows();
  for (size_t i = 0; i < writes.size(); ++i)
    if (i != 7) EXPECT_NE(written[i], original[i]) << i << ": the write took";

  // Copies kept again from here: the inner copies give back the values as written above.
  {
    TRecordCopies inner(rel);
    for (TRecordBuffer r : rel.Records()) inner.Keep(r);
    rel.SectorByName("I")->SetBufInteger(rel.GetRecord(0), -100);
    rel.SectorByName("I")->SetBufInteger(rel.GetRecord(11), -110);
    EXPECT_EQ(inner.Count(), size_t(kRows));
    inner.PutBack(rel);
    EXPECT_EQ(rows(), written);
    inner.PutBack(rel);  // twice gives the same
    EXPECT_EQ(rows(), written);
  }
  outer.PutBack(rel);
  EXPECT_EQ(rows(), original);
  // A write after the copies were put back changes the record.
  rel.SectorByName("I")->SetBufInteger(rel.GetRecord(1), 77);
  EXPECT_EQ(rel.SectorByName("I")->GetBufInteger(rel.GetRecord(1)), 77);
}

TEST(Relation, RowShapesEqualColumnByColumnWrites) {
  // Layouts over one bitmap word and several, with texts short and long (values in the record
  // and apart), numbers of every slot width and object references. Chosen columns, null patterns
  // and present masks at random; each shaper serves many records (its kept plans are reused).
  // The oracle: the same record shaped column by column (BufClear, SetBuf*, CopyFrom).
  auto obj = MakeRef<Counted>();
  for (int columns : {6, 40, 70}) {
    auto set = MakeRef<TStaticSet>();
    for (int c = 0; c < columns; ++c) {
      const std::string name = "C" + std::to_string(c);
      switch (c % 6) {
        case 0:
          set->CreateField(name, ftString, 300);
          break;
        case 1:
          set->CreateField(name, ftFloat);
          break;
        case 2:
          set->CreateField(name, ftSmallint);
          break;
        case 3:
          set->CreateField(name, ftInteger);
          break;
        case 4:
          set->CreateField(name, ftInterface);
          break;
        default:
          set->CreateField(name, ftCurrency);
      }
    }
    set->Open();
    TRelation& rel = set->Relation();
    uint32_t seed = 4242 + static_cast<uint32_t>(columns);
    auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) & 0xFFFF;
    };
    const std::string texts[] = {"", "ж", "short", std::string(40, 'x'), std::string(260, 'q')};
    // Writes one random value to the column of every record given.
    auto write = [&](int c, std::initializer_list<TRecordBuffer> records) {
      TSector* s = rel.GetSector(c);
      const std::string& text = texts[next() % 5];
      const double number = static_cast<int>(next() % 2000) - 1000;
      for (TRecordBuffer r : records) {
        if (c % 6 == 0)
          s->SetBufString(r, text);
        else if (c % 6 == 4)
          s->SetBufInterface(r, obj);
        else
          s->SetBufFloat(r, number);
      }
    };
    auto expectSame = [&](TRecordBuffer a, TRecordBuffer b, const std::string& where) {
      ASSERT_EQ(rel.ValuesSize(a), rel.ValuesSize(b)) << where;
      for (int c = 0; c < columns; ++c) {
        const TSector* s = rel.GetSector(c);
        ASSERT_EQ(s->BufIsNull(a), s->BufIsNull(b)) << where << " c" << c;
        if (c % 6 == 4)
          ASSERT_EQ(s->GetBufInterface(a).get(), s->GetBufInterface(b).get()) << where << " c" << c;
        else
          ASSERT_EQ(s->GetBufString(a), s->GetBufString(b)) << where << " c" << c;
      }
    };
    for (int round = 0; round < 40; ++round) {
      // The chosen columns, in a random order.
      std::vector<const TSector*> chosen;
      for (int c = 0; c < columns; ++c)
        if (next() % 3 == 0) chosen.push_back(rel.GetSector(c));
      if (chosen.empty()) chosen.push_back(rel.GetSector(static_cast<int>(next() % columns)));
      if (chosen.size() > 64) chosen.resize(64);
      for (size_t i = chosen.size(); i > 1; --i) std::swap(chosen[i - 1], chosen[next() % i]);
      TRowShaper shaper(rel, chosen);
      for (int record = 0; record < 30; ++record) {
        const std::string where =
            std::to_string(columns) + " r" + std::to_string(round) + "." + std::to_string(record);
        TRecordBuffer shaped = set->AppendRecordRaw();
        TRecordBuffer oracle = set->AppendRecordRaw();
        for (int c = 0; c < columns; ++c)
          if (next() % 2) write(c, {shaped, oracle});
        // References are only ever cleared by a shaper (a zeroed slot is no reference).
        uint64_t present = 0;
        for (size_t i = 0; i < chosen.size(); ++i)
          if (next() % 2 && chosen[i]->Kind() != ckInterface) present |= uint64_t(1) << i;
        uint8_t* const* slots = shaper.Shape(shaped, present);
        for (size_t i = 0; i < chosen.size(); ++i) {
          const TSector* s = chosen[i];
          if (!((present >> i) & 1)) {
            ASSERT_EQ(slots[i], nullptr) << where;
            s->BufClear(oracle);
          } else if (s->BufIsNull(oracle)) {
            if (IsTextKind(s->Kind()))
              s->SetBufString(oracle, "");
            else
              s->SetBufFloat(oracle, 0);
          }
        }
        for (size_t i = 0; i < chosen.size(); ++i) {
          if (slots[i] && IsTextKind(chosen[i]->Kind())) {
            ASSERT_EQ(TRowShaper::TextOf(slots[i]), chosen[i]->GetBufText(oracle)) << where;
          }
        }
        // Writes through the slots, some of them texts of the record itself.
        for (size_t i = 0; i < chosen.size(); ++i) {
          if (!((present >> i) & 1) || next() % 2) continue;
          const TSector* s = chosen[i];
          if (IsTextKind(s->Kind())) {
            const std::string& text = texts[next() % 5];
            shaper.SetText(i, shaped, text);
            s->SetBufString(oracle, text);
          } else {
            const double number = (static_cast<int>(next() % 20000) - 10000) / 8.0;
            shaper.SetNumber(i, shaped, number);
            s->SetBufFloat(oracle, number);
          }
        }
        expectSame(shaped, oracle, where);
        // A new record made from another with the chosen columns as `present` says.
        uint64_t fresh = 0;
        for (size_t i = 0; i < chosen.size(); ++i)
          if (next() % 2) fresh |= uint64_t(1) << i;
        TRecordBuffer copy = set->AppendRecordRaw();
        TRecordBuffer copyOracle = set->AppendRecordRaw();
        slots = shaper.ShapeCopy(copy, rel, shaped, fresh);
        for (int c = 0; c < columns; ++c) {
          const TSector* s = rel.GetSector(c);
          const auto at = std::find(chosen.begin(), chosen.end(), s);
          if (at == chosen.end()) {
            s->CopyFrom(copyOracle, *s, shaped);
          } else if ((fresh >> (at - chosen.begin())) & 1) {
            ASSERT_NE(slots[at - chosen.begin()], nullptr) << where;
            if (IsTextKind(s->Kind()))
              s->SetBufString(copyOracle, "");
            else if (s->Kind() != ckInterface)
              s->SetBufFloat(copyOracle, 0);
          }
        }
        for (size_t i = 0; i < chosen.size(); ++i)
          if (chosen[i]->Kind() == ckInterface && ((fresh >> i) & 1)) {
            // A zeroed reference slot reads as no object; the oracle has the column null.
            ASSERT_EQ(chosen[i]->GetBufInterface(copy).get(), nullptr) << where;
            chosen[i]->BufClear(copy);
          }
        expectSame(copy, copyOracle, where + " copy");
        // The copy's texts and references are its own: clearing the original leaves them.
        for (int c = 0; c < columns; ++c) rel.GetSector(c)->BufClear(shaped);
        expectSame(copy, copyOracle, where + " copy after the original cleared");
      }
    }
    set->EndAppendRaw();
  }
  EXPECT_EQ(obj->RefCount(), 1) << "every reference a record held is released";
}

TEST(Relation, ASetClearedLearnsTheRoomOfItsNextFill) {
  // A set filled with one column, cleared, then filled with three (as a calculation regroups
  // its rows with a column more each step) keeps the values of the second fill in their records
  // and takes no more memory than a fresh set filled the same way: the records get rooms learnt
  // from the new fill, not the first fill's rooms with every value in a block apart. Validation
  // through a field (the set's value buffer) still works after the clear.
  constexpr int kRows = 20000;
  auto make = [] {
    auto set = MakeRef<TStaticSet>();
    for (const char* name : {"A", "B", "C", "D", "E"}) set->CreateField(name, ftFloat);
    set->Open();
    return set;
  };
  auto fill = [&](TStaticSet& set, int columns) {
    TRelation& rel = set.Relation();
    for (int i = 0; i < kRows; ++i) {
      TRecordBuffer r = set.AppendRecordRaw();
      for (int c = 0; c < columns; ++c) rel.GetSector(c)->SetBufFloat(r, i + c);
    }
    set.EndAppendRaw();
  };
  auto cleared = make();
  fill(*cleared, 1);
  cleared->Clear();
  fill(*cleared, 3);
  auto fresh = make();
  fill(*fresh, 3);
  // Only the first small chunk of the fill has the rooms learnt before it.
  int apart = 0;
  for (TRecordBuffer r : cleared->Relation().Records())
    apart += (r->Header.Flags & TRelation::kValuesApart) ? 1 : 0;
  EXPECT_LE(apart, 64);
  EXPECT_LE(cleared->Relation().MemoryUsed(), fresh->Relation().MemoryUsed() * 21 / 20);
  for (int i : {0, kRows / 2, kRows - 1})
    EXPECT_EQ(cleared->Relation().GetSector(2)->GetBufFloat(cleared->Relation().GetRecord(i)),
              i + 2);
  cleared->First();
  cleared->Edit();
  cleared->FieldByName("E")->SetAsFloat(-1);
  cleared->Post();
  EXPECT_EQ(cleared->FieldByName("E")->AsFloat(), -1);
}

TEST(Relation, ALoadTeachesTheRoomOfItsRecordsToTheNextSetOfItsLayout) {
  // A detail layer's data set is made per header record with the layout of the one before, and
  // loads about ten records: all of them are in its first chunk, made before anything was
  // learnt. A load that ends teaches the layout the room its records need, so the next set of
  // that layout keeps every loaded record's values in the record from the first one, and takes
  // less memory than the set that taught it. A set of another layout learns nothing from it.
  constexpr int kRecords = 10;
  auto load = [](const std::vector<TFieldType>& types) {
    auto set = MakeRef<TStaticSet>();
    for (size_t c = 0; c < types.size(); ++c)
      set->CreateField("П" + std::to_string(c), types[c], types[c] == ftString ? 40 : 0);
    set->Open();
    TRelation& rel = set->Relation();
    for (int r = 0; r < kRecords; ++r) {
      TRecordBuffer b = set->AppendRecordRaw();
      for (int c = 0; c < rel.SectorCount(); ++c) {
        if (types[c] == ftString)
          rel.GetSector(c)->SetBufString(b, "Строка " + std::to_string(r));
        else
          rel.GetSector(c)->SetBufFloat(b, r + c);
      }
    }
    set->EndLoad(0);
    int apart = 0;
    for (TRecordBuffer b : rel.Records())
      apart += (b->Header.Flags & TRelation::kValuesApart) ? 1 : 0;
    return std::make_pair(set, apart);
  };
  // A layout no other test has: 23 columns.
  std::vector<TFieldType> layout(22, ftFloat);
  layout.push_back(ftString);
  const auto [teacher, teacherApart] = load(layout);
  EXPECT_EQ(teacherApart, kRecords) << "the first set starts with the least room";
  const auto [next, nextApart] = load(layout);
  EXPECT_EQ(nextApart, 0);
  EXPECT_LT(next->Relation().MemoryUsed(), teacher->Relation().MemoryUsed());
  for (int r = 0; r < kRecords; ++r) {
    EXPECT_EQ(next->Relation().GetSector(21)->GetBufFloat(next->Relation().GetRecord(r)), r + 21);
    EXPECT_EQ(next->Relation().GetSector(22)->GetBufString(next->Relation().GetRecord(r)),
              "Строка " + std::to_string(r));
  }
  std::vector<TFieldType> other(23, ftFloat);
  EXPECT_EQ(load(other).second, kRecords);
}

TEST(Relation, ColumnsExpectedInEveryRecordAreWrittenInPlace) {
  // Rows of random null patterns are loaded without the expected columns (some with them), then
  // every row is given them, in a random order of rows and columns, among other random writes.
  // Every value reads back as the model has it, the buffers never move, and a set told which
  // columns come holds its values in fewer bytes than one that is not.
  for (int columns : {9, 70}) {
    for (bool namedBeforeOpen : {false, true}) {
      SCOPED_TRACE(std::to_string(columns) + (namedBeforeOpen ? " named before open" : ""));
      constexpr int kRecords = 3000;
      // Two columns every record is to be given: a text and a number (one past the first word
      // in the wide layout); a name the layout lacks is passed over.
      const std::vector<int> expected = {0, columns == 9 ? 5 : 65};
      Ref<TStaticSet> sets[2];
      for (int k = 0; k < 2; ++k) {
        auto set = MakeRef<TStaticSet>();
        for (int i = 0; i < columns; ++i) {
          const std::string name = "C" + std::to_string(i);
          if (i % 4 == 0)
            set->CreateField(name, ftString, 300);
          else if (i % 4 == 2)
            set->CreateField(name, ftSmallint);
          else
            set->CreateField(name, ftInteger);
        }
        auto expect = [&] {
          for (int c : expected) set->Relation().ExpectFilled("c" + std::to_string(c));
          set->Relation().ExpectFilled("Нет такой");
        };
        if (k == 1 && namedBeforeOpen) expect();
        set->Open();
        if (k == 1 && !namedBeforeOpen) expect();
        sets[k] = set;
      }
      uint32_t seed = 4242 + columns;
      auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
      };
      std::vector<std::vector<TModelValue>> model(kRecords, std::vector<TModelValue>(columns));
      std::vector<TRecordBuffer> recs[2];
      auto write = [&](int r, int c, bool clear) {
        TModelValue& m = model[r][c];
        if (clear) {
          m = {};
        } else if (c % 4 == 0) {
          const size_t length = next() % 3 == 0 ? 5 + next() % 60 : next() % 15;
          m = {false, std::string(length, static_cast<char>('a' + next() % 26))};
        } else {
          m = {false, std::to_string(static_cast<int>(next() % 20000) - 10000)};
        }
        for (int k = 0; k < 2; ++k) {
          const TSector* s = sets[k]->Relation().GetSector(c);
          if (m.Null)
            s->BufClear(recs[k][r]);
          else if (c % 4 == 0)
            s->SetBufString(recs[k][r], m.Text);
          else
            s->SetBufInteger(recs[k][r], std::stoi(m.Text));
        }
      };
      auto isExpected = [&](int c) {
        return std::find(expected.begin(), expected.end(), c) != expected.end();
      };
      // The load: a pattern for a run of rows, changing now and then; one row in ten comes with
      // the expected columns already.
      std::vector<bool> pattern(columns);
      for (int r = 0; r < kRecords; ++r) {
        if (r % 500 == 0)
          for (int c = 0; c < columns; ++c) pattern[c] = next() % 3 != 0;
        for (int k = 0; k < 2; ++k) recs[k].push_back(sets[k]->AppendRecordRaw());
        const bool withExpected = next() % 10 == 0;
        std::vector<int> order;
        for (int c = 0; c < columns; ++c)
          if (isExpected(c) ? withExpected : pattern[c] != (next() % 20 == 0)) order.push_back(c);
        for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[next() % i]);
        for (int c : order) write(r, c, false);
      }
      for (int k = 0; k < 2; ++k) sets[k]->EndAppendRaw();
      // Every row is given the expected columns, rows and columns in a random order, with random
      // writes and clears of the other columns between.
      std::vector<int> rows(kRecords);
      for (int r = 0; r < kRecords; ++r) rows[r] = r;
      for (size_t i = rows.size(); i > 1; --i) std::swap(rows[i - 1], rows[next() % i]);
      for (int r : rows) {
        std::vector<int> order = expected;
        if (next() % 2) std::swap(order[0], order[1]);
        for (int c : order) write(r, c, false);
        const int other = static_cast<int>(next() % columns);
        if (!isExpected(other)) write(r, other, next() % 4 == 0);
      }
      for (int k = 0; k < 2; ++k) {
        const TRelation& rel = sets[k]->Relation();
        ASSERT_EQ(rel.Records(), recs[k]) << "buffers never move";
        for (int r = 0; r < kRecords; ++r) {
          uint32_t size = 0;
          for (int c = 0; c < columns; ++c) {
            const TSector* s = rel.GetSector(c);
            ASSERT_EQ(s->BufIsNull(recs[k][r]), model[r][c].Null) << k << " r" << r << " c" << c;
            ASSERT_EQ(s->GetBufString(recs[k][r]), model[r][c].Text) << k << " r" << r << " c" << c;
            if (!model[r][c].Null) size += s->Width();
          }
          ASSERT_EQ(rel.ValuesSize(recs[k][r]), size) << k << " r" << r;
        }
      }
      EXPECT_LT(sets[1]->Relation().MemoryUsed(), sets[0]->Relation().MemoryUsed());
    }
  }
}

TEST(Relation, RecordsOfOneShapeTakeAnExpectedColumnWithoutMovingTheirValues) {
  // Rows of one shape, loaded without their key: given it afterwards, the values of a set that
  // was told so stay in every record past the first chunk (whose room is not learnt yet), while
  // those of a set that was not move to blocks of their own.
  for (bool told : {false, true}) {
    auto set = MakeRef<TStaticSet>();
    set->CreateField("Код", ftString, 20);
    set->CreateField("Вид", ftInteger);
    set->CreateField("NaturalKey", ftString, 1024);
    set->CreateField("ID", ftInteger);
    set->Open();
    TRelation& rel = set->Relation();
    if (told) rel.ExpectFilled("naturalkey");
    constexpr int kRecords = 5000;
    for (int r = 0; r < kRecords; ++r) {
      TRecordBuffer b = set->AppendRecordRaw();
      rel.GetSector(0)->SetBufString(b, "К " + std::to_string(r));
      rel.GetSector(1)->SetBufInteger(b, r % 7);
      rel.GetSector(3)->SetBufInteger(b, r);
    }
    set->EndAppendRaw();
    int apart = 0;
    for (TRecordBuffer b : rel.Records()) {
      rel.GetSector(2)->SetBufString(
          b, "\"К " + std::to_string(rel.GetSector(3)->GetBufInteger(b)) + "\",\"Вид номер\",Н-1");
      if (b->Header.Flags & TRelation::kValuesApart) ++apart;
    }
    if (told)
      EXPECT_LE(apart, 64);
    else
      EXPECT_GT(apart, kRecords - 64);
    for (int r = 0; r < kRecords; ++r)
      ASSERT_EQ(rel.GetSector(2)->GetBufString(rel.GetRecord(r)),
                "\"К " + std::to_string(r) + "\",\"Вид номер\",Н-1");
  }
}
