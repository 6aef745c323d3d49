// The registration procedures the layers manager calls at start-up, in their fixed order. Each
// row names a unit's parameterless procedure, when it runs and what it registers. The rows are
// written by the start-up (startup/StartupList.cpp), which knows every subsystem above the layer
// runtime, and installed when libquillon.so loads; the rows still empty there are the units not
// built yet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layer-runtime/manager/LayersManagerPart.h"
#include "platform/core/ObjectFactory.h"

class ILayer;
class IContextualPropertiesSource;

//! When a registration procedure runs, by system type.
enum TRegistrationRule {
  rrAlways,               //!< in every system type
  rrWorkplaceServerOnly,  //!< only in the workplace server (type 3)
  rrNotWorkplaceServer,   //!< in every type but the workplace server (the interactive units)
};

//! A unit's registration procedure.
using TRegistrationProcedure = std::function<void()>;

//! One row of the start-up list.
struct TRegistrationEntry {
  TRegistrationEntry() = default;
  //! A row: an empty procedure stands for a unit not built yet.
  TRegistrationEntry(std::string name, TRegistrationRule rule,
                     TRegistrationProcedure procedure = nullptr,
                     std::function<TRegisteredNames()> names = nullptr)
      : Name(std::move(name)),
        Rule(rule),
        Procedure(std::move(procedure)),
        Names(std::move(names)) {}

  //! The procedure's name.
  std::string Name;
  //! When it runs.
  TRegistrationRule Rule = rrAlways;
  //! The procedure; empty while its unit is not built.
  TRegistrationProcedure Procedure;
  //! The names the procedure registers, listed by its unit next to its code (empty while the
  //! unit is not built).
  std::function<TRegisteredNames()> Names;
};

namespace Ulayersmanager {
//! Number of rows in the start-up list.
inline constexpr int kRegistrationCount = 76;
//! The last row run before the layer factory is registered.
inline constexpr int kLastBeforeLayersFactory = 5;
//! The row run after the extension libraries are loaded.
inline constexpr int kLastRegistration = 76;

//! The start-up list, in order (row N is element N-1); empty until the start-up installs it.
std::vector<TRegistrationEntry>& RegistrationProcedures();
//! The registration of the layer factory "System.Layers"; the layer's floor installs it (empty
//! until then).
TRegistrationProcedure& LayersFactoryRegistration();
//! The names that registration registers, installed with it.
std::function<TRegisteredNames()>& LayersFactoryNamesSource();
//! What the registration of the layer factory registers (nothing while it is not installed).
TRegisteredNames LayersFactoryNames();
//! Makes the component replacement and customization hook installed in the registry at
//! start-up in place of the standard one (empty: the standard one).
std::function<Ref<IComponentCustomization>()>& ComponentCustomizationCreator();
//! Makes the standard component replacement and customization hook; the layer's floor installs
//! it (empty until then: no hook is installed).
std::function<Ref<IComponentCustomization>()>& StandardComponentCustomizationCreator();
//! Makes the source of contextual properties read from a settings layer of that alias; the
//! layer's floor installs it.
std::function<Ref<IContextualPropertiesSource>(const std::string& alias)>&
LayerPropertiesSourceMaker();
//! Forgets the system layers every layer caches; the layer's floor installs it.
std::function<void()>& SystemLayerCacheReset();
//! Opens a layer made by the manager with its data; the layer's floor installs it.
std::function<void(const Ref<ILayer>& layer)>& LayerOpener();
//! Makes the layer solver (layer-runtime/solver) that every manager owns; installed by the
//! start-up with the list.
TLayersManagerPartMaker& SolverMaker();
//! Makes the checker of control rules (layer-runtime/control) that every manager owns; installed
//! by the start-up with the list.
TLayersManagerPartMaker& CheckerMaker();
//! Whether a rule lets a procedure run in a system type.
bool RuleApplies(TRegistrationRule rule, uint8_t systemType);
//! Runs the rows first..last (1-based, inclusive) whose rule applies and that have a procedure.
void RunRegistrationProcedures(int first, int last, uint8_t systemType);
}  // namespace Ulayersmanager
