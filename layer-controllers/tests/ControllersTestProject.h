// The one host project of a test program whose fixtures share the layers manager: the test
// database and its generators.
#pragma once

#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/testing/TestDatabase.h"

namespace Ucontrollerstesting {
//! The connection to the shared test database.
inline Ref<TQueryManager>& Db() {
  static Ref<TQueryManager> db = SharedTestDatabase().Connect();
  return db;
}
//! The layers manager of the test project (made at the first call).
inline TLayersManager* Manager() {
  static Ref<TTestProject> project = [] {
    Ref<TTestProject> p = MakeRef<TTestProject>(Db());
    p->Offer(IGEN::IID,
             Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Db()).get())));
    return p;
  }();
  return GetLayersManager(Ref<IInterface>(static_cast<IInterfaceProvider*>(project.get())));
}
}  // namespace Ucontrollerstesting
