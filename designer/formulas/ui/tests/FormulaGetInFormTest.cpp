// The fetch dialog on the real widgets, offscreen, made by class name and shown through the
// modal host, over in-memory fields descriptions, with a host project that offers the modal forms
// (the layer choice registered as the program registers it) and a layers manager reached late
// bound, as the designer's host offers them.
#include <gtest/gtest.h>

#include <QTest>

#include "designer/formulas/FetchFormulaDialog.h"
#include "designer/formulas/FormulaGetInDialog.h"
#include "designer/formulas/ui/FormulaGetInForm.h"
#include "platform/com/AutoObject.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/HostProject.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/ModalHost.h"

// A named namespace: the unity build compiles this file with the other editors' tests.
namespace formula_get_in_form_test {

using namespace Ufetchdialog;

//! An automation object of named members (methods and property reads).
Ref<IDispatch> Dispatch(std::vector<std::pair<std::string, TDispHandler>> members) {
  // Ids count up from 1 in list order. Every member carries both the method and the property-read
  // flag, so one handler serves a late-bound call as well as a late-bound property read.
  std::vector<TDispMember> table;
  TDispID id = 1;
  for (auto& [name, handler] : members)
    table.emplace_back(name, id++, DISPATCH_METHOD | DISPATCH_PROPERTYGET, 0, 1,
                       std::move(handler));
  return Ref<IDispatch>(MakeRef<TAutoObject>(
      std::make_shared<const TDispatchTable>("ITest", TGUID{}, std::move(table))));
}

//! A layers manager that knows one layer, "Ист", and the fields of its description.
Ref<IDispatch> LayersManager(Ref<TStaticSet> described) {
  // The row cursor is a shared heap integer because First, Next, Eof, Find and Params outlive this
  // function; a local captured by reference would dangle. It starts on row 0.
  auto at = std::make_shared<int>(0);
  const auto rows = [described] { return described->RecordCount(); };
  Ref<IDispatch> fields =
      Dispatch({{"First", [at](TAutoObject&, TDispCall&) { *at = 0; }},
                {"Next", [at](TAutoObject&, TDispCall&) { ++*at; }},
                {"Eof", [at, rows](TAutoObject&, TDispCall& c) { c.Result = *at >= rows(); }},
                {"Find",
                 [at, described](TAutoObject&, TDispCall& c) {
                   // The cursor moves on a match alone, so a failed search leaves it where it was.
                   // The loop runs on after a match: of two rows with the same name, the later one
                   // is taken.
                   c.Result = false;
                   for (int i = 0; i < described->RecordCount(); ++i) {
                     TRecordReadScope scope(*described, described->VisibleRecord(i));
                     if (described->FieldByName("FieldName")->AsString() == c.Arg(0).AsString()) {
                       *at = i;
                       c.Result = true;
                     }
                   }
                 }},
                {"Params", [at, described](TAutoObject&, TDispCall& c) {
                   TRecordReadScope scope(*described, described->VisibleRecord(*at));
                   TField* field = described->FindField(c.Arg(0).AsString());
                   // A column the description lacks and a column holding null both answer Null, so
                   // a caller may ask for a name without first checking that the column exists.
                   c.Result = field && !field->IsNull() ? field->Value() : Variant::Null();
                 }}});
  // Built from the inside out, since each object is captured by the handler that hands it out. A
  // caller walks the other way: GetLayerIDByAlias, LayerPrototype, Description, Fields.
  Ref<IDispatch> description =
      Dispatch({{"Fields", [fields](TAutoObject&, TDispCall& c) { c.Result = Variant(fields); }}});
  Ref<IDispatch> prototype = Dispatch({{"Description", [description](TAutoObject&, TDispCall& c) {
                                          c.Result = Variant(description);
                                        }}});
  return Dispatch({{"GetLayerIDByAlias",
                    [](TAutoObject&, TDispCall& c) {
                      // "Ист" gives 7 and other aliases -1, and LayerPrototype answers Null for
                      // ids other than 7. "Другой", which the layer choice also offers, therefore
                      // has no description here.
                      c.Result = Variant(c.Arg(0).AsString() == "Ист" ? 7 : -1);
                    }},
                   {"LayerPrototype", [prototype](TAutoObject&, TDispCall& c) {
                      c.Result = c.Arg(0).AsInteger() == 7 ? Variant(prototype) : Variant::Null();
                    }}});
}

//! The record choice of the host's forms: the row of the alias it is told, confirmed.
class TChoice : public TInterfacedObject, public IRecordChoiceDialog {
 public:
  // Static because the dialog object is made inside a registered factory and a test holds no
  // reference to it. The test writes Alias before the click and reads Caption after it. The values
  // outlive a test, so one that opens the choice must set Alias itself.
  static inline std::string Alias;
  static inline std::string Caption;
  int Execute(const Ref<TStaticSet>& data, const std::string& caption, const std::string&,
              bool&) override {
    Caption = caption;
    // The answer is a code plus a position: on a match the set is left on the found row and 1
    // confirms it. Without a match the set has run to its end and 2 declines.
    for (data->First(); !data->Eof(); data->Next())
      if (data->FieldByName("ALIAS")->AsString() == Alias) return 1;
    return 2;
  }
};

// One row for Fields to write, independent of the column names in use.
struct TRow {
  std::string Name;
  int Role, Type;
  std::string Formula;
};

class FormulaGetInFormTest : public ::testing::Test {
 protected:
  Ref<TScriptedModalHost> Modal =
      MakeRef<TScriptedModalHost>([](const std::string& failure) { ADD_FAILURE() << failure; });
  // Built from Modal, so it must stay declared after it; it is then also destroyed first.
  TModalHostScope Scope{Modal};
  Ref<THostProject> Host = MakeRef<THostProject>();
  Ref<TStaticSet> Source = MakeRef<TStaticSet>();

