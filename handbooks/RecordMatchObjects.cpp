/*
 * Tests single raw records of a data set against expected column values or a document state, and
 * narrows an opened data set to a given list of record objects. The two match objects look up
 * their columns once in the constructor and then read raw buffers, so testing a record does not
 * move the cursor. The list filter works by construction and destruction: it saves the set's
 * filter state, hooks its own handler in front of the existing one, and puts both back at the end.
 */
#include "handbooks/RecordMatchObjects.h"

#include <cmath>

#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/Text.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/Relation.h"
#include "platform/events/LayerInterfaces.h"

namespace Uhandbookmatch {

bool ValuesEqual(const Variant& a, const Variant& b) {
  // A string "5" and an integer 5 count as equal here, since both give the text "5"; a null
  // becomes an empty text before the comparison because it has no text of its own.
  if (a.VarType() != b.VarType()) {
    auto text = [](const Variant& v) {
      return v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
    };
    return text(a) == text(b);
  }
  if (a.VarType() == varDouble) return std::fabs(a.AsDouble() - b.AsDouble()) <= 1e-11;
  if (a.IsNull() || a.IsEmpty()) return true;
  return VarCompare(a, b) == 0;
}

}  // namespace Uhandbookmatch

// ---- TRecordMatchObjectByDataFields -----------------------------------------------------------

TRecordMatchObjectByDataFields::TRecordMatchObjectByDataFields(
    const Ref<TStaticSet>& data, const std::vector<TExpected>& expected)
    : data_(data) {
  for (const TExpected& item : expected)
    pairs_.emplace_back(data_->Relation().SectorByName(item.Column), item.Value);
}

bool TRecordMatchObjectByDataFields::Matches(TRecordBuffer record) {
  for (const auto& [column, value] : pairs_)
    if (!Uhandbookmatch::ValuesEqual(column->GetBufVariant(record), value)) return false;
  return true;
}

// ---- TRecordMatchObjectByState ----------------------------------------------------------------

TRecordMatchObjectByState::TRecordMatchObjectByState(const Ref<TStaticSet>& data, int mode)
    : data_(data) {
  docState_ = data_->Relation().FindSector("DocStateRef");
  acceptDate_ = data_->Relation().FindSector("AcceptDate");
  rejectDate_ = data_->Relation().FindSector("RejectDate");
  // With a column missing, all_ keeps its initial true, so Matches returns before it touches a
  // column pointer that may be null.
  if (!docState_ || !acceptDate_ || !rejectDate_) return;  // everything matches
  pending_ = (mode & Uhandbookmatch::kPendingAllowed) != 0;
  accepted_ = (mode & Uhandbookmatch::kAcceptedAllowed) != 0;
  rejected_ = (mode & Uhandbookmatch::kRejectedAllowed) != 0;
  all_ = pending_ && accepted_ && rejected_;
}

bool TRecordMatchObjectByState::Matches(TRecordBuffer record) {
  if (all_ || docState_->BufIsNull(record)) return true;
  const bool acceptNull = acceptDate_->BufIsNull(record);
  const bool rejectNull = rejectDate_->BufIsNull(record);
  if (acceptNull && rejectNull) return pending_;
  // A set acceptance date decides before the rejection date, so a record holding both counts as
  // accepted.
  if (!acceptNull) return accepted_;
  return rejected_;
}

// ---- TFilterLayerForEntityList ----------------------------------------------------------------

TFilterLayerForEntityList::TFilterLayerForEntityList(const Ref<TStaticSet>& data,
                                                     const Ref<IList>& records)
    : data_(data) {
  entityColumn_ = data_->Relation().FindSector("$EntityIndex");
  if (!entityColumn_)
    throw EBaseException(
        "TFilterLayerForEntityList: Невозможно отфильтровать слой по списку записей: не найдено "
        "системное поле $EntityIndex");
  if (records)
    for (int i = 0; i < records->Size(); ++i) {
      Ref<IInterface> record = records->Get(i);
      if (!record) continue;
      // The set compares by address, and held_ keeps a reference to each record so that an address
      // cannot be reused while the filter lives.
      records_.insert(record.get());
      held_.push_back(record);
    }
  savedFilter_ = data_->Filter();
  savedFiltered_ = data_->Filtered();
  filter_ =
      Udatasethooks::ConnectFilterRecord(*data_, {&TFilterLayerForEntityList::FilterRecord, this},
                                         Udatasethooks::TOnRemove::RestorePrevious);
  if (!savedFiltered_) {
    // A filter text that was lying idle would start to work once Filtered is switched on, so it is
    // emptied first.
    data_->SetFilter("");
    data_->SetFiltered(true);
  }
}

TFilterLayerForEntityList::~TFilterLayerForEntityList() {
  try {
    // The handler goes before the text and the flag, so that restoring them does not call back
    // into an object being destroyed. Errors are swallowed because a destructor must not throw.
    filter_.Remove();
    data_->SetFilter(savedFilter_);
    data_->SetFiltered(savedFiltered_);
  } catch (...) {
  }
}

void TFilterLayerForEntityList::FilterRecord(void* self, TStaticSet& dataSet, bool& accept) {
  auto* filter = static_cast<TFilterLayerForEntityList*>(self);
  // The set's own filter, asked for at each call: one whose owner has ended is not there.
  if (filter->savedFiltered_)
    if (const TFilterRecordEvent own = Udatasethooks::NextFilterRecord(
            dataSet, {&TFilterLayerForEntityList::FilterRecord, self})) {
      own.Code(own.Data, dataSet, accept);
      if (!accept) return;
    }
  TRecordBuffer record = dataSet.ActiveBuffer();
  if (!record || filter->entityColumn_->BufIsNull(record)) {
    accept = false;
    return;
  }
  // The column keeps the record object itself, or (in entity lists) its handle.
  const Variant kept = filter->entityColumn_->GetBufVariant(record);
  Ref<IInterface> entity =
      kept.IsInterface() ? kept.AsInterface() : ObjectHandles::Resolve(kept.AsInteger());
  accept = entity && filter->records_.count(entity.get()) > 0;
}
