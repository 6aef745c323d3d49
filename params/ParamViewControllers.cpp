/*
 * Builds filter parameters from a layer or a component kind, and keeps the panel's rows in step
 * with the parameter tree. A shown parameter gets a row from BuildRow and a bind from MakeRowBind;
 * the bind is stored in a cache under the parameter's name, and the binds of its children go into
 * the bind's own cache. The caches therefore repeat the shape of the tree, and DropRowBind relies
 * on that to find and remove a whole branch of rows. The layer setters change a parameter's value
 * and drop children that were grown from the previous layer.
 */
#include "params/ParamViewControllers.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/registers/LayerRegister.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsDefs.h"
#include "params/ConstraintParamsPanel.h"
#include "params/LayerFieldParams.h"
#include "params/ParamBaseAdapter.h"
#include "params/ParamsPanelRows.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/EventedObject.h"
#include "platform/events/Logging.h"

using Uparamvalues::ParamOf;
namespace Panel = Uconstraintparamspanel;
namespace Fields = Ulayerfieldparams;

namespace {

// A null entry counts as absent, so a caller may pass an optional entry without a value and get
// the default behaviour.
bool Present(const Ref<IParamValues>& params, const char* name) {
  return params->Exists(name) && !params->Get_Value(name).IsClear();
}

Variant ItfOf(const Ref<IInterface>& object) {
  return Variant(object);
}

//! The children in the order the child map gives them.
std::vector<Ref<IParamDescription>> MapChildren(const Ref<IParamDescription>& param) {
  // The children are copied into a list of their own, so code run while a caller walks them may
  // change the map without disturbing the walk. A parameter without a map gives an empty list, and
  // entries that are no parameters are skipped.
  std::vector<Ref<IParamDescription>> children;
  Ref<IStringKeyMap> map = param->GetChildMap();
  for (int i = 0; map && i < map->Size(); ++i)
    if (Ref<IParamDescription> child = Supports<IParamDescription>(map->ValueAt(i)))
      children.push_back(child);
  return children;
}

Ref<IObjectCache> CacheOf(const Ref<IParamValues>& params) {
  Ref<IObjectCache> cache = params->Get_AsItf<IObjectCache>("Кэш");
  if (!cache) throw EInvalidCast("Кэш: не кэш объектов");
  return cache;
}

// The binds of a parameter's children are kept here, not in the cache that holds the parameter's
// own bind. CollectRows finds nested rows by following these caches.
Ref<IObjectCache> OwnCacheOf(const Ref<TStdObjectsBind>& bind) {
  return Supports<IObjectCache>(bind->GetValue("Кэш").AsInterface());
}

//! The row of one parameter built by the row builder (run directly, a new one); nil when the
//! builder answered none (an inactive parameter).
Ref<IParamsPanelRow> BuildRow(const Ref<IParamDescription>& param,
                              const Ref<IParamsPanelView>& view, int position, const int* level) {
  Ref<IParamValues> set = TParamValues::Create({{"МодельПараметра", ItfOf(param)},
                                                {"Представление", ItfOf(view)},
                                                {"Позиция", Variant(position)}});
  // The level is set only when the caller gives one, as for children; for a top-level call the
  // entry is left out.
  if (level) set->Set_Value("Уровень", Variant(*level));
  MakeRef<TCustomizeParamByModelController>()->Perform(set);
  if (!set->Exists("ПредставлениеПараметра")) return nullptr;
  const Variant row = set->Get_Value("ПредставлениеПараметра");
  return row.IsInterface() ? Supports<IParamsPanelRow>(row.AsInterface()) : nullptr;
}

//! The bind of a parameter and its row, kept (owned) in `cache` under "DetailBind" + "Имя".
Ref<TStdObjectsBind> MakeRowBind(const std::string& sender, const Ref<IObjectCache>& cache,
                                 const Ref<IParamDescription>& param,
                                 const Ref<IParamsPanelRow>& row) {
  Ref<IObjectsBindDef> def = Panel::FindRowBindDef();
  // Checked before anything is created, so a missing definition leaves no entry in the cache.
  if (!def) throw EBaseException(sender, Panel::kNoRowBind, "Perform");
  Ref<TStdObjectsBind> bind = TStdObjectsBind::Create(def);
  // The key is built from the parameter's name and DropRowBind builds it the same way, so the name
  // must not change while the row is shown, and names must differ within one cache.
  cache->Put(Panel::kRowBindPrefix + param->GetName(),
             Variant(Ref<IInterface>(Ref<IObjectsBind>(bind))), true);
  // Both ends have to be in place before Connect is called.
  bind->Set_Obj("Модель", Supports<IObject>(param));
  bind->Set_Obj("Представление", Supports<IObject>(row));
  if (!bind->Connect()) throw EBaseException(sender, Panel::kNoRowBind, "Perform");
  return bind;
}

//! The rows of a bind and of the binds in its own cache, deepest last.
void CollectRows(const Ref<IObjectsBind>& bind, std::vector<Ref<IParamsPanelRow>>& rows) {
  // A bind without a row is not the end of the walk: its cache is still searched. An owner's row
  // comes before those of its children.
  if (Ref<IParamsPanelRow> row = Supports<IParamsPanelRow>(bind->Get_Obj("Представление")))
    rows.push_back(row);
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(bind);
  Ref<IObjectCache> own =
      props ? Supports<IObjectCache>(props->GetValue("Кэш").AsInterface()) : nullptr;
  Ref<IParamValues> values = own ? own->GetValues() : nullptr;
  for (int i = 0; values && i < values->Count(); ++i) {
    const Variant value = values->Get_ValueByIndex(i);
    if (!value.IsInterface()) continue;
    if (Ref<IObjectsBind> child = Supports<IObjectsBind>(value.AsInterface()))
      CollectRows(child, rows);
  }
}

//! Disconnects and finalizes the bind of `param` in `cache` (the entry stays) and takes its rows,
//! and those of the binds it keeps, out of the panel. Nothing without a bind.
void DropRowBind(const Ref<IObjectCache>& cache, const Ref<IParamDescription>& param) {
  const std::string key = Panel::kRowBindPrefix + param->GetName();
  // No entry means the parameter was never shown through this cache, for example an inactive one
  // for which no row was built. That is a normal case, not an error.
  if (!cache->Contains(key)) return;
  const Variant value = cache->Get(key);
  Ref<IObjectsBind> bind =
      value.IsInterface() ? Supports<IObjectsBind>(value.AsInterface()) : nullptr;
  if (!bind) return;
  std::vector<Ref<IParamsPanelRow>> rows;
  // The rows are reached through the bind and its cache, so they are gathered before the bind is
  // disconnected and finalized. The list holds references of its own, which keep the rows
  // available for removal afterwards.
  CollectRows(bind, rows);
  bind->Disconnect();
  if (Ref<IObject> object = Supports<IObject>(bind)) object->Finalize();
  // The panel shows no row of a parameter that has no bind: rows already gone are skipped.
  for (const Ref<IParamsPanelRow>& row : rows) {
    // Each row has its own try block, so one that fails to go does not leave the rows after it in
    // the panel.
    try {
      row->Remove();
    } catch (const std::exception&) {
    }
  }
}

// Makes one comma-text item of the text: Счет "А"=5 becomes "Счет ""А""=5", which splits back into
// a single item even with commas or quotes in the name.
std::string Quoted(const std::string& text) {
  std::string result = "\"";
  for (char c : text) result += c == '"' ? std::string("\"\"") : std::string(1, c);
  return result + "\"";
}

}  // namespace

