// Fuzz target of detail link texts: a value quoted for a link reads back whole and stays one
// pair of the link whatever it holds, and the "$this->" substitution ends and leaves no marker
// behind, also when the values put in hold markers themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "layer-runtime/layer/LayerDetailListeners.h"
#include "platform/core/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string quoted = Ulayerdetails::QuoteLinkValue(text);
  if (Ulayerdetails::UnquoteLinkValue(quoted) != text) std::abort();
  const auto pairs = Ulayerdetails::SplitLinkPairs("A=" + quoted + ",B=1");
  if (pairs.size() != 2 || pairs[0] != "A=" + quoted || pairs[1] != "B=1") std::abort();
  // Every marker goes; values holding markers are not searched again.
  const std::string removed = Ulayerdetails::SubstituteThis(
      text, [](const std::string&) { return std::optional<std::string>(std::string()); });
  if (removed.find("$this->") != std::string::npos) std::abort();
  const std::string once = Ulayerdetails::SubstituteThis(
      text, [&](const std::string&) { return std::optional<std::string>(quoted); });
  if (once.size() > text.size() + (text.size() + 1) * quoted.size()) std::abort();
  try {
    Ulayerdetails::SubstituteThis(text, [](const std::string&) { return std::nullopt; });
  } catch (const EBaseException& e) {
    if (std::string(e.what()).rfind("не найдено поле ", 0) != 0) std::abort();
  }
  return 0;
}
