/*
 * Answers questions about the interface tree held as records of one data set, where a record names
 * its parent in CaptionId and its place among siblings in DetailPosition. The getters share the
 * set's cursor: they move it to the asked ID and read through field pointers looked up once at
 * construction. The walk over children puts the cursor back, so it can be mixed with the getters.
 */
#include "interface-forms/hierarchical/InterfaceStruct.h"

#include <algorithm>

#include "interface-forms/hierarchical/InterfaceErrors.h"

// The set must already have its fields, since the pointers are taken here. A project without the
// handbook service is refused before the set is touched.
TInterfaceStruct::TInterfaceStruct(const Ref<IInterface>& project, Ref<TStaticSet> dataSet)
    : dataSet_(std::move(dataSet)) {
  handbooks_ = Supports<IHandBookCollection>(project);
  if (!handbooks_) throw EInterfaceMissing("TInterfaceStruct", "IHandbookCollection", "Create");
  id_ = dataSet_->FieldByName("Id");
  guid_ = dataSet_->FieldByName("GUID");
  name_ = dataSet_->FieldByName("Name");
  detailCount_ = dataSet_->FieldByName("DetailCount");
  interface_ = dataSet_->FieldByName("Interface");
  detailPosition_ = dataSet_->FieldByName("DetailPosition");
  captionId_ = dataSet_->FieldByName("CaptionId");
  masterField_ = dataSet_->FieldByName("MasterField");
  detailField_ = dataSet_->FieldByName("DetailField");
  stateDetNumber_ = dataSet_->FieldByName("State_DetNumber");
  dataSet_->SetIndexFieldNames("CaptionId;DetailPosition");
}

void TInterfaceStruct::GotoId(int id) {
  // Several getters in a row for one ID cost a single search. The emptiness and null tests keep a
  // missing record or ID from passing as a match.
  if (!dataSet_->IsEmpty() && !id_->IsNull() && id_->AsInteger() == id) return;
  if (!dataSet_->Locate("ID", Variant(id)))
    throw EInterfaceError("TInterfaceStruct",
                          "Не удалось найти детализацию с Id = " + std::to_string(id), "GotoId");
}

std::string TInterfaceStruct::GetGUID(int id) {
  GotoId(id);
  return guid_->AsString();
}

std::string TInterfaceStruct::GetName(int id) {
  GotoId(id);
  return name_->AsString();
}

int TInterfaceStruct::GetDetailCount(int id) {
  GotoId(id);
  return detailCount_->AsInteger();
}

std::string TInterfaceStruct::GetInterface(int id) {
  GotoId(id);
  return interface_->AsString();
}

int TInterfaceStruct::GetCaptionId(int id) {
  GotoId(id);
  return captionId_->AsInteger();
}

std::string TInterfaceStruct::GetMasterField(int id) {
  GotoId(id);
  return masterField_->AsString();
}

std::string TInterfaceStruct::GetDetailField(int id) {
  GotoId(id);
  return detailField_->AsString();
}

int TInterfaceStruct::GetStateDetNumber(int id) {
  GotoId(id);
  return stateDetNumber_->AsInteger();
}

// Collects the children by a full walk and sorts them by position. The sort is stable, so equal
// positions keep the walk's order: IDs 5, 7, 9 at positions 2, 1, 2 give 7, 5, 9.
std::vector<int> TInterfaceStruct::DetailIds(int id) {
  std::vector<std::pair<int, int>> found;  // position, ID
  TRecordHandle bookmark = dataSet_->GetBookmark();
  dataSet_->DisableControls();
  for (dataSet_->First(); !dataSet_->Eof(); dataSet_->Next())
    if (!captionId_->IsNull() && captionId_->AsInteger() == id)
      found.emplace_back(detailPosition_->AsInteger(), id_->AsInteger());
  if (dataSet_->BookmarkValid(bookmark)) dataSet_->GotoBookmark(bookmark);
  dataSet_->EnableControls();
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> ids;
  ids.reserve(found.size());
  for (const auto& entry : found) ids.push_back(entry.second);
  return ids;
}

std::vector<int> TInterfaceStruct::GetDetails(int id) {
  const int count = std::max(GetDetailCount(id), 0);
  std::vector<int> ids = DetailIds(id);
  if (ids.empty()) return {};
  // The stored DetailCount decides the length, not the number of records. With children 7 and 5, a
  // count of 1 gives 7, and a count of 3 repeats the last one: 7, 5, 5. The empty case has to
  // return earlier, as there is no last ID to repeat.
  if (static_cast<int>(ids.size()) > count) ids.resize(count);
  while (static_cast<int>(ids.size()) < count) ids.push_back(ids.back());
  return ids;
}

int TInterfaceStruct::GetRootId() {
  return 0;
}

bool TInterfaceStruct::IsDetailVisible(int) {
  return true;
}

// Counts the child records and ignores the stored DetailCount, so it can differ from the size of
// GetDetails. An unknown ID gives 0 and does not raise.
int TInterfaceStruct::GetSubDetailCount(int id) {
  return static_cast<int>(DetailIds(id).size());
}
