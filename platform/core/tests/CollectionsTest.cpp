/*
 * Checks the lists, the set adapter and the maps by their visible answers: element order, returned
 * old values, sizes and the exceptions for bad arguments. Most tests fill a collection with text
 * objects from S and compare its whole content as one string made by Join, so a wrong order fails
 * as well as a wrong element. Lookups use freshly made objects, which makes them depend on Equals
 * and not on the pointer. The hashed list has no expected values of its own: it is run beside a
 * TArrayList through random edits and must give the same answers.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/HashedArrayList.h"
#include "platform/core/Text.h"

namespace {

// Makes a new object at each call, so finding an element by S("b") shows that values are compared.
Ref<IInterface> S(const std::string& text) {
  return MakeRef<TStringValue>(text);
}

// Writes the elements in iteration order, unpacked to text and separated by commas; an empty
// collection gives "".
std::string Join(const Ref<ICollection>& c) {
  std::string out;
  for (Ref<IIterator> it = c->Iterator(); it->HasNext();) {
    if (!out.empty()) out += ",";
    out += VarToStr(Ucorebase::UnpackValue(it->Next()));
  }
  return out;
}

Ref<IList> ListOf(std::initializer_list<const char*> items) {
  auto list = MakeRef<TArrayList>();
  for (const char* i : items) list->Add(S(i));
  return list;
}

TEST(ArrayListTest, IndexedOperationsAndEqualityByEquals) {
  Ref<IList> list = ListOf({"a", "b", "c"});
  list->Insert(0, S("z"));
  // Index 4 equals the size at this point, and Insert takes it as an append.
  list->Insert(4, S("b"));
  EXPECT_EQ(Join(list), "z,a,b,c,b");
  EXPECT_EQ(list->IndexOf(S("b")), 2);  // a different object with an equal value
  EXPECT_EQ(list->LastIndexOf(S("b")), 4);
  EXPECT_EQ(list->IndexOf(S("нет")), -1);
  // Delete and Replace hand back the element that was there. After both the list is A,b,c,b.
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(list->Delete(0))), "z");
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(list->Replace(0, S("A")))), "a");
  // The end index is exclusive: 1 to 3 takes the elements at 1 and 2.
  EXPECT_EQ(Join(list->SubList(1, 3)), "b,c");
  // Removes the first equal element and leaves the later one: A,b,c,b becomes A,c,b. RemoveAll
  // further down takes out each equal element, so c,b,c,b becomes b,b.
  EXPECT_TRUE(list->Remove(S("b")));
  EXPECT_FALSE(list->Remove(S("нет")));
  EXPECT_EQ(Join(list), "A,c,b");
  EXPECT_TRUE(list->ContainsAll(ListOf({"b", "A"})));
  EXPECT_FALSE(list->ContainsAll(ListOf({"b", "x"})));
  EXPECT_TRUE(list->RetainAll(ListOf({"c", "b"})));
  EXPECT_EQ(Join(list), "c,b");
  EXPECT_TRUE(list->AddAll(list));  // adding a list to itself doubles it once
  EXPECT_EQ(Join(list), "c,b,c,b");
  EXPECT_TRUE(list->RemoveAll(ListOf({"c"})));
  EXPECT_EQ(Join(list), "b,b");
  list->Clear();
  EXPECT_TRUE(list->IsEmpty());
  // Nil elements are allowed and compare equal to nil.
  list->Add(nullptr);
  EXPECT_EQ(list->IndexOf(nullptr), 0);
}

TEST(ArrayListTest, OutOfRangeIndexesRaiseWithTheIndex) {
  Ref<IList> list = ListOf({"a", "b"});
  // Answers the exception's text, or "no exception", so that a call that fails to raise shows up
  // as a text mismatch.
  auto index = [](const std::function<void()>& op) -> std::string {
    try {
      op();
    } catch (const EIndexOutOfBoundsException& e) {
      return e.what();
    }
    return "no exception";
  };
  EXPECT_EQ(index([&] { list->Get(2); }), "Индекс вне диапазона: 2");
  EXPECT_EQ(index([&] { list->Get(-1); }), "Индекс вне диапазона: -1");
  // For a list of two, 2 would still be a valid place to insert, so 3 is the first index refused.
  EXPECT_EQ(index([&] { list->Insert(3, S("x")); }), "Индекс вне диапазона: 3");
  EXPECT_EQ(index([&] { list->Delete(2); }), "Индекс вне диапазона: 2");
  EXPECT_EQ(index([&] { list->Replace(5, S("x")); }), "Индекс вне диапазона: 5");
  // The message names the bound that is wrong: here the end 3, past the size 2. In the next call
  // the start 2 is allowed, as it equals the size, and the end 1 is named for lying before it.
  EXPECT_EQ(index([&] { list->SubList(1, 3); }), "Индекс вне диапазона: 3");
  EXPECT_EQ(index([&] { list->SubList(2, 1); }), "Индекс вне диапазона: 1");
  EXPECT_EQ(index([&] { list->ListIterator(3); }), "Индекс вне диапазона: 3");
  // None of the refused calls may have changed the list.
  EXPECT_EQ(Join(list), "a,b");
}

TEST(ArrayListTest, IteratorsWalkBothWaysAndEditInPlace) {
  Ref<IList> list = ListOf({"a", "b", "c", "d"});
  for (Ref<IIterator> it = list->Iterator(); it->HasNext();)
    if (VarToStr(Ucorebase::UnpackValue(it->Next())) == "b") it->Remove();
  EXPECT_EQ(Join(list), "a,c,d");
  // Position 3 is the end of a,c,d, so there is no next element and the previous one is at 2.
  Ref<IListIterator> it = list->ListIterator(3);
  EXPECT_FALSE(it->HasNext());
  EXPECT_EQ(it->PreviousIndex(), 2);
  // Previous returns "d" and moves the cursor back to 2. Replace then changes that last returned
  // element to "D", and Insert puts "x" at the cursor, before "D", and moves the cursor past it to
  // 3.
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(it->Previous())), "d");
  it->Replace(S("D"));
  it->Insert(S("x"));
  EXPECT_EQ(it->NextIndex(), 3);
  EXPECT_EQ(Join(list), "a,c,x,D");
  Ref<IIterator> fresh = list->Iterator();
  EXPECT_THROW(fresh->Remove(), EBaseException);  // nothing returned yet
  while (fresh->HasNext()) fresh->Next();
  EXPECT_THROW(fresh->Next(), EIndexOutOfBoundsException);
  auto clone = Supports<IList>(Supports<IObject>(list)->Clone());
  // Emptying the clone must not reach the original, which keeps its four elements.
  clone->Clear();
  EXPECT_EQ(list->Size(), 4);
}

TEST(ArrayListTest, RemoveRange) {
  auto list = MakeRef<TArrayList>();
  for (const char* s : {"a", "b", "c", "d", "e"}) list->Add(S(s));
  // The range is half open: 1 to 3 removes "b" and "c" and keeps "d".
  list->RemoveRange(1, 3);
  EXPECT_EQ(Join(list), "a,d,e");
  // Three elements are left, so the end 4 is too large; the next call has its end before its
  // start. Both must raise before anything is removed.
  EXPECT_THROW(list->RemoveRange(2, 4), EIndexOutOfBoundsException);
  EXPECT_THROW(list->RemoveRange(2, 1), EIndexOutOfBoundsException);
  EXPECT_EQ(Join(list), "a,d,e");
}

TEST(ListToSetAdapterTest, KeepsElementsUnique) {
  auto set = MakeRef<TListToSetAdapter>();
  EXPECT_TRUE(set->Add(S("a")));
  EXPECT_FALSE(set->Add(S("a")));
  // True because "b" and "c" are new, although "a" is already held and the second "b" is dropped.
  EXPECT_TRUE(set->AddAll(ListOf({"a", "b", "b", "c"})));
  EXPECT_EQ(Join(set), "a,b,c");
  EXPECT_TRUE(set->Contains(S("c")));
  EXPECT_TRUE(set->Remove(S("b")));
  EXPECT_EQ(set->Size(), 2);
}

TEST(StringKeyMapTest, KeysIgnoreCaseKeepOrderAndFirstSpelling) {
  auto map = MakeRef<TStringKeyMap>();
  EXPECT_FALSE(map->Get("Ёлка"));
  EXPECT_FALSE(map->ContainsKey("ЁЛКА"));
  EXPECT_FALSE(map->Put("Ёлка", S("1")));
  EXPECT_FALSE(map->Put("Дуб", S("2")));
  EXPECT_FALSE(map->Put("Ясень", S("3")));
  // The same key in another case replaces the value and returns the old one; size, place and first
  // spelling stay.
  Ref<IInterface> old = map->Put("ЁЛКА", S("4"));
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(old)), "1");
  EXPECT_EQ(map->Size(), 3);
  EXPECT_EQ(map->KeyAt(0), "Ёлка");
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Get("ёлка"))), "4");
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Get("ЁЛКА"))), "4");
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Put("ёЛкА", S("1")))), "4");
  EXPECT_EQ(map->Size(), 3);
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Get("Ёлка"))), "1");
  map->Put("Ёлка", S("4"));
  // Ignoring case does not make "ё" equal to "е": these are different letters and so different
  // keys.
  EXPECT_FALSE(map->Get("Елка"));
  EXPECT_TRUE(map->ContainsValue(S("2")));
  EXPECT_EQ(Join(map->KeySet()), "Ёлка,Дуб,Ясень");
  EXPECT_EQ(Join(map->Values()), "4,2,3");
  // Takes out the middle key, which moves "Ясень" from place 2 to 1; a lookup still using the old
  // place would miss it.
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Remove("ДУБ"))), "2");
  EXPECT_FALSE(map->Remove("Дуб"));
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Get("Ясень"))), "3");  // index rebuilt
  std::vector<std::string> keys;
  for (Ref<IStringIterator> it = map->KeyIterator(); it->HasNext();) {
    keys.push_back(it->Next());
    // Removes the key just returned while the walk goes on; "Ясень" must still come next.
    if (keys.back() == "Ёлка") it->Remove();
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Ёлка", "Ясень"}));
  EXPECT_FALSE(map->ContainsKey("ёлка"));
  EXPECT_FALSE(map->Get("Ёлка"));  // gone in its own spelling too
  auto other = MakeRef<TStringKeyMap>();
  // A key missed here and then put into another map is found there in any case.
  EXPECT_FALSE(map->Get("Клён"));
  other->Put("Клён", S("0"));
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(other->Get("КЛЁН"))), "0");
  EXPECT_FALSE(map->Get("КЛЁН"));
  other->Put("ясень", S("5"));
  other->Put("Клён", S("6"));
  // The map holds "Ясень" alone at this point. "ясень" replaces its value in place with 5 and
  // "Клён" is added after it with 6, so the values read 5,6 although the other map has "Клён"
  // first.
  map->PutAll(other);
  EXPECT_EQ(Join(map->Values()), "5,6");
  EXPECT_EQ(map->EntrySet()->Size(), 2);
  EXPECT_THROW(map->KeyAt(2), EIndexOutOfBoundsException);
}

TEST(StringKeyMapTest, ManyKeysAreFoundInAnySpellingAndNearKeysAreNot) {
  // More keys than the folds kept between calls: kept folds are replaced, never mixed up.
  auto map = MakeRef<TStringKeyMap>();
  for (int i = 0; i < 300; ++i)
    EXPECT_FALSE(map->Put("Ключ" + std::to_string(i), S(std::to_string(i))));
  // Goes from the last key to the first and asks for upper case, a near miss and lower case in
  // turn, so an answer kept from one lookup would show up as a wrong one in the next.
  for (int i = 299; i >= 0; --i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Get("КЛЮЧ" + n))), n);
    EXPECT_FALSE(map->Get("ключ" + n + "ь"));
    EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Get("ключ" + n))), n);
  }
  EXPECT_EQ(map->Size(), 300);
  // Emptied, the map is indexed anew as it fills again.
  map->Clear();
  EXPECT_FALSE(map->Get("Ключ1"));
  // The new values differ from the earlier ones, so an entry surviving Clear would be noticed.
  for (int i = 0; i < 12; ++i) map->Put("Ключ" + std::to_string(i), S("снова" + std::to_string(i)));
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Get("КЛЮЧ" + std::to_string(i)))),
              "снова" + std::to_string(i));
  EXPECT_FALSE(map->Get("Ключ12"));
  EXPECT_EQ(map->Size(), 12);
}

TEST(StringKeyMapTest, KeysAreFoundAtEverySizeWhileTheMapGrowsAndShrinks) {
  // A small map searches its keys in order, a larger one keeps indexes: at every size every key
  // is found in another spelling, a key put again in another spelling keeps its place and first
  // spelling, and a key that only begins like one is not found. The same with room made ahead
  // (an index made while the map is small, or too small for what comes), at the start and with
  // keys in the map; and with every other key put as a copy shared with others (PutShared).
  for (const bool shared : {false, true})
    for (const size_t reserved : {size_t(0), size_t(5), size_t(12), size_t(40)}) {
      SCOPED_TRACE(testing::Message() << "reserved " << reserved << ", shared " << shared);
      std::vector<std::string> keys;
      for (int i = 0; i < 20; ++i) keys.push_back("Событие" + std::to_string(i));
      auto map = MakeRef<TStringKeyMap>();
      map->Reserve(reserved);
      // Expects the map to hold exactly the keys from `from` up to but not including `to`, in
      // order, with the key's number as its value. Key k therefore stands at place k - from: after
      // two removals key 5 is at 3.
      auto check = [&](size_t from, size_t to) {
        ASSERT_EQ(map->Size(), static_cast<int>(to - from));
        for (size_t k = from; k < to; ++k) {
          SCOPED_TRACE(keys[k]);
          EXPECT_EQ(map->KeyAt(static_cast<int>(k - from)), keys[k]);
          EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Get(Text::UpperCase(keys[k])))),
                    std::to_string(k));
          EXPECT_TRUE(map->ContainsKey(Text::LowerCase(keys[k])));
          EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Get(keys[k]))), std::to_string(k));
          EXPECT_FALSE(map->Get(keys[k] + "я"));
        }
        // The common beginning of the keys is itself no key.
        EXPECT_FALSE(map->Get("Событие"));
      };
      for (size_t n = 0; n < keys.size(); ++n) {
        // Makes room a second time with three keys already in the map; for reserved 0 this asks
        // for no more than it holds.
        if (n == 3) map->Reserve(n + reserved);
        // With sharing on, the odd keys go in through PutShared and the even ones through Put.
        // Either way the answer is empty, because the key is new.
        EXPECT_FALSE(shared && n % 2 ? map->PutShared(TSharedText(keys[n]), S(std::to_string(n)))
                                     : map->Put(keys[n], S(std::to_string(n))));
        // Puts the first key again in lower case with the same value, so the old value "0" comes
        // back, and the check that follows shows that size and spelling are unchanged.
        EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Put(Text::LowerCase(keys[0]), S("0")))),
                  "0");
        check(0, n + 1);
      }
      // Removing from the front moves the remaining keys down by one place each time, so stored
      // places must follow. The last round checks an empty range, that is, a map of size 0.
      for (size_t n = 0; n < keys.size(); ++n) {
        EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Remove(Text::UpperCase(keys[n])))),
                  std::to_string(n));
        check(n + 1, keys.size());
      }
      EXPECT_TRUE(map->IsEmpty());
    }
}

TEST(HashMapTest, ObjectKeysCompareByEqualsAndHashCode) {
  auto map = MakeRef<THashMap>();
  auto key = MakeRef<TIntegerValue>(7);
  map->Put(key, S("семь"));
  map->Put(Ucorebase::PackValue("семь"), S("7"));
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Get(MakeRef<TIntegerValue>(7)))), "семь");
  EXPECT_FALSE(map->Get(MakeRef<TIntegerValue>(8)));
  EXPECT_FALSE(map->Get(Ucorebase::PackValue("СЕМЬ")));  // text keys here are exact
  // A different key object with the equal number 7 finds the entry, so the value is replaced and
  // the size stays 2.
  Ref<IInterface> old = map->Put(MakeRef<TIntegerValue>(7), S("seven"));
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(old)), "семь");
  EXPECT_EQ(map->Size(), 2);
  EXPECT_EQ(Join(map->KeySet()), "7,семь");
  EXPECT_EQ(VarToStr(Ucorebase::UnpackValue(map->Remove(key))), "seven");
  EXPECT_TRUE(map->ContainsKey(Ucorebase::PackValue("семь")));
  auto copy = MakeRef<THashMap>();
  copy->PutAll(map);
  EXPECT_EQ(copy->Size(), 1);
  // An empty key is refused, although lists accept empty elements.
  EXPECT_THROW(map->Put(nullptr, S("x")), EIllegalArgumentException);
}

// An element that is no core object: equal only to itself.
class TPlainElement : public TInterfacedObject {};

// The hashed list answers as the plain list for every sequence of edits: both get the same
// random operations over equal values held several times, objects equal only to themselves,
// elements that are no objects and nils, and every element is looked up in both after each step.
TEST(HashedArrayListTest, AnswersAsTheArrayListUnderRandomEdits) {
  // The fixed seed gives the same numbers in each run, so a failing step can be repeated.
  std::mt19937 random(20261215);
  std::vector<Ref<IInterface>> objects = {MakeRef<TArrayList>(), MakeRef<TArrayList>()};
  std::vector<Ref<IInterface>> plain = {MakeRef<TPlainElement>(), MakeRef<TPlainElement>()};
  // Draws from few values, the numbers 0 to 3 and the letters a to c, so equal elements soon meet
  // in the list and the first and last index differ.
  auto pick = [&]() -> Ref<IInterface> {
    switch (random() % 5) {
      case 0:
        return MakeRef<TIntegerValue>(random() % 4);  // a fresh object, equal by value
      case 1:
        return objects[random() % objects.size()];
      case 2:
        return plain[random() % plain.size()];
      case 3:
        return nullptr;
      default:
        return S(std::string(1, static_cast<char>('a' + random() % 3)));
    }
  };
  auto hashed = MakeRef<THashedArrayList>();
  auto oracle = MakeRef<TArrayList>();
  auto same = [&](const std::string& step) {
    ASSERT_EQ(hashed->Size(), oracle->Size()) << step;
    // Both lists were given the same item objects, so their elements can be compared place by
    // place.
    for (int i = 0; i < oracle->Size(); ++i) ASSERT_TRUE(hashed->Get(i) == oracle->Get(i)) << step;
    std::vector<Ref<IInterface>> probes = {nullptr, MakeRef<TIntegerValue>(0), S("a"), S("c")};
    probes.insert(probes.end(), objects.begin(), objects.end());
    probes.insert(probes.end(), plain.begin(), plain.end());
    probes.push_back(MakeRef<TPlainElement>());  // held by neither
    for (int i = 0; i < 4; ++i) probes.push_back(MakeRef<TIntegerValue>(i));
    for (const Ref<IInterface>& probe : probes) {
      ASSERT_EQ(hashed->Contains(probe), oracle->Contains(probe)) << step;
      ASSERT_EQ(hashed->IndexOf(probe), oracle->IndexOf(probe)) << step;
      ASSERT_EQ(hashed->LastIndexOf(probe), oracle->LastIndexOf(probe)) << step;
    }
  };
  for (int step = 0; step < 3000; ++step) {
    // Read before the edit; the cases below take their index ranges from it.
    const int size = oracle->Size();
    const int op = static_cast<int>(random() % 12);
    const std::string name = "step " + std::to_string(step) + ", operation " + std::to_string(op);
    switch (op) {
      case 0:
      case 1:
      case 2: {
        Ref<IInterface> item = pick();
        hashed->Add(item);
        oracle->Add(item);
        break;
      }
      case 3: {
        // size + 1 lets the index equal the size, so appending by Insert is tried too and an empty
        // list needs no check.
        const int at = static_cast<int>(random() % (size + 1));
        Ref<IInterface> item = pick();
        hashed->Insert(at, item);
        oracle->Insert(at, item);
        break;
      }
      case 4:
        // An empty list has no valid index, and the remainder by zero would be undefined.
        if (size) {
          const int at = static_cast<int>(random() % size);
          ASSERT_TRUE(hashed->Delete(at) == oracle->Delete(at)) << name;
        }
        break;
      case 5:
        if (size) {
          const int at = static_cast<int>(random() % size);
          Ref<IInterface> item = pick();
          ASSERT_TRUE(hashed->Replace(at, item) == oracle->Replace(at, item)) << name;
        }
        break;
      case 6: {
        Ref<IInterface> item = pick();
        ASSERT_EQ(hashed->Remove(item), oracle->Remove(item)) << name;
        break;
      }
      case 7:
        if (size) {
          const int from = static_cast<int>(random() % size);
          // Lies between `from` and the size, both included: for size 5 and from 3 it is 3, 4 or
          // 5, so empty ranges and ranges up to the end occur.
          const int to = from + static_cast<int>(random() % (size - from + 1));
          hashed->RemoveRange(from, to);
          oracle->RemoveRange(from, to);
        }
        break;
      case 8: {
        // The two picks may be equal to each other, empty, or held by neither list.
        auto others = MakeRef<TArrayList>();
        others->Add(pick());
        others->Add(pick());
        if (random() % 2)
          ASSERT_EQ(hashed->RemoveAll(others), oracle->RemoveAll(others)) << name;
        else
          ASSERT_EQ(hashed->AddAll(others), oracle->AddAll(others)) << name;
        break;
      }
      case 9: {  // removal through an iterator, of every second element
        // Drawn once, before the loop over the lists, so that both lose the same elements. When
        // true, a,b,c,d becomes b,d; otherwise a,c.
        const bool first = random() % 2 != 0;
        for (const Ref<IList>& list : {Ref<IList>(hashed), Ref<IList>(oracle)}) {
          bool drop = first;
          for (Ref<IIterator> it = list->Iterator(); it->HasNext(); drop = !drop) {
            it->Next();
            if (drop) it->Remove();
          }
        }
        break;
      }
      case 10:
        // Clears rarely, and only above 12 elements, so that the lists have time to grow.
        if (size > 12 && random() % 4 == 0) {
          hashed->Clear();
          oracle->Clear();
        }
        break;
      default: {
        // A clone answers as the list it was made from, and edits of it leave the list alone.
        auto clone = Supports<IList>(hashed->Clone());
        ASSERT_TRUE(clone);
        ASSERT_TRUE(Supports<THashedArrayList>(clone)) << name;
        for (int i = 0; i < size; ++i) ASSERT_TRUE(clone->Get(i) == oracle->Get(i)) << name;
        // The clone must find elements as well as hold them, so a lookup is made in it before it
        // is emptied. The comparison after the switch then shows whether emptying it touched the
        // original.
        if (size) ASSERT_TRUE(clone->Contains(oracle->Get(size - 1))) << name;
        clone->Clear();
        break;
      }
    }
    same(name);
  }
}

}  // namespace
