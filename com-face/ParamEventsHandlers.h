// Handler objects of panel parameters: the host's panel creates one by class identifier for a
// parameter that names it, hands it the project (Init) and calls it for the parameter's events:
// a value set or read, the result asked for, the check state set, the edit button pressed. The
// family answers classification masks, masked strings, enumerations, choice lists and users,
// and one hands every event to the scripts of a resource path.
#pragma once

#include <string>
#include <vector>

#include "platform/com/AutoObject.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/host/ParamsCollection.h"

//! The base of the handlers: IParamEventsHandler's members call the virtual operations.
class TParamEventsHandler : public TAutoObject {
 public:
  TParamEventsHandler();
  //! Nothing.
  virtual void OnEditButtonClick(const Ref<IParam>& sender);
  //! Nothing.
  virtual void OnSetValue(const Ref<IParam>& prop, Variant& openText);
  //! OpenText becomes the parameter's value text.
  virtual void OnGetValue(const Ref<IParam>& prop, Variant& openText);
  //! Result becomes the parameter's value text.
  virtual void OnGetResult(const Ref<IParam>& sender, Variant& result);
  //! Nothing.
  virtual void OnSetCheckState(const Ref<IParam>& prop, Variant& result);
  //! Keeps the project; raises "TParamEventsHandler.Init: Не могу получить интерфейс
  //! IQueryManager" when it offers no query-manager interface.
  virtual void Init(const Variant& project);
  //! The project given to Init (nil before).
  const Ref<IInterface>& Project() const { return project_; }

 protected:
  explicit TParamEventsHandler(std::shared_ptr<const TDispatchTable> table);

 private:
  Ref<IInterface> project_;
};

//! Classification codes: a plain number typed is shown through the mask; the result is the code.
class TMaskParamEventsHandler : public TParamEventsHandler {
 public:
  void OnSetValue(const Ref<IParam>& prop, Variant& openText) override;
  void OnGetResult(const Ref<IParam>& sender, Variant& result) override;
};

//! Masked strings: blanks typed become "_".
class TStrMaskParamEventsHandler : public TParamEventsHandler {
 public:
  void OnSetValue(const Ref<IParam>& prop, Variant& openText) override;
};

//! Enumerations: the text typed switches the check items of the names it lists; the result is
//! the values of the items switched on.
class TEnumParamEventsHandler : public TParamEventsHandler {
 public:
  void OnSetValue(const Ref<IParam>& prop, Variant& openText) override;
  void OnGetResult(const Ref<IParam>& sender, Variant& result) override;
};

//! Choice lists of "name=value" lines: a value typed is shown by its name; the result is the
//! value of the name shown.
class TPickListValParamEventsHandler : public TParamEventsHandler {
 public:
  void OnSetValue(const Ref<IParam>& prop, Variant& openText) override;
  void OnGetResult(const Ref<IParam>& sender, Variant& result) override;

 private:
  std::vector<std::string> choices_;
};

//! Users: chosen from the users reference book; "Очистить" forgets the user.
class TUserParamEventsHandler : public TParamEventsHandler {
 public:
  void OnEditButtonClick(const Ref<IParam>& sender) override;
  void OnSetValue(const Ref<IParam>& prop, Variant& openText) override;
  void OnGetResult(const Ref<IParam>& sender, Variant& result) override;
};

//! Scripts: after InitPath every event runs the scripts of its folder under the path.
class TAblParamEventsHandler : public TParamEventsHandler {
 public:
  TAblParamEventsHandler();
  //! Makes the five delegates over the folders under `path` (replacing earlier ones).
  void InitPath(const std::string& path);
  void OnEditButtonClick(const Ref<IParam>& sender) override;
  void OnSetValue(const Ref<IParam>& prop, Variant& openText) override;
  void OnGetValue(const Ref<IParam>& prop, Variant& openText) override;
  void OnGetResult(const Ref<IParam>& sender, Variant& result) override;
  void OnSetCheckState(const Ref<IParam>& prop, Variant& result) override;

 private:
  //! Runs a delegate (when made) with "Параметр" and, unless `name` is empty, `name` = value;
  //! the value becomes what the scripts left under `name`.
  void Run(const Ref<IController>& delegate, const Ref<IParam>& param, const std::string& name,
           Variant* value);
  Ref<IController> editButton_, setValue_, getValue_, getResult_, setCheck_;
};

namespace Uparamhandlers {
//! Registers the six coclasses' factories (the library's start-up runs it).
void RegisterHandlerClasses();
//! Their class identifiers, program identifiers and threading models (the server's entries).
struct THandlerClass {
  const char* Name;
  TGUID ClassID;
};
const std::vector<THandlerClass>& HandlerClasses();
}  // namespace Uparamhandlers
