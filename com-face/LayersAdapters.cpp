/*
 * Wraps the native layer objects (layers, registers, descriptions, field lists, the enum store,
 * customizers, calculators) in automation objects that a script can call. Each adapter class has a
 * dispatch table, built once by joining a type library interface with a list of member names and
 * handlers. A call reaches its handler with the adapter and the call record; the handler unwraps
 * arguments to native layers, calls the native object and wraps what comes back in a new adapter
 * over the same facade. Adapters share the native objects they hold, so a change made through one
 * face shows through another face of that object.
 */
#include "com-face/LayersAdapters.h"

#include <algorithm>

#include "com-face/LayersTypeLibrary.h"
#include "controllers/VariablesObject.h"
#include "layer-model/EnumStore.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/control/LayerChecker.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/layer/LayerHandbooks.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/registers/LayerRegister.h"
#include "layer-runtime/solver/LayerCalculator.h"
#include "platform/com/ComServer.h"
#include "platform/core/Collections.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"

namespace Ulayersman {

// An empty reference becomes an explicit nil interface value, so a script receives a nil object it
// can test rather than some other kind of empty value.
Variant Face(const Ref<IDispatch>& face) {
  return face ? Variant(face) : Variant::NilInterface();
}

// A clear value and a nil object both give nil, which means "no variables"; any other value that
// is not a variables object raises a cast error. Callers for which the variables are required test
// for nil themselves, as CalculateFromSource does.
Ref<IVariables> VariablesOf(const Variant& params) {
  if (params.IsClear()) return nullptr;
  if (!params.IsInterface()) throw EInvalidCast();
  Ref<IInterface> object = params.AsInterface();
  if (!object) return nullptr;
  Ref<IVariables> variables = Supports<IVariables>(object);
  if (!variables) throw EInvalidCast();
  return variables;
}

// Unwraps an automation face to its native layer through the implementator link. A value that is
// no object, an object without the link and a link to something other than a layer all end in the
// same cast error, so the result is never nil.
Ref<ILayer> InnerLayerOf(const Variant& face) {
  Ref<IImplementatorLink> link =
      Supports<IImplementatorLink>(face.IsInterface() ? face.AsInterface() : nullptr);
  Ref<ILayer> layer = link ? Supports<ILayer>(link->GetNativeObject()) : nullptr;
  if (!layer) throw EInvalidCast();
  return layer;
}

// Picks the adapter by the kind of layer. A register is wrapped by the register adapter but with
// the layer's table, so a script sees ILayer members while the adapter can still provide
// ILayerRegister.
Variant LayerOrRegisterFace(const Ref<TLayersMan>& facade, const Ref<ILayer>& layer) {
  if (!layer) return Variant::NilInterface();
  // This test has to come first: a register also arrives as an ILayer, and the plain adapter below
  // would accept it.
  if (Supports<ILayerRegister>(layer))
    return Face(Ref<IDispatch>(
        MakeRef<TLayerRegisterAdapter>(facade, layer, TLayerRegisterAdapter::TFace::Layer)));
  return Face(Ref<IDispatch>(MakeRef<TLayerAdapter>(facade, layer)));
}

// Saves by concrete class, since a register and a plain layer have different Save methods. A layer
// of neither class, or nil, raises a cast error.
void CommitLayer(const Ref<ILayer>& layer) {
  if (auto* reg = dynamic_cast<TLayer_Register*>(layer.get())) {
    reg->Save();
    return;
  }
  auto* concrete = dynamic_cast<TLayer*>(layer.get());
  if (!concrete) throw EInvalidCast();
  concrete->Save(false);
}

void RaiseNotBuilt(const std::string& member, const std::string& what) {
  throw EOleException(member + ": " + what + " в системе ещё не построено", Ucomerr::E_NOTIMPL);
}

}  // namespace Ulayersman

