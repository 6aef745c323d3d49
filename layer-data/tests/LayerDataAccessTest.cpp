// Opening layer data: the select a layer's description gives, rows, blobs and composite texts
// read back from the database, bound restriction values, grouping and the refusals of select
// lists and aggregates that do not name what the layer offers.
#include <gtest/gtest.h>

#include "layer-data/JoinQueryManager.h"
#include "layer-data/LayerDataAccess.h"
#include "layer-data/LayerDataSupport.h"
#include "layer-data/tests/LayerDataTestSupport.h"
#include "layer-model/MetadataCache.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"

namespace {

class LayerDataAccessTest : public TLayerDataTest {
 protected:
  //! A layer with a key text, a sum, a blob at BLOB3, a blob indexed by its own column and a
  //! composite long text over two columns.
  int MakeLayer(const std::string& alias) {
    const int id = Builder->AddLayer(alias, "Слой " + alias);
    Builder->AddField(id, Spec("Код", "STRFIELD00", 3, 1, 100));
    Builder->AddField(id, Spec("Сумма", "FLOATFIELD00", 2, 2));
    // The digit in BLOB3 is the value index itself: the blob's text is the LayerBlobs row with
    // ValueIndex 3.
    Builder->AddField(id, Spec("Картинка", "BLOB3", 16, 2));
    // This blob has no fixed index: INTFIELD05 of each row holds the ValueIndex under which its
    // text is stored.
    Builder->AddField(id, Spec("Примечание", "INTFIELD05", 17, 2));
    // The two columns are parts of one text, in the order listed; the 2048 characters are split at
    // 1024.
    Builder->AddField(id, Spec("Текст", "STRFIELD10,STRFIELD11", 3, 2, 2048));
    return id;
  }
  // A blob is found by record and index together. The index must be 3 for Картинка and the number
  // in the record's own INTFIELD05 for Примечание, otherwise the field reads as null.
  void AddBlob(int recordId, int index, const std::string& value) {
    TSqlParams p;
    p.SetParam("r", recordId);
    p.SetParam("i", index);
    p.SetParam("v", value);
    QueryManager->ExecQuery(
        "insert into LayerBlobs (RecordID, ValueIndex, ValueData) values "
        "(@r, @i, @v)",
        p);
  }
  // One value for each "?", in the order of the text. `ld` is the alias the layer select gives
  // LayerData; the filter keeps rows of other layers in the shared table out of a test.
  static TSQLCondition LayerRefIs(int layerId) {
    return TSQLCondition{"ld.LayerRef = ?", {Variant(layerId)}};
  }
};

TEST_F(LayerDataAccessTest, SelectJoinsBlobsByTheirValueIndexes) {
  const int id = MakeLayer("Данные.Блобы");
  Ref<TLayerDescription> description = Describe(id);
  const std::string sql = Ulayerdataaccess::BuildLayerSelect(description, {});
  // rfind with position 0 matches at the very start of the text, so this checks a prefix: the
  // layer's alias as an SQL comment, then the select with its distinct placeholder.
  EXPECT_EQ(sql.rfind("/*Данные.Блобы*/\r\nselect@pDistinct\r\n", 0), 0u) << sql;
  // BLOB3 fixes the counter at 3; the next blob takes 4 and its index from its own column.
  EXPECT_NE(sql.find("left join LayerBlobs lb3 on ((lb3.RecordID = ld.ID) and (lb3.ValueIndex = "
                     "3))"),
            std::string::npos)
      << sql;
  EXPECT_NE(sql.find("left join LayerBlobs lb4 on ((lb4.RecordID = ld.ID) and (lb4.ValueIndex = "
                     "ld.INTFIELD05))"),
            std::string::npos)
      << sql;
  EXPECT_NE(sql.find("lb3.ValueData BLOB3,"), std::string::npos);
  // The blob's value goes out under the name of the field's column, so INTFIELD05 in the result is
  // the text and not the index stored in the table.
  EXPECT_NE(sql.find("lb4.ValueData INTFIELD05,"), std::string::npos);
  // The parts of a composite text are selected as separate columns; the merge rule checked below
  // is what puts them together.
  EXPECT_NE(sql.find("    ld.STRFIELD10,\r\n    ld.STRFIELD11,"), std::string::npos);
  EXPECT_NE(sql.find("from\r\n    LayerData ld\r\n"), std::string::npos);
  // Without a request passed in, the placeholders for joins and filter stay in the text, to be
  // replaced later.
  EXPECT_NE(sql.find("@pJoins @pFilter"), std::string::npos);
  EXPECT_EQ(sql.find("GROUP BY"), std::string::npos);

  // The template maps each field to its source column, with "+" between the parts of a composite
  // one.
  const std::string merge = Ulayerdataaccess::BuildLayerGroupTemplate(description, false, nullptr);
  EXPECT_NE(merge.find("Текст=STRFIELD10+STRFIELD11"), std::string::npos) << merge;
  EXPECT_NE(merge.find("Код=STRFIELD00"), std::string::npos);
  EXPECT_NE(merge.back(), ';');
}

TEST_F(LayerDataAccessTest, ReadsRowsBlobsAndCompositeTextsWithCyrillicIntact) {
  const int id = MakeLayer("Данные.Чтение");
  std::string longText;
  // Gives 1700 characters: 10 pieces of 18 and 80 of 19. That is more than one column of 1024
  // takes and less than the field's 2048, so both columns are needed.
  for (int i = 0; i < 90; ++i) longText += "Длинный текст №" + std::to_string(i) + "; ";
  ASSERT_GT(Text::Length(longText), 1024u);
  ASSERT_LT(Text::Length(longText), 2048u);
  // Positions count characters from 1, not bytes: the first column gets 1 to 1024, the second the
  // remaining 676. A cut by bytes could split a Cyrillic letter.
  const std::string first = Text::Copy(longText, 1, 1024);
  const std::string second = Text::CopyFrom(longText, 1025);
  const int row1 = Builder->AddRow(id, {{"STRFIELD00", "Первый"},
                                        {"FLOATFIELD00", 12.5},
                                        {"INTFIELD05", 4},
                                        {"STRFIELD10", first},
                                        {"STRFIELD11", second}});
  const int row2 = Builder->AddRow(id, {{"STRFIELD00", "Второй"}, {"FLOATFIELD00", 1.0}});
  AddBlob(row1, 3, "картинка");
  // The 4 is the value written to INTFIELD05 of this row. That number links the blob, not the 4 in
  // the join's alias lb4, which comes from a counter in the select.
  AddBlob(row1, 4, "примечание к записи");

  Ref<TLayerDescription> description = Describe(id);
  Ref<TStaticSet> data = LayerDataSet(description);
  TLayerDataAccess access(QueryManager.get());
  TLayerSelectRequest request;
  request.Filter = LayerRefIs(id);
  access.OpenData(description, *data, request);

  ASSERT_EQ(data->RecordCount(), 2);
  // The records are found by ID, so the test does not depend on the order in which the rows
  // arrive.
  ASSERT_TRUE(data->Locate("ID", row1));
  EXPECT_EQ(data->FieldByName("Код")->AsString(), "Первый");
  EXPECT_DOUBLE_EQ(data->FieldByName("Сумма")->AsFloat(), 12.5);
  EXPECT_EQ(data->FieldByName("Картинка")->AsString(), "картинка");
  EXPECT_EQ(data->FieldByName("Примечание")->AsString(), "примечание к записи");
  EXPECT_EQ(data->FieldByName("Текст")->AsString(), longText);
  EXPECT_EQ(data->FieldByName("LayerRef")->AsInteger(), id);
  ASSERT_TRUE(data->Locate("ID", row2));
  // The second row has no blobs and no text parts. The left joins still keep it: the blob field is
  // null and the composite text reads as an empty string.
  EXPECT_TRUE(data->FieldByName("Картинка")->IsNull());
  EXPECT_EQ(data->FieldByName("Текст")->AsString(), "");
  // The data set keeps the select template, and its rows are unmodified.
  EXPECT_NE(data->GetSQLScript().find("@pFilter"), std::string::npos);
  EXPECT_FALSE(data->UpdatesPending());
}

//! The rows of a layer the way a merge puts them into a data set: the select into a set of its
//! own, then the layer's merge rule into `target`.
void MergeLayerRows(TQueryManager& queryManager, const Ref<ILayerDescription>& description,
                    int layerId, TStaticSet& target) {
  // The select is a template with placeholders. This route fills them by hand: no distinct, no
  // joins, and the layer restriction in place of the filter, with the ID bound as @l.
  std::string sql = Ulayerdataaccess::BuildLayerSelect(description, {});
  sql = Text::StringReplace(sql, "@pDistinct", "");
  sql = Text::StringReplace(sql, "@pJoins @pFilter", " where ld.LayerRef = @l");
  TSqlParams params;
  params.SetParam("l", layerId);
  Ref<TStaticSet> rows = queryManager.OpenQuery(sql, params);
  target.Open();
  // The rule joins the keys clause and the layer's field mapping; the rows go from the set of the
  // select into `target`, which was opened before.
  target.GroupData(*rows, "keys=*;" + Ulayerdataaccess::BuildLayerGroupTemplate(description, false,
                                                                                nullptr, &target));
}

//! Every field of every record as text, records in the order of their ID.
std::vector<std::string> RecordTexts(TStaticSet& set) {
  // Sorting by ID makes the lists of two sets comparable whatever order their rows were read in.
  set.SetIndexFieldNames("ID");
  std::vector<std::string> rows;
  for (set.First(); !set.Eof(); set.Next()) {
    std::string row;
    for (int i = 0; i < set.FieldCount(); ++i) {
      TField* f = set.Fields(i);
      // Null gets a mark of its own; as plain text it could look the same as an empty string.
      row += f->FieldName() + "=" + (f->IsNull() ? "<null>" : f->AsString()) + "; ";
    }
    rows.push_back(row);
  }
  return rows;
}

// Reads the same rows by two routes, the direct fetch of OpenData and a select followed by
// GroupData, and compares them field by field.
TEST_F(LayerDataAccessTest, FetchStraightIntoTheSetGivesWhatTheMergeGives) {
  const int id = Builder->AddLayer("Данные.Прямо", "Прямо");
  Builder->AddField(id, Spec("Код", "STRFIELD00", 3, 1, 100));
  Builder->AddField(id, Spec("Сумма", "FLOATFIELD00", 2, 2));
  Builder->AddField(id, Spec("Номер", "INTFIELD00", 1, 2));
  Builder->AddField(id, Spec("Дата", "INTFIELD01", 5, 2));
  Builder->AddField(id, Spec("Заметка", "STRFIELD01", 3, 2, 20));
  // Rows with every kind of value and null, and system columns written as well.
  for (int i = 0; i < 40; ++i) {
    // The different divisors vary which columns are left null from row to row. Row 0 has no code,
    // sum, number or date, but a note, a version of 0 and a natural key; row 1 has the code "код
    // 1", -5.75, 997 and 20240102, and no note.
    std::vector<std::pair<std::string, Variant>> row;
    if (i % 3) row.emplace_back("STRFIELD00", "код " + std::to_string(i));
    if (i % 4) row.emplace_back("FLOATFIELD00", i * 1.25 - 7);
    if (i % 5) row.emplace_back("INTFIELD00", i * 1000 - 3);
    if (i % 2) row.emplace_back("INTFIELD01", 20240101 + i);
    if (i % 7 == 0) row.emplace_back("STRFIELD01", "Ёж");
    if (i % 6 == 0) row.emplace_back("RVersion", i);
    if (i % 9 == 0) row.emplace_back("NaturalKey", "ключ" + std::to_string(i));
    Builder->AddRow(id, row);
  }
  Ref<TLayerDescription> description = Describe(id);
  Ref<TStaticSet> fetched = LayerDataSet(description);
  TLayerDataAccess(QueryManager.get()).OpenData(description, *fetched, Where(LayerRefIs(id)));
  Ref<TStaticSet> merged = LayerDataSet(description);
  MergeLayerRows(*QueryManager, description, id, *merged);

  // The count comes first, because two empty sets would also compare as equal.
  ASSERT_EQ(fetched->RecordCount(), 40);
  EXPECT_EQ(RecordTexts(*fetched), RecordTexts(*merged));
  EXPECT_FALSE(fetched->UpdatesPending());
}

//! Counts the pump hook's calls and refuses the records of odd index.
struct TPumpCounter {
  std::vector<std::pair<int, int>> calls;  // (index, count)
  // Static, because the event holds a function pointer and an object pointer; `self` leads back to
  // the counter. Answering false drops the record from the set.
  static bool Hook(void* self, TStaticSet&, TRecordHandle, int index, int count) {
    static_cast<TPumpCounter*>(self)->calls.emplace_back(index, count);
    return index % 2 == 0;
  }
};

TEST_F(LayerDataAccessTest, FetchRunsThePumpHookOnEveryRecordAndDropsWhatItRefuses) {
  const int id = Builder->AddLayer("Данные.Закачка", "Закачка");
  Builder->AddField(id, Spec("Номер", "INTFIELD00", 1, 1));
  for (int i = 0; i < 5; ++i) Builder->AddRow(id, {{"INTFIELD00", i}});
  Ref<TLayerDescription> description = Describe(id);
  Ref<TStaticSet> data = LayerDataSet(description);
  TPumpCounter counter;
  data->OnPumpRecord = TPumpRecordEvent{&TPumpCounter::Hook, &counter};
  TLayerDataAccess(QueryManager.get()).OpenData(description, *data, Where(LayerRefIs(id)));
  // The index is the position among the fetched rows and goes on over refused ones; the count is
  // the number fetched, 5, not the number kept.
  EXPECT_EQ(counter.calls,
            (std::vector<std::pair<int, int>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}));
  // Indexes 0, 2 and 4 are kept. The relation under the set must agree, so a refused record leaves
  // nothing behind there.
  EXPECT_EQ(data->RecordCount(), 3);
  EXPECT_EQ(data->Relation().RecordCount(), 3);
  EXPECT_FALSE(data->Eof());  // the cursor stands on the first record
}

