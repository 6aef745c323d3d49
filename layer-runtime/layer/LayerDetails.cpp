// Detail layers of a layer: fields of types 14 and 19 name layers whose rows belong to a record of
// this one. The header creates a detail on demand, links it to its record (the detail's context
// gets the link values, new detail rows get them), caches it per record, keeps the details with
// unsaved changes and fires the creation events up the chain of headers. The reference books of
// fields live here too.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controllers/VariablesObject.h"
#include "layer-model/KeptFieldsReadings.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerDetailListeners.h"
#include "layer-runtime/layer/LayerHandbooks.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/DetailRefFieldInfo.h"
#include "platform/host/Variables.h"

namespace {

// Both types are details, but they name the layer differently. For type 14 the field's class name
// is the layer's alias itself. For type 19 the class name is a field of this layer, and that
// field's value in the current record is the alias, so two records can have different layers under
// one detail name.
bool IsDetailType(int type) {
  return type == 14 || type == 19;
}

Ref<IInterface> LayerItf(ILayer* layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer));
}

//! Calls `visit` for every record of the fields description, keeping its current record.
void ForEachField(const Ref<ILayerDescription>& description,
                  const std::function<void(ILayerFieldsDescription&)>& visit) {
  Ulayerfieldsdescription::ForEachFieldRecord(
      description ? description->GetFieldsDescription() : nullptr, [&](ILayerFieldsDescription& f) {
        visit(f);
        return true;
      });
}

//! The listener slots of a header, in the order the layer keeps them.
enum TDetailSlot : int {
  // The numbers index detailListeners_, so a new slot needs a free number, room in that array and
  // a case in DetailListener.
  dsChange = 0,
  dsDelete = 1,
  dsNewRecord = 2,
  dsSystemFields = 3,
  dsCaption = 4,
  dsCondition = 5,
  dsEmptyDetail = 6,
};

// CreateDetailLayer connects the change listener to these events and DisconnectDetailListeners
// takes it off them. Both loop over this one array, so an event added here is both connected and
// disconnected.
const char* const kChangeEvents[] = {"ПослеПринятияИзменений", "ПослеУдаленияЗаписи",
                                     "ПослеОтменыИзмененийЗаписи", "ДетальИзменена"};

//! The value of a data-set field in a record buffer as text ("" for null).
std::string BufferText(TField* field, TRecordBuffer record) {
  if (!field || !record || field->Sector()->BufIsNull(record)) return {};
  return VarToStr(field->Sector()->GetBufVariant(record));
}

//! The "ID" of a record buffer (0 for null or no such field).
int64_t BufferID(TStaticSet& data, TRecordBuffer record) {
  // Zero doubles as the mark of a new record throughout the cache. An ID that is missing, null or
  // really 0 takes the new-record path in RecordDetailKey, GetRecordDetails and LocateDetailOwner.
  TField* id = data.FindField("ID");
  if (!id || !record || id->Sector()->BufIsNull(record)) return 0;
  return id->Sector()->GetBufVariant(record).AsInt64();
}

//! "_" and the detail's name upper-cased: the end of its cache keys. A header asks with one name
//! for record after record, so the last one is kept.
const std::string& DetailKeySuffix(const std::string& name) {
  // The result refers to thread-local text that the next call with another name overwrites, so
  // callers join it to a key or copy it at once. A made suffix has at least the "_", which is why
  // an empty lastSuffix can mean "nothing kept yet", even when the name asked for is empty.
  thread_local std::string lastName, lastSuffix;
  if (lastSuffix.empty() || name != lastName) {
    lastSuffix = "_" + Text::UpperCase(name);
    lastName = name;
  }
  return lastSuffix;
}

}  // namespace

namespace Ulayerdetails {

std::vector<std::string> SplitLinkPairs(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  // A doubled quote inside a constant flips the flag twice and leaves it as it was, so escaped
  // quotes need no case of their own. For example A=ID,B="x,y" gives the two items A=ID and
  // B="x,y", with the quotes kept for UnquoteLinkValue. Empty text gives one empty item, which
  // BuildDetailLink skips as blank.
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      items.push_back(item);
      item.clear();
      continue;
    }
    item += c;
  }
  items.push_back(item);
  return items;
}

std::string UnquoteLinkValue(const std::string& value) {
  std::string out;
  // The scan starts at 1 because the caller has already seen the opening quote at 0. A doubled
  // quote yields one quote and a single one ends the value, so "a""b" becomes a"b and whatever
  // follows the closing quote is dropped. Without a closing quote the rest of the text is taken.
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '"') {
      if (i + 1 < value.size() && value[i + 1] == '"') {
        out += '"';
        ++i;
        continue;
      }
      break;
    }
    out += value[i];
  }
  return out;
}

std::string QuoteLinkValue(const std::string& value) {
  // The exact inverse of UnquoteLinkValue: a"b becomes "a""b". A value with commas, quotes or an
  // equals sign therefore survives SplitLinkPairs and comes back whole.
  return "\"" + Text::StringReplace(value, "\"", "\"\"", true) + "\"";
}

namespace {
//! The end of a "$this->" name: the first character below the blank or one of ( ) * + ,.
bool EndsName(char c) {
  // The cast matters where char is signed: the bytes of a non-ASCII letter would be negative
  // there, count as below the blank and cut a field name short. Neither "=" nor "." ends a name.
  return static_cast<unsigned char>(c) < ' ' || c == ' ' || c == '(' || c == ')' || c == '*' ||
         c == '+' || c == ',';
}
}  // namespace

