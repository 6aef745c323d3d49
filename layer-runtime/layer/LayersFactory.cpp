/*
 * Turns an alias, a numeric identifier or a register name into a working layer. Requests come in
 * through CreateObjectGetItf, and CreateLayerObject resolves the name with the layers manager,
 * builds the layer from a prototype, from a copy of its description or through the register kind,
 * and then attaches and runs a TLayerCustomizerExtension. The manager is looked up again on each
 * call, so the factory keeps no layer state of its own. InstallManagerConnectors has to run before
 * a layers manager is constructed, because the manager's constructor registers this factory
 * through those connectors.
 */
#include "layer-runtime/layer/LayersFactory.h"

#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/ComponentReplacementAndCustomization.h"
#include "layer-runtime/layer/LayerContextualPropertiesSource.h"
#include "layer-runtime/layer/LayerKind.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/RegistrationList.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

namespace {

//! The layers manager of the process; raises when there is none.
TLayersManager& Manager() {
  Ref<TLayersManagerHandle> handle =
      Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>(kLayersManagerClassName);
  // The handle can outlive its manager, which detaches it on destruction, so a handle that is
  // found still has to be asked for its manager.
  if (!handle || !handle->Manager())
    throw EBaseException("TLayersFactory: менеджер слоев не создан");
  return *handle->Manager();
}

//! The entity manager a creation names under "МенеджерДанных": the value itself, or the entity
//! manager of the layer it is.
Ref<IInterface> EntityManagerOf(const Ref<IParamValues>& params) {
  if (!params || !params->Exists("МенеджерДанных")) return nullptr;
  Ref<IInterface> value = params->Get_AsItf("МенеджерДанных");
  if (Ref<ILayer> layer = Supports<ILayer>(value)) return layer->GetEntityManager();
  return value;
}

//! The layer kind of the accounting registers when it makes a layer of the name.
Ref<ILayerKind> RegisterKindOf(const std::string& name) {
  Ref<ILayerKind> kind = Ulayerkind::Registered(Ulayerkind::kRegisters);
  return kind && kind->Makes(name) ? kind : nullptr;
}

}  // namespace

Ref<IInterface> TLayersFactory::CreateObject(const std::string& name, const Ref<IParamValues>&) {
  // A layer is made only as an asked interface; the registry's readers ask for one then.
  throw ECreateObjectNotSupported(name);
}

bool TLayersFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                        Ref<IInterface>& object, const Ref<IParamValues>& params) {
  object = nullptr;
  // An unknown name does not come back as false: CreateLayerObject raises for it, and the
  // exception passes through to the caller.
  Ref<ILayer> layer = CreateLayerObject(name, params);
  if (!layer) return false;
  // Without a query function the layer is handed out as a plain IInterface. A query that yields
  // nothing makes the result false, although the layer has been built and customized by then.
  object = iid.Query ? iid.Query(Ref<IInterface>(layer)) : Ref<IInterface>(layer);
  return static_cast<bool>(object);
}

bool TLayersFactory::ClassSupported(const std::string& name) {
  // Tries the name as an alias and as a register name. The number parse and the prototype search
  // of CreateLayerObject are not part of this test.
  return Manager().GetLayerIDByAlias(name, true) >= 0 || RegisterKindOf(name);
}

Ref<IObjectFactory> TLayersFactory::FindChild(const std::string& name) {
  // The factory is its own child for a supported name, so a lookup by path ends at this same
  // object.
  return ClassSupported(name) ? Ref<IObjectFactory>(this) : nullptr;
}

Ref<IObjectFactory> TLayersFactory::GetChild(const std::string& name) {
  if (Ref<IObjectFactory> child = FindChild(name)) return child;
  throw EClassNotSupported(name);
}

void TLayersFactory::RegisterClass(const std::string&, ClassRef) {
  throw ENotImplemented(ClassName(), "RegisterClass", "RegisterClass");
}

void TLayersFactory::UnregisterClass(const std::string&) {
  throw ENotImplemented(ClassName(), "UnregisterClass", "UnregisterClass");
}

Ref<IClassRegistrator> TLayersFactory::Registrator() {
  throw ENotImplemented(ClassName(), "Registrator", "Registrator");
}

Ref<ISet> TLayersFactory::GetSupportedClassNames() {
  Ref<IList> aliases = Manager().GetLayerAliases();
  // Register names come from their own kind and are appended to the manager's aliases, mirroring
  // the two tests of ClassSupported.
  if (Ref<ILayerKind> registers = Ulayerkind::Registered(Ulayerkind::kRegisters))
    for (const std::string& alias : registers->Names())
      aliases->Add(Ucorebase::PackValue(Variant(alias)));
  return Ref<ISet>(MakeRef<TListToSetAdapter>(aliases));
}

void TLayersFactory::Refresh() {
  Manager().RefreshCache();
}

