// References of an import: a reference attribute holds the natural-key text of its target, which
// is found among the records of the target's cached layer (those the import inserted included)
// through the import's index, told apart by the header-link attributes where the target's key is
// scoped to a header; the target's key values are then copied into the reference's parts.
#include "controllers/VariablesObject.h"
#include "exchange/document/ExchangeDocument.h"
#include "exchange/sync/SynchronizationManager.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

using Usynckeyindex::TReferencePart;
using Usynckeyindex::WithoutLineBreaks;

namespace {

//! The names of the fields that carry a layer's link to its header and belong to its key (the
//! parts of role 1 or 2 of its reference of aggregation 3), in description order.
std::vector<std::string> HeaderReferencePartNames(const Ref<ILayer>& layer) {
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  int32_t header = 0;
  bool found = false;
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->FieldType() == 13 && fields->AggregationType() == 3) {
      header = fields->ID();
      found = true;
      break;
    }
  std::vector<std::string> names;
  if (!found) return names;
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const Variant linked = fields->LinkedField();
    if (linked.IsNull() || linked.AsInteger() != header) continue;
    if (fields->FieldRole() == 1 || fields->FieldRole() == 2) names.push_back(fields->FieldName());
  }
  return names;
}

//! The link condition of a reference ("@" formula): each item "name=field" whose field of the
//! importing record is not null restricts the target by "$Layer.name".
void ApplyLinkCondition(const std::string& condition, TStaticSet& data,
                        const Ref<IVariables>& variables) {
  auto strip = [](std::string text) {
    if (!text.empty() && text.front() == '\'') text.erase(0, 1);
    if (!text.empty() && text.back() == '\'') text.pop_back();
    return text;
  };
  const std::string items = Text::StringReplace(condition, ",", ";");
  for (const std::string& item : Text::DelimitedTextSplit(items, ';')) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string left = strip(Text::Trim(item.substr(0, eq)));
    const std::string right = Text::Trim(strip(item.substr(eq + 1)));
    TField* field = data.FindField(right);
    if (!field || field->IsNull()) continue;
    variables->SetValue("$Layer." + left, Variant(field->AsString()));
    variables->SetValue("$Layer." + left + ".Ограничение", Variant("="));
  }
}

//! Clears every part of role up to 2 in the record; true when there was one.
bool ClearReferenceParts(const std::vector<TReferencePart>& parts, TStaticSet& data,
                         TRecordBuffer record) {
  bool any = false;
  for (const TReferencePart& part : parts) {
    if (part.Role > 2) continue;
    any = true;
    TField* field = data.FindField(part.FieldName);
    if (!field || !field->Sector() || field->Sector()->BufIsNull(record)) continue;
    data.MarkRecordModified(record);
    field->Sector()->BufClear(record);
  }
  return any;
}

}  // namespace

