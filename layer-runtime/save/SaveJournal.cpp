/*
 * Copies record values during a save and writes them back when it fails. Journals form a
 * per-thread list, and the free Remember hands records to the last one in it. A journal must
 * therefore be detached or destroyed on the thread that made it.
 */
#include "layer-runtime/save/SaveJournal.h"

#include <algorithm>
#include <utility>

namespace {

std::vector<TSaveJournal*>& Journals() {
  thread_local std::vector<TSaveJournal*> journals;
  return journals;
}

}  // namespace

TSaveJournal::TSaveJournal() {
  Journals().push_back(this);
}

TSaveJournal::~TSaveJournal() {
  // Erased by value: the journal need not be the last one, and after Detach nothing is left to
  // remove.
  std::erase(Journals(), this);
}

void TSaveJournal::Detach() {
  std::erase(Journals(), this);
}

TSaveJournal* TSaveJournal::Current() {
  return Journals().empty() ? nullptr : Journals().back();
}

void TSaveJournal::Remember(TStaticSet& data, TRecordBuffer record) {
  if (!record || !kept_.insert(record).second) return;
  const TRelation& relation = data.Relation();
  TKept kept{Ref<TStaticSet>(&data), record, {}};
  kept.Values.reserve(relation.SectorCount());
  for (int s = 0; s < relation.SectorCount(); ++s)
    kept.Values.push_back(relation.GetSector(s)->GetBufVariant(record));
  records_.push_back(std::move(kept));
}

void TSaveJournal::Restore() noexcept {
  for (size_t i = records_.size(); i-- > 0;) {
    TKept& kept = records_[i];
    const TRelation& relation = kept.Data->Relation();
    // A record the set no longer holds (it was closed meanwhile) has nothing to take back.
    if (!relation.IsLive(kept.Record)) continue;
    for (int s = 0; s < relation.SectorCount() && s < static_cast<int>(kept.Values.size()); ++s) {
      // Caught per value, so that one failing sector does not keep the others from being restored.
      try {
        relation.GetSector(s)->SetBufVariant(kept.Record, kept.Values[static_cast<size_t>(s)]);
      } catch (...) {
        // A value read from the record goes back into it; nothing to report.
      }
    }
  }
  records_.clear();
  // Emptied together with records_: a record left in kept_ would be ignored by the next Remember.
  kept_.clear();
}

namespace Usavejournal {
void Remember(TStaticSet& data, TRecordBuffer record) {
  if (TSaveJournal* journal = TSaveJournal::Current()) journal->Remember(data, record);
}
}  // namespace Usavejournal
