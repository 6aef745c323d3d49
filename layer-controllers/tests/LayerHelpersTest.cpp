// The layer helpers: the parameter-passing controllers (which group each copies for which
// assignment kind), the two named controllers of unaccepted documents, enumeration dereference
// (single and multi, unknown values, the dereferenced copy of a layer's data) and the indexed
// property accessors of a layer reached through object paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectPath.h"
#include "controllers/VariablesObject.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/conditions/EnumDereference.h"
#include "layer-runtime/conditions/LayerAssignParamsControllers.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerPropertyAccessors.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/Collections.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/HostSystem.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

using TVars = std::vector<std::pair<std::string, Variant>>;

// Adds the variables in the order of the list. Dump writes them by index, so the order of the
// items shows in the texts that the tests compare. An empty list gives an empty set, which some
// cases use as a source that offers nothing.
Ref<IVariables> MakeVars(const TVars& items) {
  Ref<IVariables> vars = CoVariables::Create();
  for (const auto& [name, value] : items) vars->SetValue(name, value);
  return vars;
}

//! "name=value" per variable in the object's order, joined by "; ".
std::string Dump(const Ref<IVariables>& vars) {
  // An empty set gives an empty text, which is how the tables write "nothing was passed". The
  // comparison is exact, so a case fails on an extra variable or on another order, not just on a
  // wrong value.
  std::string text;
  for (int i = 0; i < vars->Count(); ++i) {
    if (!text.empty()) text += "; ";
    const Variant value = vars->GetValueByIndex(i);
    // Null gets its own mark so that a variable passed as Null differs from one passed as an empty
    // string: "КодыСостояний=<null>" against "КодыСостояний=". A variable that was not passed does
    // not appear.
    text += vars->GetName(i) + "=" + (value.IsNull() ? "<null>" : VarToStr(value));
  }
  return text;
}

//! Identifiers for new records of test layers.
class TFakeGenerators : public TInterfacedObject, public virtual IGEN {
 public:
  void GetNextValues(const std::string&, int count, Variant& values) override {
    // The answer is an array with bounds 0 to count - 1. Numbering goes on between calls: a first
    // request for three numbers gives 1, 2, 3 and a following one for two gives 4, 5. The
    // generator name is ignored, so the names share one sequence.
    values = Variant::CreateArray(0, count - 1);
    for (int i = 0; i < count; ++i) values[i] = Variant(++next_);
  }

 private:
  // The last number handed out. It is raised before use, so the first identifier is 1.
  int next_ = 0;
};

//! Lets a layer number its new records.
void GiveGenerators(TLayer& layer) {
  // One instance serves each layer passed here and lives until the process ends. Layers of
  // different tests therefore draw from the same sequence, and a test must not count on a
  // particular generated ID.
  static Ref<TFakeGenerators> generators = MakeRef<TFakeGenerators>();
  layer.Customizer()->SetHostObject(Ref<IInterface>(static_cast<IGEN*>(generators.get())));
}

// Takes the source before the receiver, while the event's constructor takes the receiver first.
// Both have the same type, so a swap would compile and the controllers would then write into the
// set they should read.
Ref<TAssignParamsEvent> MakeEvent(int kind, const Ref<IVariables>& source,
                                  const Ref<IVariables>& receiver) {
  return MakeRef<TAssignParamsEvent>(nullptr, kind, receiver, source);
}

// Puts the event under the name the controllers require; without it they raise, as
// RequiredParameterErrorsNameTheClass shows for TStatesAssignParamsController. The event goes in
// as an interface, so the controller works on the caller's event and the caller can look at its
// receiver afterwards.
Ref<IParamValues> EventParams(const Ref<TAssignParamsEvent>& event) {
  return TParamValues::Create(
      {{"ОписаниеПередачи", Ref<IInterface>(static_cast<IAssignParamsEvent*>(event.get()))}});
}

//! What the receiver holds after a controller handled one parameter passing.
std::string Pass(IController& controller, int kind, const TVars& source,
                 const std::string& map = {}) {
  // The receiver starts empty, so the returned text holds nothing but what the controller wrote.
  // Replacing and keeping earlier values is checked apart, in
  // ReceiverValuesAreReplacedAndOthersKept.
  Ref<IVariables> receiver = CoVariables::Create();
  Ref<TAssignParamsEvent> event = MakeEvent(kind, MakeVars(source), receiver);
  // The map is set only for cases that give one; the others run with the event's own initial
  // state.
  if (!map.empty()) event->Set_Map(map);
  controller.Perform(EventParams(event));
  return Dump(receiver);
}

// ---- Parameter-passing controllers --------------------------------------------------------------

struct TPassCase {
  // Printed when a case fails, since the parameterized test itself is the same for the whole
  // table.
  const char* Title;
  // A factory and not a controller: the table is filled during static initialization, while the
  // controller is made inside the running test, a new one for each case.
  std::function<Ref<IController>()> Make;
  // The assignment kind handed to the event. It decides whether a group is passed: the date group,
  // for example, goes over for kind 1 and not for kinds 2, 3 and 5.
  int Kind;
  TVars Source;
  // The receiver as Dump writes it, in the order in which the controller passes the variables. An
  // empty text means the receiver must stay empty.
  std::string Expected;
  // Comma-separated pairs "receiver name=source name". With "$Layer.Итог=$Layer.Сумма" and a
  // source value of 5 the receiver gets $Layer.Итог=5, and the companion ".Ограничение" moves
  // along under the new name. The table also fixes what is not mapped: a blank source value
  // together with its companion, a source name without the "$Layer." prefix, the prefix in lower
  // case, and kind 3.
  std::string Map = {};
};

template <class T>
std::function<Ref<IController>()> Make() {
  // The lambda captures nothing and makes a new T on each call, so cases that name the same class
  // share no state.
  return [] { return Ref<IController>(MakeRef<T>()); };
}

// A source that holds every parameter some controller passes, so that each case shows exactly
// the group its controller copies.
const TVars kFullSource = {
    {"ТипДатыУнивер", 3},
    {"НачальнаяДата", "01.01.2026"},
    {"КонечнаяДата", "31.12.2026"},
    {"Задачи.ВыбиратьОтклоненные", 1},
    {"$Layer.OwnerUser", 11},
    {"$Layer.ExecuterUser", 12},
    {"ЛицевойСчетЗадачи", 77},
    {"КодыСостояний", "1,2"},
    {"$Layer.FacialAccCls", 5},
    {"$BudgetRef", 2026},
    {"ОбщийКонтекст", "общий"},
    {"$Layer.LayerRef", 400},
    {"$Layer.UpdateGroupIndex", 3},
    {"$System.ВсегдаОбновлятьДеталь", 1},
    {"$System.НеСбрасыватьСсылки", 1},
    {"$FacialAccRights.Disable", 1},
    {"$Version.Контекст", "В1"},
    {"Чужой", "не передается"},
};

// The date group in the order its controller writes it. These texts and kFullSource must stay
// above kPassCases: objects of one source file are initialized from top to bottom, and the table
// copies them while it is being filled.
const std::string kDate = "ТипДатыУнивер=3; НачальнаяДата=01.01.2026; КонечнаяДата=31.12.2026";
const std::string kUsers = "$Layer.OwnerUser=11; $Layer.ExecuterUser=12";

// Gets its cases from kPassCases through the instantiation below the table; a new row there
// becomes a new test without further code.
class AssignParamsTableTest : public ::testing::TestWithParam<TPassCase> {};

TEST_P(AssignParamsTableTest, CopiesExactlyItsGroupForItsKinds) {
  // A reference is enough, because the framework keeps the parameter for as long as the test runs.
  const TPassCase& c = GetParam();
  Ref<IController> controller = c.Make();
  EXPECT_EQ(Pass(*controller, c.Kind, c.Source, c.Map), c.Expected) << c.Title;
}

