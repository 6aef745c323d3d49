// The classifier kind's whole-set values read from the database, and the classification tree's
// attachment over tree metadata declared in the test database.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "handbooks/ClsTreeControllers.h"
#include "handbooks/ClsTreeHandbookObject.h"
#include "handbooks/HandbookLinkedKinds.h"
#include "handbooks/tests/HandbookTestSupport.h"
#include "layer-controllers/JoinedLayers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/VersionLayers.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/host/HostSystem.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/sql/SqlScript.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

using namespace Uhandbooktest;

// Gives the cases a declared classification tree with its IDs in Tree. Expectations are written
// against those IDs and not against literals, since the database assigns them.
class ClsTreeAndClassifierTest : public HandbookFixture {
 protected:
  // The base set-up runs first, because the tree declaration that follows dereferences the
  // inherited Builder and Database. Resetting both list properties keeps one case from passing on
  // lists that an earlier case computed.
  void SetUp() override {
    HandbookFixture::SetUp();
    Tree = Uhandbooktest::DeclareClsTree(*Builder, *Database);
    // The lists are computed once per process; each case starts from "not computed".
    for (const char* name : {Uclstree::kKeyListProperty, Uclstree::kHiddenListProperty})
      Uglobalvars::ContextualProperties()->SetProperty(name, "Null");
  }

