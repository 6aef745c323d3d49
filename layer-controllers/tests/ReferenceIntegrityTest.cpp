// The referential-integrity control over a reference book and a host layer of the test database:
// one-key and two-key references, a required one, every action with and without the state
// limit, the layer saved and read back.
#include <gtest/gtest.h>

#include <map>

#include "controllers/ControllerFactory.h"
#include "handbooks/tests/HandbookTestSupport.h"
#include "layer-controllers/ReferenceIntegrity.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

// This alias links three things: the book layer declared in SetUp, the ClsName of each reference
// field, and the layer name quoted in the expected log texts. They have to stay the same string.
constexpr const char* kBook = "Тест.Целостность.Книги";

// SetUp gives each test a host layer of its own with five rows, all pointing at one book that is
// declared once. A test calls Run, which performs the control on a freshly opened layer and
// returns its log, and then StoredRows, which opens the layer again to see what reached the
// database. Row identifiers kept as text in sound_, broken_, twoKeys_, empty_ and required_ tie
// the expected messages and the stored rows together.
class ReferenceIntegrityTest : public HandbookFixture {
 protected:
  void SetUp() override {
    HandbookFixture::SetUp();
    // The flag is static because the fixture object is built anew for each test, while the book
    // must be declared just once. Tests therefore share the book's two records and must not change
    // them.
    static bool declared = false;
    if (!declared) {
      declared = true;
      const int book = Builder->AddLayer(kBook, "Книги целостности");
      Builder->AddField(book, FieldSpec("ID", "ID", 1, 0));
      Builder->AddField(book, FieldSpec("LayerRef", "LayerRef", 1, 0));
      Builder->AddField(book, FieldSpec("Код", "INTFIELD00", 1, 1));
      Builder->AddField(book, FieldSpec("Регион", "STRFIELD00", 3, 1));
      Builder->AddRow(book, {{"NaturalKey", Variant("К1")},
                             {"INTFIELD00", Variant(1)},
                             {"STRFIELD00", Variant("Север")}});
      Builder->AddRow(book, {{"NaturalKey", Variant("К2")},
                             {"INTFIELD00", Variant(2)},
                             {"STRFIELD00", Variant("Юг")}});
    }
    // The counter gives every test a new host alias, so rows deleted or cleared by one test cannot
    // affect the next one: the first test gets the alias ending in ".1", the second ".2".
    static int counter = 0;
    alias_ = "Тест.Целостность.Документы." + std::to_string(++counter);
    host_ = Builder->AddLayer(alias_, "Документы целостности");
    Builder->AddField(host_, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(host_, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(host_, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
    // "Книга": one key; "Книга2": two keys; "Книга3": one key that is required.
    Reference("Книга", {{"КодКниги", "INTFIELD00", "Код", 1, false}});
    Reference("Книга2", {{"КодКниги2", "INTFIELD01", "Код", 1, false},
                         {"РегионКниги2", "STRFIELD00", "Регион", 3, false}});
    Reference("Книга3", {{"КодКниги3", "INTFIELD02", "Код", 1, true}});
    const Variant null = Variant::Null();
    // Row takes the state, the key of "Книга", both keys of "Книга2" and the key of "Книга3".
    // Codes 1 and 2 exist in the book, so 99, 98 and 97 are the broken ones, each number marking
    // its own reference.
    sound_ = Row(10, 1, null, null, 1);
    broken_ = Row(10, 99, null, null, 1);
    // The region "Юг" does exist in the book, but with code 2. The pair 98 and "Юг" matches no
    // record, so the reference is broken as a whole.
    twoKeys_ = Row(20, null, 98, Variant("Юг"), 1);
    // Its optional references are null and its required key is valid, so no test expects a message
    // about this row.
    empty_ = Row(20, null, null, null, 1);
    required_ = Row(10, null, null, null, 97);
  }

  struct TLink {
    const char* Field;
    const char* Column;
    const char* BookField;
    int Type;
    bool Required;
  };
  // Adds the reference field first, without a column of its own, because its identifier is needed
  // to tie the key fields to it. The keys are what the rows actually store. The Required mark goes
  // on the key field, not on the reference.
  void Reference(const std::string& name, const std::vector<TLink>& links) {
    TFieldSpec reference = FieldSpec(name, "", 13, 5);
    reference.ClsName = kBook;
    const int referenceId = Builder->AddField(host_, reference);
    for (const TLink& link : links) {
      TFieldSpec spec = FieldSpec(link.Field, link.Column, link.Type, 2);
      spec.Required = link.Required ? 1 : 0;
      const int id = Builder->AddField(host_, spec);
      TSqlParams params;
      params.SetParam("M", Variant(referenceId));
      params.SetParam("N", Variant(link.BookField));
      params.SetParam("ID", Variant(id));
      // LinkedField points from the key field to the reference field of the host, and LinkedName
      // names the book's field it is compared with, for example "КодКниги" with "Код". This is
      // written straight to LayerFields, so it has to happen before the host layer is opened.
      Database->ExecQuery("update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID",
                          params);
    }
  }
  std::string Row(int state, const Variant& code, const Variant& code2, const Variant& region2,
                  const Variant& code3) {
    return std::to_string(Builder->AddRow(host_, {{"DocStateRef", Variant(state)},
                                                  {"INTFIELD00", code},
                                                  {"INTFIELD01", code2},
                                                  {"STRFIELD00", region2},
                                                  {"INTFIELD02", code3}}));
  }

  //! Runs the control over the host opened from the database; answers the log ("<нет>" when
  //! the parameter is not set).
  std::string Run(const std::vector<std::pair<std::string, Variant>>& options,
                  Ref<TLayer>* opened = nullptr) {
    // A new layer is opened on each call, so a second Run in the same test starts from what the
    // database holds and not from the previous run's memory.
    Ref<TLayer> layer = OpenLayer(alias_);
    Ref<IParamValues> params =
        TParamValues::Create({{"Слой", Ref<IInterface>(static_cast<ILayer*>(layer.get()))}});
    // With no options the "ПараметрыВыполнения" parameter is left out altogether instead of being
    // passed empty, which lets a test cover a control started without it.
    if (!options.empty()) {
      Ref<IParamValues> run = MakeRef<TParamValues>();
      for (const auto& [name, value] : options) run->Set_Value(name, value);
      params->Set_Value("ПараметрыВыполнения", Ref<IInterface>(run));
    }
    Ucontrollersitf::CreateController(TCheckConstrainController::RegisteredName)->Perform(params);
    // Hands out the same layer object the control worked on, so that a test can compare its memory
    // with the stored rows.
    if (opened) *opened = layer;
    return params->Exists("Лог") ? params->Get_AsString("Лог") : "<нет>";
  }
  //! The rows of the host as read from the database: ID → "КодКниги|КодКниги2|РегионКниги2|
  //! КодКниги3".
  std::map<std::string, std::string> Rows(TStaticSet& data) {
    // A null field contributes an empty part, so the sound row reads "1|||1" and the row with the
    // two-key reference "|98|Юг|1". The walk moves the cursor of the data passed in.
    std::map<std::string, std::string> rows;
    for (data.First(); !data.Eof(); data.Next())
      rows[data.FieldByName("ID")->AsString()] = data.FieldByName("КодКниги")->AsString() + "|" +
                                                 data.FieldByName("КодКниги2")->AsString() + "|" +
                                                 data.FieldByName("РегионКниги2")->AsString() +
                                                 "|" + data.FieldByName("КодКниги3")->AsString();
    return rows;
  }
  std::map<std::string, std::string> StoredRows() {
    Ref<TLayer> layer = OpenLayer(alias_);
    return Rows(*layer->GetData());
  }

  std::string Missing(const std::string& id, const std::string& key) {
    // Ends with a full stop and no "\r", since the actions continue the sentence differently.
    // Callers add the ending they expect.
    return "[ID:" + id + "]В справочнике \"" + kBook + "\" отсутствует значение \"" + key + "\".";
  }

  std::string alias_;
  int host_ = 0;
  std::string sound_, broken_, twoKeys_, empty_, required_;
};

// Has no closing full stop: the log of a deletion puts "\r" right after it, while that of a
// clearing puts ".\r".
const std::string kSkipped = "Запись пропущена т.к. имеет состояние не вошедшее в контроль";

// The control goes through key fields, not references: the row with the two-key reference is
// reported twice, once for each key, and both messages list both keys.
TEST_F(ReferenceIntegrityTest, ReportOnlyNamesEveryKeyLinkOfABrokenReference) {
  const auto before = StoredRows();
  const std::string expected =
      "[ID:" + broken_ + "]Нарушение ссылочной целостности: не найдена запись в слое \"" + kBook +
      "\": [Код = 99]\r" + "[ID:" + twoKeys_ +
      "]Нарушение ссылочной целостности: не найдена запись в слое \"" + kBook +
      "\": [Код = 98][Регион = Юг]\r" + "[ID:" + twoKeys_ +
      "]Нарушение ссылочной целостности: не найдена запись в слое \"" + kBook +
      "\": [Код = 98][Регион = Юг]\r" + "[ID:" + required_ +
      "]Нарушение ссылочной целостности: не найдена запись в слое \"" + kBook + "\": [Код = 97]\r";
  EXPECT_EQ(Run({}), expected) << "absent options mean action 0";
  // The state limit is on here and no state is named as controlled, yet the log is the same, so
  // reporting pays no attention to the limit.
  EXPECT_EQ(Run({{"Действие", 0}, {"Состояние", 1}}), expected);
  EXPECT_EQ(StoredRows(), before);
  // Action numbers on either side of 0 to 3 leave the log parameter unset, which Run shows as
  // "<нет>", and change no row.
  for (int action : {4, -1}) EXPECT_EQ(Run({{"Действие", action}}), "<нет>") << action;
  EXPECT_EQ(StoredRows(), before);
}

// Once the first key has caused the deletion, the second key of the same record has nothing left
// to report, so three messages stand for three deleted rows.
TEST_F(ReferenceIntegrityTest, DeletingRemovesATwoKeyRecordOnce) {
  Ref<TLayer> layer;
  // Missing ends with a full stop, which substr cuts off, because the expected sentence goes on
  // with ". Запись удалена." and would otherwise have two stops.
  EXPECT_EQ(
      Run({{"Действие", 3}}, &layer),
      Missing(broken_, "[Код = 99]").substr(0, Missing(broken_, "[Код = 99]").size() - 1) +
          ". Запись удалена.\r" +
          Missing(twoKeys_, "[Код = 98][Регион = Юг]")
              .substr(0, Missing(twoKeys_, "[Код = 98][Регион = Юг]").size() - 1) +
          ". Запись удалена.\r" +
          Missing(required_, "[Код = 97]").substr(0, Missing(required_, "[Код = 97]").size() - 1) +
          ". Запись удалена.\r");
  const auto stored = StoredRows();
  // Five rows less the three broken ones leave the sound row and the one with empty references.
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_TRUE(stored.count(sound_));
  EXPECT_TRUE(stored.count(empty_));
  EXPECT_EQ(Rows(*layer->GetData()), stored) << "the saved layer reads back alike";
  // Nothing may be left pending: the control itself saves the layer, and its caller need not.
  EXPECT_FALSE(layer->UpdatesPending());
}

// An option named by a state's number puts that state under control, and its presence is enough:
// "10" is passed with a null value here. State 20 is not named, so its record stays, and as it
// stays, both of its keys log the skip.
TEST_F(ReferenceIntegrityTest, DeletingUnderTheStateLimitSkipsOtherStates) {
  const std::string two = "[Код = 98][Регион = Юг]";
  const std::string skipped = "[ID:" + twoKeys_ + "]В справочнике \"" + kBook +
                              "\" отсутствует значение \"" + two + "\". " + kSkipped + "\r";
  EXPECT_EQ(Run({{"Действие", 3}, {"Состояние", 1}, {"10", Variant::Null()}}),
            "[ID:" + broken_ + "]В справочнике \"" + kBook +
                "\" отсутствует значение \"[Код = 99]\". Запись удалена.\r" + skipped + skipped +
                "[ID:" + required_ + "]В справочнике \"" + kBook +
                "\" отсутствует значение \"[Код = 97]\". Запись удалена.\r");
  const auto stored = StoredRows();
  EXPECT_EQ(stored.size(), 3u);
  EXPECT_TRUE(stored.count(twoKeys_));
}

// The row whose broken key is required keeps its 97 and gets a message instead, while the optional
// keys become null.
TEST_F(ReferenceIntegrityTest, ClearingEmptiesOptionalReferencesOnly) {
  auto cleared = [&](const std::string& id, const std::string& key, const std::string& field) {
    return "[ID:" + id + "]В справочнике \"" + kBook + "\" отсутствует значение \"" + key +
           "\". Значение поля \"" + field + "\" очищено.\r";
  };
  Ref<TLayer> layer;
  // Clearing the first key of the two-key reference clears its other links with it: the second
  // key is then empty and nothing more is said of it.
  EXPECT_EQ(Run({{"Действие", 1}}, &layer),
            cleared(broken_, "[Код = 99]", "КодКниги") +
                cleared(twoKeys_, "[Код = 98][Регион = Юг]", "КодКниги2") + "[ID:" + required_ +
                "]Поле \"КодКниги3\" является обязательным, обнуление ссылки невозможно.\r");
  const auto stored = StoredRows();
  EXPECT_EQ(stored.at(sound_), "1|||1");
  EXPECT_EQ(stored.at(broken_), "|||1");
  // The region is gone together with the code, although the clearing message names just
  // "КодКниги2".
  EXPECT_EQ(stored.at(twoKeys_), "|||1");
  EXPECT_EQ(stored.at(required_), "|||97");
  EXPECT_EQ(Rows(*layer->GetData()), stored) << "the saved layer reads back alike";
}

// With the limit on, the refusal for a required field has a different wording from the one without
// it, so the two texts cannot be shared between the tests.
TEST_F(ReferenceIntegrityTest, ClearingUnderTheStateLimit) {
  const std::string two = "[Код = 98][Регион = Юг]";
  const std::string skipped = "[ID:" + twoKeys_ + "]В справочнике \"" + kBook +
                              "\" отсутствует значение \"" + two + "\". " + kSkipped + ".\r";
  EXPECT_EQ(Run({{"Действие", 1}, {"Состояние", 1}, {"10", 1}}),
            "[ID:" + broken_ + "]В справочнике \"" + kBook +
                "\" отсутствует значение \"[Код = 99]\". Значение поля \"КодКниги\" очищено.\r" +
                skipped + skipped + "[ID:" + required_ +
                "]Поле \"КодКниги3\" является обязательным или имеет Null значение, изменения не "
                "произведены.\r");
  const auto stored = StoredRows();
  EXPECT_EQ(stored.at(broken_), "|||1");
  // State 20 is not among the options, so both keys of the skipped record keep their values.
  EXPECT_EQ(stored.at(twoKeys_), "|98|Юг|1");
}

// The default is passed under the name of the reference field and holds the natural key of a book
// record. "К2" finds the record with code 2, so "КодКниги" goes from 99 to 2, and the log quotes
// the code and not the natural key.
TEST_F(ReferenceIntegrityTest, ReplacingTakesTheDefaultRecordOfControlledStates) {
  const std::string two = "[Код = 98][Регион = Юг]";
  const std::string skipped =
      Missing(twoKeys_, two) + "\r Запись пропущена т.к. имеет состояние не вошедшее в контроль.\r";
  const std::string requiredEmpty =
      "[ID:" + required_ +
      "]Поле \"КодКниги3\" является обязательным. Нельзя присвоить Null значение.\r";
  const std::string replaced =
      Missing(broken_, "[Код = 99]") + "\rЗначение поля \"КодКниги\" изменено на \"2\"\r";
  // "Состояние" is absent, yet the record in state 20 is skipped: replacing goes by the named
  // states even with the limit off. The empty default for "Книга3" would mean null, which a
  // required field refuses.
  EXPECT_EQ(Run({{"Действие", 2}, {"10", 1}, {"Книга", "К2"}, {"Книга3", ""}}),
            replaced + skipped + skipped + requiredEmpty);
  auto stored = StoredRows();
  EXPECT_EQ(stored.at(broken_), "2|||1");
  EXPECT_EQ(stored.at(required_), "|||97");
}

// The three runs follow one another on the same rows. That works because none of them may change
// anything, which the comparison at the end confirms for all three.
TEST_F(ReferenceIntegrityTest, ReplacingWithoutAMatchingDefaultChangesNothing) {
  const auto before = StoredRows();
  const std::string notChanged = Missing(broken_, "[Код = 99]") +
                                 "\rЗначение поля \"КодКниги\" не изменено т.к. отсутствует "
                                 "значение по умолчанию\r";
  const std::string noDefault = Missing(required_, "[Код = 97]") +
                                "\rЗначение поля \"КодКниги3\" не изменено т.к. отсутствует "
                                "значение по умолчанию\r";
  const std::string skipped = Missing(twoKeys_, "[Код = 98][Регион = Юг]") +
                              "\r Запись пропущена т.к. имеет состояние не вошедшее в контроль.\r";
  // State limit off: a default naming no record, and a missing option, are both reported.
  EXPECT_EQ(Run({{"Действие", 2}, {"10", 1}, {"Книга", "НЕТ"}}),
            notChanged + skipped + skipped + noDefault);
  // State limit on: the option present but naming no record says nothing; a missing one is
  // reported.
  EXPECT_EQ(Run({{"Действие", 2}, {"Состояние", 1}, {"10", 1}, {"Книга", "НЕТ"}}),
            skipped + skipped + noDefault);
  // An empty default for an optional field assigns nothing.
  EXPECT_EQ(Run({{"Действие", 2}, {"10", 1}, {"Книга", ""}}),
            notChanged + skipped + skipped + noDefault);
  EXPECT_EQ(StoredRows(), before);
}

}  // namespace
