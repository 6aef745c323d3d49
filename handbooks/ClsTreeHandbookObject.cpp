/*
 * Ties fields of a host layer to a reference book, with special handling for the
 * budget-classification tree. The free functions derive the tree's level fields from a stored
 * level list and keep the results in contextual properties, so objects reuse them until they are
 * forgotten. A TClsTreeHandbookObject must first be attached, which parses the link text and
 * prepares the lists for the dialog; the reference-book layer itself is opened only on first need.
 * A choice then copies that book into a temporary selection layer, filters it, shows it in the
 * dialog and writes the chosen record back through the same links. The opened layer, the account
 * filters and the rights filter are kept in the object between calls.
 */
#include "handbooks/ClsTreeHandbookObject.h"

#include <algorithm>

#include "controllers/VariablesObject.h"

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/versions/VersionDefs.h"
#include "layer-runtime/versions/VersionsHelper.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/host/HostSystem.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "workflow/LayerRights.h"

namespace Uclstree {

namespace {

// Stands for "not computed yet" in the kept properties. An empty string cannot serve for that,
// because it is the valid result of a computed list with no fields.
constexpr const char* kNotComputed = "Null";

// The separator depends on the text gathered so far, not on the index, so leading empty items
// leave no trace: "", "A" gives "A". Use it only where the position of an item does not matter.
std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// Empty items are dropped, so a kept empty list reads back as no fields at all, not as one field
// without a name.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> items;
  for (const std::string& item : Text::CommaTextSplit(text))
    if (!item.empty()) items.push_back(item);
  return items;
}

// The fields description of a layer description, positioned by the caller.
Ref<ILayerFieldsDescription> FieldsOf(const Ref<ILayerDescription>& description) {
  // A null description ends in the same exception as one without fields, so callers use the result
  // unchecked.
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  if (!fields) throw EBaseException("Не найдено описание полей дерева бюджетной классификации");
  return fields;
}

}  // namespace

std::vector<std::string> KeyFields(const Ref<ILayerDescription>& tree) {
  Ref<IContextualProperties> properties = Uglobalvars::ContextualProperties();
  const std::string kept = properties->GetProperty(kKeyListProperty, kNotComputed);
  // Kept names are returned without looking at the tree passed in, so a changed level list has no
  // effect here until ForgetFieldLists has run.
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
    // A level without an order number counts as 0 and so sorts before the levels with positive
    // numbers.
    ordered.emplace_back(order.IsNull() ? 0 : order.AsDouble(),
                         name.IsNull() ? std::string() : name.AsString());
  }
  // The stable sort keeps levels of equal order in the sequence the level list gave them, so the
  // key list does not vary between computations.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Ref<ILayerFieldsDescription> fields = FieldsOf(tree);
  std::vector<std::string> keys;
  // For each level the description is searched from its start and the first field with that label
  // wins. A level whose label matches no field is left out without an error, so the result can be
  // shorter than the level list. The search moves the description's current record.
  for (const auto& [order, label] : ordered)
    for (fields->First(); !fields->Eof(); fields->Next())
      if (Text::SameText(fields->DisplayLabel(), label)) {
        keys.push_back(fields->FieldName());
        break;
      }
  properties->SetProperty(kKeyListProperty, Joined(keys, ","));
  return keys;
}

void ForgetFieldLists() {
  // The two lists are reset together because the hidden fields are computed from the key fields;
  // resetting only the key list would leave hidden names that belong to the old levels.
  for (const char* list : {kKeyListProperty, kHiddenListProperty})
    Uglobalvars::ContextualProperties()->SetProperty(list, kNotComputed);
  // The level list is read anew as well: the entity manager's copy of it keeps the values it
  // was read with.
  Ref<IInterface> manager = Uglobalvars::ObjectFactory()->CreateObject("LayersEntityManager");
  // Only this implementation offers DropCache; for a manager of another type the cast gives null
  // and the step is passed over.
  if (auto* caches = dynamic_cast<TLayersEntityManagerImpl*>(manager.get()))
    caches->DropCache(kFieldListAlias);
}

