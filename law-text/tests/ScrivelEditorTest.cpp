// What the editing controllers share: order keys, element captions, the cursor of the current
// element, positioning on a structure row by its handle, stream comparison and style settings.
#include <gtest/gtest.h>

#include "law-text/LinkInsertion.h"
#include "law-text/ScrivelEditor.h"
#include "law-text/StyleUtils.h"
#include "law-text/TextReader.h"
#include "law-text/WordRanges.h"
#include "law-text/WordDocuments.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerConnection.h"

namespace {

using namespace Uscriveleditor;

// One call and its expected result: the parent's key, the keys of the neighbours before and after,
// and the new key. An empty neighbour means there is none on that side. The raising cases below
// leave Key empty and pair the row with a message instead.
struct TKeyCase {
  std::string Parent, Before, After, Key;
};

// Each row fixes one rule of the key arithmetic. Where the next letter is free it is taken: after
// "aef" comes "aeg". Between "aef" and "aeg" no letter is free, so the lower key grows by "f" to
// "aeff". Growing by "f" and not by "a" leaves smaller letters for later insertions in front, as
// "e" before "f" shows.
TEST(OrderKeysTest, NewKeysFallBetweenTheirNeighboursUnderTheParent) {
  const std::vector<TKeyCase> cases = {
      {"", "", "", "f"},         // the first child of the empty key
      {"", "", "f", "e"},        // before an "f" already there
      {"ae", "", "", "aef"},     // the first child of "ae"
      {"ae", "", "aef", "aee"},  // before "aef"
      {"ae", "ae", "", "aef"},   // "before" equal to the parent: still the first child
      {"ae", "aef", "", "aeg"},  // after "aef", nothing after it
      {"ae", "aef", "aeg", "aeff"},
      {"ae", "aeg", "aeh", "aegf"},
      {"", "z", "", "zf"},       // after the last letter the key grows
      {"AE", "AEF", "", "aeg"},  // letter case is ignored, the key is written small
      {"ae", "aefzz", "aeg", "aefzzf"},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE("\"" + c.Parent + "\" \"" + c.Before + "\" \"" + c.After + "\"");
    const std::string key = CalcOrderForNewItem(c.Parent, c.Before, c.After);
    EXPECT_EQ(key, c.Key);
    // The order is checked apart from the expected text, so a wrongly typed expectation cannot
    // hide a key outside its neighbours. An empty neighbour sets no bound and is skipped.
    if (!c.Before.empty()) EXPECT_TRUE(KeyLess(c.Before, key));
    if (!c.After.empty()) EXPECT_TRUE(KeyLess(key, c.After));
    // A search limited to position 0 is a prefix test. The new key is written small, so the parent
    // "AE" is compared as "ae"; an empty parent passes trivially.
    EXPECT_EQ(key.rfind(c.Parent == "AE" ? "ae" : c.Parent, 0), 0u) << "under the parent";
  }
}

// The first three rows break parent <= before < after in one place each. The fourth is in order
// but has no room: a key above "aef" that stays below "aefa" would need a letter smaller than "a"
// after "aef".
TEST(OrderKeysTest, KeysOutOfOrderOrWithoutRoomRaise) {
  const std::vector<std::pair<TKeyCase, std::string>> cases = {
      {{"aef", "ae", "", ""}, "ParentOrder > BeforeOrder"},  // without a key after
      {{"aef", "", "ae", ""}, "ParentOrder > AfterOrder"},
      {{"a", "ag", "af", ""}, "BeforeOrder > AfterOrder"},
      {{"ae", "aef", "aefa", ""}, "internal error"},  // nothing between "aef" and "aefa"
      {{"a1", "", "", ""}, "internal error"},         // not a letter of the alphabet
  };
  for (const auto& [c, message] : cases) {
    SCOPED_TRACE(message);
    try {
      CalcOrderForNewItem(c.Parent, c.Before, c.After);
      ADD_FAILURE() << "no error";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(), "uScrivelEditor.CalcOrderForNewItem: " + message);
    }
  }
}

