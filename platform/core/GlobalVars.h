// The process-wide objects of the core package: the registry, the system properties and the
// contextual properties.
#pragma once

#include <string>
#include <vector>

#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"

//! Named texts of the process ("ТипСистемы" and others). Names case-insensitive; no persistence.
class ISystemProperties : public virtual IInterface {
 public:
  //! The text of a name, or `defaultValue` when it is not set.
  virtual std::string Get(const std::string& name, const std::string& defaultValue = "") = 0;
  //! Sets a name (an empty text keeps the name with an empty value).
  virtual void Set(const std::string& name, const std::string& value) = 0;
  //! Whether the name is set.
  virtual bool Exists(const std::string& name) = 0;
  //! The names in the order they were first set.
  virtual std::vector<std::string> Names() = 0;
  //! Removes every name.
  virtual void Clear() = 0;
};

//! A source of contextual properties: context key → (property name → text value object).
//! The empty context key is the default map. A context key is a comma text of items "Name" or
//! "Name=Value".
class IContextualPropertiesSource : public virtual IInterface {
 public:
  //! The properties of the source, or nil when it has none.
  virtual Ref<IStringKeyMap> GetProperties() = 0;
};

//! Properties whose values depend on a context (a parameter set).
class IContextualProperties : public virtual IInterface {
 public:
  //! The value without a context: the sources' default maps, then values set without context,
  //! else `defaultValue`.
  virtual std::string GetProperty(const std::string& name,
                                  const std::string& defaultValue = "") = 0;
  //! Sets a value without a context.
  virtual void SetProperty(const std::string& name, const std::string& value) = 0;
  //! The value in a context: the applicable context key with most items (ties: the later
  //! source; values set in a context count as the latest source), then the sources' default
  //! maps (the later source first), then values set without context, else `defaultValue`.
  virtual std::string GetPropertyInContext(const std::string& name,
                                           const Ref<IParamValues>& context,
                                           const std::string& defaultValue = "") = 0;
  //! Sets a value for a context; it is stored under the context's key text
  //! (ContextKeyOf(context)).
  virtual void SetPropertyInContext(const std::string& name, const Ref<IParamValues>& context,
                                    const std::string& value) = 0;
  //! Every property that has a value in the context, as a parameter set of texts.
  virtual Ref<IParamValues> GetPropertiesInContext(const Ref<IParamValues>& context) = 0;
  //! Drops the cached source maps and every value set in the process.
  virtual void Refresh() = 0;
  //! Adds a source; of two applicable keys with as many items, the later source's wins.
  virtual void AddSource(const Ref<IContextualPropertiesSource>& source) = 0;
};

//! The system properties bag.
class TSystemProperties : public TInterfacedObject, public virtual ISystemProperties {
 public:
  std::string Get(const std::string& name, const std::string& defaultValue = "") override;
  void Set(const std::string& name, const std::string& value) override;
  bool Exists(const std::string& name) override;
  std::vector<std::string> Names() override;
  void Clear() override;

 private:
  Ref<TParamValues> values_ = MakeRef<TParamValues>();
};

//! The contextual properties bag.
class TContextualProperties : public TInterfacedObject,
                              public virtual IContextualProperties,
                              public virtual IRefreshable {
 public:
  std::string GetProperty(const std::string& name, const std::string& defaultValue = "") override;
  void SetProperty(const std::string& name, const std::string& value) override;
  std::string GetPropertyInContext(const std::string& name, const Ref<IParamValues>& context,
                                   const std::string& defaultValue = "") override;
  void SetPropertyInContext(const std::string& name, const Ref<IParamValues>& context,
                            const std::string& value) override;
  Ref<IParamValues> GetPropertiesInContext(const Ref<IParamValues>& context) override;
  void Refresh() override;
  void AddSource(const Ref<IContextualPropertiesSource>& source) override;

  //! The key text a context is stored under: comma text of "Name=Value" of its entries.
  static std::string ContextKeyOf(const Ref<IParamValues>& context);
  //! Whether a context key ("A", "B=x", comma separated) applies in a context; `items`
  //! receives its item count.
  static bool KeyApplies(const std::string& key, const Ref<IParamValues>& context, int& items);

 private:
  //! The maps of every source (read on first use).
  const std::vector<Ref<IStringKeyMap>>& SourceMaps();
  //! Looks a name up in the sources and the set values; false when nothing has a value.
  bool Lookup(const std::string& name, const Ref<IParamValues>& context, std::string& value);

  std::vector<Ref<IContextualPropertiesSource>> sources_;
  std::vector<Ref<IStringKeyMap>> maps_;
  bool mapsLoaded_ = false;
  Ref<TStringKeyMap> setValues_ = MakeRef<TStringKeyMap>();  // context key → (name → value)
};

//! The global variables of the core package.
namespace Uglobalvars {
//! The one registry of the process (created on first use).
Ref<IDynamicObjectFactoryEx> ObjectFactory();
//! The system properties of the process (created on first use).
Ref<ISystemProperties> SystemProperties();
//! The contextual properties of the process (created on first use).
Ref<IContextualProperties> ContextualProperties();
//! The child factory registered in the registry under `name`; raises EClassNotSupported(name)
//! when there is none, and EInvalidCast when it is not a dynamic factory (so registering into a
//! missing child fails with a message naming it).
Ref<IDynamicObjectFactory> ChildFactory(const std::string& name);
//! Drops the registry's entries (reverse registration order, owned objects finalized), then the
//! system and contextual properties. Later uses create fresh ones.
void FreeGlobalVars();
//! Replaces each "<name>" of `text` by the contextual property of that name in `context`
//! (unknown names stay); answers whether the text held a "<".
bool ExpandContextMacros(std::string& text, const Ref<IParamValues>& context);
//! The same rule for titles.
bool ExpandTitleMacros(std::string& text, const Ref<IParamValues>& context);
}  // namespace Uglobalvars
