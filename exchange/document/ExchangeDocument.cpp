/*
 * Turns data-set fields into XML and back, and computes from a record's element the text that
 * identifies it. TObjectWriter writes each field at once as an attribute or child element, but
 * gathers the names of null fields in memory, so Finish has to follow the last field. Dependent
 * records go under the child that WriteRecords returns, where TRecordsWriter keeps them sorted.
 * ReadField splits blobs from attributes by the same test as the writer, and CalcElementNaturalKey
 * climbs to the enclosing record when part of the key belongs to it.
 */
#include "exchange/document/ExchangeDocument.h"

#include <algorithm>

#include "exchange/document/BlobTextCodec.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"

namespace Uexchangedocument {

namespace {
constexpr int kReferenceFieldType = 13;
constexpr int kHeaderAggregation = 3;

bool IsFlagSet(const TXmlElement& root, const char* name) {
  const std::string text = root.GetAttribute(name);
  return !text.empty() && text != "0";
}

bool Listed(const std::string& nullFields, const std::string& name) {
  for (const std::string& item : Text::CommaTextSplit(nullFields))
    if (item == name) return true;
  return false;
}
}  // namespace

Ref<TXmlDocument> CreateExchangeDocument(const std::string& rootName,
                                         const std::string& layerAlias) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  TXmlElement root = document->CreateElement(rootName);
  root.SetAttribute("Класс", layerAlias);
  root.SetAttribute("ВерсияСинхронизатора", std::to_string(kWriterVersion));
  document->SetDocumentElement(root);
  return document;
}

// WriteField and ReadField both branch on this test, so a type added here moves from attribute to
// child element in both directions, and attributes already written for it are no longer read.
bool IsBlobField(const TField& field) {
  switch (field.DataType()) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftTypedBinary:
      return true;
    default:
      return false;
  }
}

// XML 1.0 forbids these characters even in escaped form. The unsigned cast keeps the bytes of
// UTF-8 letters, negative where char is signed, from being blanked too.
std::string BlankControlCharacters(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' && c != '\r') c = ' ';
  return text;
}

// ---- Writing ---------------------------------------------------------------------------------

TObjectWriter::TObjectWriter(TXmlElement object) : object_(std::move(object)) {}

void TObjectWriter::WriteNull(const std::string& name) {
  CheckXmlName(name);
  if (!nullFields_.empty()) nullFields_ += ',';
  nullFields_ += name;
}

void TObjectWriter::WriteField(const std::string& name, const TField& field, TEnumStore* enums,
                               int32_t enumID) {
  if (field.IsNull()) return WriteNull(name);
  // A blob that is empty but not null still gets its element, while an empty text further down
  // joins the null list.
  if (IsBlobField(field)) {
    TXmlElement blob = object_.OwnerDocument().CreateElement(name);
    blob.SetText(Ublobtextcodec::EncodeBytesToText(field.AsString()));
    object_.AppendChild(blob);
    return;
  }
  std::string text = field.AsString();
  if (enums && enumID > 0) {
    // A value without an item name keeps its own text, so a document can hold "7" where other
    // records hold a name; ReadField accepts both.
    const std::string item = enums->GetValueName(enumID, field.AsInteger());
    if (!item.empty()) text = item;
  }
  if (text.empty()) return WriteNull(name);
  object_.SetAttribute(name, BlankControlCharacters(std::move(text)));
}

void TObjectWriter::WriteReference(const std::string& name, const std::string& naturalKey) {
  if (naturalKey.empty()) return WriteNull(name);
  object_.SetAttribute(name, BlankControlCharacters(naturalKey));
}

TXmlElement TObjectWriter::WriteRecords(const std::string& name, const std::string& layerAlias) {
  TXmlElement records = object_.OwnerDocument().CreateElement(name);
  records.SetAttribute("Класс", layerAlias);
  return object_.AppendChild(records).AsElement();
}

// Without this call a null field is neither present nor listed, and from version 100 on ReadField
// would leave the old value standing.
void TObjectWriter::Finish() {
  if (!nullFields_.empty()) object_.SetAttribute(kNullFieldsAttribute, nullFields_);
}

TXmlElement TRecordsWriter::Insert(const std::string& naturalKey) {
  TXmlElement object = NewObject();
  Place(object, naturalKey);
  return object;
}

TXmlElement TRecordsWriter::NewObject() {
  return records_.OwnerDocument().CreateElement(kObjectElement);
}

// The entries of objects_ follow the document order, so the one found names the sibling to insert
// before. With keys 10, 20, 20 placed, a new 20 finds no greater key and is appended, and a 15
// goes before the first 20.
void TRecordsWriter::Place(const TXmlElement& object, const std::string& naturalKey) {
  // Before the first element whose key is greater, compared as bytes: each key is computed once
  // and kept beside its element, so placing stays a binary search however many records come.
  auto before =
      std::upper_bound(objects_.begin(), objects_.end(), naturalKey,
                       [](const std::string& key, const auto& entry) { return key < entry.first; });
  TXmlElement linked = before == objects_.end()
                           ? records_.AppendChild(object).AsElement()
                           : records_.InsertBefore(object, before->second).AsElement();
  // The vector changes last: this insert invalidates `before`, whose element the insertion into
  // the tree still needs.
  objects_.insert(before, {naturalKey, linked});
}