TEST_F(LayerDataAccessTest, AReadShowsItsRowsInBatchesAndStopsWhereItsProgressHookSays) {
  const int id = Builder->AddLayer("Данные.Пачками", "Пачками");
  Builder->AddField(id, Spec("Номер", "INTFIELD00", 1, 1));
  const int rows = 450;  // two whole batches and a part
  TSqlParams p;
  p.SetParam("Layer", id);
  p.SetParam("Count", rows);
  // One recursive statement writes the rows: n counts from 1 to @Count and the G_Shared generator
  // supplies the IDs. Firebird limits the depth of a recursion to 1024, so `rows` must stay below
  // that.
  QueryManager->ExecQuery(
      "insert into LayerData (ID, LayerRef, INTFIELD00) "
      "with recursive n (i) as (select 1 from rdb$database union all "
      "select i + 1 from n where i < @Count) "
      "select gen_id(G_Shared, 1), @Layer, i from n",
      p);
  Ref<TLayerDescription> description = Describe(id);
  struct TProgress {
    int stopAt = 0;                  // the call that answers false (0: none)
    std::vector<int> rows, visible;  // per call: rows told, rows visible in the set
    static bool Hook(void* self, TStaticSet& data, int rows) {
      auto* p = static_cast<TProgress*>(self);
      p->rows.push_back(rows);
      p->visible.push_back(data.RecordCount());
      // The size after the push is the number of the call, counted from 1, so a stopAt of 0 never
      // matches and the read goes to its end.
      return static_cast<int>(p->rows.size()) != p->stopAt;
    }
  };
  const int batch = static_cast<int>(TQueryManager::kProgressRows);
  struct TCase {
    const char* Name;
    int StopAt;
    bool PumpHook;
    std::vector<int> Told;
    int Kept;  // the pump hook keeps the records of even index
    bool Partial;
  };
  // Progress is told at whole batches: the last rows, 450 less two batches, cause no call. A stop
  // keeps the batch just told of and marks the set partial. With a pump hook there are no progress
  // calls, so stopAt 1 has no effect: 450 rows are read and 225 kept.
  for (const TCase& c : {TCase{"to the end", 0, false, {batch, 2 * batch}, rows, false},
                         TCase{"stopped at the first batch", 1, false, {batch}, batch, true},
                         TCase{"a pump hook reads at once", 1, true, {}, rows / 2, false}}) {
    SCOPED_TRACE(c.Name);
    Ref<TStaticSet> data = LayerDataSet(description);
    // The events carry bare pointers to these two locals, so they must live as long as a read can
    // call the hooks.
    TProgress progress{c.StopAt, {}, {}};
    data->OnLoadProgress = TLoadProgressEvent{&TProgress::Hook, &progress};
    TPumpCounter counter;
    if (c.PumpHook) data->OnPumpRecord = TPumpRecordEvent{&TPumpCounter::Hook, &counter};
    TLayerDataAccess(QueryManager.get()).OpenData(description, *data, Where(LayerRefIs(id)));
    EXPECT_EQ(progress.rows, c.Told);
    // The set already shows as many records as the hook is told of, so a hook may use the rows
    // during the read.
    EXPECT_EQ(progress.visible, c.Told) << "the rows told of are visible";
    EXPECT_EQ(data->RecordCount(), c.Kept);
    EXPECT_EQ(data->Partial(), c.Partial);
    // The layer's constant field is filled in every row kept.
    int withRef = 0;
    for (data->First(); !data->Eof(); data->Next())
      withRef += data->FieldByName("LayerRef")->AsInteger() == id ? 1 : 0;
    EXPECT_EQ(withRef, c.Kept);
    // A new read of the same set reads everything again and is whole.
    data->OnLoadProgress = {};
    data->OnPumpRecord = {};
    TLayerDataAccess(QueryManager.get()).OpenData(description, *data, Where(LayerRefIs(id)));
    // A total of 450 also shows that the rows of the first read were replaced and not added to.
    EXPECT_EQ(data->RecordCount(), rows);
    EXPECT_FALSE(data->Partial());
  }
}

