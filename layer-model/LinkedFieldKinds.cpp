#include "layer-model/LinkedFieldKinds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <typeinfo>

#include "layer-model/MoneyRounding.h"
#include "platform/core/Text.h"
#include "platform/dataset/FormatFields.h"
#include "platform/dataset/StaticSet.h"

using Umoney::RoundMoney;

namespace {

//! A link field's number: its float value, 0 for null; raises when the set lacks the field.
double LinkNumber(TStaticSet& dataSet, const TFieldLinkInfo& link) {
  TField* field = dataSet.FieldByName(link.FieldName);
  return field->IsNull() ? 0 : field->AsFloat();
}

//! Number text of a computed value.
std::string NumberText(double value) {
  return FloatToStr(value);
}

//! number(ParentValue): the text-to-float conversion (raises on bad text).
double ParentNumber(const std::string& parentValue) {
  return Text::StrToFloat(parentValue);
}

//! Whether a field counts as empty: 0 for a numeric field, null for any other.
bool FieldEmpty(const TField& field) {
  if (IsNumericDataType(field.DataType())) return field.IsNull() || field.AsFloat() == 0;
  return field.IsNull();
}

}  // namespace

// ---- Copies
// -----------------------------------------------------------------------------------------

void TSimpleCopyLinkedInfo::InnerGetLinkedValue(const std::string&, const std::string&,
                                                TStaticSet& dataSet, bool& found,
                                                std::string& value) {
  found = true;
  value = ParentText(dataSet);
}

void TSimpleNullCopyLinkedInfo::InnerGetLinkedValue(const std::string& paramName,
                                                    const std::string&, TStaticSet& dataSet,
                                                    bool& found, std::string& value) {
  const TFieldLinkInfo* link = FindLinkByName(paramName);
  found = link && FieldEmpty(*dataSet.FieldByName(link->FieldName));
  if (found) value = ParentText(dataSet);
}

// ---- Sums and differences -----------------------------------------------------------------------

double TSumFieldsLinkedInfo::SumOfLinks(TStaticSet& dataSet, const TFieldLinkInfo* except) const {
  double sum = 0;
  for (const auto& link : Links())
    if (link.get() != except) sum += LinkNumber(dataSet, *link);
  return sum;
}

void TSumFieldsLinkedInfo::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo&,
                                                 std::string& value) {
  value = NumberText(RoundMoney(SumOfLinks(dataSet, nullptr)));
}

void TActiveSumFieldsLinkedInfo::InnerGetLinkedValue(const std::string& paramName,
                                                     const std::string& parentValue,
                                                     TStaticSet& dataSet, bool& found,
                                                     std::string& value) {
  found = false;
  if (Links().empty()) return;
  const TFieldLinkInfo* active = Links().back().get();
  if (!Text::SameText(paramName, active->ParamName)) return;
  const double others = SumOfLinks(dataSet, active);
  value =
      NumberText(RoundMoney(parentValue.empty() ? -others : ParentNumber(parentValue) - others));
  found = true;
}

bool TActiveSumFieldsLinkedInfo::SuppressSpreadFor(TStaticSet&, const std::string&) {
  return true;
}

double TSubFieldsLinkedInfo::SumAfterFirst(TStaticSet& dataSet) const {
  double sum = 0;
  for (size_t i = 1; i < Links().size(); ++i) sum += LinkNumber(dataSet, *Links()[i]);
  return sum;
}

void TSubFieldsLinkedInfo::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo&,
                                                 std::string& value) {
  const double first = Links().empty() ? 0 : LinkNumber(dataSet, *Links().front());
  value = NumberText(RoundMoney(first - SumAfterFirst(dataSet)));
}

void TActiveSubFieldsLinkedInfo::InnerGetLinkedValue(const std::string& paramName,
                                                     const std::string& parentValue,
                                                     TStaticSet& dataSet, bool& found,
                                                     std::string& value) {
  found = false;
  if (Links().empty() || !Text::SameText(paramName, Links().front()->ParamName)) return;
  const double rest = SumAfterFirst(dataSet);
  value = NumberText(RoundMoney(parentValue.empty() ? rest : ParentNumber(parentValue) + rest));
  found = true;
}

