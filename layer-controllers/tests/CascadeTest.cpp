// Referential integrity of saves through the real start-up on a test database: a book layer
// referred to by a loans layer (its "КодКниги" holds the book's "Код"), and a marks layer
// referring to the loans' "Номер". Deleting or re-keying a referenced book is refused, or, with
// cascade kinds switched on by "Платформа.Слои.КаскадноеОбновление_Включить", cascades to the
// loans (and from there to the marks) inside the book's save.
#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "layer-controllers/CascadeOptions.h"
#include "layer-controllers/testing/UsersAndRights.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/references/LayerReferenceChecks.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "platform/host/HostServices.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/StatementBarrier.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/LayerRights.h"
#include "workflow/UserDef.h"

namespace {

constexpr const char* kEnable = "Платформа.Слои.КаскадноеОбновление_Включить";
constexpr const char* kRefusal = "Нарушение ссылочной целостности: в слое ";

TLayer* LayerOf(const Ref<ILayer>& layer) {
  return dynamic_cast<TLayer*>(layer.get());
}

Ref<IInterface> AsItf(const Ref<ILayer>& layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer.get()));
}

class CascadeTest : public TFaultyDatabaseFixture {
 protected:
  void SetUp() override {
    TFaultyDatabaseFixture::SetUp();
    static bool users = [&] {
      DeclareUsers(Project());
      return true;
    }();
    (void)users;
    static int counter = 0;
    Tag = std::to_string(++counter);
    Log.clear();
    Ulogitf::SetLayerLogLevel(1);
    previousSink_ = Ulogitf::SetLogSink([this](const std::string& line) { Log.push_back(line); });
    Statements.clear();
    Declare();
  }
  void TearDown() override {
    observer_ = nullptr;
    TFaultyDatabaseFixture::TearDown();
    Uprojectutils::SetSystemType(Uprojectutils::stBudget);
    Umodalhost::SetModalHost(nullptr);
    Ulogitf::SetLogSink(previousSink_);
    Ulogitf::SetLayerLogLevel(0);
  }

  //! Whether a log line ends with `text`.
  bool Logged(const std::string& text) const {
    return std::any_of(Log.begin(), Log.end(), [&](const std::string& line) {
      return line.size() >= text.size() &&
             line.compare(line.size() - text.size(), text.size(), text) == 0;
    });
  }

  //! A scripted modal host for this case.
  Ref<TScriptedModalHost> Script() {
    Ref<TScriptedModalHost> host =
        MakeRef<TScriptedModalHost>([](const std::string& message) { ADD_FAILURE() << message; });
    Umodalhost::SetModalHost(Ref<IModalHost>(host));
    return host;
  }

  //! The cascade bits of the loans' prototype fields.
  int PrototypeCascadeBits() {
    Ref<ILayer> prototype = Manager->GetPrototype(Variant(LoansAlias));
    Ref<ILayerFieldsDescription> fields = prototype->GetDescription()->GetFieldsDescription();
    Ref<TStaticSet> data = fields->Data();
    int bits = 0;
    for (data->First(); !data->Eof(); data->Next())
      bits |= fields->FieldFlags() & Urefchecks::kCascadeBits;
    return bits;
  }