namespace {

using Ulayersman::Face;
using Ulayersman::RaiseNotBuilt;
using Ulayersman::VariablesOf;

//! A member that every adapter interface has: the facade that made the adapter.
void AnswerManager(TLayersAdapter& self, TDispCall& call) {
  // The facade itself is handed out, not a new adapter; the cast settles that it is seen through
  // its ILayersMan interface.
  call.Result = Face(Ref<IDispatch>(static_cast<ILayersMan*>(self.Facade().get())));
}

// Gives the plain layer adapter whatever the layer is; LayerOrRegisterFace is the one that tells
// registers apart. Nil stays nil, which lets handlers pass on a failed lookup without a test.
Variant LayerFace(const Ref<TLayersMan>& facade, const Ref<ILayer>& layer) {
  if (!layer) return Variant::NilInterface();
  return Face(Ref<IDispatch>(MakeRef<TLayerAdapter>(facade, layer)));
}

// For operations that exist on TLayer but are not reached through ILayer. A register adapter
// shares the handlers that call this, so a wrapped object that is not a TLayer raises a cast error
// here. The reference lives as long as the adapter holds the layer.
TLayer& Concrete(TLayerAdapter& self) {
  auto* layer = dynamic_cast<TLayer*>(self.Layer().get());
  if (!layer) throw EInvalidCast();
  return *layer;
}

//! The internal layer an argument stands for: the native object of its automation face, else the
//! object itself; nil when it is neither.
Ref<ILayer> LayerArgument(const Variant& value) {
  // A linked object is judged by its native object alone: when that is not a layer the answer is
  // nil, and the object itself is not tried.
  Ref<IInterface> object = value.IsInterface() ? value.AsInterface() : nullptr;
  if (Ref<IImplementatorLink> link = Supports<IImplementatorLink>(object))
    return Supports<ILayer>(link->GetNativeObject());
  return Supports<ILayer>(object);
}

//! The value of a column of the description's layer record: Null when it has none.
Variant DescriptionColumn(ILayerDescription& description, const std::string& name) {
  TField* field = description.FindField(name);
  return field ? field->Value() : Variant::Null();
}

// Adapts a typed handler body to the table's general handler type. The adapter class has to be
// written out, as in H<T>(...), because the compiler cannot deduce it from a lambda passed for a
// std::function.
template <class T>
TDispHandler H(std::function<void(T&, TDispCall&)> body) {
  return DispHandler<T>(std::move(body));
}

//! A member whose operation is not built: it raises naming itself.
template <class T>
std::pair<std::string, TDispHandler> Waiting(const std::string& itf, const std::string& member,
                                             const std::string& what) {
  return {member, DispHandler<T>([name = itf + "." + member, what](T&, TDispCall&) {
            RaiseNotBuilt(name, what);
          })};
}

//! A cache of layers by name as the host sees it: a new variables object with every name's
//! points turned into commas, holding the automation face of each cached layer and the text
//! "Нет данных" for any other value; nil when there is no cache.
Variant ExportCache(const Ref<TLayersMan>& facade, const Ref<IVariables>& cache) {
  if (!cache) return Variant::NilInterface();
  Ref<IVariables> exported = CoVariables::Create();
  // Walks the cache by index, so each entry is exported under its own name: "Main.Rows" goes out
  // as "Main,Rows".
  for (int i = 0; i < cache->Count(); ++i) {
    std::string name = cache->GetName(i);
    std::replace(name.begin(), name.end(), '.', ',');
    // The text stays in place for a plain value, a nil object and an object without the
    // implementator link, so the name still appears in the export.
    Variant value("Нет данных");
    const Variant cached = cache->GetValueByIndex(i);
    if (cached.IsInterface() && cached.AsInterface()) {
      Ref<IInterface> object = cached.AsInterface();
      // A layer gets a face of this facade, so it works whatever the project offers; any
      // other linked object gives its own face.
      if (Ref<IImplementatorLink> link = Supports<IImplementatorLink>(object)) {
        Ref<ILayer> layer = Supports<ILayer>(link->GetNativeObject());
        value = layer ? Ulayersman::LayerOrRegisterFace(facade, layer)
                      : Variant(link->GetImplementator());
      }
    }
    exported->SetValue(name, value);
  }
  return Variant(exported);
}

//! The layers of a host variables object by name, for a control: values that are nil are
//! skipped, any other value must be a layer's automation face.
Ref<TInterfaceMap> ControlSourcesOf(const Variant& value) {
  Ref<IVariables> source = VariablesOf(value);
  // VariablesOf answers nil for an empty argument, but here the sources are required, so nil
  // raises. DoControl, where they are optional, tests its argument before calling this.
  if (!source) throw EInvalidCast();
  auto map = MakeRef<TInterfaceMap>();
  for (int i = 0; i < source->Count(); ++i) {
    const Variant layer = source->GetValueByIndex(i);
    if (!layer.IsInterface() || !layer.AsInterface()) continue;
    // The map holds the native layer, not its face, because the checker works on native layers.
    // The name is kept as it is, with its points, unlike in ExportCache.
    map->Put(source->GetName(i), Ref<IInterface>(Ulayersman::InnerLayerOf(layer)));
  }
  return map;
}

//! The checker of the manager the wrapped layer belongs to.
TLayerChecker& Checker(TLayerAdapter& self) {
  // A layer can exist without a manager, and then there is no checker to use. The returned
  // reference belongs to the manager, so it must not outlive it.
  TLayersManager* manager = self.Layer()->GetLayersManager();
  if (!manager) throw EBaseException("ILayer: слой не принадлежит менеджеру слоёв");
  return manager->GetChecker();
}

//! Controls the wrapped layer by the control layers of a comma list of aliases ("*": every
//! control layer of its description, in their order). The control sources set before are used
//! by this call only. The results of all controls are folded per record "ID" (the largest
//! result, the messages joined with commas) and written back into the layer's records; false
//! when a record has the result 3.
bool ControlLayerData(TLayerAdapter& self, const std::string& aliases, bool showForm) {
  Ref<ILayer> layer = self.Layer();
  // The sources are taken before anything that can raise, so a call that fails on the manager or
  // on an alias has used them up too and they do not leak into the next call.
  Ref<IInterfaceMap> sources = self.TakeControlSources();
  // Has to precede the next line: Checker raises when the layer has no manager, which is what
  // makes dereferencing GetLayersManager() there valid.
  TLayerChecker& checker = Checker(self);
  TLayersManager& manager = *layer->GetLayersManager();
  // Stays nil when no dialog class of that name is registered; the controls then run with a nil
  // form. One form serves all the controls of this call.
  Ref<IControlForm> form;
  if (Umodalhost::DialogClassRegistered("TfControlForm"))
    form = Supports<IControlForm>(Umodalhost::CreateDialog("TfControlForm"));
  // Collects the outcome of all controls, one row per record ID, apart from the layer's own data,
  // because the layer's result columns are read after each control and written only once at the
  // end.
  auto merged = MakeRef<TStaticSet>();
  merged->CreateField("ID", ftInteger);
  merged->CreateField("ControlResult", ftInteger);
  merged->CreateField("ControlMessage", ftString, 8192);
  merged->Open();

  // The ids are gathered first and the controls run afterwards, so a control cannot disturb the
  // walk over the description's rows. An id listed twice is run twice.
  std::vector<int> controls;
  if (aliases != "*") {
    // Every alias is resolved before any control runs: an unknown one changes nothing.
    for (const std::string& alias : Text::CommaTextSplit(aliases)) {
      // An id below 1 counts as "not found" and raises with the alias in the message.
      const int id = manager.GetLayerIDByAlias(alias, true);
      if (id < 1)
        throw EBaseException("ILayer.ControlLayerData: нет слоя контроля с псевдонимом \"" + alias +
                             "\"");
      controls.push_back(id);
    }
  } else if (Ref<ILayerDescription> description = layer->GetDescription()) {
    // Each of the steps may be absent: no description, no control description or a row set that is
    // not open leaves the list empty, and the method then answers true.
    Ref<ILayerControlDescription> descriptions = description->GetControlDescription();
    Ref<TStaticSet> rows = descriptions ? descriptions->Data() : nullptr;
    if (rows && rows->Active())
      for (rows->First(); !rows->Eof(); rows->Next()) {
        // Rows whose reference is null, zero or negative name no control layer and are passed
        // over.
        TField* ref = rows->FieldByName("ControlRef");
        if (!ref->IsNull() && ref->AsInteger() > 0) controls.push_back(ref->AsInteger());
      }
  }
  for (int control : controls) {
    // Leaves the outcome in the ControlResult and ControlMessage columns of the layer's own data,
    // from where the next statement collects it.
    checker.ControlLayerData(layer, control, nullptr, 2, sources, showForm, form);
    // Folds inside the loop, so the outcome of one control is stored before the next one runs. A
    // non-empty message is added with a comma after it and an empty one adds nothing: for one ID,
    // results 1, 0, 3 with messages "A", "", "B" give result 3 and message "A,B,".
    merged->GroupData(*layer->GetData(),
                      "insert=true;default=false;keys=ID;ID=ID;ControlResult=Max(ControlResult);"
                      "ControlMessage=Sum((ControlMessage=\"\")?(\"\"):(ControlMessage + \",\"))");
  }
  // Holds when there was no control to run or no record to check.
  bool result = true;
  // Without collected rows there is nothing to write back, and the layer's data is left as it is.
  if (merged->RecordCount() > 0) {
    // Because the fold keeps the largest result, a 3 is found here only if no control gave a
    // higher value for that record.
    for (merged->First(); !merged->Eof(); merged->Next())
      if (merged->FieldByName("ControlResult")->AsInteger() == 3) result = false;
    // Copies the folded values over those the last control left. With insert=false only records
    // the layer already has are updated; none is added.
    layer->GetData()->GroupData(*merged,
                                "insert=false;default=false;keys=ID;ID=ID;"
                                "ControlResult=ControlResult;ControlMessage=ControlMessage");
  }
  return result;
}

//! The accounting register behind a register adapter.
TLayer_Register& RegisterOf(TLayerAdapter& self) {
  // Register handlers reach ImportData and GetCurrentData through this, since these are methods of
  // the concrete class. Any other kind of layer raises a cast error.
  auto* reg = dynamic_cast<TLayer_Register*>(self.Layer().get());
  if (!reg) throw EInvalidCast();
  return *reg;
}

// ---- Layers.ILayer
// -------------------------------------------------------------------------------

std::vector<std::pair<std::string, TDispHandler>> LayerHandlers() {
  using T = TLayerAdapter;
  const std::string I = "ILayer";
  // The list is read once, when TypeInfo() builds the shared table, so a handler must not keep the
  // state of a call: what it needs comes from the adapter and the call record.
  return {
      {"Manager", H<T>([](T& self, TDispCall& call) { AnswerManager(self, call); })},
      {"LayerId", H<T>([](T& self, TDispCall& call) { call.Result = self.Layer()->LayerID(); })},
      {"Description", H<T>([](T& self, TDispCall& call) {
         // A new adapter is made on every read, so two reads give different objects over one
         // description; a script must not compare them for identity.
         Ref<ILayerDescription> description = self.Layer()->GetDescription();
         call.Result = description ? Face(Ref<IDispatch>(MakeRef<TLayerDescriptionAdapter>(
                                         self.Facade(), description)))
                                   : Variant::NilInterface();
       })},
      {"Customizer", H<T>([](T& self, TDispCall& call) {
         Ref<ILayerCustomizer> customizer = self.Layer()->GetCustomizer();
         call.Result =
             customizer
                 ? Face(Ref<IDispatch>(MakeRef<TLayerCustomizerAdapter>(self.Facade(), customizer)))
                 : Variant::NilInterface();
       })},
      {"LayerData", H<T>([](T& self, TDispCall& call) {
         call.Result = Face(Supports<IDispatch>(self.Layer()->GetDataSetAdapter()));
       })},
      {"Clone", H<T>([](T& self, TDispCall& call) {
         // The clone is wrapped as a plain layer, also when this adapter wraps a register; a clone
         // that is not a layer gives nil.
         call.Result = LayerFace(self.Facade(), Supports<ILayer>(self.Layer()->Clone()));
       })},
      {"Open",
       H<T>([](T& self, TDispCall&) { Ulayersman::OpenLayer(self.Layer(), nullptr, false); })},
      {"OpenWithCalculate",
       H<T>([](T& self, TDispCall&) { Ulayersman::OpenLayer(self.Layer(), nullptr, true); })},
      {"OpenEmpty", H<T>([](T& self, TDispCall&) { self.Layer()->OpenEmpty(); })},
      {"Calculate", H<T>([](T& self, TDispCall&) {
         self.Layer()->CalculateAll();
         // Views of the layer refresh through the data set's after-operation notification.
         Ref<TStaticSet> data = self.Layer()->GetData();
         // Both tests are needed: the layer may have no data set yet, and the notification may
         // have no subscriber.
         if (data && data->AfterOperation)
           data->AfterOperation.Code(data->AfterOperation.Data, *data, 1);
       })},
      {"CalculateFromSource", H<T>([](T& self, TDispCall& call) {
         Ref<IVariables> sources = VariablesOf(call.Arg(0));
         // An omitted or nil argument is an error here, unlike in SelectData, where it means "no
         // parameters".
         if (!sources) throw EInvalidCast();
         // The calculation works on copies: the callers' layers are not touched.
         auto map = MakeRef<TInterfaceMap>();
         for (int i = 0; i < sources->Count(); ++i) {
           // Every entry has to be a layer's face: a nil entry raises, whereas ControlSourcesOf
           // skips it.
           Ref<ILayer> layer = Ulayersman::InnerLayerOf(sources->GetValueByIndex(i));
           Ref<ILayer> copy = Supports<ILayer>(layer->Clone());
           if (!copy) throw EInvalidCast();
           // The clone is opened empty first so that it has an open data set to receive the rows.
           copy->OpenEmpty();
           // The rows arrive marked unmodified, so the copy does not carry them as pending
           // changes.
           copy->GetData()->PumpData(*layer->GetData(), usUnmodified);
           // The map keeps the copy alive for the calculation; the names are those the caller
           // gave.
           map->Put(sources->GetName(i), Ref<IInterface>(copy));
         }
         // Calculate needs a place for this answer; the script is not told of it.
         bool used = false;
         self.Layer()->Calculate(nullptr, Ref<IInterfaceMap>(map), false, used);
       })},
      {"InnerObject",
       H<T>([](T& self, TDispCall& call) { call.Result = Variant(self.InnerObjectHandle()); })},
      {"Commit", H<T>([](T& self, TDispCall&) { Ulayersman::CommitLayer(self.Layer()); })},
      {"Rollback", H<T>([](T& self, TDispCall&) {
         // The register is tried first, as in CommitLayer; Concrete then raises for an object that
         // is neither a register nor a TLayer.
         if (auto* reg = dynamic_cast<TLayer_Register*>(self.Layer().get()))
           reg->Cancel();
         else
           Concrete(self).Cancel();
       })},
      {"IsCalculatedLayer", H<T>([](T& self, TDispCall& call) {
         // A register answers for its storage layer.
         Ref<ILayer> layer = self.Layer();
         // The register class is not itself asked, so the answer comes from the layer it stores
         // into. A register without a storage layer ends in the cast error below.
         if (auto* reg = dynamic_cast<TLayer_Register*>(layer.get())) layer = reg->StorageLayer();
         auto* concrete = dynamic_cast<TLayer*>(layer.get());
         if (!concrete) throw EInvalidCast();
         call.Result = concrete->IsCalculatedLayer();
       })},
      {"SelectData", H<T>([](T& self, TDispCall& call) {
         // The parameters may be left out: the default clear value turns into nil variables, and
         // the layer is opened without them. The calculation is requested in either case.
         Ulayersman::OpenLayer(self.Layer(), VariablesOf(call.ArgOr(0, Variant())), true);
       })},
      {"ShowModal", H<T>([](T& self, TDispCall& call) {
         // The layer's reference-book form, made by its dialog class through the modal host;
         // the form gives the focus back as it ends, also after a failure.
         Ref<ILayerHandbookDialog> form =
             Supports<ILayerHandbookDialog>(Umodalhost::CreateDialog(kLayerHandbookDialogClass));
         // Nil covers both a dialog that was not created and one that is not a handbook dialog.
         if (!form)
           throw EBaseException("ILayer",
                                std::string("Диалог не предоставлен: ") + kLayerHandbookDialogClass,
                                "ShowModal");
         // The caption falls back to an empty text. A Null second argument is treated like a
         // missing one, so only a real variables object reaches the form.
         call.Result = form->ShowHandbookWithCaption(
             self.Layer(), VarToStrDef(call.ArgOr(0, Variant("")), ""),
             call.ArgOr(1, Variant()).IsNull() ? nullptr : VariablesOf(call.ArgOr(1, Variant())));
       })},
      {"EditMode", H<T>([](T& self, TDispCall& call) {
         Ref<ILayerCustomizer> customizer = self.Layer()->GetCustomizer();
         if (!customizer) throw EInvalidCast();
         // One handler serves reading and writing. Any non-zero number switches editing on, and a
         // read gives exactly 1 or 0, so writing 5 reads back as 1 if the customizer accepts it.
         if (call.IsPut())
           customizer->SetEditable(call.PutValue().AsInteger() != 0);
         else
           call.Result = customizer->GetEditable() ? 1 : 0;
       })},
      {"CreateLayerCalculator", H<T>([](T& self, TDispCall& call) {
         // Each call makes a separate calculator over the same layer; the script has to keep the
         // returned object to use CalcSumLayer and ShowModal on one calculator.
         call.Result =
             Face(Ref<IDispatch>(MakeRef<TLayerCalculatorAdapter>(self.Facade(), self.Layer())));
       })},
      {"CheckData",
       H<T>([](T& self, TDispCall& call) { call.Result = self.Layer()->RunControl(); })},
      {"ControlLayerData", H<T>([](T& self, TDispCall& call) {
         // The form is shown only on request: a missing second argument means false.
         call.Result = ControlLayerData(self, call.Arg(0).AsString(),
                                        call.ArgOr(1, Variant(false)).AsBoolean());
       })},
      {"ContextParams", H<T>([](T& self, TDispCall& call) {
         call.Result = Variant(self.Layer()->GetContextParams());
       })},
      {"BeginUpdates", H<T>([](T& self, TDispCall&) { self.Layer()->BeginChanges(); })},
      {"EndUpdates", H<T>([](T& self, TDispCall&) { self.Layer()->EndChanges(); })},
      {"GetDetail", H<T>([](T& self, TDispCall& call) {
         const std::string name = call.Arg(0).AsString();
         bool known = false;
         // The name is compared with the known detail names, ignoring case, before the layer is
         // asked, so an unknown name gives nil and never reaches GetDetail.
         for (const std::string& detail : Text::CommaTextSplit(self.Layer()->GetDetailNames(0)))
           known = known || Text::SameText(detail, name);
         call.Result = known ? LayerFace(self.Facade(), self.Layer()->GetDetail(name, 0, false))
                             : Variant::NilInterface();
       })},
      {"GetCaption", H<T>([](T& self, TDispCall& call) {
         call.Result = LayerFace(self.Facade(), self.Layer()->GetCaptionLayer());
       })},
      {"GetDetailsNames",
       H<T>([](T& self, TDispCall& call) { call.Result = self.Layer()->GetDetailNames(0); })},
      {"GetExtendedContext", H<T>([](T& self, TDispCall& call) {
         call.Result = Variant(self.Layer()->GetExtendedContext());
       })},
      {"DoControl", H<T>([](T& self, TDispCall& call) {
         const Variant sources = call.Arg(1);
         // Nil or non-object sources mean "none given" and pass nil to the checker. The test has
         // to be made here because ControlSourcesOf raises on nil.
         const bool given = sources.IsInterface() && sources.AsInterface();
         Ref<ILayer> control = Ulayersman::InnerLayerOf(call.Arg(0));
         // The script's argument order differs from the checker's: the control layer comes first,
         // the sources second and the flag third.
         call.Result = Checker(self).DoControl(
             call.Arg(2).AsBoolean(), self.Layer(),
             given ? Ref<IInterfaceMap>(ControlSourcesOf(sources)) : nullptr, control);
       })},
      {"FireEvent", H<T>([](T& self, TDispCall& call) {
         // A Params object that is no variables object fires the event without parameters.
         const Variant params = call.ArgOr(1, Variant());
         Ref<IVariables> variables =
             params.IsInterface() ? Supports<IVariables>(params.AsInterface()) : nullptr;
         // The event works on its own parameter values, converted from the script's variables
         // object, not on that object.
         Ref<IParamValues> values =
             variables ? Uvariablesobject::VariablesToParamValues(variables, nullptr) : nullptr;
         self.Layer()->FireEvent(call.Arg(0).AsString(), values);
         // Carries changes the handlers made to the parameters back to the caller's object. This
         // has to follow FireEvent; if the event raises, the caller's variables keep their old
         // values.
         if (values) Uvariablesobject::ParamValuesToVariables(values, variables);
       })},
      {"LocateForDetail", H<T>([](T& self, TDispCall& call) {
         const Variant& detail = call.Arg(0);
         // An empty or nil detail is a plain "not found". Anything else has to be a layer's face,
         // or InnerLayerOf raises.
         if (detail.IsClear() || (detail.IsInterface() && !detail.AsInterface())) {
           call.Result = false;
           return;
         }
         call.Result = Concrete(self).LocateDetailOwner(Ulayersman::InnerLayerOf(detail).get());
       })},
      {"IsFixedLineLayer", H<T>([](T& self, TDispCall& call) {
         // True means that the layer has calculation source operations; nothing else is looked at.
         call.Result = self.Layer()->HasCalcSourceOperations();
       })},
      {"DisableEvents",
       H<T>([](T& self, TDispCall& call) { self.Layer()->DisableEvents(call.Arg(0).AsString()); })},
      {"EnableEvents",
       H<T>([](T& self, TDispCall& call) { self.Layer()->EnableEvents(call.Arg(0).AsString()); })},
      {"GetDetailByID", H<T>([](T& self, TDispCall& call) {
         // Looks among the details the layer has cached and gives nil when the one asked for is
         // not there. The wrapped layer has to be a TLayer.
         call.Result = LayerFace(
             self.Facade(),
             Concrete(self).FindCachedDetail(call.Arg(0).AsInteger(), call.Arg(1).AsString()));
       })},
      {"DeleteDetailByID", H<T>([](T& self, TDispCall& call) {
         Concrete(self).DeleteDetailByID(call.Arg(0).AsInteger(), call.Arg(1).AsString());
       })},
      {"UpdatesPending",
       H<T>([](T& self, TDispCall& call) { call.Result = self.Layer()->UpdatesPending(); })},
      {"IsGeneralized", H<T>([](T& self, TDispCall& call) {
         Ref<ILayerDescription> description = self.Layer()->GetDescription();
         const Variant version =
             description ? DescriptionColumn(*description, "VERSION") : Variant::Null();
         // The comparison ignores case. A missing description, a missing column and an empty value
         // all give false, and the clear test keeps AsString away from an empty value.
         call.Result = !version.IsClear() && Text::SameText(version.AsString(), "Generalized");
       })},
      {"HasChangedDetails", H<T>([](T& self, TDispCall& call) {
         // The text argument comes first and the number second, the reverse of GetDetailByID and
         // DeleteDetailByID.
         call.Result =
             Concrete(self).DetailHasChanges(call.Arg(0).AsString(), call.Arg(1).AsInteger());
       })},
      {"IsMultiBudget", H<T>([](T& self, TDispCall& call) {
         Ref<ILayerDescription> description = self.Layer()->GetDescription();
         const Variant value =
             description ? DescriptionColumn(*description, "IsMultiBudget") : Variant::Null();
         // A missing description, a missing column or an empty value counts as 0 and so as false.
         call.Result = !value.IsClear() && value.AsInteger() != 0;
       })},
      {"GetOptions",
       H<T>([](T& self, TDispCall& call) { call.Result = int(self.Layer()->GetLayerOptions()); })},
      {"SetOptions", H<T>([](T& self, TDispCall& call) {
         // The options in force before the change are the result, so a script can put them back
         // later; this has to be read before the next line.
         call.Result = int(self.Layer()->GetLayerOptions());
         // Only the low eight bits are kept, so 257 (0x101) sets the options to 1.
         self.Layer()->SetLayerOptions(uint8_t(call.Arg(0).AsInteger() & 0xFF));
       })},
      {"SetControlSources", H<T>([](T& self, TDispCall& call) {
         // The map is stored in the adapter, not in the layer, and waits there for the next
         // ControlLayerData on this same adapter.
         self.SetControlSources(ControlSourcesOf(call.Arg(0)));
       })},
      {"SolverCache", H<T>([](T& self, TDispCall& call) {
         // The solver's cache of a layer: the sources its last calculation used.
         call.Result = ExportCache(self.Facade(), self.Layer()->GetSolveSourceNames());
       })},
      {"GetHandbookForRecord", H<T>([](T& self, TDispCall& call) {
         // Found is 0 unless the book has the record the layer's current record links to.
         if (call.Has(1)) call.SetArg(1, Variant(0));
         // The answer is set to nil before the lookup, so the early return below leaves both the
         // result and Found defined.
         call.Result = Variant::NilInterface();
         auto* layer = dynamic_cast<TLayer*>(self.Layer().get());
         if (!layer) throw EInvalidCast();
         bool found = false;
         Ref<ILayer> book =
             Ulayerhandbooks::GetHandbookForRecord(*layer, call.Arg(0).AsString(), found);
         if (!book) return;
         // The book is returned even when the record was not found in it; the script tells the
         // cases apart by Found.
         call.Result = Ulayersman::LayerOrRegisterFace(self.Facade(), book);
         if (found && call.Has(1)) call.SetArg(1, Variant(1));
       })},
      {"FilterDetailForCaption", H<T>([](T& self, TDispCall& call) {
         // The path names details from the wrapped layer down; the last names the detail that
         // the layer given is of, in the layer reached before it.
         std::string path = call.Arg(0).AsString();
         // Points become commas so that the comma splitter can take the path apart: "A.B.C" gives
         // the names A, B and C.
         std::replace(path.begin(), path.end(), '.', ',');
         const std::vector<std::string> names = Text::CommaTextSplit(path);
         Ref<ILayer> caption = self.Layer();
         // Stops before the last name: for A, B, C it goes to detail A and then to its detail B,
         // and C is left for RefreshDetailData. Writing the bound as i + 1 < size keeps an empty
         // path from wrapping around, so with no name or one name the wrapped layer itself is
         // used.
         for (size_t i = 0; i + 1 < names.size(); ++i)
           caption = caption->GetDetail(names[i], 0, false);
         // Accepts an automation face as well as a native layer, and so differs from the other
         // handlers, which go through InnerLayerOf.
         Ref<ILayer> detail = LayerArgument(call.Arg(1));
         if (!detail)
           throw EBaseException(
               "TLayerAdapter",
               "FilterDetailForCaption: Не могу привести переданный слой к ILayer!",
               "FilterDetailForCaption");
         // The layer reached, not the one passed in, has to be a TLayer, as it is the one that
         // refreshes its detail.
         auto* layer = dynamic_cast<TLayer*>(caption.get());
         if (!layer) throw EInvalidCast();
         layer->RefreshDetailData(detail, names.empty() ? std::string() : names.back());
       })},
      {"ReplaceConstsInText", H<T>([](T& self, TDispCall& call) {
         std::string result;
         self.Layer()->SubstituteMacros(call.Arg(0).AsString(), result);
         call.Result = result;
       })},
      {"EntityManager", H<T>([](T& self, TDispCall& call) {
         // Writing a value that is not an object passes nil to the layer, so the entity manager is
         // reset rather than an error raised.
         if (call.IsPut())
           self.Layer()->SetEntityManager(
               call.PutValue().IsInterface() ? call.PutValue().AsInterface() : nullptr);
         else
           call.Result = Variant(self.Layer()->GetEntityManager());
       })},
  };
}

// ---- Layers.ILayerRegister
// -----------------------------------------------------------------------

std::vector<std::pair<std::string, TDispHandler>> RegisterHandlers() {
  using T = TLayerRegisterAdapter;
  // Lets a register answer a member with the layer's own handler. That works because the register
  // adapter derives from TLayerAdapter, the class those handlers expect.
  auto layerMember = [](const std::string& name) -> std::pair<std::string, TDispHandler> {
    // The layer's member of the same name, through the layer table.
    static const auto layerTable = TLayerAdapter::TypeInfo();
    // The first member of that name is taken. The name has to exist in the layer's table, because
    // its handler is read straight from the entry found.
    const TDispMember* member = nullptr;
    for (const TDispMember& m : layerTable->Members())
      if (m.Name == name && !member) member = &m;
    return {name, member->Handler};
  };
  // Members made with this accept the call and do nothing: no error is raised, and the result and
  // arguments stay as they came.
  auto nothing = [](const std::string& name) -> std::pair<std::string, TDispHandler> {
    return {name, [](TAutoObject&, TDispCall&) {}};
  };
  // The handlers capture this helper by value because they outlive the function. It needs a layer
  // whose data set exists.
  auto dataSet = [](T& self) -> TStaticSet& { return *self.Layer()->GetData(); };
  const std::string I = "ILayerRegister";
  return {
      layerMember("LayerData"),
      layerMember("ContextParams"),
      layerMember("Description"),
      layerMember("InnerObject"),
      layerMember("Manager"),
      layerMember("UpdatesPending"),
      {"InternalLayer", H<T>([](T&, TDispCall& call) { call.Result = Variant::NilInterface(); })},
      layerMember("SelectData"),
      layerMember("Commit"),
      layerMember("Rollback"),
      layerMember("ShowModal"),
      layerMember("BeginUpdates"),
      layerMember("EndUpdates"),
      layerMember("FireEvent"),
      {"ImportData", H<T>([](T& self, TDispCall& call) {
         // The source has to be a layer's face; nil raises before the register is touched.
         Ref<ILayer> source = Ulayersman::InnerLayerOf(call.Arg(0));
         call.Result = RegisterOf(self).ImportData(source, call.Arg(1).AsInteger());
       })},
      {"GetCurrentData", H<T>([](T& self, TDispCall& call) {
         // The register writes its grouping into the context: nil gets a context of its own.
         Ref<IVariables> context = VariablesOf(call.ArgOr(0, Variant()));
         // A script that wants to read the grouping has to pass its own variables object, since
         // the one made here is not handed back.
         RegisterOf(self).GetCurrentData(context ? context : CoVariables::Create(), 0);
       })},
      nothing("EnumDimensionValues"),
      nothing("SetDimensionFilter"),
      nothing("SetDimensionOrder"),
      nothing("DimensionChanged"),
      nothing("GetDimensionKey"),
      nothing("GetDimensionKeyStr"),
      nothing("ResetDimensionFilter"),
      {"Filter", H<T>([dataSet](T& self, TDispCall& call) {
         TStaticSet& data = dataSet(self);
         if (call.IsPut()) {
           const std::string text = call.PutValue().AsString();
           // The text and the switch are set together: a non-empty text filters at once, and an
           // empty one turns filtering off, so a script needs no separate switch.
           data.SetFilter(text);
           data.SetFiltered(!text.empty());
         } else {
           call.Result = data.Filter();
         }
       })},
      {"PushFilter", H<T>([dataSet](T& self, TDispCall&) { dataSet(self).PushView(); })},
      {"PopFilter", H<T>([dataSet](T& self, TDispCall&) { dataSet(self).PopView(); })},
  };
}

// ---- Layers.ILayerDescription and Layers.ILayerFieldsDescription -----------------------------

std::vector<std::pair<std::string, TDispHandler>> DescriptionHandlers() {
  using T = TLayerDescriptionAdapter;
  return {
      {"Manager", H<T>([](T& self, TDispCall& call) { AnswerManager(self, call); })},
      {"Fields", H<T>([](T& self, TDispCall& call) {
         Ref<ILayerFieldsDescription> fields = self.Description()->GetFieldsDescription();
         call.Result = fields ? Face(Ref<IDispatch>(
                                    MakeRef<TLayerFieldsDescriptionAdapter>(self.Facade(), fields)))
                              : Variant::NilInterface();
       })},
      {"Params", H<T>([](T& self, TDispCall& call) {
         // The field is looked up before Edit, so a lookup that fails does not leave the
         // description in the edit state.
         TField* field = self.Description()->FieldByName(call.Arg(0).AsString());
         if (call.IsPut()) {
           self.Description()->Edit();
           field->SetValue(call.PutValue());
           self.Description()->Post();
         } else {
           call.Result = field->Value();
         }
       })},
      {"Pump", H<T>([](T& self, TDispCall& call) {
         // The source's own rows, its fields' and its control links replace this description's.
         Ref<IDispatch> source = Ucomobj::VarToDispatch(call.Arg(0));
         // The source has to be an adapter of this very class, because its native description is
         // read directly; another object with the same interface is refused.
         auto* adapter = dynamic_cast<TLayerDescriptionAdapter*>(source.get());
         if (!adapter)
           throw EBaseException("ILayerDescription", "Source не является описанием слоя", "Pump");
         self.Description()->Pump(adapter->Description());
       })},
      {"Data", H<T>([](T& self, TDispCall& call) {
         Ref<IInterface> project;
         // A failing result code becomes an exception, so the data set adapter is not made without
         // knowing its project.
         Ucomerr::OleCheck(self.Facade()->Get_Project(project));
         call.Result = Face(Supports<IDispatch>(Uadapterssupport::GetDataSetAdapter(
             project, self.Description()->GetDataSet(), false)));
       })},
      {"Clone", H<T>([](T& self, TDispCall& call) {
         // The copy gets its own adapter; a clone that does not support the description interface
         // gives nil.
         Ref<ILayerDescription> copy = Supports<ILayerDescription>(self.Description()->Clone());
         call.Result =
             copy ? Face(Ref<IDispatch>(MakeRef<TLayerDescriptionAdapter>(self.Facade(), copy)))
                  : Variant::NilInterface();
       })},
      {"ResetNaturalKey", H<T>([](T& self, TDispCall&) { self.Description()->ResetNaturalKey(); })},
      {"GetNaturalKeyStoreList", H<T>([](T& self, TDispCall& call) {
         call.Result = self.Description()->GetNaturalKeyStoreList();
       })},
      {"GetNaturalKeyList", H<T>([](T& self, TDispCall& call) {
         call.Result = self.Description()->GetNaturalKeyList(false);
       })},
      {"IsDefineNaturalKey", H<T>([](T& self, TDispCall& call) {
         call.Result = self.Description()->IsDefineNaturalKey();
       })},
  };
}

//! A filtered copy of a fields description, wrapped.
Variant FilteredFields(TLayerFieldsDescriptionAdapter& self, const std::string& filter) {
  // The filter text goes to the clone, so the fields description of this adapter keeps its own
  // filter. Nil is passed on as a nil object.
  Ref<ILayerFieldsDescription> copy = self.Fields()->Clone(filter);
  if (!copy) return Variant::NilInterface();
  return Face(Ref<IDispatch>(MakeRef<TLayerFieldsDescriptionAdapter>(self.Facade(), copy)));
}

std::vector<std::pair<std::string, TDispHandler>> FieldsHandlers() {
  using T = TLayerFieldsDescriptionAdapter;
  // First, Next, Prior and Find move the cursor of the native fields description itself, and
  // Params and GetLinkedFieldList work on its current record. Adapters over the same native object
  // therefore share one position.
  return {
      {"Manager", H<T>([](T& self, TDispCall& call) { AnswerManager(self, call); })},
      {"GetLinkedFieldList", H<T>([](T& self, TDispCall& call) {
         // ID() is that of the current field: standing on the field with ID 7, the filter is
         // "LinkedField = 7".
         call.Result = FilteredFields(self, "LinkedField = " + std::to_string(self.Fields()->ID()));
       })},
      {"Find", H<T>([](T& self, TDispCall& call) {
         // Answers whether a field of that name exists; on success the cursor stands on it, ready
         // for Params.
         call.Result = self.Fields()->Locate("FieldName", call.Arg(0), 0);
       })},
      {"First", H<T>([](T& self, TDispCall&) { self.Fields()->First(); })},
      {"Next", H<T>([](T& self, TDispCall&) { self.Fields()->Next(); })},
      {"Prior", H<T>([](T& self, TDispCall&) { self.Fields()->Prior(); })},
      {"Eof", H<T>([](T& self, TDispCall& call) { call.Result = self.Fields()->Eof(); })},
      {"RecordCount",
       H<T>([](T& self, TDispCall& call) { call.Result = self.Fields()->RecordCount(); })},
      {"Params", H<T>([](T& self, TDispCall& call) {
         // Goes through SetParam and GetParam rather than straight to a column, because some
         // names, such as "Formula", are not single columns.
         if (call.IsPut())
           self.SetParam(call.Arg(0).AsString(), call.PutValue());
         else
           call.Result = self.GetParam(call.Arg(0).AsString());
       })},
      {"Data", H<T>([](T& self, TDispCall& call) {
         Ref<IInterface> project;
         Ucomerr::OleCheck(self.Facade()->Get_Project(project));
         call.Result = Face(Supports<IDispatch>(
             Uadapterssupport::GetDataSetAdapter(project, self.Fields()->Data(), false)));
       })},
      {"Clone", H<T>([](T& self, TDispCall& call) {
         call.Result = FilteredFields(self, call.Arg(0).AsString());
       })},
  };
}

// ---- Layers.IEnumStore, ILayerCustomizer, ILayerCalculator ------------------------------------

std::vector<std::pair<std::string, TDispHandler>> EnumStoreHandlers() {
  using T = TEnumStoreAdapter;
  return {
      {"Manager", H<T>([](T& self, TDispCall& call) { AnswerManager(self, call); })},
      {"GetName", H<T>([](T& self, TDispCall& call) {
         const Variant& id = call.Arg(0);
         const int32_t value = call.Arg(1).AsInteger();
         // The enumeration may be given by name or by number, and the type of the argument
         // decides: a number passed as text is taken for a name.
         if (id.IsString()) {
           std::string name;
           self.Store().GetValueNameByEnumName(id.AsString(), value, name);
           call.Result = name;
         } else {
           call.Result = self.Store().GetValueName(id.AsInteger(), value);
         }
       })},
      {"GetValue", H<T>([](T& self, TDispCall& call) {
         const Variant& id = call.Arg(0);
         const std::string name = call.Arg(1).AsString();
         // The same choice by argument type as in GetName, for the opposite lookup.
         call.Result = id.IsString() ? self.Store().FindValueByEnumAndName(id.AsString(), name)
                                     : self.Store().FindValueByName(id.AsInteger(), name);
       })},
      {"GetNames", H<T>([](T& self, TDispCall& call) {
         std::string text;
         // The enumeration goes to the store as the script passed it, so telling a name from a
         // number is left to the store here.
         self.Store().GetPairsText(call.Arg(0), false, text);
         call.Result = text;
       })},
      {"GetEnumIDByName", H<T>([](T& self, TDispCall& call) {
         call.Result = self.Store().FindEnumByName(call.Arg(0).AsString());
       })},
  };
}

std::vector<std::pair<std::string, TDispHandler>> CustomizerHandlers() {
  using T = TLayerCustomizerAdapter;
  const std::string I = "ILayerCustomizer";
  return {
      {"CustomizeData", H<T>([](T& self, TDispCall& call) {
         Ref<IStaticSet> set =
             Supports<IStaticSet>(call.Arg(0).IsInterface() ? call.Arg(0).AsInterface() : nullptr);
         Ref<TStaticSet> data = set ? set->GetDataSet() : nullptr;
         // A value that is no object, an object that is no data set and one without a native data
         // set behind it all end here.
         if (!data) throw EInvalidCast();
         // The number is cut to its low eight bits.
         self.Customizer()->CustomizeData(*data, uint8_t(call.Arg(1).AsInteger()));
       })},
      {"CustomizeGrid", H<T>([](T& self, TDispCall& call) {
         // An argument that is not an object is passed on as nil, without an error here.
         self.Customizer()->CustomizeGrid(call.Arg(0).IsInterface() ? call.Arg(0).AsInterface()
                                                                    : nullptr);
       })},
      {"LinkedFieldsList", H<T>([](T& self, TDispCall& call) {
         // The number stands for a list that the adapter holds, so it is good only while the
         // adapter lives; 0 means that no list was obtained.
         call.Result = Variant(static_cast<long long>(self.LinkedFieldsListHandle()));
       })},
      {"GetLinkedFieldData", H<T>([](T& self, TDispCall& call) {
         call.Result = Face(
             Supports<IDispatch>(self.Customizer()->GetLinkedFieldData(call.Arg(0).AsString())));
       })},
      {"HandbookCache", H<T>([](T& self, TDispCall& call) {
         // Exported by the same rules as the layer's SolverCache.
         call.Result = ExportCache(self.Facade(), self.Customizer()->GetHandbookCache());
       })},
  };
}

std::vector<std::pair<std::string, TDispHandler>> CalculatorHandlers() {
  using T = TLayerCalculatorAdapter;
  // Both members use the one calculator the adapter keeps, so it is the same object from call to
  // call.
  return {{"CalcSumLayer", H<T>([](T& self, TDispCall& call) {
             self.Calculator().Calculate(call.Arg(0).AsString());
           })},
          {"ShowModal", H<T>([](T& self, TDispCall& call) {
             call.Result = self.Calculator().ShowResults(call.Arg(0).AsString());
           })}};
}

}  // namespace

