// The link editor "Редактор ссылок": the links of a layer (left, "Ссылки") and the fields the
// current link brings along (right, "Поля в связи") in two grids over the sets of the link
// editor's model (designer/links), which reacts to their edits itself. OK writes the changes into
// the caller's fields description and closes only when that succeeds.
#pragma once

#include "designer/links/LinkEditorModel.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"

class ILayer;

//! The link editor's window ("TfrmLayersLinkEditor").
class TfrmLayersLinkEditor : public TForm {
  Q_OBJECT

 public:
  explicit TfrmLayersLinkEditor(QWidget* parent = nullptr);
  ~TfrmLayersLinkEditor() override;

  //! Loads the links of `layer` (a fields description), shows the form modally and answers the
  //! modal result; the layer is dropped afterwards.
  int Execute(const Ref<ILayer>& layer);
  //! Writes the changes into the caller's set and closes with OK; an error shows in a message
  //! box captioned "Ошибка", cancels the caller's pending edit and keeps the form open.
  void bOKClick();
  //! Ctrl+Alt+K in the fields grid: the default dependent fields of the current link.
  void AddDefaultFields();

  TLabel* lLinks;
  TCoolGrid* cgLinks;
  TLabel* lFields;
  TCoolGrid* cgFields;
  TBitBtn* bOK;
  TBitBtn* bCancel;
  //! The model the grids show (one per form, reused by later calls).
  Ref<Ulinkeditor::TLinkEditorModel> Model;

 private:
  void TuneColumns();
};

namespace Ulayerlinkeditorform {
//! Registers the form under its control class and dialog class "TfrmLayersLinkEditor" (the
//! start-up row of the library does it when the program loads it).
void Register();
}  // namespace Ulayerlinkeditorform
