/*
 * Turns a layer's context parameters into conditions on its rows, either for the select (flag 1)
 * or for rows in memory (flag 0). Each GetCondition answers one event with a condition or with
 * nil, and nil means that this controller restricts nothing. Conditions are trees of numbered
 * operations made by the registered condition constructor, which has to be in the object factory
 * before a condition is built. The field controller descends into referenced layers through a
 * resolver, and the budget controller asks a reader for layer aliases; both are installed through
 * the Set functions at the end. The budget helpers also serve a text filter and the initial budget
 * of a record.
 */
#include "layer-runtime/conditions/LayerConditionControllers.h"

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "layer-model/DescriptionSeams.h"
#include "layer-model/KeptFieldsReadings.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"

namespace Ulayerhelpers {

// A parameter is set when it exists and is neither cleared nor blank text. An object counts as set
// without being read as text.
bool ParamIsSet(const Ref<IVariables>& vars, const std::string& name) {
  if (!vars || !vars->Exists(name)) return false;
  // Declared outside the try so that the catch can tell two failures apart: if GetValue threw, the
  // value is still clear and the answer is false; if the conversion to text threw, there is a
  // value and the answer is true.
  Variant value;
  try {
    value = vars->GetValue(name);
    if (value.IsClear()) return false;
    if (value.IsInterface()) return true;
    return !Text::Trim(value.AsString()).empty();
  } catch (const std::exception&) {
    return !value.IsClear();
  }
}

// Returns false and leaves `value` untouched when the parameter is not set. A set parameter that
// is no whole number raises an error instead of passing as unset, since that would silently drop a
// restriction.
bool GetIntParam(const Ref<IVariables>& vars, const std::string& name, int& value) {
  if (!ParamIsSet(vars, name)) return false;
  const std::string text = Text::Trim(vars->GetValue(name).AsString());
  try {
    size_t used = 0;
    const long long v = std::stoll(text, &used);
    // The whole text must be consumed and fit an int: " 5 " gives 5, while "12abc" (two of five
    // characters read) and "3000000000" are refused. The exception thrown here is caught just
    // below and reported with the parameter's name.
    if (used != text.size() || v < INT32_MIN || v > INT32_MAX) throw std::invalid_argument(text);
    value = static_cast<int>(v);
  } catch (const std::exception&) {
    throw EBaseException("uLayerHelpers.GetIntParam: " + name + " = \"" + text +
                         "\" . Параметр должен быть целым числом");
  }
  return true;
}

// Looks the constructor up on each call and raises when it is not registered, so callers use the
// result without a nil check.
Ref<IAdvancedConditionConstructor> ConditionConstructor() {
  Ref<IAdvancedConditionConstructor> constructor;
  if (!Uglobalvars::ObjectFactory()->GetNamedObject<IAdvancedConditionConstructor>(
          Uconditions::ConditionConstructorName, constructor) ||
      !constructor)
    throw EBaseException("uLayerHelpers.ConditionConstructor = nil");
  return constructor;
}

// Builds "condition OR field is null", so that rows with no value in the field survive a
// restriction on it.
Ref<IDocCondition> OrFieldIsNull(const Ref<IDocCondition>& condition,
                                 const std::string& fieldName) {
  Ref<IAdvancedConditionConstructor> c = ConditionConstructor();
  Ref<IDocCondition> isNull =
      c->CreateCondition(11, {Ref<IInterface>(c->CreateFieldOperand(fieldName))});
  return c->CreateCondition(13, {Ref<IInterface>(condition), Ref<IInterface>(isNull)});
}

// Brings a context value to the form in which the field stores it. In list mode the text is split
// at its commas, each item is converted by itself and the results are joined by commas again,
// which lets both ends of a range be converted in one call.
Variant ConvertFilterValue(const Variant& value, int fieldType, const std::string& mask,
                           bool listMode) {
  if (listMode) {
    std::string joined;
    bool first = true;
    for (const std::string& item : Text::CommaTextSplit(value.AsString())) {
      if (!first) joined += ',';
      joined += ConvertFilterValue(Variant(item), fieldType, mask, false).AsString();
      first = false;
    }
    return Variant(joined);
  }
  switch (fieldType) {
    case 5:
      // A date written with dots is converted; a value without a dot is taken to be in stored form
      // already.
      if (value.IsString() && value.AsString().find('.') != std::string::npos)
        return Variant(Vmdateutils::StringToDateEx(value.AsString()));
      return value;
    case 6: {
      const std::string text = value.AsString();
      // A code with a wildcard cannot become a number, so it stays text; FieldCondition then
      // compares a value containing "_" by LIKE.
      if (text.find('_') == std::string::npos && text.find('%') == std::string::npos)
        return Variant(static_cast<long long>(Clsmasks::UnFormatCLS(text, mask)));
      return value;
    }
    case 22:
      return Variant(Clsmasks::UnFormatClsStr(value.AsString(), mask));
    default:
      return value;
  }
}

// The system property wins when it is filled; otherwise the project's current budget is asked for.
int GetCurrentBudget() {
  const std::string text =
      Text::Trim(Uglobalvars::SystemProperties()->Get("Платформа.ТекущийБюджет", ""));
  if (!text.empty()) return Variant(text).AsInteger();
  return Uprojectutils::GetCurrentBudgetID();
}

// The result -1 means that no budget restriction applies, as for a layer that is not multi-budget.
// A filled "$BudgetRef" of the context comes before the current budget, except for -2, which falls
// through to the current one. A "$BudgetRef" of -1 therefore switches the restriction off.
int GetLayerBudget(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  if (!description || !description->IsMultiBudget()) return -1;
  Ref<IVariables> context = layer->GetContextParams();
  if (context && context->Exists("$BudgetRef")) {
    const Variant value = context->GetValue("$BudgetRef");
    if (!value.IsNull() && !Text::Trim(value.AsString()).empty() && value.AsInteger() != -2)
      return value.AsInteger();
  }
  return GetCurrentBudget();
}

// Gives the budget restriction as filter text; an empty text restricts nothing. With the outer
// budget at its default -1, budget 5 gives "(BudgetRef=5) or (BudgetRef=0)", while 0 or a cleared
// value gives "(BudgetRef is NULL) or (BudgetRef in (0,-1))". The outer budget's own number takes
// the second form too.
std::string BuildBudgetFilter(const Variant& budget) {
  if (!budget.IsClear() && budget.AsInteger() == -1) return {};
  const std::string outerText =
      Text::Trim(Uglobalvars::SystemProperties()->Get("Платформа.ТекущийБюджетВнешнийИД", "-1"));
  const int outer = outerText.empty() ? -1 : Variant(outerText).AsInteger();
  if (!budget.IsClear() && budget.AsInteger() != 0 && budget.AsInteger() != outer)
    return "(BudgetRef=" + std::to_string(budget.AsInteger()) + ") or (BudgetRef=0)";
  return "(BudgetRef is NULL) or (BudgetRef in (0," + std::to_string(outer) + "))";
}

}  // namespace Ulayerhelpers

