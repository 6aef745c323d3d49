// Small controllers of new records hung on layer events: the creation date of a new record, the
// switch-off of the field list of a multi-line detail, and the two controllers of the amendments
// register (the system fields of a new amendment operation, the assembly passed to a form).
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! "Платформа.Слои.ПроставитьДатуСозданияВНовойЗаписи": an empty "ДатаСоздания" (0) of the
//! current record of "Слой" becomes today (yyyymmdd); the record is not posted.
class TSetCreateDateInNewRecord : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetCreateDateInNewRecord, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.ПроставитьДатуСозданияВНовойЗаписи";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.МногострочныеСлои.ЗапретитьВычисления": a detail that its header describes as
//! a multi-line detail (a header field whose classifier name is the detail's alias, aggregation
//! type 2) gets the context variable "СписокПолейДляВыборки" set to an empty text.
class TLayerFixedLineLockCalcController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerFixedLineLockCalcController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.МногострочныеСлои.ЗапретитьВычисления";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "РеестрПоправок.ПоправкиКЗакону.ЗаполнитьСистемныеПоляНовойОперации": the new record of
//! "СлойОпераций" gets "ТипОперации" 2 with its name, "НачальноеСостояние" from the header's (or
//! its own) "DocStateRef" and "Автор" the login of the database connection. Nothing on the
//! workplace server.
class TFillSystemFieldsForNewOper : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFillSystemFieldsForNewOper, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ПоправкиКЗакону.ЗаполнитьСистемныеПоляНовойОперации";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "РеестрПоправок.ПоправкиКЗакону.ПередачаПараметровФормам": for the assignment kind 5 the
//! receiver's "$Version.Сборка" becomes the layer's "Сборка_Код".
class TAssignParamsToFormController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAssignParamsToFormController, TBaseObject)
  static constexpr const char* RegisteredName =
      "РеестрПоправок.ПоправкиКЗакону.ПередачаПараметровФормам";
  void Perform(const Ref<IParamValues>& params) override;
};
