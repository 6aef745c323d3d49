// The layer calculator: totals the money fields of a layer over all or chosen records and shows
// the totals as a one-row layer, each total labelled by its place in the hierarchy of field
// positions.
#pragma once

#include <functional>
#include <string>

#include "platform/core/Interface.h"
#include "platform/events/LayerInterfaces.h"

class TStaticSet;

//! What the results window of the calculator shows: the one-row layer of totals.
class ILayerCalculatorView : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5B8E0C4A-7D21-4F93-A6E8-1C3F9B2D7E45}");
  //! The layer of totals.
  virtual Ref<ILayer> GetLayer() = 0;
  //! The window's caption.
  virtual std::string GetCaption() = 0;
  //! Whether the grid shows its one row as a plane (one row only).
  virtual bool GetPlaneView() = 0;
};

//! Totals of the money fields of a layer.
class TLayerCalculator {
 public:
  //! A calculator of the layer (kept alive while the calculator lives).
  explicit TLayerCalculator(Ref<ILayer> layer);
  ~TLayerCalculator();
  TLayerCalculator(const TLayerCalculator&) = delete;
  TLayerCalculator& operator=(const TLayerCalculator&) = delete;

  //! Fills Result with the totals of every visible money field over the records whose "ID" is
  //! in the comma list IDs (every record for an empty list).
  void Calculate(const std::string& ids);
  //! Shows the totals in a modal window with that caption through the modal host; answers the
  //! modal result, or -1 after "Нет данных" when there is nothing to show. The layer's
  //! description is left as it was.
  int ShowResults(const std::string& caption);
  //! The totals (one field per totalled money field; one row after a calculation with rows).
  const Ref<TStaticSet>& Result() const { return result_; }

  //! The parent of a field position in the hierarchy of positions, -1 for none.
  static int ParentPosition(int position);
  //! Makes the window shown for a view (nil: the view itself goes to the modal host). The
  //! form library installs it.
  using TViewFormFactory = std::function<Ref<IInterface>(const Ref<ILayerCalculatorView>& view)>;
  static void SetViewFormFactory(TViewFormFactory factory);

 private:
  //! A layer of the totals over a copy of the description: only the money fields and their
  //! ancestors by position are visible, with role 3.
  Ref<ILayer> BuildResultLayer();

  Ref<ILayer> layer_;
  Ref<TStaticSet> result_;
};
