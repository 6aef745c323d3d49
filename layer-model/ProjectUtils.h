// Process-wide ties of the system to its host: the system type, the workplace tests, the root of
// the settings tree, the host project kept by the layers manager and the services asked of it
// (generator, script executor, settings registry, progress), per-user settings, macro expansion
// in registry paths and texts, and the host's ini file.
//
// Nothing here holds state but the system-type byte and the system entity manager; every host
// service is asked of the project anew by each call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Interface.h"
#include "platform/core/Variant.h"
#include "platform/events/Controller.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/IniFile.h"

namespace Uprojectutils {

// ---- System type ----------------------------------------------------------------------------

//! The budget system.
inline constexpr uint8_t stBudget = 1;
//! The remote workplace.
inline constexpr uint8_t stWorkplace = 2;
//! The workplace server.
inline constexpr uint8_t stWorkplaceServer = 3;

//! The system type of the process: 0 until set, then 1, 2 or 3.
uint8_t GetSystemType();
//! Sets the system type from the program's configuration, and publishes its name as the system
//! property "ТипСистемы" (which scripts and stored properties cannot set).
void SetSystemType(uint8_t value);
//! The published name of a system type: "Бюджет", "УРМ", "СерверУРМ" ("" for others).
std::string SystemTypeName(uint8_t value);

//! The entity manager over system layers (set at the layers manager's start-up; nil before).
Ref<IInterface> SystemEntityManager();
//! Sets (or, with nil, clears) the entity manager over system layers.
void SetSystemEntityManager(Ref<IInterface> manager);

// ---- Process identity -----------------------------------------------------------------------

//! Whether this process is the host workplace (the host's workplace mode).
bool IsWorkplaceProcess();
//! The same test as IsWorkplaceProcess.
bool IsWorkplaceExecutable();
//! Whether the process's system type (SetSystemType) is the workplace server.
bool IsWorkplaceServer();
//! Root name of the settings tree: "УРМ" in the workplace process, else "Бюджет".
std::string GetSystemRootName();
//! Replaces the first "%root%" (letter case ignored) by GetSystemRootName.
std::string ExpandRootMacro(const std::string& text);

// ---- Host project and services --------------------------------------------------------------

//! The host project kept by the layers manager; nil when there is no manager or no project.
Ref<IInterface> GetHostApplication();
//! The project's progress indicator, or nil.
Ref<IInterface> GetHostProgress();
//! The next value of the generator G_Shared: in the workplace from the database, else from the
//! project's IGEN. Every failure is reported with the generator's name.
int32_t GenerateIdentifier();
//! Runs the script `Name` of the folder `Path` ("%root%" expanded) with `Arguments` (a Variant
//! array, or Empty for none); Shift and Ctrl held together also ask for a debug run.
void ExecABL(const std::string& Path, const std::string& Name, const Variant& Arguments,
             bool Debug);
//! The script entry `Name` of the settings folder `FolderPath` (no macro expansion), created as
//! a script entry when it is not stored; a new entry is handed to `Initializer` as "АБЛЭлемент".
void EnsureABLMacroElement(const std::string& FolderPath, const std::string& Name,
                           const Ref<IController>& Initializer, Ref<IRegistryEntry>& Entry);
//! Opens the script `Name` of the folder `Path` for editing (created first when asked); a blank
//! name does nothing.
void EditABLMacros(const std::string& Path, const std::string& Name,
                   const Ref<IController>& Initializer, bool CreateIfMissing);
//! Replaces each "<name>" of `Text` by the contextual property of that name in `Context` (a
//! parameter set, or nil); unknown names stay. Answers whether the text held a "<".
bool ExpandContextMacros(std::string& Text, const Ref<IInterface>& Context);

// ---- User settings --------------------------------------------------------------------------

//! The logon name of the user: the host project's current user (its rights information), else
//! the operating system's logon name.
std::string GetLogonUserName();
//! The user's settings node: root name + "\Пользователи\" + logon name, the name as one node
//! (each "\" in it written as "_").
std::string GetUserRegistryPath();
//! The stored entry `Name` of the user's node (below `SubPath` when given), or nil.
void GetUserSettingNode(const std::string& Name, const std::string& SubPath,
                        Ref<IRegistryEntry>& Entry);
//! The user's text entry `Name` ("" when absent).
std::string GetUserText(const std::string& Name);
//! Stores the user's text entry `Name` (nothing without a settings registry).
void SaveUserText(const std::string& Name, const std::string& Text);
//! The user's "Контекст" ("" when absent).
std::string GetUserContextText();
//! Stores the user's "Контекст" (nothing without a settings registry).
void SaveUserContextText(const std::string& Text);
//! The user's "ТекущийБюджет" (-1 when absent).
int32_t GetCurrentBudgetID();
//! Stores the current budget in the user's settings and the system properties, and marks it in
//! the layers manager.
void SetCurrentBudget(int32_t BudgetID, int32_t ExternalID);
//! The user's "РежимСовместимостиБД" (false when absent).
bool IsDBCompatibilityMode();
//! The user's "ПодсказкиБлокировок" (false when absent).
bool AreLockHintsEnabled();
//! The user's "УровеньЛога" (0 when absent); `ShowParameters` receives
//! "УровеньЛогаПоказатьПараметры" (false when absent).
int32_t GetLogLevel(bool& ShowParameters);
//! The user's boolean `Name` below `SubPath` (false when absent).
bool GetUserBoolSetting(const std::string& Name, const std::string& SubPath);
//! The value of the entry `Name` of the settings node `Path` ("%ПРОЕКТ%", "%ОПЦИИ%" or
//! "%НАСТРОЙКИ%" expanded); Null when absent or of a kind without a value.
void ReadRegistryValue(const std::string& Path, const std::string& Name, Variant& Value);

// ---- Files, server, keys --------------------------------------------------------------------

//! The host's ini file (an object without a file when there is none); nil when it cannot be
//! made. The caller owns it.
std::unique_ptr<TIniFile> OpenExeIniFile();
//! Whether `Obj` reports the Oracle-like server kind.
bool IsOracleLikeServer(const Ref<IInterface>& Obj);
//! Whether Ctrl is held.
bool IsControlKeyDown();

}  // namespace Uprojectutils
