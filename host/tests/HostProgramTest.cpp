// The host as quillon makes it: the services its project offers, and records saved through the
// program itself taking their identifiers from the database generator G_Shared.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/ParamsCommand.h"
#include "host/tests/ProgramRun.h"
#include "host/tests/StartedHost.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/Guid.h"
#include "platform/core/Text.h"
#include "platform/crypto/SignEngine.h"
#include "platform/crypto/testing/TestPki.h"
#include "platform/host/HostSystem.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "workflow/SignStore.h"

namespace {

//! The current value of G_Shared, read without advancing it.
int64_t CurrentShared(TQueryManager& db) {
  return db.OpenQuery("select gen_id(G_Shared, 0) Gen from rdb$database")
      ->FieldByName("Gen")
      ->AsLargeInt();
}

TEST(HostProjectTest, TheProjectOffersTheHostsServicesOverTheDatabaseAndTheSettingsFile) {
  Uhostsession::THost& host = StartedHost();
  Ref<IInterface> project(host.Project);
  ASSERT_TRUE(host.Manager->GetProject() == project);

  // Identifiers come from the database generator, never from a counter of the process.
  Ref<IGEN> generator = Supports<IGEN>(project);
  ASSERT_TRUE(generator);
  Variant values;
  generator->GetNextValues("G_Shared", 3, values);
  const int64_t current = CurrentShared(*host.Database);
  ASSERT_TRUE(values.IsArray());
  EXPECT_EQ(values[values.ArrayHighBound()].AsInt64(), current);
  EXPECT_EQ(values[values.ArrayLowBound()].AsInt64(), current - 2);
  EXPECT_EQ(Uprojectutils::GenerateIdentifier(), current + 1);
  EXPECT_EQ(Supports<IGenIDObject>(project)->GetIDValue("G_Shared", 1), current + 2);
  EXPECT_EQ(CurrentShared(*host.Database), current + 2);

  // The settings registry is the settings file; scripts run from it.
  Ref<IRegistry> registry = Supports<IRegistry>(project);
  ASSERT_TRUE(registry);
  Ref<IRegistryEntry> script =
      registry->GetRootNode()->GetNode("Бюджет\\Скрипты")->GetValue("Сложить");
  script->SetKind(rekScript);
  script->SetText("v = args[1]\nv['Сумма'] = v['А'] + v['Б']\n");
  EXPECT_TRUE(std::filesystem::exists(host.Settings->FileName()));
  Ref<TParamValues> params = TParamValues::Create(
      {{"Путь", "%root%\\Скрипты"},
       {"Узел", "Сложить"},
       {"Параметры", Variant(Ref<IInterface>(Ref<IParamValues>(
                         TParamValues::Create({{"А", Variant(2)}, {"Б", Variant(3)}}))))}});
  Ucontrollersitf::CreateController("Платформа.ВыполнитьАБЛ")->Perform(Ref<IParamValues>(params));
  EXPECT_EQ(params->Get_AsItf<IParamValues>("Параметры")->Get_Value("Сумма"), Variant(5));

  // Rights, the user and progress.
  Ref<IRightInfo> rights = Supports<IRightInfo>(project);
  ASSERT_TRUE(rights);
  EXPECT_EQ(rights->GetCurrentUserLogin(), Uhostsystem::GetLogonUserName());
  EXPECT_TRUE(Supports<IHostUser>(project));
  EXPECT_TRUE(Supports<IHostProgress>(project));
  EXPECT_TRUE(Uprojectutils::GetHostProgress());
}

using Uprogramrun::RunQuillon;

TEST(HostProgramTest, RecordsAddedThroughQuillonTakeTheirIdentifiersFromTheSharedGenerator) {
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("program");
  const std::string db = (folder / "demo.fdb").string();
  Uprogramrun::DemoCopy(db);

  // Once as the budget system (the project's IGEN) and once as the workplace (the generator
  // read in SQL): either way the identifier is the next value of G_Shared in the database.
  for (const char* mode : {"", "--workplace "}) {
    Ref<TQueryManager> reader = Uhostsession::Attach(db);
    const int64_t before = CurrentShared(*reader);
    reader = nullptr;
    const std::string name = std::string("Новая строка ") + mode;
    auto [rc, out] =
        RunQuillon(std::string(mode) + "add --database '" + db +
                   "' Демо.Бюджет.Расходы 'Наименование=" + name + "' Вид=1 Сумма2025=100");
    ASSERT_EQ(rc, 0) << out;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(out, match, std::regex("ID=(\\d+)\n"))) << out;
    const int64_t id = std::stoll(match[1]);

    reader = Uhostsession::Attach(db);
    EXPECT_EQ(id, before + 1) << mode;
    EXPECT_EQ(id, CurrentShared(*reader)) << mode << "the identifier is the generator's value";
    TSqlParams p;
    p.SetParam("id", static_cast<int>(id));
    Ref<TStaticSet> row = reader->OpenQuery(
        "select STRFIELD00 Name, FLOATFIELD00 Sum1 from LayerData where ID = @id", p);
    ASSERT_EQ(row->RecordCount(), 1) << mode;
    EXPECT_EQ(row->FieldByName("Name")->AsString(), name);
    EXPECT_EQ(row->FieldByName("Sum1")->AsFloat(), 100.0);
  }
}

