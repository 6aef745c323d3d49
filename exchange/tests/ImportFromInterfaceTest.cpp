// A documents text pasted into an open layer of the test database: the records of the layer's
// class arrive with their details as pending changes, a value already loaded is asked about once,
// the replace flag swaps records of one natural key, problems reach the log, and a failure leaves
// the layer as it was. After the save the stored rows are compared with what the text and the
// answers say they must be.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "controllers/ControllerFactory.h"
#include "exchange/controllers/FieldListControllers.h"
#include "exchange/controllers/ImportFromInterface.h"
#include "exchange/sync/SynchronizationManager.h"
#include "exchange/tests/StoredRows.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using TPaste = TImportFromInterfaceController;

// Each test builds a document layer with a detail layer of lines. Seed stores rows through the
// synchronization manager, OpenDoc opens a fresh layer over them, and Paste runs the controller on
// that layer. What a paste brings stays pending in the layer until SaveLayer, so tests look at the
// layer's data before the save and at the tables, through Stored and its relatives, after it.
class ImportFromInterfaceTest : public TFaultyDatabaseFixture {
 protected:
  void SetUp() override {
    TFaultyDatabaseFixture::SetUp();
    // The number goes into both aliases and the log name, so no two tests of a run share a layer
    // or a log.
    static int counter = 0;
    const std::string tag = std::to_string(++counter);
    Doc = "Тест.Вставка.Документ." + tag;
    Lines = "Тест.Вставка.Строки." + tag;
    // The lines layer is made first because the document's detail field below refers to it by
    // alias.
    const int lines = AddLayer(Lines);
    // This column holds the ID of the owning document. The detail field links the two with
    // "Документ=ID", and StoredLines joins on the same column.
    Builder->AddField(lines, FieldSpec("Документ", "INTFIELD00", 1, 2));
    TFieldSpec line = FieldSpec("Строка", "STRFIELD00", 3, 1);
    line.NaturalKey = 1;
    Builder->AddField(lines, line);
    Builder->AddField(lines, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));

    const int doc = AddLayer(Doc);
    TFieldSpec number = FieldSpec("Номер", "STRFIELD00", 3, 1);
    // The number is the document's natural key: the replace flag finds the record to swap by it,
    // while the group and the sum may differ.
    number.NaturalKey = 1;
    Builder->AddField(doc, number);
    Builder->AddField(doc, FieldSpec("Группа", "STRFIELD01", 3, 2));
    Builder->AddField(doc, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    // Role 0: shown, never copied by a paste.
    Builder->AddField(doc, FieldSpec("Заметка", "STRFIELD02", 3, 0));
    Builder->AddDetailField(doc, "Строки", Lines, "Документ=ID", 2);
    // The process id keeps test processes that run at the same time from writing to one log in the
    // shared temporary folder.
    Log = (fs::temp_directory_path() / ("paste-" + tag + "-" + std::to_string(::getpid()) + ".log"))
              .string();
  }

  void TearDown() override {
    // The overload with an error code does not throw, so a log that cannot be removed does not
    // keep the base fixture from being torn down.
    std::error_code ignored;
    fs::remove(Log, ignored);
    TFaultyDatabaseFixture::TearDown();
  }

  int AddLayer(const std::string& alias) {
    const int id = Builder->AddLayer(alias, "Слой " + alias);
    // Both layers keep their rows in the one LayerData table, so each needs LayerRef to tell its
    // rows apart and ID for others to refer to. The field name serves as the column name too.
    for (const char* name : {"ID", "LayerRef"}) Builder->AddField(id, FieldSpec(name, name, 1, 0));
    return id;
  }

  static Ref<TSynchronizationManager> NewManager() {
    Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
    // The manager gets the controller that lists a layer's fields under the name it is asked for.
    // Each call makes a new manager, so no state passes from a seed to a paste.
    manager->ConnectController("ПолучитьСписокПолей", Ucontrollersitf::CreateController(
                                                          TGetLayerRecordProperty::RegisteredName));
    return manager;
  }