using namespace Ulayerhelpers;

namespace {

// The codes used in this code are those of FieldConditionOperation (0 to 11), then 12 for "is not
// null", 13 for OR, 14 for AND and 15 for NOT. Operands go in order: the field first, then its
// value or the two ends of a range.
Ref<IDocCondition> Make(int code, std::vector<Ref<IInterface>> operands) {
  return ConditionConstructor()->CreateCondition(code, operands);
}

Ref<IInterface> FieldOp(const std::string& name) {
  return Ref<IInterface>(ConditionConstructor()->CreateFieldOperand(name));
}

Ref<IInterface> ValueOp(const Variant& value) {
  return Ref<IInterface>(ConditionConstructor()->CreateValueOperand(value));
}

// Nil stands for "nothing yet", so the other side is returned unchanged, for OR as well as for
// AND. This lets loops start from nil and add conditions one at a time.
Ref<IDocCondition> Combine(int code, const Ref<IDocCondition>& a, const Ref<IDocCondition>& b) {
  if (!a) return b;
  if (!b) return a;
  return Make(code, {Ref<IInterface>(a), Ref<IInterface>(b)});
}

//! The conditions joined by `code` as a balanced tree: a chain of thousands (an IN list in
//! memory) would nest deeper than a filter's parser reads; a tree nests by the logarithm.
Ref<IDocCondition> CombineBalanced(int code, std::vector<Ref<IDocCondition>> conditions) {
  if (conditions.empty()) return nullptr;
  while (conditions.size() > 1) {
    std::vector<Ref<IDocCondition>> joined;
    joined.reserve((conditions.size() + 1) / 2);
    // Five conditions become (1,2), (3,4), 5, then ((1,2),(3,4)), 5, then one tree three levels
    // deep. The odd one out is carried to the next round at the end, which keeps the order of the
    // conditions.
    for (size_t i = 0; i + 1 < conditions.size(); i += 2)
      joined.push_back(Combine(code, conditions[i], conditions[i + 1]));
    if (conditions.size() % 2) joined.push_back(std::move(conditions.back()));
    conditions = std::move(joined);
  }
  return std::move(conditions.front());
}

//! The operation code of a word of ".Ограничение".
int FieldConditionOperation(const std::string& text) {
  static const std::pair<const char*, int> kOps[] = {
      {"<>", 0}, {"=", 1},    {">", 2},        {">=", 3},          {"<", 4},     {"<=", 5},
      {"IN", 6}, {"LIKE", 7}, {"STARTING", 9}, {"CONTAINING", 10}, {"NULL", 11}, {"BETWEEN", 8}};
  const std::string upper = Text::UpperCase(text);
  for (const auto& [word, code] : kOps)
    if (upper == word) return code;
  throw EBaseException("TLayerFieldsConditionController.GetFieldCondition: операция \"" + text +
                       "\" не поддерживается");
}

// A missing sender is an error, while a sender that is not a layer gives nil, which callers take
// as "nothing to restrict".
Ref<ILayer> SenderLayer(const Ref<IConditionEvent>& event, const char* controller) {
  Ref<IInterface> sender = event->Get_Sender();
  if (!sender)
    throw EBaseException(std::string(controller) +
                         ".GetCondition: не задан вызывающий объект (Sender)");
  return Supports<ILayer>(sender);
}

}  // namespace

