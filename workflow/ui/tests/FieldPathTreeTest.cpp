// The field-path picker of lock descriptions worked on a real tree control (offscreen) over the
// demo's request layers of the started system: the tree of a layer and its details, the path of
// the chosen node, Cancel, the handed-back result, the column's edit button and the button's
// reaction.
#include <QTest>

#include "layer-runtime/testing/TestProject.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "views/ui/TreeViews.h"
#include "workflow/FieldPathTree.h"
#include "workflow/tests/DemoDatabase.h"

namespace {

constexpr const char* kHeader = "НСИ.Заявки.Заголовок";

class FieldPathTree : public TFaultyDatabaseFixture {
 protected:
  void SetUp() override {
    Uworkflowtests::WriteDemoOnce();
    TFaultyDatabaseFixture::SetUp();
  }
  static void Run(const char* name, const Ref<IParamValues>& params) {
    Ucontrollersitf::CreateController(name)->Perform(params);
  }
  void Build(int maxLevel, bool showFields = true) {
    Run("Платформа.Интерфейсы.ДеревоПолей.КонтроллерПостроенияДереваАтрибутов",
        TParamValues::Create({{"АлиасСлоя", Variant(kHeader)},
                              {"Дерево", TreeView()},
                              {"ПоказыватьПоля", Variant(showFields)},
                              {"МаксУровень", Variant(maxLevel)},
                              {"Интерфейс", Ui()}}));
  }
  Variant TreeView() { return Variant(Ref<IInterface>(Ref<IView>(view))); }
  Variant Ui() { return Variant(Ref<IInterface>(ui)); }
  //! The node of a text path of node texts ("" for none).
  QTreeWidgetItem* Node(std::initializer_list<const char*> texts) {
    QTreeWidgetItem* at = nullptr;
    for (const char* text : texts) {
      QTreeWidgetItem* found = nullptr;
      const int count = at ? at->childCount() : tree->topLevelItemCount();
      for (int i = 0; i < count && !found; ++i) {
        QTreeWidgetItem* item = at ? at->child(i) : tree->topLevelItem(i);
        if (item->text(0).toStdString() == text) found = item;
      }
      if (!found) return nullptr;
      at = found;
    }
    return at;
  }
  //! OK on a node, then the result as ПолучитьРезультат hands it back.
  std::pair<std::string, bool> Pick(QTreeWidgetItem* node, bool ok = true) {
    tree->setCurrentItem(node);
    Run(ok ? "Платформа.Интерфейсы.ДеревоПолей.КонтроллерКнопкаОк"
           : "Платформа.Интерфейсы.ДеревоПолей.КонтроллерКнопкаОтмена",
        TParamValues::Create({{"Дерево", TreeView()}, {"Интерфейс", Ui()}}));
    Ref<IParamValues> result = TParamValues::Create({{"Интерфейс", Ui()}});
    Run("Платформа.Интерфейсы.ДеревоПолей.ПолучитьРезультат", result);
    return {result->Get_AsString("Результат"), result->Get_AsBoolean("Выполнено")};
  }

  std::unique_ptr<QWidget> form{Ucontrolclasses::CreateControl("TForm", nullptr, nullptr)};
  TTreeView* tree = new TTreeView(form.get());
  Ref<TStdTreeView> view = MakeRef<TStdTreeView>(tree, false);
  Ref<IVariables> ui = CoVariables::Create();
};

TEST_F(FieldPathTree, OneLevelShowsTheLayersFieldsAndItsDetailsWithoutTheirFields) {
  Build(1);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_TRUE(Node({kHeader, "Примечание"}));
  QTreeWidgetItem* detail = Node({kHeader, "Изменения"});
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->childCount(), 0);
  EXPECT_TRUE(tree->ReadOnly());
  EXPECT_FALSE(ui->GetValue("Выполнено").AsBoolean());
  // Without fields: the details only.
  Build(1, false);
  EXPECT_FALSE(Node({kHeader, "Примечание"}));
  EXPECT_TRUE(Node({kHeader, "Изменения"}));
}

