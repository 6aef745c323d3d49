// Saving and cancelling a layer against a test database: the order of the writes, the
// all-or-nothing rule under a failing statement or commit, stale rows, and the events around a
// save.
#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "layer-data/LayerSaveQueries.h"
#include "layer-data/tests/LayerDataTestSupport.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/HostSystem.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/StatementBarrier.h"

namespace {

//! Generator values from the database and the current user for new records.
class TDatabaseHost : public TDatabaseGenerators, public virtual IRightInfo {
 public:
  using TDatabaseGenerators::TDatabaseGenerators;
  // Grants every right, so a refused save in these cases has another cause than missing rights.
  bool CheckRight(int, const Variant&, int64_t, int, int) override { return true; }
  int32_t GetCurrentUserID() override { return 7; }
  std::string GetCurrentUserLogin() override { return "user"; }
  std::vector<int32_t> GetUserGroups() override { return {}; }
};

// QueryManager is the logged connection, Faulty a second one that can refuse a commit, and
// Observer a third one without a log. The layers save through one of the first two, and the stored
// rows are mostly read through a different connection, which sees only what was committed. The
// statement log records and can reject statements, and the event recorder shows which handlers ran
// in what order.
class LayerSaveTest : public TLayerDataTest {
 protected:
  void SetUp() override {
    TLayerDataTest::SetUp();
    Faulty = MakeRef<TFaultyQueryManager>();
    Faulty->Connect(SharedTestDatabase().Path());
    // The statement is recorded before the test, so FailAt counts from 1 after the last clearing
    // of Statements: with FailAt = 3 the third statement throws. Zero switches this off.
    QueryManager->SetStatementLog([this](const std::string& sql) {
      Statements.push_back(sql);
      if (FailAt > 0 && static_cast<int>(Statements.size()) == FailAt)
        throw EBaseException("test", "оператор отклонён", "RunStatement");
    });
  }
  void TearDown() override {
    // The log lambda holds the fixture's this pointer, so it is taken off before the fixture goes
    // away.
    QueryManager->SetStatementLog(nullptr);
    Faulty = nullptr;
    Observer = nullptr;
    TLayerDataTest::TearDown();
  }

  // Also makes the new layer the current one: OpenLayer, Edit and Table work on LayerId. A case
  // with several layers has to open and edit each before it makes the next.
  int MakeLayer(const std::string& alias) {
    LayerId = Builder->AddLayer(alias, "Слой " + alias);
    Builder->AddField(LayerId, Spec("Код", "STRFIELD00", 3, 1, 100));
    Builder->AddField(LayerId, Spec("Сумма", "FLOATFIELD00", 2, 2));
    Builder->AddField(LayerId, Spec("Картинка", "BLOB2", 16, 2));
    // One field over three columns, so a long value is written in chunks and joined again on
    // reading.
    Builder->AddField(LayerId, Spec("Текст", "STRFIELD20,STRFIELD21,STRFIELD22", 3, 2, 3072));
    return LayerId;
  }

  //! A layer over the rows of LayerId, saving through `manager`, with its events recorded
  //! (prefixed by `tag` and ":" when one is given); without `builders` it has no save queries.
  Ref<TLayer> OpenLayer(const Ref<TQueryManager>& manager, const std::string& tag = {},
                        bool builders = true) {
    // Each call makes a description and a data set of its own. Two layers opened over the same
    // LayerId therefore have separate pending changes and separate row versions, like two users.
    Ref<TLayerDescription> description = Describe(LayerId);
    Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
    layer->Customizer()->SetQueryManager(manager);
    // Generator values go through QueryManager even when the layer itself saves through another
    // manager.
    layer->Customizer()->SetHostObject(
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseHost>(QueryManager).get())));
    if (builders)
      Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer),
                                                   Ref<ILayerDescription>(description));
    for (const char* name :
         {"ДоСохраненияИзменений", "ПередЗакрытиемТранзакции", "ДоПримененияИзмененийВСлое",
          "ПослеСохраненияИзменений", "ОшибкаСохраненияИзменений", "ДоОтменыИзменений",
          "ПослеОтменыИзменений"}) {
      // Without a tag the bare event name is recorded; with the tag "H" it becomes
      // "H:ПослеСохраненияИзменений". All layers write to the same list, so the order between
      // layers can be checked too.
      const std::string event = tag.empty() ? std::string(name) : tag + ":" + name;
      layer->ConnectController(
          name, Ref<IController>(MakeRef<TFunctionController>(
                    [this, event](const Ref<IParamValues>&) { Events.push_back(event); })));
    }
    // The rows are read once, here. What other connections change afterwards makes the layer's
    // copy stale, and several cases rely on that.
    TLayerDataAccess(manager.get())
        .OpenData(Ref<ILayerDescription>(description), *layer->GetData(),
                  Where({"ld.LayerRef = ?", {Variant(LayerId)}}));
    return layer;
  }

  //! The pending changes of a layer: each change-log entry's status and every value.
  static std::string Pending(TLayer& layer) {
    // Goes through the change log and not through the rows, so deleted records are included and
    // the cursor stays where it is. Each change gives one line: its kind, a colon, and the values
    // each followed by "|".
    TStaticSet& data = *layer.GetData();
    std::string text;
    for (int i = 0; i < data.ChangeCount(); ++i) {
      TRecordBuffer record = data.ChangeRecord(i);
      text += std::to_string(data.ChangeKind(i)) + ":";
      for (int s = 0; s < data.Relation().SectorCount(); ++s) {
        const Variant v = data.Relation().GetSector(s)->GetBufVariant(record);
        // A cleared value is written as "<null>", so it differs from an empty text.
        text += (v.IsClear() ? std::string("<null>") : v.AsString()) + "|";
      }
      text += "\n";
    }
    return text;
  }

  //! The stored rows of a layer, one line per record in ID order: the written columns, the
  //! long text joined from its chunks, the row version and the record's blob rows.
  std::vector<std::string> StoredRows(int layerId) {
    TSqlParams p;
    p.SetParam("l", layerId);
    // Connected on first use. Its reads do not enter Statements, so a case may call this between a
    // save and the counting of that save's statements.
    if (!Observer) Observer = SharedTestDatabase().Connect();  // a connection with no log
    Ref<TStaticSet> rows = Observer->OpenQuery(
        "select d.ID, d.STRFIELD00, d.FLOATFIELD00, "
        "coalesce(d.STRFIELD20, '') || coalesce(d.STRFIELD21, '') || coalesce(d.STRFIELD22, '') "
        "TXT, d.RVersion, (select count(*) from LayerBlobs b where b.RecordID = d.ID) BLOBS, "
        "(select b.ValueData from LayerBlobs b where b.RecordID = d.ID and b.ValueIndex = 2) PIC "
        "from LayerData d where LayerRef = @l order by d.ID",
        p);
    std::vector<std::string> lines;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      std::string line;
      for (const char* f : {"ID", "STRFIELD00", "FLOATFIELD00", "TXT", "RVersion", "BLOBS", "PIC"})
        line += rows->FieldByName(f)->AsString() + "|";
      lines.push_back(line);
    }
    return lines;
  }

  //! The rows a layer holds, in the form of StoredRows.
  static std::vector<std::string> LayerRows(TLayer& layer) {
    // The line must match StoredRows character by character: the same seven columns in the same
    // order, each followed by "|". The loop moves the data set's cursor, so a caller has to locate
    // its record again afterwards.
    TStaticSet& data = *layer.GetData();
    // The data set may hold its rows in another order, as added rows come last, while StoredRows
    // sorts by ID. The map brings both into the same order.
    std::map<int, std::string> byId;
    for (data.First(); !data.Eof(); data.Next()) {
      const std::string picture = data.FieldByName("Картинка")->AsString();
      byId[data.FieldByName("ID")->AsInteger()] =
          data.FieldByName("ID")->AsString() + "|" + data.FieldByName("Код")->AsString() + "|" +
          data.FieldByName("Сумма")->AsString() + "|" + data.FieldByName("Текст")->AsString() +
          "|" + data.FieldByName("RVersion")->AsString() + "|" + (picture.empty() ? "0" : "1") +
          "|" + picture + "|";
    }
    std::vector<std::string> lines;
    for (const auto& [id, line] : byId) lines.push_back(line);
    return lines;
  }

  // Draws from the shared generator of the database, so the new records get identifiers that do
  // not meet those of stored rows.
  int NewID() { return static_cast<int>(QueryManager->GetGenValue("G_Shared")); }

  //! The stored rows of the layer and their blob rows, as one text.
  std::string Table() {
    // Read through Faulty, so changes QueryManager has not committed are not seen. In a case that
    // sets a log on Faulty this query is recorded as well: switch FailAt off before calling it,
    // and count the statements first.
    TSqlParams p;
    p.SetParam("l", LayerId);
    Ref<TStaticSet> rows = Faulty->OpenQuery(
        "select ID, STRFIELD00, FLOATFIELD00, STRFIELD20, STRFIELD21, RVersion, "
        "(select count(*) from LayerBlobs b where b.RecordID = d.ID) BLOBS "
        "from LayerData d where LayerRef = @l order by ID",
        p);
    std::string text;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      for (int i = 0; i < rows->FieldCount(); ++i) text += rows->Fields(i)->AsString() + "|";
      text += "\n";
    }
    return text;
  }

  // Keeps the statements that name one of the two data tables. Generator calls, questions about
  // the server and the like are left out, so cases can compare the order of the writes alone.
  std::vector<std::string> DataStatements() const {
    std::vector<std::string> out;
    for (const std::string& s : Statements)
      if (s.find("LayerData") != std::string::npos || s.find("LayerBlobs") != std::string::npos)
        out.push_back(s);
    return out;
  }

  // Returns the size of the list when nothing matches, which is greater than any real position.
  // Check for presence before an order is concluded from the result.
  static size_t First(const std::vector<std::string>& list, const std::string& part) {
    for (size_t i = 0; i < list.size(); ++i)
      if (Text::UpperCase(list[i]).find(Text::UpperCase(part)) != std::string::npos) return i;
    return list.size();
  }

  static std::string LongText(int characters) {
    std::string text;
    // The characters take one, two or three bytes in UTF-8: a round of six is 12 bytes, so 2100
    // characters make 4200 bytes. A split of the text that cut through a character would show when
    // the value is read back.
    const char* letters[] = {"ж", "Ё", "я", "q", "№", "ы"};
    for (int i = 0; i < characters; ++i) text += letters[i % 6];
    return text;
  }

  //! Three inserts, a modify and a delete on a layer with rows `keep` and `drop`.
  void Edit(TLayer& layer, int keep, int drop, std::vector<int>& inserted) {
    // Uses ASSERT and therefore returns void; the new identifiers come back through `inserted`,
    // which is appended to and not cleared. LayerId must still be the layer being edited. The
    // change log gets five entries: three inserts, one modify and one delete.
    TStaticSet& data = *layer.GetData();
    for (int i = 0; i < 3; ++i) {
      const int id = NewID();
      inserted.push_back(id);
      data.Append();
      data.FieldByName("ID")->SetAsInteger(id);
      data.FieldByName("LayerRef")->SetAsInteger(LayerId);
      data.FieldByName("Код")->SetAsString("новая " + std::to_string(i));
      // 0.5, 1.5 and 2.5 are exact in binary, so their texts compare equal after a round trip.
      data.FieldByName("Сумма")->SetAsFloat(i + 0.5);
      // The second new record carries the blob and the third the long text; the cases find them as
      // inserted[1] and inserted[2].
      if (i == 1) data.FieldByName("Картинка")->SetAsString("картинка");
      if (i == 2) data.FieldByName("Текст")->SetAsString(LongText(2100));
      data.Post();
    }
    ASSERT_TRUE(data.Locate("ID", keep));
    data.Edit();
    data.FieldByName("Код")->SetAsString("изменена");
    data.Post();
    ASSERT_TRUE(data.Locate("ID", drop));
    data.Delete();
  }

  // Opened on the same database as QueryManager. It plays the other user in some cases and is the
  // saving connection in those that set FailCommit.
  Ref<TFaultyQueryManager> Faulty;
  Ref<TQueryManager> Observer;
  // The layer made last, which the helpers take as the current one.
  int LayerId = 0;
  // The number of the statement to reject, counted from 1; 0 rejects none.
  int FailAt = 0;
  // Filled by every layer opened in the case and not cleared between saves, so a case that saves
  // repeatedly clears it itself.
  std::vector<std::string> Events;
};

