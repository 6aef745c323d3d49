// Solve infos of computed layers through a real layers manager over metadata in a test
// database: levels, merged fetches, cycles, layer-specific formulas.
#include <gtest/gtest.h>

#include "layer-model/FormulaCompiler.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerSolver.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

// Tests describe their layers through Builder and then ask the solver of Manager for a solve info,
// so a layer has to be added before the build that reads it. The info's operations come out as
// rows, and the checks look at those rows and at the state the solver keeps between builds.
class LayerSolverTest : public TLayersManagerFixture {
 protected:
  //! A layer of its own with ID and the fields (name, formula); answers its identifier.
  int AddLayer(const std::string& alias,
               const std::vector<std::pair<std::string, std::string>>& fields, int type = 2) {
    const int id = Builder->AddLayer(alias, alias);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    int column = 0;
    // Columns are numbered from 0 in the order of the list, so the first three fields get
    // INTFIELD00, INTFIELD01 and INTFIELD02. A field with an empty formula is plain input: it has
    // a column but gives no operation.
    for (const auto& [name, formula] : fields) {
      TFieldSpec spec = FieldSpec(name, "INTFIELD0" + std::to_string(column++), type, 2);
      spec.Formula = formula;
      Builder->AddField(id, spec);
    }
    return id;
  }
  // The counter is static, so it runs on through the tests of one process and no alias repeats,
  // even for equal texts. A second call gives another alias, which is why tests that quote a
  // source inside a formula keep the result in a variable.
  static std::string Unique(const std::string& alias) {
    static int counter = 0;
    return alias + "." + std::to_string(++counter);
  }
  // Finds the first row of operation type 1 whose whole field name matches; a merged row named
  // "A,B" is not found under "A". The two negative answers keep failures apart: -100 means the row
  // has no level, -200 means there is no such row.
  static int LevelOf(const std::vector<TFormulaOperation>& rows, const std::string& field) {
    for (const auto& r : rows)
      if (r.FieldName == field && r.OperationType == 1) return r.GroupLevel.value_or(-100);
    return -200;
  }
};

TEST_F(LayerSolverTest, FieldsReadingEachOtherGetLevelsInOrder) {
  // The fields are listed against their dependencies, A before B before C, so rows left in the
  // order of declaration would fail the checks below.
  const int id =
      AddLayer(Unique("Решатель.Уровни"), {{"A", "B*2"}, {"B", "Сложить(C,1)"}, {"C", "5"}});
  auto info = Manager->GetSolver().BuildSolveInfo(id);
  auto rows = info->Operations.Rows();
  ASSERT_EQ(rows.size(), 3u);
  // C reads nothing: it is computed first, then B, then A.
  EXPECT_EQ(LevelOf(rows, "C"), 0);
  EXPECT_EQ(LevelOf(rows, "B"), 1);
  EXPECT_EQ(LevelOf(rows, "A"), 2);
  EXPECT_EQ(rows[2].FieldsMapping, "A=sum(B*2);");
  // The call Сложить(C,1) is compiled into a bracketed sum, while A's plain expression B*2 keeps
  // its text.
  EXPECT_EQ(rows[1].SourceFieldName, "(C + 1)");
  // Dependencies belong to the solver and not to the solve info, so whatever one build left there
  // would be met by the next.
  EXPECT_TRUE(Manager->GetSolver().Dependencies().empty());
  EXPECT_EQ(info->Operations.RecordCount(), 3);
}