namespace Uparamview {

int OlderPanelTypeCode(const std::string& componentName) {
  static const std::pair<const char*, int> codes[] = {
      {"Платформа.ПараметрыОграничений.Параметр.Целое", 1},
      {"Платформа.ПараметрыОграничений.Параметр.Флаг", 7},
      {"Платформа.ПараметрыОграничений.Параметр.ПикЛист", 12},
      {"Платформа.ПараметрыОграничений.Параметр.Слой", 15},
      {"Платформа.ПараметрыОграничений.Параметр.Перечисление", 8},
      {"Платформа.ПараметрыОграничений.Параметр.Дата", 5}};
  for (const auto& [name, code] : codes)
    if (componentName == name) return code;
  // A negative answer tells the caller to look the kind up among the parameter descriptions.
  return -1;
}

bool IsLayerIdentifier(const std::string& text) {
  // Nine digits are the limit because 999999999 fits a 32-bit int, while ten digits might not and
  // would make std::stoi throw. A sign, a space or an empty text also makes the value no
  // identifier.
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Ref<ILayer> CreateLayerOfValue(const std::string& text) {
  // The number is passed as an integer and other text as a string, so "125" asks for layer 125
  // while "Склады" or a ten-digit text is handed over as it stands.
  if (IsLayerIdentifier(text)) return GetLayersManager()->CreateLayer(Variant(std::stoi(text)));
  return GetLayersManager()->CreateLayer(Variant(text));
}

}  // namespace Uparamview

// ---- Adding by layer ---------------------------------------------------------------------------

void TAddLayerParamsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  const std::string prefix =
      Present(params, "ИмяПрефикса") ? params->Get_AsString("ИмяПрефикса") : std::string("$Layer");
  Fields::TFieldSwitches switches;
  switches.References = Fields::ReadParamOption(param, params, Fields::kReferences);
  switches.Details = Fields::ReadParamOption(param, params, Fields::kDetails);
  switches.NonKeys = Fields::ReadParamOption(param, params, Fields::kNonKeys);
  switches.Calculated = Fields::ReadParamOption(param, params, Fields::kCalculated);
  switches.Dereferenced = Fields::ReadParamOption(param, params, Fields::kDereferenced);
  Ref<IList> children = param->GetChildList();
  // A parameter that already has children is left as it is, so a repeated call does not double the
  // fields. To expand another layer the old children must be cleared first, as
  // TSetValueParamLayerPickListController does when the value changes.
  if (children && children->Size() > 0) return;
  const Variant value = param->GetValue();
  const std::string text = VarToStr(value);
  // No layer chosen yet: there is nothing to expand, and this is not an error.
  if (value.IsClear() || text.empty()) return;

