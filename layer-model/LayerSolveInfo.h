// What the layer solver keeps per computed layer: the table of operations its field formulas
// compile to, the source layers those operations read and the parameters each source receives.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/InterfaceMap.h"

class ILayer;
struct TFormulaOperation;

//! The operations of one computed layer. Every new row gets OperationID from a counter that
//! starts at 1 and is not reset by Clear.
class TLayerSolveOperations : public TStaticSet {
 public:
  //! An open, empty set with cached updates on.
  TLayerSolveOperations();

  //! Appends a compiled operation row (OperationID from the counter).
  void AppendOperation(const TFormulaOperation& op);
  //! Every row, in the set's order.
  std::vector<TFormulaOperation> Rows();
  //! The current row.
  TFormulaOperation CurrentOperation() const;
  //! Replaces every row (new OperationIDs from the counter).
  void SetRows(const std::vector<TFormulaOperation>& rows);

  // Typed getters of the current row.
  int GetOperationID() const;
  int GetOperationType() const;
  std::string GetFieldName() const;
  std::string GetSourceLayerName() const;
  std::string GetSourceFieldName() const;
  std::string GetKeys() const;
  int GetInsertFlag() const;
  std::string GetOperand1() const;
  std::string GetOperand2() const;
  std::string GetFieldsMapping() const;

 private:
  static void InitNewRecord(void* self, TStaticSet& dataSet);
  int counter_ = 1;
};

//! The solve info of one computed layer.
class TLayerSolveInfo {
 public:
  explicit TLayerSolveInfo(Ref<ILayer> layer);
  ~TLayerSolveInfo();
  TLayerSolveInfo(const TLayerSolveInfo&) = delete;
  TLayerSolveInfo& operator=(const TLayerSolveInfo&) = delete;

  //! Adds a source under its name upper-cased unless a source of that name (any letter case,
  //! Cyrillic included) is already there: the first one stays.
  void AddSourceLayer(const Ref<ILayer>& source, const std::string& name);
  //! The source of a name (letter case ignored), or nil.
  Ref<ILayer> FindLayer(const std::string& name) const;
  //! The source at a 0-based index in the order they were added.
  Ref<ILayer> GetLayer(int index) const;
  //! Number of sources.
  int SourceCount() const { return sources_->Count(); }
  //! The name a source is kept under (upper-cased) at a 0-based index.
  std::string SourceName(int index) const;
  //! Extends the parameter map of source Name by a key list: "a" maps $Layer.a to $Layer.a,
  //! "a=b" maps $Layer.b to $Layer.a, "a='x'" (a constant key) adds nothing. Names compare
  //! without case; a repeated name replaces its earlier line.
  void AddLayerParams(const std::string& name, const std::string& keyList);
  //! The parameter lines (Name=Value) of a source, in order.
  std::vector<std::string> LayerParams(const std::string& name) const;

  Ref<ILayer> Layer;
  TLayerSolveOperations Operations;
  TStaticSet ResultFields;
  //! Per source name, the comma text of its parameter map.
  std::vector<std::pair<std::string, std::string>> ParamMappings;
  bool HasResultFields = false;
  bool LayerSpecific = false;
  //! Field name = number mask, for the rounding of regrouped data.
  std::vector<std::pair<std::string, std::string>> NumberMasks;

 private:
  Ref<TInterfaceMap> sources_;
};
