// The filter-parameter panel on the real widgets, offscreen, over the demo metadata (written by
// the program's environment) and the layers manager of the real start-up: the rows a collection
// builds in the second panel's view with the stored bind of each parameter and row, the row
// set-up from the parameter's properties, and what the user types, picks and ticks reaching the
// parameter through the row's events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <functional>

#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/ui/HandbookChoiceForm.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsDefs.h"
#include "params/ConstraintParamsPanel.h"
#include "params/ParamValueControllers.h"
#include "params/ParamViewControllers.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/ui/StdControls.h"
#include "views/ui/InspectorViews.h"
#include "views/ui/ViewKinds.h"

namespace {

namespace I = Uparamsinspector;
using Uconstraintparamspanel::kNoRowBind;

// The tests share one pattern: put parameters into Collection, call Build, then find rows by
// parameter name and compare them with the parameters. gtest makes a new fixture object for each
// test, so View, Binds and Collection start empty every time.
class ConstraintParamsPanelTest : public TLayersManagerFixture {
 protected:
  // A failed ASSERT here ends only SetUp. gtest then skips the test body but still runs TearDown,
  // so some members may still be null there.
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    const Uviewkinds::TViewKind* kind =
        Uviewkinds::FindViewKind(Uinspectorviews::kParamsPanelExName);
    ASSERT_TRUE(kind);
    // The temporary returned by CreateViewOfKind lives until the end of this full expression, so
    // View takes its own reference before the temporary lets go. A view of another class gives a
    // null cast, which the next assertion reports.
    View = Ref<TParamsObjectInspectorExView>(
        dynamic_cast<TParamsObjectInspectorExView*>(Uviewkinds::CreateViewOfKind(*kind).get()));
    ASSERT_TRUE(View);
    // A plain pointer taken from the view, with no reference of its own: use it only while View is
    // held.
    Panel = View->Inspector();
    Panel->resize(400, 600);
    Panel->show();
    Binds = MakeRef<TObjectCache>();
  }
  // The binds go first, while the parameters and the view they connect still exist. The null
  // checks cover a SetUp that stopped half way.
  void TearDown() override {
    if (Binds) Binds->Clear();
    if (Collection) Collection->Finalize();
    if (View) View->Finalize();
  }

  //! A plain parameter of the collection.
  Ref<TParamDescription> Add(const std::string& name, int type = 0) {
    auto param = MakeRef<TParamDescription>();
    param->SetName(name);
    // The caption equals the name, so a test that cares about captions has to set its own, as the
    // one that rebuilds a row does.
    param->SetCaption(name);
    // The type selects the kind of row: 7 gives a check row and 4 a date row in the row set-up
    // test, while the tests of plain text rows keep the default 0.
    param->SetValueType(type);
    Collection->AddParam(Ref<IParamDescription>(param.get()));
    // The concrete object is returned while the collection gets the interface, so a test can go on
    // changing the parameter (active flag, mask, value) until it calls Build.
    return param;
  }

  // The child is attached to its owner and is not added to Collection. The name is given in full:
  // "b.1", not "1".
  static Ref<IParamDescription> AddChild(const Ref<TParamDescription>& owner,
                                         const std::string& name) {
    Ref<IParamDescription> child = owner->AddChildByName(name);
    child->SetCaption(name);
    return child;
  }

  //! The panel built for the collection (with `cache`: the binds kept there).
  void Build(bool withCache = true) {
    Ref<IParamValues> params =
        TParamValues::Create({{"ПараметрыОграничений",
                               Variant(Ref<IInterface>(Ref<IConstraintParams>(Collection.get())))},
                              {"Представление", Variant(Ref<IInterface>(Ref<IView>(View.get())))}});
    // The cache is an optional input. Leaving it out is a case of its own: parameters without
    // children can then be built without the stored bind description.
    if (withCache)
      params->Set_Value("Кэш", Variant(Ref<IInterface>(Ref<IObjectCache>(Binds.get()))));
    // Each call performs a new controller on the same collection and view, so Build may be called
    // more than once in a test, also after more parameters were added.
    Ucontrollersitf::CreateController(TCustomizeParamsColletcionController::RegisteredName)
        ->Perform(params);
  }

  //! The rows top-down: key name and level.
  std::vector<std::string> Rows() const {
    // One string per row puts order, depth and name into a single comparison: the row of "b.1"
    // under "b" reads "1:b.1".
    std::vector<std::string> rows;
    for (int i = 0; i < Panel->Count(); ++i)
      rows.push_back(std::to_string(Panel->Property(i)->Level()) + ":" + Panel->Property(i)->Tab());
    return rows;
  }

  // A row's tab is the full name of its parameter, so a nested row is found directly, without
  // going through its owner.
  TParamsProperty* Row(const std::string& tab) const { return Panel->FindProperty(tab); }

  //! What the row shows in its value column.
  static std::string Shown(TParamsProperty* row) { return row->Item()->text(1).toStdString(); }

  // Tests that load a ready collection replace this one. They finalize the old object first,
  // because TearDown reaches only the one held here at the end.
  Ref<TConstraintParams> Collection = MakeRef<TConstraintParams>();
  Ref<TParamsObjectInspectorExView> View;
  TParamsObjectInspectorEx* Panel = nullptr;
  // Passed to Build as "Кэш". The row binds of the collection's own parameters are kept here under
  // "DetailBind" plus the name, for example "DetailBinda".
  Ref<TObjectCache> Binds;
};

