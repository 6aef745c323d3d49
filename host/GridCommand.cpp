#include "host/GridCommand.h"

#include <QApplication>
#include <QImage>
#include <iostream>
#include <memory>

#include "host/LayerCommands.h"
#include "layer-runtime/Layer.h"
#include "layer-runtime/ui/LayerCalculatorForm.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/QueryManager.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/QtModalHost.h"
#include "platform/ui/StdControls.h"

namespace Ugridcommand {

const char* Usage() {
  return "  grid [--database ПУТЬ] ПСЕВДОНИМ [ПОЛЕ=ЗНАЧ...] [--screenshot ФАЙЛ.png]\n"
         "                                          строки слоя в таблице: в окне или снимком\n"
         "                                          окна в файл PNG (без экрана)\n";
}

int RunGridCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  std::string screenshot;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--screenshot") {
      if (i + 1 >= args.size())
        return Ulayercommands::Fail("укажите файл снимка после --screenshot");
      screenshot = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  // The layer first: a wrong alias or database is reported without a window.
  Ulayercommands::TCommandLayer opened;
  try {
    opened = Ulayercommands::OpenCommandLayer(rest);
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
  // A picture needs no screen.
  if (!screenshot.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TModalHostScope modalHost(MakeRef<TQtModalHost>());
  Ulayercalculatorform::InstallLayerCalculatorForm();
  try {
    std::unique_ptr<QWidget> form{Ucontrolclasses::CreateControl("TForm", nullptr, nullptr)};
    Ucontrolclasses::SetControlProperty(form.get(), "Caption", opened.Alias);
    form->resize(800, 500);
    QWidget* status = Ucontrolclasses::CreateControl("TStatusBar", nullptr, form.get());
    Ucontrolclasses::SetControlProperty(status, "Align", alBottom);
    auto* grid =
        static_cast<TCoolGrid*>(Ucontrolclasses::CreateControl("TCoolGrid", nullptr, form.get()));
    Ucontrolclasses::SetControlProperty(grid, "Align", alClient);
    Ref<TStaticSet> data = opened.Layer->GetData();
    grid->SetDataSet(data);
    // The layer's customizer sets the grid up: captions, title levels, edit buttons, hints.
    opened.Layer->GetCustomizer()->CustomizeGrid(Ref<IInterface>(grid->Face()));
    Ucontrolclasses::SetControlProperty(status, "SimpleText",
                                        "Записей: " + std::to_string(data->RecordCount()));
    form->show();
    if (screenshot.empty()) return app.exec();
    QApplication::processEvents();
    QImage picture = form->grab().toImage();
    if (!picture.save(QString::fromStdString(screenshot), "PNG"))
      return Ulayercommands::Fail("снимок не записан: " + screenshot);
    std::cout << "Снимок записан: " << screenshot << " (" << picture.width() << "×"
              << picture.height() << ", записей: " << data->RecordCount() << ")\n";
    return 0;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Ugridcommand
