/*
 * Checks the XML document wrapper through its public calls: parsing and its errors, attribute and
 * name rules, saving in Windows-1251, XPath, external entities, moving nodes, use from scripts,
 * and the streaming writer and reader of many-document files. Tests that need a file write it into
 * a folder of their own through the fixture, and compare raw bytes where the exact form on disk
 * matters. Strings in memory are UTF-8, so expected file contents go through the Text conversions
 * first. The last test measures the memory of the whole process, so it depends on the reader
 * letting go of each document as the loop moves on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/core/Text.h"
#include "platform/xml/XmlDocument.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// The process id and the test name together make the folder unique, so tests may run in parallel
// processes without touching each other's files. TearDown runs after a fatal assertion too, so the
// folder goes away even when a test stops half-way.
class XmlDocumentTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("xml-test-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // Binary mode keeps CR LF and Windows-1251 bytes as they are on disk. A file that cannot be
  // opened gives an empty string, which shows up as a failed comparison in the caller.
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the next line reads it. An existing file is replaced.
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  fs::path folder_;
};

TEST_F(XmlDocumentTest, AParseErrorNamesItsSourceLineAndColumn) {
  struct Case {
    std::string text;
    int line;
  };
  for (const Case& c :
       std::vector<Case>{{"<a>\n<b></a>", 2}, {"<a x=1/>", 1}, {"", 1}, {"<a>\n\n\n</b>", 4}}) {
    SCOPED_TRACE(c.text);
    Ref<TXmlDocument> document = TXmlDocument::Create();
    try {
      document->LoadXml(c.text);
      // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
      FAIL() << "loaded";
    } catch (const EXmlParseError& e) {
      EXPECT_EQ(e.Source(), "<текст>");
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_GT(e.Column(), 0);
      EXPECT_FALSE(e.Reason().empty());
      EXPECT_THAT(e.what(), HasSubstr("строка " + std::to_string(c.line)));
    }
  }
  Ref<TXmlDocument> document = TXmlDocument::Create();
  const std::string path = Path("broken.xml");
  WriteBytes(path, "<a>\n  <b>\n</a>");
  try {
    document->LoadFile(path);
    FAIL() << "loaded";
  } catch (const EXmlParseError& e) {
    EXPECT_EQ(e.Source(), path);
    EXPECT_EQ(e.Line(), 3);
  }
  // A missing file is reported with the same exception type as bad markup, so callers need a
  // single handler. The document used here has already been through a failed load.
  EXPECT_THROW(document->LoadFile(Path("absent.xml")), EXmlParseError);
}

TEST_F(XmlDocumentTest, AttributesKeepTheirOrderAndAbsentIsNotEmpty) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  document->LoadXml("<Объект Б=\"2\" А=\"\" В=\"3\"/>");
  TXmlElement root = document->DocumentElement();
  EXPECT_TRUE(root.HasAttribute("А"));
  EXPECT_EQ(root.GetAttribute("А"), "");
  EXPECT_FALSE(root.HasAttribute("Г"));
  root.SetAttribute("Б", "два");  // an existing attribute keeps its place
  root.RemoveAttribute("А");
  root.SetAttribute("А", "один");  // removed, then set: the attribute goes last
  root.RemoveAttribute("Нет");     // nothing to remove
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The order starts as Б, А, В; removing А leaves Б, В, and setting it again appends it.
  // Comparing a vector of pairs checks order as well as values.
  EXPECT_EQ(root.Attributes(), (Pairs{{"Б", "два"}, {"В", "3"}, {"А", "один"}}));
  EXPECT_EQ(root.Xml(), "<Объект Б=\"два\" В=\"3\" А=\"один\"/>");
}

TEST_F(XmlDocumentTest, NamesXmlCannotHoldAreRefusedBeforeAnythingIsWritten) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  // One name for each kind of refusal: a space inside, a leading digit, no characters at all, and
  // a markup character. For the empty name the message simply ends after the colon and space.
  for (const std::string& name : {"Сумма 2025", "2025Сумма", "", "a<b"}) {
    SCOPED_TRACE(name);
    try {
      document->CreateElement(name);
      FAIL() << "made";
    } catch (const EXmlError& e) {
      EXPECT_EQ(std::string(e.what()), "Недопустимое имя элемента или атрибута XML: " + name);
    }
  }
  TXmlElement root = document->CreateElement("Объект");
  EXPECT_THROW(root.SetAttribute("Поле с пробелом", "x"), EXmlError);
  // The refused call must leave the element as it was, with no half-made attribute.
  EXPECT_TRUE(root.Attributes().empty());
}

TEST_F(XmlDocumentTest, ASavedFileIsWindows1251WithTheExactDeclarationAndSurvivesARoundTrip) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  TXmlElement root = document->CreateElement("Документ");
  document->SetDocumentElement(root);
  root.SetAttribute("Класс", "Демо.Бюджет.Расходы");
  TXmlElement object = document->CreateElement("Объект");
  root.AppendChild(object);
  const std::string outside = "стрелка \u2192 и \u4E2D";  // not in Windows-1251
  // An XML parser turns raw tabs and line breaks in an attribute value into spaces, so these
  // characters survive the reload below only if they are written as character references.
  object.SetAttribute("Наименование", "таб\tперевод\nвозврат\r<&\"" + outside);
  TXmlElement text = document->CreateElement("Текст");
  object.AppendChild(text);
  text.SetText("a<b & " + outside);
  // Puts a line break between the root's start tag and the object, which the byte checks below
  // look for.
  root.InsertBefore(document->CreateTextNode("\r\n"), object);
  const std::string path = Path("saved.xml");
  document->SaveFile(path);

  const std::string bytes = ReadBytes(path);
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";
  ASSERT_EQ(bytes.substr(0, declaration.size()), declaration);
  EXPECT_NO_THROW(Text::Cp1251ToUtf8(bytes));           // every byte is Windows-1251
  // U+2192 is 8594 in decimal. Characters the encoding lacks must become numeric references rather
  // than question marks.
  EXPECT_NE(bytes.find("&#8594;"), std::string::npos);  // the arrow as a reference
  EXPECT_NE(bytes.find(">\r\n<"), std::string::npos);   // CR LF written as bytes
  EXPECT_EQ(bytes.find("&#13;\n<"), std::string::npos);
  EXPECT_NE(bytes.find(Text::Utf8ToCp1251("Документ")), std::string::npos);

  Ref<TXmlDocument> read = TXmlDocument::Create();
  read->LoadFile(path);
  // The name is asked for in lower case although the element was saved with a capital, so the
  // lookup has to ignore case, for Cyrillic letters too.
  TXmlElement readObject = read->DocumentElement().FirstChildElement("объект");
  // Stops the test here if nothing was found, before the empty handle is used.
  ASSERT_TRUE(readObject);
  EXPECT_EQ(readObject.GetAttribute("Наименование"), "таб\tперевод\nвозврат\r<&\"" + outside);
  EXPECT_EQ(readObject.FirstChildElement("Текст").Text(), "a<b & " + outside);
  EXPECT_EQ(read->DocumentElement().GetAttribute("Класс"), "Демо.Бюджет.Расходы");
}

TEST_F(XmlDocumentTest, PythonReadsTheSavedAttributesInTheirOrder) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  document->LoadXml(
      "<Документ Класс=\"К\" ВерсияСинхронизатора=\"100\"><Объект Код=\"0801\" Имя=\"Ё ё\" "
      "Internal_NullFields=\"А,Б\"/></Документ>");
  const std::string path = Path("python.xml");
  document->SaveFile(path);
  const std::string script = Path("read.py");
  // The script prints the root's attribute names, then the object's name=value pairs. Python keeps
  // attributes in document order, so the printed line shows the order in the file as an
  // independent parser sees it.
  WriteBytes(script,
             "import sys, xml.etree.ElementTree as T\n"
             "r = T.parse(sys.argv[1]).getroot()\n"
             "o = r.find('Объект')\n"
             "print(','.join(list(r.attrib) + [k + '=' + v for k, v in o.attrib.items()]))\n");
  const std::string command = "python3 " + script + " " + path + " > " + Path("out.txt");
  // A parse failure in Python gives a non-zero exit status and ends the test before the output is
  // compared. The test needs python3 on the search path.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadBytes(Path("out.txt")),
            "Класс,ВерсияСинхронизатора,Код=0801,Имя=Ё ё,Internal_NullFields=А,Б\n");
}

TEST_F(XmlDocumentTest, AFileIsReadInItsDeclaredEncodingAndATextAsUtf8) {
  const std::string path = Path("cp1251.xml");
  // The whole text is converted, declaration included, so the bytes agree with the encoding they
  // declare.
  WriteBytes(path, Text::Utf8ToCp1251(
                       "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Корень Имя=\"Ёлка\">"
                       "\r\n  <Объект/>\r\n</Корень>\r\n"));
  Ref<TXmlDocument> document = TXmlDocument::Create();
  document->LoadFile(path);
  EXPECT_EQ(document->DocumentElement().GetAttribute("Имя"), "Ёлка");
  // Whitespace between elements is dropped: the first child is the element.
  ASSERT_EQ(document->DocumentElement().ChildNodes().size(), 1u);
  EXPECT_EQ(document->DocumentElement().FirstChild().NodeName(), "Объект");

  // Here the string is UTF-8 although its declaration says otherwise. The declaration has to be
  // ignored for text, or each Cyrillic letter would be read as two characters. The load also
  // replaces the previous content.
  document->LoadXml("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Корень Имя=\"Ёлка\"/>");
  EXPECT_EQ(document->DocumentElement().GetAttribute("Имя"), "Ёлка");
}

TEST_F(XmlDocumentTest, XPathSelectsObjectsAndAttributesByName) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  document->LoadXml(
      "<Д><Объект Код=\"1\"/><Коллекция Класс=\"К\"><Объект Код=\"2\"/></Коллекция>"
      "<Объект Имя=\"x\"/></Д>");
  EXPECT_EQ(document->SelectNodes("//Объект").size(), 3u);
  std::vector<std::string> codes;
  // The third object has no such attribute, so only two nodes come back, in document order.
  for (const TXmlNode& node : document->SelectNodes("//@Код")) {
    EXPECT_EQ(node.NodeType(), TXmlNodeType::Attribute);
    codes.push_back(node.Text());
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"1", "2"}));
  EXPECT_FALSE(document->SelectSingleNode("//Нет"));
  // A malformed expression throws, while a valid one that matches nothing gives an empty handle,
  // so callers can tell the two apart.
  EXPECT_THROW(document->SelectNodes("//["), EXmlError);
}

TEST_F(XmlDocumentTest, NothingOutsideTheDocumentIsRead) {
  const std::string secret = Path("secret.txt");
  WriteBytes(secret, "СЕКРЕТ");
  const std::string path = Path("entities.xml");
  // Declares one external entity naming a local file and one naming a network address, and uses
  // both in the root's text. Loading must succeed without fetching either.
  WriteBytes(path, "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e SYSTEM \"" + secret +
                       "\"><!ENTITY d SYSTEM \"http://127.0.0.1:9/x\">]>\n<a Имя=\"x\">&e;&d;</a>");
  Ref<TXmlDocument> document = TXmlDocument::Create();
  document->LoadFile(path);
  EXPECT_EQ(document->DocumentElement().Text().find("СЕКРЕТ"), std::string::npos);
  EXPECT_EQ(document->Xml().find("СЕКРЕТ"), std::string::npos);
  // The reference itself stays in the tree and is written back unexpanded.
  EXPECT_THAT(document->DocumentElement().Xml(), HasSubstr("&e;"));

  // The same rule for an external DTD: naming one neither fails the load nor brings its content
  // in.
  WriteBytes(path, "<!DOCTYPE a SYSTEM \"" + secret + "\"><a/>");
  EXPECT_NO_THROW(document->LoadFile(path));
  EXPECT_EQ(document->Xml().find("СЕКРЕТ"), std::string::npos);
}

TEST_F(XmlDocumentTest, NodesMoveBetweenDocumentsAndHandlesOutliveRemoval) {
  Ref<TXmlDocument> source = TXmlDocument::Create();
  source->LoadXml("<Документ Класс=\"К\"><Объект/></Документ>");
  Ref<TXmlDocument> target = TXmlDocument::Create();
  target->SetDocumentElement(target->CreateElement("Документы"));
  // Appending a node that belongs to another document moves it with its attributes and children;
  // it is not copied, which is why the source has no root afterwards.
  TXmlElement moved = target->DocumentElement().AppendChild(source->DocumentElement()).AsElement();
  EXPECT_FALSE(source->DocumentElement());  // the source is left without its root
  EXPECT_EQ(target->Xml(),
            std::string(TXmlDocument::kDeclaration) +
                "\r\n<Документы><Документ Класс=\"К\"><Объект/></Документ></Документы>\r\n");
  TXmlNode child = moved.FirstChild();
  // After this the child has no parent, and the next line drops the document it was parsed in, so
  // only the handle is left to keep it usable.
  moved.RemoveChild(child);
  source = nullptr;  // the handle keeps nothing of the source alive it needs
  EXPECT_EQ(child.NodeName(), "Объект");
  EXPECT_THROW(moved.AppendChild(moved), EXmlError);  // never into itself
}

TEST_F(XmlDocumentTest, LineBreaksGoBetweenElementsOnly) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  document->LoadXml("<a><b>текст</b><c><d/></c><e/></a>");
  // An element holding text stays on one line, since a break there would become part of its
  // content. Elements that contain elements get a break after the start tag and after each child;
  // empty ones are unchanged.
  InsertLineBreaks(document->DocumentElement());
  EXPECT_EQ(document->DocumentElement().Xml(),
            "<a>\r\n<b>текст</b>\r\n<c>\r\n<d/>\r\n</c>\r\n<e/>\r\n</a>");
}

TEST_F(XmlDocumentTest, ScriptsReachTheDocumentAsAnAutomationObject) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  const std::string path = Path("script.xml");
  // Calls a member as a script would: looks up its dispatch id by name, then invokes it. The
  // checks are EXPECT because ASSERT needs a function returning void, and this one returns the
  // result.
  auto call = [&](const std::string& name, uint16_t kind, std::vector<Variant> args) {
    TDispID id = 0;
    EXPECT_EQ(document->GetIDsOfNames(name, id), Ucomerr::S_OK) << name;
    TDispParams params;
    for (Variant& arg : args) params.Args.emplace_back(arg);
    Variant result;
    EXPECT_EQ(document->Invoke(id, kind, params, &result), Ucomerr::S_OK) << name;
    return result;
  };
  call("loadXML", DISPATCH_METHOD, {Variant(std::string("<Корень А=\"1\"/>"))});
  call("save", DISPATCH_METHOD, {Variant(path)});
  EXPECT_THAT(call("XML", DISPATCH_PROPERTYGET, {}).AsString(), HasSubstr("<Корень А=\"1\"/>"));
  Ref<TXmlDocument> other = TXmlDocument::Create();
  other->LoadFile(path);
  EXPECT_EQ(other->DocumentElement().GetAttribute("А"), "1");
  // Goes from a plain interface reference back to the document object; comparing pointers shows it
  // is the same object and not a copy.
  EXPECT_EQ(TXmlDocument::Of(Ref<IInterface>(Ref<IXmlDocument>(other))).get(), other.get());
}

TEST_F(XmlDocumentTest, TheDocumentsFileIsWrittenAndReadOneDocumentAtATime) {
  const std::string path = Path("documents.xml");
  {
    TXmlDocumentsWriter writer(path);
    for (int i = 0; i < 3; ++i) {
      Ref<TXmlDocument> document = TXmlDocument::Create();
      document->LoadXml("<Документ Номер=\"" + std::to_string(i) + "\"><Объект/></Документ>");
      // The document was parsed without line breaks, yet the expected bytes below have them around
      // each element, so the writer adds them.
      writer.Append(*document);
    }
    writer.Close();
    EXPECT_EQ(writer.Count(), 3);
  }
  EXPECT_EQ(ReadBytes(path),
            Text::Utf8ToCp1251(std::string(TXmlDocument::kDeclaration) +
                               "\r\n<Документы>\r\n"
                               "<Документ Номер=\"0\">\r\n<Объект/>\r\n</Документ>\r\n"
                               "<Документ Номер=\"1\">\r\n<Объект/>\r\n</Документ>\r\n"
                               "<Документ Номер=\"2\">\r\n<Объект/>\r\n</Документ>\r\n"
                               "</Документы>\r\n"));
  TXmlDocumentsReader reader(path);
  std::vector<std::string> numbers;
  // Next returns an empty reference at the end of the file, which ends the loop, and it keeps
  // doing so when called again.
  while (Ref<TXmlDocument> document = reader.Next()) {
    numbers.push_back(document->DocumentElement().GetAttribute("Номер"));
    EXPECT_EQ(document->DocumentElement().ChildNodes().size(), 1u);
  }
  EXPECT_EQ(reader.RootName(), "Документы");
  EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_FALSE(reader.Next());

  // The second document is never closed.
  WriteBytes(path, "<Документы><Документ/><Документ></Документы>");
  // A file that is not well-formed fails at the latest where its error is read.
  TXmlDocumentsReader broken(path);
  // The reader is constructed outside the macro, so opening the file must not throw; the error has
  // to come from a call to Next, possibly after the first, well-formed document was returned.
  EXPECT_THROW(
      {
        while (broken.Next()) {
        }
      },
      EXmlParseError);
}

// Takes the second field of statm, the resident size in pages, and converts it: with 4096-byte
// pages, 2500 pages are 10000 KB. If the file cannot be read the result is 0.
long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(XmlDocumentTest, AnyNumberOfDocumentsIsReadWithOneInMemory) {
  const std::string path = Path("many.xml");
  {
    std::ofstream out(path, std::ios::binary);
    out << Text::Utf8ToCp1251(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Документы>\r\n");
    const std::string document = Text::Utf8ToCp1251(
        "<Документ Класс=\"Демо.Бюджет.Расходы\"><Объект Код=\"0801\" Наименование=\"Субсидии "
        "библиотекам\" Сумма2025=\"125000,00\"/><Объект Код=\"0702\"/></Документ>\r\n");
    for (int i = 0; i < 100000; ++i) out << document;
    out << Text::Utf8ToCp1251("</Документы>\r\n");
  }
  TXmlDocumentsReader reader(path);
  int count = 0;
  long afterFirst = 0;
  while (Ref<TXmlDocument> document = reader.Next()) {
    ASSERT_EQ(document->DocumentElement().ChildElements().size(), 2u);
    // The baseline is taken after 1000 documents, once the reader's buffers and the allocator have
    // settled, so that start-up cost is not counted as growth.
    if (++count == 1000) afterFirst = ResidentKilobytes();
  }
  EXPECT_EQ(count, 100000);
  // Allows 10 MB of growth over the remaining 99000 documents, about 106 bytes each, so keeping
  // even a small part of every document would fail the test.
  EXPECT_LT(ResidentKilobytes() - afterFirst, 10 * 1024);
}

}  // namespace
