// The control of layer data through a real layers manager over metadata and rules in a test
// database: the rules of a layer, control layers calculated from the checked layer, the results
// folded back, the filter of flagged records, the dialog as the checker sees it, and cell hints.
#include "layer-runtime/tests/ControlTestFixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "layer-runtime/control/LayerChecker.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerSolveContext.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/events/ControllerConnection.h"
#include "platform/events/Logging.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostServices.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

using namespace Ucontroltest;

// ---- The rules of a layer -----------------------------------------------------------------------

TEST_F(LayerControlTest, RulesGiveEachRecordItsLargestCodeAndJoinedMessages) {
  // A rule reads as ID, expression, message and a last number that grades its failure: 1 makes it
  // a warning (code 2), 0 an error (code 3). Expected lists the record's Код, then its result code
  // and messages; code 1 means that the rules held. Passed is the answer of RunControl.
  struct TCase {
    const char* What;
    std::vector<TRule> Rules;
    TResults Expected;
    bool Passed;
  };
  // Records: 1 (100, "abc"), 2 (-5, "x"), 3 (null, "").
  const std::vector<TCase> cases = {
      {"a rule of 1 passes every record", {{1, "1", "Никогда", 0}}, {"1: 1", "2: 1", "3: 1"}, true},
      {"a rule of 0 that is soft warns on every record",
       {{1, "0", "Всегда", 1}},
       {"1: 2 Всегда", "2: 2 Всегда", "3: 2 Всегда"},
       true},
      {"a rule of 0 that is hard fails every record",
       {{1, "0", "Всегда", 0}},
       {"1: 3 Всегда", "2: 3 Всегда", "3: 3 Всегда"},
       false},
      {"TRUE and FALSE are 1 and 0",
       {{1, "TRUE", "Истина", 0}, {2, "FALSE", "Ложь", 1}},
       {"1: 2 Ложь", "2: 2 Ложь", "3: 2 Ложь"},
       true},
      {"numeric, string and null operands; messages joined in rule-ID order",
       {{7, "Сумма is not null", "Пусто", 0},
        {5, "Код <> 3", "Третья", 1},
        {20, "Сумма >= 0", "Отрицательная", 1},
        {10, "(Сумма < 50) or (Имя = 'abc')", "Большая", 0}},
       {"1: 1", "2: 2 Отрицательная", "3: 3 Третья; Пусто"},
       false},
      {"one hard failure among passing records fails the run",
       {{1, "Код <> 2", "Вторая", 0}},
       {"1: 1", "2: 3 Вторая", "3: 1"},
       false},
      {"no rules: every record passes with code 0", {}, {"1: 0", "2: 0", "3: 0"}, true},
  };
  // In the mixed case record 1 (100, "abc") meets rule 10 by its name, though 100 < 50 is false,
  // and gets 1. Record 2 (-5) breaks just the soft rule 20 and gets 2. Record 3 breaks soft rule 5
  // and hard rule 7: the larger code 3 wins and the messages join as "Третья; Пусто", though rule
  // 7 was added first. Rules 10 and 20 compare its null sum and add no message, so a comparison
  // with null is no failure.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string alias = Alias("Правила");
    const int id = AddChecked(alias, {{1, 100.0, "abc"}, {2, -5.0, "x"}, {3, std::nullopt, ""}});
    AddRules(id, c.Rules);
    Ref<ILayer> layer = Open(alias);
    EXPECT_EQ(layer->HasControlRules(), !c.Rules.empty());
    // Warnings leave the answer true; a single record with code 3 turns it to false.
    EXPECT_EQ(layer->RunControl(), c.Passed);
    EXPECT_EQ(Results(*layer), c.Expected);
    // The results are no change of the records.
    EXPECT_FALSE(layer->UpdatesPending());
    // The run also leaves the filter of flagged records off, so whoever holds the layer goes on
    // seeing the full set.
    EXPECT_FALSE(layer->GetShowErrorRecords());
    EXPECT_FALSE(layer->GetData()->Filtered());
  }
}

