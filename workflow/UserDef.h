// Users, groups and memberships as records of their system layers. A user reaches its groups and
// a group its users through the membership rows; each kind is a record class over one system
// layer, presented through an entity list registered under the layer's alias.
#pragma once

#include <string>

#include "layer-model/LayersEntityManager.h"

namespace Uuserdefs {
//! The users.
inline constexpr const char* kUsersAlias = "Платформа.Права.Пользователи";
//! The groups.
inline constexpr const char* kGroupsAlias = "Платформа.Права.Группы";
//! The memberships of users in groups.
inline constexpr const char* kMembershipsAlias = "Платформа.Права.ГруппыПользователей";
//! The rights schemas.
inline constexpr const char* kRightSchemasAlias = "Платформа.Права.Схемы";
//! Registers the three list classes in "Layers.EntityListFactory".
void RegisterUserDefLists();
}  // namespace Uuserdefs

//! A stored user.
class IUserDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5E0B7C31-94A2-4F6D-8B13-C7A2E95D0F48}");
  virtual std::string Get_UserName() = 0;               //!< "ИмяПользователя"
  virtual void Set_UserName(const std::string& v) = 0;  //!< writes "ИмяПользователя"
  virtual std::string Get_Name() = 0;                   //!< "ИмяПользователя" again
  virtual void Set_Name(const std::string& v) = 0;      //!< writes "ИмяПользователя"
  virtual std::string Get_Login() = 0;                  //!< "ЛогинПользователя"
  //! The groups of the user (IUserGroupDef) through its memberships; empty when it has none.
  virtual Ref<IList> Get_Groups() = 0;
};

//! A stored group.
class IUserGroupDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B21D6F84-3C57-4E09-A6B8-0F4E7D3C92A1}");
  virtual std::string Get_GroupName() = 0;               //!< "ИмяГруппы"
  virtual void Set_GroupName(const std::string& v) = 0;  //!< writes "ИмяГруппы"
  virtual std::string Get_Name() = 0;                    //!< "ИмяГруппы" again
  virtual void Set_Name(const std::string& v) = 0;       //!< writes "ИмяГруппы"
  //! The members of the group (IUserDef) through its memberships; empty when it has none.
  virtual Ref<IList> Get_Users() = 0;
};

//! A stored membership of a user in a group.
class IUserAndGroupDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7C4A9E16-D08B-4B35-9F72-A3E15C6B8D20}");
  //! The group "СсылкаНаГруппу" refers to; raises "Не найдена группа по ссылке".
  virtual Ref<IUserGroupDef> Get_Group() = 0;
  //! The user "СсылкаНаПользователя" refers to; raises "Не найден пользователь по ссылке".
  virtual Ref<IUserDef> Get_User() = 0;
};

//! A stored user.
class TUserDef : public TRecordAdapter, public virtual IUserDef {
 public:
  QUILLON_CLASS(TUserDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Get_UserName() override { return FieldAsString("ИмяПользователя"); }
  void Set_UserName(const std::string& v) override { SetFieldValue("ИмяПользователя", Variant(v)); }
  std::string Get_Name() override { return Get_UserName(); }
  void Set_Name(const std::string& v) override { Set_UserName(v); }
  std::string Get_Login() override { return FieldAsString("ЛогинПользователя"); }
  Ref<IList> Get_Groups() override;
};

//! A stored group.
class TUserGroupDef : public TRecordAdapter, public virtual IUserGroupDef {
 public:
  QUILLON_CLASS(TUserGroupDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Get_GroupName() override { return FieldAsString("ИмяГруппы"); }
  void Set_GroupName(const std::string& v) override { SetFieldValue("ИмяГруппы", Variant(v)); }
  std::string Get_Name() override { return Get_GroupName(); }
  void Set_Name(const std::string& v) override { Set_GroupName(v); }
  Ref<IList> Get_Users() override;
};

//! A stored membership.
class TUserAndGroupDef : public TRecordAdapter, public virtual IUserAndGroupDef {
 public:
  QUILLON_CLASS(TUserAndGroupDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  Ref<IUserGroupDef> Get_Group() override;
  Ref<IUserDef> Get_User() override;
};

//! The list of users, indexed by "ЛогинПользователя".
class TUserDefList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TUserDefList, TLayerEntityList)
  //! TUserDef.
  ClassRef GetRecordClass() const override { return TUserDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TUserDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of groups.
class TUserGroupDefList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TUserGroupDefList, TLayerEntityList)
  //! TUserGroupDef.
  ClassRef GetRecordClass() const override { return TUserGroupDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TUserGroupDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of memberships.
class TUserAndGroupDefList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TUserAndGroupDefList, TLayerEntityList)
  //! TUserAndGroupDef.
  ClassRef GetRecordClass() const override { return TUserAndGroupDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TUserAndGroupDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};
