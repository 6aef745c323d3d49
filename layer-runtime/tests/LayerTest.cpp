/*
 * Drives layers made straight from a field description, with no database to save to. Controllers
 * are connected to events by name; the tests then work on the layer or its data set and watch
 * which controllers run, in what order and with which parameters. Another group follows lifetime:
 * the entity list, stub, customizer and data set all refer to their layer, and references are
 * dropped in a chosen order to see what ends with it and what stays usable. Tests that append
 * records to a living layer first give its customizer a host object that supplies identifiers and
 * the current user.
 */
#include "layer-runtime/layer/Layer.h"

#include "layer-model/LayersEntityManager.h"

#include <gtest/gtest.h>

#include <functional>

#include "controllers/ControllerConnections.h"
#include "controllers/StdControllers.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/LayerControllerDelegate.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"

namespace {

//! Generator values and the current user for new records.
class TFakeGenerators : public TBaseObject, public virtual IGEN, public virtual IRightInfo {
 public:
  bool CheckRight(int, const Variant&, int64_t, int, int) override { return true; }
  int32_t GetCurrentUserID() override { return 7; }
  std::string GetCurrentUserLogin() override { return "user"; }
  std::vector<int32_t> GetUserGroups() override { return {}; }
  // Fills an array with bounds 0 to count - 1 from one counter shared by all generator names. A
  // fresh object asked for two values gives 1 and 2, and the next request starts at 3.
  void GetNextValues(const std::string&, int count, Variant& values) override {
    values = Variant::CreateArray(0, count - 1);
    for (int i = 0; i < count; ++i) values[i] = Variant(++next_);
  }

 private:
  int next_ = 0;
};

//! A delayed connection of a kind that records where it was connected.
class TFakeDelayedConnection : public TBaseObject,
                               public virtual IDelayedConnection,
                               public virtual IController {
 public:
  // The kind decides how a layer treats the connection: in the tests below 2 goes to details, 3
  // goes to views and 1 is refused.
  TFakeDelayedConnection(int kind, std::string name)
      : kind_(kind), name_(std::move(name)), path_("Кнопка") {}
  std::string GetName() override { return name_; }
  void SetName(const std::string&) override {}
  std::string GetPath() override { return path_; }
  void SetPath(const std::string& path) override { path_ = path; }
  Ref<IControllerConnectionDef> GetDef() override { return nullptr; }
  void SetDef(const Ref<IControllerConnectionDef>&) override {}
  // Keeps the source even when it is null, so a test can tell a connection made with nothing from
  // one that was not made at all.
  void Connect(const Ref<IInterface>& source, const Ref<IInterface>&,
               const Ref<IInterface>&) override {
    Connected.push_back(source);
  }
  int GetKind() override { return kind_; }
  Ref<IInterface> GetContainer() override { return nullptr; }
  void Perform(const Ref<IParamValues>&) override {}

  std::vector<Ref<IInterface>> Connected;

 private:
  int kind_;
  std::string name_;
  std::string path_;
};

Ref<TLayer> NewLayer(uint8_t options = 1) {
  return TLayer::Create(MakeTestDescription("Тест.Слой", StandardTestFields()), 0, options);
}

// Reads the event catalogue in its own order; the entries are parameter sets that carry the event
// under "Name".
std::vector<std::string> ConnectionPointNames(ILayer& layer) {
  std::vector<std::string> names;
  Ref<IList> list = layer.EnumConnectionPoints();
  for (int i = 0; i < list->Size(); ++i)
    names.push_back(Supports<IParamValues>(list->Get(i))->Get_AsString("Name"));
  return names;
}

}  // namespace

TEST(LayerEvents, CatalogueListsSixtyEightEventsInOrder) {
  Ref<TLayer> layer = NewLayer();
  const std::vector<std::string> names = ConnectionPointNames(*layer);
  // Stops the test before the list is indexed. The positions checked below count from zero, so
  // names[2] is the third event; checks spread over the list notice an entry that was moved while
  // the total stayed the same.
  ASSERT_EQ(names.size(), 68u);
  EXPECT_EQ(names.front(), "ДоПринятияИзменений");
  EXPECT_EQ(names[2], "СмещениеКурсора");
  EXPECT_EQ(names[19], "МожноРедактироватьПоле");
  EXPECT_EQ(names[30], "МожноВставить");
  EXPECT_EQ(names[37], "ПолучитьСлойЗаголовка");
  EXPECT_EQ(names.back(), "СозданиеЗакладокДетализации");
}

TEST(LayerEvents, UnknownEventIsRefusedByName) {
  Ref<TLayer> layer = NewLayer();
  try {
    layer->ConnectController("НетТакогоСобытия", Fn([](auto&) {}));
    FAIL() << "an unknown event was accepted";
  } catch (const EIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "Событие не поддерживается: НетТакогоСобытия");
    // The exception carries the name of the method that refused the event, apart from the message
    // text.
    EXPECT_EQ(e.Method(), "CreateDelegateForEvent");
  }
  // Names are matched exactly: another letter case is another (unknown) event.
  EXPECT_THROW(layer->ConnectController("новаязапись", Fn([](auto&) {})),
               EIllegalArgumentException);
}

TEST(LayerEvents, EachEventGetsItsDelegateKind) {
  struct Case {
    const char* Event;
    const char* ClassName;
    int Option;
    int LogLevel;  // of layer delegates; -1 for the others
  };
  // The -1 marks delegates that are not layer delegates, for which the cast to
  // TLayerControllerDelegate below must not be used. TCanModifyFieldDelegate has a level, so it
  // has to remain a kind of layer delegate.
  const Case cases[] = {
      {"СмещениеКурсора", "TLayerControllerDelegate", 1, 3},
      {"ЗакачкаЗаписи", "TLayerControllerDelegate", 1, 4},
      {"ДоПринятияИзменений", "TLayerControllerDelegate", 1, 1},
      {"ИзменениеЗначенияВПоле", "TControllerDelegate", 2, -1},
      {"ПолучитьСлойЗаголовка", "TDirectControllerDelegate", 100, -1},
      {"МожноВставить", "TBoolResultControllerDelegate", 3, -1},
      {"МожноУдалить", "TBoolResultControllerDelegate", 3, -1},
      {"МожноРедактироватьПоле", "TCanModifyFieldDelegate", 1, 3},
      {"ПолучениеОграниченийДляСлоя", "TConditionDelegate", 1, -1},
      {"ПолучениеОграниченийДляЗадачи", "TConditionDelegate", 1, -1},
  };
  Ref<TLayer> layer = NewLayer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Event);
    layer->ConnectController(c.Event, Fn([](auto&) {}));
    Ref<IControllerDelegate> delegate = layer->Get_Delegate(c.Event);
    ASSERT_TRUE(delegate);
    // The interface does not give the class name, so the check goes across to the object behind
    // it.
    auto* object = dynamic_cast<TBaseObject*>(delegate.get());
    EXPECT_EQ(object->ClassName(), c.ClassName);
    EXPECT_EQ(delegate->Get_Option(), c.Option);
    if (c.LogLevel >= 0) {
      EXPECT_EQ(dynamic_cast<TLayerControllerDelegate*>(delegate.get())->GetLogLevel(), c.LogLevel);
    }
  }
  // МожноВставить and МожноУдалить share one delegate class, so what sets them apart is the name
  // of the result they look for.
  auto* answer =
      dynamic_cast<TBoolResultControllerDelegate*>(layer->Get_Delegate("МожноУдалить").get());
  EXPECT_EQ(answer->ResultName(), "УдалениеРазрешено");
  // Holds because the loop above connected a controller to МожноРедактироватьПоле; the layer hands
  // out that delegate through a method of its own as well.
  EXPECT_TRUE(layer->GetCanModifyFieldDelegate());
}