// Opening the layer succeeds even with the bad rule in place: the unknown name comes to light when
// RunControl works the expression out, and it ends the run with an exception instead of a result
// code.
TEST_F(LayerControlTest, ARuleNamingAnUnknownFieldIsRefusedWithItsName) {
  const std::string alias = Alias("Неизвестное");
  const int id = AddChecked(alias, {{1, 1.0, "a"}});
  AddRules(id, {{1, "Остаток > 0", "Нет поля", 0}});
  Ref<ILayer> layer = Open(alias);
  try {
    layer->RunControl();
    // ADD_FAILURE does not leave the test, so the state of the data is still checked below.
    ADD_FAILURE() << "an unknown field was accepted";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Неверно указано контрольное соотношение для слоя: поле с именем Остаток не "
              "найдено");
  }
  // The data comes back as it was.
  EXPECT_EQ(layer->GetData()->RecordCount(), 1);
  EXPECT_FALSE(layer->GetData()->Filtered());
}

// Separates three things that are easy to confuse: the code written to a record, whether that
// record counts in the answer, and whether the filter shows it. Record 3 breaks the hard rule in
// both passes; what differs is the parameter the layer is opened with.
TEST_F(LayerControlTest, OnlyRecordsMarkedForControlCountUnlessTheContextAsksForAll) {
  const std::string alias = Alias("Отмеченные");
  const int id = AddChecked(alias, {{1, 1.0, ""}, {2, 2.0, ""}, {3, 3.0, ""}});
  AddRules(id, {{1, "Код <> 3", "Третья", 0}});
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "every record counts" : "only marked records count");
    Ref<ILayer> layer =
        all ? Open(alias, {{"$Control.ВычислятьРезультатПоВсемЗаписям", 1}}) : Open(alias);
    // A control run calculated records 1 and 2 from the controlled data; 3 came from elsewhere.
    auto context = MakeRef<TLayerSolveContext>();
    context->SetControlMode(true);
    TStaticSet& results = *context->GetControlResults();
    TStaticSet& data = *layer->GetData();
    for (data.First(); !data.Eof(); data.Next()) {
      const int code = data.FieldByName("Код")->AsInteger();
      results.Append();
      results.FieldByName("Source")->SetAsString("Источник");
      results.FieldByName("SourceRecordID")->SetAsInteger(code);
      // CalcRecordID holds the ID of the layer's record, not its Код. It pairs the result row with
      // the record, and ControlRecordFlag on that row then marks the record as counting or not.
      results.FieldByName("CalcRecordID")->SetAsInteger(data.FieldByName("ID")->AsInteger());
      results.FieldByName("ControlRecordFlag")->SetAsInteger(code == 3 ? 0 : 1);
      results.Post();
    }
    // The context has to be in place before RunControl, which takes the marks from it.
    layer->SetSolveContext(context);
    // With the parameter absent the failure of unmarked record 3 is left out and the answer is
    // true; with it set to 1 the same failure counts and the answer is false. Record 3 gets its
    // code 3 either way.
    EXPECT_EQ(layer->RunControl(), !all);
    EXPECT_EQ(Results(*layer), (TResults{"1: 1", "2: 1", "3: 3 Третья"}));

    // The filter goes by the mark, not by the code: records 1 and 2 are shown although they
    // passed, and record 3 is hidden although it failed. The parameter that widens the answer does
    // not widen the filter.
    layer->SetShowErrorRecords(true);
    EXPECT_EQ(Results(*layer), (TResults{"1: 1", "2: 1"}));
    layer->SetShowErrorRecords(false);
    EXPECT_FALSE(layer->GetData()->Filtered());
    EXPECT_EQ(layer->GetData()->RecordCount(), 3);
  }
}

