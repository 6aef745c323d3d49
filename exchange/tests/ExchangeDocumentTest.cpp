// The exchange document's rules over a layer of the test database: records written as "Объект"
// elements and read back through a file, the null list, versions, enumerations, blobs, and
// natural-key texts checked against the keys real saves store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <random>

#include "exchange/document/ExchangeDocument.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"

using namespace Uexchangedocument;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

//! The fields written and read, in writing order.
const std::vector<std::string> kFields = {"Группа", "Код", "Name",    "Сумма",
                                          "Дата",   "Вид", "Картинка"};

// Builds a layer with a field of each kind the document treats differently: texts, a number, a
// date, an enumeration and a blob. Helpers append records, write the current one as an element and
// read an element back into the current record.
class ExchangeDocumentTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    OfferDatabaseGenerators();
    // A fatal assertion in the base set-up only leaves the function it stands in, so the failure
    // has to be tested for here before `Builder` is used.
    if (HasFatalFailure()) return;
    // The counter lasts for the whole process, so every test gets a layer and an enumeration under
    // names not used before, such as "Тест.Обмен.Документ.1" and then "Тест.Обмен.Документ.2".
    static int counter = 0;
    alias_ = "Тест.Обмен.Документ." + std::to_string(++counter);
    layerId_ = Builder->AddLayer(alias_, "Документ обмена");
    enumId_ = Builder->AddEnum("Тест.Обмен.Виды." + std::to_string(counter),
                               {{1, "Первый"}, {2, "Второй"}});
    Builder->AddField(layerId_, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layerId_, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec group = FieldSpec("Группа", "STRFIELD01", 3, 2);
    // The part numbers fix the order within the key: "Группа" comes first and "Код" second,
    // whatever the order of fields or attributes. A record with "г" and "0801" has the key
    // "г,0801".
    group.NaturalKey = 1;
    Builder->AddField(layerId_, group);
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    code.NaturalKey = 2;
    Builder->AddField(layerId_, code);
    Builder->AddField(layerId_, FieldSpec("Name", "STRFIELD02", 3, 2));
    Builder->AddField(layerId_, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    Builder->AddField(layerId_, FieldSpec("Дата", "DATEFIELD00", 5, 2));
    TFieldSpec kind = FieldSpec("Вид", "INTFIELD00", 8, 2);
    kind.EnumRef = enumId_;
    Builder->AddField(layerId_, kind);
    Builder->AddField(layerId_, FieldSpec("Картинка", "BLOB2", 16, 2));
    // The layer is opened last, once all its fields have been described.
    layer_ = Open();
  }
  Ref<ILayer> Open() {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias_));
    // Customizing is done only when the data has no fields yet; the helpers find the fields by
    // name and need them to exist.
    if (layer->GetData()->FieldCount() == 0) layer->Customize(1);
    dynamic_cast<TLayer*>(layer.get())->Open(Ref<IInterface>(CoVariables::Create()), false);
    return layer;
  }
  TStaticSet& Data() { return *layer_->GetData(); }
  //! Appends a record with texts (an absent name stays null).
  void Append(const std::vector<std::pair<std::string, std::string>>& values) {
    Data().Append();
    for (const auto& [name, text] : values) Data().FieldByName(name)->SetAsString(text);
    Data().Post();
  }
  //! The current record written as an "Объект" element of `document`'s root.
  TXmlElement Write(const Ref<TXmlDocument>& document) {
    // Writes in the order of `kFields`, which also fixes the order of names in the null list. The
    // enumeration's id is passed for "Вид" alone, and 0 tells the writer that a field has none.
    TXmlElement object = document->CreateElement(kObjectElement);
    document->DocumentElement().AppendChild(object);
    TObjectWriter writer(object);
    for (const std::string& name : kFields)
      writer.WriteField(name, *Data().FieldByName(name), Manager->GetEnumStore().get(),
                        name == "Вид" ? enumId_ : 0);
    // The null list is complete only after the last field, and it is expected as the last
    // attribute, so this call must follow all the writes.
    writer.Finish();
    return object;
  }
  //! Reads every field of `object` into the current record.
  void Read(const TXmlElement& object, int version) {
    // Reads into the record the data set stands on, so a test must append or select one first.
    // `version` decides what happens to fields the element does not mention.
    Data().Edit();
    for (const std::string& name : kFields)
      ReadField(object, *Data().FieldByName(name), version, Manager->GetEnumStore().get(),
                name == "Вид" ? enumId_ : 0);
    Data().Post();
  }
  // Nulls get a text of their own, so that a cleared field and an empty text cannot be taken for
  // each other.
  std::string Text(const std::string& name) {
    TField* field = Data().FieldByName(name);
    return field->IsNull() ? "<null>" : field->AsString();
  }
  // Opens a description by the layer's id alone, for layers that are described in the database but
  // never opened as data. The query manager has to be set before Open reads from it.
  Ref<ILayerDescription> Description(int id) {
    Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
    description->SetQueryManager(Database);
    description->Open(id);
    return Ref<ILayerDescription>(description);
  }

  std::string alias_;
  int layerId_ = 0;
  int enumId_ = 0;
  Ref<ILayer> layer_;
};

