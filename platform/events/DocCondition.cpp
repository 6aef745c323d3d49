#include "platform/events/DocCondition.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <typeinfo>

#include "platform/core/BoundValueList.h"
#include "platform/core/Text.h"

namespace {

const char* const kSender = "TDocCondition";

// How a tree is rendered.
enum class Mode {
  Filter,       // in-memory filter text: field names, literals
  SqlParams,    // SQL with "?" placeholders, values collected in order
  SqlLiterals,  // SQL with literals: the text form once an alias is bound
};

struct RenderContext {
  Mode mode;
  TSQLServerKind server = skInterBase;
  std::vector<Variant>* params = nullptr;
  // The text form shows object operands as "?" instead of refusing them.
  bool objectsAsPlaceholder = false;
  // SQL with placeholders: the room the statement's bound values take so far (BoundBytes).
  size_t* boundBytes = nullptr;
};

[[noreturn]] void Fail(const std::string& message, const std::string& method = {}) {
  throw EConditionError(kSender, message, method);
}

bool IsNameLetter(char32_t cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_' || cp == '$' ||
         (cp >= 0x400 && cp <= 0x4FF);  // Cyrillic
}

bool IsAsciiIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsAsciiIdentChar(char c) {
  return IsAsciiIdentStart(c) || (c >= '0' && c <= '9') || c == '$';
}

std::vector<std::string> SplitDots(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool IsDottedSqlName(const std::string& s) {
  for (const auto& part : SplitDots(s))
    if (!Uconditions::IsSqlIdentifier(part)) return false;
  return true;
}

// A given column: identifier chains joined by the concatenation operator ("A || B").
bool IsSqlColumnText(const std::string& s) {
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  };
  for (;;) {
    skipBlanks();
    size_t start = pos;
    while (pos < s.size() && (IsAsciiIdentChar(s[pos]) || s[pos] == '.')) ++pos;
    if (!IsDottedSqlName(s.substr(start, pos - start))) return false;
    skipBlanks();
    if (pos == s.size()) return true;
    if (s.compare(pos, 2, "||") != 0) return false;
    pos += 2;
  }
}

// A tree is written part by part onto the end of one text, left to right: a condition of a
// thousand operands is written without a text of its own for each operand and each group.

void AppendQuoted(const std::string& text, std::string& out) {
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

void AppendInteger(int64_t value, std::string& out) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

std::string DoubleText(double d) {
  if (!std::isfinite(d)) Fail("Нечисловое значение в условии");
  if (d == 0) d = 0;  // -0 is written as 0 (a written "-0" reads back as the integer 0)
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string CurrencyText(TCurrency c) {
  int64_t v = c.Scaled;
  bool negative = v < 0;
  uint64_t a = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string text = std::to_string(a / 10000);
  uint64_t frac = a % 10000;
  if (frac != 0) {
    std::string f = std::to_string(frac + 10000).substr(1);
    while (!f.empty() && f.back() == '0') f.pop_back();
    text += "." + f;
  }
  return negative ? "-" + text : text;
}

int DateNumber(TDateTime d) {
  int y, m, day;
  DecodeDate(d, y, m, day);
  return y * 10000 + m * 100 + day;
}

// Refuses a value that no condition can bind: an array or an error value.
void RequireBindable(const Variant& v) {
  if (v.IsArray()) Fail("Массив не может быть значением условия");
  if (v.IsError()) Fail("Значение-ошибка не может быть значением условия");
}

// The value as it is bound: dates become yyyymmdd integers, booleans 1/0, Empty Null.
Variant BoundValue(const Variant& v) {
  if (v.IsEmpty()) return Variant::Null();
  if (v.IsDate()) return Variant(DateNumber(v.AsDate()));
  if (v.IsBoolean()) return Variant(v.AsBoolean() ? 1 : 0);
  RequireBindable(v);
  return v;
}

bool IsInlineSafe(const Variant& v) {
  Variant b = BoundValue(v);
  return b.IsNull() || b.IsNumeric();
}

void AppendLiteral(const Variant& value, const RenderContext& ctx, std::string& out) {
  // Empty, booleans and dates are written as they are bound; the other values as they stand,
  // without a copy.
  if (value.IsEmpty() || value.IsBoolean() || value.IsDate())
    return AppendLiteral(BoundValue(value), ctx, out);
  const Variant::Payload& raw = value.Raw();
  switch (raw.index()) {
    case 1:
      out += "null";
      return;
    case 3:
      return AppendInteger(std::get<int32_t>(raw), out);
    case 4:
      return AppendInteger(std::get<int64_t>(raw), out);
    case 5:
      out += DoubleText(std::get<double>(raw));
      return;
    case 6:
      out += CurrencyText(std::get<TCurrency>(raw));
      return;
    case 8:
      return AppendQuoted(std::get<std::string>(raw), out);
    case 9:
      if (ctx.objectsAsPlaceholder || ctx.mode != Mode::Filter) {
        out += '?';
        return;
      }
      Fail("Значение-объект (параметр запроса) не может быть записано в текст фильтра");
    default:
      RequireBindable(value);  // an array or an error value is refused naming its kind
      Fail("Значение не может быть записано в условие");
  }
}

// The room a bound value takes in the statement's message at most: a text parameter takes the
// room of the column it is compared with (up to 32,767 bytes), a number 8 bytes.
constexpr size_t kTextParamBytes = 32767;
size_t BoundBytes(const Variant& bound) {
  return bound.IsString() ? kTextParamBytes : 8;
}
// The room a statement's bound values may take: the server refuses a request whose message and
// state pass 10 MB ("request size limit exceeded").
constexpr size_t kBoundBytesBudget = 8u << 20;

void AppendValue(const Variant& value, const RenderContext& ctx, std::string& out) {
  if (ctx.mode == Mode::SqlParams) {
    ctx.params->push_back(BoundValue(value));
    if (ctx.boundBytes) *ctx.boundBytes += BoundBytes(ctx.params->back());
    out += '?';
    return;
  }
  AppendLiteral(value, ctx, out);
}

void Render(const Ref<IDocCondition>& c, const RenderContext& ctx, std::string& out);

void RenderField(TConditionOperand& op, const RenderContext& ctx, std::string& out) {
  const std::string name = op.Get_FieldName();
  if (ctx.mode == Mode::Filter) {
    if (op.HasColumn() && name.empty()) {
      // A column operand has no field name: the in-memory set knows it by its column.
      std::string column = op.Get_ColumnName();
      if (!Uconditions::IsFilterFieldName(column))
        Fail("Недопустимое имя поля в условии: \"" + column + "\"");
      out += column;
      return;
    }
    if (!Uconditions::IsFilterFieldName(name))
      Fail("Недопустимое имя поля в условии: \"" + name + "\"");
    out += name;
    return;
  }
  const std::string alias = op.Get_TableAlias();
  if (!alias.empty() && !Uconditions::IsSqlIdentifier(alias))
    Fail("Недопустимый алиас таблицы в условии: \"" + alias + "\"");
  if (op.HasColumn()) {
    std::string column = op.Get_ColumnName();
    if (!IsSqlColumnText(column)) Fail("Недопустимое имя колонки в условии: \"" + column + "\"");
    if (!alias.empty() && Uconditions::IsSqlIdentifier(column)) {
      out += alias;
      out += '.';
    }
    out += column;
    return;
  }
  if (!alias.empty()) {
    if (!Uconditions::IsSqlIdentifier(name))
      Fail("Поле \"" + name + "\" не связано с колонкой таблицы \"" + alias + "\"");
    out += alias;
    out += '.';
    out += name;
    return;
  }
  if (!IsDottedSqlName(name)) Fail("Недопустимое имя поля в условии: \"" + name + "\"");
  out += name;
}

void RenderOperand(const Ref<IConditionOperand>& itf, const RenderContext& ctx, std::string& out);

void RenderExpressionPart(const Ref<IConditionOperand>& part, const RenderContext& ctx,
                          std::string& out) {
  const bool bracketed = part->Get_Kind() == okExpression;
  if (bracketed) out += '(';
  RenderOperand(part, ctx, out);
  if (bracketed) out += ')';
}

// An operand of ours, nil for another implementation. TConditionOperand has a private
// constructor and no subclass, so its exact type tells it: cheaper than dynamic_cast's walk of
// the class tree, for every operand of every condition rendered.
TConditionOperand* OwnOperand(IConditionOperand* itf) {
  return itf && typeid(*itf) == typeid(TConditionOperand) ? static_cast<TConditionOperand*>(itf)
                                                          : nullptr;
}

void RenderOperand(const Ref<IConditionOperand>& itf, const RenderContext& ctx, std::string& out) {
  TConditionOperand* op = OwnOperand(itf.get());
  if (!op) Fail("Операнд условия чужой реализации");
  switch (op->Get_Kind()) {
    case okField:
      return RenderField(*op, ctx, out);
    case okValue:
    case okObject:
      return AppendValue(op->Get_Value(), ctx, out);
    case okExpression: {
      const std::string oper = op->Get_Operator();
      if (oper == "upper" || oper == "lower") {
        out += oper;
        out += '(';
        RenderOperand(op->Get_Operand(1), ctx, out);
        out += ')';
        return;
      }
      if (op->Get_OperandCount() == 1) {
        // A negated value keeps its brackets: "-(2)" reads back as the negation it is ("-2"
        // is a negative value), and a negative value after the sign never makes "--", which
        // SQL reads as the start of a comment.
        const Ref<IConditionOperand> part = op->Get_Operand(1);
        if (part->Get_Kind() == okValue) {
          out += "-(";
          RenderOperand(part, ctx, out);
          out += ')';
          return;
        }
        out += '-';
        return RenderExpressionPart(part, ctx, out);
      }
      RenderExpressionPart(op->Get_Operand(1), ctx, out);
      out += ' ';
      out += oper;
      out += ' ';
      return RenderExpressionPart(op->Get_Operand(2), ctx, out);
    }
    case okCondition:
      out += '(';
      Render(op->Get_Condition(), ctx, out);
      out += ')';
      return;
    case okListValue: {
      out += '(';
      bool first = true;
      for (const auto& item : op->Items()) {
        if (!first) out += ", ";
        first = false;
        AppendValue(item, ctx, out);
      }
      out += ')';
      return;
    }
  }
  Fail("Неизвестный вид операнда");
}

bool InvolvesField(const Ref<IConditionOperand>& op) {
  if (op->Get_Kind() == okField) return true;
  if (op->Get_Kind() != okExpression) return false;
  for (int i = 1; i <= op->Get_OperandCount(); ++i)
    if (InvolvesField(op->Get_Operand(i))) return true;
  return false;
}

// A pattern operand of LIKE, STARTING or CONTAINING with its value rewritten for SQL.
Ref<IConditionOperand> PatternOperand(const Ref<IConditionOperand>& op, const std::string& prefix,
                                      const std::string& suffix, bool sqlWildcards) {
  if (op->Get_Kind() != okValue) return op;
  Variant v = op->Get_Value();
  if (!v.IsString()) {
    if (prefix.empty() && suffix.empty()) return op;
    v = Variant(VarToStr(v));
  }
  std::string text = v.AsString();
  if (sqlWildcards)
    for (char& c : text) {
      if (c == '*')
        c = '%';
      else if (c == '?')
        c = '_';
    }
  return TConditionOperand::Value(prefix + text + suffix);
}

// The escape character of LIKE patterns that must match a value as it is.
constexpr char kLikeEscape = '\\';

// The pattern of STARTING or CONTAINING written as a LIKE: the value matches only itself, so its
// characters that the LIKE would read as wildcards (and the escape character) are escaped;
// `escaped` tells whether the pattern needs the escape clause. Operands other than values (a
// query parameter) are left as they are.
Ref<IConditionOperand> LiteralPattern(const Ref<IConditionOperand>& op, const std::string& prefix,
                                      const std::string& suffix, const char* wildcards,
                                      bool& escaped) {
  escaped = false;
  if (op->Get_Kind() != okValue) return op;
  const std::string text = VarToStr(op->Get_Value());
  escaped = text.find_first_of(wildcards) != std::string::npos;
  std::string pattern = prefix;
  for (char c : text) {
    if (escaped && (c == kLikeEscape || std::string_view(wildcards).find(c) != std::string::npos))
      pattern += kLikeEscape;
    pattern += c;
  }
  return TConditionOperand::Value(pattern + suffix);
}

void RenderComparison(const Ref<IDocCondition>& c, const RenderContext& ctx, std::string& out) {
  int code = c->Get_OperationCode();
  Ref<IConditionOperand> left = c->Get_Operand(1);
  Ref<IConditionOperand> right = c->Get_Operand(2);
  RenderContext sideCtx = ctx;
  // Two constants compared ("1 = 2"): a server cannot type "? = ?", and numbers we format
  // ourselves cannot change the statement, so they are written inline.
  if (ctx.mode == Mode::SqlParams && !InvolvesField(left) && !InvolvesField(right) &&
      left->Get_Kind() == okValue && right->Get_Kind() == okValue &&
      IsInlineSafe(left->Get_Value()) && IsInlineSafe(right->Get_Value()))
    sideCtx.mode = Mode::SqlLiterals;
  // A query parameter compared with a number ("? = 0"): the same, the number is written inline
  // so that the server can type the parameter.
  RenderContext leftCtx = sideCtx, rightCtx = sideCtx;
  auto inlineNumber = [](const Ref<IConditionOperand>& value, const Ref<IConditionOperand>& other) {
    return value->Get_Kind() == okValue && other->Get_Kind() == okObject &&
           IsInlineSafe(value->Get_Value()) && !BoundValue(value->Get_Value()).IsNull();
  };
  if (ctx.mode == Mode::SqlParams && inlineNumber(right, left)) rightCtx.mode = Mode::SqlLiterals;
  if (ctx.mode == Mode::SqlParams && inlineNumber(left, right)) leftCtx.mode = Mode::SqlLiterals;
  RenderOperand(left, leftCtx, out);
  out += ' ';
  out += Uconditions::OperationName(code);
  out += ' ';
  RenderOperand(right, rightCtx, out);
}

// A server takes at most 1500 values in one IN list: a longer list, or one whose values take
// more room than a statement may carry, becomes an OR of IN groups, each of at most that many
// values and that room, in the list's order. Beyond 32,767 values the statement could not be
// sent at all, which is said plainly here.
constexpr size_t kInGroupSize = 1500;
constexpr size_t kMaxInValues = 32767;
// Longer lists are not bound value by value on the InterBase family: they go into the list
// table (BoundValueList.h), as do lists whose values would take the statement past its room.
constexpr size_t kBoundInMax = 255;

void RenderLongIn(const Ref<IDocCondition>& c, TConditionOperand& list, const RenderContext& ctx,
                  std::string& out) {
  const std::vector<Variant>& items = list.Items();
  if (items.size() > kMaxInValues)
    Fail("Список значений условия \"in\" слишком длинный: " + std::to_string(items.size()) +
             " значений, допускается не более " + std::to_string(kMaxInValues),
         "GetSQL");
  out += '(';
  size_t start = 0;
  while (start < items.size()) {
    if (start > 0) out += " or ";
    RenderOperand(c->Get_Operand(1), ctx, out);
    out += " in (";
    size_t end = start, bytes = 0;
    while (end < items.size() && end - start < kInGroupSize) {
      const size_t room = BoundBytes(BoundValue(items[end]));
      if (end > start && bytes + room > kBoundBytesBudget) break;
      bytes += room;
      if (end > start) out += ", ";
      AppendValue(items[end++], ctx, out);
    }
    out += ')';
    start = end;
  }
  out += ')';
}

// An IN list in SQL with placeholders: bound value by value while it is short and its values fit
// the statement's room; else, on the InterBase family, one list parameter read from the list
// table when its values can go there (Uboundlist::ColumnFor), else IN groups.
void RenderInList(const Ref<IDocCondition>& c, TConditionOperand& list, const RenderContext& ctx,
                  std::string& out) {
  const std::vector<Variant>& items = list.Items();
  std::vector<Variant> bound;
  bound.reserve(items.size());
  size_t bytes = 0;
  for (const Variant& item : items) {
    bound.push_back(BoundValue(item));
    bytes += BoundBytes(bound.back());
  }
  const size_t before = ctx.boundBytes ? *ctx.boundBytes : 0;
  const bool fits = items.size() <= kBoundInMax && before + bytes <= kBoundBytesBudget;
  if (!fits && ctx.server == skInterBase) {
    const std::string column = Uboundlist::ColumnFor(bound);
    if (!column.empty()) {
      RenderOperand(c->Get_Operand(1), ctx, out);
      out += " in (";
      out += Uboundlist::Select(column);
      out += ')';
      ctx.params->push_back(Variant(Ref<IInterface>(Uboundlist::Make(bound, column))));
      if (ctx.boundBytes) *ctx.boundBytes += BoundBytes(Variant(0));
      return;
    }
  }
  if (items.size() > kInGroupSize || bytes > kBoundBytesBudget)
    return RenderLongIn(c, list, ctx, out);
  RenderOperand(c->Get_Operand(1), ctx, out);
  out += " in (";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    AppendValue(items[i], ctx, out);
  }
  out += ')';
}

void Render(const Ref<IDocCondition>& c, const RenderContext& ctx, std::string& out) {
  const int code = c->Get_OperationCode();
  const bool sql = ctx.mode != Mode::Filter;
  // Parts are rendered strictly left to right: placeholders must follow the text order.
  auto add = [&](const Ref<IConditionOperand>& op) { RenderOperand(op, ctx, out); };
  switch (code) {
    case coNotEqual:
    case coEqual:
    case coGreater:
    case coGreaterOrEqual:
    case coLess:
    case coLessOrEqual:
      return RenderComparison(c, ctx, out);
    case coIn: {
      TConditionOperand* list = OwnOperand(c->Get_Operand(2).get());
      if (list && list->Items().empty()) {
        out += "1 = 0";  // nothing is in an empty list
        return;
      }
      if (ctx.mode == Mode::SqlParams && list) return RenderInList(c, *list, ctx, out);
      if (sql && list && list->Items().size() > kInGroupSize)
        return RenderLongIn(c, *list, ctx, out);
      add(c->Get_Operand(1));
      out += " in ";
      add(c->Get_Operand(2));
      return;
    }
    case coLike:
      add(c->Get_Operand(1));
      out += " like ";
      add(PatternOperand(c->Get_Operand(2), "", "", sql));
      return;
    case coBetween:
      add(c->Get_Operand(1));
      out += " between ";
      add(c->Get_Operand(2));
      out += " and ";
      add(c->Get_Operand(3));
      return;
    case coStarting:
    case coContaining: {
      // Written as a LIKE, the value's wildcards are escaped, so that the in-memory filter and
      // the server select the rows that hold the value itself.
      const bool starting = code == coStarting;
      const std::string escapeClause = std::string(" escape '") + kLikeEscape + "'";
      bool escaped = false;
      if (!sql) {
        add(c->Get_Operand(1));
        out += " like ";
        add(LiteralPattern(c->Get_Operand(2), starting ? "" : "*", "*", "*%?_", escaped));
        if (escaped) out += escapeClause;
      } else if (ctx.server == skOracle) {
        auto pattern = LiteralPattern(c->Get_Operand(2), starting ? "" : "%", "%", "%_", escaped);
        if (starting) {
          add(c->Get_Operand(1));
          out += " like ";
          add(pattern);
        } else {
          out += "upper(";
          add(c->Get_Operand(1));
          out += ") like upper(";
          add(pattern);
          out += ")";
        }
        if (escaped) out += escapeClause;
      } else {
        add(c->Get_Operand(1));
        out += starting ? " starting with " : " containing ";
        add(c->Get_Operand(2));
      }
      return;
    }
    case coIsNull:
    case coIsNotNull:
      add(c->Get_Operand(1));
      out += code == coIsNull ? " is null" : " is not null";
      return;
    case coOr:
    case coAnd:
      add(c->Get_Operand(1));
      out += code == coOr ? " or " : " and ";
      add(c->Get_Operand(2));
      return;
    case coNot:
      out += "not ";
      add(c->Get_Operand(1));
      return;
  }
  Fail("Неизвестный код операции условия: " + std::to_string(code));
}

bool HasAlias(const Ref<IDocCondition>& c) {
  bool found = false;
  Uconditions::WalkOperands(c, [&](const Ref<IConditionOperand>& op) {
    if (op->Get_Kind() == okField && !op->Get_TableAlias().empty()) found = true;
  });
  return found;
}

// Items of a comma list by the class library's comma-text rules (as Text::CommaTextSplit, but
// keeping whether each item was quoted: a quoted item is always a text): blanks before an item are
// skipped, a double-quoted item runs to its closing quote ("" inside stands for one), any
// other item runs to the next blank, control character or comma; two commas give an empty
// item.
std::vector<std::pair<std::string, bool>> ReadCommaList(const std::string& text) {
  std::vector<std::pair<std::string, bool>> items;
  size_t i = 0;
  const size_t n = text.size();
  auto skipBlanks = [&] {
    while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  };
  skipBlanks();
  if (i == n) return items;
  for (;;) {
    std::string item;
    bool quoted = false;
    if (i < n && text[i] == '"') {
      quoted = true;
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i<n&& static_cast<unsigned char>(text[i])> ' ' && text[i] != ',') item += text[i++];
    }
    items.emplace_back(item, quoted);
    skipBlanks();
    if (i < n && text[i] == ',') {
      ++i;
      skipBlanks();
      if (i == n) {
        items.emplace_back(std::string(), false);
        break;
      }
      continue;
    }
    if (i >= n) break;
  }
  return items;
}

// An unquoted list item that is an integer in canonical form reads as a number; everything
// else ("007", quoted items, words) stays text.
Variant ListItem(const std::string& text, bool quoted) {
  if (quoted) return Variant(text);
  int64_t v;
  if (TryStrToInt64(text, v) && std::to_string(v) == text) {
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
      return Variant(static_cast<int>(v));
    return Variant(static_cast<long long>(v));
  }
  return Variant(text);
}

std::vector<Variant> ListItems(const Variant& value) {
  std::vector<Variant> items;
  if (value.IsArray()) {
    for (const auto& item : value.Array().Items) {
      if (item.IsArray()) Fail("Вложенный массив в списке значений условия");
      items.push_back(item);
    }
  } else if (value.IsString()) {
    for (const auto& [text, quoted] : ReadCommaList(value.AsString()))
      items.push_back(ListItem(text, quoted));
  } else if (!value.IsClear()) {
    items.push_back(value);
  }
  return items;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TConditionOperand

Ref<TConditionOperand> TConditionOperand::Field(const std::string& name) {
  if (name.empty()) Fail("Пустое имя поля в условии", "Field");
  Ref<TConditionOperand> op(new TConditionOperand(okField));
  op->name_ = name;
  return op;
}

Ref<TConditionOperand> TConditionOperand::Column(const std::string& column) {
  if (!IsSqlColumnText(column)) Fail("Недопустимое имя колонки в условии: \"" + column + "\"");
  Ref<TConditionOperand> op(new TConditionOperand(okField));
  op->column_ = column;
  return op;
}

Ref<TConditionOperand> TConditionOperand::Value(const Variant& value) {
  Ref<TConditionOperand> op(new TConditionOperand(okValue));
  op->Set_Value(value);
  return op;
}

Ref<TConditionOperand> TConditionOperand::List(const Variant& items) {
  Ref<TConditionOperand> op(new TConditionOperand(okListValue));
  op->Set_Value(items);
  return op;
}

Ref<TConditionOperand> TConditionOperand::Object(const Ref<IInterface>& object) {
  if (!object) Fail("Пустой объект параметра в условии", "Object");
  Ref<TConditionOperand> op(new TConditionOperand(okObject));
  op->value_ = Variant(object);
  return op;
}

Ref<TConditionOperand> TConditionOperand::Expression(const std::string& op,
                                                     std::vector<Ref<IConditionOperand>> operands) {
  const bool function = op == "upper" || op == "lower";
  if (!function && op != "+" && op != "-" && op != "*" && op != "/" && op != "||")
    Fail("Неизвестная операция выражения: \"" + op + "\"", "Expression");
  if (function && operands.size() != 1)
    Fail("Функция \"" + op + "\" требует одного операнда", "Expression");
  if (!function && operands.size() != 2 && !(op == "-" && operands.size() == 1))
    Fail("Операция выражения \"" + op + "\" требует двух операндов", "Expression");
  for (const auto& o : operands) {
    if (!o) Fail("Пустой операнд выражения", "Expression");
    if (o->Get_Kind() == okCondition || o->Get_Kind() == okListValue)
      Fail("Операнд выражения не может быть условием или списком", "Expression");
  }
  Ref<TConditionOperand> result(new TConditionOperand(okExpression));
  result->op_ = op;
  result->operands_ = std::move(operands);
  return result;
}

Ref<TConditionOperand> TConditionOperand::Group(const Ref<IDocCondition>& condition) {
  if (!condition) Fail("Пустое условие в группе", "Group");
  Ref<TConditionOperand> op(new TConditionOperand(okCondition));
  op->condition_ = condition;
  return op;
}

void TConditionOperand::RequireKind(int kind, const char* method) const {
  if (kind_ != kind) Fail("Операция недоступна для операнда вида " + std::to_string(kind_), method);
}

void TConditionOperand::Set_FieldName(const std::string& name) {
  RequireKind(okField, "Set_FieldName");
  if (name.empty()) Fail("Пустое имя поля в условии", "Set_FieldName");
  name_ = name;
}

void TConditionOperand::Set_TableAlias(const std::string& alias) {
  RequireKind(okField, "Set_TableAlias");
  if (!alias.empty() && !Uconditions::IsSqlIdentifier(alias))
    Fail("Недопустимый алиас таблицы в условии: \"" + alias + "\"", "Set_TableAlias");
  alias_ = alias;
}

void TConditionOperand::Set_ColumnName(const std::string& column) {
  RequireKind(okField, "Set_ColumnName");
  if (!column.empty() && !IsSqlColumnText(column))
    Fail("Недопустимое имя колонки в условии: \"" + column + "\"", "Set_ColumnName");
  column_ = column;
}

Variant TConditionOperand::Get_Value() {
  if (kind_ == okListValue) return Variant::ArrayOf(items_);
  return value_;
}

void TConditionOperand::Set_Value(const Variant& value) {
  switch (kind_) {
    case okValue:
      if (value.IsInterface()) Fail("Значение-объект задаётся операндом параметра", "Set_Value");
      RequireBindable(value);
      if (value.IsEmpty())
        value_ = Variant::Null();
      else
        value_ = value;
      break;
    case okListValue:
      items_ = ListItems(value);
      for (const auto& item : items_) RequireBindable(item);
      break;
    case okObject:
      if (!value.IsInterface() || !value.AsInterface())
        Fail("Операнд параметра требует объект", "Set_Value");
      value_ = value;
      break;
    default:
      Fail("Операция недоступна для операнда вида " + std::to_string(kind_), "Set_Value");
  }
}

Ref<IConditionOperand> TConditionOperand::Get_Operand(int index) {
  if (index < 1 || index > static_cast<int>(operands_.size()))
    throw EIndexOutOfBoundsException("TConditionOperand", index, "Get_Operand");
  return operands_[index - 1];
}

// ---------------------------------------------------------------------------------------------
// TDocCondition

namespace {

void CheckSimpleOperand(int code, size_t position, const Ref<IConditionOperand>& op,
                        bool listAllowed) {
  const int kind = op->Get_Kind();
  // The text naming the operand is made only for an error: conditions are built by the thousand.
  auto fail = [&](const char* what) {
    Fail("Операция \"" + Uconditions::OperationName(code) + "\": операнд " +
         std::to_string(position) + what);
  };
  if (kind == okCondition) fail(" должен быть полем или значением, а не условием");
  if (kind == okListValue && !listAllowed) fail(" не может быть списком значений");
}

}  // namespace

Ref<TDocCondition> TDocCondition::Create(int code, std::vector<Ref<IConditionOperand>> operands) {
  if (!Uconditions::IsOperationCode(code))
    Fail("Неизвестный код операции условия: " + std::to_string(code), "Create");
  auto name = [code] { return Uconditions::OperationName(code); };  // for the errors only
  size_t expected = code == coBetween                         ? 3
                    : code == coIsNull || code == coIsNotNull ? 1
                    : code == coNot                           ? 1
                                                              : 2;
  if (operands.size() != expected)
    Fail("Операция \"" + name() + "\" требует операндов: " + std::to_string(expected) +
             ", передано: " + std::to_string(operands.size()),
         "Create");
  for (size_t i = 0; i < operands.size(); ++i)
    if (!operands[i])
      Fail("Операция \"" + name() + "\": операнд " + std::to_string(i + 1) + " не задан", "Create");

  if (code >= coOr) {
    for (size_t i = 0; i < operands.size(); ++i)
      if (operands[i]->Get_Kind() != okCondition)
        Fail("Операция \"" + name() + "\": операнд " + std::to_string(i + 1) +
                 " должен быть условием",
             "Create");
  } else {
    for (size_t i = 0; i < operands.size(); ++i)
      CheckSimpleOperand(code, i + 1, operands[i], code == coIn && i == 1);
    if (code == coIn) {
      auto& list = operands[1];
      if (list->Get_Kind() == okValue) {
        list = TConditionOperand::List(list->Get_Value());
      } else if (list->Get_Kind() != okListValue) {
        Fail("Операция \"in\": операнд 2 должен быть списком значений", "Create");
      }
    }
    if ((code == coLike || code == coStarting || code == coContaining) &&
        operands[1]->Get_Kind() == okValue && operands[1]->Get_Value().IsNull())
      Fail("Операция \"" + name() + "\": образец не задан", "Create");
  }
  return Ref<TDocCondition>(new TDocCondition(code, std::move(operands)));
}

Ref<IConditionOperand> TDocCondition::Get_Operand(int index) {
  if (index < 1 || index > static_cast<int>(operands_.size()))
    throw EIndexOutOfBoundsException(kSender, index, "Get_Operand");
  return operands_[index - 1];
}

std::string TDocCondition::Get_Text() {
  RenderContext ctx{HasAlias(Ref<IDocCondition>(this)) ? Mode::SqlLiterals : Mode::Filter};
  ctx.objectsAsPlaceholder = true;
  std::string text;
  Render(Ref<IDocCondition>(this), ctx, text);
  return text;
}

std::string TDocCondition::GetFilterText() {
  std::string text;
  Render(Ref<IDocCondition>(this), RenderContext{Mode::Filter}, text);
  return text;
}

TSQLCondition TDocCondition::GetSQL(TSQLServerKind server) {
  TSQLCondition result;
  RenderContext ctx{Mode::SqlParams, server, &result.Params};
  size_t boundBytes = 0;
  ctx.boundBytes = &boundBytes;
  Render(Ref<IDocCondition>(this), ctx, result.Text);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Uconditions

namespace Uconditions {

bool IsOperationCode(int code) {
  return code >= coNotEqual && code <= coNot;
}

std::string OperationName(int code) {
  static const char* const names[] = {
      "<>",      "=",        ">",          ">=",      "<",           "<=", "in",  "like",
      "between", "starting", "containing", "is null", "is not null", "or", "and", "not"};
  if (!IsOperationCode(code)) Fail("Неизвестный код операции условия: " + std::to_string(code));
  return names[code];
}

namespace {
void WalkOperand(const Ref<IConditionOperand>& op,
                 const std::function<void(const Ref<IConditionOperand>&)>& visit) {
  visit(op);
  if (op->Get_Kind() == okCondition) {
    WalkOperands(op->Get_Condition(), visit);
  } else if (op->Get_Kind() == okExpression) {
    for (int i = 1; i <= op->Get_OperandCount(); ++i) WalkOperand(op->Get_Operand(i), visit);
  }
}
}  // namespace

void WalkOperands(const Ref<IDocCondition>& condition,
                  const std::function<void(const Ref<IConditionOperand>&)>& visit) {
  if (!condition) return;
  for (int i = 1; i <= condition->Get_OperandCount(); ++i)
    WalkOperand(condition->Get_Operand(i), visit);
}

void SetTableAlias(const Ref<IDocCondition>& condition, const std::string& alias) {
  WalkOperands(condition, [&](const Ref<IConditionOperand>& op) {
    if (op->Get_Kind() == okField) op->Set_TableAlias(alias);
  });
}

namespace {
bool SameOperand(const Ref<IConditionOperand>& a, const Ref<IConditionOperand>& b) {
  if (a->Get_Kind() != b->Get_Kind()) return false;
  switch (a->Get_Kind()) {
    case okField:
      return a->Get_FieldName() == b->Get_FieldName() &&
             Text::SameText(a->Get_TableAlias(), b->Get_TableAlias()) &&
             a->Get_ColumnName() == b->Get_ColumnName();
    case okValue:
      return BoundValue(a->Get_Value()) == BoundValue(b->Get_Value());
    case okObject:
      return a->Get_Value().AsInterface() == b->Get_Value().AsInterface();
    case okListValue: {
      Variant x = a->Get_Value(), y = b->Get_Value();
      if (x.ArrayCount() != y.ArrayCount()) return false;
      for (int i = 0; i < x.ArrayCount(); ++i)
        if (!(BoundValue(x[i]) == BoundValue(y[i]))) return false;
      return true;
    }
    case okExpression:
      if (a->Get_Operator() != b->Get_Operator() || a->Get_OperandCount() != b->Get_OperandCount())
        return false;
      for (int i = 1; i <= a->Get_OperandCount(); ++i)
        if (!SameOperand(a->Get_Operand(i), b->Get_Operand(i))) return false;
      return true;
    case okCondition:
      return SameCondition(a->Get_Condition(), b->Get_Condition());
  }
  return false;
}
}  // namespace

bool SameCondition(const Ref<IDocCondition>& a, const Ref<IDocCondition>& b) {
  if (!a || !b) return !a && !b;
  if (a->Get_OperationCode() != b->Get_OperationCode() ||
      a->Get_OperandCount() != b->Get_OperandCount())
    return false;
  for (int i = 1; i <= a->Get_OperandCount(); ++i)
    if (!SameOperand(a->Get_Operand(i), b->Get_Operand(i))) return false;
  return true;
}

bool NeverHolds(const Ref<IDocCondition>& condition) {
  if (!condition) return false;
  const int count = condition->Get_OperandCount();
  auto part = [&](int index) -> Ref<IDocCondition> {
    Ref<IConditionOperand> operand = condition->Get_Operand(index);
    return operand && operand->Get_Kind() == okCondition ? operand->Get_Condition() : nullptr;
  };
  switch (condition->Get_OperationCode()) {
    case coAnd:
      for (int i = 1; i <= count; ++i)
        if (NeverHolds(part(i))) return true;
      return false;
    case coOr:
      for (int i = 1; i <= count; ++i)
        if (!NeverHolds(part(i))) return false;
      return count > 0;
    case coEqual: {
      if (count != 2) return false;
      Ref<IConditionOperand> a = condition->Get_Operand(1), b = condition->Get_Operand(2);
      if (!a || !b || a->Get_Kind() != okValue || b->Get_Kind() != okValue) return false;
      const Variant x = a->Get_Value(), y = b->Get_Value();
      return x.IsOrdinal() && y.IsOrdinal() && x.AsInt64() != y.AsInt64();
    }
    default:
      return false;
  }
}

bool IsFilterFieldName(const std::string& name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  // A word of the condition texts or of the data set's filters would be read as that word.
  static constexpr std::string_view keywords[] = {
      "and", "or",   "not",  "in",   "between", "like", "starting", "containing",
      "is",  "null", "with", "true", "false",   "div",  "mod"};
  // An ASCII name equals an (ASCII) keyword only at the keyword's length: every field of every
  // condition is checked, so the folded comparison runs only where it can answer yes.
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  static constexpr size_t longest = [] {
    size_t n = 0;
    for (std::string_view k : keywords) n = std::max(n, k.size());
    return n;
  }();
  if (!ascii || name.size() <= longest)
    for (std::string_view k : keywords)
      if ((!ascii || k.size() == name.size()) && Text::SameText(name, k)) return false;
  size_t i = 0;
  bool first = true;
  char32_t previous = 0;
  while (i < name.size()) {
    // An ASCII name is read byte by byte; only other letters need decoding.
    const char32_t cp = ascii ? static_cast<unsigned char>(name[i++]) : Text::NextChar(name, i);
    bool ok = IsNameLetter(cp) || (!first && ((cp >= '0' && cp <= '9') || cp == '.'));
    if (!ok || (cp == '.' && previous == '.')) return false;
    previous = cp;
    first = false;
  }
  return true;
}

bool IsSqlIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 31 || !IsAsciiIdentStart(name[0])) return false;
  for (char c : name)
    if (!IsAsciiIdentChar(c)) return false;
  return true;
}

}  // namespace Uconditions
