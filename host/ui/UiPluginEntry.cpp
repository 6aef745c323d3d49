// libquillon_gui.so: the windows of the quillon program, loaded by it at the first command that
// shows one. Loading it loads the UI libraries, whose start-up rows register their control and
// dialog classes; the entry table serves the program's window commands.
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "com-face/ui/ViewWafer.h"
#include "controllers/ControllerConnections.h"
#include "controllers/ObjectCache.h"
#include "host/UiPlugin.h"
#include "host/ui/EndingSignals.h"
#include "host/ui/HostMainWindow.h"
#include "layer-forms/AutoGroupOnGrid.h"
#include "layer-forms/GridLayerControllers.h"
#include "layer-forms/GridTotalsControllers.h"
#include "layer-forms/MasterDlg.h"
#include "layer-forms/UserInterfaces.h"
#include "layer-forms/ui/LayerHandbookForm.h"
#include "layer-forms/ui/LayerView.h"
#include "layer-forms/ui/UserInterfaceForms.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/ui/HandbookChoiceForm.h"
#include "layer-runtime/ui/LayerCalculatorForm.h"
#include "params/ParamViewControllers.h"
#include "params/ParamsPanelBinds.h"
#include "params/ParamsPanelModel.h"
#include "params/ParamsPanelResults.h"
#include "params/ParamsPanelRows.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/ParamInterfaces.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ParamsInspector.h"
#include "platform/ui/QtClipboard.h"
#include "platform/ui/QtModalHost.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStartup.h"
#include "views/AreaLayoutManager.h"
#include "views/ComponentsPanels.h"
#include "views/LayoutConstructor.h"
#include "views/LayoutDefs.h"
#include "views/MenuDefs.h"
#include "views/ViewRegistries.h"
#include "views/ui/ButtonViews.h"
#include "views/ui/ControlFactory.h"
#include "views/ui/GridView.h"
#include "views/ui/InspectorViews.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/MenuViews.h"
#include "views/ui/PanelControllers.h"
#include "views/ui/ViewFactories.h"
#include "views/ui/ViewKinds.h"
#include "workflow/StateButtons.h"
#include "workflow/ui/LinkFileView.h"

namespace {

//! The grid command's form options: sums, control check, both exchange menus, the settings
//! button, the paste of documents from the clipboard.
constexpr int kGridOptions = 0x14F;

//! The application of a window command, with SIGTERM and SIGINT ending it cleanly while it runs.
struct TWindowApplication {
  std::unique_ptr<QApplication> App;
  std::unique_ptr<Uendingsignals::TScope> Signals;
  //! The desktop's clipboard serves the process while the application runs.
  std::unique_ptr<TClipboardScope> Clipboard;
  QApplication* operator->() const { return App.get(); }
  QApplication& operator*() const { return *App; }
};

//! The application of a window command. Only a picture wanted: no screen is needed, and the
//! pointer is parked off every window, since the offscreen platform starts it at 10,10, where it
//! would hover the first tool button of a form and draw it raised in the picture.
TWindowApplication MakeWindowApplication(int& argc, char** argv, const std::string& screenshot) {
  if (!screenshot.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  TWindowApplication made;
  made.App = std::make_unique<QApplication>(argc, argv);
  made.Signals = std::make_unique<Uendingsignals::TScope>();
  made.Clipboard = std::make_unique<TClipboardScope>(Ref<IClipboard>(MakeRef<TQtClipboard>()));
  if (!screenshot.empty()) QCursor::setPos(-10000, -10000);
  return made;
}

//! An entry of the table whose outcome becomes the signal's exit code when SIGTERM or SIGINT
//! ended the window.
template <auto Entry>
struct TSignalAware;
template <class... Args, Uuiplugin::TUiOutcome (*Entry)(Args...)>
struct TSignalAware<Entry> {
  static Uuiplugin::TUiOutcome Run(Args... args) {
    Uuiplugin::TUiOutcome outcome = Entry(std::forward<Args>(args)...);
    if (const int code = Uendingsignals::ExitCode()) return {code, {}};
    return outcome;
  }
};

//! The picture in words: the titles of the shown columns, then the cell texts of the first
//! `rows` records (every record when negative), as the grid shows them ("|" between the cells);
//! a line under them counts the records left out.
void PrintShownColumns(TCoolGrid& grid, TStaticSet& data, std::ostream& out, int rows) {
  std::vector<TGridColumn*> shown;
  if (const Ref<TGridColumns>& columns = grid.Columns())
    for (int i = 0; i < columns->Count(); ++i)
      if (TGridColumn& column = columns->Items(i); column.Shown()) shown.push_back(&column);
  auto line = [&](auto text) {
    std::string joined;
    for (size_t i = 0; i < shown.size(); ++i) joined += (i ? " | " : "") + text(*shown[i]);
    out << joined << "\n";
  };
  line([](TGridColumn& c) { return c.TitleCaption(); });
  int printed = 0;
  for (data.First(); !data.Eof() && (rows < 0 || printed < rows); data.Next(), ++printed)
    line([](TGridColumn& c) { return c.DisplayText(); });
  if (const int left = data.RecordCount() - printed; left > 0)
    out << "… ещё строк: " << left << " из " << data.RecordCount() << " (все строки: --all)\n";
  // The lines under the data: fixed rows, then the bottom titles.
  const bool fixedRows = grid.Options() & kGridOptionFixedRows;
  const int lines = grid.BottomLines() - ((grid.Options() & kGridOptionFooter) ? 1 : 0);
  for (int i = 0; fixedRows && i < lines; ++i) {
    out << grid.BottomCaption(i) << ": ";
    line([i](TGridColumn& c) {
      return i < static_cast<int>(c.FixedRows().size()) ? c.FixedRows()[size_t(i)].Text : "";
    });
  }
  if (grid.Options() & kGridOptionFooter) {
    out << "Выделено: ";
    line([](TGridColumn& c) { return c.BottomTitleVisible() ? c.BottomTitle() : ""; });
  }
}

//! The title row as the grid draws it: per shown section its field, its title's lines (" / "
//! between them), its width and the width its widest shown cell's text asks.
void PrintDrawnTitles(TCoolGrid& grid, std::ostream& out) {
  out << "Заголовки грида:\n";
  QAbstractItemModel& model = grid.Model();
  const QFontMetrics metrics(grid.font());
  for (int section = 0; section < model.columnCount(); ++section) {
    if (grid.isColumnHidden(section)) continue;
    TGridColumn* column = grid.ColumnAt(section);
    const QString title = model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
    int widest = 0;
    for (int row = 0; row < model.rowCount(); ++row)
      widest =
          std::max(widest, metrics.horizontalAdvance(model.index(row, section).data().toString()));
    out << (column ? column->FieldName() : std::string()) << " | "
        << title.split('\n').join(" / ").toStdString() << " | " << grid.columnWidth(section)
        << " | " << widest << "\n";
  }
}

//! The rows a grid's report prints: the first ones, or all when asked.
int PrintedRows(const Uuiplugin::TGridRequest& request) {
  return request.AllRows ? -1 : Uuiplugin::kPrintedRows;
}

//! A view made by name through "System.Views", as interface metadata makes one.
Ref<IInterface> MakeNamedView(const std::string& name) {
  Ref<IDynamicObjectFactory> views = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uviewregistries::kViewsFactoryName));
  Ref<IView> view;
  if (!views || !views->CreateObjectGetItf(name, view) || !view)
    throw EBaseException("представление не создано: " + name);
  return Ref<IInterface>(view);
}