// ---- Adapters -----------------------------------------------------------------------------------

TLayersAdapter::TLayersAdapter(Ref<TLayersMan> facade, std::shared_ptr<const TDispatchTable> table,
                               bool owns)
    : TAutoObject(std::move(table)), facade_(std::move(facade)), owns_(owns) {
  // The member is tested because the parameter has been moved from. The test stands before the
  // object is counted: a constructor that raises runs no destructor of its own, and the server's
  // count would stay one too high.
  if (!facade_) throw EInvalidCast();
  Ucomserver::ObjectCreated();
}

TLayersAdapter::~TLayersAdapter() {
  // Pairs with ObjectCreated. It also runs when a derived constructor raises after this base was
  // built, which keeps the count even.
  Ucomserver::ObjectDestroyed();
}

TLayerAdapter::TLayerAdapter(Ref<TLayersMan> facade, Ref<ILayer> layer, bool owns)
    : TLayersAdapter(std::move(facade), TypeInfo(), owns), layer_(std::move(layer)) {
  // Other methods dereference the layer without testing it, relying on this check.
  if (!layer_) throw EInvalidCast();
}

// For derived adapters that bring their own dispatch table; such an adapter is never marked as
// owning.
TLayerAdapter::TLayerAdapter(Ref<TLayersMan> facade, Ref<ILayer> layer,
                             std::shared_ptr<const TDispatchTable> table)
    : TLayersAdapter(std::move(facade), std::move(table), false), layer_(std::move(layer)) {
  if (!layer_) throw EInvalidCast();
}

