// Applied types: named kinds of values (code formats, numbers of a given shape) shared by many
// layer fields. A field of type code 21 takes its real type, mask, size and check from the
// detail of its applied type that serves the user's context. The rows live in the metadata
// tables LAYERFIELDTYPES and LAYERFIELDTYPESDETAIL.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "layer-model/GroupDataSet.h"
#include "platform/events/Controller.h"

class ILayerFieldsDescription;

//! The details of applied types: one row per type and context.
class ILayerAppliedTypeDetail : public virtual IGroupDataSet {
 public:
  virtual int32_t ID() = 0;                //!< identifier of the detail row
  virtual std::string ContextAlias() = 0;  //!< name of the detail
  virtual std::string Mask() = 0;          //!< mask given to fields of the type
  virtual int32_t FieldSize() = 0;         //!< size given to fields of the type
  virtual std::string RegExp() = 0;        //!< expression values must match
  virtual int32_t FieldType() = 0;         //!< the real field-type code
  virtual std::string Note() = 0;          //!< free note
  virtual Ref<TStaticSet> Data() = 0;      //!< the rows
  virtual std::string Context() = 0;       //!< context of the detail; empty: the default
  virtual int32_t RecordIndex() = 0;       //!< the applied type of the row
  virtual std::string ErrorMessage() = 0;  //!< message shown when a value does not match
  virtual void SetContextAlias(const std::string& v) = 0;  //!< writes ALIAS
  virtual void SetMask(const std::string& v) = 0;          //!< writes MASK
  virtual void SetFieldSize(int32_t v) = 0;                //!< writes FIELDSIZE
  virtual void SetRegExp(const std::string& v) = 0;        //!< writes REGEXP
  virtual void SetFieldType(int32_t v) = 0;                //!< writes MASTERFIELDTYPE
  virtual void SetNote(const std::string& v) = 0;          //!< writes NOTE
  virtual void SetContext(const std::string& v) = 0;       //!< writes CONTEXT
  virtual void SetRecordIndex(int32_t v) = 0;              //!< writes RECORDINDEX
  virtual void SetErrorMessage(const std::string& v) = 0;  //!< writes ERRORMESSAGE
  //! Loads the details of one applied type (-1: of every type).
  virtual void Open(int32_t typeID) = 0;
  //! A one-field copy of the positioned fields description with the detail's type, and its mask
  //! and size where the field has none.
  virtual void ApplyToField(const Ref<ILayerFieldsDescription>& fields,
                            Ref<ILayerFieldsDescription>& field) = 0;
  //! The detail of a context (exact match, else the last default one), nil when none.
  virtual void GetDetailForContext(const std::string& context,
                                   Ref<ILayerAppliedTypeDetail>& detail) = 0;
};

//! The applied types (LAYERFIELDTYPES rows) with their details.
class ILayerAppliedType : public virtual IGroupDataSet {
 public:
  virtual int32_t ID() = 0;                                //!< identifier of the type
  virtual std::string ContextAlias() = 0;                  //!< name of the type (ALIAS)
  virtual Ref<TStaticSet> Data() = 0;                      //!< the rows
  virtual void SetContextAlias(const std::string& v) = 0;  //!< writes ALIAS
  virtual Ref<ILayerAppliedTypeDetail> Detail() = 0;       //!< the detail set (always present)
  //! Loads one applied type (-1: every type) and the details of every type.
  virtual void Open(int32_t typeID) = 0;
  //! The detail set's answer for a context, among the details of this type only.
  virtual void GetDetailForContext(const std::string& context,
                                   Ref<ILayerAppliedTypeDetail>& detail) = 0;
};

//! LAYERFIELDTYPESDETAIL rows.
class TLayerAppliedTypeDetail : public TGroupDataSet, public virtual ILayerAppliedTypeDetail {
 public:
  QUILLON_CLASS(TLayerAppliedTypeDetail, TGroupDataSet)
  //! An empty detail set.
  TLayerAppliedTypeDetail();
  //! The details of one type copied out of a loaded set of every type's details; raises
  //! "Не удалось определить прикладной тип" when the type has none.
  static Ref<TLayerAppliedTypeDetail> CreateFrom(TLayerAppliedTypeDetail& source, int32_t typeID);

