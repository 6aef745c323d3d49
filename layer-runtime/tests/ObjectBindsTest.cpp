// Object binds and aspects through the running layers manager: bind definitions, aspect
// connections, component structures and block extensions stored in the system layers of a test
// database, resolved by the real start-up's registries.
#include <gtest/gtest.h>

#include "controllers/BlockDescriptors.h"
#include "controllers/ComponentSetup.h"
#include "controllers/ControllerDefLists.h"
#include "controllers/ControllerFactory.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "controllers/ObjectPath.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"

using namespace Uobjectbinds;

namespace {

Variant S(const std::string& text) {
  return Variant(text);
}

//! What the test controllers heard, in order: their tags.
std::vector<std::string>& Heard() {
  // The list is a function-local static, so it outlives each test; SetUp empties it and Take
  // empties it after every reading, which keeps one check's tags out of the next.
  static std::vector<std::string> heard;
  return heard;
}

//! A component part: an evented object with a period (another part), itself and a label.
class TPart : public TEventedObject {
 public:
  QUILLON_CLASS(TPart, TEventedObject)
  Variant Get_PropValue(const std::string& name) override {
    // Property names are matched without regard to case. A part with no period answers Null here,
    // so a path such as "Объект1.Период" finds no object to listen to.
    if (Text::SameText(name, "Период"))
      return Period ? Variant(Ref<IInterface>(Ref<IObject>(Period))) : Variant::Null();
    // Answering itself as a property lets a setting string such as ">Контейнер:Сам" put the owner
    // of an aspect into the aspect's object.
    if (Text::SameText(name, "Сам")) return Variant(Ref<IInterface>(Ref<IObject>(this)));
    if (Text::SameText(name, "Метка")) return Variant(Label);
    return TEventedObject::Get_PropValue(name);
  }
  void Set_PropValue(const std::string& name, const Variant& value) override {
    // Only the label can be written here; other names go to the base class. A clear value becomes
    // an empty label instead of being read as a string.
    if (Text::SameText(name, "Метка")) {
      Label = value.IsClear() ? std::string() : value.AsString();
      return;
    }
    TEventedObject::Set_PropValue(name, value);
  }
  //! Fires an event with an empty parameter set.
  void Fire(const std::string& event) { FireEvent(event, MakeRef<TParamValues>()); }

