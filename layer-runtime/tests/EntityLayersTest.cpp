// Entity lists over real layers of a running layers manager: the entity managers make and open
// the layers themselves, records describe themselves by their natural key, records users add
// reach the cached lists, and stored definitions that cannot serve are named.
#include <gtest/gtest.h>

#include <functional>

#include "controllers/ControllerFactory.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/LinkedFieldInfoFactory.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/EntityLayerFactory.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! A field with its label and its place in the natural key.
TFieldSpec Field(const std::string& name, const std::string& column, int type, int role,
                 const std::string& label = {}, std::optional<int> naturalKey = {}) {
  // Without a place in the natural key the optional stays empty, and such a field is left out of a
  // record's key text even when it has a label.
  TFieldSpec spec = FieldSpec(name, column, type, role);
  spec.DisplayLabel = label;
  spec.NaturalKey = naturalKey;
  return spec;
}

//! Rows of a layer whose description is a real one, with the linked values of reference fields
//! and detail automation objects the test chooses: what a run-time layer will answer once its
//! linked fields and details are built.
class TLinkedRowsLayer : public TDataSetLayer, public virtual IEntityLayerLinks {
 public:
  // The base gets the rows while the description is kept here, so the two are independent: rows
  // built by hand can be paired with the description of a stored layer.
  TLinkedRowsLayer(std::string alias, Ref<TStaticSet> rows, Ref<ILayerDescription> description)
      : TDataSetLayer(std::move(alias), std::move(rows)), description_(std::move(description)) {}
  Ref<ILayerDescription> GetEntityDescription() override { return description_; }
  bool GetLinkedValues(const std::string& fieldName,
                       std::vector<std::pair<std::string, Variant>>& pairs) override {
    // False means the field has no linked values, and `pairs` is left untouched in that case.
    if (fieldName != "Book") return false;
    // The book's code and name follow the current record's reference.
    const int book = GetEntityData()->FieldByName("Book")->AsInteger();
    // The first part of each pair becomes the label in the key text. A reference of 5 gives
    // "Код=5,Название=Книга 5", and the label of the reference field itself does not appear.
    pairs = {{"Код", Variant(std::to_string(book))},
             {"Название", Variant("Книга " + std::to_string(book))}};
    return true;
  }
  bool IsLayerDataTable() override { return DataTable; }
  Ref<IInterface> GetDetailImplementator(const std::string& name) override {
    // The name and the ID of the record the layer stands on are noted at the moment of the call,
    // so a test can tell both that the layer was asked and for which record.
    DetailAsked = name;
    DetailOfID = GetEntityData()->FieldByName("ID")->AsInteger();
    return Detail;
  }
  // When false, a null detail field stays null and GetDetailImplementator is not called.
  bool DataTable = true;
  // The content does not matter: the test compares only the identity of this object with what the
  // field read returns.
  Ref<IInterface> Detail = Ref<IInterface>(MakeRef<TStringValue>("детализация"));
  std::string DetailAsked;
  int DetailOfID = 0;

 private:
  Ref<ILayerDescription> description_;
};

// Goes through std::string so that the Variant is built from text and not from a bare pointer.
Variant S(const char* text) {
  return Variant(std::string(text));
}

// The base fixture brings the running layers manager, the database and the metadata builder; this
// class adds the system entity manager and the helpers that describe layers and look up their
// records.
class EntityLayersTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    // The base set-up goes first, because the entity manager is meant to work over the layers
    // manager that the fixture starts.
    TLayersManagerFixture::SetUp();
    Entities = Uentitymanager::SystemEntityManager();
    ASSERT_TRUE(Entities);
  }
  //! A system layer of `alias` with the ID and LayerRef columns every entity layer has.
  int AddEntityLayer(const std::string& alias, const std::string& name) {
    // The returned id is what later AddField and AddRow calls use to say which layer they extend.
    const int id = Builder->AddSystemLayer(alias, name);
    Builder->AddField(id, Field("ID", "ID", 1, 0));
    Builder->AddField(id, Field("LayerRef", "LayerRef", 1, 0));
    return id;
  }
  //! An alias no other test of the program uses.
  static std::string Unique(const std::string& stem) {
    // One counter serves every stem, so after "X.1" the next call gives "Y.2". Entity lists are
    // cached by alias, and a repeated alias could be answered with the list of an earlier test.
    static int counter = 0;
    return stem + "." + std::to_string(++counter);
  }
  //! The entity of the first record whose `field` is `value`.
  static Ref<IEntity> Find(const Ref<TLayerEntityList>& list, const std::string& field,
                           const Variant& value) {
    // The reference stays null when no record matches, so callers check the returned entity. The
    // search also moves the current record of the layer, which matters to code that reads the
    // layer afterwards.
    Ref<IEntity> entity;
    list->FindByKey(field, value, entity);
    return entity;
  }

  // Besides answering requests, it is handed to users' layers, which is how the records they post
  // reach its cached lists.
  Ref<ILayersEntityManager> Entities;
};

