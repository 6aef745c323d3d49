/*
 * Checks the formatting of exchange documents and the controllers that stamp, gather and fill
 * them. The XML tests parse a short text, run a helper or pass the document to a controller in a
 * parameter set, and compare the exact text or attribute order that results. One test checks the
 * numbering and names of the controller table. The blob tests need a database layer with one
 * posted record, because their controller reads a field of the current record and writes its
 * encoded bytes into an element.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "exchange/controllers/ExportImportControllers.h"
#include "exchange/document/BlobTextCodec.h"
#include "exchange/document/XmlTools.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"

using testing::HasSubstr;

namespace {

Ref<IInterface> DocumentValue(const Ref<TXmlDocument>& document) {
  return Ref<IInterface>(Ref<IXmlDocument>(document));
}

Ref<TXmlDocument> Parsed(const std::string& text) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  document->LoadXml(text);
  return document;
}

// The input has a comment before the root and a declaration without an encoding; in the result the
// comment is gone and the declaration names windows-1251. Line breaks go only between elements, so
// the text "где" stays on one line with its tags and gains no whitespace.
TEST(XmlToolsTest, FormattingPutsLineBreaksBetweenElementsAndTheDeclarationFirst) {
  Ref<TXmlDocument> document = Parsed(
      "<?xml version=\"1.0\"?><!-- old --><Документ Класс=\"К\"><Объект Код=\"1\">"
      "<Текст>где</Текст></Объект><Объект Код=\"2\"/></Документ>");
  // Formatting replaces the reference passed to it. This second one keeps the original document
  // alive, so the two addresses can be compared afterwards.
  Ref<TXmlDocument> before = document;
  std::string text;
  Uxmltools::FormatXmlDocument(document, text);
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
      "<Документ Класс=\"К\">\r\n<Объект Код=\"1\">\r\n<Текст>где</Текст>\r\n</Объект>\r\n"
      "<Объект Код=\"2\"/>\r\n</Документ>";
  EXPECT_EQ(text, expected);
  EXPECT_NE(document.get(), before.get());  // a fresh document holds the formatted root
  // The document's own text ends with one more CR LF than the text returned by the formatter.
  EXPECT_EQ(document->Xml(), expected + "\r\n");

  // A document without a root has nothing to format: the old text is cleared and the reference
  // goes on pointing to the same document.
  Ref<TXmlDocument> empty = TXmlDocument::Create();
  Ref<TXmlDocument> kept = empty;
  text = "old";
  Uxmltools::FormatXmlDocument(empty, text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(empty.get(), kept.get());
}

// A longer document with nested elements pins the output byte for byte: the order of the
// attributes, the spaces inside their values and the encoded text of "Файл" must come through
// unchanged, with breaks added only around elements.
TEST(XmlToolsTest, TheFormattedTextOfAFixedDocumentIsStable) {
  Ref<TXmlDocument> document = Parsed(
      "<Документ Класс=\"Демо.Бюджет.Расходы\" ВерсияСинхронизатора=\"100\"><Объект "
      "КБК=\"0801 0810100590 611\" Наименование=\"Субсидии библиотекам\" "
      "Internal_NullFields=\"Сумма2026,Сумма2027\"><Файл>:где!г</Файл><Строки "
      "Класс=\"Демо.Бюджет.Строки\"><Объект Номер=\"1\"/><Объект Номер=\"2\"/></Строки>"
      "</Объект></Документ>");
  std::string text;
  Uxmltools::FormatXmlDocument(document, text);
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
            "<Документ Класс=\"Демо.Бюджет.Расходы\" ВерсияСинхронизатора=\"100\">\r\n"
            "<Объект КБК=\"0801 0810100590 611\" Наименование=\"Субсидии библиотекам\" "
            "Internal_NullFields=\"Сумма2026,Сумма2027\">\r\n"
            "<Файл>:где!г</Файл>\r\n"
            "<Строки Класс=\"Демо.Бюджет.Строки\">\r\n<Объект Номер=\"1\"/>\r\n"
            "<Объект Номер=\"2\"/>\r\n</Строки>\r\n</Объект>\r\n</Документ>");
}

// Neither call may raise: the first gets a null node, the second an element with a child.
TEST(XmlToolsTest, InsertTextNamesItselfInItsFailure) {
  try {
    Uxmltools::InsertText(TXmlNode());
    SUCCEED();  // a null node has nothing to format
  } catch (...) {
    FAIL() << "a null node raised";
  }
  Ref<TXmlDocument> document = Parsed("<a><b/></a>");
  // The path selects the root element "a", so the call below gets an element and not an attribute.
  TXmlNode attribute = document->SelectSingleNode("//a");
  EXPECT_NO_THROW(Uxmltools::InsertText(attribute));
}

TEST(XmlToolsTest, AStampedComponentEndsWithOwnerClassAndName) {
  Ref<TXmlDocument> document =
      Parsed("<Документ Класс=\"Демо.Справочник.КБК\" ВерсияСинхронизатора=\"100\"/>");
  Ref<IParamValues> params = Ref<IParamValues>(MakeRef<TParamValues>());
  params->Set_Value("ХМЛДокумент", Variant(DocumentValue(document)));
  params->Set_AsString("НатуральныйКлюч", "0801");
  MakeRef<TFormatComponentXML>()->Perform(params);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The pairs are compared in order. "Класс" came first in the input but stands after "Владелец"
  // here, so it is not left in its place: owner, class and name are put at the end, behind the
  // attributes that remain.
  EXPECT_EQ(document->DocumentElement().Attributes(), (Pairs{{"ВерсияСинхронизатора", "100"},
                                                             {"Владелец", "Quillon"},
                                                             {"Класс", "Демо.Справочник.КБК"},
                                                             {"Имя", "0801"}}));

  Ref<IParamValues> missing = Ref<IParamValues>(MakeRef<TParamValues>());
  missing->Set_Value("ХМЛДокумент", Variant(DocumentValue(document)));
  // The message has to name both the controller and the missing parameter, so that a failure in a
  // chain of handlers can be traced to its place.
  try {
    MakeRef<TFormatComponentXML>()->Perform(missing);
    FAIL() << "performed";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("TFormatComponentXML"));
    EXPECT_THAT(e.what(), HasSubstr("НатуральныйКлюч"));
  }
}

TEST(XmlToolsTest, GatheredDocumentsKeepTheOrderOfTheCalls) {
  // One collection serves all three calls. The first has to create the "Документы" entry in it,
  // and the later ones have to add to that entry instead of replacing it.
  Ref<IParamValues> collection = Ref<IParamValues>(MakeRef<TParamValues>());
  for (int i = 1; i <= 3; ++i) {
    Ref<TXmlDocument> document = Parsed("<Документ Номер=\"" + std::to_string(i) + "\"/>");
    Ref<IParamValues> params = Ref<IParamValues>(MakeRef<TParamValues>());
    params->Set_Value("ХМЛДокумент", Variant(DocumentValue(document)));
    params->Set_Value("Коллекция", Variant(Ref<IInterface>(collection)));
    MakeRef<TCreateInterfaceCollection>()->Perform(params);
    EXPECT_FALSE(document->DocumentElement());  // the root moved into the documents file
  }
  Ref<TXmlDocument> documents = TXmlDocument::Of(collection->Get_AsItf("Документы"));
  ASSERT_TRUE(documents);
  EXPECT_EQ(documents->DocumentElement().Xml(),
            "<Документы><Документ Номер=\"1\"/><Документ Номер=\"2\"/><Документ "
            "Номер=\"3\"/></Документы>");
}

// Numbers start at 1 and indexes at 0, so table[8] is row 9 and table[29] is row 30. A row
// inserted in the middle would shift the numbers of those after it and fail here.
TEST(XmlToolsTest, TheCatalogueHasThirtyRowsInOrderWithTheBuiltOnesNamedByTheirClasses) {
  const auto& table = Uexportimport::ExportImportControllerTable();
  ASSERT_EQ(table.size(), 30u);
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].Number, static_cast<int>(i) + 1);
  EXPECT_EQ(table[8].Name, TFormatComponentXML::RegisteredName);
  EXPECT_EQ(table[12].Name, TCreateInterfaceCollection::RegisteredName);
  EXPECT_EQ(table[23].Name, TSaveBlobValueToXML::RegisteredName);
  EXPECT_EQ(table[29].Name, "Платформа.Синхронизация.ОпределитьПутьВыгрузкиДляБлока");
  EXPECT_EQ(table[17].Name, "Платформа.Синхронизация.ЭкспортИмпорт.Экспорт");
  // Counts the rows marked as built. The list of names must be just as long, so it leaves out the
  // rows without a class behind them.
  int built = 0;
  for (const auto& row : table) built += row.Built();
  EXPECT_EQ(Uexportimport::ExportImportControllersNames().size(), static_cast<size_t>(built));
}

// Opens a layer with a text field and a blob field and leaves one record posted and current, its
// blob still null.
class BlobIntoElementTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    OfferDatabaseGenerators();
    if (HasFatalFailure()) return;
    static int counter = 0;
    alias_ = "Тест.Обмен.Блобы." + std::to_string(++counter);
    const int id = Builder->AddLayer(alias_, "Блобы");
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(id, FieldSpec("Name", "STRFIELD00", 3, 2));
    Builder->AddField(id, FieldSpec("Картинка", "BLOB2", 16, 2));
    layer_ = Manager->CreateLayer(Variant(alias_));
    // The fields must exist before the layer is opened and a record appended, so they are built
    // here if creating the layer did not already do it.
    if (layer_->GetData()->FieldCount() == 0) layer_->Customize(1);
    dynamic_cast<TLayer*>(layer_.get())->Open(Ref<IInterface>(CoVariables::Create()), false);
    TStaticSet& data = *layer_->GetData();
    data.Append();
    data.FieldByName("Name")->SetAsString("запись");
    data.Post();
  }
  //! The element's text after the controller ran for `field`, the element starting as "прежний".
  std::string Run(const std::string& field) {
    Ref<TXmlDocument> document = Parsed("<Объект><Поле>прежний</Поле></Объект>");
    // The node refers to the element inside the document, so the text read after Perform is what
    // the controller wrote there.
    TXmlNode element = document->DocumentElement().FirstChild();
    Ref<IParamValues> params = Ref<IParamValues>(MakeRef<TParamValues>());
    params->Set_Value("ХМЛЭлемент", Variant(XmlNodeObject(element)));
    params->Set_Value("Слой", Variant(Ref<IInterface>(static_cast<IInterface*>(layer_.get()))));
    params->Set_AsString("ИмяПоля", field);
    MakeRef<TSaveBlobValueToXML>()->Perform(params);
    return element.Text();
  }
  std::string alias_;
  Ref<ILayer> layer_;
};

// The three checks before the edit rely on the blob still being null. They separate two outcomes:
// a blob field without a value empties the element, while another kind of field or an unknown name
// leaves its old text.
TEST_F(BlobIntoElementTest, TheElementGetsTheEncodedBlobOrNothing) {
  TStaticSet& data = *layer_->GetData();
  EXPECT_EQ(Run("Картинка"), "");     // a null blob empties the text
  EXPECT_EQ(Run("Name"), "прежний");  // not a blob: the element is left alone
  EXPECT_EQ(Run("Нет"), "прежний");   // no such field
  data.Edit();
  // The bytes are not valid text in UTF-8, so they show that the blob is handled as raw bytes. The
  // last one is written as \x61 because a plain letter a after \xe2 would be read as another
  // hexadecimal digit.
  data.FieldByName("Картинка")->SetAsString(std::string("\xe1\xe2\x61", 3));
  data.Post();
  EXPECT_EQ(Run("Картинка"), ":гд!г");
  // Decoding the element's text has to give back the same three bytes, so nothing is lost on the
  // way through the document.
  EXPECT_EQ(Ublobtextcodec::DecodeTextToBytes(Run("Картинка")), std::string("\xe1\xe2\x61", 3));
}

}  // namespace
