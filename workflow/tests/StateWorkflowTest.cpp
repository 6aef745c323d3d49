// The run-time workflow over stored schemes: the order of the events an action fires, the
// choice of jumps, initial states, availability caching, the per-class handlers of jumps, the
// developer's stop under Ctrl, and a scheme whose headers collide.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "platform/events/Controller.h"
#include "platform/host/KeyState.h"
#include "platform/host/ModalHost.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/tests/WorkflowFixture.h"

namespace {

using namespace Ustateworkflow;

// The layer name used both for kLine's handlers and for the documents; the two must be equal for a
// jump to find the document's handler.
constexpr const char* kDocClass = "Тест.Документ";

//! A memory document that writes down each state written into it.
class TRecordingDocument : public TMemoryLayerStatefulDocument {
 public:
  // The starting code goes straight to the base class, so it leaves no entry in the log. The log
  // is held by reference and must outlive the document.
  TRecordingDocument(std::string docClass, int code, std::string name,
                     std::vector<std::string>& log)
      : TMemoryLayerStatefulDocument(std::move(docClass), code),
        name_(std::move(name)),
        log_(log) {}
  // The entry is added to the same log the spies write to, which places the state change among the
  // events around it.
  void SetStateCode(int code) override {
    log_.push_back("записано " + name_);
    TMemoryLayerStatefulDocument::SetStateCode(code);
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// States and jumps refer to each other by name; Build replaces the names by the codes and IDs the
// database rows receive.
struct TSchemeSpec {
  std::vector<std::string> States;
  std::vector<std::tuple<std::string, std::string, std::string>> Jumps;   // name, from, to
  std::vector<std::pair<std::string, std::vector<std::string>>> Actions;  // in button order
  std::vector<std::string> Layers;  // each layer gets a layer jump of every jump
};

class StateWorkflowTest : public TWorkflowFixture {
 public:
  //! The scheme `spec` written into the definition layers; its workflow by "System.Workflows".
  Ref<IStateWorkflow> Build(const TSchemeSpec& spec) {
    // The stored name is made unique because one test may build several schemes in the same
    // database.
    const std::string name = Unique("Тест.Модель");
    const int scheme = AddScheme(name);
    // A later Build overwrites the codes of states with the same names, so a check has to look up
    // Code["А"] after its own scheme is built.
    for (const std::string& state : spec.States) Code[state] = AddState(scheme, state);
    // Lookups by `at` below throw on a name the spec does not list, where the subscript would
    // silently add a zero ID.
    std::map<std::string, int> jumps;
    for (const auto& [jump, from, to] : spec.Jumps)
      jumps[jump] = AddJump(scheme, jump, Code.at(from), Code.at(to));
    // Positions run 10, 20, 30 and so on, in the order of the spec, which gives the button order.
    int position = 0;
    for (const auto& [action, own] : spec.Actions) {
      std::vector<int> ids;
      for (const std::string& jump : own) ids.push_back(jumps.at(jump));
      AddAction(scheme, action, position += 10, ids);
    }
    for (const std::string& layer : spec.Layers) {
      const int binding = BindLayer(scheme, layer);
      for (const auto& [jump, id] : jumps) AddLayerJump(binding, id);
    }
    // The rows are written directly to the definition layers, so the definitions must be reloaded
    // before the workflow is asked for by name.
    Reload();
    return Workflow(name);
  }

  //! A controller that appends `entry` to the log (and the size of "Документы" when given).
  Ref<IController> Spy(const std::string& entry) {
    // The lambda keeps a pointer to the fixture and a copy of `entry`. An event that carries a
    // document list is logged with its size, as in "ДоДействия (2)", so batch events can be told
    // from those fired per document.
    return Ref<IController>(MakeRef<TFunctionController>([this, entry](const Ref<IParamValues>& p) {
      std::string line = entry;
      if (Ref<IList> docs = p->Get_AsItf<IList>("Документы"))
        line += " (" + std::to_string(docs->Size()) + ")";
      Log.push_back(line);
    }));
  }

  //! A controller answering `answer` in "Результат".
  static Ref<IController> Answer(const Variant& answer, int* runs = nullptr) {
    // `answer` is copied into the controller, but `runs` is a pointer to the caller's counter and
    // must stay valid while the controller can fire. Null means the calls are not counted.
    return Ref<IController>(
        MakeRef<TFunctionController>([answer, runs](const Ref<IParamValues>& p) {
          if (runs) ++*runs;
          p->Set_Value("Результат", answer);
        }));
  }

  // State codes by name, filled by Build.
  std::map<std::string, int> Code;
  // Shared by the spies and the recording documents, so a single sequence shows the order of
  // events and state writes.
  std::vector<std::string> Log;
};

// A chain А, Б, В with one action owning both jumps. No jump enters А, which makes it the initial
// state, and at most one jump leaves any state, so the action never has to choose.
const TSchemeSpec kLine = {
    {"А", "Б", "В"}, {{"АБ", "А", "Б"}, {"БВ", "Б", "В"}}, {{"Вперёд", {"АБ", "БВ"}}}, {kDocClass}};

TEST_F(StateWorkflowTest, AnActionFiresItsEventsInOrderAroundEveryDocument) {
  Ref<IStateWorkflow> workflow = Build(kLine);
  Ref<TAction> action = ActionNamed(workflow, "Вперёд");
  Ref<TJump> jump = JumpNamed(workflow, "АБ");
  Ref<TJumpAndDocType> handler = jump->DocClassHandler(kDocClass);
  ASSERT_TRUE(handler) << "the layer jump gives the jump a handler for the layer";
  for (const char* event : {kCheckActionCommand, kContinueAfterActionError, kBeforeAction})
    action->ConnectController(event, Spy(event));
  for (const char* event : {kCheckJumpCommand, kBeforeJump, kAfterJump}) {
    jump->ConnectController(event, Spy(std::string("переход ") + event));
    handler->ConnectController(event, Spy(std::string("обработчик ") + event));
  }
  // Filled inside the after-action event and examined once MakeMultiple has returned.
  Ref<IList> jumpsAfter, docsAfter;
  action->ConnectController(
      kAfterAction, Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        Log.push_back(kAfterAction);
        jumpsAfter = p->Get_AsItf<IList>("JumpsListForJump");
        docsAfter = p->Get_AsItf<IList>("DocsListForJump");
      })));
  Ref<IStatefulDocument> first = MakeRef<TRecordingDocument>(kDocClass, Code["А"], "1", Log);
  Ref<IStatefulDocument> second = MakeRef<TRecordingDocument>(kDocClass, Code["А"], "2", Log);
  action->MakeMultiple(ListOf({first, second}));
  // The steps around one document: the jump's event comes before its handler's, both before and
  // after the write. The empty entry marks the place of the write and is replaced by the
  // document's own line, such as "записано 1".
  const std::vector<std::string> perDocument = {"переход ДоПерехода", "обработчик ДоПерехода", "",
                                                "переход ПослеПерехода",
                                                "обработчик ПослеПерехода"};
  // These events fire once for the whole batch, hence the (2). The checks come first, then the
  // question whether to continue, and then the last event before any document is touched.
  std::vector<std::string> expected = {"ПроверкаНаКомандуДействия (2)",
                                       "переход ПроверкаНаКомандуПерехода (2)",
                                       "обработчик ПроверкаНаКомандуПерехода (2)",
                                       "ПродолжитьПослеОшибкиДействия (2)", "ДоДействия (2)"};
  // The first document is finished, with its after-jump events, before the second begins. In all
  // the log holds 5 batch entries, 5 for each of the two documents and the closing one: 16.
  for (const char* name : {"1", "2"})
    for (const std::string& step : perDocument)
      expected.push_back(step.empty() ? std::string("записано ") + name : step);
  expected.push_back(kAfterAction);
  EXPECT_EQ(Log, expected);
  EXPECT_EQ(first->GetStateCode(), Code["Б"]);
  EXPECT_EQ(second->GetStateCode(), Code["Б"]);
  ASSERT_TRUE(jumpsAfter && docsAfter);
  // The lists are grouped by jump: one jump was used, so there is one inner list, and it holds
  // both documents in the order they were given.
  ASSERT_EQ(jumpsAfter->Size(), 1);
  EXPECT_EQ(Supports<IJump>(jumpsAfter->Get(0))->GetName(), "АБ");
  ASSERT_EQ(docsAfter->Size(), 1);
  Ref<IList> moved = Supports<IList>(docsAfter->Get(0));
  ASSERT_EQ(moved->Size(), 2);
  // Both sides are compared as IInterface pointers, which shows that the handler received the
  // caller's document and not a copy.
  EXPECT_EQ(moved->Get(0).get(), Ref<IInterface>(first).get());
}

