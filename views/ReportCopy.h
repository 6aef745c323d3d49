// The report copy of a layer: a detached layer holding the source's rows without the header
// rows of grid grouping, for handing to a report.
#pragma once

#include <string>

#include "controllers/ControllerFactory.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

class TStaticSet;

//! "Платформа.Отчеты.КопироватьДанныеТаблицыДляВыводаВОтчет": "КопияТаблицы" := a clone of the
//! layer "Таблица" opened empty and filled with the source's visible ordinary rows (unmodified);
//! its index is the source's without "_AutoGroupData". The source's filter, index, current
//! record and controls are as before afterwards, also when the copy fails.
class TCopyTableDataForReport : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCopyTableDataForReport, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Отчеты.КопироватьДанныеТаблицыДляВыводаВОтчет";
  void Perform(const Ref<IParamValues>& params) override;

 protected:
  //! Copies the visible records of `source` into `copy`.
  virtual void Pump(TStaticSet& copy, TStaticSet& source);
};

namespace Ureportcopy {
//! The index of a copy: `names` (";"-joined) without the items "_AutoGroupData".
std::string IndexWithoutGrouping(const std::string& names);
//! Registers one instance of TCopyTableDataForReport in "System.Controllers".
void RegisterSupportOutputReportControllers();
//! What RegisterSupportOutputReportControllers registers.
TRegisteredNames SupportOutputReportControllersNames();
}  // namespace Ureportcopy
