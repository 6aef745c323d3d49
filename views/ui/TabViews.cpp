/*
 * Binds tab controls, speed buttons and framer controls to the view system, so that properties and
 * events can be reached by their Russian names. For each view, static tables translate a property
 * name to its internal one or an event name to a function that wires a delegate; what a table
 * lacks goes to the base view class. Event handlers hold their delegates weakly and pass data as a
 * named parameter set, from which some of them read the answer back. Three controllers work on a
 * tab control given as a parameter: they add a tab, highlight one, or collapse and restore the
 * panel around it. RegisterTabViews adds the view kinds directly and hands the controllers over as
 * a registry filler.
 */
#include "views/ui/TabViews.h"

#include <QEvent>

#include "platform/core/Text.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/UiStartup.h"
#include "views/ViewRegistries.h"
#include "views/ViewTypes.h"
#include "views/ui/EventWrappers.h"
#include "views/ui/TextMetrics.h"
#include "views/ui/ViewKinds.h"

namespace {

// The variant carries the bare address and does not keep the object alive.
Variant Address(const QObject* object) {
  return Variant::FromPointer(reinterpret_cast<intptr_t>(object));
}

void AddProp(const Ref<IList>& list, const std::string& name, int type, const Variant& value) {
  list->Add(Ref<IInterface>(Uviewtypes::PropRecord(name, type, value)));
}

// Builds a table row for a standard event. The kind is captured by value, and nothing is wired
// until the row's function is called with a view.
TViewEventRow Std(const char* name, TStdEventKind kind) {
  return {name, [kind](TControlView& view, const std::string& eventName) {
            return WireStdEvent(view, kind, eventName);
          }};
}

//! The index of a name among texts (letter case ignored), -1 when none; -1 for a value that is
//! no text.
int NameIndex(const Variant& value, const std::vector<std::string>& names) {
  // With the style names, "кнопки" gives 1, while the number 1 gives -1 because it is not text.
  // Callers take -1 as "not mine" and pass the value on.
  if (!value.IsString()) return -1;
  for (size_t i = 0; i < names.size(); ++i)
    if (Text::SameText(names[i], value.AsString())) return static_cast<int>(i);
  return -1;
}

// The position in this list is the number given to SetStyle and read from Style, so "Закладки" is
// 0 and "ПлоскиеКнопки" is 2. Reordering the names would change what existing settings select.
const std::vector<std::string>& StyleNames() {
  static const std::vector<std::string> names = {"Закладки", "Кнопки", "ПлоскиеКнопки"};
  return names;
}

// As with the styles, the position is the control's own number: "Вверху" is 0 and "Справа" is 3.
const std::vector<std::string>& PositionNames() {
  static const std::vector<std::string> names = {"Вверху", "Внизу", "Слева", "Справа"};
  return names;
}

// The reverse of NameIndex; an index outside the list gives an empty string rather than an error.
std::string NameOf(int index, const std::vector<std::string>& names) {
  return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<size_t>(index)]
                                                              : std::string();
}

// Starts the parameter set of the tab control's own events with the sender's address; handlers add
// their further values to it before performing.
Ref<IParamValues> ControlParams(QObject* control) {
  return TParamValues::Create({{"Объект", Address(control)}});
}

//! Hears the control, or its tab row, being entered.
class TEnterFilter : public QObject {
 public:
  // The parent owns the filter through Qt, so it goes with the control if nothing removes it
  // earlier.
  TEnterFilter(QObject* parent, std::function<void()> onEnter)
      : QObject(parent), onEnter_(std::move(onEnter)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      // Qt does not support exceptions passing through its event dispatch, so a failing handler is
      // reported here and the focus event goes on.
      try {
        onEnter_();
      } catch (const std::exception& error) {
        Ucontrolclasses::ShowException(error);
      }
    }
    // The base class answers false, so the watched widget still receives the event.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onEnter_;
};

