// Workplaces and the small view commands over the demo metadata of the test database, through
// the running system (its start-up registers "System.WorkplaceDefs" and the controllers) on the
// real widgets, offscreen: the descriptions' registry, the workplace's block tree and the
// interface of a block, layouts laid out and installed by name, hidden tool-bar buttons, the
// list editor's ticked items, check-list lines and the name filter; the document editor's
// detail of an ID or a block, its detail button, an interface placed as the detail, its level
// views and binds, its detail tabs and the collapsed areas they open, and the refresh of a
// level.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QPointer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "controllers/ObjectPath.h"
#include "layer-forms/DetailControllers.h"
#include "layer-forms/ToolBarDefs.h"
#include "layer-forms/WorkplaceControllers.h"
#include "layer-forms/WorkplaceDefs.h"
#include "layer-forms/ui/WorkplaceViews.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/sql/Database.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"
#include "views/LayoutInterfaces.h"
#include "views/ui/SplitPane.h"
#include "views/ui/ViewFactories.h"

// The demo metadata is written into the program's one database by the global environment of
// the declared views' cases, before any case starts the layers manager.
namespace Uworkplacestest {

using namespace Ucontroltest;
using namespace Uworkplacedefs;

constexpr const char* kDemoWorkplace = "Демо.РабочееМесто";
constexpr const char* kPlanning = "Демо.РабочееМесто.Планирование";

Variant S(const std::string& text) {
  return Variant(text);
}

Variant Obj(const Ref<IInterface>& object) {
  return Variant(object);
}

Variant Address(const void* object) {
  return Variant::FromPointer(reinterpret_cast<intptr_t>(object));
}

void Perform(const char* name, const Ref<IParamValues>& params) {
  Ucontrollersitf::CreateController(name)->Perform(params);
}

QWidget* ControlOf(const Ref<IInterface>& view) {
  Ref<IViewControl> control = Supports<IViewControl>(view);
  return control ? control->GetControl() : nullptr;
}

template <class I = IView>
Ref<I> View(const char* name) {
  Ref<I> view;
  EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<I>(name, view)) << name;
  return view;
}

//! What a block tree shows: "caption/level/collapsed" per block, in the order they were added.
std::vector<std::string> Shown(TBlockTree& tree) {
  std::vector<std::string> shown;
  for (int i = 0; i < tree.BlockCount(); ++i) {
    TBlock* block = tree.Blocks(i);
    shown.push_back(block->Caption().toStdString() + "/" + std::to_string(block->Level()) +
                    (block->Collapsed() ? "/свёрнут" : "/раскрыт"));
  }
  return shown;
}

//! Three stacked split panes in a window, each holding the next in its lower side and a view's
//! control (`height` high) in the innermost, their upper areas collapsed (buttons pointing
//! down): what opening collapsed areas acts on.
class TStackedPanes {
 public:
  TStackedPanes(QWidget* control, int height) : control_(control) {
    top_.resize(400, 1200);
    QWidget* lower = new QWidget;
    QWidget* inside = lower;
    for (int i = 0; i < 3; ++i) {
      auto* pane = new TSplitPane(nullptr, TSplitPane::VerticalOrientation, new QWidget, inside);
      TSplitPanel* panel = pane->SplitPanel();
      panel->SetSlowResize(false);
      panel->SplitButton().SetVector(sbtBottom);
      panel->SplitButton().SetVisible(true);
      panes_.push_back(pane);
      inside = pane;
    }
    inside->setParent(&top_);
    inside->resize(400, 1200);
    control->setParent(lower);
    control->resize(400, height);
    top_.show();
  }
  ~TStackedPanes() { Release(); }
  //! Whether the area of each pane is open (its button points up), the nearest pane first.
  void ExpectOpened(int opened) const {
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(panes_[i]->SplitPanel()->SplitButton().Vector(), i < opened ? sbtTop : sbtBottom)
          << "pane " << i;
  }
  //! Takes the control out again (before its view is finalized).
  void Release() {
    if (control_) control_->setParent(nullptr);
  }

 private:
  QWidget top_;
  std::vector<TSplitPane*> panes_;
  QPointer<QWidget> control_;
};

//! What the tab creator left on a tab panel.
struct TTabsFilled {
  std::vector<std::string> Tabs;
  int Index = -1;
  std::vector<int64_t> Values;  // of the tabs, in order
  bool Shown = false;           // whether "ИДДетализации" was written
  int64_t ShownID = 0;
};

class WorkplacesTest : public LayerControlTest {
 protected:
  static Ref<ILayer> Workplace(const char* name) {
    Ref<ILayer> layer;
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(name, layer)) << name;
    return layer;
  }
  static Ref<IDynamicObjectFactory> Factory() {
    return Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->FindChild(kFactoryName));
  }
  //! A layer of documents in the test database: "Имя" and `rows` records, with the details
  //! (name, label, "Hidden") over one layer of lines; answers its alias.
  std::string AddDocuments(int rows,
                           const std::vector<std::tuple<std::string, std::string, int>>& details) {
    const std::string lines = Alias("Строки");
    AddLayer(lines, {{"ЗагID", 1, 2, ""}, {"Текст", 3, 2, ""}});
    const std::string alias = Alias("Документы");
    const int id = AddLayer(alias, {{"Имя", 3, 2, ""}});
    for (const auto& [name, label, hidden] : details) {
      TSqlParams p;
      p.SetParam("label", label);
      p.SetParam("hidden", hidden);
      p.SetParam("id", Builder->AddDetailField(id, name, lines, "ЗагID=ID"));
      Database->ExecQuery(
          "update LayerFields set DisplayLabel = @label, Hidden = @hidden where ID = @id", p);
    }
    for (int i = 1; i <= rows; ++i)
      Builder->AddRow(id, {{"STRFIELD00", Variant("Документ " + std::to_string(i))}});
    Manager->RefreshCache();
    return alias;
  }
  //! The tab list the layer's handlers of "СозданиеЗакладокДетализации" hand out
  //! (tabList_; "" gives none).
  void GiveTabList(TLayer& layer) {
    layer.ConnectController(
        "СозданиеЗакладокДетализации",
        Ref<IController>(MakeRef<TFunctionController>([this](const Ref<IParamValues>& p) {
          if (!tabList_.empty()) p->Set_Value("ИменаДеталей", tabList_);
        })));
  }
  //! A new tab panel in a window filled from `layer` by the tab creator with the list `names`:
  //! created (with the list `before` and the tab `selected` chosen) and then updated, or only
  //! created when `before` is nullptr.
  TTabsFilled FillTabs(const Ref<ILayer>& layer, const char* before, int selected,
                       const char* names) {
    TTabsFilled filled;
    Ref<IView> view = View("Платформа.Представления.ПанельЗакладок");
    auto* tabs = qobject_cast<TTabControl*>(ControlOf(view));
    EXPECT_TRUE(tabs);
    if (!tabs) return filled;
    QWidget holder;
    tabs->setParent(&holder);
    Ref<IParamValues> params = TParamValues::Create({{"ПанельЗакладок", Obj(view)},
                                                     {"Слой", Obj(layer)},
                                                     {"Создать", Variant(true)},
                                                     {"Представление", Obj(view)}});
    if (before) {
      tabList_ = before;
      Perform(TDetailsTabCreator::RegisteredName, params);
      tabs->SetTabIndex(selected);
      params->Set_AsBoolean("Создать", false);
      params->Set_AsBoolean("Обновление", true);
    }
    tabList_ = names;
    Perform(TDetailsTabCreator::RegisteredName, params);
    tabList_.clear();
    for (const QString& text : tabs->Tabs()) filled.Tabs.push_back(text.toStdString());
    filled.Index = tabs->TabIndex();
    for (int i = 0; i < static_cast<int>(filled.Tabs.size()); ++i)
      filled.Values.push_back(tabs->TabValue(i));
    filled.Shown = params->Exists("ИДДетализации");
    if (filled.Shown) filled.ShownID = params->Get_AsInteger("ИДДетализации");
    tabs->setParent(nullptr);
    Supports<IObject>(view)->Finalize();
    return filled;
  }
  //! The values of a field from the first record to the last.
  static std::vector<std::string> Column(const Ref<ILayer>& layer, const char* field) {
    std::vector<std::string> values;
    Ref<TStaticSet> data = layer->GetData();
    for (data->First(); !data->Eof(); data->Next())
      values.push_back(data->FieldByName(field)->AsString());
    return values;
  }

 private:
  std::string tabList_;
};

