#include "workflow/StdDocContext.h"

TStdDocContext::TStdDocContext(Ref<IStatefulDocument> document)
    : document_(std::move(document)), errors_(MakeRef<TArrayList>()) {}

Ref<IList> TStdDocContext::GetErrors() {
  return errors_;
}

void TStdDocContext::AddError(const std::string& text, bool ignore, int level) {
  errors_->Add(Ref<IInterface>(
      static_cast<IStateError*>(MakeRef<TStdStateError>(text, ignore, level).get())));
}

bool TStdDocContext::CanContinue() {
  for (int i = 0; i < errors_->Size(); ++i) {
    Ref<IStateError> error = Supports<IStateError>(errors_->Get(i));
    if (error && !error->GetIgnore()) return false;
  }
  return true;
}
