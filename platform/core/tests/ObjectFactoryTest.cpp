/*
 * Checks the object registry: factories that turn names into shared or fresh objects, and the root
 * factory that finds which entry or child factory serves a name. A name given to the root has its
 * spelling checked, may be renamed by a customization hook, is matched against entries, routes,
 * children and captions, and the object made may then be reported to the hook. The helper classes
 * at the top make these decisions visible as texts and log lines. RootTest gives each test a root
 * of its own, while a few checks use the process registry of Uglobalvars.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"

namespace {

// The answer of Kind tells the tests which class a name has led to, without asking for the
// concrete type.
class IWidgetKind : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5B1D0E7A-6D43-4C1E-9A0B-3C2F1A7E9D01}");
  virtual std::string Kind() = 0;
};

// None of the classes here implements it, so a request for it has to fail even when the object
// itself can be made.
class IUnrelated : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5B1D0E7A-6D43-4C1E-9A0B-3C2F1A7E9D02}");
  virtual void Nothing() = 0;
};

class TWidget : public TBaseObject, public virtual IWidgetKind {
 public:
  QUILLON_CLASS(TWidget, TBaseObject)
  std::string Kind() override { return "widget"; }
};

// Two steps away from TBaseObject and one from TWidget, which gives the search for the nearest
// base class something to choose between.
class TSpecialWidget : public TWidget {
 public:
  QUILLON_CLASS(TSpecialWidget, TWidget)
  std::string Kind() override { return "special"; }
};

// The pure virtual Draw means no object can be made, yet the class has a StaticClass and can be
// registered; the refusal comes at creation.
class TAbstractWidget : public TBaseObject {
 public:
  QUILLON_CLASS(TAbstractWidget, TBaseObject)
  virtual void Draw() = 0;
};

//! An object that remembers what was done to it.
class TProbe : public TBaseObject, public virtual IRefreshable {
 public:
  QUILLON_CLASS(TProbe, TBaseObject)
  explicit TProbe(std::string name = "", std::vector<std::string>* log = nullptr)
      : name_(std::move(name)), log_(log) {}
  // Together with DoFinalize it writes to one log, so a test can compare the order of calls across
  // several probes.
  void Refresh() override {
    if (log_) log_->push_back("refresh " + name_);
  }
  std::string ToString() override { return name_; }

 protected:
  void DoFinalize() override {
    if (log_) log_->push_back("finalize " + name_);
  }

 private:
  std::string name_;
  // Not owned, and null switches the recording off. The vector has to live as long as the probe
  // can still be refreshed or finalized.
  std::vector<std::string>* log_;
};

//! A child factory whose GetChild accepts any name: it makes a text value of the name.
class TAnyNameFactory : public TDynamicObjectFactory {
 public:
  explicit TAnyNameFactory(std::string caption = "") : TDynamicObjectFactory(std::move(caption)) {}
  // A registered child comes first; any other name gets a new factory around the text
  // "caption|name". The text shows which child was asked and what was left of the name:
  // "Представления.Таблица" gives "Представления|Таблица". ClassSupported is not overridden, so
  // the factory claims no more names than it has registered.
  Ref<IObjectFactory> GetChild(const std::string& name) override {
    if (Ref<IObjectFactory> f = FindChild(name)) return f;
    return MakeRef<TSingletoneBasedFactory>(
        Ref<IInterface>(MakeRef<TStringValue>(Get_Caption() + "|" + name)));
  }
};

//! A factory that cannot create without an interface.
class TItfOnlyFactory : public TAbstractObjectFactory {
 public:
  Ref<IInterface> CreateObject(const std::string& name, const Ref<IParamValues>&) override {
    throw ECreateObjectNotSupported(name);
  }
  // Makes a widget and asks it for the interface wanted. When the widget does not have it, the
  // object stays empty and the answer is false, without an exception.
  bool CreateObjectGetItf(const std::string&, const TInterfaceQuery& iid, Ref<IInterface>& object,
                          const Ref<IParamValues>&) override {
    object = iid.Query(MakeRef<TWidget>());
    return static_cast<bool>(object);
  }
};

// Unwraps a value object such as TStringValue into its text, the form in which TAnyNameFactory
// hands out its answer.
std::string TextOf(const Ref<IInterface>& object) {
  return VarToStr(Ucorebase::UnpackValue(object));
}

class RootTest : public ::testing::Test {
 protected:
  Ref<TRootObjectFactory> root = MakeRef<TRootObjectFactory>();
  // Runs also after tests that have called FreeAll themselves, so a second call on an emptied root
  // has to do no harm.
  void TearDown() override { root->FreeAll(); }
};

// ---- Unknown names and entry kinds -----------------------------------------------------------

TEST_F(RootTest, UnknownNameRaisesClassNotSupportedWithTheNameAndGetItfAnswersFalse) {
  try {
    root->CreateObject("Нет.Такого");
    FAIL() << "no exception";
  } catch (const EClassNotSupported& e) {
    EXPECT_EQ(e.Name(), "Нет.Такого");
    EXPECT_STREQ(e.what(), "Класс не зарегистрирован: Нет.Такого");
  }
  // The reference starts out filled, so the check after the call shows that a failed creation
  // empties it and does not leave the earlier object behind.
  Ref<IObject> object = MakeRef<TWidget>();
  EXPECT_FALSE(root->CreateObjectGetItf("Нет.Такого", object));
  EXPECT_FALSE(object);
  EXPECT_FALSE(root->ClassSupported("Нет.Такого"));
  EXPECT_FALSE(root->GetChild("Нет.Такого"));

  auto child = MakeRef<TDynamicObjectFactory>();
  // The root answers an unknown child with an empty reference, while a dynamic factory raises an
  // exception from GetChild. Code that handles both has to expect both.
  EXPECT_THROW(child->GetChild("Нет.Такого"), EClassNotSupported);
  EXPECT_THROW(child->CreateObject("Нет.Такого"), EClassNotSupported);
  Ref<IWidgetKind> kind;
  EXPECT_FALSE(child->CreateObjectGetItf("Нет.Такого", kind));
}

TEST_F(RootTest, EachRegistrationKindHandsOutSharedOrFreshObjects) {
  auto instance = MakeRef<TWidget>();
  auto shared = MakeRef<TWidget>();
  auto prototype = TParamValues::Create({{"Значение", 5}});
  root->RegisterInstance("Экземпляр", instance);
  root->RegisterObject("Общий", shared, 0);
  root->RegisterPrototype("Прототип", prototype);
  root->RegisterClass("Класс", TWidget::StaticClass());
  root->RegisterClass("Фабрика",
                      Ref<IObjectFactory>(MakeRef<TClassFactory>(TWidget::StaticClass())));

  struct Case {
    const char* name;
    // True when two creations give the very same object. Instances and registered objects are
    // shared; a prototype is cloned, and a class or a class factory makes a new object each time.
    bool same;
  } cases[] = {
      {"Экземпляр", true}, {"Общий", true},    {"Прототип", false},
      {"Класс", false},    {"Фабрика", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IInterface> a = root->CreateObject(c.name);
    Ref<IInterface> b = root->CreateObject(c.name);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a == b, c.same);
  }
  EXPECT_TRUE(root->CreateObject("Экземпляр") == Ref<IInterface>(instance));
  // A prototype's clone carries its entries and is independent of it.
  auto copy = Supports<IParamValues>(root->CreateObject("Прототип"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Get_AsInteger("Значение"), 5);
  copy->Set_Value("Значение", 6);
  EXPECT_EQ(prototype->Get_AsInteger("Значение"), 5);
}

TEST_F(RootTest, NamesCompareIgnoringCaseCyrillicIncludedAndKeepFirstSpelling) {
  auto widget = MakeRef<TWidget>();
  root->RegisterInstance("Платформа.Ёлка", widget);
  EXPECT_TRUE(root->CreateObject("платформа.ёЛКА") == Ref<IInterface>(widget));
  EXPECT_TRUE(root->CreateObject("ПЛАТФОРМА.ЁЛКА") == Ref<IInterface>(widget));
  EXPECT_THROW(root->CreateObject("Платформа.Елка"), EClassNotSupported);  // Ё is not Е
  auto other = MakeRef<TWidget>();
  root->RegisterInstance("ПЛАТФОРМА.ЁЛКА", other);  // a second registration replaces the first
  EXPECT_TRUE(root->CreateObject("Платформа.Ёлка") == Ref<IInterface>(other));
  // The replacement changes the object and leaves the key alone: there is one entry, still spelled
  // as it was first registered.
  EXPECT_EQ(root->EntryNames(), std::vector<std::string>{"Платформа.Ёлка"});
}

TEST_F(RootTest, ExtensionRegistrationsStandWhateverTheLoadOrder) {
  auto system1 = MakeRef<TWidget>(), system2 = MakeRef<TWidget>();
  auto plugin1 = MakeRef<TWidget>(), plugin2 = MakeRef<TWidget>();
  // System first, then the extension: the extension replaces.
  root->RegisterInstance("ПередачаПараметров", system1);
  {
    // The origin holds for the registrations made while the scope lives. The closing brace
    // restores the previous one, which the last check of this test confirms, so later
    // registrations count as the system's again.
    TRegistrationOriginScope scope(TRegistrationOrigin::Extension);
    root->RegisterInstance("ПередачаПараметров", plugin1);
    root->RegisterInstance("ЗаполнитьПоля", plugin2);
  }
  // The system registers later: the extension's entries stay.
  root->RegisterInstance("ПередачаПараметров", system2);
  root->RegisterInstance("ЗаполнитьПоля", system2);
  EXPECT_TRUE(root->CreateObject("ПередачаПараметров") == Ref<IInterface>(plugin1));
  EXPECT_TRUE(root->CreateObject("ЗаполнитьПоля") == Ref<IInterface>(plugin2));
  // Among extensions the later one wins.
  {
    TRegistrationOriginScope scope(TRegistrationOrigin::Extension);
    root->RegisterInstance("ЗаполнитьПоля", plugin1);
  }
  EXPECT_TRUE(root->CreateObject("ЗаполнитьПоля") == Ref<IInterface>(plugin1));
  EXPECT_EQ(TRegistrationOriginScope::Current(), TRegistrationOrigin::System);
}

TEST_F(RootTest, AbstractClassAndInterfaceOnlyFactoryRefusePlainCreation) {
  // Registration of the abstract class succeeds. Only CreateObject raises, and its message carries
  // the registered name, not the name of the class.
  root->RegisterClass("Абстрактный", TAbstractWidget::StaticClass());
  try {
    root->CreateObject("Абстрактный");
    FAIL() << "no exception";
  } catch (const ECreateObjectNotSupported& e) {
    EXPECT_STREQ(e.what(), "Создание объекта не поддерживается: Абстрактный");
  }
  root->RegisterClass("КурсорПоБазисам", Ref<IObjectFactory>(MakeRef<TItfOnlyFactory>()));
  // Here the refusal comes from the factory's own CreateObject, and the same entry still serves a
  // caller who names an interface.
  EXPECT_THROW(root->CreateObject("КурсорПоБазисам"), ECreateObjectNotSupported);
  Ref<IWidgetKind> kind;
  ASSERT_TRUE(root->CreateObjectGetItf("КурсорПоБазисам", kind));
  EXPECT_EQ(kind->Kind(), "widget");
  // The serving factory's answer is final: an object without the interface gives false.
  Ref<IUnrelated> unrelated;
  EXPECT_FALSE(root->CreateObjectGetItf("КурсорПоБазисам", unrelated));
  root->RegisterClass("Виджет", TWidget::StaticClass());
  EXPECT_FALSE(root->CreateObjectGetItf("Виджет", unrelated));
  // CreateObjectAs reports a missing interface with an exception, where CreateObjectGetItf answers
  // false for the same name.
  EXPECT_THROW(root->CreateObjectAs<IUnrelated>("Виджет"), EInvalidCast);
}

TEST_F(RootTest, ClassFactoryTemplatesServeTheNearestBaseClass) {
  // Plays two parts. Without a class it is a template that says which base class it is meant for;
  // with a class it is the working factory that makes the objects of one registered name.
  struct TTaggedFactory : TClassFactory {
    TTaggedFactory(std::string tag, ClassRef base, ClassRef cls = nullptr)
        : TClassFactory(cls), tag_(std::move(tag)), base_(base) {}
    // Called on the template when a class is registered. The copy has to take the tag and base
    // along, since the copy is what later makes the objects.
    Ref<TClassFactory> CreateFactory(ClassRef cls) override {
      return MakeRef<TTaggedFactory>(tag_, base_, cls);
    }
    ClassRef BaseClass() const override { return base_; }
    Ref<IInterface> CreateObject(const std::string& name, const Ref<IParamValues>& p) override {
      Ref<IInterface> o = TClassFactory::CreateObject(name, p);
      // Leaves the tag on the object, so its internal name shows which template served it.
      Supports<IObject>(o)->SetInternalObjectName(tag_);
      return o;
    }
    std::string tag_;
    ClassRef base_;
  };
  auto child = MakeRef<TDynamicObjectFactory>();
  // The order of these lines matters: a class is bound to a template when it is registered, so
  // this one keeps the plain factory although fitting templates follow.
  child->RegisterClass("До шаблонов", TSpecialWidget::StaticClass());
  child->RegisterClassFactory(MakeRef<TTaggedFactory>("база", TBaseObject::StaticClass()));
  child->RegisterClassFactory(MakeRef<TTaggedFactory>("виджет", TWidget::StaticClass()));
  child->RegisterClassFactory(MakeRef<TTaggedFactory>("виджет-2", TWidget::StaticClass()));
  // Three templates fit TSpecialWidget. TWidget is nearer than TBaseObject, which rules out
  // "база", and of the two for TWidget the one registered first, "виджет", is taken. TProbe below
  // has only TBaseObject in common with them and gets "база".
  child->RegisterClass("Особый", TSpecialWidget::StaticClass());
  child->RegisterClass("Зонд", TProbe::StaticClass());
  auto internalName = [&](const std::string& name) {
    return Supports<IObject>(child->CreateObject(name))->GetInternalObjectName();
  };
  EXPECT_EQ(internalName("До шаблонов"), "");   // registered before any template
  EXPECT_EQ(internalName("Особый"), "виджет");  // nearest ancestor, first of equals
  EXPECT_EQ(internalName("Зонд"), "база");
  EXPECT_EQ(Supports<IWidgetKind>(child->CreateObject("Особый"))->Kind(), "special");
}

// ---- Routing ---------------------------------------------------------------------------------

TEST_F(RootTest, NamesRouteToChildrenInTheDocumentedOrder) {
  auto views = MakeRef<TAnyNameFactory>();
  auto layers = MakeRef<TDynamicObjectFactory>();
  auto panels = MakeRef<TAnyNameFactory>();
  auto pictures = MakeRef<TAnyNameFactory>("КоллекцииКартинок");  // caption of its own
  auto outer = MakeRef<TAnyNameFactory>();
  auto inner = MakeRef<TAnyNameFactory>();
  root->RegisterChild("System.Views", views);
  // This caption belongs to the root and is the prefix it routes by. The factory's own caption,
  // set further down with Set_Caption, is a separate value that only appears in the text
  // TAnyNameFactory makes.
  root->SetChildCaption("System.Views", "Представления");
  root->RegisterChild("System.Layers", layers);
  root->SetChildCaption("System.Layers", "Слои");
  root->RegisterChild("Платформа.ПанелиИнструментов", panels);
  root->SetChildCaption("Платформа.ПанелиИнструментов", "Платформа.Интерфейсы.ПанелиИнструментов");
  root->RegisterChild("System.PictureLists", pictures);
  root->RegisterChild("Inner", inner);  // the longer caption first: order must not decide
  root->SetChildCaption("Inner", "А.Б");
  root->RegisterChild("Outer", outer);
  root->SetChildCaption("Outer", "А");
  views->Set_Caption("Представления");
  inner->Set_Caption("А.Б");
  outer->Set_Caption("А");
  auto buttons = MakeRef<TWidget>();
  root->RegisterObject("Представления.Ресурсы.Картинки.Кнопки", buttons, 0);
  // The name also begins with the caption of the panels child, which would have answered with a
  // text ending in "|Группы". The layers child has it registered in full, so it is served from
  // there.
  layers->RegisterClass("Платформа.Интерфейсы.ПанелиИнструментов.Группы",
                        TSpecialWidget::StaticClass());
  // Without the route nothing would serve "МойСлой": it is no entry, no child claims it, and it
  // has no caption in front.
  root->RegisterRoute("МойСлой", "System.Views");

  struct Case {
    std::string name;
    std::string expected;  // text of the object made, or its kind for widgets
  } cases[] = {
      // An exact entry beats the caption prefix.
      {"Представления.Ресурсы.Картинки.Кнопки", "widget"},
      // A child's ClassSupported beats a caption prefix.
      {"Платформа.Интерфейсы.ПанелиИнструментов.Группы", "special"},
      // Caption route, the rest asked of the child's GetChild.
      {"КоллекцииКартинок.%root%\\Ресурсы\\Наборы картинок\\Грид",
       "КоллекцииКартинок|%root%\\Ресурсы\\Наборы картинок\\Грид"},
      {"представления.Таблица", "Представления|Таблица"},  // caption ignores case
      {"А.Б.В", "А.Б|В"},                                  // the longest caption wins
      {"А.Г", "А|Г"},
      {"МойСлой", "Представления|МойСлой"},  // explicit route
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IInterface> object = root->CreateObject(c.name);
    // Widgets are told by their kind and the rest by text, so one column of expected values covers
    // both sorts of object.
    if (auto w = Supports<IWidgetKind>(object))
      EXPECT_EQ(w->Kind(), c.expected);
    else
      EXPECT_EQ(TextOf(object), c.expected);
    EXPECT_TRUE(root->ClassSupported(c.name));
  }
  // A child's own name yields the child; root GetChild answers children only.
  EXPECT_TRUE(root->CreateObject("system.views") == Ref<IInterface>(Ref<IObjectFactory>(views)));
  EXPECT_TRUE(root->GetChild("System.Layers") == Ref<IObjectFactory>(layers));
  // The name is an entry of the root and can be created, but the entry is not a child factory, so
  // GetChild finds nothing.
  EXPECT_FALSE(root->GetChild("Представления.Ресурсы.Картинки.Кнопки"));
  // Names without a caption dot or with nothing after it are not routed.
  EXPECT_THROW(root->CreateObject("Представления"), EClassNotSupported);
  EXPECT_THROW(root->CreateObject("Представления."), EClassNotSupported);
  // A caption counts only when a dot follows it directly; a longer word that merely starts with
  // the caption does not match.
  EXPECT_THROW(root->CreateObject("ПредставленияX.Y"), EClassNotSupported);
  EXPECT_EQ(
      root->GetChildNames(),
      (std::vector<std::string>{"System.Views", "System.Layers", "Платформа.ПанелиИнструментов",
                                "System.PictureLists", "Inner", "Outer"}));
  EXPECT_EQ(root->GetChildCaption("System.PictureLists"), "КоллекцииКартинок");
}

TEST_F(RootTest, RouteCacheFollowsRegistrationsAndRefresh) {
  auto first = MakeRef<TDynamicObjectFactory>();
  auto second = MakeRef<TDynamicObjectFactory>();
  root->RegisterChild("Первый", first);
  root->RegisterChild("Второй", second);
  second->RegisterClass("Имя", TWidget::StaticClass());
  // This creation lets the root remember the second child for "Имя". After the Refresh below the
  // children are tried again in the order of their registration, so the first child, which has
  // learned the name by then, comes before the second.
  EXPECT_EQ(Supports<IWidgetKind>(root->CreateObject("Имя"))->Kind(), "widget");
  // The first child learns the name: its cached set of names is rebuilt on its registration,
  // the root's route cache on Refresh.
  first->RegisterClass("Имя", TSpecialWidget::StaticClass());
  root->Refresh();
  EXPECT_EQ(Supports<IWidgetKind>(root->CreateObject("Имя"))->Kind(), "special");
  // An unregistered child no longer serves.
  root->UnregisterClass("Первый");
  EXPECT_EQ(Supports<IWidgetKind>(root->CreateObject("Имя"))->Kind(), "widget");
  root->UnregisterClass("Второй");
  EXPECT_THROW(root->CreateObject("Имя"), EClassNotSupported);
}

TEST_F(RootTest, RouteCacheForgetsAChildThatNoLongerServesTheName) {
  auto first = MakeRef<TDynamicObjectFactory>();
  auto second = MakeRef<TDynamicObjectFactory>();
  root->RegisterChild("Первый", first);
  root->RegisterChild("Второй", second);
  first->RegisterClass("Имя", TSpecialWidget::StaticClass());
  second->RegisterClass("Имя", TWidget::StaticClass());
  EXPECT_EQ(Supports<IWidgetKind>(root->CreateObject("Имя"))->Kind(), "special");
  // The first child stops serving the name behind the root's back (no root registration, no
  // Refresh): the next child that serves it is asked.
  first->UnregisterClass("Имя");
  // A remembered route is no promise. The child it names has dropped the entry, so the root has to
  // notice that and go on to the next child, and must not fail or hand out the old class.
  EXPECT_EQ(Supports<IWidgetKind>(root->CreateObject("Имя"))->Kind(), "widget");
  second->UnregisterClass("Имя");
  EXPECT_FALSE(root->ClassSupported("Имя"));
  EXPECT_THROW(root->CreateObject("Имя"), EClassNotSupported);
}

//! What the root makes of a name: the widget's kind, the text of a text value, or "none" when
//! nothing serves the name.
std::string MadeOf(const Ref<TRootObjectFactory>& root, const std::string& name) {
  // Only an unknown name is turned into "none". Other exceptions, such as the one for a malformed
  // name, pass through and fail the test that did not expect them.
  Ref<IInterface> object;
  try {
    object = root->CreateObject(name);
  } catch (const EClassNotSupported&) {
    return "none";
  }
  if (auto w = Supports<IWidgetKind>(object)) return w->Kind();
  return TextOf(object);
}

TEST_F(RootTest, ANameResolvedBeforeFollowsEveryChangeOfTheRoot) {
  // The root keeps what each spelling of a name resolved to; every change of its entries, routes
  // or captions, and Refresh, must be seen by the next creation of a name asked for before.
  struct Case {
    const char* what;
    std::string name;   // asked for as written
    std::string upper;  // and in upper case
    std::string before;
    // Applied after both spellings have been resolved and remembered. It gets the root and both
    // children, so a case can also change a child without the root being told.
    std::function<void(TRootObjectFactory&, TDynamicObjectFactory& first,
                       TDynamicObjectFactory& second)>
        change;
    std::string after;
  } cases[] = {
      {"nothing changes", "Имя", "ИМЯ", "widget", [](auto&, auto&, auto&) {}, "widget"},
      {"an entry of the root under another spelling", "Имя", "ИМЯ", "widget",
       [](TRootObjectFactory& changed, auto&, auto&) {
         // An entry of the root comes before the children, so the special widget takes over
         // although the second child still serves the name.
         changed.RegisterInstance("имя", MakeRef<TSpecialWidget>());
       },
       "special"},
      {"an explicit route", "Имя", "ИМЯ", "widget",
       [](TRootObjectFactory& changed, auto&, auto&) { changed.RegisterRoute("имя", "Первый"); },
       "Первый|"},
      {"the serving child unregistered", "Имя", "ИМЯ", "widget",
       [](TRootObjectFactory& changed, auto&, auto&) { changed.UnregisterClass("Второй"); },
       "none"},
      {"the serving child replaced", "Имя", "ИМЯ", "widget",
       [](TRootObjectFactory& changed, auto&, auto&) {
         auto other = MakeRef<TDynamicObjectFactory>();
         other->RegisterClass("Имя", TSpecialWidget::StaticClass());
         // The same child name is registered again, so the new factory takes the place of the old
         // one, and what was remembered about the old one must not be used.
         changed.RegisterChild("Второй", other);
       },
       "special"},
      {"an earlier child learns the name, then Refresh", "Имя", "ИМЯ", "widget",
       [](TRootObjectFactory& changed, TDynamicObjectFactory& first, auto&) {
         first.RegisterClass("Имя", TSpecialWidget::StaticClass());
         changed.Refresh();
       },
       "special"},
      {"the serving child drops the name behind the root's back", "Имя", "ИМЯ", "widget",
       [](auto&, auto&, TDynamicObjectFactory& second) { second.UnregisterClass("Имя"); }, "none"},
      {"the root cleared", "Имя", "ИМЯ", "widget",
       [](TRootObjectFactory& changed, auto&, auto&) { changed.Clear(); }, "none"},
      {"an entry of the root unregistered", "Корень", "КОРЕНЬ", "widget",
       [](TRootObjectFactory& changed, auto&, auto&) { changed.UnregisterClass("корень"); },
       "none"},
      {"a caption route whose caption changes", "Кап.Имя", "КАП.ИМЯ", "Первый|",
       [](TRootObjectFactory& changed, auto&, auto&) {
         // "Кап.Имя" was served only through the caption "Кап". With the caption now "Другой" no
         // prefix fits, and the name becomes unknown.
         changed.SetChildCaption("Первый", "Другой");
       },
       "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case changes the registry in its own way, so each gets a new root, not the one of the
    // fixture, and frees it at the end of the loop.
    Ref<TRootObjectFactory> fresh = MakeRef<TRootObjectFactory>();
    auto first = MakeRef<TAnyNameFactory>("Первый");
    auto second = MakeRef<TDynamicObjectFactory>();
    fresh->RegisterChild("Первый", first);
    fresh->SetChildCaption("Первый", "Кап");
    fresh->RegisterChild("Второй", second);
    // "Имя" goes to this child although the first is registered earlier and its GetChild takes any
    // name: without a caption or a route the root asks ClassSupported, and there the first child
    // says no.
    second->RegisterClass("Имя", TWidget::StaticClass());
    fresh->RegisterClass("Корень", TWidget::StaticClass());
    // The text made by the first child names what it was asked for: compare up to the bar.
    auto made = [&](const std::string& name) {
      std::string text = MadeOf(fresh, name);
      // Keeps the text up to and including the bar: "Первый|имя" becomes "Первый|". A text without
      // a bar, such as "widget" or "none", stays whole.
      return text.substr(0, text.find('|') == std::string::npos ? text.size() : text.find('|') + 1);
    };
    // The first round resolves both spellings and the second finds them already known, so a
    // difference between a fresh and a remembered answer would show before the change is made.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(made(c.name), c.before);
      EXPECT_EQ(made(c.upper), c.before);
    }
    c.change(*fresh, *first, *second);
    EXPECT_EQ(made(c.name), c.after);
    EXPECT_EQ(made(c.upper), c.after);
    // ClassSupported has to agree with what creation does, also after the change.
    EXPECT_EQ(fresh->ClassSupported(c.name), c.after != "none");
    fresh->FreeAll();
  }
}

TEST_F(RootTest, ANameFoundWithoutCreatingItIsStillCheckedWhenCreated) {
  // A child that serves every name, and checks none, answers ClassSupported for a malformed one
  // too; the root still refuses to create that name afterwards, and a good name still serves.
  class TEveryNameFactory : public TAbstractObjectFactory {
   public:
    // The only method overridden. Names are not checked here, so a malformed one would yield a
    // text if the root let it through.
    Ref<IInterface> CreateObject(const std::string& name, const Ref<IParamValues>&) override {
      return MakeRef<TStringValue>("|" + name);
    }
  };
  root->RegisterChild("Всё", MakeRef<TEveryNameFactory>());
  const std::string bad = "Имя\tс табуляцией";
  // Asked first on purpose of the order: the root has now resolved the bad name without creating
  // anything. Having found it must not count as having checked it, or the creations below would
  // succeed.
  EXPECT_TRUE(root->ClassSupported(bad));
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW(root->CreateObject(bad), EIllegalArgumentException);
    Ref<IStringValue> text;
    EXPECT_THROW(root->CreateObjectGetItf(bad, text), EIllegalArgumentException);
    EXPECT_EQ(MadeOf(root, "Имя"), "|Имя");
  }
}

// ---- Customization hook ----------------------------------------------------------------------

class THook : public TBaseObject,
              public virtual IComponentCustomization,
              public virtual IRefreshable {
 public:
  // One step of a chain: the name to use instead, and the flag that goes with this step.
  struct Replacement {
    std::string to;
    bool keepOld;
  };
  std::map<std::string, Replacement> replacements;
  std::vector<std::string> calls;

  Ref<IStringKeyMap> GetReplacements() override { return MakeRef<TStringKeyMap>(); }
  Ref<IStringKeyMap> GetExtensions() override { return MakeRef<TStringKeyMap>(); }
  // Follows the chain from name to name. With A to B (keep) and B to C (drop), the name A ends as
  // C with keepOld false, because each step overwrites the flag of the one before. Without any
  // replacement the final name is the one given and keepOld is left untouched.
  void ReplaceComponentName(const std::string& name, bool& keepOld,
                            std::string& finalName) override {
    finalName = name;
    // The limit of ten steps ends a chain that runs in a circle, such as A to B and B to A.
    for (int guard = 0; guard < 10; ++guard) {
      auto it = replacements.find(finalName);
      if (it == replacements.end()) break;
      keepOld = it->second.keepOld;
      finalName = it->second.to;
    }
  }
  void CustomizeComponent(const std::string& name, const Ref<IInterface>&) override {
    calls.push_back("customize " + name);
  }
  // The log line holds the name asked for, the final name, the flag and the text of the object:
  // "created A->C drop objC" for A replaced by C.
  void CustomizeCreated(const std::string& requested, const std::string& finalName,
                        const Ref<IInterface>& component, bool keepOld) override {
    calls.push_back("created " + requested + "->" + finalName + (keepOld ? " keep " : " drop ") +
                    Supports<IObject>(component)->ToString());
  }
  void Refresh() override { calls.push_back("refresh"); }
  // Writes down each question before answering, so a test can tell a remembered answer from a new
  // one.
  bool LeavesAlone(const std::string& name) override {
    asked.push_back(name);
    return alone.count(name) > 0;
  }
  // The root keeps the answer of LeavesAlone for a name; a different number here makes it ask
  // again.
  uint64_t Generation() override { return generation; }

  std::set<std::string> alone;     // names LeavesAlone answers true for
  std::vector<std::string> asked;  // the names LeavesAlone was asked about
  uint64_t generation = 0;
};

TEST_F(RootTest, ANameTheHookLeavesAloneIsMadeWithoutAskingItUntilTheHookChanges) {
  using TNames = std::vector<std::string>;
  std::vector<std::string> log;
  root->RegisterInstance("A", MakeRef<TProbe>("objA", &log));
  auto hook = MakeRef<THook>();
  hook->alone = {"A"};
  root->SetComponentCustomization(hook);
  // Asked once; the later creations ask nothing.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Supports<IObject>(root->CreateObject("A"))->ToString(), "objA");
  // Three creations, one question: the answer "leave it alone" is kept, and the hook is not called
  // for the object either.
  EXPECT_EQ(hook->asked, TNames{"A"});
  EXPECT_TRUE(hook->calls.empty());
  // A creation that says how to customize is not one of them.
  root->CreateObject("A", TParamValues::Create({{"$CustomizeComponent", 4}}));
  // The option 4 brings the call although the hook leaves this name alone. It also asks no
  // question, as the list of names asked, checked after the next creation, has only one more
  // entry.
  EXPECT_EQ(hook->calls, TNames{"created A->A drop objA"});
  // A new generation of the hook is asked again, and its answer followed.
  hook->calls.clear();
  hook->alone.clear();
  hook->generation = 1;
  root->CreateObject("A");
  EXPECT_EQ(hook->asked, (TNames{"A", "A"}));
  EXPECT_EQ(hook->calls, TNames{"created A->A drop objA"});
  // Another hook is asked, whatever its generation; and so is the first one installed again.
  hook->alone = {"A"};
  root->CreateObject("A");
  auto other = MakeRef<THook>();
  // The number equals that of the first hook, so the number alone cannot show that the hook has
  // changed; the root has to tell the hooks themselves apart.
  other->generation = 1;
  root->SetComponentCustomization(other);
  root->CreateObject("A");
  EXPECT_EQ(other->asked, TNames{"A"});
  EXPECT_EQ(other->calls, TNames{"created A->A drop objA"});
  hook->asked.clear();
  hook->calls.clear();
  // What was learned from this hook earlier does not survive its replacement: the two creations
  // that follow bring exactly one new question.
  root->SetComponentCustomization(hook);
  root->CreateObject("A");
  root->CreateObject("A");
  EXPECT_EQ(hook->asked, TNames{"A"});
  EXPECT_TRUE(hook->calls.empty());
}

TEST_F(RootTest, ReplacementChainCreatesTheLastNameAndRunsAfterCreation) {
  auto hook = MakeRef<THook>();
  hook->replacements = {{"A", {"B", true}}, {"B", {"C", false}}};
  std::vector<std::string> log;
  for (const char* name : {"A", "B", "C"})
    root->RegisterInstance(name, MakeRef<TProbe>(std::string("obj") + name, &log));
  // The root offers IComponentCustomization only while a hook is installed, and then answers with
  // the hook itself. The answer of Supports for the root therefore changes during its life.
  EXPECT_FALSE(Supports<IComponentCustomization>(root));
  root->SetComponentCustomization(hook);
  EXPECT_TRUE(Supports<IComponentCustomization>(root) == Ref<IComponentCustomization>(hook));

  struct Case {
    const char* name;
    // The rows show what the values do. With 0 the name is neither replaced nor reported, 2
    // replaces it without a report, and 4 reports it without replacing. An absent option does
    // both, so A becomes C and the call "created A->C" is made.
    Variant option;  // "$CustomizeComponent", Empty = absent
    const char* made;
    const char* call;  // expected hook call, "" for none
  } cases[] = {
      {"A", Variant(), "objC", "created A->C drop objC"},
      {"C", Variant(), "objC", "created C->C drop objC"},
      {"A", Variant(0), "objA", ""},
      {"A", Variant(2), "objC", ""},
      {"A", Variant(4), "objA", "created A->A drop objA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + VarToStr(c.option));
    hook->calls.clear();
    Ref<IParamValues> params;
    // Without an option the parameters stay a null reference, which is the usual way of calling
    // CreateObject.
    if (!c.option.IsEmpty()) params = TParamValues::Create({{"$CustomizeComponent", c.option}});
    Ref<IObject> made = Supports<IObject>(root->CreateObject(c.name, params));
    EXPECT_EQ(made->ToString(), c.made);
    std::vector<std::string> expected;
    if (*c.call) expected.push_back(c.call);
    EXPECT_EQ(hook->calls, expected);
  }
  // The keep-old flag is the one of the last replacement of the chain.
  hook->replacements["B"].keepOld = true;
  hook->calls.clear();
  Ref<IObject> made;
  // Creation by interface takes the same path through the hook as CreateObject: the name is
  // replaced and the new object reported.
  ASSERT_TRUE(root->CreateObjectGetItf("A", made));
  EXPECT_EQ(hook->calls, std::vector<std::string>{"created A->C keep objC"});
  // A replacement to a missing name fails naming that name.
  hook->replacements["C"] = {"D", false};
  try {
    root->CreateObject("A");
    FAIL() << "no exception";
  } catch (const EClassNotSupported& e) {
    // The chain is now A, B, C, D, and the error carries D. A caller who asked for A therefore
    // sees a name it did not use.
    EXPECT_EQ(e.Name(), "D");
  }
}

TEST_F(RootTest, NamesServedByTheLayersFactoryAreNotCustomizedByDefault) {
  auto hook = MakeRef<THook>();
  hook->replacements = {{"Слой.А", {"Слой.Б", false}}};
  root->SetComponentCustomization(hook);
  auto layers = MakeRef<TDynamicObjectFactory>();
  // The child's registered name makes the difference. Names it serves are neither replaced nor
  // reported unless the caller asks for it, although the hook has a replacement for "Слой.А".
  root->RegisterChild("System.Layers", layers);
  layers->RegisterInstance("Слой.А", MakeRef<TProbe>("слойА"));
  layers->RegisterInstance("Слой.Б", MakeRef<TProbe>("слойБ"));
  // The second creation finds the name resolved before and still leaves it as it is.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Supports<IObject>(root->CreateObject("Слой.А"))->ToString(), "слойА");
  EXPECT_TRUE(hook->calls.empty());
  // The value 6 joins the effects of 2 and 4: the name is replaced by "Слой.Б" and the object made
  // is reported.
  auto params = TParamValues::Create({{"$CustomizeComponent", 6}});
  EXPECT_EQ(Supports<IObject>(root->CreateObject("Слой.А", params))->ToString(), "слойБ");
  EXPECT_EQ(hook->calls, std::vector<std::string>{"created Слой.А->Слой.Б drop слойБ"});
}

TEST_F(RootTest, RefreshReachesEachObjectOnceThenTheHookThenTheHandlers) {
  std::vector<std::string> log;
  auto shared = MakeRef<TProbe>("общий", &log);
  auto hook = MakeRef<THook>();
  root->RegisterSingleton("TLayersManager", shared);
  root->RegisterChild("System.Layers", MakeRef<TDynamicObjectFactory>());
  root->RegisterInstance("Второе имя", shared);  // the same object under another name
  root->RegisterInstance("Другой", MakeRef<TProbe>("другой", &log));
  root->SetComponentCustomization(hook);
  root->AddNotificationHandler(MakeRef<TProbe>("обработчик", &log));
  root->Refresh();
  // "общий" appears once although two names lead to it, so objects are told apart by identity and
  // not by entry. The notification handler comes after the registered objects.
  EXPECT_EQ(log,
            (std::vector<std::string>{"refresh общий", "refresh другой", "refresh обработчик"}));
  EXPECT_EQ(hook->calls, std::vector<std::string>{"refresh"});
}

// ---- Singletons, named objects, lifetime -----------------------------------------------------

TEST_F(RootTest, SingletonsAndNamedObjectsAreFoundWithoutRouting) {
  auto manager = MakeRef<TWidget>();
  root->RegisterSingleton("TLayersManager", manager);
  root->RegisterInstance("НеСинглтон", MakeRef<TWidget>());
  // A singleton can also be given as a factory; GetSingleton then answers with the object the
  // factory yields, not with the factory.
  root->RegisterSingletonFactory("VersionLocker", MakeRef<TSingletoneBasedFactory>(
                                                      Ref<IInterface>(MakeRef<TSpecialWidget>())));
  EXPECT_TRUE(root->GetSingleton("tlayersmanager") == Ref<IInterface>(manager));
  EXPECT_EQ(root->GetSingletonAs<IWidgetKind>("VersionLocker")->Kind(), "special");
  // An ordinary entry is not a singleton even though it always gives the same object. The answer
  // is empty, as for a name that does not exist, and no exception is raised.
  EXPECT_FALSE(root->GetSingleton("НеСинглтон"));
  EXPECT_FALSE(root->GetSingleton("Отсутствует"));

  auto views = MakeRef<TAnyNameFactory>();
  root->RegisterChild("System.Views", views);
  root->SetChildCaption("System.Views", "Представления");
  Ref<IWidgetKind> kind;
  EXPECT_TRUE(root->GetNamedObject("TLayersManager", kind));
  Ref<IUnrelated> unrelated;
  // The object exists but lacks the interface, and GetNamedObject answers false for that just as
  // it does for a missing name.
  EXPECT_FALSE(root->GetNamedObject("TLayersManager", unrelated));
  Ref<IStringValue> text;
  EXPECT_FALSE(root->GetNamedObject("Представления.Что-то", text));  // no routing
  EXPECT_TRUE(root->CreateObjectGetItf("Представления.Что-то", text));
}

TEST_F(RootTest, FreeAllFinalizesOwnedObjectsInReverseOrder) {
  std::vector<std::string> log;
  // The last argument decides who ends the object's life: with 1 the root finalizes it in FreeAll,
  // with 0 it only lets go of it. RegisterSingleton takes a bool for the same choice, and
  // RegisterInstance leaves the object to its owner.
  root->RegisterObject("Ресурсы", MakeRef<TProbe>("ресурсы", &log), 1);
  root->RegisterObject("Кнопки", MakeRef<TProbe>("кнопки", &log), 0);
  root->RegisterSingleton("TDataBasePool", MakeRef<TProbe>("пул", &log), true);
  root->RegisterInstance("Контроллер", MakeRef<TProbe>("контроллер", &log));
  root->FreeAll();
  // The pool was registered last and goes first, so an object can still use what was registered
  // before it while it is being finalized. The two objects the root does not own leave no line.
  EXPECT_EQ(log, (std::vector<std::string>{"finalize пул", "finalize ресурсы"}));
  EXPECT_EQ(root->EntryCount(), 0);
  EXPECT_THROW(root->CreateObject("Ресурсы"), EClassNotSupported);
}

// ---- Bad input -------------------------------------------------------------------------------

TEST_F(RootTest, MalformedNamesAreRejectedWithAClearMessage) {
  struct Case {
    // A std::string, because the last row is broken UTF-8: the byte D0 opens a two-byte character,
    // and the "x" after it cannot continue one.
    std::string name;
    const char* fragment;
  } cases[] = {
      {"", "Пустое имя объекта"},
      {"   ", "Пустое имя объекта"},
      {"Имя\tс табуляцией", "Недопустимый символ в имени объекта"},
      {"Имя\nс переводом", "Недопустимый символ в имени объекта"},
      {std::string("\xD0", 1) + "x", "не является текстом UTF-8"},
  };
  auto widget = MakeRef<TWidget>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    // Registration and creation have to refuse a bad name alike, with the same message. Each call
    // is wrapped so that one loop can run them all.
    std::vector<std::function<void()>> operations = {
        [&] { root->RegisterInstance(c.name, widget); },
        [&] { root->RegisterClass(c.name, TWidget::StaticClass()); },
        [&] { root->RegisterChild(c.name, MakeRef<TDynamicObjectFactory>()); },
        [&] { root->RegisterSingleton(c.name, widget); },
        [&] { root->CreateObject(c.name); },
        [&] {
          Ref<IObject> o;
          root->CreateObjectGetItf(c.name, o);
        },
    };
    for (auto& op : operations) {
      try {
        op();
        ADD_FAILURE() << "no exception";
      } catch (const EIllegalArgumentException& e) {
        EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
      }
    }
    // Questions are milder than operations: for the same bad names they answer false or nothing
    // and do not throw.
    EXPECT_FALSE(root->ClassSupported(c.name));
    EXPECT_FALSE(root->GetSingleton(c.name));
  }
  // A refused registration leaves nothing behind; the name is rejected before an entry is made.
  EXPECT_EQ(root->EntryCount(), 0);
}

TEST_F(RootTest, ANameThatPassedItsChecksDoesNotLetANearSpellingPass) {
  // Names are checked once per spelling and remembered: the one that passed serves again, a
  // spelling that differs by a control character or a cut multibyte character is still refused,
  // however often the good one was asked for.
  auto widget = MakeRef<TWidget>();
  root->RegisterInstance("Контроллеры.Виджет", widget);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(root->CreateObject("Контроллеры.Виджет"), widget);
  // The name takes 35 bytes in UTF-8: 22 for "Контроллеры", one for the dot and 12 for "Виджет".
  // Keeping 34 cuts the last letter in half and leaves its first byte alone at the end.
  const std::string cut = std::string("Контроллеры.Виджет").substr(0, 34);
  for (const std::string& bad :
       {std::string("Контроллеры.Виджет\t"), std::string("Контроллеры.Виджет\x7F"), cut}) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_THROW(root->CreateObject(bad), EIllegalArgumentException);
      EXPECT_THROW(root->RegisterInstance(bad, widget), EIllegalArgumentException);
    }
  }
  // The refused registrations have neither added an entry nor touched the good one.
  EXPECT_EQ(root->EntryCount(), 1);
}

TEST_F(RootTest, NilObjectsAndMissingChildrenGiveClearErrors) {
  // Runs the operation and looks for the fragment in the message. Only exceptions derived from
  // EBaseException count; any other type leaves the helper and fails the test.
  auto expectMessage = [](const std::function<void()>& op, const std::string& fragment) {
    try {
      op();
      ADD_FAILURE() << "no exception for " << fragment;
    } catch (const EBaseException& e) {
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
  };
  expectMessage([&] { root->RegisterInstance("Пустой", nullptr); }, "Пустой");
  expectMessage([&] { root->RegisterObject("Пустой", nullptr); }, "Пустой");
  expectMessage([&] { root->RegisterPrototype("Пустой", nullptr); }, "Пустой");
  expectMessage([&] { root->RegisterClass("Пустой", ClassRef(nullptr)); }, "Пустой");
  expectMessage([&] { root->RegisterClass("Пустой", Ref<IObjectFactory>()); }, "Пустой");
  expectMessage([&] { root->RegisterChild("Пустой", nullptr); }, "Пустой");
  expectMessage([&] { root->RegisterSingleton("Пустой", nullptr); }, "Пустой");
  expectMessage([&] { root->SetChildCaption("System.Нет", "Подпись"); }, "System.Нет");
  expectMessage([&] { root->RegisterRoute("Имя", "System.Нет"); }, "System.Нет");
  // There is no registered name to report in this call, so the message is checked for "nil"
  // instead.
  expectMessage([&] { MakeRef<TSingletoneBasedFactory>(nullptr); }, "nil");
  expectMessage([&] { root->AddNotificationHandler(nullptr); }, "nil");
  // Registering into a missing child of the process registry names the child.
  expectMessage([&] { Uglobalvars::ChildFactory("System.Отсутствует"); }, "System.Отсутствует");
  root->RegisterInstance("НеФабрика", MakeRef<TWidget>());
  // The one entry is the widget registered just above; none of the refused calls before it has
  // left a half-made entry.
  EXPECT_EQ(root->EntryCount(), 1);
}

// ---- Property access over a factory ----------------------------------------------------------

TEST_F(RootTest, ObjectFactoryAccessorReadsObjectsByName) {
  auto widget = MakeRef<TWidget>();
  root->RegisterInstance("Виджет", widget);
  auto nested = MakeRef<TDynamicObjectFactory>();
  nested->RegisterInstance("Внутри", MakeRef<TStringValue>("внутри"));
  root->RegisterChild("Вложенная", nested);
  auto accessor = MakeRef<TObjectFactoryAccessor>(Ref<IObjectFactory>(root));
  // The name "объект" is answered by the accessor itself with the factory it wraps; it is not
  // looked up in the registry.
  EXPECT_TRUE(accessor->GetValue("объект").AsInterface() ==
              Ref<IInterface>(Ref<IObjectFactory>(root)));
  EXPECT_TRUE(accessor->GetValue("Виджет").AsInterface() == Ref<IInterface>(widget));
  // An unknown name reads as a Null value. The exception that CreateObject raises for it does not
  // reach the reader of a property.
  EXPECT_TRUE(accessor->GetValue("Нет такого").IsNull());
  Ref<IObjectPropsAccessor> inner;
  // A name that leads to a child factory can be entered: the accessor returned reads the objects
  // of that child in the same way.
  ASSERT_TRUE(accessor->GetAccessor("Вложенная", inner));
  EXPECT_EQ(TextOf(inner->GetValue("Внутри").AsInterface()), "внутри");
  Ref<IObjectPropsAccessor> none;
  EXPECT_FALSE(accessor->GetAccessor("Нет такого", none));
  accessor->SetValue("Виджет", Variant(1));  // writing does nothing
  EXPECT_TRUE(root->CreateObject("Виджет") == Ref<IInterface>(widget));
  Ref<IList> names = accessor->GetPropNames();
  ASSERT_EQ(names->Size(), 2);
  // The list follows the order of registration and includes child factories, so index 1 is the
  // nested one. The special name "объект" is not listed, which is why the size is 2.
  EXPECT_EQ(Supports<IParamValues>(names->Get(1))->Get_AsString("Name"), "Вложенная");
}

TEST(DynamicFactoryTest, SupportedNamesFollowRegistrations) {
  auto f = MakeRef<TDynamicObjectFactory>("Подпись");
  f->RegisterInstance("Один", MakeRef<TWidget>());
  EXPECT_TRUE(f->ClassSupported("один"));
  EXPECT_FALSE(f->ClassSupported("Два"));
  // The registrator writes into the factory it came from. "Два" was just answered with false, so
  // the set of known names has to be rebuilt for the next question to find it.
  f->Registrator()->RegisterClass("Два", TWidget::StaticClass());
  EXPECT_TRUE(f->ClassSupported("ДВА"));
  EXPECT_EQ(f->GetSupportedClassNames()->Size(), 2);
  f->UnregisterClass("Один");
  EXPECT_FALSE(f->ClassSupported("Один"));
  f->Clear();
  EXPECT_FALSE(f->ClassSupported("Два"));
  // Clear removes the entries and keeps the caption, so an emptied factory can be filled again
  // under the same caption.
  EXPECT_EQ(f->Get_Caption(), "Подпись");
}

TEST(GlobalRegistryTest, FreeGlobalVarsDropsTheRegistryAndALaterUseStartsFresh) {
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance("Глобальный", MakeRef<TWidget>());
  Uglobalvars::SystemProperties()->Set("ТипСистемы", "Бюджет");
  EXPECT_TRUE(Uglobalvars::ObjectFactory()->ClassSupported("Глобальный"));
  Uglobalvars::FreeGlobalVars();
  // The call itself brings up a new, empty registry after the old one was dropped; there is no
  // separate step to start it.
  EXPECT_FALSE(Uglobalvars::ObjectFactory()->ClassSupported("Глобальный"));
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("ТипСистемы", "нет"), "нет");
  // Drops what the two checks above have brought up again, so that later tests in the same process
  // do not inherit it.
  Uglobalvars::FreeGlobalVars();
}

}  // namespace