TEST_F(WorkplacesTest, TheRegistryOpensTheRecordOfANameAndListsEveryName) {
  Ref<IDynamicObjectFactory> factory = Factory();
  ASSERT_TRUE(factory);
  EXPECT_EQ(Uglobalvars::ObjectFactory()->GetChildCaption(kFactoryName), kFactoryCaption);
  Ref<IFactoryDescription> description = Supports<IFactoryDescription>(factory);
  ASSERT_TRUE(description);
  EXPECT_EQ(description->GetDescriptionLayerAlias(), kWorkplacesAlias);
  EXPECT_EQ(description->GetKeyFieldName(), "Имя");

  // One of two records, by name, through the root as any caller asks.
  for (const char* name : {kDemoWorkplace, kPlanning}) {
    SCOPED_TRACE(name);
    Ref<ILayer> layer;
    ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(name, layer));
    EXPECT_EQ(Column(layer, "Имя"), std::vector<std::string>{name});
  }
  // A name without a record: an open, empty layer.
  Ref<IInterface> object;
  ASSERT_TRUE(factory->CreateObjectGetItf("Нет.Такого", TInterfaceQuery::Of<ILayer>(), object));
  EXPECT_TRUE(Supports<ILayer>(object)->GetData()->Eof());
  // An interface the layer lacks: false, nothing handed out.
  object = MakeRef<TStringValue>("прежний");
  EXPECT_FALSE(
      factory->CreateObjectGetItf(kDemoWorkplace, TInterfaceQuery::Of<IUserInterface>(), object));
  EXPECT_FALSE(object);

  // The names of every record, in record order; the root routes only those here.
  std::vector<std::string> names;
  Ref<ISet> set = factory->GetSupportedClassNames();
  for (Ref<IIterator> it = set->Iterator(); it->HasNext();)
    if (Ref<IStringValue> name = Supports<IStringValue>(it->Next()))
      names.push_back(name->GetValue());
  EXPECT_EQ(names, (std::vector<std::string>{kDemoWorkplace, kPlanning}));
  EXPECT_TRUE(factory->ClassSupported(kPlanning));
  EXPECT_FALSE(factory->ClassSupported("Демо.Интерфейс.Расходы"));
}

TEST_F(WorkplacesTest, TheRegistryRegistersNothingAndHandsOutNothingWithoutAnInterface) {
  Ref<IDynamicObjectFactory> factory = Factory();
  ASSERT_TRUE(factory);
  struct Case {
    const char* operation;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"RegisterClass", [&] { factory->RegisterClass("Тест", TStringValue::StaticClass()); }},
      {"UnregisterClass", [&] { factory->UnregisterClass(kDemoWorkplace); }},
      {"Registrator", [&] { factory->Registrator(); }},
      {"Clear", [&] { factory->Clear(); }},
      {"CreateObject", [&] { factory->CreateObject(kDemoWorkplace); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    try {
      c.run();
      ADD_FAILURE() << "no error";
    } catch (const ENotImplemented& e) {
      EXPECT_EQ(e.Method(), c.operation);
    }
  }
  // Still serving both names.
  EXPECT_EQ(factory->GetSupportedClassNames()->Size(), 2);
}

// ---- The block tree of a workplace
// ----------------------------------------------------------------

TEST_F(WorkplacesTest, TheDemoInterfaceFillsItsTreeWithTheWorkplacesEntries) {
  Ref<IUserInterface> ui;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
      "Демо.Интерфейс.РабочееМесто", ui));
  Ref<ICompositeView> view = Supports<ICompositeView>(ui->GetView());
  ASSERT_TRUE(view);
  auto* tree = qobject_cast<TBlockTree*>(ControlOf(view->GetElement("Селектор")));
  ASSERT_TRUE(tree);
  // An interface, a layer, three forms of the library of forms, the bills' layer, the splitting
  // table, the editor of layer descriptions and the configured interface of the enumerations, in
  // the order of "Позиция".
  EXPECT_EQ(Shown(*tree),
            (std::vector<std::string>{"Расходы бюджета/0/свёрнут", "Справочник КБК/0/свёрнут",
                                      "Дизайнер слоёв/0/свёрнут", "Справочник слоёв/0/свёрнут",
                                      "Перечисления/0/свёрнут", "Слой таблицей/0/свёрнут",
                                      "Тексты законов/0/свёрнут",
                                      "Расщепление расходов/0/свёрнут",
                                      "Описания слоёв/0/свёрнут",
                                      "Операции заявки/0/свёрнут",
                                      "Перечисления (настраиваемый интерфейс)/0/свёрнут"}));
  Supports<IObject>(ui)->Finalize();
}

TEST_F(WorkplacesTest, BlocksFollowThePositionsAtEveryLevelAndAnEntryLeadingBackIsSkipped) {
  Ref<ILayer> planning = Workplace(kPlanning);
  Ref<IView> selector = View("Платформа.Представления.ДеревоБлоков");
  auto* tree = qobject_cast<TBlockTree*>(ControlOf(selector));
  ASSERT_TRUE(tree);
  // A block already there stays, first (a block without blocks under it reads collapsed).
  tree->AddBlock(nullptr, "Прежний", "Прежний");
  Ref<IParamValues> params =
      TParamValues::Create({{"Модель", Obj(planning)}, {"Селектор", Obj(selector)}});
  Perform(TInterfaceBlocksCreator::RegisteredName, params);
  EXPECT_EQ(Shown(*tree),
            (std::vector<std::string>{"Прежний/0/свёрнут", "Планирование/0/свёрнут",
                                      "Проект бюджета/1/свёрнут", "Уточнения/1/свёрнут",
                                      "Исполнение/0/свёрнут", "Кассовый план/1/свёрнут"}));

  // The interface of a block, by the entry's "ID" the block holds.
  Ref<TStaticSet> entries = planning->GetDetail("Интерфейсы", 0, false)->GetData();
  ASSERT_TRUE(entries->Locate("Заголовок", S("Кассовый план")));
  const int64_t cash = entries->FieldByName("ID")->AsLargeInt();
  TBlock* block = tree->Blocks(5);
  EXPECT_EQ(block->Data(), cash);
  Ref<IParamValues> asked =
      TParamValues::Create({{"Модель", Obj(planning)}, {"Блок", Address(block)}});
  Perform(TGetCurrentInterfaceName::RegisteredName, asked);
  EXPECT_EQ(asked->Get_AsString("ИмяИнтерфейса"), "Демо.Интерфейс.Расходы");
  // A block whose data is no entry's.
  block->SetData(cash + 100000);
  try {
    Perform(TGetCurrentInterfaceName::RegisteredName, asked);
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Не найден интерфейс на рабочем месте: ИД=" + std::to_string(cash + 100000));
  }
  // An address that is no live block is never followed.
  asked->Set_Value("Блок", Address(tree));
  EXPECT_THROW(Perform(TGetCurrentInterfaceName::RegisteredName, asked), EInvalidCast);

  // "Проект бюджета" made to stand, as interface 10, under "Уточнения" (12), which stands under
  // 10: the entry leads back to its ancestor and is skipped; the rest is shown.
  ASSERT_TRUE(entries->Locate("Заголовок", S("Проект бюджета")));
  entries->Edit();
  entries->FieldByName("ИДИнтерфейса")->SetAsInteger(10);
  entries->FieldByName("ИДЗаглавногоИнтерфейса")->SetAsInteger(12);
  entries->Post();
  std::vector<std::string> blocks;
  for (const Uworkplaces::TWorkplaceBlock& b : Uworkplaces::WorkplaceBlocks(planning))
    blocks.push_back(b.Caption + "/" + std::to_string(b.Level));
  EXPECT_EQ(blocks, (std::vector<std::string>{"Планирование/0", "Уточнения/1", "Исполнение/0",
                                              "Кассовый план/1"}));
  Supports<IObject>(selector)->Finalize();
}

