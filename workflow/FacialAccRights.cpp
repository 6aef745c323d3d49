#include "workflow/FacialAccRights.h"

#include <algorithm>

#include "controllers/ControllerFactory.h"
#include "controllers/SystemLists.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/conditions/JoinRestrictions.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/DocCondition.h"
#include "platform/events/Logging.h"
#include "platform/sql/Database.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"
#include "workflow/UserAndGroupsManager.h"

namespace {

constexpr const char* kUsersMissing =
    "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис";

//! The data of a system layer; nil for a database without it (a failure of the database itself
//! passes on).
Ref<TStaticSet> SystemData(const std::string& alias) {
  if (!Uentitymanager::SystemEntityManager()) return nullptr;
  // A layer the database does not describe is not asked of the entity manager at all.
  TLayersManager* manager = GetLayersManager();
  if (!manager || manager->GetLayerIDByAlias(alias, true) == -1) return nullptr;
  try {
    Ref<TLayerEntityList> list = Usystemlists::SystemList(alias);
    return list ? list->GetData() : nullptr;
  } catch (const EDatabaseError&) {
    throw;
  } catch (const EBaseException&) {
    return nullptr;
  }
}

//! Layer types from here on are the system's own layers: the users and rights are read through
//! them, so they are neither narrowed nor checked.
constexpr int32_t kFirstSystemLayerType = 99000000;

//! Whether the process works as an administrator of its database: only his opens may switch the
//! restriction off by their context, which a user's own script writes (on an embedded database
//! everyone who opens the file is its administrator anyway).
bool AdministratorWorks() {
  Ref<TQueryManager> database = Uusers::HostDatabase();
  return database && Udatabase::IsAdministrator(*database);
}

bool IsSystemLayer(const Ref<ILayerDescription>& description) {
  return description->LayerType() >= kFirstSystemLayerType;
}

std::string Refusal(const std::string& account) {
  return "Вам не разрешена запись по лицевому счёту " + account + "!";
}

}  // namespace

// ---- Accounts, ranges and maps -----------------------------------------------------------------

