/*
 * Moves records between layers and files of exchange documents, in three ways: export of a layer,
 * import of a file into the database, and the paste of a file into one open layer. The work is
 * done by a synchronization manager, to which the commands attach controllers under event names;
 * these choose the fields, receive each finished document and collect errors. Options are parsed
 * and checked before the system is started or a layer opened. An export is written to a temporary
 * file that takes the target's name at the end, while a paste is saved after its controller has
 * finished. Results go to standard output, and errors and the console's progress to standard
 * error.
 */
#include "host/ExchangeCommand.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "controllers/ControllerFactory.h"
#include "controllers/StdControllerCaller.h"
#include "exchange/controllers/ExportImportControllers.h"
#include "exchange/controllers/FieldListControllers.h"
#include "exchange/controllers/ImportFromInterface.h"
#include "exchange/controllers/LinkHandlers.h"
#include "exchange/document/XmlTools.h"
#include "exchange/sync/SynchronizationManager.h"
#include "host/CommandOptions.h"
#include "host/HostSession.h"
#include "host/LayerCommands.h"
#include "host/UiPlugin.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostServices.h"
#include "platform/host/ModalHost.h"
#include "platform/xml/XmlDocument.h"
#include "workflow/TransitionRights.h"

namespace Uexchangecommand {

namespace {

namespace fs = std::filesystem;
using Uhostsession::EUserError;

struct TExportOptions {
  std::string Target;
  bool OneDocument = false;
  bool Deep = false;
  bool StopOnError = false;
  bool NoCopy = false;
  bool NoReadOnly = false;
  std::vector<std::string> Rest;  // the layer and its restrictions, for the opening
};

// Splits the words in two: the export's own options become fields, while the database options, the
// alias and the restrictions stay together in Rest, ready for OpenCommandLayer.
TExportOptions ParseExportOptions(const std::vector<std::string>& args) {
  const Ucommandoptions::TCommandLine line =
      Ucommandoptions::Parse(args, Ucommandoptions::Join({{"--to", 1},
                                                          {"--one-document", 0},
                                                          {"--deep", 0},
                                                          {"--stop-on-error", 0},
                                                          {"--no-copy", 0},
                                                          {"--no-read-only", 0}},
                                                         Ucommandoptions::DatabaseOptions()));
  TExportOptions o;
  o.Target = line.Value("--to");
  o.OneDocument = line.Has("--one-document");
  o.Deep = line.Has("--deep");
  o.StopOnError = line.Has("--stop-on-error");
  o.NoCopy = line.Has("--no-copy");
  o.NoReadOnly = line.Has("--no-read-only");
  o.Rest = line.Words({"--database", "--settings"});
  // Covers both a missing --to and an empty value.
  if (o.Target.empty()) throw EUserError("укажите файл выгрузки: --to ФАЙЛ");
  return o;
}

Ref<IController> Named(const char* name) {
  return Ucontrollersitf::CreateController(name);
}

//! Where the documents go: every document appended to a documents file, or the one document
//! saved whole.
class TDocumentsSink {
 public:
  // The writer exists just in the mode of many documents, and Take and Close tell the modes apart
  // by it. It is created here, so that mode works on the file before the first document comes.
  TDocumentsSink(std::string path, bool oneDocument)
      : path_(std::move(path)), oneDocument_(oneDocument) {
    if (!oneDocument_) writer_ = std::make_unique<TXmlDocumentsWriter>(path_);
  }
  // Without a writer every call opens the file anew and cuts off what it held, so the one-document
  // mode expects a single call; a second document would replace the first.
  void Take(Ref<TXmlDocument> document) {
    ++documents_;
    if (writer_) {
      writer_->Append(*document);
      return;
    }
    std::string text;
    Uxmltools::FormatXmlDocument(document, text);
    // The formatter reports through its output: an empty text is taken as failure, before the file
    // is opened.
    if (text.empty()) throw EBaseException("документ обмена не удалось оформить");
    std::ofstream out(path_, std::ios::binary);
    out << text;
    // The flush brings out a write error, such as a full disk, while it can still be thrown; the
    // stream's destructor would swallow it.
    if (!out.flush()) throw EBaseException("не удалось записать файл " + path_);
  }
  // Has to be called after the last document and before the file is renamed; the one-document mode
  // has nothing left to close.
  void Close() {
    if (writer_) writer_->Close();
  }
  int Documents() const { return documents_; }

