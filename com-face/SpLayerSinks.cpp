/*
 * Answers the events of panel parameters: checks and rewrites an entered value, opens choice
 * dialogs, and works out the result handed back. A TParamEvents sink routes events to the
 * functions of its TParamSinkKind, with plain defaults for setting and reading a value. These
 * functions hold no state themselves; they share the owner's last values, layer history and panel.
 * Picking a layer follows a fixed order: clear the old parameters, add the new layer's, run the
 * script handlers. An integer value of -1 on the layer parameter marks a text change that must not
 * start this rebuild.
 */
#include "com-face/SpLayerSinks.h"

#include <algorithm>
#include <charconv>

#include "handbooks/HandbookLinkedKinds.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/versions/VersionsHelper.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HandbookCollection.h"
#include "platform/host/KeyState.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/Variables.h"

namespace {

namespace E = Uparamspanel;

// Null and Empty both read as "", so callers can compare and parse the text without testing the
// variant first.
std::string SinkText(const Variant& value) {
  return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
}

// Argument 0 of an event must be the parameter itself. A missing argument, a non-interface value
// and an interface that is no IParam all raise the same error, so callers never receive nil.
Ref<IParam> SinkParam(TDispParams& params) {
  if (params.Args.empty() || !params.Args[0].Value.IsInterface())
    throw EBaseException("TParamEvents", "Ожидался параметр панели параметров", "");
  Ref<IParam> param = Supports<IParam>(params.Args[0].Value.AsInterface());
  if (!param) throw EBaseException("TParamEvents", "Ожидался параметр панели параметров", "");
  return param;
}

//! The argument `index` (Empty when the caller left it out).
Variant SinkArg(TDispParams& params, size_t index) {
  return index < params.Args.size() ? params.Args[index].Value : Variant();
}

// Puts a value back into a by-reference argument of the event. An argument the caller left out is
// skipped silently, which pairs with SinkArg returning Empty for it.
void SinkWrite(TDispParams& params, size_t index, const Variant& value) {
  if (index < params.Args.size()) Ucomobj::WriteBack(params.Args[index], value);
}

// True only when the whole trimmed text is one number that fits int64: "12" and "+12" pass, while
// "12a", "1.5", an empty text and an overflowing number fail. The leading plus is stepped over by
// hand because std::from_chars does not accept it.
bool IsInteger(const std::string& text) {
  const std::string t = Text::Trim(text);
  if (t.empty()) return false;
  int64_t value = 0;
  const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
  auto [end, error] = std::from_chars(begin, t.data() + t.size(), value);
  return error == std::errc() && end == t.data() + t.size();
}

//! The choice lines of a parameter.
std::vector<std::string> SinkChoices(IParam& param) {
  std::vector<std::string> lines;
  for (int i = 0; i < param.GetChoiceCount(); ++i) lines.push_back(param.GetChoice(i));
  return lines;
}

//! The value recorded under the parameter's name.
void Record(TspLayer& owner, const Ref<IParam>& param, const Variant& value) {
  owner.LastValues()->SetValue(param->GetName(), value);
}

//! "Очистить" empties the value and clears the panel; the value is recorded.
void PlainSetValue(TspLayer& owner, const Ref<IParam>& param, Variant& value) {
  if (SinkText(value) == "Очистить") {
    value = Variant(std::string());
    owner.Clear();
  }
  Record(owner, param, value);
}

//! The value text.
void PlainGetResult(TspLayer&, const Ref<IParam>& param, Variant& result) {
  result = Variant(param->GetValueText());
}

// ---- Numbers and flags --------------------------------------------------------------------------

void SetInteger(TspLayer& owner, const Ref<IParam>& param, Variant& value) {
  // Text that is neither an integer nor contains a comma becomes "", so "abc" is recorded as no
  // value. Accepted text keeps its form, including surrounding spaces, since only the test trims
  // it.
  const std::string text = SinkText(value);
  // A comma list of integers passes as it is typed.
  if (!IsInteger(text) && text.find(',') == std::string::npos) value = Variant(std::string());
  Record(owner, param, value);
}

// Normalises the first separator to a point and keeps the text only if all of it then parses:
// "1,5" is stored as "1.5", while "1,2,3" turns into "1.2,3", fails and is stored as "". Text is
// kept rather than the parsed number, so the user's digits are not reformatted.
void SetFloat(TspLayer& owner, const Ref<IParam>& param, Variant& value) {
  std::string text = Text::Trim(SinkText(value));
  // The condition building reads "." whatever the process locale says.
  size_t separator = text.find('.');
  // A point takes precedence over a comma. In "1,2.5" the comma therefore stays where it is and
  // the text is rejected.
  if (separator == std::string::npos) separator = text.find(',');
  if (separator != std::string::npos) text[separator] = '.';
  double number = 0;
  const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  auto [end, error] = std::from_chars(begin, text.data() + text.size(), number);
  const bool valid = !text.empty() && error == std::errc() && end == text.data() + text.size();
  value = Variant(valid ? text : std::string());
  Record(owner, param, value);
}

void SetFlag(TspLayer& owner, const Ref<IParam>& param, Variant& value) {
  PlainSetValue(owner, param, value);
  Record(owner, param, value);
}

// Three-way result: "Не ограничивать" gives an empty string, meaning no restriction, "Да" gives 1,
// and everything else, an empty text included, gives 0. Only the first comparison goes through the
// locale-aware text match; "Да" must match exactly.
void FlagResult(TspLayer&, const Ref<IParam>& param, Variant& result) {
  const std::string text = param->GetValueText();
  if (Text::SameTextLocale(text, "Не ограничивать"))
    result = Variant(std::string());
  else
    result = Variant(text == "Да" ? 1 : 0);
}

// ---- Enumerations -------------------------------------------------------------------------------

void EnumResult(TspLayer&, const Ref<IParam>& param, Variant& result) {
  // The ticks live in separate panel parameters named after this one plus the choice name, not in
  // its own value. With the items holding 2 and 5 checked the result is "2,5"; with none checked,
  // or without a panel, it is "".
  Ref<IParamsCollection> panel = param->GetCollection();
  std::string values;
  for (const std::string& line : SinkChoices(*param)) {
    std::string name, value;
    if (!Text::SplitNameValue(line, name, value)) name = line;
    // The number added comes from the item parameter's integer value; the part after "=" in the
    // choice line serves only to separate the name. Choices without a matching panel parameter are
    // passed over.
    Ref<IParam> item = panel ? panel->FindParam(param->GetName() + "." + name) : nullptr;
    if (item && item->GetChecked())
      values += (values.empty() ? "" : ",") + std::to_string(item->GetIntValue());
  }
  result = Variant(values);
}

// Translates the shown name into the value of its choice line: with the line "Открыт=3" and
// "Открыт" shown, the result is "3". The first exact match wins, and a text that matches no line
// yields "" rather than the text itself.
void PickListResult(TspLayer&, const Ref<IParam>& param, Variant& result) {
  const std::string shown = param->GetValueText();
  for (const std::string& line : SinkChoices(*param)) {
    std::string name, value;
    if (Text::SplitNameValue(line, name, value) && name == shown) {
      result = Variant(value);
      return;
    }
  }
  result = Variant(std::string());
}

// ---- Classifier codes ---------------------------------------------------------------------------

void SetCls(TspLayer& owner, const Ref<IParam>& param, Variant& value) {
  // Without an edit mask there are no blank positions to fill, so the value is recorded unchanged.
  if (param->GetEditMask().empty()) {
    Record(owner, param, value);
    return;
  }
  std::string text = SinkText(value);
  Ref<IKeyState> keys = Ukeystate::GetKeyState();
  // Enter without Shift completes a partial code with zeros; otherwise blanks become "_" and stay
  // open. For "01. 2" the first case gives "01.02" and the second "01._2". The key state is read
  // at the moment of the event, so the same text can be stored in two ways.
  const bool enter = keys->IsKeyDown(vkReturn) && !keys->IsKeyDown(vkShift);
  for (char& c : text)
    if (c == ' ' || (enter && c == '_')) c = enter ? '0' : '_';
  value = Variant(text);
  Record(owner, param, value);
}

//! The version parameter the panel may hold beside the layer's fields.
constexpr const char* kVersionParam = "$Version.ВерсияДанных";

//! Brings the layer's context to the version the panel's version row shows; answers whether it
//! changed (the reference books then read another version's records).
bool SyncVersion(TspLayer& owner, const Ref<ILayer>& layer) {
  // The version row counts only if this panel object made or adopted it; a parameter of the same
  // name from elsewhere leaves the context alone.
  if (!owner.OwnsParam(kVersionParam)) return false;
  Ref<IParam> version = owner.Params().FindParam(kVersionParam);
  Ref<IVariables> context = layer->GetContextParams();
  if (!version || !context) return false;
  const std::string shown = version->GetDisplayText();
  bool changed = false;
  // With no version in the context yet, an empty row means nothing to do, while a filled one
  // counts as a change.
  if (!context->Exists(kVersionParam)) {
    changed = !shown.empty();
  } else {
    const Variant held = context->GetValue(kVersionParam);
    if (!shown.empty()) {
      changed = SinkText(held) != shown;
    } else {
      // An empty row stands for the current version of the layer. If the context holds 5 and the
      // current version is 5, nothing changed; if it holds 4, the change is reported. Held text
      // that is not a number reads as -1.
      const int current = TVersionsHelper().GetCurrentVersion(layer->GetDescription()->Alias());
      changed = Text::StrToIntDef(SinkText(held), -1) != current;
    }
  }
  if (changed) context->SetValue(kVersionParam, Variant(shown));
  return changed;
}

//! The codes chosen in the reference book of a linked field: the records' values of the field
//! the group of linked fields names, else of the link's own source field.
std::vector<std::string> ChooseInReferenceBook(TspLayer& owner, IObject& info,
                                               ILayerDataLinkedInfo& link,
                                               const std::string& fieldName, bool versionChanged,
                                               const std::string& groupLinkedName) {
  // A non-empty group name means the field is a secondary one that chooses through its main field,
  // which decides both the handbook reset and the column read below.
  const bool grouped = !groupLinkedName.empty();
  if (versionChanged && grouped)
    if (Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(Ref<IInterface>(&info)))
      book->ResetHandbookLayer();
  Ref<IList> selected;
  // The dialog works over the owner's shadow set, so that set must exist when this is reached. A
  // selection left nil gives an empty code list.
  link.ShowHandbookForMultiselect(*owner.ShadowSet(), fieldName, selected, CoVariables::Create(),
                                  true);
  std::vector<std::string> codes;
  auto* linked = dynamic_cast<TLinkedFieldInfo*>(&info);
  // The link's own source column is looked up only for an ungrouped field. If no column can be
  // determined, every record is skipped and the result is empty, which the caller treats as
  // nothing chosen.
  TFieldLinkInfo* own = linked && !grouped ? linked->FindLinkByField(linked->FieldName) : nullptr;
  const std::string column = grouped ? groupLinkedName : own ? own->ParamName : std::string();
  for (int i = 0; selected && i < selected->Size(); ++i) {
    Ref<IEntity> record = Supports<IEntity>(selected->Get(i));
    if (!record || column.empty() || !record->HasField(column)) continue;
    Variant value;
    record->GetFieldValue(column, value);
    if (!value.IsClear()) codes.push_back(VarToStr(value));
  }
  return codes;
}

// Runs the choice for one classifier or linked field: finds the layer from the parameter name,
// aligns its version, resolves a secondary field to its main one, opens the matching dialog and
// writes the codes back. Each early return leaves the parameter's value as it was, but a version
// already brought into the layer's context stays there.
void ChooseClsCodes(TspLayer& owner, const Ref<IParam>& param, const std::string& fieldName) {
  const std::string name = param->GetName();
  // The prefix ends at the first point after position 0, so "$Layer.Code" belongs to the layer
  // added under "$Layer". A name without a point falls back to "$Layer".
  const size_t point = name.find('.', 1);
  Ref<ILayer> layer = owner.LayerOfPrefix(point == std::string::npos ? std::string("$Layer")
                                                                     : name.substr(0, point));
  if (!layer) return;
  const bool versionChanged = SyncVersion(owner, layer);

  // A secondary field chooses through its main field's link; the record's value of its own
  // linked name is what it keeps.
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  std::string mainField = fieldName;
  std::string groupLinkedName;
  if (fields->Find(fieldName) && !fields->LinkedField().IsClear()) {
    // The master id and linked name must be read before the loop, because both come from the
    // record Find stopped on and First moves the cursor away from it.
    const int64_t master = fields->LinkedField().AsInteger();
    groupLinkedName = fields->LinkedName();
    int found = 0;
    for (fields->First(); !fields->Eof(); fields->Next())
      if (fields->ID() == master) {
        ++found;
        mainField = fields->FieldName();
      }
    // The loop runs to the end instead of stopping at the first hit so that duplicates are
    // noticed: the main field must exist exactly once, and zero or several matches raise.
    if (found != 1) throw EBaseException(Uparamsinks::kBrokenLink);
  }
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  Ref<IObject> info = customizer ? customizer->GetLinkedFieldInfo(mainField) : nullptr;
  if (!info) return;

  std::vector<std::string> codes;
  // The classifier kind is tested first and returns its codes as one comma text; other linked
  // fields go through the reference book. Info of neither kind leaves the list empty and ends
  // without a change.
  if (auto* cls = dynamic_cast<TClsLinkedFieldInfo*>(info.get())) {
    Ref<IHandBookCollection> books = cls->Collection();
    std::string chosen;
    if (!books || !books->ChooseClassifierCodes(cls->GetClassifierName(), 0, "", "", chosen))
      return;
    codes = Text::CommaTextSplit(chosen);
  } else if (Ref<ILayerDataLinkedInfo> link = Supports<ILayerDataLinkedInfo>(info)) {
    codes = ChooseInReferenceBook(owner, *info, *link, fieldName, versionChanged, groupLinkedName);
  }
  if (codes.empty()) return;
  if (codes.size() > 1) {
    // Several codes are shown as a list, with the parameter checked and switched to the "several"
    // kind. A single code takes the other branch, which unchecks the parameter before setting the
    // text.
    param->SetValueText(Uparamsinks::ChosenCodesText(codes, param->GetEditMask()));
    param->SetChecked(true);
    param->SetValueKind(E::vkSeveral);
  } else {
    param->SetChecked(false);
    param->SetValueText(Uparamsinks::ChosenCodesText(codes, param->GetEditMask()));
  }
}

// ---- The layer and its type ---------------------------------------------------------------------

void SetLayer(TspLayer& owner, const Ref<IParam>& param, Variant& value) {
  // Handles three cases in order: the clear command, a change to be recorded only, and a real
  // layer name that rebuilds the panel. Clearing also empties the layer type, but the stored layer
  // id is forgotten only for the parameter named "$Layer".
  const std::string text = SinkText(value);
  if (text == "Очистить") {
    value = Variant(std::string());
    owner.Clear();
    if (param->GetName() == "$Layer") owner.ForgetLayerId();
    if (Ref<IParam> type = owner.Params().FindParam("СлоиТип")) type->SetValueText({});
    Record(owner, param, value);
    return;
  }
  // An empty text or the -1 marker ends here without touching the layer's parameters. ChooseLayer
  // and SetLayerType rely on this when they change the text themselves.
  if (text.empty() || param->GetIntValue() == -1) {
    Record(owner, param, value);
    return;
  }
  int id = -1;
  // Choice lines have the form "name=id", so the history doubles as the lookup table. A line whose
  // id part is not a number yields -1 and falls through to the alias search.
  for (const std::string& line : SinkChoices(*param)) {
    std::string name, part;
    if (Text::SplitNameValue(line, name, part) && Text::SameTextLocale(name, text)) {
      id = static_cast<int>(Text::StrToIntDef(part, -1));
      break;
    }
  }
  if (id == -1) {
    // A layer named by its alias (typed, or handed on by a workplace entry): shown by its name
    // and kept in the history, as a layer chosen from the handbook is.
    const int byAlias = owner.Manager().GetLayerIDByAlias(text, false);
    if (byAlias != -1) {
      id = byAlias;
      Ref<ILayer> prototype = owner.Manager().GetPrototype(Variant(id));
      const std::string shown = prototype ? prototype->GetDescription()->Name() : text;
      value = Variant(shown);
      std::vector<std::string>& history = owner.LayerHistory();
      const std::string line = shown + "=" + std::to_string(id);
      // A new line goes in at index 1, behind the "Очистить=" entry: with "A=5" already stored,
      // adding "B=7" gives "Очистить=", "B=7", "A=5". The bound by size keeps the insertion valid
      // for an empty history. A layer already listed keeps its place.
      if (std::find(history.begin(), history.end(), line) == history.end())
        history.insert(history.begin() + std::min<size_t>(1, history.size()), line);
      param->ClearChoices();
      for (const std::string& choice : history) param->AddChoice(choice);
    }
  }
  param->SetIntValue(id);
  // The old parameters must go before the new ones are added, and the handlers run last so that
  // they find the new layer's parameters in place. The new rows start right below this one: at
  // position 4 they begin at 5, on level 1.
  owner.Clear();
  owner.AddParams(Variant(id), "", owner.LayerParamName(), param->GetPosition() + 1, 1);
  owner.RunHandlers(txhAddParams);
  Record(owner, param, value);
}

void ChooseLayer(TspLayer& owner, const Ref<IParam>& param, const std::string&) {
  Ref<IModalFormX> forms = Supports<IModalFormX>(owner.Project());
  if (!forms)
    throw EBaseException("TLayerParamEvents",
                         "Не удается получить интерфейс модальной формы IModalFormX", "");
  // Leaving the handbook without a choice, or with no record in its data set, changes nothing in
  // the panel.
  if (!Umodalformx::ShowLayerHandbook(*forms, "Справочник слоев")) return;
  Ref<TStaticSet> layers = Umodalformx::ComponentData(*forms, "ssDetail");
  if (!layers || layers->IsEmpty()) return;
  // -1 while the text changes keeps the change from rebuilding the panel.
  param->SetIntValue(-1);
  param->SetValueText(Text::Trim(layers->FieldByName("NAME")->Text()));
  // The real id replaces the marker only after the text is set. Everything below reads it back
  // from the parameter, including the history line and the call to AddParams.
  param->SetIntValue(layers->FieldByName("ID")->AsInteger());
  const std::string chosen = param->GetValueText();
  std::vector<std::string> history = SinkChoices(*param);
  bool listed = false;
  for (const std::string& line : history) {
    std::string name, part;
    if (!Text::SplitNameValue(line, name, part)) name = line;
    listed = listed || name == chosen;
  }
  if (!listed)
    history.insert(history.begin() + std::min<size_t>(1, history.size()),
                   chosen + "=" + std::to_string(param->GetIntValue()));
  // The list shown in the parameter becomes the owner's history, so SetLayer and this function
  // continue from the same lines.
  owner.LayerHistory() = history;
  param->ClearChoices();
  for (const std::string& line : history) param->AddChoice(line);
  owner.Clear();
  owner.AddParams(Variant(param->GetIntValue()), "", param->GetName(), param->GetPosition() + 1, 1);
  owner.RunHandlers(txhAddParams);
}

// The result is the layer's id, not its name; an empty text gives "" so that an unset layer is not
// mistaken for an id.
void LayerResult(TspLayer&, const Ref<IParam>& param, Variant& result) {
  result = param->GetValueText().empty() ? Variant(std::string()) : Variant(param->GetIntValue());
}

// Choosing another type drops the chosen layer along with its parameters. The entered value is
// neither altered nor recorded here.
void SetLayerType(TspLayer& owner, const Ref<IParam>& param, Variant&) {
  if (param->GetIntValue() == -1) return;
  // A fixed layer (its parameter without an editor) stays whatever type is chosen.
  Ref<IParam> layer = owner.Params().FindParam(owner.LayerParamName());
  if (!layer || layer->GetEditKind() == 0) return;
  // The marker has to be set before the text is emptied, so that the text change is treated as
  // record-only by SetLayer.
  layer->SetIntValue(-1);
  layer->SetValueText({});
  owner.ForgetLayerId();
  owner.Clear();
}

void ChooseLayerType(TspLayer& owner, const Ref<IParam>& param, const std::string&) {
  Ref<IModalFormX> forms = Supports<IModalFormX>(owner.Project());
  if (!forms)
    throw EBaseException("TLayerTypeParamEvents",
                         "Не удается получить интерфейс модальной формы IModalFormX", "");
  if (!Umodalformx::ShowLayerHandbook(*forms, "Слои")) return;
  Ref<TStaticSet> types = Umodalformx::ComponentData(*forms, "ssCaption");
  if (!types || types->IsEmpty()) return;
  // The numeric type id is shown in classifier form, as up to four two-digit groups separated by
  // points.
  param->SetValueText(Clsmasks::FormatCLS(types->FieldByName("ID")->AsInteger(), "99.99.99.99"));
}

}  // namespace