// Checks the identity of layer, list and manager first, then adds a row straight to the database
// to show that a repeated request is answered from memory.
TEST_F(EntityLayersTest, SystemLayersAreRealLayersOpenedOnce) {
  const std::string alias = Unique("Тест.Сущности.Справочник");
  const int id = AddEntityLayer(alias, "Справочник");
  Builder->AddField(id, Field("Name", "STRFIELD00", 3, 2));
  Builder->AddRow(id, {{"STRFIELD00", S("A")}});
  // Comes after the definitions and rows are stored, so that the layer made by the next request is
  // built from them and not from anything cached earlier.
  TLayer::ResetSystemLayerCache();
  Ref<TLayerEntityList> list = Entities->GetEntityList(alias);
  ASSERT_EQ(list->Size(), 1);
  auto* layer = dynamic_cast<TLayer*>(list->GetLayer().get());
  ASSERT_NE(layer, nullptr) << "the system entity manager makes run-time layers";
  EXPECT_EQ(list.get(), layer->GetEntityList().get()) << "the cache hands out the layer's list";
  // Entities is converted to IInterface before comparing, because one object can have different
  // addresses when seen through different interfaces.
  EXPECT_EQ(layer->GetEntityManager().get(), Ref<IInterface>(Entities).get());
  // A second request reads nothing: the cached layer answers.
  Builder->AddRow(id, {{"STRFIELD00", S("B")}});
  EXPECT_EQ(Entities->GetEntityList(alias).get(), list.get());
  // The database now holds two rows, so a size of 1 shows that the list was not read again.
  EXPECT_EQ(list->Size(), 1);
}

TEST_F(EntityLayersTest, RecordsDescribeThemselvesByTheirNaturalKey) {
  const std::string alias = Unique("Тест.Сущности.Ключ");
  const int id = AddEntityLayer(alias, "Ключ");
  Builder->AddField(id, Field("NaturalKey", "NaturalKey", 3, 0));
  // Declared before Code but with place 2 against its 1, so the text must follow the places in the
  // key and not the order of declaration. Note has a label but no place and must not appear.
  Builder->AddField(id, Field("Name", "STRFIELD01", 3, 2, "Наименование", 2));
  Builder->AddField(id, Field("Code", "STRFIELD00", 3, 2, "Код", 1));
  Builder->AddField(id, Field("Note", "STRFIELD02", 3, 2, "Примечание"));
  Builder->AddRow(id, {{"STRFIELD00", S("01")}, {"STRFIELD01", S("A")}, {"STRFIELD02", S("x")}});
  // The "@@" inside the value is dropped when the key text is made: "B@@c" is shown as "Bc".
  Builder->AddRow(id, {{"STRFIELD00", S("02")}, {"STRFIELD01", S("B@@c")}});
  TLayer::ResetSystemLayerCache();
  Ref<TLayerEntityList> list = Entities->GetEntityList(alias);
  Ref<IEntity> first = Find(list, "Code", S("01"));
  Ref<IEntity> second = Find(list, "Code", S("02"));
  ASSERT_TRUE(first && second);
  // The layer now stands on the second record: each text still describes its own record.
  EXPECT_EQ(first->ToString(), "Код=01,Наименование=A");
  EXPECT_EQ(second->ToString(), "Код=02,Наименование=Bc");
  // An adapter outside any list keeps the object text.
  Ref<TRecordAdapter> alone = MakeRef<TRecordAdapter>(list->GetData());
  EXPECT_EQ(alone->ToString(), "TRecordAdapter");
}

