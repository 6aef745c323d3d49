/*
 * Carries data versions between a layer's context parameters and its rows. Each controller takes
 * the layer from the event's parameters, reads the "$Version." entries of its context, and then
 * stamps LayerVersion, extends the context from the version's assembly, or answers whether edits
 * and inserts are allowed. The multi-version calculation goes further: it collects the distinct
 * versions of the rows, finds the assembly of each, and, when the rows fall into more than one
 * group, lets a TGroupRun swap the groups through the layer's data set one at a time.
 * CalculateForAssembly sets the context up around each calculation, and the run ends in Finish or,
 * after an exception, in Restore.
 */
#include "layer-runtime/versions/VersionControllers.h"

#include <algorithm>

#include "controllers/ControllerFactory.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/versions/VersionLocker.h"
#include "layer-runtime/versions/VersionSelection.h"
#include "layer-runtime/versions/VersionsHelper.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/InterfaceMap.h"
#include "platform/events/LayerInterfaces.h"

using Ulayerhelpers::ParamIsSet;

namespace {

constexpr const char* kDataVersion = "$Version.ВерсияДанных";
constexpr const char* kNoRestriction = "$Version.ВыбратьБезОграничений";
constexpr const char* kAssembly = "$Version.Сборка";
constexpr const char* kDoNotStamp = "$Version.НеПроставлятьВерсию";
constexpr const char* kVersionContext = "$Version.Контекст";
constexpr const char* kOldVersion = "СлоиВерсия";
constexpr const char* kOldNoRestriction = "НеОграничиватьПоВерсии";

// The result stays 0 when the lookup stores nothing, so callers that must tell 0 from an absent
// parameter check presence first.
int IntParam(const Ref<IVariables>& vars, const char* name) {
  int value = 0;
  Ulayerhelpers::GetIntParam(vars, name, value);
  return value;
}

// Existence alone counts, even with an empty value; a null context counts as having no parameters.
bool Present(const Ref<IVariables>& vars, const char* name) {
  return vars && vars->Exists(name);
}

//! A present parameter whose text is not empty.
bool PresentWithText(const Ref<IVariables>& vars, const char* name) {
  if (!Present(vars, name)) return false;
  const Variant value = vars->GetValue(name);
  return !value.IsClear() && !value.AsString().empty();
}

// Registration and the list of names both read these rows, so the two cannot drift apart. A
// controller needs a RegisteredName to stand here; those connected to prototype events have none.
const std::vector<Ucontrollerfactory::TControllerRow>& VersionControllerRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TSetVersionController>(),
      Ucontrollerfactory::Row<TMultiVersionsCalcController>(),
  };
  return rows;
}

}  // namespace

namespace Uversioncontrollers {

Ref<ILayer> LayerParam(const Ref<IParamValues>& params, const char* name) {
  // Throwing here lets the controllers use the returned layer without a null check of their own.
  Ref<ILayer> layer = params->Get_AsItf<ILayer>(name);
  if (!layer) throw EInvalidCast();
  return layer;
}

void RegisterVersionControllers() {
  Uglobalvars::ObjectFactory()->RegisterSingleton(
      Uversionlocker::kVersionLockerName,
      Ref<IInterface>(Ref<IVersionLocker>(MakeRef<TVersionLocker>())), true);
  Ucontrollerfactory::RegisterRows(VersionControllerRows());
}

TRegisteredNames VersionControllersNames() {
  // The locker is registered outside the rows, so its name has to be added by hand.
  TRegisteredNames names = {{"", Uversionlocker::kVersionLockerName}};
  for (const TRegisteredName& name : Ucontrollerfactory::NamesOf(VersionControllerRows()))
    names.push_back(name);
  return names;
}

void CopyContextPairs(const Ref<IVariables>& vars, const std::string& text) {
  for (const std::string& pair : Text::CommaTextSplit(text)) {
    // Splits at the first "=" only: "A=1=2" stores "1=2" under "A", and "A=" stores an empty
    // string. An item without "=" is skipped.
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    vars->SetValue(pair.substr(0, eq), Variant(pair.substr(eq + 1)));
  }
}

}  // namespace Uversioncontrollers

using Uversioncontrollers::LayerParam;

