/*
 * Turns rows of the view and style layers into objects that link to one another. A link to a
 * single row goes through Reference, which looks the key up in an entity manager and keeps the
 * record until DoFinalize; a link to many rows goes through a kept related list, given the target
 * layer and the column there that points back. Styles add a computation of their own, merging
 * their settings with those of their ancestors. The lists bind their columns first and then make a
 * record object per row, the view list picking the class by "Вид". RegisterViewDefs makes the
 * lists and the name registries known to the rest of the program.
 */
#include "layer-forms/ViewDefLists.h"

#include <algorithm>

#include "controllers/ControllerDefLists.h"
#include "layer-forms/CompositeViewFactory.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"
#include "views/ViewRegistries.h"

using namespace Uviewdefs;

namespace {
template <class I>
Ref<I> As(const Ref<IEntity>& record) {
  // The null test comes first so that an unresolved optional link passes through as nil, which
  // lets the getters below wrap Reference without a check of their own.
  return record ? Supports<I>(Ref<IInterface>(record)) : nullptr;
}
}  // namespace

// ---- TViewDefRecord ----------------------------------------------------------------------------

Ref<IEntity> TViewDefRecord::Reference(Ref<IEntity>& kept, const char* alias, const char* column,
                                       bool system, const char* method) {
  // A kept record can die while this one still holds it, so it is tested on each call and dropped,
  // which forces a new lookup below.
  if (kept && !Urecordadapter::IsLiveReference(Ref<IInterface>(kept))) kept = nullptr;
  Variant id;
  if (!kept) {
    // The link column is read only when nothing live is kept; as long as the kept record lives, it
    // is returned without looking at the column again.
    GetFieldValue(column, id);
    if (!id.IsNull() && !id.IsEmpty()) {
      // System definitions and the record's own layers may be served by different managers, so
      // each getter must pass the flag that fits its target. With no manager at all the link
      // counts as not found.
      Ref<ILayersEntityManager> manager =
          system ? Uentitymanager::SystemEntityManager() : EntityManager();
      if (manager) kept = manager->GetEntityList(alias)->FindByKey({id});
    }
  }
  if (kept) return kept;
  // Reached only with nothing kept, so id has been read above and can be used in the message. A
  // record without an owner list has nobody to declare the column required, and its broken link
  // yields nil.
  Ref<TLayerEntityList> list = OwnerList();
  // The message tells an unset link from a dangling one: a null id gives "ИДСтиля не задан", while
  // an id of 7 with no matching record gives "ИДСтиля = 7 не найден".
  if (list && list->IsFieldRequired(column))
    throw EUnresolvRef(ClassName() + " (ИД " + FieldAsString("ИД") + ")",
                       std::string(column) + " " +
                           (id.IsNull() || id.IsEmpty() ? std::string("не задан")
                                                        : "= " + id.AsString() + " не найден"),
                       method);
  return nullptr;
}

void TViewDefRecord::NotSupported(const char* method) {
  throw ENotImplemented(ClassName(), "", method);
}

// ---- View descriptions -------------------------------------------------------------------------

void TViewDef::Set_Name(const std::string& name) {
  SetFieldValue("ИмяПредставления", Variant(name));
}

Ref<IList> TViewDef::Get_ConnectionPoints() {
  return points_.Get(*this, kConnectionPointsAlias, "ИДПредставления");
}

Ref<IList> TViewDef::Get_Properties() {
  return properties_.Get(*this, kPropertiesAlias, "ИДПредставления");
}

// Reads a layer of components rather than of views, linked by "ИДЗаголовка" and not by
// "ИДПредставления"; that layer is not among those ListRows registers.
Ref<IList> TViewDef::Delegates() {
  return delegates_.Get(*this, kComponentPointsAlias, "ИДЗаголовка");
}

// Whatever the record keeps is dropped before the base finalizes. A new kept field in a class of
// this file needs its own line in that class's DoFinalize, or it stays held after finalization.
void TViewDef::DoFinalize() {
  points_.Clear();
  properties_.Clear();
  delegates_.Clear();
  TViewDefRecord::DoFinalize();
}

Ref<IList> TCompositeViewDef::Get_Components() {
  return components_.Get(*this, kComponentsAlias, "ИДПредставления");
}

