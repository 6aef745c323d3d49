// The reference kinds over a host handbook collection held in memory: organizations with their
// accounts and banks, classifiers, income codes; and the kinds table the factory learns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handbooks/ClsTreeHandbookObject.h"
#include "handbooks/HandbookLinkedKinds.h"
#include "handbooks/HandbookRegistration.h"
#include "handbooks/LayerHandbookObject.h"
#include "layer-model/LinkedFieldInfoFactory.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Field.h"

namespace {

//! A data set of the columns (name, type) and rows.
Ref<TStaticSet> Rows(const std::vector<std::pair<std::string, TFieldType>>& columns,
                     const std::vector<std::vector<Variant>>& rows) {
  // The columns are created before the set is opened, and the values of a row are written by
  // position, so each row must list them in the order of the columns. A row shorter than the
  // column list leaves its last fields as Append made them.
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  for (const auto& [name, type] : columns) set->CreateField(name, type, 50);
  set->Open();
  for (const auto& row : rows) {
    set->Append();
    for (size_t i = 0; i < row.size(); ++i) set->Fields(static_cast<int>(i))->SetValue(row[i]);
    set->Post();
  }
  return set;
}

// The text goes through std::string, so that the Variant is built from a string and not from a
// character pointer.
Variant S(const char* text) {
  return Variant(std::string(text));
}

//! Organizations 1 and 2 (sharing an INN), account 10 of organization 1 at bank 100, and the
//! classifier "FinSourceCls".
Ref<THandBookCollection> Collection() {
  // Organization 3 has an INN of its own, 7702. Organizations 1 and 2 can be told apart only by
  // INN20 (770101 and 770102), which the search by INN and KPP relies on.
  Ref<THandBookCollection> collection = MakeRef<THandBookCollection>();
  collection->AddHandbook(
      "Organizations", MakeRef<THandbook>(Rows(
                           {{"ID", ftInteger},
                            {"INN", ftString},
                            {"INN20", ftString},
                            {"NAME", ftString},
                            {"ShortName", ftString},
                            {"CITY", ftString}},
                           {{Variant(1), S("7701"), S("770101"), S("Альфа"), S("А"), S("Тула")},
                            {Variant(2), S("7701"), S("770102"), S("Бета"), S("Б"), S("Орёл")},
                            {Variant(3), S("7702"), S("770201"), S("Гамма"), S("Г"), S("Омск")}})));
  // Account 10 leads to bank 100 through bank_ref, while account 11 has a null there and so stands
  // for an account without a bank. There is deliberately no column BankDepNumber: the first test
  // asks for it to get the error.
  collection->AddHandbook(
      "Accounts",
      MakeRef<THandbook>(Rows(
          {{"ID", ftInteger}, {"Acc", ftString}, {"BankName", ftString}, {"bank_ref", ftInteger}},
          {{Variant(10), S("40702810"), S("Первый банк"), Variant(100)},
           {Variant(11), S("40702811"), S("Без банка"), Variant::Null()}})));
  collection->AddHandbook(
      "Banks", MakeRef<THandbook>(Rows({{"ID", ftInteger}, {"cor", ftString}, {"mfo", ftString}},
                                       {{Variant(100), S("30101810"), S("044525")}})));
  // The handbook is registered under the stored name "FinSourceCls", not under "NotifyTypes", the
  // name GetClassifierName gives for it. Record 5 has eight digits for the mask test, and record 6
  // has a null code, so it exists but has nothing to show.
  collection->AddHandbook(
      "FinSourceCls",
      MakeRef<THandbook>(Rows(
          {{"ID", ftInteger}, {"Name", ftString}, {"KDValue", ftString}},
          {{Variant(5), S("Бюджет"), S("10203456")}, {Variant(6), S("Гранты"), Variant::Null()}})));
  return collection;
}

//! A host record with the organization fields.
Ref<TStaticSet> OrgHost() {
  // The set comes back with an appended record that is not yet posted, so a test can write its
  // fields at once. A test that needs rows of its own has to cancel that record first.
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  for (const char* name : {"Org", "AccRef"}) set->CreateField(name, ftInteger);
  for (const char* name : {"OrgINN", "OrgKPP", "OrgName", "OrgShort", "AccNumber", "Cor", "City"})
    set->CreateField(name, ftString, 50);
  set->Open();
  set->Append();
  return set;
}

// Each link gives the handbook's name for a value first and the host field that receives it
// second. The context may be the collection itself or an object that provides it.
Ref<TOrgLinkedFieldInfo> OrgInfo(const Ref<IInterface>& context) {
  Ref<TOrgLinkedFieldInfo> info = MakeRef<TOrgLinkedFieldInfo>();
  info->FieldName = "Org";
  // Only INN and KPP are triggers. They are the fields from which the organization is searched;
  // the links without the flag are filled from the organization already chosen.
  info->AddLink("INN", "OrgINN", lfTrigger);
  info->AddLink("KPP", "OrgKPP", lfTrigger);
  info->AddLink("NAME", "OrgName", 0);
  info->AddLink("Org_ShortName", "OrgShort", 0);
  info->AddLink("accref", "AccRef", 0);
  info->AddLink("acc", "AccNumber", 0);
  info->AddLink("cor", "Cor", 0);
  info->AddLink("CITY", "City", 0);
  info->SetContext(context);
  return info;
}

// Turns the two output parameters of GetLinkedValue into a return value and an optional flag. Both
// start empty and false, so a true flag was set by the call itself.
std::string Linked(TLinkedFieldInfo& info, TStaticSet& set, const std::string& param,
                   const std::string& parent, bool* found = nullptr) {
  bool was = false;
  std::string value;
  info.GetLinkedValue(param, parent, set, was, value);
  if (found) *found = was;
  return value;
}

//! A context that offers the collection on request, as the host object does.
class TProvider : public TBaseObject, public virtual IInterfaceProvider {
 public:
  explicit TProvider(Ref<IInterface> collection) : collection_(std::move(collection)) {}
  // Only the identifier of the collection is answered; a request for any other interface gets
  // null.
  Ref<IInterface> ProvideInterface(const TGUID& iid) override {
    return iid == IHandBookCollection::IID ? collection_ : nullptr;
  }

