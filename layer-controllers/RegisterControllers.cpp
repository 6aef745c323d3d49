/*
 * Three controllers that drive a register through ILayerRegister: importing a document,
 * recalculating indexes and collapsing a period. The register arrives as an object or is created
 * from its alias by the layers manager, and anything that turns out not to be a register ends in
 * an exception. Optional parameters share one helper, which treats an empty value like an absent
 * one.
 */
#include "layer-controllers/RegisterControllers.h"

#include "layer-controllers/JoinedLayers.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/registers/LayerRegister.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/host/ModalHost.h"

namespace {

// The factory may hold the handle while no manager stands behind it, so both are checked. The
// controller name serves only to prefix the error text.
TLayersManager& Manager(const std::string& controller) {
  Ref<TLayersManagerHandle> handle =
      Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>(kLayersManagerClassName);
  if (!handle || !handle->Manager())
    throw EBaseException(controller + ": менеджер слоев не создан");
  return *handle->Manager();
}

//! An optional parameter: its value, or `fallback` when absent or empty.
Variant Optional(const Ref<IParamValues>& params, const std::string& name,
                 const Variant& fallback) {
  if (!params->Exists(name)) return fallback;
  const Variant value = params->Get_Value(name);
  return value.IsClear() ? fallback : value;
}

}  // namespace

void TLayerRegisterImportData::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Регистр"});
  Ref<ILayer> source = params->Get_AsItf<ILayer>("Слой");
  const int importType = Optional(params, "ТипИмпорта", Variant(1)).AsInteger();
  const bool join = Optional(params, "ДобавитьВОбъединенные", Variant(false)).AsBoolean();
  Ref<ILayerRegister> reg = params->Get_AsItf<ILayerRegister>("Регистр");
  if (!reg) throw EBaseException(ClassName() + ": Переданный параметр не является регистром!");
  // The import runs in any case; `join` is consulted only when ImportData answers true, so a
  // register for which it answers false is not joined.
  if (reg->ImportData(source, importType) && join) {
    Ref<IController> joiner =
        Ucontrollersitf::CreateController(TAddLayerToJoinedController::RegisteredName);
    // The register goes in as the layer to add and the source as its header. The joiner works with
    // layers, hence the conversion of the register to ILayer.
    joiner->Perform(
        TParamValues::Create({{"Слой", Ref<IInterface>(Supports<ILayer>(Ref<IInterface>(reg)))},
                              {"Заголовок", Ref<IInterface>(source)}}));
  }
}

void TLayerRegisterRecalcIndexes::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"АлиасРегистра"});
  const std::string alias = params->Get_AsString("АлиасРегистра");
  const bool silent = Optional(params, "БезСообщений", Variant(true)).AsBoolean();
  // In silent mode the first test fails and no dialog appears. Otherwise any answer but Yes leaves
  // before the layer is created.
  if (!silent && Umodalhost::MessageBox("Обновить индексы регистра " + alias + "?", "Подтверждение",
                                        mbYesNo, miQuestion) != mrYes)
    return;
  Ref<ILayer> layer = Manager(ClassName()).CreateLayer(Variant(alias), 0);
  Ref<ILayerRegister> reg = Supports<ILayerRegister>(Ref<IInterface>(layer));
  // Only the created object can tell whether the alias names a register, so the check has to
  // follow CreateLayer.
  if (!reg) throw EBaseException("Слой " + alias + " не является регистром!");
  const int changed = reg->RecalcIndexes();
  // Silent mode drops the messages only; the exceptions above are still raised.
  if (silent) return;
  if (changed < 1)
    Umodalhost::ShowMessage("Не обнаружено ошибок в индексах, обновление не требуется.");
  else
    Umodalhost::ShowMessage("Обновлено " + std::to_string(changed) + " записей в регистре.");
}

void TLayerRegisterCollapse::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ДатаПо"});
  Ref<ILayerRegister> reg;
  // "Регистр" wins when both parameters are given. If it is filled with something that is not a
  // register, the call fails and does not fall back to the alias.
  if (params->Exists("Регистр") && !params->Get_Value("Регистр").IsClear()) {
    reg = params->Get_AsItf<ILayerRegister>("Регистр");
    if (!reg) throw EInvalidCast();
  } else {
    // The alias is required only on this branch, so it cannot join the check at the top.
    Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"АлиасРегистра"});
    Ref<ILayer> layer =
        Manager(ClassName()).CreateLayer(Variant(params->Get_AsString("АлиасРегистра")), 0);
    reg = Supports<ILayerRegister>(Ref<IInterface>(layer));
    if (!reg) throw EInvalidCast();
  }
  const int dateFrom = Optional(params, "ДатаОт", Variant(0)).AsInteger();
  // The result goes back through the caller's own parameters. Without "ДатаОт" the call is
  // Collapse(0, "ДатаПо").
  params->Set_AsInteger("результат", reg->Collapse(dateFrom, params->Get_AsInteger("ДатаПо")));
}
