// The automation adapters of the layer runtime's objects: each answers one dispatch interface of
// the type library "Layers" and forwards its members to the wrapped object. Every adapter holds
// a counted reference to the facade that made it and to the object it wraps, so an adapter kept
// after the host released the facade still works, or fails with a message.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "com-face/LayersMan.h"
#include "platform/core/CoreBase.h"
#include "platform/events/InterfaceMap.h"

class ILayerDescription;
class ILayerFieldsDescription;
class TEnumStore;

//! The link from a fields-description adapter to the fields description it wraps.
class IFieldsDescriptionLink : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6AB8B6DC-7C4A-48BD-BC8B-F42CA2D9FDA4}");
  //! The wrapped fields description.
  virtual Ref<IInterface> GetFieldsDescription() = 0;
};

//! The base of every adapter: the facade that made it (counted) and the dispatch interface of
//! the library that it answers.
class TLayersAdapter : public TAutoObject {
 public:
  //! An adapter made by `facade` (never nil) answering `table`.
  TLayersAdapter(Ref<TLayersMan> facade, std::shared_ptr<const TDispatchTable> table, bool owns);
  ~TLayersAdapter() override;
  //! The facade that made the adapter.
  const Ref<TLayersMan>& Facade() const { return facade_; }
  //! Whether the adapter owns what it wraps (the calculator adapter only).
  bool Owns() const { return owns_; }

 private:
  Ref<TLayersMan> facade_;
  bool owns_;
};

//! The face of a run-time layer (Layers.ILayer).
class TLayerAdapter : public TLayersAdapter, public virtual IImplementatorLink {
 public:
  //! An adapter over `layer` (never nil).
  TLayerAdapter(Ref<TLayersMan> facade, Ref<ILayer> layer, bool owns = false);
  ~TLayerAdapter() override;
  //! The adapter itself.
  Ref<IInterface> GetImplementator() override { return Ref<IInterface>(this); }
  //! The wrapped layer.
  Ref<IInterface> GetNativeObject() override { return Ref<IInterface>(layer_); }
  //! The wrapped layer.
  const Ref<ILayer>& Layer() const { return layer_; }
  //! The handle of the wrapped layer in the handle table, held as long as the adapter lives.
  int64_t InnerObjectHandle();
  //! Takes the control sources of the next ControlLayerData (nil clears them).
  void SetControlSources(Ref<TInterfaceMap> sources) { controlSources_ = std::move(sources); }
  //! The control sources set last, cleared: they serve one control.
  Ref<TInterfaceMap> TakeControlSources() { return std::exchange(controlSources_, nullptr); }

  //! The members of Layers.ILayer.
  static std::shared_ptr<const TDispatchTable> TypeInfo();

 protected:
  //! For the register adapter: its own table.
  TLayerAdapter(Ref<TLayersMan> facade, Ref<ILayer> layer,
                std::shared_ptr<const TDispatchTable> table);

 private:
  Ref<ILayer> layer_;
  Ref<TInterfaceMap> controlSources_;
  int64_t innerHandle_ = 0;
};

//! The face of an internal layer description (Layers.ILayerDescription).
class TLayerDescriptionAdapter : public TLayersAdapter {
 public:
  TLayerDescriptionAdapter(Ref<TLayersMan> facade, Ref<ILayerDescription> description);
  const Ref<ILayerDescription>& Description() const { return description_; }
  static std::shared_ptr<const TDispatchTable> TypeInfo();

 private:
  Ref<ILayerDescription> description_;
};

//! The face of an internal fields description (Layers.ILayerFieldsDescription).
class TLayerFieldsDescriptionAdapter : public TLayersAdapter,
                                       public virtual IFieldsDescriptionLink {
 public:
  TLayerFieldsDescriptionAdapter(Ref<TLayersMan> facade, Ref<ILayerFieldsDescription> fields);
  Ref<IInterface> GetFieldsDescription() override;
  const Ref<ILayerFieldsDescription>& Fields() const { return fields_; }
  //! The value of a column of the current field record ("Formula": Formula1 and Formula2 joined;
  //! "AppliedTypeContextName": the context alias of the field's applied type).
  Variant GetParam(const std::string& name);
  //! Writes a column of the current field record ("Formula": the first 512 characters to
  //! Formula1, the rest to Formula2).
  void SetParam(const std::string& name, const Variant& value);
  static std::shared_ptr<const TDispatchTable> TypeInfo();

 private:
  Ref<ILayerFieldsDescription> fields_;
};

