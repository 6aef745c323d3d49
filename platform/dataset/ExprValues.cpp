/*
 * Converts evaluated expression values between number, text, truth, Variant and result form, and
 * compares them. Each reader switches on the value's kind, so a null is settled before its text or
 * number is touched. Number conversions go through TryStrToFloat; a text that fails raises
 * EVariantConversion, which ConversionFailure can turn into an expression error with a position.
 * Truth is the exception: a text that is no number is tested against words and raises nothing.
 */
#include "platform/dataset/ExprValues.h"

#include <algorithm>

#include "platform/dataset/DataText.h"

namespace Parsers {

namespace {

int Sign(double d) {
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

}  // namespace

std::string NumberText(double n) {
  return FloatToStr(n);
}

double TextToNumber(std::string_view t) {
  double d;
  if (TryStrToFloat(std::string(t), d)) return d;
  throw EVariantConversion(std::string(t));
}

double ToNumber(const TValue& v) {
  switch (v.Kind) {
    case TValKind::Null:
      return 0;
    case TValKind::Number:
      return v.Number;
    default:
      return TextToNumber(v.Text);
  }
}

// Text of a value (null → "").
std::string_view ToText(const TValue& v, std::string& tmp) {
  // The view points into tmp for a number and at the value's own text otherwise, so tmp must stay
  // alive and unchanged while the view is read.
  switch (v.Kind) {
    case TValKind::Null:
      return {};
    case TValKind::Text:
      return v.Text;
    default:
      tmp = NumberText(v.Number);
      return tmp;
  }
}

bool TextTruth(std::string_view t) {
  double d;
  if (TryStrToFloat(std::string(t), d)) return d != 0;
  return Datatext::CompareFolded(t, "true") == 0 || Datatext::CompareFolded(t, "да") == 0;
}

bool ValueTruth(const TValue& v) {
  switch (v.Kind) {
    case TValKind::Null:
      return false;
    case TValKind::Number:
      return v.Number != 0;
    default:
      return TextTruth(v.Text);
  }
}

// Compares two evaluated values by the typing rules above.
int CompareValues(const TValue& a, const TValue& b, bool caseSensitive) {
  bool aNull = a.Kind == TValKind::Null, bNull = b.Kind == TValKind::Null;
  if (aNull && bNull) return 0;
  // Kind each side is read as: a null takes its typed empty value, or the other side's kind.
  bool aText = aNull ? (a.TextTyped || (!b.TextTyped && b.Kind == TValKind::Text))
                     : a.Kind == TValKind::Text;
  bool bText = bNull ? (b.TextTyped || (!a.TextTyped && a.Kind == TValKind::Text))
                     : b.Kind == TValKind::Text;
  if (aText && bText) {
    std::string_view x = aNull ? std::string_view() : a.Text;
    std::string_view y = bNull ? std::string_view() : b.Text;
    return Datatext::CompareText(x, y, caseSensitive);
  }
  // Both sides are numbers here, with an untyped null as 0. A NaN difference fails both tests in
  // Sign and so compares as equal.
  if (!aText && !bText) return Sign((aNull ? 0 : a.Number) - (bNull ? 0 : b.Number));
  // Number against text.
  const TValue& t = aText ? a : b;
  std::string_view text = t.Kind == TValKind::Null ? std::string_view() : t.Text;
  double n = aText ? (bNull ? 0 : b.Number) : (aNull ? 0 : a.Number);
  // An empty range passes all_of, so a null text and "" land here together with texts made only of
  // spaces; none of them reaches the number conversion, where it could raise.
  bool blank = std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
  if (blank) {
    std::string nt = NumberText(n);
    int r = Datatext::CompareExact(text, nt);
    // The comparison ran text first, so its sign is turned when the number stands on the left.
    return aText ? r : -r;
  }
  double tn;
  if (!TryStrToFloat(std::string(text), tn)) {
    // A date text against a number (a date-time column) compares day numbers.
    TDateTime d;
    if (!TryStrToDateTime(std::string(text), d)) throw EVariantConversion(std::string(text));
    tn = d.Value;
  }
  // Text "7" against 5 gives Sign(7 - 5) = 1 with the text on the left and Sign(5 - 7) = -1 with
  // it on the right.
  return aText ? Sign(tn - n) : Sign(n - tn);
}

Variant ToVariant(const TValue& v) {
  switch (v.Kind) {
    case TValKind::Number:
      return Variant(v.Number);
    case TValKind::Text:
      return Variant(std::string(v.Text));
    default:
      return Variant::Null();
  }
}

// Sets Kind and only the member that belongs to it; the other members keep what r held before, so
// Kind has to be read first.
void ToResult(const TValue& v, TExprResult& r) {
  switch (v.Kind) {
    case TValKind::Number:
      r.Kind = ekNumber;
      r.Number = v.Number;
      break;
    case TValKind::Text:
      r.Kind = ekString;
      r.Text = std::string(v.Text);
      break;
    default:
      r.Kind = ekNull;
  }
}

[[noreturn]] void ConversionFailure(const std::string* text, int pos, const EVariantConversion& e,
                                    std::string token) {
  // A null text pointer leaves the quotes in the message empty; the position goes both into the
  // message and into the error object.
  throw EExpressionError("Ошибка в выражении \"" + (text ? *text : std::string()) +
                             "\" в позиции " + std::to_string(pos) + ": " + e.what(),
                         pos, std::move(token));
}

}  // namespace Parsers
