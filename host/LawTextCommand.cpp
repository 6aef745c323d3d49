/*
 * Lists, prints and edits the texts of bills kept in layers, and seeds the text of the demo bill.
 * The command line is checked in full first; then the database starts, the law text plug-in loads
 * and one of three runners takes over. Listing and showing share one path: the structure rows of a
 * text become captions and plain text, sorted by order key. Editing opens the text's own row and
 * hands it to an editor found by name once the window plug-in is loaded. The demo text goes into
 * the same layers these runners read.
 */
#include "host/LawTextCommand.h"

#include <algorithm>
#include <iostream>
#include <map>

#include "host/CommandOptions.h"
#include "host/HostSession.h"
#include "host/LayerCommands.h"
#include "host/UiPlugin.h"
#include "law-text/TextEditorItf.h"
#include "law-text/TextReaderItf.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"
#include "platform/word/WordMLDocument.h"

namespace Ulawtextcommand {

namespace {

constexpr const char* kBillsAlias = "Закон.Данные.ПроектыЗаконов";
constexpr const char* kStyleSheetsAlias = "Платформа.Стили.ОписаниеСтилевыхТаблиц";
// Looked up by name when the demo text is stored; its "ИД" then goes into the text row and into
// every structure row.
constexpr const char* kStyleSheet = "Закон.ТекстыДокументов.ТаблицаСтилейЗакон";

//! A structure row of the demo bill; its "ИД" is its place from 1.
struct TDemoRow {
  // A parent must stand before its children in the table: the store builds a child's order key
  // from the key its parent has already received.
  int Parent;  //!< "ИД" of the parent row, 0 at the top level
  // Serves three ends: the element's type name, the key under which its type id is looked up, and
  // the paragraph style of its body.
  const char* Type;
  // 0 for the paragraphs ("Абзац"), which carry no number.
  int Number;
  const char* Caption;  //!< "ИмяЭлемента"
  const char* Text;     //!< the body's one paragraph
  bool Locked;          //!< the row's record lock: its area never opens for editing
};

// The rows of the demo bill, whose "ИД"s the commands and their tests name: 1 article 1; 2 its
// part 1; 3 point 1 of part 1; 4 point 2 of part 1, with 5 a paragraph under it; 6 part 2 of
// article 1 with 7 its paragraph; 8 article 2, the last, whose heading is locked; 9 its part 1
// with the points 10 and 11; 12 its part 2 with the points 13 to 15 and 16 a paragraph.
const TDemoRow kDemoRows[] = {
    {0, "Статья", 1, "Основные характеристики бюджета", "Статья 1. Основные характеристики бюджета",
     false},
    {1, "Часть", 1, "", "1. Утвердить основные характеристики бюджета Демо на 2026 год:", false},
    {2, "Пункт", 1, "", "1) общий объём доходов бюджета в сумме 1 250 000,0 тыс. рублей;", false},
    {2, "Пункт", 2, "", "2) общий объём расходов бюджета в сумме 1 310 000,0 тыс. рублей;", false},
    {4, "Абзац", 0, "", "в том числе условно утверждаемые расходы в сумме 12 000,0 тыс. рублей.",
     false},
    {1, "Часть", 2, "", "2. Утвердить дефицит бюджета в сумме 60 000,0 тыс. рублей.", false},
    {6, "Абзац", 0, "", "Источники финансирования дефицита бюджета приведены в приложении 1.",
     false},
    {0, "Статья", 2, "Бюджетные ассигнования", "Статья 2. Бюджетные ассигнования", true},
    {8, "Часть", 1, "",
     "1. Утвердить распределение бюджетных ассигнований по разделам и подразделам:", false},
    {9, "Пункт", 1, "", "1) на 2026 год согласно приложению 2;", false},
    {9, "Пункт", 2, "", "2) на плановый период 2027 и 2028 годов согласно приложению 3.", false},
    {8, "Часть", 2, "",
     "2. Утвердить общий объём бюджетных ассигнований на исполнение публичных нормативных "
     "обязательств:",
     false},
    {12, "Пункт", 1, "", "1) на 2026 год в сумме 4 500,0 тыс. рублей;", false},
    {12, "Пункт", 2, "", "2) на 2027 год в сумме 4 700,0 тыс. рублей;", false},
    {12, "Пункт", 3, "", "3) на 2028 год в сумме 4 900,0 тыс. рублей.", false},
    {12, "Абзац", 0, "", "Получатели ассигнований определяются приложением 4.", false},
};

//! The body of one paragraph of the style as a save stores it: WordML in UTF-16 (FF FE first).
std::string BodyBytes(const std::string& style, const std::string& text) {
  // The text becomes XML element content, so markup characters are escaped: "a<b" turns into
  // "a&lt;b". Going byte by byte is enough for UTF-8, since the bytes of a multi-byte letter never
  // equal an ASCII character. The style goes in as it is and must hold no markup of its own.
  std::string escaped;
  for (char c : text) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else if (c == '>')
      escaped += "&gt;";
    else
      escaped += c;
  }
  const std::u16string units =
      WordML::ToUtf16("<w:body><w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr><w:r><w:t>" +
                      escaped + "</w:t></w:r></w:p></w:body>");
  // The byte order mark FF FE announces little-endian units, so the loop below must write the low
  // byte first.
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : units) {
    // For example "<" (U+003C) gives 3C 00 and "С" (U+0421) gives 21 04. The result therefore
    // holds zero bytes and must be handled by its length, not as a C string.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

//! The plug-in's reader of stored texts; raises when the plug-in is not loaded.
Ref<ILawTextReader> Reader() {
  Ref<ILawTextReader> reader;
  Uglobalvars::ObjectFactory()->GetNamedObject<ILawTextReader>(Ulawtextreader::kReaderName, reader);
  if (!reader)
    throw EBaseException(
        "модуль текстов законов libscrivel.so не загружен (ini называет другие расширения)");
  return reader;
}

//! The plain text of a stored body: its paragraphs as the engine reads them, joined by spaces.
std::string PlainText(ILawTextReader& reader, const std::string& bytes) {
  // A row without a body is ordinary and gives an empty text; the reader is not asked to parse it.
  if (bytes.empty()) return {};
  std::string text;
  // Empty paragraphs are skipped before the separator is added, so "a", "", "b" gives "a b" with
  // one space.
  for (const std::string& paragraph : reader.BodyParagraphs(bytes))
    if (!paragraph.empty()) text += (text.empty() ? "" : " ") + paragraph;
  return text;
}

// The number beside an option is how many values it takes. The editing options are accepted here
// for every subcommand; RunLawTextCommand turns them down outside "edit".
std::vector<Ucommandoptions::TOption> Options() {
  return Ucommandoptions::Join({{"--select", 1}, {"--type", 1}, {"--save", 0}, {"--screenshot", 1}},
                               Ucommandoptions::DatabaseOptions());
}

//! The structure rows of a text: ИД → (parent ИД, order key, caption, plain text).
struct TElement {
  int Id = 0;
  // 0 marks the top level and ends the walk upwards in RunShow.
  int Parent = 0;
  // Kept in lower case so that the sort does not depend on the case a key was stored in.
  std::string Key;
  std::string Caption;
  std::string Text;
};

// Reads one text whole: opens its structure rows, converts each while the cursor stands on it,
// then sorts the copies. The result no longer depends on the layer. A text without rows, or an
// unknown one, gives an empty vector.
std::vector<TElement> Elements(TLayersManager& manager, const Ref<TQueryManager>& db, int text) {
  // Fetched before the layer opens, so a missing plug-in raises before any row is read.
  Ref<ILawTextReader> reader = Reader();
  Ref<TLayer> layer =
      Ulayercommands::ManagedLayer(manager, db, kStructureAlias, {{"ИДТекста", Variant(text)}});
  layer->Open(nullptr, false);
  TStaticSet& data = *layer->GetData();
  // Looked up once; the field gives the value of whichever row the cursor is on.
  TField* body = data.FieldByName("ДанныеЭлемента");
  std::vector<TElement> elements;
  for (data.First(); !data.Eof(); data.Next())
    elements.push_back({static_cast<int>(data.FieldByName("ИД")->AsInteger()),
                        static_cast<int>(data.FieldByName("ИДЗаглавногоЭлемента")->AsInteger()),
                        Text::LowerCase(data.FieldByName("ПорядокЭлемента")->AsString()),
                        reader->ItemCaption(data.FieldByName("ИмяТипаЭлемента")->AsString(),
                                            data.FieldByName("НомерЭлемента")->AsInteger(),
                                            data.FieldByName("НомерПодпункта")->AsInteger(),
                                            data.FieldByName("ИмяЭлемента")->AsString()),
                        PlainText(*reader, body->IsNull() ? std::string() : body->AsString())});
  // Keys compare as plain strings, where a prefix comes before its extensions: "f", "ff", "fg",
  // "g". A parent thus lands right before its own children. Rows with equal keys keep the order
  // the layer gave them.
  std::stable_sort(elements.begin(), elements.end(),
                   [](const TElement& a, const TElement& b) { return a.Key < b.Key; });
  return elements;
}

// Opens the structure anew for each bill and reads all its bodies just to count the elements, so
// the time grows with the total size of the texts. A bill without a text shows 0.
int RunList(TLayersManager& manager, const Ref<TQueryManager>& db) {
  Ref<TLayer> bills = Ulayercommands::ManagedLayer(manager, db, kBillsAlias, {});
  bills->Open(nullptr, false);
  TStaticSet& data = *bills->GetData();
  for (data.First(); !data.Eof(); data.Next()) {
    const int id = static_cast<int>(data.FieldByName("ИД")->AsInteger());
    std::cout << "[" << id << "] " << data.FieldByName("Наименование")->AsString()
              << " — элементов текста: " << Elements(manager, db, id).size() << "\n";
  }
  return 0;
}

//! Whether the word is an "ИД" (digits, at most nine).
bool IsId(const std::string& word) {
  // Nine digits reach 999999999 at most, which fits a 32-bit int, so the conversions after this
  // check cannot overflow. Signs, spaces and the empty word are refused; leading zeros pass.
  return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos &&
         word.size() <= 9;
}

int RunShow(TLayersManager& manager, const Ref<TQueryManager>& db, const std::string& word) {
  if (!IsId(word)) return Ulayercommands::Fail("ИД законопроекта — число: \"" + word + "\"");
  const int id = static_cast<int>(Text::StrToInt(word));
  const std::vector<TElement> elements = Elements(manager, db, id);
  // An unknown bill and a bill with no text yet both end here, since neither has structure rows.
  if (elements.empty()) return Ulayercommands::Fail("у законопроекта " + word + " нет текста");
  std::map<int, int> parentOf;
  for (const TElement& e : elements) parentOf[e.Id] = e.Parent;
  for (const TElement& e : elements) {
    int level = 0;
    // Counts the steps to the top: demo row 5 goes 4, 2, 1, 0, so its level is 3 and its indent
    // six spaces. The bound on the level stops the walk if the parent links form a ring, and a
    // parent missing from the rows reads as 0 and ends it too.
    for (int at = e.Parent; at && level <= static_cast<int>(elements.size()); at = parentOf[at])
      ++level;
    std::cout << std::string(2 * level, ' ') << e.Caption << (e.Text.empty() ? "" : " — ") << e.Text
              << "\n";
  }
  return 0;
}

//! "lawtext edit ИД": the bill's editor window (the plug-in's editor, found by name) over its text
//! row, run by the window plug-in; offscreen when an action or a picture is asked for.
int RunEdit(int& argc, char** argv, TLayersManager& manager, const Ref<TQueryManager>& db,
            const std::string& word, const Ucommandoptions::TCommandLine& line) {
  if (!IsId(word)) return Ulayercommands::Fail("ИД законопроекта — число: \"" + word + "\"");
  TLawTextEditRequest request;
  if (line.Has("--select")) {
    const std::string select = line.Value("--select");
    if (!IsId(select)) return Ulayercommands::Fail("ИД элемента — число: \"" + select + "\"");
    request.Select = Text::StrToInt(select);
  }
  // An empty value alone would not tell a missing option from an empty one, hence the separate
  // test with Has.
  request.Type = line.Value("--type");
  if (line.Has("--type") && request.Type.empty())
    return Ulayercommands::Fail("--type: укажите текст");
  request.Save = line.Has("--save");
  request.Screenshot = line.Value("--screenshot");
  // The window waits for the user only in a plain edit; a selection, typed text, a save or a
  // picture makes the run unattended.
  request.Wait = !request.Save && !line.Has("--select") && !line.Has("--type") &&
                 request.Screenshot.empty();
  // A window for the user needs a display, so its absence is reported before the text is opened.
  // An unattended run defaults to the offscreen platform; the last argument 0 of setenv keeps a
  // platform already set in the environment.
  if (request.Wait) {
    if (const std::string reason = Uuiplugin::NoDisplayReason(); !reason.empty())
      return Ulayercommands::Fail(reason);
  } else {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  Ref<TLayer> text = Ulayercommands::ManagedLayer(
      manager, db, kTextsAlias, {{"ИД", Variant(static_cast<int>(Text::StrToInt(word)))}});
  text->Open(nullptr, false);
  if (text->GetData()->RecordCount() == 0)
    return Ulayercommands::Fail("у законопроекта " + word + " нет текста");
  // Puts the cursor on the text's row before the editor receives the layer.
  text->GetData()->First();
  // Filled inside the callback and read after RunWithForms returns, so it must outlive the window
  // run.
  std::string failure;
  const Uuiplugin::TUiOutcome outcome =
      Uuiplugin::Load().RunWithForms(argc, argv, "", [&]() -> int {
        // Exceptions are caught inside the callback, so none has to pass through the plug-in that
        // runs it; the message leaves by way of the captured string.
        try {
          // Looked up here and not earlier, because Load has run by the time the callback does.
          Ref<ILawTextEditor> editor;
          Uglobalvars::ObjectFactory()->GetNamedObject<ILawTextEditor>(Ulawtexteditor::kEditorName,
                                                                       editor);
          if (!editor)
            throw EBaseException("окно редактора текстов законов (libscrivel_ui.so) не загружено");
          const TLawTextEditOutcome done =
              editor->Edit(Ref<ILayer>(static_cast<ILayer*>(text.get())), request);
          if (!done.CurrentCaption.empty())
            std::cout << "Текущий элемент: " << done.CurrentCaption << "\n";
          if (!request.Screenshot.empty())
            std::cout << "Снимок окна: " << request.Screenshot << "\n";
          if (request.Save) std::cout << "Сохранено элементов: " << done.Saved << "\n";
          return 0;
        } catch (const std::exception& e) {
          failure = e.what();
          return 1;
        }
      });
  // The editor's own message goes first, then an error of the window run; the exit code counts
  // only when both are empty.
  if (!failure.empty()) return Ulayercommands::Fail(failure);
  if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
  return outcome.Code;
}

}  // namespace

// Writes the text row, then its structure rows, in two saves. Every lookup needed for the text row
// comes before the first write, so a missing style sheet raises with nothing stored.
void StoreDemoLawText(const Uhostsession::THost& host) {
  TLayersManager& manager = *host.Manager;
  // A database whose demo metadata an earlier build wrote has no text layers: the rest of the
  // demo goes on without the bill's text.
  if (manager.GetLayerIDByAlias(kTextsAlias, true) == -1) {
    std::cout << "==> В базе нет слоёв текстов законов (демонстрационные метаданные записаны "
                 "прежней сборкой): текст законопроекта не записан"
              << std::endl;
    return;
  }
  Ref<TLayer> texts =
      Ulayercommands::ManagedLayer(manager, host.Database, kTextsAlias, {{"ИД", Variant(1)}});
  texts->Open(nullptr, false);
  // An existing text 1 is left as it is, so repeating the demo does not overwrite edits made to
  // it.
  if (texts->GetData()->RecordCount() > 0) return;
  Ref<TLayer> sheets = Ulayercommands::ManagedLayer(manager, host.Database, kStyleSheetsAlias,
                                                    {{"ИмяСтилевойТаблицы", Variant(kStyleSheet)}});
  sheets->Open(nullptr, false);
  // Exactly one sheet must match, since its "ИД" is about to be written into the rows.
  if (sheets->GetData()->RecordCount() != 1)
    throw EBaseException(std::string("нет стилевой таблицы ") + kStyleSheet);
  const int64_t sheet = sheets->GetData()->FieldByName("ИД")->AsInteger();
  std::cout << "==> Записываю текст законопроекта 1 «О бюджете Демо на 2026 год» (элементов: "
            << std::size(kDemoRows) << ")" << std::endl;
  TStaticSet& text = *texts->GetData();
  text.Append();
  text.FieldByName("ИД")->SetAsInteger(1);
  text.FieldByName("ИмяДокумента")->SetAsString("Закон о бюджете");
  text.FieldByName("ИмяТекста")->SetAsString("О бюджете Демо на 2026 год");
  text.FieldByName("ИмяСтилевойТаблицы")->SetAsString(kStyleSheet);
  text.FieldByName("ИДСтилевойТаблицы")->SetAsInteger(sheet);
  text.Post();
  // Saved ahead of the structure rows, which refer to this text by "ИДТекста".
  texts->Save();
  // The "ИД" of each element type, by name.
  std::map<std::string, int64_t> typeIds;
  Ref<TLayer> types = Ulayercommands::ManagedLayer(manager, host.Database,
                                                   "Закон.ТекстыДокументов.ТипыЭлементов", {});
  types->Open(nullptr, false);
  TStaticSet& typeRows = *types->GetData();
  for (typeRows.First(); !typeRows.Eof(); typeRows.Next())
    typeIds[typeRows.FieldByName("Наименование")->AsString()] =
        typeRows.FieldByName("ИД")->AsLargeInt();
  Ref<TLayer> structure = Ulayercommands::ManagedLayer(manager, host.Database, kStructureAlias,
                                                       {{"ИДТекста", Variant(1)}});
  structure->Open(nullptr, false);
  TStaticSet& rows = *structure->GetData();
  // Counts from 1 in table order, which is what makes the Parent numbers of the demo rows point at
  // the right records.
  int id = 0;
  std::map<int, std::string> keys;  // by "ИД", 0 the top level's ""
  std::map<int, int> siblings;      // children so far, by the parent's "ИД"
  for (const TDemoRow& row : kDemoRows) {
    rows.Append();
    rows.FieldByName("ИД")->SetAsInteger(++id);
    rows.FieldByName("ИДТекста")->SetAsInteger(1);
    // Top-level rows leave the parent field unset instead of storing 0.
    if (row.Parent) rows.FieldByName("ИДЗаглавногоЭлемента")->SetAsInteger(row.Parent);
    // A child's key is its parent's and one letter, from "f" among its siblings (room on both
    // sides): "f", "ff", "fff", "ffg", "ffgf", "fg", …, "g", "gf", …
    std::string& key = keys[id];
    // Row 16 is the fourth child of row 12, whose key is "gg", so it gets "ggi". One letter per
    // level leaves room for 21 siblings, "f" to "z"; a longer list in the table would need another
    // scheme.
    key = keys[row.Parent] + static_cast<char>('f' + siblings[row.Parent]++);
    rows.FieldByName("ПорядокЭлемента")->SetAsString(key);
    rows.FieldByName("ИмяТипаЭлемента")->SetAsString(row.Type);
    // (A structure layer an earlier build wrote has no type ids.)
    if (TField* typeId = rows.FindField("ИДТипаЭлемента"))
      typeId->SetAsLargeInt(typeIds.at(row.Type));
    rows.FieldByName("ИмяЭлемента")->SetAsString(row.Caption);
    rows.FieldByName("НомерЭлемента")->SetAsInteger(row.Number);
    rows.FieldByName("НомерПодпункта")->SetAsInteger(0);
    // The same name that BodyBytes writes as the paragraph style, so the row and its body agree.
    rows.FieldByName("ИмяСтиля")->SetAsString(row.Type);
    rows.FieldByName("ИДСтилевойТаблицы")->SetAsInteger(sheet);
    rows.FieldByName("ДанныеЭлемента")->SetAsString(BodyBytes(row.Type, row.Text));
    if (row.Locked) rows.FieldByName("LockFlag")->SetAsInteger(1);
    rows.Post();
  }
  structure->Save();
}

// Arguments are judged before the database is touched, so a mistyped command costs no start-up.
// Failures found by the checks and exceptions from the runners end alike: a message through Fail
// and its exit code.
int RunLawTextCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  try {
    const Ucommandoptions::TCommandLine line = Ucommandoptions::Parse(args, Options());
    const std::vector<std::string>& words = line.Positionals();
    const std::string sub = words.empty() ? std::string() : words[0];
    // Also catches an empty command line, so from here on words holds at least the subcommand.
    if (sub != "list" && sub != "show" && sub != "edit")
      return Ulayercommands::Fail("укажите: lawtext list, lawtext show ИД или lawtext edit ИД");
    if (sub != "edit" && (line.Has("--select") || line.Has("--type") || line.Has("--save") ||
                          line.Has("--screenshot")))
      return Ulayercommands::Fail(
          "--select, --type, --save и --screenshot — параметры lawtext edit");
    // Any size but 1 means at least two words here, so words[1] exists for the message.
    if (sub == "list" && words.size() != 1)
      return Ulayercommands::Fail("лишний аргумент \"" + words[1] + "\"");
    if (sub != "list" && words.size() != 2)
      return Ulayercommands::Fail(words.size() < 2 ? "укажите ИД законопроекта"
                                                   : "лишний аргумент \"" + words[2] + "\"");
    std::vector<std::string> rest;
    // StartCommandSystem parses its arguments again and knows the database options alone, so the
    // line is reduced to what it accepts.
    Ref<TQueryManager> db =
        Ulayercommands::StartCommandSystem(line.Words({"--database", "--settings"}), rest);
    TLibraryLoadResult plugin = Uhostsession::LoadLawTextPlugin();
    // A plug-in with no file name is not an error at this point; list and show then fail in Reader
    // with its own message once they need the texts.
    if (!plugin.FileName.empty() && !plugin.Loaded) return Ulayercommands::Fail(plugin.Error);
    TLayersManager& manager = *GetLayersManager();
    if (sub == "edit") return RunEdit(argc, argv, manager, db, words[1], line);
    return sub == "list" ? RunList(manager, db) : RunShow(manager, db, words[1]);
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

// Returns a string literal, which the caller must not free. The options named in it have to be
// kept in step with Options.
const char* Usage() {
  return "  lawtext [--database ПУТЬ] list          законопроекты: ИД, наименование и число\n"
         "                                          элементов текста\n"
         "  lawtext [--database ПУТЬ] show ИД       текст законопроекта: элементы по порядку,\n"
         "                                          с отступом по уровню, заголовок и текст\n"
         "  lawtext [--database ПУТЬ] edit ИД [--select ИДЭЛЕМЕНТА] [--type ТЕКСТ]\n"
         "          [--save] [--screenshot ФАЙЛ.png]\n"
         "                                          окно редактора: дерево структуры рядом с\n"
         "                                          текстом; --select выбирает элемент, --type\n"
         "                                          печатает текст в конце его области, --save\n"
         "                                          сохраняет изменённые элементы, --screenshot\n"
         "                                          рисует окно в файл (без экрана)\n";
}

}  // namespace Ulawtextcommand
