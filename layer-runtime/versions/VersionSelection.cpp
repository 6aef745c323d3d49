/*
 * Decides which data version a layer works with and passes that choice to the row filter and to
 * the layers opened from it. ResolveLayerDataVersion writes the chosen version into the context
 * itself, so the context is the shared state: the condition listeners turn it into a LayerVersion
 * condition, and the parameter listeners translate it for a receiving context according to the
 * assignment kind. ConnectVersionListeners picks the listeners of the new or the old scheme when a
 * prototype is connected, and InstallLayerVersions must have run before the layer and the manager
 * can reach any of this.
 */
#include "layer-runtime/versions/VersionSelection.h"

#include <algorithm>

#include "controllers/VariablesObject.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/layer/LayerSetUp.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/PrototypeConnector.h"
#include "layer-runtime/versions/VersionControllers.h"
#include "layer-runtime/versions/VersionsHelper.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"

using Ulayerhelpers::ParamIsSet;

namespace {

// Resolving keeps this one and kNoRestriction apart: when kNoRestriction is set, the data version
// is deleted from the context.
constexpr const char* kDataVersion = "$Version.ВерсияДанных";
constexpr const char* kNoRestriction = "$Version.ВыбратьБезОграничений";
constexpr const char* kAssembly = "$Version.Сборка";
constexpr const char* kOnlyFromAssembly = "$Version.Сборка.ТолькоИзСборки";
constexpr const char* kWithSubordinates = "$Version.Сборка.ВклПодчиненные";
// An output of resolving: set to 1 when the assembly asked for has no version of the layer, and
// deleted before each new search in an assembly.
constexpr const char* kNotInAssembly = "$Version.Сборка.СлойНеНайденВСборке";
constexpr const char* kTaskVersion = "$Version.ВерсияЗадачи";
// Read from the receiver, so whoever opens a control layer has to put its alias there before the
// parameters are passed.
constexpr const char* kControlLayerAlias = "$System.ControlLayerAlias";
constexpr const char* kLayerVersion = "$Layer.LayerVersion";
// Written just when two or more version numbers go into kLayerVersion; a single number is passed
// without it.
constexpr const char* kLayerVersionOperation = "$Layer.LayerVersion.Ограничение";
// From here on come the parameters of the old scheme, which have no "$Version." prefix, and then
// the two events both schemes listen to.
constexpr const char* kOldVersion = "СлоиВерсия";
constexpr const char* kOldTaskVersion = "ВерсияЗадачи";
constexpr const char* kOldNoRestriction = "НеОграничиватьПоВерсии";
constexpr const char* kRestrictionsEvent = "ПолучениеОграниченийДляСлоя";
constexpr const char* kAssignParamsEvent = "ПередачаПараметров";

//! The integer of a set parameter (the platform's conversion error for a text that is none).
int IntParam(const Ref<IVariables>& vars, const char* name) {
  // Starts at 0, so a parameter that GetIntParam does not write reads as 0.
  int value = 0;
  Ulayerhelpers::GetIntParam(vars, name, value);
  return value;
}

//! A parameter that exists and whose integer is not 0.
bool PresentNotZero(const Ref<IVariables>& vars, const char* name) {
  // A switch that is present with the value 0 counts as off, so a context can turn it off without
  // deleting it.
  return vars && vars->Exists(name) && ParamIsSet(vars, name) && IntParam(vars, name) != 0;
}

std::string TableOf(const Ref<ILayer>& layer) {
  // A missing layer or description gives an empty name, which matches none of the table names
  // compared here, so callers need no null check of their own.
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  return description ? description->TableName() : std::string();
}

//! A condition "LayerVersion <code> value".
Ref<IDocCondition> VersionCondition(int code, const Variant& value) {
  // One constructor makes both operands and the condition that joins them; the code selects the
  // comparison, and the listeners pass 1 for the new scheme and 6 for the old.
  Ref<IAdvancedConditionConstructor> constructor = Ulayerhelpers::ConditionConstructor();
  return constructor->CreateCondition(
      code, {Ref<IInterface>(constructor->CreateFieldOperand("LayerVersion")),
             Ref<IInterface>(constructor->CreateValueOperand(value))});
}

void CopyIfPresent(const Ref<IVariables>& source, const Ref<IVariables>& receiver,
                   const char* name) {
  // Tests for existence, not for a set value: an empty parameter is copied too, while an absent
  // one leaves what the receiver already holds.
  if (source->Exists(name)) receiver->SetValue(name, source->GetValue(name));
}

//! The number of the first entry of `entries` whose version belongs to `alias`, or -1.
int FirstNumberOf(const Ref<IIterator>& entries, const std::string& alias) {
  // Moves the iterator forward and stops at the first match, so the order of the entries decides
  // when an assembly holds several versions of the alias. Entries of another type or without a
  // version are skipped.
  while (entries->HasNext()) {
    Ref<IVersionInAssemblyDef> entry = Supports<IVersionInAssemblyDef>(entries->Next());
    Ref<IVersionDef> version = entry ? entry->Get_Version() : nullptr;
    if (version && Text::SameText(version->Get_LayerAlias(), alias)) return version->Get_Number();
  }
  // The callers take -1 as "no version", so it must stay distinct from real version numbers.
  return -1;
}

}  // namespace

