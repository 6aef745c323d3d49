#include "views/ui/ViewKinds.h"

#include "platform/core/Text.h"
#include "platform/ui/ControlClasses.h"
#include "views/ui/ControlFactory.h"
#include "views/ui/ViewFactories.h"

namespace Uviewkinds {

namespace {
std::vector<TViewKind>& Kinds() {
  static std::vector<TViewKind> kinds;
  return kinds;
}
}  // namespace

void AddViewKind(TViewKind kind) {
  for (TViewKind& existing : Kinds())
    if (Text::SameText(existing.ViewName, kind.ViewName)) {
      existing = std::move(kind);
      // Served at once in place of the earlier row when the registry exists already.
      Uviewfactories::RegisterViewKind(existing, true);
      return;
    }
  Kinds().push_back(std::move(kind));
  // A library loaded after "System.Views" was filled: its kind is served at once.
  Uviewfactories::RegisterViewKind(Kinds().back());
}

const std::vector<TViewKind>& ViewKinds() {
  return Kinds();
}

const TViewKind* FindViewKind(const std::string& viewName) {
  for (const TViewKind& kind : Kinds())
    if (Text::SameText(kind.ViewName, viewName)) return &kind;
  return nullptr;
}

Ref<TControlView> CreateViewOfKind(const TViewKind& kind) {
  QPointer<QWidget> control = TControlDefaultFactory().CreateControlInstance(kind.ControlClass);
  try {
    return kind.Maker(control.data(), true);
  } catch (...) {
    // An adapter that owned the control freed it as it ended; one that failed before taking it
    // left it here.
    delete control.data();
    throw;
  }
}

Ref<TControlView> MakeControlView(QWidget* control, bool owns) {
  if (Ucontrolfactory::IsWindowedContainer(control))
    return MakeRef<TControlCompositeView>(control, owns);
  return MakeRef<TControlView>(control, owns);
}

}  // namespace Uviewkinds