TEST_F(ExchangeDocumentTest, TheRootCarriesClassThenVersion) {
  Ref<TXmlDocument> document = CreateExchangeDocument("Документ", alias_);
  // The attributes are compared as a list of pairs, so their order counts as well as their values.
  EXPECT_EQ(document->DocumentElement().Attributes(),
            (Pairs{{"Класс", alias_}, {"ВерсияСинхронизатора", "100"}}));
  TDocumentAttributes read = ReadDocumentAttributes(document->DocumentElement());
  EXPECT_EQ(read.Class, alias_);
  EXPECT_EQ(read.Version, 100);
  EXPECT_FALSE(read.MatchByNaturalKey);
  // A "0" reads as false, the same as an absent attribute, so it is the value and not the mere
  // presence that switches an option on.
  document->DocumentElement().SetAttribute("MatchByNaturalKey", "0");
  document->DocumentElement().SetAttribute("ОтключитьКонтрольНатуральногоКлюча", "1");
  read = ReadDocumentAttributes(document->DocumentElement());
  EXPECT_FALSE(read.MatchByNaturalKey);
  EXPECT_TRUE(read.NoNaturalKeyControl);
}

TEST_F(ExchangeDocumentTest, ARecordOfNullsIsOneObjectWithOnlyItsNullList) {
  Append({{"Name", ""}});  // an empty text is written as a null
  Ref<TXmlDocument> document = CreateExchangeDocument("Документ", alias_);
  TXmlElement object = Write(document);
  // All seven names are listed in writing order, the blob included, although reading never clears
  // a blob because of this list.
  EXPECT_EQ(object.Attributes(),
            (Pairs{{kNullFieldsAttribute, "Группа,Код,Name,Сумма,Дата,Вид,Картинка"}}));
  EXPECT_FALSE(object.HasChildNodes());
}

TEST_F(ExchangeDocumentTest, ARecordComesBackFromAFile) {
  // An XML parser turns a raw tab or line break in an attribute into a blank unless it is written
  // as a character reference. A form feed is not allowed in XML 1.0 in any form, so it alone is
  // expected to change.
  Append({{"Код", "0801"},
          {"Name", "таб\tперевод\nвозврат\rстраница\fконец"},
          {"Сумма", "125000,5"},
          {"Дата", "20251231"},
          {"Вид", "2"}});
  Data().Edit();
  // The length is given because the bytes include a zero; built from the literal alone, the string
  // would end after 8 of its 10 bytes.
  Data().FieldByName("Картинка")->SetAsString(std::string("\x89PNG\r\n\x1a\n\x00\xff", 10));
  Data().Post();
  Ref<TXmlDocument> document = CreateExchangeDocument("Документ", alias_);
  TXmlElement object = Write(document);
  EXPECT_EQ(object.GetAttribute("Вид"), "Второй");  // an enumeration by its item's name
  EXPECT_EQ(object.GetAttribute(kNullFieldsAttribute), "Группа");
  EXPECT_EQ(object.Attributes().back().first, kNullFieldsAttribute);
  ASSERT_TRUE(object.FirstChildElement("Картинка"));

  // The process id in the name keeps test processes that run at the same time from using one file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("exchange-" + std::to_string(getpid()) + ".xml"))
          .string();
  document->SaveFile(path);
  Ref<TXmlDocument> read = TXmlDocument::Create();
  read->LoadFile(path);
  std::filesystem::remove(path);
  // The record read into starts with a value in "Группа", so finding a null there afterwards
  // proves that the null list cleared it.
  Append({{"Группа", "прежняя"}});
  Read(read->DocumentElement().FirstChildElement(kObjectElement), kWriterVersion);
  EXPECT_EQ(Text("Группа"), "<null>");
  EXPECT_EQ(Text("Код"), "0801");
  EXPECT_EQ(Text("Name"), "таб\tперевод\nвозврат\rстраница конец");  // the form feed is a blank
  EXPECT_EQ(Text("Сумма"), Data().FieldByName("Сумма")->AsString());
  // Compared as a number, so the result does not depend on the decimal separator used in texts.
  EXPECT_DOUBLE_EQ(Data().FieldByName("Сумма")->AsFloat(), 125000.5);
  EXPECT_EQ(Text("Дата"), "20251231");  // a date of this type is a number of its digits
  EXPECT_EQ(Text("Вид"), "2");
  EXPECT_EQ(Text("Картинка"), std::string("\x89PNG\r\n\x1a\n\x00\xff", 10));
}