TEST_F(LayerSolverTest, TwoFetchesOfOneSourceBecomeOneOperation) {
  const std::string src = Unique("Решатель.Источник");
  AddLayer(src, {{"Код", ""}, {"X", ""}, {"Y", ""}});
  // The last arguments are written differently, 0 for A and нет for B, yet the fetches must still
  // merge, as they share the source and the key.
  const int id =
      AddLayer(Unique("Решатель.Выборка"), {{"Код", ""},
                                            {"A", "ВзятьИз(\"" + src + "\",\"X\",\"Код\",0)"},
                                            {"B", "ВзятьИз(\"" + src + "\",\"Y\",\"Код\",нет)"}});
  auto info = Manager->GetSolver().BuildSolveInfo(id);
  auto rows = info->Operations.Rows();
  ASSERT_EQ(rows.size(), 1u);
  // The joined lists run in parallel: A takes its value from X and B from Y, by position, and the
  // mapping below spells out the same pairs.
  EXPECT_EQ(rows[0].FieldName, "A,B");
  EXPECT_EQ(rows[0].SourceFieldName, "X,Y");
  EXPECT_EQ(rows[0].FieldsMapping, "A=sum(X);B=sum(Y);");
  EXPECT_EQ(rows[0].Keys, "Код");
  ASSERT_EQ(info->SourceCount(), 1);
  EXPECT_TRUE(info->FindLayer(src));
  EXPECT_EQ(info->LayerParams(src), std::vector<std::string>{"$Layer.Код=$Layer.Код"});
  EXPECT_FALSE(info->HasResultFields);
}

TEST_F(LayerSolverTest, MutualReadsNameAFieldOnTheCycle) {
  // E reads A, and A, B read each other: the message names A or B, never E.
  const int id = AddLayer(Unique("Решатель.Цикл"), {{"A", "B+1"}, {"B", "A+1"}, {"E", "A*2"}});
  // FAIL returns from the test instead of throwing, so a build that wrongly succeeds is not caught
  // by the handler. Either name is accepted, because the message depends on where the walk enters
  // the cycle.
  try {
    Manager->GetSolver().BuildSolveInfo(id);
    FAIL() << "built";
  } catch (const EBaseException& e) {
    std::string m = e.what();
    EXPECT_TRUE(m == "Цикл при вычислении выражений для поля A" ||
                m == "Цикл при вычислении выражений для поля B")
        << m;
  }
  EXPECT_TRUE(Manager->GetSolver().Dependencies().empty());
  // The next build is not affected.
  const int ok = AddLayer(Unique("Решатель.После"), {{"A", "B+1"}, {"B", ""}});
  EXPECT_EQ(Manager->GetSolver().BuildSolveInfo(ok)->Operations.RecordCount(), 1);
}

// A build by identifier has no layer whose variables could fill the block in A's formula. A
// therefore gives no row and LayerSpecific reports it, while B is compiled as usual.
TEST_F(LayerSolverTest, LayerSpecificFormulaIsSkippedByIdentifier) {
  const int id = AddLayer(Unique("Решатель.Макро"), {{"A", "<!--1-->+B"}, {"B", "C+1"}});
  auto info = Manager->GetSolver().BuildSolveInfo(id);
  EXPECT_TRUE(info->LayerSpecific);
  auto rows = info->Operations.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].FieldName, "B");
}