// ---- Fields -----------------------------------------------------------------------------------

namespace {
// Kept in a function's static so that it exists at its first use, even when a static initializer
// of another source file installs the resolver. It may be empty, and FieldCondition tests for
// that.
Ulayerconditions::TReferencedLayerResolver& ReferencedLayerResolver() {
  static Ulayerconditions::TReferencedLayerResolver resolver;
  return resolver;
}
Ulayerconditions::TMultiVersionAliasesReader& MultiVersionAliasesReader() {
  static Ulayerconditions::TMultiVersionAliasesReader reader;
  return reader;
}

//! The names of a description's fields in order, each with its folded form.
using TFieldNames = std::vector<std::pair<std::string, std::string>>;

//! Kept beside the description: a layer's restriction is built at every open (twice for a
//! detail: for its select and for its post-filter), and the fields were walked and their names
//! folded each time.
std::shared_ptr<const TFieldNames> FieldNamesOf(const Ref<ILayerFieldsDescription>& fields) {
  static const char kKind = 0;  // its address tells this reading from others kept
  return Ukeptfieldsreadings::KeptOrMade<TFieldNames>(fields.get(), &kKind, [&] {
    auto names = std::make_shared<TFieldNames>();
    // This walk moves the description's cursor, so a field must be found again by name before its
    // properties are read; Build does so.
    for (fields->First(); !fields->Eof(); fields->Next()) {
      std::string name = fields->FieldName();
      std::string folded = Text::FoldCase(name);
      names->emplace_back(std::move(name), std::move(folded));
    }
    return names;
  });
}
}  // namespace

void TLayerFieldsConditionController::GetCondition(const Ref<IConditionEvent>& event,
                                                   Ref<IDocCondition>& condition) {
  condition = Build(event, "");
}

// Joins by AND the conditions of the fields that the context restricts under "$Layer." and the
// prefix. The prefix is empty for the layer itself and, for a referenced layer, the path to it,
// such as "Org.". The result is nil when no field is restricted.
Ref<IDocCondition> TLayerFieldsConditionController::Build(const Ref<IConditionEvent>& event,
                                                          const std::string& prefix) {
  Ref<ILayer> layer = SenderLayer(event, "TLayerFieldsConditionController");
  if (!layer) return nullptr;
  Ref<ILayerDescription> description = layer->GetDescription();
  if (!description) return nullptr;
  Ref<IVariables> context = event->Get_Context();
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  // A context restricts few of the layer's fields, if any: the names it holds under the prefix
  // are read once (folded, as its look-ups compare them) instead of asking it for every field of
  // the layer, which was most of building a detail's restriction. A context of another kind is
  // asked field by field.
  std::optional<std::unordered_set<std::string>> named;
  if (auto* vars = dynamic_cast<TVariables*>(context.get())) {
    named.emplace();
    // With an empty prefix "$Layer.Sum" leaves "sum", which matches a field by its folded name.
    // "$Layer.Sum.Ограничение" leaves "sum.ограничение", which is harmless because it is just
    // looked up among the field names.
    const std::string head = Text::FoldCase("$Layer." + prefix);
    for (int i = 0, n = vars->Count(); i < n; ++i) {
      std::string name = Text::FoldCase(vars->GetName(i));
      if (name.size() > head.size() && name.compare(0, head.size(), head) == 0)
        named->insert(name.substr(head.size()));
    }
  }
  // The cursor of the fields description moves while conditions are built; remember names.
  std::vector<std::string> names;
  for (const auto& [name, folded] : *FieldNamesOf(fields))
    if (!named || named->count(folded)) names.push_back(name);
  Ref<IDocCondition> condition;
  for (const std::string& name : names) {
    // Find puts the cursor on the field that FieldCondition reads. It has to be repeated for each
    // name, since a nested Build over the same description may have moved the cursor.
    if (!ParamIsSet(context, "$Layer." + prefix + name) || !fields->Find(name)) continue;
    Ref<IDocCondition> cond = FieldCondition(layer, *fields, event, prefix);
    if (cond && Text::SameText(name, "FacialAccCls")) cond = OrFieldIsNull(cond, "FacialAccCls");
    condition = Combine(14, condition, cond);
  }
  return condition;
}

