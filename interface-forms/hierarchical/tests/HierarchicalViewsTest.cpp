// What the hierarchical form does with its views, without widgets: the structure and
// descriptions read from the settings, the system fields and columns, new records and posting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interface-forms/hierarchical/HierarchicalViews.h"
#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "platform/host/HostProject.h"

using namespace Uhierarchical;

namespace {

// The rows stand out of order, the detail (ID 1) before its caption (ID 0), so a reader that kept
// the stored order would hand out the detail first. CaptionID -1 marks the caption; the detail's
// CaptionID 0 points at it, and MasterField and DetailField pair the caption's ID with the
// detail's ENUMREF.
const char* kStoredStructure = R"(<DataSet><Fields>
  <Field Name="ID" Type="Integer"/><Field Name="GUID" Type="String" Size="50"/>
  <Field Name="Name" Type="String" Size="255"/><Field Name="DetailCount" Type="Integer"/>
  <Field Name="Interface" Type="String" Size="255"/><Field Name="DetailPosition" Type="Integer"/>
  <Field Name="CaptionID" Type="Integer"/><Field Name="MasterField" Type="String" Size="255"/>
  <Field Name="DetailField" Type="String" Size="255"/><Field Name="State_DetNumber" Type="Integer"/>
</Fields><Rows>
  <Row ID="1" Name="Значения" DetailCount="0" Interface="Значения" DetailPosition="0"
       CaptionID="0" MasterField="ID" DetailField="ENUMREF"/>
  <Row ID="0" GUID="{G}" Name="Перечисления" DetailCount="1" Interface="Перечисления"
       CaptionID="-1" MasterField="ID"/>
</Rows></DataSet>)";

// Serves as a detail and as a caption. The three defaults differ on purpose: VAL takes a constant
// at Init, OWNER takes the content of the caption's field NAME at Init (its Value is a field name
// there, not a text), and NAME waits for Post. VAL is both a field not to paste and an Init
// default, which lets a test tell a cleared and refilled value from a pasted one.
const char* kValuesView = R"(<Values>
  <DataSet><Fields><Field Name="ID" Type="Integer"/><Field Name="ENUMREF" Type="Integer"/>
    <Field Name="VAL" Type="Integer" Label="Значение"/><Field Name="NAME" Type="String" Size="40"/>
    <Field Name="OWNER" Type="String" Size="40"/></Fields></DataSet>
  <Grid><Column FieldName="VAL" Title="Значение"/><Column FieldName="NAME" Title="Название"/>
    <Column FieldName="OWNER" Title="Владелец"/></Grid>
  <DefaultValues>
    <DefaulValue FieldName="VAL" Value="1" Type="Init"/>
    <DefaulValue FieldName="OWNER" Value="NAME" Type="Init" Source="caption"/>
    <DefaulValue FieldName="NAME" Value="новое" Type="Post"/>
  </DefaultValues>
  <NotPasteFields>VAL,ID</NotPasteFields>
</Values>)";

// Joins an in-memory settings registry, a project that reads from it, a one-row caption (101,
// "Виды") and a detail view with that caption as its master. The registry starts without any
// interface stored and the detail set without fields; a test adds what it needs through Node() or
// LoadValues().
class HierarchicalViewsTest : public testing::Test {
 protected:
  void SetUp() override {
    registry_ = new TSettingsRegistry();
    project_ = THostProject::CreateStandard(registry_, "user");
    caption_ = new TStaticSet();
    caption_->CreateField("ID", ftInteger);
    caption_->CreateField("NAME", ftString, 40);
    caption_->OpenEmpty();
    caption_->Append();
    caption_->FieldByName("ID")->SetAsInteger(101);
    caption_->FieldByName("NAME")->SetAsString("Виды");
    caption_->Post();
    detail_ = new TStaticSet();
    view_ = std::make_unique<TDetailViewInfo>(0, project_, detail_, nullptr, "cgDetail");
    view_->AddMaster(caption_);
  }
  // Writes made through this node are seen by project_, since both work on the same registry, even
  // though the project was created earlier.
  Ref<IRegistryNode> Node(const std::string& path = kInterfacesPath) {
    return registry_->GetRootNode()->GetNode(path);
  }
  // The order matters: the description brings the fields, the audit fields join them, the columns
  // are built over the complete set, and only then is the data set opened. The link from the
  // caption's ID to ENUMREF is what InitNewRecord later fills.
  void LoadValues() {
    view_->Load(1, 0, "Значения", kValuesView, 1, *maker_, nullptr);
    view_->SetLinkFields("ID", "ENUMREF");
    AddAuditFields(*view_);
    view_->ExpandedColumns().BuildColumns(view_->Columns(), *detail_, "cgDetail");
    view_->ApplyColumns();
    detail_->OpenEmpty();
  }
  // Turns a refusal into its message so that it can be compared as text, with "done" for a run
  // that did not throw. Only EInterfaceError is caught; another exception leaves the helper and
  // fails the test.
  std::string Error(const std::function<void()>& run) {
    try {
      run();
    } catch (const EInterfaceError& e) {
      return e.what();
    }
    return "done";
  }
  Ref<TSettingsRegistry> registry_;
  Ref<THostProject> project_;
  Ref<TStaticSet> caption_;
  Ref<TStaticSet> detail_;
  // Declared after the project and the data sets it is built on, so it is destroyed before the
  // fixture lets go of them.
  std::unique_ptr<TDetailViewInfo> view_;
  Ref<TLinkedFieldMaker> maker_{new TLinkedFieldMaker(TLinkedFieldInfoFactory())};
};

