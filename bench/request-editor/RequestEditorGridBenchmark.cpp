// Painting the request editor's grid over a book of 50,000 rows whose request modifies, deletes,
// inserts and misses records: rows and changed cells coloured by the request's changes (the
// style controller the editor hangs on its grid), first paint, then scrolled to the last row and
// painted again. The baseline is a plain QTableView whose model answers the same texts and the
// same row colours from a vector computed beforehand. Prints the ratio; the aim is within 2x.
// Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QColor>
#include <QTableView>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "handbooks/requests/RequestDisplay.h"
#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
#include "host/HostSession.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/CoolGrid.h"

namespace {

constexpr int kRows = 50000;
constexpr const char* kBook = "Бенч.Заявка.Справочник";

// The members are destroyed in reverse order of declaration, so the layers go before the host
// session, the session before the connection, and the database itself goes last. Keep Database
// first when adding members.
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> Db;
  Uhostsession::THost Host;
  Ref<ILayer> Header, Book;
  std::vector<QColor> Colors;  // the baseline's row colours
};

// Takes the ID from the first row of the result without testing for an empty one, so the alias has
// to be in Layers already.
int LayerOf(TQueryManager& db, const char* alias) {
  TSqlParams p;
  p.SetParam("a", Variant(std::string(alias)));
  return db.OpenQuery("select ID from Layers where Alias = @a", p)->Fields(0)->AsInteger();
}

// The low byte is red, the next green, the third blue: 0x0000FF becomes QColor(255, 0, 0). clNone
// is no colour in this sense and has to be handled before the call.
QColor ToQColor(TColor c) {
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The static is filled by the lambda on the first call and shared by both benchmarks afterwards.
// The order inside matters: metadata, then rows, then the host session, then the layers opened
// over them, and last the colours read from the loaded book.
TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Udatabase::WriteDemoMetadata(s.Database->Path());
    s.Db = s.Database->Connect();
    TMetadataBuilder builder(*s.Db);
    // Only the book is declared here. The three request layers looked up below must already exist
    // in the metadata, since LayerOf searches for them by alias.
    const int book = builder.AddLayer(kBook, "Справочник для замера");
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    // Records are matched by their code: the insert below writes the same text, such as К7, into
    // both STRFIELD00 and NaturalKey, and the request's rows name a record by that text.
    code.NaturalKey = 1;
    builder.AddField(book, code);
    builder.AddField(book, FieldSpec("Наименование", "STRFIELD01", 3, 2));
    const int header = LayerOf(*s.Db, Urequestmodel::kHeaderAlias);
    const int changes = LayerOf(*s.Db, Urequestmodel::kChangesAlias);
    const int fields = LayerOf(*s.Db, Urequestmodel::kFieldChangesAlias);
    {
      // The book's rows; request 900 modifies every 7th record, deletes every 11th, misses one
      // record in 13 and inserts one in 17.
      TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
      // The rows go in through an attachment of their own, committed and detached before the host
      // session starts and the layers are opened.
      TFbTransaction t = a.StartTransaction();
      const std::string n = std::to_string(kRows);
      a.ExecuteImmediate(
          t,
          "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00) values (gen_id("
          "G_Shared, 1), " +
              std::to_string(header) + ", 900, '" + kBook + "')");
      // The first matching case wins, so i = 77 counts as modified and not as deleted. 0, 7 and 14
      // give 2, 11 gives 1, 13 gives 6, 17 gives 3, and 1 gives 0, which writes no change. Code 6
      // exists only inside this block: it is stored as 2 under the key Н13, which no book row has,
      // and so becomes a miss. An insert likewise takes a key of its own, Д17. Each change writes
      // one row to the changes layer and one to the field changes layer.
      a.ExecuteImmediate(
          t, "execute block as declare i integer = 0; declare s integer; begin while (i < " + n +
                 ") do begin insert into LayerData (ID, LayerRef, STRFIELD00, NaturalKey, "
                 "STRFIELD01) values (gen_id(G_Shared, 1), " +
                 std::to_string(book) +
                 ", 'К' || :i, 'К' || :i, 'Организация ' || :i); s = case when mod(i, 7) = 0 "
                 "then 2 when mod(i, 11) = 0 then 1 when mod(i, 13) = 0 then 6 when mod(i, 17) = "
                 "0 then 3 else 0 end; if (s > 0) then begin insert into LayerData (ID, "
                 "LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02, "
                 "INTFIELD03) values (gen_id(G_Shared, 1), " +
                 std::to_string(changes) + ", 900, '" + kBook +
                 "', case when :s = 6 then 'Н' when :s = 3 then 'Д' else 'К' end || :i, "
                 "case when :s = 6 then 2 else :s end, 0, 0); insert into LayerData (ID, "
                 "LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD04, STRFIELD05, "
                 "STRFIELD06, INTFIELD01) values (gen_id(G_Shared, 1), " +
                 std::to_string(fields) + ", 900, '" + kBook +
                 "', case when :s = 6 then 'Н' when :s = 3 then 'Д' else 'К' end || :i, "
                 "'Наименование', 'Новая "
                 "организация ' || :i, 'Организация ' || :i, case when :s = 6 then 2 else :s "
                 "end); end i = i + 1; end end");
      t.Commit();
      a.Detach();
    }
    s.Host = Uhostsession::Start(s.Db, s.Database->Folder() + "/settings.ini");
    s.Header = s.Host.Manager->CreateLayer(Variant(std::string(Urequestmodel::kHeaderAlias)));
    Ref<IVariables> context = CoVariables::Create();
    // The same request number as in the rows written above; the header layer is opened with it as
    // a context variable.
    context->SetValue("$Layer.НомерЗаявки", Variant(900));
    dynamic_cast<TLayer&>(*s.Header).Open(Ref<IInterface>(context), false);
    s.Book = s.Header->GetDetail(Urequestmodel::kEditorDetail, 0, false);
    // Runs over the book before the colours are taken below, so the baseline's vector reflects the
    // book as this controller leaves it.
    Ucontrollersitf::CreateController(Urequestloading::TLoadModifedHandBook::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(s.Book)}}));
    TStaticSet& data = *s.Book->GetData();
    // One colour per record in data set order, so the vector's index is the baseline's row number
    // and its size is the baseline's row count, whatever kRows says. A record without a colour
    // gets white, because clNone can't be converted.
    for (data.First(); !data.Eof(); data.Next()) {
      const TColor c = Urequestdisplay::RecordColor(data);
      s.Colors.push_back(c == clNone ? QColor(Qt::white) : ToQColor(c));
    }
    // The walk has left the cursor past the last record, and the grids are bound to this same data
    // set, so it is put back at the start.
    data.First();
    return s;
  }();
  return setup;
}

