/*
 * Turns the formula of one field into an engine expression, a list of operation rows, or both.
 * CompileFormula settles empty, '@' and quoted formulas itself and gives the rest to a TCompiler
 * that serves a single formula. The parser hands each function call to Translate, inner calls
 * before the outer ones. Arithmetic calls record replacement text for their byte span, which
 * Render splices into the source text; fetching calls add a row and leave no expression, so Run
 * accepts them only as the whole formula. Errors leave as one exception that names the field.
 */
#include "layer-model/FormulaCompiler.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/Expr.h"

namespace {

using Parsers::EExpressionError;
using Parsers::TCall;
using Parsers::TNodePtr;

// A name of the formula: a field of the layer (or the words да/нет of a flag).
class TFormulaName : public Parsers::TExprNode {
 public:
  // Compilation uses the node's type and its name; Eval yields null because no record exists at
  // this stage.
  explicit TFormulaName(std::string name) : Name(std::move(name)) {}
  void Eval(Parsers::TEvalContext&, Parsers::TValue& out) const override { out.SetNull(false); }
  std::string Name;
};

// A call of a formula function, already translated.
class TFormulaCall : public Parsers::TExprNode {
 public:
  TFormulaCall(std::string expression, bool fetch)
      : Expression(std::move(expression)), Fetch(fetch) {}
  void Eval(Parsers::TEvalContext&, Parsers::TValue& out) const override { out.SetNull(false); }
  std::string Expression;  // the engine expression (empty for fetches)
  bool Fetch;              // a fetch or positional code: fills the field by an operation
};

// Keeps references to the formula and field name, so both must outlive it. Run moves the result
// out, so an object is good for one run.
class TCompiler {
 public:
  TCompiler(const std::string& text, const std::string& field) : text_(text), field_(field) {}

  TFormulaCompilation Run() {
    Parsers::TParseOptions options;
    options.Calls = [this](TCall& call) { return Translate(call); };
    TNodePtr root = Parsers::ParseExpression(
        text_,
        [](const std::string& name, int) -> TNodePtr {
          // Any name is accepted here; whether the layer has such a field is not checked during
          // compilation.
          return std::make_unique<TFormulaName>(name);
        },
        options);
    auto* call = dynamic_cast<TFormulaCall*>(root.get());
    // Catches a fetch used inside a larger expression, such as one with "+ 1" after it, where the
    // root is another node. The pointer is compared and never dereferenced, so the position and
    // name for the message are stored separately.
    if (fetchCall_ && root.get() != fetchCall_)
      Fail(fetchPosition_, fetchName_, "функция должна составлять всю формулу");
    if (call && call->Fetch)
      out_.Result.clear();
    else
      out_.Result = Text::Trim(Render(0, text_.size()));
    return std::move(out_);
  }

 private:
  // The position counts characters from 1, not bytes; byte offsets must go through CharPosition
  // first.
  [[noreturn]] void Fail(int position, const std::string& token, const std::string& what) const {
    throw EExpressionError("Ошибка в выражении \"" + text_ + "\": " + what + " \"" + token +
                               "\" в позиции " + std::to_string(position),
                           position, token);
  }

  int CharPosition(size_t byte) const {
    int pos = 1;
    // UTF-8 continuation bytes (10xxxxxx) are not counted. After two Cyrillic letters of two bytes
    // each, byte offset 4 gives position 3.
    for (size_t i = 0; i < byte && i < text_.size(); ++i)
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++pos;
    return pos;
  }

  // The text of a byte span with the translations of the calls inside it.
  std::string Render(size_t begin, size_t end) const {
    std::string out;
    size_t at = begin;
    // The spans are sorted and do not overlap, so the copy position moves forward only. Spans
    // outside the requested range belong to other arguments and are skipped.
    for (const auto& [b, e, t] : replacements_) {
      if (b < begin || e > end) continue;
      out.append(text_, at, b - at);
      out += t;
      at = e;
    }
    out.append(text_, at, end - at);
    return out;
  }

  void Replace(size_t begin, size_t end, std::string text) {
    // An outer call swallows the spans of the calls inside it, whose text is already part of its
    // own expression. Keeping them would make Render insert them a second time.
    std::erase_if(replacements_,
                  [&](const auto& r) { return std::get<0>(r) >= begin && std::get<1>(r) <= end; });
    replacements_.emplace_back(begin, end, std::move(text));
    std::sort(replacements_.begin(), replacements_.end());
  }

  const Parsers::TCallArgument& Arg(const TCall& call, size_t i) const { return call.Args[i]; }

  [[noreturn]] void BadArgument(const TCall& call, size_t i, const std::string& what) const {
    const auto& a = Arg(call, i);
    // Arguments are indexed from 0 but numbered from 1 in the message; the token shown is the
    // argument's source text.
    Fail(CharPosition(a.Begin), text_.substr(a.Begin, a.End - a.Begin),
         "аргумент " + std::to_string(i + 1) + " функции " + call.Name + " " + what + ":");
  }

