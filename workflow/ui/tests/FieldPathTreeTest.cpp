// The field-path picker of lock descriptions worked on a real tree control (offscreen) over the
// demo's request layers of the started system: the tree of a layer and its details, the path of
// the chosen node, Cancel, the handed-back result, the column's edit button and the button's
// reaction; and the demo's stored picker form, shown through a scripted modal host.
#include <QPointer>
#include <QTest>

#include "layer-runtime/testing/TestProject.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"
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
  //! The node of a text path of node texts (nullptr for none), of `in` or of the fixture's tree.
  QTreeWidgetItem* Node(std::initializer_list<const char*> texts, TTreeView* in = nullptr) {
    TTreeView* of = in ? in : tree;
    QTreeWidgetItem* at = nullptr;
    for (const char* text : texts) {
      QTreeWidgetItem* found = nullptr;
      const int count = at ? at->childCount() : of->topLevelItemCount();
      for (int i = 0; i < count && !found; ++i) {
        QTreeWidgetItem* item = at ? at->child(i) : of->topLevelItem(i);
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

  //! What the script of the stored form saw and did: the form (gone once the interface is
  //! finalized), whether the detail's fields were in the tree, whether its own fields were.
  struct TShown {
    QPointer<TForm> Form;
    bool DetailFields = false;
    bool OwnFields = false;
  };
  //! Expects the stored picker form: the script chooses the node of `node` (none: the root stays
  //! as the tree shows it) and clicks the button captioned `button`.
  Ref<TScriptedModalHost> PickerHost(const std::vector<const char*>& path, const char* button,
                                     TShown& shown) {
    Ref<TScriptedModalHost> host =
        MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    host->ExpectFormAction("Выбор поля", [this, path, button, &shown](const Ref<IInterface>& f) {
      auto* adapter = dynamic_cast<TFormModalAdapter*>(f.get());
      TForm* form = adapter ? adapter->Form() : nullptr;
      ASSERT_TRUE(form);
      shown.Form = form;
      form->show();
      auto* picker = form->findChild<TTreeView*>();
      ASSERT_TRUE(picker);
      EXPECT_TRUE(picker->ReadOnly());
      ASSERT_EQ(picker->topLevelItemCount(), 1);
      EXPECT_EQ(picker->topLevelItem(0)->text(0).toStdString(), kHeader);
      shown.DetailFields =
          Node({kHeader, "Изменения", "Детализация", "ИмяПоля"}, picker) != nullptr;
      shown.OwnFields = Node({kHeader, "Примечание"}, picker) != nullptr;
      if (!path.empty()) {
        QTreeWidgetItem* chosen = nullptr;
        for (size_t depth = 1; depth <= path.size() && (depth == 1 || chosen); ++depth) {
          QTreeWidgetItem* at = chosen;
          chosen = nullptr;
          const int count = at ? at->childCount() : picker->topLevelItemCount();
          for (int i = 0; i < count && !chosen; ++i) {
            QTreeWidgetItem* item = at ? at->child(i) : picker->topLevelItem(i);
            if (item->text(0).toStdString() == path[depth - 1]) chosen = item;
          }
        }
        ASSERT_TRUE(chosen) << path.back();
        picker->setCurrentItem(chosen);
      }
      TButton* clicked = nullptr;
      for (TButton* b : form->findChildren<TButton*>())
        if (b->text().toStdString() == button) clicked = b;
      ASSERT_TRUE(clicked) << button;
      QTest::mouseClick(clicked, Qt::LeftButton);
    });
    return host;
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

TEST_F(FieldPathTree, TheStoredFormHandsBackThePathItsOkGivesAndNothingOnCancel) {
  // The stored pipeline with its own parameters: one level without fields shows the details only;
  // the form is finalized once the answer is read.
  struct TCase {
    std::vector<const char*> Node;
    const char* Button;
    std::string Result;
    bool Done;
  };
  const TCase cases[] = {
      {{kHeader, "Изменения"}, "ОК", "Изменения", true},
      {{kHeader}, "ОК", "", true},
      {{kHeader, "Изменения"}, "Отмена", "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Button) + " " + std::to_string(c.Node.size()));
    TShown shown;
    Ref<TScriptedModalHost> host = PickerHost(c.Node, c.Button, shown);
    Ref<IParamValues> params =
        TParamValues::Create({{"АлиасСлоя", Variant(kHeader)},
                              {"ИмяИнтерфейса", Variant(Ufieldpathtree::kInterfaceName)},
                              {"ПоказыватьПоля", Variant(false)},
                              {"МаксУровень", Variant(1)}});
    {
      TModalHostScope scope{Ref<IModalHost>(host)};
      Run(Ufieldpathtree::kShowTreeController, params);
    }
    EXPECT_TRUE(host->VerifyAllShown());
    EXPECT_FALSE(shown.DetailFields);
    EXPECT_FALSE(shown.OwnFields);
    EXPECT_FALSE(shown.Form) << "the form outlives its interface";
    ASSERT_TRUE(params->Exists("Результат"));
    EXPECT_EQ(params->Get_AsString("Результат"), c.Result);
    EXPECT_EQ(params->Get_AsBoolean("Выполнено"), c.Done);
  }
}

TEST_F(FieldPathTree, TheEditButtonsReactionWritesThePathPickedInTheStoredForm) {
  // The reaction asks for every level with the fields: a detail's field is there to pick; OK
  // writes its path, on the layer itself an empty one, and Cancel leaves the field as it was.
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->CreateField("ПутьКСлою", ftString, 250);
  data->CreateField("ПолеСлоя", ftString, 250);
  data->Open();
  data->Append();
  data->FieldByName("ПутьКСлою")->SetAsString(kHeader);
  data->Post();
  struct TCase {
    std::vector<const char*> Node;
    const char* Button;
    const char* Written;
  };
  const TCase cases[] = {
      {{kHeader, "Изменения", "Детализация", "ИмяПоля"}, "ОК", "Изменения.Детализация.ИмяПоля"},
      {{kHeader, "Примечание"}, "Отмена", "прежнее"},
      {{kHeader}, "ОК", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Button) + " " + std::to_string(c.Node.size()));
    data->Edit();
    data->FieldByName("ПолеСлоя")->SetAsString("прежнее");
    data->Post();
    TShown shown;
    Ref<TScriptedModalHost> host = PickerHost(c.Node, c.Button, shown);
    Ref<IParamValues> params = TParamValues::Create({{"Датасет", Variant(Ref<IInterface>(data))},
                                                     {"ПолеАлиаса", Variant("ПутьКСлою")},
                                                     {"ПоказыватьПоля", Variant(true)},
                                                     {"ПолеРезультата", Variant("ПолеСлоя")},
                                                     {"КликнутоеПоле", Variant("ПолеСлоя")}});
    {
      TModalHostScope scope{Ref<IModalHost>(host)};
      Run("Платформа.Интерфейсы.ДеревоПолей.ВызватьКонтроллерПоказаДереваАтрибутов", params);
    }
    EXPECT_TRUE(host->VerifyAllShown());
    EXPECT_TRUE(shown.DetailFields);
    EXPECT_TRUE(shown.OwnFields);
    EXPECT_TRUE(params->Get_AsBoolean("ОбработчикСработал"));
    EXPECT_EQ(data->FieldByName("ПолеСлоя")->AsString(), c.Written);
    if (data->State() == dsEdit) data->Post();
  }
}

}  // namespace
