/*
 * Provides the small controllers around export and the catalogue that puts the whole family of
 * export and import controllers under their names. The controllers translate parameter sets: one
 * starts the manager's export, one turns a reported failure into an exception, and two answer a
 * single requested parameter. The catalogue is built once, and both registration and the list of
 * registered names are derived from it through the same filter, so the two agree.
 */
#include "exchange/controllers/ExportImportControllers.h"

#include "exchange/controllers/DocumentFiles.h"
#include "exchange/controllers/FieldListControllers.h"
#include "exchange/controllers/FtpExchange.h"
#include "exchange/controllers/ImportFromInterface.h"
#include "exchange/controllers/LinkHandlers.h"
#include "exchange/document/XmlTools.h"
#include "exchange/sync/SynchronizationItf.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"

void TExportController::Perform(const Ref<IParamValues>& params) {
  Ref<ISynchronizationManager> manager = params->Get_AsItf<ISynchronizationManager>("Менеджер");
  // Checked before the new parameter set is built, because the export is a call on this manager.
  if (!manager) throw EBaseException(ClassName(), "Не задан менеджер синхронизации", "Perform");
  // The manager gets a fresh set holding just the copied values, so other parameters of the caller
  // do not reach the export.
  Ref<IParamValues> exportParams = TParamValues::Create(
      {{"Слой", params->Get_Value("Слой")}, {"ТипЭкспорта", params->Get_Value("ТипЭкспорта")}});
  // An absent flag is left out rather than passed as false, which lets the manager tell "not
  // given" from "off".
  for (const char* name : {"ЭкспортироватьВОдинФайл", "ИсключитьНекопируемыеПоля"})
    if (params->Exists(name))
      exportParams->Set_AsBoolean(name, params->Get_Value(name).AsBoolean());
  if (params->Exists("ИсключитьТолькоДляЧтения"))
    exportParams->Set_AsBoolean("ИсключитьТолькоДляЧтения",
                                VariantToBool(params->Get_Value("ИсключитьТолькоДляЧтения")));
  manager->Export(exportParams);
}

// Cuts at a separator so that no word is split, which means the result can be longer than 300
// characters. If character 300 falls inside a word and the next blank is character 305, the text
// is kept through that blank and "..." follows.
std::string TExportImportErrorsAlarm::ShortenMessage(const std::string& text) {
  constexpr size_t kLimit = 300;
  if (Text::Length(text) <= kLimit) return text;
  // Characters are counted at the first byte of each UTF-8 sequence.
  size_t characters = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a sequence and are skipped: a two-byte Cyrillic letter
    // counts once. The separators are single-byte, so cutting right after one cannot split a
    // character.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    ++characters;
    const char c = text[at];
    if (characters >= kLimit && (c == '\t' || c == '\r' || c == ' '))
      return text.substr(0, at + 1) + "...";
  }
  return text + "...";
}

void TExportImportErrorsAlarm::Perform(const Ref<IParamValues>& params) {
  // A missing "Статус" is treated like false: the export counts as having nothing to report, and
  // "СообщениеОбОшибке" is read only when it is true.
  if (!params->Exists("Статус") || !params->Get_AsBoolean("Статус")) return;
  throw EBaseException(ClassName(),
                       "Процесс выгрузки компонентов завершенн не полностью: \r\n" +
                           ShortenMessage(params->Get_AsString("СообщениеОбОшибке")),
                       "ЭкспортДанных");
}

void TGetExportRootElementName::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ИмяПараметра", "ИмяКорневогоЭлемента"});
  // A request for another parameter leaves "Результат" untouched. "ИмяПараметра" says which value
  // is wanted, and the value itself lies in the same set under its own name.
  if (Text::SameText(params->Get_AsString("ИмяПараметра"), "ИмяКорневогоЭлемента"))
    params->Set_AsString("Результат", params->Get_AsString("ИмяКорневогоЭлемента"));
}

void TCreateByteValue::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяПараметра", "ОпцииСлоя"});
  // As above, the answer is given only for its own parameter name, compared ignoring letter case.
  if (Text::SameText(params->Get_AsString("ИмяПараметра"), "ОпцииСлоя"))
    params->Set_AsInteger("Результат", params->Get_Value("ОпцииСлоя").AsInteger());
}