// ---- Layouts
// ---------------------------------------------------------------------------------------

TEST_F(WorkplacesTest, LayoutsAreLaidOutAndInstalledUnlessTheFlagSaysNo) {
  struct Case {
    const char* flag;  // "" absent
    bool runs;
  };
  for (const Case& c : {Case{"", true}, Case{"1", true}, Case{"0", false}}) {
    SCOPED_TRACE(std::string("ИзменитьРаскладку=") + c.flag);
    Ref<ICompositeView> view = View<ICompositeView>("Демо.Представление.РабочееМесто");
    ASSERT_TRUE(view);
    QWidget* panel = ControlOf(view);
    QWidget* selector = ControlOf(view->GetElement("Селектор"));
    ASSERT_TRUE(panel && selector);
    Ref<IParamValues> params = TParamValues::Create({{"Представление", Obj(view)}});
    if (*c.flag) params->Set_AsBoolean("ИзменитьРаскладку", std::string(c.flag) == "1");
    // Laid out again: the tree in the middle takes the panel's new size.
    panel->resize(321, 123);
    Perform(TLayoutContainerController::RegisteredName, params);
    EXPECT_EQ(selector->size() == panel->size(), c.runs);
    // Another stored layout: the split pane's manager replaces the border manager.
    Ref<ILayoutContainer> container = Supports<ILayoutContainer>(view);
    ASSERT_TRUE(container);
    Ref<ILayoutManager> before = container->GetLayout();
    params->Set_AsString("ИмяРаскладки", "Демо.Разделитель");
    Perform(TInstallLayoutController::RegisteredName, params);
    EXPECT_EQ(container->GetLayout().get() != before.get(), c.runs);
    // An unknown name raises only when the layout is to be installed.
    params->Set_AsString("ИмяРаскладки", "Нет.Такой");
    if (c.runs) {
      try {
        Perform(TInstallLayoutController::RegisteredName, params);
        ADD_FAILURE() << "no error";
      } catch (const EBaseException& e) {
        EXPECT_EQ(std::string(e.what()), "Описание раскладки с именем \"Нет.Такой\" не найдено");
      }
    } else {
      EXPECT_NO_THROW(Perform(TInstallLayoutController::RegisteredName, params));
    }
    Supports<IObject>(view)->Finalize();
  }
}

// ---- Small view commands
// ---------------------------------------------------------------------------

TEST_F(WorkplacesTest, NamedToolBarButtonsAreHiddenAndUnknownNamesSkipped) {
  Ref<ICompositeView> bar = View<ICompositeView>("Платформа.Представления.ПанельИнструментов");
  Ref<IInterface> holder = Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->FindChild(
                                                               Utoolbardefs::kToolBarsFactoryName))
                               ->CreateObject("Демо.Панель");
  Perform(TToolBarInjectController::RegisteredName,
          TParamValues::Create({{"Источник", Obj(holder)}, {"Назначение", Obj(bar)}}));
  ControlOf(bar)->show();
  Perform(TUnVisibleButtons::RegisteredName,
          TParamValues::Create({{"Представление", Obj(bar)}, {"Имена", S("Удалить,Нет.Такой")}}));
  for (const char* name : {"Сохранить", "Добавить", "Удалить"}) {
    SCOPED_TRACE(name);
    QWidget* button = ControlOf(bar->GetElement(name));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->isVisible(), std::string(name) != "Удалить");
  }
  // A view that wraps no control has no tool bar.
  try {
    Perform(TUnVisibleButtons::RegisteredName,
            TParamValues::Create({{"Представление", Obj(holder)}, {"Имена", S("Удалить")}}));
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()), "Невозможно получить панель инструментов");
  }
  Supports<IObject>(bar)->Finalize();
}

TEST_F(WorkplacesTest, TheListEditorTicksWholeItemsAndTogglingTwiceRestoresTheText) {
  // The texts, as a table.
  struct Tick {
    const char* text;
    const char* item;
    bool ticked;
  };
  for (const Tick& t : {Tick{"аб", "а", false}, Tick{"аб,в", "аб", true}, Tick{"АБ", "аб", true},
                        Tick{"\"а б\",в", "а б", true}, Tick{"", "а", false}}) {
    SCOPED_TRACE(std::string(t.text) + " / " + t.item);
    EXPECT_EQ(Uworkplaces::ListHoldsItem(t.text, t.item), t.ticked);
  }
  // The controllers on a list editor and its drop-down list.
  TButtonEdit edit;
  QListWidget list;
  list.addItems({"а", "аб", "в г"});
  edit.SetText("аб,x");
  Ref<IParamValues> params = TParamValues::Create(
      {{"Объект", Address(&edit)}, {"Список", Address(&list)}, {"Состояние", Variant(0)}});
  auto state = [&](int index) {
    params->Set_AsInteger("Индекс", index);
    params->Set_AsInteger("Состояние", 0);
    Perform(TBtnEditGetCheckStateListController::RegisteredName, params);
    return params->Get_AsInteger("Состояние");
  };
  EXPECT_EQ(state(0), 0) << "\"а\" is not ticked by \"аб\"";
  EXPECT_EQ(state(1), 1);
  params->Set_AsInteger("Индекс", 2);
  Perform(TBtnEditSetCheckStateListController::RegisteredName, params);
  EXPECT_EQ(edit.Text().toStdString(), "аб,x,\"в г\"");
  EXPECT_EQ(state(2), 1);
  params->Set_AsInteger("Индекс", 2);
  Perform(TBtnEditSetCheckStateListController::RegisteredName, params);
  EXPECT_EQ(edit.Text().toStdString(), "аб,x");
  // A stale or foreign address is never followed.
  params->Set_Value("Объект", Address(&list));
  EXPECT_THROW(Perform(TBtnEditSetCheckStateListController::RegisteredName, params), EInvalidCast);
}

TEST_F(WorkplacesTest, TheCheckListKeepsBlanksDollarsAndQuotedCommas) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  for (const Case& c : {Case{"\"1 a\",b$c", {"1 a", "b$c"}}, Case{"a b,,c", {"a b", "", "c"}},
                        Case{"\"x,\"\"y\"\"\",z", {"x,\"y\"", "z"}}, Case{"", {}}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Uworkplaces::CheckListLines(c.text), c.lines);
  }
  Ref<IView> view = View("Платформа.Представления.ОкноСпискаЧек");
  auto* box = qobject_cast<TCheckListBox*>(ControlOf(view));
  ASSERT_TRUE(box);
  Perform(TCreateCheckListController::RegisteredName,
          TParamValues::Create({{"ОкноСпискаЧек", Obj(view)},
                                {"Строки", S("\"1 a\",b$c")},
                                {"Ширина", Variant(150)},
                                {"Цвет", S("clRed")}}));
  EXPECT_EQ(box->Items(), (QStringList{"1 a", "b$c"}));
  EXPECT_EQ(box->width(), 150);
  EXPECT_EQ(box->palette().color(QPalette::Base), QColor(Qt::red));
  Supports<IObject>(view)->Finalize();
}

