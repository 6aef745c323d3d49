/*
 * Keeps the process-wide object factory, system properties and contextual properties, each created
 * on first request and dropped by FreeGlobalVars. Contextual properties come from registered
 * sources and from values set at run time, both stored as maps from a context key to a map of
 * names and values. A lookup prefers the applicable key with the most items and falls back to the
 * maps that have no context. Macro expansion replaces names in angle brackets through that same
 * lookup.
 */
#include "platform/core/GlobalVars.h"

#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"

// ---- TSystemProperties -----------------------------------------------------------------------

std::string TSystemProperties::Get(const std::string& name, const std::string& defaultValue) {
  // The default stands in only for an absent name; a stored empty text is returned as it is.
  if (!values_->Exists(name)) return defaultValue;
  return values_->Get_AsString(name);
}

void TSystemProperties::Set(const std::string& name, const std::string& value) {
  values_->Set_Value(name, Variant(value));
}

bool TSystemProperties::Exists(const std::string& name) {
  return values_->Exists(name);
}

std::vector<std::string> TSystemProperties::Names() {
  std::vector<std::string> names;
  for (int i = 0, n = values_->Count(); i < n; ++i) names.push_back(values_->Get_Name(i));
  return names;
}

void TSystemProperties::Clear() {
  values_->Clear();
}

// ---- TContextualProperties -------------------------------------------------------------------

namespace {

//! The text of a value object held in a property map.
std::string TextOf(const Ref<IInterface>& value) {
  return VarToStr(Ucorebase::UnpackValue(value));
}

//! Whether a value can be part of a context key (plain values only).
bool IsPlainValue(const Variant& v) {
  return !v.IsInterface() && !v.IsArray() && !v.IsError();
}

//! Whether a value reads as a true flag; values that read as no truth value at all are false.
bool IsTrueFlag(const Variant& v) {
  if (!IsPlainValue(v)) return false;
  try {
    // A failed conversion means "not set" here, so a text that is no truth value cannot abort a
    // property lookup.
    return VariantToBool(v);
  } catch (const EBaseException&) {
    return false;
  }
}

}  // namespace

// Builds the key under which SetPropertyInContext files its values: one name=value item for each
// plain value, in the context's own order. The same values in another order therefore give a
// different key, though KeyApplies accepts either.
std::string TContextualProperties::ContextKeyOf(const Ref<IParamValues>& context) {
  std::vector<std::string> items;
  if (context)
    for (int i = 0, n = context->Count(); i < n; ++i) {
      Variant v = context->Get_ValueByIndex(i);
      if (IsPlainValue(v)) items.push_back(context->Get_Name(i) + "=" + VarToStr(v));
    }
  return Text::CommaTextJoin(items);
}

// Every non-blank item of the key must hold in the context, and `items` tells how specific the
// match is. With Kind=3 and Active true in the context, the key "Kind=3,Active" applies with 2
// items. Values are compared as text without regard to case. After a false answer `items` may hold
// a partial count, so use it only when the answer is true.
bool TContextualProperties::KeyApplies(const std::string& key, const Ref<IParamValues>& context,
                                       int& items) {
  items = 0;
  for (const std::string& raw : Text::CommaTextSplit(key)) {
    std::string item = Text::Trim(raw);
    if (item.empty()) continue;
    ++items;
    if (!context) return false;
    std::string name, value;
    if (Text::SplitNameValue(item, name, value)) {
      name = Text::Trim(name);
      if (!context->Exists(name)) return false;
      Variant v = context->Get_Value(name);
      if (!IsPlainValue(v) || !Text::SameText(VarToStr(v), value)) return false;
    } else {
      // The flag form applies when the context's value reads as true; any other value (a
      // text, an object) simply does not make it apply.
      if (!context->Exists(item) || !IsTrueFlag(context->Get_Value(item))) return false;
    }
  }
  // A key made only of blank items does not count as a match.
  return items > 0;
}

// Asks each source for its map once and keeps the answers until AddSource or Refresh resets the
// flag. Sources that give no map are left out, so positions here need not match those in sources_.
const std::vector<Ref<IStringKeyMap>>& TContextualProperties::SourceMaps() {
  if (!mapsLoaded_) {
    maps_.clear();
    for (const Ref<IContextualPropertiesSource>& s : sources_)
      if (Ref<IStringKeyMap> m = s->GetProperties()) maps_.push_back(m);
    mapsLoaded_ = true;
  }
  return maps_;
}

