// The document frame as the law-text plug-in drives it: it makes a document from a template,
// hands it out, activates, closes it and gives it the keyboard focus. The window's frame
// (TFramerControl of platform/ui) is one implementation; THeadlessDocumentFrame, which holds the
// document without showing it, serves batch runs and tests.
#pragma once

#include <memory>
#include <string>

class TWordMLDocument;

class IDocumentFrame {
 public:
  virtual ~IDocumentFrame() = default;
  //! Makes a new document from the WordML template file ("" for an empty document); raises
  //! EWordMLError for a missing or broken template.
  virtual void CreateNew(const std::string& templatePath) = 0;
  //! The document made last, or none (after Close, or when the frame's window is gone).
  virtual std::shared_ptr<TWordMLDocument> Document() = 0;
  //! Makes the document the active one.
  virtual void Activate() = 0;
  //! Ends the document.
  virtual void Close() = 0;
  //! Gives the document's window the keyboard focus (nothing without a window).
  virtual void FocusDocument() = 0;
};

//! A frame without a window.
class THeadlessDocumentFrame : public IDocumentFrame {
 public:
  void CreateNew(const std::string& templatePath) override;
  std::shared_ptr<TWordMLDocument> Document() override { return document_; }
  void Activate() override;
  void Close() override;
  void FocusDocument() override {}

 private:
  std::shared_ptr<TWordMLDocument> document_;
};
