// The services the host project hands out: generators, script executors, the settings registry,
// host variables, rights information, the progress indicator, the server kind and the user.
// Callers ask the project for them with Supports<I>(project) anew for every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

// ---- Settings registry -------------------------------------------------------------------------

//! Kinds of settings entries.
enum TRegistryEntryKind : int {
  rekNone = 0,     //!< not stored yet
  rekInteger = 1,  //!< 32-bit integer
  rekReal = 2,     //!< 64-bit real
  rekText = 3,     //!< text
  rekBoolean = 4,  //!< boolean
  rekData = 5,     //!< raw bytes (pictures, packed data sets)
  rekScript = 7,   //!< script text
  rekText8 = 8,    //!< text (a second text kind, read like kind 3)
};

//! One named value of a settings node. An entry asked for by name exists as an object even when
//! nothing is stored under its name; setting its kind or value stores it.
class IRegistryEntry : public virtual IInterface {
 public:
  //! Whether the entry is stored.
  virtual bool Exists() = 0;
  //! The entry's name.
  virtual std::string GetName() = 0;
  //! The entry's kind (rekNone while not stored).
  virtual int GetKind() = 0;
  //! Stores the entry with this kind; the value is converted to it (or reset when it cannot be).
  virtual void SetKind(int kind) = 0;
  //! The value as an integer (0 when not stored).
  virtual int32_t GetInteger() = 0;
  //! Stores an integer (a new entry becomes kind 1).
  virtual void SetInteger(int32_t value) = 0;
  //! The value as a real (0 when not stored).
  virtual double GetReal() = 0;
  //! Stores a real (a new entry becomes kind 2).
  virtual void SetReal(double value) = 0;
  //! The value as text ("" when not stored).
  virtual std::string GetText() = 0;
  //! Stores a text (a new entry becomes kind 3).
  virtual void SetText(const std::string& value) = 0;
  //! The value as a boolean (false when not stored).
  virtual bool GetBoolean() = 0;
  //! Stores a boolean (a new entry becomes kind 4).
  virtual void SetBoolean(bool value) = 0;
  //! The stored bytes (kind 5), or the text of other kinds; "" when not stored.
  virtual std::string GetData() = 0;
  //! Stores raw bytes (a new entry becomes kind 5).
  virtual void SetData(const std::string& bytes) = 0;
  //! Full path of the node holding the entry.
  virtual std::string GetNodePath() = 0;
};

//! A node of the settings tree, addressed by a "\"-separated path. A node object can stand for a
//! node that is not stored yet: writing an entry or a child stores it and its parents.
class IRegistryNode : public virtual IInterface {
 public:
  //! The node at a relative "\"-separated path below this one (not stored until written). Empty
  //! segments are skipped; "." and ".." are refused, so no path leaves this node.
  virtual Ref<IRegistryNode> GetNode(const std::string& relativePath) = 0;
  //! Whether the node is stored.
  virtual bool Exists() = 0;
  //! The node's own name ("" for the root).
  virtual std::string GetName() = 0;
  //! The node's full path from the root.
  virtual std::string GetFullPath() = 0;
  //! Names of the child nodes as one text, one name per line (CR LF between lines).
  virtual std::string GetChildNames() = 0;
  //! Names of the child nodes in order.
  virtual std::vector<std::string> ChildNameList() = 0;
  //! Whether an entry of this name is stored.
  virtual bool HasValue(const std::string& name) = 0;
  //! The entry of a name, stored or not (its Exists tells).
  virtual Ref<IRegistryEntry> GetValue(const std::string& name) = 0;
  //! Number of stored entries.
  virtual int GetValueCount() = 0;
  //! Stored entry at a 0-based index; raises EIndexOutOfBoundsException outside.
  virtual Ref<IRegistryEntry> GetValueByIndex(int index) = 0;
  //! Removes a stored entry; false when there was none.
  virtual bool DeleteValue(const std::string& name) = 0;
  //! Removes every entry and child node (the node itself stays when stored).
  virtual void DropContents() = 0;
};

//! The host's settings registry: one tree of nodes and entries.
class IRegistry : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{8CC63040-2AFA-11D4-A496-0000E8D9CBDB}");
  //! The root node of the registry.
  virtual Ref<IRegistryNode> GetRootNode() = 0;
};

