// The views of edits and lists: the one-line edit, the memo, the list box, the list of check
// boxes, the combo box and the edit with buttons, with their Russian properties and events.
#pragma once

#include <string>
#include <vector>

#include "views/ui/SlotEventWrappers.h"
#include "views/ui/ViewKinds.h"

//! "Платформа.Представления.ОкноВвода": a one-line edit.
class TEditView : public TControlView {
 public:
  QUILLON_CLASS(TEditView, TControlView)
  static constexpr const char* ViewName = "Платформа.Представления.ОкноВвода";
  using TControlView::TControlView;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;
};

//! "Платформа.Представления.РедакторТекста": a memo; "ПанелиПрокрутки" is written as one of
//! the words "Нет", "Горизонтальная", "Вертикальная", "Обе".
class TMemoView : public TEditView {
 public:
  QUILLON_CLASS(TMemoView, TEditView)
  static constexpr const char* ViewName = "Платформа.Представления.РедакторТекста";
  using TEditView::TEditView;
  std::string MapPropName(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
};

//! "Платформа.Представления.ОкноСписка": a list box; "ТекстВыбранногоЭлемента" joins the texts
//! of the selected items by ",".
class TListBoxView : public TControlView {
 public:
  QUILLON_CLASS(TListBoxView, TControlView)
  static constexpr const char* ViewName = "Платформа.Представления.ОкноСписка";
  using TControlView::TControlView;
  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  Ref<IList> EnumProps() override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;
};

//! "Платформа.Представления.ОкноСпискаЧек": a list of check boxes, with "КликЧек" and the check
//! of the current item ("ItemIndexChecked", "ItemIndexState").
class TCheckBoxListView : public TListBoxView {
 public:
  QUILLON_CLASS(TCheckBoxListView, TListBoxView)
  static constexpr const char* ViewName = "Платформа.Представления.ОкноСпискаЧек";
  using TListBoxView::TListBoxView;
  Variant Get_PropValue(const std::string& name) override;
  Ref<IList> EnumProps() override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;
};

//! "Платформа.Представления.ОкноВводаСВыбором": a combo box.
class TComboBoxView : public TControlView {
 public:
  QUILLON_CLASS(TComboBoxView, TControlView)
  static constexpr const char* ViewName = "Платформа.Представления.ОкноВводаСВыбором";
  using TControlView::TControlView;
  std::string MapPropName(const std::string& name) override;
  Ref<IList> EnumProps() override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;
};

//! The wrapper of the drop-down list events of an edit with buttons.
class TDelegateButtonEditEventWrapper : public TSlotEventWrapper {
 public:
  QUILLON_CLASS(TDelegateButtonEditEventWrapper, TSlotEventWrapper)
  using TSlotEventWrapper::TSlotEventWrapper;
};

//! "Платформа.Представления.КнопкаРедактор": an edit with buttons; "Стиль" adds the buttons
//! named by words between commas.
class TButtonEditView : public TControlView {
 public:
  QUILLON_CLASS(TButtonEditView, TControlView)
  static constexpr const char* ViewName = "Платформа.Представления.КнопкаРедактор";
  using TControlView::TControlView;
  std::string MapPropName(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;
};

namespace Ueditviews {
//! The view kinds of this unit, in order.
std::vector<Uviewkinds::TViewKind> ViewKinds();
}  // namespace Ueditviews