// Makes one save of every kind of change, reads the order of the writes from the statement log and
// then opens the layer a second time to see what was stored.
TEST_F(LayerSaveTest, DeletesRunFirstAndEveryRecordIsWrittenInOneTransaction) {
  MakeLayer("Сохранение.Порядок");
  const int keep = Builder->AddRow(LayerId, {{"STRFIELD00", "было"}});
  const int drop = Builder->AddRow(LayerId, {{"STRFIELD00", "удалить"}});
  Ref<TLayer> layer = OpenLayer(QueryManager);
  std::vector<int> inserted;
  Edit(*layer, keep, drop, inserted);
  ASSERT_EQ(layer->GetData()->ChangeCount(), 5);

  // The edits above draw identifiers over the same connection, so the log is emptied to hold the
  // save alone.
  Statements.clear();
  layer->Save();
  EXPECT_FALSE(layer->UpdatesPending());
  // The whole list is compared, so an extra event, such as an error followed by a success, would
  // fail the case as well.
  EXPECT_EQ(Events,
            (std::vector<std::string>{"ДоСохраненияИзменений", "ПередЗакрытиемТранзакции",
                                      "ДоПримененияИзмененийВСлое", "ПослеСохраненияИзменений"}));
  const std::vector<std::string> sent = DataStatements();
  const size_t firstDelete = First(sent, "delete from LayerData");
  // Presence is checked first, as First answers with the list size for a missing statement.
  ASSERT_LT(firstDelete, sent.size());
  // The delete was the last edit made, yet it is sent first: the save orders by the kind of change
  // and not by the time of the edit.
  EXPECT_LT(firstDelete, First(sent, "insert into LayerData"));
  EXPECT_LT(firstDelete, First(sent, "update LayerData"));
  // Within the record with the blob the main insert (priority 1000) precedes the blob row.
  EXPECT_LT(First(sent, "insert into LayerData"), First(sent, "insert into LayerBlobs"));

  Ref<TLayer> reread = OpenLayer(QueryManager);
  TStaticSet& data = *reread->GetData();
  // Two rows, minus the deleted one, plus three new ones.
  EXPECT_EQ(data.RecordCount(), 4);
  EXPECT_FALSE(data.Locate("ID", drop));
  ASSERT_TRUE(data.Locate("ID", keep));
  EXPECT_EQ(data.FieldByName("Код")->AsString(), "изменена");
  ASSERT_TRUE(data.Locate("ID", inserted[1]));
  EXPECT_EQ(data.FieldByName("Картинка")->AsString(), "картинка");
  ASSERT_TRUE(data.Locate("ID", inserted[2]));
  EXPECT_EQ(data.FieldByName("Текст")->AsString(), LongText(2100));
  EXPECT_FALSE(QueryManager->InTransaction());
}

TEST_F(LayerSaveTest, AStaleRowFailsTheWholeSaveAndKeepsTheEdits) {
  MakeLayer("Сохранение.Чужое");
  const int first = Builder->AddRow(LayerId, {{"STRFIELD00", "первая"}});
  const int stale = Builder->AddRow(LayerId, {{"STRFIELD00", "вторая"}});
  Ref<TLayer> layer = OpenLayer(QueryManager);
  TSqlParams p;
  p.SetParam("a", stale);
  // Committed on another connection after the layer had read its rows, so the layer's copy of this
  // one is out of date.
  Faulty->ExecQuery("update LayerData set STRFIELD00 = 'чужое' where ID = @a", p);
  // Taken after the foreign change: that change must survive the failed save.
  const std::string before = Table();

  TStaticSet& data = *layer->GetData();
  // The good row is edited first. If its write goes out before the stale one is met, the unchanged
  // table shows that it was rolled back too.
  for (int id : {first, stale}) {
    ASSERT_TRUE(data.Locate("ID", id));
    data.Edit();
    data.FieldByName("Код")->SetAsString("моё");
    data.Post();
  }
  try {
    layer->Save();
    ADD_FAILURE() << "stale data saved";
  } catch (const ELayerSaveError& e) {
    EXPECT_EQ(e.RecordID(), std::to_string(stale));
    EXPECT_EQ(e.Message(), "[Запись ID=" + std::to_string(stale) +
                               "]\r\nНе удалось сохранить данные слоя: \"Слой "
                               "Сохранение.Чужое\". Возможно, другой пользователь уже изменил или "
                               "удалил сохраняемые данные.");
  }
  EXPECT_EQ(Table(), before);
  // Both edits are still pending, the one of the good row as well, so the user can cancel or try
  // again.
  EXPECT_EQ(data.ChangeCount(), 2);
  EXPECT_EQ(Events.back(), "ОшибкаСохраненияИзменений");
  EXPECT_EQ(std::count(Events.begin(), Events.end(), "ПослеСохраненияИзменений"), 0);
  EXPECT_FALSE(QueryManager->InTransaction());
}

