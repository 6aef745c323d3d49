#pragma once
// Scratch files of a test program: one folder per process under the system's temporary folder,
// removed with everything in it when the program ends, so that settings files and the lock
// files written beside them do not pile up in /tmp.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace Utesting {

class TScratchFolder {
 public:
  TScratchFolder()
      : Path(std::filesystem::temp_directory_path() /
             ("quillon-scratch-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::filesystem::path Path;
};

//! The path of NAME in this process's scratch folder (made at the first call).
inline std::filesystem::path ScratchPath(const std::string& name) {
  static const TScratchFolder folder;
  return folder.Path / name;
}

}  // namespace Utesting