// clang-format off
const TPassCase kPassCases[] = {
    {"date kind 1", Make<TDateAssignParamsController>(), 1, kFullSource, kDate},
    {"date kind 2", Make<TDateAssignParamsController>(), 2, kFullSource, ""},
    {"date kind 3", Make<TDateAssignParamsController>(), 3, kFullSource, ""},
    {"date kind 5", Make<TDateAssignParamsController>(), 5, kFullSource, ""},
    {"date kind 1, only the start", Make<TDateAssignParamsController>(), 1,
     {{"НачальнаяДата", "01.02.2026"}}, "НачальнаяДата=01.02.2026"},
    {"reject kind 1", Make<TRejectDocAssignParamsController>(), 1, kFullSource,
     "Задачи.ВыбиратьОтклоненные=1"},
    {"reject kind 3", Make<TRejectDocAssignParamsController>(), 3, kFullSource, ""},
    {"reject kind 4", Make<TRejectDocAssignParamsController>(), 4, kFullSource, ""},
    {"user kind 1", Make<TUserAssignParamsController>(), 1, kFullSource, kUsers},
    {"user kind 5", Make<TUserAssignParamsController>(), 5, kFullSource, ""},
    {"user kind 8", Make<TUserAssignParamsController>(), 8, kFullSource, ""},
    {"task account kind 1", Make<TTaskFacialAccClsAssignParamsController>(), 1, kFullSource,
     "$Layer.FacialAccCls=77"},
    {"task account kind 2", Make<TTaskFacialAccClsAssignParamsController>(), 2, kFullSource,
     "$Layer.FacialAccCls=77"},
    {"task account kind 4", Make<TTaskFacialAccClsAssignParamsController>(), 4, kFullSource,
     "$Layer.FacialAccCls=77"},
    {"task account kind 5", Make<TTaskFacialAccClsAssignParamsController>(), 5, kFullSource, ""},
    {"task account kind 8", Make<TTaskFacialAccClsAssignParamsController>(), 8, kFullSource, ""},
    {"task account blank", Make<TTaskFacialAccClsAssignParamsController>(), 1,
     {{"ЛицевойСчетЗадачи", "  "}}, ""},
    {"states kind 1", Make<TStatesAssignParamsController>(), 1, kFullSource, "КодыСостояний=1,2"},
    {"states kind 4", Make<TStatesAssignParamsController>(), 4, kFullSource, "КодыСостояний=1,2"},
    {"states kind 2", Make<TStatesAssignParamsController>(), 2, kFullSource, ""},
    {"states kind 3", Make<TStatesAssignParamsController>(), 3, kFullSource, ""},
    {"states null value is passed", Make<TStatesAssignParamsController>(), 1,
     {{"КодыСостояний", Variant::Null()}}, "КодыСостояний=<null>"},
    // The document state.
    {"state kind 1 without date kind", Make<TStateAssignParamsController>(), 1, {},
     "$Layer.Сотояние=1"},
    {"state kind 1 with date kind", Make<TStateAssignParamsController>(), 1,
     {{"ТипДатыУнивер", 2}, {"ПоказыватьНеутвержденныеДокументыВСправочнике", 1}}, ""},
    {"state kind 1 with blank date kind", Make<TStateAssignParamsController>(), 1,
     {{"ТипДатыУнивер", " "}}, "$Layer.Сотояние=1"},
    {"state kind 1 showing not accepted", Make<TStateAssignParamsController>(), 1,
     {{"ПоказыватьНеутвержденныеДокументыВСправочнике", 1}},
     "$Layer.Сотояние=2; ПоказыватьНеутвержденныеДокументыВСправочнике=1"},
    {"state kind 1 not showing", Make<TStateAssignParamsController>(), 1,
     {{"ПоказыватьНеутвержденныеДокументыВСправочнике", 0}}, "$Layer.Сотояние=1"},
    {"state kind 3 star", Make<TStateAssignParamsController>(), 3,
     {{"$Filter.ОтключитьФильтрациюСправочниковПоСостоянию", "*"}},
     "$Filter.ОтключитьФильтрациюСправочниковПоСостоянию=1; "
     "$Filter.ОтключитьФильтрациюСправочникаПоСостоянию=1"},
    {"state kind 3 not a star", Make<TStateAssignParamsController>(), 3,
     {{"$Filter.ОтключитьФильтрациюСправочниковПоСостоянию", 1}}, ""},
    {"state kind 3 without switch", Make<TStateAssignParamsController>(), 3, {}, ""},
    {"state kind 2", Make<TStateAssignParamsController>(), 2, {{"ТипДатыУнивер", 2}},
     "$Layer.Сотояние=1"},
    {"state kind 4", Make<TStateAssignParamsController>(), 4, {}, "$Layer.Сотояние=1"},
    {"state kind 5", Make<TStateAssignParamsController>(), 5, {}, ""},
    {"state kind 6", Make<TStateAssignParamsController>(), 6, {}, ""},
    // The layer's fields and the context groups.
    {"fields kind 1", Make<TLayerFieldsAssignParamsController>(), 1, kFullSource,
     "$Layer.FacialAccCls=5; $BudgetRef=2026; ОбщийКонтекст=общий"},
    {"fields kind 2", Make<TLayerFieldsAssignParamsController>(), 2, kFullSource,
     "$Layer.FacialAccCls=5; $BudgetRef=2026; ОбщийКонтекст=общий"},
    {"fields kind 3", Make<TLayerFieldsAssignParamsController>(), 3, kFullSource,
     "$Layer.FacialAccCls=5; $BudgetRef=2026; $FacialAccRights.Disable=1; $Version.Контекст=В1; "
     "ОбщийКонтекст=общий"},
    {"fields kind 5", Make<TLayerFieldsAssignParamsController>(), 5, kFullSource,
     "$System.ВсегдаОбновлятьДеталь=1; $System.НеСбрасыватьСсылки=1; $FacialAccRights.Disable=1; "
     "$Version.Контекст=В1; ОбщийКонтекст=общий"},
    {"fields kind 6", Make<TLayerFieldsAssignParamsController>(), 6, kFullSource,
     "$Layer.LayerRef=400; $Layer.UpdateGroupIndex=3; $BudgetRef=2026; ОбщийКонтекст=общий"},
    {"fields kind 7", Make<TLayerFieldsAssignParamsController>(), 7, kFullSource,
     "$BudgetRef=2026; ОбщийКонтекст=общий"},
    {"fields kind 8", Make<TLayerFieldsAssignParamsController>(), 8, kFullSource,
     "$Layer.FacialAccCls=5; $BudgetRef=2026; ОбщийКонтекст=общий"},
    {"fields mapping kind 1", Make<TLayerFieldsAssignParamsController>(), 1,
     {{"$Layer.Сумма", 5}, {"$Layer.Сумма.Ограничение", ">3"}, {"$Layer.Пусто", "  "},
      {"$Layer.Пусто.Ограничение", "x"}, {"Код", 9}},
     "$Layer.Итог=5; $Layer.Итог.Ограничение=>3", "$Layer.Итог=$Layer.Сумма,$Layer.Код=Код,"
                                                   "$Layer.Нет=$Layer.Пусто"},
    {"fields mapping kind 3", Make<TLayerFieldsAssignParamsController>(), 3,
     {{"$Layer.Сумма", 5}}, "", "$Layer.Итог=$Layer.Сумма"},
    {"fields mapping lower case", Make<TLayerFieldsAssignParamsController>(), 1,
     {{"$layer.Сумма", 5}}, "", "$Layer.Итог=$layer.Сумма"},
    {"history kind 1", Make<TLayerFieldsAssignParamsController>(), 1,
     {{"$NSI.History", 0}, {"$NSI.History.view", 2}, {"$NSI.History.showupdates", 1},
      {"$NSI.History.MarkChangesFrom", "01.01.2026"}, {"$NSIParam.FullRequestHistory", 1}},
     "$NSI.History=1; $NSI.History.view=2; $NSI.History.showupdates=1; "
     "$NSI.History.MarkChangesFrom=01.01.2026; $NSIParam.FullRequestHistory=1"},
    {"history kind 3", Make<TLayerFieldsAssignParamsController>(), 3,
     {{"$NSI.History", 0}, {"$NSI.History.view", 2}, {"$NSI.History.showupdates", 1}},
     "$NSI.History=1; $NSI.History.view=2"},
    {"history kind 8", Make<TLayerFieldsAssignParamsController>(), 8,
     {{"$NSI.History", 1}, {"$NSI.History.showupdates", 1}},
     "$NSI.History=1; $NSI.History.showupdates=1"},
    {"history kind 5", Make<TLayerFieldsAssignParamsController>(), 5,
     {{"$NSI.History", 1}, {"$NSI.History.view", 2}}, ""},
    {"history switch blank", Make<TLayerFieldsAssignParamsController>(), 1,
     {{"$NSI.History", ""}, {"$NSI.History.view", 2}}, ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, AssignParamsTableTest, ::testing::ValuesIn(kPassCases));

TEST(AssignParamsControllersTest, ReceiverValuesAreReplacedAndOthersKept) {
  // One name is also in the source and the other is not. The controller must overwrite $BudgetRef,
  // 1 becoming 2026, in its place, and must not clear the receiver first, or "Своё" would be lost.
  Ref<IVariables> receiver = MakeVars({{"$BudgetRef", 1}, {"Своё", "x"}});
  Ref<TAssignParamsEvent> event = MakeEvent(1, MakeVars({{"$BudgetRef", 2026}}), receiver);
  TLayerFieldsAssignParamsController controller;
  controller.Perform(EventParams(event));
  EXPECT_EQ(Dump(receiver), "$BudgetRef=2026; Своё=x");
}

TEST(AssignParamsControllersTest, RequiredParameterErrorsNameTheClass) {
  TStatesAssignParamsController states;
  // The message starts with the class name and ends with the missing parameter, and the whole text
  // is compared. A change of the wording or of the class name therefore has to be made here too.
  EXPECT_THAT(
      [&] { states.Perform(TParamValues::Create()); },
      testing::ThrowsMessage<std::exception>(
          "TStatesAssignParamsController: не задан обязательный параметр \"ОписаниеПередачи\""));
  // This controller needs two parameters. Each call below gives just one of them, so each message
  // can only speak of the other, whatever the order in which the controller checks them.
  TAllowNotAcceptedStateForCalulate calculate;
  EXPECT_THAT(
      [&] {
        calculate.Perform(TParamValues::Create({{"ВариантПрисвоения", 1}}));
      },
      testing::ThrowsMessage<std::exception>(
          "TAllowNotAcceptedStateForCalulate: не задан обязательный параметр "
          "\"ПараметрыПриемника\""));
  EXPECT_THAT(
      [&] {
        calculate.Perform(TParamValues::Create(
            {{"ПараметрыПриемника", Variant(Ref<IInterface>(CoVariables::Create()))}}));
      },
      testing::ThrowsMessage<std::exception>(
          "TAllowNotAcceptedStateForCalulate: не задан обязательный параметр "
          "\"ВариантПрисвоения\""));
}

//! The receiver after the reference-book controller answered a passing of `kind` for `field`.
std::string AllowForHandbook(int kind, const std::string& field, const std::string& allowed) {
  // Both variable sets start empty, so whatever the receiver holds at the end was put there by the
  // controller itself and not copied from the source.
  Ref<IVariables> receiver = CoVariables::Create();
  Ref<TAssignParamsEvent> event = MakeEvent(kind, CoVariables::Create(), receiver);
  Ref<IParamValues> eventParams = EventParams(event);
  // The field name is a parameter beside the event, not a part of it. It has to be set before the
  // parameters are handed over below.
  eventParams->Set_Value("ИмяПоля", field);
  TAllowNotAcceptedStateForHandbook controller;
  // Two levels of parameters: the controller gets its own setting, the list of allowed fields, and
  // the complete parameters of the event as one nested object. It has to unpack the latter to
  // reach the event and the field name.
  controller.Perform(TParamValues::Create(
      {{"ПараметрыСобытия", Ref<IInterface>(eventParams)}, {"ДоступныеПоля", allowed}}));
  return Dump(receiver);
}

TEST(AssignParamsControllersTest, HandbookControllerMatchesWholeFieldNamesOfReferenceBooks) {
  // What the receiver holds when the field is allowed. The cases expect it only for kind 3; kinds
  // 1 and 5 leave the receiver empty even when the field is in the list.
  const std::string shown = "ПоказыватьНеутвержденныеДокументыВСправочнике=1";
  // The list is split at commas and its parts are compared without regard to case, for Cyrillic
  // letters as well. "NAME, CODE" does not match "code" because its second part is " CODE" with a
  // leading blank, and "CodeExt" does not match because a common beginning is not enough.
  struct TCase {
    int Kind;
    const char* Field;
    const char* Allowed;
    std::string Expected;
  } cases[] = {
      {3, "Code", "Name,Code", shown},
      {3, "code", "NAME, CODE", ""},  // names are compared whole, blanks included
      {3, "code", "Name,CODE", shown},
      {3, "Документ", "документ", shown},
      {3, "Code", "CodeExt", ""},
      {3, "Code", "", ""},
      {1, "Code", "Code", ""},
      {5, "Code", "Code", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(AllowForHandbook(c.Kind, c.Field, c.Allowed), c.Expected)
        << c.Kind << " " << c.Field << " in " << c.Allowed;
  TAllowNotAcceptedStateForHandbook controller;
  // Unlike the two controllers in the test above, this one passes over a call without parameters
  // in silence.
  EXPECT_NO_THROW(controller.Perform(TParamValues::Create()));
}

TEST(AssignParamsControllersTest, CalculateControllerDropsStateOnlyForLayersWithoutDateKind) {
  // For kind 1 the date kind in the receiver decides. If it is absent, the state is removed when
  // present and the date kind is added as 0; if it is there, as with the value 2, both variables
  // stay as they are. For kinds 3 and 5 the receiver is not changed, so an empty one stays empty.
  struct TCase {
    int Kind;
    TVars Receiver;
    std::string Expected;
  } cases[] = {
      {1, {{"$Layer.Сотояние", 1}, {"Другое", 5}}, "Другое=5; ТипДатыУнивер=0"},
      {1, {}, "ТипДатыУнивер=0"},
      {1, {{"$Layer.Сотояние", 1}, {"ТипДатыУнивер", 2}}, "$Layer.Сотояние=1; ТипДатыУнивер=2"},
      {3, {{"$Layer.Сотояние", 1}}, "$Layer.Сотояние=1"},
      {5, {}, ""},
  };
  TAllowNotAcceptedStateForCalulate controller;
  for (const TCase& c : cases) {
    // Passed as an interface and changed in place: the controller returns nothing, and the result
    // is read from this same object after the call.
    Ref<IVariables> receiver = MakeVars(c.Receiver);
    controller.Perform(
        TParamValues::Create({{"ВариантПрисвоения", c.Kind},
                              {"ПараметрыПриемника", Variant(Ref<IInterface>(receiver))}}));
    EXPECT_EQ(Dump(receiver), c.Expected) << c.Kind;
  }
}

TEST(AssignParamsControllersTest, CalculateControllerAnswersTheEventsOwnProperties) {
  // Connected to "ПередачаПараметров" through the event's variables face.
  Ref<IVariables> receiver = MakeVars({{"$Layer.Сотояние", 1}});
  // The source is empty on purpose. The controller works on the receiver alone, so the outcome
  // must be that of a direct call with the same receiver.
  Ref<TAssignParamsEvent> event = MakeEvent(1, CoVariables::Create(), receiver);
  Ref<IParamValues> params = TParamValues::Create();
  // The event answers under the very names that the controller requires, so its values can be
  // copied over without renaming. If either side renamed a property, the controller would raise
  // for a missing parameter.
  for (const char* name : {"ВариантПрисвоения", "ПараметрыПриемника"})
    params->Set_Value(name, event->GetValue(name));
  TAllowNotAcceptedStateForCalulate controller;
  controller.Perform(params);
  EXPECT_EQ(Dump(receiver), "ТипДатыУнивер=0");
}

// ---- Enumeration dereference --------------------------------------------------------------------

//! The values of an enumeration as the enumeration store hands them out, indexed by "Val".
Ref<TStaticSet> EnumValues(const std::vector<std::pair<int, std::string>>& values) {
  // The set copies the layout the dereference looks into: "Val" is what a record stores and "Name"
  // is the text that replaces it. "ID" only counts the rows in load order and "EnumRef" is 1
  // throughout.
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("EnumRef", ftInteger);
  set->CreateField("Val", ftInteger);
  set->CreateField("Name", ftString, 100);
  set->Open();
  // For the values 1 A, 2 B, 4 C the rows are stored as C, B, A with the IDs 1, 2, 3, and the
  // index below makes the walk A, B, C. Code that walked by load order or by ID would give the
  // names of a multi-enumeration in reverse.
  int id = 0;
  // Stored in reverse so that the index, not the load order, gives the walk order.
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(++id);
    set->FieldByName("EnumRef")->SetAsInteger(1);
    set->FieldByName("Val")->SetAsInteger(it->first);
    set->FieldByName("Name")->SetAsString(it->second);
    set->Post();
  }
  // The order matters beyond the look of the result: a multi-enumeration pairs bits with row
  // positions. Without the index, bit 0 would choose C instead of A.
  set->SetIndexFieldNames("Val");
  return set;
}

//! A record with an integer source and a name destination holding `before`.
Ref<TStaticSet> Record(const Variant& source, const Variant& before) {
  // Makes a set with a single record and leaves it unposted, so the dereference can write to the
  // destination field at once. The tests keep the returned set for as long as they use its fields.
  auto set = MakeRef<TStaticSet>();
  set->CreateField("Source", ftInteger);
  set->CreateField("Destination", ftString, 8192);
  set->Open();
  set->Append();
  set->FieldByName("Source")->SetValue(source);
  set->FieldByName("Destination")->SetValue(before);
  return set;
}

// One dereference with the destination before and after. Kind 18 runs the multi-enumeration class
// and the other kind, 8, the single one.
struct TDereferenceCase {
  int Kind;
  Variant Source;
  Variant Before;
  Variant Expected;
};

TEST(EnumDereferenceTest, NamesOfEnumerationAndMultiEnumerationValues) {
  // The values 1, 2, 4 suit both classes. For the single one 4 is looked up as a value and finds
  // C; for the multi one 4 is bit 2 and chooses the third row, again C. A source of 5 has no
  // single value here but sets bits 0 and 2 and gives "A; C".
  const std::vector<std::pair<int, std::string>> abc = {{1, "A"}, {2, "B"}, {4, "C"}};
  // The two classes differ when nothing is found. The single one leaves the destination alone, so
  // "был" survives the unknown value 9. The multi one writes its list even when that is empty, so
  // "был" becomes an empty text for 0 and for 8.
  const TDereferenceCase cases[] = {
      {8, 2, "был", "B"},
      {8, 4, Variant::Null(), "C"},
      {8, 9, "был", "был"},                      // not among the values: kept
      {8, Variant::Null(), "был", "был"},        // nothing to look up
      {8, 0, Variant::Null(), Variant::Null()},  // kept as it was
      {18, 5, "был", "A; C"},                    // bits 0 and 2: first and third row
      {18, 7, "", "A; B; C"},
      {18, 2, "", "B"},
      {18, 0, "был", ""},
      {18, int32_t(0x80000000u), "был", ""},  // bit 31 never chooses
      {18, int32_t(0x80000004u), "", "C"},
      {18, 8, "был", ""},  // a bit beyond the rows
  };
  for (const TDereferenceCase& c : cases) {
    // A new record for each case, so that a destination kept by one case cannot be taken for the
    // result of the next. It is declared before the dereference and so destroyed after it, which
    // keeps the fields alive while the dereference refers to them.
    Ref<TStaticSet> record = Record(c.Source, c.Before);
    std::unique_ptr<TEnumDereference> dereference;
    if (c.Kind == 18)
      dereference = std::make_unique<TMultiEnumDereference>(c.Kind, EnumValues(abc),
                                                            record->FieldByName("Destination"),
                                                            record->FieldByName("Source"));
    else
      dereference = std::make_unique<TEnumDereference>(c.Kind, EnumValues(abc),
                                                       record->FieldByName("Destination"),
                                                       record->FieldByName("Source"));
    dereference->Apply();
    const Variant result = record->FieldByName("Destination")->Value();
    // Null is tested by itself and not as text, so that an empty string does not satisfy a case in
    // which the destination has to stay Null.
    if (c.Expected.IsNull())
      EXPECT_TRUE(result.IsNull()) << c.Kind << " " << VarToStr(c.Source);
    else
      EXPECT_EQ(VarToStr(result), VarToStr(c.Expected)) << c.Kind << " " << VarToStr(c.Source);
  }
}

TEST(EnumDereferenceTest, MultiEnumerationBitsRepeatEveryThirtyTwoRows) {
  std::vector<std::pair<int, std::string>> values;
  // 34 rows, two more than an integer has bits, with the values 1 to 34. The value of a row is no
  // longer its bit weight: row 2 holds 3 but belongs to bit 2, whose weight is 4. This shows that
  // the position counts, taken modulo 32.
  for (int i = 0; i < 34; ++i) values.push_back({i + 1, "V" + std::to_string(i)});
  // Bit 0 chooses rows 0 and 32; bit 1 rows 1 and 33; bit 31 would be row 31 but never chooses.
  Ref<TStaticSet> record = Record(int32_t(0x80000003u), Variant::Null());
  TMultiEnumDereference dereference(18, EnumValues(values), record->FieldByName("Destination"),
                                    record->FieldByName("Source"));
  dereference.Apply();
  EXPECT_EQ(record->FieldByName("Destination")->AsString(), "V0; V1; V32; V33");
}

TEST(EnumDereferenceTest, WithoutSourceTheCopiedValueIsRead) {
  // A pump copies the integer into the name field as text: the dereference reads it there.
  Ref<TStaticSet> record = Record(Variant::Null(), "2");
  // The source is given as nil, and the record's own Source field is Null as well. The number can
  // therefore come only from the destination: the text "2" is read as 2, looked up and replaced by
  // "B" in the same field.
  TEnumDereference single(8, EnumValues({{1, "A"}, {2, "B"}}), record->FieldByName("Destination"),
                          nullptr);
  single.Apply();
  EXPECT_EQ(record->FieldByName("Destination")->AsString(), "B");
  Ref<TStaticSet> multi = Record(Variant::Null(), "3");
  // The same for the bits: the text "3" is read as 3, so bits 0 and 1 choose both rows.
  TMultiEnumDereference both(18, EnumValues({{1, "A"}, {2, "B"}}),
                             multi->FieldByName("Destination"), nullptr);
  both.Apply();
  EXPECT_EQ(multi->FieldByName("Destination")->AsString(), "A; B");
}

TEST(EnumDereferenceTest, ListsApplyInOrderAsAPumpHook) {
  auto source = MakeRef<TStaticSet>();
  source->CreateField("Kind", ftInteger);
  source->CreateField("Kinds", ftInteger);
  source->Open();
  // Three pairs for three outcomes. 1 and 3 are both resolved, to "один" and "x; y". In the second
  // pair the 0 chooses no flag and leaves an empty text. In the third, 7 is not in the enumeration
  // and stays as the text "7", while 4 is bit 2 and gives "z".
  for (auto [kind, kinds] : {std::pair{1, 3}, std::pair{2, 0}, std::pair{7, 4}}) {
    source->Append();
    source->FieldByName("Kind")->SetAsInteger(kind);
    source->FieldByName("Kinds")->SetAsInteger(kinds);
    source->Post();
  }
  // The same field names as in the source but as text, wide enough for joined names. The pump can
  // match the fields by name, and the dereference then finds room to put a name where the number
  // was.
  auto copy = MakeRef<TStaticSet>();
  copy->CreateField("Kind", ftString, 8192);
  copy->CreateField("Kinds", ftString, 8192);
  copy->Open();
  // Each entry refers to a field of the copy, so the copy has to have its fields before the list
  // is filled.
  TEnumDereferenceList list;
  list.push_back(std::make_unique<TEnumDereference>(8, EnumValues({{1, "один"}, {2, "два"}}),
                                                    copy->FieldByName("Kind"), nullptr));
  list.push_back(std::make_unique<TMultiEnumDereference>(
      18, EnumValues({{1, "x"}, {2, "y"}, {4, "z"}}), copy->FieldByName("Kinds"), nullptr));
  // The hook carries the address of the local list. It is set just before the pump, which calls it
  // for the records it copies, and removed right after, so the copy does not keep a pointer to a
  // list that may be gone.
  copy->OnPumpRecord = {&Uenumdereference::ApplyEnumDereferencesHook, &list};
  copy->PumpData(*source);
  copy->OnPumpRecord = {};
  std::vector<std::string> rows;
  for (copy->First(); !copy->Eof(); copy->Next())
    rows.push_back(copy->FieldByName("Kind")->AsString() + "|" +
                   copy->FieldByName("Kinds")->AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"один|x; y", "два|", "7|z"}));
  // The pumped records count as loaded data, although the hook rewrote their fields on the way.
  // Otherwise a copy made only for showing names would report changes waiting to be saved.
  EXPECT_FALSE(copy->UpdatesPending());
}

