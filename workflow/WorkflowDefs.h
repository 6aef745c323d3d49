// Stored workflow schemes: the records of the eight system layers "Платформа.Состояния." (schemes,
// states, jumps, actions, the links of actions to jumps, the bindings of schemes to layers, the
// jumps per layer and the locks a jump switches on), read through entity lists whose columns are
// bound once, and the relations between them (found by the decimal text of an identifier).
#pragma once

#include <string>

#include "layer-model/LayersEntityManager.h"
#include "workflow/StateInterfaces.h"

namespace Uworkflowdefs {
inline constexpr const char* kJumpsAlias = "Платформа.Состояния.Переходы";
inline constexpr const char* kStatesAlias = "Платформа.Состояния.СостоянияДокументов";
inline constexpr const char* kWorkflowsAlias = "Платформа.Состояния.СхемыДокументооборота";
inline constexpr const char* kWorkflowsInDocClassAlias =
    "Платформа.Состояния.СхемыДокументооборотаВСлоях";
inline constexpr const char* kActionsAlias = "Платформа.Состояния.Действия";
inline constexpr const char* kActionsOfJumpAlias = "Платформа.Состояния.ДействияПереходов";
inline constexpr const char* kJumpsInDocClassAlias = "Платформа.Состояния.ПереходыДляСлоя";
inline constexpr const char* kLocksForJumpAlias = "Платформа.Состояния.БлокировкиДляПереходов";
//! Registers the eight list classes in "Layers.EntityListFactory", in the order above.
void RegisterWorkflowDefLists();
//! What RegisterWorkflowDefLists registers.
TRegisteredNames WorkflowDefListNames();
}  // namespace Uworkflowdefs

