// The save pipeline of a layer: the update queries of each record status, formed once by the
// layer's query-forming event and kept until the layer drops them, and the write of the data
// set's change log through them, deletes first, one record at a time.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "layer-data/UpdateQueries.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/Relation.h"

class TStaticSet;
class TLayer;
class TQueryManager;

//! A failed write of one record; the message starts with the record's header.
class ELayerSaveError : public EBaseException {
 public:
  //! `message` is the whole text; `recordId` the ID of the first record that failed.
  ELayerSaveError(const std::string& message, std::string recordId)
      : EBaseException("TLayer", message, "WriteChanges"), recordId_(std::move(recordId)) {}
  //! The ID of the first record that failed ("" when the failure was not a record's).
  const std::string& RecordID() const noexcept { return recordId_; }
  QUILLON_EXCEPTION_CLASS_NAME(ELayerSaveError)

 private:
  std::string recordId_;
};

//! The values of every record of a change log, kept so that a failed save can put back the
//! columns its statements re-read into the records (versions, dates of a rolled-back write) and
//! whatever its handlers wrote into them. The records are copied in the set's own packed record
//! form.
class TChangedRecordsImage {
 public:
  //! Takes the values of the records `data`'s change log holds now.
  explicit TChangedRecordsImage(TStaticSet& data);
  //! Writes the kept values back into the records.
  void Restore() noexcept;

 private:
  TStaticSet& data_;
  TRecordCopies records_;
};

//! The update queries of a layer per record status and the write of its change log.
class TLayerSavePipeline {
 public:
  //! Fires the query-forming event of a status and answers the collection the controllers filled.
  using TQueryFormer = std::function<Ref<IParamValues>(int status)>;
  //! `layerName` names the layer in the refusals of the write.
  explicit TLayerSavePipeline(TQueryFormer former, std::string layerName = {})
      : former_(std::move(former)), layerName_(std::move(layerName)) {}

  //! The queries of status 2, 4 or 8 ordered by priority, formed on first use (nil otherwise).
  const std::vector<Ref<IUpdateQuery>>* GetQueries(int status);
  //! Forgets every formed list.
  void DropQueries() { queries_.clear(); }
  //! Forgets the list of deletes.
  void DropDeleteQueries() { queries_.erase(8); }
  //! Whether the list of a status is formed.
  bool HasQueries(int status) const { return queries_.count(status) != 0; }

  //! Writes change-log entry `index` of `data` with the queries of its status; raises the
  //! stale-data message when a query reports failure.
  void WriteRecord(TStaticSet& data, int index);
  //! Writes every change-log entry, deletes first, then the rest in log order. A failing
  //! record raises ELayerSaveError headed "[Запись ID=…]"; with `gatherAllErrors` every
  //! record is tried and the errors come as one exception. A kind of change that no query
  //! writes is refused before anything is written (it would count as saved and be lost).
  void WriteChanges(TStaticSet& data, bool gatherAllErrors);

 private:
  TQueryFormer former_;
  std::string layerName_;
  std::map<int, std::vector<Ref<IUpdateQuery>>> queries_;
};

namespace Ulayersavepipeline {
//! The query manager a layer writes through: that of the further database it reads from (its
//! context or its table-name prefix names one), else its customizer's. Rows read from another
//! database must never be written into the main one.
Ref<TQueryManager> WriteQueryManager(TLayer& layer);
//! The query-forming event of a record status ("" for another status).
std::string QueryEventName(int status);
//! The message of a record whose queries reported failure.
extern const char* const kWriteFailedMessage;
//! Appends an error under a header: blocks are separated by a blank line and a header is
//! written only when it differs from the last one written.
void AppendError(std::string& text, std::string& lastHeader, const std::string& header,
                 const std::string& message);
//! The "[Запись ID=…]" header of a record.
std::string RecordHeader(const std::string& id);
//! Installs once the save target of layer objects, so that the query builders (and the
//! controllers that run them outside a save) reach a layer's data and database.
void InstallSaveTargetResolver();
//! The refusal of a kind of change (2, 4, 8) that a layer has no save queries for.
std::string NoSaveQueriesMessage(const std::string& layerName, int status);
}  // namespace Ulayersavepipeline