TEST_F(WorkplacesTest, TheNameFilterTakesTheTypedTextLiterally) {
  EXPECT_EQ(Uworkplaces::NameFilterText("Имя", "абв"), "(Имя like \"*абв*\")");
  // The rows a filter shows, as a table.
  auto data = MakeRef<TStaticSet>();
  data->AddField(MakeRef<TStringField>("Имя", 40));
  data->Open();
  for (const char* name : {"a\"b", "a*b", "axb", "ab", "a?b", "a_b", "a\\b"}) {
    data->Append();
    data->FieldByName("Имя")->SetAsString(name);
    data->Post();
  }
  struct Case {
    const char* typed;
    std::vector<std::string> shown;
  };
  for (const Case& c : {Case{"\"", {"a\"b"}}, Case{"*", {"a*b"}}, Case{"?", {"a?b"}},
                        Case{"_", {"a_b"}}, Case{"\\", {"a\\b"}}, Case{"xb", {"axb"}}}) {
    SCOPED_TRACE(c.typed);
    data->SetFilter(Uworkplaces::NameFilterText("Имя", c.typed));
    data->SetFiltered(true);
    std::vector<std::string> shown;
    for (data->First(); !data->Eof(); data->Next())
      shown.push_back(data->FieldByName("Имя")->AsString());
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(WorkplacesTest, TheInterfacesGridIsFilteredByTheKeyOfTheRegistryOverItsModel) {
  Ref<IUserInterface> ui;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
      "Демо.Интерфейс.Расходы", ui));
  // The interface's grid over the workplaces of "Демо.РабочееМесто.Планирование".
  Ref<IView> grid = View("Платформа.Представления.Грид");
  Ref<ILayer> planning = Workplace(kPlanning);
  Perform("Платформа.Слои.Грид.СвязатьСлойСГридом",
          TParamValues::Create({{"Грид", Obj(grid)}, {"Слой", Obj(planning)}}));
  auto bind = MakeRef<TStdObjectsBind>(std::vector<std::string>{"Представление"});
  bind->Set_Obj("Представление", Supports<IObject>(grid));
  ui->SetProperty("Связь", Obj(Ref<IInterface>(Ref<IObjectsBind>(bind))));
  Ref<TStaticSet> data = Supports<ICoolGrid>(grid)->GetDataSet();
  ASSERT_TRUE(data);
  auto shown = [&] {
    int n = 0;
    for (data->First(); !data->Eof(); data->Next()) ++n;
    return n;
  };
  Ref<IParamValues> params = TParamValues::Create(
      {{"Владелец", Obj(ui)}, {"ПутьКИнтерфейсу", S("Интерфейс")}, {"Фильтр", S("План")}});
  // The budget layer of the demo interface has no registry over it: nothing is filtered.
  Perform(TSetNameSpaceFilter::RegisteredName, params);
  EXPECT_FALSE(data->Filtered());
  // Over the workplaces' layer the key is "Имя" of "System.WorkplaceDefs".
  ui->SetProperty("Модель", Obj(planning));
  struct Case {
    const char* typed;
    int shown;
  };
  for (const Case& c : {Case{"План", 1}, Case{"Исполн", 0}, Case{"*", 0}, Case{"\"", 0}}) {
    SCOPED_TRACE(c.typed);
    params->Set_AsString("Фильтр", c.typed);
    Perform(TSetNameSpaceFilter::RegisteredName, params);
    EXPECT_TRUE(data->Filtered());
    EXPECT_EQ(shown(), c.shown);
  }
  Supports<IObject>(grid)->Finalize();
  Supports<IObject>(ui)->Finalize();
}

// ---- The document editor ------------------------------------------------------------------------

TEST_F(WorkplacesTest, TheDetailOfAnIdOrABlockIsTheCurrentRecordsDetailUnderThatField) {
  // The demo's change requests: a header with the details "Изменения" and "Редактор".
  Ref<ILayer> header = Manager->CreateLayer(Variant(std::string("НСИ.Заявки.Заголовок")));
  dynamic_cast<TLayer&>(*header).Open();
  ASSERT_FALSE(header->GetData()->Eof());
  Ref<TStaticSet> rows = Database->OpenQuery(
      "select f.ID from LayerFields f join Layers l on l.ID = f.RecordIndex "
      "where l.Alias = 'НСИ.Заявки.Заголовок' and f.FieldName = 'Изменения'");
  rows->First();
  const int changes = rows->FieldByName("ID")->AsInteger();
  struct Case {
    Variant id;
    const char* alias;  // nullptr: a Null "Детализация"
    const char* error;  // the message raised
  };
  for (const Case& c :
       {Case{Variant(changes), "НСИ.Заявки.Изменения", nullptr}, Case{Variant(0), nullptr, nullptr},
        Case{Variant(-3), nullptr, nullptr}, Case{Variant::Null(), nullptr, nullptr},
        Case{Variant(999), nullptr, "Не найдена детализация слоя: ИД=999"}}) {
    SCOPED_TRACE(c.id.IsNull() ? std::string("Null") : c.id.AsString());
    Ref<IParamValues> params = TParamValues::Create(
        {{"Модель", Obj(header)}, {"ИДДетализации", c.id}, {"Детализация", S("прежняя")}});
    try {
      Perform(TGetCurrentDetailByID::RegisteredName, params);
      EXPECT_FALSE(c.error) << "no error";
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), c.error);
      continue;
    }
    const Variant detail = params->Get_Value("Детализация");
    if (!c.alias) {
      EXPECT_TRUE(detail.IsNull());
      continue;
    }
    Ref<ILayer> layer = detail.IsInterface() ? Supports<ILayer>(detail.AsInterface()) : nullptr;
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->GetDescription()->Alias(), c.alias);
  }
  // The details as blocks: one per detail field, in description order, the first selected; a
  // clicked block gives its field's detail; "Создать" false empties the tree.
  Ref<IView> selector = View("Платформа.Представления.ДеревоБлоков");
  auto* tree = qobject_cast<TBlockTree*>(ControlOf(selector));
  ASSERT_TRUE(tree);
  Ref<IParamValues> blocks = TParamValues::Create(
      {{"ДеревоБлоков", Obj(selector)}, {"Слой", Obj(header)}, {"Создать", Variant(true)}});
  Perform(TDetailsBlockCreator::RegisteredName, blocks);
  ASSERT_EQ(tree->BlockCount(), 2);
  EXPECT_EQ(tree->Blocks(0)->Caption().toStdString(), "Изменения");
  EXPECT_EQ(tree->Blocks(1)->Caption().toStdString(), "Редактор");
  EXPECT_EQ(tree->Selected(), tree->Blocks(0));
  TBlock* block = tree->Blocks(0);
  EXPECT_EQ(block->Data(), changes);
  Ref<IParamValues> params =
      TParamValues::Create({{"Модель", Obj(header)}, {"Блок", Address(block)}});
  Perform("Платформа.Интерфейсы.РедакторДокументов.Слои.ПолучитьТекущуюДеталь", params);
  Ref<ILayer> layer = Supports<ILayer>(params->Get_Value("Детализация").AsInterface());
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->GetDescription()->Alias(), "НСИ.Заявки.Изменения");
  params->Set_Value("Блок", Address(nullptr));
  Perform("Платформа.Интерфейсы.РедакторДокументов.Слои.ПолучитьТекущуюДеталь", params);
  EXPECT_TRUE(params->Get_Value("Детализация").IsNull());
  blocks->Set_AsBoolean("Создать", false);
  Perform(TDetailsBlockCreator::RegisteredName, blocks);
  EXPECT_EQ(tree->BlockCount(), 0);
  Supports<IObject>(selector)->Finalize();
}

TEST_F(WorkplacesTest, TheDetailButtonSwapsHintAndImageWithItsDownState) {
  Ref<IView> view = View("Платформа.Представления.ПанельИнструментов.Кнопка");
  auto* button = qobject_cast<TToolButton*>(ControlOf(view));
  ASSERT_TRUE(button);
  button->SetImageIndex(7);
  struct Case {
    bool down;
    int headerImage, detailImage;  // -1: not given
    const char* hint;
    int image;
  };
  for (const Case& c : {Case{true, 1, 2, "Деталь", 2}, Case{false, 1, 2, "Заголовок", 1},
                        Case{true, 1, -1, "Деталь", 1}, Case{false, -1, 5, "Заголовок", 1}}) {
    SCOPED_TRACE(std::string(c.hint) + " " + std::to_string(c.headerImage) + "/" +
                 std::to_string(c.detailImage));
    button->SetDown(c.down);
    Ref<IParamValues> params = TParamValues::Create(
        {{"Кнопка", Obj(view)}, {"ХинтЗаголовка", S("Заголовок")}, {"ХинтДетали", S("Деталь")}});
    if (c.headerImage != -1) params->Set_AsInteger("ИндексКартинкиЗаголовка", c.headerImage);
    if (c.detailImage != -1) params->Set_AsInteger("ИндексКартинкиДетализации", c.detailImage);
    Perform(TChangeDetailButtonHint::RegisteredName, params);
    EXPECT_EQ(button->toolTip().toStdString(), c.hint);
    EXPECT_EQ(button->ImageIndex(), c.image);
  }
  Supports<IObject>(view)->Finalize();
}

