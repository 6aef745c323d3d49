// Variant: the value type that crosses every boundary of the system (parameter sets, fields,
// scripts, the mini-COM). Kinds and type codes follow OLE automation; conversions follow the
// rules written once in Variant.cpp (see its table test).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/Interface.h"

//! Type codes as automation gives them; scripts and stored values rely on these numbers.
enum TVarType : uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varOleStr = 8,
  varDispatch = 9,
  varError = 10,
  varBoolean = 11,
  varVariant = 12,
  varUnknown = 13,
  varShortInt = 16,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varInt64 = 20,
  varString = 0x100,
  varArray = 0x2000,
};

//! 64-bit fixed-point money value scaled by 10^4.
struct TCurrency {
  int64_t Scaled = 0;
  static TCurrency FromDouble(double v);
  double ToDouble() const { return static_cast<double>(Scaled) / 10000.0; }
  friend bool operator==(const TCurrency&, const TCurrency&) = default;
  friend auto operator<=>(const TCurrency&, const TCurrency&) = default;
};

//! Date and time: days since 1899-12-30, fraction = time of day.
struct TDateTime {
  double Value = 0;
  friend bool operator==(const TDateTime&, const TDateTime&) = default;
  friend auto operator<=>(const TDateTime&, const TDateTime&) = default;
};

//! An automation error code carried as a value (an error Variant means "no handler").
struct TVarErrorCode {
  int32_t Code = 0;
  friend bool operator==(const TVarErrorCode&, const TVarErrorCode&) = default;
};

class Variant;

//! One-dimensional array of Variants with an explicit lower bound.
struct TVariantArray {
  int LowBound = 0;
  std::vector<Variant> Items;
};

//! The value type. Default-constructed = Empty.
class Variant {
 public:
  struct NullTag {
    friend bool operator==(NullTag, NullTag) { return true; }
  };
  //! The payload kinds, in the order of the internal std::variant.
  using Payload =
      std::variant<std::monostate, NullTag, bool, int32_t, int64_t, double, TCurrency, TDateTime,
                   std::string, Ref<IInterface>, TVarErrorCode, std::shared_ptr<TVariantArray>>;

