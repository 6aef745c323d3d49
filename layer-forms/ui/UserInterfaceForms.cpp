/*
 * Supplies the windows that user interfaces run in and the start routine that shows a model's rows
 * while they are read. Register makes the modal layer form known by name, serves the form view
 * over it and offers the plain form as a dialog class; the static row at the end hands Register to
 * the UI start-up. Grid requests reach the modal form as events, and its handler passes the
 * properties request on to ShowProperties. FillingStart returns a closure that runs later, so it
 * holds its widgets by QPointer and checks them before use.
 */
#include "layer-forms/ui/UserInterfaceForms.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "layer-forms/UserInterfaces.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/FillingRead.h"
#include "platform/ui/MasterDetailKeys.h"
#include "platform/ui/UiStartup.h"
#include "views/ui/ViewKinds.h"

using Ucontrolclasses::FromUtf8;

// ---- TLayerModalForm ---------------------------------------------------------------------------

TLayerModalForm::TLayerModalForm(QWidget* parent) : TForm(parent) {}

// Both custom events are answered true even when nothing was done, as for a request without a grid
// or with the debug option off, so they do not go on to TForm.
bool TLayerModalForm::event(QEvent* event) {
  if (event->type() == Umasterdetail::DetailTabEventType) {
    auto* request = static_cast<Umasterdetail::TDetailTabEvent*>(event);
    if (request->Grid) Umasterdetail::SwitchDetailTab(request->Grid, request->Step);
    return true;
  }
  if (event->type() == Umasterdetail::PropertiesEventType) {
    Uuserinterfaceforms::ShowProperties(*this, Uuserinterfaceforms::InterfacePropertiesOn());
    return true;
  }
  return TForm::event(event);
}

// ---- The plain form of an interface ------------------------------------------------------------

namespace {

//! A plain form made through the control registry; the face frees it when it ends.
class TUserInterfaceForm : public TInterfacedObject, public IUserInterfaceForm {
 public:
  TUserInterfaceForm()
      : form_(qobject_cast<TForm*>(Ucontrolclasses::CreateControl("TForm", nullptr, nullptr))) {
    if (!form_) throw EInvalidCast("TUserInterfaceForm: класс TForm не является формой");
  }
  // QPointer turns null when the form has already been destroyed elsewhere, so the delete then
  // does nothing and the form is not freed twice.
  ~TUserInterfaceForm() override { delete form_.data(); }
  QWidget* GetControl() override { return form_.data(); }
  void SetBounds(const std::string& caption, int left, int top, int width, int height) override {
    Form().SetCaption(FromUtf8(caption));
    Form().setGeometry(left, top, width, height);
  }
  int ShowModal() override {
    GrowToContent(Form());
    return Form().ShowModal();
  }

 private:
  TForm& Form() {
    if (!form_) throw EBaseException("TUserInterfaceForm", "Форма уже закрыта", "Form");
    return *form_;
  }
  //! A form whose grids ask for more room than its declared size grows to show their columns
  //! side by side and their rows, within 1280×800 and the screen; it never shrinks.
  static void GrowToContent(TForm& form) {
    QSize wanted = form.size();
    // Each grid is measured alone against the form's present size, and the largest width and
    // height win; the needs of several grids are not added up. For a 400×300 form with a 380×200
    // grid, 20×100 stays around it; columns of 600, rows of 224 and a frame of 19 then ask for
    // 639×343.
    for (TCoolGrid* grid : form.findChildren<TCoolGrid*>()) {
      // The form may not be shown yet, when isVisible would be false for its grids; isVisibleTo
      // asks whether the grid would show along with the form, which leaves out grids on hidden
      // pages.
      if (!grid->isVisibleTo(&form)) continue;
      int columns = grid->verticalHeader()->isVisibleTo(grid) ? grid->verticalHeader()->width() : 0;
      for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c)) columns += grid->columnWidth(c);
      const int rows = grid->horizontalHeader()->sizeHint().height() +
                       grid->model()->rowCount() * grid->RowHeight();
      // What stands beside and above the grid on the form keeps its room.
      const QSize around = form.size() - grid->size();
      const int frame = 2 * grid->frameWidth() + grid->verticalScrollBar()->sizeHint().width();
      wanted = wanted.expandedTo(QSize(columns + frame + std::max(0, around.width()),
                                       rows + frame + std::max(0, around.height())));
    }
    QSize limit(1280, 800);
    // On a screen, never beyond it; a picture drawn in memory shows the content.
    if (const QScreen* screen = form.screen();
        screen && QGuiApplication::platformName() != "offscreen")
      limit = limit.boundedTo(screen->availableGeometry().size());
    wanted = wanted.boundedTo(limit).expandedTo(form.size().boundedTo(limit));
    if (wanted != form.size()) form.resize(wanted);
  }
  QPointer<TForm> form_;
};

}  // namespace

