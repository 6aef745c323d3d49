// Image indexes and hints of 100,000 records through a side-picture schema of three pictures,
// each answered by one handler reading a field of the record (accepted, rejected, attached
// files), as a grid asks them record by record; against a hand-written loop computing the same
// indexes and hints from the same fields. Prints the ratio of our time to the baseline's; the aim
// is within 3x.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/support/RatioReporter.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "views/SidePictures.h"

namespace {

constexpr int kRecords = 100000;

Ref<TStaticSet> Records() {
  static Ref<TStaticSet> data = [] {
    auto set = MakeRef<TStaticSet>();
    set->CreateField("Accepted", ftInteger);
    set->CreateField("Rejected", ftInteger);
    set->CreateField("AttachedFiles", ftInteger);
    set->OpenEmpty();
    for (int i = 0; i < kRecords; ++i) {
      set->Append();
      if (i % 3 == 0) set->FieldByName("Accepted")->SetAsInteger(20250101);
      if (i % 5 == 0) set->FieldByName("Rejected")->SetAsInteger(20250102);
      set->FieldByName("AttachedFiles")->SetAsInteger(i % 7);
      set->Post();
    }
    return set;
  }();
  return data;
}

//! A picture answering index 0 with `hint` when the record's `field` is set (and positive).
Ref<ISidePicture> Picture(const Ref<TStaticSet>& data, const char* field, const char* hint) {
  auto picture = MakeRef<TSidePicture>(field, nullptr);
  TField* f = data->FieldByName(field);
  picture->ConnectController(TSidePicture::kGetIndexEvent,
                             MakeRef<TFunctionController>([f, hint](const Ref<IParamValues>& p) {
                               if (!f->IsNull() && f->AsInteger() > 0) {
                                 p->Set_AsInteger("Индекс", 0);
                                 p->Set_AsString("Хинт", hint);
                               }
                             }));
  return Ref<ISidePicture>(picture);
}

void BM_SidePictures(benchmark::State& state) {
  Ref<TStaticSet> data = Records();
  auto schema = MakeRef<TSidePictures>();
  Ref<ISidePicture> pictures[] = {
      Picture(data, "Accepted", "Документ принят"), Picture(data, "Rejected", "Документ отклонен"),
      Picture(data, "AttachedFiles", "Документ имеет прикрепленные файлы")};
  for (const Ref<ISidePicture>& picture : pictures) schema->AddPicture(picture);
  const Variant grid;
  for (auto _ : state) {
    long long sum = 0;
    for (data->First(); !data->Eof(); data->Next())
      for (const Ref<ISidePicture>& picture : pictures) {
        int index = -1;
        std::string hint;
        if (schema->GetGlobalImageIndexAndHint(grid, picture, index, hint))
          sum += index + static_cast<long long>(hint.size());
      }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SidePictures)->Unit(benchmark::kMillisecond);

void BM_Baseline_HandLoop(benchmark::State& state) {
  Ref<TStaticSet> data = Records();
  TField* fields[] = {data->FieldByName("Accepted"), data->FieldByName("Rejected"),
                      data->FieldByName("AttachedFiles")};
  const std::string hints[] = {"Документ принят", "Документ отклонен",
                               "Документ имеет прикрепленные файлы"};
  for (auto _ : state) {
    long long sum = 0;
    for (data->First(); !data->Eof(); data->Next())
      for (int p = 0; p < 3; ++p)
        if (!fields[p]->IsNull() && fields[p]->AsInteger() > 0) {
          const std::string hint = hints[p];
          sum += p + static_cast<long long>(hint.size());
        }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Baseline_HandLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_SidePictures");
  auto b = reporter.times.find("BM_Baseline_HandLoop");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf("ratio BM_SidePictures / BM_Baseline_HandLoop = %.2f (aim: within 3)\n",
                a->second / b->second);
  benchmark::Shutdown();
  return 0;
}