TEST_F(ExchangeDocumentTest, AnAbsentFieldIsClearedBeforeVersion100AndKeptFrom100On) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  // "Name" is neither given nor listed as null, so its fate depends on the version alone. "Сумма"
  // and "Картинка" are both listed, to show that the list acts on one and not on the other.
  document->LoadXml(
      "<Документ><Объект Код=\"0801\" Internal_NullFields=\"Сумма,Картинка\"/></Документ>");
  const TXmlElement object = document->DocumentElement().FirstChildElement(kObjectElement);
  struct Case {
    int version;
    std::string name;
  };
  for (const Case& c : std::vector<Case>{{99, "<null>"}, {100, "старое"}, {0, "<null>"}}) {
    SCOPED_TRACE(c.version);
    // Each version gets a new record with old values in it, so nothing cleared in one case can
    // pass for the result of the next.
    Append({{"Name", "старое"}, {"Сумма", "5"}});
    Data().Edit();
    Data().FieldByName("Картинка")->SetAsString("байты");
    Data().Post();
    Read(object, c.version);
    EXPECT_EQ(Text("Код"), "0801");
    EXPECT_EQ(Text("Name"), c.name);
    EXPECT_EQ(Text("Сумма"), "<null>");    // listed: cleared in both versions
    EXPECT_EQ(Text("Картинка"), "байты");  // the null list never clears a blob
  }
}

TEST_F(ExchangeDocumentTest, AnUnknownEnumerationNameIsStoredAsItStands) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  document->LoadXml("<Д><Объект Вид=\"первый\"/><Объект Вид=\"7\"/></Д>");
  std::vector<TXmlElement> objects = document->DocumentElement().ChildElements();
  // A record of nulls takes both readings in turn, so the "7" must also replace the 1 stored by
  // the first.
  Append({});
  Read(objects[0], kWriterVersion);
  // The small-letter "первый" finds the item "Первый" and is stored as its number 1. The text "7"
  // matches no item name and goes into the field unchanged.
  EXPECT_EQ(Text("Вид"), "1");  // item names are found whatever their letter case
  Read(objects[1], kWriterVersion);
  EXPECT_EQ(Text("Вид"), "7");
}

TEST_F(ExchangeDocumentTest, NaturalKeysAreTheKeysTheSaveStores) {
  // Parts are joined by a comma, and a part with a blank or a comma inside is put in quotes: "1,2"
  // and "д" give "\"1,2\",д". An empty second part keeps its comma, so "x" alone gives "x,".
  struct Case {
    std::string group, code, expected;
  };
  // The first part is "Группа", the second "Код". An empty first part leaves no trace in the
  // document's key, while the save always writes the comma (see the first row's stored key).
  const std::vector<Case> cases = {
      {"", "x", "x"},          {"a b", "c", "\"a b\",c"},
      {"x", "", "x,"},         {"1,2", "д", "\"1,2\",д"},
      {"г", "0801", "г,0801"},
  };
  Ref<ILayerDescription> description = layer_->GetDescription();
  TNaturalKeyContext context;
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> values;
    // Empty parts are left out of the record and later out of the element, so both sides see an
    // absent value and not an empty text.
    if (!c.group.empty()) values.push_back({"Группа", c.group});
    if (!c.code.empty()) values.push_back({"Код", c.code});
    Append(values);
  }
  dynamic_cast<TLayer*>(layer_.get())->Save();
  TSqlParams p;
  p.SetParam("l", layerId_);
  // Ordering by ID is taken to follow the order in which the records were appended, so the row at
  // position i belongs to case i.
  Ref<TStaticSet> stored = Database->OpenQuery(
      "select STRFIELD01, STRFIELD00, NaturalKey from LayerData where LayerRef = @l order by ID",
      p);
  Ref<TXmlDocument> document = CreateExchangeDocument("Документ", alias_);
  size_t i = 0;
  for (stored->First(); !stored->Eof(); stored->Next(), ++i) {
    // at() throws if there are more rows than cases, and the count after the loop catches fewer
    // rows, so no case is skipped silently.
    const Case& c = cases.at(i);
    SCOPED_TRACE(c.expected);
    TXmlElement object = document->CreateElement(kObjectElement);
    document->DocumentElement().AppendChild(object);
    if (!c.group.empty()) object.SetAttribute("Группа", c.group);
    if (!c.code.empty()) object.SetAttribute("Код", c.code);
    const std::string key = CalcElementNaturalKey(object, description, context);
    EXPECT_EQ(key, c.expected);
    const std::string saved = stored->FieldByName("NaturalKey")->AsString();
    // For an empty group the two keys differ by the leading comma: the save stores ",x" where the
    // document gives "x". In the other cases they must be equal.
    if (c.group.empty())
      EXPECT_EQ(saved, "," + c.expected);
    else
      EXPECT_EQ(saved, key);
  }
  EXPECT_EQ(i, cases.size());
}

