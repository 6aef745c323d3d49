/*
 * Keeps one parent field of a record in step with its link fields, passing every value as text. A
 * change of a trigger link enters through FieldChanged, which asks the kind for a new parent text
 * and writes it. The other way, RefreshDataSet walks the records and RefreshLinkedValues handles
 * one of them: it takes the parent's text, and SetLinkedValues then gets each link's value from
 * InnerGetLinkedValue and writes it if CanAssignLinkedValue agrees. Busy, Disabled and
 * SpreadSuppressed are shared by both directions and stop them from re-entering each other through
 * field events. The free functions at the end look up names and captions in handler tables.
 */
#include "layer-model/LinkedFieldInfo.h"

#include <atomic>

#include "layer-model/ProjectUtils.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"

namespace {

//! The integer part of a numeric field's value (0 for null).
int64_t IntegerValue(const TField& field) {
  if (field.IsNull()) return 0;
  // The cast drops the fraction, so 0.4 counts as 0 and 1.7 as 1.
  return static_cast<int64_t>(field.AsFloat());
}

//! Counts the links made by every linked field.
std::atomic<uint64_t> linksGeneration{0};

}  // namespace

TLinkedFieldInfo::TLinkedFieldInfo() = default;
TLinkedFieldInfo::~TLinkedFieldInfo() = default;

TFieldLinkInfo* TLinkedFieldInfo::AddLink(const std::string& paramName,
                                          const std::string& fieldName, uint8_t flags) {
  // Each link is allocated on its own, so a pointer handed out earlier stays valid when the vector
  // grows.
  links_.push_back(std::make_unique<TFieldLinkInfo>(paramName, fieldName, flags));
  // Relaxed order is enough for a number that is only compared for equality; it publishes no other
  // data. Changing the Flags or names of an existing link does not move it.
  linksGeneration.fetch_add(1, std::memory_order_relaxed);
  return links_.back().get();
}

uint64_t TLinkedFieldInfo::LinksGeneration() {
  return linksGeneration.load(std::memory_order_relaxed);
}

TFieldLinkInfo* TLinkedFieldInfo::FindLinkByField(const std::string& fieldName) const {
  for (const auto& link : links_)
    if (Text::SameText(link->FieldName, fieldName)) return link.get();
  return nullptr;
}

TFieldLinkInfo* TLinkedFieldInfo::FindLinkByName(const std::string& paramName) const {
  for (const auto& link : links_)
    if (Text::SameText(link->ParamName, paramName)) return link.get();
  return nullptr;
}

bool TLinkedFieldInfo::IsTriggerField(const std::string& fieldName) const {
  const TFieldLinkInfo* link = FindLinkByField(fieldName);
  return link && (link->Flags & lfTrigger) != 0;
}

bool TLinkedFieldInfo::IsOwnField(const std::string& name) const {
  return Text::SameText(name, FieldName);
}

std::string TLinkedFieldInfo::ParentText(TStaticSet& dataSet) const {
  TField* parent = dataSet.FindField(FieldName);
  return parent ? parent->Text() : std::string();
}

std::string TLinkedFieldInfo::GetMergeTemplate(const std::string& source) {
  // With parent Total, source Src and one link field A under parameter P, the text grows to
  // "keys=Total;Total=Src;A=P;" and loses its last character. The first part always ends in a
  // semicolon, so there is something to remove even without links.
  std::string text = "keys=" + FieldName + ";" + FieldName + "=" + source + ";";
  for (const auto& link : links_) text += link->FieldName + "=" + link->ParamName + ";";
  text.pop_back();
  return text;
}

void TLinkedFieldInfo::Disable(const std::string&) {
  Disabled = true;
}

void TLinkedFieldInfo::Enable() {
  Disabled = false;
}

void TLinkedFieldInfo::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo&,
                                             std::string& value) {
  // FieldByName is used here, while ParentText uses FindField and answers an empty text when the
  // data set has no such field.
  value = dataSet.FieldByName(FieldName)->Text();
}

void TLinkedFieldInfo::InnerGetLinkedValue(const std::string&, const std::string&, TStaticSet&,
                                           bool& found, std::string&) {
  found = false;
}

bool TLinkedFieldInfo::CanAssignLinkedValue(const TFieldLinkInfo& link, TField& field,
                                            const std::string& value) {
  // An equal text is refused first, so an unchanged field is not written again and raises no
  // needless change.
  if (field.Text() == value) return false;
  if (value.empty() && (link.Flags & lfNoEmptyText)) return false;
  if (IsNumericDataType(field.DataType())) {
    // For a numeric field both null and 0 count as empty. With lfOnlyIntoEmpty a field holding 0
    // accepts "5", while one holding 3 keeps its value.
    if (IntegerValue(field) != 0 && (link.Flags & lfOnlyIntoEmpty)) return false;
    if (value == "0" && (link.Flags & lfNoEmptyText)) return false;
    return true;
  }
  // For other types only null counts as empty, so a field that is not null is kept under
  // lfOnlyIntoEmpty.
  return !(!field.IsNull() && (link.Flags & lfOnlyIntoEmpty));
}

