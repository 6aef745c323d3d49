#include "workflow/PasswordHash.h"

#include <crypt.h>
#include <string.h>

#include <memory>

#include "platform/core/Exceptions.h"

namespace Upasswordhash {

namespace {

// The crypt(3) text of `password` under `setting` (a salt or a stored hash); empty when the
// library refuses it.
std::string Crypt(std::string_view password, const char* setting) {
  std::string secret(password);
  auto data = std::make_unique<crypt_data>();
  memset(data.get(), 0, sizeof(crypt_data));
  const char* result = crypt_r(secret.c_str(), setting, data.get());
  std::string text = result && result[0] != '*' ? std::string(result) : std::string();
  Wipe(secret);
  explicit_bzero(data.get(), sizeof(crypt_data));
  return text;
}

}  // namespace

std::string HashPassword(std::string_view password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null prefix asks for the library's default method; null random bytes for the system's.
  if (!crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting))
    throw EBaseException("Upasswordhash", "Не удалось получить соль для пароля", "HashPassword");
  std::string hash = Crypt(password, setting);
  if (hash.empty())
    throw EBaseException("Upasswordhash", "Не удалось вычислить хэш пароля", "HashPassword");
  return hash;
}

bool VerifyPassword(std::string_view password, const std::string& stored) {
  if (stored.empty() || stored[0] != '$') return false;
  std::string computed = Crypt(password, stored.c_str());
  if (computed.size() != stored.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < stored.size(); ++i)
    difference |= static_cast<unsigned char>(computed[i] ^ stored[i]);
  return difference == 0;
}

void Wipe(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace Upasswordhash