namespace {
//! The versions as the layer and the manager ask for them.
class TLayerVersions : public TBaseObject,
                       public virtual ILayerDataVersions,
                       public virtual IPrototypeConnector {
 public:
  // NewScheme reads the property on each call, while the listeners of a prototype stay those of
  // the scheme in force when they were connected.
  QUILLON_CLASS(TLayerVersions, TBaseObject)
  bool NewScheme() override { return Uversionselection::UseNewVersioning(); }
  void ResolveLayerDataVersion(const Ref<ILayer>& layer, const Ref<IVariables>& vars) override {
    Uversionselection::ResolveLayerDataVersion(layer, vars);
  }
  void ConnectToPrototype(const Ref<ILayer>& prototype) override {
    Uversionselection::ConnectVersionListeners(prototype);
  }
};
}  // namespace

namespace Uversionselection {

void InstallLayerVersions() {
  // One object plays both roles; the two references stored below keep it alive after this function
  // returns.
  Ref<TLayerVersions> versions = MakeRef<TLayerVersions>();
  Ulayersetup::DataVersions() = Ref<ILayerDataVersions>(versions.get());
  Uprototypeconnector::Install(Uprototypeconnector::kVersionListeners,
                               Ref<IPrototypeConnector>(versions.get()));
}

bool UseNewVersioning() {
  Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
  // Without system properties the old scheme applies, as it does for any value of the property
  // other than "да".
  if (!properties) return false;
  return Text::SameText(properties->Get("Системные.Версии.ИспользоватьНовуюВерсионность", "нет"),
                        "да");
}

void SetContextDataVersion(const Ref<IVariables>& vars, int version) {
  if (version == -1 || !vars) return;
  // Version 5 becomes "$Version.ВерсияДанных" = 5 in the new scheme and "СлоиВерсия" = 5 in the
  // old one.
  vars->SetValue(UseNewVersioning() ? kDataVersion : kOldVersion, Variant(version));
}

void ResolveLayerDataVersion(const Ref<ILayer>& layer, const Ref<IVariables>& vars) {
  if (!vars) return;
  // The order of the checks is the order of precedence: no restriction, then a version already
  // named, then an assembly, then the current version. Deleting the version here keeps an earlier
  // choice from filtering an unrestricted layer.
  if (ParamIsSet(vars, kNoRestriction)) {
    vars->Delete(kDataVersion);
    return;
  }
  // The result is stored in the same context, so later calls stop here. Changing the assembly
  // parameter afterwards has no effect until the data version is deleted.
  if (ParamIsSet(vars, kDataVersion)) return;
  const std::string alias = LayerAliasOf(layer);
  try {
    Ref<TVersionsHelper> helper = MakeRef<TVersionsHelper>();
    if (ParamIsSet(vars, kAssembly)) {
      const int code = IntParam(vars, kAssembly);
      if (PresentNotZero(vars, kOnlyFromAssembly)) {
        int version = -1;
        // The context may carry the mark from an earlier search; it has to go before this search
        // decides anew.
        vars->Delete(kNotInAssembly);
        Ref<IAssemblyDef> assembly;
        helper->GetAssembly(code, assembly);
        if (assembly) {
          // With subordinates the search covers Get_Versions, without them just Get_OwnVersions.
          // If assembly 12 itself holds version 4 of the alias, both the data version and the
          // result are 4.
          Ref<IIterator> entries = PresentNotZero(vars, kWithSubordinates)
                                       ? assembly->Get_Versions()->Iterator()
                                       : assembly->Get_OwnVersions()->Iterator();
          version = FirstNumberOf(entries, alias);
        }
        // An unknown assembly and an assembly without the layer end alike: the mark is 1 and the
        // data version is -1. Nothing is raised, and there is no fallback to the current version.
        if (version == -1) vars->SetValue(kNotInAssembly, Variant(1));
        vars->SetValue(kDataVersion, Variant(version));
      } else {
        // Without the "only from assembly" switch the helper chooses the version, and the
        // not-found mark is left untouched.
        vars->SetValue(kDataVersion, Variant(helper->GetLayerVersionInAssembly(alias, code)));
      }
    } else {
      vars->SetValue(kDataVersion, Variant(helper->GetCurrentVersion(alias)));
    }
  } catch (const ECurrentVersionNotFound&) {
    // A calculated layer may have no current version: it works without one.
    if (!Text::SameText(TableOf(layer), "CalcData")) throw;
  }
}

void ConnectVersionListeners(const Ref<ILayer>& layer) {
  const std::string alias = LayerAliasOf(layer);
  // These two layers get no version listeners in either scheme. The test stands before
  // UseNewVersioning, so connecting them does not read the property.
  if (Text::SameText(alias, "Платформа.Свойства") ||
      Text::SameText(alias, "Платформа.Слои.ОписаниеПостоянныхОграничений"))
    return;
  if (UseNewVersioning()) {
    Ref<ILayerDescription> description = layer->GetDescription();
    const std::string table = TableOf(layer);
    // The new scheme tests here whether the layer is versioned, so its listeners need not repeat
    // it. CalcData is admitted beside the layer data tables, which matches the exception made for
    // it in resolving.
    if (!description || !description->UseVersions() ||
        !(Ulayeritf::IsTableOfLayerDataClass(table) || Text::SameText(table, "CalcData")))
      return;
    layer->ConnectController(kRestrictionsEvent,
                             Ref<IController>(MakeRef<TLayerVersionConditionListener>()));
    layer->ConnectController(
        kAssignParamsEvent,
        Ref<IController>(MakeRef<TLayerVersionAssignParamsListener>(
            Ref<ISelectVersionStrategy>(MakeRef<TDefaultSelectVersionStrategy>()))));
    layer->ConnectController("НоваяЗапись", Ref<IController>(MakeRef<TInitVersionController>()));
    layer->ConnectController("ПолучитьРасширенныйКонтекстСлоя",
                             Ref<IController>(MakeRef<TGetExtendedVersionContext>()));
    layer->ConnectController("МожноРедактироватьПоле",
                             Ref<IController>(MakeRef<TCanModifyFldForSelectAllVerController>()));
    layer->ConnectController("МожноВставить",
                             Ref<IController>(MakeRef<TCanInsertForSelectAllVerController>()));
    layer->ConnectController("ДобавлениеПараметровВКонтектСлоя",
                             Ref<IController>(MakeRef<TGetATContextForVersion>()));
    return;
  }
  // The old scheme connects to layers without versions as well; its condition listener tests
  // UseVersions and the table on each event instead.
  layer->ConnectController(kRestrictionsEvent,
                           Ref<IController>(MakeRef<TLayerOldVersionConditionListener>()));
  layer->ConnectController(kAssignParamsEvent,
                           Ref<IController>(MakeRef<TLayerOldVersionAssignParamsListener>()));
  layer->ConnectController("НоваяЗапись", Ref<IController>(MakeRef<TInitVersionController>()));
}

}  // namespace Uversionselection