bool TActiveSubFieldsLinkedInfo::SuppressSpreadFor(TStaticSet&, const std::string&) {
  return true;
}

void TMultiplyFieldsLinkedInfo::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo&,
                                                      std::string& value) {
  double product = 1;
  for (const auto& link : Links()) product *= LinkNumber(dataSet, *link);
  value = NumberText(RoundMoney(product));
}

// ---- Percentages --------------------------------------------------------------------------------

TField* TPercentValueLinkedInfo::LinkField(TStaticSet& dataSet, const char* paramName) const {
  const TFieldLinkInfo* link = FindLinkByName(paramName);
  // Without the link the name itself is looked up, which raises the data set's message.
  return dataSet.FieldByName(link ? link->FieldName : std::string(paramName));
}

void TPercentValueLinkedInfo::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo&,
                                                    std::string& value) {
  TField* base = LinkField(dataSet, "Value");
  TField* percent = LinkField(dataSet, "Percent");
  const double b = base->IsNull() ? 0 : base->AsFloat();
  const double p = percent->IsNull() ? 0 : percent->AsFloat();
  value = NumberText(RoundMoney(b * p / 100));
}

void TPercentValueLinkedInfo::InnerGetLinkedValue(const std::string& paramName,
                                                  const std::string& parentValue,
                                                  TStaticSet& dataSet, bool& found,
                                                  std::string& value) {
  found = true;
  const bool isValue = Text::SameText(paramName, "Value");
  const bool isPercent = Text::SameText(paramName, "Percent");
  if ((parentValue.empty() || parentValue == "0") && isValue) {
    found = false;
    return;
  }
  if (!isValue && !isPercent) {
    found = false;
    return;
  }
  TField* baseField = LinkField(dataSet, "Value");
  const double base = baseField->IsNull() ? 0 : baseField->AsFloat();
  TField* parent = dataSet.FieldByName(FieldName);
  const double amount = parent->IsNull() ? 0 : parent->AsFloat();
  if (base != 0) {
    if (isPercent)
      value = NumberText(RoundMoney(amount / base * 100));
    else
      found = false;
    return;
  }
  if (isPercent)
    value = amount == 0 ? "0" : "100";
  else
    value = parentValue;
}

bool TPercentValueLinkedInfo::SuppressSpreadFor(TStaticSet&, const std::string& changedFieldName) {
  const TFieldLinkInfo* link = FindLinkByField(changedFieldName);
  return link && Text::SameText(link->ParamName, "Percent");
}

bool TPercentValueLinkedInfo::ValidateParentField(TStaticSet& dataSet, std::string& message) {
  TField* base = LinkField(dataSet, "Value");
  if (base->IsNull()) return true;
  TField* parent = dataSet.FieldByName(FieldName);
  const double amount = parent->IsNull() ? 0 : parent->AsFloat();
  if (RoundMoney(base->AsFloat()) >= RoundMoney(amount)) return true;
  message = "Процентная сумма не может превышать базовую сумму.";
  return false;
}

bool TPercentValueLinkedInfo::ValidateLinkField(TStaticSet& dataSet, const TFieldLinkInfo& link,
                                                std::string& message) {
  if (!Text::SameText(link.ParamName, "Percent")) return true;
  const double percent = RoundMoney(LinkNumber(dataSet, link));
  if (percent >= 0 && percent <= 100) return true;
  message = "Значение процента должно находиться в диапазоне [0 .. 100]";
  return false;
}

void TPercentValueWithNullLinkedInfo::GetParentValueByChild(TStaticSet& dataSet,
                                                            const TFieldLinkInfo& link,
                                                            std::string& value) {
  if (LinkField(dataSet, "Percent")->IsNull()) {
    TField* base = LinkField(dataSet, "Value");
    value = NumberText(RoundMoney(base->IsNull() ? 0 : base->AsFloat()));
    return;
  }
  TPercentValueLinkedInfo::GetParentValueByChild(dataSet, link, value);
}

bool TPercentValueWithNullLinkedInfo::SuppressSpreadFor(TStaticSet&, const std::string&) {
  return true;
}

