// The checks hung on layer events, driven through a real layer: the open and close dates and the
// date range when a field's value is validated, and uniqueness over attribute fields.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/LayerChecks.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/testing/ErrorMessage.h"
#include "platform/dataset/StaticSet.h"

namespace {

// The layer goes out through its ILayer base, which is how the checks are handed it in the "Слой"
// parameter.
Ref<IInterface> AsItf(const Ref<TLayer>& layer) {
  return Ref<IInterface>(static_cast<ILayer*>(layer.get()));
}

//! The checks are reached by their registered names, through the running layers manager.
class LayerChecksTest : public TLayersManagerFixture {
 protected:
  // The base fixture runs first because Database, used for the generators below, comes from it.
  // The description is built once and shared between the tests, while the layer is new for each
  // test, so rows, filters and connected controllers do not carry over.
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    if (!description_)
      description_ = MakeTestDescription("Тест.Проверки", {{"ID", 1, 0, "", ""},
                                                           {"DateOpen", 1, 2, "", ""},
                                                           {"DateClose", 1, 2, "", ""},
                                                           {"Дата", 1, 2, "", ""},
                                                           {"Код", 3, 2, "", ""},
                                                           {"Вид", 1, 2, "", ""}});
    layer_ = TLayer::Create(description_, 0, 0);
    // Append makes defaults for a new record, so the layer gets a host with generators over the
    // fixture's database before a test adds a record.
    layer_->Customizer()->SetHostObject(
        Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
    layer_->OpenEmpty();
    // The layer's own range is stored in the system properties under this alias, as in alias_ +
    // ":НачалоДиапазона".
    alias_ = LayerAliasOf(Ref<ILayer>(layer_));
  }
  // System properties are global and outlive the layer. Without this reset, a range set by one
  // test would still apply in the next, and the case of both bounds missing could not be reached.
  void TearDown() override {
    Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
    for (const std::string& name :
         {alias_ + ":НачалоДиапазона", alias_ + ":ОкончаниеДиапазона",
          std::string("ОбщееНачалоДиапазона"), std::string("ОбщееОкончаниеДиапазона")})
      properties->Set(name, "");
  }
  //! Hangs the registered check on the layer's value check.
  void Hang(const char* name, const Ref<IParamValues>& extra = nullptr) {
    Ref<IController> check = Ucontrollersitf::CreateController(name);
    if (!extra) {
      layer_->ConnectController("ПроверкаЗначенияВПоле", check);
      return;
    }
    // The event's parameters do not carry the check's own settings, such as "ИменаПолей", so this
    // handler adds them on the way. It captures both references by value, which keeps the check
    // and its settings alive after Hang returns.
    layer_->ConnectController("ПроверкаЗначенияВПоле",
                              Fn([check, extra](const Ref<IParamValues>& params) {
                                // The settings go into a copy, so the parameters the event passes
                                // around stay as they were. A refusal still gets out, since it is
                                // an exception and not a written result.
                                Ref<IParamValues> all = params->CloneParams();
                                // Set after cloning, so a setting with the same name as an event
                                // parameter replaces it in the copy.
                                for (int i = 0; i < extra->Count(); ++i)
                                  all->Set_Value(extra->Get_Name(i), extra->Get_ValueByIndex(i));
                                check->Perform(all);
                              }));
  }
  //! Sets a field of a new record; answers the error of the check ("" when it passed).
  std::string Enter(const std::vector<std::pair<std::string, Variant>>& values) {
    TStaticSet& data = *layer_->GetData();
    // The record is never posted: the check runs when a value is assigned, and the record serves
    // only as a place for the values. They are assigned in the order given, so a case can decide
    // which of two dates is entered second.
    data.Append();
    std::string error;
    for (const auto& [name, value] : values) {
      // The init-captures give the lambda ordinary references, because C++17 does not allow
      // structured bindings to be captured directly.
      error = Utesting::ErrorMessage(
          [&, &name = name, &value = value] { data.FieldByName(name)->SetValue(value); });
      // The first refusal ends the entry, so the answer belongs to that value and later ones are
      // not assigned.
      if (!error.empty()) break;
    }
    // Reached after a refusal too, because ErrorMessage has turned the exception into text. The
    // next Append therefore starts with no half-filled record.
    data.Cancel();
    return error;
  }
  // Unlike Enter, this posts the record, so the uniqueness check can count it among the layer's
  // rows.
  void AddRow(int kind, const std::string& code) {
    TStaticSet& data = *layer_->GetData();
    data.Append();
    data.FieldByName("Вид")->SetAsInteger(kind);
    data.FieldByName("Код")->SetAsString(code);
    data.Post();
  }

