// The import of the synchronization manager over layers of the test database: records matched by
// natural key and updated or inserted, details matched, inserted and deleted, references resolved
// by the keys of their targets (also targets the same import inserted), and the save of every
// touched layer in one unit of work or nothing; the key index against a plain walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "controllers/ControllerFactory.h"
#include "exchange/controllers/FieldListControllers.h"
#include "exchange/sync/SyncKeyIndex.h"
#include "exchange/sync/SynchronizationManager.h"
#include "exchange/tests/StoredRows.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"

using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

Ref<IController> Fn(std::function<void(const Ref<IParamValues>&)> body) {
  return Ref<IController>(MakeRef<TFunctionController>(std::move(body)));
}

constexpr const char* kNoKeyControl = " ОтключитьКонтрольНатуральногоКлюча=\"1\"";
constexpr const char* kReferenceControl = "Платформа.ОтключитьКонтрольСсылочнойЦелостности";

class SyncImportTest : public TFaultyDatabaseFixture {
 protected:
  void SetUp() override {
    TFaultyDatabaseFixture::SetUp();
    static int counter = 0;
    const std::string tag = std::to_string(++counter);
    Book = "Тест.Импорт.Книга." + tag;
    Doc = "Тест.Импорт.Документ." + tag;
    Lines = "Тест.Импорт.Строки." + tag;
    const int book = AddLayer(Book);
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    code.NaturalKey = 1;
    Builder->AddField(book, code);
    Builder->AddField(book, FieldSpec("Имя", "STRFIELD01", 3, 2));

    const int lines = AddLayer(Lines);
    TFieldSpec owner = FieldSpec("Документ", "INTFIELD00", 1, 2);
    Builder->AddField(lines, owner);
    TFieldSpec line = FieldSpec("Строка", "STRFIELD00", 3, 1);
    line.NaturalKey = 1;
    Builder->AddField(lines, line);
    Builder->AddField(lines, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));

    const int doc = AddLayer(Doc);
    TFieldSpec number = FieldSpec("Номер", "STRFIELD00", 3, 1);
    number.NaturalKey = 1;
    Builder->AddField(doc, number);
    Builder->AddField(doc, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    TFieldSpec reference = FieldSpec("Книга", "INTFIELD00", 13, 2);
    reference.ClsName = Book;
    reference.AggregationType = 2;
    const int ref = Builder->AddField(doc, reference);
    TFieldSpec part = FieldSpec("КодКниги", "STRFIELD01", 3, 2);
    part.LinkedField = ref;
    part.LinkedName = "Код";
    Builder->AddField(doc, part);
    Builder->AddDetailField(doc, "Строки", Lines, "Документ=ID", 2);

    Manager_ = NewManager();
  }

  void TearDown() override {
    Manager_ = nullptr;
    TFaultyDatabaseFixture::TearDown();
  }

  int AddLayer(const std::string& alias) {
    const int id = Builder->AddLayer(alias, "Слой " + alias);
    for (const char* name : {"ID", "LayerRef"}) Builder->AddField(id, FieldSpec(name, name, 1, 0));
    return id;
  }

  Ref<TSynchronizationManager> NewManager() {
    Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
    manager->ConnectController("ПолучитьСписокПолей", Ucontrollersitf::CreateController(
                                                          TGetLayerRecordProperty::RegisteredName));
    return manager;
  }

  Ref<TXmlDocument> Document(const std::string& body, const std::string& attributes = "") {
    Ref<TXmlDocument> document = TXmlDocument::Create();
    document->LoadXml("<Компонент Класс=\"" + Doc + "\" ВерсияСинхронизатора=\"100\"" + attributes +
                      ">" + body + "</Компонент>");
    return document;
  }

  Ref<IParamValues> Import(const Ref<TXmlDocument>& document,
                           std::initializer_list<std::pair<std::string, Variant>> more = {}) {
    Ref<IParamValues> params =
        TParamValues::Create({{"ХМЛДокумент", Variant(Ref<IInterface>(document))}});
    for (const auto& [name, value] : more) params->Set_Value(name, value);
    Manager_->Import(params);
    return params;
  }

  //! Rows of a layer's table as "column|column" texts, sorted: a fresh select.
  std::vector<std::string> Stored(const std::string& alias, const std::string& columns) {
    return StoredRows(*Db(), Builder->LayerIdOf(alias), columns);
  }

  std::string Book, Doc, Lines;
  Ref<TSynchronizationManager> Manager_;
};

