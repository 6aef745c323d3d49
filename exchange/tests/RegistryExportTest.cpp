// Settings nodes and script controllers written to settings-exchange XML files by the registered
// controllers and loaded back: one file for chosen nodes, one file per script controller in the
// block folder tree, names that cannot be paths refused, documents and bad files loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "exchange/registry/RegistryExport.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/manager/SystemLayerSource.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/xml/XmlDocument.h"

using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// A controller name maps onto this tree: its last part is the entry, the parts before it are
// nested nodes, so "A.B.C" is entry "C" of node "A\B" below this path.
constexpr const char* kControllers = "Бюджет\\Объекты\\Контроллеры";
// Name of the system property with the base folder for script controller export. It is global
// state, so TearDown sets it back to an empty text.
constexpr const char* kExportPath = "Платформа.Разработка.ПутьЭкспортаОписанийКомпонентов";

void RunController(const char* name,
                   std::initializer_list<std::pair<std::string, Variant>> params) {
  Ucontrollersitf::CreateController(name)->Perform(TParamValues::Create(params));
}

// Asks HasValue before reading, so a missing entry gives "<нет>" and can be told from one that is
// there with an empty text.
std::string Text(const Ref<IRegistry>& registry, const std::string& path, const std::string& name) {
  Ref<IRegistryNode> node = registry->GetRootNode()->GetNode(path);
  return node->HasValue(name) ? node->GetValue(name)->GetText() : "<нет>";
}

// Gives each test its own scratch folder and a freshly filled registry, which the project hands to
// the controllers. A test that loads files swaps in a second, empty registry, so what it finds
// there came from the file.
class RegistryExportTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    Uregistryexport::RegisterRegistryExportControllers();
    // Named after the running test, so tests do not see each other's files. It is emptied first
    // because some tests compare the full list of files below it, and leftovers of an earlier run
    // would break them.
    dir_ = Utesting::ScratchPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    source_ = MakeRef<TSettingsRegistry>();
    Ref<IRegistryNode> root = source_->GetRootNode();
    Ref<IRegistryEntry> script = root->GetNode(std::string(kControllers) + "\\A\\B")->GetValue("C");
    // The one entry given the script kind by hand: the first test checks that the kind survives
    // the round trip along with the text.
    script->SetKind(rekScript);
    script->SetText("result = 2");
    root->GetNode(std::string(kControllers) + "\\A\\B")->GetValue("Другой")->SetText("x");
    root->GetNode(std::string(kControllers) + "\\Демо")->GetValue("Удвоить")->SetText("y");
    // An integer entry, so that the round trip covers a value that is not text.
    root->GetNode("Бюджет\\Ресурсы")->GetValue("Высота")->SetInteger(16);
    UseSettings(source_);
    // No default export folder: the export path is never offered to be replaced.
    Ulayerutils::SetDefaultExportFolder((dir_ / "нет").string());
    Ulayerutils::ResetExportPathAnswer();
  }
  // Takes back both offers made by UseSettings, so a later test cannot reach this test's registry
  // through the project.
  void TearDown() override {
    Uglobalvars::SystemProperties()->Set(kExportPath, "");
    Project()->Withdraw(IRegistry::IID);
    Project()->Withdraw(IRegistryExchange::IID);
  }
  // Returns a borrowed pointer: the temporary Ref is gone after the return, so the manager must
  // keep the project alive. The cast gives null unless the project is a TTestProject.
  TTestProject* Project() { return dynamic_cast<TTestProject*>(Manager->GetProject().get()); }
  void UseSettings(const Ref<TSettingsRegistry>& registry) {
    // One registry object is offered under both identifiers. Converting to the named interface
    // first and to IInterface second selects the right base part of the object for each offer.
    // Both must be switched together, or the two interfaces would answer for different registries.
    Project()->Offer(IRegistry::IID, Ref<IInterface>(Ref<IRegistry>(registry)));
    Project()->Offer(IRegistryExchange::IID, Ref<IInterface>(Ref<IRegistryExchange>(registry)));
  }
  //! The files below `folder`, relative to it, sorted.
  static std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
    // Directory iteration has no defined order; without the sort the comparisons with a fixed list
    // would depend on the file system.
    std::sort(files.begin(), files.end());
    return files;
  }

  fs::path dir_;
  Ref<TSettingsRegistry> source_;
};

