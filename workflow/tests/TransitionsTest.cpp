// Who may move a document, what each state locks and the record of every move, over the demo
// metadata written into the test database (the scheme "Демо.Согласование" over the budget layer,
// its history layer, jump rights and stored binds) and the system started as quillon starts it,
// on one connection whose statements can be made to fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "controllers/ControllerDefLists.h"
#include "controllers/ControllerFactory.h"
#include "controllers/ObjectCache.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "platform/events/testing/LogCapture.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/LockInterfaces.h"
#include "workflow/LockMetaRec.h"
#include "workflow/RightSystemInfoManager.h"
#include "workflow/StateDocControllers.h"
#include "workflow/StateErrorsControllers.h"
#include "workflow/StateJumpControllers.h"
#include "workflow/StateWorkflow.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/StdDocContext.h"
#include "workflow/TransitionHistory.h"
#include "workflow/TransitionLocks.h"
#include "workflow/TransitionRights.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/WorkflowDefs.h"
#include "workflow/tests/DemoDatabase.h"

namespace {

constexpr const char* kBudget = "Демо.Бюджет.Расходы";
constexpr const char* kScheme = "Демо.Согласование";
constexpr const char* kStaleRows = Ustatecontrollers::kStaleRowsMessage;

// Tests start signed in as SYSDBA with their own workflow of the demo scheme. Lines() writes
// budget rows straight to the database, Open() loads them into a new layer, Documents() wraps them
// for the workflow, and Saved() stores the layer; Stored() then shows what the database holds and
// InMemory() what the layer holds. Rows therefore have to be written before the layer that should
// show them is opened. StoredHistory() is compared with a count taken earlier in the same test.
class TransitionsTest : public TFaultyDatabaseFixture {
 protected:
  // The demo metadata is written before the base fixture starts, and the user is offered before
  // the workflow is requested. The state codes are read from the scheme itself, so tests name a
  // state and look its code up.
  void SetUp() override {
    Uworkflowtests::WriteDemoOnce();
    TFaultyDatabaseFixture::SetUp();
    SignIn("SYSDBA");
    Workflow = Ustatefuldocuments::GetWorkflow(kScheme);
    for (int i = 0; i < Workflow->GetStates()->Size(); ++i) {
      Ref<IState> state = Supports<IState>(Workflow->GetStates()->Get(i));
      Codes[state->GetName()] = state->GetCode();
    }
  }

  //! The user of the process from now on, as the host would name him.
  void SignIn(const std::string& login) {
    // A fresh right info with this one user is offered to the project, under the ID the login has
    // in the users layer. The users manager is refreshed afterwards, where there is one, so that
    // it doesn't go on with the user it knew before. Tests call this in mid-run to change who
    // saves or who is asked about rights, while layers already open stay in use.
    auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), login);
    rights->AddUser(login, UserId(login), login, {});
    Project()->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
    if (Ref<IRefreshable> users = Uglobalvars::ObjectFactory()->GetSingletonAs<IRefreshable>(
            Uusers::kUserAndGroupsManagerName))
      users->Refresh();
  }
  int UserId(const std::string& login) {
    TSqlParams params;
    params.SetParam("L", Variant(login));
    return Db()
        ->OpenQuery(
            "select d.ID from LayerData d join Layers l on l.ID = d.LayerRef where l.Alias = "
            "'Платформа.Права.Пользователи' and d.STRFIELD00 = @L",
            params)
        ->Fields(0)
        ->AsInteger();
  }
  int LayerOf(const std::string& alias) {
    TSqlParams params;
    params.SetParam("A", Variant(alias));
    return Db()
        ->OpenQuery("select ID from Layers where Alias = @A", params)
        ->Fields(0)
        ->AsInteger();
  }
  //! The first row of a system layer whose "STRFIELD00" holds `name` (0: none).
  int StoredRow(const std::string& alias, const std::string& name) {
    // min(ID) gives one row even when nothing matches, with a null in it, which becomes 0. The
    // layer's number is joined into the text, while the name, which is free text, is bound.
    TSqlParams params;
    params.SetParam("N", Variant(name));
    const Variant id = Db()->OpenQuery("select min(ID) from LayerData where LayerRef = " +
                                           std::to_string(LayerOf(alias)) + " and STRFIELD00 = @N",
                                       params)
                           ->Fields(0)
                           ->Value();
    return id.IsClear() ? 0 : id.AsInteger();
  }
  //! New budget lines in a state (a name; "" for none); answers their IDs.
  std::vector<int> Lines(int count, const std::string& state) {
    // The rows go past the layers and the save guard, so a line can be put into any state of the
    // scheme without a jump. An empty name stores a null, and an unknown one throws from Codes.at.
    // The counter is shared by all tests of the process, so each line gets a name of its own,
    // which matters where payments refer to a line by its name.
    std::vector<int> ids;
    for (int i = 0; i < count; ++i)
      ids.push_back(Builder->AddRow(
          LayerOf(kBudget),
          {{"STRFIELD00", Variant("Строка " + std::to_string(++lineCounter_))},
           {"DocStateRef", state.empty() ? Variant::Null() : Variant(Codes.at(state))}}));
    return ids;
  }
  //! The budget layer opened afresh.
  Ref<ILayer> Open() {
    // Each call gives a separate layer with its own data set, so two calls can stand for two
    // workplaces that loaded the same rows.
    Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string(kBudget)));
    dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
    return layer;
  }
  //! The rows of the IDs as documents of the scheme.
  Ref<IList> Documents(const Ref<ILayer>& layer, const std::vector<int>& ids) {
    // A document is made over the row the cursor stands on, hence the Locate before each one; the
    // cursor is left on the last ID. The list keeps the order of the IDs, so documents->Get(i)
    // belongs to ids[i].
    Ref<TArrayList> documents = MakeRef<TArrayList>();
    for (int id : ids) {
      EXPECT_TRUE(layer->GetData()->Locate("ID", Variant(id)));
      documents->Add(
          Ref<IInterface>(Ustatefuldocuments::CreateLayerRecordStatefulDocument(layer, Workflow)));
    }
    return documents;
  }
  //! The recording of history connected to the scheme's jumps, as the layer's set-up does.
  Ref<IObjectCache> RecordHistory() {
    // The controller fills the cache with one bind for each jump and with the history layer. It
    // hooks onto the fixture's Workflow object, so a workflow built later by name doesn't record
    // through these binds.
    Ref<IObjectCache> cache = MakeRef<TObjectCache>();
    Ucontrollersitf::CreateController("Платформа.Состояния.ПодключитьВедениеИсторииПереходов")
        ->Perform(TParamValues::Create(
            {{"Кэш", Ref<IInterface>(cache)}, {"СхемаСостояний", Ref<IInterface>(Workflow)}}));
    return cache;
  }
  //! The stored states of rows, by name ("" for none).
  std::vector<std::string> Stored(const std::vector<int>& ids) {
    // Reads the rows through the connection, not through a layer, so a move shows here only once
    // it's saved. A null is passed on as -1, which NameOf() turns into the empty name.
    std::vector<std::string> names;
    for (int id : ids) {
      TSqlParams params;
      params.SetParam("I", Variant(id));
      const Variant code =
          Db()->OpenQuery("select DocStateRef from LayerData where ID = @I", params)
              ->Fields(0)
              ->Value();
      names.push_back(NameOf(code.IsClear() ? -1 : code.AsInteger()));
    }
    return names;
  }
  //! The states of rows in the layer, by name.
  std::vector<std::string> InMemory(const Ref<ILayer>& layer, const std::vector<int>& ids) {
    // Reads the layer's own data set, which runs ahead of the database between a move and its
    // save. The cursor is left on the last ID, so a test that goes on with a certain row has to
    // locate it again.
    std::vector<std::string> names;
    for (int id : ids) {
      EXPECT_TRUE(layer->GetData()->Locate("ID", Variant(id)));
      TField* state = layer->GetData()->FieldByName("DocStateRef");
      names.push_back(NameOf(state->IsNull() ? -1 : state->AsInteger()));
    }
    return names;
  }
  // A code the scheme doesn't know comes back as digits, for example 987654321 as "987654321", so
  // a failed comparison shows the number; a negative code, the sign for no state, gives "". The
  // search runs over Codes, which holds only the states of kScheme.
  std::string NameOf(int code) {
    for (const auto& [name, value] : Codes)
      if (value == code) return name;
    return code < 0 ? "" : std::to_string(code);
  }
  //! The stored history rows of the budget layer.
  int StoredHistory() {
    return Db()
        ->OpenQuery(
            "select count(*) from LayerData d join Layers l on l.ID = d.LayerRef where "
            "l.Alias = 'Платформа.Состояния.ИсторияПереходов' and d.STRFIELD00 = "
            "'Демо.Бюджет.Расходы'")
        ->Fields(0)
        ->AsInteger();
  }
  //! The history layer the recording joined to a layer, or nil.
  static Ref<ILayer> JoinedHistory(const Ref<ILayer>& layer) {
    // The layer's context may lack the variable "JoinedLayers", and that set may lack the history
    // entry; both give nil, so a caller has to test the result before it reads rows.
    Ref<IVariables> context = layer->GetContextParams();
    if (!context->Exists("JoinedLayers")) return nullptr;
    Ref<IVariables> joined = Supports<IVariables>(context->GetValue("JoinedLayers").AsInterface());
    if (!joined || !joined->Exists(Utransitionhistory::kHistoryAlias)) return nullptr;
    return Supports<ILayer>(joined->GetValue(Utransitionhistory::kHistoryAlias).AsInterface());
  }
  static std::string Saved(const Ref<ILayer>& layer) {
    // Turns a refused save into its message, so tests can compare texts and then look at what the
    // failure left behind. An empty string means that nothing was thrown.
    try {
      dynamic_cast<TLayer&>(*layer).Save(false);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  Ref<IStateWorkflow> Workflow;
  // State name to code, for the scheme kScheme; tests use at() so that a misspelt name throws
  // instead of adding a code of 0.
  std::map<std::string, int> Codes;

 private:
  static inline int lineCounter_ = 0;
};

std::vector<std::string> Repeat(const std::string& value, size_t count) {
  return std::vector<std::string>(count, value);
}

// ---- History
// --------------------------------------------------------------------------------------

TEST_F(TransitionsTest, EveryMoveWritesAHistoryRowThatIsStoredWithTheDocumentsSave) {
  Ref<IObjectCache> cache = RecordHistory();
  // The cache is inspected before any move: the binds are numbered from 0 without gaps up to the
  // number of jumps less one, and the next number is absent, so there are as many binds as jumps.
  const int jumps = Workflow->GetJumps()->Size();
  for (int i = 0; i < jumps; ++i)
    EXPECT_TRUE(cache->Contains("IncidentBind" + std::to_string(i))) << i;
  EXPECT_FALSE(cache->Contains("IncidentBind" + std::to_string(jumps)));
  EXPECT_TRUE(cache->Contains(Utransitionhistory::kHistoryAlias));

  const std::vector<int> ids = Lines(2, "Черновик");
  Ref<ILayer> layer = Open();
  const int before = StoredHistory();
  Workflow->MakeActionMultiple(Documents(layer, ids), "Отправить");
  EXPECT_EQ(InMemory(layer, ids), Repeat("На рассмотрении", 2));
  Ref<ILayer> history = JoinedHistory(layer);
  ASSERT_TRUE(history) << "the history layer is joined to the document layer";
  Ref<IVariables> joined =
      Supports<IVariables>(layer->GetContextParams()->GetValue("JoinedLayers").AsInterface());
  EXPECT_EQ(joined->Count(), 1) << "a second moved document adds no second entry";
  TStaticSet& rows = *history->GetData();
  // One row for each of the two moved documents, still held in the joined layer. Both rows must
  // carry the same scheme and states, so their order doesn't matter in the loop.
  ASSERT_EQ(rows.RecordCount(), 2);
  for (rows.First(); !rows.Eof(); rows.Next()) {
    EXPECT_EQ(rows.FieldByName("АлиасСлоя")->AsString(), kBudget);
    EXPECT_EQ(rows.FieldByName("НазваниеСхемы")->AsString(), kScheme);
    EXPECT_EQ(rows.FieldByName("НазваниеНачальногоСостояния")->AsString(), "Черновик");
    EXPECT_EQ(rows.FieldByName("НазваниеКонечногоСостояния")->AsString(), "На рассмотрении");
    EXPECT_EQ(rows.FieldByName("ВерсияДокумента")->AsInteger(), 0) << "no LayerVersion";
    EXPECT_TRUE(rows.FieldByName("ЭЦПИнфо")->IsNull()) << "no _DSCheckInfo";
  }
  EXPECT_EQ(StoredHistory(), before) << "nothing is stored before the document's save";

  // A user who saves later than he moved: the rows name the saving login.
  SignIn("tester");
  // The move itself was made as SYSDBA, and the signed-in user changed after it. The stored rows
  // carry "tester", so the login is settled during the save, not when the history row is created.
  EXPECT_EQ(Saved(layer), "");
  EXPECT_EQ(StoredHistory(), before + 2);
  EXPECT_EQ(Stored(ids), Repeat("На рассмотрении", 2));
  EXPECT_EQ(Db()->OpenQuery("select count(*) from LayerData d join Layers l on l.ID = d.LayerRef "
                            "where l.Alias = 'Платформа.Состояния.ИсторияПереходов' and "
                            "d.STRFIELD05 = 'tester'")
                ->Fields(0)
                ->AsInteger(),
            2);
  EXPECT_TRUE(TTransitionJournal::Of(layer, false)->Entries().empty())
      << "a committed save empties the journal";
}

// ---- All or nothing
// -------------------------------------------------------------------------------

TEST_F(TransitionsTest, AMoveIsSavedWithTheDocumentOrNotAtAll) {
  Ref<IObjectCache> cache = RecordHistory();
  const std::vector<int> ids = Lines(3, "Черновик");
  const int before = StoredHistory();
  Ref<ILayer> layer = Open();
  // Every statement of the save fails in turn, then the commit; each time nothing is written and
  // the documents are back where they were.
  int failures = 0;
  // Round k makes the k-th statement of the save fail. A failed round must leave the lines as
  // drafts in the database and in the layer, with no history row pending, since the next round
  // sends the same documents again. The loop ends at the first k for which the save has fewer than
  // k statements; the bound of 60 keeps it from running on if the save never succeeds.
  for (int k = 1;; ++k) {
    ASSERT_LT(k, 60) << "the save never succeeded";
    Workflow->MakeActionMultiple(Documents(layer, ids), "Отправить");
    ASSERT_EQ(InMemory(layer, ids), Repeat("На рассмотрении", 3));
    const bool atCommit = k == 59;
    // FailAt is a position in the whole list of statements, with 0 for none, so it's set after the
    // move, whose own statements aren't to be counted. With 100 statements recorded and k = 3,
    // statement 103 fails, the third of the save.
    FailAt = atCommit ? 0 : static_cast<int>(Statements.size()) + k;
    Db()->FailCommit = atCommit;
    const size_t statements = Statements.size();
    const std::string error = Saved(layer);
    Db()->FailCommit = false;
    if (error.empty()) {
      // The first k past the save's statements: the save went through.
      ASSERT_GT(k, 1);
      break;
    }
    ++failures;
    SCOPED_TRACE("statement " + std::to_string(k) + " of the save failed: " + error);
    EXPECT_GT(Statements.size(), statements);
    EXPECT_EQ(Stored(ids), Repeat("Черновик", 3));
    EXPECT_EQ(StoredHistory(), before);
    EXPECT_EQ(InMemory(layer, ids), Repeat("Черновик", 3)) << "the documents are moved back";
    Ref<ILayer> history = JoinedHistory(layer);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->GetData()->RecordCount(), 0) << "no pending history row";
    EXPECT_TRUE(TTransitionJournal::Of(layer, false)->Entries().empty());
  }
  EXPECT_GE(failures, 4) << "the guard's read, three documents and three history rows";
  // In the round that succeeded, FailAt points past the statements of the save. The queries below
  // add to the list and would reach it, so it's cleared first.
  FailAt = 0;
  EXPECT_EQ(Stored(ids), Repeat("На рассмотрении", 3));
  EXPECT_EQ(StoredHistory(), before + 3) << "the retry writes every row once";

  // A refused commit takes everything back too.
  Workflow->MakeActionMultiple(Documents(layer, ids), "Утвердить");
  // Here the statements pass and the commit alone is refused. The lines were saved in review a
  // moment ago, so that is the state both the database and the layer must fall back to, not the
  // draft they began in, and the three history rows already stored stay.
  Db()->FailCommit = true;
  EXPECT_NE(Saved(layer), "");
  Db()->FailCommit = false;
  EXPECT_EQ(Stored(ids), Repeat("На рассмотрении", 3));
  EXPECT_EQ(InMemory(layer, ids), Repeat("На рассмотрении", 3));
  EXPECT_EQ(StoredHistory(), before + 3);
}

