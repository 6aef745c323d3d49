#include "layer-controllers/DocumentLinks.h"

#include <locale>
#include <set>
#include <sstream>
#include <vector>

#include "controllers/StdControllers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/natural-keys/NaturalKeyValues.h"
#include "layer-runtime/versions/VersionsHelper.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerNames.h"
#include "platform/host/Variables.h"

namespace {

constexpr const char* kFieldDescriptionsAlias = "Платформа.Слои.ОписанияПолей";
constexpr const char* kLayerDescriptionsAlias = "Платформа.Слои.ОписанияСлоев";
constexpr const char* kLinkKind = "Ссылка";
constexpr const char* kCreateInterface = Ucontrollernames::kCreateInterfaceByName;
constexpr const char* kShowView = "Платформа.Интерфейсы.МодальнаяФорма.ПоказатьПредставление";
constexpr const char* kFinalizeAspect =
    "Платформа.Интерфейсы.МодальнаяФорма.Аспекты.ФинализироватьСвязьПриЗакрытии";
//! Field types and the role of pointing fields.
constexpr int kReferenceType = 13;
constexpr int kDetailType = 14;
constexpr int kDynamicDetailType = 19;
constexpr int kPointingRole = 5;
//! Aggregation types: a detail owned by its header (a hierarchy when over the layer itself)
//! and the field of a detail that leads to its master.
constexpr int kOwnedDetail = 2;
constexpr int kMasterLink = 3;

//! An optional Boolean parameter.
bool Flag(const Ref<IParamValues>& params, const std::string& name, bool byDefault) {
  return params->Exists(name) ? params->Get_AsBoolean(name) : byDefault;
}

using Udoclinks::TLinkPair;

//! Puts `term` in front of the condition so far ("term and rest").
void Prepend(std::string& condition, const std::string& term) {
  condition = condition.empty() ? term : term + " and " + condition;
}

//! The current record's value of a field as filter text (empty for null).
std::string ValueText(TStaticSet& data, const std::string& fieldName) {
  return data.FieldByName(fieldName)->AsString();
}

//! An integer field of the current record, `byDefault` when missing or null.
int32_t IntegerOf(TStaticSet& data, const std::string& name, int32_t byDefault) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? static_cast<int32_t>(field->AsLargeInt()) : byDefault;
}

//! Where a data set stands and how it is filtered, put back when the holder ends.
class TViewKeeper {
 public:
  explicit TViewKeeper(Ref<TStaticSet> data)
      : data_(std::move(data)),
        filter_(data_->Filter()),
        filtered_(data_->Filtered()),
        position_(data_->GetBookmark()) {}
  ~TViewKeeper() {
    try {
      data_->SetFilter(filter_);
      data_->SetFiltered(filtered_);
      if (position_ && data_->BookmarkValid(position_)) data_->GotoBookmark(position_);
    } catch (...) {
      // Putting the view back never throws out of a destructor.
    }
  }
  TViewKeeper(const TViewKeeper&) = delete;
  TViewKeeper& operator=(const TViewKeeper&) = delete;

 private:
  Ref<TStaticSet> data_;
  std::string filter_;
  bool filtered_;
  TRecordHandle position_;
};

//! The layers opened within one call, by alias and data version.
class TLinkLayers {
 public:
  TLinkLayers(TLayersManager* manager, Ref<IStringKeyMap> map)
      : manager_(manager), map_(std::move(map)) {}

  //! The layer of `alias` at `version` (-1: none), opened on first need.
  Ref<ILayer> Get(const std::string& alias, int version) {
    const std::string key = version == -1 ? alias : alias + "$Version" + std::to_string(version);
    if (Ref<ILayer> held = Supports<ILayer>(map_->Get(key))) return held;
    if (!manager_) throw EBaseException("Менеджер слоев не определен");
    Ref<ILayer> layer = manager_->CreateLayer(Variant(alias));
    auto* runtime = dynamic_cast<TLayer*>(layer.get());
    if (!runtime) throw EBaseException("Не удалось создать слой " + alias);
    if (version == -1) {
      runtime->Open();
    } else {
      Ref<IVariables> context = CoVariables::Create();
      context->SetValue("$Version.ВерсияДанных", Variant(version));
      runtime->Open(Ref<IInterface>(context));
    }
    map_->Put(key, Ref<IInterface>(layer));
    return layer;
  }
  const Ref<IStringKeyMap>& Map() const { return map_; }

 private:
  TLayersManager* manager_;
  Ref<IStringKeyMap> map_;
};