// ---- Reading ---------------------------------------------------------------------------------

TDocumentAttributes ReadDocumentAttributes(const TXmlElement& root) {
  TDocumentAttributes attributes;
  attributes.Class = root.GetAttribute("Класс");
  const std::string version = Text::Trim(root.GetAttribute("ВерсияСинхронизатора"));
  try {
    // std::stoi stops at the first non-digit, so "100b" gives 100; a text without a leading number
    // or beyond the range of int throws. The resulting 0 makes ReadField clear absent attribute
    // fields.
    attributes.Version = version.empty() ? 0 : std::stoi(version);
  } catch (const std::exception&) {
    attributes.Version = 0;  // a version that is no number reads as none
  }
  attributes.NoNaturalKeyControl = IsFlagSet(root, "ОтключитьКонтрольНатуральногоКлюча");
  attributes.MatchByNaturalKey = IsFlagSet(root, "MatchByNaturalKey");
  attributes.MoveData = IsFlagSet(root, "ПереместитьДанные");
  // The Has flags tell an absent attribute from one present with an empty text, which the text
  // alone cannot.
  attributes.HasLayerVersion = root.HasAttribute("LayerVersion");
  attributes.LayerVersion = root.GetAttribute("LayerVersion");
  attributes.HasBudgetRef = root.HasAttribute("BudgetRef");
  attributes.BudgetRef = root.GetAttribute("BudgetRef");
  return attributes;
}

bool ReadField(const TXmlElement& object, TField& field, int version, TEnumStore* enums,
               int32_t enumID) {
  const std::string name = field.FieldName();
  if (IsBlobField(field)) {
    TXmlElement blob = object.FirstChildElement(name);
    if (!blob) return false;
    const std::string bytes = Ublobtextcodec::DecodeTextToBytes(blob.Text());
    if (!field.IsNull() && field.AsString() == bytes) return false;
    // An element that decodes to no bytes means null; a field already null counts as unchanged.
    if (bytes.empty()) {
      if (field.IsNull()) return false;
      field.Clear();
    } else {
      field.SetAsString(bytes);
    }
    return true;
  }
  const bool present = object.HasAttribute(name);
  const bool listed = Listed(object.GetAttribute(kNullFieldsAttribute), name);
  if (!present && !listed && version >= kWriterVersion) return false;
  // The null list wins over an attribute that is also present: its text is not looked at.
  if (!present || listed) {
    if (field.IsNull()) return false;
    field.Clear();
    return true;
  }
  std::string text = object.GetAttribute(name);
  if (enums && enumID > 0) {
    // -1 means no item has this name; the text then goes on as it stands, which reads back the
    // numbers WriteField leaves for unnamed values.
    const int32_t value = enums->FindValueByName(enumID, text);
    if (value != -1) text = std::to_string(value);
  }
  if (!field.IsNull() && field.AsString() == text) return false;
  field.SetAsString(text);
  return true;
}

// ---- Natural keys ----------------------------------------------------------------------------

std::string CalcElementNaturalKey(const TXmlElement& element, const Ref<ILayerDescription>& layer,
                                  const TNaturalKeyContext& context) {
  if (!element || !Text::SameText(element.NodeName(), kObjectElement))
    throw EBaseException("", "Формат описания докуента не поддерживается.",
                         "Вычисление натурального ключа");
  // The context goes along with the recursion below, so a header element carrying the attribute is
  // also taken at its word.
  if (context.MatchByNaturalKey && element.HasAttribute("NaturalKey"))
    return element.GetAttribute("NaturalKey");

  Ref<ILayerFieldsDescription> fields = layer->GetFieldsDescription();
  std::string key;
  for (std::string entry : Text::CommaTextSplit(layer->GetNaturalKeyList(true))) {
    entry = Text::Trim(entry);
    if (entry.empty()) continue;
    const bool reference = entry.front() == '*';
    const std::string name = reference ? entry.substr(1) : entry;

    std::string part;
    bool fromHeader = false;
    if (fields->Find(name)) {
      Ref<ILayerFieldDescription> field = fields->GetCurrentField();
      // A dependent record sits in a field's element, which sits in the header's record, hence two
      // steps up. The recursive call raises if that element is not a record.
      TXmlNode parent = element.ParentNode();
      TXmlElement grandparent = parent ? parent.ParentNode().AsElement() : TXmlElement();
      if (field->FieldType() == kReferenceFieldType &&
          field->AggregationType() == kHeaderAggregation && grandparent && context.HeaderOf) {
        Ref<ILayerDescription> header = context.HeaderOf(layer);
        if (header && Text::SameText(header->Alias(), Text::Trim(field->ClsName()))) {
          part = CalcElementNaturalKey(grandparent, header, context);
          fromHeader = true;
        }
      }
    }
    if (!fromHeader) part = element.GetAttribute(name);
    if (!reference) part = Unaturalkeys::QuoteKeyPart(part);
    // An empty first part leaves no trace; an empty later part leaves its comma.
    key = key.empty() ? part : key + "," + part;
  }
  // For example, the finished parts empty, A, empty, B give "A,,B".
  return key;
}

}  // namespace Uexchangedocument
