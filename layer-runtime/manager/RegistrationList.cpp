/*
 * Holds the process-wide slots through which higher floors hand procedures and makers to the
 * layers manager, and runs the registration rows. Each accessor returns a reference to a
 * function-local static, so a slot is built on first use, starts empty, and is filled and read
 * through the same function. RunRegistrationProcedures walks a range of rows, asks RuleApplies
 * about each one and calls its procedure.
 */
#include "layer-runtime/manager/RegistrationList.h"

#include "layer-model/ProjectUtils.h"

namespace Ulayersmanager {

std::vector<TRegistrationEntry>& RegistrationProcedures() {
  // The start-up (the top floor, which knows every subsystem) installs the rows.
  static std::vector<TRegistrationEntry> list;
  return list;
}

TRegistrationProcedure& LayersFactoryRegistration() {
  static TRegistrationProcedure procedure;
  return procedure;
}

std::function<TRegisteredNames()>& LayersFactoryNamesSource() {
  static std::function<TRegisteredNames()> names;
  return names;
}

TRegisteredNames LayersFactoryNames() {
  const std::function<TRegisteredNames()>& names = LayersFactoryNamesSource();
  // Calling an empty std::function throws, so an uninstalled source has to be tested for here.
  return names ? names() : TRegisteredNames();
}

std::function<Ref<IComponentCustomization>()>& ComponentCustomizationCreator() {
  static std::function<Ref<IComponentCustomization>()> creator;
  return creator;
}

std::function<Ref<IComponentCustomization>()>& StandardComponentCustomizationCreator() {
  static std::function<Ref<IComponentCustomization>()> creator;
  return creator;
}

std::function<Ref<IContextualPropertiesSource>(const std::string& alias)>&
LayerPropertiesSourceMaker() {
  static std::function<Ref<IContextualPropertiesSource>(const std::string& alias)> maker;
  return maker;
}

std::function<void()>& SystemLayerCacheReset() {
  static std::function<void()> reset;
  return reset;
}

std::function<void(const Ref<ILayer>& layer)>& LayerOpener() {
  static std::function<void(const Ref<ILayer>& layer)> opener;
  return opener;
}

TLayersManagerPartMaker& SolverMaker() {
  static TLayersManagerPartMaker maker;
  return maker;
}

TLayersManagerPartMaker& CheckerMaker() {
  static TLayersManagerPartMaker maker;
  return maker;
}

bool RuleApplies(TRegistrationRule rule, uint8_t systemType) {
  switch (rule) {
    case rrAlways:
      return true;
    case rrWorkplaceServerOnly:
      return systemType == Uprojectutils::stWorkplaceServer;
    case rrNotWorkplaceServer:
      return systemType != Uprojectutils::stWorkplaceServer;
  }
  // Reached only by a value outside the three enumerators; such a row does not run.
  return false;
}

void RunRegistrationProcedures(int first, int last, uint8_t systemType) {
  // A procedure may register further rows' units or look at the list while it runs: rows are
  // read by index and each procedure is copied before the call.
  std::vector<TRegistrationEntry>& list = RegistrationProcedures();
  // The size is read again on each pass: first 6 and last 76 over an empty list run nothing, while
  // rows appended by a running procedure are still reached if they fall within last.
  for (int n = first; n <= last && n <= static_cast<int>(list.size()); ++n) {
    const TRegistrationEntry& entry = list[n - 1];
    if (entry.Procedure && RuleApplies(entry.Rule, systemType)) {
      // If the procedure grows the list, the vector may move its rows and leave entry dangling, so
      // entry must not be used after the call.
      TRegistrationProcedure procedure = entry.Procedure;
      procedure();
    }
  }
}

}  // namespace Ulayersmanager