// ---- Quarters
// -------------------------------------------------------------------------------------

void TQuarterMonthLinkedInfo::InnerGetLinkedValue(const std::string& paramName,
                                                  const std::string& parentValue, TStaticSet&,
                                                  bool& found, std::string& value) {
  found = true;
  value = Text::SameText(paramName, "Month1") ? parentValue : std::string("0");
}

bool TQuarterMonthLinkedInfo::SuppressSpreadFor(TStaticSet&, const std::string&) {
  return true;
}

// ---- Formulas
// -------------------------------------------------------------------------------------

namespace {

//! The largest integer below which every integer is a double (2^53).
constexpr double kExactIntegers = 9007199254740992.0;

//! Whether a number is a whole number that doubles hold exactly, zero apart.
bool ExactInteger(double value) {
  return value != 0 && std::fabs(value) <= kExactIntegers && value == std::trunc(value);
}

//! A formula's result that is not a finite number, or whose text does not read back as one
//! (beyond the largest double once rounded to 15 digits), fails the formula of `fieldName`
//! before anything is stored.
void CheckFiniteResult(const Parsers::TExprResult& result, const std::string& fieldName) {
  double number = 0;
  if (result.Kind == Parsers::ekNumber && !ComputedNumber(result.Number, number))
    throw EBaseException("TExpressionListLinkedInfo: результат формулы поля \"" + fieldName +
                         "\" не является конечным числом (" + NumberText(result.Number) + ")");
}

//! Text of an evaluation result of the formula of `fieldName`: a number converted (an integer up
//! to 2^53 with all its digits), a text unchanged, anything else "". Raises for a number that is
//! not finite.
std::string ResultText(const Parsers::TExprResult& result, const std::string& fieldName) {
  CheckFiniteResult(result, fieldName);
  if (result.Kind == Parsers::ekNumber)
    return ExactInteger(result.Number) ? std::to_string(static_cast<int64_t>(result.Number))
                                       : NumberText(result.Number);
  if (result.Kind == Parsers::ekString) return result.Text;
  return {};
}

//! Whether a field gives a string variable.
bool IsStringField(const TField& field) {
  return field.DataType() == ftString || field.DataType() == ftWideString ||
         field.DataType() == ftFixedChar;
}

//! A float field whose text is the field's own: no text handlers, a class that keeps the
//! base conversions (`plainClass`: IsPlainFloatClass of the field), a column of doubles.
bool IsPlainFloatField(const TField& field, bool plainClass) {
  return plainClass && !field.OnGetText() && !field.OnSetText() && field.Sector() &&
         field.Sector()->Kind() == ckDouble;
}

//! Whether a field is of a class that keeps the base conversions of floats.
bool IsPlainFloatClass(const TField& field) {
  const std::type_info& type = typeid(field);
  return type == typeid(TFloatField) || type == typeid(TExpressionField);
}

//! The digits a number format shows after the point ("0" and "#" after the first ".").
int FormatDigits(const std::string& format) {
  int digits = 0;
  const size_t point = format.find('.');
  if (point != std::string::npos)
    for (size_t i = point + 1; i < format.size() && (format[i] == '0' || format[i] == '#'); ++i)
      ++digits;
  return digits;
}

//! How the text of a field compares with the text of a computed value.
enum class TTextComparison { Same, Different, Unsettled };

//! Compares the text of a plain float field with the text of a computed value that reads back
//! as `number`, on numbers: equal texts denote equal numbers, so values further apart than the
//! field's text can show differ; closer ones are left to the texts (Unsettled).
//! `slot`: the field's value (nil for null); `format`: its edit format, showing `digits` after the
//! point (FormatDigits).
TTextComparison CompareFloatText(const uint8_t* slot, const std::string& format, int digits,
                                 double number) {
  // A null field shows "", a computed number never does.
  if (!slot) return TTextComparison::Different;
  double stored;
  std::memcpy(&stored, slot, sizeof stored);
  if (format.empty()) {
    // The field shows the float-to-text conversion of its value: the texts are the same when
    // both values read back as the same number, the sign of a zero included. A number that
    // reads back as itself shows the text `number` reads back from; two values whose texts of
    // 15 significant digits agree lie within a unit of the 15th digit of either.
    if (stored == number && std::signbit(stored) == std::signbit(number))
      return TTextComparison::Same;
    if (number != 0 && std::isfinite(stored) &&
        std::fabs(stored - number) > 2e-14 * std::fabs(number))
      return TTextComparison::Different;
    double shown = 0;
    if (!FloatTextValue(stored, shown)) return TTextComparison::Unsettled;
    return shown == number && std::signbit(shown) == std::signbit(number)
               ? TTextComparison::Same
               : TTextComparison::Different;
  }
  // A format shows the value rounded to its digits after the point, so the number shown lies
  // within half a unit of the last digit of the value.
  static const double kHalfUnits[] = {0.5,   0.05,  5e-3,  5e-4,  5e-5,  5e-6,  5e-7,
                                      5e-8,  5e-9,  5e-10, 5e-11, 5e-12, 5e-13, 5e-14,
                                      5e-15, 5e-16, 5e-17, 5e-18, 5e-19, 5e-20};
  const int last = static_cast<int>(std::size(kHalfUnits)) - 1;
  const double bound = kHalfUnits[std::min(digits, last)] * (1 + 1e-9) +
                       4e-16 * (std::fabs(stored) + std::fabs(number));
  if (std::fabs(stored - number) > bound) return TTextComparison::Different;
  return TTextComparison::Unsettled;
}

//! The powers of ten that are exact in doubles.
constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

//! The sign of the error of `scaled`, value * 10^k (|k| <= 22) rounded once: positive where
//! the exact value lies above it. Dekker's exact product (the operands split into halves of 26
//! bits, as the build has no fused multiply-add) gives what rounding left off.
int ScalingErrorSign(double value, int k, double scaled) {
  auto exactProductLow = [](double a, double b, double high) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double ca = kSplitter * a;
    const double aHigh = ca - (ca - a);
    const double aLow = a - aHigh;
    const double cb = kSplitter * b;
    const double bHigh = cb - (cb - b);
    const double bLow = b - bHigh;
    return ((aHigh * bHigh - high) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
  };
  double error;
  if (k >= 0) {
    error = exactProductLow(value, kPowers[k], scaled);
  } else {
    // The remainder value - scaled * 10^-k, exact: the product's high part lies within a unit of
    // value's last place, and the remainder of a rounded quotient is a double.
    const double power = kPowers[-k];
    const double productHigh = scaled * power;
    error = (value - productHigh) - exactProductLow(scaled, power, productHigh);
  }
  return (error > 0) - (error < 0);
}

//! The decimal exponent of a positive finite double (the floor of its log10), or one off by one
//! at worst. `biasedExponent`: the exponent field of its bits.
int DecimalExponentGuess(double magnitude, int biasedExponent) {
  // The binades of values whose scale to 15 digits is an exact power of ten (10^-8 to 10^37):
  // the decimal exponent of a binade's least value, and the next power of ten, which values of
  // the binade may reach. A table, as the estimate and its correction cost mispredicted
  // branches.
  constexpr int kFirst = 1023 - 27, kLast = 1023 + 123;
  struct TBinade {
    int Exponent;
    double NextPower;
  };
  static const std::array<TBinade, kLast - kFirst + 1> kBinades = [] {
    std::array<TBinade, kLast - kFirst + 1> binades{};
    for (int biased = kFirst; biased <= kLast; ++biased) {
      const long double least = std::ldexp(1.0L, biased - 1023);
      int exponent = static_cast<int>(std::floor(std::log10(least)));
      while (std::pow(10.0L, exponent) > least) --exponent;
      while (std::pow(10.0L, exponent + 1) <= least) ++exponent;
      binades[biased - kFirst] = {exponent, static_cast<double>(std::pow(10.0L, exponent + 1))};
    }
    return binades;
  }();
  if (biasedExponent >= kFirst && biasedExponent <= kLast) {
    const TBinade& binade = kBinades[biasedExponent - kFirst];
    return binade.Exponent + static_cast<int>(magnitude >= binade.NextPower);
  }
  // Elsewhere the scale is out of the exact powers: an estimate from the binary exponent as
  // frexp gives it, asked of a subnormal.
  int binaryExponent = biasedExponent - 1022;
  if (biasedExponent == 0) std::frexp(magnitude, &binaryExponent);
  return static_cast<int>(std::floor((binaryExponent - 1) * 0.30102999566398120));
}

}  // namespace

