// The document of a bill's text over the WordML engine in a frame without a window: updates,
// protection, areas and their events, the stored WordML of an area, fields, the properties
// stream, and the plug-in module's registrations.
#include <dlfcn.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include "controllers/ControllerFactory.h"
#include "law-text/RegisterControllers.h"
#include "law-text/WordDocuments.h"
#include "layer-model/LayersManagerLink.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/InitializationLibraries.h"
#include "platform/host/HostProject.h"
#include "platform/host/SettingsRegistry.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// The folder comes from the build and is joined without a separator, so it has to end in one.
// Tests that use the styles "Статья" and "Часть" need this template.
const std::string kTemplate =
    std::string(QUILLON_WORD_TEMPLATES) + "Закон.ТекстыДокументов.ТаблицаСтилейЗакон.xml";

//! Counts an event and keeps the parameter it names.
class TEventCounter : public TBaseObject, public virtual IController {
 public:
  // With an empty name the controller only counts; the event's parameters are then not read at
  // all.
  explicit TEventCounter(std::string param = "") : param_(std::move(param)) {}
  int count = 0;
  Ref<IInterface> last;
  void Perform(const Ref<IParamValues>& params) override {
    ++count;
    if (!param_.empty()) last = params->Get_AsItf(param_);
  }

 private:
  std::string param_;
};

// An empty path means no template. A path to a file that does not exist makes the constructor
// raise, as a test below shows.
Ref<TWordDocument> NewDocument(const std::string& templatePath = "") {
  return MakeRef<TWordDocument>(std::make_shared<THeadlessDocumentFrame>(), templatePath);
}

// The area must be one of a TWordDocument. The result is a handle on the area's own bounds, not a
// snapshot: SetStart and SetEnd called on it move the area itself, which some tests below use to
// place an area inside a paragraph.
TWordMLRange Native(const Ref<IRange>& range) {
  return dynamic_cast<TWordRange*>(range.get())->NativeRange();
}

// Gives the stored form as raw bytes: UTF-16 with its byte order mark in front. To search it, turn
// it into text with TextOfUtf16 first.
std::string Saved(const Ref<IRange>& range) {
  Ref<IStream> stream = MakeRef<TMemoryStream>();
  range->SaveToStream(stream);
  return Uwordml::ReadAll(stream);
}

Ref<IStream> StreamOf(const std::string& bytes) {
  return MakeRef<TMemoryStream>(bytes);
}

//! The body of a stored area: paragraphs of a style and texts.
std::string Body(const std::vector<std::pair<std::string, std::string>>& paragraphs) {
  // The texts go in unescaped, so they must not hold markup characters such as "<" or "&". The wsp
  // attributes are there for the saving test, which checks that they are dropped. The result is
  // plain text: callers pass it through Utf16Bytes, since loading wants UTF-16.
  std::string body = "<w:body>";
  for (const auto& [style, text] : paragraphs)
    body +=
        "<w:p wsp:rsidR=\"00A1\" wsp:rsidRDefault=\"00A1\" wsp:rsidP=\"00B2\"><w:pPr>"
        "<w:pStyle w:val=\"" +
        style + "\"/></w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
  return body + "</w:body>";
}

// ---- Updates and protection ------------------------------------------------------------------

TEST(WordDocumentTest, NestedUpdatesRestoreTheStateOnceAtTheOutermostEnd) {
  Ref<TWordDocument> document = NewDocument();
  Ref<IRange> area = document->GetRanges()->Add(1);
  area->SetText("текст");
  document->SetProtected(true);
  area->SetEditing(true);
  // Taken after the setup, because switching the protection on has already been counted.
  const int calls = document->ProtectionCalls();
  // The outermost begin does the work: it lifts the protection, closes the open area and stops the
  // screen. The second one only goes a level deeper.
  document->BeginUpdate();
  document->BeginUpdate();
  EXPECT_FALSE(document->IsProtected());
  EXPECT_FALSE(document->HasOpenAreas());
  EXPECT_FALSE(document->GetScreenUpdating());
  // Two begins and one end leave one level open, so nothing is restored yet.
  document->EndUpdate();
  EXPECT_FALSE(document->IsProtected());
  EXPECT_TRUE(document->IsUpdating());
  document->EndUpdate();
  EXPECT_TRUE(document->IsProtected());
  EXPECT_TRUE(area->IsEditing());
  EXPECT_TRUE(document->GetScreenUpdating());
  // Had the inner pair switched the protection as well, the difference would be 4.
  EXPECT_EQ(document->ProtectionCalls(), calls + 2);  // off once, on once
  // The phrase of the setting (its default here) is the one the engine was protected with.
  EXPECT_NO_THROW(document->GetNativeDocument()->Unprotect("lanterns"));
}

TEST(WordDocumentTest, ProtectionIsSwitchedOnlyOnAChange) {
  Ref<TWordDocument> document = NewDocument();
  // Without protection the restriction is only remembered, with no call to the engine. It reaches
  // the engine together with the protection below.
  document->SetRestrictStyles(true);
  EXPECT_EQ(document->ProtectionCalls(), 0);
  document->SetProtected(true);
  // Asking for the state the document is in already must not reach the engine, so the count stays
  // at 1.
  document->SetProtected(true);
  EXPECT_EQ(document->ProtectionCalls(), 1);
  EXPECT_TRUE(document->GetNativeDocument()->RestrictStyles());
  EXPECT_THAT(document->GetNativeDocument()->Xml(), Not(HasSubstr("lanterns")));
}

