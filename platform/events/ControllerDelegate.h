// Delegates: the list of controllers (listeners) connected to one event of an evented object.
// Listeners perform the firer's parameter set in connection order; a disabled delegate does
// nothing; an exception of a listener stops the run and reaches the firer (except the
// all-errors kind). Options are stored and reported.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/SharedText.h"
#include "platform/events/Controller.h"

//! The listeners of one event. A disabled delegate still runs its guard listeners
//! (IGuardController), in their places, and no other.
class IControllerDelegate : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{195A03C8-9145-4EFF-9F27-A6C8E451CB48}");
  //! Performs the listeners with the firer's parameter set (nothing when disabled).
  virtual void Perform(const Ref<IParamValues>& params) = 0;
  //! Perform for a firer that holds the delegate and the set until it returns: the delegate
  //! takes no counted hold of either (an event asked record by record pays for each).
  virtual void PerformHeld(const Ref<IParamValues>& params) = 0;
  //! Appends a listener.
  virtual void AddListener(const Ref<IController>& listener) = 0;
  //! Removes the first listener identical to `listener`; answers whether one was removed.
  virtual bool RemoveListener(const Ref<IController>& listener) = 0;
  //! The event name.
  virtual std::string Get_EventName() = 0;
  //! Whether the delegate is switched off.
  virtual bool Get_Disabled() = 0;
  //! Switches the delegate off or on.
  virtual void Set_Disabled(bool disabled) = 0;
  //! The option the delegate was created with.
  virtual int Get_Option() = 0;
  //! Number of listeners.
  virtual int Get_ListenerCount() = 0;
  //! Listener by 0-based index; raises EIndexOutOfBoundsException outside.
  virtual Ref<IController> Get_Listener(int index) = 0;
};

//! Whether a listener guards users (IGuardController) and so runs while its event is off.
bool IsGuardListener(const Ref<IController>& listener);

//! The plain delegate: every listener performs the firer's parameter set itself. A run
//! performs the listeners as they stood when it began: listeners removed while it runs (or by
//! finalizing the delegate) stay in the list, left out of counts and of runs begun later, until the
//! outermost run ends, so none is destroyed while it performs and the run walks the list in place.
class TControllerDelegate : public TBaseObject,
                            public virtual IControllerDelegate,
                            public virtual IController {
 public:
  QUILLON_CLASS(TControllerDelegate, TBaseObject)
  //! A delegate of `eventName` with `option` (stored and reported).
  TControllerDelegate(std::string_view eventName = {}, int option = 1)
      : eventName_(eventName), option_(option) {}

  //! Holds the delegate and the set while it runs (a listener may disconnect the event or
  //! replace the firer's set): Perform is also called from the outside, as a controller.
  void Perform(const Ref<IParamValues>& params) override;
  void PerformHeld(const Ref<IParamValues>& params) override;
  void AddListener(const Ref<IController>& listener) override;
  bool RemoveListener(const Ref<IController>& listener) override;
  std::string Get_EventName() override { return eventName_.str(); }
  //! The event's name as kept once per spelling (an event table holds the same copy).
  const TSharedText& SharedEventName() const { return eventName_; }
  bool Get_Disabled() override { return disabled_; }
  void Set_Disabled(bool disabled) override { disabled_ = disabled; }
  int Get_Option() override { return option_; }
  int Get_ListenerCount() override { return static_cast<int>(listeners_.size() - removed_.size()); }
  Ref<IController> Get_Listener(int index) override;

  //! Log threshold of the delegate: 0 = silent; n > 0 writes "Событие " + name when the layer
  //! log level is at least n, else passes "$Платформа.DisableLog" = true to the listeners.
  void SetLogLevel(int level) { logLevel_ = level; }
  //! The log threshold.
  int LogLevel() const { return logLevel_; }
  //! Room for `count` listeners in all (a copy of another delegate's knows how many come).
  void ReserveListeners(size_t count) { listeners_.reserve(count); }
  //! Whether a firing runs anyone: the delegate is on, or off with guard listeners left.
  bool Active() const { return !disabled_ || guards_ > 0; }

 protected:
  //! Runs the listeners in order, as they stood when the run began.
  virtual void DoPerform(const Ref<IParamValues>& params);
  //! A copy of the listeners in connection order (those removed during a run left out; in a run
  //! of the disabled delegate, only the guard listeners).
  std::vector<Ref<IController>> Listeners() const;
  //! Removes every listener (during a run: when the outermost run ends).
  void DoFinalize() override;

 private:
  //! Perform after the holds: the log line or mark, then DoPerform counted as a run.
  void Run(const Ref<IParamValues>& params);
  //! Whether listeners_[index] was removed during the runs under way.
  bool Removed(size_t index) const;
  //! Takes the listeners removed during the runs out of the list (the outermost run ended).
  void DropRemoved();

  //! One copy of an event name for every delegate of the name: each object with events (every
  //! detail layer opened) has a delegate per event it was given listeners for, and the names
  //! are few and mostly too long to be kept inside a string.
  TSharedText eventName_;
  std::vector<Ref<IController>> listeners_;
  std::vector<size_t> removed_;  // indexes into listeners_ removed while running_ > 0
  int guards_ = 0;               // guard listeners among listeners_ (removed ones included)
  bool guardsOnly_ = false;      // the run under way is one of the disabled delegate
  int option_;
  int logLevel_ = 0;
  int running_ = 0;  // runs under way (a listener may fire the event again)
  bool disabled_ = false;
};

