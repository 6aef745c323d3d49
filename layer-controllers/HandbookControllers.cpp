/*
 * Connects a layer with the reference books behind its fields. Some controllers find the book of a
 * field through the layer's field description and customizer, to reset it or hand out its layer;
 * others show a layer modally, describe the links of a detail field or copy a stored book's
 * columns into a computed layer. The last two work as a pair: one raises when the chosen record is
 * not in force, the other hangs that check on a layer and on its details. The controllers keep no
 * state of their own and answer through the parameter object or by changing the layer.
 */
#include "layer-controllers/HandbookControllers.h"

#include "controllers/ControllerFactory.h"
#include "controllers/VariablesObject.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/DetailRefFieldInfo.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"

namespace {

//! The reference-book object serving a field of the layer: the field's own linked field, or,
//! for a dereferenced field without a handler, that of its main field. Nil when there is none.
Ref<ILayerHandbookObject> HandbookOfField(const Ref<ILayer>& layer, const std::string& name) {
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  fields->FindByName(name);
  std::string key = name;
  // The order of the conditions matters: the description is moved to the main field only once the
  // field is known to have no handler and to be a linked one. FieldName then reads the main
  // field's name.
  if (Text::Trim(fields->HandlerName()).empty() && !fields->LinkedField().IsNull() &&
      fields->LocateMasterField())
    key = fields->FieldName();
  auto* customizer = dynamic_cast<TLayerCustomizer*>(layer->GetCustomizer().get());
  if (!customizer) return nullptr;
  // Names are compared without regard to case. The first match decides: if its object is no
  // reference-book object, the result is nil and the search does not go on.
  for (const auto& [fieldName, info] : customizer->LinkedFields())
    if (Text::SameText(fieldName, key)) return Supports<ILayerHandbookObject>(info);
  return nullptr;
}

// Raises in every case, so callers need no return after it. The natural key is read from the
// record the data set stands on, and stays empty when there is no such field.
void Fail(const std::string& handbookName, const std::string& piece, TStaticSet& data) {
  TField* key = data.FindField("NaturalKey");
  throw EBaseException("Указано значение из справочника \"" + handbookName + "\"" + piece +
                       "\r\nНатуральный ключ записи: " + (key ? key->AsString() : std::string()));
}

}  // namespace

void THandbookFormShower::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Заголовок"});
  const std::string caption = params->Get_AsString("Заголовок");
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  Ref<ILayerHandbookDialog> form =
      Supports<ILayerHandbookDialog>(Umodalhost::CreateDialog(kLayerHandbookDialogClass));
  if (!form)
    throw EBaseException(ClassName(),
                         std::string("Диалог не предоставлен: ") + kLayerHandbookDialogClass,
                         "Perform");
  // A missing "Контрольная" counts as false.
  form->SetControlMode(params->Exists("Контрольная") && params->Get_AsBoolean("Контрольная"));
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  // Read before the form is shown, so that restore can put back the value the layer came with.
  const bool editable = customizer && customizer->GetEditable();
  // The form goes first (it gives the focus back as it ends), then the layer is put back.
  auto restore = [&] {
    form = nullptr;
    if (customizer) customizer->SetEditable(editable);
    // Unlike the customizer's flag, this one is not remembered: it ends as false whatever it was
    // before the call.
    if (Ref<TStaticSet> data = layer->GetData()) data->SetReadOnly(false);
  };
  int result = 0;
  try {
    result = form->ShowHandbookWithCaption(layer, caption, nullptr);
  } catch (...) {
    // The exception passes on to the caller after the clean-up, and "Результат" is then left
    // unset.
    restore();
    throw;
  }
  restore();
  params->Set_AsInteger("Результат", result);
}

void TRefreshLayerHBO::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ИмяПоля"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  // No layer means nothing to reset, so the call ends quietly instead of raising.
  if (!layer) return;
  if (Ref<ILayerHandbookObject> book = HandbookOfField(layer, params->Get_AsString("ИмяПоля")))
    book->ResetHandbookLayer();
}

void TGetSourceLayerHBO::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ИмяПоля"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) return;
  // When the field has no reference book, "СлойИсточник" is not touched, so the caller has to
  // allow for a missing result.
  if (Ref<ILayerHandbookObject> book = HandbookOfField(layer, params->Get_AsString("ИмяПоля")))
    params->Set_AsItf("СлойИсточник", Ref<IInterface>(book->GetHandbookLayer()));
}

