// The layer customizer: builds a layer's data set from its description, fills new records,
// supplies defaults before a post and decides which fields, inserts and deletes are allowed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layer-model/LinkedFieldInfoFactory.h"
#include "platform/core/HookHandle.h"
#include "platform/events/LayerInterfaces.h"

class TLayersManagerHandle;
class ILayerFieldsDescription;
class ILayerHandbookObject;
class IClassifierLinkedInfo;
class ICoolGrid;
class IHandbook;
class TGridColumn;
class TGridColumns;
struct TGridCellParams;
struct TLayerFieldSettings;

class TExpressionListLinkedInfo;
struct TFieldNotifyEvent;
class TField;
class TLayer;
class TQueryManager;

//! The link between the grid column of a classifier field and its classifier: it installs itself
//! as the column's get-text and set-text handlers, showing a record's classifier code in place
//! of the stored identifier and storing the identifier of a typed code.
class TGenIDClsFieldLink : public TBaseObject {
 public:
  QUILLON_CLASS(TGenIDClsFieldLink, TBaseObject)
  //! Ties `column` to the classifier of `info` (asked once, now); `mask` is the classifier's
  //! mask of codes.
  TGenIDClsFieldLink(const Ref<TLinkedFieldInfo>& info, TGridColumn& column, std::string mask);
  ~TGenIDClsFieldLink() override;
  //! The classifier linked field.
  const Ref<TLinkedFieldInfo>& Info() const { return info_; }
  //! The classifier (nil when the host offers none of that name).
  const Ref<IHandbook>& Classifier() const { return classifier_; }
  //! Get-text: "" for a null field, else the code of the classifier row of the field's
  //! identifier through the mask; a failure gives "Ошибка! Не найден ID=" + the field's text.
  void GetText(TGridColumn& column, std::string& text);
  //! Set-text: the typed code without the mask's formatting; the field gets the "ID" of the
  //! classifier row of that code (raises when there is none).
  void SetText(TGridColumn& column, const std::string& text);

 private:
  Ref<TLinkedFieldInfo> info_;
  Ref<IHandbook> classifier_;
  std::string mask_;
};

//! The customizer of one layer.
class TLayerCustomizer : public TBaseObject, public virtual ILayerCustomizer {
 public:
  QUILLON_CLASS(TLayerCustomizer, TBaseObject)
  //! A customizer of `layer` (not kept alive).
  explicit TLayerCustomizer(TLayer* layer = nullptr);
  ~TLayerCustomizer() override;

  //! Runs after a new record got its values.
  std::function<void()> OnNewRecord;
  //! Runs when a field is about to store a value (raising refuses it).
  std::function<void(TField&)> OnFieldValidate;
  //! Runs after a field stored a value.
  std::function<void(TField&)> OnFieldChange;
  //! Runs before a data-set operation.
  std::function<void(TStaticSet&, int)> OnBeforeDataSetEvent;
  //! Runs after a data-set operation.
  std::function<void(TStaticSet&, int)> OnAfterDataSetEvent;

