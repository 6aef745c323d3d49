// The tab strip, picture button and document frame views on the real widgets, offscreen, with
// the tab strip's controllers as the running system registers them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <memory>

#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/Controller.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/ExtControls.h"
#include "views/ViewRegistries.h"
#include "views/ui/TabViews.h"
#include "views/ui/TextMetrics.h"
#include "views/ui/ViewKinds.h"

namespace {

//! A view of a registered kind, made as the view factory makes it.
template <class View>
Ref<View> MakeKind(const char* name) {
  const Uviewkinds::TViewKind* kind = Uviewkinds::FindViewKind(name);
  EXPECT_TRUE(kind) << name;
  // ASSERT_TRUE cannot be used in a function that returns a value, so an unknown name is recorded
  // as a failure and a null Ref goes back. The tests assert on the result before using it.
  if (!kind) return nullptr;
  // A kind that creates some other class also ends as null, through the dynamic_cast. The
  // factory's temporary reference lives until the end of this statement, so the object still
  // exists when the returned Ref is built.
  return Ref<View>(dynamic_cast<View*>(Uviewkinds::CreateViewOfKind(*kind).get()));
}

Ref<IController> AnswerWith(std::function<void(const Ref<IParamValues>&)> body) {
  // The body gets the same parameter set the view asks with, so it answers by writing into that
  // set; nothing is returned.
  return MakeRef<TFunctionController>(std::move(body));
}

//! An image list of 16-pixel squares of the given colours.
std::unique_ptr<TImageList> Pictures(std::initializer_list<Qt::GlobalColor> colours) {
  // A colour's place in the list is its image index, so a test can tell from a pixel which image
  // was taken. The caller owns the list and hands the views just its address, so it must outlive
  // their use of it.
  auto images = std::make_unique<TImageList>();
  for (Qt::GlobalColor colour : colours) {
    QPixmap square(16, 16);
    square.fill(colour);
    images->Add(QIcon(square));
  }
  return images;
}

Variant Address(const QObject* object) {
  // The argument becomes a QObject pointer before it is turned into a number, so the number is the
  // address of the QObject part whatever the real class is. A reader has to cast it back to
  // QObject first.
  return Variant::FromPointer(reinterpret_cast<intptr_t>(object));
}

//! A tab strip on a shown form, its view and the registered controllers.
struct TabStrip : ::testing::Test {
  static void SetUpTestSuite() {
    // Another suite in the same process may have registered the views already; the check keeps the
    // registration from running twice.
    if (!Uviewregistries::RegistriesExist()) {
      Uviewregistries::RegisterViewDefs();
      Uviewregistries::RegisterLayerViews();
    }
  }
  void SetUp() override {
    view = MakeKind<TTabControlView>(Utabviews::kTabControlViewName);
    ASSERT_TRUE(view);
    tabs = view->TabControl();
    tabs->setParent(&form);
    form.resize(300, 120);
    tabs->resize(300, 120);
    form.show();
    // The comma text gives tab 0 "Данные" and tab 1 "ИТОГИ". The tests rely on these indexes and
    // on the capitals of the second name.
    view->SetValue("Закладки", "Данные,ИТОГИ");
  }
  //! Runs a controller by its registered name, as metadata does.
  void Run(const char* name, std::initializer_list<std::pair<const char*, Variant>> values) {
    Ref<IParamValues> params =
        TParamValues::Create({{"ПанельЗакладок", Variant(Ref<IView>(view))}});
    for (const auto& [key, value] : values) params->Set_Value(key, value);
    // Exceptions from the controller pass through, so a call of Run can stand inside EXPECT_THROW.
    Ucontrollersitf::CreateController(name)->Perform(params);
  }
  // Members are destroyed in reverse order, so the view reference goes before the form that is the
  // parent of its control.
  QWidget form;
  Ref<TTabControlView> view;
  TTabControl* tabs = nullptr;
};

TEST_F(TabStrip, AddingATabIgnoresLetterCaseAndNeedsAParent) {
  auto object = MakeRef<TStringValue>("итоги года");
  // "Итоги" matches the existing "ИТОГИ" when case is ignored, so the strip keeps its two tabs.
  Run(TAddTabInTabControl::RegisteredName, {{"ИмяЗакладки", "Итоги"}});
  EXPECT_EQ(tabs->Tabs(), (QStringList{"Данные", "ИТОГИ"}));
  Run(TAddTabInTabControl::RegisteredName,
      {{"ИмяЗакладки", "Год"}, {"Объект", Variant(Ref<IInterface>(object))}});
  Run(TAddTabInTabControl::RegisteredName, {{"ИмяЗакладки", "Пусто"}, {"Объект", Variant::Null()}});
  EXPECT_EQ(tabs->Tabs(), (QStringList{"Данные", "ИТОГИ", "Год", "Пусто"}));
  // Both sides are compared as IInterface pointers, because one object can have different
  // addresses for its different base classes.
  EXPECT_EQ(tabs->TabObject(2).get(), Ref<IInterface>(object).get());
  EXPECT_FALSE(tabs->TabObject(3));
  // Without a parent nothing is added.
  tabs->setParent(nullptr);
  Run(TAddTabInTabControl::RegisteredName, {{"ИмяЗакладки", "Ещё"}});
  EXPECT_EQ(tabs->Tabs().size(), 4);
  tabs->setParent(&form);
  // What the controllers check first.
  EXPECT_THROW(Run(TAddTabInTabControl::RegisteredName, {}), EParamNotFoundException);
  // The tab name is supplied, so the wrong kind of object is what fails here. The controller is
  // called directly because Run puts the real strip's view into the parameters.
  Ref<IParamValues> notTabs = TParamValues::Create(
      {{"ПанельЗакладок", Variant(Ref<IInterface>(object))}, {"ИмяЗакладки", "x"}});
  EXPECT_THROW(MakeRef<TAddTabInTabControl>()->Perform(notTabs), EInvalidCast);
}

TEST_F(TabStrip, TheParameterPanelCollapsesToItsStripAndOpensToItsWidthAgain) {
  // The strip on a panel made by class name, as the first parameter panel's window holds it.
  std::unique_ptr<QWidget> panel{Ucontrolclasses::CreateControl("TPanel", nullptr, &form)};
  ASSERT_TRUE(qobject_cast<TPanel*>(panel.get()));
  panel->resize(180, 120);
  // The panel is a local and deletes its child widgets when it goes, so the strip must be back on
  // the form before this test ends. The last step, which needs a parent that is no panel, also
  // does that.
  tabs->setParent(panel.get());
  // The same call without further parameters works as a toggle: 180 becomes 24, and the next run
  // brings back the 180 it had before collapsing.
  Run(TSetHiddenParamsViewController::RegisteredName, {});
  EXPECT_EQ(panel->width(), 24);
  Run(TSetHiddenParamsViewController::RegisteredName, {});
  EXPECT_EQ(panel->width(), 180);
  // A strip whose parent is no panel: the invalid cast.
  tabs->setParent(&form);
  EXPECT_THROW(Run(TSetHiddenParamsViewController::RegisteredName, {}), EInvalidCast);
}

TEST_F(TabStrip, ARefusedSwitchKeepsTheTabAndReportsNoSwitch) {
  bool allow = false;
  int switched = 0;
  // This controller is asked before the switch and answers in "РазрешитьДействие"; the one
  // connected below is told after a switch that took place.
  view->ConnectController("ЗапросНаПереключениеЗакладки", AnswerWith([&](const Ref<IParamValues>& p) {
                            EXPECT_EQ(p->Get_AsObject("Объект"), reinterpret_cast<intptr_t>(tabs));
                            p->Set_Value("РазрешитьДействие", allow);
                          }));
  view->ConnectController("ПереключениеЗакладки",
                          AnswerWith([&](const Ref<IParamValues>&) { ++switched; }));
  tabs->TabBar()->setCurrentIndex(1);  // as the user's click does
  EXPECT_EQ(tabs->TabIndex(), 0);
  EXPECT_EQ(switched, 0);
  allow = true;
  // QTabBar does nothing when it is given the index it already has. This second call therefore
  // switches because the refusal put the bar itself back to 0, not just the strip's own index.
  tabs->TabBar()->setCurrentIndex(1);
  EXPECT_EQ(tabs->TabIndex(), 1);
  EXPECT_EQ(switched, 1);
  EXPECT_EQ(VarToStr(view->GetValue("ТекущаяЗакладка")), "1");
}

TEST_F(TabStrip, TheCurrentObjectIsNullWithoutACurrentTabOrParent) {
  auto object = MakeRef<TStringValue>("данные");
  // The object goes to the current tab, here tab 0. The local reference keeps it alive until it is
  // cleared below.
  view->SetValue("ТекущийОбъект", Variant(Ref<IInterface>(object)));
  EXPECT_EQ(view->GetValue("ТекущийОбъект").AsInterface().get(), Ref<IInterface>(object).get());
  tabs->setParent(nullptr);
  EXPECT_TRUE(view->GetValue("ТекущийОбъект").IsNull());
  tabs->setParent(&form);
  // The tab does not keep its object alive.
  object = nullptr;
  EXPECT_TRUE(view->GetValue("ТекущийОбъект").IsNull());
  // No current tab: reading is Null, writing changes nothing.
  view->SetValue("Закладки", "");
  ASSERT_EQ(tabs->TabIndex(), -1);
  view->SetValue("ТекущийОбъект", Variant(Ref<IInterface>(MakeRef<TStringValue>("x"))));
  EXPECT_TRUE(view->GetValue("ТекущийОбъект").IsNull());
  view->SetValue("Закладки", "Одна");
  EXPECT_TRUE(view->GetValue("ТекущийОбъект").IsNull());
}

TEST_F(TabStrip, ThePictureOfATabIsTheLastAnswerOrTheSetsDefault) {
  auto images = Pictures({Qt::red, Qt::green, Qt::blue});
  view->SetValue("Картинки", Address(images.get()));
  EXPECT_EQ(tabs->TabImageIndex(1), 1) << "without controllers, the tab's own index";
  // This controller answers under an unrelated name. Having a controller connected is enough to
  // drop the tab's own index: tab 1 goes from 1 to 0 although no picture was named.
  view->ConnectController("ПолучениеИндексаКартинки", AnswerWith([](const Ref<IParamValues>& p) {
                            p->Set_Value("Посторонний", 1);
                          }));
  EXPECT_EQ(tabs->TabImageIndex(0), 0);
  EXPECT_EQ(tabs->TabImageIndex(1), 0) << "unanswered: what the set gives for a missing integer";
  view->ConnectController("ПолучениеИндексаКартинки", AnswerWith([](const Ref<IParamValues>& p) {
                            if (p->Get_AsInteger("ИндексЗакладки") == 1)
                              p->Set_Value("ИндексКартинки", 2);
                          }));
  // Three controllers are connected now and run in the order of connection. For tab 1 the first
  // gives no index, the second writes 2 and this one overwrites it with 1; for tab 0 none answers,
  // which leaves 0.
  view->ConnectController("ПолучениеИндексаКартинки", AnswerWith([](const Ref<IParamValues>& p) {
                            if (p->Get_AsInteger("ИндексЗакладки") == 1)
                              p->Set_Value("ИндексКартинки", 1);
                          }));
  tabs->RefreshImages();
  EXPECT_EQ(tabs->TabImageIndex(0), 0);
  EXPECT_EQ(tabs->TabImageIndex(1), 1) << "the last answer wins";
}

TEST_F(TabStrip, AHighlightedTabIsDrawnInTheHighlightColour) {
  std::vector<std::pair<int, bool>> drawn;
  view->ConnectController(
      "ПрорисовкаЗакладки", AnswerWith([&](const Ref<IParamValues>& p) {
        EXPECT_GT(p->Get_AsInteger("Область.Право"), p->Get_AsInteger("Область.Лево"));
        EXPECT_GT(p->Get_AsInteger("Область.Низ"), p->Get_AsInteger("Область.Верх"));
        drawn.emplace_back(p->Get_AsInteger("ИндексЗакладки"), p->Get_AsBoolean("ЗакладкаАктивна"));
      }));
  const QColor highlight = tabs->TabBar()->palette().color(QPalette::Highlight);
  auto pixel = [&](int tab) {
    // Grabbing the bar paints it, which also calls the drawing controller above and fills the list
    // of drawn tabs. The sampled point lies 3 pixels inside the tab's top left corner, away from
    // its edge.
    const QImage image = tabs->TabBar()->grab().toImage();
    const QRect rect = tabs->TabBar()->tabRect(tab);
    return image.pixelColor(rect.left() + 3, rect.top() + 3);
  };
  EXPECT_NE(pixel(1), highlight);
  Run(THighLightItemTabControl::RegisteredName, {{"Подсветка", true}, {"ИндексЗакладки", 1}});
  EXPECT_TRUE(tabs->TabHighlighted(1));
  EXPECT_EQ(pixel(1), highlight);
  EXPECT_NE(pixel(0), highlight);
  // The bar may be painted many times, so the records are searched for rather than compared as a
  // list. Tab 0 is the current one; tab 1 stays inactive although it is highlighted, since
  // highlighting does not select.
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::make_pair(0, true)), drawn.end());
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::make_pair(1, false)), drawn.end());
  // An index outside the tabs (above 255 too) means the current tab.
  Run(THighLightItemTabControl::RegisteredName, {{"Подсветка", true}, {"ИндексЗакладки", 256}});
  EXPECT_TRUE(tabs->TabHighlighted(0));
  Run(THighLightItemTabControl::RegisteredName, {{"Подсветка", false}, {"ИндексЗакладки", 1}});
  EXPECT_FALSE(tabs->TabHighlighted(1));
  EXPECT_NE(pixel(1), highlight);
}