 private:
  std::string path_;
  bool oneDocument_;
  std::unique_ptr<TXmlDocumentsWriter> writer_;
  int documents_ = 0;
};

}  // namespace

const char* Usage() {
  return "  export [--database ПУТЬ] ПСЕВДОНИМ [ПОЛЕ=ЗНАЧ...] --to ФАЙЛ [--one-document]\n"
         "        [--deep] [--stop-on-error] [--no-copy] [--no-read-only]\n"
         "                                          записи слоя в файл документов обмена\n"
         "  import [--database ПУТЬ] ФАЙЛ [--no-save] [--duplicates]\n"
         "                                          документы обмена в слои: всё или ничего\n"
         "  import [--database ПУТЬ] ФАЙЛ --into ПСЕВДОНИМ [ПОЛЕ=ЗНАЧ...] [--check ПОЛЕ]\n"
         "        [--replace] [--log ФАЙЛ] [--version ВЕРСИЯ] [--yes | --no]\n"
         "        [--screenshot ФАЙЛ.png]            документы вставить в открытый слой и "
         "сохранить\n";
}

int RunExportCommand(const std::vector<std::string>& args) {
  // Declared outside the try so that the catch can remove the file; it stays empty until the
  // target folder is accepted. For the target /data/out.xml and process 41 it becomes
  // /data/.out.xml.41.tmp: the same folder keeps the rename within one file system, and the
  // process number keeps parallel exports apart.
  fs::path temporary;
  try {
    const TExportOptions o = ParseExportOptions(args);
    const fs::path target = fs::absolute(o.Target);
    // Checked before the layer is opened, so a mistyped path costs no connection.
    if (!fs::is_directory(target.parent_path()))
      throw EUserError("папки " + target.parent_path().string() + " нет");
    // Written beside the target and renamed at the end: a failed export leaves no file.
    temporary = target.parent_path() /
                ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp");

    Ulayercommands::TCommandLayer opened = Ulayercommands::OpenCommandLayer(o.Rest);
    Ref<ILayer> layer(opened.Layer);
    Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
    // Two controllers share this event: the first gives the fields of the layer's record, the
    // second adds system fields to them, so they are attached in that order.
    manager->ConnectController("ПолучитьСписокПолей",
                               Named(TGetLayerRecordProperty::RegisteredName));
    manager->ConnectController("ПолучитьСписокПолей",
                               Named(TAppendSystemFieldsForExport::RegisteredName));
    manager->ConnectController("ОбработатьСсылку", Named(TGetLayerLinkData::RegisteredName));
    // The string maps the event's parameters to those of the wrapped controller: "<" hands a value
    // in, ">" hands one back. The parameter's name comes from the event, the root element's name
    // is the constant "Компонент", and the result returns to the event's own "Результат".
    manager->ConnectController(
        "ПолучениеПараметра",
        Ref<IController>(MakeRef<TStdControllerCaller>(
            nullptr,
            "ИмяПараметра<Параметры:ИмяПараметра,ИмяКорневогоЭлемента<Константа:Компонент,"
            "Результат>Параметры:Результат",
            Named(TGetExportRootElementName::RegisteredName))));

    TDocumentsSink sink(temporary.string(), o.OneDocument);
    // Counted before the export; it serves as the total of the progress and as the record count of
    // the final message.
    const int records = layer->GetData()->RecordCount();
    // The host's own progress is preferred. The console one writes to stderr, which keeps stdout
    // for the result line.
    Ref<IHostProgress> progress = Supports<IHostProgress>(Uprojectutils::GetHostProgress());
    if (!progress) progress = MakeRef<TConsoleProgress>(std::cerr);
    progress->Start("Выгрузка записей слоя " + opened.Alias);
    // This counter, the sink, the progress and the error text are captured by reference in the
    // handlers below, so the manager must not raise its events after this block is left.
    int exported = 0;
    manager->ConnectController(
        "ЭкспортХМЛДокумента",
        Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
          // The document is written as soon as it arrives and is not collected here, so a large
          // layer does not pile up in this function.
          sink.Take(TXmlDocument::Of(params->Get_AsItf("ХМЛДокумент")));
          progress->SetPosition(++exported, records);
        })));
    std::string errors;
    manager->ConnectController(
        "ПослеЭкспорта",
        Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
          // A true "Статус" is read here as "there were errors", whatever the name suggests; a
          // false one leaves the text empty, and the export then counts as successful.
          if (params->Get_AsBoolean("Статус")) errors = params->Get_AsString("СообщениеОбОшибке");
        })));
    // Runs the whole export: the handlers above are called from within. "ТипЭкспорта" is a plain
    // flag here, true for --deep.
    manager->Export(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))},
                                          {"ОстановитьсяНаОшибку", Variant(o.StopOnError)},
                                          {"ТипЭкспорта", Variant(o.Deep)},
                                          {"ЭкспортироватьВОдинФайл", Variant(o.OneDocument)},
                                          {"ИсключитьНекопируемыеПоля", Variant(o.NoCopy)},
                                          {"ИсключитьТолькоДляЧтения", Variant(o.NoReadOnly)}}));
    // Done before the errors are looked at, so that the writer has let go of the file before it is
    // removed or renamed.
    sink.Close();
    progress->Finish();
    // One error is enough to drop the whole file, even when other documents were written.
    if (!errors.empty()) {
      int count = 0;
      // Prints and counts the lines that are not empty. For "a\r\n\r\nb" the start goes 0, 3, 5:
      // "a" is printed, the empty piece at 3 is skipped, and at 5 no separator is found, so the
      // end is cut to the length 6 and "b" is printed; the count is 2. The next start, 8, lies
      // past the end and stops the loop.
      for (size_t start = 0; start < errors.size();) {
        const size_t end = std::min(errors.find("\r\n", start), errors.size());
        if (end > start) {
          std::cerr << errors.substr(start, end - start) << "\n";
          ++count;
        }
        start = end + 2;
      }
      fs::remove(temporary);
      std::cerr << "Выгрузка не выполнена: ошибок " << count << "\n";
      return 1;
    }
    // Replaces an existing target in one step; until here the old file has stayed untouched.
    fs::rename(temporary, target);
    std::cout << "Выгружено записей: " << records << ", документов: " << sink.Documents()
              << ", файл: " << o.Target << "\n";
    return 0;
  } catch (const std::exception& e) {
    // The overload with an error code does not throw when the removal fails, so the message of the
    // first exception is the one reported.
    std::error_code ignored;
    if (!temporary.empty()) fs::remove(temporary, ignored);
    return Ulayercommands::Fail(e.what());
  }
}

