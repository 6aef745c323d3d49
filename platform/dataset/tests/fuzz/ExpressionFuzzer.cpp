// Fuzz target of the expression engine as formulas use it: every name the text uses is an
// identifier whose kind and values the name decides (numbers, texts, nulls, the null test; some
// names are of any kind and answer with the kind of their value, as named formulas do).
// Evaluating twice gives the same result, and the identifiers the dependency scan reports are
// the ones the compiled list asked for. Compiled again with every name of any kind and bound to
// the columns of a set (TBoundExpression), the text gives over each row what a value callback
// reading those columns gives: the same value bit for bit, or the same error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

bool SameBits(const TExprResult& a, const TExprResult& b) {
  return a.Kind == b.Kind && a.Text == b.Text &&
         std::memcmp(&a.Number, &b.Number, sizeof a.Number) == 0;
}

// The bound evaluation against the callback over the rows of a set with a column per name.
void CompareBound(const std::string& text) {
  Ref<TStaticSet> set = Fuzzsets::SetFor(text);
  const TRelation& relation = set->Relation();
  std::unique_ptr<TExpressionList> list;
  try {
    list = CreateExpressionList(text, [&](TExprIdentifier& r, const std::string& name) {
      const TSector* column = relation.FindSector(name);
      if (!column) throw EExpressionError("Нет столбца: " + name, 0, name);
      r.Kind = ekAny;
      r.UserData = const_cast<TSector*>(column);
    });
  } catch (const EBaseException&) {
    return;
  }
  std::vector<const TSector*> columns;
  for (const TExprIdentifier& id : list->Identifiers())
    columns.push_back(static_cast<const TSector*>(id.UserData));
  TBoundExpression bound(*list, columns);
  std::vector<TRecordBuffer> records{nullptr};
  for (set->First(); !set->Eof(); set->Next()) records.push_back(set->CurrentRecord());
  for (TRecordBuffer record : records) {
    TExprResult expected, got;
    std::string expectedError = "-", gotError = "-";
    try {
      expected = CalcExpressionList(*list, [record](TExprIdentifier& r) {
        const auto* column = static_cast<const TSector*>(r.UserData);
        const bool isNull = !record || column->BufIsNull(record);
        if (r.Kind == ekNullTest) {
          r.Number = isNull ? 1 : 0;
        } else if (column->Kind() == ckShortString || column->Kind() == ckLongString) {
          r.Kind = ekString;
          r.Text = isNull ? std::string() : column->GetBufString(record);
        } else {
          r.Kind = ekNumber;
          r.Number = isNull ? 0 : column->GetBufFloat(record);
        }
      });
    } catch (const EBaseException& e) {
      expectedError = e.what();
    }
    try {
      got = bound.Calc(record);
    } catch (const EBaseException& e) {
      gotError = e.what();
    }
    if (gotError != expectedError || (gotError == "-" && !SameBits(got, expected))) std::abort();
    if (!bound.NumberOnly()) continue;
    if (expectedError == "-" && expected.Kind != ekNumber) std::abort();
    try {
      const double number = bound.CalcNumber(record);
      if (expectedError != "-" || std::memcmp(&number, &expected.Number, sizeof number) != 0)
        std::abort();
    } catch (const EBaseException& e) {
      if (expectedError != e.what()) std::abort();
    }
  }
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
  CompareBound(text);
  return 0;
}