std::string SubstituteThis(
    const std::string& text,
    const std::function<std::optional<std::string>(const std::string&)>& value) {
  static const std::string marker = "$this->";
  std::string out;
  size_t pos = 0;
  // Each pass copies the text before a marker, asks the callback for the name after it and
  // continues behind that name in the source text. A substituted value is therefore not scanned
  // again, even if it contains the marker itself. In Doc=$this->ID,Kind="1" the name is ID, since
  // the comma ends it.
  while (true) {
    const size_t at = text.find(marker, pos);
    if (at == std::string::npos) break;
    out.append(text, pos, at - pos);
    size_t end = at + marker.size();
    while (end < text.size() && !EndsName(text[end])) ++end;
    const std::string name = text.substr(at + marker.size(), end - at - marker.size());
    const std::optional<std::string> found = value(name);
    // An unknown field stops the whole substitution. Left in place, the marker would go on into
    // the link text as if it were a field name.
    if (!found) throw EBaseException("не найдено поле " + name + " для слоя $this");
    out += *found;
    pos = end;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace Ulayerdetails

namespace {
//! Hides a field of a fields description (shown nowhere in the detail's grid).
void HideField(ILayerFieldsDescription& fields, const std::string& name) {
  // Find also makes the field the current record of the description, and the calls after it act on
  // that record. A field that is missing or already hidden is left without an edit.
  if (!fields.Find(name) || fields.Hidden()) return;
  fields.Edit();
  fields.SetHidden(true);
  fields.Post();
}

//! The "$this->" substitution over the current record of a data set: "NULL" for a null value,
//! else the value quoted.
std::string SubstituteThis(const std::string& text, TStaticSet& data) {
  return Ulayerdetails::SubstituteThis(
      text, [&](const std::string& name) -> std::optional<std::string> {
        TField* field = data.FindField(name);
        // No value means "no such field" and makes the general function throw, while a field that
        // exists but is null gives NULL without quotes. A text value that happens to read NULL
        // stays distinguishable, because it comes out quoted.
        if (!field) return std::nullopt;
        return field->IsNull() ? std::string("NULL")
                               : Ulayerdetails::QuoteLinkValue(field->AsString());
      });
}
}  // namespace

namespace {
Ulayerdetails::TDetailQueryCheckFactory& QueryCheckFactory() {
  // A local static is constructed on first use, so a factory can be registered from the static
  // initialisation of another unit whatever the order in which units are initialised.
  static Ulayerdetails::TDetailQueryCheckFactory factory;
  return factory;
}
Ulayerdetails::TSystemFieldListenerFactory& SystemFieldFactory() {
  static Ulayerdetails::TSystemFieldListenerFactory factory;
  return factory;
}
}  // namespace

namespace Ulayerdetails {
void SetDetailQueryCheckFactory(TDetailQueryCheckFactory factory) {
  QueryCheckFactory() = std::move(factory);
}
const TDetailQueryCheckFactory& DetailQueryCheckFactory() {
  return QueryCheckFactory();
}
void SetSystemFieldListenerFactory(TSystemFieldListenerFactory factory) {
  // A header keeps the listener it once got from this factory, so a factory set later reaches just
  // the headers whose system-fields slot is still empty.
  SystemFieldFactory() = std::move(factory);
}
const TSystemFieldListenerFactory& SystemFieldListenerFactory() {
  return SystemFieldFactory();
}
}  // namespace Ulayerdetails

// ---- Counts and names -------------------------------------------------------------------------

int TLayer::DetailsCount() {
  int count = 0;
  ForEachField(description_, [&](ILayerFieldsDescription& f) {
    if (IsDetailType(f.FieldType())) ++count;
  });
  return count;
}

int TLayer::ReferenceFieldsCount() {
  int count = 0;
  ForEachField(description_, [&](ILayerFieldsDescription& f) {
    if (f.FieldType() == 13) ++count;
  });
  return count;
}

namespace {

//! The detail fields of a description in its order: name and aggregation kind.
using TDetailFields = std::vector<std::pair<std::string, int>>;

//! Kept beside the description: a save asks for the detail names of every record it writes.
std::shared_ptr<const TDetailFields> DetailFieldsOf(const Ref<ILayerDescription>& description) {
  static const char kKind = 0;  // its address tells this reading from others kept
  // The description object serves as the key of the kept reading, so a description cloned for a
  // single detail gets a reading of its own.
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  return Ukeptfieldsreadings::KeptOrMade<TDetailFields>(fields.get(), &kKind, [&] {
    auto reading = std::make_shared<TDetailFields>();
    ForEachField(description, [&](ILayerFieldsDescription& f) {
      if (IsDetailType(f.FieldType())) reading->emplace_back(f.FieldName(), f.AggregationType());
    });
    return reading;
  });
}

}  // namespace

std::string TLayer::GetDetailNames(uint32_t kinds) {
  std::string names;
  for (const auto& [name, kind] : *DetailFieldsOf(description_)) {
    // Bit k of the mask stands for aggregation kind k. A mask of 36 (4 + 32) picks kinds 2 and 5.
    // The range check also keeps the shift within the width of the mask, so a detail whose kind
    // lies outside 1 to 8 is listed solely when the mask is 0, which means no selection.
    const bool inSet = kind >= 1 && kind <= 8 && (kinds & (1u << kind)) != 0;
    if (kinds != 0 && !inSet) continue;
    if (!names.empty()) names += ",";
    names += name;
  }
  return names;
}

// ---- Keys -------------------------------------------------------------------------------------

std::string TLayer::DetailCacheKey(int64_t recordID, const TStaticSet* data,
                                   const std::string& name) {
  // Without a data set the key is just number and name, such as 42_ROWS. With a record ID of 0
  // that gives 0_ROWS, which is not a key RecordDetailKey builds for a new record, since those
  // have a comma after the zero. A new record's detail has to be looked up through its buffer.
  if (!data || recordID != 0) return Text::IntToStr(recordID) + DetailKeySuffix(name);
  return RecordDetailKey(data->ActiveBuffer(), name);
}

std::string TLayer::RecordDetailKey(TRecordBuffer record, const std::string& name) {
  // Three forms come out of this. A stored record 42 gives 42_ROWS. A new record with key values 7
  // and A_B gives 0,7,A-B_ROWS. If another new record already holds that key, its handle is added,
  // as in 0,7,A-B,#15_ROWS. For a new record the key follows the current key values and the state
  // of the cache, so it is computed when needed and not stored by callers.
  const std::string suffix = DetailKeySuffix(name);
  const int64_t id = BufferID(*data_, record);
  if (id != 0) return Text::IntToStr(id) + suffix;
  // A new record: its key-role values, then, when another new record holds the same values (or
  // the layer has no key fields), the record itself.
  std::string values;
  bool any = false;
  ForEachField(description_, [&](ILayerFieldsDescription& f) {
    if (f.FieldRole() != 1) return;
    any = true;
    // ParseDetailKey takes the first underscore as the border between record and name. An
    // underscore inside a value would move that border, so it is written as a dash.
    values += "," + Text::StringReplace(BufferText(data_->FindField(f.FieldName()), record), "_",
                                        "-", true);
  });
  const uint64_t handle = data_->Relation().HandleOf(record);
  const std::string byValues = "0" + values + suffix;
  const std::string byRecord = "0" + values + ",#" + std::to_string(handle) + suffix;
  if (any) {
    // The key by values may be taken when it is free or when this same record holds it. GetDetail
    // and GetDetailByRecord store the handle of a new record in the entry, which is what makes
    // this comparison possible.
    auto it = detailCache_.find(byValues);
    if (it == detailCache_.end() || it->second.Record == handle) return byValues;
  }
  return byRecord;
}

void TLayer::ParseDetailKey(const std::string& key, int64_t& recordID, std::string& name) {
  // The first underscore is the border, so a detail name may contain underscores of its own:
  // 42_MY_ROWS gives 42 and MY_ROWS. A comma counts only before the border, where it starts the
  // key values or handle of a new record, so 0,7,#15_ROWS gives record 0. A number that cannot be
  // read also becomes 0.
  const size_t underscore = key.find('_');
  if (underscore == std::string::npos)
    throw EBaseException("Неверный формат идентификатора детализации: " + key);
  name = key.substr(underscore + 1);
  const size_t comma = key.find(',');
  const size_t end = comma != std::string::npos && comma < underscore ? comma : underscore;
  recordID = Text::StrToIntDef(key.substr(0, end), 0);
}

std::string TLayer::GetDetailCacheKeys() {
  // The cache is an unordered map, so the creation numbers are sorted to give a stable text,
  // oldest detail first. A blank follows each key, the last one included.
  std::vector<std::pair<uint64_t, std::string>> keys;
  for (const auto& [key, entry] : detailCache_) keys.emplace_back(entry.Order, key);
  std::sort(keys.begin(), keys.end());
  std::string text;
  for (const auto& [order, key] : keys) text += key + " ";
  return text;
}

std::unordered_map<std::string, TLayer::TDetailEntry>::iterator TLayer::FindDetailEntry(
    const ILayer* detail) {
  // detailKeys_ is the way back from a detail to its key. Its answer is checked against the cache,
  // so an index entry that no longer matches reads as "not found" and not as the detail of some
  // other record.
  const auto key = detailKeys_.find(detail);
  if (key == detailKeys_.end()) return detailCache_.end();
  const auto it = detailCache_.find(key->second);
  return it != detailCache_.end() && it->second.Layer.get() == detail ? it : detailCache_.end();
}

TLayer::TDetailEntry& TLayer::CacheDetail(const std::string& key, const Ref<ILayer>& layer) {
  // Keeps detailCache_ and detailKeys_ in step, so new entries belong here and not directly in the
  // map. The caller still has to fill Order and Record. The reference returned stays valid when
  // the map grows, until its own entry is erased.
  TDetailEntry& entry = detailCache_[key];
  if (entry.Layer && entry.Layer.get() != layer.get()) {
    const auto held = detailKeys_.find(entry.Layer.get());
    // The replaced detail may by now be indexed under another key, and that index entry must
    // survive. It is dropped only if it still points to the key being overwritten.
    if (held != detailKeys_.end() && held->second == key) detailKeys_.erase(held);
  }
  entry.Layer = layer;
  if (layer) detailKeys_[layer.get()] = key;
  if (!heldDetails_.empty()) {
    // From now on the record's rows are those of its own object, which may be edited.
    int64_t recordID = 0;
    std::string name;
    ParseDetailKey(key, recordID, name);
    if (auto held = heldDetails_.find(name); held != heldDetails_.end())
      held->second.LinkByRecord.erase(recordID);
  }
  return entry;
}

bool TLayer::FindDetailName(const ILayer* detail, int64_t& recordID, std::string& name) {
  // On failure the two output arguments stay untouched, which CreateDetailView relies on to keep
  // an empty path. On success the description's current record may have moved to the detail field,
  // so callers must not count on the record they had before.
  auto it = FindDetailEntry(detail);
  if (it == detailCache_.end()) return false;
  ParseDetailKey(it->first, recordID, name);
  // The name as the field spells it (keys hold it upper-cased).
  Ref<ILayerFieldsDescription> fields =
      description_ ? description_->GetFieldsDescription() : nullptr;
  if (fields && fields->Find(name)) name = fields->FieldName();
  return true;
}

// ---- Link texts and lists ---------------------------------------------------------------------

std::string TLayer::ResolveDetailLinkText(const Ref<ILayerDescription>& detail,
                                          const std::string& linkedName, int fieldType) {
  // Three sources of the link text. An empty link falls back to the detail's reference field to
  // this layer. For type 14 the text is the link itself. For type 19 a text in quotes is the link
  // without them, and any other text names a header field whose value holds the link: LinkText
  // gives what that field contains in the current record. When nothing is found the result is
  // empty, and BuildDetailLink makes an empty list of it.
  const std::string trimmed = Text::Trim(linkedName);
  if (trimmed.empty()) {
    // The detail's first reference field to this layer.
    std::string name;
    const std::string alias = GetInternalObjectName();
    ForEachField(detail, [&](ILayerFieldsDescription& f) {
      // The walk visits the remaining fields as well, so the test for an empty name is what makes
      // the first match win.
      if (name.empty() && f.FieldType() == 13 && Text::SameText(Text::Trim(f.ClsName()), alias))
        name = f.FieldName();
    });
    return name;
  }
  if (fieldType == 14) return linkedName;
  if (trimmed.front() == '"')
    return trimmed.size() >= 2 ? trimmed.substr(1, trimmed.size() - 2) : "";
  TField* field = data_ ? data_->FindField(trimmed) : nullptr;
  return field ? field->AsString() : std::string();
}

Ref<IList> TLayer::BuildDetailLink(const Ref<ILayerDescription>& detail,
                                   const std::string& linkText, bool hideLinkFields) {
  // The link text has two forms. Without an equals sign it is the name of a reference field in the
  // detail, tied to the header's ID together with the fields linked to it. Otherwise it is a list
  // of pairs: Doc=ID,Kind="1" ties Doc to the header field ID and Kind to the constant 1. Each
  // entry also says whether it restricts the rows that are read. With hideLinkFields the detail's
  // description itself is changed.
  Ref<TArrayList> list = MakeRef<TArrayList>();
  Ref<ILayerFieldsDescription> fields = detail ? detail->GetFieldsDescription() : nullptr;
  const std::string failure = "Ошибка получения детализации \"" +
                              (detail ? detail->Alias() : std::string()) + "\" слоя \"" +
                              GetInternalObjectName() + "\"";
  auto add = [&](const std::string& field, TRefFieldSource source, const std::string& value,
                 bool restricting) {
    list->Add(Ref<IInterface>(static_cast<IObject*>(
        MakeRef<TDetailRefFieldInfo>(field, source, value, restricting).get())));
  };
  const std::string text = Text::Trim(linkText);
  if (!text.empty() && text.find('=') == std::string::npos) {
    // A single name must be a reference field, type 13. In the form with pairs any existing field
    // will do, and just its existence is checked there.
    if (!fields || !fields->Find(text) || fields->FieldType() != 13)
      throw EBaseException(failure + ": в слое детализации не найдено описание поля-ссылки");
    const std::string reference = fields->FieldName();
    // The reference field itself is passed as not restricting. The restricting entries come from
    // its linked fields with a role below 3.
    add(reference, rfsHeaderField, "ID", false);
    Ref<IList> linked = fields->GetLinkedFieldList(reference);
    for (int i = 0; linked && i < linked->Size(); ++i) {
      Ref<ILayerFieldDescription> field = Supports<ILayerFieldDescription>(linked->Get(i));
      if (!field) continue;
      // The same threshold applies in both forms of the link: a role below 3 restricts the rows, a
      // higher one just receives a value.
      add(field->FieldName(), rfsHeaderField, field->LinkedName(), field->FieldRole() < 3);
      if (hideLinkFields) HideField(*fields, field->FieldName());
    }
    return Ref<IList>(list);
  }
  if (text.empty()) return Ref<IList>(list);
  for (const std::string& item : Ulayerdetails::SplitLinkPairs(text)) {
    if (Text::Trim(item).empty()) continue;
    // With no equals sign in the item, eq is npos and substr returns the whole item as the name.
    // The value is then empty and the field becomes a header-field entry with an empty source
    // name.
    const size_t eq = item.find('=');
    const std::string name = Text::Trim(item.substr(0, eq));
    const std::string value =
        eq == std::string::npos ? std::string() : Text::Trim(item.substr(eq + 1));
    if (!fields || !fields->Find(name))
      throw EBaseException(failure + ": в слое детализации не найдено описание поля-ссылки " +
                           name);
    const bool restricting = fields->FieldRole() < 3;
    // The opening quote alone tells a constant from the name of a header field, so a constant
    // written without quotes would be looked up as a field.
    if (!value.empty() && value.front() == '"')
      add(fields->FieldName(), rfsConstant, Ulayerdetails::UnquoteLinkValue(value), restricting);
    else
      add(fields->FieldName(), rfsHeaderField, value, restricting);
    if (hideLinkFields) HideField(*fields, fields->FieldName());
  }
  return Ref<IList>(list);
}

Ref<IList> TLayer::GetDetailLink(const std::string& name) {
  // Works out the link from the prototype of the detail layer, without creating or opening a
  // detail. HoldDetails uses it to judge a link before making anything. An unknown field, a
  // missing manager and a missing prototype all give null, which differs from the empty list of a
  // detail that has no link.
  Ref<ILayerFieldsDescription> fields =
      description_ ? description_->GetFieldsDescription() : nullptr;
  if (!fields || !fields->Find(name) || !IsDetailType(fields->FieldType())) return nullptr;
  const int type = fields->FieldType();
  const std::string linkedName = fields->LinkedName();
  std::string alias = fields->ClsName();
  if (type == 19) {
    TField* field = data_->FindField(alias);
    alias = field ? field->AsString() : std::string();
  }
  if (!GetLayersManager()) return nullptr;
  Ref<ILayer> prototype = GetLayersManager()->GetPrototype(Variant(Text::Trim(alias)));
  if (!prototype) return nullptr;
  // Link fields are not hidden here, because the description belongs to the prototype and hiding
  // would change it for others that use it.
  return BuildDetailLink(prototype->GetDescription(),
                         ResolveDetailLinkText(prototype->GetDescription(), linkedName, type),
                         false);
}

Ref<IList> TLayer::GetDetailLinkForNewRecord(ILayer* detail, int64_t& recordID) {
  std::string name;
  // Works for details kept in the cache, since the name is found through the cache key. Details
  // made with a mode other than 0 are not put there and would end in this exception. The record
  // number returned in recordID is the owner's, 0 for a new record.
  if (!FindDetailName(detail, recordID, name))
    throw EBaseException(
        "TDetailNewRecordListener: внутренняя ошибка: не получилось найти текущую детализацию в "
        "списке детализаций заголовка");
  Ref<ILayerFieldsDescription> fields = description_->GetFieldsDescription();
  if (!fields->Find(name)) return MakeRef<TArrayList>();
  const int type = fields->FieldType();
  const std::string linkedName = fields->LinkedName();
  // The detail's own description is used and not the prototype's, because ConfigureNestedDetail
  // may have given this detail a changed copy.
  return BuildDetailLink(detail->GetDescription(),
                         ResolveDetailLinkText(detail->GetDescription(), linkedName, type), false);
}

// ---- Listener slots ---------------------------------------------------------------------------

Ref<IController> TLayer::DetailListener(int slot) {
  // One listener object per slot serves the details of this header and is made on first use.
  // Connecting and disconnecting must be given the same object, which is why it is held here. The
  // system-fields slot stays null while no factory is registered, so its caller tests the result,
  // and a later call tries again.
  Ref<IController>& held = detailListeners_[slot];
  if (held) return held;
  switch (slot) {
    case dsChange:
      held = MakeRef<TDetailDataChangeListener>(this);
      break;
    case dsDelete:
      held = MakeRef<TDeleteCaptionController>(this);
      break;
    case dsNewRecord:
      held = MakeRef<TDetailNewRecordListener>(this);
      break;
    case dsSystemFields:
      if (Ulayerdetails::SystemFieldListenerFactory())
        held = Ulayerdetails::SystemFieldListenerFactory()(*this);
      break;
    case dsCaption:
      held = MakeRef<TGetCaptionLayerListener>(this);
      break;
    case dsCondition:
      held = MakeRef<TDetailConditionController>(this);
      break;
    case dsEmptyDetail:
      held = MakeRef<TEmptyDetailForNewDocController>(this);
      break;
    default:
      break;
  }
  return held;
}

Ref<IController> TLayer::GetDetailConditionController() {
  return DetailListener(dsCondition);
}

void TLayer::SetDeleteDetail(bool value) {
  // Without this test a repeated call with true would connect the same controller a second time.
  if (value == deleteDetail_) return;
  deleteDetail_ = value;
  if (value)
    ConnectController("ДоУдаленияЗаписи", DetailListener(dsDelete));
  else if (detailListeners_[dsDelete])
    DisconnectController("ДоУдаленияЗаписи", detailListeners_[dsDelete]);
}

void TLayer::DisconnectDetailListeners(ILayer& detail) {
  // The slots are read directly and not through DetailListener, so no listener is made merely to
  // be removed. A slot that was never filled cannot have been connected to a detail.
  auto disconnect = [&](const char* event, int slot) {
    if (detailListeners_[slot]) detail.DisconnectController(event, detailListeners_[slot]);
  };
  for (const char* event : kChangeEvents) disconnect(event, dsChange);
  disconnect("НоваяЗапись", dsNewRecord);
  disconnect("НоваяЗапись", dsSystemFields);
  disconnect("ПолучитьСлойЗаголовка", dsCaption);
}

// ---- Creating details -------------------------------------------------------------------------

Ref<TLayer> TLayer::CreateDetailLayer(const std::string& name, int mode, bool byOldValues,
                                      const std::function<void(IVariables&)>& narrow) {
  // Mode 0 makes the detail the header keeps, with its change and new-record listeners. Other
  // modes leave those out, and mode 1 also leaves out hiding the link fields, the query checks,
  // the header-layer listener and the system-fields listener. Null means there is no such detail
  // field, while a layer that cannot be created raises an exception. The result is not cached
  // here; that is the caller's part.
  Ref<ILayerFieldsDescription> fields =
      description_ ? description_->GetFieldsDescription() : nullptr;
  if (!fields || !fields->Find(name) || !IsDetailType(fields->FieldType())) return nullptr;
  // The values are copied out now because the description has one current record, and later steps
  // such as events and name lookups can move it to another field.
  const std::string detailName = fields->FieldName();
  const int fieldType = fields->FieldType();
  const std::string clsName = Text::Trim(fields->ClsName());
  const std::string linkedName = fields->LinkedName();
  const int kind = fields->AggregationType();
  const bool fieldReadOnly = fields->ReadOnly();

  std::string alias = clsName;
  if (fieldType == 19) {
    TField* field = data_->FindField(clsName);
    alias = field ? Text::Trim(field->AsString()) : std::string();
  }
  // A read-only header makes its details read-only, except those of kind 6, and kind 5 is
  // read-only under any header.
  const bool detailReadOnly = (readOnlyDetail_ && kind != 6) || kind == 5;
  const bool notEditable = fieldReadOnly || detailReadOnly;
  // The query checks remain for one case: kind 2 under a header that is not read-only. For kind 2
  // detailReadOnly equals readOnlyDetail_, so the last term changes nothing there.
  const bool noQueryCheck = kind != 2 || readOnlyDetail_ || detailReadOnly;

  Ref<IParamValues> creation = TParamValues::Create(
      {{"Опции", Variant(int(layerOptions_))}, {"МенеджерДанных", GetEntityManager()}});
  if (layerOptions_ & loCustomizeComponent) creation->Set_Value("$CustomizeComponent", 6);
  const std::string failure =
      "Не удалось создать детализацию " + detailName + " слоя " + GetInternalObjectName();
  Ref<ILayer> created;
  try {
    // An empty alias, as when the field of a type 19 detail is null, skips the factory. That case
    // and a refusal by the factory both leave created null and end in the exception after the cast
    // below. A layer that is not a TLayer ends there too, since the steps that follow use TLayer's
    // own members.
    if (alias.empty() ||
        !Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(alias, created, creation))
      created = nullptr;
  } catch (const std::exception& e) {
    throw EBaseException(failure + "\r\n" + e.what());
  }
  Ref<TLayer> detail(dynamic_cast<TLayer*>(created.get()));
  if (!detail) throw EBaseException(failure);

  detail->SetReadOnlyDetail(detailReadOnly);
  // The path runs from the nearest header outwards. A detail of Docs, where Docs itself has the
  // owner path Root, gets Docs@Root.
  detail->SetOwnerPath(GetInternalObjectName() + (ownerPath_.empty() ? "" : "@" + ownerPath_));
  detail->GetData()->SetUpdateRecordTypes(data_->GetUpdateRecordTypes());
  if (fieldType == 19) detail->captionAliasField_ = clsName;

  // The link is resolved after creation because an empty link text is answered by searching the
  // new detail's own description for its reference field.
  const std::string linkText =
      ResolveDetailLinkText(detail->GetDescription(), linkedName, fieldType);
  Ref<IList> linkList = BuildDetailLink(detail->GetDescription(), linkText, mode != 1);
  // Has to follow BuildDetailLink, which hides the link fields: a group may have become empty
  // through just that.
  if (mode != 1)
    if (Ref<ILayerDescription> own = detail->GetDescription())
      Ulayerfieldsdescription::HideEmptyFieldGroups(own->GetFieldsDescription());

  Ref<IVariables> context = CoVariables::Create();
  // The context is filled in a fixed order: first the passed parameters, then the link values from
  // the condition controller, and last the caller's narrow. A later value replaces an earlier one
  // of the same name, and HoldDetails depends on this to put a list in place of the single link
  // value.
  FireEvent(
      "ПередачаПараметров",
      TParamValues::Create(
          {{"ОписаниеПередачи",
            Ref<IInterface>(static_cast<IAssignParamsEvent*>(
                MakeRef<TAssignParamsEvent>(LayerItf(this), 5, context, contextParams_).get()))}}));
  GetDetailConditionController()->Perform(
      TParamValues::Create({{"Слой", LayerItf(detail.get())},
                            {"КонтекстСлоя", Ref<IInterface>(context)},
                            {"ОписаниеПривязки", Ref<IInterface>(linkList)},
                            {"ПоСтарымЗначениям", byOldValues},
                            {"ИмяСсылкиЗаголовка", detailName}}));
  if (narrow) narrow(*context);

  // One case falls through both branches: a detail of kind 6 under a read-only header, whose field
  // is not read-only itself. It keeps the editability it was created with and does not inherit the
  // header's.
  if (notEditable)
    detail->GetCustomizer()->SetEditable(false);
  else if (!readOnlyDetail_ || detailReadOnly == readOnlyDetail_)
    detail->GetCustomizer()->SetEditable(customizer_->GetEditable());

  if (mode != 1 && !noQueryCheck) {
    // The persistence unit's check that the header record still exists when a detail row is
    // written, and that no header above is stored locked with its details when one is written
    // or deleted.
    if (const auto& factory = Ulayerdetails::DetailQueryCheckFactory()) {
      // The factory is asked separately for each of the three events, so each gets its own
      // controller. It may also answer null, and that event then stays without a check.
      if (Ref<IController> check = factory(linkList))
        detail->ConnectController("ФормированиеЗапросовНаВставку", check);
      if (Ref<IController> check = factory(linkList))
        detail->ConnectController("ФормированиеЗапросовНаИзменение", check);
      if (Ref<IController> check = factory(linkList))
        detail->ConnectController("ФормированиеЗапросовНаУдаление", check);
    }
  }

  // The creation events come before Open, so handlers and nested settings can still change the
  // description and the context that the rows are read with.
  CreateDetail(detailName, Ref<ILayer>(detail.get()), context);

  if (mode != 1) {
    detail->ConnectController("ПолучитьСлойЗаголовка", DetailListener(dsCaption));
    // Two cases pass, and both layers must be data tables: kind 2 under a header that is not
    // read-only, and kind 6 under a read-only one.
    if (IsLayerDataTable() && detail->IsLayerDataTable() &&
        (!noQueryCheck || (readOnlyDetail_ && !detailReadOnly)))
      if (Ref<IController> listener = DetailListener(dsSystemFields))
        detail->ConnectController("НоваяЗапись", listener);
  }

  // This controller is connected for the duration of Open and is removed on the failing path as
  // well. Left in place, it would go on answering restriction requests on later reads of the
  // detail.
  Ref<IController> empty = DetailListener(dsEmptyDetail);
  detail->ConnectController("ПолучениеОграниченийДляСлоя", empty);
  try {
    detail->Open(Ref<IInterface>(context), true);
  } catch (...) {
    detail->DisconnectController("ПолучениеОграниченийДляСлоя", empty);
    throw;
  }
  detail->DisconnectController("ПолучениеОграниченийДляСлоя", empty);

  FireEvent("ОткрытиеДанныхДетализации",
            TParamValues::Create({{"Заголовок", LayerItf(this)},
                                  {"Детализация", LayerItf(detail.get())},
                                  {"ИмяДетализации", detailName},
                                  {"ОписаниеСвязи", Ref<IInterface>(linkList)},
                                  {"ИсходныйКонтекст", Ref<IInterface>(context)}}));

  // These listeners are connected after Open, so what happens while the rows are first read is not
  // reported to the header as a change of the detail.
  if (mode == 0) {
    for (const char* event : kChangeEvents)
      detail->ConnectController(event, DetailListener(dsChange));
    detail->ConnectController("НоваяЗапись", DetailListener(dsNewRecord));
    detail->ConnectController("ДобавлениеПараметровВКонтектСлоя", GetDetailConditionController());
  }
  return detail;
}

void TLayer::CreateDetail(const std::string& name, const Ref<ILayer>& detail,
                          const Ref<IVariables>& context) {
  FireEvent("СозданиеДетализации", TParamValues::Create({{"Слой", LayerItf(this)},
                                                         {"Детализация", LayerItf(detail.get())},
                                                         {"Контекст", Ref<IInterface>(context)},
                                                         {"ИмяДетализации", name}}));
  // The path grows by one name per header climbed. For a detail Parts of a layer that its own
  // header caches as Rows, this layer sees Parts and the header sees Rows.Parts. The climb ends at
  // a layer without a TLayer header, or at a header that does not hold the layer in its cache,
  // since no name can be found for it there.
  std::string path = name;
  Ref<TLayer> layer(this);
  while (layer) {
    // Nested settings are applied before that layer's cascade event, so its handlers meet the
    // detail already configured. The nearest layer comes first, so a header further up overwrites
    // the columns it sets as well.
    if (layer->nestedDetails_) layer->ConfigureNestedDetail(*detail, path);
    layer->FireEvent("СозданиеДетализацииКаскад",
                     TParamValues::Create({{"Слой", LayerItf(layer.get())},
                                           {"Детализация", LayerItf(detail.get())},
                                           {"Контекст", Ref<IInterface>(context)},
                                           {"ПутьДетализации", path}}));
    Ref<TLayer> header(dynamic_cast<TLayer*>(layer->GetCaptionLayer().get()));
    if (!header) break;
    int64_t id = 0;
    std::string own;
    if (!header->FindDetailName(layer.get(), id, own)) break;
    path = own + "." + path;
    layer = header;
  }
}

void TLayer::ConfigureNestedDetail(ILayer& detail, const std::string& path) {
  // Copies the field rows this layer keeps for the given path into the detail's description. A
  // matching field is overwritten column by column, and a new one is appended. The links changed
  // here take effect later, when the detail creates its own details.
  try {
    Ref<ILayerFieldsDescription> nested = nestedDetails_->GetFieldsDescription();
    Ref<TStaticSet> rows = nested ? nested->Data() : nullptr;
    if (!rows || !rows->Active()) return;
    TField* pathField = rows->FindField("DetailPath");
    std::vector<TRecordHandle> selected;
    // The matching rows are collected as bookmarks first. When there are none, the detail keeps
    // the description it has and no copy is made.
    for (rows->First(); !rows->Eof(); rows->Next())
      if (pathField && Text::SameText(pathField->AsString(), path))
        selected.push_back(rows->GetBookmark());
    if (selected.empty()) return;
    auto* target = dynamic_cast<TLayer*>(&detail);
    if (!target || !target->description_) return;
    // The detail gets a description of its own: the nested links carry this record's values,
    // which must not reach the prototype or the details of other records.
    if (Ref<ILayerDescription> copy = Supports<ILayerDescription>(target->description_->Clone()))
      target->description_ = copy;
    Ref<ILayerFieldsDescription> fields = target->description_->GetFieldsDescription();
    Ref<TStaticSet> into = fields->Data();
    for (TRecordHandle handle : selected) {
      rows->GotoBookmark(handle);
      const std::string fieldName = rows->FieldByName("FieldName")->AsString();
      // Find leaves the description on the field it found, so Edit acts on that record. If the
      // field is missing, a new record is appended.
      if (fields->Find(fieldName))
        into->Edit();
      else
        into->Append();
      for (int i = 0; i < rows->FieldCount(); ++i) {
        TField* source = rows->Fields(i);
        // Columns are matched by name, and a column the detail's description does not have, such
        // as one that serves only the path, is passed over.
        if (TField* column = into->FindField(source->FieldName()))
          column->SetValue(source->Value());
      }
      into->Post();
      TField* linked = rows->FindField("LinkedName");
      const std::string link = linked ? linked->AsString() : std::string();
      // Find is repeated after Post to return to the field before editing it, and links without
      // the marker are not edited a second time.
      if (link.find("$this->") != std::string::npos && fields->Find(fieldName)) {
        // The values come from the layer that keeps the nested settings, which can be several
        // levels above the detail. With ID 42 there, Doc=$this->ID becomes Doc="42", and
        // BuildDetailLink later reads that as a constant instead of looking for the field in the
        // nearer header.
        const std::string substituted = SubstituteThis(link, *data_);
        fields->Edit();
        fields->SetLinkedName(substituted);
        fields->Post();
      }
    }
  } catch (const std::exception& e) {
    throw EBaseException("Ошибка при настройке вложенной детализации по пути " + path + ":\r\n" +
                         e.what());
  }
}

// ---- The cache --------------------------------------------------------------------------------

Ref<ILayer> TLayer::GetDetail(const std::string& name, int mode, bool byOldValues) {
  if (!data_->Active() || data_->IsEmpty())
    throw EBaseException(
        "TLayer.GetDetail: слой не содержит записей, поэтому детализация слоя не может быть "
        "получена");
  auto missing = [&] {
    return EBaseException("Слой \"" + GetInternalObjectName() +
                          "\" не имеет детализации с именем \"" + name + "\"");
  };
  // A detail made with another mode is new on each call and is not cached, so it lives as long as
  // the caller holds it.
  if (mode != 0) {
    Ref<TLayer> detail = CreateDetailLayer(name, mode, byOldValues);
    if (!detail) throw missing();
    return Ref<ILayer>(detail.get());
  }
  TRecordBuffer record = data_->ActiveBuffer();
  const std::string key = RecordDetailKey(record, name);
  // On a hit byOldValues has no effect, as it matters only while a detail is being created.
  auto it = detailCache_.find(key);
  if (it != detailCache_.end()) return it->second.Layer;
  Ref<TLayer> detail = CreateDetailLayer(name, 0, byOldValues);
  if (!detail) throw missing();
  // Creating the detail may have cached others (nested creation events): key again.
  const std::string stored = RecordDetailKey(record, name);
  TDetailEntry& entry = CacheDetail(stored, Ref<ILayer>(detail.get()));
  entry.Order = ++detailOrder_;
  // The handle is stored just for a new record, whose ID of 0 cannot tell it from other new
  // records. For a stored record the ID in the key is enough and 0 is kept here.
  entry.Record = BufferID(*data_, record) == 0 ? data_->Relation().HandleOf(record) : 0;
  return entry.Layer;
}

Ref<ILayer> TLayer::GetDetailByRecord(TRecordBuffer record, const std::string& name,
                                      bool byOldValues) {
  if (!data_->Active() || data_->IsEmpty())
    throw EBaseException(
        "TLayer.GetDetail: слой не содержит записей, поэтому детализация слоя не может быть "
        "получена");
  // The cache is asked before the cursor is touched, so a detail that already exists costs no
  // movement in the header.
  const std::string key = RecordDetailKey(record, name);
  auto it = detailCache_.find(key);
  if (it != detailCache_.end()) return it->second.Layer;
  // Go to the record without firing "СмещениеКурсора", create, and come back.
  THookHandle quiet =
      Udatasethooks::ConnectAfterScroll(*data_, {}, Udatasethooks::TOnRemove::RestorePrevious);
  // CreateDetailLayer reads link values and the alias from the current record, so the cursor
  // really has to go to the requested one. The position is put back on success and on failure
  // alike, after checking that the bookmark is still valid.
  const TRecordHandle position = data_->GetBookmark();
  Ref<TLayer> detail;
  try {
    if (!data_->GotoRecord(record))
      throw EBaseException(ClassName(), "Запись не найдена", "GetDetailByRecord");
    detail = CreateDetailLayer(name, 0, byOldValues);
  } catch (...) {
    if (position && data_->BookmarkValid(position)) data_->GotoBookmark(position);
    throw;
  }
  if (position && data_->BookmarkValid(position)) data_->GotoBookmark(position);
  quiet.Remove();
  if (!detail)
    throw EBaseException("Слой \"" + GetInternalObjectName() +
                         "\" не имеет детализации с именем \"" + name + "\"");
  TDetailEntry& entry = CacheDetail(RecordDetailKey(record, name), Ref<ILayer>(detail.get()));
  entry.Order = ++detailOrder_;
  entry.Record = BufferID(*data_, record) == 0 ? data_->Relation().HandleOf(record) : 0;
  return entry.Layer;
}

Ref<ILayer> TLayer::GetDetail(const std::string& name, TDetailAccess /*access*/) {
  // Both ways hand out the object the header keeps for the record: it is made once, so a
  // caller that edits it or listens to it and a caller that reads it meet the same detail.
  return GetDetail(name, 0, false);
}

// ---- Details read together --------------------------------------------------------------------

namespace {
//! Whether the header field's value of a record can restrict a detail in a list of numbers.
bool IsWholeNumber(const TField* field) {
  // HoldDetails reads these values with RawInt and joins them with commas without quoting, so
  // other column kinds are refused.
  return field && field->Sector()->Kind() == ckInteger;
}
}  // namespace

bool TLayer::HoldDetails(const std::string& name) {
  // Reads the rows of one detail for many header records with a single select, for HeldDetail to
  // hand out record by record. An earlier hold of the same name is dropped first, so after a false
  // result none is left from before. False means the rows cannot be shared under the rules below,
  // and the details are then to be had one by one.
  const std::string key = Text::UpperCase(name);
  heldDetails_.erase(key);
  if (!data_->Active() || data_->IsEmpty() || data_->State() != dsBrowse || nestedDetails_ ||
      openedGrouped_ || !description_ || !GetLayersManager())
    return false;
  if (description_->IsMultiBudget() && Ulayerutils::IsMultiBudgetEnabled()) return false;
  Ref<ILayerFieldsDescription> fields = description_->GetFieldsDescription();
  // Type 19 is refused because its layer is named by a field value and may differ from record to
  // record, whereas one select reads one layer.
  if (!fields || !fields->Find(name) || fields->FieldType() != 14) return false;
  // A handler of these is handed the detail made for one record, and may give it what it does
  // not give another record's. ("ПередачаПараметров" passes the header's context, the same for
  // every record: every layer has its handlers.)
  static const char* const kPerRecordEvents[] = {"СозданиеДетализации", "СозданиеДетализацииКаскад",
                                                 "ОткрытиеДанныхДетализации"};
  // Layers further up are asked too, because CreateDetail fires the cascade event along the whole
  // chain of headers.
  for (Ref<TLayer> layer(this); layer;
       layer = Ref<TLayer>(dynamic_cast<TLayer*>(layer->GetCaptionLayer().get())))
    for (const char* event : kPerRecordEvents)
      if (layer->HasHandlers(event)) return false;
  // One header field restricts the detail; the other entries are constants.
  Ref<IList> link = GetDetailLink(name);
  std::string linkField, headerField;
  for (int i = 0; link && i < link->Size(); ++i) {
    auto* entry = dynamic_cast<TDetailRefFieldInfo*>(link->Get(i).get());
    if (!entry || !entry->GetRestricting() || entry->GetSource() != rfsHeaderField) continue;
    // A second restricting header field would need pairs of values, which one list cannot express.
    // With no such field at all the names stay empty and the test after the loop refuses.
    if (!headerField.empty()) return false;
    linkField = entry->GetDetailFieldName();
    headerField = entry->GetValue();
  }
  TField* header = data_->FindField(headerField);
  if (linkField.empty() || !IsWholeNumber(header)) return false;
  // The records that can share the select: stored and unchanged, with no detail object yet. A
  // record without a fund-holder account restricts its rows by that too: it keeps its own.
  TField* fuid = data_->FindField("FUID");
  TField* id = data_->FindField("ID");
  THeldDetails held;
  held.HeaderField = header->FieldName();
  std::string values;
  std::unordered_set<int64_t> listed;
  TRecordBuffer first = nullptr;  // the detail is made on a record whose rows it reads
  for (int i = 0; i < data_->RecordCount(); ++i) {
    const TRecordBuffer record = data_->VisibleRecord(i);
    if (data_->UpdateStatusOf(record) != usUnmodified) continue;
    if (fuid && fuid->Sector()->BufIsNull(record)) continue;
    if (!id || id->Sector()->BufIsNull(record) || header->Sector()->BufIsNull(record)) continue;
    const int64_t recordID = id->Sector()->RawInt(record);
    // A record that already has a detail object is left out, as its rows may have been edited
    // there. CacheDetail does the same for objects made later, by erasing the record from
    // LinkByRecord.
    if (recordID == 0 || FindCachedDetail(recordID, name)) continue;
    const int64_t value = header->Sector()->RawInt(record);
    held.LinkByRecord.emplace(recordID, value);
    // Several records may share a value, and it is listed once. IDs 1, 2 and 3 with header values
    // 10, 10 and 20 give the list 10,20, while LinkByRecord still maps 1 and 2 to 10 and 3 to 20.
    if (listed.insert(value).second) values += (values.empty() ? "" : ",") + std::to_string(value);
    if (!first) first = record;
  }
  if (!first) return false;
  // Made on the first such record, gone to without firing "СмещениеКурсора", as
  // GetDetailByRecord does; the link then takes every listed value.
  THookHandle quiet =
      Udatasethooks::ConnectAfterScroll(*data_, {}, Udatasethooks::TOnRemove::RestorePrevious);
  const TRecordHandle position = data_->GetBookmark();
  auto back = [&] {
    if (position && data_->BookmarkValid(position)) data_->GotoBookmark(position);
    quiet.Remove();
  };
  try {
    if (data_->GotoRecord(first))
      held.Rows = CreateDetailLayer(name, 2, false, [&](IVariables& context) {
        context.SetValue("$Layer." + linkField, Variant(values));
        context.SetValue("$Layer." + linkField + ".Ограничение", Variant("in"));
      });
  } catch (...) {
    back();
    throw;
  }
  back();
  if (!held.Rows) return false;
  // HeldDetail narrows the rows with SetScope, which works on the index field, so the index has to
  // be the link field.
  held.Rows->GetData()->SetIndexFieldNames(linkField);
  heldDetails_.emplace(key, std::move(held));
  return true;
}

Ref<ILayer> TLayer::HeldDetail(const std::string& name) {
  // Null means the shared rows cannot answer for the current record. The record is checked again
  // at each call, because it may have been edited or given its own detail since HoldDetails ran:
  // it must be unchanged, still listed, and hold the same link value as then.
  if (heldDetails_.empty() || !data_->Active() || data_->State() != dsBrowse) return nullptr;
  auto held = heldDetails_.find(Text::UpperCase(name));
  if (held == heldDetails_.end()) return nullptr;
  const TRecordBuffer record = data_->ActiveBuffer();
  if (!record || data_->UpdateStatusOf(record) != usUnmodified) return nullptr;
  const auto link = held->second.LinkByRecord.find(BufferID(*data_, record));
  TField* header = data_->FindField(held->second.HeaderField);
  if (link == held->second.LinkByRecord.end() || !header || header->Sector()->BufIsNull(record) ||
      header->Sector()->RawInt(record) != link->second)
    return nullptr;
  TStaticSet& rows = *held->second.Rows->GetData();
  if (rows.State() != dsBrowse) return nullptr;
  // One object serves all the records, and a call for another record moves its scope. With the
  // link value 10 it shows the rows of 10 until the next call, so a caller must finish with them
  // before asking for the next record.
  rows.SetScope({Variant(link->second)});
  return Ref<ILayer>(held->second.Rows.get());
}

bool TLayer::HoldsDetails(const std::string& name) const {
  return heldDetails_.count(Text::UpperCase(name)) != 0;
}

void TLayer::DropHeldDetails(const std::string& name) {
  heldDetails_.erase(Text::UpperCase(name));
}

Ref<ILayer> TLayer::FindCachedDetail(int64_t recordID, const std::string& name) {
  // Looks in the cache and creates nothing. The key is built from the number alone, so the details
  // of new records are not found this way.
  auto it = detailCache_.find(DetailCacheKey(recordID, nullptr, name));
  return it == detailCache_.end() ? nullptr : it->second.Layer;
}

void TLayer::DeleteDetailByID(int64_t recordID, const std::string& name) {
  auto it = detailCache_.find(DetailCacheKey(recordID, nullptr, name));
  if (it == detailCache_.end()) return;
  if (changedDetails_ && changedDetails_->Contains(LayerItf(it->second.Layer.get())))
    throw EBaseException(
        "TLayer.DeleteDetailByID: деталь содержит несохраненные изменения и не будет удалена из "
        "кэша!");
  // The local reference keeps the detail alive after its cache entry is erased, so the listeners
  // can still be taken off it.
  Ref<ILayer> detail = it->second.Layer;
  detailCache_.erase(it);
  detailKeys_.erase(detail.get());
  DisconnectDetailListeners(*detail);
}

void TLayer::CloseDetails() {
  heldDetails_.clear();
  if (changedDetails_) changedDetails_->Clear();
  // The cache is moved out and both maps are emptied before any listener is disconnected, so code
  // that reaches this header meanwhile finds no half-closed entries. The list of changed details
  // has been cleared as well, so the header no longer counts their unsaved changes.
  std::unordered_map<std::string, TDetailEntry> cache;
  cache.swap(detailCache_);
  detailKeys_.clear();
  for (auto& [key, entry] : cache)
    if (entry.Layer) DisconnectDetailListeners(*entry.Layer);
}

std::vector<std::pair<std::string, Ref<ILayer>>> TLayer::GetRecordDetails(int64_t recordID) {
  std::vector<std::pair<std::string, Ref<ILayer>>> details;
  std::vector<std::pair<uint64_t, std::pair<std::string, Ref<ILayer>>>> ordered;
  // Returns a copy in order of creation, holding its own references, so callers can work on the
  // details even if the cache changes. The names come from the keys and are therefore upper-cased.
  // All new records share the number 0, and the handle then picks those of the current one.
  for (const auto& [key, entry] : detailCache_) {
    int64_t id = 0;
    std::string name;
    ParseDetailKey(key, id, name);
    if (id != recordID) continue;
    // A new record's details belong to it alone.
    if (id == 0 && entry.Record != 0 &&
        entry.Record != data_->Relation().HandleOf(data_->ActiveBuffer()))
      continue;
    ordered.push_back({entry.Order, {name, entry.Layer}});
  }
  std::sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, item] : ordered) details.push_back(std::move(item));
  return details;
}

