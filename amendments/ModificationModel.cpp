/*
 * Opens registry layers by lists of identifiers and moves from one to the next: from requests to
 * their operations and on to the layer rows that carry them, or back from rows to operations,
 * requests and amendments. Identifiers gathered from one layer become an "in" restriction on the
 * next opening, which OpenInBatches splits when the list is long. The Perform methods wrap these
 * steps for callers that pass a parameter set: they read restriction variables from it and replace
 * the rows of the layer under "Слой", or of a new one where that is allowed. Layers come from the
 * shared layers manager, which has to exist first.
 */
#include "amendments/ModificationModel.h"

#include "amendments/OperationControllers.h"
#include "controllers/VariablesObject.h"

#include "layer-data/LayerDataAccess.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"

#include <set>

namespace {

constexpr const char* kNoVersionRestriction = "$Version.ВыбратьБезОграничений";
// Added to the name of a field variable to form the variable that holds its comparison:
// "$Layer.ИД" gives "$Layer.ИД.Ограничение", set to "in" for a list.
constexpr const char* kRestrictionSuffix = ".Ограничение";

// Raises rather than returning null, so callers can use the reference directly.
// LayerHasModifications turns that exception into the answer false.
TLayersManager& Manager() {
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException("Реестр поправок: нет менеджера слоёв");
  return *manager;
}

//! The run-time layer behind an interface (every layer the manager makes is one).
TLayer& RunTime(const Ref<ILayer>& layer) {
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  if (!runtime) throw EBaseException("Реестр поправок: слой не является слоем данных");
  return *runtime;
}

//! The non-empty items of a comma text, trimmed.
std::vector<std::string> SplitIDs(const std::string& text) {
  std::vector<std::string> ids;
  for (const std::string& item : Text::CommaTextSplit(text)) {
    const std::string trimmed = Text::Trim(item);
    if (!trimmed.empty()) ids.push_back(trimmed);
  }
  return ids;
}

// Joins a half-open range, so "5" and "7" give "5,7". The comma depends on text already being
// there, so the items have to be non-empty, as SplitIDs and DistinctValues make them.
std::string JoinIDs(std::vector<std::string>::const_iterator begin,
                    std::vector<std::string>::const_iterator end) {
  std::string text;
  for (auto it = begin; it != end; ++it) text += (text.empty() ? "" : ",") + *it;
  return text;
}

//! The text of a variable ("" when absent or empty).
std::string VarText(const Ref<IVariables>& vars, const std::string& name) {
  if (!vars || !vars->Exists(name)) return {};
  const Variant value = vars->GetValue(name);
  return value.IsClear() ? std::string() : value.AsString();
}

//! Opens `result` (a layer of `alias` made with `options`) on `vars` with `variable` = the IDs:
//! at once when they fit one batch, else batch by batch, in list order, through a second layer
//! of the alias whose rows are appended to the result without pending changes. No IDs: opened
//! on `vars` as they are.
void OpenInBatches(const Ref<ILayer>& result, const std::string& alias, uint8_t options,
                   const std::string& variable, const std::vector<std::string>& ids,
                   const Ref<IVariables>& vars, size_t batch) {
  // An empty list also takes this branch and leaves the variable unset, so the opening is not
  // limited by identifiers. Callers for whom no identifiers means no rows must open the layer
  // empty themselves.
  if (ids.size() <= batch) {
    if (!ids.empty()) vars->SetValue(variable, Variant(JoinIDs(ids.begin(), ids.end())));
    RunTime(result).Open(Ref<IInterface>(vars));
    return;
  }
  Ref<ILayer> worker = Manager().CreateLayer(Variant(alias), options);
  // Opens the result without rows so that its data set is ready to take the batches.
  result->OpenEmpty();
  Ref<TStaticSet> target = result->GetData();
  // With 600 identifiers and a batch of 256 there are three openings, of 256, 256 and 88; the
  // minimum below keeps the last one inside the list. The variable is overwritten on each pass, so
  // vars should be a set the caller can let change.
  for (size_t from = 0; from < ids.size(); from += batch) {
    const auto begin = ids.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + batch));
    vars->SetValue(variable, Variant(JoinIDs(begin, end)));
    RunTime(worker).Open(Ref<IInterface>(vars));
    target->PumpData(*worker->GetData(), usUnmodified);
  }
  target->First();
  // The result carries the context of the whole list, as one opening would.
  vars->SetValue(variable, Variant(JoinIDs(ids.begin(), ids.end())));
  Ref<IVariables> context = result->GetContextParams();
  context->AddAll(vars);
}

