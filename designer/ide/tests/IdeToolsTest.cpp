// The developer's views without windows: the class tree of a class map, the structure rows of
// objects built here (evented objects, a lock schema, a workflow with an unavailable transition,
// a layer of the test database with its detail), the property tree of small object graphs, and
// the script of a script controller opened in the settings of the test project.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "controllers/StdControllerCaller.h"
#include "designer/ide/IdeControllers.h"
#include "designer/ide/InterfaceStructure.h"
#include "designer/ide/PropertyTree.h"
#include "designer/links/tests/LinkEditorFixture.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/events/ControllerConnection.h"
#include "platform/events/EventedObject.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/host/SettingsRegistry.h"
#include "workflow/EntityBasedLockSchema.h"
#include "workflow/SimpleLockInfo.h"
#include "workflow/StateWorkflow.h"

namespace {

using namespace Uinterfacestructure;
using Upropertytree::TPropertyRecord;
using Upropertytree::TPropertyTree;

Ref<IList> ListOf(std::vector<Ref<IInterface>> items) {
  auto list = MakeRef<TArrayList>();
  for (const Ref<IInterface>& item : items) list->Add(item);
  return list;
}

// ---- The class tree ----------------------------------------------------------------------------

TEST(ClassTreeTest, GroupsComeBeforeClassesAndSharedNamesMarkTheirGroups) {
  auto first = MakeRef<TDynamicObjectFactory>();
  first->SetInternalObjectName("Первая");
  auto second = MakeRef<TDynamicObjectFactory>();
  second->SetInternalObjectName("Вторая");
  auto map = MakeRef<TStringKeyMap>();
  auto put = [&](const std::string& name, std::vector<Ref<IInterface>> factories) {
    map->Put(name, Ref<IInterface>(ListOf(std::move(factories))));
  };
  const Ref<IInterface> f1 = Ref<IInterface>(Ref<IDynamicObjectFactory>(first));
  const Ref<IInterface> f2 = Ref<IInterface>(Ref<IDynamicObjectFactory>(second));
  // Names are split at the dots into groups. This one starts with a lowercase letter, yet the
  // three dotted names are expected under a single top group. Only Платформа.Слои.Б gets two
  // factories.
  put("платформа.Контроллеры.В", {f2});
  put("Платформа.Слои.Б", {f1, f2});
  put("Один", {f1});
  put("Платформа.Слои.А", {f1});
  const std::vector<Uidecontrollers::TClassTreeNode> tree = Uidecontrollers::BuildClassTree(map);
  struct TExpected {
    std::string Text;
    int Parent;
    int Image;
  };
  // Pre-order: the group "Платформа" (either letter case) before the class "Один"; "Слои" kept
  // before "Контроллеры", which came later and went after the group that has children.
  const std::vector<TExpected> expected = {
      {"Платформа", -1, 29}, {"Слои", 0, 29}, {"А", 1, 24},   {"Б", 1, 25},
      {"Контроллеры", 0, 28}, {"В", 4, 24},  {"Один", -1, 24},
  };
  // Expected parents are positions in the same vector: Б at 3 has parent 1, Слои, whose parent 0
  // is Платформа. Б is the one name with two factories and gets image 25 where the other classes
  // get 24; the groups above it get 29, while Контроллеры, with no such name below it, gets 28.
  // The size is asserted first because the loop indexes both vectors.
  ASSERT_EQ(tree.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].Text);
    EXPECT_EQ(tree[i].Text, expected[i].Text);
    EXPECT_EQ(tree[i].Parent, expected[i].Parent);
    EXPECT_EQ(tree[i].Image, expected[i].Image);
  }
  // A class with several factories lists them numbered, one per line, in the order they were put.
  // A single factory follows on the same line without a number, and a group has an empty memo.
  EXPECT_EQ(Uidecontrollers::ClassMemoText(tree[3]),
            "Name: Платформа.Слои.Б\n\nFactory: \n1) " + first->ToString() + "\n2) " +
                second->ToString());
  EXPECT_EQ(Uidecontrollers::ClassMemoText(tree[2]),
            "Name: Платформа.Слои.А\n\nFactory: " + first->ToString());
  EXPECT_EQ(Uidecontrollers::ClassMemoText(tree[0]), "");
}

// ---- The interface structure ------------------------------------------------------------------

//! The rows of a kind under a parent.
std::vector<TStructureRow> RowsOf(const TInterfaceStructure& s, int parent, int kind) {
  // Takes direct children only, in the order Rows() holds them. The tests walk down the structure
  // by passing the ID of a row found here back in as the next parent.
  std::vector<TStructureRow> rows;
  for (const TStructureRow& row : s.Rows())
    if (row.ParentID == parent && row.Kind == kind) rows.push_back(row);
  return rows;
}

