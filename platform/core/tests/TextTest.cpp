/*
 * Pins down the UTF-8 text functions: decoding and positions counted in characters, case folding
 * and comparison, Windows-1251 conversion, and the formatting, splitting, quoting and number
 * rules. Most tests walk a table of inputs and expected results. The case functions are also
 * compared with independent oracles, namely std::tolower, the ICU library and a fold done one
 * character at a time, because shortcuts for ASCII and Cyrillic must give the same answers as the
 * general path. A byte that is not valid UTF-8 is treated as a character of its own throughout, so
 * texts holding such bytes can still be counted, compared and rebuilt.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/core/VisibleText.h"

#include <unicode/uchar.h>

namespace {

using Strings = std::vector<std::string>;

//! A character encoded.
std::string EncodedChar(char32_t c) {
  std::string out;
  Text::AppendChar(out, c);
  return out;
}

TEST(TextCharacters, LengthCountsCharactersNotBytes) {
  struct Case {
    std::string text;
    size_t chars;
  };
  // A byte that starts no complete valid sequence counts as one character, so the cut "\xE2\x82"
  // and the overlong "\xC0\xAF" both give 2. The literal "\xFF" is closed before "a" because a hex
  // escape would take that letter as another digit.
  const Case cases[] = {{"", 0},
                        {"abc", 3},
                        {"Слои", 4},
                        {"ЁёЙй", 4},
                        {"a€b", 3},
                        {"😀x", 2},
                        {"\xFF"
                         "a",
                         2},
                        {"\xD0", 1},
                        {"\xE2\x82", 2},
                        {"\xC0\xAF", 2}};
  for (const Case& c : cases) EXPECT_EQ(Text::Length(c.text), c.chars) << c.text;
}

TEST(TextCharacters, InvalidBytesSurviveDecodingAndEncoding) {
  const std::string bad = "a\xFF\xD0\xE2\x82z";
  std::string rebuilt;
  // NextChar moves i past what it has read, and AppendChar must turn the value for an invalid byte
  // back into that same byte, or the rebuilt text would differ.
  size_t i = 0;
  while (i < bad.size()) Text::AppendChar(rebuilt, Text::NextChar(bad, i));
  EXPECT_EQ(rebuilt, bad);
  EXPECT_FALSE(Text::IsValidUtf8(bad));
  EXPECT_FALSE(Text::IsValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(Text::IsValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_TRUE(Text::IsValidUtf8("Платформа 😀"));
}

TEST(TextCharacters, VisibleTextShowsControlsAsEscapesAndKeepsTheRest) {
  struct Case {
    std::string text, shown;
  } cases[] = {{"отчёт 2025.pdf", "отчёт 2025.pdf"},
               {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
               // A terminal's colour and title sequences, and a cleared screen.
               {"\x1b[31mкрасный\x1b[0m", "\\x1b[31mкрасный\\x1b[0m"},
               {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
               {std::string("a\0b", 3), "a\\x00b"},
               {"del\x7f", "del\\x7f"},
               // C1 controls (the 8-bit CSI) and the line separators are not printed either.
               {"\xC2\x9B"
                "2J",
                "\\u009b2J"},
               {"x\xE2\x80\xA8y", "x\\u2028y"},
               // Bytes that are not UTF-8.
               {"a\xFF"
                "b\xD0",
                "a\\xffb\\xd0"},
               {"Платформа 😀 \\ путь", "Платформа 😀 \\ путь"},
               {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(Text::VisibleText(c.text), c.shown) << c.shown;
}

TEST(TextCharacters, CopyIsOneBasedAndClamped) {
  struct Case {
    std::string text;
    long long index, count;
    std::string expected;
  };
  // An index below 1 is moved to 1 without shortening the count: index 0 with count 2 gives "Пл",
  // not "П". A count that runs past the end gives what there is, and a count of zero or less gives
  // an empty text.
  const Case cases[] = {
      {"Платформа", 1, 5, "Платф"},
      {"Платформа", 6, 100, "орма"},
      {"Платформа", 0, 2, "Пл"},
      {"Платформа", -3, 1, "П"},
      {"Платформа", 10, 1, ""},
      {"Платформа", 3, 0, ""},
      {"Платформа", 3, -1, ""},
      {"abc", 2, 1, "b"},
      {"", 1, 1, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text::Copy(c.text, c.index, c.count), c.expected)
        << c.text << " " << c.index << " " << c.count;
  EXPECT_EQ(Text::CopyFrom("Слои.Поля", 6), "Поля");
  // Two Cyrillic letters take two bytes each, hence 4; a character count beyond the end stops at
  // the byte length, 8.
  EXPECT_EQ(Text::ByteOffset("Слои", 2), 4u);
  EXPECT_EQ(Text::ByteOffset("Слои", 10), 8u);
}

TEST(TextCharacters, PosCountsCharacters) {
  struct Case {
    std::string sub, text;
    long long offset, expected;
  };
  // The offset is the first position tried, and the result still counts from the start of the
  // text: "о" is found at 3 from offset 3 and at 7 from offset 4. Zero stands for not found, and
  // also for an empty search text or an offset below 1.
  const Case cases[] = {
      {".", "Слои.Поля", 1, 5}, {"Поля", "Слои.Поля", 1, 6}, {"о", "Слои.Поля", 3, 3},
      {"о", "Слои.Поля", 4, 7}, {"x", "Слои", 1, 0},         {"", "Слои", 1, 0},
      {"и", "Слои", 5, 0},      {"a", "ab", 0, 0},           {"b", "ab", 2, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text::Pos(c.sub, c.text, c.offset), c.expected) << c.sub << " in " << c.text;
  EXPECT_EQ(Text::PosText("поля", "СЛОИ.ПОЛЯ"), 6);
  EXPECT_EQ(Text::PosText("ё", "ЕЁ"), 2);
}

TEST(TextCase, UpperAndLowerCoverCyrillicWithYoAndLatin) {
  struct Case {
    std::string lower, upper;
  };
  // The letters ё and Ё lie outside the contiguous Cyrillic ranges а to я and А to Я, so they need
  // a mapping of their own; ґ, є, і and ї do too.
  const Case cases[] = {
      {"платформа.слои", "ПЛАТФОРМА.СЛОИ"},
      {"ёлка", "ЁЛКА"},
      {"абвгдеёжзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
      {"abc_xyz 123", "ABC_XYZ 123"},
      {"ґєії", "ҐЄІЇ"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text::UpperCase(c.lower), c.upper);
    EXPECT_EQ(Text::LowerCase(c.upper), c.lower);
  }
  EXPECT_EQ(Text::UpperCase("a\xFFб"), "A\xFFБ");  // invalid bytes kept as they are
}

TEST(TextCase, SameTextIgnoresCaseOfCyrillicAndLatin) {
  struct Case {
    std::string a, b;
    bool same;
  };
  // Folding joins letter cases but not different letters: ё stays apart from е, and й from и.
  const Case cases[] = {
      {"ПЛАТФОРМА.Слои", "платформа.слои", true},
      {"Ёж", "ёЖ", true},
      {"Еж", "Ёж", false},
      {"Layers.ID", "LAYERS.id", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"", "", true},
      {"Слой1", "СЛОЙ1", true},
      {"Слой", "Слои", false},
      {"a_b", "A_B", true},
      {"@", "`", false},  // neighbours of the ASCII letters are not letters
      {"[", "{", false},
      {"\xFF", "\xFE", false},
      {"K", "\xE2\x84\xAA", true},  // the Kelvin sign folds to k
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text::SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(Text::CompareText(c.a, c.b) == 0, c.same) << c.a << " / " << c.b;
    EXPECT_EQ(Text::FoldCase(c.a) == Text::FoldCase(c.b), c.same) << c.a << " / " << c.b;
    // This asks for different hashes on unequal rows, which is more than a hash promises in
    // general. A new row with unlike texts that happened to collide would fail here without any
    // error in the comparison.
    EXPECT_EQ(Text::FoldedHash(c.a) == Text::FoldedHash(c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(TextCase, SameTextAgreesWithTheAsciiFoldForEveryBytePair) {
  // Nine bytes: the word-at-a-time path and the byte tail both see each pair.
  for (int x = 0; x < 128; ++x)
    for (int y = 0; y < 128; ++y) {
      const std::string a(9, static_cast<char>(x)), b(9, static_cast<char>(y));
      // Equality must hold for letters alone: '@' and '`' differ by 0x20 just as 'A' and 'a' do,
      // yet tolower leaves both as they are.
      const bool expected = std::tolower(x) == std::tolower(y);
      ASSERT_EQ(Text::SameText(a, b), expected) << x << " " << y;
      ASSERT_EQ(Text::CompareText(a, b) == 0, expected) << x << " " << y;
    }
  EXPECT_TRUE(Text::SameText("ABCDEFGHIJKLMNOPQRSTUVWXYZ.Слой", "abcdefghijklmnopqrstuvwxyz.СЛОЙ"));
  // The ASCII parts differ in case alone, so the answer depends on carrying on correctly to the
  // last Cyrillic letter, й against и.
  EXPECT_FALSE(Text::SameText("abcdefgh_Слой", "ABCDEFGH_Слои"));
  EXPECT_FALSE(Text::SameText("abcdefghij", "abcdefghi"));
}

TEST(TextCase, CyrillicFoldsToTheKeysTheUnicodeLibraryGives) {
  // Basic Cyrillic folds without the library: every character of the block (and its
  // neighbours) must get the key the library would give.
  for (char32_t c = 0x3F0; c < 0x470; ++c) {
    // The key is the upper case of the folded character. Folding first brings variants together,
    // as with the Kelvin sign, which becomes k and then K.
    const auto key = static_cast<char32_t>(u_toupper(u_foldCase(static_cast<UChar32>(c), 0)));
    ASSERT_EQ(Text::FoldCase(EncodedChar(c)), EncodedChar(key))
        << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(Text::FoldedHash(EncodedChar(c)), Text::FoldedHash(EncodedChar(key)))
        << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(TextCase, UpperAndLowerCaseAgreeWithTheUnicodeLibraryOverThePlane) {
  // The Russian block is mapped without the library: every character of the plane (and the
  // block's neighbours above all) must map as the library maps it, and fold to the key it gives.
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    // Surrogates are halves of UTF-16 pairs and not characters, so they have no valid UTF-8 form
    // to test.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // An ASCII letter before and a Russian letter after make the mapping pass between its
    // different ranges within one text.
    const std::string text = "a" + EncodedChar(c) + "Б";
    // The oracle maps one character to one character, so ß must stay ß here and not become SS.
    ASSERT_EQ(Text::UpperCase(text),
              "A" + EncodedChar(static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)))) + "Б")
        << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(Text::LowerCase(text),
              "a" + EncodedChar(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)))) + "б")
        << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(Text::FoldCase(text), "A" +
                                        EncodedChar(static_cast<char32_t>(u_toupper(u_foldCase(
                                            static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)))) +
                                        "Б")
        << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(TextCase, CompareTextOrdersAndIsAntisymmetric) {
  struct Case {
    std::string a, b;
    int expected;
  };
  // The order follows the upper-case keys: "_" (0x5F) comes after "a" because that compares as "A"
  // (0x41); with lower-case keys (0x61) it would come before. A text that is a prefix of the other
  // comes first, and Latin sorts before Cyrillic.
  const Case cases[] = {
      {"a", "B", -1}, {"B", "a", 1}, {"abc", "ABCD", -1}, {"Б", "а", 1},
      {"а", "Б", -1}, {"_", "a", 1}, {"Я", "я", 0},       {"ab", "aБ", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text::CompareText(c.a, c.b), c.expected) << c.a << " / " << c.b;
    // Swapping the arguments must flip the sign exactly, so the result has to be -1, 0 or 1 and
    // not just some negative or positive number.
    EXPECT_EQ(Text::CompareText(c.b, c.a), -c.expected) << c.b << " / " << c.a;
  }
  // The class library's CompareText folds ASCII only.
  EXPECT_EQ(Text::CompareTextAscii("abc", "ABC"), 0);
  // The same pair gives 0 in CompareText; with the ASCII fold the two Cyrillic letters stay
  // different.
  EXPECT_NE(Text::CompareTextAscii("я", "Я"), 0);
  EXPECT_EQ(Text::CompareStr("a", "b"), -1);
  // Plain code order puts "B" (0x42) before "a" (0x61), the opposite of what CompareText gives for
  // this pair.
  EXPECT_EQ(Text::CompareStr("B", "a"), -1);
  EXPECT_EQ(Text::CompareStr("я", "я"), 0);
}

TEST(TextCase, ComparisonsAgreeWithTheFoldedCharactersOfTextsWithSharedPrefixes) {
  // Texts made of the same pieces share long prefixes and differ in one piece: a case variant,
  // a piece of another length, an invalid or cut sequence. The oracle compares the texts'
  // characters folded one at a time.
  const Strings pieces = {
      "a",       "A",        "k",    "K", "\xE2\x84\xAA",  // the Kelvin sign folds to k
      "ж",       "Ж",        "ё",    "Ё", "е",
      "$Layer.", "Слой",     "СЛОЙ",
      "\xD0",  // a lead byte cut short
      "\x90",  // a continuation byte alone
      "\xFF",    "\xE2\x84", "_"};
  // Cuts the text into characters with NextChar and folds each one alone, so no shortcut over
  // longer runs can influence the keys. An invalid byte passes through as a character of its own.
  auto folded = [](const std::string& s) {
    std::vector<char32_t> keys;
    for (size_t at = 0; at < s.size();) {
      const size_t start = at;
      Text::NextChar(s, at);
      const std::string key = Text::FoldCase(s.substr(start, at - start));
      for (size_t k = 0; k < key.size();) keys.push_back(Text::NextChar(key, k));
    }
    return keys;
  };
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(20261217);
  auto text = [&](int length) {
    std::string s;
    // Neighbouring pieces can join into a new character: "\xD0" followed by "\x90" is the letter
    // А. A boundary between prefix and tail may thus fall inside a character.
    for (int i = 0; i < length; ++i) s += pieces[random() % pieces.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string prefix = text(static_cast<int>(random() % 4));
    const std::string a = prefix + text(static_cast<int>(random() % 3));
    // Odd rounds give b a tail of its own after the shared prefix; even rounds make it the upper
    // case of a, so equal texts come up often and not just by chance.
    const std::string b =
        round % 2 ? prefix + text(static_cast<int>(random() % 3)) : Text::UpperCase(a);
    const std::vector<char32_t> ka = folded(a), kb = folded(b);
    // Vectors compare element by element, and a shorter one that is a prefix of the other comes
    // first, which is the order asked of CompareText.
    const int expected = ka < kb ? -1 : kb < ka ? 1 : 0;
    ASSERT_EQ(Text::SameText(a, b), expected == 0) << a << " / " << b;
    ASSERT_EQ(Text::CompareText(a, b), expected) << a << " / " << b;
    ASSERT_EQ(Text::CompareText(b, a), -expected) << a << " / " << b;
  }
}

TEST(TextCase, PrefixSuffixAndIndexOf) {
  EXPECT_TRUE(Text::StartsText("платформа.", "ПЛАТФОРМА.Слои"));
  EXPECT_FALSE(Text::StartsText("платформа.слои.x", "ПЛАТФОРМА.Слои"));
  EXPECT_TRUE(Text::EndsText(".СЛОИ", "Платформа.слои"));
  // A suffix longer than the text must give false rather than be read from before its start.
  EXPECT_FALSE(Text::EndsText("Слои", "и"));
  const Strings items = {"Код", "Наименование", "ID"};
  // Positions in the list count from 0, unlike those in a text, and -1 means not found.
  EXPECT_EQ(Text::IndexOfText("НАИМЕНОВАНИЕ", items), 1);
  EXPECT_EQ(Text::IndexOfText("id", items), 2);
  EXPECT_EQ(Text::IndexOfText("Имя", items), -1);
}

TEST(TextLocale, RussianCollation) {
  // Flags < 0: ordinal or the ASCII-only fold.
  EXPECT_EQ(Text::CompareTextLocale("abc", "ABC", -1), 0);
  // Flag -1 folds ASCII case, while -2 compares the texts as they are.
  EXPECT_NE(Text::CompareTextLocale("abc", "ABC", -2), 0);
  // Flags ≥ 0: alphabetical order of the Russian collation, Ё right after Е.
  EXPECT_EQ(Text::CompareTextLocale("ёж", "жук", 0), -1);
  // Here ё ranks with е and the second letters decide, ж before л. By code point the answer turns
  // round, as the next line shows, since ё (U+0451) lies above е (U+0435).
  EXPECT_EQ(Text::CompareTextLocale("ёж", "ель", 0), -1);
  EXPECT_EQ(Text::CompareStr("ёж", "ель"), 1);
  EXPECT_EQ(Text::CompareTextLocale("Я", "а", 1), 1);
  EXPECT_EQ(Text::CompareTextLocale("ПЛАТФОРМА", "платформа", 1), 0);
  // Flag 0 tells letter cases apart, while flag 1 on the line before ignores them.
  EXPECT_NE(Text::CompareTextLocale("ПЛАТФОРМА", "платформа", 0), 0);
  EXPECT_TRUE(Text::SameTextLocale("Платформа.Слои", "ПЛАТФОРМА.СЛОИ"));
  EXPECT_FALSE(Text::SameTextLocale("Слои", "Слой"));
  EXPECT_NE(Text::CompareStrLocale("а", "А"), 0);
  EXPECT_EQ(Text::IndexOfTextLocale("СЛОИ", {"Поля", "слои"}), 1);
  // Windows-1251 codes: 'ё' (0xB8) sorts before 'а' (0xE0), unlike its code point.
  EXPECT_EQ(Text::CompareStrCp1251("ё", "а"), -1);
  EXPECT_EQ(Text::CompareStr("ё", "а"), 1);
}

TEST(TextCp1251, EveryDefinedCodeRoundTrips) {
  // Starts at 1, leaving out NUL. The bytes from 0x80 up become negative where char is signed, so
  // the conversion must take them as unsigned codes.
  for (int code = 1; code < 256; ++code) {
    if (code == 0x98) continue;  // the one code Windows-1251 leaves undefined
    const std::string one(1, static_cast<char>(code));
    const std::string utf8 = Text::Cp1251ToUtf8(one);
    EXPECT_TRUE(Text::IsValidUtf8(utf8)) << code;
    EXPECT_EQ(Text::Utf8ToCp1251(utf8), one) << code;
  }
  EXPECT_EQ(Text::Cp1251ToUtf8("\xC0\xE0\xA8\xB8"), "АаЁё");
  EXPECT_EQ(Text::Utf8ToCp1251("Слои №1 — «ё»"),
            "\xD1\xEB\xEE\xE8 \xB9"
            "1 \x97 \xAB\xB8\xBB");
  EXPECT_EQ(Text::Utf8ToCp1251(""), "");
}

TEST(TextCp1251, UnrepresentableCharacterIsAnErrorUnlessReplacing) {
  EXPECT_EQ(Text::Utf8ToCp1251("Слой € ok"), "\xD1\xEB\xEE\xE9 \x88 ok");  // € is 0x88
  EXPECT_EQ(Text::Cp1251ToUtf8("\x88"), "€");
  struct Case {
    std::string utf8, replaced;
  };
  // One question mark stands for one character: the four bytes of 😀 give a single mark, while the
  // two bytes of a cut sequence are two invalid characters and give two.
  const Case cases[] = {
      {"a😀b", "a?b"}, {"Ω", "?"}, {"ä", "?"}, {"x\xFFy", "x?y"}, {"\xE2\x82", "??"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(Text::Utf8ToCp1251(c.utf8), EEncodingError) << c.utf8;
    EXPECT_EQ(Text::Utf8ToCp1251(c.utf8, true), c.replaced) << c.utf8;
  }
  try {
    Text::Utf8ToCp1251("Сл😀");
    FAIL();
  } catch (const EEncodingError& e) {
    // The message names the code point and the character position from 1: 😀 is third after С and
    // л, though its first byte is the fifth.
    EXPECT_NE(std::string(e.what()).find("U+1F600"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("позиции 3"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Text::Cp1251ToUtf8("a\x98z"), EEncodingError);
  // Decoding with replacement puts U+FFFD, the three bytes EF BF BD, in place of the undefined
  // code.
  EXPECT_EQ(Text::Cp1251ToUtf8("a\x98z", true), "a\xEF\xBF\xBDz");
}

TEST(TextTrim, BlanksAndControlCharacters) {
  EXPECT_EQ(Text::Trim(" \t Слои \r\n"), "Слои");
  EXPECT_EQ(Text::TrimLeft("  a "), "a ");
  // Control characters count as blanks, so the byte 0x01 is cut off together with the space before
  // it.
  EXPECT_EQ(Text::TrimRight("  a \x01"), "  a");
  EXPECT_EQ(Text::Trim("   "), "");
}

TEST(TextReplace, ExactAndIgnoringCase) {
  struct Case {
    std::string text, from, to;
    bool all, ignoreCase;
    std::string expected;
  };
  // When case is ignored, a match may differ in byte length from the search text: the three-byte
  // Kelvin sign finds the one-byte K, and the other way round. The length to skip must therefore
  // come from the text. An empty search text changes nothing.
  const Case cases[] = {
      {"a.b.c", ".", "::", true, false, "a::b::c"},
      {"a.b.c", ".", "::", false, false, "a::b.c"},
      {"Слой СЛОЙ слой", "слой", "x", true, true, "x x x"},
      {"Слой СЛОЙ слой", "слой", "x", false, true, "x СЛОЙ слой"},
      {"Слой СЛОЙ слой", "слой", "x", true, false, "Слой СЛОЙ x"},
      {"aKb", "\xE2\x84\xAA", "-", true, true, "a-b"},
      {"\xE2\x84\xAA"
       "ёK",
       "k", "#", true, true, "#ё#"},
      {"abc", "", "x", true, true, "abc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text::StringReplace(c.text, c.from, c.to, c.all, c.ignoreCase), c.expected) << c.text;
}

TEST(TextFormat, FormsTheSystemUses) {
  struct Case {
    std::string format;
    std::vector<Variant> args;
    std::string expected;
  };
  // Arguments without a number follow the last one used, so "%1:s %s %0:s" takes b, c, a. Width
  // and precision of %s count characters: "ёж" in width 4 gets two spaces though it already has
  // four bytes. Exact halves round away from zero, so 2.5 gives 3 and -0.0625 gives -0,063. %x and
  // %u show the int -1 as 32 bits, and %n groups thousands with U+00A0.
  const Case cases[] = {
      {"(%s) %s (%s)", {"a", "and", "b"}, "(a) and (b)"},
      {";keys=%s;%s", {"ID", "x=y"}, ";keys=ID;x=y"},
      {"lb%d on (lb%d.ID)", {3, 3}, "lb3 on (lb3.ID)"},
      {".Уровень%.2d", {7}, ".Уровень07"},
      {".Уровень%.2d", {12}, ".Уровень12"},
      {"%.3d", {-5}, "-005"},
      {"(%0:s=\"%1:s\") AND (%0:s is NOT NULL)",
       {"PARENT", "01"},
       "(PARENT=\"01\") AND (PARENT is NOT NULL)"},
      {"%1:s %s %0:s", {"a", "b", "c"}, "b c a"},
      {"((%s - %f) > -%s)", {"SUM", 12.5, "0,005"}, "((SUM - 12,50) > -0,005)"},
      {"%.3f", {-0.0625}, "-0,063"},
      {"%.1f", {0.25}, "0,3"},
      {"%.2f", {1.005}, "1,00"},  // binary 1.005 lies below the half
      {"%.0f", {2.5}, "3"},
      {"%f", {7}, "7,00"},
      {"%d%%", {50}, "50%"},
      {"[%5s]", {"ab"}, "[   ab]"},
      {"[%-5s]", {"ab"}, "[ab   ]"},
      {"[%4s]", {"ёж"}, "[  ёж]"},
      {"[%.2s]", {"Слои"}, "[Сл]"},
      {"[%*d]", {4, 7}, "[   7]"},
      {"%x", {255}, "FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%u", {-1}, "4294967295"},
      {"%d", {static_cast<long long>(-9223372036854775807LL - 1)}, "-9223372036854775808"},
      {"%e", {1234.5}, "1,23450000000000E+003"},
      {"%g", {0.5}, "0,5"},
      {"%g", {1e20}, "1E20"},
      {"%n",
       {1234567.891},
       "1\xC2\xA0"
       "234\xC2\xA0"
       "567,89"},
      {"%s", {Variant::Null()}, ""},
      {"no args", {}, "no args"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text::Format(c.format, c.args), c.expected) << c.format;
  EXPECT_EQ(Text::Format("%s=%d", {"a", 1}), "a=1");
}

TEST(TextFormat, MissingOrUnfitArgumentsRaise) {
  struct Case {
    std::string format;
    std::vector<Variant> args;
  };
  // Types are not converted to fit: %d refuses the text "5" and the fraction 1.5. An argument
  // number past the list, an unknown letter and a format that ends early raise as well.
  const Case cases[] = {
      {"%s %s", {"a"}}, {"%d", {"5"}}, {"%d", {1.5}},   {"%f", {"x"}},
      {"%", {}},        {"%q", {1}},   {"%2:s", {"a"}}, {"%.", {1}},
  };
  for (const Case& c : cases)
    EXPECT_THROW(Text::Format(c.format, c.args), EBaseException) << c.format;
}

TEST(TextCommaText, SplitByTheClassLibraryRules) {
  struct Case {
    std::string text;
    Strings items;
  };
  // Blanks outside quotes separate items as commas do, but blanks around a comma add none. A comma
  // at the end leaves an empty item after it. An empty text gives no items, while a quoted empty
  // text gives one, and an unclosed quote runs to the end.
  const Case cases[] = {
      {"a,\"b,c\" d", {"a", "b,c", "d"}},
      {"a,b,c", {"a", "b", "c"}},
      {"  a , b ", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"a b", {"a", "b"}},
      {"\"\"", {""}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"open", {"open"}},
      {"Имя=Значение,\"Папка=Мои документы\"", {"Имя=Значение", "Папка=Мои документы"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Text::CommaTextSplit(c.text), c.items) << c.text;
}

TEST(TextCommaText, JoinQuotesWhatSplitWouldBreakAndRoundTrips) {
  struct Case {
    Strings items;
    std::string text;
  };
  // A lone empty item is written as two quotes because an empty text would split into no items;
  // next to another item the comma is enough to show it.
  const Case cases[] = {
      {{"a", "b,c", "d"}, "a,\"b,c\",d"},
      {{"a b"}, "\"a b\""},
      {{""}, "\"\""},
      {{"a", ""}, "a,"},
      {{"", "a"}, ",a"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"Слои", "Поля"}, "Слои,Поля"},
      {{}, ""},
      // A NUL ends the text outside quotes: an item holding one is quoted, or what follows it
      // would be lost when the text is split again.
      {{std::string("a\0b", 3), "c"}, std::string("\"a\0b\",c", 7)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text::CommaTextJoin(c.items), c.text);
    EXPECT_EQ(Text::CommaTextSplit(Text::CommaTextJoin(c.items)), c.items) << c.text;
  }
  const Strings fromText = Text::CommaTextSplit("a,\"b,c\" d");
  // The text itself does not come back, since the blank before d becomes a comma, but the items
  // do.
  EXPECT_EQ(Text::CommaTextSplit(Text::CommaTextJoin(fromText)), fromText);
  EXPECT_EQ(Text::DelimitedTextSplit("a;'b;c'", ';', '\''), (Strings{"a", "b;c"}));
  EXPECT_EQ(Text::DelimitedTextJoin({"a", "b;c"}, ';', '\''), "a;'b;c'");
}

TEST(TextCommaText, NameValueItems) {
  std::string name, value;
  // The first "=" divides the item, so later ones belong to the value.
  EXPECT_TRUE(Text::SplitNameValue("Имя=a=b", name, value));
  EXPECT_EQ(name, "Имя");
  EXPECT_EQ(value, "a=b");
  // Without "=" the whole item becomes the name, and value must be cleared, as it still holds
  // "a=b" from the call above.
  EXPECT_FALSE(Text::SplitNameValue("Флаг", name, value));
  EXPECT_EQ(name, "Флаг");
  EXPECT_EQ(value, "");
  EXPECT_EQ(Text::ValueOfName({"A=1", "Имя=Слой"}, "ИМЯ"), "Слой");
  EXPECT_EQ(Text::ValueOfName({"A=1"}, "B"), "");
}

TEST(TextQuoting, QuoteDequoteAndExtract) {
  struct Case {
    std::string text, quoted;
  };
  // Inner quotes are doubled and an outer pair is added: two quotes become four, and with the pair
  // six.
  const Case cases[] = {{"abc", "'abc'"}, {"it's", "'it''s'"}, {"", "''"}, {"''", "''''''"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Text::QuotedStr(c.text), c.quoted);
    EXPECT_EQ(Text::DequotedStr(c.quoted), c.text);
  }
  EXPECT_EQ(Text::QuotedStr("a\"b", '"'), "\"a\"\"b\"");
  // Not quoted, or unterminated: the text stays as it is.
  EXPECT_EQ(Text::DequotedStr("abc"), "abc");
  EXPECT_EQ(Text::DequotedStr("'abc"), "'abc");
  // Reading stops at the closing quote, and the text behind it is dropped.
  EXPECT_EQ(Text::DequotedStr("'ab'cd"), "ab");
  std::string_view rest = "'a''b' tail";
  // The view is moved past the closing quote, so a caller can go on with what follows. If the text
  // does not begin with a quote, the result is empty and the view stays put.
  EXPECT_EQ(Text::ExtractQuotedStr(rest), "a'b");
  EXPECT_EQ(rest, " tail");
  rest = "plain";
  EXPECT_EQ(Text::ExtractQuotedStr(rest), "");
  EXPECT_EQ(rest, "plain");
}

TEST(TextNumbers, CommaOrPointAndErrors) {
  EXPECT_EQ(Text::StrToInt(" 42 "), 42);
  EXPECT_EQ(Text::StrToInt("-7"), -7);
  EXPECT_THROW(Text::StrToInt("4x"), EVariantConversion);
  EXPECT_THROW(Text::StrToInt(""), EVariantConversion);
  // The Def forms return the given default where the plain forms raise.
  EXPECT_EQ(Text::StrToIntDef("x", -1), -1);
  EXPECT_DOUBLE_EQ(Text::StrToFloat("1,5"), 1.5);
  EXPECT_DOUBLE_EQ(Text::StrToFloat("1.5"), 1.5);
  EXPECT_THROW(Text::StrToFloat("1,5,6"), EVariantConversion);
  EXPECT_DOUBLE_EQ(Text::StrToFloatDef("abc", 2.5), 2.5);
  EXPECT_EQ(Text::IntToStr(-123), "-123");
  EXPECT_EQ(FloatToStr(1.25), "1,25");
  // FloatToStr writes a decimal comma; this form writes a point.
  EXPECT_EQ(Text::FloatToStrPoint(1.25), "1.25");
  EXPECT_EQ(Text::FloatToStrPoint(-1e-20), "-1E-20");
}

// The number text against the C library's "%.15G" with the class library's comma and exponent form,
// over values of every magnitude, ties and random bit patterns.
TEST(TextTest, FloatToStrMatchesPrintfFormOverManyValues) {
  // Rebuilds the expected text from printf: the point becomes a comma, and the exponent loses its
  // plus sign and leading zeros, so "1E+16" becomes "1E16" and "1E-05" becomes "1E-5".
  auto expected = [](double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", v);
    std::string s = buf, mantissa = s.substr(0, s.find('E')), exponent;
    if (s.find('E') != std::string::npos) {
      std::string e = s.substr(s.find('E') + 1);
      bool negative = e[0] == '-';
      // Starts after the sign and stops before the last digit, so at least one digit of the
      // exponent stays.
      size_t i = 1;
      while (i + 1 < e.size() && e[i] == '0') ++i;
      exponent = "E" + std::string(negative ? "-" : "") + e.substr(i);
    }
    for (char& c : mantissa)
      if (c == '.') c = ',';
    return mantissa + exponent;
  };
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.1,
                                0.5,
                                2.5,
                                1e15,
                                1e16,
                                123456789012345.0,
                                1234567890123456.0,
                                1e-4,
                                1e-5,
                                1.5e-300,
                                1.7976931348623157e308,
                                5e-324,
                                33.333333333333336,
                                100.0 / 3.0,
                                0.30000000000000004};
  std::mt19937_64 random(20261213);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = random();
    double v;
    // Copying random bits into a double reaches the whole range of exponents, unlike random
    // numbers from an interval; infinities and NaNs that turn up are left out.
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    // Gives multiples of 0.001 from -1000 to 1000. The remainder is made signed before the
    // subtraction, which would otherwise wrap for values below 1000000.
    values.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) /
                     1000.0);
  }
  for (double v : values) ASSERT_EQ(FloatToStr(v), expected(v)) << v;
}

}  // namespace
