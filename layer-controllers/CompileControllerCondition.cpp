/*
 * Turns the text of a call condition into a flat list of operations and runs that list to decide
 * whether a caller's controller is called. Compile checks the nesting, lets Tokenise split each
 * parenthesis level into lexemes and count operations, then sizes the list and has Build fill it,
 * inner groups first. Operations refer to earlier ones by index, so Evaluate runs them once in
 * ascending order and takes the last result as the answer. Results are stored in the condition
 * beside the operations, and the next evaluation overwrites them. A failed compilation is raised
 * again after a warning, whereas a failed evaluation answers false.
 */
#include "layer-controllers/CompileControllerCondition.h"

#include <cctype>
#include <string>
#include <vector>

#include "layer-data/LayerDataAccess.h"
#include "layer-model/LayerUtils.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/Text.h"
#include "platform/events/Logging.h"

// The children go by plain recursion, which is acceptable because their depth is bounded by
// kMaxDepth; the length of a list has no such bound.
TControllerCallerLexeme::~TControllerCallerLexeme() {
  Children.reset();
  // Unlink the rest of the list one by one, so that a long list does not recurse.
  std::unique_ptr<TControllerCallerLexeme> next = std::move(Next);
  while (next) {
    // The successor is taken out before the lexeme is destroyed, so the nested destructor call
    // finds an empty Next and returns at once.
    std::unique_ptr<TControllerCallerLexeme> after = std::move(next->Next);
    next.reset();
    next = std::move(after);
  }
}

