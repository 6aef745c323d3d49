#include "handbooks/ClsTreeHandbookObject.h"

#include <algorithm>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"

namespace Uclstree {

namespace {

constexpr const char* kNotComputed = "Null";

std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> items;
  for (const std::string& item : Text::CommaTextSplit(text))
    if (!item.empty()) items.push_back(item);
  return items;
}

// The fields description of a layer description, positioned by the caller.
Ref<ILayerFieldsDescription> FieldsOf(const Ref<ILayerDescription>& description) {
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  if (!fields) throw EBaseException("Не найдено описание полей дерева бюджетной классификации");
  return fields;
}

}  // namespace

std::vector<std::string> KeyFields(const Ref<ILayerDescription>& tree) {
  Ref<IContextualProperties> properties = Uglobalvars::ContextualProperties();
  const std::string kept = properties->GetProperty(kKeyListProperty, kNotComputed);
  if (kept != kNotComputed) return Split(kept);
  // The levels in their order, each the tree field whose label is the level's field name.
  Ref<ILayersEntityManager> manager = Supports<ILayersEntityManager>(
      Uglobalvars::ObjectFactory()->CreateObject("LayersEntityManager"));
  if (!manager) throw EBaseException("Не могу получить EntityManager");
  Ref<TLayerEntityList> levels = manager->GetEntityList(kFieldListAlias);
  std::vector<std::pair<double, std::string>> ordered;
  for (int i = 0; i < levels->Size(); ++i) {
    Ref<IEntity> level = Supports<IEntity>(levels->Get(i));
    Variant order, name;
    level->GetFieldValue("Порядок", order);
    level->GetFieldValue("ИмяПоля", name);
    ordered.emplace_back(order.IsNull() ? 0 : order.AsDouble(),
                         name.IsNull() ? std::string() : name.AsString());
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Ref<ILayerFieldsDescription> fields = FieldsOf(tree);
  std::vector<std::string> keys;
  for (const auto& [order, label] : ordered)
    for (fields->First(); !fields->Eof(); fields->Next())
      if (Text::SameText(fields->DisplayLabel(), label)) {
        keys.push_back(fields->FieldName());
        break;
      }
  properties->SetProperty(kKeyListProperty, Joined(keys, ","));
  return keys;
}

std::vector<std::string> HiddenFields(const Ref<ILayerDescription>& tree) {
  Ref<IContextualProperties> properties = Uglobalvars::ContextualProperties();
  const std::string kept = properties->GetProperty(kHiddenListProperty, kNotComputed);
  if (kept != kNotComputed) return Split(kept);
  const std::vector<std::string> keys = KeyFields(tree);
  Ref<ILayerFieldsDescription> fields = FieldsOf(tree);
  std::vector<std::string> hidden;
  for (fields->First(); !fields->Eof(); fields->Next()) {
    if (fields->FieldRole() != 1) continue;
    const std::string name = fields->FieldName();
    if (std::none_of(keys.begin(), keys.end(),
                     [&](const std::string& key) { return Text::SameText(key, name); }))
      hidden.push_back(name);
  }
  properties->SetProperty(kHiddenListProperty, Joined(hidden, ","));
  return hidden;
}

std::string NameFieldOf(const Ref<ILayerDescription>& tree, const std::string& keyField) {
  Ref<ILayerFieldsDescription> fields = FieldsOf(tree);
  if (!fields->Find("_Name")) return {};
  TField* second = fields->Data()->FindField("Formula2");
  if (!second || second->IsNull()) return {};
  std::string text = second->AsString();
  std::erase(text, '@');
  std::replace(text.begin(), text.end(), ';', ',');
  return Text::ValueOfName(Text::CommaTextSplit(text), keyField);
}

}  // namespace Uclstree

TClsTreeHandbookObject::TClsTreeHandbookObject() : fields_(MakeRef<THandbookFieldsInfo>(this)) {
  Busy = true;
  SpreadSuppressed = true;
}

