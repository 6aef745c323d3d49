/*
 * Groups the rows of a splitting table under the records of a main table and keeps each group's
 * remainder up to date. LoadGroups numbers the main records from 1, marks the matching split
 * records as members and writes a header and a remainder row per group. The other functions find
 * their rows through the group and role values it stored, so it has to run first. Recalculations
 * write straight into record buffers, while DistributeTotal goes through Edit and Post. The
 * controller classes take the layer from their parameters, check the cursor and state, and then
 * call these functions.
 */
#include "amendments/SplitTableControllers.h"

#include <cmath>
#include <string_view>
#include <unordered_map>

#include "layer-model/MoneyRounding.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

using namespace Usplittable;

namespace Usplittablecontrollers {

namespace {

//! Batch update with the controls disabled; the controls hear of the changes once at the end.
class TQuietScope {
 public:
  // The destructor undoes the two calls in reverse order and also runs when the enclosed code
  // raises, so the set is not left with its controls disabled.
  explicit TQuietScope(TStaticSet& data) : data_(data) {
    data_.BeginUpdate();
    data_.DisableControls();
  }
  ~TQuietScope() {
    data_.EnableControls();
    data_.EndUpdate();
  }

 private:
  TStaticSet& data_;
};

//! The sectors of the named fields (raising for a field the set lacks).
std::vector<const TSector*> Sectors(TStaticSet& data, const std::vector<std::string>& names) {
  // The result keeps the order of the names, because callers pair the sectors of several lists by
  // index.
  std::vector<const TSector*> sectors;
  sectors.reserve(names.size());
  for (const std::string& name : names) {
    data.FieldByName(name);  // the lookup raises naming a missing field
    sectors.push_back(data.Relation().SectorByName(name));
  }
  return sectors;
}

//! The classification of a record as one text: the values' texts, an empty text for null, each
//! ended by a unit separator (no value of a code holds one).
std::string KeyOf(const std::vector<const TSector*>& sectors, TRecordBuffer record) {
  // The separator keeps neighbouring values apart: "1","23" and "12","3" would both read "123"
  // without it. A null and an empty text give the same key part.
  std::string key;
  for (const TSector* sector : sectors) {
    if (!sector->BufIsNull(record)) key += sector->GetBufString(record);
    key += '\x1f';
  }
  return key;
}

// A null amount counts as 0, so an unfilled sum adds nothing to a total.
double FloatOf(const TSector* sector, TRecordBuffer record) {
  return sector->BufIsNull(record) ? 0.0 : sector->GetBufFloat(record);
}

// Looks the service sectors up once per operation, so that passes over all records need no search
// by name for each row.
struct TServiceSectors {
  const TSector *Group, *Role, *Visible, *State, *Fictive;
  explicit TServiceSectors(TStaticSet& data)
      : Group(data.Relation().SectorByName(kGroupField)),
        Role(data.Relation().SectorByName(kRoleField)),
        Visible(data.Relation().SectorByName(kVisibleField)),
        State(data.Relation().SectorByName(kStateField)),
        Fictive(data.Relation().SectorByName(kFictiveField)) {}
  int RoleOf(TRecordBuffer r) const {
    return Role->BufIsNull(r) ? 0 : static_cast<int>(Role->GetBufInteger(r));
  }
  // Group numbers start at 1, which leaves 0 for a record without a group, whether stored as 0 or
  // null.
  int64_t GroupOf(TRecordBuffer r) const {
    return Group->BufIsNull(r) ? 0 : Group->GetBufInteger(r);
  }
  // Writes into the buffer without Edit or Post. A state of -1 means the row has no node:
  // NodeStateOf answers 0 for it.
  void Mark(TRecordBuffer r, int64_t group, int role, int visible, int state) const {
    Group->SetBufInteger(r, group);
    Role->SetBufInteger(r, role);
    Visible->SetBufInteger(r, visible);
    State->SetBufInteger(r, state);
  }
};

}  // namespace

void LoadGroups(ILayer& main, ILayer& split, const TSplitLists& lists) {
  TStaticSet& m = *main.GetData();
  TStaticSet& s = *split.GetData();
  // A pending edit is finished first, because the code below writes directly into the record
  // buffers.
  if (s.State() == dsEdit || s.State() == dsInsert) s.Post();
  // A group number is the record's place among the visible main rows, so an old filter text must
  // go before they are counted. Neither set gets its former filter back afterwards.
  m.SetFilter(std::string());
  m.SetFiltered(true);
  s.SetFilter(std::string());
  s.SetFiltered(true);
  const std::vector<const TSector*> mainKeys = Sectors(m, lists.MainClassification);
  const std::vector<const TSector*> mainSums = Sectors(m, lists.MainSums);
  const std::vector<const TSector*> splitKeys = Sectors(s, lists.SplitClassification);
  const std::vector<const TSector*> sums = Sectors(s, lists.Sums);
  const std::vector<const TSector*> caches = Sectors(s, lists.SumCaches);
  // The identifier is optional: it is copied to the group rows only when both sets have the field.
  const TSector* mainId = m.Relation().FindSector("ID");
  const TSector* splitId = s.Relation().FindSector("ID");
  const TServiceSectors service(s);

  // The main records by classification: one pass, a second record of a text refused.
  const int count = m.RecordCount();
  std::vector<TRecordBuffer> mainRecords(static_cast<size_t>(count));
  std::unordered_map<std::string, int64_t> groupOf;
  groupOf.reserve(static_cast<size_t>(count));
  // The record at i = 0 becomes group 1, the next one group 2. The duplicate check ends before any
  // split row is marked, so a refusal leaves the groups of an earlier load as they were.
  for (int i = 0; i < count; ++i) {
    mainRecords[static_cast<size_t>(i)] = m.VisibleRecord(i);
    if (!groupOf.emplace(KeyOf(mainKeys, mainRecords[static_cast<size_t>(i)]), i + 1).second)
      throw EBaseException(kDuplicateMainMessage);
  }

  TQuietScope quiet(s);
  // The members, one pass: their group, and the sums of those not deleted.
  const size_t sumCount = sums.size();
  // One flat table, indexed (group - 1) * sumCount + k. With 3 main records and 2 sums it has 6
  // cells, and the second sum of group 2 (k = 1) is at 1 * 2 + 1 = 3.
  std::vector<double> totals(static_cast<size_t>(count) * sumCount, 0.0);
  // Indexed by the group number itself, hence one element more than there are groups; element 0
  // stays unused.
  std::vector<TRecordBuffer> headers(static_cast<size_t>(count) + 1, nullptr);
  std::vector<TRecordBuffer> remainders(static_cast<size_t>(count) + 1, nullptr);
  for (TRecordBuffer record : s.AllRecords()) {
    const int role = service.RoleOf(record);
    if (role == kHeader || role == kRemainder) {
      // A row of an earlier load: kept for its group when the group is still there.
      const int64_t group = service.GroupOf(record);
      auto& slot = role == kHeader ? headers : remainders;
      // A row is reused only for a group number still in range and not yet taken. If the main
      // table shrinks from 5 records to 3, the header of group 5 is not removed but gets group 0
      // and visibility 0, and later loads pass over it too.
      if (group >= 1 && group <= count && !slot[static_cast<size_t>(group)])
        slot[static_cast<size_t>(group)] = record;
      else
        service.Mark(record, 0, role, 0, -1);
      continue;
    }
    auto found = groupOf.find(KeyOf(splitKeys, record));
    if (found == groupOf.end()) continue;
    // Members start with visibility 0 and their header with state 1, so each group begins
    // collapsed. A deleted member is marked as well, but the next line keeps it out of the totals.
    service.Mark(record, found->second, kMember, 0, -1);
    if (TRelation::UpdateStatusOf(record) == usDeleted) continue;
    double* total = &totals[static_cast<size_t>(found->second - 1) * sumCount];
    for (size_t k = 0; k < sumCount; ++k) total[k] += FloatOf(sums[k], record);
  }

  // The remainder and the header of every main record.
  for (int i = 0; i < count; ++i) {
    const int64_t group = i + 1;
    TRecordBuffer source = mainRecords[static_cast<size_t>(i)];
    for (int role : {kRemainder, kHeader}) {
      // A reference into the vector, so that a newly appended row is stored in its slot.
      TRecordBuffer& row = (role == kHeader ? headers : remainders)[static_cast<size_t>(group)];
      if (!row) row = s.AppendRecordRaw(usUnmodified);
      if (mainId && splitId) splitId->SetBufVariant(row, mainId->GetBufVariant(source));
      // The main and split lists are paired by position: entry k of one must correspond to entry k
      // of the other, and the main list must not be shorter. The same holds for the sums and their
      // caches.
      for (size_t k = 0; k < splitKeys.size(); ++k)
        splitKeys[k]->SetBufVariant(row, mainKeys[k]->GetBufVariant(source));
      for (size_t k = 0; k < sumCount; ++k) {
        // With a main sum of 100 and members of 30 and 45, the header shows 100 and the remainder
        // 100 - 75 = 25. Both rows keep 100 in the cache field, from which later recalculations
        // start.
        const double mainSum = FloatOf(mainSums[k], source);
        caches[k]->SetBufFloat(row, mainSum);
        sums[k]->SetBufFloat(row, role == kHeader
                                      ? mainSum
                                      : mainSum - totals[static_cast<size_t>(i) * sumCount + k]);
      }
      service.Mark(row, group, role, 1, role == kHeader ? 1 : -1);
      // With 0 here TBalanceTableOnPost passes over the row; it turns only rows holding 1 into
      // inserted records.
      service.Fictive->SetBufInteger(row, 0);
    }
  }
  // Closes the series of raw appends once for all groups. The filter is evaluated again afterwards
  // because visibility was written directly into the buffers.
  s.EndAppendRaw();
  s.Refilter();
}

// Collects the member totals and finds the remainder row in one pass, then writes. A group without
// a remainder row is left alone, and the controls are not disturbed for it.
void RecalcGroup(TStaticSet& data, int64_t group, const std::vector<std::string>& sumNames,
                 const std::vector<std::string>& cacheNames) {
  const std::vector<const TSector*> sums = Sectors(data, sumNames);
  const std::vector<const TSector*> caches = Sectors(data, cacheNames);
  const TServiceSectors service(data);
  std::vector<double> totals(sums.size(), 0.0);
  TRecordBuffer remainder = nullptr;
  for (TRecordBuffer record : data.AllRecords()) {
    if (service.GroupOf(record) != group) continue;
    const int role = service.RoleOf(record);
    if (role == kRemainder && !remainder) remainder = record;
    if (role != kMember || TRelation::UpdateStatusOf(record) == usDeleted) continue;
    for (size_t k = 0; k < sums.size(); ++k) totals[k] += FloatOf(sums[k], record);
  }
  if (!remainder) return;
  TQuietScope quiet(data);
  // Starts from the cache and not from the previous remainder, so repeated calls do not add up
  // errors. With a cache of 100 and members 30 and 45 it gives 25; when 45 becomes 50 it gives 20.
  for (size_t k = 0; k < sums.size(); ++k)
    sums[k]->SetBufFloat(remainder, FloatOf(caches[k], remainder) - totals[k]);
}

void RecalcAllGroups(TStaticSet& data, const std::vector<std::string>& sumNames,
                     const std::vector<std::string>& cacheNames) {
  const std::vector<const TSector*> sums = Sectors(data, sumNames);
  const std::vector<const TSector*> caches = Sectors(data, cacheNames);
  const TServiceSectors service(data);
  std::unordered_map<int64_t, std::vector<double>> totals;
  std::vector<TRecordBuffer> remainders;
  for (TRecordBuffer record : data.AllRecords()) {
    const int role = service.RoleOf(record);
    if (role == kRemainder) remainders.push_back(record);
    if (role != kMember || TRelation::UpdateStatusOf(record) == usDeleted) continue;
    // The first member of a group creates an empty vector, which resize fills with zeros; for
    // later members resize changes nothing.
    std::vector<double>& total = totals[service.GroupOf(record)];
    total.resize(sums.size(), 0.0);
    for (size_t k = 0; k < sums.size(); ++k) total[k] += FloatOf(sums[k], record);
  }
  TQuietScope quiet(data);
  for (TRecordBuffer remainder : remainders) {
    // A group whose members are all deleted or absent has no entry here, and its remainder becomes
    // the full cached sum.
    auto found = totals.find(service.GroupOf(remainder));
    for (size_t k = 0; k < sums.size(); ++k)
      sums[k]->SetBufFloat(remainder, FloatOf(caches[k], remainder) -
                                          (found == totals.end() ? 0.0 : found->second[k]));
  }
}

void SetGroupExpanded(TStaticSet& data, TRecordBuffer header, bool expanded) {
  const TServiceSectors service(data);
  if (!header || service.RoleOf(header) != kHeader) return;
  const int64_t group = service.GroupOf(header);
  {
    // The inner block ends the quiet scope before the refilter, so the controls are enabled again
    // when the rows appear or disappear.
    TQuietScope quiet(data);
    service.State->SetBufInteger(header, expanded ? 0 : 1);
    for (TRecordBuffer record : data.AllRecords())
      if (service.RoleOf(record) == kMember && service.GroupOf(record) == group)
        service.Visible->SetBufInteger(record, expanded ? 1 : 0);
  }
  data.Refilter();
  // Refiltering can move the cursor, so the header is made current again.
  data.GotoRecord(header);
}

int NodeStateOf(TStaticSet& data, TRecordBuffer record) {
  const TSector* state = data.Relation().FindSector(kStateField);
  if (!state || !record || state->BufIsNull(record)) return 0;
  // The stored and the answered numbers differ: stored 0 (expanded) gives 2, stored 1 (collapsed)
  // gives 1, and the -1 of members and remainders gives 0.
  switch (state->GetBufInteger(record)) {
    case 0:
      return 2;
    case 1:
      return 1;
    default:
      return 0;
  }
}

int DistributeTotal(TStaticSet& data, int64_t group, const std::string& field, double total) {
  const TServiceSectors service(data);
  // The members are gathered before the first edit, so that posting does not interfere with the
  // pass over the records.
  std::vector<TRecordBuffer> members;
  for (TRecordBuffer record : data.AllRecords())
    if (service.RoleOf(record) == kMember && service.GroupOf(record) == group &&
        (service.Fictive->BufIsNull(record) || service.Fictive->GetBufInteger(record) == 0) &&
        TRelation::UpdateStatusOf(record) != usDeleted)
      members.push_back(record);
  if (members.empty()) return 0;
  const int n = static_cast<int>(members.size());
  // For 100 over 3 members the parts are 33.33, 33.33 and 100 - 66.66 = 33.34. A total finer than
  // a kopeck is not rounded in the last part: 10.001 over 2 gives 5.00 and 5.001.
  const double part = Umoney::RoundMoney(total / n);
  const double others = part * (n - 1);
  // In whole kopecks when the total is: the last part is what the others leave.
  const double last =
      Umoney::RoundMoney(total) == total ? Umoney::RoundMoney(total - others) : total - others;
  const bool filtered = data.Filtered();
  // Members of a collapsed group may be filtered out, and GotoRecord has to reach them. TRestore
  // puts the filter switch back even when a post raises.
  data.SetFiltered(false);
  struct TRestore {
    TStaticSet& Data;
    bool Filtered;
    ~TRestore() { Data.SetFiltered(Filtered); }
  } restore{data, filtered};
  for (int i = 0; i < n; ++i) {
    if (!data.GotoRecord(members[static_cast<size_t>(i)])) continue;
    // Written through Edit and Post, unlike the direct buffer writes of the recalculations,
    // because a distributed amount is a real change of the member.
    data.Edit();
    data.FieldByName(field)->SetAsFloat(i + 1 < n ? part : last);
    data.Post();
  }
  return n;
}

const std::vector<Ucontrollerfactory::TControllerRow>& BalanceTableControllerRows() {
  // Built on the first call and shared by registration and the list of names, so the two cannot
  // differ. The recalculation, deletion-lock and before-save controllers have no RegisteredName
  // and are not listed.
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::ClassRow<TInitBalanceInterface>(),
      Ucontrollerfactory::Row<TBalanceTableOnPost>(),
      Ucontrollerfactory::Row<TBalanceTableOnScroll>(),
      Ucontrollerfactory::Row<TBalanceTableBalanceSummFields>(),
      Ucontrollerfactory::Row<TBalanceTableBeforeOperation>(),
  };
  return rows;
}

