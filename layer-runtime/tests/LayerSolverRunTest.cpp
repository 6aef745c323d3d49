// Calculating computed layers through a real layers manager over metadata in a test database:
// the run from sources, the sources given, controlled and calculated first, the needed fields,
// recursion, the operations' failures, the calculation pipeline and the scripts of layers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "layer-model/CommonUtils.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LinkedCalcFieldInfo.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "layer-runtime/solver/LayerSolveContext.h"
#include "layer-runtime/solver/LayerSolver.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/Field.h"
#include "platform/events/ControllerConnection.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostServices.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! The settings file the manager reads its debug switches from.
std::string IniPath() {
  // Kept in a static, so the path given to the environment, the file first written and the file
  // rewritten by SetSolverStack are one and the same.
  static const std::string path = Utesting::ScratchPath("solver.ini").string();
  return path;
}

struct TField_ {
  std::string Name;
  int Type;  // 1 integer, 2 sum
  // The tests give 1 to a key field, 2 to an entered value and 3 to a calculated one. The fields
  // AddLayer adds by itself get 0.
  int Role;
  // Empty for a field that is merely stored. The formulas name other fields by their Name and
  // source layers by their alias.
  std::string Formula;
  std::string Handler = {};  // a linked-field kind
  std::string Mask = {};     // the number mask
};

class SolverRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = SharedTestDatabase().Connect();
    Builder = std::make_unique<TMetadataBuilder>(*Database);
    // Made once, by the first test that runs, over the Database of that test; the captured `this`
    // is used during that one call and not afterwards. Later tests connect a Database of their own
    // for the Builder but work with the same project.
    static Ref<THostProject> project = [this] {
      ::setenv("QUILLON_INI", IniPath().c_str(), 1);
      // The file is written before the manager is asked for below, so the manager starts with the
      // stack switch off. The stream is a temporary and is closed at the end of the statement.
      std::ofstream(IniPath()) << "[Layers]\nSolverStack=0\n";
      Ref<THostProject> p = THostProject::CreateStandard(Ref<IRegistry>(Registry()), "tester");
      p->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(Database)));
      p->Offer(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database)));
      return p;
    }();
    Manager = GetLayersManager(Ref<IInterface>(project));
  }

  // The project is created over this registry, so a script that a test writes here is found when
  // the solver looks for the scripts of a layer.
  static Ref<TSettingsRegistry>& Registry() {
    static Ref<TSettingsRegistry> registry = MakeRef<TSettingsRegistry>();
    return registry;
  }

  //! A unique alias of a stem.
  static std::string Alias(const std::string& stem) {
    // One counter serves every stem, so \"Доходы\" and \"Расходы\" asked for in turn get, say, .1
    // and .2. The database and the project outlive a test, and a repeated alias would meet the
    // layer of an earlier one.
    static int counter = 0;
    return "Решатель." + stem + "." + std::to_string(++counter);
  }

  //! A layer with "ID" and the fields; integers in INTFIELD, sums in FLOATFIELD columns.
  int AddLayer(const std::string& alias, const std::vector<TField_>& fields,
               const std::string& table = "LayerData", const std::string& macros = "",
               bool versions = false) {
    const int id = Builder->AddLayer(alias, alias, table, 1000000, versions);
    if (!macros.empty()) {
      // The list of scripts is written by a statement of its own after the layer has been added.
      // This has to happen before the layer is first created by the manager, as the tests do.
      TSqlParams p;
      p.SetParam("m", macros);
      p.SetParam("id", id);
      Database->ExecQuery("update Layers set MacrosName = @m where ID = @id", p);
    }
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    // The state fields a stored layer is restricted by after its calculation.
    if (table == "LayerData")
      for (const char* name : {"DocStateRef", "AcceptDate"})
        Builder->AddField(id, FieldSpec(name, name, 1, 0));
    // Integers and sums are numbered apart, in the order of the fields: \"Код\", \"Год\",
    // \"Сумма\" get INTFIELD00, INTFIELD01 and FLOATFIELD00. Tests that add rows by column name
    // rely on this. Calculated fields take a number too. The fixed \"0\" in the name leaves room
    // for ten fields of a type.
    int ints = 0, floats = 0;
    for (const TField_& f : fields) {
      const std::string column = f.Type == 1 ? "INTFIELD0" + std::to_string(ints++)
                                             : "FLOATFIELD0" + std::to_string(floats++);
      TFieldSpec spec = FieldSpec(f.Name, column, f.Type, f.Role);
      spec.Formula = f.Formula;
      spec.Mask = f.Mask;
      const int field = Builder->AddField(id, spec);
      if (!f.Handler.empty()) {
        // The handler name is set after the field exists, because the statement needs the
        // identifier that AddField returned.
        TSqlParams p;
        p.SetParam("h", f.Handler);
        p.SetParam("id", field);
        Database->ExecQuery("update LayerFields set HandlerName = @h where ID = @id", p);
      }
    }
    return id;
  }

  //! A working layer opened with the context (name=value).
  Ref<ILayer> Open(const std::string& alias,
                   const std::vector<std::pair<std::string, Variant>>& context = {}) {
    // The layer is created by alias and then opened with its context, so names such as
    // \"$Layer.Код\" already restrict the rows read. The cast is to a reference: a layer of
    // another class would throw std::bad_cast here instead of failing later on a null pointer.
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    Ref<IVariables> vars = CoVariables::Create();
    for (const auto& [name, value] : context) vars->SetValue(name, value);
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(vars), false);
    return layer;
  }

  //! "Key: field=value …" per row, rows in order of the key field.
  static std::vector<std::string> Rows(ILayer& layer, const std::string& key,
                                       const std::vector<std::string>& fields) {
    // Walks the cursor to the end and leaves it there, so a test that goes on with a particular
    // record has to locate it again. The rows are sorted as pairs of number and text, which puts
    // key 2 before key 10. An empty value prints as \"null\" and cannot be taken for 0.
    TStaticSet& data = *layer.GetData();
    std::vector<std::pair<int, std::string>> rows;
    for (data.First(); !data.Eof(); data.Next()) {
      std::string text;
      for (const std::string& f : fields) {
        TField* field = data.FieldByName(f);
        text +=
            " " + f + "=" + (field->IsNull() ? "null" : Text::FloatToStrPoint(field->AsFloat()));
      }
      rows.emplace_back(data.FieldByName(key)->AsInteger(),
                        std::to_string(data.FieldByName(key)->AsInteger()) + ":" + text);
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (auto& [k, t] : rows) out.push_back(t);
    return out;
  }

  //! Writes the debug switch SolverStack and lets the manager read it again.
  void SetSolverStack(bool on) {
    // The temporary stream ends with the statement, so the new text is in the file before
    // RefreshCache makes the manager read it. With the two steps swapped the manager would keep
    // the old switch.
    std::ofstream(IniPath()) << "[Layers]\nSolverStack=" << (on ? 1 : 0) << "\n";
    Manager->RefreshCache();
  }

  //! Two stored layers and a CalcData layer over them: incomes of 2024 by code, expenses by
  //! code, what remains and the share spent.
  struct TBudget {
    std::string Incomes, Expenses, Totals;
  };
  TBudget DeclareBudget() {
    TBudget b{Alias("Доходы"), Alias("Расходы"), Alias("Итоги")};
    const int incomes =
        AddLayer(b.Incomes, {{"Код", 1, 1, ""}, {"Год", 1, 2, ""}, {"Сумма", 2, 2, ""}});
    const int expenses = AddLayer(b.Expenses, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}});
    // The fourth argument of the fetches decides about rows: the incomes (\"да\") append a row for
    // each key they bring, the expenses (\"нет\") only fill rows already there. The field order
    // matters too, as the difference and the share use what the two fetches have filled.
    AddLayer(b.Totals,
             {{"Код", 1, 1, ""},
              {"Доход", 2, 3,
               "ВзятьИзСФильтром(\"" + b.Incomes + "\",\"Сумма\",\"Код\",да,\"Год=2024\")"},
              {"Расход", 2, 3, "ВзятьИз(\"" + b.Expenses + "\",\"Сумма\",\"Код\",нет)"},
              {"Остаток", 2, 3, "Вычесть(Доход,Расход)"},
              {"Доля", 2, 3, "Разделить(Расход,Доход)"}},
             "CalcData");
    // Code 3 has an income of 2023 only, which the filter \"Год=2024\" drops, yet it has an
    // expense of 5. So it shows that the expenses append nothing, and it serves later as a key
    // whose expense can be fetched by hand.
    for (auto [code, year, sum] : {std::tuple{1, 2024, 100.0}, {2, 2024, 50.0}, {3, 2023, 70.0}})
      Builder->AddRow(incomes, {{"INTFIELD00", code}, {"INTFIELD01", year}, {"FLOATFIELD00", sum}});
    for (auto [code, sum] : {std::pair{1, 40.0}, {2, 50.0}, {3, 5.0}})
      Builder->AddRow(expenses, {{"INTFIELD00", code}, {"FLOATFIELD00", sum}});
    return b;
  }

  //! A source layer of "Код" and "Сумма" opened with the rows given (key, sum), loaded raw.
  Ref<ILayer> OpenCodesAndSums(const std::string& alias,
                               const std::vector<std::pair<int, double>>& rows) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    // Opened empty, so nothing comes from the database and the rows given are the whole source.
    // The sectors are looked up once, before the loop, and used for each raw record.
    layer->OpenEmpty();
    TStaticSet& data = *layer->GetData();
    const TSector* code = data.FieldByName("Код")->Sector();
    const TSector* sum = data.FieldByName("Сумма")->Sector();
    for (const auto& [key, value] : rows) {
      const TRecordBuffer r = data.AppendRecordRaw();
      code->SetBufInteger(r, key);
      sum->SetBufFloat(r, value);
    }
    // Closes the raw appending; the rows are handed on only after this call.
    data.EndAppendRaw();
    return layer;
  }

  Ref<TQueryManager> Database;
  std::unique_ptr<TMetadataBuilder> Builder;
  // Not owned: the manager belongs with the project, which is kept in a static of SetUp and
  // outlives the fixture.
  TLayersManager* Manager = nullptr;
};

