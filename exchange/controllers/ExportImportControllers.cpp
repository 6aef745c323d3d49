#include "exchange/controllers/ExportImportControllers.h"

#include "exchange/document/XmlTools.h"

namespace Uexportimport {

namespace {

template <class C>
TExportImportRow Built(int number) {
  return {number, C::RegisteredName, Ucontrollerfactory::Row<C>()};
}

TExportImportRow Pending(int number, const char* name) {
  return {number, name, Ucontrollerfactory::TControllerRow{name, nullptr}};
}

constexpr const char* kPrefix = "Платформа.Синхронизация.ЭкспортИмпорт.";

}  // namespace

const std::vector<TExportImportRow>& ExportImportControllerTable() {
  static const std::vector<TExportImportRow> table = [] {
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
    auto pending = [&](int number) { return Pending(number, names.at(next++).c_str()); };
    return std::vector<TExportImportRow>{
        pending(1),
        pending(2),
        pending(3),
        pending(4),
        pending(5),
        pending(6),
        pending(7),
        pending(8),
        Built<TFormatComponentXML>(9),
        pending(10),
        pending(11),
        pending(12),
        Built<TCreateInterfaceCollection>(13),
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
        Built<TSaveBlobValueToXML>(24),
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

namespace {
std::vector<Ucontrollerfactory::TControllerRow> BuiltRows() {
  std::vector<Ucontrollerfactory::TControllerRow> rows;
  for (const TExportImportRow& row : ExportImportControllerTable())
    if (row.Built()) rows.push_back(row.Row);
  return rows;
}
}  // namespace

void RegisterExportImportControllers() {
  Ucontrollerfactory::RegisterRows(BuiltRows());
}

TRegisteredNames ExportImportControllersNames() {
  return Ucontrollerfactory::NamesOf(BuiltRows());
}

}  // namespace Uexportimport
