// The layers-manager facade: the host's door into the layer platform. The host creates the
// coclass LayersMan, hands it the project through the project-item protocol and calls the members
// of ILayersMan by name; every member translates between automation values and the layer
// runtime's objects, which it never hands out unwrapped. LayersMan_AutoObject is a second entry
// that reaches the facade through the host's workplace object.
#pragma once

#include <string>
#include <vector>

#include "com-face/ProjectAutoObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/Dispatch.h"
#include "platform/events/LayerInterfaces.h"

class TLayersManager;
class IVariables;

//! The facade (coclass LayersMan). It holds one counted use of the process's layers manager
//! from the moment a project is handed in until the done action (code 3).
class TLayersMan : public TProjectAutoObject, public virtual ILayersMan {
 public:
  TLayersMan();
  ~TLayersMan() override;
  std::string ClassName() const override { return "TLayersMan"; }
  HRESULT CreateNewAdapter(const Ref<ILayer>& layer, Variant& value) override;

  //! The layers manager; raises "TLayersMan: не установлена ссылка на project" while no project
  //! is set (or after the done action).
  TLayersManager& Manager();
  //! Whether the facade holds the manager.
  bool HasManager() const { return manager_ != nullptr; }

  // ---- Members of ILayersMan (the dispatch handlers call these) ------------------------------
  //! Opens the layer of a name with the variables and calculation, and answers an adapter over
  //! an independent copy of its rows (freed with the adapter).
  Ref<IDispatch> GetLayerData(const std::string& layerName, const Variant& params);
  //! As GetLayerData, with the names of enumeration values in place of the values.
  Ref<IDispatch> GetLayerNamedData(const std::string& layerName, const Variant& params);
  //! Writes the rows of a host data-set object into the layer as new records and saves them.
  void InsertData(const Variant& layerIdent, const Variant& layerData);
  //! Runs the controller registered under `name` with the variables, which receive every
  //! parameter the controller leaves.
  void PerformController(const std::string& name, const Variant& params);
  //! Builds variables from comma-separated names and values, runs PerformController with them
  //! and answers them.
  Ref<IVariables> PerformController1(const std::string& name, const Variant& paramNames,
                                     const Variant& paramValues);

 protected:
  //! Stores the project; with a project and no manager yet takes the manager and counts a use.
  void SetProject(const Ref<IInterface>& project) override;
  //! Gives the manager use back.
  bool DoDone(int param) override;

 private:
  //! Opens a new layer of a name for GetLayerData and GetLayerNamedData.
  Ref<ILayer> OpenNamedLayer(const std::string& layerName, const Variant& params);
  //! The host's data-set adapter over a copy that ends with it.
  Ref<IDispatch> HandOver(const Ref<class TStaticSet>& copy);
  void ReleaseManager();

  TLayersManager* manager_ = nullptr;  // one counted use (TLayersManager::AddRef) while set
};

//! The workplace's automation entry (coclass LayersMan_AutoObject): connects to the host
//! workplace object and hands out the workplace and its ILayersMan.
class TLayersMan_AutoObject : public TProjectAutoObject {
 public:
  TLayersMan_AutoObject();
  ~TLayersMan_AutoObject() override;
  std::string ClassName() const override { return "TLayersMan_AutoObject"; }
  //! Creates the workplace object and takes its workplace interface and ILayersMan; answers an
  //! ILayersMan_ErrorCodes value. Only a class that cannot be created raises.
  int8_t Connect();
  //! Releases both references.
  void Disconnect();
  //! The workplace interface (nil before Connect).
  const Ref<IDispatch>& Workplace() const { return workplace_; }
  //! The facade the workplace offers (nil before Connect).
  const Ref<ILayersMan>& LayersManager() const { return layersManager_; }

 private:
  Ref<IDispatch> workplace_;
  Ref<ILayersMan> layersManager_;
};

namespace Ulayersman {
//! Class identifier of the host workplace object.
inline constexpr TGUID CLSID_Workplace = TGUID::Parse("{D0E8E534-1E75-4334-A16A-6721A03F98F9}");
//! The host workplace interface.
inline constexpr TGUID IID_IWorkplace = TGUID::Parse("{A826273C-DBB9-430A-B73F-22930DF00C22}");

//! Registers the type library "Layers" and the class factories of LayersMan (apartment),
//! LayersMan_AutoObject (free) and the script library CoreBase (single), in that order, with the
//! program ids "Layers.LayersMan", "Layers.LayersMan_AutoObject" and "Layers.CoreBase".
//! Repeating it replaces the factories.
void RegisterComServer();
//! Revokes the factories and the type library.
void UnregisterComServer();
//! The store entries of the server in `library`: LayersMan (apartment), LayersMan_AutoObject
//! (free) and CoreBase (single) with their program identifiers.
std::vector<TServerRegistration> ServerRegistrations(const std::string& library);
//! The server library of the running program: the libquillon.so it loaded, else the one beside
//! it or, installed, in lib beside its bin folder.
std::string ServerLibraryOfProgram();
//! Opens a layer with a context, calculating it afterwards when asked.
void OpenLayer(const Ref<ILayer>& layer, const Ref<IVariables>& context, bool calculate);
}  // namespace Ulayersman