TLayerAdapter::~TLayerAdapter() {
  // Gives back the handle made by InnerObjectHandle, so a number a script has kept must not be
  // used after the adapter is gone.
  ObjectHandles::Release(innerHandle_);
}

int64_t TLayerAdapter::InnerObjectHandle() {
  // The handle is made on first request and then reused, so repeated reads give the same number
  // and there is one handle to release. Zero means "not made yet".
  if (!innerHandle_) innerHandle_ = ObjectHandles::Acquire(Ref<IInterface>(layer_));
  return innerHandle_;
}

// The table is built on the first call and then shared by all layer adapters; the language
// guarantees that a static local is initialized once.
std::shared_ptr<const TDispatchTable> TLayerAdapter::TypeInfo() {
  static const auto table =
      Ulayerstlb::TypeInfo(Ulayerstlb::IID_ILayer)->Implement(LayerHandlers());
  return table;
}

// The face chosen fixes for good which members a script sees: those of the register or those of
// the layer. The layer itself is held by the base class in both cases.
TLayerRegisterAdapter::TLayerRegisterAdapter(Ref<TLayersMan> facade, Ref<ILayer> registerLayer,
                                             TFace face)
    : TLayerAdapter(std::move(facade), std::move(registerLayer),
                    face == TFace::Register ? TypeInfo() : TLayerAdapter::TypeInfo()) {
  // Runs after the base constructor, which has already refused a nil layer. A layer that is not a
  // register cannot be wrapped here, whichever face was asked for.
  if (!Supports<ILayerRegister>(Layer())) throw EInvalidCast();
}

