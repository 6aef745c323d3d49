/*
 * Keeps one document for a frame without a window; a replacement is made before the old one is
 * closed, so a template that fails leaves the old one.
 */
#include "platform/word/DocumentFrame.h"

#include "platform/word/WordMLDocument.h"

void THeadlessDocumentFrame::CreateNew(const std::string& templatePath) {
  std::shared_ptr<TWordMLDocument> document =
      templatePath.empty() ? TWordMLDocument::Create() : TWordMLDocument::FromFile(templatePath);
  if (document_) document_->Close();
  document_ = std::move(document);
}

void THeadlessDocumentFrame::Activate() {
  if (document_) document_->Activate();
}

void THeadlessDocumentFrame::Close() {
  if (document_) document_->Close();
  document_.reset();
}
