/*
 * Turns step definitions into an ordered map of callers and runs them over one shared parameter
 * set. The constructor sorts the definitions by priority and hands them to TStepBuilder, which
 * places the sources of a step ahead of it and makes the callers. Perform then gives every step a
 * fresh parameter set, and later steps read the results of earlier ones from these sets. The
 * loader controller stands apart: it appends a pipeline's definitions to a list, using a lookup
 * function installed beforehand.
 */
#include "controllers/Pipeline.h"

#include <algorithm>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/CallDepth.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"

namespace {

//! Adds the steps of a sorted definition list, every step after the steps it reads.
class TStepBuilder {
 public:
  TStepBuilder(std::vector<Ref<IPipelineControllerDef>> sorted, Ref<IInterface> owner,
               TInterfaceMap& steps)
      : sorted_(std::move(sorted)), owner_(std::move(owner)), steps_(steps) {}

  void AddAll() {
    for (size_t i = 0; i < sorted_.size(); ++i) AddStep(i);
  }

 private:
  static bool Holds(const std::vector<IPipelineControllerDef*>& list, IPipelineControllerDef* d) {
    return std::find(list.begin(), list.end(), d) != list.end();
  }

  //! Position of the first step whose identifier is `name` (case ignored), or -1.
  long Find(const std::string& name) const {
    for (size_t i = 0; i < sorted_.size(); ++i)
      if (Text::SameText(sorted_[i]->Get_Identifier(), name)) return static_cast<long>(i);
    return -1;
  }

  // Works depth first. With A (priority 10) reading B (priority 5), AddStep(0) recurses into B
  // before adding A, so the run order is B, A, and the later AddStep(1) returns at once.
  void AddStep(size_t position) {
    IPipelineControllerDef* def = sorted_[position].get();
    // visiting_ is the chain of steps still waiting for their sources. Meeting one of them again,
    // even a step that reads itself, would recurse without end.
    if (Holds(visiting_, def)) throw EPipelineCycleDefined("[неизвестный контроллер]");
    if (Holds(added_, def)) return;
    Ref<IList> passing = def->Get_ParamsPassing();
    for (int i = 0; passing && i < passing->Size(); ++i) {
      Ref<ICallerParamMappingDef> mapping = Supports<ICallerParamMappingDef>(passing->Get(i));
      if (!mapping || mapping->Get_SourceName().empty()) continue;
      const long source = Find(mapping->Get_SourceName());
      // A name that matches no step, such as "Параметры", is resolved by the caller during the run
      // and does not affect the order.
      if (source < 0) continue;
      visiting_.push_back(def);
      AddStep(static_cast<size_t>(source));
      visiting_.pop_back();
    }
    std::string identifier = def->Get_Identifier();
    // Numbered by place in the run order: an unnamed step added after two others becomes "_3".
    if (identifier.empty()) identifier = "_" + std::to_string(steps_.Count() + 1);
    Ref<IController> controller = Ucontrollersitf::CreateController(def->Get_ControllerName());
    auto caller =
        MakeRef<TPipelineControllerCaller>(owner_, def->Get_Condition(), passing, controller);
    steps_.Put(identifier, Ref<IInterface>(Ref<IController>(caller)));
    added_.push_back(def);
  }

  std::vector<Ref<IPipelineControllerDef>> sorted_;
  Ref<IInterface> owner_;
  TInterfaceMap& steps_;
  // Plain pointers suffice, since sorted_ keeps the definitions referenced as long as the builder
  // lives.
  std::vector<IPipelineControllerDef*> added_, visiting_;
};

}  // namespace

TPipeline2::TPipeline2(const Ref<IList>& stepDefs, Ref<IInterface> owner)
    : owner_(std::move(owner)) {
  std::vector<Ref<IPipelineControllerDef>> sorted;
  for (int i = 0; stepDefs && i < stepDefs->Size(); ++i) {
    Ref<IPipelineControllerDef> def = Supports<IPipelineControllerDef>(stepDefs->Get(i));
    if (!def) throw EInvalidCast();
    sorted.push_back(def);
  }
  // Highest priority first; equal priorities keep their order of definition.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a->Get_Priority() > b->Get_Priority();
  });
  TStepBuilder(std::move(sorted), owner_, *steps_).AddAll();
}

void TPipeline2::Perform(const Ref<IParamValues>& given) {
  std::string steps;
  for (const std::string& id : StepIdentifiers()) steps += (steps.empty() ? "" : ", ") + id;
  TCallDepthGuard depth("конвейер [" + steps + "]");
  const Ref<IParamValues> params = given ? given : Ref<IParamValues>(MakeRef<TParamValues>());
  // Keeps the pipeline alive until the run ends, even if a step drops the last outside reference
  // to it.
  Ref<IController> self(this);
  auto stepParams = MakeRef<TInterfaceMap>();
  for (int i = 0; i < steps_->Count(); ++i)
    stepParams->Put(steps_->Get_Key(i),
                    Ref<IInterface>(Ref<IParamValues>(MakeRef<TParamValues>())));
  params->Set_AsItf(PipelineParamsName, Ref<IInterface>(Ref<IInterfaceMap>(stepParams)));
  try {
    for (int i = 0; i < steps_->Count(); ++i) {
      // The second map was filled from the keys of the first in the same order, so one index picks
      // a step and its set.
      params->Set_AsItf(ControllerParamsName, stepParams->Get_Value(i));
      Ref<IController> step = Supports<IController>(steps_->Get_Value(i));
      step->Perform(params);
    }
  } catch (...) {
    // A failing step ends the run: later steps are not performed, and what earlier ones wrote
    // elsewhere stays.
    params->Set_Value(PipelineParamsName, Variant::Null());
    params->Set_Value(ControllerParamsName, Variant::Null());
    throw;
  }
  params->Set_Value(PipelineParamsName, Variant::Null());
  params->Set_Value(ControllerParamsName, Variant::Null());
}

std::vector<std::string> TPipeline2::StepIdentifiers() {
  std::vector<std::string> ids;
  for (int i = 0; i < steps_->Count(); ++i) ids.push_back(steps_->Get_Key(i));
  return ids;
}

void TPipeline2::DoFinalize() {
  owner_ = nullptr;
  steps_->Clear();
  TBaseObject::DoFinalize();
}

namespace {
TPipeDefLoaderController::TDefinitionSource& DefinitionSource() {
  // Created at first use, so a source can be installed even during static initialization of
  // another unit.
  static TPipeDefLoaderController::TDefinitionSource source;
  return source;
}
}  // namespace

void TPipeDefLoaderController::SetDefinitionSource(TDefinitionSource source) {
  DefinitionSource() = std::move(source);
}

void TPipeDefLoaderController::Perform(const Ref<IParamValues>& params) {
  Ref<IList> target = params->Get_AsItf<IList>("Описание");
  const std::string name = params->Get_AsString("НаименованиеКонтроллера");
  // Calling an empty std::function would throw std::bad_function_call; without a source the name
  // counts as unknown instead.
  Ref<IControllerDef> found = DefinitionSource() ? DefinitionSource()(name) : nullptr;
  Ref<IPipelineDef> pipeline = Supports<IPipelineDef>(found);
  if (!pipeline) throw EClassNotSupported(ClassName());
  // Without a list to fill there is nothing to collect into; the lookup above still reports an
  // unknown name.
  if (!target) return;
  Ref<IList> structure = pipeline->Get_Structure();
  for (int i = 0; structure && i < structure->Size(); ++i) target->Add(structure->Get(i));
}
