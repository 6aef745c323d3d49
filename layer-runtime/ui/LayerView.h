// The layer grid form: a layer's rows in a grid with a tool bar and a status bar, embedded in
// another form. This is its core: binding a layer with option bits, placing it on a host
// control, the record count in the status bar and the notice that a row was edited.
#pragma once

#include <functional>

#include "platform/events/LayerInterfaces.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/StdControls.h"

//! The embeddable layer grid form.
class TfLayerView : public TForm {
  Q_OBJECT

 public:
  //! Option bits of SetLayer.
  enum : int {
    lvCalcButton = 0x01,            //!< the calculation button
    lvControlButton = 0x02,         //!< the control-check button
    lvImportMenu = 0x04,            //!< the import menu
    lvExportMenu = 0x08,            //!< the export menu
    lvAuthorColumn = 0x10,          //!< the "Author" column
    lvControlMessageColumn = 0x20,  //!< the "ControlMessage" column
    lvRemoteSettings = 0x40,        //!< the remote-settings button
    lvLayerVersionColumn = 0x80,    //!< the "LayerVersion" column
  };

  explicit TfLayerView(QWidget* parent = nullptr);
  ~TfLayerView() override;

  //! Binds a layer to the grid (its customizer sets the grid up) with option bits; nil unbinds.
  void SetLayer(const Ref<ILayer>& layer, int options);
  //! The bound layer (nil when none).
  const Ref<ILayer>& Layer() const { return layer_; }
  //! The option bits of the binding.
  int Options() const { return options_; }
  //! Parents the form into a host control and aligns it to the host's client area.
  void PlaceOn(QWidget* host);
  //! Shows the number of visible records in the status bar.
  void UpdateStatusBar();

  //! A row of the grid was edited and then left (or its edit posted by leaving it).
  std::function<void(TfLayerView& view)> OnAfterEdit;

  TToolBar* tlbLayerView;
  TCoolGrid* cgLayerView;
  TStatusBar* sbLayerView;

 private:
  //! Notes that a record of the bound data is being stored (data event 5).
  static void DataEventHook(void* view, TStaticSet& data, int code);
  //! The grid's current row changed: an edited row was left.
  void RowChanged();
  //! Takes the hook out of the bound data.
  void ReleaseData();

  Ref<ILayer> layer_;
  Ref<TStaticSet> data_;
  int options_ = 0;
  bool edited_ = false;
};