bool ComputedNumber(double value, double& number) {
  if (ExactInteger(value)) {
    number = value;
    return true;
  }
  return FloatTextValue(value, number);
}

bool FloatTextValue(double value, double& number) {
  if (!std::isfinite(value)) return false;
  if (value == 0) {
    number = value;  // "0" and "-0" read back as the zeros they were
    return true;
  }
  const double magnitude = std::fabs(value);
  // The scale k that puts 15 digits before the point: 10^14 <= |value| * 10^k < 10^15, from the
  // decimal exponent of the value; the loop below puts a wrong guess right.
  uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  int k = 14 - DecimalExponentGuess(magnitude, static_cast<int>(bits >> 52));
  // The scaled value, rounded once. Rounding keeps order, and the bounds and every half-integer
  // below 2^50 are doubles: the rounded value lies on the same side of each as the exact one,
  // or on it. So the range is read from it, and it rounds to the same 15 digits unless its
  // fraction is exactly a half.
  double scaled = 0;
  bool inRange = false;
  for (int attempt = 0; attempt < 3 && !inRange; ++attempt) {
    if (k < -22 || k > 22) break;
    scaled = k >= 0 ? magnitude * kPowers[k] : magnitude / kPowers[-k];
    if (scaled < 1e14)
      ++k;
    else if (scaled >= 1e15)
      --k;
    else
      inRange = true;
  }
  // A scale out of the exact powers goes through the text itself.
  if (!inRange) return TryStrToFloat(FloatToStr(value), number);
  // The nearest integer, from adding 2^52 and taking it off again: below 2^51 the sum's last
  // place is one, so the addition rounds to it (a half to the even neighbour), and what is left
  // over is exact.
  constexpr double kUnitLastPlace = 4503599627370496.0;  // 2^52
  double digits = (scaled + kUnitLastPlace) - kUnitLastPlace;
  const double fraction = scaled - digits;
  if (fraction == 0.5 || fraction == -0.5) {
    // Rounded onto a half, which happens to about one value in fifty: what rounding left off
    // decides, and an exact half is a tie the text's own rounding settles.
    const int error = ScalingErrorSign(magnitude, k, scaled);
    if (error == 0) return TryStrToFloat(FloatToStr(value), number);
    digits = error > 0 ? scaled + 0.5 : scaled - 0.5;
  }
  // An integer below 2^53 and an exact power of ten: one correctly rounded operation, the
  // number the decimal text reads back as.
  const double rounded = k >= 0 ? digits / kPowers[k] : digits * kPowers[-k];
  number = value < 0 ? -rounded : rounded;
  return true;
}

