/*
 * Checks the conversion of parameter sets, maps and variables objects into one another, the
 * parameter set laid over a variables object, and the event that carries parameters between two
 * variables objects. The tests compare object identity as well as values, because it matters
 * whether a target is kept, copied or shared. Passing nullptr as the target of a conversion asks
 * for a new object. The event comes from the root object factory, so tests that request it there
 * must first call RegisterAssignParamsEventFactory. The global variables are freed after each
 * test, and the registration has to be repeated in the next one.
 */
#include "controllers/VariablesObject.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/GlobalVars.h"
#include "platform/host/Variables.h"

namespace {

using namespace Uvariablesobject;

//! A parameter set that is also COM-convertible: its face is a fixed variables object.
class TConvertibleSet : public TParamValues, public virtual IComConvertible {
 public:
  // Answers the same object on each call, so a test can recognise the face by identity.
  Ref<IInterface> GetImplementator() override { return Ref<IInterface>(face); }
  // The way back from a COM caller: the set itself, not a set built from the face.
  Ref<IInterface> GetNativeObject() override { return Ref<IInterface>(Ref<IParamValues>(this)); }
  Ref<IVariables> face = CoVariables::Create();
};

class VariablesObjectTest : public testing::Test {
 protected:
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }
};

TEST_F(VariablesObjectTest, SetsBecomeVariablesAndBackWithNestedSets) {
  auto nested = TParamValues::Create({{"в", 2}});
  auto params = TParamValues::Create({{"а", 1}, {"Вложенный", Variant(nested)}, {"т", "текст"}});
  Ref<IVariables> vars = ParamValuesToVariables(params, nullptr);
  ASSERT_EQ(vars->Count(), 3);
  // Supports gives a null reference for a value of another kind, so a nested set that was passed
  // through unconverted fails at the assertion below.
  Ref<IVariables> nestedVars = Supports<IVariables>(vars->GetValue("Вложенный").AsInterface());
  ASSERT_TRUE(nestedVars) << "a nested set becomes a nested variables object";
  EXPECT_EQ(nestedVars->GetValue("в"), Variant(2));

  // The round trip starts from the converted object, so the nested level has to be recognised
  // again as a variables object on the way back.
  Ref<IParamValues> back = VariablesToParamValues(vars, nullptr);
  EXPECT_EQ(back->Get_Value("а"), Variant(1));
  EXPECT_EQ(back->Get_Value("т"), Variant("текст"));
  Ref<IParamValues> nestedBack = back->Get_AsItf<IParamValues>("Вложенный");
  ASSERT_TRUE(nestedBack) << "a nested variables object becomes a nested set";
  EXPECT_EQ(nestedBack->Get_Value("в"), Variant(2));
}

TEST_F(VariablesObjectTest, ExistingTargetsAndNestedObjectsAreKept) {
  Ref<IVariables> target = CoVariables::Create();
  Ref<IVariables> heldNested = CoVariables::Create();
  heldNested->SetValue("старое", 1);
  // The target already holds an object under the name that the source is about to write, and
  // another name that the source does not have.
  target->SetValue("Вложенный", Variant(heldNested));
  target->SetValue("Чужое", "остаётся");
  auto params =
      TParamValues::Create({{"Вложенный", Variant(TParamValues::Create({{"новое", 2}}))}});
  // With a target given, the answer is that target. Its nested object is filled in place: it gains
  // "новое" and keeps "старое", so references held elsewhere see the change.
  EXPECT_TRUE(ParamValuesToVariables(params, target) == target);
  EXPECT_TRUE(target->GetValue("Вложенный").AsInterface() == Ref<IInterface>(heldNested))
      << "the nested variables object already held is kept";
  EXPECT_EQ(heldNested->GetValue("новое"), Variant(2));
  EXPECT_EQ(heldNested->GetValue("старое"), Variant(1));
  EXPECT_EQ(target->GetValue("Чужое"), Variant("остаётся"));

  // The same rule in the other direction: heldSet stays the nested set of the target and ends up
  // with both x=1 from before and y=2 from the source.
  Ref<IParamValues> heldSet = TParamValues::Create({{"x", 1}});
  Ref<IParamValues> setTarget = TParamValues::Create({{"Вложенный", Variant(heldSet)}});
  Ref<IVariables> vars = CoVariables::Create();
  Ref<IVariables> nestedVars = CoVariables::Create();
  nestedVars->SetValue("y", 2);
  vars->SetValue("Вложенный", Variant(nestedVars));
  VariablesToParamValues(vars, setTarget);
  EXPECT_TRUE(setTarget->Get_AsItf<IParamValues>("Вложенный") == heldSet);
  EXPECT_EQ(heldSet->Get_Value("y"), Variant(2));
  EXPECT_EQ(heldSet->Get_Value("x"), Variant(1));
}

