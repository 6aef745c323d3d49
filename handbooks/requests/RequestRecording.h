// A handbook edited inside a request keeps its edits as change records of the request: at edit
// time "НСИ.Заявки.ОбновитьСтатусыЗаписей" keeps the change records in step with the edited
// record and marks the masters of a changed detail record; at save time the builders
// TCreateCommitQueryForLayer replace the layer's insert, modify and delete queries by one query
// per record whose processor writes change and field-change records into the request layers,
// never a row of the handbook table. The request layers join the handbook's save, so that they
// are written in its transaction: all of it or nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
#include "layer-data/UpdateQueries.h"
#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

namespace Urequestrecording {

//! The name a field change of a record's note is written under: never a field change.
inline constexpr const char* kAuthorNoteField = "_ПримечаниеКЗаявке";
//! Set in the context of a handbook layer that records its edits.
inline constexpr const char* kRecordingParam = "$NSIParam.Recording";
//! What the save writes into a change made for a master of a changed detail record.
inline constexpr const char* kGeneratedRecordNote = "generated record";

//! The one query of a handbook record in request mode: no table, the record's stored fields as
//! parameters under their names, and the kind of change of the record (1 modification,
//! 2 insertion, 3 deletion).
class TNCIRecordFieldsUpdateQuery : public TTableRecordFieldsUpdateQuery,
                                    public virtual IExclusiveUpdateQuery {
 public:
  QUILLON_CLASS(TNCIRecordFieldsUpdateQuery, TTableRecordFieldsUpdateQuery)
  TNCIRecordFieldsUpdateQuery() : TTableRecordFieldsUpdateQuery(std::string()) {}
  uint8_t Kind() const { return kind_; }
  void SetKind(uint8_t kind) { kind_ = kind; }
  //! Beside it only the key computation and queries like it may run: any query that writes
  //! the handbook's table would defeat the request.
  bool AdmitsBeside(const Ref<IUpdateQuery>& other) override;

 private:
  uint8_t kind_ = 0;
};

//! Builder of the request-mode query for one kind of change (Mode 2 on
//! "ФормированиеЗапросовНаВставку", 1 on "ФормированиеЗапросовНаИзменение", 3 on
//! "ФормированиеЗапросовНаУдаление"): the collection "Запросы" keeps only its query "Основной"
//! and the key computation "УстановкаНатуральногоКлюча".
class TCreateCommitQueryForLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateCommitQueryForLayer, TBaseObject)
  explicit TCreateCommitQueryForLayer(uint8_t mode) : mode_(mode) {}
  uint8_t Mode() const { return mode_; }
  //! Requires "Запросы" and "Слой".
  void Perform(const Ref<IParamValues>& params) override;

 private:
  uint8_t mode_;
};

//! The processor of TNCIRecordFieldsUpdateQuery: records one saved handbook record as change
//! and field-change records of the request (the layer's context object "ИсторияИзменений"),
//! and writes the record's working fields (UpdateStatus, caption context) into its buffers.
class THandBookLayerCommitProcessor : public TBaseObject, public virtual IUpdateQueryProcessor {
 public:
  QUILLON_CLASS(THandBookLayerCommitProcessor, TBaseObject)
  //! Over the layer's stub (the processor does not keep the layer alive); the working columns
  //! are looked up once, here.
  explicit THandBookLayerCommitProcessor(const Ref<ILayer>& layer);
  //! Records the record; answers true. Every failure raises: the save then fails and rolls back.
  bool Execute(const Ref<IUpdateQuery>& query, const Variant& data,
               const Variant& oldData) override;

 private:
  struct TRun;
  struct TSetUp;
  //! What the records of the running save work with: read at its first record, kept under the
  //! save's number while the layer records into the same change layer; read anew for another
  //! save, another change layer, or outside a save.
  std::shared_ptr<const TSetUp> SetUpFor(TRun& run);
  bool IsRealChange(TRun& run);
  //! Whether the new and the old values of the record have the keys a change is found by.
  bool SameChangeKeys(TRun& run) const;
  void InsertChangeRecord(TRun& run, int status, TRecordBuffer rec, TRecordBuffer keyRec);
  void UpdateChangeRecord(TRun& run, int status);
  void WriteFieldChanges(TRun& run, bool insert, Urequestloading::TFieldChanges& fields);
  void WriteDeletedFieldChanges(TRun& run, Urequestloading::TFieldChanges& fields);
  Variant Value(TRecordBuffer record, const Ref<TField>& field) const;
  void Store(TRecordBuffer record, const Ref<TField>& field, const Variant& value) const;

  Ref<ILayerStub> stub_;
  std::shared_ptr<const TSetUp> setUp_;
  Ref<TField> naturalKey_, captionKey_, captionContext_, updateStatus_, detailCount_, authorNote_,
      adminNote_, layerVersion_, state_;
};

//! Puts the caption key `captionKey` + ";" + `key` (just `key` at the top) into every record of
//! the loaded aggregated details of the current record of `layer`, and on down.
void PropagateCaptionKey(const Ref<ILayer>& layer, const std::string& key,
                         const std::string& captionKey);
//! Makes sure a change record exists for the master record of `captionKey` (its last part) in
//! `masterAlias` and for every master above it: "generated record" changes of status 2.
void EnsureMasterChangeRecords(const Ref<ILayer>& master, TStaticSet& changes,
                               const std::string& masterAlias, const std::string& captionKey);

//! "НСИ.Заявки.ОбновитьСтатусыЗаписей": keeps the change records of the request in step with
//! the edited current record of "Слой".
class TUpdateRecordStatusController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TUpdateRecordStatusController, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ОбновитьСтатусыЗаписей";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Marks the masters of `layer` with status 4 while some record of it is changed, and clears
//! the mark when none is, up the chain of headers.
void PropagateDetailStatus(const Ref<ILayer>& layer);

//! The field changes of the request of `changes` (its change layer), kept for all its changes
//! in one place (Urequestloading::RecordFieldChanges), where the recording writes them.
Ref<Urequestloading::TFieldChanges> RecordedFieldChangesOf(const Ref<ILayer>& changes);
//! Joins the field changes kept for the request of a recording handbook to the save of its top
//! handbook layer: they are written by that save, in its unit of work (after a save the joined
//! layers are let go, so every save joins them anew).
void JoinRecordedFieldChanges(const Ref<ILayer>& handbook);

//! Sets a handbook layer shown with the changes of its request (after the changes were merged
//! into it) to record its edits as the request's changes: the request-mode builders on its three
//! query-forming events, the record controllers on its events, and the request's change layer
//! joined to its save. Also for every detail layer of the handbook below it. Once per layer.
void ConnectRequestRecording(const Ref<ILayer>& handbook);

}  // namespace Urequestrecording
