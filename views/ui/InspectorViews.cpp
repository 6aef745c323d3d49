/*
 * Puts parameter inspector widgets and their rows behind the platform's property, event and panel
 * interfaces. A view wraps an inspector and hands out adapters for its rows:
 * TParamsPropertyAdapter deletes its row when finalized, while TPropertyAccessAdapter borrows or
 * owns the row according to a flag. Row events come from two tables that pair an event name with
 * code that hangs a weakly held delegate on the row's callback; when the row fires, the callback
 * packs its arguments into named parameters, runs the delegate and, for events with an answer,
 * copies the answer back. Adapters can outlive their rows, so they reach a row through Row(),
 * which raises once the row has gone. The last functions register the views and drive a row's
 * editor as a user would, answering an empty string on success and a message otherwise.
 */
#include "views/ui/InspectorViews.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"
#include "platform/events/Logging.h"
#include "platform/ui/UiStartup.h"
#include "views/ViewTypes.h"
#include "views/ui/EventWrappers.h"
#include "views/ui/ViewKinds.h"

namespace I = Uparamsinspector;

namespace Uinspectorviews {

// The position in CheckStateNames() is the state's number, so the order of that table must follow
// the state constants. A name outside the table gives the unchecked state and no error.
int CheckStateOfName(const std::string& name) {
  const std::vector<std::string>& names = I::CheckStateNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (Text::SameText(names[i], name)) return static_cast<int>(i);
  return I::mcsUnchecked;
}

// Adds or removes named members of a bit set. A name counts only with a comma on both sides: with
// names A, B, C and the set {A}, the text ",b,c," gives {A, B, C}, and "-,b," then gives {A, C}.
// The text "b" without commas matches nothing and leaves the set as it was, and so does an empty
// text.
uint32_t ChangeSetByText(uint32_t set, const std::string& text,
                         const std::vector<std::string>& names) {
  const std::string lowered = Text::FoldCase(text);
  if (lowered.empty()) return set;
  // Each name is searched for separately, so neighbours may share a comma: ",b,c," holds both
  // ",b," and ",c,". Names in the text that the table lacks are passed over.
  uint32_t mask = 0;
  for (size_t i = 0; i < names.size(); ++i)
    if (lowered.find("," + Text::FoldCase(names[i]) + ",") != std::string::npos)
      mask |= I::Bit(static_cast<int>(i));
  // One sign at the very start governs the whole text, so a single call either adds or removes.
  // Bits outside the mask keep their state both ways.
  return lowered[0] == '-' ? set & ~mask : set | mask;
}

}  // namespace Uinspectorviews

namespace {

using Uinspectorviews::kRowGone;

// The row travels as a bare pointer value that neither owns it nor keeps it alive. A receiver that
// stores the value has to check that the row still exists before using it.
Variant RowRef(const TParamsProperty* row) {
  return Variant::FromPointer(reinterpret_cast<intptr_t>(row));
}

[[noreturn]] void RaiseRowGone(const std::string& sender, const char* method) {
  throw EBaseException(sender, kRowGone, method);
}

//! Whether the delegates of frequent row queries ask their controllers to skip logging.
bool DisableLog() {
  // The answer is true below level 5. It is computed at each firing, so a changed log level takes
  // effect with the next query.
  return Ulogitf::LayerLogLevel() < 5;
}

// Every firing gets a fresh parameter set, so answers from one call can't leak into the next.
Ref<IParamValues> RowParams(TParamsProperty* row) {
  return TParamValues::Create({{"Объект", RowRef(row)}});
}

//! Runs a row event's delegate unless it has gone; answers whether it ran.
bool Run(const WeakRef<IControllerDelegate>& weak, const Ref<IParamValues>& params) {
  // The locked reference keeps the delegate alive for the whole Perform, even if a controller
  // drops the connection meanwhile. Callers read an answer back only when this returns true;
  // otherwise the row's own value stays untouched.
  Ref<IControllerDelegate> delegate = weak.Lock();
  if (!delegate) return false;
  delegate->Perform(params);
  return true;
}

//! One row event of an adapter: its name and how its delegate is hung on the row (nil: a plain
//! delegate the row does not fire).
struct TRowEvent {
  const char* Name;
  // Takes the delegate weakly because the row's callback must not keep it alive: once the holder
  // of the delegate lets go, the callback stays on the row but does nothing.
  std::function<void(TParamsProperty* row, const WeakRef<IControllerDelegate>& delegate)> Wire;
};

//! "ЗакрытьСписок" of the first adapter: every controller runs on its own copy; handled when
//! any of them answers "Обработано" true.
void RunCloseUpFolded(const WeakRef<IControllerDelegate>& weak, const Ref<IParamValues>& params,
                      bool& handled) {
  Ref<IControllerDelegate> delegate = weak.Lock();
  // The listeners are called one by one here and not through the delegate's Perform, so its
  // disabled state has to be checked by hand. A missing or disabled delegate leaves `handled` as
  // the caller set it.
  if (!delegate || delegate->Get_Disabled()) return;
  // Set before the loop so that each copy starts from false and a listener that gives no answer
  // counts as "not handled".
  params->Set_Value("Обработано", false);
  for (int i = 0; i < delegate->Get_ListenerCount(); ++i) {
    // With a shared set a later listener could overwrite an earlier answer: answers of true, then
    // false, must give true. Separate copies keep the first true, since the common value is only
    // ever raised to true in this loop.
    Ref<IParamValues> copy = params->CloneParams();
    delegate->Get_Listener(i)->Perform(copy);
    // A listener may have removed the value from its copy, so its presence is checked before it is
    // read.
    if (copy->Exists("Обработано") && copy->Get_AsBoolean("Обработано"))
      params->Set_Value("Обработано", true);
  }
  // From here `handled` is overwritten even when no listener answered, so a true passed in by the
  // caller becomes false.
  handled = params->Get_AsBoolean("Обработано");
}

// The positions in this table matter: SecondAdapterEvents() takes entries 0, 1, 9 and 10 by index.
// An event inserted in the middle would shift them and hang the wrong handler under the second
// adapter, so a new one belongs at the end, or those indexes must follow.
const std::vector<TRowEvent>& FirstAdapterEvents() {
  static const std::vector<TRowEvent> events = {
      {"ПолучитьРезультат",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         // The current text goes in as the starting value, so a controller that leaves "Результат"
         // alone keeps it.
         row->OnGetResult = [d](TParamsProperty* r, std::string& result) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("Результат", result);
           if (Run(d, p)) result = p->Get_AsString("Результат");
         };
       }},
      {"РаскрытьСписок",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         // Nothing is read back: the controllers get the row's list object itself and change it in
         // place.
         row->OnDropDown = [d](TParamsProperty* r, const Ref<IList>& list) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("Список", Variant(list));
           Run(d, p);
         };
       }},
      {"ЗакрытьСписок",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         // The answers are folded over all listeners by RunCloseUpFolded, unlike the same event in
         // the second table, which makes one Perform call and reads one answer.
         row->OnCloseUp = [d](TParamsProperty* r, const Ref<IList>& list, int index,
                              bool& handled) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("Список", Variant(list));
           p->Set_Value("Индекс", index);
           RunCloseUpFolded(d, p, handled);
         };
       }},
      {"ПолучитьСостояниеЧек", nullptr},
      {"УстановитьСостояниеЧек",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         row->OnSetCheckState = [d](TParamsProperty* r, int state) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("ИмяПараметра", state);
           Run(d, p);
         };
       }},
      {"ПолучитьМетку",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         // The mark is passed as "Значение" here but as "ПроверяемоеЗначение" in the second table,
         // so a controller written for one adapter does not find its value under the other.
         row->OnGetChecked = [d](TParamsProperty* r, bool& mark) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("Значение", mark);
           if (Run(d, p)) mark = p->Get_AsBoolean("Значение");
         };
       }},
      {"УстановитьМетку",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         row->OnSetChecked = [d](TParamsProperty* r, bool mark) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("Значение", mark);
           Run(d, p);
         };
       }},
      {"ПолучитьЗначение",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         row->OnGetValue = [d](TParamsProperty* r, std::string& text) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("Текст", text);
           if (Run(d, p)) text = p->Get_AsString("Текст");
         };
       }},
      {"УстановитьЗначение",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         // The text arrives by reference but is not read back, so controllers of this adapter are
         // told the value and can't replace it.
         row->OnSetValue = [d](TParamsProperty* r, std::string& text) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("ИмяПараметра", text);
           Run(d, p);
         };
       }},
      {"РедактироватьПоКлику",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         row->OnEditClick = [d](TParamsProperty* r) { Run(d, RowParams(r)); };
       }},
      {"Редактировать",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         row->OnEdit = [d](TParamsProperty* r) { Run(d, RowParams(r)); };
       }},
  };
  return events;
}