  //! The user "tester" and the rights layers (without rights records): the cascade asks the
  //! rights of the referring layers for the current user.
  void DeclareUsers(const Ref<TTestProject>& project) {
    const TUsersAndRightsLayers layers = DeclareUsersAndRightsLayers(*Builder);
    const int tester = AddUser(*Builder, layers, "tester");
    Uentitymanager::ReloadSystemLayers(
        {Uuserdefs::kUsersAlias, Uuserdefs::kGroupsAlias, Uuserdefs::kMembershipsAlias,
         Ulayerrights::kUserRightsAlias, Ulayerrights::kGroupRightsAlias});
    for (const char* alias : {Ulayerrights::kUserRightsAlias, Ulayerrights::kGroupRightsAlias})
      Manager->GetLayerIDByAlias(alias, true);
    auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "tester");
    rights->AddUser("tester", tester, "tester", {});
    project->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
  }

  int AddLayer(const std::string& alias, const std::string& name) {
    const int id = Builder->AddLayer(alias, name);
    for (const char* field : {"ID", "LayerRef", "RVersion"})
      Builder->AddField(id, FieldSpec(field, field, 1, 0));
    return id;
  }

  //! A reference field `name` of `layer` to `target`, with one linked field `linked` (column
  //! `column`) taking the target's field `targetField`.
  void AddReference(int layer, const std::string& name, const std::string& refColumn,
                    const std::string& target, const std::string& linked, const std::string& column,
                    const std::string& targetField, bool required = false,
                    const std::string& defaultValue = {}, const std::string& formula = {}) {
    TFieldSpec reference = FieldSpec(name, refColumn, 13, 2);
    reference.ClsName = target;
    reference.Formula = formula;
    const int referenceId = Builder->AddField(layer, reference);
    TFieldSpec linkedSpec = FieldSpec(linked, column, 1, 2);
    linkedSpec.Required = required ? 1 : 0;
    linkedSpec.DefaultValue = defaultValue;
    const int linkedId = Builder->AddField(layer, linkedSpec);
    TSqlParams p;
    p.SetParam("M", Variant(referenceId));
    p.SetParam("N", Variant(targetField));
    p.SetParam("ID", Variant(linkedId));
    Db()->ExecQuery("update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID", p);
  }

  //! Declares the three layers under a new tag; the loans' "КодКниги" may be required or have a
  //! default.
  void Declare(bool required = false, const std::string& defaultValue = {}) {
    static int declared = 0;
    Tag = std::to_string(++declared) + "-" + Tag;
    BooksAlias = "Тест.Книги." + Tag;
    LoansAlias = "Тест.Выдачи." + Tag;
    MarksAlias = "Тест.Отметки." + Tag;
    BooksId = AddLayer(BooksAlias, "Книги " + Tag);
    Builder->AddField(BooksId, FieldSpec("Код", "INTFIELD00", 1, 1));
    Builder->AddField(BooksId, FieldSpec("Имя", "STRFIELD00", 3, 2));
    LoansId = AddLayer(LoansAlias, "Выдачи " + Tag);
    AddReference(LoansId, "Книга", "INTFIELD00", BooksAlias, "КодКниги", "INTFIELD01", "Код",
                 required, defaultValue);
    Builder->AddField(LoansId, FieldSpec("Номер", "INTFIELD02", 1, 2));
    Builder->AddField(LoansId, FieldSpec("Читатель", "STRFIELD00", 3, 2));
    MarksId = AddLayer(MarksAlias, "Отметки " + Tag);
    AddReference(MarksId, "Выдача", "INTFIELD00", LoansAlias, "НомерВыдачи", "INTFIELD01", "Номер");
    Manager->RefreshCache();
  }

  //! Deletes the stored rows of `layers`: a round of a fault loop starts again from empty layers
  //! of the same declaration, whose metadata the manager has read already.
  void ClearRows(std::initializer_list<int> layers) {
    for (int layer : layers) {
      TSqlParams p;
      p.SetParam("L", layer);
      Db()->ExecQuery("delete from LayerData where LayerRef = @L", p);
    }
  }

  int AddBook(const Variant& code, const std::string& name) {
    return Builder->AddRow(BooksId, {{"INTFIELD00", code}, {"STRFIELD00", Variant(name)}});
  }
  int AddLoan(const Variant& code, int number) {
    return Builder->AddRow(LoansId, {{"INTFIELD01", code},
                                     {"INTFIELD02", Variant(number)},
                                     {"STRFIELD00", Variant("читатель")}});
  }
  int AddMark(int number) { return Builder->AddRow(MarksId, {{"INTFIELD01", Variant(number)}}); }

  Ref<ILayer> Open(const std::string& alias) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    LayerOf(layer)->Open();
    return layer;
  }

  //! "ID:column" of the stored rows of a layer, in ID order.
  std::vector<std::string> Stored(int layerId, const std::string& column) {
    // A connection of its own, opened once per case: each query reads what is committed.
    if (!observer_) observer_ = SharedTestDatabase().Connect();
    TSqlParams p;
    p.SetParam("L", layerId);
    Ref<TStaticSet> rows = observer_->OpenQuery(
        "select ID, " + column + " as V from LayerData where LayerRef = @L order by ID", p);
    std::vector<std::string> lines;
    for (rows->First(); !rows->Eof(); rows->Next())
      lines.push_back(
          rows->FieldByName("ID")->AsString() + ":" +
          (rows->FieldByName("V")->IsNull() ? "null" : rows->FieldByName("V")->AsString()));
    return lines;
  }

  //! Saves a layer; answers the error text ("" when it saved).
  static std::string Save(const Ref<ILayer>& layer) {
    try {
      LayerOf(layer)->Save();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  //! Switches cascades on for the books' "Код".
  void Enable(const Ref<ILayer>& books, std::vector<std::pair<std::string, Variant>> extra) {
    Ref<IParamValues> params = TParamValues::Create({{"Слой", AsItf(books)}, {"Поля", "Код"}});
    for (auto& [name, value] : extra) params->Set_Value(name, value);
    Ucontrollersitf::CreateController(kEnable)->Perform(params);
  }

  size_t CheckStatements() const {
    return static_cast<size_t>(
        std::count_if(Statements.begin(), Statements.end(), [](const std::string& sql) {
          return sql.find("from Single where exists") != std::string::npos;
        }));
  }

  std::vector<std::string> Log;
  Ulogitf::TLogSink previousSink_;
  Ref<TQueryManager> observer_;
  std::string Tag, BooksAlias, LoansAlias, MarksAlias;
  int BooksId = 0, LoansId = 0, MarksId = 0;
};

// --- Refusals without cascades -------------------------------------------------------------------

TEST_F(CascadeTest, ChangesOfReferencedValuesAreRefusedAndNothingElseIsChecked) {
  struct Case {
    const char* name;
    Variant bookCode;    // the book's code before the change
    const char* change;  // "delete", "code" (set to `newCode`) or "name"
    Variant newCode;
    bool loanOfBook;      // a loan holds the book's code
    bool nullLoan;        // a loan holds no code
    const char* refusal;  // "" when the save goes through; else the refusal's middle text
    bool checks;          // whether a check statement runs
  };
  const Case cases[] = {
      {"delete of a referenced book",
       Variant(5),
       "delete",
       {},
       true,
       false,
       " присутствуют ссылки на удаляемую из слоя ",
       true},
      {"new code of a referenced book", Variant(5), "code", Variant(6), true, false,
       " присутствуют ссылки на старые значения текущей записи слоя ", true},
      {"new name of a referenced book", Variant(5), "name", {}, true, false, "", false},
      {"delete of an unreferenced book", Variant(5), "delete", {}, false, true, "", true},
      {"a code turned empty leaves loans without a code alone", Variant(5), "code", Variant::Null(),
       false, true, "", true},
      {"an empty code before the change is looked up as empty", Variant::Null(), "code", Variant(8),
       false, true, " присутствуют ссылки на старые значения текущей записи слоя ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const int book = AddBook(c.bookCode, "Война и мир");
    if (c.loanOfBook) AddLoan(c.bookCode, 1);
    if (c.nullLoan) AddLoan(Variant::Null(), 2);
    const std::vector<std::string> books = Stored(BooksId, "INTFIELD00");
    const std::vector<std::string> loans = Stored(LoansId, "INTFIELD01");
    Ref<ILayer> layer = Open(BooksAlias);
    TStaticSet& data = *layer->GetData();
    ASSERT_TRUE(data.Locate("ID", Variant(book)));
    if (std::string(c.change) == "delete") {
      data.Delete();
    } else {
      data.Edit();
      if (std::string(c.change) == "code")
        data.FieldByName("Код")->SetValue(c.newCode);
      else
        data.FieldByName("Имя")->SetAsString("Анна Каренина");
      data.Post();
    }
    Statements.clear();
    const std::string error = Save(layer);
    EXPECT_EQ(CheckStatements() > 0, c.checks);
    EXPECT_EQ(Stored(LoansId, "INTFIELD01"), loans) << "the loans never change";
    if (std::string(c.refusal).empty()) {
      EXPECT_EQ(error, "");
      EXPECT_FALSE(layer->GetData()->UpdatesPending());
      continue;
    }
    const std::string code = c.bookCode.IsNull() ? "\"Код\" пустой" : "\"Код\" = 5";
    const std::string expected = kRefusal + std::string("\"Выдачи ") + Tag + "\"" + c.refusal +
                                 "\"Книги " + Tag + "\"" +
                                 (std::string(c.change) == "delete" ? " запись:" : ":") +
                                 "\r\n\r\n" + code + "\r\nID записей: ";
    EXPECT_NE(error.find(expected), std::string::npos) << error;
    EXPECT_EQ(Stored(BooksId, "INTFIELD00"), books) << "nothing was written";
    EXPECT_TRUE(layer->GetData()->UpdatesPending()) << "the change stays pending";
  }
}

TEST_F(CascadeTest, TheSwitchOfIntegrityControlLeavesReferencesUnchecked) {
  const int book = AddBook(Variant(5), "Война и мир");
  AddLoan(Variant(5), 1);
  Uglobalvars::SystemProperties()->Set("Платформа.ОтключитьКонтрольСсылочнойЦелостности", "1");
  Ref<ILayer> layer = Open(BooksAlias);
  ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(book)));
  layer->GetData()->Delete();
  const std::string error = Save(layer);
  Uglobalvars::SystemProperties()->Set("Платформа.ОтключитьКонтрольСсылочнойЦелостности", "");
  EXPECT_EQ(error, "");
  EXPECT_TRUE(Stored(BooksId, "INTFIELD00").empty());
  EXPECT_EQ(CheckStatements(), 0u);
}