// Builds the condition of the field under the cursor. It settles the operation first, then
// converts the value to suit it, then makes the operands. Name, type and mask are copied at the
// start because a nested Build may move the cursor. Nil means that the field adds nothing for this
// flag.
Ref<IDocCondition> TLayerFieldsConditionController::FieldCondition(
    const Ref<ILayer>& layer, ILayerFieldsDescription& field, const Ref<IConditionEvent>& event,
    const std::string& prefix) {
  const Ref<IVariables> context = event->Get_Context();
  const uint8_t flag = event->Get_Flag();
  const std::string name = field.FieldName();
  const std::string operandName = prefix + name;
  const std::string param = "$Layer." + operandName;
  const int type = field.FieldType();
  const std::string mask = field.Mask();
  if (type == 13 || type == 14) {
    const Variant value = context->GetValue(param);
    Ref<IVariables> nested =
        value.IsInterface() ? Supports<IVariables>(value.AsInterface()) : Ref<IVariables>();
    if (nested) {
      // Parameters for a referenced layer's fields restrict the select alone; for any other flag
      // they are passed over.
      if (flag != 1) return nullptr;
      Ref<ILayer> referenced;
      if (const auto& resolve = ReferencedLayerResolver())
        referenced = resolve(layer, name, type, field.RawClsName());
      // Without a resolver, or when it finds no layer, the nested event has no sender and Build
      // raises an error instead of dropping the restriction.
      auto sub = MakeRef<TConditionEvent>(
          referenced ? Ref<IInterface>(referenced) : Ref<IInterface>(), nested, flag);
      // The nested set must name its parameters by the full path. For a field Org it holds
      // "$Layer.Org.Name", and the condition is put on the operand "Org.Name".
      return Build(Ref<IConditionEvent>(sub), operandName + ".");
    }
    // A plain value on a reference restricts by what the field holds (the ID of its record) like
    // any stored field; a detail holds nothing to compare and an object is no value: neither
    // may pass unnoticed as if the restriction had been applied.
    if (type == 14 || value.IsInterface()) {
      Ref<ILayerDescription> description = layer->GetDescription();
      throw EBaseException("TLayerFieldsConditionController.GetFieldCondition: поле " + name +
                           " слоя \"" + (description ? description->Alias() : std::string()) +
                           "\" ограничивается только набором параметров полей слоя, на который "
                           "оно ссылается");
    }
  }
  // Outside memory a field is compared just when its role is 0 to 2 and its database name is a
  // single one; a name with a comma gives no condition. With flag 0 this test is skipped.
  if (flag != 0 && !(field.FieldRole() >= 0 && field.FieldRole() <= 2 &&
                     field.DBName().find(',') == std::string::npos))
    return nullptr;

  // The default operation when the context names none: a range for types 6 and 22 whose mask has a
  // dot, a list for type 8, equality otherwise.
  int operation = 1;
  if (type == 6 || type == 22)
    operation = mask.find('.') != std::string::npos ? 8 : 1;
  else if (type == 8)
    operation = 6;
  bool negate = false;
  const std::string opParam = param + ".Ограничение";
  if (ParamIsSet(context, opParam)) {
    std::string text = Text::Trim(context->GetValue(opParam).AsString());
    // "NOT IN" gives the list operation with the result negated, and "NOT" alone negates the
    // default operation. "NULL" ignores the value, yet the parameter itself must still be set, or
    // Build would not have come here.
    if (Text::StartsText("NOT", text)) {
      negate = true;
      text = Text::Trim(text.substr(3));
    }
    if (!text.empty()) operation = FieldConditionOperation(text);
  }

  Variant value = context->GetValue(param);
  // A list is left as written, since its items are split below. For a range the conversion runs in
  // list mode, so that both ends are converted.
  if (operation != 6) value = ConvertFilterValue(value, type, mask, operation == 8);
  // In memory (flag 0) STARTING and CONTAINING stay what they are: the condition library writes
  // them as a LIKE of the value followed by "*" (and preceded by one for CONTAINING) whose own
  // wildcard characters are escaped, so the value matches only itself, as on the server.

  Ref<IDocCondition> result;
  if (operation == 6) {
    // A list of whole numbers on a field that holds no text is one IN in memory as well: the
    // same condition as the select's, so that the rows the select kept need no second pass, and
    // a compiled IN over constants finds a value by a search instead of by one equality after
    // another (thousands of them for the details of thousands of headers read together).
    const bool wholeNumbers = [&] {
      if (flag == 1 || Ulayerconst::IsStringFieldType(type) || !value.IsString()) return false;
      // A column that loads as text compares a text with the items, not a number.
      if (Ref<TStaticSet> data = layer->GetData(); data && data->Active())
        if (const TField* loaded = data->FindField(name);
            loaded && loaded->Sector() && IsTextKind(loaded->Sector()->Kind()))
          return false;
      const std::vector<std::string> items = Text::CommaTextSplit(value.AsString());
      if (items.empty()) return false;
      for (const std::string& item : items) {
        int64_t number = 0;
        // The number must print back as the same text: "7" passes, while "007" reads as 7, prints
        // as "7" and sends the list to the item-by-item comparison, where its spelling is kept.
        if (!TryStrToInt64(item, number) || std::to_string(number) != item) return false;
      }
      return true;
    }();
    if (flag == 1 || wholeNumbers) {
      // One IN over the whole list: the condition library binds a short list value by value and
      // hands a long one to the server as one list parameter (or splits it as the server
      // needs). The items of a text field stay texts, so that the server compares them as texts.
      Variant items = value;
      if (Ulayerconst::IsStringFieldType(type)) {
        std::vector<Variant> texts;
        for (const std::string& item : Text::CommaTextSplit(value.AsString()))
          texts.emplace_back(item);
        items = Variant::ArrayOf(texts);
      }
      result = Make(6, {FieldOp(operandName), ValueOp(items)});
    } else {
      // In memory: the items' equalities joined by OR.
      std::vector<Ref<IDocCondition>> equalities;
      for (const std::string& item : Text::CommaTextSplit(value.AsString()))
        equalities.push_back(Make(1, {FieldOp(operandName), ValueOp(Variant(item))}));
      // The order of the items is kept, and a thousand of them nest about ten levels deep.
      result = CombineBalanced(13, std::move(equalities));
    }
  } else {
    // A code with a "_" wildcard has no first and last value, so the range becomes a LIKE over the
    // text.
    if (operation == 8 && (type == 6 || type == 22) &&
        value.AsString().find('_') != std::string::npos)
      operation = 7;
    if (operation == 8) {
      Variant low, high;
      if (type == 6) {
        // The range starts at the code itself and ends at the value derived from the same code and
        // the mask, so the caller gives one code and not two ends.
        const long long code = value.AsInt64();
        low = Variant(code);
        high = Variant(static_cast<long long>(Uclsprocs::UpLastNullsClsVal(code, mask)));
      } else if (type == 22) {
        low = value;
        high = Variant(Uclsprocs::UpLastNullsClsStr(value.AsString(), mask));
      } else {
        const std::string text = value.AsString();
        // Other types need both ends in the value: "5,10" gives 5 and 10, and a value without a
        // comma raises an error.
        const size_t comma = text.find(',');
        const std::string prefix =
            "TLayerFieldsConditionController.GetFieldCondition: невозможно получить ";
        if (comma == std::string::npos)
          throw EBaseException(prefix + "первое значение для ограничения по диапазону для поля " +
                               name);
        low = Variant(text.substr(0, comma));
        high = Variant(text.substr(comma + 1));
      }
      result = Make(8, {FieldOp(operandName), ValueOp(low), ValueOp(high)});
    } else if (operation == 11) {
      result = Make(11, {FieldOp(operandName)});
    } else {
      result = Make(operation, {FieldOp(operandName), ValueOp(value)});
    }
  }
  // The negation wraps the finished condition, so it covers a whole list or range and not its
  // single parts.
  if (negate && result) result = Make(15, {Ref<IInterface>(result)});
  return result;
}