  //! The tree object of the host's field "БК", as the host's customizer made it.
  static Ref<TClsTreeHandbookObject> TreeObjectOf(const Ref<TLayer>& host) {
    // The cast gives null when the customizer made an object of another kind for the field, so a
    // case should assert the result before using it.
    return Ref<TClsTreeHandbookObject>(
        dynamic_cast<TClsTreeHandbookObject*>(host->Customizer()->GetLinkedFieldInfo("БК").get()));
  }
  //! The IDs the selection layer shows to a host record of facial account `account` (null: none).
  std::vector<int> Offered(const Variant& account) {
    // Each call opens its own host and keeps it in a local until the selection is filled, because
    // the tree object does not keep its host alive. The account is set on an appended record that
    // is never posted: the filling has to take it from the record still being edited.
    Ref<TLayer> host = OpenLayer(kTreeHost);
    host->GetData()->Append();
    host->GetData()->FieldByName("Счет")->SetValue(account);
    Ref<TClsTreeHandbookObject> tree = TreeObjectOf(host);
    Ref<ILayer> selection =
        Uhandbooks::NewSelectionLayer(*host->GetLayersManager(), Uclstree::kTreeAlias);
    tree->FillSelectionLayer(selection);
    std::vector<int> ids;
    TStaticSet& rows = *selection->GetData();
    for (rows.First(); !rows.Eof(); rows.Next())
      ids.push_back(static_cast<int>(rows.FieldByName("ID")->AsInteger()));
    // Row order is not under test, so the IDs are sorted and expected lists must be ascending. The
    // cases rely on Section1 < Article101 < Section2 < Article201, the order in which they spell
    // the full list.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Filled anew by SetUp before each case.
  TClsTreeIds Tree;

  // Attaches a new tree object to a new host by `linkText` and returns the message of the refusal,
  // or an empty string if attaching succeeds. Only EBaseException is turned into text; another
  // exception type escapes and fails the case.
  std::string AttachError(const std::string& linkText) {
    Ref<TLayer> host = OpenLayer(kTreeHost);
    Ref<TClsTreeHandbookObject> tree = MakeRef<TClsTreeHandbookObject>();
    try {
      tree->AttachToLayer(Ref<ILayer>(host), Uclstree::kTreeAlias, Variant(linkText));
    } catch (const EBaseException& e) {
      return e.what();
    }
    return {};
  }
};

// Attaches an object by hand instead of taking the customizer's, so that the link text is under
// the case's control. Each pair reads host field = tree field. Of the four pairs, two become
// links, Скрытое goes to the hidden list, and ЛицевойСчет yields its left side, Счет, as the
// account field.
TEST_F(ClsTreeAndClassifierTest, TheTreeAttachesByItsLinkTextAndLevels) {
  Ref<TLayer> host = OpenLayer(kTreeHost);
  Ref<TClsTreeHandbookObject> tree = MakeRef<TClsTreeHandbookObject>();
  tree->FieldName = "БК_Р";
  tree->AttachToLayer(Ref<ILayer>(host), Uclstree::kTreeAlias,
                      Variant(std::string("БК_Р=Р,БК_С=С,БК_Скрытое=Скрытое,Счет=ЛицевойСчет")));
  // The hidden tree field is skipped; the facial account names a host field.
  std::vector<std::string> links;
  for (const Ref<THandbookField>& link : tree->FieldsInfo()->Links())
    links.push_back(link->GetLayerFieldName() + "=" + link->GetHandbookFieldName());
  EXPECT_EQ(links, (std::vector<std::string>{"БК_Р=Р", "БК_С=С"}));
  EXPECT_EQ(tree->FacialAccountField(), "Счет");
  EXPECT_EQ(tree->HiddenFieldList(), (std::vector<std::string>{"Скрытое"}));
  // The key, name and mask lists run in step: the first entry belongs to Р, the second to С. They
  // are joined by semicolons, while the property kept for the process, checked below, joins the
  // same keys by a comma.
  EXPECT_EQ(tree->KeyFieldList(), "Р;С");
  EXPECT_EQ(tree->NameFieldList(), "ИмяР;ИмяС");
  EXPECT_EQ(tree->MaskList(), "99;999");
  // Compares field objects, not names: the link must be bound to the field of this host's own
  // data.
  EXPECT_EQ(tree->FieldsInfo()->Links().front()->GetLayerField(),
            host->GetData()->FieldByName("БК_Р"));
  // The lists are kept for the process.
  EXPECT_EQ(Uglobalvars::ContextualProperties()->GetProperty(Uclstree::kKeyListProperty, ""),
            "Р,С");
  // The base never recalculates the field.
  EXPECT_TRUE(tree->Busy);
  EXPECT_TRUE(tree->SpreadSuppressed);
}

// The left side of a pair is looked up in the host layer and the right side in the tree, and the
// message tells which lookup failed. The last pair is known on both sides and shows that the
// helper itself causes no error.
TEST_F(ClsTreeAndClassifierTest, TheTreeRefusesFieldsItDoesNotKnow) {
  EXPECT_EQ(AttachError("Нет=Р"), "Поле с именем Нет не найдено в слое " + std::string(kTreeHost));
  EXPECT_EQ(AttachError("БК_Р=Нет"),
            "Поле с именем Нет не найдено в справочнике бюджетной классификации");
  EXPECT_EQ(AttachError("БК_Р=Р"), "");
}

TEST_F(ClsTreeAndClassifierTest, TheTreeIsNarrowedByTheBindingsOfTheFacialAccount) {
  // The filters are compared as text, so the order of IDs inside the brackets matters: the two
  // articles come first, then Section1.
  const std::string both = std::to_string(Tree.Article101) + "," + std::to_string(Tree.Article201);
  const std::string all = both + "," + std::to_string(Tree.Section1);
  Ref<TLayer> host = OpenLayer(kTreeHost);
  Ref<TClsTreeHandbookObject> tree = TreeObjectOf(host);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->FacialAccountField(), "Счет");
  // Account -1 gives the records bound to some account, so Section2 is absent from its list. That
  // differs from a null account, which further down offers all four records. Workplace mode
  // changes only the field the filter names, from ID to FUID.
  struct {
    int64_t Account;
    bool Workplace;
    std::string Filter;
  } cases[] = {
      {101, false, "ID in [" + both + "]"},
      {999, false, "ID in [-1]"},  // no bindings: no record
      {-1, false, "ID in [" + all + "]"},
      {101, true, "FUID in [" + both + "]"},
  };
  for (const auto& c : cases) {
    // The mode is global and is set before the host is opened. It is switched back after the loop,
    // since the selections below are expected to work on ID.
    Uhostsystem::SetWorkplaceMode(c.Workplace);
    Ref<TLayer> other = OpenLayer(kTreeHost);  // the object holds its host weakly
    Ref<TClsTreeHandbookObject> fresh = TreeObjectOf(other);
    EXPECT_EQ(fresh->FacialAccountField(), "Счет");
    EXPECT_EQ(fresh->FacialAccountFilter(c.Account), c.Filter) << c.Account;
  }
  Uhostsystem::SetWorkplaceMode(false);