TExpressionListLinkedInfo::TExpressionListLinkedInfo() = default;
TExpressionListLinkedInfo::~TExpressionListLinkedInfo() = default;

std::string TExpressionListLinkedInfo::Formula() const {
  return expression_ ? expression_->Text() : std::string();
}

void TExpressionListLinkedInfo::SetParam(const std::string& name, const Variant& value) {
  if (!Text::SameText(name, "Formula")) return;
  expression_.reset();
  fields_.clear();
  bound_.reset();
  boundKinds_.clear();
  intptr_t slot = 0;
  expression_ = Parsers::CreateExpressionList(
      value.IsNull() || value.IsEmpty() ? std::string() : value.AsString(),
      [this, &slot](Parsers::TExprIdentifier& r, const std::string& variable) {
        // A formula set again binds its variables to the links already made for them.
        TFieldLinkInfo* link = FindLinkByName(variable);
        if (!link) link = AddLink(variable, variable, lfTrigger);
        r.UserData = link;
        r.Tag = slot++;
        r.Kind = Parsers::ekAny;
      });
  // One slot per variable and one for the parent.
  fields_.resize(static_cast<size_t>(slot) + 1);
}

TField* TExpressionListLinkedInfo::CachedField(TStaticSet& dataSet, size_t slot,
                                               const std::string& name) {
  TFieldSlot& entry = fields_[slot];
  // Nothing about the set's fields changed since the field was found in it.
  const uint64_t generation = TStaticSet::FieldsGeneration();
  if (entry.Set == &dataSet && entry.Generation == generation) return entry.Field.get();
  if (!entry.HeldIn(dataSet)) entry.Take(dataSet.FieldByName(name));
  entry.Set = &dataSet;
  entry.Generation = generation;
  return entry.Field.get();
}

