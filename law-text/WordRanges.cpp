/*
 * Keeps each area of the text as a live range of the engine's document and carries it to and from
 * stored WordML. The helpers cut body and prologue out of the XML by plain text search and pack
 * them as UTF-16 bytes. TWordRange changes its range and then moves the borders of its neighbours,
 * so that adjoining areas meet without a gap or an overlap. Its fields are read from the document
 * at first need and kept, with one listener that marks the area changed. TWordRangeList sets an
 * insertion point first and lets the base class add the area, whose range is then made at that
 * point.
 */
#include "law-text/WordRanges.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Text.h"

namespace Uwordml {

namespace {

//! The opening tag of an element: "<name>", or "<name " when that does not occur.
size_t OpeningTag(const std::string& xml, const std::string& name) {
  // The character after the name belongs to the search, so that "w:p" does not match "<w:pPr>". A
  // tag without attributes is preferred even where one with attributes stands earlier.
  size_t at = xml.find("<" + name + ">");
  if (at == std::string::npos) at = xml.find("<" + name + " ");
  return at;
}

//! Removes every attribute `name`="..." with its leading blank.
void RemoveAttribute(std::string& xml, const std::string& name) {
  // The leading blank and the trailing =" make the name match as a whole: "wsp:rsidR" leaves
  // "wsp:rsidRDefault" alone. <w:p wsp:rsidR="1"> becomes <w:p>.
  const std::string pattern = " " + name + "=\"";
  size_t at = 0;
  while ((at = xml.find(pattern, at)) != std::string::npos) {
    size_t close = xml.find('"', at + pattern.size());
    // A value without a closing quote ends the work; the search would otherwise find the same
    // place again without end.
    if (close == std::string::npos) break;
    xml.erase(at, close + 1 - at);
  }
}

}  // namespace

// Returns the element with its own tags, up to the first closing tag of that name, so an element
// nested in one of the same name would end the text early. Gives an empty string when a tag is
// missing or the closing one stands first.
std::string ElementText(const std::string& xml, const std::string& name) {
  const size_t open = OpeningTag(xml, name);
  const std::string closeTag = "</" + name + ">";
  const size_t close = xml.find(closeTag);
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return xml.substr(open, close + closeTag.size() - open);
}

// Adds the wsp declaration if it is missing and gives the first paragraph the properties of the
// first paragraph of `source`. Returns an empty string when there is no paragraph tag to put them
// into, which callers take as "no fix".
std::string FixParagraph(const std::string& xml, const std::string& source, bool paragraphTest) {
  std::string text = xml;
  const size_t document = text.find("<w:wordDocument");
  // Goes in right behind the element's name, where an attribute may stand whatever follows.
  if (document != std::string::npos && text.find(kWspDeclaration) == std::string::npos)
    text.insert(document + std::char_traits<char>::length("<w:wordDocument"),
                std::string(" ") + kWspDeclaration);
  // With the test on, a text that already holds a whole paragraph gets the declaration alone.
  if (paragraphTest && !ElementText(text, "w:p").empty()) return text;
  const std::string properties = ElementText(ElementText(source, "w:p"), "w:pPr");
  const size_t open = OpeningTag(text, "w:p");
  if (open == std::string::npos) return {};
  const size_t end = text.find('>', open);
  if (end == std::string::npos) return {};
  // Directly behind the opening tag, since WordML wants w:pPr as the first child of a paragraph.
  // If the source has no properties, an empty string is inserted and the text stays as it is.
  text.insert(end + 1, properties);
  return text;
}

// Cuts out the body with its tags and drops three attributes that belong to editing sessions and
// not to the text. Gives an empty string when there is no body.
std::string StoredBody(const std::string& xml) {
  const size_t open = xml.find("<w:body>");
  const size_t close = xml.find("</w:body>");
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  std::string body = xml.substr(open, close + std::char_traits<char>::length("</w:body>") - open);
  for (const char* name : {"wsp:rsidR", "wsp:rsidRDefault", "wsp:rsidP"})
    RemoveAttribute(body, name);
  return body;
}

// The counterpart of StoredBody: LoadFromStream puts this part, a stored body and the closing
// document tag together to a whole document. A text without a body comes back complete.
std::string Prologue(const std::string& xml) {
  const size_t open = xml.find("<w:body>");
  return open == std::string::npos ? xml : xml.substr(0, open);
}

// Writes the byte order mark FF FE, then each unit low byte first: "Я" (U+042F) gives FF FE 2F 04.
// An empty text still gives the two bytes of the mark, which TextOfUtf16 asks for.
std::string Utf16Bytes(const std::string& text) {
  const std::u16string units = WordML::ToUtf16(text);
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Reads from the beginning wherever the stream stands; a nil stream counts as empty.
std::string ReadAll(const Ref<IStream>& stream) {
  std::string bytes;
  if (!stream) return bytes;
  stream->Seek(0, 0, nullptr);
  char buffer[65536];
  for (;;) {
    // Set to 0 in each round, so a read that fails without reporting a count ends the loop.
    uint32_t read = 0;
    stream->Read(buffer, sizeof(buffer), &read);
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  return bytes;
}

void WriteAll(const Ref<IStream>& stream, const std::string& bytes) {
  uint32_t written = 0;
  stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
  // Rewinds, so that the caller can hand the stream on for reading.
  stream->Seek(0, 0, nullptr);
}

std::string TextOfUtf16(const std::string& bytes, const std::string& sender,
                        const std::string& method) {
  // The casts matter where char is signed: there the byte 0xFF is -1 and would not equal 0xFF.
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xFE)
    throw EBaseException(sender, "Ожидается файл в формате UTF-16", method);
  std::u16string units;
  units.reserve((bytes.size() - 2) / 2);
  // Takes whole pairs of bytes; a single byte left at the end is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8));
  return WordML::ToUtf8(units);
}

}  // namespace Uwordml

namespace {

//! Runs `body` between BeginUpdate and EndUpdate of the document (EndUpdate also on failure).
template <class F>
void InUpdate(const Ref<IWordDocument>& document, F&& body) {
  // Stands outside the try: if BeginUpdate itself raises, there is no level to close.
  document->BeginUpdate();
  try {
    body();
  } catch (...) {
    document->EndUpdate();
    throw;
  }
  document->EndUpdate();
}

// These names have to equal those that TWordDocument lists in EnumConnectionPoints.
constexpr const char* kBeforeOpen = "ДоОткрытияОбластиДляРедактирования";
constexpr const char* kAfterOpen = "ПослеОткрытияОбластиДляРедактирования";
constexpr const char* kBeforeClose = "ДоЗакрытияОбластиДляРедактирования";
constexpr const char* kAfterClose = "ПослеЗакрытияОбластиДляРедактирования";

}  // namespace

// ---- An area ---------------------------------------------------------------------------------

TWordRange::TWordRange(const Ref<IWordDocument>& document, int64_t identifier, TWordMLRange range)
    : document_(document), identifier_(identifier), range_(std::move(range)) {}

// The data objects can outlive the area, so the listener is taken off each of them.
TWordRange::~TWordRange() {
  if (fields_ && listener_)
    for (const Ref<TWordDocField>& field : *fields_)
      if (auto points = Supports<IConnectionPoints>(field->GetData()))
        points->DisconnectController(Utextdocuments::kFieldDataChanged, listener_);
}

void TWordRange::DoFinalize() {
  DropEditor();
  TBaseObject::DoFinalize();
}

// For work that needs the document: raises once it is gone, where GetDocument returns nil.
Ref<IWordDocument> TWordRange::Document() {
  Ref<IWordDocument> document = document_.Lock();
  if (!document) throw EBaseException(ClassName(), "Документ области уже закрыт", "Document");
  return document;
}

Ref<IDocument> TWordRange::GetDocument() {
  return document_.Lock();
}

const TPropertyTable* TWordRange::GetPropertyTable() const {
  static const TPropertyTable table(
      TBaseObject::StaticPropertyTable(),
      {PropOf<TWordRange>("Идентификатор", ptInteger,
                          [](TWordRange& o) { return Variant(o.identifier_); }),
       PropOf<TWordRange>("Изменена", ptBoolean, [](TWordRange& o) { return Variant(o.dirty_); })});
  return &table;
}

// The event is raised on the document, not on the area, so one connection there hears all its
// areas; the parameter "Область" tells which one it was.
void TWordRange::Fire(const char* event) {
  Ref<IWordDocument> document = Document();
  auto params = MakeRef<TParamValues>();
  params->Set_AsItf("Область", Ref<IInterface>(static_cast<IRange*>(this)));
  if (auto points = Supports<IConnectionPoints>(document)) points->FireEvent(event, params);
}

// The document's list of open areas is the one record of this state; the area has no flag of its
// own that could differ from it.
bool TWordRange::IsEditing() {
  Ref<IWordDocument> document = document_.Lock();
  if (!document) return false;
  for (const Ref<IRange>& range : document->GetOpenAreasList())
    if (range.get() == static_cast<IRange*>(this)) return true;
  return false;
}

void TWordRange::DropEditor() {
  if (!editor_) return;
  // The area takes in what the user typed at its end (the open range grows with the typing).
  if (TWordMLRange open = editor_->Range(); open && open.End() > range_.End())
    range_.SetEnd(open.End());
  // Deletes the editor in the document; the reset then lets go of the handle, which makes a second
  // call do nothing.
  editor_->Delete();
  editor_.reset();
}

// Opens or closes the area for typing, with an event before and after. The event before opening
// comes while the area is not yet in the open list, the one after when it is.
void TWordRange::SetEditing(bool editing) {
  if (IsEditing() == editing) return;
  Ref<IWordDocument> document = Document();
  std::shared_ptr<TWordMLDocument> native = document->GetNativeDocument();
  Ref<IRange> self(static_cast<IRange*>(this));
  if (editing) {
    Fire(kBeforeOpen);
    range_.Editors().Add(-1);
    // The collection counts from 1, and the first editor of the area is taken as the one just
    // added.
    editor_ = range_.Editors().Item(1);
    document->GetOpenAreasList().push_back(self);
    Fire(kAfterOpen);
    // Clears the document's changed mark after the handlers have run, so that at closing the mark
    // shows what happened while the area was open.
    native->SetSaved(true);
    return;
  }
  Fire(kBeforeClose);
  auto& open = document->GetOpenAreasList();
  open.erase(std::remove(open.begin(), open.end(), self), open.end());
  // Must come before JoinNext: an area of 10..20 that grew by typing to 25 first takes 25 as its
  // end, then the next area is made to start at 25.
  DropEditor();
  JoinNext();
  // Without a change since opening, the area is not marked and the event after closing is not
  // raised.
  if (!native->Saved()) {
    dirty_ = true;
    Fire(kAfterClose);
    native->SetSaved(true);
  }
}

// Moves the start of the following area to this one's end. Does nothing for the last area or for
// one that is no longer in the list, where the index is -1.
void TWordRange::JoinNext() {
  Ref<IWordDocument> document = Document();
  Ref<IRangeList> ranges = document->GetRanges();
  const int index = ranges->IndexOf(identifier_);
  if (index >= 0 && index + 1 < ranges->Count())
    if (auto* next = dynamic_cast<TWordRange*>(ranges->Get(index + 1).get()))
      next->range_.SetStart(range_.End());
}

void TWordRange::JoinPrevious() {
  Ref<IWordDocument> document = Document();
  Ref<IRangeList> ranges = document->GetRanges();
  const int index = ranges->IndexOf(identifier_);
  // Leaves out both the first area (0) and one that is not in the list (-1).
  if (index > 0)
    if (auto* previous = dynamic_cast<TWordRange*>(ranges->Get(index - 1).get()))
      previous->range_.SetEnd(range_.Start());
}

void TWordRange::Activate() {
  Ref<IWordDocument> document = Document();
  // During a program change the caret is left alone.
  if (document->IsUpdating()) return;
  std::shared_ptr<TWordMLDocument> native = document->GetNativeDocument();
  // A caret that already stands in the area keeps its place instead of jumping to the start.
  if (native->Selection().Range().InRange(range_)) return;
  TWordMLRange caret = native->Range(range_.Start(), range_.Start());
  caret.Select();
  native->ScrollIntoView(native->Selection().Range());
  if (auto frame = document->GetFrame()) frame->FocusDocument();
}

void TWordRange::SetStyle(const std::string& name) {
  Ref<IWordDocument> document = Document();
  // Checked before anything is touched, so an unknown style leaves text and changed mark as they
  // were.
  if (!document->GetNativeDocument()->Styles().Exists(name))
    throw EIllegalArgumentException(
        ClassName(), "Такого стиля не существует. Обратитесь в службу поддержки.", "SetStyle");
  InUpdate(document, [&] { range_.SetStyle(name); });
  dirty_ = true;
}

std::string TWordRange::GetStyle() {
  return range_.Style();
}

// Takes a backslash followed by n or N, two characters in the text, as the end of a paragraph:
// a\nb inserts "a", a paragraph mark and "b". A backslash before another character or at the very
// end stays text.
void TWordRange::PutText(const std::string& text) {
  std::string piece;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'N')) {
      if (!piece.empty()) range_.InsertAfter(piece);
      piece.clear();
      range_.InsertParagraphAfter();
      // Skips the letter; the loop's own step passes the backslash.
      ++i;
      continue;
    }
    piece += text[i];
  }
  if (!piece.empty()) range_.InsertAfter(piece);
}

