// A part of the layers manager that a floor above the manager makes: the manager creates it
// through a maker the start-up installs, owns it, hands it the query manager and empties it with
// its caches. Callers reach the part through the manager's typed getter, which they instantiate
// where the part's class is known.
#pragma once

#include <functional>
#include <memory>

#include "platform/core/Interface.h"

class ILayer;
class ILayerFieldsDescription;
class TLayerSolveInfo;
class TLayerSolveOperations;
class TLayersManager;
class TQueryManager;
class TStaticSet;

//! What the layers manager asks of a part it owns.
class ILayersManagerPart {
 public:
  virtual ~ILayersManagerPart() = default;
  //! The manager's query manager changed.
  virtual void SetQueryManager(const Ref<TQueryManager>&) {}
  //! The manager drops its caches (and is about to be destroyed).
  virtual void Clear() {}
  //! The prototype of a layer was replaced: what the part built for the layer is stale.
  virtual void ForgetLayer(int /*layerID*/) {}
};

//! What the manager's floor (the manager, the layer, the customizer) asks of the layer solver
//! (layer-runtime/solver), the part that calculates computed layers and calculated fields.
class ILayerSolverPart : public ILayersManagerPart {
 public:
  //! Whether a formula of the fields compiles: one that is not empty and no reference link.
  virtual bool HasFormulasToCompile(ILayerFieldsDescription& fields) = 0;
  //! Compiles the layer's formulas into the operations of `info`.
  virtual void BuildOperations(TLayerSolveInfo& info, const Ref<ILayer>& layer) = 0;
  //! Recomputes one operation (by identifier; 0: the current one) on `data`: the current record
  //! only, or every row. `operations` nil: the layer's cached ones.
  virtual void ExecOperations(const Ref<ILayer>& layer, TStaticSet& data, bool currentRecordOnly,
                              int operationID, TLayerSolveOperations* operations) = 0;
};

//! Makes a part for a manager (the manager owns the part and outlives it).
using TLayersManagerPartMaker = std::function<std::unique_ptr<ILayersManagerPart>(TLayersManager&)>;
