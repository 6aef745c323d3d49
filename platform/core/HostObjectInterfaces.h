// Interfaces of host objects that the lower packages pass along without depending on the host
// stand-in: the host's variables object (the context of layers, the arguments of scripts) and the
// server kind of a database. The host stand-in (platform/host) implements them.
#pragma once

#include <string>

#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

//! The host's named-value collection handed to scripts (created as CoVariables). Names are
//! compared ignoring case (Cyrillic included) and kept in insertion order.
class IVariables : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6BB402A0-922E-11D5-9B6E-5254AB1A8A09}");
  //! The value of a name; Empty when the name is not held (never an error).
  virtual Variant GetValue(const std::string& name) = 0;
  //! Appends a new name or replaces the value of a held one in place.
  virtual void SetValue(const std::string& name, const Variant& value) = 0;
  //! Whether the name is held.
  virtual bool Exists(const std::string& name) = 0;
  //! Removes a name (later indexes shift); false when it was not held.
  virtual bool Delete(const std::string& name) = 0;
  //! Removes every name.
  virtual void Clear() = 0;
  //! Number of names.
  virtual int Count() = 0;
  //! Name at a 0-based index; raises EIndexOutOfBoundsException outside.
  virtual std::string GetName(int index) = 0;
  //! Value at a 0-based index; raises EIndexOutOfBoundsException outside.
  virtual Variant GetValueByIndex(int index) = 0;
  //! Takes every name of `source` in its order: held names get the source's value in place,
  //! new names are appended.
  virtual void AddAll(const Ref<IVariables>& source) = 0;
  //! Replaces the contents by those of `source`.
  virtual void Assign(const Ref<IVariables>& source) = 0;
  //! The contents packed into one Variant: an array of [name, value] pairs, nested variables
  //! packed the same way.
  virtual Variant Pack() = 0;
  //! Replaces the contents by a packed Variant (the form Pack gives).
  virtual void Unpack(const Variant& packed) = 0;
};

//! The kind of the database server behind an object.
class IDBServ : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{E686A596-6B2C-493F-81B2-AB8977174D0F}");
  //! 0 for the InterBase family (Firebird), 1 for the Oracle-like server.
  virtual int GetServerKind() = 0;
};