// Hands out the native object, not the adapter, for the two native interfaces; nil means that this
// adapter adds nothing for the identifier asked.
Ref<IInterface> TLayerRegisterAdapter::ProvideInterface(const TGUID& iid) {
  if (iid == ILayer::IID) return Ref<IInterface>(Layer());
  if (iid == ILayerRegister::IID) return Ref<IInterface>(Supports<ILayerRegister>(Layer()));
  return nullptr;
}

// Building this table first builds the layer's, because RegisterHandlers copies handlers from it.
std::shared_ptr<const TDispatchTable> TLayerRegisterAdapter::TypeInfo() {
  static const auto table =
      Ulayerstlb::TypeInfo(Ulayerstlb::IID_ILayerRegister)->Implement(RegisterHandlers());
  return table;
}

TLayerDescriptionAdapter::TLayerDescriptionAdapter(Ref<TLayersMan> facade,
                                                   Ref<ILayerDescription> description)
    : TLayersAdapter(std::move(facade), TypeInfo(), false), description_(std::move(description)) {
  // The handlers use the description without testing it, so a nil one is refused here.
  if (!description_) throw EInvalidCast();
}

std::shared_ptr<const TDispatchTable> TLayerDescriptionAdapter::TypeInfo() {
  static const auto table =
      Ulayerstlb::TypeInfo(Ulayerstlb::IID_ILayerDescription)->Implement(DescriptionHandlers());
  return table;
}

