// Classifier-code masks: a classifier code is shown through a mask of digit positions ("9" as
// shown, "0" in the stored form) or letter positions ("A", "a") separated by literal characters
// ("999.99.999.9"), and stored as the integer (or, for string classifiers, the text) of its
// positions. Edit-mask decorations ("!" prefix, ";save-literals;blank" suffix) are accepted
// wherever a mask is, so a field's EditMask can be passed as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Exceptions.h"

//! A text that does not fit a classifier mask, or a value that does not fit its positions.
class EClsMaskError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EClsMaskError)
};

namespace Clsmasks {

//! One position of a mask: a data position of some kind, or a literal character.
struct TMaskPosition {
  //! Whether the position holds a character of the code (else it is a literal).
  bool Data = false;
  //! The mask character of a data position ('9', '0', '#', 'A', 'a', 'L', 'l', 'C', 'c').
  char Kind = 0;
  //! The literal character (UTF-8) of a literal position.
  std::string Literal;
};

//! The positions of a classifier or edit mask (decorations and case markers dropped, "\x" read
//! as the literal x).
std::vector<TMaskPosition> ParseMask(std::string_view Mask);
//! Number of data positions of a mask.
int DataCount(std::string_view Mask);

//! Text of a code: the digits of Value left-padded with "0" to the mask's data count, placed into
//! its data positions, literals kept. Flag is accepted and changes nothing. Raises
//! EClsMaskError for a negative value or one with more digits than the mask has positions.
std::string FormatCLS(int64_t Value, std::string_view Mask, bool Flag = false);
//! Integer of a code text: the characters at the mask's data positions (the text may hold the
//! mask's literals or not), blanks and "_" read as "0", positions past the text's end as "0";
//! empty text → 0. Raises EClsMaskError for any other non-digit, a text longer than the mask,
//! or more digits than a 64-bit integer holds.
int64_t UnFormatCLS(std::string_view Text, std::string_view Mask);
//! Integer of a code typed as a plain number, without the mask's literals: the number itself
//! (blanks around trimmed; empty text → 0). Raises EClsMaskError for a character that is not a
//! digit, more digits than the mask has positions, or more than a 64-bit integer holds.
int64_t UnFormatPlainCLS(std::string_view Text, std::string_view Mask);
//! The characters of Text placed into the mask's data positions from the left, literals
//! inserted; Flag pads a short text with "0" to the mask's length. Characters beyond the mask are
//! kept at the end.
std::string FormatClsStr(std::string_view Text, std::string_view Mask, bool Flag);
//! Text without the mask's literals (blanks kept); characters beyond the mask are kept.
std::string UnFormatClsStr(std::string_view Text, std::string_view Mask);

//! The edit mask of a classifier by its code; "" for a code without one.
std::string GetEditMask(int Code);
//! Sets the edit mask of a classifier code (the table is loaded from the schema at start).
void SetEditMask(int Code, const std::string& Mask);
//! Drops every edit mask set, back to the built-in ones.
void ResetEditMasks();

}  // namespace Clsmasks

namespace Uclsprocs {

//! The highest code under the node Value: its digits written into the mask's data positions, the
//! last group holding a non-zero digit found, every digit of the groups after it set to 9
//! (1000000 under "999.99.999.9" → 1999999). A zero value fills every group.
int64_t UpLastNullsClsVal(int64_t Value, std::string_view Mask);
//! The same on a text code (formatted or not): the unformatted text of the mask's length with
//! the groups after the last non-zero group filled with "9".
std::string UpLastNullsClsStr(std::string_view Text, std::string_view Mask);
//! The same without a mask: groups are the runs between separator characters (not letters,
//! digits, blanks or "_"); after the last group holding something other than "0", blanks or
//! "_", every character of the groups is Char. A text without separators gets its trailing run
//! of "0", blanks and "_" replaced by Char.
std::string UpLastNullsCls(std::string_view Text, char Char);
//! UpLastNullsClsVal of UnFormatCLS(Text, Mask).
int64_t UnFormatUpCLS(std::string_view Text, std::string_view Mask);

}  // namespace Uclsprocs
