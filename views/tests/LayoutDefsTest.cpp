// Stored layouts in a test database that holds the demo metadata as `quillon demo` writes it,
// read through the layers manager of the real start-up: the records by kind, sizes and
// alignments with their nulls, constraint texts and managers by reference, nested layouts, the
// re-reading of items after their layer is refreshed, and "System.LayoutsDef".
#include <gtest/gtest.h>

#include <algorithm>

#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/testing/TestDatabase.h"
#include "views/LayoutConstructor.h"
#include "views/LayoutDefs.h"
#include "views/ViewRegistries.h"

namespace {

using namespace Ulayoutdefs;

// Taking std::string lets literals and `const char*` names become text values in the row tables
// below.
Variant S(const std::string& text) {
  return Variant(text);
}

//! The layer IDs of the four layout layers the demo declares, and the rows the tests add.
struct TLayoutRows {
  // `Layouts` also serves as the mark that Declare has done its work: it is 0 until the first call
  // fills it.
  int Layouts = 0, Items = 0, Managers = 0, Properties = 0;
  int Sized = 0;  //!< "Тест.Размеры": one control item with sizes, one area of "Множественная" 2
  int Kinds = 0;  //!< "Тест.Виды": items of kinds 0..3, a container filled by "Тест.Размеры"
  int Self = 0;  //!< "Тест.Сама": a container item filled by its own layout
};

// Answers 0 when no layer has the alias. The alias goes in as a query parameter, not as part of
// the SQL text.
int LayerId(TQueryManager& db, const std::string& alias) {
  TSqlParams p;
  p.SetParam("Alias", alias);
  Ref<TStaticSet> rows = db.OpenQuery("select ID from Layers where Alias = @Alias", p);
  rows->First();
  return rows->Eof() ? 0 : rows->FieldByName("ID")->AsInteger();
}

// The demo metadata, written once before the layers manager of this program starts (every suite
// of the program reads it).
struct TDemoMetadata : ::testing::Environment {
  // Google Test runs global environments before the first test of the program, which puts the
  // metadata in place before a fixture starts to use the database.
  void SetUp() override { Udatabase::WriteDemoMetadata(SharedTestDatabase().Path()); }
};
// The initializer runs while the program loads, ahead of the test run, and that registration is
// the whole purpose of the constant. Google Test takes ownership of the environment, so it must
// not be deleted here.
[[maybe_unused]] const auto* const kDemoMetadata =
    ::testing::AddGlobalTestEnvironment(new TDemoMetadata);

class LayoutDefsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    // The inherited SetUp has to come first, since Declare works on the fixture's Database and
    // Builder. The rows are declared by the first test that gets here; later tests receive the
    // same record.
    Rows = &Declare(*Database, *Builder);
    Factory = Uglobalvars::ObjectFactory()->GetChild(kLayoutsDefFactoryName);
    ASSERT_TRUE(Factory);
  }

  // Adds the test rows once per run and answers the same static record from then on. Managers and
  // properties are added before the layouts and items, because those refer to them by the IDs that
  // AddRow returns.
  static const TLayoutRows& Declare(TQueryManager& db, TMetadataBuilder& b) {
    static TLayoutRows r;
    if (r.Layouts) return r;
    r.Layouts = LayerId(db, kLayoutsAlias);
    r.Items = LayerId(db, kLayoutItemsAlias);
    r.Managers = LayerId(db, kLayoutManagersAlias);
    r.Properties = LayerId(db, kLayoutPropertiesAlias);
    const int border = b.AddRow(r.Managers, {{"STRFIELD00", S("Тест.Раскладчик")}});
    const int left = b.AddRow(r.Properties, {{"STRFIELD00", S("LEFT_MAIN")}});
    // The manager is a Variant and not an int so that a layout can also be stored with no manager
    // at all, as "Тест.Сама" is.
    auto layout = [&](const char* name, Variant manager) {
      return b.AddRow(r.Layouts, {{"STRFIELD00", S(name)}, {"INTFIELD00", manager}});
    };
    r.Sized = layout("Тест.Размеры", Variant(border));
    // Some size and alignment fields are left out on purpose and stay null. The size test reads
    // 10, 0 and 120 from the stored ones and -1 from the missing maximum width and vertical
    // alignment, so a stored 0 and a null are both covered.
    b.AddRow(r.Items, {{"INTFIELD00", Variant(r.Sized)},
                       {"STRFIELD00", S("Кнопка")},
                       {"INTFIELD01", Variant(0)},
                       {"STRFIELD01", S("TButton")},
                       {"STRFIELD02", S("Фабрика")},
                       {"INTFIELD03", Variant(left)},
                       {"INTFIELD04", Variant(10)},
                       {"INTFIELD05", Variant(0)},
                       {"INTFIELD08", Variant(120)},
                       {"FLOATFIELD00", Variant(0.25)}});
    // The flag is stored as 2 and not 1, to show that reading it does not depend on the value
    // being exactly 1.
    b.AddRow(r.Items, {{"INTFIELD00", Variant(r.Sized)},
                       {"STRFIELD00", S("ОбластьКнопок")},
                       {"INTFIELD01", Variant(2)},
                       {"INTFIELD10", Variant(2)}});
    // A manager and a constraint that no record holds read as empty texts.
    r.Kinds = layout("Тест.Виды", Variant(999999));
    // Every item gets the same class, source and missing properties reference whatever its kind,
    // so differences seen by the tests come from the kind and the nested layout alone.
    auto item = [&](int layoutId, const char* name, int kind, Variant nested) {
      b.AddRow(r.Items, {{"INTFIELD00", Variant(layoutId)},
                         {"STRFIELD00", S(name)},
                         {"INTFIELD01", Variant(kind)},
                         {"STRFIELD01", S("TPanel")},
                         {"STRFIELD02", S("Представление")},
                         {"INTFIELD02", nested},
                         {"INTFIELD03", Variant(999998)}});
    };
    // The order of these five calls matters: the tests address the items of "Тест.Виды" by index,
    // 0 for "Элемент" up to 4 for "ПустойКонтейнер".
    item(r.Kinds, "Элемент", 0, Variant::Null());
    item(r.Kinds, "Контейнер", 1, Variant(r.Sized));
    item(r.Kinds, "Область", 2, Variant::Null());
    item(r.Kinds, "Простой", 3, Variant::Null());
    item(r.Kinds, "ПустойКонтейнер", 1, Variant::Null());
    r.Self = layout("Тест.Сама", Variant::Null());
    // The layout row must exist first, because its ID is both the owner of this item and the
    // layout nested in it. That closes the loop the nesting test needs.
    item(r.Self, "Вложенная", 1, Variant(r.Self));
    // A name with a quote is a name like any other: it never reaches SQL text.
    layout("Тест.'Кавычка", Variant::Null());
    // The rows went straight into the database, so the four system layers are read again before a
    // test looks for them. Without this the entity lists could still show the content from before
    // the additions.
    Uentitymanager::ReloadSystemLayers(
        {kLayoutsAlias, kLayoutItemsAlias, kLayoutManagersAlias, kLayoutPropertiesAlias});
    return r;
  }

  // A failed lookup is reported under the asked name but does not stop the test; the caller gets
  // an empty reference and has to check it before use.
  Ref<ILayoutDescription> Layout(const std::string& name) {
    Ref<ILayoutDescription> layout;
    EXPECT_TRUE(Factory->CreateObjectGetItf(name, layout)) << name;
    return layout;
  }

  static Ref<ILayoutDescriptionItem> Item(const Ref<ILayoutDescription>& layout, int index) {
    return Supports<ILayoutDescriptionItem>(layout->Get_Items()->Get(index));
  }

  // Points at the static record inside Declare, so it stays valid for the whole run and is not
  // owned by the fixture.
  const TLayoutRows* Rows = nullptr;
  Ref<IObjectFactory> Factory;
};

