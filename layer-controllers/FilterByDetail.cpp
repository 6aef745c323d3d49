/*
 * Narrows a layer's records by conditions on its own fields and on the fields of its details,
 * given as variables under "$Filter". The variables become one filter text per layer, nested
 * details first; each dotted path is then walked down to its detail, noting which detail fields
 * carry the filtered layer's keys. A record whose key is missing among a detail's matching records
 * loses its sign, so conditions on several details combine as "and". The sign field must be added
 * before the data set opens, for without it the filtering does nothing. An object cache can carry
 * the details and mappings between calls.
 */
#include "layer-controllers/FilterByDetail.h"

#include <set>
#include <unordered_set>
#include <utility>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectCache.h"
#include "controllers/VariablesObject.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerDetailListeners.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"

namespace {

const char* const kSender = "TSetLayerFilterByDetail: ";
const char* const kFilterPrefix = "$Filter";
// The same name is used to create the field and to look it up, so both controllers depend on it.
const char* const kSignField = "FilterSign";

[[noreturn]] void Fail(const std::string& message) {
  throw EBaseException("TSetLayerFilterByDetail", kSender + message, "Perform");
}

//! A value as a literal of the filter language: a number of a numeric field as it is, anything
//! else in double quotes with its own double quotes doubled.
std::string Literal(const std::string& value, bool numeric) {
  // The trimmed text serves only the numeric attempt; text that is no number falls through and is
  // quoted with its spaces kept. An integer is tried before the floating form so that long whole
  // numbers keep all their digits: " 007 " gives 7.
  const std::string trimmed = Text::Trim(value);
  double number = 0;
  if (numeric && TryStrToFloat(trimmed, number)) {
    int64_t whole = 0;
    if (TryStrToInt64(trimmed, whole)) return std::to_string(whole);
    return Text::FloatToStrPoint(number);
  }
  return Text::QuotedStr(value, '"');
}

//! The items of an "IN" value: split at the commas outside quotes, trimmed, a quoted item
//! taken without its quotes (doubled quotes made single).
std::vector<std::string> InItems(const std::string& value) {
  // The quotes stay in the item while scanning, because they are needed afterwards to tell a
  // quoted item from a bare one. A doubled quote closes and at once reopens the quoted part, so a
  // comma after it is still protected. For example, "a, b", 'c' gives the two items a, b and c. An
  // empty value gives one empty item, not an empty list.
  std::vector<std::string> items;
  std::string current;
  char quote = 0;
  for (char c : value) {
    if (quote) {
      if (c == quote) quote = 0;
      current += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      current += c;
    } else if (c == ',') {
      items.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  items.push_back(current);
  for (std::string& item : items) {
    item = Text::Trim(item);
    if (item.size() >= 2 && (item.front() == '"' || item.front() == '\'') &&
        item.back() == item.front())
      item = Text::DequotedStr(item, item.front());
  }
  return items;
}

}  // namespace

namespace Ufilterbydetail {

std::string FieldCondition(const std::string& field, const std::string& value,
                           const std::string& operation, const std::string& mask, int fieldType,
                           bool numeric) {
  // The operation is matched without regard to case, and an empty one gets a default by field
  // type: BETWEEN for types 6 and 22, "=" for the others. An operation outside the known set
  // raises, so nothing unrecognised is pasted into the filter text.
  std::string op = Text::Trim(operation);
  if (op.empty()) op = fieldType == 6 || fieldType == 22 ? "BETWEEN" : "=";
  const std::string upper = Text::UpperCase(op);
  // A text field compares with the quoted value.
  const bool asNumber = numeric && fieldType != 3;
  if (upper == "IN") {
    std::string list;
    for (const std::string& item : InItems(value)) {
      if (!list.empty()) list += ",";
      list += Literal(item, asNumber);
    }
    return field + " in (" + list + ")";
  }
  // The pattern forms quote the value even for a numeric field, since the added asterisks make it
  // text: the value 10 with STARTING gives F like "10*".
  if (upper == "STARTING") return field + " like " + Literal(value + "*", false);
  if (upper == "CONTAINING") return field + " like " + Literal("*" + value + "*", false);
  if (upper == "NULL") return field + " is null";
  // The value must be an integer here: it is the lower bound, and the upper bound is computed from
  // it and the field's mask.
  if (upper == "BETWEEN") {
    const int64_t low = Text::StrToInt(Text::Trim(value));
    return field + " between " + std::to_string(low) + " and " +
           std::to_string(Uclsprocs::UpLastNullsClsVal(low, mask));
  }
  if (upper == "LIKE") return field + " " + op + " " + Literal(value, false);
  for (const char* known : {"<>", "=", ">", ">=", "<", "<="})
    if (upper == known) return field + " " + op + " " + Literal(value, asNumber);
  Fail("Ошибка фильтрации по полям детали: неизвестная операция: \"" + op + "\"");
}

}  // namespace Ufilterbydetail

namespace {

//! The comma items of a list, trimmed, empty ones dropped.
std::vector<std::string> ListItems(const std::string& text) {
  // Quotes have no meaning to this split, so it suits lists of field names and mapping pairs but
  // not values that may hold commas.
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = Text::Trim(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

//! One filtering of one layer: its caches live for the call unless handed over.
class TDetailFilterRun {
 public:
  TDetailFilterRun(Ref<ILayer> layer, Ref<IObjectCache> cache)
      : layer_(std::move(layer)), cache_(std::move(cache)) {
    // Collections found in the cache are used directly, so details and mappings added during the
    // run land in the objects the cache already holds.
    if (cache_) {
      if (cache_->Contains("КэшСлоев"))
        layers_ = Supports<IParamValues>(cache_->Get("КэшСлоев").AsInterface());
      if (cache_->Contains("КэшМаппинга"))
        mappings_ = Supports<IVariables>(cache_->Get("КэшМаппинга").AsInterface());
    }
    // Noted before the run can create its own collections; at the end only those the cache lacked
    // are put into it.
    cacheHadLayers_ = layers_ != nullptr;
    cacheHadMappings_ = mappings_ != nullptr;
  }

  void Run(const Ref<IVariables>& filter) {
    Ref<TStaticSet> data = layer_->GetData();
    TField* sign = data->FindField(kSignField);
    if (!sign) return;
    // The loop below can only keep a sign or clear it, so every record has to start from 1.
    data->GroupData(std::string(kSignField) + "=1");

    std::vector<std::pair<std::string, std::string>> conditions;
    Build(kFilterPrefix, filter, layer_, conditions);
    const std::vector<std::string> keys = NaturalKeys(layer_);
    // The layer's own condition, if there is one, comes last, because a prefix is added after the
    // prefixes nested in it. The signs are therefore worked out before this run puts the own-field
    // filter on the layer.
    for (const auto& [prefix, text] : conditions) {
      // Cuts the root and its dot off the prefix: "$Filter.A.B" gives the path "A.B", and
      // "$Filter" alone gives the empty path, which stands for the filtered layer itself.
      const std::string path = prefix.size() > std::string(kFilterPrefix).size()
                                   ? prefix.substr(std::string(kFilterPrefix).size() + 1)
                                   : std::string();
      TStaticSet& detail = DetailDataSet(path);
      detail.SetFilter(text);
      detail.SetFiltered(true);
      if (path.empty()) continue;  // the layer's own fields: its filter does the selection
      // The key values of the detail's records that pass its filter.
      const std::vector<std::string> detailFields = MappedFields(path);
      std::unordered_set<std::string> present;
      std::vector<TField*> columns;
      for (const std::string& name : detailFields) columns.push_back(detail.FieldByName(name));
      for (int i = 0; i < detail.RecordCount(); ++i)
        present.insert(KeyOf(columns, detail.VisibleRecord(i)));
      std::vector<TField*> masterColumns;
      for (const std::string& name : keys) masterColumns.push_back(data->FieldByName(name));
      data->BeginUpdate();
      try {
        for (int i = 0; i < data->RecordCount(); ++i) {
          TRecordBuffer record = data->VisibleRecord(i);
          // A null sign counts as not selected. The new sign is the old one "and" this detail's
          // match, so a record refused by one detail is never taken back by a later one.
          const bool kept = sign->Sector()->GetBufVariant(record).IsNull()
                                ? false
                                : sign->Sector()->GetBufVariant(record).AsInteger() != 0;
          const bool match = present.count(KeyOf(masterColumns, record)) > 0;
          sign->Sector()->SetBufVariant(record, Variant(kept && match ? 1 : 0));
        }
      } catch (...) {
        data->EndUpdate();
        throw;
      }
      data->EndUpdate();
    }
    // With no conditions the layer's filter is left untouched and nothing is handed to the cache.
    if (conditions.empty()) return;
    // Joins the filter now on the data set with the sign test, so own-field and detail conditions
    // apply together. The combined filter has to be on when ClearHide runs; it is taken off only
    // afterwards.
    const std::string present = Text::Trim(data->Filter());
    data->SetFilter(present.empty() ? std::string(kSignField) + "=1"
                                    : "(" + present + ") and (" + kSignField + "=1)");
    data->SetFiltered(true);
    data->ClearHide();
    data->SetFilter("");
    data->SetFiltered(false);
    if (cache_) {
      if (!cacheHadLayers_ && layers_)
        cache_->Put("КэшСлоев", Variant(Ref<IInterface>(layers_)), false);
      if (!cacheHadMappings_ && mappings_)
        cache_->Put("КэшМаппинга", Variant(Ref<IInterface>(mappings_)), false);
    }
  }

 private:
  //! The natural-key fields of a layer (its "ID" when it has none).
  static std::vector<std::string> NaturalKeys(const Ref<ILayer>& layer) {
    Ref<ILayerDescription> description = layer->GetDescription();
    std::vector<std::string> keys =
        ListItems(description ? description->GetNaturalKeyList(false) : std::string());
    if (keys.empty()) keys.push_back("ID");
    return keys;
  }

  //! The text of a record's values of some fields, null told apart from every text.
  static std::string KeyOf(const std::vector<TField*>& fields, TRecordBuffer record) {
    // Each value ends with a zero character, so the pairs ("1", "23") and ("12", "3") give
    // different keys. The values are compared as text, which lets a master field and a detail
    // field of different integer types match.
    std::string key;
    for (TField* field : fields) {
      const Variant value = field->Sector()->GetBufVariant(record);
      if (value.IsClear())
        key += '\x01';
      else
        key += VarToStr(value);
      key += '\x00';
    }
    return key;
  }

  static Ref<ILayerFieldsDescription> Fields(const Ref<ILayer>& layer) {
    Ref<ILayerDescription> description = layer->GetDescription();
    return description ? description->GetFieldsDescription() : nullptr;
  }

  //! The conditions of the variables under `prefix` for `layer`, nested prefixes first.
  void Build(const std::string& prefix, const Ref<IVariables>& vars, const Ref<ILayer>& layer,
             std::vector<std::pair<std::string, std::string>>& out) {
    // Conditions on this layer's own fields gather in one text, while a nested variable set goes
    // down a level with a longer prefix. The names inside a nested set are expected to carry the
    // full prefix, such as "$Filter.A.Field", not just the last part.
    std::string text;
    const std::string lead = prefix + ".";
    for (int i = 0; i < vars->Count(); ++i) {
      const std::string name = vars->GetName(i);
      if (!Text::StartsText(lead, name)) continue;
      const std::string rest = name.substr(lead.size());
      const std::string segment = rest.substr(0, rest.find('.'));
      const bool operation =
          Text::StartsText(".Ограничение", std::string_view(rest).substr(segment.size()));
      const Variant value = vars->GetValueByIndex(i);
      if (value.IsInterface()) {
        // The detail layer is only obtained here, not opened: its descriptions and columns are
        // enough to build conditions. Opening waits until its path is walked.
        if (Ref<IVariables> nested = Supports<IVariables>(value.AsInterface())) {
          const std::string nestedPrefix = prefix + "." + segment;
          Build(nestedPrefix, nested, DetailLayer(PathOf(nestedPrefix), layer, segment), out);
          continue;
        }
      }
      // A ".Ограничение" variable holds the operation for another variable and is read together
      // with that one's value, so by itself it makes no condition.
      if (operation) continue;
      Ref<ILayerFieldsDescription> fields = Fields(layer);
      if (!fields || !fields->Find(segment))
        Fail("Ошибка фильтрации по полям детали: поле \"" + segment +
             "\" в детализации не найдено");
      // Find positions the description on the field, and the getters read from that position, so
      // the name, mask and type are taken before anything else can move it.
      const std::string fieldName = fields->FieldName();
      const std::string mask = fields->Mask();
      const int fieldType = fields->FieldType();
      std::string op;
      if (vars->Exists(name + ".Ограничение")) op = VarToStr(vars->GetValue(name + ".Ограничение"));
      TField* column = layer->GetData()->FindField(fieldName);
      // When the data set has no such column the value is treated as text and quoted.
      const bool numeric = column && IsNumericDataType(column->DataType());
      const std::string condition =
          Ufilterbydetail::FieldCondition(fieldName, VarToStr(value), op, mask, fieldType, numeric);
      // The earlier text is wrapped again at each step: A, then (A) and (B), then ((A) and (B))
      // and (C).
      text = text.empty() ? condition : "(" + text + ") and (" + condition + ")";
    }
    // A layer with only nested conditions adds no entry of its own.
    if (!text.empty()) out.emplace_back(prefix, text);
  }

  static std::string PathOf(const std::string& prefix) {
    const size_t lead = std::string(kFilterPrefix).size() + 1;
    return prefix.size() > lead ? prefix.substr(lead) : std::string();
  }

  //! The detail layer of a path (the layer cache's, else made from the field `segment` of
  //! `owner` and kept there).
  Ref<ILayer> DetailLayer(const std::string& path, const Ref<ILayer>& owner,
                          const std::string& segment) {
    // The key is the whole path, not the segment, so details of the same name under different
    // owners stay apart.
    if (layers_ && layers_->Exists(path))
      if (Ref<ILayer> cached = layers_->Get_AsItf<ILayer>(path)) return cached;
    const std::string alias = LayerAliasOf(owner);
    Ref<ILayerFieldsDescription> fields = Fields(owner);
    if (!fields || !fields->Find(segment))
      Fail("Ошибка фильтрации по полям детали: в слое \"" + alias +
           "\" не найдено поле детализации \"" + segment + "\"");
    const std::string failure = "Не удалось создать детализацию " + segment + " слоя " + alias;
    if (fields->FieldType() == 19)
      Fail("Фильтрация по полям динамической детализации не поддерживается: имя детализации " +
           segment + " , слой " + alias);
    if (fields->FieldType() != 14) Fail(failure);
    // The new detail shares the owner's entity manager and takes the low eight bits of its
    // options.
    Ref<IParamValues> creation =
        TParamValues::Create({{"Опции", Variant(static_cast<int>(owner->GetLayerOptions() & 0xFF))},
                              {"МенеджерДанных", Variant(owner->GetEntityManager())}});
    Ref<ILayer> detail;
    // A platform exception during creation and a refusal to create both end in the one message
    // below, which names the segment and the owner's layer.
    try {
      if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(Text::Trim(fields->ClsName()),
                                                                    detail, creation))
        detail = nullptr;
    } catch (const EBaseException&) {
      detail = nullptr;
    }
    if (!detail) Fail(failure);
    createdNow_.insert(path);
    if (!layers_) layers_ = MakeRef<TParamValues>();
    layers_->Set_AsItf(path, Ref<IInterface>(detail));
    return detail;
  }

  //! The detail fields of a path's mapping, in the order of the filtered layer's keys.
  std::vector<std::string> MappedFields(const std::string& path) {
    std::vector<std::string> result;
    // Takes the part after "=" of each pair: "ID=DocID,Num=Num" gives DocID and Num. A mapping
    // handed over in the cache must therefore list its pairs in the order of the filtered layer's
    // keys.
    for (const std::string& pair : ListItems(VarToStr(mappings_->GetValue(path)))) {
      const size_t eq = pair.find('=');
      result.push_back(Text::Trim(eq == std::string::npos ? pair : pair.substr(eq + 1)));
    }
    return result;
  }

  //! The link of a detail field as master field → detail field.
  static std::vector<std::pair<std::string, std::string>> LinkMap(const Ref<ILayer>& owner,
                                                                  const std::string& segment,
                                                                  const Ref<ILayer>& detail) {
    std::vector<std::pair<std::string, std::string>> map;
    Ref<ILayerFieldsDescription> fields = Fields(owner);
    fields->Find(segment);
    const std::string link = Text::Trim(fields->LinkedName());
    if (link.empty()) return map;
    // A link without "=" names a reference field of the detail, which must be of type 13. It ties
    // the master's "ID" to that field, and each sub-field adds a pair from the master field it
    // copies to itself.
    if (link.find('=') == std::string::npos) {
      Ref<ILayerFieldsDescription> detailFields = Fields(detail);
      if (!detailFields || !detailFields->Find(link) || detailFields->FieldType() != 13)
        Fail("Ошибка получения детализации: в слое детализации \"" + LayerAliasOf(detail) +
             "\" не найдено описание поля-ссылки \"" + link + "\"");
      const std::string reference = detailFields->FieldName();
      map.emplace_back("ID", reference);
      Ref<IList> linked = detailFields->GetLinkedFieldList(reference);
      for (int i = 0; linked && i < linked->Size(); ++i)
        if (Ref<ILayerFieldDescription> f = Supports<ILayerFieldDescription>(linked->Get(i)))
          map.emplace_back(f->LinkedName(), f->FieldName());
      return map;
    }
    // Here the detail field stands on the left and the master field on the right, so each pair is
    // turned round: DocID=ID becomes ID → DocID. Pairs whose right side is a quoted literal are
    // left out, as they name no master field.
    for (const std::string& item : Ulayerdetails::SplitLinkPairs(link)) {
      const size_t eq = item.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = Text::Trim(item.substr(0, eq));
      const std::string value = Text::Trim(item.substr(eq + 1));
      if (value.empty() || value.front() == '"') continue;
      map.emplace_back(value, name);
    }
    return map;
  }

  // Reduces a key's type to the few that can be created in a detail; ftUnknown makes the
  // preparation raise.
  static TFieldType NewFieldType(TFieldType type) {
    switch (type) {
      case ftSmallint:
      case ftInteger:
        return ftInteger;
      case ftString:
      case ftWideString:
        return ftString;
      case ftFloat:
        return ftFloat;
      case ftDateTime:
        return ftDateTime;
      default:
        return ftUnknown;
    }
  }

  //! The data set of the detail at the end of a path, its link to the filtered layer's keys
  //! prepared on first use.
  TStaticSet& DetailDataSet(const std::string& path) {
    if (path.empty()) return *layer_->GetData();
    Ref<ILayer> current = layer_;
    const std::vector<std::string> rootKeys = NaturalKeys(layer_);
    // Holds the names under which the root keys are found in the layer being walked; at the root
    // they are the keys themselves.
    std::vector<std::string> keys = rootKeys;
    std::string prefix;
    size_t start = 0;
    for (;;) {
      const size_t dot = path.find('.', start);
      const std::string segment =
          path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      // For the path "A.B" the prefix is "A" on the first pass and "A.B" on the second, where the
      // missing dot makes substr take the whole path. Each level is prepared before the next,
      // which needs it as its open master.
      prefix = path.substr(0, dot);
      Ref<ILayerFieldsDescription> fields = Fields(current);
      if (!fields || !fields->Find(segment))
        Fail("Ошибка фильтрации по полям детали: в слое \"" + LayerAliasOf(current) +
             "\" не найдено поле детализации \"" + segment + "\"");
      Ref<ILayer> detail = DetailLayer(prefix, current, segment);
      // A detail made in this call is prepared even when a mapping was handed over: only a
      // handed-over detail carries the key fields and rows its mapping names.
      if (!mappings_ || !mappings_->Exists(prefix) ||
          (createdNow_.count(prefix) && !preparedNow_.count(prefix)))
        Prepare(prefix, current, segment, detail, keys, rootKeys);
      // From here the keys go by their names in this detail, so the next level looks for them in
      // its direct master and not in the filtered layer.
      keys = MappedFields(prefix);
      current = detail;
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return *current->GetData();
  }

  void Prepare(const std::string& prefix, const Ref<ILayer>& current, const std::string& segment,
               const Ref<ILayer>& detail, const std::vector<std::string>& keys,
               const std::vector<std::string>& rootKeys) {
    const auto link = LinkMap(current, segment, detail);
    Ref<TStaticSet> master = current->GetData();
    Ref<TStaticSet> rows = detail->GetData();
    std::vector<std::string> detailKeys;
    std::vector<std::string> made;
    // Finds for each key the detail field that holds it. A key covered by the link uses the linked
    // field; any other gets a field of the same name added to the detail and filled from the
    // master later. Exactly one name is added per key, in order, which the pairing with the root
    // keys below relies on.
    for (const std::string& key : keys) {
      std::string mapped;
      for (const auto& [from, to] : link)
        if (Text::SameText(from, key)) {
          mapped = to;
          break;
        }
      if (!mapped.empty()) {
        detailKeys.push_back(mapped);
        continue;
      }
      TField* source = master->FindField(key);
      const TFieldType type = source ? NewFieldType(source->DataType()) : ftUnknown;
      if (type == ftUnknown)
        Fail("Ошибка получения детализации \"" + LayerAliasOf(detail) +
             "\": невозможно создать поле \"" + key + "\" - некорректный тип!");
      // Fields are created on a closed data set; the detail is opened again below, once all of
      // them exist.
      if (rows->Active()) rows->Close();
      if (!rows->FindField(key)) {
        TField* field = rows->CreateField(key, type, type == ftString ? 1000 : 0);
        field->SetReadOnly(true);
        field->SetRequired(false);
      }
      made.push_back(key);
      detailKeys.push_back(key);
    }
    Ref<IVariables> receiver = Uvariablesobject::CreateContextForLayer(
        Ref<IInterface>(current), current->GetContextParams(), Ref<IConnectionPoints>(current), 5);
    auto* runtime = dynamic_cast<TLayer*>(detail.get());
    if (!runtime)
      Fail("Не удалось создать детализацию " + segment + " слоя " + LayerAliasOf(current));
    // Opened in a context built from its direct master, and only after the added fields are in
    // place.
    runtime->Open(Ref<IInterface>(receiver));
    // Copies the added keys from the master rows to the detail rows joined by the link. With the
    // link ID → DocID and the added key Num, the text is
    // "default=false;insert=false;keys=DocID;DocID=ID;Num=Num".
    if (!made.empty()) {
      std::string linked, pairs, copies;
      for (const auto& [from, to] : link) {
        linked += (linked.empty() ? "" : ",") + to;
        pairs += (pairs.empty() ? "" : ";") + to + "=" + from;
      }
      for (const std::string& key : made) copies += (copies.empty() ? "" : ";") + key + "=" + key;
      rows->GroupData(*master,
                      "default=false;insert=false;keys=" + linked + ";" + pairs + ";" + copies);
    }
    // Pairs the root keys, not the direct master's, with this detail's fields, so a detail at any
    // depth can be matched with the filtered layer in one step.
    std::string mapping;
    for (size_t i = 0; i < rootKeys.size() && i < detailKeys.size(); ++i)
      mapping += (mapping.empty() ? "" : ",") + rootKeys[i] + "=" + detailKeys[i];
    if (!mappings_) mappings_ = CoVariables::Create();
    mappings_->SetValue(prefix, Variant(mapping));
    // Several conditions can pass through the same prefix, as "A.B" and "A" do. Without this mark,
    // a detail made in this call would be prepared and opened again on each pass whenever a
    // mapping for it exists.
    preparedNow_.insert(prefix);
  }

  Ref<ILayer> layer_;
  Ref<IObjectCache> cache_;
  Ref<IParamValues> layers_;
  Ref<IVariables> mappings_;
  bool cacheHadLayers_ = false;
  bool cacheHadMappings_ = false;
  std::set<std::string> createdNow_;   // paths whose detail this call made
  std::set<std::string> preparedNow_;  // paths this call prepared
};

}  // namespace

void TSetLayerFilterByDetail::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ПараметрыФильтрации"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<IVariables> filter = params->Get_AsItf<IVariables>("ПараметрыФильтрации");
  if (!layer || !filter) throw EInvalidCast();
  // The cache is optional; without it the details and mappings last only for this call.
  Ref<IObjectCache> cache =
      params->Exists("Кэш") ? params->Get_AsItf<IObjectCache>("Кэш") : nullptr;
  TDetailFilterRun(layer, cache).Run(filter);
}

void TAddFieldFilterSign::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  Ref<TStaticSet> data = layer->GetData();
  // Does nothing when the field is already there or the data set is open, so this has to run
  // before the layer is opened. On an open layer without the field it adds nothing and raises
  // nothing, and a later filtering then returns without effect.
  if (data->FindField(kSignField) || data->Active()) return;
  TField* field = data->CreateField(kSignField, ftInteger);
  field->SetRequired(false);
  field->SetReadOnly(true);
}

namespace Ufilterbydetail {

namespace {
// Registration and the list of names both read this one table, so a controller added here appears
// in both.
const std::vector<Ucontrollerfactory::TControllerRow>& Rows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TSetLayerFilterByDetail>(),
      Ucontrollerfactory::Row<TAddFieldFilterSign>(),
  };
  return rows;
}
}  // namespace

void RegisterFilterByDetailControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames FilterByDetailControllerNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Ufilterbydetail
