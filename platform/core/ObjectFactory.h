// Object factories: creation of objects by registered name.
//
// The process has one root registry (Uglobalvars::ObjectFactory(), GlobalVars.h) holding child
// factories, singletons, named objects, instances and classes. Every system factory derives from
// TDynamicObjectFactory. Names are compared case-insensitively, Cyrillic included, and never
// trimmed; a name registered twice replaces the earlier registration, except that a system
// registration never replaces an extension library's (TRegistrationOrigin).
//
// Root resolution of a plain name: the customization hook's replacement, then an exact entry of
// the root, an explicit route, the first child whose ClassSupported answers, the child with the
// longest caption prefix ("Caption." + rest, asked GetChild(rest)); the serving factory's answer
// is final, and after creation the hook's CustomizeCreated runs. The root keeps what it resolved
// for each name as spelt (caption routes aside) until its entries, captions or routes change or
// it is refreshed; a child found by ClassSupported is asked again at each use, for what a child
// serves can change behind the root's back.
#pragma once

#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
#include "platform/core/ParamValues.h"

//! An interface identifier together with the query that asks an object for that interface.
struct TInterfaceQuery {
  //! The interface's GUID (null for interfaces that carry none).
  TGUID IID;
  //! The interface's C++ name, for messages.
  const char* Name = "";
  //! The object as that interface, or nil when it does not offer it.
  Ref<IInterface> (*Query)(const Ref<IInterface>& object) = nullptr;

  //! The query of interface I.
  template <class I>
  static TInterfaceQuery Of() {
    TInterfaceQuery q;
    if constexpr (requires { I::IID; }) q.IID = I::IID;
    q.Name = typeid(I).name();
    q.Query = [](const Ref<IInterface>& object) -> Ref<IInterface> {
      Ref<I> itf = Supports<I>(object);
      if (!itf) return nullptr;
      return Ref<IInterface>(static_cast<IInterface*>(itf.get()));
    };
    return q;
  }
  //! Whether `object` offers the interface.
  bool Supported(const Ref<IInterface>& object) const { return object && Query(object); }
};

//! Something that can be refreshed (drops its caches).
class IRefreshable : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{46273014-A107-487C-A5F6-B2E511D08F94}");
  //! Drops cached state; it is rebuilt on next use.
  virtual void Refresh() = 0;
};

//! Creates objects by name.
class IObjectFactory : public virtual IInterface {
 public:
  //! A new (or the registered) object for the name; raises EClassNotSupported(name) when the
  //! factory does not serve it and ECreateObjectNotSupported(name) when it cannot create without
  //! an interface.
  virtual Ref<IInterface> CreateObject(const std::string& name,
                                       const Ref<IParamValues>& params = nullptr) = 0;
  //! The object for the name as the interface `iid` into `object`; false (and `object` nil) when
  //! the name is not served or the object lacks the interface.
  virtual bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                  Ref<IInterface>& object,
                                  const Ref<IParamValues>& params = nullptr) = 0;
  //! Whether the factory serves the name.
  virtual bool ClassSupported(const std::string& name) = 0;

  //! Typed form of CreateObjectGetItf: the object for the name as I into `object`.
  template <class I>
  bool CreateObjectGetItf(const std::string& name, Ref<I>& object,
                          const Ref<IParamValues>& params = nullptr) {
    Ref<IInterface> raw;
    object = nullptr;
    if (!CreateObjectGetItf(name, TInterfaceQuery::Of<I>(), raw, params)) return false;
    object = Supports<I>(raw);
    return static_cast<bool>(object);
  }
  //! Typed creation that raises: EClassNotSupported for an unknown name, EInvalidCast when the
  //! object lacks I.
  template <class I>
  Ref<I> CreateObjectAs(const std::string& name, const Ref<IParamValues>& params = nullptr) {
    Ref<I> result = Supports<I>(CreateObject(name, params));
    if (!result) throw EInvalidCast();
    return result;
  }
};

class TClassFactory;

