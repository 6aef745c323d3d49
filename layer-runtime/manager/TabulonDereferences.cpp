/*
 * Answers layer references from entity lists and passes other references to a wrapped dereference
 * object. SelectCode decides by prefix who answers: for a layer reference it sets current_ to a
 * cached or newly built TCodeInfo, otherwise it clears current_ and asks the inner object. GetCode
 * and Dereference then follow current_, so a code has to be selected before a key is looked up.
 * The cache owns the TCodeInfo objects and current_ only points into it, so the two must change
 * together.
 */
#include "layer-runtime/manager/TabulonDereferences.h"

#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace {
// The prefix of the references the system resolves itself (compared exactly).
constexpr std::string_view kLayersPrefix = "Слои";
}  // namespace

Ref<TTabulonDereferences> TTabulonDereferences::Create(const Ref<IInterface>& inner,
                                                       const Ref<IVariables>& context) {
  Ref<TTypeLibrary> library;
  if (Failed(Ucomobj::LoadRegTypeLib(Utabulon::LIBID_Tabulon, 1, 0, library)))
    throw EBaseException("TTabulonDereferences",
                         "Немогу загрузить библиотеку типов: " + Utabulon::LIBID_Tabulon.ToString(),
                         "Create");
  Ref<IDereference> dereference = Supports<IDereference>(inner);
  if (!dereference) throw EInvalidCast();
  return MakeRef<TTabulonDereferences>(library->GetTypeInfoOfGuid(IDereference::IID), dereference,
                                       context);
}

TTabulonDereferences::TTabulonDereferences(std::shared_ptr<const TDispatchTable> typeInfo,
                                           Ref<IDereference> inner, Ref<IVariables> context)
    : TAutoObject(std::move(typeInfo)),
      inner_(std::move(inner)),
      context_(std::move(context)),
      entityManager_(MakeRef<TLayersEntityManagerImpl>()) {
  entityManager_->SetOptions(0);
}

TTabulonDereferences::~TTabulonDereferences() {
  // The cached infos hold lists obtained from the entity manager, so they are released before the
  // manager is finalized.
  current_ = nullptr;
  cache_.clear();
  if (entityManager_) entityManager_->Finalize();
}

// ---- IDereference -----------------------------------------------------------------------------

HRESULT TTabulonDereferences::GetCode(Variant& value) {
  value = Variant();
  if (!current_) return inner_->GetCode(value);
  return SafeCall([&] { value = Variant(current_->Code); });
}

HRESULT TTabulonDereferences::SetCode(const Variant& code) {
  bool found = false;
  return SelectCode(code, found);
}

HRESULT TTabulonDereferences::Dereference(const Variant& key, Variant& value) {
  value = Variant();
  if (!current_) return inner_->Dereference(key, value);
  return SafeCall([&] { value = SelfDereference(key); });
}

HRESULT TTabulonDereferences::SelectCode(const Variant& code, bool& found) {
  found = false;
  bool own = false;
  HRESULT hr = SafeCall([&] {
    std::string text = VarToStr(code);
    // The comparison is by exact case: text whose prefix differs in case goes to the inner object,
    // although the cache key further on ignores case.
    own = text.starts_with(kLayersPrefix);
    if (own)
      found = SelectLayerCode(text);
    else
      current_ = nullptr;
  });
  if (Failed(hr) || own) return hr;
  // Only text without the prefix gets here, and current_ is already nil, so the following GetCode
  // and Dereference calls go to the inner object as well.
  return inner_->SelectCode(code, found);
}

HRESULT TTabulonDereferences::CreateNew(Ref<IDispatch>& object) {
  object = nullptr;
  return SafeCall([&] {
    // The new object starts with an empty cache, its own entity manager and no current reference,
    // but shares the inner object and the context with this one.
    object = Ref<IDispatch>(MakeRef<TTabulonDereferences>(TypeInfo(), inner_, context_));
  });
}

HRESULT TTabulonDereferences::ClearCodes() {
  return SafeCall([&] {
    // current_ points into the cache, so it would dangle if the entries were destroyed while it
    // was still set.
    current_ = nullptr;
    cache_.clear();
  });
}

HRESULT TTabulonDereferences::Notify(const Variant&, const Variant&, const Variant&) {
  return Ucomerr::S_OK;
}

HRESULT TTabulonDereferences::Query8(const Variant&, const Variant&, Variant& value) {
  value = Variant();
  return Ucomerr::S_OK;
}

HRESULT TTabulonDereferences::Query9(const Variant&, const Variant&, Variant& value) {
  value = Variant();
  return Ucomerr::S_OK;
}

HRESULT TTabulonDereferences::Query10(const Variant&, const Variant&, Variant& value) {
  value = Variant();
  return Ucomerr::S_OK;
}

// ---- Layer references -------------------------------------------------------------------------

