// The reference-book object of a layer field: ties one field of a host layer (the main field) to
// a reference-book layer, checks typed values against it (state, validity dates, rights), and
// copies reference-book values into host records (one record after a validation, or the whole
// data set by a merge).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "handbooks/HandbookFields.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LinkedFieldInfo.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/events/LayerInterfaces.h"

#include "layer-model/RecordAdapter.h"
class ILayersEntityManager;
class TLayersManager;
class ILayerFieldsDescription;

//! A linked field whose values come from another layer's data: the reference-book object and
//! the budget-classification tree. Choosing records and assigning a chosen one are the two
//! operations its kinds add (ILayerDataLinkedInfo).
class TLayerDataLinkedInfo : public TLinkedFieldInfo, public virtual ILayerDataLinkedInfo {
 public:
  QUILLON_CLASS(TLayerDataLinkedInfo, TLinkedFieldInfo)

 protected:
  //! The record of `id` in the book layer's cache (its current record moves there); an internal
  //! error of the multiple choice when the cache holds none.
  Ref<IEntity> RecordOfID(const Ref<ILayer>& book, const Variant& id);
};

//! The reference-book object of a reference field ("LayerData", "FacialAcc", fields of type 13).
class TLayerHandbookObject : public TLayerDataLinkedInfo, public virtual ILayerHandbookObject {
 public:
  QUILLON_CLASS(TLayerHandbookObject, TLayerDataLinkedInfo)
  //! Not attached; an empty parameter bag and the links of the linked field (none yet).
  TLayerHandbookObject();
  ~TLayerHandbookObject() override;