// ---- States and dates -------------------------------------------------------------------------

namespace {

Ref<IDocCondition> IsNull(const std::string& field, bool notNull = false) {
  return Make(notNull ? 12 : 11, {FieldOp(field)});
}

// Both ends give a range, the start alone gives ">=", the end alone gives "<=", and neither gives
// nil. The given dates themselves belong to the period in each case.
Ref<IDocCondition> DateRangeCondition(const Ref<IVariables>& context, const std::string& field) {
  const bool hasStart = ParamIsSet(context, "НачальнаяДата");
  const bool hasEnd = ParamIsSet(context, "КонечнаяДата");
  auto date = [&](const char* name) {
    return Vmdateutils::StringToDateEx(Text::Trim(context->GetValue(name).AsString()));
  };
  if (hasStart && hasEnd)
    return Make(8, {FieldOp(field), ValueOp(date("НачальнаяДата")), ValueOp(date("КонечнаяДата"))});
  if (hasStart) return Make(3, {FieldOp(field), ValueOp(date("НачальнаяДата"))});
  if (hasEnd) return Make(5, {FieldOp(field), ValueOp(date("КонечнаяДата"))});
  return nullptr;
}

}  // namespace

// Yields "DocStateRef is null OR (date AND state)", so rows without a document state pass whatever
// the state and period ask for. With neither a date nor a state part there is no condition at all.
void TStateConditionController::GetCondition(const Ref<IConditionEvent>& event,
                                             Ref<IDocCondition>& condition) {
  condition = nullptr;
  Ref<IVariables> context = event->Get_Context();
  Ref<IDocCondition> state;
  int s = 0;
  if (GetIntParam(context, "$Layer.Сотояние", s)) {
    switch (s) {
      // State 1 asks for a filled AcceptDate, 2 for an empty RejectDate, 3 for both dates empty
      // and 4 for a filled RejectDate. Other numbers add no state condition.
      case 1:
        state = IsNull("AcceptDate", true);
        break;
      case 2:
        state = IsNull("RejectDate");
        break;
      case 3:
        state = Combine(14, IsNull("RejectDate"), IsNull("AcceptDate"));
        break;
      case 4:
        state = IsNull("RejectDate", true);
        break;
      default:
        break;
    }
  }
  int rejected = 0;
  // Consulted when the state gave no condition. The parameter must be set and equal 0; leaving it
  // out does not exclude rejected documents.
  if (!state && GetIntParam(context, "Задачи.ВыбиратьОтклоненные", rejected) && rejected == 0)
    state = IsNull("RejectDate");
  Ref<IDocCondition> date;
  int kind = 0;
  if (GetIntParam(context, "ТипДатыУнивер", kind)) {
    // The kind picks the date that the period applies to: -4 RejectDate, 4 AcceptDate. Any other
    // kind drops the period, while a missing kind means AcceptDate.
    if (kind == -4)
      date = DateRangeCondition(context, "RejectDate");
    else if (kind == 4)
      date = DateRangeCondition(context, "AcceptDate");
  } else {
    date = DateRangeCondition(context, "AcceptDate");
  }
  Ref<IDocCondition> combined = Combine(14, date, state);
  if (combined) condition = Combine(13, IsNull("DocStateRef"), combined);
}

