/*
 * Each Perform first checks that its required parameter names are present, then turns "Слой" into
 * the run-time layer through LayerOf and works on that layer or its data set. Answers go back
 * through the same parameter set, so a later step in the metadata can read them. The classes
 * declare no fields of their own, which lets one registered instance serve many callers. Rows is
 * the single list behind both registration and the list of names, so a new controller has to be
 * added there as well as declared.
 */
#include "layer-forms/LayerDataControllers.h"

#include "controllers/ControllerFactory.h"
#include "layer-forms/GridLayerControllers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"

namespace {

//! The run-time layer of "Слой" (EParamNotFound was raised before for a missing one).
TLayer& LayerOf(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = Ugridlayer::LayerParam(params, "Слой");
  // A null layer and an ILayer of another class both give a null pointer here and end in the same
  // EInvalidCast. The returned reference does not own the layer: it holds only while something
  // else, such as the parameter set, keeps the layer alive.
  auto* run = dynamic_cast<TLayer*>(layer.get());
  if (!run) throw EInvalidCast();
  return *run;
}

}  // namespace

void TOpenLayerData::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  TLayer& layer = LayerOf(params);
  // The context stays nil when "Параметры" is absent, is not an interface or holds a nil one, and
  // the layer is then opened without it. An object that is not IVariables raises before Open is
  // reached.
  Ref<IInterface> context;
  if (params->Exists("Параметры")) {
    const Variant value = params->Get_Value("Параметры");
    if (value.IsInterface() && value.AsInterface()) {
      context = Supports<IVariables>(value.AsInterface());
      if (!context) throw EInvalidCast();
    }
  }
  layer.Open(context, false);
}

void TOpenLayerDataIfNotActive::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<TStaticSet> data = LayerOf(params).GetData();
  if (data && data->Active()) return;
  // The same parameter set is handed on, so "Параметры" works here just as in TOpenLayerData; for
  // a layer already open it is not looked at.
  MakeRef<TOpenLayerData>()->Perform(params);
}

void TLayerApplyUpdates::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  LayerOf(params).Save(false);
}

void TLayerCancelUpdates::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  LayerOf(params).Cancel(false);
}

void TSaveLayerInQuestion::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ЕстьИзменения"});
  // Nothing to save: a "Отмена" left by an earlier step must not stop the next one.
  if (!params->Get_AsBoolean("ЕстьИзменения")) {
    params->Set_AsBoolean("Отмена", false);
    return;
  }
  TLayer& layer = LayerOf(params);
  const std::string text = params->Exists("Сообщение") ? params->Get_AsString("Сообщение")
                                                       : Ulayerdatacontrollers::kSaveQuestion;
  const int answer = Umodalhost::MessageBox(text, "", mbYesNoCancel, miQuestion);
  if (answer == mrYes) layer.Save(false);
  // Set after Save, so an exception from saving leaves "Отмена" as it was. Yes and No both write
  // false, and No neither saves nor cancels the layer's changes.
  params->Set_AsBoolean("Отмена", answer == mrCancel);
}

void TLayerIsEmpty::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<TStaticSet> data = LayerOf(params).GetData();
  // A missing or closed set counts as empty, and the order of the tests keeps Bof and Eof from
  // being asked of it. Being at the beginning and the end at once means there are no records.
  const bool empty = !data || !data->Active() || (data->Bof() && data->Eof());
  params->Set_AsBoolean("СлойПустой", empty);
  params->Set_AsBoolean("СлойНеПустой", !empty);
}

void TLayerDetailsCount::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  // Each comparison adds 0 or 1: field types 4, 14, 19, 14 give 3. Without a description the
  // answer stays 0. The walk moves the description's own cursor and leaves it at the end.
  int count = 0;
  Ref<ILayerDescription> description = LayerOf(params).GetDescription();
  if (Ref<ILayerFieldsDescription> fields =
          description ? description->GetFieldsDescription() : nullptr)
    for (fields->First(); !fields->Eof(); fields->Next())
      count += fields->FieldType() == 14 || fields->FieldType() == 19;
  params->Set_AsInteger("Результат", count);
}

void TSetTextInLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Слой", "Текст", "ИмяПоля", "КодКлавиши"});
  // Other key codes end here before the layer is touched, so the controller can be bound to every
  // key press.
  if (params->Get_AsInteger("КодКлавиши") != 13) return;
  Ref<TStaticSet> data = LayerOf(params).GetData();
  TField* field = data->FieldByName(params->Get_AsString("ИмяПоля"));
  const std::string text = params->Get_AsString("Текст");
  // An unchanged text returns before Edit, so the record is not posted for nothing.
  if (field->AsString() == text) return;
  data->Edit();
  try {
    field->SetAsString(text);
    data->Post();
  } catch (...) {
    // If setting the text or posting fails, the record must not stay in edit state; the caller
    // still gets the original exception.
    data->Cancel();
    throw;
  }
}

void TSetMemoTextFromLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "РедакторТекста", "ИмяПоля"});
  Ref<TStaticSet> data = LayerOf(params).GetData();
  Ref<IObjectPropsAccessor> editor = params->Get_AsItf<IObjectPropsAccessor>("РедакторТекста");
  if (!editor) throw EInvalidCast();
  // The text on screen is read first so that both branches below write to the editor only on a
  // difference. With no open set or no records the editor is emptied.
  const std::string shown = editor->GetValue("Текст").AsString();
  if (!data || !data->Active() || data->IsEmpty()) {
    if (!shown.empty()) editor->SetValue("Текст", Variant(std::string()));
    return;
  }
  const std::string stored = data->FieldByName(params->Get_AsString("ИмяПоля"))->AsString();
  if (stored != shown) editor->SetValue("Текст", Variant(stored));
}

namespace Ulayerdatacontrollers {

namespace {
std::vector<Ucontrollerfactory::TControllerRow> Rows() {
  using Ucontrollerfactory::Row;
  return {
      Row<TOpenLayerData>(),      Row<TOpenLayerDataIfNotActive>(), Row<TLayerApplyUpdates>(),
      Row<TLayerCancelUpdates>(), Row<TSaveLayerInQuestion>(),      Row<TLayerIsEmpty>(),
      Row<TLayerDetailsCount>(),  Row<TSetTextInLayer>(),           Row<TSetMemoTextFromLayer>()};
}
}  // namespace

void RegisterLayerDataControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames LayerDataControllerNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Ulayerdatacontrollers
