/*
 * Runs a bill's text as a WordML engine document inside a frame, and encodes its custom properties
 * as a binary stream. The constructor gets the native document from the frame; AfterConstruction
 * then builds the areas, the properties and the field factory around it, and ReleaseDocument takes
 * all of this down once. Areas, fields and controllers work on that shared native document through
 * TWordDocument. A depth counter marks a running program change, during which caret events are
 * silent and after which the stored state is restored. Protection and style restriction are kept
 * as flags, so the engine is called on a change of state.
 */
#include "law-text/WordDocuments.h"

#include <sys/stat.h>

#include "layer-model/ProjectUtils.h"
#include "platform/events/Controller.h"

namespace Uworddocuments {

std::string ProtectionPhrase() {
  Variant value;
  try {
    // The read is allowed to fail: an exception leads to the same default as a setting that is not
    // there.
    Uprojectutils::ReadRegistryValue("%ПРОЕКТ%", kProtectionPhraseSetting, value);
  } catch (const std::exception&) {
    value = Variant::Null();  // no settings registry: the default stands
  }
  if (value.IsNull() || value.IsEmpty()) return "lanterns";
  return VarToStr(value);
}

namespace {

// Takes the smallest of three signed sizes and writes its type byte, then the value low byte
// first. 200 does not fit into -128..127, so it becomes 03 C8 00; -1 becomes 02 FF.
void PutInteger(std::string& out, int32_t value) {
  auto put = [&](uint32_t bits, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(bits >> (8 * i) & 0xFF));
  };
  if (value >= -128 && value <= 127) {
    out.push_back('\x02');
    put(static_cast<uint32_t>(value), 1);
  } else if (value >= -32768 && value <= 32767) {
    out.push_back('\x03');
    put(static_cast<uint32_t>(value), 2);
  } else {
    out.push_back('\x04');
    put(static_cast<uint32_t>(value), 4);
  }
}

// The length counts UTF-16 units, not bytes: "Да" gives 12, then 02 00 00 00, then 14 04 30 04. A
// character outside the basic plane counts as two.
void PutWideString(std::string& out, const std::string& text) {
  const std::u16string units = WordML::ToUtf16(text);
  out.push_back('\x12');
  const uint32_t length = static_cast<uint32_t>(units.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(length >> (8 * i) & 0xFF));
  for (char16_t unit : units) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
}

//! Reads the class library's values from bytes.
class TReader {
 public:
  // Keeps a reference, so the bytes must outlive the reader.
  explicit TReader(const std::string& bytes) : bytes_(bytes) {}
  // The casts through int8_t and int16_t bring the sign back: 02 FF reads as 255 and becomes -1. A
  // small number stored in a wider size is accepted too.
  int32_t Integer() {
    switch (Byte()) {
      case 0x02:
        return static_cast<int8_t>(Unsigned(1));
      case 0x03:
        return static_cast<int16_t>(Unsigned(2));
      case 0x04:
        return static_cast<int32_t>(Unsigned(4));
      default:
        Fail();
    }
  }
  std::string String() {
    switch (Byte()) {
      case 0x12: {
        const uint32_t length = Unsigned(4);
        // Dividing the remaining bytes avoids an overflow that doubling would cause: twice
        // 0x80000000 is 0 in 32 bits. The check stands before the allocation, so a wrong length
        // cannot ask for gigabytes.
        if (length > (bytes_.size() - at_) / 2) Fail();
        std::u16string units(length, u'\0');
        for (uint32_t i = 0; i < length; ++i) units[i] = static_cast<char16_t>(Unsigned(2));
        return WordML::ToUtf8(units);
      }
      case 0x06:
        // One length byte, so at most 255 bytes; the two narrow forms below have four.
        return Narrow(Unsigned(1), true);
      case 0x0C:
        return Narrow(Unsigned(4), true);
      case 0x14:
        return Narrow(Unsigned(4), false);
      default:
        Fail();
    }
  }