Ref<IList> TLayer::RefreshDetailsByRecord() {
  // Nothing is reread here: the result is the list of details already cached for the current
  // record. An inactive data set gives an empty list and not null.
  Ref<TArrayList> list = MakeRef<TArrayList>();
  if (!data_->Active()) return Ref<IList>(list);
  for (auto& [name, detail] : GetRecordDetails(BufferID(*data_, data_->ActiveBuffer())))
    list->Add(LayerItf(detail.get()));
  return Ref<IList>(list);
}

void TLayer::CancelRecordDetails() {
  if (!data_->Active()) return;
  for (auto& [name, detail] : GetRecordDetails(BufferID(*data_, data_->ActiveBuffer())))
    if (auto* layer = dynamic_cast<TLayer*>(detail.get())) layer->Cancel(true);
}

void TLayer::RekeyLinkedSubLayers() {
  // Moves the details of a record that has just been given its ID from the new-record key to the
  // stored one, for example from 0,7_ROWS to 42_ROWS. The current buffer must already hold the new
  // ID, since the new key is built from it. Until this is done, a lookup by the new ID does not
  // find the existing detail.
  TRecordBuffer record = data_->ActiveBuffer();
  const uint64_t handle = data_->Relation().HandleOf(record);
  const int64_t id = BufferID(*data_, record);
  ForEachField(description_, [&](ILayerFieldsDescription& f) {
    if (!IsDetailType(f.FieldType())) return;
    const std::string name = f.FieldName();
    // The key the record had while it had no ID: by its key values or by the record itself.
    for (auto it = detailCache_.begin(); it != detailCache_.end(); ++it) {
      int64_t oldID = 0;
      std::string oldName;
      ParseDetailKey(it->first, oldID, oldName);
      if (oldID != 0 || oldName != Text::UpperCase(name)) continue;
      if (it->second.Record != 0 && it->second.Record != handle) continue;
      // The entry is copied before it is erased, which keeps the detail alive, and the loop is
      // left after the move, because the erased iterator can no longer be advanced. Order is
      // carried over so the details keep their sequence. Record becomes 0, as the ID now
      // identifies the record.
      TDetailEntry entry = it->second;
      detailCache_.erase(it);
      detailKeys_.erase(entry.Layer.get());
      TDetailEntry& moved =
          CacheDetail(Text::IntToStr(id) + "_" + Text::UpperCase(name), entry.Layer);
      moved.Order = entry.Order;
      moved.Record = 0;
      break;
    }
  });
}

