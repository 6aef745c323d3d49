/*
 * Decides who may edit a layer's rows from stored user and group rights records, and turns that
 * decision into locks. The provider is handed to the rights service, which must already be
 * registered as a singleton. A lock added to a schema carries a controller that, when the lock
 * fires, asks that service about the type "Слой". The provider's check keeps the records by layer
 * alias and the parsed conditions by alias and text, and both stay in use until Refresh clears
 * them.
 */
#include "workflow/LayerRightsProvider.h"

#include <climits>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ConditionParser.h"
#include "platform/events/LayerInterfaces.h"
#include "workflow/LayerRights.h"
#include "workflow/LockCtrls.h"
#include "workflow/RightSystemInfoManager.h"
#include "workflow/SimpleLockInfo.h"

namespace {

// Callers dereference the description of the returned layer unchecked, so an object that is no
// layer, or a layer without a description, must be refused here.
Ref<ILayer> LayerOf(const Ref<IInterface>& object) {
  Ref<ILayer> layer = Supports<ILayer>(object);
  if (!layer || !layer->GetDescription())
    throw EIllegalArgumentException("TLayerRightSystemInfoProvider",
                                    "Защищаемый объект не является слоем", "GetObjectKeys");
  return layer;
}

}  // namespace

TLayerRightSystemInfoProvider::TLayerRightSystemInfoProvider(std::string userRightsAlias,
                                                             std::vector<std::string> rightKinds,
                                                             std::string groupRightsAlias)
    : TCommonRightSystemInfoProvider(std::move(userRightsAlias), std::move(groupRightsAlias),
                                     std::move(rightKinds)) {}

Ref<IStringKeyMap> TLayerRightSystemInfoProvider::GetObjectKey(const Ref<IInterface>& object) {
  Ref<IStringKeyMap> key(MakeRef<TStringKeyMap>());
  key->Put("АлиасСлоя", Ref<IInterface>(Ref<IStringValue>(
                            MakeRef<TStringValue>(LayerOf(object)->GetDescription()->Alias()))));
  return key;
}

// The alias is case-folded, so spellings that differ only in case share one entry. A layer without
// records is kept too, as two empty lists, and is not read again. The returned reference points
// into the map: adding other aliases leaves it valid, Refresh does not.
const TLayerRightSystemInfoProvider::TLayerRights& TLayerRightSystemInfoProvider::Kept(
    const std::string& alias) {
  const std::string key = Text::FoldCase(alias);
  auto found = kept_.find(key);
  if (found != kept_.end()) return found->second;
  // Counted before the reads, so a read that throws still counts; nothing is stored then, and the
  // next call reads again.
  ++selections_;
  TLayerRights rights{Ulayerrights::LayerRightsRecords(UserRightsAlias(), alias),
                      Ulayerrights::LayerRightsRecords(GroupRightsAlias(), alias)};
  return kept_.emplace(key, std::move(rights)).first->second;
}

// The base class supplies the records for the object, and this method drops those whose filter
// fails on the current record.
Ref<IList> TLayerRightSystemInfoProvider::Filtered(const Ref<IInterface>& object, bool user) {
  Ref<ILayer> layer = LayerOf(object);
  Ref<ILayerDescription> description = layer->GetDescription();
  const std::string rightsAlias = user ? UserRightsAlias() : GroupRightsAlias();
  // The qualified calls are needed: the overrides of these two methods call Filtered, so an
  // unqualified call would recurse without end.
  Ref<IList> records = user ? TCommonRightSystemInfoProvider::GetUserRights(object)
                            : TCommonRightSystemInfoProvider::GetGroupRights(object);
  Ref<TStaticSet> data = layer->GetData();
  // Null when the data set is missing, closed or empty; later code tests this pointer before it
  // touches the data.
  TRecordBuffer current =
      data && data->Active() && !data->IsEmpty() ? data->ActiveBuffer() : nullptr;
  Ref<TArrayList> result = MakeRef<TArrayList>();
  for (int i = 0; i < records->Size(); ++i) {
    Ref<IEntity> record = Supports<IEntity>(records->Get(i));
    Variant value;
    if (record->HasField("Фильтр")) record->GetFieldValue("Фильтр", value);
    // A missing field, a cleared value and a filter of blanks all end as an empty string, which
    // lets the record through for any row.
    const std::string filter = value.IsClear() ? std::string() : Text::Trim(value.AsString());
    Variant id;
    if (record->HasField("ID")) record->GetFieldValue("ID", id);
    // Without a current record a filtered record concerns no row.
    if (filter.empty() ||
        (current &&
         Ulayerrights::FilterHolds(Ulayerrights::ParseRightsFilter(
                                       filter, description->Alias(),
                                       id.IsClear() ? "" : id.AsString(), rightsAlias, description),
                                   data->Relation(), current)))
      result->Add(Ref<IInterface>(record));
  }
  return result;
}

Ref<IList> TLayerRightSystemInfoProvider::GetUserRights(const Ref<IInterface>& object) {
  return Filtered(object, true);
}

Ref<IList> TLayerRightSystemInfoProvider::GetGroupRights(const Ref<IInterface>& object) {
  return Filtered(object, false);
}

// Looks at neither login nor filters: a single record for some other user is enough to make this
// true.
bool TLayerRightSystemInfoProvider::HasRights(const Ref<IInterface>& object) {
  const TLayerRights& rights = Kept(LayerOf(object)->GetDescription()->Alias());
  return !rights.Users.empty() || !rights.Groups.empty();
}

