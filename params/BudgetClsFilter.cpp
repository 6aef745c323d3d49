#include "params/BudgetClsFilter.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsDefs.h"
#include "params/LayerFieldParams.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/Controller.h"
#include "platform/events/DetailRefFieldInfo.h"
#include "platform/events/Logging.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"

using Uparamvalues::ParamOf;

namespace Ubudgetclsfilter {

namespace {

//! The in-memory filter of a layer's loaded records by its restriction variables.
constexpr const char* kApplyRestrictions = TLayerFilterController::RegisteredName;
//! Field types of details; roles a detail computes.
constexpr int kDetailType = 14, kDetailByFieldType = 19;
constexpr int kDereferencedRole = 4, kComputedRole = 5;
//! Headers checked together, and the records whose link values go into one list of a detail's
//! select: the detail's filter in memory holds the list as a chain of equalities, no deeper than
//! the expression parser's 256 levels.
constexpr size_t kHeadersPerCheck = 128, kRecordsPerDetail = 128;

std::string OperatorOf(const std::string& name) {
  return name + ".Ограничение";
}

Ref<IVariables> CopyOf(const Ref<IVariables>& source) {
  Ref<IVariables> copy = CoVariables::Create();
  if (source) copy->AddAll(source);
  return copy;
}

//! A layer made by alias and opened with `context` (nil: none), customized when it has no fields.
Ref<TLayer> OpenedLayer(TLayersManager& manager, const std::string& alias,
                        const Ref<IVariables>& context, uint8_t options = 0) {
  Ref<ILayer> made = manager.CreateLayer(Variant(alias), options);
  Ref<TLayer> layer(dynamic_cast<TLayer*>(made.get()));
  if (!layer) throw EBaseException("Не удалось открыть слой " + alias);
  if (layer->GetData()->FieldCount() == 0) layer->Customize(1);
  layer->Open(context ? Ref<IInterface>(context) : nullptr, false);
  return layer;
}

//! Finalizes a layer made here however the work ends.
struct TLayerEnd {
  Ref<ILayer> Layer;
  ~TLayerEnd() {
    if (Layer) Layer->Finalize();
  }
};

std::string TextOf(TStaticSet& data, const char* field) {
  TField* f = data.FindField(field);
  return f && !f->IsNull() ? Text::Trim(f->AsString()) : std::string();
}

//! The replacements that apply in the form context `formContext`: those of no context and those
//! of this one.
std::vector<TReplacement> LoadReplacements(TLayersManager& manager,
                                           const std::string& formContext) {
  Ref<TLayer> layer = OpenedLayer(manager, kReplacementsAlias, nullptr);
  TLayerEnd end{Ref<ILayer>(layer)};
  std::vector<TReplacement> result;
  TStaticSet& data = *layer->GetData();
  for (data.First(); !data.Eof(); data.Next()) {
    const std::string context = TextOf(data, "Контекст");
    if (!context.empty() && context != formContext) continue;
    result.push_back(
        {TextOf(data, "АлиасСлоя"), TextOf(data, "ИмяПоля"), TextOf(data, "ИмяПоляЗам")});
  }
  std::stable_sort(result.begin(), result.end(),
                   [](const TReplacement& a, const TReplacement& b) { return a.Alias < b.Alias; });
  return result;
}

}  // namespace

void THeaderFilter::ReadConditions(const Ref<IVariables>& context) {
  conditions_ = CoVariables::Create();
  fields_.clear();
  replaced_ = false;
  const std::string prefix = std::string(kFieldPrefix) + ".";
  for (int i = 0; context && i < context->Count(); ++i) {
    const std::string name = context->GetName(i);
    if (!Text::StartsText(prefix, name)) continue;
    const std::string rest = name.substr(prefix.size());
    // A field's value and its operator variable keep their pairing under "$Layer.".
    if (rest.find('.') == std::string::npos) fields_.emplace_back(rest, "");
    conditions_->SetValue("$Layer." + rest, context->GetValueByIndex(i));
  }
}

void THeaderFilter::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ОписаниеПередачи"});
  Ref<IAssignParamsEvent> event = params->Get_AsItf<IAssignParamsEvent>("ОписаниеПередачи");
  Ref<IVariables> receiver = event ? Supports<IVariables>(event->Get_Receiver()) : nullptr;
  if (receiver && conditions_) receiver->AddAll(conditions_);
}

