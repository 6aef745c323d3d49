// Details saved with their headers, through the real start-up and a test database: the check
// that a detail row's header still exists, the header's document system fields carried to its
// detail rows (in memory and in the database, guarded by row versions), detail rows following a
// changed header key, the long-fields aspect, and a detail kept in another database committing
// together with its header.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "layer-data/DetailSaveQueries.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/references/LayerReferenceCorrect.h"
#include "layer-runtime/save/DetailSystemFields.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/Logging.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/StatementBarrier.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

Variant S(const std::string& text) {
  return Variant(text);
}

TLayer* LayerOf(const Ref<ILayer>& layer) {
  return dynamic_cast<TLayer*>(layer.get());
}

//! Positions a data set on the record of an ID (raises when there is none).
void Seek(TStaticSet& data, int id) {
  if (!data.Locate("ID", Variant(id))) throw EBaseException("нет записи " + std::to_string(id));
}

class DetailSaveTest : public TFaultyDatabaseFixture {
 protected:
  void SetUp() override {
    TFaultyDatabaseFixture::SetUp();
    static int counter = 0;
    Tag = std::to_string(++counter);
    DetailRows.clear();
  }

  //! A layer of LayerData with the system fields a document's rows carry.
  int AddLayer(const std::string& alias) {
    const int id = Builder->AddLayer(alias, "Слой " + alias);
    for (const char* name : {"ID", "LayerRef", "RVersion", "DocStateRef", "FacialAccCls",
                             "AcceptDate", "RejectDate", "DateOpen", "DateClose"})
      Builder->AddField(id, FieldSpec(name, name, 1, 0));
    return id;
  }