bool TTabulonDereferences::SelectLayerCode(const std::string& code) {
  // References that differ only in case share one entry, so after a hit GetCode answers the
  // spelling that was cached first.
  const std::string key = Text::FoldCase(code);
  if (auto it = cache_.find(key); it != cache_.end()) {
    current_ = it->second.get();
    return true;
  }
  // The lookup must not change the context the layer passed on.
  Ref<IVariables> context = CoVariables::Create();
  if (context_) context->AddAll(context_);
  std::unique_ptr<TCodeInfo> info = CreateCodeInfo(code, *entityManager_, context);
  if (!info) {
    // A failed reference is not cached, so selecting it again repeats the whole lookup.
    current_ = nullptr;
    return false;
  }
  // The raw pointer stays valid after the move below, because moving a unique_ptr leaves the
  // object where it is on the heap.
  current_ = info.get();
  cache_[key] = std::move(info);
  return true;
}

Variant TTabulonDereferences::SelfDereference(const Variant& key) {
  if (!current_)
    throw EBaseException("TTabulonDereferences.SelfDereference: fCurrentCodeInfo = nil");
  TLayerEntityList& list = *current_->List;
  Ref<IEntity> entity;
  if (!current_->KeyFields.empty()) {
    std::vector<Variant> values;
    for (const std::string& item : Text::CommaTextSplit(VarToStr(key)))
      values.push_back(Variant(item));
    // A key with another number of values than key fields matches no record.
    size_t fieldCount = 1;
    // Counts the separators: key fields "Код;Дата" give 2, so the key text "5,7" is looked up and
    // "5" answers Empty.
    for (char c : current_->KeyFields) fieldCount += c == ';';
    if (values.size() != fieldCount) return Variant();
    // A single value is passed plain and several are passed as one array, in the order of the key
    // fields.
    entity = list.FindByKey(current_->KeyFields,
                            values.size() == 1 ? values.front() : Variant::ArrayOf(values));
  } else {
    // The reference named no key fields, so the key is matched against the index; without index
    // fields there is nothing to compare it with.
    if (list.GetData()->IndexFieldNames().empty()) return Variant();
    std::vector<Variant> values;
    if (key.IsArray())
      values = key.Array().Items;
    else
      values.push_back(key);
    entity = list.FindByKey(values);
  }
  // ResultField belongs to the list's data set and not to the entity, so the value returned below
  // relies on FindByKey having placed the data set on the matching record.
  if (!entity || !current_->ResultField) return Variant();
  return current_->ResultField->Value();
}

bool TTabulonDereferences::ParseLayerReference(const std::string& text,
                                               TLayerReference& reference) {
  reference = {};
  // Positions count characters, not bytes: the four letters of "Слои" take indexes 0 to 3, so "["
  // must be at 4. "Слои[Цены@Код,Дата].Сумма" gives alias "Цены", key fields "Код,Дата" and result
  // field "Сумма".
  const std::vector<std::string> chars = Text::Characters(text);
  if (chars.size() < 5 || chars[4] != "[") return false;
  size_t i = 5;
  std::string* part = &reference.Alias;
  for (; i < chars.size() && chars[i] != "]"; ++i) {
    // Only the first "@" separates; a later one stays part of the key field text.
    if (chars[i] == "@" && part == &reference.Alias)
      part = &reference.KeyFields;
    else
      *part += chars[i];
  }
  // "]" must be followed by "." and the result field.
  if (i + 1 >= chars.size() || chars[i + 1] != ".") return false;
  // Everything after the dot belongs to the field name, further dots and brackets included.
  for (i += 2; i < chars.size(); ++i) reference.ResultField += chars[i];
  // Missing key fields are valid: the layer's own key then serves for the lookup.
  return !reference.Alias.empty() && !reference.ResultField.empty();
}

std::unique_ptr<TCodeInfo> TTabulonDereferences::CreateCodeInfo(
    const std::string& code, TLayersEntityManagerImpl& entityManager,
    const Ref<IVariables>& context) {
  TLayerReference reference;
  if (!ParseLayerReference(code, reference)) return nullptr;
  try {
    auto info = std::make_unique<TCodeInfo>();
    info->Code = code;
    info->List = entityManager.GetEntityListInContext(reference.Alias, context);
    if (!info->List) return nullptr;
    // An unknown field leaves nil and the reference still counts as found; its lookups then answer
    // Empty.
    info->ResultField = info->List->GetData()->FindField(reference.ResultField);
    // The separator becomes ";", the form FindByKey receives and SelfDereference counts:
    // "Код,Дата" turns into "Код;Дата".
    for (char c : reference.KeyFields) info->KeyFields += c == ',' ? ';' : c;
    if (info->KeyFields.empty()) IndexOnLayerKeyFields(*info->List);
    return info;
  } catch (const std::exception&) {
    // An alias whose list cannot be had is a reference the engine's own object may know.
    return nullptr;
  }
}

void TTabulonDereferences::IndexOnLayerKeyFields(TLayerEntityList& list) {
  const std::string names = list.KeyFieldNames();
  // Without key fields the index is left as it is, and SelfDereference checks for an empty one
  // before searching.
  if (!names.empty()) list.GetData()->SetIndexFieldNames(names);
}