TEST_F(WorkplacesTest, AnInterfacePlacedAsTheDetailReplacesTheOneBeforeIt) {
  Ref<IView> host = View("TPanel");
  auto cache = MakeRef<TObjectCache>();
  auto place = [&](const Variant& ui) {
    Ref<IParamValues> params = TParamValues::Create({{"Кэш", Obj(Ref<IInterface>(cache))},
                                                     {"ПутьВКэше", S("Деталь")},
                                                     {"Подложка", Obj(host)}});
    if (!ui.IsEmpty()) params->Set_Value("Интерфейс", ui);
    Perform(TPutItfAsDetailView::RegisteredName, params);
  };
  Ref<IUserInterface> first, second;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
      "Демо.Интерфейс.Расходы", first));
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
      "Демо.Интерфейс.РабочееМесто", second));
  place(Obj(first));
  EXPECT_EQ(ControlOf(first->GetView())->parentWidget(), ControlOf(host));
  EXPECT_EQ(cache->Get("Деталь").AsInterface().get(), Ref<IInterface>(first).get());
  place(Obj(second));
  EXPECT_EQ(ControlOf(first->GetView()), nullptr) << "the first is finalized with its view";
  EXPECT_EQ(ControlOf(second->GetView())->parentWidget(), ControlOf(host));
  EXPECT_EQ(cache->Get("Деталь").AsInterface().get(), Ref<IInterface>(second).get());
  // Without an interface (or with Null) the area is only emptied.
  place(Variant());
  EXPECT_TRUE(cache->Get("Деталь").IsNull());
  EXPECT_EQ(ControlOf(second->GetView()), nullptr);
  place(Variant::Null());
  EXPECT_TRUE(cache->Get("Деталь").IsNull());
  Supports<IObject>(host)->Finalize();
}

TEST_F(WorkplacesTest, AShortDetailViewCollapsesTheOutermostUpperSplitPane) {
  struct Case {
    int height;
    bool collapsed;
  };
  for (const Case& c : {Case{119, true}, Case{120, false}}) {
    SCOPED_TRACE(c.height);
    // Two stacked panes, one in the other's lower side, both buttons pointing up; the detail
    // view in the inner pane's lower side.
    QWidget top;
    top.resize(400, 600);
    auto* outerHeader = new QWidget;
    auto* innerHeader = new QWidget;
    auto* lower = new QWidget;
    auto* inner = new TSplitPane(nullptr, TSplitPane::VerticalOrientation, innerHeader, lower);
    auto* outer = new TSplitPane(&top, TSplitPane::VerticalOrientation, outerHeader, inner);
    outer->resize(400, 600);
    for (TSplitPane* pane : {outer, inner}) {
      TSplitPanel* panel = pane->SplitPanel();
      panel->SetSlowResize(false);
      panel->SplitButton().SetVector(sbtTop);
      panel->SplitButton().SetVisible(true);
      panel->SplitButton().SetStoreControlSize(true);
    }
    Ref<IView> detail = View("TPanel");
    QWidget* control = ControlOf(detail);
    control->setParent(lower);
    control->resize(400, c.height);
    top.show();
    Perform(TCollapseParentSplitsIfNeeded::RegisteredName,
            TParamValues::Create({{"ПредставлениеДетали", Obj(detail)}}));
    EXPECT_EQ(outer->SplitPanel()->SplitButton().StoredSize() != -1, c.collapsed);
    EXPECT_EQ(inner->SplitPanel()->SplitButton().StoredSize(), -1);
    control->setParent(nullptr);
    Supports<IObject>(detail)->Finalize();
  }
  // Nothing for Null; a view without a control raises.
  EXPECT_NO_THROW(Perform(TCollapseParentSplitsIfNeeded::RegisteredName,
                          TParamValues::Create({{"ПредставлениеДетали", Variant::Null()}})));
  try {
    Perform(TCollapseParentSplitsIfNeeded::RegisteredName,
            TParamValues::Create({{"ПредставлениеДетали", Obj(MakeRef<TObjectCache>())}}));
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Не удалось получить интерфейс IViewControl у представления детали");
  }
}

TEST_F(WorkplacesTest, ALevelViewFollowsTheLayersDetailsAndItsRemovalEmptiesBothPaths) {
  struct Case {
    const char* alias;
    const char* bindName;  // "ИмяСвязи" alone (nullptr: none)
    const char* view;      // the view made
  };
  // Details hidden everywhere or in the grid only, none shown.
  const std::string hiddenOnly = AddDocuments(0, {{"Архив", "Архив", 1}, {"Итоги", "Итоги", 2}});
  for (const Case& c :
       {// Details shown: the level view; "ИмяСвязи" alone changes nothing.
        Case{"НСИ.Заявки.Заголовок", nullptr, TCreateLayerVisualizer::kLevelView},
        Case{"НСИ.Заявки.Заголовок", "Нет.Такой.Связи", TCreateLayerVisualizer::kLevelView},
        // No detail field; only a detail hidden in the grid: the table editor.
        Case{"Демо.Справочник.КБК", nullptr, TCreateLayerVisualizer::kTableView},
        Case{kWorkplacesAlias, nullptr, TCreateLayerVisualizer::kTableView},
        Case{hiddenOnly.c_str(), nullptr, TCreateLayerVisualizer::kTableView}}) {
    SCOPED_TRACE(std::string(c.alias) + " " + (c.bindName ? c.bindName : "-"));
    Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string(c.alias)));
    Ref<IParamValues> params = TParamValues::Create({{"Модель", Obj(layer)}});
    if (c.bindName) params->Set_Value("ИмяСвязи", S(c.bindName));
    Perform(TCreateLayerVisualizer::RegisteredName, params);
    Ref<ICompositeView> view = Supports<ICompositeView>(params->Get_AsItf("Представление"));
    Ref<IObjectsBind> bind = Supports<IObjectsBind>(params->Get_AsItf("Связь"));
    ASSERT_TRUE(view);
    ASSERT_TRUE(bind);
    const bool level = std::string(c.view) == TCreateLayerVisualizer::kLevelView;
    EXPECT_EQ(view->GetElement("РедакторТаблицы") != nullptr, level);
    EXPECT_EQ(view->GetElement("Закладки") != nullptr, level);
    EXPECT_EQ(view->GetElement("Грид") != nullptr, !level);
    EXPECT_EQ(Supports<ILayer>(bind->Get_Obj("Модель")).get(), layer.get());
    EXPECT_EQ(Supports<IView>(bind->Get_Obj("Представление")).get(), Ref<IView>(view).get());
    EXPECT_TRUE(bind->IsConnected());
    QPointer<QWidget> control = ControlOf(view);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->parentWidget(), nullptr);
    // Removed from where the editor keeps them: both paths emptied, the view gone.
    auto cache = MakeRef<TObjectCache>();
    cache->Put("Уровень", Obj(Ref<IInterface>(Ref<IView>(view))), false);
    cache->Put("СвязьУровня", Obj(bind), false);
    Ref<IView> host = View("TPanel");
    Perform(TRemoveVisualizer::RegisteredName,
            TParamValues::Create({{"Владелец", Obj(Ref<IInterface>(cache))},
                                  {"Подложка", Obj(host)},
                                  {"ПутьКПредставлению", S("Уровень")},
                                  {"ПутьКСвязи", S("СвязьУровня")}}));
    EXPECT_TRUE(cache->Get("Уровень").IsNull());
    EXPECT_TRUE(cache->Get("СвязьУровня").IsNull());
    EXPECT_FALSE(bind->IsConnected()) << "the bind is finalized";
    EXPECT_EQ(control->parentWidget(), nullptr);
    // Nothing else holds the view: its control goes with the last reference.
    params = nullptr;
    view = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(control) << "the view ends with its control";
    Supports<IObject>(host)->Finalize();
  }
  // A Null model: both Null.
  Ref<IParamValues> none = TParamValues::Create(
      {{"Модель", Variant::Null()}, {"Представление", S("прежнее")}, {"Связь", S("прежняя")}});
  Perform(TCreateLayerVisualizer::RegisteredName, none);
  EXPECT_TRUE(none->Get_Value("Представление").IsNull());
  EXPECT_TRUE(none->Get_Value("Связь").IsNull());
  // Names that do not hold: each message; a bind that cannot be made leaves no control behind.
  struct Failure {
    const char* view;
    const char* bind;
    const char* error;
  };
  Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string("Демо.Справочник.КБК")));
  const int widgets = QApplication::allWidgets().size();
  for (const Failure& f :
       {Failure{"Нет.Такого.Представления", "Платформа.Представления.РедакторТаблицы.СвязьСоСлоем",
                "Представление с именем \"Нет.Такого.Представления\" не зарегистрировано"},
        Failure{TCreateLayerVisualizer::kTableView, "Нет.Такой.Связи",
                "Связь объектов \"Нет.Такой.Связи\" не зарегистрирована"},
        Failure{TCreateLayerVisualizer::kTableView, nullptr,
                "TCreateLayerVisualizer: не определено имя связи модели с визуализатором"}}) {
    SCOPED_TRACE(f.error);
    Ref<IParamValues> params =
        TParamValues::Create({{"Модель", Obj(layer)}, {"ИмяПредставления", S(f.view)}});
    if (f.bind) params->Set_Value("ИмяСвязи", S(f.bind));
    try {
      Perform(TCreateLayerVisualizer::RegisteredName, params);
      ADD_FAILURE() << "no error";
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), f.error);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::allWidgets().size(), widgets) << "the view made is finalized";
    EXPECT_FALSE(params->Exists("Представление"));
  }
}

