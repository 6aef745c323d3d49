/*
 * Adapts edits, memos, list boxes, combo boxes and button edits to the names scripts use. Each
 * view class translates property names through a small table and handles by itself only the values
 * that need conversion, such as words for scroll bars or the joined text of selected items. Events
 * come from static tables shared by the views: a row's function creates a wrapper, hooks it to the
 * control's handler and returns it as the delegate. Names missing from a table pass on to the base
 * class, so the order of lookup is own table first, then base. ViewKinds pairs the views with
 * their control classes.
 */
#include "views/ui/EditViews.h"

#include "platform/core/Text.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"
#include "views/ViewTypes.h"

namespace Ueditviews {
namespace {

namespace P = Ueventparams;

using Uviewsupport::PutRecord;

//! "Изменение": the change handler of an edit, a memo or a combo box.
TViewEventRow ChangeRow() {
  // One row serves three control classes, since each has its own OnChange member. What is neither
  // an edit nor a memo is taken to be a combo box, so the row belongs only in tables for these
  // three.
  return {"Изменение", [](TControlView& view, const std::string& event) {
            return WireSlotEvent(view, event, [](TSlotEventWrapper& wrapper, QWidget* control) {
              auto fire = wrapper.Bind(
                  [](TSlotEventWrapper& self, QObject*) { self.Fire(self.NewParams()); });
              if (auto* edit = qobject_cast<TEdit*>(control))
                edit->OnChange = fire;
              else if (auto* memo = qobject_cast<TMemo*>(control))
                memo->OnChange = fire;
              else
                ControlAs<TComboBox>(control).OnChange = fire;
            });
          }};
}

//! The events of edits and lists in their order, up to the double click and the menu.
std::vector<TViewEventRow> ListEvents(bool mouse) {
  // With mouse true the table has nine rows, with false six: the three mouse rows are left out and
  // the order of the others stays the same.
  std::vector<TViewEventRow> rows = {StdEventRow("Клик", TStdEventKind::Click)};
  if (mouse) {
    rows.push_back(StdEventRow("НажатиеКнопкиМыши", TStdEventKind::MouseDown));
    rows.push_back(StdEventRow("ОтпусканиеКнопкиМыши", TStdEventKind::MouseUp));
    rows.push_back(StdEventRow("ПеремещениеМыши", TStdEventKind::MouseMove));
  }
  rows.push_back(StdEventRow("ОтпусканиеКнопки", TStdEventKind::KeyUp));
  rows.push_back(StdEventRow("НажатиеКнопки", TStdEventKind::KeyDown));
  rows.push_back(StdEventRow("ПечатьСимвола", TStdEventKind::KeyPress));
  rows.push_back(StdEventRow("ДвойнойКлик", TStdEventKind::DblClick));
  rows.push_back(StdEventRow("ВызовМеню", TStdEventKind::ContextPopup));
  return rows;
}

const std::vector<TViewEventRow>& EditEvents() {
  // Built once on first use and then shared, so a row may hold nothing that belongs to a single
  // view; the view arrives as an argument of the row's function.
  static const std::vector<TViewEventRow> table = [] {
    std::vector<TViewEventRow> rows = ListEvents(true);
    rows.push_back(ChangeRow());
    return rows;
  }();
  return table;
}

const std::vector<TViewEventRow>& ListBoxEvents() {
  static const std::vector<TViewEventRow> table = ListEvents(true);
  return table;
}

const std::vector<TViewEventRow>& CheckListEvents() {
  static const std::vector<TViewEventRow> table = [] {
    std::vector<TViewEventRow> rows = ListEvents(true);
    // Added after the nine common rows, so it is listed last.
    rows.push_back({"КликЧек", [](TControlView& view, const std::string& event) {
                      return WireSlotEvent(view, event, [](TSlotEventWrapper& w, QWidget* c) {
                        ControlAs<TCheckListBox>(c).OnClickCheck =
                            w.Bind([](TSlotEventWrapper& self, QObject*, int) {
                              // The control passes the index of the clicked item, but the event is
                              // fired without it. A script that needs the item reads
                              // ItemIndexChecked or ItemIndexState, which describe the current
                              // item.
                              self.Fire(self.NewParams());
                            });
                      });
                    }});
    return rows;
  }();
  return table;
}

const std::vector<TViewEventRow>& ComboEvents() {
  static const std::vector<TViewEventRow> table = [] {
    // A combo box gets no mouse button or mouse move events, so it has seven rows: six common ones
    // and the change row.
    std::vector<TViewEventRow> rows = ListEvents(false);
    rows.push_back(ChangeRow());
    return rows;
  }();
  return table;
}

//! A row of the button edit's list events, hooked by `hook`.
TViewEventRow ButtonEditRow(const char* name,
                            std::function<void(TSlotEventWrapper&, TButtonEdit&)> hook) {
  // The hook is captured by value because the row sits in a static table and is used long after
  // ButtonEditRow has returned. The wrapper is hooked to the edit first and then returned as the
  // delegate that controllers attach to.
  return {name, [hook](TControlView& view, const std::string& event) {
            auto& edit = ControlAs<TButtonEdit>(view.Control());
            auto wrapper = MakeRef<TDelegateButtonEditEventWrapper>(event, &edit);
            hook(*wrapper, edit);
            return Ref<IControllerDelegate>(wrapper);
          }};
}

//! {"Объект", "Список", "Индекс"}.
Ref<IParamValues> ListParams(TSlotEventWrapper& wrapper, qlonglong list, int index) {
  // The list arrives as an integer handle and is passed on as a pointer value. It is the control's
  // list, not a copy of its items, and the index refers to a position in it.
  Ref<IParamValues> params = wrapper.NewParams();
  params->Set_Value("Список", Variant::FromPointer(static_cast<intptr_t>(list)));
  params->Set_AsInteger("Индекс", index);
  return params;
}

const std::vector<TViewEventRow>& ButtonEditEvents() {
  static const std::vector<TViewEventRow> table = {
      ButtonEditRow("ПолучитьЧекВСписке",
                    [](TSlotEventWrapper& wrapper, TButtonEdit& edit) {
                      edit.OnGetListCheck = wrapper.Bind([](TSlotEventWrapper& self, QObject*,
                                                            qlonglong list, int index, int& state) {
                        Ref<IParamValues> params = ListParams(self, list, index);
                        // The state is reset before firing, so the item shows as 0 when the event
                        // is not fired or the script leaves "Состояние" out.
                        state = 0;
                        if (self.Fire(params) && params->Exists("Состояние"))
                          state = static_cast<int>(params->Get_AsInteger("Состояние"));
                      });
                    }),
      ButtonEditRow("УстановитьЧекВСписке",
                    [](TSlotEventWrapper& wrapper, TButtonEdit& edit) {
                      edit.OnSetListCheck = wrapper.Bind([](TSlotEventWrapper& self, QObject*,
                                                            qlonglong list, int index, int state) {
                        Ref<IParamValues> params = ListParams(self, list, index);
                        // Here the state goes to the script and nothing is read back, the reverse
                        // of the handler above.
                        params->Set_AsInteger("Состояние", state);
                        self.Fire(params);
                      });
                    }),
      ButtonEditRow("ЗакрытьСписок",
                    [](TSlotEventWrapper& wrapper, TButtonEdit& edit) {
                      edit.OnCloseUp = wrapper.Bind([](TSlotEventWrapper& self, QObject* sender,
                                                       qlonglong list, int index, bool& handled) {
                        Ref<IParamValues> params = ListParams(self, list, index);
                        // Handled is put in as false before firing, so the read at the end finds a
                        // value even if the script never sets it.
                        params->Set_AsBoolean(P::Handled, false);
                        // When Fire reports false, neither the text nor the handled flag of the
                        // control is touched.
                        if (!self.Fire(params)) return;
                        // The text is optional: only a script that supplies it replaces what the
                        // edit shows.
                        if (params->Exists(Uslotparams::Text))
                          qobject_cast<TButtonEdit*>(static_cast<QWidget*>(sender))
                              ->SetText(
                                  QString::fromStdString(params->Get_AsString(Uslotparams::Text)));
                        handled = params->Get_AsBoolean(P::Handled);
                      });
                    }),
  };
  return table;
}

}  // namespace
}  // namespace Ueditviews