//! Registers entries into a dynamic factory.
class IClassRegistrator : public virtual IInterface {
 public:
  //! A class: a new object per request (served through the class-factory templates, D7).
  virtual void RegisterClass(const std::string& name, ClassRef cls) = 0;
  //! An object factory: requests for the name are answered by it.
  virtual void RegisterClass(const std::string& name, const Ref<IObjectFactory>& factory) = 0;
  //! An instance handed out as is for every request.
  virtual void RegisterInstance(const std::string& name, const Ref<IInterface>& instance) = 0;
  //! A shared named object; flag 1 = owned (finalized when the registry is freed), 0 = not.
  virtual void RegisterObject(const std::string& name, const Ref<IInterface>& object,
                              int flag = 0) = 0;
  //! A prototype: every request gets a Clone of it.
  virtual void RegisterPrototype(const std::string& name, const Ref<IObject>& prototype) = 0;
  //! A class-factory template: later class registrations whose class descends from its
  //! BaseClass are served by template.CreateFactory(class).
  virtual void RegisterClassFactory(const Ref<TClassFactory>& factoryTemplate) = 0;
  //! The class factory for class registrations no template serves (nil: the class's own
  //! creator).
  virtual void SetDefaultClassFactory(const Ref<TClassFactory>& factoryTemplate) = 0;
  //! Removes a name (nothing happens for an unknown name).
  virtual void UnregisterClass(const std::string& name) = 0;
  //! Removes every entry.
  virtual void Clear() = 0;
};

//! A child factory of the registry.
class IDynamicObjectFactory : public virtual IObjectFactory {
 public:
  QUILLON_INTERFACE_ID("{A1C53ACC-69B4-4FC1-AC01-740BED205434}");
  //! The factory that serves the name, or nil.
  virtual Ref<IObjectFactory> FindChild(const std::string& name) = 0;
  //! The factory that serves the name; raises EClassNotSupported(name) (the root answers nil).
  virtual Ref<IObjectFactory> GetChild(const std::string& name) = 0;
  //! Registers a class (see IClassRegistrator).
  virtual void RegisterClass(const std::string& name, ClassRef cls) = 0;
  //! Removes a name.
  virtual void UnregisterClass(const std::string& name) = 0;
  //! The registrar of this factory.
  virtual Ref<IClassRegistrator> Registrator() = 0;
  //! Removes every entry.
  virtual void Clear() = 0;
  //! The names served, as a set of text value objects.
  virtual Ref<ISet> GetSupportedClassNames() = 0;
  //! The caption (routing prefix in the root).
  virtual std::string Get_Caption() = 0;
  //! Sets the caption.
  virtual void Set_Caption(const std::string& caption) = 0;
};

//! The extended factory interface (same operations as IDynamicObjectFactory).
class IExtendedObjectFactory : public virtual IDynamicObjectFactory {
 public:
  QUILLON_INTERFACE_ID("{B9BD096B-F4C4-43F8-BF0A-76856B12E17C}");
};

//! Description of what a factory serves: the system layer describing its objects and that
//! layer's key field.
class IFactoryDescription : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C98C6A6C-0A7B-4F58-A06D-17F31E979F39}");
  //! Alias of the describing system layer.
  virtual std::string GetDescriptionLayerAlias() = 0;
  //! Name of the layer's key field.
  virtual std::string GetKeyFieldName() = 0;
};

//! The component-customization hook: replacements and extensions of named components.
class IComponentCustomization : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{DC6F9600-DB78-4E83-B962-D6264FA62D8F}");
  //! Replaced name → replacement record.
  virtual Ref<IStringKeyMap> GetReplacements() = 0;
  //! Component name → list of extensions.
  virtual Ref<IStringKeyMap> GetExtensions() = 0;
  //! Follows the replacement chain of `name` into `finalName`; sets `keepOldHandlers` from the
  //! last replacement (left untouched when there is none).
  virtual void ReplaceComponentName(const std::string& name, bool& keepOldHandlers,
                                    std::string& finalName) = 0;
  //! Applies the extensions of `name` to a component.
  virtual void CustomizeComponent(const std::string& name, const Ref<IInterface>& component) = 0;
  //! After a creation: extensions of the requested name (when kept) and of the final name.
  virtual void CustomizeCreated(const std::string& requestedName, const std::string& finalName,
                                const Ref<IInterface>& component, bool keepOldHandlers) = 0;
  //! Whether the hook neither replaces `name` nor extends what is made by it, for as long as
  //! Generation() stays the same: the registry then makes objects by the name without asking the
  //! hook (most creations concern no customization). False when the hook cannot tell for good.
  virtual bool LeavesAlone(const std::string& name) {
    (void)name;
    return false;
  }
  //! Changes whenever an answer of LeavesAlone may have (the hook's maps refreshed).
  virtual uint64_t Generation() { return 0; }
};

