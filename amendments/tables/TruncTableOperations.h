// The operations behind the amendments table's columns, seen uniformly: an operation type knows
// what differs between additive and percent operations, an operation info ties one block of
// columns to its request, its operation row, its binding and its running-sum calculator, and
// the operation iterator walks the operations of a prepared table in column order by reading
// the position codes of the columns (TruncTable.h).
#pragma once

#include <string>

#include "platform/core/Collections.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class TLinkedFieldInfo;
class ITruncTableOperInfo;

//! What differs between the operation types the amendments table shows.
class ITruncTableOperationType : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6F1D2C3B-8A41-4E57-9B0C-1D2E3F4A5B61}");
  //! The type's code ("ТипОперации").
  virtual int GetTypeCode() = 0;
  //! The sign shown for the type.
  virtual std::string GetSign() = 0;
  //! The field type of the operation data column.
  virtual int GetDataFieldType() = 0;
  //! The total function of the operation data column.
  virtual std::string GetDataAggregate() = 0;
  //! The link names of the previous value and of the operation value, and the running-sum
  //! column's linked-field kind.
  virtual void GetValueFieldNames(std::string& previous, std::string& value, std::string& kind) = 0;
  //! The handler of a value typed into a group row of the operation's data column.
  virtual void CreateGroupEditHandler(const Ref<ITruncTableOperInfo>& info,
                                      const Ref<ILayer>& table, Ref<IController>& handler) = 0;
};

//! An additive operation (code 2): the running sum is the previous one plus the value.
class TAddOperationType : public TBaseObject, public virtual ITruncTableOperationType {
 public:
  QUILLON_CLASS(TAddOperationType, TBaseObject)
  int GetTypeCode() override { return 2; }
  std::string GetSign() override { return "-\\+"; }
  int GetDataFieldType() override { return 4; }
  std::string GetDataAggregate() override { return "sum"; }
  void GetValueFieldNames(std::string& previous, std::string& value, std::string& kind) override;
  //! A sum-balancing handler over the table field of the calculator's first source.
  void CreateGroupEditHandler(const Ref<ITruncTableOperInfo>& info, const Ref<ILayer>& table,
                              Ref<IController>& handler) override;
};

//! A percent operation (code 1): the running sum is the previous one times the value / 100.
class TPercentOperationType : public TBaseObject, public virtual ITruncTableOperationType {
 public:
  QUILLON_CLASS(TPercentOperationType, TBaseObject)
  int GetTypeCode() override { return 1; }
  std::string GetSign() override { return "%"; }
  int GetDataFieldType() override { return 2; }
  std::string GetDataAggregate() override { return ""; }
  void GetValueFieldNames(std::string& previous, std::string& value, std::string& kind) override;
  //! The grouping's own value-setting handler.
  void CreateGroupEditHandler(const Ref<ITruncTableOperInfo>& info, const Ref<ILayer>& table,
                              Ref<IController>& handler) override;
};

namespace Utrunctableoperations {
//! 1: a percent type, 2: an additive type; any other code: nil.
Ref<ITruncTableOperationType> CreateOperationType(int code);
}  // namespace Utrunctableoperations

class ITruncTableOperInfo;
namespace Utrunctableoperations {
//! The operation's stored values, one row per key of the table: the rows of its description
//! layer ("СлойОписания") that belong to it (its update group, as the register keeps them), or,
//! for an operation without a description layer, its detail "ОписаниеОперации" (held to read
//! it, an object of its own to change it).
Ref<ILayer> OperationValues(ITruncTableOperInfo& info, TDetailAccess access = TDetailAccess::Held);
//! Whether the operation's values are kept in a description layer ("СлойОписания"), by its
//! update group, rather than in its detail.
bool ValuesInDescriptionLayer(ITruncTableOperInfo& info);
}  // namespace Utrunctableoperations

//! One operation block of the table.
class ITruncTableOperInfo : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0B7E4A91-3C2D-4F68-A15E-7D9C2B8E4F30}");
  virtual int GetOperationID() = 0;
  virtual int GetModificationID() = 0;
  //! The requests, positioned on the request.
  virtual Ref<ILayer> GetModification() = 0;
  //! The request's operations, positioned on the operation.
  virtual Ref<ILayer> GetOperation() = 0;
  //! The bindings, positioned on the one of the operation's type and the table's alias.
  virtual Ref<ILayer> GetOperationDef() = 0;
  //! "%s_opd_%d" of the sum field and the operation.
  virtual std::string GetDataFieldName() = 0;
  //! "_op_sum%s_%d" of the sum field and the operation.
  virtual std::string GetSumFieldName() = 0;
  //! The running-sum column's linked field in the table's customizer.
  virtual Ref<TLinkedFieldInfo> GetSummaCalculator() = 0;
  //! A parameter of the binding (letter case ignored); raises when the binding has none.
  virtual void GetParameter(const std::string& name, std::string& value) = 0;
  virtual Ref<ITruncTableOperationType> GetOperationType() = 0;
  virtual std::string GetSumField() = 0;
  virtual void SetSumField(const std::string& name) = 0;
};

//! The operation info over the table, the requests and the bindings (each may be nil).
class TTruncTableOperInfo : public TBaseObject, public virtual ITruncTableOperInfo {
 public:
  QUILLON_CLASS(TTruncTableOperInfo, TBaseObject)
  TTruncTableOperInfo(Ref<ILayer> table, Ref<ILayer> requests, Ref<ILayer> descriptions,
                      int requestID, int operationID);
  int GetOperationID() override { return operationID_; }
  int GetModificationID() override { return requestID_; }
  Ref<ILayer> GetModification() override;
  Ref<ILayer> GetOperation() override;
  Ref<ILayer> GetOperationDef() override;
  //! Without a sum field: raises (no name can be formed).
  std::string GetDataFieldName() override;
  std::string GetSumFieldName() override;
  Ref<TLinkedFieldInfo> GetSummaCalculator() override;
  void GetParameter(const std::string& name, std::string& value) override;
  Ref<ITruncTableOperationType> GetOperationType() override;
  std::string GetSumField() override { return sumField_; }
  void SetSumField(const std::string& name) override { sumField_ = name; }

 private:
  void RequireSumField(const char* method) const;
  Ref<ILayer> table_, requests_, descriptions_;
  int requestID_, operationID_;
  std::string sumField_;
};

//! The operations of a prepared table, request by request in position order and within a
//! request in operation order. Reads only the table's fields description.
class TTruncTableOperIterator : public TBaseObject, public virtual IIterator {
 public:
  QUILLON_CLASS(TTruncTableOperIterator, TBaseObject)
  TTruncTableOperIterator(Ref<ILayer> table, Ref<ILayer> descriptions, Ref<ILayer> requests);
  //! Idempotent: asking twice skips nothing.
  bool HasNext() override;
  //! An ITruncTableOperInfo.
  Ref<IInterface> Next() override;
  //! Raises ENotImplemented.
  void Remove() override;

 private:
  Ref<ILayer> table_, descriptions_, requests_;
  int request_ = 0;
  int operation_ = 1;
  int requestID_ = 0;
};
