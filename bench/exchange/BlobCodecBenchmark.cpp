// The blob text codec over 50 MB of random bytes: encoding from a stream (two readings in blocks,
// one table look-up a byte) and decoding the text, against hand-written loops doing the same two
// passes over the same bytes. Prints the ratios.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>

#include "bench/support/RatioReporter.h"
#include "exchange/document/BlobTextCodec.h"

namespace {

// Times both directions of the blob text codec, each against a plain loop. The random bytes, their
// text and the character table are built once, on first use, and shared: both encoders take the
// same bytes, and both decoders take the text the codec made of them. After the runs, main looks
// up the collected times by benchmark name and divides each codec time by its baseline.
constexpr size_t kBytes = 50 << 20;

const std::string& Bytes() {
  static const std::string bytes = [] {
    std::mt19937_64 random(42);
    std::string b(kBytes, '\0');
    for (size_t i = 0; i < b.size(); i += 8) {
      const uint64_t r = random();
      // One 64-bit draw fills eight bytes, lowest first; the bound on i + k matters only when the
      // size is not a multiple of 8.
      for (size_t k = 0; k < 8 && i + k < b.size(); ++k) b[i + k] = static_cast<char>(r >> (8 * k));
    }
    return b;
  }();
  return bytes;
}

const std::string& Text() {
  static const std::string text = Ublobtextcodec::EncodeBytesToText(Bytes());
  return text;
}

// The same alphabet, as a plain table of UTF-8 sequences.
struct TTable {
  std::array<std::array<char, 2>, 128> bytes{};
  std::array<uint8_t, 128> length{};
  // Indexed by the byte itself for ASCII and by lead << 8 | trail for two bytes; a lead byte is at
  // least 0xC0, so the two ranges cannot meet.
  std::array<uint8_t, 65536> code{};  // the code of a character's one or two UTF-8 bytes
  TTable() {
    // Characters outside the alphabet decode as 127, the code of '.'.
    code.fill(127);
    for (int c = 0; c < 128; ++c) {
      char32_t cp = c < 10     ? U'0' + c
                    : c < 36   ? U'A' + (c - 10)
                    : c < 62   ? U'a' + (c - 36)
                    : c < 94   ? U'А' + (c - 62)
                    : c < 126  ? U'а' + (c - 94)
                    : c == 126 ? U'_'
                               : U'.';
      if (cp < 0x80) {
        bytes[c][0] = static_cast<char>(cp);
        length[c] = 1;
        code[static_cast<uint8_t>(cp)] = static_cast<uint8_t>(c);
      } else {
        // Two bytes are enough for these letters: code 62 is U+0410, stored as 0xD0 0x90, so
        // code[0xD090] is 62.
        bytes[c][0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[c][1] = static_cast<char>(0x80 | (cp & 0x3F));
        length[c] = 2;
        code[(static_cast<uint8_t>(bytes[c][0]) << 8) | static_cast<uint8_t>(bytes[c][1])] =
            static_cast<uint8_t>(c);
      }
    }
  }
};
const TTable& Table() {
  static const TTable table;
  return table;
}

void BM_Encode(benchmark::State& state) {
  Ref<IStream> stream(MakeRef<TMemoryStream>(Bytes()));
  for (auto _ : state) benchmark::DoNotOptimize(Ublobtextcodec::EncodeStreamToText(stream));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Baseline_Encode(benchmark::State& state) {
  const std::string& bytes = Bytes();
  const TTable& table = Table();
  for (auto _ : state) {
    size_t high = 0;
    for (unsigned char b : bytes) high += b >> 7;
    // The commoner top bit becomes the default and goes unmarked; a tie leaves the default clear.
    const bool defaultHigh = high > bytes.size() - high;
    std::string text;
    // A byte needs at most three (a mark and a two-byte letter), so four also covers the leading
    // ':' and the string does not regrow.
    text.reserve(bytes.size() * 4);
    if (defaultHigh) text += ':';
    for (unsigned char b : bytes) {
      // 0xBE becomes '!' and the letter of code 62 when the default is clear, and the letter alone
      // when it is set.
      if (((b & 0x80) != 0) != defaultHigh) text += '!';
      text.append(table.bytes[b & 0x7F].data(), table.length[b & 0x7F]);
    }
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Baseline_Encode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Ublobtextcodec::DecodeTextToBytes(Text()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_Baseline_Decode(benchmark::State& state) {
  const std::string& text = Text();
  const TTable& table = Table();
  for (auto _ : state) {
    const bool defaultHigh = !text.empty() && text[0] == ':';
    size_t characters = 0, marks = 0;
    for (size_t i = defaultHigh; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      // UTF-8 continuation bytes are skipped, so a two-byte letter counts once.
      if ((c & 0xC0) != 0x80) ++characters;
      marks += c == '!';
    }
    std::string bytes;
    // Marks are characters that yield no byte, hence the subtraction.
    bytes.reserve(characters - marks);
    unsigned char bit = defaultHigh ? 0x80 : 0;
    // Relies on the encoder's form: a character follows each '!', and a trail byte follows each
    // lead byte.
    for (size_t i = defaultHigh; i < text.size();) {
      unsigned char mark = 0;
      if (text[i] == '!') {
        mark = 0x80;
        ++i;
      }
      const auto c = static_cast<unsigned char>(text[i]);
      unsigned code;
      if (c < 0x80) {
        code = table.code[c];
        ++i;
      } else {
        code = table.code[(c << 8) | static_cast<unsigned char>(text[i + 1])];
        i += 2;
      }
      // The mark flips the default bit for this byte alone: after a leading ':', "!0" gives 0x00
      // and an unmarked '0' gives 0x80.
      bytes += static_cast<char>((bit ^ mark) | code);
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_Baseline_Decode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ours, const char* baseline) {
    auto a = reporter.times.find(ours), b = reporter.times.find(baseline);
    // A ratio needs both times, so a run filtered to one of the pair prints nothing for it.
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
      std::printf("ratio %s / %s = %.2f (aim: at most 1.50)\n", ours, baseline,
                  a->second / b->second);
  };
  ratio("BM_Encode", "BM_Baseline_Encode");
  ratio("BM_Decode", "BM_Baseline_Decode");
  benchmark::Shutdown();
  return 0;
}
