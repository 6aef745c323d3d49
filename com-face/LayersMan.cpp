/*
 * Exposes the layer runtime to automation hosts: a facade whose dispatch table turns late-bound
 * calls into calls on a layers manager, a connector that obtains such a facade from a workplace
 * object, and the registration of both beside the script libraries. The facade gets its manager
 * when SetProject receives a project; handlers that need one go through Manager(), which raises
 * while there is none. Layers go back to the caller inside adapters that keep the facade counted,
 * and layer data goes back as detached copies. Registration, the list of server entries and
 * revocation name the same classes, so a class added to one belongs in the others too.
 */
#include "com-face/LayersMan.h"

#include "com-face/EncodingImpl.h"
#include "com-face/ImportImpl.h"
#include "com-face/LayersDataFlowImpl.h"
#include "com-face/LocksImpl.h"
#include "com-face/MainImpl.h"
#include "com-face/OpsImpl.h"
#include "com-face/ParamEventsHandlers.h"
#include "com-face/SpLayer.h"
#include "com-face/StatesImpl.h"
#include "com-face/VersionsImpl.h"
#include "com-face/ViewsImpl.h"

#include <dlfcn.h>

#include <filesystem>

#include "com-face/LayersAdapters.h"
#include "com-face/LayersTypeLibrary.h"
#include "controllers/VariablesObject.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/control/LayerChecker.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/registers/LayerRegister.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComponentWrapper.h"
#include "platform/com/InterfaceQuery.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"
#include "platform/events/Logging.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/Variables.h"

