/*
 * Wraps buttons, bars, the status bar and the data navigator so that they are reached by named
 * properties and events. Each view translates an outer property name to an internal one with
 * MapPropName, handles the few names that need conversion and hands the rest to its base class.
 * Events are looked up in static tables, the class's own first where it has one. The status bar
 * and the grid button keep part of their state in the view itself and answer reads from it. The
 * controllers near the end work only through the named properties.
 */
#include "views/ui/ButtonViews.h"

#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"
#include "views/ViewTypes.h"
#include "views/ui/SlotEventWrappers.h"

namespace Ubuttonviews {
namespace {

namespace P = Ueventparams;

//! The mouse and context events of a button, a bar and the status bar, after their click.
std::vector<TViewEventRow> ClickAndMouseEvents(TViewEventRow click) {
  // The click row is a parameter because its wiring differs: most views here pass a standard row,
  // while the tool button passes one without a factory and raises the click itself.
  return {std::move(click), StdEventRow("ВызовМеню", TStdEventKind::ContextPopup),
          StdEventRow("НажатиеКнопкиМыши", TStdEventKind::MouseDown),
          StdEventRow("ОтпусканиеКнопкиМыши", TStdEventKind::MouseUp),
          StdEventRow("ПеремещениеМыши", TStdEventKind::MouseMove)};
}

const std::vector<TViewEventRow>& NotifyEvents() {
  static const std::vector<TViewEventRow> table =
      ClickAndMouseEvents(StdEventRow("Клик", TStdEventKind::Click));
  return table;
}

using Uviewsupport::PutRecord;

//! A text lowered and framed by commas, for looking words up between commas.
std::string FramedWords(const Variant& value) {
  // The outer commas let the first and last words match like the middle ones: "Вверху,Внизу"
  // becomes ",вверху,внизу,". Nothing is trimmed here, so the words must be separated by bare
  // commas.
  return "," + Text::LowerCase(VarToStr(value)) + ",";
}

// The framing commas make this a whole-word test, so a word that is only part of a longer one is
// not found. The word must be given in lower case, since the framed text was lowered.
bool HasWord(const std::string& framed, const char* word) {
  return framed.find("," + std::string(word) + ",") != std::string::npos;
}

//! The words of the modal results 1 to 7 as they are written ("ОК" in Cyrillic letters).
const std::vector<std::string>& ModalResultWords() {
  // The order carries the meaning: the index plus 1 is the modal result, so "Отмена" at index 1
  // stands for 2.
  static const std::vector<std::string> words = {"ОК",           "Отмена", "Прервать", "Повторить",
                                                 "Игнорировать", "Да",     "Нет"};
  return words;
}

//! The name of a line "name=value" ("" for a line without "=").
std::string LineName(const std::string& line) {
  // Only the first "=" separates, so "0=a=b" has the name "0" and the rest, "a=b", is its value.
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

//! The index of the line named `name` (letter case ignored), -1 when none.
int IndexOfName(const std::vector<std::string>& lines, const std::string& name) {
  for (size_t i = 0; i < lines.size(); ++i) {
    // A line without "=" would give the name "" and match a search for an empty name, so it is
    // passed over.
    if (lines[i].find('=') == std::string::npos) continue;
    if (Text::SameText(LineName(lines[i]), name)) return static_cast<int>(i);
  }
  return -1;
}

//! Merges the items of a comma text into the kept lines: an item of a name the lines hold
//! replaces that line's value (an empty value removes the line); any other item is added whole.
void MergeLines(std::vector<std::string>& lines, const Variant& value) {
  // Items are applied in order, each seeing the result of the one before. Lines "0=A", "1=B"
  // merged with "1=C,0=" end as the single line "1=C"; for a name given twice the later value
  // stays.
  for (const std::string& item : Text::CommaTextSplit(VarToStr(value))) {
    const std::string name = LineName(item);
    const int at = IndexOfName(lines, name);
    // An empty value removes only a line that is there. "3=" without a line named 3 is itself
    // added, as a line with an empty text.
    if (at < 0) {
      lines.push_back(item);
      continue;
    }
    const std::string itemValue = item.substr(item.find('=') + 1);
    if (itemValue.empty())
      lines.erase(lines.begin() + at);
    else
      lines[static_cast<size_t>(at)] = name + "=" + itemValue;
  }
}

}  // namespace
}  // namespace Ubuttonviews

using namespace Ubuttonviews;

// ---- TToolButtonView ---------------------------------------------------------------------------

TToolButtonView::TToolButtonView(QWidget* button, bool owns) : TControlView(button, owns) {
  // The handler holds the view weakly: the button may outlive it, and a click that comes after the
  // view is gone then does nothing. A widget of another class gets no handler.
  if (auto* tool = qobject_cast<TToolButton*>(button)) {
    WeakRef<TToolButtonView> weak(this);
    tool->OnClick = [weak](QObject*) {
      if (Ref<TToolButtonView> self = weak.Lock()) self->Clicked();
    };
  }
}

std::string TToolButtonView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> table = {
      {"СтильКнопки", "Style"}, {"Нажата", "Down"}, {"ИндексКартинки", "ImageIndex"}};
  // An empty result means the name is not in this table, and the base class then translates it.
  // The other views here follow the same pattern, so a row in a derived table takes precedence
  // over the base one.
  std::string internal = MapFromTable(table, name);
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

namespace {
const std::vector<TViewEventRow>& ToolButtonEvents() {
  static const std::vector<TViewEventRow> table = [] {
    // The click and the two state events carry no factory, because Clicked raises them by name.
    // The mouse events keep their standard wiring.
    std::vector<TViewEventRow> rows = ClickAndMouseEvents({"Клик", nullptr});
    rows.push_back({"ДоПереключенияСостояния", nullptr});
    rows.push_back({"ПослеПереключенияСостояния", nullptr});
    return rows;
  }();
  return table;
}
}  // namespace

Ref<IControllerDelegate> TToolButtonView::CreateDelegateForEvent(const std::string& eventName) {
  // A null delegate means the event is not in the class's own table; only then is the base class
  // asked.
  if (Ref<IControllerDelegate> d = CreateFromTable(ToolButtonEvents(), eventName)) return d;
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TToolButtonView::EnumConnectionPoints() {
  Ref<IList> list = TControlView::EnumConnectionPoints();
  // Inherited events come first in the list and the class's own are appended, so the table must
  // hold the same names that CreateDelegateForEvent accepts.
  AppendEvents(list, ToolButtonEvents());
  return list;
}

// A plain button raises one event. A check button raises three in a fixed order: before the
// switch, the click, after the switch. All of them run after Qt has changed the button, so the
// "before" event describes the former state but comes too late to hold the switch back.
void TToolButtonView::Clicked() {
  auto* button = qobject_cast<TToolButton*>(ControlOrNil());
  if (!button) return;
  Ref<TToolButtonView> self(this);  // a controller may release the view
  // Taken once, before any controller runs. The later events pass on this value and do not touch
  // the button again.
  const Variant sender = AddressValue(button);
  if (button->Style() != TToolButton::tbsCheck) {
    FireViewEvent(*this, "Клик", TParamValues::Create({{P::Object, sender}}));
    return;
  }
  // Qt has switched a check button already: the state read here is the one after the click.
  const bool down = button->isChecked();
  FireViewEvent(
      *this, "ДоПереключенияСостояния",
      TParamValues::Create(
          {{P::Object, sender}, {"Состояние.Нажата", !down}, {"Состояние.НеНажата", down}}));
  FireViewEvent(*this, "Клик", TParamValues::Create({{P::Object, sender}}));
  FireViewEvent(
      *this, "ПослеПереключенияСостояния",
      TParamValues::Create(
          {{P::Object, sender}, {"Состояние.Нажата", down}, {"Состояние.НеНажата", !down}}));
}

// ---- TButtonView -------------------------------------------------------------------------------

std::string TButtonView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> table = {{"МодальныйРезультат", "ModalResult"},
                                                  {"Подпись", "Caption"}};
  std::string internal = MapFromTable(table, name);
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

void TButtonView::Set_PropValue(const std::string& name, const Variant& value) {
  // Only a text needs translating. A number goes to the base class as it stands, with no range
  // check here.
  if (MapPropName(name) != "ModalResult" || !value.IsString()) {
    TControlView::Set_PropValue(name, value);
    return;
  }
  const std::string text = VarToStr(value);
  int index = Ucorebase::IndexOfString(text, ModalResultWords());
  // The Latin "OK" is what the property list reads: it is written back as 1 too.
  if (index < 0 && Text::SameText(text, "OK")) index = 0;
  // Digits in a text are refused as well: "2" is not one of the words, although the number 2 is
  // accepted above.
  if (index < 0)
    throw EBaseException(ClassName(),
                         "Неверное значение для свойства \"МодальныйРезультат\": " + text,
                         "Set_PropValue");
  // The list counts from 0 and the modal results from 1: "Прервать" is at index 2 and is written
  // as 3.
  TControlView::Set_PropValue(name, index + 1);
}

Ref<IList> TButtonView::EnumProps() {
  Ref<IList> list = TControlView::EnumProps();
  // These words match ModalResultWords by position, except that the first is written here in Latin
  // letters. Set_PropValue accepts both spellings, so a listed word can be written back.
  static const char* const words[] = {"OK",           "Отмена", "Прервать", "Повторить",
                                      "Игнорировать", "Да",     "Нет"};
  const int64_t result = Get_PropValue("МодальныйРезультат").AsInteger();
  // The range test guards the array index. A result of 0 or above 7 has no word and is listed as
  // an empty text.
  PutRecord(list, "МодальныйРезультат", ptString,
            result >= 1 && result <= 7 ? words[result - 1] : "");
  return list;
}

Ref<IControllerDelegate> TButtonView::CreateDelegateForEvent(const std::string& eventName) {
  if (Ref<IControllerDelegate> d = CreateFromTable(NotifyEvents(), eventName)) return d;
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TButtonView::EnumConnectionPoints() {
  Ref<IList> list = TControlView::EnumConnectionPoints();
  AppendEvents(list, NotifyEvents());
  return list;
}

// ---- TStatusBarView ----------------------------------------------------------------------------

std::string TStatusBarView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> table = {{"ЧислоПанелей", "PanelsCount"},
                                                  {"ТекстПанелей", "PanelsText"},
                                                  {"РазмерыПанелей", "PanelsSize"}};
  std::string internal = MapFromTable(table, name);
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

Variant TStatusBarView::Get_PropValue(const std::string& name) {
  const std::string internal = MapPropName(name);
  auto& bar = ControlAs<TStatusBar>(Control());
  if (internal == "PanelsCount") return bar.PanelCount();
  // An empty variant means the texts were never set, which differs from a list that was set and
  // then emptied. The answer is built from the kept lines and not from the panels, so it also
  // holds lines for panels that do not exist yet.
  if (internal == "PanelsText") return texts_ ? Variant(Text::CommaTextJoin(*texts_)) : Variant();
  if (internal == "PanelsSize") return widths_ ? Variant(Text::CommaTextJoin(*widths_)) : Variant();
  return TControlView::Get_PropValue(name);
}

void TStatusBarView::Set_PropValue(const std::string& name, const Variant& value) {
  const std::string internal = MapPropName(name);
  auto& bar = ControlAs<TStatusBar>(Control());
  if (internal == "PanelsCount") {
    // Going through text lets the count arrive either as a number or as a string of digits.
    bar.SetPanelCount(static_cast<int>(Text::StrToInt(VarToStr(value))));
    // The kept lines are applied again because new panels may have lines waiting for them. With 2
    // panels, "3=Итого" is stored without showing; once the count becomes 4, panel 3 receives it.
    // Count and texts can therefore be set in either order.
    ApplyTexts();
    ApplyWidths();
  } else if (internal == "PanelsText") {
    if (!texts_) texts_.emplace();
    // The value is merged, not assigned: panels it does not name keep their lines. To clear one,
    // pass its number with nothing after the "=".
    MergeLines(*texts_, value);
    ApplyTexts();
  } else if (internal == "PanelsSize") {
    if (!widths_) widths_.emplace();
    MergeLines(*widths_, value);
    ApplyWidths();
  } else {
    TControlView::Set_PropValue(name, value);
  }
}

// Rewrites the text of each panel from the kept lines, whose names are panel numbers counted from
// 0. A panel without a line gets an empty text, which is how removing a line in MergeLines clears
// the panel on the screen.
void TStatusBarView::ApplyTexts() {
  auto& bar = ControlAs<TStatusBar>(Control());
  for (int i = 0; i < bar.PanelCount(); ++i) {
    std::string text;
    if (texts_) {
      const int at = IndexOfName(*texts_, std::to_string(i));
      // Skips the number and the "=" after it: for panel 12 and the line "12=Итого" the text
      // starts at position 3.
      if (at >= 0) text = (*texts_)[static_cast<size_t>(at)].substr(std::to_string(i).size() + 1);
    }
    bar.SetPanelText(i, QString::fromStdString(text));
  }
}

// Unlike a text, a width has no default here: a panel without a line keeps the width it has, so
// removing a line does not bring back an earlier width. The line "1=120" makes panel 1 120 wide.
void TStatusBarView::ApplyWidths() {
  if (!widths_) return;
  auto& bar = ControlAs<TStatusBar>(Control());
  for (int i = 0; i < bar.PanelCount(); ++i) {
    const int at = IndexOfName(*widths_, std::to_string(i));
    if (at < 0) continue;
    const std::string& line = (*widths_)[static_cast<size_t>(at)];
    bar.SetPanelWidth(i, static_cast<int>(Text::StrToInt(line.substr(line.find('=') + 1))));
  }
}

Ref<IList> TStatusBarView::EnumProps() {
  Ref<IList> list = TControlView::EnumProps();
  PutRecord(list, "ЧислоПанелей", ptInteger, ControlAs<TStatusBar>(Control()).PanelCount());
  // Texts and widths are listed only once they have been set; until then their records are left
  // out, while the panel count is always listed.
  if (texts_) PutRecord(list, "ТекстПанелей", ptString, Text::CommaTextJoin(*texts_));
  if (widths_) PutRecord(list, "РазмерыПанелей", ptString, Text::CommaTextJoin(*widths_));
  return list;
}

Ref<IControllerDelegate> TStatusBarView::CreateDelegateForEvent(const std::string& eventName) {
  if (Ref<IControllerDelegate> d = CreateFromTable(NotifyEvents(), eventName)) return d;
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TStatusBarView::EnumConnectionPoints() {
  Ref<IList> list = TControlView::EnumConnectionPoints();
  AppendEvents(list, NotifyEvents());
  return list;
}

// ---- TToolBarView ------------------------------------------------------------------------------

std::string TToolBarView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> table = {
      {"ВнутренниеБордюры", "EdgeBorders"},
      {"ПлоскиеКнопки", "Flat"},
      {"ШиринаКнопок", "ButtonWidth"},
      {"СтильВнутреннихБордюров", "EdgeStyle"},
      {"КартинкиДляКнопок", "Images"},
      {"ВЛинию", "List"},
      {"ПоказыватьПодписиКнопок", "ShowCaptions"},
      {"ПоказыватьПодсказки", "ShowHint"},
      {"АвтоРазмер", "AutoSize"},
  };
  std::string internal = MapFromTable(table, name);
  return internal.empty() ? TControlCompositeView::MapPropName(name) : internal;
}

namespace Ubuttonviews {
namespace {
//! The edge-style words with the inner and outer edge each sets.
struct TEdgeStyle {
  // The word is matched without regard to letter case when written and returned in this spelling
  // when read.
  const char* Word;
  int Inner, Outer;
};
// No two rows share the same pair of edges, so Get_PropValue can find the word back from the bar.
// A new row must keep that, or the first match would hide it.
const TEdgeStyle kEdgeStyles[] = {
    {"ДвойнойВогнутый", TToolBar::esLowered, TToolBar::esLowered},
    {"Вогнутый", TToolBar::esNone, TToolBar::esLowered},
    {"Выпуклый", TToolBar::esRaised, TToolBar::esNone},
    {"ДвойнойВыпуклый", TToolBar::esRaised, TToolBar::esRaised},
    {"Канавка", TToolBar::esRaised, TToolBar::esLowered},
};
}  // namespace
}  // namespace Ubuttonviews

Variant TToolBarView::Get_PropValue(const std::string& name) {
  if (MapPropName(name) != "EdgeStyle") return TControlCompositeView::Get_PropValue(name);
  auto& bar = ControlAs<TToolBar>(Control());
  for (const TEdgeStyle& style : kEdgeStyles)
    if (style.Inner == bar.EdgeInner() && style.Outer == bar.EdgeOuter()) return style.Word;
  // A pair of edges without a row, such as none and none, reads as an empty text.
  return std::string();
}

void TToolBarView::Set_PropValue(const std::string& name, const Variant& value) {
  const std::string internal = MapPropName(name);
  if (internal == "EdgeBorders") {
    const std::string framed = FramedWords(value);
    // The mask starts from 0 and replaces the former one, so a side that is not named is switched
    // off: "вверху,внизу" leaves exactly ebTop and ebBottom.
    int borders = 0;
    if (HasWord(framed, "вверху")) borders |= TToolBar::ebTop;
    if (HasWord(framed, "внизу")) borders |= TToolBar::ebBottom;
    if (HasWord(framed, "слева")) borders |= TToolBar::ebLeft;
    if (HasWord(framed, "справа")) borders |= TToolBar::ebRight;
    ControlAs<TToolBar>(Control()).SetEdgeBorders(borders);
  } else if (internal == "EdgeStyle") {
    const std::string word = VarToStr(value);
    // This start value is also the answer for an unknown or empty word: both edges are then
    // removed and no error is raised.
    TEdgeStyle chosen{"", TToolBar::esNone, TToolBar::esNone};
    for (const TEdgeStyle& style : kEdgeStyles)
      if (Text::SameText(style.Word, word)) chosen = style;
    auto& bar = ControlAs<TToolBar>(Control());
    bar.SetEdgeInner(chosen.Inner);
    bar.SetEdgeOuter(chosen.Outer);
  } else if (internal == "AutoSize") {
    // The value is read as a number and made a boolean before the base class sees it, so the text
    // "1" arrives as true and "0" as false.
    TControlCompositeView::Set_PropValue(name, Text::StrToInt(VarToStr(value)) != 0);
  } else {
    TControlCompositeView::Set_PropValue(name, value);
  }
}

Ref<IControllerDelegate> TToolBarView::CreateDelegateForEvent(const std::string& eventName) {
  if (Ref<IControllerDelegate> d = CreateFromTable(NotifyEvents(), eventName)) return d;
  return TControlCompositeView::CreateDelegateForEvent(eventName);
}

Ref<IList> TToolBarView::EnumConnectionPoints() {
  Ref<IList> list = TControlCompositeView::EnumConnectionPoints();
  AppendEvents(list, NotifyEvents());
  return list;
}

// ---- TGridToolButtonView -----------------------------------------------------------------------

namespace {

//! A notification of the grid button, reported to "Объект".
TViewEventRow GridNotifyRow(const char* name, TNotifyHandler TGridToolButton::*slot) {
  // The pointer to member lets one function wire several notifications: the row remembers which
  // handler of the button to fill, and the assignment happens only when a delegate for the event
  // is created. It replaces the handler that was there.
  return {name, [slot](TControlView& view, const std::string& event) {
            return WireSlotEvent(view, event, [slot](TSlotEventWrapper& wrapper, QWidget* c) {
              ControlAs<TGridToolButton>(c).*slot = wrapper.Bind(
                  [](TSlotEventWrapper& self, QObject*) { self.Fire(self.NewParams()); });
            });
          }};
}

const std::vector<TViewEventRow>& GridButtonEvents() {
  static const std::vector<TViewEventRow> table = {
      GridNotifyRow("Клик", &TGridToolButton::OnClick),
      GridNotifyRow("ДоСохраненияДанных", &TGridToolButton::OnBeforeSave),
      GridNotifyRow("ДоПринятияИзменений", &TGridToolButton::OnBeforeApply),
      GridNotifyRow("ДоОтменыИзменений", &TGridToolButton::OnBeforeCancel),
      GridNotifyRow("ПослеОтменыИзменений", &TGridToolButton::OnAfterCancel),
      GridNotifyRow("АварийнаяЗагрузка", &TGridToolButton::OnEmergencyLoad),
      GridNotifyRow("АварийноеСохранение", &TGridToolButton::OnEmergencySave),
      {"ПослеСохраненияДанных",
       [](TControlView& view, const std::string& event) {
         Ref<IControllerDelegate> delegate;
         // This event has a row of its own because its handler also receives a failure flag, which
         // the plain notification has no place for. The wrapper that fills the handler is returned
         // as the delegate.
         auto wrapper = MakeRef<TGridButtonEventWrapper>(event, view.Control());
         ControlAs<TGridToolButton>(view.Control()).OnAfterSave =
             wrapper->Bind([](TSlotEventWrapper& self, QObject* sender, bool failed) {
               self.Fire(
                   TParamValues::Create({{P::Object, AddressValue(sender)}, {"ФлагСбоя", failed}}));
             });
         return Ref<IControllerDelegate>(wrapper);
       }},
  };
  return table;
}

}  // namespace

void TGridToolButtonView::Init() {
  TControlView::Init();
  // The view's own flag starts as false and is changed afterwards only by Set_PropValue.
  updatesPending_ = false;
}

std::string TGridToolButtonView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> table = {{"Грид", "CoolGrid"},
                                                  {"ФункцияКнопки", "ToolKind"},
                                                  {"Датасет", "Dataset"},
                                                  {"ЕстьИзменения", "UpdatesPending"}};
  std::string internal = MapFromTable(table, name);
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

Variant TGridToolButtonView::Get_PropValue(const std::string& name) {
  // Answered from the view's flag, which holds the value last written through this view; the
  // button is not asked.
  if (MapPropName(name) == "UpdatesPending") return updatesPending_;
  return TControlView::Get_PropValue(name);
}

void TGridToolButtonView::Set_PropValue(const std::string& name, const Variant& value) {
  const std::string internal = MapPropName(name);
  auto& button = ControlAs<TGridToolButton>(Control());
  if (internal == "UpdatesPending") {
    // Converted before anything changes, so a value that cannot be read as a boolean leaves both
    // copies as they were. The button and the flag must be set together, since reads use only the
    // flag.
    const bool pending = value.AsBoolean();
    button.SetUpdatesPending(pending);
    updatesPending_ = pending;
  } else if (internal == "CoolGrid") {
    // A grid view: its control is the grid.
    Ref<IViewControl> grid =
        value.IsInterface() ? Supports<IViewControl>(value.AsInterface()) : nullptr;
    // Thrown before the button is touched, so the former grid stays. A number, an address or an
    // empty value ends here too: only an object with IViewControl is taken.
    if (!grid) throw EInvalidCast();
    button.SetCoolGrid(&ControlAs<TCoolGrid>(grid->GetControl()));
  } else {
    TControlView::Set_PropValue(name, value);
  }
}

Ref<IList> TGridToolButtonView::EnumProps() {
  Ref<IList> list = TControlView::EnumProps();
  PutRecord(list, "ЕстьИзменения", ptBoolean, updatesPending_);
  // The grid is listed as the address of the control, whereas Set_PropValue takes the view that
  // wraps it.
  PutRecord(list, "Грид", ptNativeObject,
            AddressValue(ControlAs<TGridToolButton>(Control()).CoolGrid()));
  return list;
}

Ref<IControllerDelegate> TGridToolButtonView::CreateDelegateForEvent(const std::string& eventName) {
  if (Ref<IControllerDelegate> d = CreateFromTable(GridButtonEvents(), eventName)) return d;
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TGridToolButtonView::EnumConnectionPoints() {
  Ref<IList> list = TControlView::EnumConnectionPoints();
  AppendEvents(list, GridButtonEvents());
  return list;
}

// ---- TDBNavigatorView --------------------------------------------------------------------------

std::string TDBNavigatorView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> table = {{"ПлоскиеКнопки", "Flat"},
                                                  {"РазрешенПоУмолчанию", "Enabled"},
                                                  {"РазрешенныеКнопки", "EnabledButtons"},
                                                  {"ЗапрещенныеКнопки", "DisabledButtons"},
                                                  {"Кнопки", "VisibleButtons"}};
  std::string internal = MapFromTable(table, name);
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

void TDBNavigatorView::Set_PropValue(const std::string& name, const Variant& value) {
  const std::string internal = MapPropName(name);
  // These three properties are button sets and share one vocabulary. Other names need no
  // conversion and go straight to the base class.
  if (internal != "EnabledButtons" && internal != "DisabledButtons" &&
      internal != "VisibleButtons") {
    TControlView::Set_PropValue(name, value);
    return;
  }
  // The navigator's buttons in its own order, each named by a word between commas.
  static const std::pair<const char*, int> words[] = {
      {"вначало", nbFirst},       {"предыдущая", nbPrior}, {"следующая", nbNext},
      {"вконец", nbLast},         {"вставка", nbInsert},   {"удаление", nbDelete},
      {"редактирование", nbEdit}, {"сохранение", nbPost},  {"отмена", nbCancel},
      {"обновление", nbRefresh}};
  const std::string framed = FramedWords(value);
  // Unknown words are ignored and an empty text gives 0, the empty set. "вначало,вконец" gives
  // nbFirst combined with nbLast. A mask given as a number matches no word and also ends as 0, so
  // the buttons have to be named.
  int buttons = 0;
  for (const auto& [word, bit] : words)
    if (HasWord(framed, word)) buttons |= bit;
  TControlView::Set_PropValue(name, buttons);
}

Ref<IList> TDBNavigatorView::EnumProps() {
  Ref<IList> list = TControlView::EnumProps();
  // The dataset is listed under its internal name, read through the same property path that
  // TDisconnectNavigatorFromData writes to.
  PutRecord(list, "Dataset", ptNativeObject, Get_PropValue("Dataset"));
  return list;
}

// ---- Controllers -------------------------------------------------------------------------------

void TSetTextToStatusPanel::Perform(const Ref<IParamValues>& params) {
  // Runs before any parameter is read. The panel number is not in this list because it is optional
  // and falls back to panel 0.
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"ПанельСтатуса", "Текст"});
  Ref<IObjectPropsAccessor> bar =
      Uviewsupport::ViewParam<IObjectPropsAccessor>(params, "ПанельСтатуса");
  // The number becomes the name of a line: panel 2 with the text "Готово" is sent as "2=Готово".
  // TStatusBarView merges it, so the other panels keep their texts, and an empty text leaves the
  // panel blank.
  const std::string index =
      params->Exists("ИндексПанели") ? std::to_string(params->Get_AsInteger("ИндексПанели")) : "0";
  // Quoted, so that a text with blanks or commas stays one item of the comma text.
  bar->SetValue("ТекстПанелей", Text::CommaTextJoin({index + "=" + params->Get_AsString("Текст")}));
}

void TCrystalTurnOn::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Кнопка"});
  // Set through the property and not on the button, so that TGridToolButtonView updates its own
  // flag along with the control.
  Uviewsupport::ViewParam<IObjectPropsAccessor>(params, "Кнопка")->SetValue("ЕстьИзменения", true);
}

void TCrystalTurnOff::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Кнопка"});
  Uviewsupport::ViewParam<IObjectPropsAccessor>(params, "Кнопка")->SetValue("ЕстьИзменения", false);
}

void TDisconnectNavigatorFromData::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Навигатор"});
  // TDBNavigatorView converts only its button sets, so this 0 passes unchanged to the base class.
  Uviewsupport::ViewParam<IObjectPropsAccessor>(params, "Навигатор")->SetValue("Dataset", 0);
}

// ---- Kinds -------------------------------------------------------------------------------------

namespace Ubuttonviews {

// The string is the control class name a view is listed under and is not derived from the view's
// name: the navigator view goes under "TDBNavigatorEx".
std::vector<Uviewkinds::TViewKind> ViewKinds() {
  return {Uviewsupport::KindOf<TToolButtonView>("TToolButton"),
          Uviewsupport::KindOf<TButtonView>("TButton"),
          Uviewsupport::KindOf<TStatusBarView>("TStatusBar"),
          Uviewsupport::KindOf<TToolBarView>("TToolBar"),
          Uviewsupport::KindOf<TGridToolButtonView>("TGridToolButton"),
          Uviewsupport::KindOf<TDBNavigatorView>("TDBNavigatorEx")};
}

}  // namespace Ubuttonviews