// The collection mixes an active leaf (a), an active owner (b), an inactive leaf (c) and an
// inactive owner with an active child (d). Together they show that a parameter's row depends on
// its own active flag and not on its owner's.
TEST_F(ConstraintParamsPanelTest, RowsComeTopDownWithChildrenBelowAndEachActiveRowGetsItsBind) {
  Add("a");
  Ref<TParamDescription> b = Add("b");
  AddChild(b, "b.1");
  AddChild(b, "b.2");
  Add("c")->SetActive(false);
  Ref<TParamDescription> d = Add("d");
  // Only the owner is switched off; d.1 stays active. It must still get a row, at level 1,
  // although no row for d exists above it.
  d->SetActive(false);
  AddChild(d, "d.1");
  Build();
  // Top-level rows keep the order of adding, while children of one owner come out reversed: b.1
  // was added before b.2 but stands below it. c and d leave no row.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"0:a", "0:b", "1:b.2", "1:b.1", "1:d.1"}));
  // The tree shows the children under their owner.
  EXPECT_EQ(Row("b.1")->Item()->parent(), Row("b")->Item());
  EXPECT_EQ(Row("b.2")->Item()->parent(), Row("b")->Item());
  // Binds of the collection's rows in the cache by the parameter's name; a child's in its
  // owner's bind; the inactive parameter has none, its child has one.
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    // Supports gives a null reference when the entry is missing or is not a bind, so the assertion
    // below covers both cases.
    Ref<IObjectsBind> bind =
        Supports<IObjectsBind>(Binds->Get(std::string("DetailBind") + name).AsInterface());
    ASSERT_TRUE(bind);
    EXPECT_TRUE(bind->IsConnected());
  }
  EXPECT_TRUE(Binds->Get("DetailBindc").IsClear());
  EXPECT_TRUE(Binds->Get("DetailBindd").IsClear());
  // The inactive owner's child keeps its bind, connected, where its owner's would have been.
  Ref<IObjectsBind> orphanBind = Supports<IObjectsBind>(Binds->Get("DetailBindd.1").AsInterface());
  ASSERT_TRUE(orphanBind);
  EXPECT_TRUE(orphanBind->IsConnected());
  Ref<IObjectsBind> bBind = Supports<IObjectsBind>(Binds->Get("DetailBindb").AsInterface());
  // The nested cache is read with GetValue of the concrete bind class, hence the cast from the
  // interface.
  auto* ownerBind = dynamic_cast<TStdObjectsBind*>(bBind.get());
  ASSERT_TRUE(ownerBind);
  Ref<IObjectCache> childBinds = Supports<IObjectCache>(ownerBind->GetValue("Кэш").AsInterface());
  ASSERT_TRUE(childBinds);
  // The key has the same form in the nested cache, prefix plus full child name; only the cache
  // that holds it differs.
  EXPECT_TRUE(Supports<IObjectsBind>(childBinds->Get("DetailBindb.1").AsInterface()));
  // A name style per place: bold owner at the top, plain leaves.
  EXPECT_TRUE(Row("b")->Item()->font(0).bold());
  EXPECT_FALSE(Row("a")->Item()->font(0).bold());
}

// Four parameters cover the set-up branches: type 7, type 4, a mask with read-only and a value,
// and the reference-book flag together with a mask. The last part builds into a row that already
// exists.
TEST_F(ConstraintParamsPanelTest, ARowIsSetUpFromItsParameterAndBuildingIntoARowAddsNone) {
  Ref<TParamDescription> check = Add("флаг", 7);
  Ref<TParamDescription> date = Add("дата", 4);
  Ref<TParamDescription> code = Add("код");
  // The parameter's mask is translated for the editor: each 0 becomes 9 and the dots stay, so
  // "00.00.0" is expected as "99.99.9" on the row.
  code->SetMask("00.00.0");
  code->SetReadOnly(true);
  code->SetValue(Variant("12.34.5"));
  Ref<TParamDescription> book = Add("книга");
  book->Set_PropValue("ЭтоСправочник", Variant(true));
  book->SetMask("0.0");
  Build();
  TParamsProperty* checkRow = Row("флаг");
  ASSERT_TRUE(checkRow);
  EXPECT_EQ(checkRow->ValueType(), I::ptInteger);
  // Only the check bit is tested here, so other style bits may be set as well. The reference-book
  // row below is compared as a whole and must have exactly two.
  EXPECT_TRUE(checkRow->EditStyle() & I::Bit(I::ebsCheck));
  EXPECT_EQ(checkRow->Item()->checkState(1), Qt::Unchecked) << "a check box in the row";
  TParamsProperty* dateRow = Row("дата");
  EXPECT_EQ(dateRow->ValueType(), I::ptDate);
  EXPECT_TRUE(dateRow->EditStyle() & I::Bit(I::ebsCalendar));
  // The row must get the focus before its editor is asked for. findChild looks for the date widget
  // inside that editor and gives null if the row opened another kind.
  Panel->FocusEditor(dateRow);
  auto* dateEdit = Panel->Editor() ? Panel->Editor()->findChild<QDateEdit*>() : nullptr;
  ASSERT_TRUE(dateEdit) << "a date editor";
  EXPECT_TRUE(dateEdit->calendarPopup());
  TParamsProperty* codeRow = Row("код");
  EXPECT_EQ(codeRow->EditMask(), "99.99.9");
  EXPECT_TRUE(codeRow->ReadOnly());
  EXPECT_EQ(Shown(codeRow), "12.34.5");
  TParamsProperty* bookRow = Row("книга");
  EXPECT_EQ(bookRow->EditStyle(), I::Bit(I::ebsCheck) | I::Bit(I::ebsEllipsis))
      << "reference book with a dotted mask";

  // Built again into its existing row: no new row, no adapter answered, the row follows.
  const int rows = Panel->Count();
  // The caption changes after the first build, so the second build has a visible effect to check
  // on the same row.
  code->SetCaption("Код БК");
  // "Объект" carries the address of the existing row as an integer. It tells the controller to
  // build into that row, so the row must still be alive when Perform runs.
  Ref<IParamValues> again = TParamValues::Create(
      {{"МодельПараметра", Variant(Ref<IInterface>(Ref<IParamDescription>(code.get())))},
       {"Объект", Variant::FromPointer(reinterpret_cast<intptr_t>(codeRow))}});
  Ucontrollersitf::CreateController(TCustomizeParamByModelController::RegisteredName)
      ->Perform(again);
  EXPECT_EQ(Panel->Count(), rows);
  EXPECT_FALSE(again->Exists("ПредставлениеПараметра"));
  EXPECT_EQ(codeRow->Caption(), "Код БК");
}

