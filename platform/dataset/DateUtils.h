// Date text of the system's fixed profile (dd.mm.yyyy) and the integer dates yyyymmdd that date
// fields and registers keep.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Exceptions.h"
#include "platform/core/Variant.h"

//! A date text that cannot be read, or an integer that is no date.
class EDateError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EDateError)
};

namespace Vmdateutils {

//! Integer date yyyymmdd of a text "d.m.yyyy" (day and month of one or two digits; "/" or "-"
//! also separate), "yyyy.mm.dd" or "yyyymmdd", blanks around trimmed, a time of day after a blank
//! ignored. A blank text (or an empty masked edit, "__.__.____") gives 0; a separator alone is no
//! date. Raises EDateError for anything else and for an impossible date.
int StringToDateEx(std::string_view Text);
//! As StringToDateEx, answering false instead of raising.
bool TryStringToDateEx(std::string_view Text, int& Date);
//! "dd.mm.yyyy" of an integer date; 0 gives ""; raises EDateError for an impossible date.
std::string DateToStringEx(int Date);
//! Today as yyyymmdd (local time).
int DateEx();
//! Whether an integer yyyymmdd is a real date.
bool IsValidDateEx(int Date);
//! Integer date of a date value (its day).
int DateTimeToDateEx(TDateTime Value);
//! Date value of an integer date; raises EDateError for an impossible date.
TDateTime DateExToDateTime(int Date);
//! Long text of an integer date: "5 января 2024 г."; 0 gives "".
std::string DateToLongStringEx(int Date);
//! "dd.mm.yyyy hh:nn:ss" of a date value (the time always written).
std::string DateTimeToStringEx(TDateTime Value);

}  // namespace Vmdateutils
