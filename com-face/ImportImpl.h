// The script library "Import" (library id 20011): the import-scheme definitions of the data
// exchange (schemes, their parities and field mappings, read from their system layers), and the denormalized entity, which joins the current records of several layers under
// names so that a script addresses an attribute as "Name.Attribute".
#pragma once

#include "com-face/BaseImpl.h"
#include "layer-model/RecordAdapter.h"

class TStringKeyMap;

//! An entity over the current records of several layers, each under a name: its attributes
//! are "Name.Attribute".
class IDenormalizedEntity : public virtual IEntity {
 public:
  QUILLON_INTERFACE_ID("{65FD8C2B-3F55-4159-918F-4B10A6059236}");
  //! Puts the current entity of the layer's entity list under the name, replacing an earlier
  //! one of that name.
  virtual void AddEntity(const std::string& name, const Ref<IInterface>& layer) = 0;
};

//! The denormalized entity. A path that does not resolve (no point, a point first or last, an
//! unknown name) raises "Не удалось получить значение атрибута " + path.
class TDenormalizedEntity : public TBaseObject, public virtual IDenormalizedEntity {
 public:
  QUILLON_CLASS(TDenormalizedEntity, TBaseObject)
  TDenormalizedEntity();
  void GetFieldValue(const std::string& path, Variant& value) override;
  void SetFieldValue(const std::string& path, const Variant& value) override;
  //! Not implemented: raises.
  Ref<IInterface> GetMetadata() override;
  bool IsFieldNull(const std::string& path) override;
  //! Whether the path resolves and the entity it names has the attribute.
  bool HasField(const std::string& path) override;
  TRecordBuffer GetRecordBuffer() override { return nullptr; }
  bool Finalized() const override { return TBaseObject::Finalized(); }
  void AddEntity(const std::string& name, const Ref<IInterface>& layer) override;

  //! Splits a path at its last point and finds the entity of its name; false when the path does
  //! not resolve.
  bool GetEntityAndAttributeNameByPath(const std::string& path, Ref<IEntity>& entity,
                                       std::string& attribute);

 private:
  //! The entity and attribute of a path, or the error naming the path.
  Ref<IEntity> Resolve(const std::string& path, std::string& attribute);
  Ref<TStringKeyMap> entities_;
};

//! The import service.
class IImportHelper : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{AF3253DE-7074-4E3B-8B41-1A8B303A3C84}");
  //! A new empty denormalized entity.
  virtual Ref<IDenormalizedEntity> CreateDenormalizedEntity() = 0;
};

//! The import service; holds nothing.
class TImportHelper : public TBaseObject, public virtual IImportHelper {
 public:
  QUILLON_CLASS(TImportHelper, TBaseObject)
  Ref<IDenormalizedEntity> CreateDenormalizedEntity() override;
};

//! The library Import.
class TImportImpl : public TBaseImpl {
 public:
  static constexpr TGUID CLSID = TGUID::Parse("{E16929FF-683F-4643-835C-07E359F138BF}");
  static constexpr uint16_t kLibraryId = 20011;
  uint16_t LibraryId() override { return kLibraryId; }
  void DoDeclareTypes(IABLTypeBuilder& builder) override;
  bool DoCallMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                    uint16_t argCount) override;
  TInterfaceQuery TypeInterface(uint16_t typeId) override;
};
