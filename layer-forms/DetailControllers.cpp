/*
 * Finds the detail layers of a layer through its field descriptions and drives what a detail area
 * shows. The functions at the top walk the description's row set, put its cursor back, and turn a
 * field's ID into a name and then into the detail layer. The controllers take layers, binds and
 * views from the parameter set and convert them to the interface they need. Refreshing descends
 * the chain of connected binds and reopens the layer it ends at, while placing a user interface
 * swaps the one kept at a cache path. The controllers have no fields, so binds, parameters and
 * cache carry all state.
 */
#include "layer-forms/DetailControllers.h"

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectPath.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/host/Variables.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/ViewInterfaces.h"

namespace Udetailcontrollers {

std::vector<TDetailField> DetailFields(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  Ref<TStaticSet> rows = fields ? fields->Data() : nullptr;
  std::vector<TDetailField> details;
  // A missing layer, description or row set gives an empty list and no error, unlike
  // DetailFieldName.
  if (!rows || !rows->Active()) return details;
  // The loop moves the only cursor of the row set, so its place is noted here and restored
  // afterwards.
  const TRecordHandle current = rows->GetBookmark();
  // The accessors of `fields` read the row the set stands on, which is why stepping `rows` changes
  // their answers. A field that is both hidden and hidden in the grid gets 1, as Hidden is tested
  // first; hidden in the grid alone gives 2.
  for (rows->First(); !rows->Eof(); rows->Next())
    if (fields->FieldType() == 14 || fields->FieldType() == 19)
      details.push_back({fields->ID(), fields->FieldName(), fields->DisplayLabel(),
                         fields->Hidden()         ? 1
                         : fields->HiddenInGrid() ? 2
                                                  : 0,
                         fields->ClsName()});
  if (current && rows->BookmarkValid(current)) rows->GotoBookmark(current);
  return details;
}

std::string DetailFieldName(const Ref<ILayer>& layer, int64_t id) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  Ref<TStaticSet> rows = fields ? fields->Data() : nullptr;
  std::string name;
  if (rows && rows->Active()) {
    // The description is shared with the prototype: its current field stays where it was.
    const TRecordHandle current = rows->GetBookmark();
    // Stops at the first match with a name. A matching field whose name is empty does not end the
    // search.
    for (rows->First(); !rows->Eof() && name.empty(); rows->Next())
      if (fields->ID() == id) name = fields->FieldName();
    if (current && rows->BookmarkValid(current)) rows->GotoBookmark(current);
  }
  // A null layer and an inactive row set end here as well as an unknown ID, so a returned name is
  // never empty.
  if (name.empty()) throw EBaseException("Не найдена детализация слоя: ИД=" + std::to_string(id));
  return name;
}

Ref<ILayer> DetailByID(const Ref<ILayer>& layer, int64_t id) {
  // An unknown ID raises during the name lookup, so no detail is requested for it.
  return layer->GetDetail(DetailFieldName(layer, id), 0, false);
}

namespace {
// The single list behind both registration and names; a new controller is added here.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TGetCurrentDetailByID>(), Row<TRefreshCurrentDetail>(),
          Row<TCreateDetailsCascadeEvent>(), Row<TPutItfAsDetailView>(),
          Row<TChangeDetailButtonHint>()};
}
}  // namespace

void RegisterDetailControllers() {
  Ucontrollerfactory::RegisterRows(ControllerRows());
}

TRegisteredNames DetailControllerNames() {
  return Ucontrollerfactory::NamesOf(ControllerRows());
}

}  // namespace Udetailcontrollers

namespace {

template <class I>
Ref<I> InterfaceOf(const Variant& value) {
  // Gives nil both for a value that is no interface and for an object without `I`. Callers decide
  // whether that is an error or simply nothing to do.
  return value.IsInterface() ? Supports<I>(value.AsInterface()) : nullptr;
}

Ref<ILayer> LayerParam(const Ref<IParamValues>& params, const char* name) {
  Ref<ILayer> layer = InterfaceOf<ILayer>(params->Get_Value(name));
  if (!layer) throw EInvalidCast();
  return layer;
}

}  // namespace

void TGetCurrentDetailByID::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "ИДДетализации"});
  Ref<ILayer> layer = LayerParam(params, "Модель");
  const Variant id = params->Get_Value("ИДДетализации");
  // The test for an empty value comes first, so only a real value is read as a number. An ID of 0
  // or -3 gives Null, while 5 is looked up and raises if no field has it.
  if (id.IsClear() || id.AsInt64() < 1) {
    params->Set_Value("Детализация", Variant::Null());
    return;
  }
  params->Set_Value("Детализация",
                    Variant(Ref<IInterface>(Udetailcontrollers::DetailByID(layer, id.AsInt64()))));
}