// The events of TPropertyAccessAdapter. Entries whose handling is the same are copied from the
// first table by position (0 the result, 1 the drop-down, 9 the edit click, 10 the edit); the
// others differ in parameter names or in what they read back. Calling FirstAdapterEvents() in the
// initializer makes sure that the first table is built by then.
const std::vector<TRowEvent>& SecondAdapterEvents() {
  static const std::vector<TRowEvent> events = {
      FirstAdapterEvents()[0],
      FirstAdapterEvents()[1],
      {"ЗакрытьСписок",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         row->OnCloseUp = [d](TParamsProperty* r, const Ref<IList>& list, int index,
                              bool& handled) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("Список", Variant(list));
           p->Set_Value("Индекс", index);
           // Gives the read below a defined value when no controller answers. If the delegate has
           // gone, `handled` keeps what the caller passed.
           p->Set_Value("Обработано", false);
           if (Run(d, p)) handled = p->Get_AsBoolean("Обработано");
         };
       }},
      {"ПолучитьСостояниеЧек",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         row->OnGetCheckState = [d](TParamsProperty* r, int& state) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("Состояние", state);
           // Rows ask for their check state often, so the controllers get a hint to skip logging;
           // the value query below does the same.
           p->Set_Value("$Платформа.DisableLog", DisableLog());
           if (Run(d, p)) state = p->Get_AsInteger("Состояние");
         };
       }},
      {"УстановитьСостояниеЧек",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         row->OnSetCheckState = [d](TParamsProperty* r, int state) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("Состояние", state);
           Run(d, p);
         };
       }},
      {"ПолучитьМетку",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         row->OnGetChecked = [d](TParamsProperty* r, bool& mark) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("ПроверяемоеЗначение", mark);
           if (Run(d, p)) mark = p->Get_AsBoolean("ПроверяемоеЗначение");
         };
       }},
      {"УстановитьМетку",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         row->OnSetChecked = [d](TParamsProperty* r, bool mark) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("ПроверяемоеЗначение", mark);
           Run(d, p);
         };
       }},
      {"ПолучитьЗначение",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         row->OnGetValue = [d](TParamsProperty* r, std::string& text) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("Текст", text);
           p->Set_Value("$Платформа.DisableLog", DisableLog());
           if (Run(d, p)) text = p->Get_AsString("Текст");
         };
       }},
      {"УстановитьЗначение",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         // Here the text is read back after the run, so a controller can replace the value being
         // set, which the first adapter's handler does not allow.
         row->OnSetValue = [d](TParamsProperty* r, std::string& text) {
           Ref<IParamValues> p = RowParams(r);
           p->Set_Value("Текст", text);
           if (Run(d, p)) text = p->Get_AsString("Текст");
         };
       }},
      FirstAdapterEvents()[9],
      FirstAdapterEvents()[10],
      {"СвернутьРазвернутьПараметры",
       [](TParamsProperty* row, const WeakRef<IControllerDelegate>& d) {
         row->OnCollapseExpand = [d](TParamsProperty* r, int kind) {
           // Only kind 2 reaches the controllers; for other kinds the inspector isn't touched at
           // all.
           if (kind != 2) return;
           // The inspector re-builds its tree once, after every controller ran.
           QPointer<TParamsObjectInspector> inspector = r->Inspector();
           // The row may stand in no inspector; the controllers then still run, just without the
           // update bracket.
           if (inspector) inspector->BeginUpdate();
           // The bracket is closed in a destructor so that a controller that throws can't leave
           // the inspector stuck in an update. It holds a reference to the guarded pointer, which
           // turns null if a controller destroys the inspector, and EndUpdate is then skipped.
           struct TEnd {
             QPointer<TParamsObjectInspector>& Inspector;
             ~TEnd() {
               if (Inspector) Inspector->EndUpdate();
             }
           } end{inspector};
           Run(d, RowParams(r));
         };
       }},
  };
  return events;
}