void TSetVersionController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(params, "Layer");
  Ref<IVariables> vars = layer->GetContextParams();
  // Leaves before LayerVersion is looked up, so a layer whose context names no version does not
  // need that column.
  if (!ParamIsSet(vars, kDataVersion) || ParamIsSet(vars, kDoNotStamp)) return;
  const Variant number(IntParam(vars, kDataVersion));
  Ref<TStaticSet> data = layer->GetData();
  TField* field = data->FieldByName("LayerVersion");
  for (data->First(); !data->Eof(); data->Next()) {
    // Each row gets its own Edit and Post, so the stamp becomes an ordinary change of that row.
    // The loop leaves the data set at its end.
    data->Edit();
    field->SetValue(number);
    data->Post();
  }
}

void TInitVersionController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(params, "Слой");
  Ref<IVariables> vars = layer->GetContextParams();
  const bool newScheme = Uversionselection::UseNewVersioning();
  const char* versionName = newScheme ? kDataVersion : kOldVersion;
  const char* freeName = newScheme ? kNoRestriction : kOldNoRestriction;
  // -1 stands for "no version found". A context that itself holds -1 therefore also goes on to the
  // assembly lookup below.
  int number = -1;
  if (Present(vars, versionName) && !Present(vars, freeName)) number = IntParam(vars, versionName);
  // Reached when the context names an assembly but no data version: with "$Version.Сборка" = 2005
  // the helper is asked which version of this layer belongs to assembly 2005. It may answer -1
  // too, and then the record is left untouched.
  if (newScheme && number == -1 && Present(vars, kAssembly) && !Present(vars, kNoRestriction))
    number = MakeRef<TVersionsHelper>()->GetLayerVersionInAssembly(LayerAliasOf(layer),
                                                                   IntParam(vars, kAssembly));
  if (number == -1) return;
  // Under the old scheme every layer gets this controller, also one without versions.
  if (TField* field = layer->GetData()->FindField("LayerVersion")) field->SetValue(Variant(number));
}

void TGetExtendedVersionContext::Perform(const Ref<IParamValues>& params) {
  Ref<IVariables> context = params->Get_AsItf<IVariables>("ПараметрыКонтекста");
  Ref<ILayer> layer = LayerParam(params, "Слой");
  if (!context) return;
  Ref<TVersionsHelper> helper = MakeRef<TVersionsHelper>();
  // A data version takes precedence over an assembly. Once one is given, the method ends in this
  // branch, even when its version or source assembly is not found.
  if (PresentWithText(context, kDataVersion)) {
    Ref<IVersionDef> version;
    helper->GetVersion(LayerAliasOf(layer), IntParam(context, kDataVersion), version);
    Ref<IAssemblyDef> assembly = version ? version->Get_SourceAssembly() : nullptr;
    if (!assembly) return;
    if (!assembly->Get_Context().empty())
      Uversioncontrollers::CopyContextPairs(context, assembly->Get_Context());
    // Tested after the pairs are copied, so an assembly code that came with the assembly's own
    // context is kept.
    if (!context->Exists(kAssembly)) context->SetValue(kAssembly, Variant(assembly->Get_Code()));
    return;
  }
  Ref<ILayerDescription> description = layer->GetDescription();
  // Without a data version, the assembly alone extends the context just for layers over the table
  // CalcData; for other tables the context stays as it is.
  if (!Present(context, kAssembly) || !description ||
      !Text::SameText(description->TableName(), "CalcData") || !PresentWithText(context, kAssembly))
    return;
  Ref<IAssemblyDef> assembly;
  helper->GetAssembly(IntParam(context, kAssembly), assembly);
  if (assembly && !assembly->Get_Context().empty())
    Uversioncontrollers::CopyContextPairs(context, assembly->Get_Context());
}

void TCanModifyFldForSelectAllVerController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = LayerParam(params, "Слой");
  // Written in both cases, so an earlier answer in this parameter is replaced.
  params->Set_Value("Результат", Variant(!Present(layer->GetContextParams(), kNoRestriction)));
}

void TCanInsertForSelectAllVerController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = LayerParam(params, "Слой");
  // Writes only the refusal. When inserts are fine the parameter is not touched, so a refusal
  // already given by another handler survives.
  if (Present(layer->GetContextParams(), kNoRestriction))
    params->Set_Value("ВставкаРазрешена", Variant(false));
}

