// Referential integrity of saves. Before a layer L changes or deletes a record, every layer R
// that refers to L (a linked field of a reference field whose classifier is L) is asked whether
// it still holds rows with the record's old values: BuildReferenceCheckQueries makes one
// existence query per referring field of R, and TRunCheckConstraintQuery runs it before L's
// statement. Found references refuse the change, unless the field carries a cascade kind (set
// by "Платформа.Слои.КаскадноеОбновление_Включить"): then, with the user's consent, R's rows are
// updated to the new values (kind 1), emptied (2) or deleted (3) after L's statement, by R's own
// save on the same connection inside L's unit of work, so R's own referrers cascade in turn.
//
// The consent answers and the recursion guard live for one save (the reset controller
// "Платформа.Слои.СброситьПараметрыКаскадногоОбновления" drops them after it, and every save that
// used them drops them too).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layer-data/LayerSaveQueries.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/events/Controller.h"
#include "platform/events/InterfaceMap.h"

class ILayer;
class TLayer;

namespace Urefchecks {

//! The mask of every cascade kind bit of a field's FieldFlags (both modes).
inline constexpr int kCascadeBits = 6128;

//! The existence query over a referring layer's table and the maps that tell which of its
//! columns hold which fields of the saved record.
class TReferenceCheckQuery : public TModifyRecordQuery {
 public:
  QUILLON_CLASS(TReferenceCheckQuery, TModifyRecordQuery)
  using TModifyRecordQuery::TModifyRecordQuery;
  //! Saved field → the parameter of its current value (every field the check reads).
  Ref<TInterfaceMap> FieldNames = MakeRef<TInterfaceMap>();
  //! Saved field → the referring column is null (or empty).
  Ref<TInterfaceMap> NullConstraints = MakeRef<TInterfaceMap>();
  //! Saved field → the referring column equals the field's value before the change.
  Ref<TInterfaceMap> EqualConstraints = MakeRef<TInterfaceMap>();
  //! Saved field → the reference field of R (direct links only), in link order.
  std::vector<std::pair<std::string, std::string>> RefFieldNames;
  //! Saved field → the field of R's data that holds its value.
  std::vector<std::pair<std::string, std::string>> LinkMap;
  std::string RefLayerName;   //!< R's Name
  std::string RefLayerAlias;  //!< R's Alias
  std::string RefTableName;   //!< R's table (checked identifier)
  //! R's table lives in another database than the saved layer's (by its table-name prefix).
  bool OtherDatabase = false;
  //! The R field of a saved field in RefFieldNames ("" when none).
  std::string RefFieldOf(const std::string& field) const;
  //! The R field of a saved field in LinkMap ("" when none).
  std::string LinkOf(const std::string& field) const;
};

//! The referential-integrity queries of the layers referring to `layer` (mode 0 modification,
//! 1 deletion), in the order of the link map.
std::vector<Ref<TReferenceCheckQuery>> BuildReferenceCheckQueries(const Ref<ILayer>& layer,
                                                                  int mode);
//! The link map of a layer as a new data set: one row per linked field of a layer referring to
//! it ("LayerID", "Alias", "TableName", "FieldName" of the reference field, "FieldNameSrc" of the
//! linked field, its "DBName", "FieldType", "FieldRole", the "LinkedName" it takes from the layer,
//! and the reference field's settings), in metadata order, not reordered by dependency.
Ref<TStaticSet> BuildLinkSet(const Ref<ILayer>& layer);
//! The field a formula "ВЗЯТЬИЗ(alias, field …)" (or "ВЗЯТЬИЗСФИЛЬТРОМ(…") takes from `alias`
//! (exact comparison of the alias); "" otherwise.
std::string TakeFromSourceFormula(const std::string& formula, const std::string& alias);
//! The FieldFlags bits a cascade of a kind gives a referring layer's fields: 1 → 144, 2 → 288,
//! 3 and 4 → 576, else 0.
int CascadeFlagMask(int kind);
//! Runs "Платформа.Слои.Права.ДобавитьПараметрыДляСлоя" for a layer alias and rights kind and
//! copies the "Condition" it answers into `variables` (nothing when it answers none or the
//! controller is not registered).
void AddLayerRightsParams(const Ref<IVariables>& variables, const std::string& layerAlias,
                          const std::string& rightsKind);

//! The cascade kind of a field's FieldFlags for a mode (low byte; 0x100 only the first level,
//! 0x200 do not widen).
int CascadeKindOf(int fieldFlags, bool isDelete);

// ---- The consent table of one save -------------------------------------------------------------
//! Enters a pair (referring layer, link field): 1 a new row, 2 an existing one; raises the
//! recursion message when the pair is active.
int EnterLink(const std::string& alias, const std::string& link);
//! Leaves a pair (its row stops being active).
void LeaveLink(const std::string& alias, const std::string& link);
//! A confirmation dialog "Каскадное обновление данных": button set 1 yes/no/cancel, 2 also no to
//! all and yes to all, 3 yes/cancel/yes to all, else OK. Answers 1 yes or OK, 2 yes to all, 3 no,
//! 4 no to all, 0 else.
int AskUser(const std::string& message, int buttons);
//! The layer-update consent of a pair: 6 proceed, 5 skip, 2 cancel.
int AskLayerUpdateConsent(const std::string& alias, const std::string& link, int bits, int kind);
//! The accepted-documents consent of a pair: 6 update, 5 skip, 1 update with a zero reject
//! date, 0 cancel.
int AskAcceptedDocumentsConsent(const std::string& alias, const std::string& link, int bits,
                                int kind);
//! Drops the consent table and the cache of referring rows kept for a save.
void ResetCascadeState();
//! Whether a consent table exists (a cascade of the running save asked).
bool CascadeStateExists();

// ---- The cache of referring rows of one save ----------------------------------------------------
//! The rows of a referring layer a cascade of the running save saw, as they were when first seen
//! (values typed as the layer's fields hold them).
struct TReferringRows {
  std::vector<int64_t> IDs;                                  //!< in the order first seen
  std::map<int64_t, std::map<std::string, Variant>> Values;  //!< ID → upper field name → value
};
//! The cache entry of a layer alias: nil while the alias is unknown to the cache or when the
//! layer has no reference field fed by a mapping formula (`known` tells the two apart).
const TReferringRows* CachedReferringRows(const std::string& alias, bool& known);

//! Installs the hook of the modify and delete builders and the reset at the end of every save.
void InstallReferenceChecks();

}  // namespace Urefchecks

