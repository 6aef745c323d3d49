/*
 * Keeps a text store of in-process servers and loads a server's library when one of its classes is
 * wanted. Lookups read the store file afresh each time; RegisterServer and UnregisterServer read
 * it, change the list and write the whole file back. GetStoredClassObject goes from class id to
 * library to its DllGetClassObject entry point. Separately, two counters of objects and locks
 * decide what CanUnloadNow answers.
 */
#include "platform/com/ComServer.h"

#include <dlfcn.h>

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/com/InterfaceQuery.h"
#include "platform/core/Text.h"
#include "platform/core/UserFolders.h"

namespace Ucomserver {
namespace {

std::atomic<long> objects{0};
std::atomic<long> locks{0};

[[noreturn]] void Malformed(const std::string& file, int line, const std::string& what) {
  throw EBaseException("TComServer", file + ":" + std::to_string(line) + ": " + what, "ReadStore");
}

// Empty cells are kept: "a", tab, tab, "b" gives three cells, so an entry without a program id
// still has its four.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return cells;
}

bool KnownThreadingModel(const std::string& model) {
  for (const char* known : {"Apartment", "Free", "Single", "Both"})
    if (model == known) return true;
  return false;
}

}  // namespace

std::string StoreFileName() {
  if (const char* file = std::getenv("QUILLON_COM_STORE"); file && *file) return file;
  return (Uuserfolders::ConfigFolder() / "com-servers").string();
}

std::vector<TServerRegistration> ReadStore(const std::string& file) {
  std::vector<TServerRegistration> entries;
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened counts as an empty store, which lets the first registration
  // create it.
  if (!in) return entries;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only a # in the first column marks a comment; after leading blanks the line is parsed as an
    // entry.
    if (Text::Trim(line).empty() || line[0] == '#') continue;
    const std::vector<std::string> cells = SplitTabs(line);
    // One malformed line fails the whole read, so RegisterServer and UnregisterServer stop before
    // they replace the file.
    if (cells.size() != 4) Malformed(file, number, "ожидается 4 поля через табуляцию");
    TServerRegistration entry;
    try {
      entry.ClassID = TGUID::Parse(cells[0]);
    } catch (const std::exception&) {
      Malformed(file, number, "неверный идентификатор класса \"" + cells[0] + "\"");
    }
    entry.ProgID = cells[1];
    entry.ThreadingModel = cells[2];
    if (!KnownThreadingModel(entry.ThreadingModel))
      Malformed(file, number, "неизвестная модель потоков \"" + cells[2] + "\"");
    entry.Library = cells[3];
    if (entry.Library.empty()) Malformed(file, number, "не указана библиотека");
    entries.push_back(std::move(entry));
  }
  return entries;
}

void WriteStore(const std::string& file, const std::vector<TServerRegistration>& entries) {
  namespace fs = std::filesystem;
  const fs::path target(file);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  // Written beside the target so the rename stays within one folder; the process id keeps two
  // processes from sharing the name.
  const fs::path temporary = target.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "# Registered in-process servers: class id, program id, threading model, library\n";
    for (const TServerRegistration& e : entries)
      out << e.ClassID.ToString() << '\t' << e.ProgID << '\t' << e.ThreadingModel << '\t'
          << e.Library << '\n';
    // Brings out write errors still held back by buffering before the stream state is tested.
    out.flush();
    if (!out) {
      // The non-throwing overload keeps a failed clean-up from hiding the write error.
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw EBaseException("TComServer", "Не удалось записать " + temporary.string(), "WriteStore");
    }
  }
  // The stream is closed by now, and the rename swaps the complete file in at once: a reader opens
  // either the old store or the new one.
  fs::rename(temporary, target);
}

// Old entries are matched by class id alone; a replaced entry moves to the end of the file.
void RegisterServer(const std::string& file, const std::vector<TServerRegistration>& entries) {
  std::vector<TServerRegistration> kept;
  for (const TServerRegistration& old : ReadStore(file)) {
    bool replaced = false;
    for (const TServerRegistration& e : entries) replaced = replaced || e.ClassID == old.ClassID;
    if (!replaced) kept.push_back(old);
  }
  kept.insert(kept.end(), entries.begin(), entries.end());
  WriteStore(file, kept);
}

void UnregisterServer(const std::string& file, const std::vector<TGUID>& classIDs) {
  std::vector<TServerRegistration> kept;
  for (const TServerRegistration& old : ReadStore(file)) {
    bool removed = false;
    for (const TGUID& id : classIDs) removed = removed || id == old.ClassID;
    if (!removed) kept.push_back(old);
  }
  WriteStore(file, kept);
}

std::optional<TServerRegistration> FindClass(const TGUID& classID) {
  for (TServerRegistration& e : ReadStore(StoreFileName()))
    if (e.ClassID == classID) return e;
  return std::nullopt;
}

std::optional<TServerRegistration> FindProgID(const std::string& progID) {
  // Entries without a program id are skipped, so an empty name finds nothing; of several matches
  // the first in the file wins.
  for (TServerRegistration& e : ReadStore(StoreFileName()))
    if (!e.ProgID.empty() && Text::SameText(e.ProgID, progID)) return e;
  return std::nullopt;
}

HRESULT GetStoredClassObject(const TGUID& classID, const TGUID& iid, Ref<IInterface>& object) {
  object = nullptr;
  // The lambda answers a result code, which SafeCall passes on unchanged; exceptions, including
  // those of a malformed store, become failure codes with a message.
  return SafeCall([&]() -> HRESULT {
    std::optional<TServerRegistration> entry = FindClass(classID);
    if (!entry) return Ucomerr::CLASS_E_CLASSNOTAVAILABLE;
    // A loaded server stays loaded for the life of the process: its objects may be anywhere.
    void* handle = dlopen(entry->Library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
      // dlerror forgets its text once read, so it is called a single time and the result kept.
      const char* error = dlerror();
      throw EOleException("Не удалось загрузить сервер " + entry->Library + ": " +
                              (error ? error : "неизвестная ошибка"),
                          Ucomerr::E_FAIL);
    }
    auto get = reinterpret_cast<TDllGetClassObject>(dlsym(handle, "DllGetClassObject"));
    if (!get)
      throw EOleException("Сервер " + entry->Library + " не экспортирует DllGetClassObject",
                          Ucomerr::E_FAIL);
    return get(classID, iid, object);
  });
}

void ObjectCreated() {
  ++objects;
}
void ObjectDestroyed() {
  --objects;
}
long ObjectCount() {
  return objects.load();
}
void LockServer(bool lock) {
  if (lock)
    ++locks;
  else
    --locks;
}
// S_FALSE is a success code too: a caller must compare with S_OK, as Succeeded is true for both
// answers.
HRESULT CanUnloadNow() {
  return objects.load() == 0 && locks.load() == 0 ? Ucomerr::S_OK : Ucomerr::S_FALSE;
}

}  // namespace Ucomserver