  // The selection offers the records of the host's account; no account, every record.
  EXPECT_EQ(Offered(Variant(101)), (std::vector<int>{Tree.Article101, Tree.Article201}));
  EXPECT_EQ(Offered(Variant(999)), std::vector<int>{});
  EXPECT_EQ(Offered(Variant::Null()),
            (std::vector<int>{Tree.Section1, Tree.Article101, Tree.Section2, Tree.Article201}));

  // A rights row on the bindings naming two accounts gives both accounts' filters.
  ActAs("petrov");
  // Opened after the user is switched, so that the object is made under that user's rights. The
  // rights then narrow even a null account: Section2, offered to the unrestricted user above, is
  // gone from the selection.
  Ref<TLayer> restrictedHost = OpenLayer(kTreeHost);
  Ref<TClsTreeHandbookObject> restricted = TreeObjectOf(restrictedHost);
  EXPECT_EQ(restricted->GetFilterByRights(),
            "(ID in [" + both + "]) or (ID in [" + std::to_string(Tree.Section1) + "])");
  EXPECT_EQ(Offered(Variant::Null()),
            (std::vector<int>{Tree.Section1, Tree.Article101, Tree.Article201}));
}

TEST_F(ClsTreeAndClassifierTest, TheVersionAssemblyIsTheOneTheTreesDataVersionWasMadeFor) {
  // Version 3 of the tree was made for the assembly 1005, version 4 for none.
  Uversionlayers::TVersionRows rows{*Builder,
                                    Uversionlayers::DeclareVersionLayers(*Builder, *Database)};
  rows.Assembly(1, 5);
  rows.Version(Uclstree::kTreeAlias, 3, true, 1005);
  rows.Version(Uclstree::kTreeAlias, 4);
  // Reloaded after the rows are written, so that the lookups below find the new versions.
  Uentitymanager::ReloadSystemLayers(Uversionlayers::VersionAliases());
  // An assembly recorded for the data version wins over the one in the parameters, which in turn
  // wins over -1. So version 3 with assembly 7 gives 1005, version 4 with 7 gives 7, and version 9
  // alone gives -1. The version may also come as text.
  struct TCase {
    Variant Version, Assembly;  // empty: not in the parameters
    int Expected;
  };
  const TCase cases[] = {
      {Variant(), Variant(), -1},       {Variant(), Variant(7), 7},
      {Variant(), Variant::Null(), -1}, {Variant(3), Variant(), 1005},
      {Variant(3), Variant(7), 1005},   {Variant(std::string("3")), Variant(7), 1005},
      {Variant(4), Variant(7), 7},  // a version made for no assembly
      {Variant(9), Variant(7), 7},  // no such version
      {Variant(9), Variant(), -1},      {Variant::Null(), Variant(7), 7},
  };
  for (const TCase& c : cases) {
    Ref<IVariables> params = Ref<IVariables>(MakeRef<TVariables>());
    // Empty and Null are different inputs: an empty value leaves the parameter out, while Null
    // passes the check and is set, which covers a parameter that is present without a value.
    if (!c.Version.IsEmpty()) params->SetValue("$Version.ВерсияДанных", c.Version);
    if (!c.Assembly.IsEmpty()) params->SetValue("$Version.Сборка", c.Assembly);
    EXPECT_EQ(TClsTreeHandbookObject::VersionAssembly(params), c.Expected)
        << c.Version.AsString() << " / " << c.Assembly.AsString();
  }
  // No parameters at all give the same answer as an empty set.
  EXPECT_EQ(TClsTreeHandbookObject::VersionAssembly(nullptr), -1);
}

