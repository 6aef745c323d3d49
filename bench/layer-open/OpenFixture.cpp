// Makes the database `quillon open` and `raw_open_print` read in open-vs-raw.sh: the system's
// schema, the 100,000-row layer of the layer-open benchmark (ten user fields and the system
// columns, described in the metadata) and, in PATH.select, the select the open command sends for
// it with the layer's ID on the line after it.
//
//   open_fixture PATH [ROWS]
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/layer-open/LayerOpenFixture.h"
#include "host/LayerCommands.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: open_fixture PATH [ROWS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int rows = argc > 2 ? std::stoi(argv[2]) : 100000;
  try {
    std::filesystem::remove(path);
    Udatabase::CreateDatabase(path);
    const int layerId = layeropen::MakeLayer(path, rows);
    // The command's own layer, opened once more with the statements logged.
    Ulayercommands::TCommandLayer opened =
        Ulayercommands::OpenCommandLayer({"--database", path, layeropen::kAlias});
    std::string select;
    opened.Db->SetStatementLog([&](const std::string& sql) {
      if (sql.find("LayerData") != std::string::npos) select = sql;
    });
    opened.Layer->GetData()->Close();
    opened.Layer->Open(nullptr, false);
    opened.Db->SetStatementLog(nullptr);
    if (opened.Layer->GetData()->RecordCount() != rows) throw std::runtime_error("wrong row count");
    std::ofstream(path + ".select") << select << "\n" << layerId << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "open_fixture: %s\n", e.what());
    return 1;
  }
}