TEST_F(CascadeTest, AMappingFormulaPairNarrowsTheReferenceToRowsHoldingBothValues) {
  // The loans' reference names a second pair "@Имя=ИмяКниги": a loan refers to a book only when
  // it holds the book's code and its name.
  const std::string books = "Тест.КнигиПары." + Tag, loans = "Тест.ВыдачиПары." + Tag;
  const int booksId = AddLayer(books, "КнигиПары " + Tag);
  Builder->AddField(booksId, FieldSpec("Код", "INTFIELD00", 1, 1));
  Builder->AddField(booksId, FieldSpec("Имя", "STRFIELD00", 3, 2));
  const int loansId = AddLayer(loans, "ВыдачиПары " + Tag);
  AddReference(loansId, "Книга", "INTFIELD00", books, "КодКниги", "INTFIELD01", "Код", false, {},
               "@Имя=ИмяКниги");
  Builder->AddField(loansId, FieldSpec("ИмяКниги", "STRFIELD00", 3, 2));
  Manager->RefreshCache();
  struct Case {
    const char* name;
    int loanCode;
    const char* loanName;
    const char* change;  // "delete" or "code"
    bool refused;
  };
  const Case cases[] = {
      {"delete, loan holds both values", 5, "Анна", "delete", true},
      {"delete, loan holds the code with another name", 5, "Другая", "delete", false},
      {"delete, loan holds the name with another code", 6, "Анна", "delete", false},
      {"new code, loan holds both values", 5, "Анна", "code", true},
      {"new code, loan holds the code with another name", 5, "Другая", "code", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int book =
        Builder->AddRow(booksId, {{"INTFIELD00", Variant(5)}, {"STRFIELD00", Variant("Анна")}});
    const int loan = Builder->AddRow(
        loansId, {{"INTFIELD01", Variant(c.loanCode)}, {"STRFIELD00", Variant(c.loanName)}});
    Ref<ILayer> layer = Open(books);
    TStaticSet& data = *layer->GetData();
    ASSERT_TRUE(data.Locate("ID", Variant(book)));
    if (std::string(c.change) == "delete") {
      data.Delete();
    } else {
      data.Edit();
      data.FieldByName("Код")->SetValue(Variant(7));
      data.Post();
    }
    const std::string error = Save(layer);
    if (c.refused) {
      EXPECT_NE(error.find(kRefusal + std::string("\"ВыдачиПары ") + Tag + "\""), std::string::npos)
          << error;
      EXPECT_NE(error.find("\"Имя\" = Анна"), std::string::npos) << error;
      EXPECT_NE(error.find("ID записей: " + std::to_string(loan)), std::string::npos) << error;
      EXPECT_EQ(Stored(booksId, "INTFIELD00"),
                std::vector<std::string>{std::to_string(book) + ":5"});
    } else {
      EXPECT_EQ(error, "");
    }
    // Each case starts from empty layers.
    TSqlParams p;
    p.SetParam("B", booksId);
    p.SetParam("L", loansId);
    Db()->ExecQuery("delete from LayerData where LayerRef in (@B, @L)", p);
  }
}

// --- Another user referring meanwhile ------------------------------------------------------------

TEST_F(CascadeTest, ALoanAnotherUserWritesWhileTheBookIsDeletedIsNeverLeftDangling) {
  struct Case {
    const char* name;
    bool loanRollsBack;  // the other user's save fails before its commit
    bool bookRefused;
  };
  const Case cases[] = {
      {"the loan commits while the delete waits: the delete sees it and is refused", false, true},
      {"the loan rolls back: the delete goes through", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const int book = AddBook(Variant(5), "Война и мир");
    // Another user, on another connection, writes a loan of the book and holds it uncommitted
    // until the book's check waits on the loan's guard row (a check that does not wait ends on
    // its own, and the loan then ends too).
    Ref<TQueryManager> other = SharedTestDatabase().Connect();
    Ref<ILayer> loans = Manager->CreateLayer(Variant(LoansAlias));
    LayerOf(loans)->Customizer()->SetQueryManager(other);
    LayerOf(loans)->Open();
    TStaticSet& loan = *loans->GetData();
    loan.Append();
    loan.FieldByName("КодКниги")->SetValue(Variant(5));
    loan.FieldByName("Номер")->SetValue(Variant(1));
    loan.Post();
    std::mutex mutex;
    std::condition_variable signal;
    bool ready = false;
    std::atomic<bool> deleteEnded{false}, deleteWaited{false};
    const int64_t booksConnection = Ustatementbarrier::AttachmentOf(*Manager->GetQueryManager());
    LayerOf(loans)->ConnectController(
        "ПередЗакрытиемТранзакции",
        Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
          {
            std::lock_guard<std::mutex> lock(mutex);
            ready = true;
          }
          signal.notify_all();
          deleteWaited = Ustatementbarrier::WaitForRunningStatement(
              booksConnection, "SaveGuards", [&] { return deleteEnded.load(); });
          if (c.loanRollsBack) throw EBaseException("test", "выдача отменена", "Commit");
        })));
    std::string loanError;
    std::thread saving([&] {
      loanError = Save(loans);
      std::lock_guard<std::mutex> lock(mutex);
      ready = true;  // a save failing before its commit must not leave the test waiting
      signal.notify_all();
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      signal.wait_for(lock, std::chrono::seconds(60), [&] { return ready; });
    }
    Ref<ILayer> books = Open(BooksAlias);
    ASSERT_TRUE(books->GetData()->Locate("ID", Variant(book)));
    books->GetData()->Delete();
    const std::string error = Save(books);
    deleteEnded = true;
    saving.join();
    EXPECT_TRUE(deleteWaited) << "the delete's check did not wait on the loan's guard row";
    EXPECT_EQ(loanError.empty(), !c.loanRollsBack) << loanError;
    if (c.bookRefused) {
      EXPECT_NE(error.find(kRefusal + std::string("\"Выдачи ") + Tag + "\""), std::string::npos)
          << error;
      EXPECT_EQ(Stored(BooksId, "INTFIELD00").size(), 1u) << "the book stays";
      EXPECT_EQ(Stored(LoansId, "INTFIELD01").size(), 1u);
      EXPECT_TRUE(books->GetData()->UpdatesPending());
    } else {
      EXPECT_EQ(error, "");
      EXPECT_TRUE(Stored(BooksId, "INTFIELD00").empty());
      EXPECT_TRUE(Stored(LoansId, "INTFIELD01").empty());
    }
  }
}

//! A one-shot signal between two threads.
class TSignal {
 public:
  void Raise() {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  //! Whether the signal came (a minute at most: a side that never comes fails the round).
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

TEST_F(CascadeTest, ALoanAndTheDeleteOfItsBookNeverBothCommitInEitherOrder) {
  // Two users on two connections: one deletes a book, the other writes a loan of it. The side
  // that starts first stops between its checks and its commit until the other side's check waits
  // on the first one's guard row; the other side then sees what the first committed. A check
  // that does not wait ends on its own while the first is still uncommitted (and sees nothing of
  // it); the first then commits as well.
  const std::string missing = "Нарушение ссылочной целостности: в слое \"Книги " + Tag +
                              "\" нет записи, на которую ссылается сохраняемая запись слоя";
  Ref<TQueryManager> other = SharedTestDatabase().Connect();
  const int64_t booksConnection = Ustatementbarrier::AttachmentOf(*Manager->GetQueryManager());
  const int64_t loansConnection = Ustatementbarrier::AttachmentOf(*other);
  constexpr int kRounds = 20;
  for (const bool deleteFirst : {true, false}) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(deleteFirst ? "delete first" : "loan first") + ", round " +
                   std::to_string(round));
      const int code = 1000 + round * 2 + (deleteFirst ? 0 : 1);
      const int book = AddBook(Variant(code), "Книга " + std::to_string(code));
      Ref<ILayer> books = Open(BooksAlias);
      ASSERT_TRUE(books->GetData()->Locate("ID", Variant(book)));
      books->GetData()->Delete();
      Ref<ILayer> loans = Manager->CreateLayer(Variant(LoansAlias));
      LayerOf(loans)->Customizer()->SetQueryManager(other);
      LayerOf(loans)->Open();
      TStaticSet& loan = *loans->GetData();
      loan.Append();
      loan.FieldByName("КодКниги")->SetValue(Variant(code));
      loan.FieldByName("Номер")->SetValue(Variant(code));
      loan.Post();

      TLayer& first = deleteFirst ? *LayerOf(books) : *LayerOf(loans);
      TLayer& second = deleteFirst ? *LayerOf(loans) : *LayerOf(books);
      const int64_t secondConnection = deleteFirst ? loansConnection : booksConnection;
      TSignal firstChecked;
      std::atomic<bool> secondEnded{false}, secondWaited{false};
      first.ConnectController(
          "ПередЗакрытиемТранзакции",
          Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
            firstChecked.Raise();
            secondWaited = Ustatementbarrier::WaitForRunningStatement(
                secondConnection, "SaveGuards", [&] { return secondEnded.load(); });
          })));
      std::string firstError, secondError;
      std::thread firstSave([&] {
        try {
          first.Save();
        } catch (const std::exception& e) {
          firstError = e.what();
        }
        firstChecked.Raise();  // a side failing before its commit must not hold the other
      });
      ASSERT_TRUE(firstChecked.Wait());
      std::thread secondSave([&] {
        try {
          second.Save();
        } catch (const std::exception& e) {
          secondError = e.what();
        }
        secondEnded = true;
      });
      firstSave.join();
      secondSave.join();
      EXPECT_TRUE(secondWaited) << "the second side's check did not wait on the first's guard row";

      bool bookStored = false, loanStored = false;
      for (const std::string& line : Stored(BooksId, "INTFIELD00"))
        bookStored = bookStored || line == std::to_string(book) + ":" + std::to_string(code);
      for (const std::string& line : Stored(LoansId, "INTFIELD01"))
        loanStored = loanStored || line.ends_with(":" + std::to_string(code));
      // The first side commits; the second is refused with the integrity message and keeps
      // its edits.
      EXPECT_EQ(firstError, "");
      EXPECT_TRUE(bookStored != deleteFirst) << "the book";
      EXPECT_TRUE(loanStored != deleteFirst) << "the loan";
      if (deleteFirst) {
        EXPECT_NE(secondError.find(missing), std::string::npos) << secondError;
        EXPECT_TRUE(loans->GetData()->UpdatesPending());
      } else {
        EXPECT_NE(secondError.find(kRefusal + std::string("\"Выдачи ") + Tag + "\""),
                  std::string::npos)
            << secondError;
        EXPECT_TRUE(books->GetData()->UpdatesPending());
      }
      EXPECT_FALSE(!bookStored && loanStored) << "a loan refers to a deleted book";
    }
  }
}

// --- Cascades
// ---------------------------------------------------------------------------------------