// Lets the save fail at every possible point, first at the commit and then at each statement in
// turn. After each failure the database and the change log must be as before, and the same edits
// must still save at the end.
TEST_F(LayerSaveTest, AFailingStatementOrCommitLeavesTheDatabaseAndTheEditsAsTheyWere) {
  MakeLayer("Сохранение.Сбой");
  const int keep = Builder->AddRow(LayerId, {{"STRFIELD00", "было"}});
  const int drop = Builder->AddRow(LayerId, {{"STRFIELD00", "удалить"}});
  Ref<TLayer> layer = OpenLayer(Faulty);
  // The log from SetUp sits on QueryManager, but this layer saves through Faulty, so the same
  // recorder is needed here.
  Faulty->SetStatementLog([this](const std::string& sql) {
    Statements.push_back(sql);
    if (FailAt > 0 && static_cast<int>(Statements.size()) == FailAt)
      throw EBaseException("test", "оператор отклонён", "RunStatement");
  });
  std::vector<int> inserted;
  Edit(*layer, keep, drop, inserted);
  TStaticSet& data = *layer->GetData();
  const std::string before = Table();
  // The text of all pending values and not just their number: a save that wrote a new row version
  // or date into a record and then failed would be noticed.
  auto values = [&] {
    std::string text;
    for (int i = 0; i < data.ChangeCount(); ++i) {
      TRecordBuffer record = data.ChangeRecord(i);
      text += std::to_string(data.ChangeKind(i)) + ":";
      for (int s = 0; s < data.Relation().SectorCount(); ++s) {
        const Variant v = data.Relation().GetSector(s)->GetBufVariant(record);
        text += (v.IsClear() ? std::string("<null>") : v.AsString()) + "|";
      }
      text += "\n";
    }
    return text;
  };
  const std::string pending = values();

  // A refused commit: every statement ran, nothing may stay.
  Statements.clear();
  Faulty->FailCommit = true;
  EXPECT_THROW(layer->Save(), EBaseException);
  Faulty->FailCommit = false;
  EXPECT_EQ(Table(), before);
  EXPECT_EQ(values(), pending);
  // Once more: the first save also asked the server kind, which is kept from then on.
  Statements.clear();
  Faulty->FailCommit = true;
  EXPECT_THROW(layer->Save(), EBaseException);
  Faulty->FailCommit = false;
  // Must be taken before Table, which reads through the logged connection and would add its own
  // query to the count.
  const int statements = static_cast<int>(Statements.size());
  ASSERT_GT(statements, 5);
  EXPECT_EQ(Table(), before);
  EXPECT_EQ(values(), pending);

  // With twelve statements this makes twelve failing saves, each stopped one statement later than
  // the last.
  for (int k = 1; k <= statements; ++k) {
    SCOPED_TRACE(k);
    // FailAt is compared with the size of the list, so the list must be empty when the save
    // starts.
    Statements.clear();
    FailAt = k;
    EXPECT_THROW(layer->Save(), EBaseException);
    // Switched off before the checks, whose own query passes through the same log.
    FailAt = 0;
    EXPECT_EQ(Table(), before);
    EXPECT_EQ(values(), pending);
    EXPECT_FALSE(Faulty->InTransaction());
  }

  Events.clear();
  // The same layer object after all the failures: nothing they left behind may stop a normal save.
  layer->Save();
  EXPECT_FALSE(layer->UpdatesPending());
  EXPECT_EQ(Events.back(), "ПослеСохраненияИзменений");
  const std::string after = Table();
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 4);
  // Table begins each line with the identifier followed by "|", hence the separator in the search
  // text.
  for (int id : inserted) EXPECT_NE(after.find(std::to_string(id) + "|"), std::string::npos);
  EXPECT_NE(after.find("изменена"), std::string::npos);
  EXPECT_EQ(after.find(std::to_string(drop) + "|"), std::string::npos);
}

TEST_F(LayerSaveTest, NoChangesStartNoTransactionAndCancelRestoresTheLoadedValues) {
  MakeLayer("Сохранение.Отмена");
  const int row = Builder->AddRow(LayerId, {{"STRFIELD00", "исходное"}});
  Ref<TLayer> layer = OpenLayer(QueryManager);
  Statements.clear();
  // Without changes both calls do nothing at all: no statement is sent and no event is raised.
  layer->Save();
  layer->Cancel();
  EXPECT_TRUE(Statements.empty());
  EXPECT_TRUE(Events.empty());

  TStaticSet& data = *layer->GetData();
  ASSERT_TRUE(data.Locate("ID", row));
  data.Edit();
  data.FieldByName("Код")->SetAsString("другое");
  data.Post();
  // This record has only an identifier. It is there to be cancelled and never reaches the
  // database.
  data.Append();
  data.FieldByName("ID")->SetAsInteger(NewID());
  data.Post();
  layer->Cancel();
  EXPECT_EQ(Events, (std::vector<std::string>{"ДоОтменыИзменений", "ПослеОтменыИзменений"}));
  EXPECT_FALSE(layer->UpdatesPending());
  // The appended record is gone and the edited one has its loaded value back.
  EXPECT_EQ(data.RecordCount(), 1);
  ASSERT_TRUE(data.Locate("ID", row));
  EXPECT_EQ(data.FieldByName("Код")->AsString(), "исходное");

  // RevertRecord undoes the current record and writes nothing.
  Statements.clear();
  // Works on the record that the Locate above made current, and so does RevertRecord.
  data.Edit();
  data.FieldByName("Код")->SetAsString("снова");
  data.Post();
  layer->RevertRecord();
  EXPECT_FALSE(layer->UpdatesPending());
  EXPECT_EQ(data.FieldByName("Код")->AsString(), "исходное");
  EXPECT_TRUE(Statements.empty());
}

// A header finds its joined layers in its context parameter "JoinedLayers" and writes them in its
// own transaction, so one stale row in either layer undoes both.
TEST_F(LayerSaveTest, JoinedLayersAreSavedInTheSameTransactionAndFailTogether) {
  MakeLayer("Сохранение.Связанный");
  const int row = Builder->AddRow(LayerId, {{"STRFIELD00", "заголовок"}});
  const int other = Builder->AddRow(LayerId, {{"STRFIELD00", "связанный"}});
  // Both layers are open over the same stored rows, but each edits a different one, so they do not
  // conflict with each other.
  Ref<TLayer> header = OpenLayer(QueryManager);
  Ref<TLayer> joined = OpenLayer(QueryManager);
  Ref<IVariables> list = CoVariables::Create();
  // The list stores plain interfaces, so the layer is put in through its ILayer base.
  list->SetValue("Связанный", Variant(Ref<IInterface>(static_cast<ILayer*>(joined.get()))));
  header->GetContextParams()->SetValue("JoinedLayers", Variant(Ref<IInterface>(list)));
  auto change = [](TLayer& layer, int id, const std::string& value) {
    TStaticSet& data = *layer.GetData();
    ASSERT_TRUE(data.Locate("ID", id));
    data.Edit();
    data.FieldByName("Код")->SetAsString(value);
    data.Post();
  };
  change(*header, row, "новый заголовок");
  change(*joined, other, "новый связанный");
  // Another connection changes the joined row: the joined layer's write fails, and the header's
  // write, already sent in the same transaction, is rolled back with it.
  TSqlParams p;
  p.SetParam("a", other);
  // STRFIELD01 is no field of this layer, so none of the values it read has changed: only the row
  // version gives the foreign change away.
  Faulty->ExecQuery("update LayerData set STRFIELD01 = 'чужое' where ID = @a", p);
  const std::string before = Table();
  EXPECT_THROW(header->Save(), EBaseException);
  EXPECT_EQ(Table(), before);
  // After the rollback both layers must still own their edits. A layer that had accepted its
  // changes early would lose them here.
  EXPECT_TRUE(header->UpdatesPending());
  EXPECT_TRUE(joined->UpdatesPending());

  // After the joined layer is cancelled (its header's list keeps it), both save at once.
  joined->Cancel();
  header->Save();
  EXPECT_FALSE(header->UpdatesPending());
  const std::string after = Table();
  EXPECT_NE(after.find("новый заголовок"), std::string::npos);
  // Saving the header forgets the joined layers.
  EXPECT_EQ(list->Count(), 0);
}

// GetQueries keeps one list per record status. The counters show when a list is formed anew and
// when the kept one is returned.
TEST_F(LayerSaveTest, QueriesAreFormedOncePerStatusUntilTheLayerDropsThem) {
  MakeLayer("Сохранение.Запросы");
  Ref<TLayer> layer = OpenLayer(QueryManager);
  std::map<std::string, int> formed;
  for (const char* name : {"ФормированиеЗапросовНаВставку", "ФормированиеЗапросовНаИзменение",
                           "ФормированиеЗапросовНаУдаление"}) {
    const std::string event = name;
    // Each handler only counts its event and checks that the status comes with it; the lists
    // themselves come from the builders connected in OpenLayer.
    layer->ConnectController(
        event, Ref<IController>(
                   MakeRef<TFunctionController>([&formed, event](const Ref<IParamValues>& params) {
                     ++formed[event];
                     EXPECT_TRUE(params->Get_Value("СтатусЗаписи").AsInteger() > 0);
                   })));
  }
  // A status with no kind of change behind it gets a null pointer and not an empty list.
  EXPECT_EQ(layer->GetQueries(3), nullptr);
  const auto* inserts = layer->GetQueries(2);
  ASSERT_NE(inserts, nullptr);
  ASSERT_FALSE(inserts->empty());
  // Ordered by descending priority.
  for (size_t i = 1; i < inserts->size(); ++i)
    EXPECT_GE((*inserts)[i - 1]->GetPriority(), (*inserts)[i]->GetPriority());
  // The same address again: the second call returns the kept list.
  EXPECT_EQ(layer->GetQueries(2), inserts);
  layer->GetQueries(4);
  layer->GetQueries(8);
  EXPECT_EQ(formed["ФормированиеЗапросовНаВставку"], 1);
  EXPECT_EQ(formed["ФормированиеЗапросовНаУдаление"], 1);

  // A new logical-delete mode forms only the delete queries again.
  layer->SetLogicalDelete(1);
  // The insert list is still there after the mode change, so its count stays at 1, while the
  // delete list is formed a second time.
  layer->GetQueries(2);
  layer->GetQueries(8);
  EXPECT_EQ(formed["ФормированиеЗапросовНаВставку"], 1);
  EXPECT_EQ(formed["ФормированиеЗапросовНаУдаление"], 2);

  // A structural change of the data set (code 1) drops every list.
  layer->BeforeDataSetEvent(*layer->GetData(), 1);
  layer->GetQueries(2);
  layer->GetQueries(4);
  // Each list was formed once before the structural change and once after it, hence 2.
  EXPECT_EQ(formed["ФормированиеЗапросовНаВставку"], 2);
  EXPECT_EQ(formed["ФормированиеЗапросовНаИзменение"], 2);
}

