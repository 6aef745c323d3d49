// The splitting table's groups and event controllers: the loading of a header, the members and a
// remainder per main record, the recalculation that keeps every remainder equal to the main sum
// minus the sums of the members not deleted, the node of a group, the distribution of a total
// over a group's members, the lock decision on header and remainder rows, and the registration
// of the unit's names "Платформа.Балансировка.*".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "amendments/SplitTable.h"
#include "controllers/ControllerFactory.h"
#include "workflow/LockInterfaces.h"

class TStaticSet;

namespace Usplittablecontrollers {
//! Loads the groups of the splitting table: for the main record of record number G (from 1) the
//! members (the splitting records of the same classification, matched by a hash of their
//! classification texts) get Группа = G, a header row and a remainder row are written (created,
//! or updated when an earlier load made them) with the main record's "ID", classification and
//! sums; the remainder holds main sum − Σ members not deleted, its cache fields the main sum.
//! None of these writes is a change to save. Two main records with one classification raise
//! kDuplicateMainMessage before anything changes.
void LoadGroups(ILayer& main, ILayer& split, const Usplittable::TSplitLists& lists);

//! Recomputes the remainder of group `group`: each sum := its cache − Σ that sum over the group's
//! members not deleted (written without a change to save; the controls hear of it once).
void RecalcGroup(TStaticSet& data, int64_t group, const std::vector<std::string>& sums,
                 const std::vector<std::string>& caches);
//! The same for every group, in one pass.
void RecalcAllGroups(TStaticSet& data, const std::vector<std::string>& sums,
                     const std::vector<std::string>& caches);

//! Expands (true) or collapses a group from its header record: the header's "Поле_Состояние"
//! 0 or 1, its members' "Поле_Видимость" 1 or 0; the filter follows. Nothing for another row.
void SetGroupExpanded(TStaticSet& data, TRecordBuffer header, bool expanded);
//! The node state the node column shows for a record: 2 expanded, 1 collapsed, 0 no node.
int NodeStateOf(TStaticSet& data, TRecordBuffer record);

//! Distributes `total` over the members of group `group` that are not fictive and not deleted,
//! in their order: each but the last gets RoundMoney(total ÷ n), the last the rest, so that the
//! parts add up to the total in whole kopecks when the total is in whole kopecks. Each member is
//! edited and posted (the remainder follows). Answers n.
int DistributeTotal(TStaticSet& data, int64_t group, const std::string& field, double total);

//! The unit's five names in registration order.
const std::vector<Ucontrollerfactory::TControllerRow>& BalanceTableControllerRows();
//! Registers them in "System.Controllers" ("ИнициализироватьИнтерфейс" as a class).
void RegisterBalanceTableControllers();
//! What RegisterBalanceTableControllers registers.
TRegisteredNames BalanceTableControllerNames();
}  // namespace Usplittablecontrollers

//! "Платформа.Балансировка.ПослеПоста": a posted fictive member ("Поле_Статус" 1) of "Слой"
//! becomes an inserted record.
class TBalanceTableOnPost : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBalanceTableOnPost, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Балансировка.ПослеПоста";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Балансировка.ОбработатьСмещениеКурсора": the context variable "CurrentDataBuffer"
//! of "Слой" := the handle of its current record.
class TBalanceTableOnScroll : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBalanceTableOnScroll, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Балансировка.ОбработатьСмещениеКурсора";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Балансировка.ОбработатьСобытие": moves the cursor of "Слой" off a header row (to the
//! next row), or off a remainder row that is the last row (to the previous one).
class TBalanceTableBeforeOperation : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBalanceTableBeforeOperation, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Балансировка.ОбработатьСобытие";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Keeps the remainders of "Слой" right: a member's sum changed ("ИмяПоля" one of the sums): its
//! group; a record posted or deleted, an edit cancelled or reverted: every group, in one pass.
class TBalanceTableReCalcSumFields : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBalanceTableReCalcSumFields, TBaseObject)
  TBalanceTableReCalcSumFields(std::vector<std::string> sums, std::vector<std::string> caches)
      : sums_(std::move(sums)), caches_(std::move(caches)) {}
  void Perform(const Ref<IParamValues>& params) override;

 private:
  std::vector<std::string> sums_, caches_;
};

//! Fires on header and remainder rows: the deciding controller of the locks of their sums and
//! of their deletion. As a lock controller it reads the main layer's current record; as a
//! controller "ГлавныйСлой" and answers "Результат".
class TBalanceTableBlockDeleteOperation : public TBaseObject,
                                          public virtual ILockController,
                                          public virtual IController {
 public:
  QUILLON_CLASS(TBalanceTableBlockDeleteOperation, TBaseObject)
  bool IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, bool& noCache) override;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Балансировка.Расщепить": distributes totals over the members of each group of
//! "Слой" (DistributeTotal). "Поля": items "F" or "F=S" (comma or ";"): the member field F gets
//! the value of S (F itself when not named) on the group's header row, the main record's sum;
//! "Группа" (optional): that group only; "Сумма" (optional): this total instead of the header's.
class TBalanceTableBalanceSummFields : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBalanceTableBalanceSummFields, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Балансировка.Расщепить";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Before the splitting layer is saved: its header and remainder rows ("Статус_в_группе" 1 and
//! 3) carry the main record's "ID" and are no records of the layer; whatever changes they hold
//! are taken out of the save.
class TBalanceTableBeforeSave : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBalanceTableBeforeSave, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
