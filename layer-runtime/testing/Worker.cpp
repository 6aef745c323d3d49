/*
 * Gives worker programs their layer loading and their command loop. The loop checks the argument
 * count, lets the start function build the state, and passes each input line to the handler that
 * function returned. A failing command is answered and the loop goes on; a failing start ends the
 * program.
 */
#include "layer-runtime/testing/Worker.h"

#include <iostream>

#include "layer-data/LayerDataAccess.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "platform/dataset/StaticSet.h"

namespace Uworker {

Ref<TLayer> OpenLayer(const Ref<TQueryManager>& db, int layerId) {
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(db);
  description->Open(layerId);
  Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
  layer->Customizer()->SetQueryManager(db);
  TLayerSelectRequest request;
  request.Filter = {"ld.LayerRef = ?", {Variant(layerId)}};
  TLayerDataAccess(db.get()).OpenData(Ref<ILayerDescription>(description), *layer->GetData(),
                                      request);
  return layer;
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

int Serve(int argc, int expected, const std::string& program, const std::string& usage,
          const std::function<THandler()>& start) {
  // The program's own name counts in `argc`, so a worker expecting 2 arguments needs 3 here.
  if (argc != expected + 1) {
    std::cerr << "Использование: " << program << " " << usage << "\n";
    return 2;
  }
  try {
    const THandler handle = start();
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream rest(line);
      std::string command;
      rest >> command;
      if (command == "quit") break;
      try {
        handle(command, rest);
      } catch (const std::exception& e) {
        // The message is flattened to keep one answer per line, and `std::endl` flushes it so that
        // a driver waiting on a pipe receives it at once.
        std::cout << "error " << OneLine(e.what()) << std::endl;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace Uworker
