// Test support of the layer persistence tests: layers declared in the shared test database,
// their descriptions, and data sets with the fields of a layer.
#pragma once

#include <string>
#include <vector>

#include "layer-data/LayerDataAccess.h"
#include "layer-model/LayerDescription.h"
#include "platform/sql/testing/DatabaseTest.h"

//! A fixture over the shared database with helpers for layers.
class TLayerDataTest : public TDatabaseTest {
 protected:
  //! The description of a layer read from the database (with its system fields).
  Ref<TLayerDescription> Describe(int layerId);
  //! A closed data set with one field per layer field (types mapped the way layers show them).
  Ref<TStaticSet> LayerDataSet(const Ref<ILayerDescription>& description);
  //! The statements sent while the log is on.
  std::vector<std::string> Statements;
  //! Starts collecting the statements of QueryManager.
  void LogStatements();
};

//! A field of a layer as the metadata builder takes it.
TFieldSpec Spec(const std::string& fieldName, const std::string& dbName, int fieldType,
                int fieldRole, int fieldSize = 0);
//! A select request with only a restriction.
TLayerSelectRequest Where(const TSQLCondition& filter);

//! The values of a column over the visible records, in order, as texts.
std::vector<std::string> ColumnTexts(TStaticSet& set, const std::string& field);
