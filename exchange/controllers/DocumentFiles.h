// The exchange on the user's desktop: an exchange document saved into a documents file the user
// picks, the file and folder dialogs that scripts and the synchronization manager's parameter
// requests use, and a document's text put on the clipboard and read back. Every dialog goes
// through the modal host.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

class TXmlDocument;

namespace Udocumentfiles {
//! The file a replacement of `fileName` is written to first: hidden, beside it, named after it
//! and the process.
std::string ReplacementPath(const std::string& fileName);
//! Formats the document (line breaks between elements) and writes it over `fileName`: into
//! ReplacementPath first, then renamed over the file, so a failed write leaves the file as it
//! was. Raises the write's error.
void SaveReplacing(Ref<TXmlDocument> document, const std::string& fileName);
}  // namespace Udocumentfiles

//! "Платформа.Синхронизация.ЭкспортИмпорт.СохранитьДокументВВыбранныйФайл": saves "ХМЛДокумент"
//! into a documents file chosen in a dialog. An existing documents file (root "Документы" in any
//! letter case) gets the document appended when the user says so; otherwise the file is replaced
//! by a documents file holding the document, and the caller's document keeps "Документы" as its
//! root. The file is written beside the chosen one and renamed over it, so a failed write leaves
//! the old file as it was.
class TSaveDocumentToFile : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSaveDocumentToFile, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.СохранитьДокументВВыбранныйФайл";
  //! The question asked before appending.
  static constexpr const char* kAppendQuestion =
      "Выбранный файл существует и уже содержит документы. Дописать выгружаемые документы? (Да - "
      "дописать документы, Нет - заменить документы)";
  //! The dialog's title.
  static constexpr const char* kDialogTitle = "Выбор папки и имени файла для сохранения документов";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ФайловаяСистема.ДиалогВыбораФайла": "Результат" is the file chosen (several as
//! comma text with "Мультивыбор"), empty on cancel. "ПроверятьСуществование" 0 accepts new names,
//! 1 accepts new names and asks before an existing file is chosen; without it only existing files
//! can be chosen.
class TShowFileOpenDialog : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowFileOpenDialog, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.ФайловаяСистема.ДиалогВыбораФайла";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ФайловаяСистема.ДиалогВыбораКаталога": answers the parameter "Путь" (and no other)
//! with a folder: the system property "ПутьКПараметрам" when it holds one and the user is not to
//! be asked, else the folder chosen in a dialog, stored into that property (without one, kept by
//! this instance as the folder the next dialog starts at). Cancel raises "Операция отменена".
class TCreateFileSelectDialog : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateFileSelectDialog, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.ФайловаяСистема.ДиалогВыбораКаталога";
  //! The name its missing parameters are reported under.
  static constexpr const char* kReportName = "Диалог выбора пути";
  //! The dialog's title.
  static constexpr const char* kDialogTitle = "Выбор каталога";
  void Perform(const Ref<IParamValues>& params) override;

 private:
  std::string lastFolder_;
};

//! "Платформа.ОперационнаяСистема.ПоместитьОбъектВБуферОбмена": the text of the document "Объект"
//! as plain text on the clipboard. A clipboard that cannot take it is logged, not raised.
class TPutToClipboardController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TPutToClipboardController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ОперационнаяСистема.ПоместитьОбъектВБуферОбмена";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ОперационнаяСистема.ПолучитьОбъектИзБуфераОбмена": "Объект" is the clipboard's text
//! of the format "ТипОбъекта" (1: plain text), empty when it holds none.
class TGetToClipboardController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetToClipboardController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ОперационнаяСистема.ПолучитьОбъектИзБуфераОбмена";
  void Perform(const Ref<IParamValues>& params) override;
};