std::vector<std::string> HiddenFields(const Ref<ILayerDescription>& tree) {
  Ref<IContextualProperties> properties = Uglobalvars::ContextualProperties();
  const std::string kept = properties->GetProperty(kHiddenListProperty, kNotComputed);
  if (kept != kNotComputed) return Split(kept);
  // The keys are fetched before the loop starts, because computing them walks the fields of the
  // same tree and could move the cursor this loop relies on.
  const std::vector<std::string> keys = KeyFields(tree);
  Ref<ILayerFieldsDescription> fields = FieldsOf(tree);
  std::vector<std::string> hidden;
  for (fields->First(); !fields->Eof(); fields->Next()) {
    // Fields of other roles are never hidden, even when they are not keys.
    if (fields->FieldRole() != 1) continue;
    const std::string name = fields->FieldName();
    if (std::none_of(keys.begin(), keys.end(),
                     [&](const std::string& key) { return Text::SameText(key, name); }))
      hidden.push_back(name);
  }
  properties->SetProperty(kHiddenListProperty, Joined(hidden, ","));
  return hidden;
}

// Reads a name=value list from one service field. With made-up names, the formula
// "@A=NameA;@B=NameB" becomes "A=NameA,B=NameB", and the key B yields "NameB".
std::string NameFieldOf(const Ref<ILayerDescription>& tree, const std::string& keyField) {
  Ref<ILayerFieldsDescription> fields = FieldsOf(tree);
  if (!fields->Find("_Name")) return {};
  // The formula is read from the record on which Find has just placed the description, so nothing
  // may move the cursor between the two calls.
  TField* second = fields->Data()->FindField("Formula2");
  if (!second || second->IsNull()) return {};
  std::string text = second->AsString();
  std::erase(text, '@');
  std::replace(text.begin(), text.end(), ';', ',');
  return Text::ValueOfName(Text::CommaTextSplit(text), keyField);
}

// Only the places occupied by the keys are exchanged; other fields keep theirs. If keys A, B, C
// hold positions 7, 3, 5, the sorted positions are 3, 5, 7, and A gets 3, B gets 5, C gets 7. Keys
// the description does not have take no part, which keeps both vectors equally long.
void OrderKeyFields(ILayerFieldsDescription& fields, const std::vector<std::string>& keys) {
  std::vector<int32_t> positions;
  std::vector<std::string> found;
  for (const std::string& key : keys)
    if (fields.Find(key)) {
      positions.push_back(fields.FieldPosition());
      found.push_back(key);
    }
  std::sort(positions.begin(), positions.end());
  for (size_t i = 0; i < found.size(); ++i) {
    fields.Find(found[i]);
    // A field already in its place is not edited, so a second run over ordered fields changes
    // nothing.
    if (fields.FieldPosition() == positions[i]) continue;
    fields.Edit();
    fields.SetFieldPosition(positions[i]);
    fields.Post();
  }
}

}  // namespace Uclstree

// The links object receives a pointer to this object, which is why both ways of ending the object
// detach it.
TClsTreeHandbookObject::TClsTreeHandbookObject() : fields_(MakeRef<THandbookFieldsInfo>(this)) {
  Busy = true;
  SpreadSuppressed = true;
}

TClsTreeHandbookObject::~TClsTreeHandbookObject() {
  // FieldsInfo hands out counted references, so the links can outlive this object and must be
  // detached from it before it goes.
  if (fields_) fields_->Detach();
}

void TClsTreeHandbookObject::DoFinalize() {
  if (fields_) fields_->Detach();
  TLayerDataLinkedInfo::DoFinalize();
}

