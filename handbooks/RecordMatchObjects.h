// Record-match objects: small tests of one raw record of a reference book's data set (by field
// values, by document state, by a filter text), and the filter that narrows a layer's data set
// to an explicit list of record objects for the length of one operation.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "layer-model/RecordMatchObjectByFilter.h"
#include "platform/core/BaseObject.h"
#include "platform/core/HookHandle.h"
#include "platform/core/Variant.h"
#include "platform/dataset/Parsers.h"
#include "platform/dataset/StaticSet.h"

class ILayer;
class TSector;

namespace Uhandbookmatch {
//! Equality of a reference-book value and a host value: values of different types are equal
//! when their texts are (a null equals an empty text); two doubles within 1e-11 of each other;
//! other values of one type by the variant comparison (two nulls are equal).
bool ValuesEqual(const Variant& a, const Variant& b);
//! The state-mode bits: pending, accepted and rejected records let through.
inline constexpr int kPendingAllowed = 1;
inline constexpr int kAcceptedAllowed = 2;
inline constexpr int kRejectedAllowed = 4;
//! Every state.
inline constexpr int kAllStates = 7;
}  // namespace Uhandbookmatch

//! The records whose columns equal expected values.
class TRecordMatchObjectByDataFields : public TBaseObject, public virtual IRecordMatchObject {
 public:
  QUILLON_CLASS(TRecordMatchObjectByDataFields, TBaseObject)
  //! One tested column of the reference book and the value it must hold.
  struct TExpected {
    std::string Column;
    Variant Value;
  };
  //! A test over the columns of `data` (raises the column-not-found error for a missing one).
  TRecordMatchObjectByDataFields(const Ref<TStaticSet>& data,
                                 const std::vector<TExpected>& expected);
  //! True when every kept column equals its value (an empty list matches everything).
  bool Matches(TRecordBuffer record) override;

 private:
  Ref<TStaticSet> data_;  // kept: the columns below belong to it
  std::vector<std::pair<const TSector*, Variant>> pairs_;
};

//! The records of a document reference book let through by their state: "DocStateRef",
//! "AcceptDate" and "RejectDate".
class TRecordMatchObjectByState : public TBaseObject, public virtual IRecordMatchObject {
 public:
  QUILLON_CLASS(TRecordMatchObjectByState, TBaseObject)
  //! A test over the data set with a state mode (Uhandbookmatch bits); a data set without one
  //! of the three columns lets everything through.
  TRecordMatchObjectByState(const Ref<TStaticSet>& data, int mode);
  //! True when matching everything or the record has no state; else by its state.
  bool Matches(TRecordBuffer record) override;

 private:
  Ref<TStaticSet> data_;  // kept: the columns below belong to it
  const TSector* docState_ = nullptr;
  const TSector* acceptDate_ = nullptr;
  const TSector* rejectDate_ = nullptr;
  bool pending_ = false;
  bool accepted_ = false;
  bool rejected_ = false;
  bool all_ = true;
};

//! Narrows a layer's data set to the records whose adapters (kept in "$EntityIndex") are among
//! the given record objects, while the object lives; construction and destruction bracket one
//! operation of its caller.
class TFilterLayerForEntityList {
 public:
  //! Installs the record filter; raises "TFilterLayerForEntityList: Невозможно отфильтровать
  //! слой по списку записей: не найдено системное поле $EntityIndex" and changes nothing when
  //! the data set lacks that column.
  TFilterLayerForEntityList(const Ref<TStaticSet>& data, const Ref<IList>& records);
  //! Restores the record-filter handler, the filter text and the Filtered flag.
  ~TFilterLayerForEntityList();
  TFilterLayerForEntityList(const TFilterLayerForEntityList&) = delete;
  TFilterLayerForEntityList& operator=(const TFilterLayerForEntityList&) = delete;

 private:
  static void FilterRecord(void* self, TStaticSet& dataSet, bool& accept);

  Ref<TStaticSet> data_;
  std::unordered_set<const IInterface*> records_;
  std::vector<Ref<IInterface>> held_;
  const TSector* entityColumn_ = nullptr;
  THookHandle filter_;  //!< the filter by the list, the set's own back when it ends
  std::string savedFilter_;
  bool savedFiltered_ = false;
};
