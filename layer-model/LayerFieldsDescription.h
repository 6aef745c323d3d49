// Field descriptions of layers: rows of LayerFields held in an in-memory data set, offered as a
// cursor with typed properties of the current field (ILayerFieldsDescription) and as one object
// per field (ILayerFieldDescription). A fields description belongs to a layer description, which
// opens, copies and hands it out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "layer-model/GroupDataSet.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"

class TQueryManager;
class TLayerFieldsDescription;

//! Metadata of a layer that cannot be used (unknown field type, unnamed or duplicate field, a
//! layer without fields); the message names the layer and the field.
class ELayerMetadataError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(ELayerMetadataError)
};

//! Bits of the run-time FieldFlags word.
enum TLayerFieldFlag : int32_t {
  lffCheckMessageFromType = 0x01,  //!< the check message comes from the applied type
  lffMissingInDatabase = 0x02,     //!< the column was not found in the layer's table
  lffAddedByExtension = 0x04,      //!< record added by a layer extension
  lffChangedByExtension = 0x08,    //!< record changed by a layer extension
};

//! One field of a layer as an object (valid while its record stays in the description).
class ILayerFieldDescription : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{6C2B1E0A-4F3D-4C55-9E61-1D8A7B5C2F01}");
  virtual int32_t ID() = 0;                 //!< the field's identifier
  virtual std::string FieldName() = 0;      //!< name in the layer's data set
  virtual std::string DisplayLabel() = 0;   //!< caption
  virtual std::string DBName() = 0;         //!< column(s) of the layer's table
  virtual int32_t FieldType() = 0;          //!< field-type code
  virtual int32_t FieldRole() = 0;          //!< role
  virtual std::string DefaultValue() = 0;   //!< default value
  virtual bool ReadOnly() = 0;              //!< ReadOnly column is 1
  virtual int32_t Required() = 0;           //!< not 0: must be filled
  virtual bool Hidden() = 0;                //!< Hidden column is 1
  virtual bool HiddenInGrid() = 0;          //!< Hidden column is 2
  virtual int32_t FieldSize() = 0;          //!< size of text fields
  virtual std::string Mask() = 0;           //!< edit or display mask
  virtual std::string ClsName() = 0;        //!< classifier name, renamed
  virtual int32_t EnumRef() = 0;            //!< enumeration of enumeration fields
  virtual std::string HandlerName() = 0;    //!< handler kind
  virtual Variant LinkedField() = 0;        //!< ID of the master field, Null when none
  virtual std::string LinkedName() = 0;     //!< text of the field's link
  virtual std::string AggregateFunc() = 0;  //!< total function
  virtual std::string Formula() = 0;        //!< Formula1 followed by Formula2
  virtual int32_t FieldPosition() = 0;      //!< order within the layer
  virtual int32_t Width() = 0;              //!< grid column width
  virtual int32_t ValidateValues() = 0;     //!< not 0: values are validated
  virtual bool IsReadOnlyField() = 0;       //!< composite read-only test
  virtual bool SaveIntoDB() = 0;            //!< whether the field is stored
  virtual std::string RawClsName() = 0;     //!< ClsName column without renaming
  virtual std::string ClsStoredName() = 0;  //!< second classifier name
  virtual int32_t AggregationType() = 0;    //!< aggregation kind
  virtual int32_t NaturalKey() = 0;         //!< position in the natural key (0: none)
  virtual int32_t FieldTypeRef() = 0;       //!< applied type
  virtual void SetAggregateFunc(const std::string& v) = 0;  //!< writes AggregateFunc
  virtual void SetClsName(const std::string& v) = 0;        //!< writes ClsName
  virtual void SetDBName(const std::string& v) = 0;         //!< writes DBName
  virtual void SetDefaultValue(const std::string& v) = 0;   //!< writes DefaultValue
  virtual void SetDisplayLabel(const std::string& v) = 0;   //!< writes DisplayLabel
  virtual void SetEnumRef(int32_t v) = 0;                   //!< writes EnumRef
  virtual void SetFieldName(const std::string& v) = 0;      //!< writes FieldName; names changed
  virtual void SetFieldPosition(int32_t v) = 0;             //!< writes FieldPosition
  virtual void SetFieldRole(int32_t v) = 0;                 //!< writes FieldRole
  virtual void SetFieldSize(int32_t v) = 0;                 //!< writes FieldSize
  virtual void SetFieldType(int32_t v) = 0;                 //!< writes FieldType
  virtual void SetFormula(const std::string& v) = 0;        //!< splits into Formula1/2
  virtual void SetHandlerName(const std::string& v) = 0;    //!< writes HandlerName
  virtual void SetHidden(bool v) = 0;                       //!< 1 or 0
  virtual void SetHiddenInGrid(bool v) = 0;                 //!< true stores 2
  virtual void SetID(int32_t v) = 0;                        //!< writes ID
  virtual void SetLinkedField(const Variant& v) = 0;        //!< writes LinkedField (Null: none)
  virtual void SetLinkedName(const std::string& v) = 0;     //!< writes LinkedName
  virtual void SetMask(const std::string& v) = 0;           //!< writes Mask
  virtual void SetReadOnly(bool v) = 0;                     //!< 1; 0 only over 0 or 1
  virtual void SetRequired(bool v) = 0;                     //!< 1 or 0
  virtual void SetValidateValues(bool v) = 0;               //!< 1 or 0
  virtual void SetWidth(int32_t v) = 0;                     //!< writes Width
  virtual void SetReadOnlyField(bool v) = 0;                //!< composite read-only setter
  virtual void SetSaveIntoDB(bool v) = 0;                   //!< writes SaveIntoDB
  virtual void SetRawClsName(const std::string& v) = 0;     //!< writes ClsName unchanged
  virtual void SetClsStoredName(const std::string& v) = 0;  //!< writes ClsStoredName
  virtual void SetAggregationType(int32_t v) = 0;           //!< writes AGGREGATIONTYPE
  virtual void SetNaturalKey(int32_t v) = 0;                //!< writes NaturalKey
  virtual void SetFieldTypeRef(int32_t v) = 0;              //!< writes FIELDTYPEREF
  virtual bool IsCompositeDBName() = 0;                     //!< DBName holds ","
  virtual bool IsBlobField() = 0;                           //!< type 16 or 17
  virtual std::string GetBlobText() = 0;                    //!< the field's long text
};

