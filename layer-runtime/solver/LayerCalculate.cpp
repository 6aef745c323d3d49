// The layer's calculation through the pipeline its event describes, the names of the sources
// of its last calculation, whether its lines are fixed by a source, and its export and import
// macros.
#include "controllers/Pipeline.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "layer-runtime/solver/LayerSolver.h"
#include "platform/core/Collections.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace {

//! The script module of the export and import macros.
constexpr const char* kExchangeMacros = "Ресурсы\\Макросы\\Слои\\ЭкспортИмпортДанных";

// A layer without a description yields an empty alias, so callers can build names from the result
// without a null check.
std::string AliasOf(ILayer& layer) {
  Ref<ILayerDescription> d = layer.GetDescription();
  return d ? d->Alias() : std::string();
}

// A missing or closed data set counts as having no rows; the count is read only once the set is
// known to be active.
bool HasRows(ILayer& layer) {
  Ref<TStaticSet> data = layer.GetData();
  return data && data->Active() && data->RecordCount() > 0;
}

}  // namespace

// The event's handlers fill a list of steps, and the layer then runs either the lone filter step
// directly or the whole list as a pipeline. Both routes put the data set's view back. The
// calculated flag is set only on success, so after an exception it keeps its earlier value.
void TLayer::Calculate(const Ref<ILayer>& controlSource, const Ref<IInterfaceMap>& sourceLayers,
                       bool consistAnalizeMode, bool& controlSourceUsed) {
  // Cleared first because the filter-only route returns without touching it again.
  controlSourceUsed = false;
  const Ref<ILayer> self(static_cast<ILayer*>(this));
  TStaticSet& data = *data_;
  // Taken before the filter is lifted and the steps run. A closed data set gives an empty handle,
  // which makes the restore skip repositioning.
  const TRecordHandle position = data.Active() ? data.GetBookmark() : TRecordHandle{};
  data.DisableControls();
  const bool filtered = data.Filtered();
  data.SetFiltered(false);
  // Every exit must run this once, to pair with DisableControls. The filter returns before the row
  // is sought, and the bookmark is tested because a step may have removed that row. Controls are
  // enabled last, after both changes.
  auto restore = [&] {
    data.SetFiltered(filtered);
    if (position && data.BookmarkValid(position)) data.GotoBookmark(position);
    data.EnableControls();
  };
  try {
    // Handlers append to this same list object. If it stays empty, the size test below fails and
    // the pipeline runs with no steps.
    Ref<IList> steps(MakeRef<TArrayList>());
    FireEvent("ФормированиеОписанияКонвейераДляВычисленияНаСлое",
              TParamValues::Create({{"Описание", Variant(Ref<IInterface>(steps))},
                                    {"Слой", Variant(Ref<IInterface>(self))}}));
    // Most layers compute nothing: their pipeline is the post-filter alone. That step runs as
    // the pipeline would run it (the controller of its name, "Layer" given), without the
    // pipeline around it, whose making and running cost about as much as the filter (a detail
    // is opened per header record).
    if (steps->Size() == 1)
      if (Ref<IPipelineControllerDef> only = Supports<IPipelineControllerDef>(steps->Get(0));
          only && TLayerFilterController::IsPlainStep(*only)) {
        Ref<IParamValues> filterParams =
            TParamValues::Create({{"Layer", Variant(Ref<IInterface>(self))}});
        // Right after the select, nothing has changed its rows yet.
        if (!selectRestriction_.empty())
          filterParams->Set_AsString(TLayerFilterController::SelectRestriction, selectRestriction_);
        // An exception here reaches the outer catch, which restores the data set and rethrows.
        Ucontrollersitf::CreateController(only->Get_ControllerName())->Perform(filterParams);
        restore();
        calculated_ = true;
        return;
      }
    // Absent sources go in as nil interfaces, so the names still exist for the steps.
    // "ControlSourceUsed" starts false and stays so when no step writes it.
    Ref<IParamValues> params = TParamValues::Create(
        {{"ControlSource",
          controlSource ? Variant(Ref<IInterface>(controlSource)) : Variant::NilInterface()},
         {"SourceLayers",
          sourceLayers ? Variant(Ref<IInterface>(sourceLayers)) : Variant::NilInterface()},
         {"Layer", Variant(Ref<IInterface>(self))},
         {"ConsistAnalizeMode", Variant(consistAnalizeMode)},
         {"ControlSourceUsed", Variant(false)}});
    auto pipeline = MakeRef<TPipeline2>(steps, Ref<IInterface>(self));
    try {
      pipeline->Perform(params);
    } catch (...) {
      // Finalize runs on failure as well as on success, and before the outer catch restores the
      // data set.
      pipeline->Finalize();
      throw;
    }
    pipeline->Finalize();
    // A step may leave the value cleared; that reads as false and is not converted.
    const Variant used = params->Get_Value("ControlSourceUsed");
    controlSourceUsed = !used.IsClear() && used.AsBoolean();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  calculated_ = true;
}

void TLayer::CalculateWithSource(const Ref<ILayer>& controlSource, bool& controlSourceUsed,
                                 bool consistAnalizeMode) {
  // Passes an empty map, not null, so the steps receive a real "SourceLayers" object with no
  // entries.
  Calculate(controlSource, Ref<IInterfaceMap>(MakeRef<TInterfaceMap>()), consistAnalizeMode,
            controlSourceUsed);
}

// Runs without a control source, so the used flag has no reader and is dropped.
void TLayer::CalculateWithSourceLayers(const Ref<IInterfaceMap>& sourceLayers) {
  bool used = false;
  Calculate(nullptr, sourceLayers, false, used);
}

void TLayer::CalculateAll() {
  bool used = false;
  CalculateWithSource(nullptr, used, false);
}

// Returns null both before any solve context exists and when no layer was found to name. Each
// value is the layer itself, keyed by a display name.
Ref<IVariables> TLayer::GetSolveSourceNames() {
  if (!solveContext_) return nullptr;
  Ref<IVariables> names = CoVariables::Create();
  Ref<IInterfaceMap> sources = solveContext_->GetSourceLayers();
  for (int i = 0; sources && i < sources->Count(); ++i) {
    Ref<ILayer> source = Supports<ILayer>(sources->Get_Value(i));
    if (!source) continue;
    const std::string alias = AliasOf(*source);
    // For the alias "Orders" the key is "Orders" with rows and "{Нет данных} Orders" without.
    names->SetValue(HasRows(*source) ? alias : "{Нет данных} " + alias,
                    Variant(Ref<IInterface>(source)));
  }
  Ref<TInterfaceListEx> controlled = solveContext_->GetLayerList();
  for (int i = 0; controlled && i < controlled->Count(); ++i) {
    Ref<ILayer> layer = controlled->GetAs<ILayer>(i);
    if (!layer) continue;
    // The prefix keeps a controlled layer apart from a source with the same alias; without rows
    // the key becomes "{Нет данных} Control: Orders".
    const std::string name = "Control: " + AliasOf(*layer);
    names->SetValue(HasRows(*layer) ? name : "{Нет данных} " + name,
                    Variant(Ref<IInterface>(layer)));
  }
  return names->Count() > 0 ? names : nullptr;
}

bool TLayer::HasCalcSourceOperations() {
  if (!description_ || !IsLayerDataTable() || IsCalcData() || description_->IsGeneralized())
    return false;
  if (!GetLayersManager()) return false;
  // Holding the shared pointer keeps the operations alive while they are walked.
  std::shared_ptr<TLayerSolveInfo> info =
      GetLayersManager()->GetSolver().GetSolveInfoByID(LayerID());
  if (!info) return false;
  // One matching operation is enough. Type 3 with InsertFlag 1 and source "A" gives true; type 2,
  // a zero flag or an empty source name is passed over.
  for (const TFormulaOperation& op : info->Operations.Rows())
    if ((op.OperationType == 1 || op.OperationType == 3) && op.InsertFlag != 0 &&
        !op.SourceLayerName.empty())
      return true;
  return false;
}

// Any formula that is not blank counts, including the "@…" kind that HasFormulaFields leaves out.
bool TLayer::IsCalculatedLayer() {
  if (IsCalcData()) return true;
  if (!description_) return false;
  Ref<ILayerFieldsDescription> fields = description_->GetFieldsDescription();
  // The walk moves the current position of the fields object, and an early return leaves it on the
  // field that was found.
  for (fields->First(); !fields->Eof(); fields->Next())
    if (!Text::Trim(fields->Formula()).empty()) return true;
  return false;
}

namespace {

// Hands the script three variables: the code under the name the caller chose, the layer's alias
// and its context parameters. Without a manager there is no solver to run the script, so it throws
// before building them.
void RunExchangeMacro(TLayer& layer, const char* codeName, const char* macro, int code) {
  TLayersManager* manager = layer.GetLayersManager();
  if (!manager) throw EBaseException("Сервер АБЛ не доступен");
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue(codeName, code);
  vars->SetValue("LayerAlias", AliasOf(layer));
  vars->SetValue("LayerContext", Variant(Ref<IInterface>(layer.GetContextParams())));
  manager->GetSolver().RunLayerScript(Ref<ILayer>(static_cast<ILayer*>(&layer)), vars,
                                      kExchangeMacros, macro);
}

}  // namespace

void TLayer::RunImportMacro(int code) {
  // The variable name and the macro name go together: the import macro gets its code as
  // "ImportCode", the export one as "ExportCode".
  RunExchangeMacro(*this, "ImportCode", "Импорт", code);
}

void TLayer::RunExportMacro(int code) {
  RunExchangeMacro(*this, "ExportCode", "Экспорт", code);
}
