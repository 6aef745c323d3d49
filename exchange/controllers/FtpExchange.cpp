/*
 * Moves exchange files to and from an FTP server as one settings record directs, and lists the
 * downloaded files for import. Each controller loads the record first; upload and download then
 * hand it to a worker function together with a newly made client. Upload answers with one message
 * that is shown to the user, while download reports through the "Результат" and "Статус"
 * parameters. Folder and file names are joined as plain text, so the folders in the settings have
 * to end with their separator.
 */
#include "exchange/controllers/FtpExchange.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/net/FtpClient.h"

namespace Uftpexchange {

namespace {

namespace fs = std::filesystem;

// A missing column and a null value both read as empty text, so a settings layer without some
// column still loads.
std::string TextOf(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

int IntegerOf(TStaticSet& data, const char* name, int fallback = 0) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? field->AsInteger() : fallback;
}

// LoadSettings does not read a timeout, so settings that come from it carry the structure's
// default of 60 seconds.
Unet::TFtpConnection ConnectionOf(const TFtpSettings& settings) {
  return {settings.Host, settings.Port, settings.User, settings.Password, settings.TimeoutSeconds};
}

//! The server's reason, or the client's own when the server said nothing.
std::string ReasonOf(const Unet::IFtpClient& client) {
  const std::string response = client.LastResponse();
  return response.empty() ? client.LastError() : response;
}

// Adds to whatever "Результат" already holds, so text the caller put there stays in front of the
// new lines.
void Append(const Ref<IParamValues>& params, const std::string& line) {
  const std::string before = params->Exists("Результат") ? params->Get_AsString("Результат") : "";
  params->Set_AsString("Результат", before + line + "\n\r");
}

}  // namespace

// Answers nullopt for a missing layer, a layer object of another class and an unknown record name
// alike; only a missing layers manager raises. The layer has to be opened before the record can be
// located in its data.
std::optional<TFtpSettings> LoadSettings(const std::string& name) {
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException("TFtpExchange", "Менеджер слоёв не запущен", "LoadSettings");
  // A database without the settings layer has no settings.
  if (!manager->LayerExists(kSettingsLayer)) return std::nullopt;
  Ref<ILayer> layer = manager->CreateLayer(Variant(std::string(kSettingsLayer)));
  auto* object = dynamic_cast<TLayer*>(layer.get());
  if (!object) return std::nullopt;
  object->Open(Ref<IInterface>(CoVariables::Create()), true);
  TStaticSet& data = *layer->GetData();
  if (!data.Locate("НаименованиеНастроекСервера", Variant(name))) return std::nullopt;
  TFtpSettings s;
  s.Host = TextOf(data, "Хост");
  s.Port = IntegerOf(data, "Порт", 21);
  s.User = TextOf(data, "Пользователь");
  s.Password = TextOf(data, "Пароль");
  s.Region = TextOf(data, "КодРайона");
  s.FileNamePattern = TextOf(data, "НазванияВыгружаемыхФайлов");
  s.LocalExportFolder = TextOf(data, "ПутьЛокальныйВыгрузка");
  s.RemoteExportFolder = TextOf(data, "ПутьУдаленныйВыгрузка");
  // A flag is on only for a stored 1; null, a missing column or another number leaves it off.
  s.AskExportParameters = IntegerOf(data, "ЗапроситьДопПараметрыВыгрузки") == 1;
  s.CurrentExportFile = TextOf(data, "ТекущийФайлВыгрузки");
  s.LoadWholeFolder = IntegerOf(data, "ЗагружатьВсеФайлыИзПапки") == 1;
  s.RemoteImportFolders = TextOf(data, "ПутьУдаленныйЗагрузка");
  s.LocalImportFolder = TextOf(data, "ПутьЛокальныйЗагрузка");
  s.ImportMask = TextOf(data, "НаименованияЗагружаемыхФайлов");
  s.DeleteLocalFiles = IntegerOf(data, "УдалитьФайлыЛокально") == 1;
  s.DeleteRemoteFiles = IntegerOf(data, "УдалитьФайлыУдаленно") == 1;
  return s;
}

// With the pattern "%region%_%date%", region "07" and 5 March 2024 the result is "07_2024-03-05".
// The date goes in first, so a "%date%" inside the region text would stay as it is.
std::string BaseName(const TFtpSettings& settings, std::chrono::year_month_day date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  const std::string dated =
      Text::StringReplace(settings.FileNamePattern, "%date%", text, true, true);
  return Text::StringReplace(dated, "%region%", settings.Region, true, true);
}

std::chrono::year_month_day Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C structure counts years from 1900 and months from 0: tm_year 124 with tm_mon 2 is March
  // 2024.
  return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

std::string Upload(const TFtpSettings& settings, const std::string& alias,
                   std::chrono::year_month_day date, Unet::IFtpClient& client) {
  std::string file = BaseName(settings, date) + "-" + alias + ".xml";
  // A base name "07_2024-03-05" and alias "Plan" give "07_2024-03-05-Plan.xml"; a current export
  // file replaces the whole name, but only while the ask flag is set.
  if (settings.AskExportParameters && !settings.CurrentExportFile.empty())
    file = settings.CurrentExportFile;
  const std::string local = settings.LocalExportFolder + file;
  // The name is today's: a file saved yesterday is not there under it.
  std::error_code ec;
  // Looked for before connecting, so a missing export file is reported without contacting the
  // server.
  if (!fs::is_regular_file(local, ec)) return "Файл для закачки не найден: " + local;
  // Put runs only after a successful Connect, so the reason reported below belongs to whichever of
  // the two steps failed.
  if (client.Connect(ConnectionOf(settings)) &&
      client.Put(local, settings.RemoteExportFolder, file))
    return "Файл закачали на сервер";
  return "Ошибка при закачке файла \r\n" + ReasonOf(client);
}

bool IsFolderToEmpty(const std::string& folder) {
  if (folder.empty()) return false;
  const fs::path path(folder);
  if (!path.is_absolute()) return false;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return false;
  // Resolving links and ".." first lets the comparisons catch another spelling of the root or the
  // home folder, such as a link that leads to it.
  const fs::path canonical = fs::canonical(path, ec);
  if (ec || canonical == canonical.root_path()) return false;
  // Without a HOME value, or with one that cannot be resolved, the comparison with the home folder
  // is skipped and the folder is accepted.
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::error_code homeError;
    const fs::path homePath = fs::canonical(home, homeError);
    if (!homeError && homePath == canonical) return false;
  }
  return true;
}

