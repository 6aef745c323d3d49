#include "layer-runtime/manager/RegistrationList.h"

#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/LayersFactory.h"

namespace Ulayersmanager {

std::vector<TRegistrationEntry>& RegistrationProcedures() {
  // The start-up (the top floor, which knows every subsystem) installs the rows.
  static std::vector<TRegistrationEntry> list;
  return list;
}

TRegistrationProcedure& LayersFactoryRegistration() {
  static TRegistrationProcedure procedure = &Ulayersfactory::RegisterLayersFactory;
  return procedure;
}

TRegisteredNames LayersFactoryNames() {
  return Ulayersfactory::LayersFactoryNames();
}

std::function<Ref<IComponentCustomization>()>& ComponentCustomizationCreator() {
  static std::function<Ref<IComponentCustomization>()> creator;
  return creator;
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
  return false;
}

void RunRegistrationProcedures(int first, int last, uint8_t systemType) {
  // A procedure may register further rows' units or look at the list while it runs: rows are
  // read by index and each procedure is copied before the call.
  std::vector<TRegistrationEntry>& list = RegistrationProcedures();
  for (int n = first; n <= last && n <= static_cast<int>(list.size()); ++n) {
    const TRegistrationEntry& entry = list[n - 1];
    if (entry.Procedure && RuleApplies(entry.Rule, systemType)) {
      TRegistrationProcedure procedure = entry.Procedure;
      procedure();
    }
  }
}

}  // namespace Ulayersmanager
