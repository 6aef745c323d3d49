/*
 * Checks a layer's records either against rule expressions stored in the database or by
 * calculating a separate control layer from them. The rule check compiles the expressions against
 * the layer's fields, writes a code and a message into each record and derives one verdict from
 * the codes. The control-layer check merges the layer's records into a working copy, calculates
 * the control layer over that copy, runs its control and carries codes and messages back by ID.
 * Loaded rule sets stay cached until cleared, while compiled rules are rebuilt on each run because
 * they point into one data set's fields.
 */
#include "layer-runtime/control/LayerChecker.h"

#include "controllers/VariablesObject.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"

namespace {

//! The context parameter that makes every record of a control layer count for the result.
constexpr const char* kAllRecords = "$Control.ВычислятьРезультатПоВсемЗаписям";
//! The flag the working copy gives the records of the checked layer.
constexpr const char* kControlRecordFlag = "_ControlRecordFlag";

//! Marks an identifier as a constant ("TRUE", "FALSE").
constexpr intptr_t kConstant = 1;

Ref<IInterface> Itf(const Ref<ILayer>& layer) {
  return Ref<IInterface>(layer);
}

// Answers an empty string for a nil layer or one without a description.
std::string AliasOf(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> d = layer ? layer->GetDescription() : nullptr;
  return d ? d->Alias() : std::string();
}

//! Puts back a data set's filtering and a layer's control-record filter.
class TFilterStateScope {
 public:
  TFilterStateScope(ILayer& layer, TStaticSet& data)
      : layer_(layer),
        data_(data),
        filtered_(data.Filtered()),
        errors_(layer.GetShowErrorRecords()) {}
  ~TFilterStateScope() {
    try {
      // The error-record filter goes back first and the general filtering last, so the view ends
      // with the filtering state it had at construction.
      if (layer_.GetShowErrorRecords() != errors_) layer_.SetShowErrorRecords(errors_);
      data_.SetFiltered(filtered_);
    } catch (...) {
      // Restoring a view never raises out of a destructor.
    }
  }
  TFilterStateScope(const TFilterStateScope&) = delete;
  TFilterStateScope& operator=(const TFilterStateScope&) = delete;

 private:
  // Both are held by reference and must outlive the scope; in Execute the layer_ member and
  // dataRef keep them alive.
  ILayer& layer_;
  TStaticSet& data_;
  bool filtered_;
  bool errors_;
};

}  // namespace

// ---- TLayerControlRules -------------------------------------------------------------------------

TLayerControlRules::TLayerControlRules() {
  SetCachedUpdates(true);
  // The field names must match the select list in Open and the names Prepare looks up.
  CreateField("ID", ftInteger);
  CreateField("ControlRule", ftString, 255);
  CreateField("ControlMessage", ftString, 255);
  CreateField("SoftControl", ftInteger);
}

// Can be called again for another layer, as it closes the set before opening it; layerID_ changes
// only after the query has succeeded.
void TLayerControlRules::Open(int LayerID) {
  if (!QueryManager())
    throw EBaseException("TLayerControlRules.Open: объект не соединенен с базой данных");
  SetSQL(
      "select ID,ControlRule,ControlMessage,SoftControl from LayerControlRules where RecordIndex "
      "= @pLayerID");
  SetParam("pLayerID", Variant(LayerID));
  Close();
  TStaticSet::Open();
  layerID_ = LayerID;
  // Rules are walked in ID order, which also fixes the order of the messages joined in
  // ControlRecord.
  SetIndexFieldNames("ID");
}

// ---- TLayerControlRulesExecuter -----------------------------------------------------------------

TLayerControlRulesExecuter::~TLayerControlRulesExecuter() = default;

Ref<TStaticSet> TLayerControlRulesExecuter::GetLayerData() {
  if (!layer_) throw EBaseException("TLayerControlRulesExecuter.GetLayerData: fLayer = nil");
  return layer_->GetData();
}

