// The system layers of users, groups, memberships and rights on layers as the program declares
// them, for the test databases and benchmarks whose saves ask the current user's rights.
#pragma once

#include <string>

#include "platform/sql/testing/MetadataBuilder.h"

//! The layer IDs of DeclareUsersAndRightsLayers.
struct TUsersAndRightsLayers {
  int Users = 0, Groups = 0, Memberships = 0, UserRights = 0, GroupRights = 0;
};

//! Declares the layers of users ("ЛогинПользователя", "ИмяПользователя"), groups
//! ("ИмяГруппы"), memberships ("СсылкаНаПользователя", "СсылкаНаГруппу") and the user and group
//! rights on layers ("АлиасСлоя", the holder, "Просмотр", "Изменение", "Фильтр") through `b`,
//! without rows.
TUsersAndRightsLayers DeclareUsersAndRightsLayers(TMetadataBuilder& b);

//! A user whose login and name are `login`; answers the row's ID.
int AddUser(TMetadataBuilder& b, const TUsersAndRightsLayers& layers, const std::string& login);
