// Totals layers: a companion layer of a grid's layer whose rows hold the sums of the main
// layer's money fields, keyed by "_total_type" (1 over all records, 2 over the records that
// pass the grid's filter). Three named controllers shape it, compute its rows and keep them up
// to date when one record of the main layer changes.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

class ILayerFieldsDescription;

namespace Ulayertotals {
//! The key field of the rows of a totals layer.
constexpr const char* kTotalTypeField = "_total_type";
//! The merge rule of the sums: "default=false" followed by ";F=sum(F)" for each field
//! of type 4 whose aggregate function is "sum", in the order of the description; their names go
//! to `summed`.
std::string BuildTotalsSumSpec(const Ref<ILayerFieldsDescription>& fields,
                               std::vector<std::string>& summed);
}  // namespace Ulayertotals

//! "Платформа.Слои.РасчетИтогов.ПодготовитьСлойИтогов": gives "СлойИтогов" the fields of "Слой"
//! and the key field "_total_type", opens it empty and forbids editing it.
class TPrepareTotalsLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TPrepareTotalsLayer, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.РасчетИтогов.ПодготовитьСлойИтогов";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.РасчетИтогов.ВычислитьСтрокиИтогов": computes the rows of "СлойИтогов" over
//! the data of "Слой" for the kinds of "ТипыИтогов" (bit 1: all records, bit 2: the filtered
//! ones, only while a filter text is in force). Grid grouping rows never count; null sums are 0.
//! The main data's filter, record filter, position, notifications and controls are as they were
//! afterwards, also when the merge fails.
class TCalcTotalsByLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCalcTotalsByLayer, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.РасчетИтогов.ВычислитьСтрокиИтогов";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.РасчетИтогов.ОбновитьСтрокиИтоговНаИзменениеЗаписи": moves the non-null
//! totals by the change of the current record of "Слой" (its values against the old ones), or
//! back by it when "ОменаИзменений" is true. The filtered row moves by the old values only when
//! the record passed the filter before the change, and by the new ones only when it passes now.
class TRecalcTotalsByLayerOnPost : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRecalcTotalsByLayerOnPost, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.РасчетИтогов.ОбновитьСтрокиИтоговНаИзменениеЗаписи";
  void Perform(const Ref<IParamValues>& params) override;
};