bool TLinkedFieldInfo::SuppressSpreadFor(TStaticSet&, const std::string&) {
  return false;
}

void TLinkedFieldInfo::RefreshAllRecords(TStaticSet& dataSet) {
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    // A browsed record is edited for the writing and posted afterwards; writing a browsed
    // record would only raise the data set's state error.
    const bool browsing = dataSet.State() == dsBrowse;
    if (browsing) dataSet.Edit();
    try {
      RefreshLinkedValues(dataSet);
    } catch (...) {
      // Only an edit begun here is cancelled; a record the caller was already editing is left in
      // its state.
      if (browsing) dataSet.Cancel();
      throw;
    }
    if (browsing) dataSet.Post();
  }
}

void TLinkedFieldInfo::SetLinkedValues(TStaticSet& dataSet, const std::string& parentValue) {
  for (size_t i = 0; i < links_.size(); ++i) {
    // A link may be written through field events that reach this object again: read the link
    // anew by index each time.
    const TFieldLinkInfo& link = *links_[i];
    TField* field = dataSet.FindField(link.FieldName);
    if (!field) continue;
    // Tested before the value is computed, so a skipped link costs no lookup. It is stricter than
    // lfOnlyIntoEmpty: a numeric field holding 0 is not null and is skipped.
    if ((link.Flags & lfOnlyIntoNull) && !field->IsNull()) continue;
    bool found = false;
    std::string value;
    GetLinkedValue(link.ParamName, parentValue, dataSet, found, value);
    if (!found) continue;
    if (CanAssignLinkedValue(link, *field, value)) field->SetText(value);
  }
}

void TLinkedFieldInfo::GetLinkedValue(const std::string& paramName, const std::string& parentValue,
                                      TStaticSet& dataSet, bool& found, std::string& value) {
  found = true;
  // Disabled already set means an outer call, such as RefreshLinkedValues, has run Disable and
  // will run Enable itself. Repeating the pair here would let a kind free what it loaded while the
  // remaining links still need it.
  if (Disabled) {
    InnerGetLinkedValue(paramName, parentValue, dataSet, found, value);
    return;
  }
  Disable(parentValue);
  try {
    InnerGetLinkedValue(paramName, parentValue, dataSet, found, value);
  } catch (...) {
    // Enable runs on the failing path too, or the field would stay disabled and later calls would
    // skip loading.
    Enable();
    throw;
  }
  Enable();
}

void TLinkedFieldInfo::RefreshLinkedValues(TStaticSet& dataSet) {
  if (SpreadSuppressed) return;
  if (links_.empty() || !dataSet.FindField(FieldName)) return;
  // The parent's text is read once before any link is written, so all links are computed from the
  // same value even if their writing changes the parent.
  const std::string parentValue = ParentText(dataSet);
  // One Disable and Enable pair spans all links, so a kind loads its source once per record, not
  // once per link.
  Disable(parentValue);
  // Makes FieldChanged return at once when writing a trigger link raises its change event;
  // otherwise the parent would be recomputed from links that are only partly written.
  Busy = true;
  try {
    SetLinkedValues(dataSet, parentValue);
  } catch (...) {
    Busy = false;
    Enable();
    throw;
  }
  Busy = false;
  Enable();
}

