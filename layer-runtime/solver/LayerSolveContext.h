// The layer solve context: what one calculation of a layer used (source layers, controlled
// layers, control sources, the work data, the control results) and the climb that carries
// control results back into the control sources.
#pragma once

#include <string>

#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

//! The solve context a calculation step stores on the layer it calculates.
class TLayerSolveContext : public TInterfacedObject, public virtual ILayerSolveContext {
 public:
  //! Empty maps and list, an empty work data set, control mode off, no control results, depth 0.
  TLayerSolveContext();
  ~TLayerSolveContext() override;

  Ref<ILayer> GetSourceLayer(const std::string& alias) override;
  Ref<ILayer> GetSourceLayerByIndex(int index) override;
  Ref<IInterfaceMap> GetSourceLayers() override { return sourceLayers_; }
  Ref<TStaticSet> GetWorkData() override { return workData_; }
  Ref<TInterfaceListEx> GetLayerList() override { return layers_; }
  void SetLayerList(const Ref<TInterfaceListEx>& list) override { layers_ = list; }
  Ref<ILayer> GetLayer(int index) override;
  Ref<IInterfaceMap> GetControlSources() override { return controlSources_; }
  bool GetControlMode() override { return controlMode_; }
  void SetControlMode(bool value) override { controlMode_ = value; }
  Ref<TStaticSet> GetControlResults() override;
  int DecDepth() override { return --depth_; }
  void SetDepth(int depth) override { depth_ = depth; }
  void AddSourceLayer(const Ref<ILayer>& layer, const std::string& alias) override;
  bool ContainsLayer(const Ref<ILayer>& layer) override;
  void Clear() override;
  //! For every control source, by index: merges the calculated rows of `data` into the source's
  //! data by the entry's key list (largest ControlResult, concatenated ControlMessage, no rows
  //! added), then climbs into the source's own solve context. A context already on the climb is
  //! not entered again, so contexts that name each other end.
  void DoControlBackGroup(const Ref<IInterface>& data) override;

  //! The merge rule DoControlBackGroup applies for a key list.
  static std::string ControlBackGroupRule(const std::string& keyList);

 private:
  Ref<IInterfaceMap> sourceLayers_;
  Ref<TStaticSet> workData_;
  Ref<TInterfaceListEx> layers_;
  Ref<IInterfaceMap> controlSources_;
  bool controlMode_ = false;
  Ref<TStaticSet> controlResults_;
  int depth_ = 0;
  bool climbing_ = false;
};
