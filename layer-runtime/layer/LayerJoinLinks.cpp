/*
 * Turns a field of a layer into a join target: the layer it leads to, the field pairs that match
 * rows, and the restriction on the joined rows. The resolver at the end first tries the field as a
 * detail and otherwise as a reference, looks the alias up among the manager's prototypes, and
 * takes the links from the fields descriptions. Those descriptions are read through a cursor that
 * Find, First and Next move, so a field's properties must be copied before the next move.
 */
#include "layer-runtime/layer/LayerJoinLinks.h"

#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/conditions/JoinRestrictions.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Collections.h"
#include "platform/core/Text.h"
#include "platform/events/LayerInterfaces.h"

namespace Ulayerjoins {

namespace {

//! The roles of host fields that take part in a reference book's key.
bool KeyRole(int role) {
  return role < 4;
}

//! Adds a link unless one of the same host field is listed.
void AddLink(std::vector<TJoinLink>& links, const std::string& host, const std::string& joined) {
  // The first link of a host field wins, so the order in which callers add links is their
  // precedence. Constant links carry no host field and are passed over.
  for (const TJoinLink& link : links)
    if (!link.Value && Text::SameText(link.HostField, host)) return;
  links.push_back({host, joined, std::nullopt});
}

//! The key links of a reference book's link text: items Name=Value separated by "," or ";"
//! whose value names a host field of a key role (constants and other names are no links).
void AddLinkTextLinks(ILayerFieldsDescription& fields, const std::string& linkText,
                      std::vector<TJoinLink>& links) {
  std::string text = linkText;
  for (char& c : text)
    if (c == ';') c = ',';
  const std::vector<std::string> items = Text::CommaTextSplit(Text::Trim(text));
  for (const std::string& item : items) {
    std::string name, value;
    Text::SplitNameValue(item, name, value);
    name = Text::Trim(name);
    // The value is looked up over the whole list, not taken from this item: with "A=X,A=Y" both
    // passes read X, and AddLink drops the second.
    value = Text::Trim(Text::ValueOfName(items, name));  // the first item of a name counts
    if (name.empty() || value.empty()) continue;
    const char first = value[0];
    // A leading quote or digit marks a constant.
    if (first == '"' || first == '\'' || (first >= '0' && first <= '9')) continue;
    // FieldRole reads the field that Find has just positioned on, so the two calls must keep this
    // order. The sides swap here: "Code=Kind" links host field Kind to book field Code.
    if (fields.Find(value) && KeyRole(fields.FieldRole())) AddLink(links, value, name);
  }
}

}  // namespace

// Collects links in order of precedence: the field itself unless it is a reference, then the
// fields linked to it, then the link text. A null host or an unknown field gives an empty book.
TReferenceBook ReferenceBookOf(const Ref<ILayerDescription>& host, const std::string& fieldName) {
  TReferenceBook book;
  Ref<ILayerFieldsDescription> fields = host ? host->GetFieldsDescription() : nullptr;
  if (!fields || !fields->Find(fieldName)) return book;
  const std::string name = fields->FieldName();
  const int type = fields->FieldType();
  const std::string linkedName = Text::Trim(fields->LinkedName());
  std::string linkText;
  if (type == 13) {
    const std::string cls = Text::Trim(fields->RawClsName());
    const size_t colon = cls.find(':');
    // Without a colon, find answers npos and the whole text becomes the alias. "Books:Code=Kind"
    // splits into alias Books and link text Code=Kind.
    book.Alias = Text::Trim(cls.substr(0, colon));
    const std::string formula = Text::Trim(fields->Formula());
    // Links after the colon take precedence; the formula of a reference is read only without a
    // colon, and then holds links alone, with no alias.
    if (colon != std::string::npos)
      linkText = cls.substr(colon + 1);
    else if (!formula.empty() && formula[0] == '@')
      linkText = formula.substr(1);
  } else {
    const std::string formula = Text::Trim(fields->Formula());
    if (formula.empty() || formula[0] != '@') return book;
    const std::string text = formula.substr(1);
    const size_t colon = text.find(':');
    book.Alias = Text::Trim(text.substr(0, colon));
    if (colon != std::string::npos) linkText = text.substr(colon + 1);
    // The field itself is the book's key under its linked name.
    AddLink(book.KeyLinks, name, linkedName.empty() ? std::string("ID") : linkedName);
  }
  // KeyLinks may already hold the field's own link here, so callers must judge by Alias whether
  // there is a book.
  if (book.Alias.empty()) return book;
  Ref<IList> linked = fields->GetLinkedFieldList(name);
  for (int i = 0; i < linked->Size(); ++i) {
    Ref<ILayerFieldDescription> field = Supports<ILayerFieldDescription>(linked->Get(i));
    if (!field || field->FieldRole() == 4) continue;
    const std::string bookField = Text::Trim(field->LinkedName());
    if (!bookField.empty()) AddLink(book.KeyLinks, field->FieldName(), bookField);
  }
  AddLinkTextLinks(*fields, linkText, book.KeyLinks);
  // The fallback has to come last, once linked fields and link text have both yielded nothing.
  if (type == 13 && book.KeyLinks.empty()) AddLink(book.KeyLinks, name, "ID");
  // Reading the link text may have moved the cursor; this puts it back on the field asked for.
  fields->Find(name);
  return book;
}

std::string DetailAliasOf(const Ref<ILayerDescription>& header, const std::string& fieldName) {
  Ref<ILayerFieldsDescription> fields = header ? header->GetFieldsDescription() : nullptr;
  if (!fields || !fields->Find(fieldName) || fields->FieldType() != 14) return {};
  return Text::Trim(fields->RawClsName());
}

// Both descriptions must be non-null. The link text is either the name of one reference field of
// the detail, found by search when empty, or a list of pairs.
std::vector<TJoinLink> DetailLinksOf(const Ref<ILayerDescription>& header,
                                     const std::string& fieldName,
                                     const Ref<ILayerDescription>& detail) {
  std::vector<TJoinLink> links;
  Ref<ILayerFieldsDescription> fields = header->GetFieldsDescription();
  if (!fields->Find(fieldName) || fields->FieldType() != 14) return links;
  std::string linkText = Text::Trim(fields->LinkedName());
  Ref<ILayerFieldsDescription> detailFields = detail->GetFieldsDescription();
  const std::string failure = "Ошибка получения детализации \"" + detail->Alias() + "\" слоя \"" +
                              header->Alias() +
                              "\": в слое детализации не найдено описание поля-ссылки";
  if (linkText.empty()) {
    // The detail's reference to the header's layer.
    for (detailFields->First(); !detailFields->Eof(); detailFields->Next())
      if (detailFields->FieldType() == 13 &&
          Text::SameText(Text::Trim(detailFields->RawClsName()), header->Alias())) {
        linkText = detailFields->FieldName();
        break;
      }
  }
  // An empty text, left when the search found no reference, also comes this way and raises.
  if (linkText.find('=') == std::string::npos) {
    if (linkText.empty() || !detailFields->Find(linkText) || detailFields->FieldType() != 13)
      throw EBaseException(failure);
    const std::string reference = detailFields->FieldName();
    links.push_back({"ID", reference, std::nullopt});
    Ref<IList> linked = detailFields->GetLinkedFieldList(reference);
    for (int i = 0; i < linked->Size(); ++i) {
      Ref<ILayerFieldDescription> field = Supports<ILayerFieldDescription>(linked->Get(i));
      const std::string headerField = field ? Text::Trim(field->LinkedName()) : std::string();
      // The linked fields belong to the detail here, so they form the joined side, the reverse of
      // ReferenceBookOf.
      if (!headerField.empty()) links.push_back({headerField, field->FieldName(), std::nullopt});
    }
    return links;
  }
  for (const std::string& item : Text::CommaTextSplit(linkText)) {
    std::string name, value;
    Text::SplitNameValue(item, name, value);
    name = Text::Trim(name);
    value = Text::Trim(value);
    if (name.empty()) continue;
    if (!detailFields->Find(name)) throw EBaseException(failure + " " + name);
    // A constant link has an empty host field and keeps its value without the quotes: Kind="5"
    // requires Kind to be 5.
    if (value.size() >= 2 && value.front() == '"')
      links.push_back({std::string(), name, value.substr(1, value.size() - 2)});
    else
      links.push_back({value, name, std::nullopt});
  }
  return links;
}

namespace {

//! Where a field of a layer leads, over the manager's prototypes.
class TLayerJoinResolver : public TInterfacedObject, public virtual IJoinLayerResolver {
 public:
  explicit TLayerJoinResolver(TLayersManager* manager) : manager_(manager) {}
  TJoinTarget ResolveJoin(const Ref<ILayerDescription>& layer,
                          const std::string& fieldName) override {
    TJoinTarget target;
    if (!manager_) return target;
    // An empty alias is what tells a reference from a detail in the steps below.
    const std::string detailAlias = DetailAliasOf(layer, fieldName);
    TReferenceBook book;
    if (detailAlias.empty()) book = ReferenceBookOf(layer, fieldName);
    const std::string alias = detailAlias.empty() ? book.Alias : detailAlias;
    if (alias.empty()) return target;
    Ref<ILayer> prototype;
    try {
      prototype = manager_->GetPrototype(Variant(alias));
    } catch (const EBaseException&) {
      return target;  // the join builder reports the field that leads nowhere
    }
    if (!prototype) return target;
    target.Layer = prototype->GetDescription();
    // This runs outside the try block, so a detail with broken links raises to the caller, while
    // an alias without a prototype just gives an empty target.
    target.Links =
        detailAlias.empty() ? book.KeyLinks : DetailLinksOf(layer, fieldName, target.Layer);
    // A join into a restricted layer reaches only the rows the user may see there, by every
    // restriction the layer has for him.
    target.Restriction = Ujoinrestrictions::Of(target.Layer);
    return target;
  }

 private:
  TLayersManager* manager_;  // the one manager of the process, alive while layers are
};

}  // namespace

// The resolver keeps the bare pointer and does not own the manager. With a null manager every
// field resolves to an empty target.
Ref<IJoinLayerResolver> MakeLayerJoinResolver(TLayersManager* manager) {
  return Ref<IJoinLayerResolver>(MakeRef<TLayerJoinResolver>(manager));
}

}  // namespace Ulayerjoins
