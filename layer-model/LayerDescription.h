// Layer descriptions: rows of Layers with their fields, and what the rest of the system derives
// from them (the layer's table, key and field lists, merge templates, natural key, system fields
// and classifier level fields), the layer's control links and the long texts of layers.
#pragma once

#include <cstdint>
#include <string>

#include "layer-model/LayerFieldsDescription.h"

class TQueryManager;

//! The control rules linked to a layer (LayerNeedControl rows without a task).
class ILayerControlDescription : public virtual IGroupDataSet {
 public:
  QUILLON_INTERFACE_ID("{5B0E7D12-9C3A-4F61-8D2E-7A4C1B3E9F04}");
  //! Writes ControlRef of the current row.
  virtual void SetControlRef(int32_t value) = 0;
  //! ControlRef of the current row.
  virtual int32_t ControlRef() = 0;
  //! The data set.
  virtual Ref<TStaticSet> Data() = 0;
  //! Sets the select of the control links.
  virtual void PrepareSelect() = 0;
  //! Loads the control links of a layer.
  virtual void Open(int32_t layerID) = 0;
};

//! A layer (or all layers) with its fields.
class ILayerDescription : public virtual IGroupDataSet, public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{C81F4A26-3E5D-4B97-A0C2-2D6E8F1B5A05}");
  virtual int32_t ID() = 0;                   //!< identifier of the layer
  virtual std::string Name() = 0;             //!< caption
  virtual int32_t LayerType() = 0;            //!< kind of layer
  virtual std::string TableName() = 0;        //!< table, without prefix and layer number
  virtual std::string TableNamePrefix() = 0;  //!< text before the first "."
  virtual bool ReadOnly() = 0;                //!< read-only layer
  virtual bool UseVersions() = 0;             //!< the data carries versions
  virtual std::string MacrosName() = 0;       //!< name of the layer's macros
  virtual int32_t FacialAccCls() = 0;         //!< facial-account classifier switch
  virtual std::string Alias() = 0;            //!< dotted alias
  //! The control links (loaded on first request).
  virtual Ref<ILayerControlDescription> GetControlDescription() = 0;
  //! Role 1 fields, then "LayerVersion" with versions, then "LayerRef".
  virtual std::string GetKeyFieldList() = 0;
  //! Role 1 to 4 fields, the version and layer columns, and "BudgetRef" with multi-budgets.
  virtual std::string GetFieldList() = 0;
  //! The merge template with totals.
  virtual std::string GetGroupTemplate() = 0;
  //! The merge template without totals.
  virtual std::string GetCopyTemplate() = 0;
  //! The merge specification of the layer's fields.
  virtual std::string GetMergeTemplate(bool withTotals) = 0;
  //! The fields description.
  virtual Ref<ILayerFieldsDescription> GetFieldsDescription() = 0;
  //! The layer number of the TableName column, else the layer's own ID.
  virtual int32_t DataLayerID() = 0;
  //! The data set of the Layers rows.
  virtual Ref<TStaticSet> GetDataSet() = 0;
  //! The layer's long text.
  virtual std::string GetBlobText() = 0;
  //! VERSION is "Generalized".
  virtual bool IsGeneralized() = 0;
  //! The layer is kept per budget.
  virtual bool IsMultiBudget() = 0;
  //! Loads a layer (-1: all layers) with its fields; one layer also with its system fields.
  virtual void Open(int32_t layerID) = 0;
  //! Replaces the content by that of another description.
  virtual void Pump(const Ref<ILayerDescription>& source) = 0;
  //! Whether the layer has a natural key.
  virtual bool IsDefineNaturalKey() = 0;
  //! The natural key (expanded: reference fields marked with "*").
  virtual std::string GetNaturalKeyList(bool expanded) = 0;
  //! The stored columns of the natural key.
  virtual std::string GetNaturalKeyStoreList() = 0;
  //! Forgets the computed natural key.
  virtual void ResetNaturalKey() = 0;
  //! Adds the system fields its table carries that the fields lack (loads of one layer do).
  virtual void AddSystemFields() = 0;
  //! Adds one level field per classifier level.
  virtual void AddClsLevelFields() = 0;
};

