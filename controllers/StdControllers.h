// The standard controllers of start-up: the general-purpose controllers every pipeline, controller
// connection and script can use by name (reading and writing objects by path, creating objects
// and parameter sets, choosing between two values, negating a value, iterating over a list of
// strings, finalizing, refreshing and destroying objects, the formula controllers, the pipeline
// step loader, running a script, connecting controllers and firing events), the factories of new
// variables objects and parameter sets, and the controller that does nothing.
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/events/Controller.h"

namespace Ustdcontrollers {

//! The standard controllers in their registration order.
const std::vector<Ucontrollerfactory::TControllerRow>& StdControllerRows();
//! Name of the root registry's factory of new variables objects.
inline constexpr const char* kVariablesFactoryName = "КоллекцияПараметровКом";
//! Name of the root registry's empty parameter set (every request gets a copy).
inline constexpr const char* kParamValuesPrototypeName = "КоллекцияПараметров";
//! Installs the standard caller of controller connections and the settings-registry source of
//! callers; registers the factory of new variables objects and the empty parameter set in the
//! root registry, then the standard controllers in order and the delayed-connection class.
void RegisterStdControllers();
//! What RegisterStdControllers registers.
TRegisteredNames StdControllerNames();

//! Registers "Платформа.КонтроллерБезДействия", the last registration of start-up.
void RegisterNoActionController();
//! What RegisterNoActionController registers.
TRegisteredNames NoActionControllerNames();

}  // namespace Ustdcontrollers

//! "КоллекцияПараметровКом": a new host variables object for every request, answered under the
//! requested interface. Every name is served; plain creation (without an interface) raises
//! ECreateObjectNotSupported with the name.
class TVariablesFactory : public TBaseObject, public virtual IObjectFactory {
 public:
  QUILLON_CLASS(TVariablesFactory, TBaseObject)
  Ref<IInterface> CreateObject(const std::string& name, const Ref<IParamValues>& params) override;
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object, const Ref<IParamValues>& params) override;
  bool ClassSupported(const std::string&) override { return true; }
};

//! "Платформа.Селектор": "Результат" := "ЗначениеЕслиДа" when "Условие" is true, else
//! "ЗначениеЕслиНет".
class TSelectorController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSelectorController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.Селектор";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ФинализироватьОбъект": finalizes "Объект" (nothing for Null or nil; the
//! interface-cast error for a value that is not a base object).
class TFinalizeObjectController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFinalizeObjectController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ФинализироватьОбъект";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ОбновитьОбъект": refreshes "Объект" when it can be refreshed; other values are
//! left alone.
class TRefreshObjectContoller : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRefreshObjectContoller, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ОбновитьОбъект";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.УничтожитьОбъектВКэше": finalizes the object at "ПутьВКэше" of "Кэш" and writes
//! Null there; a Null value changes nothing.
class TDestroyObjectInCacheController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDestroyObjectInCacheController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.УничтожитьОбъектВКэше";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.СоздатьПараметрыКом": "Результат" := a new host variables object holding a copy
//! of the variables of "ИсточникЗначений" when given.
class TCreateNewVariables : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateNewVariables, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.СоздатьПараметрыКом";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.СоздатьПараметры": "Результат" := a new parameter set from "ИсточникЗначений" (a
//! parameter set or a variables object), all of it or the names of "ИменаПараметров".
class TCreateNewParamValues : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateNewParamValues, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.СоздатьПараметры";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ОбработатьКаждуюСтрокуВСписке": performs "Обработчик" once per string of the
//! comma text "Строки", the string in the parameter named "ИмяПараметраСтроки" of one call set.
class TStringsIteratorController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TStringsIteratorController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ОбработатьКаждуюСтрокуВСписке";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.КонтроллерОтрицания": as a controller "Значение" := not "Значение" read as a
//! Boolean; as a value converter the negation of the value (logical or bitwise, VarNot).
class TBoolNegationConverter : public TBaseObject,
                               public virtual IController,
                               public virtual IValueConverter {
 public:
  QUILLON_CLASS(TBoolNegationConverter, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.КонтроллерОтрицания";
  void Perform(const Ref<IParamValues>& params) override;
  void Convert(const Variant& value, Variant& result) override;
};

//! "Платформа.КонтроллерБезДействия": a placeholder handler; performing it does nothing.
class TNoActionController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNoActionController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.КонтроллерБезДействия";
  void Perform(const Ref<IParamValues>&) override {}
};