TEST_F(SolverRunTest, CalcDataLayerFillsFromTwoSourcesWithTemporaryIDsAndNoWrites) {
  const TBudget b = DeclareBudget();
  Ref<ILayer> totals = Open(b.Totals);
  std::vector<std::string> statements;
  {
    Ref<TQueryManager> server = Manager->GetQueryManager();
    // The log callback writes into a local vector, while the query manager it hangs on is shared
    // with other tests. TLogEnd takes it off at the end of the block, also when ASSERT_NO_THROW
    // leaves the test early; otherwise later statements would write into a vector that is gone.
    server->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
    struct TLogEnd {
      Ref<TQueryManager> Server;
      ~TLogEnd() { Server->SetStatementLog(nullptr); }
    } end{server};
    ASSERT_NO_THROW(totals->CalculateAll());
  }

  // The filter keeps the incomes of 2024: code 3 is not appended, its expense finds no row.
  EXPECT_EQ(Rows(*totals, "Код", {"Доход", "Расход", "Остаток", "Доля"}),
            (std::vector<std::string>{"1: Доход=100 Расход=40 Остаток=60 Доля=0.4",
                                      "2: Доход=50 Расход=50 Остаток=0 Доля=1"}));
  TStaticSet& data = *totals->GetData();
  std::vector<int> ids;
  for (data.First(); !data.Eof(); data.Next()) {
    // Collected and sorted, because the order of the two rows is not what is checked: the
    // identifiers have to be -1 and -2, each given once.
    ids.push_back(data.FieldByName("ID")->AsInteger());
    EXPECT_EQ(data.UpdateStatus(), usUnmodified);
    EXPECT_EQ(data.FieldByName("LayerRef")->AsInteger(), totals->LayerID());
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{-2, -1}));
  EXPECT_FALSE(data.UpdatesPending());
  EXPECT_TRUE(totals->Calculated());
  for (const std::string& sql : statements) {
    // Leading blanks and letter case are removed first, so the test looks at the first word of the
    // statement. Reading statements pass; one that begins with a writing verb is printed by the
    // failure.
    const std::string upper = Text::UpperCase(Text::TrimLeft(sql));
    EXPECT_FALSE(upper.rfind("INSERT", 0) == 0 || upper.rfind("UPDATE", 0) == 0 ||
                 upper.rfind("DELETE", 0) == 0)
        << sql;
  }
  // The sources read: both, with data.
  Ref<IVariables> names = totals->GetSolveSourceNames();
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->Exists(b.Incomes));
  EXPECT_TRUE(names->Exists(b.Expenses));
}

// The solver's row steps read and write the rows where they lie when nobody watches the cursor,
// and walk it when someone does: both ways give the same values, statuses and cursor position.
TEST_F(SolverRunTest, TemporaryIDsAndDivisorChecksEndAsAWalkOfTheCursorWould) {
  const std::string alias = Alias("Шаги");
  AddLayer(alias, {{"Код", 1, 1, ""}, {"Д", 2, 2, ""}}, "CalcData");
  struct TOutcome {
    std::vector<std::string> Rows;  // "ID/status" in view order
    int RecNo = 0;
    bool Bof = false, Eof = false;
    int Scrolls = 0;  // cursor moves the listener heard
    int Depth = 0;    // the context's next temporary identifier
    std::string Message;
  };
  // Takes the cursor position before it looks at the rows, and reads them by index, so taking the
  // outcome does not move the cursor it reports. It is to be called once per run, since DecDepth
  // below uses up a number of the context.
  auto outcome = [](TStaticSet& data, int scrolls, ILayerSolveContext& context) {
    TOutcome o;
    o.RecNo = data.RecNo();
    o.Bof = data.Bof();
    o.Eof = data.Eof();
    o.Scrolls = scrolls;
    for (int i = 0; i < data.RecordCount(); ++i) {
      TRecordBuffer r = data.VisibleRecord(i);
      const TSector* id = data.FieldByName("ID")->Sector();
      const TSector* d = data.FieldByName("Д")->Sector();
      // Each line has three parts, \"ID/status/Д\". For instance \"null/2/2\" is a row without an
      // identifier, still marked as inserted, whose \"Д\" is 2.
      o.Rows.push_back(
          (id->BufIsNull(r) ? std::string("null") : std::to_string(id->GetBufInteger(r))) + "/" +
          std::to_string(data.UpdateStatusOf(r)) + "/" +
          (d->BufIsNull(r) ? std::string("null") : Text::FloatToStrPoint(d->GetBufFloat(r))));
    }
    // A context nobody has used answers -1. After the step has given -1, -2 and -3 the answer is
    // -5 and not -4: the step takes one number more than it gives out, and both ways of running
    // have to agree on that.
    o.Depth = context.DecDepth();
    return o;
  };
  // Rows: (ID or 0 for none, Д or -1 for none, pending status).
  using TRow = std::tuple<int, double, TUpdateStatus>;
  // Each row is built in a small set of its own and pumped over with a chosen status, since
  // posting into the target itself would settle the status there. An ID of 0 and a negative \"Д\"
  // leave the field empty; a \"Д\" of 0 is a real zero.
  auto fill = [](TStaticSet& data, const std::vector<TRow>& rows) {
    for (const auto& [id, d, status] : rows) {
      auto row = MakeRef<TStaticSet>();
      row->AssignFields(data);
      row->Open();
      row->Append();
      if (id != 0) row->FieldByName("ID")->SetAsInteger(id);
      if (d >= 0) row->FieldByName("Д")->SetAsFloat(d);
      row->Post();
      data.PumpData(*row, status);
    }
  };
  // Runs a step on the layer's rows, or on rows of the solver's work data (a plain set of the
  // layer's fields), once with a listener of the cursor (the walk) and once without.
  auto run =
      [&](const std::vector<TRow>& rows, bool work, bool listened,
          const std::function<void(const Ref<ILayer>&, TStaticSet&, ILayerSolveContext&)>& step) {
        Ref<ILayer> layer = Open(alias);
        Ref<TStaticSet> data = layer->GetData();
        if (work) {
          data = MakeRef<TStaticSet>();
          data->AssignFields(*layer->GetData());
          // Set before the open, as the rows pumped in next carry modified and inserted statuses.
          data->SetCachedUpdates(true);
          data->Open();
        }
        fill(*data, rows);
        // Puts the cursor on the last row before a listener is attached, so the moves of the
        // filling are not counted and each run starts from the same place.
        data->Last();
        int scrolls = 0;
        auto* customizer = dynamic_cast<TLayerCustomizer*>(layer->GetCustomizer().get());
        EXPECT_TRUE(customizer);
        if (listened && work)
          data->AfterScroll = {[](void* n, TStaticSet&) { ++*static_cast<int*>(n); }, &scrolls};
        else if (listened && customizer)
          customizer->OnAfterDataSetEvent = [&](TStaticSet&, int code) { scrolls += code == 8; };
        // A new context for each run, so the temporary numbers start from -1 both with the
        // listener and without it.
        auto context = MakeRef<TLayerSolveContext>();
        TOutcome o;
        try {
          step(layer, *data, *context);
        } catch (const std::exception& e) {
          // A refusal is part of the outcome: the message is kept, and the rows and the cursor are
          // compared in the state the failure left them in.
          o.Message = e.what();
        }
        // The hooks refer to the local counter and are taken off before the outcome is read, so
        // reading it adds no moves and nothing points at the counter after the run.
        data->AfterScroll = {};
        if (customizer) customizer->OnAfterDataSetEvent = nullptr;
        // The next statement replaces the whole outcome with a new one whose Message is empty, so
        // the text is put aside and set again.
        const std::string message = o.Message;
        o = outcome(*data, scrolls, *context);
        o.Message = message;
        return o;
      };
  auto ids = [](const Ref<ILayer>& layer, TStaticSet& data, ILayerSolveContext& context) {
    TLayerSolver::AssignTemporaryIDs(layer, data, context);
  };
  TFormulaOperation check;
  // The layer of this test has no field \"Доля\": the name only appears in the refusal. The field
  // that is looked at for zero is \"Д\".
  check.FieldName = "Доля";
  check.CheckZeroFieldName = "Д";
  auto divisor = [&](const Ref<ILayer>&, TStaticSet& data, ILayerSolveContext&) {
    TLayerSolver::CheckZeroDivisor(data, check);
  };
  const std::string refused = "TLayerSolver.ExecOperations: деление на ноль в поле Доля";
  struct TCase {
    const char* What;
    std::vector<TRow> Rows;
    bool Ids;  // else the divisor check
    std::vector<std::string> Expected;
    int RecNo;
    bool Eof;  // the accepted rows keep the cursor on its row
    std::string Message;
    int Depth;
  };
  // In the first case the rows without an ID get -1, -2 and -3 while 7 stays, and all four
  // statuses become 0. The divisor cases change neither rows nor statuses. A check that passes
  // ends behind the last row; a refused one stops with the cursor on the offending row, such as
  // row 2 for the empty divisor in the middle.
  const std::vector<TCase> cases = {
      {"temporary IDs in row order, pending rows accepted",
       {{0, 1, usUnmodified}, {7, 2, usModified}, {0, 3, usInserted}, {0, 4, usUnmodified}},
       true,
       {"-1/0/1", "7/0/2", "-2/0/3", "-3/0/4"},
       4,
       false,
       "",
       -5},
      {"one row", {{0, 1, usInserted}}, true, {"-1/0/1"}, 1, false, "", -3},
      {"divisors all set",
       {{0, 1, usUnmodified}, {0, 2, usInserted}},
       false,
       {"null/0/1", "null/2/2"},
       2,
       true,
       "",
       -1},
      {"a zero divisor first",
       {{0, 0, usUnmodified}, {0, 2, usInserted}},
       false,
       {"null/0/0", "null/2/2"},
       1,
       false,
       refused,
       -1},
      {"an empty divisor between",
       {{0, 1, usUnmodified}, {0, -1, usModified}, {0, 3, usUnmodified}},
       false,
       {"null/0/1", "null/1/null", "null/0/3"},
       2,
       false,
       refused,
       -1},
      {"a zero divisor last",
       {{0, 1, usUnmodified}, {0, 2, usUnmodified}, {0, 0, usInserted}},
       false,
       {"null/0/1", "null/0/2", "null/2/0"},
       3,
       false,
       refused,
       -1},
      {"one divisor set", {{0, 5, usUnmodified}}, false, {"null/0/5"}, 1, true, "", -1},
      {"one zero divisor", {{0, 0, usUnmodified}}, false, {"null/0/0"}, 1, false, refused, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The two lambdas have different types, so each is wrapped in std::function to give the
    // conditional one common type. The reference keeps the temporary alive to the end of the loop
    // body.
    const auto& step = c.Ids ? std::function(ids) : std::function(divisor);
    // Identifiers are assigned on the rows of the layer itself, while divisors are checked on a
    // separate work set, hence !c.Ids. The first run has a listener and must walk; the second has
    // none and may read the rows in place.
    const TOutcome walked = run(c.Rows, !c.Ids, true, step);
    const TOutcome direct = run(c.Rows, !c.Ids, false, step);
    EXPECT_EQ(direct.Rows, c.Expected);
    EXPECT_EQ(direct.RecNo, c.RecNo);
    EXPECT_EQ(direct.Eof, c.Eof);
    EXPECT_EQ(direct.Message, c.Message);
    EXPECT_EQ(direct.Depth, c.Depth);
    // The listener heard the walk; both ways end alike.
    EXPECT_GT(walked.Scrolls, 0);
    EXPECT_EQ(walked.Rows, direct.Rows);
    EXPECT_EQ(walked.RecNo, direct.RecNo);
    EXPECT_EQ(walked.Bof, direct.Bof);
    EXPECT_EQ(walked.Eof, direct.Eof);
    EXPECT_EQ(walked.Message, direct.Message);
    EXPECT_EQ(walked.Depth, direct.Depth);
  }
  // The rounding by masks: half away from zero to the mask's decimals, empty values left empty,
  // pending statuses kept, the cursor past the last row.
  auto rounding = [](const Ref<ILayer>& layer, TStaticSet& data, ILayerSolveContext&) {
    TLayerSolveInfo info(layer);
    // The second mask names a field the rows do not have. It has to be passed over without a
    // failure, which the empty Message below confirms.
    info.NumberMasks = {{"Д", "0.0"}, {"Нет такого", "0.00"}};
    TLayerSolver::RoundByMasks(info, data);
  };
  // 0.25 becomes 0.3, where rounding halves to even would give 0.2, and 2.04 becomes 2. The value
  // 1.45 is held in binary as slightly less than 1.45, so a plain comparison of the remainder
  // would give 1.4; 1.5 is expected.
  const std::vector<std::pair<std::vector<TRow>, std::vector<std::string>>> rounded = {
      {{{0, 0.25, usUnmodified}, {5, -1, usModified}, {0, 2.04, usInserted}, {0, 7.95, usModified}},
       {"null/0/0.3", "5/1/null", "null/2/2", "null/1/8"}},
      {{{0, 1.45, usUnmodified}}, {"null/0/1.5"}},
  };
  for (const auto& [rows, expected] : rounded) {
    SCOPED_TRACE("rounding " + expected.front());
    const TOutcome walked = run(rows, true, true, rounding);
    const TOutcome direct = run(rows, true, false, rounding);
    EXPECT_EQ(direct.Rows, expected);
    EXPECT_EQ(direct.Message, "");
    EXPECT_EQ(direct.RecNo, static_cast<int>(rows.size()));
    EXPECT_TRUE(direct.Eof);
    EXPECT_GT(walked.Scrolls, 0);
    EXPECT_EQ(walked.Rows, direct.Rows);
    EXPECT_EQ(walked.RecNo, direct.RecNo);
    EXPECT_EQ(walked.Bof, direct.Bof);
    EXPECT_EQ(walked.Eof, direct.Eof);
  }
}

// The reset of the calculated fields before a calculation again: every visible row, whatever
// its identifier (none, repeated), gets 0 in each field of role 3 and keeps its status and its
// other values; rows the view hides are left alone. A set with a pump hook sees the hook asked
// for the updated rows and keeps them all.
TEST_F(SolverRunTest, ResettingCalculatedFieldsZeroesEveryVisibleRow) {
  const std::string alias = Alias("Сброс");
  AddLayer(alias, {{"Код", 1, 1, ""}, {"Ввод", 2, 2, ""}, {"Расчёт", 2, 3, ""}, {"Итог", 2, 3, ""}},
           "CalcData");
  Ref<ILayer> layer = Open(alias);
  for (const bool hooked : {false, true}) {
    SCOPED_TRACE(hooked ? "with a pump hook" : "without hooks");
    auto data = MakeRef<TStaticSet>();
    data->AssignFields(*layer->GetData());
    data->SetCachedUpdates(true);
    data->Open();
    // (ID or 0, Код, Ввод, Расчёт or -1 for none, status)
    using TRow = std::tuple<int, int, double, double, TUpdateStatus>;
    // The identifiers are a trap: two rows have none and two share the 7, so a reset that found
    // its rows by ID would miss some or hit one twice. In the second row \"Расчёт\" is empty and
    // has to become 0 as well.
    const std::vector<TRow> rows = {{0, 1, 10, 5, usUnmodified},
                                    {7, 2, 20, -1, usModified},
                                    {7, 3, 30, 8, usInserted},
                                    {0, 4, 40, 9, usUnmodified},
                                    {9, 5, 50, 3, usUnmodified}};
    for (const auto& [id, code, input, calc, status] : rows) {
      auto row = MakeRef<TStaticSet>();
      row->AssignFields(*data);
      row->Open();
      row->Append();
      if (id) row->FieldByName("ID")->SetAsInteger(id);
      row->FieldByName("Код")->SetAsInteger(code);
      row->FieldByName("Ввод")->SetAsFloat(input);
      if (calc >= 0) row->FieldByName("Расчёт")->SetAsFloat(calc);
      row->Post();
      data->PumpData(*row, status);
    }
    // Hides the row with code 5 for the duration of the reset. It is set after the filling, so
    // that row is in the set all the same.
    data->SetFilter("Код <> 5");
    data->SetFiltered(true);
    int asked = 0;
    if (hooked)
      data->OnPumpRecord = {[](void* n, TStaticSet&, TRecordHandle, int, int) {
                              // Counts the calls and answers false. The rows must survive that
                              // answer, which is why the same list is expected with the hook and
                              // without it.
                              ++*static_cast<int*>(n);
                              return false;
                            },
                            &asked};
    TLayerSolver::ResetCalculatedFields(layer, *data);
    data->OnPumpRecord = {};
    // The filter is taken off before reading so that the hidden row is seen too. It keeps its 3 in
    // \"Расчёт\" and its empty \"Итог\", where the other four rows show 0 and 0.
    data->SetFiltered(false);
    std::vector<std::string> seen;
    for (int i = 0; i < data->RecordCount(); ++i) {
      const TRecordBuffer r = data->VisibleRecord(i);
      std::string text = std::to_string(data->UpdateStatusOf(r));
      for (const char* name : {"ID", "Код", "Ввод", "Расчёт", "Итог"}) {
        const TSector* sector = data->FieldByName(name)->Sector();
        text += " " + (sector->BufIsNull(r) ? std::string("null")
                                            : Text::FloatToStrPoint(sector->GetBufFloat(r)));
      }
      seen.push_back(text);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0 null 1 10 0 0", "1 7 2 20 0 0", "2 7 3 30 0 0",
                                              "0 null 4 40 0 0", "0 9 5 50 3 null"}));
    // Four visible rows, four calls: the hook is not asked about the row the filter hides.
    EXPECT_EQ(asked, hooked ? 4 : 0);
  }
}

