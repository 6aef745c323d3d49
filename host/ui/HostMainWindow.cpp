/*
 * Hosts the workplace: a main window whose tabs carry forms and layer grids, with a dock for the
 * workplace list and a dock for the parameter panel. TWorkplaceProject is the object a form gets
 * through Set_Project; its interface methods hand the forms' requests for menus, buttons and
 * status panels on to the window. A name given to OpenNamed is sorted into a layer, a form class
 * or an interface, and ends as a tab with a TDocument record in tabs_. Pending edits are settled
 * by ResolveEdits before a tab is closed by the user; RemoveDocument then ends the form without
 * asking. Menus, tool bar and status bar are rebuilt from stored state on a change, not patched in
 * place.
 */
#include "host/ui/HostMainWindow.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "com-face/ui/ViewWafer.h"
#include "host/ui/EndingSignals.h"
#include "layer-forms/UserInterfaces.h"
#include "layer-forms/WorkplaceControllers.h"
#include "layer-forms/ui/LayerView.h"
#include "layer-forms/ui/UserInterfaceForms.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/com/ComServer.h"
#include "platform/com/InterfaceQuery.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/Logging.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"
#include "views/ui/ButtonViews.h"
#include "workflow/StateButtons.h"

using Ucontrolclasses::FromUtf8;

// ---- TWorkplaceProject -------------------------------------------------------------------------

TWorkplaceWindow& TWorkplaceProject::Window() {
  // The project object can outlive the window, since forms hold references to it. The window is
  // therefore looked up at each call, and the interface methods do that inside SafeCall, which
  // returns the outcome as an HRESULT.
  if (!window_) throw EControlGone("TWorkplaceWindow", "Окно уже закрыто", "IProjectManager");
  return *window_;
}

// Answers in a fixed order: the parameter panel, then the panel object, then whatever host_
// offers. Asking for IID_IspLayer has a side effect, since PanelObject makes the object on the
// first request and brings the parameter dock into view. Once the window is gone both of these
// requests fall through to host_, and without a host the answer is null.
Ref<IInterface> TWorkplaceProject::ProvideInterface(const TGUID& iid) {
  TWorkplaceWindow* window = window_.data();
  if (window && iid == IParamsCollection::IID)
    return Ref<IInterface>(static_cast<IParamsCollection*>(window->ParamsPanel().get()));
  if (window && iid == Ulayerstlb::IID_IspLayer) return window->PanelObject();
  Ref<IInterface> answer;
  return host_ && Ucomobj::QueryInterface(host_, iid, answer) == 0 ? answer : nullptr;
}

HRESULT TWorkplaceProject::AddToolButtons(TButtonList* buttons) {
  return SafeCall([&] { Window().ShowButtons(buttons); });
}

HRESULT TWorkplaceProject::RemoveToolButtons(TButtonList* buttons) {
  return SafeCall([&] { Window().HideButtons(buttons); });
}

HRESULT TWorkplaceProject::SetMenu(const Ref<IProjectItem>& item, const Variant& menu,
                                   int& handle) {
  // Handle 0 makes InstallMenu give out a new handle, which the form must keep for UpdateMenu and
  // RemoveMenu.
  return SafeCall([&] { handle = Window().InstallMenu(item, menu, 0); });
}

HRESULT TWorkplaceProject::UpdateMenu(const Ref<IProjectItem>& item, const Variant& menu,
                                      int handle) {
  // The handle must be one that SetMenu gave out and RemoveMenu has not taken back, otherwise
  // InstallMenu throws.
  return SafeCall([&] { Window().InstallMenu(item, menu, handle); });
}

HRESULT TWorkplaceProject::RemoveMenu(const Variant& handle) {
  return SafeCall([&] { Window().RemoveMenu(handle.AsInteger()); });
}

HRESULT TWorkplaceProject::SetStatusBar(const Variant& panels) {
  return SafeCall([&] { Window().ShowPanels(panels); });
}

// The result is emptied first, so a code that is neither of the two below does nothing and answers
// with an empty value. The refresh is only queued by RefreshForm: the call returns before the form
// has been read again. The resolving of edits runs at once, and its true or false becomes the
// result.
HRESULT TWorkplaceProject::PerformAction(int code, const Variant&, Variant& result) {
  result = Variant();
  return SafeCall([&] {
    if (code == paRefreshWorkplace) Window().RefreshForm();
    if (code == paResolvePendingEdits) result = Window().ResolvePendingEdits();
  });
}

// ---- TWorkplaceWindow --------------------------------------------------------------------------

namespace {

// Takes an index in the array's own bounds and subtracts the low bound to reach the stored item:
// with a low bound of 1, index 3 reads Items[2]. The index must lie within the bounds, and the
// reference returned is valid only as long as the array it points into.
const Variant& Element(const Variant& array, int index) {
  return array.Array().Items[static_cast<size_t>(index - array.ArrayLowBound())];
}

//! Adds the items of an item array to a menu; a chosen item runs `choose` with its command.
void FillMenu(QMenu* menu, const Variant& items, const std::function<void(int)>& choose) {
  // An empty or scalar value means there are no items, so the menu stays as it is.
  if (!items.IsArray()) return;
  for (int i = items.ArrayLowBound(); i <= items.ArrayHighBound(); ++i) {
    const Variant& item = items.Array().Items[static_cast<size_t>(i - items.ArrayLowBound())];
    // The fields of an item, as read here: 0 caption, 1 kind, 2 state, 3 command, 4 image list
    // handle, 5 image index, 6 sub-items. A state of -1 leaves the item out together with its
    // sub-items, as BuildMenuBar does for the top level.
    const int state = Element(item, 2).AsInteger();
    if (state == -1) continue;
    const QString caption = FromUtf8(VarToStr(Element(item, 0)));
    if (caption == "-") {
      menu->addSeparator();
      continue;
    }
    // An item whose field 6 is an array becomes a submenu, and its own command is not connected to
    // anything. The recursion passes the same `choose` down, so a command from any depth arrives
    // in one place.
    const Variant& subItems = Element(item, 6);
    if (subItems.IsArray()) {
      QMenu* sub = menu->addMenu(caption);
      // The state is compared with the whole kGrayed mask instead of being tested for non-zero:
      // should the mask have several bits, an item with only some of them set stays enabled.
      sub->setEnabled((state & Umenuexport::kGrayed) != Umenuexport::kGrayed);
      FillMenu(sub, subItems, choose);
      continue;
    }
    QAction* action = menu->addAction(caption);
    const bool checked = (state & Umenuexport::kChecked) != 0;
    // An ordinary item that is not checked is not made checkable, so choosing it does not put a
    // mark on it by itself. A mark comes from the state the form sends, through a new UpdateMenu.
    action->setCheckable(checked || Element(item, 1).AsInteger() == Umenuexport::kRadioCheck);
    action->setChecked(checked);
    action->setEnabled((state & Umenuexport::kGrayed) != Umenuexport::kGrayed);
    if (TImageList* images = TImageList::FromHandle(Element(item, 4).AsInt64()))
      action->setIcon(images->Icon(Element(item, 5).AsInteger()));
    const int command = Element(item, 3).AsInteger();
    // The callback and the command number are captured by value, because the handler runs long
    // after this loop and its variables are gone. With the menu as context, the connection ends
    // when the menu does.
    QObject::connect(action, &QAction::triggered, menu, [choose, command] { choose(command); });
  }
}

}  // namespace

namespace {

//! The buttons a tool bar made for its actions with captions are drawn framed, as buttons: a
//! tool bar's own buttons are flat until the pointer is over them, and a caption alone then reads
//! as a label. Buttons of a picture alone stay flat.
void FrameCaptionedButtons(QToolBar& bar) {
  if (bar.toolButtonStyle() == Qt::ToolButtonIconOnly) return;
  // Only buttons the bar made itself qualify: a widget placed on the bar, such as the navigator,
  // fails the cast or has another default action. The function works on what stands on the bar at
  // the moment, so it has to be called after the actions are added.
  for (QAction* action : bar.actions())
    if (auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(action));
        button && !action->isSeparator() && !action->text().isEmpty() &&
        button->defaultAction() == action)
      button->setAutoRaise(false);
}

}  // namespace

