// Picture collections read from the host's settings registry (a settings file) through the
// factory the real start-up registers, the bitmap reader under them, and the painter controllers
// asking a real layer's permission events.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include "layer-model/ProjectUtils.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/host/SettingsRegistry.h"
#include "views/Bitmap.h"
#include "views/Painters.h"
#include "views/PictureResources.h"

namespace {

using Ubitmap::TPicture;

//! A picture of one colour (0xRRGGBB), opaque.
TPicture Filled(int width, int height, uint32_t rgb) {
  // Pixels grow in the order red, green, blue, alpha, so 0xFF0000 appends FF 00 00 FF. The vector
  // ends with width * height * 4 bytes, the layout that Pixel reads back through At.
  TPicture picture;
  picture.Width = width;
  picture.Height = height;
  for (int i = 0; i < width * height; ++i)
    picture.Pixels.insert(picture.Pixels.end(),
                          {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                           static_cast<uint8_t>(rgb), 255});
  return picture;
}

// Appends the low byte first: the value 40 in 4 bytes becomes 28 00 00 00. At most 8 bytes may be
// asked for, since a shift by 64 or more is undefined for a 64-bit value.
void PutLE(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

//! A bitmap file written field by field: `rows` from the top, each pixel a palette index (up to
//! 8 bits) or 0xAARRGGBB; a negative height writes the rows top-down.
std::string Bitmap(int bits, int width, int height, const std::vector<uint32_t>& palette,
                   const std::vector<std::vector<uint32_t>>& rows) {
  // The sign of the height only selects the row order; the loop and the row lookup need the plain
  // count.
  const int h = height < 0 ? -height : height;
  // Bitmap rows are padded to a multiple of 4 bytes. Three pixels of 4 bits are 12 bits, (12 + 31)
  // / 32 = 1, so 4 bytes; three pixels of 24 bits are 72 bits, which gives 3 * 4 = 12 bytes, of
  // which 9 are used.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  std::string data;
  for (int r = 0; r < h; ++r) {
    // A positive height stores the bottom row first: with h = 2, the first row written is rows[1].
    // The caller lists rows from the top in both cases.
    const std::vector<uint32_t>& row = rows[height < 0 ? r : h - 1 - r];
    std::string line(stride, '\0');
    for (int x = 0; x < width; ++x) {
      const uint32_t v = row[x];
      if (bits <= 8) {
        const size_t bit = static_cast<size_t>(x) * bits;
        // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 is shifted by 4
        // and x = 1 by 0; at 8 bits the shift is 0. The index must fit in `bits`, or it would
        // spill into the neighbouring pixel.
        line[bit / 8] = static_cast<char>(line[bit / 8] | v << (8 - bits - bit % 8));
      } else if (bits == 24) {
        // Colours are stored as blue, green, red, which is the low-to-high byte order of 0xRRGGBB.
        line[x * 3] = static_cast<char>(v);
        line[x * 3 + 1] = static_cast<char>(v >> 8);
        line[x * 3 + 2] = static_cast<char>(v >> 16);
      } else {
        // The same order as at 24 bits with the top byte of the value last, so a colour given as
        // 0xRRGGBB is stored with a zero fourth byte.
        for (int i = 0; i < 4; ++i) line[x * 4 + i] = static_cast<char>(v >> (8 * i));
      }
    }
    data += line;
  }
  std::string out = "BM";
  // Pixel data follow the 14-byte file header, the 40-byte info header and 4 bytes per palette
  // entry: 62 for two colours. The fields below must keep their order and widths, because the
  // damage test patches them by byte offset.
  const uint32_t offBits = 14 + 40 + static_cast<uint32_t>(palette.size()) * 4;
  PutLE(out, offBits + static_cast<uint32_t>(data.size()), 4);
  PutLE(out, 0, 4);
  PutLE(out, offBits, 4);
  PutLE(out, 40, 4);
  PutLE(out, static_cast<uint32_t>(width), 4);
  // A negative height survives the cast as its two's complement: -2 is written as FE FF FF FF,
  // which a reader taking it as signed sees as -2 again.
  PutLE(out, static_cast<uint32_t>(height), 4);
  PutLE(out, 1, 2);
  PutLE(out, static_cast<uint32_t>(bits), 2);
  // This is the compression field, at offset 30; zero means uncompressed rows.
  PutLE(out, 0, 4);
  PutLE(out, static_cast<uint32_t>(data.size()), 4);
  PutLE(out, 0, 8);
  PutLE(out, static_cast<uint32_t>(palette.size()), 4);
  PutLE(out, 0, 4);
  // Written low byte first, 0xRRGGBB becomes blue, green, red and a zero byte, the layout of a
  // palette entry.
  for (uint32_t colour : palette) PutLE(out, colour, 4);
  return out + data;
}

//! The pixel as 0xRRGGBBAA.
uint32_t Pixel(const TPicture& picture, int x, int y) {
  const uint8_t* p = picture.At(x, y);
  // The first byte is widened to unsigned before the shift, because a value of 128 or more moved
  // up by 24 would not fit in a signed int. The other shifts stay within its range.
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Returns the message of a std::exception, or an empty string when nothing was thrown, so
// comparing with a non-empty message also checks that the call failed.
std::string ErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace

// The same picture goes through the writer in four forms, and one set of expectations must hold
// for all of them. Rows read in the wrong order would put the white row on top and fail the first
// pixel check.
TEST(Bitmaps, EveryDepthAndRowOrderReadsTheSamePictureWithTheBottomLeftColourTransparent) {
  // Two rows of three pixels: red green blue above white white black; the bottom-left white is
  // the transparent colour.
  const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000};
  const std::vector<std::vector<uint32_t>> indexes = {{0, 1, 2}, {3, 3, 4}};
  // The top byte of these values is zero, so the 32-bit case stores zero in each pixel's fourth
  // byte. The checks below still expect alpha 255 for the colours that are not transparent.
  const std::vector<std::vector<uint32_t>> colours = {{0xFF0000, 0x00FF00, 0x0000FF},
                                                      {0xFFFFFF, 0xFFFFFF, 0x000000}};
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  const std::vector<TCase> cases = {
      {"4 бита снизу вверх", Bitmap(4, 3, 2, palette, indexes)},
      {"8 бит сверху вниз", Bitmap(8, 3, -2, palette, indexes)},
      {"24 бита снизу вверх", Bitmap(24, 3, 2, {}, colours)},
      {"32 бита сверху вниз", Bitmap(32, 3, -2, {}, colours)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPicture picture = Ubitmap::DecodeBitmap(c.Bytes);
    ASSERT_EQ(picture.Width, 3);
    ASSERT_EQ(picture.Height, 2);
    EXPECT_EQ(Pixel(picture, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(picture, 1, 0), 0x00FF00FFu);
    EXPECT_EQ(Pixel(picture, 2, 0), 0x0000FFFFu);
    // Only alpha is checked for the transparent pixels; their colour bytes are left open. The
    // pixel at (1, 1) shows that transparency follows the colour and not just the corner position.
    EXPECT_EQ(Pixel(picture, 0, 1) & 0xFF, 0u);
    EXPECT_EQ(Pixel(picture, 1, 1) & 0xFF, 0u);
    EXPECT_EQ(Pixel(picture, 2, 1), 0x000000FFu);
  }
  // One bit per pixel: a row of nine pixels crosses a byte.
  const TPicture mono =
      Ubitmap::DecodeBitmap(Bitmap(1, 9, 1, {0x000000, 0xFFFFFF}, {{1, 0, 0, 0, 0, 0, 0, 0, 1}}));
  // The ninth pixel starts at bit 8, so it lands in the second byte with a shift of 7. Reading
  // only the first byte of the row would miss it.
  EXPECT_EQ(Pixel(mono, 1, 0), 0x000000FFu);
  EXPECT_EQ(Pixel(mono, 8, 0) & 0xFF, 0u);  // white like the bottom-left pixel
  // What we write reads back.
  const TPicture red = Filled(5, 3, 0xFF0000);
  EXPECT_EQ(Ubitmap::DecodeBitmap(Ubitmap::EncodeBitmap(red)).Width, 5);
}

TEST(Bitmaps, DamagedDataIsRefusedWithoutReadingPastIt) {
  // The base for the damage below: 62 bytes of headers and palette plus two rows padded to 4
  // bytes, 70 bytes in all.
  const std::string good = Bitmap(8, 3, 2, {0xFF0000, 0x00FF00}, {{0, 1, 0}, {1, 0, 1}});
  // Copies the good file and overwrites four bytes, low byte first, so each case differs in one
  // field. The offsets used are 10 for the start of the data, 14 for the info header size, 18 for
  // the width, 22 for the height and 30 for compression. `at + 3` must lie inside the 70 bytes.
  auto patched = [&good](size_t at, uint32_t value) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"пусто", ""},
      {"не BM", "XX" + good.substr(2)},
      {"обрезано", good.substr(0, good.size() - 3)},
      {"смещение данных за концом", patched(10, 0x7FFFFFF0u)},
      {"огромная ширина", patched(18, 100000)},
      {"нулевая высота", patched(22, 0)},
      {"заголовок длиннее данных", patched(14, 0x10000)},
      {"цвет вне палитры", Bitmap(8, 3, 2, {0xFF0000, 0x00FF00}, {{0, 1, 7}, {1, 0, 1}})},
      {"сжатие", patched(30, 1)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // Only the decoder's own exception type passes. An out-of-range error from a container, for
    // instance, would fail the case.
    EXPECT_THROW(Ubitmap::DecodeBitmap(bytes), Ubitmap::EBitmapError);
  }
}

//! The running system of the program over the shared test database, its host project given a
//! settings file holding picture collections.
class PictureCollections : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the host application is asked for right after it.
    TLayersManagerFixture::SetUp();
    project = dynamic_cast<TTestProject*>(Uprojectutils::GetHostApplication().get());
    ASSERT_TRUE(project);
    file = Utesting::ScratchPath("pictures.xml");
    // A file left by an earlier run would bring its collections along, so it goes before the
    // registry opens the path. Removing a file that does not exist is no error here.
    std::filesystem::remove(file);
    registry = TSettingsRegistry::Open(file.string());
    // From here on the project serves this registry under the IRegistry id; TearDown withdraws it
    // by the same id.
    project->Offer(IRegistry::IID, Ref<IInterface>(static_cast<IRegistry*>(registry.get())));
  }
  void TearDown() override {
    project->Withdraw(IRegistry::IID);
    std::filesystem::remove(file);
  }
  //! A collection node of a list below "%root%\Тест\" + list.
  Ref<IRegistryNode> Collection(const std::string& list, const std::string& name) {
    // The macro is expanded here because the registry is addressed directly, while Get passes
    // "%root%" on as it stands. The tests rely on GetNode giving a writable node for a path that
    // nothing has stored yet.
    return registry->GetRootNode()->GetNode(Uprojectutils::ExpandRootMacro("%root%\\Тест\\") +
                                            list + "\\" + name);
  }
  static Ref<IPictureCollection> Get(const std::string& path) {
    return Upictureresources::PictureCollection(path);
  }
  TTestProject* project = nullptr;
  std::filesystem::path file;
  Ref<TSettingsRegistry> registry;
};

TEST_F(PictureCollections, SizesDefaultTo16AndSmallerPicturesArePaddedNotScaled) {
  Ref<IRegistryNode> plain = Collection("Размеры", "Обычная");
  plain->GetValue("Красная")->SetData(Ubitmap::EncodeBitmap(Filled(16, 16, 0xFF0000)));
  // Spelled in another case, a comment and a size are no pictures even when they hold bitmaps;
  // a size that is no number leaves the default.
  plain->GetValue("комментарий")->SetData(Ubitmap::EncodeBitmap(Filled(16, 16, 0x00FF00)));
  plain->GetValue("ширина")->SetData(Ubitmap::EncodeBitmap(Filled(16, 16, 0x00FF00)));
  Ref<IRegistryNode> wide = Collection("Размеры", "Широкая");
  wide->GetValue("Высота")->SetInteger(16);
  wide->GetValue("Ширина")->SetInteger(32);
  wide->GetValue("Комментарий")->SetText("не картинка");
  wide->GetValue("Синяя")->SetData(Ubitmap::EncodeBitmap(Filled(16, 16, 0x0000FF)));

  // Of the three values stored in this node only "Красная" may count, and the size must stay 16 by
  // 16 although "ширина" holds data.
  Ref<IPictureCollection> first = Get("%root%\\Тест\\Размеры\\Обычная");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->PictureWidth(), 16);
  EXPECT_EQ(first->PictureHeight(), 16);
  ASSERT_EQ(first->PictureCount(), 1);
  EXPECT_EQ(first->PictureName(0), "Красная");
  // A PNG file starts with the byte 0x89 followed by the letters "PNG", hence the substring from
  // position 1. The bitmap stored above is thus handed out in another format.
  EXPECT_EQ(first->PictureData(0).substr(1, 3), "PNG");