// The computed fields of a calculated layer against a plain loop over random rows: a keyed
// fetch summing repeated source keys, a product and a division rounded by their masks after
// each expression level, a sum and the check of its divisor. The rows stay where they were,
// given identifiers stay and the empty ones get -1, -2, … in row order, every row ends
// unmodified. Calculated again, the fields are reset first and come out the same.
TEST_F(SolverRunTest, ComputedFieldsMatchAPlainLoopOverRandomRows) {
  const std::string sourceAlias = Alias("Суммы"), alias = Alias("Расчёт");
  AddLayer(sourceAlias, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}});
  AddLayer(alias,
           {{"Код", 1, 1, ""},
            {"Сумма", 2, 3, "ВзятьИз(\"" + sourceAlias + "\",\"Сумма\",\"Код\",нет)"},
            {"Налог", 2, 3, "Умножить(Сумма,0.13)", "", "0.00"},
            {"Всего", 2, 3, "Сложить(Сумма,Налог)"},
            {"Доля", 2, 3, "Разделить(Налог,Всего)", "", "0.0000"}},
           "CalcData");
  // The fixed seed makes a failure repeatable: the next run of the same program sees the same
  // rows.
  std::mt19937 random(11);
  constexpr int kKeys = 60, kRows = 200;
  // The source: every key one to three times, in random order, quarters (sums stay exact).
  std::vector<std::pair<int, double>> sourceRows;
  for (int key = 0; key < kKeys; ++key)
    for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n)
      sourceRows.emplace_back(key, (1 + random() % 1000) / 4.0);
  std::shuffle(sourceRows.begin(), sourceRows.end(), random);
  // The expected sum for each key, added up in the shuffled order. As the values are quarters, the
  // order of adding cannot change the result, so it may be compared with what the solver adds in
  // its own order.
  std::map<int, double> sums;
  for (const auto& [key, value] : sourceRows) sums[key] += value;
  Ref<ILayer> source = OpenCodesAndSums(sourceAlias, sourceRows);
  // The layer's rows: keys at random (repeated ones too), a third of them with an identifier.
  Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
  layer->OpenEmpty();
  std::vector<std::pair<int, int>> given;  // key, identifier (0: none)
  // The identifiers given start at 1000 and differ from row to row, so they cannot be mistaken for
  // the negative temporary ones.
  for (int i = 0; i < kRows; ++i)
    given.emplace_back(static_cast<int>(random() % kKeys), random() % 3 == 0 ? 1000 + i : 0);
  {
    TStaticSet& data = *layer->GetData();
    const TSector* code = data.FieldByName("Код")->Sector();
    const TSector* id = data.FieldByName("ID")->Sector();
    for (const auto& [key, identifier] : given) {
      const TRecordBuffer r = data.AppendRecordRaw();
      code->SetBufInteger(r, key);
      if (identifier) id->SetBufInteger(r, identifier);
    }
    data.EndAppendRaw();
  }
  // The number of digits follows the mask of the field: 2 for \"0.00\" of the tax and 4 for
  // \"0.0000\" of the share.
  auto round = [](int digits, double value) {
    return static_cast<double>(
        Ucommonutils::RoundHalfAwayFromZero(static_cast<int8_t>(digits), value, 1e-6));
  };
  // The source is handed over ready, under its alias, so the random rows are what the fetch reads;
  // they are not stored in the database.
  auto sources = MakeRef<TInterfaceMap>();
  sources->Put(sourceAlias, Ref<IInterface>(source));
  // The second pass starts from rows that already hold the results of the first. A sum not reset
  // beforehand would be added to itself and come out doubled.
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("calculation " + std::to_string(pass));
    bool used = false;
    ASSERT_NO_THROW(layer->Calculate(nullptr, Ref<IInterfaceMap>(sources), false, used));
    ASSERT_TRUE(layer->Calculated());
    TStaticSet& data = *layer->GetData();
    ASSERT_EQ(data.RecordCount(), kRows);
    EXPECT_FALSE(data.UpdatesPending());
    // Starts at 0 again in each pass, as the rows without an identifier of their own are expected
    // to be numbered from -1 in the second calculation too.
    int temporary = 0;
    for (int i = 0; i < kRows; ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      const TRecordBuffer r = data.VisibleRecord(i);
      auto value = [&](const char* name) {
        const TSector* sector = data.FieldByName(name)->Sector();
        // An empty field becomes NaN, which equals nothing, itself included, so a value that was
        // not calculated fails each comparison below instead of passing as 0.
        return sector->BufIsNull(r) ? std::nan("") : sector->GetBufFloat(r);
      };
      // Rows are matched to what was given by position, so this also checks that the calculation
      // has neither moved, merged nor appended rows.
      const auto& [key, identifier] = given[i];
      EXPECT_EQ(value("Код"), key);
      EXPECT_EQ(value("ID"), identifier ? identifier : --temporary);
      EXPECT_EQ(value("LayerRef"), layer->LayerID());
      EXPECT_EQ(data.UpdateStatusOf(r), usUnmodified);
      // The loop: the levels one after another, the masked fields rounded after each.
      const double sum = sums.at(key);
      // With a sum of 10.25 the tax is 1.3325, rounded to 1.33; the total is then 11.58 and the
      // share 0.11485…, rounded to 0.1149. The total uses the rounded tax, so rounding only at the
      // end would give other numbers. The smallest source value is 0.25, so the divisor cannot be
      // zero.
      const double tax = round(2, sum * 0.13);
      const double total = sum + tax;
      const double share = round(4, tax / total);
      EXPECT_DOUBLE_EQ(value("Сумма"), sum);
      EXPECT_DOUBLE_EQ(value("Налог"), tax);
      EXPECT_DOUBLE_EQ(value("Всего"), total);
      EXPECT_DOUBLE_EQ(value("Доля"), share);
    }
  }
}