  //! A header "Тест.Документ.<tag>" with a code and an owned detail "Строки" (kind 2) of layer
  //! "Тест.Строки.<tag>", whose rows copy the header's ID and code; answers the header's ID.
  void MakeDocument(int detailKind = 2) {
    DetailAlias = "Тест.Строки." + Tag;
    HeaderAlias = "Тест.Документ." + Tag;
    DetailId = AddLayer(DetailAlias);
    Builder->AddField(DetailId, FieldSpec("Заголовок", "INTFIELD00", 1, 2));
    Builder->AddField(DetailId, FieldSpec("КодЗаголовка", "STRFIELD01", 3, 2));
    Builder->AddField(DetailId, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    HeaderId = AddLayer(HeaderAlias);
    Builder->AddField(HeaderId, FieldSpec("Код", "STRFIELD00", 3, 1));
    Builder->AddField(HeaderId, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    TFieldSpec lines = FieldSpec("Строки", "", 14, -1);
    lines.ClsName = DetailAlias;
    const int field = Builder->AddField(HeaderId, lines);
    TSqlParams p;
    p.SetParam("ID", field);
    p.SetParam("Kind", detailKind);
    p.SetParam("Link", std::string("Заголовок=ID,КодЗаголовка=Код"));
    Db()->ExecQuery(
        "update LayerFields set AggregationType = @Kind, LinkedName = @Link where ID = @ID", p);
  }

  //! A folder "Тест.Папка.<tag>" above the document of MakeDocument: its detail "Документы"
  //! (kind 2) holds the documents whose "Папка" is its ID. Folder and document have lock fields.
  void MakeFolder() {
    MakeDocument();
    FolderAlias = "Тест.Папка." + Tag;
    Builder->AddField(HeaderId, FieldSpec("Папка", "INTFIELD01", 1, 2));
    FolderId = AddLayer(FolderAlias);
    Builder->AddField(FolderId, FieldSpec("Код", "STRFIELD00", 3, 1));
    Builder->AddDetailField(FolderId, "Документы", HeaderAlias, "Папка=ID", 2);
  }

  enum class TEdit { Insert, Modify, Delete };
  //! Does `edit` to a detail's rows (the first stored row for a change or a delete).
  static void EditRow(ILayer& detail, TEdit edit) {
    TStaticSet& data = *detail.GetData();
    if (edit == TEdit::Delete) {
      data.First();
      data.Delete();
      return;
    }
    if (edit == TEdit::Modify) {
      data.First();
      data.Edit();
    } else {
      data.Append();
    }
    data.FieldByName("Сумма")->SetValue(Variant(7.0));
    data.Post();
  }

  //! Saves a layer expecting its refusal with an error holding `message`.
  void ExpectRefusal(ILayer& layer, const std::string& message) {
    try {
      LayerOf(Ref<ILayer>(&layer))->Save();
      ADD_FAILURE() << "the save went through";
    } catch (const EBaseException& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }

  //! Saves a detail expecting the refusal of a header row stored locked with its details.
  void ExpectLockedRefusal(ILayer& detail, const std::string& headerAlias, int header) {
    ExpectRefusal(detail,
                  Udetailsavequeries::LockedHeaderMessage(DetailAlias, headerAlias, header));
  }

  //! Appends a header row coded `code` to the opened header layer and one line of sum 1 under
  //! it, `header` and `line` setting what a case changes before each post; answers the new
  //! header's row ID.
  int AppendHeaderWithALine(TLayer& layer, const std::string& code,
                            const std::function<void(TStaticSet&)>& header,
                            const std::function<void(TStaticSet&)>& line) {
    TStaticSet& headers = *layer.GetData();
    headers.Append();
    headers.FieldByName("Код")->SetValue(S(code));
    if (header) header(headers);
    headers.Post();
    const int added = headers.FieldByName("ID")->AsInteger();
    Ref<ILayer> lines = layer.GetDetail("Строки", 0, false);
    TStaticSet& data = *lines->GetData();
    data.Append();
    data.FieldByName("Сумма")->SetValue(Variant(1.0));
    if (line) line(data);
    data.Post();
    return added;
  }

  //! After a refused save of `layer` that inserted the header row `added`: neither the row nor
  //! rows under it are stored, and the layer's changes stay pending.
  void ExpectTheNewHeaderWentBack(TLayer& layer, int added) {
    EXPECT_TRUE(StoredLines(added).empty());
    TSqlParams p;
    p.SetParam("ID", added);
    EXPECT_EQ(
        Db()->OpenQuery("select count(*) from LayerData where ID = @ID", p)->Fields(0)->AsInteger(),
        0)
        << "the header's insert goes back with the refused save";
    EXPECT_TRUE(layer.UpdatesPendingAll());
  }

  //! A stored header row and its detail rows (sums given); answers the header's row ID.
  int StoreDocument(const std::string& code, const std::vector<double>& sums, int state = 1) {
    const int header =
        Builder->AddRow(HeaderId, {{"STRFIELD00", S(code)}, {"DocStateRef", Variant(state)}});
    for (double sum : sums)
      DetailRows.push_back(Builder->AddRow(DetailId, {{"INTFIELD00", Variant(header)},
                                                      {"STRFIELD01", S(code)},
                                                      {"FLOATFIELD00", Variant(sum)},
                                                      {"DocStateRef", Variant(state)}}));
    return header;
  }

  //! The header layer of the document, opened, on the record of `header`.
  Ref<TLayer> OpenHeader(int header) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(HeaderAlias));
    Ref<TLayer> result(LayerOf(layer));
    result->Open();
    Seek(*result->GetData(), header);
    return result;
  }

  //! "ID:state:rversion" of the stored detail rows of a header, in ID order.
  std::vector<std::string> StoredLines(int header) {
    Ref<TQueryManager> observer = SharedTestDatabase().Connect();
    TSqlParams p;
    p.SetParam("L", DetailId);
    p.SetParam("H", header);
    Ref<TStaticSet> rows = observer->OpenQuery(
        "select ID, DocStateRef, RVersion from LayerData where LayerRef = @L and INTFIELD00 = @H "
        "order by ID",
        p);
    std::vector<std::string> lines;
    for (rows->First(); !rows->Eof(); rows->Next())
      lines.push_back(rows->FieldByName("ID")->AsString() + ":" +
                      rows->FieldByName("DocStateRef")->AsString() + ":" +
                      rows->FieldByName("RVersion")->AsString());
    return lines;
  }

  //! The same of the rows held in memory by a detail (all of them, filtered or not).
  static std::vector<std::string> MemoryLines(ILayer& detail) {
    TStaticSet& data = *detail.GetData();
    data.PushView();
    data.ResetView(0x02 | 0x04 | 0x08);
    std::vector<std::pair<int, std::string>> lines;
    for (int i = 0; i < data.RecordCount(); ++i) {
      TRecordBuffer record = data.VisibleRecord(i);
      auto text = [&](const char* name) {
        const Variant v = data.FieldByName(name)->Sector()->GetBufVariant(record);
        return v.IsClear() ? std::string() : v.AsString();
      };
      lines.emplace_back(std::stoi(text("ID")),
                         text("ID") + ":" + text("DocStateRef") + ":" + text("RVersion"));
    }
    data.PopView();
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> result;
    for (auto& line : lines) result.push_back(line.second);
    return result;
  }

  //! The pending changes of a layer: each change-log entry's status and every value.
  static std::string Pending(ILayer& layer) {
    TStaticSet& data = *layer.GetData();
    std::string text;
    for (int i = 0; i < data.ChangeCount(); ++i) {
      TRecordBuffer record = data.ChangeRecord(i);
      text += std::to_string(data.ChangeKind(i)) + ":";
      for (int f = 0; f < data.Relation().SectorCount(); ++f) {
        const Variant v = data.Relation().GetSector(f)->GetBufVariant(record);
        text += (v.IsClear() ? std::string("<null>") : v.AsString()) + "|";
      }
      text += "\n";
    }
    return text;
  }

  //! The statements the running system sent, in "Statements" since the last clear, that
  //! update many rows at once.
  size_t Batches() const {
    return static_cast<size_t>(std::count_if(
        Statements.begin(), Statements.end(),
        [](const std::string& sql) { return sql.find(" in (") != std::string::npos; }));
  }

  std::string Tag, HeaderAlias, DetailAlias, FolderAlias;
  int HeaderId = 0, DetailId = 0, FolderId = 0;
  std::vector<int> DetailRows;
};

// --- The header check --------------------------------------------------------------------------

TEST_F(DetailSaveTest, ADetailRowUnderAHeaderThatWentOrChangedItsKeyIsRefusedAndNothingIsWritten) {
  struct Case {
    const char* name;
    const char* otherConnection;  // what another user commits on the header row first
    bool modify;                  // the detail row is a changed one (else a new one)
  };
  const Case cases[] = {
      {"new row, header deleted", "delete from LayerData where ID = @H", false},
      {"changed row, header deleted", "delete from LayerData where ID = @H", true},
      {"new row, header key the row copies changed",
       "update LayerData set STRFIELD00 = 'другой' where ID = @H", false},
      {"changed row, header key the row copies changed",
       "update LayerData set STRFIELD00 = 'другой' where ID = @H", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    MakeDocument();
    const int header = StoreDocument("А-1", {10});
    Ref<TLayer> layer = OpenHeader(header);
    Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
    TStaticSet& data = *lines->GetData();
    if (c.modify) {
      data.First();
      data.Edit();
      data.FieldByName("Сумма")->SetValue(Variant(99.0));
    } else {
      data.Append();
      data.FieldByName("Сумма")->SetValue(Variant(5.0));
    }
    data.Post();
    const std::vector<std::string> before = StoredLines(header);
    TSqlParams p;
    p.SetParam("H", header);
    SharedTestDatabase().Connect()->ExecQuery(c.otherConnection, p);
    try {
      LayerOf(lines)->Save();
      ADD_FAILURE() << "the save went through";
    } catch (const EBaseException& e) {
      EXPECT_NE(std::string(e.what()).find(Udetailsavequeries::MissingHeaderMessage(DetailAlias)),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(StoredLines(header), before);
    EXPECT_TRUE(lines->UpdatesPending()) << "the edit stays pending";
  }
}

TEST_F(DetailSaveTest, ANewDetailRowUnderAHeaderAnotherUserChangedIsRefusedNamingTheHeader) {
  MakeDocument();
  const int header = StoreDocument("А-1", {10});
  Ref<TLayer> layer = OpenHeader(header);
  Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
  auto append = [&] {
    TStaticSet& data = *lines->GetData();
    data.Append();
    data.FieldByName("Сумма")->SetValue(Variant(5.0));
    data.Post();
  };
  // Unchanged meanwhile: the row goes in.
  append();
  LayerOf(lines)->Save();
  EXPECT_EQ(StoredLines(header).size(), 2u);
  // Another user changes a field of the header that the rows do not copy: its row version moves.
  TSqlParams p;
  p.SetParam("H", header);
  SharedTestDatabase().Connect()->ExecQuery("update LayerData set FLOATFIELD00 = 77 where ID = @H",
                                            p);
  append();
  const std::vector<std::string> before = StoredLines(header);
  try {
    LayerOf(lines)->Save();
    ADD_FAILURE() << "the row went in under a changed header";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(Ulayersave::StaleDataMessage("Слой " + HeaderAlias)),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(StoredLines(header), before);
  EXPECT_TRUE(lines->UpdatesPending());
}

TEST_F(DetailSaveTest, AHeaderDeletedByAnotherUserBetweenTheCheckAndTheCommitIsNotLost) {
  MakeDocument();
  const int header = StoreDocument("А-1", {10});
  Ref<TLayer> layer = OpenHeader(header);
  Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
  TStaticSet& data = *lines->GetData();
  data.Append();
  data.FieldByName("Сумма")->SetValue(Variant(5.0));
  data.Post();
  // Between the header check and the row's insert, another user deletes the header on another
  // connection; the save goes on once that delete waits on the save's unit of work, or once the
  // delete has ended (which it must not do before the save ends).
  Ref<TQueryManager> other = SharedTestDatabase().Connect();
  const int64_t otherConnection = Ustatementbarrier::AttachmentOf(*other);
  std::mutex mutex;
  std::condition_variable ended;
  bool deleteEnded = false;
  std::string deleteError;
  std::thread deleting;
  bool endedInTheGap = false;
  Ref<IUpdateQuery> insert;
  for (const Ref<IUpdateQuery>& query : *LayerOf(lines)->GetQueries(2))
    if (Supports<IInsertRecordQuery>(query)) insert = query;
  ASSERT_TRUE(insert);
  insert->ConnectController(
      "МожноВыполнятьЗапрос",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
        deleting = std::thread([&] {
          try {
            TSqlParams p;
            p.SetParam("H", header);
            other->ExecQuery("delete from LayerData where ID = @H", p);
          } catch (const std::exception& e) {
            deleteError = e.what();
          }
          std::lock_guard<std::mutex> lock(mutex);
          deleteEnded = true;
          ended.notify_all();
        });
        const bool waiting = Ustatementbarrier::WaitForRunningStatement(
            otherConnection, "delete from LayerData", [&] {
              std::lock_guard<std::mutex> lock(mutex);
              return deleteEnded;
            });
        endedInTheGap = !waiting;
      })));
  std::string saveError;
  try {
    LayerOf(lines)->Save();
  } catch (const std::exception& e) {
    saveError = e.what();
  }
  if (deleting.joinable()) deleting.join();
  EXPECT_EQ(saveError, "");
  EXPECT_FALSE(endedInTheGap) << "the delete must wait for the save's unit of work";
  EXPECT_NE(deleteError, "") << "the delete of a header that just got a row is refused";
  TSqlParams p;
  p.SetParam("H", header);
  EXPECT_FALSE(SharedTestDatabase()
                   .Connect()
                   ->OpenQuery("select ID from LayerData where ID = @H", p)
                   ->IsEmpty())
      << "the header is still there";
  EXPECT_EQ(StoredLines(header).size(), 2u);
}

TEST_F(DetailSaveTest, ADetailRowUnderAHeaderStoredLockedWithItsDetailsIsRefusedByAnyUser) {
  struct Case {
    const char* name;
    const char* lockStatus;  // what another user stores in the header row first
    TEdit edit;              // what is done to a detail row
    bool refused;
  };
  const Case cases[] = {
      {"new row, header locked with details", "2", TEdit::Insert, true},
      {"changed row, header locked with details", "2", TEdit::Modify, true},
      {"deleted row, header locked with details", "2", TEdit::Delete, true},
      // (a new row under a header another user changed, locked or not, is refused as stale:
      // see the test of new rows under changed headers)
      {"changed row, header locked alone", "1", TEdit::Modify, false},
      {"deleted row, header locked alone", "1", TEdit::Delete, false},
      {"changed row, header unlocked", "null", TEdit::Modify, false},
      {"deleted row, header unlocked", "null", TEdit::Delete, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    MakeDocument();
    const int header = StoreDocument("Л-1", {10});
    Ref<TLayer> layer = OpenHeader(header);
    Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
    EditRow(*lines, c.edit);
    const std::vector<std::string> before = StoredLines(header);
    TSqlParams p;
    p.SetParam("H", header);
    SharedTestDatabase().Connect()->ExecQuery(
        std::string("update LayerData set LockStatus = ") + c.lockStatus + " where ID = @H", p);
    if (!c.refused) {
      LayerOf(lines)->Save();
      EXPECT_FALSE(lines->UpdatesPending());
      EXPECT_NE(StoredLines(header), before);
      continue;
    }
    ExpectLockedRefusal(*lines, HeaderAlias, header);
    EXPECT_EQ(StoredLines(header), before);
    EXPECT_TRUE(lines->UpdatesPending()) << "the edit stays pending";
  }
}

TEST_F(DetailSaveTest, AnyHeaderAboveStoredLockedWithItsDetailsRefusesTheRowNamingTheNearest) {
  struct Case {
    const char* name;
    const char* folderStatus;    // what another user stores in the folder row (two levels up)
    const char* documentStatus;  // and in the document row (the lines' own header)
    TEdit edit;
    bool refused;
    bool namesFolder;  // the refusal names the folder (else the document)
  };
  const Case cases[] = {
      {"new row, folder locked with details", "2", "null", TEdit::Insert, true, true},
      {"changed row, folder locked with details", "2", "null", TEdit::Modify, true, true},
      {"deleted row, folder locked with details", "2", "0", TEdit::Delete, true, true},
      {"changed row, folder locked with details, document locked alone", "2", "1", TEdit::Modify,
       true, true},
      {"deleted row, both locked with details: the nearest is named", "2", "2", TEdit::Delete, true,
       false},
      {"changed row, folder locked alone", "1", "null", TEdit::Modify, false, false},
      {"deleted row, folder locked alone", "1", "1", TEdit::Delete, false, false},
      {"new row, nothing locked", "null", "null", TEdit::Insert, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    MakeFolder();
    const int folder = Builder->AddRow(FolderId, {{"STRFIELD00", S("П-1")}});
    const int header = StoreDocument("Л-1", {10});
    TSqlParams link;
    link.SetParam("F", folder);
    link.SetParam("H", header);
    Db()->ExecQuery("update LayerData set INTFIELD01 = @F where ID = @H", link);

    // Another user locks the rows after they were read; a new row under a header changed since
    // it was read is refused as stale, so for one the locks are there before the rows are read.
    auto lock = [&] {
      Ref<TQueryManager> other = SharedTestDatabase().Connect();
      other->ExecQuery(
          std::string("update LayerData set LockStatus = ") + c.folderStatus + " where ID = @F",
          link);
      other->ExecQuery(
          std::string("update LayerData set LockStatus = ") + c.documentStatus + " where ID = @H",
          link);
    };
    if (c.edit == TEdit::Insert) lock();
    Ref<TLayer> folders(LayerOf(Manager->CreateLayer(Variant(FolderAlias))));
    folders->Open();
    Seek(*folders->GetData(), folder);
    Ref<ILayer> documents = folders->GetDetail("Документы", 0, false);
    ASSERT_TRUE(documents);
    Seek(*documents->GetData(), header);
    Ref<ILayer> lines = documents->GetDetail("Строки", 0, false);
    ASSERT_TRUE(lines);
    EditRow(*lines, c.edit);
    const std::vector<std::string> before = StoredLines(header);
    if (c.edit != TEdit::Insert) lock();
    if (!c.refused) {
      LayerOf(lines)->Save();
      EXPECT_FALSE(lines->UpdatesPending());
      EXPECT_NE(StoredLines(header), before);
      continue;
    }
    if (c.namesFolder)
      ExpectLockedRefusal(*lines, FolderAlias, folder);
    else
      ExpectLockedRefusal(*lines, HeaderAlias, header);
    EXPECT_EQ(StoredLines(header), before);
    EXPECT_TRUE(lines->UpdatesPending()) << "the edit stays pending";
  }
}

TEST_F(DetailSaveTest, AHeaderChainThatComesBackOnItselfEndsAndStillRefusesUnderALockedHeader) {
  // A chain of headers that loops cannot be saved at all (a detail's save saves its header), so
  // the check is asked directly, as a delete query asks it before each row.
  for (const char* status : {"2", "null"}) {
    SCOPED_TRACE(std::string("document status ") + status);
    SetUp();
    MakeDocument();
    const int header = StoreDocument("Ц-1", {10});
    Ref<TLayer> layer = OpenHeader(header);
    Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
    // The document answers its own lines as its header: lines -> document -> lines ...
    Ref<IInterface> linesHeld(lines.get());
    Ref<IController> loop =
        MakeRef<TFunctionController>([linesHeld](const Ref<IParamValues>& params) {
          params->Set_AsItf("Заголовок", linesHeld);
        });
    layer->ConnectController("ПолучитьСлойЗаголовка", loop);
    TSqlParams p;
    p.SetParam("H", header);
    Db()->ExecQuery(std::string("update LayerData set LockStatus = ") + status + " where ID = @H",
                    p);
    ASSERT_TRUE(Db()->StartTransaction());  // as a save's unit of work holds the row lock
    try {
      auto check = MakeRef<TRunCheckHasCaptionQuery>(lines, nullptr, true);
      EXPECT_EQ(check->LockChecks(), 1u) << "the document is asked once";
      TStaticSet& data = *lines->GetData();
      data.First();
      const Ref<IParamValues> params =
          TParamValues::Create({{"Данные", Uqueryobjects::RecordVariant(data.ActiveBuffer())},
                                {"СтарыеДанные", Variant()}});
      if (std::string(status) == "2") {
        try {
          check->Perform(params);
          ADD_FAILURE() << "the row was let through";
        } catch (const EBaseException& e) {
          EXPECT_EQ(std::string(e.what()),
                    Udetailsavequeries::LockedHeaderMessage(DetailAlias, HeaderAlias, header));
        }
      } else {
        EXPECT_NO_THROW(check->Perform(params));
      }
    } catch (...) {
      Db()->EndTransaction(false);
      layer->DisconnectController("ПолучитьСлойЗаголовка", loop);
      throw;
    }
    Db()->EndTransaction(false);
    layer->DisconnectController("ПолучитьСлойЗаголовка", loop);
  }
}

TEST_F(DetailSaveTest, ASaveOrCancelInAChainOfHeadersThatComesBackOnItselfEnds) {
  MakeDocument();
  const int header = StoreDocument("Ц-2", {10});
  Ref<TLayer> layer = OpenHeader(header);
  Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
  ASSERT_TRUE(lines);
  // The document answers its own lines as its header: lines -> document -> lines ...
  Ref<IInterface> linesHeld(lines.get());
  Ref<IController> loop = MakeRef<TFunctionController>(
      [linesHeld](const Ref<IParamValues>& params) { params->Set_AsItf("Заголовок", linesHeld); });
  layer->ConnectController("ПолучитьСлойЗаголовка", loop);
  EditRow(*lines, TEdit::Modify);
  const std::vector<std::string> before = StoredLines(header);
  EXPECT_NO_THROW(LayerOf(lines)->Save());
  EXPECT_FALSE(lines->UpdatesPending());
  EXPECT_NE(StoredLines(header), before) << "the edit is written once the climb ends";
  EditRow(*lines, TEdit::Modify);
  EXPECT_NO_THROW(LayerOf(lines)->Cancel());
  EXPECT_FALSE(lines->UpdatesPending());
  layer->DisconnectController("ПолучитьСлойЗаголовка", loop);
}

TEST_F(DetailSaveTest, ADetailRowUnderItsHeaderIsWrittenWithTheHeadersLinkValues) {
  MakeDocument();
  const int header = StoreDocument("Б-1", {1});
  Ref<TLayer> layer = OpenHeader(header);
  Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
  TStaticSet& data = *lines->GetData();
  data.Append();
  data.FieldByName("Сумма")->SetValue(Variant(2.0));
  data.Post();
  LayerOf(lines)->Save();
  EXPECT_EQ(StoredLines(header).size(), 2u);
  EXPECT_FALSE(lines->UpdatesPending());
}

// The header check locks the header row once a save: its lock holds until the save's transaction
// ends, and so do the presence and row version it found then, which are asked once. A header row
// the same save inserted is seen by nobody else: it is neither locked nor asked for its row
// version.
TEST_F(DetailSaveTest, AHeaderRowIsLockedOnceASaveAndARowTheSaveInsertedNotAtAll) {
  MakeDocument();
  const int stored = StoreDocument("М-1", {});
  Ref<TLayer> layer = OpenHeader(stored);
  auto append = [](ILayer& detail, double sum) {
    TStaticSet& data = *detail.GetData();
    data.Append();
    data.FieldByName("Сумма")->SetValue(Variant(sum));
    data.Post();
  };
  auto locks = [&] {
    return std::count_if(Statements.begin(), Statements.end(), [](const std::string& sql) {
      return sql.find(" with lock") != std::string::npos;
    });
  };
  auto versionChecks = [&] {
    return std::count_if(Statements.begin(), Statements.end(), [](const std::string& sql) {
      return sql.find("select Count(*) cnt from") != std::string::npos &&
             sql.find("RVersion") != std::string::npos;
    });
  };
  auto presenceChecks = [&] {
    return std::count_if(Statements.begin(), Statements.end(), [](const std::string& sql) {
      return sql.find("select Count(*) cnt from Single where exists") != std::string::npos &&
             sql.find("LockStatus") == std::string::npos;
    });
  };
  auto lockChecks = [&] {
    return std::count_if(Statements.begin(), Statements.end(), [](const std::string& sql) {
      return sql.find("select Count(*) cnt from Single where exists") != std::string::npos &&
             sql.find("LockStatus") != std::string::npos;
    });
  };
  Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
  for (double sum : {1.0, 2.0, 3.0}) append(*lines, sum);
  Statements.clear();
  LayerOf(lines)->Save();
  EXPECT_EQ(locks(), 1);
  EXPECT_EQ(presenceChecks(), 1) << "the locked header row is found once for the three rows";
  EXPECT_EQ(lockChecks(), 1) << "the locked header row is asked for its lock status once";
  EXPECT_EQ(versionChecks(), 1) << "the locked header row's version cannot move: asked once";
  EXPECT_EQ(StoredLines(stored).size(), 3u);

  TStaticSet& headers = *layer->GetData();
  headers.Append();
  headers.FieldByName("Код")->SetValue(S("М-2"));
  headers.Post();
  const int added = headers.FieldByName("ID")->AsInteger();
  Ref<ILayer> newLines = layer->GetDetail("Строки", 0, false);
  append(*newLines, 4.0);
  append(*newLines, 5.0);
  Statements.clear();
  layer->Save();
  EXPECT_EQ(locks(), 0);
  EXPECT_EQ(versionChecks(), 0);
  EXPECT_EQ(presenceChecks(), 0) << "the row the save inserted holds what its record held";
  EXPECT_EQ(lockChecks(), 0) << "the row the save inserted has the lock status of its record";
  EXPECT_EQ(StoredLines(added).size(), 2u);
  EXPECT_FALSE(layer->UpdatesPendingAll());

  // The next save is another transaction: the stored header's row is locked and asked again.
  Seek(headers, stored);
  append(*lines, 6.0);
  Statements.clear();
  LayerOf(lines)->Save();
  EXPECT_EQ(locks(), 1);
  EXPECT_EQ(presenceChecks(), 1);
  EXPECT_EQ(lockChecks(), 1);
  EXPECT_EQ(versionChecks(), 1);
  EXPECT_EQ(StoredLines(stored).size(), 4u);
}

// A header the save inserts with the lock status "locked with its details" refuses the rows
// written below it in the same save, as a stored one does: only a row inserted with another
// status is taken as unlocked without asking.
TEST_F(DetailSaveTest, ANewHeaderInsertedLockedWithItsDetailsRefusesItsNewRows) {
  MakeDocument();
  Ref<TLayer> layer = OpenHeader(StoreDocument("Б-1", {}));
  const int added = AppendHeaderWithALine(
      *layer, "Б-2",
      [](TStaticSet& header) { header.FieldByName("LockStatus")->SetValue(Variant(2)); }, {});
  ExpectRefusal(*layer, Udetailsavequeries::LockedHeaderMessage(DetailAlias, HeaderAlias, added));
  ExpectTheNewHeaderWentBack(*layer, added);
}

// A row under a header the same save inserted is checked against the header's record without a
// select only when its link values agree with that record; when they do not, the select still
// refuses it and nothing of the save is written.
TEST_F(DetailSaveTest, ADetailRowDisagreeingWithAHeaderTheSaveInsertedIsRefused) {
  MakeDocument();
  Ref<TLayer> layer = OpenHeader(StoreDocument("Н-1", {}));
  const int added = AppendHeaderWithALine(*layer, "Н-2", {}, [](TStaticSet& line) {
    line.FieldByName("КодЗаголовка")->SetValue(S("чужой"));
  });
  ExpectRefusal(*layer, Udetailsavequeries::MissingHeaderMessage(DetailAlias));
  ExpectTheNewHeaderWentBack(*layer, added);
}

// --- The header's document system fields -------------------------------------------------------

TEST_F(DetailSaveTest, ANewDetailRowTakesTheHeadersSystemFields) {
  MakeDocument();
  const int header = StoreDocument("В-1", {}, 4);
  Ref<TLayer> layer = OpenHeader(header);
  Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
  TStaticSet& data = *lines->GetData();
  data.Append();
  EXPECT_EQ(data.FieldByName("DocStateRef")->AsInteger(), 4);
  EXPECT_TRUE(data.FieldByName("AcceptDate")->IsNull()) << "a null header value is not copied";
  data.Cancel();
}

TEST_F(DetailSaveTest, AStateChangeReachesEveryDetailRowInMemoryAndInTheDatabase) {
  MakeDocument();
  const int header = StoreDocument("Г-1", {1, 2, 3, 4});
  Ref<TLayer> layer = OpenHeader(header);
  Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
  TStaticSet& data = *lines->GetData();
  // One row with a change of its own, one hidden by the detail's filter, two plain.
  Seek(data, DetailRows[1]);
  data.Edit();
  data.FieldByName("Сумма")->SetValue(Variant(20.0));
  data.Post();
  data.SetFilter("Сумма <> 4");
  data.SetFiltered(true);

  Statements.clear();
  TStaticSet& headerData = *layer->GetData();
  headerData.Edit();
  headerData.FieldByName("DocStateRef")->SetValue(Variant(7));
  headerData.Post();
  layer->Save();

  const std::vector<std::string> stored = StoredLines(header);
  ASSERT_EQ(stored.size(), 4u);
  for (const std::string& line : stored) EXPECT_NE(line.find(":7:"), std::string::npos) << line;
  // Every row in memory has the state and the row version the database holds.
  EXPECT_EQ(MemoryLines(*lines), stored);
  EXPECT_FALSE(lines->UpdatesPending());
  EXPECT_FALSE(layer->UpdatesPending());
  // The three unchanged rows went in one guarded batch; the changed row by its own statement.
  EXPECT_EQ(Batches(), 1u);
}

TEST_F(DetailSaveTest, AHeaderChangeWithoutSystemFieldsTouchesNoDetailRow) {
  MakeDocument();
  const int header = StoreDocument("Д-1", {1, 2});
  Ref<TLayer> layer = OpenHeader(header);
  Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
  const std::vector<std::string> before = StoredLines(header);
  Statements.clear();
  TStaticSet& headerData = *layer->GetData();
  headerData.Edit();
  headerData.FieldByName("Сумма")->SetValue(Variant(1.0));
  headerData.Post();
  layer->Save();
  EXPECT_EQ(StoredLines(header), before);
  EXPECT_EQ(MemoryLines(*lines), before);
  EXPECT_EQ(Batches(), 0u);
}

TEST_F(DetailSaveTest, AStaleDetailRowFailsTheHeadersSaveAndLeavesEveryRowAsItWas) {
  MakeDocument();
  const int header = StoreDocument("Е-1", {1, 2});
  Ref<TLayer> layer = OpenHeader(header);
  Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
  const std::vector<std::string> memory = MemoryLines(*lines);
  // Another user changes one of the rows after they were read.
  TSqlParams p;
  p.SetParam("ID", DetailRows[0]);
  SharedTestDatabase().Connect()->ExecQuery(
      "update LayerData set FLOATFIELD00 = 100 where ID = @ID", p);
  const std::vector<std::string> stored = StoredLines(header);

  TStaticSet& headerData = *layer->GetData();
  headerData.Edit();
  headerData.FieldByName("DocStateRef")->SetValue(Variant(9));
  headerData.Post();
  EXPECT_THROW(layer->Save(), EBaseException);
  EXPECT_EQ(StoredLines(header), stored);
  EXPECT_EQ(MemoryLines(*lines), memory) << "state and row versions in memory are put back";
  EXPECT_TRUE(layer->UpdatesPending());
  EXPECT_EQ(headerData.FieldByName("DocStateRef")->AsInteger(), 9) << "the edit stays pending";
}

// --- Detail rows follow a changed header key ---------------------------------------------------

TEST_F(DetailSaveTest, AChangedHeaderKeyRewritesEveryDetailRowAlsoFilteredOnesAndCancelRestores) {
  MakeDocument();
  const int header = StoreDocument("Ж-1", {1, 2, 3});
  Ref<TLayer> layer = OpenHeader(header);
  Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
  TStaticSet& data = *lines->GetData();
  data.SetFilter("Сумма < 3");
  data.SetFiltered(true);
  const std::string before = lines->GetContextParams()->GetValue("$Layer.КодЗаголовка").AsString();
  EXPECT_EQ(before, "Ж-1");

  TStaticSet& headerData = *layer->GetData();
  headerData.Edit();
  headerData.FieldByName("Код")->SetValue(S("Ж-2"));
  headerData.Post();
  data.PushView();
  data.ResetView(0x02 | 0x04 | 0x08);
  ASSERT_EQ(data.RecordCount(), 3);
  for (data.First(); !data.Eof(); data.Next())
    EXPECT_EQ(data.FieldByName("КодЗаголовка")->AsString(), "Ж-2");
  data.PopView();
  EXPECT_EQ(lines->GetContextParams()->GetValue("$Layer.КодЗаголовка").AsString(), "Ж-2");

  layer->Cancel();
  EXPECT_EQ(lines->GetContextParams()->GetValue("$Layer.КодЗаголовка").AsString(), "Ж-1");
  EXPECT_EQ(headerData.FieldByName("Код")->AsString(), "Ж-1");
}

TEST_F(DetailSaveTest, ADetailNotReadBeforeTheHeaderKeyChangesIsReadByTheOldKeyAndFollows) {
  // The detail is first read while the key change is accepted: by the key its rows still hold.
  // Once directly, once after an earlier accepted edit of the header that left the key alone.
  for (const bool earlierEdit : {false, true}) {
    SCOPED_TRACE(earlierEdit ? "after an earlier edit" : "first edit");
    SetUp();
    MakeDocument();
    const int header = StoreDocument("Н-1", {1, 2, 3});
    const int other = StoreDocument("Н-9", {4});
    Ref<TLayer> layer = OpenHeader(header);
    TStaticSet& headerData = *layer->GetData();
    if (earlierEdit) {
      headerData.Edit();
      headerData.FieldByName("Сумма")->SetValue(Variant(7.0));
      headerData.Post();
    }
    headerData.Edit();
    headerData.FieldByName("Код")->SetValue(S("Н-2"));
    headerData.Post();
    Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
    TStaticSet& data = *lines->GetData();
    ASSERT_EQ(data.RecordCount(), 3);
    for (data.First(); !data.Eof(); data.Next())
      EXPECT_EQ(data.FieldByName("КодЗаголовка")->AsString(), "Н-2");
    layer->Save();
    Ref<TQueryManager> observer = SharedTestDatabase().Connect();
    TSqlParams p;
    p.SetParam("L", DetailId);
    Ref<TStaticSet> rows = observer->OpenQuery(
        "select INTFIELD00 as H, STRFIELD01 as C, count(*) as N from LayerData where LayerRef = @L "
        "group by INTFIELD00, STRFIELD01 order by INTFIELD00",
        p);
    std::vector<std::string> groups;
    for (rows->First(); !rows->Eof(); rows->Next())
      groups.push_back(rows->FieldByName("H")->AsString() + ":" +
                       rows->FieldByName("C")->AsString() + ":" +
                       rows->FieldByName("N")->AsString());
    EXPECT_EQ(groups, (std::vector<std::string>{std::to_string(header) + ":Н-2:3",
                                                std::to_string(other) + ":Н-9:1"}));
  }
}

TEST_F(DetailSaveTest, AKeyReenteredUnchangedLeavesTheDetailAlone) {
  MakeDocument();
  const int header = StoreDocument("З-1", {1});
  Ref<TLayer> layer = OpenHeader(header);
  Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
  TStaticSet& headerData = *layer->GetData();
  headerData.Edit();
  headerData.FieldByName("Код")->SetValue(S("З-1"));
  headerData.Post();
  EXPECT_FALSE(lines->UpdatesPending());
}

TEST_F(DetailSaveTest, AFailureAnywhereInTheDocumentsSaveLeavesDatabaseAndLayersAsTheyWere) {
  MakeDocument();
  const int header = StoreDocument("И-1", {1, 2, 3});
  Ref<TLayer> layer = OpenHeader(header);
  Ref<ILayer> lines = layer->GetDetail("Строки", 0, false);
  TStaticSet& data = *lines->GetData();
  // The detail: a changed row, a new row, two rows the state change reaches by the batch.
  Seek(data, DetailRows[0]);
  data.Edit();
  data.FieldByName("Сумма")->SetValue(Variant(10.0));
  data.Post();
  data.Append();
  data.FieldByName("Сумма")->SetValue(Variant(4.0));
  data.Post();
  TStaticSet& headerData = *layer->GetData();
  headerData.Edit();
  headerData.FieldByName("DocStateRef")->SetValue(Variant(5));
  headerData.FieldByName("Сумма")->SetValue(Variant(8.0));
  headerData.Post();

  const std::vector<std::string> stored = StoredLines(header);
  const std::vector<std::string> memory = MemoryLines(*lines);
  const std::string headerPending = Pending(*layer), linesPending = Pending(*lines);
  auto unchanged = [&](const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(StoredLines(header), stored);
    EXPECT_EQ(MemoryLines(*lines), memory);
    EXPECT_EQ(Pending(*layer), headerPending);
    EXPECT_EQ(Pending(*lines), linesPending);
    EXPECT_TRUE(layer->DetailHasChanges("*"));
  };
  // Every statement of the save fails once, then the commit.
  int k = 1;
  for (;; ++k) {
    Statements.clear();
    FailAt = k;
    bool failed = false;
    try {
      layer->Save();
    } catch (const EBaseException&) {
      failed = true;
    }
    FailAt = 0;
    if (!failed) break;
    unchanged("statement " + std::to_string(k));
    ASSERT_LT(k, 100) << "the save never got through";
  }
  EXPECT_GT(k, 4) << "the save ran its statements";
  // The save above got through at the k-th try; a fresh document checks the failing commit.
  const std::vector<std::string> saved = StoredLines(header);
  ASSERT_EQ(saved.size(), 4u);
  for (const std::string& line : saved) EXPECT_NE(line.find(":5:"), std::string::npos) << line;
  EXPECT_EQ(MemoryLines(*lines), saved) << "written exactly once, row versions as stored";
  EXPECT_FALSE(layer->UpdatesPendingAll());

  headerData.Edit();
  headerData.FieldByName("DocStateRef")->SetValue(Variant(6));
  headerData.Post();
  const std::vector<std::string> before = MemoryLines(*lines);
  Db()->FailCommit = true;
  EXPECT_THROW(layer->Save(), EBaseException);
  Db()->FailCommit = false;
  EXPECT_EQ(StoredLines(header), saved);
  EXPECT_EQ(MemoryLines(*lines), before);
  layer->Save();
  EXPECT_EQ(MemoryLines(*lines), StoredLines(header));
}

TEST_F(DetailSaveTest, ADetailWhoseRequiredReferenceFollowsTheKeyIsEmptiedUnlessAlwaysUpdated) {
  for (const bool alwaysUpdate : {false, true}) {
    SCOPED_TRACE(alwaysUpdate ? "always update" : "default");
    SetUp();
    MakeDocument();
    // The detail's reference picks its record by the code it copies from the header, and the
    // reference's code field is required.
    TFieldSpec reference = FieldSpec("Книга", "INTFIELD02", 13, 2);
    reference.Formula = "@Код=КодЗаголовка";
    Builder->AddField(DetailId, reference);
    TFieldSpec code = FieldSpec("КнигаКод", "STRFIELD02", 3, 2);
    code.Required = 1;
    Builder->AddField(DetailId, code);
    const int header = StoreDocument("К-1", {1, 2});
    TSqlParams p;
    p.SetParam("H", header);
    Db()->ExecQuery("update LayerData set STRFIELD02 = 'к' where INTFIELD00 = @H", p);
    Ref<TLayer> layer = OpenHeader(header);
    if (alwaysUpdate)
      layer->GetContextParams()->SetValue("$System.ВсегдаОбновлятьДеталь", Variant(1));
    Ref<TLayer> lines(LayerOf(layer->GetDetail("Строки", 0, false)));
    auto info = MakeRef<TLinkedFieldInfo>();
    info->FieldName = "Книга";
    info->AddLink("Код", "КнигаКод", 0);
    lines->Customizer()->SetLinkedFields({{"Книга", info}});
    std::vector<std::string> logged;
    Ulogitf::TLogSink previous =
        Ulogitf::SetLogSink([&](const std::string& line) { logged.push_back(line); });

    TStaticSet& headerData = *layer->GetData();
    headerData.Edit();
    headerData.FieldByName("Код")->SetValue(S("К-2"));
    headerData.Post();
    Ulogitf::SetLogSink(previous);
    TStaticSet& data = *lines->GetData();
    int rows = 0;
    for (data.First(); !data.Eof(); data.Next()) {
      if (data.UpdateStatus() == usDeleted) continue;
      ++rows;
      EXPECT_EQ(data.FieldByName("КодЗаголовка")->AsString(), "К-2");
    }
    if (alwaysUpdate) {
      EXPECT_EQ(rows, 2);
    } else {
      EXPECT_EQ(rows, 0);
      const bool named = std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
        return line.find(DetailAlias) != std::string::npos &&
               line.find("очищена") != std::string::npos;
      });
      EXPECT_TRUE(named) << "the emptied detail is logged";
    }
    EXPECT_EQ(lines->Customizer()->LinkedFields().size(), 1u) << "the linked fields come back";
    // Saving writes it: the rows go (or follow the key) in the database too.
    layer->Save();
    EXPECT_EQ(StoredLines(header).size(), alwaysUpdate ? 2u : 0u);
  }
}

TEST(ParamValuesIteratorTest, GivesTheNamesAndObjectsOfASetAndSkipsPlainValues) {
  Ref<IParamValues> params = MakeRef<TParamValues>();
  Ref<IInterface> first = Ref<IInterface>(static_cast<IObject*>(MakeRef<TStringValue>("a").get()));
  params->Set_AsItf("Первый", first);
  params->Set_AsString("Текст", "не объект");
  params->Set_AsItf("Второй",
                    Ref<IInterface>(static_cast<IObject*>(MakeRef<TStringValue>("b").get())));
  auto walk = MakeRef<TParamValuesIterator>(params);
  std::vector<std::string> names;
  int empty = 0;
  while (walk->HasNext()) {
    Ref<IMapEntry> entry = Supports<IMapEntry>(walk->Next());
    if (!entry) {
      ++empty;
      continue;
    }
    names.push_back(Supports<IStringValue>(entry->GetKey())->GetValue());
    if (names.size() == 1) {
      EXPECT_EQ(entry->GetValue().get(), first.get());
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Первый", "Второй"}));
  EXPECT_EQ(empty, 1);
  EXPECT_THROW(walk->Next(), EBaseException);
}

// --- The long-fields aspect --------------------------------------------------------------------

TEST_F(DetailSaveTest, TheLongFieldsAspectConnectsOneWriterPerRunOnlyWithoutCompositeFields) {
  const std::string plain = "Тест.Длинные.Нет." + Tag, composite = "Тест.Длинные.Есть." + Tag;
  Builder->AddField(Builder->AddLayer(plain, plain), FieldSpec("Текст", "STRFIELD00", 3, 2));
  Builder->AddField(Builder->AddLayer(composite, composite),
                    FieldSpec("Текст", "STRFIELD20,STRFIELD21", 3, 2));
  Ref<IController> aspect =
      Ucontrollersitf::CreateController(TConnectLongFieldsAspect::RegisteredName);
  ASSERT_TRUE(aspect);
  auto writers = [](ILayer& layer, const char* event) {
    Ref<IControllerDelegate> delegate = layer.Get_Delegate(event);
    int count = 0;
    for (int i = 0; delegate && i < delegate->Get_ListenerCount(); ++i)
      if (dynamic_cast<TModifyQueryForLongStrings*>(delegate->Get_Listener(i).get())) ++count;
    return count;
  };
  for (const auto& [alias, base] : {std::pair{plain, 0}, std::pair{composite, 1}}) {
    SCOPED_TRACE(alias);
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    EXPECT_EQ(writers(*layer, "ФормированиеЗапросовНаВставку"), base);
    for (int run = 1; run <= 2; ++run) {
      aspect->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(layer)}}));
      const int expected = base == 0 ? run : base;
      EXPECT_EQ(writers(*layer, "ФормированиеЗапросовНаВставку"), expected);
      EXPECT_EQ(writers(*layer, "ФормированиеЗапросовНаИзменение"), expected);
    }
  }
}

}  // namespace
