// The run-time workflow of one stored scheme: its states, its jumps between states and its actions
// over many documents, each jump and action an evented object whose named events the controllers
// of the scheme are connected to. The model fires those events at fixed points of moving
// documents and reads a few answers back from the event parameters.
#pragma once

#include <string>
#include <vector>

#include "platform/events/EventedObject.h"
#include "platform/events/InterfaceMap.h"
#include "workflow/StateInterfaces.h"
#include "workflow/StdDocContext.h"
#include "workflow/TypedList.h"

class TStateWorkflow;

namespace Ustateworkflow {
// Events of the workflow.
inline constexpr const char* kGetInitialStateCode = "ПолучитьКодНачальногоСостояния";
inline constexpr const char* kBeforeJumpButton = "ДоСозданияКнопкиПерехода";
// Events of jumps (the first three and the last also of the per-class handlers).
inline constexpr const char* kBeforeJump = "ДоПерехода";
inline constexpr const char* kAfterJump = "ПослеПерехода";
inline constexpr const char* kCheckJumpCommand = "ПроверкаНаКомандуПерехода";
inline constexpr const char* kJumpAvailable = "ПроверкаДоступностиПерехода";
inline constexpr const char* kSetUpLocks = "НастройкаБлокировок";
inline constexpr const char* kContinueAfterJumpError = "ПродолжитьПослеОшибкиПерехода";
// Events of actions.
inline constexpr const char* kBeforeAction = "ДоДействия";
inline constexpr const char* kAfterAction = "ПослеДействия";
inline constexpr const char* kActionAvailable = "ПроверкаДоступностиДействия";
inline constexpr const char* kCheckActionCommand = "ПроверкаНаКомандуДействия";
inline constexpr const char* kContinueAfterActionError = "ПродолжитьПослеОшибкиДействия";
inline constexpr const char* kChooseJump = "ВыборПереходаДляДокумента";
//! The parameter that makes a caching availability check ask its handlers again.
inline constexpr const char* kResetCache = "СброситьКэш";
}  // namespace Ustateworkflow

//! A state of a workflow.
class TState : public TBaseObject, public virtual IState {
 public:
  QUILLON_CLASS(TState, TBaseObject)
  TState(std::string name, std::string pictureName, int code)
      : name_(std::move(name)), pictureName_(std::move(pictureName)), code_(code) {}
  std::string GetName() override { return name_; }
  std::string GetPictureName() override { return pictureName_; }
  int GetCode() override { return code_; }
  //! States are shared, never copied: the object itself.
  Ref<IObject> Clone() override { return Ref<IObject>(this); }
  //! "Код", "Имя", "ИмяКартинки" → Code, Name, PictureName.
  std::string MapPropName(const std::string& name) override;
  const TPropertyTable* GetPropertyTable() const override;

 private:
  std::string name_;
  std::string pictureName_;
  int code_;
};

//! The boolean-result delegate that, with caching on, keeps the first definite answer and gives
//! it again without running the handlers, until a firing carries "СброситьКэш". No answer is not
//! kept.
class TOptionalCachingOfBoolDelegate : public TBoolResultControllerDelegate {
 public:
  QUILLON_CLASS(TOptionalCachingOfBoolDelegate, TBoolResultControllerDelegate)
  TOptionalCachingOfBoolDelegate(std::string eventName, int option, bool caching,
                                 std::string resultName = "Результат")
      : TBoolResultControllerDelegate(std::move(eventName), option, std::move(resultName)),
        caching_(caching) {}

 protected:
  void DoPerform(const Ref<IParamValues>& params) override;

 private:
  bool caching_;
  bool cached_ = false;
  bool cachedValue_ = false;
};

//! The handler of one jump for one document class (a layer alias): four events, no data.
class TJumpAndDocType : public TEventedObject {
 public:
  QUILLON_CLASS(TJumpAndDocType, TEventedObject)
  Ref<IList> EnumConnectionPoints() override;
  //! "ДоПерехода" and "ПослеПерехода", asked per document.
  TDelegateSlot BeforeJumpSlot, AfterJumpSlot;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;
};