//! Stands for the layers manager: it only hands out the project.
class TManager : public TInterfacedObject, public ILayersManagerLink {
 public:
  Ref<IInterface> GetProject() override { return project; }
  Ref<IInterface> GetQueryManagerObject() override { return nullptr; }
  void SetCurrentBudget(int) override {}
  // Null stands for no open project, in which case the default phrase is used.
  Ref<IInterface> project;
};

TEST(WordDocumentTest, TheProtectionPhraseIsTheProjectsSettingAndIsNeverWrittenOut) {
  auto registry = MakeRef<TSettingsRegistry>();
  auto manager = MakeRef<TManager>();
  manager->project =
      Ref<IInterface>(THostProject::CreateStandard(Ref<IRegistry>(registry), "tester"));
  Uglobalvars::ObjectFactory()->RegisterSingleton(kLayersManagerClassName,
                                                  Ref<IInterface>(manager));
  // The setting lives under the system root node of the registry, and the project reads from the
  // same registry object, so text set here is seen by the next lookup.
  Ref<IRegistryEntry> entry = registry->GetRootNode()
                                  ->GetNode(Uprojectutils::GetSystemRootName())
                                  ->GetValue("Закон.ТекстыДокументов.ФразаЗащиты");
  entry->SetText("своя фраза");
  EXPECT_EQ(Uworddocuments::ProtectionPhrase(), "своя фраза");
  Ref<TWordDocument> document = NewDocument();
  document->GetRanges()->Add(1)->SetText("текст");
  document->SetProtected(true);
  // The engine refuses the default phrase, which proves that the document was protected with the
  // one from the setting.
  EXPECT_THROW(document->GetNativeDocument()->Unprotect("lanterns"), EWordMLError);
  Ref<IStream> header = MakeRef<TMemoryStream>();
  document->SaveHeaderToStream(header);
  // The header is stored as UTF-16, so it is turned into text before the search; in the raw bytes
  // the phrase would not be found even if it were there.
  EXPECT_THAT(Uwordml::TextOfUtf16(Uwordml::ReadAll(header), "", ""), Not(HasSubstr("своя фраза")));
  document->SetProtected(false);  // with the setting's phrase
  EXPECT_FALSE(document->GetNativeDocument()->Protected());
  // Without a project the default stands.
  manager->project = nullptr;
  // The registration is not taken back here. With the project null, later lookups in this process
  // get the default phrase again.
  EXPECT_EQ(Uworddocuments::ProtectionPhrase(), "lanterns");
}

TEST(WordDocumentTest, TheControllersBeginAndEndTheUpdateOfTheirDocument) {
  Ref<TWordDocument> document = NewDocument();
  auto params = MakeRef<TParamValues>();
  try {
    // The document is a required parameter. Without it the controller raises and names both itself
    // and the parameter.
    MakeRef<TBeginUpdateDocument>()->Perform(params);
    FAIL();
  } catch (const EParamNotFoundException& e) {
    EXPECT_STREQ(e.what(), "TBeginUpdateDocument: не задан обязательный параметр \"ДокументВорд\"");
  }
  params->Set_AsItf("ДокументВорд", Ref<IInterface>(static_cast<IDocument*>(document.get())));
  // Begin and end are done by two separate controller objects, so the state of the update has to
  // live in the document and not in the controllers.
  MakeRef<TBeginUpdateDocument>()->Perform(params);
  EXPECT_TRUE(document->IsUpdating());
  MakeRef<TEndUpdateDocument>()->Perform(params);
  EXPECT_FALSE(document->IsUpdating());
}

TEST(WordDocumentTest, AMissingFrameOrTemplateIsRefused) {
  try {
    // Both refusals come from the constructor, so no half-made document is left behind. The second
    // message repeats the path that was asked for.
    MakeRef<TWordDocument>(nullptr, "");
    FAIL();
  } catch (const EIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "Элемент рамки документа не задан");
  }
  try {
    NewDocument("/nonexistent/шаблон.xml");
    FAIL();
  } catch (const EIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "Не найден файл шаблона: /nonexistent/шаблон.xml");
  }
}

// ---- Areas -----------------------------------------------------------------------------------

TEST(WordRangeTest, ACaretMoveIntoAnotherAreaFiresOnceAndInsideTheOpenOneNothing) {
  Ref<TWordDocument> document = NewDocument();
  Ref<IRangeList> ranges = document->GetRanges();
  Ref<IRange> first = ranges->Add(1);
  first->SetText("первая");
  Ref<IRange> second = ranges->Add(2);
  second->SetText("вторая");
  document->SetProtected(true);
  // The first area is opened before the counter is connected, so only the caret moves below can be
  // counted.
  first->SetEditing(true);
  auto counter = MakeRef<TEventCounter>("НоваяОбласть");
  document->ConnectController("ПослеПеремещенияКурсораНаНовуюОбласть", counter);
  std::shared_ptr<TWordMLDocument> native = document->GetNativeDocument();
  // "первая" takes positions 0 to 6, so position 2 lies inside the open area and the event must
  // not fire.
  native->UserSelect(2, 2);
  EXPECT_EQ(counter->count, 0);
  // The second area starts at 6, where the first ends, which makes this position 8. Two characters
  // in, the caret is clearly past the shared border.
  const int64_t inSecond = Native(second).Start() + 2;
  native->UserSelect(inSecond, inSecond);
  EXPECT_EQ(counter->count, 1);
  // The counter keeps an IInterface pointer, so the area is converted to the same interface before
  // the addresses are compared.
  EXPECT_EQ(counter->last.get(), Ref<IInterface>(second).get());
}

