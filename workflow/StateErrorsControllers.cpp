/*
 * Shows the errors a state jump left in its document contexts and turns the user's answer into a
 * yes or no for the caller. Control starts in TCheckCreateAndShowItfErrors, which runs the errors
 * interface by name when a context holds an error; TShowErrorsWindowController, a step of that
 * interface, flattens the contexts into rows and shows them or logs them. The other two
 * controllers serve the interface's grid: one picks a picture by error level, the other connects
 * the side picture to the layer. They keep no state of their own and pass results through named
 * parameters, where an output left unset means there was no answer.
 */
#include "workflow/StateErrorsControllers.h"

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "platform/controls/SidePictures.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/Logging.h"
#include "platform/host/ModalHost.h"
#include "workflow/StateInterfaces.h"
#include "workflow/TypedList.h"
#include "workflow/UserLocks.h"

namespace {

// Throws in the name of the calling controller, so the message points to the one that got a wrong
// "Слой".
Ref<ILayer> ErrorsLayer(const std::string& sender, const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EBaseException(sender, "Параметр Слой не является слоем", "Perform");
  return layer;
}

// The one list behind both registration and the reported names, so the two cannot differ. It is
// built on the first call, and its order is the order of registration.
const std::vector<Ucontrollerfactory::TControllerRow>& ErrorsRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TGetImageIndexControllerForItfErrors>(),
      Ucontrollerfactory::Row<TGetSidePictureForItfErrors>(),
      Ucontrollerfactory::Row<TCheckCreateAndShowItfErrors>(),
      Ucontrollerfactory::Row<TShowErrorsWindowController>(),
  };
  return rows;
}

}  // namespace

namespace Ustateerrors {

// Writes `index` and `hint` only when it returns true. Levels 0 and 1 share picture 1 and differ
// only in the hint.
bool LevelPicture(int level, int& index, std::string& hint) {
  switch (level) {
    case 0:
      index = 1;
      hint = "Системная ошибка";
      return true;
    case 1:
      index = 1;
      hint = "Ошибка";
      return true;
    case 2:
      index = 0;
      hint = "Предупреждение";
      return true;
    default:
      return false;
  }
}

// Gives one row per error, so a document with two errors appears twice with the same text. A null
// list gives no rows, and a context without a document still gives its errors, with an empty
// document text. Level 0 does not arise here: GetCanContinue yields 2 or 1.
std::vector<TErrorRow> ErrorRows(const Ref<IList>& contexts) {
  std::vector<TErrorRow> rows;
  const TItemsAs<IStateDocContext> items(contexts);
  for (int i = 0; contexts && i < contexts->Size(); ++i) {
    Ref<IStateDocContext> context = items.At(i);
    if (!context) continue;
    Ref<IObject> document = Supports<IObject>(context->GetDocument());
    const std::string text = document ? document->ToString() : std::string();
    Ref<IList> errors = context->GetErrors();
    for (int k = 0; k < errors->Size(); ++k)
      if (Ref<IStateError> error = Supports<IStateError>(errors->Get(k)))
        rows.push_back({text, error->GetText(), error->GetCanContinue() ? 2 : 1});
  }
  return rows;
}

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
  int index = 0;
  std::string hint;
  // Null is tested before the number is read, so a row without a level is not taken for one with a
  // level. The outputs are set only after this check.
  if (level->IsNull() || !Ustateerrors::LevelPicture(level->AsInteger(), index, hint)) return;
  params->Set_AsInteger("Индекс", index);
  params->Set_AsString("Хинт", hint);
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
  // Both ends of the bind are set before Connect, which joins them.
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
  const TItemsAs<IStateDocContext> items(contexts);
  // One error is enough, so the search stops at the first context that has any. Warnings count
  // too: an error that lets work go on also opens the interface.
  for (int i = 0; i < contexts->Size() && !anyError; ++i) {
    Ref<IStateDocContext> context = items.At(i);
    anyError = context && !context->GetErrors()->IsEmpty();
  }
  if (!anyError) return;
  // The interface gets a copy: what it leaves behind does not reach the caller's parameters.
  Ref<TParamValues> copy = TParamValues::Create();
  copy->Assign(params);
  // Only the interface's own answer counts: a "Результат" the caller passed in is no answer.
  if (copy->Exists("Результат")) copy->Set_Value("Результат", Variant::Null());
  Ucontrollersitf::CreateController(Ustateerrors::kShowErrorsController)->Perform(copy);
  const Variant answer = copy->Exists("Результат") ? copy->Get_Value("Результат") : Variant();
  if (answer.IsClear()) return;
  // The answer may come as a number or as text: 2 and " 2 " both mean cancelled and give false,
  // while 1 gives true.
  const bool cancelled =
      answer.IsNumeric() ? answer.AsInt64() == 2 : Text::Trim(answer.AsString()) == "2";
  params->Set_AsBoolean("Результат", !cancelled);
}

void TShowErrorsWindowController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметры"});
  Ref<IParamValues> call = params->Get_AsItf<IParamValues>("Параметры");
  if (!call)
    throw EBaseException(ClassName(), "Параметр Параметры не является набором параметров",
                         "Perform");
  // A missing "Документы" gives an empty list of rows, not an exception.
  const std::vector<Ustateerrors::TErrorRow> rows =
      Ustateerrors::ErrorRows(call->Get_AsItf<IList>("Документы"));
  Ref<IStateErrorsWindow> window;
  // The class is looked up before the dialog is created. An unregistered class and a dialog
  // without IStateErrorsWindow both leave `window` null and end in the log.
  if (Umodalhost::DialogClassRegistered(Ustateerrors::kErrorsWindowClass))
    window =
        Supports<IStateErrorsWindow>(Umodalhost::CreateDialog(Ustateerrors::kErrorsWindowClass));
  if (!window) {
    for (const Ustateerrors::TErrorRow& row : rows)
      Ulogging::Log("Ошибка перехода: " + row.Document + ": " + row.Text);
    return;
  }
  // The answer goes into the nested set, not into `params`, since the interface's own parameters
  // carry it back.
  call->Set_AsInteger("Результат", window->Execute("Ошибки", rows));
}
