// General routines the whole system calls: rounding with a tolerance, safe text-to-number
// conversion, Variant arrays, escaping of texts, name=value texts, locale comparisons, small text
// searches, captions, interface checks, database paths and new identifiers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Guid.h"
#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

namespace Ucommonutils {

// ---- Numbers ---------------------------------------------------------------------------------

//! 1 for X > 0, 0 for X = 0, -1 otherwise.
int SignOf(long double X);
//! X multiplied by 10 Count times (Count > 0) or divided by 10 -Count times (Count < 0).
long double ScaleByPowerOfTen(int8_t Count, long double X);
//! Value rounded to Digits decimals (negative: tens, hundreds...), half away from zero, the half
//! widened by Epsilon (Epsilon < 0: a relative tolerance of 10^Round(Epsilon) × |Value|).
long double RoundHalfAwayFromZero(int8_t Digits, long double Value, long double Epsilon);
//! Whether X is neither infinite nor not-a-number.
bool IsFiniteDouble(double X);
//! Number of a text written with the decimal comma of the system's profile (a point is refused);
//! false for malformed text and for values outside the 64-bit real range.
bool TryTextToDouble(std::string_view Text, double& Value);
//! TryTextToDouble's value, or Default.
double TextToFloatDef(std::string_view Text, double Default);

// ---- Variants --------------------------------------------------------------------------------

//! Argument list of a Variant array (for Text::Format): -1 and `Recs` untouched when V is not an
//! array, else its element count. Elements are always copied (a Variant owns its value), so the
//! conversion and copy bits of Flags change nothing and no array stays locked.
int VarArrayToVarRecs(const Variant& V, std::vector<Variant>& Recs, int Flags);
//! Element count of dimension 1 of an array (high bound - low bound + 1).
int VarArrayCount(const Variant& V, int Dimension = 1);
//! The integer of V when it is neither Empty nor Null, else Default.
int32_t VarToIntDef(const Variant& V, int32_t Default);

// ---- Texts -----------------------------------------------------------------------------------

//! One-line form of a text: LF dropped, CR → "\n", "\" → "\\", • → "\i", © → "\c", ® → "\r".
std::string EscapeText(std::string_view Text);
//! Inverse of EscapeText ("\n" gives CR LF); unknown pairs and a final "\" stay as they are.
std::string UnescapeText(std::string_view Text);
//! Flags < 0: bit 0 → ASCII-ci CompareText, else ordinal; Flags ≥ 0: Russian collation with
//! Flags (1 = ignore case). -1, 0, 1.
int CompareTextLocale(std::string_view S1, std::string_view S2, int Flags);
//! Equal lengths and equal by the Russian collation ignoring case.
bool SameTextLocale(std::string_view S1, std::string_view S2);
//! Whether bit Bit mod 32 of Value is set.
bool IsBitSet(int32_t Value, int Bit);
//! Sets or clears bit Bit mod 32 of Value.
void SetBitValue(int32_t& Value, int Bit, bool On);
//! The part before the first "="; the whole text without one.
std::string ExtractNamePart(std::string_view Text);
//! The part after the first "="; without one the whole text when WholeWhenNoEquals, else "".
std::string ExtractValuePart(std::string_view Text, bool WholeWhenNoEquals);
//! 1-based character position of the last match of Sub at or before Start (Start < 0: the last
//! position where Sub fits); 0 when none, Sub empty, Start 0 or Start past the end.
long long ReversePos(std::string_view Sub, std::string_view S, long long Start);
//! Replaces every occurrence of Old in S, letter case ignored.
void ReplaceAllIgnoreCase(std::string& S, std::string_view Old, std::string_view New);
//! Each character of S found in From (first position P) becomes the P-th character of To, or is
//! deleted when To is shorter.
std::string TranslateChars(std::string_view S, std::string_view From, std::string_view To);
//! First index 0..High whose item equals S ignoring case; -1 when none.
int IndexOfText(std::string_view S, const std::vector<std::string>& Items, int High);
//! As IndexOfText with SameTextLocale.
int IndexOfTextLocale(std::string_view S, const std::vector<std::string>& Items, int High);
//! B when A is empty, A when B is empty, else "(A) C (B)".
std::string ComposeCaption(std::string_view A, std::string_view B, std::string_view C);
//! As ComposeCaption, testing A and B for emptiness after trimming blanks.
std::string FormatCodeNameCaption(std::string_view A, std::string_view B, std::string_view C);
//! Items of Text split at Separator; parts in double quotes or apostrophes keep their
//! separators, items keep their blanks.
void SplitQuotedList(std::vector<std::string>& List, std::string_view Text,
                     std::string_view Separator);

// ---- Objects and the system ------------------------------------------------------------------

//! The message of a missing interface: Name (or the interface id) formatted into it, with the
//! nil-object remark when Obj is nil.
std::string NoInterfaceMessage(bool ObjIsNil, const TGUID& IID, std::string_view Name);

//! Obj's interface I; raises EInvalidCast naming Name (or I's id) when Obj is nil or lacks I.
template <class I, class U>
Ref<I> CheckSupports(const Ref<U>& Obj, std::string_view Name = {}) {
  Ref<I> intf = Obj ? Supports<I>(Obj) : Ref<I>();
  if (!intf) throw EInvalidCast(NoInterfaceMessage(!Obj, I::IID, Name));
  return intf;
}

//! Splits "server\database" into the server and the upper-cased database; false (outputs
//! untouched) for an empty text, one ending in ".GDB", one starting with "\\", one holding ":",
//! one without "\", and an empty server or database.
bool SplitRemoteDatabasePath(std::string_view Path, std::string& Server, std::string& Database);
//! A new random GUID, registry form without braces, lower case.
std::string CreateGuidString();

}  // namespace Ucommonutils
