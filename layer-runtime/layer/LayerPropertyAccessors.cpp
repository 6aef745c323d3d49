/*
 * Lets object paths read a layer's details, its reference books and a data set's field values by
 * name. Each accessor answers single names through GetValue and lists itself through GetPropNames,
 * which packs name, kind and value into records. The two layer accessors build that list by
 * calling their own GetValue, so one entry that throws becomes an error record and the rest still
 * appear. Reference books can also be reached through a proxy layer, which is kept in the layer's
 * context and shared by later reads.
 */
#include "layer-runtime/layer/LayerPropertyAccessors.h"

#include "layer-model/LayerDescription.h"
#include "platform/core/Collections.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/host/HostInterfaces.h"

using namespace Ulayeraccessors;

namespace {

//! One property record: name, kind and value under the property-record parameter names.
Ref<IInterface> PropRecord(const std::string& name, int kind, const Variant& value) {
  return Ref<IInterface>(TParamValues::Create({{Ucorecollection::accPropParams[0], Variant(name)},
                                               {Ucorecollection::accPropParams[1], Variant(kind)},
                                               {Ucorecollection::accPropParams[2], value}}));
}

// A missing layer becomes a nil interface, which is a different answer from the Null that a book
// off its record gives.
Variant LayerValue(const Ref<ILayer>& layer) {
  return layer ? Variant(Ref<IInterface>(layer)) : Variant::NilInterface();
}

}  // namespace

// ---- TLayerDetailsAccessor --------------------------------------------------------------------

Variant TLayerDetailsAccessor::GetValue(const std::string& name) {
  return LayerValue(layer_->GetDetail(name, 0, false));
}

bool TLayerDetailsAccessor::GetAccessor(const std::string&, Ref<IObjectPropsAccessor>& accessor) {
  accessor = nullptr;
  return false;
}

Ref<IList> TLayerDetailsAccessor::GetPropNames() {
  auto list = MakeRef<TArrayList>();
  std::string text = layer_->GetDetailNames(0);
  const int count = layer_->DetailsCount();
  // The detail count bounds the loop, not the text. With "A, B" and a count of 2, the first pass
  // takes "A" and leaves " B"; the second finds no comma, trims to "B" and empties the text.
  for (int i = 0; i < count; ++i) {
    const size_t comma = text.find(',');
    const std::string name = Text::Trim(text.substr(0, comma));
    text = comma == std::string::npos ? std::string() : text.substr(comma + 1);
    try {
      list->Add(PropRecord(name, kDetailEntry, GetValue(name)));
    } catch (const std::exception&) {
      list->Add(PropRecord(name, kFailedEntry, Variant("Ошибка при получении детализации!")));
    }
  }
  return list;
}

// ---- TLayerHandbookAccessor -------------------------------------------------------------------

Ref<ILayer> TLayerHandbookAccessor::ThroughProxy(const std::string& name, bool& positioned) {
  Ref<IVariables> context = layer_->GetContextParams();
  Ref<ILayer> proxy;
  Ref<TStaticSet> proxyData;
  try {
    if (context && context->Exists(kHandbookProxyLayer))
      proxy = Supports<ILayer>(context->GetValue(kHandbookProxyLayer).AsInterface());
    // The proxy is built once per context and reused afterwards; without a context every call
    // builds its own.
    if (!proxy) {
      if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(LayerAliasOf(layer_), proxy) ||
          !proxy)
        return nullptr;
      proxy->OpenEmpty();
      if (context) proxy->GetContextParams()->AddAll(context);
      // Stored only after the open and the copy have succeeded, so a failed setup is not cached
      // and the proxy's own context gets no reference to itself.
      if (context) context->SetValue(kHandbookProxyLayer, Variant(Ref<IInterface>(proxy)));
    }
    proxyData = proxy->GetData();
    // The proxy only carries values: it fills no defaults, checks nothing and tells nobody of
    // its records.
    if (Ref<ILayerCustomizer> customizer = proxy->GetCustomizer())
      customizer->ReleaseHooks(*proxyData);
    Ref<TStaticSet> data = layer_->GetData();
    // The values go into a scratch record that is never posted: the book is looked up against it,
    // then Cancel drops it. Fields the proxy lacks are skipped.
    proxyData->Append();
    for (int i = 0; i < data->FieldCount(); ++i) {
      TField* source = data->Fields(i);
      TField* target = proxyData->FindField(source->FieldName());
      if (!target) continue;
      target->SetValue(source->Value());
    }
    Ref<ILayer> book = proxy->GetLinkedLayer(name, positioned);
    proxyData->Cancel();
    return book;
  } catch (const std::exception&) {
    // A proxied read that fails answers nothing; the proxy's record must not stay behind.
    try {
      if (proxyData && proxyData->State() == dsInsert) proxyData->Cancel();
    } catch (const std::exception&) {
    }
    // The flag may already have been set before the failure, so it is cleared along with the nil
    // answer.
    positioned = false;
    return nullptr;
  }
}