//! "Ввод": the filter ends with the delegate (or with the control, which owns it).
class TEnterEventWrapper : public TControllerDelegate {
 public:
  QUILLON_CLASS(TEnterEventWrapper, TControllerDelegate)
  using TControllerDelegate::TControllerDelegate;
  ~TEnterEventWrapper() override {
    // The pointer is null if the control has already destroyed the filter. Deletion is deferred
    // because the delegate may be released while the filter is still inside its own handler.
    if (QObject* filter = filter_.data()) filter->deleteLater();
  }
  void ConnectTo(TTabControl* control) {
    // The filter belongs to the control, so a strong reference here would keep the delegate alive
    // as long as the control, and the destructor that removes the filter would not run. During a
    // call the locked reference holds the delegate until Perform returns.
    WeakRef<IControllerDelegate> weak(Ref<IControllerDelegate>(this));
    QPointer<TTabControl> guarded(control);
    auto* filter = new TEnterFilter(control, [weak, guarded] {
      if (Ref<IControllerDelegate> d = weak.Lock(); d && guarded)
        d->Perform(ControlParams(guarded.data()));
    });
    // One filter watches both widgets, since focus may land on the tab row instead of the control.
    // Either way the event reports the control as its object.
    control->installEventFilter(filter);
    control->TabBar()->installEventFilter(filter);
    filter_ = filter;
  }

 private:
  QPointer<QObject> filter_;
};

TTabControl* TabsOf(TControlView& view) {
  // The cast is unchecked: the rows that use it must be given a TTabControlView, as
  // CreateDelegateForEvent of that class does. The widget itself is still checked by TabControl.
  return static_cast<TTabControlView&>(view).TabControl();
}

// This one table serves both the creation of delegates and the list of connection points, so a row
// added here appears in both.
const std::vector<TViewEventRow>& TabEvents() {
  static const std::vector<TViewEventRow> rows = {
      Std("ВызовМеню", TStdEventKind::ContextPopup),
      Std("НажатиеКнопкиМыши", TStdEventKind::MouseDown),
      Std("ОтпусканиеКнопкиМыши", TStdEventKind::MouseUp),
      Std("ПеремещениеМыши", TStdEventKind::MouseMove),
      Std("БуксировкаУзла", TStdEventKind::DragOver),
      Std("ПарковкаУзла", TStdEventKind::DragDrop),
      {"ПереключениеЗакладки",
       [](TControlView& view, const std::string& eventName) -> Ref<IControllerDelegate> {
         Ref<IControllerDelegate> delegate(MakeRef<TControllerDelegate>(eventName, 1));
         WeakRef<IControllerDelegate> weak(delegate);
         // The control has one handler here, so wiring the event again replaces the earlier
         // delegate's handler. Once the delegate is gone, the handler does nothing.
         TabsOf(view)->OnChange = [weak](QObject* sender) {
           if (Ref<IControllerDelegate> d = weak.Lock()) d->Perform(ControlParams(sender));
         };
         return delegate;
       }},
      {"ЗапросНаПереключениеЗакладки",
       [](TControlView& view, const std::string& eventName) -> Ref<IControllerDelegate> {
         Ref<IControllerDelegate> delegate(MakeRef<TTCChangingEventWrapper>(eventName));
         WeakRef<IControllerDelegate> weak(delegate);
         // The permission travels both ways: the current value goes in as a parameter and is read
         // back after the listeners have run. If a listener sets it to false, the switch is
         // refused; if the delegate is gone or the parameter was removed, allow keeps the value it
         // came with.
         TabsOf(view)->OnChanging = [weak](QObject* sender, bool& allow) {
           Ref<IControllerDelegate> d = weak.Lock();
           if (!d) return;
           Ref<IParamValues> params = ControlParams(sender);
           params->Set_Value("РазрешитьДействие", allow);
           d->Perform(params);
           if (params->Exists("РазрешитьДействие"))
             allow = params->Get_AsBoolean("РазрешитьДействие");
         };
         return delegate;
       }},
      {"ПолучениеИндексаКартинки",
       [](TControlView& view, const std::string& eventName) -> Ref<IControllerDelegate> {
         Ref<IControllerDelegate> delegate(MakeRef<TTCGetImageIndexEventWrapper>(eventName));
         WeakRef<IControllerDelegate> weak(delegate);
         TTabControl* tabs = TabsOf(view);
         // The tab's index goes in and the picture's index comes out. With the delegate gone,
         // image is left as the control set it.
         tabs->OnGetImageIndex = [weak](QObject* sender, int tab, int& image) {
           Ref<IControllerDelegate> d = weak.Lock();
           if (!d) return;
           Ref<IParamValues> params = ControlParams(sender);
           params->Set_Value("ИндексЗакладки", tab);
           d->Perform(params);
           // Unanswered, the index is what the set answers for a missing integer.
           image = params->Get_AsInteger("ИндексКартинки");
         };
         return delegate;
       }},
      {"ПрорисовкаЗакладки",
       [](TControlView& view, const std::string& eventName) -> Ref<IControllerDelegate> {
         Ref<IControllerDelegate> delegate(MakeRef<TTCDrawTabEventWrapper>(eventName));
         WeakRef<IControllerDelegate> weak(delegate);
         TTabControl* tabs = TabsOf(view);
         tabs->OnDrawTab = [weak](QObject* sender, int tab, const QRect& rect, bool active) {
           Ref<IControllerDelegate> d = weak.Lock();
           if (!d) return;
           Ref<IParamValues> params = ControlParams(sender);
           params->Set_Value("ИндексЗакладки", tab);
           params->Set_Value("Область.Верх", rect.top());
           // Bottom and right are passed as exclusive edges, top plus height and left plus width.
           // For a top of 2 and a height of 20 this gives 22, where QRect::bottom() would give 21.
           params->Set_Value("Область.Низ", rect.top() + rect.height());
           params->Set_Value("Область.Лево", rect.left());
           params->Set_Value("Область.Право", rect.left() + rect.width());
           params->Set_Value("ЗакладкаАктивна", active);
           d->Perform(params);
         };
         // Asks for a repaint so that tabs already on screen are drawn through the new handler
         // without waiting for another change.
         tabs->TabBar()->update();
         return delegate;
       }},
      {"Ввод",
       [](TControlView& view, const std::string& eventName) -> Ref<IControllerDelegate> {
         // The delegate must be held by this reference before ConnectTo runs, because ConnectTo
         // makes a temporary reference from the bare object. The concrete type is kept until then,
         // as ConnectTo belongs to the wrapper.
         auto delegate = MakeRef<TEnterEventWrapper>(eventName, 1);
         delegate->ConnectTo(TabsOf(view));
         return Ref<IControllerDelegate>(delegate);
       }},
  };
  return rows;
}

