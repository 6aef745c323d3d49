// A handbook shown with the pending changes of change requests: the controller that merges a
// request's changes into the handbook's data, the merge itself in its two modes (one request in
// the request editor; the competing changes of many requests for the administrator), the lookups
// that tie handbook records to change records by natural key, caption key and context, the
// loading of the change records of many requests, and the holder that parks a data set's event
// handlers while rows are pumped into it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "handbooks/requests/RequestModel.h"
#include "platform/core/BaseObject.h"
#include "platform/core/HookHandle.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

namespace Urequestloading {

using Urequestmodel::TNCIRequestID;

//! "НСИ.Заявки.ЗагрузитьИзмененияСправочника": merges the pending changes into the handbook
//! layer "Слой" (under the request header, or a detail of a handbook record).
class TLoadModifedHandBook : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLoadModifedHandBook, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ЗагрузитьИзмененияСправочника";
  //! The name under which its errors are reported.
  static constexpr const char* ControllerName = "Загрузка измений в справочнике";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The control message of a change whose record is already in the layer.
std::string AlreadyPresentMessage(const std::string& alias);
//! The control message of a modification whose source record is missing.
inline constexpr const char* kNoSourceMessage =
    "Для изменений не удалось загрузить исходную запись!";

//! The comma list of the handbook's context fields; cached in "$NSIParam.ContextFields" unless
//! the aggregation-type-3 field points to the layer's own master.
std::string GetNCIContextFields(const Ref<ILayer>& layer, bool ignoreMasterLink);
//! The context text of a record buffer of `data` (the current record for nil): the values of
//! the listed fields as comma text; empty for an empty list.
std::string BuildNCIContextText(const std::string& fieldList, TStaticSet& data,
                                TRecordBuffer buffer = nullptr);
//! One field change of a change record.
struct TFieldChange {
  std::string Name;
  Variant Value, OldValue, Status;
};
//! The field changes of the changes of some requests kept for all of them in one layer of
//! "НСИ.Заявки.Изменения.Поля", grouped by their change (its key and its request) in a hash, and
//! kept in the context of the changes: what a merge loaded for the requests of its changes, and
//! for a handbook that records its edits as the request's changes also what it records since
//! (the handbook's save writes them from this layer, joined to the save, instead of from a detail
//! layer made and opened for each change record). The rows are the ones of the layer's data; a
//! change of it made past this object (a cancel, a save) is seen by its counts and regrouped.
class TFieldChanges : public TBaseObject {
 public:
  QUILLON_CLASS(TFieldChanges, TBaseObject)
  //! The field changes of the requests of the changes in scope of `changes`.
  TFieldChanges(const Ref<ILayer>& handbook, TStaticSet& changes);
  //! The field changes of every change of the given requests.
  TFieldChanges(std::vector<TNCIRequestID> requests, TStaticSet& changes,
                const Ref<IVariables>& params = nullptr);
  //! The requests of the changes in scope of `changes`, each once.
  static std::vector<TNCIRequestID> RequestsOf(TStaticSet& changes);
  //! Whether the field changes of every one of `requests` are kept here.
  bool Covers(const std::vector<TNCIRequestID>& requests) const;
  //! The field changes of the current change of `changes` (its request must be kept here).
  const std::vector<TRecordBuffer>& Of(TStaticSet& changes) const;
  //! The same, or nullptr when the request of the change is not kept here (the field changes a
  //! handbook records are all kept here: see Recording).
  const std::vector<TRecordBuffer>* Find(TStaticSet& changes) const;
  //! Whether a recording handbook keeps the field changes of all its changes here.
  bool Recording() const { return recording_; }
  void SetRecording() { recording_ = true; }
  TStaticSet& Data() const { return *data_; }
  const Ref<ILayer>& Layer() const { return layer_; }
  //! The key the current change of `changes` groups its field changes under.
  std::string KeyOf(TStaticSet& changes) const;
  //! Positions the data on the field change named `name` of the current change of `changes`.
  bool Locate(TStaticSet& changes, const std::string& name);
  //! Appends a field change named `name` to the current change of `changes` (its key fields
  //! and request written); the caller fills it and posts it with Post.
  void Append(TStaticSet& changes, const std::string& name);
  //! Posts the field change being appended or edited.
  void Post();
  //! Deletes the current field change.
  void Delete();
  //! Deletes every field change of the current change of `changes`.
  void DeleteAllOf(TStaticSet& changes);
  //! Moves the field changes grouped under `before` to the key the current change of `changes`
  //! has now, writing their key fields.
  void Rekey(const std::string& before, TStaticSet& changes);