 private:
  Ref<IInterface> collection_;
};

// The collection is reached through a provider here, while the other organization tests pass it
// directly as the context, so both ways of finding it are exercised.
TEST(HandbookKindsTest, OrganizationLinksReadTheirColumnsAccountsAndBanks) {
  Ref<TStaticSet> host = OrgHost();
  Ref<TOrgLinkedFieldInfo> info =
      OrgInfo(Ref<IInterface>(MakeRef<TProvider>(Ref<IInterface>(Collection()))));
  ASSERT_TRUE(info->Collection());
  // The account and bank values follow AccRef of the host record and not the parent value. For
  // "cor" the path is account 10, its bank_ref 100, then the bank with ID 100, whose cor is
  // 30101810.
  host->FieldByName("AccRef")->SetAsInteger(10);
  struct {
    const char* Param;
    const char* Parent;
    const char* Value;
  } cases[] = {
      {"KPP", "2", "770102"},  // KPP reads INN20
      {"ORGREF", "2", "2"},    // ORGREF reads ID
      {"NAME", "1", "Альфа"},   {"Org_ShortName", "3", "Г"},
      {"CITY", "3", "Омск"},  // outside the list: the column of that name
      {"NAME", "один", ""},   // no integer: no value
      {"acc", "1", "40702810"}, {"bank_name", "1", "Первый банк"},
      {"cor", "1", "30101810"}, {"mfo", "1", "044525"},
  };
  for (const auto& c : cases) {
    // The flag is reset for every case and is expected to be true even for the parent "один",
    // whose value is empty. It tells that the parameter was answered, not that a value was found.
    bool found = false;
    EXPECT_EQ(Linked(*info, *host, c.Param, c.Parent, &found), c.Value) << c.Param;
    EXPECT_TRUE(found) << c.Param;
  }
  // An account without a bank has no bank values; an account column the handbook lacks raises.
  host->FieldByName("AccRef")->SetAsInteger(11);
  EXPECT_EQ(Linked(*info, *host, "cor", "1"), "");
  try {
    // Account 11 is still selected and its record exists, so the error can only come from the
    // missing column.
    Linked(*info, *host, "BankDepNumber", "1");
    FAIL() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("поле \"BankDepNumber\" не найдено в справочнике счетов"),
              std::string::npos)
        << e.what();
  }
  // With no account chosen the account number is empty, although organization 1 is still passed as
  // the parent.
  host->FieldByName("AccRef")->Clear();
  EXPECT_EQ(Linked(*info, *host, "acc", "1"), "");
}