// Pairs each public name with the internal one that Get_PropValue and Set_PropValue compare
// against, so a renamed internal name must be changed there too.
const std::vector<TViewPropRow>& TabProps() {
  static const std::vector<TViewPropRow> rows = {
      {"Картинки", "Images"},
      {"Многострочный", "MultiLine"},
      {"МножественныйВыбор", "MultiSelect"},
      {"Стиль", "Style"},
      {"ВысотаЗакладок", "TabHeight"},
      {"ШиринаЗакладок", "TabWidth"},
      {"РасположениеЗакладок", "TabPosition"},
      {"ТекущаяЗакладка", "TabIndex"},
      {"Закладки", "Tabs"},
      {"ТекущийОбъект", "CurrentObject"},
  };
  return rows;
}

//! The tab control behind a controller's view parameter; EInvalidCast for anything else.
TTabControl* TabControlParam(const Ref<IParamValues>& params) {
  // A view that is absent and a view over another kind of widget end in the same exception, so
  // callers get a usable pointer or none at all.
  Ref<IViewControl> view = params->Get_AsItf<IViewControl>("ПанельЗакладок");
  auto* tabs = view ? qobject_cast<TTabControl*>(view->GetControl()) : nullptr;
  if (!tabs) throw EInvalidCast();
  return tabs;
}

}  // namespace

// ---- TTCGetImageIndexEventWrapper
// ----------------------------------------------------------------

void TTCGetImageIndexEventWrapper::DoPerform(const Ref<IParamValues>& params) {
  // The listeners are copied first, so the loop does not depend on the delegate's own list while
  // they run. Each works on its own clone, and only the picture index is carried back to the
  // shared set. When several answer, the last wins: answers of 3 and then 5 leave 5.
  const std::vector<Ref<IController>> listeners = Listeners();
  for (const Ref<IController>& listener : listeners) {
    Ref<IParamValues> copy = params->CloneParams();
    listener->Perform(copy);
    if (copy->Exists("ИндексКартинки"))
      params->Set_Value("ИндексКартинки", copy->Get_Value("ИндексКартинки"));
  }
}

