// The in-cell editor of a grid column with a pick list: an editable combo over the column's
// list, filled by its drop-down hook when the editor opens, with the column's edit button beside
// it when the column has one. The typed text searches the open list; a chosen line is handed to
// the column's pick hook. A column whose list chooses several items (gesMultiSelect) shows a check
// mark per line: a mark set or cleared (or a line chosen, which turns its mark over) goes to the
// column's choice hook.
#pragma once

#include <QComboBox>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "platform/controls/GridColumns.h"
#include "platform/dataset/StaticSet.h"

class TGridPickEdit : public QWidget {
  Q_OBJECT

 public:
  //! An editor of `column`; `onButton` (may be empty) answers the edit button, which is shown
  //! only when it is given.
  TGridPickEdit(QWidget* parent, Ref<TGridColumn> column, std::function<void()> onButton);

  //! The text in the editor.
  QString Text() const;
  void SetText(const QString& text);
  //! Whether a line was chosen from the list (the column took it through its pick hook).
  bool Picked() const { return picked_; }
  //! The line the typed text found last (-1 before any typing or for an empty list).
  int Found() const { return found_; }

  QComboBox* Combo() const { return combo_; }
  QToolButton* EllipsisButton() const { return ellipsis_; }

 signals:
  //! Enter was pressed in the text (the combo keeps the key from the grid): take the text.
  void Confirmed();
  //! Escape was pressed in the text: leave the cell as it was.
  void Cancelled();

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  //! Searches the list for the typed text and marks the line found in the open list.
  void Search(const QString& typed);
  //! Hands line `index` to the column.
  void Choose(int index);
  //! Sets or clears the mark of line `index` through the column.
  void Mark(int index, bool chosen);

  Ref<TGridColumn> column_;
  QComboBox* combo_;
  QToolButton* ellipsis_ = nullptr;
  bool picked_ = false;
  bool filling_ = false;
  int found_ = -1;
};