namespace {

using TLexeme = TControllerCallerLexeme;

// Sender name for the exceptions raised outside Perform, which passes ClassName() instead.
const char* const kSender = "TCompileControllerCondition";

[[noreturn]] void Fail(const std::string& message) {
  throw EBaseException(kSender, message, "Compile");
}

//! Shows a warning; a failure to show it is logged, never raised.
void Warn(const std::string& text) {
  // Warn is called from catch blocks, so an exception leaving it would replace the outcome they
  // are about to deliver: the rethrow in Compile or the false of Evaluate.
  try {
    Ulayerdataaccess::ShowWarning(text);
  } catch (const std::exception& e) {
    Ulogging::Log(text + "\r\n" + e.what());
  }
}

//! A level's text as characters, as written and lower-cased one for one.
struct TLevel {
  // Each character is lower-cased on its own, so Lower has one entry per entry of Chars and an
  // index is valid in both. Matching uses Lower, while literals and references are cut from Chars
  // and keep their case.
  explicit TLevel(const std::string& text) : Chars(Text::Characters(text)) {
    Lower.reserve(Chars.size());
    for (const std::string& c : Chars) {
      if (c.size() == 1 && static_cast<unsigned char>(c[0]) < 0x80)
        Lower.push_back(std::string(1, static_cast<char>(std::tolower(c[0]))));
      else
        Lower.push_back(Text::LowerCase(c));
    }
  }
  std::string Written(size_t from, size_t to) const { return Join(Chars, from, to); }
  std::string Lowered(size_t from, size_t to) const { return Join(Lower, from, to); }
  static std::string Join(const std::vector<std::string>& chars, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
    return out;
  }
  //! The code of character i (an invalid byte counts above every blank).
  char32_t Code(size_t i) const {
    size_t pos = 0;
    return Text::NextChar(Chars[i], pos);
  }
  bool Is(size_t i, const char* c) const { return Lower[i] == c; }
  bool IsQuote(size_t i) const { return Is(i, "\"") || Is(i, "'"); }
  bool IsDigit(size_t i) const {
    return Lower[i].size() == 1 && Lower[i][0] >= '0' && Lower[i][0] <= '9';
  }
  //! Whether the lower-cased text at i starts with `word` (a prefix match, no word boundary).
  bool Matches(size_t i, const std::vector<std::string>& word) const {
    // Ends the match early when the word would run past the text, which also keeps the loop below
    // within Lower.
    if (i + word.size() > Lower.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (Lower[i + k] != word[k]) return false;
    return true;
  }
  //! Index of the closing quote of the quote at i (npos when the text ends first).
  size_t ClosingQuote(size_t i) const {
    // Just the same kind of quote closes a string and there is no escape sign: "it's" in double
    // quotes holds the apostrophe, but a double quote cannot appear inside it.
    for (size_t j = i + 1; j < Chars.size(); ++j)
      if (Chars[j] == Chars[i]) return j;
    return std::string::npos;
  }

  std::vector<std::string> Chars;
  std::vector<std::string> Lower;
};

// A word is kept as characters rather than bytes, so that it can be compared with TLevel entry by
// entry and its size can advance the reading position.
struct TOperatorWord {
  std::vector<std::string> Word;
  int Code;  // -1: the null literal
};

//! Operator words, longest first (the null literal among the four-character ones).
const std::vector<TOperatorWord>& OperatorWords() {
  // The first match wins, so a word must stand before its own prefixes. With "и" ahead of "иили",
  // the latter would be read as "и" followed by "или"; with "<" ahead of "<=", the "=" would
  // become a second operator.
  static const std::vector<TOperatorWord> words = [] {
    std::vector<TOperatorWord> w;
    auto add = [&](const char* text, int code) { w.push_back({Text::Characters(text), code}); };
    add("иили", 12);
    add("null", -1);
    add("или", 11);
    add("не", 10);
    add("<<", 7);
    add("<>", 2);
    add(">=", 5);
    add("<=", 6);
    add("<", 4);
    add("=", 1);
    add(">", 3);
    add("и", 9);
    return w;
  }();
  return words;
}

//! Splits a level's text into its lexeme list; answers the number of operations it needs.
int Tokenise(const std::string& text, std::unique_ptr<TLexeme>& head, bool conditionMode,
             int depth) {
  if (depth > TCompileControllerCondition::kMaxDepth)
    Fail("Слишком глубокая вложенность скобок в выражении");
  const TLevel level(text);
  const size_t n = level.Chars.size();
  // Counts this level's operators plus those of its nested groups. "(1 = 2) и (3 = 4)" gives 1 + 1
  // + 1 = 3, the size Compile gives the operation list.
  int count = 0;
  // Concerns this level alone: "(1 = 2)" has an operator inside the group but none at the top, so
  // the top still needs an implicit one.
  bool ownOperator = false;
  TLexeme* tail = nullptr;
  size_t i = 0;
  for (;;) {
    while (i < n && level.Code(i) <= 32) ++i;
    if (i >= n) break;
    std::unique_ptr<TLexeme> lexeme;
    if (level.Is(i, "(")) {
      lexeme = std::make_unique<TLexeme>(TLexeme::lkGroup, depth);
      size_t j = i;
      int open = 0;
      while (j < n) {
        // Parentheses inside a quoted part do not count, so the group in (")" = "x") ends at the
        // last sign. An unclosed quote moves j to the end and is reported as a missing
        // parenthesis.
        if (level.IsQuote(j)) {
          const size_t close = level.ClosingQuote(j);
          if (close == std::string::npos) {
            j = n;
            break;
          }
          j = close + 1;
          continue;
        }
        if (level.Is(j, "(")) ++open;
        if (level.Is(j, ")")) --open;
        if (open == 0) break;
        ++j;
      }
      if (j >= n) Fail("Не найдена закрывающая скобка: " + text);
      const std::string inner = level.Written(i + 1, j);
      lexeme->Value = Variant(inner);
      // The inner text is read as a level of its own. An empty group "()" adds 0 and leaves
      // Children empty, which BuildGroup later rejects.
      count += Tokenise(inner, lexeme->Children, true, depth + 1);
      i = j + 1;
    } else if (level.IsQuote(i) || level.Is(i, "%") || level.Is(i, "-") || level.Is(i, ".") ||
               level.IsDigit(i)) {
      lexeme = std::make_unique<TLexeme>(TLexeme::lkOperand, depth);
      if (level.IsQuote(i)) {
        const size_t close = level.ClosingQuote(i);
        if (close == std::string::npos) Fail("Незаконченная строка в выражении");
        lexeme->Value = Variant(level.Written(i + 1, close));
        lexeme->ValueKind = TLexeme::vkString;
        i = close + 1;
      } else if (level.Is(i, "%")) {
        size_t j = i + 1;
        // A reference runs on to a comparison sign, a control character or the end; blanks, words
        // and parentheses do not stop it. Thus "%a и %b" is one single reference, and "(%a) и
        // (%b)" is needed to join two. Signs inside quotes are skipped, so a path may contain a
        // quoted "=".
        while (j < n) {
          if (level.Code(j) < 32 || level.Is(j, "<") || level.Is(j, "=") || level.Is(j, ">")) break;
          if (level.IsQuote(j)) {
            const size_t close = level.ClosingQuote(j);
            if (close == std::string::npos) Fail("Незаконченная строка в выражении");
            j = close + 1;
            continue;
          }
          ++j;
        }
        lexeme->Value = Variant(level.Written(i + 1, j));
        lexeme->ValueKind = TLexeme::vkReference;
        i = j;
      } else {
        size_t j = i;
        int points = 0;
        // A minus sign is read as part of a number, as the language has no subtraction. The whole
        // run of digits, points and minus signs is taken as one literal, and a second point, as in
        // "1.2.3", is an error.
        while (j < n && (level.Is(j, "-") || level.Is(j, ".") || level.IsDigit(j))) {
          if (level.Is(j, ".") && ++points > 1)
            Fail("Ошибка при загрузке числа в строке: " + level.Lowered(0, n));
          ++j;
        }
        const std::string number = level.Written(i, j);
        if (points > 0) {
          // The decimal separator of the text is "." whatever the process locale.
          lexeme->Value = Variant(Text::StrToFloatDef(number, 0));
          lexeme->ValueKind = TLexeme::vkFloat;
        } else {
          const int64_t value = Text::StrToInt(number);
          // The narrower type is used when the value fits: 2147483647 is stored as int, 2147483648
          // as a 64-bit value. Unboxed applies the same limit to values read from objects.
          lexeme->Value = value >= INT32_MIN && value <= INT32_MAX
                              ? Variant(static_cast<int>(value))
                              : Variant(static_cast<long long>(value));
          lexeme->ValueKind = TLexeme::vkInteger;
        }
        i = j;
      }
    } else {
      const TOperatorWord* found = nullptr;
      for (const TOperatorWord& word : OperatorWords())
        if (level.Matches(i, word.Word)) {
          found = &word;
          break;
        }
      // Whatever starts no operand and matches no word ends here, including a name written without
      // "%" and a stray ")".
      if (!found) Fail("Неизвестный оператор в строке: " + level.Lowered(i, n));
      // The null literal shares the word table for matching only; it is an operand and adds
      // nothing to the operation count.
      if (found->Code < 0) {
        lexeme = std::make_unique<TLexeme>(TLexeme::lkOperand, depth);
        lexeme->Value = Variant::Null();
        lexeme->ValueKind = TLexeme::vkNull;
      } else {
        lexeme = std::make_unique<TLexeme>(TLexeme::lkOperator, depth);
        lexeme->OperatorCode = static_cast<uint8_t>(found->Code);
        ++count;
        ownOperator = true;
      }
      i += found->Word.size();
    }
    // The plain pointer is taken before ownership moves into the list, because lexeme is empty
    // afterwards and tail must still point at the new element.
    TLexeme* added = lexeme.get();
    if (tail) {
      lexeme->Prev = tail;
      tail->Next = std::move(lexeme);
    } else {
      head = std::move(lexeme);
    }
    tail = added;
  }
  // A level without an operator still has to yield an operation for its value. In a condition, "5"
  // gets code 8 at the top (its truth), and the expression "=5" gets code 0 (the value itself).
  // Inside parentheses the code is 0 in both modes, so "(5)" makes two operations: 0 within the
  // group, then 8 on its result. An empty level gets none.
  if (!ownOperator && head) {
    auto implicit = std::make_unique<TLexeme>(TLexeme::lkOperator, depth);
    implicit->OperatorCode = depth == 0 && conditionMode ? 8 : 0;
    // The back link must be set while head still owns the first lexeme; after the move below, head
    // is empty.
    head->Prev = implicit.get();
    implicit->Next = std::move(head);
    head = std::move(implicit);
    ++count;
  }
  return count;
}

//! Fails when the parentheses of a text (outside quoted parts) nest deeper than the limit.
void CheckNesting(const std::string& text) {
  // Compile runs this scan before Tokenise, so excessive nesting is refused before any recursion
  // starts. The 201st open parenthesis fails. A surplus ")" does not take the depth below zero, so
  // it cannot make room for deeper nesting later in the text.
  int depth = 0;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' && ++depth > TCompileControllerCondition::kMaxDepth) {
      Fail("Слишком глубокая вложенность скобок в выражении");
    } else if (c == ')' && depth > 0) {
      --depth;
    }
  }
}

