/*
 * Implements the desktop side of the exchange as controllers that read their inputs from a
 * parameter set and write an answer back into it. Dialogs run through the modal host, clipboard
 * access through the shared clipboard object. Saving a document goes through a chain of steps:
 * pick a file, see whether it already holds documents, append or wrap, then write through
 * SaveReplacing. Cancel differs by controller: the save returns silently, the file dialog answers
 * an empty result, and the folder dialog raises.
 */
#include "exchange/controllers/DocumentFiles.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "exchange/document/XmlTools.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/Logging.h"
#include "platform/host/Clipboard.h"
#include "platform/host/ModalHost.h"
#include "platform/xml/XmlDocument.h"

namespace fs = std::filesystem;

namespace Udocumentfiles {

// With process id 42, "/data/a.xml" gives "/data/.a.xml.~42". Staying in the same folder keeps the
// later rename within one file system, and the process id keeps two processes from sharing a
// temporary name.
std::string ReplacementPath(const std::string& fileName) {
  const fs::path path(fileName);
  return (path.parent_path() / ("." + path.filename().string() + ".~" + std::to_string(getpid())))
      .string();
}

void SaveReplacing(Ref<TXmlDocument> document, const std::string& fileName) {
  std::string text;
  Uxmltools::FormatXmlDocument(document, text);
  const std::string written = ReplacementPath(fileName);
  try {
    document->SaveFile(written);
    // The target is touched only here, after the whole document has been written under the
    // temporary name.
    fs::rename(written, fileName);
  } catch (...) {
    // Cleanup uses the non-throwing overloads, so a failure to remove the leftover cannot replace
    // the original error that is rethrown below. symlink_status does not follow links, so only a
    // regular file at the temporary name is removed.
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(written, ignored))) fs::remove(written, ignored);
    throw;
  }
}

}  // namespace Udocumentfiles

namespace {

// Turns a parameter that is no XML document into an exception carrying the calling controller's
// name, so callers can use the result without a null check.
Ref<TXmlDocument> RequiredDocument(const Ref<IParamValues>& params, const std::string& name,
                                   const std::string& sender) {
  Ref<TXmlDocument> document = TXmlDocument::Of(params->Get_AsItf(name));
  if (!document)
    throw EBaseException(sender, "Параметр \"" + name + "\" не является XML-документом", "Perform");
  return document;
}

// The documents file at `fileName` when there is one whose root is "Документы" (any letter case).
Ref<TXmlDocument> ExistingDocumentsFile(const std::string& fileName) {
  // The error-code overload makes a missing or unreachable path count as "no documents file"
  // instead of raising.
  std::error_code error;
  if (!fs::is_regular_file(fileName, error)) return nullptr;
  Ref<TXmlDocument> existing = TXmlDocument::Create();
  try {
    existing->LoadFile(fileName);
  } catch (const EXmlError&) {
    return nullptr;  // a file that does not parse is replaced
  }
  TXmlElement root = existing->DocumentElement();
  if (!root || !Text::SameText(root.NodeName(), "Документы")) return nullptr;
  return existing;
}

}  // namespace

// ---- Documents file -------------------------------------------------------------------------

void TSaveDocumentToFile::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ХМЛДокумент"});
  Ref<TXmlDocument> document = RequiredDocument(params, "ХМЛДокумент", ClassName());
  // The root is taken before the document is rewrapped below; after SetDocumentElement,
  // DocumentElement would no longer lead to it. A root with "Класс" equal to "Счет" suggests
  // "Счет.xml".
  TXmlElement root = document->DocumentElement();
  std::string fileName = (root ? root.GetAttribute("Класс") : std::string()) + ".xml";
  TFileDialogOptions options;
  if (!Umodalhost::FileDialog(TModalKind::OpenFile, kDialogTitle, "XML files (*.xml)|*.xml",
                              fileName, &options))
    return;
  if (Ref<TXmlDocument> existing = ExistingDocumentsFile(fileName)) {
    // Any answer other than Yes falls through to the replacement below, the same path taken when
    // no documents file was found.
    if (Umodalhost::MessageDialog(kAppendQuestion, mbYesNo, miQuestion) == mrYes) {
      if (root) existing->DocumentElement().AppendChild(root);
      Udocumentfiles::SaveReplacing(existing, fileName);
      return;
    }
  }
  TXmlElement documents = document->CreateElement("Документы");
  document->SetDocumentElement(documents);
  if (root) documents.AppendChild(root);
  Udocumentfiles::SaveReplacing(document, fileName);
}