//! The delegate of a row event: a wrapper of `Wrapper`'s class hung on the row, or nil for a
//! name the table does not hold.
template <class Wrapper>
Ref<IControllerDelegate> RowEventDelegate(const std::vector<TRowEvent>& table,
                                          const std::string& eventName, TParamsProperty* row) {
  // Stored connections spell the names as the table does: an equal name is looked for first,
  // one differing in case only then (every row installs nine delegates).
  auto at = std::find_if(table.begin(), table.end(),
                         [&](const TRowEvent& event) { return eventName == event.Name; });
  // The second pass folds case and is slower, so it runs only when no name matched exactly.
  if (at == table.end())
    at = std::find_if(table.begin(), table.end(), [&](const TRowEvent& event) {
      return Text::SameText(event.Name, eventName);
    });
  // Nil tells the adapter that the name isn't a row event, and it then asks its base class.
  if (at == table.end()) return nullptr;
  // An event without wiring still gets a delegate, so that controllers can be connected to it
  // without an error, but the row never runs it.
  if (!at->Wire) return MakeRef<TControllerDelegate>(eventName, 1);
  // The returned reference is the only strong one made here: the caller has to keep it, or the
  // event goes silent at once.
  Ref<IControllerDelegate> delegate(MakeRef<Wrapper>(eventName, 1));
  // Wiring assigns the row's single callback slot, so a second delegate for the same event
  // replaces the first one, whose controllers are no longer run by the row.
  at->Wire(row, WeakRef<IControllerDelegate>(delegate));
  return delegate;
}

// Appends one record with the "Name" of each event, including those the row does not fire. Callers
// put the base class's events in the list first.
void AppendRowEvents(const Ref<IList>& list, const std::vector<TRowEvent>& table) {
  for (const TRowEvent& event : table) {
    Ref<IInterface> record(TParamValues::Create({{"Name", std::string(event.Name)}}));
    list->Add(record);
  }
}

void AddProp(const Ref<IList>& list, const std::string& name, int type, const Variant& value) {
  list->Add(Ref<IInterface>(Uviewtypes::PropRecord(name, type, value)));
}

}  // namespace

// ---- TParamsPropertyAdapter ---------------------------------------------------------------------

TParamsPropertyAdapter::TParamsPropertyAdapter(TParamsProperty* row, const Ref<IViewControl>& view,
                                               const Ref<IParamBase>& param)
    : row_(row), view_(view), param_(param) {}

// Does not delete the row; that happens in DoFinalize.
TParamsPropertyAdapter::~TParamsPropertyAdapter() = default;

// Raises when the row has gone, for example after DoFinalize, so methods that call it need no null
// check of their own. Code that must get past a dead row uses RowOrNil(), as FindParam and
// DeleteParam do.
TParamsProperty* TParamsPropertyAdapter::Row() const {
  if (!row_) RaiseRowGone(ClassName(), "Row");
  return row_.data();
}

std::string TParamsPropertyAdapter::MapPropName(const std::string& name) {
  return Text::SameText(name, "Свернуть") ? "Collapsed" : name;
}

Variant TParamsPropertyAdapter::Get_PropValue(const std::string&) {
  return Variant();
}

// The name is mapped here as well, so "Свернуть" and "Collapsed" both work in any letter case.
// Other names go on to the base class.
void TParamsPropertyAdapter::Set_PropValue(const std::string& name, const Variant& value) {
  if (Text::SameText(MapPropName(name), "Collapsed")) {
    Row()->SetCollapsed(VariantToBool(value));
    return;
  }
  TEventedObject::Set_PropValue(name, value);
}

// Reads the live row, so listing the properties of an adapter whose row has gone raises an error.
Ref<IList> TParamsPropertyAdapter::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  AddProp(list, "Свернуть", ptBoolean, Row()->Collapsed());
  return list;
}

Ref<IList> TParamsPropertyAdapter::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  AppendRowEvents(list, FirstAdapterEvents());
  return list;
}

// Row() is evaluated before the table is searched, so a gone row raises even for a name that only
// the base class knows.
Ref<IControllerDelegate> TParamsPropertyAdapter::CreateDelegateForEvent(
    const std::string& eventName) {
  if (auto delegate = RowEventDelegate<TDelegateParamsPropertyEventWrapper>(FirstAdapterEvents(),
                                                                            eventName, Row()))
    return delegate;
  return TEventedObject::CreateDelegateForEvent(eventName);
}

// Can run again without harm: the row pointer is cleared, deleting null does nothing, and the list
// of owned objects is empty by then. The base class comes last, when nothing here refers to the
// row any more.
void TParamsPropertyAdapter::DoFinalize() {
  // The adapter owns its row and its list's objects.
  delete row_.data();
  row_.clear();
  // The owned objects are finalized explicitly, because others may still hold references to them
  // and merely dropping ours would not end them. Entries that are not IObject are just let go by
  // Clear.
  for (int i = 0; i < owned_->Size(); ++i)
    if (Ref<IObject> object = Supports<IObject>(owned_->ValueAt(i))) object->Finalize();
  owned_->Clear();
  param_ = nullptr;
  TEventedObject::DoFinalize();
}

// Nil is accepted and detaches the parameter. An object of another type raises before the
// assignment, so the parameter held so far stays.
void TParamsPropertyAdapter::SetParam(const Ref<IInterface>& param) {
  Ref<IParamBase> typed = Supports<IParamBase>(param);
  if (param && !typed) throw EInvalidCast();
  param_ = typed;
}

