// The system's own plug-ins: parts of the program kept out of the process until something needs
// them (the windows, the script engine). Each is a module exporting one function that answers
// its entry table, a struct whose first member is the table's `int` version.
#pragma once

#include <string>
#include <vector>

namespace Usystemplugins {

//! The folders a plug-in of the system is looked for in, in order: the program's folder, then
//! the folder of libplatform.so (installed, the library folder; in the build tree, the one of
//! the platform library, where test programs of every folder find it).
std::vector<std::string> Folders();

//! What a plug-in is called in messages: "библиотеку окон" and "Библиотека окон".
struct TPluginName {
  const char* Accusative;
  const char* Nominative;
};

//! Loads `fileName` from the first of Folders() that holds it and answers the table its
//! exported function `entryName` returns; the module stays loaded until the process ends.
//! Raises EBaseException naming the file (or the folders searched) when it is missing, cannot be
//! loaded, exports no entry or is of another build (a version other than `version`).
const void* LoadTable(const std::string& fileName, const char* entryName, int version,
                      const TPluginName& name);

//! LoadTable for a table type whose first member is its int version.
template <class TTable>
const TTable& Load(const std::string& fileName, const char* entryName, int version,
                   const TPluginName& name) {
  return *static_cast<const TTable*>(LoadTable(fileName, entryName, version, name));
}

}  // namespace Usystemplugins
