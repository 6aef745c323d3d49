/*
 * Gives access to the operations that have columns in the amendments table.
 * TTruncTableOperIterator finds them by column position and returns a TTruncTableOperInfo for
 * each, which looks up the request, the operation and its binding when asked. The lookups position
 * the shared layers by moving their cursors, so a returned layer stands on the wanted row only
 * until the next lookup. The operation type code selects an object that knows the value fields and
 * the group-edit handler, and OperationValues opens the stored values from one of two places.
 */
#include "amendments/tables/TruncTableOperations.h"

#include "amendments/ModificationModel.h"

#include "amendments/tables/TruncTable.h"
#include "amendments/tables/TruncTableGroupHandlers.h"
#include "layer-forms/AutoGroupOnGrid.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

void TAddOperationType::GetValueFieldNames(std::string& previous, std::string& value,
                                           std::string& kind) {
  previous = "Value1";
  value = "Value2";
  kind = "ActiveSum";
}

void TAddOperationType::CreateGroupEditHandler(const Ref<ITruncTableOperInfo>& info,
                                               const Ref<ILayer>& table,
                                               Ref<IController>& handler) {
  // The first source of the running sum supplies the weights, so an added amount typed into a
  // group row is spread in proportion to the column before it in the chain. A running sum without
  // sources is an error here, as there would be nothing to weigh by.
  Ref<TLinkedFieldInfo> calculator = info->GetSummaCalculator();
  if (calculator->Links().empty())
    throw EBaseException("TAddOperationType.CreateGroupEditHandler: у поля " +
                         calculator->FieldName + " нет источников");
  handler = MakeRef<TBalanceSumInTruncTable>(
      table->GetData()->FieldByName(calculator->Links().front()->FieldName)->FieldName());
}

void TPercentOperationType::GetValueFieldNames(std::string& previous, std::string& value,
                                               std::string& kind) {
  previous = "Value";
  value = "Percent";
  kind = "PercentValueWithNull";
}

void TPercentOperationType::CreateGroupEditHandler(const Ref<ITruncTableOperInfo>&,
                                                   const Ref<ILayer>&, Ref<IController>& handler) {
  // Needs neither the info nor the table: a percentage is not an amount to be divided among rows
  // by weight.
  handler = MakeRef<TSetValueInFictiveRecord>();
}

namespace Utrunctableoperations {
// Any code other than 1 and 2 gives null, so callers must test the result before using it.
Ref<ITruncTableOperationType> CreateOperationType(int code) {
  if (code == 1) return MakeRef<TPercentOperationType>();
  if (code == 2) return MakeRef<TAddOperationType>();
  return nullptr;
}
}  // namespace Utrunctableoperations

// ---- Operation info -----------------------------------------------------------------------------

TTruncTableOperInfo::TTruncTableOperInfo(Ref<ILayer> table, Ref<ILayer> requests,
                                         Ref<ILayer> descriptions, int requestID, int operationID)
    : table_(std::move(table)),
      requests_(std::move(requests)),
      descriptions_(std::move(descriptions)),
      requestID_(requestID),
      operationID_(operationID) {}

// Returns the shared requests layer itself, positioned on this request, not a copy. A call for
// another request moves the same cursor.
Ref<ILayer> TTruncTableOperInfo::GetModification() {
  if (!requests_)
    throw EBaseException("TTruncTableOperInfo.GetModification: не задан слой поправок");
  if (!requests_->GetData()->Locate("ИД", Variant(requestID_)))
    throw EBaseException("TTruncTableOperInfo.GetModification: не найдена поправка ИД=" +
                         std::to_string(requestID_));
  return requests_;
}

Ref<ILayer> TTruncTableOperInfo::GetOperation() {
  // The request has to be located first, since the detail is taken from the row the requests layer
  // stands on.
  Ref<ILayer> operations = GetModification()->GetDetail("Операции");
  if (!operations->GetData()->Locate("ИД", Variant(operationID_)))
    throw EBaseException("TTruncTableOperInfo.GetOperation: не найдена операция ИД=" +
                         std::to_string(operationID_));
  return operations;
}

