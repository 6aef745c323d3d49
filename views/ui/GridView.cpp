/*
 * Puts a TCoolGrid behind a view whose properties and events are reached by name: two tables
 * translate the names, and what they do not know goes to the base view. Creating the delegate of a
 * grid event usually hooks a grid callback to a wrapper, which packs the arguments into a
 * parameter set, runs the listeners and copies their answers back. Data sets come in by handle
 * through a source made on first use, which the view keeps and which reports state changes as an
 * event. The controllers near the end work on such a view passed as a parameter: they disconnect
 * it from its data, count its records, or save, load and reset its state.
 */
#include "views/ui/GridView.h"

#include <optional>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectCache.h"
#include "platform/core/Collections.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/Text.h"
#include "platform/events/Logging.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/MasterDetailKeys.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStartup.h"
#include "views/ColumnState.h"
#include "views/ViewRegistries.h"
#include "views/ViewTypes.h"
#include "views/ui/EventWrappers.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/ViewFactories.h"
#include "views/ui/ViewKinds.h"

namespace P = Ueventparams;

namespace {

constexpr const char* kDataset = "Dataset";
constexpr const char* kLayer = "Layer";
// This name and the next two are used both for a row of EventTable and for the FireEvent call that
// raises the event, so the two places cannot drift apart.
constexpr const char* kStateChanged = "ИзменениеСостоянияДанных";
constexpr const char* kRefineSort = "УточнитьИндексДляСортировки";
constexpr const char* kColumnSettings = "ИзменениеНастроекКолонок";
constexpr const char* kDisableLog = "$Платформа.DisableLog";

// Outer property names and the internal ones they stand for. MapPropName searches this first, and
// the property getter and setter then compare internal names only, so a new alias needs just a row
// here.
const std::vector<TViewPropRow>& PropTable() {
  static const std::vector<TViewPropRow> table{
      {"ТолькоЧтение", "ReadOnly"},
      {"РазвернутыйВид", "PlaneView"},
      {"Размеры.ПанельИндикаторов", "Dimensions.IndicatorSize"},
      {"Размеры.ВысотаЗаголовков", "Dimensions.TitleSize"},
      {"Размеры.ПанельМаркеров", "Dimensions.MarkerSize"},
      {"Размеры.ВысотаСтрок", "Dimensions.RowHeight"},
      {"Размеры.РазмерКнопок", "Dimensions.ButtonSize"},
      {"КартинкиДляЗаписей", "RecordImages"},
      {"ЧислоВыделенныхЗаписей", "SelectionCount"},
      {"Опции", "Options"},
      {"ИмяВыделеннойКолонки", "SelectedColumnName"},
      {"Колонки", "Columns"},
      {"КнопкиУправления", "KeyMissions"},
      {"Слой", kLayer},
  };
  return table;
}

// The cast is to a reference, so a view of another class raises std::bad_cast instead of giving
// nil.
TCoolGridView& GridViewOf(TControlView& view) {
  return dynamic_cast<TCoolGridView&>(view);
}

// Passes an object as a bare number. Nothing is kept alive by it, so a listener may use the
// address only while the object lives; for the locals passed this way that means during the call.
Variant AddressOf(const void* object) {
  return Variant::FromPointer(reinterpret_cast<intptr_t>(object));
}

//! A notification event: a plain delegate kept by the view, told by the grid's notifications.
Ref<IControllerDelegate> Notification(TControlView& view, const std::string& name) {
  return GridViewOf(view).NotificationDelegate(name);
}

// The grid's events and how a delegate is made for each. Rows that assign a grid callback replace
// the handler that was there, so the wrapper made last is the one the grid calls. The callback
// captures the wrapper by reference count, which keeps it alive as long as the callback stays set.
const std::vector<TViewEventRow>& EventTable() {
  using K = TStdEventKind;
  // Returns a factory for one standard event. The kind is captured by value because the inner
  // function is stored in the static table and outlives this call.
  auto wire = [](K kind) {
    return [kind](TControlView& view, const std::string& name) {
      return WireStdEvent(view, kind, name);
    };
  };
  static const std::vector<TViewEventRow> table{
      {"ДвойнойКлик", wire(K::DblClick)},
      {"НажатиеКнопкиМыши", wire(K::MouseDown)},
      {"ОтпусканиеКнопкиМыши", wire(K::MouseUp)},
      {"ПеремещениеМыши", wire(K::MouseMove)},
      {"ПолучениеИндексаКартинки",
       [](TControlView& view, const std::string& name) -> Ref<IControllerDelegate> {
         auto wrapper = MakeRef<TGetImageIndexEventWrapper>(name, 1);
         // The index list and the hint are passed by reference: the grid reads the listeners'
         // answer from them after the call returns.
         GridViewOf(view).Grid()->OnGetImageIndex =
             [wrapper](QObject* sender, std::vector<int>& indexes, std::string& hint) {
               wrapper->Handle(sender, indexes, hint);
             };
         return wrapper;
       }},
      {"СортировкаПоКолонкам",
       [](TControlView& view, const std::string& name) -> Ref<IControllerDelegate> {
         auto wrapper = MakeRef<TStdGridEventWrapper>(name, GridViewOf(view));
         GridViewOf(view).Grid()->OnSortByColumns =
             [wrapper](QObject* sender, const std::string& index) { wrapper->Sort(sender, index); };
         return wrapper;
       }},
      {"ВыделениеЗаписей", Notification},
      {"ВыборКолонки", Notification},
      {"ОтменаВыбораКолонки", Notification},
      {kStateChanged,
       [](TControlView& view, const std::string& name) -> Ref<IControllerDelegate> {
         // Called for its side effect: the state event is fired by the data source, so the source
         // has to exist once somebody listens. A first call also takes away the set the grid
         // showed.
         GridViewOf(view).DataSource();
         return MakeRef<TControllerDelegate>(name, 1);
       }},
      {"ДействиеГрида",
       [](TControlView& view, const std::string& name) -> Ref<IControllerDelegate> {
         auto wrapper = MakeRef<TGridKeyMissionEventWrapper>(name, 1);
         GridViewOf(view).Grid()->OnGridAction = [wrapper](QObject* sender, int action,
                                                           bool& handled) {
           wrapper->Handle(sender, action, handled);
         };
         return wrapper;
       }},
      {kRefineSort,
       [](TControlView&, const std::string& name) -> Ref<IControllerDelegate> {
         // Nothing is hooked on the grid here. The event is raised by TStdGridEventWrapper::Sort,
         // just before the sort listeners run.
         return MakeRef<TDirectControllerDelegate>(name, 1);
       }},
      {kColumnSettings, nullptr},
      {"ПостроениеСпискаФильтрацииНаКолонке",
       [](TControlView& view, const std::string& name) -> Ref<IControllerDelegate> {
         auto wrapper = MakeRef<TStdGridEventWrapper>(name, GridViewOf(view));
         GridViewOf(view).Grid()->OnBuildFilterList =
             [wrapper](QObject* sender, const std::string& field, QStringList& list) {
               wrapper->BuildFilterList(sender, field, list);
             };
         return wrapper;
       }},
      {"ЗакрытиеСпискаФильтрацииНаКолонке",
       [](TControlView& view, const std::string& name) -> Ref<IControllerDelegate> {
         auto wrapper = MakeRef<TStdGridEventWrapper>(name, GridViewOf(view));
         GridViewOf(view).Grid()->OnFilterListClosed =
             [wrapper](QObject* sender, const std::string& field, const QStringList& list,
                       int index) { wrapper->FilterListClosed(sender, field, list, index); };
         return wrapper;
       }},
      {"УстановитьФильтрПоКолонкам",
       [](TControlView& view, const std::string& name) -> Ref<IControllerDelegate> {
         auto wrapper = MakeRef<TStdGridEventWrapper>(name, GridViewOf(view));
         GridViewOf(view).Grid()->OnSetColumnFilter = [wrapper](QObject* sender,
                                                                const std::string& filter) {
           wrapper->SetColumnFilter(sender, filter);
         };
         return wrapper;
       }},
      {"ФильтроватьДанныеПоКолонкам", Notification},
      {"ДоВставкиЗаписей", Notification},
      {"ПослеВставкиЗаписей", Notification},
      {"ОтрисовкаСтроки",
       [](TControlView& view, const std::string& name) -> Ref<IControllerDelegate> {
         auto wrapper = MakeRef<TGridEventWrapper>(name, 1);
         GridViewOf(view).Grid()->OnDrawRow = [wrapper](QObject* sender, int& state, QFont& font,
                                                        TColor& color, TColor& panelColor) {
           wrapper->Handle(sender, state, font, color, panelColor);
         };
         return wrapper;
       }},
      {"ПоказХинта", wire(K::HintShow)},
  };
  return table;
}

//! The notification codes and the events they are dispatched to.
const char* NotificationEvent(int code) {
  // Each name returned must match a row of EventTable that uses Notification, because Notified
  // looks the delegate up under this text. Codes without a name give nil and reach no delegate
  // that way.
  switch (code) {
    case gnColumnUnselected:
      return "ОтменаВыбораКолонки";
    case gnColumnSelected:
      return "ВыборКолонки";
    case gnRecordsSelected:
      return "ВыделениеЗаписей";
    case gnBeforeInsert:
      return "ДоВставкиЗаписей";
    case gnAfterInsert:
      return "ПослеВставкиЗаписей";
    case gnColumnFilter:
      return "ФильтроватьДанныеПоКолонкам";
    default:
      return nullptr;
  }
}

//! A fresh parameter set of a grid request.
Ref<IParamValues> GridParams(QObject* sender) {
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_Value(P::Object, AddressOf(sender));
  return params;
}

//! Runs a wrapper from the grid: an error is shown, never thrown into Qt's event handling.
template <class F>
void Guarded(F&& run) {
  // Catches what derives from std::exception and then lets the caller go on. Code after a Guarded
  // call therefore also runs when a listener failed halfway, and works with whatever was filled in
  // by then.
  try {
    run();
  } catch (const std::exception& error) {
    Ucontrolclasses::ShowException(error);
  }
}

//! Whether a value is nil: Null, Empty or a nil interface.
bool IsNullValue(const Variant& value) {
  return value.IsNull() || value.IsEmpty() || (value.IsInterface() && !value.AsInterface());
}

//! The grid of a view given as "Грид" (EInvalidCast when the view's control is not a grid);
//! nil for no value.
TCoolGrid* GridOf(const Ref<IParamValues>& params) {
  const Variant value = params->Get_Value("Грид");
  if (IsNullValue(value)) return nullptr;
  if (!value.IsInterface()) throw EInvalidCast();
  Ref<IViewControl> view = Supports<IViewControl>(value.AsInterface());
  if (!view) throw EInvalidCast();
  auto* grid = qobject_cast<TCoolGrid*>(view->GetControl());
  if (!grid) throw EInvalidCast();
  return grid;
}

//! The layer given as "Слой" (EInvalidCast for another object); nil for no value.
Ref<ILayer> LayerOf(const Ref<IParamValues>& params) {
  const Variant value = params->Get_Value("Слой");
  if (IsNullValue(value)) return nullptr;
  if (!value.IsInterface()) throw EInvalidCast();
  Ref<ILayer> layer = Supports<ILayer>(value.AsInterface());
  if (!layer) throw EInvalidCast();
  return layer;
}

// The extra branch is optional and is joined without a separator: "Grid" and "1" give "Grid1". A
// caller who wants a sub-branch has to put the separator into one of the two values.
std::string BranchOf(const Ref<IParamValues>& params) {
  std::string branch = params->Get_AsString("ВеткаРеестра");
  if (params->Exists("ДополнительнаяВеткаРеестра"))
    branch += params->Get_AsString("ДополнительнаяВеткаРеестра");
  return branch;
}

// Shared by the save, load and reset controllers. The parameters must be there, yet a grid or
// layer that is present but nil is accepted and makes the controller do nothing.
const std::vector<std::string>& StateRequired() {
  static const std::vector<std::string> names{"Грид", "Слой", "ВеткаРеестра"};
  return names;
}

}  // namespace