// The bind description is hidden by renaming its stored record, then Build is tried with and
// without a cache, on an empty collection and on one where only "b" has children.
TEST_F(ConstraintParamsPanelTest, WithoutTheStoredBindOnlyParametersWithoutChildrenAreBuilt) {
  const std::string binds = Uobjectbinds::kBindsAlias;
  // Renames a record in the layer named by kBindsAlias and reloads that layer, so the program
  // works with the changed name and not with what it loaded earlier. The same function with
  // swapped arguments undoes the change.
  auto rename = [&](const char* from, const char* to) {
    TSqlParams p;
    p.SetParam("F", Variant(std::string(from)));
    p.SetParam("T", Variant(std::string(to)));
    Database->ExecQuery(
        "update LayerData set STRFIELD00 = @T where STRFIELD00 = @F and LayerRef = "
        "(select ID from Layers where Alias = '" +
            binds + "')",
        p);
    Uentitymanager::ReloadSystemLayers({binds});
  };
  rename(Uconstraintparamspanel::kRowBindName, "Тест.СвязьУбрана");
  // The destructor puts the name back on every way out of the test, including a failed ASSERT or
  // an exception. It runs when the test body ends, before TearDown, and uses the rename function
  // declared above it.
  struct TRestore {
    std::function<void()> Back;
    ~TRestore() { Back(); }
  } restore{[&] { rename("Тест.СвязьУбрана", Uconstraintparamspanel::kRowBindName); }};
  // An empty collection needs no bind description at all, with a cache or without.
  Build(true);
  Build(false);
  EXPECT_EQ(Panel->Count(), 0);
  // Built last name first: "a" before "b".
  Ref<TParamDescription> b = Add("b");
  AddChild(b, "b.1");
  Add("a");
  // Without a cache the parameter without children is built; the one with children is not.
  try {
    Build(false);
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    // Only a part of the message is compared, so the error may carry more text around kNoRowBind.
    EXPECT_NE(std::string(e.what()).find(kNoRowBind), std::string::npos) << e.what();
  }
  EXPECT_EQ(Rows(), std::vector<std::string>{"0:a"}) << "the rows built before stay";
  // Only the throw is checked here, not which of the two parameters raised it.
  EXPECT_THROW(Build(true), EBaseException);
}

