/*
 * Declares the system layers for users, groups, memberships and both kinds of rights in a metadata
 * builder, and adds users to them. The declaration must run first, because AddUser needs the layer
 * ids it returns.
 */
#include "layer-controllers/testing/UsersAndRights.h"

#include "workflow/LayerRights.h"
#include "workflow/UserDef.h"

TUsersAndRightsLayers DeclareUsersAndRightsLayers(TMetadataBuilder& b) {
  TUsersAndRightsLayers layers;
  // Gives each layer the common "ID" and "LayerRef" fields and returns the id to which the caller
  // adds the rest.
  auto declare = [&](const char* alias, const char* name) {
    const int id = b.AddSystemLayer(alias, name);
    b.AddField(id, FieldSpec("ID", "ID", 1, 0));
    b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    return id;
  };
  layers.Users = declare(Uuserdefs::kUsersAlias, "Пользователи");
  b.AddField(layers.Users, FieldSpec("ЛогинПользователя", "STRFIELD00", 3, 1));
  b.AddField(layers.Users, FieldSpec("ИмяПользователя", "STRFIELD01", 3, 2));
  layers.Groups = declare(Uuserdefs::kGroupsAlias, "Группы");
  b.AddField(layers.Groups, FieldSpec("ИмяГруппы", "STRFIELD00", 3, 1));
  layers.Memberships = declare(Uuserdefs::kMembershipsAlias, "Членство");
  b.AddField(layers.Memberships, FieldSpec("СсылкаНаПользователя", "INTFIELD00", 1, 1));
  b.AddField(layers.Memberships, FieldSpec("СсылкаНаГруппу", "INTFIELD01", 1, 1));
  // Both rights layers have the same shape and differ only in the name of the field in STRFIELD01:
  // a user's login or a group's name.
  auto rights = [&](const char* alias, const char* holder) {
    const int id = declare(alias, alias);
    b.AddField(id, FieldSpec("АлиасСлоя", "STRFIELD00", 3, 1));
    b.AddField(id, FieldSpec(holder, "STRFIELD01", 3, 1));
    b.AddField(id, FieldSpec("Просмотр", "INTFIELD00", 1, 2));
    b.AddField(id, FieldSpec("Изменение", "INTFIELD01", 1, 2));
    b.AddField(id, FieldSpec("Фильтр", "STRFIELD02", 3, 2));
    return id;
  };
  layers.UserRights = rights(Ulayerrights::kUserRightsAlias, "ЛогинПользователя");
  layers.GroupRights = rights(Ulayerrights::kGroupRightsAlias, "ИмяГруппы");
  return layers;
}

// The login also serves as the user's name. Rows are filled by column name, so the columns here
// must match those declared for the users layer above.
int AddUser(TMetadataBuilder& b, const TUsersAndRightsLayers& layers, const std::string& login) {
  return b.AddRow(layers.Users, {{"STRFIELD00", Variant(login)}, {"STRFIELD01", Variant(login)}});
}