bool TLayer::LocateDetailOwner(ILayer* detail) {
  int64_t id = 0;
  std::string name;
  // Puts the header's cursor on the record that owns the detail. False means the detail is not in
  // the cache or the record could not be reached.
  if (!FindDetailName(detail, id, name)) return false;
  if (id == 0) {
    // A new record's detail: its record itself.
    auto it = FindDetailEntry(detail);
    TRecordBuffer record = data_->Relation().FindByHandle(it->second.Record);
    if (!record || record == data_->ActiveBuffer()) return true;
    // For a new record the cursor moves only from the browse state. An edit open on another record
    // is not posted here, unlike in the branch for stored records, and the result is false.
    return data_->State() == dsBrowse && data_->GotoRecord(record);
  }
  if (BufferID(*data_, data_->ActiveBuffer()) == id) return true;
  // The owner is a different record, so an open edit is posted before the cursor leaves it. If
  // Post throws, the cursor stays where it was.
  if (data_->State() != dsBrowse) data_->Post();
  return data_->Locate("ID", Variant(id));
}

bool TLayer::DetailHasChanges(const std::string& name, int64_t recordID) {
  if (detailCache_.empty()) return false;
  // The value -1 stands for the current record. An empty name asks whether any detail of this
  // header has changes, whatever the record, and "*" tries the detail names one after another for
  // the current record.
  if (recordID == -1) recordID = data_->Active() ? BufferID(*data_, data_->ActiveBuffer()) : 0;
  if (name.empty()) return changedDetails_ && changedDetails_->Size() > 0;
  if (name == "*") {
    for (const std::string& detail : Text::DelimitedTextSplit(GetDetailNames(0), ','))
      if (!detail.empty() && DetailHasChanges(detail, -1)) return true;
    return false;
  }
  const size_t dot = name.find('.');
  if (dot == std::string::npos) {
    Ref<ILayer> detail;
    // With number 0 the plain key would match no new record, so the key is built from the current
    // buffer.
    if (recordID == 0 && data_->Active()) {
      auto it = detailCache_.find(RecordDetailKey(data_->ActiveBuffer(), name));
      if (it != detailCache_.end()) detail = it->second.Layer;
    } else {
      detail = FindCachedDetail(recordID, name);
    }
    return detail && changedDetails_ && changedDetails_->Contains(LayerItf(detail.get()));
  }
  // In a dotted path such as Rows.Parts the first name is looked up for the given record, and the
  // rest is asked of that detail for each of its visible rows. Longer paths repeat this level by
  // level. A level that was never cached can hold no changes and gives false.
  Ref<ILayer> first = FindCachedDetail(recordID, name.substr(0, dot));
  auto* layer = dynamic_cast<TLayer*>(first.get());
  if (!layer || !layer->GetData()->Active()) return false;
  const std::string rest = name.substr(dot + 1);
  TStaticSet& data = *layer->GetData();
  for (int i = 0; i < data.RecordCount(); ++i)
    if (layer->DetailHasChanges(rest, BufferID(data, data.VisibleRecord(i)))) return true;
  return false;
}