TEST_F(ExchangeDocumentTest, KeysComeFromTheAttributeOrTheHeaderAndOnlyForObjects) {
  Ref<ILayerDescription> description = layer_->GetDescription();
  Ref<TXmlDocument> document = TXmlDocument::Create();
  document->LoadXml("<Д><Объект Код=\"1\" Группа=\"г\" NaturalKey=\"взятый\"/><Коллекция/></Д>");
  TXmlElement object = document->DocumentElement().FirstChildElement(kObjectElement);
  TNaturalKeyContext context;
  // "Код" stands before "Группа" in the element, but the parts follow their numbers in the
  // description. The "NaturalKey" attribute is ignored until the context asks for it.
  EXPECT_EQ(CalcElementNaturalKey(object, description, context), "г,1");
  context.MatchByNaturalKey = true;
  EXPECT_EQ(CalcElementNaturalKey(object, description, context), "взятый");
  try {
    // The refusal depends on the element's name and comes even though the context would take a
    // ready key from an attribute.
    CalcElementNaturalKey(document->DocumentElement().FirstChildElement("Коллекция"), description,
                          context);
    FAIL() << "computed";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Формат описания докуента не поддерживается.");
    EXPECT_EQ(e.Method(), "Вычисление натурального ключа");
  }

  // A detail row's reference to its header takes the header's key from two levels up.
  const std::string header = alias_ + ".Заголовок", detail = alias_ + ".Строки";
  const int headerId = Builder->AddLayer(header, "Заголовок");
  Builder->AddField(headerId, FieldSpec("ID", "ID", 1, 0));
  TFieldSpec number = FieldSpec("Номер", "STRFIELD00", 3, 1);
  number.NaturalKey = 1;
  Builder->AddField(headerId, number);
  const int detailId = Builder->AddLayer(detail, "Строки");
  Builder->AddField(detailId, FieldSpec("ID", "ID", 1, 0));
  // The detail's first key part is a reference whose class is the header layer. Its value in the
  // document can come either from the attribute or from the header's own key.
  TFieldSpec link = FieldSpec("Документ", "INTFIELD00", 13, 2);
  link.ClsName = header;
  link.AggregationType = 3;
  link.NaturalKey = 1;
  Builder->AddField(detailId, link);
  TFieldSpec line = FieldSpec("Строка", "STRFIELD00", 3, 1);
  line.NaturalKey = 2;
  Builder->AddField(detailId, line);
  Ref<ILayerDescription> headerDescription = Description(headerId);
  Ref<ILayerDescription> detailDescription = Description(detailId);
  document->LoadXml(
      "<Д><Объект Номер=\"Н 1\"><Строки><Объект Документ=\"чужой\" Строка=\"2\"/></Строки>"
      "</Объект></Д>");
  // The row's parent is "Строки" and the parent of that is the header's "Объект", which is where
  // the key is taken from.
  TXmlElement row = document->SelectSingleNode("//Строки/Объект").AsElement();
  // Drops MatchByNaturalKey set above; the row has no "NaturalKey" attribute, and its key is to be
  // computed from its parts.
  context = {};
  // Tells which layer is the header of a given one and returns an empty reference for the rest.
  // The lambda captures locals by reference, so it may only be called while they exist.
  context.HeaderOf = [&](const Ref<ILayerDescription>& layer) {
    return layer->ID() == detailId ? headerDescription : Ref<ILayerDescription>();
  };
  // The header's key replaces the attribute "чужой". It is quoted once for its blank, and then the
  // row's own "2" follows.
  EXPECT_EQ(CalcElementNaturalKey(row, detailDescription, context), "\"Н 1\",2");
  context.HeaderOf = nullptr;  // no header known: the attribute itself
  EXPECT_EQ(CalcElementNaturalKey(row, detailDescription, context), "чужой,2");
}

