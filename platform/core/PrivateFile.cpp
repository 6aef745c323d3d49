/*
 * Reads a secret through one descriptor: the file is opened first and its type, owner and
 * permissions are checked on that descriptor, so the checks describe the very file whose bytes are
 * read. Each refusal returns false with a reason in `error` and leaves `content` empty.
 */
#include "platform/core/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Uprivatefile {

bool Read(const std::string& path, const std::string& what, std::string& content,
          std::string& error, size_t limit) {
  content.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = what + " не открыт: " + std::strerror(errno);
    return false;
  }
  struct TCloser {
    int fd;
    ~TCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = what + " не является обычным файлом";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = what + " принадлежит другому пользователю";
    return false;
  }
  // The mask covers the group and other bits: mode 0640 leaves 040 and is refused, 0600 leaves 0.
  if ((st.st_mode & 077) != 0) {
    error = what + " доступен другим пользователям; оставьте доступ только себе (chmod 600)";
    return false;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      error = what + " не прочитан: " + std::strerror(errno);
      Wipe(content);
      content.clear();
      std::memset(buffer, 0, sizeof buffer);
      return false;
    }
    if (n == 0 || content.size() >= limit) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  // The buffer held part of the secret.
  volatile char* wipe = buffer;
  for (size_t i = 0; i < sizeof buffer; ++i) wipe[i] = 0;
  return true;
}

// Volatile writes stay even though the memory is not read again; the length is unchanged, so Read
// clears the string afterwards.
void Wipe(std::string& secret) noexcept {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
}

}  // namespace Uprivatefile