//! Decorates the grid as interface metadata does, through the registered controllers: the
//! changes coloured, a totals layer under the money columns, the sums of chosen rows, a column
//! filter with the reset-filter button, a context menu of the columns. Answers the views that
//! must live as long as the grid.
std::vector<Ref<IInterface>> DecorateGrid(const Uuiplugin::TGridRequest& request,
                                          TCoolGridView& gridView) {
  std::vector<Ref<IInterface>> kept;
  auto run = [](const char* name, std::initializer_list<std::pair<const char*, Variant>> values) {
    Ref<IParamValues> params = MakeRef<TParamValues>();
    for (const auto& [key, value] : values) params->Set_Value(key, value);
    Ucontrollersitf::CreateController(name)->Perform(params);
  };
  const Variant view(Ref<IInterface>(static_cast<IViewControl*>(&gridView)));
  const Variant layer(Ref<IInterface>(static_cast<ILayer*>(request.Layer.get())));
  if (!request.Interface.empty()) {
    Ref<IController> controller = Ucontrollersitf::CreateController(request.Interface);
    kept.push_back(Ref<IInterface>(controller));
    Ref<IParamValues> params = MakeRef<TParamValues>();
    params->Set_Value("Грид", view);
    params->Set_Value("Слой", layer);
    controller->Perform(params);
  }
  if (request.Tune) request.Tune(view.AsInterface());
  if (request.Changes) {
    request.Layer->GetContextParams()->SetValue("$LayerDocChanges.Data", Variant(true));
    run(THighlightChangesInGrid::RegisteredName, {{"Грид", view}, {"Слой", layer}});
  }
  if (!request.Totals.empty()) {
    // The totals layer named stands where the layer's own totals row stood.
    Ugridtotals::HideLayerTotals(gridView.Grid()->Face(),
                                 Ref<ILayer>(static_cast<ILayer*>(request.Layer.get())));
    Ref<ILayer> totals = request.Layer->GetLayersManager()->CreateLayer(Variant(request.Totals));
    dynamic_cast<TLayer&>(*totals).Open();
    run("Платформа.Слои.Грид.ПоказатьИтогиВГриде",
        {{"Грид", view}, {"Слой", Variant(Ref<IInterface>(totals))}, {"ГлавныйСлой", layer}});
  }
  if (!request.Select.empty()) {
    TCoolGrid* grid = gridView.Grid();
    grid->SetOptions(grid->Options() | TCoolGrid::goMultiSelect);
    for (int row : request.Select)
      grid->selectionModel()->select(grid->model()->index(row - 1, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    run("Платформа.Представления.Грид.ПересчитатьСуммуВыделенныхЗаписей",
        {{"Грид", view}, {"Таблица", layer}});
  }
  if (!request.FilterField.empty()) {
    Ref<IInterface> button = MakeNamedView("Платформа.Представления.Грид.КнопкаУправления");
    kept.push_back(button);
    run("Платформа.Представления.Грид.КнопкаСбросаФильтров",
        {{"Грид", view}, {"Кнопка", Variant(button)}});
    run("Платформа.Представления.Грид.УстановитьФильтрНаКолонку",
        {{"Грид", view},
         {"ИмяПоля", Variant(request.FilterField)},
         {"Фильтр", Variant(request.FilterText)}});
    run("Платформа.Представления.Грид.ВидимостьКнопкиСбросаФильтраНаГриде",
        {{"Грид", view}, {"Кнопка", Variant(button)}});
    const bool shown = !Supports<IViewControl>(button)->GetControl()->isHidden();
    std::cout << "Фильтр колонок: " << gridView.Grid()->ColumnFilter().toStdString() << "\n"
              << "Кнопка сброса фильтров: " << (shown ? "видна" : "скрыта") << "\n";
  }
  if (!request.ColumnMenu.empty()) {
    Ref<IInterface> menu = MakeNamedView(Umenudefs::kPopupMenuViewName);
    kept.push_back(menu);
    Supports<IObjectPropsAccessor>(menu)->SetValue("Имя", Variant(request.ColumnMenu));
    run("Платформа.Интерфейсы.Грид.ВызовКонтекстногоМенюКолонки",
        {{"Грид", view}, {"Меню", Variant(menu)}});
    std::string items;
    if (auto* control = qobject_cast<TMenuControl*>(Supports<IViewControl>(menu)->GetControl()))
      for (int i = 0; i < control->Items()->Count(); ++i)
        items += (i ? ", " : "") + control->Items()->Items(i)->Caption().toStdString();
    std::cout << "Меню колонок: " << items << "\n";
  }
  return kept;
}

//! The state buttons of a layer bound to a scheme on the form's tool bar; answers the bar's view
//! (nil for a layer without a scheme), which must live as long as the buttons.
Ref<IInterface> AddStateButtons(TfLayerView& form, const Uuiplugin::TGridRequest& request) {
  Ref<ILayerDescription> description = request.Layer->GetDescription();
  const std::string scheme =
      description ? Ustatebuttons::SchemeOfLayer(description->Alias()) : std::string();
  if (scheme.empty()) return nullptr;
  Ref<TToolBarView> bar = MakeRef<TToolBarView>(form.tbLayerView, false);
  Ucontrollersitf::CreateController(TAddStateButtonsController::RegisteredName)
      ->Perform(TParamValues::Create(
          {{"Слой", Ref<IInterface>(static_cast<ILayer*>(request.Layer.get()))},
           {"Представление", Ref<IInterface>(Ref<ICompositeView>(bar))},
           {"Грид", Ref<IInterface>(form.cgLayerView->Face())},
           {"СхемаДокументооборота", Variant(scheme)},
           {"ПутьККартинкам", Variant(std::string(Ustatebuttons::kButtonPicturesPath))}}));
  return Ref<IInterface>(Ref<ICompositeView>(bar));
}

//! The layer as a reference book in the selection dialog: a picture of it, or the ID chosen.
Uuiplugin::TUiOutcome ShowHandbook(const Uuiplugin::TGridRequest& request) {
  Ref<ILayerHandbookDialog> dialog =
      Supports<ILayerHandbookDialog>(Umodalhost::CreateDialog(kLayerHandbookDialogClass));
  if (!dialog) return {1, std::string("диалог не зарегистрирован: ") + kLayerHandbookDialogClass};
  Ref<TStaticSet> data = request.Layer->GetData();
  std::string failure;
  if (!request.Screenshot.empty()) {
    // The dialog is modal: it is drawn once it is up, then closed.
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<TForm*>(QApplication::activeModalWidget());
      if (!form) {
        failure = "окно выбора не показано";
        return;
      }
      QApplication::processEvents();
      QImage picture = form->grab().toImage();
      if (!picture.save(QString::fromStdString(request.Screenshot), "PNG"))
        failure = "снимок не записан: " + request.Screenshot;
      else
        std::cout << "Снимок записан: " << request.Screenshot << " (" << picture.width() << "×"
                  << picture.height() << ", записей: " << data->RecordCount() << ")\n";
      form->SetModalResult(mrCancel);
    });
  }
  Ref<IVariables> options;
  if (request.Multi) {
    options = CoVariables::Create();
    options->SetValue("MultiSelect", Variant(true));
  }
  const int result = dialog->ShowHandbookWithCaption(request.Layer, "Справочник", options);
  if (!failure.empty()) return {1, failure};
  if (!request.Screenshot.empty() || result != mrOK) return {0, {}};
  TField* id = data->FindField("ID");
  TField* mark = data->FindField("$Selection");
  if (!id) return {0, {}};
  if (!request.Multi || !mark) {
    std::cout << id->AsString() << "\n";
    return {0, {}};
  }
  // The marked records' IDs, in the book's order.
  std::string ids;
  for (data->First(); !data->Eof(); data->Next())
    if (!mark->IsNull() && mark->AsInteger() % 2 == 1)
      ids += (ids.empty() ? "" : ",") + id->AsString();
  std::cout << ids << "\n";
  return {0, {}};
}

//! The edit button of a field pressed on the grid's first row, as a user presses it: the choice
//! window the field's linked field opens is drawn into the screenshot (then closed without a
//! choice), or shown until the user closes it; afterwards the grid's rows are printed.
Uuiplugin::TUiOutcome ChooseInGrid(const Uuiplugin::TGridRequest& request, TCoolGrid& grid) {
  TGridColumn* column = grid.Columns() ? grid.Columns()->FindByFieldName(request.Choose) : nullptr;
  if (!column) return {1, "нет колонки поля " + request.Choose};
  Ref<TStaticSet> data = request.Layer->GetData();
  data->First();
  grid.SyncWithCursor();
  std::string failure;
  bool shown = false;
  if (!request.Screenshot.empty())
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<TForm*>(QApplication::activeModalWidget());
      if (!form) {
        failure = "окно выбора не показано";
        return;
      }
      shown = true;
      QApplication::processEvents();
      QImage picture = form->grab().toImage();
      if (!picture.save(QString::fromStdString(request.Screenshot), "PNG"))
        failure = "снимок не записан: " + request.Screenshot;
      else
        std::cout << "Снимок записан: " << request.Screenshot << " (" << picture.width() << "×"
                  << picture.height() << ", окно: " << form->windowTitle().toStdString() << ")\n";
      form->SetModalResult(mrCancel);
    });
  grid.EditButtonClick(*column);
  if (!failure.empty()) return {1, failure};
  if (!request.Screenshot.empty() && !shown) return {1, "окно выбора не показано"};
  PrintShownColumns(grid, *data, std::cout, PrintedRows(request));
  return {0, {}};
}

//! Asks before a window holding a layer's unsaved edits closes (save, discard, cancel).
class TCloseGuard : public QObject {
 public:
  TCloseGuard(QWidget* window, TLayer* layer, std::string caption)
      : window_(window), layer_(layer), caption_(std::move(caption)) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Close && layer_ &&
        Uhostmainwindow::LayerHoldsEdits(*layer_) &&
        !Uhostmainwindow::AskAboutEdits(layer_.get(), caption_)) {
      event->ignore();
      return true;
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
  Ref<TLayer> layer_;
  std::string caption_;
};