TEST_F(CascadeTest, UpdateCascadeGivesTheLoansTheNewCodeAndLogsIt) {
  const int book = AddBook(Variant(5), "Война и мир");
  const int first = AddLoan(Variant(5), 1);
  const int other = AddLoan(Variant(7), 2);
  const int second = AddLoan(Variant(5), 3);
  Ref<ILayer> books = Open(BooksAlias);
  Enable(books, {{"Обновление", Variant(1)}, {"ОбновлениеЗапрос", Variant("Y")}});
  ASSERT_TRUE(books->GetData()->Locate("ID", Variant(book)));
  books->GetData()->Edit();
  books->GetData()->FieldByName("Код")->SetValue(Variant(6));
  books->GetData()->Post();
  Script();  // no question: the preset answer is yes to all
  EXPECT_EQ(Save(books), "");
  EXPECT_EQ(Stored(LoansId, "INTFIELD01"),
            (std::vector<std::string>{std::to_string(first) + ":6", std::to_string(other) + ":7",
                                      std::to_string(second) + ":6"}));
  EXPECT_TRUE(Logged("/*Старт каскадного обновления данных в слое " + LoansAlias + "*/"));
  EXPECT_TRUE(Logged("Обновление поля КодКниги. Старое значение: 5; новое значение: 6"));
  EXPECT_TRUE(Logged("Изменено записей: 2"));
  EXPECT_TRUE(Logged("ID записей: " + std::to_string(first) + "," + std::to_string(second)));
  EXPECT_TRUE(Logged("/*Каскадное обновление данных в слое " + LoansAlias + " завершено*/"));
  EXPECT_EQ(PrototypeCascadeBits(), 0) << "the loans' prototype keeps its flags";
  EXPECT_FALSE(Urefchecks::CascadeStateExists()) << "the consent lives for one save";
}

TEST_F(CascadeTest, DeleteWithUpdateCascadeWritesTheNormalisedDefault) {
  Declare(false, "010");
  const int book = AddBook(Variant(5), "Война и мир");
  AddBook(Variant(10), "Справочная книга");  // the book the loans' default code names
  const int loan = AddLoan(Variant(5), 1);
  Ref<ILayer> books = Open(BooksAlias);
  Enable(books, {{"Удаление", Variant(1)}, {"УдалениеЗапрос", Variant("Y")}});
  ASSERT_TRUE(books->GetData()->Locate("ID", Variant(book)));
  books->GetData()->Delete();
  Script();
  EXPECT_EQ(Save(books), "");
  EXPECT_EQ(Stored(LoansId, "INTFIELD01"),
            (std::vector<std::string>{std::to_string(loan) + ":10"}));
  EXPECT_TRUE(Logged("Обновление поля КодКниги. Старое значение: 5; новое значение: 10"));
  EXPECT_EQ(Stored(BooksId, "INTFIELD00").size(), 1u);
}

TEST_F(CascadeTest, EmptyingARequiredFieldWithoutDefaultIsRefused) {
  Declare(true, "");
  const int book = AddBook(Variant(5), "Война и мир");
  AddLoan(Variant(5), 1);
  Ref<ILayer> books = Open(BooksAlias);
  Enable(books, {{"Удаление", Variant(2)}, {"УдалениеЗапрос", Variant("Y")}});
  ASSERT_TRUE(books->GetData()->Locate("ID", Variant(book)));
  books->GetData()->Delete();
  Script();
  const std::vector<std::string> loans = Stored(LoansId, "INTFIELD01");
  const std::string error = Save(books);
  EXPECT_NE(error.find("Невозможно сбросить значение поля КодКниги в слое " + LoansAlias +
                       ": поле обязательно к заполнению!"),
            std::string::npos)
      << error;
  EXPECT_EQ(Stored(LoansId, "INTFIELD01"), loans);
  EXPECT_EQ(Stored(BooksId, "INTFIELD00").size(), 1u);
}

TEST_F(CascadeTest, EmptyingCascadeClearsTheLoansCode) {
  const int book = AddBook(Variant(5), "Война и мир");
  const int loan = AddLoan(Variant(5), 1);
  Ref<ILayer> books = Open(BooksAlias);
  Enable(books, {{"Удаление", Variant(2)}, {"УдалениеЗапрос", Variant("Y")}});
  ASSERT_TRUE(books->GetData()->Locate("ID", Variant(book)));
  books->GetData()->Delete();
  Script();
  EXPECT_EQ(Save(books), "");
  EXPECT_EQ(Stored(LoansId, "INTFIELD01"),
            (std::vector<std::string>{std::to_string(loan) + ":null"}));
  EXPECT_TRUE(Logged("Обнуление поля КодКниги"));
}

//! A book referred to by two loans, each referred to by a mark, with deletes cascading over both
//! levels. Answers the statements of the whole save.
struct TTwoLevel {
  int Book = 0;
  std::vector<std::string> Books, Loans, Marks;
};

TEST_F(CascadeTest, TwoLevelDeleteIsAllOrNothingUnderAFaultAtEveryStatementAndTheCommit) {
  auto prepare = [&](TTwoLevel& state) {
    state.Book = AddBook(Variant(5), "Война и мир");
    AddBook(Variant(9), "Другая");
    AddLoan(Variant(5), 11);
    AddLoan(Variant(5), 12);
    AddLoan(Variant(9), 13);
    AddMark(11);
    AddMark(12);
    AddMark(13);
    state.Books = Stored(BooksId, "INTFIELD00");
    state.Loans = Stored(LoansId, "INTFIELD01");
    state.Marks = Stored(MarksId, "INTFIELD01");
  };
  auto deleteBook = [&](const TTwoLevel& state) {
    Ref<ILayer> books = Open(BooksAlias);
    Enable(books, {{"Удаление", Variant(3)}, {"УдалениеЗапрос", Variant("Y")}});
    EXPECT_TRUE(books->GetData()->Locate("ID", Variant(state.Book)));
    books->GetData()->Delete();
    return books;
  };
  // Without a fault: the loans of the book and their marks go, each once. The statements are
  // counted on the second save of the declaration, as every round below is one (the first save
  // of a declaration also reads its metadata). The rounds reuse the declaration: each starts
  // from the same rows, written anew.
  TTwoLevel clean;
  prepare(clean);
  Ref<ILayer> books = deleteBook(clean);
  Script();
  ASSERT_EQ(Save(books), "");
  ClearRows({BooksId, LoansId, MarksId});
  clean = TTwoLevel{};
  prepare(clean);
  books = deleteBook(clean);
  Script();
  Statements.clear();
  ASSERT_EQ(Save(books), "");
  const size_t total = Statements.size();
  const auto deletes = std::count_if(
      Statements.begin(), Statements.end(),
      [](const std::string& sql) { return Text::StartsText("delete from LayerData", sql); });
  EXPECT_EQ(deletes, 5) << "one book, two loans, two marks";
  EXPECT_EQ(Stored(BooksId, "INTFIELD00").size(), 1u);
  EXPECT_EQ(Stored(LoansId, "INTFIELD01").size(), 1u);
  EXPECT_EQ(Stored(MarksId, "INTFIELD01").size(), 1u);
  EXPECT_TRUE(Logged("Удалено записей: 2"));
  ASSERT_GT(total, 5u);

  // A fault at each statement, then at the commit: nothing changes, the delete stays pending,
  // the loans' prototype keeps its flags and the next save starts without stored answers.
  for (size_t fault = 1; fault <= total + 1; ++fault) {
    SCOPED_TRACE("fault at " + (fault > total ? std::string("the commit")
                                              : "statement " + std::to_string(fault)));
    ClearRows({BooksId, LoansId, MarksId});
    TTwoLevel state;
    prepare(state);
    Ref<ILayer> layer = deleteBook(state);
    Script();
    Statements.clear();
    if (fault > total)
      Db()->FailCommit = true;
    else
      FailAt = static_cast<int>(fault);
    const std::string error = Save(layer);
    FailAt = 0;
    Db()->FailCommit = false;
    EXPECT_NE(error, "");
    EXPECT_EQ(Stored(BooksId, "INTFIELD00"), state.Books);
    EXPECT_EQ(Stored(LoansId, "INTFIELD01"), state.Loans);
    EXPECT_EQ(Stored(MarksId, "INTFIELD01"), state.Marks);
    EXPECT_TRUE(layer->GetData()->UpdatesPending());
    EXPECT_EQ(PrototypeCascadeBits(), 0);
    EXPECT_FALSE(Urefchecks::CascadeStateExists());
    // The same layer saves once the fault is gone, cascading exactly once.
    Statements.clear();
    EXPECT_EQ(Save(layer), "");
    EXPECT_EQ(Stored(LoansId, "INTFIELD01").size(), 1u);
    EXPECT_EQ(Stored(MarksId, "INTFIELD01").size(), 1u);
  }
}

// --- Consent
// ---------------------------------------------------------------------------------------

