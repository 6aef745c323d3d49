/*
 * Handles values typed into group rows of the amendments table. TConnectGroupHandlersForTruncTable
 * walks the operation columns once and registers a handler per column with the grouping manager.
 * TBalanceSumInTruncTable is the handler used for running sums and additive operations, and at
 * each edit it either clears the group or spreads the new total by a weight field.
 */
#include "amendments/tables/TruncTableGroupHandlers.h"

#include "amendments/tables/TruncTableOperations.h"
#include "layer-forms/AutoGroupOnGrid.h"
#include "layer-model/LinkedFieldInfo.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"

void TBalanceSumInTruncTable::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params,
      {"Колонка", "СтароеЗначение", "НовоеЗначение", "НовоеЗначениеТекст", "Запись"});
  Ref<TGridColumn> column = Supports<TGridColumn>(params->Get_AsItf("Колонка"));
  Ref<ICoolGrid> grid = Supports<ICoolGrid>(params->Get_AsItf("Грид"));
  // The grid is not among the parameters checked above, so its absence is caught here.
  if (!column || !grid) throw EBaseException(ClassName(), "Не заданы колонка или грид", "Perform");
  if (params->Get_AsString("НовоеЗначениеТекст").empty()) {
    Uautogroup::ClearColumnOverSelection(*grid, *column);
  } else {
    Ref<TStaticSet> set = grid->GetDataSet();
    TField* weight = set->FieldByName(weightField_);
    // The group row's record arrives as a raw pointer. The weight total is read straight from its
    // buffer, without moving the grid's cursor, and is 0 when there is no record or the field has
    // no storage.
    const auto record = reinterpret_cast<TRecordBuffer>(params->Get_Value("Запись").AsPointer());
    const double total = record && weight->Sector() ? weight->Sector()->GetBufFloat(record) : 0;
    Uautogroup::RedistributeValueOverSelection(*grid, *column, weight,
                                               params->Get_Value("НовоеЗначение"), Variant(total));
  }
  // Set after clearing as well as after spreading, since both change the values behind the group
  // rows.
  params->Set_AsBoolean(TGroupHelperEx::kRegroupResult, true);
}

void TConnectGroupHandlersForTruncTable::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params,
      {"Поправки", "Таблица", "ОписанияОпераций", "МенеджерГруппировки", "ПоляСумм"});
  Ref<ILayer> requests = params->Get_AsItf<ILayer>("Поправки");
  Ref<ILayer> table = params->Get_AsItf<ILayer>("Таблица");
  Ref<ILayer> descriptions = params->Get_AsItf<ILayer>("ОписанияОпераций");
  Ref<IGroupingManager> manager = params->Get_AsItf<IGroupingManager>("МенеджерГруппировки");
  // The requests and descriptions are not tested here; the operation info throws for a missing one
  // when it first needs it.
  if (!table || !manager)
    throw EBaseException(ClassName(), "Не заданы таблица или менеджер группировки", "Perform");
  const std::vector<std::string> sumFields = Text::CommaTextSplit(params->Get_AsString("ПоляСумм"));
  Ref<TTruncTableOperIterator> operations =
      MakeRef<TTruncTableOperIterator>(table, descriptions, requests);
  while (operations->HasNext()) {
    Ref<ITruncTableOperInfo> info = Supports<ITruncTableOperInfo>(operations->Next());
    for (const std::string& item : sumFields) {
      const std::string sumField = Text::Trim(item);
      if (sumField.empty()) continue;
      // The column names are formed from this field, so it must be set before any of them is asked
      // for. One info object serves all sum fields in turn, which works because the handlers
      // created below do not keep it.
      info->SetSumField(sumField);
      Ref<IController> handler;
      Ref<ITruncTableOperationType> type = info->GetOperationType();
      if (!type)
        throw EBaseException("В таблице резанья не поддерживается тип операции операции ИД=" +
                             std::to_string(info->GetOperationID()));
      type->CreateGroupEditHandler(info, table, handler);
      manager->SetColumnController(info->GetDataFieldName(), handler);
      Ref<TLinkedFieldInfo> calculator = info->GetSummaCalculator();
      // Without a source field there is no weight to spread by, so the running-sum column gets no
      // handler. For an additive operation CreateGroupEditHandler has already thrown in this case,
      // so only a percent operation reaches the skip.
      if (calculator->Links().empty()) continue;
      manager->SetColumnController(info->GetSumFieldName(),
                                   Ref<IController>(MakeRef<TBalanceSumInTruncTable>(
                                       calculator->Links().front()->FieldName)));
    }
  }
}