// ---- Registration ------------------------------------------------------------------------------

namespace Uuserinterfaceforms {

bool InterfacePropertiesOn() {
  TLayersManager* manager = GetLayersManager();
  return manager && Ulayerutils::VariantToBool(manager->GetDebugOption(8));
}

// UserInterface() locks the form's weak reference, so the interface stays alive for the whole
// call, and a form whose interface is gone answers false like one that had none.
bool ShowProperties(TLayerModalForm& form, bool enabled) {
  Ref<IUserInterface> ui = form.UserInterface();
  if (!enabled || !ui) return false;
  Ucontrollersitf::CreateController(TShowPropertyTreeController::RegisteredName)
      ->Perform(TParamValues::Create({{"Объект", Variant(Ref<IInterface>(ui))}}));
  return true;
}

void Register() {
  Ucontrolclasses::RegisterControlClass("TLayerModalForm",
                                        &Ucontrolclasses::MakeControl<TLayerModalForm>);
  // Forms of user interfaces are modal layer forms: the form view is served over this class.
  Uviewkinds::AddViewKind(
      {Uformview::kFormViewName, "TLayerModalForm", [](QWidget* control, bool owns) {
         return Ref<TControlView>(MakeRef<TFormView>(control, owns));
       }});
  Umodalhost::RegisterDialogClass(Uuserinterfaces::kInterfaceFormClass, []() -> Ref<IInterface> {
    return Ref<IInterface>(Ref<IUserInterfaceForm>(MakeRef<TUserInterfaceForm>()));
  });
}

std::vector<std::string> RegisteredNames() {
  return {"TLayerModalForm"};
}

Uuserinterfaces::TStartRunner FillingStart(QWidget* window, QWidget* place, TStartStatus status,
                                           std::shared_ptr<bool> closed,
                                           std::function<void(int rows)> afterBatch) {
  return
      [window = QPointer<QWidget>(window), place = QPointer<QWidget>(place),
       status = std::move(status), closed = std::move(closed), afterBatch = std::move(afterBatch)](
          const Ref<IUserInterface>& ui, const std::function<void()>& start) {
        const Variant model = ui->GetProperty("Модель");
        Ref<ILayer> layer = model.IsInterface() ? Supports<ILayer>(model.AsInterface()) : nullptr;
        Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
        Ref<IObjectPropsAccessor> view = Supports<IViewControl>(ui->GetView())
                                             ? Supports<IObjectPropsAccessor>(ui->GetView())
                                             : nullptr;
        // The plain path: start runs with the view where it was built, and neither status nor
        // afterBatch is called. The widgets are tested here because they may have been destroyed
        // between making the closure and running it.
        if (!data || !view || !window || !place || !window->isVisible()) {
          start();
          return;
        }
        // In the window while it starts, as the interface is placed on a form; the parent it was
        // built under is given back however the start ends.
        const Variant builtUnder = view->GetValue("Parent");
        view->SetValue("Align", Variant(Uuserinterfaces::kAlignClient));
        view->SetValue("Parent", Variant::FromPointer(reinterpret_cast<intptr_t>(place.data())));
        view->SetValue("Visible", Variant(true));
        // Restores the parent on a normal return and on an exception alike. The catch is needed
        // because an exception leaving a destructor ends the program. Only Parent is put back;
        // Align and Visible keep the values set above.
        struct TBack {
          Ref<IObjectPropsAccessor> View;
          Variant Parent;
          ~TBack() {
            try {
              View->SetValue("Parent", Parent);
            } catch (...) {
            }
          }
        } back{view, builtUnder};
        // Declared after back, so it is destroyed first: the view returns to its old parent only
        // once the filling object is gone.
        TFillingRead filling(window, nullptr, data);
        const QString title = window->windowTitle();
        // The title was saved before the first change, so the ended call can restore it. The
        // window is tested each time because it can be destroyed during the read.
        filling.OnStatus = [window, title, &status](int rows, bool ended, bool partial) {
          if (window)
            window->setWindowTitle(ended ? title : title + QString::fromUtf8(" — чтение…"));
          if (status) status(rows, ended, partial);
        };
        filling.AfterBatch = afterBatch;
        filling.Run(start);
        // The flag is only raised here, not lowered, so the caller has to start it at false.
        if (closed && filling.WindowClosed()) *closed = true;
      };
}

}  // namespace Uuserinterfaceforms

namespace {
// The forms are registered when the program loads this library.
const Uuistartup::TUiStartupRow kUserInterfaceFormsRow{{"Uuserinterfaceforms::Register",
                                                        &Uuserinterfaceforms::Register,
                                                        &Uuserinterfaceforms::RegisteredNames}};
}  // namespace
