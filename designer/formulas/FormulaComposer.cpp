/*
 * Builds the formula editor's new memo text and caret by plain string work, with positions counted
 * in bytes. ComposeTemplateCall cuts the selection to the text, picks the first argument, lets
 * Format fill the template and hands the call to ReplaceSelection, which splices it in. Nothing is
 * kept between calls except the constant template list.
 */
#include "designer/formulas/FormulaComposer.h"

#include <algorithm>

namespace Uformulacomposer {

const std::vector<std::string>& FunctionTemplates() {
  static const std::vector<std::string> templates = {
      "ВзятьИз(\"\", \"\", \"\", 1)",
      "Сложить(%s, %s)",
      "Умножить(%s, %s)",
      "Вычесть(%s, %s)",
      "Разделить(%s, %s)",
      "Процент(%s, %s)",
  };
  return templates;
}

std::string JoinSelectedFields(const std::vector<std::string>& items,
                               const std::vector<bool>& selected, const std::string& separator) {
  std::string joined;
  for (size_t i = 0; i < items.size() && i < selected.size(); ++i) {
    if (!selected[i]) continue;
    if (!joined.empty()) joined += separator;
    joined += items[i];
  }
  return joined;
}

namespace {
// Start is cut first, so the subtraction for Length cannot wrap below zero: {5, 3} over a 4-byte
// text becomes {4, 0}.
TSelection Clamped(TSelection selection, const std::string& text) {
  selection.Start = std::min(selection.Start, text.size());
  selection.Length = std::min(selection.Length, text.size() - selection.Start);
  return selection;
}

//! The template with its "%s" filled in order; any other text as it stands.
std::string Format(const std::string& pattern, const std::string& first,
                   const std::string& second) {
  std::string out;
  int filled = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Only the pattern is scanned, so a "%s" inside an argument is copied and never filled.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && filled < 2) {
      out += filled++ == 0 ? first : second;
      ++i;
      continue;
    }
    out += pattern[i];
  }
  return out;
}
}  // namespace

TMemoText ReplaceSelection(const std::string& allText, TSelection selection,
                           const std::string& text) {
  selection = Clamped(selection, allText);
  TMemoText memo;
  memo.Text = allText.substr(0, selection.Start) + text +
              allText.substr(selection.Start + selection.Length);
  // Replacing {1, 2} of "abcd" with "X" gives "aXd" and a caret at 2.
  memo.Selection = {selection.Start + text.size(), 0};
  return memo;
}

TMemoText ComposeTemplateCall(int index, TSelection selection, const std::string& allText,
                              const std::string& fieldList, bool cbAllText, bool cbArg2) {
  const std::vector<std::string>& templates = FunctionTemplates();
  selection = Clamped(selection, allText);
  if (index < 0 || index >= static_cast<int>(templates.size())) return {allText, selection};
  if (index == 0) return ReplaceSelection(allText, selection, templates[0]);
  std::string first = allText.substr(selection.Start, selection.Length);
  if (selection.Length == 0 && cbAllText) {
    // The whole text goes into the call, which then stands alone in the memo.
    first = allText;
    // Widening the selection makes the final splice drop the old text, which would otherwise stay
    // beside the call that now contains it.
    selection = {0, allText.size()};
  }
  const std::string call =
      Format(templates[static_cast<size_t>(index)], first, cbArg2 ? fieldList : std::string());
  return ReplaceSelection(allText, selection, call);
}

}  // namespace Uformulacomposer
