#pragma once
// The link editor's window over the test database: the form registered as the dialog class, the
// questions answered by a scripted modal host, and the form behind the face a run hands back.

#include <gtest/gtest.h>

#include "designer/links/tests/LinkEditorFixture.h"
#include "designer/ui/LayerLinkEditorForm.h"
#include "platform/host/ModalHost.h"

namespace Ulinkeditortest {

inline TfrmLayersLinkEditor* FormOf(const Ref<IInterface>& face) {
  auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
  return adapter ? dynamic_cast<TfrmLayersLinkEditor*>(adapter->Form()) : nullptr;
}

class LinkEditorFormTest : public LinkEditorTest {
 protected:
  void SetUp() override {
    LinkEditorTest::SetUp();
    Ulayerlinkeditorform::Register();
  }
  Ref<TScriptedModalHost> Modal =
      MakeRef<TScriptedModalHost>([](const std::string& failure) { ADD_FAILURE() << failure; });
  TModalHostScope Scope{Modal};
};

}  // namespace Ulinkeditortest