Ref<ILayer> TTruncTableOperInfo::GetOperationDef() {
  if (!descriptions_)
    throw EBaseException("TTruncTableOperInfo.GetOperationDef: не задан слой описаний операций");
  TField* type = GetOperation()->GetData()->FieldByName("ТипОперации");
  // A binding is identified by operation type and layer alias together, so one type can have
  // different parameters for different layers. The order of the values must match the field list
  // given to Locate.
  const Variant key = Variant::ArrayOf(
      {Variant(static_cast<int>(type->AsInteger())), Variant(table_->GetDescription()->Alias())});
  if (!descriptions_->GetData()->Locate("ТипОперации;АлиасСлоя", key, loCaseInsensitive))
    throw EBaseException(
        "TTruncTableOperInfo.GetOperationDef: не найдено описание операции для слоя");
  return descriptions_;
}

void TTruncTableOperInfo::RequireSumField(const char* method) const {
  // The names are formed from the sum field and the operation: without the first no column of
  // the table can be named.
  if (sumField_.empty())
    throw EBaseException(std::string("TTruncTableOperInfo.") + method +
                         ": не задано поле суммы операции ИД=" + std::to_string(operationID_));
}

std::string TTruncTableOperInfo::GetDataFieldName() {
  RequireSumField("GetDataFieldName");
  // For sum field S and operation 12 this gives "S_opd_12".
  return Utrunctable::DataFieldName(sumField_, operationID_);
}

std::string TTruncTableOperInfo::GetSumFieldName() {
  RequireSumField("GetSumFieldName");
  // For sum field S and operation 12 this gives "_op_sumS_12".
  return Utrunctable::SumFieldName(sumField_, operationID_);
}

// Searches the customizer's linked fields by name, ignoring case. The columns must therefore be
// laid out first. A table without a TLayerCustomizer ends in the same exception as a missing
// field.
Ref<TLinkedFieldInfo> TTruncTableOperInfo::GetSummaCalculator() {
  if (!table_)
    throw EBaseException("TTruncTableOperInfo.GetSummaCalculator: не задан слой таблицы");
  const std::string name = GetSumFieldName();
  auto* customizer = dynamic_cast<TLayerCustomizer*>(table_->GetCustomizer().get());
  if (customizer)
    for (const auto& [fieldName, info] : customizer->LinkedFields())
      if (Text::SameText(fieldName, name)) return info;
  throw EBaseException("TTruncTableOperInfo.GetSummaCalculator: в списке связанных полей нет " +
                       name);
}

// A missing parameter throws and leaves the output untouched, while one that is present but empty
// is accepted. The type is read beforehand only for the error message.
void TTruncTableOperInfo::GetParameter(const std::string& name, std::string& value) {
  Ref<ILayer> binding = GetOperationDef();
  const int type = static_cast<int>(binding->GetData()->FieldByName("ТипОперации")->AsInteger());
  Ref<ILayer> params = binding->GetDetail("Параметры");
  if (params->GetData()->Locate("ИмяПараметра", Variant(name), loCaseInsensitive)) {
    value = params->GetData()->FieldByName("ЗначениеПараметра")->AsString();
    return;
  }
  throw EBaseException(
      Text::Format("В описании операции %d для слоя \"%s\" не задан параметр \"%s\"",
                   {Variant(type), Variant(table_->GetDescription()->Alias()), Variant(name)}));
}

// The type is read anew on each call, and the result is null for a code that CreateOperationType
// does not know.
Ref<ITruncTableOperationType> TTruncTableOperInfo::GetOperationType() {
  return Utrunctableoperations::CreateOperationType(
      static_cast<int>(GetOperation()->GetData()->FieldByName("ТипОперации")->AsInteger()));
}

namespace {
//! The operation's description layer ("СлойОписания"), or "".
std::string DescriptionLayerOf(ITruncTableOperInfo& info) {
  // A missing column, a null and a value of blanks all come out as "", which callers take to mean
  // that the values are in the operation's own detail.
  Ref<ILayer> operation = info.GetOperation();
  TField* alias = operation->GetData()->FindField("СлойОписания");
  return alias && !alias->IsNull() ? Text::Trim(alias->AsString()) : std::string();
}
}  // namespace

