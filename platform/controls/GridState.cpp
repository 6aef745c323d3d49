/*
 * Turns a grid's column layout and two grid-wide settings into one comma-text line and applies
 * such a line back. The order of the column entries is itself the saved column order, so applying
 * the line moves columns as it reads. An entry that cannot be parsed is collected and returned
 * while the rest still take effect.
 */
#include "platform/controls/GridState.h"

#include <charconv>

#include "platform/core/Text.h"

namespace Ugridstate {

namespace {

constexpr std::string_view kColumnPrefix = "Column.";

//! A whole decimal integer, or false.
bool ParseInt(std::string_view text, int& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  // Requiring the parse to end at the last character rejects "12px"; a leading blank, a "+" or an
  // overflowing number fails too, while "-5" passes.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

//! A column's value "<width>;<visible>;<fixed>".
bool ParseColumn(const std::string& value, int& width, bool& visible, bool& fixed) {
  const size_t a = value.find(';');
  // Exactly two semicolons are required: "120;1;0" splits at 3 and 5 into width 120, visible, not
  // fixed.
  const size_t b = a == std::string::npos ? a : value.find(';', a + 1);
  if (b == std::string::npos || value.find(';', b + 1) != std::string::npos) return false;
  int shown = 0, frozen = 0;
  if (!ParseInt(std::string_view(value).substr(0, a), width) ||
      !ParseInt(std::string_view(value).substr(a + 1, b - a - 1), shown) ||
      !ParseInt(std::string_view(value).substr(b + 1), frozen) || width < 0)
    return false;
  visible = shown > 0;
  fixed = frozen > 0;
  return true;
}

}  // namespace

std::string StateText(const TGridColumns& columns, const TGridStateSettings& settings) {
  std::vector<std::string> items;
  for (int i = 0; i < columns.Count(); ++i) {
    const TGridColumn& c = columns.Items(i);
    // Entries are keyed by field name, so a column without one could not be found again.
    if (c.FieldName().empty()) continue;
    items.push_back(std::string(kColumnPrefix) + c.FieldName() + "=" + std::to_string(c.Width()) +
                    ";" + (c.Visible() ? "1" : "0") + ";" + (c.Fixed() ? "1" : "0"));
  }
  items.push_back("TitleSize=" + std::to_string(settings.TitleSize));
  items.push_back("Options=" + std::to_string(settings.Options));
  return Text::CommaTextJoin(items);
}

std::vector<std::string> ApplyStateText(TGridColumns& columns, const std::string& text,
                                        TGridStateSettings& settings) {
  std::vector<std::string> malformed;
  int placed = 0;  // the columns named so far stand at the front, in the text's order
  for (const std::string& item : Text::CommaTextSplit(text)) {
    if (item.empty()) continue;
    std::string name, value;
    if (!Text::SplitNameValue(item, name, value)) {
      malformed.push_back(item);
      continue;
    }
    if (name.rfind(kColumnPrefix, 0) == 0) {
      int width = 0;
      bool visible = true, fixed = false;
      if (!ParseColumn(value, width, visible, fixed)) {
        malformed.push_back(item);
        continue;
      }
      TGridColumn* column = columns.FindByFieldName(name.substr(kColumnPrefix.size()));
      // An entry for a field the grid no longer has is dropped without being reported as
      // malformed.
      if (!column) continue;
      const int at = columns.IndexOf(column);
      // A field named twice keeps the first place it was given.
      if (at < placed) continue;
      // With columns A, B, C and a text naming C then A, C goes from 2 to 0 and A from 1 to 1;
      // unnamed B ends up last.
      columns.Move(at, placed++);
      column->SetWidth(width);
      column->SetVisible(visible);
      column->SetFixed(fixed);
      continue;
    }
    int number = 0;
    // Names other than these two are ignored, whatever their value.
    if ((name == "TitleSize" || name == "Options") && !ParseInt(value, number)) {
      malformed.push_back(item);
      continue;
    }
    if (name == "TitleSize")
      settings.TitleSize = number < 0 ? 0 : number;
    else if (name == "Options")
      settings.Options = number;
  }
  return malformed;
}

}  // namespace Ugridstate
