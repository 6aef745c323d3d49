/*
 * Flattens the entry records of a workplace into blocks for a tree, edits and reads comma texts,
 * builds a name filter, and runs three controllers over views. WorkplaceBlocks copies the detail's
 * records into plain structs first and then recurses over that copy, so the dataset cursor is not
 * touched during the tree walk. The ID carried by each block is what InterfaceNameOfEntry later
 * takes to find the interface to show. The controllers keep no state: each call checks its
 * parameters, resolves a view or interface from them and acts on it. The filter controller gets
 * its expression from NameFilterText.
 */
#include "layer-forms/WorkplaceControllers.h"

#include <algorithm>
#include <set>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectPath.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/Logging.h"
#include "platform/events/ViewInterfaces.h"
#include "views/LayoutDefs.h"
#include "views/LayoutInterfaces.h"
#include "views/ViewDefs.h"
#include "views/ViewRegistries.h"

namespace Uworkplaces {

namespace {

constexpr const char* kEntries = "Интерфейсы";

//! One entry of a workplace, as read from its detail.
struct TEntry {
  int64_t ID;
  // The key by which children attach: their Parent holds this value, not ID.
  int64_t Interface;
  int64_t Parent;
  int64_t Position;
  std::string Caption;
};

// A null field reads as 0, so an entry with no parent set lands among the top entries, which are
// those under parent 0.
int64_t IntOf(TStaticSet& data, const char* field) {
  TField* f = data.FieldByName(field);
  return f->IsNull() ? 0 : f->AsLargeInt();
}

//! The data of the entries of the workplace's current record.
Ref<TStaticSet> EntriesData(const Ref<ILayer>& workplace) {
  // A null workplace, a missing detail and a detail without data all raise the same exception, so
  // callers use the result without a null check.
  if (!workplace) throw EInvalidCast();
  Ref<ILayer> entries = workplace->GetDetail(kEntries, 0, false);
  Ref<TStaticSet> data = entries ? entries->GetData() : nullptr;
  if (!data) throw EInvalidCast();
  return data;
}

// Depth-first: each block is appended before its children, which gives the list its tree order.
// `path` holds the interfaces from the top down to `parent`. With entries (ID 1, interface 10,
// parent 0), (ID 2, interface 20, parent 10) and (ID 3, interface 10, parent 20) the result is ID
// 1 at level 0 and ID 2 at level 1; ID 3 is skipped because 10 is still on the path. An entry
// whose parent is never reached from 0 yields no block.
void AddLevel(const std::vector<TEntry>& entries, int64_t parent, int level,
              std::set<int64_t>& path, std::vector<TWorkplaceBlock>& blocks) {
  // Pointers into `entries` stay valid because the vector is not changed while the recursion runs.
  std::vector<const TEntry*> children;
  for (const TEntry& e : entries)
    if (e.Parent == parent) children.push_back(&e);
  std::stable_sort(children.begin(), children.end(),
                   [](const TEntry* a, const TEntry* b) { return a->Position < b->Position; });
  for (const TEntry* e : children) {
    if (path.count(e->Interface)) {
      Ulogitf::LogEvent("Рабочее место: интерфейс " + std::to_string(e->Interface) +
                            " уже стоит выше по ветви, запись ID=" + std::to_string(e->ID) +
                            " пропущена",
                        1, 2);
      continue;
    }
    blocks.push_back({level, e->Caption, e->ID});
    path.insert(e->Interface);
    AddLevel(entries, e->Interface, level + 1, path, blocks);
    // Taking the interface off again limits the check to ancestors: the same interface may stand
    // in two separate branches, and its children are then repeated under both.
    path.erase(e->Interface);
  }
}

}  // namespace

std::vector<TWorkplaceBlock> WorkplaceBlocks(const Ref<ILayer>& workplace) {
  Ref<TStaticSet> data = EntriesData(workplace);
  std::vector<TEntry> entries;
  // The loop below moves the current record of data that others may be showing, so the position is
  // remembered here and restored afterwards if the bookmark is still valid.
  const TRecordHandle current = data->GetBookmark();
  for (data->First(); !data->Eof(); data->Next())
    entries.push_back({IntOf(*data, "ID"), IntOf(*data, "ИДИнтерфейса"),
                       IntOf(*data, "ИДЗаглавногоИнтерфейса"), IntOf(*data, "Позиция"),
                       data->FieldByName("Заголовок")->AsString()});
  if (current && data->BookmarkValid(current)) data->GotoBookmark(current);
  std::vector<TWorkplaceBlock> blocks;
  // The top's parent 0 is on every path: an entry whose interface is 0 cannot lead back to it.
  std::set<int64_t> path = {0};
  AddLevel(entries, 0, 0, path, blocks);
  return blocks;
}

// Moves the detail's cursor: it rests on the matching record after a hit. The first record with
// the ID wins, and a null ID counts as 0.
std::string InterfaceNameOfEntry(const Ref<ILayer>& workplace, int64_t id) {
  Ref<TStaticSet> data = EntriesData(workplace);
  for (data->First(); !data->Eof(); data->Next())
    if (IntOf(*data, "ID") == id) return data->FieldByName("ИмяИнтерфейса")->AsString();
  throw EBaseException("Не найден интерфейс на рабочем месте: ИД=" + std::to_string(id));
}

std::string ToggleListItem(const std::string& text, const std::string& item) {
  std::vector<std::string> items = Text::CommaTextSplit(text);
  auto at = std::find_if(items.begin(), items.end(),
                         [&](const std::string& i) { return Text::SameText(i, item); });
  // Only the first match is erased: toggling "a" in "a,b,a" leaves "b,a", which ListHoldsItem
  // still reports as holding "a".
  if (at != items.end())
    items.erase(at);
  else
    items.push_back(item);
  return Text::CommaTextJoin(items);
}

// Splits and compares just as ToggleListItem does, so an item reported here is one that a toggle
// would remove.
bool ListHoldsItem(const std::string& text, const std::string& item) {
  for (const std::string& i : Text::CommaTextSplit(text))
    if (Text::SameText(i, item)) return true;
  return false;
}

// A quote opens a quoted part only as the very first character of an item; after a blank it is
// ordinary text. For example, "x,""y""" z gives the single line x,"y" z: the comma inside the
// quotes does not split, each doubled quote becomes one, and the tail after the closing quote is
// appended.
std::vector<std::string> CheckListLines(const std::string& text) {
  std::vector<std::string> lines;
  // Without this exit the loop would store one empty line for an empty text.
  if (text.empty()) return lines;
  size_t i = 0;
  while (true) {
    std::string line;
    if (i < text.size() && text[i] == '"') {
      ++i;
      // A quoted part that is never closed runs to the end of the text, commas included.
      while (i < text.size()) {
        if (text[i] == '"') {
          // The doubled quote has to be tested before the closing one, since both begin with the
          // same character.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            line += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        line += text[i++];
      }
      // What follows the closing quote up to the comma belongs to the line too.
      while (i < text.size() && text[i] != ',') line += text[i++];
    } else {
      while (i < text.size() && text[i] != ',') line += text[i++];
    }
    lines.push_back(std::move(line));
    // The end is tested after the line is stored, so a trailing comma counts as a separator: "a,"
    // gives "a" and an empty line.
    if (i >= text.size()) break;
    ++i;  // the comma
  }
  return lines;
}

std::string NameFilterText(const std::string& key, const std::string& text) {
  // Decided for the whole text beforehand, because the escape clause applies to the entire
  // pattern. For key K, the text ab gives (K like "*ab*"), while a_b" gives (K like "*a\_b""*"
  // escape "\"). The backslash is in the set because, once it is the escape character, a typed one
  // would otherwise swallow the character after it. The outer asterisks stay unescaped and make it
  // a substring search.
  const bool escape = text.find_first_of("*%?_\\") != std::string::npos;
  std::string pattern;
  for (char c : text) {
    if (c == '"')
      pattern += "\"\"";
    else if (escape && (c == '*' || c == '%' || c == '?' || c == '_' || c == '\\'))
      pattern += std::string("\\") + c;
    else
      pattern += c;
  }
  return "(" + key + " like \"*" + pattern + "*\"" + (escape ? " escape \"\\\"" : "") + ")";
}

// The single list behind both registration and the reported names; a controller added here appears
// in both.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TLayoutContainerController>(), Row<TInstallLayoutController>(),
          Row<TSetNameSpaceFilter>()};
}