TEST_F(VariablesObjectTest, SingleValuesConvertByTheirKind) {
  auto map = MakeRef<TInterfaceMap>();
  // The map stores interfaces, so the number is boxed in a TVarValue. The converted object must
  // give the plain 5, not the box.
  map->Put("ключ", Ref<IInterface>(MakeRef<TVarValue>(Variant(5))));
  Ref<IVariables> fromMap =
      Supports<IVariables>(ValueToComVariant(Variant(Ref<IInterfaceMap>(map))).AsInterface());
  ASSERT_TRUE(fromMap) << "a map becomes a variables object";
  EXPECT_EQ(fromMap->GetValue("ключ"), Variant(5)) << "boxed values are unboxed";

  // The object fits two conversions, as a parameter set and through its own face. The value "x" is
  // not in the face, so the choice between them matters to a COM caller.
  auto both = MakeRef<TConvertibleSet>();
  both->Set_Value("x", 1);
  EXPECT_TRUE(ValueToComVariant(Variant(Ref<IParamValues>(both))).AsInterface() ==
              Ref<IInterface>(both->face))
      << "COM-convertible goes before parameter set";
  // In the other direction the native object is taken, which here is the set itself and not a
  // copy.
  EXPECT_TRUE(ComVariantToValue(Variant(Ref<IParamValues>(both))).AsInterface() ==
              Ref<IInterface>(Ref<IParamValues>(both)));

  // An object with none of the known interfaces goes through unchanged, as do simple values such
  // as a text or 3.5.
  auto plain = MakeRef<TInterfacedObject>();
  EXPECT_TRUE(ValueToComVariant(Variant(Ref<IInterface>(plain))).AsInterface() ==
              Ref<IInterface>(plain));
  EXPECT_EQ(ValueToComVariant(Variant("строка")), Variant("строка"));
  EXPECT_EQ(ComVariantToValue(Variant(3.5)), Variant(3.5));
  // A nil interface keeps its interface type and does not turn into Null or Empty.
  EXPECT_TRUE(ValueToComVariant(Variant::NilInterface()).IsInterface());
}