TLayerFieldsDescriptionAdapter::TLayerFieldsDescriptionAdapter(Ref<TLayersMan> facade,
                                                               Ref<ILayerFieldsDescription> fields)
    : TLayersAdapter(std::move(facade), TypeInfo(), false), fields_(std::move(fields)) {
  // The cursor and parameter members rely on this check and do not test for nil.
  if (!fields_) throw EInvalidCast();
}

// Gives native code the description behind the face, including its current cursor position.
Ref<IInterface> TLayerFieldsDescriptionAdapter::GetFieldsDescription() {
  return Ref<IInterface>(fields_);
}

namespace {
// A formula is kept in two columns of 512 characters.
constexpr size_t kFormulaPart = 512;
}  // namespace

// Reads a parameter of the current field. "Formula" and "AppliedTypeContextName" are worked out,
// with case ignored; any other name is a column.
Variant TLayerFieldsDescriptionAdapter::GetParam(const std::string& name) {
  if (Text::SameText(name, "Formula")) {
    // An empty column counts as an empty text, so a short formula with nothing in the second
    // column reads back without an error.
    auto text = [this](const char* column) {
      const Variant v = fields_->FieldByName(column)->Value();
      return v.IsClear() ? std::string() : v.AsString();
    };
    return Variant(text("Formula1") + text("Formula2"));
  }
  if (Text::SameText(name, "AppliedTypeContextName")) {
    // Asked only when the lowest flag bit is set and the field refers to a type; otherwise the
    // answer is an empty text, not Null.
    if ((fields_->FieldFlags() & 1) && fields_->FieldTypeRef() != 0) {
      const Variant value = Facade()->Manager().AppliedTypes().GetAppliedTypeProperty(
          fields_->FieldTypeRef(), "ContextAlias");
      return Variant(value.IsClear() ? std::string() : value.AsString());
    }
    return Variant(std::string());
  }
  // The column's value is returned as it stands, so it can be Null, unlike the two names above.
  return fields_->FieldByName(name)->Value();
}