// Binds the rules to one layer: each field name is resolved to a TField pointer kept inside the
// expression, so the compiled rules are valid only while the layer's data set keeps those fields.
// An unknown name raises, and as Execute calls this first, no record has been marked by then.
void TLayerControlRulesExecuter::Prepare(const Ref<ILayer>& Layer,
                                         const Ref<TLayerControlRules>& Rules) {
  layer_ = Layer;
  rules_ = Rules;
  compiled_.clear();
  Ref<TStaticSet> data = GetLayerData();
  TStaticSet& rules = *Rules;
  TField* id = rules.FieldByName("ID");
  TField* text = rules.FieldByName("ControlRule");
  TField* message = rules.FieldByName("ControlMessage");
  TField* soft = rules.FieldByName("SoftControl");
  for (rules.First(); !rules.Eof(); rules.Next()) {
    TCompiledRule rule;
    rule.ID = id->AsString();
    // A null SoftControl counts as 0, which makes the rule hard.
    rule.Soft = !soft->IsNull() && soft->AsInteger() != 0;
    rule.Message = message->AsString();
    rule.Expression = Parsers::CreateExpressionList(
        text->AsString(), [&data](Parsers::TExprIdentifier& r, const std::string& name) {
          // Constants are matched before fields and in any letter case, so a field named TRUE or
          // FALSE cannot be reached from a rule.
          if (Text::SameText(name, "TRUE") || Text::SameText(name, "FALSE")) {
            r.Kind = Parsers::ekNumber;
            r.Tag = kConstant;
            r.Number = Text::SameText(name, "TRUE") ? 1 : 0;
            return;
          }
          TField* field = data->FindField(name);
          if (!field)
            throw EBaseException(Text::Format(
                "Неверно указано контрольное соотношение для слоя: поле с именем %s не найдено",
                {name}));
          r.UserData = field;
          r.Kind = IsTextDataType(field->DataType()) ? Parsers::ekString : Parsers::ekNumber;
        });
    compiled_.push_back(std::move(rule));
  }
}

// Evaluates one compiled rule against a raw record buffer, without moving the data set's cursor. A
// rule passes only when its result is the number 1 or text that converts to 1: results of 0 or 2,
// and text that is not a number, all fail.
bool TLayerControlRulesExecuter::Passes(TCompiledRule& rule, TRecordBuffer record) {
  const Parsers::TExprResult result =
      Parsers::CalcExpressionList(*rule.Expression, [record](Parsers::TExprIdentifier& r) {
        // Nulls are not passed on as nulls: an empty number enters the expression as 0 and an
        // empty text as "". Only an explicit null test can tell them apart from real values.
        r.IsNull = false;
        if (r.Tag == kConstant) {
          const double value = Text::SameText(r.Name, "TRUE") ? 1 : 0;
          if (r.Kind == Parsers::ekNullTest) {
            r.Number = 0;
          } else if (r.Kind == Parsers::ekString) {
            r.Text = value == 1 ? "1" : "0";
          } else {
            r.Kind = Parsers::ekNumber;
            r.Number = value;
          }
          return;
        }
        const TSector* column = static_cast<TField*>(r.UserData)->Sector();
        const bool null = column->BufIsNull(record);
        if (r.Kind == Parsers::ekNullTest) {
          r.Number = null ? 1 : 0;
        } else if (r.Kind == Parsers::ekString) {
          r.Text = null ? std::string() : column->GetBufString(record);
        } else {
          r.Kind = Parsers::ekNumber;
          r.Number = null ? 0 : column->GetBufFloat(record);
        }
      });
  if (result.Kind == Parsers::ekNumber) return result.Number == 1;
  if (result.Kind == Parsers::ekString) return Text::StrToFloatDef(result.Text, 0) == 1;
  return false;
}

// Gives the record the worst code among the rules: 1 passed, 2 soft rule failed, 3 hard rule
// failed. With one rule passed, a soft one failed with "A" and a hard one failed with "B", the
// record gets 3 and "A; B". Without rules the code stays 0, which Execute accepts.
void TLayerControlRulesExecuter::ControlRecord(TStaticSet& data, TRecordBuffer record) {
  int code = 0;
  std::string text;
  for (TCompiledRule& rule : compiled_) {
    const int ruleCode = Passes(rule, record) ? 1 : rule.Soft ? 2 : 3;
    code = std::max(code, ruleCode);
    if (ruleCode > 1) text = text.empty() ? rule.Message : text + "; " + rule.Message;
  }
  // The results are not stored: they go straight into the record, which stays unchanged for
  // the next save.
  if (TField* result = data.FindField("ControlResult"))
    result->Sector()->SetBufInteger(record, code);
  if (TField* message = data.FindField("ControlMessage")) {
    if (text.empty())
      message->Sector()->BufClear(record);
    else
      message->Sector()->SetBufString(record, text);
  }
}