TEST_F(CascadeTest, AnswersToTheUpdateQuestionProceedSkipOrCancel) {
  struct Case {
    const char* name;
    const char* preset;  // "ОбновлениеЗапрос" ("" none)
    int answer;          // the dialog's answer (mrNone: no dialog)
    const char* loanCode;
    bool refused;
  };
  const Case cases[] = {
      {"yes", "", mrYes, "6", false},
      {"yes to all", "", mrYesToAll, "6", false},
      {"no leaves the loans", "", mrNo, "5", false},
      {"no to all leaves the loans", "", mrNoToAll, "5", false},
      {"cancel refuses", "", mrCancel, "5", true},
      {"preset yes", "Y", mrNone, "6", false},
      {"preset no", "N", mrNone, "5", false},
      {"always ask overrides yes", "0", mrNo, "5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Declare();
    const int book = AddBook(Variant(5), "Война и мир");
    const int loan = AddLoan(Variant(5), 1);
    Ref<ILayer> books = Open(BooksAlias);
    std::vector<std::pair<std::string, Variant>> params = {{"Обновление", Variant(1)}};
    if (*c.preset) params.push_back({"ОбновлениеЗапрос", Variant(c.preset)});
    // "Always ask" added to a preset yes (the answers of two runs add up) asks all the same.
    if (std::string(c.preset) == "0") Enable(books, {{"ОбновлениеЗапрос", Variant("Y")}});
    Enable(books, params);
    ASSERT_TRUE(books->GetData()->Locate("ID", Variant(book)));
    books->GetData()->Edit();
    books->GetData()->FieldByName("Код")->SetValue(Variant(6));
    books->GetData()->Post();
    Ref<TScriptedModalHost> host = Script();
    if (c.answer != mrNone)
      host->Expect(TModalKind::MessageDialog,
                   "Обновить данные слоя " + LoansAlias + " (ссылка Книга)?", c.answer);
    const std::string error = Save(books);
    EXPECT_EQ(error.find(kRefusal) != std::string::npos, c.refused) << error;
    EXPECT_EQ(Stored(LoansId, "INTFIELD01"),
              (std::vector<std::string>{std::to_string(loan) + ":" + c.loanCode}));
    host->VerifyAllShown();
  }
}

TEST_F(CascadeTest, TheWorkplaceServerRefusesWithoutAsking) {
  const int book = AddBook(Variant(5), "Война и мир");
  AddLoan(Variant(5), 1);
  Ref<ILayer> books = Open(BooksAlias);
  Enable(books, {{"Удаление", Variant(3)}});
  ASSERT_TRUE(books->GetData()->Locate("ID", Variant(book)));
  books->GetData()->Delete();
  Uprojectutils::SetSystemType(Uprojectutils::stWorkplaceServer);
  Script();  // any question fails the test
  const std::string error = Save(books);
  EXPECT_NE(error.find(kRefusal), std::string::npos) << error;
  EXPECT_EQ(Stored(LoansId, "INTFIELD01").size(), 1u);
}

TEST_F(CascadeTest, ConsentTableAnswersCarryAndRecursionIsReported) {
  Ref<TScriptedModalHost> host = Script();
  // Yes once holds for its own pair only.
  host->Expect(TModalKind::MessageDialog, "Обновить данные слоя А (ссылка X)?", mrYes);
  Urefchecks::EnterLink("А", "X");
  EXPECT_EQ(Urefchecks::AskLayerUpdateConsent("А", "X", 0, 1), 6);
  Urefchecks::LeaveLink("А", "X");
  EXPECT_EQ(Urefchecks::AskLayerUpdateConsent("а", "x", 0, 1), 6) << "stored, case ignored";
  host->Expect(TModalKind::MessageDialog, "Удалить данные из слоя Б (ссылка Y)?", mrYesToAll);
  Urefchecks::EnterLink("Б", "Y");
  EXPECT_EQ(Urefchecks::AskLayerUpdateConsent("Б", "Y", 0, 3), 6);
  // An active pair entered again is recursion.
  try {
    Urefchecks::EnterLink("Б", "Y");
    ADD_FAILURE() << "no recursion reported";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Обнаружена рекурсия при каскадном обновлении записей!");
  }
  Urefchecks::LeaveLink("Б", "Y");
  // Yes to all carries to a pair entered later.
  Urefchecks::EnterLink("В", "Z");
  EXPECT_EQ(Urefchecks::AskLayerUpdateConsent("В", "Z", 0, 1), 6);
  Urefchecks::LeaveLink("В", "Z");
  // Leaving the links is all answers hold; the reset drops them.
  Ucontrollersitf::CreateController("Платформа.Слои.СброситьПараметрыКаскадногоОбновления")
      ->Perform(MakeRef<TParamValues>());
  EXPECT_FALSE(Urefchecks::CascadeStateExists());
  // Accepted documents: preset bits answer without a dialog.
  const std::pair<int, int> accepted[] = {
      {0x08 | 0x100, 6}, {0x10, 5}, {0x20, 0}, {0x08 | 0x80, 1}};
  for (auto [bits, result] : accepted) {
    Urefchecks::ResetCascadeState();
    Urefchecks::EnterLink("Г", "W");
    EXPECT_EQ(Urefchecks::AskAcceptedDocumentsConsent("Г", "W", bits, 1), result) << bits;
    Urefchecks::LeaveLink("Г", "W");
  }
  Urefchecks::ResetCascadeState();
  host->VerifyAllShown();
}

// --- The switch
// --------------------------------------------------------------------------------------

TEST_F(CascadeTest, TheSwitchWritesConfirmationsAndFieldFlags) {
  EXPECT_EQ(Ucascadeoptions::ParseConfirmations("Y,C,N"), 0x121);
  EXPECT_EQ(Ucascadeoptions::ParseConfirmations(""), -1);
  EXPECT_EQ(Ucascadeoptions::ParseConfirmations("0,0,0"), 0x244);
  EXPECT_EQ(Ucascadeoptions::ParseConfirmations("x,Y"), 0x08) << "other texts add nothing";
  try {
    Ucascadeoptions::ParseConfirmations("Y,N,Y");
    ADD_FAILURE() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "TEnableCascadeUpdates. Несовместимые варианты выбора (обновление утверждённых и "
              "простановка нулевой даты): Y,N,Y");
  }
  Ref<ILayer> books = Open(BooksAlias);
  auto run = [&](std::vector<std::pair<std::string, Variant>> params) {
    Ref<IParamValues> p = TParamValues::Create({{"Слой", AsItf(books)}});
    for (auto& [name, value] : params) p->Set_Value(name, value);
    Ucontrollersitf::CreateController(kEnable)->Perform(p);
  };
  auto confirm = [&](const std::string& field, const char* column) {
    Ref<TStaticSet> table = Ucascadeoptions::FindCascadeOptionsTable(books);
    if (!table || !table->Locate("FieldName", Variant(field), loCaseInsensitive)) return -1;
    return static_cast<int>(table->FieldByName(column)->AsLargeInt());
  };
  auto flags = [&](const std::string& field) {
    Ref<ILayerFieldsDescription> fields = books->GetDescription()->GetFieldsDescription();
    return fields->Find(field) ? fields->FieldFlags() : -1;
  };
  run({{"Поля", "Код"}, {"МоментВызова", 2}, {"ОбновлениеЗапрос", "Y"}});
  run({{"Поля", "Код"}, {"МоментВызова", 2}, {"ОбновлениеЗапрос", "0"}});
  EXPECT_EQ(confirm("Код", "ConfirmOnUpdate"), 0x05) << "bits add up";
  EXPECT_EQ(confirm("Имя", "ConfirmOnUpdate"), -1) << "only the chosen fields";
  run({{"МоментВызова", 3}, {"ФлагиЗапроса", 0x10}, {"ФлагиОбщие", 4}});
  EXPECT_EQ(confirm("Код", "ConfirmOnUpdate"), 0x10) << "moment 3 replaces";
  EXPECT_EQ(confirm("Имя", "ConfirmOnDelete"), 0x10);
  EXPECT_EQ(LayerOf(books)->GetObjectVariable("$CascadeOptions_Flags").AsInteger(), 4);
  EXPECT_EQ(flags("Код") & Urefchecks::kCascadeBits, 0) << "moment 3 writes no field flags";
  run({{"Поля", "Код,Имя"}, {"Обновление", 3}, {"Удаление", 1}, {"УдалениеТолькоПервые", true}});
  EXPECT_EQ(flags("Код") & (Urefchecks::kCascadeBits | 0xE800), 64 | 128 | 8192);
  run({{"Поля", "Код"}, {"Обновление", Variant::Null()}, {"Удаление", 0}});
  EXPECT_EQ(flags("Код") & (Urefchecks::kCascadeBits | 0xE800), 64 | 8192)
      << "a null kind leaves it, 0 clears it";
  EXPECT_EQ(flags("Имя") & Urefchecks::kCascadeBits, 64 | 128);
  EXPECT_EQ(Manager->GetPrototype(Variant(BooksAlias))->GetDescription() != books->GetDescription(),
            true)
      << "the layer writes into its own copy of the description";
}