TEST_F(LayoutDefsTest, TheStartUpRegistersTheFourListsAndTheFactory) {
  EXPECT_TRUE(dynamic_cast<TLayoutDefFactory*>(Factory.get()));
  Ref<ILayersEntityManager> entities = Uentitymanager::SystemEntityManager();
  // Layouts and items need their own list classes. The managers and properties below are compared
  // by exact class name, because a dynamic_cast would also accept a derived list.
  EXPECT_TRUE(dynamic_cast<TLayoutDefList*>(entities->GetEntityList(kLayoutsAlias).get()));
  EXPECT_TRUE(dynamic_cast<TLayoutItemDefList*>(entities->GetEntityList(kLayoutItemsAlias).get()));
  for (const char* plain : {kLayoutManagersAlias, kLayoutPropertiesAlias}) {
    Ref<TLayerEntityList> list = entities->GetEntityList(plain);
    EXPECT_EQ(std::string(list->GetClass()->ClassName()), "TIndexedLayerEntityList") << plain;
  }
  auto factory = Supports<IFactoryDescription>(Factory);
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->GetDescriptionLayerAlias(), kLayoutsAlias);
  EXPECT_EQ(factory->GetKeyFieldName(), "Имя");
}

TEST_F(LayoutDefsTest, TheDemoLayoutIsATopBarADataAreaAndABottomBar) {
  Ref<ILayoutDescription> layout = Layout("Демо.Раскладка");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->Get_LayoutManagerName(), "Платформа.Представления.РаскладчикПоБордюрам");
  EXPECT_EQ(layout->Get_ManagerParams(), "");
  auto def = Supports<ILayoutDef>(layout);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->Get_Name(), "Демо.Раскладка");
  EXPECT_EQ(def->Get_StyleVersion(), 100);
  struct TRow {
    const char* Name;
    const char* Kind;  // "control" or "area"
    const char* Class;
    const char* Properties;
  };
  const TRow rows[] = {{"ПанельИнструментов", "control", "TToolBar", "NORTH"},
                       {"ОбластьДанных", "area", "", "CENTER"},
                       {"СтрокаСостояния", "control", "TStatusBar", "SOUTH"}};
  ASSERT_EQ(layout->Get_Items()->Size(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].Name);
    Ref<ILayoutDescriptionItem> item = Item(layout, i);
    EXPECT_EQ(item->Get_Name(), rows[i].Name);
    EXPECT_EQ(item->Get_LayoutProperties(), rows[i].Properties);
    // The demo items are expected to have no sizes or alignments of their own, and each missing
    // value must read as -1, not as 0, which is a valid size.
    for (int size :
         {item->Get_MinWidth(), item->Get_MinHeight(), item->Get_MaxWidth(), item->Get_MaxHeight(),
          item->Get_PreferredWidth(), item->Get_PreferredHeight()})
      EXPECT_EQ(size, -1);
    EXPECT_EQ(item->Get_AlignmentX(), -1);
    EXPECT_EQ(item->Get_AlignmentY(), -1);
    auto control = Supports<ILayoutDescriptionControl>(item);
    auto area = Supports<ILayoutDescriptionArea>(item);
    // Both interfaces are asked for on every item, and each answer must agree with the expected
    // kind. An item that offered both, or neither, would fail here.
    EXPECT_EQ(static_cast<bool>(control), std::string(rows[i].Kind) == "control");
    EXPECT_EQ(static_cast<bool>(area), std::string(rows[i].Kind) == "area");
    if (control) {
      EXPECT_EQ(control->Get_ClassName(), rows[i].Class);
      EXPECT_EQ(control->Get_Source(), "Фабрика");
    }
    if (area) EXPECT_FALSE(area->Get_Multiple());
  }
}

