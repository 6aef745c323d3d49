/*
 * Collects the errors reported on one document and answers whether work on it may go on; the list
 * is made at the first request, so a context nobody asked or reported to holds none.
 */
#include "workflow/StdDocContext.h"

TStdDocContext::TStdDocContext(Ref<IStatefulDocument> document) : document_(std::move(document)) {}

TStdDocContext::TStdDocContext(Ref<IStatefulDocument> document, const std::string& text,
                               bool canContinue, int code)
    : document_(std::move(document)) {
  AddError(text, canContinue, code);
}

Ref<IList> TStdDocContext::GetErrors() {
  if (!errors_) errors_ = MakeRef<TArrayList>();
  return errors_;
}

void TStdDocContext::AddError(const std::string& text, bool canContinue, int code) {
  GetErrors()->Add(Ref<IInterface>(
      static_cast<IStateError*>(MakeRef<TStdStateError>(text, canContinue, code).get())));
}

bool TStdDocContext::CanContinue() {
  if (!errors_) return true;
  for (int i = 0; i < errors_->Size(); ++i) {
    Ref<IStateError> error = Supports<IStateError>(errors_->Get(i));
    // One blocking error is enough; an entry that is no IStateError is passed over.
    if (error && !error->GetCanContinue()) return false;
  }
  return true;
}