  // ---- linked-field operations ------------------------------------------------------------
  //! First carries out the pending action of the last validation (clearing the other links, or
  //! assigning the record found); then the main field's text.
  void GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo& link,
                             std::string& value) override;
  //! The value of the link registered under `paramName` (a reference-book field) in the
  //! reference-book record of the host's current record; not found when the host record
  //! refers to no record.
  void InnerGetLinkedValue(const std::string& paramName, const std::string& parentValue,
                           TStaticSet& dataSet, bool& found, std::string& value) override;
  //! Nothing: one record is filled by the assignment that follows its validation.
  void RefreshLinkedValues(TStaticSet& dataSet) override;
  //! The dereference of the whole host data set (RecalcDataSet).
  void RefreshDataSet(TStaticSet& dataSet) override;
  //! The main field is filled by choice.
  bool OwnFieldHasEditButton() override { return true; }
  //! The single choice: ShowHandbookForMultiselect without multiple selection (the record
  //! chosen goes into the host record).
  void EditButtonClick(TStaticSet& dataSet, const std::string& fieldName, bool flag) override;

  // ---- ILayerDataLinkedInfo ---------------------------------------------------------------
  //! Attaches to the host (kept weakly) under the alias, replaced through the component
  //! replacement when the registry offers it; `argument` is the header mode; binds the host
  //! field of every link (a missing field raises the data set's error).
  void AttachToLayer(const Ref<ILayer>& hostLayer, const std::string& alias,
                     const Variant& argument) override;
  //! Shows the records a user may choose from (FillSelectionLayer into a new layer of the
  //! reference book with a mark column "$Selection") in the choice dialog
  //! "TfHandbookChoiceForm" under the reference book's caption; the host fires
  //! "ПередПоказомСправочника" first. On OK `selected` gets the records marked, in order; with
  //! none marked, the current one, which is then assigned into the host record.
  void ShowHandbookForMultiselect(TStaticSet& dataSet, const std::string& fieldName,
                                  Ref<IList>& selected, const Ref<IVariables>& params,
                                  bool multiSelect) override;
  //! Writes the chosen record (an IEntity of the reference book) into the current host record,
  //! sets the state column, and fires "ВыборЗаписиИзСправочника" with the reference book
  //! positioned on the record.
  void AssignSelectedRecord(const Ref<IInterface>& record) override;

  // ---- ILayerHandbookObject ---------------------------------------------------------------
  void SetFieldLinks(const std::string& linkText) override;
  void AddFieldLink(const TFieldLinkInfo& link, bool isKey) override;
  Ref<IList> GetHandbookFields() override;
  bool GetValidateValues() override { return validateValues_; }
  void SetValidateValues(bool value) override { validateValues_ = value; }
  //! The reference-book layer, taken from the host's entity manager in the context of the
  //! parameter bag on first use and whenever the kept one has ended.
  Ref<ILayer> GetHandbookLayer() override;
  void OpenHandbook() override { GetHandbookLayer(); }
  Ref<ILayer> GetOwnerLayer() override { return host_.Lock(); }
  //! Locates the reference book on the host values of the key links (case-insensitive); a null
  //! host value is left out when `ignoreNulls` or the link is optional.
  bool LocateLinkedRecord(bool ignoreNulls) override;
  //! Whether the host field's value exists among the records a user may choose (state, rights
  //! and user filters; validity dates of the one match). A null or empty value passes and
  //! schedules clearing the other links.
  bool ValidateFieldValue(TField& field, std::string& message) override;
  //! Refreshes the entity manager's cache of the alias and forgets the kept layer and records.
  void ResetHandbookLayer() override;
  //! The record linked to the host record (key links, every state): a line "label: text" per
  //! natural-key field of the reference book, and its "Name". Nothing while the choice is shown.
  void GetLinkedRecordHint(std::vector<std::string>& lines, std::string& name) override;
  //! Copies into `target` the records a user may choose from (date, event and rights filters,
  //! the optional links, the state mode), its context from the reference book's, and puts it on
  //! the record of the host's key values.
  void FillSelectionLayer(const Ref<ILayer>& target) override;
  //! The record object of a reference-book ID (raises the internal-error text when missing).
  //! Hides in the selection layer (description and data-set field) the reference-book fields
  //! an optional link fixes by a host value, and the role-4 fields derived from the same linked
  //! field.
  void HideFixedFields(ILayerFieldsDescription& described, TStaticSet& rows);

  // ---- further operations -----------------------------------------------------------------
  //! The dereference: merges the reference book's values into every host row whose key links
  //! are set ("insert=false;default=false;" + the merge rule), with the state column when the
  //! host has main field + "$State".
  void RecalcDataSet(TStaticSet& hostData);
  //! The merge rule of the dereference ("" when there is nothing to dereference).
  std::string GetDereferenceSpec(bool* hasValueLinks = nullptr);
  //! Stores the filter the cached records are narrowed by when next rebuilt.
  void SetSourceFilter(const std::string& filterText) override { sourceFilter_ = filterText; }
  //! The filter stored by SetSourceFilter.
  const std::string& SourceFilter() const { return sourceFilter_; }
  //! Forgets the cached records only.
  void ResetHandbookRecords() { records_ = nullptr; }
  //! Whether every non-optional key link has a null host value.
  bool IsLinkEmpty();
  //! The rights filter of the current user on the reference book (cached once computed).
  //! Raises "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис" or
  //! "Не могу получить EntityManager" (method "GetFilterByRights") when a service is missing.
  std::string GetFilterByRights();
  //! The validity-window filter of the reference book over the working date.
  std::string GetDateFilter();
  //! The working date as "yyyymmdd": today, or the host's planning year's first day when the
  //! host keeps versions, the reference book does not and that year lies ahead.
  std::string WorkingDate();
  //! The parameter bag the reference-book layer is asked with.
  Ref<IVariables> BuildParamBag();
  //! The field links.
  Ref<THandbookFieldsInfo> FieldsInfo() const { return fields_; }
  //! The reference book's alias after component replacement.
  const std::string& HandbookAlias() const { return alias_; }
  //! Whether the object answers for a reference to the header layer.
  bool HeaderMode() const { return headerMode_; }
  //! Sets whether a dereference without a value link still runs over the key links.
  void SetSingleLinkDereference(bool value) { singleLinkDereference_ = value; }
  //! The record the last validation found, assigned at the next parent-value request.
  Ref<IEntity> PendingRecord() const { return pendingRecord_; }
  //! Whether the last validation scheduled clearing the other links.
  bool PendingClear() const { return pendingClear_; }
  //! The constants of the link text ("$Layer." + name).
  Ref<IVariables> OwnParams() const { return ownParams_; }

  //! The caption of the reference book (Name of its description).
  std::string HandbookCaption();
  //! The record objects of the reference book, narrowed by the source filter (cached).
  Ref<IList> GetRecords();
  //! The records that pass the data-field test over `links` and the host's current values,
  //! the state test with `stateMode` (unless switched off) and `filter` (when not empty).
  std::vector<Ref<IEntity>> Matches(const std::vector<Ref<THandbookField>>& links,
                                    const std::string& filter, int stateMode);
  //! The state mode of validation and selection: accepted, and pending in header mode or with
  //! the show-unapproved switch.
  int SelectionStateMode() const;

 protected:
  void DoFinalize() override;

 private:
  Ref<ILayer> Host() const;
  Ref<ILayersEntityManager> HostEntityManager();
  void BindHostFields();
  void BindHandbookFields(TStaticSet& handbookData);
  void ClearOtherLinks(const Ref<THandbookField>& link);
  bool HeaderLayerServes(Ref<ILayer>* header = nullptr);
  std::string EventFilter();
  std::string UserFilter();
  bool ValidityDates(const Ref<IEntity>& record, const std::string& fieldName,
                     const std::string& valueText, std::string& message);
  std::vector<Ref<IEntity>> NarrowByOtherKeys(const std::vector<Ref<IEntity>>& matches,
                                              const Ref<THandbookField>& link, bool nullKeys,
                                              bool& narrowed);
  bool HasStateColumn(TStaticSet& hostData);

  WeakRef<ILayer> host_;
  std::string alias_;
  Ref<ILayerStub> handbook_;
  Ref<IList> records_;
  Ref<THandbookFieldsInfo> fields_;
  Ref<IVariables> ownParams_;
  std::string sourceFilter_;
  bool headerMode_ = false;
  bool showUnapproved_ = false;
  bool stateFilterOff_ = false;
  bool userFilter_ = false;
  Ref<IEntity> pendingRecord_;
  bool pendingClear_ = false;
  Ref<THandbookField> pendingClearLink_;
  std::string rightsFilter_;
  bool rightsKnown_ = false;
  bool singleLinkDereference_ = false;
  bool validateValues_ = false;
  bool formShown_ = false;
};

