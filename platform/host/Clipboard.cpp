/*
 * Keeps one process-wide clipboard reference behind a mutex and falls back to an in-memory
 * clipboard while none is installed. SetClipboard hands back the reference it replaces, so nested
 * replacements must be undone in reverse order.
 */
#include "platform/host/Clipboard.h"

#include <mutex>

namespace {
std::mutex& Guard() {
  static std::mutex guard;
  return guard;
}
Ref<IClipboard>& Installed() {
  static Ref<IClipboard> installed;
  return installed;
}
Ref<IClipboard>& Own() {
  static Ref<IClipboard> own = Ref<IClipboard>(MakeRef<TLocalClipboard>());
  return own;
}
}  // namespace

bool TLocalClipboard::PutText(int format, const std::string& text) {
  if (format != Uclipboard::kTextFormat) return false;
  text_ = text;
  holds_ = true;
  return true;
}

bool TLocalClipboard::GetText(int format, std::string& text) {
  // The flag tells an empty text that was put from no text at all.
  if (format != Uclipboard::kTextFormat || !holds_) return false;
  text = text_;
  return true;
}

namespace Uclipboard {

Ref<IClipboard> GetClipboard() {
  std::lock_guard<std::mutex> lock(Guard());
  return Installed() ? Installed() : Own();
}

Ref<IClipboard> SetClipboard(Ref<IClipboard> clipboard) {
  std::lock_guard<std::mutex> lock(Guard());
  // Null when the fallback was in use; passing it back later restores the fallback.
  Ref<IClipboard> previous = Installed();
  Installed() = std::move(clipboard);
  return previous;
}

}  // namespace Uclipboard
