// The properties of "Платформа.Свойства" and the element types of law texts read through their
// entity lists over the test database: values found by key and set in memory only, nesting
// records that look their element types up again once those were reloaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exchange/registry/DocItemTypeDefs.h"
#include "exchange/registry/StoredProperties.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/com/InterfaceQuery.h"
#include "platform/core/Exceptions.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"

using ::testing::HasSubstr;

namespace {

//! The ids of the system layers and rows the cases read, declared once for the program.
struct TDeclared {
  // This id and the next are those of layers, the remaining ones those of rows.
  int Properties = 0;
  int Types = 0;
  int Article = 0;         //!< "Статья"
  int Part = 0;            //!< "Часть"
  int TopNesting = 0;      //!< no type above, "Статья" below
  int ArticleNesting = 0;  //!< "Статья" above, "Часть" below
};

// Builds the layers on the first call and afterwards returns the same ids without touching the
// builder it is given. The tests therefore share these rows, and one that changes them in the
// database has to put them back.
const TDeclared& Declare(TMetadataBuilder& b) {
  static TDeclared ids;
  static bool declared = false;
  if (declared) return ids;
  declared = true;
  ids.Properties = b.AddSystemLayer(TPropertiesStoredInLayer::kAlias, "Свойства системы");
  b.AddField(ids.Properties, FieldSpec("ID", "ID", 1, 0));
  b.AddField(ids.Properties, FieldSpec("LayerRef", "LayerRef", 1, 0));
  // Ties the field name the entities use to a storage column. Rows are added by column, so
  // "STRFIELD00" here is the key and "STRFIELD01" the value.
  b.AddField(ids.Properties, FieldSpec("Ключ", "STRFIELD00", 3, 1));
  b.AddField(ids.Properties, FieldSpec("Значение", "STRFIELD01", 3, 2));
  b.AddRow(ids.Properties, {{"STRFIELD00", Variant("Есть")}, {"STRFIELD01", Variant("1")}});

  ids.Types = b.AddSystemLayer(Udocitemtypes::kTypesAlias, "Типы элементов");
  b.AddField(ids.Types, FieldSpec("ИД", "ID", 1, 2));
  b.AddField(ids.Types, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(ids.Types, FieldSpec("Наименование", "STRFIELD00", 3, 2));
  // The types come before the nestings because the nesting rows store the ids returned here.
  ids.Article = b.AddRow(ids.Types, {{"STRFIELD00", Variant("Статья")}});
  ids.Part = b.AddRow(ids.Types, {{"STRFIELD00", Variant("Часть")}});

  const int nestings = b.AddSystemLayer(Udocitemtypes::kRelationsAlias, "Подчиненность");
  b.AddField(nestings, FieldSpec("ИД", "ID", 1, 2));
  b.AddField(nestings, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(nestings, FieldSpec("ИДЗаглавногоЭлемента", "INTFIELD00", 1, 2));
  b.AddField(nestings, FieldSpec("ИДПодчиненногоЭлемента", "INTFIELD01", 1, 2));
  // The empty Variant leaves the upper type unset, which is what makes Get_ParentType answer
  // nothing for this record.
  ids.TopNesting =
      b.AddRow(nestings, {{"INTFIELD00", Variant()}, {"INTFIELD01", Variant(ids.Article)}});
  ids.ArticleNesting =
      b.AddRow(nestings, {{"INTFIELD00", Variant(ids.Article)}, {"INTFIELD01", Variant(ids.Part)}});
  return ids;
}

class StoredListsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    OfferDatabaseGenerators();
    // Points at the static inside Declare, so it stays valid from test to test.
    Ids = &Declare(*Builder);
    Ustoredproperties::RegisterPropertiesStoredInLayer();
    Udocitemtypes::RegisterDocItemTypeDefs();
    // A failed assertion in SetUp keeps the test body from running, so a layer that cannot be
    // found by its alias is reported here and not as a missing record later.
    ASSERT_NE(Manager->GetLayerIDByAlias(Udocitemtypes::kRelationsAlias, true), -1);
  }
  static Ref<TLayerEntityList> List(const char* alias) {
    return Uentitymanager::SystemEntityManager()->GetEntityList(alias);
  }
  //! The nesting record of `id`.
  static Ref<IDocItemTypeRelationsDef> Nesting(int id) {
    // Starts out null, and the tests assert the result before they use it.
    Ref<IDocItemTypeRelationsDef> nesting;
    List(Udocitemtypes::kRelationsAlias)->FindByKey({Variant(id)}, nesting);
    return nesting;
  }
  const TDeclared* Ids = nullptr;
};

TEST_F(StoredListsTest, APropertySetForAnAbsentNameLivesInMemoryOnly) {
  Ref<TLayerEntityList> list = List(TPropertiesStoredInLayer::kAlias);
  // The properties are a second interface of the list itself, so what is set through it and what
  // the list's layer saves concern the same records.
  Ref<IStoredProperties> properties = Supports<IStoredProperties>(list);
  ASSERT_TRUE(properties);
  EXPECT_EQ(properties->GetProperty("Есть"), "1");
  EXPECT_EQ(properties->GetPropertyDef("Новое", "по умолчанию"), "по умолчанию");
  // Still empty after the call above: a default is handed back to the caller but not stored under
  // the name.
  EXPECT_EQ(properties->GetProperty("Новое"), "");

  properties->SetProperty("Новое", "значение");
  // One name without a record and one with a stored row are both set, since the save below has to
  // leave the table alone in either case.
  properties->SetProperty("Есть", "2");
  EXPECT_EQ(properties->GetProperty("Новое"), "значение");
  EXPECT_EQ(properties->GetPropertyDef("Новое", "по умолчанию"), "значение");
  EXPECT_EQ(properties->GetProperty("Есть"), "2");

  // A save writes neither: the new record is unchanged, the existing one changed in memory.
  list->GetLayer()->SaveEntityChanges();
  // Reads the table itself, because the list would answer with the values in memory. LayerData
  // holds the rows of the other layers too, hence the filter on LayerRef; the order keeps the
  // comparison stable.
  Ref<TStaticSet> rows =
      Database->OpenQuery("select STRFIELD00, STRFIELD01 from LayerData where LayerRef = " +
                          std::to_string(Ids->Properties) + " order by STRFIELD00");
  std::vector<std::string> stored;
  for (rows->First(); !rows->Eof(); rows->Next())
    stored.push_back(rows->FieldByName("STRFIELD00")->AsString() + "=" +
                     rows->FieldByName("STRFIELD01")->AsString());
  // "Есть" keeps its stored "1" although memory says "2", and "Новое" has no row.
  EXPECT_EQ(stored, (std::vector<std::string>{"Есть=1"}));
}

TEST_F(StoredListsTest, NestingsAnswerTheirElementTypesAndLookThemUpAgainAfterAReload) {
  Ref<IDocItemTypeRelationsDef> top = Nesting(Ids->TopNesting);
  Ref<IDocItemTypeRelationsDef> article = Nesting(Ids->ArticleNesting);
  ASSERT_TRUE(top && article);
  EXPECT_FALSE(top->Get_ParentType());
  ASSERT_TRUE(top->Get_ChildType());
  EXPECT_EQ(top->Get_ChildType()->Get_Name(), "Статья");
  // Held across the reload on purpose: it serves to check first that the getter repeats the same
  // record and later that this record is no longer live.
  Ref<IDocItemTypeDef> above = article->Get_ParentType();
  ASSERT_TRUE(above);
  EXPECT_EQ(above->Get_Name(), "Статья");
  EXPECT_EQ(article->Get_ChildType()->Get_Name(), "Часть");
  EXPECT_TRUE(article->Get_ParentType() == above);  // kept while live

  // The types are renamed in the database and their list reloaded: the kept record is
  // finalized and the getter answers the new one.
  Database->ExecQuery("update LayerData set STRFIELD00 = 'Статья (новая)' where ID = " +
                      std::to_string(Ids->Article));
  // The update above went straight to the database, so the list has to be reloaded to see it. The
  // nestings are not reloaded: the same two records must notice that the type they kept is
  // finalized and find the new one by its id.
  Uentitymanager::ReloadSystemLayers({Udocitemtypes::kTypesAlias});
  EXPECT_FALSE(Urecordadapter::IsLiveReference(Ref<IInterface>(above)));
  ASSERT_TRUE(article->Get_ParentType());
  EXPECT_EQ(article->Get_ParentType()->Get_Name(), "Статья (новая)");
  EXPECT_EQ(top->Get_ChildType()->Get_Name(), "Статья (новая)");
  // Restores the name for the other tests, since Declare will not write the row again. The second
  // reload is needed as well, or the list would keep the changed name.
  Database->ExecQuery("update LayerData set STRFIELD00 = 'Статья' where ID = " +
                      std::to_string(Ids->Article));
  Uentitymanager::ReloadSystemLayers({Udocitemtypes::kTypesAlias});
}

TEST_F(StoredListsTest, NestingSettersAreNotImplementedAndTheSharedIdentifierAnswersEachKind) {
  Ref<IDocItemTypeRelationsDef> nesting = Nesting(Ids->ArticleNesting);
  ASSERT_TRUE(nesting);
  for (const char* method : {"Set_ParentType", "Set_ChildType"}) {
    try {
      if (std::string(method) == "Set_ParentType")
        nesting->Set_ParentType(nullptr);
      else
        nesting->Set_ChildType(nullptr);
      // Reached only when the setter returns normally. Other exception types are not caught here
      // and fail the test as well.
      ADD_FAILURE() << method << " must raise";
    } catch (const ENotImplemented& e) {
      EXPECT_EQ(e.Method(), method);
      EXPECT_EQ(e.Sender(), "TDocItemTypeRelationsDef");
    }
  }

  // Asked by identifier, a nesting record answers its own interface, an element type its own,
  // and a record of neither kind nothing.
  Ref<IDocItemTypeDef> type;
  List(Udocitemtypes::kTypesAlias)->FindByKey({Variant(Ids->Part)}, type);
  ASSERT_TRUE(type);
  // Supports tells the two kinds apart even though they share an identifier; the queries below go
  // by the identifier alone.
  EXPECT_FALSE(Supports<IDocItemTypeDef>(nesting));
  EXPECT_FALSE(Supports<IDocItemTypeRelationsDef>(type));
  Ref<IInterface> out;
  ASSERT_EQ(Ucomobj::QueryInterface(Ref<IInterface>(nesting), IDocItemTypeDef::IID, out),
            Ucomerr::S_OK);
  // Success does not tell which interface came back: the same identifier gives a different one for
  // each kind of record. The cast settles it, and code that queries this way must check the type
  // before using the pointer.
  EXPECT_NE(dynamic_cast<IDocItemTypeRelationsDef*>(out.get()), nullptr);
  ASSERT_EQ(Ucomobj::QueryInterface(Ref<IInterface>(type), IDocItemTypeDef::IID, out),
            Ucomerr::S_OK);
  EXPECT_NE(dynamic_cast<IDocItemTypeDef*>(out.get()), nullptr);
  // Properties are keyed by name, not by id. Such a record is neither a type nor a nesting, so it
  // serves as the case that must be turned down.
  Ref<IEntity> property = List(TPropertiesStoredInLayer::kAlias)->FindByKey({Variant("Есть")});
  ASSERT_TRUE(property);
  EXPECT_EQ(Ucomobj::QueryInterface(Ref<IInterface>(property), IDocItemTypeDef::IID, out),
            Ucomerr::E_NOINTERFACE);
}

}  // namespace
