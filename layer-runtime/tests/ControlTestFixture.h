// The fixture of the control tests: layers, rows and control rules written into the test
// database, opened through a real layers manager.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Text.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/dataset/Field.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"
#include "platform/sql/SqlScript.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace Ucontroltest {

// Stores layers, their rows and their control rules through a metadata builder, opens a layer
// through a real manager, and turns the ControlResult and ControlMessage of its records into
// strings a test can compare. SetUp has to run first, because the helpers work through Database,
// Builder and Manager. A layer is stored before its rules, whose insert needs the layer's ID, and
// before Open, which asks for it by alias. ControlLayerTest builds on this with three related
// layers, the last calculating its sums from the other two.
inline std::string IniPath() {
  // Computed once, so the environment variable and the file written in SetUp name the same path.
  static const std::string path = Utesting::ScratchPath("control.ini").string();
  return path;
}

//! One stored rule: ID, rule text, message, soft.
struct TRule {
  // 0 asks AddRules for a fresh ID; any other number only has to be distinct within its layer.
  int ID;
  std::string Rule;
  std::string Message;
  int Soft;
};

//! The results of a record: "Код: result message".
using TResults = std::vector<std::string>;

class LayerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = SharedTestDatabase().Connect();
    Builder = std::make_unique<TMetadataBuilder>(*Database);
    // The lambda runs once per process, in the first SetUp. Later tests reuse that project, which
    // keeps the query manager and generators made from the first test's Database.
    static Ref<THostProject> project = [this] {
      ::setenv("QUILLON_INI", IniPath().c_str(), 1);
      // The temporary stream closes at the end of this statement, so the settings are on disk
      // before the registry and the project are created.
      std::ofstream(IniPath()) << "[Layers]\nSolverStack=0\n";
      Ref<THostProject> p =
          THostProject::CreateStandard(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "tester");
      p->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(Database)));
      p->Offer(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database)));
      return p;
    }();
    Project = project;
    Manager = GetLayersManager(Ref<IInterface>(project));
  }

  // The counter is shared by all stems and tests of the process, so two calls never give the same
  // alias: the stems "Прочий" and "Контрольный" in turn may end in ".2" and ".3".
  static std::string Alias(const std::string& stem) {
    static int counter = 0;
    return "Контроль." + stem + "." + std::to_string(++counter);
  }

  //! A layer with "ID", "LayerRef" and fields (name, type 1 integer / 2 sum / 3 string, role,
  //! formula).
  int AddLayer(const std::string& alias,
               const std::vector<std::tuple<std::string, int, int, std::string>>& fields,
               const std::string& table = "LayerData") {
    const int id = Builder->AddLayer(alias, alias, table);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    int ints = 0, floats = 0, strings = 0;
    for (const auto& [name, type, role, formula] : fields) {
      // Each type counts its own columns: an integer, two sums and a string get INTFIELD00,
      // FLOATFIELD00, FLOATFIELD01 and STRFIELD00. Any type but 1 and 2 takes a string column. The
      // fixed "0" keeps two digits only up to ten fields of a type.
      const std::string column = type == 1   ? "INTFIELD0" + std::to_string(ints++)
                                 : type == 2 ? "FLOATFIELD0" + std::to_string(floats++)
                                             : "STRFIELD0" + std::to_string(strings++);
      TFieldSpec field = FieldSpec(name, column, type, role);
      field.Formula = formula;
      Builder->AddField(id, field);
    }
    return id;
  }

  void AddRules(int layerID, const std::vector<TRule>& rules) {
    for (const TRule& r : rules) {
      TSqlParams p;
      // Offsetting by the layer lets layers reuse small rule numbers: rule 2 of layer 7 is stored
      // as 702. Numbers have to stay below 100, or they run into the next layer's range.
      p.SetParam("id", r.ID == 0 ? Builder->NewID() : r.ID + layerID * 100);
      p.SetParam("layer", layerID);
      p.SetParam("rule", r.Rule);
      p.SetParam("message", r.Message);
      p.SetParam("soft", r.Soft);
      Database->ExecQuery(
          "insert into LayerControlRules (ID, RecordIndex, ControlRule, ControlMessage, "
          "SoftControl) values (@id, @layer, @rule, @message, @soft)",
          p);
    }
  }

  //! A stored layer "Код, Сумма, Имя" with rows (code, sum or null, name).
  int AddChecked(const std::string& alias,
                 const std::vector<std::tuple<int, std::optional<double>, std::string>>& rows) {
    // The order and types here decide the columns the rows below fill: "Код" is INTFIELD00,
    // "Сумма" FLOATFIELD00 and "Имя" STRFIELD00.
    const int id = AddLayer(alias, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}, {"Имя", 3, 2, ""}});
    for (const auto& [code, sum, name] : rows) {
      std::vector<std::pair<std::string, Variant>> columns = {{"INTFIELD00", code},
                                                              {"STRFIELD00", name}};
      // A missing sum is left out of the row altogether, so it is not mistaken for a stored 0.
      if (sum) columns.emplace_back("FLOATFIELD00", *sum);
      Builder->AddRow(id, columns);
    }
    return id;
  }

  //! The ID of a stored layer by alias (0 when there is none).
  int LayerId(const std::string& alias) {
    TSqlParams p;
    p.SetParam("Alias", alias);
    Ref<TStaticSet> rows = Database->OpenQuery("select ID from Layers where Alias = @Alias", p);
    rows->First();
    return rows->Eof() ? 0 : rows->FieldByName("ID")->AsInteger();
  }
  //! The ID of the first record of a stored layer whose `column` holds `value` (0 when none).
  int RowId(const std::string& alias, const std::string& column, const std::string& value) {
    TSqlParams p;
    p.SetParam("Layer", LayerId(alias));
    p.SetParam("Value", value);
    // A column name cannot be bound as a parameter, so it passes CheckIdentifier before joining
    // the text; the value is bound. Without an "order by", the first of several matches is
    // whichever the database returns first.
    Ref<TStaticSet> rows =
        Database->OpenQuery("select ID from LayerData where LayerRef = @Layer and " +
                                Usqlscript::CheckIdentifier(column) + " = @Value",
                            p);
    rows->First();
    return rows->Eof() ? 0 : rows->FieldByName("ID")->AsInteger();
  }
  //! Adds a record with the given column values to a stored layer; answers its ID.
  int Row(const std::string& alias, const std::vector<std::pair<std::string, Variant>>& columns) {
    // LayerId answers 0 for an unknown alias, so the layer must already be stored.
    return Builder->AddRow(LayerId(alias), columns);
  }

  Ref<ILayer> Open(const std::string& alias,
                   const std::vector<std::pair<std::string, Variant>>& context = {}) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    Ref<IVariables> vars = CoVariables::Create();
    for (const auto& [name, value] : context) vars->SetValue(name, value);
    // The context variables are filled before this call, which hands them to the layer. The cast
    // to a reference throws std::bad_cast if the manager answers another kind of layer.
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(vars), false);
    return layer;
  }

  //! "Код: result message" of every visible record, by code.
  static TResults Results(ILayer& layer) {
    TStaticSet& data = *layer.GetData();
    std::vector<std::pair<int, std::string>> rows;
    // Moves the layer's own cursor and leaves it past the last record.
    for (data.First(); !data.Eof(); data.Next()) {
      const int code = data.FieldByName("Код")->AsInteger();
      std::string text = std::to_string(code) + ": " +
                         std::to_string(data.FieldByName("ControlResult")->AsInteger());
      const std::string message = data.FieldByName("ControlMessage")->AsString();
      if (!message.empty()) text += " " + message;
      rows.emplace_back(code, text);
    }
    // Sorts by the numeric code, so 9 comes before 10, which sorting the text alone would reverse;
    // equal codes are ordered by their text.
    std::sort(rows.begin(), rows.end());
    TResults out;
    for (auto& row : rows) out.push_back(row.second);
    return out;
  }

  //! The statements sent while `body` runs.
  std::vector<std::string> Statements(const std::function<void()>& body) {
    std::vector<std::string> statements;
    Ref<TQueryManager> server = Manager->GetQueryManager();
    // The log writes into a local vector by reference, so it must be detached before that vector
    // goes. `end` does this even when `body` throws. It sets no log rather than restoring an
    // earlier one, so calls cannot be nested.
    server->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
    struct TLogEnd {
      Ref<TQueryManager> Server;
      ~TLogEnd() { Server->SetStatementLog(nullptr); }
    } end{server};
    body();
    return statements;
  }

  static bool Writes(const std::vector<std::string>& statements) {
    return std::any_of(statements.begin(), statements.end(), [](const std::string& sql) {
      const std::string upper = Text::UpperCase(Text::TrimLeft(sql));
      // Only the first word counts: " update LayerData" is a write, while a select that mentions
      // update further on is not.
      return upper.rfind("INSERT", 0) == 0 || upper.rfind("UPDATE", 0) == 0 ||
             upper.rfind("DELETE", 0) == 0;
    });
  }

  Ref<THostProject> Project;
  Ref<TQueryManager> Database;
  // Works on *Database, and is declared after it so that it is destroyed first.
  std::unique_ptr<TMetadataBuilder> Builder;
  TLayersManager* Manager = nullptr;
};