namespace {

//! The value at `path` of an object; Empty when the path leads nowhere.
Variant ValueAt(const Ref<IInterface>& object, const std::string& path) {
  return Uobjectpath::GetValueByPath(Variant(object), path);
}

//! The level bind inside `bind`: its element of the level bind's name, else the first element
//! whose name holds "СвязьУровняСоСлоем"; nil when none. Something else there raises.
Ref<IObjectsBind> LevelBindOf(const Ref<IObjectsBind>& bind) {
  // The exact name is tried first. An object found there that is no bind raises, and the search
  // does not go on to the looser match.
  const Variant found =
      ValueAt(bind, std::string("Элемент[") + Udetailcontrollers::kLevelBindName + "]");
  if (found.IsInterface() && found.AsInterface()) {
    Ref<IObjectsBind> level = Supports<IObjectsBind>(found.AsInterface());
    if (!level) throw EBaseException("Не могу получить объект связи для детализации");
    return level;
  }
  // Only a TStdObjectsBind can list its children, so for another kind of bind the answer is nil.
  // The name test accepts the text at any position, and the first match wins.
  auto* stdBind = dynamic_cast<TStdObjectsBind*>(bind.get());
  Ref<IList> children = stdBind ? stdBind->GetChildBinds() : nullptr;
  for (int i = 0; children && i < children->Size(); ++i)
    if (Ref<IChildObjectsBind> child = Supports<IChildObjectsBind>(children->Get(i));
        child && child->Name().find("СвязьУровняСоСлоем") != std::string::npos)
      return child->ObjectsBind();
  return nullptr;
}

//! The bind at "Кэш[СвязьДетали]" of `bind` (nil when none).
Ref<IObjectsBind> DetailBindOf(const Ref<IObjectsBind>& bind) {
  const Variant found = ValueAt(bind, "Кэш[СвязьДетали]");
  // Something other than a bind in the cache counts as no detail, where LevelBindOf would raise.
  return found.IsInterface() ? Supports<IObjectsBind>(found.AsInterface()) : nullptr;
}

}  // namespace

void TRefreshCurrentDetail::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Связь"});
  const Variant given = params->Get_Value("Связь");
  if (given.IsClear() || (given.IsInterface() && !given.AsInterface())) return;
  Ref<IObjectsBind> top = InterfaceOf<IObjectsBind>(given);
  if (!top) throw EInvalidCast();
  Ref<IObjectsBind> level = LevelBindOf(top);
  // The walk starts at the level bind when there is one. Which of the two it started from matters
  // again below, when the bind to reopen is chosen.
  Ref<IObjectsBind> current = level ? level : top;
  // The level's own view: the table editor inside a level view, the root element otherwise.
  if (Ref<ICompositeView> composite = Supports<ICompositeView>(current->Get_Obj("Представление")))
    if (Ref<IView> element =
            composite->GetElement(level ? "РедакторТаблицы" : "КорневойЭлемент"))
      params->Set_Value("ПредставлениеУровня", Variant(Ref<IInterface>(element)));
  // Down the connected levels to the one shown last.
  while (current->IsConnected()) {
    // A detail bind is sought in the bind's own cache, then in the cache of its connected level
    // bind. If level L caches D1, and D1 has a level bind caching D2, the walk goes L, D1, D2. An
    // unconnected bind ends the walk but is still the one chosen.
    if (Ref<IObjectsBind> below = DetailBindOf(current)) {
      current = below;
      continue;
    }
    Ref<IObjectsBind> own = LevelBindOf(current);
    Ref<IObjectsBind> below = own && own->IsConnected() ? DetailBindOf(own) : nullptr;
    if (!below) break;
    current = below;
  }
  // A level may show a user interface in place of a layer. Refreshing it is then the whole job,
  // and no layer is reopened.
  const Variant shown = ValueAt(current, "Кэш[ИнтерфейсВДетализации]");
  if (shown.IsInterface() && shown.AsInterface()) {
    Ref<IRefreshable> ui = Supports<IUserInterface>(shown.AsInterface())
                               ? Supports<IRefreshable>(shown.AsInterface())
                               : nullptr;
    if (!ui) throw EBaseException("Не могу получить интерфейс детализации");
    ui->Refresh();
    return;
  }
  Ref<IVariables> hostParams;
  // If the walk never left the level bind, the bind around it is the one to reopen. If there is no
  // level bind and the walk stayed at `top`, the caller's "Параметры" are used when given. Any
  // deeper bind reopens with its layer's own context.
  if (level && current.get() == level.get()) {
    current = top;
  } else if (current.get() == top.get() && params->Exists("Параметры")) {
    hostParams = InterfaceOf<IVariables>(params->Get_Value("Параметры"));
    if (!hostParams) throw EInvalidCast();
  }
  // The bind is detached while its layer reopens and connected at the end, even if it was not
  // connected before.
  if (current->IsConnected()) current->Disconnect();
  Ref<ILayer> layer = Supports<ILayer>(current->Get_Obj("Модель"));
  auto* run = dynamic_cast<TLayer*>(layer.get());
  // A missing model and a layer that is no TLayer give the same message, since Open is called on
  // the concrete class.
  if (!run)
    throw EBaseException(ClassName(), "Слой не задан. Укажите слой на панели параметров",
                         "Perform");
  // The context is gathered in a new set, so Open does not receive the layer's own parameter
  // object.
  Ref<IVariables> context = CoVariables::Create();
  if (Ref<IVariables> own = layer->GetContextParams()) context->AddAll(own);
  if (hostParams) {
    // Only the two column filter entries pass from the layer's context into the caller's set,
    // overwriting its values there. This keeps the filters across the reopening.
    for (const char* name : {"$Grid.ColumnFilters", "$Grid.ColumnFiltersStr"})
      if (context->Exists(name)) hostParams->SetValue(name, context->GetValue(name));
    run->Open(Ref<IInterface>(hostParams), true);
  } else {
    run->Open(Ref<IInterface>(context), true);
  }
  current->Connect();
}

