// Side pictures on a real grid view, offscreen, over the shared test database: a schema's
// pictures follow the grid's own record images, each record's index and hint come from the
// pictures' handlers, the stored bind connects each picture to the view, detaching gives the
// grid its images back; the index controllers by document and validity dates and attached files.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <ctime>
#include <filesystem>
#include <functional>

#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/controls/SidePictures.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/dataset/Field.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/Controller.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/QueryManager.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/Menus.h"
#include "views/Bitmap.h"
#include "views/PictureResources.h"
#include "views/SidePictures.h"
#include "views/ui/GridView.h"
#include "workflow/UserLocks.h"

using namespace Ucontrolclasses;

namespace {

// Builds a 16 by 16 picture in one colour and returns it encoded as a bitmap, ready to be stored
// as a settings value.
std::string Icon(uint32_t rgb) {
  Ubitmap::TPicture picture;
  picture.Width = picture.Height = 16;
  // Each pass appends one pixel of four bytes, red, green, blue and a full alpha of 255, so the
  // buffer ends at 16 * 16 * 4 = 1024 bytes. For 0x00A000 the bytes of a pixel are 0, 160, 0, 255,
  // because the casts to uint8_t keep only the low eight bits of each shift.
  for (int i = 0; i < 16 * 16; ++i)
    picture.Pixels.insert(picture.Pixels.end(),
                          {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                           static_cast<uint8_t>(rgb), 255});
  return Ubitmap::EncodeBitmap(picture);
}

// Spares the braced row lists below from naming Variant at each string.
Variant S(const std::string& text) {
  return Variant(text);
}

//! The stored bind of side pictures in the bind layers of the test database: a kind holding the
//! three objects, nothing more to connect.
void DeclareBind(TQueryManager& db, TMetadataBuilder& b) {
  // The rows go into a database that the tests share, so the body runs once per process. SetUp
  // calls this before each test, and without the flag each call would add the same kinds and binds
  // again.
  static bool declared = false;
  if (declared) return;
  declared = true;
  // Finds a system layer's ID by its alias, since the rows are added by layer ID and the bind
  // constants hold only aliases. An alias that no layer has gives 0.
  auto layerId = [&db](const char* alias) {
    TSqlParams p;
    p.SetParam("Alias", alias);
    Ref<TStaticSet> rows = db.OpenQuery("select ID from Layers where Alias = @Alias", p);
    rows->First();
    return rows->Eof() ? 0 : rows->FieldByName("ID")->AsInteger();
  };
  // The ID of this row ties the kind together: the object names and the bind below both carry it
  // in INTFIELD00.
  const int type = b.AddRow(layerId(Uobjectbinds::kBindTypesAlias),
                            {{"STRFIELD00", S("Тест.АспектБоковыхКартинок")}});
  for (const char* object : {"Объект", "БоковыеКартинки", "БоковаяКартинка"})
    b.AddRow(layerId(Uobjectbinds::kObjectNamesAlias),
             {{"STRFIELD00", S(object)}, {"INTFIELD00", Variant(type)}});
  // The bind is stored under the name the side pictures' code looks for, the same constant that a
  // later test renames away to see the lookup fail.
  b.AddRow(layerId(Uobjectbinds::kBindsAlias),
           {{"STRFIELD00", S(Usidepictureviews::kBindName)}, {"INTFIELD00", Variant(type)}});
  // The user locks' bind of their side picture.
  const int locks = b.AddRow(layerId(Uobjectbinds::kBindTypesAlias),
                             {{"STRFIELD00", S("Тест.АспектБоковойКартинкиБлокировок")}});
  // This kind names four objects instead of three; the test of the user locks relies on its bind.
  for (const char* object : {"Объект", "Слой", "КоллекцияКартинок", "ПутьВРеестре"})
    b.AddRow(layerId(Uobjectbinds::kObjectNamesAlias),
             {{"STRFIELD00", S(object)}, {"INTFIELD00", Variant(locks)}});
  b.AddRow(layerId(Uobjectbinds::kBindsAlias),
           {{"STRFIELD00", S(Uuserlocks::kSidePicturesBindName)}, {"INTFIELD00", Variant(locks)}});
  // The rows were written straight through the builder, so the three system layers are reloaded
  // first and the object factory refreshed after them. In the other order the factory could be
  // refreshed against the layers' earlier contents.
  Uentitymanager::ReloadSystemLayers(
      {Uobjectbinds::kBindTypesAlias, Uobjectbinds::kObjectNamesAlias, Uobjectbinds::kBindsAlias});
  Supports<IRefreshable>(Uglobalvars::ObjectFactory())->Refresh();
}

//! A handler of a picture's index event that answers a fixed index and hint.
Ref<IController> Answering(int index, const std::string& hint) {
  // The index and the hint are captured by value, because the controller outlives this call and
  // the caller's arguments.
  return MakeRef<TFunctionController>([index, hint](const Ref<IParamValues>& p) {
    p->Set_AsInteger("Индекс", index);
    p->Set_AsString("Хинт", hint);
  });
}

// The local calendar day as a yyyymmdd integer. tm_year counts from 1900 and tm_mon from 0, so 5
// March 2025 gives (125 + 1900) * 10000 + (2 + 1) * 100 + 5 = 20250305.
int Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// Gives each test a settings registry in a scratch file with three picture collections, offers it
// and the database's generators to the test project, and makes sure that the stored binds exist.
// The registry starts anew for each test, while the binds and the documents' layer stay in the
// shared database, which is why those are guarded by static flags.
class SidePictures : public TLayersManagerFixture {
 protected:
  // The prefix still holds the root macro: SetUp expands it before writing the nodes, while
  // Collection passes it on as it is. Both must start from the same prefix, or the tests would ask
  // for collections nobody wrote.
  static inline const std::string kList = "%root%\\Тест\\Боковые\\";
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    // The cast to the test project is needed for Offer and Withdraw, with which the fixture puts
    // its own services in place.
    project = dynamic_cast<TTestProject*>(Uprojectutils::GetHostApplication().get());
    ASSERT_TRUE(project);
    file = Utesting::ScratchPath("side-pictures.xml");
    // A file left by a run that ended before TearDown would bring its old values along, and the
    // tests count pictures exactly.
    std::filesystem::remove(file);
    registry = TSettingsRegistry::Open(file.string());
    project->Offer(IRegistry::IID, Ref<IInterface>(static_cast<IRegistry*>(registry.get())));
    TSettingsUpdate update(*registry);
    // The sizes 4, 3 and 2 differ, so an offset or a sum in a test tells which collections were
    // joined and in what order.
    for (auto [name, count] : {std::pair{"Четыре", 4}, {"Три", 3}, {"Две", 2}}) {
      Ref<IRegistryNode> node =
          registry->GetRootNode()->GetNode(Uprojectutils::ExpandRootMacro(kList + name));
      // The values get distinct names and distinct greys: "Четыре0" is 0x101010 and "Четыре3" is
      // 0x404040.
      for (int i = 0; i < count; ++i)
        node->GetValue(std::string(name) + std::to_string(i))->SetData(Icon(0x101010 * (i + 1)));
    }
    update.Commit();
    project->Offer(
        IGEN::IID,
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
    DeclareBind(*Database, *Builder);
  }
  void TearDown() override {
    // The project must stop offering the generators and the registry before the test that made
    // them is over; the file goes last, after the registry is withdrawn.
    project->Withdraw(IGEN::IID);
    project->Withdraw(IRegistry::IID);
    std::filesystem::remove(file);
  }
  //! A layer of documents with acceptance and rejection dates (yyyymmdd integers).
  std::string Documents() {
    // The layer is made on the first call and only its alias is returned later, so that two tests
    // can use it without adding it twice to the shared database.
    static const std::string alias = "Тест.Боковые.Документы";
    static bool made = false;
    if (!made) {
      made = true;
      const int id = Builder->AddLayer(alias, alias, "LayerData");
      Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
      // Both dates live in integer columns, so a date is stored as a plain number such as 20250101
      // and a missing one as null.
      Builder->AddField(id, FieldSpec("ДатаПринятия", "INTFIELD00", 1, 2));
      Builder->AddField(id, FieldSpec("ДатаОтклонения", "INTFIELD01", 1, 2));
    }
    return alias;
  }
  // Asks by path each time; the tests compare the returned references to check that the same path
  // leads to the same collection object.
  static Ref<IPictureCollection> Collection(const std::string& name) {
    return Upictureresources::PictureCollection(kList + name);
  }
  // Makes the controller by its registered name and runs it on the caller's set. Answers come back
  // in that same set, so a caller that wants to read them must keep its own reference to it.
  static void Run(const char* name, const Ref<IParamValues>& params) {
    Ucontrollersitf::CreateController(name)->Perform(params);
  }
  static Variant Itf(const Ref<IInterface>& object) { return Variant(object); }
  // A plain pointer to the project that SetUp obtained from the host application; the fixture
  // doesn't delete it.
  TTestProject* project = nullptr;
  std::filesystem::path file;
  Ref<TSettingsRegistry> registry;
};

}  // namespace