// ---- The save guard
// -------------------------------------------------------------------------------

TEST_F(TransitionsTest, TheSaveRefusesAStateChangeThatNoJumpOrRightAllows) {
  const std::vector<int> ids = Lines(1, "Черновик");
  const std::string id = std::to_string(ids[0]);
  // Writes the state field directly, with no jump taken through the workflow, so what refuses or
  // lets through the change is the save. Posting alone puts the value into the data set.
  auto write = [&](const Ref<ILayer>& layer, const std::string& state) {
    ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(ids[0])));
    layer->GetData()->Edit();
    layer->GetData()->FieldByName("DocStateRef")->SetValue(Variant(Codes.at(state)));
    layer->GetData()->Post();
  };
  // A null message marks a change that has to be saved. The cases share one line and run in order:
  // the first is refused and leaves the draft, the second moves the line to review, which is the
  // state the part after the loop starts from.
  struct Case {
    const char* what;
    const char* user;
    const char* to;
    const char* message;
  } cases[] = {
      {"straight from a draft to approved", "SYSDBA", "Утверждён",
       "с «Черновик» на «Утверждён» не разрешена: в схеме «Демо.Согласование» нет такого перехода"},
      {"sent by a user without the right", "tester", "На рассмотрении", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignIn(c.user);
    Ref<ILayer> layer = Open();
    write(layer, c.to);
    const std::string error = Saved(layer);
    if (c.message) {
      EXPECT_EQ(error, "Смена состояния документа [ID=" + id + "] " + c.message);
      EXPECT_EQ(Stored(ids), Repeat("Черновик", 1)) << "nothing written";
    } else {
      EXPECT_EQ(error, "") << "tester may send";
    }
  }
  // Approval is SYSDBA's alone.
  SignIn("tester");
  // The jump from review to approved exists in the scheme, so this refusal comes from the right
  // alone; the first case of the table failed for lack of a jump, even for SYSDBA. The message
  // names the user, the right and the jump.
  Ref<ILayer> layer = Open();
  write(layer, "Утверждён");
  EXPECT_EQ(Saved(layer), "Смена состояния документа [ID=" + id +
                              "] с «На рассмотрении» на «Утверждён» не разрешена: у пользователя "
                              "«tester» нет права «Разрешено» на переход «Утверждение»");
  EXPECT_EQ(Stored(ids), Repeat("На рассмотрении", 1));
}

TEST_F(TransitionsTest, NoSaveProducesAStateTheUserMayNotReach) {
  // tester may only send; SYSDBA may take every jump. Each case is tried by both, once with the
  // layer's save events switched off by the saving code (as a user's script can do).
  using TChange = std::function<Variant(const Ref<ILayer>&, int)>;
  // One way to bring about a change, with what the save must answer. For tester the refusal is a
  // part of the message, and an empty one means the save succeeds; for SYSDBA sysdbaMay decides.
  // With six changes, two users and events on or off, the table gives 24 saves.
  struct Case {
    const char* what;
    const char* line;     // the state of a line made before the open; nullptr: none is made
    TChange change;       // answers the ID of the row changed
    const char* refusal;  // tester's; "" when he may
    bool sysdbaMay;
  };
  // The second argument is ignored, because the row doesn't exist before the change. Its ID is
  // read after Post and returned, so that the check can look for it in the message.
  const auto insert = [&](const std::string& state) -> TChange {
    return [this, state](const Ref<ILayer>& layer, int) {
      TStaticSet& data = *layer->GetData();
      data.Append();
      data.FieldByName("Наименование")->SetValue(Variant("Новая строка"));
      data.FieldByName("DocStateRef")->SetValue(Variant(Codes.at(state)));
      data.Post();
      return data.FieldByName("ID")->Value();
    };
  };
  // Used for a line without a state. Such a line is judged like a new document, from the initial
  // state, and so differs from the stored draft of the test above, where the same target is
  // refused even to SYSDBA.
  const TChange approve = [this](const Ref<ILayer>& layer, int id) {
    EXPECT_TRUE(layer->GetData()->Locate("ID", Variant(id)));
    layer->GetData()->Edit();
    layer->GetData()->FieldByName("DocStateRef")->SetValue(Variant(Codes.at("Утверждён")));
    layer->GetData()->Post();
    return Variant(id);
  };
  const TChange remove = [](const Ref<ILayer>& layer, int id) {
    EXPECT_TRUE(layer->GetData()->Locate("ID", Variant(id)));
    layer->GetData()->Delete();
    return Variant(id);
  };
  // The second half of a refusal that begins with "с «". tester may take the jump that leaves the
  // draft, so the message names the next one on the way to approval, for which the right is
  // missing.
  const std::string noApproval =
      "документ начинается в состоянии «Черновик», а у пользователя «tester» нет права "
      "«Разрешено» на переход «Утверждение»";
  // A deletion is measured by the jumps that leave the row's state: a draft may go because tester
  // may send it, a line in review may not because approval is the jump tester lacks, and an
  // approved line may not be deleted even by SYSDBA, since no jump leaves that state.
  const Case cases[] = {
      {"an inserted document that is approved", nullptr, insert("Утверждён"),
       "с «Черновик» на «Утверждён» не разрешена: ", true},
      {"an inserted document under review", nullptr, insert("На рассмотрении"), "", true},
      {"a document without a state set to approved", "", approve,
       "с «Черновик» на «Утверждён» не разрешена: ", true},
      {"a document under review deleted", "На рассмотрении", remove,
       "в состоянии «На рассмотрении» не разрешено: у пользователя «tester» нет права "
       "«Разрешено» на переход «Утверждение» (ни на один переход из этого состояния)",
       true},
      {"an approved document deleted", "Утверждён", remove,
       "в состоянии «Утверждён» не разрешено: из этого состояния в схеме «Демо.Согласование» нет "
       "переходов",
       false},
      {"a draft deleted", "Черновик", remove, "", true},
  };
  for (const Case& c : cases)
    for (const char* user : {"tester", "SYSDBA"})
      for (bool eventsOff : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + ", " + user + (eventsOff ? ", events off" : ""));
        // A new line for each round, because a round that succeeds changes or deletes its row.
        // It's written before the layer is opened, so that the layer loads it; the insert cases
        // have nullptr here and get 0.
        const int line = c.line ? Lines(1, c.line)[0] : 0;
        SignIn(user);
        Ref<ILayer> layer = Open();
        const Variant id = c.change(layer, line);
        // The two events are switched off after the change and before the save. The expected
        // answers are the same in both rounds, so the guard can't rest on handlers of these
        // events.
        if (eventsOff) layer->DisableEvents("ДоСохраненияИзменений,ПередЗакрытиемТранзакции");
        const std::string error = Saved(layer);
        const bool tester = std::string(user) == "tester";
        if (tester ? std::string(c.refusal).empty() : c.sysdbaMay) {
          EXPECT_EQ(error, "");
          continue;
        }
        EXPECT_NE(error.find("[ID=" + id.AsString() + "]"), std::string::npos) << error;
        if (tester) {
          EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
          if (std::string(c.refusal).starts_with("с «"))
            EXPECT_NE(error.find(noApproval), std::string::npos) << error;
        } else {
          EXPECT_NE(error.find("нет переходов"), std::string::npos) << error;
        }
        // An inserted document has no stored row to look at, so line is 0 and the check is
        // skipped. For the stateless line c.line is "", which Stored() also gives for a null.
        if (line) EXPECT_EQ(Stored({line}), Repeat(c.line, 1)) << "nothing written";
      }
}