// The root row exists even for an empty list. The other tests reach the top rows through parent ID
// 1, the ID of this root. StatusTexts keeps a fixed order of objects, connection points and
// controllers, which those tests index as 0 to 2.
TEST(InterfaceStructureTest, AnInterfaceWithoutObjectsShowsTheRootAlone) {
  TInterfaceStructure structure;
  structure.Build(ListOf({}));
  ASSERT_EQ(structure.Rows().size(), 1u);
  EXPECT_EQ(structure.Rows()[0].Value, "Список объектов интерфейса");
  EXPECT_EQ(structure.Rows()[0].ParentID, -1);
  EXPECT_EQ(structure.Rows()[0].Kind, -1);
  EXPECT_EQ(structure.StatusTexts(),
            (std::vector<std::string>{"Объектов: 0",
                                      "Точек подключения: 0. Из них 0 заблокированно",
                                      "Контроллеров: 0"}));
}

// Two controllers on one event give one connection point row with two controller rows, in the
// order they were connected. One definition names its controller and the other has a blank name,
// which separates the text a row shows from the name it can be opened by.
TEST(InterfaceStructureTest, ControllersShowTheirNameOrTheirDefinitionsText) {
  auto object = MakeRef<TEventedObject>();
  object->SetInternalObjectName("Кнопка");
  auto named = MakeRef<TStdControllerCaller>(
      nullptr, "", Ref<IController>(MakeRef<TFunctionController>(nullptr)));
  named->SetConnectionDef(
      MakeRef<TControllerConnectionDefImpl>("Кнопка", "Нажатие", "Демо.Контроллеры.Сохранить"));
  auto unnamed = MakeRef<TStdControllerCaller>(
      nullptr, "", Ref<IController>(MakeRef<TFunctionController>(nullptr)));
  auto def = MakeRef<TControllerConnectionDefImpl>("Кнопка", "Нажатие", "");
  unnamed->SetConnectionDef(def);
  object->ConnectController("Нажатие", Ref<IController>(named));
  object->ConnectController("Нажатие", Ref<IController>(unnamed));

  TInterfaceStructure structure;
  structure.Build(ListOf({Ref<IInterface>(Ref<IEventedObject>(object))}));
  const std::vector<TStructureRow> components = RowsOf(structure, 1, nkComponent);
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(components[0].Value,
            "Кнопка  компонент типа: TEventedObject  . Задействованных точек подключения: 1");
  const std::vector<TStructureRow> points = RowsOf(structure, components[0].ID, nkConnectionPoint);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].Value, "Точка подключения: Нажатие. Подключено контроллеров: 2 ");
  const std::vector<TStructureRow> controllers = RowsOf(structure, points[0].ID, nkController);
  ASSERT_EQ(controllers.size(), 2u);
  EXPECT_EQ(controllers[0].Value, "Демо.Контроллеры.Сохранить");
  EXPECT_EQ(structure.ControllerNameOf(controllers[0].ID), "Демо.Контроллеры.Сохранить");
  // Without a name: the definition's text, no name, and nothing to open.
  EXPECT_EQ(controllers[1].Value, def->ToString());
  EXPECT_EQ(controllers[1].Name, "");
  EXPECT_EQ(structure.Hint(controllers[1].ID), "Имя объекта не определено");
  // Reaching ADD_FAILURE means the call answered instead of raising. A plain try and catch is used
  // because the message is checked as well as the type.
  try {
    structure.ControllerNameOf(controllers[1].ID);
    ADD_FAILURE() << "opened";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Не задано имя контроллера");
  }
  try {
    structure.ControllerNameOf(points[0].ID);
    ADD_FAILURE() << "opened";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Выбранное значение не является контроллером");
  }
  EXPECT_EQ(structure.StatusTexts()[2], "Контроллеров: 2");
  object->Finalize();
}

// Covers a full cycle of the toggle: true means the event is now off, false that it is on again.
// The row's lock, the status count and the hint are checked beside the object's behaviour, so a
// toggle that changed just the rows would fail.
TEST(InterfaceStructureTest, SwitchingAnEventOffAndOnActsOnTheLiveObjectAndRestoresTheCount) {
  auto object = MakeRef<TEventedObject>();
  int runs = 0;
  object->ConnectController(
      "Изменение",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++runs; })));
  TInterfaceStructure structure;
  structure.Build(ListOf({Ref<IInterface>(Ref<IEventedObject>(object))}));
  const int point = RowsOf(structure, RowsOf(structure, 1, nkComponent)[0].ID,
                           nkConnectionPoint)[0].ID;
  EXPECT_TRUE(structure.ToggleEvent(point));
  EXPECT_EQ(structure.Row(point)->Locked, 1);
  EXPECT_EQ(structure.StatusTexts()[1], "Точек подключения: 1. Из них 1 заблокированно");
  EXPECT_EQ(structure.Hint(point), "Точка подключения заблокирована");
  // Fired on the object, not through the structure: with the event off the counter stays 0, and
  // after the second toggle the same call brings it to 1.
  object->FireEvent("Изменение", MakeRef<TParamValues>());
  EXPECT_EQ(runs, 0) << "the event is off on the object itself";
  EXPECT_FALSE(structure.ToggleEvent(point));
  EXPECT_EQ(structure.Row(point)->Locked, 0);
  EXPECT_EQ(structure.StatusTexts()[1], "Точек подключения: 1. Из них 0 заблокированно");
  object->FireEvent("Изменение", MakeRef<TParamValues>());
  EXPECT_EQ(runs, 1);
  try {
    structure.ToggleEvent(1);
    ADD_FAILURE() << "the root toggled";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Блокировать можно только события");
  }
  // The object ends while the rows live: they held it weakly, and the toggle says so.
  object->Finalize();
  // The local reference is dropped as well, so that the rows' own hold on the object is what the
  // next calls test.
  object = nullptr;
  try {
    structure.ToggleEvent(point);
    ADD_FAILURE() << "toggled a gone object";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TfControlsListForm.EventLock : не удалость получить интерфейс "
                 "IControllerDelegate");
  }
  EXPECT_FALSE(structure.ObjectOf(point));
}