 private:
  // Being marked as not returning, it lets the switches above end in it without a value.
  [[noreturn]] void Fail() {
    throw EBaseException("TWordProperties", "Неверный формат потока свойств документа",
                         "LoadFromStream");
  }
  // Here and in Narrow the position moves after a bounds check, so at_ stays at or below the size
  // and the subtraction "size minus at_" cannot wrap.
  uint8_t Byte() {
    if (at_ >= bytes_.size()) Fail();
    return static_cast<uint8_t>(bytes_[at_++]);
  }
  uint32_t Unsigned(int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return value;
  }
  //! A narrow string: the system's code page (Windows-1251) or UTF-8.
  std::string Narrow(uint32_t length, bool codePage) {
    if (length > bytes_.size() - at_) Fail();
    std::string text = bytes_.substr(at_, length);
    at_ += length;
    if (!codePage) return text;
    std::u16string units;
    for (unsigned char c : text) units.push_back(Cp1251(c));
    return WordML::ToUtf8(units);
  }
  // Maps one byte to one UTF-16 unit. From 0xC0 on, the letters run in Unicode order: 0xE0 gives
  // 0x0410 + 0x20 = 0x0430, "а".
  static char16_t Cp1251(unsigned char c) {
    if (c < 0x80) return c;
    if (c >= 0xC0) return static_cast<char16_t>(0x0410 + (c - 0xC0));
    if (c == 0xA8) return u'Ё';
    if (c == 0xB8) return u'ё';
    static const char16_t high[64] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
        0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
        0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
        0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
        0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
    // Bytes below 0x80 and from 0xC0 on have returned by now, so the index stays within 0..63.
    return high[c - 0x80];
  }
  const std::string& bytes_;
  size_t at_ = 0;
};

}  // namespace

// No pairs give the four bytes 02 00 02 00. The order of the pairs is kept.
std::string WritePropertiesStream(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  PutInteger(out, static_cast<int32_t>(pairs.size()));
  for (const auto& [name, value] : pairs) {
    PutWideString(out, name);
    PutWideString(out, value);
  }
  PutInteger(out, static_cast<int32_t>(pairs.size()));
  return out;
}

// An empty stream means no properties and is not an error; a stream that breaks off inside a pair
// raises. Reading ends with the last pair, and the closing count is left unread.
std::vector<std::pair<std::string, std::string>> ReadPropertiesStream(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (bytes.empty()) return pairs;
  TReader reader(bytes);
  const int32_t count = reader.Integer();
  for (int32_t i = 0; i < count; ++i) {
    // The name is read in a statement of its own: C++ does not fix the order in which arguments
    // are evaluated, so two reads in one call could swap name and value.
    std::string name = reader.String();
    pairs.emplace_back(std::move(name), reader.String());
  }
  return pairs;
}

}  // namespace Uworddocuments

// ---- Properties ------------------------------------------------------------------------------

std::string TWordProperties::GetValue(const std::string& name) {
  return document_->CustomDocumentProperties().Item(name).Value();
}

void TWordProperties::SetValue(const std::string& name, const std::string& value) {
  document_->CustomDocumentProperties().Item(name).SetValue(value);
}

void TWordProperties::Add(const std::string& name, const std::string& value) {
  document_->CustomDocumentProperties().Add(name, value);
}

void TWordProperties::Delete(const std::string& name) {
  document_->CustomDocumentProperties().Item(name).Delete();
}

int TWordProperties::Count() {
  return document_->CustomDocumentProperties().Count();
}

bool TWordProperties::Exists(const std::string& name) {
  return document_->CustomDocumentProperties().Exists(name);
}

void TWordProperties::SaveToStream(const Ref<IStream>& stream) {
  TWordMLProperties properties = document_->CustomDocumentProperties();
  std::vector<std::pair<std::string, std::string>> pairs;
  // The engine's collection counts from 1.
  for (int i = 1; i <= properties.Count(); ++i) {
    TWordMLProperties::TProperty property = properties.Item(i);
    pairs.emplace_back(property.Name(), property.Value());
  }
  Uwordml::WriteAll(stream, Uworddocuments::WritePropertiesStream(pairs));
}

void TWordProperties::LoadFromStream(const Ref<IStream>& stream) {
  // Properties the stream does not name keep their values.
  for (const auto& [name, value] : Uworddocuments::ReadPropertiesStream(Uwordml::ReadAll(stream)))
    if (Exists(name))
      SetValue(name, value);
    else
      Add(name, value);
}

// ---- The document ----------------------------------------------------------------------------

TWordDocument::TWordDocument(std::shared_ptr<IDocumentFrame> frame, const std::string& templatePath)
    : frame_(std::move(frame)) {
  // The checks come before CreateNew, so a bad argument leaves the frame as it was.
  if (!frame_)
    throw EIllegalArgumentException("TWordDocument", "Элемент рамки документа не задан", "Create");
  struct stat st {};
  // An empty path skips the check, as it stands for a document without a template.
  if (!templatePath.empty() && stat(templatePath.c_str(), &st) != 0)
    throw EIllegalArgumentException("TWordDocument", "Не найден файл шаблона: " + templatePath,
                                    "Create");
  // The frame has to create its document before it is asked for it in the next line.
  frame_->CreateNew(templatePath);
  native_ = frame_->Document();
  if (!native_)
    throw EIllegalArgumentException("TWordDocument", "Элемент рамки документа не задан", "Create");
  // Read once and kept, so that Unprotect gets the phrase Protect was given even if the setting
  // changes in between.
  phrase_ = Uworddocuments::ProtectionPhrase();
  screenUpdating_ = native_->ScreenUpdating();
}

