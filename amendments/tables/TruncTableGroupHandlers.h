// Values typed into a group row of the amendments table's operation columns: the grouping
// manager hands them to a handler registered per column, which spreads them over the group's
// rows (the grouping's own spreading and clearing, to the kopeck).
#pragma once

#include <string>

#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

//! Spreads a total typed into a group row over the selected rows by the weights of one field of
//! the table ("Колонка", "Грид", "СтароеЗначение" (required, not read: the old total comes from
//! the group row), "НовоеЗначение", "НовоеЗначениеТекст" (empty: the group is cleared),
//! "Запись": the group row's record). Answers "ВыполнитьПерегруппировку" = true. Used by the
//! amendments table and, with its own weight field, by the balancing table.
class TBalanceSumInTruncTable : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBalanceSumInTruncTable, TBaseObject)
  //! The weight field, found by name in the grid's data set at each edit.
  explicit TBalanceSumInTruncTable(std::string weightField)
      : weightField_(std::move(weightField)) {}
  const std::string& WeightField() const { return weightField_; }
  void Perform(const Ref<IParamValues>& params) override;

 private:
  std::string weightField_;
};

//! "РеестрПоправок.ТаблицаПоправок.ПодключитьОбработчикиГруппировки": gives the grouping manager
//! ("МенеджерГруппировки") a handler for the data column and the running-sum column of every
//! operation of "Таблица" and every sum field of "ПоляСумм" ("Поправки", "ОписанияОпераций"
//! required too). The weight of a running-sum column's spread is the calculator's first source
//! (the previous column of the chain).
class TConnectGroupHandlersForTruncTable : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectGroupHandlersForTruncTable, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ТаблицаПоправок.ПодключитьОбработчикиГруппировки";
  void Perform(const Ref<IParamValues>& params) override;
};