Uuiplugin::TUiOutcome ShowGrid(int& argc, char** argv, const Uuiplugin::TGridRequest& request) {
  const auto app = MakeWindowApplication(argc, argv, request.Screenshot);
  TModalHostScope modalHost(MakeRef<TQtModalHost>());
  Ulayercalculatorform::InstallLayerCalculatorForm();
  try {
    // A plain grid window fills as it reads; grouping, totals, chosen rows, filters, menus,
    // interfaces and choices are built over every row, which they read first.
    const bool filling = request.Read && !request.Handbook && request.Group.empty() &&
                         request.Totals.empty() && request.Select.empty() && !request.Changes &&
                         request.FilterField.empty() && request.ColumnMenu.empty() &&
                         request.Interface.empty() && request.Choose.empty();
    if (request.Read && !filling) request.Read();
    if (request.Handbook) return ShowHandbook(request);
    std::unique_ptr<QWidget> form{Ucontrolclasses::CreateControl("TForm", nullptr, nullptr)};
    Ucontrolclasses::SetControlProperty(form.get(), "Caption", request.Alias);
    form->resize(800, 500);
    // The layer grid form on the window: tool bar, navigator, sums and check where the layer has
    // them, the grid set up by the layer's customizer, the status panels.
    auto* view =
        qobject_cast<TfLayerView*>(Ucontrolclasses::CreateControl("TfLayerView", nullptr, nullptr));
    if (!view) return {1, "форма слоя не зарегистрирована: TfLayerView"};
    view->PlaceOn(form.get());
    view->SetLayer(request.Layer, kGridOptions);
    TCoolGrid* grid = view->cgLayerView;
    // Controllers reach the grid through its view, and its master-detail hot keys come with it.
    Ref<TCoolGridView> gridView = MakeRef<TCoolGridView>(grid, false);
    Ref<TStaticSet> data = request.Layer->GetData();
    // Grouped through the registered controller, as metadata groups a grid.
    Ref<IGroupingManager> grouping;
    if (!request.Group.empty()) {
      Ref<IParamValues> params = MakeRef<TParamValues>();
      params->Set_AsItf("Грид", Ref<IInterface>(static_cast<IViewControl*>(gridView.get())));
      Ucontrollersitf::CreateController(
          "Платформа.Представления.Грид.Группировка.СоздатьМенеджерГруппировок")
          ->Perform(params);
      grouping = params->Get_AsItf<IGroupingManager>("МенеджерГруппировки");
      if (!grouping) return {1, "менеджер группировки не создан"};
      grouping->SetGroupingColumns(request.Group);
      for (const std::string& line : Uautogroup::TopHeaderLines(*data)) std::cout << line << "\n";
      grouping->Engine().ExpandAll(*grid->Face());
    }
    const std::vector<Ref<IInterface>> decorations = DecorateGrid(request, *gridView);
    const Ref<IInterface> stateButtons = AddStateButtons(*view, request);
    // A window of its own: it saves, and asks before its edits would be lost.
    view->ShowSaveButton();
    TCloseGuard guard(form.get(), request.Layer.get(), request.Alias);
    form->show();
    if (filling && !view->ReadFilling(form.get(), request.Read)) return {0, {}};
    if (!request.Choose.empty()) return ChooseInGrid(request, *grid);
    if (request.Screenshot.empty()) return {app->exec(), {}};
    QApplication::processEvents();
    QImage picture = form->grab().toImage();
    if (!picture.save(QString::fromStdString(request.Screenshot), "PNG"))
      return {1, "снимок не записан: " + request.Screenshot};
    std::cout << "Снимок записан: " << request.Screenshot << " (" << picture.width() << "×"
              << picture.height() << ", записей: " << data->RecordCount() << ")\n";
    PrintShownColumns(*grid, *data, std::cout, PrintedRows(request));
    std::cout << "Представление: " << TCoolGridView::ViewName
              << " (событий: " << TCoolGridView::EventNames().size() << ")\n";
    std::string bar;
    for (const std::string& name : view->ShownToolBarControls()) bar += " " + name;
    std::cout << "Панель:" << bar << "\n";
    std::cout << "Строка состояния:";
    for (int i = 0; i < view->sbLayer->PanelCount(); ++i)
      std::cout << " [" << view->sbLayer->PanelText(i).toStdString() << "]";
    std::cout << "\n";
    // The pictures beside the rows (the side pictures of the records), as the rows' headers draw
    // them: the row, from 1, and the picture's hint.
    std::cout << "Картинки строк:";
    const TStaticSetModel& model = grid->Model();
    for (int row = 0; row < model.rowCount(); ++row) {
      const QVariant icon = model.headerData(row, Qt::Vertical, Qt::DecorationRole);
      if (!icon.canConvert<QIcon>() || icon.value<QIcon>().isNull()) continue;
      std::cout << " [" << row + 1 << ": "
                << model.headerData(row, Qt::Vertical, Qt::ToolTipRole).toString().toStdString()
                << "]";
    }
    std::cout << "\n";
    return {0, {}};
  } catch (const std::exception& e) {
    return {1, e.what()};
  }
}

//! Types a text into a cell of the grid as a user types it: the cell made current, its editor
//! opened, the characters and Enter sent as key presses; the row is stored as leaving it stores
//! it. Raises naming what it cannot find.
void TypeIntoCell(TCoolGrid& grid, TStaticSet& data,
                  const Uuiplugin::TTruncTableRequest::TCell& cell) {
  if (cell.Row > data.RecordCount())
    throw EBaseException("--set: в таблице нет строки " + std::to_string(cell.Row) +
                         " (строк: " + std::to_string(data.RecordCount()) + ")");
  Ref<TGridColumns> columns = grid.Columns();
  int at = -1;
  for (int i = 0; columns && i < columns->Count(); ++i)
    if (Text::SameText(columns->Items(i).FieldName(), cell.Column)) at = i;
  if (at < 0) throw EBaseException("--set: в гриде нет колонки " + cell.Column);
  const QModelIndex index = grid.Model().index(cell.Row - 1, at);
  grid.setCurrentIndex(index);
  grid.edit(index);
  QApplication::processEvents();
  QWidget* editor = grid.indexWidget(index);
  if (!editor) editor = QApplication::focusWidget();
  auto* line = editor ? (qobject_cast<QLineEdit*>(editor) ? qobject_cast<QLineEdit*>(editor)
                                                          : editor->findChild<QLineEdit*>())
                      : nullptr;
  if (!line) throw EBaseException("--set: ячейка " + cell.Column + " не редактируется");
  line->selectAll();
  for (const QChar c : QString::fromStdString(cell.Text)) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(line, &press);
  }
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(line, &enter);
  QApplication::processEvents();
  if (data.State() == dsEdit || data.State() == dsInsert) data.Post();
}

Uuiplugin::TUiOutcome ShowTruncTable(int& argc, char** argv,
                                     const Uuiplugin::TTruncTableRequest& request) {
  // Offscreen always: the command draws the form, it never shows a window.
  const auto app = MakeWindowApplication(argc, argv, "offscreen.png");
  TModalHostScope modalHost(MakeRef<TQtModalHost>());
  try {
    std::unique_ptr<QWidget> form{Ucontrolclasses::CreateControl("TForm", nullptr, nullptr)};
    Ucontrolclasses::SetControlProperty(form.get(), "Caption", request.Alias);
    form->resize(1800, 360);
    auto* view =
        qobject_cast<TfLayerView*>(Ucontrolclasses::CreateControl("TfLayerView", nullptr, nullptr));
    if (!view) return {1, "форма слоя не зарегистрирована: TfLayerView"};
    view->PlaceOn(form.get());
    view->SetLayer(request.Layer, kGridOptions);
    TCoolGrid* grid = view->cgLayerView;
    form->show();
    QApplication::processEvents();
    // The columns fit the rows they show, the reference's names among them.
    grid->FitToFirstRows();
    TStaticSet& data = *request.Layer->GetData();
    for (const auto& cell : request.Typed) TypeIntoCell(*grid, data, cell);
    if (!request.Typed.empty() && request.AfterTyped) request.AfterTyped();
    if (request.Screenshot.empty()) return {0, {}};
    data.First();
    QApplication::processEvents();
    QImage picture = form->grab().toImage();
    if (!picture.save(QString::fromStdString(request.Screenshot), "PNG"))
      return {1, "снимок не записан: " + request.Screenshot};
    std::cout << "Снимок записан: " << request.Screenshot << " (" << picture.width() << "×"
              << picture.height() << ", записей: " << data.RecordCount() << ")\n";
    PrintShownColumns(*grid, data, std::cout, Uuiplugin::kPrintedRows);
    PrintDrawnTitles(*grid, std::cout);
    return {0, {}};
  } catch (const std::exception& e) {
    return {1, e.what()};
  }
}

Uuiplugin::TUiOutcome ShowFiles(int& argc, char** argv, const Uuiplugin::TFilesRequest& request) {
  const auto app = MakeWindowApplication(argc, argv, request.Screenshot);
  TModalHostScope modalHost(MakeRef<TQtModalHost>());
  try {
    // The viewer as the attach controller makes it: the class its library registered.
    std::unique_ptr<QWidget> made{
        Ucontrolclasses::CreateControl(Uattachedfiles::kViewerClass, nullptr, nullptr)};
    auto* viewer = qobject_cast<TfLinkFileView*>(made.get());
    if (!viewer)
      return {1, std::string("окно не зарегистрировано: ") + Uattachedfiles::kViewerClass};
    if (request.Screenshot.empty()) {
      viewer->Execute(request.Document, request.Rights, request.Check);
      return {0, {}};
    }
    viewer->Load(request.Document, request.Rights, request.Check);
    viewer->show();
    QApplication::processEvents();
    QImage picture = viewer->grab().toImage();
    if (!picture.save(QString::fromStdString(request.Screenshot), "PNG"))
      return {1, "снимок не записан: " + request.Screenshot};
    std::cout << "Снимок записан: " << request.Screenshot << " (" << picture.width() << "×"
              << picture.height() << ")\n";
    // The rows as the grid shows them: the visible fields' labels, then each file.
    TStaticSet& files = *viewer->cgFiles->DataSet();
    auto line = [&](auto text) {
      std::string joined;
      for (int i = 0; i < files.FieldCount(); ++i)
        if (files.Fields(i)->Visible())
          joined += (joined.empty() ? "" : " | ") + text(*files.Fields(i));
      std::cout << joined << "\n";
    };
    line([](TField& f) { return f.DisplayLabel(); });
    for (files.First(); !files.Eof(); files.Next()) line([](TField& f) { return f.AsString(); });
    std::cout << "Кнопки:";
    for (QPushButton* button : {viewer->btnAttach, viewer->btnDetach, viewer->btnReject,
                                viewer->btnSave, viewer->btnClose})
      std::cout << " [" << button->text().toStdString()
                << (button->isEnabled() ? "" : " (недоступна)") << "]";
    std::cout << "\n";
    return {0, {}};
  } catch (const std::exception& e) {
    return {1, e.what()};
  }
}

