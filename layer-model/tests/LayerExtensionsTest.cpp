/*
 * Checks that extension records, kept in layers of their own, change layer rows, field rows and
 * system data. A test writes metadata and records through TMetadataBuilder, then either opens
 * descriptions while a Registered guard is alive or calls LoadLayerExtensions itself, and compares
 * the resulting rows. Extension layers and the registry are found by fixed aliases, so setups that
 * would disturb each other use three separate databases. Errors in the configuration are expected
 * as messages, which TRecordingModalHostScope collects, while the load itself goes on without the
 * extension concerned.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer-model/DescriptionSeams.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerExtensions.h"
#include "layer-model/tests/RecordingModalHost.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// Metadata is written and descriptions are read through this one connection, kept until the
// program ends.
Ref<TQueryManager> Connection() {
  static Ref<TQueryManager> connection = SharedTestDatabase().Connect();
  return connection;
}

// The plain alias is the quoted one cut off at its apostrophe. If the apostrophe ended the text
// inside a statement, one layer could be taken for the other and get its extensions.
struct Metadata {
  int quoted = 0;  // "Тест.O'Brien"
  int plain = 0;   // "Тест.O"
  int layersExtension = 0;
  int fieldsExtension = 0;
};

// An extension record of fields: (disabled, priority, layer alias, field name, label, type,
// role, column).
struct FieldRecord {
  int disabled;
  int priority;
  const char* layer;
  const char* field;
  const char* label;  // nullptr: no value
  int type;
  int role;
  const char* column;
};

const Metadata& TestMetadata() {
  // Written once and then shared by the tests on this database, which therefore only read it.
  static Metadata m = [] {
    TQueryManager& qm = *Connection();
    TMetadataBuilder b(qm);
    Metadata r;
    r.quoted = b.AddLayer("Тест.O'Brien", "Слой с кавычкой");
    b.AddField(r.quoted, FieldSpec("Код", "STRFIELD00", 3, 1));
    b.AddField(r.quoted, FieldSpec("Имя", "STRFIELD01", 3, 2));
    r.plain = b.AddLayer("Тест.O", "Слой без кавычки");
    b.AddField(r.plain, FieldSpec("Код", "STRFIELD00", 3, 1));

    r.fieldsExtension =
        b.AddSystemLayer(Ulayerextensions::kFieldsExtensionAlias, "Расширения полей");
    b.AddField(r.fieldsExtension, FieldSpec("Extensions_Отключено", "INTFIELD00", 1, 2));
    b.AddField(r.fieldsExtension, FieldSpec("Extensions_Приоритет", "INTFIELD01", 1, 2));
    // LAYERALIAS tells which layer a record belongs to, and FieldName, the one field of role 1
    // here, tells which of its fields the record changes or adds.
    b.AddField(r.fieldsExtension, FieldSpec("LAYERALIAS", "STRFIELD00", 3, 2));
    b.AddField(r.fieldsExtension, FieldSpec("RECORDINDEX", "", 1, 3));
    b.AddField(r.fieldsExtension, FieldSpec("FieldName", "STRFIELD01", 3, 1));
    b.AddField(r.fieldsExtension, FieldSpec("DisplayLabel", "STRFIELD02", 3, 2));
    b.AddField(r.fieldsExtension, FieldSpec("FieldType", "INTFIELD02", 1, 2));
    b.AddField(r.fieldsExtension, FieldSpec("FieldRole", "INTFIELD03", 1, 2));
    b.AddField(r.fieldsExtension, FieldSpec("DBName", "STRFIELD03", 3, 2));
    // Of these records only "Новое" adds a field: "Отключенное" is disabled and "Потерянное" names
    // a layer that does not exist. "Код" has two records, of priority 5 and 10, to show their
    // order. "Имя" has one with the null mark and one with no label value.
    const FieldRecord records[] = {
        {0, 5, "Тест.O'Brien", "Новое", "Новое поле", 3, 2, "STRFIELD05"},
        {1, 5, "Тест.O'Brien", "Отключенное", "Не видно", 3, 2, "STRFIELD06"},
        {0, 5, "Тест.O'Brien", "Код", "пять", 3, 1, "STRFIELD00"},
        {0, 10, "Тест.O'Brien", "Код", "десять", 3, 1, "STRFIELD00"},
        {0, 1, "Тест.O'Brien", "Имя", "<!--NULL-->", 3, 2, "STRFIELD01"},
        {0, 2, "Тест.O'Brien", "Имя", nullptr, 3, 2, "STRFIELD01"},
        {0, 5, "Тест.Нет такого", "Потерянное", "Слоя нет", 3, 2, "STRFIELD07"},
    };
    // A null label is stored as a real null, unlike the text "<!--NULL-->", which reaches the
    // column as an ordinary string and is interpreted when the record is applied.
    for (const FieldRecord& f : records)
      b.AddRow(r.fieldsExtension, {{"INTFIELD00", f.disabled},
                                   {"INTFIELD01", f.priority},
                                   {"STRFIELD00", f.layer},
                                   {"STRFIELD01", f.field},
                                   {"STRFIELD02", f.label ? Variant(f.label) : Variant::Null()},
                                   {"INTFIELD02", f.type},
                                   {"INTFIELD03", f.role},
                                   {"STRFIELD03", f.column}});

    r.layersExtension =
        b.AddSystemLayer(Ulayerextensions::kLayersExtensionAlias, "Расширения слоев");
    b.AddField(r.layersExtension, FieldSpec("Extensions_Отключено", "INTFIELD00", 1, 2));
    b.AddField(r.layersExtension, FieldSpec("Extensions_Приоритет", "INTFIELD01", 1, 2));
    // Alias and LAYERALIAS read the same column, so the key of a record and the layer it applies
    // to are the same text.
    b.AddField(r.layersExtension, FieldSpec("Alias", "STRFIELD00", 3, 1));
    b.AddField(r.layersExtension, FieldSpec("LAYERALIAS", "STRFIELD00", 3, 2));
    b.AddField(r.layersExtension, FieldSpec("Name", "STRFIELD01", 3, 2));
    // The alias is written in lower case on purpose, Cyrillic letters included, while the layer
    // itself is "Тест.O'Brien".
    b.AddRow(r.layersExtension, {{"INTFIELD00", 0},
                                 {"INTFIELD01", 1},
                                 {"STRFIELD00", "тест.o'brien"},
                                 {"STRFIELD01", "Переименованный"}});
    return r;
  }();
  return m;
}

// Extensions reach descriptions opened while an object of this type is alive. The destructor takes
// the loading callback out even when an assertion ends the test early, so later tests start
// without it.
struct Registered {
  Registered() { Ulayerextensions::RegisterLayerExtensions(); }
  ~Registered() { Udescriptionseams::SetLoadLayerExtensions(nullptr); }
};

// The same call gives the stored state or the extended one, depending on whether a Registered
// object is alive when Open runs.
Ref<TLayerDescription> Load(int layerID) {
  auto layer = MakeRef<TLayerDescription>();
  layer->SetQueryManager(Connection());
  layer->Open(layerID);
  return layer;
}

//! The names of the layer's own fields, sorted (the hidden system fields of roles 0 and -1 that
//! the load adds are left out).
std::vector<std::string> FieldNames(TLayerDescription& layer) {
  std::vector<std::string> names;
  Ref<ILayerFieldsDescription> fields = layer.GetFieldsDescription();
  // Stored and added fields cannot be told apart by a positive identifier here, because a field
  // added by an extension has a negative one and must still be listed. Being hidden with a role of
  // 0 or below is what sets the system fields apart.
  for (fields->First(); !fields->Eof(); fields->Next())
    if (!(fields->Hidden() && fields->FieldRole() <= 0)) names.push_back(fields->FieldName());
  // Sorting goes by bytes, which puts "Имя" before "Код" and "Код" before "Новое"; expected lists
  // have to be written in that order.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LayerExtensions, FieldsAreAddedToTheirLayerOnly) {
  const Metadata& m = TestMetadata();
  {
    // Read before the guard exists, this shows the stored fields alone, so "Новое" below can only
    // come from the extension.
    Ref<TLayerDescription> before = Load(m.quoted);
    EXPECT_EQ(FieldNames(*before), (std::vector<std::string>{"Имя", "Код"}));
  }
  Registered registered;
  Ref<TLayerDescription> quoted = Load(m.quoted);
  // The disabled record and the record of an unknown layer add nothing.
  EXPECT_EQ(FieldNames(*quoted), (std::vector<std::string>{"Имя", "Код", "Новое"}));
  Ref<ILayerFieldsDescription> fields = quoted->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("Новое"));
  EXPECT_EQ(fields->DisplayLabel(), "Новое поле");
  EXPECT_EQ(fields->DBName(), "STRFIELD05");
  EXPECT_EQ(fields->FieldType(), 3);
  EXPECT_EQ(fields->FieldFlags() & 0x04, 0x04);  // added by an extension
  EXPECT_LT(fields->ID(), 0);

  // The records name the layer with the apostrophe, so this one keeps its single field even with
  // extensions on.
  Ref<TLayerDescription> plain = Load(m.plain);
  EXPECT_EQ(FieldNames(*plain), (std::vector<std::string>{"Код"}));
}

TEST(LayerExtensions, HigherPriorityGoesFirstAndTheLastWordStays) {
  Registered registered;
  Ref<TLayerDescription> quoted = Load(TestMetadata().quoted);
  Ref<ILayerFieldsDescription> fields = quoted->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("Код"));
  // Priority 10 is applied first and sets "десять", then priority 5 overwrites it with "пять". The
  // lowest priority therefore has the last word.
  EXPECT_EQ(fields->DisplayLabel(), "пять");
  EXPECT_EQ(fields->FieldFlags() & 0x08, 0x08);  // changed by an extension
  ASSERT_TRUE(fields->Find("Имя"));
  EXPECT_TRUE(fields->FieldByName("DisplayLabel")->IsNull());  // the null mark; a null value
                                                               // leaves the label alone
  // Nothing is pending: the extended rows are the loaded state.
  EXPECT_EQ(fields->Data()->UpdateStatus(), usUnmodified);
}

TEST(LayerExtensions, LayerDescriptionsAreExtendedByAliasIgnoringCase) {
  Registered registered;
  EXPECT_EQ(Load(TestMetadata().quoted)->Name(), "Переименованный");
  EXPECT_EQ(Load(TestMetadata().plain)->Name(), "Слой без кавычки");
}

TEST(LayerExtensions, RowsOfAllLayersTakeTheirOwnExtensions) {
  Registered registered;
  auto all = MakeRef<TLayerDescription>(true);
  all->SetQueryManager(Connection());
  // One load covers every layer here, so each record has to be matched to rows by its own
  // LAYERALIAS and not by the identifier being opened. The copies must then equal what reading the
  // layers alone gives.
  all->Open(-1);
  Ref<TLayerDescription> quoted = TLayerDescription::CreateFrom(all, TestMetadata().quoted);
  EXPECT_EQ(FieldNames(*quoted), (std::vector<std::string>{"Имя", "Код", "Новое"}));
  Ref<TLayerDescription> plain = TLayerDescription::CreateFrom(all, TestMetadata().plain);
  EXPECT_EQ(FieldNames(*plain), (std::vector<std::string>{"Код"}));
}

}  // namespace

// --- A database of its own for the configuration failures and the field extras ---

namespace {

// The alias of the field extension layer is fixed, and the shared database already has a complete
// one. A separate database lets this test build an incomplete layer and delete all rows of
// LayerData without touching the other tests.
TTestDatabase& OtherDatabase() {
  static TTestDatabase database;
  return database;
}

TEST(LayerExtensions, AnExtensionLayerWithoutItsRequiredFieldsIsReportedAndSkipped) {
  Ref<TQueryManager> qm = OtherDatabase().Connect();
  TMetadataBuilder b(*qm);
  const int layer = b.AddLayer("Тест.Без приоритета", "Слой");
  b.AddField(layer, FieldSpec("Код", "STRFIELD00", 3, 1));
  // This extension layer starts without its priority field. The record added to it must have no
  // effect until that field exists.
  const int extension = b.AddSystemLayer(Ulayerextensions::kFieldsExtensionAlias, "Расширения");
  b.AddField(extension, FieldSpec("Extensions_Отключено", "INTFIELD00", 1, 2));
  b.AddField(extension, FieldSpec("FieldName", "STRFIELD01", 3, 1));
  b.AddRow(extension, {{"INTFIELD00", 0}, {"STRFIELD01", "Новое"}});

  Registered registered;
  // The host has to be in place before Open, which is where the message is raised.
  TRecordingModalHostScope host;
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(qm);
  description->Open(layer);
  // The layer still opens with its stored field: a badly configured extension is left out and does
  // not stop the load.
  EXPECT_EQ(FieldNames(*description), std::vector<std::string>{"Код"});
  ASSERT_EQ(host.Shown().size(), 1u);
  EXPECT_EQ(host.Shown()[0].Text,
            "В слое расширений Платформа.ДескрипторыБлоков.РасширенияПолейСлоя отсутствует "
            "обязательное поле Extensions_Приоритет");
  EXPECT_EQ(host.Shown()[0].Caption, "Ошибка настройки системных данных");
  EXPECT_EQ(host.Shown()[0].Icon, 0x10);

  // With the priority field in place the extension applies.
  b.AddField(extension, FieldSpec("Extensions_Приоритет", "INTFIELD01", 1, 2));
  b.AddField(extension, FieldSpec("LAYERALIAS", "STRFIELD00", 3, 2));
  b.AddField(extension, FieldSpec("RECORDINDEX", "", 1, 3));
  b.AddField(extension, FieldSpec("NATURALKEYPOS", "INTFIELD02", 1, 2));
  b.AddField(extension, FieldSpec("LINKEDFIELDNAME", "STRFIELD02", 3, 2));
  b.AddField(extension, FieldSpec("FORMULA", "STRFIELD03", 3, 2));
  b.AddField(extension, FieldSpec("FieldType", "INTFIELD03", 1, 2));
  b.AddField(extension, FieldSpec("FieldRole", "INTFIELD04", 1, 2));
  // The first record has neither a priority nor a layer alias, so it is removed and only the two
  // records below take part.
  qm->ExecQuery("delete from LayerData");
  b.AddRow(extension, {{"INTFIELD00", 0},
                       {"INTFIELD01", 1},
                       {"STRFIELD00", "Тест.Без приоритета"},
                       {"STRFIELD01", "Новое"},
                       {"STRFIELD02", "Код"},
                       {"STRFIELD03", std::string(600, 'x')},
                       {"INTFIELD02", 1},
                       {"INTFIELD03", 3},
                       {"INTFIELD04", 2}});
  // Priority 0 puts this record after the one above. It names a master field that the layer lacks,
  // so it must be reported while the record before it stays applied.
  b.AddRow(extension, {{"INTFIELD00", 0},
                       {"INTFIELD01", 0},
                       {"STRFIELD00", "Тест.Без приоритета"},
                       {"STRFIELD01", "Код"},
                       {"STRFIELD02", "Нет такого"}});
  // The same object is opened a second time and has to pick up the fields and records written
  // since the first.
  description->Open(layer);
  EXPECT_EQ(FieldNames(*description), (std::vector<std::string>{"Код", "Новое"}));
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("Код"));
  // The record gives its master field by name, but the description stores an identifier. It is
  // noted here, while the cursor is on "Код", to compare with the link of "Новое".
  const int codeID = fields->ID();
  ASSERT_TRUE(fields->Find("Новое"));
  EXPECT_EQ(fields->LinkedField().AsInteger(), codeID);
  EXPECT_EQ(fields->NaturalKey(), 1);
  EXPECT_TRUE(fields->SaveIntoDB());
  EXPECT_EQ(fields->Formula(), std::string(600, 'x'));  // split over the two formula columns
  // The first column takes 512 of the 600 characters, which leaves 88 for the second; Formula
  // joins the two parts again.
  EXPECT_EQ(fields->FieldByName("Formula1")->AsString().size(), 512u);
  // The record naming a master field the layer lacks is reported with its keys and ID.
  ASSERT_EQ(host.Shown().size(), 2u);
  // Searching backwards from position 0 matches only at the start of the text. The identifier that
  // follows "ID=" depends on the database, so the rest of the message is checked separately.
  EXPECT_EQ(
      host.Shown()[1].Text.rfind("Ошибка при применении расширений из записи: FieldName=Код; \n"
                                 "ID=",
                                 0),
      0u)
      << host.Shown()[1].Text;
  EXPECT_NE(host.Shown()[1].Text.find(": \nНе найдено главное поле Нет такого в слое "
                                      "Тест.Без приоритета"),
            std::string::npos);
}

}  // namespace

// --- System data ---

namespace {

// The tests of system data share this database and add rows to one registry, apart from the layers
// of the tests above.
TTestDatabase& SystemDataDatabase() {
  static TTestDatabase database;
  return database;
}

struct SystemLayer {
  int data = 0;
  int extension = 0;
};

// A system layer ("Код" key, "Название") with its rows and an extension layer of the same shape.
SystemLayer AddSystemLayer(TMetadataBuilder& b, const std::string& alias, bool keyed,
                           const std::vector<std::pair<const char*, const char*>>& rows) {
  // Both layers use the same columns for "Код" and "Название", so records and rows can be compared
  // field by field. With keyed false, "Код" gets role 2 instead of 1 in the extension layer, which
  // leaves that layer without a key.
  SystemLayer s;
  s.data = b.AddSystemLayer(alias, alias);
  b.AddField(s.data, FieldSpec("Код", "STRFIELD00", 3, 1));
  b.AddField(s.data, FieldSpec("Название", "STRFIELD01", 3, 2));
  for (auto [code, name] : rows) b.AddRow(s.data, {{"STRFIELD00", code}, {"STRFIELD01", name}});
  s.extension = b.AddSystemLayer(alias + ".Расширения", "Расширения");
  b.AddField(s.extension, FieldSpec("Extensions_Отключено", "INTFIELD00", 1, 2));
  b.AddField(s.extension, FieldSpec("Extensions_Приоритет", "INTFIELD01", 1, 2));
  b.AddField(s.extension, FieldSpec("Extensions_УдалениеЗаписи", "INTFIELD02", 1, 2));
  b.AddField(s.extension, FieldSpec("Код", "STRFIELD00", 3, keyed ? 1 : 2));
  b.AddField(s.extension, FieldSpec("Название", "STRFIELD01", 3, 2));
  b.AddRow(b.AddSystemLayer("Не используется " + alias, "-"), {});  // rows of other layers
  return s;
}

// A registry row ties a layer's alias to the alias of its extension layer, the one AddSystemLayer
// builds by appending ".Расширения". Without such a row the extension layer is not used.
void Register(TMetadataBuilder& b, int registry, const std::string& alias,
              const std::string& formulas = {}) {
  b.AddRow(registry, {{"INTFIELD00", 0},
                      {"STRFIELD00", alias},
                      {"STRFIELD01", alias + ".Расширения"},
                      {"STRFIELD05", formulas},
                      {"INTFIELD01", 1},
                      {"INTFIELD02", 1}});
}

// The registry layer of the database (made on first use).
int RegistryLayer(TMetadataBuilder& b, TQueryManager& qm) {
  // Whichever test comes first creates the registry and the next one finds it, so the two can run
  // in either order. The alias goes in as a parameter and needs no quoting.
  TSqlParams p;
  p.SetParam("A", Ulayerextensions::kSystemDataRegistryAlias);
  Ref<TStaticSet> found = qm.OpenQuery("select ID from Layers where Alias=@A", p);
  if (!found->IsEmpty()) return found->FieldByName("ID")->AsInteger();
  return b.AddSystemLayer(Ulayerextensions::kSystemDataRegistryAlias, "Реестр");
}

std::vector<std::string> Rows(TStaticSet& data) {
  std::vector<std::string> rows;
  // Walks the whole set and leaves the cursor at its end, so a caller must Locate again before
  // reading a field. A minus sign sorts before digits, so rows with negative identifiers, the
  // added ones, come first in the result.
  for (data.First(); !data.Eof(); data.Next())
    rows.push_back(data.FieldByName("ID")->AsString() + ":" + data.FieldByName("Код")->AsString() +
                   "=" + data.FieldByName("Название")->AsString());
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(LayerExtensions, SystemDataIsUpdatedAddedAndDeletedByKeys) {
  Ref<TQueryManager> qm = SystemDataDatabase().Connect();
  TMetadataBuilder b(*qm);
  const int registry = RegistryLayer(b, *qm);
  // "Тест.D" is again the other alias cut at its apostrophe, and both layers hold a row "A", so a
  // mix-up between them would show in the rows.
  SystemLayer quoted = AddSystemLayer(b, "Тест.D'Art", true, {{"A", "Альфа"}, {"B", "Бета"}});
  SystemLayer plain = AddSystemLayer(b, "Тест.D", true, {{"A", "Альфа"}});
  SystemLayer unkeyed = AddSystemLayer(b, "Тест.Без ключей", false, {{"A", "Альфа"}});
  Register(b, registry, "Тест.D'Art", "Название=Название");
  Register(b, registry, "Тест.D");
  Register(b, registry, "Тест.Без ключей");
  // A null name is stored as null. With remove set to 1 the record needs just the key, as the row
  // is to be deleted and not filled.
  auto record = [&](int layer, const char* code, const char* name, int remove) {
    b.AddRow(layer, {{"INTFIELD00", 0},
                     {"INTFIELD01", 1},
                     {"INTFIELD02", remove},
                     {"STRFIELD00", code},
                     {"STRFIELD01", name ? Variant(name) : Variant::Null()}});
  };
  record(quoted.extension, "a", "Альфа+", 0);  // keys compare ignoring case
  record(quoted.extension, "C", "Цэ", 0);
  record(quoted.extension, "B", nullptr, 1);
  record(plain.extension, "D", "Дэ", 0);
  record(unkeyed.extension, "A", "Не применится", 0);

  // Extensions kept from an earlier test would not include the registry rows just written, so they
  // are dropped before the first load.
  Ulayerextensions::DropSystemDataExtensions();
  auto load = [&](const std::string& alias) {
    Ref<TStaticSet> data = Ulayerextensions::LoadLayerDataByAlias(alias, {}, *qm);
    // LoadLayerExtensions takes no connection as an argument, so the data set has to carry it.
    data->SetQueryManager(Ref<IInterface>(qm));
    return data;
  };
  Ref<TStaticSet> quotedData = load("Тест.D'Art");
  // The identifier is noted before the extension runs, because updating a row must change its
  // fields and keep its identity.
  const std::string idA = [&] {
    quotedData->Locate("Код", Variant("A"));
    return quotedData->FieldByName("ID")->AsString();
  }();
  // Two rows go in and two come out: "A" is updated by the record "a", "B" is deleted and "C" is
  // added. The alias is passed in lower case, so the registry lookup must ignore case as well.
  EXPECT_TRUE(Ulayerextensions::LoadLayerExtensions(-1, *quotedData, "тест.d'art", false));
  // The key is one of the copied fields, so the record's spelling of it is taken too. New rows
  // count down from -1 for the whole process.
  ASSERT_TRUE(quotedData->Locate("Код", Variant("C")));
  const int newID = quotedData->FieldByName("ID")->AsInteger();
  EXPECT_LT(newID, 0);
  EXPECT_EQ(Rows(*quotedData),
            (std::vector<std::string>{std::to_string(newID) + ":C=Цэ", idA + ":a=Альфа+"}));
  EXPECT_EQ(quotedData->UpdateStatus(), usUnmodified);

  // The other layer takes only its own extension; its new row continues the count.
  Ref<TStaticSet> plainData = load("Тест.D");
  EXPECT_TRUE(Ulayerextensions::LoadLayerExtensions(-1, *plainData, "Тест.D", false));
  ASSERT_EQ(Rows(*plainData).size(), 2u);
  // The new row sorts first. If "C" received -1, "D" receives -2; the check is relative because
  // rows added earlier in the process move the starting point.
  EXPECT_EQ(Rows(*plainData)[0], std::to_string(newID - 1) + ":D=Дэ");

  // No registry row: nothing happens.
  Ref<TStaticSet> again = load("Тест.D");
  EXPECT_FALSE(Ulayerextensions::LoadLayerExtensions(-1, *again, "Тест.Нет", false));
  EXPECT_FALSE(Ulayerextensions::LoadLayerExtensions(-1, *again, "", false));

  TRecordingModalHostScope host;
  Ref<TStaticSet> unkeyedData = load("Тест.Без ключей");
  // The extension layer has no field of role 1, so its records cannot be matched to rows. This is
  // reported, the call returns false and the single row stays as it was.
  EXPECT_FALSE(Ulayerextensions::LoadLayerExtensions(-1, *unkeyedData, "Тест.Без ключей", false));
  ASSERT_EQ(host.Shown().size(), 1u);
  EXPECT_EQ(host.Shown()[0].Text, "Не задано ключей для расширения слоя Тест.Без ключей");
  EXPECT_EQ(Rows(*unkeyedData).size(), 1u);
}

TEST(LayerExtensions, LayerDataByAliasNamesTheColumnsByTheirFields) {
  Ref<TQueryManager> qm = SystemDataDatabase().Connect();
  TMetadataBuilder b(*qm);
  const int layer = b.AddSystemLayer("Тест.Данные'", "Данные");
  b.AddField(layer, FieldSpec("Код", "STRFIELD00", 3, 1));
  // A field may be spread over two columns, which are joined into one value: "Иван" and "ов" read
  // as "Иванов".
  b.AddField(layer, FieldSpec("Полное", "STRFIELD01, STRFIELD02", 3, 2));
  b.AddField(layer, FieldSpec("Служебное", "INTFIELD00", 1, 3));
  b.AddRow(layer, {{"STRFIELD00", "K"}, {"STRFIELD01", "Иван"}, {"STRFIELD02", "ов"}});

  Ref<TStaticSet> data = Ulayerextensions::LoadLayerDataByAlias("тест.данные'", {}, *qm);
  ASSERT_TRUE(data);
  ASSERT_EQ(data->RecordCount(), 1);
  EXPECT_EQ(data->FieldByName("Полное")->AsString(), "Иванов");
  EXPECT_EQ(data->FindField("Служебное"), nullptr);  // role 3 is not read
  Ref<TStaticSet> only = Ulayerextensions::LoadLayerDataByAlias("Тест.Данные'", "Код", *qm);
  // Asking for "Код" alone still gives two columns, since the row identifier comes along.
  EXPECT_EQ(only->FieldCount(), 2);
  EXPECT_FALSE(Ulayerextensions::LoadLayerDataByAlias("Тест.Нет такого", {}, *qm));

  const int empty = b.AddSystemLayer("Тест.Пустой", "Пустой");
  b.AddField(empty, FieldSpec("Код", "STRFIELD00", 3, 1));
  // A known layer without rows returns a data set that is not open, while the unknown alias above
  // returns no data set at all. Callers have to check for both before reading.
  Ref<TStaticSet> none = Ulayerextensions::LoadLayerDataByAlias("Тест.Пустой", {}, *qm);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->Active());

  // A column name from metadata that is no identifier never reaches the server.
  const int bad = b.AddSystemLayer("Тест.Плохой", "Плохой");
  b.AddField(bad, FieldSpec("Код", "STRFIELD00); drop table Layers; --", 3, 1));
  EXPECT_ANY_THROW(Ulayerextensions::LoadLayerDataByAlias("Тест.Плохой", {}, *qm));
}

}  // namespace

namespace {

TEST(LayerExtensions, OperationsRunAfterTheRecordsAndBadOnesAreReported) {
  Ref<TQueryManager> qm = SystemDataDatabase().Connect();
  TMetadataBuilder b(*qm);
  Ulayerextensions::DropSystemDataExtensions();
  const int registryID = RegistryLayer(b, *qm);

  // The names layer knows "E" but not "F", so the operation has one row to fill and one it must
  // leave alone.
  const int names = b.AddSystemLayer("Тест.Имена", "Имена");
  b.AddField(names, FieldSpec("Код", "STRFIELD00", 3, 1));
  b.AddField(names, FieldSpec("Имя", "STRFIELD01", 3, 2));
  b.AddRow(names, {{"STRFIELD00", "E"}, {"STRFIELD01", "Эпсилон"}});

  SystemLayer op = AddSystemLayer(b, "Тест.Операции", true, {{"E", "е"}});
  // The formula names the layer to look in, the field to match on, and the pair target=source. For
  // "E" it copies "Эпсилон" from "Имя" into "Название".
  Register(b, registryID, "Тест.Операции", "РазыменоватьПосле(Тест.Имена, Код, Название=Имя)");
  b.AddRow(op.extension,
           {{"INTFIELD00", 0}, {"INTFIELD01", 1}, {"STRFIELD00", "F"}, {"STRFIELD01", "ф"}});
  SystemLayer bad = AddSystemLayer(b, "Тест.Плохие формулы", true, {{"E", "е"}});
  // This formula stops after the layer name and so has too few parameters to be carried out.
  Register(b, registryID, "Тест.Плохие формулы", "РазыменоватьДо(Тест.Имена)");
  b.AddRow(bad.extension,
           {{"INTFIELD00", 0}, {"INTFIELD01", 1}, {"STRFIELD00", "F"}, {"STRFIELD01", "ф"}});

  Ref<TStaticSet> data = Ulayerextensions::LoadLayerDataByAlias("Тест.Операции", {}, *qm);
  data->SetQueryManager(Ref<IInterface>(qm));
  EXPECT_TRUE(Ulayerextensions::LoadLayerExtensions(-1, *data, "Тест.Операции", false));
  ASSERT_TRUE(data->Locate("Код", Variant("E")));
  EXPECT_EQ(data->FieldByName("Название")->AsString(), "Эпсилон");  // from the names layer
  ASSERT_TRUE(data->Locate("Код", Variant("F")));
  EXPECT_EQ(data->FieldByName("Название")->AsString(), "ф");  // no name for F: kept

  // Collecting starts only now, so the single message counted below belongs to the bad formula.
  TRecordingModalHostScope host;
  Ref<TStaticSet> badData = Ulayerextensions::LoadLayerDataByAlias("Тест.Плохие формулы", {}, *qm);
  badData->SetQueryManager(Ref<IInterface>(qm));
  EXPECT_FALSE(Ulayerextensions::LoadLayerExtensions(-1, *badData, "Тест.Плохие формулы", false));
  ASSERT_EQ(host.Shown().size(), 1u);
  EXPECT_EQ(host.Shown()[0].Text,
            "Ошибка в формулах полей расширения для слоя: Тест.Плохие формулы: \n"
            "Недостаточно параметров в формуле: РазыменоватьДо(Тест.Имена)\n");
  // The record for "F" was not added either: an error in the formulas holds back the whole
  // extension of the layer, not just the operation.
  EXPECT_EQ(badData->RecordCount(), 1);
}

}  // namespace