void TWordRange::SetText(const std::string& text) {
  Ref<IWordDocument> document = Document();
  InUpdate(document, [&] {
    // Emptied first, because PutText adds at the end.
    range_.SetText("");
    PutText(text);
    JoinNext();
  });
  // Set after the update, so a failed change does not mark the area.
  dirty_ = true;
}

void TWordRange::AppendText(const std::string& text) {
  Ref<IWordDocument> document = Document();
  InUpdate(document, [&] {
    PutText(text);
    // The new text lies behind the old end, so the next area's start has to move with it.
    JoinNext();
  });
  dirty_ = true;
}

std::string TWordRange::GetText() {
  return range_.Text();
}

// ---- Fields ----------------------------------------------------------------------------------

void TWordRange::Listen(const Ref<TWordDocField>& field) {
  // One listener serves all fields of the area. It reaches the area through a weak reference, so
  // the data does not keep the area alive.
  if (!listener_) listener_ = MakeRef<TRangeFieldUpdateListener>(Ref<IRange>(this));
  if (auto points = Supports<IConnectionPoints>(field->GetData()))
    points->ConnectController(Utextdocuments::kFieldDataChanged, listener_);
}

void TWordRange::LoadFields() {
  // Having a value means "already read", even when the list is empty, so an area without fields is
  // not searched again.
  if (fields_) return;
  Ref<IWordDocument> document = Document();
  Ref<IWordDocFieldFactory> factory = document->GetFieldFactory();
  // Collected apart from the member: if the factory raises halfway, fields_ stays unset, no
  // listener is connected and the next call reads afresh.
  std::vector<Ref<TWordDocField>> fields;
  TWordMLRange::TFields words = range_.Fields();
  for (int i = 1; i <= words.Count(); ++i) {
    TWordMLField word = words.Item(i);
    // Fields of the document that do not carry both markers are passed over.
    if (!Uworddocfields::IsOwnCode(word.Code().Text())) continue;
    Ref<IWordDocField> made = factory->CreateFromWordField(word);
    auto* field = dynamic_cast<TWordDocField*>(made.get());
    // The factory gives nil for a code without a kind, and the cast of nil is nil.
    if (!field) continue;
    fields.emplace_back(field);
  }
  fields_ = std::move(fields);
  for (const Ref<TWordDocField>& field : *fields_) Listen(field);
}

