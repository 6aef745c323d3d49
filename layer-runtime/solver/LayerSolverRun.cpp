// The solver's cache of solve infos and the calculation run of a computed layer: which
// operations are needed, which sources they read and which fields of them, opening and
// calculating the sources first, the stack of calculations under way, the solver log and the
// calculation scripts of layers.
#include <algorithm>

#include "controllers/VariablesObject.h"
#include "layer-model/CommonUtils.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerUtils.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerSolveContext.h"
#include "layer-runtime/solver/LayerSolver.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/Text.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Parsers.h"
#include "platform/events/Logging.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/KeyState.h"
#include "platform/host/Variables.h"

namespace {

//! The solve info a layer owns (its formulas depend on the layer itself).
class TSolveInfoHolder : public TInterfacedObject {
 public:
  explicit TSolveInfoHolder(std::shared_ptr<TLayerSolveInfo> info) : Info(std::move(info)) {}
  std::shared_ptr<TLayerSolveInfo> Info;
};

int DescriptionID(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> d = layer ? layer->GetDescription() : nullptr;
  return d ? d->ID() : -1;
}

std::string VarText(const Ref<IVariables>& vars, const std::string& name) {
  if (!vars || !vars->Exists(name)) return {};
  const Variant v = vars->GetValue(name);
  return v.IsClear() ? std::string() : VarToStr(v);
}

bool Holds(const std::vector<std::string>& list, const std::string& item) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& s) { return Text::SameText(s, item); });
}

// Both texts are wrapped in commas so that only a whole item matches: looking for "Sum" in
// "Sum2,Total" searches ",Sum2,Total," for ",Sum," and finds nothing. A blank beside a comma
// counts as part of the item.
bool CommaListHolds(const std::string& commaList, const std::string& item) {
  return Text::PosText("," + item + ",", "," + commaList + ",") > 0;
}

//! The log indentation of the process.
std::string& Indentation() {
  static std::string indentation;
  return indentation;
}

//! Whether a map of source layers holds a layer object as one of its values.
bool MapHoldsLayer(const Ref<IInterfaceMap>& map, const Ref<ILayer>& layer) {
  if (!map || !layer) return false;
  const Ref<IInterface> wanted = Ucorebase::FixReference(Ref<IInterface>(layer));
  for (int i = 0; i < map->Count(); ++i)
    if (Ucorebase::FixReference(map->Get_Value(i)) == wanted) return true;
  return false;
}

}  // namespace

// ---- Cache --------------------------------------------------------------------------------------

std::shared_ptr<TLayerSolveInfo> TLayerSolver::FindSolveInfo(int layerID) {
  for (const auto& info : solveInfos_)
    if (info->Layer && info->Layer->LayerID() == layerID) return info;
  return nullptr;
}

// The first info stored for a layer ID stays and a later one is dropped. Nulls are turned away
// because FindSolveInfo dereferences the entries without a check.
void TLayerSolver::AddSolveInfo(std::shared_ptr<TLayerSolveInfo> info) {
  if (!info || FindSolveInfo(info->Layer ? info->Layer->LayerID() : -1)) return;
  solveInfos_.push_back(std::move(info));
}

// Builds the info on the first request and caches it. The answer comes from a second lookup, so a
// build that yields nothing is returned as null.
std::shared_ptr<TLayerSolveInfo> TLayerSolver::GetSolveInfoByID(int layerID) {
  if (auto info = FindSolveInfo(layerID)) return info;
  AddSolveInfo(std::shared_ptr<TLayerSolveInfo>(BuildSolveInfo(layerID)));
  return FindSolveInfo(layerID);
}

std::shared_ptr<TLayerSolveInfo> TLayerSolver::GetSolveInfo(const Ref<ILayer>& layer) {
  const int id = DescriptionID(layer);
  if (auto info = FindSolveInfo(id)) return info;
  AddSolveInfo(std::shared_ptr<TLayerSolveInfo>(BuildSolveInfo(layer)));
  return FindSolveInfo(id);
}

