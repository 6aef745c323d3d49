// Saving the amendments table: what the user types into an operation's data columns belongs to
// the operation's own data, not to the table. While the table's save collects its queries, the
// table's own main query is taken away and one layer modify query per operation is put in its
// place; each writes the current row's key and sum values back into the operation's data layer by
// key (a row whose values were all cleared deletes the operation's row). The operation layers are
// joined to the table, so the table's save writes them in its own unit of work: all of it is
// saved, or nothing.
#pragma once

#include <string>

#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class ITruncTableOperInfo;
class IUpdateQuery;

namespace Utrunctable {
//! The prefix of the save queries of the operations in the table's save-query collection (the
//! operation's "ИД" follows in decimal); the operation layers are joined to the table under the
//! same names.
inline constexpr const char* kOperationSavePrefix = "SaveOperation_";

//! The save query of one operation of the table: a layer modify query on the operation's data
//! layer (the layer its values are read from when applied), failure action 2 as the layer's record
//! queries carry, one row expected, written back by a processor that deletes a row whose values
//! all became empty. Its keys are the items K=V of the binding's "Маппинг.Ключи", under V over the
//! table's field K; its values one per chosen sum field F that "Маппинг.Параметры" maps (F=V),
//! under V over the table's column "F_opd_<ИД>" (the name the values are read from); for data
//! kept in a description layer, the operation's update group is a key too, so that a new row
//! belongs to the operation. The data layer, in the query's parameter set as "Слой", is indexed
//! on those keys in that order.
Ref<IUpdateQuery> BuildOperationSaveQuery(const Ref<ILayer>& table, ITruncTableOperInfo& info,
                                          const std::string& sumFields);
}  // namespace Utrunctable

//! "РеестрПоправок.ТаблицаПоправок.СформироватьЗапросНаСохранениеОпераций", on the table's
//! "ФормированиеЗапросовНаИзменение": with at least one operation column, the table's "Основной"
//! is set to none and "Запросы" gains "SaveOperation_<ИД>" per operation (BuildOperationSaveQuery
//! of "ПолеСуммы"); each operation's data layer is joined to the table under the same name (the
//! joins of an earlier save dropped first), so that the table's save writes them in its unit of
//! work. A table without operation columns keeps its queries.
class TCreateModifyQueryForTruncTable : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateModifyQueryForTruncTable, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ТаблицаПоправок.СформироватьЗапросНаСохранениеОпераций";
  void Perform(const Ref<IParamValues>& params) override;
};
