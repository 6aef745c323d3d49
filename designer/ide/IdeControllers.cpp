/*
 * Lists the class names that the object factories can make and shows them as a tree or a data set,
 * opens the editor for a controller's macro, and looks up the description of a factory. The free
 * functions do the work on a map from class name to a list of factories; the controllers wrap them
 * and exchange data through named parameters. The map travels under "Карта", so it has to be put
 * there before it is shown. One table of rows drives both the registration and the list of
 * registered names.
 */
#include "designer/ide/IdeControllers.h"

#include <algorithm>

#include "controllers/StdControllerCaller.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/ModalHost.h"

namespace Uidecontrollers {

namespace {
//! The segments of a dotted name, empty ones kept.
std::vector<std::string> Segments(const std::string& name) {
  // Starting with one empty segment means the result is never empty, which lets BuildClassTree
  // take its back(). "A..B" gives "A", "" and "B".
  std::vector<std::string> result(1);
  for (char c : name) {
    if (c == '.')
      result.emplace_back();
    else
      result.back() += c;
  }
  return result;
}
}  // namespace

// Goes through the direct children of the root factory and files each under the names it supports.
// A name supported by two children gets one key with a list of two factories, in child order; the
// tree later marks such a class as shared.
Ref<IStringKeyMap> BuildClassFactoriesMap() {
  auto map = MakeRef<TStringKeyMap>();
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  for (const std::string& childName : root->GetChildNames()) {
    Ref<IDynamicObjectFactory> child = Supports<IDynamicObjectFactory>(root->GetChild(childName));
    if (!child) continue;
    Ref<ISet> names;
    try {
      names = child->GetSupportedClassNames();
    } catch (const EBaseException&) {
      // A child that cannot list the names its describing layer stores (the layer is missing
      // from the database) is listed by the names registered in it.
      auto* registered = dynamic_cast<TDynamicObjectFactory*>(child.get());
      if (!registered) continue;
      // The qualified call skips the override that has just thrown and runs the base version.
      names = registered->TDynamicObjectFactory::GetSupportedClassNames();
    }
    if (!names) continue;
    for (Ref<IIterator> it = names->Iterator(); it->HasNext();) {
      const std::string name = VarToStr(Ucorebase::UnpackValue(it->Next()));
      Ref<IList> factories = Supports<IList>(map->Get(name));
      if (!factories) {
        factories = MakeRef<TArrayList>();
        // The map and this function share the list by reference, so the Add below also reaches a
        // list that was put into the map earlier.
        map->Put(name, Ref<IInterface>(factories));
      }
      factories->Add(Ref<IInterface>(child));
    }
  }
  return map;
}

// A null map gives an empty list.
std::vector<std::string> SortedClassNames(const Ref<IStringKeyMap>& map) {
  std::vector<std::string> names;
  for (int i = 0; map && i < map->Size(); ++i) names.push_back(map->KeyAt(i));
  // The keys are unique: a sorted order is the one order there is.
  std::sort(names.begin(), names.end());
  return names;
}

// A null map and an unknown name both give an empty result, so callers can loop over it without a
// check.
std::vector<Ref<IInterface>> FactoriesOf(const Ref<IStringKeyMap>& map, const std::string& name) {
  std::vector<Ref<IInterface>> result;
  Ref<IList> factories = map ? Supports<IList>(map->Get(name)) : nullptr;
  for (int i = 0; factories && i < factories->Size(); ++i) result.push_back(factories->Get(i));
  return result;
}

// Null gives an empty text, and a factory that does not support IObject gives "?".
std::string FactoryText(const Ref<IInterface>& factory) {
  if (Ref<IObject> object = Supports<IObject>(factory)) return object->ToString();
  return factory ? "?" : "";
}

// Turns dotted names into groups and classes: "A.B.TEdit" gives the group A, the group B inside it
// and the class TEdit. The result is flat, with Parent as an index into it and -1 at the top.
std::vector<TClassTreeNode> BuildClassTree(const Ref<IStringKeyMap>& map) {
  // Built as a tree of children lists, then laid out in pre-order.
  struct TNode {
    TClassTreeNode Data;
    // Indexes rather than pointers, because nodes moves its elements when it grows.
    std::vector<int> Children;
  };
  std::vector<TNode> nodes;
  std::vector<int> top;
  auto childrenOf = [&](int parent) -> std::vector<int>& {
    return parent < 0 ? top : nodes[static_cast<size_t>(parent)].Children;
  };
  for (const std::string& name : SortedClassNames(map)) {
    const std::vector<std::string> segments = Segments(name);
    int parent = -1;
    std::vector<int> path;
    for (size_t s = 0; s + 1 < segments.size(); ++s) {
      std::vector<int>& siblings = childrenOf(parent);
      int found = -1;
      // Only groups match, and case is ignored, so the first spelling names the group. With the
      // names "A" and "A.B", the class A and the group A stand side by side.
      for (int i : siblings)
        if (nodes[static_cast<size_t>(i)].Data.Group &&
            Text::SameText(nodes[static_cast<size_t>(i)].Data.Text, segments[s])) {
          found = i;
          break;
        }
      if (found < 0) {
        TNode group;
        group.Data.Text = segments[s];
        group.Data.Group = true;
        group.Data.Image = kGroupImage;
        nodes.push_back(std::move(group));
        found = static_cast<int>(nodes.size()) - 1;
        // Fetched again, because the push_back may have moved the node that `siblings` refers to.
        std::vector<int>& list = childrenOf(parent);
        // Groups go before the first node without children (the classes).
        auto at = std::find_if(list.begin(), list.end(), [&](int i) {
          return nodes[static_cast<size_t>(i)].Children.empty();
        });
        // A group gets its first child before another name is handled, so a node without children
        // here is a class. With "A" and then "B.C", the top list goes from [A] to [B, A].
        list.insert(at, found);
      }
      path.push_back(found);
      parent = found;
    }
    TNode leaf;
    leaf.Data.Text = segments.back();
    leaf.Data.Name = name;
    for (const Ref<IInterface>& factory : FactoriesOf(map, name))
      leaf.Data.Factories.push_back(FactoryText(factory));
    const bool shared = leaf.Data.Factories.size() > 1;
    leaf.Data.Image = shared ? kSharedClassImage : kClassImage;
    nodes.push_back(std::move(leaf));
    childrenOf(parent).push_back(static_cast<int>(nodes.size()) - 1);
    // One shared class marks the groups on its path. Later classes do not reset the mark, since
    // the plain group image is set on creation alone.
    if (shared)
      for (int g : path) nodes[static_cast<size_t>(g)].Data.Image = kSharedGroupImage;
  }
  std::vector<TClassTreeNode> result;
  result.reserve(nodes.size());
  // Pre-order puts a parent ahead of its children, so a reader can build the tree in one pass.
  // Parent becomes the position in `result`, not in `nodes`, whose order is that of creation. The
  // lambda receives itself as `self` in order to recurse.
  auto lay = [&](auto&& self, int index, int parent) -> void {
    TClassTreeNode data = nodes[static_cast<size_t>(index)].Data;
    data.Parent = parent;
    result.push_back(std::move(data));
    const int at = static_cast<int>(result.size()) - 1;
    for (int child : nodes[static_cast<size_t>(index)].Children) self(self, child, at);
  };
  for (int i : top) lay(lay, i, -1);
  return result;
}

// A group has no text. One factory follows on the same line; two give "Factory: " and then the
// lines "1) ..." and "2) ...".
std::string ClassMemoText(const TClassTreeNode& node) {
  if (node.Group) return {};
  std::string text = "Name: " + node.Name + "\n\n";
  if (node.Factories.size() == 1) return text + "Factory: " + node.Factories[0];
  text += "Factory: ";
  for (size_t i = 0; i < node.Factories.size(); ++i)
    text += "\n" + std::to_string(i + 1) + ") " + node.Factories[i];
  return text;
}

}  // namespace Uidecontrollers

