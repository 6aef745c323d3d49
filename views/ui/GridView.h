// The view of the data grid, "Платформа.Представления.Грид": the grid's properties under Russian
// names, a data source of its own through which a data set is attached by property, column
// adapters (the current column, its frozen flag), the master-detail hot keys, a slot for the layer
// shown, and twenty-one events, several of which carry answers back to the grid (image indexes
// with hints, handled actions, row colours). With it: the grid controllers that detach a grid
// from its data, count its records and save, load and reset the user's column arrangement.
#pragma once

#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/ControllerNames.h"
#include "platform/ui/CoolGrid.h"
#include "views/ui/ControlView.h"

class TGridDataSource;
class IObjectCache;

namespace Ugridview {
//! The objects that live as long as `grid` (the binds of its side pictures and the like): a cache
//! made on the first ask and kept by the grid. When the grid ends, first and while it is still
//! whole, the cache is cleared (the objects it owns are finalized and let go); a holder of the
//! counted reference keeps an empty cache after that.
Ref<IObjectCache> GridObjects(TCoolGrid& grid);
}  // namespace Ugridview

//! The grid view.
class TCoolGridView : public TControlCompositeView, public virtual IInterfaceProvider {
 public:
  QUILLON_CLASS(TCoolGridView, TControlCompositeView)
  static constexpr const char* ViewName = "Платформа.Представления.Грид";

  //! A view over `control`; over a TCoolGrid it takes the grid's key handler (keeping the
  //! previous one for the keys it does not take).
  TCoolGridView(QWidget* control, bool owns);
  ~TCoolGridView() override;

  //! The grid; raises EInvalidCast when the control is not one.
  TCoolGrid* Grid() const;
  //! Asked for ICoolGrid, the view answers its grid's face (controllers that take "Грид" reach
  //! the grid without the control library); asked for ILayoutContainer, the container of the
  //! grid's tool buttons (it takes grid tool buttons only); nil once the grid has gone.
  Ref<IInterface> ProvideInterface(const TGUID& iid) override;

  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;

  //! The event names, in table order.
  static std::vector<std::string> EventNames();
  //! The view's own properties, in the order EnumProps appends them.
  static std::vector<std::string> OwnPropertyNames();

  //! A grid notification: the stored delegates of the notification events, then
  //! "ИзменениеНастроекКолонок" for the column-setting codes.
  void Notified(int code);
  //! The view's data source, made on first need: it becomes the grid's data source.
  TGridDataSource& DataSource();
  //! Attaches a data set by handle (0 detaches): an active browsing set is moved to its first
  //! record inside an update bracket.
  void AttachDataSet(int64_t handle);
  //! Stores a plain delegate of a notification event; the grid then notifies the view.
  Ref<IControllerDelegate> NotificationDelegate(const std::string& eventName);

 protected:
  void DoFinalize() override;

 private:
  Ref<TGridDataSource> dataSource_;
  std::map<std::string, Ref<IControllerDelegate>> notifications_;
  bool notifyHooked_ = false;
  Ref<IObject> columns_;
  Ref<IInterface> layer_;
};

//! "Колонки" of a grid view: "Текущая", the adapter of the current column (Null when none).
class TGridColumnsAccessAdapter : public TBaseObject {
 public:
  QUILLON_CLASS(TGridColumnsAccessAdapter, TBaseObject)
  explicit TGridColumnsAccessAdapter(TCoolGrid* grid) : grid_(grid) {}
  std::string MapPropName(const std::string& name) override { return name; }
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string&, const Variant&) override {}
  Ref<IList> EnumProps() override;

 private:
  QPointer<TCoolGrid> grid_;
};

//! One column of a grid: "Зафиксирована" ("да" in any letter case freezes it; the title is bold
//! while it is frozen).
class TGridColumnAccessAdapter : public TBaseObject {
 public:
  QUILLON_CLASS(TGridColumnAccessAdapter, TBaseObject)
  TGridColumnAccessAdapter(TCoolGrid* grid, Ref<TGridColumn> column)
      : grid_(grid), column_(std::move(column)) {}
  std::string MapPropName(const std::string& name) override { return name; }
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;