  // Made in SetUp on first use rather than here, since it can only be built after the base fixture
  // is up.
  static inline Ref<ILayerDescription> description_;
  Ref<TLayer> layer_;
  std::string alias_;
};

// The sentence covers equal dates as well, so an open date of 20250101 with a close date of
// 20250101 is refused.
const std::string kOpenClose =
    "Дата вступления в действие не может превышать или совпадать с датой закрытия.";

// The pairs are entered in both orders, because the check must compare the value being entered
// with the one already in the other field, whichever of the two comes last.
TEST_F(LayerChecksTest, OpenDateMustBeBeforeCloseDate) {
  Hang(TCheckDateOpenCloseController::RegisteredName);
  struct TCase {
    std::vector<std::pair<std::string, Variant>> Values;
    std::string Error;
  };
  // Dates are whole numbers of the form yyyymmdd, so a later date is a greater number. In the last
  // row 20300101 lies after the close date 20250101 and still passes, as "Дата" is not one of the
  // compared pair.
  const std::vector<TCase> cases = {
      {{{"DateOpen", 20250101}, {"DateClose", 20251231}}, ""},
      {{{"DateClose", 20251231}, {"DateOpen", 20250101}}, ""},
      {{{"DateOpen", 20250101}, {"DateClose", 20250101}}, kOpenClose},
      {{{"DateClose", 20250101}, {"DateOpen", 20250101}}, kOpenClose},
      {{{"DateOpen", 20250102}, {"DateClose", 20250101}}, kOpenClose},
      {{{"DateClose", 20250101}, {"DateOpen", 20250102}}, kOpenClose},
      {{{"DateOpen", 20250102}}, ""},  // a null close date never fails
      {{{"DateClose", 20250102}}, ""},
      {{{"DateOpen", 20250102}, {"DateClose", Variant::Null()}}, ""},
      {{{"DateClose", 20250101}, {"Дата", 20300101}}, ""},  // other fields are not checked
  };
  for (const TCase& c : cases) EXPECT_EQ(Enter(c.Values), c.Error) << c.Values.front().first;
}

// The properties set here add up from block to block, so the order of the blocks matters: nothing
// set, the common range, the layer's own range, then bounds that cannot be used.
TEST_F(LayerChecksTest, DateRangeChecksListedFieldsAgainstTheSystemProperties) {
  Hang(TCheckDateInIntervalController::RegisteredName,
       TParamValues::Create({{"ИменаПолей", "DateOpen,Дата"}}));
  Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
  const std::string head = "TCheckDateInIntervalController.Perform:";

  // Both texts missing: both sentences, start first. An unlisted field reads nothing.
  EXPECT_EQ(Enter({{"Дата", 20250101}}),
            head +
                "В свойсвах системы не указано начало диапазона В свойсвах системы не указано "
                "оконачание диапазона");
  // No bounds exist yet, so this passes only because "DateClose" is not in the list: the check
  // leaves before it looks for a range.
  EXPECT_EQ(Enter({{"DateClose", 20250101}}), "");
  EXPECT_EQ(Enter({{"Дата", Variant::Null()}}), "") << "a cleared date is no date";

  // The common range, then the layer's own range over it.
  properties->Set("ОбщееНачалоДиапазона", "01.01.2025");
  EXPECT_EQ(Enter({{"Дата", 20250101}}),
            head + "В свойсвах системы не указано оконачание диапазона");
  properties->Set("ОбщееОкончаниеДиапазона", "31.12.2025");
  // Both bounds belong to the range: 20250101 and 20251231 pass, while 20241231 and 20260101, one
  // day outside, are refused.
  for (int date : {20250101, 20250615, 20251231}) EXPECT_EQ(Enter({{"Дата", date}}), "") << date;
  for (int date : {20241231, 20260101})
    EXPECT_EQ(Enter({{"Дата", date}}),
              head + "Введенная дата не соответсвует диапазону 01.01.2025 >> 31.12.2025")
        << date;
  // The two bounds are written in different orders, year first and day first, and both must be
  // read. The message repeats them as written. 20251231 fits the common range but is refused, so
  // the layer's range replaces the common one and does not widen it.
  properties->Set(alias_ + ":НачалоДиапазона", "2026.01.01");
  properties->Set(alias_ + ":ОкончаниеДиапазона", "31.01.2026");
  EXPECT_EQ(Enter({{"DateOpen", 20260131}}), "");
  EXPECT_EQ(Enter({{"DateOpen", 20251231}}),
            head + "Введенная дата не соответсвует диапазону 2026.01.01 >> 31.01.2026");

  // Unreadable and reversed bounds.
  properties->Set(alias_ + ":НачалоДиапазона", "32.01.2026");
  // Both bounds are unreadable at once, and the answer must name both, start first, with nothing
  // between the two sentences.
  properties->Set(alias_ + ":ОкончаниеДиапазона", "вчера");
  EXPECT_EQ(Enter({{"Дата", 20260115}}),
            head +
                "В значениии начала диапазона указанна неверная дата 32.01.2026В значениии "
                "окончания диапазона указанна неверная дата вчера");
  // Both texts are valid dates here, but 20260201 comes after 20260131, so the range itself is
  // refused before the entered date matters.
  properties->Set(alias_ + ":НачалоДиапазона", "01.02.2026");
  properties->Set(alias_ + ":ОкончаниеДиапазона", "31.01.2026");
  EXPECT_EQ(Enter({{"Дата", 20260115}}),
            head + "Дата начала диапазона ограничения не может превышать дату окончания!");
}

// The bounds again use both ways of writing a date, so that neither reading may depend on the
// locale's date format.
TEST_F(LayerChecksTest, DateChecksReadTheSameUnderAnyProcessLocale) {
  Hang(TCheckDateInIntervalController::RegisteredName,
       TParamValues::Create({{"ИменаПолей", "Дата"}}));
  Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
  properties->Set(alias_ + ":НачалоДиапазона", "01.03.2026");
  properties->Set(alias_ + ":ОкончаниеДиапазона", "2026.03.31");
  std::vector<std::string> answers;
  for (const char* locale : {"C", "ru_RU.UTF-8", "en_US.UTF-8"}) {
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, locale);  // a locale the machine lacks leaves the former one
    // One answer holds two entries: 20260301 is the start bound and passes, leaving nothing before
    // the bar, and 20260401 is one day past the end.
    answers.push_back(Enter({{"Дата", 20260301}}) + "|" + Enter({{"Дата", 20260401}}));
    // Restored on every pass, so a missing locale falls back to the one the test began with and
    // not to the previous name in the list.
    std::setlocale(LC_ALL, old.c_str());
  }
  EXPECT_EQ(answers[0],
            "|TCheckDateInIntervalController.Perform:Введенная дата не соответсвует "
            "диапазону 01.03.2026 >> 2026.03.31");
  EXPECT_EQ(answers[1], answers[0]);
  EXPECT_EQ(answers[2], answers[0]);
}

