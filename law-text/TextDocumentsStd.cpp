/*
 * Builds the texts of element numbers, holds field data that announces its changes, keeps the
 * ordered list of areas and saves and restores a document's editing state. A number field stores
 * only its parts: each setter keeps the new value and then notifies, and the text is composed
 * afresh on every GetText. The list leaves the making of areas to descendants and finds them by a
 * linear search on the identifier. For the state storage, Store must come before Restore, which
 * reopens the very area objects that Store kept.
 */
#include "law-text/TextDocumentsStd.h"

#include "platform/core/ParamValues.h"
#include "platform/word/WordMLDocument.h"

namespace Utextdocuments {

namespace {

//! The style names, by style.
const std::array<std::string, 5>& StyleNames() {
  // The position of a name is its TNumStyle value, so the order here must follow that enumeration.
  static const std::array<std::string, 5> names = {"Арабская", "Алфавитная",
                                                   "АлфавитнаяСВерхнимРегистром",
                                                   "РимскаяСНижнимРегистром", "Римская"};
  return names;
}

//! The 29 letters of numbering (no "ё", "й", "ъ", "ь"), lower and upper case.
const std::u16string kLetters = u"абвгдежзиклмнопрстуфхцчшщыэюя";
const std::u16string kCapitals = u"АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЩЫЭЮЯ";

std::string Roman(int64_t number, bool small) {
  // The values run downwards and include the subtractive pairs, so taking the largest that fits is
  // enough: 1994 gives M (994 left), CM (94), XC (4) and IV, that is "MCMXCIV".
  static const std::pair<int, const char*> pairs[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  std::string text;
  if (number <= 0) return text;
  for (const auto& [value, letters] : pairs)
    while (number >= value) {
      text += letters;
      number -= value;
    }
  // The shift to small letters relies on the text holding nothing but Latin capitals, which the
  // table ensures.
  if (small)
    for (char& c : text) c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::string NumStyleName(uint8_t style) {
  return style < StyleNames().size() ? StyleNames()[style] : StyleNames()[0];
}

uint8_t NumStyleOfName(const std::string& name) {
  // The Arabic style is not tried because it is also the answer for an unknown name.
  for (uint8_t style : {kRoman, kRomanLower, kAlphabeticUpper, kAlphabetic})
    if (name == StyleNames()[style]) return style;
  return kArabic;
}

std::string NumberText(int64_t number, uint8_t style) {
  switch (style) {
    case kAlphabetic:
    case kAlphabeticUpper: {
      if (number <= 0) return {};
      const std::u16string& letters = style == kAlphabetic ? kLetters : kCapitals;
      const size_t size = letters.size();
      // The count of letters grows by one after each full pass of the alphabet: 29 gives 28 / 29 +
      // 1 = 1 letter at index 28, "я", and 31 gives 30 / 29 + 1 = 2 letters at index 1, "бб".
      // UTF-16 keeps each of these letters in one unit, so an index picks a whole letter.
      std::u16string text(static_cast<size_t>((number - 1) / static_cast<int64_t>(size) + 1),
                          letters[static_cast<size_t>(number - 1) % size]);
      return WordML::ToUtf8(text);
    }
    case kRomanLower:
      return Roman(number, true);
    case kRoman:
      return Roman(number, false);
    default:
      return std::to_string(number);
  }
}

std::string NumFieldText(int64_t number, int64_t subNumber, uint8_t style,
                         const std::string& separator) {
  std::string text = NumberText(number, style);
  // With the Arabic style and the separator ".", 5 and 1 give "5.1.", while 5 and 0 give "5.".
  if (subNumber != 0) text += "." + NumberText(subNumber, style);
  return text + separator;
}

const std::array<std::string, 6>& CaseNames() {
  static const std::array<std::string, 6> names = {"Именительный", "Родительный",  "Дательный",
                                                   "Винительный",  "Творительный", "Предложный"};
  return names;
}

}  // namespace Utextdocuments

bool DocFieldOffers(const Ref<IDocField>& field, const TGUID& iid) {
  if (!field) return false;
  // The null identifier and the base interface match any field data, so the object is queried only
  // for the three specific kinds; an identifier outside these answers false.
  if (iid == TGUID{} || iid == IDocField::IID) return true;
  if (iid == INumDocField::IID) return static_cast<bool>(Supports<INumDocField>(field));
  if (iid == IPropertyDocField::IID) return static_cast<bool>(Supports<IPropertyDocField>(field));
  if (iid == ILinkDocField::IID) return static_cast<bool>(Supports<ILinkDocField>(field));
  return false;
}

// ---- Field data ------------------------------------------------------------------------------

void TAbstractDocField::SetIdentifier(const std::string& identifier) {
  // The value is stored before the event fires, so handlers that read the field see the new one.
  // Setting an equal value notifies as well.
  identifier_ = identifier;
  Notify();
}

void TAbstractDocField::Notify() {
  auto params = MakeRef<TParamValues>();
  params->Set_AsItf(Utextdocuments::kFieldParam, Ref<IInterface>(static_cast<IDocField*>(this)));
  FireEvent(Utextdocuments::kFieldDataChanged, params);
}

Ref<IList> TAbstractDocField::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  // The event is added to those of the base class; CreateDelegateForEvent has to accept the same
  // name.
  list->Add(ConnectionPointRecord(Utextdocuments::kFieldDataChanged));
  return list;
}

Ref<IControllerDelegate> TAbstractDocField::CreateDelegateForEvent(const std::string& eventName) {
  if (eventName != Utextdocuments::kFieldDataChanged)
    throw EIllegalArgumentException(ClassName(), "Событие не поддерживается: " + eventName,
                                    "CreateDelegateForEvent");
  return MakeRef<TControllerDelegate>(eventName, 1);
}

std::string TNumDocField::GetText() {
  return Utextdocuments::NumFieldText(number_, subNumber_, style_, separator_);
}

void TNumDocField::SetNumber(int32_t number) {
  number_ = number;
  Notify();
}

void TNumDocField::SetSubNumber(int32_t number) {
  subNumber_ = number;
  Notify();
}

void TNumDocField::SetStyle(uint8_t style) {
  style_ = style;
  Notify();
}

void TNumDocField::SetSeparator(const std::string& separator) {
  separator_ = separator;
  Notify();
}

std::string TPropertyDocField::GetText() {
  return properties_ ? properties_->GetValue(propertyName_) : std::string();
}

void TPropertyDocField::DoFinalize() {
  properties_ = nullptr;
  TAbstractDocField::DoFinalize();
}

// ---- The list of areas -----------------------------------------------------------------------

void TRangeList::Clear() {
  // The loop runs over a copy, so a change of ranges_ during SetText cannot invalidate the
  // iteration.
  for (const Ref<IRange>& range : std::vector<Ref<IRange>>(ranges_)) range->SetText("");
  ranges_.clear();
}

Ref<IRange> TRangeList::Add(int64_t identifier) {
  // The area is made before the list is touched, so an exception from CreateNativeRange leaves the
  // list as it was.
  Ref<IRange> range = CreateNativeRange(identifier);
  ranges_.push_back(range);
  return range;
}

Ref<IRange> TRangeList::FindByIdentifier(int64_t identifier) {
  int index = IndexOf(identifier);
  return index < 0 ? nullptr : ranges_[static_cast<size_t>(index)];
}

Ref<IRange> TRangeList::Get(int index) {
  if (index < 0 || index >= Count()) throw EIndexOutOfBoundsException(ClassName(), index, "Get");
  return ranges_[static_cast<size_t>(index)];
}

Ref<IRange> TRangeList::Remove(int64_t identifier) {
  int index = IndexOf(identifier);
  if (index < 0) return nullptr;
  // This reference keeps the area alive for the caller once the list has dropped its own.
  Ref<IRange> range = ranges_[static_cast<size_t>(index)];
  ranges_.erase(ranges_.begin() + index);
  return range;
}

Ref<IRange> TRangeList::Insert(int64_t identifier, int index) {
  Ref<IRange> range = CreateNativeRange(identifier);
  // With three areas, an index of 7 becomes 3 (the end) and -1 becomes 0 (the front).
  index = std::clamp(index, 0, Count());
  ranges_.insert(ranges_.begin() + index, range);
  return range;
}

int TRangeList::IndexOf(int64_t identifier) {
  // Add and Insert do not check for duplicates, so of several areas with one identifier the
  // earliest is found.
  for (size_t i = 0; i < ranges_.size(); ++i)
    if (ranges_[i]->GetIdentifier() == identifier) return static_cast<int>(i);
  return -1;
}

Ref<IIterator> TRangeList::GetIterator() {
  // The iterator walks a separate list, so areas added or removed later do not affect it.
  auto list = MakeRef<TArrayList>();
  for (const Ref<IRange>& range : ranges_) list->Add(range);
  return list->Iterator();
}

bool TRangeList::Contains(const Ref<IRange>& range) {
  // The comparison is by object, not by identifier: a new area made for the same structure row
  // does not count as contained.
  for (const Ref<IRange>& item : ranges_)
    if (item == range) return true;
  return false;
}

Ref<IRange> TRangeList::CreateNativeRange(int64_t) {
  throw ENotImplemented(ClassName(), "CreateNativeRange", "CreateNativeRange");
}

void TRangeList::DoFinalize() {
  ranges_.clear();
  TBaseObject::DoFinalize();
}

// ---- The kept state of a document ------------------------------------------------------------

Ref<IDocument> TDocumentStateStorage::DocumentOf(const Ref<IInterface>& object) {
  Ref<IDocument> document = Supports<IDocument>(object);
  if (!document)
    throw EIllegalArgumentException("TDocumentStateStorage", "Obj not support IDocument",
                                    "StoreState");
  return document;
}

void TDocumentStateStorage::Store(const Ref<IInterface>& object) {
  Ref<IDocument> document = DocumentOf(object);
  restrictStyles_ = document->GetRestrictStyles();
  protected_ = document->IsProtected();
  screenUpdating_ = document->GetScreenUpdating();
  hadOpenAreas_ = document->HasOpenAreas();
  // Without open areas the list is emptied, so nothing remains from an earlier Store.
  openAreas_ = hadOpenAreas_ ? document->GetOpenAreas() : std::vector<Ref<IRange>>();
}

void TDocumentStateStorage::Restore(const Ref<IInterface>& object) {
  Ref<IDocument> document = DocumentOf(object);
  // Screen updating and protection go off first, so that the areas change in an unprotected
  // document; their kept values are put back only at the end.
  document->SetScreenUpdating(false);
  document->SetProtected(false);
  if (hadOpenAreas_) {
    auto kept = [&](const Ref<IRange>& range) {
      for (const Ref<IRange>& item : openAreas_)
        if (item == range) return true;
      return false;
    };
    if (document->HasOpenAreas())
      for (const Ref<IRange>& range : document->GetOpenAreas())
        if (kept(range)) range->SetEditing(false);
    Ref<IRangeList> ranges = document->GetRanges();
    std::vector<Ref<IRange>> still;
    // An area removed since Store is passed over: if A, B and C were kept and B has left the list,
    // A and C are reopened and only they stay in openAreas_.
    for (const Ref<IRange>& range : openAreas_)
      if (ranges->Contains(range)) {
        range->SetEditing(true);
        still.push_back(range);
      }
    // Dropping the vanished areas here releases the storage's references to them.
    openAreas_ = std::move(still);
  }
  document->SetRestrictStyles(restrictStyles_);
  document->SetProtected(protected_);
  document->SetScreenUpdating(screenUpdating_);
}

void TDocumentStateStorage::DoFinalize() {
  openAreas_.clear();
  TBaseObject::DoFinalize();
}

void TDocumentStateStorageForUpdate::Store(const Ref<IInterface>& object) {
  // The state must be taken before the changes below; otherwise Restore would bring back a
  // document with updating off and no open areas.
  TDocumentStateStorage::Store(object);
  Ref<IDocument> document = DocumentOf(object);
  document->SetScreenUpdating(false);
  // GetOpenAreas hands out a new list, so closing areas does not disturb the loop. Protection is
  // lifted after the last one is closed.
  for (const Ref<IRange>& range : document->GetOpenAreas()) range->SetEditing(false);
  document->SetProtected(false);
}
