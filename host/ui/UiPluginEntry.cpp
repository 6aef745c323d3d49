// libquillon_gui.so: the windows of the quillon program, loaded by it at the first command that
// shows one. Loading it loads the UI libraries, whose start-up rows register their control and
// dialog classes; the entry table serves the program's window commands.
#include <QApplication>
#include <QImage>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/UiPlugin.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/ui/LayerCalculatorForm.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/QtModalHost.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStartup.h"

namespace {

//! The picture in words: the titles of the shown columns, then each record's cell texts, as
//! the grid shows them ("|" between the cells).
void PrintShownColumns(TCoolGrid& grid, TStaticSet& data, std::ostream& out) {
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
  for (data.First(); !data.Eof(); data.Next()) line([](TGridColumn& c) { return c.DisplayText(); });
}

Uuiplugin::TUiOutcome ShowGrid(int& argc, char** argv, const Uuiplugin::TGridRequest& request) {
  // A picture needs no screen.
  if (!request.Screenshot.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TModalHostScope modalHost(MakeRef<TQtModalHost>());
  Ulayercalculatorform::InstallLayerCalculatorForm();
  try {
    std::unique_ptr<QWidget> form{Ucontrolclasses::CreateControl("TForm", nullptr, nullptr)};
    Ucontrolclasses::SetControlProperty(form.get(), "Caption", request.Alias);
    form->resize(800, 500);
    QWidget* status = Ucontrolclasses::CreateControl("TStatusBar", nullptr, form.get());
    Ucontrolclasses::SetControlProperty(status, "Align", alBottom);
    auto* grid =
        static_cast<TCoolGrid*>(Ucontrolclasses::CreateControl("TCoolGrid", nullptr, form.get()));
    Ucontrolclasses::SetControlProperty(grid, "Align", alClient);
    Ref<TStaticSet> data = request.Layer->GetData();
    grid->SetDataSet(data);
    // The layer's customizer sets the grid up: captions, title levels, edit buttons, hints.
    request.Layer->GetCustomizer()->CustomizeGrid(Ref<IInterface>(grid->Face()));
    Ucontrolclasses::SetControlProperty(status, "SimpleText",
                                        "Записей: " + std::to_string(data->RecordCount()));
    form->show();
    if (request.Screenshot.empty()) return {app.exec(), {}};
    QApplication::processEvents();
    QImage picture = form->grab().toImage();
    if (!picture.save(QString::fromStdString(request.Screenshot), "PNG"))
      return {1, "снимок не записан: " + request.Screenshot};
    std::cout << "Снимок записан: " << request.Screenshot << " (" << picture.width() << "×"
              << picture.height() << ", записей: " << data->RecordCount() << ")\n";
    PrintShownColumns(*grid, *data, std::cout);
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

const Uuiplugin::TUiPlugin kPlugin{Uuiplugin::Version, ShowGrid, CheckStartup,
                                   DialogClassRegistered, ObjectRegistry};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Uuiplugin::TUiPlugin* QuillonUiPlugin() {
  return &kPlugin;
}