namespace {

using Ulayersman::Face;
using Ulayersman::VariablesOf;

// Gives a plain layer adapter whatever kind of layer comes in; LayerOrRegisterFace is the variant
// that picks the adapter by kind. A nil layer becomes a nil interface, so the host can test the
// answer instead of catching an error.
Variant Wrap(const Ref<TLayersMan>& facade, const Ref<ILayer>& layer) {
  if (!layer) return Variant::NilInterface();
  return Face(Ref<IDispatch>(MakeRef<TLayerAdapter>(facade, layer)));
}

//! The facade's members: each handler translates the arguments and calls the facade or its
//! manager.
std::shared_ptr<const TDispatchTable> LayersManTable() {
  using T = TLayersMan;
  // Binds a body to the facade type, so each handler receives the facade it was called on as
  // `self`.
  auto h = [](std::function<void(T&, TDispCall&)> body) { return DispHandler<T>(std::move(body)); };
  // Built on the first call and shared by all facades after that. The handlers must therefore
  // capture nothing from one instance and reach its state through `self`.
  static const auto table =
      Ulayerstlb::TypeInfo(Ulayerstlb::IID_ILayersMan)
          ->Implement({
              {"GetLayerData", h([](T& self, TDispCall& call) {
                 // The second argument is optional: left out, it arrives as an empty Variant,
                 // which VariablesOf turns into nil variables.
                 call.Result =
                     Face(self.GetLayerData(call.Arg(0).AsString(), call.ArgOr(1, Variant())));
               })},
              {"InsertData", h([](T& self, TDispCall& call) {
                 self.InsertData(call.Arg(0), call.ArgOr(1, Variant()));
               })},
              {"ControlData", h([](T&, TDispCall& call) {
                 // The member controls nothing and succeeds; its answer stays false. A layer's
                 // data is controlled through ILayer.ControlLayerData.
                 call.Result = false;
               })},
              {"LayerPrototype", h([](T& self, TDispCall& call) {
                 // The adapter takes a counted reference to the facade, so a layer kept by the
                 // host keeps the facade, and with it the manager link, alive.
                 Ref<TLayersMan> facade(&self);
                 call.Result = Wrap(facade, self.Manager().GetPrototype(call.Arg(0)));
               })},
              {"GetLayerIDByAlias", h([](T& self, TDispCall& call) {
                 call.Result = self.Manager().GetLayerIDByAlias(call.Arg(0).AsString(), true);
               })},
              {"EnumStore", h([](T& self, TDispCall& call) {
                 // A manager without an enumeration store answers a nil interface, not an error.
                 Ref<TEnumStore> store = self.Manager().GetEnumStore();
                 call.Result =
                     store ? Face(Ref<IDispatch>(MakeRef<TEnumStoreAdapter>(Ref<T>(&self), store)))
                           : Variant::NilInterface();
               })},
              {"GetLayerNamedData", h([](T& self, TDispCall& call) {
                 call.Result =
                     Face(self.GetLayerNamedData(call.Arg(0).AsString(), call.ArgOr(1, Variant())));
               })},
              {"CreateLayer", h([](T& self, TDispCall& call) {
                 // The argument is converted to an integer first, so the manager receives a number
                 // here and text in CreateLayerByAlias. The answer is a plain layer adapter even
                 // if the layer is a register.
                 call.Result = Wrap(Ref<T>(&self),
                                    self.Manager().CreateLayer(Variant(call.Arg(0).AsInteger())));
               })},
              {"CreateLayerByAlias", h([](T& self, TDispCall& call) {
                 // An accounting register gets the register adapter (answering Layers.ILayer).
                 call.Result = Ulayersman::LayerOrRegisterFace(
                     Ref<T>(&self), self.Manager().CreateLayer(call.Arg(0).AsString()));
               })},
              {"RefreshCache", h([](T& self, TDispCall&) { self.Manager().RefreshCache(); })},
              {"RegisterPrototype", h([](T& self, TDispCall& call) {
                 // Called for its check alone: without a project the call fails here, before the
                 // argument is looked at.
                 self.Manager();
                 // The description is reachable only through the adapter class itself, so an
                 // object of another class ends in EInvalidCast even if it answers the same
                 // dispatch interface.
                 Ref<IDispatch> source = Ucomobj::VarToDispatch(call.Arg(0));
                 auto adapter = Ref<TLayerDescriptionAdapter>(
                     dynamic_cast<TLayerDescriptionAdapter*>(source.get()));
                 if (!adapter) throw EInvalidCast();
                 // A copy of the description: the prototype never shares the caller's object.
                 Ref<ILayerDescription> copy =
                     Supports<ILayerDescription>(adapter->Description()->Clone());
                 if (!copy) throw EInvalidCast();
                 self.Manager().RegisterPrototype(copy, call.Arg(1).AsBoolean(), true);
               })},
              {"GetMapper", h([](T& self, TDispCall& call) {
                 // `inner` stays nil when the argument is no interface or has no link to a native
                 // object; the manager is then asked with nil, and the call is not refused here.
                 Ref<ILayer> inner;
                 if (Ref<IImplementatorLink> link = Supports<IImplementatorLink>(
                         call.Arg(0).IsInterface() ? call.Arg(0).AsInterface() : nullptr))
                   inner = Supports<ILayer>(link->GetNativeObject());
                 call.Result = Face(self.Manager().GetDereference(inner));
               })},
              {"CreateLayerByAliasEx", h([](T& self, TDispCall& call) {
                 // Only the low byte of the second argument reaches the manager: 257 becomes 1 and
                 // -1 becomes 255.
                 call.Result = Wrap(Ref<T>(&self), self.Manager().CreateLayer(
                                                       call.Arg(0).AsString(),
                                                       uint8_t(call.Arg(1).AsInteger() & 0xFF)));
               })},
              {"CreateNewAdapter", h([](T& self, TDispCall& call) {
                 // Expects the internal layer, not a plain layer face. A register's face passes as
                 // well, because it hands out the wrapped register when asked for the internal
                 // layer interface.
                 Ref<ILayer> layer = Supports<ILayer>(
                     call.Arg(0).IsInterface() ? call.Arg(0).AsInterface() : nullptr);
                 if (!layer) throw EInvalidCast();
                 call.Result = Wrap(Ref<T>(&self), layer);
               })},
              {"PerformController", h([](T& self, TDispCall& call) {
                 self.PerformController(call.Arg(0).AsString(), call.ArgOr(1, Variant()));
               })},
              {"SystemProperties", h([](T&, TDispCall& call) {
                 // Read without touching the manager, so it answers even before a project is set.
                 call.Result = Uglobalvars::SystemProperties()->Get(call.Arg(0).AsString());
               })},
              {"GetControlConditions", h([](T& self, TDispCall& call) {
                 // The checker's cached rules, not a copy: the adapter holds them counted.
                 Ref<TStaticSet> rules(
                     self.Manager().GetChecker().GetControlRules(call.Arg(0).AsInteger()).get());
                 // Get_Project reports failure by its result code; OleCheck turns that into an
                 // exception before an adapter is made.
                 Ref<IInterface> project;
                 Ucomerr::OleCheck(self.Get_Project(project));
                 // False leaves the rules unowned by the adapter: they stay in the checker's
                 // cache, so releasing the face must not free them. HandOver does the opposite for
                 // its private copies.
                 call.Result = Face(Supports<IDispatch>(
                     Uadapterssupport::GetDataSetAdapter(project, rules, false)));
               })},
              {"GetMaskForAppliedType", h([](T& self, TDispCall& call) {
                 call.Result = self.Manager().AppliedTypes().GetMaskForApplyedType(
                     call.Arg(0).AsString(), call.Arg(1).AsString());
               })},
              {"ChangeAppliedTypeInDescriptor", h([](T& self, TDispCall& call) {
                 // The fields description is reached through the link interface and passed on
                 // itself, not as a copy, so changes land in the object behind the caller's face.
                 // An argument without the link, or a link to something else, raises EInvalidCast.
                 Ref<IFieldsDescriptionLink> link = Supports<IFieldsDescriptionLink>(
                     call.Arg(0).IsInterface() ? call.Arg(0).AsInterface() : nullptr);
                 Ref<ILayerFieldsDescription> fields =
                     link ? Supports<ILayerFieldsDescription>(link->GetFieldsDescription())
                          : nullptr;
                 if (!fields) throw EInvalidCast();
                 self.Manager().AppliedTypes().ChangeAppliedTypesInDescriptor(*fields, "", "-1");
               })},
              {"GetAppliedTypeIDByName", h([](T& self, TDispCall& call) {
                 call.Result =
                     self.Manager().AppliedTypes().GetAppliedTypeIDByName(call.Arg(0).AsString());
               })},
              {"GetBudgetsList", h([](T& self, TDispCall& call) {
                 call.Result = Wrap(Ref<T>(&self), self.Manager().GetBudgetsList());
               })},
              {"IsMultiBudgetOn",
               h([](T&, TDispCall& call) { call.Result = Ulayerutils::IsMultiBudgetEnabled(); })},
              {"SetLayerLog", h([](T&, TDispCall& call) {
                 // A missing second argument counts as 0, so a call with the level alone also
                 // switches the showing of parameters off; any value above 0 switches it on.
                 Ulogitf::SetLayerLogLevel(call.Arg(0).AsInteger());
                 Ulogitf::SetLayerLogShowParams(call.ArgOr(1, Variant(0)).AsInteger() > 0);
               })},
              {"PerformController1", h([](T& self, TDispCall& call) {
                 // The variables come back as the result, which is how the host reads what the
                 // controller wrote.
                 call.Result = Variant(
                     self.PerformController1(call.Arg(0).AsString(), call.Arg(1), call.Arg(2)));
               })},
              {"GetAppliedTypeProperty", h([](T& self, TDispCall& call) {
                 call.Result = self.Manager().AppliedTypes().GetAppliedTypeProperty(
                     call.Arg(0).AsInteger(), call.Arg(1).AsString());
               })},
              {"CreateNewRegisterAdapter", h([](T& self, TDispCall& call) {
                 // The register itself, or a register's face, which hands it out.
                 Ref<ILayerRegister> reg = Supports<ILayerRegister>(
                     call.Arg(0).IsInterface() ? call.Arg(0).AsInterface() : nullptr);
                 // Asking for the register interface before the layer interface keeps plain layers
                 // out; the adapter then takes the register as a layer.
                 Ref<ILayer> layer = Supports<ILayer>(reg);
                 if (!layer) throw EInvalidCast();
                 // The Register face makes this adapter answer Layers.ILayerRegister, while the
                 // one from CreateLayerByAlias answers Layers.ILayer.
                 call.Result = Face(Ref<IDispatch>(MakeRef<TLayerRegisterAdapter>(
                     Ref<T>(&self), layer, TLayerRegisterAdapter::TFace::Register)));
               })},
          });
  return table;
}

// The connector's members, in a table built once like the facade's. Connect returns its status
// code as an integer, and Project answers a nil interface whether connected or not.
std::shared_ptr<const TDispatchTable> AutoObjectTable() {
  using T = TLayersMan_AutoObject;
  auto h = [](std::function<void(T&, TDispCall&)> body) { return DispHandler<T>(std::move(body)); };
  static const auto table =
      Ulayerstlb::TypeInfo(Ulayerstlb::IID_ILayersMan_AutoObject)
          ->Implement({
              {"Connect", h([](T& self, TDispCall& call) { call.Result = int(self.Connect()); })},
              {"Disconnect", h([](T& self, TDispCall&) { self.Disconnect(); })},
              {"Project", h([](T&, TDispCall& call) { call.Result = Variant::NilInterface(); })},
              {"LayersManager", h([](T& self, TDispCall& call) {
                 call.Result = Face(Ref<IDispatch>(self.LayersManager()));
               })},
              {"Workplace",
               h([](T& self, TDispCall& call) { call.Result = Face(self.Workplace()); })},
          });
  return table;
}

}  // namespace