// Follows a ready collection through its rows: captions on screen against codes in the parameters,
// then a picked operator, a ticked box and a typed number.
TEST_F(ConstraintParamsPanelTest, TheDemoCollectionShowsCaptionsAndStoresCodesFromTheRowEditors) {
  Ref<IConstraintParams> made;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()
                  ->GetChild(Uconstraintparamsdefs::kCollectionsFactoryName)
                  ->CreateObjectGetItf<IConstraintParams>("Демо.Параметры.Расходы", made));
  // The empty collection made with the fixture is finalized before it is replaced, because
  // TearDown will finalize only the new one.
  Collection->Finalize();
  Collection = Ref<TConstraintParams>(dynamic_cast<TConstraintParams*>(made.get()));
  // The parameters are initialized before Build, so the rows are made from initialized parameters,
  // with the operator and check children listed below.
  Ucontrollersitf::CreateController("Платформа.ПараметрыОграничений.ИнициализацияПараметров")
      ->Perform(TParamValues::Create({{"ПараметрыОграничений", Variant(Ref<IInterface>(made))}}));
  Build();
  // Each field is followed by its child rows: an operator row for most of them, but one check row
  // per kind for "$Layer.Вид", which has no operator row.
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{
                "0:$Layer.Наименование", "1:$Layer.Наименование.Ограничение", "0:$Layer.Вид",
                "1:$Layer.Вид.Капитальные", "1:$Layer.Вид.Текущие", "0:$Layer.Сумма2025",
                "1:$Layer.Сумма2025.Ограничение", "0:$Layer.КБК", "1:$Layer.КБК.Ограничение"}));
  TParamsProperty* op = Row("$Layer.Наименование.Ограничение");
  ASSERT_TRUE(op);
  EXPECT_EQ(Shown(op), "Содержит строку");
  EXPECT_TRUE(op->Item()->font(0).underline());
  EXPECT_EQ(op->Item()->foreground(0).color(), QColor(Qt::blue));
  EXPECT_EQ(Shown(Row("$Layer.Сумма2025.Ограничение")), "Равно");
  Ref<IParamDescription> name =
      Supports<IParamDescription>(Collection->GetValue("$Layer.Наименование").AsInterface());
  // The operator is itself a parameter, kept in the child map of its field under the full name and
  // not under "Ограничение" alone.
  Ref<IParamDescription> opModel =
      Supports<IParamDescription>(name->GetChildMap()->Get("$Layer.Наименование.Ограничение"));
  ASSERT_TRUE(opModel);
  // The code is set on the parameter directly, past the row, so the rows are refreshed before the
  // text is read. The row must turn "starting" into its caption.
  opModel->SetValue(Variant("starting"));
  Panel->RefreshRows();
  EXPECT_EQ(Shown(op), "Начинается с");

  // The operator is picked from its list (read-only: no typing), the code is stored.
  Panel->FocusEditor(op);
  auto* combo = Panel->Editor() ? Panel->Editor()->findChild<QComboBox*>() : nullptr;
  ASSERT_TRUE(combo);
  EXPECT_FALSE(combo->isEditable());
  std::vector<std::string> items;
  for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
  // The order matters for the next step: index 2 is "Равно", whose stored code is "=".
  EXPECT_EQ(items, (std::vector<std::string>{"Содержит строку", "Начинается с", "Равно"}));
  EXPECT_EQ(combo->currentText().toStdString(), "Начинается с");
  combo->setCurrentIndex(2);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the signal
  // is sent by hand to stand for the pick.
  emit combo->activated(2);
  EXPECT_EQ(VarToStr(opModel->GetValue()), "=");
  EXPECT_EQ(Shown(op), "Равно");

  // A check row per kind: ticking it sets the parameter's check state and announces it.
  TParamsProperty* current = Row("$Layer.Вид.Текущие");
  ASSERT_TRUE(current);
  EXPECT_EQ(Shown(current), "") << "the box only";
  Ref<IParamDescription> kind = Supports<IParamDescription>(
      Supports<IParamDescription>(Collection->GetValue("$Layer.Вид").AsInterface())
          ->GetChildMap()
          ->Get("$Layer.Вид.Текущие"));
  std::vector<int> announced;
  // The listener is connected after Build, so only announcements caused by the tick below are
  // recorded.
  Supports<IConnectionPoints>(kind)->ConnectController(
      "УстановитьСостояниеЧек",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        announced.push_back(p->Get_AsInteger("Состояние"));
      })));
  Panel->scrollToItem(current->Item());
  const QRect box = Panel->visualItemRect(current->Item());
  // Column 1 is the value column. Changing the item's state stands for the user's click, and the
  // change has to reach the parameter from the item.
  current->Item()->setCheckState(1, Qt::Checked);
  // The parameter uses 1 for ticked, while Qt::Checked has the value 2, so the state must be
  // translated and not copied.
  EXPECT_EQ(kind->GetCheckState(), 1);
  // One tick must give exactly one announcement; a second entry would mean that the change came
  // back from the parameter to the row and out again.
  EXPECT_EQ(announced, std::vector<int>{1});
  (void)box;

  // A typed value goes to the parameter as typed, shown as the parameter answers.
  TParamsProperty* sum = Row("$Layer.Сумма2025");
  Panel->FocusEditor(sum);
  auto* edit = Panel->Editor() ? Panel->Editor()->findChild<QLineEdit*>() : nullptr;
  ASSERT_TRUE(edit);
  // The old text is removed first, otherwise the typed digits would be added to it.
  edit->clear();
  QTest::keyClicks(edit, "1500");
  // Return is what commits the text; the parameter is read only after it.
  QTest::keyClick(edit, Qt::Key_Return);
  Ref<IParamDescription> sumModel =
      Supports<IParamDescription>(Collection->GetValue("$Layer.Сумма2025").AsInterface());
  EXPECT_EQ(VarToStr(sumModel->GetValue()), "1500");
}