//! Control links of one layer.
class TLayerControlDescription : public TGroupDataSet, public virtual ILayerControlDescription {
 public:
  QUILLON_CLASS(TLayerControlDescription, TGroupDataSet)
  TLayerControlDescription() = default;
  void SetControlRef(int32_t value) override;
  int32_t ControlRef() override;
  Ref<TStaticSet> Data() override { return data_; }
  void PrepareSelect() override;
  void Open(int32_t layerID) override;
};

//! A layer description over Layers and LayerFields.
class TLayerDescription : public TGroupDataSet, public virtual ILayerDescription {
 public:
  QUILLON_CLASS(TLayerDescription, TGroupDataSet)
  //! An empty description with an empty fields description of the same kind.
  explicit TLayerDescription(bool standalone = false);
  ~TLayerDescription() override;
  //! One layer copied out of a description of all layers, with its system fields (empty when
  //! the source lacks the layer); raises ELayerMetadataError for a layer of unusable fields.
  static Ref<TLayerDescription> CreateFrom(const Ref<ILayerDescription>& source, int32_t layerID);

  //! The query manager of Open (the data set's).
  void SetQueryManager(const Ref<TQueryManager>& manager);
  Ref<TQueryManager> GetQueryManager() const;
  //! Checks the fields of the loaded layer (see TLayerFieldsDescription::CheckMetadata).
  void CheckMetadata();

  int32_t ID() override;
  std::string Name() override;
  int32_t LayerType() override;
  std::string TableName() override;
  std::string TableNamePrefix() override;
  bool ReadOnly() override;
  bool UseVersions() override;
  std::string MacrosName() override;
  int32_t FacialAccCls() override;
  std::string Alias() override;
  Ref<ILayerControlDescription> GetControlDescription() override;
  std::string GetKeyFieldList() override;
  std::string GetFieldList() override;
  std::string GetGroupTemplate() override { return GetMergeTemplate(true); }
  std::string GetCopyTemplate() override { return GetMergeTemplate(false); }
  std::string GetMergeTemplate(bool withTotals) override;
  Ref<ILayerFieldsDescription> GetFieldsDescription() override;
  int32_t DataLayerID() override;
  Ref<TStaticSet> GetDataSet() override { return data_; }
  std::string GetBlobText() override;
  bool IsGeneralized() override;
  bool IsMultiBudget() override;
  void Open(int32_t layerID) override;
  //! A copy of the rows and fields, with the query manager and the natural key.
  Ref<IObject> Clone() override;
  void Pump(const Ref<ILayerDescription>& source) override;
  bool IsDefineNaturalKey() override;
  std::string GetNaturalKeyList(bool expanded) override;
  std::string GetNaturalKeyStoreList() override;
  void ResetNaturalKey() override { naturalKeyState_ = 0; }
  void AddSystemFields() override;
  void AddClsLevelFields() override;

  //! The fields description as the implementation class.
  const Ref<TLayerFieldsDescription>& Fields() const { return fields_; }

 protected:
  void BindFields() override;

 private:
  std::string ReadText(const char* column);
  int32_t ReadInt(const char* column);
  std::string RawTableName();
  void ComputeNaturalKey();
  //! "Alias" (ID n) of the current layer, for messages.
  std::string LayerTitle();

  Ref<TLayerFieldsDescription> fields_;
  Ref<TLayerControlDescription> controls_;
  int naturalKeyState_ = 0;  // 0 not computed, 1 empty, 2 defined
  std::string naturalKey_;
  std::string expandedNaturalKey_;
  std::string storedNaturalKey_;
};

class ILayer;
//! The alias of a layer's description ("" for a nil layer or one without a description).
std::string LayerAliasOf(const Ref<ILayer>& layer);