TEST(InterfaceStructureTest, LockTextsCarryTheirBlanks) {
  // The blanks are part of the text: the three known modes fill 16 characters and the known
  // operations 10, so a name appended to them starts at the same column. Codes 0 and 9 lie outside
  // the known ones and must give a fallback text, not raise.
  const std::vector<std::pair<int, std::string>> modes = {
      {1, "Блокировать:    "}, {2, "Разблокировать: "}, {3, "Не влиять:      "},
      {0, "unknow         "}};
  for (const auto& [mode, text] : modes) EXPECT_EQ(LockModeText(mode), text) << mode;
  const std::vector<std::pair<int, std::string>> operations = {
      {1, "Вставка   "}, {2, "Удаление  "}, {3, "Все       "}, {4, "Изменение "}, {9, "unknow    "}};
  for (const auto& [operation, text] : operations)
    EXPECT_EQ(OperationText(operation), text) << operation;
}

// A lock row splits into three groups in a fixed order: fields, actions, handlers. Each group is
// filled from a different argument of the lock built here, so mixing up the lists would show in
// the row texts.
TEST(InterfaceStructureTest, ALockSchemaShowsItsLocksWithFieldAndActionLocks) {
  // Serves as the lock's event source: its one connected event must appear as a connection point
  // in the third group, with the controller below it.
  auto controller = MakeRef<TEventedObject>();
  controller->ConnectController(
      "БлокировкаСработала", Ref<IController>(MakeRef<TFunctionController>(nullptr)));
  auto lock = MakeRef<TSimpleLockInfo>(
      "Утверждённые", 1,
      ListOf({Ref<IInterface>(Ref<ILockFieldInfo>(MakeRef<TSimpleFieldInfo>("Сумма", 1))),
              Ref<IInterface>(Ref<ILockFieldInfo>(MakeRef<TSimpleFieldInfo>("Дата", 3)))}),
      ListOf({Ref<IInterface>(Ref<IActionInfo>(MakeRef<TSimpleActionInfo>(2, 1, "")))}),
      Ref<IInterface>(Ref<IEventedObject>(controller)));
  Ref<TEntityBasedLockSchema> schema =
      TEntityBasedLockSchema::CreateFromLocks(ListOf({Ref<IInterface>(Ref<ILockInfo>(lock))}));
  TInterfaceStructure structure;
  structure.Build(ListOf({Ref<IInterface>(Ref<ILockSchema>(schema))}));
  const std::vector<TStructureRow> schemas = RowsOf(structure, 1, nkLockSchema);
  ASSERT_EQ(schemas.size(), 1u);
  EXPECT_EQ(schemas[0].Value, schema->GetStructureText());
  const std::vector<TStructureRow> locks = RowsOf(structure, schemas[0].ID, nkLock);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].Value, "Утверждённые");
  const std::vector<TStructureRow> groups = RowsOf(structure, locks[0].ID, nkGroup);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].Value, "Блокируемые поля");
  EXPECT_EQ(groups[1].Value, "Блокируемые действия");
  EXPECT_EQ(groups[2].Value, "Подключенные обработчики");
  std::vector<std::string> fields, actions;
  for (const TStructureRow& row : RowsOf(structure, groups[0].ID, nkLockEntry))
    fields.push_back(row.Value);
  for (const TStructureRow& row : RowsOf(structure, groups[1].ID, nkLockEntry))
    actions.push_back(row.Value);
  // A field row joins the mode text and the field name: mode 1 gives Блокировать, mode 3 gives Не
  // влиять. The action was built with 2 and 1, which show as operation Удаление and mode
  // Блокировать, and its row ends in the name of the lock.
  EXPECT_EQ(fields, (std::vector<std::string>{"Блокировать:    Сумма", "Не влиять:      Дата"}));
  EXPECT_EQ(actions, (std::vector<std::string>{"Блокировать:    Удаление  Утверждённые"}));
  const std::vector<TStructureRow> handlers = RowsOf(structure, groups[2].ID, nkConnectionPoint);
  ASSERT_EQ(handlers.size(), 1u);
  EXPECT_EQ(RowsOf(structure, handlers[0].ID, nkController).size(), 1u);
  controller->Finalize();
}