TEST(LayerEvents, DataSetOperationsRunTheMatchingLayerEvents) {
  Ref<TLayer> layer = NewLayer();
  Ref<TFakeGenerators> host = MakeRef<TFakeGenerators>();
  // Must be done before the first Append, because a new record asks the host for its identifier.
  layer->Customizer()->SetHostObject(Ref<IInterface>(static_cast<IGEN*>(host.get())));
  std::vector<std::string> fired;
  for (const char* event :
       {"ДоВставкиЗаписи", "ПослеВставкиЗаписи", "НоваяЗапись", "ДоПринятияИзменений",
        "ПослеПринятияИзменений", "ДоНачалаРедактированияЗаписи", "ДоОтменыРедактированияЗаписи",
        "ПослеОтменыРедактированияЗаписи", "ДоУдаленияЗаписи", "ПослеУдаленияЗаписи"}) {
    // The event name is captured by value, as the loop variable is gone by the time the controller
    // runs; the list of fired events is shared by reference.
    layer->ConnectController(event, Fn([&, event](const Ref<IParamValues>& p) {
                               fired.push_back(event);
                               EXPECT_EQ(p->Get_AsItf<ILayer>("Слой"), Ref<ILayer>(layer.get()));
                               EXPECT_EQ(p->Get_AsString("$EventName"), event);
                             }));
  }
  Ref<TStaticSet> data = layer->GetData();
  data->OpenEmpty();
  // Append gives three events, with НоваяЗапись between the two insertion events; Post gives two,
  // Edit one, Cancel two and Delete two, ten in all. Controllers were connected in another order,
  // so the expected list proves the order of the operations. Cancel only drops the edit, which
  // leaves Delete a record to remove.
  data->Append();
  data->Post();
  data->Edit();
  data->Cancel();
  data->Delete();
  EXPECT_EQ(
      fired,
      (std::vector<std::string>{
          "ДоВставкиЗаписи", "НоваяЗапись", "ПослеВставкиЗаписи", "ДоПринятияИзменений",
          "ПослеПринятияИзменений", "ДоНачалаРедактированияЗаписи", "ДоОтменыРедактированияЗаписи",
          "ПослеОтменыРедактированияЗаписи", "ДоУдаленияЗаписи", "ПослеУдаленияЗаписи"}));

  // A controller that refuses the post stops it; the record stays in insertion.
  layer->ConnectController("ДоПринятияИзменений",
                           Fn([](const Ref<IParamValues>&) { throw EBaseException("нельзя"); }));
  data->Append();
  EXPECT_THROW(data->Post(), EBaseException);
  // The refusal leaves the new record open, so its values are not lost and it can still be
  // corrected or cancelled.
  EXPECT_EQ(data->State(), dsInsert);
}

TEST(LayerEvents, CursorMovesRunTheCursorEvent) {
  Ref<TLayer> layer = NewLayer();
  Ref<TFakeGenerators> host = MakeRef<TFakeGenerators>();
  layer->Customizer()->SetHostObject(Ref<IInterface>(static_cast<IGEN*>(host.get())));
  Ref<TStaticSet> data = layer->GetData();
  data->OpenEmpty();
  data->Append();
  data->Post();
  data->Append();
  data->Post();
  int moves = 0;
  // Connected after both records are in, so the cursor moves made by appending are not counted.
  // First goes from the second record to the first and Next goes back: two moves.
  layer->ConnectController("СмещениеКурсора", Fn([&](const Ref<IParamValues>& p) {
                             ++moves;
                             EXPECT_EQ(p->Get_AsItf<ILayer>("Слой"), Ref<ILayer>(layer.get()));
                           }));
  data->First();
  data->Next();
  EXPECT_EQ(moves, 2);
}

TEST(LayerEvents, DataSetEventsCarryTheDataSet) {
  Ref<TLayer> layer = NewLayer();
  intptr_t seen = 0;
  layer->ConnectController("ДоФильтрацииЗаписей", Fn([&](const Ref<IParamValues>& p) {
                             // The data set travels as a plain address and not as a counted
                             // reference, hence the comparison of numbers below.
                             seen = p->Get_AsObject("НаборДанных");
                           }));
  // The hook is called by hand with 13, the number the layer turns into ДоФильтрацииЗаписей, so no
  // filter has to be set up.
  layer->BeforeDataSetEvent(*layer->GetData(), 13);
  EXPECT_EQ(seen, reinterpret_cast<intptr_t>(layer->GetData().get()));
}

TEST(LayerPrototype, LayerFromPrototypeHasTheSameControllersInOrder) {
  Ref<TLayer> prototype = NewLayer();
  // Three separate controllers, so that identity shows the order. c is connected to two events,
  // and its connection to МожноВставить comes in between, which must not disturb the order a, b, c
  // of the other event.
  Ref<IController> a = Fn([](auto&) {}), b = Fn([](auto&) {}), c = Fn([](auto&) {});
  prototype->ConnectController("ДоПринятияИзменений", a);
  prototype->ConnectController("ДоПринятияИзменений", b);
  prototype->ConnectController("МожноВставить", c);
  prototype->ConnectController("ДоПринятияИзменений", c);

  Ref<TLayer> layer = TLayer::CreateFromPrototype(Ref<ILayer>(prototype.get()));
  Ref<IControllerDelegate> before = layer->Get_Delegate("ДоПринятияИзменений");
  ASSERT_TRUE(before);
  ASSERT_EQ(before->Get_ListenerCount(), 3);
  EXPECT_EQ(before->Get_Listener(0), a);
  EXPECT_EQ(before->Get_Listener(1), b);
  EXPECT_EQ(before->Get_Listener(2), c);
  Ref<IControllerDelegate> canInsert = layer->Get_Delegate("МожноВставить");
  ASSERT_TRUE(canInsert);
  EXPECT_EQ(canInsert->Get_ListenerCount(), 1);
  EXPECT_EQ(canInsert->Get_Listener(0), c);
  // The copy gets delegates of its own kind, bound to the copy.
  auto* own = dynamic_cast<TLayerControllerDelegate*>(before.get());
  ASSERT_NE(own, nullptr);
  // A delegate shared with the prototype would report the prototype as the layer of the event.
  EXPECT_EQ(own->GetLayer(), Ref<ILayer>(layer.get()));
  // The description is the same object and not a copy, so a change made to it is seen by the
  // prototype and by its layers.
  EXPECT_EQ(layer->GetDescription(), prototype->GetDescription());
  EXPECT_EQ(layer->GetLayerOptions(), prototype->GetLayerOptions());
  EXPECT_FALSE(layer->GetData()->Active());
  EXPECT_TRUE(layer->GetDeleteDetail());
}