// The order matters: hidden fields are known before the link text is parsed, and the host data
// fields are bound only after all links exist. The reference-book side of the links stays unbound
// here; GetHandbookLayer binds it when the layer is opened.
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
  // Only the tree has hidden fields; for another alias the list is empty and no link is skipped on
  // its account.
  hidden_ = tree ? Uclstree::HiddenFields(book) : std::vector<std::string>{};

  Ref<ILayerDescription> hostDescription = hostLayer->GetDescription();
  Ref<ILayerFieldsDescription> hostFields =
      hostDescription ? hostDescription->GetFieldsDescription() : nullptr;
  Ref<ILayerFieldsDescription> bookFields = book ? book->GetFieldsDescription() : nullptr;
  // A null or empty argument is not an error: it gives an attachment without links.
  const std::string linkText =
      argument.IsNull() || argument.IsEmpty() ? std::string() : argument.AsString();
  std::vector<std::string> linkedBookFields;
  for (const std::string& item : Text::CommaTextSplit(linkText)) {
    std::string hostField, bookField;
    if (!Text::SplitNameValue(item, hostField, bookField)) continue;
    // Hidden fields are tested before the host field is looked up, so a link to a hidden level may
    // name a host field that does not exist without raising the exception below.
    if (std::any_of(hidden_.begin(), hidden_.end(),
                    [&](const std::string& h) { return Text::SameText(h, bookField); }))
      continue;
    if (!hostFields || !hostFields->Find(hostField))
      throw EBaseException("Поле с именем " + hostField + " не найдено в слое " +
                           (hostDescription ? hostDescription->Alias() : std::string()));
    // The account field only selects a filter in FillSelectionLayer. It does not become a link, so
    // choosing a record never writes to it, and it is taken out before the check against the
    // tree's own fields.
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

  // The tree takes its keys from the level list, whatever the link text mentions; another
  // reference book has only its linked fields to serve as keys.
  const std::vector<std::string> keys = tree ? Uclstree::KeyFields(book) : linkedBookFields;
  std::vector<std::string> names;
  std::vector<std::string> masks;
  for (const std::string& key : keys) {
    // Names and masks receive one entry per key even when there is nothing to enter, because the
    // three lists are matched by position.
    names.push_back(book ? Uclstree::NameFieldOf(book, key) : std::string());
    masks.push_back(bookFields && bookFields->Find(key) ? bookFields->Mask() : std::string());
  }
  // Separators follow the index, so empty entries keep their slot: "", "B" becomes ";B", and B
  // still belongs to the second key. The Joined helper above would lose that first slot.
  auto joined = [](const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ";" : "") + items[i];
    return text;
  };
  keyFields_ = joined(keys);
  nameFields_ = joined(names);
  masks_ = joined(masks);
}

// ---- the reference-book layer and its filters ---------------------------------------------------

Ref<ILayer> TClsTreeHandbookObject::GetHandbookLayer() {
  // Only a stub is held, so the layer can go away in the meantime; then GetLayer gives null and
  // the layer is requested again below.
  if (handbook_)
    if (Ref<ILayer> layer = handbook_->GetLayer()) return layer;
  handbook_ = nullptr;
  Ref<ILayer> host = Host();
  Ref<ILayersEntityManager> manager =
      host ? Supports<ILayersEntityManager>(host->GetEntityManager()) : nullptr;
  if (!manager)
    throw EBaseException(ClassName(), "Не могу получить EntityManager", "GetHandbookLayer");
  // Only what the host's handlers pass: no switches and no values of the host's own context.
  Ref<IVariables> bag = Ref<IVariables>(MakeRef<TVariables>());
  Ref<TAssignParamsEvent> event =
      MakeRef<TAssignParamsEvent>(Ref<IInterface>(host), 3, bag, host->GetContextParams());
  // The event must be fired before the list is requested: handlers put their parameters into the
  // bag, and the bag decides which context of the reference book is opened.
  host->FireEvent("ПередачаПараметров",
                  TParamValues::Create({{"ОписаниеПередачи", Variant(Ref<IInterface>(event))},
                                        {"ИмяПоля", Variant(FieldName)}}));
  Ref<TLayerEntityList> list = manager->GetEntityListInContext(alias_, bag);
  Ref<ILayer> layer = list ? Supports<ILayer>(list->GetLayer()) : nullptr;
  if (!layer)
    throw EBaseException(ClassName(), "Не удалось открыть справочник " + alias_,
                         "GetHandbookLayer");
  handbook_ = layer->GetStub();
  // The field pointers belong to the data of this particular layer, so they are bound anew each
  // time a layer is opened. FindField may leave a link without a field, since for other aliases
  // AttachToLayer does not check the reference-book names.
  for (const Ref<THandbookField>& link : fields_->Links())
    link->SetHandbookField(layer->GetData()->FindField(link->GetHandbookFieldName()));
  return layer;
}

void TClsTreeHandbookObject::ResetHandbookLayer() {
  // The manager's cache is refreshed before the stub is dropped, so that the next GetHandbookLayer
  // does not receive the earlier cached data again. A host that is already gone only skips this
  // step.
  if (Ref<ILayer> host = Host())
    if (Ref<ILayersEntityManager> manager =
            Supports<ILayersEntityManager>(host->GetEntityManager()))
      manager->RefreshCache(alias_);
  handbook_ = nullptr;
  // These filters list record numbers taken from the bindings for the book's assembly, so they are
  // dropped along with the layer.
  accountFilters_.clear();
}