// The baseline's model: the same texts, the row colours from the vector.
class TColouredModel : public QAbstractTableModel {
 public:
  // Keeps a reference and not a copy, so the vector must outlive the model. Here it belongs to the
  // static setup.
  explicit TColouredModel(const std::vector<QColor>& colors) : colors_(colors) {}
  int rowCount(const QModelIndex& = {}) const override { return int(colors_.size()); }
  int columnCount(const QModelIndex& = {}) const override { return 2; }
  // Texts are built from the row number on request, so row 5 gives К5 and Организация 5 and
  // nothing is looked up but the colour. Both cells of a row share one background, and other roles
  // get an empty value.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::BackgroundRole) return colors_[size_t(index.row())];
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    if (index.column() == 0) return QStringLiteral("К%1").arg(index.row());
    return QStringLiteral("Организация %1").arg(index.row());
  }

 private:
  const std::vector<QColor>& colors_;
};

// grab() renders the widget at once, so the painting falls inside the measured time; show() alone
// would leave it to the event loop, which doesn't run here. The fixed size gives both views the
// same area to fill, and DoNotOptimize keeps the resulting pixmaps from being discarded as unused.
void PaintAndScroll(QTableView& view) {
  view.resize(800, 600);
  view.show();
  benchmark::DoNotOptimize(view.grab());
  view.scrollToBottom();
  benchmark::DoNotOptimize(view.grab());
}

// Each iteration builds a new grid, its columns and its style controller, so their construction
// and destruction count in the time along with the painting. The book is loaded once, outside the
// loop.
void BM_RequestEditorGrid(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    TCoolGrid grid;
    Ref<TGridColumns> columns = MakeRef<TGridColumns>();
    for (const char* name : {"Код", "Наименование"}) {
      TGridColumn& column = columns->Add();
      column.SetFieldName(name);
      column.SetWidth(300);
    }
    columns->SetDataSet(s.Book->GetData());
    grid.SetDataSet(s.Book->GetData());
    grid.SetColumns(columns);
    // Called once the grid has its data and columns and before the first paint, so that paint
    // already includes the colouring.
    Ucontrollersitf::CreateController(
        Urequestdisplay::TUpdateStyleForRecordStatusController::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Слой", Ref<IInterface>(s.Book)}, {"Грид", Ref<IInterface>(grid.Face())}}));
    PaintAndScroll(grid);
  }
}
BENCHMARK(BM_RequestEditorGrid)->Unit(benchmark::kMillisecond);

void BM_Baseline_ColouredTableView(benchmark::State& state) {
  // The model holds no state that painting changes, so one serves every iteration. It is declared
  // before the view and outlives each of them.
  TColouredModel model(Setup().Colors);
  for (auto _ : state) {
    QTableView view;
    view.setModel(&model);
    PaintAndScroll(view);
  }
}
BENCHMARK(BM_Baseline_ColouredTableView)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform plugin while it is being
  // constructed. A platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Setup();  // the database, the system and the book before the clock runs
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark filter on the command line can leave one of the two out, and then there is no
  // ratio to print. With 30 ms against 20 ms the line shows 1.50.
  auto a = reporter.times.find("BM_RequestEditorGrid");
  auto b = reporter.times.find("BM_Baseline_ColouredTableView");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf(
        "ratio BM_RequestEditorGrid / BM_Baseline_ColouredTableView = %.2f "
        "(aim: within 2)\n",
        a->second / b->second);
  // Processor time is compared separately from the ratio above, and the division is guarded
  // against a zero baseline.
  const double cpuA = reporter.cpuTimes["BM_RequestEditorGrid"];
  const double cpuB = reporter.cpuTimes["BM_Baseline_ColouredTableView"];
  if (cpuB > 0)
    std::printf(
        "processor time ratio BM_RequestEditorGrid / BM_Baseline_ColouredTableView = %.2f\n",
        cpuA / cpuB);
  benchmark::Shutdown();
  return 0;
}