  //! A document element of the layer: "Объект" elements of (Номер, Группа, Сумма) with lines.
  struct TRow {
    std::string Number, Group;
    double Sum = 0;
    // The empty default lets a row without details be written with three values, as {"1", "A",
    // 10}.
    std::vector<std::pair<std::string, double>> Lines = {};
  };
  // Values go into the attributes as they are, without escaping, so test data must not contain
  // quotes, ampersands or angle brackets. The extra text goes inside the opening tag, after the
  // last attribute.
  std::string Objects(const std::vector<TRow>& rows, const std::string& extra = "") const {
    std::ostringstream out;
    for (const TRow& row : rows) {
      out << "<Объект Номер=\"" << row.Number << "\" Группа=\"" << row.Group << "\" Сумма=\""
          << row.Sum << "\"" << extra << ">";
      // A row without lines gets no details element at all, not an empty one.
      if (!row.Lines.empty()) {
        out << "<Строки>";
        for (const auto& [line, sum] : row.Lines)
          out << "<Объект Строка=\"" << line << "\" Сумма=\"" << sum << "\"/>";
        out << "</Строки>";
      }
      out << "</Объект>";
    }
    return out.str();
  }
  std::string Component(const std::vector<TRow>& rows, const std::string& alias = "") const {
    // An empty alias means the document layer. Another alias makes an element that the paste must
    // pass over.
    return "<Компонент Класс=\"" + (alias.empty() ? Doc : alias) +
           "\" ВерсияСинхронизатора=\"100\">" + Objects(rows) + "</Компонент>";
  }
  static std::string Documents(const std::string& body) {
    // A paste looks for its elements under this root, whereas Seed hands the bare element to the
    // manager's import.
    return "<Документы>" + body + "</Документы>";
  }

  //! Stores rows through the import of the synchronization manager (saved).
  void Seed(const std::vector<TRow>& rows) {
    Ref<TXmlDocument> document = TXmlDocument::Create();
    document->LoadXml(Component(rows));
    // The rows are stored when this returns, so a layer opened afterwards loads them as unchanged
    // records and not as pending ones.
    NewManager()->Import(
        TParamValues::Create({{"ХМЛДокумент", Variant(Ref<IInterface>(document))}}));
  }

  Ref<ILayer> OpenDoc() {
    // Every call gives a new layer object that reads the stored rows at this moment. Rows seeded
    // later are not in it, so tests seed first.
    Ref<ILayer> layer = Manager->CreateLayer(Variant(Doc));
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(CoVariables::Create()), false);
    return layer;
  }

  Ref<IParamValues> Paste(const Ref<ILayer>& layer, const std::string& text,
                          std::initializer_list<std::pair<std::string, Variant>> more = {}) {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Объект", Variant(text)},
         {"Менеджер", Variant(Ref<IInterface>(Ref<ISynchronizationManager>(NewManager())))},
         {"Слой", Variant(Ref<IInterface>(layer))}});
    // The extra values are set last, so a test can add parameters or override the three above.
    for (const auto& [name, value] : more) params->Set_Value(name, value);
    Ucontrollersitf::CreateController(TPaste::RegisteredName)->Perform(params);
    return params;
  }

  static void SaveLayer(const Ref<ILayer>& layer) { dynamic_cast<TLayer&>(*layer).Save(false); }

  //! Rows of a layer's table as "column|column" texts, sorted: a fresh select.
  std::vector<std::string> Stored(const std::string& alias, const std::string& columns) {
    // The alias is turned into the layer's id because the shared table knows layers only by
    // number.
    return StoredRows(*Db(), Builder->LayerIdOf(alias), columns);
  }
  //! The stored documents as "Номер|Группа|Сумма" and their lines as "Номер|Строка|Сумма".
  std::vector<std::string> StoredDocuments() {
    return Stored(Doc, "STRFIELD00, STRFIELD01, FLOATFIELD00");
  }
  std::vector<std::string> StoredLines() {
    TSqlParams p;
    p.SetParam("Doc", Builder->LayerIdOf(Doc));
    p.SetParam("Lines", Builder->LayerIdOf(Lines));
    // Both sides are filtered by LayerRef, since lines and documents sit in the same table. The
    // inner join leaves out lines whose document is not stored.
    Ref<TStaticSet> rows = Db()->OpenQuery(
        "select d.STRFIELD00 as N, l.STRFIELD00 as L, l.FLOATFIELD00 as S from LayerData l "
        "join LayerData d on d.ID = l.INTFIELD00 and d.LayerRef = @Doc where l.LayerRef = @Lines",
        p);
    std::vector<std::string> out;
    for (rows->First(); !rows->Eof(); rows->Next())
      out.push_back(rows->FieldByName("N")->AsString() + "|" + rows->FieldByName("L")->AsString() +
                    "|" + rows->FieldByName("S")->AsString());
    // The query names no order, so the texts are sorted here, and expected lists must be sorted
    // the same way.
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string Text(double value) {
    std::ostringstream out;
    // Default stream formatting writes 10.0 as "10", without trailing zeros, which is how the
    // stored sums are expected to read.
    out << value;
    return out.str();
  }
  static std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static int PendingChanges(const Ref<ILayer>& layer) { return layer->GetData()->ChangeCount(); }

  std::string Doc, Lines, Log;
};

