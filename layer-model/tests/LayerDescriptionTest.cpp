/*
 * Checks layer descriptions read from a test database: their columns, fields, control links,
 * natural keys, field lists and error texts. A description is either read alone by its identifier
 * through LoadLayer or copied by CreateFrom out of one description of all layers, and some tests
 * demand the same result from both. AllLayers keeps one such full description for the whole
 * program, so tests edit copies of it, and a test that counts statements or changes its order
 * loads its own. Field descriptions work as cursors: Find or a loop picks the row that the getters
 * and Edit then use.
 */
#include "layer-model/LayerDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer-model/DescriptionSeams.h"
#include "layer-model/MetadataCache.h"
#include "layer-model/tests/DescriptionTestSupport.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/sql/QueryManager.h"

namespace {

// Open comes last because it reads at once through the query manager and raises without one. An
// identifier of -1 reads every layer; the callers here pair it with standalone set.
Ref<TLayerDescription> LoadLayer(int layerID, bool standalone = false) {
  auto layer = MakeRef<TLayerDescription>(standalone);
  layer->SetQueryManager(TestConnection());
  layer->Open(layerID);
  return layer;
}

//! The description of all layers, loaded once per program as the layers manager keeps it.
Ref<TLayerDescription> AllLayers() {
  // The lambda runs on the first call only. TestMetadata goes first so that the layers are in the
  // database before they are read; rows written afterwards would not show in the kept description.
  static Ref<TLayerDescription> all = [] {
    TestMetadata();
    return LoadLayer(-1, true);
  }();
  return all;
}

//! The names of the fields the metadata lists (stored rows have positive identifiers; the system
//! fields a load adds are numbered down from -1).
std::vector<std::string> FieldNames(const Ref<ILayerFieldsDescription>& fields) {
  std::vector<std::string> names;
  // The loop leaves the cursor past the last row, so a caller has to Find a field again before
  // reading or editing it.
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->ID() > 0) names.push_back(fields->FieldName());
  return names;
}

//! The number of fields the metadata lists.
int StoredFieldCount(const Ref<ILayerFieldsDescription>& fields) {
  return static_cast<int>(FieldNames(fields).size());
}

TEST(LayerDescriptionTest, AllLayersAreReadOnceAndSingleLayersAreCopiedOut) {
  const TDescriptionMetadata& m = TestMetadata();
  // Counting starts after TestMetadata has written its rows, so the two statements belong to the
  // load alone: one for layers, one for the fields of all of them.
  TStatementCounter counter(*TestConnection());
  Ref<TLayerDescription> all = LoadLayer(-1, true);
  EXPECT_EQ(counter.Count("from Layers"), 1);
  EXPECT_EQ(counter.Count("from LayerFields"), 1);
  EXPECT_EQ(counter.Statements().size(), 2u);

  Ref<TLayerDescription> main = TLayerDescription::CreateFrom(all, m.MainLayer);
  Ref<TLayerDescription> key = TLayerDescription::CreateFrom(all, m.KeyLayer);
  EXPECT_EQ(counter.Statements().size(), 2u);  // copies read nothing
  EXPECT_EQ(main->RecordCount(), 1);
  EXPECT_EQ(main->Alias(), "Тест.Основной");
  EXPECT_EQ(FieldNames(main->GetFieldsDescription()),
            (std::vector<std::string>{"Код", "FieldName", "Сумма", "Признак", "Примечание",
                                      "Служебное"}));
  EXPECT_EQ(FieldNames(key->GetFieldsDescription()),
            (std::vector<std::string>{"A", "R", "X", "Y", "B", "C"}));
  // The full description is left as it was: every layer visible.
  EXPECT_GT(all->RecordCount(), 5);
  // A range left on the full description would hide the other layers from whoever uses it next.
  EXPECT_FALSE(all->DataSet()->HasRange());
  // The copies name-index their fields and keep the full description's long-text connection.
  EXPECT_TRUE(main->GetFieldsDescription()->Find("код"));
  EXPECT_TRUE(main->GetFieldsDescription()->IsNameIndexed("код"));
  // GetBlobText reads the long text of the current row, so Find has to succeed first. The test
  // gives the copy no query manager of its own.
  ASSERT_TRUE(main->GetFieldsDescription()->Find("Примечание"));
  EXPECT_EQ(main->GetFieldsDescription()->GetBlobText(), "Длинный текст поля");

  // Control links of a copy are read through the full description's connection.
  EXPECT_EQ(main->GetControlDescription()->RecordCount(), 2);

  // An identifier the full description lacks yields an empty copy, not an exception, so a caller
  // has to tell by the record count.
  Ref<TLayerDescription> missing = TLayerDescription::CreateFrom(all, 987654321);
  EXPECT_EQ(missing->RecordCount(), 0);
  EXPECT_EQ(missing->GetFieldsDescription()->RecordCount(), 0);
}