TEST_F(LayerSolverTest, LayerSpecificFormulaIsSubstitutedByTheLayer) {
  // A block has the form <!--name--default-->. With no variable Множитель the formula of A becomes
  // 2*B, and with the value 3 it becomes 3*B.
  const int id = AddLayer(Unique("Решатель.Подстановка"),
                          {{"A", "<!--Множитель--2-->*B"}, {"B", "C+<!--Сдвиг--0-->"}, {"C", ""}});
  Ref<TLayer> layer = TLayer::CreateFromPrototype(Manager->GetPrototype(Variant(id)));
  // Without the variables: the blocks' defaults.
  layer->GetContextParams()->SetValue("Другое", Variant(1));
  // Passing the layer itself instead of its identifier gives the build access to the layer's
  // context parameters.
  auto plain = Manager->GetSolver().BuildSolveInfo(Ref<ILayer>(layer.get()));
  EXPECT_TRUE(plain->LayerSpecific);
  auto rows = plain->Operations.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].SourceFieldName, "C+0");
  EXPECT_EQ(rows[1].SourceFieldName, "2*B");

  layer->GetContextParams()->SetValue("Множитель", Variant(3));
  layer->GetContextParams()->SetValue("Сдвиг", Variant(5));
  // The same layer is built again after its parameters changed, so a result remembered from the
  // first build would show up here as 2*B.
  auto info = Manager->GetSolver().BuildSolveInfo(Ref<ILayer>(layer.get()));
  rows = info->Operations.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].FieldName, "B");
  EXPECT_EQ(rows[0].SourceFieldName, "C+5");
  EXPECT_EQ(rows[1].FieldName, "A");
  EXPECT_EQ(rows[1].SourceFieldName, "3*B");
  // C has no formula and no row, but B reads it, so the levels of the rows start at 1 and not at
  // 0.
  EXPECT_EQ(rows[0].GroupLevel, 1);
  EXPECT_EQ(rows[1].GroupLevel, 2);
  // Three replacements meet here: <Сдвиг> becomes the variable's value 5, &gt& becomes the
  // greater-than sign, and the block for the absent variable Нет falls back to its default 1.
  EXPECT_EQ(TLayerSolver::SubstituteAndDecode(Ref<ILayer>(layer.get()), "<Сдвиг>&gt&<!--Нет--1-->"),
            "5>1");
  // Without a layer there are no variables to look up, and the entities are still decoded.
  EXPECT_EQ(TLayerSolver::SubstituteAndDecode(nullptr, "a&comma&b"), "a,b");
}

TEST_F(LayerSolverTest, ResultFieldsTakeTheLayersLayout) {
  const int id = AddLayer(Unique("Решатель.Поля"), {{"A", "B+1"}, {"B", ""}});
  auto info = Manager->GetSolver().BuildSolveInfo(id);
  // The layer's described fields in their order: the stored ones and the system fields of its
  // table the load added; nothing else.
  std::vector<std::string> described, laidOut;
  Ref<ILayerFieldsDescription> fields = info->Layer->GetDescription()->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next()) described.push_back(fields->FieldName());
  for (int i = 0; i < info->ResultFields.FieldCount(); ++i)
    laidOut.push_back(info->ResultFields.Fields(i)->FieldName());
  EXPECT_EQ(laidOut, described);
  // Guards the range below, which takes three elements from the start, and shows that the layout
  // holds more than the three fields added by the test.
  ASSERT_GT(laidOut.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(laidOut.begin(), laidOut.begin() + 3),
            (std::vector<std::string>{"ID", "A", "B"}));
  EXPECT_TRUE(info->ResultFields.FindField("RVersion"));
  ASSERT_TRUE(info->ResultFields.FindField("A"));
  EXPECT_FALSE(info->ResultFields.FindField("A")->Required());
  EXPECT_EQ(info->ResultFields.FindField("A")->DataType(),
            info->Layer->GetData()->FindField("A")->DataType());
  EXPECT_FALSE(info->HasResultFields) << "every fetched field is one of the layer's";
}

TEST_F(LayerSolverTest, TheWorkplaceServerBuildsEmptySolveInfos) {
  const std::string src = Unique("Решатель.ИсточникСервера");
  AddLayer(src, {{"Код", ""}, {"X", ""}});
  const int id =
      AddLayer(Unique("Решатель.Сервер"),
               {{"Код", ""}, {"A", "ВзятьИз(\"" + src + "\",\"X\",\"Код\",1)"}, {"B", "A*2"}});
  // System type 3, the workplace server, as the program's configuration sets it.
  const uint8_t saved = Uprojectutils::GetSystemType();
  Uprojectutils::SetSystemType(Uprojectutils::stWorkplaceServer);
  auto info = Manager->GetSolver().BuildSolveInfo(id);
  Uprojectutils::SetSystemType(saved);
  EXPECT_EQ(info->Operations.RecordCount(), 0);
  EXPECT_EQ(info->SourceCount(), 0);
  EXPECT_FALSE(info->HasResultFields);
  EXPECT_TRUE(info->NumberMasks.empty());
  // The same layer outside the server has its operations.
  EXPECT_EQ(Manager->GetSolver().BuildSolveInfo(id)->Operations.RecordCount(), 2);
}