void TStatesGetTaskCondition::GetCondition(const Ref<IConditionEvent>& event,
                                           Ref<IDocCondition>& condition) {
  condition = nullptr;
  Ref<IVariables> context = event->Get_Context();
  if (!ParamIsSet(context, "КодыСостояний")) return;
  // Each whole number adds one equality by OR: "1, x, 3" gives DOCSTATEREF = 1 or DOCSTATEREF = 3.
  // Items that are not fully a number are skipped.
  for (const std::string& item :
       Text::CommaTextSplit(context->GetValue("КодыСостояний").AsString())) {
    const std::string text = Text::Trim(item);
    size_t used = 0;
    int code = 0;
    try {
      code = std::stoi(text, &used);
    } catch (const std::exception&) {
      continue;
    }
    if (used != text.size()) continue;
    condition = Combine(13, condition, Make(1, {FieldOp("DOCSTATEREF"), ValueOp(code)}));
  }
}

// Applies to the select alone, and when the parameter equals 1.
void TDateOpenConditionController::GetCondition(const Ref<IConditionEvent>& event,
                                                Ref<IDocCondition>& condition) {
  condition = nullptr;
  int open = 0;
  if (!GetIntParam(event->Get_Context(), "$Layer.ВыбратьНезакрытые", open) || open != 1 ||
      event->Get_Flag() != 1)
    return;
  const int today = Vmdateutils::DateEx();
  // Keeps rows opened today or earlier and closed after today, where an empty date counts as no
  // limit. A row whose DateClose is today is already left out, because that comparison is strict.
  condition = Make(14, {Ref<IInterface>(Combine(13, Make(5, {FieldOp("DateOpen"), ValueOp(today)}),
                                                IsNull("DateOpen"))),
                        Ref<IInterface>(Combine(13, Make(2, {FieldOp("DateClose"), ValueOp(today)}),
                                                IsNull("DateClose")))});
}