TEST_F(SyncImportTest, ADocumentWithoutRootImportsNothingAndFiresNoEvent) {
  int events = 0;
  Manager_->ConnectController("ПередИмпортом", Fn([&](const Ref<IParamValues>&) { ++events; }));
  Manager_->ConnectController("ПослеИмпортa", Fn([&](const Ref<IParamValues>&) { ++events; }));
  Import(TXmlDocument::Create());
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(Manager_->CommitList().empty());
  EXPECT_THAT([&] { Manager_->Import(TParamValues::Create({})); },
              ::testing::ThrowsMessage<EBaseException>(HasSubstr("Импорт описаний")));
}

TEST_F(SyncImportTest, RecordsAreUpdatedByNaturalKeyOrInsertedAgainWithDuplicateHeaders) {
  struct TCase {
    const char* What;
    const char* Body;
    bool Duplicates;
    std::vector<std::string> Rows;  // Номер|Сумма after the import
  };
  const std::vector<TCase> cases = {
      {"first import inserts",
       "<Объект Номер=\"1\" Сумма=\"10\"/><Объект Номер=\"2\" Сумма=\"20\"/>",
       false,
       {"1|10", "2|20"}},
      {"the same keys update",
       "<Объект Номер=\"1\" Сумма=\"11\"/><Объект Номер=\"2\" Сумма=\"20\"/>",
       false,
       {"1|11", "2|20"}},
      {"duplicate headers insert again",
       "<Объект Номер=\"1\" Сумма=\"12\"/>",
       true,
       {"1|11", "1|12", "2|20"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Duplicates) {
      // Records of one key are stored only by layers made with natural-key control off: a
      // document asking for it is read first, its setting then applies to the layers made anew.
      Import(Document("", kNoKeyControl), {{"СохранятьВБазуДанных", Variant(false)}});
      Import(Document(c.Body, kNoKeyControl), {{"РазрешитьДублированиеЗаголовков", Variant(true)},
                                               {"СброситьКэшДанных", Variant("1")}});
    } else {
      Import(Document(c.Body));
    }
    EXPECT_EQ(Stored(Doc, "STRFIELD00, FLOATFIELD00"), c.Rows);
  }
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get(kReferenceControl, ""), "");
}

TEST_F(SyncImportTest, AReferenceToARecordOfTheSameDocumentResolvesWithoutTheDatabase) {
  // Pass 1 sets the book's record first, then the document's reference to it.
  size_t bookDone = 0, afterImport = 0;
  Manager_->ConnectController("ПослеИмпортаСсылочнойЗаписи", Fn([&](const Ref<IParamValues>&) {
                                if (bookDone == 0) bookDone = Statements.size();
                              }));
  Manager_->ConnectController(
      "ПослеИмпортa", Fn([&](const Ref<IParamValues>&) { afterImport = Statements.size(); }));
  Ref<IParamValues> params = Import(Document("<Коллекция Класс=\"" + Book +
                                             "\"><Объект Код=\"К1\" Имя=\"книга\"/>"
                                             "</Коллекция><Объект Номер=\"1\" Книга=\"К1\"/>"),
                                    {{"СохранятьВБазуДанных", Variant(false)}});
  EXPECT_GT(bookDone, 0u);
  EXPECT_EQ(afterImport, bookDone);
  // Not saved: the layer holds the records as pending changes, the database nothing.
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  ASSERT_TRUE(layer);
  EXPECT_TRUE(layer->UpdatesPending());
  EXPECT_EQ(layer->GetData()->FieldByName("КодКниги")->AsString(), "К1");
  EXPECT_TRUE(Stored(Doc, "ID").empty());
  EXPECT_TRUE(Stored(Book, "ID").empty());
  // Saved now: both layers, the book first as it was touched first.
  Import(Document("<Коллекция Класс=\"" + Book +
                  "\"><Объект Код=\"К1\" Имя=\"книга\"/>"
                  "</Коллекция><Объект Номер=\"1\" Книга=\"К1\"/>"));
  EXPECT_EQ(Stored(Doc, "STRFIELD00, STRFIELD01"), std::vector<std::string>{"1|К1"});
  EXPECT_EQ(Stored(Book, "STRFIELD00, STRFIELD01, NaturalKey"),
            std::vector<std::string>{"К1|книга|К1"});
}