//! Component customization offered by the registry: install the hook, add notification
//! handlers (called on Refresh).
class IComponentCustomizationSupport : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{84A66171-EEC5-4736-BE19-046B566A3857}");
  //! Installs (or, with nil, removes) the customization hook.
  virtual void SetComponentCustomization(const Ref<IComponentCustomization>& hook) = 0;
  //! The installed hook, or nil.
  virtual Ref<IComponentCustomization> GetComponentCustomization() = 0;
  //! Adds a handler refreshed after the entries and the hook on every registry Refresh.
  virtual void AddNotificationHandler(const Ref<IRefreshable>& handler) = 0;
};

//! The root registry's own operations.
class IDynamicObjectFactoryEx : public virtual IExtendedObjectFactory {
 public:
  //! Registers a child factory under a name (replacing an earlier registration of the name).
  virtual void RegisterChild(const std::string& name, const Ref<IObjectFactory>& factory) = 0;
  //! Sets the caption of a registered child; raises EClassNotSupported for a missing child.
  virtual void SetChildCaption(const std::string& name, const std::string& caption) = 0;
  //! The caption of a child ("" when it has none or is missing).
  virtual std::string GetChildCaption(const std::string& name) = 0;
  //! The names of the child factories in registration order.
  virtual std::vector<std::string> GetChildNames() = 0;
  //! Registers a named singleton under a class name.
  virtual void RegisterSingleton(const std::string& className, const Ref<IInterface>& object,
                                 bool owned = false) = 0;
  //! Registers a singleton served by a factory (asked with the class name on every request).
  virtual void RegisterSingletonFactory(const std::string& className,
                                        const Ref<IObjectFactory>& factory) = 0;
  //! The singleton of a class name, or nil.
  virtual Ref<IInterface> GetSingleton(const std::string& className) = 0;
  //! A registered entry (no routing) as interface `iid` into `object`; false when absent or
  //! when the object lacks the interface.
  virtual bool GetNamedObject(const std::string& name, const TInterfaceQuery& iid,
                              Ref<IInterface>& object) = 0;
  //! Routes a name to the named child explicitly.
  virtual void RegisterRoute(const std::string& name, const std::string& childName) = 0;
  //! The factory that would serve a name (routing without the customization hook), or nil.
  virtual Ref<IObjectFactory> ResolveFactory(const std::string& name) = 0;

  //! Typed form of GetNamedObject.
  template <class I>
  bool GetNamedObject(const std::string& name, Ref<I>& object) {
    Ref<IInterface> raw;
    object = nullptr;
    if (!GetNamedObject(name, TInterfaceQuery::Of<I>(), raw)) return false;
    object = Supports<I>(raw);
    return static_cast<bool>(object);
  }
  //! Typed form of GetSingleton.
  template <class I>
  Ref<I> GetSingletonAs(const std::string& className) {
    return Supports<I>(GetSingleton(className));
  }
};

//! A name that a registration procedure registers: the registry holding it ("" for the root
//! registry, else the name of the root's child factory, such as "System.Controllers") and the
//! name. Each procedure of start-up lists what it registers, next to its code, so that a catalogue
//! can check that the running system serves every name.
struct TRegisteredName {
  std::string Registry;
  std::string Name;
};
//! The names of one or more registration procedures, in their order.
using TRegisteredNames = std::vector<TRegisteredName>;

//! Where the registries write their one-line notes (a name registered again). The logging of
//! the interface package installs its sink; without one the notes are dropped.
namespace ObjectFactoryLog {
//! Receives one line.
using TSink = void (*)(const std::string& line);
//! Installs the sink (nil: drop the notes).
void SetSink(TSink sink);
//! Writes one line to the sink.
void Write(const std::string& line);
}  // namespace ObjectFactoryLog

//! Who is registering: the system's own registration procedures, or an extension library's
//! InitModule. An extension's registration of a name takes precedence over the system's,
//! whichever runs first; among equals the later registration replaces the earlier.
enum class TRegistrationOrigin { System = 0, Extension = 1 };

