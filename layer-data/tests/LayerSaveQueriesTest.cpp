// Saving layer records through the save-query builders, driven per record from the data set's
// change log: inserts, modifies with the row-version check, deletes and dummy deletes, blob rows,
// long texts over several columns, re-reads after a write and batched system-field changes.
#include <gtest/gtest.h>

#include "layer-data/LayerDataAccess.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-data/tests/LayerDataTestSupport.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"

namespace {

// A test makes a layer, reads its description, opens the rows and wraps description and data set
// in a save target. Save then turns the data set's change log into statements, asking Queries for
// the statements of each change kind, and Column and BlobRows look at the database directly, past
// the data set under test.
class LayerSaveQueriesTest : public TLayerDataTest {
 protected:
  // The field mix reaches every builder: a plain text, a number, two memo fields and a text over
  // three columns, whose 3072 characters are three chunks of 1024. Both memo fields are needed to
  // show that one record can gain one blob while losing another.
  int MakeLayer(const std::string& alias) {
    const int id = Builder->AddLayer(alias, "Слой " + alias);
    Builder->AddField(id, Spec("Код", "STRFIELD00", 3, 1, 100));
    Builder->AddField(id, Spec("Сумма", "FLOATFIELD00", 2, 2));
    Builder->AddField(id, Spec("Картинка", "BLOB2", 16, 2));
    Builder->AddField(id, Spec("Примечание", "INTFIELD05", 17, 2));
    Builder->AddField(id, Spec("Текст", "STRFIELD20,STRFIELD21,STRFIELD22", 3, 2, 3072));
    return id;
  }

  //! Opens the layer's rows into a fresh data set.
  Ref<TStaticSet> Open(const Ref<ILayerDescription>& description, int layerId) {
    // The fields must exist before OpenData runs, since it fills a data set that is already
    // shaped.
    Ref<TStaticSet> data = LayerDataSet(description);
    TLayerDataAccess(QueryManager.get())
        .OpenData(description, *data, Where({"ld.LayerRef = ?", {Variant(layerId)}}));
    return data;
  }

  //! The queries of one record status, built by the builders of that status and ordered.
  std::vector<Ref<IUpdateQuery>> Queries(const Ref<ILayerSaveTarget>& target, int status) {
    // Status 2 is an insert and 4 a modify; any other status takes the delete branch. The order
    // inside these lists is only the order in which queries arrive, as the priority sort below
    // decides the order of execution.
    std::vector<Ref<IController>> builders;
    if (status == 2) {
      builders = {MakeRef<TCreateInsertQueryForLayer>(),
                  MakeRef<TCreateUpdateAfterModifyQuery>(
                      "CreaterUser,CreateDate,UpdaterUser,UpdateDate,RVersion"),
                  MakeRef<TModifyQueryForLongStrings>(), MakeRef<TCreateBlobQueries>()};
    } else if (status == 4) {
      builders = {MakeRef<TCreateModifyQueryForLayer>(),
                  MakeRef<TCreateUpdateAfterModifyQuery>("RVersion,UpdaterUser,UpdateDate"),
                  MakeRef<TModifyQueryForLongStrings>(), MakeRef<TCreateBlobQueries>()};
    } else {
      builders = {MakeRef<TCreateDeleteQueryForLayer>(), MakeRef<TCreateBlobQueries>(),
                  MakeRef<TModifyDeleteQueryForDummyDelete>()};
    }
    Ref<IParamValues> collection = MakeRef<TParamValues>();
    // Every builder gets the same params object and adds its queries to the one collection inside
    // it, so the results are read from the collection and not from Perform.
    Ref<IParamValues> params = TParamValues::Create({{"Слой", Ref<IInterface>(target)},
                                                     {"Запросы", Ref<IInterface>(collection)},
                                                     {"СтатусЗаписи", status}});
    for (const Ref<IController>& b : builders) b->Perform(params);
    std::vector<Ref<IUpdateQuery>> arrived, ordered;
    for (int i = 0; i < collection->Count(); ++i)
      arrived.push_back(Supports<IUpdateQuery>(collection->Get_ValueByIndex(i).AsInterface()));
    Uqueryobjects::InsertUpdateQueriesByPriority(arrived, ordered);
    return ordered;
  }