// Follows a schema through its whole life on a grid: attaching, asking for indexes, refusing a
// foreign picture and detaching. A picture's handler answers an index within its own collection,
// and the controller turns it into an index within the grid's joined images by adding the
// picture's offset.
TEST_F(SidePictures, ThePicturesFollowTheGridsRecordImagesAndAnswerThroughTheSchema) {
  std::unique_ptr<TCoolGrid> grid{
      static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, nullptr))};
  auto view = MakeRef<TCoolGridView>(grid.get(), false);
  // The result is the index of the first image appended, 0 here because the grid had none yet.
  ASSERT_EQ(grid->Face()->AppendRecordImages(Collection("Четыре")), 0);
  // The pointer itself is kept, so that the check after detaching can tell the grid's own list
  // from an equal copy.
  TImageList* own = grid->RecordImages();

  auto schema = MakeRef<TSidePictures>();
  Ref<ISidePicture> first = Usidepictures::MakeSidePicture("Первая", Collection("Три"));
  Ref<ISidePicture> second = Usidepictures::MakeSidePicture("Вторая", Collection("Две"));
  Ref<ISidePicture> silent = Usidepictures::MakeSidePicture("Молчащая", nullptr);
  // The handlers answer local indexes: 1 for the first picture and 0 for the second. The third
  // picture gets no handler and no images.
  Supports<IConnectionPoints>(first)->ConnectController("ПолучитьИндексКартинки",
                                                        Answering(1, "а"));
  Supports<IConnectionPoints>(second)->ConnectController("ПолучитьИндексКартинки",
                                                         Answering(0, "б"));
  // The order of adding decides the offsets: each picture starts where the images of the one
  // before it end.
  for (const Ref<ISidePicture>& picture : {first, second, silent}) schema->AddPicture(picture);

  auto cache = MakeRef<TObjectCache>();
  const Ref<IInterface> schemaItf = Ref<IInterface>(Ref<ISidePicturesSchema>(schema));
  // The view is passed here as "Грид", while other calls pass the grid's face; the controller
  // takes either.
  Run("Платформа.Интерфейсы.РедакторДокументов.ПодключитьБоковыеКартинки",
      TParamValues::Create({{"БоковыеКартинки", Itf(schemaItf)},
                            {"Грид", Itf(Ref<IInterface>(static_cast<IViewControl*>(view.get())))},
                            {"Кэш", Itf(Ref<IInterface>(Ref<IObjectCache>(cache)))}}));
  // 4 of the grid, then 3 and 2 of the pictures.
  ASSERT_TRUE(grid->RecordImages());
  // 4 + 3 + 2 = 9; the picture without a collection adds nothing.
  EXPECT_EQ(grid->RecordImages()->Count(), 9);
  // The offsets count the grid's own four images too. The silent picture still gets an offset, 9,
  // which is one past the last image, so no image stands there.
  EXPECT_EQ(schema->Offsets(), (std::vector<int>{4, 7, 9}));
  // One bind is kept per picture under its number in the schema, the picture without images
  // included.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(cache->Contains("SidePicturesBind" + std::to_string(i)));

  // Each question gets a new parameter set. With a shared one, the answer for an earlier picture
  // would still be there when the silent picture is asked, and the checks for missing values would
  // mean nothing.
  auto indexOf = [&](const Ref<ISidePicture>& picture) {
    Ref<IParamValues> params =
        TParamValues::Create({{"БоковыеКартинки", Itf(schemaItf)},
                              {"БоковаяКартинка", Itf(Ref<IInterface>(picture))},
                              {"Грид", Itf(Ref<IInterface>(grid->Face()))}});
    Run("Платформа.Интерфейсы.РедакторДокументов.ПолучитьИндексКартинки", params);
    return params;
  };
  // Offset 4 plus the local index 1.
  EXPECT_EQ(indexOf(first)->Get_AsInteger("Индекс"), 5);
  EXPECT_EQ(indexOf(first)->Get_AsString("Хинт"), "а");
  // Offset 7 plus the local index 0.
  EXPECT_EQ(indexOf(second)->Get_AsInteger("Индекс"), 7);
  // A picture whose handlers set nothing leaves no index and no hint.
  Ref<IParamValues> none = indexOf(silent);
  EXPECT_FALSE(none->Exists("Индекс"));
  EXPECT_FALSE(none->Exists("Хинт"));
  // A picture of another schema is refused.
  Ref<ISidePicture> stranger = Usidepictures::MakeSidePicture("Чужая", nullptr);
  // Caught by hand, not with EXPECT_THROW, because the text of the message is checked as well; the
  // failure line is reached only when nothing was thrown.
  try {
    indexOf(stranger);
    ADD_FAILURE() << "a picture outside the schema was answered";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Передана некорректная коллекция боковых картинок"),
              std::string::npos);
  }

  // Detached, the grid has its own images back.
  Run("Платформа.Интерфейсы.РедакторДокументов.ОтключитьБоковыеКартинки",
      TParamValues::Create({{"БоковыеКартинки", Itf(schemaItf)},
                            {"Грид", Itf(Ref<IInterface>(static_cast<IViewControl*>(view.get())))},
                            {"Кэш", Itf(Ref<IInterface>(Ref<IObjectCache>(cache)))}}));
  // The same list object as before attaching, not merely one with four images.
  EXPECT_EQ(grid->RecordImages(), own);
  // Finalized while the view and the grid still exist, since binds kept in a cache refer to them.
  cache->Finalize();
}