// --- Building blocks
// --------------------------------------------------------------------------------

TEST(ReferenceCheckPartsTest, FormulasMasksAndKinds) {
  using Urefchecks::TakeFromSourceFormula;
  EXPECT_EQ(TakeFromSourceFormula("ВЗЯТЬИЗ(Книги, Код)", "Книги"), "Код");
  EXPECT_EQ(TakeFromSourceFormula("взятьиз(Книги,Код,Имя)", "Книги"), "Код");
  EXPECT_EQ(TakeFromSourceFormula("ВЗЯТЬИЗСФИЛЬТРОМ(Книги, Имя, Код>0)", "Книги"), "Имя");
  EXPECT_EQ(TakeFromSourceFormula("ВЗЯТЬИЗ(книги, Код)", "Книги"), "") << "the alias is exact";
  EXPECT_EQ(TakeFromSourceFormula("СУММА(Книги, Код)", "Книги"), "");
  const std::pair<int, int> masks[] = {{0, 0}, {1, 144}, {2, 288}, {3, 576}, {4, 576}, {5, 0}};
  for (auto [kind, mask] : masks) EXPECT_EQ(Urefchecks::CascadeFlagMask(kind), mask) << kind;
  // The first matching kind bit decides; the extra bits add.
  EXPECT_EQ(Urefchecks::CascadeKindOf(0x10 | 0x40, false), 1);
  EXPECT_EQ(Urefchecks::CascadeKindOf(0x400 | 0x40, false), 4);
  EXPECT_EQ(Urefchecks::CascadeKindOf(0x200 | 0x2000, true), 0x103);
  EXPECT_EQ(Urefchecks::CascadeKindOf(0x10, true), 0) << "a modification kind is no deletion kind";
  EXPECT_EQ(TRunCheckConstraintQuery::MergeIDLists("1,2", "2,3,1,4"), "1,2,3,4");
}

}  // namespace

namespace {

// --- Natural keys of referring layers ------------------------------------------------------------

TEST_F(CascadeTest, ReferringKeysFollowTheReferencedKeyThroughTheCascade) {
  // A loan's natural key is the key of its book (read through the loan's reference book) and
  // its number; a book's key is its code, with its name when `keyWithName`.
  struct Case {
    const char* name;
    bool keyWithName;
    const char* change;  // "code" (5 → 6) or "delete" (update cascade: the default code 10)
    const char* bookKeyAfter;
    const char* loanKeyAfter;
  };
  const Case cases[] = {
      {"new code", false, "code", "6", "6,1"},
      {"new code, key of code and name", true, "code", "6,Анна", "6,Анна,1"},
      {"delete: the default book's key", false, "delete", "10", "10,1"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = Tag + "." + std::to_string(++index);
    const std::string books = "Тест.КнигиКлюч." + tag, loans = "Тест.ВыдачиКлюч." + tag;
    const int booksId = AddLayer(books, "КнигиКлюч " + tag);
    TFieldSpec code = FieldSpec("Код", "INTFIELD00", 1, 1);
    code.NaturalKey = 1;
    Builder->AddField(booksId, code);
    TFieldSpec title = FieldSpec("Имя", "STRFIELD00", 3, 2);
    if (c.keyWithName) title.NaturalKey = 2;
    Builder->AddField(booksId, title);
    const int loansId = AddLayer(loans, "ВыдачиКлюч " + tag);
    AddReference(loansId, "Книга", "INTFIELD00", books, "КодКниги", "INTFIELD01", "Код", false,
                 "010");
    TFieldSpec number = FieldSpec("Номер", "INTFIELD02", 1, 2);
    number.NaturalKey = 2;
    Builder->AddField(loansId, number);
    TSqlParams p;
    p.SetParam("L", loansId);
    Db()->ExecQuery(
        "update LayerFields set NaturalKey = 1 where RecordIndex = @L and FieldName = 'Книга'", p);
    Manager->RefreshCache();
    const std::string oldKey = c.keyWithName ? "5,Анна" : "5";
    const int book = Builder->AddRow(booksId, {{"INTFIELD00", Variant(5)},
                                               {"STRFIELD00", Variant("Анна")},
                                               {"NaturalKey", Variant(oldKey)}});
    Builder->AddRow(booksId, {{"INTFIELD00", Variant(10)},
                              {"STRFIELD00", Variant("Анна")},
                              {"NaturalKey", Variant(c.keyWithName ? "10,Анна" : "10")}});
    const int loan = Builder->AddRow(loansId, {{"INTFIELD01", Variant(5)},
                                               {"INTFIELD02", Variant(1)},
                                               {"NaturalKey", Variant(oldKey + ",1")}});
    Ref<ILayer> layer = Open(books);
    const bool remove = std::string(c.change) == "delete";
    Enable(layer, {{remove ? "Удаление" : "Обновление", Variant(1)},
                   {remove ? "УдалениеЗапрос" : "ОбновлениеЗапрос", Variant("Y")}});
    ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(book)));
    if (remove) {
      layer->GetData()->Delete();
    } else {
      layer->GetData()->Edit();
      layer->GetData()->FieldByName("Код")->SetValue(Variant(6));
      layer->GetData()->Post();
    }
    Script();
    Statements.clear();
    EXPECT_EQ(Save(layer), "");
    EXPECT_EQ(Stored(loansId, "NaturalKey"),
              std::vector<std::string>{std::to_string(loan) + ":" + c.loanKeyAfter});
    if (!remove) {
      EXPECT_EQ(Stored(booksId, "NaturalKey").front(), std::to_string(book) + ":" + c.bookKeyAfter);
    }
    // The loans are opened after the book's statement, with reference books of their own: one
    // reading of the books already holds the change.
    const auto reads = std::count_if(
        Statements.begin(), Statements.end(),
        [&](const std::string& sql) { return sql.find("/*" + books + "*/") != std::string::npos; });
    EXPECT_LE(reads, 1);
  }
}

}  // namespace