namespace {
// An integer parameter of the set; -1 when absent, empty or no integer.
int IntegerParam(const Ref<IVariables>& params, const char* name) {
  if (!params || !params->Exists(name)) return -1;
  const Variant value = params->GetValue(name);
  return value.IsNull() || value.IsEmpty()
             ? -1
             : static_cast<int>(Text::StrToIntDef(value.AsString(), -1));
}
}  // namespace

int TClsTreeHandbookObject::VersionAssembly(const Ref<IVariables>& params) {
  // A data version of the tree names the assembly it was made for; a version without one (or
  // none of that number) leaves the assembly the parameters name.
  if (const int version = IntegerParam(params, "$Version.ВерсияДанных"); version != -1) {
    Ref<IVersionDef> definition;
    MakeRef<TVersionsHelper>()->GetVersion(Uclstree::kTreeAlias, version, definition);
    if (definition)
      if (Ref<IAssemblyDef> assembly = definition->Get_SourceAssembly())
        return assembly->Get_Code();
  }
  return IntegerParam(params, "$Version.Сборка");
}

// Collects the tree records named by the bindings. With bindings 5 to 10, 5 to 12 and 7 to 20,
// account 5 gives "ID in [10,12]" and -1 gives "ID in [10,12,20]". The outcome is kept per account
// number.
std::string TClsTreeHandbookObject::FacialAccountFilter(int64_t account) {
  if (auto kept = accountFilters_.find(account); kept != accountFilters_.end()) return kept->second;
  Ref<ILayer> host = Host();
  Ref<ILayersEntityManager> manager =
      host ? Supports<ILayersEntityManager>(host->GetEntityManager()) : nullptr;
  if (!manager)
    throw EBaseException(ClassName(), "Не могу получить EntityManager", "FacialAccountFilter");
  Ref<IVariables> params = Ref<IVariables>(MakeRef<TVariables>());
  // The assembly comes from the opened tree layer, so the bindings are read for the same assembly
  // as the records they point to. When it is -1 the parameter is not set at all.
  const int assembly = VersionAssembly(GetHandbookLayer()->GetContextParams());
  if (assembly != -1) params->SetValue("$Version.Сборка", Variant(assembly));
  Ref<TLayerEntityList> bindings = manager->GetEntityListInContext(Uclstree::kBindingAlias, params);
  std::string list;
  for (int i = 0; bindings && i < bindings->Size(); ++i) {
    Ref<IEntity> binding = Supports<IEntity>(bindings->Get(i));
    if (!binding) continue;
    Variant owner, record;
    binding->GetFieldValue("ЛицевойСчет", owner);
    binding->GetFieldValue("БК", record);
    if (record.IsNull() || record.IsEmpty()) continue;
    // For -1 the owner is not examined, so a binding without an account counts too; for a
    // particular account such a binding is skipped.
    if (account != -1 &&
        (owner.IsNull() || owner.IsEmpty() || Text::StrToIntDef(owner.AsString(), -1) != account))
      continue;
    list += (list.empty() ? "" : ",") + std::to_string(Text::StrToIntDef(record.AsString(), -1));
  }
  // An account without bindings must still restrict the selection; the list gets the entry -1
  // instead of staying empty.
  if (list.empty()) list = "-1";
  const std::string key = Uhostsystem::IsWorkplaceMode() ? "FUID" : "ID";
  return accountFilters_[account] = Text::Format("%s in [%s]", {key, list});
}