void TGetATContextForVersion::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(params, "Слой");
  Ref<IVariables> vars = layer->GetContextParams();
  // A version context already present is kept, which also makes a second call harmless to it.
  if (!vars || Present(vars, kVersionContext) || Present(vars, kNoRestriction)) return;
  // The resolver is given the context to fill in; the check is repeated because it may find no
  // version.
  if (!ParamIsSet(vars, kDataVersion)) Uversionselection::ResolveLayerDataVersion(layer, vars);
  if (!ParamIsSet(vars, kDataVersion)) return;
  try {
    Ref<IVersionDef> version;
    MakeRef<TVersionsHelper>()->GetVersion(LayerAliasOf(layer), IntParam(vars, kDataVersion),
                                           version);
    if (!version) return;
    const Variant context = version->Get_Context();
    if (context.IsNull()) return;
    // A stored zero means "no context" and is passed on as an empty string: 0, "0" and " 0 " all
    // become "", while "A=1" goes through unchanged.
    bool zero = false;
    if (context.IsNumeric())
      zero = context.AsInteger() == 0;
    else if (context.IsString())
      zero = Text::Trim(context.AsString()) == "0";
    vars->SetValue(kVersionContext, zero ? Variant(std::string()) : context);
  } catch (const ECurrentVersionNotFound&) {
    // A layer without a current version has no version context.
  }
}

// ---- TMultiVersionsCalcController
// ----------------------------------------------------------------

void TMultiVersionsCalcController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(params, "Layer");
  Ref<TStaticSet> data = layer->GetData();
  // With no visible rows there is no version to group by, and the layer is not calculated at all.
  if (!data || data->RecordCount() == 0) return;
  CalculateByAssemblies(layer, params);
}

void TMultiVersionsCalcController::CalculateByAssemblies(const Ref<ILayer>& layer,
                                                         const Ref<IParamValues>& params) {
  // One entry per distinct LayerVersion of the rows.
  std::vector<TVersionRow> versions;
  Ref<TStaticSet> data = layer->GetData();
  TField* field = data->FieldByName("LayerVersion");
  for (int i = 0; i < data->RecordCount(); ++i) {
    // Reads the value from the record buffer by index, so the cursor need not travel over the
    // rows.
    const Variant value = field->Sector()->GetBufVariant(data->VisibleRecord(i));
    TVersionRow row;
    row.IsNull = value.IsClear();
    // Null is stored with Version 0, so the comparison below needs both fields to keep a null
    // version apart from a real version 0.
    row.Version = row.IsNull ? 0 : value.AsInteger();
    const bool known = std::any_of(versions.begin(), versions.end(), [&](const TVersionRow& v) {
      return v.IsNull == row.IsNull && v.Version == row.Version;
    });
    if (!known) versions.push_back(row);
  }
  std::vector<int> assemblies;
  bool noAssembly = false;
  FillAssemblies(layer, versions, assemblies, noAssembly);
  // Grouping is needed only when the rows fall into two or more groups. Versions 3 and 4, both of
  // assembly 2005, are calculated in place with code 2005; versions 3 of 2005 and null make two
  // groups, the one without an assembly first. If no version has an assembly, the layer is
  // calculated once with -1.
  if (assemblies.size() > 1 || (assemblies.size() == 1 && noAssembly)) {
    TGroupRun run(layer);
    try {
      if (noAssembly) CalculateGroup(layer, params, versions, 0, run);
      for (int code : assemblies) CalculateGroup(layer, params, versions, code, run);
    } catch (...) {
      // Rows of groups already calculated go back as well: the run succeeds or fails as a whole.
      run.Restore();
      throw;
    }
    run.Finish();
    return;
  }
  CalculateForAssembly(layer, params, assemblies.empty() ? -1 : assemblies.front());
}