namespace {

// --- A referring layer in another database
// ---------------------------------------------------------

TEST_F(CascadeTest, AReferringLayerInAnotherDatabaseRefusesChangesItWouldNeedCheckedNamingBoth) {
  const std::string remote = "Тест.ВыдачиДругойБазы." + Tag;
  const int remoteId = Builder->AddLayer(remote, "ВыдачиДругойБазы " + Tag, "Другая.LayerData");
  for (const char* field : {"ID", "LayerRef", "RVersion"})
    Builder->AddField(remoteId, FieldSpec(field, field, 1, 0));
  AddReference(remoteId, "Книга", "INTFIELD00", BooksAlias, "КодКниги", "INTFIELD01", "Код");
  Manager->RefreshCache();
  struct Case {
    const char* name;
    const char* change;  // "delete", "code" or "name"
    bool refused;
  };
  const Case cases[] = {
      {"delete", "delete", true},
      {"new code", "code", true},
      {"new name: nothing to check", "name", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int book = AddBook(Variant(5), "Война и мир");
    const std::vector<std::string> before = Stored(BooksId, "INTFIELD00");
    Ref<ILayer> layer = Open(BooksAlias);
    TStaticSet& data = *layer->GetData();
    ASSERT_TRUE(data.Locate("ID", Variant(book)));
    if (std::string(c.change) == "delete") {
      data.Delete();
    } else {
      data.Edit();
      if (std::string(c.change) == "code")
        data.FieldByName("Код")->SetValue(Variant(6));
      else
        data.FieldByName("Имя")->SetAsString("Анна Каренина");
      data.Post();
    }
    const std::string error = Save(layer);
    if (!c.refused) {
      EXPECT_EQ(error, "");
      continue;
    }
    EXPECT_NE(error.find("слой \"" + remote + "\" хранится в другой базе данных, чем слой \"" +
                         BooksAlias + "\""),
              std::string::npos)
        << error;
    EXPECT_EQ(Stored(BooksId, "INTFIELD00"), before) << "nothing was written";
    EXPECT_TRUE(layer->GetData()->UpdatesPending());
    TSqlParams p;
    p.SetParam("B", BooksId);
    Db()->ExecQuery("delete from LayerData where LayerRef = @B", p);
  }
}

// --- The rows cascades saw -----------------------------------------------------------------------

TEST_F(CascadeTest, RowsSeenByCascadesAreSearchedByTheirFirstTypedValues) {
  // Books with a text code, loans referring by the code and, through the pair "@Имя=ИмяКниги",
  // the name: a check over two fields, which also searches the rows cascades of the save saw.
  const std::string books = "Тест.КнигиКэш." + Tag, loans = "Тест.ВыдачиКэш." + Tag;
  const int booksId = AddLayer(books, "КнигиКэш " + Tag);
  Builder->AddField(booksId, FieldSpec("Код", "STRFIELD01", 3, 1));
  Builder->AddField(booksId, FieldSpec("Имя", "STRFIELD00", 3, 2));
  const int loansId = AddLayer(loans, "ВыдачиКэш " + Tag);
  TFieldSpec reference = FieldSpec("Книга", "INTFIELD00", 13, 2);
  reference.ClsName = books;
  reference.Formula = "@Имя=ИмяКниги";
  const int referenceId = Builder->AddField(loansId, reference);
  const int linkedId = Builder->AddField(loansId, FieldSpec("КодКниги", "STRFIELD01", 3, 2));
  Builder->AddField(loansId, FieldSpec("ИмяКниги", "STRFIELD00", 3, 2));
  TSqlParams p;
  p.SetParam("M", Variant(referenceId));
  p.SetParam("ID", Variant(linkedId));
  Db()->ExecQuery("update LayerFields set LinkedField = @M, LinkedName = 'Код' where ID = @ID", p);
  Manager->RefreshCache();
  auto loan = [&](const Variant& code, const char* name) {
    return Builder->AddRow(loansId, {{"STRFIELD01", code}, {"STRFIELD00", Variant(name)}});
  };
  const int zeroTen = loan(Variant("010"), "Анна");
  const int ten = loan(Variant("10"), "Анна");
  loan(Variant("010"), "Другая");
  const int empty = loan(Variant::Null(), "Анна");
  // The book records whose values stand for the old and the new values of a change.
  auto addBook = [&](const Variant& code, const char* name) {
    return Builder->AddRow(booksId, {{"STRFIELD01", code}, {"STRFIELD00", Variant(name)}});
  };
  const int b010 = addBook(Variant("010"), "Анна"), b011 = addBook(Variant("011"), "Анна");
  const int b10 = addBook(Variant("10"), "Анна"), b11 = addBook(Variant("11"), "Анна");
  const int b010m = addBook(Variant("010"), "Мария"), bEmpty = addBook(Variant::Null(), "Анна");
  Ref<ILayer> booksLayer = Open(books);
  std::vector<Ref<Urefchecks::TReferenceCheckQuery>> queries =
      Urefchecks::BuildReferenceCheckQueries(booksLayer, 0);
  ASSERT_EQ(queries.size(), 1u);
  ASSERT_EQ(queries[0]->FieldNames->Count(), 2);
  auto check = MakeRef<TRunCheckConstraintQuery>(
      queries[0], false, 0, nullptr, booksLayer->GetDescription(), *booksLayer->GetData(),
      Ulayersave::SaveTargetOf(AsItf(booksLayer))->GetSaveQueryManager());
  TStaticSet& bookRows = *booksLayer->GetData();
  auto record = [&](int id) {
    EXPECT_TRUE(bookRows.Locate("ID", Variant(id)));
    return Uqueryobjects::RecordVariant(bookRows.ActiveBuffer());
  };
  auto find = [&](int from, int to) {
    std::string ids;
    const bool found = check->FindReferencesInCache(record(to), record(from), ids);
    EXPECT_EQ(found, !ids.empty());
    return ids;
  };

  // Nothing is cached before a cascade saw the loans.
  EXPECT_EQ(find(b010, b011), "");
  Ref<ILayer> loansLayer = Open(loans);
  TRunCheckConstraintQuery::CacheLayerChanges(loansLayer);
  // A loan changed in memory later keeps the values it was first seen with.
  TStaticSet& loanRows = *loansLayer->GetData();
  ASSERT_TRUE(loanRows.Locate("ID", Variant(zeroTen)));
  loanRows.Edit();
  loanRows.FieldByName("КодКниги")->SetAsString("11");
  loanRows.Post();
  TRunCheckConstraintQuery::CacheLayerChanges(loansLayer);

  struct Case {
    const char* name;
    int from, to;
    std::string ids;
  };
  const Case cases[] = {
      {"\"010\" finds the loan of \"010\", not that of \"10\"", b010, b011,
       std::to_string(zeroTen)},
      {"\"10\" finds the loan of \"10\" only", b10, b11, std::to_string(ten)},
      {"only the name changed: no referenced field changed", b010, b010m, ""},
      {"an empty code finds the loan without a code", bEmpty, b11, std::to_string(empty)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find(c.from, c.to), c.ids);
  }

  // A layer without a reference fed by a mapping formula is known to the cache as having
  // nothing to search; the end of a save forgets everything.
  TRunCheckConstraintQuery::CacheLayerChanges(Open(MarksAlias));
  bool known = false;
  EXPECT_EQ(Urefchecks::CachedReferringRows(MarksAlias, known), nullptr);
  EXPECT_TRUE(known);
  EXPECT_NE(Urefchecks::CachedReferringRows(loans, known), nullptr);
  Urefchecks::ResetCascadeState();
  EXPECT_EQ(Urefchecks::CachedReferringRows(loans, known), nullptr);
  EXPECT_FALSE(known);
}

}  // namespace

namespace {

// --- Details of a referring layer
// ------------------------------------------------------------------

TEST_F(CascadeTest, ACascadeThroughALayerWithDetailsLeavesTheDetailsPrototypeAlone) {
  // The loans have a detail of notes linked by the book's code: the loans' save inside the
  // cascade opens the notes of the changed loans, and the notes get the cascade bits for their
  // own referrers.
  const std::string notes = "Тест.ЗаметкиВыдач." + Tag;
  const int notesId = AddLayer(notes, "ЗаметкиВыдач " + Tag);
  Builder->AddField(notesId, FieldSpec("КодКниги", "INTFIELD01", 1, 1));
  Builder->AddField(notesId, FieldSpec("Текст", "STRFIELD00", 3, 2));
  Builder->AddDetailField(LoansId, "Заметки", notes, "КодКниги=КодКниги");
  Manager->RefreshCache();
  const int book = AddBook(Variant(5), "Война и мир");
  const int loan = AddLoan(Variant(5), 1);
  Builder->AddRow(notesId, {{"INTFIELD01", Variant(5)}, {"STRFIELD00", Variant("заметка")}});
  auto prototypeBits = [&] {
    Ref<ILayerFieldsDescription> fields =
        Manager->GetPrototype(Variant(notes))->GetDescription()->GetFieldsDescription();
    Ref<TStaticSet> data = fields->Data();
    int bits = 0;
    for (data->First(); !data->Eof(); data->Next()) bits |= fields->FieldFlags();
    return bits & Urefchecks::kCascadeBits;
  };
  ASSERT_EQ(prototypeBits(), 0);
  Ref<ILayer> books = Open(BooksAlias);
  Enable(books, {{"Обновление", Variant(1)}, {"ОбновлениеЗапрос", Variant("Y")}});
  ASSERT_TRUE(books->GetData()->Locate("ID", Variant(book)));
  books->GetData()->Edit();
  books->GetData()->FieldByName("Код")->SetValue(Variant(6));
  books->GetData()->Post();
  Script();
  EXPECT_EQ(Save(books), "");
  EXPECT_EQ(Stored(LoansId, "INTFIELD01"), std::vector<std::string>{std::to_string(loan) + ":6"});
  EXPECT_EQ(prototypeBits(), 0) << "the notes' prototype keeps its flags";
  EXPECT_EQ(PrototypeCascadeBits(), 0);
}

}  // namespace

namespace {

// --- Which referring rows an update cascade changes
// -------------------------------------------------

TEST_F(CascadeTest, AnUpdateCascadeChangesExactlyTheRowsHoldingTheOldValues) {
  // Loans refer by the code and, through the pair "@Имя=ИмяКниги", the name.
  const std::string books = "Тест.КнигиОтбор." + Tag, loans = "Тест.ВыдачиОтбор." + Tag;
  const int booksId = AddLayer(books, "КнигиОтбор " + Tag);
  Builder->AddField(booksId, FieldSpec("Код", "INTFIELD00", 1, 1));
  Builder->AddField(booksId, FieldSpec("Имя", "STRFIELD00", 3, 2));
  const int loansId = AddLayer(loans, "ВыдачиОтбор " + Tag);
  AddReference(loansId, "Книга", "INTFIELD00", books, "КодКниги", "INTFIELD01", "Код", false, {},
               "@Имя=ИмяКниги");
  Builder->AddField(loansId, FieldSpec("ИмяКниги", "STRFIELD00", 3, 2));
  Manager->RefreshCache();
  struct Case {
    const char* name;
    Variant oldCode;
    std::vector<std::pair<Variant, const char*>> loans;  // code, name
    std::vector<const char*> after;                      // the loans' codes after the save
  };
  const Case cases[] = {
      {"by code and name",
       Variant(5),
       {{Variant(5), "Анна"}, {Variant(5), "Другая"}, {Variant(7), "Анна"}, {Variant(5), "Анна"}},
       {"8", "5", "7", "8"}},
      {"an empty code before: the loans without a code and with the name",
       Variant::Null(),
       {{Variant::Null(), "Анна"}, {Variant(5), "Анна"}, {Variant::Null(), "Другая"}},
       {"8", "5", "null"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSqlParams clear;
    clear.SetParam("B", booksId);
    clear.SetParam("L", loansId);
    Db()->ExecQuery("delete from LayerData where LayerRef in (@B, @L)", clear);
    const int book =
        Builder->AddRow(booksId, {{"INTFIELD00", c.oldCode}, {"STRFIELD00", Variant("Анна")}});
    Builder->AddRow(booksId, {{"INTFIELD00", Variant(7)}, {"STRFIELD00", Variant("Анна")}});
    Builder->AddRow(booksId, {{"INTFIELD00", Variant(5)}, {"STRFIELD00", Variant("Другая")}});
    std::vector<std::string> expected;
    size_t i = 0;
    for (const auto& [code, name] : c.loans) {
      const int id =
          Builder->AddRow(loansId, {{"INTFIELD01", code}, {"STRFIELD00", Variant(name)}});
      expected.push_back(std::to_string(id) + ":" + c.after[i++]);
    }
    Ref<ILayer> layer = Open(books);
    Enable(layer, {{"Обновление", Variant(1)}, {"ОбновлениеЗапрос", Variant("Y")}});
    ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(book)));
    layer->GetData()->Edit();
    layer->GetData()->FieldByName("Код")->SetValue(Variant(8));
    layer->GetData()->Post();
    Script();
    EXPECT_EQ(Save(layer), "");
    EXPECT_EQ(Stored(loansId, "INTFIELD01"), expected);
  }
}

}  // namespace

namespace {

//! Loans whose notes are linked to them by the book's code: a book, a loan of it and two notes
//! of that loan, and another book with its loan and note, left alone by every change.
struct TNotedLoans {
  int NotesId = 0, Book = 0;
  std::vector<std::string> Books, Loans, Notes;
};

class CascadeDetailTest : public CascadeTest {
 protected:
  //! Declares the notes layer and the loans' detail of it, then writes the rows.
  TNotedLoans Prepare() {
    const std::string notes = "Тест.ЗаметкиВыдач." + Tag;
    const int notesId = AddLayer(notes, "ЗаметкиВыдач " + Tag);
    Builder->AddField(notesId, FieldSpec("КодКниги", "INTFIELD01", 1, 1));
    Builder->AddField(notesId, FieldSpec("Текст", "STRFIELD00", 3, 2));
    Builder->AddDetailField(LoansId, "Заметки", notes, "КодКниги=КодКниги");
    Manager->RefreshCache();
    return AddRows(notesId);
  }