TEST_F(ImportFromInterfaceTest,
       AValueAlreadyLoadedIsAskedAboutOnceAndTheAnswerDecidesForAllItsRecords) {
  const std::vector<TRow> seeded = {{"1", "A", 10}, {"2", "B", 20}};
  // Two records of the loaded value A, one of the new value C.
  const std::vector<TRow> pasted = {{"3", "A", 30, {{"3/1", 1}, {"3/2", 2}}},
                                    {"4", "A", 40, {{"4/1", 4}}},
                                    {"5", "C", 50, {{"5/1", 5}}}};
  struct TCase {
    const char* What;
    int Answer;  // to the question about A
  };
  const std::vector<TCase> cases = {{"yes", mrYes}, {"no", mrNo}, {"cancel", mrCancel}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // All cases use the same two layers, so the rows saved by the previous case are cleared,
    // documents and lines alike, before seeding again.
    Db()->ExecQuery("delete from LayerData where LayerRef in (" +
                    std::to_string(Builder->LayerIdOf(Doc)) + "," +
                    std::to_string(Builder->LayerIdOf(Lines)) + ")");
    Seed(seeded);
    Ref<ILayer> layer = OpenDoc();
    // Any message box that was not announced goes to this callback and fails the test. A question
    // about the new value C would be caught here.
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    // One question is announced although two pasted records carry A: the answer must be remembered
    // for the second.
    host->ExpectMessageBox(TPaste::QuestionText("Группа", "A"), c.Answer);
    Ref<IParamValues> params;
    {
      // The scripted host is in place only while this block runs, so the save below runs outside
      // it.
      TModalHostScope scope(host);
      params = Paste(layer, Documents(Component(pasted)),
                     {{"ПроверкаВставляемыхДанныхПоСпискуПолей", Variant("Группа")}});
    }
    EXPECT_TRUE(host->VerifyAllShown());
    ASSERT_EQ(host->Shown().size(), 1u);
    EXPECT_EQ(host->Shown()[0].Caption, "Изменение данных");
    EXPECT_EQ(host->Shown()[0].Buttons, mbYesNoCancel);
    EXPECT_EQ(host->Shown()[0].Icon, miQuestion);
    // Nothing is written until the user saves.
    EXPECT_EQ(StoredDocuments().size(), seeded.size());
    SaveLayer(layer);

    // The oracle: the seeded rows, and every pasted row whose value is new or was confirmed.
    std::set<std::string> loaded;
    for (const TRow& row : seeded) loaded.insert(row.Group);
    std::vector<std::string> documents, lines;
    auto expect = [&](const TRow& row) {
      documents.push_back(row.Number + "|" + row.Group + "|" + Text(row.Sum));
      for (const auto& [line, sum] : row.Lines)
        lines.push_back(row.Number + "|" + line + "|" + Text(sum));
    };
    for (const TRow& row : seeded) expect(row);
    int copied = 0;
    // With yes all three pasted rows are expected, so copied is 3 and five documents are stored
    // with four lines. With no or cancel only row 5 of the new value C passes: copied is 1 and
    // three documents remain. Cancel therefore skips the records of A but does not stop the paste.
    for (const TRow& row : pasted)
      if (!loaded.count(row.Group) || c.Answer == mrYes) {
        expect(row);
        ++copied;
      }
    std::sort(documents.begin(), documents.end());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(params->Get_AsInteger("ВставленоЗаписей"), copied);
    EXPECT_EQ(StoredDocuments(), documents);
    EXPECT_EQ(StoredLines(), lines);
  }
}