TEST_F(TabStrip, StyleAndPlaceTakeTheirNamesOtherValuesGoToTheControl) {
  struct TCase {
    const char* name;
    Variant value;
    int style;
    int position;
  };
  // The rows run in order on one strip without a reset, so each row states the style and place
  // left after it. The third row brings the style back to tabs, which the two rows about the place
  // then expect.
  const std::vector<TCase> cases = {
      {"Стиль", "Кнопки", TTabControl::tsButtons, TTabControl::tpTop},
      {"Стиль", "ПЛОСКИЕКНОПКИ", TTabControl::tsFlatButtons, TTabControl::tpTop},
      {"Стиль", 0, TTabControl::tsTabs, TTabControl::tpTop},
      {"РасположениеЗакладок", "Справа", TTabControl::tsTabs, TTabControl::tpRight},
      {"РасположениеЗакладок", "1", TTabControl::tsTabs, TTabControl::tpBottom},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + VarToStr(c.value));
    view->SetValue(c.name, c.value);
    EXPECT_EQ(tabs->Style(), c.style);
    EXPECT_EQ(tabs->TabPosition(), c.position);
  }
  EXPECT_THROW(view->SetValue("Стиль", "Никакой"), EVariantConversion);
  // The last row left the tabs at the bottom, where they lie side by side, so the tab height is
  // the height of the tab's rectangle.
  view->SetValue("ВысотаЗакладок", 30);
  EXPECT_EQ(tabs->TabBar()->tabRect(0).height(), 30);
}

