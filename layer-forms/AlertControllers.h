// Alerts and hints: the controller that shows a short-lived alert to the user, and the
// process-wide store of hint texts collected in named contexts, to be fetched and shown together
// later. The store is held by the one registered alert controller; the other hint controllers
// reach it by that controller's name.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"

//! The hint store. An empty context name means "Default"; context names ignore letter case.
class IAlertContext : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6D2B94E1-0F37-4A5C-8E61-B3C7D09A2F48}");
  //! Adds a text to a context; with `noDuplicates`, nothing when the context holds an entry of
  //! the same text and source (letter case ignored in both).
  virtual void SaveText(const std::string& text, const std::string& context, bool noDuplicates,
                        const std::string& source) = 0;
  //! The texts of a context in the order saved, joined by a line feed and a carriage return;
  //! with `reset` the context is then removed.
  virtual std::string GetText(const std::string& context, bool reset) = 0;
  //! Removes a context.
  virtual void Flush(const std::string& context) = 0;
};

//! Shows an alert ("Текст"; "Заголовок", "Время" in milliseconds, "ВызватьОшибку") and holds
//! the hint store.
class TShowAlertController : public TBaseObject,
                             public virtual IController,
                             public virtual IAlertContext {
 public:
  QUILLON_CLASS(TShowAlertController, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kShowWarning;
  void Perform(const Ref<IParamValues>& params) override;
  void SaveText(const std::string& text, const std::string& context, bool noDuplicates,
                const std::string& source) override;
  std::string GetText(const std::string& context, bool reset) override;
  void Flush(const std::string& context) override;

 private:
  struct TEntry {
    std::string Text, Source;
  };
  struct TContext {
    std::string Key;  // upper-case name
    std::vector<TEntry> Entries;
  };
  std::vector<TContext>::iterator Find(const std::string& context);
  std::vector<TContext> contexts_;
};

#define QUILLON_ALERT_CONTROLLER(Class, Name)                    \
  class Class : public TBaseObject, public virtual IController { \
   public:                                                       \
    QUILLON_CLASS(Class, TBaseObject)                            \
    static constexpr const char* RegisteredName = Name;          \
    void Perform(const Ref<IParamValues>& params) override;      \
  };

QUILLON_ALERT_CONTROLLER(TSaveAlertController, "Платформа.Подсказки.СохранитьТекст")
QUILLON_ALERT_CONTROLLER(TGetAlertController, "Платформа.Подсказки.ПолучитьТекст")
QUILLON_ALERT_CONTROLLER(TFlushAlertController, "Платформа.Подсказки.СброситьКонтекст")

#undef QUILLON_ALERT_CONTROLLER

namespace Ualertcontrollers {
//! Registers the four controllers (one shared instance each) in "System.Controllers".
void RegisterAlertControllers();
TRegisteredNames AlertControllerNames();
}  // namespace Ualertcontrollers