  Ref<ILayer> layer = Uparamview::CreateLayerOfValue(text);
  if (!layer) throw EBaseException(Uparamview::kNoLayer + text);
  // The expansion goes on without the layer's set-up, but a failure is not lost.
  try {
    layer->SetLayerOptions(0);
  } catch (const std::exception& error) {
    Ulogging::Log(std::string(ClassName()) + ": слой " + text + ": " + error.what());
  }
  try {
    // Done before the fields are read below, so that the field descriptions are taken after the
    // applied types. A failure is logged and the fields are added all the same.
    GetLayersManager()->AppliedTypes().ApplyAppliedTypes(*layer->GetDescription(), "-1");
  } catch (const std::exception& error) {
    Ulogging::Log(std::string(ClassName()) + ": слой " + text +
                  ", прикладные типы: " + error.what());
  }
  Fields::TLayerFieldParams builder(param, prefix, layer, switches);
  // Only a layer that is also a register has these parameters; they are added ahead of the
  // ordinary fields.
  if (Ref<ILayerRegister> reg = Supports<ILayerRegister>(layer))
    builder.AddRegisterParams(reg->GetDefinition());
  std::vector<Ref<ILayerFieldDescription>> fields;
  Ref<ILayerFieldsDescription> cursor = layer->GetDescription()->GetFieldsDescription();
  // The fields are copied out of the cursor because it only steps forward here, while the sort
  // needs them all at once.
  for (cursor->First(); !cursor->Eof(); cursor->Next()) fields.push_back(cursor->GetCurrentField());
  // Role decides first, then type, then position. The stable sort keeps fields that agree in all
  // three in the order the cursor gave.
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
    return std::make_tuple(a->FieldRole(), a->FieldType(), a->FieldPosition()) <
           std::make_tuple(b->FieldRole(), b->FieldType(), b->FieldPosition());
  });
  // Fields go in from last to first: sorted keys (0,1,2), (0,1,5), (1,0,1) are added as (1,0,1),
  // (0,1,5), (0,1,2). TAddChildParamToViewController asks for the place right below the owner for
  // each new child, so the field added last is the one placed nearest to the owner.
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) builder.AddField(*it);
}

// ---- Adding by type ----------------------------------------------------------------------------

