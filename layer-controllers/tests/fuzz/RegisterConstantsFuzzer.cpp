// Fuzz target of the constants an import takes from a document: any text value, moved out of a
// mapping as a constant and merged into a register row, arrives as exactly that value, and no
// other field of the row changes. The turning of commas into item separators never touches a
// quoted section.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "layer-runtime/registers/LayerRegister.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string semicolons = Ulayerregister::CommasToSemicolons(text);
  if (semicolons.size() != text.size()) std::abort();
  if (size > 200 || !Text::IsValidUtf8(text) || text.find('\0') != std::string::npos) return 0;

  static Ref<TStaticSet> rows = [] {
    Ref<TStaticSet> made = MakeRef<TStaticSet>();
    made->CreateField("Код", ftString, 1000);
    made->CreateField("Сумма", ftFloat, 0);
    return made;
  }();
  static Ref<TStaticSet> target = [] {
    Ref<TStaticSet> made = MakeRef<TStaticSet>();
    made->CreateField("КБК", ftString, 1000);
    made->CreateField("Сумма", ftFloat, 0);
    return made;
  }();
  rows->Close();
  rows->Open();
  rows->Append();
  rows->FieldByName("Код")->SetAsString(text);
  rows->FieldByName("Сумма")->SetAsFloat(5);
  rows->Post();
  std::string constants, rest;
  Ulayerregister::ResolveMappingConstants("КБК=Код,Сумма=Сумма*2", *rows, constants, rest);
  if (rest != "Сумма=Сумма*2") std::abort();
  target->Close();
  target->Open();
  target->GroupData(*rows, "keys=*;insert=true;" +
                               Ulayerregister::CommasToSemicolons(constants + "," + rest) + ";");
  if (target->RecordCount() != 1) std::abort();
  target->First();
  if (target->FieldByName("КБК")->AsString() != text) std::abort();
  if (target->FieldByName("Сумма")->AsFloat() != 10) std::abort();
  return 0;
}