TEST_F(EntityLayersTest, AnIndexedListIsOrderedByTheKeyFieldsOfTheLayer) {
  const std::string alias = Unique("Тест.Сущности.Индекс");
  const int id = AddEntityLayer(alias, "Индекс");
  // A and B have the same role and Note, declared between them, has another. The index takes the
  // fields of the first role in the order they are declared, which gives "A;B".
  Builder->AddField(id, Field("A", "STRFIELD00", 3, 1));
  Builder->AddField(id, Field("Note", "STRFIELD01", 3, 2));
  Builder->AddField(id, Field("B", "STRFIELD02", 3, 1));
  // The rows are stored as 2a, 1b, 1a, so the expected 1a, 1b, 2a cannot come from the order of
  // storage. The two rows with A equal to 1 show that B decides between equals.
  Builder->AddRow(id, {{"STRFIELD00", S("2")}, {"STRFIELD02", S("a")}});
  Builder->AddRow(id, {{"STRFIELD00", S("1")}, {"STRFIELD02", S("b")}});
  Builder->AddRow(id, {{"STRFIELD00", S("1")}, {"STRFIELD02", S("a")}});
  TLayer::ResetSystemLayerCache();
  Ref<IEntityLayer> layer = Entities->GetEntityList(alias)->GetLayer();
  // The template argument chooses the class of the list. This is a second list over the layer the
  // manager has already opened, separate from the cached one.
  Ref<TLayerEntityList> indexed = TLayerEntityList::Create<TIndexedLayerEntityList>(layer);
  EXPECT_EQ(indexed->GetData()->IndexFieldNames(), "A;B");
  std::vector<std::string> keys;
  for (int i = 0; i < indexed->Size(); ++i) {
    Variant a, b;
    Supports<IEntity>(indexed->Get(i))->GetFieldValue("A", a);
    Supports<IEntity>(indexed->Get(i))->GetFieldValue("B", b);
    keys.push_back(a.AsString() + b.AsString());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"1a", "1b", "2a"}));
  // Found by the values of the key fields in their order.
  Ref<IEntity> found = indexed->FindByKey({S("1"), S("b")});
  ASSERT_TRUE(found);
  Variant b;
  // Two records share "1" in A, so only the value of B shows that the right one was found.
  found->GetFieldValue("B", b);
  EXPECT_EQ(b.AsString(), "b");
  // The test created this list itself, so it also ends it.
  indexed->Finalize();
}

TEST_F(EntityLayersTest, AReferenceKeyFieldNeedsItsLinkedFieldInfo) {
  const std::string books = Unique("Тест.Сущности.Книга");
  AddEntityLayer(books, "Книга");  // the referenced book only has to exist
  // Each call describes a new alias. The second run, made with no kinds registered, therefore
  // cannot be answered by the layer built in the first.
  auto referencing = [&] {
    const std::string alias = Unique("Тест.Сущности.Ссылка");
    const int id = AddEntityLayer(alias, "Ссылка");
    Builder->AddField(id, Field("NaturalKey", "NaturalKey", 3, 0));
    TFieldSpec reference = Field("Book", "INTFIELD00", 13, 2, "Книга", 1);
    // ClsName ties the reference to the alias of the book. As the only field with a place in the
    // natural key, the reference decides the whole key text.
    reference.ClsName = books;
    Builder->AddField(id, reference);
    Builder->AddRow(id, {{"INTFIELD00", Variant(1)}});
    TLayer::ResetSystemLayerCache();
    return alias;
  };
  // Turns the outcome into a string: the key text, a wrong record count or the message of an
  // EBaseException thrown by ToString. The caller can then restore the registered kinds before it
  // compares anything.
  auto keyText = [&](const std::string& alias) {
    Ref<TLayerEntityList> list = Entities->GetEntityList(alias);
    // A gtest ASSERT cannot be used here, since it needs a function returning void, so a wrong
    // count is reported through the string.
    if (list->Size() != 1) return std::string("записей: ") + std::to_string(list->Size());
    try {
      return Supports<IEntity>(list->Get(0))->ToString();
    } catch (const EBaseException& e) {
      return std::string(e.what());
    }
  };
  const std::string missing =
      "TRecordAdapter.ToString->GetMappingKeysValuesDerefernce: в "
      "Layer.Customizer.GetLinkedFieldInfo требуется TLinkedFieldInfo";
  // With the reference kinds of the start-up the reference has its reference-book object; one
  // without linked fields gives no pairs to the key text.
  EXPECT_EQ(keyText(referencing()), "");
  // A process whose start-up registered no reference kinds makes no linked-field info for the
  // reference, and the key text cannot be made.
  const std::vector<THandlerInfo> kinds = Ulinkedfields::RegisteredLinkedFieldKinds();
  // The registered kinds are shared by the whole process. The copy taken above is what allows them
  // to be put back for the tests that follow.
  Ulinkedfields::ClearRegisteredLinkedFieldKinds();
  // The layer is described and opened inside this call, while no kinds are registered, because
  // that is when the linked-field info would be made.
  const std::string without = keyText(referencing());
  // The second argument is the index of the last kind, not their number: three kinds are passed
  // with 2. An empty list would give -1, hence the check.
  if (!kinds.empty())
    Ulinkedfields::RegisterLinkedFieldKinds(kinds.data(), static_cast<int>(kinds.size()) - 1);
  EXPECT_EQ(without, missing);
}

