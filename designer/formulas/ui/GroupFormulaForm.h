// The editor "Редактор формул условной группировки": a conditional-group formula shown as a tree
// of clickable words ("IF", "THEN", "ELSE", brackets) and small value boxes. A click on a word
// adds a condition or a value to its branch, a right click deletes or moves a part, leaving a box
// takes its text. The tree, its text and its layout are the model's (designer/formulas).
#pragma once

#include <QPointer>
#include <map>
#include <memory>
#include <string>

#include "designer/formulas/ConventionalGroup.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"

//! A label that tells when the mouse comes over it and leaves it, and when it is clicked.
class TLeaveEnterLabel : public TLabel {
  Q_OBJECT
 public:
  using TLabel::TLabel;
  std::function<void()> OnMouseEnter, OnMouseLeave;
  //! A mouse button pressed on the label.
  std::function<void(Qt::MouseButton)> OnMouseDown;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

//! A borderless edit that tells when the mouse comes over it and leaves it, when it loses the
//! focus and when it is right-clicked.
class TLeaveEnterEdit : public TEdit {
  Q_OBJECT
 public:
  explicit TLeaveEnterEdit(QWidget* parent = nullptr);
  std::function<void()> OnMouseEnter, OnMouseLeave, OnExit, OnRightClick;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
};

class TfGroupFormula : public TForm {
  Q_OBJECT

 public:
  explicit TfGroupFormula(QWidget* parent = nullptr);
  ~TfGroupFormula() override;

  //! The formula the caller hands in; read into the tree when the form is first shown.
  std::string Formula;
  //! The tree's text.
  std::string FormulaText() const { return manager_->Write(); }
  const Uconventionalgroup::TIFStructManager& Manager() const { return *manager_; }

  // The tool bar's five commands.
  void ClearClick();
  void AddConditionClick();
  void AddValueClick();

  //! The words of a condition and the box of a value, by node number (nil when it has none).
  TLeaveEnterLabel* Word(int id, int tag) const;
  TLeaveEnterEdit* Box(int id) const;

  TToolBar* tbMain;
  TToolButton* tbClear;
  TToolButton* tbAddCondition;
  TToolButton* tbAddValue;
  TToolButton* tbOK;
  TToolButton* tbCancel;

 private:
  struct TNodeControls {
    QPointer<TLeaveEnterEdit> Edit;
    //! "IF", "THEN", "ELSE", "(", ")" (tags 1, 2, 3, 5, 6).
    QPointer<TLeaveEnterLabel> Words[5];
  };
  std::unique_ptr<Uconventionalgroup::TIFStructManager> manager_;
  std::map<int, TNodeControls> controls_;
  bool read_ = false;

  //! Lays the tree out and puts every node's controls in place: new nodes get theirs, removed
  //! ones lose theirs (freed later, never from inside their own event).
  void Sync();
  void MakeControls(Uconventionalgroup::TIFStruct& node);
  //! Ends the typing in every value box: a blank one goes, the others take their size.
  void EndEditing();
  void WordClicked(int id, int tag, Qt::MouseButton button);
  void PartMenu(int id);
  void Highlight(int id, int tag, bool on);
  void FocusValue(int id);
};

//! Shows a new editor without owner over `formula`; `result` gets the tree's text when
//! "Принять" closes it, `formula` otherwise. The form is freed in every case.
bool ShowGroupFormulaEditor(const std::string& formula, std::string& result);