TEST_F(LayoutDefsTest, TheFactoryFindsNamesIgnoringCaseAndAnswersFalseForOthers) {
  // Comparing pointers shows more than equal content: both spellings lead to the same layout
  // object, not to two copies of it.
  EXPECT_EQ(Layout("демо.РАСКЛАДКА").get(), Layout("Демо.Раскладка").get());
  EXPECT_TRUE(Layout("Тест.'Кавычка"));
  // The trailing space shows that names are not trimmed before the search. The last text would
  // make a condition true for every row if it were joined into SQL; here it must simply be a name
  // that is not found.
  for (const char* unknown : {"Нет", "Демо.Раскладка ", "' or 1=1 --"}) {
    SCOPED_TRACE(unknown);
    Ref<ILayoutDescription> none;
    EXPECT_FALSE(Factory->CreateObjectGetItf(unknown, none));
    EXPECT_FALSE(none);
    EXPECT_FALSE(Factory->ClassSupported(unknown));
  }
  EXPECT_TRUE(Factory->ClassSupported("Демо.Раскладка"));
}

TEST_F(LayoutDefsTest, TheSupportedNamesAreTheRegisteredOnesThenEveryStoredLayout) {
  auto factory = Supports<IDynamicObjectFactory>(Factory);
  ASSERT_TRUE(factory);
  // A name registered in the factory itself comes before the stored ones.
  factory->Registrator()->RegisterInstance("Тест.Зарегистрированная",
                                           Ref<IInterface>(MakeRef<TLayoutDescription>()));
  std::vector<std::string> names;
  Ref<ISet> set = factory->GetSupportedClassNames();
  for (Ref<IIterator> it = set->Iterator(); it->HasNext();)
    names.push_back(Supports<IStringValue>(it->Next())->GetValue());
  // The factory outlives this test, so the extra name is taken out again before the comparison.
  factory->Registrator()->UnregisterClass("Тест.Зарегистрированная");
  // The comparison is exact, order included: the registered name, the demo layouts, then the four
  // layouts in the order Declare adds them. A layout added to the demo metadata or to Declare
  // needs its line here at the same place.
  const std::vector<std::string> expected = {
      "Тест.Зарегистрированная",
      "Демо.Раскладка",
      "Демо.Разделитель",
      "Демо.Раскладка.Расходы",
      "Платформа.Мастера.РаскладкаРамки",
      "Демо.Раскладка.РабочееМесто",
      "Платформа.Представления.Раскладка.РедакторТаблицы",
      "Платформа.Интерфейсы.РедакторДокументов.Раскладка.Уровень",
      "Демо.Раскладка.ДизайнерСлоев",
      "Платформа.Интерфейсы.ДеревоПолей.Раскладка.ОкОтмена",
      "Платформа.Интерфейсы.ДеревоПолей.Раскладка.Кнопки",
      "Платформа.Интерфейсы.ДеревоПолей.Раскладка.Рамка",
      "Демо.Раскладка.ДизайнерСлоев.Кнопки",
      "Демо.Раскладка.ДизайнерСлоев.Формулы",
      "Демо.Раскладка.СписокОпераций",
      "Тест.Размеры",
      "Тест.Виды",
      "Тест.Сама",
      "Тест.'Кавычка"};
  EXPECT_EQ(names, expected);
}

