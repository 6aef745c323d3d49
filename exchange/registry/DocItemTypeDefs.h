// The element types of law texts and which type may stand under which, as entity lists over
// the system layers "Закон.ТекстыДокументов.ТипыЭлементов" and
// "Закон.ТекстыДокументов.ТипыЭлементовПодчиненность", both indexed by "ИД".
//
// The nesting record answers an interface with the same identifier as the element type's but
// with methods of its own. In C++ the two are distinct interfaces (Supports<> tells them apart by
// type); asked by identifier at the mini-COM boundary, a nesting record answers its own.
#pragma once

#include <string>

#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/ObjectFactory.h"

namespace Udocitemtypes {
//! The element types.
inline constexpr const char* kTypesAlias = "Закон.ТекстыДокументов.ТипыЭлементов";
//! The nestings of element types.
inline constexpr const char* kRelationsAlias = "Закон.ТекстыДокументов.ТипыЭлементовПодчиненность";
}  // namespace Udocitemtypes

//! An element type of law texts.
class IDocItemTypeDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2005E10F-68EA-4F1D-9AC6-820EB6BB00E3}");
  //! "Наименование".
  virtual std::string Get_Name() = 0;
  //! Writes "Наименование".
  virtual void Set_Name(const std::string& name) = 0;
};

//! A nesting of element types: the type above and the type below. Same identifier as
//! IDocItemTypeDef, other methods: a caller knows which kind of record it holds.
class IDocItemTypeRelationsDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2005E10F-68EA-4F1D-9AC6-820EB6BB00E3}");
  //! The element type of "ИДЗаглавногоЭлемента" (nil for a null id or an id without record).
  virtual Ref<IDocItemTypeDef> Get_ParentType() = 0;
  //! Raises ENotImplemented.
  virtual void Set_ParentType(const Ref<IDocItemTypeDef>& type) = 0;
  //! The element type of "ИДПодчиненногоЭлемента" (nil for a null id or an id without record).
  virtual Ref<IDocItemTypeDef> Get_ChildType() = 0;
  //! Raises ENotImplemented.
  virtual void Set_ChildType(const Ref<IDocItemTypeDef>& type) = 0;
};

//! A record of the element types.
class TDocItemTypeDef : public TRecordAdapter, public virtual IDocItemTypeDef {
 public:
  QUILLON_CLASS(TDocItemTypeDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Get_Name() override { return FieldAsString("Наименование"); }
  void Set_Name(const std::string& name) override { SetFieldValue("Наименование", Variant(name)); }
};

//! A record of the nestings; keeps the element type of each side once looked up, and looks it up
//! again once the kept record is finalized (its list reloaded).
class TDocItemTypeRelationsDef : public TRecordAdapter, public virtual IDocItemTypeRelationsDef {
 public:
  QUILLON_CLASS(TDocItemTypeRelationsDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  Ref<IDocItemTypeDef> Get_ParentType() override;
  void Set_ParentType(const Ref<IDocItemTypeDef>& type) override;
  Ref<IDocItemTypeDef> Get_ChildType() override;
  void Set_ChildType(const Ref<IDocItemTypeDef>& type) override;

 protected:
  void DoFinalize() override;

 private:
  //! The element type of column `column`, kept in `kept`.
  Ref<IDocItemTypeDef> TypeOf(const char* column, Ref<IDocItemTypeDef>& kept);
  Ref<IDocItemTypeDef> parent_;
  Ref<IDocItemTypeDef> child_;
};

//! The list of element types.
class TDocItemTypeDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TDocItemTypeDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TDocItemTypeDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override;
  void BindColumns(const std::string& alias) override;
};

//! The list of nestings.
class TDocItemTypeRelationsDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TDocItemTypeRelationsDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TDocItemTypeRelationsDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override;
  void BindColumns(const std::string& alias) override;
};

namespace Udocitemtypes {
//! Registers the two list classes in "Layers.EntityListFactory" and makes the shared identifier
//! answer a nesting record's own interface (else an element type's) at the mini-COM boundary.
void RegisterDocItemTypeDefs();
//! What RegisterDocItemTypeDefs registers.
TRegisteredNames DocItemTypeDefsNames();
}  // namespace Udocitemtypes