void TLayer::RefreshDetailData(const Ref<ILayer>& detail, const std::string& name) {
  auto* layer = dynamic_cast<TLayer*>(detail.get());
  if (!layer) return;
  Ref<ILayerFieldsDescription> fields = description_->GetFieldsDescription();
  if (!fields->Find(name)) return;
  const int type = fields->FieldType();
  // Refreshes an existing detail without reading it again: the link and the context are rebuilt
  // from the header's current values, then turned into a filter over the rows it already holds.
  // The link fields are not hidden again, as that is done when the detail is created.
  Ref<IList> linkList = BuildDetailLink(
      layer->GetDescription(),
      ResolveDetailLinkText(layer->GetDescription(), fields->LinkedName(), type), false);
  Ref<IVariables> context = CoVariables::Create();
  FireEvent(
      "ПередачаПараметров",
      TParamValues::Create(
          {{"ОписаниеПередачи",
            Ref<IInterface>(static_cast<IAssignParamsEvent*>(
                MakeRef<TAssignParamsEvent>(LayerItf(this), 5, context, contextParams_).get()))}}));
  GetDetailConditionController()->Perform(
      TParamValues::Create({{"Слой", LayerItf(layer)},
                            {"КонтекстСлоя", Ref<IInterface>(context)},
                            {"ОписаниеПривязки", Ref<IInterface>(linkList)},
                            {"ПоСтарымЗначениям", false},
                            {"ИмяСсылкиЗаголовка", name}}));
  TStaticSet& data = *layer->GetData();
  // The old filter is switched off before the context is replaced, so the rows are not judged by a
  // restriction that no longer applies.
  data.SetFiltered(false);
  // Cleared before the new values are added. Otherwise a parameter absent from the new context
  // would keep its old value and go on restricting.
  layer->GetContextParams()->Clear();
  layer->GetContextParams()->AddAll(context);
  Ref<IParamValues> answer =
      TParamValues::Create({{"Layer", LayerItf(layer)}, {"НеОчищать", true}});
  try {
    Ucontrollersitf::CreateController(Ucontrollernames::kApplyRestrictionFilter)->Perform(answer);
  } catch (const EClassNotSupported&) {
    // Without the filter controller (or a step of it) the detail keeps every row it holds; any
    // other failure of the filter reaches the caller, as the detail would show rows it must not.
  }
  if (answer->Exists("Фильтр") && !answer->Get_AsString("Фильтр").empty()) {
    data.SetFilter(answer->Get_AsString("Фильтр"));
    data.SetFiltered(true);
  } else {
    data.SetFilter("");
    data.SetFiltered(false);
  }
}

