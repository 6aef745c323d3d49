// The system of a host test program, started once the way quillon starts it: the test
// database, the settings file beside it, the host project and the layers manager.
#pragma once

#include "host/HostSession.h"
#include "platform/sql/testing/TestDatabase.h"

inline Uhostsession::THost& StartedHost() {
  static Uhostsession::THost host = [] {
    TTestDatabase& database = SharedTestDatabase();
    return Uhostsession::Start(Uhostsession::Attach(database.Path()),
                               database.Folder() + "/quillon.settings.xml");
  }();
  return host;
}