TEST_F(TransitionsTest, OfTwoWorkplacesMovingOneDocumentTheSecondSaveFails) {
  const std::vector<int> ids = Lines(1, "Черновик");
  Ref<ILayer> first = Open();
  Ref<ILayer> second = Open();
  Workflow->MakeActionMultiple(Documents(first, ids), "Отправить");
  Workflow->MakeActionMultiple(Documents(second, ids), "Отправить");
  EXPECT_EQ(Saved(first), "");
  // The second save is judged against the stored state, which the first one has moved to review.
  // The change then reads as review to review, for which there's no jump, and the message adds
  // that the document was changed elsewhere.
  const std::string error = Saved(second);
  EXPECT_NE(error.find("с «На рассмотрении» на «На рассмотрении» не разрешена"), std::string::npos)
      << error;
  EXPECT_NE(error.find("изменено на другом рабочем месте"), std::string::npos) << error;
  // The second layer goes back to what it had loaded, the draft, although the database now holds
  // the line in review.
  EXPECT_EQ(InMemory(second, ids), Repeat("Черновик", 1));
}

TEST_F(TransitionsTest, AnInsertedRowMayHoldOnlyAStateOfTheScheme) {
  Ref<ILayer> layer = Open();
  TStaticSet& data = *layer->GetData();
  data.Append();
  data.FieldByName("Наименование")->SetValue(Variant("Новая строка"));
  data.FieldByName("DocStateRef")->SetValue(Variant(987654321));
  data.Post();
  const Variant id = data.FieldByName("ID")->Value();
  // The message gives the number because no state of the scheme has that code to take a name from,
  // and "без состояния" as the start because the row is new.
  const std::string error = Saved(layer);
  EXPECT_NE(error.find("с «без состояния» на «987654321» не разрешена: в схеме "
                       "«Демо.Согласование» нет такого состояния"),
            std::string::npos)
      << error;
  // The refused row stays in the data set under its ID, so the state can be corrected and the
  // layer saved again; with the initial state it goes through.
  ASSERT_TRUE(data.Locate("ID", id));
  data.Edit();
  data.FieldByName("DocStateRef")->SetValue(Variant(Codes.at("Черновик")));
  data.Post();
  EXPECT_EQ(Saved(layer), "");
}

// ---- Rights on jumps
// ------------------------------------------------------------------------------

TEST_F(TransitionsTest, TheRightsOfAJumpComeFromTheLayerRecordsFirst) {
  Ref<TRightSystemInfoManager> rights;
  ASSERT_TRUE(rights = Ref<TRightSystemInfoManager>(dynamic_cast<TRightSystemInfoManager*>(
                  Uglobalvars::ObjectFactory()
                      ->GetSingletonAs<IRightSystemInfoManager>("RightSystemInfoManager")
                      .get())));
  Ref<IJump> send = Workflow->FindJump(Codes.at("Черновик"), Codes.at("На рассмотрении"));
  Ref<IJump> approve = Workflow->FindJump(Codes.at("На рассмотрении"), Codes.at("Утверждён"));
  // The object asked about is made of the workflow, the jump and the layer's alias, so the same
  // jump can have other rights in another layer; the record added below makes use of that.
  Ref<IParamValues> sendObject = Utransitionrights::JumpObject(Workflow, send, kBudget);
  Ref<IParamValues> approveObject = Utransitionrights::JumpObject(Workflow, approve, kBudget);
  EXPECT_TRUE(Utransitionrights::MayJump(sendObject, "tester", "Тест"));
  EXPECT_FALSE(Utransitionrights::MayJump(approveObject, "tester", "Тест"));
  EXPECT_TRUE(Utransitionrights::MayJump(approveObject, "SYSDBA", "Тест"));
  // A record of the layer's jump rights wins over the scheme's.
  const int scheme = Db()->OpenQuery(
                             "select d.ID from LayerData d join Layers l on l.ID = "
                             "d.LayerRef where l.Alias = "
                             "'Платформа.Состояния.СхемыДокументооборота'")
                         ->Fields(0)
                         ->AsInteger();
  const int approveId = Db()->OpenQuery(
                                "select d.ID from LayerData d join Layers l on l.ID = "
                                "d.LayerRef where l.Alias = "
                                "'Платформа.Состояния.Переходы' and d.STRFIELD00 = "
                                "'Утверждение'")
                            ->Fields(0)
                            ->AsInteger();
  // The scheme's own rights refuse the approval to tester. This record names the same user, scheme
  // and jump together with the budget layer, and turns the answer to yes.
  const int row = Builder->AddRow(LayerOf("Платформа.Права.ПраваПользователейНаПереходыДляСлоев"),
                                  {{"STRFIELD00", Variant("tester")},
                                   {"INTFIELD05", Variant(scheme)},
                                   {"STRFIELD01", Variant(std::string(kBudget))},
                                   {"INTFIELD00", Variant(approveId)},
                                   {"INTFIELD01", Variant(1)}});
  // Answers are cached, and the row was written past the manager, so the cache has to be reset
  // after the insertion and again after the deletion; the second answer shows that the rule of the
  // scheme applies once the layer's record is gone.
  rights->ResetCache();
  EXPECT_TRUE(Utransitionrights::MayJump(approveObject, "tester", "Тест"));
  Db()->ExecQuery("delete from LayerData where ID = " + std::to_string(row));
  rights->ResetCache();
  EXPECT_FALSE(Utransitionrights::MayJump(approveObject, "tester", "Тест"));

  // Through the stored bind on every jump: a jump is available to the user who may take it.
  SignIn("tester");
  // A workflow of its own, built after tester signed in: the handlers are attached to this object,
  // and the fixture's Workflow stays without them.
  Ref<IStateWorkflow> workflow = Ustatefuldocuments::GetWorkflow(kScheme);
  Ref<IObjectCache> cache = MakeRef<TObjectCache>();
  Ucontrollersitf::CreateController("Платформа.Состояния.Права.ПодключитьОбработчики")
      ->Perform(TParamValues::Create({{"Кэш", Ref<IInterface>(cache)},
                                      {"СхемаСостояний", Ref<IInterface>(workflow)},
                                      {"АлиасСлоя", Variant(std::string(kBudget))}}));
  EXPECT_TRUE(cache->Contains("RightBind0"));
  EXPECT_TRUE(workflow->FindJump(Codes.at("Черновик"), Codes.at("На рассмотрении"))->IsAvailable());
  EXPECT_FALSE(
      workflow->FindJump(Codes.at("На рассмотрении"), Codes.at("Утверждён"))->IsAvailable());

  // Both providers answer by their type names; the jump's key is its record's ИД.
  Ref<TJumpRightSystemInfoProvider> plain = Ref<TJumpRightSystemInfoProvider>(
      dynamic_cast<TJumpRightSystemInfoProvider*>(rights->FindProvider("Переход").get()));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(dynamic_cast<TJumpInLayerRightSystemInfoProvider*>(
      rights->FindProvider("ПереходПоСлою").get()));
  Ref<IStringKeyMap> key = plain->GetObjectKey(Ref<IInterface>(approveObject));
  EXPECT_EQ(Supports<IStringValue>(key->Get("ИДПерехода"))->GetValue(), std::to_string(approveId));
}

// ---- Locks by state
// --------------------------------------------------------------------------------

//! The names of a schema's locks, in its order.
std::vector<std::string> LockNames(const Ref<ILockSchema>& schema) {
  std::vector<std::string> names;
  for (int i = 0; i < schema->GetCount(); ++i) names.push_back(schema->GetLock(i)->GetName());
  return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(TransitionsTest, AStateSwitchesTheLocksLinkedToItsJumps) {
  // Locks linked to the jump "Отправка" (available) by each disposition.
  const int send = Db()->OpenQuery(
                           "select d.ID from LayerData d join Layers l on l.ID = "
                           "d.LayerRef where l.Alias = 'Платформа.Состояния.Переходы' "
                           "and d.STRFIELD00 = 'Отправка'")
                       ->Fields(0)
                       ->AsInteger();
  // Three locks, alike but for the name and the disposition of their link to the jump; each gets
  // its own row, a description of the field it covers and the link. The digit in the name is the
  // disposition, which the checks below read off.
  for (int disposition : {0, 1, 2}) {
    const int lock =
        Builder->AddRow(LayerOf(Ulocks::kLocksAlias),
                        {{"STRFIELD00", Variant("Тест.Диспозиция" + std::to_string(disposition))},
                         {"INTFIELD01", Variant(500)}});
    Builder->AddRow(LayerOf("Платформа.Блокировки.ОписаниеБлокировокПолей"),
                    {{"INTFIELD00", Variant(lock)},
                     {"STRFIELD00", Variant("Сумма2025")},
                     {"INTFIELD01", Variant(1)}});
    Builder->AddRow(LayerOf(Uworkflowdefs::kLocksForJumpAlias),
                    {{"INTFIELD00", Variant(send)},
                     {"INTFIELD01", Variant(lock)},
                     {"INTFIELD02", Variant(disposition)}});
  }
  // A scheme whose initial state has no jump: "Один" stands alone.
  const int scheme = Builder->AddRow(LayerOf(Uworkflowdefs::kWorkflowsAlias),
                                     {{"STRFIELD00", Variant("Тест.БезВыхода")}});
  auto state = [&](const char* name) {
    return Builder->AddRow(LayerOf(Uworkflowdefs::kStatesAlias),
                           {{"STRFIELD00", Variant(name)}, {"INTFIELD00", Variant(scheme)}});
  };
  state("Один");
  const int there = state("Туда");
  const int back = state("Обратно");
  const std::tuple<const char*, int, int> jumps[] = {{"Вперёд", there, back},
                                                     {"Назад", back, there}};
  // The two jumps lead back and forth between "Туда" and "Обратно". The scheme therefore has
  // jumps, but a document in its initial state can take none of them.
  for (const auto& [name, from, to] : jumps)
    Builder->AddRow(LayerOf(Uworkflowdefs::kJumpsAlias), {{"STRFIELD00", Variant(name)},
                                                          {"INTFIELD00", Variant(from)},
                                                          {"INTFIELD01", Variant(to)},
                                                          {"INTFIELD02", Variant(scheme)}});
  // The rows were written straight to the database, past the system layers that are already in
  // use. The reload has to come before the workflows and locks added above are asked for by name.
  Uentitymanager::ReloadSystemLayers(
      {Ulocks::kLocksAlias, "Платформа.Блокировки.ОписаниеБлокировокПолей",
       Uworkflowdefs::kLocksForJumpAlias, Uworkflowdefs::kWorkflowsAlias,
       Uworkflowdefs::kStatesAlias, Uworkflowdefs::kJumpsAlias});
  Ref<ILayer> layer = Open();
  // Each call starts from an empty lock schema and an empty cache, so the names it leads to are
  // those that this one workflow adds, and nothing carries over from the call before.
  auto locksOf = [&](const Ref<IStateWorkflow>& workflow) {
    Ref<ILockSchema> schema;
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockSchema>(
        "Платформа.Блокировки.Стандартные.ПустаяСхемаБлокировок", schema));
    Ucontrollersitf::CreateController("Платформа.Состояния.ДобавитьБлокировкиКСхеме")
        ->Perform(TParamValues::Create({{"СхемаСостояний", Ref<IInterface>(workflow)},
                                        {"СхемаБлокировок", Ref<IInterface>(schema)},
                                        {"Алиас", Variant(std::string(kBudget))},
                                        {"Кэш", Ref<IInterface>(MakeRef<TObjectCache>())},
                                        {"Слой", Ref<IInterface>(layer)}}));
    return schema;
  };
  // SYSDBA is signed in and may send, so the jump of the three locks counts as available: the lock
  // with disposition 0 is there, the one with 1 isn't, and 2 applies either way.
  const std::vector<std::string> demo =
      LockNames(locksOf(Ustatefuldocuments::GetWorkflow(kScheme)));
  EXPECT_TRUE(Has(demo, "UnlockInsertIfLayerEmpty")) << "a draft can be sent";
  EXPECT_TRUE(Has(demo, "UnlockDocStateRef"));
  EXPECT_TRUE(Has(demo, "Тест.Диспозиция0")) << "0: while the jump is available";
  EXPECT_FALSE(Has(demo, "Тест.Диспозиция1")) << "1: while it is not";
  EXPECT_TRUE(Has(demo, "Тест.Диспозиция2")) << "2: always";
  // No jump leaves the initial state here, so "UnlockInsertIfLayerEmpty" is left out, while
  // "UnlockDocStateRef" is added all the same.
  const std::vector<std::string> stuck =
      LockNames(locksOf(Ustatefuldocuments::GetWorkflow("Тест.БезВыхода")));
  EXPECT_FALSE(Has(stuck, "UnlockInsertIfLayerEmpty"));
  EXPECT_TRUE(Has(stuck, "UnlockDocStateRef"));

  // One lock on one jump: values above 1 apply always.
  struct Case {
    const char* jump;
    Variant disposition;
    bool added;
  } cases[] = {
      {"Отправка", Variant(5), true},
      {"Отправка", Variant::Null(), true},
      {"Отправка", Variant(1), false},
      {"Отправка", Variant(0), true},
  };
  // The schema is new for each case, so the presence of the lock tells about this one disposition.
  // The parameter is put in only when the case has a value; left out, it doesn't act as 1, and the
  // lock is added. The lock's stored link to the jump, made above with 2, doesn't decide: with 1
  // passed here the lock stays out.
  for (const Case& c : cases) {
    Ref<ILockSchema> schema;
    ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockSchema>(
        "Платформа.Блокировки.Стандартные.ПустаяСхемаБлокировок", schema));
    Ref<IParamValues> params = TParamValues::Create({{"СхемаСостояний", Ref<IInterface>(Workflow)},
                                                     {"СхемаБлокировок", Ref<IInterface>(schema)},
                                                     {"ИмяБлокировки", Variant("Тест.Диспозиция2")},
                                                     {"ИмяПерехода", Variant(c.jump)},
                                                     {"Алиас", Variant(std::string(kBudget))}});
    if (!c.disposition.IsClear()) params->Set_Value("Диспозиция", c.disposition);
    Ucontrollersitf::CreateController("Платформа.Состояния.ДобавитьБлокировкуНаПереход")
        ->Perform(params);
    EXPECT_EQ(Has(LockNames(schema), "Тест.Диспозиция2"), c.added)
        << (c.disposition.IsClear() ? std::string("default") : c.disposition.AsString());
  }
  try {
    Ucontrollersitf::CreateController("Платформа.Состояния.ДобавитьБлокировкуНаПереход")
        ->Perform(TParamValues::Create({{"СхемаСостояний", Ref<IInterface>(Workflow)},
                                        {"СхемаБлокировок", Ref<IInterface>(locksOf(Workflow))},
                                        {"ИмяБлокировки", Variant("Тест.Диспозиция2")},
                                        {"ИмяПерехода", Variant("Нет")},
                                        {"Алиас", Variant(std::string(kBudget))}}));
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Не найден переход с заданным именем \"Нет\" в схеме \"Демо.Согласование\"");
  }
}

