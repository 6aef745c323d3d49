/*
 * Shows a data set in a read-only grid and lets the user choose one record or several. Execute
 * binds the data, runs the form modally and, after an accepted multiple choice, writes 1 into the
 * mark field of each selected record; then it unbinds the grid. A small Qt-free class owns the
 * form and is what the modal host creates by class name.
 */
#include "layer-runtime/ui/HandbookChoiceForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "layer-model/LayerDescription.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;

TfHandbookChoiceForm::TfHandbookChoiceForm(QWidget* parent) : TForm(parent) {
  setObjectName("fHandbookChoiceForm");
  resize(640, 400);
  auto* layout = new QVBoxLayout(this);
  cgChoice = new TCoolGrid(this);
  cgChoice->setObjectName("cgChoice");
  cgChoice->SetReadOnly(true);
  // Records are chosen whole: a click marks its row, not a cell.
  cgChoice->SetOptions(cgChoice->Options() | TCoolGrid::goRowSelect);
  layout->addWidget(cgChoice);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnCancel = new QPushButton("Отмена", this);
  btnCancel->setObjectName("btnCancel");
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOK); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  // A double click on a record chooses it.
  connect(cgChoice, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) SetModalResult(mrOK);
  });
}

// Also covers an Execute left by an exception, which skips its own unbinding at the end.
TfHandbookChoiceForm::~TfHandbookChoiceForm() {
  // The grid lets go of the data set before the caller's layer can end.
  cgChoice->SetDataSet(nullptr);
}

int TfHandbookChoiceForm::Execute(const Ref<TStaticSet>& data, const std::string& caption,
                                  const std::string& markField, bool& multiSelect) {
  SetCaption(FromUtf8(caption));
  const int options = cgChoice->Options();
  // The flag is set or cleared explicitly each time, so a reused form does not keep the mode of
  // its previous run.
  cgChoice->SetOptions(multiSelect ? options | TCoolGrid::goMultiSelect
                                   : options & ~TCoolGrid::goMultiSelect);
  cgChoice->SetDataSet(data);
  cgChoice->SyncWithCursor();
  const int result = ShowModal();
  // multiSelect works both ways: it asks for the mode and returns the one the grid had when the
  // form closed.
  multiSelect = (cgChoice->Options() & TCoolGrid::goMultiSelect) != 0;
  // In single choice no record is marked; the caller gets the result and the data set's cursor.
  if (result == mrOK && multiSelect && data && data->Active()) {
    // Every row with a chosen cell, whatever the grid's selection behaviour.
    std::vector<int> rows;
    // A selected row yields one index per column. Model rows count from 0 and record numbers from
    // 1, so row 2 in a three-column grid adds 3, 3, 3.
    for (const QModelIndex& index : cgChoice->selectionModel()->selectedIndexes())
      rows.push_back(index.row() + 1);
    // std::unique drops only adjacent repeats, hence the sort; 3, 3, 3 becomes a single 3 and the
    // record is posted once. The list is complete before the cursor moves, so a selection that
    // follows the cursor cannot disturb the loop.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    TField* mark = data->FieldByName(markField);
    const int current = data->RecNo();
    for (int recNo : rows) {
      data->SetRecNo(recNo);
      data->Edit();
      mark->SetAsInteger(1);
      data->Post();
    }
    // Marking moves the cursor, so the earlier record is made current again; a number of 0 or less
    // means there is none to return to.
    if (current > 0) data->SetRecNo(current);
  }
  cgChoice->SetDataSet(nullptr);
  return result;
}

namespace {
// The Qt-free face of the form, made by class name for the reference book: it owns its form.
class THandbookChoiceDialog : public TInterfacedObject, public IRecordChoiceDialog {
 public:
  THandbookChoiceDialog() : form_(new TfHandbookChoiceForm) {}
  ~THandbookChoiceDialog() override { delete form_.data(); }
  int Execute(const Ref<TStaticSet>& data, const std::string& caption, const std::string& markField,
              bool& multiSelect) override {
    // If the form has already been destroyed, the answer is a cancel and multiSelect is left
    // untouched.
    if (!form_) return mrCancel;
    return form_->Execute(data, caption, markField, multiSelect);
  }

 private:
  QPointer<TfHandbookChoiceForm> form_;
};

}  // namespace

void Uhandbookchoiceform::Register() {
  Ucontrolclasses::RegisterControlClass("TfHandbookChoiceForm",
                                        &Ucontrolclasses::MakeControl<TfHandbookChoiceForm>);
  Umodalhost::RegisterDialogClass("TfHandbookChoiceForm", [] {
    return Ref<IInterface>(Ref<IRecordChoiceDialog>(MakeRef<THandbookChoiceDialog>()));
  });
}

std::vector<std::string> Uhandbookchoiceform::RegisteredNames() {
  // Keep in step with the name used twice in Register.
  return {"TfHandbookChoiceForm"};
}

namespace {
// The form is registered when the program loads this library.
const Uuistartup::TUiStartupRow kHandbookChoiceFormRow{{"Uhandbookchoiceform::Register",
                                                        &Uhandbookchoiceform::Register,
                                                        &Uhandbookchoiceform::RegisteredNames}};
}  // namespace
