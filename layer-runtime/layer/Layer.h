// The run-time layer: its data set, description, context parameters and customizer, and the
// catalogue of named events through which controllers give it its behaviour.
#pragma once

#include <array>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "layer-model/LayerEntityList.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/HookHandle.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/DocCondition.h"
#include "platform/events/LayerInterfaces.h"

class TLayersManagerHandle;
class TQueryManager;
class TStaticSet;
class TField;
class TLayerCustomizer;
class TLayerStub;
class IAdvancedConditionConstructor;
class ILayerCache;

//! Bits of the customization options of a layer.
enum TLayerOption : uint8_t {
  loNoLinkedFields = 1,  //!< "НеСоздаватьСвязанныеПоля"
  loEnumsAsStrings = 2,  //!< "СоздатьПеречисленияКакСтроку"
  loClsGeneralizationFields = 4,  //!< "СоздатьПоляОбобщенияКлассификаторов"
  loNoCrossConversion = 8,     //!< "НеВыполнятьКроссПреобразование"
  loCustomizeComponent = 128,  //!< a detail gets "$CustomizeComponent" = 6
};

//! The run-time object of one layer.
class TLayer : public TEventedObject,
               public virtual ILayer,
               public virtual IObjectVariables,
               public virtual IDelayedConnectionContainer,
               public virtual IEntityLayer,
               public virtual IImplementatorLink,
               public virtual ILayerEntityListEx,
               public virtual IEntityLayerLinks,
               public virtual ILayerChangeNotify,
               public virtual ICustomizersList,
               public virtual ILayerCellHint {
 public:
  QUILLON_CLASS(TLayer, TEventedObject)
  //! A layer being built: call Initialize, or use Create / CreateFromPrototype.
  TLayer();
  ~TLayer() override;

  //! A layer over a description with customization options (how prototypes are built); raises
  //! "TLayer.Create: ADescription = nil" for a nil description.
  static Ref<TLayer> Create(const Ref<ILayerDescription>& description, uint8_t useSystemCache,
                            uint8_t options);
  //! A closed, uncustomized layer with the prototype's description, options and controllers;
  //! raises "TLayer.Create: Prototype = nil" for a nil prototype.
  static Ref<TLayer> CreateFromPrototype(const Ref<ILayer>& prototype,
                                         const Ref<IInterface>& entityManager = nullptr);

  //! The events of the layer in catalogue order.
  static const std::vector<std::string>& EventNames();

  // TBaseObject
  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  //! "Detail", "Field" and "Handbook" give the accessors of details, field values and
  //! reference books.
  Ref<IObjectPropsAccessor> CheckOverridingAccessor(const std::string& name) override;
  Ref<IList> EnumProps() override;
  const TPropertyTable* GetPropertyTable() const override;
  //! The inherited text, ": " and the alias.
  std::string ToString() override;
  //! A layer created from this one as prototype, customized with this layer's options.
  Ref<IObject> Clone() override;
  //! The alias.
  std::string GetInternalObjectName() override;

  // IConnectionPoints
  //! The inherited list followed by one record per catalogue event, in catalogue order.
  Ref<IList> EnumConnectionPoints() override;

  // ILayer
  void Customize(uint8_t options) override;
  void BeginChanges() override;
  void EndChanges() override;
  //! The automation face (GetImplementator) into `implementator`, then BeginChanges.
  void BeginChangesWithImplementator(Ref<IInterface>& implementator) override;
  //! The additional customizer objects attached by the layers factory.
  Ref<IList> GetCustomizersList() override { return customizers_; }
  Ref<TStaticSet> GetData() override;
  Ref<ILayerDescription> GetDescription() override;
  Ref<ILayerCustomizer> GetCustomizer() override;
  Ref<IVariables> GetContextParams() override;
  int32_t LayerID() override;
  bool Calculated() override { return calculated_; }
  uint8_t GetLayerOptions() override { return layerOptions_; }
  void SetLayerOptions(uint8_t options) override;
  //! The layers manager, or nil once it has ended (the layer keeps the manager's handle: the
  //! manager can end with its last holder before the layer does).
  TLayersManager* GetLayersManager() override;
  uint8_t GetLogicalDelete() override { return logicalDelete_; }
  void SetLogicalDelete(uint8_t mode) override;
  bool GetShowErrorRecords() override { return showErrorRecords_; }
  //! Stores the flag; on, the data is filtered to the records the control results of the solve
  //! context flag (every record without such results); off, the data's filtering goes off.
  void SetShowErrorRecords(bool value) override;
  bool GetDeleteDetail() override { return deleteDetail_; }
  //! Connects the header-delete controller to "ДоУдаленияЗаписи" (true) or disconnects it.
  void SetDeleteDetail(bool value) override;
  std::string GetInnerFilter() override { return innerFilter_; }
  //! Stores the inner filter and applies it to the data set at once.
  void SetInnerFilter(const std::string& filter) override;
  std::string GetOwnerPath() override { return ownerPath_; }
  void SetOwnerPath(const std::string& path) override { ownerPath_ = path; }
  bool GetReadOnlyDetail() override { return readOnlyDetail_; }
  void SetReadOnlyDetail(bool value) override { readOnlyDetail_ = value; }
  bool UpdatesPending() override;
  Ref<ILayerStub> GetStub() override;
  Ref<IInterface> GetAttachedObject() override { return attachedObject_; }
  void SetAttachedObject(const Ref<IInterface>& object) override;
  Ref<ILayer> GetCaptionLayer() override;
  Ref<ILayerDescription> GetNestedDetailsDescription() override;
  Ref<IInterface> GetEntityManager() override;
  void SetEntityManager(const Ref<IInterface>& manager) override;
  void SetOwnerEntityManager(const Ref<IInterface>& manager) override;

  // ---- Details and reference books (LayerDetails.cpp) ------------------------------------------
  int DetailsCount() override;
  std::string GetDetailNames(uint32_t kinds) override;
  //! The detail `name` of the current record: mode 0 cached per record, 1 light and not cached,
  //! any other as 0 without the cache and the change listeners. Raises "TLayer.GetDetail: слой не
  //! содержит записей..." on an empty layer and the missing-detail message for a name that is no
  //! detail field.
  Ref<ILayer> GetDetail(const std::string& name, int mode, bool byOldValues) override;
  //! OwnObject: the cached detail (mode 0 above). Held: the same object, which the header keeps
  //! for the record once it is made; rows held together (HoldDetails) are read through
  //! HeldDetail, by walks that neither edit nor listen.
  Ref<ILayer> GetDetail(const std::string& name,
                        TDetailAccess access = TDetailAccess::Held) override;
  //! Reads the detail `name` of every record of the data that can share one select (stored,
  //! unchanged, no detail object made yet) with that one select, held in one detail layer
  //! indexed by the link. Answers false, holding nothing, where a record's detail could get
  //! other rows or events than its own detail object would: a detail by a field of the record
  //! (type 19), nested details, a link of several header fields or of a text, handlers of the
  //! detail-creation events of this layer or a header above, grouped or multi-budget data.
  bool HoldDetails(const std::string& name);
  //! The held detail layer of `name` scoped to the current record's rows, when the record's rows
  //! were read by HoldDetails and the record still has them (stored, unchanged, no detail object
  //! made for it since); else nil. The layer is shared by the records: it serves reading walks
  //! only and is rescoped by the next call.
  Ref<ILayer> HeldDetail(const std::string& name);
  //! Whether the rows of detail `name` are held (HoldDetails).
  bool HoldsDetails(const std::string& name) const;
  //! Lets go of the rows of detail `name` held by HoldDetails.
  void DropHeldDetails(const std::string& name);
  //! Nil while bit 0 of the options is set or the field is unknown; the customizer serves no
  //! reference-book layers yet, so every field answers nil.
  Ref<ILayer> GetLinkedLayer(const std::string& fieldName, bool& positioned) override;

  //! Creates and opens a detail of the current record without the cache; nil when `name` is no
  //! detail field. `narrow`, when given, changes the detail's context after the header's
  //! restrictions are put in and before it opens.
  Ref<TLayer> CreateDetailLayer(const std::string& name, int mode, bool byOldValues,
                                const std::function<void(IVariables&)>& narrow = {});
  //! Fires "СозданиеДетализации", then configures nested details and fires
  //! "СозданиеДетализацииКаскад" on this layer and every header above it.
  void CreateDetail(const std::string& name, const Ref<ILayer>& detail,
                    const Ref<IVariables>& context);
  //! The cached detail of the record in `record` (a record of the data set).
  Ref<ILayer> GetDetailByRecord(TRecordBuffer record, const std::string& name, bool byOldValues);
  //! The cached detail of a record ID, or nil.
  Ref<ILayer> FindCachedDetail(int64_t recordID, const std::string& name);
  //! Drops a cached detail; raises when it holds unsaved changes.
  void DeleteDetailByID(int64_t recordID, const std::string& name);
  //! Drops every cached detail and the changed-details list.
  void CloseDetails();
  //! Cancels the changes of every cached detail of the current record.
  void CancelRecordDetails();
  //! Detail name to cached detail for a record ID.
  std::vector<std::pair<std::string, Ref<ILayer>>> GetRecordDetails(int64_t recordID);
  //! The cached details of the current record.
  Ref<IList> RefreshDetailsByRecord();
  //! Every cache key followed by a blank.
  std::string GetDetailCacheKeys();
  //! Number of fields of type 13.
  int ReferenceFieldsCount();
  //! The link list of a detail field built on its detail's prototype; nil for other fields.
  Ref<IList> GetDetailLink(const std::string& name);
  //! The link list of a cached detail and the record ID it belongs to (0: the current new
  //! record); raises when the detail is not cached here.
  Ref<IList> GetDetailLinkForNewRecord(ILayer* detail, int64_t& recordID);
  //! The record ID and detail name a cached detail is kept under; false when it is not cached.
  bool FindDetailName(const ILayer* detail, int64_t& recordID, std::string& name);
  //! Moves to the record owning a cached detail; false when not cached or not found.
  bool LocateDetailOwner(ILayer* detail);
  //! Whether such a detail has unsaved changes ("" any, "*" any of the record, "A.B" nested;
  //! recordID -1: the current record).
  bool DetailHasChanges(const std::string& name, int64_t recordID = -1);
  //! Passes parameters and restrictions to an open detail again and refilters it.
  void RefreshDetailData(const Ref<ILayer>& detail, const std::string& name);
  //! "*" or the detail names given by "СозданиеЗакладокДетализации" up the header chain.
  std::string GetDetailTabs();
  //! Fires "СозданиеПредставленияДетализации" on this layer and every header above it.
  void CreateDetailView(const Ref<ILayer>& detail, const Ref<IInterface>& view);
  //! Moves the cached details of a new record (ID 0) to the key of its ID.
  void RekeyLinkedSubLayers();
  //! The cache key of a detail: ID and upper-cased name; a new record (ID 0) with `data` is keyed
  //! by its key-role values and, where those do not tell it apart, by the record itself.
  std::string DetailCacheKey(int64_t recordID, const TStaticSet* data, const std::string& name);
  //! The record ID and the name of a cache key; raises for a key without "_".
  static void ParseDetailKey(const std::string& key, int64_t& recordID, std::string& name);
  //! The link text of a detail field: its LinkedName resolved by field type.
  std::string ResolveDetailLinkText(const Ref<ILayerDescription>& detail,
                                    const std::string& linkedName, int fieldType);
  //! The link list of a link text on a detail description (TDetailRefFieldInfo entries);
  //! `hideLinkFields` hides the linked fields of the detail.
  Ref<IList> BuildDetailLink(const Ref<ILayerDescription>& detail, const std::string& linkText,
                             bool hideLinkFields);
  //! The layer's condition controller of its details, made on first use.
  Ref<IController> GetDetailConditionController();
  //! Whether the layer, an edit in progress or any open cached detail holds changes.
  bool UpdatesPendingAll();
  //! The details with unsaved changes (nil for layers not made from a prototype).
  const Ref<TArrayList>& ChangedDetails() const { return changedDetails_; }

  // ---- Enumeration names and adapters (LayerEnums.cpp) ---------------------------------------
  //! Lays `target` out like the data with enumerations as strings and pumps every row into it
  //! with the names of the values; raises "TLayer.CalcEnums: в ss требуется TStaticSet" for
  //! anything but a data set.
  void CalcEnums(const Ref<IInterface>& target) override;
  //! An adapter over the data made with the layers manager's project; it does not keep the data
  //! alive.
  Ref<IInterface> GetDataSetAdapter() override;

  // ---- Extended context, macros and solve context (LayerMacros.cpp) ---------------------------
  Ref<IVariables> GetExtendedContext() override;
  Ref<IVariables> GetExtendedContextCached() override;
  Ref<ILayerSolveContext> GetSolveContext() override { return solveContext_; }
  void SetSolveContext(const Ref<ILayerSolveContext>& context) override { solveContext_ = context; }
  //! Substitutes, in order: the extended context's variables (contextual properties in angle
  //! brackets first, then "<N>" ignoring case and "<!--N--default-->" blocks, "$N" also as N),
  //! the call-condition blocks "<!--%expr%--default-->" (through the registered call-condition
  //! compiler; without one, or on its errors, the default) and the remaining comment blocks
  //! (their default, or nothing). Every search goes on after the text put in, so a value that
  //! holds a block of its own name is not substituted again.
  void SubstituteMacros(const std::string& text, std::string& result) override;

  // ---- Calculation (LayerCalculate.cpp) -------------------------------------------------------
  void Calculate(const Ref<ILayer>& controlSource, const Ref<IInterfaceMap>& sourceLayers,
                 bool consistAnalizeMode, bool& controlSourceUsed) override;
  void CalculateWithSource(const Ref<ILayer>& controlSource, bool& controlSourceUsed,
                           bool consistAnalizeMode) override;
  void CalculateWithSourceLayers(const Ref<IInterfaceMap>& sourceLayers) override;
  void CalculateAll() override;
  Ref<IVariables> GetSolveSourceNames() override;
  bool HasCalcSourceOperations() override;
  //! Whether the layer's values are calculated: a CalcData layer, or one with a field whose
  //! formula the solver works out (an expression or a value taken from another layer).
  bool IsCalculatedLayer();
  void RunImportMacro(int code) override;
  void RunExportMacro(int code) override;

  // ---- Control and hints (LayerControl.cpp) --------------------------------------------------
  bool RunControl() override;
  bool RunControlByAlias(const std::string& controlAlias, const Ref<IControlForm>& form,
                         const Ref<IInterfaceMap>& sources, bool showForm) override;
  bool HasControlRules() override;
  void GetCellHint(const std::string& fieldName, const std::string& defaultText, std::string& hint,
                   int kind, const Ref<ILayer>& sourceLayer) override;
  //! Whether the record filter of ShowErrorRecords accepts the current record of the data.
  bool IsErrorRecord(TStaticSet& data);

  //! While one lives, opening the layer does not fire "ПослеОткрытияДанныхСлоя" (the solver
  //! fires it after it calculated a source it opened).
  class TAfterOpenSuppression {
   public:
    explicit TAfterOpenSuppression(TLayer& layer) : layer_(layer) { ++layer_.suppressAfterOpen_; }
    ~TAfterOpenSuppression() { --layer_.suppressAfterOpen_; }
    TAfterOpenSuppression(const TAfterOpenSuppression&) = delete;
    TAfterOpenSuppression& operator=(const TAfterOpenSuppression&) = delete;

   private:
    TLayer& layer_;
  };

  // ---- COM face (LayerComFace.cpp) -----------------------------------------------------------
  //! The layer's automation adapter (an IDispatch) made by the project's ILayersMan; raises
  //! "TLayer.GetImplementator: Не могу получить интерфейс ILayersMan" without one.
  Ref<IInterface> GetImplementator() override;
  //! The layer itself, as ILayer.
  Ref<IInterface> GetNativeObject() override;

  //! After a record is posted: the assigned entity manager watches the layer, so that its saves
  //! and cancels refresh the cached system layers of its alias, and the cache takes the posted
  //! record on its next request.
  void WatchByEntityManager();
  //! The inner entity list over the layer's rows (the registered list class of its alias, else
  //! a plain one), made on first use.
  Ref<TLayerEntityList> GetEntityList();

  // IEntityLayer
  Ref<TStaticSet> GetEntityData() override;
  std::string GetEntityAlias() override { return GetInternalObjectName(); }
  Ref<IVariables> GetEntityContext() override;
  Ref<IInterface> GetEntityManagerObject() override { return GetEntityManager(); }
  //! Ties the layer to the entity manager that made it (not kept alive).
  void SetEntityManagerObject(const Ref<IInterface>& manager) override;
  //! Saves the layer (Save as no detail).
  void SaveEntityChanges() override;
  Ref<IEntityLayerStub> GetEntityStub() override;

  // ---- Entity-list face (LayerEntityFace.cpp): every call goes to GetEntityList() ----------
  Ref<IIterator> Iterator() override;
  bool Add(const Ref<IInterface>& item) override;
  bool AddAll(const Ref<ICollection>& other) override;
  void Clear() override;
  bool Contains(const Ref<IInterface>& item) override;
  bool ContainsAll(const Ref<ICollection>& other) override;
  bool IsEmpty() override;
  bool Remove(const Ref<IInterface>& item) override;
  bool RemoveAll(const Ref<ICollection>& other) override;
  bool RetainAll(const Ref<ICollection>& other) override;
  int Size() override;
  void Insert(int index, const Ref<IInterface>& item) override;
  bool InsertAll(int index, const Ref<ICollection>& other) override;
  Ref<IInterface> Get(int index) override;
  int IndexOf(const Ref<IInterface>& item) override;
  int LastIndexOf(const Ref<IInterface>& item) override;
  Ref<IListIterator> ListIterator(int from = 0) override;
  Ref<IInterface> Delete(int index) override;
  Ref<IInterface> Replace(int index, const Ref<IInterface>& item) override;
  Ref<IList> SubList(int from, int to) override;
  Ref<IEntity> FindByKey(const std::vector<Variant>& values) override;
  Ref<IEntity> FindByKey(const std::string& fields, const Variant& values) override;
  Ref<IList> Select(const std::string& filter) override;
  Ref<IList> SelectByScope(const std::vector<Variant>& values) override;
  int GetClearCount() override;
  //! The layer itself, not asked of the list.
  Ref<IEntityLayer> GetLayer() override;
  Ref<IEntity> CreateEntity(TRecordBuffer record = nullptr) override;
  bool LocateEntity(const Ref<IInterface>& entity) override;
  Ref<IEntity> GetCurrentEntity() override;

  // IEntityLayerLinks
  Ref<ILayerDescription> GetEntityDescription() override;
  //! False: the customizer keeps no linked-field info yet.
  bool GetLinkedValues(const std::string& fieldName,
                       std::vector<std::pair<std::string, Variant>>& pairs) override;
  //! The automation object of the detail `name` of the current record (GetDetail by new
  //! values, then its GetImplementator); GetDetail's errors pass through.
  Ref<IInterface> GetDetailImplementator(const std::string& name) override;

  // IObjectVariables
  Variant GetObjectVariable(const std::string& name) override;
  void SetObjectVariable(const std::string& name, const Variant& value) override;
  bool ObjectVariableExists(const std::string& name) override;
  std::string GetObjectVariableNames() override;

  // IDelayedConnectionContainer
  bool AddDelayedConnection(const Ref<IDelayedConnection>& connection) override;
  bool ApplyDelayedConnection(const Ref<IParamValues>& params,
                              const Ref<IDelayedConnection>& connection) override;

  //! Finds the layers manager, makes the context, the data set and the customizer.
  virtual void Initialize();
  //! Fires "ПроверкаЗначенияВПоле" with "Слой" and "Поле" before a field value is stored.
  virtual void ValidateFieldValue(TField& field);
  //! Fires "ИзменениеЗначенияВПоле" with "Слой", "Поле" and "ИмяПоля" after it was stored.
  virtual void FieldValueChanged(TField& field);
  //! Fires the "До…" event of a data-set operation code with "НаборДанных".
  virtual void BeforeDataSetEvent(TStaticSet& dataSet, int code);
  //! Fires the "После…" event of a data-set operation code with "НаборДанных".
  virtual void AfterDataSetEvent(TStaticSet& dataSet, int code);

  //! The layer's customizer object.
  Ref<TLayerCustomizer> Customizer() const;
  //! Whether moving the cursor of a data set reaches nobody: no calculated-fields or after-scroll
  //! handler, and its operation hooks are none or this layer's own customizer forwarding to this
  //! layer with no handler of the cursor events. Bulk steps may then read and write the rows
  //! where they lie and put the cursor where a walk would have left it.
  bool CursorMovesUnheard(const TStaticSet& data);
  //! Whether field events reach nobody through a customizer whose field callbacks are these:
  //! each none or this layer's own forward, and no handler of "ПроверкаЗначенияВПоле" and
  //! "ИзменениеЗначенияВПоле".
  bool FieldEventsUnheard(const std::function<void(TField&)>& validate,
                          const std::function<void(TField&)>& change);
  //! The delegate of "МожноРедактироватьПоле", once created.
  Ref<ICanModifyField> GetCanModifyFieldDelegate() const { return canModifyFieldDelegate_; }
  //! Whether string comparison in the data is case-sensitive.
  bool GetCaseSensitive() const { return caseSensitive_; }
  //! Sets that flag.
  void SetCaseSensitive(bool value) { caseSensitive_ = value; }
  //! The data set's value comparison: floats closer than 1e-11 are equal; with case-sensitive
  //! comparison on, texts compare by the locale; otherwise the data set compares by itself.
  bool CompareValues(int columnKind, const Variant& a, const Variant& b, int& result) const;
  //! The additional customizer objects attached by the layers factory.
  const Ref<TArrayList>& Customizers() const { return customizers_; }
  //! Marks the layer as a working copy: the delete-detail flag and the changed-details list.
  void ConnectReferenceCorrector();
  //! The registered condition constructor; raises when none is registered.
  Ref<IAdvancedConditionConstructor> GetConditionConstructor();
  //! Whether the layer may read a system layer through the system-layer cache.
  uint8_t UseSystemCache() const { return useSystemCache_; }

  // ---- Opening (LayerOpen.cpp) ---------------------------------------------------------------
  //! Fills the layer with its rows: context parameters, restriction events, the select through
  //! the data access, the inner filter and "ПослеОткрытияДанныхСлоя". A restriction that cannot
  //! be built raises a message naming the layer and leaves the data closed.
  void Open(const Ref<IInterface>& context = nullptr, bool calculate = false) override;
  //! Opens the data set with no rows (no select, no after-open event).
  void OpenEmpty() override;
  //! Turns the restriction events into the bound where-condition and the joins they need.
  void BuildQueryFilter(const Ref<IVariables>& context, TSQLCondition& joins,
                        TSQLCondition& filter);
  //! The same, also naming the restricted names that are no fields of the layer (columns of its
  //! table, checked when the select fails) and, given `layerFilter`, writing there the filter
  //! text of the layer's restriction ("" for none). Answers false when the restriction holds for
  //! no row.
  bool BuildQueryFilter(const Ref<IVariables>& context, TSQLCondition& joins, TSQLCondition& filter,
                        std::vector<std::string>& tableColumns, std::string* layerFilter = nullptr);
  //! The SQL grouping list and the aggregates the context asks for.
  void BuildGroupBy(const Ref<IVariables>& context, std::string& groupBy,
                    std::map<std::string, std::string>& aggregates);
  //! Applies the inner filter text to the data set.
  void ApplyInnerFilter();
  //! Gives the applied-type fields the types of the context's "$Version.Контекст" (or puts them
  //! back to the user's context once the variable is gone) and refreshes the data set's fields.
  void ApplyVersionContext();
  //! Whether the layer's table is "CalcData".
  bool IsCalcData();
  //! Whether the layer's table holds layer data.
  bool IsLayerDataTable() override;
  //! Whether the last open grouped or aggregated rows (they cannot be saved back).
  bool OpenedGrouped() const { return openedGrouped_; }
  //! Raises when the loaded rows are grouped and cannot be saved.
  void CheckCanSave();
  //! Drops the process-wide cache of system layers (the layers manager's cache reset).
  static void ResetSystemLayerCache();

  // ---- Saving (LayerSave.cpp) ----------------------------------------------------------------
  //! Writes the pending changes of the layer, its changed details and joined layers in one
  //! update block of its query manager; a save that runs inside another save on the same query
  //! manager joins that one's block. All or nothing: no layer taking part accepts its changes or
  //! fires "ПослеСохраненияИзменений" before the outermost commit; on any failure the block rolls
  //! back, every layer's changes stay pending with the values they had and
  //! "ОшибкаСохраненияИзменений" fires. `asDetail` when a header saves its detail (the header
  //! then commits the cached updates).
  void Save(bool asDetail = false) override;
  //! Drops the pending changes of the layer, its changed details and joined layers.
  void Cancel(bool asDetail = false);
  //! Accepts the pending changes as saved (also of changed details and joined layers).
  void CommitUpdates();
  //! Undoes the pending change of the current record.
  void RevertRecord();
  //! Writes the change log (deletes first), then the changed details (the joined layers are
  //! written by Save, after "ДоПримененияИзмененийВСлое").
  void WriteChanges();
  //! The layers joined to this layer or to one of its changed details (a detail's join of
  //! itself aside): the join writes such a changed detail (after the layer that joins it), never
  //! the detail loop as well. One pass over the joins, however many changed details there are.
  std::unordered_set<const TLayer*> LayersWrittenThroughJoin();
  //! Cancels the cached updates of the data, the changed details and the joined layers.
  void CancelUpdates() override;
  //! The update queries of status 2, 4 or 8 by priority, formed on first use (nil otherwise).
  const std::vector<Ref<class IUpdateQuery>>* GetQueries(int status);
  //! Saves, cancels, commits (action 0, 1, 2) or forgets (3) the joined layers of the context.
  void ProcessJoinedLayers(int action);
  //! Gives the layer a copy of the description it shares with its prototype (once), so that
  //! run-time changes of its field descriptions stay with this layer; the save queries are
  //! formed anew from the copy.
  void OwnDescription();
  //! Makes the save queries be formed anew on the next save.
  void DropSaveQueries();
  //! Drops the cached delete queries of the save (built for the logical-delete mode).
  void DropSaveDeleteQueries();
  //! Whether the cached updates of the data are being cancelled (listeners ignore the changes).
  bool InCancelUpdates() const { return inCancelUpdates_; }

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  //! Cancels an insertion in progress, drops the entity managers, then the inherited clean-up.
  void DoFinalize() override;

 private:
  //! Moves dotted detail fields of types 14 and 19 into a description of nested details.
  void PrepareNestedDetails();
  //! Fires a customization event with the four option parameters.
  void FireCustomizeEvent(const std::string& eventName, uint8_t options);
  //! The layer's end of life for its data set, which a holder may keep: the hooks and the
  //! comparison the layer installed and those of its customizer leave the set and its fields,
  //! and the customizer forgets the layer.
  void DetachFromData();
  //! Installs a created delegate on the data-set or customizer hook its event uses.
  void InstallHook(const std::string& eventName, const Ref<IControllerDelegate>& delegate);
  //! The delegate of an event as a layer delegate, or nil.
  class TLayerControllerDelegate* LayerDelegate(const std::string& eventName);
  //! The name of the data-set event fired for an operation code ("" for none).
  static const std::string& DataSetEventName(bool after, int code);
  //! Whether firing the event reaches anyone (a listener or the log): the data set's and the
  //! customizer's hooks build no parameter set for nobody.
  bool EventHeard(const std::string& eventName, size_t slot);
  //! The slot of a data-set event (codes up to 16).
  static size_t DataSetEventSlot(bool after, int code);
  static constexpr size_t kValidateSlot = 34, kChangeSlot = 35;
  TDelegateSlots<36> heard_;

  Ref<ILayerDescription> description_;
  Ref<ILayerDescription> nestedDetails_;
  Ref<TLayerCustomizer> customizer_;
  Ref<TStaticSet> data_;
  uint8_t logicalDelete_ = 0;
  std::string innerFilter_;
  Ref<IVariables> contextParams_;
  Ref<IVariables> extendedContext_;
  Ref<ILayerSolveContext> solveContext_;
  bool calculated_ = false;
  Ref<TLayersManagerHandle> managerHandle_;
  uint8_t layerOptions_ = 0;
  bool showErrorRecords_ = false;
  //! The hooks the layer puts on its data set: "СмещениеКурсора", "ЗакачкаЗаписи" and the
  //! filter of the error records.
  THookHandle afterScrollHook_, pumpRecordHook_, errorRecordsFilter_;
  bool deleteDetail_ = false;
  Ref<TArrayList> changedDetails_;
  std::string ownerPath_;
  Ref<ICanModifyField> canModifyFieldDelegate_;
  WeakRef<IInterface> ownerEntityManager_;
  Ref<TLayerEntityList> entityList_;
  Ref<IInterface> entityManager_;
  //! The cache of the entity manager that watches this layer: a post only invalidates it (the
  //! manager's look-up of the cache by alias is done once, not at every post).
  WeakRef<ILayerCache> watchingCache_;
  uint8_t useSystemCache_ = 0;
  bool privateEntityManager_ = false;
  Ref<TLayerStub> stub_;
  bool caseSensitive_ = false;
  std::string captionAliasField_;
  Ref<IInterface> attachedObject_;
  bool readOnlyDetail_ = false;
  Ref<TArrayList> customizers_;
  Ref<IVariables> objectVariables_;
  bool openedGrouped_ = false;
  //! While an open calculates the rows its select just read: the filter text of the layer's
  //! restriction that select applied (the post-filter need not apply it again); "" otherwise.
  std::string selectRestriction_;
  bool versionContextApplied_ = false;
  std::shared_ptr<class TLayerSavePipeline> savePipeline_;
  bool ownDescription_ = false;
  bool inCancelUpdates_ = false;
  int suppressAfterOpen_ = 0;

  // Detail layers (LayerDetails.cpp).
  struct TDetailEntry {
    Ref<ILayer> Layer;
    uint64_t Order = 0;   // insertion order, for the key list
    uint64_t Record = 0;  // the record handle of a new record's detail
  };
  //! The cache entry holding a detail, or end.
  std::unordered_map<std::string, TDetailEntry>::iterator FindDetailEntry(const ILayer* detail);
  //! Caches `layer` under `key` (a layer cached there before leaves the cache) and answers its
  //! entry; the layer's key is kept for FindDetailEntry.
  TDetailEntry& CacheDetail(const std::string& key, const Ref<ILayer>& layer);
  //! Disconnects this header's listeners from a detail.
  void DisconnectDetailListeners(ILayer& detail);
  //! The key of the detail `name` of a record buffer of the data set.
  std::string RecordDetailKey(TRecordBuffer record, const std::string& name);
  //! Merges the nested-detail fields of `path` into the detail's description.
  void ConfigureNestedDetail(ILayer& detail, const std::string& path);
  //! A listener slot of the header, made on first use.
  Ref<IController> DetailListener(int slot);
  //! By key (see RecordDetailKey); a header of many records looks its details up by key, and
  //! everything that walks them orders them by Order.
  std::unordered_map<std::string, TDetailEntry> detailCache_;
  //! The key of each cached detail: a save asks for the entry of every changed detail, and a
  //! header of thousands of changed records would walk the cache for each.
  std::unordered_map<const ILayer*, std::string> detailKeys_;
  uint64_t detailOrder_ = 0;
  Ref<IController> detailListeners_[7];
  //! Details read together for many records (HoldDetails), by upper-cased detail name.
  struct THeldDetails {
    Ref<TLayer> Rows;         // one detail layer holding the rows, indexed by the link
    std::string HeaderField;  // the header field the link takes its value from
    //! Record ID to the link value its rows were read by; a record leaves when it gets a detail
    //! object of its own.
    std::unordered_map<int64_t, int64_t> LinkByRecord;
  };
  std::unordered_map<std::string, THeldDetails> heldDetails_;
};

