/*
 * Fills fields of a data set from handbooks, using the identifier or code held in a main field.
 * SetContext obtains the handbook collection, and most other methods do little or nothing without
 * it. Values arrive by two routes: one link at a time through InnerGetLinkedValue, or for the
 * whole set through RefreshAllRecords, which merges a selection by the main field. The classifier
 * kinds need Disable to prepare the current code before single values are read, while
 * organizations work from the parent text passed in. The income-code kind adds formatting to both
 * routes, and a table at the end names the class behind each reference kind.
 */
#include "handbooks/HandbookLinkedKinds.h"

#include <cmath>
#include <set>

#include "handbooks/ClsTreeHandbookObject.h"
#include "handbooks/LayerHandbookObject.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"

namespace Uhandbookkinds {

namespace {
// Each pair is a link name, then a handbook column. "ORGREF" and "ID" both read ID, so a host may
// show the identifier under either link.
constexpr const char* kOrganizationColumns =
    "ID=ID,INN=INN,KPP=INN20,NAME=NAME,ORGTYPE=ORGTYPECLS,CITY=CITY,FUID=FUID,ORGREF=ID,"
    "Org_ShortName=ShortName";
constexpr const char* kAccountColumns =
    "Acc=Acc,AccRef=ID,Bank_name=BankName,BankDepNumber=BankDepNumber";
// Decides which links are read through the account instead of the organization. "facialcode" has
// no pair in kAccountColumns, so its name serves as the column; "cor" and "mfo" come from the
// bank.
constexpr const char* kAccountLinks[] = {"accref",     "acc", "bank_name", "BankDepNumber",
                                         "facialcode", "cor", "mfo"};
// The classifier names of six stored field names.
constexpr std::pair<const char*, const char*> kClassifierNames[] = {
    {"FacialAccCls", "FacialAcc_Cls"}, {"FinTypeCls", "FinType"},
    {"MeansTypeCls", "MeansType"},     {"FactCls", "Fact"},
    {"FinSourceCls", "NotifyTypes"},   {"SubKESR", "KESRSubCode"},
};
}  // namespace

Ref<IHandBookCollection> HandbookCollectionOf(const Ref<IInterface>& context) {
  if (!context) return nullptr;
  // The context itself is asked first; a provider is consulted only when the context is not a
  // collection.
  if (Ref<IHandBookCollection> collection = Supports<IHandBookCollection>(context))
    return collection;
  if (Ref<IInterfaceProvider> provider = Supports<IInterfaceProvider>(context))
    return Supports<IHandBookCollection>(provider->ProvideInterface(IHandBookCollection::IID));
  return nullptr;
}

std::string OrganizationColumn(const std::string& linkName) {
  return MapNameByCommaText(kOrganizationColumns, linkName);
}

std::string AccountColumn(const std::string& linkName) {
  return MapNameByCommaText(kAccountColumns, linkName);
}

bool IsAccountLink(const std::string& linkName) {
  for (const char* name : kAccountLinks)
    if (Text::SameText(name, linkName)) return true;
  return false;
}

}  // namespace Uhandbookkinds

namespace {

// The text of a variant value ("" for null).
std::string TextOf(const Variant& value) {
  return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
}

// "a;b;" without its last ";".
std::string WithoutLastSemicolon(std::string text) {
  if (!text.empty() && text.back() == ';') text.pop_back();
  return text;
}

}  // namespace

// ---- TOrgLinkedFieldInfo -----------------------------------------------------------------------

void TOrgLinkedFieldInfo::SetContext(const Ref<IInterface>& context) {
  TLinkedFieldInfoEx::SetContext(context);
  collection_ = Uhandbookkinds::HandbookCollectionOf(context);
}