namespace Uhandbooks {
//! Joins two filter texts with a word: the other when one is empty, else "(" + a + ")" + word +
//! "(" + b + ")".
std::string JoinFilters(const std::string& first, const std::string& second,
                        const std::string& word = "and");
//! A value written into a selection text: in double quotes, a double quote doubled.
std::string QuotedValue(const std::string& value);
//! The rights filter of the current user from the rights rows (users', then groups') whose
//! "АлиасСлоя" passes `aliasTest` (a selection text); each row's "Фильтр" goes through
//! `rewrite` when given. Nothing for a host of type 99 other than the facial accounts. Raises
//! the missing service's message under `sender` (method "GetFilterByRights").
std::string RightsFilter(const std::string& sender, const Ref<ILayer>& host,
                         const std::string& aliasTest,
                         const std::function<std::string(const std::string&)>& rewrite);
//! The working date as "yyyymmdd": today, or the host's planning year's first day when the
//! host keeps versions, the reference book does not and that year lies ahead.
std::string WorkingDate(const Ref<ILayer>& host, const Ref<ILayer>& book);
//! The filter the host layer's "ФильтрацияСправочника" handlers give for choosing `fieldName`
//! from `book` ("Фильтр"; nothing without a host or an answer).
std::string EventFilter(const Ref<ILayer>& host, const Ref<ILayer>& book,
                        const std::string& fieldName);
//! The validity-window filter over `date` of a reference book's data: DateOpen <= date <
//! DateClose, null bounds open (only the bounds the data has).
std::string DateFilter(TStaticSet& bookData, const std::string& date);
//! The column of the selection layer that marks the records chosen (1, 3, 5).
inline constexpr const char* kSelectionField = "$Selection";
//! A new selection layer of `alias` with its own description and the hidden mark column, open
//! and empty.
Ref<ILayer> NewSelectionLayer(TLayersManager& manager, const std::string& alias);
}  // namespace Uhandbooks