// The project object is made in the initialiser, before the body, because the parameter panel is
// given it below. It gets the window's bare pointer, and later calls find out through Window()
// whether the window still exists.
TWorkplaceWindow::TWorkplaceWindow() : project_(MakeRef<TWorkplaceProject>(this)) {
  setObjectName("TWorkplaceWindow");
  setWindowTitle("Quillon");
  toolBar_ = addToolBar("Инструменты");
  toolBar_->setObjectName("ToolBar");
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolBar_->setMovable(false);
  toolBar_->setVisible(false);
  // The first call of statusBar() creates the bar, so the window has one from the start, even
  // before a form sends panels.
  statusBar();
  documents_ = new QTabWidget(this);
  documents_->setObjectName("Documents");
  documents_->setTabsClosable(true);
  documents_->setDocumentMode(true);
  setCentralWidget(documents_);
  // An exception must not leave a slot and pass through Qt's event loop, so the handlers in this
  // window that run forms' code catch it and show it as a message.
  connect(documents_, &QTabWidget::tabCloseRequested, this, [this](int index) {
    try {
      CloseDocument(index);
    } catch (const std::exception& e) {
      Ucontrolclasses::ShowException(e);
    }
  });
  // The index is -1 once the last tab is gone. DocumentName then gives an empty string and the
  // title falls back to the plain program name; the same happens for a tab that has no TDocument
  // record.
  connect(documents_, &QTabWidget::currentChanged, this, [this](int index) {
    const std::string name = DocumentName(index);
    setWindowTitle(name.empty() ? QString("Quillon") : "Quillon — " + documents_->tabText(index));
  });
  // The workplace list: hidden until a list is opened.
  listDock_ = new QDockWidget("Рабочее место", this);
  listDock_->setObjectName("ListDock");
  listDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);
  addDockWidget(Qt::LeftDockWidgetArea, listDock_);
  listDock_->setVisible(false);
  // The parameter panel: its fixed rows are there from the start, as the filters expect them.
  paramsDock_ = new QDockWidget("Параметры", this);
  paramsDock_->setObjectName("ParamsDock");
  auto* inspector = new TParamsObjectInspector(paramsDock_);
  inspector->setObjectName("ParamsPanel");
  paramsDock_->setWidget(inspector);
  addDockWidget(Qt::LeftDockWidgetArea, paramsDock_);
  paramsDock_->setVisible(false);
  params_ = MakeRef<THostParamsPanel>(inspector);
  params_->SetProject(Ref<IInterface>(static_cast<IProjectManager*>(project_.get())));
  params_->AddFixedRows();
  // There is no list yet at this point, so only the window's own menu is added; OpenList rebuilds
  // the bar later with the menu of entries.
  AddWindowMenu();
  resize(900, 600);
}

void TWorkplaceWindow::ShowParamsPanel() {
  paramsDock_->setVisible(true);
  resizeDocks({paramsDock_}, {320}, Qt::Horizontal);
}

// Shares the height between the two left docks, and does nothing unless both are in use.
// isHidden() is asked and not isVisible(), because in a window not yet shown no dock is visible,
// while isHidden() still tells which of them were switched on. In that case the split is only
// marked as pending, and showEvent carries it out.
void TWorkplaceWindow::SplitLeftDocks() {
  if (listDock_->isHidden() || paramsDock_->isHidden()) return;
  splitPending_ = !isVisible();
  if (!splitPending_) resizeDocks({listDock_, paramsDock_}, LeftDockHeights(), Qt::Vertical);
}

QList<int> TWorkplaceWindow::LeftDockHeights() const {
  // The list asks for the height of its blocks (every block is one height) and what surrounds
  // them: the dock's title and the frames, measured once the dock is laid out. It never takes
  // more than the panel gets, since the panel's rows are the work while the list only opens it;
  // past that it scrolls.
  const bool laidOut = listDock_->isVisible() && paramsDock_->isVisible();
  // The blocks of all the trees in the list are added up. Until the docks are laid out, the
  // surroundings are estimated from the font height, and the total height is taken as 600.
  int blocks = 0;
  int chrome = fontMetrics().height() + 16;
  if (QWidget* control = listDock_->widget())
    for (TBlockTree* tree : control->findChildren<TBlockTree*>()) {
      blocks += tree->BlockCount() * tree->BlockHeight();
      if (laidOut) chrome = listDock_->height() - tree->viewport()->height();
    }
  const int shared = laidOut ? listDock_->height() + paramsDock_->height() : 600;
  // With 600 to share, 5 blocks of 24 and a chrome of 32 ask for 152 and get the minimum, giving
  // {240, 360}; 20 such blocks ask for 512 and are held at half, giving {300, 300}. With only 400
  // to share the lower limit drops to 200, since std::clamp needs a lower limit that does not
  // exceed the upper one.
  const int list = std::clamp(blocks + chrome, std::min(240, shared / 2), shared / 2);
  return {list, shared - list};
}

void TWorkplaceWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The flag is cleared as it is read, so the split is done at one showing only. When the window
  // is hidden and shown again, the heights the user has set stay.
  if (std::exchange(splitPending_, false))
    resizeDocks({listDock_, paramsDock_}, LeftDockHeights(), Qt::Vertical);
}

// Adds a tab for a bare widget, without a TDocument record: it has no name, is closed without a
// question and is left out of the kept layout. The title is set after the tab has become current,
// because the currentChanged handler finds no name for it and sets the plain program name.
void TWorkplaceWindow::ShowWidget(QWidget* widget, const QString& caption) {
  documents_->setCurrentIndex(documents_->addTab(widget, caption));
  setWindowTitle("Quillon — " + caption);
}

TWorkplaceWindow::~TWorkplaceWindow() {
  // The forms end with their faces; they must not reach this window while they go.
  FinishWithoutSaving();
}

namespace {

// Gives null when the object offers no IViewControl; the callers below test for it.
QWidget* ControlOfForm(const Ref<IProjectItem>& form) {
  Ref<IViewControl> view = Supports<IViewControl>(form);
  return view ? view->GetControl() : nullptr;
}

//! The interface a workplace form shows (nil: none, or no workplace form).
Ref<IUserInterface> InterfaceOfForm(const Ref<IProjectItem>& form) {
  auto* wafer = qobject_cast<TaxViewWafer*>(ControlOfForm(form));
  return wafer ? wafer->CurrentInterface() : nullptr;
}

}  // namespace

namespace Uhostmainwindow {
// Goes from the form to its interface, to the property "Модель", to the layer behind it. Null
// comes back if a link is absent, and also when the layer is an implementation other than TLayer,
// so callers must be ready to handle a form without a layer.
Ref<TLayer> ModelLayer(const Ref<IProjectItem>& form) {
  Ref<IUserInterface> ui = InterfaceOfForm(form);
  if (!ui) return nullptr;
  const Variant model = ui->GetProperty("Модель");
  Ref<ILayer> layer = model.IsInterface() ? Supports<ILayer>(model.AsInterface()) : nullptr;
  return Ref<TLayer>(dynamic_cast<TLayer*>(layer.get()));
}
}  // namespace Uhostmainwindow

namespace {
//! A new form of a class: through its server, or made by control class name and given its face.
Ref<IProjectItem> CreateFormItem(const TFormClass& formClass) {
  // TFormClass says by its ControlClass which way to go: empty means the class has a server and is
  // made by its ClassID, otherwise the control is made by name. FindFormClass fills in one or the
  // other.
  if (formClass.ControlClass.empty())
    return Supports<IProjectItem>(Ucomobj::CreateComObject(formClass.ClassID));
  QWidget* control = Ucontrolclasses::CreateControl(formClass.ControlClass, nullptr, nullptr);
  auto* section = qobject_cast<TProjectSection*>(control);
  if (!section) {
    // The control was made without a parent, so nothing else would delete it once it turns out not
    // to be a project section.
    delete control;
    return nullptr;
  }
  Ref<TProjectSectionItem> face = TProjectSection::Face(section);
  return Ref<IProjectItem>(static_cast<IProjectItem*>(face.get()));
}
}  // namespace

// Makes a form and starts it in a set order: project, interface name, paInit, paActivate. The
// project and the name have to be there before paInit, which starts the interface. A failing step
// throws, and the caller removes the tab it had prepared. Without `shownIn`, as for the workplace
// list, the control is left for the caller to place.
Ref<IProjectItem> TWorkplaceWindow::MakeForm(const TFormClass& formClass,
                                             const std::string& interfaceName,
                                             TDocument* shownIn) {
  Ref<IProjectItem> item = CreateFormItem(formClass);
  if (!item) throw EInvalidCast("TWorkplaceWindow: объект класса не является формой");
  QWidget* control = ControlOfForm(item);
  if (!control) throw EInvalidCast("TWorkplaceWindow: у формы нет окна");
  Variant result;
  Ucomerr::OleCheck(
      item->Set_Project(Ref<IInterface>(static_cast<IProjectManager*>(project_.get()))));
  Ucomerr::OleCheck(item->ExecAction(paInterfaceName, interfaceName, result));
  auto* wafer = qobject_cast<TaxViewWafer*>(control);
  // In a window not yet shown there is nothing to watch filling, so the form starts unplaced;
  // OpenForm then sees that the layout lacks the control and adds it.
  if (shownIn && wafer && isVisible()) {
    // The tab shows the form at once; its interface starts in it and fills as it is read, the
    // tab's status counting the rows.
    auto* layout = static_cast<QVBoxLayout*>(shownIn->Page->layout());
    layout->addWidget(control, 1);
    layout->addWidget(shownIn->Status);
    // The window is named after the tab once it has opened (OpenForm).
    documents_->setCurrentIndex(documents_->indexOf(shownIn->Page));
    // The progress callback holds the status bar through a QPointer, because the tab and its bar
    // can be gone by the time a report arrives.
    const QPointer<QStatusBar> status = shownIn->Status;
    // The scope object ends with this block, so the progress reports are in force during paInit
    // but no longer during paActivate.
    Uuserinterfaces::TStartScope filling(Uuserinterfaceforms::FillingStart(
        this, wafer->Panel(),
        [status](int rows, bool ended, bool partial) {
          if (!status) return;
          if (!ended)
            status->showMessage(QString::fromUtf8("чтение… строк: %1").arg(rows));
          else if (partial)
            status->showMessage(QString::fromUtf8(TfLayerView::PartialReadText()));
          else
            status->clearMessage();
        },
        nullptr));
    Ucomerr::OleCheck(item->ExecAction(paInit, 0, result));
  } else {
    Ucomerr::OleCheck(item->ExecAction(paInit, 0, result));
  }
  Ucomerr::OleCheck(item->ExecAction(paActivate, 0, result));
  return item;
}