  void SetUp() override {
    // The factory makes a new TChoice per call, so the layer choice is answered from
    // TChoice::Alias without a window.
    Umodalhost::RegisterDialogClass(Umodalformx::kChoiceDialogClass, [] {
      return Ref<IInterface>(Ref<IRecordChoiceDialog>(MakeRef<TChoice>()));
    });
    Ref<THostModalForms> forms = MakeRef<THostModalForms>();
    // The layer choice of the program, over two layers.
    Umodalformx::RegisterLayerHandbooks(*forms, [](const std::string& sql) {
      auto set = MakeRef<TStaticSet>();
      set->CreateField("ID", ftInteger);
      set->CreateField("NAME", ftString, 60);
      set->CreateField("ALIAS", ftString, 60);
      set->Open();
      // A query that does not mention ALIAS gets the same open set with no rows.
      if (sql.find("ALIAS") == std::string::npos) return set;
      // Id 7 with the alias "Ист" must agree with LayersManager, which knows the source layer by
      // the same pair.
      for (auto [id, name, alias] :
           {std::tuple{7, "Источник", "Ист"}, {8, "Другой слой", "Другой"}}) {
        set->Append();
        set->FieldByName("ID")->SetAsInteger(id);
        set->FieldByName("NAME")->SetAsString(name);
        set->FieldByName("ALIAS")->SetAsString(alias);
        set->Post();
      }
      return set;
    });
    Host->Offer<IModalFormX>(Ref<IModalFormX>(forms));
    for (auto [name, type] : {std::pair{"FieldName", ftString},
                              {"DisplayLabel", ftString},
                              {"FieldType", ftInteger},
                              {"FieldRole", ftInteger},
                              {"Width", ftInteger}}) {
      Source->CreateField(name, type, type == ftString ? 60 : 0);
    }
    Source->Open();
    // "Новое" is the field that no destination row fetches at the start, so the OK test can add
    // it. Its role 2 and width 77 tell what is copied from what is decided: that test finds the
    // width as 77 but the role as 3.
    for (auto [name, label, type, role] :
         {std::tuple{"С1", "Сумма 1", 4, 2}, {"Код", "Код", 1, 1}, {"Новое", "Новое поле", 4, 2}}) {
      Source->Append();
      Source->FieldByName("FieldName")->SetAsString(name);
      Source->FieldByName("DisplayLabel")->SetAsString(label);
      Source->FieldByName("FieldType")->SetAsInteger(type);
      Source->FieldByName("FieldRole")->SetAsInteger(role);
      Source->FieldByName("Width")->SetAsInteger(77);
      Source->Post();
    }
    // Registered under the IID of ILayersMan although the object is an automation object, so the
    // dialog has to reach its members by name through IDispatch.
    Host->SetService(ILayersMan::IID, Ref<IInterface>(LayersManager(Source)));
  }

