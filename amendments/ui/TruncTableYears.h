// The year selector of the amendments table: the sum fields the table describes (one per planning
// year) offered in a check-list button edit, and the user's choice turned into the list of sum
// fields the table's preparation shows ("ПолеСуммы").
#pragma once

#include <string>
#include <vector>

#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

//! "РеестрПоправок.ТаблицаПоправок.УстановитьСелекторГода": offers the sum fields of "ПоляСумм"
//! that the table "Слой" describes in the button edit behind the view "ОбъектВыбора" (lines
//! Caption=n, n the field's place in "ПоляСумм"), chooses them all, and answers "ПолеСуммы". Set
//! up again, the choices are replaced, never offered twice.
class TSetUpYearSelector : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetUpYearSelector, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ТаблицаПоправок.УстановитьСелекторГода";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "РеестрПоправок.ТаблицаПоправок.УстановитьГод": the chosen lines of the button edit as
//! "ПолеСуммы" (in the order of "ПоляСумм", whatever the order of the choice), "Текст" (the chosen
//! lines) and "Обработано" = true. A chosen line whose number is no integer is refused.
class TSetYear : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetYear, TBaseObject)
  static constexpr const char* RegisteredName = "РеестрПоправок.ТаблицаПоправок.УстановитьГод";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Utrunctableyears {
//! Registers the two controllers in "System.Controllers" (this library's start-up row runs it).
void Register();
//! The control class the controllers fill.
std::vector<std::string> ControlClasses();
}  // namespace Utrunctableyears