// Covers a grid that starts with no images of its own, and then a schema name that the object
// factory can't resolve.
TEST_F(SidePictures, AGridWithoutRecordImagesHasNoneAfterDetachingAndSchemasComeByName) {
  std::unique_ptr<TCoolGrid> grid{
      static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, nullptr))};
  auto view = MakeRef<TCoolGridView>(grid.get(), false);
  auto schema = MakeRef<TSidePictures>();
  schema->AddPicture(Usidepictures::MakeSidePicture("Первая", Collection("Три")));
  auto cache = MakeRef<TObjectCache>();
  auto params = TParamValues::Create(
      {{"БоковыеКартинки", Itf(Ref<IInterface>(Ref<ISidePicturesSchema>(schema)))},
       {"Грид", Itf(Ref<IInterface>(grid->Face()))},
       {"Кэш", Itf(Ref<IInterface>(Ref<IObjectCache>(cache)))}});
  Run("Платформа.Интерфейсы.РедакторДокументов.ПодключитьБоковыеКартинки", params);
  // Only the picture's own three images: with nothing of the grid's before them, they start at 0.
  EXPECT_EQ(grid->RecordImages()->Count(), 3);
  // There was no list to put aside, so no entry is made; detaching then has to leave the grid with
  // none instead of restoring something.
  EXPECT_FALSE(cache->Contains("OldImages"));
  Run("Платформа.Интерфейсы.РедакторДокументов.ОтключитьБоковыеКартинки", params);
  EXPECT_EQ(grid->RecordImages(), nullptr);
  cache->Finalize();

  // A schema name no record has.
  try {
    Uglobalvars::ObjectFactory()->CreateObject("БоковыеКартинки.Тест.Нет такой схемы");
    ADD_FAILURE() << "an unknown schema was made";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Не удалось найти схему боковых картинок"),
              std::string::npos);
  }
}

