/*
 * Builds the XML texts of a two-level interface, a caption over ENUMS and a detail over
 * ENUMVALUES, and stores them under one settings node. The parts find each other by name: the
 * Interface attributes of the structure equal the value names the two descriptions are stored
 * under, and its GUID is also the name of the child node holding the document type. The number of
 * that type is in turn the name of the value with the limit settings. A name changed in one place
 * must be changed in the others.
 */
#include "host/DemoInterface.h"

namespace Udemointerface {

namespace {

constexpr const char* kPath = "Бюджет\\Объекты\\Интерфейсы";

}  // namespace

// The caption row has CaptionID -1; the detail row has CaptionID 0, the ID of the caption row. The
// detail row pairs the master's ID with its own ENUMREF, the column its select compares with
// @_MasterField0.
std::string StructureXml() {
  return std::string(R"(<DataSet>
<Fields>
<Field Name="ID" Type="Integer"/>
<Field Name="GUID" Type="String" Size="50"/>
<Field Name="Name" Type="String" Size="255"/>
<Field Name="DetailCount" Type="Integer"/>
<Field Name="Interface" Type="String" Size="255"/>
<Field Name="DetailPosition" Type="Integer"/>
<Field Name="CaptionID" Type="Integer"/>
<Field Name="MasterField" Type="String" Size="255"/>
<Field Name="DetailField" Type="String" Size="255"/>
<Field Name="State_DetNumber" Type="Integer"/>
</Fields>
<Rows>
<Row ID="0" GUID=")") +
         kGuid +
         R"(" Name="Перечисления" DetailCount="1" Interface="Перечисления" DetailPosition="0" CaptionID="-1" MasterField="ID" State_DetNumber="-1"/>
<Row ID="1" Name="Значения" DetailCount="0" Interface="Значения" DetailPosition="1" CaptionID="0" MasterField="ID" DetailField="ENUMREF" State_DetNumber="0"/>
</Rows>
</DataSet>)";
}

// The parameters of the statements carry the field names, so renaming a field means changing
// Fields, Grid, the select and the modifying statements together. ID stays hidden but is still
// needed: insert, update and delete all use @ID.
std::string CaptionXml() {
  return R"(<Interface>
<DataSet>
<Fields>
<Field Name="ID" Type="Integer" Label="Номер" Visible="False"/>
<Field Name="NAME" Type="String" Size="255" Label="Имя перечисления" Required="True"/>
<Field Name="FACIALACCCLS" Type="Integer" Label="Счёт владельца"/>
</Fields>
</DataSet>
<Grid>
<Column FieldName="NAME" Title="Имя перечисления" Width="250"/>
<Column FieldName="FACIALACCCLS" Title="Счёт владельца" Width="110"/>
</Grid>
<IndexFieldNames>NAME</IndexFieldNames>
<SQLScript>
<Modify>[ModifyData] {update ENUMS set NAME=@NAME, FACIALACCCLS=@FACIALACCCLS where ID=@ID}
[InsertData] {insert into ENUMS (ID, NAME, FACIALACCCLS) values (@ID, @NAME, @FACIALACCCLS)}
[DeleteData] {delete from ENUMS where ID=@ID}</Modify>
<SelectRoot MainTableAlias="E">[PumpData] {select E.ID, E.NAME, E.FACIALACCCLS, E.SENDERID, E.SENDERRECORDID, E.CRYPTOSTATUS, E.CREATEDATE, E.CREATERUSER, E.UPDATEDATE, E.UPDATERUSER from ENUMS E}</SelectRoot>
</SQLScript>
<NumberField>NAME</NumberField>
</Interface>)";
}