void TWorkplaceWindow::OpenClassForm(const std::string& formClass, const std::string& interfaceName,
                                     const std::string& caption) {
  // The tab needs a name even when the form is told none. With class "X" and no interface name,
  // the tab is known as "X" while the form still receives the empty string.
  OpenClassFormAs(formClass, interfaceName.empty() ? formClass : interfaceName, interfaceName,
                  caption);
}

void TWorkplaceWindow::OpenClassFormAs(const std::string& formClass, const std::string& name,
                                       const std::string& interfaceName,
                                       const std::string& caption) {
  TFormClass found;
  if (!Uhostmainwindow::FindFormClass(formClass, found))
    throw EBaseException("TWorkplaceWindow", "Форма не найдена: " + formClass, "OpenClassForm");
  // The interface name goes as a pointer, so that an empty one is still passed to the form as
  // empty. A null pointer would make OpenForm tell the form the tab's name instead.
  OpenForm(found, name, caption, &interfaceName);
  // The tab is named as the form names itself, unless a caption or the workplace list names it.
  const int index = documents_->currentIndex();
  QWidget* control = ControlOfForm(Form());
  if (index >= 0 && control && !control->windowTitle().isEmpty() && caption.empty() &&
      EntryCaptionOf(name).empty())
    documents_->setTabText(index, control->windowTitle());
}

// Looks an interface up in the workplace list and returns the caption of the first entry that
// leads to it. Entries are read through InterfaceNameOfEntry, just as OpenEntry reads them, so
// both agree on the names. An empty string means no list, no model or no such entry, and the
// callers then use another title.
std::string TWorkplaceWindow::EntryCaptionOf(const std::string& interfaceName) {
  if (!list_ || interfaceName.empty()) return {};
  Ref<IUserInterface> ui = InterfaceOfForm(list_);
  const Variant model = ui ? ui->GetProperty("Модель") : Variant();
  Ref<ILayer> workplace = model.IsInterface() ? Supports<ILayer>(model.AsInterface()) : nullptr;
  QWidget* control = ControlOfForm(list_);
  if (!workplace || !control) return {};
  for (TBlockTree* tree : control->findChildren<TBlockTree*>())
    for (int i = 0; i < tree->BlockCount(); ++i) {
      TBlock* block = tree->Blocks(i);
      if (Uworkplaces::InterfaceNameOfEntry(workplace, block->Data()) == interfaceName)
        return Ucontrolclasses::ToUtf8(block->Caption());
    }
  return {};
}

// Both the name and the title have to match: one interface opened under captions "А" and "Б" gives
// two tabs, while opening it again under "А" finds the first. An empty name matches nothing, so a
// document without a name gets a new tab at each opening.
int TWorkplaceWindow::FindDocument(const std::string& name, const QString& title) const {
  for (int i = 0; i < documents_->count(); ++i)
    if (!name.empty() && DocumentName(i) == name && documents_->tabText(i) == title) return i;
  return -1;
}

TWorkplaceWindow::TDocument& TWorkplaceWindow::AddDocument(const std::string& name,
                                                           const QString& title) {
  auto document = std::make_unique<TDocument>();
  document->Name = name;
  auto* page = new QWidget;
  page->setObjectName("Document");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  document->Page = page;
  // The status bar is made here but not placed in the layout. It has to go below the form, so
  // whoever places the form's control adds the bar after it; OpenLayerForm replaces it with the
  // form's own.
  document->Status = new QStatusBar(page);
  document->Status->setObjectName("DocumentStatus");
  document->Status->setSizeGripEnabled(false);
  // The tab is there before the form starts: what it shows while starting goes into it.
  TDocument& made = *document;
  // The record is stored before the page is added: a first tab becomes current inside addTab, and
  // the currentChanged handler then looks its name up in tabs_. The reference taken above stays
  // valid when tabs_ grows, as the container holds pointers and not the records themselves.
  tabs_.push_back(std::move(document));
  documents_->addTab(page, title);
  return made;
}

void TWorkplaceWindow::OpenForm(const TFormClass& formClass, const std::string& interfaceName,
                                const std::string& caption, const std::string* told) {
  // Without a caption the tab is named as the workplace list names the interface, if it does.
  const std::string named = caption.empty() ? EntryCaptionOf(interfaceName) : caption;
  const QString title = FromUtf8(named.empty() ? interfaceName : named);
  // One tab per entry: the same interface under another caption is another tab.
  if (const int shown = FindDocument(interfaceName, title); shown >= 0) {
    documents_->setCurrentIndex(shown);
    return;
  }
  TDocument& made = AddDocument(interfaceName, title);
  // `told` separates what the form receives from what the tab is called; when it is null the two
  // are the same.
  const std::string& given = told ? *told : interfaceName;
  try {
    made.Form = MakeForm(formClass, given, &made);
  } catch (...) {
    // The form is assigned only when MakeForm succeeds, so the record has none here and
    // RemoveDocument just takes the tab away. The index is looked up anew from the page, since it
    // may have shifted while the form was starting.
    RemoveDocument(documents_->indexOf(made.Page));
    throw;
  }
  // A workplace form whose interface could not be made said why; its tab goes with it.
  if (auto* wafer = qobject_cast<TaxViewWafer*>(ControlOfForm(made.Form));
      wafer && !given.empty() && !wafer->CurrentInterface()) {
    // A form that was told no interface name does not come here: it is kept even though it shows
    // no interface.
    RemoveDocument(documents_->indexOf(made.Page));
    return;
  }
  auto* layout = static_cast<QVBoxLayout*>(made.Page->layout());
  // Placed as it started when the window was shown.
  if (layout->indexOf(ControlOfForm(made.Form)) < 0) {
    layout->addWidget(ControlOfForm(made.Form), 1);
    layout->addWidget(made.Status);
  }
  BuildDocumentBars(made);
  ShowDocument(made, title);
}

// Brings the tab to the front and sets the title itself, because Qt sends no currentChanged when
// the tab is already the current one, as a first tab is.
void TWorkplaceWindow::ShowDocument(TDocument& document, const QString& title) {
  documents_->setCurrentIndex(documents_->indexOf(document.Page));
  setWindowTitle("Quillon — " + title);
  // A shown window grows to what its new content asks for (never shrinks under the user).
  if (isVisible() && !isMaximized() && !isFullScreen()) {
    // Each side is taken as the larger of the two: a window of 1000 x 700 whose content asks for
    // 1100 x 600 becomes 1100 x 700.
    const QSize wanted = sizeHint().expandedTo(size());
    if (wanted != size()) resize(wanted);
  }
}

namespace {
//! The option bits of a layer's grid form in a tab: as `quillon grid` binds it.
constexpr int kLayerFormOptions = 0x4F;
}  // namespace

void TWorkplaceWindow::OpenLayerForm(const std::string& alias, const std::string& caption) {
  // Without a caption the tab is named as the workplace list names the layer, if it does.
  const std::string named = caption.empty() ? EntryCaptionOf(alias) : caption;
  const QString title = FromUtf8(named.empty() ? alias : named);
  if (const int shown = FindDocument(alias, title); shown >= 0) {
    documents_->setCurrentIndex(shown);
    return;
  }
  // The layer is created before the tab, so a failure here leaves no tab to clean up.
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(alias));
  TDocument& made = AddDocument(alias, title);
  TfLayerView* view = nullptr;
  try {
    // A tab of this kind has Layer set and Form left null. DocumentLayer, ResolveEdits and
    // UpdateDocumentStatus look at Layer first for that reason, and Form() gives null while such a
    // tab is in front.
    made.Layer = Ref<TLayer>(dynamic_cast<TLayer*>(layer.get()));
    if (!made.Layer)
      throw EInvalidCast("TWorkplaceWindow: слой «" + alias + "» не открыть в форме");
    QWidget* form = Ucontrolclasses::CreateControl("TForm", nullptr, made.Page);
    view =
        qobject_cast<TfLayerView*>(Ucontrolclasses::CreateControl("TfLayerView", nullptr, nullptr));
    if (!form || !view)
      throw EBaseException("TWorkplaceWindow", "форма слоя не зарегистрирована: TfLayerView", "");
    // A form is a window of its own until it is put into the tab.
    form->setWindowFlags(Qt::Widget);
    view->PlaceOn(form);
    view->SetLayer(layer, kLayerFormOptions);
    view->ShowSaveButton();
    static_cast<QVBoxLayout*>(made.Page->layout())->addWidget(form, 1);
    // The form's own bars are the tab's: its status panels count the records and the changes.
    delete made.Status.data();
    made.Status = view->StatusBar();
    made.Bar = view->ToolBar();
    // Count is not set for this kind of tab, so the updates FollowGrid connects return at once and
    // the form's own panels do the counting. What matters here are the workflow's buttons.
    FollowGrid(made, *made.Layer, *view->Grid(), view->ToolBar());
  } catch (...) {
    RemoveDocument(documents_->indexOf(made.Page));
    throw;
  }
  ShowDocument(made, title);
  // The tab shows at once and fills as the layer is read; a layer that cannot be read takes its
  // tab with it.
  const QPointer<QWidget> page = made.Page;
  try {
    view->ReadFilling(this, [&] { Ulayersman::OpenLayer(layer, nullptr, false); });
  } catch (...) {
    // The tab may already have been closed when the reading fails, and the record `made` with it.
    // The page is therefore held by a QPointer and removed only if it still exists.
    if (page) RemoveDocument(documents_->indexOf(page));
    throw;
  }
}