TClsTreeHandbookObject::~TClsTreeHandbookObject() {
  if (fields_) fields_->Detach();
}

void TClsTreeHandbookObject::DoFinalize() {
  if (fields_) fields_->Detach();
  TLayerDataLinkedInfo::DoFinalize();
}

void TClsTreeHandbookObject::AttachToLayer(const Ref<ILayer>& hostLayer, const std::string& alias,
                                           const Variant& argument) {
  host_ = hostLayer;
  alias_ = alias;
  const bool tree = Text::SameText(alias, Uclstree::kTreeAlias);
  TLayersManager* manager = hostLayer ? hostLayer->GetLayersManager() : nullptr;
  if (!manager)
    throw EBaseException(ClassName(), "Менеджер слоёв не зарегистрирован", "AttachToLayer");
  Ref<ILayer> prototype = manager->GetPrototype(Variant(alias));
  Ref<ILayerDescription> book = prototype ? prototype->GetDescription() : nullptr;
  hidden_ = tree ? Uclstree::HiddenFields(book) : std::vector<std::string>{};

  Ref<ILayerDescription> hostDescription = hostLayer->GetDescription();
  Ref<ILayerFieldsDescription> hostFields =
      hostDescription ? hostDescription->GetFieldsDescription() : nullptr;
  Ref<ILayerFieldsDescription> bookFields = book ? book->GetFieldsDescription() : nullptr;
  const std::string linkText =
      argument.IsNull() || argument.IsEmpty() ? std::string() : argument.AsString();
  std::vector<std::string> linkedBookFields;
  for (const std::string& item : Text::CommaTextSplit(linkText)) {
    std::string hostField, bookField;
    if (!Text::SplitNameValue(item, hostField, bookField)) continue;
    if (std::any_of(hidden_.begin(), hidden_.end(),
                    [&](const std::string& h) { return Text::SameText(h, bookField); }))
      continue;
    if (!hostFields || !hostFields->Find(hostField))
      throw EBaseException("Поле с именем " + hostField + " не найдено в слое " +
                           (hostDescription ? hostDescription->Alias() : std::string()));
    if (tree && Text::SameText(bookField, "ЛицевойСчет")) {
      facialAccountField_ = hostField;
      continue;
    }
    if (tree && (!bookFields || !bookFields->Find(bookField)))
      throw EBaseException("Поле с именем " + bookField +
                           " не найдено в справочнике бюджетной классификации");
    fields_->AddLinkInfo(AddLink(bookField, hostField, 0), false);
    linkedBookFields.push_back(bookField);
  }
  Ref<TStaticSet> hostData = hostLayer->GetData();
  for (const Ref<THandbookField>& link : fields_->Links())
    link->SetLayerField(hostData->FieldByName(link->GetLayerFieldName()));

  const std::vector<std::string> keys = tree ? Uclstree::KeyFields(book) : linkedBookFields;
  std::vector<std::string> names;
  std::vector<std::string> masks;
  for (const std::string& key : keys) {
    names.push_back(book ? Uclstree::NameFieldOf(book, key) : std::string());
    masks.push_back(bookFields && bookFields->Find(key) ? bookFields->Mask() : std::string());
  }
  auto joined = [](const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ";" : "") + items[i];
    return text;
  };
  keyFields_ = joined(keys);
  nameFields_ = joined(names);
  masks_ = joined(masks);
}

void TClsTreeHandbookObject::ShowHandbookForMultiselect(TStaticSet&, const std::string&,
                                                        Ref<IList>&, const Ref<IVariables>&, bool) {
  throw ENotImplemented(ClassName(), "Дерево бюджетной классификации появится вместе с гридом",
                        "ShowHandbookForMultiselect");
}

void TClsTreeHandbookObject::AssignSelectedRecord(const Ref<IInterface>&) {
  throw ENotImplemented(ClassName(), "Дерево бюджетной классификации появится вместе с гридом",
                        "AssignSelectedRecord");
}