// Declared ahead because BuildGroup and Build call each other, one step per nesting level.
void Build(TLexeme* head, std::vector<TControllerCallerOperation>& operations, int& index);

//! The operation index of a group's value, building the group first when needed.
int BuildGroup(TLexeme& group, std::vector<TControllerCallerOperation>& operations, int& index) {
  // A group that was already built returns its stored index, so asking again does not append its
  // operations a second time.
  if (group.OperationIndex < 0) {
    if (!group.Children) Fail("Отсутствует операция");
    Build(group.Children.get(), operations, index);
    // A non-empty level contains at least one operator, so Build has added an operation or failed,
    // and the group's value is the last one added.
    group.OperationIndex = index - 1;
  }
  return group.OperationIndex;
}

// Appends one operation per operator of this level, after those of the groups it uses. For "(1 =
// 2) или (3 < 4)", operation 0 is 1 = 2, operation 1 is 3 < 4, and operation 2 is "или" with left
// index 0 and right index 1. An operand index is therefore lower than that of the operation using
// it, which Evaluate depends on.
void Build(TLexeme* head, std::vector<TControllerCallerOperation>& operations, int& index) {
  int last = -1;
  for (TLexeme* lexeme = head; lexeme; lexeme = lexeme->Next.get()) {
    if (lexeme->Kind != TLexeme::lkOperator) continue;
    TControllerCallerOperation operation;
    operation.Code = lexeme->OperatorCode;
    // These codes take just the lexeme after them. "не 1 = 2" negates 1 and then compares the
    // outcome with 2; negating the comparison takes "не (1 = 2)".
    const bool rightOnly = operation.Code == 0 || operation.Code == 8 || operation.Code == 10;
    if (!rightOnly) {
      TLexeme* prev = lexeme->Prev;
      if (!prev || prev->Kind == TLexeme::lkOperator) Fail("Отсутствует левый аргумент операции");
      // Once the level has an operation, its result is the left operand, not the neighbouring
      // lexeme. In "1 < 2 и 3" the lexeme before "и" is 2, but the left side is the result of 1 <
      // 2.
      if (last >= 0) {
        operation.Left = Variant(last);
        // Kind 4 marks an operation index instead of a value; TValueKind leaves that number free,
        // and Operand resolves it.
        operation.LeftKind = 4;
      } else if (prev->Kind == TLexeme::lkGroup) {
        operation.Left = Variant(BuildGroup(*prev, operations, index));
        operation.LeftKind = 4;
      } else {
        operation.Left = prev->Value;
        operation.LeftKind = prev->ValueKind;
      }
    }
    TLexeme* next = lexeme->Next.get();
    // Two operators cannot stand side by side, so "1 и не 0" fails here and has to be written "1 и
    // (не 0)".
    if (!next || next->Kind == TLexeme::lkOperator) Fail("Отсутствует правый аргумент операции");
    if (next->Kind == TLexeme::lkGroup) {
      operation.Right = Variant(BuildGroup(*next, operations, index));
      operation.RightKind = 4;
    } else {
      operation.Right = next->Value;
      operation.RightKind = next->ValueKind;
    }
    // Must follow both operands, because building their groups moves index on; the operation takes
    // the first place after them.
    if (index < 0 || index >= static_cast<int>(operations.size()))
      Fail("Ошибка при разборе строки");
    operations[index] = std::move(operation);
    last = index;
    ++index;
  }
}

