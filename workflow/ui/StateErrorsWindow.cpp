/*
 * Shows error rows in a modal grid and turns the user's choice into mrOK or mrCancel. Execute
 * copies the rows into a dataset, binds it to the grid with three columns, waits in ShowModal and
 * unbinds it again. While the window is up, two grid callbacks read the level field and get its
 * picture and wording from LevelPicture. Callers can reach the window by class name: the start-up
 * row runs Register, whose dialog factory makes a face object that owns a window and forwards
 * Execute to it.
 */
#include "workflow/ui/StateErrorsWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include <tuple>

#include "platform/controls/GridColumns.h"
#include "platform/dataset/Field.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/Menus.h"
#include "platform/ui/UiStartup.h"

TfStateErrors::TfStateErrors(QWidget* parent) : TForm(parent) {
  setObjectName("fStateErrors");
  SetCaption("Ошибки");
  resize(760, 320);
  auto* layout = new QVBoxLayout(this);
  cgErrors = new TCoolGrid(this);
  cgErrors->setObjectName("cgErrors");
  cgErrors->SetReadOnly(true);
  cgErrors->SetOptions(cgErrors->Options() | TCoolGrid::goRowSelect);
  Images = new TImageList(this);
  // The order of these two calls fixes the indexes that LevelPicture's answers refer to: the first
  // picture is 0, the second 1.
  Images->Add(style()->standardIcon(QStyle::SP_MessageBoxWarning));
  Images->Add(style()->standardIcon(QStyle::SP_MessageBoxCritical));
  cgErrors->SetRecordImagesAddress(static_cast<qlonglong>(reinterpret_cast<intptr_t>(Images)));
  // The set is null until the first Execute, hence the test. A null level, or one for which
  // LevelPicture answers false, adds no index, so the row gets no picture.
  cgErrors->OnGetImageIndex = [this](QObject*, std::vector<int>& indexes, std::string& hint) {
    TField* level = rows_ ? rows_->FindField("УровеньОшибки") : nullptr;
    int index = 0;
    if (level && !level->IsNull() && Ustateerrors::LevelPicture(level->AsInteger(), index, hint))
      indexes.push_back(index);
  };
  layout->addWidget(cgErrors);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Отмена", this);
  btnCancel->setObjectName("btnCancel");
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  // The buttons only set the modal result; Execute gets the answer from ShowModal.
  connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOK); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

int TfStateErrors::Execute(const std::string& caption,
                           const std::vector<Ustateerrors::TErrorRow>& rows) {
  SetCaption(QString::fromStdString(caption));
  // A new set for each call, so rows of an earlier Execute cannot mix with these.
  rows_ = MakeRef<TStaticSet>();
  rows_->CreateField("Документ", ftString, 250)->SetDisplayLabel("Документ");
  rows_->CreateField("Ошибка", ftString, 1000)->SetDisplayLabel("Ошибка");
  rows_->CreateField("УровеньОшибки", ftInteger, 0)->SetDisplayLabel("Уровень");
  rows_->Open();
  for (const Ustateerrors::TErrorRow& row : rows) {
    rows_->Append();
    rows_->FieldByName("Документ")->SetAsString(row.Document);
    rows_->FieldByName("Ошибка")->SetAsString(row.Text);
    rows_->FieldByName("УровеньОшибки")->SetAsInteger(row.Level);
    rows_->Post();
  }
  // Appending leaves the cursor on the last row; this moves it back to the top before the grid is
  // bound.
  rows_->First();
  cgErrors->SetDataSet(rows_);
  // The columns wide enough to read; the level in words beside its picture.
  Ref<TGridColumns> columns = MakeRef<TGridColumns>(rows_);
  // The widths add up to 220 + 360 + 110 = 690, within the window's initial 760.
  const std::tuple<const char*, const char*, int> shown[] = {
      {"Документ", "Документ", 220}, {"Ошибка", "Ошибка", 360}, {"УровеньОшибки", "Уровень", 110}};
  for (const auto& [field, title, width] : shown) {
    TGridColumn& column = columns->Add();
    column.SetFieldName(field);
    column.SetTitleCaption(title);
    column.SetWidth(width);
  }
  // Index 2 is the level column, third in the list above, so reordering that list means changing
  // this index. The text is cleared first, so a null level or a closed dataset shows an empty cell
  // instead of a number.
  columns->Items(2).OnGetText = [](TGridColumn& self, std::string& text) {
    TField* field = self.Field();
    int index = 0;
    text.clear();
    if (field && field->DataSet() && field->DataSet()->Active() && !field->IsNull())
      Ustateerrors::LevelPicture(field->AsInteger(), index, text);
  };
  cgErrors->SetColumns(columns);
  // Clears the answer left by an earlier showing of the same window.
  SetModalResult(mrNone);
  const int result = ShowModal();
  // The grid lets go of the rows here, though rows_ keeps the set until the next Execute.
  cgErrors->SetDataSet(nullptr);
  // The close box is no answer to go on with.
  return result == mrOK ? mrOK : mrCancel;
}

namespace {
// The Qt-free face of the window, made by class name: it owns its window.
class TStateErrorsWindowFace : public TInterfacedObject, public IStateErrorsWindow {
 public:
  // The window is made without a parent, so this object has to delete it.
  TStateErrorsWindowFace() : window_(new TfStateErrors) {}
  ~TStateErrorsWindowFace() override { delete window_.data(); }
  int Execute(const std::string& caption,
              const std::vector<Ustateerrors::TErrorRow>& rows) override {
    if (!window_) throw EControlGone("TfStateErrors", "Окно уже закрыто", "Execute");
    return window_->Execute(caption, rows);
  }

 private:
  // Turns null if the window is destroyed elsewhere: the destructor then deletes nothing, and
  // Execute throws instead of using a dead pointer.
  QPointer<TfStateErrors> window_;
};
}  // namespace

void Ustateerrorswindow::Register() {
  Ucontrolclasses::RegisterControlClass("TfStateErrors", [](QObject* owner, QWidget* parent) {
    auto* window = new TfStateErrors(parent);
    Ucontrolclasses::InitControl(window, owner, parent);
    return static_cast<QWidget*>(window);
  });
  Umodalhost::RegisterDialogClass(Ustateerrors::kErrorsWindowClass, []() -> Ref<IInterface> {
    // Widgets need a QApplication; with none, or with only a QCoreApplication, the factory answers
    // null.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return Ref<IInterface>(Ref<IStateErrorsWindow>(MakeRef<TStateErrorsWindowFace>()));
  });
}

std::vector<std::string> Ustateerrorswindow::RegisteredNames() {
  return {"TfStateErrors"};
}

namespace {
// The window is registered when the program loads this library.
const Uuistartup::TUiStartupRow kStateErrorsWindowRow{{"Ustateerrorswindow::Register",
                                                       &Ustateerrorswindow::Register,
                                                       &Ustateerrorswindow::RegisteredNames}};
}  // namespace
