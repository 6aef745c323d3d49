/*
 * Wraps a controller so that its parameters are filled from named sources before it runs and its
 * answers are handed back afterwards. Mappings come from comma text or are appended singly, and
 * Perform walks them twice, once for inputs and once for outputs, with the compiled condition
 * tested in between. Subclasses change where values come from and go to by overriding the source
 * methods and GetParamsForCall. The registry reader is shared by all callers in the process, while
 * mappings and the condition belong to one caller.
 */
#include "platform/events/ControllerCaller.h"

#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"

namespace {

// A function-local static is built on first use, so a reader can be installed even during the
// static initialisation of another unit. An empty function means no reader.
TAbstractControllerCaller::TRegistryReader& RegistryReader() {
  static TAbstractControllerCaller::TRegistryReader reader;
  return reader;
}

bool IsInput(int direction) {
  return direction == mdIn || direction == mdInOut;
}
bool IsOutput(int direction) {
  return direction == mdOut || direction == mdInOut;
}

}  // namespace

void TAbstractControllerCaller::SetRegistryReader(TRegistryReader reader) {
  RegistryReader() = std::move(reader);
}

TAbstractControllerCaller::TAbstractControllerCaller(Ref<IController> controller,
                                                     const std::string& mappingText)
    : controller_(std::move(controller)), mappings_(ParseMappingText(mappingText)) {}

std::vector<Ref<ICallerParamMappingDef>> TAbstractControllerCaller::ParseMappingText(
    const std::string& text) {
  std::vector<Ref<ICallerParamMappingDef>> result;
  if (Text::Trim(text).empty()) return result;
  for (const std::string& item : Text::CommaTextSplit(text)) {
    if (Text::Trim(item).empty()) continue;
    // For the item "A<B:C:D" the first operator gives name "A" and direction mdIn, then the first
    // colon gives source "B" and text "C:D"; later colons stay in the text. Only the name is
    // trimmed, so spaces around the source and its text are kept. An item starting with an
    // operator has no name and is refused.
    size_t op = item.find_first_of("<>=");
    if (op == std::string::npos || op == 0)
      throw EBaseException("TAbstractControllerCaller",
                           "Неверно задан маппинг параметров: \"" + item + "\"",
                           "ParseMappingText");
    const std::string name = Text::Trim(item.substr(0, op));
    const int direction = item[op] == '>' ? mdOut : mdIn;
    const std::string rest = item.substr(op + 1);
    size_t colon = rest.find(':');
    std::string source, sourceText;
    if (colon == std::string::npos) {
      sourceText = rest;  // no source named: the container
    } else {
      source = rest.substr(0, colon);
      sourceText = rest.substr(colon + 1);
    }
    result.push_back(MakeRef<TCallerParamMappingDefImpl>(name, source, sourceText, direction));
  }
  return result;
}

void TAbstractControllerCaller::AddParamsMapping(const Ref<IList>& mappings) {
  if (!mappings) return;
  for (int i = 0; i < mappings->Size(); ++i) {
    Ref<ICallerParamMappingDef> mapping = Supports<ICallerParamMappingDef>(mappings->Get(i));
    if (!mapping) throw EInvalidCast();
    AddParamMapping(mapping);
  }
}

void TAbstractControllerCaller::AddParamMapping(const Ref<ICallerParamMappingDef>& mapping) {
  if (!mapping)
    throw EIllegalArgumentException(ClassName(), "Пустой маппинг параметра", "AddParamMapping");
  mappings_.push_back(mapping);
}

// A blank text returns early and leaves an earlier condition attached. Otherwise the text is
// compiled into a fresh object and the fields are assigned last, so a compile error leaves the
// previous condition, its compiler and its text in place.
void TAbstractControllerCaller::AddCondition(const std::string& text) {
  if (Text::Trim(text).empty()) return;
  Ref<IConditionCompiler> compiler =
      Supports<IConditionCompiler>(Ucontrollersitf::CreateController(ConditionCompilerName));
  if (!compiler) throw EInvalidCast();
  Ref<TControllerCallerConditionObject> condition = MakeRef<TControllerCallerConditionObject>();
  compiler->Compile(text, condition->Condition());
  compiler_ = compiler;
  condition_ = condition;
  conditionText_ = text;
}