  // The node was stored as "Широкая"; the lower-case spelling must find it too.
  Ref<IPictureCollection> second = Get("%root%\\Тест\\Размеры\\широкая");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->PictureWidth(), 32);
  EXPECT_EQ(second->PictureHeight(), 16);
  ASSERT_EQ(second->PictureCount(), 1);
  EXPECT_EQ(second->IndexOfPicture("СИНЯЯ"), 0);
  EXPECT_EQ(first->IndexOfPicture("ширина"), -1);
  EXPECT_EQ(first->IndexOfPicture("комментарий"), -1);
  // The interface hands out encoded data, so the test casts to the concrete class to look at
  // decoded pixels. `second` keeps the object alive while the raw pointer is in use.
  auto* resource = dynamic_cast<TPictureResource*>(second.get());
  ASSERT_TRUE(resource);
  const TPicture& blue = resource->Picture(0);
  ASSERT_EQ(blue.Width, 32);
  ASSERT_EQ(blue.Height, 16);
  EXPECT_EQ(Pixel(blue, 0, 0) & 0xFF, 0u);  // the bitmap's own colour is its transparent one
  // The stored picture is 16 pixels wide and the collection 32, so a picture scaled to fit would
  // have its own pixel at x = 20. All four bytes must be zero here, not just alpha.
  EXPECT_EQ(Pixel(blue, 20, 8), 0u);        // the padding is transparent
}