void TExpressionListLinkedInfo::TFieldSlot::Take(TField* field) {
  Field = Ref<TField>(field);
  Name = field->FieldName();
  PlainClass = IsPlainFloatClass(*field);
}

// Both are asked for every change a formula hears: defined ahead of their callers to be inlined.
inline bool TExpressionListLinkedInfo::BoundTo(const TStaticSet& dataSet) const {
  return bound_ && boundSet_ == &dataSet && boundGeneration_ == TStaticSet::FieldsGeneration();
}

inline bool TExpressionListLinkedInfo::VariableUnderValidation() const {
  for (size_t i = 0; i + 1 < fields_.size(); ++i)
    if (fields_[i].Field->Validating()) return true;
  return false;
}

const Parsers::TBoundExpression* TExpressionListLinkedInfo::Bound(TStaticSet& dataSet) {
  const std::vector<Parsers::TExprIdentifier>& ids = expression_->Identifiers();
  // The same fields in the same columns: only a value under validation reads otherwise.
  if (BoundTo(dataSet)) return VariableUnderValidation() ? nullptr : bound_.get();
  const uint64_t generation = TStaticSet::FieldsGeneration();
  boundSet_ = nullptr;
  bool same = bound_ != nullptr;
  for (size_t i = 0; i < ids.size(); ++i) {
    TFieldSlot& entry = fields_[i];
    if (!entry.HeldIn(dataSet)) {
      // Not raising here: a variable the formula does not reach needs no field.
      TField* field =
          dataSet.FindField(static_cast<const TFieldLinkInfo*>(ids[i].UserData)->FieldName);
      if (!field) return nullptr;
      entry.Take(field);
    }
    const TField& field = *entry.Field;
    if (field.Validating()) return nullptr;
    const TSector* column = field.Sector();
    same = same && column == bound_->Columns()[i] && column->Kind() == boundKinds_[i];
  }
  if (same) {
    boundSet_ = &dataSet;
    boundGeneration_ = generation;
    boundNumberOnly_ = bound_->NumberOnly();
    return bound_.get();
  }
  bound_.reset();
  boundKinds_.clear();
  std::vector<const TSector*> columns;
  for (size_t i = 0; i < ids.size(); ++i) {
    const TField& field = *fields_[i].Field;
    const TSector* column = field.Sector();
    if (!column) return nullptr;
    const TColumnKind kind = column->Kind();
    const bool textColumn = kind == ckShortString || kind == ckLongString;
    const bool numberColumn = kind == ckInteger || kind == ckBoolean || kind == ckLargeInt ||
                              kind == ckDouble || kind == ckDateTime;
    // As the field callback reads: a string field by its text, a field of a text type by the
    // number of its text, any other by its number.
    const bool plain =
        IsStringField(field) ? textColumn : numberColumn && !IsTextDataType(field.DataType());
    if (!plain) return nullptr;
    columns.push_back(column);
    boundKinds_.push_back(kind);
  }
  bound_ = std::make_unique<Parsers::TBoundExpression>(*expression_, std::move(columns));
  boundSet_ = &dataSet;
  boundGeneration_ = generation;
  boundNumberOnly_ = bound_->NumberOnly();
  return bound_.get();
}

