#include "host/DatabaseSettings.h"

#include <algorithm>

#include "amendments/tables/TruncBalanceModel.h"
#include "controllers/SystemLists.h"
#include "interface-forms/hierarchical/HierarchicalViews.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"
#include "workflow/StateButtons.h"

namespace Udatabasesettings {

namespace {

//! The controller definitions and the two tables of what handlers and steps are given.
const char* const kControllers = "Платформа.Контроллеры.ОписаниеКонтроллеров";
const char* const kPassings[] = {"Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров",
                                 "Платформа.Компоненты.ОписаниеПередачиПараметров"};
//! The kind of a stored script controller.
constexpr int kScriptController = 2;
//! Where the accounts of a local database are mapped to its users, and the rights granted there.
const char* const kMappedAccounts = "Хост\\Права\\Пользователи";
const char* const kLocalGrants = "Хост\\Права\\Разрешения";

//! The roots a node of the metadata may lie under: the layers open in both kinds of process.
std::vector<std::string> Roots() {
  return {Uprojectutils::SystemTypeName(Uprojectutils::stBudget),
          Uprojectutils::SystemTypeName(Uprojectutils::stWorkplace)};
}

std::string Field(IEntity& record, const char* name) {
  if (!record.HasField(name)) return {};
  Variant value;
  record.GetFieldValue(name, value);
  return value.IsNull() || value.IsClear() ? std::string() : Text::Trim(VarToStr(value));
}

//! A path of the metadata below every root: "%root%\…" or one of the roots' own names.
std::vector<std::string> BelowRoots(const std::string& path) {
  std::vector<std::string> out;
  const size_t slash = path.find('\\');
  if (slash == std::string::npos) return out;
  const std::string head = path.substr(0, slash);
  bool rooted = Text::SameText(head, "%root%");
  for (const std::string& root : Roots()) rooted = rooted || Text::SameText(head, root);
  if (!rooted) return out;
  for (const std::string& root : Roots()) out.push_back(root + path.substr(slash));
  return out;
}

}  // namespace

std::vector<TDatabaseNode> DatabaseNodes(TLayersManager& manager, bool local) {
  std::vector<TDatabaseNode> nodes;
  auto add = [&nodes](TDatabaseNode node) {
    auto same = [&node](const TDatabaseNode& n) {
      return Text::SameText(n.Path, node.Path) && Text::SameText(n.Value, node.Value);
    };
    if (std::none_of(nodes.begin(), nodes.end(), same)) nodes.push_back(std::move(node));
  };
  // Script controllers: "A.B.C" is the script "C" of the folder "A\B" of the controllers.
  Usystemlists::ForEachRecord(kControllers, [&](IEntity& record) {
    if (Text::StrToIntDef(Field(record, "Вид"), -1) != kScriptController) return;
    const std::string name = Field(record, "Наименование");
    const size_t dot = name.rfind('.');
    if (name.empty() || dot == std::string::npos) return;
    const std::string folder = Text::StringReplace(name.substr(0, dot), ".", "\\");
    for (const std::string& root : Roots())
      add({root + "\\Объекты\\Контроллеры\\" + folder, name.substr(dot + 1)});
  });
  // Settings paths handed to handlers and steps as constants (picture sets and the like).
  for (const char* table : kPassings)
    Usystemlists::ForEachRecord(table, [&](IEntity& record) {
      if (!Text::SameText(Field(record, "ИмяИсточника"), "Константа")) return;
      for (const std::string& path : BelowRoots(Field(record, "СтрокаИсточника"))) add({path, ""});
    });
  // The macros of the database's layers.
  Ref<IList> aliases = manager.GetLayerAliases();
  std::vector<std::string> names;
  for (int i = 0; i < aliases->Size(); ++i)
    names.push_back(VarToStr(Ucorebase::UnpackValue(aliases->Get(i))));
  std::sort(names.begin(), names.end());
  for (const std::string& alias : names)
    for (const std::string& root : Roots()) add({root + "\\Ресурсы\\Макросы\\Слои\\" + alias, ""});
  // The pictures of the state buttons of the database's workflow schemes.
  for (const std::string& path : BelowRoots(Ustatebuttons::kButtonPicturesPath)) add({path, ""});
  // The pictures of the operation subtypes of the balancing table's operations list.
  for (const std::string& path : BelowRoots(Utruncbalancetable::kSubtypePicturesPath))
    add({path, ""});
  // The configured interfaces: their structures and descriptions are kept in the settings.
  for (const std::string& path : BelowRoots(Uhierarchical::kInterfacesPath)) add({path, ""});
  if (local) {
    add({kMappedAccounts, ""});
    add({kLocalGrants, ""});
  }
  return nodes;
}

bool Holds(TSettingsRegistry& settings, const TDatabaseNode& node) {
  Ref<IRegistryNode> found = settings.GetRootNode()->GetNode(node.Path);
  if (!node.Value.empty()) return found->HasValue(node.Value);
  return found->Exists() && (found->GetValueCount() > 0 || !found->ChildNameList().empty());
}

std::vector<TDatabaseNode> ExportNodes(TSettingsRegistry& settings,
                                       const std::vector<TDatabaseNode>& nodes,
                                       const std::string& fileName) {
  std::vector<TDatabaseNode> written;
  for (const TDatabaseNode& node : nodes) {
    if (!Holds(settings, node)) continue;
    const bool first = written.empty();
    const int flags = node.Value.empty() ? (first ? refNewFile : refAppend)
                                         : (first ? refOneValue : refOneValueAppended);
    settings.ExportToFile(fileName, 0, node.Path, node.Value, flags, 0);
    written.push_back(node);
  }
  return written;
}

}  // namespace Udatabasesettings