TEST_F(RegistryExportTest, TwoNodesGoToOneFileThatLoadsBackIntoEmptySettings) {
  const std::string file = (dir_ / "nodes.xml").string();
  // A file already there is replaced by the first node, not added to.
  std::ofstream(file) << "<settings><node name=\"Старое\"><entry name=\"v\" kind=\"3\">s</entry>"
                         "</node></settings>";
  // "Узел" takes several node paths separated by commas. The first one replaces the file and the
  // second must be added to it, or the later checks would miss the script of the first node.
  RunController(TRegistryExportController::RegisteredName,
                {{"Узел", Variant(std::string(kControllers) + "\\A,Бюджет\\Ресурсы")},
                 {"Файл", Variant(file)}});

  auto target = MakeRef<TSettingsRegistry>();
  UseSettings(target);
  RunController(TRegFileImportController::RegisteredName, {{"ИмяФайла", Variant(file)}});
  // Only "A" was named for export, yet the script sits in "A\B": subnodes go along with their
  // node.
  EXPECT_EQ(Text(target, std::string(kControllers) + "\\A\\B", "C"), "result = 2");
  EXPECT_EQ(target->GetRootNode()
                ->GetNode(std::string(kControllers) + "\\A\\B")
                ->GetValue("C")
                ->GetKind(),
            rekScript);
  EXPECT_EQ(target->GetRootNode()->GetNode("Бюджет\\Ресурсы")->GetValue("Высота")->GetInteger(),
            16);
  // GetNode answers an object for a path that is not there, so absence is asked through Exists.
  // "Старое" would show that the old file had been added to, "Демо" that more than the named nodes
  // was written.
  EXPECT_FALSE(target->GetRootNode()->GetNode("Старое")->Exists());
  EXPECT_FALSE(target->GetRootNode()->GetNode(std::string(kControllers) + "\\Демо")->Exists());
}

TEST_F(RegistryExportTest, WithoutFileTheSaveDialogChoosesItAndCancelWritesNothing) {
  const std::string chosen = (dir_ / "chosen.xml").string();
  // The cancelled round has to come first: the second one creates the file, after which the check
  // that nothing was written could not hold.
  for (const std::string& answer : {std::string(), chosen}) {
    SCOPED_TRACE(answer.empty() ? "cancelled" : "chosen");
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    // An empty answer plays the part of a cancelled dialog.
    host->ExpectFileDialog(TModalKind::SaveFile, "Export registry node to...", answer);
    TModalHostScope scope{Ref<IModalHost>(host)};
    RunController(TRegistryExportController::RegisteredName,
                  {{"Узел", Variant(std::string("Бюджет\\Ресурсы"))}});
    EXPECT_TRUE(host->VerifyAllShown());
    // Stops the test here if the count is wrong, since the next line indexes the first request.
    ASSERT_EQ(host->Shown().size(), 1u);
    EXPECT_EQ(host->Shown()[0].Filter, "XML-files|*.xml");
    EXPECT_EQ(fs::exists(chosen), !answer.empty());
  }
  // With neither a node nor a file the controller raises an error that carries its name instead of
  // showing a dialog.
  EXPECT_THAT([] { RunController(TRegistryExportController::RegisteredName, {}); },
              ::testing::ThrowsMessage<EBaseException>(HasSubstr("TRegistryExportController")));
}