// The cases of moving documents, one row each: the scheme, what the case connects, and what it
// checks.
TEST_F(StateWorkflowTest, CasesOfMovingDocuments) {
  // `Check` gets the fixture as an argument because the lambdas capture nothing; they reach Code,
  // Log and Spy through it.
  struct TCase {
    const char* What;
    TSchemeSpec Scheme;
    std::function<void(StateWorkflowTest&, const Ref<IStateWorkflow>&)> Check;
  };
  // Every state is entered by some jump, so no state stands out as the initial one.
  const TSchemeSpec ring = {{"А", "Б", "В"},
                            {{"АБ", "А", "Б"}, {"БВ", "Б", "В"}, {"ВА", "В", "А"}},
                            {{"Вперёд", {"АБ", "БВ", "ВА"}}},
                            {}};
  // Two jumps leave А, so "Решить" has two candidates there, but from Б it has БВ alone.
  // "Утвердить" owns just БВ.
  const TSchemeSpec fork = {{"А", "Б", "В"},
                            {{"АБ", "А", "Б"}, {"АВ", "А", "В"}, {"БВ", "Б", "В"}},
                            {{"Решить", {"АБ", "АВ", "БВ"}}, {"Утвердить", {"БВ"}}},
                            {}};
  const std::vector<TCase> cases = {
      {"the one state no jump enters is the initial one", kLine,
       [](StateWorkflowTest& t, const Ref<IStateWorkflow>& w) {
         // The code -1 stands for a document without a state. The action gives it the initial
         // state А and stops there; it does not go on to Б in the same call.
         Ref<IStatefulDocument> doc = MemoryDocument(kDocClass, -1);
         w->MakeAction(doc, "Вперёд");
         EXPECT_EQ(doc->GetStateCode(), t.Code["А"]);
       }},
      {"a ring has no initial state unless a handler gives one", ring,
       [](StateWorkflowTest& t, const Ref<IStateWorkflow>& w) {
         Ref<IStatefulDocument> doc = MemoryDocument(kDocClass, -1);
         // The failed call must leave the document as it was, and the same document is then used
         // again with a handler connected.
         ExpectError([&] { w->SetBeginState(doc); },
                     "В схеме более, чем одно возможное начальное состояние. Необходимо "
                     "подключить обработчик, явно задающий его",
                     "SetBeginState");
         EXPECT_EQ(doc->GetStateCode(), -1) << "the document is unchanged";
         // The handler's code is taken although the scheme itself offers no single candidate.
         Supports<IConnectionPoints>(w)->ConnectController(kGetInitialStateCode,
                                                           Answer(Variant(t.Code["В"])));
         w->SetBeginState(doc);
         EXPECT_EQ(doc->GetStateCode(), t.Code["В"]);
       }},
      {"stateless documents only get their initial state; a second call moves the others", kLine,
       [](StateWorkflowTest& t, const Ref<IStateWorkflow>& w) {
         Ref<IStatefulDocument> fresh = MemoryDocument(kDocClass, -1);
         Ref<IStatefulDocument> zero = MemoryDocument(kDocClass, 0);
         Ref<IStatefulDocument> stated = MemoryDocument(kDocClass, t.Code["Б"]);
         Ref<TAction> action = ActionNamed(w, "Вперёд");
         action->ConnectController(kBeforeAction, t.Spy(kBeforeAction));
         // One stateless document is enough to turn the whole call into an initialisation:
         // `stated` could move from Б to В but stays put, and the action's events do not fire.
         action->MakeMultiple(ListOf({fresh, stated, zero}));
         EXPECT_EQ(fresh->GetStateCode(), t.Code["А"]);
         EXPECT_EQ(zero->GetStateCode(), t.Code["А"]) << "0 is no state";
         EXPECT_EQ(stated->GetStateCode(), t.Code["Б"]);
         EXPECT_TRUE(t.Log.empty()) << "no event of the action fired";
         // Now all three have states, so this call is an ordinary move: `fresh` goes from А to Б
         // and `stated` from Б to В.
         action->MakeMultiple(ListOf({fresh, stated, zero}));
         EXPECT_EQ(stated->GetStateCode(), t.Code["В"]);
         EXPECT_EQ(fresh->GetStateCode(), t.Code["Б"]);
       }},
      {"two candidates without a choice: an error, and the others still move", fork,
       [](StateWorkflowTest& t, const Ref<IStateWorkflow>& w) {
         // From А both АБ and АВ fit, and no handler chooses between them; from Б only БВ fits.
         Ref<IStatefulDocument> torn = MemoryDocument(kDocClass, t.Code["А"]);
         Ref<IStatefulDocument> plain = MemoryDocument(kDocClass, t.Code["Б"]);
         std::vector<std::string> errors;
         ActionNamed(w, "Решить")
             ->ConnectController(
                 kContinueAfterActionError,
                 Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
                   // For this event the list holds a context per document, and each context
                   // carries its own list of errors, hence the two loops.
                   Ref<IList> all = p->Get_AsItf<IList>("Документы");
                   for (int i = 0; i < all->Size(); ++i) {
                     Ref<IList> list = Supports<IStateDocContext>(all->Get(i))->GetErrors();
                     for (int k = 0; k < list->Size(); ++k)
                       errors.push_back(Supports<IStateError>(list->Get(k))->GetText());
                   }
                 })));
         w->MakeActionMultiple(ListOf({torn, plain}), "Решить");
         // There is one error although two documents were passed: `plain` had a single candidate.
         // The answer to the event is left open, and that lets the move go on.
         EXPECT_EQ(errors, std::vector<std::string>{"Доступен более чем 1 переход"});
         EXPECT_EQ(torn->GetStateCode(), t.Code["А"]);
         EXPECT_EQ(plain->GetStateCode(), t.Code["В"]);
       }},
      {"a choice among the candidates moves; an answer that is no candidate drops silently", fork,
       [](StateWorkflowTest& t, const Ref<IStateWorkflow>& w) {
         Ref<TAction> action = ActionNamed(w, "Решить");
         // Captured by reference in the controller below, so assigning another jump later changes
         // the answer without connecting a new handler.
         Ref<IJump> answer = Ref<IJump>(JumpNamed(w, "АВ"));
         action->ConnectController(
             kChooseJump,
             Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
               p->Set_Value("Результат", Variant(Ref<IInterface>(answer)));
             })));
         Ref<IStatefulDocument> doc = MemoryDocument(kDocClass, t.Code["А"]);
         action->MakeMultiple(ListOf({doc}));
         EXPECT_EQ(doc->GetStateCode(), t.Code["В"]);
         answer = Ref<IJump>(JumpNamed(w, "БВ"));  // starts elsewhere: no candidate
         Ref<IStatefulDocument> other = MemoryDocument(kDocClass, t.Code["А"]);
         // ChooseJumps is called directly to show what MakeMultiple hides: the document is in
         // neither list, so it was dropped without an error being recorded.
         TAction::TChoice choice = action->ChooseJumps(ListOf({other}));
         EXPECT_EQ(choice.Chosen->Size(), 0);
         EXPECT_EQ(choice.Errors->Size(), 0);
         action->MakeMultiple(ListOf({other}));
         EXPECT_EQ(other->GetStateCode(), t.Code["А"]);
       }},
      {"\"ПродолжитьПослеОшибкиДействия\" false moves nothing", kLine,
       [](StateWorkflowTest& t, const Ref<IStateWorkflow>& w) {
         Ref<TAction> action = ActionNamed(w, "Вперёд");
         // The question is asked even though the document has no error, and a false answer stops
         // the action before its before-action event.
         action->ConnectController(kContinueAfterActionError, Answer(Variant(false)));
         action->ConnectController(kBeforeAction, t.Spy(kBeforeAction));
         Ref<IStatefulDocument> doc = MemoryDocument(kDocClass, t.Code["А"]);
         action->MakeMultiple(ListOf({doc}));
         EXPECT_EQ(doc->GetStateCode(), t.Code["А"]);
         EXPECT_TRUE(t.Log.empty());
       }},
      {"an unavailable action raises and fires nothing", fork,
       [](StateWorkflowTest& t, const Ref<IStateWorkflow>& w) {
         Ref<TAction> action = ActionNamed(w, "Утвердить");
         // Availability is refused for the action as such; its jump БВ would fit the document. The
         // spy on the check command shows that the refusal comes before the first event.
         action->ConnectController(kActionAvailable, Answer(Variant(false)));
         action->ConnectController(kCheckActionCommand, t.Spy(kCheckActionCommand));
         Ref<IStatefulDocument> doc = MemoryDocument(kDocClass, t.Code["Б"]);
         EXPECT_FALSE(w->CanMakeAction(doc, "Утвердить"));
         ExpectError([&] { w->MakeAction(doc, "Утвердить"); }, "Действие Утвердить не доступно",
                     "MakeMultiple");
         EXPECT_EQ(doc->GetStateCode(), t.Code["Б"]);
         EXPECT_TRUE(t.Log.empty());
       }},
      {"availability is cached until a firing carries \"СброситьКэш\"; no answer is not", fork,
       [](StateWorkflowTest& t, const Ref<IStateWorkflow>& w) {
         Ref<TJump> jump = JumpNamed(w, "БВ");
         int silent = 0;
         // This handler counts its calls but sets no "Результат". The jump then counts as
         // available, and since there is no answer to keep, the next query asks again.
         jump->ConnectController(kJumpAvailable, Ref<IController>(MakeRef<TFunctionController>(
                                                     [&](const Ref<IParamValues>&) { ++silent; })));
         EXPECT_TRUE(jump->IsAvailable());
         EXPECT_TRUE(jump->IsAvailable());
         EXPECT_EQ(silent, 2) << "no answer: asked every time";
         int runs = 0;
         // From here on an answer is given: the first query runs the handler and the second takes
         // the cached false.
         jump->ConnectController(kJumpAvailable, Answer(Variant(false), &runs));
         EXPECT_FALSE(jump->IsAvailable());
         EXPECT_FALSE(jump->IsAvailable());
         Ref<IStatefulDocument> doc = MemoryDocument(kDocClass, t.Code["Б"]);
         // The action and the document's jump list consult the same cached answer, so `runs` stays
         // at 1. БВ is the only jump from Б, which leaves the list empty.
         EXPECT_FALSE(w->CanMakeAction(doc, "Утвердить"));
         EXPECT_EQ(w->GetAvailableJumpsForDocument(doc)->Size(), 0);
         EXPECT_EQ(runs, 1) << "the first answer is reused";
         // The reset flag travels in the event's own parameters; the handler runs again, taking
         // `runs` from 1 to 2, and its new answer is false once more.
         jump->FireEvent(kJumpAvailable, TParamValues::Create({{kResetCache, Variant(true)}}));
         EXPECT_EQ(runs, 2) << "a reset asks again";
         // The fork has three jumps, and БВ is still unavailable.
         EXPECT_EQ(w->GetAvailableJumps()->Size(), 2);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The cases share one fixture, and several of them expect an empty log.
    Log.clear();
    // The scheme is built before the check starts, so the fixture's codes belong to this case's
    // scheme when the check reads them.
    c.Check(*this, Build(c.Scheme));
  }
}