// Typed text that matches a caption of the list is stored as the code of that caption; other text
// is stored as it stands.
TEST_F(ConstraintParamsPanelTest, ACaptionTypedIntoAnEditableListIsStoredAsTyped) {
  Ref<IParamDescription> list;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()
                  ->GetChild(Uconstraintparamsdefs::kParamsFactoryName)
                  ->CreateObjectGetItf<IParamDescription>(
                      "Платформа.ПараметрыОграничений.Параметр.ВыпадающийСписок", list));
  list->SetName("Список");
  list->SetCaption("Список");
  // Each quoted item is a caption, an equals sign and a code, so "Второй=2" shows "Второй" and
  // stores "2".
  list->AddValueListItems("\"Первый=1\",\"Второй=2\"");
  Collection->AddParam(list);
  Build();
  TParamsProperty* row = Row("Список");
  ASSERT_TRUE(row);
  struct TCase {
    const char* Typed;
    const char* Stored;
    const char* Shown;
  };
  // "Второй" is in the list and gives the code 2; "Третий" is not and is stored and shown
  // unchanged. The second case starts from the value left by the first, so it also covers
  // replacing a known code with free text.
  for (const TCase& c : {TCase{"Второй", "2", "Второй"}, TCase{"Третий", "Третий", "Третий"}}) {
    SCOPED_TRACE(c.Typed);
    // The row is focused and the combo box looked up again in each pass, not kept from the pass
    // before, whose editor was already committed with Return.
    Panel->FocusEditor(row);
    auto* combo = Panel->Editor() ? Panel->Editor()->findChild<QComboBox*>() : nullptr;
    ASSERT_TRUE(combo);
    ASSERT_TRUE(combo->isEditable());
    combo->lineEdit()->clear();
    // Typed (QTest types Latin keys only): the text goes in as typing puts it.
    combo->lineEdit()->insert(QString::fromUtf8(c.Typed));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(VarToStr(list->GetValue()), c.Stored);
    EXPECT_EQ(Shown(row), c.Shown);
  }
}

// Picking "Интервал" as the operator must add the second date once, however often it is picked,
// and picking another operator must take it away again.
TEST_F(ConstraintParamsPanelTest, PickingTheIntervalInTheRowAddsTheSecondDateAboveThatRow) {
  Ref<IParamDescription> date;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()
                  ->GetChild(Uconstraintparamsdefs::kParamsFactoryName)
                  ->CreateObjectGetItf<IParamDescription>(
                      "Платформа.ПараметрыОграничений.Параметр.ДатаСИнтервалом", date));
  date->SetName("Дата");
  date->SetCaption("Дата");
  Collection->AddParam(date);
  Add("до");
  // Initialized before Build, so the operator child "Дата.Ограничение" exists and gets the row
  // looked up below.
  date->Initialize(Variant::Null());
  Build();
  TParamsProperty* op = Row("Дата.Ограничение");
  ASSERT_TRUE(op);
  // Measured before the picks, because a row added above moves this one down. If the operator
  // stood at 1, the new parameter is expected at position 0.
  const int opIndex = op->Position();
  std::vector<std::string> added;
  Supports<IConnectionPoints>(date)->ConnectController(
      "ДобавлениеПодчиненногоПараметра",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        added.push_back(Supports<IParamDescription>(p->Get_AsItf("Параметр"))->GetName());
      })));
  // The second pass picks the same operator again while the second date is already there; the
  // listener must not hear of another addition.
  for (int pass = 0; pass < 2; ++pass) {
    Panel->FocusEditor(op);
    auto* combo = Panel->Editor() ? Panel->Editor()->findChild<QComboBox*>() : nullptr;
    ASSERT_TRUE(combo);
    // findText gives -1 for a missing caption, so the result is checked before it is used as an
    // index.
    const int interval = combo->findText("Интервал");
    ASSERT_GE(interval, 0);
    combo->setCurrentIndex(interval);
    emit combo->activated(interval);
  }
  EXPECT_EQ(added, std::vector<std::string>{"Дата.dateTo"}) << "added once";
  Ref<IParamDescription> to = Supports<IParamDescription>(date->GetChildMap()->Get("Дата.dateTo"));
  ASSERT_TRUE(to);
  EXPECT_EQ(to->GetPosition(), opIndex - 1);
  EXPECT_EQ(to->GetLevel(), 1);
  Panel->FocusEditor(op);
  auto* combo = Panel->Editor()->findChild<QComboBox*>();
  const int later = combo->findText("Позднее");
  combo->setCurrentIndex(later);
  emit combo->activated(later);
  // Leaving the interval removes the child parameter itself from its owner's map, not just its
  // row.
  EXPECT_FALSE(date->GetChildMap()->ContainsKey("Дата.dateTo"));
}

