// The state controllers of documents shown in a grid: new documents and documents without a
// state get the workflow's initial state, the state name beside each row's code, the state
// picture of the current row and its side picture, the check of a field on a jump, a boolean
// answer, and the check that the rows about to be saved were not changed on another workplace.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/controls/GridColumns.h"
#include "platform/core/BaseObject.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "workflow/StateInterfaces.h"

namespace Ustatecontrollers {

//! The row-version check's message when none is given.
inline constexpr const char* kStaleRowsMessage =
    "Одна или более записей были изменены с другого рабочего места. Необходимо обновить страницу";
//! The state field's column and the field with the state's name.
inline constexpr const char* kStateNameField = "DocStateRefName";
inline constexpr const char* kStateColumnTitle = "Состояние документа";
//! The stored bind of a state side picture.
inline constexpr const char* kStateSidePicturesBind =
    "Платформа.Состояния.Аспекты.БоковыеКартинкиВнутренний";

//! The workflow a controller's parameter gives: the workflow itself or the name of its scheme.
Ref<IStateWorkflow> WorkflowParam(const std::string& sender, const Ref<IParamValues>& params,
                                  const char* name);

//! "Платформа.Состояния.СозданиеДокумента": the layer's current record takes the initial state
//! of "СхемаДокументооборота" (a record being inserted is not posted).
class TNewRecordController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNewRecordController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.СозданиеДокумента";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.ВернутьБулевоЗначение": Результат := Значение as a boolean.
class TReturnBoolValueController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TReturnBoolValueController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.ВернутьБулевоЗначение";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.ПроверкаНаПереходПоПолю": every document context of "Документы" whose
//! field ИмяПоля differs from Значение (case ignored unless СУчетомРегистра) gets an error that
//! stops the jump, code 1.
class THardCheckByFieldEquStr : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(THardCheckByFieldEquStr, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.ПроверкаНаПереходПоПолю";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ПроверитьАктуальностьИзмененныхДанных": the modified rows of "Слой" against
//! their stored versions (one select per chunk of IDs, bound). A row changed elsewhere raises
//! the message ("СообщениеОбОшибке", else kStaleRowsMessage); with "ПродолжатьПриОшибке" it
//! takes the stored version instead (so its save writes over the other change) and the log
//! names it.
class TCheckRVersionController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckRVersionController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ПроверитьАктуальностьИзмененныхДанных";
  //! IDs per select.
  static constexpr size_t kChunk = 500;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.ЗадатьНачальноеСостояниеЕслиНеЗадано": every record whose state is null
//! takes the initial state (a code of 0 is left alone); the cursor ends after the last record.
class TSetStartStateIfNeeded : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetStartStateIfNeeded, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.ЗадатьНачальноеСостояниеЕслиНеЗадано";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.ПолучитьИндексКартинки": Индекс := the place of the current record's
//! state picture in "КоллекцияКартинок", Хинт := the state's name; left as they were for an
//! empty layer or a code that is no state.
class TGetImageIndexController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetImageIndexController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.ПолучитьИндексКартинки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.ПолучитьМетаданныеБоковыхКартинок": the side picture of the states over
//! the collection "ПутьВРеестре" and its stored bind kStateSidePicturesBind, kept in "Кэш".
class TAddSidePicturesMetaData : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddSidePicturesMetaData, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.ПолучитьМетаданныеБоковыхКартинок";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The state names of a workflow by code.
using TStateNames = TLookupTexts;

//! Makes `column` show the state's name of its field's code (empty for a code that is no state or
//! a closed data set): the state column's display hook.
void ShowStateNames(TGridColumn& column, std::shared_ptr<const TStateNames> names);

//! "Платформа.Состояния.ДобавитьПолеРазыменовкиПоСостоянию" (a new one per use): the grid's
//! read-only column "DocStateRef" showing the state's name, put first, and the field
//! DocStateRefName with the name of each row's state. The field is a lookup over DocStateRef: it
//! stores nothing in the rows, so a layer of any size takes it without a copy of its data, and
//! its names follow every change of the state. A field of that name the layer has already as
//! stored data is filled and kept in step instead.
class TAddDereferenceStateFldControllers : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddDereferenceStateFldControllers, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.ДобавитьПолеРазыменовкиПоСостоянию";
  void Perform(const Ref<IParamValues>& params) override;

 private:
  //! Shared with the column's display hook and the name field's link: they may outlive this.
  std::shared_ptr<TStateNames> names_ = std::make_shared<TStateNames>();
};

}  // namespace Ustatecontrollers
