// Block descriptors and the component-customization hook through the running layers manager:
// replacements and extensions stored in the system layers of a test database, applied by the
// object registry whenever it creates a component by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "controllers/BlockDescriptors.h"
#include "controllers/ComponentSetup.h"
#include "controllers/ControllerFactory.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/ComponentReplacementAndCustomization.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"

using namespace Ublockdescriptors;

namespace {

Variant S(const std::string& text) {
  return Variant(text);
}

//! The values written to components, in order, as "component:property=value".
std::vector<std::string>& Log() {
  // One list serves all components of the process, so a case sees only its own writes because the
  // fixture's set-up clears it.
  static std::vector<std::string> log;
  return log;
}

//! A component whose property writes are logged.
class TLoggedComponent : public TBaseObject {
 public:
  // Supplies the `StaticClass()` that the cases register with the object factory under names of
  // their own.
  QUILLON_CLASS(TLoggedComponent, TBaseObject)
  void SetValue(const std::string& name, const Variant& value) override {
    // Null is written as "Null" to tell it from an empty string, which leaves nothing after the
    // equals sign.
    Log().push_back(name + "=" + (value.IsNull() ? std::string("Null") : value.AsString()));
  }
};

//! The IDs of the declared layers and records.
struct TDeclared {
  // A zero in `Descriptors` means that nothing has been declared yet; both the declaring function
  // and the case that needs a process without the layers test it.
  int Descriptors = 0, Replacements = 0, Extensions = 0, Settings = 0, Controllers = 0,
      Connections = 0, Descriptor = 0, InitController = 0, FailController = 0;
};

// Each name is used twice, for a controller row in the database and for the instance registered in
// memory. The two must match for a stored connection to lead to the instance.
constexpr const char* kInitController = "Тест.Кастомизация.Инициализация";
constexpr const char* kFailController = "Тест.Кастомизация.Сбой";

TDeclared& Declared() {
  static TDeclared ids;
  return ids;
}

// Creates the layers the hook reads, one descriptor and two controller rows. It does this once per
// process, since the layers outlive the case that declared them; later cases reuse the IDs.
void DeclareLayers(TMetadataBuilder& b) {
  TDeclared& ids = Declared();
  if (ids.Descriptors) return;
  auto layer = [&](const char* alias, std::vector<TFieldSpec> fields) {
    const int id = b.AddSystemLayer(alias, alias);
    b.AddField(id, FieldSpec("ID", "ID", 1, 0));
    b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    // A second field over the same ID column: the record's ID can be read under this name too.
    b.AddField(id, FieldSpec("ИД", "ID", 1, 2));
    for (const TFieldSpec& f : fields) b.AddField(id, f);
    return id;
  };
  ids.Descriptors = layer(kDescriptorsAlias, {FieldSpec("Имя", "STRFIELD00", 3, 2),
                                              FieldSpec("Версия", "STRFIELD01", 3, 2)});
  // The field order and columns here are what `AddReplacement` fills by column name, so a change
  // to one has to be made in the other.
  ids.Replacements =
      layer(kReplacementsAlias, {FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2),
                                 FieldSpec("ИмяЗамещаемого", "STRFIELD00", 3, 2),
                                 FieldSpec("ИмяЗамещающего", "STRFIELD01", 3, 2),
                                 FieldSpec("ИспользоватьСтарыеОбработчики", "INTFIELD01", 1, 2),
                                 FieldSpec("Отключить", "STRFIELD02", 3, 2)});
  ids.Extensions = layer(
      kExtensionsAlias,
      {FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2), FieldSpec("ИмяКомпонента", "STRFIELD00", 3, 2),
       FieldSpec("ТипСистемы", "INTFIELD01", 1, 2), FieldSpec("Отключить", "STRFIELD01", 3, 2)});
  ids.Settings =
      layer(Ucomponentsetup::kPropertySettingsAlias, {FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2),
                                                      FieldSpec("ИмяСвойства", "STRFIELD00", 3, 2),
                                                      FieldSpec("Значение", "STRFIELD01", 3, 2)});
  // Its ID is not kept because no case writes rows into it; the layer is only declared.
  layer("Платформа.Компоненты.ОписаниеПодключенийАспектов",
        {FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2), FieldSpec("Отключено", "INTFIELD01", 1, 2)});
  ids.Controllers =
      layer("Платформа.Контроллеры.ОписаниеКонтроллеров",
            {FieldSpec("Наименование", "STRFIELD00", 3, 2), FieldSpec("Вид", "INTFIELD00", 1, 2),
             FieldSpec("Отладка", "INTFIELD01", 1, 2)});
  ids.Connections = layer(
      "Платформа.Компоненты.ОписаниеПодключенийОбработчиков",
      {FieldSpec("ПутьКОбъекту", "STRFIELD00", 3, 2), FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2),
       FieldSpec("ИмяТочкиПодключения", "STRFIELD01", 3, 2),
       FieldSpec("ИДКонтроллера", "INTFIELD01", 1, 2), FieldSpec("Тип", "INTFIELD02", 1, 2)});
  layer(
      "Платформа.Компоненты.ОписаниеПередачиПараметров",
      {FieldSpec("ИДПодключения", "INTFIELD00", 1, 2), FieldSpec("ИДПараметра", "INTFIELD01", 1, 2),
       FieldSpec("ИмяИсточника", "STRFIELD00", 3, 2),
       FieldSpec("СтрокаИсточника", "STRFIELD01", 3, 2),
       FieldSpec("Направление", "INTFIELD02", 1, 2),
       FieldSpec("ИмяКонвертера", "STRFIELD02", 3, 2)});
  // This one descriptor is the header of the replacements and extensions the cases add, and the
  // last case reads its name and version back.
  ids.Descriptor =
      b.AddRow(ids.Descriptors, {{"STRFIELD00", S("Тест.Блок")}, {"STRFIELD01", S("1.0")}});
  // Returns the row's ID, which is what a connection stores to refer to the controller.
  auto controller = [&](const char* name) {
    return b.AddRow(
        ids.Controllers,
        {{"STRFIELD00", S(name)}, {"INTFIELD00", Variant(0)}, {"INTFIELD01", Variant(0)}});
  };
  ids.InitController = controller(kInitController);
  ids.FailController = controller(kFailController);
}

