// The controllers around amendment rows over the demo metadata and the system started as quillon
// starts it: recording a layer's edits as rows of an operation (the stored rows checked against
// the database's own totals), laying the rows of operations over a layer (a table of cases and a
// seeded random model), the key-editing rule, the uniqueness check, the row pictures, the
// interface controllers, and the write-back of a computed row into its source layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "amendments/ApplyModifications.h"
#include "amendments/LayerModifyQuery.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/modifications/ModificationConditions.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace apply_modifications_test {

// Both aliases are looked up by their exact text: this layer has to exist in the demo metadata
// already, while the small layers are made by the tests themselves.
constexpr const char* kExpenses = "Демо.Поправки.Расходы";
// A prefix, not a full alias: MakeSmallLayer appends a counter, so the layers are named
// "Тест.Поправки.Малый.1", ".2" and so on.
constexpr const char* kSmall = "Тест.Поправки.Малый";
// Operations of the tests: numbers no demo operation has; their rows are removed around each test.
constexpr int kOperation = 901;
// Both numbers lie at or above 900 on purpose: RemoveTestRows deletes from 900 upwards and
// UntouchedTotals sums the operations below 900. A further operation for the expense layer has to
// stay in that range, or its rows would outlive the test and disturb the totals.
constexpr int kOther = 902;

// The fixture shares one started host and its database between tests. Operation rows of the
// expense layer are cleaned around each test, but layers added to the metadata stay, so they need
// either an alias of their own per call or a guard that makes them once.
class ApplyModificationsTest : public ::testing::Test {
 protected:
  // Expenses has to be resolved before RemoveTestRows, which binds it as the layer parameter of
  // its delete. Cleaning here as well as in TearDown keeps a test independent of rows a previous
  // run left in the database.
  void SetUp() override {
    Host = &StartedDemoHost();
    Manager = GetLayersManager();
    Expenses = Manager->GetLayerIDByAlias(kExpenses, true);
    RemoveTestRows();
  }
  // The statement log goes first. A test that returns early through an ASSERT can leave a callback
  // behind that refers to its finished locals or throws, and the delete below would run into it.
  void TearDown() override {
    Host->Database->SetStatementLog(nullptr);
    RemoveTestRows();
  }
  // Base rows survive because their UpdateGroupIndex is null, and a comparison with null is not
  // true in SQL.
  void RemoveTestRows() {
    TSqlParams p;
    p.SetParam("L", Variant(Expenses));
    Host->Database->ExecQuery(
        "delete from LayerData where LayerRef = @L and UpdateGroupIndex >= 900", p);
  }

  //! A layer of `alias` opened on `vars` (nil: an empty context).
  Ref<ILayer> Open(const std::string& alias, const Ref<IVariables>& vars = nullptr) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    // Open belongs to the class TLayer, not to the interface the manager answers, hence the cast.
    // The reference form throws std::bad_cast if the layer is of another class, instead of going
    // on with a null pointer.
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(vars));
    return layer;
  }

  //! The expense layer with its base rows and the rows of `operation`.
  Ref<ILayer> OpenWithOperation(int operation) {
    Ref<IVariables> vars = CoVariables::Create();
    vars->SetValue(Umodifications::kWithBaseVar, Variant(1));
    // The condition becomes part of the layer's query, so for operation 901 the layer holds the
    // base rows and the rows whose UpdateGroupIndex is 901. Without the "is null" half the base
    // rows would be missing and the tests could not edit them.
    vars->SetValue("Condition", Variant("(UpdateGroupIndex is null) or (UpdateGroupIndex = " +
                                        std::to_string(operation) + ")"));
    return Open(kExpenses, vars);
  }

  //! The rows a select answers, each as its columns joined by "|" ("-" for null).
  std::vector<std::string> Select(const std::string& sql) {
    // @L is bound to the expense layer for every statement, so the texts passed in are written
    // with it. The lines come back in the order of the select; a caller that compares them needs
    // an "order by" or has to sort.
    TSqlParams p;
    p.SetParam("L", Variant(Expenses));
    Ref<TStaticSet> rows = Host->Database->OpenQuery(sql, p);
    std::vector<std::string> result;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      std::string line;
      for (int i = 0; i < rows->FieldCount(); ++i) {
        TField* field = rows->Fields(i);
        // Null is written as "-" so that it differs from an empty string and from zero, which
        // matters for sums that were not filled in.
        line += (i ? "|" : "") + (field->IsNull() ? std::string("-") : field->AsString());
      }
      result.push_back(line);
    }
    return result;
  }

  //! The database's totals over the base rows and over the rows of the demo's operations.
  std::vector<std::string> UntouchedTotals() {
    // The count and the sums serve as a fingerprint: a base row added, lost, renumbered or changed
    // in a sum moves at least one figure, without the test having to list the rows.
    std::vector<std::string> totals = Select(
        "select count(*), sum(ID), sum(INTFIELD00), sum(FLOATFIELD00), sum(FLOATFIELD01), "
        "sum(FLOATFIELD02) from LayerData where LayerRef = @L and UpdateGroupIndex is null");
    for (const std::string& line :
         Select("select UpdateGroupIndex, UpdateStatus, count(*), sum(ID), sum(FLOATFIELD00) "
                "from LayerData where LayerRef = @L and UpdateGroupIndex < 900 "
                "group by UpdateGroupIndex, UpdateStatus order by 1, 2"))
      totals.push_back(line);
    // The first line covers the base rows; one line follows for each pair of operation and status
    // below 900. The fixed order makes two results comparable with a plain ==.
    return totals;
  }

  //! The stored rows of an operation: key, the three sums, status (ordered by key and status).
  std::vector<std::string> OperationRows(int operation) {
    return Select(
        "select INTFIELD00, FLOATFIELD00, FLOATFIELD01, FLOATFIELD02, UpdateStatus "
        "from LayerData where LayerRef = @L and UpdateGroupIndex = " +
        std::to_string(operation) + " order by INTFIELD00, UpdateStatus");
  }

  //! The identifier of the base row of a budget line.
  int BaseID(int kbk) {
    const std::vector<std::string> ids = Select(
        "select ID from LayerData where LayerRef = @L and UpdateGroupIndex is null and "
        "INTFIELD00 = " +
        std::to_string(kbk));
    // Answers -1 unless exactly one base row has the key, so neither a missing nor a doubled line
    // yields an identifier.
    return ids.size() == 1 ? std::stoi(ids[0]) : -1;
  }

  //! The record of the layer's data whose "КБК" and "UpdateGroupIndex" are given (0: none).
  static bool GoTo(TStaticSet& data, int kbk, int group) {
    // On success the cursor stays on the row found, and callers edit or delete at that position
    // straight away. Group 0 asks for a null UpdateGroupIndex; for other groups null is tested
    // before the number is read, so a base row cannot match.
    for (data.First(); !data.Eof(); data.Next()) {
      TField* g = data.FieldByName("UpdateGroupIndex");
      if (data.FieldByName("КБК")->AsInteger() == kbk &&
          (group ? !g->IsNull() && g->AsInteger() == group : g->IsNull()))
        return true;
    }
    return false;
  }

  // Works on the layer's rows in memory; the operation's rows reach the table with the layer's
  // Save afterwards. Tests therefore edit, call Record, then Save, in that order.
  static void Record(const Ref<ILayer>& layer, int operation) {
    Ucontrollersitf::CreateController(TSaveModificationController::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Слой", Ref<IInterface>(layer)}, {"Операция.ИД", Variant(operation)}}));
  }

  //! The КБК identifiers of the three base lines and of the roads' line (no base row).
  int Kbk(const char* code) {
    // Expense rows refer to a budget line by the identifier of its row in the КБК directory, not
    // by its code. The code is translated here at run time, so the tests do not depend on how the
    // demo rows were numbered.
    TSqlParams p;
    p.SetParam("C", Variant(std::string(code)));
    Ref<TStaticSet> rows = Host->Database->OpenQuery(
        "select k.ID from LayerData k join Layers l on l.ID = k.LayerRef "
        "where l.Alias = 'Демо.Справочник.КБК' and k.STRFIELD00 = @C",
        p);
    return rows->FieldByName("ID")->AsInteger();
  }

  //! A layer of one sum kept outside the tables of layer data, made once per test program.
  const char* PlainLayer() {
    // A static initializer runs on the first call only, which keeps a second test from adding the
    // same alias to the shared metadata again. The captured `this` is used during that call and
    // not kept.
    static const char* alias = [this] {
      TMetadataBuilder builder(*Host->Database);
      const int id = builder.AddLayer("Тест.Поправки.БезСтатуса", "Без статуса", "Organizations");
      builder.AddField(id, FieldSpec("Сумма", "FLOATFIELD00", 4, 2));
      return "Тест.Поправки.БезСтатуса";
    }();
    return alias;
  }

  // Not owned: it points at the started host that StartedDemoHost hands out by reference, so the
  // fixture must not delete it.
  Uhostsession::THost* Host = nullptr;
  TLayersManager* Manager = nullptr;
  int Expenses = 0;
};

