/*
 * Holds one process-wide resolver that turns a row handle into a row interface, and the lists of
 * names by which sets and types are written as text. NameSetOf reads a set's text against such a
 * list, where a name's position is its bit number, so the order of the names is part of the stored
 * meaning.
 */
#include "platform/events/ParamInterfaces.h"

#include "platform/core/Text.h"

namespace Uparamspanel {

namespace {
TRowResolver& Resolver() {
  static TRowResolver resolver;
  return resolver;
}
}  // namespace

void SetRowResolver(TRowResolver resolver) {
  Resolver() = std::move(resolver);
}

// A zero handle gives nil without a call, as does a resolver that was not set.
Ref<IParamsPanelRow> RowOf(intptr_t row) {
  const TRowResolver& resolver = Resolver();
  return resolver && row ? resolver(row) : nullptr;
}

}  // namespace Uparamspanel

namespace Uparamsinspector {

const std::vector<std::string>& EditorButtonStyleNames() {
  static const std::vector<std::string> names = {
      "ebsCheck",      "ebsPickList", "ebsEllipsis", "ebsUpDown",   "ebsCheckList",
      "ebsAutoSearch", "ebsEditList", "ebsCalendar", "ebsColorBox", "ebsDrawList"};
  return names;
}

const std::vector<std::string>& PropOptionNames() {
  static const std::vector<std::string> names = {"poUseDefault", "poCheckType", "poPickListNames",
                                                 "poMarkable",   "poLocked",    "poAccumulating"};
  return names;
}

const std::vector<std::string>& PropTypeNames() {
  static const std::vector<std::string> names = {"ptString", "ptInteger", "ptFloat", "ptMemo",
                                                 "ptDate"};
  return names;
}

// With PropOptionNames, "poCheckType, poLocked" sets bits 1 and 4.
bool NameSetOf(std::string_view text, const std::vector<std::string>& names, uint32_t& set,
               std::string& unknown) {
  set = 0;
  unknown.clear();
  // Blanks end an unquoted item as commas do.
  for (const std::string& item : Text::CommaTextSplit(text)) {
    size_t bit = 0;
    while (bit < names.size() && !Text::SameText(names[bit], item)) ++bit;
    // The set has 32 bits, so a name at index 32 or beyond counts as unknown.
    if (bit == names.size() || bit >= 32) {
      unknown = item;
      set = 0;
      return false;
    }
    set |= Bit(static_cast<int>(bit));
  }
  return true;
}

}  // namespace Uparamsinspector