// ---- File dialog ----------------------------------------------------------------------------

void TShowFileOpenDialog::Perform(const Ref<IParamValues>& params) {
  TFileDialogOptions options;
  options.MustExist = true;
  if (params->Exists("Мультивыбор") && params->Get_AsBoolean("Мультивыбор"))
    options.MultiSelect = true;
  std::string caption, filter, fileName;
  if (params->Exists("Заголовок")) caption = params->Get_AsString("Заголовок");
  if (params->Exists("СтартоваяДиректория"))
    options.InitialDir = params->Get_AsString("СтартоваяДиректория");
  if (params->Exists("Фильтр")) filter = params->Get_AsString("Фильтр");
  if (params->Exists("Расширение")) options.DefaultExt = params->Get_AsString("Расширение");
  // Without this parameter, or with a value other than 0 and 1, MustExist stays true as set at the
  // top.
  if (params->Exists("ПроверятьСуществование")) {
    const int check = params->Get_AsInteger("ПроверятьСуществование");
    if (check == 0) options.MustExist = false;
    if (check == 1) {
      // A file to write: new names are taken, an existing one only after the question.
      options.MustExist = false;
      options.OverwritePrompt = true;
    }
  }
  if (!Umodalhost::FileDialog(TModalKind::OpenFile, caption, filter, fileName, &options)) {
    params->Set_AsString("Результат", "");
    return;
  }
  params->Set_AsString("Результат",
                       options.MultiSelect ? Text::CommaTextJoin(options.Files) : fileName);
}

// ---- Folder dialog --------------------------------------------------------------------------

void TCreateFileSelectDialog::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(kReportName, params, {"ИмяПараметра"});
  if (!Text::SameText(params->Get_AsString("ИмяПараметра"), "Путь")) return;
  // "ПутьКПараметрам" holds the name of a system property, not a folder; the folder is that
  // property's value.
  const std::string property =
      params->Exists("ПутьКПараметрам") ? params->Get_AsString("ПутьКПараметрам") : "";
  const bool ask = params->Exists("СпрашиватьПутьЕслиЗначениеОтсутсвует") &&
                   params->Get_AsBoolean("СпрашиватьПутьЕслиЗначениеОтсутсвует");
  const std::string value =
      property.empty() ? std::string() : Uglobalvars::SystemProperties()->Get(property, "");
  if (!value.empty() && !ask) {
    params->Set_AsString("Результат", value);
    return;
  }
  // If the property holds "/out" and asking is on, the dialog opens at "/out"; with no stored
  // value it opens at the folder last kept by this instance. Cancel raises before anything is
  // stored, so the property and lastFolder_ keep their values.
  std::string folder = value.empty() ? lastFolder_ : value;
  if (!Umodalhost::DirDialog(kDialogTitle, folder))
    throw EBaseException(ClassName(), "Операция отменена", "Диалог выбора каталога");
  params->Set_AsString("Результат", folder);
  if (!property.empty())
    Uglobalvars::SystemProperties()->Set(property, folder);
  else
    lastFolder_ = folder;
}

// ---- Clipboard ------------------------------------------------------------------------------

void TPutToClipboardController::Perform(const Ref<IParamValues>& params) {
  Ref<TXmlDocument> document =
      params->Exists("Объект") ? TXmlDocument::Of(params->Get_AsItf("Объект")) : nullptr;
  // A missing or non-document "Объект" yields an empty text, which is still put on the clipboard.
  const std::string text = document ? document->Xml() : std::string();
  try {
    if (Uclipboard::GetClipboard()->PutText(Uclipboard::kTextFormat, text)) return;
    Ulogging::Log(std::string(ClassName()) + ": буфер обмена не принял текст документа");
  } catch (const std::exception& e) {
    Ulogging::Log(std::string(ClassName()) + ": буфер обмена недоступен: " + e.what());
  }
}

void TGetToClipboardController::Perform(const Ref<IParamValues>& params) {
  const int format =
      params->Exists("ТипОбъекта") ? params->Get_AsInteger("ТипОбъекта") : Uclipboard::kTextFormat;
  std::string text;
  try {
    // A refused or failed read drops whatever was left in the text, so "Объект" is then set to an
    // empty string rather than keeping its old value.
    if (!Uclipboard::GetClipboard()->GetText(format, text)) text.clear();
  } catch (const std::exception& e) {
    Ulogging::Log(std::string(ClassName()) + ": буфер обмена недоступен: " + e.what());
    text.clear();
  }
  params->Set_AsString("Объект", text);
}
