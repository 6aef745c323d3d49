// The system's controller callers: the standard caller, which reads and writes its container,
// the object registry and the call's parameters by object path, and the caller of a pipeline
// step, which also reads the parameter sets of earlier steps.
#pragma once

#include <string>

#include "platform/events/ControllerCaller.h"
#include "platform/events/InterfaceMap.h"

//! What a standard caller tells about itself.
class IStdControllerCaller : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6A1E0C52-3F1B-4C55-9D0B-7B0E5E3C1A21}");
  //! The wrapped controller.
  virtual Ref<IController> GetController() = 0;
  //! The copy of the connection definition kept for dynamic paths, or nil.
  virtual Ref<IControllerConnectionDef> GetConnectionDef() = 0;
  //! The container the sources "Контейнер" and "" refer to, or nil.
  virtual Ref<IInterface> GetContainer() = 0;
};

//! A container a caller holds without keeping it alive (the container holds the caller, through
//! the events it hangs on): callers read and write the object it stands for.
class IWeakContainer : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0E5C2B8A-94D1-4F37-A6B2-7D3F1C9E8A40}");
  //! The object, or nil once it is gone.
  virtual Ref<IInterface> Get_Object() = 0;
};

//! A weak stand-in for a container.
class TWeakContainer : public TInterfacedObject, public virtual IWeakContainer {
 public:
  //! A stand-in for `object` (not nil).
  explicit TWeakContainer(const Ref<IInterface>& object) : object_(object) {}
  Ref<IInterface> Get_Object() override { return object_.Lock(); }

 private:
  WeakRef<IInterface> object_;
};

//! The standard caller. Sources: "" and "Контейнер" (object path from the container; no value
//! without one), "Фабрика" (object path from the object registry), "Параметры" (object path in
//! the call's parameters; written directly for a plain name), the base's for the rest.
class TStdControllerCaller : public TAbstractControllerCaller, public virtual IStdControllerCaller {
 public:
  QUILLON_CLASS(TStdControllerCaller, TAbstractControllerCaller)
  TStdControllerCaller() = default;
  //! A caller of `controller` with the mappings of `mappingText` over `container` (may be nil).
  TStdControllerCaller(Ref<IInterface> container, const std::string& mappingText,
                       Ref<IController> controller);

  Ref<IController> GetController() override { return TAbstractControllerCaller::GetController(); }
  Ref<IControllerConnectionDef> GetConnectionDef() override;
  //! The container (the object a weak stand-in stands for; nil once it is gone).
  Ref<IInterface> GetContainer() override;
  //! Keeps a copy of `def` (nil drops the kept one).
  void SetConnectionDef(const Ref<IControllerConnectionDef>& def);

  bool GetValueFromSource(const Ref<IParamValues>& params, const std::string& sourceName,
                          Variant& value, const std::string& sourceString) override;
  void SetValueToSource(const Ref<IParamValues>& params, const std::string& sourceName,
                        const Variant& value, const std::string& sourceString) override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IInterface> container_;
  Ref<TControllerConnectionDefImpl> def_;
};

//! The caller of a pipeline step: performs the step's own parameter set
//! ("$Pipeline.ControllerParams") and reads other steps' sets by step identifier.
class TPipelineControllerCaller : public TStdControllerCaller {
 public:
  QUILLON_CLASS(TPipelineControllerCaller, TStdControllerCaller)
  TPipelineControllerCaller() = default;
  //! A step caller over `container` with a call condition and mappings (both may be empty).
  TPipelineControllerCaller(Ref<IInterface> container, const std::string& condition,
                            const Ref<IList>& paramsMapping, Ref<IController> controller);

  Ref<IParamValues> GetParamsForCall(const Ref<IParamValues>& params) override;
  bool GetValueFromSource(const Ref<IParamValues>& params, const std::string& sourceName,
                          Variant& value, const std::string& sourceString) override;
};

namespace Ustdcontrollercaller {
//! Installs the standard caller as the caller factory of evented objects (ConnectController1)
//! and the host's settings as the source "Реестр" of callers.
void RegisterControllerCallers();
}  // namespace Ustdcontrollercaller
