#include "layer-controllers/SystemControllers.h"

#include "layer-model/ProjectUtils.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "workflow/fSetUserPassword.h"

void TGetRegistryValue::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Ветвь", "Имя"});
  Variant value;
  Uprojectutils::ReadRegistryValue(params->Get_AsString("Ветвь"), params->Get_AsString("Имя"),
                                   value);
  params->Set_Value("Результат", value);
}

void TThrowExceptionController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ТекстОшибки"});
  throw EBaseException(params->Get_AsString("ТекстОшибки"));
}

void TSetUserPassword::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Документ", "ПолеПользователь", "ПолеПароль"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Документ");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data) throw EInvalidCast();
  TField* user = data->FieldByName(params->Get_AsString("ПолеПользователь"));
  TField* password = data->FieldByName(params->Get_AsString("ПолеПароль"));
  Ref<TfSetUserPassword> form = MakeRef<TfSetUserPassword>();
  form->SetUserName(user->AsString());
  form->ShowModal();
  if (!form->Saved()) return;
  // Only the salted hash leaves the form: no clear password is ever stored.
  const std::string hash = form->GetPasswordHash();
  form = nullptr;
  data->Edit();
  try {
    password->SetAsString(hash);
    data->Post();
  } catch (...) {
    // The layer refused: its error reaches the caller, and the record is not left half edited.
    data->Cancel();
    throw;
  }
}