// ---- The data source -------------------------------------------------------------------------

//! The view's data source: the data set the grid shows through the view, followed for its state
//! ("ИзменениеСостоянияДанных" fires on every change of it).
class TGridDataSource : public TInterfacedObject, public IDataLink {
 public:
  explicit TGridDataSource(TCoolGridView& view) : view_(&view) {}
  ~TGridDataSource() override { Detach(); }

  const Ref<TStaticSet>& DataSet() const { return set_; }
  void SetDataSet(Ref<TStaticSet> set) {
    // Setting the same set again must not attach a second link or fire the event.
    if (set == set_) return;
    // Detach works on set_, so the old set has to be let go before the new one is stored.
    Detach();
    set_ = std::move(set);
    if (set_) set_->AttachLink(this);
    Changed();
  }
  void DataSetEvent(TStaticSet&, int) override { Changed(); }
  void DataSetStateChanged(TStaticSet&) override { Changed(); }
  void DataSetDestroying(TStaticSet&) override {
    // The reference is dropped without DetachLink, as the set itself is ending. Changed then finds
    // no set and reports state 0 if another state was seen before.
    set_ = nullptr;
    Changed();
  }

 private:
  void Detach() {
    if (set_) set_->DetachLink(this);
  }
  //! Fires the state-change event when the set's state is not the one last seen.
  void Changed() {
    // 0 stands for no set or a closed one; an open set gives its state plus 1, so that an open set
    // whose state is 0 still differs from none. Replacing one open set by another in the same
    // state yields the same number and fires nothing.
    const int state = set_ && set_->Active() ? static_cast<int>(set_->State()) + 1 : 0;
    if (state == state_) return;
    // Stored before the event is fired, so a listener that touches the data set and comes back
    // here does not see the same change again.
    state_ = state;
    Ref<TCoolGridView> view = view_.Lock();
    if (!view) return;
    Ref<IParamValues> params = MakeRef<TParamValues>();
    params->Set_Value(P::Object, AddressOf(view->ControlOrNil()));
    Guarded([&] { view->FireEvent(kStateChanged, params); });
  }