std::vector<Ref<IDocField>> TWordRange::GetFields() {
  LoadFields();
  std::vector<Ref<IDocField>> data;
  for (const Ref<TWordDocField>& field : *fields_) data.push_back(field->GetData());
  return data;
}

// Both the interface and the identifier have to fit, and the first such field wins. On false the
// result is nil, whatever it held before.
bool TWordRange::FindField(const std::string& identifier, const TGUID& iid, Ref<IDocField>& field) {
  field = nullptr;
  LoadFields();
  for (const Ref<TWordDocField>& item : *fields_) {
    Ref<IDocField> data = item->GetData();
    if (DocFieldOffers(data, iid) && Text::SameTextLocale(data->GetIdentifier(), identifier)) {
      field = data;
      return true;
    }
  }
  return false;
}

void TWordRange::InsertFieldAtSelection(const Ref<IDocField>& data) {
  Ref<IWordDocument> document = Document();
  // Has to run before the new field is made: a first reading afterwards would find it in the
  // document, and push_back would list it a second time.
  LoadFields();
  std::shared_ptr<TWordMLDocument> native = document->GetNativeDocument();
  Ref<IWordDocField> made =
      document->GetFieldFactory()->CreateField(data, native->Selection().Range());
  Ref<TWordDocField> field(dynamic_cast<TWordDocField*>(made.get()));
  fields_->push_back(field);
  Listen(field);
  // The end of the selection or of the shown text, whichever lies further. The area grows to it if
  // needed but does not shrink: with an end at 30 and a field ending at 34 it becomes 34.
  const int64_t end = std::max(native->Selection().End(), field->WordField().Result().End());
  if (end > range_.End()) range_.SetEnd(end);
  dirty_ = true;
}