TEST_F(ImportFromInterfaceTest, TheCopyTakesTheKeyDataAndIdFieldsAndLeavesRoleZeroOut) {
  Ref<ILayer> layer = OpenDoc();
  Ref<IParamValues> params =
      Paste(layer, Documents("<Компонент Класс=\"" + Doc + "\" ВерсияСинхронизатора=\"100\">" +
                             "<Объект Номер=\"7\" Группа=\"G\" Сумма=\"70\" Заметка=\"текст\"/>" +
                             "</Компонент>"));
  EXPECT_EQ(params->Get_AsInteger("ВставленоЗаписей"), 1);
  EXPECT_EQ(params->Get_AsString("ТекстЛога"), "");
  TStaticSet& data = *layer->GetData();
  ASSERT_EQ(data.RecordCount(), 1);
  data.First();
  // The record counts as inserted, so the save will write it as a new row.
  EXPECT_EQ(data.UpdateStatus(), usInserted);
  EXPECT_EQ(data.FieldByName("Номер")->AsString(), "7");
  EXPECT_EQ(data.FieldByName("Сумма")->AsFloat(), 70.0);
  // The text does give a value for this field; it stays null because the field has role 0.
  EXPECT_TRUE(data.FieldByName("Заметка")->IsNull());
  // The new record has its ID before the save, which is what lets its lines refer to it while
  // everything is still pending.
  EXPECT_GT(data.FieldByName("ID")->AsLargeInt(), 0);
  const int64_t id = data.FieldByName("ID")->AsLargeInt();
  SaveLayer(layer);
  // The stored ID must be the one seen before the save, otherwise links made in the layer would
  // break. The empty last column is the null note.
  EXPECT_EQ(Stored(Doc, "ID, STRFIELD00, STRFIELD02"),
            std::vector<std::string>{std::to_string(id) + "|7|"});
}

