// Fuzz target of the formula compiler of computed layers: a formula either compiles or raises
// the field's formula message; a compiled formula gives rows of the known kinds for its field,
// an expression the engine reads again, and the same result when compiled twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "layer-model/FormulaCompiler.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/Parsers.h"

namespace {

const std::string kField = "Поле";
const std::string kPrefix = "Ошибка в выражении для вычисления поля " + kField + ": ";

bool Compile(const std::string& text, TFormulaCompilation& out) {
  try {
    out = CompileFormula(text, kField);
    return true;
  } catch (const EBaseException& e) {
    if (std::string(e.what()).rfind(kPrefix, 0) != 0) std::abort();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TFormulaCompilation first;
  if (!Compile(text, first)) return 0;
  for (const auto& op : first.Operations) {
    if (op.OperationType < 1 || op.OperationType > 4 || op.FieldName != kField) std::abort();
    if (op.OperationType == 2 && op.CheckZeroFieldName.empty()) std::abort();
    if (op.OperationType == 3 && (op.FieldsMapping.empty() || op.SourceFieldName.empty()))
      std::abort();
  }
  std::string constant;
  const bool isConstant = text.empty() || text.front() == '@' ||
                          UnquoteLiteral(text, '\'', constant) ||
                          UnquoteLiteral(text, '"', constant);
  if (!isConstant && !first.Result.empty()) {
    try {
      Parsers::ExpressionIdentifiers(first.Result);
    } catch (const EBaseException&) {
      std::abort();  // the expression handed on must be one the engine reads
    }
  }
  TFormulaCompilation second;
  if (!Compile(text, second) || second.Result != first.Result ||
      second.Operations != first.Operations)
    std::abort();
  return 0;
}