//! Flags of ExportToFile.
enum TRegistryExportFlags : int {
  refNewFile = 1,    //!< write a new file with the node
  refAppend = 3,     //!< add the node to the file (a missing file is created)
  refOneValue = 16,  //!< write only the named value of the node (a new file)
  //! add only the named value of the node to the file (a missing file is created)
  refOneValueAppended = refOneValue | 2
};

//! Exchange of registry content with XML files of the registry's own layout.
class IRegistryExchange : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{CE4292DF-A7A3-439E-9EC2-3CDE71A3ED6D}");
  //! Merges the settings an XML text holds into the registry (the other arguments are 0).
  virtual void ImportFromStream(const std::string& content, int a1, int a2, int a3, int a4,
                                int a5) = 0;
  //! Merges the settings of an XML file into the registry (`format` "12" and the numbers are
  //! accepted and ignored).
  virtual void ImportFromFile(const std::string& fileName, const std::string& format, int a1,
                              int a2, int a3, int a4) = 0;
  //! Writes the node `keyPath` (with its subtree, or only `valueName` with refOneValue) to a
  //! file, under its full path, so that importing it restores it in place.
  virtual void ExportToFile(const std::string& fileName, int a1, const std::string& keyPath,
                            const std::string& valueName, int flags, int a2) = 0;
};

// ---- Script executors --------------------------------------------------------------------------

//! Run modes of the script executor.
enum TAblRunModeValue : int {
  armEdit = 1,         //!< open the script for editing instead of running it
  armNormal = 0x1000,  //!< normal run
  armDebug = 0x1300,   //!< debug run (the bits 0x100 and 0x200 added)
};

//! The host's script executor: a call state (script, procedure, arguments) and a run.
class IABLScriptExecutor : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{19B0DA6C-6D48-4B5B-B1AB-3EF773D3FF28}");
  //! Sets the arguments: one Variant array (a single value counts as a one-element array).
  virtual void SetArguments(const Variant& arguments) = 0;
  //! The arguments as the last run left them (what the script changed in its argument list).
  virtual Variant GetArguments() = 0;
  //! Chooses the script: the entry `name` (kind 7) of the settings node `folder`.
  virtual void Open(const std::string& folder, const std::string& name) = 0;
  //! Selects the procedure to run: the script's own name runs its body, another name runs the
  //! body and then calls the procedure of that name with the arguments.
  virtual void SetScriptName(const std::string& name) = 0;
  //! Chooses the script by a settings entry (IRegistryEntry), its "folder\name" path text, or
  //! a folder node (IRegistryNode), in which the selected procedure name names the script.
  virtual void SetScriptNode(const Variant& node) = 0;
  //! Chooses a script given as text instead of a stored entry.
  virtual void LoadScriptText(const std::string& text) = 0;
  //! Runs the chosen script with a run mode (TAblRunModeValue).
  virtual void Run(int runMode) = 0;
  //! The result of the last run (the script's `result`, or the procedure's return value).
  virtual Variant GetResult() = 0;
  //! Clears the call state: script, procedure, arguments and result.
  virtual void Reset() = 0;
};

//! The second executor interface, asked of the executor: one call runs a script by path.
class IABLScriptExecutor2 : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{22F39C56-BC01-4B5C-A8B2-BE1E3945D01D}");
  //! Runs the script at `path` ("folder\name") with the arguments (written back after the run)
  //! and a run mode; answers the result.
  virtual Variant RunScript(const Variant& path, Variant& arguments, int runMode) = 0;
};

// ---- Generators ---------------------------------------------------------------------------------

//! Next values of named database generators.
class IGEN : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A072390A-BE2D-4503-93D5-5F1DA8AEDAD2}");
  //! Advances the generator `name` `count` times; `values` receives the array 0..count-1 (the
  //! last value at the high bound).
  virtual void GetNextValues(const std::string& name, int count, Variant& values) = 0;
};

//! Generator values as the workplace server asks them.
class IGenIDObject : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4D918C21-3B0D-4627-8F8E-8213D26AB1FD}");
  //! Advances the generator `name` `count` times and answers the last value.
  virtual int64_t GetIDValue(const std::string& name, int count) = 0;
};