void TOrgLinkedFieldInfo::GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo& link,
                                                std::string& value) {
  if (!Text::SameText(link.ParamName, "INN") && !Text::SameText(link.ParamName, "KPP")) {
    TLinkedFieldInfoEx::GetParentValueByChild(dataSet, link, value);
    return;
  }
  const TFieldLinkInfo* inn = FindLinkByName("INN");
  if (!inn) throw EBaseException("TOrgLinkedFieldInfo.GetParentValueByChild: не найдено поле ИНН");
  // A whole number is looked up as a 64-bit integer: 1234567890.0 equals its floor and becomes the
  // integer 1234567890, which a 32-bit type could not hold for larger values of ten digits. A
  // number with a fraction stays a double.
  const double number = dataSet.FieldByName(inn->FieldName)->AsFloat();
  const Variant innValue =
      number == std::floor(number) ? Variant(static_cast<int64_t>(number)) : Variant(number);
  // The KPP narrows the search only when it is linked and filled; otherwise kpp stays empty and
  // the lookup goes by INN alone.
  std::string kpp;
  if (const TFieldLinkInfo* kppLink = FindLinkByName("KPP"))
    kpp = dataSet.FieldByName(kppLink->FieldName)->AsString();
  value.clear();
  // A standard exception from the lookup counts as "not found", as do a missing collection and a
  // null ID: value stays empty and the raise below reports them all alike. Errors from reading the
  // host fields above are outside the try and reach the caller unchanged.
  try {
    Ref<IHandbook> organizations = collection_ ? collection_->GetOrganizations() : nullptr;
    Variant id;
    const bool found =
        organizations &&
        (kpp.empty() ? organizations->Lookup({"INN"}, {innValue}, "ID", id)
                     : organizations->Lookup({"INN", "INN20"}, {innValue, Variant(kpp)}, "ID", id));
    if (found) value = TextOf(id);
  } catch (const std::exception&) {
    value.clear();
  }
  if (value.empty()) throw EBaseException("Организация с указанными атрибутами не существует");
}

void TOrgLinkedFieldInfo::InnerGetLinkedValue(const std::string& paramName,
                                              const std::string& parentValue, TStaticSet& dataSet,
                                              bool& found, std::string& value) {
  // Set before the early returns, so a missing handbook, record or value gives an empty text for a
  // link that still counts as found.
  found = true;
  value.clear();
  if (!collection_) return;
  if (!Uhandbookkinds::IsAccountLink(paramName)) {
    // INT64_MIN marks text that is not an integer, so an empty or non-numeric parent value ends
    // here with an empty result instead of a conversion error.
    const int64_t id = Text::StrToIntDef(Text::Trim(parentValue), INT64_MIN);
    if (id == INT64_MIN) return;
    Ref<IHandbook> organizations = collection_->GetOrganizations();
    if (!organizations) return;
    value = TextOf(organizations->ValueByID(id, Uhandbookkinds::OrganizationColumn(paramName)));
    return;
  }
  // Account links take their identifier from the "accref" field of the data set's current record,
  // not from parentValue. Without that link or with a null field there is no account to read.
  const TFieldLinkInfo* accRef = FindLinkByName("accref");
  TField* accField = accRef ? dataSet.FindField(accRef->FieldName) : nullptr;
  if (!accField || accField->IsNull()) return;
  Ref<IHandbook> accounts = collection_->GetAccounts();
  if (!accounts) return;
  Ref<TStaticSet> account =
      accounts->Select("(id = " + std::to_string(accField->AsInteger()) + ")");
  if (account->IsEmpty()) return;
  // Separates two cases: a column absent from the selected set raises, while a null in an existing
  // column reads as empty text.
  auto read = [&](TStaticSet& set, const std::string& column) {
    TField* field = set.FindField(column);
    if (!field)
      throw EBaseException("TOrgLinkedFieldInfo",
                           "поле \"" + column + "\" не найдено в справочнике счетов",
                           "InnerGetLinkedValue");
    return field->IsNull() ? std::string() : field->AsString();
  };
  // These two need one more step: the account's bank_ref gives the bank's id, and the column of
  // the bank record has the link's own name. An account without a bank leaves the value empty.
  if (Text::SameText(paramName, "cor") || Text::SameText(paramName, "mfo")) {
    TField* bankRef = account->FindField("bank_ref");
    if (!bankRef || bankRef->IsNull()) return;
    Ref<IHandbook> banks = collection_->GetBanks();
    if (!banks) return;
    Ref<TStaticSet> bank = banks->Select("(id = " + std::to_string(bankRef->AsInteger()) + ")");
    if (!bank->IsEmpty()) value = read(*bank, paramName);
    return;
  }
  value = read(*account, Uhandbookkinds::AccountColumn(paramName));
}

