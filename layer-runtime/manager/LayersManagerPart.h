// A part of the layers manager that a floor above the manager makes: the manager creates it
// through a maker the start-up installs, owns it, hands it the query manager and empties it with
// its caches. Callers reach the part through the manager's typed getter, which they instantiate
// where the part's class is known.
#pragma once

#include <functional>
#include <memory>

#include "platform/core/Interface.h"

class TLayersManager;
class TQueryManager;

//! What the layers manager asks of a part it owns.
class ILayersManagerPart {
 public:
  virtual ~ILayersManagerPart() = default;
  //! The manager's query manager changed.
  virtual void SetQueryManager(const Ref<TQueryManager>&) {}
  //! The manager drops its caches (and is about to be destroyed).
  virtual void Clear() {}
};

//! Makes a part for a manager (the manager owns the part and outlives it).
using TLayersManagerPartMaker = std::function<std::unique_ptr<ILayersManagerPart>(TLayersManager&)>;