// Cases add rows through the helpers, call `Reload()` so that the hook sees them, and then ask the
// hook or create objects. The log, the list of initialized components and the system properties
// are shared by the whole process, so set-up clears the lists and tear-down puts the properties
// back.
class ComponentCustomizationTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    Hook = Supports<IComponentCustomizationSupport>(Uglobalvars::ObjectFactory())
               ->GetComponentCustomization();
    // These checks come before the registrations because each case calls through `Hook`. The
    // second makes sure that the hook in place is the implementation under test.
    ASSERT_TRUE(Hook);
    ASSERT_TRUE(dynamic_cast<TComponentReplacementAndCustomization*>(Hook.get()));
    // Cases change this property for the whole process, so its value is saved here for tear-down
    // to restore.
    oldType_ = Uglobalvars::SystemProperties()->Get("ТипСистемы");
    Log().clear();
    Initialized().clear();
    Ucontrollerfactory::ControllersRegistrator()->RegisterInstance(
        kInitController, Ref<IInterface>(Ref<IController>(
                             MakeRef<TFunctionController>([](const Ref<IParamValues>& p) {
                               // Keeps the component handed to the controller, so that a case can
                               // compare it with the object the factory returned.
                               Initialized().push_back(p->Get_Value("Компонент").AsInterface());
                             }))));
    Ucontrollerfactory::ControllersRegistrator()->RegisterInstance(
        kFailController,
        Ref<IInterface>(Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>&) {
          // The text of this exception has to turn up in the message of the failed creation, after
          // the component's name.
          throw EBaseException("Контроллер", "сбой расширения", "Perform");
        }))));
  }
  void TearDown() override {
    Uglobalvars::SystemProperties()->Set("ТипСистемы", oldType_);
    Uglobalvars::SystemProperties()->Set("Тест.Свойство", "");
  }

  static std::vector<Ref<IInterface>>& Initialized() {
    static std::vector<Ref<IInterface>> seen;
    return seen;
  }

  //! Declares the layers (once) and a prefix of this case for component names.
  std::string Declare() {
    DeclareLayers(*Builder);
    // Nothing here deletes rows, so earlier cases' replacements and extensions stay in the
    // database. A fresh prefix, "Тест.К1." and then "Тест.К2.", keeps them from matching this
    // case's names.
    static int counter = 0;
    return "Тест.К" + std::to_string(++counter) + ".";
  }
  // `off` fills the field that disables a record. As the chain case shows, "1" disables the
  // replacement, while "0" and the default null leave it in force.
  int AddReplacement(const std::string& from, const std::string& to, bool keepOld,
                     const Variant& off = Variant::Null()) {
    return Builder->AddRow(Declared().Replacements, {{"INTFIELD00", Variant(Declared().Descriptor)},
                                                     {"STRFIELD00", S(from)},
                                                     {"STRFIELD01", S(to)},
                                                     {"INTFIELD01", Variant(keepOld ? 1 : 0)},
                                                     {"STRFIELD02", off}});
  }
  // Returns the extension's ID, which the settings and connections use as their owner. With a null
  // system type the extension is not tied to one.
  int AddExtension(const std::string& component, const Variant& systemType = Variant::Null()) {
    return Builder->AddRow(Declared().Extensions, {{"INTFIELD00", Variant(Declared().Descriptor)},
                                                   {"STRFIELD00", S(component)},
                                                   {"INTFIELD01", systemType}});
  }
  // The owner is the ID of a replacement or an extension. On a replacement the setting is a
  // condition; on an extension it is a property to write, unless its name is that of a system
  // property.
  void AddSetting(int owner, const std::string& name, const std::string& value) {
    Builder->AddRow(
        Declared().Settings,
        {{"INTFIELD00", Variant(owner)}, {"STRFIELD00", S(name)}, {"STRFIELD01", S(value)}});
  }
  // `controller` is the ID of a controller's row, not its name, and `event` names the connection
  // point at which it is to run.
  void AddConnection(int owner, const std::string& event, int controller) {
    Builder->AddRow(Declared().Connections, {{"STRFIELD00", S("")},
                                             {"INTFIELD00", Variant(owner)},
                                             {"STRFIELD01", S(event)},
                                             {"INTFIELD01", Variant(controller)},
                                             {"INTFIELD02", Variant(0)}});
  }
  //! Reloads the written layers and drops the hook's maps.
  void Reload() {
    // The layers are reloaded before the hook is refreshed, so that whatever it builds afterwards
    // comes from the new rows.
    Uentitymanager::ReloadSystemLayers({kDescriptorsAlias, kReplacementsAlias, kExtensionsAlias,
                                        Ucomponentsetup::kPropertySettingsAlias,
                                        "Платформа.Контроллеры.ОписаниеКонтроллеров",
                                        "Платформа.Компоненты.ОписаниеПодключенийОбработчиков"});
    Supports<IRefreshable>(Hook)->Refresh();
  }
  // `keep` is both passed in and changed by the hook, so callers choose its starting value with
  // care when they test the result.
  std::string Final(const std::string& name, bool& keep) {
    std::string finalName;
    Hook->ReplaceComponentName(name, keep, finalName);
    return finalName;
  }

  Ref<IComponentCustomization> Hook;

 private:
  std::string oldType_;
};