// The rows of the calculation and the layer's rows afterwards hold their values beside their
// headers, as rows made with every value at once do: the calculated fields and the temporary
// identifiers given after the rows are made have room in them from the start.
TEST_F(SolverRunTest, CalculatedRowsTakeNoMoreMemoryThanRowsMadeWhole) {
  const std::string sourceAlias = Alias("Суммы"), alias = Alias("Расчёт");
  AddLayer(sourceAlias, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}});
  AddLayer(alias,
           {{"Код", 1, 1, ""},
            {"Сумма", 2, 3, "ВзятьИз(\"" + sourceAlias + "\",\"Сумма\",\"Код\",нет)"},
            {"Налог", 2, 3, "Умножить(Сумма,0.13)"},
            {"Всего", 2, 3, "Сложить(Сумма,Налог)"}},
           "CalcData");
  constexpr int kRows = 6000;
  std::vector<std::pair<int, double>> sourceRows;
  // One source row per key, with values from 1 to 97. Each layer row finds exactly one, so the
  // calculation appends nothing and the row count stays at 6000.
  for (int key = 0; key < kRows; ++key) sourceRows.emplace_back(key, key % 97 + 1);
  Ref<ILayer> source = OpenCodesAndSums(sourceAlias, sourceRows);
  Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
  layer->OpenEmpty();
  {
    TStaticSet& data = *layer->GetData();
    const TSector* code = data.FieldByName("Код")->Sector();
    for (int key = 0; key < kRows; ++key) code->SetBufInteger(data.AppendRecordRaw(), key);
    data.EndAppendRaw();
  }
  auto sources = MakeRef<TInterfaceMap>();
  sources->Put(sourceAlias, Ref<IInterface>(source));
  bool used = false;
  ASSERT_NO_THROW(layer->Calculate(nullptr, Ref<IInterfaceMap>(sources), false, used));
  // The same rows made whole in a set of their own.
  auto madeWhole = [](TStaticSet& rows) {
    // Pumps the finished rows into a new set with the same fields. Each row arrives there with its
    // values already known, which gives the measure for rows that were filled step by step.
    auto copy = MakeRef<TStaticSet>();
    copy->AssignFields(rows);
    copy->Open();
    copy->PumpData(rows);
    return copy;
  };
  TStaticSet& data = *layer->GetData();
  ASSERT_EQ(data.RecordCount(), kRows);
  const TSector* total = data.FieldByName("Всего")->Sector();
  // Key 10 has the sum 10 % 97 + 1 = 11, and the total adds a tax of 13 percent. No masks are set
  // here, so nothing is rounded. Together with the next line this proves that the memory compared
  // below belongs to rows that were really filled.
  EXPECT_DOUBLE_EQ(total->GetBufFloat(data.VisibleRecord(10)), 11 * 1.13);
  EXPECT_FALSE(data.FieldByName("ID")->Sector()->BufIsNull(data.VisibleRecord(10)));
  // The rows the solver worked on are still held by the solve context after the calculation, so
  // both sets can be measured.
  Ref<TStaticSet> work = layer->GetSolveContext()->GetWorkData();
  ASSERT_EQ(work->RecordCount(), kRows);
  for (TStaticSet* rows : {&data, work.get()}) {
    const size_t used = rows->Relation().MemoryUsed();
    const size_t whole = madeWhole(*rows)->Relation().MemoryUsed();
    // Allows a tenth more than the rows made whole. The product is taken before the division,
    // since 11 / 10 in integers would be 1 and leave no allowance.
    EXPECT_LE(used, whole * 11 / 10) << (rows == &data ? "the layer's rows" : "the work rows");
  }
}

// A fetch from the layer itself by a key regroups its rows by that key (what the other fields
// held goes, as the fetch does not name them), and an expression over the fetched field then
// applies to the rows regrouped.
TEST_F(SolverRunTest, AFetchFromTheLayerItselfRegroupsItsRowsByTheKey) {
  const std::string alias = Alias("Свёртка");
  AddLayer(alias,
           {{"Код", 1, 1, ""},
            {"Сумма", 2, 2, ""},
            {"Итого", 2, 3, "ВзятьИз(\"\",\"Сумма\",\"Код\",да)"},
            {"Вдвое", 2, 3, "Умножить(Итого,2)"}},
           "CalcData");
  Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
  layer->OpenEmpty();
  TStaticSet& data = *layer->GetData();
  // Code 1 comes twice, with another row between, so the rows have to be brought together by key
  // and not merely by neighbourhood: 10 + 7 = 17, doubled 34. Four rows go in and three come out.
  for (auto [code, sum] : {std::pair{1, 10.0}, {2, 5.0}, {1, 7.0}, {3, 0.5}}) {
    const TRecordBuffer r = data.AppendRecordRaw();
    data.FieldByName("Код")->Sector()->SetBufInteger(r, code);
    data.FieldByName("Сумма")->Sector()->SetBufFloat(r, sum);
  }
  data.EndAppendRaw();
  bool used = false;
  ASSERT_NO_THROW(
      layer->Calculate(nullptr, Ref<IInterfaceMap>(MakeRef<TInterfaceMap>()), false, used));
  EXPECT_EQ(Rows(*layer, "Код", {"ID", "Сумма", "Итого", "Вдвое"}),
            (std::vector<std::string>{"1: ID=-1 Сумма=null Итого=17 Вдвое=34",
                                      "2: ID=-2 Сумма=null Итого=5 Вдвое=10",
                                      "3: ID=-3 Сумма=null Итого=0.5 Вдвое=1"}));
}

// An expression that reads the destination row ("dest.") sees, as a regrouping appends each
// row anew, a row with no values yet: the layer's own tax is not added to the total.
TEST_F(SolverRunTest, AnExpressionReadingTheDestinationRowSeesANewRow) {
  const std::string alias = Alias("Назначение");
  AddLayer(alias,
           {{"Код", 1, 1, ""},
            {"Сумма", 2, 2, ""},
            {"Налог", 2, 2, ""},
            {"Всего", 2, 3, "Сложить(Сумма,dest.Налог)"},
            {"Вдвое", 2, 3, "Умножить(Всего,2)"}},
           "CalcData");
  Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
  layer->OpenEmpty();
  TStaticSet& data = *layer->GetData();
  // The tax is a tenth of the sum, so adding the layer's own tax would give 11 and 5.5. The
  // expected 10 and 5 show that the tax read through \"dest.\" was still empty.
  for (auto [code, sum] : {std::pair{1, 10.0}, {2, 5.0}}) {
    const TRecordBuffer r = data.AppendRecordRaw();
    data.FieldByName("Код")->Sector()->SetBufInteger(r, code);
    data.FieldByName("Сумма")->Sector()->SetBufFloat(r, sum);
    data.FieldByName("Налог")->Sector()->SetBufFloat(r, sum / 10);
  }
  data.EndAppendRaw();
  bool used = false;
  ASSERT_NO_THROW(
      layer->Calculate(nullptr, Ref<IInterfaceMap>(MakeRef<TInterfaceMap>()), false, used));
  EXPECT_EQ(Rows(*layer, "Код", {"Сумма", "Налог", "Всего", "Вдвое"}),
            (std::vector<std::string>{"1: Сумма=10 Налог=1 Всего=10 Вдвое=20",
                                      "2: Сумма=5 Налог=0.5 Всего=5 Вдвое=10"}));
}

TEST_F(SolverRunTest, SourcesAreOpenedWithTheKeysOfTheCalculatedLayer) {
  const TBudget b = DeclareBudget();
  // The value is set on the calculated layer and has to reach its sources. One row is left
  // although the budget has two codes with an income of 2024.
  Ref<ILayer> totals = Open(b.Totals, {{"$Layer.Код", 2}});
  totals->CalculateAll();
  EXPECT_EQ(Rows(*totals, "Код", {"Доход", "Расход"}),
            (std::vector<std::string>{"2: Доход=50 Расход=50"}));
  // The context is asked by the alias in upper case.
  Ref<ILayer> incomes = totals->GetSolveContext()->GetSourceLayer(Datatext::Upper(b.Incomes));
  ASSERT_TRUE(incomes);
  EXPECT_EQ(incomes->GetContextParams()->GetValue("$Layer.Код").AsInteger(), 2);
  // One record of the three stored: the key restricts what is read from the source, rather than
  // rows being thrown away after the fetch.
  EXPECT_EQ(incomes->GetData()->RecordCount(), 1);
  // A source opened by the solver is not registered as an open layer of its entity manager.
  EXPECT_TRUE(incomes->GetContextParams()->Exists("$Solver.НеРегистрироватьВнешнийСлой"));
  // Calculating again gives the same rows and new temporary identifiers of a new context.
  totals->CalculateAll();
  EXPECT_EQ(Rows(*totals, "Код", {"Доход", "Расход"}),
            (std::vector<std::string>{"2: Доход=50 Расход=50"}));
  totals->GetData()->First();
  // -1 again and not a continuation such as -2: the second calculation numbers its rows from the
  // start.
  EXPECT_EQ(totals->GetData()->FieldByName("ID")->AsInteger(), -1);
}

