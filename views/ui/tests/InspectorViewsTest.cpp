// The parameter inspectors and their views on the real widgets, offscreen: rows placed by level,
// the first panel's table of row adapters, the second panel's row attributes by Russian name and
// their events, and adapters that outlive their rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTest>
#include <vector>

#include "controllers/ObjectPath.h"
#include "params/ParamsPanelModel.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/Controller.h"
#include "views/ViewRegistries.h"
#include "views/ui/InspectorViews.h"
#include "views/ui/ViewKinds.h"

namespace {

namespace I = Uparamsinspector;

//! A parameter of the first panel's model made in code: the adapters only keep it.
Ref<TParamBase> MakeParam() {
  // The parameter gets a new definition and a null second argument, so the tests compare it by
  // identity and read no value from it.
  return TParamBase::Create(Ref<IParamBaseDef>(MakeRef<TParamBaseDefImpl>()), nullptr);
}

//! A view of a registered kind, made as the view factory makes it.
template <class View>
Ref<View> MakeView(const char* name) {
  // The checks are EXPECT with an early return because gtest's ASSERT macros need a function that
  // returns void. A caller must therefore test the result for null, as both fixtures do in SetUp.
  const Uviewkinds::TViewKind* kind = Uviewkinds::FindViewKind(name);
  EXPECT_TRUE(kind) << name;
  if (!kind) return nullptr;
  // The temporary from CreateViewOfKind lives to the end of this statement, so the new Ref takes
  // hold of the view before the temporary lets go. Keeping the raw pointer in a statement of its
  // own would lose that cover. A kind that makes another class gives null here.
  Ref<View> view = Ref<View>(dynamic_cast<View*>(Uviewkinds::CreateViewOfKind(*kind).get()));
  EXPECT_TRUE(view) << name;
  return view;
}

// The controller keeps the body, so whatever a lambda captures by reference must still exist
// whenever the event fires.
Ref<IController> Answer(std::function<void(const Ref<IParamValues>&)> body) {
  return MakeRef<TFunctionController>(std::move(body));
}

Variant Get(const Ref<IObjectPropsAccessor>& object, const std::string& name) {
  return object->GetValue(name);
}

TEST(InspectorViews, TheViewNamesGiveTheirAdaptersOverTheirControls) {
  // The registries as the start-up makes them; the views library's row fills them.
  Uviewregistries::RegisterViewDefs();
  Uviewregistries::RegisterLayerViews();
  Ref<IDynamicObjectFactory> views = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uviewregistries::kViewsFactoryName));
  ASSERT_TRUE(views);
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {Uinspectorviews::kParamsPanelName, "TParamsObjectInspectorView"},
      {Uinspectorviews::kParamsPanelExName, "TParamsObjectInspectorExView"},
  };
  // The adapter's class is checked by its reported name, so a registration that swaps the two
  // inspectors fails although both views would be created.
  for (const auto& [name, adapter] : kinds) {
    SCOPED_TRACE(name);
    Ref<IView> view;
    ASSERT_TRUE(views->CreateObjectGetItf<IView>(name, view));
    Ref<IObject> object = Supports<IObject>(view);
    EXPECT_EQ(object->GetClass()->ClassName(), adapter);
    object->Finalize();
  }
  // The control of "_" + the second name is the second-generation inspector.
  Ref<IViewControl> control;
  ASSERT_TRUE(views->CreateObjectGetItf<IViewControl>(
      std::string("_") + Uinspectorviews::kParamsPanelExName, control));
  EXPECT_TRUE(qobject_cast<TParamsObjectInspectorEx*>(control->GetControl()));
  // An adapter over a control of another class is refused.
  TParamsObjectInspector first;
  // The class check sits in the constructor, so a wrong control leaves no view object at all, not
  // one that fails at its first use.
  EXPECT_THROW(TParamsObjectInspectorExView(&first, false), EInvalidCast);
}

// ---- The inspector
// -------------------------------------------------------------------------------

