// The document system fields of a header record in the rows of its details: a new detail row
// takes them from its header record, and a saved header record whose system fields changed
// hands the new values to the detail rows in memory and, in batches guarded by the row versions
// the layers read, to the same rows in the database.
#pragma once

#include <string>
#include <vector>

#include "layer-data/UpdateQueries.h"
#include "platform/events/Controller.h"

class TLayer;
class ILayer;

//! Copies the header's document system fields into a new detail record ("НоваяЗапись").
class TDetalSetSystemFieldValueListener : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDetalSetSystemFieldValueListener, TBaseObject)
  //! The fields come from `header`, or, when it is a read-only detail, from the first header
  //! above it that is not one. Neither is kept alive.
  explicit TDetalSetSystemFieldValueListener(TLayer& header);
  //! Requires "Слой" (the detail whose new record is filled).
  void Perform(const Ref<IParamValues>& params) override;

 private:
  WeakRef<TLayer> source_;
};

//! The processor of "ОбновлениеСистемныхПолейДет": when a saved header record changed any of its
//! document system fields, it writes the new values into the detail rows held in memory and runs
//! batch modify queries over the stored ones. A detail row with a pending change of its own gets
//! the values in memory and writes them with its own save; an unchanged row is written by the
//! batch, which checks the row versions first, and its row version in memory goes up by one as
//! the stored one does. The rows it changes are kept in the save's journal, so that a failed
//! save puts them back.
class TUpdateSystemFieldsDetailsProcessor : public TBaseObject,
                                            public virtual IUpdateQueryProcessor {
 public:
  QUILLON_CLASS(TUpdateSystemFieldsDetailsProcessor, TBaseObject)
  //! `layer` is the header, or in `detailMode` a detail kept in another table whose own rows are
  //! written; with `useCache` only the details already open are touched. The layer is not kept
  //! alive (its save pipeline holds the processor).
  TUpdateSystemFieldsDetailsProcessor(TLayer& layer, bool detailMode, bool useCache);
  //! Always answers true; failures of the queries raise.
  bool Execute(const Ref<IUpdateQuery>& query, const Variant& data,
               const Variant& oldData) override;

 private:
  struct TChanged {
    std::string Name;
    Ref<IQueryParam> Param;
  };
  //! The records of `layer` (its current filter off) in view order, deleted ones left out.
  static std::vector<TRecordBuffer> Records(TLayer& layer);
  //! Writes the changed values of the header record into a record of `layer`.
  void WriteValues(TLayer& layer, TRecordBuffer record);
  //! Counts an unchanged record into the batch: its ID, its row version (raised by one in memory).
  void AddToBatch(TLayer& layer, TRecordBuffer record);
  //! The detail rows of the details of `layer`'s record `record`.
  void CollectDetailUpdates(TLayer& layer, TRecordBuffer record);
  //! The own rows of `layer` (detail mode), then their details.
  void CollectOwnUpdates(TLayer& layer);

  WeakRef<TLayer> layer_;
  bool detailMode_;
  bool useCache_;
  // The state of one Execute.
  Ref<IUpdateQuery> query_;
  Variant data_, oldData_;
  TRecordBuffer headerRecord_ = nullptr;
  std::vector<TChanged> changed_;
  bool rowVersionCheck_ = false;
  std::string ids_, rowVersions_;
};

namespace Udetailsystemfields {
//! Installs the makers through which the persistence library and the detail layers reach the
//! processor, the listener and the header check (the start-up registration calls it).
void InstallDetailSaveHooks();
}  // namespace Udetailsystemfields