// Counts the SELECTs on the rules table. One question about the rules and two runs share a single
// read, so a rule changed in the database stays unseen until the cache is refreshed.
TEST_F(LayerControlTest, RulesAreReadOnceWithTheLayerAsAParameterUntilTheCacheIsRefreshed) {
  const std::string alias = Alias("Кэш");
  const int id = AddChecked(alias, {{1, 1.0, ""}});
  AddRules(id, {{1, "Код = 1", "Не первая", 0}});
  Ref<ILayer> layer = Open(alias);
  // Keeps the statements that name the rules table, whatever their letter case, so that other
  // reads made during a run do not disturb the count.
  auto rulesSelects = [](const std::vector<std::string>& statements) {
    std::vector<std::string> found;
    for (const std::string& sql : statements)
      if (Text::UpperCase(sql).find("LAYERCONTROLRULES") != std::string::npos) found.push_back(sql);
    return found;
  };
  std::vector<std::string> first = rulesSelects(Statements([&] {
    EXPECT_TRUE(layer->HasControlRules());
    EXPECT_TRUE(layer->RunControl());
    EXPECT_TRUE(layer->RunControl());
  }));
  ASSERT_EQ(first.size(), 1u);
  // The layer ID must travel as a parameter: the statement has a placeholder and the digits of the
  // ID appear nowhere in its text.
  EXPECT_NE(first[0].find("?"), std::string::npos) << first[0];
  EXPECT_EQ(first[0].find(std::to_string(id)), std::string::npos) << first[0];
  Manager->RefreshCache();
  std::vector<std::string> again =
      rulesSelects(Statements([&] { EXPECT_TRUE(layer->HasControlRules()); }));
  EXPECT_EQ(again.size(), 1u);
}

// ---- Control layers -------------------------------------------------------------------------

//! The dialog as the checker sees it: records what it was shown and may rerun the control.
class TRecordingForm : public TInterfacedObject, public virtual IControlForm {
 public:
  // The checker sets the handler before it shows the form and takes it away afterwards; an empty
  // handler therefore means that no control is in progress.
  void SetRecalculateHandler(TRecalculateHandler handler) override {
    handler_ = std::move(handler);
  }
  bool HasRecalculateHandler() override { return static_cast<bool>(handler_); }
  // Stands for the modal dialog: the whole conversation with the user happens inside OnShow, while
  // both layers can be reached through the getters. When OnShow returns they are let go, so the
  // form does not keep them alive.
  int ShowResults(const Ref<ILayer>& controlLayer, const Ref<ILayer>& checkedLayer) override {
    control_ = controlLayer;
    source_ = checkedLayer;
    // Counted before OnShow runs, so a showing that ends in an exception is counted too.
    ++Shown;
    if (OnShow) OnShow(*this);
    control_ = nullptr;
    source_ = nullptr;
    return 1;
  }
  Ref<ILayer> GetControlLayer() override { return control_; }
  Ref<ILayer> GetSourceLayer() override { return source_; }
  //! Reruns the control as the dialog's "Пересчитать" does.
  void Recalculate() {
    if (handler_) handler_(*this);
  }
  // What the user does in the dialog, supplied by the test; when empty, the form closes at once.
  std::function<void(TRecordingForm&)> OnShow;
  int Shown = 0;

 private:
  TRecalculateHandler handler_;
  Ref<ILayer> control_, source_;
};

// The rules belong to the control layer, yet the codes and messages land on the records of the
// checked layer that its records were calculated from. They are written past the change tracking,
// so neither UpdatesPending nor Save takes them for edits.
TEST_F(ControlLayerTest, ControlLayerResultsComeBackIntoTheCheckedRecordsWithoutChangingThem) {
  Ref<ILayer> checked = Open(Checked);
  EXPECT_FALSE(checked->RunControlByAlias(Control, nullptr, nullptr, false));
  EXPECT_EQ(Results(*checked), (TResults{"1: 3 Большая", "2: 2 Отрицательная", "3: 1"}));
  EXPECT_FALSE(checked->UpdatesPending());
  // Saving right after the control writes nothing.
  const std::vector<std::string> statements =
      Statements([&] { dynamic_cast<TLayer&>(*checked).Save(); });
  EXPECT_FALSE(Writes(statements));
  // A second run starts every record afresh and gives the same results.
  EXPECT_FALSE(checked->RunControlByAlias(Control, nullptr, nullptr, false));
  // Had the first run's results been kept and added to, the messages would now appear twice.
  EXPECT_EQ(Results(*checked), (TResults{"1: 3 Большая", "2: 2 Отрицательная", "3: 1"}));
}