// ---- TLayersMan --------------------------------------------------------------------------------

TLayersMan::TLayersMan() : TProjectAutoObject(LayersManTable()) {
  // Paired with ObjectDestroyed in the destructor, so the server hears of each facade once at its
  // start and once at its end.
  Ucomserver::ObjectCreated();
}

// The manager is released before the server is told that the object is gone, so that work still
// runs while this object counts as alive.
TLayersMan::~TLayersMan() {
  ReleaseManager();
  Ucomserver::ObjectDestroyed();
}

// The field is cleared before Release runs, so a nested call finds no manager and a repeated call
// does nothing. That is why both DoDone and the destructor may call it.
void TLayersMan::ReleaseManager() {
  if (TLayersManager* manager = std::exchange(manager_, nullptr)) manager->Release();
}

// The returned reference is valid only while the facade holds its manager; do not keep it across
// DoDone.
TLayersManager& TLayersMan::Manager() {
  if (!manager_)
    throw EBaseException(ClassName(), "TLayersMan: не установлена ссылка на project", "Manager");
  return *manager_;
}

// The first non-nil project decides the manager. A later project reaches the base but does not
// replace the manager, and a nil project does not drop it; only ReleaseManager does.
void TLayersMan::SetProject(const Ref<IInterface>& project) {
  TProjectAutoObject::SetProject(project);
  if (project && !manager_) {
    TLayersManager* manager = GetLayersManager(project);
    // manager_ is a raw pointer, so the reference is counted by hand here and given back in
    // ReleaseManager.
    manager->AddRef();
    manager_ = manager;
  }
}