void TGetLinkedFieldsByDetailFieldName::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams("", params, {"Слой", "ИмяПоля"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  const std::string name = params->Get_AsString("ИмяПоля");
  std::string alias;
  Ref<IVariables> mapping = CoVariables::Create();
  // A null layer or one that is not a TLayer skips the whole block, and the caller still gets both
  // results: an empty mapping and an empty alias.
  if (auto* run = dynamic_cast<TLayer*>(layer.get()); run && run->GetDescription()) {
    Ref<ILayerFieldsDescription> fields = run->GetDescription()->GetFieldsDescription();
    if (fields->Find(name)) {
      // For type 14 ClsName is the alias itself. For type 19 it names a field of the layer's data,
      // and the alias is that field's value in the current record, so the answer can change from
      // record to record.
      if (fields->FieldType() == 14) alias = fields->ClsName();
      if (fields->FieldType() == 19) {
        TField* chosen = run->GetData() ? run->GetData()->FindField(fields->ClsName()) : nullptr;
        alias = chosen ? chosen->AsString() : std::string();
      }
    }
    // Without an alias the links are not asked for, which leaves the mapping empty as well.
    Ref<IList> links = alias.empty() ? nullptr : run->GetDetailLink(name);
    for (int i = 0; links && i < links->Size(); ++i)
      if (auto* link = dynamic_cast<TDetailRefFieldInfo*>(links->Get(i).get());
          link && link->GetRestricting())
        mapping->SetValue(link->GetDetailFieldName(), Variant(link->GetValue()));
  }
  params->Set_AsItf("МаппингПолей", Ref<IInterface>(mapping));
  params->Set_AsString("АлиасСлоя", alias);
}

void TCalcHandbookController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Layer"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Layer");
  if (!layer) throw EInvalidCast();
  Ref<IVariables> context = layer->GetContextParams();
  const char* const aliasName = "$System.АлиасХранимогоСправочника";
  // The step applies only to a layer whose context names a stored book; without that name it
  // leaves the data as it is and raises nothing.
  if (!context || !context->Exists(aliasName)) return;
  const std::string alias = VarToStr(context->GetValue(aliasName));
  if (alias.empty()) return;
  // Only inside a calculation: its context holds the sources.
  Ref<ILayerSolveContext> solve = layer->GetSolveContext();
  if (!solve) return;

  // The calculation's sources are looked up by the upper-case alias, while a new layer is created
  // with the alias as written.
  Ref<ILayer> stored = solve->GetSourceLayer(Datatext::Upper(alias));
  // Three cases meet here: a source that is already open is used as it stands, one that is closed
  // or has no data is opened, and a missing one is created first and then opened.
  if (!stored || !stored->GetData() || !stored->GetData()->Active()) {
    if (!stored) {
      TLayersManager* manager = layer->GetLayersManager();
      if (!manager) throw EBaseException(ClassName(), "нет менеджера слоев", "Perform");
      stored = manager->CreateLayer(Variant(alias));
    }
    auto* run = dynamic_cast<TLayer*>(stored.get());
    if (!run) throw EInvalidCast();
    Ref<IVariables> passed = Uvariablesobject::CreateContextForLayer(
        Ref<IInterface>(layer), context, Ref<IConnectionPoints>(layer), 1);
    run->Open(Ref<IInterface>(passed));
  }

  // Builds the two key parts of the merge text: a natural key of "A, B" gives the list "A,B" and
  // the pairs "A=A;B=B". Without key fields there is nothing to match rows by, so the step ends.
  std::vector<std::string> keys;
  for (const std::string& item :
       Text::CommaTextSplit(layer->GetDescription()->GetNaturalKeyList(false)))
    if (!Text::Trim(item).empty()) keys.push_back(Text::Trim(item));
  if (keys.empty()) return;
  std::string keyList, pairs;
  for (const std::string& key : keys) {
    keyList += (keyList.empty() ? "" : ",") + key;
    pairs += (pairs.empty() ? "" : ";") + key + "=" + key;
  }
  Ref<TStaticSet> data = layer->GetData();
  // Checked again after the opening, since both data sets are dereferenced by the merge.
  if (!data || !stored->GetData()) return;
  data->GroupData(*stored->GetData(),
                  "insert=false;default=false;keys=" + keyList + ";" + pairs + ";" +
                      "NaturalKey=NaturalKey;DateOpen=DateOpen;DateClose=DateClose;"
                      "AcceptDate=AcceptDate;RejectDate=RejectDate;DocStateRef=DocStateRef");
}

void TCheckHandbookValueController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Справочник"});
  Ref<ILayer> handbook = params->Get_AsItf<ILayer>("Справочник");
  if (!handbook || !handbook->GetData()) return;
  // Only the exact text "да" switches the check off; any other value leaves it on.
  if (Uglobalvars::SystemProperties()->Get("Платформа.ОтключитьКонтрольПоДатеЗакрытия") == "да")
    return;
  TStaticSet& data = *handbook->GetData();
  const int today = Vmdateutils::DateEx();
  const std::string name = handbook->GetDescription() ? handbook->GetDescription()->Name() : "";
  // Dates in yyyymmdd form compare correctly as plain integers. With DateOpen 20240101 and
  // DateClose 20240201 the record fails on 20231231, passes from 20240101 to 20240131 and fails
  // again on 20240201. The opening date is tested first, so a record that breaks both bounds is
  // reported as not yet in force.
  if (TField* open = data.FindField("DateOpen");
      open && !open->IsNull() && today < open->AsInteger())
    Fail(name, ", не вступившее в силу!", data);
  if (TField* close = data.FindField("DateClose");
      close && !close->IsNull() && today >= close->AsInteger())
    Fail(name, " с оконченным сроком действия!", data);
}

void TConnectCheckHBValueController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Детализация"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Детализация");
  if (!layer) return;
  // The mapping text names "Справочник", the parameter the check requires and returns without
  // checking when it holds no layer.
  layer->ConnectController1(
      "ВыборЗаписиИзСправочника",
      Ucontrollersitf::CreateController(TCheckHandbookValueController::RegisteredName),
      "Справочник<Параметры:СлойСправочника", nullptr, nullptr);
  // The same controller object answers the later event, which must therefore supply "Детализация".
  // Each new detail gets both connections in turn, so the wiring reaches details of details.
  layer->ConnectController("СозданиеДетализации", Ref<IController>(this));
}
