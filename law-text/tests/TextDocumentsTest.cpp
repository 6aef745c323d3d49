// The text model apart from the engine: number texts, style names, the field data's event, the
// list of areas and the kept document state (over a document of the test's own).
#include <gtest/gtest.h>

#include "law-text/TextDocumentsStd.h"

namespace {

// One row of the table: two numbers, a style code and a separator go in, and text is what must
// come out.
struct TNumberCase {
  int64_t number, subNumber;
  uint8_t style;
  std::string separator, text;
};

TEST(NumberTextTest, NumbersShowInTheirStyles) {
  // The letter styles repeat a letter over an alphabet of 29: the letter is (n - 1) % 29 and it is
  // written (n - 1) / 29 + 1 times. So 29 gives "я", 30 gives "АА", 31 gives "бб" and 59 gives
  // "ааа". A number below one has no Roman or letter form and leaves just the separator, while the
  // Arabic style still shows "0.". A subnumber of 0 is left out; otherwise a dot joins it,
  // whatever the separator is: 5 and 2 with ")" give "5.2)".
  const TNumberCase cases[] = {
      {3, 0, 0, ".", "3."},   {30, 0, 2, ".", "АА."},    {31, 0, 1, "", "бб"},
      {59, 0, 1, "", "ааа"},  {29, 0, 1, "", "я"},       {3999, 0, 4, "", "MMMCMXCIX"},
      {4, 0, 3, ")", "iv)"},  {0, 0, 4, ".", "."},       {-2, 0, 1, ")", ")"},
      {5, 2, 0, ")", "5.2)"}, {2, 3, 4, ".", "II.III."}, {0, 0, 0, ".", "0."},
  };
  for (const TNumberCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + std::to_string(c.style));
    EXPECT_EQ(Utextdocuments::NumFieldText(c.number, c.subNumber, c.style, c.separator), c.text);
  }
}

TEST(NumberTextTest, StyleNamesAreComparedExactly) {
  // An unknown name, a wrong letter case and an empty name do not raise: they fall back to 0, the
  // code of "Арабская".
  const std::pair<std::string, uint8_t> cases[] = {{"Римская", 4},
                                                   {"РимскаяСНижнимРегистром", 3},
                                                   {"АлфавитнаяСВерхнимРегистром", 2},
                                                   {"Алфавитная", 1},
                                                   {"Арабская", 0},
                                                   {"римская", 0},
                                                   {"Roman", 0},
                                                   {"", 0}};
  for (const auto& [name, style] : cases)
    EXPECT_EQ(Utextdocuments::NumStyleOfName(name), style) << name;
  // Turning a code into its name and back must give the same code, so a name changed on one side
  // alone fails here.
  for (uint8_t style = 0; style <= 4; ++style)
    EXPECT_EQ(Utextdocuments::NumStyleOfName(Utextdocuments::NumStyleName(style)), style);
  EXPECT_EQ(Utextdocuments::CaseNames()[0], "Именительный");
  EXPECT_EQ(Utextdocuments::CaseNames()[5], "Предложный");
}

//! Counts the field events and keeps the field each carried.
class TCounter : public TBaseObject, public virtual IController {
 public:
  int count = 0;
  Ref<IDocField> last;
  // Each event overwrites last, so it shows the field of the latest event, while count is the sum
  // over all fields connected to this counter.
  void Perform(const Ref<IParamValues>& params) override {
    ++count;
    last = params->Get_AsItf<IDocField>("Поле");
  }
};

