// Logging, regular expressions and transliteration.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/core/GlobalVars.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/Logging.h"
#include "platform/events/RegExpr.h"
#include "platform/events/TextUtils.h"

// Letters map one by one, so the cases pin down the unusual ones: ь gives "tm" ("Панель" becomes
// "panyeltm"), ъ gives nothing, and a space, dot or hyphen gives an underscore. Both у and ы
// become "y", so two different names can end up with the same result.
TEST(TransliterateText, ControlNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ПанельИнструментов", "panyeltminstrymyentov"},
      {"Кнопка_ПоказДетализации", "knopka_pokazdyetalizacii"},
      {"ПанельДетализаций", "panyeltmdyetalizacij"},
      {"СелекторДетализации", "syelyektordyetalizacii"},
      {"ГлавнаяПанель", "glavnayapanyeltm"},
      {"РедакторТаблицы", "ryedaktortablicy"},
      {"Grid", "grid"},
      {"ЁжЩукаЪЭЮХФЧШ", "yozhschykaeyuhfchsh"},
      {"Поле 1.2-x", "polye_1_2_x"},
      {"", ""},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(Utextutils::TransliterateText(name), expected) << name;
  // With two arguments the first is kept as it stands, capitals included, and only the second is
  // transliterated and appended.
  EXPECT_EQ(Utextutils::TransliterateText("cgLayerView", "Сумма"), "cgLayerViewsymma");
}

TEST(RegExpr, SearchesAnywhereWithUnicode) {
  struct Case {
    const char* expression;
    const char* subject;
    bool match;
  };
  // The range А-Я does not contain Ё in Unicode, which is why the class in the third case lists it
  // separately. In the length case "ёжики" is 5 characters but 10 bytes in UTF-8, so a byte-wise
  // engine would fail it.
  const std::vector<Case> cases = {
      {"\\d{3}", "код 123 здесь", true},  // unanchored search
      {"^\\d{3}$", "код 123", false},
      {"^[А-ЯЁ]+$", "ПРИВЕТ", true},
      {"^\\w+$", "Слово", true},  // Unicode word characters
      {"(?i)привет", "ПРИВЕТ", true},
      {"^.{5}$", "ёжики", true},  // characters, not bytes
      {"x", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TRegExpr::ExecRegExpr(c.expression, c.subject), c.match) << c.expression;

  TRegExpr re("(\\d+)-(\\d+)?");
  ASSERT_TRUE(re.Exec("дом 12-34, кв 5-"));
  EXPECT_EQ(re.Match(0), "12-34");
  EXPECT_EQ(re.Match(1), "12");
  // "дом " takes four characters, so the match starts at 5; counted in UTF-8 bytes it would be 8.
  EXPECT_EQ(re.MatchPos(0), 5);  // 1-based, in characters
  // The count covers the bracketed groups and leaves out the whole match, which is Match(0).
  EXPECT_EQ(re.SubExprMatchCount(), 2);
  // The search goes on behind the previous match in the same subject, so the object keeps both
  // between calls.
  ASSERT_TRUE(re.ExecNext());
  EXPECT_EQ(re.Match(0), "5-");
  // The optional second group took no part in "5-"; it reads as an empty string and raises
  // nothing.
  EXPECT_EQ(re.Match(2), "");
  EXPECT_FALSE(re.ExecNext());
}

TEST(RegExpr, BadExpressionRaisesTheEngineMessage) {
  // The constructor stands outside the try block, so a bad expression must be accepted here and
  // raise only once Exec runs.
  TRegExpr re("([a-z");
  try {
    re.Exec("abc");
    FAIL() << "no exception";
  } catch (const ERegExpr& e) {
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
}

// Collects log lines in memory in place of the current sink. Sink, level and the parameter switch
// are shared by the process, so whatever a test changes has to be put back afterwards.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Ulogitf::SetLogSink([this](const std::string& line) { lines.push_back(line); });
    Ulogitf::SetLayerLogLevel(0);
  }
  void TearDown() override {
    // The installed sink captures this fixture, so it must be replaced before the fixture is
    // destroyed; a later log call would otherwise write into a dead vector.
    Ulogitf::SetLogSink(previous_);
    Ulogitf::SetLayerLogLevel(0);
    Ulogitf::SetLayerLogShowParams(false);
  }
  std::vector<std::string> lines;

 private:
  Ulogitf::TLogSink previous_;
};

