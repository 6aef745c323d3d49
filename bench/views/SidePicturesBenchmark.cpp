// Scrolling a grid of 100,000 records with a side-picture schema of three pictures (accepted,
// rejected, attached files; each answered by a handler reading a field of the record), through
// 300 pages spread over the rows, each drawn: a grid asks the pictures only of the rows it
// paints. Ours: the schema's combined images given to the grid, and for every row drawn each
// picture asked through the controller registered as "...ПолучитьИндексКартинки", as the stored
// bind asks it. The baseline is the same grid over the same records without pictures. Prints
// the ratio of our time to the baseline's (aim: within 1.2). Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "platform/controls/PictureCollection.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/Menus.h"
#include "views/SidePictures.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kPages = 300;

//! One 16×16 picture of a colour, in PNG.
class TOnePicture : public TBaseObject, public virtual IPictureCollection {
 public:
  QUILLON_CLASS(TOnePicture, TBaseObject)
  explicit TOnePicture(QRgb colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    png_ = buffer.data().toStdString();
  }
  int PictureCount() override { return 1; }
  std::string PictureName(int) override { return "Картинка"; }
  std::string PictureData(int) override { return png_; }

 private:
  std::string png_;
};

Ref<TStaticSet> Records() {
  static Ref<TStaticSet> data = [] {
    auto set = MakeRef<TStaticSet>();
    set->CreateField("Номер", ftInteger);
    set->CreateField("Наименование", ftString, 40);
    set->CreateField("Accepted", ftInteger);
    set->CreateField("Rejected", ftInteger);
    set->CreateField("AttachedFiles", ftInteger);
    set->OpenEmpty();
    TSector* number = set->FieldByName("Номер")->Sector();
    TSector* name = set->FieldByName("Наименование")->Sector();
    TSector* accepted = set->FieldByName("Accepted")->Sector();
    TSector* rejected = set->FieldByName("Rejected")->Sector();
    TSector* files = set->FieldByName("AttachedFiles")->Sector();
    for (int i = 0; i < kRecords; ++i) {
      TRecordBuffer r = set->AppendRecordRaw();
      number->SetBufInteger(r, i);
      name->SetBufString(r, "документ " + std::to_string(i));
      if (i % 3 == 0) accepted->SetBufInteger(r, 20250101);
      if (i % 5 == 0) rejected->SetBufInteger(r, 20250102);
      files->SetBufInteger(r, i % 7);
    }
    set->EndAppendRaw();
    return set;
  }();
  return data;
}

//! A picture answering its only image with `hint` when the record's `field` is set (and
//! positive).
Ref<ISidePicture> Picture(const Ref<TStaticSet>& data, const char* field, const char* hint,
                          QRgb colour) {
  auto picture = MakeRef<TSidePicture>(field, MakeRef<TOnePicture>(colour));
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

struct TSetup {
  std::unique_ptr<TCoolGrid> Plain, Pictured;
  Ref<TSidePictures> Schema;
  long long Asked = 0;  // rows whose pictures were asked
};

std::unique_ptr<TCoolGrid> GridOver(const Ref<TStaticSet>& data) {
  auto grid = std::make_unique<TCoolGrid>();
  grid->resize(1000, 600);
  grid->SetDataSet(data);
  grid->show();
  return grid;
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    Ref<TStaticSet> data = Records();
    s.Plain = GridOver(data);
    s.Pictured = GridOver(data);
    s.Schema = MakeRef<TSidePictures>();
    const std::vector<Ref<ISidePicture>> pictures = {
        Picture(data, "Accepted", "Документ принят", qRgb(0, 160, 0)),
        Picture(data, "Rejected", "Документ отклонен", qRgb(200, 0, 0)),
        Picture(data, "AttachedFiles", "Документ имеет прикрепленные файлы", qRgb(0, 0, 200))};
    for (const Ref<ISidePicture>& picture : pictures) s.Schema->AddPicture(picture);
    // The grid shows the schema's combined images, as the attaching controller gives them.
    s.Pictured->SetRecordImagesAddress(static_cast<qlonglong>(reinterpret_cast<intptr_t>(
        TImageList::FromCollection(s.Schema->CombinedImages(), s.Pictured.get()))));
    // Each row drawn asks every picture through the controller registered for it.
    Ref<IController> ask(MakeRef<Usidepictureviews::TGetImageIndexController>());
    const Variant schema(Ref<IInterface>(Ref<ISidePicturesSchema>(s.Schema)));
    const Variant face(Ref<IInterface>(s.Pictured->Face()));
    long long* asked = &s.Asked;
    s.Pictured->OnGetImageIndex = [ask, schema, face, pictures, asked](
                                      QObject*, std::vector<int>& indexes, std::string& hint) {
      ++*asked;
      for (const Ref<ISidePicture>& picture : pictures) {
        Ref<IParamValues> params =
            TParamValues::Create({{"БоковыеКартинки", schema},
                                  {"БоковаяКартинка", Variant(Ref<IInterface>(picture))},
                                  {"Грид", face}});
        ask->Perform(params);
        if (params->Exists("Индекс")) {
          indexes.push_back(params->Get_AsInteger("Индекс"));
          hint = params->Get_AsString("Хинт");
        }
      }
    };
    return s;
  }();
  return setup;
}

//! Scrolls through 300 pages spread over the rows, drawing the whole grid at each, the row
//! indicators that show the pictures too (into a picture: the offscreen platform paints nothing
//! on its own).
void Scroll(benchmark::State& state, TCoolGrid& grid) {
  QScrollBar* bar = grid.verticalScrollBar();
  QPixmap picture(grid.size());
  for (auto _ : state) {
    for (int i = 0; i < kPages; ++i) {
      bar->setValue(static_cast<int>(static_cast<long long>(i) * bar->maximum() / (kPages - 1)));
      grid.render(&picture);
    }
  }
  if (bar->maximum() < kRecords / 2) state.SkipWithError("the grid does not scroll over its rows");
}

void BM_Scroll_SidePictures(benchmark::State& state) {
  const long long before = Setup().Asked;
  Scroll(state, *Setup().Pictured);
  if (Setup().Asked - before < kPages * 10) state.SkipWithError("the rows drawn asked no pictures");
}
BENCHMARK(BM_Scroll_SidePictures)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Baseline_ScrollWithoutPictures(benchmark::State& state) {
  Scroll(state, *Setup().Plain);
}
BENCHMARK(BM_Baseline_ScrollWithoutPictures)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Setup();  // made before the clock runs
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_Scroll_SidePictures/iterations:3");
  auto b = reporter.times.find("BM_Baseline_ScrollWithoutPictures/iterations:3");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf(
        "scrolling %d records through %d pages: three side pictures / no pictures = %.2f "
        "(aim: within 1.2)\n",
        kRecords, kPages, a->second / b->second);
  // The processor times: on a loaded machine the wall times count the waits for a processor.
  auto ca = reporter.cpuTimes.find("BM_Scroll_SidePictures/iterations:3");
  auto cb = reporter.cpuTimes.find("BM_Baseline_ScrollWithoutPictures/iterations:3");
  if (ca != reporter.cpuTimes.end() && cb != reporter.cpuTimes.end() && cb->second > 0)
    std::printf("processor time: three side pictures / no pictures = %.2f (aim: within 1.2)\n",
                ca->second / cb->second);
  Setup().Plain.reset();
  Setup().Pictured.reset();
  benchmark::Shutdown();
  return 0;
}