// The check is called directly with handmade parameters, since the event would always supply a
// field of the layer's own data set.
TEST_F(LayerChecksTest, DateRangeNeedsFieldNames) {
  TCheckDateInIntervalController check;
  layer_->GetData()->Append();
  TField* field = layer_->GetData()->FieldByName("Дата");
  // The field travels as a bare pointer inside a Variant, which does not own it. Its data set must
  // outlive the Perform call.
  const Ref<IParamValues> params =
      TParamValues::Create({{"Слой", AsItf(layer_)},
                            {"Поле", Variant::FromPointer(reinterpret_cast<intptr_t>(field))},
                            {"ИменаПолей", ""}});
  EXPECT_THAT([&] { check.Perform(params); },
              testing::ThrowsMessage<std::exception>(
                  "TCheckDateInIntervalController.Perform: Значение контролируемых полей пусто"));
  // A field of another data set is not taken for the layer's.
  TStaticSet stranger;
  // It has the same name as the layer's field, so a comparison by name alone would take it for the
  // layer's. The check must compare the field itself and then do nothing.
  TField* foreign = stranger.CreateField("Дата", ftInteger);
  params->Set_Value("ИменаПолей", "Дата");
  params->Set_Value("Поле", Variant::FromPointer(reinterpret_cast<intptr_t>(foreign)));
  EXPECT_NO_THROW(check.Perform(params));
  layer_->GetData()->Cancel();
}

