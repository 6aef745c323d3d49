// The script library "Locks" (library id 20003): data-edit lock schemes built in memory by
// scripts: schemes, locks with their operation and field entries. A scheme built here is the
// same object the lock machinery applies to a layer.
#pragma once

#include "com-face/BaseImpl.h"

class ILockSchema;
class ILockInfo;
class IActionInfo;
class ILockFieldInfo;

//! The lock factory of scripts.
class ILocksHelper : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{42F110C9-502E-426B-882D-0483D3CA8458}");
  //! A new empty lock scheme.
  virtual Ref<ILockSchema> CreateLockSchema() = 0;
  //! A new lock with a name and order, a new deciding-controller object and no entries.
  virtual Ref<ILockInfo> CreateLock(const std::string& name, int order) = 0;
  //! A new operation entry.
  virtual Ref<IActionInfo> CreateActionInfo(int layerAction, int lockAction,
                                            const std::string& path) = 0;
  //! A new field entry.
  virtual Ref<ILockFieldInfo> CreateFieldInfo(const std::string& fieldName, int lockAction) = 0;
};

//! The lock factory; holds nothing.
class TLocksHelper : public TBaseObject, public virtual ILocksHelper {
 public:
  QUILLON_CLASS(TLocksHelper, TBaseObject)
  Ref<ILockSchema> CreateLockSchema() override;
  Ref<ILockInfo> CreateLock(const std::string& name, int order) override;
  Ref<IActionInfo> CreateActionInfo(int layerAction, int lockAction,
                                    const std::string& path) override;
  Ref<ILockFieldInfo> CreateFieldInfo(const std::string& fieldName, int lockAction) override;
};

//! The library Locks.
class TLocksImpl : public TBaseImpl {
 public:
  static constexpr TGUID CLSID = TGUID::Parse("{5C857EDE-D14B-4608-9B56-E68C1A142F90}");
  static constexpr uint16_t kLibraryId = 20003;
  uint16_t LibraryId() override { return kLibraryId; }
  void DoDeclareTypes(IABLTypeBuilder& builder) override;
  bool DoCallMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                    uint16_t argCount) override;
  TInterfaceQuery TypeInterface(uint16_t typeId) override;
};
