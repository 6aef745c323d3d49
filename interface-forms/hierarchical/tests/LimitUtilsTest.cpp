// The limit settings of configured interfaces, stored in the settings as the data-set XML: the
// value chosen for an interface, the users' changes, the host variable and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "interface-forms/hierarchical/LimitUtils.h"
#include "platform/host/HostProject.h"
#include "platform/host/InterfaceServices.h"

namespace {

// One field list serves the main, user and additional tables. A row may leave out attributes it
// has no use for, such as ModifyType in the main settings.
const char* kFields = R"(<Fields><Field Name="ParamTab" Type="String" Size="50"/>
  <Field Name="FieldName" Type="String" Size="50"/><Field Name="Required" Type="Boolean"/>
  <Field Name="Visible" Type="Integer"/><Field Name="DefaultVisible" Type="Integer"/>
  <Field Name="ModifyType" Type="Integer"/></Fields>)";

// With empty rows this is still a complete table, which counts as existing settings; the refusal
// test relies on that.
std::string Table(const std::string& rows) {
  return std::string("<DataSet>") + kFields + "<Rows>" + rows + "</Rows></DataSet>";
}

class LimitUtilsTest : public testing::Test {
 protected:
  void SetUp() override {
    registry_ = new TSettingsRegistry();
    project_ = THostProject::CreateStandard(registry_, "user");
    // The standard project gets these services added. Creation fails without IClsLocate, as the
    // refusal test shows, so they are offered before any TLimitInfo is made.
    project_->Offer<IAxAccess>(Ref<IAxAccess>(new TAxAccess()));
    project_->Offer<IClsLocate>(Ref<IClsLocate>(new TClsLocate(project_)));
    project_->Offer<IAppServer>(Ref<IAppServer>(new TAppServer("demo.fdb")));
    form_ = new TInterfacedObject();
  }
  void Store(const char* path, const std::string& name, const std::string& xml) {
    registry_->GetRootNode()->GetNode(path)->GetValue(name)->SetData(xml);
  }
  // Lists the rows in the order of the set, so the expectations check the order too. It leaves the
  // cursor at the end.
  std::vector<std::string> Rows(TLimitInfo& info) {
    std::vector<std::string> rows;
    TStaticSet& set = *info.Params();
    for (set.First(); !set.Eof(); set.Next())
      rows.push_back(set.FieldByName("ParamTab")->AsString() + ":" +
                     set.FieldByName("Visible")->AsString());
    return rows;
  }
  // A null object is replaced by the fixture's form, so the case without an interface object
  // cannot go through here and is written out in the refusal test.
  std::string Error(Ref<IInterface> object = nullptr) {
    try {
      TLimitInfo info(project_, 12, "Перечисления", object ? object : form_);
    } catch (const EInterfaceError& e) {
      return e.what();
    }
    return "created";
  }
  Ref<TSettingsRegistry> registry_;
  Ref<THostProject> project_;
  Ref<IInterface> form_;
};

TEST_F(LimitUtilsTest, SettingsOfTheDocumentTypeServeEveryInterfaceOfIt) {
  Store(TLimitInfo::kSettingsPath, "12",
        Table("<Row ParamTab='Budget' Visible='1'/><Row ParamTab='Org' Visible='0'/>"));
  // A value name made of type and interface goes before the one of the type alone. "Перечисления"
  // has no value of its own and falls back to "12".
  Store(TLimitInfo::kSettingsPath, "12_Другой", Table("<Row ParamTab='Other' Visible='1'/>"));
  TLimitInfo info(project_, 12, "Перечисления", form_);
  EXPECT_THAT(Rows(info), testing::ElementsAre("Budget:1", "Org:0"));
  TLimitInfo other(project_, 12, "Другой", form_);
  EXPECT_THAT(Rows(other), testing::ElementsAre("Other:1"));
  // Creating the object also puts the required limits into its host variables, as one text
  // separated by commas.
  EXPECT_EQ(info.Variables()->GetValue("_LimitInfo_ОбязательныеОграничения").AsString(),
            "@Пользователь,МультиБюджет");
  // No state scheme is bound to type 12 here.
  EXPECT_FALSE(info.NeedStateWork());
}