  // Weak, since the view owns this source: a strong reference back would keep both alive for good.
  WeakRef<TCoolGridView> view_;
  Ref<TStaticSet> set_;
  // The number worked out by the last Changed call. It starts at 0, so attaching a closed set
  // first is no change.
  int state_ = 0;
};

// ---- TCoolGridView ---------------------------------------------------------------------------

namespace {
//! The holder of a grid's objects: a child of the grid, emptied when the grid ends.
class TGridObjectsHolder : public QObject {
 public:
  // The grid is the QObject parent and deletes the holder; nobody else has to free it.
  explicit TGridObjectsHolder(TCoolGrid& grid) : QObject(&grid), Cache(MakeRef<TObjectCache>()) {
    setObjectName(kName);
    connect(&grid, &TCoolGrid::Ending, this, [this] {
      // The member is emptied before Clear runs. Objects released by Clear that ask for the grid's
      // cache again thus get a fresh one and not the one being emptied.
      if (Ref<IObjectCache> cache = std::exchange(Cache, nullptr)) cache->Clear();
    });
  }
  static constexpr const char* kName = "GridObjects";
  Ref<IObjectCache> Cache;
};
}  // namespace

namespace Ugridview {
// Finds the holder among the grid's direct children by its object name and makes it on the first
// request, so later calls share one cache. The class has no Q_OBJECT macro, hence dynamic_cast and
// not qobject_cast.
Ref<IObjectCache> GridObjects(TCoolGrid& grid) {
  auto* holder = dynamic_cast<TGridObjectsHolder*>(
      grid.findChild<QObject*>(TGridObjectsHolder::kName, Qt::FindDirectChildrenOnly));
  if (!holder) holder = new TGridObjectsHolder(grid);
  // Asked while the grid ends (its cache already let go): a cache of its own, empty.
  return holder->Cache ? holder->Cache : Ref<IObjectCache>(MakeRef<TObjectCache>());
}
}  // namespace Ugridview

