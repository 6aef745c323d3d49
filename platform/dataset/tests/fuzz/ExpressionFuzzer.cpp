// Fuzz target of the expression engine as formulas use it: every name the text uses is an
// identifier whose kind and values the name decides (numbers, texts, nulls, the null test; some
// names are of any kind and answer with the kind of their value, as named formulas do).
// Evaluating twice gives the same result, and the identifiers the dependency scan reports are
// the ones the compiled list asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dataset/Parsers.h"
#include "platform/dataset/tests/fuzz/FuzzSets.h"

namespace {

using namespace Parsers;

void Declare(TExprIdentifier& r, const std::string& name) {
  uint32_t h = Fuzzsets::NameHash(name);
  if (h % 11 == 10) throw EExpressionError("Неизвестное имя: " + name, 0, name);
  r.Kind = h % 7 == 6 ? ekAny : h % 3 == 0 ? ekString : ekNumber;
  r.Tag = static_cast<intptr_t>(h);
}

void Value(TExprIdentifier& r) {
  uint32_t h = static_cast<uint32_t>(r.Tag);
  Variant v = Fuzzsets::EdgeValue(h % 2 ? ftString : ftFloat, static_cast<int>(h % 5), h);
  if (r.Kind == ekNullTest) {
    r.Number = v.IsNull() ? 1 : 0;
  } else if (v.IsNull()) {
    r.IsNull = true;
  } else if (r.Kind == ekAny) {
    r.Kind = v.IsString() ? ekString : ekNumber;
    if (v.IsString())
      r.Text = VarToStr(v);
    else
      r.Number = v.AsDouble();
  } else if (r.Kind == ekString) {
    r.Text = VarToStr(v);
  } else {
    r.Number = v.IsString() ? static_cast<double>(v.AsString().size()) : v.AsDouble();
  }
}

bool Same(const TExprResult& a, const TExprResult& b) {
  if (a.Kind != b.Kind) return false;
  if (a.Kind == ekString) return a.Text == b.Text;
  if (a.Kind == ekNumber)
    return a.Number == b.Number || (a.Number != a.Number && b.Number != b.Number);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<TExpressionList> list;
  try {
    list = CreateExpressionList(text, Declare);
  } catch (const EBaseException&) {
    return 0;
  }
  std::vector<std::string> scanned;
  try {
    scanned = ExpressionIdentifiers(text);
  } catch (const EBaseException&) {
    std::abort();  // the text compiled: the scan must read it too
  }
  if (scanned.size() != list->Identifiers().size()) std::abort();
  for (size_t i = 0; i < scanned.size(); ++i)
    if (scanned[i] != list->Identifiers()[i].Name) std::abort();
  TExprResult first, second;
  bool firstFails = false, secondFails = false;
  try {
    first = CalcExpressionList(*list, Value);
  } catch (const EBaseException&) {
    firstFails = true;
  }
  try {
    second = CalcExpressionList(*list, Value);
  } catch (const EBaseException&) {
    secondFails = true;
  }
  if (firstFails != secondFails || (!firstFails && !Same(first, second))) std::abort();
  return 0;
}