TEST_F(TransitionsTest, AJumpsLockFiresForRecordsInItsStartState) {
  const std::vector<int> ids = Lines(1, "Черновик");
  Ref<IJump> send = Workflow->FindJump(Codes.at("Черновик"), Codes.at("На рассмотрении"));
  Ref<IJump> approve = Workflow->FindJump(Codes.at("На рассмотрении"), Codes.at("Утверждён"));
  // The two checks are built by hand for two jumps, one from the draft and one from review, so
  // each state the line goes through makes exactly one of them fire.
  Ref<TCheckBlocked> onSend = MakeRef<TCheckBlocked>(Workflow, kBudget, send);
  Ref<TCheckBlocked> onApprove = MakeRef<TCheckBlocked>(Workflow, kBudget, approve);
  bool noCache = false;
  // On an empty layer: where a new document would start.
  Ref<ILayer> empty = Manager->CreateLayer(Variant(std::string(kBudget)));
  // There is no record to read a state from, so the answer is that for the initial state: the jump
  // to review leaves it, the approval doesn't.
  empty->OpenEmpty();
  EXPECT_TRUE(onSend->IsLocked(empty, empty, noCache));
  EXPECT_FALSE(onApprove->IsLocked(empty, empty, noCache));
  // On a record: its own state.
  Ref<ILayer> layer = Open();
  ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(ids[0])));
  EXPECT_TRUE(onSend->IsLocked(layer, layer, noCache));
  EXPECT_FALSE(onApprove->IsLocked(layer, layer, noCache));
  Workflow->MakeActionMultiple(Documents(layer, ids), "Отправить");
  // Documents() moves the cursor, and the action may do so too, while the lock is asked about the
  // current record, so the line is located again.
  ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(ids[0])));
  EXPECT_FALSE(onSend->IsLocked(layer, layer, noCache));
  Ref<IParamValues> asked = TParamValues::Create({{"Слой", Ref<IInterface>(layer)}});
  onApprove->Perform(asked);
  EXPECT_TRUE(asked->Get_AsBoolean("Результат"));
  EXPECT_FALSE(noCache);
}

// ---- Hooks on a scheme
// ------------------------------------------------------------------------------

TEST_F(TransitionsTest, ConnectingToASchemeNamesWhatIsWrong) {
  // The target has the form type:name. The cases break it in three ways: a jump the scheme lacks,
  // a type that can't be hooked, and a name with no type before it. The handler's name is the same
  // in each case and plays no part in the messages.
  struct Case {
    const char* target;
    const char* message;
  } cases[] = {
      {"Переход:Нет", "Переход c именем \"Нет\" отсутствует в схеме состояний"},
      {"Состояние:Черновик",
       "Не удалось подключить контроллер к схеме состояний \"Демо.Согласование\": "
       "Неподдерживаемый тип объекта подключения: \"Состояние\""},
      {"Отправка",
       "Не удалось подключить контроллер к схеме состояний \"Демо.Согласование\": Неверный формат "
       "параметра \"ОбъектПодключения\". Не указан тип объекта для подключения (пример: "
       "\"Действие:Утверждение\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    try {
      Ucontrollersitf::CreateController("Платформа.Состояния.ДобавитьКонтроллерКСхеме")
          ->Perform(TParamValues::Create({{"СхемаСостояний", Ref<IInterface>(Workflow)},
                                          {"ОбъектПодключения", Variant(c.target)},
                                          {"ИмяТочкиПодключения", Variant("ДоПерехода")},
                                          {"ИмяОбработчика", Variant("Платформа.Нет")},
                                          {"МаппингПараметров", Variant("")}}));
      ADD_FAILURE() << "no error";
    } catch (const EBaseException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.Method(), "Perform");
    }
  }
}

// ---- Documents, checks and row versions ---------------------------------------------------------

Ref<IController> StateController(const char* name) {
  return Ucontrollersitf::CreateController(name);
}

TEST_F(TransitionsTest, DocumentsWithoutAStateAndNewDocumentsStartInTheInitialState) {
  // With the row below these make three kinds of line: with a null state, in review and with code
  // 0. The controller has to fill in the first kind and leave the others as they are.
  const std::vector<int> none = Lines(2, "");
  const std::vector<int> review = Lines(1, "На рассмотрении");
  const int zero = Builder->AddRow(
      LayerOf(kBudget), {{"STRFIELD00", Variant("Строка с нулём")}, {"DocStateRef", Variant(0)}});
  Ref<ILayer> layer = Open();
  StateController("Платформа.Состояния.ЗадатьНачальноеСостояниеЕслиНеЗадано")
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                                      {"СхемаДокументооборота", Ref<IInterface>(Workflow)}}));
  EXPECT_EQ(InMemory(layer, none), Repeat("Черновик", 2));
  EXPECT_EQ(InMemory(layer, review), Repeat("На рассмотрении", 1));
  // A code of 0 is a state the scheme lacks, not a missing one.
  ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(zero)));
  EXPECT_EQ(layer->GetData()->FieldByName("DocStateRef")->AsInteger(), 0);
  // The state a document starts in is saved: no jump leads there, and none is asked for.
  EXPECT_EQ(Saved(layer), "");
  EXPECT_EQ(Stored(none), Repeat("Черновик", 2));
  // A state the scheme lacks is not.
  const int stateless = Lines(1, "")[0];
  // Opened anew, as the stateless line was written after the first layer had been loaded. The
  // change is made by hand, with a code that isn't in the scheme; the start named in the message
  // is "без состояния", since the stored state is null.
  Ref<ILayer> other = Open();
  ASSERT_TRUE(other->GetData()->Locate("ID", Variant(stateless)));
  other->GetData()->Edit();
  other->GetData()->FieldByName("DocStateRef")->SetValue(Variant(987654321));
  other->GetData()->Post();
  EXPECT_EQ(Saved(other), "Смена состояния документа [ID=" + std::to_string(stateless) +
                              "] с «без состояния» на «987654321» не разрешена: в схеме "
                              "«Демо.Согласование» нет такого состояния");
  EXPECT_EQ(Stored({stateless}), Repeat("", 1));

  // A record being inserted takes its state without being posted.
  layer->GetData()->Append();
  // The record is in the middle of its insertion, and the caller may still fill in other fields. A
  // Post here would end that, hence the check for dsInsert; Cancel drops the row at the end.
  StateController("Платформа.Состояния.СозданиеДокумента")
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                                      {"СхемаДокументооборота", Ref<IInterface>(Workflow)}}));
  EXPECT_EQ(layer->GetData()->State(), dsInsert);
  EXPECT_EQ(layer->GetData()->FieldByName("DocStateRef")->AsInteger(), Codes.at("Черновик"));
  layer->GetData()->Cancel();
}

TEST_F(TransitionsTest, AFieldCheckComparesTheTextAsAskedAndStopsTheJump) {
  const std::vector<int> ids = Lines(1, "Черновик");
  Ref<ILayer> layer = Open();
  ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(ids[0])));
  layer->GetData()->Edit();
  // The value is posted to the data set and not saved, so the check has to read the layer and not
  // the database.
  layer->GetData()->FieldByName("Наименование")->SetAsString("ДА");
  layer->GetData()->Post();
  // The error text doubles as the expected outcome, with "" for a passing check. "да" against "ДА"
  // passes without regard to case and fails with it; "Значок" is null in the line, so it equals ""
  // and its message ends after "есть ".
  struct Case {
    const char* field;
    const char* expected;
    bool caseSensitive;
    const char* error;  // "" for none
  } cases[] = {
      {"Наименование", "да", false, ""},
      {"Наименование", "да", true, "Значение поля Наименование должно быть да а есть ДА"},
      {"Наименование", "ДА", true, ""},
      {"Наименование", "нет", false, "Значение поля Наименование должно быть нет а есть ДА"},
      // A null field reads as the empty text.
      {"Значок", "", true, ""},
      {"Значок", "Принят", false, "Значение поля Значок должно быть Принят а есть "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expected) + (c.caseSensitive ? " (регистр)" : ""));
    // Errors gather in the context, so each case gets a new one; otherwise the count of 1 would
    // include those of the cases before.
    Ref<TArrayList> contexts = MakeRef<TArrayList>();
    Ref<IList> documents = Documents(layer, ids);
    Ref<IStateDocContext> context(
        MakeRef<TStdDocContext>(Supports<IStatefulDocument>(documents->Get(0))));
    contexts->Add(Ref<IInterface>(context));
    StateController("Платформа.Состояния.ПроверкаНаПереходПоПолю")
        ->Perform(TParamValues::Create({{"ИмяПоля", Variant(c.field)},
                                        {"Значение", Variant(c.expected)},
                                        {"СУчетомРегистра", Variant(c.caseSensitive)},
                                        {"Документы", Ref<IInterface>(Ref<IList>(contexts))}}));
    if (std::string(c.error).empty()) {
      EXPECT_EQ(context->GetErrors()->Size(), 0);
      continue;
    }
    ASSERT_EQ(context->GetErrors()->Size(), 1);
    Ref<IStateError> error = Supports<IStateError>(context->GetErrors()->Get(0));
    EXPECT_EQ(error->GetText(), c.error);
    EXPECT_FALSE(error->GetCanContinue());
    EXPECT_EQ(error->GetCode(), 1);
  }
  Ref<IParamValues> answer = TParamValues::Create({{"Значение", Variant("1")}});
  StateController("Платформа.Состояния.ВернутьБулевоЗначение")->Perform(answer);
  EXPECT_TRUE(answer->Get_AsBoolean("Результат"));
}