void TOrgLinkedFieldInfo::RefreshAllRecords(TStaticSet& dataSet) {
  Ref<IHandbook> organizations = collection_ ? collection_->GetOrganizations() : nullptr;
  TField* main = dataSet.FindField(FieldName);
  if (!organizations || !main) return;
  // The distinct identifiers of the set; only integers go into the selection text.
  std::set<int64_t> ids;
  // The identifiers are read straight from the record buffers, so collecting them does not step
  // the data set through its records.
  const TSector* column = main->Sector();
  for (TRecordBuffer record : dataSet.Relation().Records()) {
    if (column->BufIsNull(record)) continue;
    const int64_t id = Text::StrToIntDef(Text::Trim(column->GetBufString(record)), INT64_MIN);
    if (id != INT64_MIN) ids.insert(id);
  }
  // An empty list would make the condition "ID in ()", so a set with no usable identifier is left
  // as it is.
  if (ids.empty()) return;
  std::string list;
  // The set removes duplicates and sorts: identifiers 12, 7 and 12 give "7,12" and the selection
  // "ID in (7,12)".
  for (int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  Ref<TStaticSet> found = organizations->Select("ID in (" + list + ")");
  // The merge text starts with the key pair and gets one "host field=column" pair per link. With
  // main field ORG and link "KPP" on field ORG_KPP it ends as "keys=ORG;ORG=ID;ORG_KPP=INN20",
  // once the last semicolon is cut.
  std::string spec = "insert=false;default=false;keys=" + FieldName + ";" + FieldName + "=ID;";
  for (const auto& link : Links()) {
    const std::string source = Uhandbookkinds::OrganizationColumn(link->ParamName);
    // Account links have no column in the organizations handbook: they are read one by one.
    if (!found->FindField(source) || !dataSet.FindField(link->FieldName)) continue;
    spec += link->FieldName + "=" + source + ";";
  }
  dataSet.GroupData(*found, WithoutLastSemicolon(spec));
}

void TOrgLinkedFieldInfo::EditButtonClick(TStaticSet& dataSet, const std::string& fieldName, bool) {
  ChooseValue(dataSet, fieldName);
}

void TOrgLinkedFieldInfo::ChooseValue(TStaticSet& dataSet, const std::string& fieldName) {
  if (!collection_ || (!IsOwnField(fieldName) && !FindLinkByField(fieldName))) return;
  int property = 0;
  const std::string orgFilter =
      collection_->GetIntProperty(85, property) && property == 1 ? "Org_Type<>20600" : "";
  TField* main = dataSet.FieldByName(FieldName);
  const TFieldLinkInfo* accRef = FindLinkByName("AccRef");
  // Editing starts here, at the first write, so a cancelled choice does not put the data set into
  // edit mode.
  auto put = [&](const std::string& name, const Variant& value) {
    EnsureEditing(dataSet);
    dataSet.FieldByName(name)->SetValue(value);
  };
  const TFieldLinkInfo* link = FindLinkByField(fieldName);
  // Only these two links lead to choosing an account of the present organization; other account
  // links, such as "bank_name", go on to the general choice below.
  const bool accountField =
      link && (Text::SameText(link->ParamName, "acc") || Text::SameText(link->ParamName, "accref"));
  if (accountField && !main->IsNull()) {
    // An account of the organization already chosen; the organization follows the account.
    int64_t account = -1;
    // The choice is limited to accounts whose org_ref matches the main field: organization 7 gives
    // "(org_ref=7)".
    if (!collection_->ChooseAccount("(org_ref=" + std::to_string(main->AsInteger()) + ")", account))
      return;
    Ref<IHandbook> accounts = collection_->GetAccounts();
    const Variant organization =
        accounts ? accounts->ValueByID(account, "Org_ref") : Variant::Null();
    if (accRef) put(accRef->FieldName, Variant(account));
    put(FieldName, organization);
    if (const TFieldLinkInfo* orgRef = FindLinkByName("OrgRef"))
      put(orgRef->FieldName, organization);
    return;
  }
  if (accRef) {
    int64_t organization = -1, account = -1;
    if (!collection_->ChooseOrganizationAccount(orgFilter, {}, organization, account)) return;
    put(FieldName, Variant(organization));
    // An account of -1 means that an organization was chosen without one, so null is stored and an
    // account of the previous organization does not remain.
    put(accRef->FieldName, account == -1 ? Variant::Null() : Variant(account));
    return;
  }
  int64_t organization = -1;
  if (collection_->ChooseOrganization(orgFilter, organization))
    put(FieldName, Variant(organization));
}

// ---- TClsLinkedFieldInfo -----------------------------------------------------------------------

void TClsLinkedFieldInfo::SetContext(const Ref<IInterface>& context) {
  TLinkedFieldInfoEx::SetContext(context);
  collection_ = Uhandbookkinds::HandbookCollectionOf(context);
}

void TClsLinkedFieldInfo::EditButtonClick(TStaticSet& dataSet, const std::string& fieldName, bool) {
  ChooseValue(dataSet, fieldName);
}

void TClsLinkedFieldInfo::ChooseValue(TStaticSet& dataSet, const std::string& fieldName) {
  if (!collection_ || (!IsOwnField(fieldName) && !FindLinkByField(fieldName))) return;
  int64_t code = -1;
  if (!collection_->ChooseClassifier(clsName_, code)) return;
  EnsureEditing(dataSet);
  dataSet.FieldByName(FieldName)->SetValue(Variant(code));
}

void TClsLinkedFieldInfo::SetParam(const std::string& name, const Variant& value) {
  // The base class receives every parameter, "ClsName" included, before the name is kept here. A
  // null value makes the name empty.
  TLinkedFieldInfoEx::SetParam(name, value);
  if (Text::SameText(name, "ClsName")) clsName_ = TextOf(value);
}

void TClsLinkedFieldInfo::MapColumnName(const std::string& name, std::string& result) {
  result = name;
}

// The translated name is used as the table name in RefreshAllRecords, whereas the collection is
// asked for the stored name. For example, "FinTypeCls" is looked up in the collection as it is but
// queried as table "FinType"; a name without a pair stays unchanged.
void TClsLinkedFieldInfo::GetClassifierName(std::string& name) const {
  name = clsName_;
  for (const auto& [stored, classifier] : Uhandbookkinds::kClassifierNames)
    if (Text::SameText(stored, clsName_)) name = classifier;
}

// A missing collection gives nil, but a collection without this classifier raises, so callers must
// allow for both outcomes.
Ref<IHandbook> TClsLinkedFieldInfo::Classifier() {
  if (!collection_) return nullptr;
  Ref<IHandbook> classifier = collection_->GetHandbook(clsName_);
  if (!classifier)
    throw EBaseException(ClassName(), "Классификатор " + clsName_ + " не найден", "Classifier");
  return classifier;
}

void TClsLinkedFieldInfo::PrepareRecord(const std::string& mainText) {
  // Reset first, so that empty text, an unknown code or a conversion error cannot leave the
  // previous record's code in effect.
  currentCode_ = -1;
  const std::string text = Text::Trim(mainText);
  if (text.empty()) return;
  const int64_t code = Text::StrToInt(text);
  Ref<IHandbook> classifier = Classifier();
  if (classifier && classifier->CodeExists(code)) currentCode_ = code;
}

void TClsLinkedFieldInfo::Disable(const std::string& parentValue) {
  // Prepared first: a text that is no integer raises before the field counts as disabled.
  PrepareRecord(parentValue);
  TLinkedFieldInfoEx::Disable(parentValue);
}

// Ignores the parent text and reads the record chosen by the last PrepareRecord, so Disable must
// have run for the current main value. Otherwise the result belongs to an earlier record or is
// empty.
void TClsLinkedFieldInfo::InnerGetLinkedValue(const std::string& paramName, const std::string&,
                                              TStaticSet&, bool& found, std::string& value) {
  found = true;
  value.clear();
  if (currentCode_ == -1) return;
  std::string column;
  MapColumnName(paramName, column);
  value = TextOf(Classifier()->ValueByID(currentCode_, column));
}

void TClsLinkedFieldInfo::RefreshAllRecords(TStaticSet& dataSet) {
  // This route needs the query manager rather than the handbook collection.
  if (!QueryManager || Links().empty() || !dataSet.FindField(FieldName)) return;
  std::string columns;
  std::string spec = "insert=false;default=false;keys=" + FieldName + ";" + FieldName + "=ID;";
  for (const auto& link : Links()) {
    // Each column is selected under the link name as its alias, so the merge text can refer to
    // link names whatever MapColumnName returns. Link "Name" on field FIN_NAME adds "Name Name" to
    // the select list and "FIN_NAME=Name" to the merge.
    std::string column = link->ParamName;
    if (InWorkplace) MapColumnName(link->ParamName, column);
    // Names from the metadata go into the text only when they are identifiers.
    columns += (columns.empty() ? "" : ",") + Usqlscript::CheckIdentifier(column) + " " +
               Usqlscript::CheckIdentifier(link->ParamName);
    spec += link->FieldName + "=" + link->ParamName + ";";
  }
  std::string table;
  GetClassifierName(table);
  // The query has no condition, so it reads the whole classifier table, unlike the organization
  // refresh, which selects by identifier.
  Ref<TStaticSet> rows = QueryManager->OpenQuery("select ID," + columns + " from " +
                                                 Usqlscript::CheckIdentifier(table));
  dataSet.GroupData(*rows, WithoutLastSemicolon(spec));
}

bool TClsLinkedFieldInfo::ValidateParentField(TStaticSet& dataSet, std::string& message) {
  // This test must come before Classifier(), which returns nil without a collection and is
  // dereferenced below.
  if (!collection_) return true;
  TField* main = dataSet.FindField(FieldName);
  if (!main || main->IsNull()) return true;
  // A classifier name unknown to the collection raises here; the message and the false result are
  // kept for a code that the classifier lacks.
  if (Classifier()->CodeExists(main->AsInteger())) return true;
  message = "Неверное значение классификатора. Поле: " + main->DisplayLabel();
  return false;
}

// ---- TKDLinkedFieldInfo ------------------------------------------------------------------------

namespace {
std::string IncomeCodeText(const std::string& text) {
  return Clsmasks::FormatClsStr(text, Clsmasks::GetEditMask(9), false);
}
}  // namespace

void TKDLinkedFieldInfo::InnerGetLinkedValue(const std::string& paramName,
                                             const std::string& parentValue, TStaticSet& dataSet,
                                             bool& found, std::string& value) {
  TClsLinkedFieldInfo::InnerGetLinkedValue(paramName, parentValue, dataSet, found, value);
  // The link name is compared with exact case here. An empty value is not formatted, so a record
  // without a code stays blank.
  if (paramName == "KDValue" && !value.empty()) value = IncomeCodeText(value);
}

void TKDLinkedFieldInfo::RefreshAllRecords(TStaticSet& dataSet) {
  // The merge must come first, since it brings in the values that the loop below formats.
  TClsLinkedFieldInfo::RefreshAllRecords(dataSet);
  const TFieldLinkInfo* link = FindLinkByName("KDValue");
  TField* field = link ? dataSet.FindField(link->FieldName) : nullptr;
  if (!field) return;
  // The loop moves the data set's current record and finishes at the end of the set, so a caller
  // that needs its position must restore it.
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    if (field->IsNull()) continue;
    const std::string formatted = IncomeCodeText(field->AsString());
    // Values that formatting does not change skip the edit and post altogether.
    if (formatted == field->AsString()) continue;
    // The status is read before Edit because posting would otherwise mark the record as changed.
    // Only a record that was unmodified gets its status back; an inserted or modified one is not
    // reset.
    const TUpdateStatus status = dataSet.UpdateStatus();
    dataSet.Edit();
    field->SetAsString(formatted);
    dataSet.Post();
    if (status == usUnmodified) dataSet.SetUpdateStatus(usUnmodified);
  }
}

// ---- the table of reference kinds --------------------------------------------------------------

namespace Uhandbookkinds {

const THandlerInfo* HandlerTable() {
  // The table is static, so the returned pointer stays valid after the call. "FacialAcc" and
  // "LayerData" share one class and differ by name and caption.
  static const THandlerInfo table[] = {
      {"Organization", "\"Организация\"", TOrgLinkedFieldInfo::StaticClass()},
      {"FacialAcc", "\"Лицевой счет\"", TLayerHandbookObject::StaticClass()},
      {"Cls", "\"Классификатор\"", TClsLinkedFieldInfo::StaticClass()},
      {"LayerData", "\"Данные слоя\"", TLayerHandbookObject::StaticClass()},
      {"KD", "\"Код дохода\"", TKDLinkedFieldInfo::StaticClass()},
      {"ClsTree", "\"Дерево БК\"", TClsTreeHandbookObject::StaticClass()},
  };
  return table;
}

int HandlerTableHigh() {
  // This is the last index, not the number of entries: six rows run from 0 to 5. It must change
  // whenever a row is added or removed, as nothing derives it from the table.
  return 5;
}

}  // namespace Uhandbookkinds