//! A property value as one line of text.
std::string ValueText(const Variant& value) {
  if (value.IsArray()) {
    std::string joined;
    for (const Variant& item : value.Array().Items)
      joined += (joined.empty() ? "" : ", ") + VarToStrDef(item, "?");
    return "[" + joined + "]";
  }
  if (value.IsInterface()) return value.AsInterface() ? "<объект>" : "<нет>";
  return VarToStrDef(value, "");
}

//! The view of a name, made through the object factory ("System.Views" serves view kinds and
//! control classes); nil when no registry serves it.
Ref<IView> ResolveView(const std::string& name) {
  Ref<IView> view;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>(name, view)) return nullptr;
  return view;
}

//! Lays `control` out from the stored layout `name` ("System.LayoutsDef") with the area
//! constructor over "System.Layouts" (when it is registered: without it the items are made and
//! added, nothing is placed) and the control source "Фабрика" (any name "System.Views" serves)
//! storing into the control.
//! Answers the error ("" when laid out).
std::string LayOut(QWidget* control, const std::string& name, Ref<ILayoutContainer>& container) {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  Ref<IObjectFactory> defs = root->FindChild(Ulayoutdefs::kLayoutsDefFactoryName);
  Ref<ILayoutDescription> description;
  if (!defs || !defs->CreateObjectGetItf(name, description)) return "раскладка не найдена: " + name;
  container = Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(control, true));
  if (!container) return "элемент управления не может содержать другие: " + name;
  auto factory = MakeRef<TFactoryControlSource>();
  factory->SetControlStorage(MakeRef<TContainerControlStorage>(control));
  auto sources = MakeRef<TLayoutControlsManager>();
  sources->SetControlSource("Фабрика", factory);
  Ref<ILayoutFactory> layouts = Supports<ILayoutFactory>(root->FindChild("System.Layouts"));
  MakeRef<TAreaLayoutConstructor>(layouts, Ref<ILayoutControlsManager>(sources))
      ->BuildLayout(container, description, true);
  return {};
}

//! Creates the buttons of the tool-panel group `group` the way a stored pipeline does: the
//! group's model as "Модель" and the backing as "Подложка" of
//! "Платформа.Интерфейсы.ПанелиИнструментов.СоздатьПредставление". The backing is the tool bar
//! of the view's layout, laid out as a tool bar, when the layout has one; else the view itself.
//! `keep` holds the tool bar's view while the window lives. Answers the error ("" when none).
std::string InjectPanels(const Ref<IView>& view, QWidget* control, const std::string& group,
                         Ref<IView>& keep) {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  Ref<IObjectFactory> groups = root->FindChild(Ucomponentspanels::kGroupsFactoryName);
  if (!groups) return "нет реестра " + std::string(Ucomponentspanels::kGroupsFactoryName);
  Ref<IInterface> model = groups->CreateObject(group);
  Ref<IView> backing = view;
  QToolBar* bar = control ? control->findChild<QToolBar*>() : nullptr;
  const Uviewkinds::TViewKind* barKind =
      Uviewkinds::FindViewKind("Платформа.Представления.ПанельИнструментов");
  Ref<ILayoutFactory> layouts = Supports<ILayoutFactory>(root->FindChild("System.Layouts"));
  if (bar && barKind && layouts) {
    Ref<TControlView> barView = barKind->Maker(bar, false);
    barView->Init();
    Ref<ILayoutContainer> container =
        Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(bar, true));
    if (container)
      container->SetLayout(
          layouts->GetLayoutManager("Платформа.Представления.РаскладчикПанелиИнструментов"));
    backing = Ref<IView>(barView);
    keep = backing;
  }
  Ref<IController> inject =
      Ucontrollersitf::CreateController(TComponentPanelsInjectController::RegisteredName);
  inject->Perform(TParamValues::Create(
      {{"Модель", Variant(model)}, {"Подложка", Variant(Ref<IInterface>(backing))}}));
  return {};
}

//! One line per control below `parent` (widgets of registered control classes; the parts Qt
//! makes inside a control are left out): depth, Latin name, class, bounds.
void PrintControls(QWidget* parent, int depth) {
  for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    const std::string cls = Ucontrolclasses::ControlClassName(child);
    if (!Ucontrolclasses::ControlClassRegistered(cls)) continue;
    const QRect r = child->geometry();
    std::cout << "  " << depth << " " << child->objectName().toStdString() << " " << cls << " "
              << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << "\n";
    PrintControls(child, depth + 1);
  }
}

Uuiplugin::TUiOutcome ShowView(int& argc, char** argv, const Uuiplugin::TViewRequest& request) {
  const auto app = MakeWindowApplication(argc, argv, request.Screenshot);
  TModalHostScope modalHost(MakeRef<TQtModalHost>());
  try {
    Ref<IView> view = ResolveView(request.Name);
    if (!view) return {1, "Представление не найдено: " + request.Name};
    Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(view);
    for (const auto& [name, value] : request.Properties) {
      if (!props) return {1, "представление " + request.Name + " не имеет свойств"};
      props->SetValue(name, Variant(value));
    }
    for (const auto& [name, value] : request.Values) {
      if (!props) return {1, "представление " + request.Name + " не имеет свойств"};
      props->SetValue(name, value);
    }
    // The control in a form, docked to fill it; a form is shown as it is.
    Ref<IViewControl> viewControl = Supports<IViewControl>(view);
    QWidget* control = viewControl ? viewControl->GetControl() : nullptr;
    std::unique_ptr<QWidget> form;
    QWidget* shown = control;
    if (!control || !control->inherits("TForm")) {
      form.reset(Ucontrolclasses::CreateControl("TForm", nullptr, nullptr));
      Ucontrolclasses::SetControlProperty(form.get(), "Caption", request.Name);
      shown = form.get();
    }
    // At least the size the control needs (a document frame needs a page); a form keeps the
    // size it is made with.
    if (form)
      shown->resize(QSize(320, 120).expandedTo(control ? control->minimumSizeHint() : QSize()));
    if (control && form) {
      Ucontrolclasses::SetControlProperty(
          control, "Parent", Variant::FromPointer(reinterpret_cast<intptr_t>(form.get())));
      Ucontrolclasses::SetControlProperty(control, "Align", alClient);
    }
    Ref<ILayoutContainer> container;
    if (!request.Layout.empty()) {
      if (!control) return {1, "представление " + request.Name + " не имеет элемента управления"};
      if (std::string error = LayOut(control, request.Layout, container); !error.empty())
        return {1, error};
    }
    Ref<IView> panelsBar;
    if (!request.Panels.empty()) {
      // The buttons are placed once the view is laid out and shown, as an interface does.
      shown->show();
      QApplication::processEvents();
      if (std::string error = InjectPanels(view, control, request.Panels, panelsBar);
          !error.empty())
        return {1, error};
      // The bar may have grown with its buttons: the view's layout places it again.
      if (container) container->DoLayout();
    }
    shown->show();
    QApplication::processEvents();
    if (Ref<IObject> object = Supports<IObject>(view))
      std::cout << "Вид: " << object->GetClass()->ClassName() << "\n";
    std::cout << "Свойства:\n";
    if (props) {
      Ref<IList> records = props->GetPropNames();
      for (int i = 0; i < records->Size(); ++i) {
        Ref<IParamValues> record = Supports<IParamValues>(records->Get(i));
        if (!record) continue;
        std::cout << "  " << record->Get_AsString(Ucorecollection::accPropParams[0]) << " ("
                  << record->Get_AsInteger(Ucorecollection::accPropParams[1])
                  << ") = " << ValueText(record->Get_Value(Ucorecollection::accPropParams[2]))
                  << "\n";
      }
    }
    std::cout << "События:\n";
    if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(view)) {
      Ref<IList> events = points->EnumConnectionPoints();
      for (int i = 0; i < events->Size(); ++i)
        if (Ref<IParamValues> record = Supports<IParamValues>(events->Get(i)))
          std::cout << "  " << record->Get_AsString("Name") << "\n";
    }
    if (container) {
      std::cout << "Элементы:\n";
      PrintControls(control, 1);
      std::cout << "Области:\n";
      if (auto* areas = dynamic_cast<TAreaLayoutManager*>(container->GetLayout().get()))
        for (const auto& area : areas->Areas()) std::cout << "  " << area->Name() << "\n";
    }
    if (request.Screenshot.empty()) return {app->exec(), {}};
    QImage picture = shown->grab().toImage();
    if (!picture.save(QString::fromStdString(request.Screenshot), "PNG"))
      return {1, "снимок не записан: " + request.Screenshot};
    std::cout << "Снимок записан: " << request.Screenshot << " (" << picture.width() << "×"
              << picture.height() << ", представление " << request.Name << ")\n";
    return {0, {}};
  } catch (const std::exception& e) {
    return {1, e.what()};
  }
}

