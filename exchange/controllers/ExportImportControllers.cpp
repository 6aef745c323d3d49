#include "exchange/controllers/ExportImportControllers.h"

#include "exchange/document/XmlTools.h"

namespace Uexportimport {

namespace {

using Ucontrollerfactory::BuiltRow;
using Ucontrollerfactory::TCatalogueRow;

constexpr const char* kPrefix = "Платформа.Синхронизация.ЭкспортИмпорт.";

}  // namespace

const std::vector<TCatalogueRow>& ExportImportControllerTable() {
  static const std::vector<TCatalogueRow> table = [] {
    const std::string p = kPrefix;
    // Names of rows not built yet are kept as texts here, so that the table stays whole.
    static const std::vector<std::string> names = {
        p + "ОпределитьНатуральныйКлюч",
        p + "ОпределитьВладельца",
        p + "ОпределитьСвойства",
        p + "ПолучитьДанныеПоСсылке",
        p + "ЗагрузитьКомпонентСДиска",
        p + "Импорт",
        p + "ВнешняяУстановкаКомпонентов",
        p + "ВнешнееЧтениеКомпонентов",
        "Платформа.ОперационнаяСистема.ПоместитьОбъектВБуферОбмена",
        "Платформа.ОперационнаяСистема.ПолучитьОбъектИзБуфераОбмена",
        p + "ИмпортСИнтерфейса",
        "Платформа.ФайловаяСистема.ДиалогВыбораКаталога",
        "Платформа.ФайловаяСистема.ДиалогВыбораФайла",
        p + "ЭкспортДокументаВФайл",
        p + "СформироватьИмяФайлаКомпонента",
        p + "Экспорт",
        p + "ЭкспортДокументаВФайлДляДескрипторов",
        p + "СообщитьОбОшибке",
        p + "ОпределитьИмяКорневогоЭлемента",
        p + "УстановитьОпцииОткрытияСлоя",
        p + "СохранитьДокументВВыбранныйФайл",
        p + "ДабовитьВЭкспортСистемныеПоля",
        p + "СохранитьДокументНаСерверЧерезFTP",
        p + "ЗакачатьФайлНаСерверЧерезFTP",
        p + "СкачатьФайлFTPСервера",
        "Платформа.Интерфейсы.РедакторДокументов.ПолучитьИменаФайловДляИмпортаFTP",
        "Платформа.Синхронизация.ОпределитьПутьВыгрузкиДляБлока",
    };
    size_t next = 0;
    auto pending = [&](int number) {
      return Ucontrollerfactory::PendingRow(number, names.at(next++));
    };
    return std::vector<TCatalogueRow>{
        pending(1),
        pending(2),
        pending(3),
        pending(4),
        pending(5),
        pending(6),
        pending(7),
        pending(8),
        BuiltRow<TFormatComponentXML>(9),
        pending(10),
        pending(11),
        pending(12),
        BuiltRow<TCreateInterfaceCollection>(13),
        pending(14),
        pending(15),
        pending(16),
        pending(17),
        pending(18),
        pending(19),
        pending(20),
        pending(21),
        pending(22),
        pending(23),
        BuiltRow<TSaveBlobValueToXML>(24),
        pending(25),
        pending(26),
        pending(27),
        pending(28),
        pending(29),
        pending(30),
    };
  }();
  return table;
}

void RegisterExportImportControllers() {
  Ucontrollerfactory::RegisterRows(Ucontrollerfactory::BuiltRowsOf(ExportImportControllerTable()));
}

TRegisteredNames ExportImportControllersNames() {
  return Ucontrollerfactory::NamesOf(
      Ucontrollerfactory::BuiltRowsOf(ExportImportControllerTable()));
}

}  // namespace Uexportimport
