// The script library "Versions" (library id 20001): data versions of layers and the assemblies
// that group them, through the versions service and the version locker of the layer runtime.
// Its records (assembly types, assemblies, versions, versions in assemblies, subordinate
// assemblies) are entities of the core library, so scripts read their attributes by name too.
#pragma once

#include "com-face/BaseImpl.h"

//! The library Versions.
class TVersionsImpl : public TBaseImpl {
 public:
  static constexpr TGUID CLSID = TGUID::Parse("{632754A4-4030-4F8A-B7BD-760901BD70B0}");
  static constexpr uint16_t kLibraryId = 20001;
  //! The bits of the copy options of "КопироватьСборкуСНовымНомером".
  static constexpr int kCopySubAssemblies = 1;
  static constexpr int kCopyVersions = 2;

  uint16_t LibraryId() override { return kLibraryId; }
  //! "опцКопироватьПодчиненныеСборки" = "1", "опцКопироватьВерсии" = "2".
  void DoDeclareConstants(IABLConstantsBuilder& builder) override;
  void DoDeclareTypes(IABLTypeBuilder& builder) override;
  bool DoCallMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                    uint16_t argCount) override;
  bool DoAssignMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                      uint16_t argCount) override;
  TInterfaceQuery TypeInterface(uint16_t typeId) override;

  //! The option set of the versions service for a script's copy options: bit 0 copies the
  //! subordinate assemblies, bit 1 the versions; other bits are ignored.
  static uint8_t CopyOptions(int32_t scriptOptions);

 private:
  bool CallRoot(IABLCallContext& context, int32_t number);
  bool CallAssembly(IABLCallContext& context, int32_t number);
  bool CallVersion(IABLCallContext& context, int32_t number);
  bool CallEntry(IABLCallContext& context, int32_t number);
  bool CallService(IABLCallContext& context, int32_t number, uint16_t argCount);
  bool CallLocker(IABLCallContext& context, int32_t number);
};
