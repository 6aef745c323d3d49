// The settings a database needs to work: the nodes of the settings registry its metadata names
// (the scripts of its script controllers, its layers' macros, the picture sets its handlers are
// given) and, for a local database, the accounts mapped to its users. They live in each user's
// settings, not in the database: a backup carries them as a settings file exported beside it,
// and a user who has not got them loads that file.
#pragma once

#include <string>
#include <vector>

#include "platform/host/SettingsRegistry.h"

class TLayersManager;

namespace Udatabasesettings {

//! A settings node the database names: a whole node (Value "") or one value of it.
struct TDatabaseNode {
  std::string Path;
  std::string Value;
  //! The path and value as one text ("ПУТЬ\ИМЯ" or "ПУТЬ").
  std::string FullName() const { return Value.empty() ? Path : Path + "\\" + Value; }
  bool operator==(const TDatabaseNode&) const = default;
};

//! The nodes the metadata of the running system's database names, below the roots of the budget
//! system and of the workplace alike, in a stable order without repeats. `local`: the database is
//! a file of this computer, whose users are mapped to accounts in the settings.
std::vector<TDatabaseNode> DatabaseNodes(TLayersManager& manager, bool local);

//! Whether the settings hold the node (the value, or the node with anything in it).
bool Holds(TSettingsRegistry& settings, const TDatabaseNode& node);

//! Writes the nodes the settings hold into one settings file through the registry's exchange
//! (the first replaces the file, the others join it); answers the nodes written.
std::vector<TDatabaseNode> ExportNodes(TSettingsRegistry& settings,
                                       const std::vector<TDatabaseNode>& nodes,
                                       const std::string& fileName);

}  // namespace Udatabasesettings
