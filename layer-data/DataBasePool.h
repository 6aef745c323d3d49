// Further databases: a layer whose table prefix (or context) names another database reads and
// writes through that database's data access. The pool of those databases belongs to data
// exchange, which registers it in the object registry at start-up; the layers manager reaches it
// here, by its registered name.
#pragma once

#include <string>

#include "platform/core/GlobalVars.h"
#include "platform/core/Interface.h"
#include "platform/core/ObjectFactory.h"

class TLayerDataAccess;

//! The pool of further databases.
class IDataBasePool : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9C3A5E71-2B48-4D06-A1F7-58E0C4B2D913}");
  //! Whether the pool has a database (name compared ignoring case) with a user (login compared
  //! exactly); if so `access` is its data access, owned by the pool (nil when it cannot be built
  //! now: it is tried again on the next call).
  virtual bool DataAccessOf(const std::string& dataBaseName, const std::string& userLogin,
                            TLayerDataAccess*& access) = 0;
  //! Forgets every cached database with its connections.
  virtual void Clear() = 0;
};

namespace Udatabasepool {
//! The class name the pool is registered under in the object registry.
inline constexpr const char* kPoolName = "TDataBasePool";
//! The registered pool; nil while no pool is registered.
inline Ref<IDataBasePool> RegisteredPool() {
  return Uglobalvars::ObjectFactory()->GetSingletonAs<IDataBasePool>(kPoolName);
}
}  // namespace Udatabasepool
