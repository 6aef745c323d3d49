// The splitting table's grid on the real widgets, offscreen, over the demo metadata: a grid view
// bound to the demo's measures as the stored interface binds it, set up by the initializer; the
// colours the grid's model answers for header, remainder and fictive rows and for the sums of
// balanced and unbalanced remainders, the hint of a fictive row, the node column, and clicks on
// the node cells that expand and collapse a group; the sums' titles, which name the planning
// years, in the stored interface built by name as the workplace opens it and in a layer's context.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QTest>
#include <map>
#include <string>

#include "amendments/SplitTable.h"
#include "amendments/SplitTableControllers.h"
#include "amendments/ui/SplitTableGrid.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/Variables.h"
#include "platform/ui/CoolGrid.h"
#include "workflow/LockInterfaces.h"

using namespace Usplittable;

namespace {

constexpr const char* kMain = "Демо.Поправки.Расходы";
constexpr const char* kSplit = "Демо.Поправки.РасходыПоМероприятиям";

Ref<ILayer> Stored(const std::string& alias) {
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(alias));
  dynamic_cast<TLayer&>(*layer).Open(nullptr);
  return layer;
}

//! The splitting table in a grid view, as the stored interface builds it.
struct TShownTable {
  Ref<ILayer> Main = (StartedDemoHost(), Stored(kMain)), Split = Stored(kSplit);
  Ref<IInterface> View;
  Ref<IController> Init;
  TCoolGrid* Grid = nullptr;

  TShownTable() {
    Ref<IDynamicObjectFactory> views =
        Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->GetChild("System.Views"));
    Ref<IView> view;
    EXPECT_TRUE(views && views->CreateObjectGetItf("Платформа.Представления.Грид", view));
    View = Ref<IInterface>(view);
    Grid = Usplittablegrid::GridOfView(View);
    EXPECT_TRUE(Grid);
    Grid->setObjectName("Грид");
    Grid->resize(900, 400);
    Ucontrollersitf::CreateController("Платформа.Слои.Грид.СвязатьСлойСГридом")
        ->Perform(TParamValues::Create({{"Грид", View}, {"Слой", Ref<IInterface>(Split)}}));
    Ref<ILockSchema> schema;
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockSchema>(
        "Платформа.Блокировки.Стандартные.ПустаяСхемаБлокировок", schema));
    Init = Ucontrollersitf::CreateController(TInitBalanceInterface::RegisteredName);
    Init->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(Main)},
                                        {"Расщепление", Ref<IInterface>(Split)},
                                        {"Грид", View},
                                        {"СхемаБлокировок", Ref<IInterface>(schema)}}));
    Grid->show();
    QApplication::processEvents();
  }
  TStaticSet& Data() { return *Split->GetData(); }
  //! The shown row of a group and role (-1 when not shown).
  int RowOf(int64_t group, int role) {
    TStaticSet& data = Data();
    for (int row = 0; row < data.RecordCount(); ++row)
      if (GroupOf(data, data.VisibleRecord(row)) == group &&
          RoleOf(data, data.VisibleRecord(row)) == role)
        return row;
    return -1;
  }
  int Section(const std::string& field) {
    for (int section = 0; section < Grid->Model().columnCount(); ++section)
      if (TGridColumn* column = Grid->ColumnAt(section); column && column->FieldName() == field)
        return section;
    return -1;
  }
  QColor Background(int row, const std::string& field) {
    return Grid->Model().index(row, Section(field)).data(Qt::BackgroundRole).value<QColor>();
  }
  TColor RowColor(int row) {
    int state = 0;
    QFont font;
    TColor color = clNone, panel = clNone;
    Grid->RowStyle(row, state, font, color, panel);
    return color;
  }
  void ClickNode(int row) {
    const QRect cell = Grid->visualRect(Grid->Model().index(row, 0));
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, cell.center());
    QApplication::processEvents();
  }
};

