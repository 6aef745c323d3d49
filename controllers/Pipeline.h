// Pipelines: a controller made of steps, each a caller of a named controller, run in priority
// order and after the steps whose parameters they read.
#pragma once

#include <functional>
#include <string>

#include "controllers/ControllerDefs.h"
#include "controllers/StdControllerCaller.h"

//! A pipeline. During a run the call's parameters hold "$Pipeline.Params" (step identifier →
//! that step's own parameter set) and "$Pipeline.ControllerParams" (the set of the step being
//! performed); both are Null after the run, also after a failing one.
class TPipeline2 : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TPipeline2, TBaseObject)
  //! Name of the map of step parameter sets in the call's parameters.
  static constexpr const char* PipelineParamsName = "$Pipeline.Params";
  //! Name of the performed step's parameter set in the call's parameters.
  static constexpr const char* ControllerParamsName = "$Pipeline.ControllerParams";

  TPipeline2() = default;
  //! Builds the steps of `stepDefs` (IPipelineControllerDef elements) with `owner` as the
  //! container of every step; raises EPipelineCycleDefined for steps reading each other and the
  //! registry's error for an unknown controller.
  TPipeline2(const Ref<IList>& stepDefs, Ref<IInterface> owner);

  void Perform(const Ref<IParamValues>& params) override;
  //! The step identifiers in run order.
  std::vector<std::string> StepIdentifiers();

 protected:
  void DoFinalize() override;

 private:
  Ref<IInterface> owner_;
  Ref<TInterfaceMap> steps_ = MakeRef<TInterfaceMap>();
};

//! "Платформа.Контроллеры.Конвейеры.ЗагрузчикОписанийКонвейеров": appends the step definitions
//! of the pipeline "НаименованиеКонтроллера" to the list "Описание".
class TPipeDefLoaderController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TPipeDefLoaderController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName =
      "Платформа.Контроллеры.Конвейеры.ЗагрузчикОписанийКонвейеров";
  //! Finds a controller definition by its registered name (case ignored); nil when none.
  using TDefinitionSource = std::function<Ref<IControllerDef>(const std::string& name)>;
  //! Installs where definitions are looked up (the stored controller definitions); nil removes
  //! it, and then no pipeline is known.
  static void SetDefinitionSource(TDefinitionSource source);

  //! Raises EClassNotSupported("TPipeDefLoaderController") for a name that is no pipeline.
  void Perform(const Ref<IParamValues>& params) override;
};