std::string TParamsPropertyAdapter::GetCaption() {
  return Row()->Caption();
}
void TParamsPropertyAdapter::SetCaption(const std::string& caption) {
  Row()->SetCaption(caption);
}
// The name is the row's Tab, the key by which FindParam and DeleteParam of the view look a row up;
// renaming changes what they find.
std::string TParamsPropertyAdapter::GetName() {
  return Row()->Tab();
}
void TParamsPropertyAdapter::SetName(const std::string& name) {
  Row()->SetTab(name);
}
std::string TParamsPropertyAdapter::GetValue() {
  return Row()->GetValue();
}
void TParamsPropertyAdapter::SetValue(const std::string& value) {
  Row()->SetValue(value);
}
bool TParamsPropertyAdapter::GetChecked() {
  return Row()->GetChecked();
}
void TParamsPropertyAdapter::SetChecked(bool checked) {
  Row()->SetChecked(checked);
}
int TParamsPropertyAdapter::GetCheckState() {
  return Row()->GetCheckState();
}
// Takes the state as a number, whereas TPropertyAccessAdapter sets "CheckState" by its name.
void TParamsPropertyAdapter::SetCheckState(const Variant& state) {
  Row()->SetCheckState(state.AsInteger());
}
int TParamsPropertyAdapter::GetLevel() {
  return Row()->Level();
}
void TParamsPropertyAdapter::SetLevel(int level) {
  Row()->SetLevel(level);
}
Ref<IList> TParamsPropertyAdapter::GetPickList() {
  return Row()->PickList();
}
int TParamsPropertyAdapter::GetPosition() {
  return Row()->Position();
}
void TParamsPropertyAdapter::SetPosition(int position) {
  Row()->SetPosition(position);
}
bool TParamsPropertyAdapter::GetEnabled() {
  return Row()->Enabled();
}
void TParamsPropertyAdapter::SetEnabled(bool enabled) {
  Row()->SetEnabled(enabled);
}
// Runs `change` with the row's callbacks empty, so that what it does to the row reaches no
// controller. A handler hung on one of these slots during the change is lost, because the saved
// one is put back over it. A callback added to the row has to be added to the struct, its
// destructor and the initializer below, or it would still fire.
void TParamsPropertyAdapter::Quietly(const std::function<void()>& change) {
  // The row's handlers are taken off and put back, also when the change fails.
  struct THandlers {
    // Guarded because the change may delete the row; the saved handlers are then simply dropped.
    QPointer<TParamsProperty> Row;
    decltype(TParamsProperty::OnGetResult) GetResult;
    decltype(TParamsProperty::OnDropDown) DropDown;
    decltype(TParamsProperty::OnCloseUp) CloseUp;
    decltype(TParamsProperty::OnGetCheckState) GetCheckState;
    decltype(TParamsProperty::OnSetCheckState) SetCheckState;
    decltype(TParamsProperty::OnGetChecked) GetChecked;
    decltype(TParamsProperty::OnSetChecked) SetChecked;
    decltype(TParamsProperty::OnGetValue) GetValue;
    decltype(TParamsProperty::OnSetValue) SetValue;
    decltype(TParamsProperty::OnEditClick) EditClick;
    decltype(TParamsProperty::OnEdit) Edit;
    decltype(TParamsProperty::OnCollapseExpand) CollapseExpand;
    // Runs on normal return and during the unwinding of an exception alike, so a failed change
    // can't leave the row deaf.
    ~THandlers() {
      TParamsProperty* r = Row.data();
      if (!r) return;
      r->OnGetResult = std::move(GetResult);
      r->OnDropDown = std::move(DropDown);
      r->OnCloseUp = std::move(CloseUp);
      r->OnGetCheckState = std::move(GetCheckState);
      r->OnSetCheckState = std::move(SetCheckState);
      r->OnGetChecked = std::move(GetChecked);
      r->OnSetChecked = std::move(SetChecked);
      r->OnGetValue = std::move(GetValue);
      r->OnSetValue = std::move(SetValue);
      r->OnEditClick = std::move(EditClick);
      r->OnEdit = std::move(Edit);
      r->OnCollapseExpand = std::move(CollapseExpand);
    }
  };
  TParamsProperty* r = Row();
  // The values fill the struct by position, so they must follow the order of its members. Slots
  // with the same signature, such as OnEditClick and OnEdit, could be swapped without the compiler
  // noticing.
  THandlers saved{r,
                  std::exchange(r->OnGetResult, nullptr),
                  std::exchange(r->OnDropDown, nullptr),
                  std::exchange(r->OnCloseUp, nullptr),
                  std::exchange(r->OnGetCheckState, nullptr),
                  std::exchange(r->OnSetCheckState, nullptr),
                  std::exchange(r->OnGetChecked, nullptr),
                  std::exchange(r->OnSetChecked, nullptr),
                  std::exchange(r->OnGetValue, nullptr),
                  std::exchange(r->OnSetValue, nullptr),
                  std::exchange(r->OnEditClick, nullptr),
                  std::exchange(r->OnEdit, nullptr),
                  std::exchange(r->OnCollapseExpand, nullptr)};
  change();
}

// ---- TPropertyAccessAdapter ---------------------------------------------------------------------

namespace {

//! The Russian names of a row's attributes.
const std::vector<TViewPropRow>& AccessProps() {
  // "Редактируемость" writes the read-only flag with the value as given: the stored metadata of
  // the system uses the name for the read-only mark (the fields' "Редактируемость" column holds
  // 0 "Открыто", 1 "Только для чтения"), so true makes the row read-only.
  static const std::vector<TViewPropRow> rows = {
      {"Заголовок", "Caption"},
      {"Имя", "Name"},
      {"Значение", "Value"},
      {"Уровень", "Level"},
      {"ВыпадающийСписок", "PickList"},
      {"Позиция", "Position"},
      {"Разрешен", "Enabled"},
      {"Установлен", "Checked"},
      {"СостояниеМетки", "CheckState"},
      {"Свернутый", "Collapsed"},
      {"Маска", "EditMask"},
      {"СтильРедактирования", "EditStyle"},
      {"ХзЧтоЭто!!!", "MultiCheckSet"},
      {"Опции", "Options"},
      {"Редактируемость", "ReadOnly"},
      {"ТипЗначения", "ValueType"},
      {"Инспектор", "Inspector"},
      {"Себя", "Self"},
  };
  return rows;
}

//! The internal name of a Russian or an internal name, in any letter case ("" when none).
const std::string& AccessInternal(const std::string& name) {
  // Both spellings of an attribute lead to one internal name: "УРОВЕНЬ", "Уровень" and "level" all
  // give "Level". If two rows shared a name the first would win, as emplace does not overwrite.
  static const std::unordered_map<std::string, std::string> names = [] {
    std::unordered_map<std::string, std::string> map;
    for (const TViewPropRow& row : AccessProps()) {
      map.emplace(Text::FoldCase(row.Name), row.Internal);
      map.emplace(Text::FoldCase(row.Internal), row.Internal);
    }
    return map;
  }();
  // The names as the table spells them are found without folding.
  static const std::unordered_map<std::string, std::string> exact = [] {
    std::unordered_map<std::string, std::string> map;
    for (const TViewPropRow& row : AccessProps()) {
      map.emplace(row.Name, row.Internal);
      map.emplace(row.Internal, row.Internal);
    }
    return map;
  }();
  if (auto found = exact.find(name); found != exact.end()) return found->second;
  // Static because the function returns a reference, which must stay valid after the call when
  // nothing is found.
  static const std::string none;
  auto it = names.find(Text::FoldCase(name));
  return it == names.end() ? none : it->second;
}

//! Whether a mapped name is the internal name (mapped names keep the table's spelling).
bool Is(const std::string& name, const char* internal) {
  return name == internal;
}

}  // namespace

// With `borrowed` true the row outlives the adapter, which is how the views here create it; with
// false the adapter deletes the row in its destructor.
TPropertyAccessAdapter::TPropertyAccessAdapter(TParamsProperty* row, bool borrowed)
    : row_(row), borrowed_(borrowed) {}