void TMultiVersionsCalcController::FillAssemblies(const Ref<ILayer>& layer,
                                                  std::vector<TVersionRow>& versions,
                                                  std::vector<int>& assemblies, bool& noAssembly) {
  Ref<TVersionsHelper> helper = MakeRef<TVersionsHelper>();
  const std::string alias = LayerAliasOf(layer);
  for (TVersionRow& row : versions) {
    Ref<IVersionDef> version;
    // A null version is not looked up; it joins the versions whose assembly was not found, under
    // code 0.
    if (!row.IsNull) helper->GetVersion(alias, row.Version, version);
    Ref<IAssemblyDef> assembly = version ? version->Get_SourceAssembly() : nullptr;
    if (!assembly) {
      row.Assembly = 0;
      noAssembly = true;
      continue;
    }
    row.Assembly = assembly->Get_Code();
    // An assembly several versions were made for is calculated once, over all their rows.
    if (std::find(assemblies.begin(), assemblies.end(), row.Assembly) == assemblies.end())
      assemblies.push_back(row.Assembly);
  }
}

// For versions 3 and 4 of assembly 2005, and 7 and null without one, code 2005 gives
// "(LayerVersion in [3,4])", and code 0 joins "(LayerVersion in [7])" and "(LayerVersion is null)"
// with "or". Null needs its own term because it has no number to list. The caller passes only
// codes that at least one version carries, so the text is not empty there.
std::string TMultiVersionsCalcController::GroupFilter(const std::vector<TVersionRow>& versions,
                                                      int code) {
  std::string numbers;
  bool null = false;
  for (const TVersionRow& row : versions) {
    if (row.Assembly != code) continue;
    if (row.IsNull)
      null = true;
    else
      numbers += (numbers.empty() ? "" : ",") + std::to_string(row.Version);
  }
  std::string filter = numbers.empty() ? std::string() : "(LayerVersion in [" + numbers + "])";
  if (null) {
    if (!filter.empty()) filter += " or ";
    filter += " (LayerVersion is null)";
  }
  return filter;
}

void TMultiVersionsCalcController::CalculateGroup(const Ref<ILayer>& layer,
                                                  const Ref<IParamValues>& params,
                                                  const std::vector<TVersionRow>& versions,
                                                  int code, TGroupRun& run) {
  // Load must come first, as the calculation works on whatever the data set holds, and Keep last,
  // so that an open edit is stored before the next Load moves the rows away.
  run.Load(GroupFilter(versions, code));
  // Groups mark "no assembly" with 0, the calculation with -1; this is where one becomes the
  // other.
  CalculateForAssembly(layer, params, code == 0 ? -1 : code);
  run.Keep();
}