TLayersManager* ManagerOf(const Ref<ILayer>& layer) {
  TLayersManager* manager = layer ? layer->GetLayersManager() : nullptr;
  return manager ? manager : GetLayersManager();
}

//! A new link for the record `layer` stands on.
Ref<TDocLinkInfo> LinkOf(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer->GetDescription();
  TStaticSet& data = *layer->GetData();
  Ref<TDocLinkInfo> link = MakeRef<TDocLinkInfo>();
  link->SetDocumentKind(description->Name());
  link->SetLayerAlias(description->Alias());
  link->SetLayerID(description->ID());
  link->SetKeyFields(Text::StringReplace(description->GetNaturalKeyStoreList(), ",", ";"));
  Variant values;
  Ulayercontrollers::GetNaturalKeyStoreValues(layer, values);
  link->SetKeyValues(values);
  TField* rejected = data.FindField("RejectDate");
  link->SetRejected(rejected && !rejected->IsNull());
  return link;
}

//! The link of the record the linking layer stands on, as the search makes it.
Ref<IDocLinkInfo> SearchLink(const Ref<ILayer>& layer, int code) {
  Ref<TDocLinkInfo> link = LinkOf(layer);
  TStaticSet& data = *layer->GetData();
  link->SetLinkKind(kLinkKind);
  link->SetLinkKindCode(code);
  link->SetRecordID(IntegerOf(data, "ID", 0));
  std::string text;
  Ulayercontrollers::GetNaturalKeyText(layer, text);
  link->SetDocumentPath(text);
  link->SetVersion(IntegerOf(data, "LayerVersion", -1));
  return link;
}

//! The options of one run of the link search.
struct TSearchOptions {
  bool DetailOnly = false;
  bool Recursive = false;
  bool TransitiveOnly = false;
  std::string SearchAlias;
};

//! The link search over the field and layer descriptions; one per call of "НайтиЛинки", shared
//! by its recursive steps.
class TLinkSearch {
 public:
  TLinkSearch(TLayersManager* manager, Ref<TStaticSet> fields, Ref<TStaticSet> layers,
              Ref<IStringKeyMap> opened, std::set<std::string> excluded, bool findAll)
      : manager_(manager),
        fields_(std::move(fields)),
        layers_(std::move(layers)),
        work_(MakeRef<TStaticSet>()),
        cache_(manager, std::move(opened)),
        excluded_(std::move(excluded)),
        findAll_(findAll) {
    work_->Assign(*fields_);
  }

  //! Appends to `out` the links of the records that point at the record `document` stands
  //! on; false when the search must end (the first record found and not all are wanted).
  bool Run(const Ref<ILayer>& document, const TSearchOptions& options, IList& out);

 private:
  //! The condition on the linking layer's records for one pointing field ("" for none) and
  //! the link code it gives.
  std::string Condition(const Ref<ILayer>& document, const std::string& linkingAlias,
                        const TSearchOptions& options, int& code);
  std::string ReferenceCondition(const Ref<ILayer>& document, const std::string& linkingAlias);
  std::string DetailCondition(const Ref<ILayer>& document, const std::string& linkingAlias);

  TLayersManager* manager_;
  Ref<TStaticSet> fields_;
  Ref<TStaticSet> layers_;
  Ref<TStaticSet> work_;
  TLinkLayers cache_;
  std::set<std::string> excluded_;
  bool findAll_;
};

std::string TLinkSearch::ReferenceCondition(const Ref<ILayer>& document,
                                            const std::string& linkingAlias) {
  // The pointing field itself (the row of the field descriptions in hand): with two reference
  // fields to the same document each gives its own condition.
  const int32_t fieldID = IntegerOf(*fields_, "ID", 0);
  const std::string fieldName = ValueText(*fields_, "ИмяПоля");
  Ref<ILayerFieldsDescription> own = document->GetDescription()->GetFieldsDescription();
  // A reference the document answers with a detail of its own is found through that detail.
  Ref<IList> answered = own->SelectFields(Udoclinks::EqualsTerm("LinkedName", fieldName) + " and " +
                                          Udoclinks::EqualsTerm("ClsName", linkingAlias));
  if (answered && answered->Size() > 0) return {};
  TStaticSet& values = *document->GetData();
  std::string condition;
  TViewKeeper keep(work_);
  work_->SetFilter("ГлавноеПолеИД=" + std::to_string(fieldID));
  work_->SetFiltered(true);
  for (work_->First(); !work_->Eof(); work_->Next())
    Prepend(condition,
            Udoclinks::EqualsTerm(ValueText(*work_, "ИмяПоля"),
                                  ValueText(values, ValueText(*work_, "ТипРазыменовки"))));
  work_->SetFiltered(false);
  return condition;
}

