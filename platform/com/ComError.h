// Result codes of the mini-COM and the safe-call rule: an exception never crosses an automation
// boundary. The callee turns it into a failure code and leaves its message as the error
// information of the call; the caller turns a failure code back into EOleException.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/core/Exceptions.h"

//! A result code: negative values are failures, the others successes.
using HRESULT = int32_t;

//! Result codes the system uses.
namespace Ucomerr {
//! A code from its 32-bit hexadecimal form.
constexpr HRESULT Code(uint32_t bits) {
  return static_cast<HRESULT>(bits);
}
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = Code(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = Code(0x80004002);
inline constexpr HRESULT E_POINTER = Code(0x80004003);
inline constexpr HRESULT E_FAIL = Code(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = Code(0x8000FFFF);
inline constexpr HRESULT E_INVALIDARG = Code(0x80070057);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = Code(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = Code(0x80040154);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = Code(0x80020003);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = Code(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = Code(0x80020007);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = Code(0x80020005);
inline constexpr HRESULT DISP_E_EXCEPTION = Code(0x80020009);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = Code(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = Code(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = Code(0x8002802B);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = Code(0x8002801D);
}  // namespace Ucomerr

//! Whether a result code reports success.
constexpr bool Succeeded(HRESULT hr) {
  return hr >= 0;
}
//! Whether a result code reports a failure.
constexpr bool Failed(HRESULT hr) {
  return hr < 0;
}

//! The error information a failed call leaves behind.
struct TErrorInfo {
  //! The failure code the information belongs to.
  HRESULT Code = Ucomerr::E_FAIL;
  //! The message of the exception that failed the call (UTF-8).
  std::string Description;
  //! Class name of that exception ("" when it was not one of the system's).
  std::string Source;
};

//! The automation error: a failed result code turned back into an exception on the caller's
//! side, with the message the callee left (or "Ошибка автоматизации 0x" + the code in hex).
class EOleException : public EBaseException {
 public:
  EOleException(const std::string& message, HRESULT code, std::string source = {})
      : EBaseException(message), code_(code), source_(std::move(source)) {}
  //! The failure code of the call.
  HRESULT ErrorCode() const noexcept { return code_; }
  //! Class name of the exception that failed the call on the callee's side ("" when unknown).
  const std::string& Source() const noexcept { return source_; }
  QUILLON_EXCEPTION_CLASS_NAME(EOleException)

 private:
  HRESULT code_;
  std::string source_;
};

namespace Ucomerr {
//! Leaves error information for the caller of the current call (replacing earlier information).
void SetErrorInfo(TErrorInfo info);
//! Takes the error information left behind (and forgets it); none when there is none.
std::optional<TErrorInfo> TakeErrorInfo();
//! Forgets any error information left behind.
void ClearErrorInfo();
//! The text of a code without error information: "Ошибка автоматизации 0x" + 8 hex digits.
std::string CodeMessage(HRESULT hr);
//! Turns the exception being handled into a failure code and leaves its message as error
//! information. An EOleException keeps its own failure code; anything else gives E_FAIL (or
//! E_INVALIDARG for EIllegalArgumentException, E_NOINTERFACE for EInvalidCast). Call only from
//! inside a catch block.
HRESULT HandleSafeCallException() noexcept;
//! Raises EOleException for a failure code: with the message of the error information left
//! for that code, else with CodeMessage. Successes pass.
void OleCheck(HRESULT hr);
//! Raises EOleException for a failure code with `message` in place of the error information.
void OleCheck(HRESULT hr, const std::string& message);
}  // namespace Ucomerr

//! Runs `body` on the callee's side of a boundary: S_OK when it returns, the failure code of
//! the exception (with its message as error information) when it raises. `body` may also
//! answer a result code of its own.
template <class F>
HRESULT SafeCall(F&& body) noexcept {
  try {
    if constexpr (std::is_same_v<decltype(body()), HRESULT>) {
      return body();
    } else {
      body();
      return Ucomerr::S_OK;
    }
  } catch (...) {
    return Ucomerr::HandleSafeCallException();
  }
}