TCoolGridView::TCoolGridView(QWidget* control, bool owns) : TControlCompositeView(control, owns) {
  auto* grid = qobject_cast<TCoolGrid*>(control);
  // Another kind of control is let through here without hooks; it is Grid() that raises the error
  // later, on first use as a grid.
  if (!grid) return;
  // The hot keys of master-detail navigation; any other key goes on to the handler the grid had.
  grid->OnKeyDown = [previous = grid->OnKeyDown](QObject* sender, int& key,
                                                 Qt::KeyboardModifiers modifiers) {
    if (!sender) return;
    auto* target = qobject_cast<TCoolGrid*>(sender);
    if (target && Umasterdetail::HandleKey(target, key, modifiers)) return;
    if (previous) previous(sender, key, modifiers);
  };
}

TCoolGridView::~TCoolGridView() = default;

// Lets go of the delegates, the columns adapter and the layer before the base finishes. A grid
// notification that still arrives finds no delegate in the emptied map.
void TCoolGridView::DoFinalize() {
  notifications_.clear();
  columns_ = nullptr;
  layer_ = nullptr;
  TControlCompositeView::DoFinalize();
}

// Never returns nil: a missing control or one of another class raises EInvalidCast, which is why
// callers use the result unchecked.
TCoolGrid* TCoolGridView::Grid() const {
  auto* grid = qobject_cast<TCoolGrid*>(Control());
  if (!grid) throw EInvalidCast();
  return grid;
}

std::vector<std::string> TCoolGridView::EventNames() {
  std::vector<std::string> names;
  for (const TViewEventRow& row : EventTable()) names.emplace_back(row.Name);
  return names;
}

// The order is fixed: EnumProps pairs these names by position with its own list of type codes.
std::vector<std::string> TCoolGridView::OwnPropertyNames() {
  return {kDataset,  "ЧислоВыделенныхЗаписей",   "ИмяВыделеннойКолонки",
          "Колонки", "Размеры.ВысотаЗаголовков", "Слой"};
}

// Makes the source on the first call, and that call empties the grid. Reading "Dataset" for the
// first time therefore gives 0 even if the grid showed a set before; only sets attached through
// the view count from then on.
TGridDataSource& TCoolGridView::DataSource() {
  if (!dataSource_) {
    // The view's own source takes the place of whatever the grid showed.
    dataSource_ = MakeRef<TGridDataSource>(*this);
    Grid()->SetDataSet(nullptr);
  }
  return *dataSource_;
}

// Shows the set behind a handle; handle 0 disconnects both the source and the grid. The source is
// told first, so the state event is fired before the grid takes the new set.
void TCoolGridView::AttachDataSet(int64_t handle) {
  TCoolGrid* grid = Grid();
  TGridDataSource& source = DataSource();
  Ref<TStaticSet> set = handle ? ObjectHandles::ResolveAs<TStaticSet>(handle) : nullptr;
  // Only an open set that is not being edited, inserted into or searched by key is moved to its
  // first record. In those three states First would leave the record the user is working on, so
  // such a set is attached where it stands.
  if (set && set->Active() && set->State() != dsEdit && set->State() != dsInsert &&
      set->State() != dsSetKey) {
    // Moving and attaching happen inside one update bracket. EndUpdate has to follow on the error
    // path too, or the set would stay locked for updates.
    set->BeginUpdate();
    try {
      set->First();
      source.SetDataSet(set);
      grid->SetDataSet(set);
    } catch (...) {
      set->EndUpdate();
      throw;
    }
    set->EndUpdate();
    return;
  }
  source.SetDataSet(set);
  grid->SetDataSet(set);
}

// Keeps one delegate for each event name; asking again replaces the earlier one, which then gets
// no more notifications. The grid is hooked once for all names, so a second event does not wrap
// the handler in itself.
Ref<IControllerDelegate> TCoolGridView::NotificationDelegate(const std::string& eventName) {
  auto delegate = MakeRef<TControllerDelegate>(eventName, 1);
  notifications_[eventName] = delegate;
  if (!notifyHooked_) {
    notifyHooked_ = true;
    // The handler the grid's form set keeps running (its status bar counts the chosen rows),
    // then the view's events.
    TCoolGrid* grid = Grid();
    // The view is captured weakly because the grid may outlive it. In that case the form's handler
    // still runs and the view's part is skipped.
    grid->OnNotify = [formHandler = grid->OnNotify, view = WeakRef<TCoolGridView>(this)](
                         ICoolGrid& face, int code) {
      if (formHandler) formHandler(face, code);
      if (Ref<TCoolGridView> alive = view.Lock()) alive->Notified(code);
    };
  }
  return delegate;
}

// One code can raise two events: gnColumnSelected goes to its own delegate and then also counts as
// a change of the column settings, while gnColumnMoved raises only the latter. The object
// parameter holds the view's interface here, not the address of the grid as in GridParams.
void TCoolGridView::Notified(int code) {
  Ref<IInterface> self(static_cast<IView*>(this));
  if (const char* name = NotificationEvent(code)) {
    auto it = notifications_.find(name);
    if (it != notifications_.end()) {
      Ref<IParamValues> params = MakeRef<TParamValues>();
      params->Set_AsItf(P::Object, self);
      // The filter text is read from the grid at this moment, since the notification carries
      // nothing but a code.
      if (code == gnColumnFilter)
        params->Set_AsString("Фильтр", Ucontrolclasses::ToUtf8(Grid()->ColumnFilter()));
      it->second->Perform(params);
    }
  }
  if (code == gnColumnSelected || code == gnColumnFixed || code == gnColumnMoved ||
      code == gnColumnResized) {
    Ref<IParamValues> params = MakeRef<TParamValues>();
    params->Set_AsItf(P::Object, self);
    params->Set_AsInteger("ВидИзменения", code);
    FireEvent(kColumnSettings, params);
  }
}