namespace {

// The account codes of a rights filter "ЛицевойСчет=N" or "ЛицевойСчетin(N,M,…)" with the blanks
// removed; false for any other text. A code that is no integer refuses the whole text.
bool AccountCodesOf(const std::string& text, std::vector<int64_t>& codes) {
  static const std::string kAccount = "ЛицевойСчет";
  // Another beginning means an ordinary condition, left to the caller. Once the text starts with
  // the account field, it must parse completely or an exception follows, so a misread rights
  // filter is never passed over.
  if (text.compare(0, kAccount.size(), kAccount) != 0) return false;
  std::string rest = text.substr(kAccount.size());
  std::string list;
  if (!rest.empty() && rest.front() == '=') {
    list = rest.substr(1);
  } else if (rest.size() > 4 && Text::SameText(rest.substr(0, 2), "in") && rest[2] == '(' &&
             rest.back() == ')') {
    // Cuts off "in(" and the closing bracket: "in(5,7)" has 7 characters, so 3 characters from
    // index 3 give "5,7". The size test above requires something between the brackets, hence
    // "in()" is refused.
    list = rest.substr(3, rest.size() - 4);
  } else {
    throw EBaseException("Фильтр прав по лицевому счету не разобран: " + text);
  }
  for (const std::string& item : Text::DelimitedTextSplit(list, ',')) {
    // One leading minus is allowed, so "-5" passes, while an empty item, "-" alone or "5a" does
    // not.
    const bool digits = !item.empty() &&
                        std::all_of(item.begin() + (item.front() == '-' ? 1 : 0), item.end(),
                                    [](char c) { return c >= '0' && c <= '9'; }) &&
                        item != "-";
    if (!digits) throw EBaseException("Фильтр прав по лицевому счету не разобран: " + text);
    codes.push_back(Text::StrToInt(item));
  }
  return true;
}

}  // namespace