TEST_F(FieldPathTree, TheChosenNodeGivesItsPathBelowTheLayer) {
  Build(0);
  QTreeWidgetItem* field = Node({kHeader, "Изменения", "Детализация", "ИмяПоля"});
  ASSERT_TRUE(field);
  EXPECT_EQ(Pick(field), std::make_pair(std::string("Изменения.Детализация.ИмяПоля"), true));
  EXPECT_EQ(Pick(Node({kHeader, "Изменения", "Алиас"})),
            std::make_pair(std::string("Изменения.Алиас"), true));
  // A field scrolled to the top of the tree keeps its path; only the layer itself gives none.
  form->resize(200, 60);
  form->show();
  tree->resize(200, 60);
  tree->scrollToItem(field, QAbstractItemView::PositionAtTop);
  ASSERT_EQ(tree->itemAt(2, 2), field);
  EXPECT_EQ(Pick(field), std::make_pair(std::string("Изменения.Детализация.ИмяПоля"), true));
  EXPECT_EQ(Pick(Node({kHeader, "Примечание"})), std::make_pair(std::string("Примечание"), true));
  EXPECT_EQ(Pick(Node({kHeader})), std::make_pair(std::string(), true));
  // Cancel after a fresh tree: nothing to write.
  Build(2);
  EXPECT_EQ(Pick(Node({kHeader, "Примечание"}), false), std::make_pair(std::string(), false));
}

TEST_F(FieldPathTree, TheEditButtonAndItsReactionAnswerOnlyForTheResultColumn) {
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->CreateField("ПутьКСлою", ftString, 250);
  data->CreateField("ПолеСлоя", ftString, 250);
  data->Open();
  data->Append();
  data->Post();
  auto* grid =
      static_cast<TCoolGrid*>(Ucontrolclasses::CreateControl("TCoolGrid", nullptr, form.get()));
  grid->SetDataSet(data);
  Ref<TGridColumns> columns = MakeRef<TGridColumns>(data);
  columns->Add().SetFieldName("ПутьКСлою");
  columns->Add().SetFieldName("ПолеСлоя");
  grid->SetColumns(columns);
  const Variant face(Ref<IInterface>(grid->Face()));
  Run("Платформа.Блокировки.ДобавитьКнопкуНаКолонку",
      TParamValues::Create({{"Грид", face}, {"ИмяКолонки", Variant("ПолеСлоя")}}));
  EXPECT_TRUE(grid->Columns()->FindByFieldName("ПолеСлоя")->HasEditStyle(gesEllipsis));
  EXPECT_FALSE(grid->Columns()->FindByFieldName("ПутьКСлою")->HasEditStyle(gesEllipsis));
  try {
    Run("Платформа.Блокировки.ДобавитьКнопкуНаКолонку",
        TParamValues::Create({{"Грид", face}, {"ИмяКолонки", Variant("Нет")}}));
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Поле Нет не найдено и добавить кнопку редактирования на него не удалось.");
    EXPECT_EQ(e.Method(), "Perform");
  }

  auto click = [&](const char* clicked) {
    Ref<IParamValues> params = TParamValues::Create({{"Датасет", Variant(Ref<IInterface>(data))},
                                                     {"ПолеАлиаса", Variant("ПутьКСлою")},
                                                     {"ПоказыватьПоля", Variant(true)},
                                                     {"ПолеРезультата", Variant("ПолеСлоя")},
                                                     {"КликнутоеПоле", Variant(clicked)}});
    Run("Платформа.Интерфейсы.ДеревоПолей.ВызватьКонтроллерПоказаДереваАтрибутов", params);
    return params->Exists("ОбработчикСработал") ? params->Get_Value("ОбработчикСработал")
                                                : Variant();
  };
  // Another column: nothing; an empty alias: not handled.
  EXPECT_TRUE(click("ПутьКСлою").IsClear());
  const Variant handled = click("ПолеСлоя");
  ASSERT_FALSE(handled.IsClear());
  EXPECT_FALSE(handled.AsBoolean());
  EXPECT_TRUE(data->FieldByName("ПолеСлоя")->IsNull());
}

}  // namespace
