// The controllers that tie a layer to the grids and navigators showing it: connecting and
// detaching a grid (the users' column filters kept in the layer's context meanwhile), columns
// whose values a record copy leaves out, sorting, the control-result image of a record, column
// titles from the layer's context, repainting, the reset-filter button; and those that decorate
// a layer's grid: the values of chosen fields of the selected rows as one text, cell colours from
// the change status of a record, and the grid menu commands that copy and paste a record with its
// details. Stored interface metadata names them; they reach grids through the grid's face.
#pragma once

#include <string>

#include "platform/controls/CoolGridFace.h"
#include "platform/core/BaseObject.h"
#include "platform/core/Interface.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/LayerInterfaces.h"

namespace Ugridlayer {

//! The layer of a parameter (nil for a missing or null value); EInvalidCast for another object.
Ref<ILayer> LayerParam(const Ref<IParamValues>& params, const std::string& name);
//! The grid of a view parameter: nil when the value is null or the view's control is not a
//! grid; EInvalidCast when the value is no view.
Ref<ICoolGrid> ViewGrid(const Ref<IParamValues>& params, const std::string& name);

//! The selection-values text of rows: each row's values joined by `fieldSeparator`, the rows by
//! `rowSeparator`. A value holding either separator (when that is not empty), a blank or a double
//! quote is put in double quotes with its quotes doubled.
std::string SelectionValuesText(const std::vector<std::vector<std::string>>& rows,
                                const std::string& fieldSeparator, const std::string& rowSeparator);

//! The picture collection of the grid's tool buttons (the reset-filter button shows its first).
inline constexpr const char* kGridToolPictures = "%root%\\Ресурсы\\Наборы картинок\\Грид";

//! Background colours of the change statuses 1, 2, 3 and 5.
constexpr TColor kChangedColors[] = {0x009EEEEF, 0x0089EB7F, 0x0088AAF4, 0x004040FF};

}  // namespace Ugridlayer

#define QUILLON_GRID_LAYER_CONTROLLER(Class, Name)               \
  class Class : public TBaseObject, public virtual IController { \
   public:                                                       \
    QUILLON_CLASS(Class, TBaseObject)                            \
    static constexpr const char* RegisteredName = Name;          \
    void Perform(const Ref<IParamValues>& params) override;      \
  };

QUILLON_GRID_LAYER_CONTROLLER(TConnectGridToLayer, "Платформа.Слои.Грид.СвязатьСлойСГридом")
QUILLON_GRID_LAYER_CONTROLLER(TDisconnectGridFromLayer, "Платформа.Слои.Грид.ОтвязатьСлойОтГрида")
QUILLON_GRID_LAYER_CONTROLLER(TSetNoCopyGridColumn,
                              "Платформа.Интерфейсы.НастроитьНекопируемыеПоляИнтерфейса")
QUILLON_GRID_LAYER_CONTROLLER(TConnectNavigatorToLayer,
                              "Платформа.Представления.Навигатор.ПривязкаДанныхКСлою")
QUILLON_GRID_LAYER_CONTROLLER(TGridKeyMissionForLayer, "Платформа.Слои.Грид.ОбработкаДействияГрида")
QUILLON_GRID_LAYER_CONTROLLER(TSortDataInLayer, "Платформа.Слои.СортироватьДанные")
QUILLON_GRID_LAYER_CONTROLLER(TGetImageIndexForControlRecord,
                              "Платформа.Слои.Грид.ПолучениеИндексаКартинкиКонтроля")
QUILLON_GRID_LAYER_CONTROLLER(TRefreshParamsInGridColumnTitles,
                              "Платформа.Слои.Грид.ПодставитьКонстантыВЗаголовкиКолонок")
QUILLON_GRID_LAYER_CONTROLLER(TCoolGridRefreshView,
                              "Платформа.Представления.Грид.ОбновитьПредставление")
QUILLON_GRID_LAYER_CONTROLLER(TButtonResetFilter,
                              "Платформа.Представления.Грид.КнопкаСбросаФильтров")
QUILLON_GRID_LAYER_CONTROLLER(TButtonVisibleResetFilter,
                              "Платформа.Представления.Грид.ВидимостьКнопкиСбросаФильтраНаГриде")
QUILLON_GRID_LAYER_CONTROLLER(TGetSelectionValuesInGrid,
                              "Платформа.Слои.Грид.ПолучитьЗначенияПолейПоВыделеннымДокументам")

#undef QUILLON_GRID_LAYER_CONTROLLER

//! Colours the cells of a grid by the change status of their record ("_History_UpdateStatus")
//! while a layer from the grid's layer up its headers holds "$LayerDocChanges.Data". A new object
//! per use: it installs, per visible column, a cell handler that the column keeps (so it lives
//! with the grid). It holds the layer weakly: once the layer has ended, cells keep their colours.
class THighlightChangesInGrid : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(THighlightChangesInGrid, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Интерфейсы.ПодсветкаИзмененийВСлое";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The grid menu commands "Копировать запись с деталями" and "Вставить запись с деталями": they
//! fire "КопироватьДетали" and "ВставитьДетали" on the topmost header of the layer. The items are
//! those of "Меню" when given (a context menu's view), else of the grid's own menu. A new object
//! per use; the menu items keep the newest one of their menu.
class TGridCopyDetailHandler : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGridCopyDetailHandler, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kDetailCopyHandlers;
  static constexpr const char* kCopyCaption = "Копировать запись с деталями";
  static constexpr const char* kPasteCaption = "Вставить запись с деталями";
  void Perform(const Ref<IParamValues>& params) override;
  //! The menu commands.
  void Copy();
  void Paste();

 private:
  WeakRef<ILayer> layer_;
  Ref<ICoolGrid> grid_;
};

namespace Ugridlayer {
//! Registers the controllers above in "System.Controllers" (the two handler classes as classes).
void RegisterGridLayerControllers();
TRegisteredNames GridLayerControllerNames();
}  // namespace Ugridlayer