TEST(HostProgramTest, SignaturesOfADocumentAreListedCheckedAndExportedForAnOutsideVerifier) {
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("signatures");
  const std::string db = (folder / "main.fdb").string();
  const std::string signDb = (folder / "sign.fdb").string();
  const std::string settings = (folder / "settings.xml").string();
  const fs::path out = folder / "out";
  for (const fs::path& old : {fs::path(db), fs::path(signDb), out}) fs::remove_all(old);
  ASSERT_EQ(RunQuillon("db create '" + db + "'").first, 0);
  auto [createRc, createOut] = RunQuillon("db create --signatures '" + signDb + "'");
  ASSERT_EQ(createRc, 0) << createOut;
  EXPECT_NE(createOut.find("База данных ЭЦП создана"), std::string::npos) << createOut;

  // The installation names the signature database and the trust store; a user signed document 17.
  const TTestPki pki((folder / "pki").string());
  {
    Ref<TSettingsRegistry> registry = TSettingsRegistry::Open(settings);
    Ref<IRegistryNode> node = registry->GetRootNode()->GetNode("ЭЦП");
    node->GetValue("БазаДанных")->SetText(signDb);
    node->GetValue("ДоверенныеСертификаты")->SetText(pki.CaFile);
  }
  const std::string xml = "<?xml version=\"1.0\"?><Документ id=\"17\">Сумма 250,00</Документ>";
  // A document a user names by its number, as its grid shows it, not by its stored ID.
  int numbered = 0;
  {
    Ref<TQueryManager> writer = Uhostsession::Attach(db);
    TMetadataBuilder builder(*writer);
    const int layer = builder.AddLayer("Проверка.Документы", "Проверка.Документы", "LayerData");
    builder.AddField(layer, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
    builder.AddField(layer, FieldSpec("Номер", "INTFIELD00", 1, 1));
    numbered = builder.AddRow(layer, {{"INTFIELD00", 5}});
  }
  {
    Ref<ISignEngine> engine(MakeRef<TOpenSslSignEngine>());
    engine->Initialise({pki.CaFile, ""});
    engine->SetUserParams(pki.User.PemParams());
    Ref<TQueryManager> connection = Uhostsession::Attach(signDb);
    TSignUtils utils;
    utils.SetConnection(connection);
    // Document 17 as signed; document 18 signed, then its stored text changed.
    for (const auto& [document, stored] :
         {std::pair<int, std::string>{17, xml}, {18, xml + "<!-- 999 -->"}, {numbered, xml}}) {
      TSignRecord record;
      record.DocumentData = stored;
      record.SignData = engine->Sign(xml);
      record.FUID = document;
      record.CreaterUser = "ivanov";
      record.UUID = CreateGuidString();
      EXPECT_EQ(utils.Store(record).UniqueNumber, 1) << "the first signature of its document";
    }
    connection->Disconnect();
  }
  // Whether every signature verifies is the command's check: exit 2 when one does not.
  const struct {
    const char* Document;
    int Code;
    const char* Says;
  } checks[] = {
      {"18", 2, "Подпись не соответствует документу\n"},
      {"19", 0, "Подписей документа 19 нет\n"},
      {"Проверка.Документы Номер=5", 0, "  Подпись корректна\n"},
      {"Проверка.Документы Номер=6", 1, "в слое \"Проверка.Документы\" нет записи Номер=6"}};
  for (const auto& check : checks) {
    auto [code, said] = RunQuillon("signatures --database '" + db + "' --settings '" + settings +
                                   "' " + check.Document);
    EXPECT_EQ(code, check.Code) << said;
    EXPECT_NE(said.find(check.Says), std::string::npos) << said;
  }

  auto [rc, listed] = RunQuillon("signatures --database '" + db + "' --settings '" + settings +
                                 "' 17 --export '" + out.string() + "'");
  ASSERT_EQ(rc, 0) << listed;
  EXPECT_TRUE(std::regex_search(
      listed,
      std::regex("^1  [0-9a-f-]{36}  \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d  флаг 1  "
                 "CN=Иванов Иван Иванович,O=Тестовое ведомство  Подпись корректна\n")))
      << listed;
  const std::string verified =
      RunProgram("openssl", "cms -verify -binary -inform DER -in '" + (out / "1.p7s").string() +
                                "' -content '" + (out / "1.xml").string() + "' -CAfile '" +
                                pki.CaFile + "' -out /dev/null")
          .second;
  EXPECT_NE(verified.find("Verification successful"), std::string::npos) << verified;
}

TEST(HostProgramTest, ControlPrintsTheFailedRecordsAndAnswersWhetherAnErrorWasAmongThem) {
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("control");
  const std::string db = (folder / "control.fdb").string();
  fs::remove(db);
  auto [createRc, createOut] = RunQuillon("db create '" + db + "'");
  ASSERT_EQ(createRc, 0) << createOut;

  // A stored layer with its own rule, and a control layer calculated from it.
  int first = 0, second = 0;
  {
    Ref<TQueryManager> writer = Uhostsession::Attach(db);
    TMetadataBuilder builder(*writer);
    auto addLayer = [&](const std::string& alias, const std::string& table,
                        const std::string& formula) {
      const int id = builder.AddLayer(alias, alias, table);
      builder.AddField(id, FieldSpec("ID", "ID", 1, 0));
      builder.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
      builder.AddField(id, FieldSpec("Код", "INTFIELD00", 1, 1));
      TFieldSpec sum = FieldSpec("Сумма", "FLOATFIELD00", 2, formula.empty() ? 2 : 3);
      sum.Formula = formula;
      builder.AddField(id, sum);
      return id;
    };
    const int checked = addLayer("Проверка.Расходы", "LayerData", "");
    const int control = addLayer("Проверка.Контроль", "CalcData",
                                 "ВзятьИз(\"Проверка.Расходы\",\"Сумма\",\"Код\",да)");
    first = builder.AddRow(checked, {{"INTFIELD00", 1}, {"FLOATFIELD00", 100.0}});
    second = builder.AddRow(checked, {{"INTFIELD00", 2}, {"FLOATFIELD00", -5.0}});
    builder.AddRow(checked, {{"INTFIELD00", 3}, {"FLOATFIELD00", 10.0}});
    auto addRule = [&](int layer, const std::string& rule, const std::string& message, int soft) {
      TSqlParams p;
      p.SetParam("id", builder.NewID());
      p.SetParam("layer", layer);
      p.SetParam("rule", rule);
      p.SetParam("message", message);
      p.SetParam("soft", soft);
      writer->ExecQuery(
          "insert into LayerControlRules (ID, RecordIndex, ControlRule, ControlMessage, "
          "SoftControl) values (@id, @layer, @rule, @message, @soft)",
          p);
    };
    addRule(checked, "Сумма >= 0", "Отрицательная", 1);
    addRule(control, "Сумма < 50", "Большая", 0);
    TSqlParams p;
    p.SetParam("control", control);
    p.SetParam("layer", checked);
    writer->ExecQuery(
        "insert into LayerNeedControl (ControlRef, LayerRef) values (@control, @layer)", p);
  }
  auto rows = [&] {
    Ref<TQueryManager> reader = Uhostsession::Attach(db);
    Ref<TStaticSet> set =
        reader->OpenQuery("select count(*) N, sum(FLOATFIELD00) S from LayerData");
    return set->FieldByName("N")->AsString() + " " + set->FieldByName("S")->AsString();
  };
  const std::string before = rows();

  auto [rc, out] = RunQuillon("control --database '" + db + "' Проверка.Расходы");
  EXPECT_EQ(rc, 2) << out;
  EXPECT_EQ(out, "ID=" + std::to_string(first) + " ошибка: Большая\nID=" + std::to_string(second) +
                     " предупреждение: Отрицательная\n");
  EXPECT_EQ(rows(), before) << "the control writes nothing";

  // Restricted to the record that only warns: no error.
  auto [warnRc, warnOut] = RunQuillon("control --database '" + db + "' Проверка.Расходы Код=2");
  EXPECT_EQ(warnRc, 0) << warnOut;
  EXPECT_EQ(warnOut, "ID=" + std::to_string(second) + " предупреждение: Отрицательная\n");

  // Corrected and saved: nothing fails.
  {
    Ref<TQueryManager> writer = Uhostsession::Attach(db);
    writer->ExecQuery("update LayerData set FLOATFIELD00 = 20 where FLOATFIELD00 <> 10");
  }
  auto [okRc, okOut] = RunQuillon("control --database '" + db + "' Проверка.Расходы");
  EXPECT_EQ(okRc, 0) << okOut;
  EXPECT_EQ(okOut, "");

  auto [unknownRc, unknownOut] = RunQuillon("control --database '" + db + "' Проверка.Нет");
  EXPECT_EQ(unknownRc, 1) << unknownOut;
  EXPECT_EQ(std::count(unknownOut.begin(), unknownOut.end(), '\n'), 1) << unknownOut;
  EXPECT_EQ(unknownOut.rfind("quillon: ", 0), 0u) << unknownOut;
}

TEST(HostProgramTest, ControlOfTheDemoLayerFindsItsFailingRecordsWithTheFieldsItWasGiven) {
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("demo-control");
  const std::string db = (folder / "demo.fdb").string();
  Uprogramrun::DemoCopy(db);
  auto idOf = [&](const std::string& name) {  // a budget line's record
    Ref<TQueryManager> reader = Uhostsession::Attach(db);
    TSqlParams p;
    p.SetParam("n", name);
    return reader->OpenQuery("select ID from LayerData where STRFIELD00 = @n", p)
        ->FieldByName("ID")
        ->AsString();
  };
  const std::string roads = idOf("Ремонт дорог местного значения");
  // Two rules of the demo layer; its metadata lists no field of the results.
  {
    Ref<TQueryManager> writer = Uhostsession::Attach(db);
    TSqlParams p;
    p.SetParam("alias", "Демо.Бюджет.Расходы");
    const int layer =
        writer->OpenQuery("select ID from Layers where Alias = @alias", p)->Fields(0)->AsInteger();
    int id = 1;
    for (const auto& [rule, message] :
         {std::pair{"Сумма2025 < 200000", "Большая сумма"}, std::pair{"Вид = 1", "Не текущие"}}) {
      TSqlParams r;
      r.SetParam("id", 900000 + id++);
      r.SetParam("layer", layer);
      r.SetParam("rule", rule);
      r.SetParam("message", message);
      writer->ExecQuery(
          "insert into LayerControlRules (ID, RecordIndex, ControlRule, ControlMessage, "
          "SoftControl) values (@id, @layer, @rule, @message, 0)",
          r);
    }
  }
  auto [rc, out] = RunQuillon("control --database '" + db + "' Демо.Бюджет.Расходы");
  // The records' lines (the after-open script of the layer and the open's progress speak too).
  auto failed = [](const std::string& text) {
    std::string lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("ID=", 0) == 0) lines += line + "\n";
    return lines;
  };
  EXPECT_EQ(rc, 2) << out;
  EXPECT_EQ(failed(out), "ID=" + roads + " ошибка: Большая сумма; Не текущие\n") << out;
  {
    Ref<TQueryManager> writer = Uhostsession::Attach(db);
    writer->ExecQuery("delete from LayerControlRules where ID > 900000");
  }
  auto [okRc, okOut] = RunQuillon("control --database '" + db + "' Демо.Бюджет.Расходы");
  EXPECT_EQ(okRc, 0) << okOut;
  EXPECT_EQ(failed(okOut), "") << okOut;
}

