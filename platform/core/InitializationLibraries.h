// The extension-library loader: loads the plug-in libraries named in the configuration and calls
// each one's `extern "C" void InitModule()` once per process.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"

//! The outcome of loading one extension library.
struct TLibraryLoadResult {
  //! The module file as configured.
  std::string FileName;
  //! The path that was opened.
  std::string Path;
  //! Whether the library loaded and its InitModule ran (now or earlier in the process).
  bool Loaded = false;
  //! The error text when it did not ("" on success); it names the file.
  std::string Error;
};

//! Loads extension libraries. InitModule runs inside a TRegistrationOriginScope(Extension):
//! a name an extension registers takes precedence over the system's registration of the same
//! name whether the system registers it before or after the library loads (the system's later
//! registration is logged and dropped); between extensions, and within the system, the later
//! registration replaces the earlier. A library counts as initialised once InitModule was
//! called, even when it failed: the rows it registered stay and are not registered twice.
class TInitializationLibraries : public TBaseObject {
 public:
  QUILLON_CLASS(TInitializationLibraries, TBaseObject)
  //! A loader; with an empty name it loads the configured list (ConfiguredModules) at once.
  explicit TInitializationLibraries(const std::string& name = "");
  //! A loader of an explicit list (";"-separated module file names), loaded at once, relative
  //! to `baseDir` ("" = the host program's folder).
  TInitializationLibraries(const std::string& name, const std::string& modules,
                           const std::string& baseDir);

  //! Loads one module and calls its InitModule when it was not initialised in this process;
  //! never raises: the outcome says what went wrong.
  static TLibraryLoadResult LoadModule(const std::string& fileName, const std::string& baseDir);
  //! Loads each module of a ";"-separated list in order; a failure does not stop the others.
  static std::vector<TLibraryLoadResult> LoadModules(const std::string& modules,
                                                     const std::string& baseDir);
  //! The configured module list: the ini file's section "Layers", key "Extensions" (the ini is
  //! the host program's path with ".ini", or the file named by QUILLON_INI).
  static std::string ConfiguredModules();
  //! The folder of the host program.
  static std::string ProgramDir();
  //! Whether a module file (resolved path) was initialised in this process.
  static bool IsInitialized(const std::string& path);

  //! Window modules: a plug-in whose controllers need widgets keeps them in a module of its own
  //! and adds it here (file name relative to `baseDir`, "" = the program's folder), so that batch
  //! runs and servers never load Qt. The window plug-in, once it loaded, calls WindowsLoaded:
  //! every listed module is then loaded through LoadModule (once per process, extension
  //! precedence), and a module added afterwards is loaded at once. Answers the outcome when the
  //! module was loaded now (Loaded false and no error while it waits for the windows).
  static TLibraryLoadResult AddWindowModule(const std::string& fileName,
                                            const std::string& baseDir = "");
  //! The window plug-in loaded: loads the listed window modules; later calls change nothing.
  static std::vector<TLibraryLoadResult> WindowsLoaded();
  //! The window modules added so far (file names, in order).
  static std::vector<std::string> WindowModules();

  //! The outcomes of this loader's modules, in order.
  const std::vector<TLibraryLoadResult>& Results() const { return results_; }
  //! The error lines of the failed modules, joined with line breaks ("" when all loaded).
  std::string ErrorText() const;

 private:
  std::string name_;
  std::vector<TLibraryLoadResult> results_;
};
