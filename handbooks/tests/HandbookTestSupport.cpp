/*
 * Fills the test database with the layers the reference-book tests read and gives the fixture its
 * helpers for acting as a user and opening layers. The layers are declared once and kept for later
 * tests, guarded by static flags, while the project services and the current user are set again
 * for every test. The order matters: the general declaration stores the ID of the user-rights
 * layer and the IDs of the users, the classifier tree then adds its own rights rows to that layer,
 * and only after that does the fixture choose a user. Tests then open layers through the manager
 * and attach a reference-book object to a host record.
 */
#include "handbooks/tests/HandbookTestSupport.h"

#include <map>

#include "handbooks/ClsTreeHandbookObject.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/Field.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/UserDef.h"

namespace {
//! The layer of users' rights, once declared.
int& UserRightsLayer() {
  // Zero until Declare stores the real ID. DeclareClsTree adds rows to this layer, so it must run
  // after Declare.
  static int id = 0;
  return id;
}
}  // namespace

namespace Uhandbooktest {
// Gives the date as an integer, the form in which the validity columns are stored. Rows built on
// it stay on the boundary of their validity window on whatever day the tests run.
int Today() {
  return Vmdateutils::DateEx();
}

// The first call declares the layers and later calls only return the same IDs, so the reference
// stays valid for the whole run. The user-rights layer must already exist, because the last two
// rows go into it.
const TClsTreeIds& DeclareClsTree(TMetadataBuilder& b, TQueryManager& database) {
  static TClsTreeIds ids;
  static bool declared = false;
  if (declared) return ids;
  declared = true;
  auto text = [](const char* value) { return Variant(std::string(value)); };
  // The tree: two levels (labels "Раздел", "Статья"), a hidden key-role field, the names.
  const int tree = b.AddSystemLayer(Uclstree::kTreeAlias, "Дерево БК");
  b.AddField(tree, FieldSpec("ID", "ID", 1, 0));
  b.AddField(tree, FieldSpec("LayerRef", "LayerRef", 1, 0));
  // The field name is the short "Р" and the label is "Раздел". The list of levels further down
  // refers to the label, so the two must be changed together.
  TFieldSpec section = FieldSpec("Р", "INTFIELD00", 1, 1);
  section.DisplayLabel = "Раздел";
  section.Mask = "99";
  b.AddField(tree, section);
  TFieldSpec article = FieldSpec("С", "INTFIELD01", 1, 1);
  article.DisplayLabel = "Статья";
  article.Mask = "999";
  b.AddField(tree, article);
  // This field is missing from the list of levels, which is what makes it hidden. Its default is
  // 0, and every row of the tree stores 0 in it.
  TFieldSpec hiddenField = FieldSpec("Скрытое", "INTFIELD02", 1, 1);
  hiddenField.DefaultValue = "0";
  b.AddField(tree, hiddenField);
  b.AddField(tree, FieldSpec("ИмяР", "STRFIELD00", 3, 2));
  b.AddField(tree, FieldSpec("ИмяС", "STRFIELD01", 3, 2));
  // The names of the levels by the second formula alone, as the tree's metadata keeps them.
  const int nameId = b.AddField(tree, FieldSpec("_Name", "STRFIELD02", 3, 2));
  {
    TSqlParams params;
    params.SetParam("ID", Variant(nameId));
    // The update clears the first formula and leaves only the second, which pairs each level field
    // with the field holding its name: @Р with @ИмяР and @С with @ИмяС.
    database.ExecQuery(
        "update LayerFields set Formula1 = null, Formula2 = '@Р=@ИмяР;@С=@ИмяС' where ID = @ID",
        params);
  }
  // A section is a row whose article is 0 and whose article name is blank. The shown name is
  // passed in by hand: for a section it is the section's name, for an article the article's own,
  // so row (1, 101) shows "Управление".
  auto row = [&](int section, int article, const char* sectionName, const char* articleName,
                 const char* shown) {
    return b.AddRow(tree, {{"INTFIELD00", Variant(section)},
                           {"INTFIELD01", Variant(article)},
                           {"INTFIELD02", Variant(0)},
                           {"STRFIELD00", text(sectionName)},
                           {"STRFIELD01", text(articleName)},
                           {"STRFIELD02", text(shown)}});
  };
  ids.Section1 = row(1, 0, "Общие вопросы", "", "Общие вопросы");
  ids.Article101 = row(1, 101, "Общие вопросы", "Управление", "Управление");
  ids.Section2 = row(2, 0, "Оборона", "", "Оборона");
  ids.Article201 = row(2, 201, "Оборона", "Армия", "Армия");

  const int levels = b.AddSystemLayer(Uclstree::kFieldListAlias, "Уровни");
  b.AddField(levels, FieldSpec("ID", "ID", 1, 0));
  b.AddField(levels, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(levels, FieldSpec("ИмяПоля", "STRFIELD00", 3, 1));
  b.AddField(levels, FieldSpec("Порядок", "INTFIELD00", 1, 2));
  // The levels are stored in reverse order, and "статья" is in lower case although the label is
  // "Статья". The right order comes only from Порядок (Раздел 1, Статья 2), and the label is
  // matched only if case is ignored.
  b.AddRow(levels, {{"STRFIELD00", text("статья")}, {"INTFIELD00", Variant(2)}});
  b.AddRow(levels, {{"STRFIELD00", text("Раздел")}, {"INTFIELD00", Variant(1)}});

  const int bindings = b.AddSystemLayer(Uclstree::kBindingAlias, "Привязка БК");
  b.AddField(bindings, FieldSpec("ID", "ID", 1, 0));
  b.AddField(bindings, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(bindings, FieldSpec("ЛицевойСчет", "INTFIELD00", 1, 1));
  b.AddField(bindings, FieldSpec("БК", "INTFIELD01", 1, 1));
  // БК holds the ID of a tree record, so the tree rows must be added first. Account 101 has two
  // articles of different sections, account 102 has a section row, and Section2 itself is bound to
  // no account.
  for (const auto& [account, record] : std::vector<std::pair<int, int>>{
           {101, ids.Article101}, {101, ids.Article201}, {102, ids.Section1}})
    b.AddRow(bindings, {{"INTFIELD00", Variant(account)}, {"INTFIELD01", Variant(record)}});

  const int host = b.AddLayer(kTreeHost, "Документы с БК");
  b.AddField(host, FieldSpec("ID", "ID", 1, 0));
  b.AddField(host, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(host, FieldSpec("БК_Р", "INTFIELD00", 1, 2));
  b.AddField(host, FieldSpec("БК_С", "INTFIELD01", 1, 2));
  b.AddField(host, FieldSpec("БК_Скрытое", "INTFIELD02", 1, 2));
  b.AddField(host, FieldSpec("Счет", "INTFIELD03", 1, 2));
  TFieldSpec chosen = FieldSpec("БК", "INTFIELD04", 1, 2);
  // After the alias of the tree come pairs of a host field and the field it answers to. БК_Р and
  // БК_С match level fields of the tree, while Счет matches ЛицевойСчет, which belongs to the
  // binding layer.
  chosen.Formula = std::string("@") + Uclstree::kTreeAlias + ";БК_Р=Р,БК_С=С,Счет=ЛицевойСчет";
  const int chosenId = b.AddField(host, chosen);
  TSqlParams params;
  params.SetParam("ID", Variant(chosenId));
  // The handler is written straight into the metadata; "ClsTree" is the name under which the kind
  // is registered with the factory.
  database.ExecQuery("update LayerFields set HandlerName = 'ClsTree' where ID = @ID", params);
  // petrov may use the records bound to accounts 101 and 102; ivanov's row restricts nothing
  // (it keeps the bindings visible to him: a protected layer shows nothing to a user no rights
  // row speaks of).
  b.AddRow(UserRightsLayer(), {{"STRFIELD00", text(Uclstree::kBindingAlias)},
                               {"STRFIELD01", text("ivanov")},
                               {"INTFIELD00", Variant(2)},
                               {"INTFIELD01", Variant(2)},
                               {"INTFIELD02", Variant(2)},
                               {"STRFIELD02", Variant::Null()}});
  // The filter is on the binding layer's own field. It lets through all three bindings, so petrov
  // reaches Article101, Article201 and Section1, but not Section2, to which no binding refers.
  b.AddRow(UserRightsLayer(), {{"STRFIELD00", text(Uclstree::kBindingAlias)},
                               {"STRFIELD01", text("petrov")},
                               {"INTFIELD00", Variant(1)},
                               {"INTFIELD01", Variant(2)},
                               {"INTFIELD02", Variant(2)},
                               {"STRFIELD02", text("ЛицевойСчет in (101, 102)")}});
  return ids;
}
}  // namespace Uhandbooktest

namespace {

using namespace Uhandbooktest;

Variant S(const std::string& text) {
  return Variant(text);
}

//! The users of the program: login → ID.
std::map<std::string, int>& Users() {
  // Filled by Declare and read by ActAs, which needs the ID that the database gave to each login.
  static std::map<std::string, int> users;
  return users;
}

// Runs its body once. The users and groups come before the rights, and the ID of the user-rights
// layer is stored for DeclareClsTree.
void Declare(TMetadataBuilder& b) {
  static bool declared = false;
  if (declared) return;
  declared = true;
  const Variant null = Variant::Null();

  // The reference book: a key code, a name, document states and a validity window (integer
  // dates yyyymmdd, as the layer-data table keeps them).
  const int book = b.AddLayer(kBookAlias, kBookCaption);
  b.AddField(book, FieldSpec("ID", "ID", 1, 0));
  b.AddField(book, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(book, FieldSpec("Код", "INTFIELD00", 1, 1));
  b.AddField(book, FieldSpec("Name", "STRFIELD00", 3, 2));
  b.AddField(book, FieldSpec("Регион", "STRFIELD01", 3, 2));
  // Each of these fields has the same name as its column, unlike the fields above, which are kept
  // in numbered columns.
  for (const char* column : {"DocStateRef", "AcceptDate", "RejectDate", "DateOpen", "DateClose"})
    b.AddField(book, FieldSpec(column, column, 1, 2));
  // Taken once, so the row that closes today and the row that opens today carry the same date.
  const Variant today(Today());
  struct TBookRow {
    int Code;
    const char* Region;
    Variant State, Accept, Reject, Open, Close;
  } rows[] = {
      {1, "Север", null, null, null, null, null},                  // stateless
      {2, "Юг", Variant(7), Variant(20240101), null, null, null},  // accepted
      {3, "Север", null, null, null, null, null},                  // the user's right excludes it
      {4, "Юг", null, null, null, null, null},                     // the group's right excludes it
      {5, "Север", Variant(7), null, null, null, null},            // pending
      {6, "Юг", Variant(7), null, Variant(20240101), null, null},  // rejected
      {7, "Север", null, null, null, null, today},                 // expires today
      {8, "Юг", null, null, null, Variant(30000101), null},        // not yet in force
      {9, "Север", null, null, null, today, Variant(30000101)},    // valid from today
      {10, "Юг", Variant(7), Variant(20240101), Variant(20240102), null, null},  // accepted
  };
  // The name is made from the code, so code 2 is always "Книга 2". Tests compare such names to see
  // which record was read.
  for (const TBookRow& r : rows)
    b.AddRow(book, {{"INTFIELD00", Variant(r.Code)},
                    {"STRFIELD00", S("Книга " + std::to_string(r.Code))},
                    {"STRFIELD01", S(r.Region)},
                    {"DocStateRef", r.State},
                    {"AcceptDate", r.Accept},
                    {"RejectDate", r.Reject},
                    {"DateOpen", r.Open},
                    {"DateClose", r.Close}});

  // The host layer: a reference Org with its name and state, and a region.
  const int host = b.AddLayer(kHostAlias, "Документы");
  b.AddField(host, FieldSpec("ID", "ID", 1, 0));
  b.AddField(host, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(host, FieldSpec("Org", "INTFIELD00", 1, 2));
  b.AddField(host, FieldSpec("OrgName", "STRFIELD00", 3, 2));
  b.AddField(host, FieldSpec("Region", "STRFIELD01", 3, 2));
  b.AddField(host, FieldSpec("Org$State", "INTFIELD01", 1, 2));
  b.AddField(host, FieldSpec("Kind", "INTFIELD02", 1, 5));

  // Users and groups: ivanov is an economist; petrov belongs to no group.
  const int users = b.AddSystemLayer(Uuserdefs::kUsersAlias, "Пользователи");
  b.AddField(users, FieldSpec("ID", "ID", 1, 0));
  b.AddField(users, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(users, FieldSpec("ЛогинПользователя", "STRFIELD00", 3, 1));
  b.AddField(users, FieldSpec("ИмяПользователя", "STRFIELD01", 3, 2));
  // The login also serves as the user's name. The new row's ID is kept, because the membership row
  // and ActAs refer to the user by it.
  for (const char* login : {"ivanov", "petrov"})
    Users()[login] = b.AddRow(users, {{"STRFIELD00", S(login)}, {"STRFIELD01", S(login)}});
  const int groups = b.AddSystemLayer(Uuserdefs::kGroupsAlias, "Группы");
  b.AddField(groups, FieldSpec("ID", "ID", 1, 0));
  b.AddField(groups, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(groups, FieldSpec("ИмяГруппы", "STRFIELD00", 3, 1));
  // This is the only group declared, and ivanov is its only member, so group rights can reach him
  // only through the name "Экономисты".
  const int economists = b.AddRow(groups, {{"STRFIELD00", S("Экономисты")}});
  const int memberships = b.AddSystemLayer(Uuserdefs::kMembershipsAlias, "Членство");
  b.AddField(memberships, FieldSpec("ID", "ID", 1, 0));
  b.AddField(memberships, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(memberships, FieldSpec("СсылкаНаПользователя", "INTFIELD00", 1, 1));
  b.AddField(memberships, FieldSpec("СсылкаНаГруппу", "INTFIELD01", 1, 1));
  b.AddRow(memberships,
           {{"INTFIELD00", Variant(Users()["ivanov"])}, {"INTFIELD01", Variant(economists)}});

  // Rights on layers: ivanov may not see code 3; the economists are kept from code 4; a row of
  // another layer and a row without a filter add nothing.
  auto rightsLayer = [&](const char* alias, const char* holder) {
    // The two rights layers have the same columns and differ only in the alias and in the name of
    // the holder field, a login in one and a group name in the other. The alias also serves as the
    // caption.
    const int id = b.AddSystemLayer(alias, alias);
    b.AddField(id, FieldSpec("ID", "ID", 1, 0));
    b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    b.AddField(id, FieldSpec("АлиасСлоя", "STRFIELD00", 3, 1));
    b.AddField(id, FieldSpec(holder, "STRFIELD01", 3, 1));
    b.AddField(id, FieldSpec("Использование", "INTFIELD00", 1, 2));
    b.AddField(id, FieldSpec("Фильтр", "STRFIELD02", 3, 2));
    // The rows speak of the choice in reference books only: viewing and changing the layers
    // are left out (2).
    b.AddField(id, FieldSpec("Просмотр", "INTFIELD01", 1, 2));
    b.AddField(id, FieldSpec("Изменение", "INTFIELD02", 1, 2));
    return id;
  };
  const int userRights =
      rightsLayer("Платформа.Права.ПраваПользователейНаСлои", "ЛогинПользователя");
  // Kept for DeclareClsTree, which adds the rights on the binding layer to this same layer.
  UserRightsLayer() = userRights;
  // With 1 in Использование the filter describes what the user may choose: "Код<>3" leaves every
  // code but 3.
  b.AddRow(userRights, {{"STRFIELD00", S(kBookAlias)},
                        {"STRFIELD01", S("ivanov")},
                        {"INTFIELD00", Variant(1)},
                        {"INTFIELD01", Variant(2)},
                        {"INTFIELD02", Variant(2)},
                        {"STRFIELD02", S("Код<>3")}});
  // This row belongs to the host layer. If the alias were ignored, its filter would also take code
  // 1 from ivanov's choice in the reference book.
  b.AddRow(userRights, {{"STRFIELD00", S(kHostAlias)},
                        {"STRFIELD01", S("ivanov")},
                        {"INTFIELD00", Variant(1)},
                        {"INTFIELD01", Variant(2)},
                        {"INTFIELD02", Variant(2)},
                        {"STRFIELD02", S("Код<>1")}});
  // A second row for the same user and layer, this time with a null filter. It must neither lift
  // the ban on code 3 nor add a condition of its own.
  b.AddRow(userRights, {{"STRFIELD00", S(kBookAlias)},
                        {"STRFIELD01", S("ivanov")},
                        {"INTFIELD00", Variant(1)},
                        {"INTFIELD01", Variant(2)},
                        {"INTFIELD02", Variant(2)},
                        {"STRFIELD02", null}});
  // petrov's row restricts nothing (2 for every kind): it makes him known to the rights of the
  // reference book, whose rows a user no rights row speaks of does not see.
  b.AddRow(userRights, {{"STRFIELD00", S(kBookAlias)},
                        {"STRFIELD01", S("petrov")},
                        {"INTFIELD00", Variant(2)},
                        {"INTFIELD01", Variant(2)},
                        {"INTFIELD02", Variant(2)},
                        {"STRFIELD02", null}});
  const int groupRights = rightsLayer("Платформа.Права.ПраваГруппНаСлои", "ИмяГруппы");
  // With 0 in Использование the filter describes what is taken away, the reverse of the rows with
  // 1. "Код=4" therefore removes code 4, and together with the user's own row ivanov loses codes 3
  // and 4.
  b.AddRow(groupRights, {{"STRFIELD00", S(kBookAlias)},
                         {"STRFIELD01", S("Экономисты")},
                         {"INTFIELD00", Variant(0)},
                         {"INTFIELD01", Variant(2)},
                         {"INTFIELD02", Variant(2)},
                         {"STRFIELD02", S("Код=4")}});
  // ivanov does not belong to "Юристы", so this row must not affect him. If membership were not
  // checked, its filter on code 5 would change his choice.
  b.AddRow(groupRights, {{"STRFIELD00", S(kBookAlias)},
                         {"STRFIELD01", S("Юристы")},
                         {"INTFIELD00", Variant(1)},
                         {"INTFIELD01", Variant(2)},
                         {"INTFIELD02", Variant(2)},
                         {"STRFIELD02", S("Код=5")}});
}

}  // namespace

void HandbookFixture::SetUp() {
  // The base set-up comes first, because the builder, the database and the manager used below
  // belong to it.
  TLayersManagerFixture::SetUp();
  // Must precede DeclareClsTree, which needs the user-rights layer created here.
  Declare(*Builder);
  // Before any rights row is read and kept by the running entity manager.
  DeclareClsTree(*Builder, *Database);
  Project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
  ASSERT_NE(Project, nullptr);
  // The project hands out a generator service backed by the test database to code that asks it for
  // IGEN.
  Project->Offer(IGEN::IID, Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
  // Comes last, since it needs both the project and the user IDs stored by Declare. Tests
  // therefore start as ivanov unless they switch.
  ActAs("ivanov");
}

void HandbookFixture::TearDown() {
  // The property is global to the program, so it is emptied after each test; otherwise a test that
  // switched off the closing-date check would change the results of the next one.
  Uglobalvars::SystemProperties()->Set("Платформа.ОтключитьКонтрольПоДатеЗакрытия", "");
}

void HandbookFixture::ActAs(const std::string& login) {
  // A fresh rights object is built for every switch, so nothing of the previous user remains in
  // it. The login must be one that Declare added, because its ID is read from the map.
  auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), login);
  rights->AddUser(login, Users()[login], login, {});
  Project->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
  // The manager of users and groups is a singleton that outlives the switch, so it is refreshed
  // after the new rights are offered. If there is no such object, the step is skipped.
  if (auto users = Uglobalvars::ObjectFactory()->GetSingletonAs<IRefreshable>(
          Uusers::kUserAndGroupsManagerName))
    users->Refresh();
}

Ref<TLayer> HandbookFixture::OpenLayer(const std::string& alias, Ref<IVariables> context) {
  // The manager returns the interface, and the tests need the class behind it; the second
  // reference holds the same object.
  Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
  Ref<TLayer> run(dynamic_cast<TLayer*>(layer.get()));
  // Only a layer whose data set has no fields yet is customized, so one that already has them is
  // not set up twice.
  if (run->GetData()->FieldCount() == 0) run->Customize(1);
  // A caller that gives no context gets an empty set of variables, so the layer is always opened
  // with a context object.
  run->Open(Ref<IInterface>(context ? context : Ref<IVariables>(MakeRef<TVariables>())), false);
  return run;
}

Ref<TLayer> HandbookFixture::HostWithNewRecord() {
  Ref<TLayer> host = OpenLayer(kHostAlias);
  // The record is appended and left unposted, so tests can write its fields and watch the links
  // react.
  host->GetData()->Append();
  return host;
}

Ref<TLayerHandbookObject> HandbookFixture::OrgObject(const Ref<TLayer>& host) {
  // Builds by hand what the customizer would otherwise make from metadata. Org holds the code of
  // the book, not its record ID: the link from "Код" is the key and a trigger, and "Name" is only
  // a value, so code 2 goes with "Книга 2" in OrgName. The links are added before the object is
  // attached to the layer.
  Ref<TLayerHandbookObject> book = MakeRef<TLayerHandbookObject>();
  book->FieldName = "Org";
  book->AddFieldLink(*book->AddLink("Код", "Org", lfTrigger), true);
  book->AddFieldLink(*book->AddLink("Name", "OrgName", 0), false);
  book->AttachToLayer(Ref<ILayer>(host), kBookAlias, Variant(false));
  return book;
}