// The manager is given up before the base's own shutdown. From then on Manager() raises, until
// SetProject supplies a project again.
bool TLayersMan::DoDone(int param) {
  ReleaseManager();
  return TProjectAutoObject::DoDone(param);
}

// The result is cleared before the guarded part, so a failed call leaves an empty value beside the
// error code; SafeCall keeps exceptions from reaching the caller.
HRESULT TLayersMan::CreateNewAdapter(const Ref<ILayer>& layer, Variant& value) {
  value = Variant();
  return SafeCall([&] {
    if (!layer) throw EInvalidCast();
    value = Wrap(Ref<TLayersMan>(this), layer);
  });
}

// The common first half of GetLayerData and GetLayerNamedData: makes the layer by name and opens
// it with the caller's variables and calculation on. The manager is fetched first, so a missing
// project is reported ahead of bad parameters.
Ref<ILayer> TLayersMan::OpenNamedLayer(const std::string& layerName, const Variant& params) {
  TLayersManager& manager = Manager();
  // The variables are checked before the layer is made: a wrong object reads nothing.
  Ref<IVariables> context = VariablesOf(params);
  Ref<ILayer> layer = manager.CreateLayer(Variant(layerName));
  if (!layer)
    throw EBaseException(ClassName(), "Не удалось создать слой: " + layerName, "GetLayerData");
  Ulayersman::OpenLayer(layer, context, true);
  return layer;
}

