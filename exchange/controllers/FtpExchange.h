// Documents files exchanged through an FTP server: the upload of the export file, the download
// of the files other installations left in the import folders and the list of downloaded files
// to import. The connection and the folders are a record of the settings layer
// "Платформа.Синхронизация.ЭкспортИмпортДокументовЧерезFTP"; the client is platform/net's
// (its plug-in loads when a controller first connects).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

namespace Unet {
class IFtpClient;
}

namespace Uftpexchange {

inline constexpr const char* kSettingsLayer =
    "Платформа.Синхронизация.ЭкспортИмпортДокументовЧерезFTP";
inline constexpr const char* kPostProcessingLayer =
    "Платформа.Синхронизация.ЭкспортИмпортДокументовЧерезFTPПостОбработка";
inline constexpr const char* kDefaultSettings = "PlanningFTP";

//! The fields of one settings record.
struct TFtpSettings {
  std::string Host;
  int Port = 21;
  std::string User;
  //! Never logged, never shown.
  std::string Password;
  std::string Region;
  std::string FileNamePattern;
  std::string LocalExportFolder;
  std::string RemoteExportFolder;
  bool AskExportParameters = false;
  std::string CurrentExportFile;
  bool LoadWholeFolder = false;
  std::string RemoteImportFolders;
  std::string LocalImportFolder;
  std::string ImportMask;
  bool DeleteLocalFiles = false;
  bool DeleteRemoteFiles = false;
  int TimeoutSeconds = 60;
};

//! The record `name` of the settings layer (opened through the layers manager); nullopt when
//! there is none.
std::optional<TFtpSettings> LoadSettings(const std::string& name);

//! The pattern with every "%date%" replaced by `date` as yyyy-mm-dd, then every "%region%" by
//! the region (letter case ignored).
std::string BaseName(const TFtpSettings& settings, std::chrono::year_month_day date);
//! The local date of today.
std::chrono::year_month_day Today();

//! Uploads the export file of the layer alias; answers the message for the user: "Файл
//! закачали на сервер" only when the transfer succeeded.
std::string Upload(const TFtpSettings& settings, const std::string& alias,
                   std::chrono::year_month_day date, Unet::IFtpClient& client);

//! Downloads the matching files of every remote import folder into the local import folder,
//! appending a line per file to "Результат" and setting "Статус" after each file (1 all fetched
//! so far, 2 some, 0 none).
void Download(const TFtpSettings& settings, const Ref<IParamValues>& params,
              Unet::IFtpClient& client);

//! The folder may be emptied: an absolute path of an existing folder that is not "/" or the
//! user's home.
bool IsFolderToEmpty(const std::string& folder);

//! The comma text of the XML files of the folder, each as folder + name ("" when none).
std::string NamesToImport(const std::string& folder);

}  // namespace Uftpexchange

//! "Платформа.Синхронизация.ЭкспортИмпорт.ЗакачатьФайлНаСерверЧерезFTP".
class TUploadFileToServerFTP : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TUploadFileToServerFTP, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.ЗакачатьФайлНаСерверЧерезFTP";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Синхронизация.ЭкспортИмпорт.СкачатьФайлFTPСервера".
class TDownloadFileServerFTP : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDownloadFileServerFTP, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.СкачатьФайлFTPСервера";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.РедакторДокументов.ПолучитьИменаФайловДляИмпортаFTP".
class TGetNamesFilesToImportFTP : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetNamesFilesToImportFTP, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.РедакторДокументов.ПолучитьИменаФайловДляИмпортаFTP";
  void Perform(const Ref<IParamValues>& params) override;
};
