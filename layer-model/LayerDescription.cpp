/*
 * Describes a layer by its Layers record, its fields and its control links, and derives from them
 * the column lists, merge template and natural key that other code builds on. Open loads the
 * record first, then lends its connection to the fields, and for a single layer checks the
 * metadata and adds the system fields. CreateFrom takes one layer out of a loaded set of many,
 * Clone copies the whole description, and Pump replaces the content with that of another. The
 * lists are worked out from the field records at each call, while the natural key is computed once
 * and kept under naturalKeyState_: 0 means not computed, 1 none, 2 defined. Loading or pumping
 * sets it back to 0.
 */
#include "layer-model/LayerDescription.h"
#include "layer-model/SystemFieldNames.h"

#include <algorithm>
#include <vector>

#include "layer-model/DescriptionSeams.h"
#include "layer-model/LayerUtils.h"
#include "layer-model/LayersSelect.h"
#include "layer-model/MetadataCache.h"
#include "platform/core/Text.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/sql/QueryManager.h"

namespace {

// BindFields requires every one of these columns except IsMultiBudget.
const char* const kLayerColumns =
    "ID,Name,LayerType,TableName,ReadOnly,UseVersions,MacrosName,FacialAccCls,Alias,Version,"
    "IsMultiBudget";

//! One system field: name, field type, role, whether it is stored.
struct TSystemField {
  // Points at a string literal in AddSystemFields; the struct owns nothing.
  const char* Name;
  int Type;
  int Role;
  bool Save;
};

//! Text after the first occurrence of `c`, or the whole text without one.
std::string AfterFirst(const std::string& text, char c) {
  // Returning the whole text when there is no separator lets TableName chain two cuts without
  // testing for either part.
  const size_t pos = text.find(c);
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

// Gives nil both for no object and for an object of another class.
Ref<TQueryManager> AsQueryManager(const Ref<IInterface>& object) {
  return Ref<TQueryManager>(dynamic_cast<TQueryManager*>(object.get()));
}

}  // namespace

// ---- TLayerControlDescription -----------------------------------------------------------------

void TLayerControlDescription::SetControlRef(int32_t value) {
  FieldByName("ControlRef")->SetValue(value);
}

int32_t TLayerControlDescription::ControlRef() {
  TField* field = FieldByName("ControlRef");
  return field->IsNull() ? 0 : field->AsInteger();
}

void TLayerControlDescription::PrepareSelect() {
  // Only links with no TaskRef are read. The layer comes in as a parameter, so one script serves
  // any layer.
  data_->SetSQL(
      Text::Format("[PumpData] {select %s from LayerNeedControl where LayerRef in "
                   "(@pLayerID) and (TaskRef is null)}",
                   {"ControlRef"}));
}

void TLayerControlDescription::Open(int32_t layerID) {
  if (!data_->QueryManager())
    throw EBaseException("TLayerControlDescription.Open: объект не соединенен с базой данных");
  // A script set beforehand is respected; the default select is only built when there is none.
  if (Text::Trim(data_->GetSQLScript()).empty()) PrepareSelect();
  data_->SetParam("pLayerID", layerID);
  CloseData();
  OpenData();
}

// ---- TLayerDescription ------------------------------------------------------------------------

TLayerDescription::TLayerDescription(bool standalone)
    : fields_(MakeRef<TLayerFieldsDescription>(standalone)) {}

TLayerDescription::~TLayerDescription() {
  // The fields are handed out by GetFieldsDescription and may outlive this object, so the release
  // is asked for here and not left to their destructor.
  if (fields_) fields_->ReleaseFieldDescriptions();
}

void TLayerDescription::BindFields() {
  // The columns are looked up by name on use; a required one missing fails here.
  for (const char* name : {"ID", "Name", "LayerType", "TableName", "ReadOnly", "UseVersions",
                           "MacrosName", "FacialAccCls", "Alias", "VERSION"})
    data_->FieldByName(name);
  // The base sets the bound flag, so it runs last: when a required column is missing, the
  // description stays unbound.
  TGroupDataSet::BindFields();
}

// This is the connection of the layer's own record set; the fields description keeps a separate
// one.
void TLayerDescription::SetQueryManager(const Ref<TQueryManager>& manager) {
  data_->SetQueryManager(Ref<IInterface>(manager));
}

Ref<TQueryManager> TLayerDescription::GetQueryManager() const {
  return AsQueryManager(data_->QueryManager());
}

// A missing column or the lack of a current record gives an empty text, so the getters also work
// on a closed or empty set.
std::string TLayerDescription::ReadText(const char* column) {
  TField* field = data_->FindField(column);
  return field && data_->ActiveBuffer() ? field->AsString() : std::string();
}

// NULL reads as 0 too, so the flags built on this are false when nothing is stored.
int32_t TLayerDescription::ReadInt(const char* column) {
  TField* field = data_->FindField(column);
  if (!field || !data_->ActiveBuffer() || field->IsNull()) return 0;
  return field->AsInteger();
}

int32_t TLayerDescription::ID() {
  return ReadInt("ID");
}
std::string TLayerDescription::Name() {
  return ReadText("Name");
}
int32_t TLayerDescription::LayerType() {
  return ReadInt("LayerType");
}
std::string TLayerDescription::RawTableName() {
  return ReadText("TableName");
}
std::string TLayerDescription::TableName() {
  // The stored text has the form prefix.layer@table, with prefix and layer optional. From
  // "dbo.12@Facts" the first cut leaves "12@Facts" and the second "Facts"; a plain "Facts" passes
  // both cuts unchanged.
  return AfterFirst(AfterFirst(RawTableName(), '.'), '@');
}
std::string TLayerDescription::TableNamePrefix() {
  const std::string text = RawTableName();
  const size_t dot = text.find('.');
  return dot == std::string::npos ? std::string() : text.substr(0, dot);
}
int32_t TLayerDescription::DataLayerID() {
  const std::string text = RawTableName();
  // Without "@" the layer's data stands under its own ID; "dbo.12@Facts" gives 12 instead.
  if (text.find('@') == std::string::npos) return ID();
  const std::string rest = AfterFirst(text, '.');
  return static_cast<int32_t>(Text::StrToInt(rest.substr(0, rest.find('@'))));
}
bool TLayerDescription::ReadOnly() {
  return ReadInt("ReadOnly") != 0;
}
bool TLayerDescription::UseVersions() {
  return ReadInt("UseVersions") != 0;
}
std::string TLayerDescription::MacrosName() {
  return ReadText("MacrosName");
}
int32_t TLayerDescription::FacialAccCls() {
  return ReadInt("FacialAccCls");
}
std::string TLayerDescription::Alias() {
  return ReadText("Alias");
}
// The version column holds text here, not a number, and is compared without regard to case.
bool TLayerDescription::IsGeneralized() {
  return Text::SameText(ReadText("VERSION"), "Generalized");
}
bool TLayerDescription::IsMultiBudget() {
  // The column is optional: older databases lack it.
  return ReadInt("IsMultiBudget") != 0;
}

std::string TLayerDescription::LayerTitle() {
  return "\"" + Alias() + "\" (ID " + std::to_string(ID()) + ")";
}

Ref<ILayerFieldsDescription> TLayerDescription::GetFieldsDescription() {
  return fields_;
}

std::string TLayerDescription::GetBlobText() {
  // Goes through the connection kept by the fields description, not the layer's own, and reads
  // again at every call.
  return Ulayerfieldsdescription::ReadLayerBlob(fields_->GetQueryManager(), ID(), 0);
}

Ref<ILayerControlDescription> TLayerDescription::GetControlDescription() {
  // The links are loaded on first request and kept. The member is assigned only after Open
  // succeeds, so a failed load leaves nothing half-filled and the next call tries again.
  if (!controls_) {
    auto controls = MakeRef<TLayerControlDescription>();
    controls->DataSet()->SetQueryManager(data_->QueryManager());
    controls->Open(ID());
    controls_ = controls;
  }
  return controls_;
}

// ---- Loading and copies -----------------------------------------------------------------------

namespace Ulayersselect {

void PrepareLayersSelect(TStaticSet& data, bool all, TQueryManager* manager) {
  std::string columns = kLayerColumns;
  // The column list is only filtered when there is both a manager and a metadata cache; otherwise
  // the full list is selected.
  if (manager)
    if (Ref<ILayersMetadataCache> cache = Ulayerutils::GetMetadataCache())
      columns = cache->FilterColumns("Layers", columns, *manager);
  data.SetSQL(Text::Format(all ? "[PumpData] {select %s from Layers}"
                               : "[PumpData] {select %s from Layers where ID in (@pID)}",
                           {columns}));
}

}  // namespace Ulayersselect

void TLayerDescription::Open(int32_t layerID) {
  Ref<TQueryManager> manager = GetQueryManager();
  if (!manager) throw EBaseException("TLayerDescription.Open: объект не соединен с базой данных");
  if (Text::Trim(data_->GetSQLScript()).empty())
    Ulayersselect::PrepareLayersSelect(*data_, layerID == -1, manager.get());
  data_->SetParam("pID", layerID);
  // Reset before the load, so that a key worked out for the previous content is not served even if
  // the load fails.
  naturalKeyState_ = 0;
  // The set is closed first so that the select runs again with the new parameter.
  CloseData();
  OpenData();
  Udescriptionseams::DropSystemDataExtensions();
  // Needs the record set already open, since it is passed in. Layer 0 is left out, while -1 (all
  // layers) is not.
  if (layerID != 0) Udescriptionseams::LoadLayerExtensions(0, *data_, {}, false);
  // The fields are read through this description's connection, lent for the load only.
  TStaticSet& fieldsData = *fields_->Data();
  fieldsData.SetQueryManager(Ref<IInterface>(manager));
  try {
    fields_->Open(layerID);
    // The description and its data set hold separate connections: the description keeps this one
    // for later reads such as GetBlobText, while the data set gives its own back below.
    fields_->SetQueryManager(manager);
  } catch (...) {
    // The loan must end on failure as well, before the error goes on to the caller.
    fieldsData.SetQueryManager(nullptr);
    throw;
  }
  fieldsData.SetQueryManager(nullptr);
  // CreateFrom checks for this index and can then take a layer out by range instead of scanning
  // every record.
  if (layerID == -1) data_->SetIndexFieldNames("ID");
  // The check and the system fields concern a single layer that was actually found, so loads with
  // -1 or 0 skip them.
  if (layerID > 0 && data_->RecordCount() > 0) {
    CheckMetadata();
    // The fields every table of its kind carries, whether the metadata lists them or not.
    AddSystemFields();
  }
}

void TLayerDescription::CheckMetadata() {
  fields_->CheckMetadata(LayerTitle());
}

Ref<TLayerDescription> TLayerDescription::CreateFrom(const Ref<ILayerDescription>& source,
                                                     int32_t layerID) {
  auto copy = MakeRef<TLayerDescription>(false);
  copy->naturalKeyState_ = 0;
  TStaticSet& from = *source->GetDataSet();
  // The definitions can only be given to a closed set, so this comes before OpenData.
  Ugroupdataset::CopyFieldDefs(from, *copy->data_);
  copy->OpenData();
  try {
    // With the ID index in place, the source is narrowed to the layer and its visible records are
    // copied. Any other order takes the scan below, which leaves the source's index alone.
    if (Text::SameText(from.IndexFieldNames(), "ID")) {
      from.SetScope({Variant(layerID)});
      Ugroupdataset::CopyVisibleRecords(from, *copy->data_);
      from.CancelRange();
    } else {
      const TSector* id = from.FieldByName("ID")->Sector();
      // The relation still holds deleted records, so the scan has to skip them itself.
      for (TRecordBuffer r : from.Relation().Records())
        if (TRelation::UpdateStatusOf(r) != usDeleted && id->GetBufInteger(r) == layerID)
          Ugroupdataset::CopyRecord(from, r, *copy->data_);
      copy->data_->EndAppendRaw();
    }
  } catch (...) {
    // The source belongs to the caller and must not stay narrowed when copying fails.
    if (from.HasRange()) from.CancelRange();
    throw;
  }
  // The getters read the current record, so the cursor is put on the copied one.
  copy->data_->First();
  // The copy reads its control links through the connection of the description it came from.
  copy->data_->SetQueryManager(from.QueryManager());
  copy->fields_ = TLayerFieldsDescription::CreateFrom(source->GetFieldsDescription(), layerID);
  // An unknown layer ID does not raise here: the copy is returned without a record, unchecked and
  // without system fields.
  if (copy->data_->RecordCount() > 0) {
    copy->CheckMetadata();
    copy->AddSystemFields();
  }
  return copy;
}

Ref<IObject> TLayerDescription::Clone() {
  // Posts a pending edit first, so that the clone contains it.
  CheckBrowseMode();
  auto copy = MakeRef<TLayerDescription>(false);
  copy->ReplaceContentFrom(*data_);
  copy->data_->SetIndexFieldNames(data_->IndexFieldNames());
  // The clone stands on the same layer as the original; without a current record there is nothing
  // to locate.
  if (data_->ActiveBuffer()) copy->data_->Locate("ID", Variant(ID()));
  // Control links are not copied. The clone loads its own through this connection when they are
  // first asked for.
  copy->SetQueryManager(GetQueryManager());
  Ref<TLayerFieldsDescription> fields = copy->fields_;
  fields->ReplaceContentFrom(*fields_->Data());
  fields->Data()->SetIndexFieldNames(fields_->Data()->IndexFieldNames());
  fields->Data()->First();
  // The counter goes along with the rows. If the last generated ID was -5, the clone's next new
  // field must not get an ID that a copied field already has.
  fields->GenSet().SetGenID(fields_->GenSet().GenID());
  fields->SetQueryManager(fields_->GetQueryManager());
  fields->Data()->SetQueryManager(Ref<IInterface>(GetQueryManager()));
  // The key state and the three lists belong together: copying the state without the lists would
  // present empty lists as computed.
  copy->naturalKeyState_ = naturalKeyState_;
  copy->naturalKey_ = naturalKey_;
  copy->expandedNaturalKey_ = expandedNaturalKey_;
  copy->storedNaturalKey_ = storedNaturalKey_;
  return Ref<IObject>(static_cast<IObject*>(copy.get()));
}

void TLayerDescription::Pump(const Ref<ILayerDescription>& source) {
  // All parts of the source are fetched and tested before anything is replaced, so a source
  // without the needed data sets leaves this description unchanged.
  Ref<TStaticSet> sourceData = source->GetDataSet();
  if (!sourceData)
    throw EBaseException("TLayerDescription.Pump: в Source.Data требуется TStaticSet");
  Ref<ILayerFieldsDescription> sourceFields = source->GetFieldsDescription();
  if (!sourceFields || !sourceFields->Data())
    throw EBaseException("TLayerDescription.Pump: в Source.Fields.Data требуется TStaticSet");
  // A description without a connection and without loaded control links has none to give.
  auto* sourceImpl = dynamic_cast<TLayerDescription*>(source.get());
  Ref<ILayerControlDescription> sourceControls;
  // Asking for control links may load them, which raises without a connection. A source of this
  // class is therefore asked only if it has links loaded or a connection to load them with;
  // another implementation is always asked.
  if (!sourceImpl || sourceImpl->controls_ || sourceImpl->GetQueryManager()) {
    sourceControls = source->GetControlDescription();
    if (!sourceControls || !sourceControls->Data())
      throw EBaseException("TLayerDescription.Pump: в Source.Controls.Data требуется TStaticSet");
  }
  naturalKeyState_ = 0;
  ReplaceContentFrom(*sourceData);
  fields_->ReplaceContentFrom(*sourceFields->Data());
  // Starts the generated IDs afresh for the new content, as after a load.
  fields_->GenSet().SetGenID(-1);
  // When the source has no links to give, the links already held here stay as they are.
  if (sourceControls) {
    if (!controls_) {
      controls_ = MakeRef<TLayerControlDescription>();
      controls_->DataSet()->SetQueryManager(data_->QueryManager());
    }
    controls_->ReplaceContentFrom(*sourceControls->Data());
  }
}

// ---- Lists and templates ----------------------------------------------------------------------

namespace {

//! Calls `visit` for every live record of the fields description in record order.
template <class F>
void ForEachField(TLayerFieldsDescription& fields, F visit) {
  // Goes over the relation's records directly, so the set's filter does not hide fields from the
  // lists and its cursor stays where it was.
  TStaticSet& data = *fields.Data();
  if (!data.Active()) return;
  // Called for its effect, not its result: it gets the columns bound, and the visitors read
  // through Column().
  if (!fields.Bound()) fields.RecordCount();  // nothing to bind on a closed set
  for (TRecordBuffer r : data.Relation().Records())
    if (TRelation::UpdateStatusOf(r) != usDeleted) visit(r);
}

}  // namespace

std::string TLayerDescription::GetKeyFieldList() {
  std::vector<std::string> names;
  ForEachField(*fields_, [&](TRecordBuffer r) {
    // System fields are added with role 0 or -1, so this test passes them over and LayerVersion
    // and LayerRef are not listed twice. A role-1 field Code in a versioned layer gives
    // "Code,LayerVersion,LayerRef".
    if (fields_->Column(TLayerFieldsDescription::cFieldRole)->GetBufInteger(r) == 1)
      names.push_back(fields_->Column(TLayerFieldsDescription::cFieldName)->GetBufString(r));
  });
  if (UseVersions()) names.push_back("LayerVersion");
  names.push_back("LayerRef");
  std::string result;
  for (const std::string& name : names) result += (result.empty() ? "" : ",") + name;
  return result;
}

std::string TLayerDescription::GetFieldList() {
  std::string result;
  ForEachField(*fields_, [&](TRecordBuffer r) {
    const int64_t role = fields_->Column(TLayerFieldsDescription::cFieldRole)->GetBufInteger(r);
    // Roles 0 and -1, which system fields carry, fall outside this range, while the level fields
    // from AddClsLevelFields have role 3 and are included.
    if (role >= 1 && role <= 4)
      result += fields_->Column(TLayerFieldsDescription::cFieldName)->GetBufString(r) + ",";
  });
  if (UseVersions()) result += "LayerVersion,";
  result += "LayerRef";
  // Depends on the general multi-budget setting, not on this layer's IsMultiBudget. LayerRef ends
  // without a comma, so the addition brings its own.
  if (Ulayerutils::IsMultiBudgetEnabled()) result += ",BudgetRef";
  return result;
}

// Builds "target=source;" items for GroupData. With Code of role 1 and Amount of role 2 without a
// function, the unversioned result is "Code=Code;Amount=sum(Amount);LayerRef=LayerRef;" with
// totals, and "Code=Code;Amount=Amount;LayerRef=LayerRef;" without.
std::string TLayerDescription::GetMergeTemplate(bool withTotals) {
  std::string result;
  ForEachField(*fields_, [&](TRecordBuffer r) {
    const int64_t role = fields_->Column(TLayerFieldsDescription::cFieldRole)->GetBufInteger(r);
    const std::string name = fields_->Column(TLayerFieldsDescription::cFieldName)->GetBufString(r);
    // Roles 1 and 4 are always carried over as they are; roles 2 and 3 are only when no totals are
    // wanted.
    if (role == 1 || role == 4 || ((role == 2 || role == 3) && !withTotals)) {
      result += name + "=" + name + ";";
    } else if (role == 2 || role == 3) {
      std::string function =
          fields_->Column(TLayerFieldsDescription::cAggregateFunc)->GetBufString(r);
      // A measure without a total function is totalled by "sum", as field changes set it;
      // "X=(X)" would not be a merge item.
      if (Text::Trim(function).empty()) function = "sum";
      result += name + "=" + function + "(" + name + ");";
    }
  });
  if (UseVersions()) result += "LayerVersion=LayerVersion;";
  result += "LayerRef=LayerRef;";
  return result;
}

// ---- Natural key ------------------------------------------------------------------------------

void TLayerDescription::ComputeNaturalKey() {
  naturalKey_.clear();
  expandedNaturalKey_.clear();
  storedNaturalKey_.clear();
  // Without open fields the answer "no key" is remembered like any other, until the state is
  // reset.
  if (!fields_ || !fields_->Data()->Active()) {
    naturalKeyState_ = 1;
    return;
  }
  // The NaturalKey number both marks a field as part of the key and gives its place in it; 0 means
  // not part of it.
  Ref<IList> selected = fields_->SelectFields("NaturalKey > 0");
  std::vector<Ref<ILayerFieldDescription>> keyFields;
  for (int i = 0; i < selected->Size(); ++i)
    keyFields.push_back(Supports<ILayerFieldDescription>(selected->Get(i)));
  // A stable sort keeps fields with equal numbers in the order in which they were selected.
  std::stable_sort(keyFields.begin(), keyFields.end(),
                   [](const auto& a, const auto& b) { return a->NaturalKey() < b->NaturalKey(); });
  auto append = [](std::string& list, const std::string& item) {
    if (!list.empty()) list += ",";
    list += item;
  };
  for (const auto& field : keyFields) {
    const std::string name = field->FieldName();
    append(naturalKey_, name);
    // A field of type 13 stands for the fields linked to it: the expanded list marks it with "*",
    // and the stored list takes its members instead. With A (role 1) and then R of type 13 linking
    // B (role 1) and C (role 4), the lists are "A,R", "A,*R" and "A,B".
    if (field->FieldType() == 13) {
      append(expandedNaturalKey_, "*" + name);
      Ref<IList> linked = fields_->GetLinkedFieldList(name);
      for (int i = 0; i < linked->Size(); ++i) {
        auto member = Supports<ILayerFieldDescription>(linked->Get(i));
        if (member->FieldRole() < 3) append(storedNaturalKey_, member->FieldName());
      }
    } else {
      append(expandedNaturalKey_, name);
      if (field->FieldRole() < 3) append(storedNaturalKey_, name);
    }
  }
  // Decided by the plain list: a key whose fields all have role 3 or higher counts as defined
  // although its stored list is empty.
  naturalKeyState_ = naturalKey_.empty() ? 1 : 2;
}

bool TLayerDescription::IsDefineNaturalKey() {
  // The key is computed on the first question after a reset; the two list getters do the same, so
  // the order of calls does not matter.
  if (naturalKeyState_ == 0) ComputeNaturalKey();
  return naturalKeyState_ == 2;
}

std::string TLayerDescription::GetNaturalKeyList(bool expanded) {
  if (naturalKeyState_ == 0) ComputeNaturalKey();
  return expanded ? expandedNaturalKey_ : naturalKey_;
}

std::string TLayerDescription::GetNaturalKeyStoreList() {
  if (naturalKeyState_ == 0) ComputeNaturalKey();
  return storedNaturalKey_;
}

// ---- System and level fields ------------------------------------------------------------------

bool IsSystemFieldName(const std::string& name) {
  // Every name AddSystemFields may add, whatever the table and the process.
  static const char* const kNames[] = {"ID",
                                       "TaskRef",
                                       "LayerVersion",
                                       "FacialAccCls",
                                       "OwnerUser",
                                       "ExecuterUser",
                                       "RVersion",
                                       "DocStateRef",
                                       "ControlResult",
                                       "ControlMessage",
                                       "UpdateStatus",
                                       "UpdateGroupIndex",
                                       "Author",
                                       "CreateDate",
                                       "UpdateDate",
                                       "IsDeleted",
                                       "FUID",
                                       "IsVised",
                                       "ServerError",
                                       "DocSuspended",
                                       "CreaterUser",
                                       "UpdaterUser",
                                       "CRYPTOSTATUS",
                                       "SenderID",
                                       "SenderRecordID",
                                       "SenderID_forCheck",
                                       "LayerRef",
                                       "AcceptDate",
                                       "RejectDate",
                                       "DateOpen",
                                       "DateClose",
                                       "RejectCause",
                                       "LockStatus",
                                       "LockInfo",
                                       "NaturalKey",
                                       "AttachedFiles",
                                       "BudgetRef"};
  // Case is ignored, so "id" counts as "ID". A name newly added in AddSystemFields has to be
  // entered in the table above as well, or it will not be recognized.
  for (const char* system : kNames)
    if (Text::SameText(name, system)) return true;
  return false;
}

void TLayerDescription::AddSystemFields() {
  const std::string table = TableName();
  // A table whose name starts with "A_" is judged by the rest of its name, so it gets the same
  // fields as the data table it is named after.
  const bool dataTable =
      Ulayeritf::IsTableOfLayerDataClass(table) ||
      (Text::StartsText("A_", table) && Ulayeritf::IsTableOfLayerDataClass(table.substr(2)));
  const bool calcTable = Text::SameText(table, "CalcData");
  const bool workplace = Udescriptionseams::IsWorkplaceExecutable();

  std::vector<TSystemField> list;
  if (dataTable || calcTable) {
    // RVersion is left out in the workplace program; the other seven are added in either case.
    for (const char* name : {"ID", "TaskRef", "LayerVersion", "FacialAccCls", "OwnerUser",
                             "ExecuterUser", "RVersion", "DocStateRef"})
      if (!(workplace && std::string(name) == "RVersion")) list.push_back({name, 1, 0, true});
  } else {
    list.push_back({"ID", 1, 0, true});
  }
  list.push_back({"ControlResult", 1, -1, true});
  list.push_back({"ControlMessage", 3, -1, true});
  if (dataTable || calcTable) {
    list.push_back({"UpdateStatus", 1, 0, true});
    list.push_back({"UpdateGroupIndex", 1, 0, true});
  }
  if (dataTable) {
    list.push_back({"Author", 3, -1, true});
    // The false here leaves the field out of storing: it is described, but SetSaveIntoDB is
    // switched off for it.
    list.push_back({"CreateDate", 11, 0, false});
    list.push_back({"UpdateDate", 11, 0, false});
    if (workplace) {
      list.push_back({"IsDeleted", 1, 0, true});
      list.push_back({"FUID", 1, 0, true});
      list.push_back({"IsVised", 1, 0, true});
      list.push_back({"ServerError", 3, 0, true});
      list.push_back({"DocSuspended", 1, 0, true});
    } else {
      list.push_back({"CreaterUser", 3, 0, false});
      list.push_back({"UpdaterUser", 3, 0, false});
      list.push_back({"CRYPTOSTATUS", 1, 0, true});
      list.push_back({"SenderID", 1, 0, true});
      list.push_back({"SenderRecordID", 1, 0, true});
      list.push_back({"SenderID_forCheck", 1, 0, true});
    }
  }
  // On a data table LayerRef takes role 0 like the other table columns; elsewhere it gets -1.
  // NaturalKey below follows the same rule.
  list.push_back({"LayerRef", 1, dataTable ? 0 : -1, true});
  if (dataTable || calcTable)
    for (const char* name : {"AcceptDate", "RejectDate", "DateOpen", "DateClose"})
      list.push_back({name, 5, 0, true});
  if (dataTable) {
    list.push_back({"RejectCause", 3, 0, true});
    list.push_back({"LockStatus", 1, 0, true});
    list.push_back({"LockInfo", 3, 0, true});
  }
  list.push_back({"NaturalKey", 3, dataTable ? 0 : -1, true});
  list.push_back({"AttachedFiles", 1, -1, false});
  // A data table gets BudgetRef even when the layer is not marked multi-budget; any other table
  // needs the mark.
  if (IsMultiBudget() || dataTable) list.push_back({"BudgetRef", 1, 0, true});

  // Appending fields renames none: a layer whose names did not change stays known to its
  // entity manager.
  const bool namesChanged = fields_->NamesChanged();
  for (const TSystemField& field : list) {
    // A field the metadata already lists keeps its own definition, and calling this method again
    // adds nothing twice.
    if (fields_->IsNameIndexed(field.Name)) continue;
    const bool facial = std::string(field.Name) == "FacialAccCls";
    fields_->Append();
    fields_->SetFieldName(field.Name);
    fields_->SetDBName(field.Name);
    // FacialAccCls is listed with type 1 like its neighbours but is really given type 6 and,
    // below, its own mask.
    fields_->SetFieldType(facial ? 6 : field.Type);
    fields_->SetFieldRole(field.Role);
    fields_->SetHidden(true);
    fields_->SetSaveIntoDB(field.Save);
    if (facial) fields_->SetMask("999.99.999.9");
    fields_->Post();
  }
  fields_->RestoreNamesChanged(namesChanged);
}

void TLayerDescription::AddClsLevelFields() {
  TLayerFieldsDescription& fields = *fields_;
  TStaticSet& data = *fields.Data();
  if (!data.Active()) return;
  fields.RecordCount();
  const std::string savedFilter = data.Filter();
  const bool savedFiltered = data.Filtered();
  // The copies keep the mask of their source, so adding them straight to the filtered set would
  // make them match the pattern and be picked up as sources themselves.
  auto scratch = MakeRef<TStaticSet>();
  Ugroupdataset::CopyFieldDefs(data, *scratch);
  scratch->Open();
  std::vector<int> levels;  // level number of each scratch record
  auto restore = [&] {
    // Filtering is off while the text changes, so the set is not filtered by a half-restored
    // state. This runs on both the normal and the failing path.
    data.SetFiltered(false);
    data.SetFilter(savedFilter);
    data.SetFiltered(savedFiltered);
  };
  using L = TLayerFieldsDescription;
  const TRelation& target = scratch->Relation();
  try {
    // Matches masks with at least one dot. Each round appends ".*" and so asks for one dot more,
    // until no mask has enough and the loop ends.
    std::string pattern = "*.*";
    for (int level = 1;; ++level) {
      data.SetFiltered(false);
      data.SetFilter(
          Text::Format("(Mask like \"%s\") and (FieldType in [%d,%d,%d])", {pattern, 6, 3, 1}));
      data.SetFiltered(true);
      if (data.RecordCount() == 0) break;
      for (data.First(); !data.Eof(); data.Next()) {
        TRecordBuffer r = Ugroupdataset::CopyRecord(data, data.CurrentRecord(), *scratch);
        const std::string name = fields.Column(L::cFieldName)->GetBufString(data.CurrentRecord());
        // Formula1 only carries the source field's name for now; the second pass reads it back and
        // replaces it with the formula. The column indexes of the fields set fit the scratch set
        // because it was given the same definitions.
        target.GetSector(fields.Column(L::cFormula1)->Index())->SetBufString(r, name);
        target.GetSector(fields.Column(L::cHandlerName)->Index())->BufClear(r);
        target.GetSector(fields.Column(L::cLinkedName)->Index())->BufClear(r);
        target.GetSector(fields.Column(L::cHidden)->Index())->SetBufInteger(r, 1);
        target.GetSector(fields.Column(L::cLinkedField)->Index())->BufClear(r);
        target.GetSector(fields.Column(L::cEntityRef)->Index())->SetBufInteger(r, 0);
        // The level is written with two digits, so level 1 of Code becomes "Code.Уровень01".
        target.GetSector(fields.Column(L::cFieldName)->Index())
            ->SetBufString(r, name + Text::Format(".Уровень%.2d", {level}));
        target.GetSector(fields.Column(L::cFieldRole)->Index())->SetBufInteger(r, 3);
        levels.push_back(level);
      }
      pattern += ".*";
    }
    restore();
  } catch (...) {
    restore();
    throw;
  }
  scratch->EndAppendRaw();

  for (size_t i = 0; i < levels.size(); ++i) {
    // levels got one entry per copied record, in the same order, so index i means the same field
    // in both.
    TRecordBuffer r = target.Records()[i];
    const std::string mask = target.GetSector(fields.Column(L::cMask)->Index())->GetBufString(r);
    const std::string source =
        target.GetSector(fields.Column(L::cFormula1)->Index())->GetBufString(r);
    const int64_t type = target.GetSector(fields.Column(L::cFieldType)->Index())->GetBufInteger(r);
    // The digits of the code from the level's dot on, as zeros.
    size_t pos = std::string::npos;
    for (int n = 0, from = 0; n < levels[i]; ++n) {
      pos = mask.find('.', from);
      if (pos == std::string::npos) break;
      from = static_cast<int>(pos) + 1;
    }
    std::string zeros;
    if (pos != std::string::npos)
      for (char c : mask.substr(pos))
        if (c != '.') zeros += (c == '9' ? '0' : c);
    // The numeric form clears the lower digits by whole division: at level 1, 123456789 div
    // 1000000 * 1000000 is 123000000. String types get the number of digits to replace and the
    // zeros as text, as in "Code div 6 + '000000'".
    const std::string formula =
        Ulayerconst::IsStringFieldType(static_cast<int>(type))
            ? Text::Format("%s div %d + '%s'",
                           {source, static_cast<long long>(Text::Length(zeros)), zeros})
            : Text::Format("%s div 1%s * 1%s", {source, zeros, zeros});
    target.GetSector(fields.Column(L::cFormula1)->Index())->SetBufString(r, "\"" + formula + "\"");
  }

  // Raw copies raise no events and count as unmodified, so the level fields do not appear as
  // pending changes.
  for (TRecordBuffer r : target.Records()) Ugroupdataset::CopyRecord(*scratch, r, data);
  data.EndAppendRaw();
  // The caller's filter is back in force by now and has to be applied to the records just
  // appended.
  data.Refilter();
  // The new records join the name index as posted records do.
  for (size_t i = 0; i < levels.size(); ++i)
    fields.Find(
        target.GetSector(fields.Column(L::cFieldName)->Index())->GetBufString(target.Records()[i]));
}

// A nil layer and a layer without a description both give an empty alias.
std::string LayerAliasOf(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  return description ? description->Alias() : std::string();
}