TEST(SplitTableGridTest, TheNodeColumnComesFirstWithItsWidthAndFooter) {
  TShownTable table;
  Ref<TGridColumns> columns = table.Grid->Face()->GetColumns();
  auto* node = dynamic_cast<TNodeColumn*>(&columns->Items(0));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->Name(), "Грид_AutoGroupDataNote");
  EXPECT_EQ(node->FieldName(), kNodeField);
  EXPECT_EQ(node->Width(), 45);
  EXPECT_EQ(node->FooterFormat(), "Записей: %s");
  EXPECT_EQ(node->FooterKind(), TGridFooterKind::Count);
  EXPECT_TRUE(node->Fixed());
  EXPECT_FALSE(node->HasOption(gcoEditing));
  EXPECT_EQ(table.Grid->Face()->GetOptions() & 0x8000000, 0);
  EXPECT_TRUE(Uglobalvars::ObjectFactory()->ClassSupported(kSplitGridSetUpName));
}

TEST(SplitTableGridTest, HeadersAndRemaindersAreButtonsAndTheRemaindersSumsTellWhatIsLeft) {
  TShownTable table;
  // The demo: the schools' and the libraries' lines are split whole, the equipment line not.
  for (int64_t group : {1, 2, 3}) {
    SCOPED_TRACE("группа " + std::to_string(group));
    const int header = table.RowOf(group, kHeader), remainder = table.RowOf(group, kRemainder);
    ASSERT_GE(header, 0);
    ASSERT_GE(remainder, 0);
    EXPECT_EQ(table.RowColor(header), clBtnFace);
    EXPECT_EQ(table.RowColor(remainder), clBtnFace);
    TStaticSet& data = table.Data();
    const double left =
        data.Relation().SectorByName("Сумма")->GetBufFloat(data.VisibleRecord(remainder));
    EXPECT_EQ(table.Background(remainder, "Сумма"),
              ColorOf(left == 0 ? kBalancedColor : kUnbalancedColor));
  }
  EXPECT_EQ(table.Background(table.RowOf(3, kRemainder), "Сумма"), ColorOf(kUnbalancedColor));
  EXPECT_EQ(table.Background(table.RowOf(1, kRemainder), "Сумма"), ColorOf(kBalancedColor));
  // A header may not be edited: its cells are drawn as buttons.
  EXPECT_EQ(table.Background(table.RowOf(1, kHeader), "Мероприятие"), ColorOf(clBtnFace));
}

TEST(SplitTableGridTest, ClickingANodeExpandsItsGroupAndClickingAgainCollapsesIt) {
  TShownTable table;
  TStaticSet& data = table.Data();
  const int before = data.RecordCount();
  ASSERT_EQ(before, 6);
  const int header = table.RowOf(1, kHeader);
  EXPECT_TRUE(table.Grid->Model().index(header, 0).data().toString().startsWith("⊞"));
  table.ClickNode(header);
  EXPECT_EQ(data.RecordCount(), before + 2);
  EXPECT_EQ(Usplittablecontrollers::NodeStateOf(data, data.VisibleRecord(header)), 2);
  EXPECT_TRUE(table.Grid->Model().index(header, 0).data().toString().startsWith("⊟"));
  // The members come between their header and their remainder, and may be edited.
  EXPECT_EQ(RoleOf(data, data.VisibleRecord(header + 1)), kMember);
  EXPECT_EQ(RoleOf(data, data.VisibleRecord(header + 3)), kRemainder);
  EXPECT_NE(table.Background(header + 1, "Мероприятие"), ColorOf(clBtnFace));
  table.ClickNode(header);
  EXPECT_EQ(data.RecordCount(), before);
  EXPECT_EQ(Usplittablecontrollers::NodeStateOf(data, data.VisibleRecord(header)), 1);
}

TEST(SplitTableGridTest, AFictiveRowHasItsColourAndSaysSoInItsHint) {
  TShownTable table;
  TStaticSet& data = table.Data();
  table.ClickNode(table.RowOf(1, kHeader));
  const int member = table.RowOf(1, kMember);
  ASSERT_GE(member, 0);
  data.Relation().SectorByName(kFictiveField)->SetBufInteger(data.VisibleRecord(member), 1);
  EXPECT_EQ(table.RowColor(member), kFictiveColor);
  data.SetRecNo(member + 1);
  TGridColumn* column = table.Grid->ColumnAt(table.Section("Мероприятие"));
  ASSERT_TRUE(column);
  const std::string hint = column->Hint();
  EXPECT_NE(hint.find(kFictiveHint), std::string::npos) << hint;
  // Posted, the fictive member becomes an inserted record.
  Ucontrollersitf::CreateController(TBalanceTableOnPost::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(table.Split)}}));
  EXPECT_EQ(data.UpdateStatus(), usInserted);
  EXPECT_NE(table.RowColor(member), kFictiveColor);
}

