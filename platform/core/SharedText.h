// Texts kept once for everyone who holds the same one.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

//! An immutable text of which the program keeps one copy per spelling while anyone holds it: the
//! names and captions of fields and of their data sets' columns, and the names of events, which
//! every detail layer (one per header record) repeats. A handle is one pointer; copying it counts a
//! holder. Making one from a text looks the spelling up in a guarded table; the empty text is
//! held by nobody and needs no look-up. Handles may be made, copied and dropped on any thread.
class TSharedText {
 public:
  TSharedText() noexcept = default;
  explicit TSharedText(std::string_view text);
  TSharedText(const TSharedText& other) noexcept : node_(other.node_) {
    if (node_) node_->Holders.fetch_add(1, std::memory_order_relaxed);
  }
  TSharedText(TSharedText&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  TSharedText& operator=(TSharedText other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~TSharedText() {
    if (node_) Drop(node_);
  }

  const std::string& str() const { return node_ ? node_->Text : Empty(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return node_ == nullptr; }
  //! Whether both hold one copy: the same spelling, without comparing it.
  bool SameCopy(const TSharedText& other) const { return node_ == other.node_; }
  //! The copy's address (nullptr for the empty text): equal for texts spelt alike while both
  //! are held.
  const void* Identity() const { return node_; }

  //! Spellings kept now (for tests: a text nobody holds is not kept).
  static size_t KeptCount();

 private:
  struct Node {
    std::atomic<long> Holders{1};
    std::string Text;
  };
  static const std::string& Empty();
  //! Counts a holder off; the last one takes the spelling out of the table.
  static void Drop(Node* node) noexcept;

  Node* node_ = nullptr;
};