// ---- Property accessors over a layer ------------------------------------------------------------

class LayerAccessorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The description is made once and shared by the tests of this fixture, while each test gets a
    // new layer. A test may change the records freely but must leave the description alone.
    // "Строки" is the field that gives the layer its one detail.
    if (!description_)
      description_ = MakeTestDescription("Тест.Аксессоры", {{"ID", 1, 0, "", ""},
                                                            {"Name", 3, 2, "", ""},
                                                            {"Sum", 2, 2, "", ""},
                                                            {"Строки", 14, 2, "", "Тест.Строки"}});
    layer_ = TLayer::Create(description_, 0, 0);
    // Given before records are added, so that the layer has a source of identifiers by the time a
    // test appends one.
    GiveGenerators(*layer_);
    layer_->OpenEmpty();
  }
  // Posts the record, so the data set is back in browse state with the new record current. Tests
  // that want an earlier record have to move there themselves.
  void AddRow(int id, const std::string& name, double sum) {
    TStaticSet& data = *layer_->GetData();
    data.Append();
    data.FieldByName("ID")->SetAsInteger(id);
    data.FieldByName("Name")->SetAsString(name);
    data.FieldByName("Sum")->SetAsFloat(sum);
    data.Post();
  }
  // Reads through the layer's ILayer face, as an object path does. Paths have two forms,
  // "Поле.Sum" and "Поле[Name]", and both end at the accessor of the indexed property named first.
  Variant Path(const std::string& path) {
    return Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(static_cast<ILayer*>(layer_.get()))),
                                       path);
  }
  // Turns a list of name records into a map from name to value. The map sorts by name and keeps
  // one entry per name, so tests that care for the order read the list itself. The entry types are
  // appended to `kinds` in list order; pass nullptr when they are of no interest.
  static std::map<std::string, Variant> Records(const Ref<IList>& list, std::vector<int>* kinds) {
    std::map<std::string, Variant> records;
    for (int i = 0; i < list->Size(); ++i) {
      Ref<IParamValues> record = Supports<IParamValues>(list->Get(i));
      records[record->Get_AsString("Name")] = record->Get_Value("Object");
      if (kinds) kinds->push_back(record->Get_AsInteger("Type"));
    }
    return records;
  }

  // Stays alive between tests, unlike the layer below, which SetUp replaces each time.
  static inline Ref<ILayerDescription> description_;
  Ref<TLayer> layer_;
};