// An empty result from the table means the name is not listed, and the base view maps it then. For
// example "Размеры.ВысотаЗаголовков" becomes "Dimensions.TitleSize".
std::string TCoolGridView::MapPropName(const std::string& name) {
  std::string internal = MapFromTable(PropTable(), name);
  return internal.empty() ? TControlCompositeView::MapPropName(name) : internal;
}

Variant TCoolGridView::Get_PropValue(const std::string& name) {
  const std::string internal = MapPropName(name);
  TCoolGrid* grid = Grid();
  if (internal == kDataset) {
    // Called before the handle is read so that the answer speaks of the view's own data, not of a
    // set the grid had earlier.
    DataSource();
    return Variant(static_cast<long long>(grid->DataSet() ? grid->DataSetHandle() : 0));
  }
  if (internal == "Dimensions.TitleSize")
    return static_cast<int>(qobject_cast<TGridDimensions*>(grid->Dimensions())->TitleSize());
  if (internal == "SelectionCount") return grid->SelectionCount();
  if (internal == "SelectedColumnName") {
    TGridColumn* column = grid->SelectedColumn();
    return column ? column->FieldName() : std::string();
  }
  if (internal == "Columns") {
    // Made once and kept, so repeated reads hand out the same adapter until DoFinalize drops it.
    if (!columns_) columns_ = MakeRef<TGridColumnsAccessAdapter>(grid);
    return Variant(Ref<IInterface>(columns_));
  }
  if (internal == kLayer) return layer_ ? Variant(layer_) : Variant::Null();
  // The base gets the name as the caller gave it, not the mapped one.
  return TControlCompositeView::Get_PropValue(name);
}

void TCoolGridView::Set_PropValue(const std::string& name, const Variant& value) {
  const std::string internal = MapPropName(name);
  TCoolGrid* grid = Grid();
  if (internal == kDataset) {
    // Nil disconnects, the same as handle 0.
    AttachDataSet(IsNullValue(value) ? 0 : value.AsInt64());
    return;
  }
  if (internal == "Dimensions.TitleSize") {
    qobject_cast<TGridDimensions*>(grid->Dimensions())->SetTitleSize(value.AsInteger());
    return;
  }
  if (internal == "RecordImages") {
    grid->SetRecordImagesAddress(IsNullValue(value) ? 0 : value.AsInt64());
    return;
  }
  if (internal == kLayer) {
    // A value that is not an interface clears the layer; no error is raised.
    layer_ = value.IsInterface() ? value.AsInterface() : nullptr;
    return;
  }
  TControlCompositeView::Set_PropValue(name, value);
}

Ref<IList> TCoolGridView::EnumProps() {
  DataSource();
  Ref<IList> list = TControlCompositeView::EnumProps();
  // Type codes for the names of OwnPropertyNames, matched by position: six codes for six names. A
  // name added there needs a code at the same place here, otherwise the loop reads past the end of
  // the array.
  const int types[] = {6, 2, 3, 5, 2, 5};
  const std::vector<std::string> names = OwnPropertyNames();
  for (size_t i = 0; i < names.size(); ++i) {
    // The layer is listed without its value.
    const Variant value = names[i] == "Слой" ? Variant::Null() : Get_PropValue(names[i]);
    list->Add(Ref<IInterface>(Uviewtypes::PropRecord(names[i], types[i], value)));
  }
  return list;
}

Ref<IControllerDelegate> TCoolGridView::CreateDelegateForEvent(const std::string& eventName) {
  // The grid's own table goes first, so a row here wins over an event of the same name in the base
  // view.
  if (Ref<IControllerDelegate> delegate = CreateFromTable(EventTable(), eventName)) return delegate;
  return TControlCompositeView::CreateDelegateForEvent(eventName);
}

Ref<IList> TCoolGridView::EnumConnectionPoints() {
  Ref<IList> list = TControlCompositeView::EnumConnectionPoints();
  AppendEvents(list, EventTable());
  return list;
}

// ---- Column adapters -------------------------------------------------------------------------

Variant TGridColumnsAccessAdapter::Get_PropValue(const std::string& name) {
  // Each read wraps the column selected at that moment in a new adapter. The adapter holds on to
  // that column, so it does not follow a later change of the selection.
  if (name != "Текущая") return TBaseObject::Get_PropValue(name);
  TGridColumn* column = grid_ ? grid_->SelectedColumn() : nullptr;
  if (!column) return Variant::Null();
  return Variant(
      Ref<IInterface>(MakeRef<TGridColumnAccessAdapter>(grid_, Ref<TGridColumn>(column))));
}

Ref<IList> TGridColumnsAccessAdapter::EnumProps() {
  Ref<IList> list = TBaseObject::EnumProps();
  // Listed only while a column is selected, unlike a direct read, which answers Null.
  if (grid_ && grid_->SelectedColumn())
    list->Add(Ref<IInterface>(Uviewtypes::PropRecord("Текущая", 5, Get_PropValue("Текущая"))));
  return list;
}