//! The fields of one layer (or of all layers) as a cursor with typed properties.
class ILayerFieldsDescription : public virtual IGroupDataSet, public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{0E8F2C31-7B6A-4D0E-A3C4-5F9B8E2D1A02}");
  virtual int32_t ID() = 0;                                 //!< the current field's identifier
  virtual std::string FieldName() = 0;                      //!< name
  virtual std::string DisplayLabel() = 0;                   //!< caption
  virtual std::string DBName() = 0;                         //!< column(s)
  virtual int32_t FieldType() = 0;                          //!< field-type code
  virtual int32_t FieldRole() = 0;                          //!< role
  virtual std::string DefaultValue() = 0;                   //!< default value
  virtual bool ReadOnly() = 0;                              //!< ReadOnly column is 1
  virtual int32_t Required() = 0;                           //!< Required column
  virtual bool Hidden() = 0;                                //!< Hidden column is 1
  virtual bool HiddenInGrid() = 0;                          //!< Hidden column is 2
  virtual int32_t FieldSize() = 0;                          //!< size
  virtual std::string Mask() = 0;                           //!< mask
  virtual std::string ClsName() = 0;                        //!< classifier name, renamed
  virtual int32_t EnumRef() = 0;                            //!< enumeration
  virtual std::string HandlerName() = 0;                    //!< handler kind
  virtual Variant LinkedField() = 0;                        //!< master field ID, Null when none
  virtual std::string LinkedName() = 0;                     //!< link text
  virtual std::string AggregateFunc() = 0;                  //!< total function
  virtual std::string Formula() = 0;                        //!< Formula1 followed by Formula2
  virtual int32_t FieldPosition() = 0;                      //!< order
  virtual int32_t Width() = 0;                              //!< grid width
  virtual int32_t ValidateValues() = 0;                     //!< ValidateValues column
  virtual int32_t FieldTypeRef() = 0;                       //!< applied type
  virtual int32_t FieldFlags() = 0;                         //!< run-time flag word
  virtual std::string RegExpress() = 0;                     //!< regular expression of the values
  virtual void SetAggregateFunc(const std::string& v) = 0;  //!< writes AggregateFunc
  virtual void SetClsName(const std::string& v) = 0;        //!< writes ClsName
  virtual void SetDBName(const std::string& v) = 0;         //!< writes DBName
  virtual void SetDefaultValue(const std::string& v) = 0;   //!< writes DefaultValue
  virtual void SetDisplayLabel(const std::string& v) = 0;   //!< writes DisplayLabel
  virtual void SetEnumRef(int32_t v) = 0;                   //!< writes EnumRef
  virtual void SetFieldName(const std::string& v) = 0;      //!< writes FieldName; names changed
  virtual void SetFieldPosition(int32_t v) = 0;             //!< writes FieldPosition
  virtual void SetFieldRole(int32_t v) = 0;                 //!< writes FieldRole
  virtual void SetFieldSize(int32_t v) = 0;                 //!< writes FieldSize
  virtual void SetFieldType(int32_t v) = 0;                 //!< writes FieldType
  virtual void SetFormula(const std::string& v) = 0;        //!< splits into Formula1/2
  virtual void SetHandlerName(const std::string& v) = 0;    //!< writes HandlerName
  virtual void SetHidden(bool v) = 0;                       //!< 1 or 0
  virtual void SetHiddenInGrid(bool v) = 0;                 //!< true stores 2
  virtual void SetID(int32_t v) = 0;                        //!< writes ID
  virtual void SetLinkedField(const Variant& v) = 0;        //!< writes LinkedField
  virtual void SetLinkedName(const std::string& v) = 0;     //!< writes LinkedName
  virtual void SetMask(const std::string& v) = 0;           //!< writes Mask
  virtual void SetReadOnly(bool v) = 0;                     //!< 1; 0 only over 0 or 1
  virtual void SetRequired(bool v) = 0;                     //!< 1 or 0
  virtual void SetValidateValues(bool v) = 0;               //!< 1 or 0
  virtual void SetWidth(int32_t v) = 0;                     //!< writes Width
  virtual void SetFieldTypeRef(int32_t v) = 0;              //!< writes FIELDTYPEREF
  virtual void SetRegExpress(const std::string& v) = 0;     //!< writes RegExpress
  virtual void SetFieldFlags(int32_t v) = 0;                //!< writes FieldFlags
  //! ReadOnly is 1 or 2, or role 4 with ReadOnly not 3.
  virtual bool IsReadOnlyField() = 0;
  //! Unless ReadOnly is 1: true stores 2; false stores 3 for role 4, else 0.
  virtual void SetReadOnlyField(bool v) = 0;
  //! Whether values may be typed over the field's formula (ReadOnly is 3).
  virtual bool ManualInput() = 0;
  //! Unless ReadOnly is 1: true stores 3 (typed values allowed, also for role 4); false turns a
  //! stored 3 into 0, so a role 4 field is read-only again.
  virtual void SetManualInput(bool v) = 0;
  virtual bool SaveIntoDB() = 0;                            //!< whether the field is stored
  virtual void SetSaveIntoDB(bool v) = 0;                   //!< writes SaveIntoDB
  virtual Ref<TStaticSet> Data() = 0;                       //!< the description's data set
  virtual std::string RawClsName() = 0;                     //!< ClsName without renaming
  virtual void SetRawClsName(const std::string& v) = 0;     //!< writes ClsName unchanged
  virtual std::string ClsStoredName() = 0;                  //!< second classifier name
  virtual void SetClsStoredName(const std::string& v) = 0;  //!< writes ClsStoredName
  virtual void SetAggregationType(int32_t v) = 0;           //!< writes when the value differs
  virtual void SetNaturalKey(int32_t v) = 0;                //!< writes when the value differs
  virtual int32_t AggregationType() = 0;                    //!< aggregation kind
  virtual int32_t NaturalKey() = 0;                         //!< natural-key position (0: none)
  //! Loads the fields of a layer (-1: of all layers).
  virtual void Open(int32_t layerID) = 0;
  //! A copy of the records that pass the filter (every record for an empty filter; the object
  //! interface's Clone copies every record too).
  virtual Ref<ILayerFieldsDescription> Clone(const std::string& filter) = 0;
  //! The fields linked to the named field (the current one for an empty name).
  virtual Ref<IList> GetLinkedFieldList(const std::string& fieldName) = 0;
  //! The fields that pass the filter, as ILayerFieldDescription objects.
  virtual Ref<IList> SelectFields(const std::string& filter) = 0;
  //! The object of the current field.
  virtual Ref<ILayerFieldDescription> GetCurrentField() = 0;
  //! Positions on the named field; raises when there is none.
  virtual Ref<ILayerFieldsDescription> FindByName(const std::string& name) = 0;
  //! Positions on the named field (letter case ignored); false when there is none.
  virtual bool Find(const std::string& name) = 0;
  //! Positions on the current field's master field; false when there is none.
  virtual bool LocateMasterField() = 0;
  virtual bool IsCompositeDBName() = 0;   //!< DBName holds ","
  virtual bool IsBlobField() = 0;         //!< type 16 or 17
  virtual bool NamesChanged() = 0;        //!< a field name changed since the load
  virtual std::string GetBlobText() = 0;  //!< the current field's long text
  //! Whether the name index holds the name.
  virtual bool IsNameIndexed(const std::string& name) = 0;
  virtual void SetQueryManager(const Ref<TQueryManager>& manager) = 0;  //!< for long texts
  virtual Ref<TQueryManager> GetQueryManager() = 0;                     //!< for long texts
  //! Drops the cached per-field objects of all records.
  virtual void ReleaseFieldDescriptions() = 0;
};