TEST(HostProgramTest, ChoicesOfTheCommandLineAreATabAndPositionsFromOne) {
  struct {
    const char* Text;
    bool Read;
    std::vector<int> Rows;
  } cases[] = {{"$Layer.КБК=2", true, {2}},
               {"$Layer.КБК=1,3, 4", true, {1, 3, 4}},
               {"$Layer.КБК=0", false, {}},
               {"$Layer.КБК=-1", false, {}},
               {"$Layer.КБК=2,", false, {}},
               {"$Layer.КБК=", false, {}},
               {"=2", false, {}},
               {"$Layer.КБК", false, {}},
               {"$Layer.КБК=1x", false, {}},
               {"$Layer.КБК=99999999999", false, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::pair<std::string, std::vector<int>> choice;
    EXPECT_EQ(Uparamscommand::ParseChoice(c.Text, choice), c.Read);
    if (c.Read) {
      EXPECT_EQ(choice.first, "$Layer.КБК");
      EXPECT_EQ(choice.second, c.Rows);
    }
  }
}

//! A code chosen as a new user would: the edit button of the row "$Layer.КБК" of the demo panel
//! opens the codes' reference book, its second record is chosen and confirmed, and "Применить"
//! filters the budget lines to that code (counted here with a select of our own).
TEST(HostProgramTest, ACodeChosenInThePanelsReferenceBookFiltersTheLinesOfThatCode) {
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("demo-choose");
  const std::string db = (folder / "demo.fdb").string();
  Uprogramrun::DemoCopy(db);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string picture = (folder / "choose.png").string();
  auto [rc, out] = RunQuillon("params --database '" + db +
                              "' Демо.Параметры.Расходы Демо.Бюджет.Расходы --choose "
                              "'$Layer.КБК=2' --screenshot '" +
                              picture + "'");
  ASSERT_EQ(rc, 0) << out;
  std::smatch code, rows;
  ASSERT_TRUE(std::regex_search(out, code, std::regex("\\$Layer\\.КБК = (\\d+)\n"))) << out;
  ASSERT_TRUE(std::regex_search(out, rows, std::regex("строк: (\\d+)\n"))) << out;
  EXPECT_TRUE(fs::exists(picture));
  Ref<TQueryManager> reader = Uhostsession::Attach(db);
  TSqlParams p;
  p.SetParam("book", "Демо.Справочник.КБК");
  p.SetParam("lines", "Демо.Бюджет.Расходы");
  p.SetParam("code", std::stoi(code[1]));
  // The chosen ID is a record of the book, and the lines are those of that code.
  EXPECT_EQ(reader
                ->OpenQuery("select count(*) from LayerData d join Layers l on l.ID = d.LayerRef "
                            "where l.Alias = @book and d.ID = @code",
                            p)
                ->Fields(0)
                ->AsInteger(),
            1);
  EXPECT_EQ(reader
                ->OpenQuery("select count(*) from LayerData d join Layers l on l.ID = d.LayerRef "
                            "where l.Alias = @lines and d.INTFIELD00 = @code",
                            p)
                ->Fields(0)
                ->AsInteger(),
            std::stoi(rows[1]))
      << out;
  reader = nullptr;
  // A row that is not in the book, and a row without an edit button, are said and fail.
  auto [farRc, farOut] = RunQuillon("params --database '" + db +
                                    "' Демо.Параметры.Расходы Демо.Бюджет.Расходы --choose "
                                    "'$Layer.КБК=999' --screenshot '" +
                                    picture + "'");
  EXPECT_EQ(farRc, 1) << farOut;
  EXPECT_NE(farOut.find("нет записи 999"), std::string::npos) << farOut;
  auto [noRc, noOut] = RunQuillon("params --database '" + db +
                                  "' Демо.Параметры.Расходы Демо.Бюджет.Расходы --choose "
                                  "'$Layer.Наименование=1' --screenshot '" +
                                  picture + "'");
  EXPECT_EQ(noRc, 1) << noOut;
  EXPECT_NE(noOut.find("нет кнопки выбора"), std::string::npos) << noOut;
  unsetenv("QT_QPA_PLATFORM");
}

}  // namespace