// The detail asks for its header through an event. The handler puts the header layer into the
// parameters, and the save of the detail then starts with the header.
TEST_F(LayerSaveTest, SavingADetailSavesItsHeaderFirst) {
  MakeLayer("Сохранение.Заголовок");
  const int row = Builder->AddRow(LayerId, {{"STRFIELD00", "заголовок"}});
  Ref<TLayer> header = OpenLayer(QueryManager);
  Ref<TLayer> detail = OpenLayer(QueryManager);
  detail->ConnectController(
      "ПолучитьСлойЗаголовка",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
        params->Set_Value("Заголовок",
                          Variant(Ref<IInterface>(static_cast<ILayer*>(header.get()))));
      })));
  TStaticSet& data = *header->GetData();
  ASSERT_TRUE(data.Locate("ID", row));
  data.Edit();
  data.FieldByName("Код")->SetAsString("сохранён через детализацию");
  data.Post();
  Events.clear();
  detail->Save();
  EXPECT_FALSE(header->UpdatesPending());
  EXPECT_NE(Table().find("сохранён через детализацию"), std::string::npos);
  // Only the header had changes: the detail itself fired no save events.
  EXPECT_EQ(std::count(Events.begin(), Events.end(), "ДоСохраненияИзменений"), 1);
}

// Runs the save pipeline directly on a data set, without a TLayer around it, to compare a run that
// stops at the first error with one that gathers all errors.
TEST_F(LayerSaveTest, GatheredErrorsNameEveryFailingRecord) {
  MakeLayer("Сохранение.Все");
  const int good = Builder->AddRow(LayerId, {{"STRFIELD00", "своя"}});
  const int stale1 = Builder->AddRow(LayerId, {{"STRFIELD00", "чужая 1"}});
  const int stale2 = Builder->AddRow(LayerId, {{"STRFIELD00", "чужая 2"}});
  Ref<TLayerDescription> description = Describe(LayerId);
  Ref<TStaticSet> data = LayerDataSet(Ref<ILayerDescription>(description));
  // Edits must go to the change log, from which the pipeline takes its records.
  data->SetCachedUpdates(true);
  TLayerDataAccess(QueryManager.get())
      .OpenData(Ref<ILayerDescription>(description), *data,
                Where({"ld.LayerRef = ?", {Variant(LayerId)}}));
  auto target =
      MakeRef<TLayerSaveTarget>(Ref<ILayerDescription>(description), data, QueryManager.get());
  // Called by the pipeline for a record status. It hands the builder an empty parameter set under
  // "Запросы" and returns that same object, filled with the queries.
  TLayerSavePipeline pipeline([&](int status) -> Ref<IParamValues> {
    Ref<IParamValues> queries = MakeRef<TParamValues>();
    Ref<IParamValues> params = TParamValues::Create(
        {{"Слой", Ref<IInterface>(static_cast<ILayerSaveTarget*>(target.get()))},
         {"Запросы", Ref<IInterface>(queries)},
         {"СтатусЗаписи", status}});
    // Only modifies occur in this case, so the other statuses get no queries.
    if (status == 4) MakeRef<TCreateModifyQueryForLayer>()->Perform(params);
    return queries;
  });
  TSqlParams p;
  p.SetParam("a", stale1);
  p.SetParam("b", stale2);
  Faulty->ExecQuery("update LayerData set STRFIELD01 = 'x' where ID in (@a, @b)", p);
  // The good row lies between the two stale ones, so the gathering run has to go on after an error
  // and also after a success.
  for (int id : {stale1, good, stale2}) {
    ASSERT_TRUE(data->Locate("ID", id));
    data->Edit();
    data->FieldByName("Код")->SetAsString("моё");
    data->Post();
  }
  const std::string stale =
      "Не удалось сохранить данные слоя: \"Слой Сохранение.Все\". Возможно, другой "
      "пользователь уже изменил или удалил сохраняемые данные.";
  for (bool gather : {false, true}) {
    SCOPED_TRACE(gather);
    TUpdateBlock block(*QueryManager);
    try {
      pipeline.WriteChanges(*data, gather);
      ADD_FAILURE() << "stale rows written";
    } catch (const ELayerSaveError& e) {
      // Even when errors are gathered the exception carries the identifier of the first failing
      // record; the others are named only in the message.
      EXPECT_EQ(e.RecordID(), std::to_string(stale1));
      std::string expected = "[Запись ID=" + std::to_string(stale1) + "]\r\n" + stale;
      // Without gathering the run ends at the first stale row and the message has one part. With
      // gathering the second stale row is added under its own heading, after two blank lines.
      if (gather) expected += "\r\n\r\n\r\n[Запись ID=" + std::to_string(stale2) + "]\r\n" + stale;
      EXPECT_EQ(e.Message(), expected);
    }
  }
}

TEST_F(LayerSaveTest, BlobRowsFollowTheirValuesAndTheRecord) {
  MakeLayer("Сохранение.Блобы");
  const int id = Builder->AddRow(LayerId, {{"STRFIELD00", "запись"}});
  auto blobRows = [&] {
    // Read through the other connection, so only committed blob rows are counted.
    TSqlParams p;
    p.SetParam("r", id);
    return Faulty->OpenQuery("select ValueIndex from LayerBlobs where RecordID = @r", p)
        ->RecordCount();
  };
  // Opens the layer anew on each call and tells three answers apart: no record, a record without a
  // blob, and the blob's value.
  auto blobOf = [&] {
    Ref<TLayer> reread = OpenLayer(QueryManager);
    if (!reread->GetData()->Locate("ID", id)) return std::string("<нет записи>");
    TField* f = reread->GetData()->FieldByName("Картинка");
    return f->IsNull() ? std::string("<null>") : f->AsString();
  };
  Ref<TLayer> layer = OpenLayer(QueryManager);
  TStaticSet& data = *layer->GetData();
  // The steps take the blob row through its whole life: created, updated, removed by a clear and
  // created again, giving 1, 1, 0 and 1 rows. A blob row that was inserted again instead of
  // updated would make the second count 2.
  const struct {
    const char* Value;  // nullptr: clear the blob
    int Rows;
  } steps[] = {{"первое", 1}, {"второе", 1}, {nullptr, 0}, {"снова", 1}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Value ? step.Value : "<null>");
    ASSERT_TRUE(data.Locate("ID", id));
    data.Edit();
    if (step.Value)
      data.FieldByName("Картинка")->SetAsString(step.Value);
    else
      data.FieldByName("Картинка")->Clear();
    data.Post();
    layer->Save();
    EXPECT_EQ(blobRows(), step.Rows);
    EXPECT_EQ(blobOf(), step.Value ? step.Value : "<null>");
  }
  ASSERT_TRUE(data.Locate("ID", id));
  // The last step left one blob row, so the zero below shows that deleting the record removed it.
  data.Delete();
  layer->Save();
  EXPECT_EQ(blobRows(), 0);
  EXPECT_EQ(blobOf(), "<нет записи>");
}