//! The system's own face of a fields description (same operations).
class ILayerFieldsDescriptionInternal : public virtual ILayerFieldsDescription {
 public:
  QUILLON_INTERFACE_ID("{A3D7C9E2-1B44-4E8F-8C0D-6E2F4B7A9C03}");
};

//! A fields description over LayerFields.
class TLayerFieldsDescription : public TGroupDataSet,
                                public virtual ILayerFieldsDescriptionInternal {
 public:
  QUILLON_CLASS(TLayerFieldsDescription, TGroupDataSet)
  //! An empty description; standalone descriptions keep no name index and no object cache
  //! upkeep (the manager's description of all layers).
  explicit TLayerFieldsDescription(bool standalone = false);
  ~TLayerFieldsDescription() override;
  //! A description of one layer copied out of a description of all layers.
  static Ref<TLayerFieldsDescription> CreateFrom(const Ref<ILayerFieldsDescription>& source,
                                                 int32_t layerID);

  int32_t ID() override;
  std::string FieldName() override;
  std::string DisplayLabel() override;
  std::string DBName() override;
  int32_t FieldType() override;
  int32_t FieldRole() override;
  std::string DefaultValue() override;
  bool ReadOnly() override;
  int32_t Required() override;
  bool Hidden() override;
  bool HiddenInGrid() override;
  int32_t FieldSize() override;
  std::string Mask() override;
  std::string ClsName() override;
  int32_t EnumRef() override;
  std::string HandlerName() override;
  Variant LinkedField() override;
  std::string LinkedName() override;
  std::string AggregateFunc() override;
  std::string Formula() override;
  int32_t FieldPosition() override;
  int32_t Width() override;
  int32_t ValidateValues() override;
  int32_t FieldTypeRef() override;
  int32_t FieldFlags() override;
  std::string RegExpress() override;
  void SetAggregateFunc(const std::string& v) override;
  void SetClsName(const std::string& v) override;
  void SetDBName(const std::string& v) override;
  void SetDefaultValue(const std::string& v) override;
  void SetDisplayLabel(const std::string& v) override;
  void SetEnumRef(int32_t v) override;
  void SetFieldName(const std::string& v) override;
  void SetFieldPosition(int32_t v) override;
  void SetFieldRole(int32_t v) override;
  void SetFieldSize(int32_t v) override;
  void SetFieldType(int32_t v) override;
  void SetFormula(const std::string& v) override;
  void SetHandlerName(const std::string& v) override;
  void SetHidden(bool v) override;
  void SetHiddenInGrid(bool v) override;
  void SetID(int32_t v) override;
  void SetLinkedField(const Variant& v) override;
  void SetLinkedName(const std::string& v) override;
  void SetMask(const std::string& v) override;
  void SetReadOnly(bool v) override;
  void SetRequired(bool v) override;
  void SetValidateValues(bool v) override;
  void SetWidth(int32_t v) override;
  void SetFieldTypeRef(int32_t v) override;
  void SetRegExpress(const std::string& v) override;
  void SetFieldFlags(int32_t v) override;
  bool IsReadOnlyField() override;
  void SetReadOnlyField(bool v) override;
  bool ManualInput() override;
  void SetManualInput(bool v) override;
  bool SaveIntoDB() override;
  void SetSaveIntoDB(bool v) override;
  Ref<TStaticSet> Data() override { return data_; }
  std::string RawClsName() override;
  void SetRawClsName(const std::string& v) override;
  std::string ClsStoredName() override;
  void SetClsStoredName(const std::string& v) override;
  void SetAggregationType(int32_t v) override;
  void SetNaturalKey(int32_t v) override;
  int32_t AggregationType() override;
  int32_t NaturalKey() override;
  void Open(int32_t layerID) override;
  //! A copy of every record (as Clone with an empty filter).
  Ref<IObject> Clone() override;
  Ref<ILayerFieldsDescription> Clone(const std::string& filter) override;
  Ref<IList> GetLinkedFieldList(const std::string& fieldName) override;
  Ref<IList> SelectFields(const std::string& filter) override;
  Ref<ILayerFieldDescription> GetCurrentField() override;
  Ref<ILayerFieldsDescription> FindByName(const std::string& name) override;
  bool Find(const std::string& name) override;
  bool LocateMasterField() override;
  bool IsCompositeDBName() override;
  bool IsBlobField() override;
  bool NamesChanged() override { return namesChanged_; }
  std::string GetBlobText() override;
  bool IsNameIndexed(const std::string& name) override;
  void SetQueryManager(const Ref<TQueryManager>& manager) override;
  Ref<TQueryManager> GetQueryManager() override;
  void ReleaseFieldDescriptions() override;

  //! The generated-ID counter of the data set.
  TGenStaticSet& GenSet() const { return static_cast<TGenStaticSet&>(*data_); }
  //! Sets the names-changed flag (per-field objects report their renames here).
  void MarkNamesChanged() { namesChanged_ = true; }
  //! Sets the names-changed flag back to what it was (fields added by the load rename nothing).
  void RestoreNamesChanged(bool changed) { namesChanged_ = changed; }
  //! Checks the loaded fields of a layer: known field types, named and unique fields, at least
  //! one field; raises ELayerMetadataError naming the layer and the field.
  void CheckMetadata(const std::string& layerName);

  //! The column of a name in the data set's record layout (bound columns).
  TSector* Column(int index) const { return columns_[index]; }

  //! Column indexes of the bound columns.
  enum TColumnIndex : int {
    cID,
    cFieldName,
    cDisplayLabel,
    cDBName,
    cFieldType,
    cFieldRole,
    cDefaultValue,
    cReadOnly,
    cRequired,
    cHidden,
    cFieldSize,
    cMask,
    cClsName,
    cEnumRef,
    cHandlerName,
    cLinkedField,
    cLinkedName,
    cAggregateFunc,
    cFormula1,
    cFormula2,
    cFieldPosition,
    cWidth,
    cValidateValues,
    cAggregationType,
    cNaturalKey,
    cClsStoredName,
    cFieldTypeRef,
    cSaveIntoDB,
    cEntityRef,
    cRegExpress,
    cFieldFlags,
    cColumnCount
  };

 protected:
  void BindFields() override;
  void DataEvent(TDescriptionDataEvent event) override;
  void BeforeOperation(int code) override;
  void DoFinalize() override;

 private:
  friend class TLayerFieldDescription;
  //! The field-change hook: mask normalisation and the default aggregate function.
  void FieldChanged(TField& field);
  static void OnFieldChange(void* self, TField& field);
  void EnsureBound();
  TRecordBuffer Current();
  TRecordBuffer Writable();
  //! The cached object of a record, made on first request.
  Ref<ILayerFieldDescription> ObjectOf(TRecordBuffer record);
  void ReleaseRecordObject(TRecordBuffer record);
  void RebuildNameIndex();
  void AddNameIndexEntry();
  Ref<TLayerFieldsDescription> NewCopy() const;
  void CopyStructureFrom(TStaticSet& source);
  std::string ReadText(int column);
  int32_t ReadInt(int column);
  void WriteValue(int column, const Variant& value);

  bool standalone_ = false;
  bool changeHook_ = false;
  bool inFieldChanged_ = false;
  bool namesChanged_ = false;
  TSector* columns_[cColumnCount] = {};
  TField* fields_[cColumnCount] = {};
  std::map<std::string, TRecordHandle> nameIndex_;  // key: folded field name
  std::map<std::string, Ref<IList>> linkedLists_;   // key: folded field name
  Ref<TQueryManager> queryManager_;
};

