// The rights on layers as the database's tables of rights hold them: managing a layer's tasks
// (right kind 6) and changing its data (7), on objects of kind 14000000 (layers). A user holds
// such a right on a layer when he has a row of it in UsersRights that is not a rejection
// (IsReject 0 or unset), or a group he is in (UsersInGroups) has it in GroupsRights and he has no
// row rejecting it — the rights the layer-description editor's pages grant, withdraw and reject.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Variant.h"

class TStaticSet;

class TTableRights {
 public:
  static constexpr int kExecTaskRight = 6;
  static constexpr int kModifyDataRight = 7;
  static constexpr int kLayerObjectKind = 14000000;

  //! Runs a select with its values bound by name (the statement names them "@name") and answers
  //! its rows.
  using TOpen = std::function<Ref<TStaticSet>(
      const std::string& sql, const std::vector<std::pair<std::string, Variant>>& values)>;
  explicit TTableRights(TOpen open) : open_(std::move(open)) {}

  //! Whether the tables answer a right of this kind on objects of this kind.
  static bool Answers(int rightKind, int objectKind) {
    return objectKind == kLayerObjectKind &&
           (rightKind == kExecTaskRight || rightKind == kModifyDataRight);
  }
  //! Whether the user `userID` holds the right on the layer `layerID` (one select).
  bool Holds(int rightKind, int32_t userID, int64_t layerID) const;
  //! The ID of the database user of a login (-1 when none).
  int32_t UserOfLogin(const std::string& login) const;

 private:
  TOpen open_;
};
