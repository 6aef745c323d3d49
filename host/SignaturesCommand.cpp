/*
 * Verifies the stored signatures of one document, prints a line for each and can write the signed
 * bytes and the signatures to files. RunSignaturesCommand turns its words into a document ID,
 * through one record of a layer or from a number, and walks the signatures of that ID. Each record
 * is fetched again by UUID for its bytes, and the engine, which needs the trust settings first,
 * fills a text from which InfoLine takes the result and the signer. The verdicts together decide
 * the exit code.
 */
#include "host/SignaturesCommand.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "host/CommandOptions.h"
#include "host/LayerCommands.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/crypto/SignEngine.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "workflow/SignDbConnection.h"

namespace Usignaturescommand {

namespace {

//! The value of a "Name: value" line of the signature information ("" when absent).
std::string InfoLine(const std::string& info, const std::string& name) {
  const std::string head = name + ": ";
  // Searching from the end makes the last line of this name win, and the line break in the pattern
  // keeps the name from matching inside another line. The first line has no break before it, hence
  // the separate test at position 0.
  size_t at = info.rfind("\n" + head);
  if (at != std::string::npos)
    ++at;
  else if (info.rfind(head, 0) == 0)
    at = 0;
  else
    return {};
  // For "A: x\nB: y" and the name "A", at is 0, end is 4 and head takes 3 bytes, which leaves the
  // one byte "x".
  const size_t end = info.find('\n', at);
  return info.substr(at + head.size(),
                     end == std::string::npos ? std::string::npos : end - at - head.size());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // A failed open leaves the stream failed as well, so the one test after the write covers both.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("файл \"" + path.string() + "\" не записан");
}

}  // namespace

const char* Usage() {
  return "  signatures [--database ПУТЬ] (ПСЕВДОНИМ ПОЛЕ=ЗНАЧ... | ИД) [--export ПАПКА]\n"
         "                 подписи документа (одной записи слоя или по ИД): номер, UUID, дата,\n"
         "                 флаг, подписавший, проверка;\n"
         "                 --export записывает каждую в ПАПКА/N.xml и ПАПКА/N.p7s;\n"
         "                 код выхода 2, если хотя бы одна подпись не прошла проверку\n";
}

int RunSignaturesCommand(const std::vector<std::string>& args) {
  try {
    const Ucommandoptions::TCommandLine line = Ucommandoptions::Parse(
        args, Ucommandoptions::Join({{"--export", 1}}, Ucommandoptions::DatabaseOptions()));
    const std::string exportFolder = line.Value("--export");
    const std::vector<std::string> options = line.Words({"--database", "--settings"});
    // The words besides the database and the settings: one ID, or a layer and its conditions.
    std::vector<std::string> rest = line.Positionals();
    if (rest.empty()) return Ulayercommands::Fail("укажите документ: ПСЕВДОНИМ ПОЛЕ=ЗНАЧ или ИД");
    int64_t id = 0;
    // Kept open while the signatures are read: the system it started stays up with it.
    Ulayercommands::TCommandLayer opened;
    // A single word is taken as an ID, so a layer name without conditions is refused by the number
    // test.
    if (rest.size() >= 2) {
      // The document named by the fields a user reads ("КБК.Код=0801 0810100590 611").
      opened = Ulayercommands::OpenCommandLayer(options);
      std::string named;
      for (size_t i = 1; i < rest.size(); ++i) named += (i > 1 ? " " : "") + rest[i];
      Ulayercommands::RequireOneRecord(opened, named);
      id = opened.Layer->GetData()->FieldByName("ID")->AsLargeInt();
    } else {
      Ulayercommands::StartCommandSystem(options, rest);
      try {
        // stoll stops at the first character that is no digit: "12ab" gives 12 with used 2 against
        // a size of 4, and is refused.
        size_t used = 0;
        id = std::stoll(rest[0], &used);
        if (used != rest[0].size()) throw std::invalid_argument(rest[0]);
      } catch (const std::exception&) {
        return Ulayercommands::Fail("ИД документа должен быть числом: \"" + rest[0] + "\"");
      }
    }
    const Ref<IInterface> project = GetLayersManager()->GetProject();
    TSignDbConnection connection(project);
    Ref<TStaticSet> signatures = connection.OpenSignatures(id);
    Ref<ISignEngine> engine(MakeRef<TOpenSslSignEngine>());
    engine->Initialise(Usigndb::TrustFromSettings(project));
    if (!exportFolder.empty()) std::filesystem::create_directories(exportFolder);
    int count = 0;
    bool failed = false;
    for (signatures->First(); !signatures->Eof(); signatures->Next()) {
      ++count;
      const std::string uuid = signatures->FieldByName("UUID")->AsString();
      const int number = signatures->FieldByName("UNIQUENUMBER")->AsInteger();
      // The stored record: the bytes as signed and the date the database gave it.
      Ref<TStaticSet> stored = connection.SignUtils()->FetchByUUID(uuid);
      stored->First();
      if (stored->Eof()) return Ulayercommands::Fail("подпись " + uuid + " не найдена");
      const std::string document = stored->FieldByName("DOCUMENTDATA")->AsString();
      const std::string signature = stored->FieldByName("SIGNDATA")->AsString();
      std::string info, verdict;
      // An ESignError is the verdict of this signature alone and the walk goes on, while other
      // exceptions end the command.
      try {
        engine->VerifyWithInfo(document, signature, info);
        verdict = InfoLine(info, "Результат");
      } catch (const ESignError& e) {
        verdict = std::string("не проверена: ") + e.what();
      }
      // The flag stays set, so a later valid signature cannot hide an earlier one that failed.
      failed = failed || verdict != Usignverdict::kValid;
      const std::string signer = InfoLine(info, "Подписал");
      std::cout << number << "  " << uuid << "  "
                << Vmdateutils::DateTimeToStringEx(stored->FieldByName("CREATEDATE")->AsDateTime())
                << "  флаг " << signatures->FieldByName("FLAG")->AsInteger() << "  "
                << (signer.empty() ? std::string("(подписавший неизвестен)") : signer) << "  "
                << verdict << "\n";
      // Files are written whatever the verdict, and replace earlier ones of the same name.
      if (!exportFolder.empty()) {
        const std::filesystem::path folder(exportFolder);
        WriteFile(folder / (std::to_string(number) + ".xml"), document);
        WriteFile(folder / (std::to_string(number) + ".p7s"), signature);
      }
    }
    // Without signatures failed stays false, so the answer is 0.
    if (count == 0) std::cout << "Подписей документа " << id << " нет\n";
    // The check the user asked for failed: a signature that does not verify.
    return failed ? 2 : 0;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Usignaturescommand
