// A parameter of the older panel as the source and target of the handler connections its kind's
// definition lists: its edit button asks the connected handlers for a value, and its result may
// be answered by them.
#pragma once

#include <string>

#include "platform/core/Collections.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/ParamInterfaces.h"

//! Made from a parameter, it listens to the parameter's "РедактироватьПоКлику" and fires its own
//! events, on which the definition's connections hang:
//! - "ВызватьСправочник" with "Объект" = the parameter's row; an answered "Значение" becomes the
//!   parameter's value;
//! - "ПолучитьРезультат" with "Параметр" = the row; an answered "Результат" is handed back.
//! The parameter keeps the adapter (through its event); the adapter sees the parameter only
//! weakly, so the two end with the parameter.
class TParamBaseAdapter : public TEventedObject, public virtual IController {
 public:
  QUILLON_CLASS(TParamBaseAdapter, TEventedObject)
  //! The event the adapter listens to on its parameter.
  static constexpr const char* kEditEvent = "РедактироватьПоКлику";

  //! An adapter of `param`, connected to its "РедактироватьПоКлику".
  static Ref<TParamBaseAdapter> Create(const Ref<IParamBase>& param);
  //! Wraps `param` in a new adapter and makes the connections `defs` on it (the adapter is their
  //! source and their container); nothing for an empty list.
  static void ConnectHandlers(const Ref<IParamBase>& param, const Ref<IList>& defs);

  //! "ИмяСобытия" says which of the parameter's events came.
  void Perform(const Ref<IParamValues>& params) override;
  Ref<IList> EnumConnectionPoints() override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;

 private:
  //! The parameter's row handle (0 without a row).
  intptr_t Row(const Ref<IParamBase>& param);

  WeakRef<IParamBase> param_;
};
