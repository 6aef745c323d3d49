// The state buttons of a document grid: one tool-bar button per action of the layer's workflow,
// added once per grid, and the click that runs the action on the grid's selected rows. The
// tool-bar work is the window library's (a builder it installs when it loads); what is placed,
// named, numbered and run is decided here.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/CoolGridFace.h"
#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/ViewInterfaces.h"
#include "workflow/StateInterfaces.h"

class ILayer;
class IPictureCollection;

namespace Ustatebuttons {
//! The grid tag of a grid that has its state buttons.
inline constexpr int kButtonsMarker = 322322;
//! The picture of the history button among the bar's images.
inline constexpr int kHistoryImage = 612;
inline constexpr const char* kHistoryHint = "Показать историю изменения состояний документа";
//! The pictures of the state buttons of a layer grid form.
inline constexpr const char* kButtonPicturesPath =
    "%root%\\Ресурсы\\Наборы картинок\\КнопкиСостояний";
//! The layout area of the buttons.
inline constexpr const char* kButtonsArea = "ОбластьКнопок";
}  // namespace Ustatebuttons

//! The tool-bar operations of the window library.
class IStateButtonsBuilder : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{8B3D5F21-6C47-4A90-9E1B-2F7A0C4D6E83}");
  //! The tag of the grid's control.
  virtual int GetGridTag(const Ref<ICoolGrid>& grid) = 0;
  virtual void SetGridTag(const Ref<ICoolGrid>& grid, int tag) = 0;
  //! A tool button (a separator of half the default width, or a plain button with its hint and
  //! picture) on the container view's control, in a tool-button view added to the container
  //! under `name` and laid out in kButtonsArea; the view's "Клик" runs `onClick` in order.
  virtual void AddToolButton(const Ref<ICompositeView>& container, const std::string& name,
                             bool separator, const std::string& hint, int imageIndex,
                             const std::vector<Ref<IController>>& onClick) = 0;
  //! Appends the pictures to the image list of the container's tool bar; answers its image count.
  virtual int AppendImages(const Ref<ICompositeView>& container,
                           const Ref<IPictureCollection>& pictures) = 0;
  //! Switches the painting of the grid off or back on (on paints it anew).
  virtual void SetGridRedraw(const Ref<ICoolGrid>& grid, bool on) = 0;
};

namespace Ustatebuttons {
//! Installs the builder (the window library does when it loads); answers the previous one.
Ref<IStateButtonsBuilder> SetButtonsBuilder(Ref<IStateButtonsBuilder> builder);
//! The name of the scheme the layer `alias` is bound to ("" when none).
std::string SchemeOfLayer(const std::string& alias);
//! The builder; raises when the window library is not loaded.
Ref<IStateButtonsBuilder> ButtonsBuilder(const std::string& sender);
}  // namespace Ustatebuttons

//! "Платформа.Состояния.ДобавитьКнопкиСостояний": the history button and one button per action
//! of "СхемаДокументооборота" that has a picture and an available jump, on the tool bar of
//! "Представление", pictures from "КоллекцииКартинок." + "ПутьККартинкам"; the grid "Грид" is
//! marked so that a second run adds nothing.
class TAddStateButtonsController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddStateButtonsController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.ДобавитьКнопкиСостояний";
  void Perform(const Ref<IParamValues>& params) override;
};

//! First on the click of a state button: the detail panel's button (an object of the container
//! view) is released through "Платформа.Представления.ПанельИнструментов.Кнопка.НажатьКнопку".
class TCloseDetailAction : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCloseDetailAction, TBaseObject)
  //! The path of the detail button from the container view.
  static constexpr const char* kDetailButtonPath =
      "Элемент[КорневойЭлемент].Элемент[Кнопка_ПоказДетализации]";
  explicit TCloseDetailAction(Ref<IInterface> detailButton)
      : detailButton_(std::move(detailButton)) {}
  void Perform(const Ref<IParamValues>& params) override;

 private:
  Ref<IInterface> detailButton_;
};

//! The click of an action's button: the action runs on the grid's selected rows, the control
//! results of those rows (and of their kind-2 details when asked) cleared first; the layer's
//! filter, the update bracket and the grid's painting are restored however it ends.
class TJumpButtonClickController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TJumpButtonClickController, TBaseObject)
  TJumpButtonClickController(std::string action, Ref<ICoolGrid> grid, const Ref<ILayer>& layer,
                             Ref<IStateWorkflow> workflow);
  //! The parameters are not read.
  void Perform(const Ref<IParamValues>& params) override;

 private:
  std::string action_;
  Ref<ICoolGrid> grid_;  // a face: it raises once its grid has gone
  WeakRef<ILayer> layer_;
  Ref<IStateWorkflow> workflow_;
};
