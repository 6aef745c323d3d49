/*
 * Tests how ini text is read and where the program's ini file is looked for. One sample text is
 * parsed once and then asked through the typed readers, with sections and keys matched ignoring
 * case. The second test goes through a real file and the QUILLON_INI variable.
 */
#include "platform/host/IniFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/host/HostSystem.h"

namespace {

// Starts with a UTF-8 byte order mark and holds a repeated key, a repeated section, quoted spaces
// and a value that is no boolean, so one text covers the odd cases.
const char kIni[] =
    "\xEF\xBB\xBF; debug switches\n"
    "[Layers]\n"
    "ShowHiddenColumns = 1\n"
    "ShowNaturalKey=yes\n"
    "ShowAcceptDate=FALSE\n"
    "ShowBudgetRef=может быть\n"
    "SenderSaveXML=  0  \n"
    "InterfaceProperties= x \n"
    "GatherAllErrors=\n"
    "Level=12\n"
    "Quoted=\"  с пробелами  \"\n"
    "showhiddencolumns=0\n"
    "# comment=1\n"
    "[layers]\n"
    "Workplace=true\n"
    "[Другое]\n"
    "Ключ=Значение\n";

TEST(IniFileTest, ReadsBooleansSwitchesAndTextsByTheirRules) {
  auto ini = TIniFile::FromText(kIni);
  // ShowBudgetRef holds no boolean, so it is read with both defaults and must give back whichever
  // was passed.
  struct BoolCase {
    const char* key;
    bool def;
    bool expected;
  } bools[] = {{"ShowHiddenColumns", false, true}, {"SHOWNATURALKEY", false, true},
               {"ShowAcceptDate", true, false},    {"ShowBudgetRef", true, true},
               {"ShowBudgetRef", false, false},    {"Absent", true, true},
               {"Workplace", false, true}};
  for (auto& c : bools)
    EXPECT_EQ(ini->ReadBool(kIniLayersSection, c.key, c.def), c.expected) << c.key;

  struct SwitchCase {
    const char* key;
    bool on;
  } switches[] = {{"SenderSaveXML", false},
                  {"InterfaceProperties", true},
                  {"GatherAllErrors", false},
                  {"Absent", false},
                  {"ShowAcceptDate", true}};
  // A switch is on for text other than 0 or nothing, so even FALSE turns it on.
  for (auto& c : switches) EXPECT_EQ(ini->ReadSwitch("LAYERS", c.key), c.on) << c.key;

  EXPECT_EQ(ini->ReadInteger("Layers", "Level", 0), 12);
  EXPECT_EQ(ini->ReadInteger("Layers", "ShowNaturalKey", -1), -1);
  EXPECT_EQ(ini->ReadString("Layers", "Quoted", ""), "  с пробелами  ");
  EXPECT_EQ(ini->ReadString("другое", "ключ", ""), "Значение");
  EXPECT_FALSE(ini->ValueExists("Layers", "# comment"));
  EXPECT_TRUE(ini->SectionExists("ДРУГОЕ"));
  // Both Layers sections count as one: nine distinct keys in the first and Workplace in the
  // second.
  EXPECT_EQ(ini->ReadSection("Layers").size(), 10u) << "the first of repeated keys wins";
}

TEST(IniFileTest, TheExeIniFileComesFromTheEnvironmentOrBesideTheProgram) {
  auto path =
      std::filesystem::temp_directory_path() / ("quillon-ini-" + std::to_string(getpid()) + ".ini");
  { std::ofstream(path) << "[Layers]\nShowRVersion=1\n"; }
  setenv("QUILLON_INI", path.c_str(), 1);
  auto ini = Uhostsystem::OpenExeIniFile();
  ASSERT_TRUE(ini);
  EXPECT_TRUE(ini->ReadBool("Layers", "ShowRVersion", false));
  // QUILLON_INI still names the file, so the next open meets a missing one.
  std::filesystem::remove(path);

  auto missing = Uhostsystem::OpenExeIniFile();
  ASSERT_TRUE(missing) << "a missing file gives an ini object without values";
  EXPECT_FALSE(missing->SectionExists("Layers"));

  unsetenv("QUILLON_INI");
  std::string beside = Uhostsystem::ExeIniFileName();
  EXPECT_TRUE(beside.ends_with("host_tests.ini")) << beside;
}

}  // namespace