TEST(WordRangeTest, ClosingAfterAUserEditMarksTheAreaDirtyAndFiresTheAfterEvent) {
  Ref<TWordDocument> document = NewDocument();
  Ref<IRange> area = document->GetRanges()->Add(1);
  Ref<IRange> next = document->GetRanges()->Add(2);
  area->SetText("абв");
  next->SetText("где");
  // Setting the text has marked the area dirty. Without this the checks below could not tell a
  // user's edit from the setup.
  area->ClearDirty();
  document->SetProtected(true);
  auto before = MakeRef<TEventCounter>(), after = MakeRef<TEventCounter>();
  document->ConnectController("ДоЗакрытияОбластиДляРедактирования", before);
  document->ConnectController("ПослеЗакрытияОбластиДляРедактирования", after);
  // Opened and closed without typing: the event before closing fires anyway, the one after closing
  // does not, and the area stays unmarked.
  area->SetEditing(true);
  area->SetEditing(false);
  EXPECT_EQ(before->count, 1);
  EXPECT_EQ(after->count, 0);
  EXPECT_FALSE(area->IsDirty());
  area->SetEditing(true);
  std::shared_ptr<TWordMLDocument> native = document->GetNativeDocument();
  // Position 3 is both the end of "абв" and the start of "где". The open area must take the letter
  // and its neighbour must not.
  native->UserSelect(3, 3);  // the area's end: typing there lands in the open area
  ASSERT_TRUE(native->UserTypeText(u"ж"));
  area->SetEditing(false);
  EXPECT_EQ(after->count, 1);
  EXPECT_TRUE(area->IsDirty());
  EXPECT_EQ(area->GetText(), "абвж");
  EXPECT_EQ(next->GetText(), "где");
  // Outside the open area the user is refused.
  EXPECT_FALSE(native->UserTypeText(u"з"));
}

TEST(WordRangeTest, RemovingTheMiddleAreaTakesItsTextAndKeepsTheOthersAdjacent) {
  Ref<TWordDocument> document = NewDocument();
  Ref<IRangeList> ranges = document->GetRanges();
  const char* texts[] = {"один", "два", "три"};
  // Identifiers are 1 to 3 while indexes are 0 to 2; the calls below use both. The areas follow
  // each other with no gap, so the end of one is the start of the next.
  for (int i = 0; i < 3; ++i) ranges->Add(i + 1)->SetText(texts[i]);
  EXPECT_EQ(Native(ranges->Get(0)).End(), Native(ranges->Get(1)).Start());
  EXPECT_EQ(Native(ranges->Get(1)).End(), Native(ranges->Get(2)).Start());
  // Remove takes an identifier, so this is "два" at index 1. Its text leaves the document with it.
  ranges->Remove(2);
  ASSERT_EQ(ranges->Count(), 2);
  EXPECT_EQ(Native(ranges->Get(0)).End(), Native(ranges->Get(1)).Start());
  EXPECT_EQ(ranges->Get(0)->GetText(), "один");
  EXPECT_EQ(ranges->Get(1)->GetText(), "три");
  // The last "\r" is the document's own final paragraph mark and belongs to none of the areas.
  EXPECT_EQ(document->GetNativeDocument()->Content().Text(), "одинтри\r");
  // The arguments are identifier 5 and index 1. The new area starts empty at position 4, on the
  // border of its two neighbours, and the text set next must go to it and not widen either of
  // them.
  Ref<IRange> inserted = ranges->Insert(5, 1);
  inserted->SetText("пять");
  EXPECT_EQ(document->GetNativeDocument()->Content().Text(), "одинпятьтри\r");
  EXPECT_EQ(ranges->Get(2)->GetText(), "три");
}

TEST(WordRangeTest, BackslashNStartsAParagraphAndOtherBackslashesStay) {
  Ref<TWordDocument> document = NewDocument();
  Ref<IRange> area = document->GetRanges()->Add(1);
  // The literal holds a backslash and the letter n, not a line feed. That pair becomes a paragraph
  // mark, which the area's text shows as "\r".
  area->SetText("a\\nb");
  EXPECT_EQ(area->GetText(), "a\rb");
  // The script names of the area's published properties.
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(area);
  EXPECT_EQ(props->GetValue("Идентификатор").AsInteger(), 1);
  EXPECT_TRUE(props->GetValue("Изменена").AsBoolean());
  // The mark splits the text into "a" and "b", and the second paragraph ends with the document's
  // own last mark.
  EXPECT_EQ(Native(area).Paragraphs().Count(), 2);
  // A backslash before another letter, or at the very end with nothing after it, is ordinary text.
  area->SetText("a\\xb\\");
  EXPECT_EQ(area->GetText(), "a\\xb\\");
  // Appending converts the pair too, and an upper-case N counts the same.
  area->AppendText("\\Nc");
  EXPECT_EQ(area->GetText(), "a\\xb\\\rc");
}