// Checks the three layers together after every failure: rows, pending values, the missing success
// events and the closed transaction. Only then does one successful save show that the failures
// left no trace.
TEST_F(LayerSaveTest, EveryLayerOfASaveStaysPendingUntilTheCommitAndRetriesCleanly) {
  // A header H with a joined layer J, and a layer N that a handler of H saves inside H's save:
  // all three write in H's transaction. Statement k fails for every k, then the commit.
  Faulty->SetStatementLog([this](const std::string& sql) {
    Statements.push_back(sql);
    if (FailAt > 0 && static_cast<int>(Statements.size()) == FailAt)
      throw EBaseException("test", "оператор отклонён", "RunStatement");
  });
  std::map<std::string, int> layerIds;
  std::map<std::string, Ref<TLayer>> layers;
  std::vector<int> inserted;
  // MakeLayer moves LayerId on, so each layer is filled, opened and edited within its own round.
  for (const char* tag : {"H", "J", "N"}) {
    const int id = MakeLayer(std::string("Сохранение.Вместе.") + tag);
    layerIds[tag] = id;
    const int keep = Builder->AddRow(id, {{"STRFIELD00", "было"}, {"FLOATFIELD00", 1}});
    Builder->AddRow(id, {{"STRFIELD00", "останется"}});
    const int drop = Builder->AddRow(id, {{"STRFIELD00", "удалить"}});
    TSqlParams p;
    p.SetParam("k", keep);
    // The kept row has a row version already, so its check compares a number.
    Faulty->ExecQuery("update LayerData set FLOATFIELD00 = 2 where ID = @k", p);
    layers[tag] = OpenLayer(Faulty, tag);
    Edit(*layers[tag], keep, drop, inserted);
  }
  TLayer& header = *layers["H"];
  Ref<IVariables> joinedList = CoVariables::Create();
  joinedList->SetValue("Связанный",
                       Variant(Ref<IInterface>(static_cast<ILayer*>(layers["J"].get()))));
  header.GetContextParams()->SetValue("JoinedLayers", Variant(Ref<IInterface>(joinedList)));
  Ref<TLayer> nested = layers["N"];
  // The handler runs while H's transaction is still open, so the save of N joins it. N must not
  // accept its changes when its own Save returns, because H can still fail.
  header.ConnectController("ПередЗакрытиемТранзакции",
                           Ref<IController>(MakeRef<TFunctionController>(
                               [nested](const Ref<IParamValues>&) { nested->Save(); })));

  // What every failed attempt has to come back to.
  std::map<std::string, std::vector<std::string>> stored;
  std::map<std::string, std::string> pending;
  for (const auto& [tag, layer] : layers) {
    stored[tag] = StoredRows(layerIds[tag]);
    pending[tag] = Pending(*layer);
  }
  // StoredRows reads through the connection without a log, so these checks change neither
  // Statements nor the count taken from it below.
  auto unchanged = [&] {
    for (const auto& [tag, layer] : layers) {
      SCOPED_TRACE(tag);
      EXPECT_EQ(StoredRows(layerIds[tag]), stored[tag]);
      EXPECT_EQ(Pending(*layer), pending[tag]);
      EXPECT_TRUE(layer->UpdatesPending());
    }
    // No layer may announce success for a save that was undone, not even N, whose own Save had
    // already returned.
    for (const std::string& e : Events)
      EXPECT_EQ(e.find("ПослеСохраненияИзменений"), std::string::npos) << e;
    EXPECT_FALSE(Faulty->InTransaction());
    // A depth other than zero would mean that a nested unit of work was left open, and the next
    // save would only join it.
    EXPECT_EQ(Faulty->UpdatesDepth(), 0);
  };

  // A refused commit, twice: the first save also asks the server kind, kept from then on.
  for (int round = 0; round < 2; ++round) {
    Statements.clear();
    Faulty->FailCommit = true;
    EXPECT_THROW(header.Save(), EBaseException);
    Faulty->FailCommit = false;
    unchanged();
  }
  // Only the second round counts: it sends exactly the statements that every later attempt
  // repeats.
  const int statements = static_cast<int>(Statements.size());
  // Each layer: a delete, a modify and three inserts, one blob row, and the blob-row
  // deletes of the deleted record.
  ASSERT_GE(statements, 15);
  for (const char* tag : {"H", "J", "N"})
    EXPECT_NE(std::find_if(Statements.begin(), Statements.end(),
                           [&](const std::string& sql) {
                             return sql.find("update LayerData") != std::string::npos;
                           }),
              Statements.end())
        << tag;

  // Every k is tried, so the failure falls into H, J and N in turn, wherever their statements lie
  // in the sequence.
  for (int k = 1; k <= statements; ++k) {
    SCOPED_TRACE(k);
    Statements.clear();
    Events.clear();
    FailAt = k;
    EXPECT_THROW(header.Save(), EBaseException);
    FailAt = 0;
    unchanged();
    // The layers that took part heard of the failure.
    EXPECT_NE(std::find(Events.begin(), Events.end(), "H:ОшибкаСохраненияИзменений"), Events.end());
  }

  Statements.clear();
  Events.clear();
  header.Save();
  // As many statements as in the refused round: the failed attempts neither added a write nor lost
  // one.
  EXPECT_EQ(static_cast<int>(Statements.size()), statements);
  for (const auto& [tag, layer] : layers) {
    SCOPED_TRACE(tag);
    EXPECT_FALSE(layer->UpdatesPending());
    EXPECT_EQ(std::count(Events.begin(), Events.end(), tag + ":ПослеСохраненияИзменений"), 1);
    EXPECT_EQ(std::count(Events.begin(), Events.end(), tag + ":ОшибкаСохраненияИзменений"), 0);
    // Row by row, blobs included: the database holds what the layer shows, each record once,
    // with the row versions and dates the statements handed back.
    const std::vector<std::string> rows = StoredRows(layerIds[tag]);
    EXPECT_EQ(rows, LayerRows(*layer));
    // Three stored rows, one deleted and three inserted make five.
    EXPECT_EQ(rows.size(), 5u);
  }
  // Nine identifiers from the three layers. Each is there exactly once, so no failed attempt left
  // a row behind.
  for (int id : inserted) {
    TSqlParams p;
    p.SetParam("id", id);
    EXPECT_EQ(Faulty->OpenQuery("select count(*) cnt from LayerData where ID = @id", p)
                  ->FieldByName("cnt")
                  ->AsInteger(),
              1);
  }
  // Announced after the commit, the inner saves first; the joined list is forgotten.
  EXPECT_EQ(Events.back(), "H:ПослеСохраненияИзменений");
  EXPECT_EQ(joinedList->Count(), 0);
  // The re-read row versions let the next save of the same rows pass its check.
  TStaticSet& data = *header.GetData();
  data.First();
  data.Edit();
  data.FieldByName("Код")->SetAsString("ещё раз");
  data.Post();
  EXPECT_NO_THROW(header.Save());
}

// Lets the foreign change happen between the start of the save and its write, so a check made
// before the write would still pass. Only a condition in the write itself can detect the change.
TEST_F(LayerSaveTest, AChangeAnotherConnectionCommitsBeforeTheWriteFailsTheSave) {
  MakeLayer("Сохранение.Гонка");
  const int row = Builder->AddRow(LayerId, {{"STRFIELD00", "было"}});
  Ref<TLayer> layer = OpenLayer(QueryManager);
  TStaticSet& data = *layer->GetData();
  ASSERT_TRUE(data.Locate("ID", row));
  data.Edit();
  data.FieldByName("Код")->SetAsString("моё");
  data.Post();
  const std::string pending = Pending(*layer);
  // The hook runs when the write is about to reach the server, after whatever check the save
  // made: the other connection commits its change right then.
  bool interfered = false;
  QueryManager->SetStatementLog([&](const std::string& sql) {
    Statements.push_back(sql);
    // Only the first update of the data table triggers the change; rfind with position 0 tests how
    // the statement begins.
    if (interfered || sql.rfind("update LayerData", 0) != 0) return;
    // Set before the foreign statement, so the hook acts once even if more updates follow.
    interfered = true;
    TSqlParams p;
    p.SetParam("id", row);
    Faulty->ExecQuery("update LayerData set STRFIELD00 = 'чужое' where ID = @id", p);
  });
  try {
    layer->Save();
    ADD_FAILURE() << "the other connection's change was overwritten";
  } catch (const ELayerSaveError& e) {
    EXPECT_EQ(e.Message(), "[Запись ID=" + std::to_string(row) +
                               "]\r\nНе удалось сохранить данные слоя: \"Слой "
                               "Сохранение.Гонка\". Возможно, другой пользователь уже изменил или "
                               "удалил сохраняемые данные.");
  }
  // Without this the case could pass although the hook had never run.
  EXPECT_TRUE(interfered);
  EXPECT_NE(Table().find("|чужое|"), std::string::npos);
  EXPECT_EQ(Pending(*layer), pending);
  EXPECT_EQ(std::count(Events.begin(), Events.end(), "ПослеСохраненияИзменений"), 0);
}

// Uses two connections and a second thread. Faulty changes the row and holds it, QueryManager's
// save blocks on it, and the thread commits Faulty once the block is seen.
TEST_F(LayerSaveTest, AWriteThatWaitedOnAnotherUsersUncommittedChangeFailsAsStale) {
  // Another connection has changed (or deleted) the row and not committed yet: the save's
  // guarded write waits for it, and once it commits, the server refuses the write. The save
  // fails with the message about another user, not with the server's error.
  MakeLayer("Сохранение.Ожидание");
  for (const char* other : {"update LayerData set STRFIELD00 = 'чужое' where ID = @id",
                            "delete from LayerData where ID = @id"}) {
    SCOPED_TRACE(other);
    // A new row for each round, since the second round deletes its row.
    const int row = Builder->AddRow(LayerId, {{"STRFIELD00", "было"}});
    Ref<TLayer> layer = OpenLayer(QueryManager);
    TStaticSet& data = *layer->GetData();
    ASSERT_TRUE(data.Locate("ID", row));
    data.Edit();
    data.FieldByName("Код")->SetAsString("моё");
    data.Post();
    const std::string pending = Pending(*layer);
    TSqlParams p;
    p.SetParam("id", row);
    // The open transaction keeps the row locked until the thread below ends it.
    ASSERT_TRUE(Faulty->StartTransaction());
    Faulty->ExecQuery(other, p);
    // The other connection commits only once the save's write waits on its change (a write
    // that does not wait ends on its own first).
    const int64_t saving = Ustatementbarrier::AttachmentOf(*QueryManager);
    std::atomic<bool> saveEnded{false}, saveWaited{false};
    std::thread commit([&] {
      // The second condition ends the waiting when the save is over without having blocked, so the
      // thread cannot wait forever.
      saveWaited = Ustatementbarrier::WaitForRunningStatement(saving, "update LayerData",
                                                              [&] { return saveEnded.load(); });
      Faulty->EndTransaction(true);
    });
    try {
      layer->Save();
      ADD_FAILURE() << "the other connection's change was overwritten";
    } catch (const ELayerSaveError& e) {
      EXPECT_EQ(e.Message(), "[Запись ID=" + std::to_string(row) +
                                 "]\r\nНе удалось сохранить данные слоя: \"Слой "
                                 "Сохранение.Ожидание\". Возможно, другой пользователь уже "
                                 "изменил или удалил сохраняемые данные.");
    }
    // Must be set before the join, or a save that never blocked would leave the thread waiting and
    // the join with it.
    saveEnded = true;
    // Until here Faulty belongs to the thread; the checks below may use it again only afterwards.
    commit.join();
    EXPECT_TRUE(saveWaited) << "the save's write did not wait on the other's change";
    EXPECT_EQ(Pending(*layer), pending);
    EXPECT_EQ(Table().find("|моё|"), std::string::npos);
  }
}