Parsers::TExprResult TExpressionListLinkedInfo::Calculate(TStaticSet& dataSet) {
  if (!expression_) return {};
  if (const Parsers::TBoundExpression* bound = Bound(dataSet))
    return bound->Calc(dataSet.ActiveBuffer());
  return Parsers::CalcExpressionList(*expression_, [this, &dataSet](Parsers::TExprIdentifier& r) {
    const auto* link = static_cast<const TFieldLinkInfo*>(r.UserData);
    TField* field = CachedField(dataSet, static_cast<size_t>(r.Tag), link->FieldName);
    if (r.Kind == Parsers::ekNullTest) {
      r.Number = field->IsNull() ? 1 : 0;
      return;
    }
    if (IsStringField(*field)) {
      r.Kind = Parsers::ekString;
      r.Text = field->AsString();
      return;
    }
    r.Kind = Parsers::ekNumber;
    if (field->IsNull())
      r.Number = 0;
    else if (IsTextDataType(field->DataType()))
      r.Number = Text::StrToFloat(field->AsString());
    else
      r.Number = field->AsFloat();
  });
}

std::string TExpressionListLinkedInfo::Evaluate(TStaticSet& dataSet) {
  return ResultText(Calculate(dataSet), FieldName);
}

void TExpressionListLinkedInfo::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo&,
                                                      std::string& value) {
  value = Evaluate(dataSet);
}

void TExpressionListLinkedInfo::FieldChanged(TStaticSet& dataSet, const std::string& fieldName) {
  Forward(dataSet, fieldName, nullptr);
}

bool TExpressionListLinkedInfo::WriteUnheard(TStaticSet& dataSet, const TUnheardHooks& unheard) {
  // The trigger answer the caller found still holds.
  if (unheard.TriggersUnder != LinksGeneration()) return false;
  // Bound as Forward left it (Bound's own check, without binding anew).
  if (!BoundTo(dataSet) || !boundNumberOnly_ || VariableUnderValidation()) return false;
  // The parent as the last change found it, while the set's fields stay as they were (finding
  // it may raise, which is Forward's to do after the formula ran).
  TFieldSlot& parentSlot = fields_.back();
  if (parentSlot.Set != &dataSet || parentSlot.Generation != TStaticSet::FieldsGeneration())
    return false;
  TField& parent = *parentSlot.Field;
  if (!IsPlainFloatField(parent, parentSlot.PlainClass) || parent.Validating()) return false;
  if ((parent.OnValidate && !(parent.OnValidate == unheard.Validate)) ||
      (parent.OnChange && !(parent.OnChange == unheard.Change)))
    return false;
  // Making the set edit runs its events: that is Forward's, which marks the formula busy.
  const TDataSetState state = dataSet.State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey) return false;
  const TRecordBuffer record = dataSet.ActiveBuffer();
  if (!record) return false;
  double number = 0;
  if (!ComputedNumber(bound_->CalcNumber(record), number)) return false;
  const std::optional<bool> differs =
      ParentTextDiffersAt(parent.Sector()->ValueAt(record), parent.EditFormat(), number);
  if (!differs) return false;
  if (*differs) parent.StoreFloatUnheardIn(record, number);
  return true;
}

std::optional<bool> TExpressionListLinkedInfo::ParentTextDiffers(TField& parent,
                                                                 TRecordBuffer record,
                                                                 double number) {
  // The parent's value: in the record, unless a value of its own is under validation (a plain
  // float field has its column, and belongs to the set).
  double proposed = 0;
  const uint8_t* slot = nullptr;
  if (!parent.Validating()) {
    slot = record ? parent.Sector()->ValueAt(record) : nullptr;
  } else if (!parent.IsNull()) {
    proposed = parent.AsFloat();
    slot = reinterpret_cast<const uint8_t*>(&proposed);
  }
  return ParentTextDiffersAt(slot, parent.EditFormat(), number);
}

std::optional<bool> TExpressionListLinkedInfo::ParentTextDiffersAt(const uint8_t* slot,
                                                                   const std::string& format,
                                                                   double number) {
  TFieldSlot& parentSlot = fields_.back();
  if (format != parentSlot.Format) {
    parentSlot.Format = format;
    parentSlot.Digits = FormatDigits(format);
  }
  switch (CompareFloatText(slot, format, parentSlot.Digits, number)) {
    case TTextComparison::Same:
      return false;
    case TTextComparison::Different:
      return true;
    default:
      return std::nullopt;
  }
}