//! Sets the origin of the registrations made while it lives (the loader wraps InitModule in
//! one); scopes nest.
class TRegistrationOriginScope {
 public:
  explicit TRegistrationOriginScope(TRegistrationOrigin origin);
  ~TRegistrationOriginScope();
  TRegistrationOriginScope(const TRegistrationOriginScope&) = delete;
  TRegistrationOriginScope& operator=(const TRegistrationOriginScope&) = delete;
  //! The origin of registrations made now.
  static TRegistrationOrigin Current();

 private:
  TRegistrationOrigin previous_;
};

//! Raises EIllegalArgumentException unless `name` is usable as a registered name: not empty or
//! blank, valid UTF-8, no control characters. `what` names the operation in the message.
void CheckFactoryName(const std::string& name, const char* what);

//! Hands out one held object for every name.
class TSingletoneBasedFactory : public TBaseObject, public virtual IObjectFactory {
 public:
  QUILLON_CLASS(TSingletoneBasedFactory, TBaseObject)
  //! A factory over `object` (not nil); `owns`: Finalize finalizes the object.
  explicit TSingletoneBasedFactory(Ref<IInterface> object = nullptr, bool owns = false);
  //! The held object.
  Ref<IInterface> Object() const { return object_; }

  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  bool ClassSupported(const std::string&) override { return true; }
  using IObjectFactory::CreateObjectGetItf;

 protected:
  void DoFinalize() override;

 private:
  Ref<IInterface> object_;
  bool owns_;
};

//! Base of factories that make a new object per request: CreateObjectGetItf over CreateObject.
class TAbstractObjectFactory : public TBaseObject, public virtual IObjectFactory {
 public:
  QUILLON_CLASS(TAbstractObjectFactory, TBaseObject)
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  bool ClassSupported(const std::string&) override { return true; }
  using IObjectFactory::CreateObjectGetItf;
};

//! Makes instances of one class. As a registered template it also makes factories for the
//! classes that descend from its BaseClass (CreateFactory).
class TClassFactory : public TBaseObject, public virtual IObjectFactory {
 public:
  QUILLON_CLASS(TClassFactory, TBaseObject)
  //! A factory of `cls` (nil: a template without a class of its own).
  explicit TClassFactory(ClassRef cls = nullptr) : class_(cls) {}

  //! A factory of the same kind for `cls`.
  virtual Ref<TClassFactory> CreateFactory(ClassRef cls);
  //! The class a template serves (with its descendants); TBaseObject by default.
  virtual ClassRef BaseClass() const;
  //! The class this factory makes.
  ClassRef GetBaseClass() const { return class_; }

  //! A new instance of the class; raises ECreateObjectNotSupported(name) for an abstract class.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  bool ClassSupported(const std::string&) override { return true; }
  using IObjectFactory::CreateObjectGetItf;

 private:
  ClassRef class_;
};

