// Commands of the quillon program that work with layers of a database through the layers
// manager: the demo, the list of layers and opening a layer with restrictions.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

namespace Uhostsession {
struct THost;
}
class TLayer;
class TLayersManager;
class TQueryManager;

namespace Ulayercommands {
//! A layer a command opened, with the connection it reads through.
struct TCommandLayer {
  Ref<TQueryManager> Db;
  TLayersManager* Manager = nullptr;
  std::string Alias;
  Ref<TLayer> Layer;
  //! The restrictions as values (field, value), for the messages of the open.
  std::vector<std::pair<std::string, Variant>> Restrictions;
};
//! Opens the layer of "[--database PATH] ALIAS [FIELD=VALUE...]" as "open" does; raises with
//! the command's messages (an unknown alias: "слой \"ALIAS\" не найден").
TCommandLayer OpenCommandLayer(const std::vector<std::string>& args,
                               const Ref<IVariables>& context = nullptr);
//! As OpenCommandLayer up to the open: the database attached, the manager started, the layer
//! made with its restrictions, its data not read yet (a window shows it first and reads it
//! into itself with ReadCommandLayer).
TCommandLayer MakeCommandLayer(const std::vector<std::string>& args);
//! Reads the data of a layer MakeCommandLayer made, with the messages of OpenCommandLayer.
void ReadCommandLayer(const TCommandLayer& layer, const Ref<IVariables>& context = nullptr);
//! Puts the layer's data set on the one record the conditions `named` (as the user wrote them)
//! chose; raises the commands' messages when they chose none or more than one.
void RequireOneRecord(const TCommandLayer& opened, const std::string& named);
//! A layer of the manager by alias over `db`, ready to open: its own rows and `restrictions`
//! (field → value); "слой \"ALIAS\" не найден" when the database has none.
Ref<TLayer> ManagedLayer(TLayersManager& manager, const Ref<TQueryManager>& db,
                         const std::string& alias,
                         const std::vector<std::pair<std::string, Variant>>& restrictions);
//! Attaches the database of "[--database PATH] [--settings FILE]" and starts the layers manager
//! over it, as the layer commands do; answers the connection (the manager keeps running) and
//! leaves the other arguments in `rest`. Raises with the commands' messages.
Ref<TQueryManager> StartCommandSystem(const std::vector<std::string>& args,
                                      std::vector<std::string>& rest);
//! Prints the rows of a layer a command opened as "open" does, with the system fields
//! `systemShown` beside the user's columns.
void PrintLayerRows(const TCommandLayer& opened, std::ostream& out,
                    const std::vector<std::string>& systemShown);
//! The texts the rows of a layer a command opened show for their references and enumerations:
//! per field, the text of each value.
std::map<std::string, std::map<int64_t, std::string>> ReferenceTexts(const TCommandLayer& opened);
//! Prints "quillon: " and the whole message to stderr; answers the exit code 1.
int Fail(const std::string& message);

//! Stores the demo's script controllers and the picture collection of the budget grid's column
//! "Значок" in the host's settings where they are missing (the demo metadata connects one script
//! to the opening of the budget lines, and the picture column to their grid); `settingsName`
//! names the settings in the steps printed.
void StoreDemoScripts(const Uhostsession::THost& host, const std::string& settingsName);
//! "demo [--database PATH]": the budget demo, step by step, on the default database when none is
//! named (made when missing); answers the exit code.
int RunDemoCommand(const std::vector<std::string>& args);
//! "layers [--database PATH]": the aliases of the database's layers; answers the exit code.
int RunLayersCommand(const std::vector<std::string>& args);
//! "open [--database PATH] ALIAS [FIELD=VALUE...]": prints the rows of a layer.
int RunOpenCommand(const std::vector<std::string>& args);
//! "run [--database PATH] CONTROLLER [NAME=VALUE...] [--screenshot FILE.png]": performs a
//! controller of "System.Controllers" and prints its parameters afterwards; with a screenshot the
//! first window it shows is drawn into the file and cancelled. Answers the exit code.
int RunControllerCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! "add [--database PATH] ALIAS FIELD=VALUE...": adds one record to a layer, saves it and prints
//! its identifier ("ID=..."); answers the exit code.
int RunAddCommand(const std::vector<std::string>& args);
//! The usage lines of these commands.
const char* Usage();
}  // namespace Ulayercommands
