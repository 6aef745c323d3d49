#include "layer-model/LinkedFieldKinds.h"

#include "layer-model/MoneyRounding.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

using Umoney::RoundMoney;

namespace {

//! A link field's number: its float value, 0 for null; raises when the set lacks the field.
double LinkNumber(TStaticSet& dataSet, const TFieldLinkInfo& link) {
  TField* field = dataSet.FieldByName(link.FieldName);
  return field->IsNull() ? 0 : field->AsFloat();
}

//! Number text of a computed value.
std::string NumberText(double value) {
  return FloatToStr(value);
}

//! number(ParentValue): the text-to-float conversion (raises on bad text).
double ParentNumber(const std::string& parentValue) {
  return Text::StrToFloat(parentValue);
}

//! Whether a field counts as empty: 0 for a numeric field, null for any other.
bool FieldEmpty(const TField& field) {
  if (IsNumericDataType(field.DataType())) return field.IsNull() || field.AsFloat() == 0;
  return field.IsNull();
}

}  // namespace

// ---- Copies
// -----------------------------------------------------------------------------------------

void TSimpleCopyLinkedInfo::InnerGetLinkedValue(const std::string&, const std::string&,
                                                TStaticSet& dataSet, bool& found,
                                                std::string& value) {
  found = true;
  value = ParentText(dataSet);
}

void TSimpleNullCopyLinkedInfo::InnerGetLinkedValue(const std::string& paramName,
                                                    const std::string&, TStaticSet& dataSet,
                                                    bool& found, std::string& value) {
  const TFieldLinkInfo* link = FindLinkByName(paramName);
  found = link && FieldEmpty(*dataSet.FieldByName(link->FieldName));
  if (found) value = ParentText(dataSet);
}

// ---- Sums and differences -----------------------------------------------------------------------

double TSumFieldsLinkedInfo::SumOfLinks(TStaticSet& dataSet, const TFieldLinkInfo* except) const {
  double sum = 0;
  for (const auto& link : Links())
    if (link.get() != except) sum += LinkNumber(dataSet, *link);
  return sum;
}

void TSumFieldsLinkedInfo::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo&,
                                                 std::string& value) {
  value = NumberText(RoundMoney(SumOfLinks(dataSet, nullptr)));
}

void TActiveSumFieldsLinkedInfo::InnerGetLinkedValue(const std::string& paramName,
                                                     const std::string& parentValue,
                                                     TStaticSet& dataSet, bool& found,
                                                     std::string& value) {
  found = false;
  if (Links().empty()) return;
  const TFieldLinkInfo* active = Links().back().get();
  if (!Text::SameText(paramName, active->ParamName)) return;
  const double others = SumOfLinks(dataSet, active);
  value =
      NumberText(RoundMoney(parentValue.empty() ? -others : ParentNumber(parentValue) - others));
  found = true;
}

bool TActiveSumFieldsLinkedInfo::SuppressSpreadFor(TStaticSet&, const std::string&) {
  return true;
}

double TSubFieldsLinkedInfo::SumAfterFirst(TStaticSet& dataSet) const {
  double sum = 0;
  for (size_t i = 1; i < Links().size(); ++i) sum += LinkNumber(dataSet, *Links()[i]);
  return sum;
}

void TSubFieldsLinkedInfo::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo&,
                                                 std::string& value) {
  const double first = Links().empty() ? 0 : LinkNumber(dataSet, *Links().front());
  value = NumberText(RoundMoney(first - SumAfterFirst(dataSet)));
}

void TActiveSubFieldsLinkedInfo::InnerGetLinkedValue(const std::string& paramName,
                                                     const std::string& parentValue,
                                                     TStaticSet& dataSet, bool& found,
                                                     std::string& value) {
  found = false;
  if (Links().empty() || !Text::SameText(paramName, Links().front()->ParamName)) return;
  const double rest = SumAfterFirst(dataSet);
  value = NumberText(RoundMoney(parentValue.empty() ? rest : ParentNumber(parentValue) + rest));
  found = true;
}

bool TActiveSubFieldsLinkedInfo::SuppressSpreadFor(TStaticSet&, const std::string&) {
  return true;
}