//! Base of every system factory: an ordered table of named entries (instances, classes, object
//! factories, shared objects, prototypes). Creation asks GetChild(name) for the serving factory.
class TDynamicObjectFactory : public TBaseObject,
                              public virtual IExtendedObjectFactory,
                              public virtual IClassRegistrator,
                              public virtual IRefreshable {
 public:
  QUILLON_CLASS(TDynamicObjectFactory, TBaseObject)
  TDynamicObjectFactory() = default;
  //! A factory with a caption.
  explicit TDynamicObjectFactory(std::string caption) : caption_(std::move(caption)) {}

  //! The serving factory of a registered name, or nil.
  Ref<IObjectFactory> FindChild(const std::string& name) override;
  //! FindChild, else EClassNotSupported(name).
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! GetChild(name), then that factory's CreateObject.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! GetChild(name) (false when it raises EClassNotSupported), then that factory's answer.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;
  //! Whether the name is among GetSupportedClassNames (cached until a change or Refresh).
  bool ClassSupported(const std::string& name) override;

  void RegisterClass(const std::string& name, ClassRef cls) override;
  void RegisterClass(const std::string& name, const Ref<IObjectFactory>& factory) override;
  void RegisterInstance(const std::string& name, const Ref<IInterface>& instance) override;
  void RegisterObject(const std::string& name, const Ref<IInterface>& object,
                      int flag = 0) override;
  void RegisterPrototype(const std::string& name, const Ref<IObject>& prototype) override;
  void RegisterClassFactory(const Ref<TClassFactory>& factoryTemplate) override;
  void SetDefaultClassFactory(const Ref<TClassFactory>& factoryTemplate) override;
  void UnregisterClass(const std::string& name) override;
  Ref<IClassRegistrator> Registrator() override;
  void Clear() override;
  //! The registered names (first spelling), in registration order.
  Ref<ISet> GetSupportedClassNames() override;
  std::string Get_Caption() override { return caption_; }
  void Set_Caption(const std::string& caption) override { caption_ = caption; }
  //! Drops the cached supported-name set.
  void Refresh() override;

  //! Number of registered entries.
  int EntryCount() const { return static_cast<int>(entries_.size()); }
  //! Registered names in registration order.
  std::vector<std::string> EntryNames() const;

 protected:
  //! How an entry answers requests.
  enum class TEntryKind { Instance, Class, Factory, Object, Prototype };
  //! One registered name.
  struct TEntry {
    TEntry(std::string name, TEntryKind kind, Ref<IObjectFactory> server, Ref<IInterface> object)
        : Name(std::move(name)), Kind(kind), Server(std::move(server)), Object(std::move(object)) {}
    std::string Name;            //!< first spelling
    TEntryKind Kind;             //!< how it was registered
    Ref<IObjectFactory> Server;  //!< the factory that answers requests for the name
    Ref<IInterface> Object;      //!< the registered object (instances, objects, prototypes)
    bool Owned = false;          //!< finalized by FreeEntries
    bool Singleton = false;      //!< registered as a singleton (root)
    bool Child = false;          //!< a child factory (root); Object is the child
    std::string Caption;         //!< caption of a child (root)
    TRegistrationOrigin Origin = TRegistrationOrigin::System;  //!< who registered it
  };
  //! Adds or replaces an entry (checks the name); a replacement keeps the entry's place and
  //! logs one line. A system registration does not replace an extension's (it is logged and
  //! dropped).
  virtual void PutEntry(TEntry entry);
  //! The entry of a name, or nil.
  const TEntry* FindEntry(const std::string& name) const;
  //! The entry of a name for changes, or nil.
  TEntry* FindEntry(const std::string& name);
  //! Every entry in registration order.
  const std::vector<TEntry>& Entries() const { return entries_; }
  //! Removes the entry of a name; answers whether there was one.
  bool RemoveEntry(const std::string& name);
  //! Drops every entry in reverse registration order, finalizing the owned ones.
  void FreeEntries();
  //! Forgets the cached supported-name set (subclasses call it when their names change).
  void InvalidateSupportedNames() { supportedValid_ = false; }
  //! The factory that serves a class registration (templates, default, own creator).
  Ref<IObjectFactory> ClassServer(ClassRef cls);
  void DoFinalize() override { FreeEntries(); }

 private:
  std::string caption_;
  std::vector<TEntry> entries_;
  std::unordered_map<std::string, size_t> index_;  // folded name -> position in entries_
  std::vector<Ref<TClassFactory>> templates_;
  Ref<TClassFactory> defaultClassFactory_;
  std::unordered_map<std::string, bool> supported_;  // folded names of GetSupportedClassNames
  bool supportedValid_ = false;
};

