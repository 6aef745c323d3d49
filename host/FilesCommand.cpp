#include "host/FilesCommand.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include "host/CommandOptions.h"
#include "host/HostSession.h"
#include "host/LayerCommands.h"
#include "host/UiPlugin.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/RecordCaption.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/ParamValues.h"
#include "platform/core/VisibleText.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/sql/QueryManager.h"
#include "workflow/AttachedFiles.h"

namespace Ufilescommand {

namespace {

namespace fs = std::filesystem;

const char* YesNo(bool value) {
  return value ? "да" : "нет";
}

//! The name a file is saved under in the folder: the stored name without any folder part (a
//! name from the database never leads out of the folder); the link's ID keeps apart names that
//! are empty or repeat.
fs::path SavedName(const Uattachedfiles::TAttachedFile& file, std::set<std::string>& used) {
  std::string name = fs::path(file.Name).filename().string();
  if (name.empty() || name == "." || name == "..") name = "файл";
  if (!used.insert(name).second) {
    name = std::to_string(file.LinkId) + "-" + name;
    used.insert(name);
  }
  return name;
}

//! Refuses a file that cannot be read, before anything is written.
void RequireReadable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Uhostsession::EUserError("файл не прочитан: " + Text::VisibleText(path));
}

}  // namespace

const char* Usage() {
  return "  files [--database ПУТЬ] ПСЕВДОНИМ [ПОЛЕ=ЗНАЧ...]\n"
         "                                          записи слоя: ID, признак прикреплённых файлов\n"
         "                                          и запись, как её показывает грид; одна\n"
         "                                          выбранная запись: её файлы\n"
         "  files [--database ПУТЬ] ПСЕВДОНИМ ПОЛЕ=ЗНАЧ... [--attach ФАЙЛ] [--save ПАПКА]\n"
         "        [--window | --screenshot ФАЙЛ.png]\n"
         "                                          файлы, прикреплённые к выбранной записи (по\n"
         "                                          полю или ID=N), и права на них; прикрепить\n"
         "                                          файл, сохранить файлы в папку, окно файлов\n"
         "                                          (снимком без экрана)\n";
}

int RunFilesCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  Ucommandoptions::TCommandLine line;
  try {
    line = Ucommandoptions::Parse(
        args, Ucommandoptions::Join(
                  {{"--window", 0}, {"--attach", 1}, {"--save", 1}, {"--screenshot", 1}},
                  Ucommandoptions::DatabaseOptions()));
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
  const std::string attach = line.Value("--attach"), saveTo = line.Value("--save"),
                    screenshot = line.Value("--screenshot");
  const bool window = line.Has("--window");
  const std::vector<std::string> rest = line.Words({"--database", "--settings"});
  // The record is chosen by the fields a user reads ("КБК.Код=0801 0810100590 611") or by ID.
  std::string named;
  for (const std::string& word : line.Positionals())
    if (word.find('=') != std::string::npos) named += (named.empty() ? "" : " ") + word;
  const bool document = !attach.empty() || !saveTo.empty() || !screenshot.empty() || window;
  if (named.empty() && document)
    return Ulayercommands::Fail("укажите документ: ПСЕВДОНИМ ПОЛЕ=ЗНАЧ (или ID=N)");
  try {
    Ulayercommands::TCommandLayer opened = Ulayercommands::OpenCommandLayer(rest);
    Ref<ILayer> layer(opened.Layer);
    TStaticSet& data = *layer->GetData();
    if (named.empty() || (data.RecordCount() > 1 && !document)) {
      // The records with their IDs and has-files flags, computed by the system's controller,
      // each named as its grid shows it.
      Ucontrollersitf::CreateController(TSetAttachedFilesValueForLayer::RegisteredName)
          ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(layer)}}));
      TField* id = data.FieldByName("ID");
      TField* flag = data.FieldByName("AttachedFiles");
      TField* key = data.FindField("NaturalKey");
      Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
      for (data.First(); !data.Eof(); data.Next()) {
        std::string shown = Urecordcaption::RecordCaption(data, data.ActiveBuffer(), fields, true);
        if (shown.empty() && key) shown = key->AsString();
        std::cout << "ID=" << id->AsString() << " AttachedFiles=" << flag->AsString()
                  << (shown.empty() ? std::string() : " " + Text::VisibleText(shown)) << "\n";
      }
      std::cout << "(строк: " << data.RecordCount() << ")\n";
      return 0;
    }
    Ulayercommands::RequireOneRecord(opened, named);
    // Whether files may be attached at all, and whether only viewed: as the viewer's controller
    // decides it.
    Ref<IParamValues> possible = TParamValues::Create({{"Документ", Ref<IInterface>(layer)}});
    TCheckPossibilityFileAttachForDocument().Perform(possible);
    if (possible->Get_AsBoolean("ЕстьОшибка"))
      return Ulayercommands::Fail(possible->Get_AsString("ТекстОшибки"));
    const bool readOnly = possible->Get_AsBoolean("ТолькоПросмотрФайлов");
    const int64_t document = data.FieldByName("ID")->AsLargeInt();
    // The layer's rights, asked again inside every write.
    const Uattachedfiles::TRightsCheck check = [readOnly, layer] {
      return readOnly ? Uattachedfiles::TFileRights{}
                      : Uattachedfiles::DocumentRights(layer, nullptr);
    };
    const Uattachedfiles::TFileRights rights = check();
    TQueryManager& db = *opened.Db;

    if (!attach.empty()) {
      // The file goes into the database in segments, never whole in memory.
      RequireReadable(attach);
      int64_t size = 0;
      Uattachedfiles::AttachFile(db, document, fs::path(attach).filename().string(), attach, check,
                                 &size);
      std::cout << "Прикреплён файл " << Text::VisibleText(fs::path(attach).filename().string())
                << " (" << size << " байт)\n";
    }
    const std::vector<Uattachedfiles::TAttachedFile> files = Uattachedfiles::Files(db, document);
    // The record's has-files flag, computed by the system's controller.
    Ucontrollersitf::CreateController(TSetAttachedFilesValueForRecord::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(layer)}}));
    TField* flag = data.FindField("AttachedFiles");
    std::cout << "Документ ID=" << document << " слоя " << opened.Alias << ": файлов "
              << files.size() << ", AttachedFiles="
              << (flag && !flag->IsNull() ? flag->AsString() : std::string("(нет)")) << "\n";
    std::cout << "Права: прикрепление " << YesNo(rights.Attach) << ", открепление "
              << YesNo(rights.Detach) << ", отклонение " << YesNo(rights.Reject)
              << (readOnly ? " (документ только для просмотра)" : "") << "\n";
    for (const Uattachedfiles::TAttachedFile& file : files)
      std::cout << "  " << Text::VisibleText(file.Name) << " | " << file.Size << " байт | "
                << Text::VisibleText(file.Author) << " | " << file.Date
                << (file.Rejected ? " | отклонён" : "") << "\n";

    if (!saveTo.empty()) {
      fs::create_directories(saveTo);
      std::set<std::string> used;
      for (const Uattachedfiles::TAttachedFile& file : files) {
        const fs::path path = fs::path(saveTo) / SavedName(file, used);
        // In segments; put in place only when its size and digest match the row's.
        const int64_t size = Uattachedfiles::SaveContent(db, file.PacketId, path.string());
        std::cout << "Сохранён: " << Text::VisibleText(path.string()) << " (" << size << " байт)\n";
      }
    }
    if (!screenshot.empty() || window) {
      // A window needs a desktop; without one Qt would abort the process.
      if (screenshot.empty())
        if (const std::string reason = Uuiplugin::NoDisplayReason(); !reason.empty())
          return Ulayercommands::Fail(reason);
      Uuiplugin::TFilesRequest request{document, rights, check, screenshot};
      Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowFiles(argc, argv, request);
      if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
      return outcome.Code;
    }
    return 0;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Ufilescommand
