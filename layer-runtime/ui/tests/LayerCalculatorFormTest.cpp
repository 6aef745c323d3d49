// The calculator's results window over a layer read from the test database: the totals in the
// grid, one row as a plane, and the window's answer through the Qt modal host.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/solver/LayerCalculator.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "layer-runtime/ui/LayerCalculatorForm.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/QtModalHost.h"

namespace {

// Two rows of 10,5 and 20 are put straight into the layer's data, and the calculator turns them
// into one totals row, so the window has to show 30,50 with the field's two decimals. ShowResults
// blocks until the window gets a modal result, so the checks read values that a timer callback
// collected while the window was open.
TEST(LayerCalculatorForm, ShowsTheTotalsAndAnswersTheWindowsResult) {
  Ref<TLayer> layer = TLayer::Create(
      MakeTestDescription("Тест.КалькуляторОкно",
                          {{"ID", 1, 0, "", ""}, {"Plan", 4, 2, "", ""}, {"Name", 3, 2, "", ""}}),
      0, 1);
  TStaticSet& data = *layer->GetData();
  data.OpenEmpty();
  for (const char* amount : {"10,5", "20"}) {
    TRecordBuffer r = data.AppendRecordRaw();
    data.Relation().SectorByName("Plan")->SetBufFloat(r, Text::StrToFloat(amount));
  }
  data.EndAppendRaw();
  TLayerCalculator calculator{Ref<ILayer>(static_cast<ILayer*>(layer.get()))};
  calculator.Calculate("");
  Ulayercalculatorform::InstallLayerCalculatorForm();
  TModalHostScope scope{Ref<IModalHost>(MakeRef<TQtModalHost>())};
  std::string shown;
  bool plane = false;
  // Queued before ShowResults, because nothing after that call runs until the window closes. The
  // callback fires in the window's own event loop, picks the visible results form among the
  // top-level widgets and ends the loop by setting the modal result.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* form = dynamic_cast<TfLayerCalculatorResults*>(w);
      if (!form || !form->isVisible()) continue;
      shown = form->Caption().toStdString() + ": " +
              form->cgLayerView->DataSet()->FieldByName("Plan")->Text();
      plane = form->cgLayerView->PlaneView();
      form->SetModalResult(mrOK);
    }
  });
  EXPECT_EQ(calculator.ShowResults("Итоги слоя"), mrOK);
  EXPECT_EQ(shown, "Итоги слоя: 30,50");
  EXPECT_TRUE(plane) << "one row is shown as a plane";
  // The factory belongs to the class, not to this calculator, so it would stay set after the test
  // ends.
  TLayerCalculator::SetViewFormFactory(nullptr);
}

}  // namespace