//! A jump between two states of a workflow.
class TJump : public TEventedObject, public virtual IJump {
 public:
  QUILLON_CLASS(TJump, TEventedObject)
  //! A jump of `workflow` (being built: its states are there) from its definition: its states,
  //! its handler connections and its per-class handlers with theirs.
  TJump(TStateWorkflow& workflow, const Ref<IJumpDef>& def);

  std::string GetName() override { return name_; }
  Ref<IState> GetStartState() override;
  Ref<IState> GetFinalState() override;
  //! "ПроверкаДоступностиПерехода"'s "Результат"; true without one.
  bool IsAvailable() override;
  //! Raises "Переход не доступен" when unavailable, else DoJump.
  void Jump(const Ref<IList>& documents) override;
  //! Per document, in order: "ДоПерехода" on the jump, then on the handler of that document's
  //! class; the final state's code written; "ПослеПерехода" the same way.
  void DoJump(const Ref<IList>& documents) override;
  //! DoJump over documents already asked for their interface.
  void MoveDocuments(const std::vector<Ref<IStatefulDocument>>& documents);
  //! "ПроверкаНаКомандуПерехода" on the jump with every context, then on each per-class handler
  //! with the contexts of its class.
  void CheckCommand(const Ref<IList>& contexts) override;

  //! The handler of a document class (letter case ignored), or nil.
  Ref<TJumpAndDocType> DocClassHandler(const std::string& docClass);
  //! The code of the start state; -1 when the jump has none in this workflow.
  int StartCode() const;
  //! Jumps are shared, never copied: the object itself.
  Ref<IObject> Clone() override { return Ref<IObject>(this); }
  Ref<IList> EnumConnectionPoints() override;
  //! "Имя", "НачальноеСостояние", "КонечноеСостояние" → Name, StartState, FinalState.
  std::string MapPropName(const std::string& name) override;
  const TPropertyTable* GetPropertyTable() const override;
  //! Name, and the two states as their names (kind 3).
  Ref<IList> EnumProps() override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  friend class TStateWorkflow;
  std::string name_;
  Ref<TState> start_;
  Ref<TState> final_;
  Ref<TInterfaceMap> handlers_;
  Ref<IList> connections_;  // what ConnectControllers made, kept with the jump
  // The events an action asks per document.
  TDelegateSlot beforeJumpSlot_, afterJumpSlot_, availableSlot_;
};

//! An action of a workflow: a named operation over many documents that moves each by one of its
//! jumps.
class TAction : public TEventedObject, public virtual IAction {
 public:
  QUILLON_CLASS(TAction, TEventedObject)
  //! An action of `workflow` (being built: its jumps are there) from its definition.
  TAction(TStateWorkflow& workflow, const Ref<IActionDef>& def);

  std::string GetName() override { return name_; }
  std::string GetPictureName() override { return pictureName_; }
  std::string GetDescription() override { return description_; }
  void MakeMultiple(const Ref<IList>& documents) override;
  bool CanMakeMultiple(const Ref<IList>& documents) override;
  Ref<IList> GetAvailableJumps() override;
  Ref<IList> GetJumps() override;

  //! "ПроверкаДоступностиДействия"'s "Результат"; true without one.
  bool IsAvailable();
  //! What ChooseJumps found for a list of documents.
  //! The lists of contexts keep them typed: the checks, and what goes on after them, read
  //! every context without asking its list item for the interface again.
  using TContextList = TTypedList<IStateDocContext>;
  struct TChoice {
    std::vector<Ref<TJump>> Jumps;          //!< each chosen jump once, in the order first chosen
    std::vector<Ref<TContextList>> Groups;  //!< per chosen jump, the contexts that take it
    Ref<TContextList> Errors;               //!< contexts of documents in error
    Ref<TContextList> Chosen;               //!< contexts of documents that take a jump
  };
  //! One jump per document among the action's available jumps from its state.
  TChoice ChooseJumps(const Ref<IList>& documents);
  //! ChooseJumps over documents already asked for their interface (an action asks each once).
  TChoice ChooseJumps(const std::vector<Ref<IStatefulDocument>>& documents);
  //! The workflow (nil once it is gone).
  Ref<IStateWorkflow> Workflow() const { return workflow_.Lock(); }