TEST(WordRangeTest, ActivateBringsTheCaretToTheAreaOnlyWhenItIsElsewhere) {
  Ref<TWordDocument> document = NewDocument();
  Ref<IRangeList> ranges = document->GetRanges();
  Ref<IRange> first = ranges->Add(1), second = ranges->Add(2);
  first->SetText("один");
  second->SetText("два");
  std::shared_ptr<TWordMLDocument> native = document->GetNativeDocument();
  // The caret starts in the first area, so a move by Activate can be seen.
  native->UserSelect(1, 1);
  document->BeginUpdate();
  second->Activate();  // nothing while the program changes the text
  EXPECT_EQ(native->Selection().Start(), 1);
  document->EndUpdate();
  second->Activate();
  // The second area starts at 4, right after the four letters of "один".
  EXPECT_EQ(native->Selection().Start(), 4);
  // The second area covers 4 to 7, so 5 to 6 lies inside it. Moving the caret here would take the
  // user's selection away.
  native->UserSelect(5, 6);
  second->Activate();  // the selection lies inside already
  EXPECT_EQ(native->Selection().Start(), 5);
  EXPECT_EQ(native->Selection().End(), 6);
  // Clearing the list also takes the areas' text out of the document; only its last paragraph mark
  // is left.
  ranges->Clear();
  EXPECT_EQ(ranges->Count(), 0);
  EXPECT_EQ(native->Content().Text(), "\r");
}

TEST(WordRangeTest, AStyleTheDocumentLacksIsRefused) {
  Ref<TWordDocument> document = NewDocument(kTemplate);
  Ref<IRange> area = document->GetRanges()->Add(1);
  area->SetText("Статья 1");
  // The text has marked the area dirty; after this the mark can only come from the change of
  // style.
  area->ClearDirty();
  area->SetStyle("Статья");
  EXPECT_EQ(area->GetStyle(), "Статья");
  EXPECT_TRUE(area->IsDirty());
  try {
    // The name is checked before anything is applied, so the area keeps its former style, as the
    // last line of the test confirms.
    area->SetStyle("Нет такого");
    FAIL();
  } catch (const EIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "Такого стиля не существует. Обратитесь в службу поддержки.");
    EXPECT_EQ(e.Method(), "SetStyle");
  }
  EXPECT_EQ(area->GetStyle(), "Статья");
}

// ---- Stored WordML ---------------------------------------------------------------------------

TEST(WordMLStoreTest, ASavedAreaLoadsIntoAnotherAreaWithItsTextAndStyles) {
  Ref<TWordDocument> source = NewDocument(kTemplate);
  Ref<IRange> area = source->GetRanges()->Add(1);
  // The text mixes Cyrillic, signs missing from a one-byte Cyrillic code page, and a letter that
  // takes two UTF-16 units, so a narrowing step on the way would show as a difference.
  area->LoadFromStream(StreamOf(
      Uwordml::Utf16Bytes(Body({{"Статья", "Статья 1. ≤ ½ é 𝔸"}, {"Часть", "Часть первая"}}))));
  // A loaded paragraph brings its own mark into the area, hence the "\r" at the end, which text
  // set by SetText does not have.
  EXPECT_EQ(area->GetText(), "Статья 1. ≤ ½ é 𝔸\rЧасть первая\r");
  const std::string bytes = Saved(area);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  const std::string body = Uwordml::TextOfUtf16(bytes, "", "");
  EXPECT_THAT(body, HasSubstr("≤ ½ é 𝔸"));
  // This also covers wsp:rsidRDefault, which begins with the same letters.
  EXPECT_THAT(body, Not(HasSubstr("wsp:rsidR")));
  EXPECT_THAT(body, Not(HasSubstr("wsp:rsidP")));
  // Searching backwards from position 0 can match at the start alone, so this checks that the
  // stored text begins with the body and carries no header.
  EXPECT_EQ(body.rfind("<w:body>", 0), 0u);
  EXPECT_TRUE(source->HasHeader());

  // Another document, a neighbour on each side: the area holds exactly the paragraphs.
  Ref<TWordDocument> target = NewDocument(kTemplate);
  Ref<IRangeList> ranges = target->GetRanges();
  // All three areas are added while empty, so they share one position. Each load must then grow
  // its own area and push the later ones along.
  Ref<IRange> before = ranges->Add(1), loaded = ranges->Add(2), after = ranges->Add(3);
  before->LoadFromStream(StreamOf(Uwordml::Utf16Bytes(Body({{"Часть", "до"}}))));
  // The stored body has no declarations of its own, so the target gets the header they came with
  // before the body is loaded.
  target->SetHeader(source->GetHeader());
  loaded->LoadFromStream(StreamOf(bytes));
  after->LoadFromStream(StreamOf(Uwordml::Utf16Bytes(Body({{"Часть", "после"}}))));
  EXPECT_EQ(loaded->GetText(), area->GetText());
  EXPECT_EQ(before->GetText(), "до\r");
  EXPECT_EQ(after->GetText(), "после\r");
  EXPECT_EQ(Native(before).End(), Native(loaded).Start());
  EXPECT_EQ(Native(loaded).End(), Native(after).Start());
  EXPECT_EQ(Native(loaded).Paragraphs().Item(1).Style(), "Статья");
  EXPECT_EQ(Native(loaded).Paragraphs().Item(2).Style(), "Часть");
  // Storing the loaded area again gives the same text, so repeated saving and loading does not
  // drift.
  EXPECT_EQ(Uwordml::TextOfUtf16(Saved(loaded), "", ""), body);
}