// ---- TTabControlView
// ------------------------------------------------------------------------------

TTabControlView::TTabControlView(QWidget* control, bool owns)
    : TControlCompositeView(control, owns) {
  // Called only for its check: constructing the view over another class of widget throws here
  // instead of at first use.
  TabControl();
}

TTabControl* TTabControlView::TabControl() const {
  auto* tabs = qobject_cast<TTabControl*>(Control());
  if (!tabs) throw EInvalidCast();
  return tabs;
}

std::string TTabControlView::MapPropName(const std::string& name) {
  // An empty result means the table has no such name, and the base class is asked. The more
  // specific table therefore wins when both know a name.
  const std::string internal = MapFromTable(TabProps(), name);
  return internal.empty() ? TControlCompositeView::MapPropName(name) : internal;
}

Variant TTabControlView::Get_PropValue(const std::string& name) {
  if (Text::SameText(MapPropName(name), "CurrentObject")) {
    TTabControl* tabs = TabControl();
    const int index = tabs->TabIndex();
    // Null is the answer for a control without a parent, for no selected tab, and below for a tab
    // that carries no object.
    if (!tabs->parentWidget() || index < 0) return Variant::Null();
    Ref<IInterface> object = tabs->TabObject(index);
    return object ? Variant(object) : Variant::Null();
  }
  return TControlCompositeView::Get_PropValue(name);
}

void TTabControlView::Set_PropValue(const std::string& name, const Variant& value) {
  const std::string internal = MapPropName(name);
  TTabControl* tabs = TabControl();
  if (Text::SameText(internal, "Style")) {
    // An unknown name, or a value that is not text, does not return here: it falls out of the
    // chain to the base setter at the end, which gets the original name and value. The tab
    // position works the same way.
    if (const int style = NameIndex(value, StyleNames()); style >= 0) return tabs->SetStyle(style);
  } else if (Text::SameText(internal, "TabPosition")) {
    if (const int position = NameIndex(value, PositionNames()); position >= 0)
      return tabs->SetTabPosition(position);
  } else if (Text::SameText(internal, "Tabs") && value.IsString()) {
    // One text holds all the tabs in comma-separated form, so "a,b" makes two. A value that is not
    // a string goes to the base setter.
    QStringList texts;
    for (const std::string& text : Text::CommaTextSplit(value.AsString()))
      texts << Ucontrolclasses::FromUtf8(text);
    return tabs->SetTabs(texts);
  } else if (Text::SameText(internal, "CurrentObject")) {
    // The object is attached to the selected tab; with none selected the value is dropped. A value
    // that is not an interface clears the tab's object. The return keeps this property from
    // reaching the base setter.
    if (tabs->TabIndex() >= 0)
      tabs->SetTabObject(tabs->TabIndex(), value.IsInterface() ? value.AsInterface() : nullptr);
    return;
  }
  TControlCompositeView::Set_PropValue(name, value);
}

Ref<IList> TTabControlView::EnumProps() {
  Ref<IList> list = TControlCompositeView::EnumProps();
  TTabControl* tabs = TabControl();
  // Style and position are listed by name, not by number, so the listed values can be given back
  // to Set_PropValue.
  AddProp(list, "Стиль", ptString, NameOf(tabs->Style(), StyleNames()));
  AddProp(list, "РасположениеЗакладок", ptString, NameOf(tabs->TabPosition(), PositionNames()));
  AddProp(list, "Картинки", ptNativeObject, Address(tabs->Images()));
  // A control without an owner is listed without its tabs and current object; the properties above
  // are listed either way.
  if (!Ucontrolclasses::ControlOwner(tabs)) return list;
  AddProp(list, "Закладки", ptString, Ucontrolclasses::ToUtf8(tabs->Tabs().join('\n')));
  if (tabs->TabIndex() >= 0)
    AddProp(list, "ТекущийОбъект", ptNativeObject, Get_PropValue("ТекущийОбъект"));
  return list;
}

