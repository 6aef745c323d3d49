// Scripts as controllers and event listeners: a script controller runs one script of the
// host's settings registry with the call's parameters; script delegates run every script of a
// folder for an event; the restriction and parameter-passing events of layers can be answered
// by the scripts of the layer's folders.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controllers/ControllerConnections.h"
#include "controllers/ControllerDefs.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/ConditionController.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/host/HostInterfaces.h"

//! Answers a restriction event with a condition.
class IConditionListener : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{97B3B476-2A2B-4E51-BD8D-EE33558F9AD4}");
  //! The condition for `event` into `condition` (nil for none).
  virtual void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) = 0;
};

//! Handles a parameter-passing event.
class IAssignParamsListener : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{61678E9C-8D17-4812-A818-84D96BF771B6}");
  //! Handles the event.
  virtual void Handle(const Ref<IAssignParamsEvent>& event) = 0;
};

//! Walks the script listeners of a settings folder.
class IScriptListenerIterator : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7F5923B9-D618-4546-8D2A-2A405109BA53}");
  //! Whether another script entry follows.
  virtual bool HasNext() = 0;
  //! The listener, set to the next script (the same object every time).
  virtual Ref<IInterface> Next() = 0;
};

//! A controller that runs the script `ScriptName` of the folder `Path` with the call's
//! parameters as a host variables object and copies back only the output parameters.
class TABLController : public TEventedController {
 public:
  QUILLON_CLASS(TABLController, TEventedController)
  TABLController() = default;
  //! A controller of the script `scriptName` in `path` ("%root%" allowed; one trailing "\"
  //! dropped) whose outputs are the comma text `outputNames` (empty: none).
  TABLController(std::string path, const std::string& outputNames, std::string scriptName);
  //! The controller of a script definition: the name A.B.C runs the script C of the folder
  //! "%root%\Объекты\Контроллеры\A\B"; outputs are the parameters of direction 1 and 2.
  static Ref<TABLController> FromDefinition(const Ref<IControllerDef>& definition);

  //! Nothing on the workplace server; else runs the script and copies the outputs back.
  void Perform(const Ref<IParamValues>& params) override;

  //! The folder of the script.
  const std::string& Path() const { return path_; }
  //! The script name.
  const std::string& ScriptName() const { return scriptName_; }
  //! The output names, or none.
  const std::optional<std::vector<std::string>>& OutputNames() const { return outputNames_; }
  //! Whether the script runs in debug mode.
  bool Debug() const { return debug_; }

 private:
  std::string path_, scriptName_;
  std::optional<std::vector<std::string>> outputNames_;
  bool debug_ = false;
};

//! The delegate of an event whose listeners are the scripts of one folder (listed once, when
//! the delegate is made). Every listener gets a copy of the parameters; its outputs are copied
//! back before the next one runs.
class TABLControllerDelegate : public TControllerDelegate {
 public:
  QUILLON_CLASS(TABLControllerDelegate, TControllerDelegate)
  TABLControllerDelegate() = default;
  //! A delegate of `eventName` running the scripts of `folderPath` with outputs `outputNames`.
  TABLControllerDelegate(const std::string& eventName, const std::string& outputNames,
                         const std::string& folderPath);

 protected:
  void DoPerform(const Ref<IParamValues>& params) override;

 private:
  std::optional<std::vector<std::string>> outputNames_;
};

//! "Платформа.ВыполнитьАБЛ": runs the script "Узел" of the folder "Путь" over the parameter set
//! "Параметры"; every variable comes back into that set.
class TExecABLController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TExecABLController, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ВыполнитьАБЛ";
  void Perform(const Ref<IParamValues>& params) override;
};

class TABLListenerBase;
//! A listener class: makes a listener of (project, script name, path).
using TABLListenerClass = std::function<Ref<TABLListenerBase>(
    const Ref<IInterface>& project, const std::string& scriptName, const std::string& path)>;

//! Base of script listeners: runs the script ScriptName of the folder Path below the system root
//! through the project's script executor.
class TABLListenerBase : public TInterfacedObject {
 public:
  //! A listener of `project` for the script `scriptName` of `path`.
  TABLListenerBase(Ref<IInterface> project, std::string scriptName, std::string path)
      : project_(std::move(project)), path_(std::move(path)), scriptName_(std::move(scriptName)) {}
  //! The project's script executor; raises when the project offers none.
  Ref<IABLScriptExecutor> GetExecutor();
  //! Opens, selects and runs the script (debug mode while Shift is held).
  virtual void Run(const Ref<IABLScriptExecutor>& executor);
  //! The script name.
  const std::string& ScriptName() const { return scriptName_; }
  //! Sets the script name.
  void SetScriptName(const std::string& name) { scriptName_ = name; }

