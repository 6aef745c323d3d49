// The desktop's clipboard over Qt: plain text (format 1) as Unicode text.
#pragma once

#include "platform/host/Clipboard.h"

//! The clipboard of the Qt application (needs a QGuiApplication; without one nothing is served).
class TQtClipboard : public TInterfacedObject, public virtual IClipboard {
 public:
  bool PutText(int format, const std::string& text) override;
  bool GetText(int format, std::string& text) override;
};
