// "System.LockSchemas" and "System.Locks": the stored lock schemas and locks by name, each
// request building a new schema or lock over its description.
#pragma once

#include "workflow/DescriptionLayerFactory.h"

//! "System.LockSchemas" ("Блокировки"): a new TEntityBasedLockSchema over the schema of a name
//! ("ИмяСхемы" of "Платформа.Блокировки.Схемы").
class TLockSchemaFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TLockSchemaFactory, TDescriptionLayerFactory)
  TLockSchemaFactory();

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  //! Raises "Схема блокировок под названием " + name + " отсутствует".
  [[noreturn]] void NoRecord(const std::string& name) override;
};

//! "System.Locks" ("ОписанияБлокировок"): a new lock over the description of a name
//! ("НаименованиеБлокировки" of "Платформа.Блокировки.ОписанияБлокировок").
class TLockFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TLockFactory, TDescriptionLayerFactory)
  TLockFactory();

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  //! Raises "Блокировка под названием " + name + " отсутствует".
  [[noreturn]] void NoRecord(const std::string& name) override;
};

namespace Ulocks {
//! Name of the lock-schema factory.
inline constexpr const char* kLockSchemaFactoryName = "System.LockSchemas";
//! Name of the lock factory.
inline constexpr const char* kLockFactoryName = "System.Locks";
//! The lock unit's start-up registration: the list classes of the lock layers and the two
//! factories.
void RegisterLockComponents();
//! What RegisterLockComponents registers.
TRegisteredNames LockComponentsNames();
}  // namespace Ulocks