TEST_F(LayoutDefsTest, SizesAndAlignmentsReadMinusOneForNullAndStoreNullForNegatives) {
  Ref<ILayoutDescription> layout = Layout("Тест.Размеры");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->Get_LayoutManagerName(), "Тест.Раскладчик");
  ASSERT_EQ(layout->Get_Items()->Size(), 2);
  Ref<ILayoutDescriptionItem> button = Item(layout, 0);
  EXPECT_EQ(button->Get_LayoutProperties(), "LEFT_MAIN");
  EXPECT_EQ(button->Get_MinWidth(), 10);
  EXPECT_EQ(button->Get_MinHeight(), 0);
  EXPECT_EQ(button->Get_MaxWidth(), -1);
  EXPECT_EQ(button->Get_PreferredWidth(), 120);
  // 0.25 has an exact binary form, so comparing the floating-point value for equality is sound
  // here.
  EXPECT_EQ(button->Get_AlignmentX(), 0.25);
  EXPECT_EQ(button->Get_AlignmentY(), -1);
  auto entity = Supports<IEntity>(button);
  ASSERT_TRUE(entity);
  // Negative values clear the field, 0 and more are stored.
  struct TCase {
    // Setter, getter and stored field name are kept together, so that each size is checked both
    // through its property and directly in the record.
    std::function<void(int)> Set;
    std::function<int()> Get;
    const char* Field;
  };
  const TCase sizes[] = {
      {[&](int v) { button->Set_MinWidth(v); }, [&] { return button->Get_MinWidth(); },
       "МинимальнаяШирина"},
      {[&](int v) { button->Set_MaxHeight(v); }, [&] { return button->Get_MaxHeight(); },
       "МаксимальнаяВысота"},
      {[&](int v) { button->Set_PreferredHeight(v); },
       [&] { return button->Get_PreferredHeight(); }, "РекомендуемаяВысота"},
  };
  for (const TCase& c : sizes) {
    SCOPED_TRACE(c.Field);
    // The order lets each step undo the one before: -5 empties the field and reads as -1, 0 fills
    // it again and reads as 0, 33 is stored unchanged. Treating 0 like a negative value would fail
    // at the second step.
    c.Set(-5);
    EXPECT_TRUE(entity->IsFieldNull(c.Field));
    EXPECT_EQ(c.Get(), -1);
    c.Set(0);
    EXPECT_FALSE(entity->IsFieldNull(c.Field));
    EXPECT_EQ(c.Get(), 0);
    c.Set(33);
    EXPECT_EQ(c.Get(), 33);
  }
  button->Set_AlignmentY(0);
  EXPECT_FALSE(entity->IsFieldNull("ВыравниваниеПоВертикали"));
  EXPECT_EQ(button->Get_AlignmentY(), 0);
  // The limit is zero for fractions as well: -0.5 clears the field and reads back as -1.
  button->Set_AlignmentX(-0.5);
  EXPECT_TRUE(entity->IsFieldNull("ВыравниваниеПоГоризонтали"));
  EXPECT_EQ(button->Get_AlignmentX(), -1);

  auto area = Supports<ILayoutDescriptionArea>(Item(layout, 1));
  ASSERT_TRUE(area);
  auto areaEntity = Supports<IEntity>(area);
  EXPECT_TRUE(area->Get_Multiple()) << "a stored 2 is multiple";
  // Writing normalizes the flag. The stored 2 becomes 0 for false and then 1 for true; the earlier
  // 2 does not return.
  area->Set_Multiple(false);
  Variant stored;
  areaEntity->GetFieldValue("МножественнаяОбласть", stored);
  EXPECT_EQ(stored.AsInteger(), 0);
  area->Set_Multiple(true);
  areaEntity->GetFieldValue("МножественнаяОбласть", stored);
  EXPECT_EQ(stored.AsInteger(), 1);
  // The setters changed records that other tests reach through the same factory, so the items
  // layer is read again to get the stored values back.
  Uentitymanager::ReloadSystemLayers({kLayoutItemsAlias});
}