//! Opens a register layer on its "ИД" values (none: empty), 256 at a time.
Ref<ILayer> OpenByIDs(const std::string& alias, const std::vector<std::string>& ids) {
  Ref<ILayer> layer = Manager().CreateLayer(Variant(alias), 0);
  // Without this branch OpenInBatches would open the register with an "in" comparison and no list
  // to compare with.
  if (ids.empty()) {
    layer->OpenEmpty();
    return layer;
  }
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue(std::string("$Layer.ИД") + kRestrictionSuffix, Variant("in"));
  OpenInBatches(layer, alias, 0, "$Layer.ИД", ids, vars, Umodificationmodel::kRegisterBatch);
  return layer;
}

Ref<IVariables> GivenVariables(const Ref<IParamValues>& params, const std::string& name) {
  return Umodificationmodel::RestrictionsParam(params, name);
}

//! "Слой" of a controller's parameters (nil when not given).
Ref<ILayer> GivenLayer(const Ref<IParamValues>& params) {
  // A value that is not a layer gives nil just like a missing one. The caller decides what that
  // means: TGetRequests and TGetRequestsOperations make a new layer, TGetRequestsContent raises.
  if (!params->Exists("Слой")) return nullptr;
  const Variant value = params->Get_Value("Слой");
  return value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr;
}

//! Replaces the rows of `layer` by those of `source` (without pending changes) and adds the
//! source's context to the layer's.
void TakeRows(const Ref<ILayer>& layer, const Ref<ILayer>& source) {
  Ref<TStaticSet> data = layer->GetData();
  // The data set has to be open before its rows can be cleared and replaced; a layer that is
  // already open keeps its context and has the source's added below.
  if (!data->Active()) layer->OpenEmpty();
  data->Clear();
  data->PumpData(*source->GetData(), usUnmodified);
  data->First();
  layer->GetContextParams()->AddAll(source->GetContextParams());
}

//! The requests and their operations that the two restriction sets of a controller choose;
//! raises naming the controller when neither is given.
Ref<ILayer> ChosenOperations(const std::string& controller, const Ref<IParamValues>& params) {
  Ref<IVariables> requestRestrictions = GivenVariables(params, "ПараметрыОграниченийЗаявок");
  Ref<IVariables> operationRestrictions = GivenVariables(params, "ПараметрыОграниченийОпераций");
  if (!requestRestrictions && !operationRestrictions)
    throw EBaseException(controller +
                         ": нужно задать параметры ограничений для заявок или для операций");
  // With operation restrictions alone this receives null and opens the requests without a caller's
  // restriction; the operations are then narrowed in the next step.
  Ref<ILayer> requests = Umodificationmodel::OpenRequests(requestRestrictions);
  return Umodificationmodel::OpenOperationsOfRequests(requests, operationRestrictions);
}

}  // namespace