TEST_F(TabStrip, ThePropertyListOfAStripWithoutOwnerEndsWithItsThreeRecords) {
  auto names = [](const Ref<IList>& list, int from) {
    std::vector<std::string> result;
    for (int i = from; i < list->Size(); ++i)
      result.push_back(Supports<IParamValues>(list->Get(i))->Get_AsString("Name"));
    return result;
  };
  // The number of records the general control view lists for this strip is where the strip's own
  // records begin. Measuring it keeps the test independent of how many general properties there
  // are.
  const int base = MakeRef<TControlCompositeView>(tabs, false)->EnumProps()->Size();
  EXPECT_EQ(names(view->EnumProps(), base),
            (std::vector<std::string>{"Стиль", "РасположениеЗакладок", "Картинки"}));
  // With an owner, the tabs and the current object follow.
  QObject owner;
  // Locals are destroyed in reverse order: the view reference, then the control, then its owner.
  std::unique_ptr<QWidget> owned{Ucontrolclasses::CreateControl("TTabControl", &owner, &form)};
  auto ownedView = MakeRef<TTabControlView>(owned.get(), false);
  ownedView->SetValue("Закладки", "А,Б");
  EXPECT_EQ(names(ownedView->EnumProps(), base),
            (std::vector<std::string>{"Стиль", "РасположениеЗакладок", "Картинки", "Закладки",
                                      "ТекущийОбъект"}));
}

