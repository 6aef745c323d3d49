/*
 * Carries out late-bound calls by member name and converts values for by-reference arguments.
 * CallMethod, GetProperty and SetProperty go through Invoke, which resolves the name with
 * GetDispID, passes the arguments to the object and turns a failure code into an exception. On the
 * callee's side, WriteBack uses VarAsType to fit an answer to the type of the caller's storage.
 */
#include "platform/com/Dispatch.h"

#include <cmath>
#include <limits>

// Value is a copy taken now, while Ref points at the storage itself, so the storage must outlive
// the call.
TDispArg TDispArg::ByRef(Variant& storage, TVarType type) {
  TDispArg arg(storage);
  arg.Ref = &storage;
  arg.RefType = type;
  return arg;
}

namespace {
// A caller leaves this error value in place of an optional argument it does not pass.
constexpr int32_t kParamNotFound = Ucomerr::Code(0x80020004);
}  // namespace

TDispArg TDispArg::Missing() {
  return TDispArg(Variant(TVarErrorCode{kParamNotFound}));
}

// The IsError test must come first, since std::get throws on another alternative. An error value
// with a different code is an ordinary argument.
bool TDispArg::IsMissing() const {
  return Value.IsError() && std::get<TVarErrorCode>(Value.Raw()).Code == kParamNotFound;
}

namespace Ucomobj {
namespace {
// Converts to an integer within low..high or raises. For varByte, 255.4 rounds to 255 and passes,
// while 255.5 rounds to 256 and raises.
Variant CheckedInteger(const Variant& value, int64_t low, int64_t high) {
  int64_t v;
  if (value.IsNumeric() && !value.IsOrdinal()) {
    // Reals round to the nearest integer, as automation's conversions do.
    double d = std::nearbyint(value.AsDouble());
    // The condition is negated as a whole so that NaN, which fails both comparisons, also raises.
    // Checking before the cast matters because casting an out-of-range double is undefined
    // behaviour.
    if (!(d >= static_cast<double>(low) && d <= static_cast<double>(high)))
      throw EVariantConversion(VarToStr(value));
    v = static_cast<int64_t>(d);
  } else {
    v = value.AsInt64();
  }
  if (v < low || v > high) throw EVariantConversion(VarToStr(value));
  // The result's type follows its size, not the requested type: a varLongWord of 7 comes back as
  // int, one of 3000000000 as long long.
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    return Variant(static_cast<int>(v));
  return Variant(static_cast<long long>(v));
}
}  // namespace

Variant VarAsType(const Variant& value, TVarType type) {
  switch (type) {
    case varVariant:
      return value;
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varSmallint:
      return CheckedInteger(value, std::numeric_limits<int16_t>::min(),
                            std::numeric_limits<int16_t>::max());
    case varShortInt:
      return CheckedInteger(value, std::numeric_limits<int8_t>::min(),
                            std::numeric_limits<int8_t>::max());
    case varByte:
      return CheckedInteger(value, 0, std::numeric_limits<uint8_t>::max());
    case varWord:
      return CheckedInteger(value, 0, std::numeric_limits<uint16_t>::max());
    case varInteger:
      return CheckedInteger(value, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max());
    case varLongWord:
      return CheckedInteger(value, 0, std::numeric_limits<uint32_t>::max());
    case varInt64:
      // The full 64-bit range needs no range check, so this skips CheckedInteger and leaves the
      // conversion of reals to AsInt64.
      return Variant(static_cast<long long>(value.AsInt64()));
    case varSingle:
    case varDouble:
      return Variant(value.AsDouble());
    case varCurrency:
      return Variant(value.AsCurrency());
    case varDate:
      return Variant(value.AsDate());
    case varOleStr:
    case varString:
      return Variant(value.AsString());
    case varBoolean:
      return Variant(value.AsBoolean());
    case varError:
      if (value.IsError()) return value;
      return Variant(TVarErrorCode{value.AsInteger()});
    case varDispatch:
    case varUnknown:
      // Empty becomes a nil interface, so a callee can clear an interface argument by writing
      // Empty back.
      if (value.IsEmpty()) return Variant::NilInterface();
      return Variant(value.AsInterface());
    default:
      throw EVariantConversion(VarToStr(value));
  }
}

void WriteBack(TDispArg& arg, const Variant& value) {
  if (arg.Ref) {
    // The conversion runs before either assignment, so if it raises, the storage and the argument
    // keep their old values.
    Variant converted = VarAsType(value, arg.RefType);
    *arg.Ref = converted;
    arg.Value = std::move(converted);
  } else {
    arg.Value = value;
  }
}

TDispID GetDispID(const Ref<IDispatch>& object, const std::string& name) {
  // Invoke resolves the name before it touches the object, so this check covers nil objects for
  // the calls by name as well.
  if (!object) throw EOleException(Ucomerr::CodeMessage(Ucomerr::E_POINTER), Ucomerr::E_POINTER);
  TDispID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(name, id);
  if (hr == Ucomerr::DISP_E_UNKNOWNNAME)
    Ucomerr::OleCheck(hr, "Неизвестное имя члена объекта автоматизации: " + name);
  Ucomerr::OleCheck(hr);
  return id;
}

Variant Invoke(const Ref<IDispatch>& object, const std::string& name, uint16_t flags,
               std::vector<TDispArg> args) {
  TDispID id = GetDispID(object, name);
  TDispParams params;
  params.Args = std::move(args);
  Variant result;
  // Drops error information left by earlier calls, so a failure below is not reported with an old
  // message.
  Ucomerr::ClearErrorInfo();
  Ucomerr::OleCheck(object->Invoke(id, flags, params, &result));
  return result;
}

Variant CallMethod(const Ref<IDispatch>& object, const std::string& name,
                   std::vector<TDispArg> args) {
  return Invoke(object, name, DISPATCH_METHOD, std::move(args));
}

Variant GetProperty(const Ref<IDispatch>& object, const std::string& name,
                    std::vector<TDispArg> args) {
  return Invoke(object, name, DISPATCH_PROPERTYGET, std::move(args));
}

void SetProperty(const Ref<IDispatch>& object, const std::string& name, const Variant& value) {
  // The new value is the sole argument, so indexed properties cannot be written through here.
  Invoke(object, name, DISPATCH_PROPERTYPUT, {TDispArg(value)});
}

Ref<IDispatch> VarToDispatch(const Variant& value) {
  if (!value.IsInterface()) return nullptr;
  return Supports<IDispatch>(value.AsInterface());
}
}  // namespace Ucomobj