TEST(HostProgramTest, QuillonWorksOnADatabaseOfAServerAndNamesItWithoutThePassword) {
  if (!SharedTestDatabase().OnServer()) GTEST_SKIP() << "the entry host_start_tests_server";
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("server-program");
  // A database of the server's folder (removed with the test database's file name pattern).
  const std::string file =
      fs::path(SharedTestDatabase().File()).replace_extension("").string() + "-program.fdb";
  const std::string name = TestServer() + ":" + file;
  auto [createRc, createOut] = RunQuillon("db create '" + name + "'");
  ASSERT_EQ(createRc, 0) << createOut;
  auto [demoRc, demoOut] = RunQuillon("demo --database '" + name + "'");
  EXPECT_EQ(demoRc, 0) << demoOut;
  auto [addRc, addOut] = RunQuillon("add --database '" + name +
                                    "' Демо.Бюджет.Расходы 'Наименование=С сервера' Вид=1");
  EXPECT_EQ(addRc, 0) << addOut;
  TSqlParams p;
  p.SetParam("n", "С сервера");
  Ref<TQueryManager> reader = Uhostsession::Attach(name);
  EXPECT_EQ(reader->OpenQuery("select ID from LayerData where STRFIELD00 = @n", p)->RecordCount(),
            1);
  reader = nullptr;

  // A wrong password, from the variable or from the password file: the message names the server
  // and the database, never the password.
  const std::string wrong = "Wr0ng-Secret";
  const std::string passwordFile = (folder / "password").string();
  std::ofstream(passwordFile) << wrong << "\n";
  fs::permissions(passwordFile, fs::perms::owner_read | fs::perms::owner_write);
  const std::string server = TestServer();
  for (const std::string& how : {"ISC_PASSWORD='" + wrong + "' ",
                                 "ISC_PASSWORD= QUILLON_PASSWORD_FILE='" + passwordFile + "' "}) {
    const std::string command =
        "env " + how + "'" + QUILLON_PROGRAM + "' layers --database '" + name + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    const int status = pclose(pipe);
    EXPECT_NE(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("\"" + file + "\" на сервере \"" + server + "\""), std::string::npos) << out;
    EXPECT_EQ(out.find(wrong), std::string::npos) << out;
  }
  // No password at all: one line saying where the program looks for it.
  {
    const std::string command = "env -u ISC_PASSWORD -u QUILLON_PASSWORD_FILE '" +
                                std::string(QUILLON_PROGRAM) + "' layers --database '" + name +
                                "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_EQ(out, "quillon: нет пароля для базы данных \"" + file + "\" на сервере \"" + server +
                       "\": задайте его в ISC_PASSWORD или в файле, названном в "
                       "QUILLON_PASSWORD_FILE (доступном только вам)\n");
  }
  std::error_code ec;
  fs::remove(file, ec);
}