// Makes the title bold exactly when the column is fixed. Only the gfsBold bit is set or cleared,
// so other style bits such as italic survive, and the grid is told to take up the change.
void TGridColumnAccessAdapter::FollowBold() {
  int style = column_->TitleFontStyle();
  style = column_->Fixed() ? (style | gfsBold) : (style & ~gfsBold);
  column_->SetTitleFontStyle(style);
  if (grid_) grid_->ColumnsChanged();
}

Variant TGridColumnAccessAdapter::Get_PropValue(const std::string& name) {
  if (name != "Зафиксирована") return TBaseObject::Get_PropValue(name);
  const bool fixed = column_->Fixed();
  // Reading the property also brings the title font in line, so a column that was fixed by other
  // means gets its bold title at the next read.
  FollowBold();
  return fixed;
}

void TGridColumnAccessAdapter::Set_PropValue(const std::string& name, const Variant& value) {
  // Other names are ignored here and not passed on to the base, as the getter does.
  if (name != "Зафиксирована") return;
  // Only the text "да" fixes the column; any other value, an empty one included, releases it.
  const bool fixed = Text::SameText(VarToStrDef(value, ""), "да");
  // The grid does the fixing while it exists. Once it is gone the column the adapter still holds
  // is changed directly.
  if (grid_)
    grid_->SetColumnFixed(*column_, fixed);
  else
    column_->SetFixed(fixed);
  FollowBold();
}

Ref<IList> TGridColumnAccessAdapter::EnumProps() {
  Ref<IList> list = TBaseObject::EnumProps();
  list->Add(Ref<IInterface>(
      Uviewtypes::PropRecord("Зафиксирована", 4, Variant(column_->Fixed() ? 1 : 0))));
  return list;
}

// ---- Event wrappers --------------------------------------------------------------------------

namespace {
//! The lines the image-index controllers leave: the hint and the index of each.
struct TImageLines {
  // Both lists grow together in DoPerform: entry i of each comes from the same listener.
  std::vector<int> Indexes;
  std::vector<std::string> Hints;
};
}  // namespace

void TGetImageIndexEventWrapper::Handle(QObject* sender, std::vector<int>& indexes,
                                        std::string& hint) {
  // Without listeners the grid's own indexes and hint stay untouched.
  if (Get_ListenerCount() == 0) return;
  TImageLines lines;
  Ref<IParamValues> params = GridParams(sender);
  params->Set_Value("СписокИндексов", AddressOf(&lines));
  Guarded([&] { Perform(params); });
  // The old list is replaced, not extended: the grid gets one index for each listener that
  // answered.
  indexes = lines.Indexes;
  std::string joined;
  // Every hint is followed by ";" and the last one is cut off: "a" and "b" give "a;b". Empty hints
  // keep their place, so "" and "b" give ";b" and positions still match the indexes.
  for (const std::string& line : lines.Hints) joined += line + ";";
  if (!joined.empty()) joined.pop_back();
  hint = std::move(joined);
}

void TGetImageIndexEventWrapper::DoPerform(const Ref<IParamValues>& params) {
  auto* lines = reinterpret_cast<TImageLines*>(params->Get_Value("СписокИндексов").AsPointer());
  const Variant object = params->Get_Value(P::Object);
  const bool quiet = Ulogitf::LayerLogLevel() < 4;
  // Runs over a copy of the list, so a listener may add or remove listeners during the call.
  for (const Ref<IController>& listener : std::vector<Ref<IController>>(Listeners())) {
    // Each listener gets its own parameters, starting at index -1 and an empty hint, so one that
    // sets nothing does not repeat the answer of the one before.
    Ref<IParamValues> own = MakeRef<TParamValues>();
    own->Set_Value(P::Object, object);
    own->Set_AsInteger("Индекс", -1);
    own->Set_AsString("Хинт", "");
    if (quiet) own->Set_AsBoolean(kDisableLog, true);
    listener->Perform(own);
    if (!lines) continue;
    lines->Indexes.push_back(own->Get_AsInteger("Индекс"));
    lines->Hints.push_back(own->Get_AsString("Хинт"));
  }
}

// Keeps the view weakly. The grid's callback holds this wrapper, and a strong reference would let
// the grid keep its view alive.
TStdGridEventWrapper::TStdGridEventWrapper(std::string eventName, TCoolGridView& view)
    : TControllerDelegate(std::move(eventName), 1), view_(&view) {}

void TStdGridEventWrapper::Sort(QObject* sender, const std::string& indexFields) {
  Ref<IParamValues> params = GridParams(sender);
  params->Set_AsString("Индекс", indexFields);
  Guarded([&] {
    // The refining event gets the same parameter object first, ahead of the sort listeners. Both
    // calls share one guard: an error while refining is shown and the sort listeners are not run.
    // With the view gone only the refining is left out.
    if (Ref<TCoolGridView> view = view_.Lock()) view->FireEvent(kRefineSort, params);
    Perform(params);
  });
}