TEST_F(VariablesObjectTest, ASetThatHoldsItselfIsRefusedNamingTheParameter) {
  // path joins the parameter names with dots, from the object the conversion started with down to
  // the name that closes the cycle.
  auto message = [](const std::string& path) {
    return "Параметр \"" + path +
           "\" ссылается на набор параметров, в который сам входит: набор с циклом не может "
           "быть преобразован";
  };
  // Each case builds its cycle, converts, and unlinks the cycle again (so nothing leaks).
  auto own = TParamValues::Create({{"а", 1}});
  auto outer = TParamValues::Create({{"а", 1}});
  auto inner = TParamValues::Create();
  auto withMap = TParamValues::Create();
  auto map = MakeRef<TInterfaceMap>();
  Ref<IVariables> vars = CoVariables::Create();
  // function is the method name the exception must carry. It can differ from the function called:
  // the second case calls ValueToComVariant, but the refusal comes from ParamValuesToVariables.
  const struct {
    const char* what;
    std::function<void()> link, convert, unlink;
    std::string path, function;
  } cases[] = {
      {"a set under one of its own names",
       [&] { own->Set_Value("сам", Variant(Ref<IParamValues>(own))); },
       [&] { ParamValuesToVariables(own, nullptr); }, [&] { own->Clear(); }, "сам",
       "ParamValuesToVariables"},
      {"through a nested set, as a single value",
       [&] {
         // outer holds inner and inner holds outer again, so starting from outer the cycle closes
         // at "вложенный.назад". Clearing inner alone is enough to break it.
         outer->Set_Value("вложенный", Variant(Ref<IParamValues>(inner)));
         inner->Set_Value("назад", Variant(Ref<IParamValues>(outer)));
       },
       [&] { ValueToComVariant(Variant(Ref<IParamValues>(outer))); }, [&] { inner->Clear(); },
       "вложенный.назад", "ParamValuesToVariables"},
      {"through a map",
       [&] {
         // The conversion starts from the map, so the path begins with the map's key: "ключ" leads
         // to the set, and its "карта" leads back to the map.
         withMap->Set_Value("карта", Variant(Ref<IInterfaceMap>(map)));
         map->Put("ключ", Ref<IInterface>(Ref<IParamValues>(withMap)));
       },
       [&] { MapToVariables(map, nullptr); }, [&] { map->Clear(); }, "ключ.карта",
       "MapToVariables"},
      {"a variables object under one of its own names",
       [&] { vars->SetValue("сам", Variant(vars)); },
       [&] { VariablesToParamValues(vars, nullptr); }, [&] { vars->Clear(); }, "сам",
       "VariablesToParamValues"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cycle exists only between link and unlink. These objects count references, and a ring of
    // them would never be freed without the unlink.
    c.link();
    // The expected exception is caught here rather than left to a throw assertion, because both
    // its message and its method name are compared. After the catch the loop goes on to unlink.
    try {
      c.convert();
      ADD_FAILURE() << "a set holding itself was converted";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.what(), message(c.path));
      EXPECT_EQ(e.Method(), c.function);
    }
    c.unlink();
  }

  // The same set under two names is no cycle: each name gets its own converted copy.
  auto shared = TParamValues::Create({{"в", 2}});
  // Only an object that is still being converted further up the path counts as a cycle. By the
  // time "второй" is reached the conversion of "первый" has ended, so the shared set is accepted
  // again.
  auto twice = TParamValues::Create({{"первый", Variant(Ref<IParamValues>(shared))},
                                     {"второй", Variant(Ref<IParamValues>(shared))}});
  Ref<IVariables> converted = ParamValuesToVariables(twice, nullptr);
  for (const char* name : {"первый", "второй"}) {
    Ref<IVariables> nested = Supports<IVariables>(converted->GetValue(name).AsInterface());
    ASSERT_TRUE(nested) << name;
    EXPECT_EQ(nested->GetValue("в"), Variant(2));
  }
  // A failed conversion leaves nothing behind: the same set converts once its cycle is gone.
  own->Set_Value("а", 1);
  // own was refused in the first case. A mark left over from that failure would make this
  // conversion fail as well.
  EXPECT_EQ(ParamValuesToVariables(own, nullptr)->GetValue("а"), Variant(1));
}