  //! Writes every pending change of the data set in one unit of work; answers success.
  bool Save(const Ref<ILayerSaveTarget>& target) {
    // A false result or an exception leaves before Commit and CommitUpdates, so the data set still
    // holds its pending changes after a failed save. Tests that go on with the same data set must
    // cancel them first.
    TStaticSet& data = *target->GetSaveData();
    std::map<int, std::vector<Ref<IUpdateQuery>>> byStatus;
    TUpdateBlock block(*QueryManager);
    for (int i = 0; i < data.ChangeCount(); ++i) {
      const int kind = data.ChangeKind(i);
      // Queries are built once per change kind and reused for each record of that kind, so nothing
      // specific to one record may be fixed while building. The map lives for one call, so the
      // next save builds its queries afresh.
      if (!byStatus.count(kind)) byStatus[kind] = Queries(target, kind);
      TRecordBuffer record = data.ChangeRecord(i);
      // Both the current record and its image before the edit are handed over, because a statement
      // may need new values as well as old ones.
      if (!Uqueryobjects::ProcessUpdateQueries(
              byStatus[kind], Uqueryobjects::RecordVariant(record),
              Uqueryobjects::RecordVariant(data.OldImageOf(record))))
        return false;
    }
    block.Commit();
    // The log is emptied only after the database commit; the other way round, a failed commit
    // would lose the edits.
    data.CommitUpdates();
    return true;
  }

  // The key is drawn before the insert, so a test knows which row to look for afterwards.
  int NewID() { return static_cast<int>(QueryManager->GetGenValue("G_Shared")); }

  int BlobRows(int recordId) {
    TSqlParams p;
    p.SetParam("r", recordId);
    Ref<TStaticSet> rows =
        QueryManager->OpenQuery("select ValueIndex from LayerBlobs where RecordID = @r", p);
    return rows->RecordCount();
  }

  // A null value comes back as an empty text and a missing row as the marker text, so a test can
  // tell a cleared column from a deleted record. The column name has to be part of the SQL text,
  // since a parameter can only stand for a value; hence the identifier check.
  std::string Column(int recordId, const std::string& column) {
    TSqlParams p;
    p.SetParam("r", recordId);
    Ref<TStaticSet> rows = QueryManager->OpenQuery(
        "select " + Usqlscript::CheckIdentifier(column) + " v from LayerData where ID = @r", p);
    return rows->RecordCount() == 1 ? rows->FieldByName("v")->AsString() : "<нет записи>";
  }

