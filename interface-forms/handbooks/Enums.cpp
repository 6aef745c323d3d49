/*
 * Sets up a master-detail form over two tables: the enumerations in ENUMS and the values of one
 * enumeration in ENUMVALUES. PrepareDataSet gives each data set its fields and its SQL, and
 * InitPKDetail ties a value row to its enumeration by writing the master's identifier into
 * ENUMREF, the column that the detail query filters on.
 */
#include "interface-forms/handbooks/Enums.h"

#include "platform/dataset/StaticSet.h"

TaxEnums::TaxEnums(QWidget* parent) : TaxMasterDetail(parent) {
  setObjectName("axEnums");
  SetCaption(QString::fromUtf8("Перечисления"));
  pcDetail()->setTabText(0, QString::fromUtf8("Значения"));
}

TAxInfo TaxEnums::GetAxInfo() {
  return {ClassID, "TaxEnums", "Перечисления"};
}

// Number 0 is the master set of enumerations; any other number gets the set of values.
void TaxEnums::PrepareDataSet(TStaticSet& dataSet, int number) {
  if (number == 0) {
    Uaxforms::DeclareFields(dataSet, {{"ID", ftInteger},
                                      {"NAME", ftString, 255, "Имя перечисления", true},
                                      {"FACIALACCCLS", ftInteger, 0, "Лицевой счет владельца",
                                       false, true, "999.99.999.9"},
                                      {"SENDERID", ftInteger, 0, "", false, false},
                                      {"SENDERRECORDID", ftInteger, 0, "", false, false},
                                      {"CRYPTOSTATUS", ftInteger, 0, "", false, false},
                                      {"CREATEDATE", ftDateTime, 0, "", false, false},
                                      {"CREATERUSER", ftString, 15, "", false, false},
                                      {"UPDATEDATE", ftDateTime, 0, "", false, false},
                                      {"UPDATERUSER", ftString, 15, "", false, false}});
    // The select reads all ten declared fields, but the insert and the update write only ID, NAME
    // and FACIALACCCLS. A new editable field has to be added to the declaration and to all three
    // statements.
    dataSet.SetSQL(
        "[PumpData] {select ID, NAME, FACIALACCCLS, SENDERID, SENDERRECORDID, CRYPTOSTATUS, "
        "CREATEDATE, CREATERUSER, UPDATEDATE, UPDATERUSER from ENUMS}\n"
        "[InsertData] {insert into ENUMS (ID,NAME,FACIALACCCLS) values "
        "(@ID,@NAME,@FACIALACCCLS)}\n"
        "[ModifyData] {update ENUMS set id=@id, NAME=@NAME, FACIALACCCLS=@FACIALACCCLS where "
        "(ID=@ID)}\n"
        "[DeleteData] {delete from ENUMS where (ID=@ID)}");
    // Without this return the fields and SQL of the values would be applied to the master set as
    // well.
    return;
  }
  Uaxforms::DeclareFields(dataSet, {{"ID", ftInteger, 0, "Номер"},
                                    {"ENUMREF", ftInteger},
                                    {"VAL", ftInteger, 0, "Значение перечисляемого типа", true},
                                    {"NAME", ftString, 255, "Название значения", true},
                                    {"SENDERID", ftInteger, 0, "", false, false},
                                    {"SENDERRECORDID", ftInteger, 0, "", false, false},
                                    {"CREATEDATE", ftDateTime, 0, "", false, false},
                                    {"CREATERUSER", ftString, 15, "", false, false},
                                    {"UPDATEDATE", ftDateTime, 0, "", false, false},
                                    {"UPDATERUSER", ftString, 15, "", false, false}});
  // @Masterid limits the select to one enumeration. The update uses @ID both as the new value and
  // in its where clause, so it cannot give a row a different ID.
  dataSet.SetSQL(
      "[PumpData] {select ID, ENUMREF, VAL, NAME, SENDERID, SENDERRECORDID, CREATEDATE, "
      "CREATERUSER, UPDATEDATE, UPDATERUSER from ENUMVALUES where ENUMREF = @Masterid}\n"
      "[InsertData] {insert into ENUMVALUES (ID,ENUMREF,VAL,NAME) values "
      "(@ID,@ENUMREF,@VAL,@NAME)}\n"
      "[ModifyData] {update ENUMVALUES set ID=@ID, ENUMREF=@ENUMREF, VAL=@VAL, NAME=@NAME where "
      "(ID=@ID)}\n"
      "[DeleteData] {delete from ENUMVALUES where (ID=@ID)}");
}

void TaxEnums::InitPKDetail(int index) {
  TaxMasterDetail::InitPKDetail(index);
  // ssDetail takes a number one higher than the index, while DetailMasterID takes the index as it
  // is: index 0 fills ENUMREF of ssDetail(1) from DetailMasterID(0). A set without that field
  // keeps what the base call did.
  if (TField* owner = ssDetail(index + 1)->FindField("ENUMREF"))
    owner->SetValue(DetailMasterID(index));
}