TEST(LayerPrototype, NilArgumentsAreRefused) {
  try {
    TLayer::Create(nullptr, 0, 1);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayer.Create: ADescription = nil");
  }
  try {
    // The message names TLayer.Create here too, although another method was called; only the
    // argument in the text tells the two refusals apart.
    TLayer::CreateFromPrototype(nullptr);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayer.Create: Prototype = nil");
  }
}

TEST(LayerCustomize, OnlyBitsOtherThanLinkedFieldsCustomizeAgain) {
  // Starts from 0 so that each bit can be switched on alone.
  Ref<TLayer> layer = NewLayer(0);
  int customized = 0;
  bool enumsAsStrings = false;
  layer->ConnectController("ДоНастройкиСлоя", Fn([&](const Ref<IParamValues>& p) {
                             ++customized;
                             enumsAsStrings = p->Get_AsBoolean("СоздатьПеречисленияКакСтроку");
                           }));
  // Going from 0 to 1 changes only the lowest bit, and the layer is not customized again.
  layer->SetLayerOptions(1);
  EXPECT_EQ(layer->GetLayerOptions(), 1);
  EXPECT_EQ(customized, 0);
  // Going from 1 to 3 adds the bit of value 2. That one does run the customization, and its event
  // already carries the new setting.
  layer->SetLayerOptions(3);
  EXPECT_EQ(layer->GetLayerOptions(), 3);
  EXPECT_EQ(customized, 1);
  EXPECT_TRUE(enumsAsStrings);
}

TEST(LayerProperties, RussianNamesMapToProperties) {
  Ref<TLayer> layer = NewLayer();
  // An unknown name comes back unchanged from the mapping and is refused only when its value is
  // read, as the check on "Нечто" further down shows.
  EXPECT_EQ(layer->MapPropName("Алиас"), "Alias");
  EXPECT_EQ(layer->MapPropName("ОпцииСлоя"), "LayerOptions");
  EXPECT_EQ(layer->MapPropName("Нечто"), "Нечто");
  EXPECT_EQ(layer->MapPropName("алиас"), "алиас");  // matched exactly
  EXPECT_EQ(layer->GetValue("Алиас").AsString(), layer->GetDescription()->Alias());
  EXPECT_EQ(layer->GetValue("ИДСлоя").AsInteger(), layer->GetDescription()->ID());
  EXPECT_EQ(layer->GetValue("ОпцииСлоя").AsInteger(), 1);
  layer->SetValue("Фильтр", Variant("ID > 0"));
  EXPECT_EQ(layer->GetInnerFilter(), "ID > 0");
  EXPECT_FALSE(layer->GetValue("ЕстьИзменения").AsBoolean());
  EXPECT_TRUE(Supports<IVariables>(layer->GetValue("Параметры").AsInterface()));
  EXPECT_THROW(layer->GetValue("Нечто"), EBaseException);
  EXPECT_EQ(layer->ToString(), "TLayer: " + layer->GetDescription()->Alias());
}

TEST(LayerCompare, FloatsWithinToleranceAreEqualAndTextsFollowCaseSensitivity) {
  Ref<TLayer> layer = NewLayer();
  // Starts at 7, which no comparison here answers, so a 0 found afterwards must have been written
  // by the call.
  int result = 7;
  EXPECT_TRUE(layer->CompareValues(ckDouble, Variant(1.0), Variant(1.0 + 5e-12), result));
  EXPECT_EQ(result, 0);
  // The returned flag says whether the layer settled the comparison, not whether the values are
  // equal. For 1.0 and 1.1 it is false, while with case sensitivity on "abc" and "abd" give true
  // together with the result -1.
  EXPECT_FALSE(layer->CompareValues(ckDouble, Variant(1.0), Variant(1.1), result));
  EXPECT_FALSE(layer->CompareValues(ckShortString, Variant("abc"), Variant("ABC"), result));
  layer->SetCaseSensitive(true);
  EXPECT_TRUE(layer->CompareValues(ckShortString, Variant("abc"), Variant("abc"), result));
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(layer->CompareValues(ckShortString, Variant("abc"), Variant("abd"), result));
  EXPECT_EQ(result, -1);
}

TEST(LayerCompanions, ObjectVariables) {
  Ref<TLayer> layer = NewLayer();
  // A missing variable reads as null and raises no error, so ObjectVariableExists is the way to
  // tell it from a variable that holds null.
  EXPECT_TRUE(layer->GetObjectVariable("x").IsNull());
  EXPECT_FALSE(layer->ObjectVariableExists("x"));
  EXPECT_EQ(layer->GetObjectVariableNames(), "");
  layer->SetObjectVariable("$CascadeOptions", Variant(3));
  layer->SetObjectVariable("Второй", Variant("b"));
  // Lookup ignores letter case, while the list of names keeps the spelling and the order in which
  // the variables were set.
  EXPECT_TRUE(layer->ObjectVariableExists("$cascadeoptions"));
  EXPECT_EQ(layer->GetObjectVariable("$CascadeOptions").AsInteger(), 3);
  EXPECT_EQ(layer->GetObjectVariableNames(), "$CascadeOptions,Второй");
}

TEST(LayerCompanions, StubDoesNotKeepTheLayerAlive) {
  Ref<TLayer> layer = NewLayer();
  Ref<ILayerStub> stub = layer->GetStub();
  EXPECT_EQ(stub->GetLayer(), Ref<ILayer>(layer.get()));
  stub->Finalize();  // the layer is still held: the stub keeps its reference
  EXPECT_FALSE(dynamic_cast<TLayerStub*>(stub.get())->Finalized());
  EXPECT_EQ(stub->ToString(), "TLayerStub: " + layer->GetDescription()->Alias());
  // Drops the last counted reference. The stub does not hold the layer, so the layer ends here and
  // finalizes the stub on its way.
  layer = nullptr;
  EXPECT_FALSE(stub->GetLayer());
  EXPECT_TRUE(dynamic_cast<TLayerStub*>(stub.get())->Finalized());
}

TEST(LayerCompanions, EntityManagerOfAnOpenLayerIsNotReplaced) {
  Ref<TLayer> layer = NewLayer();
  layer->GetData()->OpenEmpty();
  try {
    // An array list is no entity manager either, yet the message is about the open layer: that
    // check comes before the one on the type.
    layer->SetEntityManager(Ref<IInterface>(MakeRef<TArrayList>()));
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Нельзя заменять EntityManager открытого слоя!");
  }
}

