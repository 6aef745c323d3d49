// The results window of the layer calculator: the one-row layer of totals in a grid, run
// modally through the modal host.
#pragma once

#include "layer-runtime/solver/LayerCalculator.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/StdControls.h"

//! The calculator's results window.
class TfLayerCalculatorResults : public TForm {
  Q_OBJECT

 public:
  //! A window showing the view's layer under its caption.
  explicit TfLayerCalculatorResults(const Ref<ILayerCalculatorView>& view,
                                    QWidget* parent = nullptr);
  ~TfLayerCalculatorResults() override;

  //! The grid of the totals.
  TCoolGrid* cgLayerView;

 private:
  Ref<ILayerCalculatorView> view_;
};

namespace Ulayercalculatorform {
//! Makes the calculator show its results in this window from now on (processes with a screen).
void InstallLayerCalculatorForm();
}  // namespace Ulayercalculatorform
