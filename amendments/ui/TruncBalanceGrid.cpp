#include "amendments/ui/TruncBalanceGrid.h"

#include <QAbstractButton>
#include <QWidget>
#include <cstdio>

#include "amendments/tables/TruncBalanceModel.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/CoolGrid.h"

namespace {

//! The control of a view parameter; raises naming the parameter when it holds none.
QWidget* ControlOf(const Ref<IParamValues>& params, const char* name, const char* controller) {
  Ref<IViewControl> view = params->Get_AsItf<IViewControl>(name);
  QWidget* control = view ? view->GetControl() : nullptr;
  if (!control)
    throw EBaseException(std::string(controller) + ": в параметре \"" + name +
                         "\" нет представления элемента управления");
  return control;
}

TCoolGrid* GridOf(const Ref<IParamValues>& params, const char* controller) {
  auto* grid = qobject_cast<TCoolGrid*>(ControlOf(params, "Грид", controller));
  if (!grid) throw EBaseException(std::string(controller) + ": \"Грид\" не грид");
  return grid;
}

//! The header columns of a basis grid and the column of each amount field they stand over.
struct THeader {
  const char* Name;
  const char* Format;
};
constexpr THeader kHeaders[] = {
    {"Заголовок1", "%s"},
    {"ИзменениеСуммы", "%sUpd"},
    {"КонечнаяСумма", "%sEnd"},
    {"РаспредСумма", "%sDist"},
    {"НеРаспредСумма", "%sNotDist"},
    {"КонечнаяСуммаДо", "%sEndBefore"},
    {"КонечнаяСуммаПосле", "%sEndAfter"},
    {"ИзменениеСуммыДо", "%sUpdBefore"},
    {"ИзменениеСуммыПосле", "%sUpdAfter"},
};

//! A money value with two decimals and groups of thousands ("0.00," of the amounts).
std::string MoneyText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string digits = text;
  const size_t point = digits.find('.');
  std::string whole = digits.substr(0, point), grouped;
  const bool negative = !whole.empty() && whole[0] == '-';
  if (negative) whole.erase(0, 1);
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ' ';
    grouped += whole[i];
  }
  return (negative ? "-" : "") + grouped + "," + digits.substr(point + 1);
}

}  // namespace

namespace Utruncbalancegrid {

void RemainderCellParams(TStaticSet& data, TGridColumn& column, TGridCellParams& params) {
  params.Background = clBtnFace;
  if (!Text::SameText(column.FieldName(), "Остаток")) return;
  TField* field = data.FindField("Остаток");
  const double value = field && !field->IsNull() ? field->AsFloat() : 0;
  params.FontColor = value >= 0 ? kGreen : kRed;
}

void Register() {
  // Before the program's start-up has made the registry of controllers (a program that links the
  // windows instead of loading them) there is nowhere to register: it registers them itself once
  // started.
  Ref<IDynamicObjectFactory> controllers;
  try {
    controllers = Uglobalvars::ChildFactory(Ucontrollersitf::ControllersFactoryName);
  } catch (const EClassNotSupported&) {
    return;
  }
  Ref<IClassRegistrator> registrator = controllers->Registrator();
  registrator->RegisterInstance(TPrepareBalanceGridController::RegisteredName,
                                Ref<IController>(MakeRef<TPrepareBalanceGridController>()));
  registrator->RegisterInstance(TPrepareBasisGridController::RegisteredName,
                                Ref<IController>(MakeRef<TPrepareBasisGridController>()));
  registrator->RegisterInstance(TShowHiddenBalanceTableController::RegisteredName,
                                Ref<IController>(MakeRef<TShowHiddenBalanceTableController>()));
}

}  // namespace Utruncbalancegrid

void TPrepareBalanceGridController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид"});
  TCoolGrid* grid = GridOf(params, "TPrepareBalanceGridController");
  Ref<TStaticSet> data = grid->DataSet();
  if (!data) return;
  if (TGridColumn* column = grid->Columns()->FindByFieldName("Остаток"))
    column->OnGetCellParams = [data](TGridColumn& at, TGridCellParams& cell) {
      Utruncbalancegrid::RemainderCellParams(*data, at, cell);
    };
  grid->viewport()->update();
}

void TPrepareBasisGridController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Грид"});
  TCoolGrid* grid = GridOf(params, "TPrepareBasisGridController");
  Ref<TGridColumns> columns = grid->Columns();
  Ref<TStaticSet> data = grid->DataSet();
  if (!columns || !data) return;
  // The title sort option goes from every column: the group headers stand over their columns.
  for (int i = 0; i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    column.SetTitleOptions(column.TitleOptions() & ~uint32_t(gtoEllipsis));
  }
  for (const THeader& header : kHeaders) {
    if (!data->FindField(header.Name)) continue;
    TGridColumn* column = columns->FindByFieldName(header.Name);
    if (!column) continue;
    column->SetTitleOptions((column->TitleOptions() & ~uint32_t(gtoEllipsis)) | gtoWordWrap);
    // A header stands over its columns; the current request's change shows its own cells.
    column->SetTitleCollapsed(!Text::SameText(header.Name, "ИзменениеСуммы"));
    if (Text::SameText(header.Name, "Заголовок1")) column->SetAlignment(gaRightJustify);
    const std::string format = header.Format;
    Ref<TGridColumns> owner = columns;
    // The hint: per amount of the three years, the current row's value of the header's column
    // when the grid shows that amount, one line each.
    column->OnGetHint = [format, owner, data](TGridColumn&, std::string& hint) {
      const Ref<TStaticSet>& rows = data;
      hint.clear();
      const char* amounts[] = {"Сумма", "Сумма1", "Сумма2"};
      for (int a = 0; a < 3; ++a) {
        const std::string name = Text::StringReplace(format, "%s", amounts[a]);
        TField* field = rows ? rows->FindField(name) : nullptr;
        std::string line;
        if (owner->FindByFieldName(amounts[a]) && field)
          line = MoneyText(field->IsNull() ? 0 : field->AsFloat());
        hint += line + (a < 2 ? "\r\n" : "");
      }
    };
  }
  // The change columns: grey where they are not edited, red where they take something away.
  for (int i = 0; i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    const std::string name = column.FieldName();
    const bool change = name.size() > 3 && (name.find("Upd") != std::string::npos ||
                                            name.find("Dist") != std::string::npos);
    if (!change || column.OnGetCellParams) continue;
    column.OnGetCellParams = [data](TGridColumn& at, TGridCellParams& cell) {
      if (!(at.Options() & gcoEditing) || (at.Options() & gcoReadOnly)) cell.Background = clBtnFace;
      TField* field = data->FindField(at.FieldName());
      if (field && !field->IsNull() && field->AsFloat() < 0) cell.FontColor = 0x0000FF;
    };
  }
  grid->viewport()->update();
}

void TShowHiddenBalanceTableController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Кнопка", "Представление"});
  auto* button = qobject_cast<QAbstractButton*>(
      ControlOf(params, "Кнопка", "TShowHiddenBalanceTableController"));
  QWidget* shown = ControlOf(params, "Представление", "TShowHiddenBalanceTableController");
  if (!button) throw EBaseException("TShowHiddenBalanceTableController: \"Кнопка\" не кнопка");
  shown->setVisible(button->isChecked() || button->isDown());
}