void THeaderFilter::ApplyReplacements() {
  Ref<IVariables> replaced = CoVariables::Create();
  for (const auto& [name, replacement] : fields_) {
    if (replacement == "-") continue;
    const std::string target = replacement.empty() ? name : replacement;
    for (const auto& [from, to] :
         {std::pair{"$Layer." + name, "$Layer." + target},
          std::pair{OperatorOf("$Layer." + name), OperatorOf("$Layer." + target)}})
      if (conditions_->Exists(from)) replaced->SetValue(to, conditions_->GetValue(from));
  }
  conditions_ = replaced;
}

bool THeaderFilter::FilteredDetailPasses(const std::string& name, const Ref<ILayer>& layer) {
  Ref<ILayer> detail = FilteredDetail(name, layer, nullptr);
  return detail && !detail->GetData()->IsEmpty();
}

Ref<ILayer> THeaderFilter::FilteredDetail(const std::string& name, const Ref<ILayer>& layer,
                                          const Ref<IController>& linkHook) {
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  if (fields->Find(name) &&
      (fields->FieldType() == kDetailType || fields->FieldType() == kDetailByFieldType)) {
    std::string source = fields->ClsName();
    if (fields->FieldType() == kDetailByFieldType)
      source = TextOf(*layer->GetData(), source.c_str());
    for (const TReplacement& r : replacements_) {
      if (!Text::SameText(r.Alias, source)) continue;
      for (auto& [field, replacement] : fields_)
        if (Text::SameText(field, r.Field)) {
          replacement = r.Replacement;
          replaced_ = true;
        }
    }
  }
  const Ref<IVariables> before = conditions_;
  const bool replacing = replaced_;
  // The names of this source go back to their own once the detail is checked.
  struct TRestore {
    THeaderFilter& Filter;
    bool Replacing;
    Ref<IVariables> Before;
    ~TRestore() {
      if (!Replacing) return;
      for (auto& entry : Filter.fields_) entry.second.clear();
      Filter.conditions_ = Before;
      Filter.replaced_ = false;
    }
  } restore{*this, replacing, before};
  if (replacing) ApplyReplacements();

  // While the detail is made the layer hands it the conditions through this filter.
  Ref<IConnectionPoints> events = Supports<IConnectionPoints>(layer);
  const Ref<IController> self(this);
  events->ConnectController("ПередачаПараметров", self);
  if (linkHook) events->ConnectController("СозданиеДетализации", linkHook);
  layer->SetLayerOptions(layer->GetLayerOptions() | 1);
  auto disconnect = [&] {
    layer->SetLayerOptions(layer->GetLayerOptions() & ~1);
    if (linkHook) events->DisconnectController("СозданиеДетализации", linkHook);
    events->DisconnectController("ПередачаПараметров", self);
  };
  Ref<ILayer> detail;
  try {
    detail = layer->GetDetail(name, 0, false);
  } catch (...) {
    disconnect();
    throw;
  }
  disconnect();

  if (!detail || detail->GetData()->IsEmpty()) return detail;
  Ref<IVariables> context = detail->GetContextParams();
  context->AddAll(conditions_);
  context->Delete("$Filter.ОтключитьПостФильтрацию");
  Ucontrollersitf::CreateController(kApplyRestrictions)
      ->Perform(TParamValues::Create({{"Layer", Variant(Ref<IInterface>(detail))}}));
  if (detail->GetData()->IsEmpty()) return detail;
  // A condition the detail cannot hold (a field it lacks or computes) fails every header.
  Ref<ILayerFieldsDescription> detailFields = detail->GetDescription()->GetFieldsDescription();
  for (const auto& [field, replacement] : fields_) {
    if (replacement == "-") continue;
    const std::string target = replacement.empty() ? field : replacement;
    if (!detailFields->Find(target)) return nullptr;
    const int role = detailFields->FieldRole();
    if (role == kDereferencedRole || role == kComputedRole) return nullptr;
  }
  return detail;
}