TEST(LayerDescriptionTest, OpenWithoutAConnectionIsRefused) {
  auto layer = MakeRef<TLayerDescription>();
  try {
    layer->Open(1);
    // FAIL returns from the test and raises no EBaseException, so the handler below cannot mistake
    // it for the expected refusal.
    FAIL() << "opened without a query manager";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayerDescription.Open: объект не соединен с базой данных");
  }
}

TEST(LayerDescriptionTest, OneLayerReadsItsColumns) {
  const TDescriptionMetadata& m = TestMetadata();
  Ref<TLayerDescription> layer = LoadLayer(m.MainLayer);
  EXPECT_EQ(layer->ID(), m.MainLayer);
  EXPECT_EQ(layer->Name(), "Основной слой");
  EXPECT_EQ(layer->LayerType(), 1000000);
  EXPECT_EQ(layer->TableName(), "LayerData");
  EXPECT_FALSE(layer->ReadOnly());
  EXPECT_FALSE(layer->UseVersions());
  EXPECT_FALSE(layer->IsGeneralized());
  EXPECT_FALSE(layer->IsMultiBudget());
  EXPECT_EQ(layer->GetBlobText(), "Описание слоя");
  // The load adds system fields to the six stored ones, so RecordCount would be larger here.
  EXPECT_EQ(StoredFieldCount(layer->GetFieldsDescription()), 6);
}

// The TableName text is read as an optional prefix up to a dot, an optional data layer up to "@",
// and then the table. "12@T" gives table T and data layer 12; "P.T" gives table T, prefix P and,
// as no number is stated, the layer's own identifier.
TEST(LayerDescriptionTest, TableNameReadings) {
  const TDescriptionMetadata& m = TestMetadata();
  struct Case {
    int layer;
    const char* table;
    const char* prefix;
    int dataLayer;  // 0: the layer's own ID
  };
  for (const Case& c :
       {Case{m.PrefixedLayer, "DATA_T", "DB", 12}, Case{m.MainLayer, "LayerData", "", 0}}) {
    Ref<TLayerDescription> layer = TLayerDescription::CreateFrom(AllLayers(), c.layer);
    EXPECT_EQ(layer->TableName(), c.table);
    EXPECT_EQ(layer->TableNamePrefix(), c.prefix);
    EXPECT_EQ(layer->DataLayerID(), c.dataLayer ? c.dataLayer : c.layer);
  }
  // Readings of texts the metadata may hold.
  Ref<TLayerDescription> layer = TLayerDescription::CreateFrom(AllLayers(), m.PrefixedLayer);
  struct Text {
    const char* column;
    const char* table;
    const char* prefix;
    int dataLayer;  // -1: raises
  };
  for (const Text& t :
       {Text{"12@T", "T", "", 12}, Text{"P.T", "T", "P", 0}, Text{"P.x@T", "T", "P", -1}}) {
    // One copy is rewritten for each text, and the getters must follow every Post. A reading kept
    // from the first call would fail on the second text.
    layer->Edit();
    layer->FieldByName("TableName")->SetAsString(t.column);
    layer->Post();
    EXPECT_EQ(layer->TableName(), t.table) << t.column;
    EXPECT_EQ(layer->TableNamePrefix(), t.prefix) << t.column;
    // In "P.x@T" the part before "@" is no number. Table and prefix can still be read from such a
    // text, and only DataLayerID raises, so it is checked apart from them.
    if (t.dataLayer < 0)
      EXPECT_THROW(layer->DataLayerID(), EBaseException) << t.column;
    else
      EXPECT_EQ(layer->DataLayerID(), t.dataLayer ? t.dataLayer : m.PrefixedLayer) << t.column;
  }
}

