// A calculated field computed by one operation of the layer's calculation: a change of one of
// the operation's key fields recalculates the record by that operation.
#pragma once

#include <string>
#include <vector>

#include "layer-model/LayerSolveInfo.h"
#include "layer-model/LinkedFieldKinds.h"

class ILayer;

//! A calculated field of a calculation operation (a fetch from another layer or a lookup).
class TLinkedCalcFieldInfo : public TExpressionListLinkedInfo {
 public:
  QUILLON_CLASS(TLinkedCalcFieldInfo, TExpressionListLinkedInfo)

  std::string Sources;               //!< the key fields, each after a comma: ",K1,K2,"
  std::vector<std::string> Targets;  //!< the destination fields of the operation's mapping
  int OperationID = 0;               //!< the operation's identifier
  //! The operations OperationID names (nil: the solver's operations of the layer).
  Ref<TLayerSolveOperations> Operations;
  WeakRef<ILayer> Layer;  //!< the layer whose record is recalculated

  //! Nothing: the operation, not the links, gives the values.
  void RefreshLinkedValues(TStaticSet& dataSet) override;
  //! Nothing.
  void RefreshDataSet(TStaticSet& dataSet) override;
  //! A key field changed: the layers manager's solver recalculates the data set's current record
  //! by the operation (TLayerSolver::ExecOperations, current record only): the source row of
  //! the new key values fills the operation's targets. Nothing once the layer has ended, or
  //! while the layer has no solve context (it was not calculated).
  void FieldChanged(TStaticSet& dataSet, const std::string& fieldName) override;
};