TEST(LayerCompanions, CloneKeepsControllersAndOptions) {
  // Options of 2 differ from the helper's default of 1, so a clone that merely took the default
  // would be noticed.
  Ref<TLayer> layer = NewLayer(2);
  Ref<IController> c = Fn([](auto&) {});
  layer->ConnectController("НоваяЗапись", c);
  Ref<TLayer> copy(dynamic_cast<TLayer*>(layer->Clone().get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetLayerOptions(), 2);
  EXPECT_EQ(copy->Get_Delegate("НоваяЗапись")->Get_Listener(0), c);
  EXPECT_EQ(copy->GetData()->FieldCount(), layer->GetData()->FieldCount());
}

TEST(LayerCompanions, DelayedConnectionsOfDetailsAndViews) {
  Ref<TLayer> layer = NewLayer();
  auto detail = MakeRef<TFakeDelayedConnection>(2, "Строки");
  auto view = MakeRef<TFakeDelayedConnection>(3, "*");
  auto dynamic = MakeRef<TFakeDelayedConnection>(1, "*");
  // The kind picks the event whose delegate gets the connection: 2 goes to
  // СозданиеДетализацииКаскад and 3 to СозданиеПредставленияДетализации. Kind 1 fits neither and
  // is answered with false.
  EXPECT_TRUE(layer->AddDelayedConnection(Ref<IDelayedConnection>(detail)));
  EXPECT_TRUE(layer->AddDelayedConnection(Ref<IDelayedConnection>(view)));
  EXPECT_FALSE(layer->AddDelayedConnection(Ref<IDelayedConnection>(dynamic)));
  EXPECT_EQ(layer->Get_Delegate("СозданиеДетализацииКаскад")->Get_Listener(0),
            Ref<IController>(detail));
  EXPECT_EQ(layer->Get_Delegate("СозданиеПредставленияДетализации")->Get_Listener(0),
            Ref<IController>(view));

  Ref<IInterface> detailObject(MakeRef<TArrayList>()), viewObject(MakeRef<TArrayList>());
  Ref<IParamValues> other = TParamValues::Create(
      {{"ПутьДетализации", Variant("Другие")}, {"Детализация", Variant(detailObject)}});
  // The connection is meant for the detail "Строки" and these parameters announce "Другие", so it
  // stays unconnected. The next set announces "строки" and matches, because letter case is
  // ignored.
  EXPECT_FALSE(layer->ApplyDelayedConnection(other, Ref<IDelayedConnection>(detail)));
  Ref<IParamValues> params = TParamValues::Create({{"ПутьДетализации", Variant("строки")},
                                                   {"Детализация", Variant(detailObject)},
                                                   {"Представление", Variant(viewObject)}});
  EXPECT_TRUE(layer->ApplyDelayedConnection(params, Ref<IDelayedConnection>(detail)));
  // The name "*" accepts a detail of any path. The parameters carry no view, so the connection is
  // still made, but with a null source.
  EXPECT_TRUE(layer->ApplyDelayedConnection(other, Ref<IDelayedConnection>(view)));
  EXPECT_FALSE(layer->ApplyDelayedConnection(params, Ref<IDelayedConnection>(dynamic)));
  // A size of one also shows that the refused attempt connected nothing.
  ASSERT_EQ(detail->Connected.size(), 1u);
  EXPECT_EQ(detail->Connected[0], detailObject);
  ASSERT_EQ(view->Connected.size(), 1u);
  EXPECT_FALSE(view->Connected[0]);  // "other" announces no view
}

TEST(LayerCompanions, ADelayedConnectionWaitsForTheDetailOfItsName) {
  // A connection made from metadata through the header's dynamic detail segment: the
  // controller reaches the detail "Строки" when the header announces it, and no other detail.
  Ustdcontrollers::RegisterStdControllers();
  int calls = 0;
  // The controller goes into the object factory of the whole process and refers to the local
  // variable calls, so it has to be taken out again before the test ends.
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
      "Тест.Счётчик", Ref<IInterface>(Fn([&](const Ref<IParamValues>&) { ++calls; })));
  Ref<TLayer> header = NewLayer();
  auto def = MakeRef<TControllerConnectionDefImpl>("Заголовок.ДинДетализация[Строки]",
                                                   "НачалоИзменений", "Тест.Счётчик");
  auto defs = MakeRef<TArrayList>();
  defs->Add(Ref<IInterface>(Ref<IControllerConnectionDef>(def)));
  Ref<IList> made;
  // No detail exists yet, so the path cannot be followed to its end. What is made instead is a
  // handler on the header's event for created details, which is checked next.
  Ucontrollerconnections::ConnectControllers(
      Ref<IInterface>(TParamValues::Create({{"Заголовок", Variant(Ref<ILayer>(header.get()))}})),
      nullptr, defs, false, "", made);
  ASSERT_TRUE(header->HasHandlers("СозданиеДетализацииКаскад"));

  // Plays the header's part by firing its event with the detail and its path, without a real
  // detail field.
  auto announce = [&](const std::string& path, const Ref<TLayer>& detail) {
    header->FireEvent("СозданиеДетализацииКаскад",
                      TParamValues::Create({{"Слой", Variant(Ref<ILayer>(header.get()))},
                                            {"Детализация", Variant(Ref<ILayer>(detail.get()))},
                                            {"ПутьДетализации", path}}));
  };
  Ref<TLayer> other = NewLayer();
  announce("Другие", other);
  // Beginning changes raises НачалоИзменений, the event named in the definition, so the counter
  // shows whether the controller was connected to this layer.
  other->BeginChanges();
  EXPECT_EQ(calls, 0) << "another detail is not connected";
  Ref<TLayer> lines = NewLayer();
  announce("строки", lines);
  lines->BeginChanges();
  EXPECT_EQ(calls, 1);
  // All three are finalized before the controller is taken out of the factory.
  for (const Ref<TLayer>& layer : {header, other, lines}) layer->Finalize();
  Uglobalvars::ObjectFactory()->UnregisterClass("Тест.Счётчик");
}