TEST_F(LayerAccessorsTest, FieldPathsReadTheCurrentRecord) {
  EXPECT_TRUE(Path("Поле.Sum").IsNull()) << "an empty layer has no values";
  AddRow(1, "первая", 10.5);
  AddRow(2, "вторая", 20);
  // Appending left the second record current. Without this step the first checks would read 20 and
  // "вторая".
  layer_->GetData()->First();
  EXPECT_EQ(Path("Поле.Sum").AsDouble(), 10.5);
  EXPECT_EQ(Path("Поле[Name]").AsString(), "первая");
  EXPECT_EQ(Path("Поле.name").AsString(), "первая");  // field names ignore case
  layer_->GetData()->Next();
  EXPECT_EQ(Path("Поле.Name").AsString(), "вторая");
  EXPECT_TRUE(Path("Поле.НетТакого").IsNull());
  // Closing is the last step because the data set has no records to read afterwards. Reading a
  // field then gives Null, as for an empty layer or an unknown name, and does not raise.
  layer_->GetData()->Close();
  EXPECT_TRUE(Path("Поле.Name").IsNull()) << "a closed layer has no values";
}

TEST_F(LayerAccessorsTest, WritingAFieldPutsTheRecordIntoEditWithoutPosting) {
  AddRow(1, "первая", 10);
  TStaticSet& data = *layer_->GetData();
  // The starting state is asserted because the next checks rest on it: only from browse does a
  // change to dsEdit show that the write itself opened the record.
  ASSERT_EQ(data.State(), dsBrowse);
  const Variant layer(Ref<IInterface>(static_cast<ILayer*>(layer_.get())));
  Uobjectpath::SetValueByPath(layer, "Поле.Sum", 7);
  EXPECT_EQ(data.State(), dsEdit);
  EXPECT_EQ(data.FieldByName("Sum")->AsFloat(), 7);
  // The second write finds the record already in edit and joins the same change. One Cancel
  // therefore takes back both, the sum from 7 to 10 and the name to "первая".
  Uobjectpath::SetValueByPath(layer, "Поле.Name", "другая");
  EXPECT_EQ(data.State(), dsEdit);
  data.Cancel();
  EXPECT_EQ(data.FieldByName("Sum")->AsFloat(), 10) << "the write was not posted";
  EXPECT_EQ(data.FieldByName("Name")->AsString(), "первая");

  // Nothing is written to an empty data set or to a field it lacks.
  Uobjectpath::SetValueByPath(layer, "Поле.НетТакого", 1);
  // A field that does not exist must not even open the record for editing, so the state is checked
  // and not only the values.
  EXPECT_EQ(data.State(), dsBrowse);
  // Removes the only record. A write that went ahead would have to add one, which the unchanged
  // browse state rules out.
  data.Delete();
  Uobjectpath::SetValueByPath(layer, "Поле.Sum", 1);
  EXPECT_EQ(data.State(), dsBrowse);
}