// A kind names only the functions that differ from the defaults. An unset SetValue falls back to
// PlainSetValue, an unset GetResult to PlainGetResult, and without EditButtonClick the button does
// nothing.
const TParamSinkKind Uparamsinks::kInteger{.SetValue = SetInteger};
const TParamSinkKind Uparamsinks::kFloat{.SetValue = SetFloat};
const TParamSinkKind Uparamsinks::kFlag{.SetValue = SetFlag, .GetResult = FlagResult};
const TParamSinkKind Uparamsinks::kEnum{.GetResult = EnumResult};
const TParamSinkKind Uparamsinks::kPickList{.GetResult = PickListResult};
const TParamSinkKind Uparamsinks::kCls{.SetValue = SetCls, .EditButtonClick = ChooseClsCodes};
const TParamSinkKind Uparamsinks::kLayer{
    .SetValue = SetLayer, .GetResult = LayerResult, .EditButtonClick = ChooseLayer};
const TParamSinkKind Uparamsinks::kLayerType{.SetValue = SetLayerType,
                                             .EditButtonClick = ChooseLayerType};

// Formats each code by the mask and joins them as comma text. Zeros in the mask are turned into
// nines first, so "00.00" is applied as "99.99". With an empty mask the codes are joined as they
// are.
std::string Uparamsinks::ChosenCodesText(const std::vector<std::string>& codes,
                                         const std::string& editMask) {
  std::string mask = editMask;
  for (char& c : mask)
    if (c == '0') c = '9';
  std::vector<std::string> shown;
  for (const std::string& code : codes)
    shown.push_back(mask.empty() ? code : Clsmasks::FormatClsStr(code, mask, false));
  return Text::CommaTextJoin(shown);
}