TEST_F(RegistryExportTest, ScriptControllersGoOneFileEachAndBadNamesAreReportedAndSkipped) {
  const fs::path base = dir_ / "base";
  Uglobalvars::SystemProperties()->Set(kExportPath, base.string());
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  // The boxes follow the order of the bad names. For "Нет.Узла.X" the node "Нет\Узла" is missing,
  // so the node path is reported; for "A.B.Нет" the node exists and only the entry is missing, so
  // the full name is. The last two are refused for their form: an empty part in "A..B", a slash in
  // "x/...C".
  host->ExpectMessageBox("Не найден путь в реестре: " + std::string(kControllers) + "\\Нет\\Узла",
                         mrOK)
      .ExpectMessageBox("Макрос не найден в реестре: A\\B\\Нет", mrOK)
      .ExpectMessageBox("Недопустимое имя контроллера для выгрузки: A..B", mrOK)
      .ExpectMessageBox("Недопустимое имя контроллера для выгрузки: x/...C", mrOK);
  TModalHostScope scope{Ref<IModalHost>(host)};
  // Valid names stand first and last around the four bad ones, so the file for "Демо.Удвоить"
  // proves that the run goes on after an error.
  RunController(TABLContrExportController::RegisteredName,
                {{"ИмяКонтроллера",
                  Variant(std::string("A.B.C,Нет.Узла.X,A.B.Нет,A..B,x/...C,Демо.Удвоить"))}});
  EXPECT_TRUE(host->VerifyAllShown());
  for (const TModalRequest& shown : host->Shown()) {
    EXPECT_EQ(shown.Caption, "Ошибка экспорта реестра");
    EXPECT_EQ(shown.Icon, miWarning);
  }
  // Lists the whole scratch folder and not just the base, so a file written beside the base would
  // show up too.
  EXPECT_EQ(FilesBelow(dir_),
            (std::vector<std::string>{"base/АБЛ/A/B/C.xml", "base/АБЛ/Демо/Удвоить.xml"}));

  // The file holds that one script and puts it back in place.
  auto target = MakeRef<TSettingsRegistry>();
  UseSettings(target);
  RunController(TRegFileImportController::RegisteredName,
                {{"ИмяФайла", Variant((base / "АБЛ/A/B/C.xml").string())}});
  EXPECT_EQ(Text(target, std::string(kControllers) + "\\A\\B", "C"), "result = 2");
  // "Другой" is in the same node as "C" but was not asked for, so the file must not bring it
  // along.
  EXPECT_EQ(Text(target, std::string(kControllers) + "\\A\\B", "Другой"), "<нет>");
}

TEST_F(RegistryExportTest, AControllerOfAClientBlockLandsInTheClientsFolder) {
  auto descriptors = MakeRef<TStaticSet>();
  descriptors->CreateField("Имя", ftString, 100);
  descriptors->CreateField("ОбластьПрименения", ftInteger, 0);
  descriptors->Open();
  // Both "A" and "A.B" are prefixes of "A.B.C", with scopes 0 and 1. The longer one decides and
  // its scope 1 leads to "_Клиенты/A/B"; had "A" won, the path would start with "A/АБЛ".
  for (auto [name, scope] : {std::pair{"A", 0}, std::pair{"A.B", 1}}) {
    descriptors->Append();
    descriptors->FieldByName("Имя")->SetAsString(name);
    descriptors->FieldByName("ОбластьПрименения")->SetAsInteger(scope);
    descriptors->Post();
  }
  auto layers = MakeRef<TDataSetSystemLayerSource>();
  layers->AddLayer("Платформа.ДескрипторыБлоков", descriptors);
  // The call returns the source used so far; it has to be kept and set again after the export,
  // because the replacement outlives this test otherwise.
  Ref<ISystemLayerSource> previous =
      Ulayersmanager::SetSystemLayerSource(Ref<ISystemLayerSource>(layers));
  const fs::path base = dir_ / "base";
  Uglobalvars::SystemProperties()->Set(kExportPath, base.string());
  RunController(TABLContrExportController::RegisteredName,
                {{"ИмяКонтроллера", Variant(std::string("A.B.C"))}});
  Ulayersmanager::SetSystemLayerSource(previous);
  EXPECT_EQ(FilesBelow(dir_),
            (std::vector<std::string>{"base/_Клиенты/A/B/АБЛ/Контроллеры/A/B/C.xml"}));
}

