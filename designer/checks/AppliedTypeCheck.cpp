/*
 * Checks text values against length limits and an optional conversion template, and corrects them
 * either in a data set in memory or by UPDATE statements over the rows of a layer. Both ways work
 * from a TValueRules, and MakeValueRules builds one only when its limits and template agree. In
 * memory ValueFaults turns a value into fault bits and CorrectValue acts on those bits; in SQL the
 * same limits become row conditions. A template is parsed once, then read by ApplyMaskTemplate for
 * a value and by MaskTemplateSQL for a column. Lengths and positions in memory count UTF-8
 * characters, not bytes.
 */
#include "designer/checks/AppliedTypeCheck.h"

#include <cstddef>
#include <cstdlib>

#include "designer/storage/LayerDataTransfer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"

namespace Uappliedtypecheck {

namespace {

// The class name carried by errors of the free functions here; the controller's Perform passes its
// own ClassName() instead.
constexpr const char* kClass = "TCheckAppTypeFieldController";

bool IsQuote(const std::string& c) {
  return c == "'" || c == "\"";
}

//! A blank or a control character.
bool IsBlank(const std::string& c) {
  // The size test keeps multi-byte characters out. The cast matters where char is signed: a lone
  // byte above 127 would be negative there and pass as a blank.
  return c.size() == 1 && static_cast<unsigned char>(c[0]) <= ' ';
}

//! The character a literal or pad text gives: the second after a quote, else the first; empty
//! when there is none.
std::string CharacterOf(const std::vector<std::string>& chars) {
  if (chars.empty()) return {};
  if (IsQuote(chars[0])) return chars.size() > 1 ? chars[1] : std::string();
  return chars[0];
}

// Joins the half-open range from..to, clipped to the characters there are, so asking for the first
// four of a shorter element gives the whole element.
std::string Joined(const std::vector<std::string>& chars, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to && i < chars.size(); ++i) text += chars[i];
  return text;
}

//! The position of an element beginning with "1" to "9": a whole number up to kMaxMaskPosition.
int PositionOf(const std::string& element) {
  long long position = 0;
  for (char c : element) {
    // The limit is tested after every digit, so the number cannot overflow however long the
    // element is: "32766" stops at its last digit, when 3276 * 10 + 6 passes 32765.
    if (c < '0' || c > '9' || (position = position * 10 + (c - '0')) > kMaxMaskPosition)
      throw EBaseException(kClass,
                           "Неверный номер разряда в строке форматирования маски: " + element,
                           "ParseMaskTemplate");
  }
  return static_cast<int>(position);
}

}  // namespace

// Each element adds exactly one entry to Elements, a pad element included, and each entry later
// gives one character. MakeValueRules relies on this when it compares the element count with the
// length limits.
TMaskTemplate ParseMaskTemplate(const std::string& text) {
  TMaskTemplate result;
  const std::vector<std::string> items = Text::CommaTextSplit(text);
  for (size_t i = 0; i < items.size(); ++i) {
    std::vector<std::string> chars = Text::Characters(items[i]);
    bool pad = false;
    const std::string head = Joined(chars, 0, 4);
    // More than four characters are required, so a bare "LPAD" is no pad element and falls through
    // to the literal "L".
    if (chars.size() > 4 && (head == "LPAD" || head == "RPAD")) {
      pad = true;
      // The pad settings belong to the whole template, not to the element: the last pad element
      // decides the side, and the last one that names a pad character decides that character.
      result.PadKind = head == "LPAD" ? 1 : 2;
      size_t start = 4;
      while (start < chars.size() && IsBlank(chars[start])) ++start;
      chars.erase(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(start));
      if (chars.size() > 1) {
        // Splits what follows the pad word into the position and the pad character. For "LPAD5 *"
        // the characters left are "5", a blank and "*": end is 1, rest is 2, PadChar becomes "*"
        // and the resize leaves "5" to be read as the position. A blank as pad character has to be
        // quoted, since blanks before it are skipped.
        size_t end = 1;
        while (end < chars.size() && !IsBlank(chars[end])) ++end;
        size_t rest = end + 1;
        while (rest < chars.size() && IsBlank(chars[rest])) ++rest;
        if (rest < chars.size())
          result.PadChar =
              CharacterOf({chars.begin() + static_cast<std::ptrdiff_t>(rest), chars.end()});
        chars.resize(end);
      }
    }
    TMaskElement element;
    const std::string item = Joined(chars, 0, chars.size());
    // The first digit is 1 to 9, so a parsed position is at least 1 and 0 stays free to mean a
    // literal. An element beginning with "0" is therefore the literal "0".
    if (!item.empty() && item[0] >= '1' && item[0] <= '9')
      element.Position = PositionOf(item);
    else
      element.Literal = CharacterOf(chars);
    if (element.Position == 0 && element.Literal.empty())
      throw EBaseException(
          kClass, "Не задан " + std::to_string(i + 1) + " символ в строке форматирования маски",
          "ParseMaskTemplate");
    if (pad) {
      if (element.Position == 0)
        throw EBaseException(kClass,
                             "Не определён номер разряда для дополнения значения. Элемент маски "
                             "формата #" +
                                 std::to_string(i),
                             "ParseMaskTemplate");
      // With several pad elements the widest wins: LPAD3 and LPAD5 together fill to 5, enough for
      // both positions.
      if (element.Position > result.PadWidth) result.PadWidth = element.Position;
    }
    result.Elements.push_back(std::move(element));
  }
  if (result.PadKind != 0 && result.PadWidth == 0)
    throw EBaseException(kClass, "В маске формата не задано число символов для дополнения значения",
                         "ParseMaskTemplate");
  // The default "0" is replaced by an empty text when the pad character is given as a lone quote,
  // and filling with it would add nothing visible to the value.
  if (result.PadKind != 0 && result.PadChar.empty())
    throw EBaseException(kClass, "В маске формата задан нулевой символ для дополнения значения",
                         "ParseMaskTemplate");
  return result;
}