// The areas and the factory take a reference to this document, so they are made after the
// constructor has run.
void TWordDocument::AfterConstruction() {
  TEventedObject::AfterConstruction();
  // A document made by the default constructor has no engine document; its lists and factory stay
  // nil.
  if (!native_) return;
  Ref<IWordDocument> self(this);
  ranges_ = MakeRef<TWordRangeList>(self);
  properties_ = MakeRef<TWordProperties>(native_);
  factory_ = MakeRef<TWordDocFieldFactory>(Ref<IDocument>(self));
  // The kinds must be known before an area reads its fields, since the factory raises for a kind
  // without a class.
  factory_->RegisterKind(Utextdocuments::kNumKind, TWordDocNumField::StaticClass());
  factory_->RegisterKind(Utextdocuments::kPropertyKind, TWordDocPropertyField::StaticClass());
  factory_->RegisterKind(Utextdocuments::kLinkKind, TWordDocLinkField::StaticClass());
  // The engine keeps the callback and this document keeps the engine, so a strong reference here
  // would close a cycle and neither would be freed.
  WeakRef<IWordDocument> weak(self);
  selectionHook_ = native_->OnSelectionChange([weak] {
    if (Ref<IWordDocument> document = weak.Lock()) document->SelectionChanged();
  });
}

TWordDocument::~TWordDocument() {
  ReleaseDocument();
}

void TWordDocument::DoFinalize() {
  ReleaseDocument();
  TEventedObject::DoFinalize();
}

// Reached from both DoFinalize and the destructor; the flag makes the second call do nothing. The
// frame is closed last, because the areas are emptied in its document.
void TWordDocument::ReleaseDocument() {
  if (released_) return;
  released_ = true;
  // The hook goes first, so that emptying the areas does not call SelectionChanged during the
  // teardown.
  selectionHook_.Remove();
  // The areas' texts leave the document, the ranges open to everyone close (at the engine's
  // level: the areas may no longer reach this document).
  if (ranges_) {
    for (const Ref<IRange>& range : ranges_->Items())
      if (auto* area = dynamic_cast<TWordRange*>(range.get())) {
        // Dropping the editor stretches the area over what was typed at its end, so the emptying
        // below removes that text too.
        area->DropEditor();
        TWordMLRange native = area->NativeRange();
        if (native) native.SetText("");
      }
    ranges_->Finalize();
  }
  openAreas_.clear();
  ranges_ = nullptr;
  properties_ = nullptr;
  saved_ = nullptr;
  factory_ = nullptr;
  if (frame_) {
    frame_->Activate();
    frame_->Close();
    frame_.reset();
  }
}

// Adds the names of the events that the areas and SelectionChanged raise on this document to those
// of the base class.
Ref<IList> TWordDocument::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  for (const char* name :
       {"ДоОткрытияОбластиДляРедактирования", "ПослеОткрытияОбластиДляРедактирования",
        "ДоЗакрытияОбластиДляРедактирования", "ПослеЗакрытияОбластиДляРедактирования",
        Uworddocuments::kCaretMovedEvent})
    list->Add(ConnectionPointRecord(name));
  return list;
}

Ref<IControllerDelegate> TWordDocument::CreateDelegateForEvent(const std::string& eventName) {
  return MakeRef<TControllerDelegate>(eventName, 1);
}

// Tracking and showing are switched together; GetTrackRevisions answers true when both are on.
void TWordDocument::SetTrackRevisions(bool on) {
  native_->SetTrackRevisions(on);
  native_->SetShowRevisions(on);
}

bool TWordDocument::GetTrackRevisions() {
  return native_->TrackRevisions() && native_->ShowRevisions();
}

void TWordDocument::SetScreenUpdating(bool on) {
  screenUpdating_ = on;
  native_->SetScreenUpdating(on);
}

// A repeated call with the same state does not reach the engine.
void TWordDocument::SetProtected(bool on) {
  if (on == protected_) return;
  protected_ = on;
  ++protectionCalls_;
  if (on)
    native_->Protect(3, phrase_, restrictStyles_);
  else
    native_->Unprotect(phrase_);
}

void TWordDocument::SetRestrictStyles(bool on) {
  if (on == restrictStyles_) return;
  restrictStyles_ = on;
  // Without protection the flag is just remembered for the next Protect. With protection on, it
  // has to be taken off and set again, as the restriction is an argument of Protect; that counts
  // as two calls.
  if (!protected_) return;
  native_->Unprotect(phrase_);
  native_->Protect(3, phrase_, restrictStyles_);
  protectionCalls_ += 2;
}