TEST(ParamsInspector, RowsLieUnderTheRowBeforeThemOfALowerLevel) {
  TParamsObjectInspectorEx inspector;
  // The tab is the key that FindProperty looks for; the caption gets the same text only for
  // convenience.
  auto add = [&](const char* tab, int level) {
    TParamsProperty* row = inspector.AddProperty();
    row->SetTab(tab);
    row->SetCaption(tab);
    row->SetLevel(level);
    return row;
  };
  // The levels 0, 1, 1, 0 in position order give two top rows, a and b, with a1 and a2 under a. A
  // row's parent follows from order and level alone; no call names it.
  TParamsProperty* a = add("a", 0);
  TParamsProperty* a1 = add("a1", 1);
  TParamsProperty* a2 = add("a2", 1);
  TParamsProperty* b = add("b", 0);
  EXPECT_EQ(inspector.topLevelItemCount(), 2);
  EXPECT_EQ(a->Item()->childCount(), 2);
  EXPECT_EQ(a1->Item()->parent(), a->Item());
  EXPECT_TRUE(a->HasChildren());
  EXPECT_FALSE(b->HasChildren());
  // A second-generation row announces sub-parameters it has not built.
  static_cast<TParamsPropertyEx*>(b)->SetHasSubParams(true);
  // No row has been placed under b, so the answer comes from the flag alone, and the tree item
  // must show its expander without having a child.
  EXPECT_TRUE(b->HasChildren());
  EXPECT_EQ(b->Item()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

  // Moving and re-levelling re-build the tree; inside an update only once, at its end.
  inspector.BeginUpdate();
  // Updates nest: two BeginUpdate calls need two EndUpdate calls, and the first EndUpdate must not
  // re-build anything.
  inspector.BeginUpdate();
  // Position 3 counts with the row already taken out: a, a1, b remain and a2 goes behind b. Its
  // level is still 1, so the nearest lower row before it is now b.
  a2->SetPosition(3);  // a, a1, b, a2
  inspector.EndUpdate();
  EXPECT_EQ(a2->Item()->parent(), a->Item()) << "still held off";
  inspector.EndUpdate();
  EXPECT_EQ(a2->Item()->parent(), b->Item());
  EXPECT_EQ(a2->Position(), 3);

  // Deleting an owner keeps its children, which move up.
  delete a;
  // Three rows remain: a1, b, a2. a1 keeps level 1 but has no row of a lower level before it, so
  // it becomes a top item.
  EXPECT_EQ(inspector.Count(), 3);
  EXPECT_EQ(a1->Item()->parent(), nullptr);
  EXPECT_EQ(inspector.FindProperty("A1"), a1) << "found without regard to letter case";
  EXPECT_EQ(inspector.FindProperty("a"), nullptr);
}

TEST(ParamsInspector, TheKeyLookupGivesTheFirstRowInPositionOrderAndFollowsRenames) {
  TParamsObjectInspector inspector;
  TParamsProperty* first = inspector.AddProperty();
  TParamsProperty* second = inspector.AddProperty();
  // The keys are set in reverse order on purpose. Both rows match "сумма" when case is ignored,
  // and the answer must depend on position, not on which row got its key first.
  second->SetTab("Сумма");
  first->SetTab("СУММА");
  EXPECT_EQ(inspector.FindProperty("сумма"), first);
  // Renaming the row that held the key must hand the key on to the next row that has it; a lookup
  // that just dropped the entry would find nothing here.
  first->SetTab("Другое");
  EXPECT_EQ(inspector.FindProperty("сумма"), second);
  EXPECT_EQ(inspector.FindProperty("ДРУГОЕ"), first);
  first->SetPosition(5);  // clamped to the last place
  EXPECT_EQ(first->Position(), 1);
}

TEST(ParamsInspector, PositionsFollowEveryMoveInsertionAndDeletion) {
  // Rows appended and moved as the panel builder does (each new row to the top), then moved,
  // inserted and deleted here and there: every position is checked against a plain list.
  TParamsObjectInspector inspector;
  std::vector<TParamsProperty*> expected;
  // ASSERT inside a lambda leaves the lambda, not the test. It is enough here, as it stops the
  // loop from asking for rows past the end when the counts differ.
  auto check = [&](const char* step) {
    ASSERT_EQ(inspector.Count(), static_cast<int>(expected.size())) << step;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(inspector.Property(static_cast<int>(i)), expected[i]) << step << " " << i;
      EXPECT_EQ(expected[i]->Position(), static_cast<int>(i)) << step << " " << i;
      EXPECT_EQ(inspector.IndexOf(expected[i]), static_cast<int>(i)) << step << " " << i;
    }
  };
  inspector.BeginUpdate();
  for (int i = 0; i < 40; ++i) {
    TParamsProperty* row = inspector.AddProperty();
    // With each new row moved to 0 the final order is the reverse of creation: the last row made
    // is at 0 and the first at 39. Doing this inside an update checks that positions are right
    // even though the tree is built once, at the end.
    row->SetPosition(0);
    expected.insert(expected.begin(), row);
  }
  inspector.EndUpdate();
  check("built at the top");
  // The target index is meant after the row has been taken out. For move(3, 30) the list shrinks
  // to 39 and the row goes in at 30, so it ends at index 30, which is what SetPosition must give
  // too.
  auto move = [&](size_t from, size_t to) {
    TParamsProperty* row = expected[from];
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(from));
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(to), row);
    row->SetPosition(static_cast<int>(to));
  };
  // The three moves cover a long way down, the last row to the top, and a swap of neighbours, so
  // rows on both sides of a move have to be renumbered.
  move(3, 30);
  move(39, 0);
  move(20, 21);
  check("moved");
  // An insertion in the middle pushes the old row 10 and those after it down by one, making 41
  // rows.
  TParamsProperty* inserted = inspector.InsertProperty(10);
  expected.insert(expected.begin() + 10, inserted);
  check("inserted");
  // The row is deleted first and then dropped from the list, since the list still supplies the
  // pointer. Deleting it must take it out of the inspector and move the later rows up, leaving 40.
  delete expected[5];
  expected.erase(expected.begin() + 5);
  move(0, 38);
  check("deleted and moved");
  // Objects that are no rows of this inspector have no position here.
  TParamsObjectInspector other;
  TParamsProperty* foreign = other.AddProperty();
  QObject plain;
  // IndexOf accepts a QObject that may be a row of another inspector, no row at all, or null, and
  // answers -1 for these instead of failing.
  EXPECT_EQ(inspector.IndexOf(foreign), -1);
  EXPECT_EQ(inspector.IndexOf(&plain), -1);
  EXPECT_EQ(inspector.IndexOf(nullptr), -1);
  EXPECT_EQ(foreign->Position(), 0);
}