// ---- Recording ---------------------------------------------------------------------------------

TEST_F(ApplyModificationsTest, RecordingWritesRowsOfTheOperationAndLeavesBaseRowsAlone) {
  const int schools = Kbk("0702 0210100590 611"), libraries = Kbk("0801 0810100590 611"),
            roads = Kbk("0409 1210100010 244");
  // Taken before the first edit and compared after every case, so a recording that touches a base
  // row or a demo operation fails in the case that caused it.
  const std::vector<std::string> before = UntouchedTotals();
  const std::string s = std::to_string(schools), l = std::to_string(libraries),
                    r = std::to_string(roads);
  // The cases build on one another: nothing is removed between them, and each opens a layer on
  // what the previous one saved. Reordering them or dropping one means rewriting the expected rows
  // of those that follow.
  struct TCase {
    const char* Name;
    int Operation;  // the operation recorded
    int Shown;      // the operation whose rows the layer shows beside the base rows
    // An ASSERT inside the edit leaves the lambda only; the case then goes on to record and
    // compare, so a missing row shows up as a second failure below.
    std::function<void(TStaticSet&)> Edit;
    std::vector<std::string> Expected;  // the stored rows of kOperation afterwards
  };
  // In the first case the base row of the schools gets 150 in "Сумма"; the stored copy has status
  // 1 and takes the two other sums, 130000 and 134500, from the base row. The second edits that
  // copy, found under operation 901, and the result is still one row, now with 131000 and the 150
  // kept.
  const std::vector<TCase> cases = {
      {"a value of a base row",
       kOperation,
       kOperation,
       [&](TStaticSet& data) {
         // Group 0 selects the base row itself, not a copy of it under some operation.
         ASSERT_TRUE(GoTo(data, schools, 0));
         data.Edit();
         data.FieldByName("Сумма")->SetAsFloat(150);
         data.Post();
       },
       {s + "|150|130000|134500|1"}},
      {"the same row again under the same operation",
       kOperation,
       kOperation,
       [&](TStaticSet& data) {
         // Here the row of operation 901 is sought, because the layer now shows both the base row
         // and its changed copy under the same key.
         ASSERT_TRUE(GoTo(data, schools, kOperation));
         data.Edit();
         data.FieldByName("Сумма1")->SetAsFloat(131000);
         data.Post();
       },
       {s + "|150|131000|134500|1"}},
      {"a base row deleted",
       kOperation,
       kOperation,
       [&](TStaticSet& data) {
         // The deletion is stored as a row of status 3 that carries the base row's sums, 48200,
         // 49000 and 50300; the base row stays in the table, which the totals confirm.
         ASSERT_TRUE(GoTo(data, libraries, 0));
         data.Delete();
       },
       {s + "|150|131000|134500|1", l + "|48200|49000|50300|3"}},
      {"another operation's deletion mark deleted",
       kOperation,
       1,
       [&](TStaticSet& data) {
         // This layer shows operation 1 and not 901, so the row deleted is operation 1's mark. The
         // expected list repeats the previous case's: 901 gets no second mark, and the totals show
         // that operation 1 keeps its own.
         ASSERT_TRUE(GoTo(data, libraries, 1));
         data.Delete();
       },
       {s + "|150|131000|134500|1", l + "|48200|49000|50300|3"}},
      {"a new row",
       kOperation,
       kOperation,
       [&](TStaticSet& data) {
         // Sums that were not entered remain null in the stored row, hence "-" in the last two
         // places, and the status is 2.
         data.Append();
         data.FieldByName("КБК")->SetAsInteger(roads);
         data.FieldByName("Сумма")->SetAsFloat(10);
         data.Post();
       },
       {r + "|10|-|-|2", s + "|150|131000|134500|1", l + "|48200|49000|50300|3"}},
  };
  // Zero until the first case has stored the changed copy; that copy's identifier is then the
  // yardstick for the later cases.
  int firstID = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh layer per case reads what the previous save stored, so the test covers the way
    // through the database and not just the rows in memory.
    Ref<ILayer> layer = OpenWithOperation(c.Shown);
    c.Edit(*layer->GetData());
    Record(layer, c.Operation);
    dynamic_cast<TLayer&>(*layer).Save();
    std::vector<std::string> expected = c.Expected;
    std::vector<std::string> stored = OperationRows(kOperation);
    // The keys are identifiers known only at run time, so the expected lines cannot be written
    // down in key order. Both lists are sorted as text before they are compared.
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(UntouchedTotals(), before);
    // The changed copy has an identifier of its own, kept when it is edited again.
    const std::vector<std::string> ids = Select(
        "select ID from LayerData where LayerRef = @L and UpdateGroupIndex = 901 and "
        "UpdateStatus = 1");
    // The select spells out 901, so it has to be changed together with kOperation. One row is
    // required in every case: a second one would mean that editing the copy again had made another
    // copy.
    ASSERT_EQ(ids.size(), 1u);
    if (!firstID) firstID = std::stoi(ids[0]);
    EXPECT_EQ(std::stoi(ids[0]), firstID);
    EXPECT_NE(firstID, BaseID(schools));
  }
}

//! Rights information that knows one user.
class TKnownUser : public TInterfacedObject, public virtual IRightInfo {
 public:
  explicit TKnownUser(int32_t id) : id_(id) {}
  bool CheckRight(int, const Variant&, int64_t, int, int) override { return true; }
  // The number reaches the stored OwnerUser, so a user made with 42 is expected there as "42".
  int32_t GetCurrentUserID() override { return id_; }
  std::string GetCurrentUserLogin() override { return "user" + std::to_string(id_); }
  std::vector<int32_t> GetUserGroups() override { return {}; }

 private:
  int32_t id_;
};