 private:
  //! The fields of the change key of one set, found by name once and kept while they stay the
  //! set's fields of those names (a key is read a few times for every recorded record).
  struct TKeyFields {
    const TStaticSet* Set = nullptr;
    uint64_t Generation = 0;  //!< TStaticSet::FieldsGeneration when they were last found right
    std::vector<Ref<TField>> Fields;  //!< in key order; nil where the set has no such field
  };
  //! The key fields of `set`, from `kept` when they are still its own.
  static const std::vector<Ref<TField>>& KeyFieldsOf(TStaticSet& set, TKeyFields& kept);
  //! The group key of the current record of `set`.
  static std::string GroupKeyOf(TStaticSet& set, TKeyFields& kept);
  //! Writes the key of the current change of `changes` into the current row here.
  void CopyChangeKey(TStaticSet& changes);

  void Load(const Ref<IVariables>& params);
  //! Groups the rows anew when the data changed past this object.
  void Regroup() const;
  //! Notes the counts of the data after a change made here.
  void Stamp() const;
  std::vector<TNCIRequestID> requests_;
  Ref<ILayer> layer_;
  Ref<TStaticSet> data_;
  mutable std::unordered_map<std::string, std::vector<TRecordBuffer>> rows_;
  mutable std::pair<int, int> stamp_{-1, -1};
  //! The key fields of the rows here, and of the changes last asked about.
  mutable TKeyFields ownKeys_, changeKeys_;
  std::string appendedKey_;
  bool appending_ = false;
  bool recording_ = false;
};
//! The field changes kept in the context of `changes` (by a merge, KeepRequestsFieldChanges or
//! RecordFieldChanges), nil when none are.
Ref<TFieldChanges> KeptFieldChanges(const Ref<ILayer>& changes);
//! The field changes of `request` kept in the context of `changes` for the recording of a
//! handbook's edits: the ones kept when they cover the request, else loaded for it. A
//! "Детализация" opened for one of the changes then stays empty: its rows are kept here, and
//! they are written only from here.
Ref<TFieldChanges> RecordFieldChanges(const Ref<ILayer>& changes, const TNCIRequestID& request);

//! The field changes of the current record of a changes layer (its detail "Детализация"): the
//! detail itself when the layer holds it for a stored change (edits since it was read), else
//! what the merge of a book loaded at once for the change's request; failing both, the detail,
//! read for the record. Reading one change's detail is a select, and a grid or a choice over
//! thousands of changes would otherwise run one per change.
//! A resulting change of the administrator (one of no request, made in memory) reads the field
//! changes kept for it by SetResultingFieldChanges first.
std::vector<TFieldChange> FieldChangesOf(const Ref<ILayer>& changes);
//! The field changes of the current change of `changes`, an administrator's resulting change
//! (one of no request, never stored; it must have an ID): kept for every such change in one
//! place in the changes' context, where FieldChangesOf reads them, instead of a detail layer
//! made for each change. A "Детализация" of the change, made before or opened later, shows them.
void SetResultingFieldChanges(const Ref<ILayer>& changes, std::vector<TFieldChange> fields);
//! Loads the field changes of the given requests at once (LoadRequestsChanges) and keeps them in
//! the context of `changes` (the change records of those requests), where FieldChangesOf finds
//! each change's field changes without a select of its detail. A merge keeps its own instead.
void KeepRequestsFieldChanges(const Ref<ILayer>& changes,
                              const std::vector<TNCIRequestID>& requests);
//! Sets the index of a changes layer, with КонтекстЗаголовка when asked and present.
void SetChangesIndex(const Ref<ILayer>& changes, bool withContext);
//! Finds the change of the handbook's current record in the changes (whose index must be set
//! with context when they have КонтекстЗаголовка); a change recorded without context is tried
//! when the record's own context finds none.
bool FindChangeOfRecord(TStaticSet& changes, const Ref<ILayer>& handbook);
//! The same key taken from a record buffer of the handbook, without the retry.
bool FindChangeOfRecordBuffer(TStaticSet& changes, const Ref<ILayer>& handbook,
                              TRecordBuffer buffer);
//! Locates in the handbook the record of the current change of `changes`.
bool LocateRecordOfChange(const Ref<ILayer>& changes, const Ref<ILayer>& handbook);
//! Locates by the natural key and the context fields split from the change's context text.
bool LocateRecordOfChangeByContext(TStaticSet& changes, const Ref<ILayer>& handbook,
                                   const std::string& contextFields);
//! Locates by NaturalKey and $NSI_CaptionContext when the change has a context, else by key.
bool LocateRecordByChangeContext(TStaticSet& changes, const Ref<ILayer>& handbook);
//! Positions the handbook data on the record of a change: by (key, context) on the current
//! order when the source has contexts and the change's is not null, else by the key alone.
bool FindSourceRecord(TStaticSet& handbook, const Variant& naturalKey, const Variant& context,
                      bool noHeaderContext);
//! Adds $NSI_CaptionContext to the handbook's data when missing and fills it where it is null.
void EnsureCaptionContextField(const Ref<ILayer>& layer, bool ignoreMasterLink);
//! Adds КонтекстЗаголовка (string 2048) to each given layer's data that lacks it, keeping rows;
//! answers true, and marks the changes layer as without stored context, when the changes lacked
//! it.
bool EnsureHeaderContextFields(const Ref<ILayer>& changes, const Ref<ILayer>& fieldChanges);

//! Which targets the loading operations fill.
enum TLoadTargets : int { ltBoth = 0, ltChanges = 1, ltFieldChanges = 2 };
//! The change records of every request of a handbook (every handbook for an empty alias).
void LoadHandbookRequests(const std::string& alias, const Ref<IVariables>& params, int targets,
                          Ref<ILayer>& fieldChanges, Ref<ILayer>& changes);
//! The change and field-change records of the given requests, at most 16 requests per query.
void LoadRequestsChanges(const std::vector<TNCIRequestID>& requests, int targets,
                         const Ref<IVariables>& params, Ref<ILayer>& fieldChanges,
                         Ref<ILayer>& changes);
//! Puts the source's ID into a new integer field IDзаголовка of the matching changes.
void CopyHeaderIDs(const Ref<ILayer>& source, const Ref<ILayer>& changes);
//! Merges the pending changes in scope (handbook alias, caption key) into the handbook's data;
//! the administrator's mode when the changes have ТипИзменений.
void MergePendingChanges(const Ref<ILayer>& handbook, const Ref<ILayer>& changes,
                         const std::string& captionKey);
//! Loads into a detail the stored records that its changed master record had before its change.
void LoadDetailUnderChangedMaster(const Ref<ILayer>& detail);
//! Writes "0" into every required field that is null in the current record, its validation
//! handler taken off for the write.
void FillRequiredWithZero(TStaticSet& data);

//! Parks the event handlers and Required flags of one layer's data set while rows are pumped into
//! it, and computes the values a new record of the layer would get. Restores what it parked when
//! it ends, also after an exception.
class TNCIDisableDatasetEvents {
 public:
  //! Over the layer's data set; a second layer of the same description serves the defaults.
  explicit TNCIDisableDatasetEvents(const Ref<ILayer>& layer);
  ~TNCIDisableDatasetEvents();
  TNCIDisableDatasetEvents(const TNCIDisableDatasetEvents&) = delete;
  TNCIDisableDatasetEvents& operator=(const TNCIDisableDatasetEvents&) = delete;

  //! Takes the data-set and field handlers and the Required flags off the target.
  void Hold();
  //! Gives them back (nothing when not held).
  void Restore();
  //! Copies the non-null values a new record of the layer gets into the target's current record;
  //! a null ID becomes the next temporary identifier (-1, -2, ...).
  void FillNewRecordDefaults();
  //! FillRequiredWithZero over the Required flags it holds: "0" into each field of the current
  //! record that the layer requires and that is null.
  void FillRequiredWithZero();

 private:
  struct TFieldSlots {
    Ref<TField> Field;
    bool Required = false;
  };
  Ref<ILayer> layer_;
  Ref<TStaticSet> target_;
  Ref<ILayer> second_;
  int32_t savedIdRole_ = 0;
  bool held_ = false;
  std::vector<THookHandle> silenced_;  //!< empty hooks in the target's slots while held
  std::vector<TFieldSlots> fields_;
};

}  // namespace Urequestloading