TEST_F(PictureCollections, AListIsReadOnceAndACollectionIsOneObject) {
  Collection("Один раз", "А")->GetValue("x")->SetData(Ubitmap::EncodeBitmap(Filled(16, 16, 1)));
  Ref<IPictureCollection> a = Get("%root%\\Тест\\Один раз\\А");
  ASSERT_TRUE(a);
  // Compares references, not contents: the other spelling must give the very same object, not an
  // equal one loaded again.
  EXPECT_EQ(Get("%root%\\Тест\\Один раз\\а"), a);
  // A collection stored after its list was read is not seen: the list node was read once.
  Collection("Один раз", "Б")->GetValue("y")->SetData(Ubitmap::EncodeBitmap(Filled(16, 16, 2)));
  const std::string listPath = Uprojectutils::ExpandRootMacro("%root%\\Тест\\Один раз");
  // The message names the path of the list, without the name of the collection asked for.
  EXPECT_EQ(ErrorOf([] { Get("%root%\\Тест\\Один раз\\Б"); }),
            "В реестре не найдены ресурсы картинок по пути: " + listPath);
}

TEST_F(PictureCollections, UnknownPathsAndDamagedPicturesRaiseTheirMessages) {
  EXPECT_EQ(ErrorOf([] { Get("%root%\\Тест\\Нет такого\\Грид"); }),
            "В реестре не найдены ресурсы картинок по пути: " +
                Uprojectutils::ExpandRootMacro("%root%\\Тест\\Нет такого"));
  // A set below the resources, while a database is served, is one its settings lack.
  Usettingsregistry::SetServedDatabase("\"/data/копия.fdb\"");
  const std::string set = Uprojectutils::ExpandRootMacro("%root%\\Ресурсы\\Наборы картинок\\Нет");
  EXPECT_EQ(ErrorOf([] { Get("%root%\\Ресурсы\\Наборы картинок\\Нет"); }),
            "узел \"" + set +
                "\" не найден в настройках пользователя (база данных \"/data/копия.fdb\"): "
                "загрузите настройки базы данных командой quillon settings import ФАЙЛ");
  // Cleared again so that the checks that follow run without a served database. The check above is
  // an EXPECT, which does not leave the test on failure, so this line is still reached.
  Usettingsregistry::SetServedDatabase("");
  Ref<IRegistryNode> broken = Collection("Битая", "Грид");
  broken->GetValue("Целая")->SetData(Ubitmap::EncodeBitmap(Filled(16, 16, 3)));
  // The data begin with the right two letters but hold no header. One such value makes the whole
  // collection fail, although "Целая" beside it is a good picture.
  broken->GetValue("Битая")->SetData("BM не картинка");
  const std::string message = "Ошибка чтения картинки \"Битая. Возможно ее размер не корректен\"";
  EXPECT_NE(ErrorOf([] { Get("%root%\\Тест\\Битая\\Грид"); }).find(message), std::string::npos);
  // The collection stays unloaded: asked again, it raises again.
  EXPECT_NE(ErrorOf([] { Get("%root%\\Тест\\Битая\\Грид"); }).find(message), std::string::npos);
}

