#include "workflow/StateErrorsControllers.h"

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "platform/controls/SidePictures.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/LayerInterfaces.h"
#include "workflow/StateInterfaces.h"
#include "workflow/UserLocks.h"

namespace {

Ref<ILayer> ErrorsLayer(const std::string& sender, const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EBaseException(sender, "Параметр Слой не является слоем", "Perform");
  return layer;
}

const std::vector<Ucontrollerfactory::TControllerRow>& ErrorsRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TGetImageIndexControllerForItfErrors>(),
      Ucontrollerfactory::Row<TGetSidePictureForItfErrors>(),
      Ucontrollerfactory::Row<TCheckCreateAndShowItfErrors>(),
  };
  return rows;
}

}  // namespace

namespace Ustateerrors {

void RegisterStateErrorsControllers() {
  Ucontrollerfactory::RegisterRows(ErrorsRows());
}

TRegisteredNames StateErrorsControllersNames() {
  return Ucontrollerfactory::NamesOf(ErrorsRows());
}

}  // namespace Ustateerrors

void TGetImageIndexControllerForItfErrors::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "БоковыеКартинки"});
  Ref<TStaticSet> data = ErrorsLayer(ClassName(), params)->GetData();
  if (!data || !data->Active() || data->IsEmpty()) return;
  TField* level = data->FieldByName("УровеньОшибки");
  if (level->IsNull()) return;
  switch (level->AsInteger()) {
    case 0:
      params->Set_AsInteger("Индекс", 1);
      params->Set_AsString("Хинт", "Системная ошибка");
      break;
    case 1:
      params->Set_AsInteger("Индекс", 1);
      params->Set_AsString("Хинт", "Ошибка");
      break;
    case 2:
      params->Set_AsInteger("Индекс", 0);
      params->Set_AsString("Хинт", "Предупреждение");
      break;
    default:
      break;
  }
}

void TGetSidePictureForItfErrors::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"СхемаБоковыхКартинок", "Кэш", "Слой"});
  Ref<ISidePicturesSchema> schema = params->Get_AsItf<ISidePicturesSchema>("СхемаБоковыхКартинок");
  if (!schema)
    throw EBaseException(ClassName(),
                         "Параметр СхемаБоковыхКартинок не является схемой боковых картинок",
                         "Perform");
  Ref<IObjectCache> cache = params->Get_AsItf<IObjectCache>("Кэш");
  if (!cache) throw EBaseException(ClassName(), "Параметр Кэш не является кэшем", "Perform");
  Ref<ILayer> layer = ErrorsLayer(ClassName(), params);
  Ref<ISidePicture> picture = schema->FindByName(Ustateerrors::kSidePictureName);
  Ref<TStdObjectsBind> bind = Uuserlocks::BindOfDescription(Ustateerrors::kSidePictureBind);
  if (!bind)
    throw EBaseException(ClassName(),
                         std::string("Не удалось найти связь ") + Ustateerrors::kSidePictureBind,
                         "Perform");
  cache->Put("SidePicturesBind", Variant(Ref<IInterface>(Ref<IObjectsBind>(bind))), true);
  bind->Set_Obj("Модель", Supports<IObject>(picture));
  bind->Set_Obj("Объект", Supports<IObject>(layer));
  if (!bind->Connect()) throw EBaseException("не могу создать связь");
}

void TCheckCreateAndShowItfErrors::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ИмяИнтерфейса", "Документы", "ИмяФормы"});
  Ref<IList> contexts = params->Get_AsItf<IList>("Документы");
  if (!contexts)
    throw EBaseException(ClassName(), "Параметр Документы не является списком", "Perform");
  bool anyError = false;
  for (int i = 0; i < contexts->Size() && !anyError; ++i) {
    Ref<IStateDocContext> context = Supports<IStateDocContext>(contexts->Get(i));
    anyError = context && !context->GetErrors()->IsEmpty();
  }
  if (!anyError) return;
  // The interface gets a copy: what it leaves behind does not reach the caller's parameters.
  Ref<TParamValues> copy = TParamValues::Create();
  copy->Assign(params);
  Ucontrollersitf::CreateController(Ustateerrors::kShowErrorsController)->Perform(copy);
  if (copy->Exists("Результат"))
    params->Set_AsBoolean("Результат", copy->Get_AsInteger("Результат") != 2);
}
