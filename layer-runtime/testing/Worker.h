// The worker programs of the tests of many workplaces on one database: another workplace in a
// process of its own over its own connection, driven one command a line on standard input and
// answering one line a command on standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/QueryManager.h"

namespace Uworker {

//! Identifiers from the database's generators, the user `user` and every right granted.
class TWorkerHost : public TDatabaseGenerators, public virtual IRightInfo {
 public:
  TWorkerHost(const Ref<TQueryManager>& db, int32_t user) : TDatabaseGenerators(db), user_(user) {}
  bool CheckRight(int, const Variant&, int64_t, int, int) override { return true; }
  int32_t GetCurrentUserID() override { return user_; }
  std::string GetCurrentUserLogin() override { return "worker"; }
  std::vector<int32_t> GetUserGroups() override { return {}; }

 private:
  int32_t user_;
};

//! The layer `layerId` read anew over `db`: its description and its own rows.
Ref<TLayer> OpenLayer(const Ref<TQueryManager>& db, int layerId);

//! The text on one line (line breaks made spaces).
std::string OneLine(std::string text);

//! Answers one command line but "quit": `command` is its first word, `rest` the words after it.
//! Writes its answer to standard output; raises to answer "error MESSAGE" (an unknown command
//! too).
using THandler = std::function<void(const std::string& command, std::istringstream& rest)>;

//! The worker `program` given `argc` arguments but its name: with another count, prints `usage`
//! and answers 2. Otherwise runs `start` (its connection, its state), then answers each line of
//! standard input with the handler it returns until "quit" or the end; answers 0, or 1 with the
//! message on standard error when `start` fails.
int Serve(int argc, int expected, const std::string& program, const std::string& usage,
          const std::function<THandler()>& start);

}  // namespace Uworker