TEST(OrderKeysTest, InsertionsAnywhereKeepTheKeysInOrderUnderTheParent) {
  // Twenty appended, then sixty inserted at places a fixed sequence picks. Only where the key
  // after is the key before with "a" appended is there no key between them.
  std::vector<std::string> keys = {CalcOrderForNewItem("b", "", "")};
  // Each new key becomes the lower neighbour of the next, giving 21 keys with the first child. If
  // every append steps one letter, as "aef" to "aeg" does in the table above, they run from "bf"
  // to "bz".
  for (int i = 0; i < 20; ++i) keys.push_back(CalcOrderForNewItem("b", keys.back(), ""));
  uint32_t seed = 12345;
  for (int i = 0; i < 60; ++i) {
    // Unsigned arithmetic wraps by definition, so the sequence of places is the same on every run
    // and platform and a failure can be repeated.
    seed = seed * 1103515245u + 12345u;
    // The shift drops the low bits, which repeat quickly in such a generator. The remainder by
    // size - 1 keeps `at` + 1 a valid index: with 21 keys, `at` is 0 to 19.
    const size_t at = (seed >> 8) % (keys.size() - 1);
    try {
      // The key is computed before the vector changes, so a raise leaves the list as it was and
      // the loop goes on with one key fewer.
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                  CalcOrderForNewItem("b", keys[at], keys[at + 1]));
    } catch (const EBaseException&) {
      // A refusal is accepted for this one pair of neighbours; raising anywhere else fails the
      // test.
      EXPECT_EQ(keys[at + 1], keys[at] + "a");
    }
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) EXPECT_TRUE(KeyLess(keys[i - 1], keys[i])) << keys[i - 1] << " " << keys[i];
    EXPECT_EQ(keys[i].rfind("b", 0), 0u) << keys[i];
    // A key of length 1 would be "b", the parent's own key.
    EXPECT_GT(keys[i].size(), 1u) << keys[i];
  }
}

// A zero second number drops the ".1" part and an empty text drops the colon with it; the two
// choices are independent, which gives four forms.
TEST(ItemCaptionTest, TheFourFormsOfACaption) {
  EXPECT_EQ(FormatItemCaption("Статья", 5, 1, "О бюджете"), "Статья 5.1: О бюджете");
  EXPECT_EQ(FormatItemCaption("Статья", 5, 1, ""), "Статья 5.1");
  EXPECT_EQ(FormatItemCaption("Часть", 2, 0, "Доходы"), "Часть 2: Доходы");
  EXPECT_EQ(FormatItemCaption("Пункт", 12, 0, ""), "Пункт 12");
}

TEST(LawTextReaderTest, CaptionsAndParagraphsAsTheEditorMakesAndReadsThem) {
  Ref<ILawTextReader> reader = MakeRef<TLawTextReader>();
  EXPECT_EQ(reader->ItemCaption("Статья", 5, 1, "О бюджете"), "Статья 5.1: О бюджете");
  // A zero main number is still written, unlike a zero second number.
  EXPECT_EQ(reader->ItemCaption("Абзац", 0, 0, ""), "Абзац 0");
  // Runs split differently and a preserved space, as another tool writes them; an entity.
  const std::string body = Uwordml::Utf16Bytes(
      "<w:body><w:p><w:r><w:t xml:space=\"preserve\">Статья 1. </w:t></w:r><w:r><w:t>Общие"
      "</w:t></w:r></w:p><w:p><w:r><w:t>Доходы &amp; расходы</w:t></w:r></w:p></w:body>");
  EXPECT_EQ(reader->BodyParagraphs(body),
            (std::vector<std::string>{"Статья 1. Общие", "Доходы & расходы"}));
  // A paragraph without text adds no empty string to the list.
  EXPECT_EQ(reader->BodyParagraphs(Uwordml::Utf16Bytes("<w:p/>")), std::vector<std::string>{});
  // These are plain bytes that did not go through Utf16Bytes. They raise, so a body in the wrong
  // encoding is not mistaken for an empty one.
  EXPECT_THROW(reader->BodyParagraphs("<w:body></w:body>"), EBaseException);
}

//! Counts the cursor's changes and keeps the last parameters.
class TCursorListener : public TBaseObject, public virtual IController {
 public:
  int Count = 0;
  int64_t Old = 0, New = 0;
  // A counted reference: while it is set, the listener and the cursor it is connected to keep each
  // other alive.
  Ref<IInterface> Cursor;
  void Perform(const Ref<IParamValues>& params) override {
    ++Count;
    Old = params->Get_Value(kOldValueParam).AsInt64();
    New = params->Get_Value(kNewValueParam).AsInt64();
    Cursor = params->Get_AsItf(kCursorParam);
  }
};