TEST_F(HierarchicalViewsTest, TheStructureAndDescriptionsComeFromTheSettings) {
  Ref<TStaticSet> structure(new TStaticSet());
  // Nothing is stored yet, so the read must fail, and the message ends with the settings path.
  EXPECT_EQ(Error([&] { LoadStructure(project_, kInterfacesPath, kStructValueName, *structure); }),
            "Невозможно получить описание интерфейса из удаленного реестра! "
            "Бюджет\\Объекты\\Интерфейсы");
  // The structure is stored as data and a description as text, the same split the form's own
  // fixture uses.
  Node()->GetValue(kStructValueName)->SetData(kStoredStructure);
  Node()->GetValue("Значения")->SetText(kValuesView);
  LoadStructure(project_, kInterfacesPath, kStructValueName, *structure);
  EXPECT_EQ(structure->RecordCount(), 2);
  // The index on ID is what turns the stored order 1, 0 into 0, 1 for the check of the first row.
  EXPECT_EQ(structure->IndexFieldNames(), "ID");
  structure->First();  // the caption (ID 0) first
  EXPECT_EQ(structure->FieldByName("Name")->AsString(), "Перечисления");
  EXPECT_EQ(ReadDescription(project_, kInterfacesPath, "Значения"), kValuesView);
  // The structure names this interface, but no description was stored under it.
  EXPECT_EQ(Error([&] { ReadDescription(project_, kInterfacesPath, "Перечисления"); }),
            "Невозможно получить описание интерфейса из удаленного реестра!");
  // Without a stored document type the answer is 0 rather than an error.
  EXPECT_EQ(DocumentType(project_, kInterfacesPath, "{G}"), 0);
  Node(std::string(kInterfacesPath) + "\\{G}")->GetValue("ТипДокумента")->SetInteger(12);
  EXPECT_EQ(DocumentType(project_, kInterfacesPath, "{G}"), 12);
  // Must follow the other reads of the settings: from here on the project offers no registry,
  // which gives a message of its own.
  project_->Withhold<IRegistry>();
  EXPECT_EQ(Error([&] { LoadStructure(project_, kInterfacesPath, kStructValueName, *structure); }),
            "Невозможно получить IRegistry");
  // Eight details is the last count accepted, nine the first refused.
  EXPECT_EQ(Error([] { CheckDetailCount("Перечисления", 8); }), "done");
  EXPECT_EQ(Error([] { CheckDetailCount("Перечисления", 9); }),
            "Интерфейс Перечисления: больше восьми детализаций не поддерживается");
}

TEST_F(HierarchicalViewsTest, TheCaptionGetsItsSystemFieldsButColumnsOnlyForWhatUsersRead) {
  // SetUp gave this set an open ID and NAME of its own; they are removed so that the fields come
  // from the description.
  TCaptionViewInfo caption(project_, caption_, nullptr, "cgCaption");
  caption_->Close();
  caption_->ClearFields();
  caption.Load(0, -1, "Перечисления", kValuesView, 0, *maker_, nullptr);
  AddCaptionSystemFields(caption, false);
  AddControlResultColumns(caption);
  caption.ExpandedColumns().BuildColumns(caption.Columns(), *caption_, "cgCaption");
  std::vector<std::string> titles;
  // Only titles of level 0 are collected, so columns below a group title, such as CreateDate at
  // level 1, do not appear in the list.
  for (int i = 0; i < caption.Columns().Count(); ++i)
    if (caption.Columns().Items(i).TitleLevel() == 0)
      titles.push_back(caption.Columns().Items(i).TitleCaption());
  EXPECT_THAT(titles, testing::ElementsAre("Значение", "Название", "Владелец", "RejectCls",
                                           "RejectCause", "Авторизация", "ControlResult",
                                           "Результат бюджетного контроля"));
  // These are looked up as fields, not columns: DocStateName exists here although the titles above
  // hold no column for it.
  for (const char* field : {"DocStateRef", "DocStateName", "CryptoStatus", "SenderID",
                            "SenderRecordID", "CreateDate", "UpdaterUser"})
    EXPECT_NE(caption_->FindField(field), nullptr) << field;
  EXPECT_EQ(caption_->FieldByName("DocStateName")->DisplayLabel(), "Состояние документа");
  EXPECT_EQ(caption_->FieldByName("CreaterUser")->Size(), 15);
  EXPECT_TRUE(caption.Columns().FindByFieldName("RejectCls")->HasOption(0x20));
  EXPECT_EQ(caption.Columns().FindByFieldName("RejectCls")->Width(), 80);
  EXPECT_FALSE(caption.Columns().FindByFieldName("RejectCls")->ReadOnly());
  EXPECT_TRUE(caption.Columns().FindByFieldName("CreateDate")->ReadOnly());
  EXPECT_EQ(caption.Columns().FindByFieldName("CreateDate")->TitleLevel(), 1);
  // With document states, their name stands first.
  AddCaptionSystemFields(caption, true);
  // Compares addresses, so it must be the very column at index 0, not merely one with the same
  // field name.
  EXPECT_EQ(caption.Columns().FindByFieldName("DocStateName"), &caption.Columns().Items(0));
}