// The table's row has set the control's handler by the time it returns, so the refresh that
// follows for picture indexes already reaches the new delegate. Events not in the table are left
// to the base class.
Ref<IControllerDelegate> TTabControlView::CreateDelegateForEvent(const std::string& eventName) {
  if (Ref<IControllerDelegate> delegate = CreateFromTable(TabEvents(), eventName)) {
    // A picture index asked of the controllers from now on.
    if (Text::SameText(eventName, "ПолучениеИндексаКартинки")) TabControl()->RefreshImages();
    return delegate;
  }
  return TControlCompositeView::CreateDelegateForEvent(eventName);
}

Ref<IList> TTabControlView::EnumConnectionPoints() {
  Ref<IList> list = TControlCompositeView::EnumConnectionPoints();
  AppendEvents(list, TabEvents());
  return list;
}

// ---- TSpeedButtonView
// -----------------------------------------------------------------------------

namespace {

// The internal names here must match those compared in the getter and setter below; the ones not
// compared there, such as "Flat" and "Layout", are handled by the base class.
const std::vector<TViewPropRow>& SpeedButtonProps() {
  static const std::vector<TViewPropRow> rows = {
      {"ИндексКартинки", "ImageIndex"}, {"НаборКартинок", "Images"},  {"Плоская", "Flat"},
      {"АвтоРазмер", "AutoSize"},       {"Подпись", "Caption"},       {"Лево", "Left"},
      {"Прозрачность", "Transparent"},  {"ПоложениеГлифа", "Layout"},
  };
  return rows;
}

const std::vector<TViewEventRow>& SpeedButtonEvents() {
  static const std::vector<TViewEventRow> rows = {
      Std("Клик", TStdEventKind::Click),
      Std("НажатиеКнопкиМыши", TStdEventKind::MouseDown),
      Std("ОтпусканиеКнопкиМыши", TStdEventKind::MouseUp),
      Std("ПеремещениеМыши", TStdEventKind::MouseMove),
  };
  return rows;
}

//! The image list at an address; raises for an object of another class.
TImageList* ImageListAt(const Variant& value) {
  // A clear value means "no list" and gives null without an error.
  if (value.IsClear()) return nullptr;
  if (value.IsInterface()) {
    // A view or holder of an image list is not one.
    throw EInvalidCast();
  }
  // The value must be the address of a living QObject, because the cast below reads the object to
  // learn its class. A null address passes through as null; only a real object of another class
  // raises.
  auto* object = reinterpret_cast<QObject*>(value.AsPointer());
  auto* images = qobject_cast<TImageList*>(object);
  if (object && !images) throw EInvalidCast();
  return images;
}

}  // namespace

TSpeedButtonView::TSpeedButtonView(QWidget* control, bool owns) : TControlView(control, owns) {
  // Called for its check alone, so a view over anything but a TSpeedButton throws during
  // construction.
  Button();
  imageIndex_ = -1;
  autoSize_ = false;
}

TSpeedButton* TSpeedButtonView::Button() const {
  auto* button = qobject_cast<TSpeedButton*>(Control());
  if (!button) throw EInvalidCast();
  return button;
}