// The cached info decides the case: unless it is marked LayerSpecific, it serves every layer with
// that description. Otherwise the layer carries its own info in its attached object, reused until
// a caller passes rebuild.
std::shared_ptr<TLayerSolveInfo> TLayerSolver::GetLayerSolveInfo(const Ref<ILayer>& layer,
                                                                 bool rebuild) {
  std::shared_ptr<TLayerSolveInfo> info = GetSolveInfoByID(DescriptionID(layer));
  if (!info || !info->LayerSpecific) return info;
  auto* held = dynamic_cast<TSolveInfoHolder*>(layer->GetAttachedObject().get());
  if (held && !rebuild) return held->Info;
  auto own = std::shared_ptr<TLayerSolveInfo>(BuildSolveInfo(layer));
  // Attached before the customizer creates its calculated fields, so a request made from there
  // without rebuild gets this new info.
  layer->SetAttachedObject(Ref<IInterface>(MakeRef<TSolveInfoHolder>(own)));
  if (Ref<ILayerCustomizer> customizer = layer->GetCustomizer()) customizer->CreateCalcFields();
  return own;
}

void TLayerSolver::RemoveSolveInfo(int layerID) {
  std::erase_if(solveInfos_, [&](const std::shared_ptr<TLayerSolveInfo>& info) {
    return info->Layer && info->Layer->LayerID() == layerID;
  });
}

void TLayerSolver::RemoveAllSolveInfos() {
  solveInfos_.clear();
}

// ---- Log and stack ------------------------------------------------------------------------------

void TLayerSolver::SolverLog(const std::string& text) {
  Ulogging::Log("<Слойница>: " + Indentation() + text);
}

void TLayerSolver::SolverLogIndent() {
  Indentation() += "    ";
}

void TLayerSolver::SolverLogOutdent() {
  std::string& s = Indentation();
  // One level is four characters. The size check keeps the unsigned subtraction from wrapping
  // round when an outdent has no matching indent.
  if (s.size() > 3) s.resize(s.size() - 4);
}

// Stops endless recursion by comparing aliases and fields. The same layer may be under way twice
// for different fields: with "A [X,Y]" on the stack, a run of A for "Z" is let in, while one for
// "Y,Z" or without a field list throws.
void TLayerSolver::PushStack(const Ref<ILayer>& layer, const std::string& required) {
  const std::string alias = LayerAliasOf(layer);
  for (const TStackEntry& entry : stack_) {
    if (entry.Alias != alias) continue;
    bool repeated = required.empty();
    for (const std::string& f : Text::CommaTextSplit(entry.Fields))
      repeated = repeated || (!f.empty() && CommaListHolds(required, f));
    if (repeated) throw EBaseException("Рекурсия при вычислении слоя " + alias);
  }
  // The raw pointer serves as identity for PopStack and does not keep the layer alive.
  stack_.push_back({alias, required, Ucorebase::FixReference(Ref<IInterface>(layer)).get()});
}

// Searches from the top, so that the innermost run is the one removed when the same object is on
// the stack several times. An object that is not there changes nothing.
void TLayerSolver::PopStack(const Ref<ILayer>& layer) {
  const void* object = Ucorebase::FixReference(Ref<IInterface>(layer)).get();
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
    if (it->Object == object) {
      stack_.erase(std::next(it).base());
      return;
    }
}

std::string TLayerSolver::GetStackText() const {
  std::string text;
  for (const TStackEntry& entry : stack_)
    text += entry.Alias + (entry.Fields.empty() ? "" : " [" + entry.Fields + "]") + "\r\n";
  return text;
}

// ---- The calculation run ------------------------------------------------------------------------

int TLayerSolver::LastNeededOperation(const std::vector<TFormulaOperation>& operations,
                                      const std::string& required) {
  // Searches backwards for the last operation that writes a required field. Those before it are
  // kept, as their results may feed it: with operations writing A, B and C and required "B", the
  // answer is 1 and operations 0 and 1 run. -1 means that nothing is needed.
  const std::vector<std::string> items = Text::CommaTextSplit(required);
  for (int i = static_cast<int>(operations.size()) - 1; i >= 0; --i) {
    const TFormulaOperation& op = operations[i];
    // An operation that inserts rows from a source counts as needed whatever field it writes,
    // because leaving it out could change the set of rows.
    if (op.InsertFlag != 0 && !op.SourceLayerName.empty()) return i;
    for (const std::string& r : items)
      if (CommaListHolds(op.FieldName, r)) return i;
  }
  return -1;
}

