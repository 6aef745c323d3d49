/*
 * Turns button panels kept as metadata rows into views and places them on a tool bar.
 * RegisterToolBarDefs makes the two row lists, the factory and the controller known. Asked for a
 * panel name, the factory finds its row, and Fill makes a view for each button row and puts them,
 * sorted, into a TButtonListHolder. The controller later takes that holder and hands its views one
 * by one, in the same order, to the controller that places a single view.
 */
#include "layer-forms/ToolBarDefs.h"

#include <algorithm>

#include "layer-model/LayersEntityManager.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/TextUtils.h"
#include "views/ViewTypes.h"

using namespace Utoolbardefs;

namespace {
//! The controller that puts a view into a composite view (the views library's).
constexpr const char* kPlaceView = Ucontrollernames::kPlaceView;

//! The interface a parameter holds (nil when it holds none).
Ref<IInterface> InterfaceOf(const Ref<IParamValues>& params, const char* name) {
  if (!params->Exists(name)) return nullptr;
  const Variant value = params->Get_Value(name);
  return value.IsInterface() ? value.AsInterface() : nullptr;
}
}  // namespace

// ---- Records and lists -------------------------------------------------------------------------

Ref<IList> TToolBarDef::Get_Buttons() {
  // The button rows are those whose link column points at this panel; buttons_ keeps the list
  // found for the next call.
  return buttons_.Get(*this, kButtonsAlias, "СсылкаНаПанельКнопок");
}

void TToolBarDef::DoFinalize() {
  buttons_.Clear();
  TRecordAdapter::DoFinalize();
}

// The base class binds its own columns first. The two named here are those the panel's getters
// read besides "ИД", so a getter for another column needs its name added.
void TToolBarDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* column : {"Название", "ПоказыватьПодсказки"}) RequiredColumn(column);
}

// As for the panels: the columns the button getters read are named here, except "ИД".
void TToolBarButtonDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* column : {"Название", "Текст", "Подсказка", "Картинка", "Стиль", "Нажата",
                             "СсылкаНаПанельКнопок", "Индекс"})
    RequiredColumn(column);
}

// ---- TButtonListHolder -------------------------------------------------------------------------

Variant TButtonListHolder::Get_PropValue(const std::string& name) {
  if (Text::SameText(name, "Элемент")) return Variant(Ref<IInterface>(byName_));
  // A bare address that holds no reference: whoever reads it must keep the holder alive by other
  // means.
  if (Text::SameText(name, "Объект")) return Variant::FromPointer(reinterpret_cast<intptr_t>(this));
  return TEventedObject::Get_PropValue(name);
}

Ref<IList> TButtonListHolder::EnumProps() {
  Ref<IList> props = TEventedObject::EnumProps();
  if (!props) props = MakeRef<TArrayList>();
  props->Add(
      Ref<IInterface>(Uviewtypes::PropRecord("Элемент", ptCollection, Get_PropValue("Элемент"))));
  props->Add(
      Ref<IInterface>(Uviewtypes::PropRecord("Объект", ptNativeObject, Get_PropValue("Объект"))));
  return props;
}

void TButtonListHolder::AddView(const Ref<IView>& view) {
  // The vector keeps each view in order even when names repeat. The map files it under the name it
  // has now, so a view must be named before it is added.
  views_.push_back(view);
  byName_->Put(view->GetName(), Ref<IInterface>(view));
}

void TButtonListHolder::DoFinalize() {
  views_.clear();
  byName_->Clear();
  TEventedObject::DoFinalize();
}

// ---- TToolBarFactory ---------------------------------------------------------------------------

Ref<IObjectFactory> TToolBarFactory::GetChild(const std::string& name) {
  if (Ref<IObjectFactory> registered = FindChild(name)) return registered;
  return Ref<IObjectFactory>(this);
}

void TToolBarFactory::Fill(TButtonListHolder& holder, const std::string& name, const char* method) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  Ref<IEntity> record =
      manager ? manager->GetEntityList(kToolBarsAlias)->FindByKey("Название", Variant(name))
              : nullptr;
  // A missing manager, a missing row and a row of another class all give null here and end in the
  // same error.
  auto* panel = dynamic_cast<TToolBarDef*>(record.get());
  if (!panel)
    throw EBaseException(ClassName(),
                         "Не удалось получить описание панели кнопок [" + name +
                             "]. Возможно оно не зарегистрировано.",
                         method);
  holder.SetShowHints(panel->Get_ShowHints() != 0);
  struct TMade {
    int Index;
    Ref<IView> View;
  };
  // The views are gathered first, because the rows come in list order and the holder must get them
  // by "Индекс".
  std::vector<TMade> made;
  Ref<IList> buttons = panel->Get_Buttons();
  for (int i = 0; i < buttons->Size(); ++i) {
    auto* button = dynamic_cast<TToolBarButtonDef*>(buttons->Get(i).get());
    if (!button) continue;
    Ref<IView> view;
    // A button that cannot be made stops the whole panel; no view has reached the holder by then.
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>(kButtonViewName, view) || !view)
      throw EClassNotSupported(kButtonViewName);
    Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(view);
    props->SetValue("Caption", Variant(button->Get_Caption()));
    props->SetValue("Hint", Variant(button->Get_Hint()));
    props->SetValue("ImageIndex", Variant(button->Get_ImageIndex()));
    props->SetValue("Style", Variant(button->Get_Style()));
    props->SetValue("Down", Variant(button->Get_Down() != 0));
    props->SetValue("Tag", Variant(button->Get_Index()));
    view->SetName(button->Get_Name());
    // The control is named as controls made by name are, so commands find it by that name.
    props->SetValue("Name", Variant(Utextutils::TransliterateText(button->Get_Name())));
    made.push_back({button->Get_Index(), view});
  }
  // Buttons of one "Индекс" keep the order of their rows.
  std::stable_sort(made.begin(), made.end(),
                   [](const TMade& a, const TMade& b) { return a.Index < b.Index; });
  // Rows with "Индекс" 2, 1, 1 arrive as second, third, first.
  for (const TMade& button : made) holder.AddView(button.View);
}

