#include "layer-controllers/LastNumberInLayer.h"

#include <algorithm>
#include <set>
#include <vector>

#include "layer-data/NaturalKeys.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/EventedObject.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SaveGuards.h"
#include "platform/sql/SqlScript.h"

namespace {

constexpr const char* kNumberCacheKey = "Номер";
//! The layer variable holding the confirmation of provisional numbers of a number field.
constexpr const char* kConfirmationVariable = "$LastNumber.Confirmation.";

std::string MissingFieldMessage(const std::string& name, const Ref<ILayer>& layer) {
  return "Поле \"" + name + "\" не найдено в слое " + LayerAliasOf(layer);
}

Ref<TQueryManager> QueryManagerOf(const Ref<ILayer>& layer) {
  auto* customizer = dynamic_cast<TLayerCustomizer*>(layer->GetCustomizer().get());
  Ref<TQueryManager> queryManager = customizer ? customizer->GetQueryManager() : nullptr;
  if (!queryManager)
    throw EBaseException(
        "TSetLastNumberInLayer.GetLastNumber: в Layer.Customizer.QueryManager требуется "
        "TQueryManager");
  return queryManager;
}

TStaticSet& DataOf(const Ref<ILayer>& layer) {
  Ref<TStaticSet> data = layer->GetData();
  if (!data)
    throw EBaseException("TSetLastNumberInLayer.Perform: в Layer.Data требуется TStaticSet");
  return *data;
}

std::vector<std::string> GroupFieldNames(const std::string& groupFields) {
  std::vector<std::string> names;
  for (const std::string& item : Text::CommaTextSplit(groupFields)) {
    std::string name = Text::Trim(item);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

//! A group field that restricts the current record's group.
struct TGroupTerm {
  std::string FieldName;
  std::string Column;
  bool IsText = false;
  Variant Value;
};

//! The restricting group fields of the current record: described (else the missing-field error),
//! of role 0, 1 or 2, and not null in the record.
std::vector<TGroupTerm> GroupTerms(const Ref<ILayer>& layer, const std::string& groupFields) {
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  TStaticSet& data = DataOf(layer);
  std::vector<TGroupTerm> terms;
  for (const std::string& name : GroupFieldNames(groupFields)) {
    if (!fields->Find(name)) throw EBaseException(MissingFieldMessage(name, layer));
    const int role = fields->FieldRole();
    if (role < 0 || role > 2) continue;
    TField* field = data.FindField(name);
    if (!field || field->IsNull()) continue;
    terms.push_back({name, fields->DBName(), Ulayerconst::IsStringFieldType(fields->FieldType()),
                     field->Value()});
  }
  return terms;
}

//! The stored maximum of the number column within the group: the group values are bound.
int64_t StoredMaximum(const Ref<ILayer>& layer, TQueryManager& queryManager,
                      const std::string& column, const std::vector<TGroupTerm>& terms) {
  TStaticSet& data = DataOf(layer);
  const std::string table = layer->GetDescription()->TableName();
  TSqlParams params;
  std::string sql = "select max(" + Usqlscript::CheckIdentifier(column) + ") as Res from " +
                    Usqlscript::CheckIdentifier(table);
  if (Ulayeritf::IsTableOfLayerDataClass(layer->GetDescription()->TableName())) {
    TField* layerRef = data.FindField("LayerRef");
    params.SetParam("pLayerRef", layerRef && !layerRef->IsNull() ? layerRef->Value()
                                                                 : Variant(layer->LayerID()));
    sql += " where (LayerRef=@pLayerRef)";
  } else {
    sql += " where (1=1)";
  }
  for (size_t i = 0; i < terms.size(); ++i) {
    const std::string param = "pGroup" + std::to_string(i);
    sql += " and (" + Usqlscript::CheckIdentifier(terms[i].Column) + " = @" + param + ")";
    params.SetParam(param, terms[i].IsText ? Variant(VarToStr(terms[i].Value)) : terms[i].Value);
  }
  Ref<TStaticSet> result = queryManager.OpenQuery(sql, params);
  if (!result || result->RecordCount() != 1) return 0;
  result->First();
  TField* res = result->Fields(0);
  return res->IsNull() ? 0 : res->AsLargeInt();
}

//! The largest number among the records in memory of the group, read from the record buffers
//! without moving the cursor. In browse mode every record of the data counts, whatever filter
//! or range the layer's data has (the view is restored afterwards); while a record is edited,
//! the records of the current view count.
int64_t MemoryMaximum(TStaticSet& data, const std::string& fieldName,
                      const std::vector<TGroupTerm>& terms) {
  TField* numberField = data.FieldByName(fieldName);
  const TSector* number = numberField->Sector();
  std::vector<std::pair<const TSector*, const Variant*>> keys;
  for (const TGroupTerm& term : terms)
    keys.emplace_back(data.FieldByName(term.FieldName)->Sector(), &term.Value);
  auto walk = [&] {
    int64_t maximum = 0;
    for (int i = 0; i < data.RecordCount(); ++i) {
      TRecordBuffer record = data.VisibleRecord(i);
      if (number->BufIsNull(record)) continue;
      const bool inGroup = std::all_of(keys.begin(), keys.end(), [&](const auto& key) {
        return !key.first->BufIsNull(record) &&
               data.CompareColumnValues(key.first->Kind(), key.first->GetBufVariant(record),
                                        *key.second) == 0;
      });
      if (inGroup) maximum = std::max(maximum, number->GetBufInteger(record));
    }
    return maximum;
  };
  if (data.State() != dsBrowse) return walk();
  const TRecordHandle position = data.GetBookmark();
  data.BeginUpdate();
  data.PushView();
  int64_t maximum = 0;
  try {
    data.ResetView(0x02 | 0x04 | 0x08);
    maximum = walk();
  } catch (...) {
    data.PopView();
    if (position && data.BookmarkValid(position)) data.GotoBookmark(position);
    data.EndUpdate();
    throw;
  }
  data.PopView();
  if (position && data.BookmarkValid(position)) data.GotoBookmark(position);
  data.EndUpdate();
  return maximum;
}

//! The number field's storage column (the missing-field error when it is not described).
std::string NumberColumn(const Ref<ILayer>& layer, const std::string& fieldName) {
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  if (!fields->Find(fieldName)) throw EBaseException(MissingFieldMessage(fieldName, layer));
  return fields->DBName();
}

//! Whether the query manager runs a unit of work (a save is writing).
bool InUnitOfWork(const Ref<ILayer>& layer) {
  auto* customizer = dynamic_cast<TLayerCustomizer*>(layer->GetCustomizer().get());
  Ref<TQueryManager> queryManager = customizer ? customizer->GetQueryManager() : nullptr;
  return queryManager && queryManager->UpdatesDepth() > 0;
}

//! Whether another stored record of the current record's group holds `number`.
bool NumberTakenByAnother(const Ref<ILayer>& layer, const std::string& fieldName,
                          const std::string& groupFields, int64_t number) {
  Ref<TQueryManager> queryManager = QueryManagerOf(layer);
  TStaticSet& data = DataOf(layer);
  const std::string column = NumberColumn(layer, fieldName);
  const std::vector<TGroupTerm> terms = GroupTerms(layer, groupFields);
  TSqlParams params;
  params.SetParam("pNumber", number);
  std::string sql = "select count(*) as Res from " +
                    Usqlscript::CheckIdentifier(layer->GetDescription()->TableName()) + " where (" +
                    Usqlscript::CheckIdentifier(column) + " = @pNumber)";
  if (TField* id = data.FindField("ID"); id && !id->IsNull()) {
    params.SetParam("pID", id->Value());
    sql += " and (ID <> @pID)";
  }
  if (Ulayeritf::IsTableOfLayerDataClass(layer->GetDescription()->TableName())) {
    TField* layerRef = data.FindField("LayerRef");
    params.SetParam("pLayerRef", layerRef && !layerRef->IsNull() ? layerRef->Value()
                                                                 : Variant(layer->LayerID()));
    sql += " and (LayerRef=@pLayerRef)";
  }
  for (size_t i = 0; i < terms.size(); ++i) {
    const std::string param = "pGroup" + std::to_string(i);
    sql += " and (" + Usqlscript::CheckIdentifier(terms[i].Column) + " = @" + param + ")";
    params.SetParam(param, terms[i].IsText ? Variant(VarToStr(terms[i].Value)) : terms[i].Value);
  }
  Ref<TStaticSet> result = queryManager->OpenQuery(sql, params);
  if (!result || result->RecordCount() != 1) return false;
  result->First();
  return !result->Fields(0)->IsNull() && result->Fields(0)->AsLargeInt() > 0;
}

//! The provisional numbers given to records of one layer outside a save, confirmed in the unit
//! of work of the layer's next save ("ДоСохраненияИзменений") and forgotten after a save that
//! committed ("ПослеСохраненияИзменений"). A failed save keeps them for the next attempt.
class TLastNumberConfirmation : public TBaseObject, public virtual IController {
 public:
  TLastNumberConfirmation(std::string fieldName, std::string groupFields)
      : fieldName_(std::move(fieldName)), groupFields_(std::move(groupFields)) {}

  void Remember(const Variant& id) {
    if (!id.IsNull() && !id.IsClear()) ids_.insert(id.AsInt64());
  }
  void Forget() { ids_.clear(); }

  //! Confirms every provisional number still in the layer's data.
  void Perform(const Ref<IParamValues>& params) override {
    Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
    if (!layer || ids_.empty()) return;
    TStaticSet& data = DataOf(layer);
    if (!data.Active() || !data.FindField("ID") || !data.FindField(fieldName_)) return;
    if (data.State() != dsBrowse) data.Post();
    const TRecordHandle position = data.GetBookmark();
    data.BeginUpdate();
    try {
      // Guards are taken in the order of their records' identifiers, the same in every save.
      for (const int64_t id : ids_) {
        if (!data.Locate("ID", Variant(id))) continue;
        TField* number = data.FieldByName(fieldName_);
        if (number->IsNull()) continue;
        Ulastnumber::TakeGroupGuard(layer, fieldName_, groupFields_);
        if (!NumberTakenByAnother(layer, fieldName_, groupFields_, number->AsLargeInt())) continue;
        // Another user stored this number meanwhile: the next free one of the group.
        const int64_t next =
            TSetLastNumberInLayer::GetLastNumber(layer, fieldName_, groupFields_) + 1;
        data.Edit();
        data.FieldByName(fieldName_)->SetAsLargeInt(next);
        data.Post();
      }
    } catch (...) {
      if (position && data.BookmarkValid(position)) data.GotoBookmark(position);
      data.EndUpdate();
      throw;
    }
    if (position && data.BookmarkValid(position)) data.GotoBookmark(position);
    data.EndUpdate();
  }

 private:
  std::string fieldName_;
  std::string groupFields_;
  // Record identifiers, in a fixed order.
  std::set<int64_t> ids_;
};

//! The confirmation of the layer's number field, connected to the layer's save on first use.
Ref<TLastNumberConfirmation> ConfirmationOf(const Ref<ILayer>& layer, const std::string& fieldName,
                                            const std::string& groupFields) {
  Ref<IObjectVariables> variables = Supports<IObjectVariables>(layer);
  Ref<IConnectionPoints> events = Supports<IConnectionPoints>(layer);
  if (!variables || !events) return nullptr;
  const std::string name =
      kConfirmationVariable + Text::UpperCase(fieldName) + "|" + Text::UpperCase(groupFields);
  if (variables->ObjectVariableExists(name)) {
    const Variant held = variables->GetObjectVariable(name);
    if (held.IsInterface())
      if (auto* confirmation = dynamic_cast<TLastNumberConfirmation*>(held.AsInterface().get()))
        return Ref<TLastNumberConfirmation>(confirmation);
  }
  Ref<TLastNumberConfirmation> confirmation =
      MakeRef<TLastNumberConfirmation>(fieldName, groupFields);
  events->ConnectController("ДоСохраненияИзменений", Ref<IController>(confirmation));
  // The forgetting listener holds the confirmation weakly: the layer's variable owns it.
  WeakRef<TLastNumberConfirmation> weak = confirmation;
  events->ConnectController(
      "ПослеСохраненияИзменений",
      Ref<IController>(MakeRef<TFunctionController>([weak](const Ref<IParamValues>&) {
        if (Ref<TLastNumberConfirmation> held = weak.Lock()) held->Forget();
      })));
  variables->SetObjectVariable(name, Variant(Ref<IInterface>(Ref<IController>(confirmation))));
  return confirmation;
}

//! Writes the current record's number (a record that was not being edited is posted).
void SetNumber(const Ref<ILayer>& layer, const std::string& fieldName, int64_t number) {
  TStaticSet& data = DataOf(layer);
  const bool browsing = data.State() == dsBrowse;
  if (browsing) data.Edit();
  data.FieldByName(fieldName)->SetAsLargeInt(number);
  if (browsing) data.Post();
}

//! Outside a save's unit of work a number is provisional: the layer's next save confirms it.
void RememberProvisional(const Ref<ILayer>& layer, const std::string& fieldName,
                         const std::string& groupFields) {
  if (InUnitOfWork(layer)) return;
  TField* id = DataOf(layer).FindField("ID");
  if (!id) return;
  if (Ref<TLastNumberConfirmation> confirmation = ConfirmationOf(layer, fieldName, groupFields))
    confirmation->Remember(id->Value());
}

}  // namespace

namespace Ulastnumber {

void TakeGroupGuard(const Ref<ILayer>& layer, const std::string& fieldName,
                    const std::string& groupFields) {
  Ref<TQueryManager> queryManager = QueryManagerOf(layer);
  if (queryManager->UpdatesDepth() <= 0) return;
  std::vector<std::string> values = {"LastNumber", Text::UpperCase(fieldName)};
  for (const TGroupTerm& term : GroupTerms(layer, groupFields)) {
    values.push_back(Text::UpperCase(term.FieldName));
    values.push_back(VarToStr(term.Value));
  }
  Usaveguards::TakeGuard(*queryManager, layer->LayerID(), Unaturalkeys::GuardKey(values));
}

}  // namespace Ulastnumber

int64_t TSetLastNumberInLayer::GetLastNumber(const Ref<ILayer>& layer, const std::string& fieldName,
                                             const std::string& groupFields) {
  Ref<TQueryManager> queryManager = QueryManagerOf(layer);
  const std::string column = NumberColumn(layer, fieldName);
  const std::vector<TGroupTerm> terms = GroupTerms(layer, groupFields);
  int64_t maximum = StoredMaximum(layer, *queryManager, column, terms);
  TStaticSet& data = DataOf(layer);
  if (data.RecordCount() > 1) maximum = std::max(maximum, MemoryMaximum(data, fieldName, terms));
  return maximum;
}

std::string TSetLastNumberInLayer::GroupKey(const Ref<ILayer>& layer,
                                            const std::string& groupFields) {
  TStaticSet& data = DataOf(layer);
  std::string key;
  for (const std::string& name : GroupFieldNames(groupFields))
    if (TField* field = data.FindField(name)) key += field->AsString() + ",";
  return GroupFieldNames(groupFields).empty() ? std::string(kNumberCacheKey) : key;
}

int64_t TSetLastNumberInLayer::GetNextNumber(const Ref<ILayer>& layer, const std::string& fieldName,
                                             std::map<std::string, int64_t>& cache,
                                             const std::string& groupFields) {
  const std::string key = GroupKey(layer, groupFields);
  auto found = cache.find(key);
  int64_t last = 0;
  if (found != cache.end()) {
    last = found->second;
  } else {
    Ulastnumber::TakeGroupGuard(layer, fieldName, groupFields);
    last = GetLastNumber(layer, fieldName, groupFields);
  }
  cache[key] = last + 1;
  return last + 1;
}

void TSetLastNumberInLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ИмяПоля"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer)
    throw EBaseException("TSetLastNumberInLayer.Perform: в Layer.Data требуется TStaticSet");
  const std::string fieldName = params->Get_AsString("ИмяПоля");
  const std::string groupFields = params->Get_AsString("ПоляОграничений");
  const int64_t multiplier = params->Get_AsInteger("Множитель");
  const bool everyRecord = params->Get_AsBoolean("ПроверитьВсеЗаписи");
  const bool shifted = multiplier != 0 && multiplier != 1;

  Ref<TStaticSet> dataRef = layer->GetData();
  if (!dataRef || !dataRef->Active() || dataRef->IsEmpty()) return;
  TStaticSet& data = *dataRef;
  if (!data.FindField(fieldName)) throw EBaseException(MissingFieldMessage(fieldName, layer));
  if (!data.FieldByName(fieldName)->IsNull() && !everyRecord) return;

  if (!everyRecord) {
    Ulastnumber::TakeGroupGuard(layer, fieldName, groupFields);
    const int64_t last = GetLastNumber(layer, fieldName, groupFields);
    SetNumber(layer, fieldName, shifted ? multiplier + last : last + 1);
    RememberProvisional(layer, fieldName, groupFields);
    return;
  }

  // Every record: the unnumbered records are collected first and numbered in the order of the
  // walk, so that a record that moves when posted is neither numbered twice nor skipped.
  if (data.State() != dsBrowse) data.Post();
  const TRecordHandle position = data.GetBookmark();
  data.PushView();
  data.BeginUpdate();
  auto restore = [&] {
    data.PopView();
    if (position && data.BookmarkValid(position)) data.GotoBookmark(position);
    data.EndUpdate();
  };
  try {
    data.ResetView(0x02 | 0x04 | 0x08);
    std::vector<TRecordHandle> unnumbered;
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName(fieldName)->IsNull()) unnumbered.push_back(data.GetBookmark());
    std::map<std::string, int64_t> cache;
    for (TRecordHandle record : unnumbered) {
      if (!data.BookmarkValid(record)) continue;
      data.GotoBookmark(record);
      if (!data.FieldByName(fieldName)->IsNull()) continue;
      const int64_t next = GetNextNumber(layer, fieldName, cache, groupFields);
      data.Edit();
      data.FieldByName(fieldName)->SetAsLargeInt(shifted ? multiplier + next - 1 : next);
      data.Post();
      RememberProvisional(layer, fieldName, groupFields);
    }
  } catch (...) {
    if (data.State() != dsBrowse) data.Cancel();
    restore();
    throw;
  }
  restore();
}