void TWordRange::AddFieldAtEnd(const Ref<IDocField>& data) {
  Ref<IWordDocument> document = Document();
  // As in InsertFieldAtSelection, the existing fields are read before the new one exists.
  LoadFields();
  std::shared_ptr<TWordMLDocument> native = document->GetNativeDocument();
  InUpdate(document, [&] {
    TWordMLRange blank = native->Range(range_.End(), range_.End());
    // A temporary character behind the old end, so that the field is created before text and not
    // at the very border.
    blank.SetText(" ");
    // An empty range in front of the blank: CreateField replaces the content of its range, and
    // here there is none to lose.
    Ref<IWordDocField> made =
        document->GetFieldFactory()->CreateField(data, native->Range(blank.Start(), blank.Start()));
    Ref<TWordDocField> field(dynamic_cast<TWordDocField*>(made.get()));
    fields_->push_back(field);
    Listen(field);
    // The blank stands after the field now: it leaves again.
    blank = native->Range(field->WordField().Result().End(), field->WordField().Result().End() + 1);
    blank.SetText("");
    // The emptied blank now marks the place right behind the field; an area that ends earlier is
    // stretched to it, and then the next one follows.
    if (blank.End() > range_.End()) range_.SetEnd(blank.End());
    JoinNext();
  });
  dirty_ = true;
}

