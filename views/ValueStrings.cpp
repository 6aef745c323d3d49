/*
 * Turns the stored text of a view property into a Variant. TStdValueParser passes plain text
 * through and splits a value string into source and name, then hands the name to
 * TObjFactoryParser, which asks the object factory, or to TViewSourceStringParser, which follows a
 * path from the context. Malformed text raises EBaseException. Of the three parsers only the path
 * one is registered here as a controller.
 */
#include "views/ValueStrings.h"

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectPath.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/Text.h"
#include "platform/events/ViewInterfaces.h"

namespace {

// The positions are the case labels of the switch in TStdValueParser::Parse, so a reordering here
// must be made there too.
const std::vector<std::string> kSources = {"Фабрика", "Представление"};

//! An object passed as an integer: a handle of the process-wide handle table, which keeps the
//! object alive for whoever resolves the handle (never a bare address).
Variant ObjectHandleOf(const std::string& name) {
  Ref<IInterface> object = Uglobalvars::ObjectFactory()->CreateObject(name);
  return Variant(static_cast<int64_t>(ObjectHandles::Acquire(object)));
}

TInterfaceQuery AnyInterface() {
  return TInterfaceQuery::Of<IInterface>();
}

}  // namespace

void TStdValueParser::Parse(const std::string& text, const Ref<IInterface>& context,
                            Variant& value) {
  const std::string trimmed = Text::Trim(text);
  // Trimming comes first, so leading spaces do not hide the '>'. Blank text gives an empty string,
  // not Null.
  if (trimmed.empty() || trimmed[0] != '>') {
    value = Variant(trimmed);
    return;
  }
  const std::string rest = trimmed.substr(1);
  // The first colon splits, so a name may hold more of them: ">Фабрика:Объект(A:B)" gives
  // "Фабрика" and "Объект(A:B)".
  const size_t colon = rest.find(':');
  if (colon == std::string::npos) throw EBaseException("Неверный формат строки значения: " + text);
  const std::string source = rest.substr(0, colon);
  const std::string name = rest.substr(colon + 1);
  if (name.empty()) throw EBaseException("Не указано имя объекта в строке значения: " + text);
  switch (Ucorebase::IndexOfString(source, kSources)) {
    case 0:
      // A new parser is made for each text, so its table holds just the two kinds its constructor
      // adds.
      MakeRef<TObjFactoryParser>()->Parse(name, context, value);
      return;
    case 1:
      MakeRef<TViewSourceStringParser>()->Parse(name, context, value);
      return;
    default:
      throw EBaseException("Неизвестный источник \"" + source + "\" в строке значения: " + text);
  }
}

TObjFactoryParser::TObjFactoryParser() {
  kinds_.emplace_back("Представление", TInterfaceQuery::Of<IView>());
  kinds_.emplace_back("Объект", TInterfaceQuery::Of<IObject>());
}

void TObjFactoryParser::RegisterKind(const std::string& kind, const TInterfaceQuery& iid) {
  for (auto& row : kinds_)
    if (Text::SameText(row.first, kind)) {
      // Replacing the row in place keeps one row per kind, which LookupKind relies on because it
      // takes the first match.
      row.second = iid;
      return;
    }
  kinds_.emplace_back(kind, iid);
}

TInterfaceQuery TObjFactoryParser::LookupKind(const std::string& kind) {
  for (const auto& row : kinds_)
    if (Text::SameText(row.first, kind)) return row.second;
  return AnyInterface();
}

void TObjFactoryParser::Parse(const std::string& text, const Ref<IInterface>& /*context*/,
                              Variant& value) {
  const size_t open = text.find('(');
  if (open == std::string::npos) {
    value = ObjectHandleOf(text);
    return;
  }
  const size_t close = text.rfind(')');
  // For ")(" the close is 0 and the open 1, and the length close - open - 1 below would wrap
  // around, being unsigned.
  if (close == std::string::npos || close < open)
    throw EBaseException("Ошибка разбора строки: \"" + text +
                         "\" [отсутствует закрывающая скобка]");
  const std::string kind = text.substr(0, open);
  const std::string name = text.substr(open + 1, close - open - 1);
  // Tested before the table is consulted, so a row registered under this kind has no effect on
  // Parse.
  if (Text::SameText(kind, "ТувалкОбъект")) {
    value = ObjectHandleOf(name);
    return;
  }
  Ref<IInterface> object;
  // A null object is refused even when the call succeeds, so value is assigned only a real object.
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf(name, LookupKind(kind), object) || !object)
    throw EBaseException("Ошибка разбора строки: \"" + text + "\" [объект с именем \"" + name +
                         "\" не зарегистрирован]");
  value = Variant(object);
}

void TViewSourceStringParser::Parse(const std::string& text, const Ref<IInterface>& context,
                                    Variant& value) {
  // The path comes from metadata: it is only ever read by the object-path evaluator.
  value = Uobjectpath::GetValueByPath(Variant(context), text);
}

namespace Uvaluestrings {

void RegisterValueStringControllers() {
  Ucontrollerfactory::RegisterRows({Ucontrollerfactory::Row<TViewSourceStringParser>()});
}

// Must name the same rows as RegisterValueStringControllers, or the reported names and the
// registrations drift apart.
TRegisteredNames ValueStringControllerNames() {
  return Ucontrollerfactory::NamesOf({Ucontrollerfactory::Row<TViewSourceStringParser>()});
}

}  // namespace Uvaluestrings