// The key lists do not follow the order of the field rows: the rows run A, R, X, Y, B, C, yet the
// key is R, A, B. Passing true puts a star before the reference field R, and the store list has X
// in its place.
TEST(LayerDescriptionTest, NaturalKeyOfReferenceAndPlainFields) {
  Ref<TLayerDescription> layer =
      TLayerDescription::CreateFrom(AllLayers(), TestMetadata().KeyLayer);
  EXPECT_TRUE(layer->IsDefineNaturalKey());
  EXPECT_EQ(layer->GetNaturalKeyList(false), "R,A,B");
  EXPECT_EQ(layer->GetNaturalKeyList(true), "*R,A,B");
  EXPECT_EQ(layer->GetNaturalKeyStoreList(), "X,A,B");

  // Edits do not reach the computed key until it is reset.
  Ref<ILayerFieldsDescription> fields = layer->GetFieldsDescription();
  // Edit and SetNaturalKey act on the current row, so C must be found first. Position 3 places it
  // after B once the key is computed again.
  ASSERT_TRUE(fields->Find("C"));
  fields->Edit();
  fields->SetNaturalKey(3);
  fields->Post();
  EXPECT_EQ(layer->GetNaturalKeyList(false), "R,A,B");
  EXPECT_EQ(layer->GetNaturalKeyStoreList(), "X,A,B");
  layer->ResetNaturalKey();
  EXPECT_EQ(layer->GetNaturalKeyList(false), "R,A,B,C");
  EXPECT_EQ(layer->GetNaturalKeyStoreList(), "X,A,B,C");

  // A clone keeps the computed key.
  auto clone = Supports<ILayerDescription>(layer->Clone());
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->GetNaturalKeyList(true), "*R,A,B,C");
  EXPECT_EQ(FieldNames(clone->GetFieldsDescription()),
            (std::vector<std::string>{"A", "R", "X", "Y", "B", "C"}));
}

TEST(LayerDescriptionTest, ALayerWithoutNaturalKeyFields) {
  Ref<TLayerDescription> layer =
      TLayerDescription::CreateFrom(AllLayers(), TestMetadata().MainLayer);
  EXPECT_FALSE(layer->IsDefineNaturalKey());
  EXPECT_EQ(layer->GetNaturalKeyList(true), "");
  EXPECT_EQ(layer->GetNaturalKeyStoreList(), "");
  Ref<ILayerFieldsDescription> fields = layer->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("Код"));
  fields->Edit();
  fields->SetNaturalKey(1);
  fields->Post();
  // The answer "no natural key" is kept just like a computed key. "Код" already has position 1
  // here, but the layer reports it only after ResetNaturalKey.
  EXPECT_FALSE(layer->IsDefineNaturalKey());
  layer->ResetNaturalKey();
  EXPECT_TRUE(layer->IsDefineNaturalKey());
  EXPECT_EQ(layer->GetNaturalKeyList(false), "Код");
}

