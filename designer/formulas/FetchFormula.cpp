/*
 * Turns fetch formula text into its parts and back, and does the same for the mapping lists inside
 * it. Reading works on a shrinking remainder: the function name is cut off first, then one
 * argument after another is taken from the front, so the calls must follow the order of the
 * arguments. Writing joins the same parts in the same order. The mapping functions work on an
 * argument already taken out. They share no state except the constant names, and a priority that
 * can't be read leaves as an exception.
 */
#include "designer/formulas/FetchFormula.h"

#include <climits>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"

namespace Ufetchformula {

namespace {

constexpr const char* kFetch = "ВзятьИз";
constexpr const char* kFetchFiltered = "ВзятьИзСФильтром";
constexpr const char* kSingleLine = "ВзятьИзСингл";

//! Takes the next quoted argument off the front of `rest`.
std::string TakeQuoted(std::string& rest) {
  // For `"A","B",да` the quote is at 0, the argument runs from 1 to 2, and the cut at 4 leaves
  // `"B",да`. Without an opening quote the argument starts at 0; without a closing pair it takes
  // everything and `rest` becomes empty.
  const size_t open = rest.find('"');
  const size_t start = open == std::string::npos ? 0 : open + 1;
  size_t end = rest.find("\",", start);
  if (end == std::string::npos) end = rest.find("\")", start);
  size_t cut = end == std::string::npos ? rest.size() : end + 2;
  if (end == std::string::npos) end = rest.size();
  std::string argument = rest.substr(start, end - start);
  rest = Text::Trim(std::string_view(rest).substr(cut));
  return argument;
}

//! The text of `rest` before the first `stop` (all of it without one); the rest after it.
std::string TakeBefore(std::string& rest, char stop) {
  // Without `stop`, `at` is npos, so substr yields the whole text and `rest` has to be emptied
  // explicitly.
  const size_t at = rest.find(stop);
  std::string head = rest.substr(0, at);
  rest = at == std::string::npos ? std::string() : rest.substr(at + 1);
  return head;
}

bool FlagOf(const std::string& text) {
  // The comparison is exact after trimming, so "нет", an empty text and "ДА" all count as false.
  const std::string flag = Text::Trim(text);
  return flag == "1" || flag == "да";
}

int PriorityOf(const std::string& text) {
  const std::string trimmed = Text::Trim(text);
  const int64_t value = Text::StrToInt(trimmed);
  // The range is tested before the cast, so a number too large for int raises instead of being cut
  // to a different priority.
  if (value < INT_MIN || value > INT_MAX) throw EVariantConversion(trimmed);
  return static_cast<int>(value);
}

}  // namespace

std::optional<TFetchFormula> ReadFetchFormula(const std::string& text) {
  TFetchFormula out;
  std::string rest;
  // No blank may stand before the name; its letter case does not matter.
  const auto starts = [&](const char* name, TFetchKind kind) {
    // The "(" belongs to the prefix. Without it "ВзятьИз" would also match the two longer names,
    // and the order of the three tests would matter.
    const std::string prefix = std::string(name) + "(";
    if (!Text::StartsText(prefix, text)) return false;
    // The names hold no "(": the first one ends the prefix, whatever its letter case.
    rest = text.substr(text.find('(') + 1);
    out.Kind = kind;
    return true;
  };
  if (!starts(kFetch, TFetchKind::Fetch) && !starts(kFetchFiltered, TFetchKind::FetchFiltered) &&
      !starts(kSingleLine, TFetchKind::SingleLine))
    return std::nullopt;
  // These calls depend on their order, since each one removes its argument from `rest` before the
  // next looks for a quote.
  out.SourceLayer = TakeQuoted(rest);
  out.Source = TakeQuoted(rest);
  out.Keys = TakeQuoted(rest);
  if (out.Kind == TFetchKind::Fetch) {
    // This form ends with the flag, so text after the ")" is ignored and Priority keeps
    // kNoPriority.
    out.Insert = FlagOf(TakeBefore(rest, ')'));
    return out;
  }
  out.Insert = FlagOf(TakeBefore(rest, ','));
  out.Filter = TakeQuoted(rest);
  if (out.Kind == TFetchKind::SingleLine) {
    // After the filter `rest` is something like "5)", which gives "5"; "5,x)" also gives "5". An
    // empty `rest` is passed on as it is, because size() - 1 would wrap around.
    const size_t comma = rest.find(',');
    out.Priority = PriorityOf(comma != std::string::npos ? rest.substr(0, comma)
                              : rest.empty()             ? rest
                                                         : rest.substr(0, rest.size() - 1));
  }
  return out;
}

std::string WriteFetchFormula(const TFetchFormula& formula) {
  const auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
  const std::string flag = formula.Insert ? "да" : "нет";
  const std::string head = quoted(formula.SourceLayer) + "," + quoted(formula.Source) + "," +
                           quoted(formula.Keys) + "," + flag;
  switch (formula.Kind) {
    case TFetchKind::Fetch:
      return std::string(kFetch) + "(" + head + ")";
    case TFetchKind::FetchFiltered:
      return std::string(kFetchFiltered) + "(" + head + "," + quoted(formula.Filter) + ")";
    case TFetchKind::SingleLine:
      return std::string(kSingleLine) + "(" + head + "," + quoted(formula.Filter) + "," +
             std::to_string(formula.Priority) + ")";
  }
  // Reached only when Kind holds a number outside the three forms.
  return {};
}

bool FilterReadsBack(const std::string& filter) {
  // These are the two pairs TakeQuoted stops at: the filter `a="x",b` would come back as `a="x`. A
  // lone quote elsewhere does no harm.
  return filter.find("\",") == std::string::npos && filter.find("\")") == std::string::npos;
}

std::vector<TMappingItem> ReadMapping(const std::string& text) {
  std::vector<std::string> items = Text::CommaTextSplit(text);
  // A trailing comma adds no item.
  const std::string trimmed = Text::TrimRight(text);
  // The text itself is checked too, so a last item that is empty but written as a pair of double
  // quotes is kept.
  if (!items.empty() && items.back().empty() && !trimmed.empty() && trimmed.back() == ',')
    items.pop_back();
  std::vector<TMappingItem> out;
  out.reserve(items.size());
  for (const std::string& item : items) {
    TMappingItem mapped;
    // An item without "=" leaves its text in Current, which is copied so that both sides name the
    // same field.
    if (!Text::SplitNameValue(item, mapped.Current, mapped.Source)) mapped.Source = mapped.Current;
    out.push_back(std::move(mapped));
  }
  return out;
}

const std::vector<std::string>& Aggregates() {
  static const std::vector<std::string> names = {"SUM",   "last", "MAX", "MIN",
                                                 "COUNT", "AVG",  "MUL"};
  return names;
}

TMappingItem SplitAggregate(const std::string& source) {
  // The result reuses TMappingItem: Current holds the source field and Source the aggregate.
  // "sum(Qty)" has a prefix of 4 and a length of 8, so 3 characters are taken, giving "Qty" and
  // "SUM". A function outside the list, as in "ABS(Qty)", stays part of the field text.
  if (!source.empty() && source.back() == ')') {
    for (const std::string& name : Aggregates()) {
      const std::string prefix = name + "(";
      if (source.size() >= prefix.size() + 1 &&
          Text::SameText(source.substr(0, prefix.size()), prefix))
        return {source.substr(prefix.size(), source.size() - prefix.size() - 1),
                Text::UpperCase(name)};
    }
  }
  return {source, std::string()};
}

std::string BuildSingleLineMapping(const std::vector<std::string>& aggregates,
                                   const std::vector<std::string>& sources,
                                   const std::vector<std::string>& currents) {
  if (currents.size() != sources.size()) return {};
  std::vector<std::string> items;
  items.reserve(currents.size());
  for (size_t i = 0; i < currents.size(); ++i) {
    const std::string aggregate = i < aggregates.size() ? aggregates[i] : std::string();
    // Currents A and B, sources X and Y and the single aggregate MAX give the items "A=MAX(X)" and
    // "B=Y".
    items.push_back(currents[i] + "=" +
                    (aggregate.empty() || aggregate == "last"
                         ? sources[i]
                         : aggregate + "(" + sources[i] + ")"));
  }
  return Text::CommaTextJoin(items);
}

std::string BuildKeyMapping(const std::vector<std::string>& currents,
                            const std::vector<std::string>& sources) {
  if (currents.size() != sources.size()) return {};
  std::vector<std::string> items;
  items.reserve(currents.size());
  for (size_t i = 0; i < currents.size(); ++i)
    items.push_back(currents[i] == sources[i] ? currents[i] : currents[i] + "=" + sources[i]);
  return Text::CommaTextJoin(items);
}

}  // namespace Ufetchformula