  // Leaves v untouched when the node is not constant. The empty context is enough because a
  // constant needs no record.
  static bool Constant(const Parsers::TCallArgument& a, Parsers::TValue& v) {
    if (!a.Node->IsConstant()) return false;
    Parsers::TEvalContext ctx;
    a.Node->Eval(ctx, v);
    return true;
  }

  std::string TextArg(const TCall& call, size_t i) const {
    Parsers::TValue v;
    if (!Constant(Arg(call, i), v) || v.Kind != Parsers::TValKind::Text)
      BadArgument(call, i, "должен быть текстом в кавычках");
    return std::string(v.Text);
  }

  int FlagArg(const TCall& call, size_t i) const {
    const auto& a = Arg(call, i);
    std::string word;
    Parsers::TValue v;
    // An unquoted да or нет reaches the compiler as a field name, a quoted one as text, and 1 or 0
    // as a number. Other input, such as 2, matches none of the words and ends in BadArgument.
    if (auto* n = dynamic_cast<TFormulaName*>(a.Node.get()))
      word = n->Name;
    else if (Constant(a, v) && v.Kind == Parsers::TValKind::Text)
      word = Text::Trim(v.Text);
    else if (v.Kind == Parsers::TValKind::Number && (v.Number == 0 || v.Number == 1))
      return static_cast<int>(v.Number);
    if (word == "1" || Datatext::CompareFolded(word, "да") == 0) return 1;
    if (word == "0" || Datatext::CompareFolded(word, "нет") == 0) return 0;
    BadArgument(call, i, "должен быть 1, 0, да или нет");
  }

  int IntArg(const TCall& call, size_t i) const {
    Parsers::TValue v;
    // The range is tested before the cast, since converting a double that does not fit an int is
    // undefined. 2147483647 passes; 2.5 and -2147483648 are refused.
    if (Constant(Arg(call, i), v) && v.Kind == Parsers::TValKind::Number &&
        std::isfinite(v.Number) && v.Number == std::floor(v.Number) &&
        std::fabs(v.Number) < 2147483648.0)
      return static_cast<int>(v.Number);
    BadArgument(call, i, "должен быть целым числом");
  }

  // An operand of arithmetic: names, constants and translated calls as they are, anything
  // else in brackets.
  std::string Operand(const TCall& call, size_t i) const {
    const auto& a = Arg(call, i);
    // A fetch has no expression text, so it cannot stand inside arithmetic.
    if (auto* c = dynamic_cast<TFormulaCall*>(a.Node.get()); c && c->Fetch)
      BadArgument(call, i, "не может быть выборкой из слоя");
    std::string t = Text::Trim(Render(a.Begin, a.End));
    // Умножить(a + b, 2) needs the added brackets to give "((a + b) * 2)"; a translated call
    // brings its own.
    bool simple = dynamic_cast<TFormulaName*>(a.Node.get()) ||
                  dynamic_cast<TFormulaCall*>(a.Node.get()) || a.Node->IsConstant();
    return simple ? t : "(" + t + ")";
  }

  void Count(const TCall& call, size_t least, size_t most) const {
    if (call.Args.size() < least || call.Args.size() > most)
      Fail(call.Position, call.Name, "неверное число аргументов функции");
  }

  TNodePtr Fetch(const TCall& call, TFormulaOperation op) {
    // A formula can hold one fetch at most, because the fetch itself fills the field.
    if (fetchCall_) Fail(call.Position, call.Name, "функция должна составлять всю формулу");
    out_.Operations.push_back(std::move(op));
    auto node = std::make_unique<TFormulaCall>(std::string(), true);
    // The address is noted before ownership passes to the parser; Run compares it with the root.
    fetchCall_ = node.get();
    fetchPosition_ = call.Position;
    fetchName_ = call.Name;
    return node;
  }