namespace Ufacialaccrights {

int64_t FacialAccRangeEnd(int64_t c) {
  if (c % 1000000 == 0) return c + 999999;
  if (c % 10000 == 0) return c + 9999;
  if (c % 10 == 0) return c + 9;
  return c;
}

int64_t GeneralizedAccount(const std::string& p, int64_t account,
                           std::optional<int64_t> managingAccount) {
  if (p == "2") return managingAccount && *managingAccount > 0 ? *managingAccount : account;
  return account / 1000000 * 1000000;
}

TFacialAccMaps BuildFacialAccMaps(TStaticSet* rights, TStaticSet* generalizedLayers,
                                  TStaticSet* accounts, const std::string& p) {
  TFacialAccMaps maps;
  if (rights && rights->Active()) {
    TField* login = rights->FindField("ЛогинПользователя");
    TField* account = rights->FindField("ЛицевойСчет");
    if (login && account) {
      // A login has many rows: its key is trimmed and folded once per spelling, not per row
      // (nil: no login, the row belongs to nobody). The lists stay where they are in Users.
      std::unordered_map<std::string, std::vector<int64_t>*> listOf;
      for (rights->First(); !rights->Eof(); rights->Next()) {
        if (account->IsNull()) continue;
        std::string text = login->AsString();
        auto known = listOf.find(text);
        if (known == listOf.end()) {
          const std::string name = Text::Trim(text);
          std::vector<int64_t>* list = name.empty() ? nullptr : &maps.Users[Text::FoldCase(name)];
          known = listOf.emplace(std::move(text), list).first;
        }
        if (!known->second) {
          ++maps.SkippedRows;
          continue;
        }
        const int64_t code = account->AsLargeInt();
        known->second->push_back(code);
        maps.General.emplace(code, 0);
      }
    }
  }
  if (generalizedLayers && generalizedLayers->Active())
    if (TField* alias = generalizedLayers->FindField("АлиасСлоя"))
      for (generalizedLayers->First(); !generalizedLayers->Eof(); generalizedLayers->Next())
        if (!alias->IsNull())
          maps.GeneralizedLayers.insert(Text::FoldCase(Text::Trim(alias->AsString())));
  // Only accounts with a handbook row get a generalized account.
  if (accounts && accounts->Active() && !maps.General.empty()) {
    TField* id = accounts->FindField("ID");
    TField* managing = accounts->FindField("ЛСРаспорядителя");
    if (id)
      for (accounts->First(); !accounts->Eof(); accounts->Next()) {
        if (id->IsNull()) continue;
        const int64_t code = id->AsLargeInt();
        auto found = maps.General.find(code);
        if (found == maps.General.end()) continue;
        std::optional<int64_t> manager;
        if (managing && !managing->IsNull()) manager = managing->AsLargeInt();
        found->second = GeneralizedAccount(p, code, manager);
      }
  }
  return maps;
}

Ref<IDocCondition> AccountsCondition(const std::vector<int64_t>& accounts) {
  if (std::find(accounts.begin(), accounts.end(), 0) != accounts.end()) return nullptr;
  // Made of the condition classes themselves, each operand handed on without a copy: the
  // service builds one condition per user, ten ranges each, where the constructor's operand
  // checks and the counted copies of the operand lists cost more than the conditions.
  auto make = [](int code, std::initializer_list<Ref<TConditionOperand>*> items) {
    std::vector<Ref<IConditionOperand>> operands;
    operands.reserve(items.size());
    for (Ref<TConditionOperand>* item : items) operands.emplace_back(std::move(*item));
    return TDocCondition::Create(code, std::move(operands));
  };
  Ref<TConditionOperand> field = TConditionOperand::Field(kAccountField);
  Ref<TDocCondition> condition = make(coIsNull, {&field});
  for (int64_t account : accounts) {
    Ref<TConditionOperand> rangeField = TConditionOperand::Field(kAccountField);
    Ref<TConditionOperand> from = TConditionOperand::Value(Variant(account));
    Ref<TConditionOperand> to = TConditionOperand::Value(Variant(FacialAccRangeEnd(account)));
    Ref<TConditionOperand> left =
        TConditionOperand::Group(Ref<IDocCondition>(std::move(condition)));
    Ref<TConditionOperand> right =
        TConditionOperand::Group(Ref<IDocCondition>(make(coBetween, {&rangeField, &from, &to})));
    condition = make(coOr, {&left, &right});
  }
  return Ref<IDocCondition>(std::move(condition));
}

bool AccountAllowed(const std::vector<int64_t>& accounts, int64_t account) {
  return std::any_of(accounts.begin(), accounts.end(), [account](int64_t c) {
    return c == 0 || (account >= c && account <= FacialAccRangeEnd(c));
  });
}

Ref<IFacialAccsRightInfoProvider> Registered() {
  return Uglobalvars::ObjectFactory()->GetSingletonAs<IFacialAccsRightInfoProvider>(kProviderName);
}

namespace {
//! The one check controller: registered by name and connected to every prototype.
const Ref<IController>& CheckInstance() {
  static const Ref<IController> check(MakeRef<TFacialAccRightsCheckController>());
  return check;
}
const std::vector<Ucontrollerfactory::TControllerRow>& CheckRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      {TFacialAccRightsCheckController::RegisteredName,
       [] { return Ref<IInterface>(CheckInstance()); }}};
  return rows;
}
}  // namespace

Ref<IController> CheckInstanceRef() {
  return CheckInstance();
}

Ref<IDocCondition> JoinRestriction(const Ref<ILayerDescription>& joined) {
  if (!joined || IsSystemLayer(joined) || Text::SameText(joined->Alias(), kRightsAlias))
    return nullptr;
  Ref<ILayerFieldsDescription> fields = joined->GetFieldsDescription();
  if (!fields || !fields->Find(kAccountField)) return nullptr;
  Ref<IFacialAccsRightInfoProvider> provider = Registered();
  std::vector<int64_t> accounts;
  if (!provider || !provider->GetCurrentUserRightInfo(accounts)) return nullptr;
  provider->AddGeneralFacialAccounts(accounts, joined->Alias());
  return AccountsCondition(accounts);
}

void RegisterFacialAccRights() {
  Uglobalvars::ObjectFactory()->RegisterSingleton(
      kProviderName,
      Ref<IInterface>(Ref<IFacialAccsRightInfoProvider>(MakeRef<TFacialAccsRightInfoProvider>())),
      true);
  Ucontrollerfactory::RegisterRows(CheckRows());
  Ujoinrestrictions::Register(kProviderName, &JoinRestriction);
}

TRegisteredNames FacialAccRightsNames() {
  TRegisteredNames names = {{"", kProviderName}};
  TRegisteredNames checks = Ucontrollerfactory::NamesOf(CheckRows());
  names.insert(names.end(), checks.begin(), checks.end());
  return names;
}

}  // namespace Ufacialaccrights

// ---- The service -------------------------------------------------------------------------------