  // Replacing this reference raises no event, so listeners stay on the old period until a test
  // reconnects the bind or fills the cache again.
  Ref<TPart> Period;
  std::string Label;
};

// The inner period is made without a period of its own, so the chain is one level deep:
// "Объект1.Период" resolves, and a further ".Период" would answer Null.
Ref<TPart> NewPart(bool withPeriod = true) {
  Ref<TPart> part = MakeRef<TPart>();
  if (withPeriod) part->Period = MakeRef<TPart>();
  return part;
}

// The conversion goes through IObject, the same route Get_PropValue takes, so a part is handed out
// by the same base pointer in both places and pointer comparisons hold.
Variant V(const Ref<TPart>& part) {
  return Variant(Ref<IInterface>(Ref<IObject>(part)));
}

//! The layers and records declared once in the test database.
struct TDeclared {
  // These are layer ids, except Descriptor, which is the ИД of one row in the descriptors layer. A
  // nonzero Controllers also serves as the mark that the layers have been declared.
  int Controllers = 0, Connections = 0, BindTypes = 0, Binds = 0, ObjectNames = 0, ChildPaths = 0,
      ChildBinds = 0, Aspects = 0, Settings = 0, Composition = 0, Descriptors = 0, Extensions = 0,
      Descriptor = 0;
  // Aliases of the declared layers, including those whose id is not kept; Reload passes the whole
  // list to the entity manager.
  std::vector<std::string> Aliases;
};

TDeclared& Declared() {
  static TDeclared ids;
  return ids;
}

// Called before each test but does its work once, because the ids live in a static. This presumes
// that the database and its layers outlast a single test.
void DeclareLayers(TMetadataBuilder& b) {
  TDeclared& ids = Declared();
  if (ids.Controllers) return;
  // Gives a layer the three common fields, then its own, and notes the alias for Reload. "ID" and
  // "ИД" both map to the column ID, so a row can be reached by either name.
  auto layer = [&](const char* alias, std::vector<TFieldSpec> fields) {
    const int id = b.AddSystemLayer(alias, alias);
    b.AddField(id, FieldSpec("ID", "ID", 1, 0));
    b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    b.AddField(id, FieldSpec("ИД", "ID", 1, 2));
    for (const TFieldSpec& f : fields) b.AddField(id, f);
    ids.Aliases.push_back(alias);
    return id;
  };
  // Each field pairs a logical name with a column. The tests write rows by column ("STRFIELD00")
  // while lists are searched by field name ("Имя"), so a changed pairing here must be matched in
  // the row helpers below.
  auto str = [](const char* name, const char* column) { return FieldSpec(name, column, 3, 2); };
  auto num = [](const char* name, const char* column) { return FieldSpec(name, column, 1, 2); };
  ids.Controllers = layer(
      Ucontrollerdefs::kControllersAlias,
      {str("Наименование", "STRFIELD00"), num("Вид", "INTFIELD00"), num("Отладка", "INTFIELD01")});
  ids.Connections = layer(Ucontrollerdefs::kConnectionsAlias,
                          {str("ПутьКОбъекту", "STRFIELD00"), num("ИДЗаголовка", "INTFIELD00"),
                           str("ИмяТочкиПодключения", "STRFIELD01"),
                           num("ИДКонтроллера", "INTFIELD01"), num("Тип", "INTFIELD02")});
  // The id is dropped because no test writes connection parameters, but the layer is still
  // declared and its alias still joins the reload list.
  layer(Ucontrollerdefs::kConnectionParamsAlias,
        {num("ИДПодключения", "INTFIELD00"), num("ИДПараметра", "INTFIELD01"),
         str("ИмяИсточника", "STRFIELD00"), str("СтрокаИсточника", "STRFIELD01"),
         num("Направление", "INTFIELD02"), str("ИмяКонвертера", "STRFIELD02")});
  ids.BindTypes = layer(kBindTypesAlias, {str("Имя", "STRFIELD00")});
  ids.Binds = layer(kBindsAlias, {str("Имя", "STRFIELD00"), num("ИДВидаСвязи", "INTFIELD00")});
  // Object names belong to a bind type, not to a bind: the second field holds the type's ИД, so
  // the binds of one type share the same object names.
  ids.ObjectNames =
      layer(kObjectNamesAlias, {str("Имя", "STRFIELD00"), num("ИДВидаСвязи", "INTFIELD00")});
  // The header of a child path is the row in the child binds layer, not the parent or the child
  // definition, so one child can be fed differently by different parents.
  ids.ChildPaths =
      layer(kChildPathsAlias, {num("ИДЗаголовка", "INTFIELD00"), str("ИмяОбъекта", "STRFIELD00"),
                               str("ПутьКОбъекту", "STRFIELD01")});
  ids.ChildBinds = layer(kChildBindsAlias,
                         {num("ИДГлавнойСвязи", "INTFIELD00"),
                          num("ИДПодчиненнойСвязи", "INTFIELD01"), num("Приоритет", "INTFIELD02")});
  ids.Aspects = layer(kAspectConnectionsAlias,
                      {num("ИДЗаголовка", "INTFIELD00"), num("ИДАспекта", "INTFIELD01"),
                       num("Отключено", "INTFIELD02"), num("ПриоритетПодключения", "INTFIELD03"),
                       str("Контекст", "STRFIELD00")});
  ids.Settings = layer(Ucomponentsetup::kPropertySettingsAlias,
                       {num("ИДЗаголовка", "INTFIELD00"), str("ИмяСвойства", "STRFIELD00"),
                        str("Значение", "STRFIELD01")});
  ids.Composition = layer(Ucomponentsetup::kCompositionAlias,
                          {str("ИмяОбъекта", "STRFIELD00"), str("ИмяИсточника", "STRFIELD01"),
                           str("СтрокаПолучения", "STRFIELD02"), num("Приоритет", "INTFIELD00"),
                           num("ВнутреннийОбъект", "INTFIELD01")});
  ids.Descriptors = layer(Ublockdescriptors::kDescriptorsAlias,
                          {str("Имя", "STRFIELD00"), str("Версия", "STRFIELD01")});
  layer(Ublockdescriptors::kReplacementsAlias,
        {num("ИДЗаголовка", "INTFIELD00"), str("ИмяЗамещаемого", "STRFIELD00"),
         str("ИмяЗамещающего", "STRFIELD01"), num("ИспользоватьСтарыеОбработчики", "INTFIELD01")});
  ids.Extensions = layer(Ublockdescriptors::kExtensionsAlias,
                         {num("ИДЗаголовка", "INTFIELD00"), str("ИмяКомпонента", "STRFIELD00"),
                          num("ТипСистемы", "INTFIELD01")});
  // One descriptor row serves the whole run; the extension test hangs its extension on it, so this
  // row has to exist before any extension is added.
  ids.Descriptor =
      b.AddRow(ids.Descriptors, {{"STRFIELD00", S("Тест.Соединения")}, {"STRFIELD01", S("1")}});
}

// Fixture for tests that describe binds as database rows. A test first writes its rows with the
// helpers, then calls Reload so that the running manager sees them, and only then makes binds with
// Make or runs controllers; rows written after Reload stay unseen until the next one.
class ObjectBindsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    // The base set-up must come first, since declaring the layers needs the Builder.
    TLayersManagerFixture::SetUp();
    DeclareLayers(*Builder);
    static int counter = 0;
    // The layers are shared between tests, so each test gets its own name prefix: the first one
    // run has "Т1." and its bind "Связь" is stored as "Т1.Связь". Lookups by name must therefore
    // add P.
    P = "Т" + std::to_string(++counter) + ".";
    Heard().clear();
    // The system type is a process-wide property that the context test changes; it is kept here
    // and put back in TearDown, even when that test stops early on a failed assertion.
    oldType_ = Uglobalvars::SystemProperties()->Get("ТипСистемы");
  }
  void TearDown() override {
    Uglobalvars::SystemProperties()->Set("ТипСистемы", oldType_);
    // The registrator is global too, so the listeners registered by this test are removed by the
    // names collected in Listener.
    for (const std::string& name : registered_)
      Ucontrollerfactory::ControllersRegistrator()->UnregisterClass(name);
  }

  //! A controller definition whose controller notes `tag` when performed; answers its ИД.
  int Listener(const std::string& tag) {
    // The name is made of the prefix and the tag, so using one tag twice in a test would register
    // the same name twice; give each connection its own tag.
    const std::string name = P + "Слушатель." + tag;
    // The lambda captures the tag by value because the controller is called long after this method
    // has returned.
    Ucontrollerfactory::ControllersRegistrator()->RegisterInstance(
        name, Ref<IInterface>(Ref<IController>(MakeRef<TFunctionController>(
                  [tag](const Ref<IParamValues>&) { Heard().push_back(tag); }))));
    registered_.push_back(name);
    // The row is tied to the live controller by name alone: the stored name must equal the
    // registered one for a connection to find its listener.
    return Builder->AddRow(
        Declared().Controllers,
        {{"STRFIELD00", S(name)}, {"INTFIELD00", Variant(0)}, {"INTFIELD01", Variant(0)}});
  }
  //! A controller connection of `header`: `tag`'s listener on `event` of the object at `path`.
  void Connection(int header, const std::string& path, const std::string& event,
                  const std::string& tag) {
    // Listener runs while this row is being built, so the controller row exists first and its ИД
    // lands in INTFIELD01. The header may be a bind definition, an aspect connection or a
    // component row; the tests use all three.
    Builder->AddRow(Declared().Connections, {{"STRFIELD00", S(path)},
                                             {"INTFIELD00", Variant(header)},
                                             {"STRFIELD01", S(event)},
                                             {"INTFIELD01", Variant(Listener(tag))},
                                             {"INTFIELD02", Variant(0)}});
  }
  //! A bind type with object names; answers its ИД.
  int BindType(const std::string& name, const std::vector<std::string>& objects) {
    // The type's name takes the prefix, but object names are stored as given, since they only have
    // to be unique within their type and are used unprefixed in paths.
    const int id = Builder->AddRow(Declared().BindTypes, {{"STRFIELD00", S(P + name)}});
    for (const std::string& object : objects)
      Builder->AddRow(Declared().ObjectNames,
                      {{"STRFIELD00", S(object)}, {"INTFIELD00", Variant(id)}});
    return id;
  }
  //! A bind definition of a type; answers its ИД.
  int Bind(const std::string& name, int type) {
    return Builder->AddRow(Declared().Binds,
                           {{"STRFIELD00", S(P + name)}, {"INTFIELD00", Variant(type)}});
  }
  //! A child bind of `parent` with its paths (object name, path).
  void Child(int parent, int child, int priority,
             const std::vector<std::pair<std::string, std::string>>& paths) {
    // The child bind row comes first because the paths refer to its id. A pair {"Источник",
    // "Объект1"} means that the child's "Источник" is taken from the parent's "Объект1"; an empty
    // list stores a child with no paths.
    const int id = Builder->AddRow(Declared().ChildBinds, {{"INTFIELD00", Variant(parent)},
                                                           {"INTFIELD01", Variant(child)},
                                                           {"INTFIELD02", Variant(priority)}});
    for (const auto& [object, path] : paths)
      Builder->AddRow(
          Declared().ChildPaths,
          {{"INTFIELD00", Variant(id)}, {"STRFIELD00", S(object)}, {"STRFIELD01", S(path)}});
  }
  //! An aspect connection of `header` to the bind definition `aspect`; answers its ИД.
  int Aspect(int header, int aspect, int priority = 0, bool off = false,
             const std::string& context = "") {
    // The aspect's ИД is stored unchecked, which lets a test point a connection at a definition
    // that does not exist.
    return Builder->AddRow(Declared().Aspects, {{"INTFIELD00", Variant(header)},
                                                {"INTFIELD01", Variant(aspect)},
                                                {"INTFIELD02", Variant(off ? 1 : 0)},
                                                {"INTFIELD03", Variant(priority)},
                                                {"STRFIELD00", S(context)}});
  }
  // Stores a property setting of an aspect connection or a component row. The value is a source
  // string such as ">Контейнер:Сам", kept as written and resolved when the aspect is attached or
  // the component is set up.
  void Setting(int header, const std::string& name, const std::string& value) {
    Builder->AddRow(
        Declared().Settings,
        {{"INTFIELD00", Variant(header)}, {"STRFIELD00", S(name)}, {"STRFIELD01", S(value)}});
  }
  //! Reads the written layers again.
  void Reload() {
    // The lists are reloaded before the object factory is refreshed, so that whatever the
    // registries read again comes from the new rows.
    Uentitymanager::ReloadSystemLayers(Declared().Aliases);
    Supports<IRefreshable>(Uglobalvars::ObjectFactory())->Refresh();
  }
  //! The aspect connections of a header, in their list's order.
  Ref<IList> AspectsOf(int header) {
    // The id is placed into the condition as text, so header 7 gives "ИДЗаголовка=7". Rows come
    // unsorted by priority; putting them in order is left to the controller.
    return Uentitymanager::SystemEntityManager()
        ->GetEntityList(kAspectConnectionsAlias)
        ->Select("ИДЗаголовка=" + std::to_string(header));
  }
  //! The bind the registry makes for a definition name.
  Ref<IObjectsBind> Make(const std::string& name) {
    Ref<IObjectsBind> bind;
    // ASSERT macros cannot be used in a method that returns a value, so a failure is only recorded
    // here and an empty reference may go back to the caller.
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObjectsBind>(name, bind)) << name;
    return bind;
  }
  //! Runs a registered controller.
  static void Run(const std::string& name, const Ref<IParamValues>& params) {
    Ucontrollersitf::CreateController(name)->Perform(params);
  }
  //! What the listeners heard since the last call.
  static std::vector<std::string> Take() {
    std::vector<std::string> heard = Heard();
    Heard().clear();
    return heard;
  }

  std::string P;

 private:
  std::string oldType_;
  std::vector<std::string> registered_;
};