TEST_F(LayerSolverTest, BadFormulaOrUnknownSourceFailsTheBuild) {
  // The closing bracket is missing, so this build fails on the formula's syntax. The second
  // formula is well formed and fails on its source alias.
  const int bad = AddLayer(Unique("Решатель.Ошибка"), {{"A", "Сложить(B"}});
  EXPECT_THROW(Manager->GetSolver().BuildSolveInfo(bad), EBaseException);
  const int unknown =
      AddLayer(Unique("Решатель.НетИсточника"), {{"A", "ВзятьИз(\"Нет.Такого\",\"X\",\"K\",1)"}});
  EXPECT_THROW(Manager->GetSolver().BuildSolveInfo(unknown), EBaseException);
  EXPECT_TRUE(Manager->GetSolver().Dependencies().empty());
}

TEST(LayerSolverText, FormulaToFieldListAndEntities) {
  EXPECT_EQ(TLayerSolver::FormulaToFieldList("A*B/100"), "A,B");
  EXPECT_EQ(TLayerSolver::FormulaToFieldList("sum(Сумма)"), "Сумма");
  EXPECT_EQ(TLayerSolver::FormulaToFieldList("Сумма"), "Сумма");
  // Ё and ё lie outside the continuous run of А to я in Unicode, so a test by that range alone
  // would cut these names. The quoted text gives no field.
  EXPECT_EQ(TLayerSolver::FormulaToFieldList("Ёлка+ёж+'x y'"), "Ёлка,ёж");
  // An entity is closed by an ampersand too, so three of them can follow one another without a
  // separator; &br& stands for the pair of carriage return and line feed.
  EXPECT_EQ(TLayerSolver::DecodeSolverEntities("a&gt&b&lt&c&comma&&qt&&br&"), "a>b<c,\"\r\n");
  EXPECT_EQ(TLayerSolver::DecodeSolverEntities("no entities"), "no entities");
}

}  // namespace

namespace {

TEST(LayerSolverCompile, AppendsTheRowsOrNothing) {
  TLayerSolveOperations ops;
  std::string result = "old";
  TLayerSolver::CompileExpression(nullptr, result, ops, "Разделить(A,B)", "C");
  EXPECT_EQ(result, "(A / B)");
  ASSERT_EQ(ops.RecordCount(), 1);
  ops.First();
  EXPECT_EQ(ops.GetOperationType(), 2);
  // A bad argument after a good call: the message, and nothing appended.
  EXPECT_THROW(
      {
        try {
          // The division inside is a good call that would give a row of its own. The count checked
          // after the failure must stay at 1, which shows that rows are not added piecemeal.
          TLayerSolver::CompileExpression(
              nullptr, result, ops, "Сложить(Разделить(A,B),ВзятьИз(\"S\",\"F\",\"K\",1))", "C");
        } catch (const EBaseException& e) {
          // Searching backwards from position 0 can match only at the start, so this checks the
          // prefix and leaves the rest of the message free.
          EXPECT_EQ(std::string(e.what()).rfind("Ошибка в выражении для вычисления поля C: ", 0),
                    0u);
          // Thrown on so that EXPECT_THROW around the block still sees the exception.
          throw;
        }
      },
      EBaseException);
  EXPECT_EQ(ops.RecordCount(), 1);
  TLayerSolver::CompileExpression(nullptr, result, ops, "'Текст'", "C");
  // A quoted text compiles to its content without the quotes and needs no operation, so the count
  // stays as it was.
  EXPECT_EQ(result, "Текст");
  EXPECT_EQ(ops.RecordCount(), 1);
}

}  // namespace