TEST(LayerDescriptionTest, ALoadedLayerCarriesTheSystemFieldsOfItsTable) {
  const TDescriptionMetadata& m = TestMetadata();
  struct Case {
    int layer;
    int system;           // fields the load adds to those of the metadata
    const char* present;  // a field the table gets
    const char* absent;   // a field it does not get
  };
  // MainLayer: "LayerData"; ClsLayer: "A_LayerData" counts as a data table (its metadata lists
  // "LockStatus" itself); GroupsLayer: table "Other".
  for (const Case& c : {Case{m.MainLayer, 32, "RVersion", "IsVised"},
                        Case{m.ClsLayer, 31, "SenderID_forCheck", "IsVised"},
                        Case{m.GroupsLayer, 6, "AttachedFiles", "TaskRef"}}) {
    // The checks run in two nested loops, so the trace adds the layer's identifier to a failure
    // message.
    SCOPED_TRACE(c.layer);
    // Copied out of the description of all layers, as the layers manager does, and read alone.
    for (Ref<TLayerDescription> layer :
         {TLayerDescription::CreateFrom(AllLayers(), c.layer), LoadLayer(c.layer)}) {
      Ref<ILayerFieldsDescription> fields = layer->GetFieldsDescription();
      // Added fields are counted as all rows less the stored ones. ClsLayer gets 31 where
      // MainLayer gets 32, in keeping with the "LockStatus" that it already stores and that is not
      // added again.
      EXPECT_EQ(fields->RecordCount() - StoredFieldCount(fields), c.system);
      ASSERT_TRUE(fields->Find(c.present)) << c.present;
      EXPECT_TRUE(fields->Hidden()) << c.present;
      EXPECT_LT(fields->ID(), 0) << c.present;
      EXPECT_FALSE(fields->Find(c.absent)) << c.absent;
      // Loading has added the system fields already, so calling AddSystemFields again must find
      // each in place and change nothing.
      const int loaded = fields->RecordCount();
      layer->AddSystemFields();
      EXPECT_EQ(fields->RecordCount(), loaded) << "added twice";
      // A clone carries them too.
      auto clone = Supports<ILayerDescription>(layer->Clone());
      EXPECT_EQ(clone->GetFieldsDescription()->RecordCount(), loaded);
    }
  }
  Ref<TLayerDescription> layer = TLayerDescription::CreateFrom(AllLayers(), m.ClsLayer);
  Ref<ILayerFieldsDescription> fields = layer->GetFieldsDescription();
  // The added fields listed below use their own name as the column name. The stored "LockStatus"
  // keeps its column INTFIELD03, which shows that a system field of the same name does not replace
  // a stored one.
  struct Field {
    const char* name;
    const char* dbName;
    int type;
    int role;
    bool save;
  };
  for (const Field& f :
       {Field{"FacialAccCls", "FacialAccCls", 6, 0, true},
        Field{"CreateDate", "CreateDate", 11, 0, false},
        Field{"ControlMessage", "ControlMessage", 3, -1, true},
        Field{"LayerRef", "LayerRef", 1, 0, true}, Field{"NaturalKey", "NaturalKey", 3, 0, true},
        Field{"AttachedFiles", "AttachedFiles", 1, -1, false},
        Field{"BudgetRef", "BudgetRef", 1, 0, true}, Field{"DateOpen", "DateOpen", 5, 0, true},
        // Listed by the metadata: kept as stored, not hidden.
        Field{"LockStatus", "INTFIELD03", 1, 2, true}}) {
    ASSERT_TRUE(fields->Find(f.name)) << f.name;
    EXPECT_EQ(fields->FieldType(), f.type) << f.name;
    EXPECT_EQ(fields->FieldRole(), f.role) << f.name;
    EXPECT_EQ(fields->SaveIntoDB(), f.save) << f.name;
    EXPECT_EQ(fields->DBName(), f.dbName);
  }
  ASSERT_TRUE(fields->Find("LockStatus"));
  EXPECT_FALSE(fields->Hidden());
  ASSERT_TRUE(fields->Find("FacialAccCls"));
  EXPECT_EQ(fields->Mask(), "999.99.999.9");
  // A layer the full description does not hold stays empty: no system fields of no table.
  EXPECT_EQ(
      TLayerDescription::CreateFrom(AllLayers(), 987654321)->GetFieldsDescription()->RecordCount(),
      0);
}