namespace Umodificationmodel {

// Null stands for "not given", whether the parameter is missing or of another kind. A variables
// object is returned itself, not copied, which is why the opening functions merge it into a fresh
// set instead of writing to it.
Ref<IVariables> RestrictionsParam(const Ref<IParamValues>& params, const std::string& name) {
  if (!params || !params->Exists(name)) return nullptr;
  const Variant value = params->Get_Value(name);
  if (!value.IsInterface()) return nullptr;
  if (Ref<IVariables> vars = Supports<IVariables>(value.AsInterface())) return vars;
  // A script's variables object reaches a controller as a parameter set.
  if (Ref<IParamValues> given = Supports<IParamValues>(value.AsInterface()))
    return Uvariablesobject::ParamValuesToVariables(given, nullptr);
  return nullptr;
}

// Values come back trimmed, in order of first appearance: "7", " 7", an empty value and "3" give
// "7" and "3". A missing field or a closed data set gives an empty list. The set answers whether a
// text was met before, the vector keeps the order.
std::vector<std::string> DistinctValues(TStaticSet& data, const std::string& field) {
  std::vector<std::string> values;
  TField* column = data.FindField(field);
  if (!column || !data.Active()) return values;
  std::set<std::string> seen;
  const TRecordHandle position = data.GetBookmark();
  // Keeps attached controls from following the walk through the rows; both the normal path and the
  // catch switch them back on.
  data.DisableControls();
  try {
    for (data.First(); !data.Eof(); data.Next()) {
      if (column->IsNull()) continue;
      const std::string text = Text::Trim(column->AsString());
      if (!text.empty() && seen.insert(text).second) values.push_back(text);
    }
  } catch (...) {
    data.EnableControls();
    throw;
  }
  // The bookmark is checked because a data set without rows may have no position to return to.
  if (position && data.BookmarkValid(position)) data.GotoBookmark(position);
  data.EnableControls();
  return values;
}

// Answers true when the layer's table has at least one row of its data layer with UpdateGroupIndex
// filled. Two cases are settled without a query: the table "CalcData" counts as amended, and a
// table that is not of a layer data class does not. False can therefore also mean that the check
// failed, and then the log holds the reason.
bool LayerHasModifications(int layerID) {
  try {
    TLayersManager& manager = Manager();
    Ref<ILayer> layer = manager.CreateLayer(Variant(layerID));
    Ref<ILayerDescription> description = layer->GetDescription();
    if (!description) return false;
    const std::string table = description->TableName();
    if (Text::SameText(table, "CalcData")) return true;
    if (!Ulayeritf::IsTableOfLayerDataClass(table)) return false;
    // The table name goes into the text of the select: only a plain identifier does.
    Usqlscript::CheckIdentifier(table);
    // A missing access object or query manager ends in the same exception, which the catch below
    // logs and answers with false.
    TLayerDataAccess* access = manager.GetLayerAccessForLayer(layer);
    TQueryManager* queryManager = access ? access->QueryManager() : nullptr;
    if (!queryManager) throw EBaseException("нет менеджера запросов");
    Ref<TStaticSet> count = MakeRef<TStaticSet>();
    count->SetQueryManager(Ref<IInterface>(queryManager));
    count->SetSQL(
        "[PumpData]{\r\n/*Проверка наличия поправок в слое*/\r\n SELECT count(*) as cnt FROM " +
        table + "\r\n   WHERE LAYERREF=@pLayerID AND UpdateGroupIndex IS NOT NULL\r\n}");
    // Rows are counted by the data layer identifier from the description, not by the layerID
    // argument.
    count->SetParam("pLayerID", Variant(description->DataLayerID()));
    count->Open();
    TField* cnt = count->FindField("cnt");
    return cnt && !cnt->IsNull() && cnt->AsInteger() > 0;
  } catch (const std::exception& e) {
    // Callers rely on an answer; the reason a layer reads as one without amendments is kept.
    Ulogging::Log("LayerHasModifications: слой " + std::to_string(layerID) +
                  " считается слоем без поправок: " + e.what());
    return false;
  }
}

Ref<ILayer> OpenRequests(const Ref<IVariables>& restrictions) {
  Ref<ILayer> result = Manager().CreateLayer(Variant(kRequestsAlias), 1);
  const std::vector<std::string> ids = SplitIDs(VarText(restrictions, "$Layer.ИД"));
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue(kNoVersionRestriction, Variant(1));
  if (restrictions) vars->AddAll(restrictions);
  // Set after the caller's restrictions are merged in, so that a list of identifiers is compared
  // with "in" whatever comparison the caller gave. Without identifiers the caller's own comparison
  // stays.
  if (!ids.empty()) vars->SetValue(std::string("$Layer.ИД") + kRestrictionSuffix, Variant("in"));
  OpenInBatches(result, kRequestsAlias, 1, "$Layer.ИД", ids, vars, kRegisterBatch);
  return result;
}

// Raises when the register has no such amendment, so a caller that gets a layer back can rely on
// it having a row.
Ref<ILayer> OpenAmendment(int amendment) {
  Ref<ILayer> amendments = OpenByIDs(kAmendmentsAlias, {std::to_string(amendment)});
  if (amendments->GetData()->RecordCount() == 0)
    throw EBaseException("поправки " + std::to_string(amendment) + " нет");
  return amendments;
}

Ref<ILayer> OpenOperationsOfRequests(const Ref<ILayer>& requests,
                                     const Ref<IVariables>& restrictions) {
  Ref<ILayer> result = Manager().CreateLayer(Variant(kOperationsAlias), 1);
  std::vector<std::string> ids;
  // A list in the restrictions takes precedence over the rows of requests, even when it is empty:
  // the variable's presence decides, and an empty one leads to an empty result.
  if (restrictions && restrictions->Exists("$Layer.Заявка_ИД")) {
    ids = SplitIDs(VarText(restrictions, "$Layer.Заявка_ИД"));
  } else if (requests && requests->GetData() && requests->GetData()->Active()) {
    TStaticSet& data = *requests->GetData();
    if (TField* id = data.FindField("ИД")) {
      const TRecordHandle position = data.GetBookmark();
      data.DisableControls();
      for (data.First(); !data.Eof(); data.Next())
        if (!id->IsNull() && !Text::Trim(id->AsString()).empty())
          ids.push_back(Text::Trim(id->AsString()));
      if (position && data.BookmarkValid(position)) data.GotoBookmark(position);
      data.EnableControls();
    }
  }
  // An empty list passed on would open the operations without a limit by request, so no requests
  // has to give no operations here.
  if (ids.empty()) {
    result->OpenEmpty();
    return result;
  }
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue(kNoVersionRestriction, Variant(1));
  if (restrictions) vars->AddAll(restrictions);
  vars->SetValue(std::string("$Layer.Заявка_ИД") + kRestrictionSuffix, Variant("in"));
  OpenInBatches(result, kOperationsAlias, 1, "$Layer.Заявка_ИД", ids, vars, kRegisterBatch);
  return result;
}

Ref<ILayer> OpenLayerByUpdateGroups(const std::string& alias, const std::string& groupIDs,
                                    const Ref<IVariables>& restrictions) {
  Ref<ILayer> result = Manager().CreateLayer(Variant(alias), 0);
  const std::vector<std::string> ids = SplitIDs(groupIDs);
  // As with requests, no groups must give no rows instead of an opening that is not limited by
  // group.
  if (ids.empty()) {
    result->OpenEmpty();
    return result;
  }
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue(kNoVersionRestriction, Variant(1));
  vars->SetValue(std::string("$Layer.UpdateGroupIndex") + kRestrictionSuffix, Variant("in"));
  if (restrictions) vars->AddAll(restrictions);
  OpenInBatches(result, alias, 0, "$Layer.UpdateGroupIndex", ids, vars, kUpdateGroupBatch);
  return result;
}

// The bits of which choose the results: 4 operations, 2 requests, 1 amendments, and 0 stands for
// 7. The levels are found in a chain, from UpdateGroupIndex in the data to operations, by
// "Заявка_ИД" to requests and by "Поправка_ИД" to amendments. So 1 reads all three levels but sets
// amendments alone; references that were not asked for are left as they were.
void OpenOperationsRequestsModifications(int which, TStaticSet& data, Ref<ILayer>& amendments,
                                         Ref<ILayer>& requests, Ref<ILayer>& operations) {
  if (which == 0) which = 7;
  // Each level is read in batches of 256 identifiers: a data set may name thousands of
  // operations, more than one "in" list takes.
  Ref<ILayer> foundOperations =
      OpenByIDs(kOperationsAlias, DistinctValues(data, "UpdateGroupIndex"));
  if (which & 4) operations = foundOperations;
  // With 4 alone the chain can stop here, which saves opening the other two registers.
  if (!(which & 3)) return;
  Ref<ILayer> foundRequests =
      OpenByIDs(kRequestsAlias, DistinctValues(*foundOperations->GetData(), "Заявка_ИД"));
  if (which & 2) requests = foundRequests;
  if (which & 1)
    amendments =
        OpenByIDs(kAmendmentsAlias, DistinctValues(*foundRequests->GetData(), "Поправка_ИД"));
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. Registration and the list of names both read this table, so a controller added here
// appears in both.
const std::vector<Ucontrollerfactory::TCatalogueRow>& OperationControllerTable() {
  using Ucontrollerfactory::BuiltRow;
  static const std::vector<Ucontrollerfactory::TCatalogueRow> table = {
      BuiltRow<TIndexingController>(1),
      BuiltRow<TModificationsController>(2),
      BuiltRow<TCreatePercentFieldsController>(3),
      BuiltRow<TNoteController>(4),
      BuiltRow<TGetRequestsContent>(5),
      BuiltRow<TGetRequestsOperations>(6),
      BuiltRow<TGetRequests>(7),
  };
  return table;
}

void RegisterOperationControllers() {
  Ucontrollerfactory::RegisterRows(Ucontrollerfactory::BuiltRowsOf(OperationControllerTable()));
}

TRegisteredNames OperationControllerNames() {
  return Ucontrollerfactory::NamesOf(Ucontrollerfactory::BuiltRowsOf(OperationControllerTable()));
}

}  // namespace Umodificationmodel

// Restrictions are optional here: without them OpenRequests gets null and adds no limit of a
// caller, whereas the other two controllers raise when neither restriction set is given.
void TGetRequests::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = GivenLayer(params);
  if (!layer) layer = Manager().CreateLayer(Variant(Umodificationmodel::kRequestsAlias));
  Ref<ILayer> requests =
      Umodificationmodel::OpenRequests(GivenVariables(params, "ПараметрыОграниченийЗаявок"));
  TakeRows(layer, requests);
  // Stored back because the layer may have been created above; the caller finds it under "Слой"
  // either way.
  params->Set_Value("Слой", Variant(Ref<IInterface>(layer)));
}