// ---- WordML ----------------------------------------------------------------------------------

void TWordRange::SaveToStream(const Ref<IStream>& stream) {
  Ref<IWordDocument> document = Document();
  std::string xml = range_.Xml();
  TWordMLRange::TParagraphs paragraphs = range_.Paragraphs();
  // The repair is for an area that begins inside its single paragraph, where the cut-out XML could
  // lack the paragraph's properties.
  if (paragraphs.Count() == 1) {
    TWordMLRange paragraph = paragraphs.Item(1);
    // An area inside one paragraph keeps the paragraph's properties (the engine writes them
    // already; they are added only when missing).
    if (range_.Start() > paragraph.Start() &&
        Uwordml::ElementText(Uwordml::ElementText(xml, "w:p"), "w:pPr").empty())
      if (std::string fixed = Uwordml::FixParagraph(xml, paragraph.Xml(), false); !fixed.empty())
        xml = fixed;
  }
  // The first area saved supplies the prologue for the whole document; SaveHeaderToStream relies
  // on this.
  if (!document->HasHeader()) document->SetHeader(Uwordml::Prologue(xml));
  // An empty area stores an empty body (the range's text would be one empty paragraph, which
  // loads as a paragraph mark the area did not hold).
  const std::string body =
      range_.Start() == range_.End() ? std::string("<w:body></w:body>") : Uwordml::StoredBody(xml);
  Uwordml::WriteAll(stream, Uwordml::Utf16Bytes(body));
}

