// The accounting register: a layer whose rows are running totals by a set of dimensions, kept
// as a stream of delta rows in an ordinary storage layer. Opening groups the stored rows into
// totals, saving appends one delta row per changed total, importing turns document changes into
// changes of the totals, collapsing replaces the rows of a period by one row per combination.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/MoneyRounding.h"
#include "layer-runtime/layer/LayerKind.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/dataset/Relation.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"

class TLayer;
class TStaticSet;
class TQueryManager;

//! The register operations that the register controllers and the automation face use.
class ILayerRegister : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6E0F3C27-41B8-4D5A-9A7E-2C81D4F6B093}");
  //! Turns the changes of the source layer's documents into changes of the totals; true when
  //! the register data set has pending changes afterwards.
  virtual bool ImportData(const Ref<ILayer>& layer, int importType) = 0;
  //! The register definition.
  virtual Ref<ILayerRegisterDef> GetDefinition() = 0;
  //! Repairs the dimension index fields of every stored row; answers how many changed.
  virtual int RecalcIndexes() = 0;
  //! Opens the register with the current totals grouped for an import of a type.
  virtual void GetCurrentData(const Ref<IVariables>& context, int importType) = 0;
  //! Replaces the stored rows of a period by one row per combination, state and budget;
  //! answers the number of stored rows removed.
  virtual int Collapse(int dateFrom, int dateTo) = 0;
};

