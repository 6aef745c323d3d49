// The controllers that keep the budget-classification tree: the name of each record from its
// deepest level, the columns a tree shows, the bindings of a deleted record, and the
// defragmentation that merges records equal on their levels once hidden fields are dropped.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

namespace Uclstree {
//! Defragments the tree opened in the context of `layer` (its version assembly): records equal on
//! the key fields are merged into the first (by keys, then hidden fields), their bindings moved
//! to it (a binding the account already has to it is deleted), and the hidden fields of the kept
//! records reset to their defaults (cleared without one); tree and bindings are saved in one
//! unit of work, a failure leaves both as they were. Nothing happens without hidden fields or
//! when every hidden value is at its default; without `silent` the user confirms first.
//! Raises "Выбраны данные нескольких версий! Дефрагментация невозможна!" for a context without an
//! assembly that selects every version, and "Поле … не найдено в слое …" for a hidden field the
//! tree does not describe.
void Defragment(bool silent, const Ref<ILayer>& layer);
}  // namespace Uclstree

//! "Платформа.СтруктураБК.ДефрагментироватьДерево": asks, then defragments the tree of "Слой".
class TDefragmentClsTree : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDefragmentClsTree, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.СтруктураБК.ДефрагментироватьДерево";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.СтруктураБК.СкрытьЛишниеКолонки": in the field descriptions of "Слой" the hidden
//! fields that are no key fields are hidden, and the key fields ordered by level.
class THideColumnsInTree : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(THideColumnsInTree, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.СтруктураБК.СкрытьЛишниеКолонки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.СтруктураБК.УдалитьСсылкиНаУдаляемыеЗаписи": deletes the bindings of the current
//! record of "Слой" in the binding layer joined to it (opened and joined when missing), so that
//! they are saved with the tree.
class TDeleteLinksFromBind : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDeleteLinksFromBind, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.СтруктураБК.УдалитьСсылкиНаУдаляемыеЗаписи";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.СтруктураБК.ЗаполнитьПолеНаименование": "_Name" of every record of "Слой" from the
//! name field of its deepest level whose value is not 0.
class TSetNameField : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetNameField, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.СтруктураБК.ЗаполнитьПолеНаименование";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.СтруктураБК.ДобавитьРаскрывающийсяСписок": the column of the field "ИмяПоля" in
//! "Грид" becomes a read-only pick list of the display labels of the tree's hidden fields (in
//! list order), the fields a level may be made of.
class TAddPickListToColumn : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddPickListToColumn, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.СтруктураБК.ДобавитьРаскрывающийсяСписок";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.СтруктураБК.ИзменитьСписокПолейВДереве": the level list of the tree is edited in a
//! dialog (ILayerGridDialog); on OK it is saved in one unit of work, the two lists of key and
//! hidden fields are computed again on their next use, and the tree of "Слой" is defragmented
//! (the user confirms). Cancel leaves the list as it was.
class TUpdateHiddenColumnsProperty : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TUpdateHiddenColumnsProperty, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.СтруктураБК.ИзменитьСписокПолейВДереве";
  static constexpr const char* Caption = "Список колонок для отображения в дереве";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.СтруктураБК.ПодключитьОбработчикХинтаККолонкам": every column of "Грид" showing a
//! key field of the tree hints the name of its level: the record the linked field "БК" of
//! "Слой" locates gives the field the "_Name" formula maps the key to, wrapped at 100
//! characters.
class TConnectHintControllerToColumns : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectHintControllerToColumns, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.СтруктураБК.ПодключитьОбработчикХинтаККолонкам";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Uclstree {
//! The text broken into lines ("\r\n") of at most `width` characters at blanks; a word longer
//! than a line stands alone on its line.
std::string WrapText(const std::string& text, size_t width);
//! Registers the tree's controllers in "System.Controllers" (not in system type 3).
void RegisterClsTreeControllers();
//! What RegisterClsTreeControllers registers.
TRegisteredNames ClsTreeControllerNames();
}  // namespace Uclstree
