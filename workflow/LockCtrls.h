// The objects that carry the controllers deciding whether a lock fired: the lock's evented
// object, whose one delegate asks every connected controller.
#pragma once

#include "platform/events/EventedObject.h"
#include "workflow/LockInterfaces.h"

//! The delegate of a lock's controllers: the lock fired when every answering controller says so
//! (true when nothing is connected).
class TLockControllerDelegate : public TControllerDelegate, public virtual ILockController {
 public:
  QUILLON_CLASS(TLockControllerDelegate, TControllerDelegate)
  explicit TLockControllerDelegate(std::string eventName = {}, int option = 4)
      : TControllerDelegate(std::move(eventName), option) {}
  //! Asks the connected controllers in order: a lock controller only while the answer is still
  //! true (it gets the no-cache flag), any other controller always, with "Слой",
  //! "ГлавныйСлой" (and "$Платформа.DisableLog" below log level 4); its "Результат", when
  //! present, is folded in by AND, and "ЗапретитьКэшированиеРезультата" = true sets no-cache.
  bool IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, bool& noCache) override;

 protected:
  //! Reads "ГлавныйСлой" and "Слой", writes "Результат" and, when no-cache was set,
  //! "ЗапретитьКэшированиеРезультата" = true.
  void DoPerform(const Ref<IParamValues>& params) override;
};

//! The controller object of a lock built from its description: an evented object whose
//! controllers decide whether the lock fired. Every new event delegate is a new
//! TLockControllerDelegate that replaces the one the object asks.
class TLockCtrls : public TEventedObject, public virtual ILockController {
 public:
  QUILLON_CLASS(TLockCtrls, TEventedObject)
  //! False without a delegate, else the delegate's answer.
  bool IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, bool& noCache) override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  Ref<TLockControllerDelegate> delegate_;
};