// Pairs a real stored description with rows built by hand, so that the linked values and the
// detail object come from the test layer and can be checked exactly.
TEST_F(EntityLayersTest, ReferenceKeysAndDetailsComeFromTheLayer) {
  const std::string alias = Unique("Тест.Сущности.Документ");
  const int id = Builder->AddLayer(alias, "Документ");
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  Builder->AddField(id, Field("Number", "STRFIELD00", 3, 2, "Номер", 1));
  TFieldSpec reference = Field("Book", "INTFIELD00", 13, 2, "Книга", 2);
  // The reference points at the layer's own alias, which saves describing a second layer; the
  // linked values come from TLinkedRowsLayer anyway.
  reference.ClsName = alias;
  Builder->AddField(id, reference);
  Builder->AddField(id, Field("Lines", "INTFIELD01", 14, 2, "Строки"));
  Ref<ILayerDescription> description = Manager->GetPrototype(Variant(alias))->GetDescription();
  ASSERT_TRUE(description);

  Ref<TStaticSet> rows = MakeRef<TStaticSet>();
  // The columns carry the field names of the description, such as Number, and not the storage
  // columns such as STRFIELD00.
  rows->CreateField("ID", ftInteger);
  rows->CreateField("NaturalKey", ftString, 100);
  rows->CreateField("Number", ftString, 20);
  rows->CreateField("Book", ftInteger);
  rows->CreateField("Lines", ftInteger);
  rows->CreateField(kEntityIndexField, ftInteger);
  rows->Open();
  // The records get IDs 11 and 12 and references 5 and 7. Lines is never set and stays null, which
  // the detail check below relies on.
  for (int n : {1, 2}) {
    TRecordBuffer r = rows->AppendRecordRaw();
    rows->FieldByName("ID")->Sector()->SetBufVariant(r, Variant(10 + n));
    rows->FieldByName("Number")->Sector()->SetBufVariant(r, Variant("№" + std::to_string(n)));
    rows->FieldByName("Book")->Sector()->SetBufVariant(r, Variant(n == 1 ? 5 : 7));
  }
  // Ends the raw append before the layer and the list are built over these rows.
  rows->EndAppendRaw();
  Ref<TLinkedRowsLayer> layer = MakeRef<TLinkedRowsLayer>(alias, rows, description);
  Ref<TLayerEntityList> list = TLayerEntityList::Create<TLayerEntityList>(layer);
  Ref<IEntity> first = Supports<IEntity>(list->Get(0));
  Ref<IEntity> second = Supports<IEntity>(list->Get(1));

  // A reference key field shows the pairs of its linked values.
  EXPECT_EQ(first->ToString(), "Номер=№1,Код=5,Название=Книга 5");
  EXPECT_EQ(second->ToString(), "Номер=№2,Код=7,Название=Книга 7");

  // A null Detail field reads as the detail's automation object of its own record.
  Variant lines;
  first->GetFieldValue("Lines", lines);
  ASSERT_TRUE(lines.IsInterface());
  EXPECT_EQ(lines.AsInterface().get(), layer->Detail.get());
  EXPECT_EQ(layer->DetailAsked, "Lines");
  // The text of the second record, ID 12, was read last, so 11 shows that the layer was moved to
  // the entity's own record before the detail was asked for.
  EXPECT_EQ(layer->DetailOfID, 11);
  // Read through the plain adapter, or from another kind of field, it stays null.
  Ref<TBaseRecordAdapter> plain = MakeRef<TBaseRecordAdapter>(rows, first->GetRecordBuffer());
  // The adapter reads the very same buffer, so the difference comes from the class of the adapter
  // and not from the data.
  plain->GetFieldValue("Lines", lines);
  EXPECT_TRUE(lines.IsNull());
  Variant book;
  rows->FieldByName("Book")->Sector()->SetBufVariant(second->GetRecordBuffer(), Variant::Null());
  // Puts the set on the first record, so that a move caused by reading the second one would show
  // in ActiveBuffer.
  rows->First();
  second->GetFieldValue("Book", book);
  EXPECT_TRUE(book.IsNull());
  EXPECT_EQ(rows->ActiveBuffer(), first->GetRecordBuffer()) << "an ordinary null read moved";
  // A layer whose table holds no layer data has no details to give.
  layer->DataTable = false;
  // The earlier read left "Lines" here; clearing it lets the check below prove that the layer was
  // not asked again.
  layer->DetailAsked.clear();
  second->GetFieldValue("Lines", lines);
  EXPECT_TRUE(lines.IsNull());
  EXPECT_TRUE(layer->DetailAsked.empty());
  // The list reads through the layer, so it is ended before the layer is.
  list->Finalize();
  layer->Finalize();
}

