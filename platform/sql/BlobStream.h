// Blobs written and read a segment at a time, never whole in memory: a source bound as a blob
// parameter's value is written segment by segment, and while a TBlobSegmentsTo lives on a thread
// the blobs the query manager reads there go to it segment by segment.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/core/Interface.h"

//! The content of a blob parameter, read in pieces as the blob is written.
class IBlobSource : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9E9A14A4-9C01-4EDE-8EB2-E3C72B7DE2F7}");
  //! Fills up to `size` bytes of `buffer`; answers how many, 0 at the end. Raises on a failure.
  virtual size_t Read(char* buffer, size_t size) = 0;
};

//! While it lives, every blob read on this thread goes to `segment`, a segment at a time, and
//! the column's value is empty text. Scopes nest: the inner one receives.
class TBlobSegmentsTo {
 public:
  using TSegment = std::function<void(std::string_view)>;
  explicit TBlobSegmentsTo(TSegment segment);
  ~TBlobSegmentsTo();
  TBlobSegmentsTo(const TBlobSegmentsTo&) = delete;
  TBlobSegmentsTo& operator=(const TBlobSegmentsTo&) = delete;
  //! The receiver of this thread, or nil.
  static const TSegment* Current() noexcept;

 private:
  TSegment segment_;
  const TSegment* previous_;
};