// Decides what a name means, in this order: a layer's alias, a form class, a form class with
// inputs, and otherwise an interface for a workplace form. The order matters when a name fits more
// than one. List entries and kept tabs both come through here, so a name saved by SaveLayout is
// sorted by the same rules when it is opened again.
void TWorkplaceWindow::OpenNamed(const std::string& name, const std::string& caption) {
  // The aliases are cached by the manager: asking costs no read.
  // A store of servers that cannot be read names no form here: the name is an interface's.
  auto namesForm = [](const std::string& named) {
    TFormClass formClass;
    try {
      return !named.empty() && Uhostmainwindow::FindFormClass(named, formClass);
    } catch (const std::exception&) {
      return false;
    }
  };
  // A form's class followed by its inputs: "velmar.TaxLayersLinear $Layer=Демо.Бюджет.Расходы".
  std::vector<std::string> words;
  std::istringstream split(name);
  for (std::string word; split >> word;) words.push_back(word);
  // Each word after the first must hold an '=' that is not its first character. "Ф $A=1 $B=2" thus
  // splits into the class "Ф" and two inputs, while "Ф отчёт" has a word without '=' and goes on
  // as an interface name with a blank in it.
  const bool inputs =
      words.size() > 1 && std::all_of(words.begin() + 1, words.end(), [](const std::string& w) {
        return w.find('=') != std::string::npos && w.front() != '=';
      });
  // An ID of -1 says that no layer has this alias.
  if (!name.empty() && GetLayersManager()->GetLayerIDByAlias(name, false) != -1)
    OpenLayerForm(name, caption);
  else if (namesForm(name))
    // A form of a server library, opened as `workplace --form` opens it.
    OpenClassForm(name, {}, caption);
  else if (inputs && namesForm(words.front()))
    OpenFormWithInputs(words.front(), {}, std::vector<std::string>(words.begin() + 1, words.end()),
                       caption.empty() ? EntryCaptionOf(name) : caption);
  else
    OpenForm(TaxViewWafer::ClassID, name, caption);
}

void TWorkplaceWindow::OpenFormWithInputs(const std::string& formClass,
                                          const std::string& interfaceName,
                                          const std::vector<std::string>& inputs,
                                          const std::string& caption) {
  // The tab is known by the form's class with its inputs, as a list entry names it and
  // OpenNamed reads it back, so that a kept tab reopens with its inputs typed in. Inputs that
  // name would not read back as typed (a blank in a value) leave the class alone.
  std::string name = interfaceName.empty() ? formClass : interfaceName;
  // The test mirrors the splitting in OpenNamed: with "$A=1" the tab is named "Ф $A=1" and can be
  // read back, with "$A=1 2" the blank would split the value, so the tab is named "Ф" alone.
  const bool readsBack = std::all_of(inputs.begin(), inputs.end(), [](const std::string& input) {
    return !input.empty() && input.front() != '=' && input.find('=') != std::string::npos &&
           std::none_of(input.begin(), input.end(),
                        [](unsigned char c) { return std::isspace(c) != 0; });
  });
  if (interfaceName.empty() && readsBack)
    for (const std::string& input : inputs) name += " " + input;
  OpenClassFormAs(formClass, name, interfaceName, caption);
  for (const std::string& input : inputs) {
    // Only the first '=' divides the input: "K=a=b" types "a=b" into K. An input without '=' is
    // taken as a name with an empty value.
    const size_t eq = input.find('=');
    TypeIntoPanel(input.substr(0, eq),
                  eq == std::string::npos ? std::string() : input.substr(eq + 1));
  }
  Variant result;
  // The primary action comes after all the inputs are typed, so the form works with the complete
  // set. If the tab was open already, the inputs are typed into the panel again and the action is
  // repeated.
  Ucomerr::OleCheck(Form()->ExecAction(paPrimary, Variant(0), result));
}

// Enters a value as a user would, by one of three ways: choosing from a read-only row's list,
// setting the text of a parameter with an edit button, or typing into the row's editor. What fits
// none of them throws, so a caller learns that the value was not taken.
void TWorkplaceWindow::TypeIntoPanel(const std::string& name, const std::string& text) {
  TParamsObjectInspector& inspector = *params_->Inspector();
  TParamsProperty* row = inspector.FindProperty(name);
  if (!row) throw EBaseException("TWorkplaceWindow", "на панели нет параметра " + name, "");
  const std::vector<std::string> shown = row->ShownPickList();
  if (row->ReadOnly() && !shown.empty()) {
    const auto it = std::find(shown.begin(), shown.end(), text);
    if (it != shown.end()) {
      // CloseUp takes the position in the list as shown, counted from 0, so the index comes from
      // the same ShownPickList that was searched.
      inspector.CloseUp(row, static_cast<int>(it - shown.begin()));
      return;
    }
    // A text outside the list is accepted only for a parameter with an edit button; for others the
    // list is the full choice.
    Ref<IParam> param = params_->FindParam(name);
    if (!param || !(param->GetEditKind() & Uparamspanel::ekEditButton))
      throw EBaseException("TWorkplaceWindow", "нет такого выбора: " + text, "");
    param->SetValueText(text);
    return;
  }
  // The row's editor is looked for only after the row has the focus; a row without a line edit in
  // it cannot be typed into.
  inspector.FocusEditor(row);
  QLineEdit* edit = inspector.Editor() ? inspector.Editor()->findChild<QLineEdit*>() : nullptr;
  if (!edit)
    throw EBaseException("TWorkplaceWindow", "параметр не редактируется: " + row->Tab(), "");
  edit->setText(QString::fromStdString(text));
  // QLineEdit::setText does not send editingFinished, so it is sent by hand; without it the text
  // would stand in the editor and what listens for the end of editing would not hear of it.
  emit edit->editingFinished();
}

// Makes the workplace list as a form of its own in the dock, with no TDocument record. It is
// therefore not counted among the tabs, not asked about edits and not saved with the layout;
// FinishWithoutSaving ends it apart from them.
void TWorkplaceWindow::OpenList(const std::string& interfaceName) {
  list_ = MakeForm(TaxViewWafer::ClassID, interfaceName);
  QWidget* control = ControlOfForm(list_);
  listDock_->setWidget(control);
  listDock_->setVisible(true);
  // The tool bar and the menu bar have parts that appear only when list_ is set, so both are
  // rebuilt now, the menu bar with the form's menu that is on show.
  BuildToolBar();
  BuildMenuBar(shownMenu_ ? menus_[shownMenu_].Menu : Variant());
  resizeDocks({listDock_}, {260}, Qt::Horizontal);
  SplitLeftDocks();
  // Every block tree of the list opens its entries: double-click and Enter activate an item.
  for (TBlockTree* tree : control->findChildren<TBlockTree*>()) {
    QPointer<TBlockTree> from(tree);
    connect(tree, &QTreeWidget::itemActivated, this, [this, from] {
      if (!from) return;
      try {
        OpenEntry(from->Selected());
      } catch (const std::exception& e) {
        Ucontrolclasses::ShowException(e);
      }
    });
  }
}

// Opens what an entry of the list stands for; with nothing selected it does nothing. The entry's
// caption goes along and is part of how a tab is found again, so a second activation brings the
// same tab forward.
void TWorkplaceWindow::OpenEntry(TBlock* block) {
  if (!block || !list_) return;
  Ref<IUserInterface> ui = InterfaceOfForm(list_);
  const Variant model = ui ? ui->GetProperty("Модель") : Variant();
  Ref<ILayer> workplace = model.IsInterface() ? Supports<ILayer>(model.AsInterface()) : nullptr;
  if (!workplace)
    throw EBaseException("TWorkplaceWindow", "у списка рабочего места нет модели", "");
  const std::string name = Uworkplaces::InterfaceNameOfEntry(workplace, block->Data());
  OpenNamed(name, Ucontrolclasses::ToUtf8(block->Caption()));
}

// Finds the record of a page, or null for a tab added by ShowWidget. Handlers that run later keep
// the page and look the record up again here, as the record can be removed in between.
TWorkplaceWindow::TDocument* TWorkplaceWindow::DocumentOf(QWidget* page) {
  for (auto& document : tabs_)
    if (document->Page == page) return document.get();
  return nullptr;
}

// An index outside the tabs, -1 included, gives no page and so a null result.
const TWorkplaceWindow::TDocument* TWorkplaceWindow::DocumentAt(int index) const {
  QWidget* page = documents_->widget(index);
  for (const auto& document : tabs_)
    if (page && document->Page == page) return document.get();
  return nullptr;
}

Ref<IProjectItem> TWorkplaceWindow::Form() const {
  const TDocument* document = DocumentAt(documents_->currentIndex());
  return document ? document->Form : nullptr;
}