void TLinkedFieldInfo::RefreshDataSet(TStaticSet& dataSet) {
  if (SpreadSuppressed) return;
  if (links_.empty() || !dataSet.FindField(FieldName) || dataSet.IsEmpty()) return;
  dataSet.DisableControls();
  const TRecordHandle bookmark = dataSet.GetBookmark();
  auto restore = [&] {
    // The bookmark is checked because the record may no longer be there after the walk; it is
    // freed in either case, and the controls are enabled last, once the position is back.
    if (dataSet.BookmarkValid(bookmark)) dataSet.GotoBookmark(bookmark);
    dataSet.FreeBookmark(bookmark);
    dataSet.EnableControls();
  };
  try {
    RefreshAllRecords(dataSet);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

bool TLinkedFieldInfo::HasEditButton(const std::string& fieldName) {
  // The parent is tested first, so a name that is both parent and link is answered as the parent.
  if (IsOwnField(fieldName)) return OwnFieldHasEditButton();
  if (const TFieldLinkInfo* link = FindLinkByField(fieldName)) return LinkHasEditButton(*link);
  return false;
}

bool TLinkedFieldInfo::OwnFieldHasEditButton() {
  return false;
}

bool TLinkedFieldInfo::LinkHasEditButton(const TFieldLinkInfo& link) {
  return (link.Flags & lfEditButton) != 0;
}

bool TLinkedFieldInfo::GetReservedFlag() {
  return false;
}

void TLinkedFieldInfo::EditButtonClick(TStaticSet&, const std::string&, bool) {}

void TLinkedFieldInfo::FieldChanged(TStaticSet& dataSet, const std::string& fieldName) {
  if (Busy) return;
  const TFieldLinkInfo* link = FindLinkByField(fieldName);
  if (!link || !(link->Flags & lfTrigger)) return;
  // Holds Busy, and SpreadSuppressed if the kind asks for it, until this method ends, including by
  // an exception. The parent's own change event then finds RefreshLinkedValues switched off when
  // the change must not spread back.
  TForwardChange running(*this, dataSet, fieldName);
  std::string value;
  GetParentValueByChild(dataSet, *link, value);
  TField* parent = dataSet.FieldByName(FieldName);
  // An unchanged parent neither puts the data set into editing nor raises a change event.
  if (parent->Text() != value) {
    EnsureEditing(dataSet);
    parent->SetText(value);
  }
}

void TLinkedFieldInfo::EnsureEditing(TStaticSet& dataSet) {
  const TDataSetState state = dataSet.State();
  // Calling Edit during an insert or while a search key is being entered is avoided; those states
  // already accept field values.
  if (state != dsEdit && state != dsInsert && state != dsSetKey) dataSet.Edit();
}

bool TLinkedFieldInfo::ValidateField(TStaticSet& dataSet, const std::string& fieldName,
                                     std::string& message) {
  if (IsOwnField(fieldName)) return ValidateParentField(dataSet, message);
  if (const TFieldLinkInfo* link = FindLinkByField(fieldName))
    return ValidateLinkField(dataSet, *link, message);
  return true;
}

bool TLinkedFieldInfo::ValidateParentField(TStaticSet&, std::string&) {
  return true;
}

bool TLinkedFieldInfo::ValidateLinkField(TStaticSet&, const TFieldLinkInfo&, std::string&) {
  return true;
}

bool TLinkedFieldInfo::RecordsAppended(TStaticSet&) {
  return false;
}

void TLinkedFieldInfo::LoadParams() {}

void TLinkedFieldInfo::SetParam(const std::string&, const Variant&) {}

bool TLinkedFieldInfo::BeforePost(TStaticSet&) { return false; }

std::string TLinkedFieldInfo::GetLinksText() {
  std::string text;
  for (const auto& link : links_) text += link->ParamName + "\n";
  return text;
}

std::string TLinkedFieldInfo::GetExpectedText(TStaticSet& dataSet, const TFieldLinkInfo& link) {
  bool found = true;
  std::string value;
  // The found flag is ignored, so a value the kind does not supply comes back as an empty text.
  GetLinkedValue(link.ParamName, ParentText(dataSet), dataSet, found, value);
  return value;
}

// ---- TLinkedFieldInfoEx -------------------------------------------------------------------------

TLinkedFieldInfoEx::TLinkedFieldInfoEx() = default;
TLinkedFieldInfoEx::~TLinkedFieldInfoEx() = default;

void TLinkedFieldInfoEx::SetContext(const Ref<IInterface>& context) {
  Context = context;
  // The host workplace executable is told by the process's command line.
  InWorkplace = Uprojectutils::IsWorkplaceProcess();
}

// ---- Handler tables
// -------------------------------------------------------------------------------

std::string MapNameByCommaText(const std::string& commaText, const std::string& name) {
  const std::vector<std::string> items = Text::CommaTextSplit(commaText);
  for (const std::string& item : items) {
    std::string itemName, value;
    // The first matching pair wins: "A=1,B=2" with the name "b" gives "2", and "C" gives back "C".
    if (Text::SplitNameValue(item, itemName, value) && Text::SameText(itemName, name)) return value;
  }
  return name;
}

std::string HandlerInfosToCommaText(const THandlerInfo* table, int highIndex, bool useCaptions) {
  std::string text;
  // The highest index is inclusive, so -1 stands for an empty table and gives an empty text.
  for (int i = 0; i <= highIndex; ++i) {
    if (i > 0) text += ",";
    text += useCaptions ? table[i].Caption : table[i].Name;
  }
  return text;
}

std::string HandlerCaptionByName(const THandlerInfo* table, int highIndex,
                                 const std::string& name) {
  for (int i = 0; i <= highIndex; ++i) {
    // The name must match exactly, case included, unlike the field and parameter lookups above.
    if (table[i].Name != name) continue;
    const std::string& caption = table[i].Caption;
    const long long length = static_cast<long long>(Text::Length(caption));
    // Positions count from 1: a stored caption of five characters, quotes included, yields the
    // three from position 2. A caption shorter than two characters has no pair of quotes to strip
    // and gives an empty text.
    return length < 2 ? std::string() : Text::Copy(caption, 2, length - 2);
  }
  return {};
}

std::string HandlerNameByIndex(const THandlerInfo* table, int highIndex, int index) {
  if (index < 0 || index > highIndex)
    throw EBaseException("HandlerNameByIndex: индекс " + std::to_string(index) +
                         " вне таблицы обработчиков");
  return table[index].Name;
}