// ---- Rights, user, server kind, progress -------------------------------------------------------

//! Rights information of the current user.
class IRightInfo : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6BFABF3F-350E-4C5E-8086-8F3567958DE3}");
  //! Whether a user holds the right `rightKind` on the object `objectID` of `objectKind`. A Null
  //! (or Empty) user means the current user; object 0 asks for the right on every object of the
  //! kind. `flags` is accepted and ignored.
  virtual bool CheckRight(int rightKind, const Variant& user, int64_t objectID, int objectKind,
                          int flags) = 0;
  //! The current user's identifier.
  virtual int32_t GetCurrentUserID() = 0;
  //! The current user's login.
  virtual std::string GetCurrentUserLogin() = 0;
  //! Identifiers of the current user's groups, in the stored order.
  virtual std::vector<int32_t> GetUserGroups() = 0;
};

//! The user of the host object (used by the workplace server).
class IHostUser : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{49B81C78-ACF1-4A7A-927B-FCD89F5F00D5}");
  //! The current user's identifier.
  virtual int32_t GetUserID() = 0;
  //! The current user's display name.
  virtual std::string GetUserDisplayName() = 0;
};

//! The host's progress indicator for long operations.
class IHostProgress : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{337B64B0-4EC4-11D2-8475-008048C44309}");
  //! Shows the indicator with a text.
  virtual void Start(const std::string& text) = 0;
  //! Changes the caption.
  virtual void SetCaption(const std::string& caption) = 0;
  //! Moves to `index` of `total`.
  virtual void SetPosition(int index, int total) = 0;
  //! Whether the user asked to cancel.
  virtual bool CancelRequested() = 0;
  //! Hides the indicator (also after errors).
  virtual void Finish() = 0;
};

//! Identifier of the query-manager interface the project answers with its database access (the
//! interface itself belongs to the query managers; the project only hands the object out).
inline constexpr TGUID IID_HostQueryManager =
    TGUID::Parse("{6BBA10AF-F419-4920-A77B-B4E054093E43}");

//! The host's alert service: a message shown for a while without blocking.
class IAlertService : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{EFAA000B-4916-4C53-B11E-8C4EC60B81A6}");
  //! Shows `text` for `milliseconds` (`reserved` is 0); answers 0 when shown.
  virtual int ShowAlert(const std::string& text, int reserved, int milliseconds) = 0;
};

//! The host's database connection, as the project offers it.
class IDataBaseConnect : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A5CD182B-7A40-4F20-823E-1DE7D25094A6}");
  //! The login the database connection was made with.
  virtual std::string GetLogin() = 0;
};

//! The credentials of the host's database connection.
class IDBConnectInfo : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0D6E41B2-97C5-4A38-B1F4-62E8A35C7D19}");
  //! The user the connection was made as.
  virtual std::string GetUserName() = 0;
  //! Its password ("" when the connection needed none); never log or show it.
  virtual std::string GetPassword() = 0;
};

//! The host's database tools: numbered settings of the installation.
class IDBTools : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7B2F9C04-5E1A-4D63-8A0B-C3D4E5F60718}");
  //! Setting `number` as text (`index` −1: the setting itself); "" when not set. 28: the
  //! signature database, 29: its user, 30: its password (never log or show it).
  virtual std::string GetSetting(int number, int index) = 0;
};

//! The configurator of the installation: where its templates lie.
class IUnkConfigurator : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{13E4A200-A135-11D5-9B74-5254AB1A8A09}");
  //! The base folder of the templates (the word-processing templates lie in its subfolder
  //! "ШаблоныВорда").
  virtual std::string GetTemplatesPath() = 0;
};

// ---- Automation objects of the host ------------------------------------------------------------

//! The project's path resolver: it hands out automation objects of the host by number.
class IPather : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{E80B9520-73BE-4D29-B3D2-B102293A3C94}");
  //! The host's automation object `number` (4: the report dereference object) into `object`
  //! (cleared first); failures come back as result codes with error information.
  virtual HRESULT GetAutomationObject(int number, Ref<IDispatch>& object) = 0;
};