// ---- Events up the chain ----------------------------------------------------------------------

std::string TLayer::GetDetailTabs() {
  // Asks this layer and then each header above it for the tab names. A later non-empty answer
  // replaces an earlier one, so the header furthest up has the last word, and "*" remains if none
  // answers. The path is empty for this layer, then Rows, then Docs.Rows as the climb goes on.
  std::string names = "*";
  Ref<IParamValues> params = TParamValues::Create({{"Слой", LayerItf(this)},
                                                   {"СлойНадЗакладками", LayerItf(this)},
                                                   {"ПутьДетализации", std::string()}});
  std::string path;
  Ref<TLayer> layer(this);
  while (layer) {
    params->Set_Value("Слой", LayerItf(layer.get()));
    params->Set_Value("ПутьДетализации", path);
    layer->FireEvent("СозданиеЗакладокДетализации", params);
    if (params->Exists("ИменаДеталей") && !params->Get_AsString("ИменаДеталей").empty()) {
      names = params->Get_AsString("ИменаДеталей");
      // The same parameters object goes to the next header, so an answer is emptied once taken.
      // What is found after the next event is then that header's own.
      params->Set_Value("ИменаДеталей", std::string());
    }
    Ref<TLayer> header(dynamic_cast<TLayer*>(layer->GetCaptionLayer().get()));
    if (!header) break;
    int64_t id = 0;
    std::string own;
    if (!header->FindDetailName(layer.get(), id, own)) break;
    path = path.empty() ? own : own + "." + path;
    layer = header;
  }
  return names;
}