// A scheme of two states, one jump and one action that takes it.
class TState_ : public TBaseObject, public virtual IStateDef {
 public:
  TState_(int code, std::string name) : code_(code), name_(std::move(name)) {}
  int GetCode() override { return code_; }
  std::string GetName() override { return name_; }
  std::string GetPictureName() override { return ""; }

 private:
  int code_;
  std::string name_;
};

// Answers empty lists, not null, so a caller can walk them at once. GetActions stays empty
// although an action takes this jump: the action holds the jump by a counted reference, and a
// reference back would form a cycle that is never released.
class TJump_ : public TBaseObject, public virtual IJumpDef {
 public:
  TJump_(Ref<IStateDef> from, Ref<IStateDef> to) : from_(std::move(from)), to_(std::move(to)) {}
  int GetID() override { return 10; }
  std::string GetName() override { return "Утвердить"; }
  Ref<IStateDef> GetFirstState() override { return from_; }
  Ref<IStateDef> GetSecondState() override { return to_; }
  Ref<IList> GetActions() override { return ListOf({}); }
  Ref<IList> GetHandlerConnections() override { return ListOf({}); }
  Ref<IList> GetDocClassJumps() override { return ListOf({}); }

 private:
  Ref<IStateDef> from_, to_;
};

class TAction_ : public TBaseObject, public virtual IActionDef {
 public:
  explicit TAction_(Ref<IJumpDef> jump) : jump_(std::move(jump)) {}
  std::string GetName() override { return "Утверждение"; }
  std::string GetDescription() override { return ""; }
  std::string GetPictureName() override { return ""; }
  Ref<IList> GetJumps() override { return ListOf({Ref<IInterface>(jump_)}); }
  Ref<IList> GetHandlerConnections() override { return ListOf({}); }
  int GetID() override { return 20; }

 private:
  Ref<IJumpDef> jump_;
};

// The jump is listed by the scheme and by its action, both holding one object, so it is expected
// in two places of the structure. The three lists are made once in the constructor, so positions
// such as jump 0 stay the same between calls.
class TScheme_ : public TBaseObject, public virtual IWorkflowDef {
 public:
  TScheme_() {
    Ref<IStateDef> a = MakeRef<TState_>(1, "Проект"), b = MakeRef<TState_>(2, "Утверждён");
    Ref<IJumpDef> jump = MakeRef<TJump_>(a, b);
    states_ = ListOf({Ref<IInterface>(a), Ref<IInterface>(b)});
    jumps_ = ListOf({Ref<IInterface>(jump)});
    actions_ = ListOf({Ref<IInterface>(Ref<IActionDef>(MakeRef<TAction_>(jump)))});
  }
  std::string GetName() override { return "Тест.Схема"; }
  Ref<IList> GetStates() override { return states_; }
  Ref<IList> GetActions() override { return actions_; }
  Ref<IList> GetJumps() override { return jumps_; }
  Ref<IList> GetDocClasses() override { return ListOf({}); }

 private:
  Ref<IList> states_, jumps_, actions_;
};

// The workflow row, its three headers and the states share the kind nkWorkflow, so they are told
// apart by parent alone: headers hang under the workflow row, states under the first header.
TEST(InterfaceStructureTest, AWorkflowShowsStatesActionsAndAnUnavailableTransition) {
  Ref<TStateWorkflow> workflow = TStateWorkflow::Create(MakeRef<TScheme_>());
  // The jump of the running workflow, not its definition, offers the connection points. The check
  // connected to it answers false, and it is connected before Build so that the rows can show the
  // transition as unavailable.
  Ref<IConnectionPoints> jump = Supports<IConnectionPoints>(workflow->GetJumps()->Get(0));
  ASSERT_TRUE(jump);
  jump->ConnectController(Ustateworkflow::kJumpAvailable,
                          Ref<IController>(MakeRef<TFunctionController>(
                              [](const Ref<IParamValues>& p) { p->Set_Value("Результат", false); })));
  TInterfaceStructure structure;
  structure.Build(ListOf({Ref<IInterface>(Ref<IStateWorkflow>(workflow))}));
  const std::vector<TStructureRow> workflows = RowsOf(structure, 1, nkWorkflow);
  ASSERT_EQ(workflows.size(), 1u);
  EXPECT_EQ(workflows[0].Value, "Тест.Схема");
  const std::vector<TStructureRow> headers = RowsOf(structure, workflows[0].ID, nkWorkflow);
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0].Value, "Состояния: 2 возможных");
  EXPECT_EQ(headers[1].Value, "Действия: 1 возможных");
  EXPECT_EQ(headers[2].Value, "Переходы: 1 возможных");
  std::vector<std::string> states;
  for (const TStructureRow& row : RowsOf(structure, headers[0].ID, nkWorkflow))
    states.push_back(row.Value);
  EXPECT_EQ(states, (std::vector<std::string>{"Проект", "Утверждён"}));
  const std::vector<TStructureRow> actions = RowsOf(structure, headers[1].ID, nkAction);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].Value, "Утверждение");
  const std::vector<TStructureRow> inAction = RowsOf(structure, actions[0].ID, nkAction);
  ASSERT_EQ(inAction.size(), 1u);
  EXPECT_EQ(inAction[0].Value, "Всего переходов в действии: 1");
  const std::string transition = "Утвердить - Переход из \"Проект\" в \"Утверждён\"";
  // The transition appears under its action and under the header of all transitions, and both rows
  // must agree. Locked is 2 here, whereas an event switched off by ToggleEvent has 1, and the hint
  // differs accordingly.
  for (int header : {inAction[0].ID, headers[2].ID}) {
    const std::vector<TStructureRow> jumps = RowsOf(structure, header, nkTransition);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0].Value, transition);
    EXPECT_EQ(jumps[0].Locked, 2);
    EXPECT_EQ(structure.Hint(jumps[0].ID), "Переход недоступен");
    // Each transition is a component too: its availability check is its connection point.
    EXPECT_EQ(RowsOf(structure, jumps[0].ID, nkConnectionPoint).size(), 1u);
  }
  workflow->Finalize();
}