// Fills needed with the source fields read by operations 0 to last, keyed by the upper-cased
// source name. CalculateLayer takes from it which sources to prepare and which fields to ask of
// them.
void TLayerSolver::GatherSourceFields(const Ref<ILayer>& layer,
                                      const std::vector<TFormulaOperation>& operations, int last,
                                      TNeededFields& needed) {
  for (int i = 0; i <= last && i < static_cast<int>(operations.size()); ++i) {
    const TFormulaOperation& op = operations[i];
    if (op.SourceLayerName.empty()) continue;
    std::vector<std::string> keyFields;
    if (!op.Keys.empty() && op.Keys != "*") {
      std::vector<std::string> items;
      Ucommonutils::SplitQuotedList(items, SubstituteAndDecode(layer, op.Keys), ",");
      for (const std::string& item : items) {
        // The source field stands to the right of the equals sign: "КБК=КодБК,Вид" gives КодБК and
        // Вид, the second being named alike on both sides.
        const size_t eq = item.find('=');
        keyFields.push_back(eq == std::string::npos ? Text::Trim(item)
                                                    : Text::Trim(item.substr(eq + 1)));
      }
    }
    std::vector<std::string> list = keyFields;
    for (const std::string& f : Text::CommaTextSplit(op.SourceFieldName)) list.push_back(f);
    // For operation type 1 the first operand is a filter expression, so the identifiers in it are
    // fields the source has to deliver. Substitution and call expansion come first, since they can
    // bring in further names.
    if (op.OperationType == 1 && !op.Operand1.empty()) {
      // The filter's own faults are reported when the merge sets it, naming layer and filter.
      try {
        for (const std::string& id : Parsers::ExpressionIdentifiers(
                 ExpandCalculateCalls(layer, SubstituteAndDecode(layer, op.Operand1))))
          list.push_back(id);
      } catch (const std::exception&) {
      }
    }
    // The entry is created even when no field is found for it. CalculateLayer only asks whether
    // the name is present, so a source with an empty list is still prepared.
    std::vector<std::string>& target = needed[Datatext::Upper(op.SourceLayerName)];
    for (std::string item : list) {
      item = Text::Trim(item);
      // Keys and filters may hold constants; an item that starts with a quote or a digit is taken
      // as one, not as a field name.
      if (item.empty() || item[0] == '\'' || item[0] == '"' ||
          std::isdigit(static_cast<unsigned char>(item[0])))
        continue;
      if (!Holds(target, item)) target.push_back(item);
    }
  }
}

// Builds a fresh set of parameters for one source. The map goes in with the event object, which
// the layer's handlers also receive before the source is opened.
Ref<IVariables> TLayerSolver::PassSourceParams(const Ref<ILayer>& layer, const std::string& map,
                                               const Ref<ILayer>& source) {
  Ref<IVariables> vars = CoVariables::Create();
  auto event =
      MakeRef<TAssignParamsEvent>(Ref<IInterface>(layer), 1, vars, layer->GetContextParams());
  event->Set_Map(map);
  layer->FireEvent(
      "ПередачаПараметров",
      TParamValues::Create({{"ОписаниеПередачи", Variant(Ref<IAssignParamsEvent>(event))},
                            {"ПринимающийСлой", Variant(Ref<IInterface>(source))}}));
  Ref<IVariables> context = layer->GetContextParams();
  // Done after the event, so that it has the last word over whatever was put into these two
  // parameters.
  if (context && context->Exists("$Solver.РазрешитьВыборНепринятых") &&
      VarText(context, "$Solver.РазрешитьВыборНепринятых") == "1") {
    vars->Delete("$Layer.Сотояние");
    vars->SetValue("ТипДатыУнивер", 0);
  }
  return vars;
}