// ---- TDefaultSelectVersionStrategy -------------------------------------------------------------

bool TDefaultSelectVersionStrategy::FindCurrent(const Ref<IList>& list, int& number) {
  bool found = false;
  for (int i = 0; list && i < list->Size(); ++i) {
    Ref<IVersionDef> version = Supports<IVersionDef>(list->Get(i));
    // Items that are not versions are passed over, and a null list simply finds nothing.
    if (!version || !version->Get_IsCurrent()) continue;
    // Two current versions are an error even when their numbers are equal, so the loop has to run
    // to the end instead of stopping at the first one.
    if (found)
      throw EDoubleCurrentVersion(
          ClassName(),
          Text::Format("Для слоя %s не определена текущая версия данных: две или более версии "
                       "помечены как текущие",
                       {Variant(version->Get_LayerAlias())}),
          "FindCurrent");
    found = true;
    number = version->Get_Number();
  }
  return found;
}

int TDefaultSelectVersionStrategy::SelectVersion(const Ref<IList>& list) {
  // FindCurrent leaves the number alone when it returns false, so an empty or null list gives 0.
  int number = 0;
  if (FindCurrent(list, number)) return number;
  bool first = true;
  for (int i = 0; list && i < list->Size(); ++i) {
    Ref<IVersionDef> version = Supports<IVersionDef>(list->Get(i));
    if (!version) continue;
    // With versions 3, 7 and 5 and none current the result is 7. The first flag lets the first
    // version replace the initial 0 even if its number is lower.
    if (first || version->Get_Number() > number) number = version->Get_Number();
    first = false;
  }
  return number;
}