// A borrowed row or one that has already gone needs nothing. Otherwise the row is deleted here,
// which also ends every other adapter's access to it.
TPropertyAccessAdapter::~TPropertyAccessAdapter() {
  TParamsProperty* row = row_.data();
  if (borrowed_ || !row) return;
  // The row leaves its inspector without activating another row meanwhile.
  QPointer<TParamsObjectInspector> inspector = row->Inspector();
  std::function<void(TParamsProperty*)> handler;
  // The swap leaves the inspector's slot empty, so that an activation during the deletion can't
  // open the editor of a neighbouring row.
  if (inspector) std::swap(handler, inspector->OnActivateRow);
  delete row;
  // The handler goes back only if the inspector survived the deletion, hence the guarded pointer.
  if (inspector) inspector->OnActivateRow = std::move(handler);
}

TParamsProperty* TPropertyAccessAdapter::Row() const {
  if (!row_) RaiseRowGone(ClassName(), "Row");
  return row_.data();
}

// A name outside the table comes back unchanged, so that it can still be found by the base class.
std::string TPropertyAccessAdapter::MapPropName(const std::string& name) {
  const std::string& internal = AccessInternal(name);
  return internal.empty() ? name : internal;
}

Variant TPropertyAccessAdapter::Get_PropValue(const std::string& name) {
  const std::string n = MapPropName(name);
  if (Is(n, "Caption")) return Row()->Caption();
  if (Is(n, "Name")) return Row()->Tab();
  if (Is(n, "Value")) return Row()->GetValue();
  if (Is(n, "Level")) return Row()->Level();
  // The list is given as one comma text, the form that Set_PropValue splits again.
  if (Is(n, "PickList")) return Text::CommaTextJoin(Row()->PickListTexts());
  if (Is(n, "Position")) return Row()->Position();
  if (Is(n, "Enabled")) return Row()->Enabled();
  if (Is(n, "Checked")) return Row()->GetChecked();
  if (Is(n, "CheckState")) return Row()->GetCheckState();
  if (Is(n, "Collapsed")) return Row()->Collapsed();
  if (Is(n, "EditMask")) return Row()->EditMask();
  // Answered from the row as well, as the property list shows them.
  if (Is(n, "EditStyle")) return static_cast<long long>(Row()->EditStyle());
  // Sets are answered as whole bit masks in a number, while the setter takes names to add or
  // remove.
  if (Is(n, "MultiCheckSet")) return static_cast<long long>(Row()->MultiCheckSet());
  if (Is(n, "Options")) return static_cast<long long>(Row()->Options());
  if (Is(n, "ReadOnly")) return Row()->ReadOnly();
  if (Is(n, "ValueType")) return Row()->ValueType();
  if (Is(n, "Inspector"))
    return Variant::FromPointer(reinterpret_cast<intptr_t>(Row()->Inspector()));
  // A bare pointer value, the same as in the "Объект" parameter of the row's events; it keeps
  // nothing alive.
  if (Is(n, "Self")) return RowRef(Row());
  return TEventedObject::Get_PropValue(name);
}

void TPropertyAccessAdapter::Set_PropValue(const std::string& name, const Variant& value) {
  const std::string n = MapPropName(name);
  // Fetched before the name is looked at, so a gone row raises even for a name that would be
  // ignored.
  TParamsProperty* row = Row();
  if (Is(n, "Caption")) return row->SetCaption(VarToStr(value));
  if (Is(n, "Name")) return row->SetTab(VarToStr(value));
  if (Is(n, "Value")) return row->SetValue(VarToStr(value));
  if (Is(n, "Level")) return row->SetLevel(value.AsInteger());
  if (Is(n, "PickList")) return row->SetPickListTexts(Text::CommaTextSplit(VarToStr(value)));
  if (Is(n, "Position")) return row->SetPosition(value.AsInteger());
  if (Is(n, "Enabled")) return row->SetEnabled(VariantToBool(value));
  if (Is(n, "Checked")) return row->SetChecked(VariantToBool(value));
  // The state is given by name, and an unknown name unchecks the row. Reading the property gives
  // the number.
  if (Is(n, "CheckState"))
    return row->SetCheckState(Uinspectorviews::CheckStateOfName(VarToStr(value)));
  if (Is(n, "Collapsed")) return row->SetCollapsed(VariantToBool(value));
  if (Is(n, "EditMask")) return row->SetEditMask(VarToStr(value));
  // The text changes the present style and does not replace it: ",name," adds a style, "-,name,"
  // takes it away, and the rest stay. "Options" below works the same way.
  if (Is(n, "EditStyle"))
    return row->SetEditStyle(Uinspectorviews::ChangeSetByText(row->EditStyle(), VarToStr(value),
                                                              I::EditorButtonStyleNames()));
  if (Is(n, "Options"))
    return row->SetOptions(
        Uinspectorviews::ChangeSetByText(row->Options(), VarToStr(value), I::PropOptionNames()));
  if (Is(n, "ReadOnly")) return row->SetReadOnly(VariantToBool(value));
  // The type is given by name in any letter case, and its position in the names table becomes the
  // value. An unknown name leaves the type as it was.
  if (Is(n, "ValueType")) {
    const std::vector<std::string>& names = I::PropTypeNames();
    const std::string text = VarToStr(value);
    for (size_t i = 0; i < names.size(); ++i)
      if (Text::SameText(names[i], text)) return row->SetValueType(static_cast<int>(i));
    return;
  }
  // "ХзЧтоЭто!!!", "Инспектор", "Себя" and names outside the table: ignored.
}

// Lists fewer properties than Get_PropValue answers: the check state, the edit style, the
// multi-check set, the options and the inspector can be read by name but are not shown here.
Ref<IList> TPropertyAccessAdapter::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  TParamsProperty* row = Row();
  const std::vector<std::string>& types = I::PropTypeNames();
  const int type = row->ValueType();
  AddProp(list, "Заголовок", ptString, row->Caption());
  AddProp(list, "Имя", ptString, row->Tab());
  AddProp(list, "Значение", ptString, row->GetValue());
  AddProp(list, "Уровень", ptInteger, row->Level());
  AddProp(list, "ВыпадающийСписок", ptString, Text::CommaTextJoin(row->PickListTexts()));
  AddProp(list, "Позиция", ptInteger, row->Position());
  AddProp(list, "Разрешен", ptBoolean, row->Enabled());
  AddProp(list, "Установлен", ptBoolean, row->GetChecked());
  AddProp(list, "Свернутый", ptBoolean, row->Collapsed());
  AddProp(list, "Маска", ptString, row->EditMask());
  AddProp(list, "Редактируемость", ptBoolean, row->ReadOnly());
  // The type is shown by name. The range check gives an empty text for a number outside the names
  // table, where indexing would read past its end. Get_PropValue answers the bare number.
  AddProp(list, "ТипЗначения", ptString,
          type >= 0 && type < static_cast<int>(types.size()) ? types[static_cast<size_t>(type)]
                                                             : std::string());
  AddProp(list, "Себя", ptNativeObject, RowRef(row));
  return list;
}

