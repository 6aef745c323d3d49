// The developer's controllers of the object registry on the system started as quillon starts it:
// "ИменаКлассов" against what each child factory says it serves, the tree of the same map, and
// the describing layer of a component kind.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "designer/ide/IdeControllers.h"
#include "host/tests/StartedHost.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/DataSetAdapter.h"

namespace {

TEST(IdeRegistryTest, TheClassNamesListARowPerNameAndFactory) {
  StartedHost();
  Ref<IParamValues> params = MakeRef<TParamValues>();
  Ucontrollersitf::CreateController(TGetClassNamesList::RegisteredName)->Perform(params);
  Ref<IStaticSet> adapter = params->Get_AsItf<IStaticSet>("ИменаКлассов");
  ASSERT_TRUE(adapter);
  EXPECT_TRUE(adapter->OwnsDataSet());
  Ref<TStaticSet> rows = adapter->GetDataSet();
  ASSERT_TRUE(rows);
  // The oracle: each child factory asked whether it serves the name.
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  std::vector<Ref<IDynamicObjectFactory>> children;
  for (const std::string& name : root->GetChildNames())
    if (Ref<IDynamicObjectFactory> child = Supports<IDynamicObjectFactory>(root->GetChild(name)))
      children.push_back(child);
  std::map<std::string, int> counted;
  std::string previous;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    const std::string name = rows->FieldByName("Имя")->AsString();
    EXPECT_LE(previous, name) << "sorted";
    previous = name;
    EXPECT_FALSE(rows->FieldByName("Вид")->AsString().empty()) << name;
    ++counted[name];
  }
  ASSERT_GT(counted.size(), 100u);
  EXPECT_EQ(counted.count(TGetClassNamesList::RegisteredName), 1u);
  // Every tenth name and every name of several rows (a child's answer costs a look into its
  // stored definitions).
  int shared = 0, index = 0;
  for (const auto& [name, count] : counted) {
    if (count > 1) ++shared;
    if (count == 1 && index++ % 10 != 0) continue;
    int serving = 0;
    for (const Ref<IDynamicObjectFactory>& child : children)
      if (child->ClassSupported(name)) ++serving;
    EXPECT_EQ(count, serving) << name;
  }
  // A name two factories make: image 25, and 29 on each of its groups.
  Ref<IStringKeyMap> map = Uidecontrollers::BuildClassFactoriesMap();
  const std::vector<Uidecontrollers::TClassTreeNode> tree = Uidecontrollers::BuildClassTree(map);
  int marked = 0;
  for (const Uidecontrollers::TClassTreeNode& node : tree) {
    if (node.Group || node.Factories.size() < 2) continue;
    ++marked;
    EXPECT_EQ(node.Image, Uidecontrollers::kSharedClassImage) << node.Name;
    for (int p = node.Parent; p >= 0; p = tree[static_cast<size_t>(p)].Parent)
      EXPECT_EQ(tree[static_cast<size_t>(p)].Image, Uidecontrollers::kSharedGroupImage)
          << node.Name;
  }
  EXPECT_EQ(marked, shared);
}

TEST(IdeRegistryTest, TheDescribingLayerOfAComponentKind) {
  StartedHost();
  Ref<IParamValues> params =
      TParamValues::Create({{"ИмяКомпонента", Variant(std::string("System.Controllers"))}});
  Ucontrollersitf::CreateController(TGetClassDefInfo::RegisteredName)->Perform(params);
  EXPECT_EQ(params->Get_AsString("АлиасСлоя"), "Платформа.Контроллеры.ОписаниеКонтроллеров");
  EXPECT_EQ(params->Get_AsString("ИмяПоляИдентификатора"), "Наименование");
  // Another name leaves the parameters as they were.
  params = TParamValues::Create({{"ИмяКомпонента", Variant(std::string("Нет.Такого"))},
                                 {"АлиасСлоя", Variant(std::string("прежний"))}});
  Ucontrollersitf::CreateController(TGetClassDefInfo::RegisteredName)->Perform(params);
  EXPECT_EQ(params->Get_AsString("АлиасСлоя"), "прежний");
  EXPECT_FALSE(params->Exists("ИмяПоляИдентификатора"));
  EXPECT_THROW(Ucontrollersitf::CreateController(TGetClassDefInfo::RegisteredName)
                   ->Perform(MakeRef<TParamValues>()),
               EParamNotFoundException);
}

}  // namespace