void TLayer::CreateDetailView(const Ref<ILayer>& detail, const Ref<IInterface>& view) {
  int64_t id = 0;
  std::string path;
  // The result is not tested: for a detail outside the cache the path stays empty and the event is
  // fired all the same. From there the path grows upwards as in CreateDetail.
  FindDetailName(detail.get(), id, path);
  Ref<TLayer> layer(this);
  while (layer) {
    layer->FireEvent(
        "СозданиеПредставленияДетализации",
        TParamValues::Create({{"Слой", LayerItf(layer.get())},
                              {"Детализация", LayerItf(detail.get())},
                              {"Контекст", Ref<IInterface>(detail->GetContextParams())},
                              {"ПутьДетализации", path},
                              {"Представление", view}}));
    Ref<TLayer> header(dynamic_cast<TLayer*>(layer->GetCaptionLayer().get()));
    if (!header) break;
    std::string own;
    if (!header->FindDetailName(layer.get(), id, own)) break;
    path = own + "." + path;
    layer = header;
  }
}

// ---- Pending changes --------------------------------------------------------------------------

bool TLayer::UpdatesPendingAll() {
  if (!data_ || !data_->Active()) return false;
  try {
    if (UpdatesPending()) return true;
    if (changedDetails_)
      for (int i = 0; i < changedDetails_->Size(); ++i)
        if (auto* detail = dynamic_cast<TLayer*>(changedDetails_->Get(i).get()))
          if (detail->UpdatesPending()) return true;
    // An edit not yet posted counts only if a value was really changed, so merely opening a record
    // for editing does not.
    if ((data_->State() == dsEdit || data_->State() == dsInsert) && data_->Modified()) return true;
    // The call goes down through the cached details at each level, so a change several levels
    // below is found even if the layers between have none.
    for (auto& [key, entry] : detailCache_)
      if (auto* detail = dynamic_cast<TLayer*>(entry.Layer.get()))
        if (detail->GetData()->Active() && detail->UpdatesPendingAll()) return true;
  } catch (const std::exception&) {
    return false;
  }
  return false;
}