std::string TSpeedButtonView::MapPropName(const std::string& name) {
  const std::string internal = MapFromTable(SpeedButtonProps(), name);
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

Variant TSpeedButtonView::Get_PropValue(const std::string& name) {
  const std::string internal = MapPropName(name);
  // The index, the image list and the auto-size flag are kept in the view, since the button
  // receives only the finished glyph and width. The caption is read from the button itself.
  if (Text::SameText(internal, "ImageIndex")) return imageIndex_;
  if (Text::SameText(internal, "Images")) return Address(images_.data());
  if (Text::SameText(internal, "AutoSize")) return autoSize_;
  if (Text::SameText(internal, "Caption")) return Ucontrolclasses::ToUtf8(Button()->text());
  return TControlView::Get_PropValue(name);
}

void TSpeedButtonView::Set_PropValue(const std::string& name, const Variant& value) {
  const std::string internal = MapPropName(name);
  if (Text::SameText(internal, "ImageIndex")) {
    // The index and the list may be set in either order: RefreshGlyph does nothing until both are
    // present, and the later of the two draws the glyph.
    imageIndex_ = value.AsInteger();
    RefreshGlyph();
  } else if (Text::SameText(internal, "Images")) {
    images_ = ImageListAt(value);
    RefreshGlyph();
  } else if (Text::SameText(internal, "AutoSize")) {
    // Turning the flag on adjusts the width at once. Turning it off leaves the last width in
    // place, because AdjustWidth then returns early.
    autoSize_ = VariantToBool(value);
    AdjustWidth();
  } else if (Text::SameText(internal, "Caption")) {
    Button()->setText(Ucontrolclasses::FromUtf8(VarToStr(value)));
    AdjustWidth();
  } else {
    TControlView::Set_PropValue(name, value);
  }
}

void TSpeedButtonView::RefreshGlyph() {
  TImageList* images = images_.data();
  // A negative index or an absent list leaves the current glyph as it is; it is not cleared.
  if (imageIndex_ < 0 || !images) return;
  // The icon is rendered at the list's own picture size. The width is adjusted afterwards because
  // it depends on the new glyph.
  Button()->SetGlyph(images->Icon(imageIndex_).pixmap(images->Width(), images->Height()));
  AdjustWidth();
}

void TSpeedButtonView::AdjustWidth() {
  TSpeedButton* button = Button();
  // A button without a caption keeps its width even with auto-size on.
  if (button->text().isEmpty() || !autoSize_) return;
  const QPixmap& glyph = button->Glyph();
  // The glyph is measured in device-independent pixels, the units of widget widths: a 32-pixel
  // picture at a ratio of 2 counts as 16. With a caption 60 wide the button then becomes 60 + 16 +
  // 5 = 81.
  const int glyphWidth = glyph.isNull() ? 0 : qRound(glyph.deviceIndependentSize().width());
  // The width holds in a container that docks the button too.
  button->setFixedWidth(Utextmetrics::TextWidth(button, button->text()) + glyphWidth + 5);
}

Ref<IList> TSpeedButtonView::EnumProps() {
  Ref<IList> list = TControlView::EnumProps();
  // Adds the values kept by the view to those the base class lists, so they appear even before a
  // glyph has been drawn.
  AddProp(list, "НаборКартинок", ptNativeObject, Address(images_.data()));
  AddProp(list, "ИндексКартинки", ptInteger, imageIndex_);
  AddProp(list, "АвтоРазмер", ptBoolean, autoSize_);
  AddProp(list, "Подпись", ptString, Ucontrolclasses::ToUtf8(Button()->text()));
  return list;
}

Ref<IControllerDelegate> TSpeedButtonView::CreateDelegateForEvent(const std::string& eventName) {
  // The button's own rows are tried first, so they take precedence over base events of the same
  // name.
  if (Ref<IControllerDelegate> delegate = CreateFromTable(SpeedButtonEvents(), eventName))
    return delegate;
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TSpeedButtonView::EnumConnectionPoints() {
  Ref<IList> list = TControlView::EnumConnectionPoints();
  AppendEvents(list, SpeedButtonEvents());
  return list;
}

// ---- TFramerView
// ------------------------------------------------------------------------------------

std::string TFramerView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> rows = {{"ПоказыватьЗаголовок", "Titlebar"},
                                                 {"ПоказыватьМеню", "Menubar"},
                                                 {"ПоказыватьПанельИнструментов", "Toolbars"},
                                                 {"Шаблон", "Template"}};
  // Only names are translated in this method; a name outside the four goes to the base class.
  const std::string internal = MapFromTable(rows, name);
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

// ---- Controllers
// ------------------------------------------------------------------------------------

void TAddTabInTabControl::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"ПанельЗакладок", "ИмяЗакладки"});
  TTabControl* tabs = TabControlParam(params);
  const QString name = Ucontrolclasses::FromUtf8(params->Get_AsString("ИмяЗакладки"));
  // Tab names are kept unique: a second run with the same name adds nothing and raises nothing. A
  // control without a parent is also left alone.
  if (!tabs->parentWidget() || tabs->IndexOfTab(name) >= 0) return;
  // The object is not among the required parameters checked above, so a call may leave it out.
  tabs->AddTab(name, params->Get_AsItf("Объект"));
}