// Follows one record from post to save, then later posts with the cache in place and after it was
// dropped, always asking the manager anew.
TEST_F(EntityLayersTest, ARecordAUserAddsShowsInTheNextRequest) {
  const std::string alias = Unique("Тест.Сущности.Пользователь");
  const int id = AddEntityLayer(alias, "Пользовательский");
  Builder->AddField(id, Field("Name", "STRFIELD00", 3, 2));
  Builder->AddRow(id, {{"STRFIELD00", S("A")}});
  TLayer::ResetSystemLayerCache();
  Ref<TLayerEntityList> cached = Entities->GetEntityList(alias);
  ASSERT_EQ(cached->Size(), 1);

  // A user's layer of the alias that works with the system entity manager.
  Ref<ILayer> user = Manager->CreateSystemLayer(Variant(alias));
  ASSERT_TRUE(user);
  // Links the user's layer to the manager whose cache must learn of its records, so it is done
  // before anything is posted.
  user->SetEntityManager(Ref<IInterface>(Entities));
  auto* layer = dynamic_cast<TLayer*>(user.get());
  ASSERT_NE(layer, nullptr);
  // Gives the layer its IGEN, here one that works on the test database, before the layer opens and
  // adds a record.
  layer->Customizer()->SetHostObject(
      Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
  layer->Open();
  Ref<TStaticSet> data = user->GetData();
  data->Append();
  data->FieldByName("Name")->SetValue(S("Новая"));
  data->Post();
  // The pending record is in the next answer already, and stays there once saved.
  EXPECT_TRUE(Find(Entities->GetEntityList(alias), "Name", S("Новая")));
  layer->Save();
  // Nothing is pending after the save, so the checks that follow deal with a stored record and no
  // longer with a posted one.
  EXPECT_FALSE(user->UpdatesPending());
  Ref<TLayerEntityList> after = Entities->GetEntityList(alias);
  EXPECT_EQ(after.get(), cached.get()) << "the cached layer is not read again";
  EXPECT_EQ(after->Size(), 2);
  EXPECT_TRUE(Find(after, "Name", S("Новая")));

  // Every later post is taken too: by the cache watching the layer since the first post, and,
  // once the manager dropped the cache of the alias, by its new cache.
  auto post = [&](const char* name) {
    data->Append();
    data->FieldByName("Name")->SetValue(S(name));
    data->Post();
  };
  post("Вторая");
  EXPECT_TRUE(Find(Entities->GetEntityList(alias), "Name", S("Вторая")));
  // DropCache is called on the implementation class, hence the cast from the interface.
  auto* manager = dynamic_cast<TLayersEntityManagerImpl*>(Entities.get());
  ASSERT_NE(manager, nullptr);
  manager->DropCache(alias);
  // This request does more than check absence: it builds the new cache before the record is
  // posted. "Третья" is never saved, so the new cache can learn of it only from the user's layer.
  EXPECT_FALSE(Find(Entities->GetEntityList(alias), "Name", S("Третья")));
  post("Третья");
  EXPECT_TRUE(Find(Entities->GetEntityList(alias), "Name", S("Третья")));
  user->Finalize();
}

TEST_F(EntityLayersTest, DefinitionsSavedSinceAreReadAfterTheCacheReset) {
  const std::string alias = Unique("Тест.Сущности.Определения");
  const int id = AddEntityLayer(alias, "Определения");
  Builder->AddField(id, Field("Name", "STRFIELD00", 3, 2));
  Builder->AddRow(id, {{"STRFIELD00", S("A")}});
  TLayer::ResetSystemLayerCache();
  // This manager comes from the object registry and is asked alongside the system one, so that a
  // reset is seen to reach both.
  Ref<ILayersEntityManager> registered;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>(
      "LayersEntityManager", registered));
  // The title also serves as the name of the row stored in that pass, so each pass looks for a row
  // of its own.
  struct TCase {
    const char* Title;
    std::function<void()> Reset;
  };
  const std::vector<TCase> cases = {
      {"the layers manager's cache reset", [&] { Manager->RefreshCache(); }},
      {"the registry's refresh",
       [] { Supports<IRefreshable>(Uglobalvars::ObjectFactory())->Refresh(); }},
  };
  // Counts the stored rows across the passes: the first goes from 1 to 2, the second from 2 to 3.
  int rows = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    Ref<TLayerEntityList> before = Entities->GetEntityList(alias);
    ASSERT_EQ(before->Size(), rows);
    // Also makes the registered manager fill its cache, so the check after the reset shows that
    // this cache was dropped and not merely never filled.
    ASSERT_EQ(registered->GetEntityList(alias)->Size(), rows);
    // Stored while the process runs, past every layer of the process.
    Builder->AddRow(id, {{"STRFIELD00", S(c.Title)}});
    ++rows;
    EXPECT_EQ(Entities->GetEntityList(alias)->Size(), rows - 1) << "read once until the reset";
    c.Reset();
    // The reset was not called on either entity manager, so the new count shows that it reaches
    // their caches from outside.
    EXPECT_EQ(Entities->GetEntityList(alias)->Size(), rows);
    EXPECT_TRUE(Find(registered->GetEntityList(alias), "Name", S(c.Title)));
    EXPECT_TRUE(before->Finalized()) << "a list handed out before ends with its dropped layer";
    EXPECT_EQ(before->Size(), 0) << "it shows no stale rows";
  }
}