// A layer of the test database with its detail, opened as the running system opens it.
class InterfaceStructureLayerTest : public Ulinkeditortest::LinkEditorTest {};

// The layer comes from the test database, so relations are checked rather than whole texts: at
// least one detail, at least one controller in each checked layer, and a number of points in the
// row text that matches the rows below it.
TEST_F(InterfaceStructureLayerTest, ALayerShowsItsEventsAndItsDetailsRecursively) {
  TOpened opened = OpenFields(Ulinkeditortest::kDocument);
  TInterfaceStructure structure;
  structure.Build(ListOf({Ref<IInterface>(opened.Descriptions)}));
  const std::vector<TStructureRow> layers = RowsOf(structure, 1, nkLayer);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_NE(layers[0].Value.find("омпонент типа: TLayer"), std::string::npos) << layers[0].Value;
  // The detail "Поля" under the layer, a layer of its own with its events.
  const std::vector<TStructureRow> details = RowsOf(structure, layers[0].ID, nkLayer);
  ASSERT_FALSE(details.empty());
  for (const TStructureRow& layer : {layers[0], details[0]}) {
    SCOPED_TRACE(layer.Value);
    const std::vector<TStructureRow> points = RowsOf(structure, layer.ID, nkConnectionPoint);
    ASSERT_FALSE(points.empty());
    int controllers = 0;
    for (const TStructureRow& point : points)
      controllers += static_cast<int>(RowsOf(structure, point.ID, nkController).size());
    EXPECT_GT(controllers, 0);
    EXPECT_NE(layer.Value.find(". Задействованных точек подключения: " +
                               std::to_string(points.size())),
              std::string::npos);
  }
  // The layer and its direct details account for every object counted; an object nested deeper
  // would break this sum.
  EXPECT_EQ(structure.Objects(), 1 + static_cast<int>(details.size()));
}

// ---- The property tree -------------------------------------------------------------------------

TEST(PropertyTreeTest, NodeTextsByType) {
  // Each case is one call of NodeText with the name П. A value of the wrong kind under ptObject is
  // described in the text but is no error, while a string that is no number under ptFloat sets the
  // error flag.
  struct TCase {
    int Type;
    Variant Value;
    std::string Text;
    bool Error;
  };
  const std::string longText(300, 'x');
  // The last case shows the cut: the name, type and colon with its blanks take 12 characters, so
  // 255 - 12 = 243 of the 300 letters remain. The letters are ASCII, which lets substr count them
  // by bytes.
  const std::vector<TCase> cases = {
      {ptFloat, Variant(3.75), "П {Float}: 4", false},
      {ptInteger, Variant(42), "П {Integer}: 42", false},
      {ptString, Variant(std::string("текст")), "П {String}: текст", false},
      {ptEvents, Variant(3), "П {Events}: 3", false},
      {ptBoolean, Variant(true), "П {Boolean}: да", false},
      {ptBoolean, Variant(false), "П {Boolean}: нет", false},
      {ptString, Variant(), "П {String}: Unassigned", false},
      {ptString, Variant::Null(), "П {String}: NULL", false},
      {ptObject, Variant(7), "П {Object} ожидался объект, получено целое 7", false},
      {ptObject, Variant(2.5), "П {Object} ожидался объект, получено число 2,5", false},
      {ptObject, Variant(std::string("x")), "П {Object} ожидался объект, получена строка x",
       false},
      {ptNativeObject, Variant(0), "П {NativeObject}: NULL", false},
      {ptNativeObject, Variant(5), "П {NativeObject}", false},
      {ptField, Variant(std::string("Сумма")), "П {Field}: Сумма", false},
      {ptCurrency, Variant(1), "П {Currency}", false},
      {ptFloat, Variant(std::string("не число")), "П {Float} - ошибка при получении значения!",
       true},
      {ptString, Variant(longText), "П {String}: " + longText.substr(0, 255 - 12), false},
  };
  for (const TCase& c : cases) {
    bool error = false;
    const std::string text = Upropertytree::NodeText("П", c.Type, c.Value, error);
    EXPECT_EQ(text, c.Text) << c.Type;
    EXPECT_EQ(error, c.Error) << c.Type;
    // Counted in characters: a Cyrillic letter takes two bytes in UTF-8, so size() could pass the
    // limit where the text does not.
    EXPECT_LE(Text::Length(text), 255u);
  }
}

