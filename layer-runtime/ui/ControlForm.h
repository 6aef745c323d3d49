// The control-results dialog "Контроль и согласование": the control layer with its results at
// the top and, on request, the checked layer below it, where the user corrects data and the
// control is recalculated. The checker reaches it as IControlForm (the dialog class
// "TfControlForm").
#pragma once

#include <string>
#include <vector>

#include "layer-runtime/ui/LayerGridForm.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"

//! The control-results dialog.
class TfControlForm : public TForm {
  Q_OBJECT

 public:
  explicit TfControlForm(QWidget* parent = nullptr);
  ~TfControlForm() override;

  //! Creates the two layer views, places them on their panels and hooks the source view's
  //! edits to GridAfterEdit.
  void FormCreate();
  //! Frees both views.
  void FormDestroy();
  void tbOKClick(QObject* sender);
  void tbCancelClick(QObject* sender);
  //! The source view and the splitter are shown exactly while btnEdit is down.
  void btnEditClick(QObject* sender);
  //! The control layer shows only its flagged records exactly while btnShowAll is up.
  void btnShowAllClick(QObject* sender);
  void tbRefreshClick(QObject* sender);
  //! After an edit in the source view: posts a record still being edited, then recalculates.
  //! Nothing happens with `flag` set.
  void GridAfterEdit(bool flag);
  //! Reruns the control through the recalculation handler (when one is set), then applies
  //! btnShowAll and updates the status bar.
  void Recalculate();
  //! Shows the control layer over the checked layer modally; answers the modal result. The
  //! record filter and both bindings are released afterwards, also on failure.
  int ShowResults(const Ref<ILayer>& ControlLayer, const Ref<ILayer>& CheckedLayer);
  //! The control layer shown (nil when none).
  Ref<ILayer> GetControlLayer() const;
  //! The checked layer shown (nil when none).
  Ref<ILayer> GetSourceLayer() const;
  //! Sets the recalculation (nil removes it).
  void SetRecalculation(std::function<void()> recalculate) {
    recalculate_ = std::move(recalculate);
  }
  //! Whether a recalculation is set.
  bool HasRecalculation() const { return static_cast<bool>(recalculate_); }

  TCoolBar* cbControlForm;
  TToolBar* tlbStandart;
  TToolButton* tbOK;
  TToolButton* tbCancel;
  TToolButton* btnEdit;
  TToolButton* tbRefresh;
  TToolButton* btnShowAll;
  TPanel* pClientPanel;
  TPanel* pControlView;
  TSplitter* spltSourceSplitter;
  TPanel* pSourceView;
  TImageList* ilStandart;
  //! The control view and the source view (layer grid forms made by class name).
  TLayerGridForm* ControlView = nullptr;
  TLayerGridForm* SourceView = nullptr;

 private:
  //! Runs a handler inside Qt's event handling: an error is shown, not thrown through it.
  void Guarded(const std::function<void()>& body);
  //! Applies btnShowAll to the control layer and updates the control view's status bar.
  void ApplyShowAll();

  std::function<void()> recalculate_;
  bool inAfterEdit_ = false;
};

namespace Ucontrolform {
//! Registers "TfControlForm" as a control class and as a dialog (IControlForm); the library's
//! start-up row runs it when the program loads the library.
void Register();
//! The class names Register registers.
std::vector<std::string> RegisteredNames();
}  // namespace Ucontrolform