// ---- The picture button and the frame
// --------------------------------------------------------------

TEST(SpeedButtonView, AutoSizeIsCaptionAndGlyphAndMarginAndTheGlyphStaysForMinusOne) {
  // Fixed metrics: 8 pixels a letter.
  Utextmetrics::TTextWidthScope metrics(
      [](const QWidget*, const QString& text) { return 8 * static_cast<int>(text.size()); });
  Ref<TSpeedButtonView> view = MakeKind<TSpeedButtonView>(Utabviews::kSpeedButtonViewName);
  ASSERT_TRUE(view);
  TSpeedButton* button = view->Button();
  EXPECT_EQ(view->GetValue("ИндексКартинки").AsInteger(), -1);
  EXPECT_FALSE(view->GetValue("АвтоРазмер").AsBoolean());
  auto images = Pictures({Qt::red, Qt::blue});
  view->SetValue("НаборКартинок", Address(images.get()));
  view->SetValue("ИндексКартинки", 1);
  ASSERT_FALSE(button->Glyph().isNull());
  EXPECT_EQ(button->Glyph().toImage().pixelColor(8, 8), QColor(Qt::blue));
  // The cache key identifies a pixmap's contents, so an equal key after index -1 shows that the
  // glyph was neither cleared nor replaced.
  const qint64 glyph = button->Glyph().cacheKey();
  view->SetValue("ИндексКартинки", -1);
  EXPECT_EQ(button->Glyph().cacheKey(), glyph);

  button->resize(100, 24);
  view->SetValue("АвтоРазмер", "да");
  view->SetValue("Подпись", "Сумма");  // 40 pixels
  // Five letters of 8 pixels make 40, the glyph adds 16, and the remaining 5 are the margin: 61.
  EXPECT_EQ(button->width(), 61);
  EXPECT_EQ(view->GetValue("Подпись").AsString(), "Сумма");
  // Automatic size is off while the caption is emptied, so switching it on again is what meets the
  // empty caption. The width stays 61 and does not shrink to glyph and margin, 16 + 5 = 21.
  view->SetValue("АвтоРазмер", false);
  view->SetValue("Подпись", "");
  view->SetValue("АвтоРазмер", true);
  EXPECT_EQ(button->width(), 61) << "an empty caption keeps the width";
  // The button is a live QObject of another class, so the setter can examine it and refuse it as
  // an image list.
  EXPECT_THROW(view->SetValue("НаборКартинок", Address(button)), EInvalidCast);
}

TEST(FramerView, TheThreeBarsAreTheFramesOwnFlags) {
  Ref<TFramerView> view = MakeKind<TFramerView>(Utabviews::kFramerViewName);
  ASSERT_TRUE(view);
  auto* frame = qobject_cast<TFramerControl*>(view->Control());
  ASSERT_TRUE(frame);
  view->SetValue("ПоказыватьМеню", false);
  view->SetValue("ПоказыватьПанельИнструментов", false);
  // The title flag was not written, so it still has its initial value: clearing the other two bars
  // does not touch it.
  EXPECT_TRUE(view->GetValue("ПоказыватьЗаголовок").AsBoolean());
  // These flags are read from the control, not through the view, which shows that the view's
  // writes reached the frame itself.
  EXPECT_FALSE(frame->Menubar());
  EXPECT_FALSE(frame->Toolbars());
  EXPECT_TRUE(frame->StateText().contains("Меню: нет"));
}

}  // namespace
