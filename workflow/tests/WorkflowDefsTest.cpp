// Stored workflow schemes read through the lists the start-up registers, over the demo
// metadata: the demo scheme, and schemes a case adds to the eight workflow layers.
#include <gtest/gtest.h>

#include "layer-model/LayerRegisterDef.h"
#include "platform/core/GlobalVars.h"
#include "workflow/LockMetaRec.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/WorkflowDefs.h"
#include "workflow/tests/WorkflowFixture.h"

namespace {

using namespace Uworkflowdefs;

// The helpers are public because the case lambdas of EdgeCasesOfStoredSchemes reach them through a
// WorkflowDefsTest reference, which protected access would not allow.
class WorkflowDefsTest : public TWorkflowFixture {
 public:
  //! The stored scheme of a name.
  Ref<IWorkflowDef> Scheme(const std::string& name) {
    Ref<IEntity> record = Uentitymanager::SystemEntityManager()
                              ->GetEntityList(kWorkflowsAlias)
                              ->FindByKey("Название", Variant(name));
    EXPECT_TRUE(record) << name;
    return Supports<IWorkflowDef>(record);
  }

  // Keeps the order of the list, so the comparisons below check the order as well as the names.
  template <class I>
  static std::vector<std::string> Names(const Ref<IList>& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list->Size(); ++i) names.push_back(Supports<I>(list->Get(i))->GetName());
    return names;
  }

  // Searches the jumps of one scheme only, so the cases can all call their jump "Ход". No match
  // records a failure and returns null.
  static Ref<IJumpDef> JumpDef(const Ref<IWorkflowDef>& scheme, const std::string& name) {
    Ref<IList> jumps = scheme->GetJumps();
    for (int i = 0; i < jumps->Size(); ++i)
      if (Ref<IJumpDef> jump = Supports<IJumpDef>(jumps->Get(i)); jump->GetName() == name)
        return jump;
    ADD_FAILURE() << "no jump " << name;
    return nullptr;
  }
};

TEST_F(WorkflowDefsTest, TheStartUpRegistersTheEightListsInOrder) {
  const std::vector<std::string> aliases = {
      kJumpsAlias,   kStatesAlias,        kWorkflowsAlias,       kWorkflowsInDocClassAlias,
      kActionsAlias, kActionsOfJumpAlias, kJumpsInDocClassAlias, kLocksForJumpAlias};
  TRegisteredNames names = WorkflowDefListNames();
  // Fatal, because the loop indexes names by the size of aliases.
  ASSERT_EQ(names.size(), aliases.size());
  for (size_t i = 0; i < aliases.size(); ++i) {
    EXPECT_EQ(names[i].Registry, Uentitymanager::kEntityListFactoryName);
    EXPECT_EQ(names[i].Name, aliases[i]);
  }
  Ref<ILayersEntityManager> entities = Uentitymanager::SystemEntityManager();
  // These aliases must lead to their own list classes; a list of another class would make the cast
  // null and fail the check.
  EXPECT_TRUE(dynamic_cast<TJumpDefList*>(entities->GetEntityList(kJumpsAlias).get()));
  EXPECT_TRUE(dynamic_cast<TActionDefList*>(entities->GetEntityList(kActionsAlias).get()));
  EXPECT_TRUE(dynamic_cast<TWorkflowInDocClassDefList*>(
      entities->GetEntityList(kWorkflowsInDocClassAlias).get()));
  EXPECT_TRUE(
      dynamic_cast<TLocksForJumpDefList*>(entities->GetEntityList(kLocksForJumpAlias).get()));
  EXPECT_EQ(Uglobalvars::ObjectFactory()->GetChildCaption(Ustatefuldocuments::kWorkflowFactoryName),
            "СхемыДокументооборота");
}

