// Picture columns on a real grid, offscreen, over a layer of the shared test database: the
// column shows the picture a record's field names, its button offers the collection's pictures
// and writes the one chosen; a detail's alias decides whether its grids get the column.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <filesystem>

#include "layer-model/ProjectUtils.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Text.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/dataset/Field.h"
#include "platform/events/EventedObject.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "views/Bitmap.h"
#include "views/PictureColumns.h"

using namespace Ucontrolclasses;

namespace {

//! A 16 × 16 picture of one colour with a transparent bottom-left pixel.
std::string Icon(uint32_t rgb) {
  Ubitmap::TPicture picture;
  picture.Width = picture.Height = 16;
  // Each pass appends red, green, blue and a fourth byte of 255, so Pixels ends at 16 * 16 * 4 =
  // 1024 bytes; 0x00A000 gives 0, 160, 0, 255.
  for (int i = 0; i < 16 * 16; ++i)
    picture.Pixels.insert(picture.Pixels.end(),
                          {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                           static_cast<uint8_t>(rgb), 255});
  // Three bytes are overwritten and the fourth stays 255, so the corner is stored as opaque white.
  // The first case still expects alpha 0 there once the grid draws the picture: the transparency
  // comes from how the picture is read, not from an alpha written here.
  std::fill_n(picture.At(0, 15), 3, 0xFF);
  return Ubitmap::EncodeBitmap(picture);
}

//! A modal host that keeps the popup requests and chooses a line.
class TMenuHost : public TInterfacedObject, public IModalHost {
 public:
  // The request is stored before the answer is given, so a popup closed without a choice is
  // counted too.
  int Execute(const TModalRequest& request) override {
    Requests.push_back(request);
    return Choice;
  }
  std::vector<TModalRequest> Requests;
  // An index into the request's Items: 2 picks the third line, and -1 stands for a popup closed
  // without a choice.
  int Choice = -1;
};

// Each case gets a fresh settings file, offered through the host's project, while the layer is
// added once per process. A case calls Show for a grid with rows, runs a controller through
// AddColumn, and finds the result with PictureColumn.
class PictureColumns : public TLayersManagerFixture {
 protected:
  // The mixed case matters: the last case upper-cases this alias and relies on the two spellings
  // being different.
  static inline const std::string kAlias = "Тест.Картинки.Строки";
  // SetUp expands the macro before it makes the nodes, while the controllers receive the path with
  // the macro still in it, so the cases also cover its expansion.
  static inline const std::string kPath = "%root%\\Тест\\Колонки\\Грид";
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    project = dynamic_cast<TTestProject*>(Uprojectutils::GetHostApplication().get());
    ASSERT_TRUE(project);
    file = Utesting::ScratchPath("picture-columns.xml");
    // A file left by an interrupted run would bring its old nodes along; removing one that does
    // not exist is no error.
    std::filesystem::remove(file);
    registry = TSettingsRegistry::Open(file.string());
    project->Offer(IRegistry::IID, Ref<IInterface>(static_cast<IRegistry*>(registry.get())));
    project->Offer(
        IGEN::IID,
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
    // The collections are read once per process: every case stores the same ones, in one write.
    TSettingsUpdate update(*registry);
    Ref<IRegistryNode> grid =
        registry->GetRootNode()->GetNode(Uprojectutils::ExpandRootMacro(kPath));
    // The order of these three writes fixes the picture indexes the cases compare: "Принят" 0,
    // "Отклонён" 1, "Внимание" 2.
    grid->GetValue("Принят")->SetData(Icon(0x00A000));
    grid->GetValue("Отклонён")->SetData(Icon(0xC00000));
    grid->GetValue("Внимание")->SetData(Icon(0xE0C000));
    Ref<IRegistryNode> many =
        registry->GetRootNode()->GetNode(Uprojectutils::ExpandRootMacro(kPath + "Сто"));
    // One hundred names, "к0" to "к99", are enough to make the popup break into three columns.
    for (int i = 0; i < 100; ++i) many->GetValue("к" + std::to_string(i))->SetData(Icon(i));
    update.Commit();
    // SetUp runs for each case but the database is shared, so a second AddLayer would repeat the
    // alias. The flag is static for that reason, unlike the registry, which is built anew each
    // time.
    static bool made = false;
    if (!made) {
      made = true;
      const int id = Builder->AddLayer(kAlias, kAlias, "LayerData");
      Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
      TFieldSpec name = FieldSpec("Наименование", "STRFIELD00", 3, 2);
      name.Position = 10;
      Builder->AddField(id, name);
      TFieldSpec icon = FieldSpec("Значок", "STRFIELD01", 3, 2);
      icon.Position = 20;
      // The picture column takes its title from this label rather than from the field's name; the
      // first case checks it.
      icon.DisplayLabel = "Значок строки";
      Builder->AddField(id, icon);
    }
  }
  void TearDown() override {
    // The project comes from the host application and is not owned by the fixture, so what SetUp
    // offered has to be taken back before the registry behind it goes.
    project->Withdraw(IGEN::IID);
    project->Withdraw(IRegistry::IID);
    std::filesystem::remove(file);
  }

