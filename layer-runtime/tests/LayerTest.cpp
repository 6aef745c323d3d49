#include "layer-runtime/Layer.h"

#include <gtest/gtest.h>

#include <functional>

#include "layer-controllers/LayerControllerDelegate.h"
#include "layer-runtime/LayerCustomizer.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace {

//! A controller that runs a function.
class TFnController : public TBaseObject, public virtual IController {
 public:
  explicit TFnController(std::function<void(const Ref<IParamValues>&)> fn) : fn_(std::move(fn)) {}
  void Perform(const Ref<IParamValues>& params) override { fn_(params); }

 private:
  std::function<void(const Ref<IParamValues>&)> fn_;
};

Ref<IController> Fn(std::function<void(const Ref<IParamValues>&)> fn) {
  return Ref<IController>(MakeRef<TFnController>(std::move(fn)));
}

Ref<TLayer> NewLayer(uint8_t options = 1) {
  return TLayer::Create(MakeTestDescription("Тест.Слой", StandardTestFields()), 0, options);
}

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
  const Case cases[] = {
      {"СмещениеКурсора", "TLayerControllerDelegate", 1, 3},
      {"ЗакачкаЗаписи", "TLayerControllerDelegate", 1, 4},
      {"ДоПринятияИзменений", "TLayerControllerDelegate", 1, 1},
      {"ИзменениеЗначенияВПоле", "TControllerDelegate", 2, -1},
      {"ПолучитьСлойЗаголовка", "TDirectControllerDelegate", 100, -1},
      {"МожноВставить", "TBoolResultControllerDelegate", 3, -1},
      {"МожноУдалить", "TBoolResultControllerDelegate", 3, -1},
      {"МожноРедактироватьПоле", "TCanModifyFieldDelegate", 1, 3},
  };
  Ref<TLayer> layer = NewLayer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Event);
    layer->ConnectController(c.Event, Fn([](auto&) {}));
    Ref<IControllerDelegate> delegate = layer->Get_Delegate(c.Event);
    ASSERT_TRUE(delegate);
    auto* object = dynamic_cast<TBaseObject*>(delegate.get());
    EXPECT_EQ(object->ClassName(), c.ClassName);
    EXPECT_EQ(delegate->Get_Option(), c.Option);
    if (c.LogLevel >= 0) {
      EXPECT_EQ(dynamic_cast<TLayerControllerDelegate*>(delegate.get())->GetLogLevel(), c.LogLevel);
    }
  }
  auto* answer =
      dynamic_cast<TBoolResultControllerDelegate*>(layer->Get_Delegate("МожноУдалить").get());
  EXPECT_EQ(answer->ResultName(), "УдалениеРазрешено");
  EXPECT_TRUE(layer->GetCanModifyFieldDelegate());
}

TEST(LayerEvents, DataSetOperationsRunTheMatchingLayerEvents) {
  Ref<TLayer> layer = NewLayer();
  std::vector<std::string> fired;
  for (const char* event : {"ДоВставкиЗаписи", "ПослеВставкиЗаписи", "ДоПринятияИзменений",
                            "ПослеПринятияИзменений", "ДоУдаленияЗаписи", "СмещениеКурсора"}) {
    layer->ConnectController(event, Fn([&, event](const Ref<IParamValues>& p) {
                               fired.push_back(event);
                               EXPECT_EQ(p->Get_AsItf<ILayer>("Слой"), Ref<ILayer>(layer.get()));
                               EXPECT_EQ(p->Get_AsString("$EventName"), event);
                             }));
  }
  Ref<TStaticSet> data = layer->GetData();
  layer->Customizer()->SetHostObject(nullptr);
  data->OpenEmpty();
  fired.clear();
  // A layer without host services cannot number its records: the insert then fails cleanly.
  EXPECT_THROW(data->Append(), EBaseException);
  EXPECT_EQ(fired, std::vector<std::string>{"ДоВставкиЗаписи"});
}

TEST(LayerEvents, DataSetEventsCarryTheDataSet) {
  Ref<TLayer> layer = NewLayer();
  intptr_t seen = 0;
  layer->ConnectController("ДоФильтрацииЗаписей", Fn([&](const Ref<IParamValues>& p) {
                             seen = p->Get_AsObject("НаборДанных");
                           }));
  layer->BeforeDataSetEvent(*layer->GetData(), 13);
  EXPECT_EQ(seen, reinterpret_cast<intptr_t>(layer->GetData().get()));
}

TEST(LayerPrototype, LayerFromPrototypeHasTheSameControllersInOrder) {
  Ref<TLayer> prototype = NewLayer();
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
  EXPECT_EQ(own->GetLayer(), Ref<ILayer>(layer.get()));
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
    TLayer::CreateFromPrototype(nullptr);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayer.Create: Prototype = nil");
  }
}

TEST(LayerCustomize, OnlyBitsOtherThanLinkedFieldsCustomizeAgain) {
  Ref<TLayer> layer = NewLayer(0);
  int customized = 0;
  bool enumsAsStrings = false;
  layer->ConnectController("ДоНастройкиСлоя", Fn([&](const Ref<IParamValues>& p) {
                             ++customized;
                             enumsAsStrings = p->Get_AsBoolean("СоздатьПеречисленияКакСтроку");
                           }));
  layer->SetLayerOptions(1);
  EXPECT_EQ(layer->GetLayerOptions(), 1);
  EXPECT_EQ(customized, 0);
  layer->SetLayerOptions(3);
  EXPECT_EQ(layer->GetLayerOptions(), 3);
  EXPECT_EQ(customized, 1);
  EXPECT_TRUE(enumsAsStrings);
}

TEST(LayerProperties, RussianNamesMapToProperties) {
  Ref<TLayer> layer = NewLayer();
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
  int result = 7;
  EXPECT_TRUE(layer->CompareValues(ckDouble, Variant(1.0), Variant(1.0 + 5e-12), result));
  EXPECT_EQ(result, 0);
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
  EXPECT_TRUE(layer->GetObjectVariable("x").IsNull());
  EXPECT_FALSE(layer->ObjectVariableExists("x"));
  EXPECT_EQ(layer->GetObjectVariableNames(), "");
  layer->SetObjectVariable("$CascadeOptions", Variant(3));
  layer->SetObjectVariable("Второй", Variant("b"));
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
  layer = nullptr;
  EXPECT_FALSE(stub->GetLayer());
  EXPECT_TRUE(dynamic_cast<TLayerStub*>(stub.get())->Finalized());
}

TEST(LayerCompanions, EntityManagerOfAnOpenLayerIsNotReplaced) {
  Ref<TLayer> layer = NewLayer();
  layer->GetData()->OpenEmpty();
  try {
    layer->SetEntityManager(Ref<IInterface>(MakeRef<TArrayList>()));
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Нельзя заменять EntityManager открытого слоя!");
  }
}

TEST(LayerCompanions, CloneKeepsControllersAndOptions) {
  Ref<TLayer> layer = NewLayer(2);
  Ref<IController> c = Fn([](auto&) {});
  layer->ConnectController("НоваяЗапись", c);
  Ref<TLayer> copy(dynamic_cast<TLayer*>(layer->Clone().get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetLayerOptions(), 2);
  EXPECT_EQ(copy->Get_Delegate("НоваяЗапись")->Get_Listener(0), c);
  EXPECT_EQ(copy->GetData()->FieldCount(), layer->GetData()->FieldCount());
}
