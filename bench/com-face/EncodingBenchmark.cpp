// Base64 of a 4 MB text by a script through the library "Encoding"
// ("Encoding.Кодировщик().КодироватьСтроку(t)": the bridge, the conversion to Windows-1251 and
// the codec's lines of 76 characters) against Python's own base64 of the same text's bytes
// ("base64.encodebytes(t.encode('cp1251'))", written in C), both in the same interpreter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "com-face/LayersMan.h"
#include "platform/host/ScriptExecutor.h"

namespace {

const std::string kText = "t = ('Сумма 2025 года: 1234567,89; ' * 150000)[:4000000]\n";

double Seconds(const std::string& text) {
  Variant args = Variant::ArrayOf({Variant(0)});
  const auto start = std::chrono::steady_clock::now();
  Variant result = Uscriptengine::RunText(text, "<бенчмарк>", args, armNormal, "", nullptr);
  const auto stop = std::chrono::steady_clock::now();
  // Both texts carry 4,000,000 bytes: 5,333,336 characters in lines of 76.
  if (result.AsInteger() < 5333336) std::fprintf(stderr, "wrong length %d\n", result.AsInteger());
  return std::chrono::duration<double>(stop - start).count();
}

const std::string kLibrary = kText +
                             "k = Encoding.Кодировщик()\n"
                             "result = len(k.КодироватьСтроку(t))\n";
const std::string kPython = kText +
                            "import base64\n"
                            "result = len(base64.encodebytes(t.encode('cp1251')).decode())\n";

double librarySeconds = 0, pythonSeconds = 0;
int libraryRuns = 0, pythonRuns = 0;

void BM_EncodeThroughTheLibrary(benchmark::State& state) {
  for (auto _ : state) {
    librarySeconds += Seconds(kLibrary);
    ++libraryRuns;
  }
}

void BM_EncodeThroughPythonsBase64(benchmark::State& state) {
  for (auto _ : state) {
    pythonSeconds += Seconds(kPython);
    ++pythonRuns;
  }
}

BENCHMARK(BM_EncodeThroughTheLibrary)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EncodeThroughPythonsBase64)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Ulayersman::RegisterComServer();
  Uscriptengine::SetLibraryNames({"CoreBase", "Encoding"});
  Seconds(kLibrary);
  Seconds(kPython);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (libraryRuns && pythonRuns) {
    const double ratio = (librarySeconds / libraryRuns) / (pythonSeconds / pythonRuns);
    std::printf(
        "base64 of 4 MB of text: through the library Encoding / Python's base64 = %.2f (aim: at "
        "most 3.00, as the bridge's)\n",
        ratio);
  }
  return 0;
}
