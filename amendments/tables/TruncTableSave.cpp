#include "amendments/tables/TruncTableSave.h"

#include <vector>

#include "amendments/LayerModifyQuery.h"
#include "amendments/tables/TruncTable.h"
#include "amendments/tables/TruncTableOperations.h"
#include "amendments/tables/TruncTableShared.h"
#include "layer-controllers/JoinedLayers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace {

//! The value V of the item F=V of a name=value list (letter case of F ignored), or "".
std::string MappedName(const std::vector<std::pair<std::string, std::string>>& items,
                       const std::string& name) {
  for (const auto& [item, value] : items)
    if (Text::SameText(item, name)) return value;
  return {};
}

//! The joined set of the table, made when it has none.
Ref<IVariables> JoinedSetOf(const Ref<ILayer>& table) {
  if (Ref<IVariables> joined = Ujoinedlayers::JoinedSet(table)) return joined;
  Ref<IVariables> context = table->GetContextParams();
  if (!context)
    throw EBaseException("TCreateModifyQueryForTruncTable", "У слоя таблицы нет контекста",
                         "Perform");
  Ref<IVariables> joined = CoVariables::Create();
  context->SetValue("JoinedLayers", Variant(Ref<IInterface>(joined)));
  return joined;
}

}  // namespace

namespace Utrunctable {

Ref<IUpdateQuery> BuildOperationSaveQuery(const Ref<ILayer>& table, ITruncTableOperInfo& info,
                                          const std::string& sumFields) {
  TStaticSet& rows = *table->GetData();
  const int operationID = info.GetOperationID();
  // The layer the operation's values are read from when applied: its own object, to be changed.
  Ref<ILayer> values = Utrunctableoperations::OperationValues(info, TDetailAccess::OwnObject);
  auto query = MakeRef<TLayerModifyQuery>(values->GetDescription()->Alias());
  query->SetPriority(1000);
  query->SetDescription("Запись данных операции " + std::to_string(operationID));
  query->SetFailAction(2);
  query->SetExpectedRows(1);
  auto processor = MakeRef<TCalcLayerToSourceQueryProcessor>();
  processor->DeleteWhenEmpty = true;

  std::string keys, mapped;
  info.GetParameter("Маппинг.Ключи", keys);
  info.GetParameter("Маппинг.Параметры", mapped);
  std::string index;
  for (const auto& [name, value] : NameValueItems(keys)) {
    query->GetKeyParams()->Put(value, MakeRef<TSectorQueryParam>(rows, false, name));
    index += (index.empty() ? "" : ";") + value;
  }
  // Kept by update group, a row is the operation's only with the group's number: a new row gets
  // it, and only the operation's rows are found.
  if (Utrunctableoperations::ValuesInDescriptionLayer(info)) {
    query->GetKeyParams()->Put("UpdateGroupIndex",
                               MakeRef<TConstantQueryValue>(std::to_string(operationID)));
    index += (index.empty() ? "" : ";") + std::string("UpdateGroupIndex");
  }
  // Each value is written under the name the apply reads it from (F=V of "Маппинг.Параметры").
  const auto params = NameValueItems(mapped);
  for (const std::string& sumField : NameList(sumFields)) {
    const std::string target = MappedName(params, sumField);
    if (target.empty()) continue;  // a sum field the binding does not map has no column to fill
    query->GetFieldValues()->Put(
        target, MakeRef<TSectorQueryParam>(rows, false, DataFieldName(sumField, operationID)));
  }
  // An emptied row deletes the operation's row only when none of its other mapped values (the
  // years not shown) is left.
  for (const auto& [name, value] : params)
    if (!value.empty() && !query->GetFieldValues()->ContainsKey(value))
      processor->KeepWhileFilled.push_back(value);
  query->SetProcessor(Ref<IUpdateQueryProcessor>(processor));
  query->SetParams(TParamValues::Create({{"Слой", Ref<IInterface>(values)}}));
  values->GetData()->SetIndexFieldNames(index);
  return query;
}

}  // namespace Utrunctable

void TCreateModifyQueryForTruncTable::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params, {"Слой", "Запросы", "Поправки", "ОписанияОпераций", "ПолеСуммы"});
  Ref<ILayer> table = params->Get_AsItf<ILayer>("Слой");
  Ref<IParamValues> queries = params->Get_AsItf<IParamValues>("Запросы");
  Ref<ILayer> requests = params->Get_AsItf<ILayer>("Поправки");
  Ref<ILayer> descriptions = params->Get_AsItf<ILayer>("ОписанияОпераций");
  if (!table || !queries || !requests || !descriptions)
    throw EBaseException(
        ClassName(), "Не заданы слой таблицы, запросы, поправки или описания операций", "Perform");
  if (!table->GetData())
    throw EStaticSetExpected("TCreateModifyQueryForTruncTable.Perform", "Layer.Data");
  const std::string sumFields = params->Get_AsString("ПолеСуммы");

  std::vector<Ref<ITruncTableOperInfo>> operations;
  Ref<TTruncTableOperIterator> iterator =
      MakeRef<TTruncTableOperIterator>(table, descriptions, requests);
  while (iterator->HasNext()) operations.push_back(Supports<ITruncTableOperInfo>(iterator->Next()));
  if (operations.empty()) return;
  // Every query is built before the collection changes: a binding that fails leaves it whole.
  std::vector<std::pair<std::string, Ref<IUpdateQuery>>> built;
  for (const Ref<ITruncTableOperInfo>& info : operations)
    built.emplace_back(Utrunctable::kOperationSavePrefix + std::to_string(info->GetOperationID()),
                       Utrunctable::BuildOperationSaveQuery(table, *info, sumFields));
  // The table's rows themselves are never written.
  if (queries->Exists("Основной")) queries->Set_Value("Основной", Variant());
  // The operation layers of an earlier save make way for this save's.
  Ref<IVariables> joined = JoinedSetOf(table);
  for (int i = joined->Count(); i-- > 0;)
    if (joined->GetName(i).rfind(Utrunctable::kOperationSavePrefix, 0) == 0)
      joined->Delete(joined->GetName(i));
  for (const auto& [name, query] : built) {
    queries->Set_Value(name, Variant(Ref<IInterface>(query)));
    Ref<ILayerModifyQuery> modify = Supports<ILayerModifyQuery>(query);
    joined->SetValue(name, Variant(modify->GetParams()->Get_AsItf("Слой")));
  }
}