bool TContextualProperties::Lookup(const std::string& name, const Ref<IParamValues>& context,
                                   std::string& value) {
  // This must be a copy: adding setValues_ to the cached vector itself would leave it there for
  // later calls.
  std::vector<Ref<IStringKeyMap>> maps = SourceMaps();
  maps.push_back(setValues_);  // values set in a context: the latest source
  // The applicable context key with most items; later sources win ties.
  int bestItems = 0;
  bool found = false;
  for (const Ref<IStringKeyMap>& m : maps)
    for (int i = 0, n = m->Size(); i < n; ++i) {
      std::string key = m->KeyAt(i);
      if (Text::Trim(key).empty()) continue;
      int items = 0;
      // Only a smaller count is rejected, so an equal one replaces the earlier find. If A=1 and
      // A=1,B=2 both apply and hold the name, the second wins with 2 items, and a later A=1 is
      // skipped because 1 < 2.
      if (!KeyApplies(key, context, items) || items < bestItems) continue;
      Ref<IStringKeyMap> props = Supports<IStringKeyMap>(m->ValueAt(i));
      // An applicable key without this name must not raise bestItems, or it would hide a less
      // specific key that does have it.
      if (!props || !props->ContainsKey(name)) continue;
      bestItems = items;
      value = TextOf(props->Get(name));
      found = true;
    }
  if (found) return true;
  // The default maps, the later source first.
  std::vector<Ref<IStringKeyMap>> sourceMaps = SourceMaps();
  // Walking backwards lets the first hit be the latest source, the same preference as for ties
  // above.
  for (auto it = sourceMaps.rbegin(); it != sourceMaps.rend(); ++it) {
    Ref<IStringKeyMap> props = Supports<IStringKeyMap>((*it)->Get(""));
    if (props && props->ContainsKey(name)) {
      value = TextOf(props->Get(name));
      return true;
    }
  }
  // Values set without a context.
  if (Ref<IStringKeyMap> props = Supports<IStringKeyMap>(setValues_->Get(""));
      props && props->ContainsKey(name)) {
    value = TextOf(props->Get(name));
    return true;
  }
  return false;
}

std::string TContextualProperties::GetProperty(const std::string& name,
                                               const std::string& defaultValue) {
  return GetPropertyInContext(name, nullptr, defaultValue);
}

std::string TContextualProperties::GetPropertyInContext(const std::string& name,
                                                        const Ref<IParamValues>& context,
                                                        const std::string& defaultValue) {
  std::string value;
  return Lookup(name, context, value) ? value : defaultValue;
}

void TContextualProperties::SetPropertyInContext(const std::string& name,
                                                 const Ref<IParamValues>& context,
                                                 const std::string& value) {
  std::string key = ContextKeyOf(context);
  Ref<IStringKeyMap> props = Supports<IStringKeyMap>(setValues_->Get(key));
  // The new inner map is filed before it is filled; setValues_ and `props` refer to the same
  // object, so the Put below reaches it.
  if (!props) {
    props = MakeRef<TStringKeyMap>();
    setValues_->Put(key, props);
  }
  props->Put(name, MakeRef<TStringValue>(value));
}

void TContextualProperties::SetProperty(const std::string& name, const std::string& value) {
  SetPropertyInContext(name, nullptr, value);
}

// The maps supply only the names here; each value comes from a full lookup, so precedence is the
// same as in GetPropertyInContext. Maps with a blank key take part whatever the context is.
Ref<IParamValues> TContextualProperties::GetPropertiesInContext(const Ref<IParamValues>& context) {
  auto result = MakeRef<TParamValues>();
  std::vector<Ref<IStringKeyMap>> maps = SourceMaps();
  maps.push_back(setValues_);
  for (const Ref<IStringKeyMap>& m : maps)
    for (int i = 0, n = m->Size(); i < n; ++i) {
      std::string key = m->KeyAt(i);
      int items = 0;
      if (!Text::Trim(key).empty() && !KeyApplies(key, context, items)) continue;
      Ref<IStringKeyMap> props = Supports<IStringKeyMap>(m->ValueAt(i));
      if (!props) continue;
      for (int j = 0, k = props->Size(); j < k; ++j) {
        std::string name = props->KeyAt(j);
        if (!result->Exists(name))
          result->Set_Value(name, Variant(GetPropertyInContext(name, context)));
      }
    }
  return result;
}