TEST_F(LoggingTest, LevelDecidesWhatIsWritten) {
  Ulogging::Log("всегда");
  Ulogitf::Log("код", 1);
  // The arguments after the text are the level and then a number, and the line shows them in that
  // order: level 2 and number 3 give " 2 3 " further down.
  Ulogitf::LogEvent("событие", 2, 2);
  ASSERT_EQ(lines.size(), 1u);  // level 0: only Ulogging::Log lines
  EXPECT_NE(lines[0].find(" 0 0 всегда"), std::string::npos) << lines[0];

  Ulogitf::SetLayerLogLevel(2);
  // Log takes no level and is written as level 1, so it passes once the level is 2; the 7 is its
  // number.
  Ulogitf::Log("код", 7);
  Ulogitf::LogEvent("событие 2", 2, 3);
  // Level 4 is above the current 2, so this line is dropped and the total goes from 1 to 3.
  Ulogitf::LogEvent("событие 4", 4, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(" 1 7 код"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" 2 3 событие 2"), std::string::npos) << lines[2];
  EXPECT_TRUE(Ulogitf::LogLevelEnabled(2));
  EXPECT_FALSE(Ulogitf::LogLevelEnabled(4));
  EXPECT_EQ(Ulogitf::LayerLogLevel(), 2);
  Ulogitf::SetLayerLogShowParams(true);
  EXPECT_TRUE(Ulogitf::LayerLogShowParams());
}

TEST(FileLog, AppendsOneLinePerWrite) {
  std::string path = ::testing::TempDir() + "/events_filelog_test.log";
  // Writes append, so a file left by an earlier run would put old lines ahead of the two expected
  // ones.
  std::remove(path.c_str());
  TFileLog log(path);
  log.Write("первая");
  log.Write("вторая");
  // The log object is still alive here, so each Write must already have reached the file and not
  // wait for the destructor.
  std::ifstream in(path);
  std::string a, b, c;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_FALSE(std::getline(in, c));
  EXPECT_NE(a.find("первая"), std::string::npos);
  EXPECT_NE(b.find("вторая"), std::string::npos);
  std::remove(path.c_str());
}

namespace {
// A listener that does nothing, so any line the delegate test collects comes from the delegate
// itself.
class TNothing : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNothing, TBaseObject)
  void Perform(const Ref<IParamValues>&) override {}
};
}  // namespace

TEST_F(LoggingTest, DelegatesLogAboveTheirThresholdAndOtherwiseSwitchLoggingOff) {
  auto delegate = MakeRef<TControllerDelegate>("ИзменениеЗначенияВПоле", 2);
  delegate->SetLogLevel(4);
  delegate->AddListener(MakeRef<TNothing>());
  Ref<IParamValues> params = TParamValues::Create({{"Поле", "Сумма"}, {"Пароль", "секрет"}});

  Ulogitf::SetLayerLogLevel(3);  // below the threshold: the listeners are told not to log
  delegate->Perform(params);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(params->Get_AsBoolean("$Платформа.DisableLog"));

  // A new parameter set is needed because the first one now carries the DisableLog flag, which
  // would spoil the check that logging leaves it absent.
  Ref<IParamValues> fresh = TParamValues::Create({{"Поле", "Сумма"}, {"Пароль", "секрет"}});
  Ulogitf::SetLayerLogLevel(4);
  Ulogitf::SetLayerLogShowParams(true);
  delegate->Perform(fresh);
  EXPECT_FALSE(fresh->Exists("$Платформа.DisableLog"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Событие ИзменениеЗначенияВПоле"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("Поле=Сумма"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("секрет"), std::string::npos) << lines[0];  // secrets never logged
  // The name of the secret parameter stays visible and only its value is masked.
  EXPECT_NE(lines[0].find("Пароль=***"), std::string::npos) << lines[0];
}

TEST_F(LoggingTest, RegistryNotesGoToTheLog) {
  Ulogitf::InstallObjectFactoryLog();
  auto factory = MakeRef<TDynamicObjectFactory>();
  factory->RegisterInstance("Имя", MakeRef<TParamValues>());
  // The two names differ only in letter case and count as one, so the second registration produces
  // the single note. It is written even at level 0, which SetUp has set.
  factory->RegisterInstance("имя", MakeRef<TParamValues>());
  // The sink is removed before the assertions because a failing ASSERT leaves the test at once and
  // would skip it.
  ObjectFactoryLog::SetSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("зарегистрировано повторно"), std::string::npos) << lines[0];
}