// ---- The controllers ---------------------------------------------------------------------------

void TEditABLController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяКонтроллера"});
  const std::string name = params->Get_AsString("ИмяКонтроллера");
  // An empty name ends the call quietly, while a type that is given and is not 2 raises an
  // exception; without a type the call goes on.
  if (name.empty()) return;
  if (params->Exists("ТипКонтроллера") && params->Get_AsInteger("ТипКонтроллера") != 2)
    throw EBaseException("Неверный тип контроллера");
  std::string path = name;
  // Dots become folder separators: "A.B.C" opens the macro C in the folder A\B below
  // kControllersFolder. A name without dots is itself the macro, directly in that folder.
  std::replace(path.begin(), path.end(), '.', '\\');
  const size_t cut = path.rfind('\\');
  const std::string macro = cut == std::string::npos ? path : path.substr(cut + 1);
  std::string folder = std::string(Uidecontrollers::kControllersFolder) + "\\";
  if (cut != std::string::npos) folder += path.substr(0, cut + 1);
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  const std::string templateName =
      params->Exists("ИмяШаблона") ? params->Get_AsString("ИмяШаблона") : std::string();
  Ref<IController> init = Ucontrollersitf::CreateController(Uidecontrollers::kInitABLControllerName);
  // The caller wraps the initialising controller and binds its parameters: the template and the
  // name go in as constants, and АБЛЭлемент is taken from the parameters of the call. A template
  // that was not given becomes an empty constant.
  auto caller = MakeRef<TStdControllerCaller>(
      nullptr,
      "АБЛЭлемент<Параметры:АБЛЭлемент,ИмяШаблона<Константа:" + templateName +
          ",ИмяКонтроллера<Константа:" + name,
      init);
  Uprojectutils::EditABLMacros(folder, macro, Ref<IController>(caller), true);
}