Ref<IList> TPropertyAccessAdapter::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  AppendRowEvents(list, SecondAdapterEvents());
  return list;
}

// Works as in TParamsPropertyAdapter, but with the second table and its own wrapper class, so the
// same event name can carry other parameters.
Ref<IControllerDelegate> TPropertyAccessAdapter::CreateDelegateForEvent(
    const std::string& eventName) {
  if (auto delegate =
          RowEventDelegate<TDelegatePropertyEventWrapper>(SecondAdapterEvents(), eventName, Row()))
    return delegate;
  return TEventedObject::CreateDelegateForEvent(eventName);
}

// Only TParamsPropertyEx has this setting. Any other row raises EInvalidCast, and a row that has
// gone raises its own error first.
void TPropertyAccessAdapter::SetHasSubParams(bool on) {
  auto* row = dynamic_cast<TParamsPropertyEx*>(Row());
  if (!row) throw EInvalidCast();
  row->SetHasSubParams(on);
}

// Other kinds return without touching the row, so they are accepted even after it has gone. For
// kind 2 a gone row raises, and a row outside an inspector does nothing.
void TPropertyAccessAdapter::NotifyChanged(int kind) {
  // After a change the row shows what its handlers answer now.
  if (kind == 2)
    if (TParamsObjectInspector* inspector = Row()->Inspector()) inspector->RefreshRows();
}

// Walks up from the row to the nearest one above with a lower level and a set stored mark, and
// collapses that one only. With levels 0 (marked), 1 (unmarked) and 2 for the row itself, it skips
// the level 1 row and collapses the first. If there is no such row, nothing happens.
void TPropertyAccessAdapter::CollapseMarkedOwner() {
  TParamsProperty* row = Row();
  TParamsObjectInspector* inspector = row->Inspector();
  if (!inspector) return;
  // Starting at the row itself is harmless, since its level is not below its own. An index of -1
  // skips the loop.
  for (int i = inspector->IndexOf(row); i >= 0; --i) {
    TParamsProperty* above = inspector->Property(i);
    if (above->Level() < row->Level() && above->StoredMark()) {
      above->SetCollapsed(true);
      return;
    }
  }
}

// Makes a new view at each call, and the constructor of either view class sets the inspector's
// OnActivateRow, so calling this replaces the handler that was there. The extended class is tested
// first because it is also a TParamsObjectInspector and would otherwise get the plain view. Nil
// when the row stands in no inspector.
Ref<IParamsPanelView> TPropertyAccessAdapter::GetPanelView() {
  TParamsObjectInspector* inspector = Row()->Inspector();
  if (!inspector) return nullptr;
  // Not owning: the inspector stays its window's.
  if (qobject_cast<TParamsObjectInspectorEx*>(inspector))
    return Ref<IParamsPanelView>(MakeRef<TParamsObjectInspectorExView>(inspector, false));
  return Ref<IParamsPanelView>(MakeRef<TParamsObjectInspectorView>(inspector, false));
}

// ---- TPropertiesAccessAdapter -------------------------------------------------------------------

TParamsObjectInspectorEx* TPropertiesAccessAdapter::Inspector() const {
  if (!inspector_) throw EBaseException(ClassName(), TControlView::kControlGone, "Inspector");
  return inspector_.data();
}

// The property name is the name of a row. An unknown name answers Null and raises no error. Every
// ask makes a new borrowed adapter, so letting go of it leaves the row in the inspector.
Variant TPropertiesAccessAdapter::Get_PropValue(const std::string& name) {
  TParamsProperty* row = Inspector()->FindProperty(name);
  if (!row) return Variant::Null();
  return Variant(Ref<IInterface>(MakeRef<TPropertyAccessAdapter>(row, true)));
}

// The values here are bare row pointers, while Get_PropValue answers an adapter object for the
// same name.
Ref<IList> TPropertiesAccessAdapter::EnumProps() {
  Ref<IList> list = TBaseObject::EnumProps();
  TParamsObjectInspectorEx* inspector = Inspector();
  for (int i = 0; i < inspector->Count(); ++i)
    AddProp(list, inspector->Property(i)->Tab(), ptNativeObject, RowRef(inspector->Property(i)));
  return list;
}

// ---- TParamsObjectInspectorView -----------------------------------------------------------------

namespace {

const std::vector<TViewPropRow>& InspectorProps() {
  static const std::vector<TViewPropRow> rows = {
      {"ТолькоЧтение", "ReadOnly"}, {"Опции", "Options"}, {"РазмерРазделителя", "SplitSize"}};
  return rows;
}

// The lambda keeps only the kind; the view and the event name arrive when a delegate is asked for,
// so one static table serves every view.
TViewEventRow Std(const char* name, TStdEventKind kind) {
  return {name, [kind](TControlView& view, const std::string& eventName) {
            return WireStdEvent(view, kind, eventName);
          }};
}

// The first four entries are wired to mouse events of the control. The others have no wiring and
// depend on code that fires them by name, as DeleteParam does with "УдалениеПараметра".
const std::vector<TViewEventRow>& InspectorEvents() {
  static const std::vector<TViewEventRow> rows = {
      Std("ДвойнойКлик", TStdEventKind::DblClick),
      Std("НажатиеКнопкиМыши", TStdEventKind::MouseDown),
      Std("ОтпусканиеКнопкиМыши", TStdEventKind::MouseUp),
      Std("ПеремещениеМыши", TStdEventKind::MouseMove),
      {"ДобавлениеПараметра", nullptr},
      {"ДобавлениеПараметраСлой", nullptr},
      {"ДобавлениеПараметраКлассификатор", nullptr},
      {"ДобавлениеПараметраЦелое", nullptr},
      {"ДобавлениеПараметраДробное", nullptr},
      {"ДобавлениеПараметраСтрока", nullptr},
      {"ДобавлениеПараметраДата", nullptr},
      {"ДобавлениеПараметраФлаг", nullptr},
      {"ДобавлениеПараметраПикЛистРасш", nullptr},
      {"ДобавлениеПараметраФлагРасш", nullptr},
      {"ДобавлениеПараметраПеречисление", nullptr},
      {"УдалениеПараметра", nullptr},
  };
  return rows;
}

}  // namespace

