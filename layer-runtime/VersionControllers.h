// The controllers of versioned layers: the registered controller that writes the context's data
// version into every row, and the controllers connected to each versioned prototype's events
// (new records, the extended context, the "all versions" view refusing edits and inserts, the
// version's context). The registration procedure also makes the version locker.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

namespace Uversioncontrollers {
//! Makes the version locker "VersionLocker" and registers the named version controllers.
void RegisterVersionControllers();
//! What RegisterVersionControllers registers.
TRegisteredNames VersionControllersNames();
//! Writes each name=value pair of a comma text into `vars` as a string, replacing a value of the
//! same name.
void CopyContextPairs(const Ref<IVariables>& vars, const std::string& text);
}  // namespace Uversioncontrollers

//! "Layer": writes "$Version.ВерсияДанных" into LayerVersion of every row, unless the context has
//! "$Version.НеПроставлятьВерсию".
class TSetVersionController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetVersionController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Версионность.ПроставитьВерсиюВСлоеИзКонтекста";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НоваяЗапись": the new record takes the context's version (either scheme).
class TInitVersionController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInitVersionController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "ПолучитьРасширенныйКонтекстСлоя": adds the context of the version's assembly.
class TGetExtendedVersionContext : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetExtendedVersionContext, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "МожноРедактироватьПоле": "Результат" is false while all versions are shown, else true.
class TCanModifyFldForSelectAllVerController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCanModifyFldForSelectAllVerController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "МожноВставить": "ВставкаРазрешена" is false while all versions are shown.
class TCanInsertForSelectAllVerController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCanInsertForSelectAllVerController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! "ДобавлениеПараметровВКонтектСлоя": puts the version's context into "$Version.Контекст".
class TGetATContextForVersion : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetATContextForVersion, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