TEST(ParamsInspector, TheCheckBoxesAndTheEditorReachTheRow) {
  TParamsObjectInspectorEx inspector;
  inspector.resize(300, 200);
  inspector.show();
  TParamsProperty* flag = inspector.AddProperty();
  // Styles and options are sets of bits; Bit turns an enumerator into its mask, so the bare
  // enumerator must not be passed here.
  flag->SetEditStyle(I::Bit(I::ebsCheck));
  flag->SetOptions(I::Bit(I::poMarkable));
  std::vector<int> states;
  std::vector<bool> marks;
  flag->OnSetCheckState = [&](TParamsProperty*, int state) { states.push_back(state); };
  flag->OnSetChecked = [&](TParamsProperty*, bool mark) { marks.push_back(mark); };
  // The user ticks both boxes of the row.
  flag->Item()->setCheckState(1, Qt::Checked);
  // Column 0 carries the mark, reported as a bool, and column 1 the check state, reported as a
  // number. One entry in each vector shows that a tick fires its own event once and not the
  // other's.
  flag->Item()->setCheckState(0, Qt::Checked);
  EXPECT_EQ(states, std::vector<int>{I::mcsChecked});
  EXPECT_EQ(marks, std::vector<bool>{true});
  EXPECT_EQ(flag->GetCheckState(), I::mcsChecked);

  // Another row activated: its editor holds the value; what is typed is stored when it ends.
  TParamsProperty* text = inspector.AddProperty();
  text->SetValue("старое");
  std::vector<TParamsProperty*> activated;
  // The editor is opened from the activation handler, so SetCurrent leads to activation and then
  // to FocusEditor. The handler stays connected and would also record the later move to flag,
  // which is why the list is compared before that.
  inspector.OnActivateRow = [&](TParamsProperty* row) {
    activated.push_back(row);
    inspector.FocusEditor(row);
  };
  inspector.SetCurrent(text);
  EXPECT_EQ(activated, std::vector<TParamsProperty*>{text});
  ASSERT_TRUE(inspector.Editor());
  auto* edit = inspector.Editor()->findChild<QLineEdit*>();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->text(), "старое");
  // setText changes the widget alone. The row takes the text when SetCurrent moves away and the
  // editor ends, and then both the stored value and the text in column 1 must follow.
  edit->setText("новое");
  inspector.SetCurrent(flag);
  EXPECT_EQ(text->StoredValue(), "новое");
  EXPECT_EQ(text->Item()->text(1), "новое");
  // The inspector ends with a focused editor: the editor's last words reach no half-ended grid.
  inspector.FocusEditor(text);
  QApplication::processEvents();
}

