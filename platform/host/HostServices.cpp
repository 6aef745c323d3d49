/*
 * Implements the small services a host offers: generator values, rights answers, progress output,
 * database settings, alerts and the templates folder. Generator requests pass through one checked
 * step before they reach the configured source of values. Rights questions go to the database's
 * tables when these are attached and cover the kind asked about; the others are settled by turning
 * the user into a login, the login into group IDs, and matching both against the grants in the
 * settings registry. The functions that register users and grants write the same registry nodes
 * that these lookups read.
 */
#include "platform/host/HostServices.h"

#include <algorithm>
#include <memory>
#include <ostream>

#include "platform/core/Exceptions.h"
#include "platform/core/InitializationLibraries.h"
#include "platform/core/PrivateFile.h"
#include "platform/core/Text.h"
#include "platform/host/HostSystem.h"
#include "platform/host/IniFile.h"
#include "platform/host/ModalHost.h"

// ---- Generators --------------------------------------------------------------------------------

namespace {

// Accepts 1 to 63 ASCII characters: a letter first, then letters, digits, "_" or "$". The ranges
// are spelled out, so a letter outside ASCII is refused whatever the locale; "GEN_1" passes,
// "1GEN" and "A-B" do not.
bool IsIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 63) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!alpha(name[0])) return false;
  for (char c : name)
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$') return false;
  return true;
}

}  // namespace

TGenerator::TGenerator(TSource source) : source_(std::move(source)) {}

Ref<TGenerator> TGenerator::InMemory() {
  // The map is held through a shared pointer because std::function copies its callable; the copies
  // then count on the same numbers, while a second InMemory call starts from a map of its own.
  auto counters = std::make_shared<std::map<std::string, int64_t>>();
  return MakeRef<TGenerator>([counters](const std::string& name, int count) {
    // A new name starts at 0 and is incremented before use. Asking for 3 values of "gen" gives 1,
    // 2, 3, and a later request for 2 values of "GEN" gives 4, 5, since the key ignores case.
    int64_t& counter = (*counters)[Text::UpperCase(name)];
    std::vector<int64_t> values;
    for (int i = 0; i < count; ++i) values.push_back(++counter);
    return values;
  });
}

std::vector<int64_t> TGenerator::Next(const std::string& name, int count) {
  if (!IsIdentifier(name))
    throw EIllegalArgumentException("TGenerator", "Недопустимое имя генератора: \"" + name + "\"");
  // At least one value must be asked for: GetIDValue takes the last element, which an empty list
  // would not have.
  if (count < 1)
    throw EIllegalArgumentException(
        "TGenerator", "Недопустимое число значений генератора: " + std::to_string(count));
  std::vector<int64_t> values = source_(name, count);
  // The source is supplied from outside, so the length of its answer is checked before callers
  // rely on it.
  if (values.size() != static_cast<size_t>(count))
    throw EBaseException("TGenerator", "Генератор " + name + " выдал " +
                                           std::to_string(values.size()) + " значений вместо " +
                                           std::to_string(count));
  return values;
}

// The caller's variant is assigned last, so it keeps its old content when Next throws.
void TGenerator::GetNextValues(const std::string& name, int count, Variant& values) {
  std::vector<Variant> items;
  for (int64_t v : Next(name, count)) items.emplace_back(static_cast<long long>(v));
  values = Variant::ArrayOf(std::move(items), 0);
}

// Takes count values and answers the last one: with an in-memory counter at 10 and a count of 5 it
// returns 15, and the values taken are 11 to 15.
int64_t TGenerator::GetIDValue(const std::string& name, int count) {
  return Next(name, count).back();
}

// ---- Rights ------------------------------------------------------------------------------------

TRightInfo::TRightInfo(Ref<IRegistry> registry, std::string login, std::string rightsPath)
    : registry_(std::move(registry)),
      login_(std::move(login)),
      rightsPath_(std::move(rightsPath)) {}

Ref<IRegistryNode> TRightInfo::RightsNode() {
  if (!registry_) throw EBaseException("TRightInfo", "Нет реестра настроек с таблицей прав");
  return registry_->GetRootNode()->GetNode(rightsPath_);
}

// A clear variant means the current user, a string is taken as the login without checking that it
// is registered, and anything else is read as an ID and searched for among the registered users.
// An unknown ID gives "", which the registry search in CheckRight refuses.
std::string TRightInfo::LoginOf(const Variant& user) {
  if (user.IsClear()) return login_;
  if (user.IsString()) return user.AsString();
  int32_t id = user.AsInteger();
  Ref<IRegistryNode> users = RightsNode()->GetNode("Пользователи");
  for (auto& login : users->ChildNameList()) {
    Ref<IRegistryEntry> e = users->GetNode(login)->GetValue("ИД");
    if (e->Exists() && e->GetInteger() == id) return login;
  }
  return "";
}