TEST_F(SolverRunTest, OneOperationRecalculatesTheCurrentRecord) {
  const TBudget b = DeclareBudget();
  Ref<ILayer> totals = Open(b.Totals);
  totals->CalculateAll();
  std::shared_ptr<TLayerSolveInfo> info = Manager->GetSolver().GetSolveInfo(totals);
  // The identifier of an operation is not known beforehand, so it is looked up by the field the
  // operation fills. It stays 0 if none is found, and the assertion after the loop stops the test
  // then.
  int fetch = 0;
  for (info->Operations.First(); !info->Operations.Eof(); info->Operations.Next())
    if (info->Operations.GetFieldName() == "Расход") fetch = info->Operations.GetOperationID();
  ASSERT_NE(fetch, 0);
  TStaticSet& data = *totals->GetData();
  ASSERT_TRUE(data.Locate("Код", Variant(1)));
  data.Edit();
  // The fetched value is emptied first, since a 40 that was already there would say nothing about
  // whether the operation ran.
  data.FieldByName("Расход")->Clear();
  data.Post();
  // Run for the current record only and for one operation. Afterwards the cursor must still stand
  // on code 1, and the row of code 2 must be as it was.
  Manager->GetSolver().ExecOperations(totals, data, true, fetch, nullptr);
  EXPECT_EQ(data.FieldByName("Код")->AsInteger(), 1);
  EXPECT_EQ(data.FieldByName("Расход")->AsFloat(), 40);
  EXPECT_EQ(Rows(*totals, "Код", {"Расход"}),
            (std::vector<std::string>{"1: Расход=40", "2: Расход=50"}));
  try {
    Manager->GetSolver().ExecOperations(totals, data, true, 999999, nullptr);
    ADD_FAILURE() << "an unknown operation ran";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()), "Не найдена операция с OperationID 999999 в слое " + b.Totals);
  }
}

TEST_F(SolverRunTest, ChangingAKeyFieldRefetchesTheRecordByItsOperation) {
  const TBudget b = DeclareBudget();
  Ref<ILayer> totals = Open(b.Totals);
  totals->CalculateAll();
  TLayer& layer = dynamic_cast<TLayer&>(*totals);
  // The fetch of "Расход" keyed by "Код" is the calculated field that follows the key.
  Ref<TLinkedCalcFieldInfo> fetch;
  // Looks for the entry by field name and casts it to the linked kind. A missing entry or another
  // kind leaves the reference empty, and the assertion below reports that.
  for (const auto& [name, info] : layer.Customizer()->CalcFields())
    if (name == "Расход")
      fetch = Ref<TLinkedCalcFieldInfo>(dynamic_cast<TLinkedCalcFieldInfo*>(info.get()));
  ASSERT_TRUE(fetch);
  EXPECT_EQ(fetch->Sources, ",Код,");
  EXPECT_EQ(fetch->Targets, (std::vector<std::string>{"Расход"}));

  TStaticSet& data = *totals->GetData();
  ASSERT_TRUE(data.Locate("Код", Variant(1)));
  data.Edit();
  // The fetch follows the assignment itself: the new expense is read while the record is still
  // being edited, before Post. The income was not fetched by this operation and keeps the 100 of
  // the old code.
  data.FieldByName("Код")->SetAsInteger(3);
  EXPECT_EQ(data.FieldByName("Расход")->AsFloat(), 5) << "the expense of code 3";
  EXPECT_EQ(data.FieldByName("Доход")->AsFloat(), 100) << "not a target of the fetch";
  data.Post();
  // The other record is as it was; the edited one keeps its new values.
  EXPECT_EQ(Rows(*totals, "Код", {"Доход", "Расход"}),
            (std::vector<std::string>{"2: Доход=50 Расход=50", "3: Доход=100 Расход=5"}));

  // A key no source row has: the fetch takes the sum of no rows, so its target is emptied.
  ASSERT_TRUE(data.Locate("Код", Variant(3)));
  data.Edit();
  data.FieldByName("Код")->SetAsInteger(7);
  // The old expense must not stay behind under the new key. An empty value is expected, not 0,
  // since there was no row to add up.
  EXPECT_TRUE(data.FieldByName("Расход")->IsNull());
  data.Post();
  EXPECT_EQ(Rows(*totals, "Код", {"Доход", "Расход"}),
            (std::vector<std::string>{"2: Доход=50 Расход=50", "7: Доход=100 Расход=null"}));

  // Back to a key with a row; a field that is not a key changes nothing of the fetch.
  data.Edit();
  data.FieldByName("Код")->SetAsInteger(2);
  EXPECT_EQ(data.FieldByName("Расход")->AsFloat(), 50);
  data.FieldByName("Доход")->SetAsFloat(1);
  EXPECT_EQ(data.FieldByName("Расход")->AsFloat(), 50);
  data.Cancel();

  // A layer that was never calculated has no solve context: the record keeps its values.
  Ref<ILayer> fresh = Open(b.Totals);
  TStaticSet& rows = *fresh->GetData();
  rows.Append();
  rows.FieldByName("Доход")->SetAsFloat(90);  // the share divides by it
  rows.FieldByName("Расход")->SetAsFloat(9);
  rows.FieldByName("Код")->SetAsInteger(1);
  EXPECT_EQ(rows.FieldByName("Расход")->AsFloat(), 9);
  rows.Cancel();
}

// ---- Sources ------------------------------------------------------------------------------------

class SolverSourcesTest : public SolverRunTest {
 protected:
  //! A stored layer "Код, Сумма" with rows, a computed layer reading it, and an outer computed
  //! layer reading the computed one (A) and the stored one (B).
  void SetUp() override {
    SolverRunTest::SetUp();
    Stored = Alias("Хранимый");
    Plain = Alias("Простой");
    Computed = Alias("Вычисляемый");
    Outer = Alias("Внешний");
    // The stored sums are ten times the code and the plain ones equal to it, so a value in the
    // outer layer tells which source it came from: code 2 gives 20 doubled to 40 in \"А\" and 2 in
    // \"Б\".
    const int stored = AddLayer(Stored, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}});
    const int plain = AddLayer(Plain, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}});
    for (int code : {1, 2}) {
      Builder->AddRow(stored, {{"INTFIELD00", code}, {"FLOATFIELD00", 10.0 * code}});
      Builder->AddRow(plain, {{"INTFIELD00", code}, {"FLOATFIELD00", 1.0 * code}});
    }
    AddLayer(Computed,
             {{"Код", 1, 1, ""},
              {"Сумма", 2, 3, "ВзятьИз(\"" + Stored + "\",\"Сумма\",\"Код\",да)"},
              {"Двойная", 2, 3, "Умножить(Сумма,2)"}},
             "CalcData");
    // \"А\" appends rows and \"Б\" does not, so the codes of the outer layer come from the
    // computed source alone.
    AddLayer(Outer,
             {{"Код", 1, 1, ""},
              {"А", 2, 3, "ВзятьИз(\"" + Computed + "\",\"Двойная\",\"Код\",да)"},
              {"Б", 2, 3, "ВзятьИз(\"" + Plain + "\",\"Сумма\",\"Код\",нет)"}},
             "CalcData");
  }
  //! A layer of an alias opened empty with rows (Код, Сумма) put in by hand.
  Ref<ILayer> Given(const std::string& alias, const std::vector<std::pair<int, double>>& rows) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    layer->OpenEmpty();
    TStaticSet& data = *layer->GetData();
    for (auto [code, sum] : rows) {
      data.Append();
      data.FieldByName("Код")->SetAsInteger(code);
      data.FieldByName("Сумма")->SetAsFloat(sum);
      data.Post();
    }
    // Clears the pending marks the posts have left, so a test that wants a source with unsaved
    // changes has to make them itself.
    data.CommitUpdates();
    return layer;
  }
  std::string Stored, Plain, Computed, Outer;
};

TEST_F(SolverSourcesTest, EachKindOfSourceIsUsedAsItShould) {
  struct TCase {
    const char* What;
    // Each case starts the calculation in its own way and hands back the control source and the
    // mark through the two references; the checks after the run are the same for all.
    std::function<void(ILayer& outer, bool& used, Ref<ILayer>& control)> Run;
    std::vector<std::string> Expected;
    bool ControlUsed;
    std::vector<std::string> Controlled;  // aliases in the context's controlled layers
  };
  const std::vector<TCase> cases = {
      {"a computed source is calculated first",
       [&](ILayer& outer, bool&, Ref<ILayer>&) { outer.CalculateAll(); },
       {"1: А=20 Б=1", "2: А=40 Б=2"},
       false,
       {}},
      {"a given source is used as it is",
       [&](ILayer& outer, bool&, Ref<ILayer>&) {
         auto map = MakeRef<TInterfaceMap>();
         Ref<ILayer> given = Given(Computed, {{7, 3.0}});
         given->GetData()->First();
         given->GetData()->Edit();
         // Set by hand to 5, which is not twice the sum of 3. \"А\" has to come out as 5; a 6
         // would mean that the given source had been calculated again. Code 7 is unknown to the
         // plain layer, so \"Б\" stays empty.
         given->GetData()->FieldByName("Двойная")->SetAsFloat(5);
         given->GetData()->Post();
         given->GetData()->CommitUpdates();
         map->Put(Computed, Ref<IInterface>(given));
         outer.CalculateWithSourceLayers(Ref<IInterfaceMap>(map));
         EXPECT_FALSE(given->Calculated());
         EXPECT_EQ(given->GetData()->RecordCount(), 1);
       },
       {"7: А=5 Б=null"},
       false,
       {}},
      {"the control source is used as it is and marks the calculation",
       [&](ILayer& outer, bool& used, Ref<ILayer>& control) {
         // The control source replaces the stored rows of the plain layer: code 1 gets 100 instead
         // of 1, and code 2, which it lacks, gets nothing.
         control = Given(Plain, {{1, 100.0}});
         outer.CalculateWithSource(control, used, false);
         EXPECT_FALSE(control->Calculated());
       },
       {"1: А=20 Б=100", "2: А=40 Б=null"},
       true,
       {"Plain"}},
      {"only the source whose calculation used the control source becomes controlled",
       [&](ILayer& outer, bool& used, Ref<ILayer>& control) {
         // Here the control source lies one level deeper: the computed layer reads it and gets 3 *
         // 2 = 6 for code 2. The mark has to travel up to the outer calculation, while the plain
         // source, which did not touch it, stays out of the controlled list.
         control = Given(Stored, {{2, 3.0}});
         outer.CalculateWithSource(control, used, false);
       },
       {"2: А=6 Б=2"},
       true,
       {"Computed"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A new outer layer for each case, so no rows or solve context are left from the one before.
    Ref<ILayer> outer = Open(Outer);
    bool used = false;
    Ref<ILayer> control;
    c.Run(*outer, used, control);
    EXPECT_EQ(Rows(*outer, "Код", {"А", "Б"}), c.Expected);
    EXPECT_EQ(used, c.ControlUsed);
    std::vector<std::string> controlled;
    Ref<TInterfaceListEx> list = outer->GetSolveContext()->GetLayerList();
    for (int i = 0; i < list->Count(); ++i) {
      const std::string alias = list->GetAs<ILayer>(i)->GetDescription()->Alias();
      // The aliases end in a counter and change from run to run, so they are turned into fixed
      // names before the comparison.
      controlled.push_back(alias == Plain ? "Plain" : alias == Computed ? "Computed" : alias);
    }
    EXPECT_EQ(controlled, c.Controlled);
  }
}

TEST_F(SolverSourcesTest, HandlersReplaceASourceAndSeeEachSourceMade) {
  Ref<ILayer> outer = Open(Outer);
  Ref<ILayer> replacement = Given(Plain, {{1, 100.0}});
  std::vector<std::string> asked, made;
  outer->ConnectController(
      "ПолучениеИсточникаДляВычисления",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        Ref<ILayer> current = p->Get_AsItf<ILayer>("ТекущийИсточник");
        const std::string alias = current->GetDescription()->Alias();
        asked.push_back((alias == Plain ? "Plain" : "Computed") + std::string(" ") +
                        p->Get_AsString("НеобходимыеПоля"));
        // The answer is set for the plain source only. For the computed one \"Источник\" is left
        // untouched, which means that the current source is kept and calculated as usual.
        if (alias == Plain) p->Set_Value("Источник", Variant(Ref<IInterface>(replacement)));
      })));
  outer->ConnectController(
      "НастройкаСлояИсточника",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        made.push_back(p->Get_AsItf<ILayer>("Источник")->GetDescription()->Alias());
      })));
  outer->CalculateAll();
  // Sorted, because the order in which the sources are asked for is not under test. The fields
  // named for each are the key and the one value the outer layer takes from it.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"Computed Код,Двойная", "Plain Код,Сумма"}));
  EXPECT_EQ(made.size(), 2u);
  // The replacement is used as it is, and it is the source the context names.
  EXPECT_EQ(Rows(*outer, "Код", {"А", "Б"}),
            (std::vector<std::string>{"1: А=20 Б=100", "2: А=40 Б=null"}));
  EXPECT_EQ(outer->GetSolveContext()->GetSourceLayer(Datatext::Upper(Plain)).get(),
            replacement.get());
  EXPECT_FALSE(replacement->Calculated());
}