// Marks every record first, then reads the verdict from the records left in view. An inactive data
// set passes without being marked.
bool TLayerControlRulesExecuter::Execute(const Ref<ILayer>& Layer,
                                         const Ref<TLayerControlRules>& Rules) {
  Prepare(Layer, Rules);
  Ref<TStaticSet> dataRef = GetLayerData();
  TStaticSet& data = *dataRef;
  if (!data.Active()) return true;
  // Must be created before the filtering is touched, because it remembers the state it finds.
  TFilterStateScope filters(*layer_, data);
  // Every record gets its results, whatever the view shows.
  data.SetFiltered(false);
  // VisibleRecord counts within the current view, so this loop covers all records only because
  // filtering was switched off above.
  for (int i = 0; i < data.RecordCount(); ++i) ControlRecord(data, data.VisibleRecord(i));
  Ref<IVariables> context = layer_->GetContextParams();
  // Only the presence of the parameter matters; a value of 0 switches it on as well.
  const bool allRecords = context && context->Exists(kAllRecords);
  if (!allRecords) layer_->SetShowErrorRecords(true);
  data.Refilter();
  TField* result = data.FindField("ControlResult");
  // Code 2 does not fail the layer, so broken soft rules leave only their messages. A data set
  // without a ControlResult field also passes.
  bool passed = true;
  for (data.First(); !data.Eof() && passed; data.Next())
    if (result && result->AsInteger() >= 3) passed = false;
  return passed;
}

// ---- TLayerChecker
// --------------------------------------------------------------------------------

TLayerChecker::TLayerChecker(TLayersManager& manager) : manager_(manager) {}

TLayerChecker::~TLayerChecker() = default;

// Rule sets already in the cache keep the query manager they were loaded with.
void TLayerChecker::SetQueryManager(const Ref<TQueryManager>& QueryManager) {
  queryManager_ = QueryManager;
}

// A set enters the cache only after it has opened, so a failed load is tried again at the next
// call. Later changes to the stored rules are not seen until Clear.
Ref<TLayerControlRules> TLayerChecker::GetControlRules(int LayerID) {
  auto found = rules_.find(LayerID);
  if (found != rules_.end()) return found->second;
  auto rules = MakeRef<TLayerControlRules>();
  rules->SetQueryManager(Ref<IInterface>(queryManager_));
  rules->Open(LayerID);
  rules_[LayerID] = rules;
  return rules;
}

// The executer lives for this call only, but the rule set is the shared cached one, and its cursor
// moves during the run.
bool TLayerChecker::ControlByRules(const Ref<ILayer>& Layer, int LayerID) {
  TLayerControlRulesExecuter executer;
  return executer.Execute(Layer, GetControlRules(LayerID));
}

// Builds the data the control layer is calculated from: the surrounding records come from the
// source registered under the layer's alias, if that is open, otherwise from opening the copy with
// the layer's own parameters. The checked layer's records are then merged in by ID. With IDs 1, 2,
// 3 in the source and 2, 4 in the layer, the copy holds 1 to 4, and 2 and 4 carry the flag.
Ref<ILayer> TLayerChecker::MakeWorkingCopy(const Ref<ILayer>& Layer,
                                           const Ref<IInterfaceMap>& Sources) {
  Ref<ILayer> copy = manager_.CreateLayerFromDescription(Itf(Layer));
  copy->ConnectController("ФормированиеОписанияКонвейераДляВычисленияНаСлое",
                          Ref<IController>(MakeRef<TFormCalcPipeDescription>()));
  Ref<IVariables> vars = CoVariables::Create();
  Layer->FireEvent(
      "ПередачаПараметров",
      TParamValues::Create(
          {{"ОписаниеПередачи", Variant(Ref<IAssignParamsEvent>(MakeRef<TAssignParamsEvent>(
                                    Itf(Layer), 4, vars, Layer->GetContextParams())))}}));
  Ref<TStaticSet> data = copy->GetData();
  if (!data->FindField(kControlRecordFlag)) {
    // The data set is closed before its structure is extended.
    data->Close();
    data->CreateField(kControlRecordFlag, ftInteger);
  }
  Ref<ILayer> given = Sources ? Supports<ILayer>(Sources->Get(AliasOf(Layer))) : nullptr;
  Ref<TStaticSet> givenData = given ? given->GetData() : nullptr;
  if (givenData && givenData->Active()) {
    copy->OpenEmpty();
    data->GroupData(*givenData, "keys=ID");
  } else {
    auto* concrete = dynamic_cast<TLayer*>(copy.get());
    if (!concrete) throw EInvalidCast();
    concrete->Open(Ref<IInterface>(vars), false);
  }
  // Comes after the copy is filled, so that the layer's current records are laid over the source's
  // and only they get the flag, a result of 1 and an empty message.
  data->GroupData(*Layer->GetData(), std::string("keys=ID;ControlResult=1;ControlMessage=\"\";") +
                                         kControlRecordFlag + "=1");
  return copy;
}