  // The letters mix one, two and three bytes in UTF-8: eight characters take 16 bytes, so 2500
  // characters take 5000. Code that cut chunks by bytes instead of characters would give wrong
  // lengths or split a letter.
  static std::string LongText(int characters) {
    std::string text;
    const char* letters[] = {"а", "б", "в", "г", "д", "Ж", "x", "№"};
    for (int i = 0; i < characters; ++i) text += letters[i % 8];
    return text;
  }
};

TEST_F(LayerSaveQueriesTest, InsertModifyDeleteRoundTripWithBlobsAndLongTexts) {
  const int layerId = MakeLayer("Запись.Полный");
  Ref<TLayerDescription> description = Describe(layerId);
  Ref<TStaticSet> data = Open(description, layerId);
  auto target = MakeRef<TLayerSaveTarget>(description, data, QueryManager.get());

  const std::string text = LongText(2500);
  const int id = NewID();
  data->Append();
  data->FieldByName("ID")->SetAsInteger(id);
  data->FieldByName("LayerRef")->SetAsInteger(layerId);
  // The quote, semicolon and dashes would break a statement that had the value pasted into its
  // text; the text must come back unchanged.
  data->FieldByName("Код")->SetAsString("O'Brien; -- «код»");
  data->FieldByName("Сумма")->SetAsFloat(10.25);
  data->FieldByName("Картинка")->SetAsString("картинка");
  data->FieldByName("Текст")->SetAsString(text);
  data->Post();
  ASSERT_TRUE(Save(target));

  // Chunks of 1024, 1024 and 452 characters; the record's server-side columns were re-read.
  EXPECT_EQ(Text::Length(Column(id, "STRFIELD20")), 1024u);
  EXPECT_EQ(Text::Length(Column(id, "STRFIELD21")), 1024u);
  EXPECT_EQ(Text::Length(Column(id, "STRFIELD22")), 452u);
  EXPECT_EQ(Column(id, "INTFIELD05"), "3");  // the second blob keeps its index in its column
  // Only the first memo field was filled; the null one gets no row.
  EXPECT_EQ(BlobRows(id), 1);
  ASSERT_TRUE(data->Locate("ID", id));
  EXPECT_FALSE(data->FieldByName("CreateDate")->IsNull());

  Ref<TStaticSet> reread = Open(description, layerId);
  ASSERT_TRUE(reread->Locate("ID", id));
  EXPECT_EQ(reread->FieldByName("Код")->AsString(), "O'Brien; -- «код»");
  EXPECT_EQ(reread->FieldByName("Текст")->AsString(), text);
  EXPECT_EQ(reread->FieldByName("Картинка")->AsString(), "картинка");
  EXPECT_TRUE(reread->FieldByName("Примечание")->IsNull());

  // Modify: the first blob to null deletes its row, the second from null inserts one, a short
  // text writes empty chunks.
  reread->Edit();
  reread->FieldByName("Картинка")->Clear();
  reread->FieldByName("Примечание")->SetAsString("примечание");
  reread->FieldByName("Текст")->SetAsString("коротко");
  reread->Post();
  // The edits now sit in the log of the reread data set, and a target is bound to the data set it
  // was made with, so the first target would not see them.
  auto target2 = MakeRef<TLayerSaveTarget>(description, reread, QueryManager.get());
  ASSERT_TRUE(Save(target2));
  Ref<TStaticSet> third = Open(description, layerId);
  ASSERT_TRUE(third->Locate("ID", id));
  EXPECT_TRUE(third->FieldByName("Картинка")->IsNull());
  EXPECT_EQ(third->FieldByName("Примечание")->AsString(), "примечание");
  // The earlier text filled three columns. Had the second and third kept their old chunks, they
  // would be read back behind the short text.
  EXPECT_EQ(third->FieldByName("Текст")->AsString(), "коротко");
  // The count is again one, but it is another row: the first field's row went and the second
  // field's row came.
  EXPECT_EQ(BlobRows(id), 1);

  // A changed blob updates its row; a second save after the re-read row version passes too.
  reread->Edit();
  reread->FieldByName("Примечание")->SetAsString("другое примечание");
  reread->Post();
  ASSERT_TRUE(Save(target2));
  EXPECT_EQ(BlobRows(id), 1);

  // Delete removes the record and every blob row of it.
  ASSERT_TRUE(reread->Locate("ID", id));
  reread->Delete();
  ASSERT_TRUE(Save(target2));
  EXPECT_EQ(Column(id, "ID"), "<нет записи>");
  EXPECT_EQ(BlobRows(id), 0);
}

TEST_F(LayerSaveQueriesTest, TheQueriesFollowAChangeOfTheDescriptionBetweenTwoSaves) {
  // The builders read the description's fields once for all the layers made from it (kept beside
  // the description): a column changed in the description meanwhile is written by the next save.
  const int layerId = MakeLayer("Запись.СменаСтолбца");
  Ref<TLayerDescription> description = Describe(layerId);
  Ref<TStaticSet> data = Open(description, layerId);
  auto target = MakeRef<TLayerSaveTarget>(description, data, QueryManager.get());
  // Each call leaves one pending insert. As a successful save empties the log, every Save below
  // writes just the row added before it.
  auto addRow = [&](double sum) {
    const int id = NewID();
    data->Append();
    data->FieldByName("ID")->SetAsInteger(id);
    data->FieldByName("LayerRef")->SetAsInteger(layerId);
    data->FieldByName("Код")->SetAsString("К" + std::to_string(id));
    data->FieldByName("Сумма")->SetAsFloat(sum);
    data->Post();
    return id;
  };
  const int first = addRow(15);
  ASSERT_TRUE(Save(target));
  const int second = addRow(25);
  ASSERT_TRUE(Save(target));  // the same description, the same columns
  // Find also moves the description to the field it finds, and GetCurrentField on the next line
  // relies on that position.
  ASSERT_TRUE(description->GetFieldsDescription()->Find("Сумма"));
  description->GetFieldsDescription()->GetCurrentField()->SetDBName("FLOATFIELD01");
  const int third = addRow(35);
  ASSERT_TRUE(Save(target));
  // The first two rows keep their sums in the old column, because changing the description does
  // not move stored data. For the third row the old column must be empty, which shows that the sum
  // was redirected and not written twice.
  EXPECT_EQ(Column(first, "FLOATFIELD00"), "15");
  EXPECT_EQ(Column(second, "FLOATFIELD00"), "25");
  EXPECT_EQ(Column(third, "FLOATFIELD00"), "");
  EXPECT_EQ(Column(third, "FLOATFIELD01"), "35");
}

TEST_F(LayerSaveQueriesTest, ModifyOfARowAnotherConnectionChangedOrDeletedFails) {
  const int layerId = MakeLayer("Запись.Версии");
  const int changed = Builder->AddRow(layerId, {{"STRFIELD00", "первый"}});
  const int deleted = Builder->AddRow(layerId, {{"STRFIELD00", "второй"}});
  Ref<TLayerDescription> description = Describe(layerId);
  Ref<TStaticSet> data = Open(description, layerId);
  auto target = MakeRef<TLayerSaveTarget>(description, data, QueryManager.get());

  // The second connection acts after the rows were opened, so the data set holds versions that are
  // out of date by the time it saves.
  Ref<TQueryManager> other = SharedTestDatabase().Connect();
  TSqlParams p;
  p.SetParam("a", changed);
  p.SetParam("b", deleted);
  // This update does not set RVersion itself, so the test counts on the database raising it with
  // the change.
  other->ExecQuery("update LayerData set STRFIELD00 = 'чужое' where ID = @a", p);
  other->ExecQuery("delete from LayerData where ID = @b", p);

  // A changed row and a deleted row must fail alike: in both cases the versioned write finds no
  // matching row, and the message names both causes.
  for (int id : {changed, deleted}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(data->Locate("ID", id));
    data->Edit();
    data->FieldByName("Код")->SetAsString("моё");
    data->Post();
    try {
      Save(target);
      ADD_FAILURE() << "stale data saved";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(),
                "Не удалось сохранить данные слоя: \"Слой Запись.Версии\". Возможно, "
                "другой пользователь уже изменил или удалил сохраняемые данные.");
    }
    // Without this the refused change would stay in the log, and the next Save would try it again
    // and fail on the wrong record.
    data->CancelUpdates();
  }
  EXPECT_EQ(Column(changed, "STRFIELD00"), "чужое");