// A change with no query to write it must lead to an error. Otherwise the layer would accept the
// edit as saved while the database never got it.
TEST_F(LayerSaveTest, AKindOfChangeNoQueryWritesIsRefusedAndStaysPending) {
  struct TCase {
    const char* Name;
    bool ReadOnly;    // a read-only description: no builders are connected
    bool Builders;    // the builders the description calls for
    bool InsertOnly;  // only an insert builder, as a copy that only ever adds rows has
    int Status;       // the change made
  };
  const TCase cases[] = {
      {"layer without builders, modify", false, false, false, 4},
      {"layer without builders, insert", false, false, false, 2},
      {"read-only description, insert", true, true, false, 2},
      {"read-only description, delete", true, true, false, 8},
      {"insert-only layer, delete", false, false, true, 8},
  };
  // Makes the alias of every case different: the first is "Сохранение.БезЗапросов1".
  static int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string alias = "Сохранение.БезЗапросов" + std::to_string(++n);
    LayerId = Builder->AddLayer(alias, "Слой " + alias, "LayerData", 1000000, false, c.ReadOnly);
    Builder->AddField(LayerId, Spec("Код", "STRFIELD00", 3, 1, 100));
    const int row = Builder->AddRow(LayerId, {{"STRFIELD00", "было"}});
    // With a read-only description the builders are asked for but none get connected, so both ways
    // end in a layer that cannot write the change.
    Ref<TLayer> layer = OpenLayer(QueryManager, {}, c.Builders);
    if (c.InsertOnly)
      layer->ConnectController("ФормированиеЗапросовНаВставку",
                               Ref<IController>(MakeRef<TCreateInsertQueryForLayer>()));
    TStaticSet& data = *layer->GetData();
    // The insert-only layer adds a row first: that kind it writes.
    if (c.InsertOnly) {
      data.Append();
      data.FieldByName("ID")->SetAsInteger(NewID());
      data.FieldByName("LayerRef")->SetAsInteger(LayerId);
      data.Post();
      layer->Save();
      EXPECT_FALSE(layer->UpdatesPending());
    }
    ASSERT_TRUE(data.Locate("ID", row));
    // The added record has no LayerRef. That does not matter, since the save is refused before it
    // writes.
    if (c.Status == 2) {
      data.Append();
      data.FieldByName("ID")->SetAsInteger(NewID());
      data.Post();
    } else if (c.Status == 4) {
      data.Edit();
      data.FieldByName("Код")->SetAsString("стало");
      data.Post();
    } else {
      data.Delete();
    }
    // Taken after the preparing save of the insert-only layer, so its new row belongs to the
    // expected state.
    const std::string before = Table();
    const std::string pending = Pending(*layer);
    Events.clear();
    Statements.clear();
    try {
      layer->Save();
      ADD_FAILURE() << "accepted as saved, written nowhere";
    } catch (const EBaseException& e) {
      // The message depends on the layer's alias and on the kind of change, so the wrong kind
      // would be noticed.
      EXPECT_EQ(e.Message(), Ulayersavepipeline::NoSaveQueriesMessage(alias, c.Status));
    }
    EXPECT_EQ(Table(), before);
    EXPECT_EQ(Pending(*layer), pending);
    EXPECT_TRUE(layer->UpdatesPending());
    // The refusal comes before any write and not through a rollback afterwards.
    EXPECT_TRUE(DataStatements().empty());
    EXPECT_EQ(Events.back(), "ОшибкаСохраненияИзменений");
    EXPECT_EQ(std::count(Events.begin(), Events.end(), "ПослеСохраненияИзменений"), 0);
  }
}

// The header's own change log is empty, so the save has to look at the joined layers before it
// decides that there is nothing to do.
TEST_F(LayerSaveTest, AHeaderWithoutChangesOfItsOwnSavesItsJoinedLayers) {
  MakeLayer("Сохранение.ТолькоСвязанный");
  const int row = Builder->AddRow(LayerId, {{"STRFIELD00", "связанный"}});
  Ref<TLayer> header = OpenLayer(QueryManager, "H");
  Ref<TLayer> joined = OpenLayer(QueryManager, "J");
  Ref<IVariables> list = CoVariables::Create();
  list->SetValue("Связанный", Variant(Ref<IInterface>(static_cast<ILayer*>(joined.get()))));
  header->GetContextParams()->SetValue("JoinedLayers", Variant(Ref<IInterface>(list)));
  TStaticSet& data = *joined->GetData();
  ASSERT_TRUE(data.Locate("ID", row));
  data.Edit();
  data.FieldByName("Код")->SetAsString("сохранён через заголовок");
  data.Post();
  // Makes sure that the header really has nothing of its own, or the case would test an ordinary
  // save.
  ASSERT_FALSE(header->UpdatesPending());
  header->Save();
  EXPECT_FALSE(joined->UpdatesPending());
  EXPECT_NE(Table().find("сохранён через заголовок"), std::string::npos);
  EXPECT_EQ(std::count(Events.begin(), Events.end(), "J:ПослеСохраненияИзменений"), 1);
  EXPECT_EQ(list->Count(), 0);
  // With nothing pending anywhere the header starts no save at all.
  Events.clear();
  Statements.clear();
  // The joined layer has no changes left and the list is empty, so this save ends before the first
  // event.
  header->Save();
  EXPECT_TRUE(Events.empty());
  EXPECT_TRUE(Statements.empty());
}

// The save must not report success when a handler has ended its transaction or broken it. Rows
// sent before that are gone, and accepting the edits would lose them.
TEST_F(LayerSaveTest, ARollbackOrASwallowedFailureInsideASaveHandlerFailsTheSave) {
  MakeLayer("Сохранение.Откат");
  const int row = Builder->AddRow(LayerId, {{"STRFIELD00", "было"}});
  const struct {
    const char* Event;
    bool Swallow;  // the handler runs a failing statement and goes on
  } cases[] = {{"ДоПримененияИзмененийВСлое", false},
               {"ПередЗакрытиемТранзакции", false},
               {"ДоСохраненияИзменений", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Event);
    // A new layer for each round, so the handler of the round before is not connected any more.
    Ref<TLayer> layer = OpenLayer(QueryManager);
    const Ref<TQueryManager> manager = QueryManager;
    const bool swallow = c.Swallow;
    layer->ConnectController(
        c.Event,
        Ref<IController>(MakeRef<TFunctionController>([manager, swallow](const Ref<IParamValues>&) {
          if (!swallow) {
            // Rolls back the transaction that the save itself has opened, behind its back.
            manager->RollBack(true);
            return;
          }
          try {
            // The handler hides the error from the save, which must learn from the transaction
            // that it can no longer be committed.
            manager->ExecQuery("insert into NoSuchTable values (1)");
          } catch (const EDatabaseError&) {
          }
        })));
    TStaticSet& data = *layer->GetData();
    ASSERT_TRUE(data.Locate("ID", row));
    data.Edit();
    data.FieldByName("Код")->SetAsString("стало");
    data.Post();
    const std::string before = Table();
    const std::string pending = Pending(*layer);
    Events.clear();
    try {
      layer->Save();
      ADD_FAILURE() << "saved although the transaction was rolled back";
    } catch (const EBaseException& e) {
      // One message for both causes, as the effect is the same: the transaction is gone.
      EXPECT_EQ(e.Message(),
                "Изменения слоя \"Сохранение.Откат\" не сохранены: транзакция сохранения была "
                "откачена.");
    }
    EXPECT_EQ(Table(), before);
    EXPECT_EQ(Pending(*layer), pending);
    EXPECT_TRUE(layer->UpdatesPending());
    EXPECT_EQ(std::count(Events.begin(), Events.end(), "ПослеСохраненияИзменений"), 0);
    EXPECT_FALSE(QueryManager->InTransaction());
    EXPECT_EQ(QueryManager->UpdatesDepth(), 0);
  }
}