// Calls DoJump on the jump itself, without an action, with documents of two bound layers and one
// that has no handler.
TEST_F(StateWorkflowTest, DoJumpRunsTheHandlerOfEachDocumentsOwnLayer) {
  const TSchemeSpec spec = {
      {"А", "Б"}, {{"АБ", "А", "Б"}}, {{"Вперёд", {"АБ"}}}, {"Тест.Левый", "Тест.Правый"}};
  Ref<IStateWorkflow> workflow = Build(spec);
  Ref<TJump> jump = JumpNamed(workflow, "АБ");
  std::vector<std::string> seen;
  for (const char* layer : {"Тест.Левый", "Тест.Правый"}) {
    // A copy for the lambda to keep, so each handler reports the layer it was connected for.
    std::string name = layer;
    jump->DocClassHandler(layer)->ConnectController(
        kBeforeJump,
        Ref<IController>(MakeRef<TFunctionController>([&seen, name](const Ref<IParamValues>& p) {
          seen.push_back(name + ": " +
                         p->Get_AsItf<IStatefulDocument>("Документ")->GetDocClassName());
        })));
  }
  jump->DoJump(
      ListOf({MemoryDocument("Тест.Левый", Code["А"]), MemoryDocument("Тест.Правый", Code["А"]),
              MemoryDocument("Тест.Без.Обработчика", Code["А"])}));
  // Each handler ran once, for the document of its own layer. The third document added no entry
  // and raised no error.
  EXPECT_EQ(seen, (std::vector<std::string>{"Тест.Левый: Тест.Левый", "Тест.Правый: Тест.Правый"}));
}

