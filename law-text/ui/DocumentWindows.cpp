#include "law-text/ui/DocumentWindows.h"

#include "platform/ui/ControlClasses.h"
#include "platform/ui/FramerControl.h"
#include "platform/ui/UiStartup.h"
#include "platform/ui/WordEditor.h"

namespace Ulawtextwindows {

void TDocumentWindows::ShowDocument(const std::shared_ptr<TWordMLDocument>& document) {
  // Owned by Qt: the window ends when it is closed; it holds the document, not the other way.
  auto* frame = new TFramerControl();
  frame->setAttribute(Qt::WA_DeleteOnClose);
  frame->setWindowTitle(QStringLiteral("Документ"));
  frame->Show(document);
  frame->resize(frame->sizeHint());
  frame->show();
  frame->Activate();
}

namespace {
THookHandle& Installation() {
  static THookHandle handle;
  return handle;
}

const std::vector<Ucontrolclasses::TControlClass>& Classes() {
  static const std::vector<Ucontrolclasses::TControlClass> classes = {
      {"TWordEditor", Ucontrolclasses::MakeControl<TWordEditor>}};
  return classes;
}

// The editor of word-processing documents as a control class, and the host of the
// application's documents.
const Uuistartup::TUiStartupRow kDocumentWindowsRow{
    {"Ulawtextwindows::RegisterDocumentWindows",
     [] {
       Ucontrolclasses::RegisterControlClasses(Classes());
       Installation() = WordML::InstallDocumentHost(std::make_shared<TDocumentWindows>());
     },
     [] { return Ucontrolclasses::ControlClassNames(Classes()); }}};
}  // namespace

bool Installed() { return static_cast<bool>(Installation()); }

}  // namespace Ulawtextwindows