bool Truth(const Variant& value) {
  return Ulayerutils::VariantToBool(value);
}

//! A value read from a caller's source: value objects give their value.
Variant Unboxed(const Variant& value) {
  // Objects are reduced to plain values so that they compare with literals. The interfaces are
  // tried in a fixed order, and an object supporting several is read through the first match. One
  // that supports none stays an object, and Compare handles it separately.
  if (!value.IsInterface()) return value;
  const Ref<IInterface> object = value.AsInterface();
  if (!object) return Variant::Null();
  if (Ref<IFloatValue> f = Supports<IFloatValue>(object)) return Variant(f->GetValue());
  if (Ref<IIntegerValue> i = Supports<IIntegerValue>(object)) {
    const int64_t v = i->GetValue();
    return v >= INT32_MIN && v <= INT32_MAX ? Variant(static_cast<int>(v))
                                            : Variant(static_cast<long long>(v));
  }
  if (Ref<IStringValue> s = Supports<IStringValue>(object)) return Variant(s->GetValue());
  if (Ref<IVarValue> v = Supports<IVarValue>(object)) return v->GetValue();
  return value;
}

//! Runs one condition's operations for one caller.
class TEvaluation {
 public:
  TEvaluation(TAbstractControllerCaller& caller, const Ref<IParamValues>& params,
              TControllerCallerCondition& condition)
      : caller_(caller), params_(params), condition_(condition) {}