  Variant() = default;
  Variant(bool v) : v_(v) {}
  Variant(int v) : v_(static_cast<int32_t>(v)) {}
  Variant(long v) : v_(static_cast<int64_t>(v)) {}
  Variant(long long v) : v_(static_cast<int64_t>(v)) {}
  Variant(unsigned v) : v_(static_cast<int64_t>(v)) {}
  Variant(double v) : v_(v) {}
  Variant(TCurrency v) : v_(v) {}
  Variant(TDateTime v) : v_(v) {}
  Variant(const char* v) : v_(std::string(v)) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(std::string_view v) : v_(std::string(v)) {}
  Variant(TVarErrorCode v) : v_(v) {}
  template <class T, class = std::enable_if_t<std::is_convertible_v<T*, IInterface*>>>
  Variant(const Ref<T>& itf) : v_(Ref<IInterface>(itf)) {}
  Variant(const Variant& other);
  Variant(Variant&&) noexcept = default;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&&) noexcept = default;

  //! The Null value (distinct from Empty and from a nil interface).
  static Variant Null() {
    Variant v;
    v.v_ = NullTag{};
    return v;
  }
  //! A nil interface value.
  static Variant NilInterface() {
    Variant v;
    v.v_ = Ref<IInterface>();
    return v;
  }
  //! A pointer-sized integer (an object or buffer passed "as an integer").
  static Variant FromPointer(intptr_t p) { return Variant(static_cast<long long>(p)); }
  //! An array with bounds low..high, every element Empty.
  static Variant CreateArray(int low, int high);
  //! An array with lower bound `low` holding `items`.
  static Variant ArrayOf(std::vector<Variant> items, int low = 0);

  //! Automation type code of the value (arrays: varArray | varVariant).
  TVarType VarType() const;
  bool IsEmpty() const { return v_.index() == 0; }
  bool IsNull() const { return v_.index() == 1; }
  //! Empty or Null.
  bool IsClear() const { return v_.index() <= 1; }
  bool IsArray() const { return std::holds_alternative<std::shared_ptr<TVariantArray>>(v_); }
  bool IsInterface() const { return std::holds_alternative<Ref<IInterface>>(v_); }
  bool IsString() const { return std::holds_alternative<std::string>(v_); }
  //! Integer kinds (32/64-bit) and booleans excluded.
  bool IsOrdinal() const { return v_.index() == 3 || v_.index() == 4; }
  //! Any number: integer, float, currency.
  bool IsNumeric() const { return v_.index() >= 3 && v_.index() <= 6; }
  bool IsBoolean() const { return v_.index() == 2; }
  bool IsDate() const { return std::holds_alternative<TDateTime>(v_); }
  bool IsError() const { return std::holds_alternative<TVarErrorCode>(v_); }

  // Strict conversions, as an automation cast: Null raises the conversion error.
  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  TCurrency AsCurrency() const;
  TDateTime AsDate() const;
  //! The interface held (nil for a nil interface, Empty or Null); raises for other kinds.
  Ref<IInterface> AsInterface() const;
  intptr_t AsPointer() const { return static_cast<intptr_t>(AsInt64()); }

  // Array access.
  int ArrayLowBound() const;
  int ArrayHighBound() const;
  int ArrayCount() const { return ArrayHighBound() - ArrayLowBound() + 1; }
  //! Element at index (within the bounds); raises EIndexOutOfBoundsException outside.
  const Variant& operator[](int index) const;
  Variant& operator[](int index);
  //! Raw array storage (raises for non-arrays).
  TVariantArray& Array();
  const TVariantArray& Array() const;

  const Payload& Raw() const { return v_; }
  //! The text held, in place (to be moved out by whoever owns the value), or nullptr for other
  //! kinds.
  std::string* TextIf() { return std::get_if<std::string>(&v_); }

  //! Same kind class and same value: numbers compare numerically, texts exactly.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  Payload v_;
};

//! Text of a value; Null and Empty give "" (never raises for them).
std::string VarToStr(const Variant& v);
//! Text with a default for Null and Empty.
std::string VarToStrDef(const Variant& v, const std::string& def);
//! Boolean of a value the way conditions read it: Null/Empty false, numbers non-zero, texts
//! "true"/"да"/"1" etc. (see Variant.cpp).
bool VariantToBool(const Variant& v);
//! The negation of a value (the automation `not`): Booleans negated logically, integers bitwise
//! (32-bit stays 32-bit), Null stays Null, Empty reads as the integer 0, other numbers and
//! integer texts are rounded to an integer and negated bitwise, the texts "true"/"false" are
//! negated logically; anything else raises the conversion error.
Variant VarNot(const Variant& v);
//! Whether a text parses as a number (comma or point as decimal separator).
bool TryStrToFloat(const std::string& text, double& out);
//! Whether a text parses as a 64-bit integer.
bool TryStrToInt64(const std::string& text, int64_t& out);
//! Number text in the system's profile (decimal comma, up to 15 significant digits).
std::string FloatToStr(double v);
//! Compares two values for ordering: -1, 0, 1. Null/Empty sort first; numbers numerically;
//! texts by the case-sensitive code-point order.
int VarCompare(const Variant& a, const Variant& b);

//! Calendar helpers of the date representation.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec = 0);
void DecodeDate(TDateTime d, int& year, int& month, int& day);
void DecodeTime(TDateTime d, int& hour, int& minute, int& second, int& msec);
//! "dd.mm.yyyy", with " hh:nn:ss" when the time of day is not midnight.
std::string DateTimeToStr(TDateTime d);
//! Parses "dd.mm.yyyy[ hh:nn[:ss]]", "dd.mm.yy[ …]" or "yyyy-mm-dd[ hh:nn[:ss]]"; false on
//! malformed text or an impossible date.
bool TryStrToDateTime(const std::string& text, TDateTime& out);
//! The year of a two-digit year: 00–49 are 2000–2049, 50–99 are 1950–1999 (the one pivot of
//! the system's date texts).
int ExpandTwoDigitYear(int year);
