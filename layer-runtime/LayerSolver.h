// The layer solver: compiles the field formulas of a computed layer into an ordered table of
// merges (its solve info). The layers manager creates and owns it.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "layer-model/LayerSolveInfo.h"

class ILayer;
class TLayersManager;
class ILayerFieldsDescription;

class TLayerSolver {
 public:
  //! A solver of a manager (the manager owns it and outlives it).
  explicit TLayerSolver(TLayersManager& manager) : manager_(manager) {}

  //! Built on the prototype of the layer, without layer-specific formulas.
  std::unique_ptr<TLayerSolveInfo> BuildSolveInfo(int layerID);
  //! Built on the layer object itself.
  std::unique_ptr<TLayerSolveInfo> BuildSolveInfo(const Ref<ILayer>& layer);

  //! Compiles one formula: Result gets the expression (or the constant); the operations the
  //! formula yields are appended to Operations. No script executor is needed.
  static void CompileExpression(const Ref<IInterface>& project, std::string& result,
                                TLayerSolveOperations& operations, const std::string& formula,
                                const std::string& fieldName);

  void BuildOperations(TLayerSolveInfo& info, const Ref<ILayer>& layer);
  void AddExpressionDependencies(const std::string& fieldName, const std::string& expression);
  void AddKeyDependencies(TLayerSolveInfo& info);
  void CollectSourceLayers(TLayerSolveInfo& info);
  //! Lays out Info.ResultFields: the layer's fields and, for every fetch into a field the layer
  //! lacks, a field described as the source field it reads (role 2; HasResultFields set).
  void BuildResultFields(TLayerSolveInfo& info);
  void OrderOperations(TLayerSolveInfo& info);

  //! Each of the entity words &gt& &lt& &comma& &qt& &br& replaced, in that order.
  static std::string DecodeSolverEntities(const std::string& text);
  //! The layer's macros substituted (when the text holds "<"), then the entities decoded.
  static std::string SubstituteAndDecode(const Ref<ILayer>& layer, const std::string& text);
  //! Every word of a formula outside quotes, function names left out, without repeats (case
  //! ignored).
  static void ListFormulaIdentifiers(const std::string& text, std::vector<std::string>& list);
  static std::string FormulaToFieldList(const std::string& text);
  //! The aggregate of the current field of a fields description ("sum" for roles 2 and 3
  //! without one).
  static std::string GetFieldAggregate(ILayerFieldsDescription& fields);
  static std::string BuildFieldsMapping(const std::string& aggregate, const std::string& fieldName,
                                        const std::string& sourceFieldName);

  //! The dependency rows (ForeignField, PrimaryField, DependenceType) of the build running.
  const std::vector<std::tuple<std::string, std::string, int>>& Dependencies() const {
    return dependencies_;
  }

 private:
  std::unique_ptr<TLayerSolveInfo> Build(const Ref<ILayer>& base, const Ref<ILayer>& layer);
  void AddDependency(const std::string& foreign, const std::string& primary, int type);

  TLayersManager& manager_;
  std::vector<std::tuple<std::string, std::string, int>> dependencies_;
};
