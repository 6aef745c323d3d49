/*
 * Lets callers build and drive the rows of a parameter inspector through one object per row, and
 * carries what happens in a row to a handler object and to event sinks. AddParam wires the row's
 * callbacks to Fire, which calls the handler first and the sinks second; values passed by
 * reference travel back to the row. The panel's map holds the parameter objects, while they and
 * the callbacks refer back weakly, so calls needing a vanished row or inspector raise. A row
 * deleted during its own event waits in a set of dying rows that counts and positions leave out.
 */
#include "host/ui/HostParamsPanel.h"

#include <QTreeWidgetItem>
#include <algorithm>

#include "platform/com/ClassFactory.h"
#include "platform/core/Text.h"

namespace P = Uparamsinspector;
namespace E = Uparamspanel;

namespace {

EBaseException Gone() {
  return EBaseException("THostParam", "Строка панели параметров удалена", "");
}

//! The option set of a text such as "+poPickListNames" ("+" adds, "-" removes, else replaces).
uint32_t ApplySet(uint32_t current, const std::string& text,
                  const std::vector<std::string>& names) {
  // The sign applies to the whole list, not to single names. With current bits 0101 and names
  // standing for 0110, "+" gives 0111, "-" gives 0001 and no sign gives 0110.
  std::string body = Text::Trim(text);
  char mode = '=';
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    mode = body[0];
    body.erase(0, 1);
  }
  uint32_t set = 0;
  std::string unknown;
  // An unknown name raises before anything is combined, so the caller's set stays as it was.
  if (!P::NameSetOf(body, names, set, unknown))
    throw EBaseException("THostParam", "Неизвестный элемент набора: " + unknown, "");
  return mode == '+' ? current | set : mode == '-' ? current & ~set : set;
}

//! The member of a handler object that answers an event (nullptr: none does).
const char* HandlerMember(TDispID event) {
  // peGetCheckState has no member here, so that event reaches sinks only; a new event needs a case
  // here before handlers can hear it.
  switch (event) {
    case E::peSetValue:
      return "OnSetValue";
    case E::peGetValue:
      return "OnGetValue";
    case E::peEditButtonClick:
      return "OnEditButtonClick";
    case E::peGetResult:
      return "OnGetResult";
    case E::peSetCheckState:
      return "OnSetCheckState";
    default:
      return nullptr;
  }
}

}  // namespace

// ---- THostParam ---------------------------------------------------------------------------------

THostParam::THostParam(TParamsProperty* row, const Ref<THostParamsPanel>& panel)
    : row_(row), panel_(panel), events_(MakeRef<TConnectionPoint>(E::IID_ParamEvents)) {}

TParamsProperty& THostParam::RowOrRaise() const {
  // The row belongs to the inspector and may be destroyed while a caller still holds this object;
  // the check turns such a call into an exception.
  TParamsProperty* row = row_.data();
  if (!row) throw Gone();
  return *row;
}

void THostParam::Fire(TDispID event, std::vector<TDispArg> args) {
  const char* member = HandlerMember(event);
  // A reference of its own keeps the handler alive through the call even if the handler replaces
  // or clears itself through EventsHandler.
  const Ref<IDispatch> handler = member ? handler_ : nullptr;
  if (!handler && events_->SinkCount() == 0) return;
  Ref<THostParam> keep(this);  // a handler or sink may delete the row; the object stays
  // The parameter itself goes in front, so the event's own first argument sits at index 1 from
  // here on.
  args.insert(args.begin(), TDispArg(Variant(Ref<IInterface>(static_cast<IParam*>(this)))));
  // Counts the events in progress, nested ones included, and counts down on exceptions too.
  // DeleteParam reads it through Firing() to decide whether the row may be deleted at once.
  struct TFiring {
    int& Count;
    explicit TFiring(int& count) : Count(++count) {}
    ~TFiring() { --Count; }
  } firing(firing_);
  if (handler) {
    std::vector<TDispArg> call = args;
    // The handlers take the check state by reference, as their other results.
    Variant state;
    // The caller passed the state by value, so the handler gets a local copy to write to; what it
    // leaves there reaches neither the sinks nor the row.
    if (event == E::peSetCheckState && call.size() > 1 && !call[1].Ref) {
      state = call[1].Value;
      call[1] = TDispArg::ByRef(state);
    }
    Ucomobj::CallMethod(handler, member, std::move(call));
    // The sinks see what the handler left in the caller's storage.
    for (TDispArg& arg : args)
      if (arg.Ref) arg.Value = *arg.Ref;
  }
  // Asked again because the handler may have connected or disconnected sinks during its call.
  if (events_->SinkCount() == 0) return;
  Ucomerr::OleCheck(events_->Fire(event, std::move(args)));
}