// A schema attached where a grid is set up (its layer's "ПослеНастройкиГрида") has no cache of an
// interface: its binds are kept with the grid, one cache however often asked, and go first thing
// as the grid ends, disconnected (the views they hold reach the grid).
TEST_F(SidePictures, WithoutACacheTheBindsLiveAsLongAsTheGrid) {
  // Held by a plain pointer because the test deletes the grid itself, halfway through its checks.
  auto* grid = static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, nullptr));
  ASSERT_EQ(grid->Face()->AppendRecordImages(Collection("Две")), 0);
  auto schema = MakeRef<TSidePictures>();
  schema->AddPicture(Usidepictures::MakeSidePicture("Первая", Collection("Три")));
  schema->AddPicture(Usidepictures::MakeSidePicture("Вторая", Collection("Четыре")));
  // The set has no "Кэш", which sends the binds to the cache that belongs to the grid.
  auto params = TParamValues::Create(
      {{"БоковыеКартинки", Itf(Ref<IInterface>(Ref<ISidePicturesSchema>(schema)))},
       {"Грид", Itf(Ref<IInterface>(grid->Face()))}});
  Run("Платформа.Интерфейсы.РедакторДокументов.ПодключитьБоковыеКартинки", params);
  // 2 of the grid, then 3 and 4 of the pictures.
  EXPECT_EQ(grid->RecordImages()->Count(), 9);
  // This reference keeps the cache object alive past the grid's end, so that its contents can
  // still be looked at after the delete.
  Ref<IObjectCache> objects = Ugridview::GridObjects(*grid);
  EXPECT_EQ(Ugridview::GridObjects(*grid).get(), objects.get()) << "one cache per grid";
  ASSERT_TRUE(objects->Contains("SidePicturesBind1"));
  EXPECT_TRUE(objects->Contains("OldImages"));
  // Detached without a cache: the grid's own images back, from the same cache.
  Run("Платформа.Интерфейсы.РедакторДокументов.ОтключитьБоковыеКартинки", params);
  // Back to the two images appended at the start. They could only come from the cache of the grid,
  // as the call names no other.
  EXPECT_EQ(grid->RecordImages()->Count(), 2);
  // Attached a second time so that live binds exist when the grid is deleted.
  Run("Платформа.Интерфейсы.РедакторДокументов.ПодключитьБоковыеКартинки", params);
  // Holding the bind tells a real disconnection from a mere release: the object survives the grid
  // and can still be asked whether it is connected.
  Ref<IObjectsBind> bind = Supports<IObjectsBind>(objects->Get("SidePicturesBind0").AsInterface());
  ASSERT_TRUE(bind);
  EXPECT_TRUE(bind->IsConnected());
  delete grid;
  // The bind was disconnected while the grid was ending, and the cache let go of both its binds,
  // though the cache object itself is still held here.
  EXPECT_FALSE(bind->IsConnected());
  EXPECT_FALSE(objects->Contains("SidePicturesBind0"));
  EXPECT_FALSE(objects->Contains("SidePicturesBind1"));
}

