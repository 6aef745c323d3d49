// Fuzz target of the host's settings files: the text is read as the settings registry's file
// and as an ini file. A registry file that reads writes back to a text that reads to the same
// text again, and imports into a registry that already holds settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/IniFile.h"
#include "platform/host/SettingsRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto registry = MakeRef<TSettingsRegistry>();
  bool read = true;
  try {
    registry->LoadXml(text, "fuzz");
  } catch (const EBaseException&) {
    read = false;
  }
  if (read) {
    const std::string written = registry->ToXml();
    auto again = MakeRef<TSettingsRegistry>();
    try {
      again->LoadXml(written, "fuzz");
    } catch (const EBaseException&) {
      std::abort();  // what the registry writes, it reads
    }
    if (again->ToXml() != written) std::abort();
    again->ImportFromStream(text, 0, 0, 0, 0, 0);
  }

  std::unique_ptr<TIniFile> ini = TIniFile::FromText(text);
  for (const char* section : {"Layers", "layers", "Другое", ""})
    for (const std::string& key : ini->ReadSection(section)) {
      ini->ReadString(section, key, "");
      ini->ReadInteger(section, key, 0);
      ini->ReadBool(section, key, false);
      ini->ReadSwitch(section, key);
    }
  return 0;
}
