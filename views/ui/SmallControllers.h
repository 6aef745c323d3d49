// The small controllers of single views: clear a tree, press a tool bar's button, ask a grid's
// state-query callback, give a tool bar the pictures of a picture collection. Each is one shared
// instance in "System.Controllers", checks its required parameters first and keeps nothing.
#pragma once

#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"

//! "Платформа.Представления.Дерево.Очистить": removes every node of the tree view "Дерево".
class TClearTreeView : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TClearTreeView, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Представления.Дерево.Очистить";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.ПанельИнструментов.Кнопка.НажатьКнопку": clicks the tool button of
//! "Кнопка" unless "Нажать" is false; a check button is first put down or up by "Нажата".
class TToolButtonClick : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TToolButtonClick, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kPressToolButton;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.Грид.УточнитьСтатусИзменения": asks the state-query callback of the
//! grid of "Грид" for the kinds 0 and 1 (nothing when the grid has none).
class TGridCheckModifyStatus : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGridCheckModifyStatus, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.Грид.УточнитьСтатусИзменения";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Представления.ПанельИнструментов.ЗагрузитьКартинки": the tool bar of
//! "ПанельИнструментов" gets the pictures of the collection "КоллекцииКартинок." +
//! "ПутьВРеестре" as its image list.
class TLoadToolBarImagesController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLoadToolBarImagesController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.ПанельИнструментов.ЗагрузитьКартинки";
  void Perform(const Ref<IParamValues>& params) override;
};
