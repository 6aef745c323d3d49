// Small tools every exchange file shares: the line breaks between elements, the formatting of a
// document with its declaration, and the three controllers that stamp a component document, put
// a blob field into an element and gather documents into one documents file.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/xml/XmlDocument.h"

namespace Uxmltools {
//! Puts CR LF before every child element of `node` (and, recursively, of its child elements)
//! and before its end tag; raises "InsertText.Ошибка вставки текста новой строки. " + the
//! failure's message.
void InsertText(const TXmlNode& node);
//! Formats the document: line breaks between elements, then the document replaced by a fresh
//! one holding only the root. `text` gets the declaration, CR LF and the root's text. Never
//! raises: on a failure `text` is empty and `document` keeps what it held; a document without a
//! root is left alone with an empty text.
void FormatXmlDocument(Ref<TXmlDocument>& document, std::string& text);
//! The publisher's name that stamped components carry ("%ПРОЕКТ%\Обмен", entry "Владелец";
//! "Quillon" when the setting is absent).
std::string ComponentOwner();
}  // namespace Uxmltools

//! "Платформа.Синхронизация.ЭкспортИмпорт.ФорматироватьКомпонентПередВыгрузкой": ends the root of
//! "ХМЛДокумент" with the attributes "Владелец", "Класс" (moved from where the export put it)
//! and "Имя" (= "НатуральныйКлюч").
class TFormatComponentXML : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFormatComponentXML, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.ФорматироватьКомпонентПередВыгрузкой";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Синхронизация.ЭкспортИмпорт.СохранитьБлобВХМЛЭлементИзСлоя": the text of
//! "ХМЛЭлемент" becomes the encoded blob of the field "ИмяПоля" of "Слой"'s current record (empty
//! for a null blob; nothing for a field that is no blob, a missing field or a closed data set).
class TSaveBlobValueToXML : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSaveBlobValueToXML, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.СохранитьБлобВХМЛЭлементИзСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Синхронизация.ЭкспортИмпорт.СформироватьНаборДокументов": moves the root of
//! "ХМЛДокумент" to the end of the documents file "Документы" of the parameter set "Коллекция"
//! (made there, with its root "Документы", on the first call).
class TCreateInterfaceCollection : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateInterfaceCollection, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.СформироватьНаборДокументов";
  void Perform(const Ref<IParamValues>& params) override;
};
