// The script library "States" (library id 20004): the document workflow for scripts: a
// document's state, a scheme's states, actions and transitions, running an action over a list of
// documents, and the document context with its errors that workflow events hand to scripts.
#pragma once

#include "com-face/BaseImpl.h"

//! The library States.
class TStatesImpl : public TBaseImpl {
 public:
  static constexpr TGUID CLSID = TGUID::Parse("{F5DDB08E-8FBD-4082-8588-5E90620D60E4}");
  static constexpr uint16_t kLibraryId = 20004;
  uint16_t LibraryId() override { return kLibraryId; }
  void DoDeclareTypes(IABLTypeBuilder& builder) override;
  bool DoCallMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                    uint16_t argCount) override;
  TInterfaceQuery TypeInterface(uint16_t typeId) override;
};
