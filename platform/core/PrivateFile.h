// Files that hold secrets (password files, private keys) are read only when they are regular
// files of the current user that nobody else may read or write: a secret others can read is
// no longer one, and a file of another user could be swapped under us.
#pragma once

#include <string>

namespace Uprivatefile {

//! Reads the whole file at `path` into `content` when it is a regular file (no symbolic link) of
//! the current user without any access of others; answers false otherwise with the reason in
//! `error`, which starts with `what` (e.g. "Файл пароля \"...\"") and never holds the content.
//! At most `limit` bytes are read.
bool Read(const std::string& path, const std::string& what, std::string& content,
          std::string& error, size_t limit = 1 << 20);

//! Overwrites a string that held a secret before it is freed.
void Wipe(std::string& secret) noexcept;

}  // namespace Uprivatefile