  // Relies on Evaluate having checked Count against the size of the list, and on lower indexes
  // having been run already in this pass.
  void Run(int index) {
    TControllerCallerOperation& op = condition_.Operations[index];
    op.Result = Result(op);
  }

 private:
  Variant Operand(const Variant& stored, uint8_t kind) {
    switch (kind) {
      case 3:
        return Reference(stored.AsString());
      case 4: {
        // The result read here belongs to an earlier operation of the same pass; the bounds check
        // turns a bad index into an exception, which Evaluate answers with false.
        const int index = stored.AsInteger();
        if (index < 0 || index >= static_cast<int>(condition_.Operations.size()))
          throw EIndexOutOfBoundsException(kSender, index, "Evaluate");
        return condition_.Operations[index].Result;
      }
      case 5:
        return Variant::Null();
      default:
        return stored;
    }
  }

  //! A reference "source:path" (no ":": the container's path). The blanks before a comparison
  //! sign belong to the reference text; the source and path are read without them.
  Variant Reference(const std::string& text) {
    // The first colon divides the text, so "a:b:c" has source "a" and path "b:c".
    const size_t colon = text.find(':');
    const std::string source = colon == std::string::npos ? "" : Text::Trim(text.substr(0, colon));
    const std::string path = Text::Trim(colon == std::string::npos ? text : text.substr(colon + 1));
    Variant value;
    // A value the caller cannot supply becomes null rather than an error, so the remaining
    // operations still run.
    if (!caller_.GetValueFromSource(params_, source, value, path)) return Variant::Null();
    return Unboxed(value);
  }

  Variant Left(const TControllerCallerOperation& op) { return Operand(op.Left, op.LeftKind); }
  Variant Right(const TControllerCallerOperation& op) { return Operand(op.Right, op.RightKind); }

  Variant Result(const TControllerCallerOperation& op) {
    switch (op.Code) {
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
        return Variant(Compare(op));
      case 7: {
        const Variant l = Left(op), r = Right(op);
        // Needs a string on at least one side; the other is then converted to text. Otherwise the
        // answer is null without a search.
        if (!l.IsString() && !r.IsString()) return Variant::Null();
        const std::string a = VarToStr(l), b = VarToStr(r);
        // The search is made in both directions, so the order of the operands does not matter. The
        // combined outcome is a number, not a boolean, and an expression yields it as it is.
        return Variant(static_cast<long long>(Text::Pos(a, b) | Text::Pos(b, a)));
      }
      case 8:
        return Variant(Truth(Right(op)));
      case 9:
        // When the left side is false, a reference on the right is not read. A group on the right
        // has already been run as an earlier operation, so its failure still makes the whole
        // condition false.
        return Variant(Truth(Left(op)) && Truth(Right(op)));
      case 10: {
        const Variant r = Right(op);
        // For text, "не" asks whether it is empty and does not convert it to a truth value: не "0"
        // is false, because the text has one character.
        if (r.IsString()) return Variant(r.AsString().empty());
        return Variant(!Truth(r));
      }
      case 11:
        return Variant(Truth(Left(op)) || Truth(Right(op)));
      case 12: {
        // Both sides are read before comparing, since neither alone decides the answer: true with
        // false holds, true with true does not.
        const bool l = Truth(Left(op));
        const bool r = Truth(Right(op));
        return Variant(l != r);
      }
      default:
        // Reached by the implicit code 0, which passes the value on with its type unchanged, so
        // that a group or an expression can yield a number or a text.
        return Right(op);
    }
  }

  bool Compare(const TControllerCallerOperation& op) {
    const Variant l = Left(op);
    const Variant r = Right(op);
    int order;
    // One string is enough to make the comparison textual: 10 > "9" compares the texts "10" and
    // "9", not the numbers. Equality is settled by SameText, so only the four ordering signs use
    // the locale comparison.
    if (l.IsString() || r.IsString()) {
      const std::string a = VarToStr(l), b = VarToStr(r);
      if (op.Code == 1) return Text::SameText(a, b);
      if (op.Code == 2) return !Text::SameText(a, b);
      order = Text::CompareTextLocale(a, b, 1);
    } else if (l.IsInterface() || r.IsInterface()) {
      order = Ulayerutils::CompareVariants(l, r);
    } else {
      order = VarCompare(l, r);
    }
    // Codes 1 and 2 arrive here for operands that are not text; the default branch is code 6.
    switch (op.Code) {
      case 1:
        return order == 0;
      case 2:
        return order != 0;
      case 3:
        return order > 0;
      case 4:
        return order < 0;
      case 5:
        return order >= 0;
      default:
        return order <= 0;
    }
  }

