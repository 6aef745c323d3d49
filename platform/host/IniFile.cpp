/*
 * Parses ini text into a list of sections, each with its key and value pairs in file order, and
 * answers typed reads from it. Parsing happens once, at construction, and the reads all search the
 * list through the same name comparison. A missing key or an unusable value yields the caller's
 * default instead of an error.
 */
#include "platform/host/IniFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  if (fileName_.empty()) return;
  std::ifstream in(fileName_, std::ios::binary);
  if (!in) {
    // A file that is absent is normal and leaves the object empty; one that exists but cannot be
    // opened is an error.
    if (std::filesystem::exists(fileName_))
      throw EBaseException("TIniFile", "Не удалось прочитать файл \"" + fileName_ + "\"");
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  Parse(text.str());
}

std::unique_ptr<TIniFile> TIniFile::FromText(const std::string& text) {
  std::unique_ptr<TIniFile> ini(new TIniFile());
  ini->Parse(text);
  return ini;
}

void TIniFile::Parse(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  TSection* current = nullptr;
  bool first = true;
  while (std::getline(lines, line)) {
    // Left in place, the mark would hide a "[" that opens the file, and the first section would be
    // lost.
    if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);  // UTF-8 byte order mark
    first = false;
    std::string t = Text::Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      std::string name = Text::Trim(t.substr(1, t.size() - 2));
      current = nullptr;
      // A repeated header continues the section already stored, so its keys are merged there. The
      // pointer is set anew at each header, before push_back can move the sections it points into.
      for (auto& s : sections_)
        if (Text::SameText(s.name, name)) current = &s;
      if (!current) {
        sections_.push_back(TSection{name, {}});
        current = &sections_.back();
      }
      continue;
    }
    // Only the first "=" separates, so "path=a=b" gives the value "a=b". Lines without one, or
    // ahead of the first section, are ignored.
    size_t eq = t.find('=');
    if (!current || eq == std::string::npos) continue;
    std::string key = Text::Trim(t.substr(0, eq));
    std::string value = Text::Trim(t.substr(eq + 1));
    // One matching pair of quotes is removed after trimming, which lets a quoted value keep its
    // outer blanks. The length test leaves a lone quote as it is.
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\'')))
      value = value.substr(1, value.size() - 2);
    bool seen = false;
    for (auto& kv : current->values)
      if (Text::SameText(kv.first, key)) seen = true;
    if (!seen) current->values.emplace_back(key, value);
  }
}

// The pointer refers into this object and must not outlive it.
const std::string* TIniFile::Find(const std::string& section, const std::string& key) const {
  for (auto& s : sections_)
    if (Text::SameText(s.name, section))
      for (auto& kv : s.values)
        if (Text::SameText(kv.first, key)) return &kv.second;
  return nullptr;
}

bool TIniFile::SectionExists(const std::string& section) const {
  for (auto& s : sections_)
    if (Text::SameText(s.name, section)) return true;
  return false;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return Find(section, key) != nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  const std::string* v = Find(section, key);
  return v ? *v : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  const std::string* v = Find(section, key);
  if (!v) return def;
  int64_t n = 0;
  // A number outside the 32-bit range, such as 3000000000, gives the default and is not cut down.
  if (!TryStrToInt64(*v, n) || n < INT32_MIN || n > INT32_MAX) return def;
  return static_cast<int>(n);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  const std::string* v = Find(section, key);
  if (!v) return def;
  static const char* const kTrue[] = {"1", "true", "yes"};
  static const char* const kFalse[] = {"0", "false", "no"};
  for (const char* t : kTrue)
    if (Text::SameText(*v, t)) return true;
  for (const char* f : kFalse)
    if (Text::SameText(*v, f)) return false;
  return def;
}

// Looser than ReadBool: "false" and "no" count as on here. The second trim matters for quoted
// values, where blanks around a 0 survive parsing.
bool TIniFile::ReadSwitch(const std::string& section, const std::string& key) const {
  const std::string* v = Find(section, key);
  if (!v) return false;
  std::string t = Text::Trim(*v);
  return !t.empty() && t != "0";
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  for (auto& s : sections_)
    if (Text::SameText(s.name, section))
      for (auto& kv : s.values) keys.push_back(kv.first);
  return keys;
}