void TAbstractControllerCaller::Perform(const Ref<IParamValues>& given) {
  const Ref<IParamValues> params = given ? given : Ref<IParamValues>(MakeRef<TParamValues>());
  // The caller stays alive while its controller runs, even if the controller disconnects it.
  Ref<IController> self(this);
  // With the base GetParamsForCall this is the same object as params: each input written below is
  // visible to the sources of later mappings, and stays in the firer's set even when the condition
  // stops the call.
  Ref<IParamValues> callSet = GetParamsForCall(params);
  if (!callSet)
    throw EBaseException(ClassName(), "Не определены параметры вызова контроллера", "Perform");

  for (const auto& mapping : mappings_) {
    if (!IsInput(NormalizeMappingDirection(mapping->Get_Direction()))) continue;
    Variant value;
    if (!GetValueFromSource(params, mapping->Get_SourceName(), value, mapping->Get_SourceString()))
      continue;
    callSet->Set_Value(mapping->Get_ParamName(), PrepareValue(value, mapping));
  }

  // Tested after the inputs because the condition reads the mapped values from the call set. A
  // false answer also skips the output mappings.
  if (compiler_ && condition_ && condition_->Condition().Count > 0 &&
      !compiler_->Evaluate(*this, callSet, condition_->Condition()))
    return;

  // Without a wrapped controller the output mappings still run, so the caller can merely move
  // values between sources.
  if (controller_) controller_->Perform(callSet);

  for (const auto& mapping : mappings_) {
    if (!IsOutput(NormalizeMappingDirection(mapping->Get_Direction()))) continue;
    const std::string name = mapping->Get_ParamName();
    if (!callSet->Exists(name)) continue;
    SetValueToSource(params, mapping->Get_SourceName(), callSet->Get_Value(name),
                     mapping->Get_SourceString());
  }
}

// Source names are matched through Text::SameText. Answering false makes Perform skip the mapping,
// so a value already in the call set survives.
bool TAbstractControllerCaller::GetValueFromSource(const Ref<IParamValues>& params,
                                                   const std::string& sourceName, Variant& value,
                                                   const std::string& sourceString) {
  if (Text::SameText(sourceName, "Константа")) {
    std::string text = sourceString;
    // The size test keeps a lone quote from being taken as a pair: "5" in quotes becomes 5, two
    // quotes become an empty text, and a single quote stays as it is. The value is passed on as
    // text, with no conversion to a number.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
      text = text.substr(1, text.size() - 2);
    value = Variant(text);
    return true;
  }
  if (Text::SameText(sourceName, "Контроллер")) {
    Ref<IController> controller = Ucontrollersitf::CreateController(sourceString);
    // The nested controller gets a clone, so parameters it sets do not land in the firer's set;
    // only its result is taken.
    Ref<IParamValues> copy = params ? params->CloneParams() : MakeRef<TParamValues>();
    controller->Perform(copy);
    value = copy->Get_Value("Результат");
    return true;
  }
  if (Text::SameText(sourceName, "Настройки")) {
    // System properties win over contextual ones. The contextual lookup answers true even when it
    // falls back to the empty default, so the parameter is then overwritten.
    Ref<ISystemProperties> system = Uglobalvars::SystemProperties();
    if (system->Exists(sourceString)) {
      value = Variant(system->Get(sourceString));
      return true;
    }
    Ref<IParamValues> context = params ? params->Get_AsItf<IParamValues>("Объект") : nullptr;
    if (!context) context = params;
    value = Variant(
        Uglobalvars::ContextualProperties()->GetPropertyInContext(sourceString, context, ""));
    return true;
  }
  if (Text::SameText(sourceName, "Реестр")) {
    if (!RegistryReader()) return false;
    // The text "a\b\c" gives path "a\b" and entry "c"; without a backslash the path is empty and
    // the whole text is the entry.
    size_t slash = sourceString.rfind('\\');
    std::string path = slash == std::string::npos ? std::string() : sourceString.substr(0, slash);
    std::string entry = slash == std::string::npos ? sourceString : sourceString.substr(slash + 1);
    return RegistryReader()(path, entry, value);
  }
  return false;
}

void TAbstractControllerCaller::SetValueToSource(const Ref<IParamValues>&, const std::string&,
                                                 const Variant&, const std::string&) {}

Variant TAbstractControllerCaller::PrepareValue(const Variant& value,
                                                const Ref<ICallerParamMappingDef>& mapping) {
  const std::string converterName = mapping ? mapping->Get_ConverterName() : std::string();
  if (Text::Trim(converterName).empty()) return value;
  // The converter is looked up by name for each value, and an object that is not an
  // IValueConverter raises EInvalidCast instead of letting the value through unconverted.
  Ref<IValueConverter> converter =
      Supports<IValueConverter>(Ucontrollersitf::CreateController(converterName));
  if (!converter) throw EInvalidCast();
  Variant result;
  converter->Convert(value, result);
  return result;
}

Ref<IParamValues> TAbstractControllerCaller::GetParamsForCall(const Ref<IParamValues>& params) {
  return params;
}

// Drops the references this caller holds before the base class finalises. The condition text is
// kept, so ConditionText still answers while GetCondition gives nil.
void TAbstractControllerCaller::DoFinalize() {
  controller_ = nullptr;
  mappings_.clear();
  compiler_ = nullptr;
  condition_ = nullptr;
  TBaseObject::DoFinalize();
}
