// A layer shown modally as a reference book by name: the real form of the UI library worked
// through the scripted modal host, on a layer of the test database. The customizer's editing
// flag and the data set's editability come back whether the form answers or fails.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/HandbookControllers.h"
#include "layer-forms/ClsRangeFilter.h"
#include "layer-forms/ui/LayerHandbookForm.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/ui/StdControls.h"

namespace {

// The scripted modal host hands its callbacks an interface, not a form. This helper unwraps it
// through the modal adapter and answers null when the face is another kind of object or the form
// another class, so callers check the result before touching any widget.
TfLayerHandbookForm* FormOf(const Ref<IInterface>& face) {
  auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
  return adapter ? dynamic_cast<TfLayerHandbookForm*>(adapter->Form()) : nullptr;
}

// Each test gets a fresh layer of three posted rows, cursor on the first, editing allowed, and a
// scripted modal host in place of real windows. A test first scripts what should be shown, then
// runs the show, and last calls VerifyAllShown, since a form that was never shown would otherwise
// leave its callback's checks unrun.
class HandbookFormShowerTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    description_ = MakeTestDescription(
        "Тест.СправочникМодально",
        {{"ID", 1, 0, "", ""}, {"Name", 3, 2, "", ""}, {"ControlMessage", 3, 2, "", ""}});
    layer_ = TLayer::Create(description_, 0, 0);
    layer_->Customizer()->SetHostObject(
        Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
    layer_->OpenEmpty();
    Fill();
    // Appending leaves the cursor on the last row, so it is put back on the first to give the
    // tests a known starting record.
    layer_->GetData()->First();
    // The starting value of the flag: tests that switch it off inside the form expect true again
    // afterwards.
    layer_->GetCustomizer()->SetEditable(true);
  }
  //! Three records, as loaded: no update pending.
  void Fill() {
    TStaticSet& data = *layer_->GetData();
    const char* rows[][2] = {{"Первая", ""}, {"Вторая", "Сумма не сходится"}, {"Третья", ""}};
    // IDs run 1, 2, 3 in append order, so in the unfiltered set a record number equals the ID.
    // Tests rely on this when they go to a row by SetRecNo and then check its ID or name.
    int id = 1;
    for (const auto& row : rows) {
      data.Append();
      data.FieldByName("ID")->SetAsInteger(id++);
      data.FieldByName("Name")->SetAsString(row[0]);
      data.FieldByName("ControlMessage")->SetAsString(row[1]);
      data.Post();
    }
    // Without this the appended rows would count as unsaved edits, and pressing OK would raise the
    // question about unsaved data that OkWithUnsavedEditsAsksAndNoStays scripts.
    data.CommitUpdates();
  }
  Ref<IParamValues> Params(const std::string& caption) {
    // The cast to ILayer picks the interface under which the layer travels inside the Variant; the
    // controller gets it by the key "Слой" and the window title by "Заголовок".
    return TParamValues::Create(
        {{"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(layer_.get())))},
         {"Заголовок", Variant(caption)}});
  }
  static void Run(const Ref<IParamValues>& params) {
    // The controller is made anew on each call and found by its registered name, so the
    // registration is exercised too. The answer comes back in the same params under "Результат",
    // and an exception passes out to the test.
    Ucontrollersitf::CreateController(THandbookFormShower::RegisteredName)->Perform(params);
  }

  Ref<ILayerDescription> description_;
  Ref<TLayer> layer_;
  // Complaints of the scripted host become test failures. ADD_FAILURE does not stop the test, so
  // the remaining checks still run.
  Ref<TScriptedModalHost> modal_ =
      MakeRef<TScriptedModalHost>([](const std::string& text) { ADD_FAILURE() << text; });
  // Declared after modal_ because it is initialised from it; members are destroyed in reverse
  // order, so the scope ends while the host is still held.
  TModalHostScope scope_{Ref<IModalHost>(modal_)};
};

TEST_F(HandbookFormShowerTest, TheChosenRecordStaysCurrentAndTheLayerComesBackAsItWas) {
  TStaticSet& data = *layer_->GetData();
  // Starts as false so that the later check also fails if the callback never ran.
  bool readOnlyWhileShown = false;
  modal_->ExpectFormAction("Книги", [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    readOnlyWhileShown = data.ReadOnly();
    // The form may change what the layer allows while it is shown.
    layer_->GetCustomizer()->SetEditable(false);
    // The cursor moves from record 1 to 2 while the form is open; after OK the name must be that
    // of record 2, which shows that the data set is not put back to where it stood before the
    // show.
    data.SetRecNo(2);
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
  });
  Ref<IParamValues> params = Params("Книги");
  Run(params);
  EXPECT_TRUE(modal_->VerifyAllShown());
  EXPECT_TRUE(readOnlyWhileShown);
  EXPECT_EQ(params->Get_AsInteger("Результат"), mrOK);
  EXPECT_EQ(data.FieldByName("Name")->AsString(), "Вторая");
  EXPECT_TRUE(layer_->GetCustomizer()->GetEditable());
  EXPECT_FALSE(data.ReadOnly());
}

TEST_F(HandbookFormShowerTest, CancelAnswersItsResultAndTheGeneralCaptionShowsTheLayerName) {
  // Another editing flag before the form: it is the one that comes back.
  layer_->GetCustomizer()->SetEditable(false);
  // The flag goes false before the show, true inside it and must be false after. A form that
  // simply restored the fixture's true would fail here.
  modal_->ExpectForm(description_->Name(), [&](const Ref<IInterface>&) {
    layer_->GetCustomizer()->SetEditable(true);
    return mrCancel;
  });
  // This caption is a general one: the window title expected above is the layer description's name
  // instead. TheVersionInTheCaptionAndTheLayersNameForTheGeneralOne passes it in lower case with
  // the same effect.
  Ref<IParamValues> params = Params("СПРАВОЧНИК");
  Run(params);
  EXPECT_TRUE(modal_->VerifyAllShown());
  EXPECT_EQ(params->Get_AsInteger("Результат"), mrCancel);
  EXPECT_FALSE(layer_->GetCustomizer()->GetEditable());
  EXPECT_FALSE(layer_->GetData()->ReadOnly());
}

TEST_F(HandbookFormShowerTest, AFailureWhileShownStillPutsTheLayerBackAndPassesOn) {
  // The return type is spelled out because the body only throws; without it the lambda would be
  // deduced as returning void and give no modal result type.
  modal_->ExpectForm("Книги", [&](const Ref<IInterface>&) -> int {
    layer_->GetCustomizer()->SetEditable(false);
    throw EBaseException("Сбой формы");
  });
  Ref<IParamValues> params = Params("Книги");
  // Stays empty if Run does not throw, and then the search below finds nothing and the test fails.
  // The text is looked for inside the message, so wording added around it on the way out is
  // allowed.
  std::string message;
  try {
    Run(params);
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("Сбой формы"), std::string::npos) << message;
  // A failed show leaves no answer in the params, so a caller cannot mistake it for a choice. The
  // same params object is used again below and then does receive mrOK.
  EXPECT_FALSE(params->Exists("Результат"));
  EXPECT_TRUE(layer_->GetCustomizer()->GetEditable());
  EXPECT_FALSE(layer_->GetData()->ReadOnly());
  // The next show works as ever: the failed form let go of the data set.
  modal_->ExpectForm("Книги", [](const Ref<IInterface>&) { return mrOK; });
  Run(params);
  EXPECT_EQ(params->Get_AsInteger("Результат"), mrOK);
}

TEST_F(HandbookFormShowerTest, OnlyTheControlFormShowsTheRecordsControlResults) {
  struct TCase {
    bool control;
    std::string hint;
  };
  // Both cases run over one layer, so the second also shows that nothing of the control form's
  // behaviour carries over into an ordinary show.
  for (const TCase& c : {TCase{true, "Сумма не сходится"}, TCase{false, ""}}) {
    SCOPED_TRACE(c.control);
    bool hooked = false;
    std::string hint;
    modal_->ExpectForm("Контроль", [&](const Ref<IInterface>& face) {
      TfLayerHandbookForm* form = FormOf(face);
      // The ASSERT macros return void, which does not fit a callback that answers a modal result,
      // so a wrong form is left by hand; hooked then stays false and fails the test.
      if (!form) return mrCancel;
      TCoolGrid* grid = form->View()->cgLayerView;
      hooked = static_cast<bool>(grid->OnGetImageIndex);
      // Record 2 is the only one with a control message. On the others the hint would be empty
      // with or without the control flag, and the two cases could not be told apart.
      layer_->GetData()->SetRecNo(2);
      std::vector<int> images;
      // The grid's handler is called directly, as the grid would when it draws a row: it fills the
      // image list and the hint for the current record. It must be set in both cases; only the
      // hint differs.
      if (hooked) grid->OnGetImageIndex(grid, images, hint);
      return mrOK;
    });
    Ref<IParamValues> params = Params("Контроль");
    params->Set_Value("Контрольная", Variant(c.control));
    Run(params);
    EXPECT_TRUE(hooked);
    EXPECT_EQ(hint, c.hint);
  }
}

TEST_F(HandbookFormShowerTest, TheCaptionAndTheLayerAreRequired) {
  // Only the layer is given here. The error has to name the absent key and must come before any
  // window, which the empty list of shown items confirms.
  Ref<IParamValues> params = TParamValues::Create(
      {{"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(layer_.get())))}});
  std::string message;
  try {
    Run(params);
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("Заголовок"), std::string::npos) << message;
  EXPECT_TRUE(modal_->Shown().empty());
}

// The dialog made by its class name, over the fixture's layer.
struct TShown {
  // Tests that need options, owner events or the bare modal result use the dialog directly instead
  // of going through the controller. Each TShown makes a new dialog, so no state passes from one
  // show to the next.
  Ref<ILayerHandbookDialog> Dialog =
      Supports<ILayerHandbookDialog>(Umodalhost::CreateDialog(kLayerHandbookDialogClass));
};

TEST_F(HandbookFormShowerTest, TheFilterKeepsTheCallersFilterWhateverIsTyped) {
  TStaticSet& data = *layer_->GetData();
  // The caller's filter leaves records 1 and 2. The typed text may narrow these further but must
  // not bring back record 3, and this same filter text must stand again after the dialog closes.
  data.SetFilter("ID < 3");
  data.SetFiltered(true);
  struct TCase {
    std::string typed;
    std::vector<std::string> shown;
    bool error;
  };
  const std::vector<TCase> cases = {
      {"вто", {"Вторая"}, false},   // containment, either case
      {"ТРЕТ", {}, false},          // outside the caller's filter
      {"x\") or (1=1", {}, false},  // quotes and brackets stay in the literal
      {"\"", {}, false},
  };
  TShown shown;
  modal_->ExpectFormAction("Книги", [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->SearchField(), "Name");
    form->btnFiltered->SetDown(true);
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.typed);
      // With the filter button down, changing the text refilters at once; no click is needed
      // before the rows are read. For "вто" the caller's two rows shrink to "Вторая", while "ТРЕТ"
      // would match only record 3, which the caller has excluded.
      form->ebTextByFind->setText(QString::fromStdString(c.typed));
      EXPECT_EQ(form->ErrorMarked(), c.error);
      std::vector<std::string> names;
      for (data.First(); !data.Eof(); data.Next())
        names.push_back(data.FieldByName("Name")->AsString());
      EXPECT_EQ(names, c.shown);
    }
    // Releasing the filter shows the caller's rows again, and Find works on them.
    form->btnFiltered->SetDown(false);
    // The handler is called directly after the button's state is changed. With the button up the
    // typed condition goes and the two rows with ID below 3 remain.
    form->btnFilteredClick();
    EXPECT_EQ(data.RecordCount(), 2);
    form->ebTextByFind->setText("нет такой");
    // Puts the cursor at a known place, so that the next check can tell a failed search from one
    // that moved it.
    data.First();
    form->btnFindClick();
    EXPECT_EQ(data.RecNo(), 1) << "stays where it was";
    form->ebTextByFind->setText("втор");
    form->btnFindClick();
    EXPECT_EQ(data.FieldByName("Name")->AsString(), "Вторая");
    QTest::keyClick(form, Qt::Key_Escape);
  });
  // Scripted after the form because it appears while the form is open. It belongs to the first
  // Find; the second finds "Вторая" and has no message scripted.
  modal_->ExpectShowMessage("Значение не найдено");
  EXPECT_EQ(shown.Dialog->ShowHandbookWithCaption(layer_, "Книги", nullptr), mrCancel);
  EXPECT_TRUE(modal_->VerifyAllShown());
  EXPECT_EQ(data.Filter(), "ID < 3") << "the caller's filter comes back";
  EXPECT_EQ(data.RecordCount(), 2);
}

// FilterCondition turns a field name, a field type, a mask and typed text into filter text without
// needing a form. The table fixes that text exactly; the part below it runs one condition on a
// real set and then feeds in values that must be rejected.
TEST_F(HandbookFormShowerTest, TheFilterConditionOfEachFieldType) {
  struct TCase {
    int type;
    std::string mask, value, condition;
  };
  // Worked values: the decimal comma in "10,5" becomes a point, and equality becomes a window of
  // 0.005 either way. Dates are day numbers counted from 30.12.1899, so 02.01.1900 is 3. In a
  // code, blanks after a typed group are open: "01.02.   " has seven positions, hence mod
  // 10000000, and runs from 0102000 to 0102999. A gap between groups splits the condition: 01
  // gives 100000 to 199999, and 003 is compared alone by mod 1000. Text with nothing typed gives
  // an empty condition.
  const std::vector<TCase> cases = {
      {3, "", "кол", "\"кол\" in F"},
      {3, "", "a\"b", "\"a\"\"b\" in F"},
      {4, "0.00", "10", "((F - 10) > -0.005) and ((F - 10) < 0.005)"},
      {4, "", "10,5", "((F - 10.5) > -0.005) and ((F - 10.5) < 0.005)"},
      {1, "", "12", "F=12"},
      {5, "", "02.01.1900", "F=3"},
      {7, "", "x", "F=\"x\""},
      {6, "00.00.000", "01.02.   ", "(F mod 10000000) between 102000 and 102999"},
      {6, "00.00.000", "01.  .003",
       "((F mod 10000000) between 100000 and 199999) AND ((F mod 1000) between 3 and 3)"},
      {6, "00.00.000", "  .  .   ", ""},
      // String codes: the open tail up to "Я" under a letter position, "9" under any other.
      {22, "AA.999", "AB.1  ", "(F mod 5) between \"AB1  \" and \"AB199\""},
      {22, "aa.99", "Ж .  ", "(F mod 4) between \"Ж   \" and \"ЖЯ99\""},
      {22, "", "AB0", "(F mod 3) between \"AB0\" and \"AB9\""},
      // A typed quote stays inside the literal.
      {22, "", "a\"b", "(F mod 2) between \"\"\"b\" and \"\"\"b\""},
      {22, "AA.999", "  .   ", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TfLayerHandbookForm::FilterCondition("F", c.type, c.mask, c.value), c.condition)
        << c.type << " " << c.value;
  // A string-code filter keeps the codes under the typed node, compared by their last
  // characters.
  auto set = MakeRef<TStaticSet>();
  set->CreateField("F", ftString, 20);
  set->Open();
  for (const char* code : {"AA100", "AB100", "AB150", "AB199", "AB200", "AC100", "XAB123"}) {
    set->Append();
    set->FieldByName("F")->SetAsString(code);
    set->Post();
  }
  // The condition compares the last five characters with "AB1  " to "AB199". A space sorts before
  // a digit, so AB100 is inside; AB200 and AC100 lie above the range and AA100 below. XAB123 is
  // kept because its last five characters are AB123.
  set->SetFilter(TfLayerHandbookForm::FilterCondition("F", 22, "AA.999", "AB.1  "));
  set->SetFiltered(true);
  std::vector<std::string> kept;
  for (set->First(); !set->Eof(); set->Next()) kept.push_back(set->FieldByName("F")->AsString());
  EXPECT_EQ(kept, (std::vector<std::string>{"AB100", "AB150", "AB199", "XAB123"}));
  // Text that cannot be read as its type must raise instead of landing in the filter expression,
  // where "1) or (1=1" would change the condition's meaning. The last value has 23 digits, more
  // than a 64-bit number holds.
  for (const auto& [type, value] : std::vector<std::pair<int, std::string>>{
           {1, "1) or (1=1"}, {4, "abc"}, {5, "не дата"}, {6, "12345678901234567890123"}})
    EXPECT_THROW(TfLayerHandbookForm::FilterCondition("F", type, "", value), std::exception)
        << value;
}

TEST_F(HandbookFormShowerTest, TheOwnerHookMayRefuseTheChoice) {
  TShown shown;
  std::vector<std::string> heard;
  // The hook runs on OK, before the form closes, and answers through the same parameters:
  // "Результат" set to false refuses, with the reason in "Сообщение". Leaving them alone, as for
  // record 3, lets the choice go through.
  layer_->ConnectController(
      "ДоВыбораЗаписиИзСправочника", Fn([&](const Ref<IParamValues>& p) {
        heard.push_back(p->Get_AsString("ИДЗаписи") + " " + p->Get_AsString("ИмяГлавногоПоля"));
        if (p->Get_AsInteger("ИДЗаписи") == 1) {
          p->Set_Value("Результат", Variant(false));
          p->Set_AsString("Сообщение", "Эту нельзя");
        }
      }));
  // The second argument reaches the hook as "ИмяГлавногоПоля", which is why both entries heard end
  // in "Книга". The events have to be set before the show.
  shown.Dialog->SetOwnerEvents(Ref<IConnectionPoints>(layer_), "Книга");
  modal_->ExpectFormAction("Книги", [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    layer_->GetData()->SetRecNo(1);
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
    // A modal result of 0 means that the form has not been told to close, so the user can go to
    // another record and try again.
    EXPECT_EQ(form->ModalResult(), 0) << "refused: still open";
    layer_->GetData()->SetRecNo(3);
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
  });
  // The refusal's message, while the dialog is open.
  modal_->ExpectMessageBox("Эту нельзя", mrOK);
  EXPECT_EQ(shown.Dialog->ShowHandbookWithCaption(layer_, "Книги", nullptr), mrOK);
  EXPECT_TRUE(modal_->VerifyAllShown());
  EXPECT_EQ(heard, (std::vector<std::string>{"1 Книга", "3 Книга"}));
  EXPECT_EQ(layer_->GetData()->FieldByName("ID")->AsInteger(), 3);
}

//! The alerts the host shows.
class TRecordedAlerts : public TInterfacedObject, public IAlertService {
 public:
  // Only records the call, so the test can compare text, reserved value and duration afterwards
  // without any window.
  int ShowAlert(const std::string& text, int reserved, int milliseconds) override {
    shown.push_back({text, reserved, milliseconds});
    return 0;
  }
  struct TAlert {
    std::string text;
    int reserved, milliseconds;
    // Lets EXPECT_EQ compare whole vectors of alerts, field by field.
    bool operator==(const TAlert&) const = default;
  };
  std::vector<TAlert> shown;
};

TEST_F(HandbookFormShowerTest, ARefusalIsShownAsTheHostsAlertOfFiveSecondsAndTheFormStaysOpen) {
  auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
  ASSERT_NE(project, nullptr);
  auto alerts = MakeRef<TRecordedAlerts>();
  // Once the project offers an alert service, a refusal goes there and no message box is scripted.
  // In TheOwnerHookMayRefuseTheChoice nothing is offered and the same kind of refusal comes as a
  // message box.
  project->Offer(IAlertService::IID, Ref<IInterface>(static_cast<IAlertService*>(alerts.get())));
  // Takes the offer back when the test ends, also when an ASSERT leaves it early. It is declared
  // after alerts, so it is destroyed first, while the service object is still held here.
  struct TWithdraw {
    TTestProject* project;
    ~TWithdraw() { project->Withdraw(IAlertService::IID); }
  } withdraw{project};
  TShown shown;
  layer_->ConnectController("ДоВыбораЗаписиИзСправочника", Fn([&](const Ref<IParamValues>& p) {
                              if (p->Get_AsInteger("ИДЗаписи") != 2) return;
                              p->Set_Value("Результат", Variant(false));
                              p->Set_AsString("Сообщение", "Вторую выбрать нельзя");
                            }));
  shown.Dialog->SetOwnerEvents(Ref<IConnectionPoints>(layer_), "Книга");
  modal_->ExpectFormAction("Книги", [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    layer_->GetData()->SetRecNo(2);
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
    EXPECT_EQ(form->ModalResult(), 0) << "refused: still open";
    // Checked inside the callback, so the alert is known to have come while the form was open.
    // After Escape the count must still be one: cancelling asks the hook for no further refusal.
    EXPECT_EQ(alerts->shown,
              (std::vector<TRecordedAlerts::TAlert>{{"Вторую выбрать нельзя", 0, 5000}}));
    QTest::keyClick(form, Qt::Key_Escape);
  });
  EXPECT_EQ(shown.Dialog->ShowHandbookWithCaption(layer_, "Книги", nullptr), mrCancel);
  EXPECT_TRUE(modal_->VerifyAllShown());
  EXPECT_EQ(alerts->shown.size(), 1u);
}

TEST_F(HandbookFormShowerTest, BothDialogClassesAnswerTheReferenceBookFace) {
  for (const char* dialogClass : {kLayerHandbookDialogClass, kClsTreeHandbookDialogClass}) {
    SCOPED_TRACE(dialogClass);
    Ref<IInterface> made = Umodalhost::CreateDialog(dialogClass);
    EXPECT_TRUE(Supports<ILayerHandbookDialog>(made));
  }
}

//! Typed classifier codes as filter texts, straight from the range filter: "true" per typed group
//! for a type that is neither an integer nor a string code.
TEST(ClsRangeFilterTest, TypedCodesGiveTheirRangesOverTheField) {
  struct TCase {
    std::string mask, text;
    int type;
    std::string filter;
  };
  // Type 5 is neither an integer nor a string code, so each typed group turns into "true": one
  // group gives "true", and "01.  .003", which has two, gives "(true) AND (true)".
  const std::vector<TCase> cases = {
      {"00.00.000", "01.02.   ", 6, "(Code mod 10000000) between 102000 and 102999"},
      {"00.00.000", "01.  .003", 6,
       "((Code mod 10000000) between 100000 and 199999) AND ((Code mod 1000) between 3 and 3)"},
      {"00.00.000", "  .  .   ", 6, ""},
      {"00.00.000", "01.02.   ", 5, "true"},
      {"00.00.000", "01.  .003", 5, "(true) AND (true)"},
      {"AA.999", "AB.1  ", 22, "(Code mod 5) between \"AB1  \" and \"AB199\""},
      {"aa.99", "Ж .  ", 22, "(Code mod 4) between \"Ж   \" and \"ЖЯ99\""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Uclsrangefilter::ClsRangeFilter(c.text, c.mask, "Code", c.type), c.filter)
        << c.type << " \"" << c.text << "\"";
  // Dots are not counted, nor are blanks before the first typed digit, but blanks after it are:
  // "02" and "0  " make 2 + 3 = 5. This number is the one that appears in the mod part of a
  // condition.
  EXPECT_EQ(Uclsrangefilter::CountClsDigits("  .02.0  "), 5);
  // Blanks are read as 0 for the low bound and as 9 for the high one, so 01.02 with three open
  // places spans 0102000 to 0102999.
  EXPECT_EQ(Uclsrangefilter::ClsLowValue("01.02.   "), 102000);
  EXPECT_EQ(Uclsrangefilter::ClsHighValue("01.02.   "), 102999);
  // A code past 64 bits raises instead of wrapping.
  try {
    Uclsrangefilter::ClsLowValue("12345678901234567890123");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Неверное значение классификатора");
  }
}

TEST_F(HandbookFormShowerTest, MarksOfSeveralRecords) {
  TStaticSet& data = *layer_->GetData();
  // The caller's layer carries the marks, as the reference-book object makes it.
  data.Close();
  data.CreateField("$Selection", ftInteger);
  data.OpenEmpty();
  Fill();
  // Writes one character per record in order, "n" for a null mark. It leaves the cursor past the
  // last row, so code that needs a certain record must go there again afterwards.
  auto marks = [&] {
    std::string text;
    for (data.First(); !data.Eof(); data.Next()) {
      TField* mark = data.FieldByName("$Selection");
      text += mark->IsNull() ? "n" : mark->AsString();
    }
    return text;
  };
  // The caller marked the second record.
  data.SetRecNo(2);
  data.Edit();
  data.FieldByName("$Selection")->SetAsInteger(1);
  data.Post();
  data.CommitUpdates();
  // An empty atShow or after means that the marks equal those found before the show, since a case
  // starts from whatever the previous one left.
  struct TCase {
    const char* name;
    std::vector<std::pair<std::string, Variant>> options;
    std::string atShow;
    bool toggleFirst;
    std::string after;
  };
  // The marks start as "n1n". The default selection makes them 011, and a space on record 1 gives
  // 111. The kept case finds and leaves that 111. Selecting all gives 111 again, from which the
  // space takes record 1, leaving 011. With no option beyond MultiSelect the old marks are cleared
  // to 000, and the space makes 100.
  const std::vector<TCase> cases = {
      {"default selection",
       {{"MultiSelect", Variant(true)}, {"MultiSelect_DefaultSelection", Variant("ID >= 2")}},
       "011",
       true,
       "111"},
      {"kept",
       {{"MultiSelect", Variant(true)}, {"MultiSelect_KeepSelection", Variant(true)}},
       "",
       false,
       ""},
      {"all",
       {{"MultiSelect", Variant(true)}, {"MultiSelect_SelectAll", Variant(true)}},
       "111",
       true,
       "011"},
      {"cleared", {{"MultiSelect", Variant(true)}}, "000", true, "100"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    data.CommitUpdates();  // each case as a freshly loaded book
    const std::string before = marks();
    Ref<IVariables> options = CoVariables::Create();
    for (const auto& [name, value] : c.options) options->SetValue(name, value);
    TShown shown;
    // A value that no real count can equal, so a callback that never ran is noticed.
    int count = -1;
    modal_->ExpectFormAction("Выбор", [&](const Ref<IInterface>& face) {
      TfLayerHandbookForm* form = FormOf(face);
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(marks(), c.atShow.empty() ? before : c.atShow);
      if (c.toggleFirst) {
        // The marks call above has moved the cursor to the end. The record is set again and the
        // grid synchronised with it, because the space key acts on the grid's current row.
        data.SetRecNo(1);
        form->View()->cgLayerView->SyncWithCursor();
        QTest::keyClick(form->View()->cgLayerView, Qt::Key_Space);
      }
      count = form->SelectionCount();
      QTest::mouseClick(form->tbOK, Qt::LeftButton);
    });
    EXPECT_EQ(shown.Dialog->ShowHandbookWithCaption(layer_, "Выбор", options), mrOK);
    EXPECT_TRUE(shown.Dialog->GetMultiSelect());
    const std::string after = marks();
    EXPECT_EQ(after, c.after.empty() ? before : c.after);
    EXPECT_EQ(count, static_cast<int>(std::count(after.begin(), after.end(), '1')));
  }
}

TEST_F(HandbookFormShowerTest, OkWithUnsavedEditsAsksAndNoStays) {
  TStaticSet& data = *layer_->GetData();
  data.SetRecNo(2);
  data.Edit();
  data.FieldByName("Name")->SetAsString("Вторая, правленая");
  // Posted but not committed: the change stays pending in the set, and that is what makes OK ask.
  data.Post();
  TShown shown;
  const std::string question = "Изменённые данные не были сохранены.\n\r\n\rПродолжить?";
  modal_->ExpectFormAction("Книги", [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
    EXPECT_EQ(form->ModalResult(), 0) << "No: the dialog stays";
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
  });
  // The two answers are used in the order scripted. The first click gets No and leaves the form
  // open; the second gets Yes and closes it with mrOK.
  modal_->Expect(TModalKind::MessageDialog, question, mrNo);
  modal_->Expect(TModalKind::MessageDialog, question, mrYes);
  EXPECT_EQ(shown.Dialog->ShowHandbookWithCaption(layer_, "Книги", nullptr), mrOK);
  EXPECT_TRUE(modal_->VerifyAllShown());
}

TEST_F(HandbookFormShowerTest, TheVersionInTheCaptionAndTheLayersNameForTheGeneralOne) {
  // A data version among the layer's context parameters is added to the title in brackets, here
  // after the layer's own name because the caption given is the general one.
  layer_->GetContextParams()->SetValue("$Version.ВерсияДанных", Variant(3));
  TShown shown;
  modal_->ExpectForm(description_->Name() + " [Версия 3]",
                     [](const Ref<IInterface>&) { return mrCancel; });
  EXPECT_EQ(shown.Dialog->ShowHandbookWithCaption(layer_, "справочник", nullptr), mrCancel);
  EXPECT_TRUE(modal_->VerifyAllShown());
}

}  // namespace

//! A classifier book whose codes (mask 00.00.000) make a tree; 0302001 has no parents of its
//! own, so the tree inserts 0300000 and 0302000 above it.
class HandbookTreeTest : public HandbookFormShowerTest {
 protected:
  void SetUp() override {
    HandbookFormShowerTest::SetUp();
    tree_ = MakeTestDescription("Тест.ДеревоКодов", {{"ID", 1, 0, "", ""},
                                                     {"Код", 3, 1, "", ""},
                                                     {"Name", 3, 2, "", ""},
                                                     {"$Selection", 1, -1, "", ""}});
    Ref<ILayerFieldsDescription> fields = tree_->GetFieldsDescription();
    // FindByName makes the field the current one, and the edit, mask and post that follow apply to
    // it. The mask splits a code into levels of 2, 2 and 3 digits: 0101002 is 01, then 01, then
    // 002. It has to be set before the layer is created from the description.
    fields->FindByName("Код");
    fields->Edit();
    fields->SetMask("00.00.000");
    fields->Post();
    book_ = TLayer::Create(tree_, 0, 0);
    book_->Customizer()->SetHostObject(
        Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
    book_->OpenEmpty();
    TStaticSet& data = *book_->GetData();
    const char* rows[][2] = {{"0100000", "Раздел"},
                             {"0101000", "Подраздел"},
                             {"0101001", "Статья первая"},
                             {"0101002", "Статья вторая"},
                             {"0302001", "Статья без разделов"}};
    int id = 1;
    for (const auto& row : rows) {
      data.Append();
      data.FieldByName("ID")->SetAsInteger(id++);
      data.FieldByName("Код")->SetAsString(row[0]);
      data.FieldByName("Name")->SetAsString(row[1]);
      data.Post();
    }
    data.CommitUpdates();
  }
  //! The tree rows' marks in tree order as "code=mark".
  static std::string TreeMarks(TfLayerHandbookForm& form) {
    std::string text;
    TStaticSet& set = *form.TreeSet();
    const TSector* code = set.Relation().FindSector("Код");
    const TSector* mark = set.Relation().FindSector("$Selection");
    // Reads the stored records directly instead of walking the set, so rows of closed branches,
    // which the filter hides, are included and the cursor stays where it is. A null mark is
    // written as -1.
    for (TRecordBuffer r : set.Relation().Records())
      text += (text.empty() ? "" : " ") + code->GetBufString(r) + "=" +
              std::to_string(mark->BufIsNull(r) ? -1 : mark->GetBufInteger(r));
    return text;
  }
  //! The layer's marks by ID.
  std::string LayerMarks() {
    std::string text;
    TStaticSet& data = *book_->GetData();
    for (data.First(); !data.Eof(); data.Next()) {
      TField* mark = data.FieldByName("$Selection");
      text += mark->IsNull() ? "n" : mark->AsString();
    }
    return text;
  }
  //! Puts the tree on the row of a code (opening its branch) and the grid on it.
  static void GoToCode(TfLayerHandbookForm& form, const std::string& code) {
    TStaticSet& set = *form.TreeSet();
    // The wanted row may lie in a closed branch and be hidden by the filter, so the filter is
    // lifted for the search. RefreshTree then opens the branch around the row found, the filter
    // goes back on, and the cursor is returned to the remembered record. A failed ASSERT leaves
    // only this helper, not the calling test.
    set.SetFiltered(false);
    ASSERT_TRUE(set.Locate("Код", Variant(code))) << code;
    TRecordBuffer at = set.ActiveBuffer();
    form.TreeMaker()->RefreshTree();
    set.SetFiltered(true);
    set.GotoRecord(at);
    form.View()->cgLayerView->SyncWithCursor();
  }

  Ref<ILayerDescription> tree_;
  Ref<TLayer> book_;
};

TEST_F(HandbookTreeTest, MarksOfATreeFollowTheirGroupsAndComeBackAsTheLayersMarks) {
  TShown shown;
  Ref<IVariables> options = CoVariables::Create();
  options->SetValue("MultiSelect", Variant(true));
  std::vector<std::string> steps;
  modal_->ExpectFormAction("Дерево", [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->TreeAvailable());
    ASSERT_TRUE(form->TreeMode());
    EXPECT_TRUE(form->btnTree->isChecked());
    TCoolGrid* grid = form->View()->cgLayerView;
    EXPECT_EQ(grid->DataSet().get(), form->TreeSet().get()) << "the grid shows the tree";
    // A group marked: its rows 5 and 1, the group above it all marked (4), the root some (2).
    GoToCode(*form, "0101000");
    QTest::keyClick(grid, Qt::Key_Space);
    steps.push_back(TreeMarks(*form) + " #" + std::to_string(form->SelectionCount()));
    // One leaf unmarked: its group keeps its own mark with some below (3).
    GoToCode(*form, "0101002");
    QTest::keyClick(grid, Qt::Key_Space);
    // Clearing 0101002 turns its group from 5 into 3 and the group above from 4 into 2. Two rows
    // still carry a mark of their own, 0101000 and 0101001, hence #2.
    steps.push_back(TreeMarks(*form) + " #" + std::to_string(form->SelectionCount()));
    // With Ctrl only the row's own mark flips; the groups are recounted.
    form->ToggleCurrent(Qt::ControlModifier);
    steps.push_back(TreeMarks(*form) + " #" + std::to_string(form->SelectionCount()));
    // A leaf under groups the tree made: they are chosen when all below them is.
    GoToCode(*form, "0302001");
    QTest::keyClick(grid, Qt::Key_Space);
    // The groups 0300000 and 0302000 become 5, yet the count rises only from 3 to 4: rows made by
    // the tree are not records of the layer and are not counted.
    steps.push_back(TreeMarks(*form) + " #" + std::to_string(form->SelectionCount()));
    // Leaving the tree: 1, 3, 4 and 5 are chosen records.
    QTest::mouseClick(form->btnTree, Qt::LeftButton);
    EXPECT_FALSE(form->TreeMode());
    EXPECT_EQ(grid->DataSet().get(), book_->GetData().get());
    // A group with everything below it marked comes out as a marked record: 0100000 stood at 4 and
    // its layer record gets 1. This raises the count from 4 to 5, and back in the tree the same
    // row shows 5.
    steps.push_back(LayerMarks() + " #" + std::to_string(form->SelectionCount()));
    // Back in the tree the marks come with the records; a made group cannot be chosen.
    QTest::mouseClick(form->btnTree, Qt::LeftButton);
    ASSERT_TRUE(form->TreeMode());
    steps.push_back(TreeMarks(*form) + " #" + std::to_string(form->SelectionCount()));
    // This group exists only in the tree, so there is no layer record to return. OK answers with
    // the scripted message box and the form stays open; the next choice, 0101001, is the record
    // with ID 3.
    GoToCode(*form, "0300000");
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
    EXPECT_EQ(form->ModalResult(), 0) << "a made group: still open";
    GoToCode(*form, "0101001");
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
  });
  modal_->ExpectMessageBox("Нельзя выбрать фиктивную запись!", mrOK);
  EXPECT_EQ(shown.Dialog->ShowHandbookWithCaption(book_, "Дерево", options), mrOK);
  EXPECT_TRUE(modal_->VerifyAllShown());
  const std::vector<std::string> expected = {
      "0000000=2 0100000=4 0101000=5 0101001=1 0101002=1 0300000=0 0302000=0 0302001=0 #3",
      "0000000=2 0100000=2 0101000=3 0101001=1 0101002=0 0300000=0 0302000=0 0302001=0 #2",
      "0000000=2 0100000=4 0101000=5 0101001=1 0101002=1 0300000=0 0302000=0 0302001=0 #3",
      "0000000=2 0100000=4 0101000=5 0101001=1 0101002=1 0300000=5 0302000=5 0302001=1 #4",
      "11111 #5",
      "0000000=4 0100000=5 0101000=5 0101001=1 0101002=1 0300000=5 0302000=5 0302001=1 #5",
  };
  EXPECT_EQ(steps, expected);
  // The chosen tree row is the layer's current record; the tree's marks are the layer's.
  EXPECT_EQ(book_->GetData()->FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(LayerMarks(), "11111");
}

TEST_F(HandbookTreeTest, NoTreeViewFindAndTheRecordToOpenTheTreeAt) {
  // "NoTreeView": no tree and no button for it.
  {
    TShown shown;
    Ref<IVariables> options = CoVariables::Create();
    options->SetValue("NoTreeView", Variant(true));
    modal_->ExpectFormAction("Плоско", [&](const Ref<IInterface>& face) {
      TfLayerHandbookForm* form = FormOf(face);
      ASSERT_NE(form, nullptr);
      EXPECT_FALSE(form->TreeMode());
      EXPECT_FALSE(form->btnTree->isVisible());
      QTest::keyClick(form, Qt::Key_Escape);
    });
    EXPECT_EQ(shown.Dialog->ShowHandbookWithCaption(book_, "Плоско", options), mrCancel);
  }
  // The tree opened at a record three levels down; Find leaves the tree on the found record.
  TShown shown;
  Ref<IVariables> options = CoVariables::Create();
  // These two options name a field and the value to look for. The tree opens on the record with
  // that code, and the named field also becomes the one that Find searches.
  options->SetValue("FieldName", Variant("Код"));
  options->SetValue("OldValue", Variant("0101002"));
  modal_->ExpectFormAction("Открыто", [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->TreeMode());
    EXPECT_EQ(form->TreeSet()->FieldByName("Name")->AsString(), "Статья вторая");
    std::vector<std::string> visible;
    TStaticSet& set = *form->TreeSet();
    for (set.First(); !set.Eof(); set.Next()) visible.push_back(set.FieldByName("Код")->AsString());
    // The branches down to 0101002 are open, with its neighbour shown as well. The branch 0300000
    // stays closed, so 0302000 and 0302001 are not listed.
    EXPECT_EQ(visible, (std::vector<std::string>{"0000000", "0100000", "0101000", "0101001",
                                                 "0101002", "0300000"}));
    EXPECT_EQ(form->SearchField(), "Код");
    // Find works on the layer's records, not on the tree's rows, so "0302" lands on 0302001 and
    // not on the inserted group 0302000. The form leaves the tree for this, and OK then returns
    // the record with ID 5.
    form->ebTextByFind->setText("0302");
    form->btnFindClick();
    EXPECT_FALSE(form->TreeMode());
    EXPECT_EQ(book_->GetData()->FieldByName("Name")->AsString(), "Статья без разделов");
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
  });
  EXPECT_EQ(shown.Dialog->ShowHandbookWithCaption(book_, "Открыто", options), mrOK);
  EXPECT_TRUE(modal_->VerifyAllShown());
  EXPECT_EQ(book_->GetData()->FieldByName("ID")->AsInteger(), 5);
}

TEST_F(HandbookTreeTest, TheClassifierTreeFormJoinsTheCodesOfItsLevels) {
  Ref<ILayerDescription> described =
      MakeTestDescription("Тест.ДеревоПоПолям", {{"ID", 1, 0, "", ""},
                                                 {"К1", 3, 1, "", ""},
                                                 {"К2", 3, 1, "", ""},
                                                 {"Н1", 3, 2, "", ""},
                                                 {"Н2", 3, 2, "", ""},
                                                 {"_Name", 3, 2, "", ""}});
  Ref<TLayer> layer = TLayer::Create(described, 0, 0);
  layer->Customizer()->SetHostObject(
      Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
  layer->OpenEmpty();
  TStaticSet& data = *layer->GetData();
  const char* rows[][5] = {{"1", "3", "Раздел 1", "Пункт 3", "Пункт 3"},
                           {"1", "4", "Раздел 1", "Пункт 4", "Пункт 4"},
                           {"2", "", "Раздел 2", "", "Раздел 2"}};
  int id = 1;
  for (const auto& row : rows) {
    data.Append();
    data.FieldByName("ID")->SetAsInteger(id++);
    const char* fields[] = {"К1", "К2", "Н1", "Н2", "_Name"};
    // Empty strings are skipped so that these fields stay null. The third row thus has no
    // second-level code and stands for the section itself.
    for (int i = 0; i < 5; ++i)
      if (*row[i]) data.FieldByName(fields[i])->SetAsString(row[i]);
    data.Post();
  }
  data.CommitUpdates();
  Ref<ILayerHandbookDialog> dialog =
      Supports<ILayerHandbookDialog>(Umodalhost::CreateDialog(kClsTreeHandbookDialogClass));
  ASSERT_TRUE(dialog);
  // The lists run level by level, separated by semicolons: code fields, name fields and the masks
  // of the codes. They must be given before the show, when the tree is built.
  dialog->SetTreeFields("К1;К2", "Н1;Н2", "00;000");
  Ref<IVariables> options = CoVariables::Create();
  options->SetValue("MultiSelect", Variant(true));
  std::vector<std::string> tree;
  modal_->ExpectFormAction("Классификатор", [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = FormOf(face);
    ASSERT_NE(dynamic_cast<TfClsTreeHandbookForm*>(form), nullptr);
    ASSERT_TRUE(form->TreeMode());
    TStaticSet& set = *form->TreeSet();
    // Section 1 has no record of its own, so the tree makes one, with codes filled out to the
    // masks as "01/000" and the name taken from the first level's field. Section 2 has its own
    // record and appears as "2/" with nothing made above it but the root.
    for (TRecordBuffer r : set.Relation().Records())
      tree.push_back(set.Relation().FindSector("К1")->GetBufString(r) + "/" +
                     set.Relation().FindSector("К2")->GetBufString(r) + " " +
                     set.Relation().FindSector("_Name")->GetBufString(r) + " " +
                     std::to_string(set.Relation().FindSector("_Tree")->GetBufInteger(r)));
    // Both items of the made section marked: the section counts as chosen, not as a record.
    for (const char* item : {"3", "4"}) {
      // The same steps as in GoToCode, but searching by the second-level code, which is different
      // for each item here.
      set.SetFiltered(false);
      ASSERT_TRUE(set.Locate("К2", Variant(item)));
      TRecordBuffer at = set.ActiveBuffer();
      form->TreeMaker()->RefreshTree();
      set.SetFiltered(true);
      set.GotoRecord(at);
      form->View()->cgLayerView->SyncWithCursor();
      QTest::keyClick(form->View()->cgLayerView, Qt::Key_Space);
    }
    EXPECT_EQ(form->SelectionCount(), 2);
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
  });
  EXPECT_EQ(dialog->ShowHandbookWithCaption(layer, "Классификатор", options), mrOK);
  EXPECT_TRUE(modal_->VerifyAllShown());
  EXPECT_EQ(data.FieldByName("ID")->AsInteger(), 2) << "the tree row chosen last";
  EXPECT_EQ(tree,
            (std::vector<std::string>{"00/000 Неуказанное значение 201", "01/000 Раздел 1 1111",
                                      "1/3 Пункт 3 2300", "1/4 Пункт 4 2300", "2/ Раздел 2 1301"}));
  // The marks came back to the layer, which got "$Selection" for them.
  std::string marks;
  // The layer was described without this field; the multiple choice added it. Items 3 and 4 come
  // back marked and the section record 2 unmarked, which gives "110".
  for (data.First(); !data.Eof(); data.Next()) marks += data.FieldByName("$Selection")->AsString();
  EXPECT_EQ(marks, "110");
}