TEST_F(SidePictures, DatesAndAttachedFilesGiveTheirIconsWhateverTheColumnsType) {
  // Validity dates in integer columns (yyyymmdd) and in date columns compare alike.
  const int today = Today();
  // The number is taken apart again: for 20250305, division by 10000 gives 2025, today / 100 % 100
  // gives 3 and today % 100 gives 5.
  const TDateTime todayDate = EncodeDate(today / 10000, today / 100 % 100, today % 100);
  struct TCase {
    const char* Name;
    bool DateColumns;
    int Open, Close;  // days from today; 99: null
    std::string Hint;
  };
  // The cases fix the borders. A closing date of today already counts as closed, an opening date
  // of today already counts as open, and a null closing date leaves the value in force. In the
  // last case both messages could apply, and the closed one wins.
  const std::vector<TCase> cases = {
      {"закрыто сегодня, число", false, -10, 0, "Значение классификатора закрыто"},
      {"закрыто сегодня, дата", true, -10, 0, "Значение классификатора закрыто"},
      {"действует с сегодня, число", false, 0, 99, ""},
      {"действует с сегодня, дата", true, 0, 99, ""},
      {"с завтрашнего дня, дата", true, 1, 99,
       "Значение классификатора еще не вступило в действие"},
      {"с завтрашнего, закрыто вчера", false, 1, -1, "Значение классификатора закрыто"},
  };
  // The days are added to the date value and only then written as yyyymmdd. Adding to the number
  // itself would break at month ends: one day before 1 March 2025 must be 20250228, not 20250300.
  auto number = [&](int days) {
    int y = 0, m = 0, d = 0;
    DecodeDate(TDateTime{todayDate.Value + days}, y, m, d);
    return y * 10000 + m * 100 + d;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto data = MakeRef<TStaticSet>();
    data->CreateField("DateOpen", c.DateColumns ? ftDate : ftInteger);
    data->CreateField("DateClose", c.DateColumns ? ftDate : ftInteger);
    data->OpenEmpty();
    data->Append();
    for (auto [field, days] : {std::pair{"DateOpen", c.Open}, {"DateClose", c.Close}}) {
      // The field isn't touched, so the appended record keeps its null there.
      if (days == 99) continue;
      if (c.DateColumns)
        data->FieldByName(field)->SetAsDateTime(TDateTime{todayDate.Value + days});
      else
        data->FieldByName(field)->SetAsInteger(number(days));
    }
    data->Post();
    std::unique_ptr<TCoolGrid> grid{
        static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, nullptr))};
    grid->SetDataSet(data);
    // The controller is given nothing but the grid and reaches the record's dates through the data
    // set shown in it.
    Ref<IParamValues> params = TParamValues::Create({{"Грид", Itf(Ref<IInterface>(grid->Face()))}});
    Run("Платформа.Интерфейсы.РедакторДокументов.ПолучитьИндексКартинкиПоДатеОткрытия", params);
    EXPECT_EQ(params->Get_AsString("Хинт"), c.Hint);
    // An index is written only together with a message; a value in force leaves the set without
    // one, so no icon is shown.
    EXPECT_EQ(params->Exists("Индекс"), !c.Hint.empty());
  }

  // Attached files: a positive count shows the icon.
  auto files = MakeRef<TStaticSet>();
  files->CreateField("AttachedFiles", ftInteger);
  files->OpenEmpty();
  files->Append();
  files->FieldByName("AttachedFiles")->SetAsInteger(2);
  files->Post();
  std::unique_ptr<TCoolGrid> grid{
      static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, nullptr))};
  grid->SetDataSet(files);
  Ref<IParamValues> params = TParamValues::Create({{"Грид", Itf(Ref<IInterface>(grid->Face()))}});
  Run("Платформа.Интерфейсы.РедакторДокументов.ПолучитьИндексКартинкиДляПрикрепленныхФайлов",
      params);
  // The index tells that an icon is shown, not how many files there are: a count of 2 still gives
  // 0.
  EXPECT_EQ(params->Get_AsInteger("Индекс"), 0);
  EXPECT_EQ(params->Get_AsString("Хинт"), "Документ имеет прикрепленные файлы");

  // Document dates: accepted wins over rejected.
  const std::string alias = Documents();
  struct TDocument {
    int Accepted, Rejected;  // 0: null
    int Index;               // -2: nothing set
    std::string Hint;
  };
  // The first document has both dates and the rejection is the later one, yet it counts as
  // accepted, so the order of the dates plays no part. With neither date nothing is set.
  for (const TDocument& d : std::vector<TDocument>{{20250101, 20250102, 1, "Документ принят"},
                                                   {0, 20250102, 0, "Документ отклонен"},
                                                   {0, 0, -2, ""}}) {
    // A new layer opened empty for each case, so the appended record is the only one and no
    // earlier case's dates remain.
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    layer->OpenEmpty();
    Ref<TStaticSet> data = layer->GetData();
    data->Append();
    if (d.Accepted) data->FieldByName("ДатаПринятия")->SetAsInteger(d.Accepted);
    if (d.Rejected) data->FieldByName("ДатаОтклонения")->SetAsInteger(d.Rejected);
    data->Post();
    // This controller works on a layer instead of a grid and is told the names of the two date
    // fields, so it isn't tied to one layer's naming.
    Ref<IParamValues> params = TParamValues::Create({{"Слой", Itf(Ref<IInterface>(layer))},
                                                     {"ПолеДатаПринятия", S("ДатаПринятия")},
                                                     {"ПолеДатаОтклонения", S("ДатаОтклонения")}});
    Run("Платформа.Интерфейсы.РедакторДокументов.ПолучитьИндексКартинкиПоДате", params);
    // A missing index is turned into -2 before comparing, because 0 is a real answer here, the
    // rejected icon, and must not be mixed up with no answer.
    EXPECT_EQ(params->Exists("Индекс") ? params->Get_AsInteger("Индекс") : -2, d.Index);
    EXPECT_EQ(params->Get_AsString("Хинт"), d.Hint);
  }
}

// Runs the user locks' controller on a schema that already has a picture and checks that it
// appends one of its own. This depends on the second bind that DeclareBind stores.
TEST_F(SidePictures, TheUserLocksAddTheirPictureOverTheirCollectionToASchema) {
  // The two state icons are written where the locks look for their collection; their number is
  // what the checks below count.
  Ref<IRegistryNode> stored = registry->GetRootNode()->GetNode(
      Uprojectutils::ExpandRootMacro(Uuserlocks::kStatePicturesPath));
  stored->GetValue("Своя")->SetData(Icon(0x0000C0));
  stored->GetValue("ОтЗаголовка")->SetData(Icon(0x8080C0));
  auto schema = MakeRef<TSidePictures>();
  schema->AddPicture(Usidepictures::MakeSidePicture("Первая", Collection("Три")));
  auto cache = MakeRef<TObjectCache>();
  Ref<ILayer> layer = Manager->CreateLayer(Variant(Documents()));
  Run(Uuserlocks::TAddSidePicturesMetaData::RegisteredName,
      TParamValues::Create(
          {{"СхемаБоковыхКартинок", Itf(Ref<IInterface>(Ref<ISidePicturesSchema>(schema)))},
           {"Кэш", Itf(Ref<IInterface>(Ref<IObjectCache>(cache)))},
           {"Слой", Itf(Ref<IInterface>(layer))}}));
  ASSERT_EQ(schema->PictureCount(), 2);
  // The picture is looked up by its fixed name, which the controller gave it.
  Ref<ISidePicture> added = schema->FindByName("SidePicturesForStates");
  ASSERT_TRUE(added);
  // The very collection of the settings, its two pictures after the first picture's three.
  EXPECT_EQ(added->GetImages(),
            Upictureresources::PictureCollection(Uuserlocks::kStatePicturesPath));
  EXPECT_EQ(added->GetImages()->PictureCount(), 2);
  // The schema isn't attached to a grid here, so the offsets start at 0 and not after a grid's own
  // images.
  EXPECT_EQ(schema->Offsets(), (std::vector<int>{0, 3}));
  // The key has no number, unlike the "SidePicturesBind0" and so on that attaching a schema
  // writes, so the two kinds of entry don't collide in one cache.
  EXPECT_TRUE(cache->Contains("SidePicturesBind"));
  cache->Finalize();
}