TEST(LayerEvents, PumpedRecordsRunThePumpEvent) {
  Ref<TLayer> layer = NewLayer();
  Ref<TStaticSet> data = layer->GetData();
  data->OpenEmpty();
  Ref<TStaticSet> source = MakeRef<TStaticSet>();
  // The source has only the field Name, so records are pumped in although the layer describes more
  // fields than that.
  source->CreateField("Name", ftString, 50);
  source->OpenEmpty();
  for (const char* name : {"первая", "вторая"}) {
    source->Append();
    source->FieldByName("Name")->SetAsString(name);
    source->Post();
  }
  std::vector<int> indexes;
  int count = 0;
  layer->ConnectController("ЗакачкаЗаписи", Fn([&](const Ref<IParamValues>& p) {
                             EXPECT_EQ(p->Get_AsItf<ILayer>("Слой"), Ref<ILayer>(layer.get()));
                             EXPECT_FALSE(p->Get_Value("Данные").IsClear());
                             // The index counts from zero while the other number is the total, so
                             // two records give indexes 0 and 1 with a count of 2 both times.
                             indexes.push_back(p->Get_AsInteger("ИндексЗаписи"));
                             count = p->Get_AsInteger("КоличествоЗаписей");
                           }));
  data->PumpData(*source);
  EXPECT_EQ(indexes, (std::vector<int>{0, 1}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(data->RecordCount(), 2);
}

TEST(LayerEvents, CaptionLayerIsAskedThroughItsEvent) {
  Ref<TLayer> header = NewLayer();
  Ref<TLayer> detail = NewLayer();
  EXPECT_FALSE(detail->GetCaptionLayer());
  // The controller answers by writing "Заголовок" into the parameters it was given, and the layer
  // reads it back from them. With no controller the answer is null, as checked just before.
  detail->ConnectController(
      "ПолучитьСлойЗаголовка", Fn([&](const Ref<IParamValues>& p) {
        EXPECT_EQ(p->Get_AsItf<ILayer>("Детализация"), Ref<ILayer>(detail.get()));
        p->Set_AsItf("Заголовок", Ref<IInterface>(static_cast<ILayer*>(header.get())));
      }));
  EXPECT_EQ(detail->GetCaptionLayer(), Ref<ILayer>(header.get()));
  EXPECT_EQ(detail->GetValue("Заголовок").AsInterface(),
            Ref<IInterface>(static_cast<ILayer*>(header.get())));
}

TEST(LayerCompanions, MissingConditionConstructorIsNamed) {
  Ref<TLayer> layer = NewLayer();
  try {
    // Depends on the class being absent from the object factory; a test program that registers one
    // would end in the FAIL below.
    layer->GetConditionConstructor();
    FAIL() << "no constructor is registered in this program";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TLayer.GetConditionConstructor: Не заригестрирован класс "
                 "DocumentConditions.ConditionConstructor");
  }
}

TEST(LayerNestedDetails, DottedDetailFieldsMoveToTheirOwnDescription) {
  Ref<TLayer> plain = NewLayer();
  EXPECT_FALSE(plain->GetNestedDetailsDescription());
  EXPECT_FALSE(plain->GetDescription()->GetFieldsDescription()->Data()->Filtered());

  std::vector<TTestField> fields = StandardTestFields();
  // The split is made at the last dot: "Строки.Итоги.Ссылка" becomes the path "Строки.Итоги" with
  // the field "Ссылка". "Детали" has no dot and stays among the layer's own fields.
  fields.push_back({"Строки.Ссылка", 14, 2, "", ""});
  fields.push_back({"Строки.Итоги.Ссылка", 19, 2, "", ""});
  fields.push_back({"Детали", 14, 2, "", ""});
  Ref<TLayer> layer = TLayer::Create(MakeTestDescription("Тест.Вложенные", fields), 0, 1);
  Ref<ILayerDescription> nested = layer->GetNestedDetailsDescription();
  // Must hold before the description is walked, because a layer without dotted fields has no
  // nested description, as the first layer showed.
  ASSERT_TRUE(nested);
  Ref<ILayerFieldsDescription> moved = nested->GetFieldsDescription();
  std::vector<std::pair<std::string, std::string>> rows;
  for (moved->First(); !moved->Eof(); moved->Next())
    rows.emplace_back(moved->FieldByName("DetailPath")->AsString(), moved->FieldName());
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"Строки", "Ссылка"},
                                                                    {"Строки.Итоги", "Ссылка"}}));
  Ref<ILayerFieldsDescription> own = layer->GetDescription()->GetFieldsDescription();
  EXPECT_FALSE(own->Find("Строки.Ссылка"));
  EXPECT_TRUE(own->Find("Детали"));
  // The moved fields are missing from the data set as well, so the layer holds no column for a
  // detail of its detail.
  EXPECT_FALSE(layer->GetData()->FindField("Строки.Ссылка"));
  EXPECT_TRUE(layer->GetData()->FindField("Детали"));

  // A layer made from the prototype shares its nested-details description.
  Ref<TLayer> copy = TLayer::CreateFromPrototype(Ref<ILayer>(layer.get()));
  // The same object is expected, so the prototype's split is reused and not made a second time for
  // the copy.
  EXPECT_EQ(copy->GetNestedDetailsDescription(), nested);
}

TEST(LayerProperties, EnumPropsAddsTheRussianEntries) {
  Ref<TLayer> layer = NewLayer();
  Ref<IList> props = layer->EnumProps();
  std::vector<std::pair<std::string, int>> own;
  for (int i = 0; i < props->Size(); ++i) {
    Ref<IParamValues> p = Supports<IParamValues>(props->Get(i));
    own.emplace_back(p->Get_AsString("Name"), p->Get_AsInteger("Type"));
  }
  // Protects the step of eight entries back from the end. The layer's own entries must stay last
  // and in this order; one added behind them shifts the compared part and fails the test.
  ASSERT_GE(own.size(), 8u);
  const std::vector<std::pair<std::string, int>> tail(own.end() - 8, own.end());
  EXPECT_EQ(tail, (std::vector<std::pair<std::string, int>>{{"Параметры", 5},
                                                            {"Детализация", 13},
                                                            {"КоличествоДетализаций", 2},
                                                            {"Поле", 13},
                                                            {"Заголовок", 5},
                                                            {"Алиас", 3},
                                                            {"ЕстьИзменения", 4},
                                                            {"Справочник", 13}}));
  // The published properties come first.
  EXPECT_EQ(own.front().first, "LayerID");
}

TEST(LayerLifecycle, FinalizeAbandonsAnInsertion) {
  Ref<TLayer> layer = NewLayer();
  Ref<TFakeGenerators> host = MakeRef<TFakeGenerators>();
  layer->Customizer()->SetHostObject(Ref<IInterface>(static_cast<IGEN*>(host.get())));
  Ref<TStaticSet> data = layer->GetData();
  data->OpenEmpty();
  data->Append();
  // Connected after Append, so the open insertion meets a controller that refuses to let it be
  // cancelled.
  layer->ConnectController("ДоОтменыРедактированияЗаписи",
                           Fn([](const Ref<IParamValues>&) { throw EBaseException("нет"); }));
  // Finalizing must get through even though this controller throws, or one failing handler could
  // keep a layer from ending. The delegates are gone afterwards, so the lookup below finds
  // nothing.
  layer->Finalize();
  EXPECT_TRUE(layer->Finalized());
  EXPECT_FALSE(layer->Get_Delegate("ДоОтменыРедактированияЗаписи"));
}