void TCreateDetailsCascadeEvent::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Детализация", "Представление", "Связь"});
  Ref<ILayer> detail = InterfaceOf<ILayer>(params->Get_Value("Детализация"));
  if (!detail) return;
  Ref<ILayer> header = detail->GetCaptionLayer();
  const Variant view = params->Get_Value("Представление");
  if (!header || !view.IsInterface() || !view.AsInterface()) return;
  // The call goes to the header layer, with the detail as its argument; a header that is no TLayer
  // raises.
  auto* run = dynamic_cast<TLayer*>(header.get());
  if (!run) throw EInvalidCast();
  run->CreateDetailView(detail, view.AsInterface());
}

void TPutItfAsDetailView::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Кэш", "ПутьВКэше", "Подложка"});
  const Variant cache = params->Get_Value("Кэш");
  const std::string path = params->Get_AsString("ПутьВКэше");
  const Variant backing = params->Get_Value("Подложка");
  // Checked before the old interface is touched, so a wrong container leaves the cache and the
  // display unchanged.
  if (!backing.IsInterface() || !backing.AsInterface()) throw EInvalidCast();
  if (Ref<IUserInterface> old =
          InterfaceOf<IUserInterface>(Uobjectpath::GetValueByPath(cache, path))) {
    // The order matters: the interface leaves the container while still usable, is finalized next,
    // and its path is emptied before anything new is installed. If a later step raises, the path
    // does not hold a finalized object.
    old->Uninstall(backing.AsInterface());
    if (Ref<IObject> object = Supports<IObject>(old)) object->Finalize();
    Uobjectpath::SetValueByPath(cache, path, Variant::Null());
  }
  // Without "Интерфейс", or with an empty one, the call only removes what was there.
  if (!params->Exists("Интерфейс")) return;
  const Variant given = params->Get_Value("Интерфейс");
  if (given.IsClear()) return;
  Ref<IUserInterface> ui = InterfaceOf<IUserInterface>(given);
  if (!ui) throw EInvalidCast();
  ui->Install(backing.AsInterface(),
              params->Exists("СвойстваРаскладки") ? params->Get_AsString("СвойстваРаскладки") : "");
  // Stored after Install has succeeded, so the path names only an interface that was placed.
  Uobjectpath::SetValueByPath(cache, path, Variant(Ref<IInterface>(ui)));
}

void TChangeDetailButtonHint::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ХинтЗаголовка", "ХинтДетали", "Кнопка"});
  Ref<IObjectPropsAccessor> button = InterfaceOf<IObjectPropsAccessor>(params->Get_Value("Кнопка"));
  if (!button) throw EInvalidCast();
  const bool down = button->GetValue("Down").AsBoolean();
  const char* hint = down ? "ХинтДетали" : "ХинтЗаголовка";
  const char* image = down ? "ИндексКартинкиДетализации" : "ИндексКартинкиЗаголовка";
  button->SetValue("Hint", Variant(params->Get_AsString(hint)));
  // The image parameters are optional and -1 stands for none, while 0 is a real index. A button
  // given image 12 while down keeps 12 when it comes up without a header index, though its hint
  // still changes.
  const int64_t index = params->Exists(image) ? params->Get_AsInteger(image) : -1;
  if (index != -1) button->SetValue("ImageIndex", Variant(static_cast<int>(index)));
}
