// The editor of enumerations (ENUMS) and their values (ENUMVALUES): a master-detail form of
// liblayers.so. A new value belongs to the enumeration it was added under; a value needs its
// number and its name, an enumeration its name.
#pragma once

#include "platform/ui/axforms/AxMasterDetail.h"

class TaxEnums : public TaxMasterDetail {
  Q_OBJECT

 public:
  static constexpr TGUID ClassID = TGUID::Parse("{61426807-E252-446A-AAEE-9FC961637075}");
  explicit TaxEnums(QWidget* parent = nullptr);
  static TAxInfo GetAxInfo();

 protected:
  //! The fields and statements of the enumerations (0) and of their values (1).
  void PrepareDataSet(TStaticSet& dataSet, int number) override;
  //! A new value: its ID from the generator, ENUMREF the enumeration's ID.
  void InitPKDetail(int index) override;
};