TEST_F(LayoutDefsTest, TheKindChoosesTheRecordClassAndMissingReferencesReadEmpty) {
  Ref<ILayoutDescription> layout = Layout("Тест.Виды");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->Get_LayoutManagerName(), "");
  ASSERT_EQ(layout->Get_Items()->Size(), 5);
  // Listed by item index, so the kinds behind them run 0, 1, 2, 3, 1. A container without a nested
  // layout still has the container class.
  const char* classes[] = {"TLayoutControlItemDef", "TLayoutContainerItemDef", "TLayoutAreaItemDef",
                           "TLayoutItemDef", "TLayoutContainerItemDef"};
  for (int i = 0; i < 5; ++i) {
    Ref<ILayoutDescriptionItem> item = Item(layout, i);
    SCOPED_TRACE(item->Get_Name());
    auto object = Supports<IObject>(item);
    EXPECT_EQ(object->GetClass()->ClassName(), std::string(classes[i]));
    // Each item refers to properties record 999998, which is not among the stored ones, and the
    // missing reference reads as an empty text instead of raising an error.
    EXPECT_EQ(item->Get_LayoutProperties(), "");
  }
  // A plain item is neither a control nor an area.
  EXPECT_FALSE(Supports<ILayoutDescriptionControl>(Item(layout, 3)));
  EXPECT_FALSE(Supports<ILayoutDescriptionArea>(Item(layout, 3)));
  // The container is filled by its stored layout; one without a layout by an empty description.
  auto container = Supports<ILayoutDescriptionContainer>(Item(layout, 1));
  ASSERT_TRUE(container);
  Ref<ILayoutDescription> nested = container->Get_Layout();
  // The nested layout is the very object the factory answers for that name, so a container shares
  // its layout with other users of it.
  EXPECT_EQ(nested.get(), Layout("Тест.Размеры").get());
  EXPECT_EQ(container->Get_Layout().get(), nested.get()) << "kept";
  Ref<ILayoutDescription> empty =
      Supports<ILayoutDescriptionContainer>(Item(layout, 4))->Get_Layout();
  // A container with a null reference still answers an object, so code that walks nested layouts
  // can ask for its items without a null check.
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Get_Items()->Size(), 0);
  EXPECT_EQ(empty->Get_LayoutManagerName(), "");
  // A layout that fills its own container is handed back as itself, not copied without end.
  Ref<ILayoutDescription> self = Layout("Тест.Сама");
  auto selfContainer = Supports<ILayoutDescriptionContainer>(Item(self, 0));
  // Identity matters here: if each call built a new layout for the container, following the
  // nesting would never come back to a known object.
  EXPECT_EQ(selfContainer->Get_Layout().get(), self.get());
  // The area constructor's search for areas ends on it.
  EXPECT_FALSE(TAreaLayoutConstructor::HasAreas(self));
  EXPECT_TRUE(TAreaLayoutConstructor::HasAreas(Layout("Демо.Раскладка")));
}

