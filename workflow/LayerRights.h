// Row restrictions by the rights users and groups hold on layers: the rights records of a layer
// become a condition on its rows, added to a parameter set under "Condition" or answered to the
// layer's restriction event; and the controllers that apply a condition object as a layer's
// filter and take a report's context from its parameter panel.
//
// A rights record names a layer ("АлиасСлоя"), a user ("ЛогинПользователя") or a group
// ("ИмяГруппы"), optionally the rows it concerns ("Фильтр") and one column per right kind. A
// filter is a condition of the condition language over the layer's fields and literals; it is
// parsed (a text that does not parse, or that names what is no field of the layer, stops the
// caller with a message naming the record), its values are bound when it goes to the database,
// and the same parsed condition decides for one record in memory.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/dataset/Relation.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/DocCondition.h"
#include "platform/events/LayerInterfaces.h"
#include "workflow/CommonRightSystemInfoProvider.h"

class ILayerDescription;
class TLayer;
class TQueryManager;

namespace Ulayerrights {

//! The system layer of the rights users hold on layers.
inline constexpr const char* kUserRightsAlias = "Платформа.Права.ПраваПользователейНаСлои";
//! The system layer of the rights groups hold on layers.
inline constexpr const char* kGroupRightsAlias = "Платформа.Права.ПраваГруппНаСлои";
//! The right to see rows.
inline constexpr const char* kViewRight = "Просмотр";
//! The right to change rows.
inline constexpr const char* kEditRight = "Изменение";
//! Whether a layer is one of the users, groups, memberships and rights ("Платформа.Права.*",
//! letter case ignored): only an administrator changes them.
bool IsRightsLayerAlias(const std::string& alias);
//! The message of a save of such a layer by someone who is no administrator: the program's own
//! check and the database's refusal give the same one.
std::string RightsLayerRefusal(const std::string& alias);
//! The right kinds of layers, in the order the rights service is told.
const std::vector<std::string>& LayerRightKinds();

//! One rights record as it was read: its ID, holder (login or group name), filter and the value
//! of each right kind of layers and of "Использование" (a missing column denies).
struct TRightsRecord {
  std::string Id;
  std::string Layer;  //!< the alias the record speaks of
  std::string Holder;
  std::string Filter;  //!< trimmed; empty: every row
  std::vector<std::pair<std::string, TRightValue>> Rights;
  //! The value of a right kind (letter case ignored); a kind not read denies.
  TRightValue Right(const std::string& kind) const;
};

//! What the records of one user, layer and right kind say so far.
struct TRightsClassification {
  std::vector<std::string> Allowed;  //!< filters of allowing records, in record order
  std::vector<std::string> Denied;   //!< filters of denying records, in record order
  bool DenyAll = false;              //!< a denying record without filter was met
  bool AnyRecord = false;            //!< a record of the user or of his groups was met
};

//! Classifies one rights record for `rightKind`: a filter met before is skipped; a value of 2
//! leaves the record out; null, 0, a value that is no number and a missing column deny; any other
//! number allows. A denying record without filter denies everything, with a filter adds it to the
//! denied ones; an allowing record with a filter adds it to the allowed ones.
void ClassifyRightsRecord(const TRightsRecord& record, const std::string& rightKind,
                          TRightsClassification& classification);

//! Adds a condition text to "Condition" of `params`: set when absent, else joined by AND with the
//! condition there (a condition object, or a text that is parsed).
void AddConditionText(const std::string& text, const Ref<IParamValues>& params);

//! The rights records of a layer in one of the two rights layers (compared by value, letter case
//! ignored), in the layer's order. Raises, naming the rights layer, when it cannot be read.
std::vector<TRightsRecord> LayerRightsRecords(const std::string& rightsAlias,
                                              const std::string& layerAlias);

//! The conditions of one right kind a save must meet (texts joined by AND; none: every row).
struct TSaveRight {
  std::string Kind;
  std::vector<std::string> Texts;
};
//! The conditions of "Просмотр" and "Изменение" for `login` on a layer with rights records.
std::vector<TSaveRight> SaveRights(const std::vector<TRightsRecord>& users,
                                   const std::vector<TRightsRecord>& groups,
                                   const std::string& login, const std::string& alias,
                                   const Ref<ILayerDescription>& description);
//! The message of a save refused by a right.
std::string SaveRefusal(const std::string& alias, const std::string& recordId,
                        const std::string& login, const std::string& right);
//! Of the record IDs, those whose rows as stored in the layer's table (read in the unit of work
//! the layer saves in, values bound, dotted fields through joins) do not meet every condition
//! text; with `lock` the rows are locked first until that unit of work ends.
std::vector<std::string> StoredRowsFailing(TLayer& layer, const std::vector<std::string>& texts,
                                           const std::vector<Variant>& ids, bool lock);

//! The rights records of a layer in one of the two rights layers as stored now: read through
//! `queryManager` in the unit of work it has open (one select, the rights layer bound), so a right
//! another connection changed and committed counts at once. Inside a save on `queryManager` the
//! rights layer is read at the first check of the save and its rows serve every check until the
//! save ends (the next save reads again). None when the rights layer is not described.
std::vector<TRightsRecord> StoredRightsRecords(TQueryManager& queryManager,
                                               const std::string& rightsAlias,
                                               const std::string& layerAlias);
//! Every rights record of a rights layer as stored now, read through `queryManager` (never kept
//! for a save). None when the rights layer is not described.
std::vector<TRightsRecord> StoredRightsRecords(TQueryManager& queryManager,
                                               const std::string& rightsAlias);
//! The save running on `queryManager` writes a rights layer: its checks from now on read the
//! rights anew each time. Nothing when no save runs on it.
void ReadRightsEachTimeInSave(TQueryManager& queryManager);

//! The aliases of the layers that have rights records (letter case as first met).
std::vector<std::string> ProtectedLayerAliases();

//! How a detail layer hangs under a protected header layer.
struct THeaderLink {
  std::string HeaderAlias;
  //! The detail's reference field to the header ("" when the link is a list of field pairs).
  std::string ReferenceField;
  //! Detail field and header field of each link pair (a reference field pairs with "ID");
  //! pairs with a constant are left out.
  std::vector<std::pair<std::string, std::string>> Pairs;
};

//! Of `protectedAliases` (ProtectedLayerAliases), the layers other than `detail` whose detail
//! fields (type 14) open `detail`, with their links. A link that names no field of the detail
//! raises the detail-link error.
std::vector<THeaderLink> ProtectedHeaderLinks(const Ref<ILayerDescription>& detail,
                                              const std::vector<std::string>& protectedAliases);

//! The condition that keeps the rows of a detail layer hanging under header rows `login` may
//! see ("Просмотр" on the header): a row whose link fields are all empty hangs under no header
//! and stays. Over a reference field the header's restriction is applied through the join of the
//! reference; over field pairs the key values of the visible header rows are listed. Nil when
//! the user may see every header row.
Ref<IDocCondition> HeaderRestriction(const THeaderLink& link, const std::string& login);

//! Of the key tuples of `headerFields`, those of the header rows the current user may see (read
//! through the running layers manager, so the header's own restriction applies).
std::vector<std::vector<Variant>> VisibleHeaderKeysAmong(
    const std::string& headerAlias, const std::vector<std::string>& headerFields,
    const std::vector<std::vector<Variant>>& keys);

//! Checks a filter text of a rights record: it must parse as a condition of fields and literals,
//! and every field it names must be a field of `description` (when given; a dotted name by its
//! first part). Answers the parsed condition; raises EBaseException naming the rights record.
Ref<IDocCondition> ParseRightsFilter(const std::string& filter, const std::string& layerAlias,
                                     const std::string& recordId, const std::string& rightsAlias,
                                     const Ref<ILayerDescription>& description);

//! Classifies the user records of `login`, then the group records of the groups of `login`; every
//! filter that counts is checked by ParseRightsFilter. A login that is no user is denied all.
TRightsClassification ClassifyUserRights(const std::vector<TRightsRecord>& userRecords,
                                         const std::vector<TRightsRecord>& groupRecords,
                                         const std::string& login, const std::string& rightKind,
                                         const std::string& layerAlias,
                                         const Ref<ILayerDescription>& description);

//! The condition texts a classification gives, to be joined by AND: "1=0" alone when everything is
//! denied or no record of the user or his groups was met; else not(F) for each denied F, then
//! each allowed F.
std::vector<std::string> RestrictionTexts(const TRightsClassification& classification);

//! Adds the restriction of `layerAlias` for `userLogin` and `rightKind` to "Condition" of
//! `params`: nothing on the workplace server or for a layer without rights records; else
//! "1=0" when a denying record has no filter, no record speaks of the user or his groups, or the
//! login is no user; otherwise not(F) for each denied filter, then F for each allowed one. Raises
//! "Не могу получить EntityManager" without the entity manager, "Менеджер пользователей и групп не
//! зарегистрирован в фабрике как сервис" without the users service, and the message of a filter
//! that cannot serve.
void GenerateRestrictionsByRights(const Ref<IParamValues>& params, const std::string& layerAlias,
                                  const std::string& userLogin, const std::string& rightKind);
//! The same, with the fields of the layer's description as the only names a filter may use
//! (nil: the running layers manager's description of the alias, when there is one).
void GenerateRestrictionsByRights(const Ref<IParamValues>& params, const std::string& layerAlias,
                                  const std::string& userLogin, const std::string& rightKind,
                                  const Ref<ILayerDescription>& description);

//! The rows of a layer that a join from another layer may reach: the layer's restriction of
//! "Просмотр" for the current user over its own fields, as a new condition (nil: every row — the
//! layer has no rights records, or this is the workplace server). A restriction naming a dotted
//! field cannot go into a join: the join then reaches no row.
Ref<IDocCondition> JoinRestriction(const Ref<ILayerDescription>& joined);

//! The current user's login from the users service, asked at each call; raises the missing
//! service's message with `method`.
std::string CurrentLogin(const std::string& sender, const std::string& method);

//! Whether a filter of a rights record holds over one record of `relation` (the condition parsed
//! as ParseRightsFilter does, evaluated by the expression engine of data sets); raises for a
//! field that is no column.
bool FilterHolds(const Ref<IDocCondition>& condition, const TRelation& relation,
                 TRecordBuffer record);

}  // namespace Ulayerrights

