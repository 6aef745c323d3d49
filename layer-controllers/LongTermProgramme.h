// The input forms of long-term target programmes (workplace server only): the reporting year of
// the header written into every detail record, and the assembly passed to the forms.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

namespace Ulongtermprogramme {
//! The form-parameter controller of the programme forms (an instance of
//! TAssignParamsToFormController under this name).
inline constexpr const char* kAssignParamsName = "ДЦП.ФормаВВода.ПередачаПараметровФормам";
//! Registers the two controllers in "System.Controllers", in order.
void RegisterLongTimePOPControllers();
//! What RegisterLongTimePOPControllers registers.
TRegisteredNames LongTimePOPControllersNames();
}  // namespace Ulongtermprogramme

//! "ДЦП.ФормаВВода.ПроставитьОтчетныйГодВДетализации": the header's "ОтчетныйГод" (0 when empty)
//! into "ОтчетныйГод" of every record of "Layer"; a layer without a header is left alone.
class TSetYearOfAccountToDetail : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetYearOfAccountToDetail, TBaseObject)
  static constexpr const char* RegisteredName = "ДЦП.ФормаВВода.ПроставитьОтчетныйГодВДетализации";
  void Perform(const Ref<IParamValues>& params) override;
};
