/*
 * Hosts one user interface at a time in a panel and lets the user change the budget and context
 * that the interfaces work under. Init takes a use of the layers manager, fills the budget menu,
 * shows the interface named earlier through ExecAction, then fills the context menu; Done undoes
 * this and gives the manager back. Interfaces are made once per name and kept in interfaces_, so
 * one that is no longer shown still counts when unsaved changes are asked about. A choice in
 * either menu is stored first, and then the host, if there is one, is asked to refresh the
 * workplace.
 */
#include "com-face/ui/ViewWafer.h"

#include <QCursor>
#include <QEvent>
#include <QStyle>
#include <utility>

#include "com-face/LayersTypeLibrary.h"
#include "layer-forms/UserInterfaces.h"
#include "layer-forms/ui/UserInterfaceForms.h"
#include "layer-model/EnumStore.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/com/InterfaceQuery.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/Logging.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/MasterDetailKeys.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

namespace {

constexpr const char* kCurrentBudgetProperty = "Платформа.ТекущийБюджет";
constexpr const char* kNoBudgetsMessage = "Перечень бюджетов пуст для текущего пользователя!";
constexpr const char* kCannotClose = "Нельзя закрыть интерфейс";
// Budget items carry this group index in the menu, and their popup copies take it over.
constexpr int kBudgetGroup = 2;
//! The host's action that resolves the pending edits of all its forms (answers a Boolean).
constexpr int kResolvePendingEdits = 7;

//! The panel as the control an interface is placed onto; it does not keep the panel alive.
class TPanelFace : public TInterfacedObject, public virtual IViewControl {
 public:
  explicit TPanelFace(QWidget* panel) : panel_(panel) {}
  QWidget* GetControl() override { return panel_.data(); }

 private:
  // A QPointer turns null when the panel is destroyed, so an interface still holding this face
  // gets nullptr instead of a dangling widget.
  QPointer<QWidget> panel_;
};

void SetSystemProperty(const char* name, const std::string& value) {
  Uglobalvars::SystemProperties()->Set(name, value);
}

}  // namespace

const TGUID TaxViewWafer::ClassID = Ulayerstlb::CLSID_ViewWafer;