//! "Платформа.Слои.Права.ДобавитьПараметрыДляСлоя": the restriction by rights of "АлиасСлоя"
//! for the current user into "Параметры" (host variables or a parameter set); "ТипПрав"
//! "Просмотр" (default), "Изменение" or "Использование", any other kind adds nothing.
class TGenerateRightParams : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGenerateRightParams, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kAddLayerRightsParams;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.Права.ПолучитьОграниченияПоПравам": answers the layer's restriction event
//! ("ОписаниеОграничений") with the restriction of "Просмотр" for the current user in
//! "Результат" (nothing when the layer is not restricted or on the workplace server).
class TGetConditionsByRights : public TBaseObject,
                               public virtual IController,
                               public virtual IGuardController {
 public:
  QUILLON_CLASS(TGetConditionsByRights, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.Права.ПолучитьОграниченияПоПравам";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.УстановитьФильтрСлояПоОграничению": the text of the condition in the variable
//! "Condition" of "ПараметрыОграничений" becomes the filter of the data set of "Слой", switched
//! on; a missing or empty condition leaves the data set as it is.
class TSetLayerFilterByCondition : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetLayerFilterByCondition, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.УстановитьФильтрСлояПоОграничению";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The save guard of protected layers, run before a layer's changes are written
//! ("ДоСохраненияИзменений"): every inserted, modified or deleted record of "Слой" must be one the
//! current user may see ("Просмотр") and change ("Изменение") — a modified or deleted one as it was
//! read and as it is written. A violation fails the whole save naming the layer, the record and
//! the right; nothing is written.
class TCheckRightsOnSave : public TBaseObject,
                           public virtual IController,
                           public virtual IGuardController {
 public:
  QUILLON_CLASS(TCheckRightsOnSave, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;

 private:
  //! A layer without rights records of its own: every changed record that hangs under a
  //! protected header must hang, as read and as written, under a header row the user may see.
  void CheckHeadersOnSave(TStaticSet& data, const Ref<ILayerDescription>& description);
};

//! The check of a protected layer's save in its unit of work, after its rows are written and
//! before the commit ("ПередЗакрытиемТранзакции"): every inserted or modified row as stored must
//! be one the current user may see and change, else the save fails and nothing is committed.
class TCheckRightsBeforeCommit : public TBaseObject,
                                 public virtual IController,
                                 public virtual IGuardController {
 public:
  QUILLON_CLASS(TCheckRightsBeforeCommit, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! The guard of the layers of users, groups, memberships and rights, run before a save writes
//! ("ДоСохраненияИзменений"): only an administrator of the database (Udatabase::IsAdministrator
//! over the save's connection) saves them; anyone else's save fails with RightsLayerRefusal and
//! nothing is written. On a server the database refuses the same writes by itself.
class TCheckRightsLayersSave : public TBaseObject,
                               public virtual IController,
                               public virtual IGuardController {
 public:
  QUILLON_CLASS(TCheckRightsLayersSave, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! The context a report's parameter panel gives for a prefix.
class ISPLayerContext : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C042E69D-5324-455E-863C-E6786D648AA9}");
  //! The panel's parameter values named with the prefix.
  virtual Ref<IVariables> GetContext(const std::string& prefix) = 0;
};

//! "Платформа.Отчеты.ПолучитьКонтекстИзПанелиОтчета": "Контекст" = the context of "Префикс"
//! that the panel "SPLayer" gives, with the prefix renamed to "$Layer" when "Переименовать";
//! nothing for a blank prefix or a panel without context; an empty context on any failure.
class TGetCustomConditionFromSPLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetCustomConditionFromSPLayer, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Отчеты.ПолучитьКонтекстИзПанелиОтчета";
  void Perform(const Ref<IParamValues>& params) override;
};