std::string TLinkSearch::DetailCondition(const Ref<ILayer>& document,
                                         const std::string& linkingAlias) {
  Ref<ILayerFieldsDescription> own = document->GetDescription()->GetFieldsDescription();
  TStaticSet& values = *document->GetData();
  std::string condition;
  // A detail field of the document over the linking layer (a layer detailed by itself) is no
  // road to the linking layer: its own pairs are.
  Ref<IList> masters =
      own->SelectFields(Udoclinks::EqualsTerm("ClsName", linkingAlias) + " and (FieldType<>" +
                        std::to_string(kDetailType) + ") and (FieldType<>" +
                        std::to_string(kDynamicDetailType) + ")");
  if (masters && masters->Size() > 0) {
    // The document leads to the linking layer through a field of its own: its sub-fields name
    // the linking fields.
    Ref<ILayerFieldDescription> master = Supports<ILayerFieldDescription>(masters->Get(0));
    Ref<IList> parts = own->SelectFields("LinkedField=" + std::to_string(master->ID()));
    for (int i = 0; parts && i < parts->Size(); ++i) {
      Ref<ILayerFieldDescription> part = Supports<ILayerFieldDescription>(parts->Get(i));
      Prepend(condition,
              Udoclinks::EqualsTerm(part->LinkedName(), ValueText(values, part->FieldName())));
    }
    return condition;
  }
  // The detail field itself lists its pairs: a document field, "=", a linking field; a
  // literal on the right compares the linking field named on the left with it.
  for (const TLinkPair& pair : Udoclinks::ParseLinkPairs(ValueText(*fields_, "ТипРазыменовки"))) {
    if (pair.Literal())
      Prepend(condition, Udoclinks::EqualsTerm(pair.Name, pair.LiteralText()));
    else
      Prepend(condition, Udoclinks::EqualsTerm(pair.Value, ValueText(values, pair.Name)));
  }
  return condition;
}

std::string TLinkSearch::Condition(const Ref<ILayer>& document, const std::string& linkingAlias,
                                   const TSearchOptions& options, int& code) {
  switch (IntegerOf(*fields_, "ТипПоля", 0)) {
    case kReferenceType:
      if (options.DetailOnly) return {};
      code = 0;
      return ReferenceCondition(document, linkingAlias);
    case kDetailType:
      code = options.DetailOnly ? 2 : 1;
      return DetailCondition(document, linkingAlias);
    default:
      return {};
  }
}

bool TLinkSearch::Run(const Ref<ILayer>& document, const TSearchOptions& options, IList& out) {
  TViewKeeper keepLayers(layers_);
  TViewKeeper keepFields(fields_);
  TViewKeeper keepWork(work_);
  const std::string alias = document->GetDescription()->Alias();
  std::string filter = Udoclinks::EqualsTerm("ИмяСубТипа", alias) +
                       " and (РольПоля=" + std::to_string(kPointingRole) + ")";
  if (!options.SearchAlias.empty())
    filter +=
        " and (СлойИД=" +
        std::to_string(manager_ ? manager_->GetLayerIDByAlias(options.SearchAlias, false) : 0) +
        ")";
  fields_->SetFilter(filter);
  fields_->SetFiltered(true);
  const int documentVersion = IntegerOf(*document->GetData(), "LayerVersion", -1);

  for (fields_->First(); !fields_->Eof(); fields_->Next()) {
    const int32_t layerID = IntegerOf(*fields_, "СлойИД", 0);
    if (!layers_->Locate("ID", Variant(layerID))) continue;
    const std::string linkingAlias = ValueText(*layers_, "АлиасСлоя");
    if (excluded_.count(Text::UpperCase(linkingAlias))) continue;
    std::vector<int> versions = {-1};
    if (IntegerOf(*layers_, "Многоверсионный", 0) == 1) {
      Ref<IList> assembled;
      Uversionshelper::GetAssembledVersions(linkingAlias, alias, documentVersion, assembled);
      versions.clear();
      for (int i = 0; assembled && i < assembled->Size(); ++i)
        if (Ref<IIntegerValue> number = Supports<IIntegerValue>(assembled->Get(i)))
          versions.push_back(static_cast<int>(number->GetValue()));
    }
    work_->SetFilter("СлойИД=" + std::to_string(layerID));
    work_->SetFiltered(true);
    int code = -1;
    const std::string condition = Condition(document, linkingAlias, options, code);
    if (condition.empty()) continue;

    for (const int version : versions) {
      Ref<ILayer> linking = cache_.Get(linkingAlias, version);
      Ref<TStaticSet> data = linking->GetData();
      data->SetFilter(condition);
      data->SetFiltered(true);
      for (data->First(); !data->Eof(); data->Next()) {
        if (!options.TransitiveOnly || code == 2)
          out.Add(Ref<IInterface>(SearchLink(linking, code)));
        bool goOn = true;
        if (options.Recursive && code == 0) {
          // The same layer may be reached again below: its view is put back afterwards.
          TViewKeeper keepLinking(data);
          TSearchOptions nested;
          nested.DetailOnly = true;
          nested.TransitiveOnly = options.TransitiveOnly;
          goOn = Run(linking, nested, out);
        }
        if (!findAll_ || !goOn) return false;
      }
    }
  }
  return true;
}