 protected:
  Ref<IInterface> project_;
  std::string path_, scriptName_;
};

//! Yields one listener per script entry of a settings folder, in registry order.
class TScriptIterator : public TInterfacedObject, public virtual IScriptListenerIterator {
 public:
  //! An iterator over the folder `path` below the system root of `project`'s registry.
  TScriptIterator(const Ref<IInterface>& project, const TABLListenerClass& listenerClass,
                  const std::string& path);
  bool HasNext() override;
  Ref<IInterface> Next() override;

 private:
  Ref<IRegistryNode> node_;
  Ref<TABLListenerBase> listener_;
  int position_ = 0;
};

//! Base of script delegates: lists the folder anew at every event.
class TABLDelegate : public TInterfacedObject {
 public:
  //! A delegate over the folder `path` of `project`.
  TABLDelegate(Ref<IInterface> project, std::string path)
      : project_(std::move(project)), path_(std::move(path)) {}
  //! A new iterator over the folder's scripts.
  Ref<IScriptListenerIterator> GetIterator();
  //! The class of the listeners.
  virtual TABLListenerClass ListenerClass() = 0;

 protected:
  Ref<IInterface> project_;
  std::string path_;
};

//! Runs one script for a parameter-passing event with [0, source, receiver, kind].
class TABLAssignParamsListener : public TABLListenerBase, public virtual IAssignParamsListener {
 public:
  using TABLListenerBase::TABLListenerBase;
  void Handle(const Ref<IAssignParamsEvent>& event) override;
};

//! Runs one script for a restriction event with [0, context, constructor, flag]; the script's
//! result is the condition (None: no condition).
class TABLConditionListener : public TABLListenerBase, public virtual IConditionListener {
 public:
  using TABLListenerBase::TABLListenerBase;
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
};

//! Runs every script of a folder for a parameter-passing event.
class TABLAssignParamsDelegate : public TABLDelegate, public virtual IAssignParamsListener {
 public:
  using TABLDelegate::TABLDelegate;
  void Handle(const Ref<IAssignParamsEvent>& event) override;
  TABLListenerClass ListenerClass() override;
};

//! Joins the conditions of every script of a folder with AND, in registry order.
class TABLConditionDelegate : public TABLDelegate, public virtual IConditionListener {
 public:
  using TABLDelegate::TABLDelegate;
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
  TABLListenerClass ListenerClass() override;
};

//! A condition controller answered by the scripts of a folder.
class TABLConditionController : public TConditionController {
 public:
  QUILLON_CLASS(TABLConditionController, TConditionController)
  TABLConditionController() = default;
  //! A controller over the scripts of `folderPath` of `project`.
  TABLConditionController(const Ref<IInterface>& project, const std::string& folderPath);
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;

 private:
  Ref<IConditionListener> delegate_;
};

//! A parameter-passing controller answered by the scripts of a folder.
class TABLAssignParamsController : public TAssignParamsController {
 public:
  QUILLON_CLASS(TABLAssignParamsController, TAssignParamsController)
  TABLAssignParamsController() = default;
  //! A controller over the scripts of `folderPath` of `project`.
  TABLAssignParamsController(const Ref<IInterface>& project, const std::string& folderPath);

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override;

 private:
  Ref<IAssignParamsListener> delegate_;
};

//! The restriction delegate of layers: every listener performs a copy of the parameters; the
//! conditions they leave in "Результат" are joined with AND into "Результат".
class TConditionDelegate : public TControllerDelegate {
 public:
  QUILLON_CLASS(TConditionDelegate, TControllerDelegate)
  using TControllerDelegate::TControllerDelegate;

 protected:
  void DoPerform(const Ref<IParamValues>& params) override;
};

namespace Uablcontroller {
//! Whether the folder `path` exists below the system root of `project`'s registry.
bool FolderExists(const Ref<IInterface>& project, const std::string& path);
//! Connects the restriction and parameter-passing scripts of the layer `alias` (folders
//! "Ресурсы\Макросы\Слои\<alias>\ОбработкаОграничений" and "...\ПередачаОграничений") to the
//! layer's events "ПолучениеОграниченийДляСлоя" and "ПередачаПараметров".
void ConnectLayerScriptHandlers(const Ref<IInterface>& project, const std::string& alias,
                                const Ref<IConnectionPoints>& layer);
}  // namespace Uablcontroller
