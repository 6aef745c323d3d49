// The script library "Views" (library id 20002): the views that reach scripts from elsewhere
// (event parameters): read and rename a view, refresh it, the control it wraps, and the element
// views of a composite view. It declares no root, so it makes nothing by itself.
#pragma once

#include "com-face/BaseImpl.h"

//! The library Views.
class TViewsImpl : public TBaseImpl {
 public:
  static constexpr TGUID CLSID = TGUID::Parse("{AD45BF6C-8A1A-49C3-B8DE-40A2F8C642A9}");
  static constexpr uint16_t kLibraryId = 20002;
  uint16_t LibraryId() override { return kLibraryId; }
  void DoDeclareTypes(IABLTypeBuilder& builder) override;
  bool DoCallMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                    uint16_t argCount) override;
  bool DoAssignMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                      uint16_t argCount) override;
  TInterfaceQuery TypeInterface(uint16_t typeId) override;
};