using TTags = std::vector<std::string>;

// Checks what start-up itself has registered: four controllers of the expected classes, each
// shared between calls, and the bind registry as a child of the root object factory.
TEST_F(ObjectBindsTest, StartUpRegistersTheBindRegistryAndItsControllers) {
  Reload();
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, so each case can carry a
    // dynamic_cast to its own class.
    bool (*is)(IController*);
  } cases[] = {
      {"Платформа.ПодключитьАспект",
       [](IController* c) { return dynamic_cast<TConnectAspectSimple*>(c) != nullptr; }},
      {"Платформа.Компоненты.Соединения.РазорватьСоединение",
       [](IController* c) { return dynamic_cast<TDisconnectObjectsController*>(c) != nullptr; }},
      {"Платформа.Компоненты.Соединения.УстановитьСоединение",
       [](IController* c) { return dynamic_cast<TConnectObjectsController*>(c) != nullptr; }},
      {"Платформа.Компоненты.Соединения.ПодключитьАспекты",
       [](IController* c) { return dynamic_cast<TConnectAspectsController*>(c) != nullptr; }},
  };
  for (const Case& c : cases) {
    Ref<IController> controller = Ucontrollersitf::CreateController(c.name);
    EXPECT_TRUE(c.is(controller.get())) << c.name;
    EXPECT_EQ(controller.get(), Ucontrollersitf::CreateController(c.name).get())
        << "one shared instance: " << c.name;
  }
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  EXPECT_TRUE(dynamic_cast<TObjectBindsFactory*>(root->GetChild(kFactoryName).get()));
  EXPECT_EQ(root->GetChildCaption(kFactoryName), "СоединенияОбъектов");
  // Asked directly, the bind registry raises for a name it has no definition for instead of
  // answering an empty reference.
  EXPECT_THROW(root->GetChild(kFactoryName)->CreateObject(P + "НетТакого"), EClassNotSupported);
}

