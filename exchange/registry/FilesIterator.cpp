#include "exchange/registry/FilesIterator.h"

#include <algorithm>
#include <numeric>
#include <system_error>

#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"

namespace fs = std::filesystem;

TFilesIterator::TFilesIterator(const std::string& folder, bool recursive) : recursive_(recursive) {
  Enter(fs::path(folder));
  Advance();
}

void TFilesIterator::Enter(const fs::path& folder) {
  TFrame frame;
  frame.Folder = folder;
  std::vector<std::pair<std::string, bool>> listed;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;  // hidden, "." and ".."
    std::error_code statusError;
    // The entry itself: a symbolic link is neither a regular file nor a folder here.
    const fs::file_status status = it->symlink_status(statusError);
    if (statusError) continue;
    if (fs::is_regular_file(status))
      listed.emplace_back(name, false);
    else if (fs::is_directory(status))
      listed.emplace_back(name, true);
  }
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
    const int order = Text::CompareText(a.first, b.first);
    return order != 0 ? order < 0 : a.first < b.first;
  });
  frame.Entries.reserve(listed.size());
  for (auto& [name, isFolder] : listed) {
    frame.Entries.emplace_back(std::move(name));
    frame.IsFolder.push_back(isFolder);
  }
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
    const size_t at = frame.Next++;
    const fs::path path = frame.Folder / frame.Entries[at];
    if (!frame.IsFolder[at]) {
      current_ = path.string();
      return;
    }
    if (recursive_) Enter(path);  // invalidates `frame`
  }
}

bool TFilesIterator::HasNext() {
  return !current_.empty();
}

std::string TFilesIterator::NextFile() {
  std::string file = current_;
  if (!file.empty()) Advance();
  return file;
}

Ref<IInterface> TFilesIterator::Next() {
  return Ref<IInterface>(Ref<IObject>(MakeRef<TStringValue>(NextFile())));
}

void TFilesIterator::Remove() {
  if (current_.empty()) return;
  std::error_code error;
  // Only the regular file the walk stands on: a folder or link put in its place is left alone.
  if (fs::is_regular_file(fs::symlink_status(current_, error))) fs::remove(current_, error);
  Advance();
}