void TAddParamToConstraintPanelController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ТипПараметра", "КоллекцияПараметров", "Имя", "Подпись"});
  const Variant target = params->Get_Value("КоллекцияПараметров");
  const Ref<IInterface> object = target.IsInterface() ? target.AsInterface() : nullptr;
  const std::string kind = params->Get_AsString("ТипПараметра");
  // The kind of collection picks the path: this one builds a parameter from its description, while
  // an older collection gets a numeric type code further down.
  if (Ref<IConstraintParams> collection = Supports<IConstraintParams>(object)) {
    const std::string name = params->Get_AsString("Имя");
    bool add = true;
    // Any value under the name makes it taken, a plain one as well as a parameter. Without
    // "Перезаписать" the existing entry stays and nothing is created.
    if (!collection->GetValue(name).IsClear()) {
      if (Present(params, "Перезаписать") && VariantToBool(params->Get_Value("Перезаписать")))
        collection->DeleteParam(name);
      else
        add = false;
    }
    if (add) {
      Ref<IParamDescription> made = Uconstraintparams::CreateParamByDescription(nullptr, kind);
      if (!made) return;
      // Named before it is initialised: the children the kind adds carry the parameter's name.
      made->SetName(name);
      made->Initialize(Variant::Null());
      made->SetCaption(params->Get_AsString("Подпись"));
      // The caller's value, level, position and list are applied after Initialize, so they win
      // over what initialising has set.
      if (Present(params, "Значение")) made->SetValue(params->Get_Value("Значение"));
      if (Present(params, "Уровень")) made->SetLevel(params->Get_AsInteger("Уровень"));
      if (Present(params, "Позиция")) made->SetPosition(params->Get_AsInteger("Позиция"));
      if (Present(params, "ПикЛист")) made->AddValueListItems(params->Get_AsString("ПикЛист"));
      Ref<IParamDescription> parent;
      // With a parent the parameter joins that parent's children and is not added to the
      // collection directly.
      if (Present(params, "Родитель")) {
        parent = ParamOf(params, "Родитель");
        parent->AddChild(made);
      } else {
        collection->AddParam(made);
      }
      params->Set_Value("Результат", ItfOf(made));
      if (params->Exists("СубТипы")) {
        Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"СубИмена", "СубПодпись"});
        const auto kinds = Text::CommaTextSplit(params->Get_AsString("СубТипы"));
        const auto names = Text::CommaTextSplit(params->Get_AsString("СубИмена"));
        const auto captions = Text::CommaTextSplit(params->Get_AsString("СубПодпись"));
        // The three lists are read in parallel by index, so a name or caption missing from one of
        // them would shift the rest; unequal lengths raise instead.
        if (kinds.size() != names.size() || kinds.size() != captions.size())
          throw EBaseException(Uparamview::kSubListsDiffer);
        for (size_t i = 0; i < kinds.size(); ++i) {
          Ref<IParamDescription> sub =
              Uconstraintparams::CreateParamByDescription(nullptr, kinds[i]);
          // A kind that yields no parameter is skipped without moving the others up: if the second
          // of three fails, the remaining two get positions 0 and 2.
          if (!sub) continue;
          sub->SetName(names[i]);
          sub->Initialize(Variant::Null());
          sub->SetCaption(captions[i]);
          // Children stand one level below the new parameter, so level 2 gives them level 3.
          sub->SetLevel(made->GetLevel() + 1);
          sub->SetPosition(static_cast<int>(i));
          made->AddChild(sub);
        }
      }
    }
    // This also runs when nothing was added: a plain value already held under the name is then
    // updated even without "Перезаписать".
    if (Present(params, "Значение")) {
      // A parameter held under the name is never replaced by the plain value.
      const Variant held = collection->GetValue(name);
      if (!(held.IsInterface() && Supports<IParamDescription>(held.AsInterface())))
        collection->SetValue(name, params->Get_Value("Значение"));
    }
    return;
  }
  if (!Supports<IParamsConstraint>(object)) throw EInvalidCast("КоллекцияПараметров");
  int code = Uparamview::OlderPanelTypeCode(kind);
  Ref<IParamDescriptionDef> def;
  if (code < 0) {
    // The code for a kind that has no description, or when there is no entity manager to ask.
    code = 3;
    if (Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager())
      manager->GetEntityList(Uconstraintparamsdefs::kDescriptionsAlias)
          ->FindByKey("НаименованиеКомпонента", Variant(kind), def);
    if (def) {
      const int type = def->GetValueType();
      // Value type 2 stays 2, 4 becomes 5, 5 becomes 7, and the rest, for example 1, become 3.
      // Codes 5 and 7 are the ones the table in OlderPanelTypeCode gives for "Дата" and "Флаг".
      code = type == 2 ? 2 : type == 4 ? 5 : type == 5 ? 7 : 3;
      if (def->GetIsHandbook()) params->Set_Value("ЭтоСправочник", Variant(1));
      // A list passed by the caller has priority over the one in the description.
      if (def->GetIsList() && !params->Exists("ПикЛист"))
        params->Set_Value("ПикЛист", Variant(def->GetValueList()));
    }
  }
  // The component name in the caller's set is overwritten with the number, because the same set is
  // passed on to the controller that adds older parameters. The name was read into `kind` before
  // this.
  params->Set_Value("ТипПараметра", Variant(code));
  Ucontrollersitf::CreateController(TAdditionCustomParamController::RegisteredName)
      ->Perform(params);
  // The older parameter gets the handlers its kind's definition connects.
  if (!def || !params->Exists("Результат")) return;
  const Variant made = params->Get_Value("Результат");
  Ref<IParamBase> older = made.IsInterface() ? Supports<IParamBase>(made.AsInterface()) : nullptr;
  TParamBaseAdapter::ConnectHandlers(older, def->GetHandlerConnections());
}

