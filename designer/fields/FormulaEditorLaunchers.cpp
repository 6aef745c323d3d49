/*
 * Opens two modal editors over the field row the designer stands on and renders the same formulas
 * as plain text. The two launchers divide the work differently: the group editor gets a copy of
 * the text and the launcher writes the result back, while the fetch dialog receives the data set
 * itself together with the column names it works on. The text functions call the formula readers
 * directly and need neither a layer nor a dialog.
 */
#include "designer/fields/FormulaEditorLaunchers.h"

#include "designer/fields/DescriptionChecks.h"
#include "designer/formulas/ConventionalGroup.h"
#include "designer/formulas/FetchFormula.h"
#include "designer/formulas/FetchFormulaDialog.h"
#include "designer/formulas/FormulaGetInDialog.h"
#include "designer/formulas/GroupFormulaDialog.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

void TShowFormConventionalGroupController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  // An empty set has no current row to take a formula from, so the launcher leaves silently
  // instead of showing an editor.
  if (!data || !data->Active() || data->IsEmpty()) return;
  TField* formula = data->FieldByName("Формула");
  const std::string before = formula->IsNull() ? std::string() : formula->AsString();
  Ref<IGroupFormulaDialog> editor = Udescriptionchecks::MakeDialog<IGroupFormulaDialog>(
      *this, Ugroupformula::kGroupFormulaDialogClass);
  std::string after = before;
  if (!editor->Edit(before, after) || after == before) return;
  // A row already being edited or inserted keeps its pending values. The Post below then stores
  // those values together with the formula.
  if (data->State() != dsEdit && data->State() != dsInsert) data->Edit();
  formula->SetAsString(after);
  data->Post();
}

void TShowFormGetInController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data || !data->Active()) return;
  TLayersManager* manager = layer->GetLayersManager();
  // The layer's own manager wins and the global one is the fallback. One of them must exist,
  // because the dialog needs its project.
  if (!manager) manager = GetLayersManager();
  if (!manager) throw EBaseException(ClassName(), "нет менеджера слоев", "Perform");
  // FindField lets the column be absent; an absent or null alias reaches the dialog as "".
  TField* alias = data->FindField("СлойАлиас");
  const Ufetchdialog::TFieldColumns& columns = Ufetchdialog::DesignerColumns();
  Ref<IFormulaGetInDialog> dialog = Udescriptionchecks::MakeDialog<IFormulaGetInDialog>(
      *this, Uformulagetin::kFormulaGetInDialogClass);
  dialog->Execute(manager->GetProject(), data, alias && !alias->IsNull() ? alias->AsString() : "",
                  columns.Name, columns.Formula, columns.Role, columns.Roles);
}

namespace Uformulaeditors {

std::string DescribeFetchFormula(const std::string& formula) {
  const std::optional<Ufetchformula::TFetchFormula> parts =
      Ufetchformula::ReadFetchFormula(formula);
  if (!parts) return "Не формула ВзятьИз\n";
  std::string out = "Слой-источник: " + parts->SourceLayer + "\n";
  out +=
      (parts->SingleLine() ? "Сопоставление полей: " : "Поле источника: ") + parts->Source + "\n";
  out += "Ключи: " + parts->Keys + "\n";
  out += std::string("Вставка: ") + (parts->Insert ? "да" : "нет") + "\n";
  out += "Фильтр: " + parts->Filter + "\n";
  if (parts->SingleLine()) out += "Приоритет: " + std::to_string(parts->Priority) + "\n";
  return out;
}

std::string DescribeGroupFormula(const std::string& formula) {
  Uconventionalgroup::TIFStructManager manager;
  if (!manager.Read(formula)) return std::string(Ugroupformula::kCannotShow) + "\n";
  return Uconventionalgroup::DescribeTree(manager);
}

}  // namespace Uformulaeditors
