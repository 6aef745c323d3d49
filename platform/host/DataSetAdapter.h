// The host's adapter over an in-memory data set: what scripts and callers outside the layer
// runtime are handed instead of the data set itself.
#pragma once

#include "platform/com/AutoObject.h"
#include "platform/com/ComponentWrapper.h"
#include "platform/core/Interface.h"

class TStaticSet;

//! The host's data-set adapter: the data set behind it, without a copy.
class IStaticSet : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{077F56AF-F0FA-11D4-9626-008048C7055B}");
  //! The data set behind the adapter; nil once a data set it does not own is gone.
  virtual Ref<TStaticSet> GetDataSet() = 0;
  //! Whether the adapter keeps its data set alive (and frees it when it is released).
  virtual bool OwnsDataSet() = 0;
  //! The host project the adapter was made with (may be nil).
  virtual Ref<IInterface> GetProject() = 0;
};

//! The adapter object: holds an owned data set by a counted reference, any other one weakly.
//! As an automation object it answers "RecordCount", "Eof", "First", "Next", "FieldCount",
//! "FieldName"(index from 0) and "FieldValue"(name) (read and write of the current record); a
//! data set that is gone raises "TStaticSetAdapter: набор данных уже освобождён".
class TStaticSetAdapter : public TAutoObject,
                          public virtual IStaticSet,
                          public virtual IVCLComObject {
 public:
  //! An adapter over `dataSet` made with `project`; `owns` hands the data set over to it.
  TStaticSetAdapter(const Ref<IInterface>& project, const Ref<TStaticSet>& dataSet, bool owns);
  ~TStaticSetAdapter() override;
  Ref<TStaticSet> GetDataSet() override;
  bool OwnsDataSet() override { return static_cast<bool>(owned_); }
  Ref<IInterface> GetProject() override { return project_; }
  //! Takes the data set over: it ends with the adapter (nothing when it is gone already).
  void FreeOnRelease() override;
  //! The data set, or the error of one that is gone.
  TStaticSet& CheckedDataSet();
  //! The members the adapter answers.
  static std::shared_ptr<const TDispatchTable> TypeInfo();

 private:
  Ref<IInterface> project_;
  Ref<TStaticSet> owned_;
  WeakRef<TStaticSet> borrowed_;
};

namespace Uadapterssupport {
//! The host's adapter over a data set; with `owns` the data set lives as long as the adapter.
Ref<IStaticSet> GetDataSetAdapter(const Ref<IInterface>& project, const Ref<TStaticSet>& dataSet,
                                  bool owns);
}  // namespace Uadapterssupport