TEST(WordMLStoreTest, AStreamWithoutTheByteOrderMarkIsRefusedAndTheAreaStays) {
  Ref<TWordDocument> document = NewDocument();
  Ref<IRange> area = document->GetRanges()->Add(1);
  area->SetText("прежний");
  try {
    // The bytes are not UTF-16 and carry no byte order mark. The refusal comes before the area is
    // touched, so its former text stays.
    area->LoadFromStream(StreamOf("<w:body></w:body>"));
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Ожидается файл в формате UTF-16");
  }
  EXPECT_EQ(area->GetText(), "прежний");
  EXPECT_THROW(document->LoadHeaderFromStream(StreamOf("<?xml")), EBaseException);
  // A text that is not WordML: the parser's message after the fixed second attempt.
  try {
    // The encoding is right this time but the paragraph is never closed, so the failure comes from
    // the parser, and its message is appended to the fixed one.
    area->LoadFromStream(StreamOf(Uwordml::Utf16Bytes("<w:body><w:p></w:body>")));
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_THAT(e.what(), HasSubstr("Превышено время ожидания выполнения операции (вставка "
                                    "элемента в Word). Проблема: "));
  }
}

TEST(WordMLStoreTest, AnEmptyAreaStoresAnEmptyBodyAndLoadsEmpty) {
  Ref<TWordDocument> document = NewDocument();
  Ref<IRange> empty = document->GetRanges()->Add(1);
  const std::string bytes = Saved(empty);
  // No paragraph is invented for an empty area. Loading this body adds none either, so the
  // document still holds just its last mark.
  EXPECT_EQ(Uwordml::TextOfUtf16(bytes, "", ""), "<w:body></w:body>");
  Ref<IRange> loaded = document->GetRanges()->Add(2);
  loaded->LoadFromStream(StreamOf(bytes));
  EXPECT_EQ(loaded->GetText(), "");
  EXPECT_EQ(document->GetNativeDocument()->Content().Text(), "\r");
}

TEST(WordMLStoreTest, TheHeaderOfANewDocumentWithoutAreasIsNotWritten) {
  Ref<TWordDocument> document = NewDocument();
  Ref<IStream> stream = MakeRef<TMemoryStream>();
  // A document with no areas writes nothing at all, so the stream is still empty and can be used
  // for the second save.
  document->SaveHeaderToStream(stream);
  EXPECT_TRUE(Uwordml::ReadAll(stream).empty());
  document->GetRanges()->Add(1)->SetText("текст");
  document->SaveHeaderToStream(stream);
  const std::string header = Uwordml::TextOfUtf16(Uwordml::ReadAll(stream), "", "");
  EXPECT_THAT(header, HasSubstr("<w:wordDocument"));
  // The header has the root element with its declarations, while the body is left to the areas,
  // which store it themselves.
  EXPECT_THAT(header, Not(HasSubstr("<w:body>")));
}

TEST(WordMLStoreTest, AnAreaInsideOneParagraphKeepsTheParagraphsProperties) {
  Ref<TWordDocument> document = NewDocument(kTemplate);
  Ref<IRangeList> ranges = document->GetRanges();
  Ref<IRange> head = ranges->Add(1);
  head->LoadFromStream(StreamOf(Uwordml::Utf16Bytes(Body({{"Статья", "Глава 5"}}))));
  // The second area is the paragraph's tail: "5" and its mark.
  TWordMLRange native = Native(head);
  // "Глава " is 6 characters long, so the first area now ends right before the "5", in the middle
  // of the paragraph.
  native.SetEnd(native.Start() + 6);
  Ref<IRange> tail = ranges->Add(2);
  // The first area ends at 6, so the tail ends at 8: one character for "5" and one for the
  // paragraph mark.
  Native(tail).SetEnd(Native(head).End() + 2);
  const std::string body = Uwordml::TextOfUtf16(Saved(tail), "", "");
  // The tail starts after the paragraph's properties, yet its stored form must have them, or the
  // style would be lost on loading.
  EXPECT_THAT(body, HasSubstr("<w:pStyle w:val=\"Статья\"/>"));
  EXPECT_THAT(body, HasSubstr("5"));
  EXPECT_THAT(body, Not(HasSubstr("Глава")));
}

// xml and source are the texts handed to the fix, paragraphTest is its third argument and result
// is the expected text.
struct TFixCase {
  std::string xml, source;
  bool paragraphTest;
  std::string result;
};