// ---- Rows --------------------------------------------------------------------------------------

void TAddParamToViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Представление", "Кэш"});
  Ref<IParamDescription> param = ParamOf(params);
  Ref<IParamsPanelView> view = params->Get_AsItf<IParamsPanelView>("Представление");
  // In the nested calls below "Представление" is the owner's row, not the panel, so the panel
  // travels along as "Инспектор".
  if (!view && params->Exists("Инспектор")) view = params->Get_AsItf<IParamsPanelView>("Инспектор");
  if (!view) throw EInvalidCast("Представление: не панель параметров");
  Ref<IObjectCache> cache = CacheOf(params);
  // The row count is the position after the last row: with 4 rows the new one is asked for at 4.
  // Children are handled before the next sibling, so a branch stays together.
  Ref<IParamsPanelRow> row = BuildRow(param, view, view->RowCount(), nullptr);
  // A parameter without a row hides its children too, since they would have no owner row or cache
  // to belong to.
  if (!row) return;
  Ref<TStdObjectsBind> bind = MakeRowBind(ClassName(), cache, param, row);
  // Children receive the cache of the bind just made, which puts their binds under this one.
  for (const Ref<IParamDescription>& child : MapChildren(param))
    MakeRef<TAddParamToViewController>()->Perform(
        TParamValues::Create({{"Параметр", ItfOf(child)},
                              {"Владелец", ItfOf(param)},
                              {"Представление", ItfOf(row)},
                              {"Кэш", ItfOf(OwnCacheOf(bind))},
                              {"Инспектор", ItfOf(view)}}));
}

void TAddChildParamToViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Параметр", "Владелец", "Представление", "Кэш"});
  Ref<IParamDescription> child = ParamOf(params);
  Ref<IParamDescription> owner = ParamOf(params, "Владелец");
  // The owner and each parameter above it hear of the child before its row is built, so whatever
  // their handlers change in the child is already there when the row is made.
  for (Ref<IParamDescription> up = owner; up; up = up->GetOwner())
    if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(up))
      points->FireEvent(
          Uconstraintparams::kBeforeChildAdded,
          TParamValues::Create({{"Параметр", ItfOf(child)}, {"Родитель", ItfOf(owner)}}));
  Ref<IParamsPanelRow> ownerRow = params->Get_AsItf<IParamsPanelRow>("Представление");
  if (!ownerRow) throw EInvalidCast("Представление: не строка панели параметров");
  Ref<IObjectCache> cache = CacheOf(params);
  Ref<IParamsPanelView> view = ownerRow->GetPanelView();
  // An owner row that belongs to no panel has no place to show the child; the call ends quietly.
  if (!view) return;
  const int level = child->GetLevel();
  // The row is asked for directly under its owner: an owner at position 3 gives 4. The child's own
  // level is passed along with it.
  Ref<IParamsPanelRow> row = BuildRow(child, view, ownerRow->GetPosition() + 1, &level);
  if (!row) return;
  Ref<TStdObjectsBind> bind = MakeRowBind(ClassName(), cache, child, row);
  // The same controller handles the next generation, so the event before adding is raised for each
  // grandchild as well.
  for (const Ref<IParamDescription>& grandchild : MapChildren(child))
    MakeRef<TAddChildParamToViewController>()->Perform(
        TParamValues::Create({{"Параметр", ItfOf(grandchild)},
                              {"Владелец", ItfOf(child)},
                              {"Представление", ItfOf(row)},
                              {"Кэш", ItfOf(OwnCacheOf(bind))}}));
}

