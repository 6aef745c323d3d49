// The configured-interface form over the test database: enumerations as the caption and their
// values as the page "Значения", stored in the settings as an administrator stores them, with a
// lock rule that leaves only "VAL" editable in the values of a closed enumeration. The form is
// made by its control class name, as the workplace makes it, and driven through the project-item
// protocol.
#pragma once

#include <QApplication>
#include <QTabWidget>
#include <set>
#include <string>

#include "interface-forms/hierarchical/Hierarchical.h"
#include "platform/host/HostProject.h"
#include "platform/host/InterfaceServices.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"

namespace Uhierarchicaltest {

inline const char* kStructure = R"(<DataSet><Fields>
  <Field Name="ID" Type="Integer"/><Field Name="GUID" Type="String" Size="50"/>
  <Field Name="Name" Type="String" Size="255"/><Field Name="DetailCount" Type="Integer"/>
  <Field Name="Interface" Type="String" Size="255"/><Field Name="DetailPosition" Type="Integer"/>
  <Field Name="CaptionID" Type="Integer"/><Field Name="MasterField" Type="String" Size="255"/>
  <Field Name="DetailField" Type="String" Size="255"/><Field Name="State_DetNumber" Type="Integer"/>
</Fields><Rows>
  <Row ID="0" GUID="{T}" Name="Перечисления" DetailCount="1" Interface="Перечисления"
       DetailPosition="0" CaptionID="-1" MasterField="ID" State_DetNumber="-1"/>
  <Row ID="1" Name="Значения" DetailCount="0" Interface="Значения" DetailPosition="1"
       CaptionID="0" MasterField="ID" DetailField="ENUMREF" State_DetNumber="0"/>
</Rows></DataSet>)";

inline const char* kCaption = R"(<Interface>
<DataSet><Fields>
  <Field Name="ID" Type="Integer" Visible="False"/>
  <Field Name="NAME" Type="String" Size="255" Label="Имя перечисления"/>
</Fields></DataSet>
<Grid><Column FieldName="NAME" Title="Имя перечисления" Width="200"/></Grid>
<IndexFieldNames>ID</IndexFieldNames>
<SQLScript><SelectRoot MainTableAlias="E">[PumpData] {select E.ID, E.NAME from ENUMS E where E.ID between 901 and 999}</SelectRoot></SQLScript>
</Interface>)";

inline const char* kValues = R"(<Interface>
<DataSet><Fields>
  <Field Name="ID" Type="Integer" Visible="False"/>
  <Field Name="ENUMREF" Type="Integer" Visible="False"/>
  <Field Name="VAL" Type="Integer" Label="Значение"/>
  <Field Name="NAME" Type="String" Size="255" Label="Название"/>
</Fields></DataSet>
<Grid><Column FieldName="VAL" Title="Значение" Width="80"/>
  <Column FieldName="NAME" Title="Название" Width="200"/></Grid>
<IndexFieldNames>VAL</IndexFieldNames>
<SQLScript>
<Modify>[InsertData] {insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (@ID, @ENUMREF, @VAL, @NAME)}</Modify>
<SelectDetail MainTableAlias="V">[PumpData] {select V.ID, V.ENUMREF, V.VAL, V.NAME from ENUMVALUES V where V.ENUMREF = @_MasterField0}</SelectDetail>
</SQLScript>
<Locks><Lock CauseField="Caption.NAME" CauseValue="Закрытое"><ExceptField>VAL</ExceptField></Lock></Locks>
<DefaultValues><DefaulValue FieldName="VAL" Value="10" Type="Init"/></DefaultValues>
</Interface>)";

//! The rows of the test database the interface shows (once per program).
inline Ref<TQueryManager> Database() {
  static Ref<TQueryManager> db = [] {
    Ref<TQueryManager> made = SharedTestDatabase().Connect();
    made->ExecQuery("insert into ENUMS (ID, NAME) values (901, 'Виды')");
    made->ExecQuery("insert into ENUMS (ID, NAME) values (902, 'Закрытое')");
    made->ExecQuery(
        "insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (911, 901, 1, 'Текущие')");
    made->ExecQuery(
        "insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (912, 901, 2, 'Капитальные')");
    made->ExecQuery("insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (921, 902, 5, 'пять')");
    return made;
  }();
  return db;
}

//! A project with the settings of the interface (`details` false: a structure without the
//! detail row) and what the form asks of a project.
inline Ref<THostProject> Project(bool details = true) {
  Ref<TSettingsRegistry> registry(new TSettingsRegistry());
  Ref<IRegistryNode> node = registry->GetRootNode()->GetNode(Uhierarchical::kInterfacesPath);
  std::string structure = kStructure;
  if (!details) {
    const size_t row = structure.find("<Row ID=\"1\"");
    structure.erase(row, structure.find("</Rows>") - row);
  }
  node->GetValue(Uhierarchical::kStructValueName)->SetData(structure);
  node->GetValue("Перечисления")->SetText(kCaption);
  node->GetValue("Значения")->SetText(kValues);
  Ref<THostProject> project = THostProject::CreateStandard(Ref<IRegistry>(registry), "user");
  project->Offer<IHandBookCollection>(Ref<IHandBookCollection>(new THandBookCollection()));
  project->Offer<IFormHostService>(Ref<IFormHostService>(new TFormHostService()));
  project->Offer<ILinkedFieldMaker>(
      Ref<ILinkedFieldMaker>(new TLinkedFieldMaker(TLinkedFieldInfoFactory())));
  return project;
}

//! The form made by its control class, handed the project, initialised and activated.
struct TOpenForm {
  explicit TOpenForm(const Ref<IInterface>& project) {
    if (!Ucontrolclasses::ControlClassRegistered("TaxHierarchical"))
      Uhierarchical::RegisterHierarchicalForm(nullptr);
    Form = qobject_cast<TaxHierarchical*>(
        Ucontrolclasses::CreateControl("TaxHierarchical", nullptr, nullptr));
    if (!Form) return;
    Face = TProjectSection::Face(Form);
    Form->SetQueryManager(Database());
    Variant result;
    Face->Set_Project(project);
    Face->ExecAction(paInterfaceName, Variant(""), result);
    Face->ExecAction(paInit, Variant(0), result);
    Face->ExecAction(paActivate, Variant(0), result);
  }
  ~TOpenForm() {
    Variant result;
    if (Face) Face->ExecAction(paDone, Variant(0), result);
  }
  TOpenForm(const TOpenForm&) = delete;
  TOpenForm& operator=(const TOpenForm&) = delete;

  //! The values of a field over the rows of a data set.
  static std::set<std::string> Rows(TStaticSet& set, const char* field) {
    std::set<std::string> rows;
    const int current = set.RecNo();
    for (set.First(); !set.Eof(); set.Next()) rows.insert(set.FieldByName(field)->AsString());
    if (current > 0) set.SetRecNo(current);
    return rows;
  }
  //! The model column of a field in a grid (-1 without one).
  static int Section(TCoolGrid& grid, const std::string& field) {
    for (int column = 0; column < grid.Model().columnCount(); ++column)
      if (grid.Model().ColumnAt(column) && grid.Model().ColumnAt(column)->FieldName() == field)
        return column;
    return -1;
  }

  TaxHierarchical* Form = nullptr;
  Ref<TProjectSectionItem> Face;
};

}  // namespace Uhierarchicaltest
