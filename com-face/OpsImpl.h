// The script library "Ops" (library id 39999): the metadata of amendment operations (operation
// types, their bindings to layers and the parameters of the bindings), each a system layer read
// through an entity list of the entity manager "LayersEntityManagerCustomized".
#pragma once

#include "com-face/BaseImpl.h"

#include "layer-model/LayerEntityList.h"

//! The operations service: the entity lists of the three operation metadata layers.
class IOpsHelper : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B5E6928B-D9C3-4C43-9BB9-5134454A9A4C}");
  //! The list of "Платформа.Поправки.Операции.Типы".
  virtual Ref<TLayerEntityList> GetOperationTypes() = 0;
  //! The list of "Платформа.Поправки.Операции.ПривязкаКСлоям".
  virtual Ref<TLayerEntityList> GetBindingsToLayers() = 0;
  //! The list of "Платформа.Поправки.Операции.ПараметрыПоСлоям".
  virtual Ref<TLayerEntityList> GetBindingParams() = 0;
};

//! The operations service over the entity manager registered as
//! "LayersEntityManagerCustomized" when it was made; without one its lists raise naming it.
class TOpsHelper : public TBaseObject, public virtual IOpsHelper {
 public:
  QUILLON_CLASS(TOpsHelper, TBaseObject)
  TOpsHelper();
  Ref<TLayerEntityList> GetOperationTypes() override;
  Ref<TLayerEntityList> GetBindingsToLayers() override;
  Ref<TLayerEntityList> GetBindingParams() override;

 private:
  Ref<TLayerEntityList> List(const char* alias);
  Ref<IInterface> manager_;  // an ILayersEntityManager, or nil
};

//! The library Ops.
class TOpsImpl : public TBaseImpl {
 public:
  static constexpr TGUID CLSID = TGUID::Parse("{CB6C40B3-9E42-492D-A7C6-65FCE1BCFCD8}");
  static constexpr uint16_t kLibraryId = 39999;
  uint16_t LibraryId() override { return kLibraryId; }
  void DoDeclareTypes(IABLTypeBuilder& builder) override;
  bool DoCallMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                    uint16_t argCount) override;
  bool DoAssignMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                      uint16_t argCount) override;
  TInterfaceQuery TypeInterface(uint16_t typeId) override;
};