using namespace Ueditviews;

// ---- TEditView, TMemoView ----------------------------------------------------------------------

Ref<IControllerDelegate> TEditView::CreateDelegateForEvent(const std::string& eventName) {
  // A nil from the table means that the event is not in it, and the base class then decides what
  // to do with the name.
  if (Ref<IControllerDelegate> d = CreateFromTable(EditEvents(), eventName)) return d;
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TEditView::EnumConnectionPoints() {
  // The base list comes first and the table rows are appended to the same list, so the events of
  // this view follow the inherited ones.
  Ref<IList> list = TControlView::EnumConnectionPoints();
  AppendEvents(list, EditEvents());
  return list;
}

std::string TMemoView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> table = {{"ПанелиПрокрутки", "ScrollBars"},
                                                  {"РазрешитьПереносСтроки", "WantReturns"},
                                                  {"РазрешитьТабуляцию", "WantTabs"},
                                                  {"ПереноситьДлинныеСтроки", "WordWrap"},
                                                  {"Текст", "Text"}};
  // Empty means that the table has no such name; the base mapping then decides.
  std::string internal = MapFromTable(table, name);
  return internal.empty() ? TEditView::MapPropName(name) : internal;
}

void TMemoView::Set_PropValue(const std::string& name, const Variant& value) {
  // Only scroll bars given as a string need translating. A number for the same property is already
  // the control's own value and goes through the base setter, like every other property.
  if (MapPropName(name) != "ScrollBars" || !value.IsString()) {
    TEditView::Set_PropValue(name, value);
    return;
  }
  static const std::pair<const char*, int> words[] = {{"Вертикальная", TMemo::ssVertical},
                                                      {"Горизонтальная", TMemo::ssHorizontal},
                                                      {"Обе", TMemo::ssBoth},
                                                      {"Нет", TMemo::ssNone}};
  // Compared exactly, letter case included: "Обе" sets ssBoth, while "обе" or an empty string
  // matches no word and ends in the error below.
  const std::string text = VarToStr(value);
  for (const auto& [word, kind] : words)
    if (text == word) {
      ControlAs<TMemo>(Control()).SetScrollBars(kind);
      return;
    }
  throw EBaseException(
      ClassName(),
      "Неверное значение свойства \"ПанелиПрокрутки\" для класса \"РедакторТекста\": " + text,
      "Set_PropValue");
}