// Changes a parameter of the current field between Edit and Post. It mirrors GetParam for
// "Formula", which it splits over the two columns.
void TLayerFieldsDescriptionAdapter::SetParam(const std::string& name, const Variant& value) {
  fields_->Edit();
  if (Text::SameText(name, "Formula")) {
    const std::string text = value.IsClear() ? std::string() : value.AsString();
    // Characters are counted, not bytes.
    const size_t length = Text::Length(text);
    // Positions count from 1. A formula of 700 characters puts characters 1 to 512 in the first
    // part and 513 to 700, 188 of them, in the second; one of exactly 512 leaves the second empty.
    const std::string first = Text::Copy(text, 1, kFormulaPart);
    const std::string rest =
        length > kFormulaPart ? Text::Copy(text, kFormulaPart + 1, length) : "";
    fields_->FieldByName("Formula1")->SetValue(first);
    // Written even when empty: otherwise the tail of an earlier, longer formula would stay and
    // GetParam would append it to the new one.
    fields_->FieldByName("Formula2")->SetValue(rest);
  } else {
    fields_->FieldByName(name)->SetValue(value);
  }
  fields_->Post();
}

std::shared_ptr<const TDispatchTable> TLayerFieldsDescriptionAdapter::TypeInfo() {
  static const auto table =
      Ulayerstlb::TypeInfo(Ulayerstlb::IID_ILayerFieldsDescription)->Implement(FieldsHandlers());
  return table;
}