  // Arguments are already parsed and translated at this point, so their nodes can be examined and
  // rendered. A null answer means that the function is not known here.
  TNodePtr Translate(TCall& call) {
    auto is = [&](const char* name) { return Datatext::CompareFolded(call.Name, name) == 0; };
    if (is("ВзятьИз") || is("ВзятьИзСФильтром")) {
      const bool filtered = is("ВзятьИзСФильтром");
      Count(call, filtered ? 5 : 4, filtered ? 5 : 4);
      TFormulaOperation op;
      op.OperationType = 1;
      op.FieldName = field_;
      op.SourceLayerName = TextArg(call, 0);
      op.SourceFieldName = TextArg(call, 1);
      op.Keys = TextArg(call, 2);
      op.InsertFlag = FlagArg(call, 3);
      // The filter text is the one difference from the four-argument form.
      if (filtered) op.Operand1 = TextArg(call, 4);
      return Fetch(call, std::move(op));
    }
    if (is("ВзятьИзСингл")) {
      Count(call, 6, 6);
      TFormulaOperation op;
      op.OperationType = 3;
      op.FieldName = field_;
      op.SourceLayerName = TextArg(call, 0);
      // Fills both FieldsMapping and SourceFieldName, so the latter is not set from an argument
      // here.
      SingleLineMapping(call, TextArg(call, 1), op);
      op.Keys = TextArg(call, 2);
      op.InsertFlag = FlagArg(call, 3);
      op.Operand1 = TextArg(call, 4);
      op.Position = IntArg(call, 5);
      return Fetch(call, std::move(op));
    }
    if (is("ПозиционныйКод")) {
      Count(call, 3, 3);
      TFormulaOperation op;
      op.OperationType = 4;
      op.FieldName = field_;
      op.SourceFieldName = TextArg(call, 0);
      op.Operand2 = TextArg(call, 1);
      // The third argument goes to Operand1 and the second to Operand2. The number is checked as
      // an integer and stored as text.
      op.Operand1 = std::to_string(IntArg(call, 2));
      return Fetch(call, std::move(op));
    }
    const char* op = is("Сложить")    ? " + "
                     : is("Вычесть")  ? " - "
                     : is("Умножить") ? " * "
                                      : nullptr;
    std::string expression;
    if (op) {
      // At least two operands, with no upper limit: Вычесть(a, b, c) gives "(a - b - c)".
      Count(call, 2, call.Args.size() < 2 ? 2 : call.Args.size());
      expression = Operand(call, 0);
      for (size_t i = 1; i < call.Args.size(); ++i) expression += op + Operand(call, i);
    } else if (is("Разделить") || is("Процент")) {
      Count(call, 2, 2);
      expression = Operand(call, 0) + (is("Процент") ? " * 100 / " : " / ") + Operand(call, 1);
      // A divisor that is a bare field also yields a check row: Разделить(a, b) gives "(a / b)"
      // and a row of type 2 naming b. Other divisors add no row.
      if (auto* divisor = dynamic_cast<TFormulaName*>(call.Args[1].Node.get())) {
        TFormulaOperation check;
        check.OperationType = 2;
        check.FieldName = field_;
        check.CheckZeroFieldName = divisor->Name;
        out_.Operations.push_back(std::move(check));
      }
    } else {
      return nullptr;  // an unknown function
    }
    // The outer brackets keep the result whole in the surrounding text: Сложить(a, b) * 2 becomes
    // "(a + b) * 2".
    expression = "(" + expression + ")";
    // Must come after the operands are rendered, because it drops the inner replacements they were
    // built from.
    Replace(call.Begin, call.End, expression);
    return std::make_unique<TFormulaCall>(std::move(expression), false);
  }

  // Items current=source (or a bare name) split on "," or ";".
  void SingleLineMapping(const TCall& call, const std::string& mapping,
                         TFormulaOperation& op) const {
    std::string item;
    std::vector<std::string> items;
    // The added comma flushes the last item. Blank items are dropped, so a doubled or trailing
    // separator does no harm.
    for (char c : mapping + ",") {
      if (c == ',' || c == ';') {
        item = Text::Trim(item);
        if (!item.empty()) items.push_back(item);
        item.clear();
      } else {
        item += c;
      }
    }
    if (items.empty()) BadArgument(call, 1, "не задаёт ни одного поля");
    for (const auto& it : items) {
      // "A=B;C" gives the mapping "A=B;C=C" and the source fields "B,C": a bare name maps to
      // itself, and the two lists keep the same order.
      size_t eq = it.find('=');
      std::string dest = Text::Trim(eq == std::string::npos ? it : it.substr(0, eq));
      std::string src = Text::Trim(eq == std::string::npos ? it : it.substr(eq + 1));
      if (dest.empty() || src.empty()) BadArgument(call, 1, "содержит пустое поле");
      if (!op.FieldsMapping.empty()) {
        op.FieldsMapping += ";";
        op.SourceFieldName += ",";
      }
      op.FieldsMapping += dest + "=" + src;
      op.SourceFieldName += src;
    }
  }

  const std::string& text_;
  const std::string& field_;
  TFormulaCompilation out_;
  std::vector<std::tuple<size_t, size_t, std::string>> replacements_;
  // Not owned: the node belongs to the parsed tree. Null until the first fetch.
  const Parsers::TExprNode* fetchCall_ = nullptr;
  int fetchPosition_ = 0;
  std::string fetchName_;
};

}  // namespace

bool UnquoteLiteral(const std::string& text, char quote, std::string& inner) {
  if (text.size() < 2 || text.front() != quote || text.back() != quote) return false;
  inner = text.substr(1, text.size() - 2);
  // inner is already overwritten when this answers false. The text 'a' + 'b' begins and ends with
  // the quote, but the quotes inside show that it is an expression, not one literal.
  return inner.find(quote) == std::string::npos;
}

TFormulaCompilation CompileFormula(const std::string& formula, const std::string& fieldName) {
  TFormulaCompilation out;
  if (formula.empty() || formula.front() == '@') return out;
  if (UnquoteLiteral(formula, '\'', out.Result) || UnquoteLiteral(formula, '"', out.Result))
    return out;
  // Drops what a refused UnquoteLiteral may have left in Result.
  out.Result.clear();
  try {
    return TCompiler(formula, fieldName).Run();
  } catch (const EBaseException& e) {
    // Adds the field name; the position and token survive as part of the message text.
    throw EBaseException("Ошибка в выражении для вычисления поля " + fieldName + ": " + e.what());
  }
}