TEST_F(LayoutDefsTest, ClonesAreInMemoryItemsAndTheUnimplementedOperationsSayWhich) {
  Ref<ILayoutDescription> layout = Layout("Тест.Виды");
  ASSERT_TRUE(layout);
  auto control = Supports<ILayoutDescriptionItem>(Item(layout, 0)->Clone());
  // The clone belongs to the in-memory class and not to the record class TLayoutControlItemDef,
  // while name, class name and source are carried over.
  EXPECT_TRUE(dynamic_cast<TLayoutDescriptionControl*>(control.get()));
  EXPECT_EQ(control->Get_Name(), "Элемент");
  EXPECT_EQ(Supports<ILayoutDescriptionControl>(control)->Get_ClassName(), "TPanel");
  EXPECT_EQ(Supports<ILayoutDescriptionControl>(control)->Get_Source(), "Представление");
  auto container = Supports<ILayoutDescriptionItem>(Item(layout, 1)->Clone());
  // Cloning a container does not clone what it holds: the copy points to the same nested layout
  // object.
  EXPECT_EQ(Supports<ILayoutDescriptionContainer>(container)->Get_Layout().get(),
            Layout("Тест.Размеры").get());
  auto area = Supports<ILayoutDescriptionItem>(Item(Layout("Тест.Размеры"), 1)->Clone());
  EXPECT_TRUE(Supports<ILayoutDescriptionArea>(area)->Get_Multiple());
  EXPECT_EQ(area->Get_Name(), "ОбластьКнопок");

  auto def = Supports<ILayoutDef>(layout);
  // Each call is paired with the method name its error must report. Clone is tried on item 3, the
  // plain kind, because the control, container and area kinds above do support it. Assign appears
  // twice, once for an item and once for a layout.
  const std::pair<const char*, std::function<void()>> unimplemented[] = {
      {"Clone", [&] { Item(layout, 3)->Clone(); }},
      {"Assign", [&] { Item(layout, 0)->Assign(control); }},
      {"Set_LayoutProperties", [&] { Item(layout, 0)->Set_LayoutProperties("X"); }},
      {"Assign", [&] { layout->Assign(layout); }},
      {"Set_LayoutManager", [&] { layout->Set_LayoutManager("X"); }},
      {"Set_StyleVersion", [&] { def->Set_StyleVersion(1); }},
  };
  for (const auto& [method, call] : unimplemented) {
    SCOPED_TRACE(method);
    try {
      call();
      // Reached only when the call returned normally; an exception of another type is not caught
      // here and fails the test by itself.
      ADD_FAILURE() << "no error";
    } catch (const ENotImplemented& e) {
      EXPECT_EQ(e.Method(), method);
      EXPECT_NE(std::string(e.what()).find(method), std::string::npos);
    }
  }
}

