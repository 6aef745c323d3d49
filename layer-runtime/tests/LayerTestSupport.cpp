#include "layer-runtime/tests/LayerTestSupport.h"

#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {
//! The connection every description of the program is loaded through.
Ref<TQueryManager> Connection() {
  static Ref<TQueryManager> connection = SharedTestDatabase().Connect();
  return connection;
}
}  // namespace

std::vector<TTestField> StandardTestFields() {
  return {
      {"ID", 1, 0, "", ""},
      {"LayerRef", 1, 0, "", ""},
      {"Lock", 1, 0, "", ""},
      {"LockFlag", 1, 0, "", ""},
      {"OwnerUser", 1, 0, "", ""},
      {"Name", 3, 2, "безымянный", ""},
      {"Code", 15, 2, "", "G_LD_BACKUP"},
      {"Sum", 2, 2, "", ""},
  };
}

Ref<ILayerDescription> MakeTestDescription(const std::string& alias,
                                           const std::vector<TTestField>& fields, bool readOnly) {
  static int counter = 0;
  const std::string unique = alias + "." + std::to_string(++counter);
  Ref<TQueryManager> connection = Connection();
  TMetadataBuilder builder(*connection);
  const int layerId = builder.AddLayer(unique, unique, "LayerData", 1000000, false, readOnly);
  int column = 0;
  for (const auto& f : fields) {
    TFieldSpec spec;
    spec.FieldName = f.Name;
    spec.DBName = f.Role == 0 ? f.Name : "INTFIELD0" + std::to_string(column++);
    if (f.Type == 3) spec.DBName = "STRFIELD0" + std::to_string(column++);
    spec.FieldType = f.Type;
    spec.FieldRole = f.Role;
    spec.DefaultValue = f.DefaultValue;
    spec.ClsName = f.ClsName;
    builder.AddField(layerId, spec);
  }
  Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
  description->SetQueryManager(connection);
  description->Open(layerId);
  return Ref<ILayerDescription>(description);
}