  //! A fields description with the columns of `c`, on its first row.
  static Ref<TStaticSet> Fields(const TFieldColumns& c, const std::vector<TRow>& rows) {
    auto set = MakeRef<TStaticSet>();
    // The name and formula columns may turn up again among the roles; the list of names already
    // made keeps a column from being created twice.
    std::vector<std::string> made;
    const auto add = [&](const std::string& name, bool number) {
      if (std::find(made.begin(), made.end(), name) != made.end()) return;
      made.push_back(name);
      set->CreateField(name, number ? ftInteger : ftString, number ? 0 : 1024);
    };
    add(c.Name, false);
    add(c.Formula, false);
    // The type follows from the role key, not from the column name, and the keys are compared in
    // both their Russian and English spellings. Other columns become text of 1024 characters, room
    // enough for the formulas. The column c.Role has to be among these, since the rows below write
    // it.
    for (const auto& [role, column] : c.Roles)
      add(column, role == "РольПоля" || role == "ТипПоля" || role == "FieldType" ||
                      role == "FieldRole" || role == "Width" || role == "FieldSize" ||
                      role == "FieldPosition");
    set->Open();
    for (const TRow& row : rows) {
      set->Append();
      set->FieldByName(c.Name)->SetAsString(row.Name);
      set->FieldByName(c.Role)->SetAsInteger(row.Role);
      set->FieldByName(c.Of("ТипПоля"))->SetAsInteger(row.Type);
      // An empty formula is not written at all, so the field stays as Append left it.
      if (!row.Formula.empty()) set->FieldByName(c.Formula)->SetAsString(row.Formula);
      set->Post();
    }
    // The appends leave the set on its last row. A test that wants the dialog on another row than
    // the first moves there itself.
    set->First();
    return set;
  }

  // The scripted form action runs inside this call, so a test must queue ExpectFormAction before
  // it. The return value is the modal result.
  int Execute(const Ref<TStaticSet>& fields, const TFieldColumns& c) {
    Ref<IFormulaGetInDialog> dialog = Supports<IFormulaGetInDialog>(
        Umodalhost::CreateDialog(Uformulagetin::kFormulaGetInDialogClass));
    EXPECT_TRUE(dialog);
    return dialog->Execute(Ref<IInterface>(Host), fields, "Слой", c.Name, c.Formula, c.Role,
                           c.Roles);
  }

  // Null covers three cases: the face is not a form adapter, its form is of another class, or the
  // window was not exposed in time. The form actions stop on null before touching a widget.
  static TfFormulaGetIn* Shown(const Ref<IInterface>& face) {
    auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
    auto* form = adapter ? dynamic_cast<TfFormulaGetIn*>(adapter->Form()) : nullptr;
    if (!form) return nullptr;
    form->show();
    return QTest::qWaitForWindowExposed(form) ? form : nullptr;
  }