  //! The layer open with three rows naming a picture, none and an unknown one; its grid set up
  //! by the layer's customizer.
  struct TShown {
    // Members are destroyed in reverse order, so the grid goes first, while the layer is still
    // held.
    Ref<ILayer> Layer;
    std::unique_ptr<TCoolGrid> Grid{
        static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, nullptr))};
  };
  // Without an argument a new layer is made by alias. The detail case passes its own, because its
  // controller has to be connected to the layer before the grid is customized.
  std::unique_ptr<TShown> Show(const Ref<ILayer>& layer = nullptr) {
    auto shown = std::make_unique<TShown>();
    shown->Layer = layer ? layer : Manager->CreateLayer(Variant(kAlias));
    // Opened empty, so the three rows below are the only ones and the cases can rely on their
    // order.
    shown->Layer->OpenEmpty();
    Ref<TStaticSet> data = shown->Layer->GetData();
    for (const char* icon : {"принят", "", "Нет такой"}) {
      data->Append();
      data->FieldByName("Наименование")->SetAsString(std::string("Строка ") + icon);
      // For the empty name the field is left unset instead of receiving an empty text. The first
      // name is in lower case, although the collection has "Принят", to show that case is ignored.
      if (*icon) data->FieldByName("Значок")->SetAsString(icon);
      data->Post();
    }
    // The loop leaves the last row current; the cases and the grid start from the first.
    data->First();
    shown->Grid->SetDataSet(data);
    // This is the step the detail controller hooks into, so a connection made after Show would
    // come too late for this grid.
    shown->Layer->GetCustomizer()->CustomizeGrid(Ref<IInterface>(shown->Grid->Face()));
    return shown;
  }
  // The controller is created by its registered name and gets its parameters by name, so the case
  // covers the registration as well. The layer must be open and the grid customized, which Show
  // has done.
  static void AddColumn(TShown& shown, const std::string& path, int position) {
    Ucontrollersitf::CreateController(TAddPictureColumnController::RegisteredName)
        ->Perform(TParamValues::Create({{"Модель", Variant(Ref<IInterface>(shown.Layer))},
                                        {"Грид", Variant(Ref<IInterface>(shown.Grid->Face()))},
                                        {"ПолеСНазваниемКартинки", Variant("Значок")},
                                        {"ПутьККартинкам", Variant(path)},
                                        {"Позиция", Variant(position)},
                                        {"Ширина", Variant(40)}}));
  }
  // The column is recognised by having pictures, not by its place or field. Null means that no
  // column has them, or that the grid has no columns at all; the detail case uses that as its
  // answer.
  static TGridColumn* PictureColumn(TShown& shown) {
    Ref<TGridColumns> columns = shown.Grid->Columns();
    for (int i = 0; columns && i < columns->Count(); ++i)
      if (columns->Items(i).Pictures()) return &columns->Items(i);
    return nullptr;
  }
  TTestProject* project = nullptr;
  std::filesystem::path file;
  Ref<TSettingsRegistry> registry;
};

}  // namespace

TEST_F(PictureColumns, TheColumnShowsThePictureTheRecordNamesAndNoneForEmptyOrUnknownNames) {
  auto shown = Show();
  AddColumn(*shown, kPath, 0);
  TGridColumn* column = PictureColumn(*shown);
  ASSERT_TRUE(column);
  EXPECT_EQ(shown->Grid->Columns()->IndexOf(column), 0);
  EXPECT_EQ(column->TitleCaption(), "Значок строки");
  EXPECT_EQ(column->FieldName(), "Значок");
  EXPECT_EQ(column->Width(), 40);
  EXPECT_TRUE(column->Shown());
  // Per record, as the grid reads it: "принят" is the first picture whatever its case.
  std::vector<int> indexes;
  Ref<TStaticSet> data = shown->Layer->GetData();
  // ImageIndex answers for the data set's current record, so moving the cursor is what selects the
  // row. The three rows give 0, -1 and -1.
  for (data->First(); !data->Eof(); data->Next()) indexes.push_back(column->ImageIndex());
  EXPECT_EQ(indexes, (std::vector<int>{0, -1, -1}));
  // The grid draws the picture in the first row's cell and none in the others, without text.
  TStaticSetModel& model = shown->Grid->Model();
  const QVariant first = model.data(model.index(0, 0), Qt::DecorationRole);
  ASSERT_TRUE(first.canConvert<QIcon>());
  // Sixteen by sixteen is the picture's own size, so single pixels can be compared with what Icon
  // wrote.
  const QImage image = first.value<QIcon>().pixmap(16, 16).toImage();
  EXPECT_EQ(image.pixelColor(8, 8), QColor(0x00, 0xA0, 0x00));
  EXPECT_EQ(image.pixelColor(0, 15).alpha(), 0);
  EXPECT_FALSE(model.data(model.index(1, 0), Qt::DecorationRole).isValid());
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QString());
}

