#include "platform/ui/axforms/AxTemplate.h"

#include <sstream>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/sql/Database.h"

// ---- TaxTemplate -------------------------------------------------------------------------------

TaxTemplate::TaxTemplate(QWidget* parent) : TaxBaseForm(parent) {}

Variant TaxTemplate::Param(const std::string& name) const {
  auto it = params_.find(name);
  return it == params_.end() ? Variant() : it->second;
}

bool TaxTemplate::CanAccess(const std::string& name) {
  std::istringstream lines(defaultAccess_);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (!Text::SameText(Text::Trim(line.substr(0, equals)), name)) continue;
    // A right the form grants by default, else the database's administrator, else the host.
    return Text::Trim(line.substr(equals + 1)) == "1" || IsAdmin() || HostGrants(name);
  }
  // A right the form does not name is no right of the form: nobody holds it.
  return false;
}

bool TaxTemplate::HostGrants(const std::string&) {
  return false;
}

Ref<IRightInfo> TaxTemplate::RightInfo() const {
  return Supports<IRightInfo>(Project());
}

Ref<IRegistry> TaxTemplate::Registry() const {
  return Supports<IRegistry>(Project());
}

std::string TaxTemplate::GetRegStdRootKey() const {
  return "Бюджет\\Объекты\\Формы";
}

std::string TaxTemplate::GetStorePath() const {
  // A form made without its registration (by its class alone) is named by its class.
  return GetRegStdRootKey() + "\\" +
         (AxInfo().ClassName.empty() ? ClassName() : AxInfo().ClassName);
}

Ref<IRegistryNode> TaxTemplate::OpenRegNodeUserOpt() {
  Ref<IRegistry> registry = Registry();
  if (!registry) return nullptr;
  Ref<IRightInfo> rights = RightInfo();
  const std::string login = rights ? rights->GetCurrentUserLogin() : std::string();
  return registry->GetRootNode()->GetNode(GetRemouteRegBasePath() + "\\Пользователи\\" +
                                          (login.empty() ? std::string("_") : login));
}

Variant TaxTemplate::LoadRegNodeData(const std::string& name, const Variant& fallback) {
  Ref<IRegistryNode> node = OpenRegNodeUserOpt();
  if (!node || !node->Exists() || !node->HasValue(name)) return fallback;
  return Variant(node->GetValue(name)->GetText());
}

Variant TaxTemplate::FireEvent(const std::string& event, Variant& arguments) {
  // The error value of a missing argument: no handler answered.
  const Variant none = Variant(TVarErrorCode{-2147352572});
  Ref<IRegistry> registry = Registry();
  // The project's executor, or the second face of the one it offers.
  Ref<IABLScriptExecutor2> executor = Supports<IABLScriptExecutor2>(Project());
  if (!executor) executor = Supports<IABLScriptExecutor2>(Supports<IABLScriptExecutor>(Project()));
  if (!registry || !executor) return none;
  const std::string folder = GetStorePath() + "\\Скрипты";
  Ref<IRegistryNode> node = registry->GetRootNode()->GetNode(folder);
  if (!node || !node->Exists() || !node->HasValue(event)) return none;
  return executor->RunScript(Variant(folder + "\\" + event), arguments, armNormal);
}

// ---- TaxTemplateDB -----------------------------------------------------------------------------

TaxTemplateDB::TaxTemplateDB(QWidget* parent)
    : TaxTemplate(parent), qman_(Uquerymanager::RegisteredQueryManager()) {}

TQueryManager& TaxTemplateDB::Database() const {
  if (!qman_)
    throw EBaseException(AxInfo().ClassName, "Нет соединения с базой данных (TQueryManager)",
                         "qmanCustom");
  return *qman_;
}

bool TaxTemplateDB::IsAdmin() {
  return qman_ && qman_->Connected() && Udatabase::IsAdministrator(*qman_);
}