std::string TClsTreeHandbookObject::GetFilterByRights() {
  // A separate flag is needed because an empty filter is a valid result and could not be told from
  // one not yet computed.
  if (rightsKnown_) return rightsFilter_;
  const bool tree = Text::SameText(alias_, Uclstree::kTreeAlias);
  std::string aliasTest = "АлиасСлоя=" + Uhandbooks::QuotedValue(alias_);
  if (tree)
    aliasTest = "(" + aliasTest +
                ") or (АлиасСлоя=" + Uhandbooks::QuotedValue(Uclstree::kBindingAlias) + ")";
  Ref<ILayerDescription> description = GetHandbookLayer()->GetDescription();
  rightsFilter_ =
      Uhandbooks::RightsFilter(ClassName(), Host(), aliasTest, [&](const std::string& text) {
        std::string compact = text;
        // Blanks are removed only from the copy used to recognise account filters; a condition on
        // other fields is returned exactly as written.
        std::erase_if(compact,
                      [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
        std::vector<int64_t> codes;
        if (tree && AccountCodesOf(compact, codes)) {
          std::string joined;
          // Several accounts widen the selection: codes 5 and 7 give "(filter of 5) or (filter of
          // 7)", and a third code wraps that whole text in brackets again.
          for (int64_t code : codes)
            joined = joined.empty()
                         ? FacialAccountFilter(code)
                         : Text::Format("(%s) or (%s)", {joined, FacialAccountFilter(code)});
          return joined;
        }
        // Any other text is a condition over the reference book's own fields.
        Ulayerrights::ParseRightsFilter(text, alias_, "", "Платформа.Права", description);
        return text;
      });
  // Set only after the filter has been built, so an exception on the way leaves the next call to
  // compute it again.
  rightsKnown_ = true;
  return rightsFilter_;
}

std::string TClsTreeHandbookObject::EventFilter() {
  return Uhandbooks::EventFilter(Host(), GetHandbookLayer(), FieldName);
}

void TClsTreeHandbookObject::FillSelectionLayer(const Ref<ILayer>& target) {
  if (!target) return;
  Ref<ILayer> host = Host();
  Ref<ILayer> book = GetHandbookLayer();
  Ref<TStaticSet> bookData = book->GetData();
  std::string filter = Uhandbooks::DateFilter(*bookData, Uhandbooks::WorkingDate(host, book));
  TField* account = facialAccountField_.empty() || !host
                        ? nullptr
                        : host->GetData()->FindField(facialAccountField_);
  // Three cases: a filled account field limits the tree to that account; without a configured
  // field, the workplace process limits it to records bound to any account; a configured field
  // that is empty or not found adds no account condition.
  if (account && !account->IsNull())
    filter = Uhandbooks::JoinFilters(filter, FacialAccountFilter(account->AsInteger()));
  else if (facialAccountField_.empty() && Uhostsystem::IsWorkplaceMode() &&
           Text::SameText(alias_, Uclstree::kTreeAlias))
    filter = Uhandbooks::JoinFilters(filter, FacialAccountFilter(-1));
  filter = Uhandbooks::JoinFilters(filter, GetFilterByRights());
  filter = Uhandbooks::JoinFilters(filter, EventFilter());

  Ref<TStaticSet> rows = target->GetData();
  if (Ref<IVariables> context = target->GetContextParams()) {
    // The target takes over the parameters of the book it is filled from; clearing first removes
    // those of an earlier fill.
    context->Clear();
    if (Ref<IVariables> own = book->GetContextParams()) context->AddAll(own);
  }
  if (!rows->Active()) rows->OpenEmpty();
  // The rows are copied first and filtered afterwards, so the target holds the whole book and the
  // filter only decides what is visible.
  rows->PumpData(*bookData, usUnmodified);
  rows->SetFilter(filter);
  rows->SetFiltered(!filter.empty());
  // The selection stands on the record of the host's values.
  std::string names;
  std::vector<Variant> values;
  for (const Ref<THandbookField>& link : fields_->Links()) {
    // Names and values are extended together, so a link whose field the selection does not have is
    // left out of both and the remaining pairs still match.
    if (!rows->FindField(link->GetHandbookFieldName())) continue;
    names += (names.empty() ? "" : ";") + link->GetHandbookFieldName();
    values.push_back(link->HostValue());
  }
  if (values.empty()) {
    rows->First();
    return;
  }
  // The array bounds are inclusive: three values give 0 to 2. A single value is passed to Locate
  // as it is, not as an array of one.
  Variant array = Variant::CreateArray(0, static_cast<int>(values.size()) - 1);
  for (size_t i = 0; i < values.size(); ++i) array[static_cast<int>(i)] = values[i];
  if (!rows->Locate(names, values.size() == 1 ? values.front() : array, loCaseInsensitive))
    rows->First();
}

// ---- choosing records ---------------------------------------------------------------------------

void TClsTreeHandbookObject::ChooseValue(TStaticSet& dataSet, const std::string& fieldName) {
  // The list of selected records is not needed here, because a single choice is already written to
  // the host inside the call.
  Ref<IList> selected;
  ShowHandbookForMultiselect(dataSet, fieldName, selected, nullptr, false);
}

void TClsTreeHandbookObject::EditButtonClick(TStaticSet& dataSet, const std::string& fieldName,
                                             bool) {
  ChooseValue(dataSet, fieldName);
}

void TClsTreeHandbookObject::ShowHandbookForMultiselect(TStaticSet&, const std::string&,
                                                        Ref<IList>& selected,
                                                        const Ref<IVariables>& options,
                                                        bool multiSelect) {
  Ref<ILayer> host = Host();
  TLayersManager* manager = host ? host->GetLayersManager() : nullptr;
  if (!manager)
    throw EBaseException(ClassName(), "Справочник не подключен к слою",
                         "ShowHandbookForMultiselect");
  Ref<ILayer> selection = Uhandbooks::NewSelectionLayer(*manager, alias_);
  Ref<TStaticSet> rows = selection->GetData();
  // The levels of the tree in the order of the key list: the key fields take their own
  // positions, handed out in that order.
  if (Text::SameText(alias_, Uclstree::kTreeAlias))
    if (Ref<ILayerDescription> description = selection->GetDescription())
      Uclstree::OrderKeyFields(*description->GetFieldsDescription(),
                               Uclstree::KeyFields(description));
  // Filled after the key fields have been put in order, so the description is final before the
  // rows arrive and the dialog opens.
  FillSelectionLayer(selection);
  // A copy to choose from, never edited.
  if (Ref<ILayerCustomizer> customizer = selection->GetCustomizer()) customizer->SetEditable(false);

  Ref<ILayerHandbookDialog> dialog =
      Supports<ILayerHandbookDialog>(Umodalhost::CreateDialog(kClsTreeHandbookDialogClass));
  if (!dialog)
    throw EBaseException(ClassName(),
                         std::string("Диалог не предоставлен: ") + kClsTreeHandbookDialogClass,
                         "ShowHandbookForMultiselect");
  dialog->SetOwnerEvents(Ref<IConnectionPoints>(host), FieldName);
  dialog->SetTreeFields(keyFields_, nameFields_, masks_);
  // F5 in the form: the selection filled again from a fresh reference book. The dialog ends with
  // this call, before the object.
  dialog->SetRefreshCallback([this](const Ref<ILayer>& shown) {
    // The set is emptied here because FillSelectionLayer opens only an inactive set and would
    // otherwise copy into the rows already shown.
    shown->GetData()->OpenEmpty();
    ResetHandbookLayer();
    FillSelectionLayer(shown);
  });
  // Created before the dialog is shown, so after a cancel the caller holds an empty list, not a
  // null one.
  selected = MakeRef<TArrayList>();
  // Fired once the selection is filled but not yet shown, so handlers can still adjust the layer
  // the user is about to see.
  host->FireEvent("ПередПоказомСправочника",
                  TParamValues::Create({{"Слой", Variant(Ref<IInterface>(selection))},
                                        {"ИмяГлавногоПоля", Variant(FieldName)}}));
  dialog->SetMultiSelect(multiSelect);
  int result = mrCancel;
  try {
    Ref<ILayerDescription> description = GetHandbookLayer()->GetDescription();
    result = dialog->ShowHandbookWithCaption(selection, description ? description->Name() : alias_,
                                             options);
  } catch (...) {
    // The callback captures this object, so it is removed on the failure path as well as after a
    // normal close.
    dialog->SetRefreshCallback(nullptr);
    throw;
  }
  dialog->SetRefreshCallback(nullptr);
  if (result != mrOK || rows->IsEmpty()) return;
  TField* mark = rows->FieldByName(Uhandbooks::kSelectionField);
  TField* id = rows->FindField("ID");
  if (!id)
    throw EBaseException(ClassName(), "В справочнике нет поля ID", "ShowHandbookForMultiselect");
  // The dialog is asked for its mode again after closing; its answer, not the parameter, decides
  // whether marks are read.
  if (dialog->GetMultiSelect()) {
    const int current = rows->RecNo();
    for (rows->First(); !rows->Eof(); rows->Next()) {
      const int value = mark->IsNull() ? 0 : static_cast<int>(mark->AsInteger());
      // The entity is looked up in the reference-book layer by ID, so the caller does not receive
      // rows of the temporary copy.
      if (value == 1 || value == 3 || value == 5)
        selected->Add(Ref<IInterface>(RecordOfID(GetHandbookLayer(), id->Value())));
    }
    // The walk over the marks moved the cursor. The way back is needed because the step below
    // takes the current record when nothing was marked.
    if (current > 0) rows->SetRecNo(current);
  }
  // Reached by a single choice and by a multiple one without marks. Only this path writes to the
  // host; marked records are merely handed to the caller.
  if (selected->Size() == 0) {
    Ref<IEntity> record = RecordOfID(GetHandbookLayer(), id->Value());
    selected->Add(Ref<IInterface>(record));
    AssignSelectedRecord(Ref<IInterface>(record));
  }
}

void TClsTreeHandbookObject::AssignSelectedRecord(const Ref<IInterface>& chosen) {
  Ref<IEntity> record = Supports<IEntity>(chosen);
  Ref<ILayer> host = Host();
  if (!record || !host) return;
  TStaticSet& data = *host->GetData();
  for (const Ref<THandbookField>& link : fields_->Links()) {
    TField* hostField = link->GetLayerField();
    if (!hostField || !record->HasField(link->GetHandbookFieldName())) continue;
    Variant value;
    record->GetFieldValue(link->GetHandbookFieldName(), value);
    const std::string text = value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
    // Equal text is left alone, so choosing the record that is already set does not put the host
    // data into edit mode.
    if (hostField->Text() == text) continue;
    // Editing starts at the first field that really differs, and an edit or insert already under
    // way is continued. The record is not posted here.
    if (data.Active() && data.State() != dsEdit && data.State() != dsInsert) data.Edit();
    hostField->SetText(text);
  }
  Ref<ILayer> book = GetHandbookLayer();
  TStaticSet& bookData = *book->GetData();
  // The reference-book layer is shared and kept, so its position is remembered; it stands on the
  // chosen record only while the handlers run and is put back afterwards, also when one of them
  // throws.
  const TRecordHandle mark = bookData.GetBookmark();
  Variant id;
  if (record->HasField("ID")) record->GetFieldValue("ID", id);
  // A record without an ID leaves the book where it was, and the event is fired all the same.
  if (!id.IsClear()) bookData.Locate("ID", id, 0);
  auto restore = [&] {
    if (mark && bookData.BookmarkValid(mark)) bookData.GotoBookmark(mark);
  };
  try {
    host->FireEvent("ВыборЗаписиИзСправочника",
                    TParamValues::Create({{"СлойСправочника", Variant(Ref<IInterface>(book))},
                                          {"ИмяГлавногоПоля", Variant(FieldName)}}));
  } catch (...) {
    restore();
    throw;
  }
  restore();
}