// VAL is selected three times, as VAL, VALNUM and VALBITS, so a stored 5 arrives as 5 in three
// fields that are presented differently. Insert and update write VAL alone, and the grid marks the
// two copies read-only. VALUE_TEXT is composed from VALNUM and NAME.
std::string DetailXml() {
  return R"(<Interface>
<DataSet>
<Fields>
<Field Name="ID" Type="Integer" Label="Номер" Visible="False"/>
<Field Name="ENUMREF" Type="Integer" Visible="False"/>
<Field Name="VAL" Type="Integer" Label="Значение" Required="True"/>
<Field Name="VALNUM" Type="Integer" Label="Число"/>
<Field Name="NAME" Type="String" Size="255" Label="Название значения" Required="True"/>
<Field Name="VALBITS" Type="Integer" Label="Биты значения"/>
</Fields>
</DataSet>
<Grid>
<Column FieldName="VAL" Title="Значение" Width="90"/>
<Column FieldName="VALNUM" Title="Число" Width="60" ReadOnly="True"/>
<Column FieldName="NAME" Title="Название значения" Width="250"/>
<Column FieldName="VALBITS" Title="Биты значения" Width="160" ReadOnly="True"/>
</Grid>
<IndexFieldNames>VAL</IndexFieldNames>
<SQLScript>
<Modify>[ModifyData] {update ENUMVALUES set VAL=@VAL, NAME=@NAME where ID=@ID}
[InsertData] {insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (@ID, @ENUMREF, @VAL, @NAME)}
[DeleteData] {delete from ENUMVALUES where ID=@ID}</Modify>
<SelectDetail MainTableAlias="V">[PumpData] {select V.ID, V.ENUMREF, V.VAL, V.VAL as VALNUM, V.NAME, V.VAL as VALBITS, V.CREATEDATE, V.CREATERUSER, V.UPDATEDATE, V.UPDATERUSER from ENUMVALUES V where V.ENUMREF = @_MasterField0}</SelectDetail>
</SQLScript>
<ExpandedColumns>
<ExpandedColumn Name="VALUE_TEXT" DisplayLabel="Значение перечисления" ValueFormat="#VALNUM — #NAME" HintFormat="Значение: #VALNUM/nНазвание: #NAME" Width="250">
<Column>VALNUM</Column>
<Column>NAME</Column>
</ExpandedColumn>
</ExpandedColumns>
<Locks>
<Lock CauseField="Caption.NAME" CauseValue="Закрытое перечисление" LockInsert="True" LockDelete="True"/>
<Lock CauseField="Caption.FACIALACCCLS" LockAllFields="False"><ExceptField>VAL</ExceptField></Lock>
</Locks>
<DefaultValues>
<DefaulValue FieldName="VAL" Value="1" Type="Init"/>
</DefaultValues>
<EnumColumns>
<EnumColumn ColName="VAL" EnumName="Базовые числа"/>
<EnumColumn ColName="VALBITS" EnumName="Биты значения" Style="CheckPickList"/>
</EnumColumns>
</Interface>)";
}

std::string LimitSettingsXml() {
  return R"(<DataSet>
<Fields>
<Field Name="ParamTab" Type="String" Size="50"/>
<Field Name="FieldName" Type="String" Size="50"/>
<Field Name="Required" Type="Boolean"/>
<Field Name="Visible" Type="Integer"/>
<Field Name="DefaultVisible" Type="Integer"/>
</Fields>
<Rows>
<Row ParamTab="Пользователь" FieldName="CREATERUSER" Required="True" Visible="1" DefaultVisible="1"/>
<Row ParamTab="Перечисление" FieldName="ID" Required="False" Visible="1" DefaultVisible="1"/>
</Rows>
</DataSet>)";
}

bool StoreDemoInterface(IRegistry& settings) {
  Ref<IRegistryNode> node = settings.GetRootNode()->GetNode(kPath);
  // The structure alone is tested: while it exists, no stored text is touched, even one that was
  // edited since.
  if (node->HasValue("СтруктураИнтерфейса")) return false;
  node->GetValue("СтруктураИнтерфейса")->SetData(StructureXml());
  node->GetValue(kCaptionInterface)->SetText(CaptionXml());
  node->GetValue(kDetailInterface)->SetText(DetailXml());
  Ref<IRegistryEntry> type = node->GetNode(kGuid)->GetValue("ТипДокумента");
  // The entry is made an integer before the number is written into it.
  type->SetKind(rekInteger);
  type->SetInteger(kDocumentType);
  // The value is named by the type number as text, "900" for kDocumentType 900.
  node->GetNode("Настройки\\Настройки ограничений")
      ->GetValue(std::to_string(kDocumentType))
      ->SetData(LimitSettingsXml());
  return true;
}

}  // namespace Udemointerface
