// The clipboard of the desktop: text in and out by a format number. Format 1 (plain text) is
// the only one served; on Linux the text is Unicode (UTF-8) as it stands. The process starts
// with a clipboard of its own; the window plug-in puts the desktop's in its place while its
// application runs.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"

//! A clipboard.
class IClipboard : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{8E2B5C71-4D09-4A3E-9F16-B07C3A52D8E4}");
  //! Puts `text` in `format`; false when the clipboard cannot take it (another format, no
  //! clipboard reachable).
  virtual bool PutText(int format, const std::string& text) = 0;
  //! The text of `format` into `text`; false when the clipboard holds none.
  virtual bool GetText(int format, std::string& text) = 0;
};

namespace Uclipboard {
//! The plain-text format.
inline constexpr int kTextFormat = 1;
//! The clipboard of the process (its own one until another is set).
Ref<IClipboard> GetClipboard();
//! Installs the clipboard of the process; answers the previous one (nil restores the own one).
Ref<IClipboard> SetClipboard(Ref<IClipboard> clipboard);
}  // namespace Uclipboard

//! A clipboard inside the process: holds one plain text.
class TLocalClipboard : public TInterfacedObject, public virtual IClipboard {
 public:
  bool PutText(int format, const std::string& text) override;
  bool GetText(int format, std::string& text) override;

 private:
  bool holds_ = false;
  std::string text_;
};

//! Installs a clipboard for a scope and puts the previous one back when it ends.
class TClipboardScope {
 public:
  explicit TClipboardScope(Ref<IClipboard> clipboard)
      : previous_(Uclipboard::SetClipboard(std::move(clipboard))) {}
  ~TClipboardScope() { Uclipboard::SetClipboard(std::move(previous_)); }
  TClipboardScope(const TClipboardScope&) = delete;
  TClipboardScope& operator=(const TClipboardScope&) = delete;

 private:
  Ref<IClipboard> previous_;
};