TEST_F(ClsTreeAndClassifierTest, NamesLevelsAndBindingsOfTheTreeAreKeptByItsControllers) {
  Ref<TLayer> tree = OpenLayer(Uclstree::kTreeAlias);
  TStaticSet& data = *tree->GetData();
  // The names are cleared first, so that the ones read back can only come from TSetNameField.
  for (data.First(); !data.Eof(); data.Next()) {
    data.Edit();
    data.FieldByName("_Name")->Clear();
    data.Post();
  }
  Ref<IParamValues> params = TParamValues::Create({{"Слой", Variant(Ref<IInterface>(tree))}});
  MakeRef<TSetNameField>()->Perform(params);
  std::map<int, std::string> names;
  for (data.First(); !data.Eof(); data.Next())
    names[static_cast<int>(data.FieldByName("ID")->AsInteger())] =
        data.FieldByName("_Name")->AsString();
  // The deepest level that is not 0 names the record.
  EXPECT_EQ(names, (std::map<int, std::string>{{Tree.Section1, "Общие вопросы"},
                                               {Tree.Article101, "Управление"},
                                               {Tree.Section2, "Оборона"},
                                               {Tree.Article201, "Армия"}}));
  // Drops the cleared and recomputed names, so that the later steps start from the stored tree.
  tree->CancelUpdates();

  // The hidden field is hidden, the levels keep their positions in level order.
  MakeRef<THideColumnsInTree>()->Perform(params);
  // Find moves this description to the named field, and Hidden and FieldPosition then answer for
  // that field. The position of Р is therefore copied out before С is looked up.
  Ref<ILayerFieldsDescription> fields = tree->GetDescription()->GetFieldsDescription();
  ASSERT_TRUE(fields->Find("Скрытое"));
  EXPECT_TRUE(fields->Hidden());
  ASSERT_TRUE(fields->Find("Р"));
  const int section = fields->FieldPosition();
  ASSERT_TRUE(fields->Find("С"));
  EXPECT_LT(section, fields->FieldPosition());

  // Deleting article 101: its two bindings go, joined to the tree to be saved with it.
  ASSERT_TRUE(data.Locate("ID", Variant(Tree.Article101), 0));
  MakeRef<TDeleteLinksFromBind>()->Perform(params);
  Ref<IVariables> joined = Ujoinedlayers::JoinedSet(Ref<ILayer>(tree));
  ASSERT_TRUE(joined);
  // The joined layers are kept under their aliases. A missing entry gives a null reference, which
  // the assertion stops before the data is read.
  Ref<ILayer> bindings = Supports<ILayer>(joined->GetValue(Uclstree::kBindingAlias).AsInterface());
  ASSERT_TRUE(bindings);
  std::vector<int> left;
  TStaticSet& links = *bindings->GetData();
  for (links.First(); !links.Eof(); links.Next())
    if (links.UpdateStatus() != usDeleted)  // deleted, until saved
      left.push_back(static_cast<int>(links.FieldByName("БК")->AsInteger()));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<int>{Tree.Section1, Tree.Article201}));
  // The deletions are only pending in the layer: they reach the database with the save of the
  // tree.
  EXPECT_TRUE(bindings->UpdatesPending());
}

