// The check of a layer's stored values against an applied type: the conversion template that
// rebuilds a value from its characters counted from the right (in memory and as a SQL expression
// over a column), the cleaning of a value down to digits and Cyrillic letters, and the faults of
// a stored value against the type's lengths and template with their corrections, in memory and
// as the statements that correct a column of a layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "designer/storage/LayerDataTransfer.h"
#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

class TStaticSet;
class TQueryManager;

namespace Uappliedtypecheck {

//! One element of a conversion template: a position counted from the right end of the value
//! (1 is the last character; 0 for none) or a literal character (one UTF-8 character; empty for
//! none).
struct TMaskElement {
  int Position = 0;
  std::string Literal;
};

//! A parsed conversion template ("ФорматПреобразованияМаски").
struct TMaskTemplate {
  std::vector<TMaskElement> Elements;
  //! 0 none, 1 left ("LPAD"), 2 right ("RPAD").
  int PadKind = 0;
  //! The largest position among the pad elements.
  int PadWidth = 0;
  //! One UTF-8 character; "0" unless a pad element gives another.
  std::string PadChar = "0";
};

//! The largest position a template element may name: a value is never filled beyond it.
constexpr int kMaxMaskPosition = 32765;

//! Parses a conversion template: a comma text (elements separated by commas or blanks, an element
//! with blanks in double quotes). An element beginning with "1" to "9" is a position, another one
//! a literal character (the second one when it begins with a quote); "LPADn" or "RPADn" (with an
//! optional pad character after a blank) is a pad element that is also the position n. Raises
//! "Не задан " + (i + 1) + " символ в строке форматирования маски" for an element that is neither,
//! "Не определён номер разряда для дополнения значения. Элемент маски формата #" + i (i counted
//! from 0) for a pad element without a position, and the messages of a pad without a width or with
//! a zero pad character; a position that is not a whole number up to kMaxMaskPosition raises
//! "Неверный номер разряда в строке форматирования маски: " + the element.
TMaskTemplate ParseMaskTemplate(const std::string& text);

//! The value rebuilt by a template: filled with the pad character to the pad width when shorter,
//! then each element in order gives its literal, or the character at its position from the right
//! ("0" when the position is beyond the value). Characters are those of the UTF-8 text.
std::string ApplyMaskTemplate(const TMaskTemplate& maskTemplate, const std::string& value);

//! The assignment "column = …" that rebuilds the values of `column` as ApplyMaskTemplate does.
//! `dbType` 1 is the database of the Oracle-like kind (LENGTH, SUBSTR and its LPAD/RPAD), any other
//! Firebird (CHAR_LENGTH, SUBSTRING … FROM … FOR …, a pad only of shorter values). The column
//! passes the identifier check; literals are SQL string literals with a quote doubled.
std::string MaskTemplateSQL(const TMaskTemplate& maskTemplate, const std::string& column,
                            int dbType);

//! Keeps only the digits and the Cyrillic letters that code page 1251 holds (А–я, Ё, ё), in order.
std::string CleanValue(const std::string& value);

//! The bits of a faulty value.
enum TValueFault : int {
  vfTooShort = 1,  //!< shorter than the minimum length
  vfTooLong = 2,   //!< longer than the maximum length
  vfTemplate = 4,  //!< conversion type 2: the template gives another value
  vfDot = 8,       //!< the value holds "."
};

//! What the stored values of a field are checked against.
struct TValueRules {
  //! The effective minimum length (0: none).
  int MinLength = 0;
  //! The maximum length as given: a positive one keeps the last characters of a longer value, a
  //! negative one the first; 0 none.
  int MaxLength = 0;
  //! 0 filled by the classification-code functions with FillMask, 1 "0" appended, 2 rebuilt by
  //! Template, 3 no minimum from the descriptions.
  int ConversionType = 0;
  //! The mask a short value is filled by (conversion type 0).
  std::string FillMask;
  TMaskTemplate Template;
};

//! The fill mask of a minimum length: ">" followed by that many letters "a".
std::string FillMaskOf(int minLength);

//! The fault bits of a stored value (characters of the UTF-8 text): too short, else too long;
//! with conversion type 2 and a length in range, the template giving another value; a dot.
int ValueFaults(const TValueRules& rules, const std::string& value);

//! The value corrected for its fault bits, step by step: a dot cleans it (CleanValue); a short
//! one is filled by the fill mask (type 0) or with "0" appended (type 1) to the minimum; type 2
//! rebuilds it by the template; a long one is cut to the maximum (the last characters for a
//! positive MaxLength, the first for a negative one).
std::string CorrectValue(const TValueRules& rules, const std::string& value, int faults);

//! The statements that correct the column of a layer's rows in its table as CorrectValue does,
//! apart from cleaning dots: the fill of short values (type 0 and 1) or the template of those in
//! range (type 2), then the cut of long ones. Table and column pass the identifier check; the
//! layer ID and the version (when given) are bound values.
std::vector<Ulayerdatatransfer::TStatement> ValueCorrectionStatements(
    const TValueRules& rules, const std::string& table, const std::string& column, int64_t layerId,
    std::optional<int64_t> version, int dbType);

//! Corrects by SQL the faulty columns of one layer's rows in its table (ValueCorrectionStatements
//! of each column, in order) as one unit of work of `queries`, nested in the caller's unit when
//! one is open: a failing statement rolls back the corrections of every column of the layer and
//! raises. Answers the rows the statements updated.
int64_t RunValueCorrection(TQueryManager& queries, const TValueRules& rules,
                           const std::string& table, const std::vector<std::string>& columns,
                           int64_t layerId, std::optional<int64_t> version);

//! The rules of a check with the given limits: the effective maximum is |maxLength|; a minimum
//! above 0 is the effective minimum with its fill mask (conversion type 3: none). Raises
//! "Минимальная (или рассчитанная по контексту) длина маски больше максимальной заданной" when
//! both are set and the minimum is larger; with conversion type 2 parses the template, raising
//! "Не задана строка форматирования маски" (empty), "Строка форматирования пуста" (no elements),
//! "Строка форматирования меньше минимальной длины маски" (fewer elements than the minimum) and
//! "Строка форматирования больше максимальной длины маски" (more than the maximum).
TValueRules MakeValueRules(int minLength, int maxLength, int conversionType,
                           const std::string& templateText);

//! Corrects in memory the faulty values of the named fields of every record of `data` (the
//! records are edited and posted); answers the count of records with faulty values.
int CorrectDataValues(TStaticSet& data, const std::vector<std::string>& fields,
                      const TValueRules& rules);

//! "Платформа.ПроверитьМаскуВДанных": "Данные" (required; the host's data set), "Поле"
//! (required; a comma list of its fields), "ФорматПреобразованияМаски", "МинДлинаМаски",
//! "МаксДлинаМаски". Corrects the faulty values of those fields in the data set in memory: by the
//! template when one is given, else a short value filled by the classification-code functions,
//! or with "0" appended when the minimum is negative (taken as its absolute value); a long one is
//! cut. Nothing is saved or written. Raises the class name + ": Не заданы поля для
//! преобразования" for an empty field list and + ": Не заданы данные для преобразования" when
//! "Данные" is no data set.
class TCheckFieldMaskInDataController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckFieldMaskInDataController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.ПроверитьМаскуВДанных";
  void Perform(const Ref<IParamValues>& params) override;
};

}  // namespace Uappliedtypecheck