TEST_F(EntityLayersTest, TheManagersHoldTheRunningLayersManager) {
  // Walks from the entity manager to its layer factory and on to the layers manager. An unexpected
  // class at either step gives null, which shows as a failed comparison and not as a crash.
  auto managerOf = [](const Ref<IInterface>& entityManager) -> TLayersManager* {
    auto* held = dynamic_cast<TLayersEntityManager*>(Supports<IObject>(entityManager).get());
    if (!held) return nullptr;
    auto* factory = dynamic_cast<TEntityLayerFactory*>(held->GetLayersManager().get());
    return factory ? factory->Manager() : nullptr;
  };
  EXPECT_EQ(managerOf(Uprojectutils::SystemEntityManager()), Manager);
  for (const char* name : {"LayersEntityManager", "LayersEntityManagerCustomized"})
    EXPECT_EQ(managerOf(Uglobalvars::ObjectFactory()->CreateObject(name)), Manager) << name;
  // The private manager of a layer made now holds it too.
  EXPECT_EQ(managerOf(Ref<IInterface>(
                static_cast<ILayersEntityManager*>(MakeRef<TLayersEntityManagerImpl>().get()))),
            Manager);
}

// A layer factory of a layers manager that is gone (or of another one still running).
class TOtherLayerFactory : public TInterfacedObject, public virtual IEntityLayerFactory {
 public:
  void ResolveDataVersion(const std::string&, const Ref<IVariables>&) override {}
  explicit TOtherLayerFactory(bool running) : running_(running) {}
  // The answers of this class are empty because the test only installs it and never asks it for
  // layers.
  Ref<IEntityLayer> NewLayer(const std::string&, uint8_t, bool) override { return nullptr; }
  void OpenLayer(const Ref<IEntityLayer>&, const Ref<IVariables>&) override {}
  void OpenLayerEmpty(const Ref<IEntityLayer>&) override {}
  bool IsKeyRoleField(const std::string&, const std::string&) override { return false; }
  Ref<TLayerEntityList> EntityListOf(const Ref<IEntityLayer>&) override { return nullptr; }
  // The one answer the test varies: false plays a manager that is gone, true one that still runs.
  bool Ready() override { return running_; }

 private:
  bool running_;
};

TEST_F(EntityLayersTest, AStartingManagerReplacesTheFactoryOfOneThatIsGone) {
  // The factory is a process-wide setting, so the one in force is kept here and put back at the
  // end.
  const Ref<IEntityLayerFactory> current = Uentitymanager::GetEntityLayerFactory();
  for (bool running : {false, true}) {
    Ref<IEntityLayerFactory> other = MakeRef<TOtherLayerFactory>(running);
    Uentitymanager::SetEntityLayerFactory(other);
    // Returns the factory in force after the call, which is either the one already set or a new
    // one bound to the fixture's manager.
    Ref<IEntityLayerFactory> installed = Ulayersmanager::InstallEntityLayerFactory();
    EXPECT_EQ(installed.get(), Uentitymanager::GetEntityLayerFactory().get());
    if (running) {
      EXPECT_EQ(installed.get(), other.get()) << "a running manager's factory stays";
    } else {
      auto* bound = dynamic_cast<TEntityLayerFactory*>(installed.get());
      ASSERT_NE(bound, nullptr);
      EXPECT_EQ(bound->Manager(), Manager);
    }
  }
  Uentitymanager::SetEntityLayerFactory(current);
}