TEST(LayerDescriptionTest, ClassifierLevelFieldsFollowTheMask) {
  Ref<TLayerDescription> layer =
      TLayerDescription::CreateFrom(AllLayers(), TestMetadata().ClsLayer);
  Ref<ILayerFieldsDescription> fields = layer->GetFieldsDescription();
  const int before = fields->RecordCount();
  layer->AddClsLevelFields();
  // Two levels of "КБК" and three of the system field "FacialAccCls" (mask 999.99.999.9).
  EXPECT_EQ(fields->RecordCount(), before + 5);
  EXPECT_TRUE(fields->Find("FacialAccCls.Уровень03"));
  struct Case {
    const char* name;
    const char* formula;
  };
  // Integer division cuts the lower digits and the multiplication puts zeros in their place. A
  // code of 1234567 becomes 1200000 at level 01 and 1234000 at level 02.
  for (const Case& c : {Case{"КБК.Уровень01", "\"КБК div 100000 * 100000\""},
                        Case{"КБК.Уровень02", "\"КБК div 1000 * 1000\""}}) {
    ASSERT_TRUE(fields->Find(c.name)) << c.name;
    EXPECT_EQ(fields->FieldByName("Formula1")->AsString(), c.formula) << c.name;
    EXPECT_EQ(fields->FieldRole(), 3);
    EXPECT_TRUE(fields->Hidden());
    EXPECT_TRUE(fields->LinkedField().IsNull());
  }
  // A filter left on after the level fields are added would hide rows from later loops and counts.
  EXPECT_FALSE(fields->Data()->Filtered());
  // A text field of a masked code gets the text form of the formula.
  Ref<TLayerDescription> textual =
      TLayerDescription::CreateFrom(AllLayers(), TestMetadata().ClsLayer);
  Ref<ILayerFieldsDescription> textFields = textual->GetFieldsDescription();
  // "Текст" had no part in the five fields counted above, so it is given a mask here, before
  // AddClsLevelFields looks at it. "99.9" has a single break and gives a single level. A fresh
  // copy is used because the first one already holds its level fields.
  ASSERT_TRUE(textFields->Find("Текст"));
  textFields->Edit();
  textFields->SetMask("99.9");
  textFields->Post();
  textual->AddClsLevelFields();
  ASSERT_TRUE(textFields->Find("Текст.Уровень01"));
  EXPECT_EQ(textFields->FieldByName("Formula1")->AsString(), "\"Текст div 1 + '0'\"");
}

TEST(LayerDescriptionTest, KeyAndFieldListsAndMergeTemplates) {
  Ref<TLayerDescription> layer =
      TLayerDescription::CreateFrom(AllLayers(), TestMetadata().MainLayer);
  // The lists leave out "Служебное" and the system fields that the load adds, apart from LayerRef,
  // which closes both the key list and the field list.
  EXPECT_EQ(layer->GetKeyFieldList(), "Код,LayerRef");
  EXPECT_EQ(layer->GetFieldList(), "Код,FieldName,Сумма,Признак,Примечание,LayerRef");
  // Each entry reads target=expression. The key "Код" and also "Признак" and LayerRef pass
  // unchanged, the others are aggregated. The aggregate cannot be told from the field's name:
  // "Сумма" takes max, while FieldName takes sum. The copy template below names the same fields
  // without aggregates.
  EXPECT_EQ(layer->GetGroupTemplate(),
            "Код=Код;FieldName=sum(FieldName);Сумма=max(Сумма);Признак=Признак;"
            "Примечание=sum(Примечание);LayerRef=LayerRef;");
  EXPECT_EQ(layer->GetCopyTemplate(),
            "Код=Код;FieldName=FieldName;Сумма=Сумма;Признак=Признак;Примечание=Примечание;"
            "LayerRef=LayerRef;");
  layer->Edit();
  layer->FieldByName("UseVersions")->SetAsInteger(1);
  layer->Post();
  EXPECT_EQ(layer->GetKeyFieldList(), "Код,LayerVersion,LayerRef");
  // The property holds for the whole process, so the list is taken into a variable and the
  // property set again before anything is compared. While it is on, BudgetRef joins the end of the
  // list.
  Uglobalvars::SystemProperties()->Set("Платформа.ВключитьМногобюджетность", "1");
  const std::string withBudgets = layer->GetFieldList();
  Uglobalvars::SystemProperties()->Set("Платформа.ВключитьМногобюджетность", "");
  EXPECT_EQ(withBudgets, "Код,FieldName,Сумма,Признак,Примечание,LayerVersion,LayerRef,BudgetRef");
  // The ending is the first argument of EndsText. BudgetRef is gone from the end again, so the
  // property is consulted on each call and not remembered by the layer.
  EXPECT_TRUE(
      Text::EndsText("LayerVersion=LayerVersion;LayerRef=LayerRef;", layer->GetCopyTemplate()));
}

