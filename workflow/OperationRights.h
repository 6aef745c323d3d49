// Operation rights on the controls of user interfaces: per user and per group, a control of a
// workplace form may be forbidden; the controller hides the forbidden ones on a built form.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/ViewInterfaces.h"

//! "Платформа.Слои.Права.ПроверитьПраваГруппНаОперации": hides the controls of "Форма" (a
//! composite view) that the operation rights of the user interface "Интерфейс" forbid to the
//! current user. A group record forbidding a control ("Запретить" > 0) counts once for each of
//! the user's groups it names; a user record then sets the count: "Запретить" 0 to the number of
//! the user's groups, 1 to 0. A control whose count ends above 0 gets "Visible" = false. The login
//! and groups are asked of the users service at each call.
class TCheckOperationRights : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckOperationRights, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.Права.ПроверитьПраваГруппНаОперации";
  //! Raises "Нельзя вызывать этот обработчик для данного вида объектов: " + kind for an
  //! interface object of another kind, the users service's and entity manager's messages when
  //! they are missing, and "Не найден предоставленный интерфейс " + name for an interface not
  //! described.
  void Perform(const Ref<IParamValues>& params) override;

  //! The control a "Кнопка" names on the form: a plain name is looked up among the form's
  //! elements, then depth first among the composite views of "ChildViews"; a dotted path is read
  //! as an object path from the form and counts when it reaches a view. Nil when none.
  static Ref<IView> FindControl(const Ref<ICompositeView>& form, const std::string& button);
};

namespace Uoperationrights {
inline constexpr const char* kInterfacesAlias = "Платформа.Интерфейсы.ОписаниеИнтерфейсов";
inline constexpr const char* kGroupRightsAlias = "Платформа.Права.ПраваГруппНаОперации";
inline constexpr const char* kUserRightsAlias = "Платформа.Права.ПраваПользователейНаОперации";
inline constexpr const char* kGroupsAlias = "Платформа.Права.Группы";
}  // namespace Uoperationrights