TEST(LayerEntities, EntityManagerRules) {
  Ref<TLayer> layer = NewLayer();
  // The first request makes a private manager.
  Ref<IInterface> own = layer->GetEntityManager();
  EXPECT_TRUE(Supports<ILayersEntityManager>(own));
  EXPECT_EQ(layer->GetEntityManager(), own);

  struct Case {
    const char* Name;
    std::function<void(TLayer&)> Act;
    const char* Message;
  };
  // Both cases act on the layer that already has its private manager. SetEntityManager still
  // complains about the type of the object, while SetOwnerEntityManager refuses because a manager
  // is present.
  const Case cases[] = {
      {"not a manager",
       [](TLayer& l) { l.SetEntityManager(Ref<IInterface>(MakeRef<TArrayList>())); },
       "Переданный объект не является Entity-менеджером"},
      {"owner over a manager",
       [](TLayer& l) {
         l.SetOwnerEntityManager(Ref<IInterface>(
             static_cast<ILayersEntityManager*>(MakeRef<TLayersEntityManagerImpl>().get())));
       },
       "TLayer.SetOwnerEntityManager: в слое уже есть EntityManager"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      c.Act(*layer);
      FAIL();
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }

  // A layer that has not been asked for a manager has none yet, which lets the call get as far as
  // the check of the type.
  Ref<TLayer> fresh = NewLayer();
  try {
    fresh->SetOwnerEntityManager(Ref<IInterface>(MakeRef<TArrayList>()));
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayer.SetOwnerEntityManager: неверный тип EntityManager");
  }
  Ref<TLayersEntityManagerImpl> manager = MakeRef<TLayersEntityManagerImpl>();
  Ref<IInterface> managerItf(static_cast<ILayersEntityManager*>(manager.get()));
  fresh->SetOwnerEntityManager(managerItf);
  EXPECT_EQ(fresh->GetEntityManager(), managerItf);
  try {
    // Here the type is right, and the refusal comes from the owner set before: a layer made by a
    // manager cannot be moved to another.
    fresh->SetEntityManager(Ref<IInterface>(
        static_cast<ILayersEntityManager*>(MakeRef<TLayersEntityManagerImpl>().get())));
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "Слой создан Entity-менеджером. Нельзя переназначить ему другой менеджер.");
  }
  // The layer does not keep the manager that made it alive.
  managerItf = nullptr;
  // Both variables hold the same manager, so it ends only when the second is cleared too.
  manager = nullptr;
  EXPECT_NE(fresh->GetEntityManager(), nullptr);  // a private one now
}

TEST(LayerEntities, EntityListAndStubFaces) {
  Ref<TLayer> layer = NewLayer();
  Ref<TFakeGenerators> host = MakeRef<TFakeGenerators>();
  layer->Customizer()->SetHostObject(Ref<IInterface>(static_cast<IGEN*>(host.get())));
  Ref<TStaticSet> data = layer->GetData();
  data->OpenEmpty();
  data->Append();
  data->Post();
  Ref<TLayerEntityList> list = layer->GetEntityList();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Size(), 1);
  // The list is made once and answered again, so references handed out earlier stay valid for
  // later callers.
  EXPECT_EQ(layer->GetEntityList(), list);
  EXPECT_EQ(layer->GetEntityAlias(), layer->GetDescription()->Alias());
  Ref<IEntityLayerStub> stub = layer->GetEntityStub();
  EXPECT_EQ(stub->GetEntityLayer(), Ref<IEntityLayer>(layer.get()));
  // Saving the entities saves the layer: this one has no database to write its insert to.
  try {
    layer->SaveEntityChanges();
    FAIL() << "an insert was reported saved without a database";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Слой не связан с базой данных");
  }
  // The failed save leaves the insert pending, so the change is not lost and could be saved again.
  EXPECT_TRUE(layer->UpdatesPending());
  layer->Finalize();
  EXPECT_TRUE(list->Finalized());
}

namespace {

//! A layer with generated codes and one row per name.
Ref<TLayer> LayerWithRows(const std::vector<std::string>& names,
                          std::vector<TTestField> fields = StandardTestFields()) {
  // The description has to contain the field Name. Rows are appended in the order given and the
  // cursor is left on the last, so {"A", "B", "C"} gives positions 0 to 2 with "C" current.
  Ref<TLayer> layer = TLayer::Create(MakeTestDescription("Тест.Строки", fields), 0, 1);
  Ref<TFakeGenerators> host = MakeRef<TFakeGenerators>();
  layer->Customizer()->SetHostObject(Ref<IInterface>(static_cast<IGEN*>(host.get())));
  Ref<TStaticSet> data = layer->GetData();
  data->OpenEmpty();
  for (const std::string& name : names) {
    data->Append();
    data->FieldByName("Name")->SetAsString(name);
    data->Post();
  }
  return layer;
}

// Works for any object that offers IEntity; another one would leave a null reference here.
std::string NameOf(const Ref<IInterface>& entity) {
  Variant value;
  Supports<IEntity>(entity)->GetFieldValue("Name", value);
  return value.AsString();
}

}  // namespace

TEST(LayerEntities, TheLayerIsAListOfItsEntities) {
  Ref<TLayer> layer = LayerWithRows({"A", "B", "C"});
  Ref<ILayerEntityList> face = Supports<ILayerEntityList>(layer);
  ASSERT_TRUE(face);
  EXPECT_TRUE(Supports<ILayerEntityListEx>(layer));
  // Asking the layer for a plain list must lead to the same face as asking for its entity list, so
  // the pointers themselves are compared.
  EXPECT_EQ(Supports<IList>(layer).get(), static_cast<IList*>(face.get()));
  Ref<TLayerEntityList> list = layer->GetEntityList();

  EXPECT_EQ(face->Size(), 3);
  EXPECT_FALSE(face->IsEmpty());
  // The face answers the very entities of the layer's list, not copies.
  Ref<IInterface> second = face->Get(1);
  EXPECT_EQ(NameOf(second), "B");
  EXPECT_EQ(second, list->Get(1));
  EXPECT_EQ(face->IndexOf(second), 1);
  EXPECT_TRUE(face->Contains(second));

  // The search ignores letter case, finding "C" by "c", and moves the cursor to the match. The
  // search for "Z" finds nothing and leaves the cursor alone, so the current entity is still "C".
  Ref<IEntity> found = face->FindByKey("Name", Variant(std::string("c")));
  ASSERT_TRUE(found);
  EXPECT_EQ(NameOf(found), "C");
  EXPECT_FALSE(face->FindByKey("Name", Variant(std::string("Z"))));
  EXPECT_EQ(Ref<IInterface>(face->GetCurrentEntity()), Ref<IInterface>(found));

  Ref<IInterface> first = face->Get(0);
  // Moves the data set's cursor back to the row of this entity, and a null entity is answered with
  // false.
  ASSERT_TRUE(face->LocateEntity(first));
  EXPECT_EQ(layer->GetData()->FieldByName("Name")->AsString(), "A");
  EXPECT_FALSE(face->LocateEntity(nullptr));

  Ref<IList> selected = face->Select("Name='B'");
  ASSERT_EQ(selected->Size(), 1);
  // A selection hands out the entities that already exist, so a change made through it reaches the
  // layer's row.
  EXPECT_EQ(selected->Get(0), second);

  int walked = 0;
  for (Ref<IIterator> it = face->Iterator(); it->HasNext(); it->Next()) ++walked;
  EXPECT_EQ(walked, 3);

  // Both ways to the list's layer answer the layer itself.
  EXPECT_EQ(face->GetLayer(), Ref<IEntityLayer>(layer.get()));
  EXPECT_EQ(list->GetLayer(), Ref<IEntityLayer>(layer.get()));

  try {
    // Elements stand for rows of the data set, so an object from outside has no place in the list;
    // the message names the list's class even when called through the layer.
    face->Insert(0, first);
    FAIL() << "the layer's list took an element from outside";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayerEntityList.Insert: метод не реализован");
  }
  // Valid positions are 0 to 2, so 3 is the first one past the end.
  EXPECT_THROW(face->Get(3), EIndexOutOfBoundsException);

  // Changes through the face are changes of the layer's rows and list.
  face->Delete(0);
  EXPECT_EQ(layer->GetData()->RecordCount(), 2);
  EXPECT_EQ(list->Size(), 2);
  EXPECT_EQ(face->GetClearCount(), 1) << "a deleted record counts as a refresh";
  face->Clear();
  EXPECT_EQ(layer->GetData()->RecordCount(), 0);
  // Clearing counts once and not once per row: two rows were left, and the count goes from 1 to 2.
  EXPECT_EQ(face->GetClearCount(), 2);
  EXPECT_EQ(list->GetClearCount(), 2);
}

