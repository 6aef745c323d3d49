// The numeric-entry dialog "Ввод числовых значений": edits the text of a field that holds one
// number, a range ("first-last") or a list ("a,b,c") of numbers. It knows nothing of layers: it
// parses and builds the text, and checks every value against the allowed characters.
#pragma once

#include <QPushButton>
#include <QRadioButton>
#include <set>
#include <string>
#include <vector>

#include "platform/core/HookHandle.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/StdControls.h"

//! A set of allowed characters (whole characters, not bytes).
using TCharSet = std::set<char32_t>;

//! The numeric-entry dialog.
class TfMultiNumericForm : public TForm {
  Q_OBJECT

 public:
  //! The dialog's caption.
  static constexpr const char* kCaption = "Ввод числовых значений";

  explicit TfMultiNumericForm(QWidget* parent = nullptr);
  ~TfMultiNumericForm() override;

  //! Distributes `text` over the controls, runs the dialog modally and, on 1, rebuilds `text`
  //! from the chosen mode; answers the modal result. `allowedChars` empty means the digits.
  //! Raises "Неверный формат строки: " + text when a value holds a character not allowed.
  int Execute(std::string& text, const TCharSet& allowedChars);
  //! Whether a character belongs to the allowed set.
  bool IsAllowedChar(char32_t c) const { return allowed_.count(c) != 0; }
  //! Whether every character of the text belongs to the allowed set (the empty text passes).
  bool IsAllowedText(const std::string& text) const;
  //! Enables the controls of the chosen mode.
  void UpdateControls();
  //! Loads a list "a,b,c" (comma text) into the list; the enumeration is chosen.
  void LoadEnumeration(const std::string& text);
  //! Loads a range "first-last"; the range is chosen.
  void LoadRange(const std::string& text);
  //! Loads one value into the three edits; the single value is chosen.
  void LoadSingle(const std::string& text);

  // Handlers.
  void RadioButtonClick();
  void edSingleAcceptText(TButtonEdit& edit);
  void UpDownButtonClick(TButtonEdit& edit, bool up);
  void btnAddClick();
  void btnDelClick();
  void btnUpClick();
  void btnDownClick();
  void btnOKClick();

  // Controls.
  QRadioButton* rbSingle;
  QRadioButton* rbRange;
  QRadioButton* rbMulti;
  TButtonEdit* edSingle;
  TButtonEdit* edRangeFirst;
  TButtonEdit* edRangeLast;
  Ref<TStaticSet> ssMulti;
  TCoolGrid* cgMulti;
  QPushButton* btnUp;
  QPushButton* btnAdd;
  QPushButton* btnDel;
  QPushButton* btnDown;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  static void ValueValidate(void* data, TField& field);
  //! Puts a value into an edit, checking it.
  void Put(TButtonEdit* edit, const std::string& value);
  //! Appends a value to the list, checking it.
  void AppendValue(const std::string& value);
  //! Exchanges the current row's value with the row `distance` away and moves there.
  void MoveValue(int distance);
  //! The list's values, null rows left out, joined with ",".
  std::string JoinValues();
  TCharSet allowed_;
  QString lastGood_[3];
  THookHandle valueValidate_;  //!< the list's value check on its "Value" field
};

namespace Umultinumericform {
//! Registers the dialog's class under "TfMultiNumericForm" (made by class name); the library's
//! start-up row runs it when the program loads the library.
void Register();
//! The class names Register registers.
std::vector<std::string> RegisteredNames();
}  // namespace Umultinumericform
