/*
 * Checks the string hash and the ownership rules of the hash table. Each test builds entries that
 * own a counting object, hands them to the table and looks them up with probe entries that carry
 * just a key. The shared counter tells who owns an entry: it rises when the owned object is
 * destroyed, whether by the table or by the test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "layer-model/SimpleHashTable.h"
#include "platform/core/Exceptions.h"

namespace {

// An owned object that counts its destructions (its counter must outlive the table that owns it).
struct TCounted {
  explicit TCounted(int& freed, int id = 0) : freed_(freed), Id(id) {}
  ~TCounted() { ++freed_; }
  int& freed_;
  int Id;
};

// Returns the base pointer type because Add takes the caller's variable by reference and empties
// it on success.
std::unique_ptr<THashTableEntry> Entry(const std::string& key, int& freed, int id = 0) {
  return std::make_unique<TStrHashTableEntry>(key, std::make_unique<TCounted>(freed, id));
}

TEST(SimpleHashTable, HashIsRotateLeftXorOverBytes) {
  EXPECT_EQ(TStrHashTableEntry("").HashCode(), 0);
  EXPECT_EQ(TStrHashTableEntry("A").HashCode(), 0x41);
  // 0x41 rotated left by one is 0x82, and 0x82 ^ 0x42 gives 0xC0.
  EXPECT_EQ(TStrHashTableEntry("AB").HashCode(), (0x41 << 1) ^ 0x42);
  // Bit 0 rotated 31 times reaches the top bit: negative as a signed number.
  const std::string high = std::string(1, '\x01') + std::string(31, '\0');
  EXPECT_EQ(static_cast<uint32_t>(TStrHashTableEntry(high).HashCode()), 0x80000000u);
}

TEST(SimpleHashTable, FindsWhatWasAddedAndKeysDifferingInCaseAreDistinct) {
  int freed = 0;
  TSimpleHashTable table(11);
  const char* keys[] = {"base", "BASE", "Base", "база", "БАЗА", "", "другая база данных"};
  int id = 0;
  for (const char* k : keys) {
    auto e = Entry(k, freed, id++);
    EXPECT_TRUE(table.Add(e)) << k;
    EXPECT_EQ(e, nullptr);
  }
  EXPECT_EQ(table.Count(), 7);
  // Ids restart at 0 so that each key must return the object added with it, not merely an entry
  // that compares equal.
  id = 0;
  for (const char* k : keys) {
    auto* found = dynamic_cast<TStrHashTableEntry*>(table.Find(TStrHashTableEntry(k)));
    ASSERT_NE(found, nullptr) << k;
    EXPECT_EQ(found->Key(), k);
    ASSERT_NE(found->Obj<TCounted>(), nullptr);
    EXPECT_EQ(found->Obj<TCounted>()->Id, id++);
  }
  EXPECT_EQ(table.Find(TStrHashTableEntry("bAsE")), nullptr);
  EXPECT_EQ(freed, 0);
}

TEST(SimpleHashTable, KeyWithHighHashBitLandsInsideTheTable) {
  int freed = 0;
  TSimpleHashTable table(11);
  std::string key = "длинный ключ из кириллицы";
  while (TStrHashTableEntry(key).HashCode() >= 0) key += "я";
  TStrHashTableEntry probe(key);
  const int bucket = table.BucketOf(probe);
  EXPECT_GE(bucket, 0);
  EXPECT_LT(bucket, 11);
  // The remainder must be taken unsigned: for a hash of -1, a signed % 11 gives -1, an index
  // before the first bucket, while 0xFFFFFFFF % 11 gives 3.
  EXPECT_EQ(bucket, static_cast<int>(static_cast<uint32_t>(probe.HashCode()) % 11u));
  auto e = Entry(key, freed);
  ASSERT_TRUE(table.Add(e));
  EXPECT_NE(table.Find(probe), nullptr);
}

TEST(SimpleHashTable, DuplicateAddLeavesTableUnchangedAndEntryWithCaller) {
  int freed = 0;
  TSimpleHashTable table(3);
  auto first = Entry("db", freed, 1);
  ASSERT_TRUE(table.Add(first));
  auto second = Entry("db", freed, 2);
  EXPECT_FALSE(table.Add(second));
  ASSERT_NE(second, nullptr);  // still the caller's
  EXPECT_EQ(table.Count(), 1);
  auto* stored = dynamic_cast<TStrHashTableEntry*>(table.Find(TStrHashTableEntry("db")));
  ASSERT_NE(stored, nullptr);
  // Id 1 shows that the refused Add did not replace the stored object.
  EXPECT_EQ(stored->Obj<TCounted>()->Id, 1);
  EXPECT_EQ(freed, 0);
  second.reset();
  EXPECT_EQ(freed, 1);
}

TEST(SimpleHashTable, ClearAndDestructionFreeOwnedObjects) {
  int freed = 0;
  {
    // The inner block ends the table's life before the last check: 50 objects freed by Clear and
    // one by destruction make 51.
    TSimpleHashTable table(11);
    for (int i = 0; i < 50; ++i) {
      auto e = Entry("key" + std::to_string(i), freed, i);
      ASSERT_TRUE(table.Add(e));
    }
    table.Clear();
    EXPECT_EQ(freed, 50);
    EXPECT_EQ(table.Count(), 0);
    for (int i = 0; i < 50; ++i)
      EXPECT_EQ(table.Find(TStrHashTableEntry("key" + std::to_string(i))), nullptr);
    // Usable again after Clear, and destruction frees what it holds.
    auto e = Entry("again", freed);
    ASSERT_TRUE(table.Add(e));
  }
  EXPECT_EQ(freed, 51);
}

TEST(SimpleHashTable, ProbeKeyCanChangeAndObjectTypeIsChecked) {
  int freed = 0;
  TSimpleHashTable table(11);
  for (const char* k : {"a", "b"}) {
    auto e = Entry(k, freed);
    table.Add(e);
  }
  TStrHashTableEntry probe("a");
  EXPECT_NE(table.Find(probe), nullptr);
  // The hash has to follow the key. "a", "b" and "c" hash to 97, 98 and 99, so buckets 9, 10 and 0
  // of 11; a hash left over from "a" would miss "b".
  probe.SetKey("c");
  EXPECT_EQ(table.Find(probe), nullptr);
  probe.SetKey("b");
  auto* found = dynamic_cast<TStrHashTableEntry*>(table.Find(probe));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Obj<std::string>(), nullptr);  // owned object is a TCounted
  EXPECT_FALSE(probe.HasObj());
  // The bucket is a remainder by the table size, so size 0 is refused at construction.
  EXPECT_THROW(TSimpleHashTable(0), EIllegalArgumentException);
}

}  // namespace
