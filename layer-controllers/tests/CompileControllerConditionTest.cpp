// Call conditions: what texts compile to (operation codes, operands, order), the compiler's
// messages and warnings, what conditions answer through a standard caller over a container
// and the call's parameters, a failing evaluation, the number format whatever the process
// locale, and the handle through which a caller's condition is made to hold always.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "controllers/StdControllerCaller.h"
#include "layer-controllers/CompileControllerCondition.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"

namespace {

//! Records the warnings shown.
class TWarnings : public TInterfacedObject, public virtual IController {
 public:
  void Perform(const Ref<IParamValues>& params) override {
    Texts.push_back(params->Get_AsString("Текст"));
  }
  std::vector<std::string> Texts;
};

//! Counts its calls.
class TCounted : public TBaseObject, public virtual IController {
 public:
  void Perform(const Ref<IParamValues>&) override { ++Calls; }
  int Calls = 0;
};

class CompileControllerConditionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controllers_ = MakeRef<TDynamicObjectFactory>("Контроллеры");
    Uglobalvars::ObjectFactory()->RegisterChild(Ucontrollersitf::ControllersFactoryName,
                                                controllers_);
    controllers_->RegisterInstance("Платформа.Подсказки.ПоказатьПредупреждение",
                                   Ref<IInterface>(Ref<IController>(warnings_)));
    controllers_->RegisterInstance(TCompileControllerCondition::RegisteredName,
                                   Ref<IInterface>(Ref<IController>(compiler_)));
  }

  //! The codes of the operations `text` compiles to.
  std::vector<int> Codes(const std::string& text) {
    TControllerCallerCondition condition;
    EXPECT_TRUE(compiler_->Compile(text, condition)) << text;
    std::vector<int> codes;
    for (const auto& op : condition.Operations) codes.push_back(op.Code);
    EXPECT_EQ(condition.Count, static_cast<int>(codes.size())) << text;
    return codes;
  }
  //! The message compiling `text` raises ("" when it compiles).
  std::string CompileError(const std::string& text) {
    TControllerCallerCondition condition;
    try {
      compiler_->Compile(text, condition);
    } catch (const EBaseException& e) {
      return e.what();
    }
    return "";
  }
  //! A standard caller over a container holding `container`, calling `counted_`.
  Ref<TStdControllerCaller> Caller(const Ref<IParamValues>& container) {
    auto caller =
        MakeRef<TStdControllerCaller>(Ref<IInterface>(container), "", Ref<IController>(counted_));
    caller->SetInternalObjectName("Тест.Контроллер");
    return caller;
  }
  //! What `text` answers for a caller over `container` with the call's `params`.
  bool Answer(const std::string& text, const Ref<IParamValues>& container,
              const Ref<IParamValues>& params) {
    TControllerCallerCondition condition;
    compiler_->Compile(text, condition);
    Ref<TStdControllerCaller> caller = Caller(container);
    const bool answer = compiler_->Evaluate(*caller, params, condition);
    caller->Finalize();
    return answer;
  }

  Ref<TDynamicObjectFactory> controllers_;
  Ref<TWarnings> warnings_ = MakeRef<TWarnings>();
  Ref<TCompileControllerCondition> compiler_ = MakeRef<TCompileControllerCondition>();
  Ref<TCounted> counted_ = MakeRef<TCounted>();
};

