// A documents text pasted into a layer the user has open: each document of the layer's class is
// imported by the synchronization manager without saving, and the records the import added are
// copied, with their details, into the user's layer as pending changes; the user saves them.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

class ILayer;
class ILayerDescription;

//! "Платформа.Синхронизация.ЭкспортИмпорт.ИмпортСИнтерфейса": the documents text "Объект" (root
//! "Документы", children "Компонент" or "Коллекция" whose "Класс" is the alias of "Слой")
//! imported by "Менеджер" and copied into "Слой" (or, with "ВерсияДанных", into a new layer of
//! the alias opened in that data version, answered in "СлойОбработанный"). Options:
//! "ПроверкаВставляемыхДанныхПоСпискуПолей" (a field whose values already loaded are asked about
//! once each: "Данные для поля …"), "ЗаменятьДублированыеЗаписиНовойВерсией" (a copied record
//! replaces the record of the same natural key), "РазрешитьДублированиеЗаписей" (passed to the
//! import), "СписокЗначенийПолей" (values set on the current record afterwards), "ЛогФайл" (the
//! last problem found, one line). Answers "ВставленоЗаписей" (top-level records copied) and
//! "ТекстЛога" (the problem, "" when none). A text that does not parse imports nothing and its
//! line and reason become the log text. A failure while the records are copied or the values are
//! set leaves the layer as it was before the call and passes on.
class TImportFromInterfaceController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TImportFromInterfaceController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.ИмпортСИнтерфейса";
  //! The question's caption; its text is QuestionText.
  static constexpr const char* kQuestionCaption = "Изменение данных";
  //! The question asked once per value of the check field that the layer already holds.
  static std::string QuestionText(const std::string& field, const std::string& value);
  //! The log texts: no root "Документы", an element of another tag or class, a text that does
  //! not parse (line and the parser's reason).
  static std::string NoDocumentsText(const std::string& logFile);
  static std::string NoComponentText(const std::string& logFile);
  static std::string ParseErrorText(const std::string& logFile, int line,
                                    const std::string& reason);

  void Perform(const Ref<IParamValues>& params) override;

  //! The names of the aggregated detail fields of a layer description (aggregation 2, field
  //! types 14 and 19), in the description's order.
  static std::vector<std::string> SelectAggregatedDetailFields(
      const Ref<ILayerDescription>& description);
};

namespace Uimportfrominterface {
//! The copy of a paste on its own: the records `source` holds as inserted (with their aggregated
//! details) appended to `target` as pending changes, each value of `checkField` already in
//! `target` asked about once (empty: no check), a record of the same natural key replaced when
//! `replace`; then the dereference of `target`. A failure takes the copied records back out.
//! Answers the top-level records copied.
int CopyImportedRecords(const Ref<ILayer>& target, const Ref<ILayer>& source,
                        const std::string& checkField, bool replace);
}  // namespace Uimportfrominterface
