// Loading a basis of the balancing table: the preparation of its layer (the balancing columns of
// every amount field, the group headers and the bookkeeping counters), the grouping of the
// current request's shown operations and of the lower basis into it, the recomputation of the
// final amounts, the carrying of one edited operation-data record into it, and the general
// balances per planning year computed from three prepared bases. The manager's load
// (TTruncBalanceMan::LoadBasis) runs them in order; the controllers are registered by name.
#pragma once

#include <string>
#include <vector>

#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class ITruncBalanceManItf;
class TStaticSet;

namespace Utruncbalancetable {
//! The settings layer of the register and the key that asks for approved amendments only.
inline constexpr const char* kSettingsAlias = "РеестрПоправок.Настройки";
inline constexpr const char* kApprovedOnlyKey =
    "ТаблицаБалансировкиПоправок.ПрименятьТолькоУтвержденныеПоправки";
//! The register's stored scripts the load runs by name.
inline constexpr const char* kApplyAmendmentsScript =
    "РеестрПоправок.ПоправкиКЗакону.ПрименитьПоправки";
inline constexpr const char* kApplyRequestsScript =
    "РеестрПоправок.ПоправкиКЗакону.ПрименитьЗаявки";
//! The cache entries the load writes for the scripts and the detail of a sum.
inline constexpr const char* kCacheAmendment = "ПоправкаИД";
inline constexpr const char* kCacheRequest = "ЗаявкаИД";
inline constexpr const char* kCacheAssembly = "КодСборки";
inline constexpr const char* kCacheAmendments = "ПоправкиИД";
inline constexpr const char* kCacheEditing = "Редактируется";

//! The header fields of the basis grid, each over its column of every amount field.
struct TBalanceHeader {
  const char* Name;
  int Position;
  const char* Format;  //!< the column the header stands over ("%sUpd" of "ИзменениеСуммы")
};
const std::vector<TBalanceHeader>& BalanceHeaders();

//! The hidden keys as merge items: "name=value" as it stands, a bare name "name=NULL" (the
//! hidden level is summed away); with `fields`, only the names the set has.
std::string HiddenKeyItems(const std::string& hiddenKeys, const TStaticSet* fields = nullptr);

//! The operation data of the operations list's current record: the rows of its description
//! layer ("СлойОписания") in its update group, or its own detail object "ОписаниеОперации".
Ref<ILayer> OperationDataOf(const Ref<ILayer>& operations);

//! Adds the data of the shown operations ("Показать_Скрыть" = 1) of the manager's operations
//! list into "%sUpd" and "Count" of the current basis and, when `lowerBasis` and the chain has a
//! lower basis, the lower basis's final amounts into "%sDist" with its counts (only its rows with
//! "Count" above "CntRecFromNextBasis" when it counts rows of its own lower basis). The manager
//! comes back to the current basis and the list's filter is restored however the merge ends.
void GroupOperDataToBasis(const Ref<ITruncBalanceManItf>& manager, bool lowerBasis);

//! Merges a copy of the basis back into it with the final amounts of every amount field of the
//! params mapping: "%sEndBefore", "%sEnd", "%sEndAfter" and, with a lower basis, "%sNotDist".
void RecalcEndSums(const Ref<ILayer>& basis, const std::string& keysMapping,
                   const std::string& paramsMapping, bool lowerBasis);
}  // namespace Utruncbalancetable

//! "РеестрПоправок.ТаблицаБалансировкиПоправок.ПодготовитьСлой": rebuilds a basis layer with the
//! balancing columns of "ПоляСумм" and reloads its rows through the new layout ("Count" 1 each).
class TPrepareTruncBalanceTable : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TPrepareTruncBalanceTable, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ТаблицаБалансировкиПоправок.ПодготовитьСлой";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Sets "Count" to 1 in the record the layer event "ЗакачкаЗаписи" names ("Данные"), or in the
//! current record of "Слой" when the event names none. Not registered: the preparation connects
//! it while it pumps the stored rows back.
class TSetCountFldToBasisController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetCountFldToBasisController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…ГруппироватьДанныеОперацииКБазису": GroupOperDataToBasis of "Модель" with the lower basis.
class TGroupOperDataToBasisController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGroupOperDataToBasisController, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ТаблицаБалансировкиПоправок.ГруппироватьДанныеОперацииКБазису";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…ГруппироватьДанныеОперацииВБазис": carries the inserted or edited record of
//! "ДанныеОперации" into "%sUpd" and "Count" of "Базис" by its difference, guarded by the
//! manager's cache entry "Редактируется" ("МенеджерТаблицы").
class TGroupDataOperToBasisController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGroupDataOperToBasisController, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ТаблицаБалансировкиПоправок.ГруппироватьДанныеОперацииВБазис";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…СоздатьДатаСетОбщиеОстатки": the system layer "ИмяСлоя" opened empty as "ОбщиеОстатки".
class TCreateDataSetForGeneralBalanceController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateDataSetForGeneralBalanceController, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ТаблицаБалансировкиПоправок.СоздатьДатаСетОбщиеОстатки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "…ВычислитьОбщиеОстатки": one row per planning year of "Результат" with the final amounts of
//! "Доходы", "Источники" and "Расходы" and "Остаток" = sources + incomes − expenses.
class TCalcGeneralBalanceController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCalcGeneralBalanceController, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ТаблицаБалансировкиПоправок.ВычислитьОбщиеОстатки";
  void Perform(const Ref<IParamValues>& params) override;
};