// For the template "LPAD4,3,-,2,1" and the value "257", the value is first filled to "0257"; then
// positions 4 and 3 give "0" and "2", the literal gives "-", and positions 2 and 1 give "5" and
// "7", so the result is "02-57".
std::string ApplyMaskTemplate(const TMaskTemplate& maskTemplate, const std::string& value) {
  std::vector<std::string> chars = Text::Characters(value);
  const size_t width = static_cast<size_t>(maskTemplate.PadWidth);
  if (maskTemplate.PadKind != 0 && chars.size() < width) {
    const std::vector<std::string> fill(width - chars.size(), maskTemplate.PadChar);
    chars.insert(maskTemplate.PadKind == 1 ? chars.begin() : chars.end(), fill.begin(), fill.end());
  }
  std::string result;
  for (const TMaskElement& element : maskTemplate.Elements) {
    // Positions count from the right end of the filled value. One beyond it gives "0" whatever the
    // pad character is.
    if (element.Position == 0)
      result += element.Literal;
    else if (static_cast<size_t>(element.Position) > chars.size())
      result += '0';
    else
      result += chars[chars.size() - static_cast<size_t>(element.Position)];
  }
  return result;
}

// The result serves as the SET part of an UPDATE. The template must have at least one element, or
// nothing would stand after the equals sign; MakeValueRules refuses an empty one.
std::string MaskTemplateSQL(const TMaskTemplate& maskTemplate, const std::string& column,
                            int dbType) {
  // The column name is joined into the SQL text and cannot be a bound value, so it is checked
  // before any text is built.
  Usqlscript::CheckIdentifier(column);
  const bool oracleLike = dbType == 1;
  const std::string width = std::to_string(maskTemplate.PadWidth);
  std::string source = column;
  if (maskTemplate.PadKind != 0) {
    const std::string pad = (maskTemplate.PadKind == 1 ? "LPAD(" : "RPAD(") + column + "," + width +
                            "," + Text::QuotedStr(maskTemplate.PadChar) + ")";
    // LPAD and RPAD cut a longer value to the width; the template fills only shorter ones.
    source = oracleLike ? pad
                        : "(CASE WHEN " + Ulayerdatatransfer::LengthSql(column, dbType) + "<" +
                              width + " THEN " + pad + " ELSE " + column + " END)";
  }
  // Measured on the padded expression rather than the bare column, because positions count from
  // the end of the filled value.
  const std::string length = Ulayerdatatransfer::LengthSql(source, dbType);
  std::string joined;
  for (const TMaskElement& element : maskTemplate.Elements) {
    if (!joined.empty()) joined += " || ";
    if (element.Position == 0) {
      joined += Text::QuotedStr(element.Literal);
      continue;
    }
    // Position 1 subtracts 0 and starts at the last character; position 3 subtracts 2 and starts
    // two characters earlier.
    const std::string piece = Ulayerdatatransfer::SubstringSql(
        source, length + "-" + std::to_string(element.Position - 1), "1", dbType);
    if (oracleLike)
      joined += "COALESCE(" + piece + ",'0')";
    else  // a position beyond the value gives "0", as in memory
      joined += "(CASE WHEN " + length + ">=" + std::to_string(element.Position) + " THEN " +
                piece + " ELSE '0' END)";
  }
  return column + " = " + joined;
}

