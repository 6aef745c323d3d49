// The desktop side of the exchange through the scripted modal host: documents saved into a chosen
// documents file (appended or replacing it, the old file kept when the write fails), the file
// dialog's options and answers, and the folder dialog answering "Путь".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controllers/ControllerFactory.h"
#include "exchange/controllers/DocumentFiles.h"
#include "exchange/controllers/ExportImportControllers.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/host/ModalHost.h"
#include "platform/xml/XmlDocument.h"

using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Name of the system property that the folder dialog tests use as "ПутьКПараметрам". The value
// lives outside the fixture, so TearDown sets it back to an empty text.
constexpr const char* kProperty = "Тест.ПапкаПараметров";

// Gives each test an empty folder and a scripted modal host. A test first queues the dialogs it
// expects with their answers, then calls a controller, and finally looks at what the host recorded
// as shown.
class DocumentFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Uexportimport::RegisterExportImportControllers();
    // The folder is named after the running test, so tests do not see each other's files. Removing
    // it first clears what an earlier run may have left, which matters to the test that counts the
    // files in it.
    dir_ = Utesting::ScratchPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Complaints of the host are collected in `failures_` instead of failing the test at once, so
    // a test can check that there were none or expect a particular one.
    host_ = MakeRef<TScriptedModalHost>([this](const std::string& m) { failures_.push_back(m); });
    scope_ = std::make_unique<TModalHostScope>(Ref<IModalHost>(host_));
  }
  void TearDown() override {
    scope_.reset();
    Uglobalvars::SystemProperties()->Set(kProperty, "");
  }
  // The controller answers into the parameters it receives, so the returned object holds both the
  // input values and the results.
  static Ref<IParamValues> Call(const char* name,
                                std::initializer_list<std::pair<std::string, Variant>> values) {
    Ref<IParamValues> params = TParamValues::Create(values);
    Ucontrollersitf::CreateController(name)->Perform(params);
    return params;
  }
  static Ref<TXmlDocument> Document(const std::string& xml) {
    Ref<TXmlDocument> document = TXmlDocument::Create();
    document->LoadXml(xml);
    return document;
  }
  // The variant refers to the document itself, so a change made by the controller can be seen
  // through the test's own reference, as the replacing case below relies on.
  static Variant Param(const Ref<TXmlDocument>& document) {
    return Variant(Ref<IInterface>(Ref<IXmlDocument>(document)));
  }
  //! The names of the root's child elements of the file.
  static std::vector<std::string> Children(const fs::path& file) {
    Ref<TXmlDocument> document = TXmlDocument::Create();
    document->LoadFile(file.string());
    std::vector<std::string> names;
    for (const TXmlElement& child : document->DocumentElement().ChildElements())
      names.push_back(child.NodeName() + ":" + child.GetAttribute("Номер"));
    return names;
  }
  // The stream is a temporary that is destroyed at the end of the statement. The file is thus
  // flushed and closed before a controller opens it.
  void WriteDocumentsFile(const fs::path& file, const std::string& root) {
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" << root
                        << "><Компонент Номер=\"старый\"/></" << root << ">";
  }

  fs::path dir_;
  Ref<TScriptedModalHost> host_;
  std::unique_ptr<TModalHostScope> scope_;
  std::vector<std::string> failures_;
};

// ---- Documents files --------------------------------------------------------------------------

