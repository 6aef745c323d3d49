// The host as quillon makes it: the services its project offers, and records saved through the
// program itself taking their identifiers from the database generator G_Shared.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "host/tests/StartedHost.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/Text.h"
#include "platform/host/HostSystem.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/sql/testing/MetadataBuilder.h"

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

//! Runs the program with `arguments` (a shell command line); answers its exit code and stdout.
std::pair<int, std::string> RunQuillon(const std::string& arguments) {
  const std::string command = std::string("'") + QUILLON_PROGRAM + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "popen"};
  std::string out;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(HostProgramTest, RecordsAddedThroughQuillonTakeTheirIdentifiersFromTheSharedGenerator) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(SharedTestDatabase().Folder()) / "program";
  fs::create_directories(folder);
  const std::string db = (folder / "demo.fdb").string();
  setenv("QUILLON_INI", (folder / "none.ini").c_str(), 1);  // no extension libraries
  setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  unsetenv("QUILLON_DATABASE");
  auto [demoRc, demoOut] = RunQuillon("demo --database '" + db + "'");
  ASSERT_EQ(demoRc, 0) << demoOut;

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

TEST(HostProgramTest, ControlPrintsTheFailedRecordsAndAnswersWhetherAnErrorWasAmongThem) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(SharedTestDatabase().Folder()) / "control";
  fs::create_directories(folder);
  const std::string db = (folder / "control.fdb").string();
  setenv("QUILLON_INI", (folder / "none.ini").c_str(), 1);
  setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  unsetenv("QUILLON_DATABASE");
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
      builder.AddField(id, FieldSpec("ControlResult", "ControlResult", 1, -1));
      builder.AddField(id, FieldSpec("ControlMessage", "ControlMessage", 3, -1));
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

}  // namespace

TEST(HostProgramTest, QuillonWorksOnADatabaseOfAServerAndNamesItWithoutThePassword) {
  if (!SharedTestDatabase().OnServer()) GTEST_SKIP() << "the entry host_start_tests_server";
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(SharedTestDatabase().Folder()) / "server-program";
  fs::create_directories(folder);
  setenv("QUILLON_INI", (folder / "none.ini").c_str(), 1);
  setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  unsetenv("QUILLON_SETTINGS");
  unsetenv("QUILLON_DATABASE");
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
  std::error_code ec;
  fs::remove(file, ec);
}