// This is the direction from child to parent: the text of a linked field is in the host record,
// and the ID of the organization comes back as text in the output parameter.
TEST(HandbookKindsTest, InnAndKppFindTheOrganization) {
  Ref<TStaticSet> host = OrgHost();
  Ref<TOrgLinkedFieldInfo> info = OrgInfo(Ref<IInterface>(Collection()));
  const TFieldLinkInfo& inn = *info->FindLinkByName("INN");
  const TFieldLinkInfo& name = *info->FindLinkByName("NAME");
  std::string value;
  host->FieldByName("Org")->SetAsInteger(3);
  info->GetParentValueByChild(*host, name, value);
  EXPECT_EQ(value, "3");  // other links: the main field's text

  // INN 7701 fits organizations 1 and 2, and KPP 770102, compared with INN20, leaves organization
  // 2. Org still holds 3, so the answer "2" comes from the search and not from the main field.
  host->FieldByName("OrgINN")->SetAsString("7701");
  host->FieldByName("OrgKPP")->SetAsString("770102");
  info->GetParentValueByChild(*host, inn, value);
  EXPECT_EQ(value, "2");
  // An empty KPP does not narrow the search: INN 7702 alone is enough, since only organization 3
  // has it.
  host->FieldByName("OrgKPP")->Clear();
  host->FieldByName("OrgINN")->SetAsString("7702");
  info->GetParentValueByChild(*host, inn, value);
  EXPECT_EQ(value, "3");
  host->FieldByName("OrgINN")->SetAsString("9999");
  EXPECT_THROW(
      {
        try {
          info->GetParentValueByChild(*host, inn, value);
        } catch (const EBaseException& e) {
          // The text is checked here and the exception is thrown on, because EXPECT_THROW outside
          // has to see it to check its type.
          EXPECT_STREQ(e.what(), "Организация с указанными атрибутами не существует");
          throw;
        }
      },
      EBaseException);

  // Without a link for INN the search has nothing to start from. This object has no context
  // either, so the error is raised without a collection being needed.
  Ref<TOrgLinkedFieldInfo> noInn = MakeRef<TOrgLinkedFieldInfo>();
  noInn->FieldName = "Org";
  noInn->AddLink("KPP", "OrgKPP", lfTrigger);
  try {
    noInn->GetParentValueByChild(*host, *noInn->FindLinkByName("KPP"), value);
    FAIL() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TOrgLinkedFieldInfo.GetParentValueByChild: не найдено поле ИНН");
  }
}

TEST(HandbookKindsTest, OrganizationValuesOfAWholeSetComeInOneMerge) {
  Ref<TStaticSet> host = OrgHost();
  // Drops the unposted record that OrgHost leaves, so that the set holds just the four rows added
  // below.
  host->Cancel();
  // The repeated 2 checks that one organization can fill several host rows, and the null checks
  // that a row without an organization stays empty and does not shift the rows after it.
  for (Variant org : {Variant(2), Variant(3), Variant::Null(), Variant(2)}) {
    host->Append();
    host->FieldByName("Org")->SetValue(org);
    host->Post();
  }
  Ref<TOrgLinkedFieldInfo> info = OrgInfo(Ref<IInterface>(Collection()));
  // One call fills the links of all the rows, without the test moving through the set or asking
  // for single values.
  info->RefreshAllRecords(*host);
  std::vector<std::string> names, shorts, kpps;
  for (host->First(); !host->Eof(); host->Next()) {
    names.push_back(host->FieldByName("OrgName")->AsString());
    shorts.push_back(host->FieldByName("OrgShort")->AsString());
    kpps.push_back(host->FieldByName("OrgKPP")->AsString());
  }
  // The host rows keep their order 2, 3, null, 2. The KPP values come from INN20 here as well,
  // just as in the lookup of a single value.
  EXPECT_EQ(names, (std::vector<std::string>{"Бета", "Гамма", "", "Бета"}));
  EXPECT_EQ(shorts, (std::vector<std::string>{"Б", "Г", "", "Б"}));
  EXPECT_EQ(kpps, (std::vector<std::string>{"770102", "770201", "", "770102"}));
}

// The object is made by the caller, so a descendant such as TKDLinkedFieldInfo gets the same links
// and parameters. A null context is allowed and gives an object without a collection.
Ref<TClsLinkedFieldInfo> ClsInfo(Ref<TClsLinkedFieldInfo> info, const Ref<IInterface>& context) {
  info->FieldName = "Source";
  info->SetParam("ClsName", Variant(std::string("FinSourceCls")));
  info->AddLink("Name", "SourceName", 0);
  info->AddLink("KDValue", "SourceCode", 0);
  info->SetContext(context);
  return info;
}