//! "Применить" of a panel: the variables the panel gives, printed one a line, reopen the layer,
//! whose row count is printed.
void ApplyFilter(const Uuiplugin::TParamsRequest& request, const Ref<IVariables>& vars,
                 TfLayerView& view) {
  for (int i = 0; vars && i < vars->Count(); ++i)
    std::cout << vars->GetName(i) << " = " << ValueText(vars->GetValueByIndex(i)) << "\n";
  request.Layer->Open(Ref<IInterface>(vars), false);
  view.SetLayer(request.Layer, kGridOptions);
  std::cout << "строк: " << request.Layer->GetData()->RecordCount() << "\n";
}

//! The modal host of a panel whose rows are chosen from the command line: the choice window the
//! next edit button opens gets its records at the positions given (from 1) chosen and confirmed,
//! as a user would; any other request, and every one after, goes to the host it wraps.
class TChoosingModalHost : public TInterfacedObject, public IModalHost {
 public:
  explicit TChoosingModalHost(Ref<IModalHost> next) : next_(std::move(next)) {}
  //! The positions the next choice window takes.
  void Expect(std::vector<int> rows) {
    rows_ = std::move(rows);
    shown_ = false;
    active_ = true;
    error_.clear();
  }
  //! The press is over: requests go to the wrapped host again.
  void Done() { active_ = false; }
  //! Whether a choice window was shown since Expect, and what went wrong in it.
  bool Shown() const { return shown_; }
  const std::string& Error() const { return error_; }

  int Execute(const TModalRequest& request) override {
    auto* adapter = dynamic_cast<TFormModalAdapter*>(request.Form.get());
    TForm* form = adapter ? adapter->Form() : nullptr;
    if (!active_) return next_ ? next_->Execute(request) : mrCancel;
    if (request.Kind != TModalKind::Form || !form || rows_.empty()) {
      // What the press says instead of a choice (an error of the row's handler) is its outcome.
      if (error_.empty()) error_ = request.Text;
      return mrCancel;
    }
    shown_ = true;
    const std::vector<int> rows = std::exchange(rows_, {});
    try {
      if (auto* book = qobject_cast<TfLayerHandbookForm*>(form))
        ChooseInBook(*book, rows);
      else if (auto* choice = qobject_cast<TfHandbookChoiceForm*>(form))
        ChooseInList(*choice, rows);
      else
        error_ = "окно \"" + request.Text + "\" не является окном выбора";
    } catch (const std::exception& e) {
      error_ = e.what();
    }
    if (!error_.empty()) return mrCancel;
    const int result = adapter->GetModalResult();
    if (result == mrNone) error_ = "окно \"" + request.Text + "\" не закрылось выбором";
    return result == mrNone ? mrCancel : result;
  }

 private:
  //! Whether every position is a record of `count`; else the error names the first that is not.
  bool InRange(const std::vector<int>& rows, int count) {
    for (int row : rows)
      if (row < 1 || row > count) {
        error_ = "нет записи " + std::to_string(row) + " (записей: " + std::to_string(count) + ")";
        return false;
      }
    return true;
  }
  //! A layer's reference book: one position is the current record; several are marked.
  void ChooseInBook(TfLayerHandbookForm& book, const std::vector<int>& rows) {
    TCoolGrid& grid = *book.View()->cgLayerView;
    TStaticSet& data = *grid.DataSet();
    if (!InRange(rows, data.RecordCount())) return;
    if (rows.size() > 1 && !book.MultiSelect()) {
      error_ = "окно выбора принимает одну запись";
      return;
    }
    for (int row : rows) {
      data.SetRecNo(row);
      grid.SyncWithCursor();
      if (rows.size() > 1) book.ToggleCurrent();
    }
    book.tbOK->click();
  }
  //! A classifier's record choice: the rows selected in its grid.
  void ChooseInList(TfHandbookChoiceForm& choice, const std::vector<int>& rows) {
    QAbstractItemModel* model = choice.cgChoice->model();
    if (!InRange(rows, model->rowCount())) return;
    auto flags = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    for (int row : rows) {
      choice.cgChoice->selectionModel()->select(model->index(row - 1, 0), flags);
      flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    }
    choice.btnOK->click();
  }

  Ref<IModalHost> next_;
  std::vector<int> rows_;
  bool shown_ = false, active_ = false;
  std::string error_;
};

//! The window of a built panel: the texts typed into its rows; with a layer the panel above
//! "Применить" and the layer's grid, the variables of `variables` filtering the layer; the picture
//! when asked for, else the window until it closes.
Uuiplugin::TUiOutcome RunPanelWindow(QApplication& app, QWidget* form,
                                     TParamsObjectInspector* inspector,
                                     const Uuiplugin::TParamsRequest& request,
                                     const std::function<Ref<IVariables>()>& variables) {
  if (!request.Chosen.empty()) {
    auto chooser = MakeRef<TChoosingModalHost>(Umodalhost::GetModalHost());
    TModalHostScope scope{Ref<IModalHost>(chooser)};
    for (const auto& [tab, rows] : request.Chosen) {
      chooser->Expect(rows);
      std::string error = Uinspectorviews::PressEditButton(*inspector, tab);
      QApplication::processEvents();
      chooser->Done();
      if (error.empty()) error = chooser->Error();
      if (error.empty() && !chooser->Shown()) error = "строка " + tab + " не открыла окно выбора";
      if (!error.empty()) return {1, error};
    }
  }
  for (const auto& [tab, text] : request.Typed) {
    const std::string error = Uinspectorviews::TypeIntoRow(*inspector, tab, text);
    if (!error.empty()) return {1, error};
  }
  const int panelHeight = std::max(120, 24 * inspector->Count() + 40);
  TfLayerView* layerView = nullptr;
  QPushButton* apply = nullptr;
  std::string applyError;
  if (request.Layer) {
    Ucontrolclasses::SetControlProperty(inspector, "Align", alTop);
    inspector->resize(800, panelHeight - 40);
    QWidget* bar = Ucontrolclasses::CreateControl("TPanel", nullptr, form);
    if (!bar) return {1, "класс элемента не зарегистрирован: TPanel"};
    Ucontrolclasses::SetControlProperty(bar, "Align", alTop);
    bar->resize(800, 36);
    apply = new QPushButton(QStringLiteral("Применить"), bar);
    apply->move(8, 4);
    layerView =
        qobject_cast<TfLayerView*>(Ucontrolclasses::CreateControl("TfLayerView", nullptr, nullptr));
    if (!layerView) return {1, "форма слоя не зарегистрирована: TfLayerView"};
    layerView->PlaceOn(form);
    layerView->SetLayer(request.Layer, kGridOptions);
    // The panel's variables become the layer's restriction, as a filter panel hands them on. No
    // exception may cross Qt's signal: what fails is kept and reported as the outcome.
    QObject::connect(apply, &QPushButton::clicked, [&, view = QPointer(layerView)] {
      if (!view) return;
      try {
        ApplyFilter(request, variables(), *view);
      } catch (const std::exception& e) {
        applyError = e.what();
        // In a window the user clicked: said at once, the window stays.
        if (request.Typed.empty() && request.Chosen.empty())
          std::cerr << "quillon: " << applyError << "\n";
      }
    });
    form->resize(800, panelHeight + 320);
  } else {
    form->resize(480, panelHeight);
  }
  form->show();
  QApplication::processEvents();
  if (apply && !(request.Typed.empty() && request.Chosen.empty())) {
    apply->click();
    QApplication::processEvents();
    if (!applyError.empty()) return {1, applyError};
    // Typing scrolled to each row: the picture shows the panel from its first row.
    inspector->scrollToTop();
    QApplication::processEvents();
  }
  if (request.Screenshot.empty()) return {app.exec(), {}};
  QImage picture = form->grab().toImage();
  if (!picture.save(QString::fromStdString(request.Screenshot), "PNG"))
    return {1, "снимок не записан: " + request.Screenshot};
  std::cout << "Снимок записан: " << request.Screenshot << " (" << picture.width() << "×"
            << picture.height() << ")\n";
  return {0, {}};
}

