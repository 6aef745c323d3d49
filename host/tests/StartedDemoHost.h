// The system started once per test program as quillon starts it, over the demo metadata
// (db/demo.sql) and the demo's scripts in the settings, as `quillon demo` writes them, in the
// shared test database.
#pragma once

#include <string>

#include "host/HostSession.h"
#include "host/LayerCommands.h"
#include "platform/sql/Database.h"
#include "platform/sql/testing/TestDatabase.h"

inline Uhostsession::THost& StartedDemoHost() {
  static Uhostsession::THost host = [] {
    TTestDatabase& database = SharedTestDatabase();
    Udatabase::WriteDemoMetadata(database.Path());
    const std::string settings = database.Folder() + "/quillon.settings.xml";
    Uhostsession::THost started =
        Uhostsession::Start(Uhostsession::Attach(database.Path()), settings);
    Ulayercommands::StoreDemoScripts(started, settings);
    return started;
  }();
  return host;
}
