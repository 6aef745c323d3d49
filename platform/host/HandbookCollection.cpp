/*
 * Serves rows of in-memory data sets as handbooks, keeps them by name in a collection, and lets
 * the user pick rows in the modal host's record-choice dialog. Reads by key or ID scan a
 * handbook's records directly, while Select copies rows out under a temporary filter on the same
 * shared data set. The Choose methods all come down to ChooseRows, which marks rows in a copy, so
 * the handbook's own data stays unmarked. Their output arguments are written only after the user
 * confirms.
 */
#include "platform/host/HandbookCollection.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/ModalHost.h"

namespace {

// Whether a column value equals a key value (texts without regard to case, else by text).
bool KeyEquals(const Variant& column, const Variant& key) {
  // Null matches only Null. This is decided before AsString, so a Null column never equals an
  // empty text key.
  if (column.IsNull() || key.IsNull()) return column.IsNull() && key.IsNull();
  return Text::SameText(column.AsString(), key.AsString());
}

}  // namespace

THandbook::THandbook(Ref<TStaticSet> data, std::string ownFilter)
    : data_(std::move(data)), ownFilter_(std::move(ownFilter)) {}

bool THandbook::Lookup(const std::vector<std::string>& keyColumns,
                       const std::vector<Variant>& keyValues, const std::string& resultColumn,
                       Variant& result) {
  if (keyColumns.size() != keyValues.size()) return false;
  std::vector<const TSector*> keys;
  // Columns are resolved once before the scan, so an unknown name answers false without reading a
  // row.
  for (const std::string& name : keyColumns) {
    const TSector* column = data_->Relation().FindSector(name);
    if (!column) return false;
    keys.push_back(column);
  }
  const TSector* target = data_->Relation().FindSector(resultColumn);
  if (!target) return false;
  for (TRecordBuffer record : data_->Relation().Records()) {
    bool equal = true;
    // With no key columns the body never runs and `equal` stays true, so the first row answers.
    for (size_t i = 0; equal && i < keys.size(); ++i)
      equal = KeyEquals(keys[i]->GetBufVariant(record), keyValues[i]);
    if (!equal) continue;
    result = target->GetBufVariant(record);
    return true;
  }
  return false;
}

Variant THandbook::ValueByID(int64_t id, const std::string& column) {
  // Neither pointer is checked here: an unknown column is expected to raise inside SectorByName,
  // whereas Lookup's FindSector answers null.
  const TSector* idColumn = data_->Relation().SectorByName("ID");
  const TSector* target = data_->Relation().SectorByName(column);
  for (TRecordBuffer record : data_->Relation().Records())
    if (!idColumn->BufIsNull(record) && idColumn->GetBufInteger(record) == id)
      return target->GetBufVariant(record);
  throw EBaseException("THandbook.ValueByID: нет записи с ID=" + std::to_string(id));
}

bool THandbook::CodeExists(int64_t code) {
  const TSector* idColumn = data_->Relation().SectorByName("ID");
  // A Null ID is passed over before its integer is read, so it cannot match any code, 0 included.
  for (TRecordBuffer record : data_->Relation().Records())
    if (!idColumn->BufIsNull(record) && idColumn->GetBufInteger(record) == code) return true;
  return false;
}

Ref<TStaticSet> THandbook::Select(const std::string& filter) {
  Ref<TStaticSet> result = MakeRef<TStaticSet>();
  result->AssignFields(*data_);
  result->Open();
  // The filter is changed on the data set all users of this handbook share, so PushView needs its
  // PopView on both the normal and the exception path.
  data_->PushView();
  try {
    data_->SetFilter(filter);
    // An empty filter switches filtering off instead of evaluating an empty expression.
    data_->SetFiltered(!filter.empty());
    result->PumpData(*data_);
  } catch (...) {
    data_->PopView();
    throw;
  }
  data_->PopView();
  result->First();
  return result;
}

void THandBookCollection::AddHandbook(const std::string& name, const Ref<IHandbook>& handbook) {
  // Replacing keeps the entry's position and first spelling. Names differing only in case
  // therefore never make two entries, and a nil handbook stored here reads back as missing.
  for (auto& entry : handbooks_)
    if (Text::SameText(entry.first, name)) {
      entry.second = handbook;
      return;
    }
  handbooks_.emplace_back(name, handbook);
}

Ref<IHandbook> THandBookCollection::GetHandbook(const std::string& name) {
  for (const auto& [known, handbook] : handbooks_)
    if (Text::SameText(known, name)) return handbook;
  return nullptr;
}

bool THandBookCollection::GetIntProperty(int number, int& value) {
  auto it = properties_.find(number);
  if (it == properties_.end()) return false;
  value = it->second;
  return true;
}