// Follows one bind through its whole life: incomplete, connected, partly reconnected,
// disconnected, connected again and finalized. The child bind has to go along at each step,
// although the test sets objects only on the parent.
TEST_F(ObjectBindsTest, AStoredBindFollowsItsObjectsAndCarriesThemIntoItsChild) {
  const int type = BindType("Вид", {"Объект1", "Объект2"});
  const int bindId = Bind("Связь", type);
  Connection(bindId, "Объект1", "Изменение", "o1");
  Connection(bindId, "Объект1.Период", "Изменение", "o1.период");
  Connection(bindId, "Объект2", "Изменение", "o2");
  // A blank path means the bind itself, so this listener hears events fired on the bind and does
  // not depend on any object being set.
  Connection(bindId, " ", "Событие", "сама");
  const int childType = BindType("ВидД", {"Источник"});
  const int childId = Bind("Дочерняя", childType);
  Connection(childId, "Источник.Период", "Изменение", "дочь");
  // The child's "Источник" follows "Объект1", so the child's path "Источник.Период" ends at the
  // same part as the parent's "Объект1.Период".
  Child(bindId, childId, 1, {{"Источник", "Объект1"}});
  Reload();

  // The name is asked for in upper case to show that lookup ignores case; the bind still reports
  // the stored spelling.
  Ref<IObjectsBind> bind = Make(Text::UpperCase(P + "Связь"));
  ASSERT_TRUE(bind);
  EXPECT_EQ(Supports<IObject>(bind)->GetInternalObjectName(), P + "Связь");
  Ref<IObjectsBind> another = Make(P + "Связь");
  EXPECT_NE(Ref<IInterface>(another).get(), Ref<IInterface>(bind).get()) << "a new bind each time";
  Supports<IObject>(another)->Finalize();
  // Four connections were stored for the parent; the blank one is left out, which gives three. The
  // child's connection is not counted either.
  EXPECT_EQ(Supports<IStdObjectsBind>(bind)->Connections()->Size(), 3) << "blank path not listed";
  Ref<TPart> o1 = NewPart(), o2 = NewPart();
  // Keeps the first period alive after it is replaced, so that the test can still fire it and
  // prove that nobody listens.
  const Ref<TPart> firstPeriod = o1->Period;
  bind->Set_Obj("Объект1", Ref<IObject>(o1));
  EXPECT_FALSE(bind->Connect()) << "Объект2 is missing";
  bind->Set_Obj("Объект2", Ref<IObject>(o2));
  ASSERT_TRUE(bind->Connect());

  // Fires the current and the first period separately. While they are the same object its
  // listeners are heard twice, so the number of repeats shows whether the old period is still
  // connected.
  auto fireAll = [&] {
    o1->Fire("Изменение");
    o1->Period->Fire("Изменение");
    firstPeriod->Fire("Изменение");
    o2->Fire("Изменение");
    dynamic_cast<TEventedObject*>(bind.get())->FireEvent("Событие", MakeRef<TParamValues>());
    return Take();
  };
  // The pair "o1.период", "дочь" comes twice because Period and firstPeriod are still one part; on
  // each firing the parent's listener is heard before the child's.
  EXPECT_EQ(fireAll(), (TTags{"o1", "o1.период", "дочь", "o1.период", "дочь", "o2", "сама"}));

  // A new period moves only the connections under "Объект1.Период", in the child too.
  o1->Period = MakeRef<TPart>();
  bind->ReconnectObjects("Объект1.Период");
  // Now the pair comes once, from the new period. "o1" is heard once too, so reconnecting the
  // inner path did not add a second listener to the object above it.
  EXPECT_EQ(fireAll(), (TTags{"o1", "o1.период", "дочь", "o2", "сама"}));
  firstPeriod->Fire("Изменение");
  EXPECT_TRUE(Take().empty()) << "the old period lost its listeners";

  // Disconnecting by object name silences that object and leaves the others, the child included,
  // as they were.
  bind->DisconnectObjects("Объект2");
  EXPECT_EQ(fireAll(), (TTags{"o1", "o1.период", "дочь", "сама"}));
  bind->Disconnect();
  EXPECT_EQ(fireAll(), (TTags{"сама"})) << "the bind's own handlers stay";
  // No objects are set again: Disconnect removes the listeners but the bind keeps its objects, so
  // Connect alone restores them, on the new period and in the child as well.
  EXPECT_TRUE(bind->Connect());
  EXPECT_EQ(fireAll(), (TTags{"o1", "o1.период", "дочь", "o2", "сама"}));

  // The child is reachable by path, by index and by name; a new object reaches it at once.
  const Variant self = Variant(Ref<IInterface>(bind));
  EXPECT_EQ(Uobjectpath::GetValueByPath(self, "Элемент.Количество").AsInteger(), 1);
  // The child's name is written with a small letter, while it is stored as "Дочерняя": names in an
  // index are matched without regard to case.
  Ref<IObjectsBind> child = Supports<IObjectsBind>(
      Uobjectpath::GetValueByPath(self, "Элемент[" + P + "дочерняя]").AsInterface());
  ASSERT_TRUE(child);
  EXPECT_EQ(Uobjectpath::GetValueByPath(self, "Элемент[0]").AsInterface().get(),
            Ref<IInterface>(child).get());
  EXPECT_EQ(child->Get_Obj("Источник").get(), Ref<IObject>(o1).get());
  Ref<TPart> o3 = NewPart();
  // Setting the object by path has the same effect as Set_Obj, and the child sees it without a
  // call to Connect.
  Uobjectpath::SetValueByPath(self, "Объект1", V(o3));
  EXPECT_EQ(child->Get_Obj("Источник").get(), Ref<IObject>(o3).get());

  Supports<IObject>(bind)->Finalize();
  // After Finalize even the bind's own handler is silent. The bind has moved from o1 to o3 by now
  // and fireAll knows only o1, so o3 is fired separately below.
  EXPECT_EQ(fireAll(), TTags{});
  o3->Fire("Изменение");
  EXPECT_TRUE(Take().empty());
}