bool Utrunctableoperations::ValuesInDescriptionLayer(ITruncTableOperInfo& info) {
  return !DescriptionLayerOf(info).empty();
}

// An operation that names a description layer has its values opened from that layer by operation
// ID; otherwise they come from its "ОписаниеОперации" detail. The access argument affects only the
// detail.
Ref<ILayer> Utrunctableoperations::OperationValues(ITruncTableOperInfo& info,
                                                   TDetailAccess access) {
  const std::string described = DescriptionLayerOf(info);
  if (described.empty()) return info.GetOperation()->GetDetail("ОписаниеОперации", access);
  return Umodificationmodel::OpenLayerByUpdateGroups(
      described, std::to_string(info.GetOperationID()), nullptr);
}

// ---- Iterator -----------------------------------------------------------------------------------

TTruncTableOperIterator::TTruncTableOperIterator(Ref<ILayer> table, Ref<ILayer> descriptions,
                                                 Ref<ILayer> requests)
    : table_(std::move(table)),
      descriptions_(std::move(descriptions)),
      requests_(std::move(requests)) {}

namespace {
//! The integer after `marker` in a name (0 when none).
int NumberAfter(const std::string& name, const std::string& marker) {
  // "_mod12" with marker "_mod" gives 12, and "S_opd_7" with "_opd_" gives 7. Text that is not a
  // number, or one too large for int, makes stoi throw and yields 0.
  const size_t at = name.find(marker);
  if (at == std::string::npos) return 0;
  try {
    return std::stoi(name.substr(at + marker.size()));
  } catch (const std::exception&) {
    return 0;
  }
}
}  // namespace

// More than a query: when the current request has no further operation it steps to the next one,
// resets the operation counter and reads the request's ID. Calling it again before Next changes
// nothing once it has answered true. Only the first sum field's slot is probed, so an operation is
// visited once however many sum fields are shown.
bool TTruncTableOperIterator::HasNext() {
  ILayerFieldsDescription& fields = *table_->GetDescription()->GetFieldsDescription();
  if (!Utrunctable::FieldNameAtPosition(fields, Utrunctable::DataPosition(request_, 0, operation_))
           .empty())
    return true;
  // Request 2 has its title at 990200000 and its first operation at 990201010. The numbering must
  // have no gaps, because the first missing title ends the iteration.
  const std::string title =
      Utrunctable::FieldNameAtPosition(fields, Utrunctable::RequestTitlePosition(request_ + 1));
  if (title.empty()) return false;
  ++request_;
  operation_ = 1;
  // The position holds only the request's ordinal, so its ID has to be taken from the title
  // column's name.
  requestID_ = NumberAfter(title, "_mod");
  return !Utrunctable::FieldNameAtPosition(fields,
                                           Utrunctable::DataPosition(request_, 0, operation_))
              .empty();
}

// HasNext must be called before each Next, since it alone moves on to another request and sets the
// request ID. Past a request's last operation Next throws.
Ref<IInterface> TTruncTableOperIterator::Next() {
  ILayerFieldsDescription& fields = *table_->GetDescription()->GetFieldsDescription();
  const std::string name =
      Utrunctable::FieldNameAtPosition(fields, Utrunctable::DataPosition(request_, 0, operation_));
  if (name.empty())
    throw EBaseException("TTruncTableOperIterator.Next: внутренняя ошибка итератора");
  // As with requests, the position gives the operation's ordinal and the column name its ID. The
  // info still has no sum field, so the caller must set one before asking for column names.
  Ref<ITruncTableOperInfo> info = MakeRef<TTruncTableOperInfo>(
      table_, requests_, descriptions_, requestID_, NumberAfter(name, "_opd_"));
  ++operation_;
  return Ref<IInterface>(info);
}

void TTruncTableOperIterator::Remove() {
  throw ENotImplemented(ClassName(), "Remove", "Remove");
}
