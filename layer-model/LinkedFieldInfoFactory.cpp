/*
 * Turns a kind name into a new linked field in two lookups: the kind gives a class name, and the
 * class name gives the class to instantiate. A process-wide table, guarded by a mutex, gathers
 * further kinds. CreateLinkedFieldInfoFactory copies that table into a fresh factory behind the
 * standard kinds, so kinds registered later do not reach factories already built.
 * TLinkedFieldMaker owns such a factory and hands the context and query manager to the fields that
 * take them.
 */
#include "layer-model/LinkedFieldInfoFactory.h"

#include <mutex>

#include "layer-model/LinkedFieldKinds.h"
#include "platform/core/Text.h"
#include "platform/sql/QueryManager.h"

TLinkedFieldInfoFactory::TLinkedFieldInfoFactory() {
  RegisterKind("SimpleCopy", TSimpleCopyLinkedInfo::StaticClass());
  RegisterKind("SimpleNullCopy", TSimpleNullCopyLinkedInfo::StaticClass());
  RegisterKind("Sum", TSumFieldsLinkedInfo::StaticClass());
  RegisterKind("ActiveSum", TActiveSumFieldsLinkedInfo::StaticClass());
  RegisterKind("Sub", TSubFieldsLinkedInfo::StaticClass());
  RegisterKind("ActiveSub", TActiveSubFieldsLinkedInfo::StaticClass());
  RegisterKind("Multiply", TMultiplyFieldsLinkedInfo::StaticClass());
  RegisterKind("PercentValue", TPercentValueLinkedInfo::StaticClass());
  RegisterKind("PercentValueWithNull", TPercentValueWithNullLinkedInfo::StaticClass());
  RegisterKind("QuarterMonth", TQuarterMonthLinkedInfo::StaticClass());
  RegisterKind("Expression", TExpressionListLinkedInfo::StaticClass());
}

void TLinkedFieldInfoFactory::RegisterKind(const std::string& kind, ClassRef cls) {
  // The class is checked before the name, so an unsuitable class raises even when the kind is
  // already registered.
  if (!cls || !cls->InheritsFrom(TLinkedFieldInfo::StaticClass()))
    throw EBaseException("TLinkedFieldInfoFactory.RegisterKind: класс вида \"" + kind +
                         "\" не является связанным полем");
  for (const std::string& row : names_) {
    std::string name, value;
    Text::SplitNameValue(row, name, value);
    // The first registration wins: a later "sum" leaves the standard "Sum" and its class in place.
    if (Text::SameText(name, kind)) return;
  }
  classes_.push_back(cls);
  names_.push_back(kind + "=" + cls->ClassName());
}

void TLinkedFieldInfoFactory::RegisterKinds(const THandlerInfo* table, int highIndex) {
  // highIndex is the last valid index, not a count; -1 registers nothing.
  for (int i = 0; i <= highIndex; ++i) RegisterKind(table[i].Name, table[i].Class);
}

int TLinkedFieldInfoFactory::IndexOfClassName(const std::string& className) const {
  for (size_t i = 0; i < classes_.size(); ++i)
    if (Text::SameText(classes_[i]->ClassName(), className)) return static_cast<int>(i);
  return -1;
}

Ref<TLinkedFieldInfo> TLinkedFieldInfoFactory::CreateInfo(const std::string& kind) const {
  for (const std::string& row : names_) {
    std::string name, className;
    Text::SplitNameValue(row, name, className);
    if (!Text::SameText(name, kind)) continue;
    const int index = IndexOfClassName(className);
    if (index < 0) return nullptr;
    Ref<IObject> object = classes_[static_cast<size_t>(index)]->CreateInstance();
    return Ref<TLinkedFieldInfo>(dynamic_cast<TLinkedFieldInfo*>(object.get()));
  }
  return nullptr;
}

namespace Ulinkedfields {

namespace {
std::mutex& KindsLock() {
  // Built on first use, so registration may run during static initialization in whatever order the
  // libraries load.
  static std::mutex lock;
  return lock;
}
std::vector<THandlerInfo>& Kinds() {
  static std::vector<THandlerInfo> kinds;
  return kinds;
}
}  // namespace

void RegisterLinkedFieldKinds(const THandlerInfo* table, int highIndex) {
  std::lock_guard<std::mutex> guard(KindsLock());
  for (int i = 0; i <= highIndex; ++i) {
    bool known = false;
    // The table is scanned again for each row, so a name repeated within the incoming table is
    // also added once. Classes are not checked here; RegisterKind does that when a factory is
    // built.
    for (const THandlerInfo& row : Kinds())
      known = known || Text::SameText(row.Name, table[i].Name);
    if (!known) Kinds().push_back(table[i]);
  }
}

std::vector<THandlerInfo> RegisteredLinkedFieldKinds() {
  std::lock_guard<std::mutex> guard(KindsLock());
  // The copy is made before the guard releases the lock, so callers can walk it unlocked.
  return Kinds();
}

void ClearRegisteredLinkedFieldKinds() {
  std::lock_guard<std::mutex> guard(KindsLock());
  Kinds().clear();
}

TLinkedFieldInfoFactory CreateLinkedFieldInfoFactory() {
  TLinkedFieldInfoFactory factory;
  const std::vector<THandlerInfo> kinds = RegisteredLinkedFieldKinds();
  // Three rows give a highIndex of 2. The rows come from a copy, so the lock is not held while
  // they are registered.
  if (!kinds.empty()) factory.RegisterKinds(kinds.data(), static_cast<int>(kinds.size()) - 1);
  return factory;
}

}  // namespace Ulinkedfields

// ---- TLinkedFieldMaker --------------------------------------------------------------------------

Ref<TLinkedFieldInfo> TLinkedFieldMaker::CreateLinkedField(const std::string& kind,
                                                           const Ref<IInterface>& context,
                                                           const Ref<TQueryManager>& queryManager) {
  Ref<TLinkedFieldInfo> info = factory_.CreateInfo(kind);
  // The cast of a nil info gives null, so an unknown kind passes through and returns nil.
  if (auto* extended = dynamic_cast<TLinkedFieldInfoEx*>(info.get())) {
    extended->SetContext(context);
    extended->QueryManager = queryManager;
  }
  return info;
}

void TLinkedFieldMaker::AddLink(TLinkedFieldInfo& info, const std::string& paramName,
                                const std::string& fieldName, uint8_t flags) {
  // Call order matters to some kinds: "ActiveSum" computes its last link, and "Sub" subtracts the
  // others from its first.
  info.AddLink(paramName, fieldName, flags);
}