TEST(WordMLStoreTest, TheParagraphFix) {
  const std::string pPr = "<w:pPr><w:pStyle w:val=\"A\"/></w:pPr>";
  const std::string source = "<w:p>" + pPr + "<w:r><w:t>x</w:t></w:r></w:p>";
  const std::string wsp = std::string(" ") + Uwordml::kWspDeclaration;
  // With the test on, a paragraph that is whole stays as it is; with it off, or when the paragraph
  // is not closed, the properties from the source go in right after the opening tag, whose
  // attributes stay. Text without a paragraph gives an empty result. A root element without the
  // wsp declaration gets it, but never twice. A source without properties changes nothing.
  const TFixCase cases[] = {
      {"<w:p><w:r/></w:p>", source, true, "<w:p><w:r/></w:p>"},
      {"<w:p><w:r/></w:p>", source, false, "<w:p>" + pPr + "<w:r/></w:p>"},
      {"<w:p w:x=\"1\"><w:r/>", source, true, "<w:p w:x=\"1\">" + pPr + "<w:r/>"},
      {"<w:r/>", source, false, ""},
      {"<w:wordDocument><w:p>", "", false, "<w:wordDocument" + wsp + "><w:p>"},
      {"<w:wordDocument" + wsp + "><w:p></w:p>", source, true,
       "<w:wordDocument" + wsp + "><w:p></w:p>"},
      {"<w:pPr/><w:p>", "<w:p><w:r/></w:p>", false, "<w:pPr/><w:p>"},
  };
  for (const TFixCase& c : cases)
    EXPECT_EQ(Uwordml::FixParagraph(c.xml, c.source, c.paragraphTest), c.result) << c.xml;
}

// ---- Fields ----------------------------------------------------------------------------------

TEST(WordDocFieldTest, ANumberFieldWritesItsCodeAndReadsItBack) {
  Ref<TWordDocument> document = NewDocument();
  Ref<IRange> area = document->GetRanges()->Add(1);
  area->SetText("Статья ");
  auto number = MakeRef<TNumDocField>();
  number->SetIdentifier("НомерЭлемента");
  number->SetNumber(4);
  // The name gives code 4, so number 4 is shown as "IV", and the separator follows it.
  number->SetStyle(Utextdocuments::NumStyleOfName("Римская"));
  number->SetSeparator(")");
  area->AddFieldAtEnd(number);
  EXPECT_EQ(area->GetText(), "Статья IV)");
  // This stays a live view of the area's fields: the code read through it after the number changes
  // is the new one. Its items count from 1.
  TWordMLRange::TFields words = Native(area).Fields();
  ASSERT_EQ(words.Count(), 1);
  // The shown text stands in quotes, followed by the data as name and value pairs between two
  // marks. The subnumber has no entry here and is read back as 0.
  EXPECT_EQ(words.Item(1).Code().Text(),
            "COMMENTS \"IV)\"$#/$\\%^ТипКласса:ПолеНомер;Идентификатор:НомерЭлемента;"
            "ПозицияНомера:4;СтильНомера:Римская;РазделительНомера:);$#\\$/%^\\* MERGEFORMAT");
  // Changing the data rewrites the code and the shown text.
  area->ClearDirty();
  // The field is in a document now, so its change event reaches the area: code and text are
  // rewritten and the area becomes dirty, with no further call.
  number->SetNumber(9);
  EXPECT_EQ(area->GetText(), "Статья IX)");
  EXPECT_THAT(words.Item(1).Code().Text(), HasSubstr("ПозицияНомера:9;"));
  EXPECT_TRUE(area->IsDirty());

  // Saved and loaded into another document: the field comes back with its data.
  const std::string bytes = Saved(area);
  Ref<TWordDocument> other = NewDocument();
  other->SetHeader(document->GetHeader());
  Ref<IRange> loaded = other->GetRanges()->Add(7);
  loaded->LoadFromStream(StreamOf(bytes));
  std::vector<Ref<IDocField>> fields = loaded->GetFields();
  ASSERT_EQ(fields.size(), 1u);
  Ref<INumDocField> read = Supports<INumDocField>(fields[0]);
  // Stops here if the loaded field is of another kind; the reads below would go through a null
  // reference.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetNumber(), 9);
  EXPECT_EQ(read->GetStyle(), 4);
  EXPECT_EQ(read->GetSeparator(), ")");
  EXPECT_EQ(read->GetSubNumber(), 0);
  Ref<IDocField> found;
  // The identifier is compared without regard to letter case.
  EXPECT_TRUE(loaded->FindField("номерэлемента", INumDocField::IID, found));
  EXPECT_EQ(found.get(), fields[0].get());
  // The identifier matches but the kind does not, and both are needed for a field to be found.
  EXPECT_FALSE(loaded->FindField("НомерЭлемента", ILinkDocField::IID, found));
}