// ---- Reference books --------------------------------------------------------------------------

Ref<ILayer> TLayer::GetLinkedLayer(const std::string& fieldName, bool& positioned) {
  // The layer is returned even when its linked record was not found. Callers have to look at
  // positioned before they read the current record of the reference book.
  positioned = false;
  if (layerOptions_ & loNoLinkedFields) return nullptr;
  Ref<ILayerFieldsDescription> fields =
      description_ ? description_->GetFieldsDescription() : nullptr;
  if (!fields || !fields->Find(fieldName)) return nullptr;
  Ref<TLayerCustomizer> customizer = Customizer();
  if (!customizer) return nullptr;
  // The field's own reference book, else the one of its master field.
  const Variant master = fields->LinkedField();
  Ref<ILayerHandbookObject> book =
      Supports<ILayerHandbookObject>(customizer->CreateLinkedFields(fieldName));
  if (!book && !master.IsNull()) {
    // LinkedField holds the ID of the master field, not its name, so that field is selected by ID
    // to learn the name CreateLinkedFields needs.
    Ref<IList> all = fields->SelectFields("ID = " + master.AsString());
    Ref<ILayerFieldDescription> field =
        all && all->Size() > 0 ? Supports<ILayerFieldDescription>(all->Get(0)) : nullptr;
    if (field)
      book = Supports<ILayerHandbookObject>(customizer->CreateLinkedFields(field->FieldName()));
  }
  if (!book) return nullptr;
  Ref<ILayer> layer = book->GetHandbookLayer();
  if (layer) positioned = book->LocateLinkedRecord(false);
  return layer;
}

namespace Ulayerhandbooks {

Ref<ILayer> GetHandbookForRecord(TLayer& layer, const std::string& name, bool& found) {
  // Searches the linked fields the customizer already has and creates none. The name may be a
  // field name or a reference book's alias, and since several fields can share an alias, the first
  // match in the customizer's order is taken.
  found = false;
  auto* customizer = dynamic_cast<TLayerCustomizer*>(layer.GetCustomizer().get());
  Ref<ILayerDescription> description = layer.GetDescription();
  if (!customizer || !description) return nullptr;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  for (const auto& [fieldName, info] : customizer->LinkedFields()) {
    Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(info);
    if (!book) continue;
    // The book's alias is the reference field's class name (before any ":" of its options).
    std::string alias;
    if (fields && fields->FindByName(fieldName)) {
      const std::string cls = fields->RawClsName();
      // Orgs:x gives Orgs. Without a colon find returns npos and the whole class name is taken.
      alias = Text::Trim(cls.substr(0, cls.find(':')));
    }
    if (!Text::SameText(fieldName, name) && !Text::SameText(alias, name)) continue;
    Ref<ILayer> opened = book->GetHandbookLayer();
    // If the book has no layer, the search for the linked record is skipped and found stays false.
    // With a layer, found tells whether its cursor now stands on the record the field refers to.
    found = opened && book->LocateLinkedRecord(false);
    return opened;
  }
  return nullptr;
}

}  // namespace Ulayerhandbooks
