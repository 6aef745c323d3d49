/*
 * Lists the files attached to one document and carries out the attach, detach, reject and save
 * commands on them. Load keeps the document's ID and the rights check, and Reload fills the grid
 * from the database. The commands on an existing file take their IDs from the grid's current row;
 * those that change data run through Write, which reports a failure and reloads. Execute wraps
 * Load in a modal run and then releases the rows and the check. At the end the window is
 * registered both as a control and, behind a face without Qt types, as a dialog.
 */
#include "workflow/ui/LinkFileView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "layer-runtime/manager/LayersManager.h"
#include "platform/dataset/Field.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;

namespace {

// Looked up at each use, so a lost connection shows as an exception at that moment. The returned
// reference is not counted: use it within the call and do not store it.
TQueryManager& Database() {
  TLayersManager* manager = GetLayersManager();
  Ref<TQueryManager> db = manager ? manager->GetQueryManager() : nullptr;
  if (!db) throw EBaseException("TfLinkFileView", "Нет соединения с базой данных", "Database");
  return *db;
}

}  // namespace

TfLinkFileView::TfLinkFileView(QWidget* parent) : TForm(parent) {
  setObjectName("fLinkFileView");
  SetCaption("Прикреплённые файлы");
  resize(720, 360);
  auto* layout = new QVBoxLayout(this);
  cgFiles = new TCoolGrid(this);
  cgFiles->setObjectName("cgFiles");
  cgFiles->SetReadOnly(true);
  // The commands act on a whole file, so a whole row is selected and not a cell.
  cgFiles->SetOptions(cgFiles->Options() | TCoolGrid::goRowSelect);
  layout->addWidget(cgFiles);
  auto* buttons = new QHBoxLayout;
  // Buttons join the row in the order of these calls; the stretch added before btnClose sets it
  // apart at the right.
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    buttons->addWidget(b);
    return b;
  };
  btnAttach = button("btnAttach", "Прикрепить…");
  btnDetach = button("btnDetach", "Открепить");
  btnReject = button("btnReject", "Отклонить");
  btnSave = button("btnSave", "Сохранить как…");
  buttons->addStretch();
  btnClose = button("btnClose", "Закрыть");
  layout->addLayout(buttons);
  connect(btnAttach, &QPushButton::clicked, this, [this] { Attach(); });
  connect(btnDetach, &QPushButton::clicked, this, [this] {
    // Current fills both IDs, but detaching and rejecting go by the link. Without a current row
    // nothing is written or reloaded.
    int64_t link = 0, packet = 0;
    if (Current(link, packet))
      Write([&] { Uattachedfiles::Detach(Database(), document_, link, check_); });
  });
  connect(btnReject, &QPushButton::clicked, this, [this] {
    int64_t link = 0, packet = 0;
    if (Current(link, packet))
      Write([&] { Uattachedfiles::Reject(Database(), document_, link, check_); });
  });
  connect(btnSave, &QPushButton::clicked, this, [this] { SaveAs(); });
  // Writes take effect as their buttons are pressed, so closing has nothing left to confirm or
  // undo.
  connect(btnClose, &QPushButton::clicked, this, [this] { SetModalResult(mrOK); });
}

TfLinkFileView::~TfLinkFileView() {
  // The grid is a child that Qt deletes after this body, so it can still be told to let go of its
  // rows here.
  cgFiles->SetDataSet(nullptr);
}

void TfLinkFileView::Load(int64_t document, const Uattachedfiles::TFileRights& rights,
                          Uattachedfiles::TRightsCheck check) {
  // Stored before Reload, which queries by document_. The rights set three buttons; btnSave is not
  // among them.
  document_ = document;
  check_ = std::move(check);
  btnAttach->setEnabled(rights.Attach);
  btnDetach->setEnabled(rights.Detach);
  btnReject->setEnabled(rights.Reject);
  Reload();
}

int TfLinkFileView::Execute(int64_t document, const Uattachedfiles::TFileRights& rights,
                            Uattachedfiles::TRightsCheck check) {
  Load(document, rights, std::move(check));
  // The window can be run again, and btnClose left mrOK from the run before.
  SetModalResult(mrNone);
  const int result = ShowModal();
  // The window outlives the run, so the rows and whatever the check has captured are released now.
  cgFiles->SetDataSet(nullptr);
  check_ = nullptr;
  return result;
}

void TfLinkFileView::Reload() {
  cgFiles->SetDataSet(Uattachedfiles::FilesSet(Database(), document_));
  // Names and dates are read whole.
  cgFiles->resizeColumnsToContents();
  cgFiles->SyncWithCursor();
}