TEST_F(LayerDataAccessTest, RestrictionValuesAreBoundNeverSpliced) {
  const int id = MakeLayer("Данные.Параметры");
  // The texts hold quotes, SQL and the marks of the template itself: a value with "@pFilter" and
  // "?" must not be taken for a placeholder or a parameter.
  const std::vector<std::string> hostile = {"O'Brien", "x' or '1'='1",
                                            "'; delete from LayerData; --", "@pFilter ? \"q\""};
  for (const std::string& text : hostile) Builder->AddRow(id, {{"STRFIELD00", text}});
  Builder->AddRow(id, {{"STRFIELD00", "обычный"}});
  Ref<TLayerDescription> description = Describe(id);
  TLayerDataAccess access(QueryManager.get());
  LogStatements();
  for (const std::string& text : hostile) {
    Ref<TStaticSet> data = LayerDataSet(description);
    TLayerSelectRequest request;
    request.Filter = {"ld.LayerRef = ? and ld.STRFIELD00 = ?", {Variant(id), Variant(text)}};
    // Emptied for each text, so that the count of one below covers this open alone.
    Statements.clear();
    access.OpenData(description, *data, request);
    // Exactly the one row with that text comes back, so the value reached the database unchanged;
    // the next checks show that it travelled as a parameter.
    EXPECT_EQ(ColumnTexts(*data, "Код"), std::vector<std::string>{text});
    ASSERT_EQ(Statements.size(), 1u);
    EXPECT_EQ(Statements[0].find(text), std::string::npos) << Statements[0];
    EXPECT_NE(Statements[0].find("ld.STRFIELD00 = ?"), std::string::npos) << Statements[0];
  }
  // Every row is still there.
  Ref<TStaticSet> all = LayerDataSet(description);
  access.OpenData(description, *all, Where(LayerRefIs(id)));
  // Four hostile texts and one ordinary row.
  EXPECT_EQ(all->RecordCount(), 5);
}