TEST_F(ApplyModificationsTest, TheOwnerIsFilledOnlyWhenEmptyAndTheUserIsKnown) {
  const int schools = Kbk("0702 0210100590 611"), libraries = Kbk("0801 0810100590 611");
  struct TCase {
    const char* Name;
    Ref<IInterface> Host;  // what the layer's customizer asks for the user
    Variant Owner;         // the owner written before the recording (Null: none)
    const char* Stored;
  };
  // An empty owner takes the current user's 42, while an owner of 77 is kept although the user is
  // known. In the last case the host object is a set of variables without IRightInfo: the
  // recording has to go through without an exception and leave the owner null.
  const std::vector<TCase> cases = {
      {"empty, user known", Ref<IInterface>(Ref<IRightInfo>(MakeRef<TKnownUser>(42))), Variant(),
       "42"},
      {"already filled", Ref<IInterface>(Ref<IRightInfo>(MakeRef<TKnownUser>(42))), Variant(77),
       "77"},
      {"a host without rights information", Ref<IInterface>(CoVariables::Create()), Variant(), "-"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Unlike the recording cases these are independent: the rows go before each one, so the select
    // below finds exactly the row this case stored.
    RemoveTestRows();
    Ref<ILayer> layer = OpenWithOperation(kOperation);
    // The user's source has to be in place before Record and Save, since the owner is filled on
    // the way to the table.
    dynamic_cast<TLayerCustomizer&>(*layer->GetCustomizer()).SetHostObject(c.Host);
    TStaticSet& data = *layer->GetData();
    ASSERT_TRUE(GoTo(data, schools, 0));
    data.Edit();
    data.FieldByName("Сумма")->SetAsFloat(1);
    // Written within the same edit as the sum. An empty Variant leaves the field null, which is
    // the state that allows the owner to be filled.
    data.FieldByName("OwnerUser")->SetValue(c.Owner);
    data.Post();
    Record(layer, kOperation);
    dynamic_cast<TLayer&>(*layer).Save();
    const std::vector<std::string> owners =
        Select("select OwnerUser from LayerData where LayerRef = @L and UpdateGroupIndex = 901");
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(owners[0], c.Stored);
    // A row the save leaves alone gets no owner in memory either.
    ASSERT_TRUE(GoTo(data, libraries, 0));
    // Guards against filling the owner across the whole layer: the libraries' row was not edited,
    // so its field must still be null after the save.
    EXPECT_TRUE(data.FieldByName("OwnerUser")->IsNull());
  }
}

//! Edits of every kind in one layer, recorded and saved under kOther.
struct TEdits {
  int Schools, Libraries, Roads;
  // Leaves three pending changes: a modification of the schools, a deletion of the libraries and
  // an insertion for the roads. Recorded and saved they make three stored rows, the number the
  // tests check. An ASSERT that fails here returns from this operator only, not from the test that
  // called it.
  void operator()(TStaticSet& data) const {
    ASSERT_TRUE(GoToBaseRow(data, Schools));
    data.Edit();
    data.FieldByName("Сумма")->SetAsFloat(777);
    data.Post();
    ASSERT_TRUE(GoToBaseRow(data, Libraries));
    data.Delete();
    data.Append();
    data.FieldByName("КБК")->SetAsInteger(Roads);
    data.FieldByName("Сумма")->SetAsFloat(5);
    data.Post();
  }
  // Repeats the fixture's search for base rows because GoTo is a protected member there and out of
  // reach of this struct.
  static bool GoToBaseRow(TStaticSet& data, int kbk) {
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName("КБК")->AsInteger() == kbk &&
          data.FieldByName("UpdateGroupIndex")->IsNull())
        return true;
    return false;
  }
};

// A clean save is measured first: how many statements it runs and which rows it stores. Then the
// save is repeated once per statement with that statement refused, so every point at which it can
// break off is tried without the test knowing the statements themselves.
TEST_F(ApplyModificationsTest, ASaveRefusedAndSavedAgainStoresWhatOneCleanSaveStores) {
  const TEdits edits{Kbk("0702 0210100590 611"), Kbk("0801 0810100590 611"),
                     Kbk("0409 1210100010 244")};
  // One clean save, its statements counted.
  int statements = 0;
  {
    Ref<ILayer> layer = OpenWithOperation(kOther);
    edits(*layer->GetData());
    Record(layer, kOther);
    // Installed after Record, so that only the statements of the save are counted. The loop below
    // installs its callback at the same point; otherwise failAt would number different statements.
    Host->Database->SetStatementLog([&](const std::string&) { ++statements; });
    dynamic_cast<TLayer&>(*layer).Save();
    // Has to come before OperationRows, whose own select runs on the same database and would be
    // counted too.
    Host->Database->SetStatementLog(nullptr);
  }
  // Kept as text, since the loop starts by deleting these rows. The lines hold no identifiers and
  // come in key order, so a later save that draws new numbers still compares equal.
  const std::vector<std::string> clean = OperationRows(kOther);
  ASSERT_EQ(clean.size(), 3u);
  // With a count of zero the loop would not run at all and the test would pass without having
  // checked anything.
  ASSERT_GT(statements, 0);
  for (int failAt = 1; failAt <= statements; ++failAt) {
    SCOPED_TRACE("the save refused at statement " + std::to_string(failAt));
    RemoveTestRows();
    // A new layer for each refused statement, so that the pending rows of one attempt do not mix
    // with those of the next.
    Ref<ILayer> layer = OpenWithOperation(kOther);
    edits(*layer->GetData());
    Record(layer, kOther);
    int seen = 0;
    Host->Database->SetStatementLog([&](const std::string&) {
      // Throwing from the log callback stops the statement about to run. With failAt 2 the first
      // statement passes and the second raises; later ones pass again because the counter has
      // moved on, which leaves room for whatever the save does to clean up.
      if (++seen == failAt) throw EBaseException("test", "оператор отклонён", "RunStatement");
    });
    EXPECT_THROW(dynamic_cast<TLayer&>(*layer).Save(), std::exception);
    Host->Database->SetStatementLog(nullptr);
    // Whichever statement was refused, those that had already run must leave no row of the
    // operation behind.
    EXPECT_TRUE(OperationRows(kOther).empty());
    // The user saves again: the recording runs again over its own pending rows.
    Record(layer, kOther);
    dynamic_cast<TLayer&>(*layer).Save();
    // Catches both ways a repeated recording can go wrong: a change stored twice and a change lost
    // because its row had been recorded already.
    EXPECT_EQ(OperationRows(kOther), clean);
  }
}

TEST_F(ApplyModificationsTest, AFailureInTheRecordingLeavesEveryRowAsItWas) {
  const TEdits edits{Kbk("0702 0210100590 611"), Kbk("0801 0810100590 611"),
                     Kbk("0409 1210100010 244")};
  Ref<ILayer> layer = OpenWithOperation(kOther);
  TStaticSet& data = *layer->GetData();
  edits(data);
  // Pictures every record of the data in memory, pending deletions included, to compare the state
  // before and after the failed recording.
  auto image = [&] {
    std::vector<std::string> rows;
    // The record filter is part of the data's state. It is widened so that deleted records are
    // visited and then put back, so that later steps see the same rows as before the picture was
    // taken.
    const uint8_t kinds = data.GetUpdateRecordTypes();
    data.SetUpdateRecordTypes(rtModified | rtInserted | rtDeleted | rtUnmodified);
    for (data.First(); !data.Eof(); data.Next()) {
      // Two different statuses go into a line: the state the data set keeps for the record, and
      // the stored column "UpdateStatus" that marks a row of an operation. A half-finished
      // recording could disturb either one.
      std::string line = std::to_string(data.UpdateStatus());
      for (const char* name : {"ID", "КБК", "Сумма", "UpdateStatus", "UpdateGroupIndex"})
        line += "|" + data.FieldByName(name)->AsString();
      rows.push_back(line);
    }
    data.SetUpdateRecordTypes(kinds);
    return rows;
  };
  const std::vector<std::string> before = image();
  // The second new identifier cannot be had: the first row was planned already.
  int generated = 0;
  // The generator is recognised by its name in the statement text. Renaming it would leave the
  // counter at zero, and the EXPECT_THROW below would report it.
  Host->Database->SetStatementLog([&](const std::string& sql) {
    if (sql.find("G_Shared") != std::string::npos && ++generated == 2)
      throw EBaseException("test", "генератор недоступен", "RunStatement");
  });
  EXPECT_THROW(Record(layer, kOther), std::exception);
  Host->Database->SetStatementLog(nullptr);
  // Exactly two requests: the recording stops at the failure and does not go on to ask for a
  // further identifier.
  EXPECT_EQ(generated, 2);
  // The row planned with the first identifier must not show: neither its new values nor a changed
  // status may have reached the data.
  EXPECT_EQ(image(), before);
  // Recorded and saved afterwards, it stores each edit once.
  Record(layer, kOther);
  dynamic_cast<TLayer&>(*layer).Save();
  EXPECT_EQ(OperationRows(kOther).size(), 3u);
}