TEST_F(SidePictures, TheDemoSchemaIsBuiltFromItsRecordsWithItsPicturesHandlers) {
  // The collection the demo's picture names, two icons in the settings.
  const std::string path = "%root%\\Ресурсы\\Наборы картинок\\Файлы";
  {
    // The block ends the update before the schema is asked for, so the icons are already committed
    // when the picture's collection is read.
    TSettingsUpdate update(*registry);
    Ref<IRegistryNode> node =
        registry->GetRootNode()->GetNode(Uprojectutils::ExpandRootMacro(path));
    node->GetValue("Принят")->SetData(Icon(0x00A000));
    node->GetValue("Внимание")->SetData(Icon(0xE0A000));
    update.Commit();
  }
  Ref<ISidePicturesSchema> schema;
  // The schema's records and handlers are found by the object name alone; the test connects no
  // handler itself.
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ISidePicturesSchema>(
      "БоковыеКартинки.Демо.Документы", schema));
  ASSERT_TRUE(schema);
  ASSERT_EQ(schema->PictureCount(), 1);
  Ref<ISidePicture> files = schema->FindByName("ПрикрепленныеФайлы");
  ASSERT_TRUE(files);
  // "ПолучитьКоллекциюКартинок" was answered by the stored handler with the stored path.
  EXPECT_EQ(files->GetImages(), Upictureresources::PictureCollection(path));
  EXPECT_EQ(files->GetImages()->PictureCount(), 2);
  // The schema has one picture, so its joined collection is as long as that picture's own.
  EXPECT_EQ(schema->CombinedImages()->PictureCount(), 2);

  // "ПолучитьИндексКартинки" goes through the stored handler to the grid's current record.
  auto data = MakeRef<TStaticSet>();
  data->CreateField("AttachedFiles", ftInteger);
  data->OpenEmpty();
  // One record with files and one without, so that moving the cursor must change the answer.
  for (int count : {3, 0}) {
    data->Append();
    data->FieldByName("AttachedFiles")->SetAsInteger(count);
    data->Post();
  }
  std::unique_ptr<TCoolGrid> grid{
      static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, nullptr))};
  grid->SetDataSet(data);
  const Variant face = Itf(Ref<IInterface>(grid->Face()));
  int index = -1;
  std::string hint;
  // After the appends the cursor stands on the last record, whose count is 0.
  data->First();
  ASSERT_TRUE(schema->GetGlobalImageIndexAndHint(face, files, index, hint));
  // The picture is the first of an unattached schema, so its offset is 0 and the local and global
  // index agree.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(hint, "Документ имеет прикрепленные файлы");
  data->Next();
  // The same question on the next record gets no answer: a count of 0 shows no icon, and the
  // handler reads the record anew each time.
  EXPECT_FALSE(schema->GetGlobalImageIndexAndHint(face, files, index, hint));

  // Built once: the name gives the same schema again.
  Ref<ISidePicturesSchema> again;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ISidePicturesSchema>(
      "БоковыеКартинки.Демо.Документы", again));
  EXPECT_EQ(again, schema);
}

// Checks that a missing stored bind is reported by its name, both when a whole schema is attached
// and when a single picture is shown, and that nothing half connected stays in the cache.
TEST_F(SidePictures, WithoutItsStoredBindAPictureIsNotConnectedAndTheBindIsNamed) {
  // The bind renamed away as an administrator might, and put back whatever happens.
  auto rename = [&](const std::string& from, const std::string& to) {
    TSqlParams p;
    p.SetParam("F", Variant(from));
    p.SetParam("T", Variant(to));
    // LayerData holds the rows of many layers, so the update is narrowed to the binds' layer; the
    // same text in another layer's STRFIELD00 stays as it is.
    Database->ExecQuery(
        "update LayerData set STRFIELD00 = @T where STRFIELD00 = @F and LayerRef = "
        "(select ID from Layers where Alias = '" +
            std::string(Uobjectbinds::kBindsAlias) + "')",
        p);
    // The row was changed behind the layer's back. Until the layer is reloaded and the factory
    // refreshed after it, the old name could still be found.
    Uentitymanager::ReloadSystemLayers({Uobjectbinds::kBindsAlias});
    Supports<IRefreshable>(Uglobalvars::ObjectFactory())->Refresh();
  };
  const std::string away = "Тест.БоковыеКартинки.СвязьУбрана";
  rename(Usidepictureviews::kBindName, away);
  // The destructor renames the bind back on each way out of the test, an exception or a failed
  // ASSERT included. DeclareBind won't store the bind a second time, so tests that run later
  // depend on this. The guard must stay below `rename` and `away`, which its lambda uses by
  // reference.
  struct TRestore {
    std::function<void()> Back;
    ~TRestore() { Back(); }
  } restore{[&] { rename(away, Usidepictureviews::kBindName); }};

  std::unique_ptr<TCoolGrid> grid{
      static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, nullptr))};
  auto view = MakeRef<TCoolGridView>(grid.get(), false);
  auto schema = MakeRef<TSidePictures>();
  Ref<ISidePicture> picture = Usidepictures::MakeSidePicture("Первая", Collection("Три"));
  schema->AddPicture(picture);
  auto cache = MakeRef<TObjectCache>();
  const Variant schemaItf = Itf(Ref<IInterface>(Ref<ISidePicturesSchema>(schema)));
  const Variant viewItf = Itf(Ref<IInterface>(static_cast<IViewControl*>(view.get())));
  const Variant cacheItf = Itf(Ref<IInterface>(Ref<IObjectCache>(cache)));
  const std::string bindName = Usidepictureviews::kBindName;
  struct TCase {
    const char* Controller;
    std::string Message;
  };
  // Both controllers fail, but with different words: the first can't find the bind, the second
  // can't create it.
  for (const TCase& c :
       {TCase{"Платформа.Интерфейсы.РедакторДокументов.ПодключитьБоковыеКартинки",
              "Не удалось найти связь " + bindName},
        TCase{"Платформа.Интерфейсы.РедакторДокументов.ПоказатьНовуюБоковуюКартинку",
              "Не удалось создать связь " + bindName}}) {
    SCOPED_TRACE(c.Controller);
    try {
      // One set serves both controllers; "БоковаяКартинка" matters to the one that shows a single
      // picture.
      Run(c.Controller, TParamValues::Create({{"БоковыеКартинки", schemaItf},
                                              {"БоковаяКартинка", Itf(Ref<IInterface>(picture))},
                                              {"Грид", viewItf},
                                              {"Кэш", cacheItf}}));
      ADD_FAILURE() << "a picture was connected without its bind";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    // The bind is entered in the cache only once it exists, so a failed attempt leaves no entry
    // behind.
    EXPECT_FALSE(cache->Contains("SidePicturesBind0"));
  }
  cache->Finalize();
}