TEST_F(VariablesObjectTest, VariablesObjectIsASharedParameterSetComparedByText) {
  Ref<IVariables> vars = CoVariables::Create();
  // Wraps vars without copying it: writes through either one show up in the other, as the
  // following lines check in both directions.
  auto set = MakeRef<TVariablesObject>(vars);
  set->Set_Value("а", 1);
  EXPECT_EQ(vars->GetValue("а"), Variant(1)) << "shared, not copied";
  vars->SetValue("б", "два");
  EXPECT_EQ(set->Count(), 2);
  EXPECT_EQ(set->GetNames(), "а,б");
  // Each pair is written in its own parentheses in the order of the names; an object without
  // values gives an empty text.
  EXPECT_EQ(set->ToString(), "(а=1)(б=два)");
  EXPECT_EQ(MakeRef<TVariablesObject>()->ToString(), "");

  // Holds the same pairs in the opposite order, and "1" as a text instead of the number 1.
  // Equality goes by the texts of the values, so neither difference counts, and the hash must not
  // depend on the order either.
  auto reordered = MakeRef<TVariablesObject>();
  reordered->Set_Value("б", "два");
  reordered->Set_Value("а", "1");
  EXPECT_TRUE(set->Equals(Ref<IObject>(reordered)));
  EXPECT_EQ(set->HashCode(), reordered->HashCode());
  // Three names against two make the objects unequal, while the hash stays the same. That is
  // allowed: equal objects must hash alike, but unequal ones may share a hash.
  reordered->Set_Value("в", "");
  EXPECT_FALSE(set->Equals(Ref<IObject>(reordered))) << "counts differ";
  EXPECT_EQ(set->HashCode(), reordered->HashCode()) << "an empty text does not change the hash";
  reordered->Clear();
  EXPECT_FALSE(set->Equals(Ref<IObject>(reordered)));
  EXPECT_TRUE(reordered->Equals(Ref<IObject>(MakeRef<TVariablesObject>())));
  // Comparing with a null reference answers false and does not raise.
  EXPECT_FALSE(set->Equals(nullptr));
  auto differs = MakeRef<TVariablesObject>();
  differs->Set_Value("а", 1);
  differs->Set_Value("б", "ДВА");
  EXPECT_FALSE(set->Equals(Ref<IObject>(differs))) << "texts compare case-sensitively";
  // Names compare ignoring case, so equal sets hash alike whatever the letter case of a name.
  auto renamed = MakeRef<TVariablesObject>();
  // Differs from set only in the letter case of the names. Since Equals accepts that, HashCode has
  // to ignore the case of names too, or equal objects would land in different hash buckets.
  renamed->Set_Value("А", 1);
  renamed->Set_Value("Б", "два");
  ASSERT_TRUE(set->Equals(Ref<IObject>(renamed)));
  EXPECT_EQ(set->HashCode(), renamed->HashCode());
}

TEST_F(VariablesObjectTest, TheEventIsAPropertyAccessorAndHasAVariablesFace) {
  RegisterAssignParamsEventFactory();
  Ref<IAssignParamsEvent> event =
      Uglobalvars::ObjectFactory()->CreateObjectAs<IAssignParamsEvent>(AssignParamsEventName);
  Ref<IAssignParamsEvent> another =
      Uglobalvars::ObjectFactory()->CreateObjectAs<IAssignParamsEvent>(AssignParamsEventName);
  EXPECT_FALSE(event == another) << "a new event every time";
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(event);
  ASSERT_TRUE(props);
  // A new event has an empty mapping, which means there is no map and each name is passed on under
  // itself.
  EXPECT_EQ(props->GetValue("МаппингПереименования"), Variant(""));
  EXPECT_EQ(event->ReceiverName("а"), "а");
  EXPECT_FALSE(event->HasMap());

  Ref<IVariables> source = CoVariables::Create();
  Ref<IVariables> receiver = CoVariables::Create();
  props->SetValue("ПараметрыИсточника", Variant(source));
  props->SetValue("ПараметрыПриемника", Variant(receiver));
  props->SetValue("ВариантПрисвоения", 3);
  // The mapping is a list of source=receiver pairs: "а" is received as "б" and "в" as "г". A name
  // that is not listed, such as "д", keeps its own name.
  props->SetValue("МаппингПереименования", "а=б,в=г");
  // Writing an unknown property raises nothing and stores nothing readable: reading it back gives
  // Null.
  props->SetValue("Неизвестное", 1);
  EXPECT_TRUE(event->Get_Source() == Ref<IInterface>(source));
  EXPECT_EQ(event->Get_Variant(), 3);
  EXPECT_EQ(event->ReceiverName("а"), "б");
  EXPECT_EQ(event->ReceiverName("д"), "д");
  EXPECT_TRUE(props->GetValue("Неизвестное").IsNull());
  // The source has to be a variables object. Another object is refused before the stored reference
  // changes, so the event still answers the earlier source.
  EXPECT_THROW(
      props->SetValue("ПараметрыИсточника", Variant(Ref<IInterface>(MakeRef<TInterfacedObject>()))),
      EInvalidCast);
  EXPECT_TRUE(event->Get_Source() == Ref<IInterface>(source)) << "a refused write keeps the value";
  EXPECT_EQ(props->GetPropNames()->Size(), 5);

  Ref<IComConvertible> convertible = Supports<IComConvertible>(event);
  // The face shows the event's properties as variables. The source in it is the same object, not a
  // converted copy.
  Ref<IVariables> face = Supports<IVariables>(convertible->GetImplementator());
  ASSERT_TRUE(face);
  EXPECT_EQ(face->GetValue("ВариантПрисвоения"), Variant(3));
  EXPECT_EQ(face->GetValue("МаппингПереименования"), Variant("а=б,в=г"));
  EXPECT_TRUE(face->GetValue("ПараметрыИсточника").AsInterface() == Ref<IInterface>(source));
  EXPECT_TRUE(Supports<IVariables>(ValueToComVariant(Variant(event)).AsInterface()))
      << "the event goes out as its face";
  EXPECT_TRUE(ComVariantToValue(Variant(event)).AsInterface() == Ref<IInterface>(event))
      << "coming from a COM caller the event is its native self";
  // The face is an ordinary variables object as far as the way back is concerned, so it becomes a
  // parameter set with the event's values and does not lead back to the event.
  Ref<IParamValues> faceBack =
      ComVariantToValue(Variant(face)).AsInterface()
          ? Supports<IParamValues>(ComVariantToValue(Variant(face)).AsInterface())
          : nullptr;
  ASSERT_TRUE(faceBack) << "the face converted back is a parameter set, not the event";
  EXPECT_EQ(faceBack->Get_Value("ВариантПрисвоения"), Variant(3));
}