// A calculated layer over the document layer, asked for during an import (before its save):
// made anew, its source the cached layer, it reads the records as the import left them.
TEST_F(SyncImportTest, ACalculatedLayerReadsTheRecordsAsTheImportLeftThem) {
  const std::string calculated = Doc + ".Расчёт";
  const int calc = Builder->AddLayer(calculated, "Расчёт", "CalcData");
  for (const char* name : {"ID", "LayerRef"}) Builder->AddField(calc, FieldSpec(name, name, 1, 0));
  Builder->AddField(calc, FieldSpec("Номер", "STRFIELD00", 3, 1));
  TFieldSpec sum = FieldSpec("Сумма", "FLOATFIELD00", 2, 3);
  sum.Formula = "ВзятьИз(\"" + Doc + "\",\"Сумма\",\"Номер\",да)";
  Builder->AddField(calc, sum);
  auto sums = [&] {
    Ref<ILayer> layer;
    Manager_->OpenLayer(calculated, nullptr, layer);
    std::map<std::string, double> values;
    TStaticSet& data = *layer->GetData();
    for (data.First(); !data.Eof(); data.Next())
      values[data.FieldByName("Номер")->AsString()] = data.FieldByName("Сумма")->AsFloat();
    return values;
  };
  Import(Document("<Объект Номер=\"1\" Сумма=\"10\"/>"));
  Import(Document("<Объект Номер=\"1\" Сумма=\"15\"/><Объект Номер=\"2\" Сумма=\"7\"/>"),
         {{"СохранятьВБазуДанных", Variant(false)}});
  EXPECT_EQ(sums(), (std::map<std::string, double>{{"1", 15.0}, {"2", 7.0}}));
  EXPECT_EQ(Stored(Doc, "STRFIELD00, FLOATFIELD00"), std::vector<std::string>{"1|10"});
  for (const Ref<ILayer>& cached : Manager_->CachedLayers())
    EXPECT_NE(LayerAliasOf(cached), calculated) << "a calculated layer is never cached";
}

