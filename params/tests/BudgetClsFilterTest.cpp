// The input-form filter over the test database: headers whose detail "Строки" (or its detail
// "Суммы", two levels down) keeps records under the conditions of "$BudgetClsField." stay, the
// others leave the header layer's loaded records (compared with a select of headers whose rows
// match, written as plain SQL), the rows of all headers are read in one select per level, field
// names are replaced per source layer in the form's context, a cancel leaves every header, and the
// result of the filter parameter carries the switch, the path and the form context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "params/BudgetClsFilter.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsDefs.h"
#include "params/tests/DemoDatabase.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/events/Logging.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"

namespace {

using namespace Ubudgetclsfilter;

constexpr const char* kHeaderAlias = "Тест.ФормаВвода.Заголовок";
constexpr const char* kLinesAlias = "Тест.ФормаВвода.Строки";
constexpr const char* kSumsAlias = "Тест.ФормаВвода.Суммы";
//! A header layer of kMany headers, more than the filter checks together.
constexpr const char* kManyAlias = "Тест.ФормаВвода.МногоЗаголовков";
constexpr int kMany = 300;
//! Codes no identifier of the test database comes near, so that a select holding one as a
//! literal is seen.
constexpr int kCodeA = 987651, kCodeB = 987652;

//! The host's progress indicator of a user who cancels at the header `CancelAt` (0: never).
class TCancellingProgress : public TBaseObject, public virtual IHostProgress {
 public:
  QUILLON_CLASS(TCancellingProgress, TBaseObject)
  int CancelAt = 0, Position = 0, Started = 0, Finished = 0;
  std::string Text;
  void Start(const std::string& text) override {
    Text = text;
    ++Started;
  }
  void SetCaption(const std::string&) override {}
  void SetPosition(int index, int) override { Position = index; }
  bool CancelRequested() override { return CancelAt > 0 && Position >= CancelAt; }
  void Finish() override { ++Finished; }
};

class BudgetClsFilterTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    WriteDemoMetadataOnce();
    TLayersManagerFixture::SetUp();
    Project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_TRUE(Project);
    Declare();
    Progress = MakeRef<TCancellingProgress>();
    Project->Offer(IHostProgress::IID, Ref<IInterface>(Ref<IHostProgress>(Progress)));
    Manager->GetQueryManager()->SetStatementLog(
        [this](const std::string& sql) { Statements.push_back(sql); });
  }
  void TearDown() override {
    Manager->GetQueryManager()->SetStatementLog(nullptr);
    if (Project) Project->Withdraw(IHostProgress::IID);
    if (Header) Header->Finalize();
  }

  //! Four headers: A with rows of codes A and B, B with a row of code B, C without rows, D with a
  //! row of code A. The rows have a computed field ("Расчет", role 4, "x" in every row). In the
  //! form "Ф1" the code "КБК" does not apply to the rows; in "Ф2" the form's "КБК2" is their "КБК".
  //! Each row has sums below it ("Суммы", their "Вид"): the row of code A of header A has kinds 7
  //! and 8, the row of code B of header A none, B's row kind 7, D's row kind 8. The headers
  //! "M000"... of kManyAlias have two rows each: the first of code A when the number divides by
  //! 3, else B, with a sum of kind 7 when it divides by 5, else 8; the second of code B, kind 8.
  void Declare() {
    static bool declared = false;
    if (declared) return;
    declared = true;
    const int sums = Builder->AddLayer(kSumsAlias, "Суммы строк формы");
    Builder->AddField(sums, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(sums, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(sums, FieldSpec("Строка", "INTFIELD00", 1, 2));
    Builder->AddField(sums, FieldSpec("Вид", "INTFIELD01", 1, 2));
    const int lines = Builder->AddLayer(kLinesAlias, "Строки формы");
    Builder->AddField(lines, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(lines, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(lines, FieldSpec("Заголовок", "INTFIELD00", 1, 2));
    Builder->AddField(lines, FieldSpec("КБК", "INTFIELD01", 1, 2));
    Builder->AddField(lines, FieldSpec("Расчет", "STRFIELD00", 3, 4));
    Builder->AddDetailField(lines, "Суммы", kSumsAlias, "Строка=ID", 2);
    const int header = Builder->AddLayer(kHeaderAlias, "Заголовки формы");
    Builder->AddField(header, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(header, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(header, FieldSpec("Код", "STRFIELD00", 3, 1));
    Builder->AddDetailField(header, "Строки", kLinesAlias, "Заголовок=ID", 2);
    struct TRow {
      int Code;
      std::vector<int> Kinds;
    };
    const std::vector<std::pair<const char*, std::vector<TRow>>> documents = {
        {"A", {{kCodeA, {7, 8}}, {kCodeB, {}}}},
        {"B", {{kCodeB, {7}}}},
        {"C", {}},
        {"D", {{kCodeA, {8}}}}};
    for (const auto& [code, rows] : documents) {
      const int id = Builder->AddRow(header, {{"STRFIELD00", Variant(code)}});
      for (const TRow& row : rows) {
        const int line = Builder->AddRow(lines, {{"INTFIELD00", Variant(id)},
                                                 {"INTFIELD01", Variant(row.Code)},
                                                 {"STRFIELD00", Variant("x")}});
        for (int kind : row.Kinds)
          Builder->AddRow(sums, {{"INTFIELD00", Variant(line)}, {"INTFIELD01", Variant(kind)}});
      }
    }
    const int many = Builder->AddLayer(kManyAlias, "Много заголовков формы");
    Builder->AddField(many, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(many, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(many, FieldSpec("Код", "STRFIELD00", 3, 1));
    Builder->AddDetailField(many, "Строки", kLinesAlias, "Заголовок=ID", 2);
    for (int i = 0; i < kMany; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "M%03d", i);
      const int id = Builder->AddRow(many, {{"STRFIELD00", Variant(code)}});
      // A second row of code B with a sum of kind 8: 256 rows below a group of 128 headers.
      for (const auto& [code, kind] :
           {std::pair{i % 3 ? kCodeB : kCodeA, i % 5 ? 8 : 7}, std::pair{kCodeB, 8}}) {
        const int line =
            Builder->AddRow(lines, {{"INTFIELD00", Variant(id)}, {"INTFIELD01", Variant(code)}});
        Builder->AddRow(sums, {{"INTFIELD00", Variant(line)}, {"INTFIELD01", Variant(kind)}});
      }
    }
    const int replacements = Builder->AddSystemLayer(kReplacementsAlias, "Поля в источниках");
    Builder->AddField(replacements, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(replacements, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(replacements, FieldSpec("АлиасСлоя", "STRFIELD00", 3, 2));
    Builder->AddField(replacements, FieldSpec("ИмяПоля", "STRFIELD01", 3, 2));
    Builder->AddField(replacements, FieldSpec("ИмяПоляЗам", "STRFIELD02", 3, 2));
    Builder->AddField(replacements, FieldSpec("Контекст", "STRFIELD03", 3, 2));
    for (const auto& [field, replacement, context] :
         {std::tuple{"КБК", "-", "Ф1"}, std::tuple{"КБК2", "КБК", "Ф2"}})
      Builder->AddRow(replacements, {{"STRFIELD00", Variant(kLinesAlias)},
                                     {"STRFIELD01", Variant(field)},
                                     {"STRFIELD02", Variant(replacement)},
                                     {"STRFIELD03", Variant(context)}});
  }

  //! The header layer opened whole, the filter's variables in its context.
  void OpenHeaders(std::initializer_list<std::pair<std::string, Variant>> filter,
                   const char* alias = kHeaderAlias) {
    if (Header) Header->Finalize();
    Header = Ref<TLayer>(dynamic_cast<TLayer*>(Manager->CreateLayer(Variant(alias)).get()));
    ASSERT_TRUE(Header);
    Header->Open(Ref<IInterface>(Ref<IVariables>(MakeRef<TVariables>())), false);
    Ref<IVariables> context = Header->GetContextParams();
    context->SetValue(kFilterVar, Variant(1));
    context->SetValue(kPathVar, Variant("Строки"));
    for (const auto& [name, value] : filter) context->SetValue(name, value);
  }

  //! The codes of the headers the layer holds, in order.
  std::vector<std::string> Codes() {
    std::vector<std::string> codes;
    Ref<TStaticSet> data = Header->GetData();
    for (data->First(); !data->Eof(); data->Next())
      codes.push_back(data->FieldByName("Код")->AsString());
    std::sort(codes.begin(), codes.end());
    return codes;
  }

  //! The first column of a query's rows, trimmed.
  std::vector<std::string> FirstColumn(const std::string& sql, const TSqlParams& p) {
    Ref<TStaticSet> set = Database->OpenQuery(sql, p);
    std::vector<std::string> codes;
    for (set->First(); !set->Eof(); set->Next())
      codes.push_back(Text::Trim(set->Fields(0)->AsString()));
    return codes;
  }

  //! The codes of the headers with a row whose `where` holds (plain SQL over the stored columns).
  std::vector<std::string> Oracle(const std::string& where, const char* alias = kHeaderAlias) {
    TSqlParams p;
    p.SetParam("H", Variant(alias));
    p.SetParam("L", Variant(kLinesAlias));
    p.SetParam("A", Variant(kCodeA));
    p.SetParam("B", Variant(kCodeB));
    return FirstColumn(
        "select h.STRFIELD00 from LayerData h where h.LayerRef = (select ID from Layers where "
        "Alias = @H) and exists (select 1 from LayerData r where r.LayerRef = (select ID from "
        "Layers where Alias = @L) and r.INTFIELD00 = h.ID and (" +
            where + ")) order by 1",
        p);
  }

  //! The codes of the headers with a row that has a sum whose `where` holds (plain SQL).
  std::vector<std::string> SumsOracle(const std::string& where, const char* alias = kHeaderAlias) {
    TSqlParams p;
    p.SetParam("H", Variant(alias));
    p.SetParam("L", Variant(kLinesAlias));
    p.SetParam("S", Variant(kSumsAlias));
    p.SetParam("A", Variant(kCodeA));
    return FirstColumn(
        "select h.STRFIELD00 from LayerData h where h.LayerRef = (select ID from Layers where "
        "Alias = @H) and exists (select 1 from LayerData r join LayerData s on s.LayerRef = "
        "(select ID from Layers where Alias = @S) and s.INTFIELD00 = r.ID where r.LayerRef = "
        "(select ID from Layers where Alias = @L) and r.INTFIELD00 = h.ID and (" +
            where + ")) order by 1",
        p);
  }

  void Filter() {
    Statements.clear();
    Ucontrollersitf::CreateController(TDoBudgetClsParamController::RegisteredName)
        ->Perform(
            TParamValues::Create({{"Слой", Variant(Ref<IInterface>(Ref<ILayer>(Header.get())))}}));
  }

  //! Whether a statement that reads the rows holds `text`.
  bool RowSelectsHold(const std::string& text) const {
    for (const std::string& sql : Statements)
      if (sql.find(kLinesAlias) != std::string::npos && sql.find(text) != std::string::npos)
        return true;
    return false;
  }
  int RowSelects() const {
    return static_cast<int>(std::count_if(Statements.begin(), Statements.end(), [](const auto& s) {
      return s.find(kLinesAlias) != std::string::npos;
    }));
  }

  TTestProject* Project = nullptr;
  Ref<TCancellingProgress> Progress;
  Ref<TLayer> Header;
  std::vector<std::string> Statements;
};

TEST_F(BudgetClsFilterTest, HeadersWhoseRowsMatchStayAndTheOthersLeaveTheLoadedRecords) {
  OpenHeaders({{"$BudgetClsField.КБК", Variant(kCodeA)}});
  ASSERT_EQ(Codes(), (std::vector<std::string>{"A", "B", "C", "D"}));
  Filter();
  EXPECT_EQ(Codes(), Oracle("r.INTFIELD01 = @A"));
  EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "D"}));
  EXPECT_FALSE(Header->GetData()->UpdatesPending()) << "nothing to save after the filter";
  EXPECT_EQ(Progress->Text, kProgressText);
  EXPECT_EQ(Progress->Position, 4);
  EXPECT_EQ(Progress->Finished, 1);
  // The rows were read with the code as a bound value, never written into the select.
  EXPECT_GT(RowSelects(), 0);
  EXPECT_FALSE(RowSelectsHold(std::to_string(kCodeA)));
}

TEST_F(BudgetClsFilterTest, TheRowsOfAllHeadersAreReadInOneSelectPerLevel) {
  // One level: the rows of the four headers in one select.
  OpenHeaders({{"$BudgetClsField.КБК", Variant(kCodeB)}});
  Filter();
  EXPECT_EQ(Codes(), Oracle("r.INTFIELD01 = @B"));
  EXPECT_EQ(RowSelects(), 1);
  // Two levels: the rows, then the sums of every row, a select each.
  OpenHeaders({{"$BudgetClsField.Вид", Variant(7)}, {kPathVar, Variant("Строки.Суммы")}});
  Filter();
  EXPECT_EQ(RowSelects(), 1);
  EXPECT_EQ(std::count_if(Statements.begin(), Statements.end(),
                          [](const auto& s) { return s.find(kSumsAlias) != std::string::npos; }),
            1);
}

TEST_F(BudgetClsFilterTest, TwoLevelsDownHeadersWhoseSumsMatchStay) {
  // Header A keeps both kinds below one row, B has 7, D has 8, C no rows at all.
  for (const auto& [kind, where] :
       {std::pair{7, "s.INTFIELD01 = 7"}, std::pair{8, "s.INTFIELD01 = 8"},
        std::pair{9, "s.INTFIELD01 = 9"}}) {
    SCOPED_TRACE(kind);
    OpenHeaders({{"$BudgetClsField.Вид", Variant(kind)}, {kPathVar, Variant("Строки.Суммы")}});
    Filter();
    EXPECT_EQ(Codes(), SumsOracle(where));
  }
  ASSERT_EQ(SumsOracle("s.INTFIELD01 = 7"), (std::vector<std::string>{"A", "B"}));
  // An operator goes with the sums' field.
  OpenHeaders({{"$BudgetClsField.Вид", Variant(7)},
               {"$BudgetClsField.Вид.Ограничение", Variant(">")},
               {kPathVar, Variant("Строки.Суммы")}});
  Filter();
  EXPECT_EQ(Codes(), SumsOracle("s.INTFIELD01 > 7"));
  EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "D"}));
}

TEST_F(BudgetClsFilterTest, HeadersBeyondOneCheckedGroupKeepTheirOwnRows) {
  // 300 headers: three groups of headers, the rows of each group's headers in a detail per
  // level (the lists of link values split where they grow long).
  OpenHeaders({{"$BudgetClsField.КБК", Variant(kCodeA)}}, kManyAlias);
  ASSERT_EQ(Header->GetData()->RecordCount(), kMany);
  Filter();
  EXPECT_EQ(Codes(), Oracle("r.INTFIELD01 = @A", kManyAlias));
  EXPECT_EQ(Codes().size(), 100u);
  OpenHeaders({{"$BudgetClsField.Вид", Variant(7)}, {kPathVar, Variant("Строки.Суммы")}},
              kManyAlias);
  Filter();
  EXPECT_EQ(Codes(), SumsOracle("s.INTFIELD01 = 7", kManyAlias));
  EXPECT_EQ(Codes().size(), 60u);
  EXPECT_FALSE(Header->GetData()->UpdatesPending());
}

TEST_F(BudgetClsFilterTest, AnOperatorVariableGoesWithItsField) {
  OpenHeaders({{"$BudgetClsField.КБК", Variant(kCodeA)},
               {"$BudgetClsField.КБК.Ограничение", Variant(">")}});
  Filter();
  EXPECT_EQ(Codes(), Oracle("r.INTFIELD01 > @A"));
}

TEST_F(BudgetClsFilterTest, AReplacementOfTheFormsContextDropsOrRenamesTheCondition) {
  // In the form "Ф1" the code does not apply to the rows: every header with a row stays.
  OpenHeaders({{"$BudgetClsField.КБК", Variant(kCodeB)}, {kFormContextVar, Variant("Ф1")}});
  Filter();
  EXPECT_EQ(Codes(), Oracle("1 = 1"));
  // In the form "Ф2" the second code is the rows' "КБК".
  OpenHeaders({{"$BudgetClsField.КБК2", Variant(kCodeB)}, {kFormContextVar, Variant("Ф2")}});
  Filter();
  EXPECT_EQ(Codes(), Oracle("r.INTFIELD01 = @B"));
  // Another form has no replacement of its own: the code is the rows' code.
  OpenHeaders({{"$BudgetClsField.КБК", Variant(kCodeB)}, {kFormContextVar, Variant("Ф3")}});
  Filter();
  EXPECT_EQ(Codes(), Oracle("r.INTFIELD01 = @B"));
}

TEST_F(BudgetClsFilterTest, AConditionOnAComputedFieldOfTheRowsRemovesEveryHeader) {
  // Every row holds the value: only the field's role makes the headers fail.
  ASSERT_EQ(Oracle("r.STRFIELD00 = 'x'"), (std::vector<std::string>{"A", "B", "D"}));
  OpenHeaders({{"$BudgetClsField.Расчет", Variant("x")}});
  Filter();
  EXPECT_TRUE(Codes().empty());
}

TEST_F(BudgetClsFilterTest, ACancelLeavesEveryHeaderAndNothingToSave) {
  std::vector<std::string> log;
  Ulogitf::TLogSink previous =
      Ulogitf::SetLogSink([&](const std::string& line) { log.push_back(line); });
  struct TRestore {
    Ulogitf::TLogSink Previous;
    ~TRestore() { Ulogitf::SetLogSink(std::move(Previous)); }
  } restore{std::move(previous)};
  OpenHeaders({{"$BudgetClsField.КБК", Variant(kCodeA)}});
  Progress->CancelAt = 3;
  Filter();
  EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_FALSE(Header->GetData()->UpdatesPending());
  EXPECT_EQ(Progress->Finished, 1);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find(kCancelledText) != std::string::npos;
  }));
}