std::string TWorkplaceWindow::DocumentName(int index) const {
  const TDocument* document = DocumentAt(index);
  return document ? document->Name : std::string();
}

Ref<TLayer> TWorkplaceWindow::DocumentLayer(int index) const {
  const TDocument* document = DocumentAt(index);
  if (!document) return nullptr;
  return document->Layer ? document->Layer : Uhostmainwindow::ModelLayer(document->Form);
}

QToolBar* TWorkplaceWindow::DocumentToolBar(int index) const {
  const TDocument* document = DocumentAt(index);
  return document ? document->Bar.data() : nullptr;
}

QStatusBar* TWorkplaceWindow::DocumentStatusBar(int index) const {
  const TDocument* document = DocumentAt(index);
  return document ? document->Status.data() : nullptr;
}

// True means the tab may be closed or read anew: there were no edits, or they were saved or
// dropped. False keeps everything as it is. While a signal is ending the process no question is
// asked and the edits are given up.
bool TWorkplaceWindow::ResolveEdits(const TDocument& document, const std::string& caption) {
  if (Uendingsignals::Received()) return true;
  if (document.Layer)
    return !Uhostmainwindow::LayerHoldsEdits(*document.Layer) ||
           Uhostmainwindow::AskAboutEdits(document.Layer.get(), caption);
  const Ref<IProjectItem>& form = document.Form;
  if (!form) return true;
  Variant answer;
  // An empty answer to paCanClose means that nothing is pending; any text in it means there are
  // edits to settle.
  Ucomerr::OleCheck(form->ExecAction(paCanClose, 0, answer));
  if (VarToStr(answer).empty()) return true;
  if (Ref<TLayer> layer = Uhostmainwindow::ModelLayer(form))
    return Uhostmainwindow::AskAboutEdits(layer.get(), caption);
  // A form of a library of forms saves or drops its edits through its own apply/cancel bar.
  QWidget* control = ControlOfForm(form);
  QAction* apply = control ? control->findChild<QAction*>("tbApply") : nullptr;
  QAction* cancel = control ? control->findChild<QAction*>("tbCancel") : nullptr;
  // With neither a layer nor a bar there is no means of saving: "yes" ends in an error message and
  // false, "no" lets the tab go with its edits.
  if (!apply || !cancel) return Uhostmainwindow::AskAboutEdits(nullptr, caption);
  const int choice = Umodalhost::MessageBox(
      "На интерфейсе «" + caption + "» есть несохранённые изменения. Сохранить их?",
      "Несохранённые изменения", mbYesNoCancel, miQuestion);
  // Cancel, or a box closed without a choice, counts as a refusal.
  if (choice != mrYes && choice != mrNo) return false;
  (choice == mrYes ? apply : cancel)->trigger();
  // A save that failed said why and keeps the edits, and the tab.
  Ucomerr::OleCheck(form->ExecAction(paCanClose, 0, answer));
  return VarToStr(answer).empty();
}

namespace Uhostmainwindow {

// Accepts an identifier in braces, a program identifier, or the last part of one registered in the
// store. `classID` may have been written even when the answer is false, so it must be used only
// after true.
bool FormClassID(const std::string& formClass, TGUID& classID) {
  if (formClass.empty()) return false;
  if (formClass.front() == '{') {
    try {
      classID = TGUID::Parse(formClass);
    } catch (const std::invalid_argument&) {
      return false;
    }
    Ref<IInterface> factory;
    // An identifier that merely parses is not enough: a class object has to be obtainable, or the
    // class has to be registered.
    return Ucomobj::GetClassObject(classID, IClassFactory::IID, factory) == Ucomerr::S_OK ||
           Ucomserver::FindClass(classID).has_value();
  }
  if (Ucomobj::CLSIDFromProgID(formClass, classID) == Ucomerr::S_OK) return true;
  // The part after the last dot is compared, so "TaxLayersLinear" finds "velmar.TaxLayersLinear".
  // With several matches the first one in the store wins, and an entry without a dot is passed
  // over.
  for (const TServerRegistration& entry : Ucomserver::ReadStore(Ucomserver::StoreFileName())) {
    const std::string& progID = entry.ProgID;
    const size_t dot = progID.rfind('.');
    if (dot != std::string::npos && Text::SameText(progID.substr(dot + 1), formClass)) {
      classID = entry.ClassID;
      return true;
    }
  }
  return false;
}

// Looks for a class with a server first, then for a control class registered by name. Only one of
// the two fields is meaningful on success: ControlClass stays empty for a server's class, and
// CreateFormItem chooses by that.
bool FindFormClass(const std::string& formClass, TFormClass& found) {
  found = TFormClass();
  if (FormClassID(formClass, found.ClassID)) return true;
  // A control class is named by a plain name (no class identifier, no program identifier).
  if (formClass.empty() || formClass.front() == '{' || formClass.find('.') != std::string::npos ||
      formClass.find(' ') != std::string::npos)
    return false;
  // The platform's own controls are registered under plain names too; they are excluded so that
  // the name of an ordinary control does not pass for a form.
  const std::vector<std::string> platform = Ucontrolclasses::StdControlClassNames();
  const auto isForm = [&] {
    return Ucontrolclasses::ControlClassRegistered(formClass) &&
           std::none_of(platform.begin(), platform.end(), [&](const std::string& name) {
             return Text::SameText(name, formClass);
           });
  };
  if (!isForm()) {
    // The libraries of the store register their forms when loaded: one class of each is asked.
    std::vector<std::string> asked;
    for (const TServerRegistration& entry : Ucomserver::ReadStore(Ucomserver::StoreFileName())) {
      // Several classes can share one library, and a single request is enough to have it loaded,
      // so each library is asked once. The result of the request is ignored: what counts is
      // whether the name is registered afterwards.
      if (std::find(asked.begin(), asked.end(), entry.Library) != asked.end()) continue;
      asked.push_back(entry.Library);
      Ref<IInterface> factory;
      Ucomserver::GetStoredClassObject(entry.ClassID, IClassFactory::IID, factory);
    }
    // A library that could not be loaded serves no form of that name: no error of its stays.
    Ucomerr::ClearErrorInfo();
    if (!isForm()) return false;
  }
  found.ControlClass = formClass;
  return true;
}

// Switches to the first page whose tab text equals the caption exactly, searching tab widgets at
// any depth inside the form. False means that no page was switched.
bool ShowFormPage(QWidget* form, const std::string& caption) {
  if (!form) return false;
  const QString wanted = QString::fromStdString(caption);
  for (QTabWidget* tabs : form->findChildren<QTabWidget*>())
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i) == wanted) {
        tabs->setCurrentIndex(i);
        return true;
      }
  return false;
}

// Asks, then saves or drops the layer's edits; true means they are settled. A null layer can only
// be given up: on "yes" the error is thrown and caught right here, shown, and answered with false.
bool AskAboutEdits(TLayer* layer, const std::string& caption) {
  if (Uendingsignals::Received()) return true;
  const int choice = Umodalhost::MessageBox(
      "На интерфейсе «" + caption + "» есть несохранённые изменения. Сохранить их?",
      "Несохранённые изменения", mbYesNoCancel, miQuestion);
  if (choice != mrYes && choice != mrNo) return false;
  try {
    TStaticSet* data = layer ? layer->GetData().get() : nullptr;
    const bool editing = data && (data->State() == dsEdit || data->State() == dsInsert);
    if (choice == mrYes) {
      if (!layer)
        throw EBaseException("TWorkplaceWindow",
                             "Интерфейс «" + caption + "» не умеет сохранять изменения", "");
      // The row being edited is posted first, so that its values are among the changes Save
      // writes. On "no" the row's edit is likewise cancelled before the layer's pending changes.
      if (editing) data->Post();
      layer->Save(false);
    } else if (layer) {
      if (editing) data->Cancel();
      layer->Cancel(false);
    }
  } catch (const std::exception& e) {
    // A failed save keeps the edits where they are.
    Ucontrolclasses::ShowException(e);
    return false;
  }
  return true;
}

// A row still being edited or inserted counts as an edit on its own, whatever UpdatesPendingAll
// says.
bool LayerHoldsEdits(TLayer& layer) {
  try {
    TStaticSet* data = layer.GetData().get();
    return (data && (data->State() == dsEdit || data->State() == dsInsert)) ||
           layer.UpdatesPendingAll();
  } catch (const std::exception& e) {
    // Nothing unsaved is lost on a question that failed.
    Ulogging::Log("TWorkplaceWindow: не удалось узнать, есть ли изменения: " +
                  std::string(e.what()));
    return true;
  }
}

}  // namespace Uhostmainwindow

bool TWorkplaceWindow::CloseForm() {
  return documents_->count() == 0 || CloseDocument(documents_->currentIndex());
}

// Asks about edits, and removes the tab only if they are settled; false means that the user or a
// failed save kept it. A page without a record goes without a question.
bool TWorkplaceWindow::CloseDocument(int index) {
  QWidget* page = documents_->widget(index);
  TDocument* document = DocumentOf(page);
  if (!page) return true;
  if (document && !ResolveEdits(*document, Ucontrolclasses::ToUtf8(documents_->tabText(index))))
    return false;
  RemoveDocument(index);
  if (documents_->count() == 0) setWindowTitle("Quillon");
  return true;
}

