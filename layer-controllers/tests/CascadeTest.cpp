// Referential integrity of saves through the real start-up on a test database: a book layer
// referred to by a loans layer (its "КодКниги" holds the book's "Код"), and a marks layer
// referring to the loans' "Номер". Deleting or re-keying a referenced book is refused, or, with
// cascade kinds switched on by "Платформа.Слои.КаскадноеОбновление_Включить", cascades to the
// loans (and from there to the marks) inside the book's save.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layer-controllers/CascadeOptions.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-runtime/Layer.h"
#include "layer-runtime/LayerReferenceChecks.h"
#include "layer-runtime/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr const char* kEnable = "Платформа.Слои.КаскадноеОбновление_Включить";
constexpr const char* kRefusal = "Нарушение ссылочной целостности: в слое ";

TLayer* LayerOf(const Ref<ILayer>& layer) {
  return dynamic_cast<TLayer*>(layer.get());
}

Ref<IInterface> AsItf(const Ref<ILayer>& layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer.get()));
}

class CascadeTest : public ::testing::Test {
 protected:
  //! A query manager whose commit can be refused.
  class TFaultyQueryManager : public TQueryManager {
   public:
    bool FailCommit = false;

   protected:
    void PhysicalCommit() override {
      if (FailCommit) throw EBaseException("TFaultyQueryManager", "фиксация отклонена", "Commit");
      TQueryManager::PhysicalCommit();
    }
  };

  static Ref<TFaultyQueryManager>& Db() {
    static Ref<TFaultyQueryManager> db = [] {
      Ref<TFaultyQueryManager> m = MakeRef<TFaultyQueryManager>();
      m->Connect(SharedTestDatabase().Path());
      return m;
    }();
    return db;
  }

  void SetUp() override {
    Builder = std::make_unique<TMetadataBuilder>(*Db());
    static Ref<TTestProject> project = [] {
      Ref<TTestProject> p = MakeRef<TTestProject>(Ref<TQueryManager>(Db()));
      p->Offer(IGEN::IID, Ref<IInterface>(static_cast<IGEN*>(
                              MakeRef<TDatabaseGenerators>(Ref<TQueryManager>(Db())).get())));
      return p;
    }();
    Manager = GetLayersManager(Ref<IInterface>(static_cast<IInterfaceProvider*>(project.get())));
    static int counter = 0;
    Tag = std::to_string(++counter);
    Statements.clear();
    FailAt = 0;
    Db()->SetStatementLog([this](const std::string& sql) {
      Statements.push_back(sql);
      if (FailAt > 0 && static_cast<int>(Statements.size()) == FailAt)
        throw EBaseException("test", "оператор отклонён", "RunStatement");
    });
    Declare();
  }
  void TearDown() override {
    Db()->SetStatementLog(nullptr);
    Db()->FailCommit = false;
    Uglobalvars::SystemProperties()->Set("ТипСистемы", "");
    Umodalhost::SetModalHost(nullptr);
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
                    const std::string& targetField) {
    TFieldSpec reference = FieldSpec(name, refColumn, 13, 2);
    reference.ClsName = target;
    const int referenceId = Builder->AddField(layer, reference);
    const int linkedId = Builder->AddField(layer, FieldSpec(linked, column, 1, 2));
    TSqlParams p;
    p.SetParam("M", Variant(referenceId));
    p.SetParam("N", Variant(targetField));
    p.SetParam("ID", Variant(linkedId));
    Db()->ExecQuery("update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID", p);
  }

  void Declare() {
    BooksAlias = "Тест.Книги." + Tag;
    LoansAlias = "Тест.Выдачи." + Tag;
    MarksAlias = "Тест.Отметки." + Tag;
    BooksId = AddLayer(BooksAlias, "Книги " + Tag);
    Builder->AddField(BooksId, FieldSpec("Код", "INTFIELD00", 1, 1));
    Builder->AddField(BooksId, FieldSpec("Имя", "STRFIELD00", 3, 2));
    LoansId = AddLayer(LoansAlias, "Выдачи " + Tag);
    AddReference(LoansId, "Книга", "INTFIELD00", BooksAlias, "КодКниги", "INTFIELD01", "Код");
    Builder->AddField(LoansId, FieldSpec("Номер", "INTFIELD02", 1, 2));
    Builder->AddField(LoansId, FieldSpec("Читатель", "STRFIELD00", 3, 2));
    MarksId = AddLayer(MarksAlias, "Отметки " + Tag);
    AddReference(MarksId, "Выдача", "INTFIELD00", LoansAlias, "НомерВыдачи", "INTFIELD01", "Номер");
    Manager->RefreshCache();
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
    Ref<TQueryManager> observer = SharedTestDatabase().Connect();
    TSqlParams p;
    p.SetParam("L", layerId);
    Ref<TStaticSet> rows = observer->OpenQuery(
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

  std::unique_ptr<TMetadataBuilder> Builder;
  TLayersManager* Manager = nullptr;
  std::vector<std::string> Statements;
  int FailAt = 0;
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