// The answer is the same false that a failed control gives. What tells the two apart is that
// ControlResult stays null on the records here.
TEST_F(ControlLayerTest, AnUnknownControlAliasAnswersFalseWithoutRunning) {
  Ref<ILayer> checked = Open(Checked);
  const std::vector<std::string> statements = Statements([&] {
    EXPECT_FALSE(checked->RunControlByAlias("Контроль.Нет.Такого", nullptr, nullptr, false));
  });
  EXPECT_FALSE(Writes(statements));
  TStaticSet& data = *checked->GetData();
  for (data.First(); !data.Eof(); data.Next())
    EXPECT_TRUE(data.FieldByName("ControlResult")->IsNull());
}

// Passing a form changes which control records count: with one, those calculated from the checked
// layer; without one, also those that came from elsewhere. The last argument asks for the form to
// be shown even when the control passed.
TEST_F(ControlLayerTest, WithAFormOnlyRecordsOfTheCheckedLayerCountAndAreShown) {
  Ref<ILayer> checked = Open(Checked);
  checked->GetCustomizer()->SetEditable(true);
  // Record 1 is corrected: the checked records only warn.
  checked->GetData()->First();
  ASSERT_TRUE(checked->GetData()->Locate("Код", Variant(1)));
  checked->GetData()->Edit();
  checked->GetData()->FieldByName("Сумма")->SetAsFloat(20);
  checked->GetData()->Post();
  auto form = MakeRef<TRecordingForm>();
  std::vector<TResults> seen;
  // Each flag starts at the opposite of the value expected later, so the checks cannot pass unless
  // OnShow has really run.
  bool editableInside = false, handlerInside = false, controlEditable = true;
  form->OnShow = [&](TRecordingForm& f) {
    Ref<ILayer> control = f.GetControlLayer();
    // The form shows only the control records calculated from the checked records.
    control->SetShowErrorRecords(true);
    seen.push_back(Results(*control));
    control->SetShowErrorRecords(false);
    seen.push_back(Results(*control));
    editableInside = f.GetSourceLayer()->GetCustomizer()->GetEditable();
    controlEditable = control->GetCustomizer()->GetEditable();
    handlerInside = f.HasRecalculateHandler();
  };
  // Code 4 fails hard but comes from the other layer: it does not count, and a control that
  // passed shows nothing unless asked to.
  EXPECT_TRUE(checked->RunControlByAlias(Control, Ref<IControlForm>(form), nullptr, false));
  EXPECT_EQ(form->Shown, 0);
  // Without a form every record of the control layer counts.
  EXPECT_FALSE(checked->RunControlByAlias(Control, nullptr, nullptr, false));
  EXPECT_EQ(form->Shown, 0);
  auto shown = MakeRef<TRecordingForm>();
  // The first form was never shown, so the two entries expected in seen both come from this one:
  // first the filtered view with three records, then the full one with code 4 as well.
  shown->OnShow = form->OnShow;
  EXPECT_TRUE(checked->RunControlByAlias(Control, Ref<IControlForm>(shown), nullptr, true));
  ASSERT_EQ(shown->Shown, 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (TResults{"1: 1", "2: 2 Отрицательная", "3: 1"}));
  EXPECT_EQ(seen[1], (TResults{"1: 1", "2: 2 Отрицательная", "3: 1", "4: 3 Прочее велико"}));
  EXPECT_EQ(Results(*checked), (TResults{"1: 1", "2: 2 Отрицательная", "3: 1"}));
  EXPECT_TRUE(editableInside);
  // In the dialog the user corrects the checked layer; the calculated control layer stays closed
  // to edits.
  EXPECT_FALSE(controlEditable);
  EXPECT_TRUE(handlerInside);
  EXPECT_FALSE(shown->HasRecalculateHandler());
  EXPECT_TRUE(checked->GetCustomizer()->GetEditable());
}

