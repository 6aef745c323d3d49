/*
 * Runs the link editor for one layer as a single controller call. The fields description comes
 * either straight from the parameters or, failing that, from the detail of a layer description
 * found by alias. The dialog is made by its registered name and edits that layer in place, and its
 * modal result goes back into the same parameters.
 */
#include "designer/links/LayersLinkEditor.h"

#include <string>

#include "designer/links/LinkEditorDialog.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"

void TLayersLinkEditor::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> fields;
  Ref<ILayer> descriptions;
  if (params->Exists("ОписаниеПолей")) fields = params->Get_AsItf<ILayer>("ОписаниеПолей");
  // A null layer under the key counts as absent and falls through to the alias.
  if (!fields) {
    const std::string alias = params->Exists("АлиасСлоя") ? params->Get_AsString("АлиасСлоя") : "";
    TLayersManager* manager = GetLayersManager();
    if (!manager) throw EBaseException(ClassName(), "нет менеджера слоев", "Perform");
    descriptions = manager->CreateLayer(Variant("Платформа.Слои.ОписанияСлоев"));
    // The alias reaches the select as a bound value of the layer's condition.
    Ref<IVariables> condition = CoVariables::Create();
    condition->SetValue("$Layer.АлиасСлоя", Variant(alias));
    descriptions->Open(Ref<IInterface>(condition), false);
    Ref<TStaticSet> rows = descriptions->GetData();
    if (rows->RecordCount() != 1)
      throw EBaseException(ClassName(), std::string(ClassName()) + kNoLayer + alias, "Perform");
    rows->First();
    fields = descriptions->GetDetail("Поля", TDetailAccess::OwnObject);
  }
  Ref<ILayersLinkEditorDialog> dialog =
      Supports<ILayersLinkEditorDialog>(Umodalhost::CreateDialog(kLayersLinkEditorDialogClass));
  if (!dialog)
    throw EBaseException(ClassName(),
                         std::string("Класс не зарегистрирован: ") + kLayersLinkEditorDialogClass,
                         "Perform");
  const int result = dialog->Execute(fields);
  // Here descriptions is set only on the alias path, so a layer handed in by the caller is left
  // for that caller to store.
  if (result == mrOK && descriptions) descriptions->Save(false);
  params->Set_Value("Результат", Variant(result));
}