// A picture keeps one parameter set for its questions, record after record: a handler asking
// the same picture again, keeping the set or finalizing the picture must not see or change
// another question's answer.
TEST(SidePictureQuestions, AskingAgainKeepingTheSetOrFinalizingFromAHandlerKeepsEachAnswer) {
  // No fixture is needed: the picture has no images, and its handler is a function in this test.
  auto picture = MakeRef<TSidePicture>("Вопросы", nullptr);
  // Tells the single connected handler what to do at the next question; the test changes it
  // between questions.
  enum class Mode { Nested, Keep, Plain, Finalize } mode = Mode::Nested;
  Ref<IParamValues> kept;
  // The nested question reaches this same handler, so the flag marks the inner call. Without it
  // the handler would ask again without end.
  bool inner = false;
  picture->ConnectController(
      TSidePicture::kGetIndexEvent,
      MakeRef<TFunctionController>([&, picture](const Ref<IParamValues>& p) {
        if (inner) {
          p->Set_AsInteger("Индекс", 2);
          p->Set_AsString("Хинт", "внутренний");
          return;
        }
        switch (mode) {
          case Mode::Nested: {
            inner = true;
            int index = -1;
            std::string hint;
            // Asked while the outer question is still waiting for its answer, so the picture's one
            // parameter set is in use at this moment.
            EXPECT_TRUE(picture->GetImageIndexAndHint(Variant(), index, hint));
            inner = false;
            EXPECT_EQ(index, 2);
            EXPECT_EQ(hint, "внутренний");
            // The inner question had a set of its own.
            EXPECT_FALSE(p->Exists("Индекс"));
            // The outer set still has its input too, so it was neither cleared nor replaced by the
            // inner question.
            EXPECT_TRUE(p->Exists("Грид"));
            // The outer answer is written after the inner one and must be the one the first
            // question returns: 1, not 2.
            p->Set_AsInteger("Индекс", 1);
            p->Set_AsString("Хинт", "внешний");
            break;
          }
          case Mode::Keep:
            // Only an index is set, with no hint, so a hint left over from the previous question
            // would show up.
            p->Set_AsInteger("Индекс", 3);
            kept = p;
            break;
          case Mode::Plain:
            EXPECT_FALSE(p->Exists("Индекс"));
            break;
          case Mode::Finalize:
            // The handler captured the picture by value, so the picture and its handler hold each
            // other. Finalizing drops the handler and with it this cycle, here in the middle of
            // the call.
            picture->Finalize();
            p->Set_AsInteger("Индекс", 4);
            break;
        }
      }));
  int index = -1;
  std::string hint;
  ASSERT_TRUE(picture->GetImageIndexAndHint(Variant(), index, hint));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(hint, "внешний");

  mode = Mode::Keep;
  ASSERT_TRUE(picture->GetImageIndexAndHint(Variant(), index, hint));
  EXPECT_EQ(index, 3);
  // The hint is emptied when the handler sets none; "внешний" from the question before doesn't
  // remain in the caller's variable.
  EXPECT_EQ(hint, "");
  // The next question gets a fresh set: the kept one still holds its answer.
  mode = Mode::Plain;
  // With neither value set the question answers false. Had the kept set been reused, its index 3
  // would have been found by the handler's own check.
  EXPECT_FALSE(picture->GetImageIndexAndHint(Variant(), index, hint));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Get_AsInteger("Индекс"), 3);

  // Finalized by its own handler: the question still reads its answer, and later ones have no
  // handler left.
  mode = Mode::Finalize;
  ASSERT_TRUE(picture->GetImageIndexAndHint(Variant(), index, hint));
  EXPECT_EQ(index, 4);
  // The picture object still exists and can be asked, it just has nobody left to answer.
  EXPECT_FALSE(picture->GetImageIndexAndHint(Variant(), index, hint));
}

