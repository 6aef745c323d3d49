// Controllers: the unit of behaviour the system connects to events and calls by registered name.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"

//! A controller: performs with a parameter set and writes its answers back into it.
class IController : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{FCA2957E-A7B7-4333-8956-8F4CCC625581}");
  //! Performs with `params`; answers are written into the same set.
  virtual void Perform(const Ref<IParamValues>& params) = 0;
};

//! A listener that guards users (rights, facial accounts, document states): switching its event
//! off (an object's DisableEvents, a delegate's Set_Disabled) leaves it running in its place among
//! the listeners, so a script that may switch events off cannot switch the check off with them.
class IGuardController : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{40952790-8DBE-4CA1-9585-069AFFCE3D52}");
};

//! A controller that runs a function: a small step of the caller's own hung on an event.
class TFunctionController : public TBaseObject, public virtual IController {
 public:
  using TBody = std::function<void(const Ref<IParamValues>&)>;
  explicit TFunctionController(TBody body) : body_(std::move(body)) {}
  void Perform(const Ref<IParamValues>& params) override {
    if (body_) body_(params);
  }

 private:
  TBody body_;
};

//! Converts a value on its way from a mapping's source into a controller's parameter.
class IValueConverter : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{BFE2B3C5-3E71-4A77-9FCB-5B8E6040A261}");
  //! The converted value of `value` into `result`.
  virtual void Convert(const Variant& value, Variant& result) = 0;
};

//! Turns a text into a value in a context.
class IValueParser : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{903A522B-E035-49C2-B974-0D9FEF326C5C}");
  //! The value of `text` read in `context` into `value`.
  virtual void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) = 0;
};

//! The controller registry's own face ("System.Controllers").
class IControllerFactory : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{BAC21D87-3501-47FC-BB2E-DF8859EFF549}");
  //! The controller of a name into `controller`; raises EControllerNotRegistered when none.
  virtual void GetController(const std::string& name, Ref<IController>& controller) = 0;
};

//! A required reference of a definition record that cannot be resolved (empty message).
class EUnresolvRef : public EBaseException {
 public:
  //! sender: the record's text; method: the getter that failed.
  EUnresolvRef(std::string sender, std::string method)
      : EBaseException(std::move(sender), "", std::move(method)) {}
  //! The same with a message naming what was not found.
  EUnresolvRef(std::string sender, const std::string& message, std::string method)
      : EBaseException(std::move(sender), message, std::move(method)) {}
  QUILLON_EXCEPTION_CLASS_NAME(EUnresolvRef)
};

//! No controller is registered or defined under a name: "Контроллер не зарегистрирован: " +
//! name. It is a kind of EClassNotSupported, so handlers of the registry's error catch it too.
class EControllerNotRegistered : public EClassNotSupported {
 public:
  explicit EControllerNotRegistered(const std::string& name)
      : EClassNotSupported(name), message_("Контроллер не зарегистрирован: " + name) {}
  const char* what() const noexcept override { return message_.c_str(); }
  QUILLON_EXCEPTION_CLASS_NAME(EControllerNotRegistered)

 private:
  std::string message_;
};

//! Pipeline steps that read each other's parameters in a cycle; the message is the given text.
class EPipelineCycleDefined : public EBaseException {
 public:
  explicit EPipelineCycleDefined(const std::string& text) : EBaseException(text) {}
  QUILLON_EXCEPTION_CLASS_NAME(EPipelineCycleDefined)
};

namespace Ucontrollersitf {

//! The name of the controller registry in the root.
inline constexpr const char* ControllersFactoryName = "System.Controllers";

//! The controller registered or defined under `name`, asked of the root registry as IController
//! (so that component replacements apply). Raises EControllerNotRegistered(name) when nothing
//! serves the name or the object served is not a controller; errors of the serving registry
//! (EClassNotSupported of a failed resolution) pass through.
Ref<IController> CreateController(const std::string& name);

//! Raises EParamNotFoundException with controller + ": не задан обязательный параметр \"" +
//! name + "\"" for the first of `names` that `params` lacks (a Null value counts as present;
//! names blank after trimming are skipped). Nothing else happens before the check.
void CheckRequiredParams(const std::string& controller, const Ref<IParamValues>& params,
                         const std::vector<std::string>& names);
//! The same with a list of names (no copy of them is made: controllers check their parameters
//! at every run).
void CheckRequiredParams(const std::string& controller, const Ref<IParamValues>& params,
                         std::initializer_list<std::string_view> names);

}  // namespace Ucontrollersitf