TEST_F(ImportFromInterfaceTest, TheReplaceFlagSwapsTheRecordOfTheSameNaturalKey) {
  // The rows are seeded once for both cases. That works because the first case is cancelled and
  // leaves the store as it was; the case that saves must come last.
  Seed({{"1", "A", 10}, {"2", "B", 20}});
  struct TCase {
    const char* What;
    bool Replace;
    std::vector<std::string> Pending;  // the layer's records after the paste, Номер|Сумма
  };
  // The pasted document has number 1 and sum 11, the stored one number 1 and sum 10. Without the
  // flag both stay side by side; with it only the sum 11 is left. Number 2 is not touched in
  // either case.
  const std::vector<TCase> cases = {
      {"keep", false, {"1|10", "1|11", "2|20"}},
      {"replace", true, {"1|11", "2|20"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Ref<ILayer> layer = OpenDoc();
    Paste(layer, Documents(Component({{"1", "A", 11, {{"1/1", 1}}}})),
          {{"ЗаменятьДублированыеЗаписиНовойВерсией", Variant(c.Replace)}});
    std::vector<std::string> shown;
    TStaticSet& data = *layer->GetData();
    // A record marked deleted stays in the layer's rows until the save.
    for (data.First(); !data.Eof(); data.Next())
      if (data.UpdateStatus() != usDeleted)
        shown.push_back(data.FieldByName("Номер")->AsString() + "|" +
                        Text(data.FieldByName("Сумма")->AsFloat()));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, c.Pending);
    if (c.Replace) {
      SaveLayer(layer);
      // The deletion of the old record and the insertion of the new one reach the table in the
      // same save, and the pasted line belongs to the new record.
      EXPECT_EQ(StoredDocuments(), (std::vector<std::string>{"1|A|11", "2|B|20"}));
      EXPECT_EQ(StoredLines(), std::vector<std::string>{"1|1/1|1"});
    } else {
      // Dropping the changes keeps the duplicate out of the database.
      dynamic_cast<TLayer&>(*layer).Cancel();
    }
  }
}

TEST_F(ImportFromInterfaceTest, ProblemsOfTheTextReachTheLogAndNothingIsImported) {
  Seed({{"1", "A", 10}});
  struct TCase {
    const char* What;
    std::string Text;
    std::string Log;
  };
  const std::vector<TCase> cases = {
      {"elements of another class", Documents(Component({{"9", "Z", 1}}, Doc + ".Другой")),
       TPaste::NoComponentText(Log)},
      {"another tag", Documents("<Документ Класс=\"" + Doc + "\"/>"), TPaste::NoComponentText(Log)},
      {"no documents root", Component({{"9", "Z", 1}}), TPaste::NoDocumentsText(Log)},
      {"a text that does not parse", "<Документы>\n<Компонент>\n</Документы>",
       TPaste::ParseErrorText(Log, 3, "")},
      {"an empty text", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The log of the previous case is removed, so a file found after the paste was written by this
    // one.
    fs::remove(Log);
    Ref<ILayer> layer = OpenDoc();
    Ref<IParamValues> params = Paste(layer, c.Text, {{"ЛогФайл", Variant(Log)}});
    EXPECT_EQ(params->Get_AsInteger("ВставленоЗаписей"), 0);
    EXPECT_EQ(PendingChanges(layer), 0);
    // The one record is the seeded one: nothing was added and nothing was dropped.
    EXPECT_EQ(layer->GetData()->RecordCount(), 1);
    EXPECT_THAT(params->Get_AsString("ТекстЛога"), ::testing::StartsWith(c.Log));
    if (c.Log.empty()) {
      EXPECT_FALSE(fs::exists(Log));
    } else {
      // One line, CR LF, the file's earlier content replaced.
      const std::string written = FileText(Log);
      EXPECT_THAT(written, ::testing::StartsWith(c.Log));
      EXPECT_THAT(written, ::testing::EndsWith("\r\n"));
      // The first line feed is the last character, so the log is exactly one line.
      EXPECT_EQ(written.find('\n'), written.size() - 1);
    }
  }
  EXPECT_EQ(StoredDocuments(), std::vector<std::string>{"1|A|10"});
}

TEST_F(ImportFromInterfaceTest,
       ALayerRefusingInsertsStopsBeforeTheTextIsReadAndTheVersionedLayerIsAnswered) {
  Ref<ILayer> layer = OpenDoc();
  int asked = 0;
  // Every layer of the alias made from now on hears it: the new layer of the version too.
  Manager->GetPrototype(Variant(Doc))
      ->ConnectController(
          "МожноВставить",
          Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
            // The count shows that permission is asked once for the whole paste, not per record or
            // per layer.
            ++asked;
            p->Set_AsBoolean("ВставкаРазрешена", false);
          })));
  // A broken text: read, it would reach the log.
  Ref<IParamValues> params =
      Paste(layer, "<Документы", {{"ВерсияДанных", Variant("2")}, {"ЛогФайл", Variant(Log)}});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(params->Get_AsString("ТекстЛога"), "");
  // The broken text left no trace in the log, so the refusal took effect before any parsing.
  EXPECT_FALSE(fs::exists(Log));
  Ref<ILayer> processed = params->Get_AsItf<ILayer>("СлойОбработанный");
  ASSERT_TRUE(processed);
  // When a data version is given, the paste works on a new layer of the same alias and hands it
  // back. A caller must go on with that layer, not with the one it passed in.
  EXPECT_NE(processed.get(), layer.get());
  EXPECT_EQ(LayerAliasOf(processed), Doc);
  // The version travels in the new layer's context parameters under this prefixed name.
  EXPECT_EQ(VarToStr(processed->GetContextParams()->GetValue("$Version.ВерсияДанных")), "2");
}