TEST_F(LayoutDefsTest, ItemsAreReadAgainAfterTheirLayerIsRefreshed) {
  Ref<ILayoutDescription> layout = Layout("Тест.Размеры");
  ASSERT_TRUE(layout);
  // Holding the old list keeps its address in use, so the pointer comparison below cannot succeed
  // by accident with a new list at the same place.
  Ref<IList> before = layout->Get_Items();
  ASSERT_EQ(before->Size(), 2);
  EXPECT_EQ(layout->Get_Items().get(), before.get()) << "kept while the layer is unchanged";
  // A row saved meanwhile appears once the layer is read again (the layers manager's reset).
  const int added = Builder->AddRow(Rows->Items, {{"INTFIELD00", Variant(Rows->Sized)},
                                                  {"STRFIELD00", S("Добавленный")},
                                                  {"INTFIELD01", Variant(0)}});
  Uentitymanager::ReloadSystemLayers({kLayoutItemsAlias});
  Ref<IList> after = layout->Get_Items();
  ASSERT_EQ(after->Size(), 3);
  EXPECT_EQ(Supports<ILayoutDescriptionItem>(after->Get(2))->Get_Name(), "Добавленный");
  // A cleared list is read again as well.
  Uentitymanager::SystemEntityManager()->GetEntityList(kLayoutItemsAlias)->Clear();
  // Clearing the list does not read the database, so the layout must now show no items instead of
  // the three it handed out before.
  EXPECT_EQ(layout->Get_Items()->Size(), 0);
  TSqlParams p;
  p.SetParam("ID", added);
  // Removes the added row and, with the reload after it, brings "Тест.Размеры" back to two items.
  // The size test counts on exactly two, whatever order the tests run in.
  Database->ExecQuery("delete from LayerData where ID = @ID", p);
  Uentitymanager::ReloadSystemLayers({kLayoutItemsAlias});
  EXPECT_EQ(layout->Get_Items()->Size(), 2);
}

}  // namespace

namespace {

//! A layout manager that counts the managers made from it.
class TCountingManager : public TBaseObject, public virtual ILayoutManager {
 public:
  // The counter is shared, not owned: the prototype and the managers made from it add to the same
  // int, which has to outlive their calls to NewInstance.
  explicit TCountingManager(int* made) : made_(made) {}
  void AddLayoutComponent(const Ref<ILayoutControl>&, const std::string&) override {}
  double GetLayoutAlignmentX(const Ref<ILayoutContainer>&) override { return 0; }
  double GetLayoutAlignmentY(const Ref<ILayoutContainer>&) override { return 0; }
  void InvalidateLayout(const Ref<ILayoutContainer>&) override {}
  void RemoveLayoutComponent(const Ref<ILayoutControl>&) override {}
  Ref<TDimension> MinimumLayoutSize(const Ref<ILayoutContainer>&) override { return nullptr; }
  Ref<TDimension> PreferredLayoutSize(const Ref<ILayoutContainer>&) override { return nullptr; }
  Ref<TDimension> MaximumLayoutSize(const Ref<ILayoutContainer>&) override { return nullptr; }
  void LayoutContainer(const Ref<ILayoutContainer>&) override {}
  std::string ContextParam(const std::string&) override { return {}; }
  void SetContextParams(const std::string&) override {}
  // The one method that matters here. It counts the request and passes the counter on, so a
  // manager made from a copy would be counted too; the other methods do nothing or answer empty
  // values.
  Ref<ILayoutManager> NewInstance() override {
    ++*made_;
    return MakeRef<TCountingManager>(made_);
  }