// Recalculates twice from inside the dialog. The first time a corrected sum turns record 1 from 3
// to 1. The second time a broken rule throws, and the exception passes through OnShow and
// ShowResults out of RunControlByAlias, which must still take back the handler and leave the
// checked layer editable.
TEST_F(ControlLayerTest, TheRecalculationSeesCorrectedDataAndEverythingIsRestoredAfterAFailure) {
  Ref<ILayer> checked = Open(Checked);
  checked->GetCustomizer()->SetEditable(true);
  auto form = MakeRef<TRecordingForm>();
  TResults before, after;
  form->OnShow = [&](TRecordingForm& f) {
    Ref<ILayer> source = f.GetSourceLayer();
    before = Results(*source);
    TStaticSet& data = *source->GetData();
    ASSERT_TRUE(data.Locate("Код", Variant(1)));
    data.Edit();
    data.FieldByName("Сумма")->SetAsFloat(20);
    data.Post();
    f.Recalculate();
    after = Results(*source);
    // A recalculation that fails leaves the dialog through the failure.
    data.Edit();
    data.FieldByName("Имя")->SetAsString("z");
    data.Post();
    // Rules are read once and then kept, so the checker has to forget them before the rule added
    // next can take effect.
    Manager->GetChecker().Clear();
    // The control layer has no field Нет, so the next calculation is refused just as in the test
    // of the unknown field.
    AddRules(Manager->GetLayerIDByAlias(Control, true), {{0, "Нет > 1", "Ошибка", 0}});
    f.Recalculate();
  };
  EXPECT_THROW(checked->RunControlByAlias(Control, Ref<IControlForm>(form), nullptr, true),
               EBaseException);
  EXPECT_EQ(before, (TResults{"1: 3 Большая", "2: 2 Отрицательная", "3: 1"}));
  EXPECT_EQ(after, (TResults{"1: 1", "2: 2 Отрицательная", "3: 1"}));
  EXPECT_FALSE(form->HasRecalculateHandler());
  EXPECT_TRUE(checked->GetCustomizer()->GetEditable());
}

// Passing no form but asking for one to be shown makes the checker look for the registered dialog.
// Its absence must not stop the control: the results are still folded back and the answer is still
// given.
TEST_F(ControlLayerTest, WithoutTheDialogLoadedTheControlRunsAndSaysSoInTheLog) {
  // This program loads no user interface: asking for the dialog runs the control without it.
  ASSERT_FALSE(Umodalhost::DialogClassRegistered("TfControlForm"));
  Ref<ILayer> checked = Open(Checked);
  std::vector<std::string> logged;
  Ulogitf::TLogSink previous =
      Ulogitf::SetLogSink([&](const std::string& line) { logged.push_back(line); });
  bool result = true;
  try {
    result = checked->RunControlByAlias(Control, nullptr, nullptr, true);
  } catch (...) {
    // The sink writes into a local vector, so the previous one has to come back on the failing
    // path too, or later log lines would reach a destroyed object.
    Ulogitf::SetLogSink(previous);
    throw;
  }
  Ulogitf::SetLogSink(previous);
  EXPECT_FALSE(result);
  EXPECT_EQ(Results(*checked), (TResults{"1: 3 Большая", "2: 2 Отрицательная", "3: 1"}));
  // The log may hold other lines; exactly one must both report the missing dialog and name the
  // control layer.
  const auto dialogLines = std::count_if(logged.begin(), logged.end(), [&](const std::string& l) {
    return l.find("диалог результатов контроля не загружен") != std::string::npos &&
           l.find(Control) != std::string::npos;
  });
  EXPECT_EQ(dialogLines, 1) << ::testing::PrintToString(logged);
}

// Results have to find their way back over two calculated layers. The rules grade failures the
// other way round from the fixture's control layer, a large sum being the warning and a negative
// one the error, so codes 2 and 3 on records 1 and 2 can come only from the top layer's own rules.
TEST_F(ControlLayerTest, ResultsClimbThroughACalculatedSource) {
  // The control layer reads a CalcData layer that reads the checked layer.
  const std::string middle = Alias("Средний");
  const std::string top = Alias("Верхний");
  AddLayer(
      middle,
      {{"Код", 1, 1, ""}, {"Удвоенная", 2, 3, "ВзятьИз(\"" + Checked + "\",\"Сумма\",\"Код\",да)"}},
      "CalcData");
  const int topID = AddLayer(
      top,
      {{"Код", 1, 1, ""}, {"Сумма", 2, 3, "ВзятьИз(\"" + middle + "\",\"Удвоенная\",\"Код\",да)"}},
      "CalcData");
  AddRules(topID, {{1, "Сумма < 50", "Большая", 1}, {2, "Сумма >= 0", "Отрицательная", 0}});
  Ref<ILayer> checked = Open(Checked);
  EXPECT_FALSE(checked->RunControlByAlias(top, nullptr, nullptr, false));
  EXPECT_EQ(Results(*checked), (TResults{"1: 2 Большая", "2: 3 Отрицательная", "3: 1"}));
  EXPECT_FALSE(checked->UpdatesPending());
}