TEST(RegistryExportFolders, BlockFolderFollowsTheLongestBlockPrefix) {
  struct TCase {
    const char* name;
    // Pairs of block name and scope: in the cases below 1 leads to the "_Клиенты" folder and 0 to
    // a folder named after the block.
    Uregistryexport::TBlockScopes blocks;
    const char* folder;
  };
  // With no matching block the folder is "АБЛ" plus the parts before the controller's own name. A
  // block of scope 0 keeps its dotted name as one folder, "X.Y", while a client block is split
  // into "X\Y". Where no parts lie between block and controller, the text ends in a backslash, as
  // for "C" and "Б.К". The texts are compared exactly, so that backslash counts.
  const TCase cases[] = {
      {"A.B.C", {}, "АБЛ\\A\\B"},
      {"C", {}, "АБЛ\\"},
      {"Б.Ф.Г.К", {{"Б", 0}}, "Б\\АБЛ\\Контроллеры\\Б\\Ф\\Г"},
      {"Б.К", {{"Б", 0}}, "Б\\АБЛ\\Контроллеры\\Б\\"},
      {"Б.Ф.К", {{"Б", 1}}, "_Клиенты\\Б\\АБЛ\\Контроллеры\\Ф"},
      {"X.Y.Ф.Г.К", {{"X", 0}, {"X.Y", 1}}, "_Клиенты\\X\\Y\\АБЛ\\Контроллеры\\X\\Y\\Ф\\Г"},
      {"X.Y.К", {{"X", 0}, {"X.Y", 0}}, "X.Y\\АБЛ\\Контроллеры\\X.Y\\"},
      // The whole name is never a block: only prefixes ending before a "." are.
      {"X.Y", {{"X.Y", 1}}, "АБЛ\\X"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Uregistryexport::BlockFolder(c.name, c.blocks), c.folder);
  }
  // Paths compare part by part and a trailing separator adds an empty part, so this also checks
  // that FolderPath drops the last backslash.
  EXPECT_EQ(Uregistryexport::FolderPath("/b", "_Клиенты\\X\\Y\\АБЛ\\"),
            fs::path("/b/_Клиенты/X/Y/АБЛ"));
}

TEST(RegistryExportFolders, OnlyNamesThatStayBelowTheBaseAreSafe) {
  for (const char* good : {"A.B.C", "Демо.Удвоить", "A-1.B_2"})
    EXPECT_TRUE(Uregistryexport::IsSafePathText(good, '.')) << good;
  // In order: empty text, an empty part in the middle, at the start and at the end, both slashes,
  // a colon, and a control character.
  for (const char* bad : {"", "A..B", ".A", "A.", "A/B.C", "A\\B.C", "A.B:C", "A.\tB"})
    EXPECT_FALSE(Uregistryexport::IsSafePathText(bad, '.')) << bad;
  // With a backslash as separator the dots are no longer separators, so ".." arrives as a whole
  // part and must be refused as a step up.
  EXPECT_FALSE(Uregistryexport::IsSafePathText("A\\..\\B", '\\'));
}

TEST_F(RegistryExportTest, DocumentsLoadTheirTextAndBadFilesLoadNothing) {
  const std::string file = (dir_ / "one.xml").string();
  RunController(TRegistryExportController::RegisteredName,
                {{"Узел", Variant(std::string("Бюджет\\Ресурсы"))}, {"Файл", Variant(file)}});
  Ref<TXmlDocument> document = TXmlDocument::Create();
  std::ifstream in(file);
  document->LoadXml(std::string(std::istreambuf_iterator<char>(in), {}));

  auto target = MakeRef<TSettingsRegistry>();
  UseSettings(target);
  Ref<IParamValues> params = TParamValues::Create();
  // The import takes a parsed document here in place of a file name. The interface is set on the
  // parameters directly, which is why this case does not go through RunController.
  params->Set_AsItf("XMLDOM", Ref<IInterface>(Ref<IXmlDocument>(document)));
  Ucontrollersitf::CreateController(TRegFileImportController::RegisteredName)->Perform(params);
  EXPECT_EQ(target->GetRootNode()->GetNode("Бюджет\\Ресурсы")->GetValue("Высота")->GetInteger(),
            16);

  // A broken file: the error names it and its line, and none of it is merged.
  const std::string broken = (dir_ / "broken.xml").string();
  // The first node is complete and the second never closed, so a loader that merged while reading
  // would leave "Частично" behind. The temporary stream is destroyed at the end of the statement,
  // which flushes and closes the file before the controller opens it.
  std::ofstream(broken)
      << "<settings>\n<node name=\"Частично\"><entry name=\"v\" kind=\"3\">s</entry>"
         "</node>\n<node name=\"Обрыв\">\n";
  EXPECT_THAT(
      [&] {
        RunController(TRegFileImportController::RegisteredName, {{"ИмяФайла", Variant(broken)}});
      },
      ::testing::ThrowsMessage<EBaseException>(
          ::testing::AllOf(HasSubstr(broken), HasSubstr("строка"))));
  EXPECT_FALSE(target->GetRootNode()->GetNode("Частично")->Exists());
}

}  // namespace
