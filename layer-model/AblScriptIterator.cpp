/*
 * Resolves a settings folder once, at construction, then scans its values by index. The index
 * starts at -1 and HasNext advances it before testing, so call HasNext exactly once before each
 * Next; a second call skips a script.
 */
#include "layer-model/AblScriptIterator.h"

#include "layer-model/ProjectUtils.h"
#include "platform/core/CoreBase.h"

TAblScriptIterator::TAblScriptIterator(const std::string& FolderPath) {
  Ref<IRegistry> registry = Supports<IRegistry>(Uprojectutils::GetHostApplication());
  if (!registry) return;
  node_ = registry->GetRootNode()->GetNode(Uprojectutils::ExpandRootMacro(FolderPath));
  // A missing folder leaves the node null, the same state as no registry, so HasNext needs just
  // one test.
  if (!node_->Exists()) node_ = nullptr;
}

bool TAblScriptIterator::HasNext() {
  ++index_;
  if (!node_) return false;
  const int count = node_->GetValueCount();
  while (index_ < count) {
    if (node_->GetValueByIndex(index_)->GetKind() == rekScript) return true;
    ++index_;
  }
  return false;
}

Ref<IInterface> TAblScriptIterator::Next() {
  if (!node_) throw EIndexOutOfBoundsException(ClassName(), index_, "Next");
  return Ref<IInterface>(MakeRef<TStringValue>(node_->GetValueByIndex(index_)->GetName()));
}

void TAblScriptIterator::Remove() {
  throw ENotImplemented(ClassName(), "", "Remove");
}