TEST(LayerEntities, TheFaceMakesTheListOnFirstUse) {
  Ref<TLayer> layer = LayerWithRows({"A"});
  Ref<ILayerEntityList> face = Supports<ILayerEntityList>(layer);
  // Asks for the size before anything has called GetEntityList, so the face itself must create the
  // list. The current entity then has to be the one in that list.
  EXPECT_EQ(face->Size(), 1);
  Ref<TLayerEntityList> list = layer->GetEntityList();
  ASSERT_TRUE(list);
  EXPECT_EQ(Ref<IInterface>(face->GetCurrentEntity()), list->Get(0));
}

TEST(LayerLifecycle, ALayerDroppedByAllHoldersEnds) {
  Ref<TLayer> layer = LayerWithRows({"A", "B"});
  Ref<ILayerEntityList> face = Supports<ILayerEntityList>(layer);
  Ref<IInterface> entity = face->Get(0);
  Ref<TLayerEntityList> list = layer->GetEntityList();
  // Its private entity manager and its stub are the layer's companions, not its holders.
  ASSERT_TRUE(layer->GetEntityManager());
  Ref<ILayerStub> stub = layer->GetStub();
  WeakRef<TLayer> weakLayer(layer);
  WeakRef<TLayerEntityList> weakList(list);
  // The face is the layer under another interface and counts as a holder, so it has to go as well.
  // The entity and the stub are kept on purpose: neither may keep the layer alive.
  face = nullptr;
  list = nullptr;
  layer = nullptr;
  EXPECT_TRUE(weakLayer.Expired()) << "the layer's list kept the layer alive";
  EXPECT_TRUE(weakList.Expired());
  EXPECT_FALSE(stub->GetLayer());
  // The entity handed out before outlives its list and knows it: it reads nothing of the
  // data set that ended with the layer.
  EXPECT_TRUE(Supports<IEntity>(entity)->Finalized());
  EXPECT_FALSE(Supports<ILayerEntity>(entity)->GetOwnerLayer());
  Variant value;
  // Reading and writing through the entity must be refused with an exception, as there is no
  // record behind it any more.
  EXPECT_THROW(Supports<IEntity>(entity)->GetFieldValue("Name", value), EBaseException);
  EXPECT_THROW(Supports<IEntity>(entity)->SetFieldValue("Name", Variant("X")), EBaseException);
}

TEST(LayerLifecycle, ADataSetKeptLongerThanItsLayerIsAPlainDataSet) {
  // Listeners on every hook the layer and its customizer install: the cursor, new records,
  // field checks and changes, record operations; and the layer's value comparison.
  int fired = 0;
  auto count = Fn([&fired](const Ref<IParamValues>&) { ++fired; });
  struct TKept {
    Ref<TStaticSet> Data;
    Ref<TLayerCustomizer> Customizer;
  };
  // Builds a layer with listeners, takes out what should survive it and lets the layer end before
  // returning. The weak reference proves that neither the data set nor the customizer holds it.
  auto keep = [&](bool customizerToo) {
    Ref<TLayer> layer = LayerWithRows({"A"});
    for (const char* event : {"СмещениеКурсора", "НоваяЗапись", "ПроверкаЗначенияВПоле",
                              "ИзменениеЗначенияВПоле", "ДоПринятияИзменений", "ЗакачкаЗаписи"})
      layer->ConnectController(event, count);
    layer->SetCaseSensitive(true);
    TKept kept{layer->GetData(), customizerToo ? layer->Customizer() : nullptr};
    WeakRef<TLayer> weak(layer);
    layer = nullptr;
    EXPECT_TRUE(weak.Expired());
    // Reset only after the layer is gone, so events fired while it was set up or ended do not
    // count.
    fired = 0;
    return kept;
  };

  for (bool customizerToo : {false, true}) {
    SCOPED_TRACE(customizerToo ? "the customizer kept as well" : "the data set alone");
    TKept kept = keep(customizerToo);
    TStaticSet& data = *kept.Data;
    // Records, fields and order work as in any data set: no identifier or default of the
    // layer's description is filled in, and no event reaches the layer that is gone.
    for (const char* name : {"B", "a", "b"}) {
      data.Append();
      data.FieldByName("Name")->SetAsString(name);
      data.FieldByName("Sum")->SetAsFloat(1.0);
      data.Post();
    }
    // The identifier stays null because the hook that asked the generator went away with the
    // layer.
    EXPECT_TRUE(data.FieldByName("ID")->IsNull());
    data.SetIndexFieldNames("Name;Sum");
    std::vector<std::string> names;
    for (data.First(); !data.Eof(); data.Next())
      names.push_back(data.FieldByName("Name")->AsString());
    // The layer's row "A" stays (no entity list cleared it). B and b compare alike, as the data
    // set compares texts; the layer's case-sensitive comparison would put b first.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "A", "B", "b"}));
    Ref<TStaticSet> copy = MakeRef<TStaticSet>();
    copy->CreateField("Name", ftString, 20);
    copy->Open();
    copy->Append();
    copy->FieldByName("Name")->SetAsString("накачано");
    copy->Post();
    data.PumpData(*copy);
    // One row is left from the layer, three were appended and one was pumped in, which makes five.
    EXPECT_EQ(data.RecordCount(), 5);
    if (kept.Customizer) {
      // The customizer kept longer calls nothing of the layer.
      data.First();
      // The customizer's hooks are called by hand, as a data set would call them, and must find
      // that their layer is gone.
      kept.Customizer->FieldValidate(*data.FieldByName("Name"));
      kept.Customizer->FieldChange(*data.FieldByName("Name"));
      kept.Customizer->AfterDataSetEvent(data, 7);
      // NewRecord works on a record being inserted, so one is opened for it and then cancelled to
      // leave the rows unchanged.
      data.Append();
      kept.Customizer->NewRecord(data);
      data.Cancel();
    }
    EXPECT_EQ(fired, 0);
  }
}