bool THeaderFilter::DetailPasses(const std::string& path, const Ref<ILayer>& layer) {
  const size_t dot = path.find('.');
  if (dot == std::string::npos) return FilteredDetailPasses(path, layer);
  Ref<ILayer> detail = layer->GetDetail(path.substr(0, dot), 0, false);
  if (!detail) return false;
  const std::string rest = path.substr(dot + 1);
  TStaticSet& data = *detail->GetData();
  for (data.First(); !data.Eof(); data.Next())
    if (DetailPasses(rest, detail)) return true;
  return false;
}

std::vector<int> THeaderFilter::PassingRecords(const std::string& path, const Ref<ILayer>& layer,
                                               const std::vector<int>& records) {
  const size_t dot = path.find('.');
  const std::string name = path.substr(0, dot);
  const std::string rest = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  TStaticSet& data = *layer->GetData();
  std::vector<int> passing;

  // The link of a detail of one fixed layer: the detail's fields that take a header field's
  // value. A detail whose layer a record names, or one no header field restricts, is made per
  // record as before.
  std::vector<std::pair<std::string, std::string>> keys;  // the detail's field, the header's
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  auto* owner = dynamic_cast<TLayer*>(layer.get());
  if (owner && fields->Find(name) && fields->FieldType() == kDetailType)
    if (Ref<IList> links = owner->GetDetailLink(name))
      for (int i = 0; i < links->Size(); ++i) {
        auto* link = dynamic_cast<TDetailRefFieldInfo*>(links->Get(i).get());
        if (link && link->GetRestricting() && link->GetSource() == rfsHeaderField)
          keys.emplace_back(link->GetDetailFieldName(), link->GetValue());
      }

  // Records whose link values are whole numbers are grouped by what else of the record the
  // detail's opening takes (an empty fund-holder account, the budget): one group, one detail.
  std::map<std::vector<int64_t>, std::vector<int>> groups;
  std::unordered_map<int, std::vector<int64_t>> linkOf;
  std::vector<int> alone;
  TField* fuid = data.FindField("FUID");
  TField* budget = data.FindField("BudgetRef");
  for (const int record : records) {
    data.SetRecNo(record);
    std::vector<int64_t> values;
    for (const auto& key : keys) {
      TField* source = data.FindField(key.second);
      int64_t value = 0;
      if (!source || source->IsNull() || !TryStrToInt64(VarToStr(source->Value()), value)) break;
      values.push_back(value);
    }
    if (keys.empty() || values.size() != keys.size()) {
      alone.push_back(record);
      continue;
    }
    linkOf[record] = std::move(values);
    groups[{fuid && fuid->IsNull() ? 1 : 0, budget && !budget->IsNull() ? budget->AsInteger() : 0}]
        .push_back(record);
  }
  for (const int record : alone) {
    data.SetRecNo(record);
    if (DetailPasses(path, layer)) passing.push_back(record);
  }

  std::vector<std::vector<int>> slices;
  for (const auto& [shape, records] : groups)
    for (size_t from = 0; from < records.size(); from += kRecordsPerDetail)
      slices.emplace_back(records.begin() + from,
                          records.begin() + std::min(records.size(), from + kRecordsPerDetail));
  for (const std::vector<int>& group : slices) {
    // The detail is made for the group's first record; its link conditions then name the link
    // values of the whole group.
    std::vector<std::string> lists(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
      std::set<int64_t> distinct;
      for (const int record : group) distinct.insert(linkOf[record][k]);
      for (const int64_t value : distinct)
        lists[k] += (lists[k].empty() ? "" : ",") + std::to_string(value);
    }
    const Ref<IController> linkHook =
        MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
          if (!Text::SameText(params->Get_AsString("ИмяДетализации"), name)) return;
          Ref<IVariables> context = params->Get_AsItf<IVariables>("Контекст");
          if (!context) return;
          for (size_t k = 0; k < keys.size(); ++k) {
            context->SetValue("$Layer." + keys[k].first, Variant(lists[k]));
            context->SetValue(OperatorOf("$Layer." + keys[k].first), Variant("IN"));
          }
        });
    data.SetRecNo(group.front());
    Ref<ILayer> detail;
    if (rest.empty()) {
      detail = FilteredDetail(name, layer, linkHook);
    } else {
      Ref<IConnectionPoints> events = Supports<IConnectionPoints>(layer);
      events->ConnectController("СозданиеДетализации", linkHook);
      try {
        detail = layer->GetDetail(name, 0, false);
      } catch (...) {
        events->DisconnectController("СозданиеДетализации", linkHook);
        throw;
      }
      events->DisconnectController("СозданиеДетализации", linkHook);
    }
    if (!detail || detail->GetData()->IsEmpty()) continue;

    // Each row goes back to the records whose link values it holds.
    std::map<std::vector<int64_t>, std::vector<int>> recordsOf;
    for (const int record : group) recordsOf[linkOf[record]].push_back(record);
    TStaticSet& rows = *detail->GetData();
    std::vector<int> rowRecords;
    std::vector<std::vector<int64_t>> rowLinks;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::vector<int64_t> values;
      for (const auto& key : keys) {
        TField* field = rows.FindField(key.first);
        int64_t value = 0;
        if (!field || field->IsNull() || !TryStrToInt64(VarToStr(field->Value()), value)) break;
        values.push_back(value);
      }
      if (values.size() != keys.size()) continue;
      rowRecords.push_back(rows.RecNo());
      rowLinks.push_back(std::move(values));
    }
    std::set<int> passingRows;
    if (rest.empty())
      passingRows.insert(rowRecords.begin(), rowRecords.end());
    else
      for (const int row : PassingRecords(rest, detail, rowRecords)) passingRows.insert(row);
    std::set<int> passed;
    for (size_t i = 0; i < rowRecords.size(); ++i) {
      if (!passingRows.count(rowRecords[i])) continue;
      auto found = recordsOf.find(rowLinks[i]);
      if (found != recordsOf.end()) passed.insert(found->second.begin(), found->second.end());
    }
    passing.insert(passing.end(), passed.begin(), passed.end());
  }
  return passing;
}