void TMultiplyFieldsLinkedInfo::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo&,
                                                      std::string& value) {
  double product = 1;
  for (const auto& link : Links()) product *= LinkNumber(dataSet, *link);
  value = NumberText(RoundMoney(product));
}

// ---- Percentages --------------------------------------------------------------------------------

TField* TPercentValueLinkedInfo::LinkField(TStaticSet& dataSet, const char* paramName) const {
  const TFieldLinkInfo* link = FindLinkByName(paramName);
  // Without the link the name itself is looked up, which raises the data set's message.
  return dataSet.FieldByName(link ? link->FieldName : std::string(paramName));
}

void TPercentValueLinkedInfo::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo&,
                                                    std::string& value) {
  TField* base = LinkField(dataSet, "Value");
  TField* percent = LinkField(dataSet, "Percent");
  const double b = base->IsNull() ? 0 : base->AsFloat();
  const double p = percent->IsNull() ? 0 : percent->AsFloat();
  value = NumberText(RoundMoney(b * p / 100));
}

void TPercentValueLinkedInfo::InnerGetLinkedValue(const std::string& paramName,
                                                  const std::string& parentValue,
                                                  TStaticSet& dataSet, bool& found,
                                                  std::string& value) {
  found = true;
  const bool isValue = Text::SameText(paramName, "Value");
  const bool isPercent = Text::SameText(paramName, "Percent");
  if ((parentValue.empty() || parentValue == "0") && isValue) {
    found = false;
    return;
  }
  if (!isValue && !isPercent) {
    found = false;
    return;
  }
  TField* baseField = LinkField(dataSet, "Value");
  const double base = baseField->IsNull() ? 0 : baseField->AsFloat();
  TField* parent = dataSet.FieldByName(FieldName);
  const double amount = parent->IsNull() ? 0 : parent->AsFloat();
  if (base != 0) {
    if (isPercent)
      value = NumberText(RoundMoney(amount / base * 100));
    else
      found = false;
    return;
  }
  if (isPercent)
    value = amount == 0 ? "0" : "100";
  else
    value = parentValue;
}

bool TPercentValueLinkedInfo::SuppressSpreadFor(TStaticSet&, const std::string& changedFieldName) {
  const TFieldLinkInfo* link = FindLinkByField(changedFieldName);
  return link && Text::SameText(link->ParamName, "Percent");
}

bool TPercentValueLinkedInfo::ValidateParentField(TStaticSet& dataSet, std::string& message) {
  TField* base = LinkField(dataSet, "Value");
  if (base->IsNull()) return true;
  TField* parent = dataSet.FieldByName(FieldName);
  const double amount = parent->IsNull() ? 0 : parent->AsFloat();
  if (RoundMoney(base->AsFloat()) >= RoundMoney(amount)) return true;
  message = "Процентная сумма не может превышать базовую сумму.";
  return false;
}

bool TPercentValueLinkedInfo::ValidateLinkField(TStaticSet& dataSet, const TFieldLinkInfo& link,
                                                std::string& message) {
  if (!Text::SameText(link.ParamName, "Percent")) return true;
  const double percent = RoundMoney(LinkNumber(dataSet, link));
  if (percent >= 0 && percent <= 100) return true;
  message = "Значение процента должно находиться в диапазоне [0 .. 100]";
  return false;
}

void TPercentValueWithNullLinkedInfo::GetParentValueByChild(TStaticSet& dataSet,
                                                            const TFieldLinkInfo& link,
                                                            std::string& value) {
  if (LinkField(dataSet, "Percent")->IsNull()) {
    TField* base = LinkField(dataSet, "Value");
    value = NumberText(RoundMoney(base->IsNull() ? 0 : base->AsFloat()));
    return;
  }
  TPercentValueLinkedInfo::GetParentValueByChild(dataSet, link, value);
}

bool TPercentValueWithNullLinkedInfo::SuppressSpreadFor(TStaticSet&, const std::string&) {
  return true;
}

// ---- Quarters
// -------------------------------------------------------------------------------------

void TQuarterMonthLinkedInfo::InnerGetLinkedValue(const std::string& paramName,
                                                  const std::string& parentValue, TStaticSet&,
                                                  bool& found, std::string& value) {
  found = true;
  value = Text::SameText(paramName, "Month1") ? parentValue : std::string("0");
}

