// What the layer model asks of the layers manager. The manager lives in the layer runtime, which
// builds on the layer model; the model reaches it through the object registry's singleton
// "TLayersManager", which answers this interface.
#pragma once

#include <string>

#include "platform/core/Interface.h"

//! The layers manager as the layer model sees it.
class ILayersManagerLink : public virtual IInterface {
 public:
  //! The host project bound to the manager (nil until one is bound).
  virtual Ref<IInterface> GetProject() = 0;
  //! The query manager of the main data access (a TQueryManager), or nil before a project.
  virtual Ref<IInterface> GetQueryManagerObject() = 0;
  //! Marks the current budget in the manager's cached budgets list.
  virtual void SetCurrentBudget(int budgetID) = 0;
  //! The manager's store of loaded enumerations (a TEnumStore); nil where there is none.
  virtual Ref<IInterface> GetEnumStoreObject() { return nullptr; }
  //! Drops the process-wide rows of system layers, so that the next opening of a system layer
  //! reads the database again.
  virtual void ResetSystemLayerCache() {}
};

//! Class name under which the layers manager is registered as a singleton.
inline constexpr const char* kLayersManagerClassName = "TLayersManager";
