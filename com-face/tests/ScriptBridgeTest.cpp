// Scripts reaching the system through the script libraries: the executor makes the nine libraries
// the server registers, each is a global of its name, and names bind to their numbered
// declarations.
#include <gtest/gtest.h>

#include "com-face/LayersMan.h"
#include "com-face/MainImpl.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/Collections.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/host/Variables.h"
#include "workflow/StdDocContext.h"

namespace {

//! Runs a script text with `args` (element 0 is the caller's slot); answers its `result`.
Variant RunScript(const std::string& text, std::vector<Variant> args = {}) {
  // A function-local static is initialised once, so the server is registered on the first call of
  // RunScript and not again. Code that reads the script libraries directly has to run some script
  // first.
  static const bool registered = [] {
    // The libraries come from the server's own registration, as libquillon.so makes it.
    Ulayersman::RegisterComServer();
    return true;
  }();
  (void)registered;
  Ref<TScriptExecutor> executor = MakeRef<TScriptExecutor>(nullptr);
  // The caller's slot is put in front here, so the first value a test passes is args[1] in the
  // script, the second args[2].
  args.insert(args.begin(), Variant(0));
  executor->SetArguments(Variant::ArrayOf(std::move(args)));
  executor->LoadScriptText(text);
  executor->Run(armNormal);
  return executor->GetResult();
}

//! The message of the script error a text raises ("" when it runs).
std::string Failure(const std::string& text, std::vector<Variant> args = {}) {
  // Only EScriptError becomes text. Another kind of exception passes through and fails the calling
  // test, so it cannot be mistaken for a script's message.
  try {
    RunScript(text, std::move(args));
  } catch (const EScriptError& e) {
    return e.what();
  }
  return "";
}

TEST(ScriptBridgeTest, TheLibrariesAreMadeByClassIdWithTheirConstants) {
  // The empty script is run for its side effects: it registers the server and sets up an executor,
  // and the library set is read directly after it.
  RunScript("");
  const TScriptLibrarySet& libraries = Uscriptengine::ScriptLibraries();
  std::vector<std::pair<std::string, int>> made;
  // The pairs keep the set's own order, so the comparison below fixes the order of the libraries
  // as well as their names and numbers.
  for (const auto& library : libraries.Libraries()) made.emplace_back(library->Name, library->Id);
  EXPECT_EQ(made, (std::vector<std::pair<std::string, int>>{{"CoreBase", 20000},
                                                            {"Versions", 20001},
                                                            {"Views", 20002},
                                                            {"Locks", 20003},
                                                            {"States", 20004},
                                                            {"LayersDataFlow", 20010},
                                                            {"Import", 20011},
                                                            {"Encoding", 20015},
                                                            {"Ops", 39999}}));
  EXPECT_TRUE(Uscriptengine::MissingLibraries().empty());
  // A library's constants are members of its global; without a running system the version
  // locker is an empty object, and calling its member raises naming type and member.
  EXPECT_EQ(RunScript("import quillon\n"
                      "б = Versions.БлокировщикВерсий()\n"
                      "try:\n"
                      "    б.ВерсияЗаблокированна('Слой', 1)\n"
                      "except quillon.Error as e:\n"
                      "    ошибка = str(e)\n"
                      "result = [Versions.опцКопироватьПодчиненныеСборки, "
                      "Versions.опцКопироватьВерсии, bool(б), ошибка]\n"),
            Variant::ArrayOf({Variant("1"), Variant("2"), Variant(false),
                              Variant("АБЛ: попытка вызвать метод у несуществующего объекта "
                                      "[БлокировкиВерсий.ВерсияЗаблокированна]")}));
}

// Each case is a separate script with its own executor, so no variable passes from one to the
// next. In the letter case example the name ends in и followed by the combining breve U+0306; NFKC
// joins the two into й, and the name then binds like the precomposed one. The cast cases show that
// binding follows the type an object is viewed as: ВзятьОбъект works on a Список but is unknown
// once the same object is cast to Коллекция.
TEST(ScriptBridgeTest, NamesBindToTheDeclarationsOfTheObjectsType) {
  struct {
    // The label printed when the case fails; it plays no part in the run.
    const char* what;
    const char* script;
    // Compared with what the script leaves in `result`. Cases about errors catch the exception
    // inside the script and leave its text there.
    Variant expected;
  } const cases[] = {
      {"a root function", "result = CoreBase.ВозвестиВСтепень(2, 10)", Variant(1024.0)},
      {"letter case and NFKC",
       "l = CoreBase.создатьсписок()\n"
       "it = l.Итератор()\n"
       "result = [getattr(l, 'РАЗМЕР')(), getattr(it, 'ЕстьСледующии\u0306')()]",
       Variant::ArrayOf({Variant(0), Variant(0)})},
      {"a declared script type is taken as it is",
       "result = repr(CoreBase.СоздатьСписок().Итератор())",
       Variant("<quillon.Object CoreBase.Итератор>")},
      {"a result typed 5 takes the most derived type",
       "l = CoreBase.СоздатьСписок()\n"
       "l.Добавить(CoreBase.СоздатьХэшКартуОбъектов())\n"
       "result = repr(l.ВзятьОбъект(0))",
       Variant("<quillon.Object CoreBase.КартаОбъектов>")},
      {"a parent's member under the child",
       "l = CoreBase.СоздатьСписок()\n"
       "result = [l.Добавить(CoreBase.СоздатьСписок()), l.Пустая(), l.Размер()]",
       Variant::ArrayOf({Variant(1), Variant(0), Variant(1)})},
      {"a cast", "result = repr(CoreBase.Коллекция(CoreBase.СоздатьСписок()))",
       Variant("<quillon.Object CoreBase.Коллекция>")},
      {"a cast hides the members of the more derived type",
       "try:\n"
       "    CoreBase.Коллекция(CoreBase.СоздатьСписок()).ВзятьОбъект(0)\n"
       "except AttributeError as e:\n"
       "    result = str(e)",
       Variant("Неизвестный член \"ВзятьОбъект\" объекта типа CoreBase.Коллекция")},
      {"collections iterate",
       "l = CoreBase.СоздатьСписок()\n"
       "for i in range(3): l.Добавить(CoreBase.СоздатьСписок())\n"
       "result = [repr(x) for x in l]",
       Variant::ArrayOf({Variant("<quillon.Object CoreBase.Список>"),
                         Variant("<quillon.Object CoreBase.Список>"),
                         Variant("<quillon.Object CoreBase.Список>")})},
      {"string keys iterate as texts",
       "m = CoreBase.СоздатьХэшКартуОбъектовПоСтрКлючам()\n"
       "m.Добавить('б', CoreBase.СоздатьСписок())\n"
       "m.Добавить('а', CoreBase.СоздатьСписок())\n"
       "result = [k for k in m.ИтераторКлючей()] + [m.Размер(), m.ПроверитьКлюч('Б')]",
       Variant::ArrayOf({Variant("б"), Variant("а"), Variant(2), Variant(1)})},
      {"an empty object is false and equal to None",
       "e = CoreBase.Сущность(None)\n"
       "result = [bool(e), e == None, repr(e)]",
       Variant::ArrayOf(
           {Variant(false), Variant(true), Variant("<quillon.Object CoreBase.Сущность (пусто)>")})},
      {"a member on an empty object reaches the library's check",
       "import quillon\n"
       "try:\n"
       "    CoreBase.Сущность(None).Атрибут['Сумма']\n"
       "except quillon.Error as e:\n"
       "    result = str(e)",
       Variant("АБЛ: попытка вызвать метод у несуществующего объекта [Сущность.Атрибут]")},
      {"a failed call raises quillon.Error with its message",
       "import quillon\n"
       "try:\n"
       "    CoreBase.СоздатьСписок().ВзятьОбъект(5)\n"
       "except quillon.Error as e:\n"
       "    result = [str(e), isinstance(e, RuntimeError)]",
       Variant::ArrayOf({Variant("Индекс вне диапазона: 5"), Variant(true)})},
      {"a wrong count names the member and its counts",
       "try:\n"
       "    CoreBase.ВозвестиВСтепень(2)\n"
       "except TypeError as e:\n"
       "    result = str(e)",
       Variant("CoreBase.ВозвестиВСтепень: неверное число аргументов 1 (обязательных 2, всего 2)")},
      {"optional arguments may be left out",
       "result = [CoreBase.ПолучитьСистемноеСвойство('Мост.Нет'),\n"
       "          CoreBase.ПолучитьСистемноеСвойство('Мост.Нет', 'умолч')]",
       Variant::ArrayOf({Variant(""), Variant("умолч")})},
      {"an unknown root name",
       "try:\n"
       "    CoreBase.НетТакого()\n"
       "except AttributeError as e:\n"
       "    result = str(e)",
       Variant("В библиотеке CoreBase нет члена \"НетТакого\"")},
  };
  for (const auto& c : cases) {
    Variant result;
    // An exception is reported under the name of its case and the loop goes on, so one broken
    // binding does not hide the outcome of the cases after it.
    try {
      result = RunScript(c.script);
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
      // There is no answer to compare after an exception; going on would add a second, misleading
      // failure.
      continue;
    }
    // The comparison is made with ==, and the actual value is added as text so that a failure can
    // be read.
    EXPECT_TRUE(result == c.expected) << c.what << ": " << VarToStr(result);
  }
}

TEST(ScriptBridgeTest, AttributesAreIndexersAndAssignmentsReachTheRecord) {
  // One record with a single float field stands behind the entity; the test keeps the set so that
  // it can look at the record after the script has changed it.
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->CreateField("Сумма", ftFloat);
  // Switched on before the set is opened, so that the record carries an update status, which the
  // last check reads.
  data->SetCachedUpdates(true);
  data->Open();
  data->Append();
  data->FieldByName("Сумма")->SetAsFloat(10);
  data->Post();
  // Settles the appended row, so that the status checked at the end reflects the script's
  // assignment and not the insertion.
  data->CommitUpdates();
  Ref<TRecordAdapter> entity = MakeRef<TRecordAdapter>(data);
  // The script reads 10 through the indexer, writes back 10 + 5 and reads the value again.
  // Assigning to Источник must raise AttributeError; if it did not, `refused` would stay undefined
  // and the last line of the script would fail.
  Variant result = RunScript(
      "e = args[1]\n"
      "before = e.Атрибут['Сумма']\n"
      "e.Атрибут['Сумма'] = before + 5\n"
      "try:\n"
      "    e.Источник = 1\n"
      "except AttributeError as x:\n"
      "    refused = str(x)\n"
      "result = [repr(e), before, e.Атрибут['Сумма'], e.АтрибутСуществует('Нет'), refused]",
      {Variant(Ref<IInterface>(static_cast<IEntity*>(entity.get())))});
  // The entity is handed over as a plain IInterface, yet repr gives its declared script type. The
  // missing attribute is answered with false rather than an error, and the refusal names library,
  // type and member.
  EXPECT_TRUE(result == Variant::ArrayOf({Variant("<quillon.Object CoreBase.Сущность>"),
                                          Variant(10.0), Variant(15.0), Variant(false),
                                          Variant("CoreBase.Сущность.Источник: член не "
                                                  "присваивается")}))
      << VarToStr(result);
  // Shows that the assignment reached the data set's own record and did not stay in a copy on the
  // script's side.
  EXPECT_EQ(data->UpdateStatusOf(entity->GetRecordBuffer()), usModified);
}

TEST(ScriptBridgeTest, AMemberDeclaredWithCountsOnlyTakesItsArgumentsByPosition) {
  // "ОбработатьСобытие" declares one required and one optional argument and no parameters.
  Ref<TEventedObject> object = MakeRef<TEventedObject>();
  // Counts controller runs through a reference captured by the lambda, so the test can tell how
  // many of the script's three calls got through.
  int fired = 0;
  object->ConnectController(
      "Пересчёт",
      Ref<IController>(MakeRef<TFunctionController>([&fired](const Ref<IParamValues>& p) {
        // The first call in the script leaves out the optional argument, and `p` is used here
        // without a null check. An omitted argument therefore has to arrive as a parameter set,
        // not as a null reference.
        ++fired;
        // The output is written only when the input is present, so the call without parameters
        // just counts, while the one with Вход = 41 sets Выход to 42.
        if (p->Exists("Вход")) p->Set_Value("Выход", Variant(p->Get_Value("Вход").AsInteger() + 1));
      })));
  // The same object goes into the script as args[2] and is read again afterwards; it is how the
  // controller's output gets back to the test.
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("Вход", Variant(41));
  // The third call passes nothing and has to raise TypeError. `result` is assigned only in that
  // handler, so the text checked below exists only if the call was refused.
  Variant result = RunScript(
      "ev = CoreBase.РасширенияОбъекта(args[1])\n"
      "ev.ОбработатьСобытие('Пересчёт')\n"
      "ev.ОбработатьСобытие('Пересчёт', args[2])\n"
      "try:\n"
      "    ev.ОбработатьСобытие()\n"
      "except TypeError as e:\n"
      "    result = str(e)",
      {Variant(Ref<IInterface>(static_cast<IConnectionPoints*>(object.get()))), Variant(vars)});
  // Two and not three: the call with too few arguments is turned away before it reaches the
  // controller.
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(vars->GetValue("Выход").AsInteger(), 42);
  // The counts in the message come from the declaration: none given, one required, two in total.
  EXPECT_EQ(result.AsString(),
            "CoreBase.РасширенияОбъекта.ОбработатьСобытие: неверное число аргументов 0 "
            "(обязательных 1, всего 2)");
}

TEST(ScriptBridgeTest, AnUncaughtErrorFailsTheScriptNamingItsLine) {
  EXPECT_EQ(Failure("l = CoreBase.СоздатьСписок()\n"
                    "l.ВзятьОбъект(3)\n"),
            "Ошибка в скрипте \"<текст скрипта>\", строка 2: Error: Индекс вне диапазона: 3");
  // The same form holds for an error raised while binding a name: the class is then
  // AttributeError, and the text names the type that lacks the member.
  EXPECT_EQ(Failure("x = 1\n"
                    "CoreBase.СоздатьСписок().НетЧлена()\n"),
            "Ошибка в скрипте \"<текст скрипта>\", строка 2: AttributeError: Неизвестный член "
            "\"НетЧлена\" объекта типа CoreBase.Список");
}

// ---- The other libraries, as scripts use them ---------------------------------------------------

TEST(ScriptBridgeTest, EncodingAgreesWithPythonsBase64OnRandomTexts) {
  // Random texts of Windows-1251 characters (every byte but the undefined 0x98), of lengths
  // around the line and block sizes: the library's text is Python's base64 of the same bytes
  // in lines of 76 characters, and it decodes back to the text.
  Variant result = RunScript(
      "import base64, random\n"
      "rnd = random.Random(20015)\n"
      "k = Encoding.Кодировщик()\n"
      "bad = []\n"
      "for n in [0, 1, 2, 3, 56, 57, 58, 114, 509, 510, 511, 1020, 1021, 3000] + "
      "[rnd.randrange(0, 2000) for _ in range(40)]:\n"
      "    raw = bytes(b if b != 0x98 else 0x41 for b in (rnd.randrange(256) for _ in range(n)))\n"
      "    text = raw.decode('cp1251')\n"
      "    b64 = base64.b64encode(raw).decode()\n"
      "    lines = [b64[i:i + 76] for i in range(0, len(b64), 76)]\n"
      "    expected = ''.join(l + ('\\r\\n' if len(l) == 76 else '') for l in lines)\n"
      "    got = k.КодироватьСтроку(text)\n"
      "    if got != expected or k.ДекодироватьСтроку(got) != text:\n"
      "        bad.append(n)\n"
      "    if k.ДекодироватьСтроку(base64.encodebytes(raw).decode()) != text:\n"
      "        bad.append(-n)\n"
      "result = bad\n");
  // Checked first because the next line reads the value as an array. The expected text is built in
  // lines of 76 characters, with CR LF only after a full line. Base64 turns 57 bytes into 57 / 3 *
  // 4 = 76 characters, so 57 bytes end with a line break, while 58 bytes give a full line, a break
  // and 4 more characters without one.
  ASSERT_TRUE(result.IsArray());
  // A positive entry is a length at which encoding or the way back differed. A negative one marks
  // a length at which decoding the output of encodebytes failed; that text breaks its lines with
  // LF alone, so the decoder has to take both kinds of line end. The fixed seed makes each run use
  // the same texts.
  EXPECT_EQ(result.Array().Items.size(), 0u) << "lengths that disagree";
}

//! A composite view with named elements.
class TScriptView : public TBaseObject, public virtual ICompositeView {
 public:
  explicit TScriptView(std::string name) : name_(std::move(name)) {}
  std::string GetName() override { return name_; }
  // Reached from the script by assigning to Имя, which is how the test sees a property write
  // arrive at a C++ object.
  void SetName(const std::string& name) override { name_ = name; }
  void Refresh() override {}
  // Looks through the direct elements only, compares names exactly and gives the first match. A
  // null result is what the script sees as an object equal to None.
  Ref<IView> GetElement(const std::string& name) override {
    for (const Ref<IView>& e : elements_)
      if (e->GetName() == name) return e;
    return nullptr;
  }
  void AddElement(const Ref<IView>& element) override { elements_.push_back(element); }
  void RemoveElement(const Ref<IView>&) override {}

