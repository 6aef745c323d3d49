// The export and import controllers under their registered names: one table of thirty rows in
// the order of registration. A row whose class is not built yet has no maker: it is listed, not
// registered.
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! "Платформа.Синхронизация.ЭкспортИмпорт.Экспорт": runs the export of "Менеджер" over "Слой".
//! "ТипЭкспорта" is passed on unchanged; "ЭкспортироватьВОдинФайл" and
//! "ИсключитьНекопируемыеПоля" are copied as Booleans only when given (else the manager's
//! defaults apply); "ИсключитьТолькоДляЧтения" is copied through VariantToBool.
class TExportController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TExportController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Синхронизация.ЭкспортИмпорт.Экспорт";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Синхронизация.ЭкспортИмпорт.СообщитьОбОшибке", for "ПослеЭкспорта": an export
//! that reported errors ("Статус" true) becomes an exception carrying the shortened log.
class TExportImportErrorsAlarm : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TExportImportErrorsAlarm, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.СообщитьОбОшибке";
  void Perform(const Ref<IParamValues>& params) override;
  //! A text of at most 300 characters unchanged; a longer one cut after the first tab, carriage
  //! return or blank at or after character 300, then "..." (the whole text and "..." when there
  //! is none). Characters, not bytes, are counted.
  static std::string ShortenMessage(const std::string& text);
};

//! "Платформа.Синхронизация.ЭкспортИмпорт.ОпределитьИмяКорневогоЭлемента", for
//! "ПолучениеПараметра": answers "ИмяКорневогоЭлемента" with the set's value of that name.
class TGetExportRootElementName : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetExportRootElementName, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.ОпределитьИмяКорневогоЭлемента";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Синхронизация.ЭкспортИмпорт.УстановитьОпцииОткрытияСлоя", for
//! "ПолучениеПараметра": answers "ОпцииСлоя" with the integer value of the set's "ОпцииСлоя".
class TCreateByteValue : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateByteValue, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.УстановитьОпцииОткрытияСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Uexportimport {
//! Every row, in order.
const std::vector<Ucontrollerfactory::TCatalogueRow>& ExportImportControllerTable();
//! Registers the built rows in "System.Controllers" in the table's order.
void RegisterExportImportControllers();
//! What RegisterExportImportControllers registers.
TRegisteredNames ExportImportControllersNames();
}  // namespace Uexportimport