TEST_F(SolverSourcesTest, NeededFieldsStopAfterTheLastOperationThatFillsThem) {
  // Operations in order: fetch (appending), fetch, expression. Needed fields name what each
  // one fills; the appending fetch from a source always runs.
  auto op = [](const std::string& field, const std::string& source, int insert) {
    TFormulaOperation o;
    o.OperationType = 1;
    o.FieldName = field;
    o.SourceLayerName = source;
    o.Keys = source.empty() ? "*" : "Код";
    o.InsertFlag = insert;
    return o;
  };
  // Both the first and the last operation have the insert flag, but the last one has no source, so
  // it may be left out when its field is not needed: \"Б\" ends at 1.
  std::vector<TFormulaOperation> ops = {op("Сумма", "Источник", 1), op("Б", "Другой", 0),
                                        op("Двойная", "", 1)};
  // The number is the index of the last operation to run. \"Б,Двойная\" gives 2, the later of the
  // two. \"Нет\" is filled by nobody, yet gives 0, because the appending fetch at index 0 has to
  // run to make the rows.
  const std::vector<std::pair<std::string, int>> table = {
      {"Двойная", 2}, {"Б", 1}, {"Сумма", 0}, {"Нет", 0}, {"Б,Двойная", 2}};
  for (const auto& [required, last] : table)
    EXPECT_EQ(TLayerSolver::LastNeededOperation(ops, required), last) << required;
  // Without the flag the first fetch no longer makes rows, so for a field nobody fills nothing has
  // to run, which is expressed as -1.
  ops[0].InsertFlag = 0;
  EXPECT_EQ(TLayerSolver::LastNeededOperation(ops, "Нет"), -1);

  // On a layer: needing only "Сумма" leaves "Двойная" uncalculated.
  Ref<ILayer> computed = Open(Computed, {{"$Solver.НеобходимыеПоля", "Сумма"}});
  computed->CalculateAll();
  EXPECT_EQ(Rows(*computed, "Код", {"Сумма", "Двойная"}),
            (std::vector<std::string>{"1: Сумма=10 Двойная=null", "2: Сумма=20 Двойная=null"}));
  // "$Solver.ОтключитьОптимизацию" runs everything.
  computed =
      Open(Computed, {{"$Solver.НеобходимыеПоля", "Сумма"}, {"$Solver.ОтключитьОптимизацию", 1}});
  computed->CalculateAll();
  EXPECT_EQ(Rows(*computed, "Код", {"Двойная"}),
            (std::vector<std::string>{"1: Двойная=20", "2: Двойная=40"}));
}

// ---- Recursion ----------------------------------------------------------------------------------

class SolverRecursionTest : public SolverRunTest {
 protected:
  // The settings file and the manager are shared with the other tests, so the switch is put back
  // even when a test of this class fails halfway.
  void TearDown() override { SetSolverStack(false); }
};

TEST_F(SolverRecursionTest, ALayerCalculatedWhileItsOwnCalculationRunsStops) {
  const std::string a = Alias("А"), b = Alias("Б"), self = Alias("Сам");
  // Two ways round: A reads B, which reads A again, and a third layer reads itself directly. The
  // fetches are appending ones, so they run whatever fields are asked for.
  AddLayer(a, {{"Код", 1, 1, ""}, {"X", 2, 3, "ВзятьИз(\"" + b + "\",\"Y\",\"Код\",да)"}},
           "CalcData");
  AddLayer(b, {{"Код", 1, 1, ""}, {"Y", 2, 3, "ВзятьИз(\"" + a + "\",\"X\",\"Код\",да)"}},
           "CalcData");
  AddLayer(self, {{"Код", 1, 1, ""}, {"X", 2, 3, "ВзятьИз(\"" + self + "\",\"X\",\"Код\",да)"}},
           "CalcData");
  for (bool stack : {false, true}) {
    SCOPED_TRACE(stack ? "SolverStack on" : "SolverStack off");
    SetSolverStack(stack);
    // Calculates a layer and returns the text of the failure. On the way it checks that the
    // solver's stack is empty again; an entry left behind would make the next calculation of that
    // layer look like recursion.
    auto message = [&](const std::string& alias, const std::string& needed) {
      Ref<ILayer> layer =
          needed.empty() ? Open(alias) : Open(alias, {{"$Solver.НеобходимыеПоля", needed}});
      try {
        layer->CalculateAll();
      } catch (const std::exception& e) {
        EXPECT_EQ(Manager->GetSolver().StackDepth(), 0);
        EXPECT_FALSE(layer->Calculated());
        return std::string(e.what());
      }
      return std::string("no failure");
    };
    const std::string viaB = message(a, "X");
    // rfind with position 0 looks at the beginning only, so the message has to start with this
    // text; what follows it depends on the switch.
    EXPECT_EQ(viaB.rfind("Рекурсия при вычислении слоя " + a, 0), 0u) << viaB;
    const std::string own = message(self, "");
    EXPECT_EQ(own.rfind("Рекурсия при вычислении слоя " + self, 0), 0u) << own;
    if (stack) {
      // The stack is listed from the outermost calculation inwards, each with the fields asked of
      // it. A was opened needing \"X\"; B is asked for its key and the fetched \"Y\". The layer
      // that reads itself was opened without needed fields, so its first line has no brackets.
      EXPECT_NE(viaB.find("\r\n\r\n[Стек вычислений]\r\n" + a + " [X]\r\n" + b + " [Код,Y]\r\n"),
                std::string::npos)
          << viaB;
      EXPECT_NE(own.find("[Стек вычислений]\r\n" + self + "\r\n" + self + " [Код,X]\r\n"),
                std::string::npos)
          << own;
    } else {
      EXPECT_EQ(viaB.find("[Стек вычислений]"), std::string::npos);
    }
  }
}

}  // namespace

// ---- Failures of the operations ----------------------------------------------------------------