bool TQuarterMonthLinkedInfo::SuppressSpreadFor(TStaticSet&, const std::string&) {
  return true;
}

// ---- Formulas
// -------------------------------------------------------------------------------------

namespace {

//! Text of an evaluation result: a number converted, a text unchanged, anything else "".
std::string ResultText(const Parsers::TExprResult& result) {
  if (result.Kind == Parsers::ekNumber) return NumberText(result.Number);
  if (result.Kind == Parsers::ekString) return result.Text;
  return {};
}

//! Whether a field gives a string variable.
bool IsStringField(const TField& field) {
  return field.DataType() == ftString || field.DataType() == ftWideString ||
         field.DataType() == ftFixedChar;
}

}  // namespace

TExpressionListLinkedInfo::TExpressionListLinkedInfo() = default;
TExpressionListLinkedInfo::~TExpressionListLinkedInfo() = default;

std::string TExpressionListLinkedInfo::Formula() const {
  return expression_ ? expression_->Text() : std::string();
}

void TExpressionListLinkedInfo::SetParam(const std::string& name, const Variant& value) {
  if (!Text::SameText(name, "Formula")) return;
  expression_.reset();
  expression_ = Parsers::CreateExpressionList(
      value.IsNull() || value.IsEmpty() ? std::string() : value.AsString(),
      [this](Parsers::TExprIdentifier& r, const std::string& variable) {
        // A formula set again binds its variables to the links already made for them.
        TFieldLinkInfo* link = FindLinkByName(variable);
        if (!link) link = AddLink(variable, variable, lfTrigger);
        r.UserData = link;
        r.Kind = Parsers::ekAny;
      });
}

std::string TExpressionListLinkedInfo::Evaluate(TStaticSet& dataSet) {
  if (!expression_) return {};
  const Parsers::TExprResult result =
      Parsers::CalcExpressionList(*expression_, [&dataSet](Parsers::TExprIdentifier& r) {
        const auto* link = static_cast<const TFieldLinkInfo*>(r.UserData);
        TField* field = dataSet.FieldByName(link->FieldName);
        if (r.Kind == Parsers::ekNullTest) {
          r.Number = field->IsNull() ? 1 : 0;
          return;
        }
        if (IsStringField(*field)) {
          r.Kind = Parsers::ekString;
          r.Text = field->AsString();
          return;
        }
        r.Kind = Parsers::ekNumber;
        if (field->IsNull())
          r.Number = 0;
        else if (IsTextDataType(field->DataType()))
          r.Number = Text::StrToFloat(field->AsString());
        else
          r.Number = field->AsFloat();
      });
  return ResultText(result);
}

void TExpressionListLinkedInfo::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo&,
                                                      std::string& value) {
  value = Evaluate(dataSet);
}

void TExpressionListLinkedInfo::CalcRecord(TStaticSet* staticSet, TRecordBuffer record) {
  if (!expression_ || !staticSet || !record) return;
  const TRelation& relation = staticSet->Relation();
  const Parsers::TExprResult result =
      Parsers::CalcExpressionList(*expression_, [&](Parsers::TExprIdentifier& r) {
        const auto* link = static_cast<const TFieldLinkInfo*>(r.UserData);
        const TSector* column = relation.SectorByName(link->FieldName);
        const bool isNull = column->BufIsNull(record);
        if (r.Kind == Parsers::ekNullTest) {
          r.Number = isNull ? 1 : 0;
          return;
        }
        if (column->Kind() == ckShortString || column->Kind() == ckLongString) {
          r.Kind = Parsers::ekString;
          r.Text = isNull ? std::string() : column->GetBufString(record);
          return;
        }
        r.Kind = Parsers::ekNumber;
        r.Number = isNull ? 0 : column->GetBufFloat(record);
      });
  const TSector* target = relation.SectorByName(FieldName);
  const std::string text = ResultText(result);
  if (text.empty()) {
    target->BufClear(record);
  } else if (target->Kind() == ckShortString || target->Kind() == ckLongString) {
    target->SetBufString(record, text);
  } else if (result.Kind == Parsers::ekNumber) {
    target->SetBufFloat(record, result.Number);
  } else {
    target->SetBufFloat(record, Text::StrToFloat(text));
  }
}
