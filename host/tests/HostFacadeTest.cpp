// The layers-manager facade of the running host: the project offers it as its ILayersMan, a
// layer handed to a Python script travels as the facade's adapter and answers by name, and the
// program ends the facade at exit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "com-face/LayersMan.h"
#include "host/tests/ProgramRun.h"
#include "host/tests/StartedHost.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

//! The test layer of this program, with two Cyrillic rows; made once.
int FacadeLayerID() {
  // The initialiser of a static local runs on the first call only, so each test can run alone or
  // in any order, and the two rows are still inserted once. A second insertion would break the row
  // count of 2 expected below.
  static const int id = [] {
    TMetadataBuilder builder(*StartedHost().Database);
    const int layer = builder.AddLayer("Тест.Хост.Фасад", "Слой фасада хоста");
    builder.AddField(layer, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(layer, FieldSpec("Name", "STRFIELD00", 3, 2));
    builder.AddRow(layer, {{"STRFIELD00", Variant("Ёлка и щука")}});
    builder.AddRow(layer, {{"STRFIELD00", Variant("Съешь же ещё")}});
    return layer;
  }();
  return id;
}

TEST(HostFacadeTest, TheProjectOffersTheFacadeOverTheRunningManager) {
  Uhostsession::THost& host = StartedHost();
  const int id = FacadeLayerID();
  Ref<ILayersMan> facade = Supports<ILayersMan>(Ref<IInterface>(host.Project));
  ASSERT_TRUE(facade);
  // Both sides are compared as raw pointers: the project has to hand out the host's own facade
  // object, and another facade over the same manager would fail here.
  EXPECT_EQ(Ref<IDispatch>(facade).get(), host.Facade.get());
  Ref<IDispatch> dispatch(facade);
  EXPECT_EQ(
      Ucomobj::CallMethod(dispatch, "GetLayerIDByAlias", {Variant("Тест.Хост.Фасад")}).AsInteger(),
      id);
  Ref<IDispatch> rows = Ucomobj::VarToDispatch(
      Ucomobj::CallMethod(dispatch, "GetLayerData", {Variant("Тест.Хост.Фасад"), Variant()}));
  ASSERT_TRUE(rows);
  EXPECT_EQ(Ucomobj::GetProperty(rows, "RecordCount").AsInteger(), 2);
  std::vector<std::string> names;
  // Eof is tested before each read, so an empty set leaves the list empty and fails the comparison
  // below instead of reading a missing record.
  for (Ucomobj::CallMethod(rows, "First"); !Ucomobj::GetProperty(rows, "Eof").AsBoolean();
       Ucomobj::CallMethod(rows, "Next"))
    names.push_back(Ucomobj::GetProperty(rows, "FieldValue", {Variant("Name")}).AsString());
  // The call asks for no row order, so the names are sorted first. std::string compares bytes: in
  // UTF-8 "Ё" is D0 81 and "С" is D0 A1, which puts "Ёлка" first, as in the expected list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Ёлка и щука", "Съешь же ещё"}));
}

TEST(HostFacadeTest, APythonScriptReachesAHandedLayerByName) {
  Uhostsession::THost& host = StartedHost();
  const int id = FacadeLayerID();
  Ref<IRegistry> registry = Supports<IRegistry>(Ref<IInterface>(host.Project));
  Ref<IRegistryEntry> script =
      registry->GetRootNode()->GetNode("Бюджет\\Тест\\Скрипты")->GetValue("Слой");
  script->SetKind(rekScript);
  // args[1] is the set passed as "Параметры", so what the script assigns to v is what the test
  // reads back. The missing member is caught inside the script; uncaught, it would stop the script
  // before the last assignment.
  script->SetText(
      "import quillon\n"
      "v = args[1]\n"
      "layer = v['Слой']\n"
      "v['ИД'] = layer.LayerId\n"
      "v['Алиас'] = layer.Description.Params('Alias')\n"
      "layer.EditMode = 1\n"
      "try:\n"
      "    layer.НетТакогоЧлена\n"
      "except AttributeError as e:\n"
      "    v['Ошибка'] = str(e)\n"
      "v['Менеджер'] = quillon.layers_manager().GetLayerIDByAlias('Тест.Хост.Фасад')\n");
  Ref<TLayer> layer(dynamic_cast<TLayer*>(host.Manager->CreateLayer(Variant(id)).get()));
  ASSERT_TRUE(layer);
  Ref<IParamValues> vars(
      TParamValues::Create({{"Слой", Variant(Ref<IInterface>(Ref<ILayer>(layer)))}}));
  // "%root%" stands for the "Бюджет" node here: the script stored under Бюджет\Тест\Скрипты is
  // found as %root%\Тест\Скрипты.
  Ref<TParamValues> params = TParamValues::Create({{"Путь", "%root%\\Тест\\Скрипты"},
                                                   {"Узел", "Слой"},
                                                   {"Параметры", Variant(Ref<IInterface>(vars))}});
  Ucontrollersitf::CreateController("Платформа.ВыполнитьАБЛ")->Perform(Ref<IParamValues>(params));
  Ref<IParamValues> out = params->Get_AsItf<IParamValues>("Параметры");
  EXPECT_EQ(out->Get_Value("ИД"), Variant(id));
  EXPECT_EQ(out->Get_Value("Алиас"), Variant("Тест.Хост.Фасад"));
  // Exact equality shows that the failed name lookup reaches Python as an AttributeError and that
  // its text names the member asked for.
  EXPECT_EQ(out->Get_Value("Ошибка"),
            Variant("Неизвестное имя члена объекта автоматизации: НетТакогоЧлена"));
  EXPECT_EQ(out->Get_Value("Менеджер"), Variant(id));
  // This reads the test's own TLayer, so the script's assignment to EditMode must have reached
  // that object and not a copy of it.
  EXPECT_TRUE(layer->GetCustomizer()->GetEditable()) << "the script set the edit mode";
}

using Uprogramrun::RunQuillon;

TEST(HostFacadeTest, AScriptOfTheProgramReadsLayersThroughTheFacadeAndTheProgramEndsIt) {
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("facade-program");
  const std::string db = (folder / "demo.fdb").string();
  Uprogramrun::DemoCopy(db);
  const std::string file = (folder / "rows.py").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the next process reads it.
  std::ofstream(file) << "import quillon\n"
                         "lm = quillon.layers_manager()\n"
                         "rows = lm.GetLayerData('Демо.Справочник.КБК', None)\n"
                         "args[1]['Строк'] = rows.RecordCount\n"
                         "args[1]['ИД'] = lm.GetLayerIDByAlias('Нет.Такого')\n";
  // Storing and running are two separate processes, so the script has to outlive the first one;
  // the second finds it by the same node and name, "Тест" and "Строки".
  auto [putRc, putOut] =
      RunQuillon("settings --database '" + db + "' put-script Тест Строки '" + file + "'");
  ASSERT_EQ(putRc, 0) << putOut;
  auto [rc, out] = RunQuillon("script --database '" + db + "' Тест Строки");
  EXPECT_EQ(rc, 0) << out;
  // The newline belongs to the match: without it "Строк=50" would pass as well.
  EXPECT_NE(out.find("Строк=5\n"), std::string::npos) << out;
  // An unknown alias answers -1 and does not raise, so the script still runs to its end and the
  // exit code stays 0.
  EXPECT_NE(out.find("ИД=-1\n"), std::string::npos) << out;
}

TEST(HostFacadeTest, TheCacheResetRunByTheProgramReachesTheFacade) {
  namespace fs = std::filesystem;
  const fs::path folder = Uprogramrun::ProgramFolder("facade-reset");
  const std::string db = (folder / "demo.fdb").string();
  Uprogramrun::DemoCopy(db);
  // The reset raises when the host's project offers no facade, or when the facade's own reset
  // fails: the program ends well only when both caches were dropped.
  auto [rc, out] = RunQuillon("run --database '" + db + "' Платформа.Слои.СброситьКэш");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out.find("ILayerMan"), std::string::npos) << out;
}

}  // namespace

namespace {

TEST(HostFacadeTest, TheProjectOffersTheLoginOfItsDatabaseConnection) {
  Uhostsession::THost& host = StartedHost();
  Ref<IDataBaseConnect> connection = Supports<IDataBaseConnect>(Ref<IInterface>(host.Project));
  ASSERT_TRUE(connection);
  // RDB$DATABASE is Firebird's system table with a single row, so the select gives the
  // connection's user exactly once.
  Ref<TStaticSet> rows = host.Database->OpenQuery("select CURRENT_USER from RDB$DATABASE");
  rows->First();
  const std::string login = connection->GetLogin();
  // Checked separately because two empty strings would satisfy the comparison below.
  EXPECT_FALSE(login.empty());
  EXPECT_EQ(login, Text::Trim(rows->Fields(0)->AsString()));
}

}  // namespace