// ---- Condition listeners -----------------------------------------------------------------------

void TLayerVersionConditionListener::GetCondition(const Ref<IConditionEvent>& event,
                                                  Ref<IDocCondition>& condition) {
  // A null condition means that this listener adds no restriction.
  condition = nullptr;
  Ref<ILayer> layer = Supports<ILayer>(event->Get_Sender());
  Ref<IVariables> vars = event->Get_Context();
  if (!vars) return;
  // Without restriction the version a context held is dropped too (resolving does that).
  Uversionselection::ResolveLayerDataVersion(layer, vars);
  if (ParamIsSet(vars, kNoRestriction)) return;
  // Resolving above runs for every flag, so the context receives its version even when no
  // condition is built; just flag 1 gets the condition.
  if (ParamIsSet(vars, kDataVersion) && event->Get_Flag() == 1)
    condition = VersionCondition(1, Variant(IntParam(vars, kDataVersion)));
}

void TLayerOldVersionConditionListener::GetCondition(const Ref<IConditionEvent>& event,
                                                     Ref<IDocCondition>& condition) {
  condition = nullptr;
  if (!event->Get_Sender())
    throw EBaseException(
        "TLayerOldVersionConditionListener.GetCodition: не задан вызывающий объект "
        "(ConditionEvent.Sender)");
  Ref<ILayer> layer = Supports<ILayer>(event->Get_Sender());
  if (!layer)
    throw EBaseException(
        "TLayerOldVersionConditionListener.GetCodition: Неправильно задан вызывающий объект "
        "(ConditionEvent.Sender <> ILayer)");
  Ref<IVariables> vars = event->Get_Context();
  if (!vars)
    throw EBaseException(
        "TLayerOldVersionConditionListener.GetConditionConditionEvent.Params = nil");
  int noRestriction = 0;
  Ulayerhelpers::GetIntParam(vars, kOldNoRestriction, noRestriction);
  Ref<ILayerDescription> description = layer->GetDescription();
  const std::string table = TableOf(layer);
  // A set "ВерсияЗадачи" turns this filter off for the layer itself;
  // TLayerOldVersionAssignParamsListener passes it on as "СлоиВерсия" to the layers opened from
  // it.
  if (noRestriction != 0 || !description || !description->UseVersions() ||
      !Ulayeritf::IsTableOfLayerDataClass(table) || ParamIsSet(vars, kOldTaskVersion))
    return;
  int version = 0;
  // A version named in the context is used as it is, and the query below is skipped.
  if (!Ulayerhelpers::GetIntParam(vars, kOldVersion, version)) {
    TLayersManager* manager = layer->GetLayersManager();
    Ref<TQueryManager> queryManager = manager ? manager->GetQueryManager() : nullptr;
    if (!queryManager) return;
    // The table comes from metadata: it must be a plain identifier; the layer goes as a bound
    // parameter.
    TSqlParams params;
    params.SetParamIdent("pTable", table);
    params.SetParam("pLayerRef", Variant(static_cast<int>(layer->LayerID())));
    // The left join keeps rows without a task. With version 2 without a task, version 4 of an open
    // task and version 5 of a rejected one, the maximum is 4.
    Ref<TStaticSet> rows = queryManager->OpenQuery(
        "[PumpData]{select max(ld.LayerVersion) MaxVersion from @pTable ld "
        "left join LayerTasks lt on (lt.ID = ld.TaskRef) where "
        "((lt.RejectDate is null) or (lt.ID is null)) and (ld.LayerRef = @pLayerRef)}",
        params);
    rows->First();
    if (rows->Eof()) return;
    // No row of the layer has a version: there is no version to restrict to.
    Variant maximum = rows->FieldByName("MaxVersion")->Value();
    if (maximum.IsClear()) return;
    version = maximum.AsInteger();
  }
  condition = VersionCondition(6, Variant(std::to_string(version)));
}