Ref<TStaticSet> ClsHost() {
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  // The label matters to the validation test: the message names the field by it, not by "Source".
  set->CreateField("Source", ftInteger)->SetDisplayLabel("Источник");
  set->CreateField("SourceName", ftString, 50);
  set->CreateField("SourceCode", ftString, 50);
  set->Open();
  set->Append();
  return set;
}

// The seventh case, KBK, has no translation and comes back unchanged. The lower-case "fintypecls"
// is translated like the others, and ClsName keeps the stored spelling after the translation.
TEST(HandbookKindsTest, ClassifierNamesTranslateSixStoredNames) {
  struct {
    const char* Stored;
    const char* Classifier;
  } cases[] = {{"FacialAccCls", "FacialAcc_Cls"},
               {"fintypecls", "FinType"},
               {"MeansTypeCls", "MeansType"},
               {"FactCls", "Fact"},
               {"FinSourceCls", "NotifyTypes"},
               {"SubKESR", "KESRSubCode"},
               {"KBK", "KBK"}};
  for (const auto& c : cases) {
    TClsLinkedFieldInfo info;
    // The parameter name is in lower case here and in mixed case in ClsInfo; both set the same
    // value.
    info.SetParam("clsname", Variant(std::string(c.Stored)));
    std::string name;
    info.GetClassifierName(name);
    EXPECT_EQ(name, c.Classifier) << c.Stored;
    EXPECT_EQ(info.ClsName(), c.Stored);
  }
}

TEST(HandbookKindsTest, ClassifierLinksReadTheRecordOfTheMainField) {
  Ref<TStaticSet> host = ClsHost();
  Ref<TClsLinkedFieldInfo> info =
      ClsInfo(MakeRef<TClsLinkedFieldInfo>(), Ref<IInterface>(Collection()));
  EXPECT_EQ(Linked(*info, *host, "Name", "5"), "Бюджет");
  // CurrentCode follows the last lookup: 5 after a record was found, and -1 after the unknown code
  // 77 below.
  EXPECT_EQ(info->CurrentCode(), 5);
  EXPECT_EQ(Linked(*info, *host, "KDValue", "5"), "10203456");  // no mask for plain classifiers
  EXPECT_EQ(Linked(*info, *host, "Name", "77"), "");            // no such code
  EXPECT_EQ(info->CurrentCode(), -1);
  bool found = false;
  EXPECT_EQ(Linked(*info, *host, "Name", "", &found), "");  // an empty main field
  EXPECT_TRUE(found);
  // A main field that is not a number raises here, unlike the organization kind, which answers
  // such a parent with an empty value. The failed lookup must not leave the object disabled.
  EXPECT_ANY_THROW(Linked(*info, *host, "Name", "пять"));
  EXPECT_FALSE(info->Disabled);

  // The reverse direction over the record fills the links.
  host->FieldByName("Source")->SetAsInteger(5);
  // The parent value is now taken from Source in the host record, and the result is written into
  // the linked fields instead of being returned.
  info->RefreshLinkedValues(*host);
  EXPECT_EQ(host->FieldByName("SourceName")->AsString(), "Бюджет");
}

TEST(HandbookKindsTest, ClassifierValidationNeedsAKnownCode) {
  Ref<TStaticSet> host = ClsHost();
  Ref<TClsLinkedFieldInfo> info =
      ClsInfo(MakeRef<TClsLinkedFieldInfo>(), Ref<IInterface>(Collection()));
  std::string message;
  // Record 6 has a null KDValue and is still valid: what counts is that the code exists, not that
  // its columns are filled.
  host->FieldByName("Source")->SetAsInteger(6);
  EXPECT_TRUE(info->ValidateParentField(*host, message));
  host->FieldByName("Source")->SetAsInteger(77);
  EXPECT_FALSE(info->ValidateParentField(*host, message));
  EXPECT_EQ(message, "Неверное значение классификатора. Поле: Источник");
  // An empty field is accepted, since no code was chosen that could be wrong.
  host->FieldByName("Source")->Clear();
  EXPECT_TRUE(info->ValidateParentField(*host, message));
  // Without a collection the value is not checked.
  Ref<TClsLinkedFieldInfo> alone = ClsInfo(MakeRef<TClsLinkedFieldInfo>(), nullptr);
  host->FieldByName("Source")->SetAsInteger(77);
  EXPECT_TRUE(alone->ValidateParentField(*host, message));
  // Without a collection a lookup gives an empty value and does not raise.
  EXPECT_EQ(Linked(*alone, *host, "Name", "5"), "");
}

