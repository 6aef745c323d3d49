// The year selector of the amendments table on the real button edit, offscreen, over the demo's
// expense layer: what it offers, what a choice gives, and a second set-up.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "amendments/tables/TruncTable.h"
#include "amendments/ui/TruncTableYears.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/StdControls.h"
#include "views/ui/ViewFactories.h"

namespace {

struct TruncTableYearsTest : ::testing::Test {
  void SetUp() override { StartedDemoHost(); }
  Ref<ILayer> table = [] {
    StartedDemoHost();
    return GetLayersManager()->CreateLayer(Variant(std::string("Демо.Поправки.Расходы")));
  }();
  Ref<TControlHolder> view = MakeRef<TControlHolder>(
      std::unique_ptr<QWidget>(Ucontrolclasses::CreateControl("TButtonEdit", nullptr, nullptr)));
  TButtonEdit& edit = *qobject_cast<TButtonEdit*>(view->GetControl());

  //! Runs a controller by its registered name, as the table's window does; answers its params.
  Ref<IParamValues> Run(const char* name, const std::string& sums) {
    Ref<IParamValues> params = TParamValues::Create({{"БазовыйГод", Variant(2026)},
                                                     {"КоличествоЛетПланирования", Variant(3)},
                                                     {"ГодПланирования", Variant(2026)},
                                                     {"ОбъектВыбора", Ref<IInterface>(view)},
                                                     {"Слой", Ref<IInterface>(table)},
                                                     {"ПоляСумм", Variant(sums)}});
    Ucontrollersitf::CreateController(name)->Perform(params);
    return params;
  }
  //! The label of a sum field of the table.
  std::string Label(const char* field) {
    ILayerFieldsDescription& fields = *table->GetDescription()->GetFieldsDescription();
    return fields.Find(field) ? fields.DisplayLabel() : std::string();
  }
};

TEST_F(TruncTableYearsTest, OffersTheDescribedYearsAndTurnsAChoiceIntoTheShownSumFields) {
  const std::string sums = "Сумма,Нет,Сумма1,Сумма2";
  Ref<IParamValues> set = Run(TSetUpYearSelector::RegisteredName, sums);
  // "Нет" is not described: not offered; each line names its place in "ПоляСумм".
  const QStringList offered = {QString::fromStdString(Label("Сумма") + "=1"),
                               QString::fromStdString(Label("Сумма1") + "=3"),
                               QString::fromStdString(Label("Сумма2") + "=4")};
  EXPECT_EQ(edit.Items(), offered);
  EXPECT_EQ(set->Get_AsString("ПолеСуммы"), "Сумма,Сумма1,Сумма2");
  // Set up again (the table prepared anew): each year is offered once.
  Run(TSetUpYearSelector::RegisteredName, sums);
  EXPECT_EQ(edit.Items(), offered);

  struct TCase {
    const char* what;
    QStringList chosen;
    const char* expected;
  };
  const TCase cases[] = {
      {"the later year first", {offered[2], offered[0]}, "Сумма,Сумма2"},
      {"one year", {offered[1]}, "Сумма1"},
      {"nothing", {}, ""},
  };
  for (const TCase& c : cases) {
    // The text of a check list is the comma text of its chosen lines.
    std::vector<std::string> lines;
    for (const QString& line : c.chosen) lines.push_back(line.toStdString());
    edit.SetText(QString::fromStdString(Text::CommaTextJoin(lines)));
    Ref<IParamValues> chosen = Run(TSetYear::RegisteredName, sums);
    EXPECT_EQ(chosen->Get_AsString("ПолеСуммы"), c.expected) << c.what;
    EXPECT_TRUE(chosen->Get_AsBoolean("Обработано")) << c.what;
  }
  edit.SetText("год=первый");
  EXPECT_THROW(Run(TSetYear::RegisteredName, sums), EBaseException);
}

// Rows 24 and 25 of the amendments table's catalogue are served once this library is loaded, each
// by its class, one instance for every call.
TEST_F(TruncTableYearsTest, TheCatalogueRowsOfTheYearSelectorAreServedByTheWindowLibrary) {
  const auto& table = Utrunctable::TruncTableControllerTable();
  std::vector<std::string> names;
  for (int row : Utrunctable::kWindowLibraryRows) names.push_back(table[row - 1].Name);
  EXPECT_EQ(names, (std::vector<std::string>{TSetUpYearSelector::RegisteredName,
                                             TSetYear::RegisteredName}));
  Ref<IController> setUp = Ucontrollersitf::CreateController(names[0]);
  Ref<IController> year = Ucontrollersitf::CreateController(names[1]);
  EXPECT_TRUE(dynamic_cast<TSetUpYearSelector*>(setUp.get()));
  EXPECT_TRUE(dynamic_cast<TSetYear*>(year.get()));
  EXPECT_EQ(Ucontrollersitf::CreateController(names[0]).get(), setUp.get());
}

}  // namespace