//! An object with a name, itself, a number that cannot be read, a child and a collection.
class TInspected : public TEventedObject {
 public:
  QUILLON_CLASS(TInspected, TEventedObject)
  const TPropertyTable* GetPropertyTable() const override {
    // Built once, on the first call, and shared by the objects of this class. It continues the
    // parent's table, and its order is the order in which the tree is expected to list the
    // properties. Число answers text under ptFloat, which fails when read as a number.
    static const TPropertyTable table(
        TEventedObject::StaticPropertyTable(),
        {PropOf<TInspected>("Имя", ptString, [](TInspected& o) { return Variant(o.Name); }),
         PropOf<TInspected>("Сам", ptObject,
                            [](TInspected& o) {
                              // A new reference is made for each read; one kept in a member would
                              // make the object hold itself alive.
                              return Variant(Ref<IInterface>(Ref<IObject>(&o)));
                            }),
         PropOf<TInspected>("Число", ptFloat,
                            [](TInspected&) { return Variant(std::string("нет")); }),
         PropOf<TInspected>("Вложенный объект", ptObject,
                            [](TInspected& o) { return Variant(o.Child); }),
         PropOf<TInspected>("Элементы", ptCollection,
                            [](TInspected& o) { return Variant(o.Items); })});
    return &table;
  }
  // Declares two events with no controller connected, so the events node counts declared events,
  // not used ones.
  Ref<IList> EnumConnectionPoints() override {
    return ListOf({ConnectionPointRecord("Изменение"), ConnectionPointRecord("Удаление")});
  }
  std::string Name = "первый";
  // Empty unless a test sets it; the property is still listed then, as a node without an object.
  // The same holds for Items.
  Ref<IInterface> Child;
  Ref<IInterface> Items;
};

//! The index of the child of `parent` named `name` (-1 when none).
int ChildNamed(const TPropertyTree& tree, int parent, const std::string& name) {
  // The first match wins. Nodes still pending are not found, so the build has to run before a name
  // is looked up.
  for (int i : tree.Records()[static_cast<size_t>(parent)].Children)
    if (tree.Records()[static_cast<size_t>(i)].Name == name) return i;
  return -1;
}

// With default options events are off, while simple properties and objects are shown. The root is
// record 0, so the property that answers the object itself must be marked repeated, must not be
// expandable and must point back to 0.
TEST(PropertyTreeTest, ASelfReferenceIsRepeatedAndReadingFailuresShowAsErrors) {
  auto object = MakeRef<TInspected>();
  TPropertyTree tree;
  tree.Reset(Ref<IInterface>(Ref<IObject>(object)), {});
  tree.BuildAll();
  const std::vector<TPropertyRecord>& r = tree.Records();
  EXPECT_EQ(r[0].Text.rfind("Корневой объект {Object} \"", 0), 0u) << r[0].Text;
  const int self = ChildNamed(tree, 0, "Сам");
  ASSERT_GE(self, 0);
  EXPECT_TRUE(r[static_cast<size_t>(self)].Repeated);
  EXPECT_FALSE(r[static_cast<size_t>(self)].Expandable);
  EXPECT_EQ(tree.FirstOccurrence(self), 0);
  const int number = ChildNamed(tree, 0, "Число");
  ASSERT_GE(number, 0);
  EXPECT_TRUE(r[static_cast<size_t>(number)].Error);
  // The getter gave the string нет, and reading it as a float raises: the name and type stay and
  // the error text takes the place of the value.
  EXPECT_EQ(r[static_cast<size_t>(number)].Text, "Число {Float} - ошибка при получении значения!");
  EXPECT_EQ(ChildNamed(tree, 0, "Имя") >= 0, true);
  EXPECT_EQ(ChildNamed(tree, 0, "Точки подключения"), -1) << "events are off at start";
  object->Finalize();
}

TEST(PropertyTreeTest, WithoutSimplePropertiesOnlyObjectsAndEventsRemain) {
  auto object = MakeRef<TInspected>();
  TPropertyTree tree;
  // Events on, simple properties off, objects on. Имя and Число are simple and drop out, the
  // events node comes ahead of the properties, and the rest keep the order of the table.
  tree.Reset(Ref<IInterface>(Ref<IObject>(object)), {true, false, true});
  tree.BuildAll();
  std::vector<std::string> names;
  for (int i : tree.Records()[0].Children) names.push_back(tree.Records()[static_cast<size_t>(i)].Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Точки подключения", "Сам", "Вложенный объект",
                                             "Элементы"}));
  const int events = ChildNamed(tree, 0, "Точки подключения");
  EXPECT_EQ(tree.Records()[static_cast<size_t>(events)].Text, "Точки подключения {Events}: 2");
  std::vector<std::string> eventNames;
  for (int i : tree.Records()[static_cast<size_t>(events)].Children)
    eventNames.push_back(tree.Records()[static_cast<size_t>(i)].Text);
  EXPECT_EQ(eventNames, (std::vector<std::string>{"Изменение {String}: ", "Удаление {String}: "}));
  object->Finalize();
}