// ---- The key-editing rule, the uniqueness check and the pictures -------------------------------

TEST_F(ApplyModificationsTest, KeyFieldsChangeOnlyOnInsertedRowsAndDeletionMarksNotAtAll) {
  // No "Condition" is set, so the rows of the demo's operations come beside the base rows. The
  // test needs at least one row of status 1, 2 and 3 among them.
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue(Umodifications::kWithBaseVar, Variant(1));
  Ref<ILayer> layer = Open(kExpenses, vars);
  TStaticSet& data = *layer->GetData();
  // Moves the layer's cursor, which is how the controller learns the row in question: its
  // parameters name the layer and the field, but no row. A null status reads as "", so the empty
  // text finds a base row. FAIL leaves the lambda only.
  auto at = [&](const char* status) {
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName("UpdateStatus")->AsString() == status) return;
    FAIL() << "no row of status " << status;
  };
  struct TCase {
    const char* Status;  // "" base row
    const char* Field;
    bool Editable;
  };
  // "КБК" is the key: it opens on an inserted row (2) and stays closed on a base row and on a
  // changed one (1). A deletion mark (3) is closed altogether. "LayerVersion" is closed even on an
  // inserted row, in either letter case, and a field that does not exist answers false instead of
  // raising.
  for (const TCase& c : std::vector<TCase>{{"", "КБК", false},
                                           {"", "Сумма", true},
                                           {"1", "КБК", false},
                                           {"1", "Сумма2", true},
                                           {"2", "КБК", true},
                                           {"2", "Сумма", true},
                                           {"2", "LayerVersion", false},
                                           {"2", "layerversion", false},
                                           {"3", "Сумма", false},
                                           {"3", "КБК", false},
                                           {"", "НетТакогоПоля", false}}) {
    SCOPED_TRACE(std::string(c.Status) + " " + c.Field);
    at(c.Status);
    Ref<IParamValues> params = TParamValues::Create(
        {{"Слой", Ref<IInterface>(layer)}, {"ИмяПоля", Variant(std::string(c.Field))}});
    // The answer is written into the same parameter object, which is why it is held in a variable
    // and not built within the call.
    Ucontrollersitf::CreateController(TModificationCanModifyField::RegisteredName)->Perform(params);
    EXPECT_EQ(params->Get_AsBoolean("Результат"), c.Editable);
  }
}

TEST_F(ApplyModificationsTest, AnInsertedRowWithTheKeyOfABaseRowIsRefused) {
  const int schools = Kbk("0702 0210100590 611"), roads = Kbk("0409 1210100010 244");
  struct TCase {
    int Kbk;
    int Status;
    bool Raises;
  };
  // Only an insertion that repeats a base key is refused. A row of status 1 shares its key with
  // the base row by nature, the roads have no base row to clash with, and status 0 stands for a
  // row whose status column is left null.
  for (const TCase& c : std::vector<TCase>{
           {schools, 2, true}, {schools, 1, false}, {roads, 2, false}, {schools, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.Kbk) + " status " + std::to_string(c.Status));
    // The appended row lives in this layer's memory and is not saved, so the cases do not see each
    // other's rows.
    Ref<ILayer> layer = Open(kExpenses);
    TStaticSet& data = *layer->GetData();
    data.Append();
    data.FieldByName("КБК")->SetAsInteger(c.Kbk);
    if (c.Status) data.FieldByName("UpdateStatus")->SetAsInteger(c.Status);
    data.Post();
    auto check = [&] {
      Ucontrollersitf::CreateController(TModificationCheckUniqueKeys::RegisteredName)
          ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(layer)}}));
    };
    if (c.Raises) {
      // Caught by hand, not with EXPECT_THROW, because the message the user gets is checked too.
      try {
        check();
        ADD_FAILURE() << "no exception";
      } catch (const EBaseException& e) {
        EXPECT_STREQ(e.what(), "Запись с такими ключевыми полми уже существует.");
      }
    } else {
      EXPECT_NO_THROW(check());
    }
  }
}

TEST_F(ApplyModificationsTest, ARowsPictureFollowsItsStatus) {
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue(Umodifications::kWithBaseVar, Variant(1));
  Ref<ILayer> layer = Open(kExpenses, vars);
  TStaticSet& data = *layer->GetData();
  std::map<std::string, std::string> pictures;
  // The last row of a status decides the entry of the map.
  for (data.First(); !data.Eof(); data.Next()) {
    // Fresh parameters for every row: an index left over from an earlier row would otherwise pass
    // for this row's answer where the controller writes nothing.
    Ref<IParamValues> params = TParamValues::Create({{"Слой", Ref<IInterface>(layer)}});
    Ucontrollersitf::CreateController(TGetImageIndexForModification::RegisteredName)
        ->Perform(params);
    pictures[data.FieldByName("UpdateStatus")->AsString()] =
        params->Exists("Индекс")
            ? params->Get_AsString("Индекс") + " " + params->Get_AsString("Хинт")
            : "-";
  }
  // The whole map is compared, so the demo data has to show all three operation statuses beside
  // base rows, and base rows have to get no picture.
  EXPECT_EQ(pictures, (std::map<std::string, std::string>{{"", "-"},
                                                          {"1", "5 Запись была изменена"},
                                                          {"2", "6 Запись была добавлена"},
                                                          {"3", "7 Запись была удалена"}}));
  // A layer without the column writes nothing.
  Ref<ILayer> other = Manager->CreateLayer(Variant(std::string(PlainLayer())));
  // Opened without rows, then given one in memory, so that the controller has a current record and
  // the missing column is the one thing under test.
  other->OpenEmpty();
  TStaticSet& rows = *other->GetData();
  ASSERT_FALSE(rows.FindField("UpdateStatus"));
  rows.Append();
  rows.FieldByName("Сумма")->SetAsFloat(1);
  rows.Post();
  Ref<IParamValues> params = TParamValues::Create({{"Слой", Ref<IInterface>(other)}});
  Ucontrollersitf::CreateController(TGetImageIndexForModification::RegisteredName)->Perform(params);
  EXPECT_FALSE(params->Exists("Индекс"));
  EXPECT_FALSE(params->Exists("Хинт"));
}

// ---- Laying operations over a layer ------------------------------------------------------------

//! A small layer of layer data: the key "K" and the value "V"; made under a new alias per call.
struct TSmallLayer {
  std::string Alias;
  int ID = 0;
};

TSmallLayer MakeSmallLayer(TQueryManager& db) {
  // The number grows across all tests of the program. The random test makes a new layer for every
  // run, shrinking included, and none is removed, so a fixed alias would collide.
  static int made = 0;
  TSmallLayer layer;
  layer.Alias = std::string(kSmall) + "." + std::to_string(++made);
  TMetadataBuilder builder(db);
  layer.ID = builder.AddLayer(layer.Alias, "Малый слой");
  builder.AddField(layer.ID, FieldSpec("K", "INTFIELD00", 1, 1));
  builder.AddField(layer.ID, FieldSpec("V", "FLOATFIELD00", 4, 2));
  return layer;
}

//! A row of the small layer: a base row (status 0) or a row of an operation.
int AddSmallRow(TQueryManager& db, const TSmallLayer& layer, int k, double v, int status = 0,
                int operation = 0) {
  std::vector<std::pair<std::string, Variant>> columns = {{"INTFIELD00", Variant(k)},
                                                          {"FLOATFIELD00", Variant(v)}};
  // With status 0 both columns stay null, which is what makes a base row; the operation argument
  // is then ignored.
  if (status) {
    columns.emplace_back("UpdateStatus", Variant(status));
    columns.emplace_back("UpdateGroupIndex", Variant(operation));
  }
  // The identifier returned is what the tests use as a key into their table of names, so that a
  // row can be recognised after it has been laid over the layer.
  return TMetadataBuilder(db).AddRow(layer.ID, columns);
}