 private:
  std::string name_;
  // The references keep the elements alive with the view, so a test can add a temporary and let go
  // of it.
  std::vector<Ref<IView>> elements_;
};

// The three parts share no objects. In the lock part the field is created as 'Сумма' and looked up
// as 'сумма': the lookup ignores letter case, and the name comes back as it was stored.
TEST(ScriptBridgeTest, LocksStatesAndViewsWorkOnTheObjectsScriptsAreHanded) {
  // Locks: a scheme the script builds counts its locks and finds its entries.
  EXPECT_EQ(RunScript("с = Locks.СистемаБлокировок()\n"
                      "схема = с.СоздатьСхемуБлокировок()\n"
                      "было = схема.ПолучитьКоличествоБлокировок()\n"
                      "б = с.СоздатьБлокировку('Период', 10)\n"
                      "б.ДобавитьПоле(с.СоздатьИнормациюОПоле('Сумма', 1))\n"
                      "схема.ДобавитьБлокировку(б)\n"
                      "поле = схема.ПолучитьБлокировку(0).ПолучитьПолеПоИмени('сумма')\n"
                      "result = [было, схема.ПолучитьКоличествоБлокировок(), "
                      "поле.ПолучитьИмяПоля(), repr(схема.ПолучитьБлокировку(0))]"),
            Variant::ArrayOf({Variant(0), Variant(1), Variant("Сумма"),
                              Variant("<quillon.Object Locks.ДанныеБлокировки>")}));

  // States: a document context handed to the script by a workflow event.
  Ref<TStdDocContext> context = MakeRef<TStdDocContext>(nullptr);
  // НетОшибок answers 1 before the error is added and 0 after it. The list of errors can be
  // iterated directly, and its entry gives back the text and the level 2 that were passed in.
  EXPECT_EQ(RunScript("к = args[1]\n"
                      "было = к.НетОшибок()\n"
                      "к.ДобавитьОшибку('Не заполнена сумма', 0, 2)\n"
                      "ошибки = [(e.ПолучитьТекст(), e.ПолучитьУровеньОшибки()) "
                      "for e in к.ПолучитьСписокОшибок()]\n"
                      "result = [repr(к), было, к.НетОшибок(), ошибки[0][0], ошибки[0][1]]",
                      {Variant(Ref<IInterface>(static_cast<IStateDocContext*>(context.get())))}),
            Variant::ArrayOf({Variant("<quillon.Object States.КонтекстДокумента>"), Variant(1),
                              Variant(0), Variant("Не заполнена сумма"), Variant(2)}));
  // The error was added from the script, but the C++ context is the one that refuses to continue,
  // so both sides work on the same object.
  EXPECT_FALSE(context->CanContinue());

  // Views: a composite view renamed by assignment, its elements and its component.
  Ref<TScriptView> form = MakeRef<TScriptView>("Форма");
  form->AddElement(MakeRef<TScriptView>("Поле"));
  // The form is passed as an IView, yet repr names the composite type, which is the one that
  // offers Элемент. The two None checks differ on purpose: Компонент gives None itself, while a
  // missing element is compared with ==, as an empty object equals None.
  EXPECT_EQ(RunScript("ф = args[1]\n"
                      "ф.Имя = 'Главная'\n"
                      "э = ф.Элемент('Поле')\n"
                      "result = [repr(ф), ф.Имя, э.Имя, ф.Компонент() is None, "
                      "ф.Элемент('Нет') == None]",
                      {Variant(Ref<IInterface>(static_cast<IView*>(form.get())))}),
            Variant::ArrayOf({Variant("<quillon.Object Views.СоставноеПредставление>"),
                              Variant("Главная"), Variant("Поле"), Variant(true), Variant(true)}));
  // The new name is read from the C++ object, so the assignment was not kept on the script's side
  // alone.
  EXPECT_EQ(form->GetName(), "Главная");

  // No layers manager runs in this program, and a script does not start one.
  EXPECT_EQ(Failure("LayersDataFlow.ПолучитьСлойницу()\n"),
            "Ошибка в скрипте \"<текст скрипта>\", строка 1: Error: "
            "LayersDataFlow.ПолучитьСлойницу: менеджер слоёв не запущен");
}

}  // namespace