//! A stored jump. The start state's column is stored as "ИДНачальногоСстояния".
class TJumpDef : public TRecordAdapter, public virtual IJumpDef, public virtual IJumpLocksDef {
 public:
  QUILLON_CLASS(TJumpDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int GetID() override { return FieldAsInteger("ИД"); }
  std::string GetName() override { return FieldAsString("Название"); }
  Ref<IStateDef> GetFirstState() override;
  Ref<IStateDef> GetSecondState() override;
  Ref<IList> GetActions() override;
  Ref<IList> GetHandlerConnections() override;
  Ref<IList> GetDocClassJumps() override;
  Ref<IList> GetLocks(bool asLinks) override;
};

//! A stored state.
class TStateDef : public TRecordAdapter, public virtual IStateDef {
 public:
  QUILLON_CLASS(TStateDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int GetCode() override { return FieldAsInteger("ИД"); }
  std::string GetName() override { return FieldAsString("Название"); }
  std::string GetPictureName() override { return FieldAsString("ИмяКартинки"); }
};

//! A stored scheme.
class TWorkflowDef : public TRecordAdapter, public virtual IWorkflowDef {
 public:
  QUILLON_CLASS(TWorkflowDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string GetName() override { return FieldAsString("Название"); }
  Ref<IList> GetStates() override;
  Ref<IList> GetActions() override;
  Ref<IList> GetJumps() override;
  Ref<IList> GetDocClasses() override;
};

//! A stored binding of a scheme to a layer.
class TWorkflowInDocClassDef : public TRecordAdapter, public virtual IWorkflowInDocClassDef {
 public:
  QUILLON_CLASS(TWorkflowInDocClassDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  Ref<IWorkflowDef> GetWorkflow() override;
  std::string GetLayerAlias() override { return FieldAsString("АлиасСлоя"); }
  std::string GetStateFieldNameDef() override { return FieldAsString("ИмяПоляССостоянием"); }
  Ref<IList> GetDocClassJumps() override;
};

//! A stored action.
class TActionDef : public TRecordAdapter, public virtual IActionDef {
 public:
  QUILLON_CLASS(TActionDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string GetName() override { return FieldAsString("Название"); }
  std::string GetDescription() override { return FieldAsString("Примечание"); }
  std::string GetPictureName() override { return FieldAsString("ИмяИконки"); }
  Ref<IList> GetJumps() override;
  Ref<IList> GetHandlerConnections() override;
  int GetID() override { return FieldAsInteger("ИД"); }
};

//! A stored link of an action to a jump.
class TActionOfJumpDef : public TRecordAdapter, public virtual IActionOfJumpDef {
 public:
  QUILLON_CLASS(TActionOfJumpDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  Ref<IActionDef> GetAction() override;
  Ref<IJumpDef> GetJump() override;
};

//! A stored jump of one document class.
class TJumpInDocClassDef : public TRecordAdapter,
                           public virtual IJumpInDocClassDef,
                           public virtual IJumpLocksDef {
 public:
  QUILLON_CLASS(TJumpInDocClassDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  Ref<IWorkflowInDocClassDef> GetDocClassDef() override;
  Ref<IJumpDef> GetJumpDef() override;
  Ref<IList> GetHandlerConnections() override;
  int GetID() override { return FieldAsInteger("ИД"); }
  Ref<IList> GetLocks(bool asLinks) override;
};

//! A stored link of a lock description to a jump or a layer jump.
class TLocksForJumpDef : public TRecordAdapter, public virtual ILocksForJumpDef {
 public:
  QUILLON_CLASS(TLocksForJumpDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  Ref<ILockMetaRec> GetLock() override;
};

//! A definition list over one of the eight layers: list base B, record class R, and the columns
//! the list binds beyond those of its base.
template <class B, class R>
class TWorkflowDefListOf : public B {
 public:
  ClassRef GetRecordClass() const override { return R::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<R>(this, record);
  }
};

//! Jumps.
class TJumpDefList : public TWorkflowDefListOf<TIDIndexedLayerEntityList, TJumpDef> {
 public:
  QUILLON_CLASS(TJumpDefList, TIDIndexedLayerEntityList)

 protected:
  void BindColumns(const std::string& alias) override;
};

//! States.
class TStateDefList : public TWorkflowDefListOf<TIDIndexedLayerEntityList, TStateDef> {
 public:
  QUILLON_CLASS(TStateDefList, TIDIndexedLayerEntityList)

 protected:
  void BindColumns(const std::string& alias) override;
};

//! Schemes.
class TWorkflowDefList : public TWorkflowDefListOf<TIDIndexedLayerEntityList, TWorkflowDef> {
 public:
  QUILLON_CLASS(TWorkflowDefList, TIDIndexedLayerEntityList)

 protected:
  void BindColumns(const std::string& alias) override;
};

//! Bindings of schemes to layers, indexed by the layer's key fields.
class TWorkflowInDocClassDefList
    : public TWorkflowDefListOf<TIndexedLayerEntityList, TWorkflowInDocClassDef> {
 public:
  QUILLON_CLASS(TWorkflowInDocClassDefList, TIndexedLayerEntityList)

 protected:
  void BindColumns(const std::string& alias) override;
};

//! Actions, ordered by "ПозицияКнопки": the actions of a scheme come in button order.
class TActionDefList : public TWorkflowDefListOf<TIDIndexedLayerEntityList, TActionDef> {
 public:
  QUILLON_CLASS(TActionDefList, TIDIndexedLayerEntityList)

 protected:
  void BindColumns(const std::string& alias) override;
};

//! Links of actions to jumps, indexed by the layer's key fields.
class TActionOfJumpDefList : public TWorkflowDefListOf<TIndexedLayerEntityList, TActionOfJumpDef> {
 public:
  QUILLON_CLASS(TActionOfJumpDefList, TIndexedLayerEntityList)

 protected:
  void BindColumns(const std::string& alias) override;
};

//! Jumps per layer.
class TJumpInDocClassDefList
    : public TWorkflowDefListOf<TIDIndexedLayerEntityList, TJumpInDocClassDef> {
 public:
  QUILLON_CLASS(TJumpInDocClassDefList, TIDIndexedLayerEntityList)

 protected:
  void BindColumns(const std::string& alias) override;
};

//! Lock links of jumps and layer jumps.
class TLocksForJumpDefList
    : public TWorkflowDefListOf<TIDIndexedLayerEntityList, TLocksForJumpDef> {
 public:
  QUILLON_CLASS(TLocksForJumpDefList, TIDIndexedLayerEntityList)

 protected:
  void BindColumns(const std::string& alias) override;
};