  // With the check switched off the change goes through.
  Uglobalvars::SystemProperties()->Set("Платформа.ОтключитьКонтрольАктуальностиДанных", "1");
  // The data set was not reopened, so it still holds the outdated version; only the switched-off
  // check lets this save pass.
  ASSERT_TRUE(data->Locate("ID", changed));
  data->Edit();
  data->FieldByName("Код")->SetAsString("моё");
  data->Post();
  // An EXPECT and not an ASSERT, so that a false answer still reaches the next line, which
  // restores the property shared with other tests.
  EXPECT_TRUE(Save(target));
  Uglobalvars::SystemProperties()->Set("Платформа.ОтключитьКонтрольАктуальностиДанных", "");
  EXPECT_EQ(Column(changed, "STRFIELD00"), "моё");
}

TEST_F(LayerSaveQueriesTest, EachRecordIsOneStatementThatChecksItsVersionAndReadsBackTheRest) {
  // The layer has no memo field and no text over several columns, since those could need
  // statements of their own and spoil the count of one.
  const int layerId = Builder->AddLayer("Запись.Один", "Слой Запись.Один");
  Builder->AddField(layerId, Spec("Код", "STRFIELD00", 3, 1, 100));
  const int row = Builder->AddRow(layerId, {{"STRFIELD00", "было"}});
  Ref<TLayerDescription> description = Describe(layerId);
  Ref<TStaticSet> data = Open(description, layerId);
  auto target = MakeRef<TLayerSaveTarget>(description, data, QueryManager.get());
  // It has to come before the log is switched on, or its statement would be counted with the first
  // save.
  QueryManager->GetServerKind();  // the dialect probe, asked once per connection
  LogStatements();

  // One round would not show that the version is read back. Round 1 raises it to 1, and round 2
  // passes only if the record now holds that 1 to check against, after which it is 2.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(data->Locate("ID", row));
    data->Edit();
    data->FieldByName("Код")->SetAsString("раз " + std::to_string(round));
    data->Post();
    // Column reads through the same QueryManager, so its selects from the previous round are in
    // the log too.
    Statements.clear();
    ASSERT_TRUE(Save(target));
    ASSERT_EQ(Statements.size(), 1u);
    EXPECT_EQ(Statements[0].rfind("update LayerData set", 0), 0u) << Statements[0];
    // With a plain equals sign a null version would match no row, not even an unchanged one; this
    // comparison treats two nulls as equal.
    EXPECT_NE(Statements[0].find("RVersion is not distinct from ?"), std::string::npos);
    EXPECT_NE(Statements[0].find("returning RVersion, UpdaterUser, UpdateDate"), std::string::npos);
    // The record holds what the database holds now: the next save passes its check.
    ASSERT_TRUE(data->Locate("ID", row));
    EXPECT_EQ(data->FieldByName("RVersion")->AsString(), Column(row, "RVersion"));
    EXPECT_EQ(data->FieldByName("RVersion")->AsInteger(), round);
    EXPECT_FALSE(data->FieldByName("UpdateDate")->IsNull());
  }

  const int id = NewID();
  data->Append();
  data->FieldByName("ID")->SetAsInteger(id);
  data->FieldByName("LayerRef")->SetAsInteger(layerId);
  data->Post();
  Statements.clear();
  ASSERT_TRUE(Save(target));
  ASSERT_EQ(Statements.size(), 1u);
  EXPECT_NE(Statements[0].find("returning CreaterUser, CreateDate, UpdaterUser, UpdateDate"),
            std::string::npos)
      << Statements[0];
  ASSERT_TRUE(data->Locate("ID", id));
  EXPECT_FALSE(data->FieldByName("CreateDate")->IsNull());

  // The cursor is still on the inserted record. Its delete checks the version as well, so it
  // succeeds only if the insert left the record with the version the database holds.
  data->Delete();
  Statements.clear();
  ASSERT_TRUE(Save(target));
  ASSERT_EQ(Statements.size(), 1u);
  EXPECT_NE(Statements[0].find("RVersion is not distinct from ?"), std::string::npos);
  EXPECT_EQ(Column(id, "ID"), "<нет записи>");
}