TEST(FieldDataTest, OnlyTheNotifyingSettersFireTheEvent) {
  auto counter = MakeRef<TCounter>();
  auto number = MakeRef<TNumDocField>();
  auto link = MakeRef<TLinkDocField>();
  auto property = MakeRef<TPropertyDocField>();
  // One counter listens to all three fields, so an unexpected event from any of them changes the
  // same count.
  for (Ref<TAbstractDocField> field : {Ref<TAbstractDocField>(number), Ref<TAbstractDocField>(link),
                                       Ref<TAbstractDocField>(property)})
    field->ConnectController("ИзменениеДанныхПоля", counter);
  // Four setters, four events. The text then follows from the data: number 2 and subnumber 1 in
  // style 1 are "б" and "а", a dot joins them and ")" closes, which gives "б.а)".
  number->SetNumber(2);
  number->SetSubNumber(1);
  number->SetStyle(1);
  number->SetSeparator(")");
  EXPECT_EQ(counter->count, 4);
  EXPECT_EQ(counter->last.get(), static_cast<IDocField*>(number.get()));
  EXPECT_EQ(number->GetText(), "б.а)");
  // These setters store their value silently: the count stays at 4 although the link's text has
  // changed. The identifier's setter below does notify, also on a link.
  link->SetLinkText("статьи 5");
  link->SetTargetID(7);
  link->SetCase(2);
  property->SetPropertyName("Имя");
  EXPECT_EQ(counter->count, 4);
  link->SetIdentifier("Ссылка");
  EXPECT_EQ(counter->count, 5);
  EXPECT_EQ(link->GetText(), "статьи 5");
  EXPECT_THROW(number->ConnectController("ДругоеСобытие", counter), EIllegalArgumentException);
  // The counter still refers to a field through last, so the connections are taken back and no
  // ring of references is left between them.
  for (Ref<TAbstractDocField> field : {Ref<TAbstractDocField>(number), Ref<TAbstractDocField>(link),
                                       Ref<TAbstractDocField>(property)})
    field->DisconnectController("ИзменениеДанныхПоля", counter);
}

//! An area that only knows its identifier and whether it is open.
class TPlainRange : public TBaseObject, public virtual IRange {
 public:
  explicit TPlainRange(int64_t id) : id_(id) {}
  bool editing = false;
  int opened = 0;
  bool IsEditing() override { return editing; }
  void SetEditing(bool on) override {
    // Counts only a change from closed to open. Opening an area that is open already adds nothing,
    // so a test can tell a reopening from an area left as it was.
    if (on && !editing) ++opened;
    editing = on;
  }
  void SetStyle(const std::string&) override {}
  std::string GetStyle() override { return {}; }
  void SetText(const std::string& text) override { text_ = text; }
  std::string GetText() override { return text_; }
  int64_t GetIdentifier() override { return id_; }
  Ref<IDocument> GetDocument() override { return nullptr; }
  void Activate() override {}
  void AppendText(const std::string&) override {}
  void AddFieldAtEnd(const Ref<IDocField>&) override {}
  bool IsDirty() override { return false; }
  void ClearDirty() override {}
  void SetDirty() override {}
  void LoadFromStream(const Ref<IStream>&) override {}
  void SaveToStream(const Ref<IStream>&) override {}
  std::vector<Ref<IDocField>> GetFields() override { return {}; }
  bool FindField(const std::string&, const TGUID&, Ref<IDocField>&) override { return false; }
  void InsertFieldAtSelection(const Ref<IDocField>&) override {}
  void LoadFields() override {}

 private:
  int64_t id_;
  std::string text_;
};

class TPlainRangeList : public TRangeList {
 protected:
  // The list makes its elements through this hook. The base class has none to offer, so adding to
  // a bare TRangeList raises ENotImplemented, as the last check of the test below shows.
  Ref<IRange> CreateNativeRange(int64_t identifier) override {
    return MakeRef<TPlainRange>(identifier);
  }
};

TEST(RangeListTest, IndexOfGivesTheFirstAndRemoveOfAnAbsentOneChangesNothing) {
  auto list = MakeRef<TPlainRangeList>();
  // Identifiers may repeat. The list grows to 5 6, then 5 6 5, then 4 5 6 5, so the first 5 is at
  // index 1. Removing identifier 5 takes that one alone and leaves 4 6 5, where the other 5 is
  // found at index 2.
  Ref<IRange> first = list->Add(5);
  list->Add(6);
  Ref<IRange> second = list->Insert(5, 2);
  list->Insert(4, 0);
  EXPECT_EQ(list->IndexOf(5), 1);
  EXPECT_EQ(list->FindByIdentifier(5).get(), first.get());
  EXPECT_EQ(list->IndexOf(9), -1);
  EXPECT_EQ(list->Remove(9), nullptr);
  EXPECT_EQ(list->Count(), 4);
  EXPECT_EQ(list->Remove(5).get(), first.get());
  EXPECT_EQ(list->IndexOf(5), 2);
  EXPECT_TRUE(list->Contains(second));
  EXPECT_FALSE(list->Contains(first));
  EXPECT_THROW(MakeRef<TRangeList>()->Add(1), ENotImplemented);
}