//! The stand-in of a layer: holds a plain reference that it drops once the layer is unused.
class TLayerStub : public TBaseObject, public virtual ILayerStub, public virtual IEntityLayerStub {
 public:
  QUILLON_CLASS(TLayerStub, TBaseObject)
  //! A stub of `layer` (not kept alive).
  explicit TLayerStub(TLayer* layer = nullptr) : layer_(layer) {}
  Ref<ILayer> GetLayer() override;
  //! The layer as an entity layer, or nil once it is gone.
  Ref<IEntityLayer> GetEntityLayer() override;
  //! Drops the reference when the layer is no longer referenced.
  void Finalize() override;
  //! Whether the reference is gone.
  bool Finalized() const override;
  //! The inherited text, ": " and the layer's alias.
  std::string ToString() override;
  //! Forgets the layer (its end of life).
  void Reset() { layer_.Reset(); }

 private:
  WeakRef<TLayer> layer_;
};

namespace Ulayer {
//! Registers the condition constructor "DocumentConditions.ConditionConstructor" (the layers
//! manager's start-up calls it).
void RegisterLayerDefs();
//! What RegisterLayerDefs registers.
TRegisteredNames LayerDefsNames();
//! Registers the condition controllers of restriction events and lets nested restrictions of
//! reference and detail fields reach the prototypes of the layers they name.
void RegisterLayerConditions();
//! Runs `body` as one unit of work on `queryManager`: every layer saved inside it on that query
//! manager writes in one transaction, which commits when `body` returns and rolls back when it
//! raises (every layer that took part then gets its records back as they were before its save).
//! Inside a save already running on the query manager, `body` simply joins it.
void SaveAsOne(const Ref<TQueryManager>& queryManager, const std::function<void()>& body);
//! A database written during a running save (outside the save of a layer of its own) takes part
//! in that save's unit of work and commits with it; nothing happens outside a save or for a
//! database already taking part.
void TakePartInSave(const Ref<TQueryManager>& queryManager);
//! The automation adapter the layers-manager facade of `manager`'s project makes for `layer`;
//! raises when the project offers no facade.
Ref<IInterface> AutomationFaceOf(TLayersManager* manager, const Ref<ILayer>& layer,
                                 const std::string& className);
}  // namespace Ulayer