TEST(ParamsInspector, AnUpDownRowEditsAWholeNumberInASpinBox) {
  TParamsObjectInspectorEx inspector;
  inspector.resize(300, 200);
  inspector.show();
  TParamsProperty* count = inspector.AddProperty();
  count->SetValueType(I::ptInteger);
  count->SetEditStyle(I::Bit(I::ebsUpDown));
  count->SetValue("41");
  TParamsProperty* other = inspector.AddProperty();
  std::vector<std::string> stored;
  // The handler receives the text by reference and could change what gets stored; here it just
  // records it. It is set after SetValue("41"), so the first value is not in the list.
  count->OnSetValue = [&](TParamsProperty*, std::string& text) { stored.push_back(text); };
  inspector.FocusEditor(count);
  // A missing editor becomes a null spin box and a failed assertion, not a call through a null
  // pointer.
  auto* spin = inspector.Editor() ? inspector.Editor()->findChild<QSpinBox*>() : nullptr;
  ASSERT_TRUE(spin) << "a spin box edits the row";
  EXPECT_EQ(spin->value(), 41);
  // The Up key steps the number; it is stored when the editor is left.
  QTest::keyClick(spin, Qt::Key_Up);
  EXPECT_EQ(spin->value(), 42);
  inspector.SetCurrent(other);
  EXPECT_EQ(stored, std::vector<std::string>{"42"});
  EXPECT_EQ(count->StoredValue(), "42");
  // Letters are not taken; a row without a value starts blank and stays empty when left so.
  inspector.FocusEditor(count);
  // The spin box is looked up again because the earlier editor ended when the other row became
  // current; the old pointer must not be used.
  spin = inspector.Editor()->findChild<QSpinBox*>();
  ASSERT_TRUE(spin);
  // With the old 42 selected, typing replaces it: "x" is refused and "7" takes its place, so 7 is
  // stored. Without the selection the digit would be added to the old number.
  spin->findChild<QLineEdit*>()->selectAll();
  QTest::keyClicks(spin, "x7");
  inspector.SetCurrent(other);
  EXPECT_EQ(count->StoredValue(), "7");
  TParamsProperty* blank = inspector.AddProperty();
  // No value type is set on this row, so the up-down style alone is enough to get a spin box.
  blank->SetEditStyle(I::Bit(I::ebsUpDown));
  inspector.FocusEditor(blank);
  spin = inspector.Editor() ? inspector.Editor()->findChild<QSpinBox*>() : nullptr;
  ASSERT_TRUE(spin);
  // The blank state is the spin box's lowest value shown as white space, hence the trimmed()
  // below. Leaving it must store an empty text and not that lowest number.
  EXPECT_EQ(spin->value(), spin->minimum());
  EXPECT_EQ(spin->text().trimmed(), "");
  inspector.SetCurrent(other);
  EXPECT_EQ(blank->StoredValue(), "");
  QApplication::processEvents();
}

TEST(ParamsInspector, AValueChosenThroughTheRowsButtonShowsInItsOpenEditor) {
  TParamsObjectInspectorEx inspector;
  inspector.resize(300, 200);
  inspector.show();
  TParamsProperty* code = inspector.AddProperty();
  code->SetTab("Код");
  code->SetEditStyle(I::Bit(I::ebsEllipsis));
  // The button's handler chooses a value, as a reference book does.
  code->OnEdit = [](TParamsProperty* row) { row->SetValue("305"); };
  // PressEditButton reports through its result: an empty text means the button was pressed,
  // anything else is the message for the user.
  EXPECT_EQ(Uinspectorviews::PressEditButton(inspector, "Нет"), "Нет параметра: Нет");
  ASSERT_EQ(Uinspectorviews::PressEditButton(inspector, "Код"), "");
  ASSERT_TRUE(inspector.Editor());
  auto* edit = inspector.Editor()->findChild<QLineEdit*>();
  ASSERT_TRUE(edit);
  // The handler wrote to the row, not to the editor. The open editor must show 305 too, because
  // its own text is stored when it ends and a stale one would undo the choice.
  EXPECT_EQ(edit->text(), "305");
  EXPECT_EQ(code->Item()->text(1), "305");
  // A row without the button says so.
  TParamsProperty* plain = inspector.AddProperty();
  plain->SetTab("Простая");
  EXPECT_EQ(Uinspectorviews::PressEditButton(inspector, "Простая"),
            "у строки Простая нет кнопки выбора");
}

// ---- The first panel
// -------------------------------------------------------------------------------

struct FirstPanel : ::testing::Test {
  // A failed ASSERT in SetUp keeps the test body from running, so the tests may use the view and
  // its inspector without checking them.
  void SetUp() override {
    view = MakeView<TParamsObjectInspectorView>(Uinspectorviews::kParamsPanelName);
    ASSERT_TRUE(view);
    inspector = view->Inspector();
  }
  //! A row of the key name bound to a new parameter.
  Ref<IParamsPropertyItf> Add(const std::string& tab) {
    TParamsProperty* row = inspector->AddProperty();
    row->SetTab(tab);
    Ref<IParamsPropertyItf> adapter;
    // The row travels as an integer that holds its address, and the new adapter comes back through
    // the third argument.
    view->AddParamtoList(reinterpret_cast<intptr_t>(row),
                         Ref<IInterface>(Ref<IParamBase>(MakeParam())), adapter,
                         Ref<IInterface>(view));
    return adapter;
  }
  Ref<TParamsObjectInspectorView> view;
  TParamsObjectInspector* inspector = nullptr;
};