TEST_F(DocumentFilesTest, AnExistingDocumentsFileIsAppendedToOnYesAndReplacedOnNo) {
  const fs::path file = dir_ / "docs.xml";
  struct TCase {
    int Answer;
    std::vector<std::string> Children;
  };
  // Both answers start from a file holding "старый". Yes gives "старый" followed by "новый", so
  // the new document is appended last; No leaves only "новый".
  for (const TCase& c :
       {TCase{mrYes, {"Компонент:старый", "Компонент:новый"}}, TCase{mrNo, {"Компонент:новый"}}}) {
    SCOPED_TRACE(c.Answer);
    // The root is written in small letters here, while the controller's own root is "Документы".
    // The question is still expected, so the root's name is matched whatever its letter case.
    WriteDocumentsFile(file, "документы");
    host_->ExpectFileDialog(TModalKind::OpenFile, TSaveDocumentToFile::kDialogTitle, file.string());
    host_->Expect(TModalKind::MessageDialog, TSaveDocumentToFile::kAppendQuestion, c.Answer);
    Ref<TXmlDocument> document = Document("<Компонент Класс=\"Демо.Класс\" Номер=\"новый\"/>");
    Call(TSaveDocumentToFile::RegisteredName, {{"ХМЛДокумент", Param(document)}});
    EXPECT_EQ(Children(file), c.Children);
    // On No the document passed in is itself rebuilt under the root "Документы", so after the call
    // the caller no longer holds a document with "Компонент" as its root.
    if (c.Answer == mrNo) EXPECT_EQ(document->DocumentElement().NodeName(), "Документы");
    // Each save shows two dialogs, the file dialog and then the question, so the file dialog is
    // the last but one. The name it offered is made from "Класс" plus ".xml".
    EXPECT_EQ(host_->Shown()[host_->Shown().size() - 2].Value, "Демо.Класс.xml");
  }
  EXPECT_TRUE(host_->VerifyAllShown());
  EXPECT_EQ(failures_, std::vector<std::string>{});
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(DocumentFilesTest, AFileOfAnotherRootIsReplacedWithoutAskingAndACancelWritesNothing) {
  const fs::path file = dir_ / "other.xml";
  WriteDocumentsFile(file, "Прочее");
  host_->ExpectFileDialog(TModalKind::OpenFile, TSaveDocumentToFile::kDialogTitle, file.string());
  // An empty answer stands for a cancelled dialog. The second save must then leave the first one's
  // result, "Компонент:1", in the file.
  host_->ExpectFileDialog(TModalKind::OpenFile, TSaveDocumentToFile::kDialogTitle, "");
  Call(TSaveDocumentToFile::RegisteredName,
       {{"ХМЛДокумент", Param(Document("<Компонент Номер=\"1\"/>"))}});
  // The saved document is a child of the file's root, so a single document is also wrapped when it
  // replaces a file of another kind.
  EXPECT_EQ(Children(file), std::vector<std::string>{"Компонент:1"});
  Call(TSaveDocumentToFile::RegisteredName,
       {{"ХМЛДокумент", Param(Document("<Компонент Номер=\"2\"/>"))}});
  EXPECT_EQ(Children(file), std::vector<std::string>{"Компонент:1"});
  // A document without "Класс" offers the name ".xml".
  ASSERT_EQ(host_->Shown().size(), 2u);
  EXPECT_EQ(host_->Shown()[0].Value, ".xml");
  EXPECT_EQ(host_->Shown()[0].Filter, "XML files (*.xml)|*.xml");
  // Without "ХМЛДокумент" the call raises before any dialog is shown; no further dialog has been
  // queued for it.
  EXPECT_THAT([] { Call(TSaveDocumentToFile::RegisteredName, {}); },
              ::testing::ThrowsMessage<EBaseException>(HasSubstr("TSaveDocumentToFile")));
}

TEST_F(DocumentFilesTest, AWriteThatFailsLeavesTheOldFileAsItWas) {
  const fs::path file = dir_ / "docs.xml";
  WriteDocumentsFile(file, "Документы");
  std::ifstream before(file);
  // The whole old file is kept as text, to be compared byte for byte after the failed save.
  const std::string old((std::istreambuf_iterator<char>(before)), {});
  // The file the new content is written to first cannot be made.
  fs::create_directories(Udocumentfiles::ReplacementPath(file.string()) + "/занято");
  // The path of the replacement file is now a directory with an entry in it, so it cannot be
  // opened for writing, nor removed as a single file. The save has to fail before the old file is
  // touched.
  host_->ExpectFileDialog(TModalKind::OpenFile, TSaveDocumentToFile::kDialogTitle, file.string());
  host_->Expect(TModalKind::MessageDialog, TSaveDocumentToFile::kAppendQuestion, mrNo);
  EXPECT_THROW(Call(TSaveDocumentToFile::RegisteredName,
                    {{"ХМЛДокумент", Param(Document("<Компонент Номер=\"1\"/>"))}}),
               std::exception);
  std::ifstream after(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), old);
}