TEST_F(SolverSourcesTest, AFailingOperationLeavesTheLayerAndItsSourceAsTheyWere) {
  struct TCase {
    const char* What;
    std::string Formula;  // of the field "А" over the source
    std::vector<std::pair<std::string, Variant>> Context;
    std::string Message;  // the beginning of the failure
  };
  const std::string src = "\"" + Plain + "\"";
  // The filter cases fail while the source is being prepared, the merge case while rows are being
  // fetched, and the last one in an expression that reads no source at all. Each must leave the
  // same state behind. In the divisor case \"В\" is given no value, and an empty divisor counts as
  // zero.
  const std::vector<TCase> cases = {
      {"a filter the source rejects",
       "ВзятьИзСФильтром(" + src + ",\"Сумма\",\"Код\",да,\"Нет=1\")",
       {},
       "Ошибка установки фильтра при вычислении слоя "},
      {"Вычислить without a bracket",
       "ВзятьИзСФильтром(" + src + ",\"Сумма\",\"Код\",да,\"Код=Вычислить\")",
       {},
       "Ошибка установки фильтра при вычислении слоя "},
      {"Вычислить without its closing bracket",
       "ВзятьИзСФильтром(" + src + ",\"Сумма\",\"Код\",да,\"Код=Вычислить(Икс\")",
       {},
       "Ошибка установки фильтра при вычислении слоя "},
      {"a self-referencing Вычислить value",
       "ВзятьИзСФильтром(" + src + ",\"Сумма\",\"Код\",да,\"Код=Вычислить(Икс)\")",
       {{"Икс", "Вычислить(Икс)"}},
       "Ошибка установки фильтра при вычислении слоя "},
      {"a merge that fails",
       "ВзятьИзСингл(" + src + ",\"А=sum(Нет)\",\"Код\",да,\"\",0)",
       {},
       "Ошибка вычисления слоя "},
      {"a divisor that is empty",
       "Разделить(Б,В)",
       {},
       "TLayerSolver.ExecOperations: деление на ноль в поле А"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string alias = Alias("Сбой");
    AddLayer(alias, {{"Код", 1, 1, ""}, {"Б", 2, 2, ""}, {"В", 2, 2, ""}, {"А", 2, 3, c.Formula}},
             "CalcData");
    Ref<ILayer> layer = Open(alias, c.Context);
    // A stored row and a pending new one, put in without field events (the calculated field
    // "А" would be computed at once).
    TStaticSet& data = *layer->GetData();
    // \"Б\" equals the code and \"А\" is left empty, so a partial result would show in \"А\" and a
    // lost row in the count. The two different statuses show whether the failed run accepted the
    // pending row.
    for (int code : {1, 2}) {
      auto row = MakeRef<TStaticSet>();
      row->AssignFields(data);
      row->Open();
      row->Append();
      row->FieldByName("Код")->SetAsInteger(code);
      row->FieldByName("Б")->SetAsFloat(code);
      row->Post();
      data.PumpData(*row, code == 1 ? usUnmodified : usInserted);
    }
    // The source is given, filtered, with a pending change and its own update-record types.
    Ref<ILayer> source = Given(Plain, {{1, 5.0}, {2, 6.0}});
    TStaticSet& sourceData = *source->GetData();
    sourceData.First();
    sourceData.Edit();
    sourceData.FieldByName("Сумма")->SetAsFloat(7);
    sourceData.Post();
    // Inserted rows are left out of the mask on purpose, so that it can be told from a setting the
    // solver might put in its place for reading.
    sourceData.SetUpdateRecordTypes(rtModified | rtUnmodified | rtDeleted);
    sourceData.SetFilter("Код=1");
    sourceData.SetFiltered(true);
    auto map = MakeRef<TInterfaceMap>();
    map->Put(Plain, Ref<IInterface>(source));

    // The text that remains if nothing is thrown. It matches none of the expected beginnings, so a
    // case that unexpectedly succeeds fails on the message.
    std::string message = "no failure";
    try {
      layer->CalculateWithSourceLayers(Ref<IInterfaceMap>(map));
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message.rfind(c.Message, 0), 0u) << message;
    EXPECT_FALSE(layer->Calculated());
    EXPECT_EQ(Rows(*layer, "Код", {"Б", "А"}),
              (std::vector<std::string>{"1: Б=1 А=null", "2: Б=2 А=null"}));
    std::vector<int> statuses;
    for (data.First(); !data.Eof(); data.Next()) statuses.push_back(data.UpdateStatus());
    EXPECT_EQ(statuses, (std::vector<int>{usUnmodified, usInserted}));
    // The filter, its switch, the record types and the pending edit are compared with what was set
    // above. The source belongs to the caller, who must get it back unchanged although the solver
    // may have put its own filter on it.
    EXPECT_EQ(sourceData.Filter(), "Код=1");
    EXPECT_TRUE(sourceData.Filtered());
    EXPECT_EQ(sourceData.GetUpdateRecordTypes(), rtModified | rtUnmodified | rtDeleted);
    EXPECT_TRUE(sourceData.UpdatesPending());
  }
}

TEST(SolverCalculateCalls, EachCallIsReplacedOnceByTheContextValue) {
  // The layer is made by itself, without a manager or a description, since the replacement needs
  // only its context.
  Ref<TLayer> layer = MakeRef<TLayer>();
  layer->Initialize();
  Ref<IVariables> vars = layer->GetContextParams();
  vars->SetValue("Год", 2024);
  vars->SetValue("$Layer.Вид", "'А'");
  vars->SetValue("$SummaryLayer.Итог", 7);
  // A value that holds a call to itself. The table expects the text to be put in once and left, so
  // the replacement cannot run for ever on such a value.
  vars->SetValue("Сам", "Вычислить(Сам)");
  const Ref<ILayer> self(static_cast<ILayer*>(layer.get()));
  // A name is found as it stands or under the prefixes \"$Layer.\" and \"$SummaryLayer.\". One the
  // context does not know is replaced by the name itself, so \"Вычислить(Код)\" becomes \"Код\".
  // The quotes round 'А' belong to the value and are not added.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"Год=Вычислить(Год)", "Год=2024"},
      {"Вид=Вычислить(Вид) and Итог<Вычислить(Итог)", "Вид='А' and Итог<7"},
      {"Код=Вычислить(Код)", "Код=Код"},
      {"Икс=Вычислить(Сам)", "Икс=Вычислить(Сам)"},
      {"без вызовов", "без вызовов"},
  };
  for (const auto& [text, expected] : table)
    EXPECT_EQ(TLayerSolver::ExpandCalculateCalls(self, text), expected) << text;
  // Three broken forms: nothing after the word, a name without a bracket, and a bracket that is
  // not closed. Each is refused with the same message.
  for (const char* bad : {"Код=Вычислить", "Код=Вычислить Год", "Код=Вычислить(Год"}) {
    try {
      TLayerSolver::ExpandCalculateCalls(self, bad);
      ADD_FAILURE() << bad;
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), "Не корректное выражение") << bad;
    }
  }
}

// ---- The calculation pipeline -------------------------------------------------------------------

//! The steps the layer's standard step builder describes: "priority name [mappings]", a mapping
//! "param<-source:text" (in) or "param->source:text" (out).
std::vector<std::string> DescribedSteps(const Ref<ILayer>& layer) {
  Ref<IList> steps(MakeRef<TArrayList>());
  // The list is passed in empty and filled by whoever answers the event. The steps are then read
  // in the order they were added, without sorting, so the order is part of what the test compares.
  layer->FireEvent("ФормированиеОписанияКонвейераДляВычисленияНаСлое",
                   TParamValues::Create({{"Описание", Variant(Ref<IInterface>(steps))},
                                         {"Слой", Variant(Ref<IInterface>(layer))}}));
  std::vector<std::string> out;
  for (int i = 0; i < steps->Size(); ++i) {
    Ref<IPipelineControllerDef> step = Supports<IPipelineControllerDef>(steps->Get(i));
    std::string text = std::to_string(step->Get_Priority()) + " " + step->Get_ControllerName();
    std::string mappings;
    Ref<IList> passing = step->Get_ParamsPassing();
    for (int m = 0; m < passing->Size(); ++m) {
      Ref<ICallerParamMappingDef> map = Supports<ICallerParamMappingDef>(passing->Get(m));
      mappings += (mappings.empty() ? "" : " ") + map->Get_ParamName() +
                  (map->Get_Direction() == 1 ? "->" : "<-") + map->Get_SourceName() + ":" +
                  map->Get_SourceString();
    }
    out.push_back(text + " [" + mappings + "]");
  }
  return out;
}

TEST_F(SolverRunTest, ThePipelineDescriptionFollowsTheLayersDescriptionAndContext) {
  const std::string L = " [Layer<-Параметры:Layer]";
  const std::string C =
      " [Layer<-Параметры:Layer ConsistAnalizeMode<-Параметры:ConsistAnalizeMode "
      "ControlSource<-Параметры:ControlSource SourceLayers<-Параметры:SourceLayers "
      "ControlSourceUsed->Параметры:ControlSourceUsed]";
  // The script step differs between its two uses only in the constant: moment 0 for the first pass
  // and 1 for the second.
  auto S = [](const char* moment) {
    return std::string(
               " [Layer<-Параметры:Layer ControlSource<-Параметры:ControlSource "
               "SourceLayers<-Параметры:SourceLayers ScriptExecMoment<-Константа:") +
           moment + "]";
  };
  const std::string deref = "Платформа.Слои.ФормированиеДанных.ВыполнитьРазыменовки";
  const std::string calc = "Платформа.Слои.ФормированиеДанных.ВычислитьФормулы";
  const std::string script = "Платформа.Слои.ФормированиеДанных.ВызватьАБЛОбработчик";
  const std::string filter = "Платформа.Слои.ФормированиеДанных.ПрименитьФильтрПоОграничениям";
  const std::string all = "Платформа.Версионность.ВычислитьДанныеСлояДляНесколькихВерсий";
  const std::string stamp = "Платформа.Версионность.ПроставитьВерсиюВСлоеИзКонтекста";
  const std::string levels =
      "Платформа.Слои.ФормированиеДанных.ВычислитьОбобщенныеКодыКлассификаторов";
  const std::string stored = "Платформа.Слои.ФормированиеДанных.ЗакачатьПоляХранимогоСправочника";
  struct TCase {
    const char* What;
    std::vector<TField_> Fields;
    std::string Table, Macros;
    bool Versions, NewVersioning;
    std::vector<std::pair<std::string, Variant>> Context;
    // The two cases with the reference book \"Книга\" differ in this value alone. With 4 the
    // formulas step (90) and the levels step (30) are there; with 0 both are gone.
    uint8_t Options;
    std::vector<std::string> Steps;
    std::string Message = {};  // shown to the user
  };
  const TField_ formula{"Ф", 2, 3, "Сложить(А,1)"};
  const TField_ linked{"Б", 2, 2, "", "SimpleCopy"};
  const TField_ a{"А", 2, 2, ""};
  // Dereferencing comes first (100) and once more at 70 when formulas and scripts may have changed
  // the values it reads; with linked fields alone the first is enough. The filter by restrictions
  // (50) is described in each case but the one for every version, where the single step 110 stands
  // for the whole calculation.
  const std::vector<TCase> cases = {
      {"nothing to calculate", {a}, "LayerData", "", false, false, {}, 0, {"50 " + filter + L}},
      {"a value taken from another layer is no formula",
       {a, {"Д", 2, 2, "@Слой.Поле"}},
       "LayerData",
       "",
       false,
       false,
       {},
       0,
       {"50 " + filter + L}},
      {"formulas",
       {a, formula},
       "LayerData",
       "",
       false,
       false,
       {},
       0,
       {"90 " + calc + C, "50 " + filter + L}},
      {"formulas, macros and linked fields",
       {a, formula, linked},
       "LayerData",
       "Раз,+Два",
       false,
       false,
       {},
       0,
       {"100 " + deref + L, "90 " + calc + C, "80 " + script + S("0"), "70 " + deref + L,
        "60 " + script + S("1"), "50 " + filter + L}},
      {"linked fields alone are dereferenced once",
       {a, linked},
       "LayerData",
       "",
       false,
       false,
       {},
       0,
       {"100 " + deref + L, "50 " + filter + L}},
      {"versions, one version",
       {a, formula},
       "LayerData",
       "",
       true,
       true,
       {{"$Version.ВыбратьБезОграничений", "0"}},
       0,
       {"90 " + calc + C, "50 " + filter + L, "40 " + stamp + L}},
      {"versions, every version",
       {a, formula},
       "LayerData",
       "",
       true,
       true,
       {{"$Version.ВыбратьБезОграничений", "1"}},
       0,
       {"110 " + all + C}},
      {"versions of a computed layer are not all selected",
       {a, formula},
       "CalcData",
       "",
       true,
       true,
       {{"$Version.ВыбратьБезОграничений", "1"}},
       0,
       {"90 " + calc + C, "50 " + filter + L, "40 " + stamp + L},
       "Выборка всех версий данных для вычислимых слоев не поддерживается. Данные будут выбраны "
       "с ограничением по версии."},
      {"versions under the old versioning",
       {a, formula},
       "LayerData",
       "",
       true,
       false,
       {{"$Version.ВыбратьБезОграничений", "1"}},
       0,
       {"90 " + calc + C, "50 " + filter + L}},
      // The levels of a classifier are formulas: here those of "FacialAccCls", the classifier
      // every data layer carries.
      {"classifier levels and a stored reference book",
       {a},
       "LayerData",
       "",
       false,
       false,
       {{"$System.АлиасХранимогоСправочника", "Книга"}},
       4,
       {"90 " + calc + C, "50 " + filter + L, "30 " + levels + L, "0 " + stored + L}},
      {"no classifier levels asked for",
       {a},
       "LayerData",
       "",
       false,
       false,
       {{"$System.АлиасХранимогоСправочника", "Книга"}},
       0,
       {"50 " + filter + L, "0 " + stored + L}},
      {"an empty stored reference book",
       {a},
       "LayerData",
       "",
       false,
       false,
       {{"$System.АлиасХранимогоСправочника", ""}},
       0,
       {"50 " + filter + L}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A property of the whole process, so it is set anew for each case and put back to \"нет\"
    // after the loop for the tests that follow.
    Uglobalvars::SystemProperties()->Set("Системные.Версии.ИспользоватьНовуюВерсионность",
                                         c.NewVersioning ? "да" : "нет");
    const std::string alias = Alias("Конвейер");
    AddLayer(alias, c.Fields, c.Table, c.Macros, c.Versions);
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias), c.Options);
    // The context is filled before the event is fired, since the description of the steps depends
    // on it. The layer is created but not opened, so no rows are needed.
    for (const auto& [name, value] : c.Context) layer->GetContextParams()->SetValue(name, value);
    // A message no case expects is reported as a failure instead of waiting for someone to answer
    // it. The host that was there before is set again right after the steps are described.
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    if (!c.Message.empty()) host->ExpectShowMessage(c.Message);
    Ref<IModalHost> previous = Umodalhost::SetModalHost(Ref<IModalHost>(host));
    EXPECT_EQ(DescribedSteps(layer), c.Steps);
    Umodalhost::SetModalHost(previous);
    // Checks the other direction: a message that was expected but not shown fails the case too.
    host->VerifyAllShown();
  }
  Uglobalvars::SystemProperties()->Set("Системные.Версии.ИспользоватьНовуюВерсионность", "нет");
}