// Also discards the values set at run time, not just the cached maps. The sources stay registered
// and are asked again at the next lookup.
void TContextualProperties::Refresh() {
  maps_.clear();
  mapsLoaded_ = false;
  setValues_->Clear();
}

void TContextualProperties::AddSource(const Ref<IContextualPropertiesSource>& source) {
  if (!source)
    throw EIllegalArgumentException("TContextualProperties", "Источник свойств не задан (nil)",
                                    "AddSource");
  // The order of registration is the order of precedence, as Lookup favours later sources.
  // Clearing the flag makes the next lookup ask all sources again, while values already set are
  // kept.
  sources_.push_back(source);
  mapsLoaded_ = false;
}

// ---- Global variables ------------------------------------------------------------------------

namespace Uglobalvars {
namespace {
// A static inside a function exists from its first call, so the slot can be used whatever the
// order in which other globals are initialised.
Ref<TRootObjectFactory>& RootSlot() {
  static Ref<TRootObjectFactory> root;
  return root;
}
Ref<ISystemProperties>& SystemSlot() {
  static Ref<ISystemProperties> props;
  return props;
}
Ref<IContextualProperties>& ContextualSlot() {
  static Ref<IContextualProperties> props;
  return props;
}

// Copies the text piece by piece and replaces each <name> with its property value. With X = 5,
// "a<X>b" becomes "a5b"; an unknown name stays in its brackets. The answer tells whether a "<" was
// met, even if nothing was replaced.
bool ExpandMacros(std::string& text, const Ref<IParamValues>& context) {
  // Passed as the default value to recognise a missing property, so that an empty value can still
  // replace its macro.
  static const std::string notFound = "@#$";
  bool seen = false;
  std::string rest = std::move(text);
  text.clear();
  for (;;) {
    size_t open = rest.find('<');
    if (open == std::string::npos) break;
    seen = true;
    text += rest.substr(0, open);
    rest.erase(0, open + 1);
    size_t close = rest.find('>');
    // An opening bracket without a closing one is ordinary text: it is put back, and the remainder
    // is added after the loop.
    if (close == std::string::npos) {
      text += "<";
      break;
    }
    std::string name = rest.substr(0, close);
    rest.erase(0, close + 1);
    std::string value = ContextualProperties()->GetPropertyInContext(name, context, notFound);
    // The value goes to the output and not back into `rest`, so brackets inside it are not
    // expanded again and the loop must end.
    text += value != notFound ? value : "<" + name + ">";
  }
  text += rest;
  return seen;
}
}  // namespace

Ref<IDynamicObjectFactoryEx> ObjectFactory() {
  Ref<TRootObjectFactory>& root = RootSlot();
  if (!root) root = MakeRef<TRootObjectFactory>();
  return root;
}

Ref<ISystemProperties> SystemProperties() {
  Ref<ISystemProperties>& props = SystemSlot();
  if (!props) props = MakeRef<TSystemProperties>();
  return props;
}

Ref<IContextualProperties> ContextualProperties() {
  Ref<IContextualProperties>& props = ContextualSlot();
  if (!props) props = MakeRef<TContextualProperties>();
  return props;
}

Ref<IDynamicObjectFactory> ChildFactory(const std::string& name) {
  Ref<IObjectFactory> child = ObjectFactory()->GetChild(name);
  // An unknown child name and a child that takes no registrations raise different exceptions, so
  // callers never receive nil.
  if (!child) throw EClassNotSupported(name);
  Ref<IDynamicObjectFactory> dynamic = Supports<IDynamicObjectFactory>(child);
  if (!dynamic) throw EInvalidCast("Фабрика " + name + " не поддерживает регистрацию объектов");
  return dynamic;
}

void FreeGlobalVars() {
  // The local reference keeps the root alive until FreeAll returns. The property slots are emptied
  // afterwards, so they are still filled while the factories are being freed.
  if (Ref<TRootObjectFactory> root = std::move(RootSlot())) root->FreeAll();
  SystemSlot() = nullptr;
  ContextualSlot() = nullptr;
}

bool ExpandContextMacros(std::string& text, const Ref<IParamValues>& context) {
  return ExpandMacros(text, context);
}

// Gives the same result as ExpandContextMacros, since both pass straight to ExpandMacros; a change
// there affects both.
bool ExpandTitleMacros(std::string& text, const Ref<IParamValues>& context) {
  return ExpandMacros(text, context);
}

}  // namespace Uglobalvars