TEST_F(TransitionsTest, RowsChangedOnAnotherWorkplaceAreFoundBeforeTheSave) {
  const std::vector<int> ids = Lines(3, "Черновик");
  Ref<ILayer> layer = Open();
  Ref<IController> check = StateController("Платформа.Слои.ПроверитьАктуальностьИзмененныхДанных");
  auto run = [&](bool carryOn, const char* message = nullptr) {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Слой", Ref<IInterface>(layer)}, {"ПродолжатьПриОшибке", Variant(carryOn)}});
    if (message) params->Set_Value("СообщениеОбОшибке", Variant(message));
    try {
      check->Perform(params);
      return std::string();
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Method(), "Perform");
      return std::string(e.what());
    }
  };
  // Nothing modified: nothing is asked of the database.
  Statements.clear();
  EXPECT_EQ(run(false), "");
  EXPECT_TRUE(Statements.empty());

  auto edit = [&](int id, const char* name) {
    ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(id)));
    layer->GetData()->Edit();
    layer->GetData()->FieldByName("Наименование")->SetAsString(name);
    layer->GetData()->Post();
  };
  edit(ids[0], "Правка 1");
  edit(ids[1], "Правка 2");
  Statements.clear();
  EXPECT_EQ(run(false), "");
  // Two rows are modified and one statement is sent, so the versions are read together and not row
  // by row.
  ASSERT_EQ(Statements.size(), 1u);
  // The IDs are bound, never spliced.
  EXPECT_EQ(Statements[0].find(std::to_string(ids[0])), std::string::npos) << Statements[0];

  // Another workplace saves the second row meanwhile.
  Ref<TQueryManager> other = SharedTestDatabase().Connect();
  TSqlParams params;
  params.SetParam("I", Variant(ids[1]));
  {
    // The update runs on a second connection and is committed at once, so the first one can see
    // it. A null version counts as 0: with nothing stored the row gets 7, while the layer still
    // holds the old value.
    TUpdateBlock unit(*other);
    other->ExecQuery("update LayerData set RVersion = coalesce(RVersion, 0) + 7 where ID = @I",
                     params);
    unit.Commit();
  }
  const int stored = other->OpenQuery("select RVersion from LayerData where ID = @I", params)
                         ->Fields(0)
                         ->AsInteger();
  // One stale row of the two modified is enough. The text given by the caller replaces the default
  // one. The save is refused as well when the check's error is ignored, so the check gives an
  // earlier answer and isn't the sole obstacle.
  EXPECT_EQ(run(false), kStaleRows);
  EXPECT_EQ(run(false, "Обновите страницу"), "Обновите страницу");
  EXPECT_NE(Saved(layer), "");

  // Asked to go on, the row takes the stored version, its save writes over, and the log says so.
  std::vector<std::string> log;
  // The sink is put back right after the call under test, so that the single line expected is that
  // of this call. tester is signed in for it because the line must name the current user, and the
  // rows were edited under SYSDBA.
  Ulogitf::TLogSink previous =
      Ulogitf::SetLogSink([&](const std::string& line) { log.push_back(line); });
  SignIn("tester");
  const std::string answer = run(true);
  Ulogitf::SetLogSink(previous);
  SignIn("SYSDBA");
  EXPECT_EQ(answer, "");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("ID=" + std::to_string(ids[1])), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("tester"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("сохранена " + std::to_string(stored)), std::string::npos) << log[0];
  ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(ids[1])));
  // With the stored version taken over, the row compares equal again, which is why the same check
  // and the save that failed before now pass.
  EXPECT_EQ(layer->GetData()->FieldByName("RVersion")->AsInteger(), stored);
  EXPECT_EQ(run(false), "");
  EXPECT_EQ(Saved(layer), "");
}

// ---- Checks before a move and actions on documents given by ID
// -------------------------------------------------

//! A list of contexts over the documents, and one over a document that is no layer record.
Ref<TArrayList> ContextsOf(const Ref<IList>& documents, bool withMemoryDocument) {
  // The contexts keep the order of the documents, and the one that is no layer record comes last,
  // at index documents->Size(); tests look it up by that place.
  Ref<TArrayList> contexts = MakeRef<TArrayList>();
  for (int i = 0; i < documents->Size(); ++i)
    contexts->Add(Ref<IInterface>(Ref<IStateDocContext>(
        MakeRef<TStdDocContext>(Supports<IStatefulDocument>(documents->Get(i))))));
  if (withMemoryDocument)
    contexts->Add(Ref<IInterface>(Ref<IStateDocContext>(MakeRef<TStdDocContext>(
        Ref<IStatefulDocument>(MakeRef<TMemoryLayerStatefulDocument>(kBudget, 1))))));
  return contexts;
}

//! The errors of a context as "code:text" items.
std::vector<std::string> ErrorsOf(const Ref<IInterface>& item) {
  // Every error is also expected to forbid going on, so a check that reported a mere warning would
  // fail here whatever its text.
  std::vector<std::string> errors;
  Ref<IList> list = Supports<IStateDocContext>(item)->GetErrors();
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IStateError> error = Supports<IStateError>(list->Get(i));
    EXPECT_FALSE(error->GetCanContinue());
    errors.push_back(std::to_string(error->GetCode()) + ":" + error->GetText());
  }
  return errors;
}

std::string TextOf(const Ref<IList>& documents, int i) {
  return Supports<IObject>(documents->Get(i))->ToString();
}

TEST_F(TransitionsTest, ADocumentIsNamedByWhatItsGridShowsNotByItsIdentifier) {
  // The key shown ("КБК" is the caption of the book's code linked beside the hidden reference),
  // then the name; empty values are left out; a record showing nothing is named by the layer.
  struct {
    const char* Code;
    const char* Name;
    std::string Text;
  } cases[] = {
      {"0801 0810100590 611", "Субсидии библиотекам",
       "КБК 0801 0810100590 611 «Субсидии библиотекам»"},
      {"0801 0810100590 611", nullptr, "КБК 0801 0810100590 611"},
      {nullptr, "Строка без кода", "«Строка без кода»"},
      {nullptr, nullptr, ""},
  };
  std::vector<int> ids;
  for (const auto& c : cases)
    ids.push_back(Builder->AddRow(LayerOf(kBudget),
                                  {{"STRFIELD01", c.Code ? Variant(c.Code) : Variant::Null()},
                                   {"STRFIELD00", c.Name ? Variant(c.Name) : Variant::Null()},
                                   {"DocStateRef", Variant(Codes.at("Черновик"))}}));
  Ref<IList> documents = Documents(Open(), ids);
  for (size_t i = 0; i < ids.size(); ++i) {
    // The last case has no text of its own in the table, because its ID isn't known until the row
    // is added: the expected name is the layer's title with the ID, for example "Расходы бюджета,
    // ID=57".
    const std::string expected =
        cases[i].Text.empty() ? "Расходы бюджета, ID=" + std::to_string(ids[i]) : cases[i].Text;
    EXPECT_EQ(TextOf(documents, static_cast<int>(i)), expected) << i;
  }
}