// Removes a tab without asking about its edits; callers that care must call ResolveEdits first.
// The order is what keeps the objects apart: removeTab leaves the page alive, the kept views go
// while their tool bar still exists, FinishForm takes the form's control out of the page, and only
// then is the page deleted with what remains in it.
void TWorkplaceWindow::RemoveDocument(int index) {
  QWidget* page = documents_->widget(index);
  TDocument* document = DocumentOf(page);
  documents_->removeTab(index);
  if (document) {
    Ref<IProjectItem> form = document->Form;
    document->Kept.clear();
    FinishForm(form);
    tabs_.erase(std::find_if(tabs_.begin(), tabs_.end(),
                             [document](const auto& d) { return d.get() == document; }));
  }
  delete page;
}

// Goes through the tabs in order and stops at the first refusal. Tabs settled before that stay
// settled: their edits have been saved or dropped already.
bool TWorkplaceWindow::ResolvePendingEdits() {
  for (int i = 0; i < documents_->count(); ++i)
    if (const TDocument* document = DocumentAt(i))
      if (!ResolveEdits(*document, Ucontrolclasses::ToUtf8(documents_->tabText(i)))) return false;
  return true;
}

// Ends a form in the reverse of MakeForm: paDeactivate, paDone, then the project is taken away. An
// error in the first two is shown, but the form is still detached, so it keeps no link to the
// window.
void TWorkplaceWindow::FinishForm(const Ref<IProjectItem>& form) {
  if (!form) return;
  Variant answer;
  try {
    Ucomerr::OleCheck(form->ExecAction(paDeactivate, 0, answer));
    Ucomerr::OleCheck(form->ExecAction(paDone, 0, answer));
  } catch (const std::exception& e) {
    Ucontrolclasses::ShowException(e);
  }
  form->Set_Project(nullptr);
  // The control is taken out of its parent, otherwise deleting the page would delete the control
  // under the form that still refers to it.
  if (QWidget* control = ControlOfForm(form)) control->setParent(nullptr);
}

// Ends everything in the order of use: tabs, workplace list, panel object. list_ and panelObject_
// are emptied before their objects are finished, so a second call, such as the destructor's after
// an earlier one, finds nothing left to do.
void TWorkplaceWindow::FinishWithoutSaving() {
  while (documents_->count() > 0) RemoveDocument(0);
  if (list_) {
    Ref<IProjectItem> list = std::exchange(list_, nullptr);
    listDock_->setWidget(nullptr);
    FinishForm(list);
  }
  // The panel object ends with the forms that used it.
  if (Ref<IProjectItem> panel = Supports<IProjectItem>(std::exchange(panelObject_, nullptr))) {
    Variant result;
    panel->ExecAction(paDone, Variant(0), result);
    panel->Set_Project(nullptr);
  }
}

// Makes the shared panel object on the first request and returns the same one afterwards. It is
// stored only after paInit has succeeded, so a failed start leaves nothing behind and the next
// request tries again.
Ref<IInterface> TWorkplaceWindow::PanelObject() {
  if (!panelObject_) {
    Ref<IDispatch> object =
        Ucomobj::CreateOleObject(Ulayerstlb::LayersTypeLibrary()->ProgID("spLayer"));
    Ref<IProjectItem> item = Supports<IProjectItem>(object);
    if (!item) throw EInvalidCast("spLayer: объект не является элементом проекта");
    Variant result;
    Ucomerr::OleCheck(
        item->Set_Project(Ref<IInterface>(static_cast<IProjectManager*>(project_.get()))));
    Ucomerr::OleCheck(item->ExecAction(paInit, Variant(0), result));
    panelObject_ = object;
    // A form that works on the panel shows it, below the workplace list when there is one.
    ShowParamsPanel();
    SplitLeftDocks();
  }
  return Ref<IInterface>(panelObject_);
}

namespace {
// The names under which the user's layout is saved and read; changing one makes the layouts kept
// so far unreachable.
constexpr const char* kKeptSize = "ГлавноеОкно.Размер";
constexpr const char* kKeptTabs = "ГлавноеОкно.Вкладки";
}  // namespace

// Has to run while the tabs are still open, since their list is taken from them. The size is
// written as "900x600" and a tab as "name<TAB>caption", which RestoreSize and RestoreTabs read
// back. A failure is only logged, so it does not hold up the closing.
void TWorkplaceWindow::SaveLayout() const {
  try {
    Uprojectutils::SaveUserText(kKeptSize,
                                std::to_string(width()) + "x" + std::to_string(height()));
    // One line per tab: the interface, a tab, the caption.
    std::string tabs;
    for (int i = 0; i < documents_->count(); ++i)
      if (const TDocument* document = DocumentAt(i))
        tabs += document->Name + "\t" + Ucontrolclasses::ToUtf8(documents_->tabText(i)) + "\n";
    Uprojectutils::SaveUserText(kKeptTabs, tabs);
  } catch (const std::exception& e) {
    Ulogging::Log("TWorkplaceWindow: размер и вкладки не сохранены: " + std::string(e.what()));
  }
}

void TWorkplaceWindow::RestoreLayout() {
  RestoreSize();
  RestoreTabs();
}

void TWorkplaceWindow::RestoreSize() {
  const std::string size = Uprojectutils::GetUserText(kKeptSize);
  int w = 0, h = 0;
  // Both numbers are needed and anything under 300 x 200 is ignored: "1200x800" is taken as it is,
  // "200x800" changes nothing, and "9000x800" is cut to 4096 x 800. sizeKept_ is set only when a
  // size was taken.
  if (std::sscanf(size.c_str(), "%dx%d", &w, &h) == 2 && w >= 300 && h >= 200) {
    resize(QSize(w, h).boundedTo(QSize(4096, 4096)));
    sizeKept_ = true;
  }
}

void TWorkplaceWindow::RestoreTabs() {
  std::istringstream tabs(Uprojectutils::GetUserText(kKeptTabs));
  for (std::string line; std::getline(tabs, line);) {
    const size_t tab = line.find('\t');
    // A line without a tab character, or with nothing before it, names no document and is skipped.
    if (tab == std::string::npos || tab == 0) continue;
    try {
      // An error in one tab is shown and the next line is still opened.
      OpenNamed(line.substr(0, tab), line.substr(tab + 1));
    } catch (const std::exception& e) {
      Ucontrolclasses::ShowException(e);
    }
  }
}

void TWorkplaceWindow::closeEvent(QCloseEvent* event) {
  try {
    // A refused question keeps the window and its tabs open. This has to come before anything is
    // saved or taken down.
    if (!ResolvePendingEdits()) {
      event->ignore();
      return;
    }
    // The layout is written before the loop below, which empties the tabs it describes.
    SaveLayout();
    // Asked once: the edits were saved or given up, the forms end without a second question.
    while (documents_->count() > 0) {
      QWidget* page = documents_->widget(0);
      // The same steps as in RemoveDocument. A page without a record is only taken out of the tab
      // widget, which does not delete it.
      if (TDocument* document = DocumentOf(page)) {
        documents_->removeTab(0);
        Ref<IProjectItem> form = document->Form;
        document->Kept.clear();
        FinishForm(form);
        tabs_.erase(std::find_if(tabs_.begin(), tabs_.end(),
                                 [document](const auto& d) { return d.get() == document; }));
        delete page;
      } else {
        documents_->removeTab(0);
      }
    }
  } catch (const std::exception& e) {
    Ucontrolclasses::ShowException(e);
  }
  // An error shown above does not stop the closing; only a refused question does.
  event->accept();
}

