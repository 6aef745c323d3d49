// The view of a form and the controllers of forms, user interfaces and dialogs: a form view lays
// its views out by borders and names its caption, embedded control, screen position, sizes,
// modal result and events in Russian; the controllers show a user interface's form modally, set
// its caption and modal result, create user interfaces by name, connect and disconnect aspects,
// put view names into hints, and ask for a folder or files through the modal host.
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"
#include "views/ui/ControlView.h"

//! "Платформа.Представления.Форма": the view of a form (TForm and its descendants).
class TFormView : public TControlCompositeView {
 public:
  QUILLON_CLASS(TFormView, TControlCompositeView)
  //! The tag that marks the control embedded through "Представление".
  static constexpr int kEmbeddedTag = 654987;
  //! The form gets a border layout.
  TFormView(QWidget* control, bool owns);

  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IList> EnumConnectionPoints() override;

  //! The form's screen-position names ("ЦентрЭкрана" …) and their positions.
  static const std::vector<std::pair<const char*, int>>& PositionNames();

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;

 private:
  //! The embedded control: the first child of the form marked with kEmbeddedTag, or nil.
  QWidget* Embedded();
};

//! A form that knows the user interface it shows (a library above may serve the form view over
//! such a form): the modal-form controller hands it the interface before it runs.
class IInterfaceShowingForm {
 public:
  //! The form keeps no more than a weak reference.
  virtual void SetUserInterface(const Ref<IUserInterface>& ui) = 0;

 protected:
  ~IInterfaceShowingForm() = default;
};

//! "Платформа.Интерфейсы.МодальнаяФорма.ПоказатьФормуМодально": the form of the user interface
//! "Форма" shown modally (told its interface when it is an IInterfaceShowingForm);
//! "МодальныйРезультат" receives its result.
class TShowModalForm : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowModalForm, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kShowFormModal;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.СоздатьИнтерфейсПоИмени": the user interface of "ИмяИнтерфейса" (with
//! "Параметры") into "Представление".
class TInterfaceCreate : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInterfaceCreate, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kCreateInterfaceByName;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.МодальнаяФорма.УстановитьЗаголовокФормы": "Заголовок" becomes the
//! caption of the form of "Форма" (a user interface or a view).
class TSetFormCaption : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetFormCaption, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.МодальнаяФорма.УстановитьЗаголовокФормы";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ПодключитьАспекты": the objects binds named in "СписокАспектов" get
//! "Интерфейс" and are connected; "СписокПодключенныхАспектов" receives them.
class TAspectConnection : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAspectConnection, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kConnectAspects;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ОтключитьАспекты": the binds of "СписокПодключенныхАспектов"
//! disconnected and finalized, in order.
class TAspectDisconnection : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAspectDisconnection, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Интерфейсы.ОтключитьАспекты";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.МодальнаяФорма.УстановитьМодальныйРезультат": the form that holds the
//! view "Представление" gets the modal result named by "МодальныйРезультат".
class TReturnModalResult : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TReturnModalResult, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kSetModalResult;
  void Perform(const Ref<IParamValues>& params) override;
  //! The modal result of a name ("ОК" in Cyrillic or Latin letters, "Отмена" … "Нет"); raises
  //! "Неверное значение для свойства \"МодальныйРезультат\": " + text for any other.
  static int ModalResultOf(const std::string& text);
};

//! "Платформа.Интерфейсы.ЗаменитьХинтыНаИмена": the hints of the views under "Форма" become
//! their view names (their internal names with "Обратить").
class TInterfaceReplaceHints : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInterfaceReplaceHints, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Интерфейсы.ЗаменитьХинтыНаИмена";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ПоказатьДиалогВыбораКаталога": a folder into "Путь" (the folder given
//! there is the one offered); "Подтверждено" tells whether the user chose one. On cancel "Путь"
//! stays as it was.
class TShowDirDialog : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowDirDialog, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Интерфейсы.ПоказатьДиалогВыбораКаталога";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ПоказатьДиалогВыбораФайлов": files to open into "ИмяФайла",
//! "СписокФайлов" and "НомерПримененногоФильтра"; "Подтверждено" tells whether the user chose.
//! On cancel the outputs are not written.
class TShowOpenFileDialog : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowOpenFileDialog, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Интерфейсы.ПоказатьДиалогВыбораФайлов";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Uformview {
inline constexpr const char* kFormViewName = "Платформа.Представления.Форма";
//! The form view kind (the views library's row).
void Register();
std::vector<std::string> RegisteredClasses();
//! The form, interface and dialog controllers, in order.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows();
//! The names the form row registers: the form view kind ("_" + name and name) and the
//! controllers.
TRegisteredNames FormViewNames();
}  // namespace Uformview
