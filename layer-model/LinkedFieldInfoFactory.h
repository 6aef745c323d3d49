// The factory of linked fields: makes a linked field from its kind name. Every factory knows the
// eleven standard kinds; libraries that bring further kinds (the reference books) add them to
// the process-wide table of registered kinds at start-up, and the layer customizer's factory
// registers that table after the standard kinds.
#pragma once

#include <string>
#include <vector>

#include "layer-model/LinkedFieldInfo.h"

//! Kind names to linked-field classes.
class TLinkedFieldInfoFactory {
 public:
  //! Registers "SimpleCopy", "SimpleNullCopy", "Sum", "ActiveSum", "Sub", "ActiveSub",
  //! "Multiply", "PercentValue", "PercentValueWithNull", "QuarterMonth", "Expression".
  TLinkedFieldInfoFactory();

  //! Appends a kind unless one of that name (without regard to case) exists.
  void RegisterKind(const std::string& kind, ClassRef cls);
  //! RegisterKind for every row of a handler table in order.
  void RegisterKinds(const THandlerInfo* table, int highIndex);
  //! A new linked field of the kind (names without regard to case); nil for a kind that is not
  //! registered.
  Ref<TLinkedFieldInfo> CreateInfo(const std::string& kind) const;
  //! The rows kind=class name, in registration order.
  const std::vector<std::string>& Names() const { return names_; }

 private:
  //! Index of the first registered class with that class name (without regard to case), -1.
  int IndexOfClassName(const std::string& className) const;

  std::vector<ClassRef> classes_;
  std::vector<std::string> names_;
};

//! Makes linked fields for code that holds no copy of the layer model (the forms of liblayers.so):
//! every call is virtual, so such code needs only the object.
class ILinkedFieldMaker : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5D0B7E2A-91C3-4F6E-B8A4-2C7E03D9F146}");
  //! A new linked field of the kind (names without regard to case), or nil for a kind not
  //! registered; a linked field that takes a context gets `context` and `queryManager`.
  virtual Ref<TLinkedFieldInfo> CreateLinkedField(const std::string& kind,
                                                  const Ref<IInterface>& context,
                                                  const Ref<TQueryManager>& queryManager) = 0;
  //! Appends a link to a linked field.
  virtual void AddLink(TLinkedFieldInfo& info, const std::string& paramName,
                       const std::string& fieldName, uint8_t flags) = 0;
};

//! The maker over a factory.
class TLinkedFieldMaker : public TInterfacedObject, public ILinkedFieldMaker {
 public:
  explicit TLinkedFieldMaker(TLinkedFieldInfoFactory factory) : factory_(std::move(factory)) {}
  Ref<TLinkedFieldInfo> CreateLinkedField(const std::string& kind, const Ref<IInterface>& context,
                                          const Ref<TQueryManager>& queryManager) override;
  void AddLink(TLinkedFieldInfo& info, const std::string& paramName, const std::string& fieldName,
               uint8_t flags) override;
  const TLinkedFieldInfoFactory& Factory() const { return factory_; }

 private:
  TLinkedFieldInfoFactory factory_;
};

namespace Ulinkedfields {

//! The kind every field of type 13 (a reference) is made of.
inline constexpr const char* kReferenceFieldKind = "LayerData";

//! Adds rows to the process-wide table of further kinds (a row whose name is there already is
//! skipped). Called by the registration procedure of the library that brings the kinds.
void RegisterLinkedFieldKinds(const THandlerInfo* table, int highIndex);
//! The process-wide table of further kinds, in registration order.
std::vector<THandlerInfo> RegisteredLinkedFieldKinds();
//! Empties the process-wide table (tests).
void ClearRegisteredLinkedFieldKinds();
//! A factory with the standard kinds and then every registered further kind.
TLinkedFieldInfoFactory CreateLinkedFieldInfoFactory();

}  // namespace Ulinkedfields