  // ILayerCustomizer
  Ref<ILayerDescription> GetDescription() override;
  bool GetEditable() override { return editable_; }
  void SetEditable(bool value) override { editable_ = value; }
  bool GetLockFieldsEditable() override { return lockFieldsEditable_; }
  void SetLockFieldsEditable(bool value) override { lockFieldsEditable_ = value; }
  bool GetMarker() override { return marker_; }
  void SetMarker(bool value) override { marker_ = value; }
  bool CanEditField(const std::string& fieldName, TStaticSet& dataSet, bool currentRecord) override;
  bool CanInsert() override;
  bool CanDelete() override;
  void AssignNewID(TStaticSet& dataSet) override;
  //! Takes `count` IDs of the shared generator in one call of the host's generator; the next
  //! new records (AssignNewID) get them before asking the generator again. Nothing when the IDs
  //! come another way (the workplace, a table of another database) or for fewer than two.
  void ReserveIDs(int count);
  //! The next value of a generator (-1 when none was obtained): through SQL in the host
  //! workplace or for a table of another database, else through the host object.
  int32_t GetGenValue(const std::string& generatorName, int count) override;
  void CustomizeData(TStaticSet& dataSet, uint8_t options) override;
  void ReleaseHooks(TStaticSet& dataSet) override;
  bool GetLinkedFields(std::vector<std::string>& names) override;
  void GetCalcFields(std::vector<std::string>& names) override;
  void ClearLinkedFields() override;
  Ref<IObject> GetLinkedFieldInfo(const std::string& fieldName) override;
  Ref<IInterface> GetLinkedFieldData(const std::string& fieldName) override;
  void CreateCalcFields() override;
  int CreateLinkedFieldsFor(const std::string& fieldNames) override;
  Ref<IVariables> GetHandbookCache() override;
  //! Sets up a grid (an ICoolGrid) that shows the layer: fires "ДоНастройкиГрида", builds the
  //! columns of the described fields and of the system fields the debug switches ask for,
  //! prepares the columns of linked fields, installs the handlers below and fires
  //! "ПослеНастройкиГрида". Raises "TLayerCustomizer.CustomizeGrid: нужен TCoolGrid" for
  //! anything that is not a grid.
  void CustomizeGrid(const Ref<IInterface>& grid) override;
  //! Writes the titles of the columns whose fields' labels name contextual properties
  //! ("<Планирование.ПлановыйГод> год") from the layer's extended context; the labels stay as
  //! they are, so the titles can be written again when the context changes. Whether any title
  //! was written. Every grid a layer is shown in gets its titles so (CustomizeGrid), and the
  //! grid form writes them again at every opening of the layer's data.
  static bool ExpandColumnTitles(TGridColumns& columns, ILayer& layer);

  // ---- The grid's handlers (LayerCustomizerGrid.cpp) ------------------------------------------
  //! Whether a column's cells may be edited in the current record: a described field of the
  //! data set, a column not marked read-only, and CanEditField.
  virtual bool IsColumnEditable(TGridColumn& column);
  //! The edit button of a cell: the layer's "НажатиеКнопкиРедактирования" first; then the
  //! reference-book choice (several records become copies of the record), a linked field's own
  //! button, the numeric-entry dialog (field type 20) or the text-entry dialog (long texts).
  virtual void EditButtonClick(ICoolGrid& grid, TGridColumn& column);
  //! Cell colours: the button face for a column that may not be edited, fonts by the column's
  //! state field, red for a negative expression value.
  virtual void GetCellParams(TGridColumn& column, TGridCellParams& params);
  //! Whether a grid action (TGridAction) is allowed; a refused insert or delete shows the lock
  //! schema's text as an alert, and the navigator's buttons follow.
  virtual void CanGridAction(ICoolGrid& grid, int action, bool& allowed);
  //! The hint of a described field's cell (long dates, classifier names, formulas, lock
  //! reasons, reference-book records, the layer's own cell hint); never raises.
  virtual void StdGridHint(TGridColumn& column, std::string& hint);
  //! The hint of the author and editor columns: the user's full name and note; never raises.
  virtual void GetUserColumnHint(TGridColumn& column, std::string& hint);
  //! The title level of a field position: the position as nine digits, the place of the last
  //! non-zero digit: 3–4 → 1, 5–6 → 2, 7–8 → 3, 9 → 4, else 0.
  static int TitleLevelOfPosition(int64_t position);
  //! The classifier column links of the last grid set up.
  const std::vector<Ref<TGenIDClsFieldLink>>& ClsColumnLinks() const { return clsColumnLinks_; }
  //! The grid's detail-copy controller (nil when none was made).
  const Ref<IController>& CopyDetailHandler() const { return copyDetailHandler_; }