TEST_F(FirstPanel, FindIsExactDeleteIgnoresLetterCaseAndFiresTheRemoval) {
  Ref<IParamsPropertyItf> sum = Add("СУММА");
  Ref<IParamsPropertyItf> other = Add("Другое");
  EXPECT_EQ(view->GetParamList()->Size(), 2);
  // The two lookups differ: FindParam wants the exact letters, so "Сумма" misses "СУММА", while
  // DeleteParam below accepts the same text and removes the row.
  EXPECT_FALSE(view->FindParam("Сумма"));
  EXPECT_EQ(view->FindParam("СУММА").get(), sum.get());

  std::vector<Ref<IInterface>> removed;
  view->ConnectController("УдалениеПараметра", Answer([&](const Ref<IParamValues>& p) {
                            removed.push_back(p->Get_AsItf("Параметр"));
                          }));
  // An unknown name returns false and must fire no event, which is why the list is checked before
  // the real deletion.
  EXPECT_FALSE(view->DeleteParam("Нет такого"));
  EXPECT_TRUE(removed.empty());
  EXPECT_TRUE(view->DeleteParam("Сумма"));
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(Supports<IParamsPropertyItf>(removed[0]).get(), sum.get());
  EXPECT_EQ(view->GetParamList()->Size(), 1);
  EXPECT_EQ(inspector->Count(), 1) << "the row left the inspector";
  EXPECT_EQ(inspector->FindProperty("СУММА"), nullptr);
  // The adapter kept by the controller now raises instead of reaching the freed row.
  try {
    // The test and the removed list still hold the adapter, so the object lives on while its row
    // has been freed. The message is compared as well, hence try and catch in place of
    // EXPECT_THROW.
    sum->GetValue();
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), Uinspectorviews::kRowGone);
  }
  // The row stood at 1 behind the deleted one and has moved up; its adapter asks the row and does
  // not keep an old number.
  EXPECT_EQ(other->GetPosition(), 0);
}

TEST_F(FirstPanel, AddingChecksTheRowTheParameterAndTheView) {
  TParamsObjectInspector foreign;
  TParamsProperty* stranger = foreign.AddProperty();
  TParamsProperty* own = inspector->AddProperty();
  Ref<IParamsPropertyItf> adapter;
  const Ref<IInterface> param{Ref<IParamBase>(MakeParam())};
  // Each refused call spoils one argument and keeps the others valid: a row of another inspector,
  // then an object that is no parameter, then a parameter in the view's place. So the exception
  // can be traced to one check.
  EXPECT_THROW(view->AddParamtoList(reinterpret_cast<intptr_t>(stranger), param, adapter,
                                    Ref<IInterface>(view)),
               EInvalidCast);
  EXPECT_THROW(view->AddParamtoList(reinterpret_cast<intptr_t>(own),
                                    Ref<IInterface>(MakeRef<TStringValue>("x")), adapter,
                                    Ref<IInterface>(view)),
               EInvalidCast);
  EXPECT_THROW(view->AddParamtoList(reinterpret_cast<intptr_t>(own), param, adapter, param),
               EInvalidCast);
  // A refused call must leave nothing in the list, and the same row can still be added afterwards.
  EXPECT_EQ(view->GetParamList()->Size(), 0);
  view->AddParamtoList(reinterpret_cast<intptr_t>(own), param, adapter, Ref<IInterface>(view));
  EXPECT_EQ(adapter->GetParam().get(), Supports<IParamBase>(param).get());
  EXPECT_EQ(adapter->GetInspectorView().get(), Supports<IViewControl>(Ref<IInterface>(view)).get());
}