void RegisterWorkplaceControllers() {
  Ucontrollerfactory::RegisterRows(ControllerRows());
}

TRegisteredNames WorkplaceControllerNames() {
  return Ucontrollerfactory::NamesOf(ControllerRows());
}

}  // namespace Uworkplaces

namespace {

// Raises for a value that is no interface as well as for an object that is no view, so callers
// only have to narrow the result further.
Ref<IView> ViewParam(const Ref<IParamValues>& params) {
  const Variant value = params->Get_Value("Представление");
  Ref<IView> view = value.IsInterface() ? Supports<IView>(value.AsInterface()) : nullptr;
  if (!view) throw EInvalidCast();
  return view;
}

//! "ИзменитьРаскладку" absent, or present and true.
bool ChangeLayout(const Ref<IParamValues>& params) {
  return !params->Exists("ИзменитьРаскладку") || params->Get_AsBoolean("ИзменитьРаскладку");
}

}  // namespace

// The check for required parameters comes before the switch, so it also applies to a call that is
// turned off; the type of the view is examined only when the layout really runs.
void TLayoutContainerController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление"});
  if (!ChangeLayout(params)) return;
  Ref<ILayoutContainer> container = Supports<ILayoutContainer>(ViewParam(params));
  if (!container) throw EInvalidCast();
  container->DoLayout();
}

