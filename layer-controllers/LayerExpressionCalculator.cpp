/*
 * Evaluates one expression in two passes over the same identifier list. Compiling binds each name
 * to a constant or to a field of the layer's data and fixes its kind; calculating then asks for
 * the values, which a second callback reads from the current record. The field pointers stored by
 * the first pass are used by the second, so `data` stays referenced until the result is out.
 */
#include "layer-controllers/LayerExpressionCalculator.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Parsers.h"
#include "platform/dataset/StaticSet.h"

namespace {

//! Tag of an identifier that is a constant (its value in Number at compile time).
constexpr intptr_t kConstant = 1;

//! The constants that are no field: their index is their value.
int ConstantIndex(const std::string& name) {
  if (Text::SameText(name, "FALSE")) return 0;
  if (Text::SameText(name, "TRUE")) return 1;
  return -1;
}

}  // namespace

void TLayerExpressionCalculator::Calculate(const std::string& expression, Variant& value) {
  Ref<TStaticSet> data = layer_ ? layer_->GetData() : nullptr;
  auto list = Parsers::CreateExpressionList(
      expression, [&data](Parsers::TExprIdentifier& r, const std::string& name) {
        // Constants are tried before fields, so a field named "true" in any letter case cannot be
        // reached from an expression.
        if (const int constant = ConstantIndex(name); constant >= 0) {
          r.Kind = Parsers::ekNumber;
          r.Tag = kConstant;
          r.Number = constant;
          return;
        }
        // Without a data set every field name raises the error below, while an expression made of
        // constants alone still calculates.
        TField* field = data ? data->FindField(name) : nullptr;
        if (!field)
          throw EBaseException(
              "TLayerExpressionCalculator: Ошибка вычисления выражения: поле с именем " + name +
              " не найдено в слое");
        r.UserData = field;
        if (IsTextDataType(field->DataType()))
          r.Kind = Parsers::ekString;
        else if (field->DataType() == ftBoolean)
          r.Kind = Parsers::ekBoolean;
        else
          r.Kind = Parsers::ekNumber;
      });
  const Parsers::TExprResult result =
      Parsers::CalcExpressionList(*list, [](Parsers::TExprIdentifier& r) {
        if (r.Tag == kConstant) {
          r.Number = Text::SameText(r.Name, "TRUE") ? 1 : 0;
          return;
        }
        const TField* field = static_cast<const TField*>(r.UserData);
        switch (r.Kind) {
          // The compile callback never assigns this kind, so it is tested ahead of the value kinds
          // and answers 1 or 0 whatever the field's type.
          case Parsers::ekNullTest:
            r.Number = field->IsNull() ? 1 : 0;
            break;
          case Parsers::ekString:
            r.Text = field->AsString();
            break;
          case Parsers::ekBoolean:
            r.Number = field->AsBoolean() ? 1 : 0;
            break;
          default:
            r.Number = field->AsFloat();
        }
      });
  if (result.Kind == Parsers::ekNumber)
    value = Variant(result.Number);
  else if (result.Kind == Parsers::ekString)
    value = Variant(result.Text);
  else
    value = Variant::Null();
}