  TAbstractControllerCaller& caller_;
  Ref<IParamValues> params_;
  TControllerCallerCondition& condition_;
};

//! The name of the controller a caller calls, for messages.
std::string CallerName(TAbstractControllerCaller& caller) {
  // Falls back from the caller's own name to its controller's name and then to the controller's
  // class name. The result can still be empty, for instance when the controller does not offer
  // IObject.
  std::string name = caller.GetInternalObjectName();
  if (!name.empty()) return name;
  const Ref<IController> controller = caller.GetController();
  if (Ref<IObject> object = Supports<IObject>(controller)) {
    name = object->GetInternalObjectName();
    if (name.empty())
      if (auto* base = dynamic_cast<TBaseObject*>(controller.get())) name = base->ClassName();
  }
  return name;
}

}  // namespace

bool TCompileControllerCondition::Compile(const std::string& text,
                                          TControllerCallerCondition& condition) {
  // Returns true or raises; there is no false answer. The text is trimmed first so that a leading
  // "=" is recognised behind blanks, and blanks after that sign are skipped by Tokenise.
  std::string body = Text::Trim(text);
  const bool expression = !body.empty() && body.front() == '=';
  if (expression) body.erase(0, 1);
  try {
    CheckNesting(body);
    std::unique_ptr<TLexeme> head;
    const int count = Tokenise(body, head, !expression, 0);
    // An empty text, or a lone "=", gives no operations and is an error here, although Evaluate
    // accepts a condition whose Count is 0.
    if (count < 1) Fail("Ошибка при разборе строки");
    // The condition is first written to here, so a nesting or lexical error leaves its earlier
    // contents in place.
    condition.Count = count;
    // The list gets its full size before Build, which assigns by index and does not extend it.
    condition.Operations.assign(static_cast<size_t>(count), TControllerCallerOperation{});
    int index = 0;
    Build(head.get(), condition.Operations, index);
    return true;
  } catch (const std::exception& e) {
    Warn("Ошибка при компиляции условия вызова контроллера: " + Text::LowerCase(body) + "\r\n" +
         e.what());
    // Passes on the original exception with its own type, not a copy made from e.
    throw;
  }
}

bool TCompileControllerCondition::Evaluate(TAbstractControllerCaller& caller,
                                           const Ref<IParamValues>& params,
                                           TControllerCallerCondition& condition) {
  // A condition without operations holds. Perform relies on this when it sets Count to 0.
  if (condition.Count <= 0) return true;
  try {
    if (condition.Count > static_cast<int>(condition.Operations.size()))
      throw EIndexOutOfBoundsException(kSender, condition.Count - 1, "Evaluate");
    TEvaluation evaluation(caller, params, condition);
    // Ascending order is required, because operands refer to results of lower indexes.
    for (int i = 0; i < condition.Count; ++i) evaluation.Run(i);
    // The last operation is the outermost one, so its truth is the answer, also for an expression;
    // the untouched value of an expression remains in its Result.
    return Truth(condition.Operations[condition.Count - 1].Result);
  } catch (const std::exception& e) {
    // A condition that cannot be evaluated does not hold: the controller is not run.
    Warn("Ошибка при вычислении условия вызова контроллера " + CallerName(caller) + ": \r\n" +
         e.what());
    return false;
  }
}

void TCompileControllerCondition::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Объект"});
  const Variant given = params->Get_Value("Объект");
  int64_t handle = 0;
  Ref<IControllerCallerCondition> condition;
  try {
    // A value that does not convert and a handle that does not resolve are treated alike when they
    // raise EBaseException: both lead to the single message below, which quotes the given value.
    handle = given.AsInt64();
    condition = Supports<IControllerCallerCondition>(ObjectHandles::Resolve(handle));
  } catch (const EBaseException&) {
    condition = nullptr;
  }
  if (!condition)
    throw EBaseException(ClassName(),
                         "Не найдено условие вызова по дескриптору: " + VarToStr(given), "Perform");
  // Only the count changes; the operations stay in the list but are no longer run, until a new
  // Compile sets the count again.
  condition->Condition().Count = 0;
}