// The texts are joined by AND: if the first holds on the current record and the second does not,
// the answer is false.
bool TLayerRightSystemInfoProvider::CheckRights(const Ref<IInterface>& object,
                                                const std::string& login,
                                                const std::string& rightKind) {
  Ref<ILayer> layer = LayerOf(object);
  Ref<ILayerDescription> description = layer->GetDescription();
  const std::string alias = description->Alias();
  const TLayerRights& rights = Kept(alias);
  if (rights.Users.empty() && rights.Groups.empty()) return true;
  const std::vector<std::string> texts =
      Ulayerrights::RestrictionTexts(Ulayerrights::ClassifyUserRights(
          rights.Users, rights.Groups, login, rightKind, alias, description));
  // Must stay ahead of the test for a current record: with nothing to restrict, the right is
  // granted even on an empty layer.
  if (texts.empty()) return true;
  Ref<TStaticSet> data = layer->GetData();
  TRecordBuffer current =
      data && data->Active() && !data->IsEmpty() ? data->ActiveBuffer() : nullptr;
  if (!current) return false;
  for (const std::string& text : texts) {
    // The reference lets the next line fill the map entry in place. If parsing throws, the entry
    // stays null and is parsed again at the next check. Login and right kind are not in the key,
    // so users with the same text share one condition.
    Ref<IDocCondition>& condition = parsed_[Text::FoldCase(alias) + "\n" + text];
    if (!condition) condition = Uconditions::ParseCondition(text);
    if (!Ulayerrights::FilterHolds(condition, data->Relation(), current)) return false;
  }
  return true;
}

Ref<IStringKeyMap> TLayerRightSystemInfoProvider::GetObjectIds(const Ref<IInterface>&) {
  throw ENotImplemented(ClassName(), "Не реализовано", "GetObjectIds");
}

// References obtained from Kept are dangling after this call.
void TLayerRightSystemInfoProvider::Refresh() {
  kept_.clear();
  parsed_.clear();
  TCommonRightSystemInfoProvider::Refresh();
}

// ---- The lock decision ----------------------------------------------------------------------

bool TIsBlockedLayer::IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer,
                               bool& noCache) {
  Ref<IRightSystemInfoManager> rights =
      Uglobalvars::ObjectFactory()->GetSingletonAs<IRightSystemInfoManager>(
          Urightsystem::kRightSystemInfoManagerName);
  if (!rights)
    throw EBaseException(ClassName(), "Не зарегистрирован классRightSystemInfoManager", "Perform");
  const std::string login = Ulayerrights::CurrentLogin(ClassName(), "IsBlocked");
  noCache = false;
  // With the right on the layer but not on the main layer this is !(true && false), so locked. If
  // the first check fails, the main layer is not asked.
  return !(
      rights->CheckRights("Слой", Ref<IInterface>(layer), login, Ulayerrights::kEditRight) &&
      rights->CheckRights("Слой", Ref<IInterface>(mainLayer), login, Ulayerrights::kEditRight));
}

void TIsBlockedLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = Supports<ILayer>(params->Get_Value("Слой").AsInterface());
  if (!layer) throw EInvalidCast();
  bool noCache = false;
  // The one layer stands for both arguments, so only its own rights decide.
  params->Set_Value("Результат", IsLocked(layer, layer, noCache));
  if (noCache) params->Set_Value("ЗапретитьКэшированиеРезультата", true);
}

// ---- The rights locks -----------------------------------------------------------------------

void TAddLockRightToLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"СхемаБлокировок", "АлиасСлоя"});
  Ref<ILockSchema> schema =
      Supports<ILockSchema>(params->Get_Value("СхемаБлокировок").AsInterface());
  if (!schema) throw EInvalidCast();
  const std::string alias = params->Get_Value("АлиасСлоя").AsString();
  // Records in either rights layer are enough for the locks; they are read afresh here, not taken
  // from the provider's kept ones.
  if (Ulayerrights::LayerRightsRecords(Ulayerrights::kUserRightsAlias, alias).empty() &&
      Ulayerrights::LayerRightsRecords(Ulayerrights::kGroupRightsAlias, alias).empty())
    return;
  // Each path gets its own lock with its own action list and controller.
  for (const char* path : {"", "*"}) {
    Ref<IList> actions = MakeRef<TArrayList>();
    actions->Add(Ref<IInterface>(Ref<IActionInfo>(
        MakeRef<TSimpleActionInfo>(Ulocks::kAnyOperation, Ulocks::kForbid, path))));
    Ref<TLockCtrls> controller = MakeRef<TLockCtrls>();
    // The user's right is not looked at while the lock is added, only when this event fires, so
    // the lock itself depends on no login.
    controller->ConnectController(Ulocks::kLockFiredEvent,
                                  Ref<IController>(MakeRef<TIsBlockedLayer>()));
    schema->AddLock(Ref<ILockInfo>(
        MakeRef<TSimpleLockInfo>(LockName, INT_MAX, Ref<IList>(MakeRef<TArrayList>()), actions,
                                 Ref<IInterface>(Ref<ILockController>(controller)))));
  }
}

namespace Ulayerrights {

// The service is checked first, so a missing one raises before a provider is created.
void RegisterLayerRightsProvider() {
  Ref<IRightSystemInfoManager> service =
      Uglobalvars::ObjectFactory()->GetSingletonAs<IRightSystemInfoManager>(
          Urightsystem::kRightSystemInfoManagerName);
  if (!service) throw EClassNotSupported(Urightsystem::kRightSystemInfoManagerName);
  // These are the same two rights aliases TAddLockRightToLayer reads; they must stay the same, or
  // locks would be added by one set of records and decided by another.
  service->RegisterProvider(Ref<IRightSystemInfoProvider>(MakeRef<TLayerRightSystemInfoProvider>(
      kUserRightsAlias, LayerRightKinds(), kGroupRightsAlias)));
}

}  // namespace Ulayerrights