bool TSynchronizationManager::ResolveReference(const TXmlElement& element, const Ref<ILayer>& layer,
                                               const std::string& name) {
  TStaticSet& data = *layer->GetData();
  TRecordBuffer record = data.CurrentRecord();
  if (!record) return false;
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  if (!fields->Find(name)) return false;
  const int32_t id = fields->ID();
  const std::string formula = fields->Formula();
  const std::string bookAlias = Text::Trim(fields->ClsName());
  const std::string storedAlias = Text::Trim(fields->ClsStoredName());
  std::vector<TReferencePart> parts;
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const Variant linked = fields->LinkedField();
    if (!linked.IsNull() && linked.AsInteger() == id)
      parts.push_back({fields->FieldName(), fields->LinkedName(), fields->FieldRole()});
  }

  const std::string key = element.GetAttribute(name);
  if (key.empty()) {
    // An empty reference clears a stored record's link; a new record has none to clear.
    if (data.UpdateStatusOf(record) == usInserted) return false;
    return ClearReferenceParts(parts, data, record);
  }

  Ref<IVariables> variables = CoVariables::Create();
  if (layer->HasHandlers("ПередачаПараметров")) {
    Ref<IInterface> event(static_cast<IAssignParamsEvent*>(
        MakeRef<TAssignParamsEvent>(Ref<IInterface>(layer), 3, variables, layer->GetContextParams())
            .get()));
    layer->FireEvent(
        "ПередачаПараметров",
        TParamValues::Create({{"ОписаниеПередачи", Variant(event)}, {"ИмяПоля", Variant(name)}}));
  }
  if (!formula.empty() && formula.front() == '@')
    ApplyLinkCondition(formula.substr(1), data, variables);
  const std::string alias = Usynckeyindex::FinalComponentName(bookAlias);
  const std::string stored = Usynckeyindex::FinalComponentName(storedAlias);
  variables->SetValue(Usynclayercache::kAliasVariable, Variant(alias));
  if (!stored.empty()) variables->SetValue("$System.АлиасХранимогоСправочника", Variant(stored));
  // Spelt as the layers write it.
  variables->Delete("$Layer.Сотояние");

  Ref<ILayer> target;
  OpenLayer(alias, variables, target);
  std::string context;
  TRecordBuffer source = nullptr;
  bool found = target && FindInCachedLayer(target, key, parts, element, context, source);
  if (!found) {
    // The importing layer's own entity manager may hold the target's records another way.
    if (auto entities = Supports<ILayersEntityManager>(layer->GetEntityManager()))
      if (Ref<TLayerEntityList> list = entities->GetEntityListInContext(alias, variables))
        if (Ref<ILayer> other = Supports<ILayer>(list->GetLayer())) {
          context.clear();
          if (FindInCachedLayer(other, key, parts, element, context, source)) {
            target = other;
            found = true;
          }
        }
  }
  Ref<IInterface> elementObject = XmlNodeObject(element);
  if (found) {
    FireSyncEvent("ИдентификацияСсылкиНаКомпонент",
                  TParamValues::Create(
                      {{"НатуральныйКлюч", Variant(key)}, {"ХМЛЭлемент", Variant(elementObject)}}));
  } else {
    Ref<IParamValues> ask = TParamValues::Create(
        {{"Менеджер", Variant(Ref<IInterface>(Ref<ISynchronizationManager>(this)))},
         {"Класс", Variant(alias)},
         {"НатуральныйКлюч", Variant(key)},
         {"ХМЛЭлемент", Variant(elementObject)}});
    FireSyncEvent("ЗагрузкаОписаний", ask);
    if (ask->Exists("ХМЛДокумент"))
      if (Ref<TXmlDocument> supplied = TXmlDocument::Of(ask->Get_AsItf("ХМЛДокумент"))) {
        // The supplied document numbers its records after every number given so far, and the
        // document being imported goes on with its own numbers afterwards.
        const int kept = recordCounter_;
        recordCounter_ = counterHigh_;
        std::vector<std::string> stack = std::move(importStack_);
        importStack_.clear();
        Ref<ILayer> imported;
        try {
          imported = ImportDocument(supplied, false);
        } catch (...) {
          recordCounter_ = kept;
          throw;
        }
        importStack_ = std::move(stack);
        recordCounter_ = kept;
        data.GotoRecord(record);
        if (imported && GetNaturalKey(imported) == key) {
          target = imported;
          source = imported->GetData()->CurrentRecord();
          found = source != nullptr;
        }
      }
  }
  if (!found)
    throw EBaseException(ClassName(),
                         "Не найден объект с натуральным ключем [" + key + "], контекст [" +
                             context + "] в слое {" + alias + "}",
                         "Получение объекта по ссылке");

  TStaticSet& from = *target->GetData();
  bool changed = false;
  for (const TReferencePart& part : parts) {
    TField* own = data.FindField(part.FieldName);
    TField* theirs = from.FindField(part.LinkedName);
    if (!own || !own->Sector() || !theirs || !theirs->Sector()) continue;
    const TSector& ownSector = *own->Sector();
    const TSector& theirSector = *theirs->Sector();
    if (theirSector.BufIsNull(source)) {
      if (ownSector.BufIsNull(record)) continue;
      data.MarkRecordModified(record);
      ownSector.BufClear(record);
    } else {
      const std::string text = theirSector.GetBufString(source);
      if (!ownSector.BufIsNull(record) && ownSector.GetBufString(record) == text) continue;
      // Marked before the write, so that the old image keeps the values before it.
      if (data.UpdateStatusOf(record) == usUnmodified) data.MarkRecordModified(record);
      ownSector.SetBufString(record, text);
    }
    if (part.Role < 3) changed = true;
  }
  return changed;
}

bool TSynchronizationManager::FindInCachedLayer(const Ref<ILayer>& target, const std::string& key,
                                                const std::vector<TReferencePart>& parts,
                                                const TXmlElement& element, std::string& context,
                                                TRecordBuffer& found) {
  context.clear();
  found = nullptr;
  std::vector<std::pair<std::string, std::string>> wanted;  // target field, value
  for (const std::string& name : HeaderReferencePartNames(target))
    for (const TReferencePart& part : parts) {
      if ((part.Role != 1 && part.Role != 2) || !Text::SameText(part.LinkedName, name) ||
          !element.HasAttribute(part.FieldName))
        continue;
      const std::string value = WithoutLineBreaks(element.GetAttribute(part.FieldName));
      wanted.emplace_back(part.LinkedName, value);
      if (!context.empty()) context += ",";
      context += part.LinkedName + "=" + value;
      break;
    }
  TStaticSet& data = *target->GetData();
  for (TRecordBuffer record : KeyIndexOf(target).Matches(key)) {
    bool match = true;
    for (const auto& [name, value] : wanted) {
      TField* field = data.FindField(name);
      if (!field || !field->Sector() ||
          WithoutLineBreaks(field->Sector()->GetBufString(record)) != value) {
        match = false;
        break;
      }
    }
    if (match) {
      found = record;
      return true;
    }
  }
  return false;
}