TEST_F(SyncImportTest, FailuresNameTheRecordTheLineAndTheImportStack) {
  Manager_->ConnectController("ДоИмпортаЗаписи", Fn([](const Ref<IParamValues>& params) {
                                TXmlElement element =
                                    XmlNodeOf(params->Get_AsItf("ХМЛЭлемент")).AsElement();
                                if (element.GetAttribute("Номер") == "2")
                                  throw EBaseException("запись 2 не принимается");
                              }));
  struct TCase {
    const char* What;
    std::string Body;
    std::vector<std::string> Parts;
  };
  const std::vector<TCase> cases = {
      {"a failing record in pass 0",
       "<Объект Номер=\"1\"/>\n<Объект Номер=\"2\"/>",
       {"запись 2 не принимается", "строка 2",
        "Стек импорта: ", "Импорт документа [" + Doc + "]: 2"}},
      {"a missing reference target",
       "<Объект Номер=\"3\" Книга=\"нет\"/>",
       {"Не найден объект с натуральным ключем [нет], контекст [] в слое {" + Book + "}",
        "Проставление ссылок в документе [" + Doc + "]: 3"}},
      {"objects without a layer",
       "<Объект Номер=\"4\"/>",
       {"В документе обмена нет атрибута \"Класс\" для записей \"Объект\""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Ref<TXmlDocument> document = Document(c.Body);
    if (std::string(c.What) == "objects without a layer")
      document->LoadXml("<Компонент>" + c.Body + "</Компонент>");
    try {
      Import(document);
      ADD_FAILURE() << "the import went through";
    } catch (const EBaseException& e) {
      for (const std::string& part : c.Parts) EXPECT_THAT(e.what(), HasSubstr(part));
    }
    EXPECT_EQ(Manager_->CachedLayerCount(), 0u);
    EXPECT_TRUE(Stored(Doc, "ID").empty());
  }
}

// A document nested deeper than the import goes is refused naming its line; layer descriptions
// that ask for the check of their tables and fields are not imported without it.
TEST_F(SyncImportTest, DeepNestingAndDescriptionsWithoutTheirCheckAreRefused) {
  std::string nested;
  for (int i = 0; i < 65; ++i) nested += "<Коллекция Класс=\"" + Book + "\">\n";
  for (int i = 0; i < 65; ++i) nested += "</Коллекция>";
  EXPECT_THAT([&] { Import(Document(nested)); },
              ::testing::ThrowsMessage<EBaseException>(
                  AllOf(HasSubstr("глубже 64 уровней \"Коллекция\""), HasSubstr("строка 65"))));

  const std::string descriptions = "Платформа.Слои.ОписанияСлоев";
  try {
    Builder->LayerIdOf(descriptions);
  } catch (const std::exception&) {
    const int layer = AddLayer(descriptions);
    TFieldSpec alias = FieldSpec("АлиасСлоя", "STRFIELD00", 3, 1);
    alias.NaturalKey = 1;
    Builder->AddField(layer, alias);
  }
  for (const char* attribute : {" ПереместитьДанные=\"1\"", ""}) {
    SCOPED_TRACE(attribute);
    Ref<TXmlDocument> document = TXmlDocument::Create();
    document->LoadXml("<Компонент Класс=\"" + descriptions + "\"" + attribute +
                      "><Объект АлиасСлоя=\"Новый\"/></Компонент>");
    Ref<IParamValues> params =
        TParamValues::Create({{"ХМЛДокумент", Variant(Ref<IInterface>(document))},
                              {"СохранятьВБазуДанных", Variant(false)},
                              {"ЗапускСИнтерфейса", Variant(std::string(attribute).empty())}});
    EXPECT_THAT([&] { Manager_->Import(params); },
                ::testing::ThrowsMessage<EBaseException>(HasSubstr(
                    "Импорт описаний слоёв невозможен без проверки изменений таблиц и полей: ")));
  }
  // Without either ask the descriptions import as any layer does.
  Ref<TXmlDocument> plain = TXmlDocument::Create();
  plain->LoadXml("<Компонент Класс=\"" + descriptions +
                 "\"><Объект АлиасСлоя=\"Новый\"/></Компонент>");
  Ref<IParamValues> params = Import(plain, {{"СохранятьВБазуДанных", Variant(false)}});
  EXPECT_TRUE(params->Get_AsItf<ILayer>("Слой")->UpdatesPending());
}

TEST_F(SyncImportTest, NaturalKeyControlOffGivesTheOptionsOfTheLayersItOpens) {
  Ref<IParamValues> params =
      Import(Document("<Коллекция Класс=\"" + Book + "\"><Объект Код=\"К\"/></Коллекция>",
                      " ОтключитьКонтрольНатуральногоКлюча=\"1\""),
             {{"СохранятьВБазуДанных", Variant(false)}});
  // The root layer was made before the document's setting was read.
  EXPECT_EQ(params->Get_AsItf<ILayer>("Слой")->GetLayerOptions(), 33);
  for (const Ref<ILayer>& layer : Manager_->CachedLayers())
    if (LayerAliasOf(layer) == Book) EXPECT_EQ(layer->GetLayerOptions(), 97);
}

TEST_F(SyncImportTest, DetailRowsAreMatchedInsertedAndDeleted) {
  auto rows = [&] { return Stored(Lines, "STRFIELD00, FLOATFIELD00"); };
  Import(
      Document("<Объект Номер=\"1\"><Строки><Объект Строка=\"A\" Сумма=\"1\"/>"
               "<Объект Строка=\"B\" Сумма=\"2\"/></Строки></Объект>"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"A|1", "B|2"}));
  Import(
      Document("<Объект Номер=\"1\"><Строки><Объект Строка=\"B\" Сумма=\"3\"/>"
               "<Объект Строка=\"C\" Сумма=\"4\"/></Строки></Объект>"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"B|3", "C|4"}));
  // Two elements of one key meet one row: the count check refuses it unless duplicates are
  // allowed.
  EXPECT_THAT(
      [&] {
        Import(
            Document("<Объект Номер=\"1\"><Строки><Объект Строка=\"B\"/><Объект Строка=\"B\"/>"
                     "</Строки></Объект>"));
      },
      ::testing::ThrowsMessage<EBaseException>(
          HasSubstr("Внутренняя ошибка синхронизатора: число элементов не совпадает с числом "
                    "записей в детализации \"Строки\"")));
  EXPECT_EQ(rows(), (std::vector<std::string>{"B|3", "C|4"}));
  Import(Document("<Объект Номер=\"1\"><Строки><Объект Строка=\"B\"/><Объект Строка=\"B\"/>"
                  "</Строки></Объект>"),
         {{"РазрешитьДублированиеЗаписей", Variant(true)}});
  EXPECT_EQ(rows(), (std::vector<std::string>{"B|3"}));
  // An owner without its detail element loses the detail's rows.
  Import(Document("<Объект Номер=\"1\"/>"), {{"РазрешитьДублированиеЗаписей", Variant(false)}});
  EXPECT_TRUE(rows().empty());
}

