/*
 * Chooses and builds the server object for a further database and attaches that database through a
 * TQueryManager. One process-wide creator, guarded by a mutex, decides in CreateAppServer; with
 * none installed, a TFirebirdAppServer is made unless the driver name rules it out. That object
 * needs its login text before it is activated, because SetActive picks the database, user and
 * password out of it.
 */
#include "platform/sql/MDbAppServer.h"

#include <mutex>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"

namespace {

std::mutex& CreatorLock() {
  static std::mutex lock;
  return lock;
}

TMDbAppServerCreator& InstalledCreator() {
  static TMDbAppServerCreator creator;
  return creator;
}

//! The items of login-parameter text: CR LF lines when it has line breaks, else ";" items.
std::vector<std::string> LoginParamItems(const std::string& text) {
  // One line break anywhere makes ";" an ordinary character: "A=1;B=2" gives two items, but
  // "A=1;B=2\r\nC=3" gives "A=1;B=2" and "C=3".
  const bool lines = text.find_first_of("\r\n") != std::string::npos;
  std::vector<std::string> items;
  std::string item;
  for (char c : text) {
    if (lines ? (c == '\r' || c == '\n') : c == ';') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

}  // namespace

void TFirebirdAppServer::SetActive(bool active) {
  if (!active) {
    queryManager_ = nullptr;
    return;
  }
  // New login parameters take effect only after SetActive(false), since an active server keeps its
  // manager.
  if (queryManager_) return;
  std::string database = Umultidb::LoginParamValue(loginParams_, "SERVER NAME");
  if (database.empty()) database = Umultidb::LoginParamValue(loginParams_, "Data Source");
  // A database named by its alias alone: the alias is the database's name here.
  if (database.empty()) database = Umultidb::LoginParamValue(loginParams_, "AliasName");
  if (database.empty())
    throw EBaseException("TFirebirdAppServer",
                         "В параметрах подключения не указана база данных (SERVER NAME)",
                         "SetActive");
  TConnectionOptions options;
  options.User = Umultidb::LoginParamValue(loginParams_, "USER NAME");
  if (options.User.empty()) options.User = Umultidb::LoginParamValue(loginParams_, "USER ID");
  options.Password = Umultidb::LoginParamValue(loginParams_, "PASSWORD");
  Ref<TQueryManager> manager = MakeRef<TQueryManager>();
  manager->Connect(database, options);
  // Stored only once Connect has succeeded, so a failed attach leaves the server inactive and a
  // later call tries again.
  queryManager_ = manager;
}

namespace Umultidb {

TMDbAppServerCreator SetAppServerCreator(TMDbAppServerCreator creator) {
  std::lock_guard<std::mutex> guard(CreatorLock());
  TMDbAppServerCreator previous = std::move(InstalledCreator());
  InstalledCreator() = std::move(creator);
  return previous;
}

Ref<IMDbAppServer> CreateAppServer(const TMDbAppServerRequest& request) {
  TMDbAppServerCreator creator;
  {
    std::lock_guard<std::mutex> guard(CreatorLock());
    // Copied under the lock but called outside it, so a creator may itself call
    // SetAppServerCreator without deadlocking on the non-recursive mutex.
    creator = InstalledCreator();
  }
  if (creator) return creator(request);
  // The stand-in speaks to Firebird only; servers of other makers are not reachable here.
  if (Text::SameText(request.DriverName, "ORACLE") || Text::SameText(request.DriverName, "MSSQL"))
    return nullptr;
  return Ref<IMDbAppServer>(MakeRef<TFirebirdAppServer>());
}

std::string LoginParamValue(const std::string& text, const std::string& name) {
  // The first item with a matching name wins, even when its value is empty.
  for (const std::string& item : LoginParamItems(text)) {
    std::string itemName, value;
    if (Text::SplitNameValue(item, itemName, value) && Text::SameText(Text::Trim(itemName), name))
      return value;
  }
  return {};
}

}  // namespace Umultidb
