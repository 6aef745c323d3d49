/*
 * Stacks three label bars above two pages, the word editor and a text page listing the bars'
 * states, and switches between the pages. CreateNew makes or loads a document and hands it to
 * Show, which closes the previous one and raises the editor; Close empties the editor and raises
 * the text page. The control keeps no document of its own: Document, Activate and FocusDocument
 * ask the editor each time. Callers that know only IDocumentFrame reach the control through a
 * small forwarding adapter.
 */
#include "platform/ui/FramerControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSize>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"
#include "platform/ui/WordEditor.h"
#include "platform/word/DocumentFrame.h"
#include "platform/word/WordMLDocument.h"

namespace {

QLabel* Bar(QWidget* parent, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setFrameShape(QFrame::StyledPanel);
  label->setContentsMargins(4, 1, 4, 1);
  return label;
}

}  // namespace

TFramerControl::TFramerControl(QWidget* parent)
    : QFrame(parent),
      title_(Bar(this, "Документ")),
      menu_(Bar(this, "Файл   Правка   Вид   Вставка   Формат")),
      tools_(Bar(this, "Сохранить | Печать | Вырезать | Копировать")),
      area_(new QLabel(this)),
      editor_(new TWordEditor(this)),
      pages_(new QStackedWidget(this)) {
  setFrameShape(QFrame::StyledPanel);
  title_->setBackgroundRole(QPalette::Highlight);
  title_->setForegroundRole(QPalette::HighlightedText);
  title_->setAutoFillBackground(true);
  area_->setAlignment(Qt::AlignCenter);
  area_->setWordWrap(true);
  area_->setBackgroundRole(QPalette::Base);
  area_->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(title_);
  layout->addWidget(menu_);
  layout->addWidget(tools_);
  pages_->addWidget(area_);
  pages_->addWidget(editor_);
  layout->addWidget(pages_, 1);
  setFocusProxy(editor_);
  ShowState();
  // An empty page until a document is made from a template.
  CreateNew(QString());
}

QSize TFramerControl::sizeHint() const { return QSize(600, 420); }

QSize TFramerControl::minimumSizeHint() const { return QSize(480, 300); }

// The load comes first and can throw, so template_ and the shown document change only once a new
// document exists.
void TFramerControl::CreateNew(const QString& templatePath) {
  std::shared_ptr<TWordMLDocument> document;
  if (templatePath.isEmpty()) {
    document = TWordMLDocument::Create();
  } else {
    QString path = templatePath;
    // With the program in /opt/app, "forms/a.xml" missing from the working folder becomes
    // /opt/app/forms/a.xml if that file exists; otherwise the path goes on unchanged and FromFile
    // raises the error.
    if (QFileInfo(path).isRelative() && !QFileInfo::exists(path)) {
      const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(path);
      if (QFileInfo::exists(beside)) path = beside;
    }
    document = TWordMLDocument::FromFile(path.toStdString());
  }
  // Kept as given, not as resolved, so the Template property reads back what was written to it.
  template_ = templatePath;
  Show(document);
}

void TFramerControl::Show(std::shared_ptr<TWordMLDocument> document) {
  // Showing the same document again must not close it, hence the comparison; `old` holds a share
  // of the previous one, so it lives until its Close returns.
  if (auto old = editor_->Document(); old && old != document) old->Close();
  editor_->SetDocument(std::move(document));
  pages_->setCurrentWidget(editor_);
}

std::shared_ptr<TWordMLDocument> TFramerControl::Document() const { return editor_->Document(); }

void TFramerControl::Activate() {
  if (auto document = editor_->Document()) document->Activate();
  FocusDocument();
}

// A second call finds no document and just repeats the reset.
void TFramerControl::Close() {
  if (auto document = editor_->Document()) document->Close();
  editor_->SetDocument(nullptr);
  template_.clear();
  pages_->setCurrentWidget(area_);
}

namespace {

//! The document frame over a frame control that may end first.
class TFramerDocumentFrame : public IDocumentFrame {
 public:
  explicit TFramerDocumentFrame(TFramerControl* control) : control_(control) {}
  void CreateNew(const std::string& templatePath) override {
    if (control_) control_->CreateNew(QString::fromStdString(templatePath));
  }
  std::shared_ptr<TWordMLDocument> Document() override {
    return control_ ? control_->Document() : nullptr;
  }
  void Activate() override {
    if (control_) control_->Activate();
  }
  void Close() override {
    if (control_) control_->Close();
  }
  void FocusDocument() override {
    if (control_) control_->FocusDocument();
  }

 private:
  QPointer<TFramerControl> control_;
};

}  // namespace

// Each call makes a new adapter; they are interchangeable, since the weak pointer is all they
// hold.
std::shared_ptr<IDocumentFrame> TFramerControl::DocumentFrame() {
  return std::make_shared<TFramerDocumentFrame>(this);
}

void TFramerControl::FocusDocument() {
  // After Close the editor lies on the hidden page of the stack, so the focus is left where it is.
  if (editor_->Document()) editor_->setFocus();
}

void TFramerControl::SetTitlebar(bool on) {
  titlebar_ = on;
  ShowState();
}

void TFramerControl::SetMenubar(bool on) {
  menubar_ = on;
  ShowState();
}

void TFramerControl::SetToolbars(bool on) {
  toolbars_ = on;
  ShowState();
}

QString TFramerControl::StateText() const {
  auto state = [](bool on) { return on ? QStringLiteral("да") : QStringLiteral("нет"); };
  return QStringLiteral("Заголовок: %1\nМеню: %2\nПанели инструментов: %3")
      .arg(state(titlebar_), state(menubar_), state(toolbars_));
}

// The text is refreshed even while the editor covers it, so that Close has only to switch pages to
// show the current states.
void TFramerControl::ShowState() {
  title_->setVisible(titlebar_);
  menu_->setVisible(menubar_);
  tools_->setVisible(toolbars_);
  area_->setText(StateText());
}

namespace Uframercontrol {

namespace {
const std::vector<Ucontrolclasses::TControlClass>& Classes() {
  // Built on the first call, so the list is ready whatever order the program's static objects are
  // set up in.
  static const std::vector<Ucontrolclasses::TControlClass> classes = {
      {"TFramerControl", Ucontrolclasses::MakeControl<TFramerControl>}};
  return classes;
}

const Uuistartup::TUiStartupRow kFramerRow{
    {"Uframercontrol::RegisterFramerClass", &RegisterFramerClass, &FramerClassNames}};
}  // namespace

void RegisterFramerClass() {
  Ucontrolclasses::RegisterControlClasses(Classes());
}

std::vector<std::string> FramerClassNames() {
  return Ucontrolclasses::ControlClassNames(Classes());
}

}  // namespace Uframercontrol
