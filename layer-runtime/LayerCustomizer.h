// The layer customizer: builds a layer's data set from its description, fills new records,
// supplies defaults before a post and decides which fields, inserts and deletes are allowed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layer-model/LinkedFieldInfoFactory.h"
#include "platform/events/LayerInterfaces.h"

class ILayerFieldsDescription;
class ILayerHandbookObject;

class TField;
class TLayer;
class TQueryManager;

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
  //! The next value of a generator (-1 when none was obtained): through SQL in the host
  //! workplace or for a table of another database, else through the host object.
  int32_t GetGenValue(const std::string& generatorName, int count) override;
  void CustomizeData(TStaticSet& dataSet, uint8_t options) override;
  bool GetLinkedFields(std::vector<std::string>& names) override;
  void GetCalcFields(std::vector<std::string>& names) override;
  void ClearLinkedFields() override;
  Ref<IObject> GetLinkedFieldInfo(const std::string& fieldName) override;
  Ref<IInterface> GetLinkedFieldData(const std::string& fieldName) override;
  void CreateCalcFields() override;
  int CreateLinkedFieldsFor(const std::string& fieldNames) override;
  Ref<IVariables> GetHandbookCache() override;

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
    triggered_.clear();
    triggeredLinks_ = 0;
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
  TLayersManager* GetManager() const { return manager_; }
  //! Sets the layers manager.
  void SetManager(TLayersManager* manager) { manager_ = manager; }
  //! The rights information of the host, asked once; raises when the host has none.
  Ref<IInterface> GetRightInfo();
  //! The layer's end of life: forgets the layer, drops the callbacks the layer set, and takes
  //! out of `dataSet` (nil: none) and its fields every hook that still calls this customizer,
  //! so that a data set kept longer works as a plain data set and reaches neither object.
  void DetachLayer(TStaticSet* dataSet);

 private:
  //! Creates the data-set field of the positioned description with its events (and the
  //! "$State" companion of a reference).
  TField* CreateDescribedField(TStaticSet& dataSet, ILayerFieldsDescription& fields);
  //! Connects one value check of regular expressions (TValidateFieldByRegExp) to the layer's
  //! "ПроверкаЗначенияВПоле", unless the layer has one.
  void ConnectValueCheck();
  //! The generator value through SQL on the layer's query manager.
  int32_t GetGenValueBySql(const std::string& generatorName, int count);
  //! The layer's alias for messages ("" without a description).
  std::string LayerAlias();

  //! What a change of one field drives: the linked field it is the parent of, and the linked
  //! and calculated fields it is a trigger of, in list order.
  struct TTriggered {
    Ref<TLinkedFieldInfo> Own;
    std::vector<Ref<TLinkedFieldInfo>> Linked;
    std::vector<Ref<TLinkedFieldInfo>> Calc;
  };
  //! TTriggered of a field name, worked out once per name while the lists and their links stay
  //! as they are (the lists are walked on every event otherwise).
  std::shared_ptr<const TTriggered> TriggeredBy(const std::string& fieldName);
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
  //! Ties a reference-book object to the layer (CreateLinkedFields step for references).
  void AttachHandbook(ILayerHandbookObject& book, TLinkedFieldInfo& info,
                      ILayerFieldsDescription& fields, std::vector<std::string>& dependents);

  WeakRef<TLayer> layer_;
  TLayersManager* manager_ = nullptr;
  Ref<TQueryManager> queryManager_;
  Ref<IInterface> hostObject_;
  Ref<IInterface> rightInfo_;
  bool editable_ = false;
  bool lockFieldsEditable_ = false;
  bool marker_ = false;
  Variant genValues_;
  int genIndex_ = -1;
  std::unique_ptr<TLinkedFieldInfoFactory> factory_;
  std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>> linkedFields_;
  std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>> calcFields_;
  bool insertingCopies_ = false;
  //! The value a field had before the change being validated.
  Variant oldValue_;
  //! Whether a validated change waits for its change notification.
  bool valuePending_ = false;
  //! TriggeredBy answers by field name, and the state of the lists they were worked out for.
  std::unordered_map<std::string, std::shared_ptr<const TTriggered>> triggered_;
  size_t triggeredLinks_ = 0;
  //! Upper-cased field name to the upper-cased fields cleared when it changes (reset kind).
  std::map<std::string, std::vector<std::pair<std::string, int>>> dependentReferences_;
};