// Replaces the handler object: a text starting with "{" is parsed as a class identifier, other
// text is taken as a program identifier, and blank text removes the handler.
void THostParam::SetHandler(const std::string& name) {
  const std::string text = Text::Trim(name);
  if (text.empty()) {
    handler_ = nullptr;
    return;
  }
  Ref<IDispatch> made = text.front() == '{'
                            ? Supports<IDispatch>(Ucomobj::CreateComObject(TGUID::Parse(text)))
                            : Ucomobj::CreateOleObject(text);
  if (!made)
    throw EBaseException("THostParam", "Объект " + text + " не отвечает на вызовы по имени", "");
  Ref<THostParamsPanel> panel = panel_.Lock();
  Ucomobj::CallMethod(made, "Init",
                      {TDispArg(Variant(panel ? panel->Project() : Ref<IInterface>()))});
  // Stored only once Init has succeeded, so a failure on the way leaves the previous handler in
  // place.
  handler_ = made;
}

std::string THostParam::GetName() {
  return RowOrRaise().Tab();
}

void THostParam::SetName(const std::string& name) {
  RowOrRaise().SetTab(name);
}

std::string THostParam::GetCaption() {
  return RowOrRaise().Caption();
}

void THostParam::SetCaption(const std::string& caption) {
  RowOrRaise().SetCaption(caption);
}

// The stored text, whereas GetDisplayText returns what the row's GetValue gives.
std::string THostParam::GetValueText() {
  return RowOrRaise().StoredValue();
}

void THostParam::SetValueText(const std::string& text) {
  RowOrRaise().SetValue(text);
}

std::string THostParam::GetDisplayText() {
  return RowOrRaise().GetValue();
}

// The stored text is only the starting value: the handler and then the sinks may overwrite it
// through the reference. With nobody listening it is returned unchanged.
Variant THostParam::GetResult() {
  TParamsProperty& row = RowOrRaise();
  Variant result(row.StoredValue());
  Fire(E::peGetResult, {TDispArg::ByRef(result)});
  return result;
}

bool THostParam::GetChecked() {
  return RowOrRaise().GetCheckState() == P::mcsChecked;
}

void THostParam::SetChecked(bool checked) {
  RowOrRaise().SetCheckState(checked ? P::mcsChecked : P::mcsUnchecked);
}

int THostParam::GetIntValue() {
  return intValue_;
}

void THostParam::SetIntValue(int value) {
  intValue_ = value;
}

bool THostParam::GetVisible() {
  return visible_;
}

// The flag lives in this object and the panel carries it over to the tree. While the inspector is
// updating, ShowVisibility does nothing and EndUpdate catches up.
void THostParam::SetVisible(bool visible) {
  visible_ = visible;
  if (Ref<THostParamsPanel> panel = panel_.Lock()) panel->ShowVisibility();
}

bool THostParam::GetReadOnly() {
  return RowOrRaise().ReadOnly();
}

void THostParam::SetReadOnly(bool readOnly) {
  RowOrRaise().SetReadOnly(readOnly);
}

int THostParam::GetLevel() {
  return RowOrRaise().Level();
}

void THostParam::SetLevel(int level) {
  RowOrRaise().SetLevel(level);
}

int THostParam::GetEditKind() {
  return editKind_;
}

// Asks for the row first, so a vanished row raises before the kind is changed.
void THostParam::SetEditKind(int kind) {
  TParamsProperty& row = RowOrRaise();
  editKind_ = kind;
  // Only the four bits a kind can stand for are cleared; other style bits of the row survive.
  // Going from ekDropDown to ekCheckBox | ekEditButton drops ebsPickList and sets ebsCheck and
  // ebsEllipsis.
  P::TEditorButtonStyles style =
      row.EditStyle() & ~(P::Bit(P::ebsCheck) | P::Bit(P::ebsPickList) | P::Bit(P::ebsEllipsis) |
                          P::Bit(P::ebsCalendar));
  if (kind & E::ekCheckBox) style |= P::Bit(P::ebsCheck);
  if (kind & E::ekDropDown) style |= P::Bit(P::ebsPickList);
  if (kind & E::ekEditButton) style |= P::Bit(P::ebsEllipsis);
  if (kind & E::ekDate) style |= P::Bit(P::ebsCalendar);
  row.SetEditStyle(style);
}