//! The rows of a layer as "K|V|status|operation|row", sorted; `names` names the identifiers.
std::vector<std::string> SmallRows(const Ref<ILayer>& layer,
                                   const std::map<int, std::string>& names) {
  std::vector<std::string> rows;
  TStaticSet& data = *layer->GetData();
  auto text = [&](const char* name) {
    TField* field = data.FieldByName(name);
    return field->IsNull() ? std::string("-") : field->AsString();
  };
  for (data.First(); !data.Eof(); data.Next()) {
    // An identifier that is not among the named ones gives "?". The last column thus shows which
    // table row a result row stands for, for example "1|11|1|801|m1", and exposes a row that was
    // given some other number.
    auto name = names.find(static_cast<int>(data.FieldByName("ID")->AsInteger()));
    rows.push_back(text("K") + "|" + text("V") + "|" + text("UpdateStatus") + "|" +
                   text("UpdateGroupIndex") + "|" + (name == names.end() ? "?" : name->second));
  }
  // The order is that of text, not of numbers: "10|" comes before "2|". Expected lists have to be
  // sorted in the same way.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The rows are chosen so that each class of operation 801 has one that meets the plain case and
// one that does not: m9 and d8 lack a base row, while i2 repeats a base key. Operation 802 adds a
// second visible row for key 2, which must come through unharmed.
TEST_F(ApplyModificationsTest, EachClassLaysItsRowsOverTheLayerByKey) {
  TQueryManager& db = *Host->Database;
  const TSmallLayer small = MakeSmallLayer(db);
  std::map<int, std::string> names;
  names[AddSmallRow(db, small, 1, 10)] = "b1";
  names[AddSmallRow(db, small, 2, 20)] = "b2";
  names[AddSmallRow(db, small, 3, 30)] = "b3";
  names[AddSmallRow(db, small, 1, 11, 1, 801)] = "m1";
  names[AddSmallRow(db, small, 9, 99, 1, 801)] = "m9";  // no base row of its key
  names[AddSmallRow(db, small, 4, 40, 2, 801)] = "i4";
  names[AddSmallRow(db, small, 2, 22, 2, 801)] = "i2";  // its key has a base row
  names[AddSmallRow(db, small, 3, 33, 3, 801)] = "d3";
  names[AddSmallRow(db, small, 8, 88, 3, 801)] = "d8";  // no base row of its key
  names[AddSmallRow(db, small, 2, 25, 1, 802)] = "o2";  // another operation's row, shown
  // The layer before anything is laid over it. Operation 801's rows are missing because the
  // condition below admits base rows and operation 802 only.
  const std::vector<std::string> base = {"1|10|-|-|b1", "2|20|-|-|b2", "2|25|1|802|o2",
                                         "3|30|-|-|b3"};
  // Takes the list by value, so the shared base list stays as it is, and sorts again because the
  // added rows may belong in the middle.
  auto with = [&](std::vector<std::string> rows, const std::vector<std::string>& more) {
    rows.insert(rows.end(), more.begin(), more.end());
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  struct TCase {
    const char* Controller;
    // Sets the source-data variable to 0. With collapse on, changed and deleted rows whose key the
    // layer does not hold are then taken in as well, instead of being dropped.
    bool NoSource;
    // True merges the operation's row into the row of the same key; false puts every row of the
    // class beside the existing ones, whatever their keys.
    bool Collapse;
    std::vector<std::string> Expected;
  };
  // Collapsed, m1 takes the place of b1 and key 1 reads 11 in place of 10, while m9 is dropped, or
  // added when there is no source data. Appended, b1 stays and both m1 and m9 come beside it.
  const char* modified = TApplyModifiedByKeysController::RegisteredName;
  // Collapsed, i4 is added, while i2 is skipped because key 2 is already in the layer; the
  // source-data variable makes no difference here. Appended, i2 comes in as well.
  const char* inserted = TApplyInsertedByKeysController::RegisteredName;
  // Collapsed, key 3 keeps the value 30 of its base row and takes status, operation and identifier
  // from d3, whose own 33 is not used. Without source data d8 is added with its key and an empty
  // value, not its 88. Appended, both rows come with their own values, 33 and 88.
  const char* deleted = TApplyDeletedByKeysController::RegisteredName;
  const std::vector<TCase> cases = {
      {modified, false, true, {"1|11|1|801|m1", "2|20|-|-|b2", "2|25|1|802|o2", "3|30|-|-|b3"}},
      {modified,
       true,
       true,
       {"1|11|1|801|m1", "2|20|-|-|b2", "2|25|1|802|o2", "3|30|-|-|b3", "9|99|1|801|m9"}},
      {modified, false, false, with(base, {"1|11|1|801|m1", "9|99|1|801|m9"})},
      {modified, true, false, with(base, {"1|11|1|801|m1", "9|99|1|801|m9"})},
      {inserted, false, true, with(base, {"4|40|2|801|i4"})},
      {inserted, true, true, with(base, {"4|40|2|801|i4"})},
      {inserted, false, false, with(base, {"2|22|2|801|i2", "4|40|2|801|i4"})},
      {inserted, true, false, with(base, {"2|22|2|801|i2", "4|40|2|801|i4"})},
      {deleted, false, true, {"1|10|-|-|b1", "2|20|-|-|b2", "2|25|1|802|o2", "3|30|3|801|d3"}},
      {deleted,
       true,
       true,
       {"1|10|-|-|b1", "2|20|-|-|b2", "2|25|1|802|o2", "3|30|3|801|d3", "8|-|3|801|d8"}},
      {deleted, false, false, with(base, {"3|33|3|801|d3", "8|88|3|801|d8"})},
      {deleted, true, false, with(base, {"3|33|3|801|d3", "8|88|3|801|d8"})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Controller) + (c.NoSource ? ", no source data" : "") +
                 (c.Collapse ? ", collapsed" : ", appended"));
    Ref<IVariables> vars = CoVariables::Create();
    vars->SetValue(Umodifications::kWithBaseVar, Variant(1));
    vars->SetValue("Condition", Variant("(UpdateGroupIndex is null) or (UpdateGroupIndex = 802)"));
    // The two variables are set only where a case departs from the default, so the cases without
    // them also check that an unset variable means source data present and collapse on.
    if (c.NoSource) vars->SetValue(Uapplymodifications::kSourceDataVar, Variant(0));
    if (!c.Collapse) vars->SetValue(Uapplymodifications::kCollapseVar, Variant(false));
    Ref<ILayer> layer = Open(small.Alias, vars);
    // Checks the starting point, so that a wrong result after the controller cannot be blamed on
    // the opening of the layer.
    ASSERT_EQ(SmallRows(layer, names), base);
    // The operation is passed as text here, whereas Record passes a number; the controller has to
    // take a numeric text as well.
    Ucontrollersitf::CreateController(c.Controller)
        ->Perform(TParamValues::Create(
            {{"Слой", Ref<IInterface>(layer)}, {"Операция.ИД", Variant("801")}}));
    EXPECT_EQ(SmallRows(layer, names), c.Expected);
  }
  // An operation without rows of a class changes nothing, also when the rows are appended.
  for (bool collapse : {true, false}) {
    // Neither the base variable nor a condition is set, so the layer shows base rows alone and o2
    // is absent from the expected list.
    Ref<IVariables> vars = CoVariables::Create();
    vars->SetValue(Uapplymodifications::kCollapseVar, Variant(collapse));
    Ref<ILayer> layer = Open(small.Alias, vars);
    Uapplymodifications::ApplyOperations(layer, {803});
    EXPECT_EQ(SmallRows(layer, names),
              (std::vector<std::string>{"1|10|-|-|b1", "2|20|-|-|b2", "3|30|-|-|b3"}));
  }
  // "Операция.ИД" that is no integer stops before any layer is made.
  Ref<ILayer> layer = Open(small.Alias);
  EXPECT_THROW(Ucontrollersitf::CreateController(modified)->Perform(TParamValues::Create(
                   {{"Слой", Ref<IInterface>(layer)}, {"Операция.ИД", Variant("восемь")}})),
               std::exception);
}

//! A random base layer and random operations, applied in their order with collapse, against a
//! map from key to row.
TEST_F(ApplyModificationsTest, RandomOperationsAppliedInOrderMatchAModelOfTheLayer) {
  struct TRow {
    int K;
    int V;
  };
  struct TOperation {
    std::vector<TRow> Changed, Inserted, Deleted;
  };
  struct TCaseData {
    std::vector<TRow> Base;
    std::vector<TOperation> Operations;
  };
  // Writes a failing case so that it can be rebuilt by hand: each row as key=value, each operation
  // with its number and its three lists.
  auto describe = [](const TCaseData& c) {
    auto list = [](const std::vector<TRow>& rows) {
      std::string text;
      for (const TRow& r : rows) text += " " + std::to_string(r.K) + "=" + std::to_string(r.V);
      return text;
    };
    std::string text = "база:" + list(c.Base);
    for (size_t i = 0; i < c.Operations.size(); ++i)
      text += "\n  операция " + std::to_string(811 + i) + ": изменены" +
              list(c.Operations[i].Changed) + "; вставлены" + list(c.Operations[i].Inserted) +
              "; удалены" + list(c.Operations[i].Deleted);
    return text;
  };
  // Runs a case: answers the layer's rows and the model's, as "K|V|status|operation|row".
  auto run = [&](const TCaseData& c, std::vector<std::string>& actual,
                 std::vector<std::string>& expected) {
    // Every run works on a layer of its own. Shrinking runs the same case many times with rows
    // taken out, and rows stored by earlier attempts would otherwise still be found.
    TQueryManager& db = *Host->Database;
    const TSmallLayer small = MakeSmallLayer(db);
    std::map<int, std::string> names;
    struct TModelRow {
      std::string V, Status, Operation, Name;
    };
    // Holds at most one row per key, which is what collapsing promises for a layer whose base keys
    // are unique.
    std::map<int, TModelRow> model;
    for (const TRow& r : c.Base) {
      const std::string name = "b" + std::to_string(r.K);
      names[AddSmallRow(db, small, r.K, r.V)] = name;
      model[r.K] = {std::to_string(r.V), "-", "-", name};
    }
    // Within an operation the order is changes, insertions, deletions, and the operations follow
    // one another. Take base row 3=30: if 811 deletes it, it reads "3|30|3|811|d811.3"; if 812
    // then changes it to 7, it reads "3|7|1|812|m812.3".
    for (size_t i = 0; i < c.Operations.size(); ++i) {
      const int op = 811 + static_cast<int>(i);
      const std::string o = std::to_string(op);
      for (const TRow& r : c.Operations[i].Changed) {
        const std::string name = "m" + o + "." + std::to_string(r.K);
        names[AddSmallRow(db, small, r.K, r.V, 1, op)] = name;
        // A change lands only on a key already present and replaces value, status, operation and
        // identifier together; otherwise the row exists in the table but leaves the model alone.
        if (model.count(r.K)) model[r.K] = {std::to_string(r.V), "1", o, name};
      }
      for (const TRow& r : c.Operations[i].Inserted) {
        const std::string name = "i" + o + "." + std::to_string(r.K);
        names[AddSmallRow(db, small, r.K, r.V, 2, op)] = name;
        // The reverse condition: an insertion counts only while the key is absent. A row marked as
        // deleted still holds its key, so it blocks a later insertion too.
        if (!model.count(r.K)) model[r.K] = {std::to_string(r.V), "2", o, name};
      }
      for (const TRow& r : c.Operations[i].Deleted) {
        const std::string name = "d" + o + "." + std::to_string(r.K);
        names[AddSmallRow(db, small, r.K, r.V, 3, op)] = name;
        // The value shown before is kept and the value stored with the deletion row is ignored.
        // The row stays in the model with status 3 and is not erased.
        if (model.count(r.K)) model[r.K] = {model[r.K].V, "3", o, name};
      }
    }
    std::vector<int> operations;
    for (size_t i = 0; i < c.Operations.size(); ++i) operations.push_back(811 + int(i));
    // Opened after all rows are stored and without variables, so it starts from the base rows; the
    // operations come in solely through ApplyOperations.
    Ref<ILayer> layer = Open(small.Alias);
    Uapplymodifications::ApplyOperations(layer, operations);
    actual = SmallRows(layer, names);
    expected.clear();
    for (const auto& [k, row] : model)
      expected.push_back(std::to_string(k) + "|" + row.V + "|" + row.Status + "|" + row.Operation +
                         "|" + row.Name);
    // The map runs in numeric key order while SmallRows sorts as text, and with keys up to 12 the
    // two differ.
    std::sort(expected.begin(), expected.end());
    return actual == expected;
  };
  // Fixed seeds give the same cases in every run. The standard fixes the output of mt19937, and
  // plain remainders are used instead of the library's distributions, whose results may differ
  // between implementations.
  for (unsigned seed : {11u, 12u, 13u}) {
    std::mt19937 random(seed);
    // Draws 0 to `most` rows with keys 1 to 12 and values 1 to 900. A key drawn twice is dropped,
    // so a list may come out shorter but holds no key twice. With at most 8 base rows at least 4
    // keys have none, so both present and missing keys can turn up.
    auto keys = [&](int most) {
      std::vector<TRow> rows;
      std::set<int> used;
      const int count = static_cast<int>(random() % (most + 1));
      for (int i = 0; i < count; ++i) {
        const int k = 1 + static_cast<int>(random() % 12);
        if (used.insert(k).second) rows.push_back({k, 1 + static_cast<int>(random() % 900)});
      }
      return rows;
    };
    TCaseData c;
    c.Base = keys(8);
    // The braces are evaluated from left to right, so the draws for changes, insertions and
    // deletions come in a fixed order for a given seed.
    for (int i = 0; i < 3; ++i) c.Operations.push_back({keys(3), keys(3), keys(2)});
    std::vector<std::string> actual, expected;
    if (run(c, actual, expected)) continue;
    // Shrunk: every row whose removal keeps the failure goes.
    for (bool progress = true; progress;) {
      // Passes repeat until one removes nothing, because taking out a row can make another one
      // unnecessary. Every success shortens the case, so the loop ends.
      progress = false;
      // These pointers lead into the case itself. They hold because rows are erased and inserted
      // inside the lists while the vector of operations is not resized.
      std::vector<std::vector<TRow>*> lists = {&c.Base};
      for (TOperation& op : c.Operations)
        for (std::vector<TRow>* list : {&op.Changed, &op.Inserted, &op.Deleted})
          lists.push_back(list);
      for (std::vector<TRow>* list : lists)
        for (size_t i = 0; i < list->size(); ++i) {
          const TRow removed = (*list)[i];
          list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
          std::vector<std::string> a, e;
          // False means the rows still differ without the removed one, so the row is not needed
          // for the failure and stays out.
          if (!run(c, a, e)) {
            progress = true;
            // Keeps the two results of the latest failing run, so that the comparison reported at
            // the end belongs to the shrunk case and not to the original one.
            actual = a;
            expected = e;
            // The next row has moved to position i and must be looked at too. At i = 0 the
            // unsigned index wraps round, and the loop's ++i brings it back to 0.
            --i;
            continue;
          }
          // The case passes without this row, so the row matters and goes back to its old place.
          list->insert(list->begin() + static_cast<std::ptrdiff_t>(i), removed);
        }
    }
    ADD_FAILURE() << "seed " << seed << ", shrunk case:\n  " << describe(c);
    EXPECT_EQ(actual, expected);
  }
}

// ---- The interface controllers -----------------------------------------------------------------

//! A user interface that records its display and its end.
class TRecordingInterface : public TBaseObject, public virtual IUserInterface {
 public:
  QUILLON_CLASS(TRecordingInterface, TBaseObject)
  struct TLog {
    // The log is shared between the test, the factory and the interfaces, so it can still be read
    // after an interface has ended. The order of the entries counts: display first, end last.
    std::vector<std::string> Events;
    // The parameters of the latest creation; a further creation overwrites them.
    Ref<IParamValues> Creation;
    bool FailShowing = false;
  };
  explicit TRecordingInterface(std::shared_ptr<TLog> log) : log_(std::move(log)) {}
  Ref<IView> GetView() override { return nullptr; }
  Variant GetProperty(const std::string&) override { return Variant(); }
  void SetProperty(const std::string&, const Variant&) override {}
  void InstallToForm(const Ref<IInterface>&, int) override {}
  void Install(const Ref<IInterface>&, const std::string&) override {}
  void Uninstall(const Ref<IInterface>&) override {}
  int ShowModal(const std::string& caption) override {
    // Noted before the possible exception, so a display that fails leaves the same first entry as
    // one that succeeds.
    log_->Events.push_back("показан: " + caption);
    if (log_->FailShowing) throw EBaseException("показ не удался");
    return 1;
  }
  void NotifyChanged() override {}
  void AddObjects(const Ref<IParamValues>&) override {}

 protected:
  // This is where the end of the interface becomes visible to the test. The base class still has
  // to finish its own work, hence the call after the entry.
  void DoFinalize() override {
    log_->Events.push_back("завершён");
    TBaseObject::DoFinalize();
  }

 private:
  std::shared_ptr<TLog> log_;
};

class TRecordingInterfaceFactory : public TAbstractObjectFactory {
 public:
  explicit TRecordingInterfaceFactory(std::shared_ptr<TRecordingInterface::TLog> log)
      : log_(std::move(log)) {}
  Ref<IInterface> CreateObject(const std::string&, const Ref<IParamValues>& params) override {
    log_->Creation = params;
    return Ref<IInterface>(Ref<IUserInterface>(MakeRef<TRecordingInterface>(log_)));
  }

 private:
  std::shared_ptr<TRecordingInterface::TLog> log_;
};

TEST_F(ApplyModificationsTest, TheInterfaceControllersShowTheNamedInterfaceAndEndIt) {
  auto log = std::make_shared<TRecordingInterface::TLog>();
  const std::string name = "Тест.Поправки.Интерфейс";
  // Registered in the program-wide factory and not taken out again by this test. The factory holds
  // the log through a shared pointer, so the registration does not depend on the test's locals.
  Uglobalvars::ObjectFactory()->RegisterSingletonFactory(
      name, Ref<IObjectFactory>(MakeRef<TRecordingInterfaceFactory>(log)));
  auto perform = [](const char* controller, const Ref<IParamValues>& params) {
    Ucontrollersitf::CreateController(controller)->Perform(params);
  };
  // The build is given as the text "3"; the check below expects it as the number 3 under
  // "$Version.Сборка" in the layer's variables.
  auto resultParams = [&](const std::string& itf) {
    return TParamValues::Create({{"Сборка", Variant("3")},
                                 {"ИмяИнтерфейса", Variant(itf)},
                                 {"АлиасСлоя", Variant(std::string(kExpenses))}});
  };
  // Shown modally with the caption and ended, also when showing fails.
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "showing fails" : "shown");
    // The log outlives the rounds, so it is emptied to let the comparison see the events of one
    // round.
    log->Events.clear();
    log->FailShowing = fails;
    Ref<IParamValues> params = resultParams(name);
    if (fails)
      EXPECT_THROW(perform(TModificationShowResult::RegisteredName, params), EBaseException);
    else
      perform(TModificationShowResult::RegisteredName, params);
    // The same two events are expected in both rounds: an interface whose display raised must be
    // ended as well, although the exception goes on to the caller.
    EXPECT_EQ(log->Events, (std::vector<std::string>{"показан: Исправления к данным", "завершён"}));
    ASSERT_TRUE(log->Creation);
    Ref<IVariables> vars = log->Creation->Get_AsItf<IVariables>("ПараметрыСлоя");
    ASSERT_TRUE(vars);
    EXPECT_EQ(vars->GetValue("$Version.Сборка").AsInteger(), 3);
    EXPECT_EQ(log->Creation->Get_AsString("АлиасСлоя"), kExpenses);
  }
  // The last round left the failure switched on, and the editor below has to be displayed
  // normally.
  log->FailShowing = false;
  // The editor: the data version and the group of changes go to the interface.
  log->Events.clear();
  perform(TModificationShowEditor::RegisteredName,
          TParamValues::Create({{"АлиасСлоя", Variant(std::string(kExpenses))},
                                {"ИДГруппыИзменений", Variant(5)},
                                {"НомерВерсии", Variant(2)},
                                {"Интерфейс", Variant(name)}}));
  EXPECT_EQ(log->Events, (std::vector<std::string>{"показан: Исправления к данным", "завершён"}));
  EXPECT_EQ(log->Creation->Get_AsString("АлиасСлоя"), kExpenses);
  // The group of changes does not come as a parameter of its own but inside the layer's variables,
  // beside which the alias stands directly.
  EXPECT_EQ(log->Creation->Get_AsItf<IVariables>("ПараметрыСлоя")
                ->GetValue("ИДГруппыИзменений")
                .AsInteger(),
            5);
  // The detail: an interface only for the open tab that is asked for.
  struct TDetail {
    const char* Name;
    bool Open;
    int Asked;
    const char* Alias;
    bool Made;
  };
  // The first case meets all the conditions and the other three break one each: the tab is closed,
  // detail 5 is asked for where this one is 4, or the alias is empty.
  for (const TDetail& d : std::vector<TDetail>{{"the open tab asked for", true, 4, kExpenses, true},
                                               {"a closed tab", false, 4, kExpenses, false},
                                               {"another detail", true, 5, kExpenses, false},
                                               {"no layer", true, 4, "", false}}) {
    SCOPED_TRACE(d.Name);
    Ref<IParamValues> params = resultParams(name);
    params->Set_Value("АлиасСлоя", Variant(std::string(d.Alias)));
    // The detail's own identifier is text and the one asked for is a number, so the controller has
    // to match "4" with 4.
    params->Set_Value("ИДДетализации", Variant("4"));
    params->Set_Value("ТребуемыйИД", Variant(d.Asked));
    params->Set_Value("ДетализацияОткрыта", Variant(d.Open));
    perform(TModificationCreateItfAsDetail::RegisteredName, params);
    // The interface comes back in the same parameters; where none was made, the value reads as an
    // empty reference.
    EXPECT_EQ(static_cast<bool>(params->Get_AsItf<IUserInterface>("Интерфейс")), d.Made);
  }
  // A name the factory does not serve.
  try {
    perform(TModificationShowResult::RegisteredName, resultParams("Тест.Поправки.НетТакого"));
    ADD_FAILURE() << "no exception";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Интерфейс с именем \"Тест.Поправки.НетТакого\" не поддерживается");
  }
}

