#include "platform/ui/GridPickEdit.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>

#include "platform/ui/ControlClasses.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

TGridPickEdit::TGridPickEdit(QWidget* parent, Ref<TGridColumn> column,
                             std::function<void()> onButton)
    : QWidget(parent), column_(std::move(column)), combo_(new QComboBox(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  combo_->setEditable(true);
  combo_->setInsertPolicy(QComboBox::NoInsert);
  // The list is searched here, not completed by the combo.
  combo_->setCompleter(nullptr);
  layout->addWidget(combo_, 1);
  if (onButton) {
    ellipsis_ = new QToolButton(this);
    ellipsis_->setText("…");
    layout->addWidget(ellipsis_);
    connect(ellipsis_, &QToolButton::clicked, this, [onButton] { onButton(); });
  }
  setFocusProxy(combo_);
  // The list of the column as its drop-down hook fills it now.
  filling_ = true;
  column_->DropDown();
  for (const TGridPickItem& item : column_->PickList())
    combo_->addItem(FromUtf8(item.Text).trimmed());
  combo_->setCurrentIndex(-1);
  if (column_->HasEditStyle(gesMultiSelect))
    if (auto* model = qobject_cast<QStandardItemModel*>(combo_->model())) {
      // A list of check marks: each line shows whether its item is chosen; a mark set or
      // cleared goes to the column at once.
      for (int i = 0; i < model->rowCount(); ++i) {
        QStandardItem* item = model->item(i);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setData(column_->ItemChosen(i) ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
      }
      connect(model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (filling_) return;
        Mark(item->row(), item->checkState() == Qt::Checked);
      });
    }
  filling_ = false;
  combo_->lineEdit()->installEventFilter(this);
  connect(combo_->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& typed) { Search(typed); });
  connect(combo_, &QComboBox::activated, this, [this](int index) { Choose(index); });
}

bool TGridPickEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == combo_->lineEdit() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      emit Confirmed();
      return true;
    }
    if (key == Qt::Key_Escape) {
      emit Cancelled();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QString TGridPickEdit::Text() const {
  return combo_->currentText();
}

void TGridPickEdit::SetText(const QString& text) {
  combo_->setEditText(text);
}

void TGridPickEdit::Search(const QString& typed) {
  found_ = column_->FindPickItem(ToUtf8(typed));
  if (found_ < 0) return;
  // The line found stands out in the open list; the typed text stays as it is.
  QAbstractItemView* view = combo_->view();
  view->setCurrentIndex(combo_->model()->index(found_, 0));
  view->scrollTo(view->currentIndex());
}

void TGridPickEdit::Mark(int index, bool chosen) {
  if (!column_->ChooseItem(index, chosen)) {
    // Refused: the line shows the column's answer again.
    filling_ = true;
    if (auto* model = qobject_cast<QStandardItemModel*>(combo_->model()))
      model->item(index)->setCheckState(column_->ItemChosen(index) ? Qt::Checked : Qt::Unchecked);
    filling_ = false;
    return;
  }
  picked_ = true;
  combo_->setEditText(FromUtf8(column_->DisplayText()));
}

void TGridPickEdit::Choose(int index) {
  if (filling_ || index < 0 || index >= static_cast<int>(column_->PickList().size())) return;
  if (column_->HasEditStyle(gesMultiSelect)) {
    // A line chosen from a list of check marks turns its mark over.
    if (auto* model = qobject_cast<QStandardItemModel*>(combo_->model())) {
      QStandardItem* item = model->item(index);
      item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
      return;
    }
  }
  column_->Pick(index);
  picked_ = true;
  // The cell shows what the column made of the line.
  combo_->setEditText(FromUtf8(column_->DisplayText()));
}