TEST(PropertyTreeTest, FullNamesFollowTheObjectPathSyntax) {
  // A has a collection C of two items; the root's own collection holds a map entry "Модель".
  auto a = MakeRef<TInspected>();
  a->Items = Ref<IInterface>(ListOf({Ref<IInterface>(MakeRef<TStringValue>("ноль")),
                                     Ref<IInterface>(Ref<IObject>(MakeRef<TInspected>()))}));
  auto model = MakeRef<TInspected>();
  auto cache = MakeRef<TStringKeyMap>();
  cache->Put("Модель", Ref<IInterface>(Ref<IObject>(model)));
  auto root = MakeRef<TInspected>();
  root->Child = Ref<IInterface>(Ref<IObject>(a));
  root->Items = Ref<IInterface>(Ref<IStringKeyMap>(cache));
  TPropertyTree tree;
  tree.Reset(Ref<IInterface>(Ref<IObject>(root)), {true, true, true});
  tree.BuildAll();
  EXPECT_EQ(tree.FullName(0), "Объект");
  const int child = ChildNamed(tree, 0, "Вложенный объект");
  EXPECT_EQ(tree.FullName(child), "Объект.\"Вложенный объект\"");
  // Expand just queues the node, and the next Expand is refused while work remains. BuildAll
  // therefore runs after each one, which also makes the new children visible to ChildNamed.
  ASSERT_TRUE(tree.Expand(child));
  tree.BuildAll();
  const int c = ChildNamed(tree, child, "Элементы");
  ASSERT_TRUE(tree.Expand(c));
  tree.BuildAll();
  const int item = ChildNamed(tree, c, "1");
  ASSERT_GE(item, 0);
  // Three segments below the root: the first is quoted for its blank, Элементы is kept because it
  // belongs to an inner object, and its item goes in brackets. With more than one segment the
  // leading Объект is left out.
  EXPECT_EQ(tree.FullName(item), "\"Вложенный объект\".Элементы[1]");
  ASSERT_TRUE(tree.Expand(item));
  tree.BuildAll();
  EXPECT_EQ(tree.FullName(ChildNamed(tree, item, "Имя")),
            "\"Вложенный объект\".Элементы[1].Имя");
  // An events node ends the path.
  const int events = ChildNamed(tree, child, "Точки подключения");
  ASSERT_GE(events, 0);
  EXPECT_EQ(tree.FullName(tree.Records()[static_cast<size_t>(events)].Children[0]),
            "Объект.\"Вложенный объект\"");
  // The root's own collection is left out of the path.
  const int items = ChildNamed(tree, 0, "Элементы");
  ASSERT_TRUE(tree.Expand(items));
  tree.BuildAll();
  const int entry = ChildNamed(tree, items, "Модель");
  // Элементы directly under the root is skipped, which leaves the single segment Модель and so the
  // prefix Объект. One level deeper there are two segments and the prefix goes.
  EXPECT_EQ(tree.FullName(entry), "Объект.Модель");
  ASSERT_TRUE(tree.Expand(entry));
  tree.BuildAll();
  EXPECT_EQ(tree.FullName(ChildNamed(tree, entry, "Имя")), "Модель.Имя");
  for (auto* o : {a.get(), model.get(), root.get()}) o->Finalize();
}

// Events are off, so each step adds exactly one node, and ten steps give ten of the fifty items.
// Stop drops the forty still pending and keeps those added; a Step after it finds nothing to do
// and answers false.
TEST(PropertyTreeTest, ABuildGoesOneNodePerStepAndStops) {
  auto root = MakeRef<TInspected>();
  std::vector<Ref<IInterface>> many;
  for (int i = 0; i < 50; ++i) many.push_back(Ref<IInterface>(Ref<IObject>(MakeRef<TInspected>())));
  root->Items = Ref<IInterface>(ListOf(many));
  TPropertyTree tree;
  tree.Reset(Ref<IInterface>(Ref<IObject>(root)), {});
  tree.BuildAll();
  const int items = ChildNamed(tree, 0, "Элементы");
  ASSERT_TRUE(tree.Expand(items));
  EXPECT_FALSE(tree.Expand(0)) << "no second build while one runs";
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(tree.Step());
  EXPECT_EQ(tree.Records()[static_cast<size_t>(items)].Children.size(), 10u);
  tree.Stop();
  EXPECT_FALSE(tree.Building());
  EXPECT_FALSE(tree.Step());
  EXPECT_EQ(tree.Records()[static_cast<size_t>(items)].Children.size(), 10u);
  root->Finalize();
}

// ---- The script of a script controller ---------------------------------------------------------