namespace {

struct TImportOptions {
  bool NoSave = false;
  bool Duplicates = false;
  // With --into it holds the file alone, and the database options move to LayerWords.
  std::vector<std::string> Rest;  // the database options and the file
  // The paste into an open layer (--into).
  std::string Into, Check, Log, Version, Screenshot;
  bool Replace = false;
  // mrNone means that neither option was given and the questions go to the usual modal host.
  int Answer = mrNone;                  // --yes, --no: every question answered so
  std::vector<std::string> LayerWords;  // the database options, the alias and restrictions
};

// Besides reading the options it refuses mixtures of the two kinds of import, so the code after it
// can trust that paste options come with a layer and that --no-save and --duplicates come without
// one.
TImportOptions ParseImportOptions(const std::vector<std::string>& args) {
  const Ucommandoptions::TCommandLine line =
      Ucommandoptions::Parse(args, Ucommandoptions::Join({{"--no-save", 0},
                                                          {"--duplicates", 0},
                                                          {"--into", 1},
                                                          {"--check", 1},
                                                          {"--replace", 0},
                                                          {"--log", 1},
                                                          {"--version", 1},
                                                          {"--yes", 0},
                                                          {"--no", 0},
                                                          {"--screenshot", 1}},
                                                         Ucommandoptions::DatabaseOptions()));
  TImportOptions o;
  o.NoSave = line.Has("--no-save");
  o.Duplicates = line.Has("--duplicates");
  o.Rest = line.Words({"--database", "--settings"});
  o.Into = line.Value("--into");
  // Judged by the presence of the option and not by its value, so that an empty --into is reported
  // and not taken for an import into the database.
  const bool paste = line.Has("--into");
  if (paste && o.Into.empty()) throw EUserError("укажите слой: --into ПСЕВДОНИМ");
  for (const char* name :
       {"--check", "--replace", "--log", "--version", "--yes", "--no", "--screenshot"})
    if (!paste && line.Has(name))
      throw EUserError(std::string("параметр ") + name + " задаётся вместе с --into");
  if (paste && (o.NoSave || o.Duplicates))
    throw EUserError("--no-save и --duplicates не задаются вместе с --into");
  if (line.Has("--yes") && line.Has("--no")) throw EUserError("укажите --yes или --no, не оба");
  o.Check = line.Value("--check");
  o.Replace = line.Has("--replace");
  o.Log = line.Value("--log");
  o.Version = line.Value("--version");
  o.Screenshot = line.Value("--screenshot");
  if (line.Has("--yes")) o.Answer = mrYes;
  if (line.Has("--no")) o.Answer = mrNo;
  // The first free word is the file, the others are restrictions of the layer. "docs.xml --into
  // ORDERS STATE=1" gives the layer words ORDERS and STATE=1, after any database options, and Rest
  // becomes docs.xml alone.
  if (paste) {
    const std::vector<std::string>& words = line.Positionals();
    if (words.empty()) throw EUserError("укажите файл документов");
    o.LayerWords = line.Options({"--database", "--settings"});
    o.LayerWords.push_back(o.Into);
    o.LayerWords.insert(o.LayerWords.end(), words.begin() + 1, words.end());
    o.Rest = {words.front()};
  }
  return o;
}

//! A message of the import as lines for the console (CR LF made LF, blank ends dropped).
std::string ConsoleText(const std::string& message) {
  // The pairs are replaced first; a lone CR inside the text stays, one at either end is dropped.
  std::string text = Text::StringReplace(message, "\r\n", "\n");
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.erase(0, 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

//! The synchronization manager of the command's imports: the fields a record lists, and the
//! state of documents of a layer bound to a workflow scheme, which the import judges for the
//! importing login; the other system fields of an export stay this database's own.
Ref<TSynchronizationManager> NewImportManager() {
  Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
  manager->ConnectController("ПолучитьСписокПолей", Named(TGetLayerRecordProperty::RegisteredName));
  // Read once for each manager. The handler below outlives this function and therefore keeps its
  // own copy; the keys are aliases in folded case, which is why the alias is folded before the
  // lookup.
  const std::map<std::string, std::string> schemes = Utransitionrights::SchemeBindings();
  manager->ConnectController(
      "ПолучитьСписокПолей",
      Ref<IController>(MakeRef<TFunctionController>([schemes](const Ref<IParamValues>& params) {
        Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
        // Layers without a scheme keep the list as the first controller left it.
        if (!layer || !schemes.count(Text::FoldCase(LayerAliasOf(layer)))) return;
        // Works on the list already present in "Поля", so this handler is attached after the one
        // that fills it. "ID,NAME" becomes "ID,NAME,DocStateRef"; a list that has the field in any
        // letter case is left as it is.
        std::vector<std::string> names = Text::CommaTextSplit(params->Get_AsString("Поля"));
        for (const std::string& name : names)
          if (Text::SameText(name, "DocStateRef")) return;
        names.push_back("DocStateRef");
        params->Set_AsString("Поля", Text::CommaTextJoin(names));
      })));
  return manager;
}

//! The modal host of --yes and --no: every message box is answered so, and named on stderr with
//! its answer; any other request goes to the console.
class TAnsweringModalHost : public TInterfacedObject, public IModalHost {
 public:
  TAnsweringModalHost(int answer, Ref<IModalHost> console)
      : answer_(answer), console_(std::move(console)) {}
  int Execute(const TModalRequest& request) override {
    // Yes or no means nothing to other kinds of request, so they keep their usual handling.
    if (request.Kind != TModalKind::MessageBox) return console_->Execute(request);
    std::cerr << ConsoleText(request.Text) << " — " << (answer_ == mrYes ? "да" : "нет") << "\n";
    return answer_;
  }

 private:
  int answer_;
  // The host that was in force before this one was installed; PasteIntoLayer passes it in.
  Ref<IModalHost> console_;
};

//! The text of a documents file as a window pastes it from the clipboard: the file read in the
//! encoding it declares (a documents file is Windows-1251) and written out again; a file that
//! does not parse is handed on as it is, for the paste to name where it breaks.
std::string DocumentsText(const std::string& path) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  try {
    // Just a parse error leads to the raw text below; any other failure of the loading goes on to
    // the caller.
    document->LoadFile(path);
    return document->Xml();
  } catch (const EXmlParseError&) {
    // Binary mode keeps the bytes as they are, line ends included.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EUserError("файл " + path + " не прочитан");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
}

//! The paste of a documents file into an open layer, saved as the user saves it.
int PasteIntoLayer(const TImportOptions& o) {
  const std::string& file = o.Rest.front();
  // The file is checked and read before the layer is opened, so a bad path ends the command early.
  if (!fs::is_regular_file(file)) throw EUserError("файла " + file + " нет");
  const std::string text = DocumentsText(file);
  Ulayercommands::TCommandLayer opened = Ulayercommands::OpenCommandLayer(o.LayerWords);
  Ref<ILayer> layer(opened.Layer);
  // Stays in force to the end of the function, so questions raised by the paste and by the saving
  // are both answered. The wrapped host is fetched before the scope installs the new one.
  std::optional<TModalHostScope> answering;
  if (o.Answer != mrNone)
    answering.emplace(MakeRef<TAnsweringModalHost>(o.Answer, Umodalhost::GetModalHost()));
  // Serves both directions: the controller reads its input here and leaves the processed layer,
  // the record count and the log text in the same object.
  Ref<IParamValues> params = TParamValues::Create(
      {{"Объект", Variant(text)},
       {"Менеджер", Variant(Ref<IInterface>(Ref<ISynchronizationManager>(NewImportManager())))},
       {"Слой", Variant(Ref<IInterface>(layer))},
       {"ЗаменятьДублированыеЗаписиНовойВерсией", Variant(o.Replace)}});
  // The optional parameters are set just when given, so the controller finds them absent and not
  // empty.
  if (!o.Check.empty()) params->Set_AsString("ПроверкаВставляемыхДанныхПоСпискуПолей", o.Check);
  if (!o.Log.empty()) params->Set_AsString("ЛогФайл", o.Log);
  if (!o.Version.empty()) params->Set_AsString("ВерсияДанных", o.Version);
  Named(TImportFromInterfaceController::RegisteredName)->Perform(params);
  // The controller may hand back another layer holding the pasted records; that one has to be
  // saved then, and the opened layer otherwise.
  Ref<ILayer> processed =
      params->Exists("СлойОбработанный") ? params->Get_AsItf<ILayer>("СлойОбработанный") : layer;
  // The user saves the pasted records: nothing is written before.
  if (auto* runtime = dynamic_cast<TLayer*>(processed.get())) runtime->Save(false);
  std::cout << opened.Alias << ": вставлено записей: " << params->Get_AsInteger("ВставленоЗаписей")
            << "\n";
  if (const std::string log = params->Get_AsString("ТекстЛога"); !log.empty())
    std::cout << ConsoleText(log) << "\n";
  return 0;
}

}  // namespace

int RunImportCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  // Lives outside the try so that the parse error handler can name the file.
  std::string file;
  try {
    const TImportOptions o = ParseImportOptions(args);
    // The paste does not start the system itself: the database options travel in the layer words
    // to OpenCommandLayer.
    if (!o.Into.empty()) {
      if (o.Screenshot.empty()) return PasteIntoLayer(o);
      // The question drawn into the picture and answered as cancelled.
      Uuiplugin::TUiOutcome outcome =
          Uuiplugin::Load().RunWithForms(argc, argv, o.Screenshot, [&]() -> int {
            // Errors are caught inside the callback, printed and turned into code 1, so they do
            // not have to cross the plug-in as exceptions.
            try {
              return PasteIntoLayer(o);
            } catch (const std::exception& e) {
              std::cerr << ConsoleText(e.what()) << "\n"
                        << "Ничего не сохранено\n";
              return 1;
            }
          });
      if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
      return outcome.Code;
    }
    std::vector<std::string> rest;
    Ulayercommands::StartCommandSystem(o.Rest, rest);
    // What is left after the database options must be the file and nothing else; restrictions
    // belong to --into.
    if (rest.size() != 1) throw EUserError("укажите один файл документов обмена");
    file = rest[0];
    if (!fs::is_regular_file(file)) throw EUserError("файла " + file + " нет");

    Ref<TSynchronizationManager> manager = NewImportManager();
    Ref<IHostProgress> progress = Supports<IHostProgress>(Uprojectutils::GetHostProgress());
    if (!progress) progress = MakeRef<TConsoleProgress>(std::cerr);
    progress->Start("Импорт документов из " + file);
    // The option is negative and the parameter positive, hence the negation. With --no-save the
    // import still runs and its counts are printed.
    Ref<IParamValues> params =
        TParamValues::Create({{"СохранятьВБазуДанных", Variant(!o.NoSave)},
                              {"РазрешитьДублированиеЗаголовков", Variant(o.Duplicates)}});
    // Multiplied before the division, as whole numbers would otherwise give 0 until the end: 512
    // of 2048 bytes gives 512000 / 2048 = 250 of 1000. An empty total counts as finished, which
    // also avoids a division by zero.
    const auto counts = manager->ImportDocuments(file, params, [&](uint64_t done, uint64_t total) {
      // Thousandths of the file: a position the progress can hold for a file of any size.
      progress->SetPosition(total ? static_cast<int>(done * 1000 / total) : 1000, 1000);
    });
    progress->Finish();
    for (const std::string& note : manager->ImportNotes()) std::cout << note << "\n";
    for (const auto& c : counts)
      std::cout << c.Alias << ": добавлено " << c.Inserted << ", изменено " << c.Modified
                << ", удалено " << c.Deleted << "\n";
    std::cout << (o.NoSave ? "Изменения не сохранены" : "Импорт выполнен") << "\n";
    return 0;
  } catch (const EXmlParseError& e) {
    // Names the place as file:line: reason. This handler and the next two have to stand before the
    // one for std::exception, which would otherwise take their errors.
    std::cerr << file << ":" << e.Line() << ": " << e.Reason() << "\n"
              << "Ничего не сохранено\n";
    return 1;
  } catch (const Uhostsession::EUserError& e) {
    // A wrong command line, here and in the next handler, is reported by its message alone,
    // without the line that nothing was saved.
    return Ulayercommands::Fail(e.what());
  } catch (const Ucommandoptions::EOptionError& e) {
    return Ulayercommands::Fail(e.what());
  } catch (const std::exception& e) {
    std::cerr << ConsoleText(e.what()) << "\n"
              << "Ничего не сохранено\n";
    return 1;
  }
}

}  // namespace Uexchangecommand
