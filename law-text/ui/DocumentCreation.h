// The controllers that open the editor of a bill: the document made in the frame from the bill's
// style sheet template with its stored properties and prologue, the structure tree filled from
// the bill's structure rows, and the tree repainted.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

class TTreeView;
class TStaticSet;

namespace Udocumentcreation {
//! The template of a style sheet: the configurator's folder + "/ШаблоныВорда/" + the name +
//! ".xml". Raises "Недопустимое имя стилевой таблицы: " + name for a name that is empty, holds
//! "/", "\" or "..", or starts with "." (the name comes from the database), and
//! "GetTemplatesPath: Не могу получить интерфейс IUnkConfigurator!" when the project offers no
//! configurator.
std::string TemplatePath(const std::string& styleSheetName);
//! Fills the tree from the structure rows in their order (each followed by its subtree): one node
//! per row that is not deleted, under the node of its "ИДЗаглавногоЭлемента", captioned by
//! FormatItemCaption, carrying the row's record handle; every node expanded. A row whose parent
//! does not precede it ends the level it interrupts. The data set's update kinds come back.
void FillStructureTree(TTreeView& tree, TStaticSet& data);
}  // namespace Udocumentcreation

//! "Закон.ТекстыДокументов.Редактор.СоздатьДокумент": the document of the bill's text in the frame
//! of the view "Браузер", from the template of "ИмяСтилевойТаблицы" of the current row of "Слой"
//! (the text's layer), with its "СвойстваДокумента" and "ШапкаДокумента" when stored; put into
//! "ДокументВорд".
class TCreateWordDocument : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateWordDocument, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.СтруктураДокумента.Заполнение": the tree of the view "Дерево" filled
//! from the detail "Структура" of "Слой" (the text's layer).
class TDocTreeViewCreateElements : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDocTreeViewCreateElements, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.СтруктураДокумента.ОбновлениеДерева": repaints the tree "Дерево".
class TDocTreeViewUpdate : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDocTreeViewUpdate, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