TEST(WordDocFieldTest, FieldsOfOtherKindsAreNoPartOfAnArea) {
  Ref<TWordDocument> document = NewDocument();
  Ref<IRange> area = document->GetRanges()->Add(1);
  area->SetText("стр. x");
  std::shared_ptr<TWordMLDocument> native = document->GetNativeDocument();
  const int64_t end = Native(area).End();
  // Puts a page number field over the last character, "x". It lies inside the area but has no data
  // of ours in its code.
  native->Fields().Add(native->Range(end - 1, end), "PAGE");
  auto link = MakeRef<TLinkDocField>();
  link->SetLinkText("статьи 3");
  link->SetTargetID(12);
  link->SetCase(2);
  area->AddFieldAtEnd(link);
  std::vector<Ref<IDocField>> fields = area->GetFields();
  ASSERT_EQ(fields.size(), 1u);
  // The area gives back the very object that was added, not a new one read from the code, so
  // references kept by callers stay valid.
  EXPECT_EQ(fields[0].get(), static_cast<IDocField*>(link.get()));
  // The document's iterator filters by interface too: one link, then the end, and nothing when
  // number fields are asked for.
  Ref<IIterator> all = document->GetFieldsIteratorOf(ILinkDocField::IID);
  ASSERT_TRUE(all->HasNext());
  all->Next();
  EXPECT_FALSE(all->HasNext());
  EXPECT_FALSE(document->GetFieldsIteratorOf(INumDocField::IID)->HasNext());

  // A kind without a class raises with the code's class name.
  Ref<TWordDocument> other = NewDocument();
  Ref<IRange> foreign = other->GetRanges()->Add(1);
  foreign->SetText("x");
  other->GetNativeDocument()->Fields().Add(
      Native(foreign), "COMMENTS \"?\"$#/$\\%^ТипКласса:ПолеСумма;ИмяКласса:TSumField;$#\\$/%^");
  // Moves the start of the area to the start of the document, so that the field just added lies
  // within it and gets read.
  Native(foreign).SetStart(0);
  try {
    foreign->GetFields();
    FAIL();
  } catch (const EIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "TSumField");
  }
}

TEST(WordDocFieldTest, AParameterValueIsCutAtASemicolon) {
  // Only the text between the marks is read: the "x" before them and the "А:9" after them are
  // ignored, so "А" keeps its first value. A value may hold a colon, since the name ends at the
  // first one.
  Ref<TParamValues> params = Uworddocfields::ParseParams("x$#/$\\%^А:1:2;Б:в;г;Д:е$#\\$/%^ А:9;");
  EXPECT_EQ(params->Get_AsString("А"), "1:2");
  EXPECT_EQ(params->Get_AsString("Б"), "в");
  // The name runs to the first ":": the rest after a cut value is read as a further pair.
  EXPECT_EQ(params->Get_AsString("г;Д"), "е");
  EXPECT_EQ(params->Count(), 3);
}

// ---- Properties ------------------------------------------------------------------------------

TEST(WordPropertiesTest, TheStreamIsTheWritersFormatAndAPresentPropertyIsSetOnLoad) {
  const std::string bytes = Uworddocuments::WritePropertiesStream({{"Имя", "Значение"}, {"x", ""}});
  // The literals have explicit lengths because they hold zero bytes, which would otherwise end
  // them early. Utf16Bytes puts a byte order mark in front, and substr(2) cuts it off, as strings
  // inside this stream have none.
  const std::string expected =
      std::string("\x02\x02", 2) + "\x12" + std::string("\x03\0\0\0", 4) +
      Uwordml::Utf16Bytes("Имя").substr(2) + "\x12" + std::string("\x08\0\0\0", 4) +
      Uwordml::Utf16Bytes("Значение").substr(2) + "\x12" + std::string("\x01\0\0\0", 4) +
      std::string("x\0", 2) + "\x12" + std::string("\0\0\0\0", 4) + std::string("\x02\x02", 2);
  EXPECT_EQ(bytes, expected);
  // 300 is 0x012C, too large for one byte, so after the leading byte the count takes two, the low
  // one first: 2C 01.
  std::vector<std::pair<std::string, std::string>> many(300, {"a", "b"});
  EXPECT_EQ(Uworddocuments::WritePropertiesStream(many).substr(0, 3),
            std::string("\x03\x2C\x01", 3));
  // Narrow strings of the older writer: the code page and UTF-8.
  const std::string narrow = std::string("\x02\x01\x06\x03\xC8\xEC\xFF\x14\x02\0\0\0", 12) + "ok";
  EXPECT_EQ(Uworddocuments::ReadPropertiesStream(narrow),
            (std::vector<std::pair<std::string, std::string>>{{"Имя", "ok"}}));
  EXPECT_THROW(Uworddocuments::ReadPropertiesStream("\x02\x05"), EBaseException);

  Ref<TWordDocument> document = NewDocument();
  Ref<IDocProperties> properties = document->GetProperties();
  // The name is present before loading. The stream must replace its value and not add a second
  // entry, so the count ends at 2.
  properties->Add("Имя", "старое");
  properties->LoadFromStream(StreamOf(bytes));
  EXPECT_EQ(properties->GetValue("Имя"), "Значение");
  EXPECT_EQ(properties->GetValue("x"), "");
  EXPECT_EQ(properties->Count(), 2);
  Ref<IStream> out = MakeRef<TMemoryStream>();
  properties->SaveToStream(out);
  // Equal bytes also prove the order: the property that was there first is still written first.
  EXPECT_EQ(Uwordml::ReadAll(out), bytes);
}

