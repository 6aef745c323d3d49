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
