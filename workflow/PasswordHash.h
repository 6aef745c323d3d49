// Salted password hashes in the system's one stored form: the crypt(3) text of the library's
// default method (yescrypt), whose salt is drawn from the operating system for every hash. A
// typed password is kept only as long as it takes to hash or verify it.
#pragma once

#include <string>
#include <string_view>

namespace Upasswordhash {
//! A new salted hash of `password` (never the same twice for one password).
std::string HashPassword(std::string_view password);
//! Whether `password` is the one `stored` was made from (false for a text that is no hash).
bool VerifyPassword(std::string_view password, const std::string& stored);
//! Overwrites a text's characters before it is emptied, so no copy of a typed secret stays in
//! its buffer.
void Wipe(std::string& text);
}  // namespace Upasswordhash