void TInstallLayoutController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "ИмяРаскладки"});
  if (!ChangeLayout(params)) return;
  Ref<ICompositeView> view = Supports<ICompositeView>(ViewParam(params));
  if (!view) throw EInvalidCast();
  const std::string name = params->Get_AsString("ИмяРаскладки");
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  Ref<ILayoutDescription> layout;
  // Without an entity manager the layout stays null and ends in the same "not found" error as an
  // unknown name.
  if (manager)
    manager->GetEntityList(Ulayoutdefs::kLayoutsAlias)->FindByKey("Имя", Variant(name), layout);
  if (!layout)
    throw EBaseException(Text::Format("Описание раскладки с именем \"%s\" не найдено", {name}));
  Ref<IViewLayoutConstructor> constructor;
  // A null constructor is treated like a failed creation even when the factory reports success.
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IViewLayoutConstructor>(
          Uviewregistries::kViewLayoutConstructorName, constructor) ||
      !constructor)
    throw EClassNotSupported(Uviewregistries::kViewLayoutConstructorName);
  constructor->SetViewLayout(layout, view);
}

namespace {

//! The grid of a bind's view, else of the first child bind that has one (nil when none).
Ref<ICoolGrid> GridOfBind(const Ref<IObjectsBind>& bind, int depth = 0) {
  // The depth limit ends the descent if child binds lead back to one of their ancestors; it counts
  // nesting, not the number of binds visited.
  if (!bind || depth > 32) return nullptr;
  Ref<IObject> view = bind->Get_Obj("Представление");
  if (Ref<ICoolGrid> grid = Supports<ICoolGrid>(view)) return grid;
  // Only a composite view is searched further; any other view that is not a grid ends its branch.
  if (!Supports<ICompositeView>(view)) return nullptr;
  // Child binds are read through the concrete class, so a bind of another class counts as having
  // none.
  auto* standard = dynamic_cast<TStdObjectsBind*>(bind.get());
  Ref<IList> children = standard ? standard->GetChildBinds() : nullptr;
  for (int i = 0; children && i < children->Size(); ++i)
    if (Ref<IChildObjectsBind> child = Supports<IChildObjectsBind>(children->Get(i)))
      if (Ref<ICoolGrid> grid = GridOfBind(child->ObjectsBind(), depth + 1)) return grid;
  return nullptr;
}

}  // namespace

// Works in two halves that must both succeed before anything changes: the model's layer alias
// leads to the key field name, and the interface's bind leads to the grid whose dataset gets the
// filter.
void TSetNameSpaceFilter::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Фильтр", "Владелец", "ПутьКИнтерфейсу"});
  const Variant at = Uobjectpath::GetValueByPath(params->Get_Value("Владелец"),
                                                 params->Get_AsString("ПутьКИнтерфейсу"));
  Ref<IUserInterface> ui = at.IsInterface() ? Supports<IUserInterface>(at.AsInterface()) : nullptr;
  if (!ui) return;
  const Variant model = ui->GetProperty("Модель");
  Ref<ILayer> layer = model.IsInterface() ? Supports<ILayer>(model.AsInterface()) : nullptr;
  if (!layer || !layer->GetDescription()) return;
  const std::string alias = layer->GetDescription()->Alias();
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  std::string key;
  // There is no early exit, so a later match replaces an earlier key. Children that do not
  // describe a layer are passed over.
  for (const std::string& name : root->GetChildNames())
    if (Ref<IFactoryDescription> d = Supports<IFactoryDescription>(root->FindChild(name)))
      if (Text::SameText(d->GetDescriptionLayerAlias(), alias)) key = d->GetKeyFieldName();
  if (key.empty()) return;
  const Variant bind = ui->GetProperty("Связь");
  Ref<ICoolGrid> grid =
      GridOfBind(bind.IsInterface() ? Supports<IObjectsBind>(bind.AsInterface()) : nullptr);
  Ref<TStaticSet> data = grid ? grid->GetDataSet() : nullptr;
  if (!data) return;
  // The expression is set before filtering is switched on, so enabling it works with the new text.
  data->SetFilter(Uworkplaces::NameFilterText(key, params->Get_AsString("Фильтр")));
  data->SetFiltered(true);
}