  // A missing column, a null and an empty text all read as "", so a check against "" does not tell
  // them apart.
  static std::string Text(TStaticSet& set, const std::string& column) {
    TField* field = set.FindField(column);
    return field && !field->IsNull() ? field->AsString() : std::string();
  }
};

// Serves as input and as expected text: the dialog must leave it alone on cancel and write it back
// character for character on OK.
const std::string kFetch = "ВзятьИз(\"Ист\",\"С1\",\"Код\",да)";

TEST_F(FormulaGetInFormTest,
       ItOpensOnTheSiblingsAndAnotherSourceEmptiesBothTablesCancelWritesNothing) {
  const TFieldColumns& c = DesignerColumns();
  Ref<TStaticSet> fields = Fields(c, {{"Код", 1, 1, ""},
                                      {"А", 2, 4, kFetch},
                                      {"Б", 3, 2, "ВзятьИз(\"Ист\",\"С2\",\"Код\",нет)"},
                                      {"В", 2, 4, "ВзятьИз(\"Ист\",\"С3\",\"Другой\",да)"}});
  // Moves to "А". The check that the caller's row is restored needs a row other than the first,
  // since a plain rewind would end on "Код".
  fields->Next();
  Modal->ExpectFormAction("Получить данные из слоя", [&](const Ref<IInterface>& face) {
    TfFormulaGetIn* form = Shown(face);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ebSourceLayer->Text(), "Ист");
    // "А" and "Б" fetch from "Ист" by the key "Код" and give two rows; "В" is keyed by "Другой"
    // and stays out. The shared key gives the single row of the second table.
    EXPECT_EQ(form->cgDestFields->DataSet()->RecordCount(), 2);
    EXPECT_EQ(form->cgKeys->DataSet()->RecordCount(), 1);
    EXPECT_FALSE(form->cbSingleLine->isChecked());
    EXPECT_FALSE(form->edtPriority->isVisible());
    QTest::mouseClick(form->cbSingleLine, Qt::LeftButton);
    EXPECT_TRUE(form->edtPriority->isVisible()) << "the priority shows with the single-line mode";
    EXPECT_EQ(form->edtPriority->text(), "-1");
    // A choice refused is said, and the tables stay.
    TChoice::Alias = "Нет такого";
    // Queued before the click, because the message is shown and answered while the click is still
    // being handled.
    Modal->ExpectMessageBox(kChooseFromDetail, mrOK);
    QTest::mouseClick(form->ebSourceLayer->EllipsisButton(), Qt::LeftButton);
    EXPECT_EQ(form->cgDestFields->DataSet()->RecordCount(), 2);
    // The layer choice of the host: another layer empties both tables.
    TChoice::Alias = "Другой";
    // TChoice now stops on layer 8: the box shows its alias, while the model also takes its name.
    QTest::mouseClick(form->ebSourceLayer->EllipsisButton(), Qt::LeftButton);
    EXPECT_EQ(TChoice::Caption, "Выбор слоя");
    EXPECT_EQ(form->ebSourceLayer->Text(), "Другой");
    EXPECT_EQ(form->Model().SourceName, "Другой слой");
    EXPECT_EQ(form->cgDestFields->DataSet()->RecordCount(), 0);
    EXPECT_EQ(form->cgKeys->DataSet()->RecordCount(), 0);
    QTest::mouseClick(form->bCancel, Qt::LeftButton);
  });
  // Both tables were emptied in the form, yet the four rows keep their formulas: the edits do not
  // reach the caller's set on cancel. The dsBrowse state shows that no row was left in edit.
  EXPECT_EQ(Execute(fields, c), mrCancel);
  EXPECT_EQ(Text(*fields, "ИмяПоля"), "А") << "the caller's row is restored";
  EXPECT_EQ(Text(*fields, "Формула"), kFetch);
  EXPECT_EQ(fields->RecordCount(), 4);
  EXPECT_EQ(fields->State(), dsBrowse);
  EXPECT_TRUE(Modal->VerifyAllShown());
}