// The id -1 stands for no current element. The listener is connected after construction and every
// change is counted, so a repeated id shows up as an unchanged Count.
TEST(TextItemCursorTest, AChangedIdFiresOnceAndAnUnchangedOneNothing) {
  auto cursor = MakeRef<TTextItemCursor>(-1);
  auto listener = MakeRef<TCursorListener>();
  cursor->ConnectController(kCursorChanged, listener);
  EXPECT_TRUE(cursor->IsEmpty());
  cursor->SetCurrentItemID(-1);
  EXPECT_EQ(listener->Count, 0);
  cursor->SetCurrentItemID(42);
  EXPECT_EQ(listener->Count, 1);
  EXPECT_EQ(listener->Old, -1);
  EXPECT_EQ(listener->New, 42);
  EXPECT_EQ(Supports<ITextItemCursor>(listener->Cursor).get(),
            static_cast<ITextItemCursor*>(cursor.get()));
  listener->Cursor = nullptr;  // the cursor holds the listener
  // Scripts write the id by its name.
  cursor->SetValue(kCurrentItemProperty, Variant(42));
  // Writing by name obeys the same rule as SetCurrentItemID: 42 is already current, so nothing
  // fires.
  EXPECT_EQ(listener->Count, 1);
  cursor->SetValue(kCurrentItemProperty, Variant(7));
  EXPECT_EQ(listener->Count, 2);
  EXPECT_EQ(cursor->GetValue(kCurrentItemProperty).AsInt64(), 7);
  cursor->SetCurrentItemID(-1);
  EXPECT_TRUE(cursor->IsEmpty());
  EXPECT_EQ(listener->Old, 7);
  bool listed = false;
  Ref<IList> points = cursor->EnumConnectionPoints();
  for (int i = 0; i < points->Size(); ++i)
    if (Supports<IParamValues>(points->Get(i))->Get_Value("Name").AsString() == kCursorChanged)
      listed = true;
  EXPECT_TRUE(listed);
  // The changes to 7 and to -1 have stored the cursor in the listener again, so the two refer to
  // each other at this point.
  cursor->Finalize();
}

// The last row appended stays current, so callers move to the row they need first.
Ref<TStaticSet> ThreeRows() {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ИД", ftInteger);
  set->Open();
  for (int id : {1, 2, 3}) {
    set->Append();
    set->FieldByName("ИД")->SetAsInteger(id);
    set->Post();
  }
  return set;
}

TEST(CheckDataPosTest, TheRowOfAHandleBecomesCurrentAndAStaleHandleRaises) {
  Ref<TStaticSet> set = ThreeRows();
  set->First();
  set->Next();
  const TRecordHandle second = set->GetBookmark();
  // Moving away first makes the next call find the row and not merely confirm it.
  set->First();
  CheckDataPos(*set, second);
  EXPECT_EQ(set->FieldByName("ИД")->AsInteger(), 2);
  CheckDataPos(*set, second);  // already there
  EXPECT_EQ(set->FieldByName("ИД")->AsInteger(), 2);
  // CheckDataPos left the second row current, so this deletes the very row that `second` refers
  // to.
  set->Delete();
  try {
    CheckDataPos(*set, second);
    ADD_FAILURE() << "a deleted row was found";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "uScrivelEditor.CheckDataPos: запись не найдена по адресу: " +
                               std::to_string(second));
  }
}

Ref<IStream> Bytes(const std::string& bytes) {
  return MakeRef<TMemoryStream>(bytes);
}

TEST(SameStreamsTest, SizeAndEveryByteCount) {
  EXPECT_TRUE(SameStreams(Bytes("abc"), Bytes("abc")));
  EXPECT_TRUE(SameStreams(Bytes(""), Bytes("")));
  // The shorter stream is a prefix of the longer, so comparing just the common bytes would call
  // them equal. The next pair has equal sizes and differs in its last byte.
  EXPECT_FALSE(SameStreams(Bytes("abc"), Bytes("abcd")));
  EXPECT_FALSE(SameStreams(Bytes("abc"), Bytes("abd")));
  // Read from the start wherever the streams stand.
  Ref<IStream> a = Bytes("xyz"), b = Bytes("xyz");
  // Compared from where they stand, "z" would meet "x" and the streams would seem different.
  a->Seek(2, 0, nullptr);
  EXPECT_TRUE(SameStreams(a, b));
}