// The check has to look past the user's filter, so the filter text, its switch and the current
// record must be the same afterwards, whether the check passes or throws.
TEST_F(LayerChecksTest, UniquenessOverAttributesRestoresTheLayersFilter) {
  AddRow(1, "А");
  AddRow(2, "Б");
  AddRow(1, "В");
  TStaticSet& data = *layer_->GetData();
  data.SetFilter("Вид = 1");
  data.SetFiltered(true);
  data.First();
  // The filter leaves "А" and "В", and the cursor is moved to the second. A check that merely
  // ended on the first record would then be noticed.
  data.Next();
  const std::string code = data.FieldByName("Код")->AsString();
  TCheckUniqueOnAttributs check;
  // ErrorMessage catches the refusal, so the four state comparisons run after failing calls as
  // well as passing ones.
  auto run = [&](const std::string& names, const std::string& values = {}) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Слой", AsItf(layer_)}, {"ПараметрыУникальности", names}});
    // Left out altogether when no values are given, which selects the comparison over the whole
    // layer. The ending of the error text tells the two ways apart.
    if (!values.empty()) params->Set_Value("ЗначенияПараметровУникальности", values);
    const std::string error = Utesting::ErrorMessage([&] { check.Perform(params); });
    EXPECT_EQ(data.Filter(), "Вид = 1");
    EXPECT_TRUE(data.Filtered());
    EXPECT_EQ(data.RecordCount(), 2);
    EXPECT_EQ(data.FieldByName("Код")->AsString(), code);
    return error;
  };
  const std::string head =
      "Невозможно сохранить описание слоя, т.к. присутствуют одинаковые значения проверяемых "
      "параметров: ";
  EXPECT_EQ(run("Код;"), "") << "every record of the layer counts, not only the filtered";
  // "Вид" holds 1, 2, 1, so 1 repeats. Together with "Код" the pairs (1, А), (2, Б), (1, В) all
  // differ, and the next call passes.
  EXPECT_EQ(run("Вид;"), head + "Вид;(Уникальность \"Параметры\")");
  EXPECT_EQ(run("Вид;Код;"), "");
  EXPECT_EQ(run("Код;Вид"), "") << "a last name without \";\" is left out";
  // This repeats the pair (2, Б), and the filter hides both copies. Adding a row moves the cursor,
  // so the filter and the position are set again to match the code remembered above.
  AddRow(2, "Б");
  data.SetFilter("Вид = 1");
  data.SetFiltered(true);
  data.First();
  data.Next();
  EXPECT_EQ(run("Вид;Код;"), head + "Вид;Код;(Уникальность \"Параметры\")");
  // With values: the records they select must agree in the fields.
  EXPECT_EQ(run("Вид;", "Код = 'Б'"), "");
  // The rows with "Вид" equal to 1 hold the codes "А" and "В", which disagree. In the call before,
  // both rows with the code "Б" have "Вид" equal to 2 and so agree.
  EXPECT_EQ(run("Код;", "Вид = 1"), head + "Код;(Уникальность \"Параметры+Значения\")");
}

}  // namespace