TEST_F(LayerDataAccessTest, TheSelectOfEveryFieldFollowsChangesOfTheFields) {
  const int id = Builder->AddLayer("Данные.Поля", "Поля");
  Builder->AddField(id, Spec("Код", "STRFIELD00", 3, 1, 100));
  Builder->AddField(id, Spec("Сумма", "FLOATFIELD00", 2, 2));
  // STRFIELD01 is filled although no field uses it yet; the end of the test points the field Код
  // at it.
  Builder->AddRow(id, {{"STRFIELD00", "старый"}, {"STRFIELD01", "новый"}, {"FLOATFIELD00", 2.5}});
  Ref<TLayerDescription> description = Describe(id);
  TLayerDataAccess access(QueryManager.get());
  // Each open's select is the one the description gives as it stands then.
  const auto open = [&](const TLayerSelectRequest& request) {
    Ref<TStaticSet> data = LayerDataSet(description);
    access.OpenData(description, *data, request);
    EXPECT_EQ(data->GetSQLScript(),
              Ulayerdataaccess::BuildLayerSelect(description,
                                                 Ulayerdata::ReadFieldInfos(description), request));
    return data;
  };
  // The second round opens with nothing changed and must give the same result as the first.
  for (int again = 0; again < 2; ++again)
    EXPECT_EQ(ColumnTexts(*open(Where(LayerRefIs(id))), "Код"), std::vector<std::string>{"старый"});
  // A field list between two opens of every field takes its own select.
  TLayerSelectRequest listed = Where(LayerRefIs(id));
  listed.Fields = "Код";
  // Сумма is outside the list, so it stays null although the row holds 2.5; the open after it,
  // without a list, must read the value again.
  EXPECT_TRUE(open(listed)->FieldByName("Сумма")->IsNull());
  EXPECT_EQ(open(Where(LayerRefIs(id)))->FieldByName("Сумма")->AsFloat(), 2.5);
  // A data set of other fields, between opens of the layer's own: a field the description does
  // not name takes the selected column of its name, in that set only.
  for (int again = 0; again < 2; ++again) {
    Ref<TStaticSet> wider = LayerDataSet(description);
    // The extra field is named after a column, not after a field of the layer. It and Сумма both
    // take their value from FLOATFIELD00.
    wider->CreateField("FLOATFIELD00", ftFloat);
    access.OpenData(description, *wider, Where(LayerRefIs(id)));
    EXPECT_EQ(wider->FieldByName("FLOATFIELD00")->AsFloat(), 2.5);
    EXPECT_EQ(wider->FieldByName("Сумма")->AsFloat(), 2.5);
    Ref<TStaticSet> own = open(Where(LayerRefIs(id)));
    // The extra field belongs to the wider set alone; it must not show up in a set made from the
    // description afterwards.
    EXPECT_EQ(own->FindField("FLOATFIELD00"), nullptr);
    EXPECT_EQ(own->FieldByName("Сумма")->AsFloat(), 2.5);
  }
  // The field takes another column.
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  // Find moves the fields description to the record of Код, and the edit below applies to that
  // record. The same description object is then used to open again, so the new column must be
  // taken up without a new Describe.
  ASSERT_TRUE(fields->Find("Код"));
  fields->Edit();
  fields->SetDBName("STRFIELD01");
  fields->Post();
  EXPECT_EQ(ColumnTexts(*open(Where(LayerRefIs(id))), "Код"), std::vector<std::string>{"новый"});
}

