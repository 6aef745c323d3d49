// The host program's ini file: sections of key=value lines (UTF-8). The section "Layers" holds
// the debug switches and the workplace switch.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

//! Name of the section of the debug switches.
inline constexpr const char* kIniLayersSection = "Layers";

//! A read-only ini file: section and key names compared ignoring case; blanks around keys and
//! values trimmed; lines starting with ";" or "#" are comments; the first of repeated keys wins.
class TIniFile {
 public:
  //! Reads `fileName`; an empty name (or a file that does not exist) gives an empty ini object.
  //! Raises EBaseException when the file exists but cannot be read.
  explicit TIniFile(std::string fileName);
  //! An ini object over a text (for tests and embedded defaults).
  static std::unique_ptr<TIniFile> FromText(const std::string& text);

  //! The file name ("" without a file).
  const std::string& FileName() const { return fileName_; }
  //! Whether a section is present.
  bool SectionExists(const std::string& section) const;
  //! Whether a key is present in a section.
  bool ValueExists(const std::string& section, const std::string& key) const;
  //! The key's value, or `def` when absent.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  //! The key's integer, or `def` when absent or not a number.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  //! An ini boolean: "1/0", "true/false", "yes/no" (ignoring case); `def` when absent or other.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  //! A switch by the on/off rule: on when the trimmed value is neither empty nor "0".
  bool ReadSwitch(const std::string& section, const std::string& key) const;
  //! The keys of a section in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;

 private:
  TIniFile() = default;
  void Parse(const std::string& text);
  const std::string* Find(const std::string& section, const std::string& key) const;

  struct TSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
  };
  std::string fileName_;
  std::vector<TSection> sections_;
};