int THostParam::GetValueKind() {
  return valueKind_;
}

// Kept for GetValueKind only; the row's value type changes through the extended property
// "ValueType".
void THostParam::SetValueKind(int kind) {
  valueKind_ = kind;
}

std::string THostParam::GetEditMask() {
  return RowOrRaise().EditMask();
}

void THostParam::SetEditMask(const std::string& mask) {
  RowOrRaise().SetEditMask(mask);
}

int THostParam::GetChoiceCount() {
  return RowOrRaise().PickList()->Size();
}

std::string THostParam::GetChoice(int index) {
  const std::vector<std::string> texts = RowOrRaise().PickListTexts();
  if (index < 0 || index >= static_cast<int>(texts.size()))
    throw EBaseException("THostParam", "Индекс вне списка: " + std::to_string(index), "");
  return texts[static_cast<size_t>(index)];
}

void THostParam::ClearChoices() {
  RowOrRaise().SetPickListTexts({});
}

// Reads the whole list, appends one line and writes it all back, so the order of calls is the
// order of the choices and duplicates are kept.
void THostParam::AddChoice(const std::string& line) {
  TParamsProperty& row = RowOrRaise();
  std::vector<std::string> texts = row.PickListTexts();
  texts.push_back(line);
  row.SetPickListTexts(texts);
}

int THostParam::GetPosition() {
  return RowOrRaise().Position();
}

Ref<IParamsCollection> THostParam::GetCollection() {
  return Ref<IParamsCollection>(panel_.Lock());
}

// Names are compared without regard to letter case; a name that was not set gives Null rather than
// an error.
Variant THostParam::GetExtended(const std::string& name) {
  auto it = extended_.find(Text::FoldCase(name));
  return it == extended_.end() ? Variant::Null() : it->second;
}

void THostParam::SetExtended(const std::string& name, const Variant& value) {
  TParamsProperty& row = RowOrRaise();
  const std::string key = Text::FoldCase(name);
  // The properties the inspector shows take effect on the row; every one is kept as given.
  if (key == Text::FoldCase("Options")) {
    // A signed text works on the row's present options, so successive "+" and "-" values build on
    // each other.
    row.SetOptions(ApplySet(row.Options(), value.AsString(), P::PropOptionNames()));
  } else if (key == Text::FoldCase("NameStyle")) {
    // A "-" anywhere in the text means plain, so "+fsBold" gives bold and "-fsBold" plain. Unlike
    // the property's name, "fsBold" must match in letter case.
    const std::string text = value.AsString();
    row.SetNameStyle(text.find("-") == std::string::npos && text.find("fsBold") != std::string::npos
                         ? TParamsProperty::nsBold
                         : TParamsProperty::nsPlain);
  } else if (key == Text::FoldCase("ValueType")) {
    // Only the date type is passed to the row; another number is merely remembered for
    // GetExtended.
    if (value.AsInteger() == P::ptDate) row.SetValueType(P::ptDate);
  } else if (key == Text::FoldCase("EventsHandler")) {
    SetHandler(value.IsNull() || value.IsEmpty() ? std::string() : value.AsString());
  } else if (key == Text::FoldCase("EventsHandlerPath")) {
    // A script handler's folders of scripts.
    if (!handler_)
      throw EBaseException("THostParam", "У параметра " + row.Tab() + " нет объекта-обработчика",
                           "");
    // Works on the handler already made, so "EventsHandler" has to be set before
    // "EventsHandlerPath".
    Ucomobj::CallMethod(handler_, "InitPath", {TDispArg(Variant(value.AsString()))});
  }
  // Reached only when the step above did not raise, so a rejected value leaves the earlier one
  // readable.
  extended_[key] = value;
}

HRESULT THostParam::FindConnectionPoint(const TGUID& iid, Ref<IConnectionPoint>& point) {
  if (iid != E::IID_ParamEvents) {
    point = nullptr;
    return Ucomerr::E_NOINTERFACE;
  }
  point = events_;
  return Ucomerr::S_OK;
}

// ---- THostParamsPanel ---------------------------------------------------------------------------

THostParamsPanel::THostParamsPanel(TParamsObjectInspector* inspector) : inspector_(inspector) {}

THostParamsPanel::~THostParamsPanel() = default;

TParamsObjectInspector& THostParamsPanel::InspectorOrRaise() const {
  TParamsObjectInspector* inspector = inspector_.data();
  if (!inspector) throw EBaseException("THostParamsPanel", "Панель параметров уже закрыта", "");
  return *inspector;
}