TEST_F(LayerSaveQueriesTest, AChangeCommittedBetweenTheCheckAndTheWriteIsNeverOverwritten) {
  // Another connection commits its change just before this save's write reaches the server
  // (after any check this save made): the write must find the row changed, not overwrite it.
  const int layerId = MakeLayer("Запись.Гонка");
  Ref<TLayerDescription> description = Describe(layerId);
  Ref<TQueryManager> other = SharedTestDatabase().Connect();
  const std::string stale = Ulayersave::StaleDataMessage("Слой Запись.Гонка");
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "delete" : "modify");
    const int row = Builder->AddRow(layerId, {{"STRFIELD00", "было"}, {"FLOATFIELD00", 1}});
    // Opened anew in each pass, the data set holds the current version when Save starts, so a
    // check made ahead of the write would find nothing wrong.
    Ref<TStaticSet> data = Open(description, layerId);
    auto target = MakeRef<TLayerSaveTarget>(description, data, QueryManager.get());
    ASSERT_TRUE(data->Locate("ID", row));
    if (remove) {
      data->Delete();
    } else {
      data->Edit();
      data->FieldByName("Код")->SetAsString("моё");
      data->Post();
    }
    bool interfered = false;
    // The log callback serves as a hook into the middle of Save: it sees the statement text before
    // the write takes effect and changes the same row through the other connection.
    QueryManager->SetStatementLog([&](const std::string& sql) {
      const bool write =
          sql.rfind("update LayerData", 0) == 0 || sql.rfind("delete from LayerData", 0) == 0;
      // Other statements pass through, and the flag limits the interference to the first write.
      if (!write || interfered) return;
      interfered = true;
      TSqlParams p;
      p.SetParam("id", row);
      other->ExecQuery("update LayerData set STRFIELD00 = 'чужое', FLOATFIELD00 = 2 where ID = @id",
                       p);
    });
    try {
      Save(target);
      ADD_FAILURE() << "the other connection's change was overwritten";
    } catch (const ERowVersionError& e) {
      EXPECT_EQ(e.Message(), stale);
    }
    // The callback refers to variables of this loop pass, so it must be removed before they go out
    // of scope.
    QueryManager->SetStatementLog(nullptr);
    // Without this a save that failed for some other reason, before any write, could look like a
    // caught conflict.
    EXPECT_TRUE(interfered);
    EXPECT_EQ(Column(row, "STRFIELD00"), "чужое");
    EXPECT_EQ(Column(row, "FLOATFIELD00"), "2");
    // The refused change is still in the log, because Save never got as far as CommitUpdates.
    EXPECT_TRUE(data->UpdatesPending());
  }
}

