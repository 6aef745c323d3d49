// Data-version selection: which version of its data a versioned layer shows and writes, carried
// from the parameters of its context into the filter of its rows and on to the layers it opens.
// Two schemes exist, chosen for the process by the system property
// "Системные.Версии.ИспользоватьНовуюВерсионность": the new one ("$Version." parameters: a named
// version, the version an assembly holds, or the current one) and the old one ("СлоиВерсия", or
// the highest version among the rows whose task is not rejected).
#pragma once

#include <string>
#include <vector>

#include "layer-runtime/versions/VersionDefs.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/ConditionController.h"
#include "platform/events/LayerInterfaces.h"

namespace Uversionselection {
//! Whether the new scheme is in force (read anew on every call).
bool UseNewVersioning();
//! Writes a version into the parameters of the scheme in force; nothing for -1.
void SetContextDataVersion(const Ref<IVariables>& vars, int version);
//! Makes sure `vars` names the data version of `layer` (see the source for the steps).
void ResolveLayerDataVersion(const Ref<ILayer>& layer, const Ref<IVariables>& vars);
//! Connects the version listeners of the scheme in force to a new prototype.
void ConnectVersionListeners(const Ref<ILayer>& layer);
//! Hands the layer and the manager what they ask of versions: the data versions of the layer's
//! entity factory and the prototype connector of the version listeners (the start-up calls it
//! once, when libquillon.so loads).
void InstallLayerVersions();
}  // namespace Uversionselection

//! Chooses one version among several.
class ISelectVersionStrategy : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{AC0282F8-79FE-48BA-ABA5-E61356A8E727}");
  //! The number of the version chosen from a list of IVersionDef.
  virtual int SelectVersion(const Ref<IList>& list) = 0;
};

//! The current version of the list, else its highest number.
class TDefaultSelectVersionStrategy : public TBaseObject, public virtual ISelectVersionStrategy {
 public:
  QUILLON_CLASS(TDefaultSelectVersionStrategy, TBaseObject)
  //! The number of the one current version into `number`; false without one; a second current
  //! one raises EDoubleCurrentVersion.
  bool FindCurrent(const Ref<IList>& list, int& number);
  int SelectVersion(const Ref<IList>& list) override;
};

//! New scheme, "ПолучениеОграниченийДляСлоя": resolves the layer's version into its context and,
//! for the filter of the layer's own rows, restricts LayerVersion to it.
class TLayerVersionConditionListener : public TConditionController {
 public:
  QUILLON_CLASS(TLayerVersionConditionListener, TConditionController)
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
};

//! Old scheme, "ПолучениеОграниченийДляСлоя": LayerVersion IN "СлоиВерсия", else the highest
//! version among the layer's rows whose task is not rejected.
class TLayerOldVersionConditionListener : public TConditionController {
 public:
  QUILLON_CLASS(TLayerOldVersionConditionListener, TConditionController)
  void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) override;
};

//! New scheme, "ПередачаПараметров": passes the version choice on by the assignment kind.
class TLayerVersionAssignParamsListener : public TAssignParamsController {
 public:
  QUILLON_CLASS(TLayerVersionAssignParamsListener, TAssignParamsController)
  //! A listener choosing among several versions with `strategy` (nil: the default one).
  explicit TLayerVersionAssignParamsListener(Ref<ISelectVersionStrategy> strategy = nullptr);

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override;

 private:
  //! Kinds 1, 3 and 5: the receiver takes its versions from the source version's assembly.
  void PassSourceAssembly(const Ref<IAssignParamsEvent>& event, int kind);
  //! Kind 2: the version of the control layer made together with the source's version.
  void PassControlLayerVersion(const Ref<IAssignParamsEvent>& event);
  //! Kinds 4 and 8: the source's own version parameters.
  void PassToSelf(const Ref<IAssignParamsEvent>& event);
  //! Kind 7: the control layer restricted to the versions made with the source's version.
  void PassControlLayerRestriction(const Ref<IAssignParamsEvent>& event);

  Ref<ISelectVersionStrategy> strategy_;
};

//! New scheme: copies the version parameters to the receiver as they are (kinds 4 and 8).
class TSelfLayerVersionAssignParamsListener : public TAssignParamsController {
 public:
  QUILLON_CLASS(TSelfLayerVersionAssignParamsListener, TAssignParamsController)
  void Handle(const Ref<IAssignParamsEvent>& event) override;
};

//! Old scheme, "ПередачаПараметров": "ВерсияЗадачи" or "СлоиВерсия" becomes the receiver's
//! "СлоиВерсия"; "НеОграничиватьПоВерсии" is copied.
class TLayerOldVersionAssignParamsListener : public TAssignParamsController {
 public:
  QUILLON_CLASS(TLayerOldVersionAssignParamsListener, TAssignParamsController)

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override;
};