//! The run-time object of one accounting register.
class TLayer_Register : public TEventedObject,
                        public virtual ILayer,
                        public virtual ILayerRegister,
                        public virtual IObjectVariables,
                        public virtual IDelayedConnectionContainer,
                        public virtual IImplementatorLink,
                        public virtual ICustomizersList,
                        public virtual IJoinedLayer {
 public:
  QUILLON_CLASS(TLayer_Register, TEventedObject)

  //! Rows of documents an import keeps waiting before it merges them (the waiting rows and the
  //! merge's staging stay in the processor's cache, and their memory is taken again).
  static constexpr size_t kImportBatchRows = 4096;
  //! Rows this register's imports keep waiting before a merge: kImportBatchRows unless set. Any
  //! cut between operations gives the same totals; a smaller one cuts a small import into
  //! several merges (the tests use it to reach the cuts with a few hundred rows).
  void SetImportBatchRows(size_t rows) { importBatchRows_ = rows > 0 ? rows : kImportBatchRows; }
  size_t ImportBatchRows() const { return importBatchRows_; }

  //! Bits of `Flags`.
  enum TRegisterFlag : uint8_t {
    rfClearOnSave = 1,   //!< the next save first deletes the register's stored rows
    rfReversalDone = 2,  //!< a replace import already took out the current totals
    rfOpenedGrouped = 4  //!< opened with grouping beyond the dimensions: no save
  };

  //! Builds the register of a definition over its storage layer (made through the layers
  //! manager with `options`); raises when the register is aliased like its storage layer.
  static Ref<TLayer_Register> Create(const Ref<ILayerRegisterDef>& definition, uint8_t options);
  ~TLayer_Register() override;

  //! The events of the register in catalogue order (some names appear twice).
  static const std::vector<std::string>& EventNames();

  // TBaseObject
  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  //! "Detail": the details accessor over the register; "Field": the fields accessor over the
  //! register data set.
  Ref<IObjectPropsAccessor> CheckOverridingAccessor(const std::string& name) override;
  Ref<IList> EnumProps() override;
  //! The inherited text, ": " and the register alias.
  std::string ToString() override;
  //! A new register of the same definition with the storage layer's options.
  Ref<IObject> Clone() override;
  //! The register alias.
  std::string GetInternalObjectName() override;

  // IConnectionPoints
  Ref<IList> EnumConnectionPoints() override;

  // ILayer
  //! Customizes the storage layer.
  void Customize(uint8_t options) override;
  void BeginChanges() override;
  void EndChanges() override;
  Ref<TStaticSet> GetData() override;
  //! The customised description.
  Ref<ILayerDescription> GetDescription() override { return description_; }
  Ref<ILayerCustomizer> GetCustomizer() override;
  Ref<IVariables> GetContextParams() override { return contextParams_; }
  int32_t LayerID() override;
  bool Calculated() override;
  uint8_t GetLayerOptions() override;
  //! Nothing: the options are the storage layer's.
  void SetLayerOptions(uint8_t) override {}
  TLayersManager* GetLayersManager() override;
  uint8_t GetLogicalDelete() override;
  void SetLogicalDelete(uint8_t mode) override;
  bool GetShowErrorRecords() override;
  void SetShowErrorRecords(bool value) override;
  //! False.
  bool GetDeleteDetail() override { return false; }
  //! Nothing.
  void SetDeleteDetail(bool) override {}
  std::string GetInnerFilter() override;
  void SetInnerFilter(const std::string& filter) override;
  std::string GetOwnerPath() override { return detailPath_; }
  void SetOwnerPath(const std::string& path) override { detailPath_ = path; }
  bool GetReadOnlyDetail() override;
  void SetReadOnlyDetail(bool value) override;
  //! Whether the register data set has pending updates.
  bool UpdatesPending() override;
  //! Nil.
  Ref<ILayerStub> GetStub() override { return nullptr; }
  Ref<IInterface> GetAttachedObject() override;
  void SetAttachedObject(const Ref<IInterface>& object) override;
  //! Fires "ПолучитьСлойЗаголовка"; the layer left in "Заголовок", else nil.
  Ref<ILayer> GetCaptionLayer() override;
  Ref<ILayerDescription> GetNestedDetailsDescription() override;
  //! Nil.
  Ref<IInterface> GetEntityManager() override { return nullptr; }
  //! The storage layer's, then the data layer's.
  void SetEntityManager(const Ref<IInterface>& manager) override;
  //! Nothing.
  void SetOwnerEntityManager(const Ref<IInterface>&) override {}
  //! The storage layer opens empty; the register data set is reopened empty; `Flags` = 0.
  void OpenEmpty() override;
  //! 0.
  int DetailsCount() override { return 0; }
  //! Empty.
  std::string GetDetailNames(uint32_t) override { return {}; }
  //! Nil.
  Ref<ILayer> GetDetail(const std::string&, int, bool) override { return nullptr; }
  //! Nil.
  Ref<ILayer> GetDetail(const std::string&, TDetailAccess) override { return nullptr; }
  Ref<ILayer> GetLinkedLayer(const std::string& fieldName, bool& positioned) override;
  //! Nothing.
  void CalcEnums(const Ref<IInterface>&) override {}
  Ref<IInterface> GetDataSetAdapter() override;
  Ref<IVariables> GetExtendedContext() override;
  Ref<IVariables> GetExtendedContextCached() override;
  Ref<ILayerSolveContext> GetSolveContext() override;
  void SetSolveContext(const Ref<ILayerSolveContext>& context) override;
  //! The storage layer's substitution.
  void SubstituteMacros(const std::string& text, std::string& result) override;
  //! The storage layer calculates; its rows are then merged into the register data set.
  void Calculate(const Ref<ILayer>& controlSource, const Ref<IInterfaceMap>& sourceLayers,
                 bool consistAnalizeMode, bool& controlSourceUsed) override;
  void CalculateWithSource(const Ref<ILayer>& controlSource, bool& controlSourceUsed,
                           bool consistAnalizeMode) override;
  void CalculateWithSourceLayers(const Ref<IInterfaceMap>& sourceLayers) override;
  void CalculateAll() override;
  Ref<IVariables> GetSolveSourceNames() override;
  bool HasCalcSourceOperations() override;
  //! Nothing.
  void RunImportMacro(int) override {}
  void RunExportMacro(int code) override;
  bool RunControl() override;
  bool RunControlByAlias(const std::string& controlAlias, const Ref<IControlForm>& form,
                         const Ref<IInterfaceMap>& sources, bool showForm) override;
  //! False.
  bool HasControlRules() override { return false; }

  // ILayerRegister
  bool ImportData(const Ref<ILayer>& layer, int importType) override;
  Ref<ILayerRegisterDef> GetDefinition() override { return definition_; }
  int RecalcIndexes() override;
  void GetCurrentData(const Ref<IVariables>& context, int importType) override;
  int Collapse(int dateFrom, int dateTo) override;

  // IObjectVariables, IDelayedConnectionContainer: the register data layer's.
  Variant GetObjectVariable(const std::string& name) override;
  void SetObjectVariable(const std::string& name, const Variant& value) override;
  bool ObjectVariableExists(const std::string& name) override;
  std::string GetObjectVariableNames() override;
  bool AddDelayedConnection(const Ref<IDelayedConnection>& connection) override;
  bool ApplyDelayedConnection(const Ref<IParamValues>& params,
                              const Ref<IDelayedConnection>& connection) override;

  // IImplementatorLink
  //! The register's automation adapter made by the project's ILayersMan.
  Ref<IInterface> GetImplementator() override;
  //! The register itself, as ILayer.
  Ref<IInterface> GetNativeObject() override;

  // ICustomizersList
  Ref<IList> GetCustomizersList() override { return customizers_; }

  // ---- Opening (LayerRegisterOpen.cpp) ----------------------------------------------------------
  //! Opens the register: the register parameters of `params` become grouping, aggregate and
  //! condition parameters of the storage layer, which is opened with `flag`; its grouped rows
  //! become the register's totals.
  void Open(const Ref<IVariables>& params, int flag = 0);
  //! The layer's opening: the condition's variables as the register parameters, flag 1 when
  //! `calculate`.
  void Open(const Ref<IInterface>& condition, bool calculate) override {
    Open(Supports<IVariables>(condition), calculate ? 1 : 0);
  }
  //! The working parameters an open passes to the storage layer (exposed for the open's tests).
  Ref<IVariables> BuildStorageParams(bool& plain);

  // ---- Saving (LayerRegisterSave.cpp) -----------------------------------------------------------
  //! Appends a delta row to the storage layer for every changed total, in one unit of work:
  //! any failure rolls the whole unit back and leaves the edited totals pending.
  void Save();
  //! The layer's save (a register is never a detail).
  void Save(bool) override { Save(); }
  //! Forgets the imported documents; `Flags` = 0; the data keeps its rows and changes.
  void Cancel();
  //! Commits the cached updates of the register data set and of the storage data set.
  void CommitUpdates();
  //! Cancels the cached updates of the register data set and of the storage data set.
  void RevertRecord();
  //! The layer's dropping of its pending changes: RevertRecord.
  void CancelUpdates() override { RevertRecord(); }
  //! Joined to a layer's save: Save, Cancel and CommitUpdates with it.
  void SaveJoined() override { Save(); }
  void CancelJoined() override { Cancel(); }
  void CommitJoined() override { CommitUpdates(); }
  //! The write-back of the register data set into delta rows (inside the save's unit of work).
  void WriteRegisterChanges();
  //! A column of a storage row written from the register's column of the same name.
  struct TWrittenColumn {
    TField* From;
    TField* To;
    bool Sum;
  };
  //! Appends to `target` the row for the current record of `source`, its `columns` written: sum
  //! differences with `delta` (a record without an old image: 0); a row whose sums all stay
  //! below 0.01 is cancelled (when there are sum fields).
  void WriteDeltaRecord(TStaticSet& source, TStaticSet& target, bool delta,
                        const std::vector<TWrittenColumn>& columns, bool hasSums);
  //! The index of the current combination of `source` for one dimension: the stored one, else
  //! one more than the largest in use (recorded for the rest of the write).
  int GetDimensionIndex(TStaticSet& source, const Ref<ILayerRegisterDimension>& dimension);
  //! Appends to `target` the fields of the current `source` record it has, with `index` in
  //! `indexField`, and posts.
  static void AppendRecordWithIndex(TStaticSet& source, TStaticSet& target, int index,
                                    const std::string& indexField);

  // ---- Import (LayerRegisterImport.cpp)
  // ----------------------------------------------------------
  //! What a document brings: its operation code, accounting date and state names.
  struct TDocumentOperation {
    int Code = 0;
    std::string Date;
    std::string OldName, NewName;
  };
  //! The operation code, date and register state names of the current document of `layer`.
  TDocumentOperation ComputeDocumentOperation(const Ref<ILayer>& layer, int importType,
                                              const Ref<ILayerRegisterImportDef>& scheme,
                                              const std::string& schemeAlias);
  //! The name of a document state code, read once from the document states.
  const std::string& GetDocumentStateName(int code);
  //! The register state code the import scheme's state map gives a document state name (0 when
  //! it gives none), worked out once an import.
  int SchemeStateCode(const Ref<IStringKeyMap>& map, const std::string& name);
  //! The definition's register state code of a name and name of a code, read once an import.
  int StateCode(const std::string& name);
  std::string StateName(int code);
  //! Imports one level of a document along a detail path, then runs the group's operations.
  void ImportSourceLevel(const Ref<ILayer>& layer, const std::string& path, int oldCode,
                         int& newCode, std::vector<std::pair<std::string, std::string>> constants,
                         const std::string& mapping, std::string date, int code,
                         const Ref<ILayerRegisterImportDetail>& group);
  //! Keys with "$Register.Dim.*" and "$Register.Dim." D replaced by dimension fields.
  std::string ExpandRegisterKeys(const std::string& keys);
  //! The same, worked out again (ExpandRegisterKeys keeps it for the import).
  std::string ExpandRegisterKeysOnce(const std::string& keys);
  //! The rows of one source level turned into changes of the totals.
  void ApplyImportOperation(const Ref<ILayer>& layer, bool documentLevel, int code,
                            const std::string& oldSpec, const std::string& newSpec,
                            const std::string& keys);
  //! A merge rule whose sum fields are summed over the rows of a key.
  std::string SummedRule(const std::string& rule, TStaticSet& source);
  //! "F=sum(F)" (or "F=sum(-F)") for every sum field, joined by ",".
  std::string BuildSumAssignments(bool negative);
  //! Appends a copy of the current (or previous) values of the source's current row.
  static void CopyRecordValues(TStaticSet& source, TStaticSet& target, bool previous);
  //! Adds the totals of one operation of a document (`self`, laid out like the register) to
  //! those waiting for their merge into the register rows; waiting totals of other keys are
  //! merged first. With `operation`, a column of `self` after the register's, `self` holds the
  //! totals of several operations, each row the number of its own in that column.
  void AddPendingTotals(TStaticSet& self, const std::string& keys,
                        const TSector* operation = nullptr);
  //! Merges the waiting totals into the register rows (see AddPendingTotals).
  void FlushPendingTotals();
  //! Takes the rows an operation that only adds brings into the operations waiting for one
  //! merge (see FlushImportBatch), unless a column of the source or the register could be taken
  //! for the batch's own: answers whether it took them. The operation's rule is the document's
  //! `constants`, `assignments`, its register state `state` and the accounting day `day`; the
  //! waiting rows hold the constants' values and the state in columns of their own.
  bool BatchImportOperation(const Ref<ILayer>& layer, bool documentLevel,
                            const std::vector<std::pair<std::string, std::string>>& constants,
                            const std::string& assignments, const std::string& day, int state,
                            const std::string& keys);
  //! Merges the rows of the waiting operations into totals at once and adds them to the waiting
  //! totals, as the merges of the operations one by one would have.
  void FlushImportBatch();
  //! Works out whether the batch's rule (`summedRule`, its sums as aggregates) only copies
  //! columns, sums them and writes the document's values: then the batch's totals are summed
  //! from the source rows without a merge (batch_.Direct).
  void PlanDirectTotals(const std::string& summedRule);
  //! Sums the rows of an operation into the batch's totals by its plan (batch_.Direct);
  //! answers false, taking nothing, when a document's value does not fit its column.
  bool TakeDirectTotals(TStaticSet& source, bool documentLevel, TLayer* object,
                        const std::vector<std::pair<std::string, std::string>>& constants,
                        int state);
  //! The events of an import (FireImportEvent names them).
  enum TImportEvent {
    ieStart,
    ieEnd,
    ieDocumentStart,
    ieDocumentEnd,
    ieStateName,
    ieBeforeSource,
    ieAfterSource,
    ieBeforeOperation,
    ieAfterOperation,
    ieCount
  };
  //! Fires a register event of the import; when it has listeners, the waiting totals are merged
  //! first, so that a listener sees the register as after each document on its own.
  //! Answers the parameters the listeners saw, or nil when the event reaches nobody (the
  //! parameters are then not made: `makeParams` is any callable, asked several times a document).
  template <typename MakeParams>
  Ref<IParamValues> FireImportEvent(TImportEvent event, const MakeParams& makeParams);
  //! Whether firing an import event reaches anyone.
  bool ImportEventHeard(TImportEvent event);
  //! Holds the rows of the import's detail groups that are only read for every document of
  //! `header` at once (TLayer::HoldDetails): one level deep, nobody hearing the source and
  //! operation events, no operation text with macros (which read the detail's own context).
  //! Answers the names it made the header hold, for the caller to drop at the end.
  std::vector<std::string> HoldImportedDetails(TLayer& header, const Ref<IList>& groups);
  //! A working set of the import laid out like `layout`, made on first use.
  TStaticSet& GetScratchSet(const std::string& name, TStaticSet& layout);
  //! Frees the working sets.
  void FreeScratchSets();
  //! New variables holding the context's "$BudgetRef" when it has one.
  Ref<IVariables> NewBudgetParams();
  //! Sets every sum of every register row to 0.
  void ZeroSums();
  //! Turns the register rows into delta rows (a new key keeps its full sums).
  void ConvertToDeltas();
  //! Takes the current totals out under today's date (the first replace import).
  void ReverseCurrentTotals();

  //! The storage layer.
  const Ref<ILayer>& StorageLayer() const { return storageLayer_; }
  //! The register data layer.
  const Ref<ILayer>& DataLayer() const { return dataLayer_; }
  //! `Flags`.
  uint8_t Flags() const { return flags_; }
  //! The sum fields of the definition.
  std::vector<std::string> SumFields();
  //! The dimensions of the definition.
  std::vector<Ref<ILayerRegisterDimension>> Dimensions();

 protected:
  //! A direct delegate for a name of the register's table; others raise.
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  TLayer_Register() = default;
  //! The storage layer as a layer object.
  TLayer& Storage();
  //! The register data layer as a layer object.
  TLayer& Data();
  //! Fires a register event with the register as "Слой".
  void FireLayerEvent(const std::string& name);
  //! After the save's commit: accepts the totals and announces the save.
  void Committed();
  //! Saves the storage layer with its guard event switched off (on again also on failure).
  void SaveStorage(TLayer& storage);
  //! Takes the guard row of the register's index numbering in the running unit of work.
  void TakeIndexGuard();
  //! Opens the index layer when it is not open.
  void OpenIndexLayer();
  //! The query manager the storage layer writes through.
  Ref<TQueryManager> StorageQueryManager();
  //! Appends a copy of the row when a sum is significant (or there are no sums).
  static void WriteCopy(TStaticSet& source, TStaticSet& target,
                        const std::vector<std::string>& sums);
  //! Appends the row with its sums turned into differences to its previous values.
  static void WriteDeltaValues(TStaticSet& source, TStaticSet& target,
                               const std::vector<std::string>& sums);

  Ref<ILayer> storageLayer_;
  Ref<ILayer> dataLayer_;
  Ref<ILayerRegisterDef> definition_;
  Ref<ILayerDescription> description_;
  Ref<TArrayList> customizers_ = MakeRef<TArrayList>();
  //! The documents imported since the last save or cancel: the folded alias of their layer, ","
  //! and their ID.
  std::unordered_set<std::string> importedDocuments_;
  std::map<std::string, Ref<TStaticSet>> scratchSets_;
  std::unordered_map<int, std::string> stateNames_;
  //! The register state codes by name and names by code, read once per import.
  std::unordered_map<std::string, int> stateCodes_;
  std::unordered_map<int, std::string> stateCodeNames_;
  //! The scheme's register state codes by document state name (SchemeStateCode), once an import.
  std::unordered_map<std::string, int> schemeStateCodes_;
  //! The key lists of the operations as expanded (ExpandRegisterKeys), once per import.
  std::unordered_map<std::string, std::string> expandedKeys_;
  //! The slot of each import event: an import asks for several events a document.
  TDelegateSlots<ieCount> importEvents_;
  //! The detail groups of the running import whose rows the documents' header holds.
  std::vector<const ILayerRegisterImportDetail*> heldGroups_;
  //! The operations of documents waiting for one merge (see BatchImportOperation).
  struct TImportBatch {
    //! One operation of a document: its rows [Begin, End) of Records and the document's place
    //! in the walk.
    struct TOperation {
      size_t Begin = 0, End = 0;
      uint64_t Document = 0;
    };
    //! What the operations' rule is made of (see BatchImportOperation): the names of the
    //! constants, the assignments and the day; the rule itself, which reads the constants and
    //! the state from the rows' columns; the keys.
    std::vector<std::string> Names;
    std::string Assignments, Day, Rule, Keys;
    //! The source layout the rows were taken from (names and types), and the source columns
    //! copied (the ones the rule or the register can read), by their place. The names are held:
    //! a column spelt alike has the same copy of its name (see TSharedText).
    std::vector<std::pair<TSharedText, int>> SourceLayout;
    std::vector<int> SourceColumns;
    //! Scratch of a document's take: the copied columns (rows', source's) and the value columns.
    std::vector<std::pair<const TSector*, const TSector*>> CopiedColumns;
    std::vector<const TSector*> ValueColumns;
    //! The rows: the copied columns, then the values, the state and the operation's number.
    Ref<TStaticSet> Rows;
    //! Makes the rows' columns (every one of Rows, in order) at once; reset before Rows changes.
    std::unique_ptr<TRowShaper> Shaper;
    //! Laid out like the register with the operation's number after its columns.
    Ref<TStaticSet> Totals;
    std::vector<TRecordBuffer> Records;
    std::vector<TOperation> Operations;
    //! Documents marked imported while their operations wait: on a failure those from the one
    //! that failed on are unmarked again, as the walk would not have reached them.
    std::vector<std::pair<uint64_t, std::string>> Marked;
    //! Where each column of Totals comes from when the rule is plain (see PlanDirectTotals):
    //! then an operation's totals are summed straight from its rows into Totals.
    struct TDirect {
      //! A column written once a document into Template: from a constant (its place), from
      //! the register state, or a number of the rule.
      struct TDocumentValue {
        const TSector* Column = nullptr;
        int Constant = -1;
        bool State = false;
        double Number = 0;
      };
      std::vector<TDocumentValue> DocumentValues;
      //! The columns of Totals that take the document's values: (Totals', Template's).
      std::vector<std::pair<const TSector*, const TSector*>> DocumentColumns;
      //! The columns of Totals copied from the first row of a key: (column, source place).
      std::vector<std::pair<const TSector*, int>> RowColumns;
      //! The source places of the keys that differ from row to row.
      std::vector<int> RowKeys;
      //! The sums: (column of Totals, source place of the summed column).
      std::vector<std::pair<const TSector*, int>> Sums;
      //! One row of the document's values: the register's columns, then the constants'.
      Ref<TStaticSet> Template;
      std::vector<const TSector*> ConstantColumns;
      //! The column of Totals holding the operation's number.
      const TSector* OperationColumn = nullptr;
      //! Makes the written columns of a row of Totals at once (DocumentColumns', RowColumns',
      //! Sums', then OperationColumn), when each copy can move its value as it lies.
      std::unique_ptr<TRowShaper> Shaper;
      //! The rows of Totals since they were last added to the waiting totals.
      size_t Rows = 0;
      //! Scratch of an operation: the texts of its keys (KeyText of RowKeys), their first rows and
      //! sums.
      std::vector<std::string> GroupKeys;
      std::vector<TRecordBuffer> GroupFirst;
      std::vector<double> GroupSums;
      std::unordered_map<std::string, size_t> GroupIndex;
      //! Scratch of an operation: the source's columns of RowKeys, RowColumns and Sums.
      std::vector<const TSector*> KeySectors, RowSectors, SumSectors;
    };
    std::optional<TDirect> Direct;
  };
  TImportBatch batch_;
  size_t importBatchRows_ = kImportBatchRows;
  //! The place of the document being imported in the walk.
  uint64_t documentNumber_ = 0;
  //! Key text of the register rows to the rows, for the merges of one import (see keyIndexKeys_).
  //! Each row with its place among the register rows (the merges take their rows in that order).
  std::unordered_multimap<std::string, std::pair<size_t, TRecordBuffer>> keyIndex_;
  //! How many register rows keyIndex_ holds, and the key list it was built for.
  size_t keyIndexCount_ = 0;
  std::string keyIndexKeys_;
  //! The totals waiting for their merge (see AddPendingTotals): the key list they are merged
  //! by, the key text of each waiting row, and for each key text its first waiting row and the
  //! operation that last gave that row its columns other than keys and sums.
  std::string pendingKeys_;
  std::vector<std::string> pendingKeyTexts_;
  std::unordered_map<std::string, std::pair<TRecordBuffer, uint64_t>> pendingFirst_;
  uint64_t pendingOperation_ = 0;
  Ref<ILayer> indexLayer_;
  //! The combinations of the index layer with the numbers handed out during the write.
  Ref<TStaticSet> indexSet_;
  Ref<IVariables> contextParams_;
  std::string detailPath_;
  uint8_t flags_ = 0;
  //! A rebuild's add is running: every document adds its current values only.
  bool rebuilding_ = false;
  //! Written inside a running save that has not ended yet.
  bool awaitingCommit_ = false;
};