// A picture asked before it has a handler answers nothing; a handler connected afterwards answers
// from the next question on, and one disconnected stops answering.
TEST(SidePictureQuestions, HandlersConnectedOrDisconnectedBetweenQuestionsAreAskedFromTheNextOne) {
  auto picture = MakeRef<TSidePicture>("Позже", nullptr);
  int index = -1;
  std::string hint;
  // Asking without a handler comes first on purpose: whatever the picture remembers from this
  // question must not hide a handler connected later.
  EXPECT_FALSE(picture->GetImageIndexAndHint(Variant(), index, hint));
  auto answering = [](int answer) {
    return Ref<IController>(MakeRef<TFunctionController>([answer](const Ref<IParamValues>& p) {
      p->Set_AsInteger("Индекс", answer);
      p->Set_AsString("Хинт", "ответ " + std::to_string(answer));
    }));
  };
  // The reference is of the type that disconnecting takes, so the very object that was connected
  // can be named again.
  const Ref<IController> first = answering(5);
  picture->ConnectController(TSidePicture::kGetIndexEvent, first);
  ASSERT_TRUE(picture->GetImageIndexAndHint(Variant(), index, hint));
  EXPECT_EQ(index, 5);
  EXPECT_EQ(hint, "ответ 5");
  const Ref<IController> second = answering(6);
  picture->ConnectController(TSidePicture::kGetIndexEvent, second);
  ASSERT_TRUE(picture->GetImageIndexAndHint(Variant(), index, hint));
  // With both handlers connected, the answer of the one connected last is the one read.
  EXPECT_EQ(index, 6);
  EXPECT_EQ(hint, "ответ 6");
  // Only the named handler goes; the first is still connected and its answer 5 shows again.
  picture->DisconnectController(TSidePicture::kGetIndexEvent, second);
  ASSERT_TRUE(picture->GetImageIndexAndHint(Variant(), index, hint));
  EXPECT_EQ(index, 5);
  EXPECT_EQ(hint, "ответ 5");
}

// A handler may take itself or the whole event away from the picture it answers for, or finalize
// the picture and its schema and drop the last other reference to the picture: the question
// still reads the answer given, nothing is freed while the handler runs, and the next question
// asks what is connected then. Asked through the schema and of the picture itself.
TEST(SidePictureQuestions, HandlersThatDisconnectOrEndThePictureLetTheQuestionEnd) {
  // The three ways a handler may pull away what it is being called from; each is tried on both
  // ways of asking, six rounds in all.
  enum class Action { RemoveItself, RemoveTheEvent, EndThePicture };
  for (const bool throughSchema : {true, false})
    for (const Action action :
         {Action::RemoveItself, Action::RemoveTheEvent, Action::EndThePicture}) {
      SCOPED_TRACE(std::to_string(throughSchema) + "/" + std::to_string(static_cast<int>(action)));
      auto schema = MakeRef<TSidePictures>();
      // This picture only takes the first place. It has no images, so the next picture's offset is
      // 0 and its index 1 comes back unchanged through the schema.
      schema->AddPicture(Ref<ISidePicture>(MakeRef<TSidePicture>("Первая", nullptr)));
      auto made = MakeRef<TSidePicture>("Уходящая", nullptr);
      // Watches the picture without keeping it alive, to see at the end whether it was really
      // freed.
      WeakRef<TSidePicture> watch(made);
      // The handler reaches the picture through this plain pointer; a counted reference in it
      // would keep the picture alive and spoil the last case.
      TSidePicture* raw = made.get();
      Ref<ISidePicture> picture(made);
      // From here on only `picture` and the schema hold the object, which are the two references
      // the handler can take away.
      made = nullptr;
      schema->AddPicture(picture);
      // Also a plain pointer: a handler that held a reference to itself could never be freed. It
      // is filled in once the handler exists.
      IController* self = nullptr;
      auto handler = MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        switch (action) {
          case Action::RemoveItself:
            raw->DisconnectController(TSidePicture::kGetIndexEvent, Ref<IController>(self));
            break;
          case Action::RemoveTheEvent:
            raw->Get_ConnectionPoints()->Remove(TSidePicture::kGetIndexEvent);
            break;
          // The order matters: the schema and the picture are finalized while `raw` is still
          // valid, and the last named reference is dropped after that.
          case Action::EndThePicture:
            schema->Finalize();
            raw->Finalize();
            picture = nullptr;  // the schema's and the asker's references are gone
            break;
        }
        // Written after the handler or the picture has been taken away, so the parameter set and
        // the running function must both outlive that step.
        p->Set_AsInteger("Индекс", 1);
        p->Set_AsString("Хинт", "последний ответ");
      });
      self = handler.get();
      raw->ConnectController(TSidePicture::kGetIndexEvent, handler);
      // Removing the handler from the picture therefore takes away its last lasting reference, and
      // only the running call can still keep it alive.
      handler = nullptr;  // the picture's delegate holds the only reference
      int index = -1;
      std::string hint;
      // Both ways of asking fill the same index and hint, so the checks below serve for either.
      auto ask = [&] {
        return throughSchema ? schema->GetGlobalImageIndexAndHint(Variant(), picture, index, hint)
                             : picture->GetImageIndexAndHint(Variant(), index, hint);
      };
      ASSERT_TRUE(ask());
      EXPECT_EQ(index, 1);
      EXPECT_EQ(hint, "последний ответ");
      if (action == Action::EndThePicture) {
        // No reference was left behind by the question. There is no picture to ask a second time,
        // so the round ends here.
        EXPECT_TRUE(watch.Expired());
        continue;
      }
      // Set back to a value no handler gives, so the next check can tell that an unanswered
      // question leaves the index as it was.
      index = -1;
      EXPECT_FALSE(ask());
      EXPECT_EQ(index, -1);
    }
}
