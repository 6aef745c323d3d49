// The type library "Layers" member by member, as a user's Python script reaches it: the program
// makes the demo database, the system starts over it as quillon starts, an accounting register
// of documents is described beside the demo layers, and the script LayersCatalogue.py calls
// every member of every interface once by name. Each member either works or raises the one
// message of a member waiting for a part of the system not built yet; the test prints the
// waiting members, and fails naming any member that the script did not call, that answered
// wrongly or that raised anything else.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "com-face/LayersTypeLibrary.h"
#include "host/HostSession.h"
#include "layer-runtime/testing/RegisterLayers.h"
#include "platform/com/ClassFactory.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

//! How a member that waits for a part of the system says so.
constexpr const char* kWaiting = " в системе ещё не построено";

//! What a handler member says without a panel parameter.
constexpr const char* kNoPanelParam = "Ожидался параметр панели параметров";
//! What the panel object says without a project, and without a panel.
constexpr const char* kNoProject = "TspLayer: не установлена ссылка на project";
constexpr const char* kNoPanel = "spLayer: проект не предоставляет панель параметров";

//! Members for which the demo database and quillon offer no valid argument, with the message
//! their call gives here (other tests call them with one).
const std::map<std::string, std::string>& WithoutArgument() {
  static const std::map<std::string, std::string> members = {
      // A grid of the control platform exists only with the windows; layer_grid_setup_tests
      // sets a grid up through this member.
      {"ILayerCustomizer.CustomizeGrid", "TLayerCustomizer.CustomizeGrid: нужен TCoolGrid"},
      // The demo layers have no control fields and no control layer (com_face_database_tests
      // controls through DoControl).
      {"ILayer.DoControl", "поле \"ControlResult\" не найдено"},
      // The reference-book form comes with the windows; com_face_ui_tests opens it through
      // this member and confirms a record.
      {"ILayer.ShowModal", "не зарегистрирован: TfLayerHandbookForm"},
      {"ILayerRegister.ShowModal", "не зарегистрирован: TfLayerHandbookForm"},
      // The calculator's results window comes with the windows (layer_calculator_form_tests
      // shows it); the demo's budget sums are totalled, so there are results to show.
      {"ILayerCalculator.ShowModal", "не может быть показана в консоли"},
      // The report engine's path resolver belongs to a host with a report engine.
      {"ILayersMan.GetMapper", "Не могу получить Pather"},
      // The workplace object belongs to a host application; quillon registers none.
      {"ILayersMan_AutoObject.Connect", "Класс не зарегистрирован"},
      // The parameters of the host's panel exist only with the windows; com_face_ui_tests
      // call these members with real ones.
      {"IParamEventsHandler.OnEditButtonClick", kNoPanelParam},
      {"IParamEventsHandler.OnGetValue", kNoPanelParam},
      {"IParamEventsHandler.OnSetValue", kNoPanelParam},
      {"IParamEventsHandler.OnGetResult", kNoPanelParam},
      {"IParamEventsHandler.OnSetCheckState", kNoPanelParam},
      {"IAblParamEventsHandler.OnEditButtonClick", kNoPanelParam},
      {"IAblParamEventsHandler.OnGetValue", kNoPanelParam},
      {"IAblParamEventsHandler.OnSetValue", kNoPanelParam},
      {"IAblParamEventsHandler.OnGetResult", kNoPanelParam},
      {"IAblParamEventsHandler.OnSetCheckState", kNoPanelParam},
      // The panel object works on the panel of the main window's project (com_face_ui_tests,
      // `quillon workplace --layer-panel`); a script's own object has no project.
      {"IspLayer.AddParams", kNoProject},
      {"IspLayer.AddLayerParam", kNoProject},
      {"IspLayer.AddLayerParamEx", kNoProject},
      {"IspLayer.ClearParams", kNoPanel},
      {"IspLayer.Condition", kNoPanel},
      {"IspLayer.AddChildParam", kNoPanelParam},
  };
  return members;
}

//! Interfaces of the library that no class of this system answers yet, with the class they wait
//! for (nil: the host implements them).
const std::map<std::string, std::vector<std::string>>& WithoutClass() {
  static const std::map<std::string, std::vector<std::string>> interfaces = {
      {"IWordEventHandler", {}},
  };
  return interfaces;
}

