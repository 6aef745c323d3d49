// The server of liblayers.so: the library's forms registered with it, its name ("velmar": the
// program identifiers of its forms begin with it), the counts it answers DllCanUnloadNow from
// (its own, not the process's), and what it reads of the process's command line: the start mode
// of a server process and a class-identifier override, which a library parses and keeps but
// never uses (its forms are always found under their own identifiers).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/com/TypeLibrary.h"
#include "platform/ui/axforms/AxBaseForm.h"

namespace Ulayerslib {

//! How a server process was started.
enum TStartMode : int {
  smStandalone = 0,
  smAutomation = 1,   //!< "AUTOMATION" or "EMBEDDING"
  smRegServer = 2,    //!< "REGSERVER"
  smUnregServer = 3,  //!< "UNREGSERVER"
};

//! The server's mode byte.
enum TServerMode : int { svNormal = 0, svPlug = 2 };

//! The start mode of a command line: the switches (after "-" or "/", letter case ignored)
//! "AUTOMATION" or "EMBEDDING", then "REGSERVER", then "UNREGSERVER" are looked for in this
//! order; the first found decides.
TStartMode ParseStartMode(const std::vector<std::string>& arguments);
//! The class-identifier override of a command line: an argument "/CLSID:{…}" or "-CLSID:{…}"
//! ("CLSID:" in any letter case), the identifier read from at most 255 characters after it;
//! none when no argument carries one or it does not read as a class identifier.
std::optional<TGUID> ParseClassIDOverride(const std::vector<std::string>& arguments);
//! The arguments of this process's command line (the program's name first).
std::vector<std::string> ProcessArguments();

//! The library's server.
class TComServer : public TaxComServerObject {
 public:
  //! A server of the library file `moduleFileName` started with `arguments`.
  TComServer(std::string moduleFileName, const std::vector<std::string>& arguments);

  //! The name set by SetServerName; else "velmar" in plug mode; else the type library's name;
  //! else the file's name without folder and extension.
  std::string ServerName() override;
  //! Ignored once the type information was asked for.
  void SetServerName(const std::string& name);
  std::string ServerFileName() override { return moduleFileName_; }
  void SetServerFileName(std::string name) { moduleFileName_ = std::move(name); }
  //! "InprocServer32" for a library, else "LocalServer32".
  std::string ServerKey() const { return inproc_ ? "InprocServer32" : "LocalServer32"; }
  bool IsInprocServer() const { return inproc_; }

  TStartMode StartMode() const { return startMode_; }
  TServerMode Mode() const { return mode_; }
  void SetMode(TServerMode mode) { mode_ = mode; }
  //! The class-identifier override read from the command line (kept, never used here).
  const std::optional<TGUID>& ClassIDOverride() const { return classIDOverride_; }

  //! The type information, made on first request and kept: in plug mode the run-time provider's
  //! library of the forms' dispatch tables, never registered.
  Ref<TTypeLibrary> TypeLib();

 private:
  std::string moduleFileName_;
  std::string serverName_;
  bool inproc_ = true;
  TStartMode startMode_ = smStandalone;
  TServerMode mode_ = svNormal;
  std::optional<TGUID> classIDOverride_;
  Ref<TTypeLibrary> typeLib_;
};

//! The run-time type information of the plug mode: a library named "velmar" holding the forms'
//! dispatch tables (none of the forms publishes members yet).
Ref<TTypeLibrary> TTypeLibPlug();

}  // namespace Ulayerslib