TEST_F(FirstPanel, TheRowAttributesAndEventsGoThroughTheAdapter) {
  Ref<IParamsPropertyItf> row = Add("Вид");
  row->SetCaption("Вид расхода");
  // The state is given as text and read back as the number 7, so the adapter converts it on the
  // way.
  row->SetCheckState(Variant("7"));
  row->SetLevel(2);
  EXPECT_EQ(row->GetCaption(), "Вид расхода");
  EXPECT_EQ(row->GetCheckState(), 7);
  EXPECT_EQ(row->GetLevel(), 2);
  Ref<IConnectionPoints> events = Supports<IConnectionPoints>(row);
  ASSERT_TRUE(events);
  // "ПолучитьЗначение" answers the text; "УстановитьЗначение" hears the new one.
  std::vector<std::string> set;
  events->ConnectController("ПолучитьЗначение", Answer([](const Ref<IParamValues>& p) {
                              p->Set_Value("Текст", p->Get_AsString("Текст") + "!");
                            }));
  events->ConnectController("УстановитьЗначение", Answer([&](const Ref<IParamValues>& p) {
                              // In this panel the new text arrives under "ИмяПараметра", despite
                              // that name; the second panel passes it as "Текст".
                              set.push_back(p->Get_AsString("ИмяПараметра"));
                            }));
  row->SetValue("10");
  EXPECT_EQ(set, std::vector<std::string>{"10"});
  // The exclamation mark is added by the reading event; the setting event heard a plain "10".
  EXPECT_EQ(row->GetValue(), "10!");
  // "Свернуть" is written; no name is read.
  Supports<IObjectPropsAccessor>(row)->SetValue("Свернуть", true);
  auto* adapter = dynamic_cast<TParamsPropertyAdapter*>(row.get());
  EXPECT_TRUE(adapter->Row()->Collapsed());
  EXPECT_TRUE(Supports<IObjectPropsAccessor>(row)->GetValue("Свернуть").IsEmpty());
}

TEST_F(FirstPanel, ClosingTheListIsHandledWhenAnyControllerSaysSo) {
  Ref<IParamsPropertyItf> row = Add("Вид");
  auto* adapter = dynamic_cast<TParamsPropertyAdapter*>(row.get());
  adapter->Row()->SetPickListTexts({"Один", "Два"});
  struct TCase {
    std::vector<bool> answers;
    std::string stored;  // the value after closing on "Два"
  };
  // The answers true, then false must count as handled, so the last controller does not win and
  // the value stays empty. With two refusals, or no controller at all, the choice goes through and
  // "Два" is stored.
  const std::vector<TCase> cases = {{{true, false}, ""}, {{false, false}, "Два"}, {{}, "Два"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.answers.size());
    // Each round makes its own adapter over the same row, so controllers of an earlier round do
    // not answer again.
    Ref<TParamsPropertyAdapter> fresh = MakeRef<TParamsPropertyAdapter>(
        adapter->Row(), adapter->GetInspectorView(), adapter->GetParam());
    std::vector<int> indexes;
    for (bool answer : c.answers)
      fresh->ConnectController("ЗакрытьСписок", Answer([&, answer](const Ref<IParamValues>& p) {
                                 indexes.push_back(p->Get_AsInteger("Индекс"));
                                 EXPECT_TRUE(p->Exists("Обработано"));
                                 p->Set_Value("Обработано", answer);
                               }));
    adapter->Row()->SetValue("");
    // Index 1 is "Два" in the pick list. Both controllers must hear it even when the first has
    // already answered true, so the list of indexes is as long as the list of answers.
    inspector->CloseUp(adapter->Row(), 1);
    EXPECT_EQ(adapter->Row()->StoredValue(), c.stored);
    EXPECT_EQ(indexes, std::vector<int>(c.answers.size(), 1));
  }
}

TEST_F(FirstPanel, ARowEventOutlivingItsAdapterReachesNothing) {
  Ref<IParamsPropertyItf> row = Add("Вид");
  TParamsProperty* raw = dynamic_cast<TParamsPropertyAdapter*>(row.get())->Row();
  {
    auto adapter = MakeRef<TParamsPropertyAdapter>(raw, nullptr, nullptr);
    adapter->ConnectController("УстановитьМетку", Answer([](const Ref<IParamValues>&) {
                                 ADD_FAILURE() << "a controller of an adapter that has gone";
                               }));
  }
  // The adapter had hooked itself to the row's events and has been destroyed, while the row
  // remains. Setting the mark must change the row without calling into the dead adapter.
  raw->SetChecked(true);
  EXPECT_TRUE(raw->GetChecked());
  // Finalizing the view's adapter frees the row; the view's list is emptied by its own end.
  row->Finalize();
  EXPECT_EQ(inspector->Count(), 0);
  view->Finalize();
  EXPECT_EQ(view->GetParamList()->Size(), 0);
}

// ---- The second panel
// ------------------------------------------------------------------------------