Ref<ILayoutDescription> TCompositeViewDef::Get_Layout() {
  return As<ILayoutDescription>(
      Reference(layout_, Ulayoutdefs::kLayoutsAlias, "ИДРаскладки", true, "Get_Layout"));
}

Ref<IViewStyleSheetDef> TCompositeViewDef::Get_StyleSheet() {
  return As<IViewStyleSheetDef>(
      Reference(styleSheet_, kStyleSheetsAlias, "ИДТаблицыСтилей", true, "Get_StyleSheet"));
}

Ref<IList> TCompositeViewDef::Get_StartPipeline() {
  return pipeline_.Get(*this, Ucontrollerdefs::kPipelineStepsAlias, "ИДЗаголовка");
}

// Runs from the most derived class down: the four fields kept here, then the three of TViewDef,
// then the shared base.
void TCompositeViewDef::DoFinalize() {
  components_.Clear();
  pipeline_.Clear();
  layout_ = nullptr;
  styleSheet_ = nullptr;
  TViewDef::DoFinalize();
}

// The owning view is sought through this record's own manager, whereas
// TViewComponentDef::Get_Owner seeks the same layer through the system one.
Ref<IViewDef> TConnectionPointDef::Get_Obj() {
  return As<IViewDef>(Reference(owner_, kViewsAlias, "ИДПредставления", false, "Get_Obj"));
}

void TConnectionPointDef::DoFinalize() {
  owner_ = nullptr;
  TViewDefRecord::DoFinalize();
}

void TViewPropertyDef::Set_Name(const std::string& name) {
  SetFieldValue("ИмяСвойства", Variant(name));
}

void TViewPropertyDef::Set_DefaultValue(const std::string& value) {
  SetFieldValue("ЗначениеПоУмолчанию", Variant(value));
}

Ref<IViewDef> TViewPropertyDef::Get_Obj() {
  return As<IViewDef>(Reference(owner_, kViewsAlias, "ИДПредставления", false, "Get_Obj"));
}

void TViewPropertyDef::DoFinalize() {
  owner_ = nullptr;
  TViewDefRecord::DoFinalize();
}

// ---- Components --------------------------------------------------------------------------------

Ref<IViewDef> TViewComponentDef::Get_Owner() {
  return As<IViewDef>(Reference(owner_, kViewsAlias, "ИДПредставления", true, "Get_Owner"));
}

Ref<IViewDef> TViewComponentDef::Get_ComponentType() {
  return As<IViewDef>(Reference(type_, kViewsAlias, "ИДТипаКомпонента", true, "Get_ComponentType"));
}

// The component stores only the style's id, so the name is read from the style record at each call
// and follows a rename.
std::string TViewComponentDef::Get_StyleName() {
  Ref<IViewStyleDef> style =
      As<IViewStyleDef>(Reference(style_, kStylesAlias, "ИДСтиля", true, "Get_StyleName"));
  return style ? style->Get_Name() : std::string();
}

Ref<IList> TViewComponentDef::ControllerConnections() {
  return handlers_.Get(*this, kComponentHandlersAlias, "ИДКомпонента");
}

Ref<IList> TViewComponentDef::PropertySettings() {
  return settings_.Get(*this, kComponentSettingsAlias, "ИДКомпонента");
}

void TViewComponentDef::DoFinalize() {
  handlers_.Clear();
  settings_.Clear();
  owner_ = type_ = style_ = nullptr;
  TViewDefRecord::DoFinalize();
}

// A setting row holds no name of its own; it comes from the linked property record, while the
// value is stored in the row itself.
std::string TViewComponentPropValueDef::Get_Name() {
  Ref<IViewPropertyDef> property = As<IViewPropertyDef>(
      Reference(property_, kPropertiesAlias, "ИДСвойства", true, "Get_PropertyName"));
  return property ? property->Get_Name() : std::string();
}

void TViewComponentPropValueDef::DoFinalize() {
  property_ = nullptr;
  TViewDefRecord::DoFinalize();
}

// ---- Handlers and their parameters -------------------------------------------------------------

Ref<IEntity> TViewComponentListenerDef::Get_ConnectionPoint() {
  return Reference(point_, kConnectionPointsAlias, "ИДТочкиПодключения", false,
                   "Get_ConnectionPoint");
}

