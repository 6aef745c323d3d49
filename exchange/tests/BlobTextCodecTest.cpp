/*
 * Checks the codec that turns bytes into text and back: fixed pairs first, then odd input, random
 * bytes and streams. One text character carries the low seven bits of a byte. The high bit comes
 * from a default, which is 0 unless the text starts with ":", and a "!" goes before a byte that
 * differs from that default. The default follows the more frequent kind of byte, so the length of
 * a text can be computed from the two counts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "exchange/document/BlobTextCodec.h"

using namespace Ublobtextcodec;

namespace {

//! Characters of a UTF-8 text.
size_t Characters(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

TEST(BlobTextCodecTest, TableOfCases) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"abc", "где"},  // 97, 98, 99: no high bit
      {std::string("\x00\x09\x0a\x23\x24\x3d\x3e\x5d\x5e\x7d\x7e\x7f", 12), "09AZazАЯая_."},
      {std::string("\xe1\x61", 2), "!гг"},        // a tie: default 0, the high byte marked
      {std::string("\xe1\xe2\xe3", 3), ":где"},   // only high bytes: ":" and no marks
      {std::string("\xe1\xe2\x61", 3), ":гд!г"},  // more high bytes: the low one marked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodeBytesToText(c.bytes), c.text);
    EXPECT_EQ(DecodeTextToBytes(c.text), c.bytes);
  }
}

TEST(BlobTextCodecTest, DecodingIsLenientAndNeverReadsPastTheText) {
  EXPECT_EQ(DecodeTextToBytes(" гг"), DecodeTextToBytes("!гг"));  // a blank marks like "!"
  EXPECT_EQ(DecodeTextToBytes("г!"), "a");                        // a final mark ends the bytes
  EXPECT_EQ(DecodeTextToBytes(":"), "");
  EXPECT_EQ(DecodeTextToBytes("!"), "");
  EXPECT_EQ(DecodeTextToBytes("г?"), std::string("a\x7f", 2));  // outside the alphabet: 127
  EXPECT_EQ(DecodeTextToBytes("\xd0"), "\x7f");                 // a broken UTF-8 byte
  EXPECT_FALSE(DecodeTextToStream(""));
  EXPECT_FALSE(DecodeTextToStream("!"));
}

TEST(BlobTextCodecTest, RandomBytesComeBackAndTheTextHasTheLengthOfItsCounts) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 300; ++round) {
    std::uniform_int_distribution<int> size(0, 5000), bias(0, 255), byte(0, 255);
    std::string bytes(static_cast<size_t>(size(random)), '\0');
    // The threshold sets the share of high bytes for the whole round: 0 makes every byte low,
    // while 200 makes about four in five high. Both defaults of the codec are reached this way.
    const int threshold = bias(random);  // some values mostly high, some mostly low
    for (char& b : bytes) {
      const int value = byte(random);
      b = static_cast<char>(value < threshold ? (value | 0x80) : (value & 0x7F));
    }
    size_t high = 0;
    for (unsigned char b : bytes) high += b >> 7;
    const size_t low = bytes.size() - high;
    const std::string text = EncodeBytesToText(bytes);
    ASSERT_EQ(DecodeTextToBytes(text), bytes);
    // An empty value gives an empty text, on which front() below would be undefined.
    if (bytes.empty()) continue;
    // Each byte off the default costs two characters, and the ":" costs one. With 3 high and 1 low
    // byte that is 1 + 3 + 2 = 6; with 1 and 1 it is 2 + 1 = 3.
    ASSERT_EQ(Characters(text), high > low ? 1 + high + 2 * low : 2 * high + low);
    ASSERT_EQ(text.front() == ':', high > low);
  }
}

TEST(BlobTextCodecTest, StreamsAreReadFromTheStartAndDecodedIntoANewStream) {
  Ref<TMemoryStream> stream = MakeRef<TMemoryStream>(std::string("abc"));
  // Leaves the position at the end, so an encoder that read from the current position would get no
  // bytes.
  stream->Seek(0, STREAM_SEEK_END, nullptr);
  EXPECT_EQ(EncodeStreamToText(Ref<IStream>(stream)), "где");
  EXPECT_EQ(EncodeStreamToText(nullptr), "");
  Ref<IStream> decoded = DecodeTextToStream("где");
  ASSERT_TRUE(decoded);
  auto* memory = dynamic_cast<TMemoryStream*>(decoded.get());
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->Bytes(), "abc");
  EXPECT_EQ(memory->Position(), 0u);
}

//! A stream whose content grows after its first complete reading.
class TGrowingStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  // The first read that returns no bytes ends the first pass. Only then are four bytes appended
  // and the position put back, so that pass still sees 3 bytes and a later one finds 7. `read`
  // must not be null, as it is dereferenced here.
  HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
    const HRESULT result = TMemoryStream::Read(buffer, count, read);
    if (*read == 0 && !grown_) {
      grown_ = true;
      const uint64_t at = Position();
      Write("more", 4, nullptr);
      Seek(static_cast<int64_t>(at), STREAM_SEEK_SET, nullptr);
    }
    return result;
  }

 private:
  bool grown_ = false;
};

TEST(BlobTextCodecTest, AStreamThatChangesBetweenItsReadingsIsRefused) {
  Ref<TGrowingStream> stream = MakeRef<TGrowingStream>(std::string("abc"));
  try {
    EncodeStreamToText(Ref<IStream>(stream));
    FAIL() << "encoded";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Ошибка в расчетах размера");
  }
}

}  // namespace
