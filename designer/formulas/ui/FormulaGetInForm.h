// The dialog "Получить данные из слоя": the fetch formulas of one or several fields of a layer
// built from two tables, the fields that take values and the key matching, with the source layer
// chosen from the host's layer choice. Its work is the model's (designer/formulas).
#pragma once

#include <memory>
#include <string>

#include "designer/formulas/FetchFormulaDialog.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"

class TfFormulaGetIn : public TForm {
  Q_OBJECT

 public:
  explicit TfFormulaGetIn(QWidget* parent = nullptr);
  ~TfFormulaGetIn() override;

  //! One call per form: loads from the current row of `fields`, shows the dialog and on
  //! "Сохранить" writes the formulas; the host and the fields are held for the call only.
  int Execute(const Ref<IInterface>& host, const Ref<TStaticSet>& fields,
              const std::string& layerAlias, const Ufetchdialog::TFieldColumns& columns);

  //! The source layer's choice (the button of `ebSourceLayer`).
  void ChooseSourceLayer();
  void cbSingleLineClick();
  void bOKClick();

  Ufetchdialog::TFetchDialogModel& Model() { return *model_; }

  TLabel* lSourceLayer;
  TButtonEdit* ebSourceLayer;
  TGroupBox* gbDest;
  TCoolGrid* cgDestFields;
  TGroupBox* gbKeys;
  TCoolGrid* cgKeys;
  TCheckBox* cbSingleLine;
  TLabel* lPriority;
  TEdit* edtPriority;
  TLabel* lFilter;
  TEdit* edtFilter;
  TButton* bOK;
  TButton* bCancel;

 private:
  std::unique_ptr<Ufetchdialog::TFetchDialogModel> model_;
  Ref<IInterface> host_;
  Ref<TStaticSet> fields_;
  std::string layerAlias_;
  Ufetchdialog::TFieldColumns columns_;
  std::unique_ptr<Ufetchdialog::ISourceFields> source_;
  void TuneColumns();
  //! The source layer's fields (asked once per source; raises the message of a missing one).
  Ufetchdialog::ISourceFields& Source();
  std::vector<std::string> SourceChoices();
  void ShowState();
};
