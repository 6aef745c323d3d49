// The operations' stored values in the amendments table: once the columns are laid out
// (TruncTable.h), each operation's data is merged into its data columns by key, the keys only
// operations know become rows of their own, and the running sums are recomputed.
#pragma once

#include <string>
#include <vector>

#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

namespace Utrunctable {
//! The merge template of one operation: "insert=true;default=false;keys=K,…;K=V;…;F_opd_O=Sum(S);…"
//! of the binding's "Маппинг.Ключи" (K=V items; hidden keys are no merge keys but are copied) and
//! "Маппинг.Параметры" (F=S items; only the chosen sum fields, whole names, take part).
std::string OperationMergeTemplate(const std::string& keys, const std::string& params,
                                   const std::vector<std::string>& sumFields,
                                   const std::vector<std::string>& hidden, int operationID);
}  // namespace Utrunctable

//! "РеестрПоправок.ТаблицаПоправок.ПрименитьПоправки": merges every operation's stored values
//! (Utrunctableoperations::OperationValues) into its data columns of "Таблица" for the sum fields
//! of "ПолеСуммы", adds the rows only operations know (no "ID"), computes their formula fields and
//! the calculators their keys trigger, and recomputes the running sums. Applying is idempotent:
//! each operation's columns, and the rows only operations added, are cleared before the merge, so a
//! table prepared again (its rows back from the preparation's copy with their columns filled)
//! does not show the values twice.
class TApplyOperationsInTruncTable : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TApplyOperationsInTruncTable, TBaseObject)
  static constexpr const char* RegisteredName = "РеестрПоправок.ТаблицаПоправок.ПрименитьПоправки";
  void Perform(const Ref<IParamValues>& params) override;
};