TEST_F(PictureColumns, TheButtonOffersEveryPictureAndWritesTheChosenName) {
  auto shown = Show();
  AddColumn(*shown, kPath, 1);
  TGridColumn* column = PictureColumn(*shown);
  ASSERT_TRUE(column);
  auto host = MakeRef<TMenuHost>();
  // While this scope lives, the popup request goes to the recording host, which answers at once
  // instead of waiting for a user.
  TModalHostScope scope{Ref<IModalHost>(host)};
  host->Choice = 2;
  Ref<TStaticSet> data = shown->Layer->GetData();
  // None of the rows Show adds names "Внимание", so finding it after the click proves that the
  // click wrote it.
  data->SetRecNo(2);
  shown->Grid->EditButtonClick(*column);
  ASSERT_EQ(host->Requests.size(), 1u);
  EXPECT_EQ(host->Requests[0].Kind, TModalKind::PopupMenu);
  EXPECT_EQ(host->Requests[0].Items, (std::vector<std::string>{"Принят", "Отклонён", "Внимание"}));
  // Three items fit in one column, so no further column start is given.
  EXPECT_TRUE(host->Requests[0].ColumnStarts.empty());
  EXPECT_EQ(data->FieldByName("Значок")->AsString(), "Внимание");
  // The button's handler has posted its own edit; the caller is not left with a record in edit
  // mode.
  EXPECT_EQ(data->State(), dsBrowse);
  EXPECT_EQ(column->ImageIndex(), 2);
  // Closed without a choice: the record keeps its picture.
  host->Choice = -1;
  // This click is recorded as the second request even though nothing is chosen.
  shown->Grid->EditButtonClick(*column);
  EXPECT_EQ(data->FieldByName("Значок")->AsString(), "Внимание");

  // A collection of 100 pictures: columns of 38, 40 and 22 items.
  EXPECT_EQ(Upicturecolumns::PictureMenuColumns(100), (std::vector<int>{38, 40, 22}));
  auto many = Show();
  AddColumn(*many, kPath + "Сто", 0);
  // Choice is still -1, so this third click only records its request and writes nothing.
  many->Grid->EditButtonClick(*PictureColumn(*many));
  ASSERT_EQ(host->Requests.size(), 3u);
  EXPECT_EQ(host->Requests[2].Items.size(), 100u);
  // The starts are item indexes: the first column holds 0 to 37, the second starts at 38, and the
  // third at 38 + 40 = 78 and holds the last 22.
  EXPECT_EQ(host->Requests[2].ColumnStarts, (std::vector<int>{38, 78}));
}

TEST_F(PictureColumns, AnUnknownCollectionRaisesBeforeAnyColumnIsMade) {
  auto shown = Show();
  // The count is taken after customizing, so the comparison after the exception covers just the
  // controller's own work and would reveal a half-made column.
  const int before = shown->Grid->Columns()->Count();
  EXPECT_THROW(AddColumn(*shown, "%root%\\Тест\\Колонки\\Нет такой", 0), EBaseException);
  EXPECT_EQ(shown->Grid->Columns()->Count(), before);
}

TEST_F(PictureColumns, ADetailGetsTheColumnOnlyWhenItsAliasIsTheExpectedOneExactly) {
  // The upper-cased alias must give no column and the exact one must give it, which rules out a
  // comparison that ignores case.
  for (const std::string& expected : {Text::UpperCase(kAlias), kAlias}) {
    SCOPED_TRACE(expected);
    // A new layer for each turn keeps the first turn's connection from acting on the second grid.
    Ref<ILayer> layer = Manager->CreateLayer(Variant(kAlias));
    Ucontrollersitf::CreateController(
        TConnectPicturesCreationOnAfterCustomizeGridController::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))},
                                        {"ПолеСНазваниемКартинки", Variant("Значок")},
                                        {"ПутьККартинкам", Variant(kPath)},
                                        {"Позиция", Variant(0)},
                                        {"Ширина", Variant(20)},
                                        {"ОжидаемыйАлиасДетализации", Variant(expected)}}));
    auto shown = Show(layer);
    EXPECT_EQ(PictureColumn(*shown) != nullptr, expected == kAlias);
  }
}
