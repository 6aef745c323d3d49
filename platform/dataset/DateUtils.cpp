/*
 * Converts dates between text, the integer form yyyymmdd and TDateTime, checking integers and
 * typed text against the calendar. Text is read in stages: a blank gives 0, a time of day is
 * checked and cut off, the rest is split into digit runs, and the run lengths decide the order of
 * day, month and year. Zero stands for "no date": the integer-to-text functions turn it into an
 * empty string before validating, while the validity test itself refuses it.
 */
#include "platform/dataset/DateUtils.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/core/Text.h"

namespace Vmdateutils {

namespace {

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month range is tested before days is indexed, so a bad month cannot read outside the table.
// February gets its extra day here: 20240229 passes, 20230229 fails.
bool ValidYmd(int y, int m, int d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  return d <= days[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
}

bool IsSeparator(char c) {
  return c == '.' || c == '/' || c == '-';
}

// Runs of digits split by one separator each; false on any other character.
bool SplitNumbers(std::string_view t, std::vector<std::string>& parts) {
  // Starts with one empty run, so parts.back() is valid from the first character and old contents
  // are dropped.
  parts.assign(1, std::string());
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      parts.back().push_back(c);
    } else if (IsSeparator(c)) {
      // An empty run here means a leading or doubled separator, as in "1..2024"; the final return
      // catches a trailing one.
      if (parts.back().empty()) return false;
      parts.emplace_back();
    } else {
      return false;
    }
  }
  return !parts.back().empty();
}

// A time of day "hh:nn[:ss]" after the date.
bool IsTimeOfDay(std::string_view t) {
  int h = 0, m = 0, s = 0, used = 0;
  const std::string text(t);
  // Each %n records how far the scan got, first after the minutes and again after the seconds.
  // Comparing it with the length rejects leftovers: "12:30" gives 5 of 5, but "12:30:" also stops
  // at 5, of 6.
  const int n = std::sscanf(text.c_str(), "%2d:%2d%n:%2d%n", &h, &m, &used, &s, &used);
  return n >= 2 && static_cast<size_t>(used) == text.size() && h >= 0 && h <= 23 && m >= 0 &&
         m <= 59 && s >= 0 && s <= 59;
}

// A blank text, or an empty masked edit: three runs of blanks or "_" between two separators
// ("__.__.____", "  .  .    "). A separator alone is no date.
bool IsBlankDate(std::string_view t) {
  if (t.find_first_not_of(" _") == std::string_view::npos) return true;
  int runs = 1;
  // Starting as empty makes a text that begins with a separator fail, so "." is not taken for a
  // blank date.
  bool runEmpty = true;
  for (char c : t) {
    if (IsSeparator(c)) {
      if (runEmpty) return false;
      ++runs;
      runEmpty = true;
    } else if (c == ' ' || c == '_') {
      runEmpty = false;
    } else {
      return false;
    }
  }
  return runs == 3 && !runEmpty;
}

std::string Quote(std::string_view t) {
  return "\"" + std::string(t) + "\"";
}

const char* const kMonthsGenitive[] = {"января",   "февраля", "марта",  "апреля",
                                       "мая",      "июня",    "июля",   "августа",
                                       "сентября", "октября", "ноября", "декабря"};

}  // namespace

// On failure Date keeps its former value; only a blank text or a valid date writes it.
bool TryStringToDateEx(std::string_view Text, int& Date) {
  if (IsBlankDate(Text)) {
    Date = 0;
    return true;
  }
  std::string t = Text::Trim(Text);
  const size_t blank = t.find(' ');
  if (blank != std::string::npos) {
    // The time must be well formed even though it is then thrown away, so "01.02.2024 abc" is
    // refused.
    if (!IsTimeOfDay(Text::Trim(std::string_view(t).substr(blank)))) return false;
    t.resize(blank);
  }
  std::vector<std::string> parts;
  if (!SplitNumbers(t, parts)) return false;
  int y, m, d;
  // The run lengths tell the layouts apart and also keep each number short enough for stoi not to
  // overflow. A two-digit year fits no layout and is refused.
  if (parts.size() == 1 && parts[0].size() == 8) {
    y = std::stoi(parts[0].substr(0, 4));
    m = std::stoi(parts[0].substr(4, 2));
    d = std::stoi(parts[0].substr(6, 2));
  } else if (parts.size() == 3 && parts[0].size() <= 2 && parts[1].size() <= 2 &&
             parts[2].size() == 4) {
    d = std::stoi(parts[0]);
    m = std::stoi(parts[1]);
    y = std::stoi(parts[2]);
  } else if (parts.size() == 3 && parts[0].size() == 4 && parts[1].size() <= 2 &&
             parts[2].size() <= 2) {
    y = std::stoi(parts[0]);
    m = std::stoi(parts[1]);
    d = std::stoi(parts[2]);
  } else {
    return false;
  }
  if (!ValidYmd(y, m, d)) return false;
  // Decimal packing: 5.1.2024 gives 20240000 + 100 + 5 = 20240105, so integer dates compare in
  // calendar order.
  Date = y * 10000 + m * 100 + d;
  return true;
}

int StringToDateEx(std::string_view Text) {
  int date = 0;
  if (!TryStringToDateEx(Text, date))
    throw EDateError({}, "Неверная дата: " + Quote(Text), "StringToDateEx");
  return date;
}

// Zero and negative integers fail because their year part is below 1.
bool IsValidDateEx(int Date) {
  return ValidYmd(Date / 10000, Date / 100 % 100, Date % 100);
}

std::string DateToStringEx(int Date) {
  if (Date == 0) return {};
  if (!IsValidDateEx(Date))
    throw EDateError({}, "Неверная дата: " + std::to_string(Date), "DateToStringEx");
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", Date % 100, Date / 100 % 100, Date / 10000);
  return buf;
}

int DateEx() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

int DateTimeToDateEx(TDateTime Value) {
  int y, m, d;
  DecodeDate(Value, y, m, d);
  return y * 10000 + m * 100 + d;
}

TDateTime DateExToDateTime(int Date) {
  // Zero raises here too, unlike in the text functions, so callers must handle an empty date
  // first.
  if (!IsValidDateEx(Date))
    throw EDateError({}, "Неверная дата: " + std::to_string(Date), "DateExToDateTime");
  return EncodeDate(Date / 10000, Date / 100 % 100, Date % 100);
}

std::string DateToLongStringEx(int Date) {
  if (Date == 0) return {};
  if (!IsValidDateEx(Date))
    throw EDateError({}, "Неверная дата: " + std::to_string(Date), "DateToLongStringEx");
  // Validation above keeps the month index within 0 to 11; the day is written without a leading
  // zero.
  return std::to_string(Date % 100) + " " + kMonthsGenitive[Date / 100 % 100 - 1] + " " +
         std::to_string(Date / 10000) + " г.";
}

std::string DateTimeToStringEx(TDateTime Value) {
  int y, m, d, h, n, s, ms;
  DecodeDate(Value, y, m, d);
  DecodeTime(Value, h, n, s, ms);
  char buf[32];
  // Milliseconds are decoded but not written, so they are cut off rather than rounded.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d, m, y, h, n, s);
  return buf;
}

}  // namespace Vmdateutils