TParamsObjectInspectorView::TParamsObjectInspectorView(QWidget* control, bool owns)
    : TControlView(control, owns) {
  // A control of another class raises here, so the view can't be constructed over it.
  TParamsObjectInspector* inspector = Inspector();
  QPointer<TParamsObjectInspector> guarded(inspector);
  // The handler stays on the inspector after this view has gone, so it captures a guarded pointer
  // to the inspector and never the view itself.
  inspector->OnActivateRow = [guarded](TParamsProperty* row) {
    if (!guarded) return;
    // The inspector takes the focus first, so that doing so can't pull it away from the editor
    // opened next.
    guarded->setFocus();
    guarded->FocusEditor(row);
  };
}

// A null control and one of another class end the same way, in EInvalidCast.
TParamsObjectInspector* TParamsObjectInspectorView::Inspector() const {
  auto* inspector = qobject_cast<TParamsObjectInspector*>(Control());
  if (!inspector) throw EInvalidCast();
  return inspector;
}

// The table holds what is special to the inspector; a name it lacks goes to the common control
// properties.
std::string TParamsObjectInspectorView::MapPropName(const std::string& name) {
  const std::string internal = MapFromTable(InspectorProps(), name);
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

Ref<IControllerDelegate> TParamsObjectInspectorView::CreateDelegateForEvent(
    const std::string& eventName) {
  if (auto delegate = CreateFromTable(InspectorEvents(), eventName)) return delegate;
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TParamsObjectInspectorView::EnumConnectionPoints() {
  Ref<IList> list = TControlView::EnumConnectionPoints();
  AppendEvents(list, InspectorEvents());
  return list;
}

// Makes an adapter that takes over the row: finalizing it deletes the row from the inspector. Both
// the parameter and the view are required and checked before anything is made. The adapter comes
// back through the reference argument and is also kept in the view's list, where FindParam and
// DeleteParam look for it.
void TParamsObjectInspectorView::AddParamtoList(intptr_t row, const Ref<IInterface>& param,
                                                Ref<IParamsPropertyItf>& adapter,
                                                const Ref<IInterface>& view) {
  Ref<IParamBase> typedParam = Supports<IParamBase>(param);
  Ref<IViewControl> typedView = Supports<IViewControl>(view);
  if (!typedParam || !typedView) throw EInvalidCast();
  // The reference is taken for a row only when it is one of this inspector's rows.
  TParamsObjectInspector* inspector = Inspector();
  // The number serves only as a key for the search; the row used below is the one the inspector
  // itself returns for the index found.
  const int index = inspector->IndexOf(reinterpret_cast<const QObject*>(row));
  if (index < 0)
    throw EInvalidCast("AddParamtoList: строка не принадлежит инспектору представления");
  auto made = MakeRef<TParamsPropertyAdapter>(inspector->Property(index), typedView, typedParam);
  adapter = Ref<IParamsPropertyItf>(made);
  // A refused adapter is not handed out. `made` still holds it at this point, so its name can go
  // into the message.
  if (!params_->Add(Ref<IInterface>(adapter))) {
    adapter = nullptr;
    throw EBaseException(ClassName(), Uinspectorviews::kCannotAdd + made->GetName(),
                         "AddParamtoList");
  }
}

// Returns the first adapter whose row name matches exactly, letter case included, or nil.
// DeleteParam ignores the case.
Ref<IParamsPropertyItf> TParamsObjectInspectorView::FindParam(const std::string& name) {
  for (int i = 0; i < params_->Size(); ++i) {
    Ref<IParamsPropertyItf> adapter = Supports<IParamsPropertyItf>(params_->Get(i));
    auto* typed = dynamic_cast<TParamsPropertyAdapter*>(adapter.get());
    // An adapter whose row has gone has no key name any more.
    if (typed && typed->RowOrNil() && typed->RowOrNil()->Tab() == name) return adapter;
  }
  return nullptr;
}

// Deletes the first adapter whose row name matches in any letter case and answers whether there
// was one. The order matters: the event comes first, while the controllers can still read the
// adapter and its row; then Finalize deletes the row; the adapter leaves the list last.
bool TParamsObjectInspectorView::DeleteParam(const std::string& name) {
  for (int i = 0; i < params_->Size(); ++i) {
    Ref<IParamsPropertyItf> adapter = Supports<IParamsPropertyItf>(params_->Get(i));
    auto* typed = dynamic_cast<TParamsPropertyAdapter*>(adapter.get());
    if (!typed || !typed->RowOrNil() || !Text::SameText(typed->RowOrNil()->Tab(), name)) continue;
    FireEvent("УдалениеПараметра", TParamValues::Create({{"Параметр", Variant(adapter)}}));
    adapter->Finalize();
    // A controller of the event may have changed the list: the adapter is removed where it is.
    params_->Remove(Ref<IInterface>(adapter));
    return true;
  }
  return false;
}

// The new row belongs to the inspector and the adapter only borrows it. It is not put in the list
// of parameters, so FindParam does not see it.
Ref<IParamsPanelRow> TParamsObjectInspectorView::AddRow() {
  return Ref<IParamsPanelRow>(MakeRef<TPropertyAccessAdapter>(Inspector()->AddProperty(), true));
}

// An index outside the rows gives nil and not an error, so a caller can walk the rows until nil.
Ref<IParamsPanelRow> TParamsObjectInspectorView::RowAt(int index) {
  if (index < 0 || index >= Inspector()->Count()) return nullptr;
  return Ref<IParamsPanelRow>(MakeRef<TPropertyAccessAdapter>(Inspector()->Property(index), true));
}

// The list of adapters is emptied before the base class finalizes the view.
void TParamsObjectInspectorView::DoFinalize() {
  params_->Clear();
  TControlView::DoFinalize();
}

// ---- TParamsObjectInspectorExView ---------------------------------------------------------------

TParamsObjectInspectorExView::TParamsObjectInspectorExView(QWidget* control, bool owns)
    : TControlView(control, owns) {
  TParamsObjectInspectorEx* inspector = Inspector();
  QPointer<TParamsObjectInspectorEx> guarded(inspector);
  // Differs from the plain view in that it only opens the editor and does not focus the inspector
  // first.
  inspector->OnActivateRow = [guarded](TParamsProperty* row) {
    if (guarded) guarded->FocusEditor(row);
  };
}

TParamsObjectInspectorEx* TParamsObjectInspectorExView::Inspector() const {
  auto* inspector = qobject_cast<TParamsObjectInspectorEx*>(Control());
  if (!inspector) throw EInvalidCast();
  return inspector;
}

std::string TParamsObjectInspectorExView::MapPropName(const std::string& name) {
  return Text::SameText(name, "Параметры") ? "Properties" : TControlView::MapPropName(name);
}

// The adapter of the rows is made on the first ask and kept, so repeated reads give the same
// object until DoFinalize drops it.
Variant TParamsObjectInspectorExView::Get_PropValue(const std::string& name) {
  if (Text::SameText(MapPropName(name), "Properties")) {
    if (!properties_) properties_ = MakeRef<TPropertiesAccessAdapter>(Inspector());
    return Variant(Ref<IInterface>(properties_));
  }
  return TControlView::Get_PropValue(name);
}

// Ignores every name, those of the common control properties included, so nothing can be set
// through this view by name.
void TParamsObjectInspectorExView::Set_PropValue(const std::string&, const Variant&) {}

Ref<IList> TParamsObjectInspectorExView::EnumProps() {
  Ref<IList> list = TControlView::EnumProps();
  // Reading the value creates the adapter of the rows if it wasn't there yet.
  AddProp(list, "Параметры", ptObject, Get_PropValue("Параметры"));
  return list;
}

// This view takes no controllers: connecting does nothing and a delegate is always nil. Events are
// available on the single rows, through the adapters that "Параметры" hands out.
void TParamsObjectInspectorExView::ConnectController(const std::string&, const Ref<IController>&) {}

Ref<IControllerDelegate> TParamsObjectInspectorExView::CreateDelegateForEvent(const std::string&) {
  return nullptr;
}

Ref<IParamsPanelRow> TParamsObjectInspectorExView::AddRow() {
  return Ref<IParamsPanelRow>(MakeRef<TPropertyAccessAdapter>(Inspector()->AddProperty(), true));
}

Ref<IParamsPanelRow> TParamsObjectInspectorExView::RowAt(int index) {
  if (index < 0 || index >= Inspector()->Count()) return nullptr;
  return Ref<IParamsPanelRow>(MakeRef<TPropertyAccessAdapter>(Inspector()->Property(index), true));
}

// Drops the adapter of the rows; one that somebody else still holds keeps working while the
// inspector lives.
void TParamsObjectInspectorExView::DoFinalize() {
  properties_ = nullptr;
  TControlView::DoFinalize();
}

// ---- Registration -------------------------------------------------------------------------------

namespace Uinspectorviews {

// Has to run before panel controllers look rows up by number and before views of these two kinds
// are made by name.
void RegisterInspectorViews() {
  // The Qt-free panel controllers reach a row by its number through a borrowed adapter.
  Uparamspanel::SetRowResolver([](intptr_t ref) -> Ref<IParamsPanelRow> {
    // A number that FromRef does not resolve to a row gives nil, which the controllers must
    // expect. The adapter is borrowed, so letting go of it leaves the row alone.
    TParamsProperty* row = TParamsProperty::FromRef(ref);
    return row ? Ref<IParamsPanelRow>(MakeRef<TPropertyAccessAdapter>(row, true)) : nullptr;
  });
  Uviewkinds::AddViewKind({kParamsPanelName, "TParamsObjectInspector",
                           [](QWidget* control, bool owns) -> Ref<TControlView> {
                             return MakeRef<TParamsObjectInspectorView>(control, owns);
                           }});
  Uviewkinds::AddViewKind({kParamsPanelExName, "TParamsObjectInspectorEx",
                           [](QWidget* control, bool owns) -> Ref<TControlView> {
                             return MakeRef<TParamsObjectInspectorExView>(control, owns);
                           },
                           false});
}

// These are the control class names given to AddViewKind above; the two places have to change
// together.
std::vector<std::string> InspectorViewClasses() {
  return {"TParamsObjectInspector", "TParamsObjectInspectorEx"};
}

}  // namespace Uinspectorviews

namespace {
// The two kinds join the views when the program loads the views library.
const Uuistartup::TUiStartupRow kInspectorViewsRow{{"Uinspectorviews::RegisterInspectorViews",
                                                    &Uinspectorviews::RegisterInspectorViews,
                                                    &Uinspectorviews::InspectorViewClasses}};
}  // namespace

namespace Uinspectorviews {

// Enters a value the way a user would and answers an empty string on success or a message saying
// what stopped it. Three ways are tried in turn: the check mark, a choice from a fixed list, then
// typed text.
std::string TypeIntoRow(TParamsObjectInspector& inspector, const std::string& tab,
                        const std::string& text) {
  TParamsProperty* row = inspector.FindProperty(tab);
  if (!row) return "Нет параметра: " + tab;
  const QString typed = QString::fromStdString(text);
  if (row->EditStyle() & Uparamsinspector::Bit(Uparamsinspector::ebsCheck)) {
    // A row with a check mark takes only "1" or "0"; any other text is refused before the item is
    // touched.
    if (text != "1" && text != "0") return "отметка строки " + tab + ": 1 или 0";
    inspector.scrollToItem(row->Item());
    // The mark is set on the item itself, in column 1, with no editor opened.
    row->Item()->setCheckState(1, text == "1" ? Qt::Checked : Qt::Unchecked);
    return {};
  }
  inspector.FocusEditor(row);
  QWidget* editor = inspector.Editor();
  // FocusEditor may open no editor for this row; that is reported as a row that can't be edited.
  if (!editor) return "строка " + tab + " не редактируется";
  // Only a combo box with a fixed list is handled here. An editable one falls through, and its
  // inner line edit is found below.
  if (auto* combo = editor->findChild<QComboBox*>(); combo && !combo->isEditable()) {
    // By default findText wants the whole text in the same letter case, so a near match is
    // reported as missing.
    const int index = combo->findText(typed);
    if (index < 0) return "нет значения \"" + text + "\" в списке строки " + tab;
    combo->setCurrentIndex(index);
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so it is emitted by
    // hand for handlers that wait for it.
    emit combo->activated(index);
    return {};
  }
  auto* edit = editor->findChild<QLineEdit*>();
  if (!edit) return "строка " + tab + " не редактируется";
  edit->setFocus();
  // Selecting everything makes insert replace the old text; without it the new text would be added
  // to what is there.
  edit->selectAll();
  edit->insert(typed);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Return ends the input as a user would. sendEvent delivers at once and does not take the event
  // over, so it can live on the stack, and the handlers have run by the time the function returns.
  QApplication::sendEvent(edit, &press);
  return {};
}

// Presses the first tool button found inside the row's editor. A missing editor and an editor
// without a button give the same message.
std::string PressEditButton(TParamsObjectInspector& inspector, const std::string& tab) {
  TParamsProperty* row = inspector.FindProperty(tab);
  if (!row) return "Нет параметра: " + tab;
  inspector.FocusEditor(row);
  QWidget* editor = inspector.Editor();
  auto* button = editor ? editor->findChild<QToolButton*>() : nullptr;
  if (!button) return "у строки " + tab + " нет кнопки выбора";
  // click() runs the connected handlers before it returns, so a modal dialog opened by one of them
  // holds this call until it is closed.
  button->click();
  return {};
}

}  // namespace Uinspectorviews