class ControlLayerTest : public LayerControlTest {
 protected:
  //! The checked layer (codes 1..3), another stored layer (codes 3, 4), a CalcData control
  //! layer taking "Сумма" from the checked layer and "Прочее" (appending) from the other.
  void SetUp() override {
    LayerControlTest::SetUp();
    Checked = Alias("Проверяемый");
    Other = Alias("Прочий");
    Control = Alias("Контрольный");
    AddChecked(Checked, {{1, 100.0, "abc"}, {2, -5.0, "x"}, {3, 10.0, "y"}});
    const int other = AddLayer(Other, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}});
    for (auto [code, sum] : {std::pair{3, 1.0}, {4, 1000.0}})
      Builder->AddRow(other, {{"INTFIELD00", code}, {"FLOATFIELD00", sum}});
    const int control =
        AddLayer(Control,
                 {{"Код", 1, 1, ""},
                  {"Сумма", 2, 3, "ВзятьИз(\"" + Checked + "\",\"Сумма\",\"Код\",да)"},
                  {"Прочее", 2, 3, "ВзятьИз(\"" + Other + "\",\"Сумма\",\"Код\",да)"}},
                 "CalcData");
    // Each condition is false for one code: 100 < 50 for code 1, -5 >= 0 for code 2 and 1000 < 500
    // for code 4. Code 3, with 10 and 1, meets all three.
    AddRules(control, {{1, "Сумма < 50", "Большая", 0},
                       {2, "Сумма >= 0", "Отрицательная", 1},
                       {3, "Прочее < 500", "Прочее велико", 0}});
  }
  std::string Checked, Other, Control;
};

}  // namespace Ucontroltest