bool TfLinkFileView::Current(int64_t& link, int64_t& packet) const {
  const Ref<TStaticSet>& data = cgFiles->DataSet();
  // On false the two outputs stay as the caller set them.
  if (!data || data->RecordCount() == 0) return false;
  link = data->FieldByName("LinkID")->AsLargeInt();
  packet = data->FieldByName("PacketID")->AsLargeInt();
  return true;
}

void TfLinkFileView::Write(const std::function<void()>& write) {
  try {
    write();
  } catch (const std::exception& e) {
    Umodalhost::ShowMessage(e.what());
  }
  // Outside the try, so the grid is read again after a failure too. An exception from the reload
  // itself goes to the caller.
  Reload();
}

void TfLinkFileView::Attach() {
  std::string path;
  if (!Umodalhost::FileDialog(TModalKind::OpenFile, "Прикрепить файл", "", path) || path.empty())
    return;
  Write([&] {
    // Tried inside Write, so that an unreadable file is shown as a message like other failures.
    // The probing stream is closed before AttachFile gets the path. For "/tmp/act.pdf" the name
    // passed on is "act.pdf".
    if (!std::ifstream(path, std::ios::binary))
      throw EBaseException("TfLinkFileView", "Не удалось прочитать файл " + path, "Attach");
    // Into the database in segments, never whole in memory.
    Uattachedfiles::AttachFile(Database(), document_,
                               std::filesystem::path(path).filename().string(), path, check_);
  });
}

void TfLinkFileView::SaveAs() {
  int64_t link = 0, packet = 0;
  if (!Current(link, packet)) return;
  // The stored name goes into the dialog as its starting value and comes back replaced by the
  // chosen path.
  std::string path = cgFiles->DataSet()->FieldByName("Name")->AsString();
  if (!Umodalhost::FileDialog(TModalKind::SaveFile, "Сохранить файл", "", path) || path.empty())
    return;
  // Not run through Write: saving a copy changes no rows, so the grid needs no reload. The content
  // is found by packet, not by link.
  try {
    // In segments; put in place only when its size and digest match the stored ones.
    Uattachedfiles::SaveContent(Database(), packet, path);
  } catch (const std::exception& e) {
    Umodalhost::ShowMessage(e.what());
  }
}

namespace {
// The Qt-free face of the viewer, made by class name: it owns its window.
class TLinkFileViewFace : public TInterfacedObject, public ILinkFileView {
 public:
  TLinkFileViewFace() : window_(new TfLinkFileView) {}
  // The pointer turns null if Qt has already destroyed the window, and deleting null does nothing.
  ~TLinkFileViewFace() override { delete window_.data(); }
  void Set_Project(const Ref<IInterface>& project) override { project_ = project; }
  void Show(int, int64_t documentId, const Variant&, int16_t mayAttach, int16_t mayDetach,
            int16_t mayReject, int) override {
    if (!window_) return;
    // Nonzero flags count as permission: -1, 0, 1 allow attaching and rejecting but not detaching.
    // The check is copied, so one SetRightsCheck before the first Show serves later ones as well.
    window_->Execute(documentId, {mayAttach != 0, mayDetach != 0, mayReject != 0}, check_);
  }
  void SetRightsCheck(Uattachedfiles::TRightsCheck check) override { check_ = std::move(check); }

 private:
  QPointer<TfLinkFileView> window_;
  Ref<IInterface> project_;
  Uattachedfiles::TRightsCheck check_;
};
}  // namespace

void Ulinkfileview::Register() {
  Ucontrolclasses::RegisterControlClass(Uattachedfiles::kViewerClass,
                                        [](QObject* owner, QWidget* parent) {
                                          auto* window = new TfLinkFileView(parent);
                                          Ucontrolclasses::InitControl(window, owner, parent);
                                          return static_cast<QWidget*>(window);
                                        });
  Umodalhost::RegisterDialogClass(Uattachedfiles::kViewerClass, []() -> Ref<IInterface> {
    // Widgets cannot be made without a QApplication; the cast also gives null when there is no
    // application object at all.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return Ref<IInterface>(Ref<ILinkFileView>(MakeRef<TLinkFileViewFace>()));
  });
}

std::vector<std::string> Ulinkfileview::RegisteredNames() {
  return {Uattachedfiles::kViewerClass};
}

namespace {
// The viewer is registered when the program loads this library.
const Uuistartup::TUiStartupRow kLinkFileViewRow{
    {"Ulinkfileview::Register", &Ulinkfileview::Register, &Ulinkfileview::RegisteredNames}};
}  // namespace
