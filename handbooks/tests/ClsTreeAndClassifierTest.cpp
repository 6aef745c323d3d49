// The classifier kind's whole-set values read from the database, and the classification tree's
// attachment over tree metadata declared in the test database.
#include <gtest/gtest.h>

#include "handbooks/ClsTreeHandbookObject.h"
#include "handbooks/HandbookLinkedKinds.h"
#include "handbooks/tests/HandbookTestSupport.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/sql/SqlScript.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

using namespace Uhandbooktest;

constexpr const char* kTreeHost = "Тест.Документы.БК";

class ClsTreeAndClassifierTest : public HandbookFixture {
 protected:
  void SetUp() override {
    HandbookFixture::SetUp();
    DeclareTree();
    // The lists are computed once per process; each case starts from "not computed".
    for (const char* name : {Uclstree::kKeyListProperty, Uclstree::kHiddenListProperty})
      Uglobalvars::ContextualProperties()->SetProperty(name, "Null");
  }

  void DeclareTree() {
    static bool declared = false;
    if (declared) return;
    declared = true;
    TMetadataBuilder& b = *Builder;
    // The tree: two levels (labels "Раздел", "Статья"), a hidden key-role field, the names.
    const int tree = b.AddSystemLayer(Uclstree::kTreeAlias, "Дерево БК");
    b.AddField(tree, FieldSpec("ID", "ID", 1, 0));
    b.AddField(tree, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec section = FieldSpec("Р", "INTFIELD00", 1, 1);
    section.DisplayLabel = "Раздел";
    section.Mask = "99";
    b.AddField(tree, section);
    TFieldSpec article = FieldSpec("С", "INTFIELD01", 1, 1);
    article.DisplayLabel = "Статья";
    article.Mask = "999";
    b.AddField(tree, article);
    b.AddField(tree, FieldSpec("Скрытое", "INTFIELD02", 1, 1));
    b.AddField(tree, FieldSpec("ИмяР", "STRFIELD00", 3, 2));
    b.AddField(tree, FieldSpec("ИмяС", "STRFIELD01", 3, 2));
    TFieldSpec name = FieldSpec("_Name", "STRFIELD02", 3, 2);
    name.Formula = std::string(512, ' ') + "@Р=@ИмяР;@С=@ИмяС";
    b.AddField(tree, name);

    const int levels = b.AddSystemLayer(Uclstree::kFieldListAlias, "Уровни");
    b.AddField(levels, FieldSpec("ID", "ID", 1, 0));
    b.AddField(levels, FieldSpec("LayerRef", "LayerRef", 1, 0));
    b.AddField(levels, FieldSpec("ИмяПоля", "STRFIELD00", 3, 1));
    b.AddField(levels, FieldSpec("Порядок", "INTFIELD00", 1, 2));
    b.AddRow(levels, {{"STRFIELD00", Variant(std::string("статья"))}, {"INTFIELD00", Variant(2)}});
    b.AddRow(levels, {{"STRFIELD00", Variant(std::string("Раздел"))}, {"INTFIELD00", Variant(1)}});

    const int host = b.AddLayer(kTreeHost, "Документы с БК");
    b.AddField(host, FieldSpec("ID", "ID", 1, 0));
    b.AddField(host, FieldSpec("LayerRef", "LayerRef", 1, 0));
    b.AddField(host, FieldSpec("БК_Р", "INTFIELD00", 1, 2));
    b.AddField(host, FieldSpec("БК_С", "INTFIELD01", 1, 2));
    b.AddField(host, FieldSpec("БК_Скрытое", "INTFIELD02", 1, 2));
    b.AddField(host, FieldSpec("Счет", "INTFIELD03", 1, 2));
  }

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
  EXPECT_EQ(tree->KeyFieldList(), "Р;С");
  EXPECT_EQ(tree->NameFieldList(), "ИмяР;ИмяС");
  EXPECT_EQ(tree->MaskList(), "99;999");
  EXPECT_EQ(tree->FieldsInfo()->Links().front()->GetLayerField(),
            host->GetData()->FieldByName("БК_Р"));
  // The lists are kept for the process.
  EXPECT_EQ(Uglobalvars::ContextualProperties()->GetProperty(Uclstree::kKeyListProperty, ""),
            "Р,С");
  // The base never recalculates the field.
  EXPECT_TRUE(tree->Busy);
  EXPECT_TRUE(tree->SpreadSuppressed);
}

TEST_F(ClsTreeAndClassifierTest, TheTreeRefusesFieldsItDoesNotKnow) {
  EXPECT_EQ(AttachError("Нет=Р"), "Поле с именем Нет не найдено в слое " + std::string(kTreeHost));
  EXPECT_EQ(AttachError("БК_Р=Нет"),
            "Поле с именем Нет не найдено в справочнике бюджетной классификации");
  EXPECT_EQ(AttachError("БК_Р=Р"), "");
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
  for (Variant acc : {Variant(502), Variant::Null(), Variant(501), Variant(999)}) {
    host->Append();
    host->FieldByName("Acc")->SetValue(acc);
    host->Post();
  }
  Ref<TClsLinkedFieldInfo> info = MakeRef<TClsLinkedFieldInfo>();
  info->FieldName = "Acc";
  info->SetParam("ClsName", Variant(std::string("FacialAccCls")));  // the table FacialAcc_Cls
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
  bad->SetParam("ClsName", Variant(std::string("FacialAccCls; drop table Layers")));
  bad->AddLink("Name", "AccName", 0);
  bad->QueryManager = Database;
  EXPECT_ANY_THROW(bad->RefreshAllRecords(*host));
}

}  // namespace