void TDummyDeleteConditionController::GetCondition(const Ref<IConditionEvent>& event,
                                                   Ref<IDocCondition>& condition) {
  condition = nullptr;
  Ref<ILayer> layer = SenderLayer(event, "TDummyDeleteConditionController");
  // Three things must hold before the column is mentioned: the layer deletes logically, its table
  // is one of a layer data class, and the table is not CalcData.
  if (!layer || !layer->GetLogicalDelete()) return;
  Ref<ILayerDescription> description = layer->GetDescription();
  if (!description) return;
  const std::string table = description->TableName();
  if (!Ulayeritf::IsTableOfLayerDataClass(table) || Text::SameText(table, "CalcData")) return;
  condition = ConditionConstructor()->ParseCondition("IsDeleted <> 1");
}

// Takes a ready condition from the context's "Condition", given as text or as a condition object.
// A missing, cleared or blank value restricts nothing, and a value of another kind raises an
// error.
void TUserConditionController::GetCondition(const Ref<IConditionEvent>& event,
                                            Ref<IDocCondition>& condition) {
  condition = nullptr;
  Ref<IVariables> context = event->Get_Context();
  if (!context || !context->Exists("Condition")) return;
  const Variant value = context->GetValue("Condition");
  if (value.IsClear()) return;
  if (value.IsString()) {
    const std::string text = Text::Trim(value.AsString());
    if (!text.empty()) condition = ConditionConstructor()->ParseCondition(text);
    return;
  }
  if (value.IsInterface()) {
    Ref<IDocCondition> given = Supports<IDocCondition>(value.AsInterface());
    if (!given)
      throw EBaseException("TBaseConditionController.GetCondition: pnCondition <> IDocCondition");
    // The given condition is parsed anew from its text, so the result is built by this code's
    // constructor and is not the object held by the context.
    condition = ConditionConstructor()->ParseCondition(given->Get_Text());
    return;
  }
  throw EBaseException("TBaseConditionController.GetCondition: pnCondition - неизвестный тип");
}

// Joins by AND the filters described for this layer in the entity list. An entry counts when its
// alias matches without regard to case and its filter kind equals the event's flag, so filters for
// the select and for memory are separate entries.
void TConstantConditionController::GetCondition(const Ref<IConditionEvent>& event,
                                                Ref<IDocCondition>& condition) {
  condition = nullptr;
  Ref<ILayer> layer = SenderLayer(event, "TConstantConditionController");
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  if (!description) return;
  const std::string alias = Text::UpperCase(description->Alias());
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) return;
  Ref<TLayerEntityList> list =
      manager->GetEntityList("Платформа.Слои.ОписаниеПостоянныхОграничений");
  if (!list) return;
  const int count = list->Size();
  for (int i = 0; i < count; ++i) {
    Ref<IEntity> entity = Supports<IEntity>(list->Get(i));
    if (!entity) continue;
    Variant layerAlias, kind, filter;
    entity->GetFieldValue("АлиасСлоя", layerAlias);
    entity->GetFieldValue("ТипФильтра", kind);
    if (Text::UpperCase(layerAlias.AsString()) != alias) continue;
    if (kind.IsClear() || kind.AsInteger() != event->Get_Flag()) continue;
    entity->GetFieldValue("Фильтр", filter);
    try {
      condition = Combine(14, condition, ConditionConstructor()->ParseCondition(filter.AsString()));
    } catch (const std::exception&) {
      // A filter that cannot be parsed stops the building with the alias and the text in the
      // message; skipping it would show rows that the entry is meant to hide.
      throw EBaseException("Ошибка в строке постоянного ограничения для слоя " +
                           layerAlias.AsString() + ": неверный синтаксис: " + filter.AsString());
    }
  }
}

