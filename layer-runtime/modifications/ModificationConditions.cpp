/*
 * Restricts which rows a layer of layer data reads and carries the related parameters from one
 * context to another. InstallModificationHandlers registers a connector by name, and the connector
 * attaches three controllers to each suitable prototype it is given.
 * TModificationCommonLayerCondition turns context variables into conditions on the rows, while the
 * two parameter controllers copy versions, key values and the with-base variable from a source to
 * a receiver. The connector has to be installed before prototypes are made, since layers get these
 * controllers from their prototype.
 */
#include "layer-runtime/modifications/ModificationConditions.h"

#include "controllers/VariablesObject.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/manager/PrototypeConnector.h"
#include "layer-runtime/versions/VersionSelection.h"
#include "platform/core/Text.h"
#include "platform/events/DocCondition.h"

#include <charconv>

namespace {

//! Whether a layer keeps its rows in a table of the layer-data class.
bool IsLayerDataLayer(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  return description && Ulayeritf::IsTableOfLayerDataClass(description->TableName());
}

//! The names of the key fields of a layer (role 1), in field order.
std::vector<std::string> KeyFieldNames(const Ref<ILayerDescription>& description) {
  std::vector<std::string> names = Text::CommaTextSplit(description->GetKeyFieldList());
  // The key list ends with "LayerVersion" (versioned layers) and "LayerRef", which are no
  // fields of role 1.
  if (!names.empty()) names.pop_back();
  // "LayerRef" went first, being last in the list; this drops "LayerVersion". The list
  // "Код,LayerVersion,LayerRef" leaves "Код", and so does "Код,LayerRef" for an unversioned layer.
  if (description->UseVersions() && !names.empty()) names.pop_back();
  return names;
}

void CopyIfPresent(const Ref<IVariables>& source, const Ref<IVariables>& receiver,
                   const std::string& name) {
  // A name missing in the source leaves the receiver's own value untouched instead of clearing it.
  if (source->Exists(name)) receiver->SetValue(name, source->GetValue(name));
}

//! The connector of the layers manager: the handlers of every new prototype.
class TModificationHandlersConnector : public TBaseObject, public virtual IPrototypeConnector {
 public:
  QUILLON_CLASS(TModificationHandlersConnector, TBaseObject)
  void ConnectToPrototype(const Ref<ILayer>& prototype) override {
    Umodifications::ConnectModificationLayerHandlers(prototype);
  }
};

}  // namespace