// The table as the workplace opens it: the stored interface built by its name. The sums' titles
// name the planning years ("<Планирование.ПлановыйГод> год"); the grid shows the years the
// demo's planning settings give, as the grid form does, and the field labels stay as they are.
TEST(SplitTableGridTest, TheStoredInterfaceTitlesTheSumsWithThePlanningYears) {
  StartedDemoHost();
  Ref<IUserInterface> ui;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
      "Демо.Интерфейс.Расщепление", ui));
  struct TFinalize {
    Ref<IUserInterface> Ui;
    ~TFinalize() {
      if (Ref<IObject> object = Supports<IObject>(Ui)) object->Finalize();
    }
  } finalize{ui};
  Ref<ICompositeView> view = Supports<ICompositeView>(ui->GetView());
  ASSERT_TRUE(view);
  TCoolGrid* grid = Usplittablegrid::GridOfView(view->GetElement("Грид"));
  ASSERT_TRUE(grid);
  std::map<std::string, std::string> titles;
  for (int section = 0; section < grid->Model().columnCount(); ++section)
    if (TGridColumn* column = grid->ColumnAt(section))
      titles[column->FieldName()] = grid->Model()
                                        .headerData(section, Qt::Horizontal, Qt::DisplayRole)
                                        .toString()
                                        .toStdString();
  const std::pair<const char*, const char*> expected[] = {
      {"Сумма", "2026 год"}, {"Сумма1", "2027 год"}, {"Сумма2", "2028 год"}};
  for (const auto& [field, title] : expected) {
    EXPECT_EQ(titles[field], title) << field;
    TField* shown = grid->Face()->GetDataSet()->FindField(field);
    ASSERT_TRUE(shown) << field;
    EXPECT_NE(shown->DisplayLabel().find("<Планирование.ПлановыйГод"), std::string::npos);
  }
}

// A planning year set for a context applies to a layer opened in that context alone: the grid
// the layer is bound to titles its sums from the layer's own context.
TEST(SplitTableGridTest, TheTitlesFollowThePlanningYearOfTheLayersContext) {
  StartedDemoHost();
  Uglobalvars::ContextualProperties()->SetPropertyInContext(
      "Планирование.ПлановыйГод", TParamValues::Create({{"Тест.Прогноз", Variant(1)}}), "2031");
  Ref<ILayer> split = GetLayersManager()->CreateLayer(Variant(kSplit));
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("Тест.Прогноз", Variant(1));
  dynamic_cast<TLayer&>(*split).Open(Ref<IInterface>(context));
  Ref<IDynamicObjectFactory> views =
      Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->GetChild("System.Views"));
  Ref<IView> view;
  ASSERT_TRUE(views && views->CreateObjectGetItf("Платформа.Представления.Грид", view));
  Ucontrollersitf::CreateController("Платформа.Слои.Грид.СвязатьСлойСГридом")
      ->Perform(TParamValues::Create(
          {{"Грид", Ref<IInterface>(view)}, {"Слой", Ref<IInterface>(split)}}));
  TCoolGrid* grid = Usplittablegrid::GridOfView(Ref<IInterface>(view));
  ASSERT_TRUE(grid);
  Ref<TGridColumns> columns = grid->Face()->GetColumns();
  ASSERT_TRUE(columns);
  TGridColumn* sum = columns->FindByFieldName("Сумма");
  TGridColumn* sum1 = columns->FindByFieldName("Сумма1");
  ASSERT_TRUE(sum && sum1);
  EXPECT_EQ(sum->TitleCaption(), "2031 год");
  EXPECT_EQ(sum1->TitleCaption(), "2027 год");
}

}  // namespace