  Ref<IObject> Clone() override { return Ref<IObject>(this); }
  Ref<IList> EnumConnectionPoints() override;
  //! "Имя", "ИмяКартинки", "Описание", "Схема" → Name, PictureName, Description, Workflow.
  std::string MapPropName(const std::string& name) override;
  const TPropertyTable* GetPropertyTable() const override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  friend class TStateWorkflow;
  std::string name_;
  std::string pictureName_;
  std::string description_;
  std::vector<Ref<TJump>> jumps_;
  // The workflow holds its actions: the action only refers to it.
  WeakRef<IStateWorkflow> workflow_;
  Ref<IList> connections_;
};

//! The workflow of one scheme.
class TStateWorkflow : public TEventedObject, public virtual IStateWorkflow {
 public:
  QUILLON_CLASS(TStateWorkflow, TEventedObject)
  //! An empty workflow; Create builds one from its scheme.
  TStateWorkflow() = default;
  //! Builds the workflow of a stored scheme: name, states, jumps, actions. A jump, action or
  //! layer jump sharing its "ИД" with another (handlers are connected by it) fails the build,
  //! naming the scheme and the ИД.
  static Ref<TStateWorkflow> Create(const Ref<IWorkflowDef>& def);

  std::string GetName() override { return name_; }
  Ref<IList> GetStates() override;
  Ref<IList> GetActions() override;
  bool CanMakeAction(const Ref<IStatefulDocument>& document,
                     const std::string& actionName) override;
  bool CanMakeActionMultiple(const Ref<IList>& documents, const std::string& actionName) override;
  Ref<IList> GetAvailableJumpsForDocument(const Ref<IStatefulDocument>& document) override;
  Ref<IList> GetAvailableJumps() override;
  Ref<IList> GetJumps() override;
  void MakeAction(const Ref<IStatefulDocument>& document, const std::string& actionName) override;
  void MakeActionMultiple(const Ref<IList>& documents, const std::string& actionName) override;
  Ref<IState> GetStateByCode(int code) override;
  Ref<IAction> GetActionByName(const std::string& name) override;
  Ref<IJump> FindJump(int startCode, int finalCode) override;
  //! The code "ПолучитьКодНачальногоСостояния" answers, else GetInitialStateCode; raises when
  //! neither gives one.
  void SetBeginState(const Ref<IStatefulDocument>& document) override;

  //! The initial state SetBeginState gives `document`: the code "ПолучитьКодНачальногоСостояния"
  //! answers, else GetInitialStateCode; raises when neither gives one.
  int BeginStateCode(const Ref<IStatefulDocument>& document);
  //! The code of the only state no jump enters; -1 when there is none or more than one.
  int GetInitialStateCode();
  //! The state of a code, or nil.
  Ref<TState> StateByCode(int code) const;
  //! The first jump between the two states, or nil.
  Ref<TJump> JumpBetween(int startCode, int finalCode) const;

  Ref<IList> EnumConnectionPoints() override;
  const TPropertyTable* GetPropertyTable() const override;
  //! "Состояние", "Переход", "Действие": an accessor over that collection.
  Ref<IObjectPropsAccessor> CheckOverridingAccessor(const std::string& name) override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  //! The action of a name; raises when the workflow has none.
  Ref<TAction> ActionNamed(const std::string& name);

  std::string name_;
  std::vector<Ref<TState>> states_;
  std::vector<Ref<TJump>> jumps_;
  std::vector<Ref<TAction>> actions_;
};

//! The members of one collection of a workflow by name, for object paths: "Состояние" (states),
//! "Переход" (jumps) or "Действие" (actions). Writes are ignored.
class TStateWorkflowPropsAccessor : public TInterfacedObject, public IObjectPropsAccessor {
 public:
  TStateWorkflowPropsAccessor(Ref<IStateWorkflow> workflow, std::string kind)
      : workflow_(std::move(workflow)), kind_(std::move(kind)) {}
  //! The member of that name (letter case ignored), or an empty value.
  Variant GetValue(const std::string& name) override;
  void SetValue(const std::string&, const Variant&) override {}
  bool GetAccessor(const std::string&, Ref<IObjectPropsAccessor>& accessor) override {
    accessor = nullptr;
    return false;
  }
  //! (member name, 5, member) per member of the collection.
  Ref<IList> GetPropNames() override;

 private:
  Ref<IList> Members();
  Ref<IStateWorkflow> workflow_;
  std::string kind_;
};