namespace Uexportimport {

namespace {

using Ucontrollerfactory::BuiltRow;
using Ucontrollerfactory::PendingRow;
using Ucontrollerfactory::TCatalogueRow;

//! A row registered as an object: every request gets its clone, with nothing kept.
template <class C>
TCatalogueRow PrototypeRow(int number) {
  // Starts from the ordinary built row, then replaces its maker with one that creates a new object
  // at each call and marks the row as a prototype.
  TCatalogueRow row = BuiltRow<C>(number);
  row.Row.Prototype = true;
  row.Row.Make = [] { return Ref<IInterface>(Ref<IObject>(MakeRef<C>())); };
  return row;
}

constexpr const char* kPrefix = "Платформа.Синхронизация.ЭкспортИмпорт.";

}  // namespace

const std::vector<TCatalogueRow>& ExportImportControllerTable() {
  // The static is filled on first call and lives until the process ends, so the returned reference
  // stays valid. The number passed to each row matches its position, so a new row belongs at the
  // end with the next number. Nine of the thirty rows are pending, which leaves twenty-one to
  // register.
  static const std::vector<TCatalogueRow> table = [] {
    // A std::string is needed so that + can join it with the literals below. Row 30 spells its
    // name out in full because it does not begin with this prefix.
    const std::string p = kPrefix;
    // A row not built yet is listed by its name, so that the table stays whole.
    return std::vector<TCatalogueRow>{
        BuiltRow<TLayerDescriptionKey>(1),
        BuiltRow<TGetLayerRecordParent>(2),
        PrototypeRow<TGetLayerRecordProperty>(3),
        BuiltRow<TGetLayerLinkData>(4),
        PendingRow(5, p + "ЗагрузитьКомпонентСДиска"),
        PendingRow(6, p + "Импорт"),
        PendingRow(7, p + "ВнешняяУстановкаКомпонентов"),
        PendingRow(8, p + "ВнешнееЧтениеКомпонентов"),
        BuiltRow<TFormatComponentXML>(9),
        BuiltRow<TPutToClipboardController>(10),
        BuiltRow<TGetToClipboardController>(11),
        BuiltRow<TImportFromInterfaceController>(12),
        BuiltRow<TCreateInterfaceCollection>(13),
        BuiltRow<TCreateFileSelectDialog>(14),
        BuiltRow<TShowFileOpenDialog>(15),
        PendingRow(16, p + "ЭкспортДокументаВФайл"),
        PendingRow(17, p + "СформироватьИмяФайлаКомпонента"),
        BuiltRow<TExportController>(18),
        PendingRow(19, p + "ЭкспортДокументаВФайлДляДескрипторов"),
        BuiltRow<TExportImportErrorsAlarm>(20),
        BuiltRow<TGetExportRootElementName>(21),
        BuiltRow<TCreateByteValue>(22),
        BuiltRow<TSaveDocumentToFile>(23),
        BuiltRow<TSaveBlobValueToXML>(24),
        BuiltRow<TAppendSystemFieldsForExport>(25),
        PendingRow(26, p + "СохранитьДокументНаСерверЧерезFTP"),
        BuiltRow<TUploadFileToServerFTP>(27),
        BuiltRow<TDownloadFileServerFTP>(28),
        BuiltRow<TGetNamesFilesToImportFTP>(29),
        PendingRow(30, "Платформа.Синхронизация.ОпределитьПутьВыгрузкиДляБлока"),
    };
  }();
  return table;
}

void RegisterExportImportControllers() {
  Ucontrollerfactory::RegisterRows(Ucontrollerfactory::BuiltRowsOf(ExportImportControllerTable()));
}

// Uses the same filtered rows as the registration, so turning a pending row into a built one
// changes both together.
TRegisteredNames ExportImportControllersNames() {
  return Ucontrollerfactory::NamesOf(
      Ucontrollerfactory::BuiltRowsOf(ExportImportControllerTable()));
}

}  // namespace Uexportimport