//! The set of excluded aliases (upper case) of an exclusion text: whole aliases separated by
//! commas, semicolons or blanks.
std::set<std::string> ExcludedAliases(const std::string& text) {
  std::set<std::string> excluded;
  for (const std::string& item : Text::CommaTextSplit(Text::StringReplace(text, ";", ","))) {
    const std::string alias = Text::Trim(item);
    if (!alias.empty()) excluded.insert(Text::UpperCase(alias));
  }
  return excluded;
}

//! The document layer of "Документ": a layer, or the layer of a record entity positioned on
//! that record.
Ref<ILayer> DocumentOf(const Ref<IInterface>& given, const std::string& sender) {
  if (Ref<ILayer> layer = Supports<ILayer>(given)) return layer;
  Ref<IEntity> entity = Supports<IEntity>(given);
  Ref<ILayerEntity> owned = Supports<ILayerEntity>(given);
  Ref<ILayer> layer = owned ? Supports<ILayer>(owned->GetOwnerLayer()) : nullptr;
  if (!entity || !layer)
    throw EBaseException(sender, "Неверный формат параметра \"Документ\"", "Perform");
  Variant id;
  entity->GetFieldValue("ID", id);
  layer->GetData()->Locate("ID", id);
  return layer;
}

//! A system layer opened through the layers manager.
Ref<TStaticSet> OpenSystemLayer(TLayersManager* manager, const std::string& alias,
                                const Ref<IVariables>& context, Ref<ILayer>& holder) {
  holder = manager ? manager->CreateSystemLayer(Variant(alias)) : nullptr;
  auto* runtime = dynamic_cast<TLayer*>(holder.get());
  if (!runtime) throw EBaseException("Не найден системный слой " + alias);
  runtime->Open(Ref<IInterface>(context));
  return holder->GetData();
}

// ---- Captions ---------------------------------------------------------------------------------

//! The first field of the layer's descriptions that passes the filter, or nil.
Ref<ILayerFieldDescription> FirstField(const Ref<ILayer>& layer, const std::string& filter) {
  Ref<IList> found = layer->GetDescription()->GetFieldsDescription()->SelectFields(filter);
  return found && found->Size() > 0 ? Supports<ILayerFieldDescription>(found->Get(0)) : nullptr;
}

std::string AggregationTerm(int type) {
  return "(AGGREGATIONTYPE=" + std::to_string(type) + ")";
}

//! The label under which the master layer shows the detail layer.
std::string DetailLabel(const Ref<ILayer>& detail, const Ref<ILayer>& master,
                        const std::string& sender) {
  const std::string detailAlias = detail->GetDescription()->Alias();
  const std::string masterAlias = master->GetDescription()->Alias();
  if (Ref<ILayerFieldDescription> field =
          FirstField(master, Udoclinks::EqualsTerm("ClsName", detailAlias)))
    return field->DisplayLabel();
  Ref<IList> dynamic = master->GetDescription()->GetFieldsDescription()->SelectFields(
      "FieldType = " + std::to_string(kDynamicDetailType));
  TStaticSet& data = *master->GetData();
  std::string label;
  bool found = false;
  if (Ref<ILayer> header = detail->GetCaptionLayer()) {
    Ref<TStaticSet> headerData = header->GetData();
    TViewKeeper keep(headerData);
    for (int i = 0; dynamic && i < dynamic->Size() && !found; ++i) {
      Ref<ILayerFieldDescription> field = Supports<ILayerFieldDescription>(dynamic->Get(i));
      TField* value = data.FindField(field->ClsName());
      if (value && value->AsString() == detailAlias) {
        label = field->DisplayLabel();
        found = true;
      }
    }
  } else {
    for (int i = 0; dynamic && i < dynamic->Size(); ++i) {
      Ref<ILayerFieldDescription> field = Supports<ILayerFieldDescription>(dynamic->Get(i));
      if (!data.FindField(field->ClsName())) continue;
      if (!data.Locate(field->ClsName(), Variant(detailAlias))) continue;
      if (found)
        throw EBaseException(sender,
                             "Слой " + detailAlias + " объявленн как детализация " + masterAlias +
                                 "через несколько динамических детализаций",
                             "Perform");
      label = field->DisplayLabel();
      found = true;
    }
  }
  if (!found)
    throw EBaseException(
        sender, "Слой " + detailAlias + " не является детализацией слоя " + masterAlias, "Perform");
  return label;
}