// OK with a source field the layer lacks: the field is copied from the source description (type
// 4 with role 3) and the formulas are written, over the designer's Russian columns and over the
// English ones of the layer-description editor.
TEST_F(FormulaGetInFormTest, OkAddsAMissingFieldFromTheSourceAndWritesTheFormulas) {
  // Each column set gets a fresh description and its own VerifyAllShown, and the trace names the
  // set, so a failure points to the right one.
  for (const TFieldColumns* columns : {&DesignerColumns(), &LayerEditorColumns()}) {
    const TFieldColumns& c = *columns;
    SCOPED_TRACE(c.Name);
    Ref<TStaticSet> fields = Fields(c, {{"А", 2, 4, kFetch}, {"Код", 1, 1, ""}});
    Modal->ExpectFormAction("Получить данные из слоя", [&](const Ref<IInterface>& face) {
      TfFormulaGetIn* form = Shown(face);
      ASSERT_NE(form, nullptr);
      // The source field's list comes from the source description.
      TGridColumn* source = form->cgDestFields->Columns()->FindByFieldName("SourceLayerFieldName");
      ASSERT_NE(source, nullptr);
      // The handler is called directly instead of opening the list. It fills PickList, whose three
      // entries are the rows "С1", "Код" and "Новое" of Source.
      source->OnDropDown(*source);
      ASSERT_EQ(source->PickList().size(), 3u);
      TStaticSet& dest = *form->cgDestFields->DataSet();
      // The pick writes into the current row, so the row is appended before it and posted after
      // it. The pick also sets the aggregate to SUM, which nothing here enters.
      dest.Append();
      source->OnPick(*source, 2);
      dest.Post();
      EXPECT_EQ(Text(dest, "SourceLayerFieldName"), "Новое");
      EXPECT_EQ(Text(dest, "Aggregate"), "SUM");
      QTest::mouseClick(form->bOK, Qt::LeftButton);
    });
    EXPECT_EQ(Execute(fields, c), mrOK);
    EXPECT_EQ(Text(*fields, c.Name), "А");
    EXPECT_EQ(Text(*fields, c.Formula), kFetch);
    // Two rows plus "Новое"; the key "Код" was already described, so it is not added again.
    ASSERT_EQ(fields->RecordCount(), 3);
    fields->Last();
    EXPECT_EQ(Text(*fields, c.Name), "Новое");
    EXPECT_EQ(Text(*fields, c.Of("DisplayLabel")), "Новое поле");
    EXPECT_EQ(Text(*fields, c.Of("FieldRole")), "3");
    EXPECT_EQ(Text(*fields, c.Of("Width")), "77");
    // The new formula takes its layer and key from the dialog but ends in "нет", while the one for
    // "А" keeps its "да": the flag belongs to the row.
    EXPECT_EQ(Text(*fields, c.Formula), "ВзятьИз(\"Ист\",\"Новое\",\"Код\",нет)");
    EXPECT_TRUE(Modal->VerifyAllShown());
  }
}

TEST_F(FormulaGetInFormTest,
       TheSingleLineModeWritesOneFormulaAndAFilterThatWouldNotReadBackIsRefused) {
  const TFieldColumns& c = DesignerColumns();
  Ref<TStaticSet> fields =
      Fields(c, {{"А", 2, 4, kFetch}, {"Б", 2, 4, "ВзятьИз(\"Ист\",\"С2\",\"Код\",нет)"}});
  Modal->ExpectFormAction("Получить данные из слоя", [&](const Ref<IInterface>& face) {
    TfFormulaGetIn* form = Shown(face);
    ASSERT_NE(form, nullptr);
    // The filter holds quotes and a comma, the characters that delimit the arguments of a formula,
    // so written into one it could not be told from several arguments.
    QTest::keyClicks(form->edtFilter, "Name = \"a\", 1");
    Modal->ExpectMessageBox(kFilterRefused, mrOK);
    QTest::mouseClick(form->bOK, Qt::LeftButton);
    EXPECT_EQ(form->ModalResult(), mrNone) << "the dialog stays open";
    form->edtFilter->clear();
    QTest::mouseClick(form->cbSingleLine, Qt::LeftButton);
    // The box starts with "-1", which has to go before typing. Of the keys "1234" it accepts the
    // first three.
    form->edtPriority->clear();
    QTest::keyClicks(form->edtPriority, "1234");
    EXPECT_EQ(form->edtPriority->text(), "123") << "three characters";
    QTest::mouseClick(form->bOK, Qt::LeftButton);
  });
  EXPECT_EQ(Execute(fields, c), mrOK);
  // Both rows fold into one argument of destination=SUM(source) pairs, followed by the key, the
  // flag, the now empty filter and the priority 123.
  EXPECT_EQ(Text(*fields, "Формула"),
            "ВзятьИзСингл(\"Ист\",\"А=SUM(С1),Б=SUM(С2)\",\"Код\",да,\"\",123)");
  // The combined formula stands on the current row "А", and "Б", which it now covers, has its own
  // formula emptied.
  fields->Next();
  EXPECT_EQ(Text(*fields, "Формула"), "");
  EXPECT_TRUE(Modal->VerifyAllShown());
}

}  // namespace formula_get_in_form_test