//! A form holding a panel view's inspector over its whole client area; nil when the view is none.
template <class Inspector>
std::unique_ptr<QWidget> PanelForm(const char* panelName, const std::string& caption,
                                   Ref<IView>& view, Inspector*& inspector) {
  view = ResolveView(panelName);
  Ref<IViewControl> viewControl = Supports<IViewControl>(view);
  inspector = viewControl ? qobject_cast<Inspector*>(viewControl->GetControl()) : nullptr;
  if (!inspector) return nullptr;
  std::unique_ptr<QWidget> form{Ucontrolclasses::CreateControl("TForm", nullptr, nullptr)};
  Ucontrolclasses::SetControlProperty(form.get(), "Caption", caption);
  Ucontrolclasses::SetControlProperty(inspector, "Parent",
                                      Variant::FromPointer(reinterpret_cast<intptr_t>(form.get())));
  Ucontrolclasses::SetControlProperty(inspector, "Align", alClient);
  return form;
}

//! The first parameter panel of an assembly's model: the view's row-adding events reach the row
//! builders through the assembly's stored connections, the model is announced to the view, and
//! the panel's stored bind ties every row to its parameter through the rows' binds.
Uuiplugin::TUiOutcome ShowAssemblyPanel(QApplication& app, const Ref<IParamsConstraint>& model,
                                        const Uuiplugin::TParamsRequest& request) {
  const char* panelName = "Платформа.Представления.ПанельПараметров";
  Ref<IView> view;
  TParamsObjectInspector* inspector = nullptr;
  std::unique_ptr<QWidget> form = PanelForm(panelName, request.Name, view, inspector);
  if (!form) return {1, std::string("Представление не найдено: ") + panelName};
  const Ref<IInterface> viewItf(view);
  // The builders stay connected, and the rows tied, as long as the panel is shown.
  struct TRelease {
    Ref<IList> Made;
    Ref<IObjectsBind> Panel;
    ~TRelease() {
      if (Ref<IObject> panel = Supports<IObject>(Panel)) panel->Finalize();
      Ucontrollerconnections::DisconnectControllers(Made, false, "");
    }
  } release{Uparamspanel::ConnectAssemblyHandlers(request.Name, viewItf), nullptr};
  Ucontrollersitf::CreateController(TBuildParamsViewFromModel::RegisteredName)
      ->Perform(TParamValues::Create(
          {{"Модель", Variant(Ref<IInterface>(model))}, {"Представление", Variant(viewItf)}}));
  release.Panel = Uparamspanelbinds::TieRows(model, viewItf);
  inspector->expandAll();
  inspector->SetSplitSize(220);
  std::cout << "Панель: " << request.Name << "\n";
  for (int i = 0; i < inspector->Count(); ++i) {
    TParamsProperty* row = inspector->Property(i);
    std::cout << std::string(2 * (row->Level() + 1), ' ') << row->Caption() << ": "
              << (row->EditStyle() & Uparamsinspector::Bit(Uparamsinspector::ebsCheck)
                      ? (row->GetCheckState() ? "[x]" : "[ ]")
                      : row->GetValue())
              << "\n";
  }
  return RunPanelWindow(app, form.get(), inspector, request, [&] {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Модель", Variant(Ref<IInterface>(model))}, {"Представление", Variant(viewItf)}});
    Ucontrollersitf::CreateController(TReadParamsFromModelVules::RegisteredName)->Perform(params);
    return Supports<IVariables>(params->Get_Value("Параметры").AsInterface());
  });
}

Uuiplugin::TUiOutcome ShowParams(int& argc, char** argv, const Uuiplugin::TParamsRequest& request) {
  const auto app = MakeWindowApplication(argc, argv, request.Screenshot);
  TModalHostScope modalHost(MakeRef<TQtModalHost>());
  try {
    if (Ref<IParamsConstraint> model = Supports<IParamsConstraint>(request.Collection))
      return ShowAssemblyPanel(*app, model, request);
    const char* panelName = "Платформа.Представления.ПанельПараметровНовая";
    Ref<IView> view;
    TParamsObjectInspectorEx* inspector = nullptr;
    std::unique_ptr<QWidget> form = PanelForm(panelName, request.Name, view, inspector);
    if (!form) return {1, std::string("Представление не найдено: ") + panelName};
    // The binds of the rows live as long as the panel is shown.
    auto binds = MakeRef<TObjectCache>();
    struct TRelease {
      Ref<TObjectCache> Binds;
      ~TRelease() { Binds->Clear(); }
    } release{binds};
    Ucontrollersitf::CreateController(
        "Платформа.ПараметрыОграничений.ПостроитьПараметрыДляПредставления")
        ->Perform(TParamValues::Create(
            {{"ПараметрыОграничений", Variant(request.Collection)},
             {"Представление", Variant(Ref<IInterface>(view))},
             {"Кэш", Variant(Ref<IInterface>(Ref<IObjectCache>(binds.get())))}}));
    // A parameter the collection gets later has its row at the end of this panel.
    Ref<IConstraintParams> collection = Supports<IConstraintParams>(request.Collection);
    if (collection) {
      collection->SetValue("Представление", Variant(Ref<IInterface>(view)));
      collection->SetValue("КэшСвязей", Variant(Ref<IInterface>(Ref<IObjectCache>(binds.get()))));
    }
    // Every row open, so that the picture shows the children too.
    inspector->expandAll();
    // A layer parameter is given a layer by its alias, then its row is expanded as a user
    // expanding it would: the layer's fields come as its children.
    Uuiplugin::TParamsRequest rest = request;
    rest.Typed.clear();
    std::vector<Ref<IParamDescription>> expanded;
    for (const auto& [tab, text] : request.Typed) {
      const Variant held = collection ? collection->GetValue(tab) : Variant::Null();
      Ref<IParamDescription> param =
          held.IsInterface() ? Supports<IParamDescription>(held.AsInterface()) : nullptr;
      const Variant bound = binds->Get(std::string("DetailBind") + tab);
      Ref<IObjectsBind> bind =
          bound.IsInterface() ? Supports<IObjectsBind>(bound.AsInterface()) : nullptr;
      TParamsProperty* row = inspector->FindProperty(tab);
      if (!param || !param->GetHasSubParams() || !bind || !row) {
        rest.Typed.emplace_back(tab, text);
        continue;
      }
      Ucontrollersitf::CreateController(TSetValueParamLayerByAliasController::RegisteredName)
          ->Perform(TParamValues::Create(
              {{"Параметр", Variant(Ref<IInterface>(param))},
               {"Алиас", Variant(text)},
               {"Представление", Variant(Ref<IInterface>(bind->Get_Obj("Представление")))}}));
      row->SetCollapsed(true);
      row->SetCollapsed(false);
      inspector->expandAll();
      expanded.push_back(param);
    }
    inspector->SetSplitSize(220);
    std::cout << "Панель: " << request.Name << "\n";
    for (const Ref<IParamDescription>& param : expanded) {
      std::cout << param->GetName() << ":\n";
      Ref<IList> children = param->GetChildList();
      for (int i = 0; children && i < children->Size(); ++i)
        if (Ref<IParamDescription> child = Supports<IParamDescription>(children->Get(i)))
          std::cout << "  " << child->GetName() << " (" << child->GetCaption() << ")\n";
    }
    return RunPanelWindow(*app, form.get(), inspector, rest, [&] {
      Ref<IParamValues> params =
          TParamValues::Create({{"ПараметрыОграничений", Variant(request.Collection)}});
      Ucontrollersitf::CreateController("Платформа.ПараметрыОграничений.ПолучитьРезультат")
          ->Perform(params);
      return Supports<IVariables>(params->Get_Value("Результат").AsInterface());
    });
  } catch (const std::exception& e) {
    return {1, e.what()};
  }
}

//! The modal host of a picture: a form, a file or folder dialog or a question is drawn into a PNG
//! and closed (cancelled).
class TPictureModalHost : public TInterfacedObject, public IModalHost {
 public:
  explicit TPictureModalHost(std::string file) : file_(std::move(file)) {}
  int Execute(const TModalRequest& request) override {
    if (request.Kind == TModalKind::OpenFile || request.Kind == TModalKind::SaveFile ||
        request.Kind == TModalKind::SelectDir) {
      // A file or folder dialog, drawn as the Qt host shows it and cancelled.
      std::unique_ptr<QFileDialog> dialog = MakeFileDialog(request);
      Draw(*dialog);
      return mrCancel;
    }
    if (request.Kind == TModalKind::MessageBox || request.Kind == TModalKind::MessageDialog) {
      // A question, drawn as the Qt host shows it and answered as its escape answers it: Cancel
      // where it has one, else No, else OK.
      std::vector<std::pair<QPushButton*, int>> buttons;
      std::unique_ptr<QMessageBox> box = MakeMessageBox(request, buttons);
      // The first question is the picture; later ones are answered alike without drawing.
      if (!questionDrawn_) Draw(*box);
      questionDrawn_ = true;
      switch (request.Buttons) {
        case mbYesNo:
          return mrNo;
        case mbOK:
          return mrOK;
        default:
          return mrCancel;
      }
    }
    auto* adapter = dynamic_cast<TFormModalAdapter*>(request.Form.get());
    TForm* form = adapter ? adapter->Form() : nullptr;
    if (request.Kind != TModalKind::Form || !form)
      throw EUnexpectedModal("TPictureModalHost",
                             std::string("Нет формы для снимка: ") + ModalKindName(request.Kind),
                             "Execute");
    Draw(*form);
    return mrCancel;
  }
  bool Saved() const { return saved_; }
  const QImage& Picture() const { return picture_; }

