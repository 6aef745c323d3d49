// Filtering a layer by the fields of its details, also details of details: a record of the
// layer stays when its detail along each filtered path holds at least one record meeting the
// conditions set for that path. The layer's data set needs the integer field "FilterSign"
// (added before it opens by "Платформа.Слои.ДобавитьПолеПризнакФильтрации").
//
// Filter parameters (host variables): "$Filter." + F = value of a condition on field F,
// "$Filter." + F + ".Ограничение" = its operation, "$Filter." + D = nested variables of the
// detail D (whose names carry the whole prefix, "$Filter." + D + "." + F).
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

namespace Ufilterbydetail {
//! The filter condition of a field F with value V, operation O (empty: none), mask and field
//! type. Values enter the text as literals of the filter language (quoted, with their quotes
//! doubled; a number of a numeric field as a number; an "IN" list item by item); only the
//! operations "IN", "STARTING", "CONTAINING", "NULL", "BETWEEN", "<>", "=", ">", ">=", "<",
//! "<=" and "LIKE" are known, any other raises.
//! `numeric`: the field's data-set column holds numbers.
std::string FieldCondition(const std::string& field, const std::string& value,
                           const std::string& operation, const std::string& mask, int fieldType,
                           bool numeric);

//! Registers the two controllers (one instance each).
void RegisterFilterByDetailControllers();
//! What RegisterFilterByDetailControllers registers.
TRegisteredNames FilterByDetailControllerNames();
}  // namespace Ufilterbydetail

//! Filters a layer by its detail fields. Each call keeps its own layer and caches; the caches
//! are handed over through "Кэш" ("КэшСлоев", "КэшМаппинга") when the caller gives one.
class TSetLayerFilterByDetail : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetLayerFilterByDetail, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ФильтрПоПолямДетали";
  //! "Слой" (ILayer), "ПараметрыФильтрации" (host variables), "Кэш" (optional object cache).
  void Perform(const Ref<IParamValues>& params) override;
};

//! Adds the integer field "FilterSign" to a closed layer data set that lacks it.
class TAddFieldFilterSign : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddFieldFilterSign, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ДобавитьПолеПризнакФильтрации";
  //! "Слой" (ILayer).
  void Perform(const Ref<IParamValues>& params) override;
};