void TExpressionListLinkedInfo::Forward(TStaticSet& dataSet, const std::string& fieldName,
                                        const TUnheardHooks* unheard) {
  if (Busy || !TriggerLink(fieldName)) return;
  if (!expression_) {
    TLinkedFieldInfo::FieldChanged(dataSet, fieldName);
    return;
  }
  TForwardChange running(*this, dataSet, fieldName);
  const Parsers::TBoundExpression* bound = Bound(dataSet);
  const TRecordBuffer record = dataSet.ActiveBuffer();
  Parsers::TExprResult result;
  if (bound && bound->NumberOnly()) {
    // A number for sure: no result to build.
    result.Kind = Parsers::ekNumber;
    result.Number = bound->CalcNumber(record);
  } else {
    result = bound ? bound->Calc(record) : Calculate(dataSet);
  }
  CheckFiniteResult(result, FieldName);
  TField* parent = CachedField(dataSet, fields_.size() - 1, FieldName);
  TFieldSlot& parentSlot = fields_.back();
  double number = 0;
  const bool numeric = result.Kind == Parsers::ekNumber &&
                       IsPlainFloatField(*parent, parentSlot.PlainClass) &&
                       ComputedNumber(result.Number, number);
  bool differs;
  std::string value;
  if (numeric) {
    const std::optional<bool> decided = ParentTextDiffers(*parent, record, number);
    differs = decided ? *decided : parent->Text() != FloatToStr(result.Number);
  } else {
    value = ResultText(result, FieldName);
    differs = parent->Text() != value;
  }
  if (differs) {
    EnsureEditing(dataSet);
    // The plain float field stores what the text would: the same number, the same events.
    if (numeric && unheard && !parent->Validating() &&
        (!parent->OnValidate || parent->OnValidate == unheard->Validate) &&
        (!parent->OnChange || parent->OnChange == unheard->Change))
      parent->StoreFloatUnheard(number);
    else if (numeric)
      parent->SetAsFloat(number);
    else
      parent->SetText(value);
  }
}

bool TExpressionListLinkedInfo::TriggerLink(const std::string& fieldName) {
  // Links are only ever added, each with its field and flags for good, and every new one moves
  // the generation: while it stays, the answer for a name stays.
  const uint64_t generation = LinksGeneration();
  if (generation != triggerGeneration_ || fieldName != triggerName_) {
    const TFieldLinkInfo* link = FindLinkByField(fieldName);
    triggerAnswer_ = link && (link->Flags & lfTrigger) != 0;
    triggerName_ = fieldName;
    triggerGeneration_ = generation;
  }
  return triggerAnswer_;
}

void TExpressionListLinkedInfo::CalcRecord(TStaticSet* staticSet, TRecordBuffer record) {
  if (!expression_ || !staticSet || !record) return;
  const TRelation& relation = staticSet->Relation();
  const Parsers::TExprResult result =
      Parsers::CalcExpressionList(*expression_, [&](Parsers::TExprIdentifier& r) {
        const auto* link = static_cast<const TFieldLinkInfo*>(r.UserData);
        const TSector* column = relation.SectorByName(link->FieldName);
        const bool isNull = column->BufIsNull(record);
        if (r.Kind == Parsers::ekNullTest) {
          r.Number = isNull ? 1 : 0;
          return;
        }
        if (column->Kind() == ckShortString || column->Kind() == ckLongString) {
          r.Kind = Parsers::ekString;
          r.Text = isNull ? std::string() : column->GetBufString(record);
          return;
        }
        r.Kind = Parsers::ekNumber;
        r.Number = isNull ? 0 : column->GetBufFloat(record);
      });
  const TSector* target = relation.SectorByName(FieldName);
  // The number the edit of a record stores for the same result (see Forward), or the failure.
  const std::string text = ResultText(result, FieldName);
  double number = 0;
  if (text.empty()) {
    target->BufClear(record);
  } else if (target->Kind() == ckShortString || target->Kind() == ckLongString) {
    target->SetBufString(record, text);
  } else if (result.Kind == Parsers::ekNumber && ComputedNumber(result.Number, number)) {
    target->SetBufFloat(record, number);
  } else {
    target->SetBufFloat(record, Text::StrToFloat(text));
  }
}
