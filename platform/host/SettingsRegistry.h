// The host's settings registry: a tree of nodes and typed entries kept in one XML file of ours
// (UTF-8). Every change is written at once unless an update is open; the file is replaced
// atomically (a new file written, flushed and renamed over the old one), so a crash leaves
// either the old or the new settings, never a half-written file. The new file keeps the old one's
// mode and owner, and a symbolic link is written through to its target; a file of another user
// that this process may write but cannot give back is rewritten in place. Processes sharing the
// file save under a lock, and a process whose file was replaced by another since it read it replays
// its own changes on the newer version, so no process loses another's settings.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/HostInterfaces.h"

struct TSettingsTree;
struct TFileStamp;

//! The settings registry (IRegistry) over an in-memory tree, optionally persisted to a file.
class TSettingsRegistry : public TInterfacedObject, public IRegistry, public IRegistryExchange {
 public:
  //! A registry kept in memory only.
  TSettingsRegistry();
  ~TSettingsRegistry() override;

  //! Opens the registry persisted in `fileName`: read when the file exists, created by the first
  //! write otherwise. Raises EBaseException naming the file when it exists but cannot be read.
  static Ref<TSettingsRegistry> Open(const std::string& fileName);

  Ref<IRegistryNode> GetRootNode() override;

  void ImportFromStream(const std::string& content, int a1, int a2, int a3, int a4,
                        int a5) override;
  void ImportFromFile(const std::string& fileName, const std::string& format, int a1, int a2,
                      int a3, int a4) override;
  void ExportToFile(const std::string& fileName, int a1, const std::string& keyPath,
                    const std::string& valueName, int flags, int a2) override;

  //! The file the registry persists to ("" for an in-memory registry).
  const std::string& FileName() const { return fileName_; }
  //! Writes the tree to the file now (atomic replace); nothing for an in-memory registry.
  void Save();
  //! Opens an update: changes are written once, when the outermost update ends.
  void BeginUpdate();
  //! Ends an update; writes the changes made during it when it was the outermost.
  void EndUpdate();
  //! Ends an update without writing (the changes stay pending).
  void AbandonUpdate() noexcept;
  //! Re-reads the file, dropping unsaved changes (nothing for an in-memory registry).
  void Reload();

  //! The tree (for the node and entry objects of this registry).
  TSettingsTree& Tree() { return *tree_; }
  //! A change of the tree as it can be applied again to another version of the tree.
  using TReplay = std::function<void(TSettingsTree&)>;
  //! Called after every change of the tree with the change in replayable form.
  void Changed(TReplay replay);

  //! The XML text of the whole tree (the file's content).
  std::string ToXml() const;
  //! Replaces the tree by the one an XML text holds; raises EBaseException with `source` in the
  //! message when the text is not a settings file.
  void LoadXml(const std::string& xml, const std::string& source);

 private:
  void Merge(std::unique_ptr<TSettingsTree> imported);

  std::unique_ptr<TSettingsTree> tree_;
  //! The version of the file last read or written (nil before).
  std::unique_ptr<TFileStamp> stamp_;
  //! Changes since the last save, replayed when another process saved in between.
  std::vector<TReplay> journal_;
  std::string fileName_;
  int updateDepth_ = 0;
  bool dirty_ = false;
};

//! An update as a scope. Commit ends it and writes, raising on failure; a scope left without
//! Commit (an exception on the way) ends the update without writing: the changes stay pending
//! and are written by the next change or Save.
class TSettingsUpdate {
 public:
  explicit TSettingsUpdate(TSettingsRegistry& registry) : registry_(&registry) {
    registry_->BeginUpdate();
  }
  ~TSettingsUpdate();
  TSettingsUpdate(const TSettingsUpdate&) = delete;
  TSettingsUpdate& operator=(const TSettingsUpdate&) = delete;
  //! Ends the update and writes the changes.
  void Commit();

 private:
  TSettingsRegistry* registry_;
};

namespace Usettingsregistry {
//! Names the database whose settings the running host reads ("" when none is): a node that
//! database names and the user's settings lack is then reported naming the database and the
//! command that loads its settings.
void SetServedDatabase(const std::string& title);
//! The failure for `path` missing from the user's settings when it is a node of the kinds a
//! database names (scripts of controllers, macros and resources below a system root) and a
//! database is served; "" otherwise.
std::string MissingDatabaseNodeMessage(const std::string& path);
}  // namespace Usettingsregistry