TEST_F(StateWorkflowTest, CtrlAsksTheDeveloperOnlyWhereSomeoneCanAnswer) {
  Ref<IStateWorkflow> workflow = Build(kLine);
  Ref<THeadlessKeyState> keys = MakeRef<THeadlessKeyState>();
  keys->PressKey(vkControl);
  TKeyStateScope held(Ref<IKeyState>(keys.get()));
  {
    // This host's scope ends with the inner block, so the second half does not see it.
    Ref<TScriptedModalHost> host =
        MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    // The box must appear with this exact text and is answered Yes, which means to interrupt.
    host->ExpectMessageBox("Проверка доступности перехода пройдена. Прервать выполнение?", mrYes);
    TModalHostScope scope(Ref<IModalHost>(host.get()));
    EXPECT_TRUE(Umodalhost::HasWindowHost());
    Ref<IStatefulDocument> doc = MemoryDocument(kDocClass, Code["А"]);
    workflow->MakeAction(doc, "Вперёд");
    EXPECT_EQ(doc->GetStateCode(), Code["А"]) << "Yes stops the action";
    ASSERT_EQ(host->Shown().size(), 1u);
    EXPECT_EQ(host->Shown()[0].Caption, "Отладка");
    EXPECT_EQ(host->Shown()[0].Buttons, mbYesNo);
    EXPECT_EQ(host->Shown()[0].Icon, miQuestion);
  }
  // A batch run: the console's host, nobody to answer; the action goes on.
  TModalHostScope console(nullptr);
  EXPECT_FALSE(Umodalhost::HasWindowHost());
  Ref<IStatefulDocument> doc = MemoryDocument(kDocClass, Code["А"]);
  workflow->MakeAction(doc, "Вперёд");
  // The key is still down, but with no window to ask in, the question is skipped and the document
  // moves from А to Б.
  EXPECT_EQ(doc->GetStateCode(), Code["Б"]);
}