// ---- File dialog ------------------------------------------------------------------------------

TEST_F(DocumentFilesTest, TheFileDialogTakesNewNamesOnlyWhenToldAndAnswersCommaText) {
  // Nothing creates this file: SetUp emptied the folder, and the dialogs below only answer its
  // name. Whether such a name is accepted depends on the options the controller passes.
  const std::string fresh = (dir_ / "новый.xml").string();
  struct TCase {
    int Check;  // "ПроверятьСуществование"
    bool MustExist, OverwritePrompt;
  };
  // Giving the parameter at all permits a new name, and its value only decides whether the user is
  // asked before an existing file is overwritten: 1 asks and 0 does not.
  for (const TCase& c : {TCase{1, false, true}, TCase{0, false, false}}) {
    SCOPED_TRACE(c.Check);
    host_->ExpectFileDialog(TModalKind::OpenFile, "Файл", fresh);
    Ref<IParamValues> answer =
        Call(TShowFileOpenDialog::RegisteredName,
             {{"Заголовок", Variant("Файл")}, {"ПроверятьСуществование", Variant(c.Check)}});
    EXPECT_EQ(answer->Get_AsString("Результат"), fresh);
    EXPECT_EQ(host_->ShownFileOptions().back().MustExist, c.MustExist);
    EXPECT_EQ(host_->ShownFileOptions().back().OverwritePrompt, c.OverwritePrompt);
  }
  // Without the parameter only an existing file can be chosen.
  host_->ExpectFileDialog(TModalKind::OpenFile, "Файл", fresh);
  // The options now demand an existing file, so the host rejects the scripted name and throws. It
  // has recorded the options by then, which is why they can be checked afterwards.
  EXPECT_THROW(Call(TShowFileOpenDialog::RegisteredName, {{"Заголовок", Variant("Файл")}}),
               EUnexpectedModal);
  EXPECT_TRUE(host_->ShownFileOptions().back().MustExist);
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_THAT(failures_[0], HasSubstr("новый.xml"));

  // Several files: comma text, names with blanks quoted; the options go to the dialog.
  const std::string a = (dir_ / "с пробелом.xml").string(), b = (dir_ / "b.xml").string();
  // The call below gives no "ПроверятьСуществование", so both files must really exist to be
  // accepted.
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  host_->ExpectFileDialog(TModalKind::OpenFile, "", a + "\n" + b);
  Ref<IParamValues> several =
      Call(TShowFileOpenDialog::RegisteredName, {{"Мультивыбор", Variant(true)},
                                                 {"СтартоваяДиректория", Variant(dir_.string())},
                                                 {"Фильтр", Variant("XML|*.xml")},
                                                 {"Расширение", Variant("xml")}});
  // Only the path with a blank is put in quotes. The second path stays bare as long as the scratch
  // folder's own path has no blank in it.
  EXPECT_EQ(several->Get_AsString("Результат"), "\"" + a + "\"," + b);
  const TFileDialogOptions& shown = host_->ShownFileOptions().back();
  EXPECT_TRUE(shown.MultiSelect);
  EXPECT_EQ(shown.InitialDir, dir_.string());
  EXPECT_EQ(shown.DefaultExt, "xml");
  EXPECT_EQ(host_->Shown().back().Filter, "XML|*.xml");
  // Cancel: an empty answer.
  host_->ExpectFileDialog(TModalKind::OpenFile, "", "");
  EXPECT_EQ(Call(TShowFileOpenDialog::RegisteredName, {})->Get_AsString("Результат"), "");
}

// ---- Folder dialog ----------------------------------------------------------------------------