const Ufacialaccrights::TFacialAccMaps& TFacialAccsRightInfoProvider::Maps() {
  if (!maps_) {
    Ref<TStaticSet> rights = SystemData(Ufacialaccrights::kRightsAlias);
    // Without rights rows nobody is restricted: the other two layers are not needed.
    const bool any = rights && rights->Active() && rights->RecordCount() > 0;
    Ref<TStaticSet> layers = any ? SystemData(Ufacialaccrights::kGeneralizedLayersAlias) : nullptr;
    Ref<TStaticSet> accounts = any ? SystemData(Ufacialaccrights::kAccountsAlias) : nullptr;
    const std::string p =
        Uglobalvars::SystemProperties()->Get(Ufacialaccrights::kGeneralizedAlgorithmProperty);
    maps_ = Ufacialaccrights::BuildFacialAccMaps(rights.get(), layers.get(), accounts.get(), p);
    if (maps_->SkippedRows > 0)
      Ulogging::Log("TFacialAccsRightInfoProvider: строк без логина в " +
                    std::string(Ufacialaccrights::kRightsAlias) +
                    " пропущено: " + std::to_string(maps_->SkippedRows));
  }
  return *maps_;
}

bool TFacialAccsRightInfoProvider::GetUserFacialAccounts(const std::string& login,
                                                         std::vector<int64_t>& accounts) {
  const Ufacialaccrights::TFacialAccMaps& maps = Maps();
  auto found = maps.Users.find(Text::FoldCase(Text::Trim(login)));
  if (found == maps.Users.end()) return false;
  accounts = found->second;
  return true;
}

bool TFacialAccsRightInfoProvider::GetCurrentUserRightInfo(std::vector<int64_t>& accounts) {
  if (!currentRead_) {
    // Nobody is asked who he is while nobody has rights rows.
    if (Maps().Users.empty()) return false;
    Ref<IUserAndGroupsManager> users =
        Uglobalvars::ObjectFactory()->GetSingletonAs<IUserAndGroupsManager>(
            Uusers::kUserAndGroupsManagerName);
    if (!users) throw EBaseException(ClassName(), kUsersMissing, "GetCurrentUserRightInfo");
    // A process working as nobody (an embedded database whose account is mapped to no user: the
    // system's own tools started without signing in) holds no rights rows; an embedded database
    // can be opened under any name anyway, and a server connection always has its user. Not
    // kept: a later sign-in is followed.
    if (!users->HasCurrentUser()) return false;
    std::string login;
    users->GetCurrentUserLogin(login);
    std::vector<int64_t> list;
    if (GetUserFacialAccounts(login, list))
      current_ = std::move(list);
    else
      current_.reset();
    currentRead_ = true;
  }
  if (!current_) return false;
  accounts = *current_;
  return true;
}

void TFacialAccsRightInfoProvider::AddGeneralFacialAccounts(std::vector<int64_t>& accounts,
                                                            const std::string& layerAlias) {
  const Ufacialaccrights::TFacialAccMaps& maps = Maps();
  if (!maps.GeneralizedLayers.count(Text::FoldCase(Text::Trim(layerAlias)))) return;
  const size_t own = accounts.size();
  for (size_t i = 0; i < own; ++i) {
    if (accounts[i] == 0) break;
    auto found = maps.General.find(accounts[i]);
    // An unknown generalized account would read as 0, which means every account: it adds none.
    if (found != maps.General.end() && found->second != 0) accounts.push_back(found->second);
  }
}

void TFacialAccsRightInfoProvider::Refresh() {
  maps_.reset();
  current_.reset();
  currentRead_ = false;
  Uentitymanager::ReloadSystemLayers({Ufacialaccrights::kRightsAlias,
                                      Ufacialaccrights::kGeneralizedLayersAlias,
                                      Ufacialaccrights::kAccountsAlias});
}

void TFacialAccsRightInfoProvider::ConnectToPrototype(const Ref<ILayer>& prototype) {
  Ref<ILayerDescription> description = prototype->GetDescription();
  if (!description || IsSystemLayer(description)) return;
  prototype->ConnectController("ПолучениеОграниченийДляСлоя",
                               Ref<IController>(MakeRef<TGetFacialAccRightsConditionController>()));
  // The check before a save, in the budget system, the workplace and type 4 (not on the
  // workplace server): the first of the prototype's checks before a save.
  const uint8_t type = Uprojectutils::GetSystemType();
  if (type == 1 || type == 2 || type == 4)
    prototype->ConnectController("ДоСохраненияИзменений", Ufacialaccrights::CheckInstanceRef());
}

// ---- The condition -----------------------------------------------------------------------------

