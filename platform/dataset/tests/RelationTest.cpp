#include <gtest/gtest.h>

#include <string>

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