// Guards the clean-up after a failed calculation. If the control layer's after-open event stayed
// held back, later openings of that layer would go unannounced without any error.
TEST_F(ControlLayerTest, TheAfterOpenEventIsReleasedWhenTheControlLayerFailsToCalculate) {
  Ref<ILayer> checked = Open(Checked);
  // The control layer's calculation fails: its source layer cannot be found.
  const std::string broken = Alias("Сломанный");
  const int brokenID = AddLayer(
      broken,
      {{"Код", 1, 1, ""}, {"Сумма", 2, 3, "ВзятьИз(\"Контроль.Нет\",\"Сумма\",\"Код\",да)"}},
      "CalcData");
  AddRules(brokenID, {{1, "1", "", 0}});
  EXPECT_ANY_THROW(checked->RunControlByAlias(broken, nullptr, nullptr, false));
  // A control layer of that alias still announces its openings afterwards.
  Ref<ILayer> control = Manager->CreateLayer(Variant(broken));
  // Counts over both steps below: the failed DoControl must announce nothing and the plain opening
  // once, which makes 1.
  int opened = 0;
  control->ConnectController(
      "ПослеОткрытияДанныхСлоя",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++opened; })));
  EXPECT_ANY_THROW(
      checked->GetLayersManager()->GetChecker().DoControl(false, checked, nullptr, control));
  dynamic_cast<TLayer&>(*control).Open(nullptr, false);
  EXPECT_EQ(opened, 1);
}

// ---- Cell hints -----------------------------------------------------------------------------

TEST_F(LayerControlTest, CellHintsAnswerOnlyWhatTheHandlersChanged) {
  const std::string alias = Alias("Подсказки");
  AddChecked(alias, {{1, 1.0, ""}});
  Ref<ILayer> layer = Open(alias);
  Ref<ILayer> source = Open(alias);
  std::string answer;
  Ref<ILayer> seenSource;
  std::string seenField;
  // Serves kind 0. An empty answer means that the handler leaves Текст alone, so the default text
  // passed in comes back as it was.
  layer->ConnectController(
      "ПодсказкаПоЯчейке",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        seenField = p->Get_AsString("Поле");
        EXPECT_EQ(p->Get_AsItf<ILayer>("Слой").get(), layer.get());
        if (!answer.empty()) p->Set_AsString("Текст", answer);
      })));
  // Serves kind 3. It builds on the Текст it receives, which shows that the default is handed to
  // the handler: "Сумма строки" becomes "Сумма строки из справочника".
  layer->ConnectController(
      "ПодсказкаПоЯчейкеСправочника",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        seenSource = p->Get_AsItf<ILayer>("СлойИсточник");
        p->Set_AsString("Текст", p->Get_AsString("Текст") + " из справочника");
      })));
  Ref<ILayerCellHint> hints = Supports<ILayerCellHint>(layer);
  ASSERT_TRUE(hints);
  struct TCase {
    const char* What;
    int Kind;
    std::string Answer;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"the default answered unchanged gives no hint", 0, "", ""},
      {"the default answered again gives no hint", 0, "Сумма строки", ""},
      {"a changed text is the hint", 0, "Другая", "Другая"},
      {"kind 3 asks the reference-book event", 3, "", "Сумма строки из справочника"},
      {"other kinds answer nothing", 1, "Другая", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    answer = c.Answer;
    // Filled beforehand to show that GetCellHint empties the hint when there is nothing to say,
    // rather than leaving the caller's old text.
    std::string hint = "старое";
    hints->GetCellHint("Сумма", "Сумма строки", hint, c.Kind, source);
    EXPECT_EQ(hint, c.Expected);
  }
  EXPECT_EQ(seenField, "Сумма");
  // The handler for kind 3 is the one place that sets seenSource, so this also proves that the
  // event ran and was given the source layer.
  EXPECT_EQ(seenSource.get(), source.get());
}

}  // namespace
