// Wizards at run time: numbered steps, each a user interface with its own buttons, shown one at a
// time inside the wizard interface "Платформа.Мастера.ИнтерфейсМастера" (a form whose "Фрейм"
// holds the area "Подложка", the button panel "ПанельУправления" and the help "Справка"), run
// modally through the form controllers; every transition is an event. Five controllers create,
// show and drive wizards from metadata. The wizard holds no reference to itself: it ends with
// its holders' last reference, and what it connected goes with it.
#pragma once

#include <string>
#include <vector>

#include "controllers/ObjectCache.h"
#include "platform/core/Collections.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/ViewInterfaces.h"

namespace Umasterdlg {
inline constexpr const char* kWizardInterfaceName = "Платформа.Мастера.ИнтерфейсМастера";
inline constexpr const char* kButtonViewName = "Платформа.Представления.Кнопка";
//! The standard buttons, in the order they are made, with their captions.
inline constexpr const char* kOkButton = "КнопкаОк";
inline constexpr const char* kCancelButton = "КнопкаОтмена";
inline constexpr const char* kNextButton = "КнопкаВперед";
inline constexpr const char* kBackButton = "КнопкаНазад";

//! Start-up: the three description lists, "System.MasterDlg" and the wizard controllers.
void RegisterMasterDlg();
//! What RegisterMasterDlg registers.
TRegisteredNames MasterDlgNames();
}  // namespace Umasterdlg

//! A step of a wizard.
class IMasterDlgStep : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{E52B9D04-7A16-4C3F-B8E1-60D4F2A97C13}");
  virtual void Set_Name(const std::string& name) = 0;
  virtual std::string Get_Name() = 0;
  virtual void Set_Interface(const Ref<IUserInterface>& ui) = 0;
  virtual Ref<IUserInterface> Get_Interface() = 0;
  virtual void Set_Buttons(const Ref<IObjectCache>& buttons) = 0;
  virtual Ref<IObjectCache> Get_Buttons() = 0;
  virtual void Set_Number(int number) = 0;
  virtual int Get_Number() = 0;
  virtual void Set_Help(const std::string& help) = 0;
  virtual std::string Get_Help() = 0;
};

//! A wizard.
class IMasterDlg : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0A7C3E5F-9D21-4B68-A4F0-2E8B6C1D5937}");
  //! Shows the wizard modally from its first step; answers the modal result.
  virtual int ShowMasterModal() = 0;
  //! Every value of the set into the wizard's cache (nil: nothing).
  virtual void AddParams(const Ref<IParamValues>& params) = 0;
  virtual void NextStep() = 0;
  virtual void PrevStep() = 0;
  virtual void Cancel() = 0;
  virtual void Finish() = 0;
  //! The first step of the number, or nil.
  virtual Ref<IMasterDlgStep> GetStep(int number) = 0;
  //! The standard buttons on every step that lacks them; "ДобавлениеСистемныхКнопок" per step.
  virtual void AddSystemButtons() = 0;
  virtual void Set_Steps(const Ref<IStringKeyMap>& steps) = 0;
  virtual Ref<IStringKeyMap> Get_Steps() = 0;
  virtual void Set_Caption(const std::string& caption) = 0;
  virtual std::string Get_Caption() = 0;
  virtual void Set_Resizable(bool resizable) = 0;
  virtual bool Get_Resizable() = 0;
  virtual void Set_Height(int height) = 0;
  virtual int Get_Height() = 0;
  virtual void Set_Width(int width) = 0;
  virtual int Get_Width() = 0;
  virtual int StepCount() = 0;
  //! Takes the number only when it is not greater than the number of steps.
  virtual void Set_CurrentStep(int number) = 0;
  virtual int Get_CurrentStep() = 0;
  virtual void Set_Interface(const Ref<IUserInterface>& ui) = 0;
  virtual Ref<IUserInterface> Get_Interface() = 0;
  virtual void Set_ControlPanel(const Ref<IView>& panel) = 0;
  virtual Ref<IView> Get_ControlPanel() = 0;
  virtual void Set_Connections(const Ref<IList>& connections) = 0;
  virtual Ref<IList> Get_Connections() = 0;
};

//! A step: a named, numbered user interface with its buttons (owned by the step's cache).
class TMasterDlgStep : public TEventedObject, public virtual IMasterDlgStep {
 public:
  QUILLON_CLASS(TMasterDlgStep, TEventedObject)
  TMasterDlgStep(std::string name, int number, std::string help);
  ~TMasterDlgStep() override;

  void Set_Name(const std::string& name) override { name_ = name; }
  std::string Get_Name() override { return name_; }
  void Set_Interface(const Ref<IUserInterface>& ui) override { ui_ = ui; }
  Ref<IUserInterface> Get_Interface() override { return ui_; }
  void Set_Buttons(const Ref<IObjectCache>& buttons) override { buttons_ = buttons; }
  Ref<IObjectCache> Get_Buttons() override { return buttons_; }
  void Set_Number(int number) override { number_ = number; }
  int Get_Number() override { return number_; }
  void Set_Help(const std::string& help) override { help_ = help; }
  std::string Get_Help() override { return help_; }

  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;

