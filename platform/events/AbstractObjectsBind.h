// Object binds: named object slots whose controllers are connected and disconnected together.
// A bind added to an evented object with AddAspect is an aspect of it.
#pragma once

#include <string>
#include <vector>

#include "platform/events/EventedObject.h"

//! An objects bind.
class IObjectsBind : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4E73C71B-0094-477F-BCB1-C58CD3AE79EA}");
  //! The object in a slot (nil for an empty slot or a name the bind does not declare).
  virtual Ref<IObject> Get_Obj(const std::string& name) = 0;
  //! Puts an object into a slot (a name the bind does not declare is logged and ignored).
  virtual void Set_Obj(const std::string& name, const Ref<IObject>& object) = 0;
  //! Connects the bind; answers whether every declared slot holds an object.
  virtual bool Connect() = 0;
  //! Disconnects the bind.
  virtual void Disconnect() = 0;
  //! Reconnects what concerns the slot `name`.
  virtual void ReconnectObjects(const std::string& name) = 0;
  //! Disconnects what concerns the slot `name`.
  virtual void DisconnectObjects(const std::string& name) = 0;
  //! Disconnects, then empties every slot.
  virtual void Clear() = 0;
  //! The state left by the last Connect or Disconnect.
  virtual bool IsConnected() = 0;
};

//! Base of binds: one slot per object name given at construction (names compared ignoring
//! case); subclasses connect and disconnect in the two hooks.
class TAbstractObjectsBind : public TEventedObject, public virtual IObjectsBind {
 public:
  QUILLON_CLASS(TAbstractObjectsBind, TEventedObject)
  TAbstractObjectsBind() = default;
  //! A bind with one slot per name.
  explicit TAbstractObjectsBind(const std::vector<std::string>& objectNames);

  Ref<IObject> Get_Obj(const std::string& name) override;
  void Set_Obj(const std::string& name, const Ref<IObject>& object) override;
  //! DoReconnectObjects("") then the completeness of the slots; a hook that raises leaves the
  //! bind disconnected and the exception reaches the caller.
  bool Connect() override;
  //! DoDisconnectObjects("").
  void Disconnect() override;
  void ReconnectObjects(const std::string& name) override { DoReconnectObjects(name); }
  void DisconnectObjects(const std::string& name) override { DoDisconnectObjects(name); }
  void Clear() override;
  bool IsConnected() override { return connected_; }

  //! Slot names reach the slots; other names go to the base object.
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  //! The declared slot names in order.
  std::vector<std::string> ObjectNames() const;

 protected:
  //! Connects what concerns slot `name` ("" = everything). Base: nothing.
  virtual void DoReconnectObjects(const std::string& name);
  //! Disconnects what concerns slot `name` ("" = everything). Base: nothing.
  virtual void DoDisconnectObjects(const std::string& name);
  //! Index of a slot, or -1.
  int SlotIndex(const std::string& name) const;
  void DoFinalize() override;

 private:
  struct TSlot {
    std::string Name;
    Ref<IObject> Object;
  };
  std::vector<TSlot> slots_;
  bool connected_ = false;
};
