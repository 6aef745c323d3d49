// The formula editor "Редактор формул": one formula of a layer field edited as free text,
// helped by the list of the layer's own field names and the list of function templates. The
// dialog knows nothing of formula syntax: it only composes text (designer/formulas).
#pragma once

#include <string>

#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"

class TfrmFEdit : public TForm {
  Q_OBJECT

 public:
  explicit TfrmFEdit(QWidget* parent = nullptr);

  //! The joined field list in place of the memo's selection.
  void bAddClick();
  void lbListDblClick();
  //! The chosen template's call in place of the memo's selection.
  void lbFuncDblClick();

  TToolBar* tbar;
  TButton* bOK;
  TMemo* mForm;
  TPanel* pBot;
  TGroupBox* gbFields;
  TListBox* lbList;
  TButton* bAdd;
  TLabel* lSep;
  TComboBox* cbSep;
  TListBox* lbFunc;
  TCheckBox* cbAllText;
  TCheckBox* cbArg2;

 private:
  //! The selected field names joined by the separator.
  std::string FieldList() const;
};

//! Shows a new editor without owner over `formula` with the field names read from `fieldNames`
//! as comma text; `result` gets the memo's text when OK closes it, `formula` otherwise. The form
//! is freed in every case. Answers whether OK closed it.
bool ShowFormulaEditor(const std::string& formula, const std::string& fieldNames,
                       std::string& result);