TEST_F(LayerSaveQueriesTest, ALongTextThatItsColumnsCannotHoldIsRefusedNotCut) {
  const int layerId = Builder->AddLayer("Запись.Длинный", "Слой Запись.Длинный");
  Builder->AddField(layerId, Spec("Код", "STRFIELD00", 3, 1, 100));
  // The declared 3000 is more than the two columns hold, 2 x 1024 = 2048. The data set itself
  // takes up to 4096 for such a field, so the limit is met only while saving.
  Builder->AddField(layerId, Spec("Текст", "STRFIELD20,STRFIELD21", 3, 2, 3000));
  const int row = Builder->AddRow(layerId, {{"STRFIELD00", "запись"}});
  Ref<TLayerDescription> description = Describe(layerId);
  Ref<TStaticSet> data = Open(description, layerId);
  auto target = MakeRef<TLayerSaveTarget>(description, data, QueryManager.get());
  // The lengths are the exact limit, one character above it, and the declared size, which is
  // refused too because the columns decide.
  const struct {
    int Length;
    bool Fits;
  } cases[] = {{2048, true}, {2049, false}, {3000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Length);
    // Taken anew for each case: after the first one it is the saved text of 2048 characters, which
    // both refused saves must leave whole, with no chunk overwritten.
    const std::string before = Column(row, "STRFIELD20") + Column(row, "STRFIELD21");
    ASSERT_TRUE(data->Locate("ID", row));
    data->Edit();
    data->FieldByName("Текст")->SetAsString(LongText(c.Length));
    data->Post();
    if (c.Fits) {
      ASSERT_TRUE(Save(target));
      EXPECT_EQ(Column(row, "STRFIELD20") + Column(row, "STRFIELD21"), LongText(c.Length));
      continue;
    }
    try {
      Save(target);
      ADD_FAILURE() << "text cut to what the columns hold";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(),
                "Текст поля \"Текст\" слоя \"Запись.Длинный\" не помещается в "
                "столбцы базы данных: " +
                    std::to_string(c.Length) +
                    " символов при наибольшей длине 2048. Изменения не сохранены.");
    }
    EXPECT_EQ(Column(row, "STRFIELD20") + Column(row, "STRFIELD21"), before);
    data->CancelUpdates();
  }
}