// Turns a private copy into the face the host receives. The adapter is made without ownership, and
// FreeOnRelease then ties the set's life to it, so the host disposes of the data by releasing the
// face. Pass only a set that nothing else relies on.
Ref<IDispatch> TLayersMan::HandOver(const Ref<TStaticSet>& copy) {
  Ref<IInterface> project;
  Ucomerr::OleCheck(Get_Project(project));
  Ref<IStaticSet> adapter = Uadapterssupport::GetDataSetAdapter(project, copy, false);
  Ref<IVCLComObject> wrapper = Supports<IVCLComObject>(adapter);
  if (!wrapper) throw EInvalidCast();
  wrapper->FreeOnRelease();
  Ref<IDispatch> dispatch = Supports<IDispatch>(adapter);
  if (!dispatch) throw EInvalidCast();
  return dispatch;
}

// The layer is held only for this call, so its rows go into a set of their own. The order matters:
// the fields must exist before Open, and the set must be open before rows are pumped in.
Ref<IDispatch> TLayersMan::GetLayerData(const std::string& layerName, const Variant& params) {
  Ref<ILayer> layer = OpenNamedLayer(layerName, params);
  TStaticSet& data = *layer->GetData();
  auto copy = MakeRef<TStaticSet>();
  copy->SetCachedUpdates(true);
  copy->AssignFields(data);
  copy->Open();
  // Rows arrive marked as unmodified, so with cached updates on, only the host's later edits count
  // as pending changes.
  copy->PumpData(data, usUnmodified);
  return HandOver(copy);
}

// CalcEnums fills the first set, and a second one made from it is handed out, so the host's set is
// separate from the one the layer worked on.
Ref<IDispatch> TLayersMan::GetLayerNamedData(const std::string& layerName, const Variant& params) {
  Ref<ILayer> layer = OpenNamedLayer(layerName, params);
  auto named = MakeRef<TStaticSet>();
  layer->CalcEnums(Ref<IInterface>(named));
  auto copy = MakeRef<TStaticSet>();
  copy->Assign(*named);
  return HandOver(copy);
}

// Writes the caller's rows as new records through a clone, so the prototype itself stays without
// them. A missing prototype, or a clone that is no TLayer, raises EInvalidCast before data is
// touched.
void TLayersMan::InsertData(const Variant& layerIdent, const Variant& layerData) {
  TLayersManager& manager = Manager();
  Ref<ILayer> prototype = manager.GetPrototype(layerIdent);
  Ref<ILayer> clone = prototype ? Supports<ILayer>(prototype->Clone()) : nullptr;
  auto* layer = dynamic_cast<TLayer*>(clone.get());
  if (!layer) throw EInvalidCast();
  // Opened empty so that the layer holds only the caller's rows, which are then loaded as inserted
  // for Save to write.
  Ulayerutils::OpenLayerDataEmpty(*clone->GetData());
  Ulayerutils::LoadLayerDataAsInserted(*clone->GetData(),
                                       layerData.IsInterface() ? layerData.AsInterface() : nullptr);
  layer->Save(false);
}