TEST_F(LimitUtilsTest, UserRowsChangeVisibilityExceptOfRequiredAndAddNewParameters) {
  Store(TLimitInfo::kSettingsPath, "12_Перечисления",
        Table("<Row ParamTab='Budget' Required='True' Visible='1'/>"
              "<Row ParamTab='Org' Required='False' Visible='1'/>"));
  // ModifyType 0 changes the visibility of an existing row and 1 adds a row. The user's changes
  // are stored under the type alone, although the settings they apply to name the interface.
  Store(TLimitInfo::kUserSettingsPath, "12",
        Table("<Row ParamTab='Budget' Visible='0' ModifyType='0'/>"
              "<Row ParamTab='Org' Visible='0' ModifyType='0'/>"
              "<Row ParamTab='Kbk' Visible='1' ModifyType='1'/>"
              "<Row ParamTab='Org' Visible='1' ModifyType='1'/>"));
  TLimitInfo info(project_, 12, "Перечисления", form_);
  // Budget is required and stays visible, Org is hidden, and Kbk is added. The last user row wants
  // to add Org, which is there already, so it neither makes a second row nor shows Org again. The
  // order is not that of adding: Kbk stands before Org.
  EXPECT_THAT(Rows(info), testing::ElementsAre("Budget:1", "Kbk:1", "Org:0"));
}

TEST_F(LimitUtilsTest, AdditionalParametersAreMergedAndTheVisibleListed) {
  Store(TLimitInfo::kSettingsPath, "12", Table("<Row ParamTab='Budget' Visible='1'/>"));
  registry_->GetRootNode()
      ->GetNode(std::string(TLimitInfo::kUserSettingsPath) + "\\" + TLimitInfo::kAdditionalNode)
      ->GetValue("12")
      ->SetData(Table("<Row ParamTab='Extra' Visible='1'/><Row ParamTab='Hidden' Visible='0'/>"
                      "<Row ParamTab='Budget' Visible='0'/>"));
  TLimitInfo info(project_, 12, "Перечисления", form_);
  // Budget keeps the visibility of the settings; the additional row of the same name does not
  // override it.
  EXPECT_THAT(Rows(info), testing::ElementsAre("Budget:1", "Extra:1", "Hidden:0"));
  // Budget is visible too but did not come from the additional parameters, and Hidden is not
  // visible.
  EXPECT_THAT(info.AdditionalVisible(), testing::ElementsAre("Extra"));
}

TEST_F(LimitUtilsTest, TheStateWorkFollowsTheSchemeBoundToTheType) {
  // An empty table is enough for creation to succeed, so the answer depends on the scheme alone.
  Store(TLimitInfo::kSettingsPath, "12", Table(""));
  registry_->GetRootNode()->GetNode(kDocStateSchemesPath)->GetValue("12")->SetText("Бюджет");
  EXPECT_TRUE(TLimitInfo(project_, 12, "Перечисления", form_).NeedStateWork());
}

TEST_F(LimitUtilsTest, Refusals) {
  // Nothing has been stored yet, so neither the name with the interface nor the type alone is
  // found.
  EXPECT_EQ(Error(),
            "TLimitInfo: В реестре нет информации о параметрах ограничения интерфейса (12)");
  Store(TLimitInfo::kSettingsPath, "12", Table(""));
  EXPECT_EQ(Error(), "created");
  // No interface object and no current interface; then the project's current one serves.
  Ref<TProjectInfo> current(new TProjectInfo());
  project_->Offer<IProjectInfo>(Ref<IProjectInfo>(current));
  try {
    TLimitInfo info(project_, 12, "Перечисления", nullptr);
    ADD_FAILURE();
  } catch (const EInterfaceError& e) {
    EXPECT_STREQ(e.what(), "Невозможно получить текущий интерфейс");
  }
  // The project holds this same object, so the change counts without offering it again.
  current->SetCurrentInterface(form_);
  EXPECT_EQ(TLimitInfo(project_, 12, "Перечисления", nullptr).InterfaceObject(), form_);
  project_->Withhold<IClsLocate>();
  EXPECT_EQ(Error(), "Не удалось получить интерфейс IClsLocate");
  // IClsLocate is still withheld, yet the registry is what is reported: it is checked first.
  project_->Withhold<IRegistry>();
  EXPECT_EQ(Error(), "Невозможно получить доступ к удаленному реестру");
}

}  // namespace
