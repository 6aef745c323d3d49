// The field-path picker of lock descriptions: an edit button on a grid column, the button's
// reaction that runs the tree interface, and the controllers of that interface: a tree of a
// layer's fields and details, OK and Cancel, and the picked path handed back. The tree control is
// the window library's (a maker it installs when it loads); what the tree holds and which path a
// node gives is decided here.
#pragma once

#include <functional>
#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

//! A tree of texts, its nodes by number.
class IFieldTree : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2D7C4B90-1E35-4F6A-8B2C-93E05A7F1D64}");
  //! Empties the tree, makes it read-only and stops it expanding nodes by itself.
  virtual void Reset() = 0;
  //! Adds a node under `parent` (-1: a top node); answers its number.
  virtual int AddNode(int parent, const std::string& text) = 0;
  //! The selected node (-1 when none).
  virtual int SelectedNode() = 0;
  //! The parent of a node (-1 for a top node).
  virtual int ParentNode(int node) = 0;
  virtual std::string NodeText(int node) = 0;
};

namespace Ufieldpathtree {
inline constexpr const char* kInterfaceName = "Платформа.Интерфейсы.ДеревоПолей.Интерфейс";
inline constexpr const char* kShowTreeController =
    "Платформа.Интерфейсы.ДеревоПолей.КонтроллерПоказаДереваАтрибутов";
//! The tree of a view given as "Дерево" (nil when its control is no tree).
using TFieldTreeMaker = std::function<Ref<IFieldTree>(const Ref<IInterface>& view)>;
//! Installs the maker (the window library does when it loads); answers the previous one.
TFieldTreeMaker SetFieldTreeMaker(TFieldTreeMaker maker);
//! The path of a node: the texts from below the top node down to it, joined by "."; the top
//! node (the layer itself) gives "".
std::string PathOf(IFieldTree& tree, int node);
//! Registers the four controllers of the tree interface in "System.Controllers" (the lock unit's
//! registration does, at its end).
void RegisterFieldPathTree();
//! What RegisterFieldPathTree registers.
TRegisteredNames FieldPathTreeNames();
}  // namespace Ufieldpathtree

//! "Платформа.Блокировки.ДобавитьКнопкуНаКолонку": the column of the field ИмяКолонки of "Грид"
//! gets an edit button.
class TAddEllipsisForColumn : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddEllipsisForColumn, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Блокировки.ДобавитьКнопкуНаКолонку";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ДеревоПолей.ВызватьКонтроллерПоказаДереваАтрибутов": a click on the edit
//! button of the result field shows the tree of the layer named in ПолеАлиаса and writes the
//! picked path into ПолеРезультата; ОбработчикСработал answers whether the click was handled.
class TCallEditorController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCallEditorController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.ДеревоПолей.ВызватьКонтроллерПоказаДереваАтрибутов";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ДеревоПолей.КонтроллерПостроенияДереваАтрибутов": the tree of the layer
//! АлиасСлоя down to МаксУровень levels (0: every level), its fields shown when ПоказыватьПоля.
class TBuildAtributesTreeViewController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBuildAtributesTreeViewController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.ДеревоПолей.КонтроллерПостроенияДереваАтрибутов";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ДеревоПолей.КонтроллерКнопкаОк": Путь := the selected node's path,
//! Выполнено := true.
class TAtributesTreeOkClickController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAtributesTreeOkClickController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.ДеревоПолей.КонтроллерКнопкаОк";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ДеревоПолей.КонтроллерКнопкаОтмена": Путь := "".
class TAtributesTreeCancelClickController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAtributesTreeCancelClickController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.ДеревоПолей.КонтроллерКнопкаОтмена";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ДеревоПолей.ПолучитьРезультат": Результат := Путь, Выполнено :=
//! Выполнено of the interface.
class TGetResultController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetResultController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.ДеревоПолей.ПолучитьРезультат";
  void Perform(const Ref<IParamValues>& params) override;
};