// Copies the variables into parameter values, runs the controller on them and copies the values
// back, so its results appear in the caller's own object. If Perform raises, the copy back is
// skipped; without variables the controller still runs, but its results are dropped.
void TLayersMan::PerformController(const std::string& name, const Variant& params) {
  Manager();
  Ref<IVariables> variables = VariablesOf(params);
  Ref<IController> controller = Ucontrollersitf::CreateController(name);
  Ref<IParamValues> values = Uvariablesobject::VariablesToParamValues(variables, nullptr);
  controller->Perform(values);
  if (variables) Uvariablesobject::ParamValuesToVariables(values, variables);
}

// Pairs names with values and runs the controller on them. With the names "A,B" and an array
// indexed from 1 to 2, A takes element 1 and B element 2. Without names the values are ignored and
// the controller runs on an empty set of variables.
Ref<IVariables> TLayersMan::PerformController1(const std::string& name, const Variant& paramNames,
                                               const Variant& paramValues) {
  const std::string namesText = paramNames.IsClear() ? std::string() : paramNames.AsString();
  std::vector<std::string> names;
  // Blank items are dropped before counting, so "A,,B" gives two names and needs an array of two
  // values.
  for (const std::string& item : Text::CommaTextSplit(namesText))
    if (!item.empty()) names.push_back(item);
  Ref<IVariables> variables = CoVariables::Create();
  if (!names.empty()) {
    if (paramValues.IsArray()) {
      if (paramValues.ArrayCount() != static_cast<int>(names.size()))
        throw EBaseException(ClassName(),
                             "PerformController1: Число имён параметров не совпадает с числом "
                             "параметров",
                             "PerformController1");
      // Arrays from a host need not start at 0, so the lower bound is added to each position.
      const int low = paramValues.ArrayLowBound();
      for (size_t i = 0; i < names.size(); ++i)
        variables->SetValue(names[i], paramValues[low + static_cast<int>(i)]);
    } else {
      // A value that is not an array can serve exactly one name; Null, or a list of two names, is
      // refused.
      if (paramValues.IsNull() || names.size() != 1)
        throw EBaseException(ClassName(), "PerformController1: Не заданы параметры вызова!",
                             "PerformController1");
      variables->SetValue(namesText, paramValues);
    }
  }
  // The controller's results are written back into this same object, so the caller gets inputs and
  // outputs together.
  PerformController(name, Variant(variables));
  return variables;
}

// ---- TLayersMan_AutoObject ---------------------------------------------------------------------

TLayersMan_AutoObject::TLayersMan_AutoObject() : TProjectAutoObject(AutoObjectTable()) {
  Ucomserver::ObjectCreated();
}

// The workplace and manager references are dropped before the server is told that the object is
// gone.
TLayersMan_AutoObject::~TLayersMan_AutoObject() {
  Disconnect();
  Ucomserver::ObjectDestroyed();
}

// Reports which step failed through its code: no workplace object or interface, or a workplace
// that does not answer ILayersMan. The fields are set only after these checks, so a failing
// attempt leaves an earlier connection in place.
int8_t TLayersMan_AutoObject::Connect() {
  Ref<IInterface> object = Ucomobj::CreateComObject(Ulayersman::CLSID_Workplace);
  if (!object) return Ulayerstlb::lmNoWorkplace;
  Ref<IInterface> workplace;
  if (Failed(Ucomobj::QueryInterface(object, Ulayersman::IID_IWorkplace, workplace)) || !workplace)
    return Ulayerstlb::lmNoWorkplace;
  // The manager is the workplace's own ILayersMan interface; no separate facade is created here.
  Ref<ILayersMan> manager = Supports<ILayersMan>(workplace);
  if (!manager) return Ulayerstlb::lmNoManager;
  workplace_ = Supports<IDispatch>(workplace);
  layersManager_ = manager;
  return Ulayerstlb::lmOK;
}

void TLayersMan_AutoObject::Disconnect() {
  workplace_ = nullptr;
  layersManager_ = nullptr;
}