//! Positions the master layer on the master record of the detail's current record, through
//! the detail's aggregation field `linkFieldID`.
void LocateMaster(const Ref<ILayer>& detail, const Ref<ILayer>& master, int32_t linkFieldID,
                  const std::string& sender) {
  Ref<IList> parts = detail->GetDescription()->GetFieldsDescription()->SelectFields(
      "LINKEDFIELD=" + std::to_string(linkFieldID));
  TStaticSet& values = *detail->GetData();
  std::vector<std::string> keys;
  std::vector<Variant> keyValues;
  std::string quoted;
  for (int i = 0; parts && i < parts->Size(); ++i) {
    Ref<ILayerFieldDescription> part = Supports<ILayerFieldDescription>(parts->Get(i));
    keys.push_back(part->LinkedName());
    TField* value = values.FieldByName(part->FieldName());
    keyValues.push_back(value->Value());
    quoted += value->AsString() + "; ";
  }
  std::string keyList;
  for (const std::string& key : keys) keyList += (keyList.empty() ? "" : ";") + key;
  const bool found =
      !keys.empty() &&
      master->GetData()->Locate(
          keyList, keyValues.size() == 1 ? keyValues.front() : Variant::ArrayOf(keyValues, 0));
  if (found) return;
  TField* naturalKey = values.FindField("NaturalKey");
  const std::string lineBreak = "\n\r";
  throw EBaseException(sender,
                       "[" + sender + "] Невозможно найти запись в родительском слое(" +
                           master->GetDescription()->Alias() + "):" + lineBreak + " [" + keyList +
                           "]=\"" + quoted + "\"" + lineBreak + "для записи в слое " +
                           detail->GetDescription()->Alias() +
                           ", НК=" + (naturalKey ? naturalKey->AsString() : std::string()),
                       "Perform");
}

//! The caption line of one step from a detail record up to its master.
std::string StepLine(const std::string& label, const Ref<ILayer>& detail,
                     const std::string& captionSoFar) {
  std::string text;
  Ulayercontrollers::GetNaturalKeyText(detail, text);
  return "\r\n-> Детализация: \"" + label + "\" Документ: " + text + " " + captionSoFar;
}

//! One step up the hierarchy inside a layer: `tree` (the layer of the record's alias) is
//! positioned on the record's parent and answered, or `record` is answered when there is none.
Ref<ILayer> ClimbHierarchy(const Ref<ILayer>& record, const Ref<ILayer>& tree,
                           const Ref<ILayerFieldDescription>& hierarchy, std::string& caption,
                           const std::string& sender) {
  TStaticSet& values = *record->GetData();
  const int32_t recordID = IntegerOf(values, "ID", 0);
  // Each pair names a child field and a parent field: the parent's field equals the child's
  // value; a literal pair excludes the records whose field holds the literal.
  std::string condition;
  for (const TLinkPair& pair : Udoclinks::ParseLinkPairs(hierarchy->LinkedName())) {
    if (pair.Literal())
      Prepend(condition, "not " + Udoclinks::EqualsTerm(pair.Name, pair.LiteralText()));
    else
      Prepend(condition, Udoclinks::EqualsTerm(pair.Value, ValueText(values, pair.Name)));
  }
  Ref<TStaticSet> data = tree->GetData();
  int32_t parentID = 0;
  bool hasParent = false;
  {
    TViewKeeper keep(data);
    data->SetFilter(condition);
    data->SetFiltered(true);
    if (data->RecordCount() == 1) {
      data->First();
      parentID = IntegerOf(*data, "ID", 0);
      hasParent = true;
    }
    data->SetFilter("");
    data->SetFiltered(false);
  }
  data->Locate("ID", Variant(recordID));
  if (!hasParent || parentID == recordID) return record;
  caption = StepLine(DetailLabel(record, tree, sender), tree, caption);
  data->Locate("ID", Variant(parentID));
  return tree;
}