// Making a bind also makes its children, so a cycle has to be caught during creation or it would
// never end. Here А has the child Б and Б has the child А.
TEST_F(ObjectBindsTest, ChildBindsLeadingBackToTheirParentRaise) {
  const int type = BindType("Вид", {"А"});
  const int a = Bind("Цикл.А", type);
  const int b = Bind("Цикл.Б", type);
  Child(a, b, 0, {{"А", "А"}});
  Child(b, a, 0, {{"А", "А"}});
  Reload();
  try {
    Make(P + "Цикл.А");
    FAIL() << "a cycle of child binds must stop";
  } catch (const EBaseException& e) {
    // The message must show the whole chain, ending with the name that closes it, so that the
    // faulty definitions can be found from the text.
    EXPECT_NE(std::string(e.what()).find(P + "Цикл.А -> " + P + "Цикл.Б -> " + P + "Цикл.А"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(ObjectBindsTest, ConnectControllerSetsOnlyTheGivenObjects) {
  const int type = BindType("ВидАБ", {"А", "Б"});
  const int id = Bind("АБ", type);
  Connection(id, "Б", "Изменение", "б");
  Reload();
  Ref<IObjectsBind> bind = Make(P + "АБ");
  Ref<TPart> b = NewPart(), a = NewPart();
  // Names in "ИменаОбъектов" pair with parameters by zero-based position: "А" with "Объект0" and
  // "Б" with "Объект1". Only "Объект1" is given, so the first run sets Б and leaves А empty.
  Ref<IParamValues> params = TParamValues::Create(
      {{"Связь", Variant(Ref<IInterface>(bind))}, {"ИменаОбъектов", S("А,Б")}, {"Объект1", V(b)}});
  Run("Платформа.Компоненты.Соединения.УстановитьСоединение", params);
  EXPECT_FALSE(bind->Get_Obj("А"));
  EXPECT_EQ(bind->Get_Obj("Б").get(), Ref<IObject>(b).get());
  // The answer is false because А is missing, yet Б's listener already works: an incomplete bind
  // connects what it can.
  EXPECT_FALSE(params->Get_Value("СоединениеУстановлено").AsBoolean());
  b->Fire("Изменение");
  EXPECT_EQ(Take(), TTags{"б"});

  params->Set_Value("Объект0", V(a));
  params->Set_Value("Объект1", Variant::Null());  // skipped: Б keeps its object
  Run("Платформа.Компоненты.Соединения.УстановитьСоединение", params);
  EXPECT_EQ(bind->Get_Obj("А").get(), Ref<IObject>(a).get());
  EXPECT_EQ(bind->Get_Obj("Б").get(), Ref<IObject>(b).get());
  EXPECT_TRUE(params->Get_Value("СоединениеУстановлено").AsBoolean());

  Run("Платформа.Компоненты.Соединения.РазорватьСоединение",
      TParamValues::Create({{"Связь", Variant(Ref<IInterface>(bind))}}));
  b->Fire("Изменение");
  EXPECT_TRUE(Take().empty());
  for (const char* name : {"Платформа.Компоненты.Соединения.УстановитьСоединение",
                           "Платформа.Компоненты.Соединения.РазорватьСоединение"}) {
    try {
      // With no parameters at all, both controllers must name the missing one. The search is for
      // part of the text, so the rest of the message stays open.
      Run(name, MakeRef<TParamValues>());
      ADD_FAILURE() << name;
    } catch (const EBaseException& e) {
      EXPECT_NE(std::string(e.what()).find("не задан обязательный параметр \"Связь\""),
                std::string::npos)
          << e.what();
    }
  }
  Supports<IObject>(bind)->Finalize();
}

// A definition's connections are read once for all its binds; reloading only the lists they come
// from (the definition's own record stays) makes the next bind read them again.
TEST_F(ObjectBindsTest, BindsOfADefinitionFollowItsConnectionsOnceTheirListsAreReloaded) {
  const int type = BindType("ВидП", {"Объект1"});
  const int id = Bind("П", type);
  Connection(id, "Объект1", "Изменение", "первый");
  Reload();
  // Looks the record up anew on each call, so comparing two answers tells whether the list has
  // been read again in between.
  auto definition = [&] {
    return Uentitymanager::SystemEntityManager()
        ->GetEntityList(kBindsAlias)
        ->FindByKey("Имя", Variant(P + "П"));
  };
  // Holding the reference keeps the record alive, so a newly read record could not appear at the
  // same address and make the later comparison pass by chance.
  const Ref<IEntity> before = definition();
  ASSERT_TRUE(before);
  // Each call uses a fresh part, so what is heard comes from the connections of the bind passed in
  // and not from one tested earlier.
  auto heardBy = [&](const Ref<IObjectsBind>& bind) {
    Ref<TPart> object = NewPart();
    bind->Set_Obj("Объект1", Ref<IObject>(object));
    EXPECT_TRUE(bind->Connect());
    object->Fire("Изменение");
    return Take();
  };
  Ref<IObjectsBind> first = Make(P + "П"), second = Make(P + "П");
  EXPECT_EQ(heardBy(first), TTags{"первый"});
  EXPECT_EQ(heardBy(second), TTags{"первый"});

  Connection(id, "Объект1", "Изменение", "второй");
  // The second connection is in the database but not in the loaded list, so even a new bind still
  // has one listener.
  Ref<IObjectsBind> unloaded = Make(P + "П");
  EXPECT_EQ(heardBy(unloaded), TTags{"первый"}) << "a stored row not yet loaded";
  // Both layers are needed: the new connection refers to a new controller row. The binds layer is
  // left out on purpose, so that the definition's record stays the same object.
  Uentitymanager::ReloadSystemLayers(
      {Ucontrollerdefs::kConnectionsAlias, Ucontrollerdefs::kControllersAlias});
  ASSERT_EQ(definition().get(), before.get()) << "the definition's record was not read again";
  Ref<IObjectsBind> third = Make(P + "П");
  EXPECT_EQ(heardBy(third), (TTags{"первый", "второй"}));
  EXPECT_EQ(Supports<IStdObjectsBind>(third)->Connections()->Size(), 2);
  EXPECT_EQ(Supports<IStdObjectsBind>(first)->Connections()->Size(), 1) << "made binds keep theirs";
  for (const Ref<IObjectsBind>& bind : {first, second, unloaded, third})
    Supports<IObject>(bind)->Finalize();
}

// The aspect "Аспект" holds the component under "Цель" (a property setting reaches it from the
// owner) and listens to its "Изменение"; the connection also hangs "Сохранение" on it.
class AspectsTest : public ObjectBindsTest {
 protected:
  //! An aspect definition listening as `tag`; answers its ИД.
  int AspectDef(const std::string& name, const std::string& tag) {
    // Each aspect gets a bind type of its own with the single object "Цель", which the aspect
    // connection must fill through a property setting.
    const int id = Bind(name, BindType(name + ".Вид", {"Цель"}));
    Connection(id, "Цель", "Изменение", tag);
    return id;
  }
  //! An aspect connection that puts `target` (by default the owner) into "Цель".
  int Use(int header, int aspect, int priority = 0, bool off = false,
          const std::string& context = "", const std::string& target = ">Контейнер:Сам") {
    // The setting belongs to the connection, not to the aspect definition, so one aspect can be
    // used several times with different targets.
    const int id = Aspect(header, aspect, priority, off, context);
    Setting(id, "Цель", target);
    return id;
  }
  //! Runs the aspect controller for the aspects of `header` on `object`.
  Ref<IParamValues> Attach(int header, const Ref<TPart>& object) {
    // The parameters are returned because the controller leaves its results in them, such as the
    // list "Подключения". Rows must be reloaded beforehand, since the aspects are selected from
    // the loaded list.
    Ref<IParamValues> params = TParamValues::Create(
        {{"Аспекты", Variant(Ref<IInterface>(AspectsOf(header)))}, {"Объект", V(object)}});
    Run("Платформа.Компоненты.Соединения.ПодключитьАспекты", params);
    return params;
  }
};

// Five connections share one header and are written out of priority order. With the type "урм" the
// disabled, the workplace and the malformed ones drop out, leaving priorities 5 and 1, attached in
// that order.
TEST_F(AspectsTest, AspectsAttachInPriorityOrderAndSkipDisabledOrOutOfContext) {
  const int first = AspectDef("Первый", "первый");
  const int second = AspectDef("Второй", "второй");
  // The header needs no row of its own: it is just a number that ties the aspect connections
  // together.
  const int header = Builder->NewID();
  const int conn = Use(header, second, 1);
  // These two handlers hang on the aspect connection, not on the aspect's definition. The first
  // goes to the object in "Цель"; the second has an empty path and so listens to the aspect's own
  // bind.
  Connection(conn, "Цель", "Сохранение", "сохранение");
  Connection(conn, "", "Событие", "событие");
  Use(header, first, 5);
  Use(header, first, 3, true);                     // switched off
  Use(header, first, 2, false, "ТипСистемы=УРМ");  // for workplaces only
  Use(header, first, 0, false, "ТипСистемы");      // malformed: skipped
  // Written in small letters on purpose: the context asks for "УРМ" and the connection is skipped,
  // so context values are compared with regard to case.
  Uglobalvars::SystemProperties()->Set("ТипСистемы", "урм");
  Reload();

  Ref<TPart> object = NewPart();
  Ref<IParamValues> params = Attach(header, object);
  ASSERT_EQ(object->Aspects().size(), 2u);
  EXPECT_EQ(object->Aspects()[0]->GetInternalObjectName(), P + "Первый") << "priority 5 first";
  EXPECT_EQ(object->Aspects()[1]->GetInternalObjectName(), P + "Второй");
  object->Fire("Изменение");
  object->Fire("Сохранение");
  // "Изменение" reaches both aspects in priority order, and "Сохранение" reaches the one listener
  // hung on the second connection.
  EXPECT_EQ(Take(), (TTags{"первый", "второй", "сохранение"}));
  Supports<IConnectionPoints>(object->Aspects()[1])->FireEvent("Событие", MakeRef<TParamValues>());
  EXPECT_EQ(Take(), TTags{"событие"});
  // Two is one "Цель" connection from each definition; the handlers hung on the aspect connection
  // work but are not in this list.
  EXPECT_EQ(params->Get_AsItf<IList>("Подключения")->Size(), 2) << "the binds' own connections";

  Uglobalvars::SystemProperties()->Set("ТипСистемы", "УРМ");
  Ref<TPart> workplace = NewPart();
  Attach(header, workplace);
  // With the exact spelling the workplace connection applies as well, so priorities 5, 2 and 1 are
  // attached.
  EXPECT_EQ(workplace->Aspects().size(), 3u);
  for (const auto& aspect : object->Aspects()) aspect->Finalize();
  for (const auto& aspect : workplace->Aspects()) aspect->Finalize();
}

// Attaching must be all or nothing. The good aspect has priority 9 and is attached before the bad
// one raises, so there is something to undo: the aspect, its listeners and its entries in the
// caller's list.
TEST_F(AspectsTest, AFailingAspectLeavesNothingOfTheCall) {
  const int good = AspectDef("Хороший", "хороший");
  const int bad = AspectDef("Плохой", "плохой");
  const int header = Builder->NewID();
  const int conn = Use(header, good, 9);
  Connection(conn, "Цель", "Сохранение", "сохранение");
  const int failing = Aspect(header, bad, 1);
  Setting(failing, "Цель", ">Контейнер:Сам");
  // The source is named but nothing follows the colon, so resolving this setting raises. The
  // "Цель" setting above it is valid, which makes the failure come from this value alone.
  Setting(failing, "Метка", ">Фабрика:");
  Reload();

  Ref<TPart> object = NewPart();
  Ref<IList> before = MakeRef<TArrayList>();
  // An entry that was in the list before the call; it must survive while the entries added by the
  // call are taken out again.
  before->Add(Ref<IInterface>(MakeRef<TArrayList>()));
  Ref<IParamValues> params =
      TParamValues::Create({{"Аспекты", Variant(Ref<IInterface>(AspectsOf(header)))},
                            {"Объект", V(object)},
                            {"Подключения", Variant(Ref<IInterface>(before))}});
  try {
    Run("Платформа.Компоненты.Соединения.ПодключитьАспекты", params);
    FAIL() << "the second aspect fails";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Не указано имя объекта в строке значения: >Фабрика:");
  }
  EXPECT_TRUE(object->Aspects().empty());
  object->Fire("Изменение");
  object->Fire("Сохранение");
  EXPECT_TRUE(Take().empty()) << "no listener of the call stays";
  EXPECT_EQ(before->Size(), 1) << "\"Подключения\" as it was";

  // An unknown aspect raises its message, and nothing stays either.
  const int unknownHeader = Builder->NewID();
  // Again the good aspect goes first, at priority 2, so the unknown one at priority 1 fails after
  // something has been attached.
  Use(unknownHeader, good, 2);
  Aspect(unknownHeader, Builder->NewID(), 1);
  Reload();
  try {
    Attach(unknownHeader, object);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("Не удалось найти аспект "), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(object->Aspects().empty());
}

// This controller finds the aspect by name and fills the bind's objects from parameters of the
// same name, here "Объект", without an aspect connection row.
TEST_F(AspectsTest, ConnectAspectSimpleConnectsTheBindAndItsChildrenFromTheParameters) {
  const int type = BindType("Простой.Вид", {"Объект"});
  const int simple = Bind("Простой", type);
  Connection(simple, "Объект", "Изменение", "простой");
  const int child = Bind("Простой.Дочерний", type);
  Connection(child, "Объект.Период", "Изменение", "дочерний");
  // No paths are given, so the child does not take "Объект" through a path from its parent; it is
  // still connected, with the object from the parameters.
  Child(simple, child, 0, {});
  Reload();
  Ref<TPart> object = NewPart();
  Ref<IParamValues> params = TParamValues::Create(
      {{"ИмяАспекта", S(Text::LowerCase(P + "Простой"))}, {"Объект", V(object)}});
  Run("Платформа.ПодключитьАспект", params);
  // One connection comes from the bind and one from its child, so the list covers both levels.
  EXPECT_EQ(params->Get_AsItf<IList>("Подключения")->Size(), 2);
  object->Fire("Изменение");
  object->Period->Fire("Изменение");
  EXPECT_EQ(Take(), (TTags{"простой", "дочерний"}));

  try {
    Run("Платформа.ПодключитьАспект",
        TParamValues::Create({{"ИмяАспекта", S(P + "Нет")}, {"Объект", V(object)}}));
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()), "Не могу получить описание аспекта \"" + P + "Нет\"");
  }
  struct Missing {
    const char* controller;
    Ref<IParamValues> params;
    const char* message;
  } missing[] = {
      {"Платформа.ПодключитьАспект", TParamValues::Create({{"ИмяАспекта", S(P + "Простой")}}),
       "TConnectAspectSimple: не задан обязательный параметр \"Объект\""},
      {"Платформа.Компоненты.Соединения.ПодключитьАспекты",
       TParamValues::Create({{"Объект", V(object)}}),
       "TConnectAspectsController: не задан обязательный параметр \"Аспекты\""},
  };
  // ADD_FAILURE does not leave the test, so one controller that fails to raise does not hide the
  // result of the other.
  for (const Missing& m : missing) {
    try {
      Run(m.controller, m.params);
      ADD_FAILURE() << m.controller;
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), m.message);
    }
  }
}

// A component structure fills a cache: a part made by the registry, set up with a property
// setting, a handler and an aspect, and a constant.
TEST_F(AspectsTest, TheFillerSetsUpComponentsFromStoredStructures) {
  // The registration is global, so it is undone at the end of the test; the prefix keeps the name
  // apart from those of other tests.
  Uglobalvars::ObjectFactory()->RegisterClass(P + "Деталь", TPart::StaticClass());
  const int aspect = AspectDef("Наблюдатель", "наблюдатель");
  // This row is written first but filled last: its priority is 1, while the two entries it needs
  // have 5. Its factory name comes from the entry "ИмяДетали", which in turn takes the parameter
  // "Имя".
  const int part = Builder->AddRow(Declared().Composition, {{"STRFIELD00", S("Деталь")},
                                                            {"STRFIELD01", S("Фабрика")},
                                                            {"STRFIELD02", S("%ИмяДетали%")},
                                                            {"INTFIELD00", Variant(1)},
                                                            {"INTFIELD01", Variant(1)}});
  // The container is the cache being filled, so the label is read from the entry "Подпись", which
  // must already be there when the part is set up.
  Setting(part, "Метка", ">Контейнер:Подпись");
  Connection(part, "Период", "Изменение", "период");
  Use(part, aspect, 0, false, "", ">Контейнер:Деталь");  // the owner is the cache
  Builder->AddRow(Declared().Composition, {{"STRFIELD00", S("Подпись")},
                                           {"STRFIELD01", S("Константа")},
                                           {"STRFIELD02", S("метка %ИмяДетали%")},
                                           {"INTFIELD00", Variant(5)},
                                           {"INTFIELD01", Variant(0)}});
  Builder->AddRow(Declared().Composition, {{"STRFIELD00", S("ИмяДетали")},
                                           {"STRFIELD01", S("Параметры")},
                                           {"STRFIELD02", S("Имя")},
                                           {"INTFIELD00", Variant(5)},
                                           {"INTFIELD01", Variant(0)}});
  Reload();
  Ref<IList> description = Uentitymanager::SystemEntityManager()
                               ->GetEntityList(Ucomponentsetup::kCompositionAlias)
                               ->Select("");
  // With "ЗаменятьСуществующие" false an entry already in the cache is kept, which is what the
  // second fill below relies on to find the same part.
  Ref<IObjectCache> cache = MakeRef<TObjectCache>();
  Ref<IParamValues> params =
      TParamValues::Create({{"Кэш", Variant(Ref<IInterface>(cache))},
                            {"Описание", Variant(Ref<IInterface>(description))},
                            {"ЗаменятьСуществующие", Variant(false)},
                            {"Имя", S("\"" + P + "Деталь\"")}});
  MakeRef<TObjectCacheFiller>()->Perform(params);

  EXPECT_EQ(cache->Get("Подпись").AsString(), "метка %ИмяДетали%") << "a constant as written";
  Ref<TPart> made(dynamic_cast<TPart*>(cache->Get("Деталь").AsInterface().get()));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Label, "метка %ИмяДетали%") << "the setting read the higher-priority entry";
  // Of the three entries only the part has "ВнутреннийОбъект" set to 1; the constant and the name
  // have 0 and are not counted.
  EXPECT_EQ(cache->GetOwnedCount(), 1) << "an internal object is owned";
  // The part was made without a period. Giving it one now connects nothing by itself: the handler
  // on "Период" waits for the next fill.
  made->Period = MakeRef<TPart>();
  made->Fire("Изменение");
  EXPECT_EQ(Take(), TTags{"наблюдатель"});
  EXPECT_EQ(params->Get_AsItf<IList>("ПодключенияОбработчиков")->Size(), 1)
      << "the aspect's own connection: the handler's path reached no period yet";

  // A second fill keeps the entries and connects the component's handlers again.
  made->Period = MakeRef<TPart>();
  MakeRef<TObjectCacheFiller>()->Perform(params);
  EXPECT_EQ(cache->Get("Деталь").AsInterface().get(), Ref<IInterface>(Ref<IObject>(made)).get());
  // One connection again, but now it is the handler's, since its path finds a period. The list
  // describes the latest fill and is not a running total.
  EXPECT_EQ(params->Get_AsItf<IList>("ПодключенияОбработчиков")->Size(), 1);
  made->Period->Fire("Изменение");
  EXPECT_EQ(Take(), TTags{"период"});
  // The cache lets go of the part it owns before the part's class is taken out of the registry.
  cache->Clear();
  Uglobalvars::ObjectFactory()->UnregisterClass(P + "Деталь");
}