  //! Frees every linked and calculated field, then makes the linked field of every described
  //! reference (type 13) and every field with a handler name.
  virtual void ReloadLinkedFields();
  //! Makes the factory of linked fields: the standard kinds and the registered further kinds.
  virtual void CreateFactory();
  //! The linked field of a parent field, made on first request (nil when the description has no
  //! such field); raises for a handler name the factory does not know.
  Ref<TLinkedFieldInfo> CreateLinkedFields(const std::string& fieldName);
  //! The linked fields in order (parent field name, linked field).
  const std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>>& LinkedFields() const {
    return linkedFields_;
  }
  //! Replaces the linked fields (the reference correction of details empties them while it
  //! rewrites a detail's link fields and then puts them back); the kept trigger answers go.
  void SetLinkedFields(std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>> fields) {
    linkedFields_ = std::move(fields);
    ForgetTriggered();
  }
  //! The calculated fields in computing order (field name, calculated field).
  const std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>>& CalcFields() const {
    return calcFields_;
  }
  //! The (field, formula) pairs of a field mapping over the layer's own fields: items split at
  //! ";" outside quotes, an aggregate wrapper sum/min/max/avg( … ) taken off. Raises on an
  //! unterminated text and on a wrapper that does not close (naming the item and `alias`).
  static std::vector<std::pair<std::string, std::string>> MappingFormulas(
      const std::string& mapping, const std::string& alias);
  //! Whether the edit-button handler is inserting copied records (field events then rest).
  bool GetInsertingCopies() const { return insertingCopies_; }
  //! Sets that flag.
  void SetInsertingCopies(bool value) { insertingCopies_ = value; }

  //! Fills a new record: its identifier (when "ID" has role 0), layer reference, lock fields,
  //! owner and generated fields, then the new-record callback.
  virtual void NewRecord(TStaticSet& dataSet);
  //! Before a post fills the default values; then the layer's callback.
  virtual void BeforeDataSetEvent(TStaticSet& dataSet, int code);
  //! The layer's callback.
  virtual void AfterDataSetEvent(TStaticSet& dataSet, int code);
  //! Installed as every field's change event.
  virtual void FieldChange(TField& field);
  //! Installed as every field's validation event.
  virtual void FieldValidate(TField& field);
  //! Gives every null field with a described default value that value.
  void FillDefaultValues(TStaticSet& dataSet);
  //! FillDefaultValues on every record from the first to the end.
  void FillDefaultValuesAll(TStaticSet& dataSet);
  //! Brings the fields of a data set in line with a changed description, keeping fields the
  //! description does not name: new described fields are added, a field whose class changed is
  //! replaced in place, sizes, masks and number formats are updated, and fields the description
  //! types 0 are dropped.
  void RefreshFields(TStaticSet& dataSet, int flags) override;

  //! The query manager generator values are read through (the layers manager's unless set).
  Ref<TQueryManager> GetQueryManager();
  //! Replaces the query manager (nil: the layers manager's).
  void SetQueryManager(const Ref<TQueryManager>& manager);
  //! The host object the generator and rights interfaces are asked of (the manager's project
  //! unless set).
  Ref<IInterface> GetHostObject();
  //! Replaces the host object (nil: the manager's project).
  void SetHostObject(const Ref<IInterface>& host);
  //! The layers manager.
  TLayersManager* GetManager() const { return Manager(); }
  //! Sets the layers manager.
  void SetManager(const Ref<TLayersManagerHandle>& handle);
  //! The rights information of the host, asked once; raises when the host has none.
  Ref<IInterface> GetRightInfo();
  //! The layer's end of life: forgets the layer, drops the callbacks the layer set, and takes
  //! out of `dataSet` (nil: none) and its fields every hook that still calls this customizer,
  //! so that a data set kept longer works as a plain data set and reaches neither object.
  void DetachLayer(TStaticSet* dataSet);

