// The parameter-panel object spLayer: fills the host's parameter panel with filter parameters
// made from a layer's fields, listens to each parameter's events through a sink, and turns what
// the user entered into "$Layer." values and operators of that layer (the layer's own condition
// controllers bind them). A layer parameter lets the user choose the layer; scripts of the panel
// folder connect script handlers that run when parameters are added or cleared.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "com-face/ProjectAutoObject.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/ParamsCollection.h"

class TLayersManager;
class IABLScriptExecutor;
class TStaticSet;

//! A source of a custom condition: host variables for a parameter prefix.
class ICustomConditionSource : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C042E69D-5324-455E-863C-E6786D648AA9}");
  virtual Ref<IVariables> GetCustomCondition(const std::string& prefix) = 0;
};

//! Script-handler events of the panel object.
enum THandlerTypeX : int { txhAddParams = 0, txhClearParams = 1 };

//! The panel object (coclass spLayer).
class TspLayer : public TProjectAutoObject, public virtual ICustomConditionSource {
 public:
  TspLayer();
  ~TspLayer() override;
  std::string ClassName() const override { return "TspLayer"; }

  // ---- IspLayer ------------------------------------------------------------------------------
  //! The parameters of a layer's fields under a prefix, from position FirstIndex at Level.
  void AddParams(const Variant& layerId, const std::string& fieldList, const std::string& prefix,
                 int firstIndex, int level);
  void AddLayerParam(const std::string& prefix, int firstIndex, const Variant& layerId,
                     bool readOnly);
  //! Params (host variables, may be nil): "ParamPrefix", "FirstIndex", "ReadOnly",
  //! "HandlersParams", "LayerID".
  void AddLayerParamEx(const Variant& params);
  //! Clears the parameters, then deletes the layer parameter.
  void ClearParams();
  const Variant& LayerId() const { return layerId_; }
  void ConnectEventHandler(int event, const std::string& node, const std::string& name,
                           const Variant& params);
  //! The conditions of the prefix "$Layer".
  Ref<IVariables> Condition() { return GetCustomCondition("$Layer"); }
  //! Adopts a host parameter: clearing deletes it too.
  void AddChildParam(const Variant& param);

  Ref<IVariables> GetCustomCondition(const std::string& prefix) override;

  // ---- What the sinks use --------------------------------------------------------------------
  //! Deletes the parameters this object made (the layer parameter stays).
  void Clear();
  //! The last value of every parameter by name (and "name.Check" entries).
  const Ref<IVariables>& LastValues() const { return lastValues_; }
  //! The panel's parameters; raises when the project offers no panel.
  IParamsCollection& Params();
  //! The panel's layer-type parameter "СлоиТип" (its sink connected on first use).
  Ref<IParam> LayerTypeParam();
  //! The layer of a prefix (nil when none was added under it).
  Ref<ILayer> LayerOfPrefix(const std::string& prefix) const;
  //! Whether this object made or adopted the panel's parameter `name`.
  bool OwnsParam(const std::string& name) const;
  //! The hidden data set with the fields of the last layer added by AddParams (closed while
  //! the panel is cleared): the data set the reference books of linked fields choose over.
  const Ref<TStaticSet>& ShadowSet() const { return shadowSet_; }
  const std::string& LayerParamName() const { return layerParamName_; }
  std::vector<std::string>& LayerHistory() { return layerHistory_; }
  void ForgetLayerId() { layerId_ = Variant::Null(); }
  //! Runs the script handlers connected for an event.
  void RunHandlers(int event);
  //! The layers manager (raises without a project).
  TLayersManager& Manager();

 protected:
  void SetProject(const Ref<IInterface>& project) override;
  bool DoDone(int param) override;

 private:
  struct TOwnParam {
    std::string Name;
    std::string Linked;
    Ref<IParam> Param;
  };
  void AddLayerParamCore(const std::string& prefix, int firstIndex,
                         const Ref<IVariables>& handlerParams, bool readOnly,
                         const Variant& layerId);
  //! Advises a sink to a parameter's events.
  void Connect(const Ref<IParam>& param, const Ref<IInterface>& sink);
  Ref<IABLScriptExecutor> Executor();
  void ReleaseAll();

  TLayersManager* manager_ = nullptr;  // one counted use while set
  Ref<IABLScriptExecutor> executor_;
  Ref<IParamsCollection> params_;
  Ref<IVariables> lastValues_;
  std::map<int, std::vector<Ref<IVariables>>> handlers_;
  std::vector<TOwnParam> own_;
  Ref<IParam> layerParam_;
  std::string layerParamName_ = "$Layer";
  std::map<std::string, Ref<ILayer>> prefixLayers_;
  Variant layerId_ = Variant::Null();
  std::vector<std::string> layerHistory_{"Очистить="};
  Ref<IVariables> handlerParams_;
  Ref<IParam> layerTypeParam_;
  Ref<TStaticSet> shadowSet_;
};

namespace Usplayer {
//! The resource folder whose scripts connect the panel's script handlers.
inline constexpr const char* kConnectFolder =
    "Ресурсы\\Макросы\\Слои\\Обработчики\\ПанельПараметров\\Подключение";
//! Registers the coclass spLayer's factory (the library's start-up runs it).
void RegisterSpLayerClass();
}  // namespace Usplayer