// ---- Parameter passing -------------------------------------------------------------------------

TLayerVersionAssignParamsListener::TLayerVersionAssignParamsListener(
    Ref<ISelectVersionStrategy> strategy)
    : strategy_(strategy ? std::move(strategy)
                         : Ref<ISelectVersionStrategy>(MakeRef<TDefaultSelectVersionStrategy>())) {}

void TLayerVersionAssignParamsListener::Handle(const Ref<IAssignParamsEvent>& event) {
  Ref<IVariables> source = Supports<IVariables>(event->Get_Source());
  Ref<ILayer> layer = Supports<ILayer>(event->Get_Object());
  // The handlers below use the source and the receiver without testing them, so this check has to
  // stay ahead of the switch.
  if (!source || !Supports<IVariables>(event->Get_Receiver())) return;
  // Resolves into the source, not the receiver: the source context itself gains a data version,
  // even for a kind the switch does not handle.
  Uversionselection::ResolveLayerDataVersion(layer, source);
  switch (const int kind = event->Get_Variant()) {
    case 1:
    case 3:
    case 5:
      PassSourceAssembly(event, kind);
      break;
    case 2:
      PassControlLayerVersion(event);
      break;
    case 4:
    case 8:
      PassToSelf(event);
      break;
    case 6:
      Uvariablesobject::PassParamIfPresent(event, kDataVersion);
      Uvariablesobject::PassParamIfPresent(event, kNoRestriction);
      break;
    case 7:
      PassControlLayerRestriction(event);
      break;
    default:
      break;
  }
}

