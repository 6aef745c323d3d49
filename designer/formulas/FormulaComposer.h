// The text work of the formula editor, without its window: the field names joined for the memo
// and the call of a function template built around the memo's selection. The editor knows
// nothing of formula syntax; it only composes text.
#pragma once

#include <string>
#include <vector>

namespace Uformulacomposer {

//! The function templates of the editor's list, in order: 0 is a skeleton inserted as it stands,
//! 1 to 5 take the first and the second argument in place of their two "%s".
const std::vector<std::string>& FunctionTemplates();

//! A part of the memo's text: a start and a length in bytes of its UTF-8 text (length 0: the
//! caret).
struct TSelection {
  size_t Start = 0;
  size_t Length = 0;
  bool operator==(const TSelection&) const = default;
};

//! The memo's text and selection after an edit.
struct TMemoText {
  std::string Text;
  TSelection Selection;
  bool operator==(const TMemoText&) const = default;
};

//! The selected items in list order, `separator` between two of them.
std::string JoinSelectedFields(const std::vector<std::string>& items,
                               const std::vector<bool>& selected, const std::string& separator);

//! `text` in place of the selection of `allText` (a selection past the end is cut to it); the
//! caret after the inserted text.
TMemoText ReplaceSelection(const std::string& allText, TSelection selection,
                           const std::string& text);

//! The memo after template `index` was chosen. Template 0 replaces the selection as it stands.
//! Another one is filled with the selected text as its first argument (with nothing selected and
//! `cbAllText` ticked, the whole text, which the call then replaces) and with `fieldList` as its
//! second argument when `cbArg2` is ticked (else ""); the call replaces the selection. An index
//! outside the list changes nothing.
TMemoText ComposeTemplateCall(int index, TSelection selection, const std::string& allText,
                              const std::string& fieldList, bool cbAllText, bool cbArg2);

}  // namespace Uformulacomposer
