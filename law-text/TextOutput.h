// The controllers that move a bill's text between its layers and the document: the whole text
// built from the stored bodies of the structure rows, edited areas saved back into their rows
// (only those whose text really changed), a row marked changed while its area has unsaved edits,
// the document's properties and prologue saved into the text's row, and the cursor of the
// current element made and put on the first row.
#pragma once

#include <string>

#include "law-text/TextDocumentsItf.h"
#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

class TStaticSet;

namespace Utextoutput {
//! The text of a stored body (FF FE and the UTF-16 WordML body) read by the document engine
//! under the WordML prologue `prologue`, each paragraph ended by "\r"; "" for a body without
//! "</w:body>". Raises (`className`, `method`) for bytes that are no UTF-16 text.
std::string BodyText(const std::string& prologue, const std::string& bytes,
                     const std::string& className, const std::string& method);
//! The whole text: the document's areas cleared, then one area per row of the structure data in
//! its order, each filled from "ДанныеЭлемента"; the document protected.
void BuildText(const Ref<IDocument>& document, TStaticSet& data);
//! Every area with unsaved changes written into its row when its body differs from the stored
//! one (a point's only when its text differs); answers how many rows were written.
int SaveAreas(const Ref<IDocument>& document, TStaticSet& data);
}  // namespace Utextoutput

//! "Закон.ТекстыДокументов.Редактор.ВывестиТекст": one area per row of the structure layer
//! "Слой", in its order, each filled from "ДанныеЭлемента"; then "ДокументВорд" is protected.
class TBuildTextInFramer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBuildTextInFramer, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.Редактор.СохранитьТекстТекущейОбласти": the area
//! "ИДТекущегоЭлемента" goes through its close (and its open when it was open), then every area
//! with unsaved changes is written into its row's "ДанныеЭлемента" when its body differs from
//! the stored one; a point ("Пункт") only when its text differs (its formatting alone is not
//! saved). Nothing happens while "ДокументВорд" or "ИДТекущегоЭлемента" is null. "Записано"
//! gets the number of rows written.
class TSaveTextToLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSaveTextToLayer, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.Редактор.ЗафиксироватьИзменениеТекста": when "ЕстьИзменения" and the
//! body of the area "Область" differs from its row's "ДанныеЭлемента", the row is edited and
//! posted unchanged, so that the layer reports a pending change (not while the data is edited).
class TFictiveEditingDataController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFictiveEditingDataController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.Редактор.ОчиститьТемпДиректорию": the document engine writes no
//! temporary files, so there is nothing to clean; files of other programs in the shared
//! temporary folder are never touched.
class TClearWordTemp : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TClearWordTemp, TBaseObject)
  void Perform(const Ref<IParamValues>&) override {}
};

//! "Закон.ТекстыДокументов.Редактор.СоздатьКурсор": "Курсор" gets a new cursor at -1.
class TCreateTextCursor : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateTextCursor, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.Редактор.ИнициализироватьКурсор": the cursor "Курсор" moves to the
//! first row of the structure layer "Слой" (an empty layer leaves it).
class TInitTextCursor : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInitTextCursor, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Закон.ТекстыДокументов.Редактор.СохранитьСвойстваДокумента": the properties and the prologue
//! of "ДокументВорд" go into "СвойстваДокумента" and "ШапкаДокумента" of the current row of
//! "Слой" (the text's layer) when they differ from what it holds (one edit for both).
class TSaveDocProperties : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSaveDocProperties, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
