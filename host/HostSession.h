// The host's start-up, as every command of quillon makes it: the database, the settings file of
// the installation, the host project with its services, the log and the layers manager. The
// host tests start the system through the same code.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "layer-runtime/manager/LayersManager.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/QueryManager.h"

namespace Uhostsession {

//! A failure already worded for the user.
struct EUserError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

//! The embedded database used when none is named: "quillon/quillon.fdb" in the user's data
//! folder ($XDG_DATA_HOME, else ~/.local/share).
std::string DefaultDatabaseFileName();
//! The database of a command: `given` (--database), else QUILLON_DATABASE, else the default.
std::string DatabaseFileName(const std::string& given);
//! The settings file of a command: `given` (--settings), else the file beside a local database,
//! else the user's settings file.
std::string SettingsFileName(const std::string& given, const std::string& database);

//! The command that starts the loopback server for `program`: the script installed beside it
//! (share/quillon/server.sh of the folder above the program's; a build tree links the source's
//! script there), with "start"; a description of that place when the script is not there.
std::string ServerStartCommand(const std::filesystem::path& program);

//! Attaches to an existing database; a missing file or one that is not a database is refused
//! (EUserError) before anything is written.
Ref<TQueryManager> Attach(const std::string& path);

//! The generators of a database as the host's IGEN: every value comes from the database, so an
//! identifier is never handed out twice, whatever process or workplace asks.
Ref<TGenerator> DatabaseGenerator(const Ref<TQueryManager>& db);

//! The host project of quillon: the settings registry and a script executor over it, rights
//! information and the user of the logon name, the database's generators, a progress indicator
//! on stderr, the server kind, alerts and the database access.
Ref<THostProject> CreateProject(const Ref<TQueryManager>& db,
                                const Ref<TSettingsRegistry>& settings);

//! Routes the object registry's notes (an extension library that failed, a name registered
//! twice) to stderr, one line each, and into the process log.
void InstallHostLog();

//! A started host.
struct THost {
  Ref<TQueryManager> Database;
  Ref<TSettingsRegistry> Settings;
  Ref<THostProject> Project;
  TLayersManager* Manager = nullptr;
  //! The layers-manager facade (coclass LayersMan) the project offers as its ILayersMan.
  Ref<IDispatch> Facade;
};

//! Starts the system over an attached database: the host log, the settings file, the project,
//! the system layers of the database and the layers manager (whose start-up registers every
//! component and loads the extension libraries of the ini file). Then the facade: created by
//! its class identifier, handed the project, initialised (code 2) and offered as the project's
//! ILayersMan until Stop. The host keeps one use of the manager for the life of the process.
THost Start(const Ref<TQueryManager>& db, const std::string& settingsFile);

//! The law-text plug-in beside the program, loaded by the commands that need it.
inline constexpr const char* kLawTextPlugin = "libscrivel.so";

//! Loads the law-text plug-in (kLawTextPlugin beside the program) through the extension loader
//! when the ini file names no extensions ("[Layers] Extensions"); an ini that names some is
//! obeyed as written and nothing is loaded here. The window commands (when the window plug-in
//! loads) and `lawtext` call it, so the editor's controllers are there wherever its window
//! opens; a second call changes nothing. Answers the loader's outcome (FileName empty when the
//! ini decided).
TLibraryLoadResult LoadLawTextPlugin();

//! Ends the facade of the last Start: the done action (code 3), a nil project, and the project
//! no longer offers it. Nothing when no host was started.
void Stop();

}  // namespace Uhostsession