//! One pending cascade of a record.
struct TLayerCascadeOperation {
  Variant Data;     //!< the record (current values)
  Variant OldData;  //!< the record (values before the change)
  int Kind = 0;     //!< 1 update, 2 empty, 3 delete
  int Extra = 0;    //!< 0x100, 0x200
  std::string IDs;  //!< referring IDs, comma list
  //! Saved field → [R link field, R field to change].
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> FieldMap;
  int ConfirmBits = 0;
  //! Whether some of the IDs were found only among the rows cached during the save.
  bool FromCache = false;
  //! The link name of the operation (R link field of the first entry).
  std::string LinkName() const { return FieldMap.empty() ? "" : FieldMap.front().second.first; }
};

//! The referential-integrity check of one referring layer, on a main modify or delete query.
class TRunCheckConstraintQuery : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRunCheckConstraintQuery, TBaseObject)
  //! `cascadeOptions`: the cascade options data set of L (nil: none).
  TRunCheckConstraintQuery(const Ref<Urefchecks::TReferenceCheckQuery>& checkQuery, bool isDelete,
                           int generalCascadeFlags, const Ref<TStaticSet>& cascadeOptions,
                           const Ref<ILayerDescription>& description, TStaticSet& data,
                           TQueryManager* queryManager);
  //! Before the statement (without "ИзмененоЗаписей") and after it.
  void Perform(const Ref<IParamValues>& params) override;
  //! Whether a field of the check has a cascade kind (it then also acts after the statement).
  bool HasCascadeKinds() const { return !kinds_.empty(); }
  //! The cascade kinds: saved field → kind with extra bits.
  const std::map<std::string, int>& CascadeKinds() const { return kinds_; }

  // Parts of the check, public for the cascade.
  //! The comma list of R's IDs that refer to the old values (last condition); "" on error.
  std::string GetReferringIDs(const Variant& oldData);
  //! The lines naming the old values of the saved fields.
  std::string DescribeKeyValues(const Variant& oldData);
  //! A followed by the items of B not in A.
  static std::string MergeIDLists(const std::string& a, const std::string& b);
  //! Whether no R row but the skipped ones still refers to the old values.
  bool NoReferencesExcept(const Variant& oldData, const std::string& skipped);
  //! The R field to change for a link field and a saved field ("" when none).
  static std::string ResolveReferringField(const Ref<ILayerDescription>& r,
                                           const std::string& linkField,
                                           const std::string& fieldName);
  //! The default text of R's field, normalised by the field's type.
  static std::string DefaultValueText(const Ref<ILayerDescription>& r, const std::string& fieldName,
                                      TField* field);
  //! Whether rows of R the cascades of this save saw still held the old values of the record (a
  //! referenced field changed): their IDs are appended to `ids` (comma list). Asked only for a
  //! check over more than one field (a reference with mapping-formula pairs). Values compare as
  //! typed: numbers by value, texts exactly ("010" is not "10"), an empty old value matches an
  //! empty or null field.
  bool FindReferencesInCache(const Variant& data, const Variant& oldData, std::string& ids);
  //! Records the rows of a layer in the cache of referring rows of the save (a layer without a
  //! reference field fed by a mapping formula is recorded as having nothing to search; rows
  //! already recorded keep their first values).
  static void CacheLayerChanges(const Ref<ILayer>& layer);
  //! The cascade bits the details of R created during the cascade get (0: none).
  int DetailFieldFlags() const { return detailFieldFlags_; }

 private:
  void CheckBefore(const Ref<IParamValues>& params);
  void RunAfter(const Ref<IParamValues>& params);
  bool ResolveCascade(const Variant& data, const Variant& oldData, const std::string& ids);
  bool PrepareCascade(const Variant& data, const Variant& oldData,
                      std::unique_ptr<TLayerCascadeOperation> operation);
  bool RunCascade(const Variant& data, const Variant& oldData, TLayerCascadeOperation& operation);
  //! Runs a select of R's IDs with the last condition bound from `oldData`.
  std::vector<std::string> SelectIDs(const std::string& comment, const std::string& where,
                                     const Variant& oldData);
  std::string Refusal(const Variant& oldData, const std::string& ids);
  //! Takes the guard of the referenced old values, so that a reference to them another user
  //! writes meanwhile is either committed before the check looks or waits for this save.
  void TakeGuard(TRecordBuffer before);
  //! Opens R on the referring rows of an operation: by the old values the check found them by
  //! (one indexed select), or by their ID list when that cannot give exactly the same rows.
  void OpenReferringRows(TLayer& layer, const Ref<IVariables>& context, TRecordBuffer before,
                         const TLayerCascadeOperation& operation);

  Ref<Urefchecks::TReferenceCheckQuery> query_;
  Ref<IDocCondition> lastCondition_;
  WeakRef<TStaticSet> data_;
  bool isDelete_;
  Ref<ILayerDescription> description_;
  Ref<TQueryManager> queryManager_;
  std::map<std::string, int> kinds_;
  std::map<std::string, int> confirm_;
  std::unique_ptr<TLayerCascadeOperation> pending_;
  int generalCascadeFlags_;
  int detailFieldFlags_ = 0;
  bool fromCache_ = false;  //!< the last check found rows only the cache holds
};

//! Gives the details R creates during a cascade the cascade bits of the check and records their
//! rows in the cache of referring rows once they are read.
class TRunCheckConstraintWriteChangesInCache : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRunCheckConstraintWriteChangesInCache, TBaseObject)
  explicit TRunCheckConstraintWriteChangesInCache(const Ref<TRunCheckConstraintQuery>& check)
      : check_(check) {}
  //! With "Детализация" (a detail created, "Слой" its layer or a header above), else after a
  //! detail ("Слой") read its rows.
  void Perform(const Ref<IParamValues>& params) override;

 private:
  WeakRef<TRunCheckConstraintQuery> check_;
};

//! "Платформа.Слои.СброситьПараметрыКаскадногоОбновления": drops the cascade state of a save.
class TRunCheckConstraintResetOptions : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRunCheckConstraintResetOptions, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.СброситьПараметрыКаскадногоОбновления";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Sets "$Modification.ВыбратьПоправкиСОсновнымиДанными" = 1 in a layer's context.
class TAddAllModificationsParam : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddAllModificationsParam, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
