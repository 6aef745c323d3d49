/*
 * Gives tests of layer data their starting point: a description opened through the fixture's
 * QueryManager, and a data set whose fields are derived from that description. The data set comes
 * back without rows, to be filled by the data access. The other helpers log sent statements, read
 * a column back and shorten the building of specs and filters.
 */
#include "layer-data/tests/LayerDataTestSupport.h"

Ref<TLayerDescription> TLayerDataTest::Describe(int layerId) {
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(QueryManager);
  description->Open(layerId);
  return description;
}

Ref<TStaticSet> TLayerDataTest::LayerDataSet(const Ref<ILayerDescription>& description) {
  auto set = MakeRef<TStaticSet>();
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    TFieldType type = ftString;
    int size = 0;
    switch (fields->FieldType()) {
      case 1:
      case 6:
      case 7:
      case 8:
      case 13:
        type = ftInteger;
        break;
      case 2:
      case 4:
        type = ftFloat;
        break;
      case 11:
        type = ftDateTime;
        break;
      case 16:
      case 17:
        type = ftMemo;
        break;
      default:
        size = fields->FieldSize() > 0 ? fields->FieldSize() : 1024;
        // A comma means one text spread over several columns. It gets 4096 whatever size it
        // declares, so 3072 over three columns also becomes 4096.
        if (fields->DBName().find(',') != std::string::npos) size = 4096;
    }
    set->CreateField(fields->FieldName(), type, size);
  }
  // Edits must stay in the change log, because a save walks that log record by record.
  set->SetCachedUpdates(true);
  return set;
}

void TLayerDataTest::LogStatements() {
  QueryManager->SetStatementLog([this](const std::string& sql) { Statements.push_back(sql); });
}

std::vector<std::string> ColumnTexts(TStaticSet& set, const std::string& field) {
  std::vector<std::string> result;
  for (set.First(); !set.Eof(); set.Next()) result.push_back(set.FieldByName(field)->AsString());
  return result;
}

TFieldSpec Spec(const std::string& fieldName, const std::string& dbName, int fieldType,
                int fieldRole, int fieldSize) {
  TFieldSpec spec = FieldSpec(fieldName, dbName, fieldType, fieldRole);
  spec.FieldSize = fieldSize;
  return spec;
}

TLayerSelectRequest Where(const TSQLCondition& filter) {
  TLayerSelectRequest request;
  request.Filter = filter;
  return request;
}