// The outermost call stores the state, inner ones just count: after three calls the third
// EndUpdate restores. The depth grows after Store, so a failing Store leaves it at 0.
void TWordDocument::BeginUpdate() {
  if (depth_ == 0) {
    Ref<IObjectStateStorage> state = MakeRef<TDocumentStateStorageForUpdate>();
    state->Store(Ref<IInterface>(static_cast<IDocument*>(this)));
    saved_ = state;
  }
  ++depth_;
}

void TWordDocument::EndUpdate() {
  // An EndUpdate without a BeginUpdate is ignored, so the depth cannot go below 0.
  if (depth_ == 0) return;
  if (--depth_ > 0) return;
  // The state is taken out of the member before Restore, so a BeginUpdate made while restoring
  // stores its own.
  Ref<IObjectStateStorage> state = std::exchange(saved_, nullptr);
  if (state) state->Restore(Ref<IInterface>(static_cast<IDocument*>(this)));
}

// Raises the event for each area that holds the selection, unless the program is changing the text
// or the selection has editors, as it does in an area open for editing.
void TWordDocument::SelectionChanged() {
  if (depth_ > 0 || !ranges_) return;
  TWordMLSelection selection = native_->Selection();
  if (selection.Editors().Count() != 0) return;
  TWordMLRange caret = selection.Range();
  // Walks a copy, because a handler may add or remove areas.
  for (const Ref<IRange>& range : std::vector<Ref<IRange>>(ranges_->Items())) {
    auto* area = dynamic_cast<TWordRange*>(range.get());
    if (!area || !caret.InRange(area->NativeRange())) continue;
    auto params = MakeRef<TParamValues>();
    params->Set_AsItf("НоваяОбласть", range);
    FireEvent(Uworddocuments::kCaretMovedEvent, params);
  }
}

Ref<IIterator> TWordDocument::GetFieldsIterator() {
  return GetFieldsIteratorOf(TGUID{});
}

// Asks each area in turn, which makes it read its fields from the document if it has not yet. The
// result is a list filled now, so fields made later are not in it.
Ref<IIterator> TWordDocument::GetFieldsIteratorOf(const TGUID& iid) {
  auto list = MakeRef<TArrayList>();
  for (const Ref<IRange>& range : ranges_->Items())
    for (const Ref<IDocField>& field : range->GetFields())
      if (DocFieldOffers(field, iid)) list->Add(field);
  return list->Iterator();
}

void TWordDocument::SetHeader(const std::string& header) {
  header_ = header;
  hasHeader_ = true;
}

void TWordDocument::TakeHeaderFromDocument() {
  // An empty range at the start is enough: just the part before the body is kept.
  SetHeader(Uwordml::Prologue(native_->Range(0, 0).Xml()));
}

void TWordDocument::SaveHeaderToStream(const Ref<IStream>& stream) {
  // Saving an area sets the missing header as a side effect, so the first area is written to a
  // scratch stream for that alone. With neither header nor areas nothing is written.
  if (!hasHeader_ && ranges_->Count() > 0) {
    Ref<IStream> scratch = MakeRef<TMemoryStream>();
    ranges_->Get(0)->SaveToStream(scratch);
  }
  if (hasHeader_) Uwordml::WriteAll(stream, Uwordml::Utf16Bytes(header_));
}

void TWordDocument::LoadHeaderFromStream(const Ref<IStream>& stream) {
  const std::string bytes = Uwordml::ReadAll(stream);
  // An empty stream leaves the present header in place; a non-empty one without the UTF-16 mark
  // raises.
  if (bytes.empty()) return;
  SetHeader(Uwordml::TextOfUtf16(bytes, ClassName(), "LoadHeaderFromStream"));
}

// ---- Controllers -----------------------------------------------------------------------------

namespace {

Ref<IDocument> DocumentParam(const std::string& controller, const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(controller, params, {Uworddocuments::kDocumentParam});
  Ref<IDocument> document = params->Get_AsItf<IDocument>(Uworddocuments::kDocumentParam);
  if (!document)
    throw EIllegalArgumentException(controller, "Параметр \"ДокументВорд\" не является документом",
                                    "Perform");
  return document;
}

}  // namespace

void TBeginUpdateDocument::Perform(const Ref<IParamValues>& params) {
  DocumentParam(ClassName(), params)->BeginUpdate();
}

void TEndUpdateDocument::Perform(const Ref<IParamValues>& params) {
  // Has to be paired with a TBeginUpdateDocument on the same document, else the depth stays above
  // 0 and caret events stay off.
  DocumentParam(ClassName(), params)->EndUpdate();
}