void TGetClassFactoriesMap::Perform(const Ref<IParamValues>& params) {
  params->Set_AsItf("Карта", Ref<IInterface>(Uidecontrollers::BuildClassFactoriesMap()));
}

void TShowClassFactoriesMap::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Карта"});
  // A value that is present but is not a class map comes back null and is reported below.
  Ref<IStringKeyMap> map = params->Get_AsItf<IStringKeyMap>("Карта");
  if (!map) throw EInvalidCast(ClassName() + ": \"Карта\" не является картой классов");
  Ref<Uidecontrollers::IClassFactoriesMapDialog> form =
      Supports<Uidecontrollers::IClassFactoriesMapDialog>(
          Umodalhost::CreateDialog(Uidecontrollers::kClassFactoriesMapClass));
  if (!form) throw EInvalidCast(ClassName() + ": окно не поддерживает IClassFactoriesMapDialog");
  // The tree is set first, because ShowModal does not return until the window is closed.
  form->SetTree(Uidecontrollers::BuildClassTree(map));
  form->ShowModal();
}

void TBuildAndShowClassFactoriesMap::Perform(const Ref<IParamValues>& params) {
  // Both steps get the same parameters: the first leaves the map under "Карта", where the second
  // requires it.
  MakeRef<TGetClassFactoriesMap>()->Perform(params);
  MakeRef<TShowClassFactoriesMap>()->Perform(params);
}

void TGetClassNamesList::Perform(const Ref<IParamValues>& params) {
  MakeRef<TGetClassFactoriesMap>()->Perform(params);
  Ref<IStringKeyMap> map = params->Get_AsItf<IStringKeyMap>("Карта");
  auto set = MakeRef<TStaticSet>();
  set->CreateField("Имя", ftString, 255);
  set->CreateField("Вид", ftString, 255);
  set->Open();
  // The data set is handed out before it is filled; the adapter is made over the same set that the
  // loop below appends to.
  params->Set_AsItf("ИменаКлассов",
                    Ref<IInterface>(Uadapterssupport::GetDataSetAdapter(
                        Uprojectutils::GetHostApplication(), set, true)));
  // One row per pair of name and factory, so a class with two factories takes two rows.
  for (const std::string& name : Uidecontrollers::SortedClassNames(map))
    for (const Ref<IInterface>& factory : Uidecontrollers::FactoriesOf(map, name)) {
      set->Append();
      set->FieldByName("Имя")->SetAsString(name);
      set->FieldByName("Вид")->SetAsString(Uidecontrollers::FactoryText(factory));
      set->Post();
    }
  set->First();
}

void TGetClassDefInfo::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяКомпонента"});
  const std::string name = params->Get_AsString("ИмяКомпонента");
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  // A direct child of that name comes first; FindChild is the fallback.
  Ref<IObjectFactory> entry = root->GetChild(name);
  if (!entry) entry = root->FindChild(name);
  Ref<IFactoryDescription> description = Supports<IFactoryDescription>(entry);
  // An unknown component, or one without a description, is no error: the two output parameters are
  // simply not set.
  if (!description) return;
  params->Set_AsString("АлиасСлоя", description->GetDescriptionLayerAlias());
  params->Set_AsString("ИмяПоляИдентификатора", description->GetKeyFieldName());
}

namespace Uidecontrollers {

// Built once, on the first call. TGetClassFactoriesMap and TShowClassFactoriesMap have no row,
// since the other controllers create them directly.
const std::vector<Ucontrollerfactory::TControllerRow>& IDEControllerRows() {
  using Ucontrollerfactory::Row;
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Row<TEditABLController>(),
      Row<TGetClassNamesList>(),
      Row<TBuildAndShowClassFactoriesMap>(),
      Row<TGetClassDefInfo>(),
  };
  return rows;
}

void RegisterIDEControllers() {
  Ucontrollerfactory::RegisterRows(IDEControllerRows());
}

// Taken from the same rows as the registration, so a controller added to the table appears in
// both.
TRegisteredNames IDEControllersNames() {
  return Ucontrollerfactory::NamesOf(IDEControllerRows());
}

}  // namespace Uidecontrollers