 protected:
  //! The buttons go with the cache; the step's interface is finalized (the step owns it).
  void DoFinalize() override;

 private:
  std::string name_;
  int number_;
  std::string help_;
  Ref<IUserInterface> ui_;
  Ref<IObjectCache> buttons_;
};

//! The wizard.
class TMasterDlg : public TEventedObject, public virtual IMasterDlg {
 public:
  QUILLON_CLASS(TMasterDlg, TEventedObject)
  //! The twelve events, in the order they are listed.
  static const std::vector<std::string>& EventNames();

  TMasterDlg();
  //! Disconnects what the wizard connected and finalizes its steps and interface.
  ~TMasterDlg() override;

  int ShowMasterModal() override;
  void AddParams(const Ref<IParamValues>& params) override;
  void NextStep() override;
  void PrevStep() override;
  void Cancel() override;
  void Finish() override;
  Ref<IMasterDlgStep> GetStep(int number) override;
  void AddSystemButtons() override;
  void Set_Steps(const Ref<IStringKeyMap>& steps) override { steps_ = steps; }
  Ref<IStringKeyMap> Get_Steps() override { return steps_; }
  void Set_Caption(const std::string& caption) override { caption_ = caption; }
  std::string Get_Caption() override { return caption_; }
  void Set_Resizable(bool resizable) override { resizable_ = resizable; }
  bool Get_Resizable() override { return resizable_; }
  void Set_Height(int height) override { height_ = height; }
  int Get_Height() override { return height_; }
  void Set_Width(int width) override { width_ = width; }
  int Get_Width() override { return width_; }
  int StepCount() override { return steps_ ? steps_->Size() : 0; }
  void Set_CurrentStep(int number) override;
  int Get_CurrentStep() override { return current_; }
  void Set_Interface(const Ref<IUserInterface>& ui) override { ui_ = ui; }
  Ref<IUserInterface> Get_Interface() override { return ui_; }
  void Set_ControlPanel(const Ref<IView>& panel) override { panel_ = panel; }
  Ref<IView> Get_ControlPanel() override { return panel_; }
  void Set_Connections(const Ref<IList>& connections) override;
  Ref<IList> Get_Connections() override { return connections_; }

  //! Puts a step into the steps map under its name; a step it replaces is finalized.
  void PutStep(const Ref<IMasterDlgStep>& step);
  //! Keeps made connections for disconnection (those hung on the wizard itself go with it).
  void AddConnections(const Ref<IList>& made);
  //! A stand-in for the wizard that callers hold as their container without keeping it alive.
  Ref<IInterface> WeakSelf();
  //! The close event of the wizard's form: "ДоЗакрытия".
  void FormClosing();

  //! "Шаг", "Заголовок", "Ширина", "Высота", "Изменяемый", "Мастер" (the wizard itself), else
  //! the cache.
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IList> EnumConnectionPoints() override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  Ref<IParamValues> WizardParams();
  Ref<IInterface> Frame();
  void ShowStep(const Ref<IMasterDlgStep>& step);
  void HideStep(const Ref<IMasterDlgStep>& step);
  //! Hides the current step, sets none and asks the form for `result` ("Отмена" or "ОК").
  void End(const char* eventName, const char* result);
  Ref<IView> MakeButton(const std::string& name, const std::string& caption);

  Ref<IStringKeyMap> steps_;
  std::string caption_;
  bool resizable_ = false;
  int height_ = 0;
  int width_ = 0;
  Ref<IUserInterface> ui_;
  Ref<IView> panel_;
  Ref<IList> connections_;
  int current_ = 0;
  Ref<IObjectCache> cache_;
  Ref<IInterface> weakSelf_;
};

//! "Платформа.Мастера.СоздатьМастерПоИмени".
class TMasterDlgCreate : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TMasterDlgCreate, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Мастера.СоздатьМастерПоИмени";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Мастера.ПоказатьМастер".
class TMasterDlgShow : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TMasterDlgShow, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Мастера.ПоказатьМастер";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Мастера.ВыполнитьКоманду".
class TMasterDlgCommandExec : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TMasterDlgCommandExec, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Мастера.ВыполнитьКоманду";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Мастера.НастроитьСистемныеКнопки".
class TMasterDlgTuneSysBtns : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TMasterDlgTuneSysBtns, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Мастера.НастроитьСистемныеКнопки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Мастера.ДобавитьШагМастера".
class TMasterDlgAddStep : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TMasterDlgAddStep, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Мастера.ДобавитьШагМастера";
  void Perform(const Ref<IParamValues>& params) override;
};