//! The face of the manager's enumeration store (Layers.IEnumStore).
class TEnumStoreAdapter : public TLayersAdapter {
 public:
  TEnumStoreAdapter(Ref<TLayersMan> facade, Ref<TEnumStore> store);
  TEnumStore& Store() { return *store_; }
  static std::shared_ptr<const TDispatchTable> TypeInfo();

 private:
  Ref<TEnumStore> store_;
};

//! The face of a layer customizer (Layers.ILayerCustomizer).
class TLayerCustomizerAdapter : public TLayersAdapter {
 public:
  TLayerCustomizerAdapter(Ref<TLayersMan> facade, Ref<ILayerCustomizer> customizer);
  ~TLayerCustomizerAdapter() override;
  const Ref<ILayerCustomizer>& Customizer() const { return customizer_; }
  //! The handle of the customizer's list of linked fields (a list of value objects), held as
  //! long as the adapter lives; 0 when the customizer keeps no list.
  int64_t LinkedFieldsListHandle();
  static std::shared_ptr<const TDispatchTable> TypeInfo();

 private:
  Ref<ILayerCustomizer> customizer_;
  int64_t linkedFieldsHandle_ = 0;
};

//! The face of a layer calculator (Layers.ILayerCalculator): totals of the layer's money fields
//! and their window.
class TLayerCalculator;

class TLayerCalculatorAdapter : public TLayersAdapter {
 public:
  TLayerCalculatorAdapter(Ref<TLayersMan> facade, Ref<ILayer> layer);
  ~TLayerCalculatorAdapter() override;
  static std::shared_ptr<const TDispatchTable> TypeInfo();
  //! The calculator of the layer.
  TLayerCalculator& Calculator() { return *calculator_; }

 private:
  Ref<ILayer> layer_;
  std::unique_ptr<TLayerCalculator> calculator_;
};

//! The face of an accounting register. Made by CreateLayerByAlias it answers Layers.ILayer (the
//! register opens, saves and cancels as a register); made by CreateNewRegisterAdapter it answers
//! Layers.ILayerRegister. Either way a query for the internal layer or register interface hands
//! out the wrapped register itself.
class TLayerRegisterAdapter : public TLayerAdapter, public virtual IInterfaceProvider {
 public:
  //! Which dispatch interface the adapter answers.
  enum class TFace { Layer, Register };
  //! An adapter over `registerLayer`, which must be an accounting register.
  TLayerRegisterAdapter(Ref<TLayersMan> facade, Ref<ILayer> registerLayer, TFace face);
  //! The internal ILayer and register interfaces of the wrapped register; nil for others.
  Ref<IInterface> ProvideInterface(const TGUID& iid) override;
  //! The members of Layers.ILayerRegister.
  static std::shared_ptr<const TDispatchTable> TypeInfo();
};

namespace Ulayersman {
//! An automation face as a Variant (nil stays a nil interface).
Variant Face(const Ref<IDispatch>& face);
//! The host variables a "Params" argument holds: nil for Empty, Null or a nil interface;
//! raises the interface-not-supported error for any other object or value.
Ref<IVariables> VariablesOf(const Variant& params);
//! The internal layer behind a layer face (through its IImplementatorLink); raises the
//! interface-not-supported error for anything else.
Ref<ILayer> InnerLayerOf(const Variant& face);
//! The automation face of an internal layer made by `facade`: a register adapter answering
//! Layers.ILayer for an accounting register, a layer adapter otherwise; nil stays nil.
Variant LayerOrRegisterFace(const Ref<TLayersMan>& facade, const Ref<ILayer>& layer);
//! Saves a layer or an accounting register (a layer's Save, a register's own save).
void CommitLayer(const Ref<ILayer>& layer);
//! Raises E_NOTIMPL "<member>: <what> не построен(о) в системе" for a member whose operation
//! belongs to a part of the system not built yet.
[[noreturn]] void RaiseNotBuilt(const std::string& member, const std::string& what);
}  // namespace Ulayersman