TEST_F(LayerSaveQueriesTest, DummyDeleteMarksRecordsWithFuid) {
  const int layerId = MakeLayer("Запись.Фиктивное");
  const int plain = Builder->AddRow(layerId, {{"STRFIELD00", "без FUID"}});
  const int marked = Builder->AddRow(layerId, {{"STRFIELD00", "с FUID"}, {"FUID", 77}});
  Ref<TLayerDescription> description = Describe(layerId);
  Ref<TStaticSet> data = Open(description, layerId);
  // The last argument turns on dummy deletion: a record with a FUID is kept and marked, one
  // without is really deleted.
  auto target = MakeRef<TLayerSaveTarget>(description, data, QueryManager.get(), true);
  for (int id : {plain, marked}) {
    ASSERT_TRUE(data->Locate("ID", id));
    data->Delete();
  }
  // Both records are deletes and share one set of queries, so the choice between removing and
  // marking has to be made per record, when the queries run.
  ASSERT_TRUE(Save(target));
  EXPECT_EQ(Column(plain, "ID"), "<нет записи>");
  EXPECT_EQ(Column(marked, "IsDeleted"), "1");

  // A record with a FUID that another user changed meanwhile is not marked.
  const int changed = Builder->AddRow(layerId, {{"STRFIELD00", "с FUID"}, {"FUID", 78}});
  // The new row is not in the earlier data set, and the target has to be rebuilt because it is
  // bound to that data set.
  data = Open(description, layerId);
  target = MakeRef<TLayerSaveTarget>(description, data, QueryManager.get(), true);
  TSqlParams p;
  p.SetParam("id", changed);
  SharedTestDatabase().Connect()->ExecQuery(
      "update LayerData set STRFIELD00 = 'чужое' where ID = @id", p);
  ASSERT_TRUE(data->Locate("ID", changed));
  data->Delete();
  EXPECT_THROW(Save(target), ERowVersionError);
  // Empty means the row is still there without a mark; a removed row would give the marker text.
  EXPECT_EQ(Column(changed, "IsDeleted"), "");
}

TEST_F(LayerSaveQueriesTest, SystemFieldsOfManyRecordsInBatches) {
  const int layerId = MakeLayer("Запись.Каскад");
  std::vector<int> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(Builder->AddRow(layerId, {{"DocStateRef", 1}}));
  Ref<TLayerDescription> description = Describe(layerId);
  Ref<TStaticSet> data = Open(description, layerId);
  auto target = MakeRef<TLayerSaveTarget>(description, data, QueryManager.get());

  std::string ids;
  // These ids need not exist, since the batches built from them are only measured and never run.
  for (int i = 0; i < 2500; ++i) ids += (ids.empty() ? "" : ",") + std::to_string(1000000 + i);
  auto batches = Ulayersave::GenerateModifySystemFieldsQuery(
      target, {"DocStateRef"}, TParamValues::Create({{"DocStateRef", 5}}), "", ids);
  ASSERT_EQ(batches.size(), 3u);
  const std::vector<size_t> sizes = {1024, 1024, 452};
  // An id may sit among the condition's own parameters or among those of its SQL, so the two
  // counts are added: 1024 + 1024 + 452 = 2500.
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(Uqueryobjects::CollectConditionParams(batches[i]->GetCondition()).size() +
                  batches[i]->GetCondition()->GetSQL(skInterBase).Params.size(),
              sizes[i]);
  // The versions are matched to the ids, so two versions for three ids are refused while building,
  // before anything is written.
  EXPECT_THROW(
      Ulayersave::GenerateModifySystemFieldsQuery(target, {"DocStateRef"}, nullptr, "1,2", "1,2,3"),
      EBaseException);
  EXPECT_TRUE(Ulayersave::GenerateModifySystemFieldsQuery(target, {}, nullptr, "", ids).empty());

  // Run one for the real rows: a given value, then an empty text that writes NULL.
  const std::string real = std::to_string(rows[0]) + "," + std::to_string(rows[1]);
  for (const Variant& value : {Variant(5), Variant("")}) {
    auto queries = Ulayersave::GenerateModifySystemFieldsQuery(
        target, {"DocStateRef"}, TParamValues::Create({{"DocStateRef", value}}), "", real);
    ASSERT_EQ(queries.size(), 1u);
    // Empty variants stand in place of a record, as these queries already carry their values and
    // ids. No versions were given either, so the second pass can write rows that the first has
    // just changed.
    EXPECT_TRUE(Uqueryobjects::ProcessUpdates(queries[0], Variant(), Variant()));
    EXPECT_EQ(Column(rows[0], "DocStateRef"), value.AsString() == "" ? "" : "5");
    EXPECT_EQ(Column(rows[2], "DocStateRef"), "1");
  }

  // With row versions: 0 accepts the rows' versions read as 0 or null; once another change
  // raised them, the same versions are stale and nothing is written.
  const std::string third = std::to_string(rows[2]);
  auto checked = Ulayersave::GenerateModifySystemFieldsQuery(
      target, {"DocStateRef"}, TParamValues::Create({{"DocStateRef", 7}}), "0", third);
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_TRUE(Uqueryobjects::ProcessUpdateQueries({checked[0]}, Variant(), Variant()));
  EXPECT_EQ(Column(rows[2], "DocStateRef"), "7");
  // Building with an outdated version works; the mismatch shows only when the query runs against
  // the row, which the write of 7 has changed.
  auto stale = Ulayersave::GenerateModifySystemFieldsQuery(
      target, {"DocStateRef"}, TParamValues::Create({{"DocStateRef", 8}}), "0", third);
  EXPECT_THROW(Uqueryobjects::ProcessUpdateQueries({stale[0]}, Variant(), Variant()),
               EBaseException);
  EXPECT_EQ(Column(rows[2], "DocStateRef"), "7");
}