TEST_F(LayerAccessorsTest, FieldNamesListTheFieldsInOrder) {
  TDatasetFieldsAccessor accessor(layer_->GetData());
  std::vector<int> kinds;
  std::vector<std::string> names;
  Ref<IList> list = accessor.GetPropNames();
  // Names are collected straight from the list, because the map made by Records would sort them
  // and hide the field order.
  for (int i = 0; i < list->Size(); ++i)
    names.push_back(Supports<IParamValues>(list->Get(i))->Get_AsString("Name"));
  // Taken while the layer has no record: the names are there all the same, and the values are
  // Null. The same call after AddRow gives the values of the current record.
  std::map<std::string, Variant> empty = Records(list, &kinds);
  // An assertion and not an expectation, since the first name is read by index below.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.size(), size_t(layer_->GetData()->FieldCount()));
  EXPECT_EQ(names[0], layer_->GetData()->Fields(0)->FieldName());
  EXPECT_TRUE(empty["Sum"].IsNull());
  for (int kind : kinds) EXPECT_EQ(kind, Ulayeraccessors::kFieldEntry);
  AddRow(3, "третья", 30);
  std::map<std::string, Variant> filled = Records(accessor.GetPropNames(), nullptr);
  EXPECT_EQ(filled["Name"].AsString(), "третья");
  EXPECT_EQ(filled["Sum"].AsDouble(), 30);
}

TEST_F(LayerAccessorsTest, LayerListsItsIndexedPropertiesAsAccessors) {
  AddRow(1, "первая", 10);
  std::vector<int> kinds;
  Ref<IList> props = layer_->EnumProps();
  std::map<std::string, Variant> records;
  std::map<std::string, int> kindOf;
  // Keeps name, value and type of each property, since the checks below need the type by name and
  // not, as Records gives it, by position.
  for (int i = 0; i < props->Size(); ++i) {
    Ref<IParamValues> record = Supports<IParamValues>(props->Get(i));
    records[record->Get_AsString("Name")] = record->Get_Value("Object");
    kindOf[record->Get_AsString("Name")] = record->Get_AsInteger("Type");
  }
  for (const char* name : {"Детализация", "Поле", "Справочник"}) {
    EXPECT_EQ(kindOf[name], ptCollection) << name;
    EXPECT_TRUE(Supports<IObjectPropsAccessor>(records[name].AsInterface())) << name;
  }
  EXPECT_EQ(kindOf["КоличествоДетализаций"], ptInteger);
  // The count is the number of detail fields in the description, which is 1 here. Both ways of
  // reading it, through the property list and by name, must agree.
  EXPECT_EQ(records["КоличествоДетализаций"].AsInteger(), 1);
  EXPECT_EQ(layer_->GetValue("КоличествоДетализаций").AsInteger(), 1);
  auto fields = Supports<IObjectPropsAccessor>(records["Поле"].AsInterface());
  EXPECT_EQ(fields->GetValue("Name").AsString(), "первая");
  auto books = Supports<TLayerHandbookAccessor>(records["Справочник"].AsInterface());
  ASSERT_TRUE(books);
  // The two ways to the reference books differ in this flag: the accessor handed out in the
  // property list has it set, while the one fetched by name through GetAccessor does not.
  EXPECT_TRUE(books->Listed());
  Ref<IObjectPropsAccessor> own;
  ASSERT_TRUE(layer_->GetAccessor("Справочник", own));
  EXPECT_FALSE(Supports<TLayerHandbookAccessor>(own)->Listed());
  EXPECT_FALSE(layer_->GetAccessor("Алиас", own)) << "plain properties have no accessor";
}

TEST_F(LayerAccessorsTest, DetailsOfTheLayerAreNamedByItsDetailFields) {
  EXPECT_EQ(layer_->DetailsCount(), 1);
  EXPECT_EQ(layer_->GetDetailNames(0), "Строки");
  // The name is a valid one, so it is the lack of records that raises. A detail belongs to a
  // record of its master, and the layer is still empty.
  EXPECT_THAT(
      [&] { Path("Детализация.Строки"); },
      testing::ThrowsMessage<std::exception>(
          "TLayer.GetDetail: слой не содержит записей, поэтому детализация слоя не может быть "
          "получена"));
  // With a record present the check for records passes, and an unknown name now reaches its own
  // message, which quotes the layer's alias and the name asked for.
  AddRow(1, "первая", 10);
  EXPECT_THAT([&] { Path("Детализация.Нет"); },
              testing::ThrowsMessage<std::exception>("Слой \"" + description_->Alias() +
                                                     "\" не имеет детализации с именем \"Нет\""));
  // The detail cannot be made: the names list marks it as an entry that failed.
  TLayerDetailsAccessor accessor(Ref<ILayer>(static_cast<ILayer*>(layer_.get())));
  std::vector<int> kinds;
  std::map<std::string, Variant> records = Records(accessor.GetPropNames(), &kinds);
  // Listing must not stop at a detail that cannot be got. The error is turned into an entry whose
  // value is a message, so the name still appears in the list.
  ASSERT_EQ(kinds, std::vector<int>{Ulayeraccessors::kFailedEntry});
  EXPECT_EQ(records["Строки"].AsString(), "Ошибка при получении детализации!");
}