TEST_F(ConstraintParamsPanelTest, TheLayersBookAddsTheChosenLayerOnceAndCancellingAnswersNothing) {
  // The parameter stands alone, outside Collection and without a panel: this controller is tested
  // on nothing but its parameter and the modal form.
  Ref<IParamDescription> param = Ref<IParamDescription>(MakeRef<TParamDescription>().get());
  auto choose = [&] {
    Ref<IParamValues> params =
        TParamValues::Create({{"Параметр", Variant(Ref<IInterface>(param))}});
    Ucontrollersitf::CreateController(TEditButtonClickLayerParamController::RegisteredName)
        ->Perform(params);
    // The controller writes its answer into the same set of values it was given. After a cancelled
    // form this reads as an empty string.
    return params->Get_AsString("Значение");
  };
  auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
  ASSERT_TRUE(project);
  // Without the host's modal forms.
  project->Offer(IModalFormX::IID, nullptr);
  // The exact message is compared, so the exception is caught by hand and a run without an error
  // is reported explicitly.
  try {
    choose();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Не удается получить интерфейс модальной формы IModalFormX");
  }
  // The program's modal forms over the database.
  Ref<THostModalForms> forms = MakeRef<THostModalForms>();
  // The handbooks query through a function that holds the fixture's this pointer, so these forms
  // must not stay offered after the test.
  Umodalformx::RegisterLayerHandbooks(
      *forms, [this](const std::string& sql) { return Database->OpenQuery(sql); });
  project->Offer(IModalFormX::IID, Ref<IInterface>(Ref<IModalFormX>(forms)));
  // Withdraws the forms on every way out of the test body, also after a failed ASSERT, while the
  // fixture is still there.
  struct TWithdraw {
    TTestProject* Project;
    ~TWithdraw() { Project->Offer(IModalFormX::IID, nullptr); }
  } withdraw{project};

  // The user picks the demo budget layer and confirms: twice, the item is listed once.
  const std::string alias = "Демо.Бюджет.Расходы";
  std::string chosenName;
  auto pick = [&](const Ref<IInterface>& form) {
    auto* choice = dynamic_cast<TfHandbookChoiceForm*>(Supports<TFormModalAdapter>(form)->Form());
    ASSERT_TRUE(choice);
    Ref<TStaticSet> layers = choice->cgChoice->DataSet();
    ASSERT_TRUE(layers);
    // The loop leaves the data set standing on the wanted layer, and that current record is what
    // OK confirms. Reaching the end means the layer is not in the book, which the next assertion
    // catches.
    for (layers->First(); !layers->Eof(); layers->Next())
      if (layers->FieldByName("ALIAS")->AsString() == alias) break;
    ASSERT_FALSE(layers->Eof());
    chosenName = layers->FieldByName("NAME")->AsString();
    QTest::mouseClick(choice->btnOK, Qt::LeftButton);
  };
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  // The script answers the three calls of choose below in this order: pick, pick again, cancel.
  host->ExpectFormAction("Справочник слоев", pick)
      .ExpectFormAction("Справочник слоев", pick)
      .ExpectFormAction("Справочник слоев", [](const Ref<IInterface>& form) {
        QTest::mouseClick(
            dynamic_cast<TfHandbookChoiceForm*>(Supports<TFormModalAdapter>(form)->Form())
                ->btnCancel,
            Qt::LeftButton);
      });
  // The scripted host has to be in place before the first choose, which opens a modal form.
  TModalHostScope scope{Ref<IModalHost>(host)};
  const std::string first = choose();
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, chosenName);
  EXPECT_EQ(choose(), chosenName);
  const std::vector<std::string> items = Text::CommaTextSplit(param->GetValueList());
  ASSERT_EQ(items.size(), 1u) << param->GetValueList();
  // One character more than the name is compared, so that the equals sign is covered too and a
  // longer name with the same beginning does not pass.
  EXPECT_EQ(items[0].substr(0, chosenName.size() + 1), chosenName + "=");
  EXPECT_EQ(choose(), "") << "cancelled";
  EXPECT_EQ(Text::CommaTextSplit(param->GetValueList()).size(), 1u);
  host->VerifyAllShown();
}

// Covers the whole path: texts typed into rows, the collection's result, a layer opened with it,
// and the found lines compared with a query written by hand.
TEST_F(ConstraintParamsPanelTest, TextsTypedIntoTheDemoRowsFilterTheBudgetAsItsSelectDoes) {
  Ref<IConstraintParams> made;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()
                  ->GetChild(Uconstraintparamsdefs::kCollectionsFactoryName)
                  ->CreateObjectGetItf<IConstraintParams>("Демо.Параметры.Расходы", made));
  Collection->Finalize();
  Collection = Ref<TConstraintParams>(dynamic_cast<TConstraintParams*>(made.get()));
  made->Initialize(Variant::Null());
  Build();
  using Uinspectorviews::TypeIntoRow;
  // What a row cannot take is said, and nothing is typed.
  EXPECT_EQ(TypeIntoRow(*Panel, "Нет", "1"), "Нет параметра: Нет");
  EXPECT_EQ(TypeIntoRow(*Panel, "$Layer.Вид.Текущие", "да"),
            "отметка строки $Layer.Вид.Текущие: 1 или 0");
  EXPECT_EQ(TypeIntoRow(*Panel, "$Layer.Сумма2025.Ограничение", "Почти"),
            "нет значения \"Почти\" в списке строки $Layer.Сумма2025.Ограничение");
  // The first element is written as std::pair so that the element type of the list can be deduced;
  // the plain braces after it are converted to that type.
  for (const auto& [tab, text] : {std::pair{"$Layer.Наименование", "Субсидии"},
                                  {"$Layer.Вид.Текущие", "1"},
                                  {"$Layer.Сумма2025.Ограничение", "Больше"},
                                  {"$Layer.Сумма2025", "100000"}}) {
    SCOPED_TRACE(tab);
    EXPECT_EQ(TypeIntoRow(*Panel, tab, text), "");
  }
  EXPECT_EQ(Shown(Row("$Layer.Сумма2025.Ограничение")), "Больше");

  // "Применить": the collection's result is the restriction the layer opens with.
  Ref<IParamValues> params =
      TParamValues::Create({{"ПараметрыОграничений", Variant(Ref<IInterface>(made))}});
  Ucontrollersitf::CreateController("Платформа.ПараметрыОграничений.ПолучитьРезультат")
      ->Perform(params);
  Ref<IVariables> vars = Supports<IVariables>(params->Get_Value("Результат").AsInterface());
  ASSERT_TRUE(vars);
  std::vector<std::string> shown;
  for (int i = 0; i < vars->Count(); ++i)
    shown.push_back(vars->GetName(i) + " = " + VarToStr(vars->GetValueByIndex(i)));
  // A ticked kind has no entry of its own. The tick on "$Layer.Вид.Текущие" becomes the value 1 of
  // its owner "$Layer.Вид" with the operator "in". The other operators appear as codes, so
  // "Больше" is ">".
  EXPECT_EQ(shown,
            (std::vector<std::string>{
                "$Layer.Наименование = Субсидии", "$Layer.Наименование.Ограничение = containing",
                "$Layer.Вид = 1", "$Layer.Вид.Ограничение = in", "$Layer.Сумма2025 = 100000",
                "$Layer.Сумма2025.Ограничение = >"}));
  // This reference keeps the layer alive; the pointer taken from it next only gives access to the
  // concrete class.
  Ref<ILayer> keep = Manager->CreateLayer(Variant("Демо.Бюджет.Расходы"));
  auto* layer = dynamic_cast<TLayer*>(keep.get());
  ASSERT_TRUE(layer);
  layer->Open(Ref<IInterface>(vars), false);
  std::vector<int> ids;
  Ref<TStaticSet> data = layer->GetData();
  for (data->First(); !data->Eof(); data->Next())
    ids.push_back(data->FieldByName("ID")->AsInteger());
  // The layer may return its lines in another order, while the query below sorts by ID, so both
  // lists are brought to the same order.
  std::sort(ids.begin(), ids.end());
  // The same selection written as plain SQL over the stored columns.
  TSqlParams sql;
  sql.SetParam("N", Variant("Субсидии"));
  Ref<TStaticSet> oracle = Database->OpenQuery(
      "select d.ID from LayerData d join Layers l on l.ID = d.LayerRef "
      "where l.Alias = 'Демо.Бюджет.Расходы' and d.STRFIELD00 containing @N "
      "and d.INTFIELD01 = 1 and d.FLOATFIELD00 > 100000 order by d.ID",
      sql);
  std::vector<int> expected;
  for (oracle->First(); !oracle->Eof(); oracle->Next())
    expected.push_back(oracle->FieldByName("ID")->AsInteger());
  EXPECT_EQ(ids, expected);
  // Two empty lists would also be equal, so the expected number of lines is checked as well.
  EXPECT_EQ(expected.size(), 1u) << "the demo lines changed";
  keep->Finalize();
}

