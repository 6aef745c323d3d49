#include "controllers/ObjectPath.h"

#include <string_view>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"

namespace Uobjectpath {

namespace {
const char kBadPath[] = "Неверно задан путь к объекту ";
}  // namespace

namespace {

// Splits the first segment off `p` (blanks already trimmed at both ends) into `head` (quotes
// removed); answers where the rest begins in `p`.
size_t SplitHead(std::string_view p, std::string& head) {
  std::vector<char> expected{'.'};
  size_t i = 0;
  const bool quoted = !p.empty() && p[0] == '"';
  if (quoted) {
    expected.push_back('"');
    i = 1;
  }
  // Delimiters are ASCII, so a byte scan never stops inside a multi-byte character.
  while (!expected.empty() && i < p.size()) {
    const char c = p[i++];
    if (c == expected.back())
      expected.pop_back();
    else if (c == '[')
      expected.push_back(']');
  }
  size_t rest = p.size();
  if (expected.empty()) {
    head = p.substr(0, i - 1);
    rest = i;
  } else if (expected.size() == 1) {
    head = p;
  } else {
    throw EBaseException(std::string(kBadPath) + "[ожидается символ \"" + expected.back() +
                         "\"]: " + std::string(p));
  }
  if (quoted) {
    if (head.size() < 2 || head.back() != '"')
      throw EBaseException(std::string(kBadPath) +
                           "[ожидается закрывающая кавычка в конце]: " + std::string(p));
    head = head.substr(1, head.size() - 2);
  }
  return rest;
}

// The blanks (control characters included) around a path or a rest of one are not part of it.
std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

void SplitPathHead(const std::string& path, std::string& rest, std::string& head) {
  const std::string_view p = TrimBlanks(path);
  rest = std::string(p.substr(SplitHead(p, head)));
}

void SplitIndexedName(const std::string& segment, std::string& index, std::string& name) {
  const size_t open = segment.find('[');
  if (open == std::string::npos) {
    name = segment;
    index.clear();
    return;
  }
  if (segment.back() != ']')
    throw EBaseException(std::string(kBadPath) +
                         "[ожидается закрывающая скобка в конце]: " + segment);
  name = segment.substr(0, open);
  index = segment.substr(open + 1, segment.size() - open - 2);
}

Ref<IObjectPropsAccessor> GetPropsAccessor(const Variant& value) {
  if (!value.IsInterface()) return nullptr;
  Ref<IInterface> object = value.AsInterface();
  if (!object) return nullptr;
  if (Ref<IObjectFactory> factory = Supports<IObjectFactory>(object))
    return MakeRef<TObjectFactoryAccessor>(factory);
  if (Ref<IObjectPropsAccessor> accessor = Supports<IObjectPropsAccessor>(object)) return accessor;
  if (Ref<IVariables> variables = Supports<IVariables>(object))
    return MakeRef<TComVariablesAccessor>(variables);
  return nullptr;
}

namespace {
//! The accessor an object offers ready for its property `name`, or nil.
Ref<IObjectPropsAccessor> ReadyAccessor(const Ref<IObjectPropsAccessor>& accessor,
                                        const std::string& name) {
  Ref<IObjectPropsAccessor> ready;
  if (!accessor->GetAccessor(name, ready)) return nullptr;
  return ready;
}
}  // namespace

// A path is walked segment by segment over a view of it: a long path (through an object that
// holds itself, a path can be as long as its text) neither recurses nor copies its rest.
Variant GetValueByPath(const Variant& source, const std::string& path,
                       const Ref<IObjectPropsAccessor>& accessor) {
  Variant value = source;
  Ref<IObjectPropsAccessor> given = accessor;
  std::string_view remaining = path;
  std::string head, index, name;
  for (;;) {
    if (value.IsInterface() && !value.AsInterface()) return Variant::Null();
    // A blank path (or rest of one) reaches the value itself.
    remaining = TrimBlanks(remaining);
    if (remaining.empty()) return value;
    Ref<IObjectPropsAccessor> current = given ? given : GetPropsAccessor(value);
    if (!current) return Variant::Null();
    remaining = remaining.substr(SplitHead(remaining, head));
    SplitIndexedName(head, index, name);
    value = current->GetValue(name);
    if (!index.empty() && !value.IsNull()) {
      Ref<IObjectPropsAccessor> next = ReadyAccessor(current, name);
      if (!next) next = GetPropsAccessor(value);
      if (!next) return Variant::Null();
      value = next->GetValue(index);
      current = next;
      name = index;
    }
    // An accessor answers Empty for a name it does not hold; a path without a value is Null.
    if (value.IsEmpty()) return Variant::Null();
    if (value.IsNull() || remaining.empty()) return value;
    given = ReadyAccessor(current, name);
  }
}

void SetValueByPath(const Variant& source, const std::string& path, const Variant& value,
                    const Ref<IObjectPropsAccessor>& accessor) {
  Variant from = source;
  Ref<IObjectPropsAccessor> given = accessor;
  std::string_view remaining = path;
  std::string head, index, name;
  for (;;) {
    Ref<IObjectPropsAccessor> current = given ? given : GetPropsAccessor(from);
    if (!current) return;
    remaining = TrimBlanks(remaining);
    remaining = remaining.substr(SplitHead(remaining, head));
    SplitIndexedName(head, index, name);
    Variant target = from;
    if (!index.empty()) {
      target = current->GetValue(name);
      Ref<IObjectPropsAccessor> next = ReadyAccessor(current, name);
      current = next ? next : GetPropsAccessor(target);
      name = index;
    }
    if (target.IsNull() || !current) return;
    if (remaining.empty()) return current->SetValue(name, value);
    from = current->GetValue(name);
    given = ReadyAccessor(current, name);
  }
}

}  // namespace Uobjectpath

Variant TComVariablesAccessor::GetValue(const std::string& name) {
  return variables_->GetValue(name);
}

void TComVariablesAccessor::SetValue(const std::string& name, const Variant& value) {
  variables_->SetValue(name, value);
}

bool TComVariablesAccessor::GetAccessor(const std::string&, Ref<IObjectPropsAccessor>& accessor) {
  accessor = nullptr;
  return false;
}

Ref<IList> TComVariablesAccessor::GetPropNames() {
  auto list = MakeRef<TArrayList>();
  for (int i = 0; i < variables_->Count(); ++i)
    list->Add(TParamValues::Create({{Ucorecollection::accPropParams[0], variables_->GetName(i)},
                                    {Ucorecollection::accPropParams[1], int(ptObject)}}));
  return list;
}

void TObjectSearcher::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИсходныйОбъект", "Маршрут"});
  params->Set_Value(
      "Значение", Uobjectpath::GetValueByPath(params->Get_Value("ИсходныйОбъект"),
                                              params->Get_AsString("Маршрут"),
                                              params->Get_AsItf<IObjectPropsAccessor>("Аксессор")));
}

void TObjectSearcher::Parse(const std::string& text, const Ref<IInterface>& context,
                            Variant& value) {
  value = Uobjectpath::GetValueByPath(context ? Variant(context) : Variant::NilInterface(), text);
}

void TSetValueInObject::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ИсходныйОбъект", "Маршрут", "Значение"});
  Uobjectpath::SetValueByPath(params->Get_Value("ИсходныйОбъект"), params->Get_AsString("Маршрут"),
                              params->Get_Value("Значение"),
                              params->Get_AsItf<IObjectPropsAccessor>("Аксессор"));
}

void TCreateObject::Perform(const Ref<IParamValues>& params) {
  // No parameter is required: without a name nothing is made and "Объект" is nil.
  Ref<IObject> object;
  const std::string name =
      params->Exists("ИмяОбъекта") ? params->Get_AsString("ИмяОбъекта") : std::string();
  if (!name.empty())
    Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObject>(
        name, object,
        params->Exists("ПараметрыИнициализации")
            ? params->Get_AsItf<IParamValues>("ПараметрыИнициализации")
            : Ref<IParamValues>());
  params->Set_AsItf("Объект", Ref<IInterface>(object));
}