TEST_F(EntityLayersTest, ListClassesAreServedByFactoriesOfTheRegisteredManager) {
  Ref<IDynamicObjectFactory> lists =
      Uglobalvars::ChildFactory(Uentitymanager::kEntityListFactoryName);
  ASSERT_TRUE(lists);
  // The child is found by the alias with the "$Список" suffix; the bare alias is refused with
  // EClassNotSupported further down.
  auto* registers = dynamic_cast<TEntityListClassFactory*>(
      lists->GetChild(std::string(Ulayerdefs::kRegistersAlias) + "$Список").get());
  ASSERT_NE(registers, nullptr);
  // The two similar calls differ: GetBaseClass gives the list class of this alias, BaseClass the
  // general class of entity lists.
  EXPECT_EQ(registers->GetBaseClass(), TLayerRegisterDefList::StaticClass());
  EXPECT_EQ(registers->BaseClass(), TLayerEntityList::StaticClass());
  Ref<IInterface> plain = Uglobalvars::ObjectFactory()->CreateObject("LayersEntityManager");
  // Both sides go through IObject so that the addresses can be compared. They match only if the
  // registry answers this name with one shared manager and not a new one each time.
  EXPECT_EQ(Supports<IObject>(Ref<IInterface>(registers->GetEntityManager())).get(),
            Supports<IObject>(plain).get());
  EXPECT_THROW(lists->GetChild(Ulayerdefs::kRegistersAlias), EClassNotSupported);
  // The string object is made just for this call, so it can be found only by its text and not by
  // identity.
  EXPECT_TRUE(lists->GetSupportedClassNames()->Contains(Ref<IInterface>(
      MakeRef<TStringValue>(std::string(Ulayerdefs::kRegistersAlias) + "$Список"))));
}