void TLayerVersionAssignParamsListener::PassSourceAssembly(const Ref<IAssignParamsEvent>& event,
                                                           int kind) {
  Ref<IVariables> source = Supports<IVariables>(event->Get_Source());
  Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver());
  Ref<ILayer> layer = Supports<ILayer>(event->Get_Object());
  const std::string alias = LayerAliasOf(layer);
  Ref<TVersionsHelper> helper = MakeRef<TVersionsHelper>();
  Ref<IVersionDef> version;
  // The version is sought in the data version first, then the task version, then the current row.
  // The later steps matter when resolving left no data version, for example under kNoRestriction.
  if (ParamIsSet(source, kDataVersion)) {
    helper->GetVersion(alias, IntParam(source, kDataVersion), version);
  } else if (ParamIsSet(source, kTaskVersion)) {
    helper->GetVersion(alias, IntParam(source, kTaskVersion), version);
  } else if (layer) {
    Ref<TStaticSet> data = layer->GetData();
    TField* field = data ? data->FindField("LayerVersion") : nullptr;
    // Both Bof and Eof mean an empty data set, which has no current row to read from.
    if (field && !(data->Bof() && data->Eof()) && !field->IsNull())
      helper->GetVersion(alias, field->AsInteger(), version);
  }
  // The source is bound to one assembly here, so the version found is dropped and the assembly
  // code is copied from the source below, together with its switches.
  if (kind == 1 && PresentNotZero(source, kOnlyFromAssembly)) {
    version = nullptr;
    CopyIfPresent(source, receiver, kOnlyFromAssembly);
    CopyIfPresent(source, receiver, kWithSubordinates);
  }
  // The receiver gets an assembly, not a number, since its own layer numbers versions separately.
  // If version 7 came from assembly 12, the receiver gets 12 and resolves its own alias there. A
  // version without a source assembly passes nothing.
  if (version) {
    if (Ref<IAssemblyDef> assembly = version->Get_SourceAssembly())
      receiver->SetValue(kAssembly, Variant(assembly->Get_Code()));
  } else {
    CopyIfPresent(source, receiver, kAssembly);
  }
}

void TLayerVersionAssignParamsListener::PassControlLayerVersion(
    const Ref<IAssignParamsEvent>& event) {
  Ref<IVariables> source = Supports<IVariables>(event->Get_Source());
  Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver());
  if (!ParamIsSet(source, kDataVersion)) return;
  const int number = IntParam(source, kDataVersion);
  const std::string alias = LayerAliasOf(Supports<ILayer>(event->Get_Object()));
  Ref<TVersionsHelper> helper = MakeRef<TVersionsHelper>();
  Ref<IList> list;
  const Variant control = receiver->GetValue(kControlLayerAlias);
  helper->FindVersionsBySubordinateVersion(control.IsClear() ? "" : control.AsString(), alias,
                                           number, list);
  // No control version was made with this one, so the receiver gets the source assembly to resolve
  // from; if there is none, nothing is written.
  if (list->Size() == 0) {
    Ref<IVersionDef> version;
    helper->GetVersion(alias, number, version);
    if (Ref<IAssemblyDef> assembly = version ? version->Get_SourceAssembly() : nullptr)
      receiver->SetValue(kAssembly, Variant(assembly->Get_Code()));
  } else if (list->Size() == 1) {
    receiver->SetValue(kDataVersion, Variant(Supports<IVersionDef>(list->Get(0))->Get_Number()));
  } else {
    // With control versions 4 and 6 the default strategy takes 4 if it is current and 6 if neither
    // is. Two current ones raise EDoubleCurrentVersion. The constructor replaces a null strategy,
    // so strategy_ can be called directly.
    receiver->SetValue(kDataVersion, Variant(strategy_->SelectVersion(list)));
  }
}

void TLayerVersionAssignParamsListener::PassToSelf(const Ref<IAssignParamsEvent>& event) {
  Ref<TSelfLayerVersionAssignParamsListener> self =
      MakeRef<TSelfLayerVersionAssignParamsListener>();
  // Handle has already resolved the source, so the copy carries the resolved version and not just
  // what the context held at first.
  self->Handle(event);
  self->Finalize();
}