void TGetRequestsOperations::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = GivenLayer(params);
  if (!layer) layer = Manager().CreateLayer(Variant(Umodificationmodel::kOperationsAlias));
  // Emptied before the restrictions are looked at, so if ChosenOperations raises, a layer passed
  // in has already lost its rows.
  layer->OpenEmpty();
  Ref<ILayer> operations = ChosenOperations(ClassName(), params);
  TakeRows(layer, operations);
  params->Set_Value("Слой", Variant(Ref<IInterface>(layer)));
}

// Fills the caller's layer with the rows that belong to the chosen operations. The layer is
// required, because its alias tells which data to open, and its rows are replaced in place, so the
// parameter needs no new value.
void TGetRequestsContent::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = GivenLayer(params);
  if (!layer || !layer->GetDescription())
    throw EBaseException(std::string(ClassName()) + ": параметр \"Слой\" не является слоем");
  // Emptying first lets the early return for no operations leave an empty layer instead of the
  // previous rows.
  layer->OpenEmpty();
  Ref<ILayer> operations = ChosenOperations(ClassName(), params);
  std::vector<std::string> ids;
  TStaticSet& rows = *operations->GetData();
  if (TField* id = rows.FindField("ИД"))
    for (rows.First(); !rows.Eof(); rows.Next())
      if (!id->IsNull() && !Text::Trim(id->AsString()).empty())
        ids.push_back(Text::Trim(id->AsString()));
  if (ids.empty()) return;
  // The operation identifiers serve as update group values. They travel as comma text, which
  // OpenLayerByUpdateGroups splits again to form its batches.
  Ref<ILayer> data = Umodificationmodel::OpenLayerByUpdateGroups(
      layer->GetDescription()->Alias(), JoinIDs(ids.begin(), ids.end()),
      GivenVariables(params, "ПараметрыОграниченийДанных"));
  TakeRows(layer, data);
}
