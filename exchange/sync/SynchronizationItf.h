// The face of the export and import engine: an evented object whose named events decide which
// fields travel, how references are written, what the root is called and where a missing
// component comes from. Callers fetch it by its registered name and pass it on as "Менеджер".
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/ParamValues.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/xml/XmlDocument.h"

class IVariables;

namespace Usynchronization {
//! The registered name of the manager (a prototype: every request gets a new manager).
inline constexpr const char* kSynchronizationManagerName =
    "Платформа.Синхронизация.МенеджерСинхронизации";
}  // namespace Usynchronization

//! The export and import engine. Its events are reached through the connection points it
//! derives; its own methods follow in their fixed order.
class ISynchronizationManager : public virtual IObject, public virtual IConnectionPoints {
 public:
  QUILLON_INTERFACE_ID("{A6A6EFC4-09F9-4FED-9AB4-6673F0C1D24B}");
  //! Fires the manager's event of that name with the set; handlers answer into the same set.
  virtual void FireSyncEvent(const std::string& eventName, const Ref<IParamValues>& params) = 0;
  //! The text of "NaturalKey" of the layer's current record.
  virtual std::string GetNaturalKey(const Ref<ILayer>& layer) = 0;
  //! The natural-key text of an "Объект" element for the layer's description.
  virtual std::string CalcElementNaturalKey(const TXmlElement& element,
                                            const Ref<ILayer>& layer) = 0;
  //! Imports exchange documents.
  virtual void Import(const Ref<IParamValues>& params) = 0;
  //! Exports layer records.
  virtual void Export(const Ref<IParamValues>& params) = 0;
  //! A parameter: the cached answer, else the answer of "ПолучениеПараметра" (null: none).
  virtual Variant GetParameter(const std::string& name) = 0;
  //! GetParameter, or `defaultValue` when that gives null.
  virtual Variant GetParameterDef(const std::string& name, const Variant& defaultValue) = 0;
  //! The layer of an alias in an opening context, from the layer cache or opened anew.
  virtual void OpenLayer(const std::string& alias, const Ref<IVariables>& params,
                         Ref<ILayer>& layer) = 0;
};