 private:
  //! Shows the window, draws it into the screenshot and hides it again.
  void Draw(QWidget& window) {
    window.show();
    QApplication::processEvents();
    picture_ = window.grab().toImage();
    saved_ = picture_.save(QString::fromStdString(file_), "PNG");
    window.hide();
  }

  std::string file_;
  QImage picture_;
  bool saved_ = false;
  bool questionDrawn_ = false;
};

// The modal host of a window command: the Qt one on a screen, else one drawing the first modal
// window into the screenshot (`picture`).
Ref<IModalHost> ModalHostFor(const std::string& screenshot, Ref<TPictureModalHost>& picture) {
  if (screenshot.empty()) return Ref<IModalHost>(MakeRef<TQtModalHost>());
  picture = MakeRef<TPictureModalHost>(screenshot);
  return Ref<IModalHost>(picture);
}

Uuiplugin::TUiOutcome ShowInterface(int& argc, char** argv,
                                    const Uuiplugin::TInterfaceRequest& request) {
  const auto app = MakeWindowApplication(argc, argv, request.Screenshot);
  Ref<TPictureModalHost> picture;
  TModalHostScope modalHost(ModalHostFor(request.Screenshot, picture));
  try {
    // On a screen the window shows at once: the interface starts in it and fills as its model's
    // rows are read (a picture shows the interface once it has started).
    Ref<IUserInterfaceForm> form;
    auto closed = std::make_shared<bool>(false);
    std::optional<Uuserinterfaces::TStartScope> filling;
    if (!picture) {
      form = Supports<IUserInterfaceForm>(
          Umodalhost::CreateDialog(Uuserinterfaces::kInterfaceFormClass));
      if (QWidget* window = form ? form->GetControl() : nullptr) {
        form->SetBounds(request.Name, 100, 100, 800, 500);
        window->setWindowModality(Qt::ApplicationModal);
        window->show();
        QApplication::processEvents();
        filling.emplace(Uuserinterfaceforms::FillingStart(window, window, {}, closed));
      }
    }
    Ref<IUserInterface> ui;
    bool made = false;
    try {
      made = Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(request.Name, ui);
    } catch (const EClassNotSupported&) {
      made = false;
    }
    filling.reset();
    if (!made || !ui) return {1, "Интерфейс с именем \"" + request.Name + "\" не зарегистрирован"};
    // Finalized whatever happens: no controller stays connected to its objects.
    struct TFinalize {
      Ref<IUserInterface> Ui;
      ~TFinalize() {
        if (Ref<IObject> object = Supports<IObject>(Ui)) object->Finalize();
      }
    } finalize{ui};
    // Closed while it was read: the user is done with it.
    if (*closed) return {0, {}};
    auto* declared = dynamic_cast<TStdUserInterface*>(ui.get());
    if (form && declared) {
      declared->ShowModalOn(form, request.Name);
    } else {
      if (form) form->GetControl()->hide();
      ui->ShowModal(request.Name);
    }
    if (!picture) return {0, {}};
    if (!picture->Saved()) return {1, "снимок не записан: " + request.Screenshot};
    std::cout << "Снимок записан: " << request.Screenshot << " (" << picture->Picture().width()
              << "×" << picture->Picture().height() << ", интерфейс " << request.Name << ")\n";
    return {0, {}};
  } catch (const std::exception& e) {
    return {1, e.what()};
  }
}

//! The modal host of the workplace: while the form opens, its messages go to the console and are
//! counted; once the window is worked, everything goes to the window host (nil: the console).
class TWorkplaceModalHost : public TInterfacedObject, public IModalHost {
 public:
  explicit TWorkplaceModalHost(Ref<IModalHost> windows) : windows_(std::move(windows)) {}
  int Execute(const TModalRequest& request) override {
    if (opening_ && request.Kind == TModalKind::ShowMessage) {
      ++messages_;
      return console_->Execute(request);
    }
    return windows_ ? windows_->Execute(request) : console_->Execute(request);
  }
  int Messages() const { return messages_; }
  //! The form is open: its messages go where the window's go.
  void Opened() { opening_ = false; }
  //! A form is opened again as the program starts: its messages are counted.
  void Reopening() { opening_ = true; }

 private:
  Ref<IModalHost> windows_;
  Ref<IModalHost> console_ = MakeRef<TConsoleModalHost>(std::cin, std::cout, false);
  int messages_ = 0;
  bool opening_ = true;
};

//! The layer-panel workplace: the panel object fills the window's panel from the layer's fields,
//! the inputs are typed in, and the layer's grid, opened with the panel's conditions, takes the
//! client area. Prints the conditions set and the rows.
class TLayerPanelWorkplace {
 public:
  TLayerPanelWorkplace(TWorkplaceWindow& window, const Uuiplugin::TWorkplaceRequest& request) {
    window.Project()->SetHostProject(GetLayersManager()->GetProject());
    object_ = Ucomobj::CreateOleObject(Ulayerstlb::LayersTypeLibrary()->ProgID("spLayer"));
    item_ = Supports<IProjectItem>(object_);
    if (!item_) throw EInvalidCast("spLayer: объект не является элементом проекта");
    Variant result;
    Ucomerr::OleCheck(
        item_->Set_Project(Ref<IInterface>(static_cast<IProjectManager*>(window.Project().get()))));
    Ucomerr::OleCheck(item_->ExecAction(paInit, Variant(0), result));
    Ucomobj::CallMethod(object_, "AddParams",
                        {TDispArg(Variant(request.LayerPanel)), TDispArg(Variant("*")),
                         TDispArg(Variant("$Layer")), TDispArg(Variant(0)), TDispArg(Variant(0))});
    for (const std::string& input : request.PanelInputs) {
      const size_t eq = input.find('=');
      const std::string name = "$Layer." + input.substr(0, eq);
      window.TypeIntoPanel(name, input.substr(eq + 1));
    }
    Ref<IVariables> vars =
        Supports<IVariables>(Ucomobj::GetProperty(object_, "Condition").AsInterface());
    for (int i = 0; vars && i < vars->Count(); ++i) {
      const std::string name = vars->GetName(i);
      const Variant value = vars->GetValueByIndex(i);
      const std::string text = value.IsNull() || value.IsEmpty() ? "" : value.AsString();
      // An operator is shown with the value it applies to.
      const std::string suffix = ".Ограничение";
      const bool op = name.size() > suffix.size() &&
                      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
      const Variant of = op ? vars->GetValue(name.substr(0, name.size() - suffix.size())) : value;
      if (text.empty() || of.IsNull() || of.IsEmpty() || of.AsString().empty()) continue;
      std::cout << name << " = " << text << "\n";
    }
    layer_ = GetLayersManager()->CreateLayer(Variant(request.LayerPanel));
    Ulayersman::OpenLayer(layer_, vars, false);
    std::cout << "строк: " << layer_->GetData()->RecordCount() << "\n";
    form_.reset(Ucontrolclasses::CreateControl("TForm", nullptr, nullptr));
    auto* view =
        qobject_cast<TfLayerView*>(Ucontrolclasses::CreateControl("TfLayerView", nullptr, nullptr));
    if (!view) throw EBaseException("workplace", "форма слоя не зарегистрирована: TfLayerView", "");
    view->PlaceOn(form_.get());
    view->SetLayer(layer_, kGridOptions);
    window.ShowWidget(form_.release(), QString::fromStdString(request.LayerPanel));
    window.ShowParamsPanel();
  }
  ~TLayerPanelWorkplace() {
    Variant result;
    if (item_) item_->ExecAction(paDone, Variant(0), result);
  }

 private:
  Ref<IDispatch> object_;
  Ref<IProjectItem> item_;
  Ref<ILayer> layer_;
  std::unique_ptr<QWidget> form_;
};

//! `--form`: the form of a library of forms in a tab, its panel rows typed in, its primary
//! action run once and the page asked for made current.
void OpenFormOfLibrary(TWorkplaceWindow& window, const Uuiplugin::TWorkplaceRequest& request) {
  window.OpenFormWithInputs(request.Form, request.Interface, request.PanelInputs);
  Ref<IProjectItem> form = window.Form();
  if (!request.Page.empty() &&
      !Uhostmainwindow::ShowFormPage(Supports<IViewControl>(form)->GetControl(), request.Page))
    throw EBaseException("workplace", "у формы нет страницы «" + request.Page + "»", "");
}

//! One line per data grid of the current tab's form: its name, rows and visible column titles.
void PrintFormGrids(TWorkplaceWindow& window) {
  Ref<IProjectItem> form = window.Form();
  Ref<IViewControl> view = Supports<IViewControl>(form);
  QWidget* control = view ? view->GetControl() : nullptr;
  if (!control) return;
  for (TCoolGrid* grid : control->findChildren<TCoolGrid*>()) {
    const Ref<TStaticSet>& data = grid->DataSet();
    if (!data || grid->objectName().isEmpty()) continue;
    std::cout << grid->objectName().toStdString() << ": строк "
              << (data->Active() ? data->RecordCount() : 0) << "; колонки:";
    const QAbstractItemModel* model = grid->model();
    const char* separator = " ";
    for (int column = 0; column < model->columnCount(); ++column) {
      if (grid->isColumnHidden(column)) continue;
      std::cout << separator << model->headerData(column, Qt::Horizontal).toString().toStdString();
      separator = ", ";
    }
    std::cout << "\n";
  }
}