// Lines keyed by their own code under documents they link to: the same code under two documents
// is two rows, each matched again under its own document, whose link the lines carry.
TEST_F(SyncImportTest, DetailRowsOfOneKeyUnderDifferentHeadersAreToldApart) {
  const std::string headers = Doc + ".Заголовки", lines = Doc + ".СтрокиЗаголовков";
  const int header = AddLayer(headers);
  TFieldSpec number = FieldSpec("Номер", "STRFIELD00", 3, 1);
  number.NaturalKey = 1;
  Builder->AddField(header, number);
  const int line = AddLayer(lines);
  TFieldSpec link = FieldSpec("Документ", "INTFIELD00", 13, 1);
  link.ClsName = headers;
  link.AggregationType = 3;
  const int linkId = Builder->AddField(line, link);
  TFieldSpec part = FieldSpec("НомерДокумента", "STRFIELD01", 3, 1);
  part.LinkedField = linkId;
  part.LinkedName = "Номер";
  Builder->AddField(line, part);
  TFieldSpec code = FieldSpec("Строка", "STRFIELD00", 3, 1);
  code.NaturalKey = 1;
  Builder->AddField(line, code);
  Builder->AddField(line, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  Builder->AddDetailField(header, "Строки", lines, "Документ=ID,НомерДокумента=Номер", 2);

  auto document = [&](const std::string& second) {
    Ref<TXmlDocument> made = TXmlDocument::Create();
    made->LoadXml("<Компонент Класс=\"" + headers + "\" ВерсияСинхронизатора=\"100\">" +
                  "<Объект Номер=\"1\"><Строки>"
                  "<Объект Документ=\"1\" Строка=\"A\" Сумма=\"1\"/></Строки></Объект>"
                  "<Объект Номер=\"2\"><Строки>"
                  "<Объект Документ=\"2\" Строка=\"A\" Сумма=\"" +
                  second + "\"/></Строки></Объект></Компонент>");
    return made;
  };
  // Each line with its document's number, its code and sum, and its ID: a line matched again
  // keeps its row.
  auto rows = [&] {
    TSqlParams p;
    p.SetParam("Ref", Builder->LayerIdOf(lines));
    Ref<TStaticSet> found = Db()->OpenQuery(
        "select h.STRFIELD00, d.STRFIELD00, d.FLOATFIELD00, d.ID from LayerData d join LayerData "
        "h on h.ID = d.INTFIELD00 where d.LayerRef = @Ref order by h.STRFIELD00",
        p);
    std::vector<std::string> out;
    for (found->First(); !found->Eof(); found->Next())
      out.push_back(found->Fields(0)->AsString() + "|" + found->Fields(1)->AsString() + "|" +
                    found->Fields(2)->AsString() + "|" + found->Fields(3)->AsString());
    return out;
  };
  Import(document("2"));
  const std::vector<std::string> first = rows();
  ASSERT_EQ(first.size(), 2u);
  Import(document("3"));
  const std::vector<std::string> second = rows();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], first[0]);
  const std::string kept = first[1].substr(first[1].rfind('|'));
  EXPECT_EQ(second[1], "2|A|3" + kept);
}

// The field descriptions of a layer handed in "Слой" are merged into the cached layer of its
// alias by their IDs: a changed caption is taken, the other fields stay as they were.
TEST_F(SyncImportTest, TheFieldsOfAGivenLayerAreMergedIntoTheCachedOne) {
  // A layer of the alias with a description of its own, as one edited apart from the running
  // system's.
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(Ref<TQueryManager>(Db()));
  description->Open(Builder->LayerIdOf(Doc));
  Ref<ILayer> given(TLayer::Create(Ref<ILayerDescription>(description), 0, 1));
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("Сумма"));
  fields->Data()->Edit();
  fields->SetDisplayLabel("Сумма документа");
  fields->Data()->Post();
  Ref<IParamValues> params =
      Import(Document("<Объект Номер=\"1\"/>"),
             {{"Слой", Variant(Ref<IInterface>(given))}, {"СохранятьВБазуДанных", Variant(false)}});
  Ref<ILayer> imported = params->Get_AsItf<ILayer>("Слой");
  ASSERT_TRUE(imported);
  Ref<ILayerFieldsDescription> merged = imported->GetDescription()->GetFieldsDescription();
  ASSERT_NE(merged.get(), fields.get());
  ASSERT_TRUE(merged->Find("Сумма"));
  EXPECT_EQ(merged->DisplayLabel(), "Сумма документа");
  ASSERT_TRUE(merged->Find("Номер"));
  EXPECT_EQ(merged->DisplayLabel(), "Номер");
  EXPECT_EQ(imported->GetData()->FieldByName("Номер")->AsString(), "1");
}