TEST_F(TransitionsTest, ChecksBeforeAMoveKeepBackTheDocumentsTheyFault) {
  const std::vector<int> ids = Lines(2, "На рассмотрении");
  Ref<ILayer> layer = Open();
  Ref<IList> documents = Documents(layer, ids);
  Ref<IJump> approve = Workflow->FindJump(Codes.at("На рассмотрении"), Codes.at("Утверждён"));
  auto lockCheck = [&](const Ref<TArrayList>& contexts) {
    StateController("Платформа.Состояния.Переходы.ПроверкаЗалоченностиПоляСостоянияДокумента")
        ->Perform(TParamValues::Create({{"Документы", Ref<IInterface>(Ref<IList>(contexts))},
                                        {"Переход", Ref<IInterface>(approve)}}));
  };
  // A layer whose customizer lets no field be edited keeps every document's state.
  layer->GetCustomizer()->SetEditable(false);
  // Checked while the fields can't be edited: both budget lines get an error with code 1, and the
  // memory document at index 2 gets none.
  Ref<TArrayList> contexts = ContextsOf(documents, true);
  lockCheck(contexts);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(ErrorsOf(contexts->Get(i)),
              std::vector<std::string>{"1:В документе: " + TextOf(documents, i) +
                                       " заблокирована возможность смены состояний (поле "
                                       "DocStateRef)"})
        << i;
  EXPECT_TRUE(ErrorsOf(contexts->Get(2)).empty()) << "a document that is no record is skipped";
  layer->GetCustomizer()->SetEditable(true);
  // New contexts, because the ones above keep their errors; the same documents pass as soon as the
  // fields may be edited again.
  contexts = ContextsOf(documents, false);
  lockCheck(contexts);
  EXPECT_TRUE(ErrorsOf(contexts->Get(0)).empty());
  EXPECT_TRUE(ErrorsOf(contexts->Get(1)).empty());

  // The reject cause, on a layer that has one.
  const int requests = Builder->AddLayer("Тест.Заявки.ПричинаОтклонения", "Заявки");
  Builder->AddField(requests, FieldSpec("ID", "ID", 1, 0));
  Builder->AddField(requests, FieldSpec("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(requests, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
  Builder->AddField(requests, FieldSpec("RejectCause", "STRFIELD00", 3, 2));
  // The rows use a state code of the demo scheme, so that the fixture's workflow can take
  // documents of a layer other than the budget. One has no cause and must be reported with code 2;
  // the other has one and passes.
  const std::vector<int> rows = {
      Builder->AddRow(requests, {{"DocStateRef", Variant(Codes.at("На рассмотрении"))}}),
      Builder->AddRow(requests, {{"DocStateRef", Variant(Codes.at("На рассмотрении"))},
                                 {"STRFIELD00", Variant("Нет средств")}})};
  Ref<ILayer> requestLayer =
      Manager->CreateLayer(Variant(std::string("Тест.Заявки.ПричинаОтклонения")));
  dynamic_cast<TLayer&>(*requestLayer).Open(nullptr, false);
  Ref<IList> requestDocuments = Documents(requestLayer, rows);
  contexts = ContextsOf(requestDocuments, true);
  StateController("Платформа.Состояния.Переходы.ПолеПричинаОтклоненияПроверитьНаЗаполненность")
      ->Perform(TParamValues::Create({{"Документы", Ref<IInterface>(Ref<IList>(contexts))},
                                      {"Переход", Ref<IInterface>(approve)}}));
  EXPECT_EQ(ErrorsOf(contexts->Get(0)),
            std::vector<std::string>{"2:В документе: " + TextOf(requestDocuments, 0) +
                                     " не проставлено значение в поле: Причина отклонения"});
  EXPECT_TRUE(ErrorsOf(contexts->Get(1)).empty());
  EXPECT_TRUE(ErrorsOf(contexts->Get(2)).empty());
}

TEST_F(TransitionsTest, TheChecksReportALockedStateOrAnEmptyCauseAsAnErrorAndClearItOtherwise) {
  // The document editor's stored control-result pipeline is given, for this case, two steps that
  // write what a check reports into fields of the document ("УровеньОшибки" into "Уровень",
  // "ТекстОшибки" into "Текст"); the steps go again when the case ends.
  const int pipeline = StoredRow(Ucontrollerdefs::kControllersAlias, Ustatejumps::kControlResult);
  // This row and the pipeline's are looked up by name, and 0 would mean that one is missing. The
  // assertions before the first step() stop the case if the pipeline isn't found, so nothing is
  // added to one that isn't there.
  const int setter = StoredRow(Ucontrollerdefs::kControllersAlias, "Платформа.ЗаписатьОбъект");
  auto param = [&](const char* name) {
    TSqlParams params;
    params.SetParam("C", Variant(setter));
    params.SetParam("N", Variant(std::string(name)));
    return Db()
        ->OpenQuery("select min(ID) from LayerData where LayerRef = " +
                        std::to_string(LayerOf(Ucontrollerdefs::kParamsAlias)) +
                        " and INTFIELD00 = @C and STRFIELD00 = @N",
                    params)
        ->Fields(0)
        ->AsInteger();
  };
  std::vector<int> added;
  auto step = [&](const char* ident, int priority, const char* field, const char* reported) {
    const int id = Builder->AddRow(LayerOf(Ucontrollerdefs::kPipelineStepsAlias),
                                   {{"INTFIELD00", Variant(pipeline)},
                                    {"INTFIELD01", Variant(setter)},
                                    {"STRFIELD00", Variant(ident)},
                                    {"INTFIELD02", Variant(priority)}});
    added.push_back(id);
    // Name of the setter's parameter, where its value comes from and the value itself. "Параметры"
    // takes it from what the check passes to the pipeline, under the name given; "Константа" takes
    // the text as it is. The first step added below thus puts "УровеньОшибки" into the field
    // "Уровень" of "Документ".
    const std::tuple<const char*, const char*, const char*> passed[] = {
        {"ИсходныйОбъект", "Параметры", "Документ"},
        {"Маршрут", "Константа", field},
        {"Значение", "Параметры", reported}};
    for (const auto& [name, source, text] : passed)
      added.push_back(Builder->AddRow(LayerOf(Ucontrollerdefs::kStepParamsAlias),
                                      {{"INTFIELD00", Variant(id)},
                                       {"INTFIELD01", Variant(param(name))},
                                       {"STRFIELD00", Variant(source)},
                                       {"STRFIELD01", Variant(text)},
                                       {"INTFIELD02", Variant(0)}}));
  };
  ASSERT_GT(pipeline, 0);
  ASSERT_GT(param("Значение"), 0);
  step("Уровень", 20, "Уровень", "УровеньОшибки");
  step("Текст", 10, "Текст", "ТекстОшибки");
  const std::vector<std::string> stepLayers = {Ucontrollerdefs::kPipelineStepsAlias,
                                               Ucontrollerdefs::kStepParamsAlias};
  // The registry builds a stored pipeline once: it is built again from the new steps.
  auto reread = [&] {
    // Both are needed, in this order: the layers bring in the changed rows, and the factory is
    // refreshed from them afterwards.
    Uentitymanager::ReloadSystemLayers(stepLayers);
    Ucontrollerfactory::ControllersFactory()->Refresh();
  };
  reread();
  // Works from a destructor, so that once the object exists the pipeline is put right on every way
  // out, a failed assertion and an exception included. Rows is a reference, so added must be
  // declared before this object and outlive it; reread uses stepLayers in the same way. The rows
  // go first, then the rereading, or the steps would be built in again.
  struct TRemoveSteps {
    std::vector<int>& Rows;
    std::function<void()> Reread;
    ~TRemoveSteps() {
      for (int id : Rows) Db()->ExecQuery("delete from LayerData where ID = " + std::to_string(id));
      Reread();
    }
  } removeSteps{added, reread};

  const int documents = Builder->AddLayer("Тест.Контроль.РезультатыПроверок", "Документы");
  Builder->AddField(documents, FieldSpec("ID", "ID", 1, 0));
  Builder->AddField(documents, FieldSpec("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(documents, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
  Builder->AddField(documents, FieldSpec("RejectCause", "STRFIELD00", 3, 2));
  Builder->AddField(documents, FieldSpec("Уровень", "INTFIELD00", 1, 2));
  Builder->AddField(documents, FieldSpec("Текст", "STRFIELD01", 3, 2));
  const Variant review(Codes.at("На рассмотрении"));
  const std::vector<int> rows = {
      Builder->AddRow(documents, {{"DocStateRef", review}}),
      Builder->AddRow(documents,
                      {{"DocStateRef", review}, {"STRFIELD00", Variant("Нет средств")}})};
  Ref<ILayer> layer =
      Manager->CreateLayer(Variant(std::string("Тест.Контроль.РезультатыПроверок")));
  dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
  Ref<IList> list = Documents(layer, rows);
  Ref<IJump> approve = Workflow->FindJump(Codes.at("На рассмотрении"), Codes.at("Утверждён"));
  // Runs one check over both documents and answers "level|text" for each as the layer then holds
  // them. A "-" would mean that no level was written, which is how a check that stays silent on
  // success would show on its first run.
  auto check = [&](const char* name) {
    Ref<TArrayList> contexts = ContextsOf(list, false);
    StateController(name)->Perform(
        TParamValues::Create({{"Документы", Ref<IInterface>(Ref<IList>(contexts))},
                              {"Переход", Ref<IInterface>(approve)}}));
    std::vector<std::string> reported;
    for (int id : rows) {
      EXPECT_TRUE(layer->GetData()->Locate("ID", Variant(id)));
      TField* level = layer->GetData()->FieldByName("Уровень");
      reported.push_back((level->IsNull() ? std::string("-") : level->AsString()) + "|" +
                         layer->GetData()->FieldByName("Текст")->AsString());
    }
    return reported;
  };
  // The documents' names as the checks read them: the checks write their messages into the
  // records' text field, which is part of what names a record afterwards.
  const std::vector<std::string> names = {TextOf(list, 0), TextOf(list, 1)};
  // The expected level is 2 for both checks, although the errors in the contexts carry 1 for the
  // lock and 2 for the empty cause, as the test above shows: the level given to the pipeline isn't
  // the code of the error.
  auto text = [&](int i, const std::string& rest) {
    return "2|В документе: " + names[static_cast<size_t>(i)] + rest;
  };
  const std::string locked = " заблокирована возможность смены состояний (поле DocStateRef)";
  const char* lockCheck = "Платформа.Состояния.Переходы.ПроверкаЗалоченностиПоляСостоянияДокумента";
  layer->GetCustomizer()->SetEditable(false);
  EXPECT_EQ(check(lockCheck), (std::vector<std::string>{text(0, locked), text(1, locked)}));
  layer->GetCustomizer()->SetEditable(true);
  // The same rows held level 2 and a message a moment ago. A document that passes gets level 5 and
  // an empty text, so an old finding doesn't stay on it.
  EXPECT_EQ(check(lockCheck), (std::vector<std::string>{"5|", "5|"}));
  EXPECT_EQ(check("Платформа.Состояния.Переходы.ПолеПричинаОтклоненияПроверитьНаЗаполненность"),
            (std::vector<std::string>{
                text(0, " не проставлено значение в поле: Причина отклонения"), "5|"}));
}

TEST_F(TransitionsTest, ADocumentOtherLayersLinkToIsKeptBack) {
  // Payments point at budget lines by a reference field whose sub-field copies the line's
  // name; a rejected payment is no link.
  constexpr const char* kPayments = "Тест.Ссылки.ПлатежиПоСтрокам";
  const int payments = Builder->AddLayer(kPayments, "Платежи по строкам");
  Builder->AddField(payments, FieldSpec("ID", "ID", 1, 0));
  Builder->AddField(payments, FieldSpec("LayerRef", "LayerRef", 1, 0));
  // A payment is tied to its line through the sub-field, which keeps the line's name in
  // STRFIELD00. The tie needs the IDs of both fields, so it's written by an update once both are
  // added.
  TFieldSpec reference = FieldSpec("Строка", "", 13, 5);
  reference.ClsName = kBudget;
  const int line = Builder->AddField(payments, reference);
  const int copied =
      Builder->AddField(payments, FieldSpec("СтрокаНаименование", "STRFIELD00", 3, 2));
  Db()->ExecQuery("update LayerFields set LinkedField = " + std::to_string(line) +
                  ", LinkedName = 'Наименование' where ID = " + std::to_string(copied));
  Builder->AddField(payments, FieldSpec("RejectDate", "RejectDate", 1, 2));

  const std::vector<int> ids = Lines(3, "На рассмотрении");
  Ref<ILayer> layer = Open();
  Ref<IList> documents = Documents(layer, ids);
  auto nameOf = [&](int id) {
    EXPECT_TRUE(layer->GetData()->Locate("ID", Variant(id)));
    return layer->GetData()->FieldByName("Наименование")->AsString();
  };
  // Of the three lines the first gets no payment, the second gets one that counts and the third
  // gets one with a RejectDate.
  Builder->AddRow(payments, {{"STRFIELD00", Variant(nameOf(ids[1]))}});
  Builder->AddRow(payments,
                  {{"STRFIELD00", Variant(nameOf(ids[2]))}, {"RejectDate", Variant(20260101)}});

  // The contexts include the memory document, so four lists of errors come back. The level becomes
  // the code of the error, and the optional alias leaves a layer out of the search.
  auto check = [&](const Variant& level, const char* excluded = nullptr) {
    Ref<TArrayList> contexts = ContextsOf(documents, true);
    Ref<IParamValues> params =
        TParamValues::Create({{"Документы", Ref<IInterface>(Ref<IList>(contexts))},
                              {"УровеньОшибки", level},
                              {"Рекурсивно", Variant(true)}});
    if (excluded) params->Set_Value("ИсключитьСлои", Variant(excluded));
    StateController("Платформа.Состояния.Переходы.ПроверитьСсылкиНаДокументы")->Perform(params);
    std::vector<std::vector<std::string>> errors;
    for (int i = 0; i < contexts->Size(); ++i) errors.push_back(ErrorsOf(contexts->Get(i)));
    return errors;
  };
  using Errors = std::vector<std::vector<std::string>>;
  const std::vector<std::string> none;
  // A level of 3 or 0 shows as the number before the colon; at -1 the link to the second line is
  // still there but isn't reported.
  EXPECT_EQ(check(Variant(3)),
            (Errors{none, {std::string("3:") + Ustatejumps::kLinkedMessage}, none, none}))
      << "only the second line is linked; the rejected payment and the memory document are not";
  EXPECT_EQ(check(Variant(0)),
            (Errors{none, {std::string("0:") + Ustatejumps::kLinkedMessage}, none, none}));
  EXPECT_EQ(check(Variant(-1)), (Errors{none, none, none, none})) << "a level below 0";
  EXPECT_EQ(check(Variant(3), kPayments), (Errors{none, none, none, none}))
      << "the layer of the payments left out";
}

//! A layer of tests with its system fields.
int TestLayer(TMetadataBuilder& builder, const std::string& alias, const std::string& name) {
  const int layer = builder.AddLayer(alias, name);
  builder.AddField(layer, FieldSpec("ID", "ID", 1, 0));
  builder.AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
  return layer;
}

//! The natural-key field `name` over `column`, first in the key.
int KeyField(TMetadataBuilder& builder, int layer, const std::string& name,
             const std::string& column) {
  TFieldSpec key = FieldSpec(name, column, 3, 1);
  key.NaturalKey = 1;
  return builder.AddField(layer, key);
}

//! A reference field `name` to `cls` whose sub-field `name`+"Код" (over `column`) is tied to
//! the referred record's field `key`.
void ReferenceField(TMetadataBuilder& builder, TQueryManager& db, int layer,
                    const std::string& name, const std::string& cls, const std::string& column,
                    const std::string& key) {
  // Makes two fields and then ties them, since the update needs the IDs of both. With name
  // "Справка", column STRFIELD00 and key "Код", the layer gets "Справка" and "СправкаКод", and a
  // row with "А" in STRFIELD00 refers to the book's record whose "Код" is "А".
  TFieldSpec reference = FieldSpec(name, "", 13, 5);
  reference.ClsName = cls;
  const int main = builder.AddField(layer, reference);
  const int part = builder.AddField(layer, FieldSpec(name + "Код", column, 3, 2));
  TSqlParams params;
  params.SetParam("M", Variant(main));
  params.SetParam("N", Variant(key));
  params.SetParam("ID", Variant(part));
  db.ExecQuery("update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID", params);
}

TEST_F(TransitionsTest, ADocumentReferringToARecordNotYetAcceptedIsKeptBack) {
  // A reference book whose records are approved in their turn: "А" is in a state and not
  // accepted, "Б" accepted, "В" in no state.
  constexpr const char* kBook = "Тест.Принятость.Справочник";
  constexpr const char* kDocs = "Тест.Принятость.Документы";
  constexpr const char* kLines = "Тест.Принятость.СтрокиДокументов";
  constexpr const char* kPositions = "Тест.Принятость.Позиции";
  const int book = TestLayer(*Builder, kBook, "Справочник с утверждением");
  KeyField(*Builder, book, "Код", "STRFIELD00");
  Builder->AddField(book, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
  Builder->AddField(book, FieldSpec("AcceptDate", "AcceptDate", 1, 2));
  const int review = Codes.at("На рассмотрении");
  // What sets "А" apart from "Б" besides the key is the missing AcceptDate, both being in the same
  // state; so acceptance is read from the date and not from the state.
  Builder->AddRow(book, {{"STRFIELD00", Variant("А")}, {"DocStateRef", Variant(review)}});
  Builder->AddRow(book, {{"STRFIELD00", Variant("Б")},
                         {"DocStateRef", Variant(review)},
                         {"AcceptDate", Variant(20261201)}});
  // With no state the record takes no part in approval, so its missing AcceptDate is no obstacle.
  Builder->AddRow(book, {{"STRFIELD00", Variant("В")}});

  // Documents refer to it themselves and through the lines they own; they also refer to the
  // positions documents own, which are approved in their turn.
  const int docs = TestLayer(*Builder, kDocs, "Документы со справкой");
  KeyField(*Builder, docs, "Номер", "STRFIELD01");
  Builder->AddField(docs, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
  ReferenceField(*Builder, *Db(), docs, "Справка", kBook, "STRFIELD00", "Код");
  ReferenceField(*Builder, *Db(), docs, "Позиция", kPositions, "STRFIELD02", "Код");
  // "Документ=Номер" ties a detail row to its owner: a line with "Д3" in "Документ" belongs to the
  // document whose "Номер" is "Д3". Both details are joined this way.
  Builder->AddDetailField(docs, "Строки", kLines, "Документ=Номер", 2);
  Builder->AddDetailField(docs, "Позиции", kPositions, "Документ=Номер", 2);
  const int lines = TestLayer(*Builder, kLines, "Строки документов");
  Builder->AddField(lines, FieldSpec("Документ", "STRFIELD01", 3, 2));
  ReferenceField(*Builder, *Db(), lines, "Справка", kBook, "STRFIELD00", "Код");
  const int positions = TestLayer(*Builder, kPositions, "Позиции документов");
  KeyField(*Builder, positions, "Код", "STRFIELD00");
  const int owner = Builder->AddField(positions, FieldSpec("Документ", "STRFIELD01", 3, 2));
  Builder->AddField(positions, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
  Builder->AddField(positions, FieldSpec("AcceptDate", "AcceptDate", 1, 2));
  // The positions lead to their document through a master link.
  TFieldSpec master = FieldSpec("ДокументСсылка", "INTFIELD09", 1, 2);
  master.ClsName = kDocs;
  // The position's "Документ" is tied to this link by the second update below, which needs the ID
  // of the link, so the field is added first. Through it the check can tell a document's own
  // position from that of another document.
  const int masterLink = Builder->AddField(positions, master);
  Db()->ExecQuery("update LayerFields set AggregationType = 3 where ID = " +
                  std::to_string(masterLink));
  Db()->ExecQuery("update LayerFields set LinkedField = " + std::to_string(masterLink) +
                  ", LinkedName = 'Номер' where ID = " + std::to_string(owner));
  // The position belongs to "Д5" and isn't accepted. Two documents refer to it, its owner and
  // "Д6", which is what sets the last two cases apart.
  Builder->AddRow(positions, {{"STRFIELD00", Variant("П5")},
                              {"STRFIELD01", Variant("Д5")},
                              {"DocStateRef", Variant(review)}});
  // Own is the reference in the document itself, Lines those of its detail rows and Position the
  // position referred to; "" stands for no reference. Error is the text expected, empty when the
  // document passes.
  struct TDocument {
    const char* Number;
    const char* Own;
    std::vector<const char*> Lines;
    const char* Position;
    std::string Error;
  };
  const std::string notAccepted =
      std::string("1:В слое: ") + kBook + " не утверждена запись с натуральным ключом: Код=А;";
  // In "Д3" the first line refers to "В", which is no obstacle, and the second to "А", which is
  // one, so a check that looked at one line alone could miss it.
  const std::vector<TDocument> cases = {
      {"Д1", "А", {}, "", notAccepted},         // its own reference not accepted
      {"Д2", "Б", {"Б", "В"}, "", ""},          // accepted, and in no state
      {"Д3", "", {"В", "А"}, "", notAccepted},  // a line's reference not accepted
      {"Д4", "", {}, "", ""},                   // nothing referred to
      {"Д5", "", {}, "П5", ""},                 // a position of its own: no obstacle
      {"Д6",
       "",
       {},
       "П5",
       std::string("1:В слое: ") + kPositions +
           " не утверждена запись с натуральным ключом: Код=П5;"},
  };
  std::vector<int> ids;
  for (const TDocument& c : cases) {
    ids.push_back(Builder->AddRow(docs, {{"STRFIELD01", Variant(c.Number)},
                                         {"STRFIELD00", Variant(c.Own)},
                                         {"STRFIELD02", Variant(c.Position)},
                                         {"DocStateRef", Variant(review)}}));
    for (const char* line : c.Lines)
      Builder->AddRow(lines, {{"STRFIELD01", Variant(c.Number)}, {"STRFIELD00", Variant(line)}});
  }
  Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string(kDocs)));
  dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
  Ref<IList> documents = Documents(layer, ids);
  Ref<IJump> approve = Workflow->FindJump(review, Codes.at("Утверждён"));
  Ref<IController> check =
      StateController("Платформа.Состояния.Переходы.ПроверкаПринятостиСсылающихсяДокументов");
  Ref<TArrayList> contexts = ContextsOf(documents, false);
  check->Perform(TParamValues::Create({{"Документы", Ref<IInterface>(Ref<IList>(contexts))},
                                       {"Переход", Ref<IInterface>(approve)}}));
  // The contexts follow the cases one to one, and each error list must match exactly, so one
  // obstacle has to be reported once.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(ErrorsOf(contexts->Get(static_cast<int>(i))),
              cases[i].Error.empty() ? std::vector<std::string>{}
                                     : std::vector<std::string>{cases[i].Error})
        << cases[i].Number;

  // A document that is no record is refused, not skipped.
  contexts = ContextsOf(documents, true);
  // Unlike the lock, cause and link checks, which pass over the memory document, this one throws;
  // the sender tells that the error comes from the check itself.
  try {
    check->Perform(TParamValues::Create({{"Документы", Ref<IInterface>(Ref<IList>(contexts))},
                                         {"Переход", Ref<IInterface>(approve)}}));
    ADD_FAILURE() << "a document that is no record passed";
  } catch (const EIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "не могу привести к IEntity");
    EXPECT_EQ(e.Sender(), "TIsAcceptedReferredDocumentsControllers");
  }
}

TEST_F(TransitionsTest, RequestsOfARejectedActInReviewAreRejectedWithIt) {
  // A scheme of requests: in review they may be rejected by the action "Отклонение".
  auto row = [&](const char* alias, std::initializer_list<std::pair<std::string, Variant>> values) {
    return Builder->AddRow(LayerOf(alias), values);
  };
  // Counts the runs in this process, so that a repeated run makes a scheme with a new name instead
  // of a second one with the same.
  static int schemes = 0;
  const std::string name = "Тест.НПА.Согласование." + std::to_string(++schemes);
  const int scheme = row(Uworkflowdefs::kWorkflowsAlias, {{"STRFIELD00", Variant(name)}});
  auto state = [&](const char* title) {
    return row(Uworkflowdefs::kStatesAlias,
               {{"STRFIELD00", Variant(title)}, {"INTFIELD00", Variant(scheme)}});
  };
  const int review = state("На рассмотрении");
  const int rejected = state("Отклонён");
  const int approved = state("Утверждён");
  // The jump leads from review to rejected and is the only one in this scheme, so an approved
  // request has no way to be rejected.
  const int jump = row(Uworkflowdefs::kJumpsAlias, {{"STRFIELD00", Variant("Отклонение")},
                                                    {"INTFIELD00", Variant(review)},
                                                    {"INTFIELD01", Variant(rejected)},
                                                    {"INTFIELD02", Variant(scheme)}});
  const int action = row(Uworkflowdefs::kActionsAlias, {{"STRFIELD00", Variant("Отклонение")},
                                                        {"INTFIELD00", Variant(1)},
                                                        {"INTFIELD04", Variant(scheme)}});
  // An action and a jump are separate records; this row joins them, so that "Отклонение" can move
  // a document along the jump. The row IDs of the states serve as their codes: requests are stored
  // with them in DocStateRef and read back against them.
  row(Uworkflowdefs::kActionsOfJumpAlias,
      {{"INTFIELD00", Variant(action)}, {"INTFIELD01", Variant(jump)}});
  Uentitymanager::ReloadSystemLayers({Uworkflowdefs::kWorkflowsAlias, Uworkflowdefs::kStatesAlias,
                                      Uworkflowdefs::kJumpsAlias, Uworkflowdefs::kActionsAlias,
                                      Uworkflowdefs::kActionsOfJumpAlias});

  // Acts; requests name the acts they rest on in their detail of grounds.
  constexpr const char* kActs = "Тест.НПА.Акты";
  constexpr const char* kGrounds = "Тест.НПА.ОснованияЗаявок";
  constexpr const char* kRequests = "Тест.НПА.Заявки";
  const int acts = TestLayer(*Builder, kActs, "Нормативные акты");
  KeyField(*Builder, acts, "Номер", "STRFIELD00");
  const int grounds = TestLayer(*Builder, kGrounds, "Основания заявок");
  // A ground belongs to a request by "Заявка" and names an act by its number, so the way from an
  // act to its requests leads through this layer.
  ReferenceField(*Builder, *Db(), grounds, "Акт", kActs, "STRFIELD00", "Номер");
  Builder->AddField(grounds, FieldSpec("Заявка", "STRFIELD01", 3, 2));
  const int requests = TestLayer(*Builder, kRequests, "Заявки по актам");
  KeyField(*Builder, requests, "Номер", "STRFIELD00");
  Builder->AddField(requests, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
  Builder->AddField(requests, FieldSpec("RejectCause", "RejectCause", 3, 2));
  const int detail = Builder->AddDetailField(requests, "Основания", kGrounds, "Заявка=Номер", 2);
  Db()->ExecQuery("update LayerFields set FieldRole = 5 where ID = " + std::to_string(detail));
  const int act = Builder->AddRow(acts, {{"STRFIELD00", Variant("НПА-1")}});
  Builder->AddRow(acts, {{"STRFIELD00", Variant("НПА-2")}});
  struct TRequest {
    const char* Number;
    int State;
    const char* Act;
    int After;
    bool Cause;
  };
  const std::vector<TRequest> cases = {
      {"З1", review, "НПА-1", rejected, true},     // rejected with its act
      {"З2", approved, "НПА-1", approved, false},  // in another state: left alone
      {"З3", review, "НПА-2", review, false},      // of another act
      {"З4", review, "НПА-1", rejected, true},
  };
  std::vector<int> ids;
  for (const TRequest& c : cases) {
    ids.push_back(Builder->AddRow(
        requests, {{"STRFIELD00", Variant(c.Number)}, {"DocStateRef", Variant(c.State)}}));
    Builder->AddRow(grounds, {{"STRFIELD00", Variant(c.Act)}, {"STRFIELD01", Variant(c.Number)}});
  }

  Ref<IStateWorkflow> workflow = Ustatefuldocuments::GetWorkflow(name);
  Ref<ILayer> actLayer = Manager->CreateLayer(Variant(std::string(kActs)));
  dynamic_cast<TLayer&>(*actLayer).Open(nullptr, false);
  ASSERT_TRUE(actLayer->GetData()->Locate("ID", Variant(act)));
  // The one document passed is the act "НПА-1"; the requests aren't named anywhere in the call, so
  // the controller has to find them.
  Ref<TArrayList> documents = MakeRef<TArrayList>();
  documents->Add(Ref<IInterface>(Ref<IStateDocContext>(MakeRef<TStdDocContext>(
      Ustatefuldocuments::CreateLayerRecordStatefulDocument(actLayer, workflow)))));
  Ref<IController> reject = StateController("Платформа.Состояния.Переходы.ОтклонитьЗаявкиСНПА");
  auto params = [&](const std::string& scheme) {
    return TParamValues::Create({{"Документы", Ref<IInterface>(Ref<IList>(documents))},
                                 {"ИмяСхемыСостояний", Variant(scheme)},
                                 {"АлиасСлоя", Variant(std::string(kGrounds))}});
  };
  try {
    // An unknown scheme name is an error and not an empty result. This call runs first, while all
    // the requests are still as they were made.
    reject->Perform(params("Тест.НПА.НетТакойСхемы"));
    ADD_FAILURE() << "an unknown scheme passed";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Невозможно создать схему состояний Тест.НПА.НетТакойСхемы");
  }

  reject->Perform(params(name));
  for (size_t i = 0; i < cases.size(); ++i) {
    TSqlParams stored;
    stored.SetParam("I", Variant(ids[i]));
    // Read from the database with no save in between, so the controller has to store the rejected
    // requests itself. "З2" rests on the same act as "З1" but keeps its state and gets no cause.
    Ref<TStaticSet> data =
        Db()->OpenQuery("select DocStateRef, RejectCause from LayerData where ID = @I", stored);
    EXPECT_EQ(data->Fields(0)->AsInteger(), cases[i].After) << cases[i].Number;
    EXPECT_EQ(data->Fields(1)->AsString(),
              cases[i].Cause ? std::string(Ustatejumps::kRejectedByActCause) : std::string())
        << cases[i].Number;
  }
}

TEST_F(TransitionsTest, SavingTheDocumentsOfAnActionSavesTheirMovesWithTheirHistory) {
  Ref<IObjectCache> cache = RecordHistory();
  Ref<IController> save = StateController("Платформа.Состояния.Действия.СохранитьДокументы");
  const size_t before = Statements.size();
  save->Perform(
      TParamValues::Create({{"Документы", Ref<IInterface>(Ref<IList>(MakeRef<TArrayList>()))}}));
  EXPECT_EQ(Statements.size(), before) << "an empty list saves nothing";

  const std::vector<int> ids = Lines(2, "Черновик");
  Ref<ILayer> layer = Open();
  const int history = StoredHistory();
  Ref<IList> documents = Documents(layer, ids);
  Workflow->MakeActionMultiple(documents, "Отправить");
  // The action's handlers get the document contexts; the documents themselves do as well.
  save->Perform(TParamValues::Create(
      {{"Документы", Ref<IInterface>(Ref<IList>(ContextsOf(documents, false)))}}));
  // Saved() isn't called, and the controller is given no layer, so it has to reach the layer
  // through the documents.
  EXPECT_EQ(Stored(ids), Repeat("На рассмотрении", 2));
  EXPECT_EQ(StoredHistory(), history + 2);
}

TEST_F(TransitionsTest, AnActionRunsOnTheDocumentsGivenByIDEachSavedWithItsHistoryRow) {
  const int review = Lines(1, "На рассмотрении")[0];
  const int draft = Lines(1, "Черновик")[0];
  Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string(kBudget)));
  const int history = StoredHistory();
  auto run = [&](const char* name, const std::string& ids, const char* action = nullptr) {
    Ref<IParamValues> params =
        TParamValues::Create({{"СхемаСостояний", Variant(std::string(kScheme))},
                              {"Слой", Ref<IInterface>(layer)},
                              {"ИДДокументов", Variant(ids)}});
    if (action) params->Set_Value("Действие", Variant(action));
    try {
      StateController(name)->Perform(params);
      return std::string();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  const char* approve = "Платформа.Состояния.Переходы.УтвердитьДокументы";
  // An item that is no integer fails before anything moves.
  const std::string error = run(approve, std::to_string(review) + ",x");
  // The first ID in the list is valid and would have been approved, so the unchanged state shows
  // that the whole list is read before the first move.
  EXPECT_NE(error.find("\"x\""), std::string::npos) << error;
  EXPECT_EQ(Stored({review, draft}), (std::vector<std::string>{"На рассмотрении", "Черновик"}));
  EXPECT_EQ(StoredHistory(), history);

  // The line in review is approved; the draft, which "Утвердить" does not move, stays and
  // writes no history.
  SignIn("SYSDBA");
  EXPECT_EQ(run(approve, std::to_string(review) + ", " + std::to_string(draft)), "");
  // A draft in the list isn't an error: the run answers "" and moves the line that the action
  // fits.
  EXPECT_EQ(Stored({review, draft}), (std::vector<std::string>{"Утверждён", "Черновик"}));
  EXPECT_EQ(StoredHistory(), history + 1);
  Ref<TStaticSet> row = Db()->OpenQuery(
      "select d.STRFIELD05 from LayerData d join Layers l on l.ID = "
      "d.LayerRef where l.Alias = 'Платформа.Состояния.ИсторияПереходов' and d.STRFIELD00 = "
      "'Демо.Бюджет.Расходы' order by d.ID desc rows 1");
  EXPECT_EQ(row->Fields(0)->AsString(), "SYSDBA") << "the login of the one who saved";
  EXPECT_GT(layer->GetData()->RecordCount(), 2) << "the layer is opened again without the list";

  // Any action of the scheme by its name.
  EXPECT_EQ(run("Платформа.Состояния.Переходы.ВыполнитьДействиеДляДокументов",
                std::to_string(draft), "Отправить"),
            "");
  EXPECT_EQ(Stored({draft}), Repeat("На рассмотрении", 1));
  EXPECT_EQ(StoredHistory(), history + 2);

  // A workflow that records its own history (as a layer's set-up connects it): one row a move
  // all the same.
  Ref<IObjectCache> cache = RecordHistory();
  const int recorded = Lines(1, "На рассмотрении")[0];
  // The scheme is passed as the fixture's object and not as a name, so the run meets a workflow
  // whose jumps already record history. The count goes up by 1, not 2.
  StateController(approve)->Perform(
      TParamValues::Create({{"СхемаСостояний", Ref<IInterface>(Workflow)},
                            {"Слой", Ref<IInterface>(layer)},
                            {"ИДДокументов", Variant(std::to_string(recorded))}}));
  EXPECT_EQ(Stored({recorded}), Repeat("Утверждён", 1));
  EXPECT_EQ(StoredHistory(), history + 3);

  // A save refused half-way: the document saved before stays saved, and the run names the one
  // that failed and why.
  const std::vector<int> pair = Lines(2, "На рассмотрении");
  int saves = 0;
  // The documents are saved one at a time, so the handler is called for each of them and refuses
  // the second. Throwing from this event makes that save fail.
  layer->ConnectController("ДоСохраненияИзменений",
                           MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
                             if (++saves == 2)
                               throw EBaseException("test", "сохранение отклонено", "Perform");
                           }));
  const std::string failed = run(approve, std::to_string(pair[0]) + "," + std::to_string(pair[1]));
  const std::vector<std::string> states = Stored(pair);
  ASSERT_EQ(std::count(states.begin(), states.end(), "Утверждён"), 1) << failed;
  // Which of the two is saved first isn't assumed: one must be approved, and the other is the one
  // that has to be named in the error.
  const int kept = states[0] == "Утверждён" ? pair[1] : pair[0];
  EXPECT_EQ(Stored({kept}), Repeat("На рассмотрении", 1));
  EXPECT_NE(failed.find("ID=" + std::to_string(kept)), std::string::npos) << failed;
  EXPECT_NE(failed.find("сохранение отклонено"), std::string::npos) << failed;
  EXPECT_EQ(StoredHistory(), history + 4) << "the refused move wrote no history";
}

// ---- The errors of a transition
// --------------------------------------------------------------------------------

TEST_F(TransitionsTest, TheErrorsWindowIsAskedForOnlyWhenADocumentHasErrors) {
  const std::vector<int> ids = Lines(1, "Черновик");
  Ref<ILayer> layer = Open();
  Ref<TArrayList> contexts = ContextsOf(Documents(layer, ids), true);
  // "Результат" is filled beforehand, so that "как было" shows an answer the controller left
  // alone.
  Ref<IParamValues> params =
      TParamValues::Create({{"ИмяИнтерфейса", Variant("Ошибки")},
                            {"ИмяФормы", Variant("Форма")},
                            {"Документы", Ref<IInterface>(Ref<IList>(contexts))},
                            {"Результат", Variant("как было")}});
  Ref<IController> show =
      StateController("Платформа.Состояния.Ошибки.НеобходимоСоздатьИПоказатьИнтерфейсОшибок");
  TLogCapture log;
  auto shown = [&] {
    return std::count_if(log.Lines.begin(), log.Lines.end(), [](const std::string& line) {
      return line.find("Ошибка перехода: ") != std::string::npos;
    });
  };
  show->Perform(params);
  EXPECT_EQ(params->Get_AsString("Результат"), "как было");
  EXPECT_EQ(shown(), 0) << "nothing ran";
  // An error in the last context: the demo's errors interface runs; a console run has no window
  // to ask, so the errors go to the log and the caller's answer stays.
  Supports<IStateDocContext>(contexts->Get(1))->AddError("Нельзя", true, 1);
  show->Perform(params);
  EXPECT_EQ(params->Get_AsString("Результат"), "как было");
  EXPECT_EQ(shown(), 1);
}

TEST_F(TransitionsTest, AnErrorRowsPictureFollowsItsLevel) {
  const int errors = Builder->AddLayer("Тест.Ошибки.Уровни", "Ошибки");
  Builder->AddField(errors, FieldSpec("ID", "ID", 1, 0));
  Builder->AddField(errors, FieldSpec("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(errors, FieldSpec("УровеньОшибки", "INTFIELD00", 1, 2));
  struct Case {
    Variant level;
    int index;
    const char* hint;
  } cases[] = {
      {Variant(0), 1, "Системная ошибка"}, {Variant(1), 1, "Ошибка"},
      {Variant(2), 0, "Предупреждение"},   {Variant(3), 7, "как было"},
      {Variant::Null(), 7, "как было"},
  };
  std::vector<int> rows;
  for (const Case& c : cases) rows.push_back(Builder->AddRow(errors, {{"INTFIELD00", c.level}}));
  Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string("Тест.Ошибки.Уровни")));
  dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
  Ref<IController> picture = StateController("Платформа.Состояния.Ошибки.ПолучитьИндексКартинки");
  // The index 7 and the hint "как было" go in as marks. For a level of 0, 1 or 2 both are
  // replaced; for 3 and for null they come back untouched.
  auto run = [&] {
    Ref<IParamValues> params = TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                                                     {"БоковыеКартинки", Variant(0)},
                                                     {"Индекс", Variant(7)},
                                                     {"Хинт", Variant("как было")}});
    picture->Perform(params);
    return std::to_string(params->Get_AsInteger("Индекс")) + " " + params->Get_AsString("Хинт");
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(rows[i])));
    EXPECT_EQ(run(), std::to_string(cases[i].index) + " " + cases[i].hint) << i;
  }
  // With no current record there's no level to read, so the marks stay as they do for null.
  layer->OpenEmpty();
  EXPECT_EQ(run(), "7 как было") << "an empty layer";
}

}  // namespace
