// Version locks: rows of "Платформа.Блокировки.БлокировкиВерсий" marking versions of layer data
// closed, either per assembly (every layer of it, or one alias) or per layer version. The locker
// answers scripts; no layer operation consults it by itself.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/LayerInterfaces.h"

class TLayer;
class TQueryManager;

//! The version locker, offered to scripts.
class IVersionLocker : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{1EA8283F-787E-4762-9311-8F8D767CC74A}");
  //! Whether some assembly that holds version `number` of `alias` is locked for all its layers
  //! or for this one.
  virtual bool IsLocked(const std::string& alias, int number) = 0;
  //! The locked versions of `alias` as a comma text ("3,5"; "" when none).
  virtual void GetLockedVersions(const std::string& alias, std::string& text) = 0;
  //! Locks or unlocks version `number` of `alias`, stored at once.
  virtual void SetLock(const std::string& alias, int number, bool lock) = 0;
};

namespace Uversionlocker {
//! The alias of the locks layer.
inline constexpr const char* kLocksAlias = "Платформа.Блокировки.БлокировкиВерсий";
//! The name the locker is registered under in the root registry.
inline constexpr const char* kVersionLockerName = "VersionLocker";
//! Times SetLock tries again when another user's change met its own.
inline constexpr int kSetLockAttempts = 5;
//! Takes the guard row of version locks of `alias` (letter case ignored) in the unit of work open
//! on `queryManager`: whoever changes the locks of an alias takes it first, so a second one waits
//! until the first ends and then reads what it committed. `locksLayerId` is the locks layer's ID.
void TakeLockGuard(TQueryManager& queryManager, int locksLayerId, const std::string& alias);
}  // namespace Uversionlocker

//! The locker over the locks layer and the versions-in-assemblies layer, each made on first use
//! and kept; every question reads the stored rows again, so a lock another user committed is
//! seen by the next question. Refresh reads both again.
class TVersionLocker : public TBaseObject,
                       public virtual IVersionLocker,
                       public virtual IRefreshable {
 public:
  QUILLON_CLASS(TVersionLocker, TBaseObject)
  bool IsLocked(const std::string& alias, int number) override;
  void GetLockedVersions(const std::string& alias, std::string& text) override;
  //! Re-reads the rows in its own unit of work after taking the guard row of the alias, so two
  //! users locking one version at once leave one row; a conflict is tried again a few times and
  //! then reported.
  void SetLock(const std::string& alias, int number, bool lock) override;
  void Refresh() override;

 protected:
  void DoFinalize() override;

 private:
  //! The layer of `alias` with its stored rows read now (made first when `held` is empty).
  static TLayer& Held(Ref<ILayer>& held, const char* alias);
  //! One attempt of SetLock.
  void StoreLock(const std::string& alias, int number, bool lock);

  Ref<ILayer> locks_;
  Ref<ILayer> entries_;
};