void TStdGridEventWrapper::BuildFilterList(QObject* sender, const std::string& field,
                                           QStringList& list) {
  // Listeners work on a UTF-8 copy of the list through its address and may add, remove or change
  // lines. After the call the grid's list is rebuilt from that copy, so the lines have to be
  // edited in place.
  std::vector<std::string> lines;
  for (const QString& line : list) lines.push_back(Ucontrolclasses::ToUtf8(line));
  Ref<IParamValues> params = GridParams(sender);
  params->Set_AsString("Поле", field);
  params->Set_Value("Список", AddressOf(&lines));
  Guarded([&] { Perform(params); });
  list.clear();
  for (const std::string& line : lines) list << Ucontrolclasses::FromUtf8(line);
}

void TStdGridEventWrapper::FilterListClosed(QObject* sender, const std::string& field,
                                            const QStringList& list, int index) {
  // Built as in BuildFilterList, but one way only: the list is not copied back, so changes a
  // listener makes to it have no effect on the grid.
  std::vector<std::string> lines;
  for (const QString& line : list) lines.push_back(Ucontrolclasses::ToUtf8(line));
  Ref<IParamValues> params = GridParams(sender);
  params->Set_AsString("Поле", field);
  params->Set_Value("Список", AddressOf(&lines));
  params->Set_AsInteger("Индекс", index);
  Guarded([&] { Perform(params); });
}

void TStdGridEventWrapper::SetColumnFilter(QObject* sender, const std::string& filter) {
  Ref<IParamValues> params = GridParams(sender);
  params->Set_AsString("Фильтр", filter);
  Guarded([&] { Perform(params); });
}

void TGridKeyMissionEventWrapper::Handle(QObject* sender, int action, bool& handled) {
  Ref<IParamValues> params = GridParams(sender);
  params->Set_AsInteger("Действие", action);
  Guarded([&] { Perform(params); });
  // The incoming value is overwritten: the grid's action counts as handled only if a listener said
  // so.
  handled = params->Exists(P::Handled) && params->Get_AsBoolean(P::Handled);
}

void TGridKeyMissionEventWrapper::DoPerform(const Ref<IParamValues>& params) {
  params->Set_AsBoolean(P::Handled, false);
  for (const Ref<IController>& listener : std::vector<Ref<IController>>(Listeners())) {
    // Every listener gets a clone, so its changes stay hidden from the next one. Only the handled
    // flag is taken back, and only when true: answers of false, true, false give true.
    Ref<IParamValues> copy = params->CloneParams();
    listener->Perform(copy);
    if (copy->Exists(P::Handled) && copy->Get_AsBoolean(P::Handled))
      params->Set_AsBoolean(P::Handled, true);
  }
}

void TGridEventWrapper::Handle(QObject* sender, int& state, QFont& font, TColor& color,
                               TColor& panelColor) {
  Ref<IParamValues> params = GridParams(sender);
  params->Set_AsInteger("Состояние", state);
  // The font is changed in place through its address. State and colours are copied in as numbers
  // and read back after the call, so a value no listener touches returns as it came.
  params->Set_Value("Шрифт", AddressOf(&font));
  params->Set_AsInteger("Цвет", color);
  params->Set_AsInteger("ЦветПанели", panelColor);
  Guarded([&] { Perform(params); });
  state = params->Get_AsInteger("Состояние");
  color = params->Get_AsInteger("Цвет");
  panelColor = params->Get_AsInteger("ЦветПанели");
}

namespace {
//! The layout container of a grid: what it holds are grid tool buttons, which the grid lays out
//! over its titles with its own.
class TGridToolsContainer : public TLayoutContainer {
 public:
  explicit TGridToolsContainer(TCoolGrid* grid) : TLayoutContainer(grid, false), grid_(grid) {}
  void Add(const Ref<ILayoutControl>& control) override {
    if (!control) return;
    auto* button = qobject_cast<TGridToolButton*>(control->GetControl());
    // Checked before anything is added, so a control that is not a tool button, or a grid already
    // gone, leaves both the container and the grid as they were.
    if (!button || !grid_) throw EInvalidCast();
    TLayoutContainer::Add(control);
    grid_->AddToolButton(button);
  }

 private:
  QPointer<TCoolGrid> grid_;
};
}  // namespace

Ref<IInterface> TCoolGridView::ProvideInterface(const TGUID& iid) {
  // Uses the plain cast and not Grid(): a request for an interface should answer nil, or go on to
  // the base, when there is no grid, and not raise an error.
  auto* grid = qobject_cast<TCoolGrid*>(GetControl());
  if (iid == ICoolGrid::IID) return grid ? Ref<IInterface>(grid->Face()) : nullptr;
  if (iid == ILayoutContainer::IID && grid)
    return Ref<IInterface>(Ref<ILayoutContainer>(MakeRef<TGridToolsContainer>(grid)));
  return TControlCompositeView::ProvideInterface(iid);
}

// ---- Controllers -----------------------------------------------------------------------------