TEST_F(ImportFromInterfaceTest, AFailureAfterTheCopyLeavesTheLayerAsItWas) {
  Seed({{"1", "A", 10}, {"2", "B", 20}});
  Ref<ILayer> layer = OpenDoc();
  // The first field exists and the second does not. Field values are set after the records are
  // copied, so the failure comes when the old record 1 has already been swapped and record 3
  // added.
  Ref<IParamValues> values =
      TParamValues::Create({{"Группа", Variant("Z")}, {"НетТакого", Variant(1)}});
  EXPECT_THAT(
      [&] {
        Paste(layer, Documents(Component({{"1", "A", 11, {{"1/1", 1}}}, {"3", "C", 30}})),
              {{"ЗаменятьДублированыеЗаписиНовойВерсией", Variant(true)},
               {"СписокЗначенийПолей", Variant(Ref<IInterface>(values))}});
      },
      ::testing::Throws<std::exception>());
  // Both the insertions and the deletion made by the replace flag must be undone, which leaves no
  // pending change at all.
  EXPECT_EQ(PendingChanges(layer), 0);
  std::vector<std::string> shown;
  TStaticSet& data = *layer->GetData();
  for (data.First(); !data.Eof(); data.Next())
    shown.push_back(data.FieldByName("Номер")->AsString() + "|" +
                    data.FieldByName("Группа")->AsString());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"1|A", "2|B"}));
  SaveLayer(layer);
  EXPECT_EQ(StoredDocuments(), (std::vector<std::string>{"1|A|10", "2|B|20"}));
  EXPECT_TRUE(StoredLines().empty());
}

TEST_F(ImportFromInterfaceTest, FieldValuesAreSetOnTheCurrentRecordAfterTheCopy) {
  Ref<ILayer> layer = OpenDoc();
  // The pasted record has group C, and this value overwrites it with Z because it is applied after
  // the copy.
  Ref<IParamValues> values = TParamValues::Create({{"Группа", Variant("Z")}});
  Paste(layer, Documents(Component({{"3", "C", 30}})),
        {{"СписокЗначенийПолей", Variant(Ref<IInterface>(values))}});
  SaveLayer(layer);
  EXPECT_EQ(StoredDocuments(), std::vector<std::string>{"3|Z|30"});
}

TEST_F(ImportFromInterfaceTest, TheManagerAndTheLayerAreRequired) {
  Ref<ILayer> layer = OpenDoc();
  // The controller is called directly because Paste would fill in both required parameters.
  auto run = [](Ref<IParamValues> params) {
    Ucontrollersitf::CreateController(TPaste::RegisteredName)->Perform(params);
  };
  EXPECT_THAT(
      [&] {
        run(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))}}));
      },
      ::testing::ThrowsMessage<std::exception>(
          HasSubstr("TImportFromInterfaceController: не задан обязательный параметр "
                    "\"Менеджер\"")));
  EXPECT_THAT(
      [&] {
        // Here the layer parameter is present but holds an empty value, which is refused just like
        // a missing one.
        run(TParamValues::Create(
            {{"Менеджер", Variant(Ref<IInterface>(Ref<ISynchronizationManager>(NewManager())))},
             {"Слой", Variant()}}));
      },
      ::testing::ThrowsMessage<std::exception>(HasSubstr("\"Слой\"")));
}

}  // namespace