// ---- Rows that come and go with the children of a layer parameter
// --------------------------------

TEST_F(ConstraintParamsPanelTest, ALayerParametersChildRowsComeBelowItAndGoWithTheChosenLayer) {
  Ref<IParamDescription> layer;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()
                  ->GetChild(Uconstraintparamsdefs::kParamsFactoryName)
                  ->CreateObjectGetItf<IParamDescription>(
                      "Платформа.ПараметрыОграничений.Параметр.Слой", layer));
  layer->SetName("$Layer");
  layer->SetCaption("Слой");
  // The data fields too, as the demo's layer parameter has it.
  layer->SetParamSetValue("ДобавитьНеКлючи", Variant("1"));
  Collection->AddParam(layer);
  layer->Initialize(Variant::Null());
  // A row after the layer parameter shows that child rows are put between the two and not at the
  // end.
  Add("после");
  Build();
  ASSERT_EQ(Rows(), (std::vector<std::string>{"0:$Layer", "0:после"}));
  Ref<IObjectsBind> bind = Supports<IObjectsBind>(Binds->Get("DetailBind$Layer").AsInterface());
  ASSERT_TRUE(bind);
  // The row's adapter is taken from its bind and handed to the controllers, which otherwise would
  // not know which row belongs to the parameter.
  const Variant rowAdapter(Ref<IInterface>(bind->Get_Obj("Представление")));
  auto byAlias = [&](const char* alias) {
    Ucontrollersitf::CreateController(TSetValueParamLayerByAliasController::RegisteredName)
        ->Perform(TParamValues::Create({{"Параметр", Variant(Ref<IInterface>(layer))},
                                        {"Алиас", Variant(std::string(alias))},
                                        {"Представление", rowAdapter}}));
  };
  byAlias("Демо.Бюджет.Расходы");
  // The ID is asked from the manager, so the checks do not depend on the number the demo data gave
  // to this layer.
  const std::string id = std::to_string(Manager->GetLayerIDByAlias("Демо.Бюджет.Расходы", false));
  EXPECT_EQ(VarToStr(layer->GetValue()), id);
  EXPECT_EQ(layer->GetValueList(), "\"Расходы бюджета=" + id + "\"");
  // The row shows the layer's name.
  EXPECT_EQ(Shown(Row("$Layer")), "Расходы бюджета");

  // Expanded as a user would: one row per child right below the layer's row, each child's own
  // children right below it; the rows after it stay after.
  Row("$Layer")->SetCollapsed(false);
  std::vector<std::string> rows = Rows();
  // Guards the reads by index below, which would otherwise run past the end of a short list.
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], "0:$Layer");
  EXPECT_EQ(rows[1], "1:$Layer.КодКБК");
  EXPECT_EQ(rows[2], "2:$Layer.КодКБК.Ограничение");
  EXPECT_EQ(rows.back(), "0:после");
  EXPECT_EQ(Row("$Layer.КодКБК")->Item()->parent(), Row("$Layer")->Item());
  EXPECT_TRUE(Row("$Layer.Вид.Капитальные"));
  // Remembered as the reference for the steps that must neither add nor lose a row.
  const size_t expanded = rows.size();
  // Every active descendant has its row.
  std::function<size_t(const Ref<IParamDescription>&)> descendants =
      [&](const Ref<IParamDescription>& p) {
        size_t n = 0;
        for (int i = 0; i < p->GetChildList()->Size(); ++i) {
          Ref<IParamDescription> c = Supports<IParamDescription>(p->GetChildList()->Get(i));
          // An inactive child adds nothing itself, but its descendants are still counted, because
          // an active child of an inactive owner keeps its row.
          n += (c->GetActive() ? 1 : 0) + descendants(c);
        }
        return n;
      };
  // The 2 stands for the rows of "$Layer" itself and of "после"; the rest are descendants.
  EXPECT_EQ(expanded, 2 + descendants(layer));
  // Expanding again changes nothing.
  Row("$Layer")->SetCollapsed(true);
  // Opening a second time must find the existing child rows and not build them again.
  Row("$Layer")->SetCollapsed(false);
  EXPECT_EQ(Rows().size(), expanded);

  // Picks by caption. Unlike byAlias, which passes the adapter, this controller gets the row
  // itself as an integer reference in "Объект".
  auto pick = [&](const std::string& text) {
    Ucontrollersitf::CreateController(TSetValueParamLayerPickListController::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Параметр", Variant(Ref<IInterface>(layer))},
             {"Текст", Variant(text)},
             {"Объект", Variant::FromPointer(static_cast<intptr_t>(
                            Supports<IParamsPanelRow>(rowAdapter.AsInterface())->GetRowRef()))}}));
  };
  // The same layer picked by its caption: the children stay.
  pick("Расходы бюджета");
  EXPECT_EQ(Rows().size(), expanded);
  // Another layer: the children and their rows go, the row stays open for the new ones.
  byAlias("Демо.Бюджет.Лимиты");
  EXPECT_EQ(layer->GetChildList()->Size(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"0:$Layer", "0:после"}));
  // The row is still open after the change of layer, so it is closed first; opening it again then
  // brings in the children of the new layer.
  Row("$Layer")->SetCollapsed(true);
  Row("$Layer")->SetCollapsed(false);
  EXPECT_TRUE(Row("$Layer.Лимит2025"));
  // No layer: the children go and the row is collapsed.
  pick("");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"0:$Layer", "0:после"}));
  // With no layer chosen there is nothing to show below the row, so it must not stay open as it
  // did after the change of layer.
  EXPECT_TRUE(Row("$Layer")->Collapsed());

  // A parameter without a bind: removing its row does nothing; with one, its row goes.
  auto remove = [&](const Ref<IParamDescription>& param) {
    Ucontrollersitf::CreateController(TDelParamToViewController::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Параметр", Variant(Ref<IInterface>(param))},
             {"Кэш", Variant(Ref<IInterface>(Ref<IObjectCache>(Binds.get())))}}));
  };
  // This parameter was never shown, so Binds has no entry for it and the removal must leave the
  // rows alone.
  auto stray = MakeRef<TParamDescription>();
  stray->SetName("нет");
  remove(Ref<IParamDescription>(stray.get()));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"0:$Layer", "0:после"}));
  remove(Supports<IParamDescription>(Collection->GetValue("после").AsInterface()));
  EXPECT_EQ(Rows(), std::vector<std::string>{"0:$Layer"});
  // The parameter was never added to Collection, so TearDown would not finalize it.
  stray->Finalize();
}