Ref<IList> TMemoView::EnumProps() {
  Ref<IList> list = TEditView::EnumProps();
  // Read through Get_PropValue under the Russian name, so the record shows what a script would get
  // for that name.
  PutRecord(list, "Текст", ptString, Get_PropValue("Текст"));
  return list;
}

// ---- TListBoxView, TCheckBoxListView -----------------------------------------------------------

std::string TListBoxView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> table = {{"Элементы", "Items"},
                                                  {"ТекстВыбранногоЭлемента", "SelectedString"},
                                                  {"ВыбранныйЭлемент", "ItemIndex"}};
  std::string internal = MapFromTable(table, name);
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

Variant TListBoxView::Get_PropValue(const std::string& name) {
  // The comparison is with the mapped name, so the Russian name from the table works here.
  // "SelectedString" is worked out below from the items and is not asked of the control.
  if (MapPropName(name) != "SelectedString") return TControlView::Get_PropValue(name);
  // Cast to the Qt base class rather than to TListBox, so the code needs nothing beyond the item
  // interface.
  auto& list = ControlAs<QListWidget>(Control());
  std::string joined;
  // Each selected item adds its text and a comma, and the last comma is dropped: with A and C
  // selected out of A, B, C the text grows to "A,C," and becomes "A,C". Nothing selected gives an
  // empty string, which pop_back must not be called on. Commas inside item texts are not escaped.
  for (int i = 0; i < list.count(); ++i)
    if (list.item(i)->isSelected()) joined += list.item(i)->text().toStdString() + ",";
  if (!joined.empty()) joined.pop_back();
  return joined;
}