std::vector<int32_t> TRightInfo::GroupsOf(const std::string& login) {
  std::vector<int32_t> groups;
  if (login.empty()) return groups;
  Ref<IRegistryEntry> e = RightsNode()->GetNode("Пользователи")->GetNode(login)->GetValue("Группы");
  for (auto& item : Text::CommaTextSplit(e->GetText())) {
    int64_t id = 0;
    // Items that are not numbers are skipped, so one bad item does not cost the user the remaining
    // groups.
    if (TryStrToInt64(Text::Trim(item), id)) groups.push_back(static_cast<int32_t>(id));
  }
  return groups;
}

bool TRightInfo::CheckRight(int rightKind, const Variant& user, int64_t objectID, int objectKind,
                            int /*flags*/) {
  if (tables_ && TTableRights::Answers(rightKind, objectKind)) {
    // The user as the database knows him: the current one is the one GetCurrentUserID names
    // (on a server the connection's login), a login is looked up among the database's users.
    int32_t id = -1;
    if (user.IsClear())
      id = GetCurrentUserID();
    else if (user.IsString())
      id = tables_->UserOfLogin(user.AsString());
    else
      id = user.AsInteger();
    // An ID of -1 means no known user and is refused without asking the tables.
    return id != -1 && tables_->Holds(rightKind, id, objectID);
  }
  std::string login = LoginOf(user);
  if (login.empty()) return false;
  std::vector<int32_t> groups = GroupsOf(login);
  Ref<IRegistryNode> grants = RightsNode()->GetNode("Разрешения");
  // One matching grant is enough and no entry can deny a right, so the order of the grants does
  // not affect the answer.
  for (auto& name : grants->ChildNameList()) {
    Ref<IRegistryNode> g = grants->GetNode(name);
    bool holder = false;
    // A grant naming a user is judged by that login alone; its group entry is read only when the
    // user entry is absent.
    if (Ref<IRegistryEntry> u = g->GetValue("Пользователь"); u->Exists())
      holder = Text::SameText(u->GetText(), login);
    else if (Ref<IRegistryEntry> gr = g->GetValue("Группа"); gr->Exists())
      for (int32_t id : groups) holder = holder || id == gr->GetInteger();
    if (!holder) continue;
    if (g->GetValue("Право")->GetInteger() != rightKind) continue;
    if (g->GetValue("ТипОбъекта")->GetInteger() != objectKind) continue;
    Ref<IRegistryEntry> object = g->GetValue("Объект");
    if (!object->Exists()) return true;  // every object of the kind
    // Object 0 asks about the whole kind, so a grant on a single object cannot satisfy it: a grant
    // on object 7 answers a question about 7, but not one about 0 or 8.
    if (objectID != 0 && object->GetInteger() == objectID) return true;
  }
  return false;
}

int32_t TRightInfo::GetCurrentUserID() {
  // A configured source replaces the settings entirely, even when it answers -1.
  if (userIdSource_) return userIdSource_();
  // Asked at every new record of a layer (its owner): the entry is made once and finds its value
  // in the settings as they are at each call, so a changed ID or a removed user is seen at once.
  if (!userID_) userID_ = RightsNode()->GetNode("Пользователи")->GetNode(login_)->GetValue("ИД");
  return userID_->Exists() ? userID_->GetInteger() : -1;
}

std::vector<int32_t> TRightInfo::GetUserGroups() {
  return GroupsOf(login_);
}

std::string TRightInfo::GetUserDisplayName() {
  Ref<IRegistryEntry> e = RightsNode()->GetNode("Пользователи")->GetNode(login_)->GetValue("Имя");
  return e->Exists() && !e->GetText().empty() ? e->GetText() : login_;
}

void TRightInfo::AddUser(const std::string& login, int32_t id, const std::string& displayName,
                         const std::vector<int32_t>& groups) {
  Ref<IRegistryNode> node = RightsNode()->GetNode("Пользователи")->GetNode(login);
  node->GetValue("ИД")->SetInteger(id);
  node->GetValue("Имя")->SetText(displayName);
  std::vector<std::string> items;
  for (int32_t g : groups) items.push_back(std::to_string(g));
  // Stored as comma text, the form GroupsOf splits again.
  node->GetValue("Группы")->SetText(Text::CommaTextJoin(items));
}