TEnumStoreAdapter::TEnumStoreAdapter(Ref<TLayersMan> facade, Ref<TEnumStore> store)
    : TLayersAdapter(std::move(facade), TypeInfo(), false), store_(std::move(store)) {
  // The store is used by reference in the handlers, which is valid only because nil is refused
  // here.
  if (!store_) throw EInvalidCast();
}

std::shared_ptr<const TDispatchTable> TEnumStoreAdapter::TypeInfo() {
  static const auto table =
      Ulayerstlb::TypeInfo(Ulayerstlb::IID_IEnumStore)->Implement(EnumStoreHandlers());
  return table;
}

TLayerCustomizerAdapter::TLayerCustomizerAdapter(Ref<TLayersMan> facade,
                                                 Ref<ILayerCustomizer> customizer)
    : TLayersAdapter(std::move(facade), TypeInfo(), false), customizer_(std::move(customizer)) {
  // Refused here so that handlers and LinkedFieldsListHandle can call the customizer without a
  // test.
  if (!customizer_) throw EInvalidCast();
}

TLayerCustomizerAdapter::~TLayerCustomizerAdapter() {
  // Releases the list's handle; the number given to a script ends with this adapter.
  ObjectHandles::Release(linkedFieldsHandle_);
}

// Builds the list once and keeps its handle, so later calls return the names as they were at the
// first successful call.
int64_t TLayerCustomizerAdapter::LinkedFieldsListHandle() {
  if (!linkedFieldsHandle_) {
    std::vector<std::string> names;
    // A refusal gives 0 and stores nothing, so the next call asks the customizer again.
    if (!customizer_->GetLinkedFields(names)) return 0;
    auto list = MakeRef<TArrayList>();
    // The list holds objects, not texts, so each name is packed into a value object.
    for (const std::string& name : names) list->Add(Ref<IInterface>(Ucorebase::PackValue(name)));
    linkedFieldsHandle_ = ObjectHandles::Acquire(Ref<IInterface>(Ref<IList>(list)));
  }
  return linkedFieldsHandle_;
}

std::shared_ptr<const TDispatchTable> TLayerCustomizerAdapter::TypeInfo() {
  static const auto table =
      Ulayerstlb::TypeInfo(Ulayerstlb::IID_ILayerCustomizer)->Implement(CustomizerHandlers());
  return table;
}

// The calculator is built from layer_, not from the parameter, which has been moved from; layer_
// must therefore stay declared before calculator_. The layer is not tested here:
// CreateLayerCalculator passes one that its adapter has already checked. Unlike the description,
// field and customizer adapters, this one is marked as owning.
TLayerCalculatorAdapter::TLayerCalculatorAdapter(Ref<TLayersMan> facade, Ref<ILayer> layer)
    : TLayersAdapter(std::move(facade), TypeInfo(), true),
      layer_(std::move(layer)),
      calculator_(std::make_unique<TLayerCalculator>(layer_)) {}

// Defined here because deleting through a unique_ptr needs the complete TLayerCalculator type,
// which this file includes.
TLayerCalculatorAdapter::~TLayerCalculatorAdapter() = default;

std::shared_ptr<const TDispatchTable> TLayerCalculatorAdapter::TypeInfo() {
  static const auto table =
      Ulayerstlb::TypeInfo(Ulayerstlb::IID_ILayerCalculator)->Implement(CalculatorHandlers());
  return table;
}