void TLayerVersionAssignParamsListener::PassControlLayerRestriction(
    const Ref<IAssignParamsEvent>& event) {
  Ref<IVariables> source = Supports<IVariables>(event->Get_Source());
  Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver());
  Ref<ILayer> layer = Supports<ILayer>(event->Get_Object());
  if (PresentNotZero(source, kOnlyFromAssembly)) {
    CopyIfPresent(source, receiver, kAssembly);
    CopyIfPresent(source, receiver, kOnlyFromAssembly);
    CopyIfPresent(source, receiver, kWithSubordinates);
  }
  // Without a data version the receiver keeps just the assembly parameters copied above, if any.
  if (!ParamIsSet(source, kDataVersion)) return;
  const int number = IntParam(source, kDataVersion);
  const Variant control = receiver->GetValue(kControlLayerAlias);
  const std::string controlAlias = control.IsClear() ? "" : control.AsString();
  Ref<IList> list;
  MakeRef<TVersionsHelper>()->FindVersionsBySubordinateVersion(controlAlias, LayerAliasOf(layer),
                                                               number, list);
  // Switches off the receiver's own version choice: its listener would otherwise add a second
  // condition on LayerVersion beside the kLayerVersion filter set below.
  receiver->SetValue(kNoRestriction, Variant(1));
  std::vector<std::string> numbers;
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IVersionDef> version = Supports<IVersionDef>(list->Get(i));
    if (!version) continue;
    const std::string text = std::to_string(version->Get_Number());
    // Several versions may share a number; each number is kept once, in the order of the list.
    if (std::find(numbers.begin(), numbers.end(), text) == numbers.end()) numbers.push_back(text);
  }
  if (!numbers.empty()) {
    std::string joined;
    // Versions 3, 5 and 3 give "3,5" with the operation "in"; a lone version 4 gives "4" and no
    // operation.
    for (const std::string& n : numbers) joined += (joined.empty() ? "" : ",") + n;
    receiver->SetValue(kLayerVersion, Variant(joined));
    if (numbers.size() > 1) receiver->SetValue(kLayerVersionOperation, Variant("in"));
    return;
  }
  // No control version matches. A versioned control layer must then show no rows, while one
  // without versions must not be filtered at all, so its prototype is asked which case applies. If
  // no prototype can be found, the filter is removed too.
  TLayersManager* manager = layer ? layer->GetLayersManager() : nullptr;
  Ref<ILayer> prototype =
      manager && !controlAlias.empty() ? manager->GetPrototype(Variant(controlAlias)) : nullptr;
  Ref<ILayerDescription> description = prototype ? prototype->GetDescription() : nullptr;
  if (description && description->UseVersions())
    receiver->SetValue(kLayerVersion, Variant("-1"));  // matches no row
  else
    receiver->Delete(kLayerVersion);
}

void TSelfLayerVersionAssignParamsListener::Handle(const Ref<IAssignParamsEvent>& event) {
  Ref<IVariables> source = Supports<IVariables>(event->Get_Source());
  Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver());
  if (!source || !receiver) return;
  // Tested again because this listener can also be used by itself; in the old scheme it passes on
  // just "СлоиВерсия".
  if (!Uversionselection::UseNewVersioning()) {
    CopyIfPresent(source, receiver, kOldVersion);
    return;
  }
  CopyIfPresent(source, receiver, kNoRestriction);
  CopyIfPresent(source, receiver, kDataVersion);
  CopyIfPresent(source, receiver, kAssembly);
  // A source with a task also hands its version over as a layer parameter. The literal is the same
  // text as kLayerVersion, so the two must change together.
  if (source->Exists("$Layer.TaskRef"))
    receiver->SetValue("$Layer.LayerVersion", source->GetValue(kDataVersion));
}

void TLayerOldVersionAssignParamsListener::Handle(const Ref<IAssignParamsEvent>& event) {
  Ref<IVariables> source = Supports<IVariables>(event->Get_Source());
  Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver());
  if (!source || !receiver) return;
  // The task version wins: with "ВерсияЗадачи" 4 and "СлоиВерсия" 2 the receiver gets "СлоиВерсия"
  // 4, and its filter then needs no query for the highest version.
  if (ParamIsSet(source, kOldTaskVersion))
    receiver->SetValue(kOldVersion, source->GetValue(kOldTaskVersion));
  else
    CopyIfPresent(source, receiver, kOldVersion);
  CopyIfPresent(source, receiver, kOldNoRestriction);
}