 private:
  int* made_;
};

TEST_F(LayoutDefsTest, TheStartUpCreatesTheRegistriesOfViewsAndLayouts) {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  EXPECT_TRUE(
      dynamic_cast<TViewsFactory*>(root->FindChild(Uviewregistries::kViewsFactoryName).get()));
  // `child` holds the reference while `layouts` is only a typed view of the same object, so it has
  // to stay in scope to the end of the test.
  Ref<IObjectFactory> child = root->FindChild(Uviewregistries::kLayoutsFactoryName);
  auto* layouts = dynamic_cast<TLayoutFactoryWrapper*>(child.get());
  ASSERT_TRUE(layouts);
  EXPECT_EQ(layouts->GetDescriptionLayerAlias(), kLayoutManagersAlias);
  EXPECT_EQ(layouts->GetKeyFieldName(), "Имя");

  // Every request of a registered name gets a new manager; the prototype is never handed out.
  int made = 0;
  auto prototype = MakeRef<TCountingManager>(&made);
  layouts->RegisterLayout("Тест.Счётный", prototype);
  Ref<ILayoutManager> first = layouts->GetLayoutManager("Тест.Счётный");
  // The lower-case spelling must find the same prototype, which brings the count to 2: one new
  // manager for each of the two requests.
  Ref<ILayoutManager> second = layouts->GetLayoutManager("тест.счётный");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(made, 2);
  EXPECT_TRUE(first.get() != second.get());
  // The cast brings the prototype to the same interface type as `first`. With virtual inheritance
  // the interface part may lie at another address than the object itself, so the raw pointers
  // could differ even for one object.
  EXPECT_TRUE(first.get() != static_cast<ILayoutManager*>(prototype.get()));
  // An unknown name gives nothing and no error; a manager is never made without an interface.
  EXPECT_FALSE(layouts->GetLayoutManager("Нет"));
  EXPECT_THROW(layouts->CreateObject("Тест.Счётный"), ECreateObjectNotSupported);
  // The count is still 2, so neither the unknown name nor the refused CreateObject made a manager
  // on the way.
  EXPECT_EQ(made, 2);

  // The supported names: the registered prototypes, then every stored manager.
  std::vector<std::string> names;
  Ref<ISet> set = layouts->GetSupportedClassNames();
  for (Ref<IIterator> it = set->Iterator(); it->HasNext();)
    names.push_back(Supports<IStringValue>(it->Next())->GetValue());
  // The registry outlives this test, and the prototype points at the local counter `made`, so it
  // must be taken out before the function returns.
  layouts->UnregisterClass("Тест.Счётный");
  // Has to stop the test when it fails, since front() and begin() + 1 below need at least one
  // name.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "Тест.Счётный");
  // The search starts at the second name, so it also proves that the stored managers come after
  // the registered prototype.
  for (const char* stored : {"Платформа.Представления.РаскладчикПоБордюрам", "Тест.Раскладчик"})
    EXPECT_NE(std::find(names.begin() + 1, names.end(), stored), names.end()) << stored;
  // This manager exists only as a stored row, with no prototype registered by the test, and its
  // name still counts as supported.
  EXPECT_TRUE(layouts->ClassSupported("Тест.Раскладчик"));
}

}  // namespace