 private:
  //! Creates the data-set field of a described field with its events (and the "$State"
  //! companion of a reference).
  TField* CreateDescribedField(TStaticSet& dataSet, const TLayerFieldSettings& field);
  //! Connects one value check of regular expressions (TValidateFieldByRegExp) to the layer's
  //! "ПроверкаЗначенияВПоле", unless the layer has one.
  void ConnectValueCheck();
  //! The generator value through SQL on the layer's query manager.
  int32_t GetGenValueBySql(const std::string& generatorName, int count);
  //! Where this layer takes generator values from: SQL (the workplace, a table of another
  //! database), the workplace server's object, or the host's generator.
  enum class TGenSource { Sql, WorkplaceServer, Host };
  TGenSource GenSource();
  //! The layer's alias for messages ("" without a description).
  std::string LayerAlias();

  //! What a change of one field drives: the linked field it is the parent of, and the linked
  //! and calculated fields it is a trigger of, in list order.
  struct TTriggered {
    Ref<TLinkedFieldInfo> Own;
    std::vector<Ref<TLinkedFieldInfo>> Linked;
    std::vector<Ref<TLinkedFieldInfo>> Calc;
    //! Per Calc entry: the formula (held by Calc) when it is of the plain formula kind and its
    //! parent field drives nothing and clears nothing, so that this customizer's events do
    //! nothing for the parent; else nil.
    std::vector<TExpressionListLinkedInfo*> UnheardCalc;
    //! The links generation (TLinkedFieldInfo::LinksGeneration) the lists were made under.
    uint64_t Links = 0;
  };
  //! TTriggered of a field name, worked out once per name while the lists and their links stay
  //! as they are (the lists are walked on every event otherwise): every change of a list
  //! forgets the answers, and so does a new link of any linked field.
  std::shared_ptr<const TTriggered> TriggeredBy(const std::string& fieldName);
  //! TriggeredBy of a field's name, found by the field (no hashing of the name on each event).
  std::shared_ptr<const TTriggered> TriggeredBy(const TField& field);
  //! The formula of a calculated field when it is of the plain formula kind and its parent field
  //! drives and clears nothing through this customizer's events (see TTriggered), else nil.
  TExpressionListLinkedInfo* UnheardFormula(TLinkedFieldInfo& info) const;
  //! The validate and change hooks this customizer installs on the fields it makes.
  void OwnFieldHooks(TFieldNotifyEvent& validate, TFieldNotifyEvent& change);
  //! Whether nothing acts on a field event besides this customizer's lists: this class itself,
  //! and the layer's field callbacks none, or the layer's own with no handler of their events.
  bool FieldEventsUnheard();
  //! Forgets every TriggeredBy answer (the lists changed).
  void ForgetTriggered() {
    triggered_.clear();
    triggeredFields_.clear();
  }
  //! Frees every calculated field.
  void ClearCalcFields();
  //! Whether the layer's context keeps the dependants of a changed reference
  //! ("$System.НеСбрасыватьСсылки" is set and not 0).
  bool KeepReferences();
  //! The linked field of a name in LinkedFields, or nil.
  Ref<TLinkedFieldInfo> FindLinkedField(const std::string& fieldName) const;
  //! The calculated fields of the layer's calculation operations (or, in the reduced server
  //! mode, of its quoted formulas), unordered.
  void CollectCalcFields(std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>>& fields);
  //! Orders the calculated fields so that each follows the calculated fields it reads; raises on
  //! a dependency cycle.
  void OrderCalcFields();
  //! Prepares the columns of the linked fields (edit buttons, drop-down lists, state fields,
  //! classifier links).
  void PrepareLinkedColumns(TGridColumns& columns, ILayerFieldsDescription& fields);
  //! The column of a field that holds the alias of a detail chosen by alias shows the layer's
  //! name.
  void PrepareLayerNameColumns(TGridColumns& columns, ILayerFieldsDescription& fields);
  //! Whether a debug switch of the layers manager is on.
  bool DebugOption(int index);
  //! The reference-book part of a cell hint: none when the field belongs to no reference book,
  //! empty when the book gives no text.
  std::optional<std::string> HandbookHint(TGridColumn& column, TField& field);
  //! The hint of the current record of a reference book for field `bookField`: its text, or
  //! what the book layer's hint handlers answer for `askedField` of the layer `asking`; a
  //! reference field of the book gives the record it names in its own reference book.
  std::string BookRecordHint(const Ref<ILayer>& bookLayer, const Ref<ILayerHandbookObject>& book,
                             const std::string& bookField, const std::string& askedField,
                             const Ref<ILayer>& asking);
  //! The formula hint of the formula text of field `fieldName`: field names become their display
  //! labels; in a "ВзятьИз"/"ВзятьИзСФильтром" formula the third name is a field of the source
  //! layer of the field's calculation and takes that layer's label.
  std::string FormulaHint(const std::string& formula, const std::string& fieldName);
  //! The fields description of the source layer the fetching calculation of a field's formula
  //! reads, or nil.
  Ref<ILayerFieldsDescription> FormulaSourceFields(const std::string& formula,
                                                   const std::string& fieldName);
  //! The multiple choice from a reference book: the first record chosen goes into the current
  //! record, every further one into a copy of it. Answers false when the choice does not apply.
  bool ChooseSeveralRecords(ICoolGrid& grid, TGridColumn& column, TLinkedFieldInfo& info,
                            const std::string& responsible);
  //! Ties a reference-book object to the layer (CreateLinkedFields step for references).
  void AttachHandbook(ILayerHandbookObject& book, TLinkedFieldInfo& info,
                      ILayerFieldsDescription& fields, std::vector<std::string>& dependents);