void TGetFacialAccRightsConditionController::GetCondition(const Ref<IConditionEvent>& event,
                                                          Ref<IDocCondition>& condition) {
  condition = nullptr;
  Ref<ILayer> layer = Supports<ILayer>(event->Get_Sender());
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  if (!description || IsSystemLayer(description)) return;
  const std::string alias = description->Alias();
  if (Text::SameText(alias, Ufacialaccrights::kRightsAlias)) return;
  Ref<IVariables> context = event->Get_Context();
  if (context && context->Exists(Ufacialaccrights::kDisableVariable) &&
      !context->GetValue(Ufacialaccrights::kDisableVariable).IsClear() && AdministratorWorks())
    return;
  Ref<IFacialAccsRightInfoProvider> provider = Ufacialaccrights::Registered();
  std::vector<int64_t> accounts;
  if (!provider || !provider->GetCurrentUserRightInfo(accounts)) return;
  provider->AddGeneralFacialAccounts(accounts, alias);
  condition = Ufacialaccrights::AccountsCondition(accounts);
}

// ---- The save check ----------------------------------------------------------------------------

void TFacialAccRightsCheckController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  if (!data || !description || IsSystemLayer(description) || !data->UpdatesPending()) return;
  if (Text::SameText(description->Alias(), Ufacialaccrights::kRightsAlias)) return;
  Ref<IFacialAccsRightInfoProvider> provider = Ufacialaccrights::Registered();
  // The accounts are asked at every save: a refreshed service is followed at once.
  std::vector<int64_t> accounts;
  if (!provider || !provider->GetCurrentUserRightInfo(accounts) || accounts.empty()) return;
  if (std::find(accounts.begin(), accounts.end(), 0) != accounts.end()) return;
  TField* field = data->FindField(Ufacialaccrights::kAccountField);
  if (!field) return;
  TSector* account = field->Sector();
  TField* idField = data->FindField("ID");

  // The values written: a new or changed record holds no account or one of the user's.
  std::vector<Variant> stored;  // IDs of the modified and deleted records
  for (int i = 0; i < data->ChangeCount(); ++i) {
    TRecordBuffer record = data->ChangeRecord(i);
    const int kind = data->ChangeKind(i);
    if (kind == 2 || kind == 4) {
      const Variant now = account->GetBufVariant(record);
      if (!now.IsClear() && !Ufacialaccrights::AccountAllowed(accounts, now.AsInt64()))
        throw EBaseException(ClassName(), Refusal(now.AsString()), "Perform");
    }
    if ((kind == 4 || kind == 8) && idField) {
      const Variant id = idField->Sector()->GetBufVariant(record);
      if (!id.IsClear()) stored.push_back(id);
    }
  }
  if (stored.empty()) return;

  // The rows as stored, read in the save's transaction with the rows locked: a record of another
  // account may be neither moved into the user's accounts, nor deleted, nor given no account.
  auto* runtime = dynamic_cast<TLayer*>(layer.get());
  Ref<TQueryManager> queryManager =
      runtime ? Ulayersavepipeline::WriteQueryManager(*runtime) : nullptr;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  if (!queryManager || !fields || !fields->Find(Ufacialaccrights::kAccountField)) return;
  const std::string column = fields->GetCurrentField()->DBName();
  std::unordered_map<int64_t, Variant> rows;
  for (size_t from = 0; from < stored.size(); from += kChunk) {
    const size_t to = std::min(stored.size(), from + kChunk);
    TSqlParams sql;
    sql.SetParamIdent("pTable", description->TableName());
    sql.SetParamIdent("pAccount", column);
    std::string list;
    for (size_t i = from; i < to; ++i) {
      const std::string name = "p" + std::to_string(i - from);
      sql.SetParam(name, stored[i]);
      list += (i == from ? "@" : ", @") + name;
    }
    Ref<TStaticSet> found = queryManager->OpenQuery(
        "select ID, @pAccount from @pTable where ID in (" + list + ") with lock", sql);
    for (found->First(); !found->Eof(); found->Next())
      rows[found->Fields(0)->AsLargeInt()] = found->Fields(1)->Value();
  }
  for (int i = 0; i < data->ChangeCount(); ++i) {
    const int kind = data->ChangeKind(i);
    if ((kind != 4 && kind != 8) || !idField) continue;
    TRecordBuffer record = data->ChangeRecord(i);
    const Variant id = idField->Sector()->GetBufVariant(record);
    if (id.IsClear()) continue;
    auto found = rows.find(id.AsInt64());
    // A row gone from the database is the statement's own failure.
    if (found == rows.end() || found->second.IsClear()) continue;
    const Variant& was = found->second;
    if (!Ufacialaccrights::AccountAllowed(accounts, was.AsInt64()))
      throw EBaseException(ClassName(), Refusal(was.AsString()), "Perform");
    // A record given no account would be seen by every user.
    if (kind == 4 && account->GetBufVariant(record).IsClear())
      throw EBaseException(ClassName(), Refusal(was.AsString()), "Perform");
  }
}