TEST_F(LayerAccessorsTest, ReferenceBooksThatNoFieldServesRaiseWithTheLayersAlias) {
  // The field exists and the record is there; what is lacking is a reference book behind the
  // field.
  AddRow(1, "первая", 10);
  const std::string message =
      "Не удалось получить справочник Name для слоя " + description_->Alias();
  // The three spellings raise the same text: the prefixes "@" and "*" tell how to fetch the book
  // and are taken off before the name goes into the message.
  EXPECT_THAT([&] { Path("Справочник.Name"); }, testing::ThrowsMessage<std::exception>(message));
  EXPECT_THAT([&] { Path("Справочник[@Name]"); }, testing::ThrowsMessage<std::exception>(message));
  // Without bit 0 of the options "*" reads like the plain name.
  EXPECT_THAT([&] { Path("Справочник[*Name]"); }, testing::ThrowsMessage<std::exception>(message));
  TLayerHandbookAccessor accessor(Ref<ILayer>(static_cast<ILayer*>(layer_.get())), false);
  // An empty name asks for no book and gives Null, in contrast to an unknown name, which raises.
  EXPECT_TRUE(accessor.GetValue("").IsNull());
  // The customizer keeps its list of linked fields: the layer has none.
  Ref<IList> names = accessor.GetPropNames();
  // The list itself must exist. An empty list says that there are no linked fields, which is not
  // the same as having no list.
  ASSERT_TRUE(names);
  EXPECT_EQ(names->Size(), 0);
}

// ---- Accessors over layers that answer details and reference books ------------------------------

//! A layer whose details and reference books are given by the test.
class TScriptedLayer : public TLayer {
 public:
  std::map<std::string, Ref<ILayer>> Details;  // nil: getting it raises
  // By field name: the book and whether it stands on the record that the field refers to.
  std::map<std::string, std::pair<Ref<ILayer>, bool>> Books;

  int DetailsCount() override { return static_cast<int>(Details.size()); }
  // The index is ignored and the names come in one string, such as "Плохая, Строки". The blank
  // after the comma is deliberate, as it makes the accessor trim the parts. The map sorts by name,
  // which puts "Плохая" first and fixes the order in the list test.
  std::string GetDetailNames(uint32_t) override {
    std::string names;
    for (const auto& [name, detail] : Details) names += (names.empty() ? "" : ", ") + name;
    return names;
  }
  Ref<ILayer> GetDetail(const std::string& name, int mode, bool byOldValues) override {
    // The accessor has to ask for the plain detail of the current values. A call with other
    // arguments fails the test here, at its source.
    EXPECT_EQ(mode, 0);
    EXPECT_FALSE(byOldValues);
    auto it = Details.find(name);
    // A name that is missing and a name with a nil layer raise alike. The second lets a detail be
    // announced by GetDetailNames and still fail when fetched.
    if (it == Details.end() || !it->second) throw EBaseException("нет детали " + name);
    return it->second;
  }
  Ref<ILayer> GetLinkedLayer(const std::string& fieldName, bool& positioned) override {
    // Counted before the lookup, so that failed requests count too. The test of the proxied read
    // uses this to show that the layer was not asked.
    ++LinkedAsked;
    auto it = Books.find(fieldName);
    // `positioned` is written in both cases; for an unknown field it is false and the layer
    // returned is nil.
    positioned = it != Books.end() && it->second.second;
    return it == Books.end() ? nullptr : it->second.first;
  }
  int LinkedAsked = 0;
};

Ref<TScriptedLayer> ScriptedLayer() {
  Ref<TScriptedLayer> layer = MakeRef<TScriptedLayer>();
  // The layer is built directly and not through TLayer::Create, so it has to be initialized by
  // hand. It has no description, hence the empty alias at the end of a message expected below.
  layer->Initialize();
  return layer;
}

Ref<ILayer> AsLayer(const Ref<TScriptedLayer>& layer) {
  return Ref<ILayer>(static_cast<ILayer*>(layer.get()));
}

TEST(LayerAccessorsScriptedTest, DetailsListGivesTheDetailOrAFailedEntry) {
  Ref<TScriptedLayer> layer = ScriptedLayer();
  Ref<TScriptedLayer> rows = ScriptedLayer();
  layer->Details = {{"Плохая", nullptr}, {"Строки", AsLayer(rows)}};
  TLayerDetailsAccessor accessor(AsLayer(layer));
  // Compared as interfaces, so it has to be the very same object and not an equal one.
  EXPECT_EQ(accessor.GetValue("Строки").AsInterface(), Ref<IInterface>(AsLayer(rows)));
  EXPECT_THAT([&] { accessor.GetValue("Плохая"); },
              testing::ThrowsMessage<std::exception>("нет детали Плохая"));
  // The same failing detail as above, but here the error stays inside: GetValue passes the
  // exception on, while the listing turns it into an entry and goes on to the next name.
  Ref<IList> list = accessor.GetPropNames();
  ASSERT_EQ(list->Size(), 2);
  Ref<IParamValues> bad = Supports<IParamValues>(list->Get(0));
  EXPECT_EQ(bad->Get_AsString("Name"), "Плохая");
  EXPECT_EQ(bad->Get_AsInteger("Type"), Ulayeraccessors::kFailedEntry);
  EXPECT_EQ(bad->Get_AsString("Object"), "Ошибка при получении детализации!");
  Ref<IParamValues> good = Supports<IParamValues>(list->Get(1));
  EXPECT_EQ(good->Get_AsString("Name"), "Строки") << "names are trimmed";
  EXPECT_EQ(good->Get_AsInteger("Type"), Ulayeraccessors::kDetailEntry);
  EXPECT_EQ(good->Get_AsItf("Object"), Ref<IInterface>(AsLayer(rows)));
  // An object path reaches a detail's own properties.
  const Variant root(Ref<IInterface>(AsLayer(layer)));
  // The path goes through the accessor to the detail and then reads a property of that layer. The
  // answer is 0 because `rows` has no details, while the outer layer has two.
  EXPECT_EQ(
      Uobjectpath::GetValueByPath(root, "Детализация.Строки.КоличествоДетализаций").AsInteger(), 0);
}

TEST(LayerAccessorsScriptedTest, ReferenceBooksAnswerWhenPositionedOrForced) {
  Ref<TScriptedLayer> layer = ScriptedLayer();
  Ref<TScriptedLayer> org = ScriptedLayer();
  Ref<TScriptedLayer> region = ScriptedLayer();
  // One book stands on the field's record and the other does not, which is the difference that the
  // plain name and the "@" form treat differently.
  layer->Books = {{"Org", {AsLayer(org), true}}, {"Region", {AsLayer(region), false}}};
  TLayerHandbookAccessor accessor(AsLayer(layer), false);
  // "Region" gives Null because the book is not positioned, and "@Region" gives it all the same.
  // "*" changes nothing here, as bit 0 of the layer's options is not set: "*Region" behaves like
  // "Region" and "@*Region" like "@Region".
  struct TCase {
    const char* Name;
    Ref<ILayer> Expected;  // nil: Null
  } cases[] = {
      {"Org", AsLayer(org)},        {"@Org", AsLayer(org)}, {"Region", nullptr},
      {"@Region", AsLayer(region)}, {"*Region", nullptr},   {"@*Region", AsLayer(region)},
  };
  for (const TCase& c : cases) {
    const Variant value = accessor.GetValue(c.Name);
    if (c.Expected)
      EXPECT_EQ(value.AsInterface(), Ref<IInterface>(c.Expected)) << c.Name;
    else
      EXPECT_TRUE(value.IsNull()) << c.Name;
  }
  // No book at all is an error even though a book out of position is not. The text ends with a
  // blank because this layer has no alias.
  EXPECT_THAT(
      [&] { accessor.GetValue("Нет"); },
      testing::ThrowsMessage<std::exception>("Не удалось получить справочник Нет для слоя "));
  // Object paths go through the layer's own accessor.
  const Variant root(Ref<IInterface>(AsLayer(layer)));
  EXPECT_EQ(Uobjectpath::GetValueByPath(root, "Справочник[@Region]").AsInterface(),
            Ref<IInterface>(AsLayer(region)));
  EXPECT_TRUE(Uobjectpath::GetValueByPath(root, "Справочник.Region").IsNull());
}

