// The layer grid form: one open layer as a grid under a tool bar (apply, bookmarks, view,
// columns, editing, the navigator, sums, control check, exchange menus, settings) with a status
// bar of the record count and the selection. It is always embedded: its user places it on a
// control of its own (PlaceOn) and binds a layer with option bits (SetLayer).
#pragma once

#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "layer-runtime/ui/LayerGridForm.h"
#include "platform/core/HookHandle.h"
#include "platform/events/Controller.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"

class QAction;

//! The embeddable layer grid form.
class TfLayerView : public TLayerGridForm {
  Q_OBJECT

 public:
  explicit TfLayerView(QWidget* parent = nullptr);
  ~TfLayerView() override;

  //! Binds a layer with option bits (TLayerGridForm::lv*), or unbinds it (nil): the grid set up
  //! by the layer's customizer, the column titles from the layer's context, the exchange menus,
  //! the buttons the options and the layer allow, the status bar, then the user's saved column
  //! layout and sort of this layer.
  void SetLayer(const Ref<ILayer>& layer, int options) override;
  const Ref<ILayer>& Layer() const override { return layer_; }
  //! The option bits of the binding.
  int Options() const { return options_; }
  void PlaceOn(QWidget* host) override;
  //! The grid's state-query callback for kinds 0 to 2 when one is set, then the status bar.
  void RefreshColumnSettings() override;
  //! btnCalc enabled exactly with records; panel 1 the record count, panel 3 the number of
  //! chosen rows ("---" when no layer, closed data or no choice).
  void UpdateStatusBar() override;
  //! Fills an exchange menu from the configuration layer `configAlias`: one item per row for
  //! this layer's alias or an empty one, caption "Наименование", tag "Код". A configuration that
  //! cannot be made leaves the menu empty.
  void FillMenuForExchange(const Ref<ILayer>& layer, TPopupMenu* menu,
                           const std::string& configAlias);
  //! An item of an exchange menu was chosen: exports the chosen records (all without a choice)
  //! or imports.
  void ExchangeClick(TMenuItem* item);
  //! The documents text on the clipboard pasted into the bound layer (PasteDocuments).
  void btnPasteDocumentsClick();
  //! Pastes a documents text into the bound layer through
  //! "Платформа.Синхронизация.ЭкспортИмпорт.ИмпортСИнтерфейса": the records of the layer's class
  //! arrive with their details as pending changes, which the user saves or cancels. In a layer
  //! keyed by one field the user is asked once per key already loaded whether to overwrite: Yes
  //! replaces the records of that key, No leaves the pasted ones out. A problem of the text is
  //! shown as a message. Raises
  //! "Вставка запрещена" for a layer that cannot be edited. Answers the records pasted.
  int PasteDocuments(const std::string& text);
  //! The sums of the money fields over the chosen records (all without a choice) in the
  //! calculator's window "Суммы".
  void btnCalcClick();
  //! Runs the layer's control check.
  void btnCheckLayerClick();
  //! Saves (with a message) or deletes the user's settings of the bound layer.
  void miSaveRegClick();
  void miDelRegClick();
  //! The record image of the current record from its "ControlResult" (1 passed, 2 warned,
  //! 3 failed).
  void cgLayerViewGetImageIndex(std::vector<int>& indexes, std::string& hint);
  //! The grid's title sort: the layer's data is indexed by the fields.
  void cgLayerViewSortByColumns(const std::string& indexFieldNames);
  //! The grid's notifications: a new choice of rows updates the status bar.
  void cgLayerViewNotify(ICoolGrid& grid, int code);

  TCoolGrid* Grid() const override { return cgLayerView; }
  TToolBar* ToolBar() const override { return tbLayerView; }
  TStatusBar* StatusBar() const override { return sbLayer; }
  //! The names of the tool bar's controls that are on it and shown, in their order.
  std::vector<std::string> ShownToolBarControls() const;
  //! Whether a control of the tool bar is on it (put back by SetLayer).
  bool OnToolBar(QWidget* control) const;
  //! The comma list of the IDs of the chosen records, as the last sum or export collected it.
  const std::string& SelectedIDs() const { return selectedIDs_; }
  //! Takes a control off the tool bar (SetLayer puts back what the binding offers).
  void TakeOff(QWidget* control);
  //! Shows the save button (the grid's apply button, captioned "Сохранить") first on the tool
  //! bar, for a form that is a window of its own.
  void ShowSaveButton() override;
  //! Reads the bound layer's data with `read` (which opens the layer) while the form shows the
  //! rows as they arrive: panel 1 counts them, panel 4 and the window's title say the read goes
  //! on; Escape or closing `window` (the form's window) stops the read and keeps what was read,
  //! the layer's data then marked partial (TStaticSet::Partial) and panel 4 saying so. Edits,
  //! sorting and the tool bar wait for the end; a saved sort orders the rows at the end.
  //! `afterBatch`, when given, is told after each batch the form has shown (the reader waits in
  //! it). Answers whether `window` is still open.
  bool ReadFilling(QWidget* window, const std::function<void()>& read,
                   const std::function<void(int rows)>& afterBatch = {});
  //! The text of panel 4 after a read stopped before its end.
  static const char* PartialReadText() { return "прочитана часть (Esc)"; }
  //! The title controller (nil before the first bind).
  const Ref<IController>& TitleController() const { return titleController_; }

  TToolBar* tbLayerView;
  TGridToolButton* gtbApply;
  TToolButton* tbDivider0;
  TGridToolButton* gtbBookMarks;
  TGridToolButton* gtbRotation;
  TGridToolButton* gtbColumns;
  TGridToolButton* gtbEditing;
  TToolButton* tbDivider1;
  TDBNavigatorEx* DBNavigator;
  TToolButton* tbDivider2;
  TToolButton* btnCalc;
  TToolButton* btnCheckLayer;
  TToolButton* tbDivider3;
  TToolButton* btnExportData;
  TToolButton* btnImportData;
  TToolButton* btnPasteDocuments;
  TToolButton* tbDivider4;
  TToolButton* btnLayerRemoteReg;
  TCoolGrid* cgLayerView;
  TStatusBar* sbLayer;
  TImageList* ilRecordImages;
  TImageList* ilToolbar;
  TPopupMenu* pmExportData;
  TPopupMenu* pmImportData;
  TPopupMenu* pumReg;
  TMenuItem* miSaveReg;
  TMenuItem* miLine1Reg;
  TMenuItem* miDelReg;

 private:
  //! Notes that a record of the bound data is being stored (data event 5).
  static void DataEventHook(void* view, TStaticSet& data, int code);
  //! The grid's current row changed: an edited row was left.
  void RowChanged();
  //! Takes the hook out of the bound data.
  void ReleaseData();
  //! Appends a control to the tool bar and keeps its action.
  template <class T>
  T* AddToToolBar(T* control);
  //! Appends a control of the tool bar again at its end.
  void PutBack(QWidget* control);
  //! Collects the IDs of the chosen records into the selected-ID text.
  void CollectSelectedIDs();
  //! Runs a handler inside Qt's event handling: an error is shown, not thrown through it.
  void Guarded(const std::function<void()>& body);
  //! The title controller off the bound layer's "ПослеОткрытияДанныхСлоя".
  void DisconnectTitles();

  Ref<ILayer> layer_;
  Ref<TStaticSet> data_;
  THookHandle dataEventHook_;  //!< the view's hook among data_'s data-event hooks
  Ref<IController> titleController_;
  std::map<QWidget*, QPointer<QAction>> actions_;
  std::string selectedIDs_;
  int options_ = 0;
  bool edited_ = false;
};
