// The limit settings of a configured interface: the limit parameters its lists may be filtered
// by, kept per document type in the settings (as the data-set XML), with each user's changes
// beside them. Creating the object checks that the settings exist, merges the user's changes and
// publishes the mandatory limits to its host variables.
#pragma once

#include <string>
#include <vector>

#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"

class TLimitInfo {
 public:
  //! The settings node of the limit parameters.
  static constexpr const char* kSettingsPath =
      "Бюджет\\Объекты\\Интерфейсы\\Настройки\\Настройки ограничений";
  //! The settings node of the users' changes.
  static constexpr const char* kUserSettingsPath =
      "Бюджет\\Объекты\\Интерфейсы\\Настройки\\Пользовательские настройки ограничений";
  //! The child node of the user settings that holds the additional parameters.
  static constexpr const char* kAdditionalNode = "ДополнительныеПараметры";
  //! The host variable of the mandatory limits and its value.
  static constexpr const char* kRequiredVariable = "_LimitInfo_ОбязательныеОграничения";
  static constexpr const char* kRequiredLimits = "@Пользователь,МультиБюджет";

  //! Raises EInterfaceError "Невозможно получить текущий интерфейс" (no interface object and none
  //! current), "Невозможно получить доступ к удаленному реестру", "Невозможно получить доступ к
  //! "/" удаленного реестра", "TLimitInfo: В реестре нет информации о параметрах ограничения
  //! интерфейса (<type>)"; EInterfaceMissing for a further service the project does not offer.
  TLimitInfo(Ref<IInterface> project, int docType, const std::string& interfaceName,
             Ref<IInterface> interfaceObject);

  //! The limit parameters ("ParamTab", "FieldName", "Required", "Visible", "DefaultVisible", ...),
  //! indexed on "ParamTab".
  const Ref<TStaticSet>& Params() const { return params_; }
  //! The "ParamTab" of the additional parameters the user made visible.
  const std::vector<std::string>& AdditionalVisible() const { return additionalVisible_; }
  //! The host variables the object publishes to.
  const Ref<IVariables>& Variables() const { return variables_; }
  bool NeedStateWork() const { return needStateWork_; }
  int DocType() const { return docType_; }
  const Ref<IInterface>& InterfaceObject() const { return interfaceObject_; }

  //! The value name of an interface under a node: "<type>_<interface>" when the node holds it,
  //! else "<type>" when it holds that, else "".
  static std::string ValueName(const Ref<IRegistryNode>& node, int docType,
                               const std::string& interfaceName);

 private:
  void MergeUserRows(TStaticSet& user);
  void MergeAdditional(TStaticSet& additional);

  Ref<IInterface> project_;
  int docType_;
  Ref<IInterface> interfaceObject_;
  Ref<TStaticSet> params_;
  Ref<IVariables> variables_;
  std::vector<std::string> additionalVisible_;
  bool needStateWork_ = false;
};