// Gives nil for a row without an entry, which includes a dying row, since DeleteParam takes it out
// of the map first.
Ref<THostParam> THostParamsPanel::ParamOf(TParamsProperty* row) const {
  if (!row) return nullptr;
  auto it = params_.find(row);
  return it == params_.end() ? nullptr : it->second;
}

Ref<IParam> THostParamsPanel::AddParam(int position) {
  TParamsObjectInspector& inspector = InspectorOrRaise();
  // Positions out of range are pulled in: with 4 rows, -1 becomes 0 and 99 becomes 4. The limit
  // leaves out dying rows, so a new row lands in front of them.
  TParamsProperty* row = inspector.InsertProperty(std::clamp(position, 0, GetCount()));
  auto param = MakeRef<THostParam>(row, Ref<THostParamsPanel>(this));
  params_[row] = param;
  // However the row ends, its entries go with it, which keeps dangling keys out of both
  // containers. The pointer serves only as a key here, because the row is already being destroyed.
  QObject::connect(row, &QObject::destroyed, [weak = WeakRef<THostParamsPanel>(this), row] {
    if (Ref<THostParamsPanel> panel = weak.Lock()) {
      panel->params_.erase(row);
      panel->dying_.erase(row);
    }
  });
  // The callbacks hold the object weakly so that they do not keep it alive once the panel drops
  // it; each one locks it for the length of its event.
  WeakRef<THostParam> weak(param);
  // What the user does reaches the sinks; a failing sink's message is shown by the inspector.
  row->OnSetValue = [weak](TParamsProperty*, std::string& text) {
    Ref<THostParam> p = weak.Lock();
    if (!p) return;
    Variant value(text);
    p->Fire(E::peSetValue, {TDispArg::ByRef(value)});
    // Whatever the listeners left in the value replaces the text, with Null and Empty becoming an
    // empty text.
    text = value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
  };
  row->OnGetValue = [weak](TParamsProperty*, std::string& text) {
    Ref<THostParam> p = weak.Lock();
    if (!p) return;
    Variant value(text);
    p->Fire(E::peGetValue, {TDispArg::ByRef(value)});
    text = value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
  };
  row->OnEdit = [weak](TParamsProperty*) {
    if (Ref<THostParam> p = weak.Lock()) p->Fire(E::peEditButtonClick, {});
  };
  row->OnSetCheckState = [weak](TParamsProperty*, int state) {
    if (Ref<THostParam> p = weak.Lock())
      p->Fire(E::peSetCheckState, {TDispArg(Variant(state == P::mcsChecked ? 1 : 0))});
  };
  row->OnGetCheckState = [weak](TParamsProperty*, int& state) {
    Ref<THostParam> p = weak.Lock();
    // Without sinks the state must pass untouched: the trip through 1 and 0 below would turn every
    // state other than mcsChecked into mcsUnchecked.
    if (!p || !p->HasSinks()) return;
    Variant value(state == P::mcsChecked ? 1 : 0);
    p->Fire(E::peGetCheckState, {TDispArg::ByRef(value, varInteger)});
    state = value.AsInteger() != 0 ? P::mcsChecked : P::mcsUnchecked;
  };
  if (!updating_) ShowVisibility();
  return param;
}

void THostParamsPanel::DeleteParam(const std::string& name) {
  TParamsObjectInspector& inspector = InspectorOrRaise();
  TParamsProperty* row = inspector.FindProperty(name);
  if (!row) throw EBaseException("THostParamsPanel", "Параметр не найден: " + name, "DeleteParam");
  // This reference keeps the parameter object alive after its map entry is erased, as Firing() is
  // still to be asked.
  Ref<THostParam> param = ParamOf(row);
  params_.erase(row);
  if (param && param->Firing()) {
    // The row's own event is running: it ends after the event, out of sight and out of reach,
    // behind every other row so that it counts for no position.
    row->SetTab({});
    row->SetPosition(inspector.Count() - 1);
    if (row->Item()) row->Item()->setHidden(true);
    // GetCount subtracts this row until it is destroyed. Of 5 rows, deleting the one at 1 moves it
    // to 4 and leaves a count of 4, so indexes 0 to 3 are the live rows.
    dying_.insert(row);
    // Deletion waits for the event loop, since the row's callback is still on the call stack.
    row->deleteLater();
  } else {
    delete row;
  }
  if (!updating_) ShowVisibility();
}