Ref<ILayer> TLayersFactory::CreateLayerObject(const std::string& name,
                                              const Ref<IParamValues>& params) {
  TLayersManager& manager = Manager();
  // The options are narrowed to one byte, so bits above 7 are dropped: 384 (256 + 128) arrives as
  // 128, which is component customization alone.
  const uint8_t options =
      params && params->Exists("Опции") ? uint8_t(params->Get_AsInteger("Опции")) : 0;
  constexpr int64_t kNotANumber = -2147483647;
  // A name that parses as a number is the identifier itself: "42" gives 42 and the alias table is
  // not asked. Other text gives the sentinel and is looked up as an alias. The sentinel differs
  // from -1 because -1 is the "not found" value tested below.
  int id = static_cast<int>(Text::StrToIntDef(name, kNotANumber));
  if (id == kNotANumber) id = manager.GetLayerIDByAlias(name, true);
  if (id == -1)
    if (Ref<ILayer> prototype = manager.FindPrototype(Variant(name))) id = prototype->LayerID();
  // A register row of the alias makes a register; one aliased like its storage layer is refused
  // by the register itself.
  if (Ref<ILayerKind> kind = RegisterKindOf(name)) {
    // This branch stands before the test for -1, so a register name the manager does not know
    // still makes a layer. Only the options are handed to the kind; an entity manager given in the
    // parameters is not used here.
    Ref<ILayer> layer = kind->Make(name, options);
    Ref<TLayerCustomizerExtension> extension = MakeRef<TLayerCustomizerExtension>(options);
    Supports<ICustomizersList>(layer)->GetCustomizersList()->Add(
        Ref<IInterface>(static_cast<IObject*>(extension.get())));
    extension->Customize(Ref<IInterface>(layer));
    return layer;
  }
  if (id == -1) throw EBaseException("Слой не найден: " + name);

  Ref<TLayer> layer;
  if (options & loCustomizeComponent) {
    // A customized component gets a description of its own that its customization may change
    // without touching the prototype.
    Ref<ILayerDescription> copy =
        Supports<ILayerDescription>(manager.GetPrototype(Variant(id))->GetDescription()->Clone());
    layer = TLayer::Create(copy, 0, options);
    // This path does not go through CreateFromPrototype, so the entity manager, the reference
    // corrector and the standard controllers are attached one by one here.
    if (Ref<IInterface> entityManager = EntityManagerOf(params))
      layer->SetEntityManager(entityManager);
    layer->ConnectReferenceCorrector();
    manager.ConnectStandardLayerControllers(Ref<ILayer>(layer.get()));
  } else {
    layer = TLayer::CreateFromPrototype(manager.GetPrototype(Variant(id)), EntityManagerOf(params));
  }
  // Each layer needs an extension of its own, since the extension remembers in done_ that it has
  // acted.
  Ref<TLayerCustomizerExtension> extension = MakeRef<TLayerCustomizerExtension>(options);
  layer->Customizers()->Add(Ref<IInterface>(static_cast<IObject*>(extension.get())));
  extension->Customize(Ref<IInterface>(static_cast<ILayer*>(layer.get())));
  return Ref<ILayer>(layer.get());
}

void TLayerCustomizerExtension::Customize(const Ref<IInterface>& object) {
  // The flag is set on the last line only, so a call that raised halfway leaves the extension
  // ready to be run again.
  if (done_) return;
  Ref<ILayer> layer = Supports<ILayer>(object);
  if (!layer)
    throw EBaseException(ClassName(), "Расширяемый объект должен поддерживать интерфейс ILayer",
                         "Customize");
  // A layer made from a prototype has copied the prototype's options but not its fields: the
  // option setter alone would leave it without fields when only bit 0 differs.
  if (layer->GetDescription() && layer->GetData()->FieldCount() == 0)
    layer->Customize(options_);
  else
    layer->SetLayerOptions(options_);
  layer->GetCustomizer()->SetEditable(true);
  layer->GetData()->SetUpdateRecordTypes(rtModified | rtInserted | rtDeleted | rtUnmodified);
  done_ = true;
}

namespace Ulayersfactory {
// The manager's constructor calls this through its connector, between two stretches of the
// numbered registration procedures.
void RegisterLayersFactory() {
  Uglobalvars::ObjectFactory()->RegisterChild(kLayersFactoryName,
                                              Ref<IObjectFactory>(MakeRef<TLayersFactory>()));
}
TRegisteredNames LayersFactoryNames() {
  return {{"", kLayersFactoryName}};
}

// The manager skips an absent factory registration, customization creator or cache reset without
// raising, so a connector left out here shows up only as a missing feature. Calling this again
// just assigns the same connectors.
void InstallManagerConnectors() {
  Ulayersmanager::LayersFactoryRegistration() = &RegisterLayersFactory;
  Ulayersmanager::LayersFactoryNamesSource() = &LayersFactoryNames;
  // Used only while no ComponentCustomizationCreator is installed, since the manager prefers that
  // one.
  Ulayersmanager::StandardComponentCustomizationCreator() = [] {
    return Ref<IComponentCustomization>(MakeRef<TComponentReplacementAndCustomization>());
  };
  Ulayersmanager::LayerPropertiesSourceMaker() = [](const std::string& alias) {
    return Ref<IContextualPropertiesSource>(MakeRef<TLayerContextualPropertiesSource>(alias));
  };
  Ulayersmanager::SystemLayerCacheReset() = &TLayer::ResetSystemLayerCache;
  Ulayersmanager::LayerOpener() = [](const Ref<ILayer>& layer) {
    // The manager knows layers by their interface, while Open is called on the concrete class. A
    // nil layer or another implementation of ILayer fails the cast and raises below.
    auto* opened = dynamic_cast<TLayer*>(layer.get());
    if (!opened)
      throw EBaseException("TLayersManager", "Слой не открывается: это не слой", "Open");
    opened->Open();
  };
}

}  // namespace Ulayersfactory
