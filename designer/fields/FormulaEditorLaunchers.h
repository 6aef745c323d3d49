// The controllers of the designer that open the formula editors built in dialogs over the
// current field row of a field-description layer: the conditional-group editor and the fetch
// editor "Получить данные из слоя".
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! 23. "Платформа.Слои.Интерфейс.ПоказатьРедакторУсловныхГруппировок": "Слой" (required: the
//! field-description layer). Shows the conditional-group editor over the current row's "Формула";
//! on "Принять" a text that differs from the stored one is written into "Формула" and posted.
class TShowFormConventionalGroupController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowFormConventionalGroupController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Интерфейс.ПоказатьРедакторУсловныхГруппировок";
  void Perform(const Ref<IParamValues>& params) override;
};

//! 25. "Платформа.Слои.Интерфейс.ПоказатьРедакторВзятьИз": "Слой" (required: the
//! field-description layer). Shows "Получить данные из слоя" over the current field row with the
//! host project of the layers manager, the designer's columns (ИмяПоля, Формула, РольПоля and the
//! roles of Ufetchdialog::DesignerColumns) and the row's "СлойАлиас"; the formulas it writes stay
//! in the layer's rows, unsaved.
class TShowFormGetInController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowFormGetInController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.Интерфейс.ПоказатьРедакторВзятьИз";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Uformulaeditors {
//! A field's formula as the fetch editor reads it, one part a line: "Слой-источник", "Поле
//! источника" (or "Сопоставление полей" of a single-line formula), "Ключи", "Вставка" ("да" or
//! "нет"), "Фильтр" and, single-line only, "Приоритет"; "Не формула ВзятьИз" for another text.
//! A priority that is no integer raises the conversion error.
std::string DescribeFetchFormula(const std::string& formula);
//! A field's formula as the conditional-group editor reads it: the tree as IF/THEN/ELSE lines,
//! or "Не удалось визуализировать текущую формулу".
std::string DescribeGroupFormula(const std::string& formula);
}  // namespace Uformulaeditors