TEST_F(WorkflowDefsTest, TheDemoSchemeReadsWithItsRelations) {
  Ref<IWorkflowDef> scheme = Scheme("Демо.Согласование");
  ASSERT_TRUE(scheme);
  EXPECT_EQ(Names<IStateDef>(scheme->GetStates()),
            (std::vector<std::string>{"Черновик", "На рассмотрении", "Утверждён", "Отклонён"}));
  // The actions were written Вернуть, Утвердить, Отправить, Отклонить: button order wins.
  EXPECT_EQ(Names<IActionDef>(scheme->GetActions()),
            (std::vector<std::string>{"Отправить", "Утвердить", "Отклонить", "Вернуть"}));
  // The order comes from the button order and not from the ИД: "Отправить" is first in the list
  // with a larger ИД than "Вернуть", which is last, so sorting by ascending ИД would give another
  // result.
  Ref<IList> actions = scheme->GetActions();
  EXPECT_GT(Supports<IActionDef>(actions->Get(0))->GetID(),
            Supports<IActionDef>(actions->Get(3))->GetID())
      << "the first button's action has the larger ИД";
  Ref<IJumpDef> send = JumpDef(scheme, "Отправка");
  EXPECT_EQ(send->GetFirstState()->GetName(), "Черновик");
  EXPECT_EQ(send->GetSecondState()->GetName(), "На рассмотрении");
  EXPECT_EQ(Names<IActionDef>(send->GetActions()), std::vector<std::string>{"Отправить"});
  // The link between action and jump is walked both ways: jump to action above, action back to
  // jump here.
  EXPECT_EQ(Names<IJumpDef>(Supports<IActionDef>(actions->Get(0))->GetJumps()),
            std::vector<std::string>{"Отправка"});
  EXPECT_EQ(Supports<IActionDef>(actions->Get(0))->GetPictureName(), "Отправить");
  EXPECT_EQ(Supports<IActionDef>(actions->Get(0))->GetDescription(),
            "Отправить строку на рассмотрение");
  Ref<IList> bindings = scheme->GetDocClasses();
  ASSERT_EQ(bindings->Size(), 1);
  Ref<IWorkflowInDocClassDef> binding = Supports<IWorkflowInDocClassDef>(bindings->Get(0));
  EXPECT_EQ(binding->GetLayerAlias(), "Демо.Бюджет.Расходы");
  EXPECT_EQ(binding->GetStateFieldNameDef(), "DocStateRef");
  EXPECT_EQ(binding->GetWorkflow()->GetName(), "Демо.Согласование");
}