TEST_F(ClsTreeAndClassifierTest, DefragmentationMergesRecordsEqualOnTheirLevels) {
  // A dialog that the case did not script ends in this callback and fails the test. That is how
  // the first run, on a tree with nothing to merge, proves that no question was asked.
  Ref<TScriptedModalHost> modal =
      MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  TModalHostScope scope{Ref<IModalHost>(modal)};
  // Every hidden value at its default: nothing asked, nothing written.
  Ref<TLayer> tree = OpenLayer(Uclstree::kTreeAlias);
  Uclstree::Defragment(false, Ref<ILayer>(tree));

  // Records 3/301 twice (the hidden field 0 and 5) and 3/302 (7); account 101 is bound to both
  // copies, 103 to the second, 104 to 3/302.
  auto layerId = [&](const char* alias) {
    // The records of both layers lie in LayerData and are told apart by LayerRef, so the queries
    // below need the layer's ID.
    return static_cast<int>(
        Database->OpenQuery("select ID from Layers where Alias = '" + std::string(alias) + "'")
            ->Fields(0)
            ->AsInteger());
  };
  // The three fields are the levels Р and С and the hidden field, in that order. The result is the
  // new record's ID, which the bindings refer to.
  auto add = [&](int article, int hidden) {
    return Builder->AddRow(layerId(Uclstree::kTreeAlias), {{"INTFIELD00", Variant(3)},
                                                           {"INTFIELD01", Variant(article)},
                                                           {"INTFIELD02", Variant(hidden)}});
  };
  // `copy` equals `kept` on both levels and is to be merged into it. `other` stands alone on
  // 3/302, so it stays and only its hidden 7 goes back to 0.
  const int kept = add(301, 0), copy = add(301, 5), other = add(302, 7);
  const int bindingLayer = layerId(Uclstree::kBindingAlias);
  for (const auto& [account, record] :
       std::vector<std::pair<int, int>>{{101, kept}, {101, copy}, {103, copy}, {104, other}})
    Builder->AddRow(bindingLayer,
                    {{"INTFIELD00", Variant(account)}, {"INTFIELD01", Variant(record)}});

  // Gives the first two columns of each row as "a:b". The list keeps duplicates, so a doubled
  // binding would show. The sorting is by text, and expected lists must follow it.
  auto rows = [&](const std::string& sql) {
    std::vector<std::string> found;
    Ref<TStaticSet> set = Database->OpenQuery(sql);
    for (set->First(); !set->Eof(); set->Next())
      found.push_back(set->Fields(0)->AsString() + ":" + set->Fields(1)->AsString());
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::string treeRows =
      "select ID, INTFIELD02 from LayerData where INTFIELD00 = 3 and LayerRef = " +
      std::to_string(layerId(Uclstree::kTreeAlias));
  const std::string bindingRows =
      "select ID, INTFIELD01 from LayerData where LayerRef = " + std::to_string(bindingLayer) +
      " and INTFIELD00 > 100";
  const std::vector<std::string> treeBefore = rows(treeRows), bindingsBefore = rows(bindingRows);

  // A statement that fails after the tree's deletion and reset ran (the move of account 103's
  // binding, refused by the database): the error reaches the caller, tree and bindings stay.
  Database->ExecQuery(
      "create trigger FailMovedBinding for LayerData before update as begin if (new.LayerRef = " +
      std::to_string(bindingLayer) + " and new.INTFIELD00 = 103) then new.INTFIELD01 = 1 / 0; end");
  modal->ExpectMessageBox(
      "Будет произведена дефрагментация, в результате данные об исключенных классификаторах "
      "будут удалены.\r\nПродолжить?",
      mrYes);
  // Kept in a variable, unlike the layer of the successful run, because its pending state is
  // checked after the failure.
  Ref<TLayer> failing = OpenLayer(Uclstree::kTreeAlias);
  EXPECT_THROW(Uclstree::Defragment(false, Ref<ILayer>(failing)), std::exception);
  // Dropped before the next run, which has to make the same move of account 103's binding and
  // succeed.
  Database->ExecQuery("drop trigger FailMovedBinding");
  EXPECT_TRUE(modal->VerifyAllShown());
  EXPECT_EQ(rows(treeRows), treeBefore);
  EXPECT_EQ(rows(bindingRows), bindingsBefore);
  EXPECT_FALSE(failing->UpdatesPending()) << "the tree's changes are cancelled";

  // Each run asks again, so the answer is scripted a second time.
  modal->ExpectMessageBox(
      "Будет произведена дефрагментация, в результате данные об исключенных классификаторах "
      "будут удалены.\r\nПродолжить?",
      mrYes);
  Uclstree::Defragment(false, Ref<ILayer>(OpenLayer(Uclstree::kTreeAlias)));
  EXPECT_TRUE(modal->VerifyAllShown());
  const std::string id = [](int v) { return std::to_string(v); }(kept);
  EXPECT_EQ(rows("select ID, INTFIELD02 from LayerData where INTFIELD00 = 3 and LayerRef = "
                 "(select ID from Layers where Alias = '" +
                 std::string(Uclstree::kTreeAlias) + "')"),
            (std::vector<std::string>{std::to_string(kept) + ":0", std::to_string(other) + ":0"}));
  // Accounts above 102 leave out account 101, which also has bindings declared with the tree.
  // Account 103 has moved from the copy to the kept record, and 104 has not moved.
  EXPECT_EQ(rows("select INTFIELD00, INTFIELD01 from LayerData where LayerRef = " +
                 std::to_string(bindingLayer) + " and INTFIELD00 > 102"),
            (std::vector<std::string>{"103:" + id, "104:" + std::to_string(other)}));
  // Account 101 was bound to both copies, so moving its second binding would repeat the first;
  // exactly one must remain. The query also asks for the ID of the deleted copy, so that a binding
  // left behind on it would show.
  EXPECT_EQ(rows("select INTFIELD00, INTFIELD01 from LayerData where LayerRef = " +
                 std::to_string(bindingLayer) + " and INTFIELD01 in (" + id + ", " +
                 std::to_string(copy) + ") and INTFIELD00 = 101"),
            (std::vector<std::string>{"101:" + id}));

  // Every version selected without an assembly: refused.
  Ref<IVariables> everyVersion = Ref<IVariables>(MakeRef<TVariables>());
  everyVersion->SetValue("$Version.ВыбратьБезОграничений", Variant(1));
  // The flag reaches Defragment through the parameters the layer was opened with. No answer is
  // scripted here, so the refusal has to come before the question.
  Ref<TLayer> versions = OpenLayer(kTreeHost, everyVersion);
  std::string refused;
  try {
    Uclstree::Defragment(true, Ref<ILayer>(versions));
  } catch (const EBaseException& e) {
    refused = e.what();
  }
  EXPECT_EQ(refused, "Выбраны данные нескольких версий! Дефрагментация невозможна!");

  // The records of this case leave the shared tree.
  Database->ExecQuery("delete from LayerData where LayerRef = " + std::to_string(bindingLayer) +
                      " and INTFIELD00 > 102");
  // The merged copy is already gone. The condition on the kept record also removes account 101's
  // remaining binding to it, while the bindings declared with the tree stay for other cases.
  Database->ExecQuery("delete from LayerData where ID in (" + id + ", " + std::to_string(other) +
                      ") or (LayerRef = " + std::to_string(bindingLayer) +
                      " and INTFIELD01 = " + id + ")");
}

TEST(ClsTreeHintText, IsWrappedAtBlanksIntoLinesOfAtMostTheWidth) {
  // In the third row the first two words take 5 + 1 + 7 = 13 characters and just fit; the third
  // word would make 24, so the break replaces the blank before it. In the last row "а б" is 3
  // characters but 5 bytes in UTF-8, so counting bytes would break too early.
  const struct {
    const char* Text;
    size_t Width;
    const char* Wrapped;
  } cases[] = {
      {"", 10, ""},
      {"Армия", 10, "Армия"},
      {"Общие вопросы управления", 13, "Общие вопросы\r\nуправления"},
      {"Общие  вопросы", 20, "Общие вопросы"},                 // blanks between words become one
      {"Национальная оборона", 5, "Национальная\r\nоборона"},  // a long word stays whole
      {"а б в г", 3, "а б\r\nв г"},  // the width counts characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(Uclstree::WrapText(c.Text, c.Width), c.Wrapped) << c.Text;
}

TEST_F(ClsTreeAndClassifierTest, ClassifierValuesOfAWholeSetComeFromTheDatabase) {
  for (const auto& [id, name] :
       std::vector<std::pair<int, std::string>>{{501, "Счёт один"}, {502, "Счёт два"}}) {
    TSqlParams params;
    params.SetParam("ID", Variant(id));
    params.SetParam("Name", Variant(name));
    Database->ExecQuery("insert into FacialAcc_Cls (ID, Name) values (@ID, @Name)", params);
  }
  Ref<TStaticSet> host = MakeRef<TStaticSet>();
  host->CreateField("Acc", ftInteger);
  host->CreateField("AccName", ftString, 50);
  host->Open();
  // The keys are out of ID order, with a null and an unknown 999 between and after them. Names
  // must therefore be matched by key and not by position, and both keys without a classifier
  // record must leave the name empty.
  for (Variant acc : {Variant(502), Variant::Null(), Variant(501), Variant(999)}) {
    host->Append();
    host->FieldByName("Acc")->SetValue(acc);
    host->Post();
  }
  Ref<TClsLinkedFieldInfo> info = MakeRef<TClsLinkedFieldInfo>();
  info->FieldName = "Acc";
  info->SetParam("ClsName", Variant(std::string("FacialAccCls")));  // the table FacialAcc_Cls
  // The first name is the column of the classifier table, the second the host field that receives
  // its value.
  info->AddLink("Name", "AccName", 0);
  info->QueryManager = Database;
  info->RefreshAllRecords(*host);
  std::vector<std::string> names;
  for (host->First(); !host->Eof(); host->Next())
    names.push_back(host->FieldByName("AccName")->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Счёт два", "", "Счёт один", ""}));

  // Names from the metadata that are no identifiers never reach the database.
  Ref<TClsLinkedFieldInfo> bad = MakeRef<TClsLinkedFieldInfo>();
  bad->FieldName = "Acc";
  // A table name cannot be passed as a query parameter the way a value can; it becomes part of the
  // statement's text, so it has to be a plain identifier.
  bad->SetParam("ClsName", Variant(std::string("FacialAccCls; drop table Layers")));
  bad->AddLink("Name", "AccName", 0);
  bad->QueryManager = Database;
  EXPECT_ANY_THROW(bad->RefreshAllRecords(*host));
}

}  // namespace