// In pass 1 the lines of a detail hear again only the header's own listener of new lines; other
// handlers of the event do not run. The detail is kept in the cache under the context its
// header's record gives it.
TEST_F(SyncImportTest, Pass1RunsOnlyTheHeadersListenerOfNewLinesAndCachesTheDetail) {
  int heard = 0, afterPass0 = -1;
  Manager->GetPrototype(Variant(Lines))
      ->ConnectController("НоваяЗапись", Fn([&](const Ref<IParamValues>&) { ++heard; }));
  Manager_->ConnectController("ПослеИмпортаЗаписи",
                              Fn([&](const Ref<IParamValues>&) { afterPass0 = heard; }));
  int atEnd = -1;
  Manager_->ConnectController("ПослеИмпортa", Fn([&](const Ref<IParamValues>&) { atEnd = heard; }));
  Ref<IParamValues> params =
      Import(Document("<Объект Номер=\"1\"><Строки><Объект Строка=\"A\" Сумма=\"1\"/>"
                      "<Объект Строка=\"B\" Сумма=\"2\"/></Строки></Объект>"),
             {{"СохранятьВБазуДанных", Variant(false)}});
  EXPECT_GT(afterPass0, 0);  // the rows added in pass 0 were heard
  EXPECT_EQ(atEnd, afterPass0);
  std::vector<std::string> contexts;
  for (const Ref<ILayer>& layer : Manager_->CachedLayers())
    if (LayerAliasOf(layer) == Lines)
      if (Ref<IVariables> context = Manager_->CachedContextOf(layer))
        contexts.push_back(VarToStr(context->GetValue("$Layer.Документ")));
  EXPECT_EQ(contexts,
            std::vector<std::string>{
                params->Get_AsItf<ILayer>("Слой")->GetData()->FieldByName("ID")->AsString()});
}

TEST_F(SyncImportTest, ReferencesMatchAcrossLineBreaksAndAnEmptyOneClearsAStoredLink) {
  Import(Document("<Коллекция Класс=\"" + Book + "\"><Объект Код=\"К1\"/></Коллекция>"));
  // The book's key written with a line break inside still names the stored record.
  Import(Document("<Объект Номер=\"1\" Книга=\"К&#13;&#10;1\"/>"));
  EXPECT_EQ(Stored(Doc, "STRFIELD01"), std::vector<std::string>{"К1"});
  // An empty reference on the stored record clears its link and saves it.
  Import(Document("<Объект Номер=\"1\" Книга=\"\"/>"));
  EXPECT_EQ(Stored(Doc, "coalesce(STRFIELD01, '-')"), std::vector<std::string>{"-"});
  // On a new record it changes nothing.
  Import(Document("<Объект Номер=\"2\" Книга=\"\"/>"));
  EXPECT_EQ(Stored(Doc, "STRFIELD00, coalesce(STRFIELD01, '-')"),
            (std::vector<std::string>{"1|-", "2|-"}));
}

// A book whose codes repeat under different sections: the reference's section attribute tells
// the records apart, and without it the first record of the code is taken.
TEST_F(SyncImportTest, BookRecordsOfOneKeyUnderDifferentHeadersAreToldApart) {
  const std::string sections = Book + ".Разделы", articles = Book + ".Статьи";
  const int section = AddLayer(sections);
  TFieldSpec sectionCode = FieldSpec("Код", "STRFIELD00", 3, 1);
  sectionCode.NaturalKey = 1;
  Builder->AddField(section, sectionCode);
  const int article = AddLayer(articles);
  TFieldSpec header = FieldSpec("Раздел", "INTFIELD00", 13, 1);
  header.ClsName = sections;
  header.AggregationType = 3;
  const int headerField = Builder->AddField(article, header);
  TFieldSpec headerCode = FieldSpec("КодРаздела", "STRFIELD01", 3, 1);
  headerCode.LinkedField = headerField;
  headerCode.LinkedName = "Код";
  Builder->AddField(article, headerCode);
  TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
  code.NaturalKey = 1;
  Builder->AddField(article, code);
  Builder->AddField(article, FieldSpec("Имя", "STRFIELD02", 3, 2));
  for (const char* name : {"Р1", "Р2"}) {
    const int id = Builder->AddRow(section, {{"STRFIELD00", Variant(std::string(name))}});
    Builder->AddRow(article, {{"INTFIELD00", Variant(id)},
                              {"STRFIELD01", Variant(std::string(name))},
                              {"STRFIELD00", Variant(std::string("С"))},
                              {"STRFIELD02", Variant("статья " + std::string(name))},
                              {"NaturalKey", Variant(std::string("С"))}});
  }
  // The document refers to an article by its code and names its section in a part of its own.
  const int doc = Builder->LayerIdOf(Doc);
  TFieldSpec reference = FieldSpec("Статья", "INTFIELD01", 13, 2);
  reference.ClsName = articles;
  reference.AggregationType = 2;
  const int ref = Builder->AddField(doc, reference);
  for (auto [name, column, linked] : {std::tuple{"РазделСтатьи", "STRFIELD02", "КодРаздела"},
                                      std::tuple{"ИмяСтатьи", "STRFIELD03", "Имя"}}) {
    TFieldSpec part = FieldSpec(name, column, 3, std::string(linked) == "Имя" ? 3 : 2);
    part.LinkedField = ref;
    part.LinkedName = linked;
    Builder->AddField(doc, part);
  }
  Import(Document("<Объект Номер=\"1\" Статья=\"С\" РазделСтатьи=\"Р2\"/>"
                  "<Объект Номер=\"2\" Статья=\"С\" РазделСтатьи=\"Р1\"/>"
                  "<Объект Номер=\"3\" Статья=\"С\"/>"),
         {{"СохранятьВБазуДанных", Variant(false)}});
  std::vector<std::string> got;
  for (const Ref<ILayer>& layer : Manager_->CommitList()) {
    TStaticSet& data = *layer->GetData();
    for (data.First(); !data.Eof(); data.Next())
      got.push_back(data.FieldByName("Номер")->AsString() + "|" +
                    data.FieldByName("ИмяСтатьи")->AsString());
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"1|статья Р2", "2|статья Р1", "3|статья Р1"}));
  // A section no article of the code has is named in the context of the message.
  EXPECT_THAT([&] { Import(Document("<Объект Номер=\"4\" Статья=\"С\" РазделСтатьи=\"Р3\"/>")); },
              ::testing::ThrowsMessage<EBaseException>(
                  HasSubstr("[С], контекст [КодРаздела=Р3] в слое {" + articles + "}")));
}

