// The tab strip, the picture button and the document frame as views, and the two controllers
// of tab strips. The tab strip's tabs carry objects; whether a tab may be left, which picture a
// tab shows and how it is drawn are asked of the controllers connected to its events. The picture
// button takes its glyph from an image list and may size itself to its caption.
#pragma once

#include <QPointer>
#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/events/Controller.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/FramerControl.h"
#include "platform/ui/Menus.h"
#include "views/ui/ControlView.h"

namespace Utabviews {
inline constexpr const char* kTabControlViewName = "Платформа.Представления.ПанельЗакладок";
inline constexpr const char* kSpeedButtonViewName = "Платформа.Представления.КнопкаСКартинкой";
inline constexpr const char* kFramerViewName = "Платформа.Представления.ОффисныйБраузер";
}  // namespace Utabviews

//! "ЗапросНаПереключениеЗакладки": the controllers' answer "РазрешитьДействие" allows or
//! refuses the change of tab.
class TTCChangingEventWrapper : public TBoolResultControllerDelegate {
 public:
  QUILLON_CLASS(TTCChangingEventWrapper, TBoolResultControllerDelegate)
  explicit TTCChangingEventWrapper(std::string eventName = {})
      : TBoolResultControllerDelegate(std::move(eventName), 1, "РазрешитьДействие") {}
};

//! "ПолучениеИндексаКартинки": each controller runs on its own copy; the last one that answers
//! "ИндексКартинки" decides the tab's picture.
class TTCGetImageIndexEventWrapper : public TControllerDelegate {
 public:
  QUILLON_CLASS(TTCGetImageIndexEventWrapper, TControllerDelegate)
  explicit TTCGetImageIndexEventWrapper(std::string eventName = {})
      : TControllerDelegate(std::move(eventName), 1) {}

 protected:
  void DoPerform(const Ref<IParamValues>& params) override;
};

//! "ПрорисовкаЗакладки": a tab has been drawn, with its rectangle and whether it is active.
class TTCDrawTabEventWrapper : public TControllerDelegate {
 public:
  QUILLON_CLASS(TTCDrawTabEventWrapper, TControllerDelegate)
  explicit TTCDrawTabEventWrapper(std::string eventName = {})
      : TControllerDelegate(std::move(eventName), 1) {}
};

//! The tab strip.
class TTabControlView : public TControlCompositeView {
 public:
  QUILLON_CLASS(TTabControlView, TControlCompositeView)
  //! Raises EInvalidCast for a control that is no tab control.
  TTabControlView(QWidget* control, bool owns);

  TTabControl* TabControl() const;

  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;
};

//! The picture button: its glyph from an image list, its width from its caption when it sizes
//! itself.
class TSpeedButtonView : public TControlView {
 public:
  QUILLON_CLASS(TSpeedButtonView, TControlView)
  //! Raises EInvalidCast for a control that is no picture button.
  TSpeedButtonView(QWidget* control, bool owns);

  TSpeedButton* Button() const;

  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;

 private:
  //! The picture of the index into the glyph (an index below 0 keeps the glyph).
  void RefreshGlyph();
  //! The width from the caption, the glyph and the margin, when the button sizes itself.
  void AdjustWidth();

  int imageIndex_ = -1;
  QPointer<TImageList> images_;
  bool autoSize_ = false;
};

//! The document frame: which of its bars it shows; "Шаблон" (written) makes a new document
//! from that WordML template ("" for an empty one).
class TFramerView : public TControlView {
 public:
  QUILLON_CLASS(TFramerView, TControlView)
  using TControlView::TControlView;
  std::string MapPropName(const std::string& name) override;
};

//! "Платформа.Представления.ПанельЗакладок.ДобавитьЗакладку": appends the tab "ИмяЗакладки"
//! (with "Объект" when given) to the strip "ПанельЗакладок", unless the strip has no parent or
//! a tab of that name in any letter case.
class TAddTabInTabControl : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddTabInTabControl, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.ПанельЗакладок.ДобавитьЗакладку";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.ПанельЗакладок.ПодсветкаВкладки": highlights ("Подсветка") the tab
//! "ИндексЗакладки" of "ПанельЗакладок", or the current tab without a valid index.
class THighLightItemTabControl : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(THighLightItemTabControl, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.ПанельЗакладок.ПодсветкаВкладки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПанельПараметров.ПоказатьСкрытьПараметры": collapses the panel that holds the
//! strip "ПанельЗакладок" to 24 pixels, keeping its width in its Tag, or, when it is narrower than
//! 25 pixels, gives it that width again.
class TSetHiddenParamsViewController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetHiddenParamsViewController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПанельПараметров.ПоказатьСкрытьПараметры";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Utabviews {
//! Adds the three view kinds and has the controllers registered with the views' registries.
void RegisterTabViews();
//! The control classes of the three kinds.
std::vector<std::string> TabViewClasses();
//! The controllers' rows, in order.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows();
//! What the controllers' rows register.
TRegisteredNames TabControllerNames();
}  // namespace Utabviews