struct SecondPanel : ::testing::Test {
  void SetUp() override {
    view = MakeView<TParamsObjectInspectorExView>(Uinspectorviews::kParamsPanelExName);
    ASSERT_TRUE(view);
    inspector = view->Inspector();
    sum = inspector->AddProperty();
    sum->SetTab("Сумма");
    sum->SetCaption("Сумма");
    sum->SetValue("100");
  }
  //! A fresh row adapter read through "Параметры".
  Ref<IObjectPropsAccessor> Row(const std::string& tab) {
    // The lookup goes the way controllers go: the view gives "Параметры", and that object gives an
    // adapter for the key.
    Ref<IObjectPropsAccessor> properties =
        Supports<IObjectPropsAccessor>(view->GetValue("Параметры").AsInterface());
    return Supports<IObjectPropsAccessor>(properties->GetValue(tab).AsInterface());
  }
  Ref<TParamsObjectInspectorExView> view;
  TParamsObjectInspectorEx* inspector = nullptr;
  TParamsProperty* sum = nullptr;
};

TEST_F(SecondPanel, ParametersIsKeptAndEveryKeyReadGivesAFreshAdapterOfTheRow) {
  const Variant first = view->GetValue("Параметры");
  const Variant second = view->GetValue("Параметры");
  EXPECT_EQ(first.AsInterface().get(), second.AsInterface().get());
  Ref<IObjectPropsAccessor> a = Row("Сумма");
  Ref<IObjectPropsAccessor> b = Row("сумма");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  // "Себя" and "self" are two names for the row's address, so the two adapters, though different
  // objects, can be seen to stand for one row.
  EXPECT_EQ(Get(a, "Себя").AsPointer(), Get(b, "self").AsPointer());
  EXPECT_EQ(Get(a, "Себя").AsPointer(), reinterpret_cast<intptr_t>(sum));
  // An unknown key gives a null value, not an exception.
  EXPECT_TRUE(Supports<IObjectPropsAccessor>(first.AsInterface())->GetValue("Нет").IsNull());
  // The path controllers use.
  EXPECT_EQ(VarToStr(Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(view)),
                                                 "Параметры.Сумма.Значение")),
            "100");
  // A borrowed adapter leaves its row where it is.
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(inspector->Count(), 1);
}

TEST_F(SecondPanel, TheViewTakesNoWritesAndNoEvents) {
  view->SetValue("Enabled", false);
  EXPECT_TRUE(inspector->isEnabled());
  view->ConnectController("Клик", Answer([](const Ref<IParamValues>&) {}));
  // Connecting raises nothing, but the controller is not kept: no delegate can be found or made
  // for the event.
  EXPECT_FALSE(view->Get_Delegate("Клик"));
  EXPECT_FALSE(view->CreateDelegateForEvent("Клик"));
}

TEST_F(SecondPanel, TextsOfStatesSetsAndKindsChangeTheRowAsTheirNamesSay) {
  Ref<IObjectPropsAccessor> row = Row("Сумма");
  struct TStep {
    const char* name;
    const char* text;
    int64_t expected;  // the row's attribute after the write
  };
  // The readers ask the row itself and not the adapter, so a write that the adapter merely
  // remembered would fail.
  auto styleOf = [&] { return static_cast<int64_t>(sum->EditStyle()); };
  auto stateOf = [&] { return static_cast<int64_t>(sum->GetCheckState()); };
  auto typeOf = [&] { return static_cast<int64_t>(sum->ValueType()); };
  const int64_t check = I::Bit(I::ebsCheck), pick = I::Bit(I::ebsPickList);
  sum->SetEditStyle(I::Bit(I::ebsCheck));
  // The steps run in order on one row, so an expectation may rest on the step before. The style
  // starts as check; ",ebsPickList," adds pick; "-,ebsCheck," takes check away; a name without its
  // commas, or an empty text, changes nothing. An unknown state resets the state to 0, whereas an
  // unknown type leaves the former 4.
  const std::vector<std::pair<TStep, std::function<int64_t()>>> steps = {
      {{"СостояниеМетки", "MCSCHECKED", 1}, stateOf},
      {{"СостояниеМетки", "mcsBullet", 8}, stateOf},
      {{"СостояниеМетки", "Что-то", 0}, stateOf},
      {{"СтильРедактирования", ",ebsPickList,", check | pick}, styleOf},
      {{"СтильРедактирования", "-,ebsCheck,", pick}, styleOf},
      {{"СтильРедактирования", "ebsCheck", pick}, styleOf},
      {{"СтильРедактирования", "", pick}, styleOf},
      {{"ТипЗначения", "ptDate", 4}, typeOf},
      {{"ТипЗначения", "ptText", 4}, typeOf},
      {{"ТипЗначения", "PTINTEGER", 1}, typeOf},
  };
  for (const auto& [step, read] : steps) {
    SCOPED_TRACE(std::string(step.name) + " = " + step.text);
    row->SetValue(step.name, step.text);
    EXPECT_EQ(read(), step.expected);
  }
  row->SetValue("Опции", ",poMarkable,poLocked,");
  EXPECT_EQ(sum->Options(), I::Bit(I::poMarkable) | I::Bit(I::poLocked));
  // "Редактируемость" is the read-only mark, as the stored metadata means it.
  row->SetValue("Редактируемость", true);
  EXPECT_TRUE(sum->ReadOnly());
  row->SetValue("ВыпадающийСписок", "Один,\"Два, три\"");
  // The quotes keep the comma inside one item, giving two items and not three, and reading the
  // attribute puts the quotes back.
  EXPECT_EQ(sum->PickListTexts(), (std::vector<std::string>{"Один", "Два, три"}));
  EXPECT_EQ(VarToStr(Get(row, "ВыпадающийСписок")), "Один,\"Два, три\"");
  // Names outside the table and the read-only ones are ignored.
  row->SetValue("НетТакого", 1);
  row->SetValue("Себя", 0);
  EXPECT_EQ(Get(row, "Себя").AsPointer(), reinterpret_cast<intptr_t>(sum));
}

