// Fuzz target of object paths: the text is split segment by segment (every split must shorten
// the rest), then read and written from a small graph of parameter sets and host variables that
// holds a cycle, so a path can go as deep as it is long.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controllers/ObjectPath.h"
#include "platform/core/ParamValues.h"
#include "platform/host/Variables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  try {
    std::string rest = path, head, index, name;
    while (!rest.empty()) {
      const std::string before = rest;
      Uobjectpath::SplitPathHead(before, rest, head);
      Uobjectpath::SplitIndexedName(head, index, name);
      if (rest.size() >= before.size()) std::abort();
    }
  } catch (const EBaseException&) {
  }

  Ref<IVariables> root = CoVariables::Create();
  Ref<IParamValues> set = TParamValues::Create({{"r", 5}, {"a.b", "точка"}, {"x]", 9}});
  root->SetValue("a", Variant(Ref<IInterface>(set)));
  root->SetValue("n", Variant::Null());
  root->SetValue("t", Variant("текст"));
  root->SetValue("self", Variant(Ref<IInterface>(root)));
  set->Set_Value("up", Variant(Ref<IInterface>(root)));
  const Variant source{Ref<IInterface>(root)};
  try {
    Uobjectpath::GetValueByPath(source, path);
  } catch (const EBaseException&) {
  }
  try {
    Uobjectpath::SetValueByPath(source, path, Variant(7));
  } catch (const EBaseException&) {
  }
  // Break the cycles so that the graph is freed.
  set->Set_Value("up", Variant::Null());
  root->Clear();
  return 0;
}