TEST_F(SyncImportTest, AMissingTargetIsImportedFromTheDocumentAHandlerSupplies) {
  int asked = 0;
  Manager_->ConnectController("ЗагрузкаОписаний", Fn([&](const Ref<IParamValues>& params) {
                                ++asked;
                                EXPECT_EQ(params->Get_AsString("НатуральныйКлюч"), "К9");
                                Ref<TXmlDocument> book = TXmlDocument::Create();
                                book->LoadXml("<Компонент Класс=\"" + Book +
                                              "\"><Объект Код=\"К9\" Имя=\"из файла\"/>"
                                              "</Компонент>");
                                params->Set_Value("ХМЛДокумент", Variant(Ref<IInterface>(book)));
                              }));
  Import(
      Document("<Объект Номер=\"1\" Книга=\"К9\"/>"
               "<Объект Номер=\"2\" Книга=\"К9\"/>"));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Stored(Doc, "STRFIELD00, STRFIELD01"), (std::vector<std::string>{"1|К9", "2|К9"}));
  EXPECT_EQ(Stored(Book, "STRFIELD01"), std::vector<std::string>{"из файла"});
}

// Every statement of the import's save made to fail in turn, then a "ПередКомитом" handler
// failing on the second layer: the tables are as before, the property is back, the cache empty;
// the import then succeeds once.
TEST_F(SyncImportTest, ASaveFailingAnywhereLeavesTheDatabaseAsItWas) {
  Import(Document("<Коллекция Класс=\"" + Book +
                  "\"><Объект Код=\"К1\"/></Коллекция>"
                  "<Объект Номер=\"1\" Сумма=\"1\" Книга=\"К1\"><Строки>"
                  "<Объект Строка=\"A\" Сумма=\"1\"/></Строки></Объект>"));
  auto snapshot = [&] {
    std::vector<std::string> all = Stored(Doc, "ID, STRFIELD00, FLOATFIELD00, STRFIELD01");
    for (const std::string& row : Stored(Lines, "ID, INTFIELD00, STRFIELD00, FLOATFIELD00"))
      all.push_back(row);
    for (const std::string& row : Stored(Book, "ID, STRFIELD00, STRFIELD01")) all.push_back(row);
    return all;
  };
  const std::vector<std::string> before = snapshot();
  const std::string changed =
      "<Коллекция Класс=\"" + Book +
      "\"><Объект Код=\"К2\"/><Объект Код=\"К1\" Имя=\"и\"/>"
      "</Коллекция><Объект Номер=\"1\" Сумма=\"5\" Книга=\"К2\"><Строки>"
      "<Объект Строка=\"B\" Сумма=\"2\"/></Строки></Объект><Объект Номер=\"2\" Сумма=\"6\"/>";
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    Manager_ = NewManager();
    size_t start = 0;
    Manager_->ConnectController("ПередКомитом", Fn([&](const Ref<IParamValues>& params) {
                                  if (LayerAliasOf(params->Get_AsItf<ILayer>("Слой")) == Book) {
                                    start = Statements.size();
                                    FailAt = static_cast<int>(start) + k;
                                  }
                                }));
    bool failed = false;
    try {
      Import(Document(changed));
    } catch (const EBaseException&) {
      failed = true;
    }
    FailAt = 0;
    if (!failed) {
      EXPECT_GT(k, 1);
      break;
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(Uglobalvars::SystemProperties()->Get(kReferenceControl, ""), "");
    EXPECT_EQ(Manager_->CachedLayerCount(), 0u);
    ASSERT_LT(k, 200);
  }
  // The import that went through wrote its changes once.
  std::vector<std::string> after = Stored(Doc, "STRFIELD00, FLOATFIELD00, STRFIELD01");
  EXPECT_EQ(after, (std::vector<std::string>{"1|5|К2", "2|6|"}));
  EXPECT_EQ(Stored(Lines, "STRFIELD00, FLOATFIELD00"), std::vector<std::string>{"B|2"});

  // A handler of "ПередКомитом" failing on the second layer undoes the first one's save.
  const std::vector<std::string> saved = snapshot();
  Manager_ = NewManager();
  Manager_->ConnectController("ПередКомитом", Fn([&](const Ref<IParamValues>& params) {
                                if (LayerAliasOf(params->Get_AsItf<ILayer>("Слой")) == Doc)
                                  throw EBaseException("перед фиксацией");
                              }));
  EXPECT_THAT(
      [&] {
        Import(Document(changed + "<Коллекция Класс=\"" + Book +
                        "\"><Объект Код=\"К3\"/></Коллекция>"));
      },
      ::testing::ThrowsMessage<EBaseException>(HasSubstr("перед фиксацией")));
  EXPECT_EQ(snapshot(), saved);
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get(kReferenceControl, ""), "");
  EXPECT_EQ(Manager_->CachedLayerCount(), 0u);
}