//! The tab texts of a tab control.
std::vector<std::string> TabTexts(TTabControl& tabs) {
  std::vector<std::string> texts;
  for (const QString& text : tabs.Tabs()) texts.push_back(text.toStdString());
  return texts;
}

TEST_F(WorkplacesTest, TheDemoEditorShowsATabPerDetailAndTheSelectedTabTellsItsDetailLayer) {
  Ref<IUserInterface> ui;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
      "Демо.Интерфейс.РедакторДокументов", ui));
  Ref<ICompositeView> view = Supports<ICompositeView>(ui->GetView());
  ASSERT_TRUE(view);
  Ref<IView> tabsView = view->GetElement("Закладки");
  auto* tabs = qobject_cast<TTabControl*>(ControlOf(tabsView));
  ASSERT_TRUE(tabs);
  // Filled by the start pipeline: one tab per detail, in description order, the first chosen.
  EXPECT_EQ(TabTexts(*tabs), (std::vector<std::string>{"Изменения", "Редактор"}));
  EXPECT_EQ(tabs->TabIndex(), 0);
  // Shown alone (the editor's window takes its view's preferred size), the level has room for
  // its records above a row of tabs.
  Ref<ILayoutContainer> level = Supports<ILayoutContainer>(view);
  ASSERT_TRUE(level);
  Ref<TDimension> preferred = level->GetLayout()->PreferredLayoutSize(level);
  EXPECT_EQ(preferred->Get_Width(), 600);
  EXPECT_GT(preferred->Get_Height(), 240);
  EXPECT_LT(preferred->Get_Height(), 300);
  Ref<ILayer> header = Supports<ILayer>(ui->GetProperty("Модель").AsInterface());
  ASSERT_TRUE(header);
  std::vector<int64_t> ids;
  for (const Udetailcontrollers::TDetailField& field : Udetailcontrollers::DetailFields(header))
    ids.push_back(field.ID);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(tabs->TabValue(0), ids[0]);
  EXPECT_EQ(tabs->TabValue(1), ids[1]);
  // An update without a list adds no tab twice.
  Ref<IParamValues> fill = TParamValues::Create({{"ПанельЗакладок", Obj(tabsView)},
                                                 {"Слой", Obj(header)},
                                                 {"Создать", Variant(false)},
                                                 {"Обновление", Variant(true)},
                                                 {"Представление", Obj(Ref<IView>(view))}});
  Perform(TDetailsTabCreator::RegisteredName, fill);
  EXPECT_EQ(TabTexts(*tabs), (std::vector<std::string>{"Изменения", "Редактор"}));
  // The selected tab's detail layer, asked of the header's description.
  struct Case {
    int tab;
    const char* alias;
    const char* header;
    bool same;
  };
  for (const Case& c : {Case{0, "НСИ.Заявки.Изменения", "НСИ.Заявки.Заголовок", true},
                        Case{0, "Демо.Справочник.КБК", "НСИ.Заявки.Заголовок", false},
                        Case{1, "НСИ.Заявки.Изменения", "НСИ.Заявки.Заголовок", false},
                        Case{0, "НСИ.Заявки.Изменения", "Нет.Такого.Слоя", false}}) {
    SCOPED_TRACE(std::to_string(c.tab) + " " + c.alias + " " + c.header);
    tabs->SetTabIndex(c.tab);
    Ref<IParamValues> params = TParamValues::Create({{"Объект", Address(tabs)},
                                                     {"АлиасСлоя", S(c.alias)},
                                                     {"АлиасСлояЗаголовка", S(c.header)}});
    Perform(TGetLayerRefAtLevel::RegisteredName, params);
    EXPECT_EQ(params->Get_AsBoolean("РезультатКонтроля"), c.same);
  }
  // Not a tab control: false.
  Ref<IParamValues> other = TParamValues::Create({{"Объект", Address(nullptr)},
                                                  {"АлиасСлоя", S("НСИ.Заявки.Изменения")},
                                                  {"АлиасСлояЗаголовка", S("НСИ.Заявки.Заголовок")},
                                                  {"РезультатКонтроля", Variant(true)}});
  Perform(TGetLayerRefAtLevel::RegisteredName, other);
  EXPECT_FALSE(other->Get_AsBoolean("РезультатКонтроля"));
  // Neither creating nor updating: the tabs go.
  fill->Set_AsBoolean("Обновление", false);
  Perform(TDetailsTabCreator::RegisteredName, fill);
  EXPECT_TRUE(TabTexts(*tabs).empty());
  Supports<IObject>(ui)->Finalize();
}