void TWordRange::LoadFromStream(const Ref<IStream>& stream) {
  // Decoded before the area is touched, so a stream of the wrong form raises with the text
  // unchanged.
  const std::string body =
      Uwordml::TextOfUtf16(Uwordml::ReadAll(stream), ClassName(), "LoadFromStream");
  Ref<IWordDocument> document = Document();
  std::shared_ptr<TWordMLDocument> native = document->GetNativeDocument();
  const size_t close = body.find("</w:body>");
  // Whatever follows the body is cut off, because the closing document tag is added below.
  const std::string part =
      close == std::string::npos ? body : body.substr(0, close + std::strlen("</w:body>"));
  // Without a stored prologue the document's own stands for it.
  const std::string header =
      document->HasHeader() ? document->GetHeader() : Uwordml::Prologue(native->Range(0, 0).Xml());
  // The engine takes in whole documents, so the body is wrapped again. For an empty stored text
  // nothing is inserted and the area ends up empty.
  const std::string xml = part.empty() ? std::string() : header + part + "</w:wordDocument>";
  InUpdate(document, [&] {
    // Remembered, because inserting at the start can push the range's own start forward.
    const int64_t start = range_.Start();
    // The blank replaces the old content and keeps the range from being empty, so that the XML put
    // in front of it has something to stand before.
    range_.SetText(" ");
    auto insert = [&](const std::string& text) {
      if (!text.empty()) native->Range(start, start).InsertXml(text);
    };
    try {
      insert(xml);
    } catch (const std::exception&) {
      // Once more after the paragraph fix; a second failure is reported with the parser's
      // message.
      std::string fixed = Uwordml::FixParagraph(
          xml, range_.Paragraphs().Count() > 0 ? range_.Paragraphs().Item(1).Xml() : "", true);
      try {
        insert(fixed);
      } catch (const std::exception& e) {
        // The start is put back here too, so the area covers the right place when the error goes
        // out.
        range_.SetStart(start);
        throw EBaseException(ClassName(),
                             "Превышено время ожидания выполнения операции (вставка элемента в "
                             "Word). Проблема: " +
                                 std::string(e.what()),
                             "LoadFromStream");
      }
    }
    // The area runs from its start over what came in and the blank; the blank leaves.
    range_.SetStart(start);
    // With a start of 10 the blank is at 10..11; five characters inserted before it move it to
    // 15..16. Deleting that leaves the area 10..15.
    native->Range(range_.End() - 1, range_.End()).Delete();
    // Both neighbours are set to the new borders, since replacing the content may have moved
    // either.
    JoinPrevious();
    JoinNext();
  });
}

// ---- The list of areas -----------------------------------------------------------------------