Variant TLayerHandbookAccessor::GetValue(const std::string& name) {
  if (name.empty()) return Variant::Null();
  std::string field = name;
  // The prefixes are read in a fixed order, "@" then "*": "@*Dept" sets both flags and leaves
  // "Dept", while "*@Dept" would look up "@Dept".
  const bool force = field[0] == '@';
  if (force) field.erase(0, 1);
  const bool proxy = !field.empty() && field[0] == '*';
  if (proxy) field.erase(0, 1);

  bool positioned = false;
  Ref<ILayer> book;
  // Without this option bit the "*" is just stripped and the book is read directly. A failed
  // proxied read gives Null, whereas a failed direct one raises.
  if (proxy && (layer_->GetLayerOptions() & 1) != 0) {
    book = ThroughProxy(field, positioned);
    if (!book) return Variant::Null();
  } else {
    book = layer_->GetLinkedLayer(field, positioned);
  }
  if (!book)
    throw EBaseException("Не удалось получить справочник " + field + " для слоя " +
                         LayerAliasOf(layer_));
  return positioned || force ? LayerValue(book) : Variant::Null();
}

bool TLayerHandbookAccessor::GetAccessor(const std::string&, Ref<IObjectPropsAccessor>& accessor) {
  accessor = nullptr;
  return false;
}

Ref<IList> TLayerHandbookAccessor::GetPropNames() {
  Ref<ILayerCustomizer> customizer = layer_->GetCustomizer();
  std::vector<std::string> names;
  if (!customizer || !customizer->GetLinkedFields(names)) return nullptr;
  auto list = MakeRef<TArrayList>();
  for (const std::string& name : names) {
    try {
      // A book that is not on the field's record does not throw, so it is listed under the normal
      // kind with Null.
      list->Add(PropRecord(name, kHandbookEntry, GetValue(name)));
    } catch (const std::exception&) {
      list->Add(PropRecord(name, kFailedEntry, Variant("Ошибка при получении справочника!")));
    }
  }
  return list;
}

// ---- TDatasetFieldsAccessor -------------------------------------------------------------------

TDatasetFieldsAccessor::TDatasetFieldsAccessor(const Ref<TStaticSet>& dataSet)
    : dataSet_(dataSet) {}

TDatasetFieldsAccessor::~TDatasetFieldsAccessor() = default;

// The returned reference keeps the set alive while callers use the raw field pointers taken from
// it.
Ref<TStaticSet> TDatasetFieldsAccessor::ReadableSet() {
  Ref<TStaticSet> data = dataSet_.Lock();
  if (!data || !data->Active() || data->IsEmpty()) return nullptr;
  return data;
}

Variant TDatasetFieldsAccessor::GetValue(const std::string& name) {
  Ref<TStaticSet> data = ReadableSet();
  TField* field = data ? data->FindField(name) : nullptr;
  return field ? field->Value() : Variant::Null();
}

void TDatasetFieldsAccessor::SetValue(const std::string& name, const Variant& value) {
  Ref<TStaticSet> data = ReadableSet();
  TField* field = data ? data->FindField(name) : nullptr;
  // A write to an unknown field, or to a closed, empty or released set, is silently dropped.
  if (!field) return;
  const TDataSetState state = data->State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey) data->Edit();
  field->SetValue(value);
}

bool TDatasetFieldsAccessor::GetAccessor(const std::string&, Ref<IObjectPropsAccessor>& accessor) {
  accessor = nullptr;
  return false;
}

Ref<IList> TDatasetFieldsAccessor::GetPropNames() {
  auto list = MakeRef<TArrayList>();
  // Locked directly rather than through ReadableSet, so a closed or empty set still lists its
  // field names. A released set gives an empty list, not nil.
  Ref<TStaticSet> data = dataSet_.Lock();
  if (!data) return list;
  const bool readable = data->Active() && !data->IsEmpty();
  for (int i = 0; i < data->FieldCount(); ++i) {
    TField* field = data->Fields(i);
    list->Add(
        PropRecord(field->FieldName(), kFieldEntry, readable ? field->Value() : Variant::Null()));
  }
  return list;
}