// ---- Writing a computed row back into its source ------------------------------------------------

TEST_F(ApplyModificationsTest, AModifyQueryOfAComputedRowEditsTheRowsOfItsSource) {
  TQueryManager& db = *Host->Database;
  TMetadataBuilder builder(db);
  // The source layer is made once and its four rows stay as stored. Key 5 occurs twice on purpose,
  // so that one key can match two rows.
  static const int source = [&] {
    const int id = builder.AddLayer("Тест.Поправки.Источник", "Источник");
    builder.AddField(id, FieldSpec("K", "INTFIELD00", 1, 1));
    builder.AddField(id, FieldSpec("V", "FLOATFIELD00", 4, 2));
    builder.AddField(id, FieldSpec("N", "STRFIELD00", 3, 2));
    builder.AddRow(id, {{"INTFIELD00", Variant(1)},
                        {"FLOATFIELD00", Variant(10.0)},
                        {"STRFIELD00", Variant("a")}});
    builder.AddRow(id, {{"INTFIELD00", Variant(2)},
                        {"FLOATFIELD00", Variant(20.0)},
                        {"STRFIELD00", Variant("b")}});
    builder.AddRow(id, {{"INTFIELD00", Variant(5)},
                        {"FLOATFIELD00", Variant(50.0)},
                        {"STRFIELD00", Variant("c")}});
    builder.AddRow(id, {{"INTFIELD00", Variant(5)},
                        {"FLOATFIELD00", Variant(51.0)},
                        {"STRFIELD00", Variant("d")}});
    return id;
  }();
  (void)source;
  // Wraps a value as a query parameter, the usual form. One case below passes a constant instead,
  // to show that a value without that interface is written too.
  auto param = [](const char* name, const Variant& value) {
    return Ref<IInterface>(Ref<IQueryParam>(MakeRef<TValueQueryParam>(name, value)));
  };
  using TValues = std::vector<std::pair<std::string, Ref<IInterface>>>;
  struct TCase {
    const char* Name;
    TValues Keys, Values;
    // Decides what a row of nothing but nulls does to its match: true deletes the row with K = 1,
    // false keeps it as "1|-|-". With false and no match, an empty row is still appended, as
    // "7|-|-".
    bool DeleteWhenEmpty;
    // The number of rows the update should touch; with -1 the cases accept any number.
    int Expected;
    // Tells whether the count was met, not whether anything was written. With 1 expected, key 5
    // matches two rows: both get 55 and the answer is false. Without keys all four rows are
    // updated, which gives false for 1 and true for 4.
    bool Answer;
    std::vector<std::string> Rows;
  };
  // Every case starts from the four stored rows, since each query opens its own layer and the
  // layer is not saved; the row deleted in the first case is back in the third.
  const std::vector<TCase> cases = {
      {"all copied values empty: deleted",
       {{"K", param("K", Variant(1))}},
       {{"V", param("V", Variant())}, {"N", param("N", Variant())}},
       true,
       -1,
       true,
       {"2|20|b", "5|50|c", "5|51|d"}},
      {"delete-when-empty off: cleared",
       {{"K", param("K", Variant(1))}},
       {{"V", param("V", Variant())}, {"N", param("N", Variant())}},
       false,
       -1,
       true,
       {"1|-|-", "2|20|b", "5|50|c", "5|51|d"}},
      {"delete-when-empty off, no match: appended",
       {{"K", param("K", Variant(7))}},
       {{"V", param("V", Variant())}},
       false,
       -1,
       true,
       {"1|10|a", "2|20|b", "5|50|c", "5|51|d", "7|-|-"}},
      {"a new key: appended",
       {{"K", param("K", Variant(7))}},
       {{"V", param("V", Variant(70.0))}, {"N", param("N", Variant("x"))}},
       true,
       -1,
       true,
       {"1|10|a", "2|20|b", "5|50|c", "5|51|d", "7|70|x"}},
      {"one expected, two matched: both updated",
       {{"K", param("K", Variant(5))}},
       {{"V", param("V", Variant(55.0))}},
       true,
       1,
       false,
       {"1|10|a", "2|20|b", "5|55|c", "5|55|d"}},
      {"no keys: every row",
       {},
       {{"N", param("N", Variant("z"))}},
       true,
       1,
       false,
       {"1|10|z", "2|20|z", "5|50|z", "5|51|z"}},
      {"no keys, any count",
       {},
       {{"N", param("N", Variant("z"))}},
       true,
       4,
       true,
       {"1|10|z", "2|20|z", "5|50|z", "5|51|z"}},
      {"a value that is no query parameter",
       {{"K", param("K", Variant(2))}},
       {{"V", Ref<IInterface>(MakeRef<TConstantQueryValue>("42"))}},
       true,
       -1,
       true,
       {"1|10|a", "2|42|b", "5|50|c", "5|51|d"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto query = MakeRef<TLayerModifyQuery>("Тест.Поправки.Источник");
    // The keys choose the rows of the source and the values are what is written into them. The key
    // K = 7 matches nothing, so a row is appended that takes its key from here.
    for (const auto& [name, value] : c.Keys) query->GetKeyParams()->Put(name, value);
    for (const auto& [name, value] : c.Values) query->GetFieldValues()->Put(name, value);
    query->SetExpectedRows(c.Expected);
    query->SetFailAction(2);  // a false answer is the machinery's answer too
    auto processor = MakeRef<TCalcLayerToSourceQueryProcessor>();
    processor->DeleteWhenEmpty = c.DeleteWhenEmpty;
    query->SetProcessor(Ref<IUpdateQueryProcessor>(processor));
    EXPECT_EQ(Uqueryobjects::ProcessUpdates(Ref<IUpdateQuery>(query), Variant(), Variant()),
              c.Answer);
    // The processor leaves the layer it wrote to in the query's parameters, which is the way to
    // the unsaved rows.
    Ref<ILayer> written = query->GetParams()->Get_AsItf<ILayer>("Слой");
    ASSERT_TRUE(written);
    std::vector<std::string> rows;
    TStaticSet& data = *written->GetData();
    // A range left over from the search by key would hide the other rows from the loop below and
    // from the next record that uses this layer.
    EXPECT_FALSE(data.HasRange());
    // The rows the source keeps (a deleted row waits for the source's save).
    for (data.First(); !data.Eof(); data.Next()) {
      if (data.UpdateStatus() == usDeleted) continue;
      auto text = [&](const char* n) {
        TField* f = data.FieldByName(n);
        return f->IsNull() ? std::string("-") : f->AsString();
      };
      rows.push_back(text("K") + "|" + text("V") + "|" + text("N"));
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.Rows);

    // A second record of the same query reuses what the first prepared.
    Ref<IParamValues> prepared = query->GetParams();
    // Holding a reference keeps the prepared object alive, so the pointer comparison below cannot
    // be met by a new object that happens to get the same address.
    Ref<IInterface> keys = prepared->Get_AsItf("КлючевыеПоля");
    // The run is repeated for what it prepares; its answer and the rows it writes are not checked
    // again.
    Uqueryobjects::ProcessUpdates(Ref<IUpdateQuery>(query), Variant(), Variant());
    EXPECT_EQ(prepared->Get_AsItf("КлючевыеПоля").get(), keys.get());
    EXPECT_EQ(query->GetParams()->Get_AsItf<ILayer>("Слой").get(), written.get());
  }
  // A query that is no layer modify query raises and changes nothing.
  auto plain = MakeRef<TModifyRecordQuery>("Тест.Поправки.Источник");
  try {
    // The processor is called directly, without ProcessUpdates around it, so the test sees the
    // exception it raises itself.
    MakeRef<TCalcLayerToSourceQueryProcessor>()->ProcessQuery(Ref<IUpdateQuery>(plain), Variant());
    ADD_FAILURE() << "no exception";
  } catch (const EIllegalArgumentException& e) {
    EXPECT_NE(std::string(e.what()).find("Query not support ILayerModifyQuery"), std::string::npos);
    // The exception also names the method that refused the query, separately from its text.
    EXPECT_EQ(e.Method(), "ProcessQuery");
  }
}

}  // namespace apply_modifications_test