TEST_F(EntityLayersTest, TheRegisteredManagerServesWorkingLayersOfItsAlias) {
  const std::string alias = Unique("Тест.Сущности.Рабочий");
  // Made with AddLayer and not AddSystemLayer, so its rows are kept in LayerData, told apart by
  // LayerRef.
  const int id = Builder->AddLayer(alias, "Рабочий");
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  Builder->AddField(id, Field("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(id, Field("Name", "STRFIELD00", 3, 2));
  Builder->AddRow(id, {{"STRFIELD00", S("A")}});
  Ref<ILayersEntityManager> entities = Supports<ILayersEntityManager>(
      Uglobalvars::ObjectFactory()->CreateObject("LayersEntityManager"));
  ASSERT_TRUE(entities);
  Ref<TLayerEntityList> cached = entities->GetEntityList(alias);
  // Only the alias's own rows, read through a layer the layers factory made.
  ASSERT_EQ(cached->Size(), 1);
  EXPECT_TRUE(Find(cached, "Name", S("A")));
  auto* layer = dynamic_cast<TLayer*>(cached->GetLayer().get());
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->GetEntityManager().get(), Ref<IInterface>(entities).get());

  // A user's working layer of the alias saves a record: the database has it and so does the
  // next answer of the manager, without reading the cached layer again.
  Ref<ILayer> user = Manager->CreateLayer(Variant(alias));
  user->SetEntityManager(Ref<IInterface>(entities));
  auto* working = dynamic_cast<TLayer*>(user.get());
  ASSERT_NE(working, nullptr);
  working->Customizer()->SetHostObject(
      Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
  working->Open();
  Ref<TStaticSet> data = user->GetData();
  data->Append();
  data->FieldByName("Name")->SetValue(S("Сохранённая"));
  data->Post();
  working->Save();
  TSqlParams params;
  // LayerRef limits the count to this layer. The query goes straight to the database, so it proves
  // the save independently of the cached list.
  params.SetParam("R", id);
  Ref<TStaticSet> stored = Database->OpenQuery(
      "select count(*) from LayerData where LayerRef = @R and STRFIELD00 = 'Сохранённая'", params);
  EXPECT_EQ(stored->Fields(0)->AsInteger(), 1);
  Ref<TLayerEntityList> after = entities->GetEntityList(alias);
  // The same list object answers, so the saved record was added to it and the list was not
  // replaced.
  EXPECT_EQ(after.get(), cached.get());
  EXPECT_TRUE(Find(after, "Name", S("Сохранённая")));
  user->Finalize();
}

TEST_F(EntityLayersTest, EntitiesAreMarkedAndDeletedThroughTheirRealLayer) {
  const std::string alias = Unique("Тест.Сущности.Правка");
  const int id = AddEntityLayer(alias, "Правка");
  Builder->AddField(id, Field("Name", "STRFIELD00", 3, 2));
  // AddRow returns the ID of the stored row, by which the entities are found below.
  const int kept = Builder->AddRow(id, {{"STRFIELD00", S("A")}});
  const int dropped = Builder->AddRow(id, {{"STRFIELD00", S("B")}});
  TLayer::ResetSystemLayerCache();
  Ref<TLayerEntityList> list = Entities->GetEntityList(alias);
  ASSERT_EQ(list->Size(), 2);

  // Marking and deleting save the layer itself (they used to stop at the layer).
  Ref<IEntity> entity = Find(list, "ID", Variant(kept));
  ASSERT_TRUE(entity);
  entity->SetFieldValue("Name", S("A2"));
  // SetFieldValue alone changes only the record in the layer; this call also saves the layer, so
  // nothing is pending afterwards.
  Urecordadapter::MarkEntityModified(Ref<IInterface>(entity), Entities, alias);
  EXPECT_FALSE(list->GetData()->UpdatesPending());
  EXPECT_TRUE(Urecordadapter::IsLiveReference(Ref<IInterface>(entity)));
  EXPECT_TRUE(Find(list, "Name", S("A2")));

  // Deleting saves in the same way: the record leaves the list and no update is left pending.
  Urecordadapter::DeleteEntity(Ref<IInterface>(Find(list, "ID", Variant(dropped))), Entities,
                               alias);
  EXPECT_EQ(list->Size(), 1);
  EXPECT_FALSE(Find(list, "ID", Variant(dropped)));
  EXPECT_FALSE(list->GetData()->UpdatesPending());
}

// Stores a pipeline whose only step refers to a controller that does not exist, and expects an
// error that names the pipeline, the step and the missing ID.
TEST_F(EntityLayersTest, AStoredPipelineThatCannotBeBuiltIsNamed) {
  // The controller definitions kept in the database, read through real layers.
  const int controllers =
      Builder->AddSystemLayer("Платформа.Контроллеры.ОписаниеКонтроллеров", "Контроллеры");
  Builder->AddField(controllers, Field("ИД", "ID", 1, 2));
  Builder->AddField(controllers, Field("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(controllers, Field("Наименование", "STRFIELD00", 3, 2));
  Builder->AddField(controllers, Field("Вид", "INTFIELD00", 1, 2));
  Builder->AddField(controllers, Field("Отладка", "INTFIELD01", 1, 2));
  const int steps =
      Builder->AddSystemLayer("Платформа.Контроллеры.Конвейеры.ОписаниеСтруктурыКонвейера", "Шаги");
  Builder->AddField(steps, Field("ИД", "ID", 1, 2));
  Builder->AddField(steps, Field("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(steps, Field("ИДЗаголовка", "INTFIELD00", 1, 2));
  TFieldSpec step = Field("ИДКонтроллера", "INTFIELD01", 1, 2);
  // The row below does fill this required field, so the build fails because the controller is not
  // found and not because the reference is empty.
  step.Required = 1;
  Builder->AddField(steps, step);
  Builder->AddField(steps, Field("Идентификатор", "STRFIELD00", 3, 2));
  Builder->AddField(steps, Field("Приоритет", "INTFIELD02", 1, 2));
  Builder->AddField(steps, Field("Условие", "STRFIELD01", 3, 2));
  // This layer is described but gets no rows: the pipeline passes no parameters.
  const int passing = Builder->AddSystemLayer(
      "Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров", "Передача параметров");
  Builder->AddField(passing, Field("ИД", "ID", 1, 2));
  Builder->AddField(passing, Field("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(passing, Field("ИДДействия", "INTFIELD00", 1, 2));
  Builder->AddField(passing, Field("ИДПараметра", "INTFIELD01", 1, 2));
  Builder->AddField(passing, Field("ИмяИсточника", "STRFIELD00", 3, 2));
  Builder->AddField(passing, Field("СтрокаИсточника", "STRFIELD01", 3, 2));
  Builder->AddField(passing, Field("Направление", "INTFIELD02", 1, 2));
  Builder->AddField(passing, Field("ИмяКонвертера", "STRFIELD02", 3, 2));
  const int pipeline = Builder->AddRow(
      controllers, {{"STRFIELD00", S("Тест.Конвейер.Сломанный")}, {"INTFIELD00", Variant(1)}});
  // INTFIELD00 ties the step to the pipeline by the ID its row was given, and INTFIELD01 is the
  // reference to a controller that was never stored.
  Builder->AddRow(steps, {{"INTFIELD00", Variant(pipeline)},
                          {"INTFIELD01", Variant(999999)},
                          {"STRFIELD00", S("Потерянный")}});
  TLayer::ResetSystemLayerCache();
  try {
    // The name is asked for in lower case while the message is expected to carry the stored
    // spelling, so the lookup ignores case.
    Ucontrollersitf::CreateController("тест.конвейер.сломанный");
    FAIL() << "a pipeline whose step names no stored controller was built";
  } catch (const EControllerDefinitionError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("\"Тест.Конвейер.Сломанный\""), std::string::npos) << message;
    EXPECT_NE(message.find("Потерянный"), std::string::npos) << message;
    EXPECT_NE(message.find("контроллер с ИД 999999 не найден"), std::string::npos) << message;
  }
  // The failed build must leave nothing behind in the factory, or a later request could find a
  // half-made pipeline.
  EXPECT_FALSE(Ucontrollerfactory::ControllersFactory()->FindChild("Тест.Конвейер.Сломанный"));
}

}  // namespace