void RegisterBalanceTableControllers() {
  Ucontrollerfactory::RegisterRows(BalanceTableControllerRows());
}

TRegisteredNames BalanceTableControllerNames() {
  return Ucontrollerfactory::NamesOf(BalanceTableControllerRows());
}

}  // namespace Usplittablecontrollers

using namespace Usplittablecontrollers;

namespace {
// Raises when the parameter holds no layer, so callers use the result without a check of their
// own.
Ref<ILayer> SplitLayerParam(const Ref<IParamValues>& params, const std::string& name = "Слой") {
  Ref<ILayer> layer = params->Get_AsItf<ILayer>(name);
  if (!layer) throw EInvalidCast();
  return layer;
}
}  // namespace

void TBalanceTableOnPost::Perform(const Ref<IParamValues>& params) {
  TStaticSet& data = *SplitLayerParam(params)->GetData();
  TField* fictive = data.FindField(kFictiveField);
  // Acts only after the post has ended, when the set is back in browse state, and only on a row
  // whose fictive mark is 1.
  if (!fictive || data.State() != dsBrowse || !data.CurrentRecord() || fictive->IsNull() ||
      fictive->AsInteger() != 1)
    return;
  const TUpdateStatus status = data.UpdateStatus();
  // A record already inserted or deleted keeps its status. A modified one is first returned to
  // unmodified and then marked as inserted.
  if (status != usUnmodified && status != usModified) return;
  if (status == usModified) data.SetUpdateStatus(usUnmodified);
  data.SetUpdateStatus(usInserted);
  // Cleared directly in the buffer, so no new edit begins and a later post of the row does nothing
  // here. From now on DistributeTotal counts the row as a member.
  data.Relation().SectorByName(kFictiveField)->SetBufInteger(data.CurrentRecord(), 0);
}