void THighLightItemTabControl::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"ПанельЗакладок", "Подсветка"});
  TTabControl* tabs = TabControlParam(params);
  // The selected tab is the default, used when no index is given or the given one is refused.
  int index = tabs->TabIndex();
  if (params->Exists("ИндексЗакладки")) {
    const int given = params->Get_AsInteger("ИндексЗакладки");
    // The index must name an existing tab and be at most 255. With three tabs, 2 is taken, while 3
    // or -1 falls back to the selected tab without an error.
    if (given >= 0 && given < tabs->Tabs().size() && given <= 255) index = given;
  }
  tabs->SetTabHighlighted(index, params->Get_AsBoolean("Подсветка"));
}

// ---- Registration
// -----------------------------------------------------------------------------------

void TSetHiddenParamsViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"ПанельЗакладок"});
  TTabControl* tabs = TabControlParam(params);
  // The panel that changes width is the direct parent of the tab control; any other parent, or
  // none, raises.
  auto* panel = qobject_cast<TPanel*>(tabs->parentWidget());
  if (!panel) throw EInvalidCast();
  // The width itself tells the state, so no flag is kept. A panel 300 wide stores 300 in its Tag
  // and shrinks to 24; on the next run 24 is below 25, and 300 is restored. The collapsed width
  // must therefore stay under this limit.
  if (panel->width() < 25) {
    const Variant kept = Ucontrolclasses::GetControlProperty(panel, "Tag");
    // A clear Tag means no width was stored, and the panel gets width 0.
    panel->setFixedWidth(kept.IsClear() ? 0 : kept.AsInteger());
    return;
  }
  // The width is stored before the panel shrinks; in the other order 24 would be remembered and
  // the old width lost. The Tag is overwritten, so it cannot hold anything else for this panel.
  Ucontrolclasses::SetControlProperty(panel, "Tag", Variant(panel->width()));
  panel->setFixedWidth(24);
}

namespace Utabviews {

// The single list of controllers: both the registration and TabControllerNames are built from it,
// so a new controller is added here only.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TAddTabInTabControl>(), Row<THighLightItemTabControl>(),
          Row<TSetHiddenParamsViewController>()};
}

TRegisteredNames TabControllerNames() {
  return Ucontrollerfactory::NamesOf(ControllerRows());
}

void RegisterTabViews() {
  // Each kind joins a view name, a widget class name and a function that makes the view. The
  // ownership flag is passed through to the view unchanged.
  Uviewkinds::AddViewKind(
      {kTabControlViewName, "TTabControl", [](QWidget* control, bool owns) -> Ref<TControlView> {
         return MakeRef<TTabControlView>(control, owns);
       }});
  Uviewkinds::AddViewKind(
      {kSpeedButtonViewName, "TSpeedButton", [](QWidget* control, bool owns) -> Ref<TControlView> {
         return MakeRef<TSpeedButtonView>(control, owns);
       }});
  Uviewkinds::AddViewKind(
      {kFramerViewName, "TFramerControl", [](QWidget* control, bool owns) -> Ref<TControlView> {
         return MakeRef<TFramerView>(control, owns);
       }});
  // The controllers are not registered here: the filler is stored under its name and registers the
  // rows when the registries call it.
  Uviewregistries::AddRegistryFiller("Utabviews::RegisterTabControllers",
                                     [] { Ucontrollerfactory::RegisterRows(ControllerRows()); });
}

std::vector<std::string> TabViewClasses() {
  // These are the widget class names given to AddViewKind in RegisterTabViews; the two lists must
  // be changed together.
  return {"TTabControl", "TSpeedButton", "TFramerControl"};
}

}  // namespace Utabviews

namespace {
// The three kinds and the two controllers join the system when the program loads the views
// library.
const Uuistartup::TUiStartupRow kTabViewsRow{
    {"Utabviews::RegisterTabViews", &Utabviews::RegisterTabViews, &Utabviews::TabViewClasses}};
}  // namespace