TEST_F(LayerSaveQueriesTest, BuildersAreConnectedToTheLayerEvents) {
  struct Case {
    const char* name;
    bool readOnly;
    bool blobs;
    std::vector<std::string> insert, remove;
  };
  // The expected names are compared in order, so they also fix the order of connection. The first
  // case has blobs and long texts yet expects nothing, which shows that read-only outweighs the
  // fields.
  const std::vector<Case> cases = {
      {"read-only layer", true, true, {}, {}},
      {"plain layer",
       false,
       false,
       {"TCreateInsertQueryForLayer", "TCreateModifyQueryForDetailsLayer",
        "TCreateUpdateAfterModifyQuery"},
       {"TCreateDeleteQueryForLayer"}},
      {"layer with blobs and long texts",
       false,
       true,
       {"TCreateInsertQueryForLayer", "TCreateModifyQueryForDetailsLayer",
        "TCreateUpdateAfterModifyQuery", "TModifyQueryForLongStrings", "TCreateBlobQueries"},
       {"TCreateDeleteQueryForLayer", "TCreateBlobQueries"}},
  };
  // The counter gives each layer its own alias, and being static it goes on counting if the test
  // is repeated in one process.
  static int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string alias = "Запись.События" + std::to_string(++n);
    const int id = Builder->AddLayer(alias, alias, "LayerData", 1000000, false, c.readOnly);
    Builder->AddField(id, Spec("Код", "STRFIELD00", 3, 1, 100));
    if (c.blobs) {
      Builder->AddField(id, Spec("Картинка", "BLOB1", 16, 2));
      Builder->AddField(id, Spec("Текст", "STRFIELD20,STRFIELD21", 3, 2, 2048));
    }
    auto layer = MakeRef<TEventedObject>();
    Ulayersave::ConnectLayerSaveQueryControllers(layer, Describe(id));
    auto names = [&](const char* event) {
      std::vector<std::string> result;
      // An event without a delegate gives an empty list, just like one without listeners, which is
      // what the read-only case expects.
      if (Ref<IControllerDelegate> d = layer->Get_Delegate(event))
        for (int i = 0; i < d->Get_ListenerCount(); ++i)
          result.push_back(Supports<IObject>(d->Get_Listener(i))->GetClass()->ClassName());
      return result;
    };
    EXPECT_EQ(names("ФормированиеЗапросовНаВставку"), c.insert);
    EXPECT_EQ(names("ФормированиеЗапросовНаУдаление"), c.remove);
    // Only this case has a blob builder, the fifth insert listener (index 4) and the second delete
    // listener (index 1); in the others these positions do not exist.
    if (c.blobs && !c.readOnly) {
      Ref<IControllerDelegate> insert = layer->Get_Delegate("ФормированиеЗапросовНаВставку");
      Ref<IControllerDelegate> remove = layer->Get_Delegate("ФормированиеЗапросовНаУдаление");
      EXPECT_TRUE(insert->Get_Listener(4) == remove->Get_Listener(1));  // one instance
    }
  }
}

}  // namespace