Ref<IViewDef> TViewComponentListenerDef::Get_Target() {
  // The cast gives null both for a missing point and for a record of another class, so one test
  // covers the two. The raw pointer stays valid after the temporary reference is gone because
  // point_ still holds the record.
  auto* point = dynamic_cast<TConnectionPointDef*>(Get_ConnectionPoint().get());
  return point ? point->Get_Obj() : nullptr;
}

Ref<IControllerDef> TViewComponentListenerDef::Get_Controller() {
  return As<IControllerDef>(Reference(controller_, Ucontrollerdefs::kControllersAlias,
                                      "ИДКонтроллера", false, "Get_Controller"));
}

std::string TViewComponentListenerDef::Get_ConnectionPointName() {
  auto* point = dynamic_cast<TConnectionPointDef*>(Get_ConnectionPoint().get());
  return point ? point->Get_Name() : std::string();
}

std::string TViewComponentListenerDef::Get_ControllerName() {
  Ref<IControllerDef> controller = Get_Controller();
  return controller ? controller->Get_Name() : std::string();
}

Ref<IList> TViewComponentListenerDef::Get_ParamsMapping() {
  return passes_.Get(*this, kParamPassesAlias, "ИДОбработчика");
}

void TViewComponentListenerDef::DoFinalize() {
  passes_.Clear();
  point_ = controller_ = nullptr;
  TViewDefRecord::DoFinalize();
}

Ref<IControllerConnectionDef> TViewListenerParamPassDef::Get_ListenerConnection() {
  return As<IControllerConnectionDef>(Reference(listener_, kComponentHandlersAlias, "ИДОбработчика",
                                                false, "Get_ListenerConnection"));
}

Ref<IControllerParamDef> TViewListenerParamPassDef::Get_DestParam() {
  return As<IControllerParamDef>(
      Reference(param_, Ucontrollerdefs::kParamsAlias, "ИДПараметра", false, "Get_DestParam"));
}

std::string TViewListenerParamPassDef::Get_ParamName() {
  Ref<IControllerParamDef> param = Get_DestParam();
  return param ? param->Get_Name() : std::string();
}

void TViewListenerParamPassDef::Set_ParamName(const std::string& name) {
  // Writes to the controller's parameter record, not to this row, so other passes linked to the
  // same record read the new name too.
  if (Ref<IControllerParamDef> param = Get_DestParam()) param->Set_Name(name);
}

void TViewListenerParamPassDef::Set_SourceName(const std::string& v) {
  SetFieldValue("ИмяПровайдераЗначения", Variant(v));
}

void TViewListenerParamPassDef::Set_SourceString(const std::string& v) {
  SetFieldValue("СтрокаПолучения", Variant(v));
}

int TViewListenerParamPassDef::Get_Direction() {
  const int stored = FieldAsInteger("НаправлениеПередачи");
  // Folds unexpected values into 2 on reading only: 0 and 1 come back as they are, 5 or -1 come
  // back as 2. Set_Direction stores its argument unchanged, so setting 5 and reading it again
  // gives 2.
  return stored == 0 || stored == 1 ? stored : 2;
}

void TViewListenerParamPassDef::Set_Direction(int direction) {
  SetFieldValue("НаправлениеПередачи", Variant(direction));
}

void TViewListenerParamPassDef::Set_ConverterName(const std::string& v) {
  SetFieldValue("ИмяКонвертераТипа", Variant(v));
}

void TViewListenerParamPassDef::DoFinalize() {
  listener_ = param_ = nullptr;
  TViewDefRecord::DoFinalize();
}

// ---- Styles ------------------------------------------------------------------------------------

Ref<IList> TViewStyleSheetDef::Get_Styles() {
  return styles_.Get(*this, kStylesAlias, "ИДСтилевойТаблицы");
}

void TViewStyleSheetDef::DoFinalize() {
  styles_.Clear();
  TViewDefRecord::DoFinalize();
}

// SettingsAlias is virtual, so the same code reads the sheet layer for an ordinary style and the
// global layer for TViewGlobalStyleDef; both layers must therefore name their link column
// "ИДСтиля".
Ref<IList> TViewStyleDef::Get_Settings() {
  return settings_.Get(*this, SettingsAlias(), "ИДСтиля");
}

// The parent is sought among global styles whatever this style is. A sheet style can thus only be
// the start of a chain, and each further step is a global style.
Ref<IViewStyleDef> TViewStyleDef::Get_InheritFromStyle() {
  return As<IViewStyleDef>(
      Reference(parent_, kGlobalStylesAlias, "ИДПредка", false, "Get_InheritFromStyle"));
}