TEST_F(ExchangeDocumentTest, DependentRecordsAreOrderedByTheirKeysAsBytes) {
  Ref<TXmlDocument> document = CreateExchangeDocument("Документ", alias_);
  TXmlElement object = document->CreateElement(kObjectElement);
  document->DocumentElement().AppendChild(object);
  TObjectWriter writer(object);
  TRecordsWriter records(writer.WriteRecords("Строки", alias_ + ".Строки"));
  // In UTF-8 "Б" is D0 91 and "б" is D0 B1, both above the "a" at 61, so byte order gives empty,
  // "a", "Б", "б", "б". No alphabet or letter case rule takes part.
  for (const std::string key : {"б", "a", "б", "Б", ""})
    records.Insert(key).SetAttribute("Ключ", key.empty() ? "-" : key);
  writer.Finish();
  std::vector<std::string> order;
  for (const TXmlElement& row : object.FirstChildElement("Строки").ChildElements())
    order.push_back(row.GetAttribute("Ключ"));
  EXPECT_EQ(order, (std::vector<std::string>{"-", "a", "Б", "б", "б"}));
  EXPECT_EQ(object.FirstChildElement("Строки").GetAttribute("Класс"), alias_ + ".Строки");
}

}  // namespace

namespace {

// Placing by key against the literal walk: every element inserted before the first child whose
// key is greater, on random keys with repeats; the documents must come out byte-identical.
TEST(RecordsWriterTest, PlacingByKeyGivesTheOrderOfTheLiteralWalk) {
  std::mt19937 random(20261217);
  // Each round starts with two equal documents and puts the same 40 elements into both, one
  // through the writer and one by the plain walk.
  for (int round = 0; round < 20; ++round) {
    Ref<TXmlDocument> placed = TXmlDocument::Create();
    placed->LoadXml("<Д><Строки/></Д>");
    Ref<TXmlDocument> walked = TXmlDocument::Create();
    walked->LoadXml("<Д><Строки/></Д>");
    TRecordsWriter writer(placed->DocumentElement().FirstChildElement("Строки"));
    TXmlElement walkedRecords = walked->DocumentElement().FirstChildElement("Строки");
    for (int i = 0; i < 40; ++i) {
      // Six letters with or without "ж" allow only 12 different keys, so 40 elements are bound to
      // repeat some. The two-byte "ж" also gives keys that begin with another whole key, such as
      // "A" and "Aж".
      const std::string key =
          std::string(1, static_cast<char>('A' + random() % 6)) + (random() % 2 ? "ж" : "");
      TXmlElement object = writer.NewObject();
      object.SetAttribute("Ключ", key);
      // The running number tells elements of equal key apart, so the comparison also covers the
      // order among repeats.
      object.SetAttribute("N", std::to_string(i));
      writer.Place(object, key);

      TXmlElement literal = walked->CreateElement(kObjectElement);
      literal.SetAttribute("Ключ", key);
      literal.SetAttribute("N", std::to_string(i));
      TXmlElement before;
      // The test is strictly greater, so a new element goes behind those with the same key. After
      // A, B, another A is inserted before B and behind the first A.
      for (const TXmlElement& child : walkedRecords.ChildElements())
        if (child.GetAttribute("Ключ") > key) {
          before = child;
          break;
        }
      // `before` stays empty when no child has a greater key, which includes the first element of
      // all, and the new element then goes to the end.
      if (before)
        walkedRecords.InsertBefore(literal, before);
      else
        walkedRecords.AppendChild(literal);
    }
    // Compared after every round, and a mismatch stops the test with the round's number. The fixed
    // seed lets the same build repeat the same keys.
    ASSERT_EQ(placed->Xml(), walked->Xml()) << "round " << round;
  }
}

}  // namespace
