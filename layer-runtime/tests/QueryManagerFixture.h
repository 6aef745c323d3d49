// Query-manager helpers for the tests of the manager's start-up: a recording query manager
// offered as the project's, and what was registered and run.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Interface.h"

namespace QueryManagerFixture {
//! A project query-manager interface over a new recording (Oracle-like) query manager.
Ref<IInterface> NewRecordingProjectQueryManager();
//! The statements the recording query manager behind `projectQueryManager` received.
std::vector<std::string> RecordedStatements(const Ref<IInterface>& projectQueryManager);
//! The object registered as "TQueryManager" (nil when none).
Ref<IInterface> RegisteredQueryManager();
//! Whether `queryManager` is a TURMFixedQueryManager over `projectQueryManager`.
bool IsFixedQueryManagerOver(const Ref<IInterface>& queryManager,
                             const Ref<IInterface>& projectQueryManager);
//! Runs a free statement through a query manager.
void ExecQuery(const Ref<IInterface>& queryManager, const std::string& sql);
}  // namespace QueryManagerFixture
