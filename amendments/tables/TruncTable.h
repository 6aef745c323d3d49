// The amendments table: a budget layer shown together with the requests of one amendment and
// their operations. For every request that has operations on the layer and for every chosen sum
// field (one per planning year) the table gains a block of columns: per operation a data column
// (the operation's value) and a running-sum column (the sum field after that operation), and
// title columns for the request and for the sum field, the sum-field title showing what the
// request changes. The running sums chain through all operations of all requests in request
// order.
//
// Column positions read 99 ii s jj x: 99 marks an amendment column, ii the request (1..99), s the
// sum field's slot (1..69; 70 and above hold the requests' result columns), jj the operation
// (1..99) and x 0 for data and title columns, 1 for running sums. Positions from 1000000000 up
// are the twin version's columns.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class ILayerFieldsDescription;

namespace Utrunctable {
//! The common prefix of the table's registered controllers.
inline constexpr const char* kControllerPrefix = "РеестрПоправок.ТаблицаПоправок.";
//! The bindings of operation types to layers.
inline constexpr const char* kBindingsAlias = "Платформа.Поправки.Операции.ПривязкаКСлоям";
//! The name of the amendment's title column.
inline constexpr const char* kAmendmentTitle = "_modifications_title";

inline constexpr int kBasePosition = 990000000;
inline constexpr int kRequestStep = 100000;
inline constexpr int kSumStep = 1000;
inline constexpr int kOperationStep = 10;
//! The sum-field slot from which the requests' result columns are placed.
inline constexpr int kResultSlot = 70;
//! What the position code holds: requests with columns, operations of a request per sum field,
//! chosen sum fields.
inline constexpr int kMaxRequests = 99;
inline constexpr int kMaxOperations = 99;
inline constexpr int kMaxSumFields = kResultSlot - 1;

//! The positions of the columns of request i (1-based), sum field s (0-based), operation j
//! (1-based), result column k (0-based).
constexpr int RequestTitlePosition(int i) {
  return kBasePosition + i * kRequestStep;
}
constexpr int SumTitlePosition(int i, int s) {
  return RequestTitlePosition(i) + (s + 1) * kSumStep;
}
constexpr int DataPosition(int i, int s, int j) {
  return SumTitlePosition(i, s) + j * kOperationStep;
}
constexpr int ResultPosition(int i, int k) {
  return RequestTitlePosition(i) + (kResultSlot + k) * kSumStep;
}

//! "_mod%d" of the request.
std::string RequestTitleName(int request);
//! "_oper_title%s_%d" of the sum field and the request.
std::string SumTitleName(const std::string& sumField, int request);
//! "%s_opd_%d" of the sum field and the operation.
std::string DataFieldName(const std::string& sumField, int operation);
//! "_op_sum%s_%d" of the sum field and the operation.
std::string SumFieldName(const std::string& sumField, int operation);

//! The names of a comma list ("ПолеСуммы", "ПоляСумм"), trimmed, empty ones left out.
std::vector<std::string> NameList(const std::string& text);

//! The name of the described field at a position ("" when none); the description's cursor
//! moves.
std::string FieldNameAtPosition(ILayerFieldsDescription& fields, int position);

//! The "ИД" of the request a column belongs to, or -1 ("_modifications_title", a column not
//! described or not of the amendment range).
int ModificationIDByFieldName(ILayerFieldsDescription& fields, const std::string& fieldName);
//! The same by the position code only (the leading 99 is not tested), or -1.
int ModificationIDByPosition(ILayerFieldsDescription& fields, const std::string& fieldName);
//! The operation "ИД" of an operation data column, or -1.
int OperationIDByFieldName(ILayerFieldsDescription& fields, const std::string& fieldName);

//! Removes the amendment columns (position 990000000 or more) except detail and reference
//! fields (types 13, 14).
void DeleteModifFields(ILayerFieldsDescription& fields);

//! Adds the running-sum and data columns of one operation of the request (those absent) at
//! `position` and links the previous column of the chain to the running sum; answers the
//! running sum's name in `columnName`.
void AppendColumnForOperData(ILayerFieldsDescription& fields, const Ref<ILayer>& operations,
                             int position, std::string& columnName,
                             const Ref<ILayer>& operationData, const std::string& previousColumn,
                             const std::string& sumField);

//! Recomputes every running-sum column of the listed sum fields (comma list) on every row, in
//! one pass with the columns resolved beforehand and no field events. A percent step is rounded
//! to kopecks as the running sum's linked field rounds it, an additive step too, so that a full
//! recalculation and an edit of a cell give the same kopecks; the sum titles are the requests'
//! changes.
void RecalcAllCalcSumms2(const std::string& sumFields, const Ref<ILayer>& table,
                         const Ref<ILayer>& requests, const Ref<ILayer>& descriptions);
//! Makes every link whose source field is `fieldName` a trigger link.
void MarkTriggerLinks(const Ref<ILayer>& table, const std::string& fieldName);
//! Recomputes over all rows the first linked field that `fieldName` triggers.
void RecalcTriggeredCalculator(const std::string& fieldName, const Ref<ILayer>& table);

//! The rows of the table whose controllers fill window controls (the year selector): their
//! classes live with the amendment windows (amendments/ui) and are registered by that library's
//! start-up row when the window plug-in loads it. The table lists them without a maker.
inline constexpr int kWindowLibraryRows[] = {24, 25};

//! The table's 42 controllers in their order; the rows whose class is not built yet, or is built
//! with the windows (kWindowLibraryRows), are listed without a maker.
const std::vector<Ucontrollerfactory::TCatalogueRow>& TruncTableControllerTable();
//! Registers the built rows of the table in "System.Controllers", one instance each.
void RegisterTruncTableControllers();
//! What RegisterTruncTableControllers registers.
TRegisteredNames TruncTableControllerNames();
}  // namespace Utrunctable