void Download(const TFtpSettings& settings, const Ref<IParamValues>& params,
              Unet::IFtpClient& client) {
  // Emptying comes before the fetch, because afterwards it would remove the files just downloaded.
  // A folder that may not be emptied ends the whole download with a line in "Результат".
  if (settings.DeleteLocalFiles) {
    if (!IsFolderToEmpty(settings.LocalImportFolder)) {
      Append(params, "Папка загрузки задана неверно: " + settings.LocalImportFolder);
      return;
    }
    // Only files directly in the folder; a symbolic link is removed as a link.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(settings.LocalImportFolder, ec)) {
      std::error_code kind;
      if (entry.is_symlink(kind) || entry.is_regular_file(kind)) fs::remove(entry.path(), kind);
    }
  }
  if (settings.LoadWholeFolder || settings.ImportMask.empty()) return;
  const auto folders = Text::CommaTextSplit(settings.RemoteImportFolders);
  if (folders.empty()) return;
  // One connection serves every folder. A failure is reported inside the loop, on its first pass,
  // and ends the call without setting "Статус".
  const bool connected = client.Connect(ConnectionOf(settings));
  int fetched = 0, failed = 0;
  for (const std::string& folder : folders) {
    if (!connected) {
      Append(params, "Не удалось подключиться к серверу: " + ReasonOf(client));
      return;
    }
    const auto names = client.List(folder, settings.ImportMask);
    // A failed listing and an empty one get the same line, and the remaining folders are still
    // tried.
    if (!names || names->empty()) {
      Append(params, "Не найдены файлы на сервере");
      continue;
    }
    for (const std::string& name : *names) {
      const std::string localFolder =
          settings.LocalImportFolder.empty() ? std::string(".") : settings.LocalImportFolder;
      if (client.Get(folder, name, localFolder)) {
        ++fetched;
        Append(params,
               Text::Format("Файл %s успешно закачан", {settings.LocalImportFolder + name}));
        // The server's copy is deleted only after its own download succeeded; a failed file stays
        // there for another run.
        if (settings.DeleteRemoteFiles) client.Delete(folder, name);
      } else {
        ++failed;
        Append(params, Text::Format("Не удалось скачать файл %s", {folder + name}) + ": " +
                           ReasonOf(client));
      }
      // The counters run over all folders: one file fetched and then one failed sets 1, then 2; a
      // single failed file sets 0. When no folder lists a file the parameter is not touched.
      params->Set_AsInteger("Статус", failed == 0 ? 1 : fetched == 0 ? 0 : 2);
    }
  }
}

// An empty folder means the current directory, and the names then carry no prefix. A folder that
// cannot be opened gives an empty list instead of an error, and the order of names is whatever the
// file system returns.
std::string NamesToImport(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  const fs::path path = folder.empty() ? fs::path(".") : fs::path(folder);
  for (const auto& entry : fs::directory_iterator(path, ec)) {
    std::error_code kind;
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(kind) && Unet::MatchesMask(name, "*.xml"))
      names.push_back(folder + name);
  }
  return Text::CommaTextJoin(names);
}

}  // namespace Uftpexchange

// Without a layer the alias is empty and the default file name ends in "-.xml". When the settings
// record is missing the command ends without a message.
void TUploadFileToServerFTP::Perform(const Ref<IParamValues>& params) {
  std::string alias;
  if (params->Exists("Слой"))
    if (Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой"))
      alias = layer->GetDescription()->Alias();
  const auto settings = Uftpexchange::LoadSettings(Uftpexchange::kDefaultSettings);
  if (!settings) return;
  auto client = Unet::MakeFtpClient();
  Umodalhost::ShowMessage(Uftpexchange::Upload(*settings, alias, Uftpexchange::Today(), *client));
}

void TDownloadFileServerFTP::Perform(const Ref<IParamValues>& params) {
  const std::string name = params->Exists("НаименованиеНастроек")
                               ? params->Get_AsString("НаименованиеНастроек")
                               : std::string(Uftpexchange::kDefaultSettings);
  const auto settings = Uftpexchange::LoadSettings(name);
  if (!settings) return;
  auto client = Unet::MakeFtpClient();
  Uftpexchange::Download(*settings, params, *client);
}

// Reads the default settings record, whichever record a download was asked to use. Without that
// record the current directory is listed.
void TGetNamesFilesToImportFTP::Perform(const Ref<IParamValues>& params) {
  const auto settings = Uftpexchange::LoadSettings(Uftpexchange::kDefaultSettings);
  params->Set_AsString("ФайлыДляЗагрузки",
                       Uftpexchange::NamesToImport(settings ? settings->LocalImportFolder : ""));
}
