#include "platform/com/ComError.h"

#include <cstdio>

namespace Ucomerr {
namespace {
// One call runs on one thread at a time, as the apartment of the user-interface thread; each
// thread keeps its own information like the platform it stands in for.
thread_local std::optional<TErrorInfo> lastErrorInfo;
}  // namespace

void SetErrorInfo(TErrorInfo info) {
  lastErrorInfo = std::move(info);
}

std::optional<TErrorInfo> TakeErrorInfo() {
  return std::exchange(lastErrorInfo, std::nullopt);
}

void ClearErrorInfo() {
  lastErrorInfo.reset();
}

std::string CodeMessage(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(hr));
  return std::string("Ошибка автоматизации 0x") + text;
}

HRESULT HandleSafeCallException() noexcept {
  try {
    try {
      throw;
    } catch (const EOleException& e) {
      // An automation error raised with a success code still fails the call.
      HRESULT code = Failed(e.ErrorCode()) ? e.ErrorCode() : E_FAIL;
      SetErrorInfo({code, e.what(), e.Source()});
      return code;
    } catch (const EIllegalArgumentException& e) {
      SetErrorInfo({E_INVALIDARG, e.what(), e.ClassName()});
      return E_INVALIDARG;
    } catch (const EInvalidCast& e) {
      SetErrorInfo({E_NOINTERFACE, e.what(), e.ClassName()});
      return E_NOINTERFACE;
    } catch (const EBaseException& e) {
      SetErrorInfo({E_FAIL, e.what(), e.ClassName()});
      return E_FAIL;
    } catch (const std::exception& e) {
      SetErrorInfo({E_FAIL, e.what(), {}});
      return E_FAIL;
    } catch (...) {
      SetErrorInfo({E_UNEXPECTED, CodeMessage(E_UNEXPECTED), {}});
      return E_UNEXPECTED;
    }
  } catch (...) {
    // Storing the information itself failed (out of memory): the code still reports it.
    return E_FAIL;
  }
}

void OleCheck(HRESULT hr) {
  if (Succeeded(hr)) return;
  std::optional<TErrorInfo> info = TakeErrorInfo();
  // Information left by an earlier, unrelated failure is not this call's.
  if (info && info->Code == hr) throw EOleException(info->Description, hr, info->Source);
  throw EOleException(CodeMessage(hr), hr);
}

void OleCheck(HRESULT hr, const std::string& message) {
  if (Succeeded(hr)) return;
  ClearErrorInfo();
  throw EOleException(message, hr);
}
}  // namespace Ucomerr
