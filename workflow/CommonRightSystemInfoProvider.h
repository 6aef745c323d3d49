// The common base of rights providers: the rights of one kind of protected object are rows of a
// user-rights layer (one per login) and a group-rights layer (one per group name) whose key
// fields equal the object's key; each right kind is an integer column. The user's own rows
// decide; otherwise the rows of the user's groups do.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
#include "platform/core/ObjectFactory.h"
#include "workflow/RightSystemInfoManager.h"

//! What one right value of a rights record says.
enum class TRightValue {
  Denied,   //!< decided: the right is refused
  NotSet,   //!< 2: this record does not decide
  Allowed,  //!< decided: the right is granted
};

//! The common rights provider. Descendants say how an object is keyed and under which type name
//! they answer.
//!
//! Every doubtful value denies: a right column the layer lacks, an empty (null) value and a
//! value other than 0, 1 and 2 are all "decided: denied" (in the group step they also count as
//! setting the right). A rights layer without one of the object's key fields is an error. The
//! object's key values are compared with the records' fields as values; they are never spliced
//! into a filter text.
class TCommonRightSystemInfoProvider : public TBaseObject,
                                       public virtual IRightSystemInfoProvider,
                                       public virtual IRefreshable {
 public:
  QUILLON_CLASS(TCommonRightSystemInfoProvider, TBaseObject)
  //! A provider over the user-rights and group-rights layers with the right kinds (kept for
  //! descendants).
  TCommonRightSystemInfoProvider(std::string userRightsAlias, std::string groupRightsAlias,
                                 std::vector<std::string> rightKinds);

  //! The key of a protected object: field name → value (a string, integer or variant value)
  //! that identifies it in the rights layers, in key order.
  virtual Ref<IStringKeyMap> GetObjectKey(const Ref<IInterface>& object) = 0;
  //! The user-rights records of the object (entities of the user-rights layer).
  virtual Ref<IList> GetUserRights(const Ref<IInterface>& object);
  //! The group-rights records of the object.
  virtual Ref<IList> GetGroupRights(const Ref<IInterface>& object);
  //! The identifiers of the objects of the kind; descendants define or refuse it.
  virtual Ref<IStringKeyMap> GetObjectIds(const Ref<IInterface>& object) = 0;
  std::string GetObjectTypeName() override = 0;
  //! True when the object has a user-rights record, else when it has a group-rights record.
  bool HasRights(const Ref<IInterface>& object) override;
  //! The decision: the user's records first, then those of the user's groups. Raises
  //! "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис" when the group
  //! step finds no such service, and the service's error for a login that is no user.
  bool CheckRights(const Ref<IInterface>& object, const std::string& login,
                   const std::string& rightKind) override;
  //! The rights layers are read from the database again at the next check.
  void Refresh() override;

  const std::string& UserRightsAlias() const { return userRightsAlias_; }
  const std::string& GroupRightsAlias() const { return groupRightsAlias_; }
  const std::vector<std::string>& RightKinds() const { return rightKinds_; }

  //! How a rights record reads the right `rightKind`: 1 (or true) allows, 0 (or false) denies, 2 is
  //! not set; a missing column and an empty value deny; any other value (0.5, 7, a text that is
  //! no number) denies and is logged.
  static TRightValue ReadRight(const Ref<IInterface>& record, const std::string& rightKind);
  //! How a stored right value reads (as ReadRight); `recordId` names the record in the log.
  static TRightValue ReadRightValue(const Variant& value, const std::string& rightKind,
                                    const std::string& recordId);

 private:
  //! The records of the rights layer `alias` whose key fields equal the object's key.
  Ref<IList> SelectRights(const std::string& alias, const Ref<IInterface>& object);

  std::string userRightsAlias_;
  std::string groupRightsAlias_;
  std::vector<std::string> rightKinds_;
};
