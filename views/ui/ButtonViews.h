// The views of buttons, bars and the data navigator: a tool bar's button, a push button, a status
// bar, a tool bar (a composite view of its buttons' views), the grid's control button and the
// data navigator, each with its Russian properties and its events; and the controllers that
// fill a status panel, light and put out a grid button's crystal and detach a navigator from
// its data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/events/Controller.h"
#include "views/ui/ControlView.h"
#include "views/ui/SlotEventWrappers.h"
#include "views/ui/ViewKinds.h"

//! "Платформа.Представления.ПанельИнструментов.Кнопка": a tool bar's button. Its click handler
//! is the view's: a check button fires "ДоПереключенияСостояния", "Клик" and
//! "ПослеПереключенияСостояния", any other button "Клик" only.
class TToolButtonView : public TControlView {
 public:
  QUILLON_CLASS(TToolButtonView, TControlView)
  static constexpr const char* ViewName = "Платформа.Представления.ПанельИнструментов.Кнопка";
  //! The view over `button` (a TToolButton); the button's click handler becomes the view's (an
  //! earlier handler is dropped).
  TToolButtonView(QWidget* button, bool owns);
  std::string MapPropName(const std::string& name) override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;

 private:
  void Clicked();
};

//! "Платформа.Представления.Кнопка": a push button; "МодальныйРезультат" is written as a number
//! or a result word and read back as a word.
class TButtonView : public TControlView {
 public:
  QUILLON_CLASS(TButtonView, TControlView)
  static constexpr const char* ViewName = "Платформа.Представления.Кнопка";
  using TControlView::TControlView;
  std::string MapPropName(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;
};

//! "Платформа.Представления.ПанельСтатуса": a status bar whose panel texts and widths are kept
//! as lines "index=value", also for panels beyond the current count.
class TStatusBarView : public TControlView {
 public:
  QUILLON_CLASS(TStatusBarView, TControlView)
  static constexpr const char* ViewName = "Платформа.Представления.ПанельСтатуса";
  using TControlView::TControlView;
  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;

 private:
  //! Shows the kept texts on every panel.
  void ApplyTexts();
  //! Gives every panel with a kept width that width.
  void ApplyWidths();
  std::optional<std::vector<std::string>> texts_;
  std::optional<std::vector<std::string>> widths_;
};

//! "Платформа.Представления.ПанельИнструментов": a tool bar, the composite view of its buttons'
//! views.
class TToolBarView : public TControlCompositeView {
 public:
  QUILLON_CLASS(TToolBarView, TControlCompositeView)
  static constexpr const char* ViewName = "Платформа.Представления.ПанельИнструментов";
  using TControlCompositeView::TControlCompositeView;
  std::string MapPropName(const std::string& name) override;
  //! "СтильВнутреннихБордюров" reads back as the word of the bar's two edge styles ("" for
  //! none); the bar has no property of its own for it.
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;
};

//! "Платформа.Представления.Грид.КнопкаУправления": the grid's control button, with the
//! crystal of pending changes as "ЕстьИзменения".
class TGridToolButtonView : public TControlView {
 public:
  QUILLON_CLASS(TGridToolButtonView, TControlView)
  static constexpr const char* ViewName = "Платформа.Представления.Грид.КнопкаУправления";
  using TControlView::TControlView;
  void Init() override;
  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;

 private:
  bool updatesPending_ = false;
};

//! The wrapper of "ПослеСохраненияДанных": {"Объект": the button, "ФлагСбоя": whether the save
//! failed}.
class TGridButtonEventWrapper : public TSlotEventWrapper {
 public:
  QUILLON_CLASS(TGridButtonEventWrapper, TSlotEventWrapper)
  using TSlotEventWrapper::TSlotEventWrapper;
};

//! "Платформа.Представления.НавигаторДанных": the data navigator; its button sets are written
//! as words.
class TDBNavigatorView : public TControlView {
 public:
  QUILLON_CLASS(TDBNavigatorView, TControlView)
  static constexpr const char* ViewName = "Платформа.Представления.НавигаторДанных";
  using TControlView::TControlView;
  std::string MapPropName(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
};

//! "Платформа.Представления.ПанельСтатуса.УстановкаТекста": "Текст" into the panel
//! "ИндексПанели" (0 when absent) of "ПанельСтатуса".
class TSetTextToStatusPanel : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetTextToStatusPanel, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.ПанельСтатуса.УстановкаТекста";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.Грид.КнопкаУправления.ЗажечьКристалл": "ЕстьИзменения" true on
//! "Кнопка".
class TCrystalTurnOn : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCrystalTurnOn, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.Грид.КнопкаУправления.ЗажечьКристалл";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.Грид.КнопкаУправления.ПогаситьКристалл": "ЕстьИзменения" false.
class TCrystalTurnOff : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCrystalTurnOff, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.Грид.КнопкаУправления.ПогаситьКристалл";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.Навигатор.ОтвязкаДанных": "Dataset" 0 on "Навигатор".
class TDisconnectNavigatorFromData : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDisconnectNavigatorFromData, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Представления.Навигатор.ОтвязкаДанных";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Ubuttonviews {
//! The view kinds of this unit, in order.
std::vector<Uviewkinds::TViewKind> ViewKinds();
}  // namespace Ubuttonviews