TaxViewWafer::TaxViewWafer(QWidget* parent) : TDecoratedProjectSection(parent) {
  setObjectName("axViewWafer");
  resize(614, 432);
  pViewWafer = new TPanel(this);
  pViewWafer->setObjectName("pViewWafer");
  pViewWafer->SetBevelOuter(TPanel::bvNone);
  Ucontrolclasses::SetControlAlign(pViewWafer, alClient);

  // The menu is shown by the window, not on the form.
  mmLayers = new TMainMenu(this);
  mmLayers->setObjectName("mmLayers");
  mmLayers->hide();
  miLayers = mmLayers->Items()->Add("Слои");
  miRefreshAll = miLayers->Add("Сбросить кэш");
  miLayers->Add("-");
  miRefreshMeta = miLayers->Add("Сбросить кэш слоев");
  miRefresh = miLayers->Add("Сбросить кэш настроек");
  // Only the default item exists from the start; BuildContextMenu adds the named contexts after
  // it, and BuildBudgetMenu fills miSelectBudget, because both lists come from the layers manager,
  // which is held only from Init on.
  miSelectContext = miLayers->Add("Выбрать контекст");
  miDefaultContext = miSelectContext->Add("По умолчанию");
  miSelectBudget = miLayers->Add("Текущий бюджет");
  miRefreshAll->OnClick = [this](QObject*) { RefreshAll(); };
  miRefreshMeta->OnClick = [this](QObject*) { RefreshMeta(); };
  miRefresh->OnClick = [this](QObject*) { RefreshSettings(); };
  miDefaultContext->SetRadioItem(true);
  miDefaultContext->OnClick = [this](QObject*) { SelectContext(miDefaultContext); };
  SetMainMenu(mmLayers);

  ilWaferMain = new TImageList(this);
  ilWaferMain->Add(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  btlistToolBtn = new TButtonList(this);
  btlistToolBtn->SetImages(ilWaferMain);
  // 0 is the index of the only image put into ilWaferMain above.
  btCurrentBudget = btlistToolBtn->Add("Бюджет", 0);
  btCurrentBudget->OnClick = [this](QObject*) { BudgetButtonClick(true); };
  SetToolButtonList(btlistToolBtn);

  OnInit = [this](QObject*, const Variant&) { Init(); };
  OnDone = [this](QObject*, const Variant&) { Done(); };
  OnPrimary = [this](QObject*, const Variant&, Variant& result) {
    // The answer is set before the refresh, so it is true also when the shown interface cannot be
    // refreshed.
    result = true;
    if (Ref<IRefreshable> refreshable = Supports<IRefreshable>(current_)) refreshable->Refresh();
  };
}

TaxViewWafer::~TaxViewWafer() {
  // A form freed without code 3 still gives its use of the layers manager back.
  ReleaseManager();
}

bool TaxViewWafer::CanAction(int code, const Variant& param) {
  return code == paInterfaceName || TDecoratedProjectSection::CanAction(code, param);
}

Variant TaxViewWafer::ExecAction(int code, const Variant& param) {
  // Naming only stores the name and shows nothing. Init reads it, so this code has to come before
  // the initialising one. An empty parameter leaves the earlier name in force.
  if (code == paInterfaceName) {
    if (!param.IsClear()) {
      const std::string name = VarToStr(param);
      if (!name.empty()) name_ = name;
    }
    return param;
  }
  Variant result = TDecoratedProjectSection::ExecAction(code, param);
  // The base class has already run, and its answer is replaced by this text. If no interface has
  // been made under name_, there is nothing to ask and the text is empty.
  if (code == paCanClose) {
    auto found = interfaces_.find(name_);
    const bool changed = found != interfaces_.end() && HasChanges(found->first, found->second);
    result = std::string(changed ? kCannotClose : "");
  }
  return result;
}

bool TaxViewWafer::HasChanges(const std::string& name, const Ref<IUserInterface>& ui) {
  try {
    // The conversion stands inside the try as well, so an answer that cannot be read as a Boolean
    // counts as unsaved changes too.
    return VariantToBool(ui->GetProperty("ЕстьИзменения"));
  } catch (const std::exception& e) {
    Ulogging::Log("TaxViewWafer: не удалось узнать, есть ли изменения на интерфейсе " + name +
                  ": " + e.what());
    return true;
  }
}

// The order matters: both menus read through manager_, and the budget is set before the interface
// is installed. An exception skips the steps after it: with an empty budget list, no interface is
// shown and no contexts are added. The manager stays held until Done or the destructor.
void TaxViewWafer::Init() {
  interfaces_.clear();
  try {
    TLayersManager* manager = GetLayersManager(Project());
    manager->AddRef();
    manager_ = manager;
    BuildBudgetMenu();
    ShowInterface(name_);
    BuildContextMenu();
  } catch (const std::exception& e) {
    Umodalhost::ShowMessage(std::string("Ошибка инициализации интерфейса: ") + e.what());
  }
}

void TaxViewWafer::Done() {
  std::string error;
  // Uninstall and Finalize have separate try blocks, so an interface that fails to uninstall is
  // still finalized and the remaining ones still get their turn. Only the first error is kept, and
  // it is shown after everything has been given back.
  for (auto& [name, ui] : interfaces_) {
    try {
      ui->Uninstall(nullptr);
    } catch (const std::exception& e) {
      if (error.empty()) error = e.what();
    }
    try {
      if (Ref<IObject> object = Supports<IObject>(ui)) object->Finalize();
    } catch (const std::exception& e) {
      if (error.empty()) error = e.what();
    }
  }
  // Whatever failed above, the interfaces and the use of the manager are given back.
  interfaces_.clear();
  // current_ shares ownership with the map, so both must be cleared before this form lets go of
  // its interfaces. That happens while the manager is still in use.
  current_ = nullptr;
  ReleaseManager();
  if (!error.empty()) Umodalhost::ShowMessage("Ошибка финализации интерфейса: " + error);
}

void TaxViewWafer::ReleaseManager() {
  // manager_ is emptied before the release, so Done followed by the destructor gives the use back
  // only once.
  if (TLayersManager* manager = std::exchange(manager_, nullptr)) manager->Release();
}

// The new interface is found or made before the old one is touched, so an unknown name raises its
// error while the present interface stays installed.
void TaxViewWafer::ShowInterface(const std::string& name) {
  Ref<IUserInterface> ui;
  if (!name.empty()) {
    if (auto found = interfaces_.find(name); found != interfaces_.end()) {
      ui = found->second;
    } else {
      bool made = false;
      try {
        made = Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(name, ui);
      } catch (const EClassNotSupported&) {
        // A class the factory does not know ends in the same "not registered" error as a plain
        // refusal.
        made = false;
      }
      if (!made || !ui)
        throw EBaseException(Text::Format("Интерфейс с именем %s не зарегистрирован", {name}));
      interfaces_[name] = ui;
    }
  }
  // The old interface leaves the panel but stays in interfaces_, so showing its name again brings
  // back the same object. Showing the current name again uninstalls and reinstalls it.
  if (current_) current_->Uninstall(nullptr);
  current_ = ui;
  if (ui) ui->InstallToForm(Ref<IInterface>(MakeRef<TPanelFace>(pViewWafer)), alClient);
}

void TaxViewWafer::RefreshMeta() {
  try {
    // The manager is looked up through the object factory and not through manager_, so this also
    // works before Init and after Done.
    if (Ref<IRefreshable> manager =
            Supports<IRefreshable>(Uglobalvars::ObjectFactory()->FindChild("TLayersManager")))
      manager->Refresh();
  } catch (const std::exception&) {
    // Dropping a cache that cannot be dropped leaves it as it is.
  }
}

void TaxViewWafer::RefreshSettings() {
  try {
    if (Ref<IRefreshable> factory = Supports<IRefreshable>(Uglobalvars::ObjectFactory()))
      factory->Refresh();
  } catch (const std::exception&) {
  }
}

// Each part catches its own exceptions, so a failure in the first does not keep the second from
// running.
void TaxViewWafer::RefreshAll() {
  RefreshSettings();
  RefreshMeta();
}

void TaxViewWafer::BuildContextMenu() {
  const std::string saved = Uprojectutils::GetUserContextText();
  TEnumStore& store = *manager_->GetEnumStore();
  std::vector<std::string> names;
  // -1 means that the enumeration does not exist; the menu then offers only the default item.
  if (store.FindEnumByName("Платформа.Контексты") != -1) {
    Ref<TStaticSet> values = store.GetEnumValuesByName("Платформа.Контексты");
    for (values->First(); !values->Eof(); values->Next())
      names.push_back(values->FieldByName("Name")->AsString());
  }
  for (const std::string& name : names) {
    TMenuItem* item = miSelectContext->Add(FromUtf8(name));
    item->SetRadioItem(true);
    item->SetChecked(name == saved);
    item->OnClick = [this, item](QObject*) { SelectContext(item); };
  }
  // Empty text stands for the default context, which is also how SelectContext stores it.
  if (saved.empty()) miDefaultContext->SetChecked(true);
  // BuildBudgetMenu does not send the menu itself; this call, the last step of Init, comes when
  // both submenus are filled.
  SendMenu(false);
}

void TaxViewWafer::SelectContext(TMenuItem* item) {
  if (item->Checked()) return;
  // The context is stored before the caches are dropped and the host refreshes, so that whatever
  // is loaded again meets the new choice. The default item is stored as empty text, not as its
  // caption.
  Uprojectutils::SaveUserContextText(item == miDefaultContext ? "" : ToUtf8(item->Caption()));
  item->SetChecked(true);
  RefreshAll();
  if (const Ref<IProjectManager>& host = ProjectManager()) {
    Variant answer;
    Ucomerr::OleCheck(host->PerformAction(paRefreshWorkplace, 0, answer));
  }
  SendMenu(false);
}

void TaxViewWafer::BuildBudgetMenu() {
  Ref<ILayer> list = manager_->GetBudgetsList();
  // 1. Several budgets are not enabled: nothing to choose.
  if (!list) {
    SetSystemProperty(kCurrentBudgetProperty, "-1");
    miSelectBudget->SetVisible(false);
    SetToolButtonList(nullptr);
    return;
  }
  TStaticSet& rows = *list->GetData();
  // 2.
  if (rows.RecordCount() == 0) {
    SetSystemProperty(kCurrentBudgetProperty, "2147483647");
    throw EBaseException(kNoBudgetsMessage);
  }
  // 3. A project keeping an old database version shows the level -1 budgets too.
  int saved = Uprojectutils::GetCurrentBudgetID();
  int hiddenLevel = 0;
  if (Ref<IDatabaseVersionInfo> version = Supports<IDatabaseVersionInfo>(manager_->GetProject())) {
    const std::string text = VarToStr(version->GetVersionValue("DBVer"));
    // Exactly one level is left out of the menu: 0 normally, -1 when the fourth character of the
    // version sorts below '2'. So "1.01" leaves out level -1, while "1.02", or a text shorter than
    // four characters, leaves out level 0.
    if (text.size() >= 4 && text[3] < '2') hiddenLevel = -1;
  }
  // 4.
  int chosen = -1;
  bool savedFound = false;
  // These fields read whatever row the set stands on, so after a later Locate they give the values
  // of the row found.
  TField& id = *rows.FieldByName("ID");
  TField& idExt = *rows.FieldByName("IDExt");
  TField& name = *rows.FieldByName("Name");
  TField& level = *rows.FieldByName("BUDGETLEVEL");
  for (rows.First(); !rows.Eof(); rows.Next()) {
    // A row left out here can neither confirm the saved budget nor supply the outer ID of budget
    // 0.
    if (level.AsInteger() == hiddenLevel) continue;
    TMenuItem* item = miSelectBudget->Add(FromUtf8(name.AsString()));
    item->SetTag(id.AsInteger());
    item->SetGroupIndex(kBudgetGroup);
    item->SetRadioItem(true);
    item->OnClick = [this, item](QObject*) { SelectBudget(item); };
    if (id.AsInteger() == saved) savedFound = true;
    if (id.AsInteger() == 0) {
      zeroBudgetIdExt_ = idExt.AsInteger();
      if (chosen == -1) chosen = 0;
    }
  }
  // The saved budget wins if it is in the menu, then budget 0, then the last item. With items 0, 5
  // and 9, a saved 5 gives 5 and a saved 7 gives 0; with items 3 and 9, a saved 7 gives 9.
  if (savedFound) chosen = saved;
  const int count = miSelectBudget->Count();
  // -1 marks an empty menu; a negative tag is not taken as a fallback below.
  const int lastTag = count > 0 ? miSelectBudget->Items(count - 1)->Tag() : -1;
  // 5. One budget or none: nothing to choose between.
  if (count < 2) {
    miSelectBudget->SetVisible(false);
    if (lastTag >= 0) chosen = lastTag;
    SetToolButtonList(nullptr);
  }
  // 6.
  if (chosen == -1 && lastTag >= 0) chosen = lastTag;
  // Reached with rows in the list when, for instance, all of them were left out by their level.
  if (chosen == -1) {
    SetSystemProperty(kCurrentBudgetProperty, "2147483647");
    throw EBaseException(kNoBudgetsMessage);
  }
  // 7.
  for (int i = 0; i < count; ++i)
    if (TMenuItem* item = miSelectBudget->Items(i); item->Tag() == chosen) item->SetChecked(true);
  if (rows.Locate("ID", Variant(chosen))) btCurrentBudget->SetCaption(FromUtf8(name.AsString()));
  // Budget 0 goes with the outer ID remembered in the loop; another budget takes it from its own
  // row, or uses its ID if the row is not found.
  if (chosen == 0)
    Uprojectutils::SetCurrentBudget(0, zeroBudgetIdExt_);
  else
    Uprojectutils::SetCurrentBudget(
        chosen, rows.Locate("ID", Variant(chosen)) ? idExt.AsInteger() : chosen);
}

void TaxViewWafer::SelectBudget(TMenuItem* item) {
  // 1. Unsaved changes are lost only with the user's consent. A window holding other forms asks
  // about every one of them (save, discard or cancel) and answers whether to go on.
  if (const Ref<IProjectManager>& host = ProjectManager(); host && !item->Checked()) {
    Variant answer;
    Ucomerr::OleCheck(host->PerformAction(kResolvePendingEdits, 0, answer));
    // Only an explicit False stops the change; an answer that is not a Boolean lets it go on.
    if (answer.IsBoolean() && !answer.AsBoolean()) return;
  }
  // All interfaces made so far are asked, not just the shown one. Anything but Yes returns before
  // the budget or the menu has changed.
  for (const auto& [name, ui] : interfaces_) {
    if (!HasChanges(name, ui)) continue;
    const int answer = Umodalhost::MessageBox(
        "На интерфейсе " + name +
            " есть несохранённые изменения, которые будут утрачены. Все равно продолжить?",
        "Несохранённые изменения", mbYesNo, miQuestion);
    if (answer != mrYes) return;
  }
  // 2.
  if (item->Checked()) return;
  const int tag = item->Tag();
  Uprojectutils::SetCurrentBudget(tag == zeroBudgetIdExt_ ? 0 : tag, zeroBudgetIdExt_);
  item->SetChecked(true);
  if (TListButton* button = btCurrentBudget) button->SetCaption(item->Caption());
  if (const Ref<IProjectManager>& host = ProjectManager()) {
    Variant answer;
    Ucomerr::OleCheck(host->PerformAction(paRefreshWorkplace, 0, answer));
  }
  SendMenu(false);
}

void TaxViewWafer::BudgetButtonClick(bool fromButton) {
  if (!budgetPopup_) budgetPopup_ = new TPopupMenu(this);
  TPopupMenu& popup = *budgetPopup_;
  // The popup object is reused, but its items are copied afresh on each call, so captions and
  // check marks match the menu at that moment.
  popup.Items()->Clear();
  for (int i = 0; i < miSelectBudget->Count(); ++i) {
    QPointer<TMenuItem> source = miSelectBudget->Items(i);
    TMenuItem* copy = popup.Items()->Add(source->Caption());
    copy->SetTag(source->Tag());
    copy->SetChecked(source->Checked());
    copy->SetGroupIndex(source->GroupIndex());
    copy->SetEnabled(true);
    copy->OnClick = [this, source](QObject*) {
      // The copy passes the click on to the original menu item, which carries the check mark. If
      // that item has been destroyed meanwhile, the QPointer is null and the click does nothing.
      if (source) SelectBudget(source.data());
    };
  }
  if (fromButton) btCurrentBudget->SetDown(true);
  // The destructor lifts the button again on every way out, including an exception from Popup; a
  // call with fromButton false leaves the button as it is.
  struct TRaise {
    TListButton* Button;
    bool Pressed;
    ~TRaise() {
      if (Pressed) Button->SetDown(false);
    }
  } raise{btCurrentBudget, fromButton};
  const QPoint at = QCursor::pos();
  popup.Popup(at.x(), at.y());
}

bool TaxViewWafer::event(QEvent* event) {
  if (event->type() == Umasterdetail::DetailTabEventType) {
    auto* request = static_cast<Umasterdetail::TDetailTabEvent*>(event);
    if (request->Grid) Umasterdetail::SwitchDetailTab(request->Grid, request->Step);
    // The request ends here even when it names no grid. The properties request below is likewise
    // consumed when nothing is shown or the option is off.
    return true;
  }
  if (event->type() == Umasterdetail::PropertiesEventType) {
    if (current_ && Uuserinterfaceforms::InterfacePropertiesOn())
      Ucontrollersitf::CreateController(TShowPropertyTreeController::RegisteredName)
          ->Perform(TParamValues::Create({{"Объект", Variant(Ref<IInterface>(current_))}}));
    return true;
  }
  return TDecoratedProjectSection::event(event);
}

// ---- Registration ------------------------------------------------------------------------------

namespace Uviewwafer {

// Makes the form available in two ways: by control class name and, through the class factory, by
// class identifier. The factory creates it without a parent and answers its IProjectItem face.
void Register() {
  Ucontrolclasses::RegisterControlClass("TaxViewWafer",
                                        &Ucontrolclasses::MakeControl<TaxViewWafer>);
  Ucomobj::RegisterInterface<IProjectItem>();
  Ucomobj::RegisterClassFactory(MakeRef<TComObjectFactory>(
      Ulayerstlb::CLSID_ViewWafer, Ulayerstlb::LayersTypeLibrary()->ProgID("ViewWafer"), "",
      TComObjectFactory::TCreator([] {
        Ref<TProjectSectionItem> face = TProjectSection::Face(new TaxViewWafer());
        return Ref<IInterface>(static_cast<IProjectItem*>(face.get()));
      })));
}

std::vector<std::string> RegisteredNames() {
  // Must stay the same name that Register gives to RegisterControlClass.
  return {"TaxViewWafer"};
}

}  // namespace Uviewwafer

namespace {
// Built during static initialisation; it passes on pointers to the two functions, and Register is
// not called on this line.
const Uuistartup::TUiStartupRow kViewWaferRow{
    {"Uviewwafer::Register", &Uviewwafer::Register, &Uviewwafer::RegisteredNames}};
}  // namespace
