// Layers of a kind of their own that the layer factory "System.Layers" makes beside the layers of
// prototypes (the accounting registers). The kind's folder lies above the layer: it registers its
// maker in the object registry at start-up, and the factory and the save reach it only through
// the interfaces here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/GlobalVars.h"
#include "platform/core/Interface.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/LayerInterfaces.h"

//! Makes the layers of one kind by name.
class ILayerKind : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3F6A9C21-8B47-4E0D-A1C3-5D92E7B40F18}");
  //! Whether the kind makes a layer of this name.
  virtual bool Makes(const std::string& name) = 0;
  //! The names of every layer the kind makes.
  virtual std::vector<std::string> Names() = 0;
  //! A new layer of the name with the creation options; nil when the kind does not make it.
  virtual Ref<ILayer> Make(const std::string& name, uint8_t options) = 0;
};

//! A layer joined to another's save ("JoinedLayers" of its context) that is no layer object of
//! its own: it writes in the save's unit of work and accepts its changes after it.
class IJoinedLayer : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B7D04E58-2C19-4A6F-9E83-61F5A2C7D934}");
  virtual void SaveJoined() = 0;
  virtual void CancelJoined() = 0;
  virtual void CommitJoined() = 0;
};

namespace Ulayerkind {
//! The name the accounting registers register their layer kind under.
inline constexpr const char* kRegisters = "System.Layers.Registers";
//! The kind registered under `name`; nil in a process without it.
inline Ref<ILayerKind> Registered(const char* name) {
  return Uglobalvars::ObjectFactory()->GetSingletonAs<ILayerKind>(name);
}
}  // namespace Ulayerkind