TEST_F(LayerDataAccessTest, InListOfSixHundredValuesInThreeChunks) {
  const int id = Builder->AddLayer("Данные.Список", "Список");
  Builder->AddField(id, Spec("Номер", "INTFIELD00", 1, 1));
  // The stored numbers are 0, 100 and so on to 900; the list covers 0 to 599, so six of the ten
  // rows match.
  for (int i = 0; i < 10; ++i) Builder->AddRow(id, {{"INTFIELD00", i * 100}});
  // The restriction as the field condition controller splits it: chunks of 255, 255 and 90.
  std::vector<Ref<IDocCondition>> chunks;
  // The starts are 0, 255 and 510; the last chunk ends at min(600, 765) = 600.
  for (int start = 0; start < 600; start += 255) {
    std::vector<Variant> items;
    for (int v = start; v < std::min(600, start + 255); ++v) items.push_back(v);
    Ref<TConditionOperand> field = TConditionOperand::Field("Номер");
    chunks.push_back(
        TDocCondition::Create(coIn, {field, TConditionOperand::List(Variant::ArrayOf(items))}));
  }
  ASSERT_EQ(chunks.size(), 3u);
  // The chunks are nested in pairs, (first or second) or third, so binding and parameter
  // collection have to go down through groups inside groups.
  Ref<IDocCondition> condition = TDocCondition::Create(
      coOr, {TConditionOperand::Group(TDocCondition::Create(
                 coOr, {TConditionOperand::Group(chunks[0]), TConditionOperand::Group(chunks[1])})),
             TConditionOperand::Group(chunks[2])});
  Ref<TLayerDescription> description = Describe(id);
  Ulayerdata::BindConditionToLayer(description, condition);
  TSQLCondition sql = condition->GetSQL(skInterBase);
  ASSERT_EQ(sql.Params.size(), 600u);
  // The parentheses are needed because "and" binds tighter than "or": without them the layer
  // restriction would cover just the first part of the list.
  sql.Text = "ld.LayerRef = ? and (" + sql.Text + ")";
  // Its "?" now stands first in the text, so its value must be first among the parameters.
  sql.Params.insert(sql.Params.begin(), Variant(id));

  Ref<TStaticSet> data = LayerDataSet(description);
  TLayerDataAccess access(QueryManager.get());
  LogStatements();
  access.OpenData(description, *data, Where(sql));
  EXPECT_EQ(ColumnTexts(*data, "Номер"),
            (std::vector<std::string>{"0", "100", "200", "300", "400", "500"}));
  ASSERT_EQ(Statements.size(), 1u);
  // 600 values of the list and one for the layer, in a single statement.
  EXPECT_EQ(std::count(Statements[0].begin(), Statements[0].end(), '?'), 601);
}