TEST_F(WorkplacesTest, TheDemoEditorsGridTitlesTheRequestsByCaptionAndShowsTheirNotesWhole) {
  Ref<IUserInterface> ui;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
      "Демо.Интерфейс.РедакторДокументов", ui));
  Ref<ICompositeView> view = Supports<ICompositeView>(ui->GetView());
  ASSERT_TRUE(view);
  auto* grid = qobject_cast<TCoolGrid*>(
      ControlOf(Supports<ICompositeView>(view->GetElement("РедакторТаблицы"))->GetElement("Грид")));
  ASSERT_TRUE(grid);
  // Shown as the editor's window shows it: the level at its preferred size.
  Ref<ILayoutContainer> level = Supports<ILayoutContainer>(view);
  ASSERT_TRUE(level);
  Ref<TDimension> preferred = level->GetLayout()->PreferredLayoutSize(level);
  QWidget window;
  QWidget* control = ControlOf(view);
  control->setParent(&window);
  control->resize(preferred->Get_Width(), preferred->Get_Height());
  window.resize(control->size());
  window.show();
  QApplication::processEvents();
  // The columns a user sees, by the titles the header draws.
  std::vector<std::pair<std::string, std::string>> shown;  // field, title
  int note = -1, book = -1;
  for (int i = 0; i < grid->model()->columnCount(); ++i) {
    TGridColumn* column = grid->ColumnAt(i);
    if (!column || grid->isColumnHidden(i)) continue;
    shown.emplace_back(column->FieldName(),
                       grid->model()->headerData(i, Qt::Horizontal).toString().toStdString());
    if (column->FieldName() == "Примечание") note = i;
    if (column->FieldName() == "АлиасСлоя") book = i;
  }
  // The header's own fields come first (its details and the system columns follow them).
  ASSERT_GE(shown.size(), 4u);
  shown.resize(4);
  EXPECT_EQ(shown,
            (std::vector<std::pair<std::string, std::string>>{{"НомерЗаявки", "Заявка"},
                                                              {"АлиасСлоя", "Справочник"},
                                                              {"НомерВерсии", "Версия"},
                                                              {"Примечание", "Примечание"}}));
  // Every request's note is whole: its column is as wide as the longest note needs and ends
  // inside the window.
  ASSERT_GE(note, 0);
  ASSERT_EQ(grid->DataSet()->RecordCount(), 2);
  // (The view's own measure of the column's cells, now that every record is in sight.)
  EXPECT_GE(grid->columnWidth(note),
            static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(note));
  EXPECT_LE(grid->columnViewportPosition(note) + grid->columnWidth(note),
            grid->viewport()->width());
  // The book's name is whole too, not cut to the width of the alias the field holds.
  ASSERT_GE(book, 0);
  EXPECT_EQ(grid->model()->index(0, book).data().toString().toStdString(),
            "Коды бюджетной классификации");
  EXPECT_GE(grid->columnWidth(book),
            static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(book));
  control->setParent(nullptr);
  Supports<IObject>(ui)->Finalize();
}

TEST_F(WorkplacesTest, TheLayersTabListChoosesTheTabsAndDroppingTheSelectedOneChoosesTheFirst) {
  Ref<ILayer> header = Manager->CreateLayer(Variant(std::string("НСИ.Заявки.Заголовок")));
  auto& run = dynamic_cast<TLayer&>(*header);
  run.Open();
  GiveTabList(run);
  std::map<std::string, int64_t> ids;
  for (const Udetailcontrollers::TDetailField& field : Udetailcontrollers::DetailFields(header))
    ids[field.Name] = field.ID;
  ASSERT_EQ(ids.size(), 2u);
  struct Case {
    const char* names;  // "" : none
    bool create;
    int selected;  // the tab chosen before (-1: none)
    std::vector<std::string> tabs;
    int index;              // chosen after
    const char* shownName;  // the detail written to "ИДДетализации" (nullptr: nothing)
  };
  const std::vector<std::string> both = {"Изменения", "Редактор"};
  for (const Case& c :
       {Case{"", true, -1, both, 0, nullptr}, Case{"*", true, -1, both, 0, nullptr},
        Case{"-", true, -1, {}, -1, nullptr},
        // Creating puts a tab on every detail shown: a list only brings in hidden ones.
        Case{"Редактор", true, -1, both, 0, nullptr},
        // Updates of the two tabs.
        Case{"", false, 1, both, 1, nullptr},
        Case{"Редактор", false, 0, {"Редактор"}, 0, "Редактор"},
        Case{"Изменения", false, 1, {"Изменения"}, 0, "Изменения"},
        Case{"изменения, редактор", false, 1, both, 1, nullptr},
        Case{"Изменения", false, 0, {"Изменения"}, 0, nullptr}}) {
    SCOPED_TRACE(std::string(c.names) + (c.create ? " создать " : " обновить ") +
                 std::to_string(c.selected));
    // An update follows a creation without a list.
    const TTabsFilled filled = FillTabs(header, c.create ? nullptr : "", c.selected, c.names);
    EXPECT_EQ(filled.Tabs, c.tabs);
    EXPECT_EQ(filled.Index, c.index);
    ASSERT_EQ(filled.Values.size(), c.tabs.size());
    for (size_t i = 0; i < c.tabs.size(); ++i) EXPECT_EQ(filled.Values[i], ids[c.tabs[i]]) << i;
    EXPECT_EQ(filled.Shown, c.shownName != nullptr);
    if (c.shownName) EXPECT_EQ(filled.ShownID, ids[c.shownName]);
  }
  // A tab control without a parent is left alone.
  Ref<IView> alone = View("Платформа.Представления.ПанельЗакладок");
  Perform(TDetailsTabCreator::RegisteredName,
          TParamValues::Create({{"ПанельЗакладок", Obj(alone)},
                                {"Слой", Obj(header)},
                                {"Создать", Variant(true)},
                                {"Представление", Obj(alone)}}));
  EXPECT_TRUE(TabTexts(*qobject_cast<TTabControl*>(ControlOf(alone))).empty());
  Supports<IObject>(alone)->Finalize();
}

TEST_F(WorkplacesTest, TabsLeaveOutDetailsHiddenEverywhereExpandCaptionsAndFollowAnUpdatesList) {
  // Four details: two shown, one hidden everywhere, one hidden in the grid only; two captions
  // hold macros of the layer's context.
  const std::string alias = AddDocuments(1, {{"Строки", "Строки за <Год>", 0},
                                             {"Скрытая", "Скрытая", 1},
                                             {"Итоги", "Итоги<!--Бюджет-- (все)-->", 2},
                                             {"Файлы", "Файлы", 0}});
  Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
  auto& run = dynamic_cast<TLayer&>(*layer);
  run.Open();
  run.GetContextParams()->SetValue("Год", Variant(2025));
  GiveTabList(run);
  std::map<std::string, int64_t> ids;
  for (const Udetailcontrollers::TDetailField& field : Udetailcontrollers::DetailFields(layer))
    ids[field.Label] = field.ID;
  const std::string lines = "Строки за 2025", hidden = "Скрытая", totals = "Итоги (все)",
                    files = "Файлы";
  ids[lines] = ids["Строки за <Год>"];
  ids[totals] = ids["Итоги<!--Бюджет-- (все)-->"];
  struct Case {
    const char* before;  // the list of the creation before an update (nullptr: create only)
    int selected;        // the tab chosen before the update
    const char* names;
    std::vector<std::string> tabs;
    int index;          // chosen after
    std::string shown;  // the caption of the detail written to "ИДДетализации" ("": nothing)
  };
  const std::vector<std::string> shownOnes = {lines, totals, files};
  for (const Case& c :
       {Case{nullptr, -1, "*", shownOnes, 0, ""}, Case{nullptr, -1, "", shownOnes, 0, ""},
        Case{nullptr, -1, "-", {}, -1, ""},
        Case{nullptr, -1, "Скрытая", {lines, hidden, totals, files}, 0, ""},
        // The selected tab dropped: the first is chosen and its detail is the one to show.
        Case{"", 2, "Строки, Итоги", {lines, totals}, 0, lines},
        Case{"", 0, "Файлы", {files}, 0, files}, Case{"", 1, "Итоги,Файлы", {totals, files}, 0, ""},
        Case{"", 0, "Скрытая", {hidden}, 0, hidden}, Case{"", 1, "Нет", {}, -1, "-"},
        // A tab of a hidden detail goes once the list no longer names it.
        Case{"Скрытая", 0, "Строки", {lines}, 0, ""},
        // An update without a list adds what is missing.
        Case{"-", -1, "*", shownOnes, 0, ""}}) {
    SCOPED_TRACE(std::string(c.before ? c.before : "(создание)") + " → " + c.names);
    const TTabsFilled filled = FillTabs(layer, c.before, c.selected, c.names);
    EXPECT_EQ(filled.Tabs, c.tabs);
    EXPECT_EQ(filled.Index, c.index);
    ASSERT_EQ(filled.Values.size(), c.tabs.size());
    for (size_t i = 0; i < c.tabs.size(); ++i) EXPECT_EQ(filled.Values[i], ids[c.tabs[i]]) << i;
    EXPECT_EQ(filled.Shown, !c.shown.empty());
    if (!c.shown.empty()) EXPECT_EQ(filled.ShownID, c.shown == "-" ? 0 : ids[c.shown]);
  }
}

