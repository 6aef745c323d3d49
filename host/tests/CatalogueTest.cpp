// The catalogue of start-up. The system is started the way quillon starts it, then every name
// that a row of the start-up list registers is asked of the running registries. The names come
// from the registration code: each row lists what its procedure registers, next to the
// procedure. So a row that loses its procedure, or a procedure that stops registering one of its
// names, fails here with the name; a unit that fills in its row is checked here with no change to
// this test.
#include <gtest/gtest.h>

#include "host/tests/StartedHost.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/RegistrationList.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/Controller.h"

namespace {

//! Why a registered name is not served by the running system ("" when it is). A name of the
//! root must be an entry of the root itself (no routing to a child that happens to serve it); a
//! controller must be made as a controller; a name of another child registry must be one of its
//! entries.
std::string Unresolved(const TRegisteredName& name) {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  try {
    if (name.Registry.empty()) {
      Ref<IObjectFactory> entry = root->FindChild(name.Name);
      if (!entry) return "нет в корневом реестре";
      if (root->GetChild(name.Name)) return "";  // a child registry
      Ref<IInterface> object;
      try {
        object = entry->CreateObject(name.Name);
      } catch (const ECreateObjectNotSupported&) {
        // A factory that makes its objects only as an asked interface.
        entry->CreateObjectGetItf(name.Name, TInterfaceQuery::Of<IInterface>(), object);
      }
      return object ? "" : "реестр не дал объекта";
    }
    Ref<IDynamicObjectFactory> registry =
        Supports<IDynamicObjectFactory>(root->GetChild(name.Registry));
    if (!registry) return "нет реестра " + name.Registry;
    if (name.Registry == Ucontrollersitf::ControllersFactoryName) {
      Ref<IController> controller;
      return registry->CreateObjectGetItf<IController>(name.Name, controller)
                 ? ""
                 : "реестр не дал контроллера";
    }
    return registry->FindChild(name.Name) ? "" : "не зарегистрировано";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(CatalogueTest, EveryNameTheStartUpRegistersIsServedByTheRunningSystem) {
  StartedHost();
  const uint8_t systemType = Uprojectutils::GetSystemType();
  std::vector<std::string> failures;
  std::vector<std::pair<std::string, TRegisteredNames>> rows = {
      {"(фабрика слоёв)", Ulayersmanager::LayersFactoryNames()}};
  for (const TRegistrationEntry& entry : Ulayersmanager::RegistrationProcedures()) {
    if (!Ulayersmanager::RuleApplies(entry.Rule, systemType)) continue;
    if (!entry.Procedure && !entry.Names) continue;  // a unit not built yet
    if (!entry.Names) {
      failures.push_back(entry.Name + ": не перечисляет имён, которые регистрирует");
      continue;
    }
    rows.emplace_back(entry.Name, entry.Names());
    if (rows.back().second.empty()) failures.push_back(entry.Name + ": перечень имён пуст");
  }
  for (const auto& [row, names] : rows)
    for (const TRegisteredName& name : names)
      if (std::string reason = Unresolved(name); !reason.empty())
        failures.push_back(row + ": \"" + name.Name + "\"" +
                           (name.Registry.empty() ? "" : " в " + name.Registry) + ": " + reason);
  std::string report;
  for (const std::string& failure : failures) report += "\n  " + failure;
  EXPECT_TRUE(failures.empty()) << "не обслуживаются:" << report;
}

TEST(CatalogueTest, ARowWithoutItsProcedureFailsTheCatalogue) {
  // The check above must see a registration that did not happen: a name listed by a row whose
  // procedure never ran is not served.
  StartedHost();
  EXPECT_NE(Unresolved({Ucontrollersitf::ControllersFactoryName, "Каталог.НеЗарегистрирован"}), "");
  EXPECT_NE(Unresolved({"", "Каталог.НеЗарегистрирован"}), "");
  EXPECT_EQ(Unresolved({"", "System.AssignParamsEvent"}), "");
}

}  // namespace