//! The independent writer and reader of tests/python/properties_stream.py against ours: the same
//! pairs, the same bytes both ways, and the document's properties through the stream.
TEST(WordPropertiesTest, AnIndependentWriterAndReaderAgreeWithOurs) {
  // These must be the pairs the script writes. They cover an empty value, signs outside a one-byte
  // code page, spaces doubled and at the edges, a long name, and a value of 70 characters that
  // take two UTF-16 units each, so its length is 140 units and not 70.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Наименование закона", "О бюджете на 2027 год"},
      {"Номер", ""},
      {"Сумма ≤ ½", " пробелы  по краям "},
      {std::string(40, 'x'), [] {
         std::string text;
         for (int i = 0; i < 70; ++i) text += "𝔸";
         return text;
       }()}};
  // The process number keeps test runs at the same time out of each other's files.
  const std::string folder = testing::TempDir() + "props-" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  const std::string script = std::string(QUILLON_LAW_TEXT_TESTS) + "python/properties_stream.py";
  const std::string theirs = folder + "/theirs.bin", ours = folder + "/ours.bin";
  ASSERT_EQ(std::system(("python3 '" + script + "' write '" + theirs + "'").c_str()), 0);
  std::ifstream in(theirs, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading and writing are checked apart, so an error made the same way in both of our functions
  // cannot cancel itself out.
  EXPECT_EQ(Uworddocuments::ReadPropertiesStream(bytes), pairs);
  EXPECT_EQ(Uworddocuments::WritePropertiesStream(pairs), bytes);

  Ref<TWordDocument> document = NewDocument();
  document->GetProperties()->LoadFromStream(StreamOf(bytes));
  Ref<IStream> stream = MakeRef<TMemoryStream>();
  document->GetProperties()->SaveToStream(stream);
  // The unnamed file stream is closed at the end of this statement, so the file is complete before
  // the script opens it.
  std::ofstream(ours, std::ios::binary) << Uwordml::ReadAll(stream);
  EXPECT_EQ(std::system(("python3 '" + script + "' check '" + ours + "'").c_str()), 0);
  std::system(("rm -rf '" + folder + "'").c_str());
}

// ---- The plug-in module ----------------------------------------------------------------------

TEST(ScrivelModuleTest, TheTableHasEveryRowOnceInItsModule) {
  const auto& table = Uregistercontrollers::ControllerTable();
  ASSERT_EQ(table.size(), 56u);
  std::set<std::string> names;
  std::string built, ui, pending;
  for (size_t i = 0; i < table.size(); ++i) {
    // Numbers start at 1 and follow the order of the rows, so a row added in the middle shifts the
    // later ones and fails here.
    EXPECT_EQ(table[i].Number, static_cast<int>(i) + 1);
    // insert answers false for a name that is in the set already.
    EXPECT_TRUE(names.insert(table[i].Name).second) << table[i].Name;
    // The numbers are gathered into one string per group, so a failure shows the whole list and
    // not just the first difference.
    if (table[i].Built()) built += " " + std::to_string(table[i].Number);
    if (!table[i].Built() && table[i].Module == Uregistercontrollers::TModule::Core)
      pending += " " + std::to_string(table[i].Number);
    if (table[i].Module == Uregistercontrollers::TModule::Ui)
      ui += " " + std::to_string(table[i].Number);
  }
  EXPECT_EQ(built, " 13 14 15 16 17 18 19 20 22 23 26 27 28 30 31 35 36 38 55 56");
  EXPECT_EQ(ui, " 1 2 3 4 5 6 7 8 9 10 11 12 29 32 33 34 40 46 47 49");
  // The rows not yet built are printed for information; no check depends on them.
  std::cout << "не построены строки libscrivel.so:" << pending << "; строки libscrivel_ui.so:" << ui
            << "\n";
}

TEST(ScrivelModuleTest, LoadingRegistersNothingAndInitModuleRegistersTheBuiltRowsOnce) {
  Ref<IDynamicObjectFactory> registry(Ucontrollerfactory::ControllersFactory().get());
  const auto& table = Uregistercontrollers::ControllerTable();
  // A name nobody registered may come back as false or as an exception; both count as not served
  // and give null.
  auto served = [&](const char* name) {
    Ref<IController> controller;
    try {
      return registry->CreateObjectGetItf<IController>(name, controller) ? controller : nullptr;
    } catch (const std::exception&) {
      return Ref<IController>();
    }
  };
  // Loading the library by hand runs its static initialisers but not the module's own start, so no
  // controller may appear yet.
  void* handle = dlopen(QUILLON_SCRIVEL, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const std::string widgets =
      std::string(QUILLON_SCRIVEL).substr(0, std::string(QUILLON_SCRIVEL).rfind('/')) +
      "/libscrivel_ui.so";
  void* uiHandle = dlopen(widgets.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(uiHandle, nullptr) << dlerror();
  for (const auto& row : table) EXPECT_FALSE(served(row.Name)) << row.Name;
  const std::string path = QUILLON_SCRIVEL;
  const std::string folder = path.substr(0, path.rfind('/'));
  // The loader is what starts the module, and its built rows are registered from here on.
  TLibraryLoadResult result = TInitializationLibraries::LoadModule("libscrivel.so", folder);
  ASSERT_TRUE(result.Loaded) << result.Error;
  for (const auto& row : table) {
    SCOPED_TRACE(row.Name);
    Ref<IController> first = served(row.Name);
    const bool core = row.Module == Uregistercontrollers::TModule::Core;
    // Rows of the window module stay absent even though its library is in memory, because the
    // loader was asked for the core module alone.
    EXPECT_EQ(static_cast<bool>(first), row.Built() && core);
    if (!first) continue;
    // A second request gives the same object, so a controller is shared by all its callers.
    EXPECT_EQ(first.get(), served(row.Name).get());
    EXPECT_EQ(Supports<IObject>(first)->GetClass()->ClassName(), row.ClassName);
  }
  // Both stay loaded, as the loader keeps what it loads for the process: the widget module's
  // libraries register their classes with the process's registries when they load.
}

}  // namespace