//! The direct delegate: performs like the plain one.
class TDirectControllerDelegate : public TControllerDelegate {
 public:
  QUILLON_CLASS(TDirectControllerDelegate, TControllerDelegate)
  using TControllerDelegate::TControllerDelegate;
};

//! The boolean-result delegate: every listener runs; after each, a present answer in the result
//! parameter is folded by AND into the running answer (starting from the value the firer put
//! there), which is written back before the next listener; with no answer at all the parameter
//! stays absent.
class TBoolResultControllerDelegate : public TControllerDelegate {
 public:
  QUILLON_CLASS(TBoolResultControllerDelegate, TControllerDelegate)
  //! A delegate answering in `resultName`, without a default answer.
  TBoolResultControllerDelegate(std::string eventName = {}, int option = 1,
                                std::string resultName = "Результат")
      : TControllerDelegate(std::move(eventName), option), resultName_(std::move(resultName)) {}
  //! A delegate answering in `resultName` that starts from `defaultAnswer` when the firer put
  //! nothing there (nullopt: no default).
  TBoolResultControllerDelegate(std::string eventName, int option,
                                std::optional<bool> defaultAnswer, std::string resultName)
      : TControllerDelegate(std::move(eventName), option),
        resultName_(std::move(resultName)),
        default_(defaultAnswer) {}
  //! The result parameter name.
  const std::string& ResultName() const { return resultName_; }
  //! The default answer, if any.
  std::optional<bool> DefaultAnswer() const { return default_; }

 protected:
  void DoPerform(const Ref<IParamValues>& params) override;
  //! The start of the fold: the firer's answer, else the default (written into the set).
  void StartAnswer(const Ref<IParamValues>& params, bool& answered, bool& answer);
  //! Runs one listener and folds its answer; `answered`/`answer` hold the running answer.
  void PerformListener(const Ref<IController>& listener, const Ref<IParamValues>& params,
                       bool& answered, bool& answer);

 private:
  std::string resultName_;
  std::optional<bool> default_;
};

//! As the boolean kind, but every listener runs even when one raises; afterwards one exception
//! joins the messages of all that raised, in order, with line breaks.
class TBoolResultAllErrorsControllerDelegate : public TBoolResultControllerDelegate {
 public:
  QUILLON_CLASS(TBoolResultAllErrorsControllerDelegate, TBoolResultControllerDelegate)
  using TBoolResultControllerDelegate::TBoolResultControllerDelegate;

 protected:
  void DoPerform(const Ref<IParamValues>& params) override;
};

//! The list-merge delegate: before each listener the list parameter is cleared; the items of a
//! list a listener leaves there are appended to one merged list, written back at the end when
//! any listener answered (otherwise the firer's value is restored).
class TMergeListsControllerDelegate : public TControllerDelegate {
 public:
  QUILLON_CLASS(TMergeListsControllerDelegate, TControllerDelegate)
  //! A delegate merging the lists in `listName`.
  TMergeListsControllerDelegate(std::string eventName = {}, int option = 1,
                                std::string listName = "СписокБлокировок")
      : TControllerDelegate(std::move(eventName), option), listName_(std::move(listName)) {}

 protected:
  void DoPerform(const Ref<IParamValues>& params) override;

 private:
  std::string listName_;
};
