// The layer's extended context and the substitution of its values, call conditions and comment
// blocks into text templates.
#include "controllers/StdControllerCaller.h"
#include "controllers/VariablesObject.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/DataText.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"

namespace {

// The text of a value ("" for Empty and Null).
std::string ValueText(const Variant& value) {
  return value.IsEmpty() || value.IsNull() ? std::string() : value.AsString();
}

// Replaces every occurrence of `pattern`, letter case ignored, by `value`; the search goes on
// after each value put in.
void ReplaceIgnoringCase(std::string& text, const std::string& pattern, const std::string& value) {
  // Upper-casing keeps the byte length of Latin and Cyrillic letters, so positions in the
  // upper-cased copy are positions in the text; a text where it does not is searched as it is.
  std::string folded = Datatext::Upper(text);
  std::string needle = Datatext::Upper(pattern);
  if (folded.size() != text.size() || needle.size() != pattern.size()) {
    folded = text;
    needle = pattern;
  }
  std::string out;
  size_t at = 0;
  for (size_t found; (found = folded.find(needle, at)) != std::string::npos;
       at = found + needle.size()) {
    out.append(text, at, found - at);
    out += value;
  }
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

// Replaces the block that starts at `start`, scanning from `scan` to the first ">" (the end of
// the text without one): the value when it is not empty, else the default text after the first
// "--" whose second dash lies after start + 1 (up to "-->" or ">"), else nothing. Answers where
// the text put in ends.
size_t ReplaceBlock(std::string& text, size_t start, size_t scan, const std::string& value) {
  const size_t gt = text.find('>', scan);
  const size_t end = gt == std::string::npos ? text.size() : gt;
  size_t defaultStart = std::string::npos;
  for (size_t i = scan; i < end && defaultStart == std::string::npos; ++i)
    if (text[i] == '-' && i > 0 && text[i - 1] == '-' && i > start + 1) defaultStart = i + 1;
  std::string put = value;
  if (put.empty() && defaultStart != std::string::npos) {
    size_t defaultEnd = end;
    if (gt != std::string::npos && end >= 2 && text[end - 1] == '-' && text[end - 2] == '-')
      defaultEnd = end - 2;
    if (defaultEnd > defaultStart) put = text.substr(defaultStart, defaultEnd - defaultStart);
  }
  text.replace(start, (gt == std::string::npos ? end : end + 1) - start, put);
  return start + put.size();
}

// Replaces every block "<!--" + name + "--" by the value.
void ReplaceNamedBlocks(std::string& text, const std::string& name, const std::string& value) {
  const std::string pattern = "<!--" + name + "--";
  for (size_t at = 0; (at = text.find(pattern, at)) != std::string::npos;)
    at = ReplaceBlock(text, at, at + pattern.size() - 1, value);
}

// Fills the variable of `name` in angle brackets and in comment blocks.
void SubstituteVariable(std::string& text, const std::string& name, const std::string& value) {
  ReplaceIgnoringCase(text, "<" + name + ">", value.empty() ? "''" : value);
  ReplaceNamedBlocks(text, name, value);
}

}  // namespace

Ref<IVariables> TLayer::GetExtendedContext() {
  Ref<IVariables> result = CoVariables::Create();
  if (contextParams_) result->AddAll(contextParams_);
  FireEvent("ПолучитьРасширенныйКонтекстСлоя",
            TParamValues::Create({{"ПараметрыКонтекста", Variant(Ref<IInterface>(result))}}));
  return result;
}

Ref<IVariables> TLayer::GetExtendedContextCached() {
  if (!extendedContext_) extendedContext_ = GetExtendedContext();
  return extendedContext_;
}

void TLayer::SubstituteMacros(const std::string& text, std::string& result) {
  result = text;
  // 1. The extended context's variables.
  Ref<IVariables> vars = GetExtendedContext();
  if (vars->Count() > 0) {
    Uprojectutils::ExpandContextMacros(
        result, Ref<IInterface>(Ref<IParamValues>(MakeRef<TVariablesObject>(vars))));
    for (int i = 0; i < vars->Count(); ++i) {
      const std::string name = vars->GetName(i);
      if (name.empty()) continue;
      const std::string value = ValueText(vars->GetValueByIndex(i));
      SubstituteVariable(result, name, value);
      if (name.front() == '$' && name.size() > 1) SubstituteVariable(result, name.substr(1), value);
    }
  }
  // 2. Call conditions, evaluated by the registered call-condition compiler.
  Ref<IConditionCompiler> compiler;
  Ref<TStdControllerCaller> caller;
  bool compilerAsked = false;
  for (size_t at = 0; (at = result.find("<!--%", at)) != std::string::npos;) {
    const size_t close = result.find("%--", at + 5);
    if (close == std::string::npos || close == at + 5) {
      ++at;
      continue;
    }
    const std::string expression = result.substr(at + 5, close - at - 5);
    if (!compilerAsked) {
      compilerAsked = true;
      try {
        Ref<IController> controller =
            Ucontrollersitf::CreateController(TAbstractControllerCaller::ConditionCompilerName);
        compiler = Supports<IConditionCompiler>(controller);
        if (compiler)
          caller = MakeRef<TStdControllerCaller>(Ref<IInterface>(static_cast<ILayer*>(this)), "",
                                                 controller);
      } catch (const EBaseException&) {
        compiler = nullptr;  // no compiler: every block keeps its default
      }
    }
    Variant value = Variant::Null();
    if (compiler) {
      try {
        TControllerCallerCondition condition;
        compiler->Compile("=" + expression, condition);
        compiler->Evaluate(
            *caller,
            TParamValues::Create({{"ПодстановкаКонстант", Variant(true)},
                                  {"Строка", Variant(text)},
                                  {"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(this)))}}),
            condition);
        if (!condition.Operations.empty()) value = condition.Operations.back().Result;
      } catch (...) {
        // A condition that does not compile or evaluate leaves the block to its default.
      }
    }
    at = ReplaceBlock(result, at, close, ValueText(value));
  }
  if (caller) caller->Finalize();
  // 3. Comment blocks left over: their default, or nothing.
  for (size_t at = 0; (at = result.find("<!--", at)) != std::string::npos;)
    at = ReplaceBlock(result, at, at + 4, "");
}