TEST_F(LayerDataAccessTest, GroupListSumsAndNumbersRowsWithoutID) {
  const int id = MakeLayer("Данные.Группы");
  Builder->AddRow(id, {{"STRFIELD00", "А"}, {"FLOATFIELD00", 1.5}});
  Builder->AddRow(id, {{"STRFIELD00", "А"}, {"FLOATFIELD00", 2.0}});
  Builder->AddRow(id, {{"STRFIELD00", "Б"}, {"FLOATFIELD00", 4.0}});
  Ref<TLayerDescription> description = Describe(id);
  TLayerSelectRequest request;
  request.Filter = LayerRefIs(id);
  request.Fields = "Код, Сумма";
  request.GroupFields = "Код";
  request.SetAggregate("Сумма", "sum");
  const std::string sql = Ulayerdataaccess::BuildLayerSelect(description, request);
  // A listed field without an aggregate of its own is wrapped in MAX, which within a group by that
  // field gives the group's value. Each expression keeps the column's name, so the set can still
  // assign it to the field.
  EXPECT_NE(sql.find("MAX(ld.STRFIELD00) as STRFIELD00, sum(ld.FLOATFIELD00) as FLOATFIELD00"),
            std::string::npos)
      << sql;
  EXPECT_NE(sql.find("\r\n GROUP BY ld.STRFIELD00"), std::string::npos) << sql;

  Ref<TStaticSet> data = LayerDataSet(description);
  data->SetIndexFieldNames("Код");
  TLayerDataAccess(QueryManager.get()).OpenData(description, *data, request);
  EXPECT_EQ(ColumnTexts(*data, "Код"), (std::vector<std::string>{"А", "Б"}));
  // Group А is 1.5 + 2.0 = 3.5, shown with a decimal comma; Б has the single row of 4.
  EXPECT_EQ(ColumnTexts(*data, "Сумма"), (std::vector<std::string>{"3,5", "4"}));
  // A grouped row stands for several records and has no ID of its own, so the rows are numbered
  // from 1. The texts are sorted because the set is ordered by Код, not by that number.
  std::vector<std::string> ids = ColumnTexts(*data, "ID");
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));
}