TEST(LayerDescriptionTest, WrongMetadataNamesTheLayerAndTheField) {
  const TDescriptionMetadata& m = TestMetadata();
  struct Case {
    int layer;
    std::vector<std::string> parts;
  };
  for (const Case& c : {Case{m.UnknownTypeLayer, {"Тест.НеизвестныйТип", "Странное", "99"}},
                        Case{m.UnnamedFieldLayer, {"Тест.БезИмени", "не задано имя"}},
                        Case{m.EmptyLayer, {"Тест.БезПолей", "нет ни одного описания поля"}},
                        Case{m.DuplicateLayer, {"Тест.Дубль", "ПОЛЕ", "больше одного раза"}}}) {
    // Way 0 copies the layer out of the full description, way 1 reads it alone. The full
    // description holds these layers too and still loads, so their errors must surface only when
    // the layer itself is asked for.
    for (int way = 0; way < 2; ++way) {
      try {
        if (way == 0)
          TLayerDescription::CreateFrom(AllLayers(), c.layer);
        else
          LoadLayer(c.layer);
        // ADD_FAILURE does not leave the test, so the remaining layers and ways are still tried.
        // An exception of another type is not caught here and fails the test.
        ADD_FAILURE() << c.parts[0] << " was accepted";
      } catch (const ELayerMetadataError& e) {
        for (const std::string& part : c.parts)
          EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
      }
    }
  }
}

TEST(LayerDescriptionTest, ControlLinksOfTheLayerWithoutTasks) {
  Ref<TLayerDescription> layer = LoadLayer(TestMetadata().MainLayer);
  Ref<ILayerControlDescription> controls = layer->GetControlDescription();
  std::vector<int> refs;
  for (controls->First(); !controls->Eof(); controls->Next())
    refs.push_back(controls->ControlRef());
  // Sorting keeps the check independent of the order in which the links are read.
  std::sort(refs.begin(), refs.end());
  EXPECT_EQ(refs, (std::vector<int>{501, 503}));
  // A second call hands back the same object, so a cursor moved through one reference moves for
  // the other.
  EXPECT_TRUE(layer->GetControlDescription() == controls);

  auto bare = MakeRef<TLayerControlDescription>();
  try {
    bare->Open(1);
    FAIL() << "opened without a query manager";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayerControlDescription.Open: объект не соединенен с базой данных");
  }
}

TEST(LayerDescriptionTest, PumpReplacesRowsFieldsAndControls) {
  const TDescriptionMetadata& m = TestMetadata();
  Ref<TLayerDescription> source = LoadLayer(m.MainLayer);
  Ref<TLayerDescription> target = LoadLayer(m.KeyLayer);
  // Asking before Pump makes the target compute and keep its key. The opposite answer afterwards
  // shows that Pump drops the kept key along with the old fields.
  EXPECT_TRUE(target->IsDefineNaturalKey());
  target->Pump(source);
  EXPECT_EQ(target->Alias(), "Тест.Основной");
  EXPECT_EQ(StoredFieldCount(target->GetFieldsDescription()), 6);
  EXPECT_TRUE(target->GetFieldsDescription()->Find("признак"));
  EXPECT_FALSE(target->IsDefineNaturalKey());
  EXPECT_EQ(target->GetControlDescription()->RecordCount(), 2);
}