//! The requests that have columns, in request order, each with the result column of every sum
//! field (SumField=ColumnName lines).
class ITruncTableSumsHelper : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3C8B5E27-9D14-4A6F-8E21-5B0F7C3D9A84}");
  //! The requests' "ИД" texts in order, each with its lines.
  virtual const std::vector<std::pair<std::string, std::vector<std::string>>>& GetRequests() = 0;
  //! Adds SumField=ColumnName to the request's lines (nothing for a request not listed).
  virtual void SetLastColumn(int requestID, const std::string& sumField,
                             const std::string& columnName) = 0;
};

class TTruncTableSumsHelper : public TBaseObject, public virtual ITruncTableSumsHelper {
 public:
  QUILLON_CLASS(TTruncTableSumsHelper, TBaseObject)
  const std::vector<std::pair<std::string, std::vector<std::string>>>& GetRequests() override {
    return requests_;
  }
  void SetLastColumn(int requestID, const std::string& sumField,
                     const std::string& columnName) override;
  //! Lists a request.
  void AddRequest(int requestID);
  //! The result column of a sum field of a request ("" when none).
  std::string LastColumn(const std::string& requestID, const std::string& sumField) const;

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> requests_;
};

//! "РеестрПоправок.ТаблицаПоправок.ПодготовитьСлой": lays out the operation columns of "Таблица"
//! for the requests of "Поправки" and the sum fields of "ПолеСуммы" ("ПоляСумм": every sum field
//! of the table, whose old links are cleared). A table past the position code's limits (99
//! requests with columns, 99 operations per request, 69 sum fields) or with an operation of an
//! unsupported type is refused before anything changes.
class TPrepareTruncTable : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TPrepareTruncTable, TBaseObject)
  static constexpr const char* RegisteredName = "РеестрПоправок.ТаблицаПоправок.ПодготовитьСлой";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "РеестрПоправок.ТаблицаПоправок.ПересчитатьВычислимыеСуммы": RecalcAllCalcSumms2 of
//! "ПолеСуммы" over "Таблица", "Поправки" and "ОписанияОпераций".
class TRecalcSummsInTruncTable : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRecalcSummsInTruncTable, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ТаблицаПоправок.ПересчитатьВычислимыеСуммы";
  void Perform(const Ref<IParamValues>& params) override;
};