TEST_F(SecondPanel, TheRowEventsAnswerThroughTheirParameters) {
  // This reference keeps the row adapter alive for the whole test; the controllers are connected
  // to it, not to the row.
  Ref<IConnectionPoints> row = Supports<IConnectionPoints>(Row("Сумма"));
  int runs = 0;
  row->ConnectController("ПолучитьСостояниеЧек", Answer([](const Ref<IParamValues>& p) {
                           EXPECT_TRUE(p->Exists("$Платформа.DisableLog"));
                           p->Set_Value("Состояние", 9);
                         }));
  row->ConnectController("УстановитьЗначение", Answer([](const Ref<IParamValues>& p) {
                           p->Set_Value("Текст", p->Get_AsString("Текст") + " руб.");
                         }));
  row->ConnectController("ЗакрытьСписок", Answer([](const Ref<IParamValues>& p) {
                           // Index 0 is answered as handled, index 1 is not, so one controller
                           // serves both CloseUp calls below.
                           p->Set_Value("Обработано", p->Get_AsInteger("Индекс") == 0);
                         }));
  row->ConnectController("СвернутьРазвернутьПараметры", Answer([&](const Ref<IParamValues>&) {
                           ++runs;
                           EXPECT_TRUE(inspector->Updating());
                         }));
  EXPECT_EQ(sum->GetCheckState(), 9);
  sum->SetValue("5");
  EXPECT_EQ(sum->StoredValue(), "5 руб.");
  sum->SetPickListTexts({"Один", "Два"});
  inspector->CloseUp(sum, 0);
  EXPECT_EQ(sum->StoredValue(), "5 руб.") << "handled: nothing stored";
  inspector->CloseUp(sum, 1);
  // The chosen text passes through the same setting event as SetValue, so it gets the suffix too.
  EXPECT_EQ(sum->StoredValue(), "Два руб.");
  sum->SetCollapsed(true);
  sum->SetCollapsed(true);
  // Of the three calls the second changes nothing and fires nothing, which gives two runs.
  sum->SetCollapsed(false);
  EXPECT_EQ(runs, 2) << "once per change, after it";
  EXPECT_FALSE(inspector->Updating());
}

TEST_F(SecondPanel, AnOwningAdapterFreesItsRowWithoutActivatingAnother) {
  TParamsProperty* other = inspector->AddProperty();
  // The row to be freed is made current first, since losing the current row is what could activate
  // the other one.
  inspector->SetCurrent(sum);
  int activations = 0;
  inspector->OnActivateRow = [&](TParamsProperty*) { ++activations; };
  {
    // The false makes this adapter the row's owner, so the end of the block frees the row. The
    // fixture's sum pointer dangles from then on and must not be used.
    auto owning = MakeRef<TPropertyAccessAdapter>(sum, false);
    EXPECT_EQ(VarToStr(owning->GetValue("Значение")), "100");
  }
  EXPECT_EQ(inspector->Count(), 1);
  EXPECT_EQ(inspector->Property(0), other);
  EXPECT_EQ(activations, 0);
  ASSERT_TRUE(inspector->OnActivateRow) << "the handler is back";
  // An adapter read before the row went raises the mended message.
  Ref<IObjectPropsAccessor> adapter = Row("");
  // The empty key finds the remaining row, whose tab was not set.
  ASSERT_TRUE(adapter);
  delete other;
  EXPECT_THROW(adapter->GetValue("Значение"), EBaseException);
}

}  // namespace