bool THeaderFilter::Run(const Ref<ILayer>& header) {
  Ref<IVariables> context = header->GetContextParams();
  Ref<TStaticSet> data = header->GetData();
  if (!context || !data || !context->Exists(kFilterVar)) return true;
  const Variant on = context->GetValue(kFilterVar);
  if (on.IsClear() || !VariantToBool(on) || data->IsEmpty()) return true;
  const std::string path =
      context->Exists(kPathVar) ? Text::Trim(VarToStr(context->GetValue(kPathVar))) : "";
  if (path.empty()) return true;
  ReadConditions(context);
  if (conditions_->Count() == 0) return true;

  TLayersManager* manager = header->GetLayersManager();
  if (!manager) manager = GetLayersManager();
  if (!manager) throw EBaseException("не могу получить менеждер слоев");
  const std::string formContext =
      context->Exists(kFormContextVar) ? VarToStr(context->GetValue(kFormContextVar)) : "";
  replacements_ = LoadReplacements(*manager, formContext);

  Ref<IHostProgress> progress = Supports<IHostProgress>(Uprojectutils::GetHostProgress());
  if (progress) progress->Start(kProgressText);
  struct TFinish {
    Ref<IHostProgress> Progress;
    TStaticSet& Data;
    ~TFinish() {
      Data.EndUpdate();
      if (Progress) Progress->Finish();
    }
  } finish{progress, *data};
  data->BeginUpdate();

  // The headers are opened once more, all in one select, under the header's context without the
  // switch (so that opening them does not start another filter); the details are made from that
  // copy, so the caller's layer keeps its own details as they were. Opening every header alone
  // cost a select and a layer each: a quarter of the filter's selects.
  Ref<IVariables> opening = CopyOf(context);
  opening->Delete(kFilterVar);
  Ref<ILayer> made = manager->CreateLayer(Variant(header->GetDescription()->Alias()));
  TLayerEnd end{made};
  made->SetEntityManager(header->GetEntityManager());
  auto* copy = dynamic_cast<TLayer*>(made.get());
  if (!copy) throw EInvalidCast();
  if (copy->GetData()->FieldCount() == 0) copy->Customize(1);
  copy->Open(Ref<IInterface>(opening), false);
  TStaticSet& copied = *copy->GetData();
  std::unordered_map<int64_t, int> positions;
  if (TField* copiedId = copied.FindField("ID"))
    for (copied.First(); !copied.Eof(); copied.Next())
      if (!copiedId->IsNull()) positions.emplace(copiedId->AsInteger(), copied.RecNo());

  // The failing headers are only noted while the loop runs: the set is not touched until every
  // header passed its check, so a cancel or an error leaves it as it was. The headers are
  // checked in groups: one detail per level holds the rows of a group's headers, where a detail
  // per header cost a select each that read all rows of the detail's layer.
  std::set<int64_t> failing;
  std::vector<int> group;
  std::vector<int64_t> groupIds;
  auto check = [&] {
    const std::vector<int> passing = PassingRecords(path, made, group);
    const std::set<int> passed(passing.begin(), passing.end());
    for (size_t i = 0; i < group.size(); ++i)
      if (!passed.count(group[i])) failing.insert(groupIds[i]);
    // These headers' details are not needed again.
    copy->CloseDetails();
    group.clear();
    groupIds.clear();
  };
  const int count = data->RecordCount();
  int position = 0;
  for (data->First(); !data->Eof(); data->Next()) {
    ++position;
    if (progress) {
      progress->SetPosition(position, count);
      if (progress->CancelRequested()) {
        Ulogging::Log(kCancelledText);
        return false;
      }
    }
    const Variant id = data->FieldByName("ID")->Value();
    // A header the select does not give (one not saved yet) has no details to pass.
    auto found = id.IsClear() ? positions.end() : positions.find(id.AsInteger());
    if (found != positions.end()) {
      group.push_back(found->second);
      groupIds.push_back(id.AsInteger());
      if (group.size() == kHeadersPerCheck) check();
    } else if (!id.IsClear()) {
      failing.insert(id.AsInteger());
    }
  }
  if (!group.empty()) check();
  if (failing.empty()) return true;
  // The failing headers leave the loaded set without entries in its change log.
  struct TPick {
    const std::set<int64_t>* Ids;
    static void Accept(void* self, TStaticSet& set, bool& accept) {
      TField* id = set.FindField("ID");
      accept = id && !id->IsNull() && static_cast<TPick*>(self)->Ids->count(id->AsInteger()) > 0;
    }
  } pick{&failing};
  // The view put back below holds the record handler of before; the handle then finds the slot
  // no longer its own and leaves it.
  THookHandle picking;
  data->PushView();
  try {
    data->SetFilter("");
    picking = Udatasethooks::ConnectFilterRecord(*data, {&TPick::Accept, &pick});
    data->SetFiltered(true);
    data->Clear();
  } catch (...) {
    data->PopView();
    throw;
  }
  data->PopView();
  return true;
}

}  // namespace Ubudgetclsfilter