// Finds the data for one source in this order: a layer supplied by a handler, a copy of the
// caption layer's rows, or the source itself, opened and calculated if it is not active yet. The
// caller must go on with the returned layer, which may differ from the one passed in.
Ref<ILayer> TLayerSolver::OpenSource(const Ref<ILayer>& layer, const std::string& alias,
                                     const Ref<IVariables>& vars, const std::string& neededFields,
                                     const Ref<ILayer>& source, const Ref<ILayer>& controlSource,
                                     const Ref<IInterfaceMap>& sourceLayers, bool& usedBySource) {
  usedBySource = false;
  Ref<ILayerSolveContext> context = layer->GetSolveContext();
  Ref<IParamValues> ask =
      TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))},
                            {"Контекст", Variant(Ref<IInterface>(vars))},
                            {"НеобходимыеПоля", Variant(neededFields)},
                            {"ТекущийИсточник", Variant(Ref<IInterface>(source))}});
  layer->FireEvent("ПолучениеИсточникаДляВычисления", ask);
  Ref<ILayer> result = ask->Exists("Источник") ? ask->Get_AsItf<ILayer>("Источник") : nullptr;

  if (!result) {
    Ref<ILayer> caption = layer->GetCaptionLayer();
    auto* captionLayer = dynamic_cast<TLayer*>(caption.get());
    // When the caption layer has the alias of the source, its rows in memory are used instead of
    // opening the source. IsCalcData rules this out.
    if (captionLayer && LayerAliasOf(caption) == LayerAliasOf(source) &&
        !captionLayer->IsCalcData()) {
      Ref<ILayerSolveContext> captionContext = caption->GetSolveContext();
      if (!captionContext) {
        captionContext = MakeRef<TLayerSolveContext>();
        caption->SetSolveContext(captionContext);
      }
      const std::string captionAlias = LayerAliasOf(caption);
      // The copy is kept in the caption's own solve context, so a later request for the same
      // source finds it there and does not copy the rows again.
      result = captionContext->GetSourceLayer(Datatext::Upper(captionAlias));
      if (!result) {
        result = manager_.CreateLayer(Variant(captionAlias));
        result->OpenEmpty();
        Ref<TStaticSet> rows = caption->GetData();
        // Pumping can move the caption's cursor, so the position is remembered here and restored
        // afterwards if the bookmark is still valid.
        const TRecordHandle keep = rows->GetBookmark();
        rows->BeginUpdate();
        try {
          result->GetData()->PumpData(*rows);
        } catch (...) {
          rows->EndUpdate();
          throw;
        }
        rows->EndUpdate();
        if (keep && rows->BookmarkValid(keep)) rows->GotoBookmark(keep);
        captionContext->AddSourceLayer(result, captionAlias);
      }
    }
  }
  if (result) {
    context->GetSourceLayers()->Put(Datatext::Upper(alias), Ref<IInterface>(result));
    return result;
  }
  auto* concrete = dynamic_cast<TLayer*>(source.get());
  // A source whose data is active is returned as it is. Only one that has to be opened must be a
  // TLayer, as the cast is checked here.
  if (!source->GetData()->Active()) {
    if (!concrete) throw EInvalidCast();
    vars->SetValue("$Solver.НеРегистрироватьВнешнийСлой", true);
    if (!neededFields.empty())
      if (Ref<ILayerCustomizer> customizer = source->GetCustomizer())
        customizer->CreateLinkedFieldsFor(neededFields);
    {
      // Holds back the after-open handling for the length of this block. The event is fired below
      // instead, once Calculate has run, so its handlers see calculated rows.
      TLayer::TAfterOpenSuppression quiet(*concrete);
      concrete->Open(Ref<IInterface>(vars), false);
      Ref<IVariables> sourceContext = source->GetContextParams();
      // CalculateLayer reads this variable from the layer's context to cut the operations to the
      // fields wanted; empty text makes it run them all.
      sourceContext->SetValue("$Solver.НеобходимыеПоля", neededFields);
      if (layer->GetContextParams()->Exists("$Solver.ОтключитьОптимизацию"))
        sourceContext->SetValue("$Solver.ОтключитьОптимизацию", 1);
      source->Calculate(controlSource, sourceLayers, context->GetControlMode(), usedBySource);
    }
    source->FireEvent("ПослеОткрытияДанныхСлоя",
                      TParamValues::Create({{"Слой", Variant(Ref<IInterface>(source))}}));
  }
  return source;
}