// The edge cases of stored schemes, one row each.
TEST_F(WorkflowDefsTest, EdgeCasesOfStoredSchemes) {
  struct TCase {
    const char* What;
    // The lambdas capture nothing and get the fixture as an argument. A failed ASSERT inside one
    // returns from that lambda only, so the remaining cases still run.
    std::function<void(WorkflowDefsTest&)> Check;
  };
  const std::vector<TCase> cases = {
      {"an empty scheme has empty lists and builds",
       [](WorkflowDefsTest& t) {
         // The cases share one database, so each takes a unique scheme name to keep its rows apart
         // from the others.
         const std::string name = Unique("Тест.Пустая");
         t.AddScheme(name);
         // Comes after the last row is written and before the first lookup, an order the other
         // cases keep too.
         Reload();
         Ref<IWorkflowDef> scheme = t.Scheme(name);
         EXPECT_EQ(scheme->GetStates()->Size(), 0);
         EXPECT_EQ(scheme->GetActions()->Size(), 0);
         EXPECT_EQ(scheme->GetJumps()->Size(), 0);
         EXPECT_EQ(scheme->GetDocClasses()->Size(), 0);
         // The definition alone is not enough: the run-time workflow must also build from a scheme
         // with no states.
         Ref<IStateWorkflow> workflow = Workflow(name);
         EXPECT_EQ(workflow->GetName(), name);
         EXPECT_EQ(workflow->GetStates()->Size(), 0);
       }},
      {"a deleted start state raises only when asked for",
       [](WorkflowDefsTest& t) {
         const std::string name = Unique("Тест.БезНачала");
         const int scheme = t.AddScheme(name);
         const int end = t.AddState(scheme, "Конец");
         const int start = t.AddState(scheme, "Начало");
         t.AddJump(scheme, "Ход", start, end);
         // Removes the state row but leaves the jump holding its ID, so the relation points at
         // nothing.
         t.Database->ExecQuery("delete from LayerData where ID = " + std::to_string(start));
         Reload();
         // Reading the jump, its name and its end state works; the missing row matters only when
         // GetFirstState is called.
         Ref<IJumpDef> jump = JumpDef(t.Scheme(name), "Ход");
         EXPECT_EQ(jump->GetName(), "Ход");
         EXPECT_EQ(jump->GetSecondState()->GetName(), "Конец");
         ExpectError([&] { jump->GetFirstState(); }, "Не удалось получить начальное состояние",
                     "GetFirstState");
         // Building its workflow asks, and the error passes through the factory.
         ExpectError([&] { Workflow(name); }, "Не удалось получить начальное состояние",
                     "GetFirstState");
       }},
      {"a lock link to a missing lock is a link only",
       [](WorkflowDefsTest& t) {
         const std::string name = Unique("Тест.Блокировки");
         const int scheme = t.AddScheme(name);
         const int a = t.AddState(scheme, "А");
         const int jump = t.AddJump(scheme, "Ход", a, a);
         const int lock = t.Builder->AddRow(
             t.LayerOf(Ulocks::kLocksAlias),
             {{"STRFIELD00", Variant("Тест.Блокировка")}, {"INTFIELD01", Variant(1)}});
         // Two links of one jump: the first names a lock that is not there, the second the lock
         // stored above. The order counts, as Get(0) below is taken as the missing one.
         for (int target : {999998, lock})
           t.Builder->AddRow(t.LayerOf(kLocksForJumpAlias),
                             {{"INTFIELD00", Variant(jump)}, {"INTFIELD01", Variant(target)}});
         Reload();
         Ref<IJumpLocksDef> locks = Supports<IJumpLocksDef>(JumpDef(t.Scheme(name), "Ход"));
         ASSERT_TRUE(locks);
         // With true the links come back, two here, and a link without a lock gives null from
         // GetLock. With false the locks themselves come back, and the missing one is left out: 2
         // links, 1 lock.
         Ref<IList> links = locks->GetLocks(true);
         ASSERT_EQ(links->Size(), 2);
         EXPECT_FALSE(Supports<ILocksForJumpDef>(links->Get(0))->GetLock())
             << "a missing lock is nothing, not an error";
         Ref<IList> found = locks->GetLocks(false);
         ASSERT_EQ(found->Size(), 1);
         EXPECT_EQ(Supports<ILockMetaRec>(found->Get(0))->Get_Name(), "Тест.Блокировка");
       }},
      {"a connection keyed by a layer jump's ИД belongs to that layer jump alone",
       [](WorkflowDefsTest& t) {
         const std::string name = Unique("Тест.ПоСлоям");
         const int scheme = t.AddScheme(name);
         const int a = t.AddState(scheme, "А");
         const int b = t.AddState(scheme, "Б");
         const int jump = t.AddJump(scheme, "Ход", a, b);
         t.AddAction(scheme, "Ходить", 1, {jump});
         // BindLayer gives the ID of the binding, AddLayerJump that of the jump within it;
         // INTFIELD00 of the connection below is keyed by the latter.
         const int layerJump = t.AddLayerJump(t.BindLayer(scheme, "Тест.Документ"), jump);
         t.Builder->AddRow(t.LayerOf(Ulayerdefs::kHandlerConnectionsAlias),
                           {{"STRFIELD01", Variant("")},
                            {"INTFIELD00", Variant(layerJump)},
                            {"STRFIELD02", Variant("ДоПерехода")},
                            {"INTFIELD01", Variant(0)},
                            {"INTFIELD02", Variant(0)}});
         Reload();
         Ref<IWorkflowDef> def = t.Scheme(name);
         Ref<IJumpDef> jumpDef = JumpDef(def, "Ход");
         Ref<IList> layerJumps = jumpDef->GetDocClassJumps();
         ASSERT_EQ(layerJumps->Size(), 1);
         Ref<IJumpInDocClassDef> perLayer = Supports<IJumpInDocClassDef>(layerJumps->Get(0));
         EXPECT_EQ(perLayer->GetID(), layerJump);
         EXPECT_EQ(perLayer->GetHandlerConnections()->Size(), 1);
         EXPECT_EQ(perLayer->GetDocClassDef()->GetLayerAlias(), "Тест.Документ");
         EXPECT_EQ(perLayer->GetJumpDef()->GetName(), "Ход");
         // The general jump and its action must not pick up the connection, although the layer
         // jump refers to that same jump.
         EXPECT_EQ(jumpDef->GetHandlerConnections()->Size(), 0);
         EXPECT_EQ(Supports<IActionDef>(def->GetActions()->Get(0))->GetHandlerConnections()->Size(),
                   0);
         // The same layer jump is also reached from the side of the binding.
         Ref<IList> ofBinding =
             Supports<IWorkflowInDocClassDef>(def->GetDocClasses()->Get(0))->GetDocClassJumps();
         EXPECT_EQ(ofBinding->Size(), 1);
       }},
  };
  for (const TCase& c : cases) {
    // Names the case in each failure message, as all rows run inside one test.
    SCOPED_TRACE(c.What);
    c.Check(*this);
  }
}