TEST_F(LayerSaveTest, WhatHandlersWroteIntoTheRecordsOfAFailedSaveIsTakenBack) {
  // A handler inside the save writes into the changed records (by field and straight into the
  // record) and the commit is refused: every changed record holds again exactly what it held
  // before the save, each time.
  MakeLayer("Сохранение.ЗаписьОбработчика");
  const int first = Builder->AddRow(LayerId, {{"STRFIELD00", "первая"}});
  const int second = Builder->AddRow(LayerId, {{"STRFIELD00", "вторая"}});
  Builder->AddRow(LayerId, {{"STRFIELD00", "третья"}});
  Ref<TLayer> layer = OpenLayer(Faulty);
  TStaticSet& data = *layer->GetData();
  for (int id : {first, second}) {
    ASSERT_TRUE(data.Locate("ID", id));
    data.Edit();
    data.FieldByName("Код")->SetAsString("правка " + std::to_string(id));
    data.Post();
  }
  TStaticSet* written = &data;
  layer->ConnectController(
      "ПередЗакрытиемТранзакции",
      Ref<IController>(MakeRef<TFunctionController>([written](const Ref<IParamValues>&) {
        TRelation& relation = written->Relation();
        for (int i = 0; i < written->ChangeCount(); ++i)
          relation.SectorByName("Код")->SetBufString(written->ChangeRecord(i), "обработчик");
        // The second way goes through the field and an ordinary Edit. Its Post touches the change
        // log while the save is using it.
        written->First();
        written->Edit();
        written->FieldByName("Код")->Clear();
        written->Post();
      })));
  const std::string before = Table();
  const std::string pending = Pending(*layer);
  // Makes sure that the users' own edits are in the text that the later comparisons rest on.
  ASSERT_NE(pending.find("правка"), std::string::npos);
  // The second round starts from the restored values, so anything the first restore left behind
  // would show now.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Faulty->FailCommit = true;
    EXPECT_THROW(layer->Save(), EBaseException);
    Faulty->FailCommit = false;
    EXPECT_EQ(Table(), before);
    EXPECT_EQ(Pending(*layer), pending);
    EXPECT_EQ(Pending(*layer).find("обработчик"), std::string::npos);
  }
}

TEST_F(LayerSaveTest, RowsNeverChangedSinceTheirInsertTakeTheirFirstRowVersionInPlace) {
  // Rows inserted without "RVersion" get it from their first stored change, and the save reads
  // it back into each record: records laid out after the first pool chunk have room for it, so
  // their values stay in the record instead of moving to a block of their own.
  MakeLayer("Сохранение.ПерваяВерсия");
  constexpr int kRows = 200;
  for (int r = 0; r < kRows; ++r)
    Builder->AddRow(LayerId, {{"STRFIELD00", "строка " + std::to_string(r)},
                              {"FLOATFIELD00", Variant(r * 1.5)}});
  Ref<TLayer> layer = OpenLayer(QueryManager);
  TStaticSet& data = *layer->GetData();
  ASSERT_EQ(data.RecordCount(), kRows);
  // Every row is changed, so that every record takes a row version back from the save. Row 3 held
  // 4.5 and now holds 5.5.
  for (data.First(); !data.Eof(); data.Next()) {
    ASSERT_TRUE(data.FieldByName("RVersion")->IsNull());
    data.Edit();
    data.FieldByName("Сумма")->SetValue(Variant(data.FieldByName("Сумма")->AsFloat() + 1));
    data.Post();
  }
  layer->Save();
  ASSERT_FALSE(layer->UpdatesPending());
  // Counts the records whose values had to move to a block of their own because the new version
  // did not fit.
  int apart = 0;
  for (TRecordBuffer record : data.Relation().Records())
    if (record->Header.Flags & TRelation::kValuesApart) ++apart;
  // At most 64 of the 200 may have moved, so at least 136 took the version in place.
  EXPECT_LE(apart, 64);
  for (data.First(); !data.Eof(); data.Next())
    ASSERT_EQ(data.FieldByName("RVersion")->AsInteger(), 1);
  // The values in memory must equal the stored ones, whichever layout a record ended up with.
  EXPECT_EQ(LayerRows(*layer), StoredRows(LayerId));
}

// When somebody else owns the transaction, Save writes but cannot know the outcome. The layers
// stay pending and closed to edits until the owner ends the transaction, and only then do they
// accept their changes or take them back.
TEST_F(LayerSaveTest, ASaveInsideSomeoneElsesTransactionWaitsForItsEnd) {
  MakeLayer("Сохранение.ВнутриЧужой");
  const int row = Builder->AddRow(LayerId, {{"STRFIELD00", "было"}});
  const int other = Builder->AddRow(LayerId, {{"STRFIELD00", "связанный"}});
  // The outer owner: a script's unit of work ("НачатьИзменения" … "ЗавершитьИзменения" /
  // "ОтменитьИзменения") or an explicit transaction, ended by commit or by rollback.
  const struct {
    const char* Name;
    bool Explicit, Commit;
  } cases[] = {{"unit, commit", false, true},
               {"unit, rollback", false, false},
               {"transaction, commit", true, true},
               {"transaction, rollback", true, false}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ++round;
    // New layers for each round, so they read the row versions that the rounds before have stored.
    Ref<TLayer> header = OpenLayer(QueryManager, "H");
    Ref<TLayer> joined = OpenLayer(QueryManager, "J");
    Ref<IVariables> list = CoVariables::Create();
    list->SetValue("Связанный", Variant(Ref<IInterface>(static_cast<ILayer*>(joined.get()))));
    header->GetContextParams()->SetValue("JoinedLayers", Variant(Ref<IInterface>(list)));
    auto change = [](TLayer& layer, int id, const std::string& value) {
      TStaticSet& data = *layer.GetData();
      ASSERT_TRUE(data.Locate("ID", id));
      data.Edit();
      data.FieldByName("Код")->SetAsString(value);
      data.Post();
    };
    // Carries the number of the round, so a search in the table cannot hit a value from an earlier
    // round.
    const std::string mine = "стало " + std::to_string(round);
    change(*header, row, mine);
    change(*joined, other, "связанный " + std::to_string(round));
    TStaticSet& data = *header->GetData();
    const int inserted = NewID();
    data.Append();
    data.FieldByName("ID")->SetAsInteger(inserted);
    data.FieldByName("LayerRef")->SetAsInteger(LayerId);
    data.FieldByName("Код")->SetAsString("новая " + std::to_string(round));
    data.Post();
    const std::string before = Table();
    const std::string pendingHeader = Pending(*header), pendingJoined = Pending(*joined);
    Events.clear();

    // Both ways open a transaction that is not the save's own; they differ in how it is ended
    // below.
    if (c.Explicit)
      ASSERT_TRUE(QueryManager->StartTransaction());
    else
      QueryManager->BeginUpdates();
    header->Save();
    // Written in the owner's transaction, nothing committed, nothing accepted or announced.
    EXPECT_EQ(Table(), before);
    EXPECT_TRUE(QueryManager->InTransaction());
    EXPECT_TRUE(header->UpdatesPending());
    EXPECT_TRUE(joined->UpdatesPending());
    EXPECT_EQ(std::count(Events.begin(), Events.end(), "H:ПослеСохраненияИзменений"), 0);
    EXPECT_EQ(std::count(Events.begin(), Events.end(), "J:ПослеСохраненияИзменений"), 0);
    // Meanwhile the edits are written once: no second save, no cancel, no further edit.
    Statements.clear();
    const std::string refusal =
        "Изменения слоя \"Сохранение.ВнутриЧужой\" записаны в транзакции, которая ещё не "
        "завершена: сохранить их можно после её завершения.";
    try {
      header->Save();
      ADD_FAILURE() << "saved twice";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(), refusal);
    }
    // The joined layer was written in the same transaction and is closed in the same way, although
    // its own Save was never called.
    EXPECT_THROW(joined->Save(), EBaseException);
    EXPECT_THROW(header->Cancel(), EBaseException);
    // An edit made now would be in neither the statements already sent nor the values to be
    // restored, so the data set refuses it.
    EXPECT_THROW(data.Edit(), std::exception);
    EXPECT_TRUE(DataStatements().empty());

    // Only the end of the transaction decides. On commit the layers accept their changes and raise
    // the success event, once each.
    if (c.Commit) {
      if (c.Explicit)
        QueryManager->EndTransaction(true);
      else
        EXPECT_TRUE(QueryManager->EndUpdates());
      const std::string after = Table();
      EXPECT_NE(after.find(mine), std::string::npos);
      EXPECT_NE(after.find("связанный " + std::to_string(round)), std::string::npos);
      // The two modifies keep the number of rows, so the one extra line is the inserted record.
      EXPECT_EQ(std::count(after.begin(), after.end(), '\n'),
                std::count(before.begin(), before.end(), '\n') + 1);
      EXPECT_FALSE(header->UpdatesPending());
      EXPECT_FALSE(joined->UpdatesPending());
      EXPECT_EQ(std::count(Events.begin(), Events.end(), "H:ПослеСохраненияИзменений"), 1);
      EXPECT_EQ(std::count(Events.begin(), Events.end(), "J:ПослеСохраненияИзменений"), 1);
      EXPECT_EQ(list->Count(), 0);
      // The header's row holds what was stored, its row version included.
      EXPECT_EQ(LayerRows(*header).front(), StoredRows(LayerId).front());
    } else {
      if (c.Explicit)
        QueryManager->EndTransaction(false);
      else {
        // RollBack does not close the unit of work: EndUpdates is still needed to bring the depth
        // back to zero, and it answers false.
        QueryManager->RollBack(true);
        EXPECT_FALSE(QueryManager->EndUpdates());
      }
      EXPECT_EQ(Table(), before);
      EXPECT_EQ(Pending(*header), pendingHeader);
      EXPECT_EQ(Pending(*joined), pendingJoined);
      EXPECT_EQ(std::count(Events.begin(), Events.end(), "H:ОшибкаСохраненияИзменений"), 1);
      EXPECT_EQ(std::count(Events.begin(), Events.end(), "H:ПослеСохраненияИзменений"), 0);
      // The row versions are those read: the edits save now, not refused as another user's.
      header->Save();
      EXPECT_NE(Table().find(mine), std::string::npos);
      EXPECT_FALSE(header->UpdatesPending());
      EXPECT_FALSE(joined->UpdatesPending());
    }
    EXPECT_FALSE(QueryManager->InTransaction());
    EXPECT_EQ(QueryManager->UpdatesDepth(), 0);
    // The layer takes edits again and saves them on its own.
    change(*header, row, "потом " + std::to_string(round));
    header->Save();
    EXPECT_NE(Table().find("потом " + std::to_string(round)), std::string::npos);
  }
}

