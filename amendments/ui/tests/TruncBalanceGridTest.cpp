// The balancing table's grids on the real widgets, offscreen: the controllers of the grids and
// buttons served by name once the amendment windows are loaded, the remainder of the general
// balances coloured by its sign as the grid draws it, the balances shown and hidden by their
// button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>

#include "amendments/tables/TruncBalanceLoad.h"
#include "amendments/tables/TruncBalanceRegistration.h"
#include "amendments/ui/TruncBalanceGrid.h"
#include "host/tests/StartedDemoHost.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/ui/CoolGrid.h"
#include "views/ui/ControlView.h"

namespace balancegrid {

//! The host started, then the windows' controllers registered, in the order the program loads
//! the amendment windows (this test program links them before its host starts).
void Started() {
  static const bool registered = [] {
    StartedDemoHost();
    Utruncbalancegrid::Register();
    return true;
  }();
  (void)registered;
}

Ref<IInterface> ViewOf(QWidget* control) {
  return Ref<IInterface>(Ref<IViewControl>(MakeRef<TControlView>(control, false)));
}

TEST(TruncBalanceGridTest, TheWindowsServeTheControllersOfTheGridsAndButtons) {
  Started();
  int windows = 0;
  for (const Utruncbalancetable::TTruncBalanceRow& row : Utruncbalancetable::TruncBalanceTable())
    if (row.Library == Utruncbalancetable::TRowLibrary::Windows &&
        row.Registry == Ucontrollersitf::ControllersFactoryName) {
      ++windows;
      EXPECT_TRUE(Ucontrollersitf::CreateController(row.Name)) << row.Name;
    }
  EXPECT_EQ(windows, 3);
}

TEST(TruncBalanceGridTest, TheRemainderIsGreenFromZeroUpAndRedBelow) {
  Started();
  Ref<IParamValues> created =
      TParamValues::Create({{"ИмяСлоя", Variant("Демо.Поправки.ОбщиеОстатки")}});
  Ucontrollersitf::CreateController(TCreateDataSetForGeneralBalanceController::RegisteredName)
      ->Perform(created);
  Ref<TStaticSet> rows = created->Get_AsItf<ILayer>("ОбщиеОстатки")->GetData();
  struct TRow {
    const char* Year;
    double Remainder;
    QColor Colour;
  };
  const TRow table[] = {{"2026", -50, QColor(255, 0, 0)},
                        {"2027", 0, QColor(0, 128, 0)},
                        {"2028", 0.01, QColor(0, 128, 0)},
                        {"2029", -0.01, QColor(255, 0, 0)}};
  for (const TRow& row : table) {
    rows->Append();
    rows->FieldByName("Год")->SetAsString(row.Year);
    rows->FieldByName("Остаток")->SetAsFloat(row.Remainder);
    rows->Post();
  }
  auto columns = MakeRef<TGridColumns>(rows);
  for (const char* field : {"Год", "Доходы", "Остаток"}) columns->Add().SetFieldName(field);
  TCoolGrid grid;
  grid.SetDataSet(rows);
  grid.SetColumns(columns);
  Ucontrollersitf::CreateController(TPrepareBalanceGridController::RegisteredName)
      ->Perform(TParamValues::Create({{"Грид", Variant(ViewOf(&grid))}}));
  QAbstractItemModel& model = *grid.model();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(table[i].Year);
    const QModelIndex remainder = model.index(i, 2);
    EXPECT_EQ(model.data(remainder, Qt::ForegroundRole).value<QBrush>().color(), table[i].Colour);
    EXPECT_EQ(model.data(remainder, Qt::BackgroundRole).value<QBrush>().color(),
              ColorOf(clBtnFace));
    // The other columns keep the grid's colours.
    EXPECT_FALSE(model.data(model.index(i, 1), Qt::ForegroundRole).isValid());
  }
}

TEST(TruncBalanceGridTest, TheBalancesFollowTheirButton) {
  Started();
  QWidget balances;
  QToolButton button;
  button.setCheckable(true);
  balances.show();
  Ref<IController> showHide =
      Ucontrollersitf::CreateController(TShowHiddenBalanceTableController::RegisteredName);
  Ref<IParamValues> params = TParamValues::Create(
      {{"Кнопка", Variant(ViewOf(&button))}, {"Представление", Variant(ViewOf(&balances))}});
  showHide->Perform(params);
  EXPECT_FALSE(balances.isVisible());
  button.setChecked(true);
  showHide->Perform(params);
  EXPECT_TRUE(balances.isVisible());
  EXPECT_THROW(showHide->Perform(TParamValues::Create({{"Кнопка", Variant(ViewOf(&button))}})),
               EParamNotFoundException);
}

}  // namespace balancegrid