// ---- TParamEvents -------------------------------------------------------------------------------

TParamEvents::TParamEvents(const Ref<TspLayer>& owner, std::string fieldName, TParamSinkKind kind)
    : TDispatchSink(E::IID_ParamEvents),
      owner_(owner),
      fieldName_(std::move(fieldName)),
      kind_(kind) {
  // Each event: nothing once the panel object is gone.
  auto with = [this](auto body) {
    // The body is copied into the handler, while the sink is captured by pointer, so the handlers
    // must not outlive it. Locking the owner for the whole call keeps it alive even if the body
    // clears the panel. With the owner gone the arguments are not examined, so no error is raised
    // either.
    return [this, body](TDispParams& params, Variant*) {
      Ref<TspLayer> owner = owner_.Lock();
      if (!owner) return;
      body(*owner, SinkParam(params), params);
    };
  };
  On(E::peSetValue, with([this](TspLayer& owner, const Ref<IParam>& param, TDispParams& p) {
       // Argument 1 goes both ways: the kind's function may change the value, and the changed
       // value is written back after it has been recorded.
       Variant value = SinkArg(p, 1);
       (kind_.SetValue ? kind_.SetValue : PlainSetValue)(owner, param, value);
       SinkWrite(p, 1, value);
     }));
  // The value asked for is the one the host holds: it goes back as it came.
  On(E::peGetValue,
     with([](TspLayer&, const Ref<IParam>&, TDispParams& p) { SinkWrite(p, 1, SinkArg(p, 1)); }));
  On(E::peEditButtonClick, with([this](TspLayer& owner, const Ref<IParam>& param, TDispParams&) {
       if (kind_.EditButtonClick) kind_.EditButtonClick(owner, param, fieldName_);
     }));
  // The incoming result serves as the starting value; the kind's function then replaces it before
  // it is written back.
  On(E::peGetResult, with([this](TspLayer& owner, const Ref<IParam>& param, TDispParams& p) {
       Variant result = SinkArg(p, 1);
       (kind_.GetResult ? kind_.GetResult : PlainGetResult)(owner, param, result);
       SinkWrite(p, 1, result);
     }));
  // The check state is recorded under "name.Check" (0 when none).
  On(E::peSetCheckState, with([](TspLayer& owner, const Ref<IParam>& param, TDispParams& p) {
       const int state = static_cast<int>(SinkArg(p, 1).AsInteger());
       owner.LastValues()->SetValue(param->GetName() + ".Check", Variant(std::to_string(state)));
     }));
  // Reads back what the set event stored as text. A parameter with no recorded state, or one that
  // is not a number, answers 0.
  On(E::peGetCheckState, with([](TspLayer& owner, const Ref<IParam>& param, TDispParams& p) {
       const Variant recorded = owner.LastValues()->GetValue(param->GetName() + ".Check");
       SinkWrite(p, 1, Variant(static_cast<int>(Text::StrToIntDef(SinkText(recorded), 0))));
     }));
}