void TBalanceTableOnScroll::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = SplitLayerParam(params);
  TStaticSet& data = *layer->GetData();
  layer->GetContextParams()->SetValue(kCurrentBufferVar,
                                      Variant(static_cast<long long>(data.GetBookmark())));
}

void TBalanceTableBeforeOperation::Perform(const Ref<IParamValues>& params) {
  TStaticSet& data = *SplitLayerParam(params)->GetData();
  TRecordBuffer current = data.CurrentRecord();
  if (!current || data.State() != dsBrowse) return;
  const int role = Usplittable::RoleOf(data, current);
  // The cursor takes one step only; the row it lands on is not tested again.
  if (role == kHeader) {
    data.Next();
  } else if (role == kRemainder && data.RecNo() == data.RecordCount()) {
    data.Prior();
  }
}

void TBalanceTableReCalcSumFields::Perform(const Ref<IParamValues>& params) {
  TStaticSet& data = *SplitLayerParam(params)->GetData();
  if (!data.FindField(kRoleField)) return;
  if (params->Exists("ИмяПоля")) {
    const std::string field = params->Get_AsString("ИмяПоля");
    bool isSum = false;
    for (const std::string& sum : sums_) isSum = isSum || Text::SameText(sum, field);
    // A row still being inserted is left to its post: that call comes without "ИмяПоля" and
    // recalculates all groups.
    if (!isSum || data.State() == dsInsert) return;
    TRecordBuffer current = data.CurrentRecord();
    if (!current || Usplittable::RoleOf(data, current) != kMember) return;
    RecalcGroup(data, Usplittable::GroupOf(data, current), sums_, caches_);
    return;
  }
  // After a post, a delete (the record has left the cursor), a cancelled or reverted edit (of
  // whichever row was edited): every group, in one pass.
  RecalcAllGroups(data, sums_, caches_);
}