// Before the block layers exist every name maps to itself and nothing customizes. The layers,
// once declared, stay for the process: the check runs in a process of its own (the test program
// started again for this case alone), whatever ran before it.
TEST_F(ComponentCustomizationTest, WithoutTheLayersNamesStayAndNothingIsApplied) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child has to exit with 0 and also print text matching the pattern; on a failure, the
  // printed line shows which of the three values was wrong.
  EXPECT_EXIT(
      {
        if (Declared().Descriptors) {
          std::fprintf(stderr, "the layers were declared in this process\n");
          // exit, not _Exit: the process's test database is removed at exit.
          std::exit(2);
        }
        Supports<IRefreshable>(Hook)->Refresh();
        bool keep = true;
        const std::string final = Final("Тест.Любое", keep);
        const bool empty = Hook->GetReplacements()->IsEmpty() && Hook->GetExtensions()->IsEmpty();
        std::fprintf(stderr, "final=%s keep=%d empty=%d\n", final.c_str(), int(keep), int(empty));
        std::exit(final == "Тест.Любое" && keep && empty ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "final=Тест.Любое keep=1 empty=1");
}

TEST_F(ComponentCustomizationTest, ReplacementChainsFollowToTheEndWithTheLastFlag) {
  const std::string p = Declare();
  // A leads to B and B to C, so A ends at C. The flag comes from the last step: A's own record
  // says true, B's says false, and the result is false.
  AddReplacement(p + "A", p + "B", true);
  AddReplacement(p + "B", p + "C", false);
  AddReplacement(p + "X", p + "Y", false);
  AddReplacement(p + "X", p + "Z", true);  // a later record for one name takes the key
  AddReplacement(p + "Off", p + "Other", true, S("1"));
  AddReplacement(p + "On", p + "Other", true, S("0"));
  AddReplacement(p + "Loop1", p + "Loop2", false);
  // The lower-case "loop1" closes the cycle only if names are compared without regard to case.
  AddReplacement(p + "Loop2", p + "loop1", false);
  Reload();
  struct Case {
    std::string name, final;
    bool keep;
  } cases[] = {{p + "A", p + "C", false},     {p + "B", p + "C", false},
               {p + "X", p + "Z", true},      {p + "Off", p + "Off", true},
               {p + "On", p + "Other", true}, {p + "None", p + "None", true}};
  for (const Case& c : cases) {
    bool keep = true;
    // The flag starts opposite to the expected answer for X and On, as it does for A and B, so
    // these four cases show that the hook really sets it.
    if (c.name == p + "X" || c.name == p + "On") keep = false;
    EXPECT_EQ(Final(c.name, keep), c.final) << c.name;
    EXPECT_EQ(keep, c.keep) << c.name;
  }
  bool keep = false;
  try {
    Final(p + "Loop1", keep);
    FAIL() << "a replacement cycle must stop";
  } catch (const EBaseException& e) {
    // The message lists the path walked, each name spelled as its record spells it, so the last
    // one is in lower case.
    EXPECT_NE(std::string(e.what()).find(p + "Loop1 -> " + p + "Loop2 -> " + p + "loop1"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(ComponentCustomizationTest, ConditionsFollowTheSystemProperties) {
  const std::string p = Declare();
  Uglobalvars::SystemProperties()->Set("Тест.Свойство", "Да");
  const int unset = AddReplacement(p + "Unset", p + "U2", false);
  // No such system property is set, and the replacement still applies: a condition on an unset
  // property does not block it.
  AddSetting(unset, "Тест.НеЗаданное", "что угодно");
  const int same = AddReplacement(p + "Same", p + "S2", false);
  // "да" against the property's "Да" holds, so values are compared without regard to case.
  AddSetting(same, "Тест.Свойство", "да");
  const int differs = AddReplacement(p + "Differs", p + "D2", false);
  // The property is set to another value, so the replacement is skipped and the name maps to
  // itself.
  AddSetting(differs, "Тест.Свойство", "Нет");
  Reload();
  bool keep = false;
  EXPECT_EQ(Final(p + "Unset", keep), p + "U2");
  EXPECT_EQ(Final(p + "Same", keep), p + "S2");
  EXPECT_EQ(Final(p + "Differs", keep), p + "Differs");
}

TEST_F(ComponentCustomizationTest, SystemTypeRequirementIsExact) {
  // Codes 1, 2 and 3 each require one exact system type, case included, so "урм" fails where "УРМ"
  // passes. The unlisted code 7 and null require nothing and hold.
  struct Case {
    const char* type;
    Variant extensionType;
    bool holds;
  } cases[] = {{"УРМ", Variant(2), true},        {"урм", Variant(2), false},
               {"Бюджет", Variant(2), false},    {"Бюджет", Variant(1), true},
               {"СерверУРМ", Variant(3), true},  {"Бюджет", Variant(7), true},
               {"Бюджет", Variant::Null(), true}};
  for (const Case& c : cases) {
    Uglobalvars::SystemProperties()->Set("ТипСистемы", c.type);
    // The empty condition list leaves the decision to the type field alone.
    EXPECT_EQ(ConditionsHold(MakeRef<TArrayList>(), c.extensionType), c.holds) << c.type;
  }
  // A condition named "ТипСистемы" decides instead of the field.
  Ref<IList> named = MakeRef<TArrayList>();
  // The table above shows that code 2 fails under "Бюджет". With a matching condition of that name
  // in the list the answer is true, so the field was not consulted.
  named->Add(Ref<IInterface>(
      Ref<IPropertyValueDef>(MakeRef<TPropertyValueDefImpl>("ТипСистемы", Variant("Бюджет")))));
  Uglobalvars::SystemProperties()->Set("ТипСистемы", "Бюджет");
  EXPECT_TRUE(ConditionsHold(named, Variant(2)));
}

TEST_F(ComponentCustomizationTest, CreationAppliesExtensionsOfBothNamesInOrder) {
  const std::string p = Declare();
  auto root = Uglobalvars::ObjectFactory();
  // Only B and Plain are registered. A and Q have no class of their own, so creating them succeeds
  // only through their replacement by B.
  root->RegisterClass(p + "B", TLoggedComponent::StaticClass());
  root->RegisterClass(p + "Plain", TLoggedComponent::StaticClass());
  // The flag makes A's own extensions run as well as B's; Q below is replaced without it.
  AddReplacement(p + "A", p + "B", true);
  AddReplacement(p + "Q", p + "B", false);
  const int a = AddExtension(p + "A");
  AddSetting(a, "Свойство", "из A");
  const int b1 = AddExtension(p + "B");
  AddSetting(b1, "Свойство", "из B1");
  // A value of blanks reaches the component as an empty string, hence "Пусто=" in the expected
  // log.
  AddSetting(b1, "Пусто", "   ");
  AddConnection(b1, "ИнициализацияКомпонента", Declared().InitController);
  const int b2 = AddExtension(p + "B");
  AddSetting(b2, "Свойство", "из B2");
  // Applied only on a workplace; its setting named like a system property is a condition.
  const int urm = AddExtension(p + "B", Variant(2));
  // This setting is written to the component, while the next one only decides whether the
  // extension applies and so never appears in the log.
  AddSetting(urm, "Свойство", "УРМ");
  AddSetting(urm, "ТестСвойство", "Да");
  Uglobalvars::SystemProperties()->Set("ТестСвойство", "Да");
  Uglobalvars::SystemProperties()->Set("ТипСистемы", "Бюджет");
  Reload();

  Ref<IInterface> made = root->CreateObject(p + "A");
  // Extensions of the requested name come first, then those of the final name in the order they
  // were added. The one for system type 2 is absent because the type is "Бюджет".
  EXPECT_EQ(Log(), (std::vector<std::string>{"Свойство=из A", "Свойство=из B1",
                                             "Пусто=", "Свойство=из B2"}));
  ASSERT_EQ(Initialized().size(), 1u);
  // Both sides are cast to the concrete class because pointers to different interfaces of one
  // object need not be equal.
  EXPECT_EQ(dynamic_cast<TLoggedComponent*>(Initialized()[0].get()),
            dynamic_cast<TLoggedComponent*>(made.get()));
  // Without this check the comparison above would also pass if both casts had given null.
  EXPECT_NE(dynamic_cast<TLoggedComponent*>(made.get()), nullptr);

  Log().clear();
  root->CreateObject(p + "Q");  // without old handlers only B's extensions run
  EXPECT_EQ(Log(), (std::vector<std::string>{"Свойство=из B1", "Пусто=", "Свойство=из B2"}));

  Uglobalvars::SystemProperties()->Set("ТипСистемы", "УРМ");
  // Refreshing after the type has changed lets the extension that was skipped before take effect;
  // it then runs last, after B's other two.
  Reload();
  Log().clear();
  root->CreateObject(p + "B");
  EXPECT_EQ(Log(), (std::vector<std::string>{"Свойство=из B1", "Пусто=", "Свойство=из B2",
                                             "Свойство=УРМ"}));
  // The shared tear-down does not reset this property, so the case empties it itself.
  Uglobalvars::SystemProperties()->Set("ТестСвойство", "");
}

// Most names have no customization: the registry makes them without asking the hook, and a
// replacement or an extension stored later reaches them once the hook is refreshed.
TEST_F(ComponentCustomizationTest, NamesLeftAloneAreCustomizedOnceTheHookRefreshes) {
  const std::string p = Declare();
  auto root = Uglobalvars::ObjectFactory();
  for (const char* name : {"Plain", "Replaced", "Target"})
    root->RegisterClass(p + name, TLoggedComponent::StaticClass());
  const int target = AddExtension(p + "Target");
  AddSetting(target, "Свойство", "из Target");
  Reload();
  EXPECT_TRUE(Hook->LeavesAlone(p + "Plain"));
  EXPECT_FALSE(Hook->LeavesAlone(p + "Target"));
  // Both names are created twice before they have any customization, so a decision remembered from
  // the first creation would be in use by the time the rows are added.
  for (int i = 0; i < 2; ++i) {
    root->CreateObject(p + "Plain");
    root->CreateObject(p + "Replaced");
  }
  // Target has an extension, but it was never created and nothing is replaced by it yet, so the
  // log stays empty.
  EXPECT_TRUE(Log().empty());

  const int plain = AddExtension(p + "Plain");
  AddSetting(plain, "Свойство", "из Plain");
  AddReplacement(p + "Replaced", p + "Target", false);
  // Taken before the reload, so that the check below shows the refresh changed it; the case
  // requires only a different number, not a larger one.
  const uint64_t generation = Hook->Generation();
  Reload();
  EXPECT_NE(Hook->Generation(), generation);
  EXPECT_FALSE(Hook->LeavesAlone(p + "Plain"));
  EXPECT_FALSE(Hook->LeavesAlone(p + "Replaced"));
  root->CreateObject(p + "Plain");
  root->CreateObject(p + "Replaced");
  // Plain now runs its own extension. Replaced is made as Target and logs Target's, having none of
  // its own.
  EXPECT_EQ(Log(), (std::vector<std::string>{"Свойство=из Plain", "Свойство=из Target"}));
}

TEST_F(ComponentCustomizationTest, FailingExtensionNamesTheComponent) {
  const std::string p = Declare();
  Uglobalvars::ObjectFactory()->RegisterClass(p + "F", TLoggedComponent::StaticClass());
  const int f = AddExtension(p + "F");
  // F fails while its controller runs, whereas G below fails while its setting's value is
  // resolved, so both ways of failing are covered.
  AddConnection(f, "ИнициализацияКомпонента", Declared().FailController);
  const int g = AddExtension(p + "G");
  // Nothing follows the colon, so the value names no object, which the expected message reports.
  AddSetting(g, "Свойство", ">Фабрика:");
  Uglobalvars::ObjectFactory()->RegisterClass(p + "G", TLoggedComponent::StaticClass());
  Reload();
  // Each expected message is a prefix with the component's name, a CRLF and the text of the
  // original error, compared in full.
  struct Case {
    std::string name, message;
  } cases[] = {
      {p + "F", "Ошибка при кастомизации компонента " + p + "F\r\nсбой расширения"},
      {p + "G", "Ошибка при кастомизации компонента " + p +
                    "G\r\nНе указано имя объекта в строке значения: >Фабрика:"},
  };
  for (const Case& c : cases) {
    try {
      Uglobalvars::ObjectFactory()->CreateObject(c.name);
      // Unlike `FAIL()`, this does not return from the test, so the second entry is still tried if
      // the first one does not throw.
      ADD_FAILURE() << c.name;
    } catch (const EBaseException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST_F(ComponentCustomizationTest, DescriptorsResolveThroughTheirRegistry) {
  Declare();
  Reload();
  Ref<IInterface> object;
  auto root = Uglobalvars::ObjectFactory();
  Ref<IObjectFactory> factory = root->GetChild(kFactoryName);
  // The lower-case name finds the descriptor stored as "Тест.Блок", so the lookup ignores case.
  ASSERT_TRUE(
      factory->CreateObjectGetItf("тест.блок", TInterfaceQuery::Of<IBlockDescriptorDef>(), object));
  Ref<IBlockDescriptorDef> descriptor = Supports<IBlockDescriptorDef>(object);
  EXPECT_EQ(descriptor->Name(), "Тест.Блок");
  EXPECT_EQ(descriptor->Version(), "1.0");
  EXPECT_EQ(descriptor->SettingsLayer(), "");
  // An unknown name is answered with false, not with an exception.
  EXPECT_FALSE(factory->CreateObjectGetItf("Тест.НетТакого",
                                           TInterfaceQuery::Of<IBlockDescriptorDef>(), object));
}

}  // namespace