TEST_F(HierarchicalViewsTest, ANewRecordTakesItsLinkAndInitDefaultsAndPostingThePostOnes) {
  LoadValues();
  detail_->Append();
  // The current caption row supplies both the link (its ID 101 goes to ENUMREF) and the OWNER
  // default (its NAME, "Виды").
  InitNewRecord(*view_, caption_.get(), false);
  EXPECT_EQ(detail_->FieldByName("ENUMREF")->AsInteger(), 101);
  EXPECT_EQ(detail_->FieldByName("VAL")->AsInteger(), 1);
  EXPECT_EQ(detail_->FieldByName("OWNER")->AsString(), "Виды");
  // NAME has a default of type Post, so it stays null until BeforePost.
  EXPECT_TRUE(detail_->FieldByName("NAME")->IsNull());
  BeforePost(*view_, caption_.get(), false, true);
  EXPECT_EQ(detail_->FieldByName("NAME")->AsString(), "новое");
  detail_->Post();
  // A pasted record: nothing while it is pasted; before its post the fields not to paste go, then
  // it is initialised as a new one.
  detail_->Append();
  detail_->FieldByName("ID")->SetAsInteger(77);
  detail_->FieldByName("VAL")->SetAsInteger(9);
  detail_->FieldByName("NAME")->SetAsString("вставлено");
  InitNewRecord(*view_, caption_.get(), true);
  EXPECT_TRUE(detail_->FieldByName("ENUMREF")->IsNull());
  // Traced: ID 77 and VAL 9 are cleared by NotPasteFields, then the Init defaults put 1 into VAL
  // and the link puts 101 into ENUMREF. ID has no default and stays null; NAME is already filled,
  // so the Post default "новое" does not replace "вставлено".
  BeforePost(*view_, caption_.get(), true, true);
  EXPECT_TRUE(detail_->FieldByName("ID")->IsNull());
  EXPECT_EQ(detail_->FieldByName("VAL")->AsInteger(), 1);
  EXPECT_EQ(detail_->FieldByName("ENUMREF")->AsInteger(), 101);
  EXPECT_EQ(detail_->FieldByName("NAME")->AsString(), "вставлено");
  detail_->Cancel();
  // A column that starts its cells with a text of its own keeps the plain default out.
  view_->Columns().FindByFieldName("VAL")->SetDefaultText("5");
  detail_->Append();
  FillDefaultValues(*view_, dkInit);
  // Neither the described default 1 nor the column's own text "5" is written into the field by
  // this call.
  EXPECT_TRUE(detail_->FieldByName("VAL")->IsNull());
  detail_->Cancel();
}

// A source that is not recognised and a caption source in a view without masters give the same
// message; a missing field in an existing caption is named in its own.
TEST_F(HierarchicalViewsTest, DefaultsFromACaptionRefuseWhatTheyCannotFind) {
  struct Case {
    const char* Source;
    const char* Value;
    bool Masters;
    const char* Message;
  } cases[] = {
      {"Other", "NAME", true,
       "TaxHierarchical.FillDefaultValues: недопустимый параметр в описании"},
      {"Caption", "NAME", false,
       "TaxHierarchical.FillDefaultValues: недопустимый параметр в описании"},
      {"GeneralCaption", "NOPE", true,
       "TaxHierarchical.FillDefaultValues: поле \"NOPE\" в заголовке не найдено"},
      {"GeneralCaption", "NAME", true, "done"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh set and view, so neither fields nor masters carry over from the case
    // before.
    Ref<TStaticSet> set(new TStaticSet());
    TDetailViewInfo view(0, project_, set, nullptr, "cg");
    if (c.Masters) view.AddMaster(caption_);
    view.Load(1, 0, "Значения",
              std::string("<I><DataSet><Fields><Field Name='OWNER' Type='String' Size='40'/>"
                          "</Fields></DataSet><DefaultValues><DefaulValue FieldName='OWNER' "
                          "Type='Init' Source='") +
                  c.Source + "' Value='" + c.Value + "'/></DefaultValues></I>",
              1, *maker_, nullptr);
    set->OpenEmpty();
    set->Append();
    // The last case expects "done", which shows that the refusals come from the altered source,
    // field or master and not from the shared description.
    EXPECT_EQ(Error([&] { FillDefaultValues(view, dkInit); }), c.Message) << c.Source;
    set->Cancel();
  }
}

}  // namespace