TEST_F(LayerDataAccessTest, GroupingWithoutListTakesMaxOfSystemFields) {
  const int id = MakeLayer("Данные.Группировка");
  Ref<TLayerDescription> description = Describe(id);
  TLayerSelectRequest request;
  // Grouping is asked for without naming fields, so the select groups by the layer's own columns
  // and takes system ones such as ID through max.
  request.Grouping = true;
  const std::string sql = Ulayerdataaccess::BuildLayerSelect(description, request);
  EXPECT_NE(sql.find("    max(ld.ID) as ID,"), std::string::npos) << sql;
  // The finds below start at this position, so a column that appears just in the select list does
  // not count as grouped.
  const size_t groupBy = sql.find("GROUP BY");
  ASSERT_NE(groupBy, std::string::npos);
  EXPECT_NE(sql.find("ld.STRFIELD00", groupBy), std::string::npos);
  EXPECT_NE(sql.find("ld.FLOATFIELD00", groupBy), std::string::npos);
  // ID is unique for a row; grouping by it would leave each row a group of its own.
  EXPECT_EQ(sql.find("ld.ID", groupBy), std::string::npos);
}

TEST_F(LayerDataAccessTest, RefusesListsAndAggregatesTheLayerDoesNotOffer) {
  const int id = MakeLayer("Данные.Отказы");
  Ref<TLayerDescription> description = Describe(id);
  struct Case {
    const char* name;
    TLayerSelectRequest request;
  };
  // The cases cover a subselect in the list, a column name where a field name is expected, an
  // expression instead of an aggregate's name, a condition beside a valid field, and a blob as a
  // grouping key. One bad entry refuses the whole request.
  std::vector<Case> cases(5);
  cases[0] = {"select list with SQL", {}};
  cases[0].request.Fields = "Код, (select first 1 Password from DBUsers)";
  cases[1] = {"select list with a column name", {}};
  cases[1].request.Fields = "STRFIELD00";
  cases[2] = {"unknown aggregate", {}};
  cases[2].request.SetAggregate("Сумма", "sum(ld.ID)+max");
  cases[3] = {"group by unknown field", {}};
  cases[3].request.GroupFields = "Код,1=1";
  cases[4] = {"group by a blob", {}};
  cases[4].request.GroupFields = "Картинка";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TStaticSet> data = LayerDataSet(description);
    EXPECT_THROW(TLayerDataAccess(QueryManager.get()).OpenData(description, *data, c.request),
                 ELayerSelectError);
    // The refusal must not leave the set open and empty, which could pass for a layer without
    // rows.
    EXPECT_FALSE(data->Active());
  }
}

