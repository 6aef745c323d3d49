// Fuzz target of call-condition texts: a text either compiles or fails with the system's
// exception; a compiled condition has as many operations as its count, every result reference
// points to an earlier operation, and evaluating it (references read from an empty parameter
// set) answers without raising.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controllers/StdControllerCaller.h"
#include "layer-controllers/CompileControllerCondition.h"
#include "platform/core/ParamValues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static Ref<TCompileControllerCondition> compiler = MakeRef<TCompileControllerCondition>();
  TControllerCallerCondition condition;
  bool compiled = false;
  try {
    compiled = compiler->Compile(text, condition);
  } catch (const EBaseException&) {
    return 0;
  }
  if (!compiled || condition.Count < 1 ||
      condition.Count != static_cast<int>(condition.Operations.size()))
    std::abort();
  for (int i = 0; i < condition.Count; ++i) {
    const TControllerCallerOperation& op = condition.Operations[i];
    for (auto [kind, value] : {std::pair{op.LeftKind, &op.Left}, {op.RightKind, &op.Right}})
      if (kind == 4 && (value->AsInteger() < 0 || value->AsInteger() >= i)) std::abort();
  }
  Ref<IParamValues> container = TParamValues::Create({{"a", Variant(1)}, {"b", "x"}});
  auto caller = MakeRef<TStdControllerCaller>(Ref<IInterface>(container), "", nullptr);
  compiler->Evaluate(*caller, TParamValues::Create({{"a", Variant(2.5)}}), condition);
  caller->Finalize();
  return 0;
}