//! The link of the top-level document of the record `link` names, with its caption.
Ref<IDocLinkInfo> CaptionLink(const Ref<IDocLinkInfo>& link, TLinkLayers& cache,
                              const std::string& sender) {
  std::string caption;
  Ref<ILayer> layer = cache.Get(link->GetLayerAlias(), link->GetVersion());
  if (!layer->GetData()->Locate("ID", Variant(link->GetRecordID())))
    throw EBaseException(sender, "Невозможно найти запись ссылки в слое " + link->GetLayerAlias(),
                         "Perform");
  while (Ref<ILayerFieldDescription> master = FirstField(layer, AggregationTerm(kMasterLink))) {
    const std::string masterAlias = master->ClsName();
    const std::string alias = layer->GetDescription()->Alias();
    int masterVersion = -1;
    const int version = IntegerOf(*layer->GetData(), "LayerVersion", -1);
    if (version != -1) {
      Ref<IList> assembled;
      Uversionshelper::GetAssembledVersions(masterAlias, alias, version, assembled);
      if (assembled && assembled->Size() > 0)
        if (Ref<IIntegerValue> first = Supports<IIntegerValue>(assembled->Get(0)))
          masterVersion = static_cast<int>(first->GetValue());
    }
    Ref<ILayer> parent = cache.Get(masterAlias, masterVersion);
    caption = StepLine(DetailLabel(layer, parent, sender), layer, caption);
    LocateMaster(layer, parent, master->ID(), sender);
    layer = parent;
    const std::string parentAlias = layer->GetDescription()->Alias();
    if (Ref<ILayerFieldDescription> hierarchy =
            FirstField(layer, Udoclinks::EqualsTerm("ClsName", parentAlias) + " and " +
                                  AggregationTerm(kOwnedDetail)))
      layer =
          ClimbHierarchy(layer, cache.Get(parentAlias, masterVersion), hierarchy, caption, sender);
  }
  std::string text;
  Ulayercontrollers::GetNaturalKeyText(layer, text);
  caption = "Документ: " + text + " " + caption;
  Ref<TDocLinkInfo> result = LinkOf(layer);
  result->SetDocumentPath(caption);
  result->SetLinkKind(kLinkKind);
  result->SetLinkKindCode(2);
  if (layer->GetDescription()->UseVersions())
    result->SetVersion(IntegerOf(*layer->GetData(), "LayerVersion", -1));
  return result;
}

//! The links of a list as IDocLinkInfo, in order (other items are skipped).
std::vector<Ref<IDocLinkInfo>> LinksOf(const Ref<IList>& list) {
  std::vector<Ref<IDocLinkInfo>> links;
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<IDocLinkInfo> link = Supports<IDocLinkInfo>(list->Get(i))) links.push_back(link);
  return links;
}

}  // namespace

namespace Udoclinks {

std::string EqualsTerm(const std::string& field, const std::string& value) {
  return "(" + field + "=" + Text::QuotedStr(value, '\'') + ")";
}

std::string TLinkPair::LiteralText() const {
  return Text::DequotedStr(Value, '"');
}

std::vector<TLinkPair> ParseLinkPairs(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      items.push_back(Text::Trim(item));
      item.clear();
      continue;
    }
    item += c;
  }
  items.push_back(Text::Trim(item));
  std::vector<TLinkPair> pairs;
  for (const std::string& each : items) {
    if (each.empty()) continue;
    std::string name, value;
    Text::SplitNameValue(each, name, value);
    pairs.push_back({Text::Trim(name), Text::Trim(value)});
  }
  return pairs;
}

Ref<IDocLinkInfo> LinkOfRecord(const Ref<ILayer>& layer) {
  return SearchLink(layer, 0);
}