TEST_F(VariablesObjectTest, PassParamIfPresentAndTheLayerContext) {
  Ref<IVariables> source = CoVariables::Create();
  source->SetValue("Бюджет", 7);
  Ref<IVariables> receiver = CoVariables::Create();
  receiver->SetValue("Год", 2020);
  // The receiver comes before the source in the constructor. Swapped, the calls below would look
  // for "Бюджет" in the object that lacks it.
  auto event = MakeRef<TAssignParamsEvent>(nullptr, 1, receiver, source);
  PassParamIfPresent(Ref<IAssignParamsEvent>(event), "Бюджет");
  // Copying without checking for presence would overwrite 2020 with the source's answer for a
  // missing name.
  PassParamIfPresent(Ref<IAssignParamsEvent>(event), "Год");
  EXPECT_EQ(receiver->GetValue("Бюджет"), Variant(7));
  EXPECT_EQ(receiver->GetValue("Год"), Variant(2020)) << "a name the source lacks is left alone";

  try {
    // The event factory is not registered at this point, so no event can be obtained. The
    // registration has to stay below this block for the message to be tested.
    CreateContextForLayer(nullptr, source, nullptr);
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "CreateContextForLayer: Не могу получить объект IAssignParamsEvent");
  }
  RegisterAssignParamsEventFactory();
  class TPasser : public TBaseObject, public virtual IController {
   public:
    void Perform(const Ref<IParamValues>& params) override {
      // The layer's handler receives the event as the parameter "ОписаниеПередачи" and moves the
      // values through it; it has no other access to the source or the context here.
      Ref<IAssignParamsEvent> e = params->Get_AsItf<IAssignParamsEvent>("ОписаниеПередачи");
      EXPECT_EQ(e->Get_Variant(), 1);
      // Unlike a newly made event, the one prepared for a layer already has a map when the handler
      // sees it.
      EXPECT_TRUE(e->HasMap());
      PassParamIfPresent(e, "Бюджет");
    }
  };
  auto layer = MakeRef<TEventedObject>();
  // The handler is connected under the event name that CreateContextForLayer raises on the layer,
  // so the two names must agree.
  layer->ConnectController("ПередачаПараметров", Ref<IController>(MakeRef<TPasser>()));
  Ref<IVariables> context = CreateContextForLayer(Ref<IInterface>(layer), source, layer);
  // The context holds just what the handler passed: one name, with none of the event's own
  // properties among the values.
  EXPECT_EQ(context->Count(), 1);
  EXPECT_EQ(context->GetValue("Бюджет"), Variant(7));
  layer->Finalize();
}

}  // namespace
