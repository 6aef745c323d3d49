// Host variables: the named-value collection (IVariables) that scripts, the host and the
// layers' contexts pass around.
#pragma once

#include <string>
#include <vector>

#include "platform/host/HostInterfaces.h"

//! Creates host variables objects (the host library's class of that name).
class CoVariables {
 public:
  //! A new empty variables object.
  static Ref<IVariables> Create();
};

//! The variables object: names compared ignoring case, kept in insertion order.
class TVariables : public TInterfacedObject, public IVariables {
 public:
  Variant GetValue(const std::string& name) override;
  void SetValue(const std::string& name, const Variant& value) override;
  bool Exists(const std::string& name) override;
  bool Delete(const std::string& name) override;
  void Clear() override;
  int Count() override;
  std::string GetName(int index) override;
  Variant GetValueByIndex(int index) override;
  void AddAll(const Ref<IVariables>& source) override;
  void Assign(const Ref<IVariables>& source) override;
  Variant Pack() override;
  void Unpack(const Variant& packed) override;

 private:
  int IndexOf(const std::string& name) const;

  struct Item {
    std::string name;
    Variant value;
  };
  std::vector<Item> items_;
};
