/*
 * Keeps the text, caption and icon of each modal request and answers mrOK at once, so tests can
 * check what would have been shown.
 */
#include "layer-model/tests/RecordingModalHost.h"

#include "platform/host/ModalHost.h"

namespace {

class TRecordingModalHost : public TInterfacedObject, public IModalHost {
 public:
  int Execute(const TModalRequest& request) override {
    shown.push_back({request.Text, request.Caption, request.Icon});
    return mrOK;
  }
  std::vector<TRecordedRequest> shown;
};

}  // namespace

struct TRecordingModalHostScope::TImpl {
  Ref<TRecordingModalHost> host = MakeRef<TRecordingModalHost>();
  // Must stay below host: members are built in declaration order, and this initialiser reads host.
  TModalHostScope scope{Ref<IModalHost>(host)};
};

TRecordingModalHostScope::TRecordingModalHostScope() : impl_(std::make_unique<TImpl>()) {}
TRecordingModalHostScope::~TRecordingModalHostScope() = default;

const std::vector<TRecordedRequest>& TRecordingModalHostScope::Shown() const {
  return impl_->host->shown;
}