// Gives a form's tab its record count and, when one of its grids shows the data of the form's
// layer, a tool bar with saving, refreshing and a navigator. A form without such a grid gets only
// the status text.
void TWorkplaceWindow::BuildDocumentBars(TDocument& document) {
  Ref<TLayer> layer = Uhostmainwindow::ModelLayer(document.Form);
  QWidget* control = ControlOfForm(document.Form);
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  TCoolGrid* grid = nullptr;
  if (control && data)
    for (TCoolGrid* candidate : control->findChildren<TCoolGrid*>())
      if (candidate->DataSet() == data) grid = candidate;
  auto* count = new QLabel(document.Status);
  count->setObjectName("RecordCount");
  document.Count = count;
  document.Status->addWidget(count);
  if (!grid) {
    UpdateDocumentStatus(document);
    return;
  }
  // The grid form's bar, as the layer's own window has it.
  auto* bar = new TToolBar(document.Page);
  bar->setObjectName("DocumentToolBar");
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  document.Bar = bar;
  static_cast<QVBoxLayout*>(document.Page->layout())->insertWidget(0, bar);
  QStyle* style = this->style();
  QPointer<QWidget> page = document.Page;
  // The actions live as long as the bar, and a strong reference in them would keep a closed form
  // alive. They hold a weak one and do nothing when it can no longer be locked.
  WeakRef<IProjectItem> weakForm = document.Form;
  auto guarded = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const std::exception& e) {
      Ucontrolclasses::ShowException(e);
    }
  };
  QAction* save = bar->addAction(style->standardIcon(QStyle::SP_DialogSaveButton), "Сохранить");
  save->setObjectName("SaveAction");
  save->setShortcut(QKeySequence::Save);
  save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(save, &QAction::triggered, this, [this, weakForm, guarded, page] {
    guarded([&] {
      Ref<TLayer> model = Uhostmainwindow::ModelLayer(weakForm.Lock());
      if (!model) return;
      // The open row is posted before the save, as in AskAboutEdits, so that what has just been
      // typed is saved with the rest.
      if (TStaticSet* set = model->GetData().get();
          set && (set->State() == dsEdit || set->State() == dsInsert))
        set->Post();
      model->Save(false);
    });
    // The record is looked up again instead of being captured, because the tab can be closed while
    // the save is running.
    if (TDocument* shown = DocumentOf(page)) UpdateDocumentStatus(*shown);
  });
  QAction* refresh = bar->addAction(style->standardIcon(QStyle::SP_BrowserReload), "Обновить");
  refresh->setObjectName("RefreshAction");
  connect(refresh, &QAction::triggered, this, [this, weakForm, guarded, page] {
    Ref<IProjectItem> form = weakForm.Lock();
    TDocument* shown = DocumentOf(page);
    if (!form || !shown) return;
    // Reading anew drops what is pending: asked about first.
    if (!ResolveEdits(*shown,
                      Ucontrolclasses::ToUtf8(documents_->tabText(documents_->indexOf(page)))))
      return;
    guarded([&] {
      Variant result;
      Ucomerr::OleCheck(form->ExecAction(paPrimary, 0, result));
    });
    UpdateDocumentStatus(*shown);
  });
  // Frames the two buttons that are on the bar by now; what FollowGrid puts on it later is not
  // affected.
  FrameCaptionedButtons(*bar);
  bar->addSeparator();
  auto* navigator = new TDBNavigatorEx(bar);
  navigator->setObjectName("DBNavigator");
  navigator->SetFlat(true);
  navigator->SetDataSet(data);
  bar->addWidget(navigator);
  FollowGrid(document, *layer, *grid, bar);
}

// Serves both kinds of tab: it adds the state buttons when the layer has a workflow scheme and a
// bar is given, and connects the status text to the grid's model.
void TWorkplaceWindow::FollowGrid(TDocument& document, TLayer& layer, TCoolGrid& grid,
                                  QToolBar* bar) {
  // The workflow's state buttons of a layer bound to a scheme.
  Ref<ILayerDescription> description = layer.GetDescription();
  const std::string scheme =
      description ? Ustatebuttons::SchemeOfLayer(description->Alias()) : std::string();
  if (!scheme.empty() && bar) {
    bar->addSeparator();
    Ref<TToolBarView> view = MakeRef<TToolBarView>(bar, false);
    // The record keeps the view alive as long as the tab is open; RemoveDocument clears it before
    // the page with the bar is deleted.
    document.Kept.push_back(Ref<IInterface>(Ref<ICompositeView>(view)));
    try {
      Ucontrollersitf::CreateController(TAddStateButtonsController::RegisteredName)
          ->Perform(TParamValues::Create(
              {{"Слой", Ref<IInterface>(static_cast<ILayer*>(&layer))},
               {"Представление", Ref<IInterface>(Ref<ICompositeView>(view))},
               {"Грид", Ref<IInterface>(grid.Face())},
               {"СхемаДокументооборота", Variant(scheme)},
               {"ПутьККартинкам", Variant(std::string(Ustatebuttons::kButtonPicturesPath))}}));
    } catch (const std::exception& e) {
      // The document opens without them; the reason is in the log.
      Ulogging::Log("TWorkplaceWindow: кнопки состояний не добавлены: " + std::string(e.what()));
    }
  }
  // The status follows the rows and the pending edits.
  QPointer<QWidget> page = document.Page;
  // Model signals can still arrive while a tab is being taken down. The lookup then finds no
  // record and the update is skipped.
  auto update = [this, page] {
    if (TDocument* shown = DocumentOf(page)) UpdateDocumentStatus(*shown);
  };
  QAbstractItemModel* model = grid.model();
  connect(model, &QAbstractItemModel::modelReset, this, update);
  connect(model, &QAbstractItemModel::rowsInserted, this, update);
  connect(model, &QAbstractItemModel::rowsRemoved, this, update);
  connect(model, &QAbstractItemModel::dataChanged, this, update);
  // The rows may already be there, and no signal would announce them, so the text is set once at
  // the end.
  UpdateDocumentStatus(document);
}

// Writes for instance "Записей: 12", with the note on unsaved changes when there are some, or the
// document's name if there is no data. When the question about pending edits fails, the note is
// shown, in line with LayerHoldsEdits.
void TWorkplaceWindow::UpdateDocumentStatus(TDocument& document) {
  if (!document.Count) return;
  Ref<TLayer> layer = document.Layer ? document.Layer : Uhostmainwindow::ModelLayer(document.Form);
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data) {
    document.Count->setText(FromUtf8(document.Name));
    return;
  }
  bool pending = false;
  try {
    pending = layer->UpdatesPendingAll();
  } catch (const std::exception&) {
    pending = true;
  }
  document.Count->setText(FromUtf8("Записей: " + std::to_string(data->RecordCount()) +
                                   (pending ? "   Есть несохранённые изменения" : "")));
}

// The widest grid of all the tabs decides the width, not only the one in front. A row header of 30
// and columns of 1000 ask for 1070 with the 40 added; a list dock of 260 makes that 1330, which is
// held at 1280. Without grids the minimum of 900 x 600 applies.
QSize TWorkplaceWindow::sizeHint() const {
  QSize content = QMainWindow::sizeHint();
  // The grids' columns ask for their width; the window grows to show them, within a desktop's
  // ordinary screen.
  int wanted = 0;
  for (const auto& document : tabs_)
    if (QWidget* control = document->Page)
      for (TCoolGrid* grid : control->findChildren<TCoolGrid*>()) {
        int width = grid->verticalHeader()->isVisible() ? grid->verticalHeader()->width() : 0;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
          if (!grid->isColumnHidden(c)) width += grid->columnWidth(c);
        wanted = std::max(wanted, width + 40);
      }
  if (listDock_->isVisible()) wanted += listDock_->width();
  QSize size(std::clamp(std::max(content.width(), wanted), 900, 1280),
             std::clamp(content.height(), 600, 800));
  // Never beyond the screen the window stands on.
  // On a screen, never beyond it; a picture drawn in memory shows the content.
  if (const QScreen* shown = screen(); shown && QGuiApplication::platformName() != "offscreen")
    size = size.boundedTo(shown->availableGeometry().size());
  return size;
}

void TWorkplaceWindow::AddWindowMenu() {
  // Rebuilt with the menu bar: the forms' menus first, then the window's own: the workplace's
  // interfaces (the entries of its list), then the window's commands.
  if (list_) {
    QMenu* entries = menuBar()->addMenu("Рабочее место");
    entries->setObjectName("WorkplaceMenu");
    // The entries are built each time the menu opens, so they match the list's blocks at that
    // moment. Clearing removes the old ones; the dock's toggle action belongs to the dock and is
    // added again at the end.
    connect(entries, &QMenu::aboutToShow, this, [this, entries] {
      entries->clear();
      QWidget* control = ControlOfForm(list_);
      for (TBlockTree* tree : control ? control->findChildren<TBlockTree*>() : QList<TBlockTree*>())
        for (int i = 0; i < tree->BlockCount(); ++i) {
          // A block can disappear between the opening of the menu and the click, so it is held by
          // a QPointer and tested before use.
          QPointer<TBlock> block = tree->Blocks(i);
          // Depth is shown by blanks: a block of level 2 is indented by four.
          QAction* open = entries->addAction(QString(block->Level() * 2, ' ') + block->Caption());
          connect(open, &QAction::triggered, this, [this, block] {
            try {
              if (block) OpenEntry(block);
            } catch (const std::exception& e) {
              Ucontrolclasses::ShowException(e);
            }
          });
        }
      entries->addSeparator();
      entries->addAction(listDock_->toggleViewAction());
    });
  }
  QMenu* menu = menuBar()->addMenu("Окно");
  menu->setObjectName("WindowMenu");
  QAction* close = menu->addAction("Закрыть вкладку");
  close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  connect(close, &QAction::triggered, this, [this] {
    try {
      CloseForm();
    } catch (const std::exception& e) {
      Ucontrolclasses::ShowException(e);
    }
  });
  QAction* quit = menu->addAction("Выход");
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Leaving goes through close() and so through closeEvent, which asks about pending edits first.
  connect(quit, &QAction::triggered, this, &QWidget::close);
}

// Stores a form's menu and shows it. Handle 0 stands for a new menu and gets the next number; any
// other handle must be installed already. The menu installed or updated last is the one on show,
// even if another form's was there before.
int TWorkplaceWindow::InstallMenu(const Ref<IProjectItem>& item, const Variant& menu, int handle) {
  if (handle == 0)
    handle = ++nextMenuHandle_;
  else if (!menus_.count(handle))
    throw EBaseException("TWorkplaceWindow", "Меню не установлено: " + std::to_string(handle),
                         "UpdateMenu");
  menus_[handle] = {item, menu};
  shownMenu_ = handle;
  BuildMenuBar(menu);
  return handle;
}