// Runs the whole control-layer check and answers the verdict of the control layer's RunControl; a
// nil layer or control layer passes. It is also called again for each recalculation from the form,
// so it starts by resetting the results of the previous run.
bool TLayerChecker::DoControl(bool WithForm, const Ref<ILayer>& Layer,
                              const Ref<IInterfaceMap>& Sources, const Ref<ILayer>& ControlLayer) {
  if (!Layer || !ControlLayer) return true;
  auto* control = dynamic_cast<TLayer*>(ControlLayer.get());
  if (!control) throw EInvalidCast();
  Ref<ILayer> copy = MakeWorkingCopy(Layer, Sources);
  Ref<TStaticSet> layerData = Layer->GetData();
  Ref<TStaticSet> copyData = copy->GetData();
  // Every record of the layer starts as passed.
  layerData->GroupData(*copyData,
                       "keys=ID;insert=false;default=false;ControlResult=1;ControlMessage=\"\"");

  Ref<IVariables> vars = CoVariables::Create();
  // Set before the event is fired, so its handlers can tell which control layer the parameters are
  // for.
  vars->SetValue("$System.ControlLayerAlias", AliasOf(ControlLayer));
  Layer->FireEvent(
      "ПередачаПараметров",
      TParamValues::Create(
          {{"ОписаниеПередачи", Variant(Ref<IAssignParamsEvent>(MakeRef<TAssignParamsEvent>(
                                    Itf(Layer), 2, vars, Layer->GetContextParams())))}}));
  {
    // The suppression ends with the block, also when the opening or the calculation fails.
    TLayer::TAfterOpenSuppression quiet(*control);
    control->Open(Ref<IInterface>(vars), false);
    bool used = false;
    ControlLayer->Calculate(copy, Sources ? Sources : Ref<IInterfaceMap>(MakeRef<TInterfaceMap>()),
                            WithForm, used);
  }
  // Fired by hand only after Calculate, so handlers find the control layer's data already
  // calculated.
  ControlLayer->FireEvent("ПослеОткрытияДанныхСлоя",
                          TParamValues::Create({{"Слой", Variant(Itf(ControlLayer))}}));
  Ref<IVariables> context = Layer->GetContextParams();
  // Must reach the control layer before RunControl, since the rule check reads this parameter from
  // the context of the layer it runs on.
  if (context && context->Exists(kAllRecords))
    ControlLayer->GetContextParams()->SetValue(kAllRecords, 1);
  const bool result = ControlLayer->RunControl();
  // Brings the results home by ID: the highest code and the joined messages. insert=false keeps
  // the copy's additional records out of the layer, and default=false leaves its other fields
  // alone.
  layerData->GroupData(*copyData,
                       "keys=ID;insert=false;default=false;ControlResult=max(ControlResult);"
                       "ControlMessage=sum(ControlMessage)");
  return result;
}

// Creates the control layer, runs the check and shows the form when the check failed or ShowAlways
// is set. The answer is the verdict of this first run; recalculations made while the form is open
// do not change it.
bool TLayerChecker::ControlLayerData(const Ref<ILayer>& Layer, int ControlLayerID,
                                     Ref<ILayer>* ControlLayer, uint8_t Editable,
                                     const Ref<IInterfaceMap>& Sources, bool ShowAlways,
                                     const Ref<IControlForm>& Form) {
  Ref<ILayer> control = manager_.CreateLayer(Variant(ControlLayerID));
  const bool result = DoControl(Form != nullptr, Layer, Sources, control);
  if (Form && (ShowAlways || !result)) {
    if (Ref<ILayerCustomizer> customizer = control->GetCustomizer()) customizer->SetEditable(false);
    Ref<ILayerCustomizer> checked = Layer->GetCustomizer();
    const bool wasEditable = checked && checked->GetEditable();
    // Editable can only narrow the layer's state: with 0 an editable layer becomes read-only for
    // the time of the form, while a read-only layer stays so even with 1.
    if (wasEditable) checked->SetEditable(Editable != 0);
    sources_ = Sources;
    // The handler captures this checker and reads sources_, so it must not stay on the form after
    // this call.
    Form->SetRecalculateHandler([this](IControlForm& form) {
      DoControl(true, form.GetSourceLayer(), sources_, form.GetControlLayer());
    });
    // Runs on both the normal and the failing way out, undoing the editable state, the kept
    // sources and the handler together.
    auto restore = [&] {
      sources_ = nullptr;
      if (checked) checked->SetEditable(wasEditable);
      Form->SetRecalculateHandler(nullptr);
    };
    try {
      Form->ShowResults(control, Layer);
    } catch (...) {
      restore();
      throw;
    }
    restore();
  }
  // A caller that asks for the control layer receives it with its solve context intact; otherwise
  // the context is cleared here.
  if (ControlLayer) {
    *ControlLayer = control;
  } else if (Ref<ILayerSolveContext> context = control->GetSolveContext()) {
    context->Clear();
  }
  return result;
}

// The next GetControlRules for any layer reads its rules from the database again.
void TLayerChecker::Clear() {
  rules_.clear();
}