std::string CleanValue(const std::string& value) {
  std::string result;
  size_t pos = 0;
  while (pos < value.size()) {
    const size_t start = pos;
    // NextChar moves pos past one character, so the bytes from start to pos are copied unchanged.
    // Ё and ё lie outside the А to я range of Unicode and need their own tests. "12.А-3" becomes
    // "12А3".
    const char32_t c = Text::NextChar(value, pos);
    if ((c >= U'0' && c <= U'9') || (c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё')
      result.append(value, start, pos - start);
  }
  return result;
}

std::string FillMaskOf(int minLength) {
  return ">" + std::string(static_cast<size_t>(minLength > 0 ? minLength : 0), 'a');
}

// The faults are judged on the value as stored, before any cleaning. Too short and too long
// exclude each other, while the dot bit can join any other.
int ValueFaults(const TValueRules& rules, const std::string& value) {
  const long long length = static_cast<long long>(Text::Length(value));
  const long long minimum = rules.MinLength, maximum = std::llabs(rules.MaxLength);
  int faults = 0;
  if (minimum > 0 && length < minimum)
    faults = vfTooShort;
  else if (maximum > 0 && length > maximum)
    faults = vfTooLong;
  // The template is compared only when the length is in range, where no length bit can be set, so
  // the plain assignment loses nothing.
  if (rules.ConversionType == 2 && (minimum == 0 || length >= minimum) &&
      (maximum == 0 || length <= maximum) && ApplyMaskTemplate(rules.Template, value) != value)
    faults = vfTemplate;
  if (value.find('.') != std::string::npos) faults |= vfDot;
  return faults;
}

std::string CorrectValue(const TValueRules& rules, const std::string& value, int faults) {
  std::string v = value;
  if (faults & vfDot) v = CleanValue(v);
  // MakeValueRules sets FillMask together with MinLength, so rules made there have a mask whenever
  // a value can be too short.
  if (rules.ConversionType == 0 && (faults & vfTooShort))
    v = Clsmasks::UnFormatClsStr(Clsmasks::FormatClsStr(v, rules.FillMask, true), rules.FillMask);
  if (rules.ConversionType == 1 && (faults & vfTooShort)) {
    // The length is taken again because cleaning may have shortened the value: "1." with a minimum
    // of 4 is cleaned to "1", lacks 3 characters and becomes "1000".
    const long long missing = rules.MinLength - static_cast<long long>(Text::Length(v));
    if (missing > 0) v += std::string(static_cast<size_t>(missing), '0');
  }
  if (rules.ConversionType == 2 && (faults & vfTemplate)) v = ApplyMaskTemplate(rules.Template, v);
  if (faults & vfTooLong) {
    const long long maximum = std::llabs(rules.MaxLength);
    const long long length = static_cast<long long>(Text::Length(v));
    // With a limit of 3, "12345" is copied from character 5 - 3 + 1 = 3 and gives "345"; with -3
    // it gives "123".
    v = rules.MaxLength > 0 ? Text::Copy(v, length - maximum + 1, maximum)
                            : Text::Copy(v, 1, maximum);
  }
  return v;
}

std::vector<Ulayerdatatransfer::TStatement> ValueCorrectionStatements(
    const TValueRules& rules, const std::string& table, const std::string& column, int64_t layerId,
    std::optional<int64_t> version, int dbType) {
  Usqlscript::CheckIdentifier(table);
  Usqlscript::CheckIdentifier(column);
  const std::string length = Ulayerdatatransfer::LengthSql(column, dbType);
  const int minimum = rules.MinLength;
  const int maximum = std::abs(rules.MaxLength);
  std::vector<std::pair<std::string, Variant>> values = {{"pLayer", Variant(layerId)}};
  // NULL values are left alone, as CorrectDataValues leaves them. The condition must be complete
  // before the first call of add, which appends to it.
  std::string where = " WHERE (" + column + " IS NOT NULL) AND (LayerRef=@pLayer)";
  if (version) {
    where += " AND (LayerVersion=@pVersion)";
    values.emplace_back("pVersion", Variant(*version));
  }
  std::vector<Ulayerdatatransfer::TStatement> statements;
  auto add = [&](const std::string& set, const std::string& condition) {
    statements.push_back({"UPDATE " + table + " SET " + set + where + condition, values});
  };
  // A short value is filled at the right, as the classification-code functions fill it in memory
  // (type 0) and as "0" appended (type 1).
  if ((rules.ConversionType == 0 || rules.ConversionType == 1) && minimum > 0)
    add(column + "=RPAD(" + column + "," + std::to_string(minimum) + ",'0')",
        " AND (" + length + "<" + std::to_string(minimum) + ")");
  if (rules.ConversionType == 2) {
    std::string condition;
    if (minimum > 0) condition += " AND (" + length + ">=" + std::to_string(minimum) + ")";
    if (maximum > 0) condition += " AND (" + length + "<=" + std::to_string(maximum) + ")";
    // Updates every row whose length is in range, including those the template leaves as they are,
    // so the count of updated rows can exceed the count of changed values.
    add(MaskTemplateSQL(rules.Template, column, dbType), condition);
  }
  if (maximum > 0) {
    // For a length of 5 and a maximum of 3 the start is 5 - 2 = 3, which keeps the last three
    // characters. The row condition admits only longer values, so the start is at least 2.
    const std::string from =
        rules.MaxLength > 0 ? length + "-" + std::to_string(maximum - 1) : std::string("1");
    add(column + "=" +
            Ulayerdatatransfer::SubstringSql(column, from, std::to_string(maximum), dbType),
        " AND (" + length + ">" + std::to_string(maximum) + ")");
  }
  return statements;
}

int64_t RunValueCorrection(TQueryManager& queries, const TValueRules& rules,
                           const std::string& table, const std::vector<std::string>& columns,
                           int64_t layerId, std::optional<int64_t> version) {
  // Every statement is made (and its names checked) before the unit begins.
  std::vector<Ulayerdatatransfer::TStatement> statements;
  for (const std::string& column : columns)
    for (auto& statement :
         ValueCorrectionStatements(rules, table, column, layerId, version, queries.GetDBType()))
      statements.push_back(std::move(statement));
  // Rules with no limit and no template make no statements, and then no unit of work is opened.
  if (statements.empty()) return 0;
  int64_t updated = 0;
  TUpdateBlock unit(queries);
  for (const auto& statement : statements) {
    TSqlParams params;
    for (const auto& [name, value] : statement.Values) params.SetParam(name, value);
    queries.ExecQuery(statement.Sql, params);
    // Statements run column by column, so a row corrected in two columns counts twice.
    updated += queries.RowsAffected();
  }
  // A failed Commit raises only when no unit is left open; inside a caller's unit the outcome is
  // left to that unit.
  if (!unit.Commit() && queries.UpdatesDepth() == 0)
    throw EBaseException(kClass, "Исправление значений слоя не сохранено", "CheckLayerValues");
  return updated;
}

TValueRules MakeValueRules(int minLength, int maxLength, int conversionType,
                           const std::string& templateText) {
  TValueRules rules;
  rules.ConversionType = conversionType;
  rules.MaxLength = maxLength;
  // For type 3, or a minimum of 0 or below, MinLength stays 0 and the comparisons with the minimum
  // below have no effect.
  if (conversionType != 3 && minLength > 0) {
    rules.MinLength = minLength;
    rules.FillMask = FillMaskOf(minLength);
  }
  const int maximum = std::abs(maxLength);
  if (minLength > kMaxMaskPosition || maximum > kMaxMaskPosition)
    throw EBaseException(kClass,
                         "Длина маски больше " + std::to_string(kMaxMaskPosition) + " символов",
                         "CheckLayerValues");
  if (maximum > 0 && rules.MinLength > 0 && rules.MinLength > maximum)
    throw EBaseException(kClass,
                         "Минимальная (или рассчитанная по контексту) длина маски больше "
                         "максимальной заданной",
                         "CheckLayerValues");
  if (conversionType == 2) {
    if (Text::Trim(templateText).empty())
      throw EBaseException(kClass, "Не задана строка форматирования маски", "CheckLayerValues");
    rules.Template = ParseMaskTemplate(templateText);
    // One element gives one character, so the element count is the length of every rebuilt value.
    // Five elements are refused with a minimum of 6 or a maximum of 4, which keeps rebuilt values
    // within both limits.
    const int count = static_cast<int>(rules.Template.Elements.size());
    if (count == 0) throw EBaseException(kClass, "Строка форматирования пуста", "CheckLayerValues");
    if (count < rules.MinLength)
      throw EBaseException(kClass, "Строка форматирования меньше минимальной длины маски",
                           "CheckLayerValues");
    if (maximum > 0 && count > maximum)
      throw EBaseException(kClass, "Строка форматирования больше максимальной длины маски",
                           "CheckLayerValues");
  }
  return rules;
}

int CorrectDataValues(TStaticSet& data, const std::vector<std::string>& fields,
                      const TValueRules& rules) {
  std::vector<TField*> checked;
  // The fields are looked up before the walk, so their names are resolved once and not for each
  // record.
  for (const std::string& name : fields) checked.push_back(data.FieldByName(name));
  int faulty = 0;
  for (data.First(); !data.Eof(); data.Next()) {
    bool counted = false, editing = false;
    for (TField* field : checked) {
      if (field->IsNull()) continue;
      const std::string value = field->AsString();
      const int faults = ValueFaults(rules, value);
      if (faults == 0) continue;
      // A record counts once however many of its fields are faulty. It is also put into edit state
      // once, at the first fault, and posted once after its last field.
      if (!counted) ++faulty;
      counted = true;
      if (!editing) data.Edit();
      editing = true;
      field->SetAsString(CorrectValue(rules, value, faults));
    }
    if (editing) data.Post();
  }
  return faulty;
}

void TCheckFieldMaskInDataController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Данные", "Поле"});
  const std::string fieldList = Text::Trim(params->Get_AsString("Поле"));
  if (fieldList.empty())
    throw EBaseException(ClassName(), ClassName() + ": Не заданы поля для преобразования",
                         "Perform");
  const Variant given = params->Get_Value("Данные");
  // A value that is no interface, or an interface without IStaticSet, ends as an empty reference
  // and raises the same error as a missing data set.
  Ref<IStaticSet> adapter =
      given.IsInterface() ? Supports<IStaticSet>(given.AsInterface()) : Ref<IStaticSet>();
  Ref<TStaticSet> data = adapter ? adapter->GetDataSet() : Ref<TStaticSet>();
  if (!data)
    throw EBaseException(ClassName(), ClassName() + ": Не заданы данные для преобразования",
                         "Perform");
  auto text = [&](const char* name) {
    return params->Exists(name) ? Text::Trim(VarToStr(params->Get_Value(name))) : std::string();
  };
  const std::string templateText = text("ФорматПреобразованияМаски");
  const std::string minText = text("МинДлинаМаски"), maxText = text("МаксДлинаМаски");
  // With no template and no limits the data is left untouched, dots included.
  if (templateText.empty() && minText.empty() && maxText.empty()) return;
  auto length = [&](const std::string& given) {
    const int64_t value = given.empty() ? 0 : Text::StrToInt(given);
    // The range is tested on the 64-bit number, before the narrowing to int could change it.
    if (value > kMaxMaskPosition || value < -kMaxMaskPosition)
      throw EBaseException(ClassName(),
                           "Длина маски больше " + std::to_string(kMaxMaskPosition) + " символов",
                           "Perform");
    return static_cast<int>(value);
  };
  int minimum = length(minText);
  const int maximum = length(maxText);
  int conversionType = 0;
  // The sign of the minimum picks the fill only without a template: "-4" then means type 1 with a
  // minimum of 4. With a template a negative minimum stays negative, and MakeValueRules takes it
  // as none.
  if (!templateText.empty()) {
    conversionType = 2;
  } else if (minimum < 0) {
    conversionType = 1;
    minimum = -minimum;
  }
  std::vector<std::string> fields;
  for (const std::string& name : Text::CommaTextSplit(fieldList))
    if (!Text::Trim(name).empty()) fields.push_back(Text::Trim(name));
  CorrectDataValues(*data, fields, MakeValueRules(minimum, maximum, conversionType, templateText));
}

}  // namespace Uappliedtypecheck