Ref<IInterface> TToolBarFactory::CreateObject(const std::string& name,
                                              const Ref<IParamValues>& params) {
  // A registered child wins over a panel of the same name; `params` serves such children and is
  // not used for a panel.
  if (FindChild(name)) return TDynamicObjectFactory::CreateObject(name, params);
  Ref<TButtonListHolder> holder = MakeRef<TButtonListHolder>();
  Fill(*holder, name, "CreateObject");
  return Ref<IInterface>(holder);
}

bool TToolBarFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                         Ref<IInterface>& object, const Ref<IParamValues>& params) {
  if (FindChild(name)) return TDynamicObjectFactory::CreateObjectGetItf(name, iid, object, params);
  Ref<TButtonListHolder> holder = MakeRef<TButtonListHolder>();
  // The empty holder is asked for the interface first, so an unsuitable request ends before a row
  // is read or a view made.
  object = iid.Query(Ref<IInterface>(holder));
  if (!object) return false;
  Fill(*holder, name, "CreateObjectGetItf");
  return true;
}

bool TToolBarFactory::ClassSupported(const std::string& name) {
  if (FindChild(name)) return true;
  // Asking must not raise: an EBaseException while the list is fetched or searched counts as "not
  // supported".
  try {
    Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
    return manager && manager->GetEntityList(kToolBarsAlias)->FindByKey("Название", Variant(name));
  } catch (const EBaseException&) {
    return false;
  }
}

Ref<ISet> TToolBarFactory::GetSupportedClassNames() {
  Ref<ISet> names = MakeRef<TListToSetAdapter>();
  names->AddAll(TDynamicObjectFactory::GetSupportedClassNames());
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) return names;
  Ref<TLayerEntityList> list = manager->GetEntityList(kToolBarsAlias);
  for (int i = 0; i < list->Size(); ++i)
    if (auto* panel = dynamic_cast<TToolBarDef*>(list->Get(i).get()))
      names->Add(Ref<IInterface>(MakeRef<TStringValue>(panel->Get_Name())));
  return names;
}

// ---- TToolBarInjectController ------------------------------------------------------------------

void TToolBarInjectController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Источник", "Назначение"});
  Ref<IController> place;
  try {
    // Without the controller that places a view the buttons are simply not placed: the null ends
    // the method below.
    place = Ucontrollersitf::CreateController(kPlaceView);
  } catch (const EBaseException&) {
    place = nullptr;
  }
  // The holder travels as itself; its "Объект" names the same object.
  auto* holder = dynamic_cast<TButtonListHolder*>(InterfaceOf(params, "Источник").get());
  Ref<ICompositeView> target = Supports<ICompositeView>(InterfaceOf(params, "Назначение"));
  // Parameters that are present but of the wrong kind end the call without an error.
  if (!place || !holder || !target) return;
  if (Supports<IViewControl>(target)) {
    // The control must be a tool bar: another control has neither property.
    Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(target);
    try {
      props->SetValue("ShowHint", Variant(holder->ShowHints()));
      props->SetValue("List", Variant(true));
    } catch (const EBaseException&) {
      throw EInvalidCast();
    }
  }
  // One parameter object serves all the calls: the target stays, the view is replaced each time.
  Ref<IParamValues> placing = MakeRef<TParamValues>();
  placing->Set_Value("Подложка", Variant(target));
  for (const Ref<IView>& view : holder->Views()) {
    placing->Set_Value("Представление", Variant(view));
    place->Perform(placing);
  }
}

// ---- Start-up ----------------------------------------------------------------------------------

namespace Utoolbardefs {

namespace {
const std::vector<Uentitymanager::TEntityListRow>& ListRows() {
  // Built on first use and read by both RegisterToolBarDefs and ToolBarDefsNames, so the
  // registered lists and the reported names cannot differ.
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      Uentitymanager::ListRow<TToolBarDefList>(kToolBarsAlias),
      Uentitymanager::ListRow<TToolBarButtonDefList>(kButtonsAlias),
  };
  return rows;
}
}  // namespace

void RegisterToolBarDefs() {
  Uentitymanager::RegisterEntityLists(ListRows());
  Uglobalvars::ObjectFactory()->RegisterChild(kToolBarsFactoryName,
                                              Ref<IObjectFactory>(MakeRef<TToolBarFactory>()));
  Ref<IDynamicObjectFactory> controllers = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName));
  // A ready instance is registered; it has no fields, so one call leaves nothing behind for the
  // next.
  controllers->Registrator()->RegisterInstance(
      TToolBarInjectController::RegisteredName,
      Ref<IInterface>(MakeRef<TToolBarInjectController>()));
}

// The lists come from the shared rows, but the factory and the controller are written out by hand:
// what RegisterToolBarDefs gains beyond the lists must be added here too.
TRegisteredNames ToolBarDefsNames() {
  TRegisteredNames names = Uentitymanager::NamesOf(ListRows());
  names.push_back({"", kToolBarsFactoryName});
  names.push_back(
      {Ucontrollersitf::ControllersFactoryName, TToolBarInjectController::RegisteredName});
  return names;
}

}  // namespace Utoolbardefs
