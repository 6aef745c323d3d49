/*
 * Parses an edit mask into positions and options, then uses them to lay out raw text for display
 * and to derive the text to store. The constructor takes positions from ParseMask and reads the
 * fields after ";" itself. StoredText first formats, then strips literals if the mask does not
 * save them.
 */
#include "platform/dataset/EditMask.h"

#include "platform/core/Text.h"

namespace {

// Index of the first ";" that is not escaped by "\".
size_t FieldEnd(std::string_view mask, size_t from) {
  for (size_t i = from; i < mask.size(); ++i) {
    // Skips the escaped character too, so "\;" does not end a field.
    if (mask[i] == '\\') {
      ++i;
      continue;
    }
    if (mask[i] == ';') return i;
  }
  return std::string_view::npos;
}

}  // namespace

TEditMask::TEditMask(std::string_view mask) : text_(mask) {
  leadingBlanks_ = !mask.empty() && mask[0] == '!';
  positions_ = Clsmasks::ParseMask(mask);
  const size_t first = FieldEnd(mask, 0);
  if (first == std::string_view::npos) return;
  const size_t second = FieldEnd(mask, first + 1);
  const std::string_view save = mask.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  // Only exactly "0" turns saving off; an empty field keeps the literals.
  saveLiterals_ = save != "0";
  if (second != std::string_view::npos && second + 1 < mask.size()) {
    size_t i = second + 1;
    // Steps over one whole UTF-8 character, so a multi-byte blank is not split.
    Text::NextChar(mask, i);
    blank_ = std::string(mask.substr(second + 1, i - second - 1));
  }
}

int TEditMask::DataCount() const {
  int n = 0;
  for (const auto& p : positions_)
    if (p.Data) ++n;
  return n;
}

std::string TEditMask::FormatText(std::string_view raw) const {
  if (positions_.empty()) return std::string(raw);
  std::vector<std::string> chars = Text::Characters(raw);
  // A raw text that holds the literals is read against them; otherwise it is the data alone.
  bool withLiterals = false;
  // A single character equal to any literal is enough to treat the raw text as already formatted.
  for (const auto& p : positions_)
    if (!p.Data)
      for (const std::string& c : chars)
        if (c == p.Literal) withLiterals = true;
  std::vector<std::string> data;
  if (withLiterals) {
    size_t i = 0;
    for (const auto& p : positions_) {
      if (!p.Data) {
        if (i < chars.size() && chars[i] == p.Literal) ++i;
        continue;
      }
      data.push_back(i < chars.size() ? chars[i++] : blank_);
    }
  } else {
    const size_t count = static_cast<size_t>(DataCount());
    if (chars.size() > count) chars.resize(count);
    if (chars.size() < count) {
      const std::vector<std::string> pad(count - chars.size(), blank_);
      // With "!999;0;0", raw "7" becomes "007"; without the "!" it would be "700".
      chars.insert(leadingBlanks_ ? chars.begin() : chars.end(), pad.begin(), pad.end());
    }
    data = chars;
  }
  std::string out;
  size_t k = 0;
  // Both branches leave exactly one entry per data position, which keeps data[k++] in range.
  for (const auto& p : positions_) out += p.Data ? data[k++] : p.Literal;
  return out;
}

std::string TEditMask::StripLiterals(std::string_view formatted) const {
  return Clsmasks::UnFormatClsStr(formatted, text_);
}

std::string TEditMask::StoredText(std::string_view raw) const {
  const std::string shown = FormatText(raw);
  return saveLiterals_ ? shown : StripLiterals(shown);
}