TEST_F(WorkplacesTest, ALevelViewOpensCollapsedAreasWhileItsRecordsLeaveRoom) {
  // The records of 18 pixels in a level view of 500: 3 leave room for (500 − 54 − 65) div 180
  // = 2 areas, 30 for none.
  struct Case {
    int records;
    int opened;
  };
  for (const Case& c : {Case{3, 2}, Case{30, 0}}) {
    SCOPED_TRACE(c.records);
    Ref<ILayer> layer =
        Manager->CreateLayer(Variant(AddDocuments(c.records, {{"Строки", "Строки", 0}})));
    dynamic_cast<TLayer&>(*layer).Open();
    Ref<IParamValues> made = TParamValues::Create({{"Модель", Obj(layer)}});
    Perform(TCreateLayerVisualizer::RegisteredName, made);
    Ref<ICompositeView> view = Supports<ICompositeView>(made->Get_AsItf("Представление"));
    ASSERT_TRUE(view);
    Ref<IView> grid =
        Supports<ICompositeView>(view->GetElement("РедакторТаблицы"))->GetElement("Грид");
    Perform("Платформа.Слои.Грид.СвязатьСлойСГридом",
            TParamValues::Create({{"Грид", Obj(grid)}, {"Слой", Obj(layer)}}));
    auto* table = qobject_cast<TCoolGrid*>(ControlOf(grid));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->DataSet()->RecordCount(), c.records);
    table->verticalHeader()->setDefaultSectionSize(18);
    TStackedPanes panes(ControlOf(view), 500);
    Ref<IView> tabsView = view->GetElement("Закладки");
    Perform(TDetailsTabCreator::RegisteredName,
            TParamValues::Create({{"ПанельЗакладок", Obj(tabsView)},
                                  {"Слой", Obj(layer)},
                                  {"Создать", Variant(false)},
                                  {"Представление", Obj(Ref<IView>(view))}}));
    panes.ExpectOpened(c.opened);
    panes.Release();
    Supports<IObject>(made->Get_AsItf("Связь"))->Finalize();
    Supports<IObject>(view)->Finalize();
  }
}

TEST_F(WorkplacesTest, EmptyingTheTabsOpensAsManyCollapsedAreasAsTheGridLeavesRoomFor) {
  struct Case {
    int height;  // of the level view
    int opened;  // of the three stacked panes around it
  };
  for (const Case& c : {Case{500, 2}, Case{700, 3}, Case{300, 1}, Case{150, 0}}) {
    SCOPED_TRACE(c.height);
    Ref<IUserInterface> ui;
    ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
        "Демо.Интерфейс.РедакторДокументов", ui));
    Ref<ICompositeView> view = Supports<ICompositeView>(ui->GetView());
    ASSERT_TRUE(view);
    auto* grid = qobject_cast<TCoolGrid*>(ControlOf(
        Supports<ICompositeView>(view->GetElement("РедакторТаблицы"))->GetElement("Грид")));
    ASSERT_TRUE(grid);
    ASSERT_TRUE(grid->DataSet());
    const int records = grid->DataSet()->RecordCount();
    grid->verticalHeader()->setDefaultSectionSize(18);
    // Room for the records beside the case's areas: the expected count follows the formula.
    const int rows = records * 18;
    const int expected = rows + 40 < c.height + 20 ? std::max(0, (c.height - rows - 65) / 180) : 0;
    ASSERT_EQ(std::min(expected, 3), c.opened) << records << " records";
    TStackedPanes panes(ControlOf(view), c.height);
    Perform(TDetailsTabCreator::RegisteredName,
            TParamValues::Create({{"ПанельЗакладок", Obj(view->GetElement("Закладки"))},
                                  {"Слой", ui->GetProperty("Модель")},
                                  {"Создать", Variant(false)},
                                  {"Представление", Obj(Ref<IView>(view))}}));
    // The nearest panes first.
    panes.ExpectOpened(c.opened);
    panes.Release();
    Supports<IObject>(ui)->Finalize();
  }
  // A view without a control raises.
  Ref<IView> tabsView = View("Платформа.Представления.ПанельЗакладок");
  QWidget holder;
  ControlOf(tabsView)->setParent(&holder);
  try {
    Perform(TDetailsTabCreator::RegisteredName,
            TParamValues::Create({{"ПанельЗакладок", Obj(tabsView)},
                                  {"Слой", Variant::Null()},
                                  {"Создать", Variant(false)},
                                  {"Представление", Obj(MakeRef<TObjectCache>())}}));
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Не удалось получить интерфейс IViewControl у представления");
  }
  ControlOf(tabsView)->setParent(nullptr);
  Supports<IObject>(tabsView)->Finalize();
}

TEST_F(WorkplacesTest, RefreshingALevelReopensItsLayerOrRefreshesTheInterfaceItShows) {
  Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string("Демо.Справочник.КБК")));
  Ref<IParamValues> made = TParamValues::Create({{"Модель", Obj(layer)}});
  Perform(TCreateLayerVisualizer::RegisteredName, made);
  Ref<IObjectsBind> bind = Supports<IObjectsBind>(made->Get_AsItf("Связь"));
  ASSERT_TRUE(bind);
  auto* run = dynamic_cast<TLayer*>(layer.get());
  ASSERT_FALSE(run->GetData() && run->GetData()->Active()) << "not opened yet";
  // The bind's layer is opened with its context and the bind connected again; the table
  // editor's root element is the level's view.
  Ref<IParamValues> params = TParamValues::Create({{"Связь", Obj(bind)}});
  Perform(TRefreshCurrentDetail::RegisteredName, params);
  ASSERT_TRUE(run->GetData());
  EXPECT_TRUE(run->GetData()->Active());
  EXPECT_GT(run->GetData()->RecordCount(), 0);
  EXPECT_TRUE(bind->IsConnected());
  EXPECT_FALSE(params->Exists("ПредставлениеУровня")) << "the table editor has no root element";
  // A level that shows a user interface refreshes it instead.
  Ref<IUserInterface> shown;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
      "Демо.Интерфейс.РабочееМесто", shown));
  Uobjectpath::SetValueByPath(Obj(bind), "Кэш[ИнтерфейсВДетализации]", Obj(shown));
  run->GetData()->Close();
  Perform(TRefreshCurrentDetail::RegisteredName, TParamValues::Create({{"Связь", Obj(bind)}}));
  EXPECT_FALSE(run->GetData() && run->GetData()->Active()) << "the layer stays closed";
  // Something else there raises; a bind without a layer raises; Null does nothing.
  Uobjectpath::SetValueByPath(Obj(bind), "Кэш[ИнтерфейсВДетализации]",
                              Obj(MakeRef<TObjectCache>()));
  try {
    Perform(TRefreshCurrentDetail::RegisteredName, TParamValues::Create({{"Связь", Obj(bind)}}));
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Не могу получить интерфейс детализации");
  }
  Uobjectpath::SetValueByPath(Obj(bind), "Кэш[ИнтерфейсВДетализации]", Variant::Null());
  bind->Set_Obj("Модель", nullptr);
  try {
    Perform(TRefreshCurrentDetail::RegisteredName, TParamValues::Create({{"Связь", Obj(bind)}}));
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Слой не задан. Укажите слой на панели параметров");
  }
  EXPECT_NO_THROW(Perform(TRefreshCurrentDetail::RegisteredName,
                          TParamValues::Create({{"Связь", Variant::Null()}})));
  Supports<IObject>(shown)->Finalize();
  Supports<IObject>(bind)->Finalize();
  Supports<IObject>(made->Get_AsItf("Представление"))->Finalize();
}

}  // namespace Uworkplacestest