// Sets the fields with role 3 to zero in rows calculated before. With two such fields A and B the
// rule is "A=0;B=0;"; without any, or without an ID to match rows by, nothing happens.
void TLayerSolver::ResetCalculatedFields(const Ref<ILayer>& layer, TStaticSet& data) {
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  std::string rule;
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->FieldRole() == 3 && data.FindField(fields->FieldName()))
      rule += fields->FieldName() + "=0;";
  if (rule.empty() || !data.FindField("ID")) return;
  // Every visible row is matched by its own identifier (an empty one by the empty one): without
  // hooks to tell an updated row from a loaded one, the fields are set where the rows lie.
  data.SetKeyFields("");
  if (!data.OnPumpRecord && !data.OnCalcFields) {
    data.GroupData(rule);
    return;
  }
  // With hooks in place the rows are copied and grouped back onto themselves by ID, for example
  // with "A=0;keys=ID;insert=false;default=false", where insert=false keeps the copy from adding
  // rows.
  auto copy = MakeRef<TStaticSet>();
  copy->AssignFields(data);
  copy->Open();
  copy->PumpData(data);
  data.GroupData(*copy, rule + "keys=ID;insert=false;default=false");
}

// Picks the operations, opens and calculates their sources, copies the layer's rows into the work
// data and executes the operations there. controlSourceUsed tells the caller whether the
// controlled layer took part, directly or through a source.
void TLayerSolver::CalculateLayer(const Ref<ILayer>& layer, const Ref<ILayer>& controlSource,
                                  const Ref<IInterfaceMap>& sourceLayers, bool& controlSourceUsed) {
  controlSourceUsed = false;
  stackAppended_ = false;
  std::string required;
  // Rebuild is asked for, so a layer with an info of its own gets it built anew for each run; a
  // shared info comes from the cache.
  std::shared_ptr<TLayerSolveInfo> info = GetLayerSolveInfo(layer, true);
  Ref<ILayerSolveContext> context = layer->GetSolveContext();
  if (!context)
    throw EBaseException("TLayerSolver.CalculateLayer: у слоя нет контекста вычисления");
  Ref<IVariables> vars = layer->GetContextParams();
  // The cached info is shared by every calculation: its parameter maps are extended per run.
  std::vector<std::pair<std::string, std::string>> mappings = info->ParamMappings;
  if (Uprojectutils::IsWorkplaceProcess() && vars->Exists("$Layer.IsDeleted"))
    for (auto& [name, value] : mappings) value += ",$Layer.IsDeleted=$Layer.IsDeleted";
  TNeededFields needed;
  const bool stackOn = Ulayerutils::VariantToBool(manager_.GetDebugOption(14));
  const std::string alias = LayerAliasOf(layer);
  auto neededText = [&](const std::string& name) {
    auto it = needed.find(Datatext::Upper(name));
    return it == needed.end() ? std::string() : Text::CommaTextJoin(it->second);
  };
  // Records whether this run put its own entry on the stack. If PushStack throws, popping
  // regardless would remove the entry of an outer run of the same layer.
  bool pushed = false;
  try {
    const std::vector<TFormulaOperation> operations = info->Operations.Rows();
    int last = static_cast<int>(operations.size()) - 1;
    const std::string wanted = Text::Trim(VarText(vars, "$Solver.НеобходимыеПоля"));
    // Operations are cut only when fields are asked for, the layer names no scripts and the
    // optimisation is not switched off. Otherwise required stays empty and last stays at the final
    // operation.
    if (!wanted.empty() && Text::Trim(layer->GetDescription()->MacrosName()).empty() &&
        !vars->Exists("$Solver.ОтключитьОптимизацию")) {
      required = wanted;
      last = LastNeededOperation(operations, required);
    }
    if (last >= 0) {
      SolverLog(required.empty() ? alias + ": начало вычисления слоя."
                                 : alias + ": начало вычисления слоя. Требуются поля: " + required);
      // Always kept, so that a layer that is its own source stops; shown with SolverStack.
      PushStack(layer, required);
      pushed = true;
      GatherSourceFields(layer, operations, last, needed);
      for (int i = 0; i < info->SourceCount(); ++i) {
        const std::string name = info->SourceName(i);
        // A source read only by operations after last is absent from needed and is neither created
        // nor opened.
        if (!needed.count(Datatext::Upper(name))) continue;
        // The controlled layer stands in for the source with its alias, using the data it already
        // has; the opening loop below skips it.
        if (controlSource && Text::SameText(LayerAliasOf(controlSource), name)) {
          context->AddSourceLayer(controlSource, LayerAliasOf(controlSource));
          context->GetLayerList()->Add(Ref<IInterface>(controlSource));
          controlSourceUsed = true;
          SolverLog(alias + ": в источники вычисления добавлен контролируемый слой " +
                    LayerAliasOf(controlSource));
          continue;
        }
        const std::string sourceAlias = LayerAliasOf(info->GetLayer(i));
        Ref<ILayer> source = sourceLayers ? Supports<ILayer>(sourceLayers->Get(name)) : nullptr;
        if (!source) {
          Ref<IParamValues> params = TParamValues::Create(
              {{"Опции", Variant(1)}, {"МенеджерДанных", Variant(layer->GetEntityManager())}});
          if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(sourceAlias, source,
                                                                        params) ||
              !source)
            throw EBaseException("TLayerSolver", "Не удалось создать слой: " + sourceAlias,
                                 "CalculateLayer");
          layer->FireEvent("НастройкаСлояИсточника",
                           TParamValues::Create({{"Источник", Variant(Ref<IInterface>(source))}}));
        }
        context->AddSourceLayer(source, sourceAlias);
        SolverLog(alias + ": для вычисления требуются данные слоя " + LayerAliasOf(source) +
                  ", поля " + neededText(name));
      }

      Ref<TStaticSet> data = layer->GetData();
      Ref<TStaticSet> work = context->GetWorkData();
      work->Close();
      work->ClearFields();
      if (info->HasResultFields) {
        work->AssignFields(info->ResultFields);
      } else {
        work->AssignFields(*data);
      }
      for (int f = 0; f < work->FieldCount(); ++f) work->Fields(f)->SetRequired(false);
      work->SetNullOrder(1);
      work->Open();

      Ref<IInterfaceMap> sources = context->GetSourceLayers();
      const Ref<IInterface> control =
          controlSource ? Ucorebase::FixReference(Ref<IInterface>(controlSource)) : nullptr;
      // Walked by index, as OpenSource may put another layer into this same map while the loop is
      // running.
      for (int i = 0; i < sources->Count(); ++i) {
        const std::string name = sources->Get_Key(i);
        Ref<ILayer> source = Supports<ILayer>(sources->Get_Value(i));
        if (!source || (control && Ucorebase::FixReference(Ref<IInterface>(source)) == control))
          continue;
        if (MapHoldsLayer(sourceLayers, source)) continue;
        SolverLog(alias + ": формируются данные слоя " + LayerAliasOf(source));
        SolverLogIndent();
        bool usedBySource = false;  // each source answers for itself
        try {
          std::string map;
          for (const auto& [mapName, value] : mappings)
            if (Text::SameText(mapName, name)) map = value;
          Ref<IVariables> passed = PassSourceParams(layer, map, source);
          source = OpenSource(layer, LayerAliasOf(source), passed, neededText(name), source,
                              controlSource, sourceLayers, usedBySource);
        } catch (...) {
          // The indentation belongs to the whole process, so a failing source has to restore it or
          // later log lines would stay shifted.
          SolverLogOutdent();
          throw;
        }
        SolverLogOutdent();
        // A source that depends on the controlled layer makes this layer depend on it too, and the
        // flag climbs through the levels of nested runs.
        if (usedBySource) {
          context->GetLayerList()->Add(Ref<IInterface>(source));
          controlSourceUsed = true;
        }
      }

      // The rows are given the calculated fields: room for them is made as the rows are copied
      // in, so that filling them does not move every row's values to a block of their own.
      for (int i = 0; i <= last; ++i)
        for (const std::string& name : Text::CommaTextSplit(operations[i].FieldName))
          if (!Text::Trim(name).empty()) work->Relation().ExpectFilled(Text::Trim(name));
      work->PumpData(*data, usUnmodified);
      // The rows of an already calculated layer still carry earlier results. Without the reset, an
      // operation that adds 100 to a field already holding 100 would give 200.
      if (layer->Calculated()) ResetCalculatedFields(layer, *work);
      ExecOperations(layer, *info, *context, last);
      AssignTemporaryIDs(layer, *data, *context);
      // Defaults come last and go into the layer's own data, not the work data. A variable that
      // exists with empty text counts as switched on; only "0" switches it off.
      if (vars->Exists("$Solver.ПроставитьЗначенияПоУмолчанию") &&
          VarText(vars, "$Solver.ПроставитьЗначенияПоУмолчанию") != "0")
        if (auto* customizer = dynamic_cast<TLayerCustomizer*>(layer->GetCustomizer().get()))
          customizer->FillDefaultValuesAll(*data);
      SolverLog(alias + ": окончание вычисления слоя");
    }
  } catch (const std::exception& e) {
    // The failing layer's line is still on the stack when the text is taken.
    const bool append = stackOn && !stackAppended_;
    const std::string stackText = append ? GetStackText() : std::string();
    if (pushed) PopStack(layer);
    if (!append) throw;
    stackAppended_ = true;
    const auto* base = dynamic_cast<const EBaseException*>(&e);
    throw EBaseException(base ? base->Sender() : std::string(),
                         std::string(e.what()) + "\r\n\r\n[Стек вычислений]\r\n" + stackText,
                         base ? base->Method() : std::string());
  }
  if (pushed) PopStack(layer);
}