  int32_t ID() override;
  std::string ContextAlias() override;
  std::string Mask() override;
  int32_t FieldSize() override;
  std::string RegExp() override;
  int32_t FieldType() override;
  std::string Note() override;
  Ref<TStaticSet> Data() override { return data_; }
  std::string Context() override;
  int32_t RecordIndex() override;
  std::string ErrorMessage() override;
  void SetContextAlias(const std::string& v) override;
  void SetMask(const std::string& v) override;
  void SetFieldSize(int32_t v) override;
  void SetRegExp(const std::string& v) override;
  void SetFieldType(int32_t v) override;
  void SetNote(const std::string& v) override;
  void SetContext(const std::string& v) override;
  void SetRecordIndex(int32_t v) override;
  void SetErrorMessage(const std::string& v) override;
  void Open(int32_t typeID) override;
  void ApplyToField(const Ref<ILayerFieldsDescription>& fields,
                    Ref<ILayerFieldsDescription>& field) override;
  void GetDetailForContext(const std::string& context,
                           Ref<ILayerAppliedTypeDetail>& detail) override;
  //! GetDetailForContext over the rows of one applied type only (the set may hold the details
  //! of every type).
  Ref<ILayerAppliedTypeDetail> DetailOfTypeForContext(int32_t typeID, const std::string& context);

 private:
  //! The detail of a context among the rows that `belongs` accepts, nil when none.
  Ref<ILayerAppliedTypeDetail> FindForContext(const std::string& context,
                                              const std::function<bool()>& belongs);
  //! A copy of the rows whose `keyField` equals `key`; raises when none.
  static Ref<TLayerAppliedTypeDetail> CopyRows(TLayerAppliedTypeDetail& source,
                                               const std::string& keyField, int32_t key);
  std::string Text(const char* column);
  int32_t Integer(const char* column);
  void Write(const char* column, const Variant& value);
};

//! LAYERFIELDTYPES rows.
class TLayerAppliedType : public TGroupDataSet, public virtual ILayerAppliedType {
 public:
  QUILLON_CLASS(TLayerAppliedType, TGroupDataSet)
  //! An empty set with an empty detail set.
  TLayerAppliedType();
  //! One type copied out of a loaded set of every type; raises "Не удалось определить
  //! прикладной тип" when the set lacks it or its details.
  static Ref<TLayerAppliedType> CreateFrom(TLayerAppliedType& source, int32_t typeID);

  int32_t ID() override;
  std::string ContextAlias() override;
  Ref<TStaticSet> Data() override { return data_; }
  void SetContextAlias(const std::string& v) override;
  Ref<ILayerAppliedTypeDetail> Detail() override { return detail_; }
  void Open(int32_t typeID) override;
  void GetDetailForContext(const std::string& context,
                           Ref<ILayerAppliedTypeDetail>& detail) override;

 private:
  Ref<TLayerAppliedTypeDetail> detail_;
};

//! Checks an entered value against its field's regular expression (event
//! "ПроверкаЗначенияВПоле" of a layer; parameters "Слой" and "Поле").
class TValidateFieldByRegExp : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TValidateFieldByRegExp, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Uappliedtypes {

//! Supplies the detail of an applied type in the user's context (nil when it has none).
using TAppliedTypeDetailProvider = std::function<Ref<ILayerAppliedTypeDetail>(int32_t typeID)>;
//! Installs the provider the value check asks for error messages (the layers manager's).
void SetAppliedTypeDetailProvider(TAppliedTypeDetailProvider provider);
//! The detail of an applied type through the installed provider (nil without one).
Ref<ILayerAppliedTypeDetail> GetAppliedTypeDetail(int32_t typeID);

//! Checks a value's text against a field's expression: an empty expression or value passes, a
//! match anywhere passes; otherwise raises the applied type's message (flag bit 0x01 and a
//! detail with a message) or the generic one.
void CheckValueByRegExp(const std::string& regExp, const std::string& value, int32_t fieldFlags,
                        int32_t fieldTypeRef);

}  // namespace Uappliedtypes