// ---- Server registration -----------------------------------------------------------------------

namespace {

//! A script library of the server besides CoreBase: its name (its program id is
//! "Layers.<name>"), class identifier and the registration of its factory.
struct TScriptLibraryClass {
  // Not owned: the text must outlive the entry, which the string literals in the list below do.
  const char* Name;
  TGUID ClassID;
  void (*RegisterFactory)(const std::string& progID);
  void Register() const { RegisterFactory(Ulayerstlb::LayersTypeLibrary()->ProgID(Name)); }
};

// Reduces a library class to a plain record: the type survives only in the class identifier and
// the function pointer, so different libraries fit in one vector.
template <class L>
TScriptLibraryClass LibraryClass(const char* name) {
  return {name, L::CLSID, &Uscriptlibrary::RegisterLibrary<L>};
}

//! The libraries in the order of the runtime's default list.
const std::vector<TScriptLibraryClass>& ScriptLibraryClasses() {
  // Registration, server entries and revocation all walk this list, so a library added here is
  // covered by all three.
  static const std::vector<TScriptLibraryClass> classes = {
      LibraryClass<TVersionsImpl>("Versions"),
      LibraryClass<TViewsImpl>("Views"),
      LibraryClass<TLocksImpl>("Locks"),
      LibraryClass<TStatesImpl>("States"),
      LibraryClass<TLayersTransactionsManagerImpl>("LayersDataFlow"),
      LibraryClass<TImportImpl>("Import"),
      LibraryClass<TEncodingImpl>("Encoding"),
      LibraryClass<TOpsImpl>("Ops"),
  };
  return classes;
}

}  // namespace

