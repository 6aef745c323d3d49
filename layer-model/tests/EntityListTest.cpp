/*
 * Checks how a layer's entity list and its record adapters follow the data set beneath them. The
 * list hands out one adapter per record and keeps it, so tests compare object addresses to see
 * whether an adapter was reused or replaced. Changing or deleting a record finalizes its adapter,
 * and the list's clear counter shows that this happened. The RecordAdapter tests hold an adapter
 * beyond the life of its record, list or data set and expect errors instead of foreign data. Lists
 * and layers are finalized explicitly, the list before its layer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "layer-model/LayerEntityList.h"
#include "layer-model/tests/EntityTestSupport.h"
#include "platform/core/ObjectHandles.h"

using namespace entitytest;

namespace {

// Gives each test a fresh layer with records 1 "A", 2 "B" and 3 "C" and an ID-indexed list over
// it. List positions start at 0, so Get(1) is the record with ID 2.
class EntityListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layer = MakeLayer("Тест.Слой", {{1, "A"}, {2, "B"}, {3, "C"}});
    list = TLayerEntityList::Create<TIDIndexedLayerEntityList>(Ref<IEntityLayer>(layer));
  }
  void TearDown() override {
    // The list works on the layer's data, so it ends first.
    list->Finalize();
    layer->Finalize();
  }
  Ref<TDataSetLayer> layer;
  Ref<TLayerEntityList> list;
};

TEST_F(EntityListTest, OneRecordGivesOneAdapterUntilItChanges) {
  Ref<IInterface> first = list->Get(1);
  EXPECT_EQ(first.get(), list->Get(1).get());
  EXPECT_EQ(NameOf(first), "B");
  EXPECT_EQ(list->GetClearCount(), 0);

  Ref<TStaticSet> data = layer->GetEntityData();
  // Record numbers start at 1, so this is the record that Get(1) returned.
  data->SetRecNo(2);
  data->Edit();
  data->FieldByName("Имя")->SetValue(Variant(std::string("B2")));
  data->Post();

  // Posting the edit ended the old adapter, though the test still holds a reference to it. Code
  // that keeps an adapter across an edit has to fetch it again.
  EXPECT_TRUE(Supports<IEntity>(first)->Finalized());
  EXPECT_FALSE(Urecordadapter::IsLiveReference(first));
  Ref<IInterface> second = list->Get(1);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(NameOf(second), "B2");
  // One changed record adds one to the counter, which was 0 before the edit.
  EXPECT_EQ(list->GetClearCount(), 1);
}

TEST_F(EntityListTest, PlainListsMakeRecordAdapters) {
  EXPECT_EQ(list->GetRecordClass(), TRecordAdapter::StaticClass());
  // Adapters from Get and from CreateEntity must both be of the class the list reports.
  EXPECT_EQ(Supports<IObject>(list->Get(0))->GetClass(), list->GetRecordClass());
  EXPECT_EQ(Supports<IObject>(list->CreateEntity())->GetClass(), list->GetRecordClass());
}

TEST_F(EntityListTest, DeletedRecordFinalizesItsAdapter) {
  Ref<IInterface> doomed = list->Get(0);
  list->Delete(0);
  EXPECT_TRUE(Supports<IEntity>(doomed)->Finalized());
  // A finalized adapter no longer leads to a record, so locating it fails instead of moving to a
  // neighbour.
  EXPECT_FALSE(list->LocateEntity(doomed));
  EXPECT_EQ(list->GetClearCount(), 1);
}

// An adapter belongs to its record, not to a position: sorting, selecting and adding move rows
// around it, but only a change to its own record would end it.
TEST_F(EntityListTest, AdapterStaysValidWhileOthersAreSortedFilteredOrAdded) {
  Ref<IInterface> b = list->Get(1);
  Ref<TStaticSet> data = layer->GetEntityData();
  data->SetIndexFieldNames("-Имя");
  Ref<IList> selected = list->Select("ИД=3");
  ASSERT_EQ(selected->Size(), 1);
  AddRecord(*data, 4, "D");
  data->SetIndexFieldNames("ИД");
  EXPECT_FALSE(Supports<IEntity>(b)->Finalized());
  EXPECT_EQ(NameOf(b), "B");
  ASSERT_TRUE(list->LocateEntity(b));
  // LocateEntity moved the data set to the adapter's record, so the current row is the one with ID
  // 2.
  EXPECT_EQ(data->FieldByName("ИД")->Value().AsInteger(), 2);
  Ref<IEntity> found;
  ASSERT_TRUE(list->FindByKey("ИД", Variant(2), found));
  // Both sides are taken as IEntity before their addresses are compared, because one object can
  // have different addresses under different interfaces.
  EXPECT_EQ(found.get(), Supports<IEntity>(b).get());
}

TEST_F(EntityListTest, SelectLeavesTheSetUnfilteredAndGivesKeptAdapters) {
  Ref<IInterface> c = list->Get(2);
  Ref<IList> selected = list->Select("Имя='C'");
  ASSERT_EQ(selected->Size(), 1);
  // The selection holds the adapter that Get made earlier, not a second one for the same record.
  EXPECT_EQ(selected->Get(0).get(), c.get());
  EXPECT_FALSE(layer->GetEntityData()->Filtered());
  EXPECT_EQ(layer->GetEntityData()->Filter(), "");
  // The broken expression must raise and still leave the set unfiltered; a filter left on would
  // make Size below smaller than 3.
  EXPECT_ANY_THROW(list->Select("Имя=("));
  EXPECT_FALSE(layer->GetEntityData()->Filtered());
  EXPECT_EQ(list->Size(), 3);
}

TEST_F(EntityListTest, ClearFinalizesEveryAdapterAndCounts) {
  Ref<IInterface> a = list->Get(0);
  // Taken after Get, so the adapter is already counted. The test still holds a reference to it, so
  // the drop by one comes from finalizing and not from destruction.
  size_t before = ObjectHandles::LiveCount();
  list->Clear();
  EXPECT_TRUE(Supports<IEntity>(a)->Finalized());
  EXPECT_EQ(ObjectHandles::LiveCount(), before - 1);
  EXPECT_EQ(list->Size(), 0);
  EXPECT_EQ(list->GetClearCount(), 1);
  EXPECT_TRUE(Urecordadapter::HasListBeenCleared(list));
}

TEST_F(EntityListTest, IndexErrorsAndUnsupportedOperations) {
  // The two nearest positions outside 0 to 2. Get raises for them, while Delete returns null and
  // removes nothing.
  for (int index : {-1, 3}) {
    EXPECT_THROW(list->Get(index), EIndexOutOfBoundsException) << index;
    EXPECT_EQ(list->Delete(index), nullptr);
  }
  EXPECT_EQ(list->Size(), 3);
  try {
    list->Insert(0, nullptr);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayerEntityList.Insert: метод не реализован");
  }
  EXPECT_THROW(list->Replace(0, nullptr), EBaseException);
}

TEST_F(EntityListTest, FindByKeyOnTheIdIndex) {
  Ref<IEntity> found;
  EXPECT_TRUE(list->FindByKey({Variant(3)}, found));
  EXPECT_EQ(NameOf(found), "C");
  // Holds the adapter of record 3: a search that finds nothing must leave the caller's reference
  // as it was.
  Ref<IEntity> untouched = found;
  EXPECT_FALSE(list->FindByKey({Variant(99)}, found));
  EXPECT_EQ(found.get(), untouched.get());
  Ref<ICollection> wrong;
  try {
    // Record 1 exists, but its adapter is no ICollection, so this raises an error rather than
    // returning false as for a missing key.
    list->FindByKey({Variant(1)}, wrong);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TLayerEntityList.FindByKey: Запрашиваемый интерфейс не поддерживается объектом");
  }
}

// The plain list needs the index column, and the ID-indexed list needs the ID column as well. The
// second set has only the first of these, so one list is created over it and the other fails.
TEST(EntityList, MissingColumnsFailCreation) {
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  set->CreateField("Имя", ftString, 10);
  set->Open();
  Ref<TDataSetLayer> bare = MakeRef<TDataSetLayer>("Без", set);
  EXPECT_THROW(TLayerEntityList::Create<TLayerEntityList>(Ref<IEntityLayer>(bare)), EDataSetError);
  Ref<TStaticSet> withIndex = MakeRef<TStaticSet>();
  withIndex->CreateField("Имя", ftString, 10);
  withIndex->CreateField(kEntityIndexField, ftInteger);
  withIndex->Open();
  Ref<TDataSetLayer> noId = MakeRef<TDataSetLayer>("БезИД", withIndex);
  EXPECT_NO_THROW(TLayerEntityList::Create<TLayerEntityList>(Ref<IEntityLayer>(noId))->Finalize());
  EXPECT_THROW(TLayerEntityList::Create<TIDIndexedLayerEntityList>(Ref<IEntityLayer>(noId)),
               EDataSetError);
  bare->Finalize();
  noId->Finalize();
}

// An adapter whose record is gone reports itself finalized, and its reads and writes raise
// instead of touching the record that took its place or a data set that is gone.
TEST(RecordAdapter, AnAdapterOfAGoneRecordNeverReadsOrWrites) {
  // Layer is declared before List because members are initialized in that order and List is built
  // from Layer.
  struct TScene {
    Ref<TDataSetLayer> Layer = MakeLayer("Тест.Слой", {{1, "A"}, {2, "B"}, {3, "C"}});
    Ref<TLayerEntityList> List =
        TLayerEntityList::Create<TIDIndexedLayerEntityList>(Ref<IEntityLayer>(Layer));
    TStaticSet& Data() { return *Layer->GetEntityData(); }
  };
  // Records appended after the end take the freed slots again.
  auto refill = [](TScene& s) {
    AddRecord(s.Data(), 8, "чужая");
    AddRecord(s.Data(), 9, "чужая");
  };
  // For each case, take fetches an adapter and end makes its record disappear. The end function
  // gets the unique_ptr itself, so that the first case can destroy the whole scene.
  const struct {
    const char* what;
    std::function<Ref<IInterface>(TScene&)> take;
    std::function<void(std::unique_ptr<TScene>&)> end;
  } cases[] = {
      {"the list and its layer ended, the data set with them",
       [](TScene& s) { return s.List->Get(0); }, [](std::unique_ptr<TScene>& s) { s.reset(); }},
      {"deleted and the deletion committed", [](TScene& s) { return s.List->Get(0); },
       [&](std::unique_ptr<TScene>& s) {
         s->List->Delete(0);
         // Commits the deletion; only then can the records added by refill take the freed slot.
         s->Layer->SaveEntityChanges();
         refill(*s);
       }},
      {"made by CreateEntity, kept by no record, deleted and committed",
       [](TScene& s) {
         // CreateEntity works on the current record, so the set is moved to the first one; end
         // deletes that same record.
         s.Data().First();
         return Ref<IInterface>(s.List->CreateEntity());
       },
       [&](std::unique_ptr<TScene>& s) {
         s->Data().First();
         s->Data().Delete();
         s->Layer->SaveEntityChanges();
         refill(*s);
       }},
      {"taken while inserting, the insertion cancelled",
       [](TScene& s) {
         // Starts an insertion, so the current entity belongs to a record that Cancel later
         // discards.
         s.Data().Append();
         return Ref<IInterface>(s.List->GetCurrentEntity());
       },
       [&](std::unique_ptr<TScene>& s) {
         s->Data().Cancel();
         refill(*s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto scene = std::make_unique<TScene>();
    // The adapter is held outside the scene and so outlives everything it was made from.
    Ref<IEntity> entity = Supports<IEntity>(c.take(*scene));
    ASSERT_TRUE(entity);
    EXPECT_FALSE(entity->Finalized());
    c.end(scene);
    EXPECT_TRUE(entity->Finalized());
    EXPECT_FALSE(Urecordadapter::IsLiveReference(Ref<IInterface>(entity)));
    Variant value;
    try {
      entity->GetFieldValue("Имя", value);
      // ADD_FAILURE lets the test go on, so the write and null checks below still run after a
      // wrong read.
      ADD_FAILURE() << "read " << VarToStr(value);
    } catch (const EBaseException& e) {
      EXPECT_NE(std::string(e.what()).find("Объект записи завершён"), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("\"Имя\""), std::string::npos) << e.what();
      EXPECT_EQ(e.Method(), "GetFieldValue");
    }
    EXPECT_THROW(entity->SetFieldValue("Имя", Variant(std::string("затёрто"))), EBaseException);
    EXPECT_THROW(entity->IsFieldNull("Имя"), EBaseException);
    // The first case destroyed the scene, so there are no records left to compare.
    if (!scene) continue;
    // The records that took the freed slots kept their values.
    std::vector<std::string> names;
    TStaticSet& data = scene->Data();
    for (data.First(); !data.Eof(); data.Next())
      names.push_back(data.FieldByName("Имя")->AsString());
    // Refill added exactly two such records. Both must still be there, and the text written
    // through the dead adapter must be nowhere.
    EXPECT_EQ(std::count(names.begin(), names.end(), "чужая"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "затёрто"), 0);
    scene->List->Finalize();
    scene->Layer->Finalize();
  }
}

// An adapter can also be made directly over a data set, without a list. It then reads and writes
// the set's record but has no owner layer, and its index field is null.
TEST(RecordAdapter, StandAloneAdapterAndLiveReferences) {
  Ref<TStaticSet> set = MakeRows({{7, "X"}});
  Ref<TRecordAdapter> adapter = MakeRef<TRecordAdapter>(set);
  Variant v;
  // The field is found although the letter case differs from "Имя".
  adapter->GetFieldValue("имя", v);
  EXPECT_EQ(v.AsString(), "X");
  EXPECT_TRUE(adapter->HasField("ИД"));
  EXPECT_FALSE(adapter->HasField("Нет"));
  EXPECT_THROW(adapter->GetFieldValue("Нет", v), EDataSetError);
  EXPECT_TRUE(adapter->IsFieldNull(kEntityIndexField));
  adapter->SetFieldValue("Имя", Variant(std::string("Y")));
  EXPECT_EQ(set->FieldByName("Имя")->Value().AsString(), "Y");
  EXPECT_EQ(adapter->GetOwnerLayer(), nullptr);
  EXPECT_EQ(adapter->Get_PropValue("ИД").AsInteger(), 7);

  EXPECT_FALSE(Urecordadapter::IsLiveReference(nullptr));
  // An object that is not a record adapter counts as live; a null reference does not.
  EXPECT_TRUE(Urecordadapter::IsLiveReference(Ref<IInterface>(MakeRef<TArrayList>())));
  EXPECT_TRUE(
      Urecordadapter::IsLiveReference(Ref<IInterface>(static_cast<IEntity*>(adapter.get()))));
  // The same object was live two lines earlier, so finalizing alone changes the answer.
  adapter->Finalize();
  EXPECT_FALSE(
      Urecordadapter::IsLiveReference(Ref<IInterface>(static_cast<IEntity*>(adapter.get()))));
}

}  // namespace