TEST_F(CompileControllerConditionTest, TextsCompileToOperationsInOrder) {
  struct Case {
    const char* text;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"%Флаг", {8}},
      {"=%Флаг", {0}},
      {"%a = 1 и %b = 2", {1, 9, 1}},
      {"(%a = 1) и (%b = 2)", {1, 1, 9}},
      {"(%a) и (не %b)", {0, 10, 9}},
      {"%a и %b", {8}},
      {"(%a = 1)", {1, 8}},
      {"((%a))", {0, 0, 8}},
      {"%a <> 1 ИЛИ %b", {2, 11}},
      {"%a >= 1 иили %b <= 2", {5, 12, 6}},
      {"'аб' << 'xабy'", {7}},
      {"null = %x", {1}},
      {"  = 5 ", {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Codes(c.text), c.codes) << c.text;
}

TEST_F(CompileControllerConditionTest, OperandsAreLiteralsReferencesOrEarlierResults) {
  TControllerCallerCondition condition;
  ASSERT_TRUE(compiler_->Compile("%a = 1 и %b = 2", condition));
  ASSERT_EQ(condition.Operations.size(), 3u);
  const auto& first = condition.Operations[0];
  // Blanks do not end a reference: the text runs up to the comparison sign.
  EXPECT_EQ(first.Left, Variant("a "));
  EXPECT_EQ(first.LeftKind, 3);
  EXPECT_EQ(first.Right, Variant(1));
  EXPECT_EQ(first.RightKind, 1);
  // Strictly left to right: "и" takes the first result and the reference "b ".
  EXPECT_EQ(condition.Operations[1].Left, Variant(0));
  EXPECT_EQ(condition.Operations[1].LeftKind, 4);
  EXPECT_EQ(condition.Operations[1].Right, Variant("b "));
  EXPECT_EQ(condition.Operations[2].Left, Variant(1));
  EXPECT_EQ(condition.Operations[2].LeftKind, 4);
  EXPECT_EQ(condition.Operations[2].Right, Variant(2));

  // "%a и %b" is one reference.
  ASSERT_TRUE(compiler_->Compile("%a и %b", condition));
  EXPECT_EQ(condition.Operations[0].Right, Variant("a и %b"));
  EXPECT_EQ(condition.Operations[0].RightKind, 3);

  // A quoted part of a reference may hold comparison signs; the other quote is plain text.
  ASSERT_TRUE(compiler_->Compile("%Параметры:'a=b'>'x\"y'", condition));
  EXPECT_EQ(condition.Operations[0].Left, Variant("Параметры:'a=b'"));
  EXPECT_EQ(condition.Operations[0].Right, Variant("x\"y"));
  EXPECT_EQ(condition.Operations[0].RightKind, 0);

  // Numbers: integers, floats, negative; null.
  ASSERT_TRUE(compiler_->Compile("-12 < 1.5 и null", condition));
  EXPECT_EQ(condition.Operations[0].Left, Variant(-12));
  EXPECT_EQ(condition.Operations[0].Right, Variant(1.5));
  EXPECT_EQ(condition.Operations[0].RightKind, 2);
  EXPECT_EQ(condition.Operations[1].RightKind, 5);
  EXPECT_TRUE(condition.Operations[1].Right.IsNull());
}

TEST_F(CompileControllerConditionTest, CompileFailuresAreShownAndRaisedWordForWord) {
  struct Case {
    const char* text;
    std::string message;
  };
  const Case cases[] = {
      {"истина", "Неизвестный оператор в строке: стина"},
      {"%a = 1 И ?x", "Неизвестный оператор в строке: ?x"},
      {"(%a) и не (%b)", "Отсутствует правый аргумент операции"},
      {"%a =", "Отсутствует правый аргумент операции"},
      {"> 1", "Отсутствует левый аргумент операции"},
      {"() = 1", "Отсутствует операция"},
      {"", "Ошибка при разборе строки"},
      {"   ", "Ошибка при разборе строки"},
      {"'abc = 1", "Незаконченная строка в выражении"},
      {"%'abc = 1", "Незаконченная строка в выражении"},
      {"1.2.3 = 1", "Ошибка при загрузке числа в строке: 1.2.3 = 1"},
      {"(%A = 1 и (%b)", "Не найдена закрывающая скобка: (%A = 1 и (%b)"},
  };
  for (const Case& c : cases) {
    warnings_->Texts.clear();
    EXPECT_EQ(CompileError(c.text), c.message) << c.text;
    ASSERT_EQ(warnings_->Texts.size(), 1u) << c.text;
    EXPECT_EQ(warnings_->Texts[0], "Ошибка при компиляции условия вызова контроллера: " +
                                       Text::LowerCase(Text::Trim(c.text)) + "\r\n" + c.message);
  }
  // A number with two signs is no integer: the conversion error.
  EXPECT_NE(CompileError("1-2 = 1"), "");
  // Parentheses nested deeper than the limit fail instead of exhausting the stack.
  const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_EQ(CompileError(deep), "Слишком глубокая вложенность скобок в выражении");
  EXPECT_EQ(Codes(std::string(50, '(') + "1" + std::string(50, ')')).size(), 51u);
}

TEST_F(CompileControllerConditionTest, ConditionsAnswerThroughTheStandardCaller) {
  Ref<IParamValues> container =
      TParamValues::Create({{"Сумма", Variant(3)},
                            {"Флаг", Variant(true)},
                            {"Ноль", 0},
                            {"Текст", "Привет"},
                            {"Объект", Variant(Ref<IInterface>(MakeRef<TIntegerValue>(7)))}});
  struct Case {
    const char* text;
    Variant sum;  // "Сумма" of the call's parameters
    bool answer;
  };
  const Case cases[] = {
      {"%Параметры:Сумма > 0", Variant(5), true},
      {"%Параметры:Сумма > 0", Variant(-1), false},
      {"%Параметры:Сумма > 0", Variant::Null(), false},
      {"%Сумма > 0", Variant(-1), true},
      {"%Контейнер:Сумма = 3", Variant(-1), true},
      {"%Флаг", Variant(0), true},
      {"%Ноль", Variant(0), false},
      {"(%Флаг) и (не %Ноль)", Variant(0), true},
      {"(%Флаг) и (%Ноль)", Variant(0), false},
      {"(%Ноль) или (%Флаг)", Variant(0), true},
      {"(%Флаг) иили (%Флаг)", Variant(0), false},
      {"'abc' = 'ABC'", Variant(0), true},
      {"'abc' <> 'ABC'", Variant(0), false},
      {"1 = '1'", Variant(0), true},
      {"'аб' << 'xабy'", Variant(0), true},
      {"'xабy' << 'аб'", Variant(0), true},
      {"'аб' << 'вг'", Variant(0), false},
      {"'б' > 'А'", Variant(0), true},
      {"%Текст = 'привет'", Variant(0), true},
      {"null = %Нет", Variant(0), true},
      {"1.5 > 1", Variant(0), true},
      {"не ''", Variant(0), true},
      {"не 'x'", Variant(0), false},
      // A value object gives its value.
      {"%Объект = 7", Variant(0), true},
      // Strictly left to right: ((0 = 1) и 1) = 0 holds; with precedence it would not.
      {"0 = 1 и 1 = 0", Variant(0), true},
  };
  for (const Case& c : cases) {
    Ref<IParamValues> params = TParamValues::Create({{"Сумма", c.sum}});
    EXPECT_EQ(Answer(c.text, container, params), c.answer) << c.text << " / " << VarToStr(c.sum);
  }
  EXPECT_TRUE(warnings_->Texts.empty());

  // In expression mode the last result is the value itself.
  TControllerCallerCondition condition;
  ASSERT_TRUE(compiler_->Compile("=%Параметры:Сумма", condition));
  Ref<TStdControllerCaller> caller = Caller(container);
  compiler_->Evaluate(*caller, TParamValues::Create({{"Сумма", Variant(42)}}), condition);
  EXPECT_EQ(condition.Operations.back().Result, Variant(42));
  caller->Finalize();
}

TEST_F(CompileControllerConditionTest, AFailingEvaluationWarnsAndDoesNotHold) {
  Ref<IParamValues> container = TParamValues::Create({});
  for (const char* text : {"%Контроллер:Нет.Такого = 1", "(0 = 0) и (%Контроллер:Нет.Такого)"}) {
    warnings_->Texts.clear();
    EXPECT_FALSE(Answer(text, container, TParamValues::Create({}))) << text;
    ASSERT_EQ(warnings_->Texts.size(), 1u) << text;
    EXPECT_EQ(warnings_->Texts[0],
              "Ошибка при вычислении условия вызова контроллера Тест.Контроллер: \r\n"
              "Контроллер не зарегистрирован: Нет.Такого");
  }
  // A condition without operations holds.
  TControllerCallerCondition empty;
  Ref<TStdControllerCaller> caller = Caller(container);
  EXPECT_TRUE(compiler_->Evaluate(*caller, TParamValues::Create({}), empty));
  caller->Finalize();
}

//! Switches the process locale to Russian (a decimal comma) for its lifetime; answers false
//! when no Russian locale can be had.
class TRussianLocale {
 public:
  TRussianLocale() {
    for (const char* name : {"ru_RU.UTF-8", "ru_RU.utf8"})
      if (std::setlocale(LC_ALL, name)) {
        active_ = true;
        return;
      }
    // Build one beside the test when the system has the definitions but not the locale.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quillon-locale";
    std::filesystem::create_directories(dir);
    const std::string command =
        "localedef -i ru_RU -f UTF-8 '" + (dir / "ru_RU.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir / "ru_RU.UTF-8")) return;
    setenv("LOCPATH", dir.c_str(), 1);
    active_ = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
  }
  ~TRussianLocale() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
  bool Active() const { return active_; }

 private:
  bool active_ = false;
};

TEST_F(CompileControllerConditionTest, APointIsTheDecimalSeparatorWhateverTheLocale) {
  auto value = [&] {
    TControllerCallerCondition condition;
    compiler_->Compile("=1.5", condition);
    return condition.Operations[0].Right;
  };
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(value(), Variant(1.5));
  TRussianLocale russian;
  if (!russian.Active()) GTEST_SKIP() << "no Russian locale on this machine";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(value(), Variant(1.5));
  EXPECT_TRUE(Answer("1.5 > 1.25", TParamValues::Create({}), TParamValues::Create({})));
}

TEST_F(CompileControllerConditionTest, PerformByHandleMakesACallersConditionHold) {
  Ref<TStdControllerCaller> caller = Caller(TParamValues::Create({}));
  caller->AddCondition("0 = 1");
  caller->Perform(TParamValues::Create({}));
  EXPECT_EQ(counted_->Calls, 0);

  const int64_t handle = ObjectHandles::Acquire(Ref<IInterface>(caller->GetCondition()));
  compiler_->Perform(TParamValues::Create({{"Объект", Variant(static_cast<long long>(handle))}}));
  EXPECT_EQ(caller->GetCondition()->Condition().Count, 0);
  caller->Perform(TParamValues::Create({}));
  EXPECT_EQ(counted_->Calls, 1);
  ObjectHandles::Release(handle);

  // A released handle, a handle of another object and a missing parameter raise.
  auto error = [&](const Ref<IParamValues>& params) -> std::string {
    try {
      compiler_->Perform(params);
    } catch (const EBaseException& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(error(TParamValues::Create({{"Объект", Variant(static_cast<long long>(handle))}})),
            "Не найдено условие вызова по дескриптору: " + std::to_string(handle));
  const int64_t other = ObjectHandles::Acquire(Ref<IInterface>(TParamValues::Create({})));
  EXPECT_EQ(error(TParamValues::Create({{"Объект", Variant(static_cast<long long>(other))}})),
            "Не найдено условие вызова по дескриптору: " + std::to_string(other));
  ObjectHandles::Release(other);
  EXPECT_NE(error(TParamValues::Create({})), "");
  caller->Finalize();
}

}  // namespace