//! The name a member is reported under: "Интерфейс.Член", with "=" after a property write.
std::string Key(const std::string& itf, const TDispMember& member) {
  return itf + "." + member.Name + ((member.Kinds & DISPATCH_PROPERTYPUT) ? "=" : "");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

//! The demo database made by the program in a fresh folder, the system started over it, a
//! register of three documents described, and the script's report.
const std::map<std::string, std::string>& Report() {
  static const std::map<std::string, std::string> report = [] {
    namespace fs = std::filesystem;
    const std::string folder = QUILLON_CATALOGUE_WORK;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string database = folder + "/quillon.fdb";
    const std::string command = std::string("'") + QUILLON_PROGRAM + "' demo --database '" +
                                database + "' >'" + folder + "/demo.log' 2>&1";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("quillon demo failed:\n" + ReadFile(folder + "/demo.log"));
    Uhostsession::THost host =
        Uhostsession::Start(Uhostsession::Attach(database), folder + "/quillon.settings.xml");
    TMetadataBuilder builder(*host.Database);
    const Utestregisters::TDocumentRegister reg =
        Utestregisters::AddDocumentRegister(builder, *host.Database, "Каталог");
    for (const auto& [kbk, sum, state] : std::vector<std::tuple<const char*, double, int>>{
             {"0101", 100, reg.Project}, {"0202", 50, reg.Accepted}, {"0303", 7, reg.Rejected}})
      builder.AddRow(reg.DocumentID, {{"STRFIELD00", Variant(std::string(kbk))},
                                      {"INTFIELD00", Variant(1)},
                                      {"FLOATFIELD00", Variant(sum)},
                                      {"DocStateRef", Variant(state)},
                                      {"BudgetRef", Variant(0)}});
    Ref<IVariables> vars = CoVariables::Create();
    vars->SetValue("Регистр", Variant(reg.Alias));
    vars->SetValue("Документы", Variant(reg.DocumentAlias));
    vars->SetValue("Отклонён", Variant(reg.Rejected));
    // An applied type with a mask, for the members over applied types.
    const int type = builder.NewID();
    TSqlParams p;
    p.SetParam("id", type);
    p.SetParam("detail", builder.NewID());
    host.Database->ExecQuery("insert into LayerFieldTypes (ID, Alias) values (@id, 'Каталог.Код')",
                             p);
    host.Database->ExecQuery(
        "insert into LayerFieldTypesDetail (ID, RecordIndex, Alias, Context, Mask, FieldSize) "
        "values (@detail, @id, 'Каталог.Код', '', '999-999', 7)",
        p);
    vars->SetValue("ПрикладнойТип", Variant(std::string("Каталог.Код")));
    Ref<TScriptExecutor> executor = MakeRef<TScriptExecutor>(nullptr);
    executor->SetArguments(Variant::ArrayOf({Variant(0), Variant(vars)}));
    executor->LoadScriptText(ReadFile(QUILLON_CATALOGUE_SCRIPT));
    executor->Run(armNormal);
    std::map<std::string, std::string> answers;
    for (int i = 0; i < vars->Count(); ++i)
      answers[vars->GetName(i)] = vars->GetValueByIndex(i).AsString();
    return answers;
  }();
  return report;
}

TEST(LayersCatalogueTest, EveryMemberWorksOrSaysWhatItWaitsFor) {
  const std::map<std::string, std::string>& report = Report();
  Ref<TTypeLibrary> library = Ulayerstlb::LayersTypeLibrary();
  std::set<std::string> called;
  std::vector<std::string> waiting;
  for (const TTypeDescription& type : library->Types()) {
    if (type.Kind != TTypeKind::Dispatch) continue;
    if (auto without = WithoutClass().find(type.Name); without != WithoutClass().end()) {
      // None of its classes can be made yet: when one is built, its members join the script.
      for (const std::string& coclass : without->second) {
        ASSERT_NE(library->FindType(coclass), nullptr) << coclass;
        TGUID id;
        EXPECT_TRUE(Failed(Ucomobj::CLSIDFromProgID(library->ProgID(coclass), id)))
            << coclass << " is made now: call the members of " << type.Name << " in the script";
      }
      waiting.push_back(type.Name + ": " +
                        (without->second.empty()
                             ? std::string("интерфейс событий хоста")
                             : "класс " + without->second.front() + " ещё не построен"));
      continue;
    }
    for (const TDispMember& member : type.Interface->Members()) {
      const std::string key = Key(type.Name, member);
      called.insert(key);
      auto answer = report.find(key);
      if (answer == report.end()) {
        ADD_FAILURE() << key << ": not called by the script";
        continue;
      }
      if (answer->second == "работает") continue;
      if (auto expected = WithoutArgument().find(key); expected != WithoutArgument().end()) {
        EXPECT_NE(answer->second.find(expected->second), std::string::npos)
            << key << ": " << answer->second;
        waiting.push_back(key + ": " + answer->second);
        continue;
      }
      // The waiting message names the member (the register's face shares the layer's).
      if (answer->second.find("." + member.Name + ":") != std::string::npos &&
          answer->second.find(kWaiting) != std::string::npos) {
        waiting.push_back(key + ": " + answer->second);
        continue;
      }
      ADD_FAILURE() << key << ": " << answer->second;
    }
  }
  for (const auto& [key, answer] : report) {
    if (key != "Регистр" && key != "Документы" && key != "Отклонён" && key != "ПрикладнойТип") {
      EXPECT_TRUE(called.count(key)) << key << " is no member of the library";
    }
  }
  std::cout << "Members waiting for parts not built yet, or without a valid argument here ("
            << waiting.size() << "):\n";
  for (const std::string& line : waiting) std::cout << "  " << line << "\n";
}

}  // namespace