TEST_F(LayerDataAccessTest, WithoutQueryManagerFailsAndLeavesTheSetClosed) {
  Ref<TLayerDescription> description = Describe(MakeLayer("Данные.БезБазы"));
  Ref<TStaticSet> data = LayerDataSet(description);
  // The set is opened beforehand, so the check at the end shows that the failing OpenData closed
  // it, not merely that it was never opened.
  data->Open();
  try {
    // Built without a query manager, so there is no database to read from and the call raises.
    TLayerDataAccess().OpenData(description, *data);
    FAIL() << "no exception";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayerDataAccess.OpenData: объект не соединён с базой данных");
  }
  EXPECT_FALSE(data->Active());
}

//! Counts the warnings shown.
class TWarnings : public TInterfacedObject, public IController {
 public:
  // Stands in for the controller that shows warnings: it records the text parameter, in order of
  // arrival, and displays nothing.
  void Perform(const Ref<IParamValues>& params) override {
    texts.push_back(params->Get_AsString("Текст"));
  }
  std::vector<std::string> texts;
};

TEST_F(LayerDataAccessTest, CompatibilityModeReadsMissingColumnsAsNullWithOneWarningPerOpen) {
  auto controllers = MakeRef<TDynamicObjectFactory>("Контроллеры");
  // The warning is found through the global object factory by name, so the controller has to be
  // registered before the first open.
  Uglobalvars::ObjectFactory()->RegisterChild("System.Controllers", controllers);
  auto warnings = MakeRef<TWarnings>();
  controllers->RegisterInstance("Платформа.Подсказки.ПоказатьПредупреждение",
                                Ref<IInterface>(static_cast<IController*>(warnings.get())));
  Ulayerutils::SetMetadataCache(MakeRef<TMetadataCache>());

  const int id = Builder->AddLayer("Данные.Совместимость", "Совместимость");
  Builder->AddField(id, Spec("Код", "STRFIELD00", 3, 1, 50));
  // LayerData has no column NEWCOLUMN01; the description alone names it.
  Builder->AddField(id, Spec("Новое", "NEWCOLUMN01", 1, 2));
  Builder->AddRow(id, {{"STRFIELD00", "есть"}});
  Ref<TLayerDescription> description = Describe(id);
  TLayerDataAccess access(QueryManager.get());
  for (int open = 1; open <= 2; ++open) {
    Ref<TStaticSet> data = LayerDataSet(description);
    access.OpenData(description, *data, Where(LayerRefIs(id)));
    ASSERT_EQ(data->RecordCount(), 1);
    EXPECT_EQ(data->FieldByName("Код")->AsString(), "есть");
    EXPECT_TRUE(data->FieldByName("Новое")->IsNull());
    // The total grows by one with each open: the warning comes again on the second open of the
    // same description, and just once within an open.
    EXPECT_EQ(warnings->texts.size(), static_cast<size_t>(open));
  }
  EXPECT_EQ(warnings->texts.front(), "Поле NEWCOLUMN01 не найдено в таблице LayerData");
  // Find makes the field the current one; FieldFlags below reads the flags of that field. The flag
  // shows that the missing column is noted in the description, beside the warning.
  ASSERT_TRUE(description->GetFieldsDescription()->Find("Новое"));
  EXPECT_TRUE(description->GetFieldsDescription()->FieldFlags() & lffMissingInDatabase);

  // The metadata cache and the object factory are global, so they are taken down here to keep
  // later tests from seeing them.
  Ulayerutils::SetMetadataCache(nullptr);
  Uglobalvars::FreeGlobalVars();
}

}  // namespace