using namespace Ubudgetclsfilter;

namespace {

std::string TextOfParam(const Ref<IParamValues>& params, const char* name) {
  return params->Exists(name) ? VarToStr(params->Get_Value(name)) : std::string();
}

}  // namespace

void TAddBudgetClsParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"КоллекцияПараметров", "ПутьКДетализации"});
  Ref<IConstraintParams> collection = params->Get_AsItf<IConstraintParams>("КоллекцияПараметров");
  if (!collection) throw EInvalidCast();
  collection->DeleteParam(kFilterVar);
  Ref<IParamDescription> filter = Uconstraintparams::CreateParamByDescription(nullptr, kFilterKind);
  if (!filter) return;
  filter->Initialize(Variant::Null());
  filter->GetContext()->SetValue("Контекст", Variant(TextOfParam(params, "Контекст")));
  filter->GetContext()->SetValue("ПутьКДетализации",
                                 Variant(TextOfParam(params, "ПутьКДетализации")));
  filter->SetLevel(0);
  filter->SetHasSubParams(true);
  collection->AddParam(filter);
}

void TInitBudgetClsParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> filter = ParamOf(params);
  Ref<IList> children = filter->GetChildList();
  if (children && children->Size() > 0) return;
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException(ClassName(), "не могу получить менеждер слоев", "Perform");
  Ref<IVariables> context = filter->GetContext();
  Ref<IVariables> opening = CoVariables::Create();
  opening->SetValue("$Layer.Контекст",
                    context->Exists("Контекст") ? context->GetValue("Контекст") : Variant(""));
  Ref<TLayer> list = OpenedLayer(*manager, kFieldsAlias, opening, 1);
  TLayerEnd listEnd{Ref<ILayer>(list)};
  std::vector<std::pair<std::string, std::string>> rows;
  TStaticSet& data = *list->GetData();
  for (data.First(); !data.Eof(); data.Next())
    rows.emplace_back(TextOf(data, "АлиасСлоя"), TextOf(data, "ИмяПоля"));
  // Last alias first, and within an alias last field first.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a > b; });

  Ulayerfieldparams::TFieldSwitches all;
  all.References = all.NonKeys = all.Details = all.Calculated = all.Dereferenced = true;
  all.ActivateHidden = true;
  std::string previous;
  Ref<ILayer> layer;
  for (const auto& [alias, field] : rows) {
    if (!layer || alias != previous) {
      layer = manager->CreateLayer(Variant(alias));
      layer->SetLayerOptions(0);
      manager->AppliedTypes().ApplyAppliedTypes(*layer->GetDescription(), "-1");
      context->SetValue("LayerID", Variant(layer->LayerID()));
      context->SetValue("Layer", Variant(Ref<IInterface>(layer)));
      previous = alias;
    }
    Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
    if (!fields->Find(field))
      throw EBaseException("TInitBudgetClsParamController: Не найдено поле " + field + " в слое " +
                           alias);
    try {
      Ulayerfieldparams::AddLayerFieldParam(filter, fields->GetCurrentField(), kFieldPrefix, layer,
                                            all);
    } catch (const std::exception& error) {
      throw EBaseException("TInitBudgetClsParamController: ошибка при добавлении параметра " +
                           field + "\r\n" + error.what());
    }
  }
}

void TGetBudgetClsParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> filter = ParamOf(params);
  if (filter->GetCheckState() == 0) return;
  Ref<IVariables> result = CoVariables::Create();
  Ref<IStringKeyMap> map = filter->GetChildMap();
  if (map)
    for (Ref<IStringIterator> it = map->KeyIterator(); it->HasNext();) {
      const std::string name = it->Next();
      if (!Text::StartsText(kFieldPrefix, name)) continue;
      Ref<IParamDescription> child = Supports<IParamDescription>(map->Get(name));
      if (Ref<IVariables> vars = child ? child->GetResult() : nullptr) result->AddAll(vars);
    }
  if (result->Count() == 0) return;
  Ref<IVariables> context = filter->GetContext();
  result->SetValue(kFilterVar, Variant(1));
  result->SetValue(kPathVar, context->Exists("ПутьКДетализации")
                                 ? context->GetValue("ПутьКДетализации")
                                 : Variant(""));
  result->SetValue(kFormContextVar,
                   context->Exists("Контекст") ? context->GetValue("Контекст") : Variant(""));
  params->Set_Value("Результат", Variant(Ref<IInterface>(result)));
}

void TDoBudgetClsParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> header = params->Get_AsItf<ILayer>("Слой");
  if (!header) throw EInvalidCast();
  // A run of its own for every call: a nested or second filter never sees this one's state.
  MakeRef<THeaderFilter>()->Run(header);
}