// The broken link fields hold IDs that lead to no row, a different one each time, 999990 to
// 999995. The definitions must still load; only the getter that follows a broken link raises, with
// its own message and method name.
TEST_F(WorkflowDefsTest, ToOneRelationsThatFindNothingRaiseTheirMessages) {
  const std::string name = Unique("Тест.Обрывы");
  const int scheme = AddScheme(name);
  const int a = AddState(scheme, "А");
  // The start state is real and only the end is missing, so the error can come from GetSecondState
  // alone.
  const int jump = AddJump(scheme, "Ход", a, 999990);
  // Both sides of this link are missing: 999991 for the action, 999992 for the jump. The first
  // also serves as the key that finds the row below.
  Builder->AddRow(LayerOf(kActionsOfJumpAlias),
                  {{"INTFIELD00", Variant(999991)}, {"INTFIELD01", Variant(999992)}});
  Builder->AddRow(LayerOf(kJumpsInDocClassAlias),
                  {{"INTFIELD00", Variant(999993)}, {"INTFIELD01", Variant(999994)}});
  // The unique scheme name serves as the layer alias here, so the lookup by "АлиасСлоя" finds just
  // this row, while its scheme ID 999995 leads nowhere.
  Builder->AddRow(LayerOf(kWorkflowsInDocClassAlias),
                  {{"INTFIELD00", Variant(999995)}, {"STRFIELD00", Variant(name)}});
  (void)jump;
  Reload();
  Ref<ILayersEntityManager> entities = Uentitymanager::SystemEntityManager();
  Ref<IActionOfJumpDef> link;
  // This form of FindByKey fills the typed reference and tells whether a row was found; the check
  // is fatal because the getters below are called on that object.
  ASSERT_TRUE(
      entities->GetEntityList(kActionsOfJumpAlias)->FindByKey("ИДДействия", Variant(999991), link));
  Ref<IJumpInDocClassDef> layerJump;
  ASSERT_TRUE(entities->GetEntityList(kJumpsInDocClassAlias)
                  ->FindByKey("ИДЗаписиОСлое", Variant(999993), layerJump));
  Ref<IWorkflowInDocClassDef> binding;
  ASSERT_TRUE(entities->GetEntityList(kWorkflowsInDocClassAlias)
                  ->FindByKey("АлиасСлоя", Variant(name), binding));
  ExpectError([&] { JumpDef(Scheme(name), "Ход")->GetSecondState(); },
              "Не удалось получить конечное состояние", "GetSecondState");
  ExpectError([&] { link->GetAction(); },
              "Не удалось получить действие через связь действия с переходом", "GetAction");
  ExpectError([&] { link->GetJump(); },
              "Не удалось получить переход через связь действия с переходом", "GetJump");
  ExpectError([&] { layerJump->GetDocClassDef(); },
              "Не удалось получить связь схемы документооборота с типом документа через связь "
              "перехода с типом документа",
              "GetDocClassDef");
  ExpectError([&] { layerJump->GetJumpDef(); },
              "Не удалось получить переход через связь перехода с тппом документа", "GetJumpDef");
  ExpectError([&] { binding->GetWorkflow(); },
              "Не удалось получить схему документооборота через связь типа документа со схемой "
              "документооборота",
              "GetWorkflow");
}

}  // namespace