std::vector<int64_t> ParseDocumentIDs(const std::string& sender, const Variant& value) {
  std::vector<int64_t> ids;
  if (value.IsClear()) return ids;
  if (value.IsNumeric()) {
    // A command line gives "5" as a number; "5.5" is no ID.
    if (value.AsDouble() != static_cast<double>(value.AsInt64())) {
      std::ostringstream typed;  // as it was written, with a point
      typed.imbue(std::locale::classic());
      typed << value.AsDouble();
      throw EBaseException(sender, "В списке ИДДокументов не целое число: \"" + typed.str() + "\"",
                           "Perform");
    }
    ids.push_back(value.AsInt64());
    return ids;
  }
  for (const std::string& item : Text::CommaTextSplit(value.AsString())) {
    const std::string text = Text::Trim(item);
    if (text.empty()) continue;
    size_t used = 0;
    long long id = 0;
    try {
      id = std::stoll(text, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != text.size())
      throw EBaseException(sender, "В списке ИДДокументов не целое число: \"" + text + "\"",
                           "Perform");
    ids.push_back(id);
  }
  return ids;
}

}  // namespace Udoclinks

const TPropertyTable* TDocLinkInfo::GetPropertyTable() const {
  using L = TDocLinkInfo;
  auto text = [](const char* name, std::string (L::*get)(), void (L::*set)(const std::string&)) {
    return PropOf<L>(
        name, ptString, [get](L& o) { return Variant((o.*get)()); },
        [set](L& o, const Variant& v) { (o.*set)(VarToStr(v)); });
  };
  auto integer = [](const char* name, int32_t (L::*get)(), void (L::*set)(int32_t)) {
    return PropOf<L>(
        name, ptInteger, [get](L& o) { return Variant((o.*get)()); },
        [set](L& o, const Variant& v) { (o.*set)(v.AsInteger()); });
  };
  static const TPropertyTable table(
      TBaseObject::GetPropertyTable(),
      {text("DocumentKind", &L::GetDocumentKind, &L::SetDocumentKind),
       text("KeyFields", &L::GetKeyFields, &L::SetKeyFields),
       PropOf<L>(
           "KeyValues", ptVariant, [](L& o) { return o.GetKeyValues(); },
           [](L& o, const Variant& v) { o.SetKeyValues(v); }),
       text("LinkKind", &L::GetLinkKind, &L::SetLinkKind),
       integer("LinkKindCode", &L::GetLinkKindCode, &L::SetLinkKindCode),
       text("LayerAlias", &L::GetLayerAlias, &L::SetLayerAlias),
       integer("RecordID", &L::GetRecordID, &L::SetRecordID),
       text("DocumentPath", &L::GetDocumentPath, &L::SetDocumentPath),
       integer("LayerID", &L::GetLayerID, &L::SetLayerID),
       integer("Version", &L::GetVersion, &L::SetVersion),
       PropOf<L>(
           "Rejected", ptBoolean, [](L& o) { return Variant(o.GetRejected()); },
           [](L& o, const Variant& v) { o.SetRejected(v.AsBoolean()); })});
  return &table;
}

void TFindLinksOnDocument::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Документ"});
  Ref<ILayer> document = DocumentOf(params->Get_AsItf("Документ"), ClassName());
  const bool findAll = Flag(params, "НайтиВсе", true);
  TSearchOptions options;
  options.Recursive = Flag(params, "Рекурсивно", false);
  options.DetailOnly = Flag(params, "ТолькоДеталь", false);
  options.TransitiveOnly = Flag(params, "ТолькоТранзитивные", false);
  options.SearchAlias = params->Exists("СлойПоиска") ? params->Get_AsString("СлойПоиска") : "";
  const std::string excluded =
      params->Exists("ИсключитьСлои") ? params->Get_AsString("ИсключитьСлои") : "";

  // A caller that looks for the links of many documents passes one "LayerCache": the
  // descriptions and the linking layers are then opened once for all of them.
  Ref<IStringKeyMap> opened;
  if (params->Exists("LayerCache")) opened = params->Get_AsItf<IStringKeyMap>("LayerCache");
  if (!opened) opened = MakeRef<TStringKeyMap>();
  TLayersManager* manager = ManagerOf(document);
  auto description = [&](const char* alias, const Ref<IVariables>& context) {
    const std::string key = std::string("$Описания:") + alias;
    Ref<ILayer> layer = Supports<ILayer>(opened->Get(key));
    if (!layer) {
      OpenSystemLayer(manager, alias, context, layer);
      opened->Put(key, Ref<IInterface>(layer));
    }
    return layer->GetData();
  };
  Ref<TStaticSet> fields = description(kFieldDescriptionsAlias, nullptr);
  Ref<IVariables> restriction = CoVariables::Create();
  restriction->SetValue("$Layer.ТаблицаБД", Variant("CalcData"));
  restriction->SetValue("$Layer.ТаблицаБД.Ограничение", Variant("<>"));
  Ref<TStaticSet> layers = description(kLayerDescriptionsAlias, restriction);

  Ref<TArrayList> links = MakeRef<TArrayList>();
  TLinkSearch search(manager, fields, layers, opened, ExcludedAliases(excluded), findAll);
  search.Run(document, options, *links);
  params->Set_Value("Линки", Variant(Ref<IInterface>(Ref<IList>(links))));
}

void TFillLinksInLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Линки", "Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EBaseException(ClassName(), "Параметр \"Слой\" не является слоем", "Perform");
  const std::vector<Ref<IDocLinkInfo>> links = LinksOf(params->Get_AsItf<IList>("Линки"));
  layer->OpenEmpty();
  TStaticSet& data = *layer->GetData();
  for (const Ref<IDocLinkInfo>& link : links) {
    data.Append();
    data.FieldByName("ВидДокумента")->SetAsString(link->GetDocumentKind());
    data.FieldByName("ПутьКДокументу")->SetAsString(link->GetDocumentPath());
    data.FieldByName("ВидСвязи")->SetAsString(link->GetLinkKind());
    data.FieldByName("КодВидСвязи")->SetValue(Variant(link->GetLinkKindCode()));
    data.FieldByName("Версия")->SetValue(Variant(link->GetVersion()));
    data.Post();
  }
}

void TShowLinksModalController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяИнтерфейса", "ИмяФормы", "Линки"});
  const std::string interfaceName = params->Get_AsString("ИмяИнтерфейса");
  const std::string formName = params->Get_AsString("ИмяФормы");
  Ref<IList> list = params->Get_AsItf<IList>("Линки");
  if (!Flag(params, "ПоказатьОтклоненные", true)) {
    Ref<TArrayList> kept = MakeRef<TArrayList>();
    for (const Ref<IDocLinkInfo>& link : LinksOf(list))
      if (!link->GetRejected()) kept->Add(Ref<IInterface>(link));
    list = kept;
  }
  if (!list || list->IsEmpty()) return;

  Ref<IParamValues> create =
      TParamValues::Create({{"Параметры", Variant(Ref<IInterface>(TParamValues::Create(
                                              {{"Линки", Variant(Ref<IInterface>(list))}})))},
                            {"ИмяИнтерфейса", Variant(interfaceName)}});
  Ucontrollersitf::CreateController(kCreateInterface)->Perform(create);
  const Variant view = create->Get_Value("Представление");
  auto finalize = [&] {
    Ucontrollersitf::CreateController(TFinalizeObjectController::RegisteredName)
        ->Perform(TParamValues::Create({{"Объект", view}}));
  };
  Ref<IParamValues> show = TParamValues::Create({{"ЗаголовокФормы", Variant("Ссылки на документ")},
                                                 {"ИмяФормы", Variant(formName)},
                                                 {"ОбъектПредставления", view},
                                                 {"СписокАспектов", Variant(kFinalizeAspect)}});
  try {
    Ucontrollersitf::CreateController(kShowView)->Perform(show);
  } catch (...) {
    // The view made for the form ends with it, also when the form failed.
    try {
      finalize();
    } catch (...) {
    }
    throw;
  }
  params->Set_AsInteger("Результат", show->Get_AsInteger("МодальныйРезультат"));
  finalize();
}

void TFindDocumentsCaptions::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Линки"});
  const std::string kinds = params->Exists("ТипСсылок") ? params->Get_AsString("ТипСсылок") : "";
  Ref<IStringKeyMap> map;
  if (params->Exists("LayerCache")) map = params->Get_AsItf<IStringKeyMap>("LayerCache");
  if (!map) map = MakeRef<TStringKeyMap>();
  int wanted = -1;
  if (Text::SameText(kinds, "Ссылка")) wanted = 0;
  if (Text::SameText(kinds, "Детализация")) wanted = 1;

  TLinkLayers cache(GetLayersManager(), map);
  Ref<TArrayList> captions = MakeRef<TArrayList>();
  for (const Ref<IDocLinkInfo>& link : LinksOf(params->Get_AsItf<IList>("Линки"))) {
    if (!kinds.empty() && link->GetLinkKindCode() != wanted) continue;
    captions->Add(Ref<IInterface>(CaptionLink(link, cache, ClassName())));
  }
  params->Set_Value("Заголовки", Variant(Ref<IInterface>(Ref<IList>(captions))));
  if (params->Exists("LayerCache"))
    params->Set_Value("LayerCache", Variant(Ref<IInterface>(cache.Map())));
}