TEST(LayerEntities, AnEntityOfACancelledInsertionIsFinalized) {
  for (bool layerEnds : {false, true}) {
    SCOPED_TRACE(layerEnds ? "the layer ends during the insertion" : "the insertion is cancelled");
    Ref<TLayer> layer = LayerWithRows({"A"});
    Ref<TStaticSet> data = layer->GetData();
    data->Append();
    data->FieldByName("Name")->SetAsString("новая");
    // The entity is taken while its record is still being inserted, before it has a settled place
    // among the rows.
    Ref<IEntity> entity = layer->GetEntityList()->GetCurrentEntity();
    ASSERT_TRUE(entity);
    EXPECT_FALSE(entity->Finalized());
    if (layerEnds) {
      // The data set is still held by the test, so here the layer ends while its data set lives on
      // with an open insertion.
      layer = nullptr;
    } else {
      data->Cancel();
      // The next record takes the slot of the dropped one.
      data->Append();
      // If the old entity were still tied to the slot, the write attempted below would replace
      // this "B" with "затёрто".
      data->FieldByName("Name")->SetAsString("B");
      data->Post();
    }
    EXPECT_TRUE(entity->Finalized());
    EXPECT_THROW(entity->SetFieldValue("Name", Variant("затёрто")), EBaseException);
    // One reference is the test's own, so any higher number means that something still holds the
    // dropped entity.
    EXPECT_EQ(dynamic_cast<TRecordAdapter*>(entity.get())->RefCount(), 1)
        << "the record let its entity go";
    if (layer) {
      std::vector<std::string> names;
      for (data->First(); !data->Eof(); data->Next())
        names.push_back(data->FieldByName("Name")->AsString());
      EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
    }
  }
}

TEST(LayerLifecycle, AListHeldLongerThanItsLayerIsFinalized) {
  Ref<TLayer> layer = LayerWithRows({"A"});
  Ref<TLayerEntityList> list = layer->GetEntityList();
  WeakRef<TLayer> weakLayer(layer);
  // The list does not hold its layer, so this ends the layer while the list object remains. It
  // must then answer null for the layer and for the manager, not stale references.
  layer = nullptr;
  EXPECT_TRUE(weakLayer.Expired());
  EXPECT_TRUE(list->Finalized());
  EXPECT_FALSE(list->GetLayer());
  EXPECT_FALSE(list->GetEntityManager());
}

TEST(LayerEntities, RecordAdaptersAskTheLayerForDescriptionAndDetails) {
  std::vector<TTestField> fields = StandardTestFields();
  fields.push_back({"Строки", 14, 2, "", ""});
  Ref<TLayer> layer = LayerWithRows({"A"}, fields);
  Ref<IEntityLayerLinks> links = Supports<IEntityLayerLinks>(layer);
  ASSERT_TRUE(links);
  EXPECT_EQ(links->GetEntityDescription(), layer->GetDescription());
  EXPECT_EQ(links->IsLayerDataTable(), layer->IsLayerDataTable());
  std::vector<std::pair<std::string, Variant>> pairs;
  // Name has no linked values here: the answer is false and the list given to the call stays
  // empty.
  EXPECT_FALSE(links->GetLinkedValues("Name", pairs));
  EXPECT_TRUE(pairs.empty());

  // A field that is no detail is reported by name.
  try {
    links->GetDetailImplementator("Name");
    FAIL() << "a plain field was served as a detail";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), ("Слой \"" + layer->GetInternalObjectName() +
                            "\" не имеет детализации с именем \"Name\"")
                               .c_str());
  }
  // Reading a null detail field through a record adapter takes the layer's detail path: the
  // detail's layer is made by name, and one that cannot be made is reported instead of null.
  ASSERT_TRUE(layer->IsLayerDataTable());
  Ref<IEntity> entity = Supports<IEntity>(layer->GetEntityList()->Get(0));
  Variant value;
  try {
    entity->GetFieldValue("Строки", value);
    FAIL() << "a detail that cannot be made answered a value";
  } catch (const EBaseException& e) {
    // Only the start of the message is compared, because the reason added behind it comes from the
    // attempt to make the detail.
    EXPECT_EQ(
        std::string(e.what()).rfind(
            "Не удалось создать детализацию Строки слоя " + layer->GetInternalObjectName(), 0),
        0u)
        << e.what();
  }
  // Ordinary null fields stay null.
  entity->GetFieldValue("Sum", value);
  EXPECT_TRUE(value.IsNull());
}

TEST(LayerCompanions, TheAttachedObjectEndsWhenReplacedAndWithTheLayer) {
  Ref<TLayer> layer = NewLayer();
  Ref<TArrayList> first = MakeRef<TArrayList>();
  Ref<TArrayList> second = MakeRef<TArrayList>();
  layer->SetAttachedObject(Ref<IInterface>(first));
  EXPECT_EQ(layer->GetAttachedObject(), Ref<IInterface>(first));
  // Replacing ends the old object, so setting the same one again has to be recognised, or the
  // layer would be left with a finalized object.
  layer->SetAttachedObject(Ref<IInterface>(first));  // the same object stays
  EXPECT_FALSE(first->Finalized());
  layer->SetAttachedObject(Ref<IInterface>(second));
  EXPECT_TRUE(first->Finalized());
  EXPECT_FALSE(second->Finalized());
  // The test still refers to the second object, yet it must be finalized: the layer ends what is
  // attached to it regardless of other holders.
  layer = nullptr;
  EXPECT_TRUE(second->Finalized()) << "the layer's own object outlived it";
}

TEST(LayerCompanions, CustomizersListIsTheLayersOwn) {
  Ref<TLayer> layer = NewLayer();
  Ref<ICustomizersList> owner = Supports<ICustomizersList>(Ref<ILayer>(layer));
  ASSERT_TRUE(owner);
  Ref<IList> list = owner->GetCustomizersList();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Size(), 0);
  // Added through the layer's own method and then seen through the interface, which shows that
  // both lead to one list and not to copies.
  layer->Customizers()->Add(Ref<IInterface>(MakeRef<TArrayList>()));
  EXPECT_EQ(owner->GetCustomizersList()->Size(), 1);
  EXPECT_EQ(owner->GetCustomizersList(), list);
}