//! A customizer that keeps a list of linked fields.
class TListedCustomizer : public TLayerCustomizer {
 public:
  explicit TListedCustomizer(std::vector<std::string> names) : names_(std::move(names)) {}
  // Returning true says that the customizer keeps a list. The caller's vector is replaced, not
  // extended.
  bool GetLinkedFields(std::vector<std::string>& names) override {
    names = names_;
    return true;
  }

 private:
  std::vector<std::string> names_;
};

//! A scripted layer whose customizer lists linked fields.
class TListedLayer : public TScriptedLayer {
 public:
  Ref<ILayerCustomizer> Listed;
  // Hands the accessor the customizer of the test instead of the layer's own, so the names come
  // from Listed. It has to be set before the names are listed.
  Ref<ILayerCustomizer> GetCustomizer() override { return Listed; }
};

TEST(LayerAccessorsScriptedTest, ReferenceBooksListTheLinkedFieldsWithFailedEntries) {
  Ref<TListedLayer> layer = MakeRef<TListedLayer>();
  layer->Initialize();
  // "Нет" is listed here but has no entry in Books, so asking for it finds no layer and raises
  // inside the accessor.
  layer->Listed = Ref<ILayerCustomizer>(
      MakeRef<TListedCustomizer>(std::vector<std::string>{"Org", "Region", "Нет"}));
  Ref<TScriptedLayer> org = ScriptedLayer();
  layer->Books = {{"Org", {AsLayer(org), true}}, {"Region", {AsLayer(ScriptedLayer()), false}}};
  TLayerHandbookAccessor accessor(Ref<ILayer>(static_cast<ILayer*>(layer.get())), true);
  Ref<IList> list = accessor.GetPropNames();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Size(), 3);
  struct TEntry {
    const char* Name;
    int Kind;
  } expected[] = {{"Org", Ulayeraccessors::kHandbookEntry},
                  {"Region", Ulayeraccessors::kHandbookEntry},
                  {"Нет", Ulayeraccessors::kFailedEntry}};
  // The entries follow the order of the customizer's list. "Region" is out of position yet still a
  // normal entry, and only "Нет" is marked as failed.
  for (int i = 0; i < 3; ++i) {
    Ref<IParamValues> entry = Supports<IParamValues>(list->Get(i));
    EXPECT_EQ(entry->Get_AsString("Name"), expected[i].Name);
    EXPECT_EQ(entry->Get_AsInteger("Type"), expected[i].Kind) << expected[i].Name;
  }
  EXPECT_EQ(Supports<IParamValues>(list->Get(0))->Get_AsItf("Object"),
            Ref<IInterface>(AsLayer(org)));
  EXPECT_TRUE(Supports<IParamValues>(list->Get(1))->Get_Value("Object").IsNull())
      << "a book not standing on the field's record is listed without a value";
  EXPECT_EQ(Supports<IParamValues>(list->Get(2))->Get_AsString("Object"),
            "Ошибка при получении справочника!");
}

TEST(LayerAccessorsScriptedTest, ProxiedReadThatCannotMakeTheProxyAnswersNull) {
  Ref<TScriptedLayer> layer = ScriptedLayer();
  layer->Books = {{"Org", {AsLayer(ScriptedLayer()), true}}};
  // Sets bit 0, the option under which "*" asks for the book through a proxy layer and not through
  // the layer itself.
  layer->SetLayerOptions(1);
  TLayerHandbookAccessor accessor(AsLayer(layer), false);
  // The layer has no alias the layers factory could make a proxy of: the read gives nothing
  // and the layer itself is not asked.
  EXPECT_TRUE(accessor.GetValue("*Org").IsNull());
  // Has to come before the read of the plain "Org", which does ask the layer and would raise the
  // count.
  EXPECT_EQ(layer->LinkedAsked, 0);
  // A failed attempt must leave nothing in the context, or a later read would find an entry
  // without a usable proxy.
  EXPECT_FALSE(layer->GetContextParams()->Exists(Ulayeraccessors::kHandbookProxyLayer));
  EXPECT_FALSE(accessor.GetValue("Org").IsNull()) << "the plain name asks the layer";
}

// ---- Through a layers manager over a test database ----------------------------------------------

//! A field with the enumeration it takes its values from.
TFieldSpec Field(const std::string& name, const std::string& column, int type, int role,
                 std::optional<int> enumRef = {}) {
  // The optional reference stays unset for plain fields. The tests give it for the types 8 and 18,
  // the single and the multi-enumeration.
  TFieldSpec spec = FieldSpec(name, column, type, role);
  spec.EnumRef = enumRef;
  return spec;
}

class LayerHelpersManagerTest : public TLayersManagerFixture {
 protected:
  void SetUp() override { TLayersManagerFixture::SetUp(); }
  //! A layer over the description of layer `id` read from the database, open with no rows; it
  //! reaches the running layers manager as every layer does.
  Ref<TLayer> OpenDescribedLayer(int id) {
    Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
    // The query manager has to be set before Open, which reads the layer's description through it.
    description->SetQueryManager(Database);
    description->Open(id);
    Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 0);
    // The layer is made without being told of a manager, so this confirms that it found the one
    // the fixture runs.
    EXPECT_EQ(layer->GetLayersManager(), Manager);
    GiveGenerators(*layer);
    layer->OpenEmpty();
    return layer;
  }
  static std::string UniqueAlias(const std::string& base) {
    // Counts over the whole process, so two calls do not give the same alias even for the same
    // base: "Цвета" may become "Цвета.1" and later "Цвета.7".
    static int counter = 0;
    return base + "." + std::to_string(++counter);
  }
};

TEST_F(LayerHelpersManagerTest, StartUpRegistersTheNamedHelpers) {
  EXPECT_TRUE(Supports<TAllowNotAcceptedStateForHandbook>(
      Ucontrollersitf::CreateController(TAllowNotAcceptedStateForHandbook::RegisteredName)));
  EXPECT_TRUE(Supports<TAllowNotAcceptedStateForCalulate>(
      Ucontrollersitf::CreateController(TAllowNotAcceptedStateForCalulate::RegisteredName)));
  Ref<IController> dereference =
      Ucontrollersitf::CreateController(TLayerEnumDereferenceController::RegisteredName);
  EXPECT_TRUE(Supports<TLayerEnumDereferenceController>(dereference));
  // Two requests by the same name must give the same object, so this controller must not keep
  // state that belongs to one call.
  EXPECT_EQ(dereference,
            Ucontrollersitf::CreateController(TLayerEnumDereferenceController::RegisteredName))
      << "one shared instance";
}