//! One record of a fields description as an object.
class TLayerFieldDescription : public TBaseObject, public virtual ILayerFieldDescription {
 public:
  QUILLON_CLASS(TLayerFieldDescription, TBaseObject)
  //! The object of a record of the owner's data set.
  TLayerFieldDescription(TLayerFieldsDescription& owner, TRecordBuffer record);

  //! The record buffer the object presents.
  TRecordBuffer GetRecordBuffer() const { return record_; }

  int32_t ID() override;
  std::string FieldName() override;
  std::string DisplayLabel() override;
  std::string DBName() override;
  int32_t FieldType() override;
  int32_t FieldRole() override;
  std::string DefaultValue() override;
  bool ReadOnly() override;
  int32_t Required() override;
  bool Hidden() override;
  bool HiddenInGrid() override;
  int32_t FieldSize() override;
  std::string Mask() override;
  std::string ClsName() override;
  int32_t EnumRef() override;
  std::string HandlerName() override;
  Variant LinkedField() override;
  std::string LinkedName() override;
  std::string AggregateFunc() override;
  std::string Formula() override;
  int32_t FieldPosition() override;
  int32_t Width() override;
  int32_t ValidateValues() override;
  bool IsReadOnlyField() override;
  bool SaveIntoDB() override;
  std::string RawClsName() override;
  std::string ClsStoredName() override;
  int32_t AggregationType() override;
  int32_t NaturalKey() override;
  int32_t FieldTypeRef() override;
  void SetAggregateFunc(const std::string& v) override;
  void SetClsName(const std::string& v) override;
  void SetDBName(const std::string& v) override;
  void SetDefaultValue(const std::string& v) override;
  void SetDisplayLabel(const std::string& v) override;
  void SetEnumRef(int32_t v) override;
  void SetFieldName(const std::string& v) override;
  void SetFieldPosition(int32_t v) override;
  void SetFieldRole(int32_t v) override;
  void SetFieldSize(int32_t v) override;
  void SetFieldType(int32_t v) override;
  void SetFormula(const std::string& v) override;
  void SetHandlerName(const std::string& v) override;
  void SetHidden(bool v) override;
  void SetHiddenInGrid(bool v) override;
  void SetID(int32_t v) override;
  void SetLinkedField(const Variant& v) override;
  void SetLinkedName(const std::string& v) override;
  void SetMask(const std::string& v) override;
  void SetReadOnly(bool v) override;
  void SetRequired(bool v) override;
  void SetValidateValues(bool v) override;
  void SetWidth(int32_t v) override;
  void SetReadOnlyField(bool v) override;
  void SetSaveIntoDB(bool v) override;
  void SetRawClsName(const std::string& v) override;
  void SetClsStoredName(const std::string& v) override;
  void SetAggregationType(int32_t v) override;
  void SetNaturalKey(int32_t v) override;
  void SetFieldTypeRef(int32_t v) override;
  bool IsCompositeDBName() override;
  bool IsBlobField() override;
  std::string GetBlobText() override;