namespace Ulayerregister {
//! Whether an amount of a sum field counts: a change of a total that does gets a delta row, one
//! that does not is no change, and sums that all do not sum to nothing. The money rule: half a
//! kopeck or more, so that 331.01 - 331 (0.00999... in doubles) is a kopeck.
inline bool Significant(double amount) {
  return !Umoney::IsZeroMoney(amount);
}
//! The running layers manager; raises when none is made.
TLayersManager& RunningManager();
//! The register definition whose alias is `alias`, when exactly one register row has it (nil
//! when none or several do, or when the database keeps no registers).
Ref<ILayerRegisterDef> FindRegisterDefinition(const std::string& alias);
//! The aliases of every register (empty when the database keeps no registers).
std::vector<std::string> RegisterAliases();
//! Registers the registers' layer kind (Ulayerkind::kRegisters), through which the layer factory
//! makes registers by alias.
void RegisterRegisterLayerKind();
//! What RegisterRegisterLayerKind registers.
TRegisteredNames RegisterLayerKindNames();
//! Every comma outside a quoted section (from a quote to the next of its kind) becomes ";"; the
//! last character is never changed.
std::string CommasToSemicolons(const std::string& text);
//! Moves the items of a mapping whose value names a field of `data` into `constants` (the item
//! name, "=" and the field's current value as a string literal of the expression engine),
//! walking from the last item; the other items form `rest`.
void ResolveMappingConstants(const std::string& mapping, TStaticSet& data, std::string& constants,
                             std::string& rest);
//! As above, each constant as its item name and its value.
void ResolveMappingConstants(const std::string& mapping, TStaticSet& data,
                             std::vector<std::pair<std::string, std::string>>& constants,
                             std::string& rest);
}  // namespace Ulayerregister