TEST_F(LayerHelpersManagerTest, DereferencedCopyHoldsNamesAndLivesWithItsAdapter) {
  const int colours = Builder->AddEnum(UniqueAlias("Цвета"), {{1, "Красный"}, {2, "Зелёный"}});
  const int flags = Builder->AddEnum(UniqueAlias("Признаки"), {{1, "А"}, {2, "Б"}, {4, "В"}});
  const std::string alias = UniqueAlias("Тест.Перечисления");
  const int id = Builder->AddLayer(alias, "Перечисления");
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  Builder->AddField(id, Field("Name", "STRFIELD00", 3, 2));
  Builder->AddField(id, Field("Colour", "INTFIELD00", 8, 2, colours));
  Builder->AddField(id, Field("Flags", "INTFIELD01", 18, 2, flags));
  Ref<TLayer> layer = OpenDescribedLayer(id);
  TStaticSet& data = *layer->GetData();
  // The expected names follow from the values. Colour 2 is "Зелёный", 9 is unknown and stays as
  // text, and Null stays empty. Flags 5 has bits 0 and 2 and gives "А; В", 0 gives nothing, and 2
  // is bit 1 and gives "Б".
  const std::vector<std::tuple<std::string, Variant, Variant>> rows = {
      {"первая", 2, 5}, {"вторая", 9, 0}, {"третья", Variant::Null(), 2}};
  for (const auto& [name, colour, flag] : rows) {
    data.Append();
    data.FieldByName("Name")->SetAsString(name);
    data.FieldByName("Colour")->SetValue(colour);
    data.FieldByName("Flags")->SetValue(flag);
    data.Post();
  }
  data.First();
  // Remembered because copying has to walk through the layer's records. The position is compared
  // at the end to show that the walk is undone.
  const int position = data.RecNo();

  Ref<IParamValues> params =
      TParamValues::Create({{"Слой", Ref<IInterface>(static_cast<ILayer*>(layer.get()))}});
  TLayerEnumDereferenceController controller;
  controller.Perform(params);
  // Watches the copy without keeping it alive. The adapter and the strong reference are confined
  // to the block below, so after it only `params` still holds the result.
  WeakRef<TStaticSet> copyAlive;
  {
    Ref<IStaticSet> adapter = params->Get_AsItf<IStaticSet>("Результат");
    ASSERT_TRUE(adapter);
    // True because the copy exists for this result alone. For a layer without enumerations the
    // same controller answers with an adapter that does not own its data set.
    EXPECT_TRUE(adapter->OwnsDataSet());
    Ref<TStaticSet> copy = adapter->GetDataSet();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), &data);
    copyAlive = copy;
    std::vector<std::string> got;
    for (copy->First(); !copy->Eof(); copy->Next())
      got.push_back(copy->FieldByName("Name")->AsString() + "|" +
                    copy->FieldByName("Colour")->AsString() + "|" +
                    copy->FieldByName("Flags")->AsString());
    EXPECT_EQ(got, (std::vector<std::string>{"первая|Зелёный|А; В", "вторая|9|", "третья||Б"}));
    // The integer field has become a text field of this size. The field indexes are compared next,
    // because changing a type must not move a field to another place.
    EXPECT_EQ(copy->FieldByName("Colour")->Size(), 8192);
    EXPECT_EQ(copy->FieldByName("Name")->Index(), data.FieldByName("Name")->Index());
    EXPECT_EQ(copy->FieldByName("Colour")->Index(), data.FieldByName("Colour")->Index());
    EXPECT_FALSE(copy->UpdatesPending());
  }
  // Drops the last holder of the adapter, and with it the copy. Checked any earlier, the weak
  // reference would still be alive.
  params = nullptr;
  EXPECT_TRUE(copyAlive.Expired()) << "the copy goes with its adapter";
  EXPECT_EQ(data.RecNo(), position) << "the layer's data stays where it was";
  EXPECT_EQ(data.FieldByName("Colour")->AsInteger(), 2);
}

TEST_F(LayerHelpersManagerTest, LayerFillsATargetWithEnumerationNames) {
  const int kinds = Builder->AddEnum(UniqueAlias("Виды"), {{1, "Первый"}, {3, "Третий"}});
  const int marks = Builder->AddEnum(UniqueAlias("Отметки"), {{1, "x"}, {2, "y"}});
  const int id = Builder->AddLayer(UniqueAlias("Тест.ИменаПеречислений"), "Имена");
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  Builder->AddField(id, Field("Kind", "INTFIELD00", 8, 2, kinds));
  Builder->AddField(id, Field("Marks", "INTFIELD01", 18, 2, marks));
  Ref<TLayer> layer = OpenDescribedLayer(id);
  TStaticSet& data = *layer->GetData();
  // In the first record 3 is "Третий" and the marks 3 have bits 0 and 1, giving "x; y". In the
  // second, 2 is not a value of the enumeration, which has 1 and 3, and stays as "2", while the
  // mark 2 is bit 1 and gives "y".
  for (auto [kind, mark] : {std::pair{3, 3}, std::pair{2, 2}}) {
    data.Append();
    data.FieldByName("Kind")->SetAsInteger(kind);
    data.FieldByName("Marks")->SetAsInteger(mark);
    data.Post();
  }
  // The target comes without fields. CalcEnums has to create them, with the enumerations as text,
  // before it fills the records.
  auto target = MakeRef<TStaticSet>();
  layer->CalcEnums(Ref<IInterface>(target));
  std::vector<std::string> rows;
  for (target->First(); !target->Eof(); target->Next())
    rows.push_back(target->FieldByName("Kind")->AsString() + "|" +
                   target->FieldByName("Marks")->AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"Третий|x; y", "2|y"}));
  EXPECT_EQ(target->FieldByName("Kind")->DataType(), ftString);
  EXPECT_FALSE(target->UpdatesPending());
  EXPECT_FALSE(target->OnPumpRecord) << "the hook is removed";
  data.First();
  EXPECT_EQ(data.FieldByName("Kind")->AsInteger(), 3) << "the layer's data keeps its values";

  // A variables object is a valid interface but not a data set, so the call has to raise with its
  // own message.
  EXPECT_THAT(
      [&] { layer->CalcEnums(Ref<IInterface>(CoVariables::Create())); },
      testing::ThrowsMessage<std::exception>("TLayer.CalcEnums: в ss требуется TStaticSet"));
  Ref<IStaticSet> adapter = Supports<IStaticSet>(layer->GetDataSetAdapter());
  ASSERT_TRUE(adapter);
  // The layer's own adapter shows the live data set and does not own it, so letting the adapter go
  // leaves the layer's data in place.
  EXPECT_EQ(adapter->GetDataSet(), layer->GetData());
  EXPECT_FALSE(adapter->OwnsDataSet());
}

TEST_F(LayerHelpersManagerTest, LayerWithoutEnumerationsAnswersItsOwnData) {
  const std::string alias = UniqueAlias("Тест.БезПеречислений");
  const int id = Builder->AddLayer(alias, "Без перечислений");
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  Builder->AddField(id, Field("Name", "STRFIELD00", 3, 2));
  Ref<TLayer> layer = OpenDescribedLayer(id);
  Ref<IParamValues> params =
      TParamValues::Create({{"Слой", Ref<IInterface>(static_cast<ILayer*>(layer.get()))}});
  Ucontrollersitf::CreateController(TLayerEnumDereferenceController::RegisteredName)
      ->Perform(params);
  Ref<IStaticSet> adapter = params->Get_AsItf<IStaticSet>("Результат");
  ASSERT_TRUE(adapter);
  // With nothing to dereference no copy is made: the caller gets the layer's data set itself, and
  // moving or editing through this adapter acts on the layer.
  EXPECT_FALSE(adapter->OwnsDataSet());
  EXPECT_EQ(adapter->GetDataSet(), layer->GetData());
  EXPECT_THAT([&] { TLayerEnumDereferenceController().Perform(TParamValues::Create()); },
              testing::ThrowsMessage<std::exception>(
                  "TLayerEnumDereferenceController: не задан обязательный параметр \"Слой\""));
}

TEST_F(LayerHelpersManagerTest, ProxiedReferenceBookReadKeepsOneProxyPerContext) {
  const std::string alias = UniqueAlias("Тест.Прокси");
  const int id = Builder->AddLayer(alias, "Прокси");
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  Builder->AddField(id, Field("Name", "STRFIELD00", 3, 2));
  Ref<TLayer> layer = OpenDescribedLayer(id);
  // The same option as in the scripted test, but this layer has an alias registered in the
  // database, from which the layers factory can make a proxy.
  layer->SetLayerOptions(1);
  TStaticSet& data = *layer->GetData();
  data.Append();
  data.FieldByName("Name")->SetAsString("запись");
  data.Post();
  TLayerHandbookAccessor accessor(Ref<ILayer>(static_cast<ILayer*>(layer.get())), false);
  // The proxy serves no reference book either (no linked fields are made yet): Null, no error.
  EXPECT_TRUE(accessor.GetValue("*Name").IsNull());
  Ref<IVariables> context = layer->GetContextParams();
  // The proxy is kept in the layer's context parameters under this name, where the next read finds
  // it. An assertion, because the lines below take the value out.
  ASSERT_TRUE(context->Exists(Ulayeraccessors::kHandbookProxyLayer));
  Ref<ILayer> proxy =
      Supports<ILayer>(context->GetValue(Ulayeraccessors::kHandbookProxyLayer).AsInterface());
  ASSERT_TRUE(proxy);
  EXPECT_NE(proxy.get(), static_cast<ILayer*>(layer.get()));
  // The proxy gets a record only for the time of the read. If that record stayed, the next read
  // would start from a proxy that is not empty.
  EXPECT_TRUE(proxy->GetData()->IsEmpty()) << "the proxy's record is cancelled";
  EXPECT_EQ(proxy->GetData()->State(), dsBrowse);
  // A second read must use the stored proxy again; the comparison that follows is by identity.
  EXPECT_TRUE(accessor.GetValue("*Name").IsNull());
  EXPECT_EQ(Supports<ILayer>(context->GetValue(Ulayeraccessors::kHandbookProxyLayer).AsInterface()),
            proxy)
      << "made once per context";
  // The context is cleared at the end so that the proxy does not outlive the test's layer.
  context->Delete(Ulayeraccessors::kHandbookProxyLayer);
}

}  // namespace