namespace {

//! What one run of the program gave.
struct TRunOutcome {
  int Code = -1;
  std::string Out, Err;
};

//! Reads a descriptor to its end.
std::string ReadAll(int fd) {
  std::string text;
  std::array<char, 4096> buffer{};
  ssize_t n = 0;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0)
    text.append(buffer.data(), static_cast<size_t>(n));
  close(fd);
  return text;
}

//! Runs the program once per argument list, all at the same time: every child waits at a start
//! line (a pipe the parent closes once all of them exist) and only then becomes the program.
std::vector<TRunOutcome> RunTogether(const std::vector<std::vector<std::string>>& runs) {
  int start[2];
  if (pipe(start) != 0) throw std::runtime_error("pipe");
  struct TChild {
    pid_t Pid;
    int Out, Err;
  };
  std::vector<TChild> children;
  for (const auto& arguments : runs) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
      close(start[1]);
      char c;
      while (read(start[0], &c, 1) > 0) {
      }  // the start line: end of file once the parent closed its end
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(QUILLON_PROGRAM)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(QUILLON_PROGRAM, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    children.push_back({pid, out[0], err[0]});
  }
  close(start[0]);
  close(start[1]);  // all of them go
  std::vector<TRunOutcome> outcomes;
  for (const TChild& child : children) {
    TRunOutcome outcome;
    // Small outputs: read one pipe after the other without blocking the child.
    outcome.Out = ReadAll(child.Out);
    outcome.Err = ReadAll(child.Err);
    int status = 0;
    waitpid(child.Pid, &status, 0);
    outcome.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace

TEST(HostProgramTest, ConcurrentDemosOnAServerLoseNoUpdateAndTheLosersSayWhy) {
  if (!SharedTestDatabase().OnServer()) GTEST_SKIP() << "the entry host_start_tests_server";
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("concurrent-demo");
  const std::string file =
      fs::path(SharedTestDatabase().File()).replace_extension("").string() + "-concurrent.fdb";
  const std::string name = TestServer() + ":" + file;
  auto [createRc, createOut] = RunQuillon("db create '" + name + "'");
  ASSERT_EQ(createRc, 0) << createOut;
  // The first run writes the demo metadata and the scripts.
  auto [firstRc, firstOut] = RunQuillon("demo --database '" + name + "'");
  ASSERT_EQ(firstRc, 0) << firstOut;
  auto storedSum = [&] {
    Ref<TQueryManager> reader = Uhostsession::Attach(name);
    TSqlParams p;
    p.SetParam("code", "0801 0810100590 611");
    return reader
        ->OpenQuery(
            "select d.FLOATFIELD00 S from LayerData d join LayerData k on k.ID = d.INTFIELD00 "
            "where k.STRFIELD00 = @code and d.STRFIELD00 = 'Субсидии библиотекам'",
            p)
        ->FieldByName("S")
        ->AsFloat();
  };
  const double before = storedSum();

  // Two programs' worth of runs, six each, all at once on the one row.
  std::vector<std::vector<std::string>> runs(12, {"demo", "--database", name});
  const std::vector<TRunOutcome> outcomes = RunTogether(runs);
  int saved = 0;
  for (const TRunOutcome& run : outcomes) {
    if (run.Code == 0) {
      ++saved;
      continue;
    }
    EXPECT_EQ(run.Code, 1) << run.Out << run.Err;
    // The whole message: the record it stopped at and why, on the lines after it.
    EXPECT_NE(run.Err.find("другой пользователь уже изменил или удалил сохраняемые данные"),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(run.Err.rfind("quillon: ", 0), 0u) << run.Err;
  }
  EXPECT_GE(saved, 1);
  // Every run that said it saved added its 1000; no other did.
  EXPECT_EQ(storedSum(), before + 1000.0 * saved)
      << saved << " of " << outcomes.size() << " runs saved";
  std::error_code ec;
  fs::remove(file, ec);
}

namespace {

//! The program running in a child process, its standard streams in the test's hands.
class TChildProgram {
 public:
  explicit TChildProgram(const std::vector<std::string>& arguments) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      std::vector<char*> argv{const_cast<char*>(QUILLON_PROGRAM)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(QUILLON_PROGRAM, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = fdopen(out[0], "r");
    err_ = err[0];
  }
  ~TChildProgram() {
    if (pid_ > 0 && code_ == kRunning) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  TChildProgram(const TChildProgram&) = delete;
  TChildProgram& operator=(const TChildProgram&) = delete;

  pid_t Pid() const { return pid_; }
  //! The next line of its standard output ("" at its end).
  std::string ReadLine() {
    std::array<char, 4096> buffer{};
    return fgets(buffer.data(), buffer.size(), out_) ? std::string(buffer.data()) : std::string();
  }
  //! Writes a line to its standard input.
  void WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  //! Ends its standard input.
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  //! Waits for its end; answers its exit code (128 + the signal when a signal ended it).
  int Wait() {
    if (code_ != kRunning) return code_;
    CloseInput();
    err_text_ = ReadAll(err_);
    fclose(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code_;
  }
  //! Its standard error, once it ended.
  const std::string& Err() const { return err_text_; }

 private:
  static constexpr int kRunning = -1000;
  pid_t pid_ = -1;
  int in_ = -1, err_ = -1;
  FILE* out_ = nullptr;
  int code_ = kRunning;
  std::string err_text_;
};

}  // namespace

TEST(HostProgramTest, ASecondProgramOnAnEmbeddedDatabaseIsToldToUseTheServer) {
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("second-program");
  const std::string db = (folder / "demo.fdb").string();
  Uprogramrun::DemoCopy(db);
  // The first program keeps the database open while its script waits for its input to end.
  const fs::path script = folder / "hold.py";
  std::ofstream(script) << "import sys\nprint('открыта', flush=True)\nsys.stdin.read()\n";
  auto [putRc, putOut] = RunQuillon("settings --database '" + db + "' put-script 'Бюджет\\Тест' " +
                                    "Держать '" + script.string() + "'");
  ASSERT_EQ(putRc, 0) << putOut;
  TChildProgram holder({"script", "--database", db, "Бюджет\\Тест", "Держать"});
  ASSERT_EQ(holder.ReadLine(), "открыта\n");

  auto [rc, out] = RunQuillon("layers --database '" + db + "'");
  EXPECT_EQ(rc, 1) << out;
  // The server's script as it lies beside the program (the build tree links the source's one
  // there, where an installation puts it), and it is the script that starts the server.
  const fs::path server =
      (fs::path(QUILLON_PROGRAM).parent_path().parent_path() / "share/quillon/server.sh")
          .lexically_normal();
  EXPECT_TRUE(fs::exists(server)) << server;
  EXPECT_EQ(fs::canonical(server).filename(), "server.sh");
  EXPECT_EQ(out, "quillon: база данных \"" + db +
                     "\" открыта другой программой; для работы нескольких пользователей "
                     "запустите сервер (" +
                     server.string() + " start) и укажите его базу (host:путь)\n");
  EXPECT_EQ(holder.Wait(), 0) << holder.Err();
  // Once the first program ended, the database is free again.
  auto [freeRc, freeOut] = RunQuillon("layers --database '" + db + "'");
  EXPECT_EQ(freeRc, 0) << freeOut;
}

// Two users edit the same budget row at once, in the workplace (rows without a version) and in
// the normal mode: each reads, then, at the test's word, one saves and the other, whose read is
// now stale, saves after it. The later save is refused with the message about another user, its
// edit is still pending, and its retry over a fresh read saves once; no round loses an update.
TEST(HostProgramTest, ConcurrentSavesOfOneRowLoseNoUpdateInTheWorkplaceAndInTheNormalMode) {
  if (!SharedTestDatabase().OnServer()) GTEST_SKIP() << "the entry host_start_tests_server";
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("concurrent-saves");
  const std::string file =
      fs::path(SharedTestDatabase().File()).replace_extension("").string() + "-saves.fdb";
  const std::string name = TestServer() + ":" + file;
  const std::string settings = (folder / "settings.xml").string();
  fs::remove(settings);
  auto [createRc, createOut] = RunQuillon("db create '" + name + "'");
  ASSERT_EQ(createRc, 0) << createOut;
  auto [demoRc, demoOut] =
      RunQuillon("demo --database '" + name + "' --settings '" + settings + "'");
  ASSERT_EQ(demoRc, 0) << demoOut;
  // Each round, at the test's word: read and add to the sum, say so, wait for the next word,
  // save; a refused save says why and what the record holds, then adds again over a fresh read
  // and saves. Its lines start with "@ " (the demo's own script prints a line at every open).
  const fs::path script = folder / "edit.py";
  std::ofstream(script) << R"(import quillon, sys

p = args[1]
код = '0801 0810100590 611'

def прибавить():
    слой = quillon.layers_manager().CreateLayerByAlias('Демо.Бюджет.Расходы')
    слой.Open()
    for запись in слой.ПолучитьОбъект():
        if запись.Атрибут['КодКБК'] == код:
            запись.Атрибут['Сумма2025'] = запись.Атрибут['Сумма2025'] + p['Сумма']
            return слой, запись

for раунд in range(p['Раунды']):
    sys.stdin.readline()
    слой, запись = прибавить()
    print('@ прочитано', flush=True)
    sys.stdin.readline()
    try:
        слой.Commit()
        print('@ сохранено', flush=True)
    except Exception as e:
        print('@ отказ:', 'другой пользователь уже изменил' in str(e), flush=True)
        print('@ в правке: %.2f' % запись.Атрибут['Сумма2025'], flush=True)
        слой, запись = прибавить()
        слой.Commit()
        print('@ повтор сохранён', flush=True)
)";
  auto [putRc, putOut] = RunQuillon("settings --settings '" + settings +
                                    "' put-script 'Бюджет\\Тест' Правка '" + script.string() + "'");
  ASSERT_EQ(putRc, 0) << putOut;
  auto storedSum = [&] {
    Ref<TQueryManager> reader = Uhostsession::Attach(name);
    TSqlParams p;
    p.SetParam("code", "0801 0810100590 611");
    return reader
        ->OpenQuery(
            "select d.FLOATFIELD00 S from LayerData d join LayerData k on k.ID = d.INTFIELD00 "
            "where k.STRFIELD00 = @code and d.STRFIELD00 = 'Субсидии библиотекам'",
            p)
        ->FieldByName("S")
        ->AsFloat();
  };
  constexpr int kRounds = 20;
  for (const bool workplace : {true, false}) {
    SCOPED_TRACE(workplace ? "workplace" : "normal mode");
    const double before = storedSum();
    auto editor = [&](int amount) {
      std::vector<std::string> arguments;
      if (workplace) arguments.push_back("--workplace");
      for (const std::string& a :
           {std::string("script"), std::string("--database"), name, std::string("--settings"),
            settings, std::string("Бюджет\\Тест"), std::string("Правка"),
            "Сумма=" + std::to_string(amount), "Раунды=" + std::to_string(kRounds)})
        arguments.push_back(a);
      return std::make_unique<TChildProgram>(arguments);
    };
    // The later saver adds 1, the earlier 1000.
    auto later = editor(1);
    auto earlier = editor(1000);
    auto said = [](TChildProgram& program) {
      for (std::string line = program.ReadLine(); !line.empty(); line = program.ReadLine())
        if (line.starts_with("@ ")) return line.substr(2);
      return std::string("(конец вывода)");
    };
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const double start = storedSum();
      // Both read the row once the last round is over, and before either saves.
      later->WriteLine("");
      earlier->WriteLine("");
      ASSERT_EQ(said(*later), "прочитано\n");
      ASSERT_EQ(said(*earlier), "прочитано\n");
      earlier->WriteLine("");
      ASSERT_EQ(said(*earlier), "сохранено\n");
      EXPECT_EQ(storedSum(), start + 1000);
      later->WriteLine("");
      ASSERT_EQ(said(*later), "отказ: True\n");
      // The refused edit is still in the record: what it read, plus its 1.
      std::array<char, 64> pending{};
      std::snprintf(pending.data(), pending.size(), "в правке: %.2f\n", start + 1);
      EXPECT_EQ(said(*later), pending.data());
      ASSERT_EQ(said(*later), "повтор сохранён\n");
      EXPECT_EQ(storedSum(), start + 1001) << "the earlier save kept, the retry saved once";
    }
    EXPECT_EQ(earlier->Wait(), 0) << earlier->Err();
    EXPECT_EQ(later->Wait(), 0) << later->Err();
    EXPECT_EQ(storedSum(), before + 1001.0 * kRounds);
  }
  std::error_code ec;
  fs::remove(file, ec);
}

TEST(HostProgramTest, TheServerIsStartedByTheScriptInstalledBesideTheProgram) {
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("server-command");
  fs::remove_all(folder / "installed");
  fs::remove_all(folder / "bare");
  fs::create_directories(folder / "installed/bin");
  fs::create_directories(folder / "installed/share/quillon");
  std::ofstream(folder / "installed/share/quillon/server.sh") << "#!/bin/sh\n";
  fs::create_directories(folder / "bare/bin");
  const struct {
    fs::path Program;
    std::string Expected;
  } cases[] = {
      {folder / "installed/bin/quillon",
       (folder / "installed/share/quillon/server.sh").string() + " start"},
      // A program whose installation left the script out is told where it belongs.
      {folder / "bare/bin/quillon", "share/quillon/server.sh start из папки установки программы"},
      {fs::path(), "share/quillon/server.sh start из папки установки программы"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Uhostsession::ServerStartCommand(c.Program), c.Expected) << c.Program;
}

TEST(HostProgramTest, CtrlCDuringAnOpenSaysTheOpenWasInterrupted) {
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("interrupted");
  // A "server" that takes the connection and never answers: the open waits there.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string name =
      "127.0.0.1/" + std::to_string(ntohs(address.sin_port)) + ":/nowhere/silent.fdb";

  TChildProgram open({"open", "--database", name, "Демо.Бюджет.Расходы"});
  // The program is inside the open once its connection arrived.
  const int connection = accept(listener, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  ASSERT_EQ(kill(open.Pid(), SIGINT), 0);
  EXPECT_EQ(open.Wait(), 130);
  EXPECT_EQ(open.Err(), "\nquillon: открытие слоя \"Демо.Бюджет.Расходы\" прервано (Ctrl+C)\n");
  close(connection);
  close(listener);
}