// ---- Scripts ------------------------------------------------------------------------------------

TEST_F(SolverRunTest, PlainScriptsRunInTheFirstPassAndPlusScriptsInTheSecond) {
  const std::string alias = Alias("Скрипты");
  // The blank after the comma and the plus sign are part of the list only; the entry in the
  // registry is stored under the bare name \"Второй\".
  AddLayer(alias, {{"Код", 1, 1, ""}}, "LayerData", "Первый, +Второй");
  // Each script says which it is by failing with its name, after checking what it was given.
  for (const char* name : {"Первый", "Второй"}) {
    Ref<IRegistryEntry> entry = Registry()
                                    ->GetRootNode()
                                    ->GetNode("Бюджет\\Ресурсы\\Макросы\\Слои\\" + alias)
                                    ->GetValue(name);
    entry->SetKind(rekScript);
    // The script fails in any case: on the assertion if it was not given the layer, otherwise with
    // its own name. The caught text thus shows both that it ran and that it got its argument.
    entry->SetText(std::string("v = args[0]\n"
                               "assert v['LayerData'] is not None\n"
                               "raise RuntimeError('") +
                   name + "')\n");
  }
  Ref<ILayer> layer = Open(alias);
  // Runs one pass and returns the failure text, or \"none ran\" when nothing was thrown, in which
  // neither script name occurs.
  auto pass = [&](bool second) {
    try {
      Manager->GetSolver().RunLayerScripts(layer, nullptr, second, nullptr);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("none ran");
  };
  EXPECT_NE(pass(false).find("Первый"), std::string::npos);
  EXPECT_NE(pass(true).find("Второй"), std::string::npos);
  // The calculation runs the first pass (its step comes before the second).
  try {
    // The second script is not reached, because the failure of the first ends the calculation.
    layer->CalculateAll();
    ADD_FAILURE() << "the scripts did not run";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Первый"), std::string::npos) << e.what();
  }
  // A layer without scripts answers false.
  const std::string plain = Alias("БезСкриптов");
  AddLayer(plain, {{"Код", 1, 1, ""}});
  EXPECT_FALSE(Manager->GetSolver().RunLayerScripts(Open(plain), nullptr, false, nullptr));
}

// ---- Fixed lines --------------------------------------------------------------------------------

TEST_F(SolverSourcesTest, AFixedLineLayerTakesItsLinesFromItsSource) {
  const std::string alias = Alias("Строки");
  const int id = AddLayer(
      alias,
      {{"Код", 1, 1, ""}, {"Сумма", 2, 3, "ВзятьИз(\"" + Plain + "\",\"Сумма\",\"Код\",да)"}});
  // Only code 1 has a stored row. The source brings codes 1 and 2, so the layer ends with one line
  // that exists in the database and one that does not.
  const int stored = Builder->AddRow(id, {{"INTFIELD00", 1}});
  Ref<ILayer> layer = Open(alias);
  EXPECT_TRUE(layer->HasCalcSourceOperations());
  layer->CalculateAll();
  ASSERT_EQ(Rows(*layer, "Код", {"Сумма"}), (std::vector<std::string>{"1: Сумма=1", "2: Сумма=2"}));
  TStaticSet& data = *layer->GetData();
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  // No line can be added; only the stored line can be deleted.
  EXPECT_FALSE(customizer->CanInsert());
  ASSERT_TRUE(data.Locate("Код", Variant(1)));
  EXPECT_EQ(data.FieldByName("ID")->AsInteger(), stored);
  EXPECT_TRUE(customizer->CanDelete());
  ASSERT_TRUE(data.Locate("Код", Variant(2)));
  // The line without a stored row has no identifier at all, not a temporary negative one as in a
  // computed layer.
  EXPECT_TRUE(data.FieldByName("ID")->IsNull());
  EXPECT_FALSE(customizer->CanDelete());

  // The unsaved line, once changed, is saved as a new record with an identifier of G_Shared.
  data.Edit();
  // Changing a value is what turns the line into a record to be inserted: the status becomes
  // inserted, and the identifier and the layer reference are filled in. It has to be a larger
  // number than that of the stored row, which came earlier.
  data.FieldByName("Сумма")->SetAsFloat(9);
  data.Post();
  EXPECT_EQ(data.UpdateStatus(), usInserted);
  EXPECT_GT(data.FieldByName("ID")->AsInteger(), stored);
  EXPECT_EQ(data.FieldByName("LayerRef")->AsInteger(), id);
  // The stored line stays a modification.
  ASSERT_TRUE(data.Locate("Код", Variant(1)));
  data.Edit();
  data.FieldByName("Сумма")->SetAsFloat(8);
  data.Post();
  EXPECT_EQ(data.UpdateStatus(), usModified);
  EXPECT_EQ(data.FieldByName("ID")->AsInteger(), stored);

  // A layer whose values are only computed over its own rows has no fixed lines.
  const std::string own = Alias("Свои");
  // \"Б\" is calculated, but from a field of the same row, so no source decides which lines there
  // are and adding one stays allowed.
  AddLayer(own, {{"Код", 1, 1, ""}, {"А", 2, 2, ""}, {"Б", 2, 3, "Сложить(А,1)"}});
  Ref<ILayer> ownLayer = Open(own);
  EXPECT_FALSE(ownLayer->HasCalcSourceOperations());
  EXPECT_TRUE(ownLayer->GetCustomizer()->CanInsert());
  // Nor has a computed layer, whatever it reads.
  EXPECT_FALSE(Open(Outer)->HasCalcSourceOperations());
}

TEST_F(SolverRunTest, DeletingAParentInCascadeMode1DeletesItsChildChain) {
  const std::string alias = Alias("Иерархия");
  const int id = AddLayer(alias, {{"Код", 1, 2, ""},
                                  {"Родитель", 1, 2, ""},
                                  {"ПК", 1, 2, "ПозиционныйКод(\"Родитель\",\"Код\",1)"}});
  // A chain 1 – 2 – 3 and a separate root 4. The parent of a root is stored as null, not as 0. Row
  // 3 is a grandchild of the deleted one, so the test sees whether the cascade goes deeper than
  // one level.
  for (auto [code, parent] : {std::pair{1, 0}, {2, 1}, {3, 2}, {4, 0}})
    Builder->AddRow(
        id, {{"INTFIELD00", code}, {"INTFIELD01", parent ? Variant(parent) : Variant::Null()}});
  Ref<ILayer> layer = Open(alias);
  TStaticSet& data = *layer->GetData();
  ASSERT_EQ(data.RecordCount(), 4);
  ASSERT_TRUE(data.Locate("Код", Variant(1)));
  data.Delete();
  // Deleted rows stay in the data set, marked, until the layer is saved.
  auto statuses = [](TStaticSet& rows) {
    std::vector<std::string> out;
    // Deleted rows have to be named in the mask, or the walk below would pass over them and a
    // cascade could not be told from rows that are missing.
    rows.SetUpdateRecordTypes(rtModified | rtInserted | rtDeleted | rtUnmodified);
    for (rows.First(); !rows.Eof(); rows.Next())
      out.push_back(rows.FieldByName("Код")->AsString() +
                    (rows.UpdateStatus() == usDeleted ? " удалена" : ""));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(statuses(data), (std::vector<std::string>{"1 удалена", "2 удалена", "3 удалена", "4"}));
  // A layer without a positional code has no cascade.
  const std::string flat = Alias("Плоский");
  // The same parent link as above but no positional code. The child stays after its parent is
  // deleted, so it is the formula that brings the cascade and not the field named \"Родитель\".
  const int flatId = AddLayer(flat, {{"Код", 1, 2, ""}, {"Родитель", 1, 2, ""}});
  Builder->AddRow(flatId, {{"INTFIELD00", 1}});
  Builder->AddRow(flatId, {{"INTFIELD00", 2}, {"INTFIELD01", 1}});
  Ref<ILayer> flatLayer = Open(flat);
  ASSERT_TRUE(flatLayer->GetData()->Locate("Код", Variant(1)));
  flatLayer->GetData()->Delete();
  EXPECT_EQ(statuses(*flatLayer->GetData()), (std::vector<std::string>{"1 удалена", "2"}));
}