TEST_F(LayerSaveTest, ADateTimeFieldIsStoredAsItsDayNumberAndReadBackToTheMicrosecond) {
  LayerId = Builder->AddLayer("Сохранение.Дата", "Слой Сохранение.Дата");
  Builder->AddField(LayerId, Spec("Код", "STRFIELD00", 3, 1, 100));
  Builder->AddField(LayerId, Spec("Момент", "DATEFIELD00", 11, 2));
  auto stored = [&](int id) {
    TSqlParams p;
    p.SetParam("id", id);
    Ref<TStaticSet> rows = Faulty->OpenQuery("select DATEFIELD00 from LayerData where ID = @id", p);
    // Anything but exactly one row gives -1, which neither of the two expected values can equal.
    return rows->RecordCount() == 1 ? rows->Fields(0)->AsFloat() : -1.0;
  };
  // 14.12.2026 10:11:12.123456 and 01.03.1901 23:59:59.999999: the day number with the fraction
  // of the day that the column keeps.
  const double first = 46370.0 + (10 * 3600 + 11 * 60 + 12.123456) / 86400.0;
  // One microsecond before midnight: rounding to a coarser step would turn the value into the next
  // day, 427.
  const double second = 426.0 + (86400 - 0.000001) / 86400.0;
  Ref<TLayer> layer = OpenLayer(QueryManager);
  TStaticSet& data = *layer->GetData();
  const int id = NewID();
  data.Append();
  data.FieldByName("ID")->SetAsInteger(id);
  data.FieldByName("LayerRef")->SetAsInteger(LayerId);
  data.FieldByName("Код")->SetAsString("дата");
  data.FieldByName("Момент")->SetAsDateTime(TDateTime{first});
  data.Post();
  layer->Save();
  // An exact comparison of doubles, without a tolerance: the column must return the very value
  // that was set.
  EXPECT_EQ(stored(id), first);
  // A modify (its row-version condition included) and a re-read give the same value.
  ASSERT_TRUE(data.Locate("ID", id));
  // The save above has read the new row version back into the record, so this one passes its check
  // without a reread.
  data.Edit();
  data.FieldByName("Момент")->SetAsDateTime(TDateTime{second});
  data.Post();
  layer->Save();
  EXPECT_EQ(stored(id), second);
  Ref<TLayer> reread = OpenLayer(QueryManager);
  ASSERT_TRUE(reread->GetData()->Locate("ID", id));
  EXPECT_EQ(reread->GetData()->FieldByName("Момент")->AsDateTime().Value, second);
  // A value cleared is stored as null.
  reread->GetData()->Edit();
  reread->GetData()->FieldByName("Момент")->Clear();
  reread->GetData()->Post();
  reread->Save();
  // The modifies changed the one row and did not add another.
  EXPECT_EQ(StoredRows(LayerId).size(), 1u);
  TSqlParams p;
  p.SetParam("id", id);
  EXPECT_TRUE(Faulty->OpenQuery("select DATEFIELD00 from LayerData where ID = @id", p)
                  ->Fields(0)
                  ->IsNull());
}

TEST_F(LayerSaveTest, InWorkplaceModeASaveChecksTheValuesItReadAndOverwritesNoOtherUsersChange) {
  // The workplace's layers carry no row version: the statements find the row by the values the
  // record read. A row another user changed or deleted since is refused with the stale-data
  // message and the edit stays pending; over a fresh read the same edit saves once.
  MakeLayer("Сохранение.Рабочееместо");
  const int changed = Builder->AddRow(LayerId, {{"STRFIELD00", "было"}});
  const int deleted = Builder->AddRow(LayerId, {{"STRFIELD00", "удалят"}});
  const int untouched = Builder->AddRow(LayerId, {{"STRFIELD00", "своё"}});
  // Switched before the layer is opened, since the description is made for the mode in force: the
  // layer then has no "RVersion" field.
  Uhostsystem::SetWorkplaceMode(true);
  // The mode is process-wide, so it is reset however the case ends.
  struct TBack {
    ~TBack() { Uhostsystem::SetWorkplaceMode(false); }
  } back;
  Ref<TLayer> layer = OpenLayer(QueryManager);
  TStaticSet& data = *layer->GetData();
  EXPECT_EQ(data.FindField("RVersion"), nullptr);
  TSqlParams p;
  p.SetParam("a", changed);
  p.SetParam("b", deleted);
  // Both foreign changes come after the layer has read its rows, so it still holds "было" and
  // "удалят".
  Faulty->ExecQuery("update LayerData set STRFIELD00 = 'чужое' where ID = @a", p);
  Faulty->ExecQuery("delete from LayerData where ID = @b", p);
  const std::string stale =
      "Возможно, другой пользователь уже изменил или удалил сохраняемые данные.";
  // The update meets two kinds of mismatch: a row whose value differs from the one read, and a row
  // that is no longer there.
  for (int id : {changed, deleted}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(data.Locate("ID", id));
    data.Edit();
    data.FieldByName("Код")->SetAsString("моё");
    data.Post();
    try {
      layer->Save();
      ADD_FAILURE() << "a stale row was written";
    } catch (const ELayerSaveError& e) {
      EXPECT_NE(std::string(e.what()).find(stale), std::string::npos) << e.what();
    }
    EXPECT_TRUE(layer->UpdatesPending());
    EXPECT_NE(Table().find("|чужое|"), std::string::npos) << "the other user's change is kept";
    // The refused edit would otherwise stay in the change log and make the next save fail for the
    // wrong reason.
    layer->CancelUpdates();
  }
  // Blobs are not compared, but their row is checked by its other fields: a blob edit of the row
  // another user changed is refused as well.
  ASSERT_TRUE(data.Locate("ID", changed));
  data.Edit();
  // Only the blob is edited here. The stored "Код" no longer has the value this layer read, which
  // is enough to refuse the write.
  data.FieldByName("Картинка")->SetAsString("картинка");
  data.Post();
  EXPECT_THROW(layer->Save(), ELayerSaveError);
  EXPECT_TRUE(layer->UpdatesPending());
  layer->CancelUpdates();
  // A row nobody else changed saves as before.
  ASSERT_TRUE(data.Locate("ID", untouched));
  data.Edit();
  data.FieldByName("Код")->SetAsString("правка");
  data.Post();
  layer->Save();
  EXPECT_NE(Table().find("|правка|"), std::string::npos);
  // Read again, the changed row takes the edit, once.
  Ref<TLayer> fresh = OpenLayer(QueryManager);
  TStaticSet& again = *fresh->GetData();
  ASSERT_TRUE(again.Locate("ID", changed));
  EXPECT_EQ(again.FieldByName("Код")->AsString(), "чужое");
  again.Edit();
  again.FieldByName("Код")->SetAsString("моё");
  again.Post();
  fresh->Save();
  EXPECT_FALSE(fresh->UpdatesPending());
  EXPECT_NE(Table().find("|моё|"), std::string::npos);
  EXPECT_EQ(Table().find("|чужое|"), std::string::npos);
}

// `last` carries the heading written last from one call to the next, so the caller must pass the
// same two strings each time.
TEST(LayerSavePipelineTest, GatheredErrorsAreHeadedOncePerRecordAndSeparatedByABlankLine) {
  std::string text, last;
  Ulayersavepipeline::AppendError(text, last, "[Запись ID=1]", "первая");
  // The heading equals the last one, so only a blank line and the text are added. The third call
  // brings a new heading and is set off by two blank lines.
  Ulayersavepipeline::AppendError(text, last, "[Запись ID=1]", "вторая");
  Ulayersavepipeline::AppendError(text, last, "[Запись ID=2]", "третья");
  EXPECT_EQ(text, "[Запись ID=1]\r\nпервая\r\n\r\nвторая\r\n\r\n\r\n[Запись ID=2]\r\nтретья");
}

}  // namespace
