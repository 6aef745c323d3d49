// What the folders above the layer add to a layer's set-up, installed by the start-up when
// libquillon.so loads:
// - steps every layer runs as it is made, before anything else (the save's target resolver, the
//   natural keys' reference-book resolver); each step installs only what is missing, so that a
//   step undone meanwhile (a test's tear-down) is done again by the next layer;
// - the maker of the controller that carries a header's changed link fields into its owned
//   details (layer-runtime/references), which a layer with owned details connects;
// - the data versions of layers (layer-runtime/versions), which the entity layer factory asks.
#pragma once

#include <functional>
#include <vector>

#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

//! The controller that carries a header's changed link fields into its owned details: a layer
//! made from a prototype replaces the one it copied by one of its own.
class IDetailReferenceCorrector : public virtual IController {
 public:
  QUILLON_INTERFACE_ID("{5E27B0C4-9A13-4F6D-8C52-E1A07D3B96F2}");
};

//! The data versions of layers, as the layer's entity factory asks for them.
class ILayerDataVersions : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{8C3D61A7-2F95-4B08-B1E4-D07A5C29E863}");
  //! Whether the new scheme of versions is in force.
  virtual bool NewScheme() = 0;
  //! Makes sure `vars` names the data version of `layer`.
  virtual void ResolveLayerDataVersion(const Ref<ILayer>& layer, const Ref<IVariables>& vars) = 0;
};

namespace Ulayersetup {
//! One step of a layer's set-up.
using TStep = std::function<void()>;
//! The steps, in the order they were added.
std::vector<TStep>& Steps();
//! Adds a step (the start-up does, once per process).
inline void AddStep(TStep step) {
  Steps().push_back(std::move(step));
}
//! Runs every step (TLayer::Initialize does).
inline void RunSteps() {
  for (const TStep& step : Steps()) step();
}
//! Makes a detail reference corrector; empty in a process without the start-up (no corrector is
//! connected then).
std::function<Ref<IDetailReferenceCorrector>()>& DetailReferenceCorrectorMaker();
//! The data versions of layers; nil in a process without the start-up (nothing is resolved).
Ref<ILayerDataVersions>& DataVersions();
}  // namespace Ulayersetup
