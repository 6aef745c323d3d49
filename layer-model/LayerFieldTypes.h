// The registry of layer field types: for every type code of the LayerFields metadata, the object
// that creates the data-set field of that type, configures its grid column and puts typed text
// into it. Everything that builds a layer's data set or grid turns to it by code.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset/Field.h"

class TStaticSet;
class TGridColumns;
class TGridColumn;

//! The properties of a positioned field description that field types read.
struct TLayerFieldSettings {
  std::string FieldName;       //!< name in the layer's data set
  std::string DisplayLabel;    //!< caption
  int32_t FieldType = 0;       //!< field-type code
  int32_t FieldRole = 0;       //!< role (-1 and 0: system fields)
  int32_t Required = 0;        //!< not 0: the field must be filled
  bool ReadOnly = false;       //!< the ReadOnly column is 1
  bool ReadOnlyField = false;  //!< composite read-only test (ReadOnly 1 or 2, or role 4 unless 3)
  bool Hidden = false;         //!< the Hidden column is 1
  std::string Mask;            //!< edit or display mask
  int32_t FieldSize = 0;       //!< size of text fields (0 or less: 255)
  std::string ClsName;         //!< classifier name (renamed)
  std::string DefaultValue;    //!< default value
  int32_t ValidateValues = 0;  //!< not 0: values are validated
  int32_t EnumRef = 0;         //!< enumeration of enumeration fields
  int32_t Width = 0;           //!< grid width (0 or less: the grid's default)
  std::string AggregateFunc;   //!< total function
};

class ILayerFieldsDescription;

//! The settings of the field a fields description is positioned on.
TLayerFieldSettings CurrentFieldSettings(ILayerFieldsDescription& fields);

//! What enumeration columns need of the enumeration store.
class ILayerEnumSource {
 public:
  virtual ~ILayerEnumSource() = default;
  //! The values of an enumeration in ascending value order: (value, name).
  virtual std::vector<std::pair<int, std::string>> EnumValues(int enumRef) = 0;
};

class TEnumStore;

//! The enumeration values of an enumeration store, for enumeration columns.
class TEnumStoreSource : public ILayerEnumSource {
 public:
  //! A source over a store that outlives it.
  explicit TEnumStoreSource(TEnumStore& store) : store_(store) {}
  std::vector<std::pair<int, std::string>> EnumValues(int enumRef) override;

 private:
  TEnumStore& store_;
};

//! The system's masked string field: a masked text is stored without the mask's literals and
//! with unfilled positions as "0".
class TStrFormatedField : public TStringField {
 public:
  explicit TStrFormatedField(std::string name, int size = 255);
  const char* ClassName() const override { return "TStrFormatedField"; }
  Ref<TField> CloneDefinition() const override;

 protected:
  std::string GetText(bool display) const override;
  void AssignText(const std::string& text) override;
};

//! A field type: stateless, one instance per registered code.
class TLayerFieldTypeBase {
 public:
  virtual ~TLayerFieldTypeBase() = default;
  //! Creates a field of the type named `fieldName`, attached to the (closed) data set.
  virtual TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const;
  //! Creates and configures the field of a field description, attached to the data set.
  virtual TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                             const TLayerFieldSettings& fields) const = 0;
  //! Adds and configures the grid column that shows the described field.
  virtual TGridColumn& CreateGridColumn(TGridColumns& columns, const TLayerFieldSettings& fields,
                                        ILayerEnumSource* enums) const;
  //! Puts a text into a field of the type.
  virtual void AssignText(TField& field, const std::string& text) const;
  //! Creates the field of the positioned fields description.
  TField* CreateFieldFromDescription(TStaticSet& dataSet, ILayerFieldsDescription& fields) const {
    return CreateFieldFromDescription(dataSet, CurrentFieldSettings(fields));
  }
  //! Adds the grid column of the positioned fields description.
  TGridColumn& CreateGridColumn(TGridColumns& columns, ILayerFieldsDescription& fields,
                                ILayerEnumSource* enums) const {
    return CreateGridColumn(columns, CurrentFieldSettings(fields), enums);
  }

 protected:
  //! Settings every field created from a description gets; attaches the field to the set.
  static TField* InitFieldFromDescription(const Ref<TField>& field, TStaticSet& dataSet,
                                          const TLayerFieldSettings& fields);
  //! Attaches a field created by name.
  static TField* Attach(const Ref<TField>& field, TStaticSet& dataSet);
};

//! Integer fields (codes 1 and 15) and the base of the integer-valued types.
class TLayerIntegerFieldType : public TLayerFieldTypeBase {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
};

//! Flags (code 7): a check box; "Да"/"True"/"1" and "Нет"/"False"/"0".
class TLayerFlagFieldType : public TLayerIntegerFieldType {
 public:
  TGridColumn& CreateGridColumn(TGridColumns& columns, const TLayerFieldSettings& fields,
                                ILayerEnumSource* enums) const override;
  void AssignText(TField& field, const std::string& text) const override;
};