//! A document of plain flags over a list of plain areas.
class TPlainDocument : public TBaseObject, public virtual IDocument {
 public:
  Ref<TPlainRangeList> ranges = MakeRef<TPlainRangeList>();
  bool screen = true, protection = false, restrict = false;
  // Worked out from the list at each call, so an area removed from the list no longer counts as
  // open, whatever its own flag says.
  std::vector<Ref<IRange>> Open() {
    std::vector<Ref<IRange>> open;
    for (const Ref<IRange>& range : ranges->Items())
      if (range->IsEditing()) open.push_back(range);
    return open;
  }
  void SetTrackRevisions(bool) override {}
  bool GetTrackRevisions() override { return false; }
  void SetScreenUpdating(bool on) override { screen = on; }
  bool GetScreenUpdating() override { return screen; }
  Ref<IDocProperties> GetProperties() override { return nullptr; }
  Ref<IRangeList> GetRanges() override { return ranges; }
  std::vector<Ref<IRange>> GetOpenAreas() override { return Open(); }
  bool HasOpenAreas() override { return !Open().empty(); }
  bool IsProtected() override { return protection; }
  void SetProtected(bool on) override { protection = on; }
  bool GetRestrictStyles() override { return restrict; }
  void SetRestrictStyles(bool on) override { restrict = on; }
  Ref<IIterator> GetFieldsIterator() override { return nullptr; }
  Ref<IIterator> GetFieldsIteratorOf(const TGUID&) override { return nullptr; }
  void BeginUpdate() override {}
  void EndUpdate() override {}
  bool IsUpdating() override { return false; }
  void SaveHeaderToStream(const Ref<IStream>&) override {}
  void LoadHeaderFromStream(const Ref<IStream>&) override {}
  std::string GetHeader() override { return {}; }
  void SetHeader(const std::string&) override {}
  bool HasHeader() override { return false; }
  void TakeHeaderFromDocument() override {}
};

TEST(DocumentStateTest, RestoreReopensOnlyTheKeptAreasStillInTheDocument) {
  auto document = MakeRef<TPlainDocument>();
  Ref<IRange> kept = document->ranges->Add(1);
  Ref<IRange> removed = document->ranges->Add(2);
  kept->SetEditing(true);
  removed->SetEditing(true);
  document->protection = true;
  auto state = MakeRef<TDocumentStateStorageForUpdate>();
  // Storing also prepares the document for changes: it switches off the screen and the protection
  // and closes the open areas, remembering what it found.
  state->Store(Ref<IInterface>(static_cast<IDocument*>(document.get())));
  EXPECT_FALSE(document->screen);
  EXPECT_FALSE(document->protection);
  EXPECT_FALSE(document->HasOpenAreas());
  // The local reference keeps the removed area alive, so the checks after the restore can still
  // ask whether it was opened again.
  document->ranges->Remove(2);
  state->Restore(Ref<IInterface>(static_cast<IDocument*>(document.get())));
  EXPECT_TRUE(kept->IsEditing());
  EXPECT_FALSE(removed->IsEditing());
  // The one opening is the test's own above. The restore did not even open the area for a moment
  // and close it again.
  EXPECT_EQ(dynamic_cast<TPlainRange*>(removed.get())->opened, 1);
  ASSERT_EQ(state->KeptAreas().size(), 1u);
  EXPECT_EQ(state->KeptAreas()[0].get(), kept.get());
  EXPECT_TRUE(document->screen);
  EXPECT_TRUE(document->protection);
  // An area is no document and is refused. FAIL returns from the test without throwing, so a call
  // that raises nothing cannot pass for the expected exception.
  try {
    state->Store(Ref<IInterface>(static_cast<IRange*>(kept.get())));
    FAIL();
  } catch (const EIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "Obj not support IDocument");
    EXPECT_EQ(e.Method(), "StoreState");
  }
}

}  // namespace