void TBudgetConditionController::GetCondition(const Ref<IConditionEvent>& event,
                                              Ref<IDocCondition>& condition) {
  condition = nullptr;
  // Unlike the controllers that use SenderLayer, this one restricts nothing, without an error,
  // when there is no sender.
  Ref<ILayer> layer = Supports<ILayer>(event->Get_Sender());
  if (!layer) return;
  const int budget = GetLayerBudget(layer);
  if (budget == -1) return;
  // Below 1 there is no budget of its own to compare with: rows with no budget, with 0 or with the
  // outer budget are kept. If the outer budget is not set, no condition is made.
  if (budget < 1) {
    const std::string outer =
        Text::Trim(Uglobalvars::SystemProperties()->Get("Платформа.ТекущийБюджетВнешнийИД", ""));
    if (outer.empty()) return;
    condition = Combine(13, IsNull("BUDGETREF"),
                        Make(6, {FieldOp("BUDGETREF"), ValueOp("\"0\",\"" + outer + "\"")}));
  } else {
    // Rows of budget 0 are kept beside those of the chosen budget: 5 gives BUDGETREF = 5 or
    // BUDGETREF = 0.
    condition = Combine(13, Make(1, {FieldOp("BUDGETREF"), ValueOp(budget)}),
                        Make(1, {FieldOp("BUDGETREF"), ValueOp(0)}));
  }
  Ref<ILayerDescription> description = layer->GetDescription();
  // The layer of version descriptions gets an extra way in: rows whose "АлиасСлоя" is among the
  // multi-version aliases pass whatever their budget.
  if (!description || description->Alias() != "Платформа.Версионность.ОписаниеВерсий") return;
  const std::vector<std::string>& aliases = GetMultiVersionLayerAliases(layer);
  if (aliases.empty()) return;
  // Each alias is a bound item of the list, whatever characters it holds.
  std::vector<Variant> items(aliases.begin(), aliases.end());
  condition = Combine(13, condition,
                      Make(6, {FieldOp("АлиасСлоя"), ValueOp(Variant::ArrayOf(std::move(items)))}));
}

// The aliases are read at the first request and kept in this controller, an empty list included. A
// reader installed after that is not asked by the same controller, so it must be set beforehand.
const std::vector<std::string>& TBudgetConditionController::GetMultiVersionLayerAliases(
    const Ref<ILayer>& layer) {
  if (!multiVersionAliases_) {
    const auto& reader = MultiVersionAliasesReader();
    multiVersionAliases_ = reader ? reader(layer) : std::vector<std::string>();
  }
  return *multiVersionAliases_;
}

// Writes the layer's budget into "BudgetRef" of its data. A missing layer is an error, and a
// budget of 0 or below leaves the field as it is.
void TBudgetInitController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params ? params->Get_AsItf<ILayer>("Слой") : nullptr;
  if (!layer) throw EBaseException("TBudgetInitController.Perform: Params[Слой] = nil");
  const int budget = GetLayerBudget(layer);
  if (budget <= 0) return;
  // The largest int marks that no current budget was chosen, and it is stopped here before it
  // could be stored as a budget.
  if (budget == 2147483647) throw EBaseException("Не выбран текущий бюджет!");
  layer->GetData()->FieldByName("BudgetRef")->SetAsInteger(budget);
}

namespace Ulayerconditions {

// Hands back the previous reader so that the caller can put it back later. An empty reader is
// accepted and gives an empty list of aliases.
TMultiVersionAliasesReader SetMultiVersionAliasesReader(TMultiVersionAliasesReader reader) {
  TMultiVersionAliasesReader previous = std::move(MultiVersionAliasesReader());
  MultiVersionAliasesReader() = std::move(reader);
  return previous;
}

// Replaces the resolver used for nested restrictions and returns the former one for restoring.
TReferencedLayerResolver SetReferencedLayerResolver(TReferencedLayerResolver resolver) {
  TReferencedLayerResolver previous = std::move(ReferencedLayerResolver());
  ReferencedLayerResolver() = std::move(resolver);
  return previous;
}

namespace {
//! The condition controller classes, registered in the root under their class names.
const std::vector<ClassRef>& ConditionControllerClasses() {
  // Both the registration and the list of names walk this list, so a class added here is
  // registered and reported together.
  static const std::vector<ClassRef> classes = {
      TLayerFieldsConditionController::StaticClass(), TStateConditionController::StaticClass(),
      TStatesGetTaskCondition::StaticClass(),         TDateOpenConditionController::StaticClass(),
      TDummyDeleteConditionController::StaticClass(), TUserConditionController::StaticClass(),
      TBudgetConditionController::StaticClass(),      TBudgetInitController::StaticClass(),
      TConstantConditionController::StaticClass(),
  };
  return classes;
}
}  // namespace

void RegisterLayerConditionControllers() {
  auto registry = Uglobalvars::ObjectFactory();
  // The class name is the key in the root of the factory, so renaming a class changes the name it
  // is looked up by.
  for (ClassRef cls : ConditionControllerClasses()) registry->RegisterClass(cls->ClassName(), cls);
}

TRegisteredNames LayerConditionControllerNames() {
  TRegisteredNames names;
  for (ClassRef cls : ConditionControllerClasses()) names.push_back({"", cls->ClassName()});
  return names;
}

}  // namespace Ulayerconditions