// ---- Painters ----------------------------------------------------------------------------------

namespace {
//! A handler of a permission event that leaves an answer.
class TAnswering : public TBaseObject, public virtual IController {
 public:
  TAnswering(std::string name, bool value) : name_(std::move(name)), value_(value) {}
  void Perform(const Ref<IParamValues>& params) override {
    // Keeps the field name that the event carried, so the test can check which field was asked
    // about. The answer goes into the same parameter set, where the one who fired the event can
    // read it.
    Seen = params->Get_AsString("ИмяПоля");
    params->Set_AsBoolean(name_, value_);
  }
  std::string Seen;

 private:
  std::string name_;
  bool value_;
};
}  // namespace

class Painters : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    // The fixture is set up anew for each test while the database is shared, so this flag lets the
    // layer be added once per process. It is set before the work starts, so a failed attempt is
    // not repeated.
    static bool made = false;
    if (!made) {
      made = true;
      const int id = Builder->AddLayer(kAlias, kAlias, "LayerData");
      Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
      Builder->AddField(id, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    }
  }
  static inline const std::string kAlias = "Тест.Покраски";
};

TEST_F(Painters, ARefusalOfTheLayersEventBlocksAndNoAnswerDoesNot) {
  struct TCase {
    const char* Controller;
    const char* Event;
    const char* Answer;
  };
  // Each row names the controller, the layer event it should fire and the parameter in which a
  // handler leaves its answer. The answers mean "allowed" while the controllers report "blocked",
  // so the two are opposite.
  const std::vector<TCase> cases = {
      {Upainters::TIfRecordDeleteBlockedController::RegisteredName, "МожноУдалить",
       "УдалениеРазрешено"},
      {Upainters::TIfRecordInsertBlockedController::RegisteredName, "МожноВставить",
       "ВставкаРазрешена"},
      {Upainters::TIfCellEditBlockedController::RegisteredName, "МожноРедактироватьПоле",
       "Результат"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Controller);
    // The controller as the running system serves it.
    Ref<IController> controller = Ucontrollersitf::CreateController(c.Controller);
    ASSERT_TRUE(controller);
    // A new layer for each case keeps the handlers connected in one case out of the next.
    Ref<ILayer> layer = Manager->CreateLayer(Variant(kAlias));
    layer->OpenEmpty();
    Ref<TStaticSet> data = layer->GetData();
    // Builds a new parameter set on each call, so a result left by an earlier call cannot pass for
    // the new one.
    auto run = [&] {
      Ref<IParamValues> params = MakeRef<TParamValues>();
      params->Set_AsItf("Слой", Ref<IInterface>(layer));
      // The field travels as a plain integer holding its address, which owns nothing; `data` keeps
      // a reference to the data set throughout the calls.
      params->Set_Value(
          "Поле",
          Variant(static_cast<int64_t>(reinterpret_cast<intptr_t>(data->FieldByName("Сумма")))));
      controller->Perform(params);
      return params->Get_Value("Результат");
    };
    EXPECT_EQ(run(), Variant(false)) << "без обработчиков";
    Ref<IConnectionPoints> points = Supports<IConnectionPoints>(layer);
    auto allowing = MakeRef<TAnswering>(c.Answer, true);
    points->ConnectController(c.Event, Ref<IController>(allowing));
    EXPECT_EQ(run(), Variant(false)) << "разрешено";
    auto refusing = MakeRef<TAnswering>(c.Answer, false);
    // The allowing handler stays connected, so this checks that a refusal counts even beside a
    // permission.
    points->ConnectController(c.Event, Ref<IController>(refusing));
    EXPECT_EQ(run(), Variant(true)) << "запрещено";
    if (std::string(c.Event) == "МожноРедактироватьПоле") EXPECT_EQ(refusing->Seen, "Сумма");
  }
  // Without the layer the required-parameter error names the controller's class.
  Ref<IParamValues> empty = MakeRef<TParamValues>();
  // Searches for the class name instead of comparing the whole text, so the rest of the wording
  // stays free. If nothing were thrown, ErrorOf would return an empty string and the search would
  // fail.
  EXPECT_NE(ErrorOf([&] {
              Ucontrollersitf::CreateController(
                  Upainters::TIfRecordDeleteBlockedController::RegisteredName)
                  ->Perform(empty);
            }).find("TIfRecordDeleteBlockedController"),
            std::string::npos);
}