void TRightInfo::AddGrant(const std::string& login, int32_t groupID, int rightKind, int objectKind,
                          int64_t objectID) {
  Ref<IRegistryNode> grants = RightsNode()->GetNode("Разрешения");
  // The count gives the first candidate name, which can be taken after a removal: with "2" and "3"
  // left the candidate is "3", so the new grant becomes "3_".
  std::string name = std::to_string(grants->ChildNameList().size() + 1);
  while (grants->GetNode(name)->Exists()) name += "_";
  Ref<IRegistryNode> g = grants->GetNode(name);
  if (!login.empty())
    g->GetValue("Пользователь")->SetText(login);
  else
    g->GetValue("Группа")->SetInteger(groupID);
  g->GetValue("Право")->SetInteger(rightKind);
  g->GetValue("ТипОбъекта")->SetInteger(objectKind);
  // Leaving the entry out is what makes the grant cover the whole kind; CheckRight tests for its
  // absence.
  if (objectID >= 0) g->GetValue("Объект")->SetInteger(static_cast<int32_t>(objectID));
}

// ---- Progress ----------------------------------------------------------------------------------

void TRecordingProgress::Start(const std::string& text) {
  calls_.push_back("Start: " + text);
  active_ = true;
}

void TRecordingProgress::SetCaption(const std::string& caption) {
  calls_.push_back("Caption: " + caption);
}

// Records the numbers as given, without the range check and thinning of TConsoleProgress: index 3
// of 10 becomes "Position: 3/10".
void TRecordingProgress::SetPosition(int index, int total) {
  calls_.push_back("Position: " + std::to_string(index) + "/" + std::to_string(total));
}

void TRecordingProgress::Finish() {
  calls_.push_back("Finish");
  active_ = false;
}

void TConsoleProgress::Start(const std::string& text) {
  // An unfinished indicator leaves its line open, so the new text has to begin on a fresh one.
  if (active_) *out_ << "\n";
  *out_ << text << "…" << std::flush;
  active_ = true;
  shownTenth_ = -1;
}

void TConsoleProgress::SetCaption(const std::string& caption) {
  *out_ << (active_ ? " " : "") << caption << std::flush;
  active_ = true;
}

void TConsoleProgress::SetPosition(int index, int total) {
  if (total <= 0 || index < 0) return;
  // Multiplied in 64 bits because index * 10 can overflow an int. Index 37 of 120 gives 370 / 120
  // = 3, shown as 30%; an index beyond the total is held at 100%.
  const int tenth = static_cast<int>(std::min<int64_t>(10, int64_t{index} * 10 / total));
  // Prints only on reaching a higher tenth, so frequent calls do not flood the stream and a step
  // backwards shows nothing.
  if (tenth <= shownTenth_ || tenth == 0) return;
  shownTenth_ = tenth;
  *out_ << " " << tenth * 10 << "%" << std::flush;
  active_ = true;
}

void TConsoleProgress::Finish() {
  // A repeated Finish, or one with nothing shown before it, prints nothing.
  if (!active_) return;
  *out_ << " готово" << std::endl;
  active_ = false;
  shownTenth_ = -1;
}

// ---- Alerts ------------------------------------------------------------------------------------

std::string TDBTools::GetSetting(int number, int /*index*/) {
  if (!registry_) return {};
  Ref<IRegistryNode> node = registry_->GetRootNode()->GetNode("ЭЦП");
  switch (number) {
    case 28:
      return node->GetValue("БазаДанных")->GetText();
    case 29:
      return node->GetValue("Пользователь")->GetText();
    case 30: {
      const std::string file = node->GetValue("ФайлПароля")->GetText();
      if (file.empty()) return {};
      std::string password, error;
      if (!Uprivatefile::Read(file, "Файл пароля БД ЭЦП \"" + file + "\"", password, error, 4096))
        throw EBaseException("TDBTools", error, "GetSetting");
      // Only the first line counts, so the line ending an editor adds does not become part of the
      // password.
      if (const auto end = password.find_first_of("\r\n"); end != std::string::npos) {
        std::string rest = password.substr(end);
        Uprivatefile::Wipe(rest);
        password.resize(end);
      }
      return password;
    }
    default:
      return {};
  }
}

int THostAlertService::ShowAlert(const std::string& text, int /*reserved*/, int milliseconds) {
  Umodalhost::GetModalHost()->Execute(
      TModalRequest{TModalKind::Alert, text, "", mbOK, miNone, milliseconds});
  // The modal host's result is not passed on; callers get 0 whatever happened to the alert.
  return 0;
}

std::string TConfigurator::GetTemplatesPath() {
  // An ini file that cannot be read gives nil and is treated like a missing setting: the installed
  // folder is used.
  if (std::unique_ptr<TIniFile> ini = Uhostsystem::OpenExeIniFile()) {
    const std::string folder = ini->ReadString("Layers", "Шаблоны", "");
    if (!folder.empty()) return folder;
  }
  return TInitializationLibraries::ProgramDir() + "/law-text/templates";
}
