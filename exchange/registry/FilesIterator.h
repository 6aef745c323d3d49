// A walk over the files of a folder, and of its subfolders when asked: depth first, the entries
// of each folder in the order of their names compared ignoring letter case, so that a walk is the
// same on every machine. Hidden entries (names beginning with "."), entries that are neither
// regular files nor folders, and symbolic links (to folders or files) are not listed, so that a
// walk never leaves the folder it was given nor loops.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"

//! The files of a folder tree, one at a time.
class TFilesIterator : public TBaseObject, public virtual IIterator {
 public:
  QUILLON_CLASS(TFilesIterator, TBaseObject)
  //! Stands on the first file of `folder` (of its tree when `recursive`). A folder that cannot
  //! be read lists nothing.
  TFilesIterator(const std::string& folder, bool recursive);

  //! Whether a file is current.
  bool HasNext() override;
  //! The current file's path as a text value (the empty text when none), then the next file.
  Ref<IInterface> Next() override;
  //! Deletes the current file (the one the next Next would return) and moves to the following
  //! one; nothing when no file is current. Only a regular file is deleted.
  void Remove() override;

  //! The current file's path (folder, "/" and the names below it; "" when none), then moves to
  //! the next file.
  std::string NextFile();

 private:
  //! One folder being walked: its listed entries in order (name, whether a folder) and the one
  //! after the current.
  struct TFrame {
    std::string Folder;
    std::vector<std::pair<std::string, bool>> Entries;
    size_t Next = 0;
  };
  //! Pushes the frame of `folder` with its entries listed (nothing for a folder that cannot be
  //! read).
  void Enter(std::string folder);
  //! Makes the next file of the walk current ("" at the end).
  void Advance();

  bool recursive_;
  std::vector<TFrame> frames_;
  std::string current_;
};