// ---- A scheme whose headers collide ----------------------------------------------------------
// Stored schemes take "ИД" from the row's ID, unique in the database; a database whose layers
// keep "ИД" in a column of its own may repeat one. Such definitions are given here directly.

class TStubState : public TBaseObject, public virtual IStateDef {
 public:
  TStubState(int code, std::string name) : code_(code), name_(std::move(name)) {}
  int GetCode() override { return code_; }
  std::string GetName() override { return name_; }
  std::string GetPictureName() override { return ""; }

 private:
  int code_;
  std::string name_;
};

// No items gives an empty list and not null, so the stubs can return it where a definition has
// nothing to list.
Ref<IList> Items(std::vector<Ref<IInterface>> items) {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (auto& item : items) list->Add(item);
  return list;
}

class TStubJump : public TBaseObject, public virtual IJumpDef {
 public:
  // One state serves as both start and end, so a scheme with a single state is enough to hold the
  // jump.
  TStubJump(int id, Ref<IStateDef> state) : id_(id), state_(std::move(state)) {}
  int GetID() override { return id_; }
  std::string GetName() override { return "Ход"; }
  Ref<IStateDef> GetFirstState() override { return state_; }
  Ref<IStateDef> GetSecondState() override { return state_; }
  Ref<IList> GetActions() override { return Items({}); }
  Ref<IList> GetHandlerConnections() override { return Items({}); }
  Ref<IList> GetDocClassJumps() override { return Items({}); }