void TWorkplaceWindow::RemoveMenu(int handle) {
  menus_.erase(handle);
  if (shownMenu_ != handle) return;
  // When the menu on show is removed, the one with the highest handle takes its place: of 1, 2 and
  // 3, removing 3 brings back 2. Removing a menu that is not on show leaves the bar alone.
  shownMenu_ = menus_.empty() ? 0 : menus_.rbegin()->first;
  BuildMenuBar(shownMenu_ ? menus_[shownMenu_].Menu : Variant());
}

void TWorkplaceWindow::BuildMenuBar(const Variant& menu) {
  menuBar()->clear();
  // The destructor adds the window's own menus after those of the form, on every way out of this
  // method, the early returns included.
  struct TWindowMenuLast {
    TWorkplaceWindow* Window;
    ~TWindowMenuLast() { Window->AddWindowMenu(); }
  } last{this};
  if (!menu.IsArray()) return;
  const int handle = shownMenu_;
  // The command runs after the menu's signal has returned: it may install the menu anew.
  auto choose = [this, handle](int command) {
    QPointer<TWorkplaceWindow> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, handle, command] {
          // By the time the queued command runs, the window may be gone, the menu removed or the
          // form released; in each case the command is dropped. The handle was captured when the
          // bar was built, so the command goes to the form whose menu was chosen from.
          if (!self || !self->menus_.count(handle)) return;
          Ref<IProjectItem> item = self->menus_[handle].Item.Lock();
          if (!item) return;
          Variant result;
          try {
            Ucomerr::OleCheck(item->ExecAction(paMenuCommand, command, result));
          } catch (const std::exception& e) {
            Ucontrolclasses::ShowException(e);
          }
        },
        Qt::QueuedConnection);
  };
  // The menu's own field 6 holds the top-level entries; their field 6 in turn holds the items of
  // each drop-down.
  const Variant& entries = Element(menu, 6);
  if (!entries.IsArray()) return;
  for (int i = entries.ArrayLowBound(); i <= entries.ArrayHighBound(); ++i) {
    const Variant& entry = Element(entries, i);
    if (Element(entry, 2).AsInteger() == -1) continue;
    QMenu* top = menuBar()->addMenu(FromUtf8(VarToStr(Element(entry, 0))));
    FillMenu(top, Element(entry, 6), choose);
  }
}

namespace {
// Describes a menu as one line: a star marks a checked item, square brackets a disabled one, round
// brackets a submenu. A checked and disabled "Сетка" reads "[Сетка*]", and a separator reads "-".
// Invisible actions are left out.
std::string ActionsText(const QList<QAction*>& actions) {
  std::string text;
  for (QAction* action : actions) {
    if (!action->isVisible()) continue;
    std::string item = action->isSeparator() ? "-" : Ucontrolclasses::ToUtf8(action->text());
    if (action->isChecked()) item += "*";
    if (!action->isEnabled()) item = "[" + item + "]";
    if (QMenu* sub = action->menu()) item += " (" + ActionsText(sub->actions()) + ")";
    text += (text.empty() ? "" : ", ") + item;
  }
  return text;
}
}  // namespace

std::vector<std::string> TWorkplaceWindow::MenuLines() const {
  std::vector<std::string> lines;
  // The window's own menus are recognised by their object names and left out, so only the menu of
  // the form is described.
  for (QAction* top : menuBar()->actions())
    if (QMenu* menu = top->menu();
        menu && menu->objectName() != "WindowMenu" && menu->objectName() != "WorkplaceMenu")
      lines.push_back("Меню " + Ucontrolclasses::ToUtf8(top->text()) + ": " +
                      ActionsText(menu->actions()));
  return lines;
}

// Puts a form's buttons on the bar. buttonLists_ keeps the lists in the order they were shown, the
// latest last and each once; lists that no longer exist are dropped on the way. HideButtons relies
// on this order.
void TWorkplaceWindow::ShowButtons(TButtonList* buttons) {
  if (buttons_ && buttons_ != buttons) disconnect(buttons_, nullptr, this, nullptr);
  std::erase_if(buttonLists_,
                [buttons](const QPointer<TButtonList>& l) { return !l || l == buttons; });
  if (buttons) buttonLists_.push_back(buttons);
  buttons_ = buttons;
  // A change in a button rebuilds the whole bar. The unique connection keeps a list that is shown
  // again from triggering several rebuilds per change.
  if (buttons)
    for (int i = 0; i < buttons->Count(); ++i)
      connect(buttons->Items(i), &TListButton::Changed, this, &TWorkplaceWindow::BuildToolBar,
              Qt::UniqueConnection);
  BuildToolBar();
}

// A list that is not on the bar is only forgotten. When the one on show goes, the latest of the
// rest returns: with А and then Б shown, hiding Б brings А back.
void TWorkplaceWindow::HideButtons(TButtonList* buttons) {
  std::erase_if(buttonLists_,
                [buttons](const QPointer<TButtonList>& l) { return !l || l == buttons; });
  if (buttons_ != buttons) return;
  if (buttons_)
    for (int i = 0; i < buttons_->Count(); ++i)
      disconnect(buttons_->Items(i), nullptr, this, nullptr);
  buttons_ = nullptr;
  // Another form's buttons take the bar again.
  if (!buttonLists_.empty()) {
    ShowButtons(buttonLists_.back());
    return;
  }
  BuildToolBar();
}

void TWorkplaceWindow::BuildToolBar() {
  // Rebuilt from scratch on each change. The dock's toggle action is only taken off the bar by
  // this, as it belongs to the dock, and is added again below.
  toolBar_->clear();
  // The window's own first: the workplace list shown or hidden.
  if (list_) {
    QAction* list = listDock_->toggleViewAction();
    list->setText("Рабочее место");
    list->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    toolBar_->addAction(list);
  }
  // An empty bar would stand as a blank strip under the menu.
  toolBar_->setVisible(!toolBar_->actions().isEmpty() || (buttons_ && buttons_->Count() > 0));
  if (!buttons_) {
    FrameCaptionedButtons(*toolBar_);
    return;
  }
  TImageList* images = buttons_->Images();
  for (int i = 0; i < buttons_->Count(); ++i) {
    QPointer<TListButton> button = buttons_->Items(i);
    if (!button->Visible()) continue;
    QAction* action = toolBar_->addAction(button->Caption());
    if (images) action->setIcon(images->Icon(button->ImageIndex()));
    action->setToolTip(button->Hint());
    action->setEnabled(button->Enabled());
    // A button that is not down is not made checkable, so a click does not leave it pressed; the
    // pressed look follows the Down state of the form's button.
    action->setCheckable(button->Down());
    action->setChecked(button->Down());
    connect(action, &QAction::triggered, this, [this, button] {
      // The click is queued because it may change a button, and that rebuilds this bar while it is
      // still handling the mouse. The button is tested again when the call runs, as its list may
      // be gone by then.
      QMetaObject::invokeMethod(
          this,
          [button] {
            try {
              if (button) button->Click();
            } catch (const std::exception& e) {
              Ucontrolclasses::ShowException(e);
            }
          },
          Qt::QueuedConnection);
    });
  }
  FrameCaptionedButtons(*toolBar_);
}

// Replaces the labels of the status bar with the panels given; a value that is not an array just
// clears them. The fields of a panel are 0 text, 1 width, 2 alignment, 3 bevel.
void TWorkplaceWindow::ShowPanels(const Variant& panels) {
  for (QLabel* label : statusBar()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    // QStatusBar::removeWidget only takes the label off the bar, so it is deleted separately.
    statusBar()->removeWidget(label);
    delete label;
  }
  if (!panels.IsArray()) return;
  for (int i = panels.ArrayLowBound(); i <= panels.ArrayHighBound(); ++i) {
    const Variant& panel = Element(panels, i);
    auto* label = new QLabel(FromUtf8(VarToStr(Element(panel, 0))), statusBar());
    label->setFixedWidth(Element(panel, 1).AsInteger());
    // An alignment other than right or centre falls back to left, and a bevel other than none or
    // raised is drawn sunken.
    const int alignment = Element(panel, 2).AsInteger();
    label->setAlignment((alignment == TStatusPanelInfo::taRightJustify ? Qt::AlignRight
                         : alignment == TStatusPanelInfo::taCenter     ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft) |
                        Qt::AlignVCenter);
    label->setFrameShape(Element(panel, 3).AsInteger() == TStatusPanelInfo::pbNone ? QFrame::NoFrame
                                                                                   : QFrame::Panel);
    label->setFrameShadow(Element(panel, 3).AsInteger() == TStatusPanelInfo::pbRaised
                              ? QFrame::Raised
                              : QFrame::Sunken);
    statusBar()->addWidget(label);
  }
}

void TWorkplaceWindow::RefreshForm() {
  // Queued: the form asks from inside its own handler. A form closed meanwhile is not kept alive
  // nor refreshed.
  QPointer<TWorkplaceWindow> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        // The form is looked up when the queued call runs, so the one in front at that moment is
        // refreshed. With a layer tab in front, or no tab, there is no form and nothing happens.
        Ref<IProjectItem> form = self ? self->Form() : nullptr;
        if (!form) return;
        Variant result;
        try {
          Ucomerr::OleCheck(form->ExecAction(paPrimary, 0, result));
        } catch (const std::exception& e) {
          Ucontrolclasses::ShowException(e);
        }
      },
      Qt::QueuedConnection);
}