// Checks its entries and changes nothing in the panel; rows are taken out by the controllers that
// call DropRowBind.
void TDelChildParamToViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Параметр", "Владелец", "Представление"});
  if (!ParamOf(params) || !ParamOf(params, "Владелец")) throw EInvalidCast();
}

void TDelParamToViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Кэш"});
  // "Кэш" has to be the cache the row's bind was put into. With another one the key is not found
  // and the rows stay.
  DropRowBind(CacheOf(params), ParamOf(params));
}

// Does the same work for a child, whose bind lies in its owner's own cache. "Владелец" must be
// present but its value is not read.
void TDisconnectFinalizeBindForChildController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Владелец", "Кэш"});
  DropRowBind(CacheOf(params), ParamOf(params));
}

// ---- Layer values ------------------------------------------------------------------------------

void TSetValueParamLayerPickListController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Текст"});
  Ref<IParamDescription> param = ParamOf(params);
  // Read before the inherited Perform runs, because that call replaces the value.
  const Variant before = param->GetValue();
  TSetValueParamPickListController::Perform(params);
  const Variant after = param->GetValue();
  // The null state is compared as well as the text, so going from null to an empty string counts
  // as a change. The children were grown from the former layer and, if kept, would stop
  // TAddLayerParamsController from adding the new layer's fields. Choosing the same layer again
  // keeps them.
  if (before.IsClear() != after.IsClear() || VarToStr(before) != VarToStr(after))
    param->ClearChildren();
  // With no layer there is nothing to unfold. "Объект" is optional here, and a row that is not
  // live is passed over.
  if ((after.IsClear() || VarToStr(after).empty()) && params->Exists("Объект"))
    if (Ref<IParamsPanelRow> row = Uparamspanel::RowOf(params->Get_AsObject("Объект")))
      row->SetCollapsed(true);
}

// Overridden so that a clone stays of this class; the inherited Clone would give a plain pick-list
// setter, which does not clear the children.
Ref<IObject> TSetValueParamLayerPickListController::Clone() {
  return Ref<IObject>(MakeRef<TSetValueParamLayerPickListController>());
}

void TSetValueParamLayerByAliasController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Алиас", "Представление"});
  Ref<IParamDescription> param = ParamOf(params);
  const std::string alias = params->Get_AsString("Алиас");
  TLayersManager* manager = GetLayersManager();
  // System layers are tried first, and the general lookup runs only when that gives nothing. An
  // exception from the second lookup is turned into the same error as an empty result, which names
  // the alias.
  Ref<ILayer> layer = manager->CreateSystemLayer(Variant(alias));
  if (!layer) {
    try {
      layer = manager->CreateLayer(Variant(alias), 1);
    } catch (const std::exception&) {
      layer = nullptr;
    }
  }
  if (!layer) throw EBaseException(Uparamview::kNoLayer + alias);
  // Identifier and name are copied out while the layer is still in use, since it is finalized
  // right after.
  const int id = layer->GetDescription()->ID();
  const std::string name = layer->GetDescription()->Name();
  layer->Finalize();
  // The item goes into the list before the row gets its value, so that the identifier already has
  // a caption: a layer "Склады" with ID 12 adds "Склады=12", the row is given "12", and
  // CaptionOfCode can find "Склады" for it.
  param->AddValueListItems(Quoted(name + "=" + std::to_string(id)));
  Ref<IObjectPropsAccessor> row = params->Get_AsItf<IObjectPropsAccessor>("Представление");
  if (!row) throw EInvalidCast("Представление");
  row->SetValue("Значение", Variant(std::to_string(id)));
}