 private:
  int id_;
  Ref<IStateDef> state_;
};

class TStubAction : public TBaseObject, public virtual IActionDef {
 public:
  // Just the ID varies; the name is fixed because the expected error text quotes it.
  explicit TStubAction(int id) : id_(id) {}
  std::string GetName() override { return "Ходить"; }
  std::string GetDescription() override { return ""; }
  std::string GetPictureName() override { return ""; }
  Ref<IList> GetJumps() override { return Items({}); }
  Ref<IList> GetHandlerConnections() override { return Items({}); }
  int GetID() override { return id_; }

 private:
  int id_;
};

class TStubScheme : public TBaseObject, public virtual IWorkflowDef {
 public:
  // The two IDs are chosen by the caller, so the same scheme can be built with and without a
  // collision. The jump and the list of states share one state object.
  TStubScheme(int jumpID, int actionID) {
    Ref<IStateDef> state = MakeRef<TStubState>(5, "А");
    states_ = Items({Ref<IInterface>(state)});
    // The cast selects the IJumpDef side of the stub before it becomes an IInterface. The raw
    // pointer is good for this statement, since the temporary Ref lives to its end, and by then
    // the list holds a reference of its own.
    jumps_ =
        Items({Ref<IInterface>(static_cast<IJumpDef*>(MakeRef<TStubJump>(jumpID, state).get()))});
    actions_ =
        Items({Ref<IInterface>(static_cast<IActionDef*>(MakeRef<TStubAction>(actionID).get()))});
  }
  std::string GetName() override { return "Тест.Столкновение"; }
  Ref<IList> GetStates() override { return states_; }
  Ref<IList> GetActions() override { return actions_; }
  Ref<IList> GetJumps() override { return jumps_; }
  Ref<IList> GetDocClasses() override { return Items({}); }

 private:
  Ref<IList> states_, jumps_, actions_;
};

TEST(StateWorkflowHeadersTest, AJumpAndAnActionSharingAnIDFailTheBuildNamingIt) {
  try {
    // Jumps and actions are looked up by ID when handlers are connected, so an ID of 77 on both
    // would leave it open which of them a handler belongs to. The build must stop here and name
    // the scheme, the ID and both owners.
    TStateWorkflow::Create(MakeRef<TStubScheme>(77, 77));
    ADD_FAILURE() << "a colliding ИД built";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()),
              "В схеме Тест.Столкновение ИД 77 носят и переход Ход, и действие Ходить: "
              "обработчики, подключённые по этому ИД, не различат их");
  }
  // The counterpart: with 77 and 78 the same stubs build, so the failure above came from the
  // shared ID and not from something else in them.
  Ref<TStateWorkflow> fine = TStateWorkflow::Create(MakeRef<TStubScheme>(77, 78));
  EXPECT_EQ(fine->GetJumps()->Size(), 1);
  EXPECT_EQ(fine->GetActions()->Size(), 1);
}

}  // namespace
