// The windows of the word-processing application: when the generator of texts makes its
// application visible, the active document is shown in a document frame of its own (a top-level
// window that ends when it is closed; the document outlives it).
#pragma once

#include <memory>

#include "platform/word/WordMLDocument.h"

namespace Ulawtextwindows {

//! Shows documents in windows of their own.
class TDocumentWindows : public IWordMLDocumentHost {
 public:
  void ShowDocument(const std::shared_ptr<TWordMLDocument>& document) override;
};

//! Whether the library's start-up row installed the document host (it does when the library
//! loads, with the window plug-in).
bool Installed();

}  // namespace Ulawtextwindows