//! Enumeration values (code 8): a pick list of the enumeration.
class TLayerEnumFieldType : public TLayerIntegerFieldType {
 public:
  TGridColumn& CreateGridColumn(TGridColumns& columns, const TLayerFieldSettings& fields,
                                ILayerEnumSource* enums) const override;
};

//! References to records (code 9).
class TLayerRefFieldType : public TLayerIntegerFieldType {};

//! References to other layers' records (code 13): a hidden column.
class TLayerReferenceFieldType : public TLayerIntegerFieldType {
 public:
  TGridColumn& CreateGridColumn(TGridColumns& columns, const TLayerFieldSettings& fields,
                                ILayerEnumSource* enums) const override;
};

//! Detail links (codes 14 and 19): a hidden column.
class TLayerDetailFieldType : public TLayerIntegerFieldType {
 public:
  TGridColumn& CreateGridColumn(TGridColumns& columns, const TLayerFieldSettings& fields,
                                ILayerEnumSource* enums) const override;
};

//! Sets of enumeration values (code 18): bit i of the value stands for the i-th value.
class TLayerMultiEnumFieldType : public TLayerIntegerFieldType {
 public:
  TGridColumn& CreateGridColumn(TGridColumns& columns, const TLayerFieldSettings& fields,
                                ILayerEnumSource* enums) const override;
};

//! Texts (code 3), masked or plain.
class TLayerStringFieldType : public TLayerFieldTypeBase {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
};

//! Integers kept as texts (code 10).
class TLayerIntToStrFieldType : public TLayerStringFieldType {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
};

//! Document numbers (code 12): digits, signs and Roman numerals.
class TLayerDocumentNumberFieldType : public TLayerStringFieldType {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
};

//! Multi-part numbers (code 20): the characters the mask allows.
class TLayerMultiNumericFieldType : public TLayerStringFieldType {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
  TGridColumn& CreateGridColumn(TGridColumns& columns, const TLayerFieldSettings& fields,
                                ILayerEnumSource* enums) const override;
  //! The characters a multi-number mask admits (blank, "," and "-" separate; "\9", "\A", "\a",
  //! "\А", "\а" admit classes; any other character itself).
  static std::string ValidCharsFromMask(const std::string& mask);
};

//! Sums (codes 2 and 4).
class TLayerSummaFieldType : public TLayerFieldTypeBase {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
};

//! Exact money amounts (code 23).
class TLayerBCDFieldType : public TLayerSummaFieldType {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
};

//! String classifier codes (code 22).
class TLayerStringClsFieldType : public TLayerFieldTypeBase {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
  void AssignText(TField& field, const std::string& text) const override;
  //! The letters string classifier codes admit beyond the field class's own.
  static std::string ExtraValidChars();
};

//! Dates kept as yyyymmdd (code 5).
class TLayerNewDateFieldType : public TLayerFieldTypeBase {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
  TGridColumn& CreateGridColumn(TGridColumns& columns, const TLayerFieldSettings& fields,
                                ILayerEnumSource* enums) const override;
  void AssignText(TField& field, const std::string& text) const override;
};

//! Classifier codes (code 6).
class TLayerClsFieldType : public TLayerFieldTypeBase {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
  void AssignText(TField& field, const std::string& text) const override;
};

//! Date and time (code 11).
class TLayerDateTimeFieldType : public TLayerFieldTypeBase {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
};

//! Binary data (code 16): shown read-only with an editor button.
class TLayerBlobFieldType : public TLayerFieldTypeBase {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
  TGridColumn& CreateGridColumn(TGridColumns& columns, const TLayerFieldSettings& fields,
                                ILayerEnumSource* enums) const override;
};

//! Long texts (code 17).
class TLayerTextBlobFieldType : public TLayerFieldTypeBase {
 public:
  TField* CreateField(TStaticSet& dataSet, const std::string& fieldName) const override;
  TField* CreateFieldFromDescription(TStaticSet& dataSet,
                                     const TLayerFieldSettings& fields) const override;
};

//! The registry: one field-type object per registered code.
class TLayerFieldTypes {
 public:
  //! A registry filled with every registered code.
  TLayerFieldTypes();
  TLayerFieldTypes(const TLayerFieldTypes&) = delete;
  TLayerFieldTypes& operator=(const TLayerFieldTypes&) = delete;

  //! The type of a code; raises "TLayerFieldTypes.GetFieldType: Неизвестный тип поля " and the
  //! code for an unregistered one.
  const TLayerFieldTypeBase& GetFieldType(int code) const;
  //! Registers a type under a code, replacing an earlier one.
  void RegisterFieldType(int code, std::unique_ptr<TLayerFieldTypeBase> fieldType);
  //! Whether a code is registered.
  bool IsRegistered(int code) const;
  //! The registered codes in key order ("1", "10", "11", ...).
  std::vector<int> Codes() const;
  //! Whether values of a code are numbers (1, 2, 4, 6, 7, 15).
  static bool IsNumericFieldType(int code);

 private:
  std::map<std::string, std::unique_ptr<TLayerFieldTypeBase>> types_;  // key: decimal code
};

//! The process's registry.
const TLayerFieldTypes& LayerFieldTypes();