// The index answers what a walk over every record in storage order answers: the first record
// whose key equals the wanted one once CR and LF are removed from both.
TEST(SyncKeyIndexTest, TheIndexFindsWhatAWalkFinds) {
  std::mt19937 random(20261217);
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->CreateField("NaturalKey", ftString, 40);
  data->CreateField("N", ftInteger);
  data->Open();
  auto variant = [&](int key) {
    std::string text = "\"к" + std::to_string(key) + "\"";
    switch (random() % 4) {
      case 0:
        text.insert(1, "\r\n");
        break;
      case 1:
        text += "\n";
        break;
      default:
        break;
    }
    return text;
  };
  Usynckeyindex::TNaturalKeyIndex* index = nullptr;
  std::unique_ptr<Usynckeyindex::TNaturalKeyIndex> made;
  for (int i = 0; i < 2000; ++i) {
    if (i == 1000) {
      made = std::make_unique<Usynckeyindex::TNaturalKeyIndex>(data);
      index = made.get();
    }
    data->Append();
    data->FieldByName("NaturalKey")->SetAsString(variant(static_cast<int>(random() % 700)));
    data->FieldByName("N")->SetAsInteger(i);
    data->Post();
    if (index) index->Add(data->CurrentRecord());
  }
  // The keys of every record in storage order, read once; each probe walks them.
  TSector& key = *data->FieldByName("NaturalKey")->Sector();
  const std::vector<TRecordBuffer> all = data->AllRecords();
  std::vector<std::string> keys, bare;
  for (TRecordBuffer record : all) {
    keys.push_back(key.GetBufString(record));
    bare.push_back(Usynckeyindex::WithoutLineBreaks(keys.back()));
  }
  for (int probe = 0; probe < 800; ++probe) {
    const std::string wanted = variant(probe);
    const std::string wantedBare = Usynckeyindex::WithoutLineBreaks(wanted);
    TRecordBuffer walked = nullptr, exact = nullptr;
    for (size_t i = 0; i < all.size() && !walked; ++i)
      if (bare[i] == wantedBare) walked = all[i];
    for (size_t i = 0; i < all.size() && !exact; ++i)
      if (keys[i] == wanted) exact = all[i];
    const std::vector<TRecordBuffer> matches = index->Matches(wanted);
    ASSERT_EQ(matches.empty() ? nullptr : matches.front(), walked) << wanted;
    ASSERT_EQ(index->Exact(wanted), exact) << wanted;
  }
}

}  // namespace