  //! The rows of the books, loans and notes (layers declared by Prepare), written anew.
  TNotedLoans AddRows(int notesId) {
    ClearRows({BooksId, LoansId, notesId});
    TNotedLoans state;
    state.NotesId = notesId;
    state.Book = AddBook(Variant(5), "Война и мир");
    AddBook(Variant(9), "Другая");
    AddLoan(Variant(5), 1);
    AddLoan(Variant(9), 2);
    for (auto [code, text] :
         {std::pair{5, "первая"}, std::pair{9, "чужая"}, std::pair{5, "вторая"}})
      Builder->AddRow(state.NotesId,
                      {{"INTFIELD01", Variant(code)}, {"STRFIELD00", Variant(text)}});
    state.Books = Stored(BooksId, "INTFIELD00");
    state.Loans = Stored(LoansId, "INTFIELD01");
    state.Notes = Stored(state.NotesId, "INTFIELD01");
    return state;
  }

  //! The books open with the first book's code changed to 6 (not saved yet).
  Ref<ILayer> Recode(const TNotedLoans& state) {
    Ref<ILayer> books = Open(BooksAlias);
    Enable(books, {{"Обновление", Variant(1)}, {"ОбновлениеЗапрос", Variant("Y")}});
    EXPECT_TRUE(books->GetData()->Locate("ID", Variant(state.Book)));
    books->GetData()->Edit();
    books->GetData()->FieldByName("Код")->SetValue(Variant(6));
    books->GetData()->Post();
    return books;
  }

  //! The stored lines with the code `from` changed to `to`.
  static std::vector<std::string> Recoded(std::vector<std::string> lines, const std::string& from,
                                          const std::string& to) {
    for (std::string& line : lines)
      if (const size_t colon = line.find(':'); line.substr(colon + 1) == from)
        line = line.substr(0, colon + 1) + to;
    return lines;
  }
};

TEST_F(CascadeDetailTest, AnUpdateCascadeCarriesTheNewLinkValueToTheReferringRowsDetails) {
  const TNotedLoans state = Prepare();
  Ref<ILayer> books = Recode(state);
  Script();
  ASSERT_EQ(Save(books), "");
  EXPECT_EQ(Stored(BooksId, "INTFIELD00"), Recoded(state.Books, "5", "6"));
  EXPECT_EQ(Stored(LoansId, "INTFIELD01"), Recoded(state.Loans, "5", "6"));
  EXPECT_EQ(Stored(state.NotesId, "INTFIELD01"), Recoded(state.Notes, "5", "6"))
      << "the loan's notes follow its new code; the other loan's note stays";
  EXPECT_FALSE(books->GetData()->UpdatesPending());
}

TEST_F(CascadeDetailTest, AFaultAtAnyStatementOrTheCommitLeavesBooksLoansAndNotesUnchanged) {
  // Without a fault: the statements of the whole save, counted on the second save of the
  // declaration, as every round below is one (the first save of a declaration also reads its
  // metadata). The rounds reuse the declaration: each starts from the same rows, written anew.
  int notesId = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const TNotedLoans clean = pass == 0 ? Prepare() : AddRows(notesId);
    notesId = clean.NotesId;
    Ref<ILayer> books = Recode(clean);
    Script();
    Statements.clear();
    ASSERT_EQ(Save(books), "");
    ASSERT_EQ(Stored(clean.NotesId, "INTFIELD01"), Recoded(clean.Notes, "5", "6"));
  }
  const size_t total = Statements.size();
  const auto updates = std::count_if(
      Statements.begin(), Statements.end(),
      [](const std::string& sql) { return Text::StartsText("update LayerData", sql); });
  ASSERT_EQ(updates, 4) << "the book, its loan and the loan's two notes: each faulted below";
  for (size_t fault = 1; fault <= total + 1; ++fault) {
    SCOPED_TRACE("fault at " + (fault > total ? std::string("the commit")
                                              : "statement " + std::to_string(fault)));
    const TNotedLoans state = AddRows(notesId);
    Ref<ILayer> books = Recode(state);
    Script();
    Statements.clear();
    if (fault > total)
      Db()->FailCommit = true;
    else
      FailAt = static_cast<int>(fault);
    const std::string error = Save(books);
    FailAt = 0;
    Db()->FailCommit = false;
    EXPECT_NE(error, "");
    EXPECT_EQ(Stored(BooksId, "INTFIELD00"), state.Books);
    EXPECT_EQ(Stored(LoansId, "INTFIELD01"), state.Loans);
    EXPECT_EQ(Stored(state.NotesId, "INTFIELD01"), state.Notes);
    EXPECT_TRUE(books->GetData()->UpdatesPending());
    EXPECT_FALSE(Urefchecks::CascadeStateExists());
    // The same change saves once the fault is gone, the notes following.
    EXPECT_EQ(Save(books), "");
    EXPECT_EQ(Stored(LoansId, "INTFIELD01"), Recoded(state.Loans, "5", "6"));
    EXPECT_EQ(Stored(state.NotesId, "INTFIELD01"), Recoded(state.Notes, "5", "6"));
  }
}

}  // namespace