bool TBalanceTableBlockDeleteOperation::IsLocked(const Ref<ILayer>& layer,
                                                 const Ref<ILayer>& mainLayer, bool& noCache) {
  noCache = false;
  // The main layer takes precedence; the other layer is consulted only when no main layer is
  // passed.
  Ref<ILayer> shown = mainLayer ? mainLayer : layer;
  if (!shown) return false;
  TStaticSet& data = *shown->GetData();
  const int role = Usplittable::RoleOf(data, data.ActiveBuffer());
  return role == kHeader || role == kRemainder;
}

void TBalanceTableBlockDeleteOperation::Perform(const Ref<IParamValues>& params) {
  bool noCache = false;
  params->Set_Value("Результат",
                    Variant(IsLocked(nullptr, SplitLayerParam(params, "ГлавныйСлой"), noCache)));
}

void TBalanceTableBalanceSummFields::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = SplitLayerParam(params);
  TStaticSet& data = *layer->GetData();
  const auto items = Usplittable::MappingPairs(params->Get_AsString("Поля"));
  // A parameter that is present but cleared counts as not given.
  const bool oneGroup = params->Exists("Группа") && !params->Get_Value("Группа").IsClear();
  const int64_t only = oneGroup ? params->Get_Value("Группа").AsInt64() : 0;
  const bool given = params->Exists("Сумма") && !params->Get_Value("Сумма").IsClear();
  const double givenTotal = given ? params->Get_AsFloat("Сумма") : 0.0;
  if (data.State() == dsEdit || data.State() == dsInsert) data.Post();
  // The headers are collected first, since DistributeTotal edits, posts and moves the cursor. A
  // named group without a header raises, whereas a table without headers is simply left unchanged.
  std::vector<TRecordBuffer> headers;
  for (TRecordBuffer record : data.AllRecords())
    if (Usplittable::RoleOf(data, record) == kHeader &&
        (!oneGroup || Usplittable::GroupOf(data, record) == only))
      headers.push_back(record);
  if (oneGroup && headers.empty())
    throw EBaseException(ClassName(), "Нет группы " + std::to_string(only), "Perform");
  data.BeginUpdate();
  struct TEnd {
    TStaticSet& Data;
    ~TEnd() { Data.EndUpdate(); }
  } end{data};
  for (TRecordBuffer header : headers) {
    const int64_t group = Usplittable::GroupOf(data, header);
    for (const auto& [field, source] : items) {
      // Called only so that a missing target field raises before anything is distributed.
      data.FieldByName(field);
      const TSector* from = data.Relation().SectorByName(source);
      // A given total goes in full to each group and is not divided among the groups: with "Сумма"
      // 100 and three groups, the members of each group share 100.
      const double total = given ? givenTotal : FloatOf(from, header);
      DistributeTotal(data, group, field, total);
    }
  }
}