namespace Umodifications {

void ConnectModificationLayerHandlers(const Ref<ILayer>& layer) {
  // Layers kept in other tables get none of the three controllers, so their reads and parameter
  // passing stay unchanged.
  if (!IsLayerDataLayer(layer)) return;
  layer->ConnectController("ПолучениеОграниченийДляСлоя",
                           Ref<IController>(MakeRef<TModificationCommonLayerCondition>()));
  layer->ConnectController(kAmendmentParamsEvent,
                           Ref<IController>(MakeRef<TModificationAssignParamsController>()));
  layer->ConnectController("ПередачаПараметров",
                           Ref<IController>(MakeRef<TModificationAssignParamsCommonController>()));
}

bool IsNonZeroInteger(const std::string& text) {
  const std::string trimmed = Text::Trim(text);
  // Besides rejecting blank text, this keeps the read of *begin below within the string.
  if (trimmed.empty()) return false;
  long long value = 0;
  const char* begin = trimmed.data();
  const char* end = begin + trimmed.size();
  // std::from_chars accepts a leading minus but no plus, so the plus is skipped by hand.
  if (*begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // The whole text must be a number that fits long long: "12a" stops early and an overflowing
  // number sets error, and both answer false.
  if (error != std::errc() || stop != end) return false;
  return value != 0;
}

void InstallModificationHandlers() {
  Uprototypeconnector::Install(Uprototypeconnector::kModificationHandlers,
                               Ref<IPrototypeConnector>(MakeRef<TModificationHandlersConnector>()));
}

}  // namespace Umodifications

// Answers by the event's flag: flag 1 yields the restriction to rows with a null UpdateGroupIndex,
// flag 0 the optional one that leaves out rows by UpdateStatus. On any other path condition stays
// nil.
void TModificationCommonLayerCondition::GetCondition(const Ref<IConditionEvent>& event,
                                                     Ref<IDocCondition>& condition) {
  condition = nullptr;
  Ref<IVariables> context = event->Get_Context();
  if (event->Get_Flag() == 1) {
    if (!IsLayerDataLayer(Supports<ILayer>(event->Get_Sender()))) return;
    // Either variable in the context lifts the restriction, so rows with a filled UpdateGroupIndex
    // are read too.
    if (Ulayerhelpers::ParamIsSet(context, Umodifications::kUpdateGroupVar) ||
        Ulayerhelpers::ParamIsSet(context, Umodifications::kWithBaseVar))
      return;
    Ref<IAdvancedConditionConstructor> constructor = Ulayerhelpers::ConditionConstructor();
    condition = constructor->CreateCondition(
        coIsNull, {Ref<IInterface>(constructor->CreateFieldOperand("UpdateGroupIndex"))});
    return;
  }
  if (event->Get_Flag() != 0 || !context || !context->Exists(Umodifications::kHideDeletedVar))
    return;
  const Variant value = context->GetValue(Umodifications::kHideDeletedVar);
  // An empty value, an interface, "0" or text that is no integer adds no condition; "1" or "-1"
  // does.
  if (value.IsClear() || value.IsInterface() || !Umodifications::IsNonZeroInteger(value.AsString()))
    return;
  Ref<IAdvancedConditionConstructor> constructor = Ulayerhelpers::ConditionConstructor();
  Ref<IDocCondition> deleted = constructor->CreateCondition(
      coIn, {Ref<IInterface>(constructor->CreateFieldOperand("UpdateStatus")),
             Ref<IInterface>(constructor->CreateValueOperand(Variant(3)))});
  // The result reads as NOT (UpdateStatus IN (3)), which leaves out the rows whose status is 3.
  condition = constructor->CreateCondition(coNot, {Ref<IInterface>(deleted)});
}

void TModificationAssignParamsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Слой", "ПараметрыИсточника", "ПараметрыПриемника"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<IVariables> source = params->Get_AsItf<IVariables>("ПараметрыИсточника");
  Ref<IVariables> receiver = params->Get_AsItf<IVariables>("ПараметрыПриемника");
  if (!source || !receiver) return;
  // The versions go on exactly as the layer passes them to itself.
  auto event = MakeRef<TAssignParamsEvent>(Ref<IInterface>(layer), 0, receiver, source);
  // The versions module's own listener does the copying through an event built here, so the rule
  // for versions is kept in one place.
  MakeRef<TSelfLayerVersionAssignParamsListener>()->Perform(TParamValues::Create(
      {{"ОписаниеПередачи", Ref<IInterface>(static_cast<IAssignParamsEvent*>(event.get()))}}));
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  // Without a description the key fields are unknown, so only the versions have been passed on.
  if (!description) return;
  // For a key field "Код" the variables "$Layer.Код" and "$Layer.Код.Ограничение" are copied, each
  // only if the source has it.
  for (const std::string& name : KeyFieldNames(description)) {
    CopyIfPresent(source, receiver, "$Layer." + name);
    CopyIfPresent(source, receiver, "$Layer." + name + ".Ограничение");
  }
}

void TModificationAssignParamsCommonController::Handle(const Ref<IAssignParamsEvent>& event) {
  // Other variants of parameter passing leave the receiver without the with-base variable.
  if (event->Get_Variant() != 6) return;
  Ref<IVariables> source = Supports<IVariables>(event->Get_Source());
  Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver());
  if (!source || !receiver || !Ulayerhelpers::ParamIsSet(source, Umodifications::kWithBaseVar))
    return;
  // When the receiver later serves as an event's context, this value makes GetCondition skip the
  // UpdateGroupIndex restriction there as well.
  receiver->SetValue(Umodifications::kWithBaseVar, source->GetValue(Umodifications::kWithBaseVar));
}