Ref<IList> TListBoxView::EnumProps() {
  Ref<IList> list = TControlView::EnumProps();
  // These values are read through the view's own getter, so the selected text comes from the loop
  // in Get_PropValue.
  PutRecord(list, "Элементы", ptNativeObject, Get_PropValue("Элементы"));
  PutRecord(list, "ТекстВыбранногоЭлемента", ptString, Get_PropValue("ТекстВыбранногоЭлемента"));
  PutRecord(list, "ВыбранныйЭлемент", ptInteger, Get_PropValue("ВыбранныйЭлемент"));
  return list;
}

Ref<IControllerDelegate> TListBoxView::CreateDelegateForEvent(const std::string& eventName) {
  // The list box has no change row in its table; such a request goes on to the base class.
  if (Ref<IControllerDelegate> d = CreateFromTable(ListBoxEvents(), eventName)) return d;
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TListBoxView::EnumConnectionPoints() {
  Ref<IList> list = TControlView::EnumConnectionPoints();
  AppendEvents(list, ListBoxEvents());
  return list;
}

Variant TCheckBoxListView::Get_PropValue(const std::string& name) {
  // These two names are matched directly, letter case ignored, before any mapping; other names go
  // to the list box view.
  const bool checked = Text::SameText(name, "ItemIndexChecked");
  if (!checked && !Text::SameText(name, "ItemIndexState")) return TListBoxView::Get_PropValue(name);
  // This is the current item, the one with the keyboard focus, which need not be among the
  // selected ones.
  QListWidgetItem* item = ControlAs<TCheckListBox>(Control()).currentItem();
  // With no current item both properties give 0, the same as for an unchecked item.
  if (!item) return 0;
  const Qt::CheckState state = item->checkState();
  if (checked) return state == Qt::Checked;
  // The numbers are 0 unchecked, 1 checked, 2 partially checked. Qt's own enum has 1 for partially
  // checked and 2 for checked, so casting the state to int would swap the two.
  return state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
}

Ref<IList> TCheckBoxListView::EnumProps() {
  Ref<IList> list = TListBoxView::EnumProps();
  PutRecord(list, "ItemIndexChecked", ptInteger, Get_PropValue("ItemIndexChecked"));
  PutRecord(list, "ItemIndexState", ptInteger, Get_PropValue("ItemIndexState"));
  return list;
}

Ref<IControllerDelegate> TCheckBoxListView::CreateDelegateForEvent(const std::string& eventName) {
  if (Ref<IControllerDelegate> d = CreateFromTable(CheckListEvents(), eventName)) return d;
  // Falls back to TControlView and not to the list box view, because the check list table already
  // contains the list box rows.
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TCheckBoxListView::EnumConnectionPoints() {
  // Starts from TControlView for the same reason: starting from TListBoxView would list the nine
  // common events twice.
  Ref<IList> list = TControlView::EnumConnectionPoints();
  AppendEvents(list, CheckListEvents());
  return list;
}

// ---- TComboBoxView -----------------------------------------------------------------------------

std::string TComboBoxView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> table = {{"Элементы", "Items"},
                                                  {"ИндексВыбранногоЭлемента", "ItemIndex"}};
  // Only the two names in the table are translated; an internal name such as "ItemIndex" is
  // returned unchanged by the base and so works too.
  std::string internal = MapFromTable(table, name);
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

Ref<IList> TComboBoxView::EnumProps() {
  Ref<IList> list = TControlView::EnumProps();
  // The inherited list shows the control's own names; these records add the names a script uses
  // for the same values.
  PutRecord(list, "Элементы", ptNativeObject, Get_PropValue("Элементы"));
  PutRecord(list, "ИндексВыбранногоЭлемента", ptInteger, Get_PropValue("ИндексВыбранногоЭлемента"));
  return list;
}

Ref<IControllerDelegate> TComboBoxView::CreateDelegateForEvent(const std::string& eventName) {
  // A mouse button event is not in this table, so asking for one ends in the base class.
  if (Ref<IControllerDelegate> d = CreateFromTable(ComboEvents(), eventName)) return d;
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TComboBoxView::EnumConnectionPoints() {
  Ref<IList> list = TControlView::EnumConnectionPoints();
  AppendEvents(list, ComboEvents());
  return list;
}

// ---- TButtonEditView ---------------------------------------------------------------------------

std::string TButtonEditView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> table = {{"Стиль", "EditButtons"}};
  std::string internal = MapFromTable(table, name);
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

void TButtonEditView::Set_PropValue(const std::string& name, const Variant& value) {
  // Only the button style is handled here. It is read as a comma-separated list of words, whatever
  // type the value has, because VarToStr turns it into text.
  if (MapPropName(name) != "EditButtons") {
    TControlView::Set_PropValue(name, value);
    return;
  }
  static const std::pair<const char*, int> words[] = {
      {"чек", TButtonEdit::ebsCheck},           {"выпадающийсписок", TButtonEdit::ebsPickList},
      {"справочник", TButtonEdit::ebsEllipsis}, {"вверхниз", TButtonEdit::ebsUpDown},
      {"списокчек", TButtonEdit::ebsCheckList}, {"календарь", TButtonEdit::ebsCalendar}};
  // Commas are put around the whole text so that only complete words match: "списокчек" becomes
  // ",списокчек,", which does not contain ",чек,". Spaces are not removed, so in "чек, календарь"
  // only the first word is recognized.
  const std::string framed = "," + Text::LowerCase(VarToStr(value)) + ",";
  auto& edit = ControlAs<TButtonEdit>(Control());
  // Buttons are only added: those the edit has stay.
  int buttons = edit.EditButtons();
  // Each word found adds its flag to the set: "чек,календарь" adds ebsCheck and ebsCalendar. Order
  // and repetition do not matter, and an unknown word is passed over without an error, unlike in
  // the memo's scroll bars.
  for (const auto& [word, kind] : words)
    if (framed.find("," + std::string(word) + ",") != std::string::npos) buttons |= kind;
  edit.SetEditButtons(buttons);
}

Ref<IControllerDelegate> TButtonEditView::CreateDelegateForEvent(const std::string& eventName) {
  // The table holds just the three events of the drop-down list; clicks, keys and the change event
  // are not in it and go to the base class.
  if (Ref<IControllerDelegate> d = CreateFromTable(ButtonEditEvents(), eventName)) return d;
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TButtonEditView::EnumConnectionPoints() {
  Ref<IList> list = TControlView::EnumConnectionPoints();
  // Uses the same table as CreateDelegateForEvent, so a row added there is both listed and
  // connectable.
  AppendEvents(list, ButtonEditEvents());
  return list;
}

namespace Ueditviews {
std::vector<Uviewkinds::TViewKind> ViewKinds() {
  // Each entry ties a view class to the control class it casts to, so the two must be changed
  // together: a TMemoView over another control would fail to fit its ControlAs<TMemo> call.
  return {Uviewsupport::KindOf<TEditView>("TEdit"),
          Uviewsupport::KindOf<TMemoView>("TMemo"),
          Uviewsupport::KindOf<TListBoxView>("TListBox"),
          Uviewsupport::KindOf<TCheckBoxListView>("TCheckListBox"),
          Uviewsupport::KindOf<TComboBoxView>("TComboBox"),
          Uviewsupport::KindOf<TButtonEditView>("TButtonEdit")};
}
}  // namespace Ueditviews