void TBalanceTableBeforeSave::Perform(const Ref<IParamValues>& params) {
  TStaticSet& data = *SplitLayerParam(params)->GetData();
  if (!data.FindField(kRoleField)) return;
  // Posted first, so that an edit in progress on a header or remainder row is also among the
  // changes examined below.
  if (data.State() == dsEdit || data.State() == dsInsert) data.Post();
  // The rows are collected before any status is reset, so the walk by index does not run over a
  // list of changes that is being altered.
  std::vector<TRecordBuffer> rows;
  for (int i = 0; i < data.ChangeCount(); ++i) {
    TRecordBuffer record = data.ChangeRecord(i);
    const int role = Usplittable::RoleOf(data, record);
    if (role == kHeader || role == kRemainder) rows.push_back(record);
  }
  if (rows.empty()) return;
  // Made current one by one with every row in sight, then the view as it was.
  const TRecordHandle current = data.GetBookmark();
  data.PushView();
  data.SetFiltered(false);
  data.CancelRange();
  // Deleted rows are included, because GotoRecord must also reach a header or remainder that was
  // deleted.
  data.SetUpdateRecordTypes(rtUnmodified | rtModified | rtInserted | rtDeleted);
  for (TRecordBuffer record : rows)
    if (data.GotoRecord(record)) data.SetUpdateStatus(usUnmodified);
  data.PopView();
  if (current && data.BookmarkValid(current)) data.GotoBookmark(current);
}