// Each call starts with an empty chain, since the chain describes one walk upwards and must not
// carry styles over from an earlier one.
Ref<IList> TViewStyleDef::Get_EffectiveSettings() {
  std::vector<TViewStyleDef*> chain;
  return EffectiveSettings(chain);
}

Ref<IList> TViewStyleDef::EffectiveSettings(std::vector<TViewStyleDef*>& chain) {
  // A global style met twice on the way up is a cycle: say which instead of recursing on.
  if (std::find(chain.begin(), chain.end(), this) != chain.end())
    throw EBaseException(ClassName(), "Стиль наследует сам себя: " + Get_Name(),
                         "Get_EffectiveSettings");
  // Must precede the step to the parent, or a style that is its own parent would not be noticed.
  // With S inheriting A, A inheriting B and B inheriting A, the chain grows to S, A, B and the
  // second visit to A raises.
  chain.push_back(this);
  Ref<IViewStyleDef> parent = Get_InheritFromStyle();
  // The result here is the very list Get_Settings returns, not a copy, so callers should not
  // change what they receive.
  if (!parent) return Get_Settings();
  // Only a stored style can carry the chain on; another implementation of the interface is asked
  // for its effective settings and has to deal with cycles itself.
  auto* stored = dynamic_cast<TViewStyleDef*>(parent.get());
  Ref<IList> inherited =
      stored ? stored->EffectiveSettings(chain) : parent->Get_EffectiveSettings();
  // The inherited list may be the parent's own settings list, returned as it is by the early exit
  // above. Merging into a new list keeps the child's overrides out of the parent.
  Ref<IList> settings = MakeRef<TArrayList>();
  for (int i = 0; i < inherited->Size(); ++i) settings->Add(inherited->Get(i));
  Ref<IList> own = Get_Settings();
  for (int i = 0; i < own->Size(); ++i) {
    Ref<IPropertyValueDef> setting = Supports<IPropertyValueDef>(own->Get(i));
    // An own entry that offers no name and value cannot be matched and is left out; inherited
    // entries were copied without this test.
    if (!setting) continue;
    int found = -1;
    // Parent Color=red, Font=Arial with own color=blue, Width=2 gives color=blue, Font=Arial,
    // Width=2: a replaced entry keeps its place and new ones go to the end. Appended entries are
    // searched as well, so of two own settings with the same name the later wins.
    for (int j = 0; j < settings->Size() && found < 0; ++j) {
      Ref<IPropertyValueDef> other = Supports<IPropertyValueDef>(settings->Get(j));
      if (other && Text::SameText(other->Get_Name(), setting->Get_Name())) found = j;
    }
    if (found >= 0)
      settings->Replace(found, own->Get(i));
    else
      settings->Add(own->Get(i));
  }
  return settings;
}

void TViewStyleDef::DoFinalize() {
  settings_.Clear();
  parent_ = nullptr;
  TViewDefRecord::DoFinalize();
}

// ---- Lists -------------------------------------------------------------------------------------

Ref<TRecordAdapter> TViewDefList::NewRecordAdapter(TRecordBuffer record) {
  // The kind has to be read before the object exists, so a null record is resolved to the active
  // buffer here and not left to the constructor.
  if (!record) record = GetData()->ActiveBuffer();
  const Variant kind = kind_->GetBufVariant(record);
  // A row with a null or empty kind is treated as a plain view; the tests stand before AsInteger
  // so that it is not asked to convert such a value.
  if (!kind.IsNull() && !kind.IsEmpty() && kind.AsInteger() == kCompositeViewKind)
    return MakeRef<TCompositeViewDef>(this, record);
  return MakeRef<TViewDef>(this, record);
}

void TViewDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* column : {"ИмяПредставления", "ИДРаскладки", "ИДТаблицыСтилей"})
    RequiredColumn(column);
  // Kept for NewRecordAdapter, which reads the kind through it for each record, so the columns
  // must be bound before the first record is made.
  kind_ = RequiredColumn("Вид");
}