//! The root registry of the process (see Uglobalvars::ObjectFactory). Tests may create their
//! own roots. Asked for IComponentCustomization it answers the installed hook.
class TRootObjectFactory : public TDynamicObjectFactory,
                           public virtual IDynamicObjectFactoryEx,
                           public virtual IComponentCustomizationSupport,
                           public virtual IInterfaceProvider {
 public:
  QUILLON_CLASS(TRootObjectFactory, TDynamicObjectFactory)

  //! Exact entry of the root (child, singleton, object, instance, class, factory), or nil.
  Ref<IObjectFactory> FindChild(const std::string& name) override;
  //! The child factory registered under the name, or nil.
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! Creation with customization and routing; EClassNotSupported(name) when nothing serves it.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! Creation with customization and routing; false when nothing serves it.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;
  //! Whether routing finds a factory for the name.
  bool ClassSupported(const std::string& name) override;
  void UnregisterClass(const std::string& name) override;
  void Clear() override;
  //! Entries, child names included, in registration order.
  Ref<ISet> GetSupportedClassNames() override;
  //! Refreshes each refreshable entry and child once in registration order, then the hook,
  //! then the notification handlers; forgets the resolved names.
  void Refresh() override;

  void RegisterChild(const std::string& name, const Ref<IObjectFactory>& factory) override;
  void SetChildCaption(const std::string& name, const std::string& caption) override;
  std::string GetChildCaption(const std::string& name) override;
  std::vector<std::string> GetChildNames() override;
  void RegisterSingleton(const std::string& className, const Ref<IInterface>& object,
                         bool owned = false) override;
  void RegisterSingletonFactory(const std::string& className,
                                const Ref<IObjectFactory>& factory) override;
  Ref<IInterface> GetSingleton(const std::string& className) override;
  bool GetNamedObject(const std::string& name, const TInterfaceQuery& iid,
                      Ref<IInterface>& object) override;
  using IDynamicObjectFactoryEx::GetNamedObject;
  void RegisterRoute(const std::string& name, const std::string& childName) override;
  Ref<IObjectFactory> ResolveFactory(const std::string& name) override;

  // IComponentCustomizationSupport
  void SetComponentCustomization(const Ref<IComponentCustomization>& hook) override;
  Ref<IComponentCustomization> GetComponentCustomization() override { return hook_; }
  void AddNotificationHandler(const Ref<IRefreshable>& handler) override;

  //! Answers IComponentCustomization with the installed hook (nil when none is installed).
  Ref<IInterface> ProvideInterface(const TGUID& iid) override;

  //! Drops every entry, child and handler in reverse registration order (owned objects are
  //! finalized).
  void FreeAll();

 protected:
  void DoFinalize() override { FreeAll(); }
  //! Registration in the root also forgets the resolved names.
  void PutEntry(TEntry entry) override;

 private:
  //! Where a name is served.
  struct TRoute {
    Ref<IObjectFactory> Factory;  //!< the serving factory; nil when nothing serves the name
    std::string Rest;             //!< after a caption route: the name to ask the factory for
    bool Cut = false;             //!< a caption route (the factory is asked for Rest; not kept)
    bool AskAgain = false;        //!< a child that said it serves the name: asked again at each use
    bool Layers = false;          //!< served by "System.Layers" (not customized by default)
    bool Checked = false;         //!< the name passed CheckFactoryName
    //! The hook leaves the name alone (IComponentCustomization::LeavesAlone), as answered by the
    //! hook installed `AloneHook`-th with its generation `AloneGeneration`.
    bool Alone = false;
    uint64_t AloneHook = 0, AloneGeneration = 0;
  };
  //! Steps 2-6 of name resolution, answered from the names resolved before when it can be; an
  //! empty route when nothing serves the name. With `check` (the operation for the message) the
  //! name is checked by CheckFactoryName first, unless it passed before.
  TRoute Resolve(const std::string& name, const char* check = nullptr);
  //! Steps 2-6 of name resolution, walked anew.
  TRoute Walk(const std::string& name);
  //! The caption of a child entry (its own caption when none was set in the root).
  static std::string CaptionOf(const TEntry& entry);
  //! The shared creation path; `iid` nil for plain creation.
  bool Create(const std::string& name, const TInterfaceQuery* iid, Ref<IInterface>& object,
              const Ref<IParamValues>& params, bool raise);
  void ClearRouteCache() { resolved_.clear(); }

  std::unordered_map<std::string, std::string> routes_;  // folded name -> child name
  std::unordered_map<std::string, TRoute> resolved_;     // name as spelt -> its route
  Ref<IComponentCustomization> hook_;
  uint64_t hooksInstalled_ = 0;  // counts SetComponentCustomization: a route's Alone is of one hook
  std::vector<Ref<IRefreshable>> handlers_;
};

//! Property access over a factory: "Объект" gives the factory itself; any other name gives the
//! object created for it without parameters, or Null when nothing serves it. Writing does
//! nothing.
class TObjectFactoryAccessor : public TInterfacedObject, public virtual IObjectPropsAccessor {
 public:
  explicit TObjectFactoryAccessor(Ref<IObjectFactory> factory) : factory_(std::move(factory)) {}
  Variant GetValue(const std::string& name) override;
  void SetValue(const std::string&, const Variant&) override {}
  bool GetAccessor(const std::string& name, Ref<IObjectPropsAccessor>& accessor) override;
  //! Property records of the factory's supported names (kind 5, object).
  Ref<IList> GetPropNames() override;

 private:
  Ref<IObjectFactory> factory_;
};