Ref<IRange> TWordRangeList::CreateNativeRange(int64_t identifier) {
  Ref<IWordDocument> document = document_.Lock();
  if (!document) throw EBaseException(ClassName(), "Документ области уже закрыт", "Add");
  // Add and Insert set this point beforehand; without one the area begins at 0. The new range is
  // empty.
  const int64_t at = insertionPoint_ ? insertionPoint_.Start() : 0;
  return MakeRef<TWordRange>(document, identifier, document->GetNativeDocument()->Range(at, at));
}

Ref<IRange> TWordRangeList::Add(int64_t identifier) {
  Ref<IWordDocument> document = document_.Lock();
  if (!document) throw EBaseException(ClassName(), "Документ области уже закрыт", "Add");
  Ref<IRange> range;
  InUpdate(document, [&] {
    std::shared_ptr<TWordMLDocument> native = document->GetNativeDocument();
    if (Count() > 0) {
      auto* last = dynamic_cast<TWordRange*>(Get(Count() - 1).get());
      const int64_t end = last->NativeRange().End();
      // Starting at the end of the last area makes the two adjoin.
      insertionPoint_ = native->Range(end, end);
    } else {
      // The first area follows what the template holds (its title): it goes into an empty last
      // paragraph, made when the last one holds text.
      const std::u16string text = native->Content().Text16();
      // The text ends with a paragraph mark, so the character before it tells whether the last
      // paragraph is empty. "Title\r" has size 6 and "e" at 4: a paragraph is added. "Title\r\r"
      // has a mark at 5 and is left alone, as is a lone mark.
      if (text.size() >= 2 && text[text.size() - 2] != u'\r')
        native->Range(native->Length() - 1, native->Length() - 1).InsertParagraphAfter();
      // The place just before the final paragraph mark, which stays behind the areas.
      const int64_t last = native->Length() - 1;
      insertionPoint_ = native->Range(last, last);
    }
    range = TRangeList::Add(identifier);
  });
  return range;
}

Ref<IRange> TWordRangeList::Insert(int64_t identifier, int index) {
  // An index at or past the end is an ordinary Add, so below there is a following area.
  if (index >= Count()) return Add(identifier);
  Ref<IWordDocument> document = document_.Lock();
  if (!document) throw EBaseException(ClassName(), "Документ области уже закрыт", "Insert");
  Ref<IRange> range;
  InUpdate(document, [&] {
    // Fetched before the insertion, while the index still points to the area that will follow; a
    // negative index takes the first.
    auto* following = dynamic_cast<TWordRange*>(Get(std::max(index, 0)).get());
    const int64_t start = following->NativeRange().Start();
    insertionPoint_ = document->GetNativeDocument()->Range(start, start);
    range = TRangeList::Insert(identifier, index);
    // The area that was at the index follows the new one.
    TWordMLRange moved = following->NativeRange();
    moved.SetStart(dynamic_cast<TWordRange*>(range.get())->NativeRange().End());
  });
  return range;
}

Ref<IRange> TWordRangeList::Remove(int64_t identifier) {
  Ref<IWordDocument> document = document_.Lock();
  if (!document) throw EBaseException(ClassName(), "Документ области уже закрыт", "Remove");
  Ref<IRange> range;
  InUpdate(document, [&] {
    range = TRangeList::Remove(identifier);
    // An unknown identifier returns nil and leaves the text alone.
    if (!range) return;
    // The area has left the list by now, so closing it moves no neighbour, but still drops the
    // editor and takes in the typed end, which is then emptied with the rest.
    if (range->IsEditing()) range->SetEditing(false);
    if (auto* area = dynamic_cast<TWordRange*>(range.get())) {
      TWordMLRange native = area->NativeRange();
      native.SetText("");
    }
  });
  return range;
}

void TRangeFieldUpdateListener::Perform(const Ref<IParamValues>&) {
  // The data may report a change after the area is gone; then nothing is marked.
  if (Ref<IRange> range = range_.Lock()) range->SetDirty();
}
