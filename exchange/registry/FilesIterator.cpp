/*
 * Walks a folder tree with an explicit stack of frames, one for each open folder, instead of
 * recursion. Enter reads a whole folder, sorts it and pushes its frame; Advance takes entries from
 * the top frame until it meets a file. The walk stands one file ahead: current_ already holds the
 * path the next call returns, and an empty current_ means the end.
 */
#include "exchange/registry/FilesIterator.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"

TFilesIterator::TFilesIterator(const std::string& folder, bool recursive) : recursive_(recursive) {
  std::string start = folder;
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  Enter(std::move(start));
  Advance();
}

void TFilesIterator::Enter(std::string folder) {
  DIR* dir = opendir(folder.c_str());
  // No frame is pushed for an unreadable folder, so Advance simply goes on with the folder above.
  if (!dir) return;
  TFrame frame;
  frame.Folder = std::move(folder);
  const std::string prefix = frame.Folder == "/" ? frame.Folder : frame.Folder + "/";
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' || name[0] == '\0') continue;  // hidden, "." and ".."
    // The entry itself: a symbolic link is neither a regular file nor a folder here.
    unsigned char type = entry->d_type;
    // Some file systems do not report a type in readdir; lstat then decides, without following
    // links.
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (lstat((prefix + name).c_str(), &status) != 0) continue;
      type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_REG || type == DT_DIR) frame.Entries.emplace_back(name, type == DT_DIR);
  }
  closedir(dir);
  std::sort(frame.Entries.begin(), frame.Entries.end(), [](const auto& a, const auto& b) {
    const int order = Text::CompareText(a.first, b.first);
    // Names equal but for case are ordered by their bytes, so "B" comes before "b" and the order
    // never depends on readdir.
    return order != 0 ? order < 0 : a.first < b.first;
  });
  frames_.push_back(std::move(frame));
}

void TFilesIterator::Advance() {
  current_.clear();
  while (!frames_.empty()) {
    TFrame& frame = frames_.back();
    if (frame.Next >= frame.Entries.size()) {
      frames_.pop_back();
      continue;
    }
    // Next moves on before a subfolder is entered, so the walk resumes at the following sibling
    // once that subfolder's frame is popped.
    const auto& [name, isFolder] = frame.Entries[frame.Next++];
    std::string path = frame.Folder == "/" ? "/" + name : frame.Folder + "/" + name;
    if (!isFolder) {
      current_ = std::move(path);
      return;
    }
    if (recursive_) Enter(std::move(path));  // invalidates `frame`
  }
}

bool TFilesIterator::HasNext() {
  return !current_.empty();
}

std::string TFilesIterator::NextFile() {
  // Copied first, because Advance overwrites current_.
  std::string file = current_;
  if (!file.empty()) Advance();
  return file;
}

Ref<IInterface> TFilesIterator::Next() {
  return Ref<IInterface>(Ref<IObject>(MakeRef<TStringValue>(NextFile())));
}

void TFilesIterator::Remove() {
  if (current_.empty()) return;
  // Only the regular file the walk stands on: a folder or link put in its place is left alone.
  struct stat status;
  if (lstat(current_.c_str(), &status) == 0 && S_ISREG(status.st_mode)) unlink(current_.c_str());
  // Moves on even when nothing was deleted, so a loop of Remove calls still ends.
  Advance();
}