namespace Ulayersman {

// Interfaces and the type library come first, then the factories, whose program ids are taken from
// that library.
void RegisterComServer() {
  Ucomobj::RegisterInterface<ILayersMan>();
  Ucomobj::RegisterInterface<IProjectItem>();
  Ucomobj::RegisterInterface<IImplementatorLink>();
  Ucomobj::RegisterInterface<IFieldsDescriptionLink>();
  Ulayerstlb::RegisterTypeLibrary();
  Ref<TTypeLibrary> library = Ulayerstlb::LayersTypeLibrary();
  // The cast to IDispatch settles which base supplies the interface pointer. The new reference is
  // taken while the MakeRef temporary still lives, so the count cannot reach zero in between.
  Ucomobj::RegisterClassFactory(MakeRef<TComObjectFactory>(
      Ulayerstlb::CLSID_LayersMan, library->ProgID("LayersMan"), "",
      TComObjectFactory::TCreator(
          [] { return Ref<IInterface>(static_cast<IDispatch*>(MakeRef<TLayersMan>().get())); })));
  Ucomobj::RegisterClassFactory(MakeRef<TComObjectFactory>(
      Ulayerstlb::CLSID_LayersMan_AutoObject, library->ProgID("LayersMan_AutoObject"), "",
      TComObjectFactory::TCreator([] {
        return Ref<IInterface>(static_cast<IDispatch*>(MakeRef<TLayersMan_AutoObject>().get()));
      })));
  // CoreBase is not in the script library list, so it is named separately here, in
  // ServerRegistrations and in UnregisterComServer.
  Umainimpl::RegisterCoreBase();
  for (const TScriptLibraryClass& library : ScriptLibraryClasses()) library.Register();
  Uparamhandlers::RegisterHandlerClasses();
  Usplayer::RegisterSpLayerClass();
}

// Only describes the classes and registers nothing: each entry holds the class identifier, program
// id, threading model and the given library path. The facade, the handlers and spLayer are
// "Apartment", the connector "Free", and the script libraries "Single".
std::vector<TServerRegistration> ServerRegistrations(const std::string& library) {
  Ref<TTypeLibrary> types = Ulayerstlb::LayersTypeLibrary();
  std::vector<TServerRegistration> entries = {
      {Ulayerstlb::CLSID_LayersMan, types->ProgID("LayersMan"), "Apartment", library},
      {Ulayerstlb::CLSID_LayersMan_AutoObject, types->ProgID("LayersMan_AutoObject"), "Free",
       library},
      {TMainImpl::CLSID, types->ProgID("CoreBase"), "Single", library}};
  for (const TScriptLibraryClass& entry : ScriptLibraryClasses())
    entries.push_back({entry.ClassID, types->ProgID(entry.Name), "Single", library});
  for (const Uparamhandlers::THandlerClass& entry : Uparamhandlers::HandlerClasses())
    entries.push_back({entry.ClassID, types->ProgID(entry.Name), "Apartment", library});
  entries.push_back({Ulayerstlb::CLSID_spLayer, types->ProgID("spLayer"), "Apartment", library});
  return entries;
}

std::string ServerLibraryOfProgram() {
  namespace fs = std::filesystem;
  // The library this code was loaded from, wherever the installation put it.
  Dl_info info{};
  // dladdr names the module that contains this very function. If the code is linked into a program
  // instead of the library, the file name differs and the search goes on from the program's
  // folder.
  if (dladdr(reinterpret_cast<void*>(&ServerLibraryOfProgram), &info) && info.dli_fname &&
      fs::path(info.dli_fname).filename() == "libquillon.so") {
    // With an error code, a path that cannot be resolved falls through to the search below instead
    // of raising.
    std::error_code ec;
    const fs::path loaded = fs::canonical(info.dli_fname, ec);
    if (!ec) return loaded.string();
  }
  std::error_code ec;
  // On Linux this link points to the running executable, so the result does not depend on the
  // working directory.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw EBaseException("TLayersMan", "Не удалось определить папку программы", "Register");
  // Built, the library lies beside the program; installed, in lib beside bin.
  const fs::path beside = program.parent_path() / "libquillon.so";
  // For a program /opt/q/bin/app the candidates are /opt/q/bin/libquillon.so and
  // /opt/q/lib/libquillon.so.
  const fs::path installed = program.parent_path().parent_path() / "lib" / "libquillon.so";
  // The installed path wins only when it exists and the one beside the program does not. With
  // neither present the path beside the program is returned, so the result may name a file that
  // does not exist.
  return (fs::is_regular_file(beside) || !fs::is_regular_file(installed) ? beside : installed)
      .string();
}

// Revokes the factories first and the type library last, so no class can still be created from
// here once its description is gone.
void UnregisterComServer() {
  Ucomobj::RevokeClassFactory(Ulayerstlb::CLSID_LayersMan);
  Ucomobj::RevokeClassFactory(Ulayerstlb::CLSID_LayersMan_AutoObject);
  Ucomobj::RevokeClassFactory(TMainImpl::CLSID);
  for (const TScriptLibraryClass& library : ScriptLibraryClasses())
    Ucomobj::RevokeClassFactory(library.ClassID);
  for (const Uparamhandlers::THandlerClass& entry : Uparamhandlers::HandlerClasses())
    Ucomobj::RevokeClassFactory(entry.ClassID);
  Ucomobj::RevokeClassFactory(Ulayerstlb::CLSID_spLayer);
  // 1 and 0 are the major and minor version of the type library.
  Ucomobj::UnRegisterTypeLib(Ulayerstlb::LIBID_Layers, 1, 0);
}

// Both Open methods belong to the concrete classes, not to ILayer, hence the casts. A layer that
// is neither a register nor a TLayer raises EInvalidCast.
void OpenLayer(const Ref<ILayer>& layer, const Ref<IVariables>& context, bool calculate) {
  // A register opens its totals; the flag goes to its storage layer's open.
  if (auto* reg = dynamic_cast<TLayer_Register*>(layer.get())) {
    reg->Open(context, calculate ? 1 : 0);
    return;
  }
  auto* concrete = dynamic_cast<TLayer*>(layer.get());
  if (!concrete) throw EInvalidCast();
  concrete->Open(Ref<IInterface>(context), calculate);
}

}  // namespace Ulayersman