TEST(StyleSettingsTest, SettingsAreFoundByTheirExactName) {
  auto settings = MakeRef<TArrayList>();
  settings->Add(MakeRef<TPropertyValueDefImpl>("ШаблонТекста", Variant("Статья <N>. ")));
  settings->Add(MakeRef<TPropertyValueDefImpl>("СтильНомера", Variant("Римская")));
  // The name is there twice on purpose: the first entry, "Римская", wins.
  settings->Add(MakeRef<TPropertyValueDefImpl>("СтильНомера", Variant("Алфавитная")));
  EXPECT_EQ(Ustyleutils::GetStyleSetting(settings, "СтильНомера", "Арабская"), "Римская");
  // A name differing in letter case counts as missing, so the caller's default comes back.
  EXPECT_EQ(Ustyleutils::GetStyleSetting(settings, "стильномера", "Арабская"), "Арабская");
  EXPECT_EQ(Ustyleutils::GetStyleSetting(settings, "РазделительНомера", "."), ".");
  // A missing list is treated like a list without the setting: the result is empty and nothing
  // raises.
  EXPECT_FALSE(Ustyleutils::FindStyleSetting(nullptr, "ШаблонТекста"));
  EXPECT_EQ(Ustyleutils::FindStyleSetting(settings, "ШаблонТекста")->Get_Value().AsString(),
            "Статья <N>. ");
}

TEST(NumFieldForItemTest, AStyleTheSheetLacksRaises) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ИмяСтиля", ftString, 50);
  set->CreateField("ИДСтилевойТаблицы", ftInteger);
  set->CreateField("НомерЭлемента", ftInteger);
  set->CreateField("НомерПодпункта", ftInteger);
  set->Open();
  set->Append();
  set->FieldByName("ИмяСтиля")->SetAsString("Статья");
  // This test stores no style sheet, so the row's sheet cannot supply "Статья". The message names
  // the style, not the sheet's id.
  set->FieldByName("ИДСтилевойТаблицы")->SetAsInteger(-5);
  set->Post();
  try {
    CreateNumFieldForItem(*set);
    ADD_FAILURE() << "a field without a style";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "Не могу получить стиль : Статья");
  }
}

TEST(CreateLinkTest, ALinkGoesIntoTheOpenAreaAtTheCaretAndMinusOneInsertsNothing) {
  auto document = MakeRef<TWordDocument>(std::make_shared<THeadlessDocumentFrame>(), "");
  Ref<IRangeList> areas = document->GetRanges();
  for (int i = 1; i <= 2; ++i) {
    Ref<IRange> area = areas->Add(i);
    area->SetText("Статья " + std::to_string(i) + ". Текст статьи");
    // Both areas start unchanged, so a later IsDirty can come from the link alone.
    area->ClearDirty();
  }
  // The texts are set before protection goes on; after it, the second area alone is opened for
  // editing.
  document->SetProtected(true);
  Ref<IRange> second = areas->Get(1);
  second->SetEditing(true);
  const TWordMLRange native = dynamic_cast<TWordRange&>(*second).NativeRange();
  // Start and end are equal, so this places a caret three positions into the area and selects no
  // text.
  document->GetNativeDocument()->Range(native.Start() + 3, native.Start() + 3).Select();
  Ref<IParamValues> params =
      TParamValues::Create({{"ДокументВорд", Variant(Ref<IDocument>(document))},
                            {"ИмяСсылки", Variant("статьи 1")},
                            {"Падеж", Variant(2)},
                            {"ИДЭлемента", Variant(-1)}});
  // The call with -1 comes first, while the area has no fields and is not dirty, so any insertion
  // would show. The same parameters then serve again with a real id.
  TCreateLink().Perform(params);
  EXPECT_TRUE(second->GetFields().empty());
  EXPECT_FALSE(second->IsDirty());
  params->Set_Value("ИДЭлемента", Variant(1));
  TCreateLink().Perform(params);
  ASSERT_EQ(second->GetFields().size(), 1u);
  Ref<ILinkDocField> link = Supports<ILinkDocField>(second->GetFields()[0]);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->GetTargetID(), 1);
  EXPECT_EQ(link->GetCase(), 2);
  EXPECT_EQ(link->GetLinkText(), "статьи 1");
  EXPECT_EQ(link->GetIdentifier(), "");
  EXPECT_TRUE(second->IsDirty());
  EXPECT_NE(second->GetText().find("статьи 1"), std::string::npos);
  // The target id 1 is the one the first area was added under. It says where the link points, not
  // where it goes: the field lands in the second area, at the caret.
  EXPECT_TRUE(areas->Get(0)->GetFields().empty());
}

}  // namespace
