// The developer's controllers of the object registry: what the registry's child factories can
// create (as a class map, a data set of names or a tree in a window), which layer stores the
// records of a registered component kind, and the script of a script controller opened for
// editing. One table of four rows, registered by the start-up row "RegisterIDEControllers".
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
#include "platform/events/Controller.h"

namespace Uidecontrollers {

//! The dialog class of the class-map window.
inline constexpr const char* kClassFactoriesMapClass = "TfClassFactoriesMap";
//! The controller that fills a new script of a script controller.
inline constexpr const char* kInitABLControllerName =
    "Платформа.Контроллеры.ИнициализироватьАБЛКонтроллер";
//! The settings folder of the scripts of script controllers.
inline constexpr const char* kControllersFolder = "%root%\\Объекты\\Контроллеры";

//! The class map: class name (letter case ignored, first spelling kept) → a list of the child
//! factories (IDynamicObjectFactory) that create it, in the order they were met. A child that
//! raises while listing its names is listed by the names registered in it.
Ref<IStringKeyMap> BuildClassFactoriesMap();
//! The names of a class map in ascending order (the names' own byte order).
std::vector<std::string> SortedClassNames(const Ref<IStringKeyMap>& map);
//! The factories a class map lists for a name (empty when none).
std::vector<Ref<IInterface>> FactoriesOf(const Ref<IStringKeyMap>& map, const std::string& name);
//! What a factory shows of itself: its object text.
std::string FactoryText(const Ref<IInterface>& factory);

//! Tree images of the class map.
inline constexpr int kGroupImage = 28;
inline constexpr int kClassImage = 24;
inline constexpr int kSharedClassImage = 25;
inline constexpr int kSharedGroupImage = 29;

//! One node of the class tree, in pre-order.
struct TClassTreeNode {
  //! The segment of the name the node stands for.
  std::string Text;
  //! The whole class name (classes only).
  std::string Name;
  //! The index of the parent node; -1 at the top.
  int Parent = -1;
  bool Group = false;
  int Image = kClassImage;
  //! The texts of the factories that create the class, in meeting order.
  std::vector<std::string> Factories;
};
//! The class tree of a map: dotted segments as groups (letter case ignored), the last segment a
//! class; groups before classes; images 28 (group), 24 (one factory), 25 (several), and 29 on
//! every group above a class of several factories.
std::vector<TClassTreeNode> BuildClassTree(const Ref<IStringKeyMap>& map);
//! The memo text of a class node: "Name: " + name, an empty line, "Factory: " + text, or for
//! several factories "Factory: " and one numbered line each. Empty for a group.
std::string ClassMemoText(const TClassTreeNode& node);

//! The window of the class tree, made by the dialog class "TfClassFactoriesMap".
class IClassFactoriesMapDialog : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{8C4D21A7-5E93-4B0F-A2C6-71D9E3B05F48}");
  virtual void SetTree(const std::vector<TClassTreeNode>& nodes) = 0;
  virtual int ShowModal() = 0;
};

}  // namespace Uidecontrollers

//! "Платформа.Контроллеры.РедактироватьАБЛКонтроллер": opens the script of a script controller.
class TEditABLController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TEditABLController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Контроллеры.РедактироватьАБЛКонтроллер";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Builds the class map into "Карта" (not registered).
class TGetClassFactoriesMap : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetClassFactoriesMap, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! Shows the class map of "Карта" as a tree in a window (not registered).
class TShowClassFactoriesMap : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowClassFactoriesMap, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Разработка.ПоказатьДеревоЗарегистрированныхКлассов".
class TBuildAndShowClassFactoriesMap : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBuildAndShowClassFactoriesMap, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Разработка.ПоказатьДеревоЗарегистрированныхКлассов";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Разработка.ПолучитьИменаЗарегистрированныхКлассов": "ИменаКлассов", a data set of
//! "Имя" and "Вид", one row per (name, factory).
class TGetClassNamesList : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetClassNamesList, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Разработка.ПолучитьИменаЗарегистрированныхКлассов";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Компоненты.ПолучитьИнформациюОбОписанииКомпонента": "АлиасСлоя" and
//! "ИмяПоляИдентификатора" of a component kind described by a layer.
class TGetClassDefInfo : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetClassDefInfo, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Компоненты.ПолучитьИнформациюОбОписанииКомпонента";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Uidecontrollers {
//! The four rows, in their order.
const std::vector<Ucontrollerfactory::TControllerRow>& IDEControllerRows();
//! Start-up: registers the four controllers in "System.Controllers".
void RegisterIDEControllers();
//! What RegisterIDEControllers registers.
TRegisteredNames IDEControllersNames();
}  // namespace Uidecontrollers