 private:
  //! The owner, after checking that it and the record still exist.
  TLayerFieldsDescription& Owner();
  const TSector* Col(int column);
  std::string Str(int column);
  int32_t Int(int column);
  void Write(int column, const Variant& value);

  WeakRef<TLayerFieldsDescription> owner_;
  TRecordBuffer record_;
  TRecordHandle handle_;
};

namespace Ulayerfieldsdescription {
//! Renames a stored classifier name the way ClsName reads it.
std::string MapClsName(const std::string& stored);
//! Normalises a mask: "n" followed by digit runs becomes that many zeros per run.
std::string NormalizeMask(const std::string& mask);
//! Hides every heading field (role 5, at a multiple of 10,000,000) whose group shows no field.
void HideEmptyFieldGroups(const Ref<ILayerFieldsDescription>& fields);
//! The long text of a layer or field from LayerBlobs ("" without a query manager or a row).
std::string ReadLayerBlob(const Ref<TQueryManager>& manager, int32_t recordID, int32_t valueIndex);
//! Moves `fields` over each of its records in order and calls `visit` (false stops the walk); the
//! current record is kept. Nothing happens for nil or closed fields.
void ForEachFieldRecord(const Ref<ILayerFieldsDescription>& fields,
                        const std::function<bool(ILayerFieldsDescription&)>& visit);
}  // namespace Ulayerfieldsdescription
