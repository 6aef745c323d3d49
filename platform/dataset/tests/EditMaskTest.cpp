/*
 * Table-driven checks of TEditMask: one test reads the parts of a parsed mask text, the other runs
 * raw input through display, storage and literal removal.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dataset/EditMask.h"

namespace {

TEST(EditMask, FieldsOfTheMaskText) {
  struct Case {
    std::string mask;
    bool saveLiterals;
    std::string blank;
    bool leadingBlanks;
    int dataCount;
  };
  // Parts left out take defaults: "99/99/9999" saves literals and uses "_" as blank. An escaped
  // semicolon is a literal, so 99\;99 counts four data characters.
  const Case cases[] = {
      {"!999;0;0", false, "0", true, 3},    {"!99.99.99;0", false, "_", true, 6},
      {"99/99/9999", true, "_", false, 8},  {"###.##.###.#", true, "_", false, 9},
      {"99\\;99;1; ", true, " ", false, 4}, {"", true, "_", false, 0},
  };
  for (const Case& c : cases) {
    TEditMask m(c.mask);
    EXPECT_EQ(m.SaveLiterals(), c.saveLiterals) << c.mask;
    EXPECT_EQ(m.Blank(), c.blank) << c.mask;
    EXPECT_EQ(m.LeadingBlanks(), c.leadingBlanks) << c.mask;
    EXPECT_EQ(m.DataCount(), c.dataCount) << c.mask;
  }
}

TEST(EditMask, FormatStripAndStore) {
  struct Case {
    std::string mask, raw, shown, stored;
  };
  // With a leading "!" short input fills from the right: "12" in !999 gives "012", while 999 gives
  // "12_". The stored text keeps the blanks.
  const Case cases[] = {
      {"!999;0;0", "1 2", "1 2", "1 2"},
      {"!999;0;0", "12", "012", "012"},
      {"999;0;_", "12", "12_", "12_"},
      {"!99.99.99;0;0", "010203", "01.02.03", "010203"},
      {"99/99/9999", "31/12/2024", "31/12/2024", "31/12/2024"},
      {"99/99/9999", "3112", "31/12/____", "31/12/____"},
      {"99.99", "1234567", "12.34", "12.34"},  // extra characters dropped
      {"", "abc", "abc", "abc"},
  };
  for (const Case& c : cases) {
    TEditMask m(c.mask);
    EXPECT_EQ(m.FormatText(c.raw), c.shown) << c.mask << " " << c.raw;
    EXPECT_EQ(m.StoredText(c.raw), c.stored) << c.mask << " " << c.raw;
  }
  EXPECT_EQ(TEditMask("!99.99.99;0;0").StripLiterals("01.02.03"), "010203");
  EXPECT_EQ(TEditMask("99\\;99").FormatText("1234"), "12;34");
}

}  // namespace
