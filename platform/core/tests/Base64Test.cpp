/*
 * Pins the Base64 encoder and decoder to fixed pairs and a round trip: what EncodeBytes writes
 * must come back from DecodeText byte for byte, and broken text must be refused with the output
 * emptied.
 */
#include "platform/core/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64Test, EncodesInOneLineWithPadding) {
  EXPECT_EQ(Ubase64::EncodeBytes(""), "");
  EXPECT_EQ(Ubase64::EncodeBytes("a"), "YQ==");
  EXPECT_EQ(Ubase64::EncodeBytes("ab"), "YWI=");
  EXPECT_EQ(Ubase64::EncodeBytes("abc"), "YWJj");
  // The explicit length 3 keeps the leading zero byte, at which the literal would otherwise end.
  EXPECT_EQ(Ubase64::EncodeBytes(std::string("\0\xff\xfe", 3)), "AP/+");
  // 60 bytes make 80 characters, long enough to show a line break if one were written.
  EXPECT_EQ(Ubase64::EncodeBytes(std::string(60, 'x')).find('\n'), std::string::npos);
}

TEST(Base64Test, DecodesWhatItWritesAndToleratesBlanksAndMissingPadding) {
  std::string bytes;
  // 31 and 256 share no factor, so the first 256 steps give every byte value once.
  for (int i = 0; i < 700; ++i) bytes += static_cast<char>(i * 31 % 256);
  std::string out;
  for (size_t size : {0u, 1u, 2u, 3u, 4u, 700u}) {
    ASSERT_TRUE(Ubase64::DecodeText(Ubase64::EncodeBytes(bytes.substr(0, size)), out));
    EXPECT_EQ(out, bytes.substr(0, size));
  }
  struct Case {
    const char* text;
    const char* bytes;
  };
  for (const Case& c : {Case{"YW\r\nJj\n", "abc"}, Case{" YQ== ", "a"}, Case{"YQ", "a"},
                        Case{"YWI", "ab"}, Case{"YWI=\t", "ab"}}) {
    ASSERT_TRUE(Ubase64::DecodeText(c.text, out)) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

TEST(Base64Test, RefusesBrokenText) {
  std::string out = "left over";
  for (const char* text : {"YW*j", "Y", "YWJjY", "YQ=x", "YQ===", "Y===", "YW==Jj", "YWJj="}) {
    EXPECT_FALSE(Ubase64::DecodeText(text, out)) << text;
    EXPECT_EQ(out, "") << text;
  }
}

}  // namespace
