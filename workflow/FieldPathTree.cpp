/*
 * Lets a user pick a field of a layer, or of its nested details, from a tree and returns the
 * choice as a dotted path. The editor controller runs the show controller with one parameter set
 * and reads the answer back from that same set. The build controller fills the tree, the click
 * controllers record the outcome, and the result controller copies it into its parameters. Those
 * steps share only the properties "Путь" and "Выполнено" of the interface object, so the build has
 * to run before a click. A tree maker must be set beforehand, because views are turned into trees
 * only through it.
 */
#include "workflow/FieldPathTree.h"

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectPath.h"
#include "layer-controllers/DataSetFields.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/CoreBase.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/ViewInterfaces.h"

namespace Ufieldpathtree {

namespace {

// Held as a function-local static, so it exists on first use whatever the start-up order. The
// reference lets SetFieldTreeMaker replace it in place.
TFieldTreeMaker& Maker() {
  static TFieldTreeMaker maker;
  return maker;
}

//! The tree of "Дерево"; raises when the view's control is no tree.
Ref<IFieldTree> TreeParam(const std::string& sender, const Ref<IParamValues>& params) {
  Ref<IInterface> view = params->Get_AsItf<IInterface>("Дерево");
  // A nil view, an unset maker and a maker that returns nil all end in the same error below.
  Ref<IFieldTree> tree = view && Maker() ? Maker()(view) : nullptr;
  if (!tree)
    throw EBaseException(sender, "Параметр Дерево не является представлением дерева", "Perform");
  return tree;
}

//! The interface object of "Интерфейс": its properties are read and written by name.
class TInterfaceProps {
 public:
  TInterfaceProps(const std::string& sender, const Ref<IParamValues>& params)
      : object_(params->Get_AsItf<IInterface>("Интерфейс")),
        ui_(Supports<IUserInterface>(object_)),
        props_(ui_ ? nullptr : Uobjectpath::GetPropsAccessor(Variant(object_))) {
    // Past this check one of the two accessors is set. Get and Set rely on that: they test only
    // ui_ and then use props_ unchecked.
    if (!ui_ && !props_)
      throw EBaseException(sender, "Параметр Интерфейс не является интерфейсом", "Perform");
  }
  Variant Get(const std::string& name) {
    return ui_ ? ui_->GetProperty(name) : props_->GetValue(name);
  }
  void Set(const std::string& name, const Variant& value) {
    if (ui_)
      ui_->SetProperty(name, value);
    else
      props_->SetValue(name, value);
  }

 private:
  // Must stay declared first: members are initialised in this order, and both accessors are
  // obtained from it.
  Ref<IInterface> object_;
  Ref<IUserInterface> ui_;
  Ref<IObjectPropsAccessor> props_;
};

// A property that was never set counts as false instead of being converted.
bool AsBool(const Variant& value) {
  return !value.IsClear() && value.AsBoolean();
}

//! The level of a layer: a node with the text, then (depth permitting) its details as levels of
//! their own and its visible fields as leaves. A negative depth never reaches 0.
void AddLevel(IFieldTree& tree, TLayersManager& manager, const Ref<ILayer>& prototype, int parent,
              const std::string& text, int depth, bool showFields) {
  // Added before the checks, so a layer at the depth limit still shows as a childless node. With
  // depth 1 the root lists its fields and its details appear as bare nodes.
  const int node = tree.AddNode(parent, text);
  if (depth == 0 || !prototype) return;
  Ref<ILayerDescription> description = prototype->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  if (!fields) return;
  // The details are walked after the fields are read: building a level moves no cursor of
  // this description, but a detail's prototype may be this very layer.
  struct TItem {
    std::string Name;
    int Type;
    bool Hidden;
    std::string Alias;
  };
  std::vector<TItem> items;
  for (fields->First(); !fields->Eof(); fields->Next())
    items.push_back({fields->FieldName(), fields->FieldType(),
                     fields->Hidden() || fields->HiddenInGrid(), Text::Trim(fields->ClsName())});
  for (const TItem& item : items) {
    // Type 14 is a detail, whose layer alias comes from ClsName. It is added even when hidden or
    // when fields are not shown; those two conditions apply to leaves only.
    if (item.Type == 14) {
      AddLevel(tree, manager, manager.GetPrototype(Variant(item.Alias)), node, item.Name, depth - 1,
               showFields);
    } else if (showFields && !item.Hidden && item.Type != 13) {
      tree.AddNode(node, item.Name);
    }
  }
}

}  // namespace

// Returns the maker it replaces, so a caller can put it back later.
TFieldTreeMaker SetFieldTreeMaker(TFieldTreeMaker maker) {
  TFieldTreeMaker previous = std::move(Maker());
  Maker() = std::move(maker);
  return previous;
}

// Climbs from the node and stops before the root, whose text is left out. For root A with child B
// and grandchild C, C gives "B.C" and A gives an empty path.
std::string PathOf(IFieldTree& tree, int node) {
  std::string path;
  for (int at = node; at >= 0 && tree.ParentNode(at) >= 0; at = tree.ParentNode(at))
    path = path.empty() ? tree.NodeText(at) : tree.NodeText(at) + "." + path;
  return path;
}

namespace {
// Registration and the list of names both come from these rows, so they cannot drift apart.
// TAddEllipsisForColumn and TCallEditorController are not among them.
std::vector<Ucontrollerfactory::TControllerRow> Rows() {
  using Ucontrollerfactory::Row;
  return {Row<TBuildAtributesTreeViewController>(), Row<TAtributesTreeOkClickController>(),
          Row<TAtributesTreeCancelClickController>(), Row<TGetResultController>()};
}
}  // namespace

void RegisterFieldPathTree() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames FieldPathTreeNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Ufieldpathtree

void TAddEllipsisForColumn::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид", "ИмяКолонки"});
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  const std::string name = params->Get_AsString("ИмяКолонки");
  Ref<TGridColumns> columns = grid ? grid->GetColumns() : nullptr;
  TGridColumn* column = columns ? columns->FindByFieldName(name) : nullptr;
  if (!column)
    throw EBaseException(
        ClassName(),
        "Поле " + name + " не найдено и добавить кнопку редактирования на него не удалось.",
        "Perform");
  // Combined with OR, so the column keeps the edit styles it already has.
  column->SetEditStyle(column->EditStyle() | gesEllipsis);
  grid->ColumnsChanged();
}