TEST_F(DocumentFilesTest, TheFolderDialogAnswersOnlyThePathFromThePropertyOrTheUser) {
  const char* name = TCreateFileSelectDialog::RegisteredName;
  const std::string title = TCreateFileSelectDialog::kDialogTitle;
  // Another parameter: nothing.
  EXPECT_FALSE(Call(name, {{"ИмяПараметра", Variant("ИмяКорневогоЭлемента")},
                           {"ПутьКПараметрам", Variant(kProperty)}})
                   ->Exists("Результат"));
  // The property set: answered without a dialog unless asked, else the dialog opens there.
  Uglobalvars::SystemProperties()->Set(kProperty, "/папка/из/свойства");
  // The parameter's name is given in small letters here and with a capital below, and both are
  // answered. No dialog is queued, so showing one would be reported.
  EXPECT_EQ(Call(name, {{"ИмяПараметра", Variant("путь")},
                        {"ПутьКПараметрам", Variant(kProperty)},
                        {"СпрашиватьПутьЕслиЗначениеОтсутсвует", Variant(false)}})
                ->Get_AsString("Результат"),
            "/папка/из/свойства");
  host_->ExpectDirDialog(title, "/выбрана");
  EXPECT_EQ(Call(name, {{"ИмяПараметра", Variant("Путь")},
                        {"ПутьКПараметрам", Variant(kProperty)},
                        {"СпрашиватьПутьЕслиЗначениеОтсутсвует", Variant(true)}})
                ->Get_AsString("Результат"),
            "/выбрана");
  // The dialog opened at the property's value, and the folder chosen was then stored in the
  // property, so the next call would start from "/выбрана".
  EXPECT_EQ(host_->Shown().back().Value, "/папка/из/свойства");
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get(kProperty), "/выбрана");
  // Cancel raises; missing parameters are reported under the dialog's name.
  host_->ExpectDirDialog(title, "/брошена", false);
  // A try block is used because two parts of the error are checked, its message and the method it
  // is reported under. Reaching the line after the call means that the cancel went unnoticed.
  try {
    Call(name, {{"ИмяПараметра", Variant("Путь")}});
    ADD_FAILURE() << "a cancelled folder dialog must raise";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "Операция отменена");
    EXPECT_EQ(e.Method(), "Диалог выбора каталога");
  }
  EXPECT_THAT([&] { Call(name, {}); },
              ::testing::ThrowsMessage<EBaseException>(HasSubstr("Диалог выбора пути")));
  EXPECT_TRUE(host_->VerifyAllShown());
}

TEST_F(DocumentFilesTest, WithoutAPropertyTheFolderDialogStartsAtTheFolderChosenLast) {
  const std::string title = TCreateFileSelectDialog::kDialogTitle;
  Ref<IController> registered =
      Ucontrollersitf::CreateController(TCreateFileSelectDialog::RegisteredName);
  // Two lookups of the name give the same object, so the folder it remembers would carry over from
  // other tests. The test therefore works on an instance of its own.
  EXPECT_TRUE(registered ==
              Ucontrollersitf::CreateController(TCreateFileSelectDialog::RegisteredName));
  Ref<IController> dialog = Ref<IController>(MakeRef<TCreateFileSelectDialog>());
  host_->ExpectDirDialog(title, "/первая");
  host_->ExpectDirDialog(title, "/вторая");
  // The same instance is used for both rounds with new parameters, so the folder can only be
  // remembered in the controller. It starts at an empty path and then at "/первая", the first
  // answer.
  for (const char* expected : {"/первая", "/вторая"}) {
    Ref<IParamValues> params = TParamValues::Create({{"ИмяПараметра", Variant("Путь")}});
    dialog->Perform(params);
    EXPECT_EQ(params->Get_AsString("Результат"), expected);
  }
  ASSERT_EQ(host_->Shown().size(), 2u);
  EXPECT_EQ(host_->Shown()[0].Value, "");
  EXPECT_EQ(host_->Shown()[1].Value, "/первая");
}

}  // namespace