  WeakRef<TLayer> layer_;
  //! The hooks this customizer put on data sets and their fields, by the set: each one's end
  //! takes it back, so that no set or field kept longer calls a customizer that has gone.
  std::vector<std::pair<const TStaticSet*, THookHandle>> hooks_;
  //! The manager's handle: the manager can end with its last holder before the layer does.
  Ref<TLayersManagerHandle> managerHandle_;
  //! The manager, or nil once it has ended.
  TLayersManager* Manager() const;
  Ref<TQueryManager> queryManager_;
  Ref<IInterface> hostObject_;
  Ref<IInterface> rightInfo_;
  bool editable_ = false;
  bool lockFieldsEditable_ = false;
  bool marker_ = false;
  Variant genValues_;
  int genIndex_ = -1;
  // Taken by ReserveIDs; those from nextReservedID_ on are not yet given to a record. (A deque
  // made its first block with every layer, a detail's too.)
  std::vector<int32_t> reservedIDs_;
  size_t nextReservedID_ = 0;
  std::unique_ptr<TLinkedFieldInfoFactory> factory_;
  std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>> linkedFields_;
  std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>> calcFields_;
  bool insertingCopies_ = false;
  //! The value a field had before the change being validated.
  Variant oldValue_;
  //! Whether a validated change waits for its change notification.
  bool valuePending_ = false;
  //! TriggeredBy answers by field name, and the links' generation they were worked out for.
  std::unordered_map<std::string, std::shared_ptr<const TTriggered>> triggered_;
  uint64_t triggeredLinks_ = 0;
  //! TriggeredBy answers by field, with the field's name they were found for.
  struct TFieldTriggered {
    std::string Name;
    std::shared_ptr<const TTriggered> Triggered;
  };
  std::unordered_map<const TField*, TFieldTriggered> triggeredFields_;
  //! Upper-cased field name to the upper-cased fields cleared when it changes (reset kind).
  std::map<std::string, std::vector<std::pair<std::string, int>>> dependentReferences_;
  std::vector<Ref<TGenIDClsFieldLink>> clsColumnLinks_;
  Ref<IController> copyDetailHandler_;
  //! The users layer of the author and editor hints, opened on first use and kept.
  Ref<ILayer> usersLayer_;
};
