// A modal host for tests that records every request and answers OK, installed for a scope. Its
// header stays free of the host's interfaces so that tests of database code can use it.
#pragma once

#include <memory>
#include <string>
#include <vector>

//! One request shown to the recording host.
struct TRecordedRequest {
  std::string Text;     //!< the text shown
  std::string Caption;  //!< its caption
  int Icon = 0;         //!< its icon
};

//! Installs the recording host for its lifetime.
class TRecordingModalHostScope {
 public:
  TRecordingModalHostScope();
  ~TRecordingModalHostScope();
  //! The requests shown so far.
  const std::vector<TRecordedRequest>& Shown() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};