void TCallEditorController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params,
      {"Датасет", "ПолеАлиаса", "ПоказыватьПоля", "ПолеРезультата", "КликнутоеПоле"});
  Ref<TStaticSet> data = Udatasetfields::DataSetOfParam(params->Get_Value("Датасет"));
  if (!data) return;
  const std::string resultField = params->Get_AsString("ПолеРезультата");
  // A click on another column leaves both the parameters and the record untouched.
  if (resultField != params->Get_AsString("КликнутоеПоле")) return;
  TField* aliasField = data->FindField(params->Get_AsString("ПолеАлиаса"));
  const std::string alias = aliasField && !aliasField->IsNull() ? aliasField->AsString() : "";
  if (alias.empty()) {
    params->Set_AsBoolean("ОбработчикСработал", false);
    return;
  }
  // Set before the show controller is looked up, so the click counts as handled even if that
  // controller is not registered or the choice is cancelled.
  params->Set_AsBoolean("ОбработчикСработал", true);
  Ref<IController> show;
  try {
    show = Ucontrollersitf::CreateController(Ufieldpathtree::kShowTreeController);
  } catch (const EControllerNotRegistered&) {
    show = nullptr;
  }
  if (!show) return;
  Ref<IParamValues> asked =
      TParamValues::Create({{"АлиасСлоя", Variant(alias)},
                            {"ИмяИнтерфейса", Variant(Ufieldpathtree::kInterfaceName)},
                            {"ПоказыватьПоля", params->Get_Value("ПоказыватьПоля")},
                            {"МаксУровень", Variant(10)}});
  show->Perform(asked);
  if (!asked->Exists("Выполнено") || !asked->Get_AsBoolean("Выполнено")) return;
  // An edit or insert already in progress is continued. The value is only placed in the record;
  // nothing is posted here.
  if (data->State() != dsEdit && data->State() != dsInsert) data->Edit();
  data->FieldByName(resultField)->SetAsString(asked->Get_AsString("Результат"));
}

void TBuildAtributesTreeViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params, {"АлиасСлоя", "Дерево", "ПоказыватьПоля", "МаксУровень", "Интерфейс"});
  Ref<IFieldTree> tree = Ufieldpathtree::TreeParam(ClassName(), params);
  Ufieldpathtree::TInterfaceProps ui(ClassName(), params);
  tree->Reset();
  const std::string alias = params->Get_AsString("АлиасСлоя");
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException(ClassName(), "Менеджер слоев не определен", "Perform");
  const int depth = params->Get_Value("МаксУровень").AsInteger();
  // AddLevel stops at 0, so a requested depth of 0 is passed as -1, meaning no limit.
  Ufieldpathtree::AddLevel(*tree, *manager, manager->GetPrototype(Variant(alias)), -1, alias,
                           depth == 0 ? -1 : depth, params->Get_AsBoolean("ПоказыватьПоля"));
  // Clears the mark of an earlier OK, so closing without a choice reads as not done.
  ui.Set("Выполнено", Variant(false));
}

void TAtributesTreeOkClickController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Дерево", "Интерфейс"});
  Ref<IFieldTree> tree = Ufieldpathtree::TreeParam(ClassName(), params);
  Ufieldpathtree::TInterfaceProps ui(ClassName(), params);
  ui.Set("Путь", Variant(Ufieldpathtree::PathOf(*tree, tree->SelectedNode())));
  ui.Set("Выполнено", Variant(true));
}

void TAtributesTreeCancelClickController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Дерево", "Интерфейс"});
  Ufieldpathtree::TInterfaceProps ui(ClassName(), params);
  // "Выполнено" is not touched and keeps the false written by the build.
  ui.Set("Путь", Variant(std::string()));
}

void TGetResultController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Интерфейс"});
  Ufieldpathtree::TInterfaceProps ui(ClassName(), params);
  const Variant path = ui.Get("Путь");
  params->Set_Value("Результат", Variant(path.IsClear() ? std::string() : path.AsString()));
  params->Set_AsBoolean("Выполнено", Ufieldpathtree::AsBool(ui.Get("Выполнено")));
}