class EditABLControllerTest : public Ulinkeditortest::LinkEditorTest {
 protected:
  // The base class sets up first and TearDown mirrors the order: what is added here is taken back
  // before the base is torn down. The executor is built on the same registry that the tests
  // inspect.
  void SetUp() override {
    LinkEditorTest::SetUp();
    Registry = MakeRef<TSettingsRegistry>();
    Executor = MakeRef<TScriptExecutor>(Ref<IRegistry>(Registry));
    Project()->Offer(IRegistry::IID, Ref<IInterface>(Ref<IRegistry>(Registry)));
    Project()->Offer(IABLScriptExecutor::IID, Ref<IInterface>(Ref<IABLScriptExecutor>(Executor)));
    // The initialiser the running system finds among the stored script controllers: here one
    // that notes its call and writes the header line into the new script.
    Ucontrollerfactory::ControllersFactory()->Registrator()->RegisterInstance(
        Uidecontrollers::kInitABLControllerName,
        Ref<IInterface>(Ref<IController>(
            MakeRef<TFunctionController>([this](const Ref<IParamValues>& p) {
              Ref<IRegistryEntry> entry = p->Get_AsItf<IRegistryEntry>("АБЛЭлемент");
              // Each call leaves one entry of name, bar and template name, so the count tells how
              // many scripts were initialised and the text with which parameters.
              Initialised.push_back(p->Get_AsString("ИмяКонтроллера") + "|" +
                                    p->Get_AsString("ИмяШаблона"));
              entry->SetText("# " + p->Get_AsString("ИмяКонтроллера"));
            }))));
  }
  void TearDown() override {
    // The registered controller captures this fixture by pointer; left in the factory, it would
    // dangle once the test ends.
    Ucontrollerfactory::ControllersFactory()->UnregisterClass(
        Uidecontrollers::kInitABLControllerName);
    Project()->Withdraw(IRegistry::IID);
    Project()->Withdraw(IABLScriptExecutor::IID);
    LinkEditorTest::TearDown();
  }
  // Performs the edit controller, created by its registered name, with exactly the given
  // parameters. One left out of the list is absent rather than empty, and the last check of the
  // test depends on that difference.
  void Edit(std::vector<std::pair<std::string, Variant>> values) {
    auto params = MakeRef<TParamValues>();
    for (auto& [name, value] : values) params->Set_Value(name, value);
    Ucontrollersitf::CreateController(TEditABLController::RegisteredName)->Perform(params);
  }
  Ref<TSettingsRegistry> Registry;
  Ref<TScriptExecutor> Executor;
  std::vector<std::string> Initialised;
};

// The part after the last dot names the script and the parts before it become folders: A.B.C is
// the script C in folder B inside A. A name without dots goes straight into the base folder.
TEST_F(EditABLControllerTest, TheScriptOpensInTheFolderOfItsDottedName) {
  struct TCase {
    std::string Name, Folder, Macro;
  };
  const std::vector<TCase> cases = {
      {"A.B.C", "Бюджет\\Объекты\\Контроллеры\\A\\B", "C"},
      {"Расчёт", "Бюджет\\Объекты\\Контроллеры", "Расчёт"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Edit({{"ИмяКонтроллера", Variant(c.Name)}, {"ТипКонтроллера", Variant(2)}});
    Ref<IRegistryEntry> entry = Registry->GetRootNode()->GetNode(c.Folder)->GetValue(c.Macro);
    ASSERT_TRUE(entry->Exists());
    EXPECT_EQ(entry->GetKind(), rekScript);
    EXPECT_EQ(entry->GetText(), "# " + c.Name);
    ASSERT_FALSE(Executor->EditRequests().empty());
    EXPECT_NE(Executor->EditRequests().back().find(c.Macro), std::string::npos);
  }
  // One entry per new script, in the order they were opened; the part after the bar is blank
  // because these calls pass no template name.
  EXPECT_EQ(Initialised, (std::vector<std::string>{"A.B.C|", "Расчёт|"}));
  // Opened again: the stored script is not initialised a second time.
  Edit({{"ИмяКонтроллера", Variant(std::string("A.B.C"))}, {"ИмяШаблона", Variant(std::string("Т"))}});
  EXPECT_EQ(Initialised.size(), 2u);
  // An empty name does nothing; another kind of controller is refused.
  const size_t requests = Executor->EditRequests().size();
  Edit({{"ИмяКонтроллера", Variant(std::string())}});
  // Compared with the count taken just before the call, since the earlier cases have already left
  // requests.
  EXPECT_EQ(Executor->EditRequests().size(), requests);
  try {
    Edit({{"ИмяКонтроллера", Variant(std::string("A.B.D"))}, {"ТипКонтроллера", Variant(1)}});
    ADD_FAILURE() << "opened";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Неверный тип контроллера");
  }
  // The refusal must leave nothing behind: the folder exists from A.B.C, but no D was created in
  // it.
  EXPECT_FALSE(Registry->GetRootNode()->GetNode("Бюджет\\Объекты\\Контроллеры\\A\\B")->HasValue("D"));
  // A missing name raises, whereas the empty name above is passed over quietly.
  EXPECT_THROW(Edit({}), EParamNotFoundException);
}

}  // namespace