TEST_F(BudgetClsFilterTest, WithoutTheSwitchAPathOrAConditionNothingIsFiltered) {
  for (const auto& [name, value] : {std::pair{std::string(kFilterVar), Variant(0)},
                                    std::pair{std::string(kPathVar), Variant("")}}) {
    SCOPED_TRACE(name);
    OpenHeaders({{"$BudgetClsField.КБК", Variant(kCodeA)}, {name, value}});
    Filter();
    EXPECT_EQ(Codes().size(), 4u);
  }
  OpenHeaders({});
  Filter();
  EXPECT_EQ(Codes().size(), 4u);
  EXPECT_EQ(Progress->Started, 0);
}

TEST_F(BudgetClsFilterTest, TheResultCarriesTheSwitchPathAndFormOnlyWithACondition) {
  Ref<TParamDescription> filter = MakeRef<TParamDescription>();
  filter->SetName("$BudgetClsFilter");
  filter->GetContext()->SetValue("Контекст", Variant("Ф1"));
  filter->GetContext()->SetValue("ПутьКДетализации", Variant("Строки"));
  Ref<IParamDescription> code = Uconstraintparams::CreateParamByDescription(
      nullptr, std::string(Uconstraintparamsdefs::kKindPrefix) + "Целое");
  ASSERT_TRUE(code);
  code->SetName("$BudgetClsField.КБК");
  code->Initialize(Variant::Null());
  filter->AddChild(code);
  auto result = [&] {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Параметр", Variant(Ref<IInterface>(Ref<IParamDescription>(filter.get())))},
         {"Результат", Variant("прежний")}});
    Ucontrollersitf::CreateController(TGetBudgetClsParamController::RegisteredName)
        ->Perform(params);
    const Variant answer = params->Get_Value("Результат");
    if (!answer.IsInterface()) return VarToStr(answer);
    Ref<IVariables> vars = Supports<IVariables>(answer.AsInterface());
    std::string text;
    for (int i = 0; i < vars->Count(); ++i)
      text += vars->GetName(i) + "=" + VarToStr(vars->GetValueByIndex(i)) + ";";
    return text;
  };
  filter->SetCheckState(1);
  EXPECT_EQ(result(), "прежний") << "no condition set: the result is left";
  code->SetValue(Variant("7"));
  filter->SetCheckState(0);
  EXPECT_EQ(result(), "прежний") << "unticked";
  filter->SetCheckState(1);
  const std::string text = result();
  EXPECT_NE(text.find("$BudgetClsField.КБК=7;"), std::string::npos) << text;
  EXPECT_NE(text.find("$BudgetClsFilter=1;$BudgetClsFilter.ПутьКДетализации=Строки;"
                      "$BudgetClsFilter.КонтекстФормВвода=Ф1;"),
            std::string::npos)
      << text;
  filter->Finalize();
}

}  // namespace
