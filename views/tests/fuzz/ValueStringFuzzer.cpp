// Fuzz target of view value strings, texts from metadata: a plain text, a value string naming an
// object of the object factory or an object path from a context view. Every input either gives a
// value or raises the platform's exception; a plain text comes back trimmed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/ObjectHandles.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "views/ValueStrings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const Ref<IInterface> context = TParamValues::Create(
      {{"Имя", Variant("Кнопка1")},
       {"Панель", Variant(Ref<IInterface>(TParamValues::Create({{"Ширина", Variant(120)}})))}});
  try {
    Variant value;
    MakeRef<TStdValueParser>()->Parse(text, context, value);
    const std::string trimmed = Text::Trim(text);
    if ((trimmed.empty() || trimmed[0] != '>') && value.AsString() != trimmed) std::abort();
    if (value.IsOrdinal() && trimmed.rfind(">", 0) == 0) ObjectHandles::Release(value.AsInt64());
  } catch (const EBaseException&) {
  }
  return 0;
}