void TDisconnectGridFromData::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Грид"});
  const Variant value = params->Get_Value("Грид");
  if (IsNullValue(value) || !value.IsInterface()) return;
  Ref<IObject> object = Supports<IObject>(value.AsInterface());
  Ref<IViewControl> view = Supports<IViewControl>(value.AsInterface());
  auto* grid = view ? qobject_cast<TCoolGrid*>(view->GetControl()) : nullptr;
  auto* base = dynamic_cast<TBaseObject*>(object.get());
  if (!grid || !base) return;
  // Window handles need a form: a grid outside one stands under the hidden form meanwhile.
  QWidget* top = grid;
  while (top->parentWidget()) top = top->parentWidget();
  // Stays empty when the topmost parent is already a form. It is declared before restore on
  // purpose: locals end in reverse order, so the view mode is set back while the hidden form still
  // holds the grid.
  std::optional<Uviewfactories::TFictiveParentScope> scope;
  if (!top->inherits("TForm")) scope.emplace(top);
  const bool plane = grid->PlaneView();
  // Sets the view mode back on every way out, exceptions included. The guarded pointer covers a
  // grid that was deleted meanwhile.
  struct TRestorePlane {
    QPointer<TCoolGrid> Grid;
    bool Plane;
    ~TRestorePlane() {
      if (Grid) Grid->SetPlaneView(Plane);
    }
  } restore{grid, plane};
  grid->SetPlaneView(false);
  grid->reset();
  // Goes through the view's property, so that the view's data source lets go of the set as well
  // and not the grid alone.
  base->Set_PropValue(kDataset, Variant(0LL));
  grid->SetGroupedColumns({});
  if (const Ref<TGridColumns>& columns = grid->Columns()) {
    // Columns can be held elsewhere, for instance by a column adapter, so the sort mark is removed
    // from each one before the list is cleared.
    for (int i = 0; i < columns->Count(); ++i) columns->Items(i).SetTitleSortDirection(0);
    columns->Clear();
  }
  grid->ClearSort();
  grid->ColumnsChanged();
}

// Asks the view for its data set handle and counts the records of that set. -1 means there is no
// set, which keeps it apart from 0 for an empty one.
void TGetGridRecordCount::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Грид"});
  Ref<IObject> view = Supports<IObject>(params->Get_Value("Грид").AsInterface());
  auto* base = dynamic_cast<TBaseObject*>(view.get());
  if (!base) throw EInvalidCast();
  const int64_t handle = base->Get_PropValue(kDataset).AsInt64();
  Ref<TStaticSet> set = handle ? ObjectHandles::ResolveAs<TStaticSet>(handle) : nullptr;
  params->Set_AsInteger("ЧислоЗаписей", set ? set->RecordCount() : -1);
}

void TCoolGridSaveState::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, StateRequired());
  TCoolGrid* grid = GridOf(params);
  Ref<ILayer> layer = LayerOf(params);
  std::string mapping;
  // The column mapping is optional and sits one level down, inside the parameter set given as
  // context. No context or a nil one leaves the mapping empty, but an object that is not a
  // parameter set raises EInvalidCast.
  if (params->Exists("Контекст")) {
    const Variant context = params->Get_Value("Контекст");
    if (context.IsInterface() && context.AsInterface()) {
      Ref<IParamValues> values = Supports<IParamValues>(context.AsInterface());
      if (!values) throw EInvalidCast();
      if (values->Exists("МаппингКолонок")) mapping = values->Get_AsString("МаппингКолонок");
    }
  }
  // Comes after all the casts, so a wrong object is always reported, while a nil grid or layer
  // just saves nothing.
  if (!grid || !layer) return;
  Ucolumnstate::SaveGridState(*grid->Face(), *layer, BranchOf(params), mapping);
}

// Builds the branch from the same parameters as saving does, so a state saved with an extra branch
// is found only when that extra branch is given here too.
void TCoolGridLoadState::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, StateRequired());
  TCoolGrid* grid = GridOf(params);
  Ref<ILayer> layer = LayerOf(params);
  if (!grid || !layer) return;
  Ucolumnstate::LoadGridState(*grid->Face(), *layer, BranchOf(params));
}

// Same parameters and same branch rule as loading and saving, so it acts on the state stored under
// that one branch.
void TCoolGridResetState::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, StateRequired());
  TCoolGrid* grid = GridOf(params);
  Ref<ILayer> layer = LayerOf(params);
  if (!grid || !layer) return;
  Ucolumnstate::ResetGridState(*grid->Face(), *layer, BranchOf(params));
}

// ---- Registration ----------------------------------------------------------------------------

namespace Ugridview {

namespace {
// The one list of this view's controllers. Registration and the list of names are both made from
// it, so a new controller is added here and nowhere else.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TDisconnectGridFromData>(), Row<TGetGridRecordCount>(), Row<TCoolGridSaveState>(),
          Row<TCoolGridLoadState>(), Row<TCoolGridResetState>()};
}
}  // namespace

// Adds the view kind with the function that makes a view for a TCoolGrid. The controllers are not
// registered at this point: only their filler and the function giving their names are handed over.
void RegisterGridView() {
  Uviewkinds::AddViewKind({TCoolGridView::ViewName, "TCoolGrid", [](QWidget* control, bool owns) {
                             return Ref<TControlView>(MakeRef<TCoolGridView>(control, owns));
                           }});
  Uviewregistries::AddRegistryFiller("Ugridview::RegisterGridControllers", &RegisterGridControllers,
                                     &GridControllerNames);
}

void RegisterGridControllers() {
  Ucontrollerfactory::RegisterRows(ControllerRows());
}

TRegisteredNames GridControllerNames() {
  return Ucontrollerfactory::NamesOf(ControllerRows());
}

}  // namespace Ugridview

namespace {
// The grid view and its controllers are registered when the program loads the views library.
const Uuistartup::TUiStartupRow kGridViewRow{
    {"Ugridview::RegisterGridView", &Ugridview::RegisterGridView,
     [] { return std::vector<std::string>{"TCoolGrid"}; }}};
}  // namespace