TEST(HandbookKindsTest, AnIncomeCodeIsShownThroughMaskNine) {
  // The masks are shared by the whole program, so the old mask 9 is kept here and put back at the
  // end for the tests that follow.
  const std::string saved = Clsmasks::GetEditMask(9);
  Clsmasks::SetEditMask(9, "999.99.999");
  Ref<TStaticSet> host = ClsHost();
  // ClsInfo returns the base type, so the cast recovers the descendant. The temporary reference
  // lives to the end of the statement, by which time the new one holds the object.
  Ref<TKDLinkedFieldInfo> info = Ref<TKDLinkedFieldInfo>(dynamic_cast<TKDLinkedFieldInfo*>(
      ClsInfo(Ref<TClsLinkedFieldInfo>(MakeRef<TKDLinkedFieldInfo>()),
              Ref<IInterface>(Collection()))
          .get()));
  // The mask takes the digits of 10203456 from the left: three, two and three of them give
  // 102.03.456. The name is not masked, and a null code stays empty instead of showing the bare
  // points of the mask.
  EXPECT_EQ(Linked(*info, *host, "KDValue", "5"), "102.03.456");
  EXPECT_EQ(Linked(*info, *host, "Name", "5"), "Бюджет");
  EXPECT_EQ(Linked(*info, *host, "KDValue", "6"), "");
  Clsmasks::SetEditMask(9, saved);
}

TEST(HandbookKindsTest, TheStartUpTeachesTheFactoryTheSixKinds) {
  // The kinds are registered before the factory is created, so the factory below can be expected
  // to know them.
  Uhandbookkinds::RegisterHandbookLinkedFieldKinds();
  TLinkedFieldInfoFactory factory = Ulinkedfields::CreateLinkedFieldInfoFactory();
  struct {
    const char* Kind;
    const char* Class;
  } cases[] = {{"Organization", "TOrgLinkedFieldInfo"},
               {"FacialAcc", "TLayerHandbookObject"},
               {"cls", "TClsLinkedFieldInfo"},
               {"LayerData", "TLayerHandbookObject"},
               {"KD", "TKDLinkedFieldInfo"},
               {"ClsTree", "TClsTreeHandbookObject"},
               {"Sum", "TSumFieldsLinkedInfo"}};
  // Sum is not in the handbook table checked below, so the factory knows other kinds besides the
  // six. The lower-case "cls" finds the kind the table lists as "Cls".
  for (const auto& c : cases) {
    Ref<TLinkedFieldInfo> info = factory.CreateInfo(c.Kind);
    ASSERT_TRUE(info) << c.Kind;
    EXPECT_EQ(info->ClassName(), c.Class);
  }
  EXPECT_TRUE(Supports<ILayerHandbookObject>(factory.CreateInfo("LayerData")));
  EXPECT_TRUE(Supports<ILayerDataLinkedInfo>(factory.CreateInfo("ClsTree")));

  // The table is a plain array, so its upper bound has to be passed with it to each function that
  // reads it.
  const THandlerInfo* table = Uhandbookkinds::HandlerTable();
  const int high = Uhandbookkinds::HandlerTableHigh();
  EXPECT_EQ(HandlerInfosToCommaText(table, high, false),
            "Organization,FacialAcc,Cls,LayerData,KD,ClsTree");
  EXPECT_EQ(HandlerCaptionByName(table, high, "KD"), "Код дохода");
  EXPECT_EQ(HandlerCaptionByName(table, high, "FacialAcc"), "Лицевой счет");

  Ref<IDynamicObjectFactory> kinds = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uhandbookkinds::kLinkedFieldKindsName));
  ASSERT_TRUE(kinds);
  // Each name in the registration list must also be found among the children of the global object
  // factory, so that the list and the registry agree.
  for (const TRegisteredName& name : Uhandbookkinds::HandbookLinkedFieldKindsNames())
    EXPECT_TRUE(kinds->FindChild(name.Name)) << name.Name;
}

}  // namespace
