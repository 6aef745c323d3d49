// The folder walker over a tree of 20,000 files in 400 folders (20 folders of 20 subfolders of 50
// files, with the files of the first level beside them) against std::filesystem's recursive
// iterator collecting the same names and sorting each folder's names ignoring case, in the same
// run: both read every folder once and sort once per folder. The tree stays in the page cache
// after it is made, as a tree a user walks again does. Prints the ratio.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "exchange/registry/FilesIterator.h"
#include "platform/core/Text.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Tree() {
  static const fs::path tree = [] {
    const fs::path root =
        fs::temp_directory_path() / ("bench-files-iterator-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (int a = 0; a < 20; ++a)
      for (int b = 0; b < 20; ++b) {
        const fs::path folder =
            root / ("Папка" + std::to_string(a)) / ("Вложенная" + std::to_string(b));
        fs::create_directories(folder);
        for (int f = 0; f < 50; ++f)
          std::ofstream(folder / ("Документ" + std::to_string(f) + ".xml")) << "<x/>";
      }
    return root;
  }();
  return tree;
}

void BM_TFilesIterator_Walk(benchmark::State& state) {
  const std::string root = Tree().string();
  size_t files = 0;
  for (auto _ : state) {
    TFilesIterator it(root, true);
    files = 0;
    while (it.HasNext()) {
      benchmark::DoNotOptimize(it.NextFile());
      ++files;
    }
  }
  if (files != 20000) state.SkipWithError("the walk did not give 20,000 files");
}
BENCHMARK(BM_TFilesIterator_Walk)->Unit(benchmark::kMillisecond);

void BM_Baseline_RecursiveIterator_SortPerFolder(benchmark::State& state) {
  for (auto _ : state) {
    std::map<std::string, std::vector<std::string>> byFolder;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Tree()))
      byFolder[entry.path().parent_path().string()].push_back(entry.path().filename().string());
    size_t files = 0;
    for (auto& [folder, names] : byFolder) {
      std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return Text::CompareText(a, b) < 0;
      });
      files += names.size();
    }
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_Baseline_RecursiveIterator_SortPerFolder)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_TFilesIterator_Walk"),
       b = reporter.times.find("BM_Baseline_RecursiveIterator_SortPerFolder");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf(
        "ratio TFilesIterator / recursive_directory_iterator + sort = %.2f (aim: at most "
        "1.50)\n",
        a->second / b->second);
  fs::remove_all(Tree());
  benchmark::Shutdown();
  return 0;
}