TEST(LayerDescriptionTest, TheMetadataCacheFiltersMissingColumns) {
  auto cache = MakeRef<TMetadataCache>();
  TestMetadata();
  TStatementCounter counter(*TestConnection());
  // Blanks around names are trimmed and the empty item between two commas is dropped. A column the
  // table lacks becomes a null expression under its own name, so the select still runs and its
  // result still has that column.
  EXPECT_EQ(cache->FilterColumns("Layers", " ID, Name,,NoSuchColumn ", *TestConnection()),
            "ID,Name,cast(null as varchar(32)) NoSuchColumn");
  EXPECT_TRUE(cache->FieldExists("LAYERS", "alias", *TestConnection()));
  EXPECT_FALSE(cache->FieldExists("Layers", "NoSuchColumn", *TestConnection()));
  // Three calls with two spellings of the table name cost one statement, so the columns found by
  // the probe are kept per table, ignoring case.
  EXPECT_EQ(counter.Statements().size(), 1u);  // one probe per table
  // The table name becomes part of the statement text, so one that is not a plain identifier is
  // refused with an exception.
  EXPECT_THROW(cache->FilterColumns("Layers; drop table Layers", "ID", *TestConnection()),
               EBaseException);

  // With the cache published, a description selects through it.
  Ulayerutils::SetMetadataCache(Ref<ILayersMetadataCache>(cache));
  Ref<TLayerDescription> layer;
  try {
    layer = LoadLayer(TestMetadata().MainLayer);
  } catch (...) {
    Ulayerutils::SetMetadataCache(nullptr);
    throw;
  }
  Ulayerutils::SetMetadataCache(nullptr);
  EXPECT_EQ(layer->Alias(), "Тест.Основной");
  // The counter has been running since before the first FilterColumns, so the one probe it finds
  // is that earlier one, and the load reused its result.
  EXPECT_EQ(counter.Count("from Layers where 1=0"), 1);
}

TEST(LayerDescriptionTest, OpenAppliesLayerAndFieldExtensions) {
  const TDescriptionMetadata& m = TestMetadata();
  std::vector<int> kinds;
  int drops = 0;
  // The callbacks refer to local variables of this test, so both must be taken out before it
  // returns, also when the load raises. This one returns true only when it has changed a row.
  Udescriptionseams::SetLoadLayerExtensions(
      [&](int kind, TStaticSet& target, const std::string&, bool) {
        kinds.push_back(kind);
        // A field extension renames a field of the loaded rows.
        if (kind == 1 && target.Locate("FieldName", "Код", loCaseInsensitive)) {
          target.Edit();
          target.FieldByName("DisplayLabel")->SetAsString("Код расширенный");
          target.Post();
          return true;
        }
        return false;
      });
  Udescriptionseams::SetDropSystemDataExtensions([&] { ++drops; });
  Ref<TLayerDescription> layer;
  try {
    layer = LoadLayer(m.MainLayer);
  } catch (...) {
    Udescriptionseams::SetLoadLayerExtensions(nullptr);
    Udescriptionseams::SetDropSystemDataExtensions(nullptr);
    throw;
  }
  Udescriptionseams::SetLoadLayerExtensions(nullptr);
  Udescriptionseams::SetDropSystemDataExtensions(nullptr);
  // One Open first offers the layer rows (kind 0), then the field rows (kind 1), and asks once for
  // the kept system data to be dropped.
  EXPECT_EQ(kinds, (std::vector<int>{0, 1}));
  EXPECT_EQ(drops, 1);
  ASSERT_TRUE(layer->GetFieldsDescription()->Find("Код"));
  EXPECT_EQ(layer->GetFieldsDescription()->DisplayLabel(), "Код расширенный");
}

TEST(LayerDescriptionTest, CopyingOutOfAFullDescriptionInAnotherOrder) {
  const TDescriptionMetadata& m = TestMetadata();
  // The order of this description is changed below, so the one shared by AllLayers is not used.
  // Sorted by FieldName the key layer would read A, B, C, R, X, Y; the copy must still find all
  // its rows and return them in the metadata's order.
  Ref<TLayerDescription> all = LoadLayer(-1, true);
  all->DataSet()->SetIndexFieldNames("Alias");
  all->GetFieldsDescription()->Data()->SetIndexFieldNames("FieldName");
  Ref<TLayerDescription> key = TLayerDescription::CreateFrom(all, m.KeyLayer);
  EXPECT_EQ(key->Alias(), "Тест.Ключ");
  EXPECT_EQ(FieldNames(key->GetFieldsDescription()),
            (std::vector<std::string>{"A", "R", "X", "Y", "B", "C"}));
}

}  // namespace