namespace {

// The rows of a handbook (its own filter and `filter`) in the record-choice dialog of the modal
// host under `caption`. True when the user confirms, with the IDs of the rows chosen (with
// `multiSelect` those marked; none marked, or a single choice: the current row's).
bool ChooseRows(IHandbook& handbook, const std::string& caption, const std::string& filter,
                bool multiSelect, std::vector<std::string>& chosen) {
  chosen.clear();
  const std::string own = handbook.OwnFilter();
  // The parentheses keep an `or` inside its own part: "A=1 or A=2" with "B=3" gives "(A=1 or A=2)
  // and (B=3)".
  const std::string both = own.empty()      ? filter
                           : filter.empty() ? own
                                            : "(" + own + ") and (" + filter + ")";
  Ref<TStaticSet> rows = handbook.Select(both);
  // A copy of the rows with the column the dialog marks the chosen ones in.
  constexpr const char* kMark = "$Выбрано";
  Ref<TStaticSet> choice = MakeRef<TStaticSet>();
  choice->AssignFields(*rows);
  // The mark column has to be added between AssignFields and Open. `rows` lacks it, so copied rows
  // bring no mark, and the loop below tests for Null before reading 1.
  choice->CreateField(kMark, ftInteger);
  choice->Open();
  choice->PumpData(*rows);
  choice->FieldByName(kMark)->SetVisible(false);
  choice->First();
  Ref<IRecordChoiceDialog> dialog =
      Supports<IRecordChoiceDialog>(Umodalhost::CreateDialog(Umodalformx::kChoiceDialogClass));
  if (!dialog) throw EInvalidCast();
  // Confirming an empty list counts as cancelling, so the fallback at the end has a row to read.
  if (dialog->Execute(choice, caption, kMark, multiSelect) != mrOK || choice->IsEmpty())
    return false;
  if (multiSelect) {
    // The loop leaves the cursor at the end, yet the fallback needs the user's row. With row 3 of
    // 5 current and none marked, SetRecNo(3) goes back and row 3's ID is chosen.
    const int current = choice->RecNo();
    for (choice->First(); !choice->Eof(); choice->Next())
      if (!choice->FieldByName(kMark)->IsNull() && choice->FieldByName(kMark)->AsInteger() == 1)
        chosen.push_back(choice->FieldByName("ID")->AsString());
    if (current > 0) choice->SetRecNo(current);
  }
  if (chosen.empty()) chosen.push_back(choice->FieldByName("ID")->AsString());
  return true;
}

// One row's ID chosen from a handbook; false when cancelled.
bool ChooseOne(IHandbook& handbook, const std::string& caption, const std::string& filter,
               int64_t& id) {
  std::vector<std::string> chosen;
  if (!ChooseRows(handbook, caption, filter, false, chosen)) return false;
  // front() is valid because ChooseRows answers true only with at least one ID.
  id = Text::StrToInt(chosen.front());
  return true;
}

}  // namespace

Ref<IHandbook> THandBookCollection::RequiredHandbook(const std::string& name, const char* method) {
  // Turns a nil handbook into an exception naming the calling method, so callers can dereference
  // the result at once.
  Ref<IHandbook> handbook = GetHandbook(name);
  if (!handbook) throw EBaseException(ClassName(), "Классификатор не найден: " + name, method);
  return handbook;
}

bool THandBookCollection::ChooseClassifierCodes(const std::string& name, int /*kind*/,
                                                const std::string& filter,
                                                const std::string& /*extra*/, std::string& codes) {
  Ref<IHandbook> handbook = RequiredHandbook(name, "ChooseClassifierCodes");
  std::vector<std::string> chosen;
  if (!ChooseRows(*handbook, name, filter, true, chosen)) return false;
  codes = Text::CommaTextJoin(chosen);
  return true;
}

bool THandBookCollection::ChooseClassifier(const std::string& name, int64_t& code) {
  // The temporary Ref lives until the whole expression ends, which keeps the handbook alive while
  // the dialog is open.
  return ChooseOne(*RequiredHandbook(name, "ChooseClassifier"), name, {}, code);
}

bool THandBookCollection::ChooseOrganization(const std::string& filter, int64_t& id) {
  return ChooseOne(*RequiredHandbook("Organizations", "ChooseOrganization"), "Организации", filter,
                   id);
}

bool THandBookCollection::ChooseAccount(const std::string& filter, int64_t& id) {
  return ChooseOne(*RequiredHandbook("Accounts", "ChooseAccount"), "Счета", filter, id);
}

bool THandBookCollection::ChooseOrganizationAccount(const std::string& orgFilter,
                                                    const std::string& accFilter, int64_t& orgId,
                                                    int64_t& accId) {
  // Both IDs are held in locals, so cancelling the second dialog leaves the caller's values
  // untouched.
  int64_t org = -1;
  if (!ChooseOrganization(orgFilter, org)) return false;
  // The organization's accounts; an organization without any is chosen without an account.
  Ref<IHandbook> accounts = GetAccounts();
  // Organization 12 with "closed=0" gives "(org_ref=12) and (closed=0)".
  std::string filter = "(org_ref=" + std::to_string(org) + ")";
  if (!accFilter.empty()) filter += " and (" + accFilter + ")";
  int64_t acc = -1;
  // Without an accounts handbook the account stays -1, whereas ChooseAccount raises.
  if (accounts) {
    const std::string own = accounts->OwnFilter();
    // Tests the same rows the dialog would show. ChooseRows answers false for an empty list, which
    // would discard the chosen organization too. `filter` needs no outer parentheses, as its parts
    // have their own.
    if (!accounts->Select(own.empty() ? filter : "(" + own + ") and " + filter)->IsEmpty() &&
        !ChooseOne(*accounts, "Счета", filter, acc))
      return false;
  }
  orgId = org;
  accId = acc;
  return true;
}