// Defines BindColumns for one list class declared by QUILLON_VIEW_DEF_LIST. At least one column
// must be given, because the loop cannot run over an empty brace list.
#define QUILLON_BIND(List, ...)                                      \
  void List::BindColumns(const std::string& alias) {                 \
    TIDIndexedLayerEntityList::BindColumns(alias);                   \
    for (const char* column : {__VA_ARGS__}) RequiredColumn(column); \
  }

QUILLON_BIND(TConnectionPointDefList, "ИмяТочкиПодключения", "ИДПредставления")
QUILLON_BIND(TViewPropertyDefList, "ИмяСвойства", "ИДПредставления", "ЗначениеПоУмолчанию")
QUILLON_BIND(TViewComponentDefList, "ИмяКомпонента", "ИДПредставления", "ИДТипаКомпонента",
             "ИДСтиля")
QUILLON_BIND(TViewComponentPropValueDefList, "ИДКомпонента", "ИДСвойства", "Значение")
QUILLON_BIND(TViewComponentListenerDefList, "ИДКомпонента", "ИДТочкиПодключения", "ИДКонтроллера")
QUILLON_BIND(TViewListenerParamPassDefList, "ИДОбработчика", "ИДПараметра", "ИмяПровайдераЗначения",
             "СтрокаПолучения", "ИмяКонвертераТипа", "НаправлениеПередачи")
QUILLON_BIND(TViewStyleSheetDefList, "ИмяСтилевойТаблицы")
QUILLON_BIND(TViewStyleDefList, "ИмяСтиля", "ИДСтилевойТаблицы", "ИДПредка")
QUILLON_BIND(TViewStyleSettingDefList, "ИДСтиля", "ИмяСвойства", "Значение")
QUILLON_BIND(TViewGlobalStyleDefList, "ИмяСтиля", "ИДПредка")
QUILLON_BIND(TViewGlobalStyleSettingsDefList, "ИДСтиля", "ИмяСвойства", "Значение")
#undef QUILLON_BIND

// ---- Start-up ----------------------------------------------------------------------------------

namespace Uviewdefs {

namespace {
// The single table behind both RegisterViewDefs and ViewDefsNames, so the lists registered and the
// names reported cannot drift apart. A new layer needs a row here besides its list class. The
// table is built on the first call.
const std::vector<Uentitymanager::TEntityListRow>& ListRows() {
  using Uentitymanager::ListRow;
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      ListRow<TViewDefList>(kViewsAlias),
      ListRow<TConnectionPointDefList>(kConnectionPointsAlias),
      ListRow<TViewPropertyDefList>(kPropertiesAlias),
      ListRow<TViewComponentDefList>(kComponentsAlias),
      ListRow<TViewComponentPropValueDefList>(kComponentSettingsAlias),
      ListRow<TViewComponentListenerDefList>(kComponentHandlersAlias),
      ListRow<TViewListenerParamPassDefList>(kParamPassesAlias),
      ListRow<TViewStyleDefList>(kStylesAlias),
      ListRow<TViewStyleSettingDefList>(kStyleSettingsAlias),
      ListRow<TViewStyleSheetDefList>(kStyleSheetsAlias),
      ListRow<TViewGlobalStyleDefList>(kGlobalStylesAlias),
      ListRow<TViewGlobalStyleSettingsDefList>(kGlobalStyleSettingsAlias),
  };
  return rows;
}
}  // namespace

void RegisterViewDefs() {
  Uentitymanager::RegisterEntityLists(ListRows());
  Uviewregistries::RegisterViewDefs(MakeRef<TCompositeViewFactory>());
  // The two style registries hang directly on the root object factory, while the view factory
  // above is handed to the view registries.
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kStyleSheetDefsName, Ref<IObjectFactory>(MakeRef<TStyleSheetsDefFactory>()));
  root->RegisterChild(kGlobalStyleDefsName,
                      Ref<IObjectFactory>(MakeRef<TGlobalStylesDefFactory>()));
}

// The list part follows ListRows by itself, but the two style names below are written out by hand
// and must be kept in step with the RegisterChild calls above.
TRegisteredNames ViewDefsNames() {
  TRegisteredNames names = Uentitymanager::NamesOf(ListRows());
  for (TRegisteredName& name : Uviewregistries::ViewDefsNames()) names.push_back(std::move(name));
  names.push_back({"", kStyleSheetDefsName});
  names.push_back({"", kGlobalStyleDefsName});
  return names;
}

}  // namespace Uviewdefs