// ---- Scripts ------------------------------------------------------------------------------------

bool TLayerSolver::RunLayerScripts(const Ref<ILayer>& layer, const Ref<ILayer>& controlSource,
                                   bool secondPass, const Ref<IInterfaceMap>& sourceLayers) {
  // Runs the scripts named in MacrosName that belong to the given pass. A leading plus marks the
  // second pass: with "A,+B" the first pass runs A and the second B. The result says whether the
  // layer names scripts at all, even if none belongs to this pass.
  const std::string names = Text::Trim(layer->GetDescription()->MacrosName());
  if (names.empty()) return false;
  Ref<IVariables> vars = CoVariables::Create();
  Ref<IInterface> face;
  try {
    if (Ref<IImplementatorLink> link = Supports<IImplementatorLink>(layer))
      face = link->GetImplementator();
  } catch (const EBaseException&) {
    face = nullptr;  // a project without the layers facade: the script still gets the data
  }
  vars->SetValue("Layer", face ? Variant(face) : Variant::NilInterface());
  vars->SetValue("LayerData", Variant(layer->GetDataSetAdapter()));
  if (controlSource || sourceLayers) {
    Ref<IVariables> sources = CoVariables::Create();
    for (int i = 0; sourceLayers && i < sourceLayers->Count(); ++i)
      if (Ref<ILayer> source = Supports<ILayer>(sourceLayers->Get_Value(i)))
        sources->SetValue(sourceLayers->Get_Key(i), Variant(source->GetDataSetAdapter()));
    if (controlSource)
      sources->SetValue(LayerAliasOf(controlSource), Variant(controlSource->GetDataSetAdapter()));
    vars->SetValue("SourceLayers", Variant(Ref<IInterface>(sources)));
  }
  const std::string path = "Ресурсы\\Макросы\\Слои\\" + Text::Trim(LayerAliasOf(layer));
  for (std::string item : Text::CommaTextSplit(names)) {
    item = Text::Trim(item);
    if (item.empty()) continue;
    const bool second = item[0] == '+';
    if (second != secondPass) continue;
    if (second) item = Text::Trim(item.substr(1));
    // One set of variables serves all scripts of the pass, so a value that one script leaves there
    // is visible to the next.
    RunLayerScript(layer, vars, path, item);
  }
  return true;
}

void TLayerSolver::RunLayerScript(const Ref<ILayer>& layer, const Ref<IVariables>& vars,
                                  const std::string& path, const std::string& scriptName) {
  if (layer) vars->SetValue("LayerData", Variant(layer->GetDataSetAdapter()));
  Ref<IABLScriptExecutor> executor = manager_.GetABLServer();
  executor->SetArguments(Variant::ArrayOf({Variant(Ref<IInterface>(vars))}));
  executor->Open(Uprojectutils::GetSystemRootName() + "\\" + path, scriptName);
  executor->SetScriptName(scriptName);
  // Holding Shift when a script is started runs it in debug mode.
  executor->Run(Ukeystate::IsShiftDown() ? armDebug : armNormal);
}