Ref<IParam> THostParamsPanel::FindParam(const std::string& name) {
  TParamsObjectInspector& inspector = InspectorOrRaise();
  // Dying rows have had their names emptied, so an empty name must not be looked up.
  if (name.empty()) return nullptr;
  return Ref<IParam>(ParamOf(inspector.FindProperty(name)));
}

bool THostParamsPanel::HasParam(const std::string& name) {
  return FindParam(name) != nullptr;
}

// Null means there is no such parameter; a parameter without a value gives its stored text, which
// may be empty.
Variant THostParamsPanel::GetParamValue(const std::string& name) {
  Ref<IParam> param = FindParam(name);
  return param ? Variant(param->GetValueText()) : Variant::Null();
}

int THostParamsPanel::GetCount() {
  return InspectorOrRaise().Count() - static_cast<int>(dying_.size());
}

Ref<IParam> THostParamsPanel::GetParam(int index) {
  TParamsObjectInspector& inspector = InspectorOrRaise();
  // An index out of range gives nil, unlike GetChoice, which raises.
  if (index < 0 || index >= GetCount()) return nullptr;
  return Ref<IParam>(ParamOf(inspector.Property(index)));
}

// Calls may be nested, each needing its own EndUpdate. The inspector is asked first, so a closed
// one raises before the counter moves.
void THostParamsPanel::BeginUpdate() {
  InspectorOrRaise().BeginUpdate();
  ++updating_;
}

void THostParamsPanel::EndUpdate() {
  TParamsObjectInspector& inspector = InspectorOrRaise();
  if (updating_ > 0) --updating_;
  // Must come before ShowVisibility, which returns at once while the inspector is still updating.
  // A surplus EndUpdate leaves the panel's own counter at 0.
  inspector.EndUpdate();
  if (!updating_) ShowVisibility();
}

void THostParamsPanel::ShowVisibility() {
  TParamsObjectInspector* inspector = inspector_.data();
  if (!inspector || inspector->Updating()) return;
  // Walks the map rather than the inspector's rows, so dying rows are not shown again. Rows whose
  // item is not in a tree are passed over, as hiding has an effect only there; a later pass picks
  // them up.
  for (const auto& [row, param] : params_)
    if (TParamsProperty* r = param->Row(); r && r->Item() && r->Item()->treeWidget())
      r->Item()->setHidden(!param->GetVisible());
}

void THostParamsPanel::AddFixedRows() {
  struct TFixed {
    const char* Name;
    const char* Caption;
    int EditKind;
    int ValueType;
  };
  static const TFixed rows[] = {
      {"СлоиТип", "Тип слоя", E::ekEditButton, P::ptString},
      {"ТипДатыУнивер", "Тип даты", 0, P::ptString},
      {"НачальнаяДата", "Начальная дата", E::ekDate, P::ptDate},
      {"КонечнаяДата", "Конечная дата", E::ekDate, P::ptDate},
  };
  for (const TFixed& fixed : rows) {
    // The count as position appends each row, so the table's order is the order on screen after
    // the rows already present.
    Ref<IParam> param = AddParam(GetCount());
    param->SetName(fixed.Name);
    param->SetCaption(fixed.Caption);
    param->SetEditKind(fixed.EditKind);
    if (fixed.ValueType == P::ptDate) param->SetExtended("ValueType", Variant(P::ptDate));
  }
  Ref<IParam> kind = FindParam("ТипДатыУнивер");
  // Hidden only from view: the row still counts, and FindParam and GetParamValue still reach it.
  kind->SetVisible(false);
}

// Renders the visible rows as text, one line each, in the inspector's order.
std::vector<std::string> THostParamsPanel::Lines() {
  std::vector<std::string> lines;
  TParamsObjectInspector& inspector = InspectorOrRaise();
  for (int i = 0; i < GetCount(); ++i) {
    Ref<THostParam> param = ParamOf(inspector.Property(i));
    if (!param || !param->GetVisible()) continue;
    TParamsProperty& row = *param->Row();
    // Two blanks per level: a checked box at level 2 gives four blanks, "[x] " and the caption,
    // while a plain row at level 0 gives "caption = value".
    std::string line(static_cast<size_t>(2 * row.Level()), ' ');
    if (param->GetEditKind() & E::ekCheckBox)
      line += std::string(param->GetChecked() ? "[x] " : "[ ] ") + row.Caption();
    else
      line += row.Caption() + " = " + row.GetValue();
    lines.push_back(line);
  }
  return lines;
}