// A block extension of a component attaches an aspect whenever the registry creates it.
TEST_F(AspectsTest, ExtensionAspectsAttachOnCreation) {
  Uglobalvars::ObjectFactory()->RegisterClass(P + "Расширяемый", TPart::StaticClass());
  const int aspect = AspectDef("Расширение", "расширение");
  // The component's registered name and the extension's name must match for the registry to find
  // the extension; the extension's own ИД then serves as the header of its aspect connections. A
  // Null system type does not stop it from applying here.
  const int extension =
      Builder->AddRow(Declared().Extensions, {{"INTFIELD00", Variant(Declared().Descriptor)},
                                              {"STRFIELD00", S(P + "Расширяемый")},
                                              {"INTFIELD01", Variant::Null()}});
  Use(extension, aspect);
  Aspect(extension, aspect, 0, true);  // switched off: not attached
  Reload();
  // No controller is run by the test: creating the object through the root factory is enough to
  // have the aspect attached and listening.
  Ref<IInterface> made = Uglobalvars::ObjectFactory()->CreateObject(P + "Расширяемый");
  Ref<TPart> part(dynamic_cast<TPart*>(made.get()));
  ASSERT_TRUE(part);
  // Two connections were stored for the extension, one of them switched off, so one aspect is
  // expected.
  ASSERT_EQ(part->Aspects().size(), 1u);
  part->Fire("Изменение");
  EXPECT_EQ(Take(), TTags{"расширение"});
  part->Aspects()[0]->Finalize();
  Uglobalvars::ObjectFactory()->UnregisterClass(P + "Расширяемый");
}

}  // namespace
