// The script library "LayersDataFlow" (library id 20010): transactions and statements on the
// databases of the layers manager, and empty in-memory tables bound to one, on the main database
// or on a further database named by its connection alias.
#pragma once

#include "com-face/BaseImpl.h"

class TQueryManager;

//! The library LayersDataFlow.
class TLayersTransactionsManagerImpl : public TBaseImpl {
 public:
  static constexpr TGUID CLSID = TGUID::Parse("{19AB1C42-6538-4791-98F6-A21905EBBA41}");
  static constexpr uint16_t kLibraryId = 20010;
  uint16_t LibraryId() override { return kLibraryId; }
  void DoDeclareTypes(IABLTypeBuilder& builder) override;
  bool DoCallMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                    uint16_t argCount) override;
  bool DoAssignMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                      uint16_t argCount) override;

  //! The query manager a member uses: of the database whose connection alias is argument
  //! `index` when it is a non-empty string, else of the main database.
  static Ref<TQueryManager> ChooseQueryManager(IABLCallContext& context, int index,
                                               uint16_t argCount);
};
