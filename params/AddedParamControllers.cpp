/*
 * Builds filter parameters at run time and puts them into a caller's collection. Each controller
 * receives its inputs as named values, checks that the required ones are there and then works on
 * the collection passed among them. The version controller makes its parameter outside the
 * collection and adds it once its pick list is filled. The state controller instead delegates
 * creation to the third controller and fills the list afterwards, reading the new parameter back
 * from the value set they share.
 */
#include "params/AddedParamControllers.h"

#include <string>

#include "layer-model/LayerDescription.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/versions/VersionDefs.h"
#include "layer-runtime/versions/VersionsHelper.h"
#include "params/ConstraintParams.h"
#include "params/ParamResultControllers.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"
#include "workflow/StateInterfaces.h"
#include "workflow/StatefulDocuments.h"

using Uparamvalues::ParamOf;

namespace {

// Raises EInvalidCast both for a value that is no interface and for an object of another kind, so
// callers never get nil.
Ref<IConstraintParams> CollectionParam(const Ref<IParamValues>& params, const char* name) {
  const Variant given = params->Get_Value(name);
  Ref<IConstraintParams> collection =
      given.IsInterface() ? Supports<IConstraintParams>(given.AsInterface()) : nullptr;
  if (!collection) throw EInvalidCast();
  return collection;
}

//! One pick-list item "caption=code", quoted as comma text wants it.
std::string PickItem(const std::string& caption, int code) {
  // The pair is joined as a single element, so a comma inside a caption does not split the item in
  // two.
  return Text::CommaTextJoin({caption + "=" + std::to_string(code)});
}

}  // namespace

namespace Uaddedparams {

Ref<IParamDescription> InitialisedOfKind(const std::string& kind, const std::string& className) {
  // With nil for the collection the parameter belongs to none yet; the caller has to attach it.
  Ref<IParamDescription> param = Uconstraintparams::CreateParamByDescription(nullptr, kind);
  if (!param) throw EBaseException(className, "Нет описания параметра " + kind, "Perform");
  param->Initialize(Variant::Null());
  return param;
}

}  // namespace Uaddedparams

using Uaddedparams::InitialisedOfKind;

void TAddVersionParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ПараметрСлой", "КоллекцияПараметров"});
  Ref<IParamDescription> layerParam = ParamOf(params, "ПараметрСлой");
  Ref<IConstraintParams> collection = CollectionParam(params, "КоллекцияПараметров");
  const Variant value = layerParam->GetValue();
  const std::string text = Text::Trim(VarToStr(value));
  // Read first: a value that is no identifier raises before the collection changes.
  const int layerId = text.empty() ? 0 : static_cast<int>(Text::StrToInt(text));
  // Deleting before the checks below means each early return leaves no version list from a
  // previously chosen layer.
  collection->DeleteParam(Uaddedparams::kVersionParam);
  if (text.empty()) return;

  Ref<ILayer> layer = GetLayersManager()->CreateSystemLayer(Variant(layerId));
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  if (!description) return;
  Ref<IList> versions;
  TVersionsHelper().GetLayerVersions(description->Alias(), versions);
  if (!versions || versions->Size() == 0) return;

  Ref<IParamDescription> version = InitialisedOfKind(Uaddedparams::kVersionKind, ClassName());
  version->SetName(Uaddedparams::kVersionParam);
  version->SetCaption("Версия данных");
  if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(version))
    points->ConnectController(Uconstraintparams::kGetResult,
                              Ref<IController>(MakeRef<TGetResultParamVersionController>()));
  // The version number serves as the item's code, so the value set for the current version matches
  // its own item. Version 3 named Base, if current, is listed as "Текущая версия: Base=3";
  // otherwise as "Base - 3=3". When no version is marked current, no value is set here.
  for (int i = 0; i < versions->Size(); ++i) {
    Ref<IVersionDef> def = Supports<IVersionDef>(versions->Get(i));
    if (!def) continue;
    const int number = def->Get_Number();
    if (def->Get_IsCurrent()) {
      version->SetValue(Variant(number));
      version->AddValueListItems(PickItem("Текущая версия: " + def->Get_Name(), number));
    } else {
      version->AddValueListItems(
          PickItem(def->Get_Name() + " - " + std::to_string(number), number));
    }
  }
  collection->AddParam(version);
  layerParam->GetContext()->SetValue("ПараметрВерсия", Variant(Ref<IInterface>(version)));
  Ref<IParamDescription> flag = InitialisedOfKind(Uaddedparams::kFlagKind, ClassName());
  flag->SetName(Uparamresults::kVersionUnrestricted);
  flag->SetCaption("Не ограничивать по версии");
  // The flag hangs under the version parameter, not directly in the collection.
  version->AddChild(flag);
}

void TCustomizeParamsStateController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"СхемаСостояний", "ПараметраОграничений", "ИмяКомпонента"});
  // The workflow itself, or its stored name (as a connection's constant gives it).
  const Variant scheme = params->Get_Value("СхемаСостояний");
  Ref<IStateWorkflow> workflow = scheme.IsInterface()
                                     ? Supports<IStateWorkflow>(scheme.AsInterface())
                                     : Ustatefuldocuments::GetWorkflow(VarToStr(scheme));
  // Raised before anything is created, so an unsuitable workflow leaves the collection untouched.
  if (!workflow) throw EInvalidCast();
  // The collection arrives under "ПараметраОграничений" but the creating controller requires
  // "ПараметрыОграничений"; both spellings are keys and must stay as they are.
  Ref<TParamValues> create =
      TParamValues::Create({{"ИмяКомпонента", params->Get_Value("ИмяКомпонента")},
                            {"ПараметрыОграничений", params->Get_Value("ПараметраОграничений")}});
  MakeRef<TCreateParamOnDescriptionController>()->Perform(Ref<IParamValues>(create));
  // An absent "Параметр" means no parameter was created for the kind; the operation then ends
  // quietly, unlike InitialisedOfKind, which raises.
  if (!create->Exists("Параметр")) return;
  Ref<IParamDescription> param = ParamOf(Ref<IParamValues>(create));
  std::string items;
  Ref<IList> states = workflow->GetStates();
  for (int i = 0; states && i < states->Size(); ++i)
    if (Ref<IState> state = Supports<IState>(states->Get(i)))
      items = PickItem(state->GetName(), state->GetCode()) + (items.empty() ? "" : ",") + items;
  if (!items.empty()) param->AddValueListItems(items);
}

void TCreateParamOnDescriptionController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ИмяКомпонента", "ПараметрыОграничений"});
  Ref<IParamDescription> param = Uconstraintparams::CreateParamByDescription(
      CollectionParam(params, "ПараметрыОграничений"), params->Get_AsString("ИмяКомпонента"));
  // The key is written only on success, so callers test for its existence instead of for nil.
  if (param) params->Set_Value("Параметр", Variant(Ref<IInterface>(param)));
}
