// Records that a save changes outside the change logs of the layers taking part (the document
// system fields and row versions a header hands to the stored rows of its details): their values
// are kept before the first change, so that a save that fails puts them back as they were.
#pragma once

#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/Interface.h"
#include "platform/core/Variant.h"
#include "platform/dataset/StaticSet.h"

//! The kept records of one save. The save that runs a unit of work makes one; while it lives it
//! is the current journal of the thread (the innermost one when saves nest).
class TSaveJournal {
 public:
  TSaveJournal();
  ~TSaveJournal();
  TSaveJournal(const TSaveJournal&) = delete;
  TSaveJournal& operator=(const TSaveJournal&) = delete;

  //! The journal of the save running on this thread, or nullptr.
  static TSaveJournal* Current();
  //! Keeps the values of a record before its first change in this save (later calls for the
  //! same record keep nothing more).
  void Remember(TStaticSet& data, TRecordBuffer record);
  //! Puts every kept record back, the last kept first; the journal is empty afterwards.
  void Restore() noexcept;
  //! Forgets the kept records (the save committed).
  void Clear() {
    records_.clear();
    kept_.clear();
  }
  //! Number of kept records.
  size_t Size() const { return records_.size(); }
  //! Stops being the thread's current journal (its save waits for a transaction it does not
  //! end); the kept records stay.
  void Detach();

 private:
  struct TKept {
    Ref<TStaticSet> Data;
    TRecordBuffer Record;
    std::vector<Variant> Values;
  };
  std::vector<TKept> records_;
  std::unordered_set<TRecordBuffer> kept_;
};

namespace Usavejournal {
//! Keeps a record in the current journal, when a save is running.
void Remember(TStaticSet& data, TRecordBuffer record);
}  // namespace Usavejournal