void TMultiVersionsCalcController::CalculateForAssembly(const Ref<ILayer>& layer,
                                                        const Ref<IParamValues>& params, int code) {
  Ref<IVariables> vars = layer->GetContextParams();
  // Kept beside the value so that a parameter that was absent is not put back as an empty one: its
  // mere presence switches the "all versions" view on.
  const bool hadSaved = vars->Exists(kNoRestriction);
  const Variant saved = vars->GetValue(kNoRestriction);
  // While this parameter exists, TInitVersionController and TGetATContextForVersion ignore the
  // context's version, so it has to go before the calculation creates records.
  vars->Delete(kNoRestriction);
  auto restore = [&] {
    if (hadSaved) vars->SetValue(kNoRestriction, saved);
    vars->Delete(kDataVersion);
    vars->Delete(kAssembly);
    vars->Delete(kDoNotStamp);
  };
  try {
    if (code == -1) {
      vars->Delete(kAssembly);
      // Without an assembly there is no single version to write, so TSetVersionController is told
      // to leave the rows' versions alone.
      vars->SetValue(kDoNotStamp, Variant(1));
    } else {
      vars->SetValue(kAssembly, Variant(code));
      // A layer that was showing all versions may hold several versions of this one assembly;
      // stamping a single number would merge them.
      if (hadSaved && !saved.IsClear() && saved.AsBoolean())
        vars->SetValue(kDoNotStamp, Variant(1));
    }
    // An absent or empty "ConsistAnalizeMode" counts as false; both tests come before the
    // conversion to boolean.
    CalculateLayer(layer, params->Get_AsItf<ILayer>("ControlSource"),
                   params->Get_AsItf<IInterfaceMap>("SourceLayers"),
                   params->Exists("ConsistAnalizeMode") &&
                       !params->Get_Value("ConsistAnalizeMode").IsClear() &&
                       params->Get_AsBoolean("ConsistAnalizeMode"));
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TMultiVersionsCalcController::CalculateLayer(const Ref<ILayer>& layer,
                                                  const Ref<ILayer>& controlSource,
                                                  const Ref<IInterfaceMap>& sourceLayers,
                                                  bool consistAnalizeMode) {
  bool controlSourceUsed = false;
  // The last argument is an output that has no use here.
  layer->Calculate(controlSource, sourceLayers, consistAnalizeMode, controlSourceUsed);
}

// ---- TMultiVersionsCalcController::TGroupRun
// -------------------------------------------------------

TMultiVersionsCalcController::TGroupRun::TGroupRun(const Ref<ILayer>& layer)
    : data_(layer->GetData()), original_(MakeRef<TStaticSet>()), parked_(MakeRef<TStaticSet>()) {
  // The view is pushed before the filter is switched off, so that PopView can bring the caller's
  // filter back. Unfiltered, the run also takes charge of rows the user does not see.
  data_->PushView();
  data_->SetFiltered(false);
  // Both sets get the layer's fields before they are opened, and cached updates so that they can
  // hold pending changes. original_ is filled with copies while data_ keeps its rows; parked_
  // stays empty until Load.
  for (const Ref<TStaticSet>& copy : {original_, parked_}) {
    copy->AssignFields(*data_);
    copy->SetCachedUpdates(true);
    copy->Open();
  }
  // Every row with its pending change, as it is now: what a failure brings back.
  original_->TakeRecords(*data_, data_->AllRecords(), false);
}

// Does not pop the view, so a run must be ended by either Finish or Restore.
TMultiVersionsCalcController::TGroupRun::~TGroupRun() = default;

// On the second call the rows just calculated move to parked_ together with the waiting ones, and
// then the next group is taken out. Rows of a version that no group names match no filter and wait
// in parked_ until Finish.
void TMultiVersionsCalcController::TGroupRun::Load(const std::string& filter) {
  // The rows of the group stay in the data set with their pending changes; the others wait
  // aside, with theirs.
  parked_->TakeRecords(*data_, data_->AllRecords(), true);
  // Deleted rows have to be listed too, otherwise a pending deletion would be left behind when its
  // group is loaded.
  parked_->SetUpdateRecordTypes(rtModified | rtInserted | rtDeleted | rtUnmodified);
  parked_->SetFilter(filter);
  parked_->SetFiltered(true);
  // The buffers are collected before any is taken, because removing rows inside the loop would
  // shift the indexes it counts by.
  std::vector<TRecordBuffer> group;
  for (int i = 0; i < parked_->RecordCount(); ++i) group.push_back(parked_->VisibleRecord(i));
  parked_->SetFiltered(false);
  parked_->SetFilter("");
  data_->TakeRecords(*parked_, group, true);
  data_->First();
}

void TMultiVersionsCalcController::TGroupRun::Keep() {
  // The calculation may have left a record being edited.
  if (data_->State() == dsEdit || data_->State() == dsInsert) data_->Post();
}

void TMultiVersionsCalcController::TGroupRun::Restore() {
  // The calculation may have failed with the data set closed; it has to be open to take rows.
  if (!data_->Active()) data_->OpenEmpty();
  // Cancel, where Keep posts: a half-made edit must not survive a failure.
  if (data_->State() == dsEdit || data_->State() == dsInsert) data_->Cancel();
  // The rows as they were: whatever the calculation left goes, unlogged.
  Ref<TStaticSet> dropped = MakeRef<TStaticSet>();
  // Serves only as a place to move the rows into; it goes away with them at the end of the method.
  dropped->AssignFields(*data_);
  dropped->Open();
  dropped->TakeRecords(*data_, data_->AllRecords(), true);
  // Moves the copies out, so Restore can work only once per run. parked_ is not needed: original_
  // has its rows as well.
  data_->TakeRecords(*original_, original_->AllRecords(), true);
  data_->PopView();
  data_->First();
}

void TMultiVersionsCalcController::TGroupRun::Finish() {
  // The rows waiting aside come back beside the calculated ones, each with its pending change:
  // the earlier edits and the calculation's are saved together.
  data_->TakeRecords(*parked_, parked_->AllRecords(), true);
  // The caller's view returns once all rows are in place. The cursor then goes to the first row;
  // its position before the run is not kept.
  data_->PopView();
  data_->CheckDataOrder();
  data_->First();
}