// The new parameter is given only to the view controller and not to Collection, so its rows come
// from that controller and not from a second Build.
TEST_F(ConstraintParamsPanelTest, AParameterAddedToTheCollectionGetsTheLastRowWithItsChildren) {
  Add("первый");
  Build();
  Ref<IParamDescription> added;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()
                  ->GetChild(Uconstraintparamsdefs::kParamsFactoryName)
                  ->CreateObjectGetItf<IParamDescription>(
                      "Платформа.ПараметрыОграничений.Параметр.Строка", added));
  added->SetName("Имя");
  added->SetCaption("Имя");
  // Initialized before it is shown, so its operator child exists and gets the row
  // "1:Имя.Ограничение".
  added->Initialize(Variant::Null());
  Ucontrollersitf::CreateController(TAddParamToViewController::RegisteredName)
      ->Perform(TParamValues::Create(
          {{"Параметр", Variant(Ref<IInterface>(added))},
           {"Представление", Variant(Ref<IInterface>(Ref<IView>(View.get())))},
           {"Кэш", Variant(Ref<IInterface>(Ref<IObjectCache>(Binds.get())))}}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"0:первый", "0:Имя", "1:Имя.Ограничение"}));
  // The row added later has its bind under the same kind of key as the rows made by Build, so it
  // can be found and removed in the same way.
  EXPECT_TRUE(Supports<IObjectsBind>(Binds->Get("DetailBindИмя").AsInterface()));
  // Finalized by hand because Collection does not hold this parameter.
  if (Ref<IObject> object = Supports<IObject>(added)) object->Finalize();
}

}  // namespace