 private:
  void FollowBold();
  QPointer<TCoolGrid> grid_;
  Ref<TGridColumn> column_;
};

//! "ПолучениеИндексаКартинки": every controller answers "Индекс" (-1 by default) and "Хинт" ("");
//! the grid gets the indexes in order and the hints joined by ";".
class TGetImageIndexEventWrapper : public TControllerDelegate {
 public:
  QUILLON_CLASS(TGetImageIndexEventWrapper, TControllerDelegate)
  using TControllerDelegate::TControllerDelegate;
  //! The grid's request (nothing without controllers).
  void Handle(QObject* sender, std::vector<int>& indexes, std::string& hint);

 protected:
  void DoPerform(const Ref<IParamValues>& params) override;
};

//! Sorting, the filter drop-down (build and close) and the filter text.
class TStdGridEventWrapper : public TControllerDelegate {
 public:
  QUILLON_CLASS(TStdGridEventWrapper, TControllerDelegate)
  TStdGridEventWrapper(std::string eventName, TCoolGridView& view);
  //! Sorting: "УточнитьИндексДляСортировки" of the view first, then the controllers.
  void Sort(QObject* sender, const std::string& indexFields);
  //! "Поле" and "Список" (the address of a std::vector<std::string>, filled in place).
  void BuildFilterList(QObject* sender, const std::string& field, QStringList& list);
  void FilterListClosed(QObject* sender, const std::string& field, const QStringList& list,
                        int index);
  void SetColumnFilter(QObject* sender, const std::string& filter);

 private:
  WeakRef<TCoolGridView> view_;
};

//! "ДействиеГрида": every controller runs on a copy of "Объект" and "Действие"; the action is
//! handled when any of them says "Обработано".
class TGridKeyMissionEventWrapper : public TControllerDelegate {
 public:
  QUILLON_CLASS(TGridKeyMissionEventWrapper, TControllerDelegate)
  using TControllerDelegate::TControllerDelegate;
  void Handle(QObject* sender, int action, bool& handled);

 protected:
  void DoPerform(const Ref<IParamValues>& params) override;
};

//! "ОтрисовкаСтроки": the controllers change "Состояние", "Цвет", "ЦветПанели" and the font (by
//! address, in place).
class TGridEventWrapper : public TDirectControllerDelegate {
 public:
  QUILLON_CLASS(TGridEventWrapper, TDirectControllerDelegate)
  using TDirectControllerDelegate::TDirectControllerDelegate;
  void Handle(QObject* sender, int& state, QFont& font, TColor& color, TColor& panelColor);
};

//! "Платформа.Представления.Грид.ОтвязатьОтДанных": "Грид" (a grid view) loses its data set,
//! columns, sort and grouping.
class TDisconnectGridFromData : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDisconnectGridFromData, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kDetachGridFromData;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.Грид.ПолучитьЧислоЗаписей": "ЧислоЗаписей" of the data set of "Грид",
//! -1 without one.
class TGetGridRecordCount : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetGridRecordCount, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Представления.Грид.ПолучитьЧислоЗаписей";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.Грид.СохранитьСостояние": "Грид", "Слой", "ВеткаРеестра" (required),
//! "ДополнительнаяВеткаРеестра", "Контекст" ("МаппингКолонок").
class TCoolGridSaveState : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCoolGridSaveState, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Представления.Грид.СохранитьСостояние";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.Грид.ЗагрузитьСостояние".
class TCoolGridLoadState : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCoolGridLoadState, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Представления.Грид.ЗагрузитьСостояние";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.Грид.СброситьСостояние".
class TCoolGridResetState : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCoolGridResetState, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Представления.Грид.СброситьСостояние";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Ugridview {
//! Registers the grid view kind and its control class (done when the views library loads).
void RegisterGridView();
//! Registers the five grid controllers in "System.Controllers".
void RegisterGridControllers();
//! What RegisterGridControllers registers.
TRegisteredNames GridControllerNames();
}  // namespace Ugridview
