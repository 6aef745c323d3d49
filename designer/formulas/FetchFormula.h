// The fetch formulas of the designer as text: a field filled from another layer ("ВзятьИз"), the
// same with a row filter on the source ("ВзятьИзСФильтром"), and one formula that fills many
// fields of a line ("ВзятьИзСингл"). The reader takes the stored texts as the dialog
// "Получить данные из слоя" and the compare of formulas take them; the writer puts them down
// character for character as that dialog writes them. Mapping lists are comma text.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Ufetchformula {

//! The three forms, by their function names.
enum class TFetchKind { Fetch, FetchFiltered, SingleLine };

//! The priority of a formula that has none; a formula is single-line exactly when its priority is
//! another number.
inline constexpr int kNoPriority = 65535;

//! The parts of a fetch formula, as written between its parentheses.
struct TFetchFormula {
  TFetchKind Kind = TFetchKind::Fetch;
  //! The alias of the layer the values come from.
  std::string SourceLayer;
  //! The source field; for the single-line form the field mapping.
  std::string Source;
  //! The key mapping.
  std::string Keys;
  //! Whether rows missing in the current layer may be inserted ("да").
  bool Insert = false;
  //! The source's row filter (the two later forms).
  std::string Filter;
  int Priority = kNoPriority;
  bool SingleLine() const { return Priority != kNoPriority; }
  bool operator==(const TFetchFormula&) const = default;
};

//! The parts of a fetch formula; nothing when the text does not start, in any letter case and
//! with no blank before it, with one of the three function names and "(". A quoted argument
//! starts after the next double quote and ends before the first `",` after it, else before the
//! first `")`; the text up to that comma or parenthesis goes and blanks around the rest are
//! trimmed. The flag is the text before ")" ("ВзятьИз") or before "," (the others): "1" and "да"
//! are true, anything else false. The single-line priority is the text before the next ",", else
//! the rest without its last character, as an integer: a text that is none raises
//! EVariantConversion. The other forms have kNoPriority.
std::optional<TFetchFormula> ReadFetchFormula(const std::string& text);

//! The formula text of the parts, by the form of `Kind`, without blanks after the commas, text
//! arguments between double quotes as they stand (nothing is escaped), the flag "да" or "нет"
//! and the priority unquoted:
//! ВзятьИз("%s","%s","%s",%s), ВзятьИзСФильтром("%s","%s","%s",%s,"%s"),
//! ВзятьИзСингл("%s","%s","%s",%s,"%s",%s).
std::string WriteFetchFormula(const TFetchFormula& formula);

//! Whether a filter reads back whole from a written formula: one holding `",` or `")` does not
//! (its quotes are not escaped), so the dialog refuses it.
bool FilterReadsBack(const std::string& filter);

//! One item of a mapping list: the current layer's field and the source's part.
struct TMappingItem {
  std::string Current;
  std::string Source;
  bool operator==(const TMappingItem&) const = default;
};

//! A mapping list read as comma text (blanks and control characters between items skipped, an
//! item in double quotes may hold blanks and commas, a doubled quote is one; an empty item
//! between two commas stays, a trailing comma adds nothing). An item current=source splits at
//! its first "="; a bare item X gives X on both sides.
std::vector<TMappingItem> ReadMapping(const std::string& text);

//! The aggregates of the dialog's pick list, in its order.
const std::vector<std::string>& Aggregates();

//! The source part of a single-line item split into the source field and its aggregate: a part
//! that starts with a pick-list aggregate in any letter case followed by "(" and ends with ")"
//! gives the text inside and the aggregate in upper case; any other part is the field itself,
//! with no aggregate (empty).
TMappingItem SplitAggregate(const std::string& source);

//! The field mapping of a single-line formula from the dialog's columns in row order, as comma
//! text: an item current=AGG(source) for an aggregate other than "" and "last" (compared
//! exactly), else current=source (with "=" even where both names are equal). An aggregate list
//! shorter than the rows counts the missing ones as empty; when the current and source lists
//! differ in length the mapping is empty.
std::string BuildSingleLineMapping(const std::vector<std::string>& aggregates,
                                   const std::vector<std::string>& sources,
                                   const std::vector<std::string>& currents);

//! The key mapping as comma text: current=source where the names differ (compared exactly), the
//! bare name where they are equal; empty when the lists differ in length.
std::string BuildKeyMapping(const std::vector<std::string>& currents,
                            const std::vector<std::string>& sources);

}  // namespace Ufetchformula