Uuiplugin::TUiOutcome ShowWorkplace(int& argc, char** argv,
                                    const Uuiplugin::TWorkplaceRequest& request) {
  const auto app = MakeWindowApplication(argc, argv, request.Screenshot);
  auto host = MakeRef<TWorkplaceModalHost>(
      request.Screenshot.empty() ? Ref<IModalHost>(MakeRef<TQtModalHost>()) : nullptr);
  TModalHostScope modalHost{Ref<IModalHost>(host)};
  try {
    auto window = std::make_unique<TWorkplaceWindow>();
    // The window's forms reach the system's services (layers manager, rights, settings) through
    // its project.
    window->Project()->SetHostProject(GetLayersManager()->GetProject());
    std::unique_ptr<TLayerPanelWorkplace> panel;
    if (!request.LayerPanel.empty()) {
      panel = std::make_unique<TLayerPanelWorkplace>(*window, request);
    } else {
      if (!request.List.empty()) window->OpenList(request.List);
      // On a desktop the user finds the window as he left it (a picture shows what was asked);
      // its kept tabs, and the interface asked for, open once it shows and fill as they are read.
      if (request.Screenshot.empty()) window->RestoreSize();
      if (!request.Form.empty()) {
        OpenFormOfLibrary(*window, request);
      } else if (!request.Interface.empty() && !request.Screenshot.empty()) {
        window->OpenNamed(request.Interface, {});
      }
      if (request.List.empty() && request.Interface.empty() && request.Form.empty())
        window->statusBar()->showMessage(
            "Рабочее место не задано: укажите --list ИМЯ или настройку "
            "\"Платформа.Интерфейсы.РабочееМестоПоУмолчанию\" в \"Платформа.Свойства\"");
    }
    // A form that could not show what it was asked for said so; the window is not worked.
    if (host->Messages() > 0) {
      window->FinishWithoutSaving();
      return {1, {}};
    }
    host->Opened();
    // The size its content asks for (the grids' columns, within an ordinary screen), or the one
    // the user left it at.
    if (!window->SizeKept()) window->resize(window->sizeHint());
    window->show();
    QApplication::processEvents();
    if (request.Screenshot.empty()) {
      // A kept tab that no longer opens says why in the window, which stays (a layer removed
      // since must not lock its user out of the workplace); the interface asked for on the
      // command line is opened last, as the current tab, and one that cannot open ends the
      // program as before the window showed.
      if (!panel) window->RestoreTabs();
      if (!panel && request.Form.empty() && !request.Interface.empty()) {
        host->Reopening();
        window->OpenNamed(request.Interface, {});
        if (host->Messages() > 0) {
          window->FinishWithoutSaving();
          return {1, {}};
        }
        host->Opened();
        if (!window->SizeKept()) window->resize(window->sizeHint());
      }
      // A signal that came while the tabs were read found no loop to end: it ends the program
      // here, as it would have ended the loop.
      if (Uendingsignals::Received()) {
        window->FinishWithoutSaving();
        return {0, {}};
      }
      QApplication::exec();
      // Ended by a signal: nothing is asked or saved; the forms are finished as they are.
      window->FinishWithoutSaving();
      return {0, {}};
    }
    // The picture in words: the menus the forms handed the window, the list, the tabs.
    for (const std::string& line : window->MenuLines()) std::cout << line << "\n";
    if (window->ListForm()) std::cout << "Список рабочего места: " << request.List << "\n";
    if (!request.Form.empty()) PrintFormGrids(*window);
    for (int i = 0; i < window->Documents()->count(); ++i) {
      std::cout << "Вкладка: " << window->Documents()->tabText(i).toStdString();
      if (QToolBar* bar = window->DocumentToolBar(i)) {
        std::cout << " | панель:";
        for (QAction* action : bar->actions())
          if (!action->isSeparator() && !action->text().isEmpty())
            std::cout << " [" << action->text().toStdString() << "]";
      }
      std::cout << "\n";
    }
    const QImage picture = window->grab().toImage();
    const bool saved = picture.save(QString::fromStdString(request.Screenshot), "PNG");
    window->FinishWithoutSaving();
    if (!saved) return {1, "снимок не записан: " + request.Screenshot};
    std::cout << "Снимок записан: " << request.Screenshot << " (" << picture.width() << "×"
              << picture.height() << ", рабочее место";
    if (!request.Interface.empty()) std::cout << ", интерфейс " << request.Interface;
    if (!request.Form.empty()) std::cout << ", форма " << request.Form;
    if (!request.LayerPanel.empty()) std::cout << ", панель параметров слоя " << request.LayerPanel;
    std::cout << ")\n";
    return {0, {}};
  } catch (const std::exception& e) {
    return {1, e.what()};
  }
}

Uuiplugin::TUiOutcome ShowWizard(int& argc, char** argv,
                                 const Uuiplugin::TInterfaceRequest& request) {
  const auto app = MakeWindowApplication(argc, argv, request.Screenshot);
  Ref<TPictureModalHost> picture;
  TModalHostScope modalHost(ModalHostFor(request.Screenshot, picture));
  try {
    // As metadata does: the controller that creates a wizard by name.
    Ref<IParamValues> params = TParamValues::Create({{"ИмяМастера", Variant(request.Name)}});
    Ucontrollersitf::CreateController(TMasterDlgCreate::RegisteredName)->Perform(params);
    Ref<IMasterDlg> wizard = params->Get_AsItf<IMasterDlg>("Мастер");
    params = nullptr;
    if (!wizard) return {1, "Мастер с именем \"" + request.Name + "\" не зарегистрирован"};
    const int steps = wizard->StepCount();
    wizard->ShowMasterModal();
    wizard = nullptr;  // the last reference: the wizard and what it built go
    if (!picture) return {0, {}};
    if (!picture->Saved()) return {1, "снимок не записан: " + request.Screenshot};
    std::cout << "Снимок записан: " << request.Screenshot << " (" << picture->Picture().width()
              << "×" << picture->Picture().height() << ", шаг " << (steps > 0 ? 1 : 0) << " из "
              << steps << ")\n";
    return {0, {}};
  } catch (const std::exception& e) {
    return {1, e.what()};
  }
}

std::vector<Uuiplugin::TUiClassCheck> CheckStartup() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QApplication> app;
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "quillon";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  std::vector<Uuiplugin::TUiClassCheck> checks;
  for (const Uuistartup::TUiRegistration& row : Uuistartup::UiRegistrations()) {
    std::vector<std::string> names;
    if (row.Names) names = row.Names();
    if (names.empty()) checks.push_back({row.Name, {}, false, {}});
    for (const std::string& name : names) {
      Uuiplugin::TUiClassCheck check{
          row.Name, name, Ucontrolclasses::ControlClassRegistered(name), {}};
      try {
        std::unique_ptr<QWidget> control{Ucontrolclasses::CreateControl(name, nullptr, nullptr)};
        if (control) check.MadeAs = Ucontrolclasses::ControlClassName(control.get());
      } catch (const std::exception&) {
      }
      checks.push_back(std::move(check));
    }
  }
  return checks;
}

bool DialogClassRegistered(const std::string& className) {
  return Umodalhost::DialogClassRegistered(className);
}

const void* ObjectRegistry() {
  return Uglobalvars::ObjectFactory().get();
}

//! A console command's work in an application of widgets: with a screenshot, the first modal
//! form, file dialog or folder dialog it shows is drawn into it and answers mrCancel (the work
//! goes on as after a cancel).
Uuiplugin::TUiOutcome RunWithForms(int& argc, char** argv, const std::string& screenshot,
                                   const std::function<int()>& body) {
  const auto app = MakeWindowApplication(argc, argv, screenshot);
  Ref<TPictureModalHost> picture;
  TModalHostScope modalHost(ModalHostFor(screenshot, picture));
  const int code = body();
  if (!picture) return {code, {}};
  if (picture->Picture().isNull()) return {1, "окно не показано: снимок не записан"};
  if (!picture->Saved()) return {1, "снимок не записан: " + screenshot};
  std::cout << "Снимок записан: " << screenshot << " (" << picture->Picture().width() << "×"
            << picture->Picture().height() << ")\n";
  return {code, {}};
}

const Uuiplugin::TUiPlugin kPlugin{Uuiplugin::Version,
                                   TSignalAware<ShowGrid>::Run,
                                   TSignalAware<ShowView>::Run,
                                   TSignalAware<ShowParams>::Run,
                                   TSignalAware<ShowFiles>::Run,
                                   TSignalAware<ShowInterface>::Run,
                                   TSignalAware<ShowWorkplace>::Run,
                                   CheckStartup,
                                   DialogClassRegistered,
                                   ObjectRegistry,
                                   TSignalAware<ShowWizard>::Run,
                                   TSignalAware<RunWithForms>::Run,
                                   TSignalAware<ShowTruncTable>::Run};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Uuiplugin::TUiPlugin* QuillonUiPlugin() {
  return &kPlugin;
}
