// The designer's field grid on the real grid control (offscreen) over the field-description
// layer: the DB-column list and the type it gives, the classifier list and the mask, the
// inclusion types and handlers with their captions, the natural-key check box, the list of
// dereferenced fields, and rows pasted into the grid.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include "designer/fields/FieldGridControllers.h"
#include "designer/fields/FieldPropertyLocks.h"
#include "designer/fields/tests/FieldLayerFixture.h"
#include "handbooks/HandbookLinkedKinds.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/ui/GridPickEdit.h"

namespace {

using namespace Udesignertest;

// Runs the designer's grid-tuning and value controllers against a grid and a test database and
// compares what the column offers or shows with what the dataset stores. FieldGridTest::SetUp
// prepares a sample table and a master layer once. Designer opens the field layer, runs the tuning
// controllers over one parameter set and then connects a listener that passes later field changes
// to the value controllers. A typical test appends or locates a row, sets a field or acts on a
// column, and reads the result from that same current row. The natural-key and dereferenced-field
// tests bypass Designer and run a single controller on a grid of their own.
std::vector<std::string> Items(const TGridColumn& column) {
  std::vector<std::string> items;
  for (const TGridPickItem& item : column.PickList()) items.push_back(item.Text);
  return items;
}

class FieldGridTest : public FieldLayerTest {
 protected:
  void SetUp() override {
    FieldLayerTest::SetUp();
    // GoogleTest builds a new fixture object for each test, so a static flag is what keeps the
    // table and the master layer from being made again. The base SetUp above it still runs for
    // every test.
    static bool made = false;
    if (made) return;
    made = true;
    // KVSR and KVSRX are both integer, STR1 and DATE1 both float, yet the type test expects 6 and
    // 1, then 4 and 5. The column name therefore decides along with the SQL type.
    Database->ExecQuery(
        "create table DesignerColumns (ID integer, KVSR integer, KVSRX integer, STR1 float, "
        "DATE1 float, STAMP timestamp, NOTE varchar(20))");
    Masters = Alias("Описания");
    AddLayer(Masters, {{"ТаблицаБД", 3, 2, ""}});
    Row(Masters, {{"STRFIELD00", "DesignerColumns"}});
  }

  //! The master layer with its one row's "ТаблицаБД" set (in memory).
  Ref<ILayer> Master(const std::string& table) {
    Ref<ILayer> master = Open(Masters);
    Ref<TStaticSet> data = master->GetData();
    data->First();
    data->Edit();
    data->FieldByName("ТаблицаБД")->SetAsString(table);
    data->Post();
    return master;
  }

  //! The grid of the field layer with the controllers run as the designer's interface runs them
  //! when the grid is made; the field changes reach the value controllers with the parameters
  //! of that run ("ИменаПолейБД" among them).
  struct TDesigner {
    Ref<ILayer> Fields;
    // Declared after Fields, so it is destroyed before the Fields reference to the layer whose
    // data it shows.
    std::unique_ptr<TCoolGrid> Grid;
    // The parameters of the tuning run. The list of column names that the first controller leaves
    // here is read again on each field change, and a test can repeat a tuning step with the same
    // set.
    Ref<IParamValues> Shared;
    TGridColumn& Column(const char* name) {
      TGridColumn* column = Grid->Face()->GetColumns()->FindByFieldName(name);
      EXPECT_TRUE(column) << name;
      return *column;
    }
  };
  // Layer 0 stands for the fixture's Described layer. The layer and its grid come first because
  // the parameters refer to both, and the listener is connected after the tuning run.
  TDesigner Designer(int layer = 0, const std::string& table = "DesignerColumns") {
    TDesigner d;
    d.Fields = FieldLayer(layer ? layer : Described);
    d.Grid = GridOver(d.Fields);
    d.Shared = Params({{"Грид", Variant(Ref<IInterface>(d.Grid->Face()))},
                       {"Слой", Variant(Ref<IInterface>(d.Fields))},
                       {"ГлавныйСлой", Variant(Ref<IInterface>(Master(table)))}});
    // All seven controllers get the same parameter object, so what one of them writes stays
    // available to the next ones and to the listener below.
    for (const char* name : {TFillDBFieldNamesListController::RegisteredName,
                             TTuneColumnNatutalKeyController::RegisteredName,
                             TTuneColumnSubTypeNameController::RegisteredName,
                             TTuneColumnHandlerNameController::RegisteredName,
                             TTuneColumnLinkedNameController::RegisteredName,
                             TTuneColumnAggregationTypeController::RegisteredName,
                             TTuneGridForLayerFieldsController::RegisteredName})
      Ucontrollersitf::CreateController(name)->Perform(d.Shared);
    // The listener outlives this call, so it captures its own counted reference to the parameters
    // and not the local d.
    Ref<IParamValues> shared = d.Shared;
    d.Fields->ConnectController(
        "ИзменениеЗначенияВПоле",
        Ref<IController>(MakeRef<TFunctionController>([shared](const Ref<IParamValues>& p) {
          // A field change arrives with its own parameters, which the value controllers are run
          // with. The column names found while tuning have to be copied into them first.
          p->Set_Value("ИменаПолейБД", shared->Get_Value("ИменаПолейБД"));
          for (const char* name : {TSetFieldTypeByDBFieldNameController::RegisteredName,
                                   TSetMaskByClsController::RegisteredName,
                                   TSetFieldTypeForAppliedTypeController::RegisteredName})
            Ucontrollersitf::CreateController(name)->Perform(p);
        })));
    return d;
  }

  // Static for the same reason as the flag in SetUp: it is filled once, and the fixture objects of
  // later tests still need the alias.
  static inline std::string Masters;
};

TEST_F(FieldGridTest, TheDBColumnListNamesTheColumnsOfTheMasterRowsTable) {
  struct TCase {
    const char* Table;
    bool Listed;
  };
  // Two existing tables, two texts that are not plain table names, and a plain name that no table
  // has. The last one may reach the database; the two before it may not.
  for (const TCase& c : std::vector<TCase>{{"LayerData", true},
                                           {"CalcData", true},
                                           {"RDB$DATABASE.X", false},
                                           {"LayerData where 1=1; --", false},
                                           {"НетТакойТаблицы", false}}) {
    SCOPED_TRACE(c.Table);
    TDesigner d = Designer();
    // A fresh parameter set, because the one in d already holds the column names of
    // DesignerColumns and would hide a run that found nothing.
    Ref<IParamValues> params = Params({{"Грид", Variant(Ref<IInterface>(d.Grid->Face()))},
                                       {"Слой", Variant(Ref<IInterface>(d.Fields))},
                                       {"ГлавныйСлой", Variant(Ref<IInterface>(Master(c.Table)))}});
    TGridColumn& column = d.Column("ИмяПоляБД");
    // Designer has already filled this list from DesignerColumns. Emptying it makes whatever is
    // found below the work of this run.
    column.PickList().clear();
    const std::vector<std::string> sent = Statements([&] {
      Ucontrollersitf::CreateController(TFillDBFieldNamesListController::RegisteredName)
          ->Perform(params);
    });
    const std::vector<std::string> items = Items(column);
    // The column stays a pick list even when there is nothing to offer.
    EXPECT_TRUE(column.HasEditStyle(gesPickList));
    if (c.Listed) {
      // Both tables must have both columns, and the names are expected in upper case.
      EXPECT_NE(std::find(items.begin(), items.end(), "INTFIELD00"), items.end());
      EXPECT_NE(std::find(items.begin(), items.end(), "LAYERREF"), items.end());
      EXPECT_FALSE(params->Get_Value("ИменаПолейБД").IsClear());
    } else {
      EXPECT_TRUE(items.empty());
      EXPECT_TRUE(params->Get_Value("ИменаПолейБД").IsClear());
    }
    // A name with a space or a dot must be turned down before any SQL is sent: "LayerData where
    // 1=1; --" has spaces, so sent must be empty. The message reads sent.front() only when the
    // check fails, which means there is an element.
    if (std::string(c.Table).find(' ') != std::string::npos ||
        std::string(c.Table).find('.') != std::string::npos)
      EXPECT_TRUE(sent.empty()) << sent.front();
  }
}

TEST_F(FieldGridTest, AColumnChosenInANewRowGivesItsType) {
  // Added before Designer opens the layer, so the opened data already has this row, with type 4.
  const int field = Builder->AddField(Described, FieldSpec("Сумма", "FLOATFIELD03", 4, 2));
  TDesigner d = Designer();
  Ref<TStaticSet> data = d.Fields->GetData();
  struct TCase {
    const char* Column;
    int Type;
  };
  for (const TCase& c : std::vector<TCase>{
           {"KVSR", 6}, {"KVSRX", 1}, {"STR1", 4}, {"DATE1", 5}, {"STAMP", 5}, {"NOTE", 3}}) {
    SCOPED_TRACE(c.Column);
    // A new row for each column, dropped again by Cancel, so no type is left over from the
    // previous case.
    data->Append();
    // Setting the text changes "ИмяПоляБД", which runs the listener from Designer. For "NOTE", a
    // varchar, it leaves 3 in "ТипПоля".
    d.Column("ИмяПоляБД").SetEditText(c.Column);
    EXPECT_EQ(data->FieldByName("ТипПоля")->AsInteger(), c.Type);
    data->Cancel();
  }
  // An existing row keeps its type; so does a row being pasted.
  ASSERT_TRUE(data->Locate("ID", Variant(field)));
  // KVSR gave 6 in a new row; here the stored 4 must survive.
  d.Column("ИмяПоляБД").SetEditText("KVSR");
  EXPECT_EQ(data->FieldByName("ТипПоля")->AsInteger(), 4);
  data->Cancel();
  // The paste flag is a string parameter of the dataset. While it is "1", the same text in a new
  // row leaves the type null instead of 6.
  data->SetParam("InPasteMode", Variant(std::string("1")));
  data->Append();
  d.Column("ИмяПоляБД").SetEditText("KVSR");
  EXPECT_TRUE(data->FieldByName("ТипПоля")->IsNull());
  data->Cancel();
  data->SetParam("InPasteMode", Variant(std::string("0")));
}

TEST_F(FieldGridTest, AClassifierGivesTheMaskAndClearingEmptiesBoth) {
  TDesigner d = Designer();
  Ref<TStaticSet> data = d.Fields->GetData();
  TGridColumn& column = d.Column("ИмяСубТипа");
  data->Append();
  // The type has to be set before the list is opened, because DropDown builds the list for the
  // current row's type.
  data->FieldByName("ТипПоля")->SetAsInteger(6);
  column.DropDown();
  // "Очистить" and 25 classifiers. The positions checked below matter because Pick takes an index
  // into this list.
  ASSERT_EQ(column.PickList().size(), 26u);
  EXPECT_EQ(column.PickList()[0].Text, "Очистить");
  EXPECT_EQ(column.PickList()[21].Text, "TypeOperation");
  EXPECT_EQ(column.PickList()[24].Text, "OperationTypeCls");
  column.Pick(11);  // "FacialAccCls"
  const std::string mask = Clsmasks::GetEditMask(41);
  // Without this check an empty mask would equal an empty field, and the comparison below would
  // prove nothing.
  ASSERT_FALSE(mask.empty());
  std::string expected = mask;
  // The stored mask has 0 wherever the table's mask has 9, so a part written 99 is expected as 00.
  std::replace(expected.begin(), expected.end(), '9', '0');
  EXPECT_EQ(data->FieldByName("ИмяСубТипа")->AsString(), "FacialAccCls");
  EXPECT_EQ(data->FieldByName("Маска")->AsString(), expected);
  column.Pick(0);
  EXPECT_TRUE(data->FieldByName("ИмяСубТипа")->IsNull());
  EXPECT_TRUE(data->FieldByName("Маска")->IsNull());
  // Another type offers "Очистить" alone.
  data->FieldByName("ТипПоля")->SetAsInteger(3);
  // The list is rebuilt on opening, so the 26 lines offered for type 6 shrink to one for type 3.
  column.DropDown();
  EXPECT_EQ(Items(column), std::vector<std::string>{"Очистить"});
  data->Cancel();
  EXPECT_EQ(Ufieldgrid::ClassifierCode("OperationTypeCls"), 47);
  // Differs from "FacialAccCls" in letter case alone: the lookup is case-sensitive and answers -1
  // for a name it does not know.
  EXPECT_EQ(Ufieldgrid::ClassifierCode("facialacccls"), -1);
}

TEST_F(FieldGridTest, TheInclusionTypesFollowTypeAndRoleAndShowTheirCaptions) {
  TDesigner d = Designer();
  Ref<TStaticSet> data = d.Fields->GetData();
  TGridColumn& column = d.Column("ТипВключения");
  // Compared as a whole, not with HasEditStyle: the column must have the pick list style and no
  // other.
  EXPECT_EQ(column.EditStyle(), static_cast<uint32_t>(gesPickList));
  const std::vector<std::string> objects = {"Очистить", "Объект",      "Элемент",
                                            "Владелец", "Вирт.объект", "Вирт.элемент"};
  const std::vector<std::string> context = {"Очистить", "Контекст"};
  // A marker list. If it is still there after DropDown, the controller left the list alone for
  // that type and role.
  const std::vector<std::string> before = {"прежний"};
  struct TCase {
    int Type, Role;
    std::vector<std::string> Items;
  };
  data->Append();
  // Types 6, 13, 14, 19 and 22 give the object list, with role 0, 2 or 4. Types 1 and 12 give the
  // context list, with roles 1 and 2. For 3/0 and 4/2 the marker must remain.
  for (const TCase& c : std::vector<TCase>{{6, 0, objects},
                                           {13, 0, objects},
                                           {14, 4, objects},
                                           {19, 0, objects},
                                           {22, 2, objects},
                                           {1, 1, context},
                                           {12, 2, context},
                                           {3, 0, before},
                                           {4, 2, before}}) {
    SCOPED_TRACE(std::to_string(c.Type) + "/" + std::to_string(c.Role));
    // Put back for each case, otherwise an untouched list would show the lines of the case before
    // it.
    column.PickList() = {{"прежний", Variant()}};
    data->FieldByName("ТипПоля")->SetAsInteger(c.Type);
    data->FieldByName("РольПоля")->SetAsInteger(c.Role);
    column.DropDown();
    EXPECT_EQ(Items(column), c.Items);
  }
  data->FieldByName("ТипПоля")->SetAsInteger(6);
  column.DropDown();
  for (auto [index, stored, caption] : {std::tuple{1, 1, "Объект"},
                                        {2, 2, "Элемент"},
                                        {3, 3, "Владелец"},
                                        {4, 5, "Вирт.объект"},
                                        {5, 6, "Вирт.элемент"}}) {
    column.Pick(index);
    EXPECT_EQ(data->FieldByName("ТипВключения")->AsInteger(), stored);
    EXPECT_EQ(column.DisplayText(), caption);
  }
  column.Pick(0);
  EXPECT_TRUE(data->FieldByName("ТипВключения")->IsNull());
  data->FieldByName("ТипПоля")->SetAsInteger(1);
  data->FieldByName("РольПоля")->SetAsInteger(1);
  column.DropDown();
  // The same index 1 that stored 1 from the object list stores 4 from the context list, so the
  // value comes from the line and not from its position.
  column.Pick(1);
  EXPECT_EQ(data->FieldByName("ТипВключения")->AsInteger(), 4);
  EXPECT_EQ(column.DisplayText(), "Контекст");
  // A code without a caption shows as empty text here, unlike "ТипПоля", where such a code shows
  // as its number.
  data->FieldByName("ТипВключения")->SetAsInteger(9);
  EXPECT_EQ(column.DisplayText(), "");
  data->Cancel();
}

TEST_F(FieldGridTest, AHandlerIsPickedByCaptionAndShownByIt) {
  TDesigner d = Designer();
  Ref<TStaticSet> data = d.Fields->GetData();
  TGridColumn& column = d.Column("ОбработчикРазыменовок");
  // No DropDown is needed first: this list is fixed and was filled by the tuning run.
  EXPECT_EQ(Items(column),
            (std::vector<std::string>{"Очистить", "Организация", "Лицевой счет", "Классификатор",
                                      "Данные слоя", "Код дохода", "Дерево БК"}));
  data->Append();
  for (int n = 1; n <= 6; ++n) {
    column.Pick(n);
    EXPECT_EQ(data->FieldByName("ОбработчикРазыменовок")->AsString(),
              Uhandbookkinds::HandlerTable()[n - 1].Name);
    EXPECT_EQ(column.DisplayText(), column.PickList()[static_cast<size_t>(n)].Text);
  }
  // Written straight into the field, not picked, and the caption must still be found from the
  // stored name.
  data->FieldByName("ОбработчикРазыменовок")->SetAsString("cls");
  EXPECT_EQ(column.DisplayText(), "Классификатор");
  column.Pick(0);
  EXPECT_TRUE(data->FieldByName("ОбработчикРазыменовок")->IsNull());
  data->Cancel();
}

TEST_F(FieldGridTest, TheTypeAndRoleShowTheirCaptionsAndStillTakeTypedCodes) {
  TDesigner d = Designer();
  Ref<TStaticSet> data = d.Fields->GetData();
  TGridColumn& type = d.Column("ТипПоля");
  TGridColumn& role = d.Column("РольПоля");
  EXPECT_TRUE(type.HasEditStyle(gesPickList));
  // The lines are sorted by caption, so a line's index says nothing about its code; FindPickValue
  // is used further down to get from one to the other.
  EXPECT_TRUE(type.HasOption(gcoSortByPickText));
  ASSERT_FALSE(type.PickList().empty());
  EXPECT_EQ(type.PickList().front().Text, "Целое");
  EXPECT_EQ(Items(role),
            (std::vector<std::string>{"Системное", "Ключ", "Параметр", "Вычислимый параметр",
                                      "Разыменовка", "Заголовок"}));
  // The row is posted so that the cells can be found and edited through the grid. Type 3 shows as
  // "Строка" and role 2 as "Параметр".
  data->Append();
  data->FieldByName("СлойИД")->SetAsInteger(Described);
  data->FieldByName("ИмяПоля")->SetAsString("Подписи");
  data->FieldByName("ТипПоля")->SetAsInteger(3);
  data->FieldByName("РольПоля")->SetAsInteger(2);
  data->Post();
  d.Grid->resize(1400, 300);
  d.Grid->show();
  // The cell editor below gets real key events, so the window has to be on screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d.Grid.get()));
  // The row's cell of a column made current (a post puts the cursor back on the first row).
  auto at = [&](TGridColumn& column) {
    EXPECT_TRUE(data->Locate("ИмяПоля", Variant("Подписи")));
    d.Grid->SyncWithCursor();
    d.Grid->SetSelectedColumn(&column);
    return d.Grid->currentIndex();
  };
  // The parameter role is a Qt item data role and hides the column of the same name inside this
  // lambda.
  auto cell = [&](TGridColumn& column, int role) {
    return d.Grid->model()->data(at(column), role).toString().toStdString();
  };
  // The cells show the captions; the editor starts from the stored code.
  EXPECT_EQ(cell(type, Qt::DisplayRole), "Строка");
  EXPECT_EQ(cell(role, Qt::DisplayRole), "Параметр");
  EXPECT_EQ(cell(type, Qt::EditRole), "3");
  // Typed into the cell's editor and confirmed with Enter: a code, a caption in any letter case,
  // a code without a caption (shown as it is).
  struct TTyped {
    TGridColumn* Column;
    const char* Text;
    int Stored;
    const char* Shown;
  };
  // " классификатор " has spaces around it and a small first letter, and must still be stored as
  // 6. "7" has no caption, so it is stored and shown as 7.
  for (const TTyped& t : {TTyped{&type, "5", 5, "Дата"},
                          {&type, " классификатор ", 6, "Классификатор"},
                          {&type, "7", 7, "7"},
                          {&role, "ключ", 1, "Ключ"},
                          {&role, "4", 4, "Разыменовка"}}) {
    SCOPED_TRACE(t.Text);
    d.Grid->edit(at(*t.Column));
    auto* editor = qobject_cast<TGridPickEdit*>(d.Grid->indexWidget(d.Grid->currentIndex()));
    ASSERT_NE(editor, nullptr);
    // Typed: the line's text replaced as typing replaces it (key clicks take Latin letters only).
    editor->Combo()->lineEdit()->selectAll();
    editor->Combo()->lineEdit()->insert(QString::fromUtf8(t.Text));
    QTest::keyClick(editor->Combo()->lineEdit(), Qt::Key_Return);
    // Enter may leave the row in edit state. Posting it stores the typed value before the cursor
    // is moved by the checks below.
    if (data->State() != dsBrowse) data->Post();
    // This check must come before the next one: cell locates the row again after the post, and the
    // field is then read from that row.
    EXPECT_EQ(cell(*t.Column, Qt::DisplayRole), t.Shown);
    EXPECT_EQ(data->FieldByName(t.Column->FieldName())->AsInteger(), t.Stored);
  }
  // A line picked from the list stores its code.
  const int sum = type.FindPickValue(4);
  ASSERT_GE(sum, 0);
  EXPECT_EQ(type.PickList()[static_cast<size_t>(sum)].Text, "Сумма");
  // Called for its effect alone: it puts the cursor on the test's row, which Pick then changes.
  at(type);
  type.Pick(sum);
  data->Post();
  EXPECT_EQ(cell(type, Qt::DisplayRole), "Сумма");
  EXPECT_EQ(data->FieldByName("ТипПоля")->AsInteger(), 4);
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Подписи")));
  data->Delete();
  d.Grid->hide();
}

TEST_F(FieldGridTest, PropertiesThatDoNotApplyToTheRowAreGreyedAndRefused) {
  TDesigner d = Designer();
  Ref<TStaticSet> data = d.Fields->GetData();
  data->Append();
  data->FieldByName("СлойИД")->SetAsInteger(Described);
  data->FieldByName("ИмяПоля")->SetAsString("Закрытое");
  data->FieldByName("ТипПоля")->SetAsInteger(3);
  data->FieldByName("РольПоля")->SetAsInteger(2);
  data->Post();
  d.Grid->resize(1400, 300);
  d.Grid->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d.Grid.get()));
  // Greyed: the cell has the background of a locked cell; refused: the grid does not edit it.
  auto locked = [&](const char* name) {
    TGridColumn& column = d.Column(name);
    EXPECT_TRUE(data->Locate("ИмяПоля", Variant("Закрытое")));
    d.Grid->SyncWithCursor();
    d.Grid->SetSelectedColumn(&column);
    const bool grey = d.Grid->model()->data(d.Grid->currentIndex(), Qt::BackgroundRole).isValid();
    EXPECT_EQ(grey, !d.Grid->Face()->CanAction(gaEdit)) << name;
    return grey;
  };
  // A string parameter: a size and a mask, no enumeration, no classifier, no handler of its own.
  for (auto [type, name, greyed] : {std::tuple{3, "РазмерПоля", false},
                                    {3, "Маска", false},
                                    {3, "ПеречислениеИД", true},
                                    {3, "ИмяСубТипа", true},
                                    {3, "ИмяПоля", false},
                                    {8, "ПеречислениеИД", false},
                                    {8, "Маска", true},
                                    {8, "РазмерПоля", true}}) {
    SCOPED_TRACE(std::to_string(type) + " " + name);
    // The cursor is set again for each case, since a post moves it and the type must be read and
    // changed in this row.
    ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Закрытое")));
    if (data->FieldByName("ТипПоля")->AsInteger() != type) {
      data->Edit();
      data->FieldByName("ТипПоля")->SetAsInteger(type);
      data->Post();
    }
    EXPECT_EQ(locked(name), greyed);
  }
  // The permission is hung on the layer once, however often the grid is tuned.
  Ucontrollersitf::CreateController(TTuneGridForLayerFieldsController::RegisteredName)
      ->Perform(d.Shared);
  int permissions = 0;
  Ref<IControllerDelegate> delegate = d.Fields->Get_Delegate("МожноРедактироватьПоле");
  // Other listeners may hang on the same event, so only those of the permission's type are
  // counted. With no delegate at all the count stays 0 and the check fails.
  for (int i = 0; delegate && i < delegate->Get_ListenerCount(); ++i)
    permissions += dynamic_cast<TFieldLocksPermission*>(delegate->Get_Listener(i).get()) ? 1 : 0;
  EXPECT_EQ(permissions, 1);
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Закрытое")));
  data->Delete();
  d.Grid->hide();
}

TEST_F(FieldGridTest, TheNaturalKeyBoxGivesTheNextFreePositionAndClearsIt) {
  const std::string alias = Alias("СКлючом");
  const int layer = AddLayer(alias, {{"А", 1, 1, ""}, {"Б", 1, 1, ""}, {"В", 1, 1, ""}});
  // "А" gets position 1 and "Б" 3; rows that match no branch get null, "В" among them. It is done
  // in the database, so it has to come before the layer is opened.
  Database->ExecQuery(
      "update LayerFields set NaturalKey = case FieldName when 'А' then 1 when "
      "'Б' then 3 end where RecordIndex = " +
      std::to_string(layer));
  Ref<ILayer> fields = FieldLayer(layer);
  auto grid = GridOver(fields);
  Ref<IParamValues> params = Params({{"Грид", Variant(Ref<IInterface>(grid->Face()))}});
  Ucontrollersitf::CreateController(TTuneColumnNatutalKeyController::RegisteredName)
      ->Perform(params);
  TGridColumn& column = *grid->Face()->GetColumns()->FindByFieldName("НатуральныйКлюч");
  EXPECT_TRUE(column.HasEditStyle(gesCheckBox));
  Ref<TStaticSet> data = fields->GetData();
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("В")));
  EXPECT_FALSE(column.Checked());
  ASSERT_TRUE(column.Toggle());
  // The first gap is taken, not the number after the highest: with 1 and 3 in use the box gives 2,
  // not 4.
  EXPECT_EQ(data->FieldByName("НатуральныйКлюч")->AsInteger(), 2);
  EXPECT_TRUE(column.Checked());
  // A second toggle clears the field to null, so position 2 is free again.
  column.Toggle();
  EXPECT_TRUE(data->FieldByName("НатуральныйКлюч")->IsNull());
  // Without its column the controller says so.
  auto bare = std::make_unique<TCoolGrid>();
  EXPECT_THROW(Ucontrollersitf::CreateController(TTuneColumnNatutalKeyController::RegisteredName)
                   ->Perform(Params({{"Грид", Variant(Ref<IInterface>(bare->Face()))}})),
               EBaseException);
}

TEST_F(FieldGridTest, TheDereferencedFieldsComeFromTheDetailOrTheMasterFieldsLayer) {
  // A detail layer (its alias with a quote) whose reference field points back to the described
  // layer, and a layer the master field refers to.
  const std::string describedAlias = Alias("Опис'анный");
  const int described = AddLayer(describedAlias, {{"Код", 1, 1, ""}});
  const std::string detailAlias = Alias("Дет'аль");
  const int detail = AddLayer(detailAlias, {{"Назад", 1, 2, ""}, {"Прочее", 1, 2, ""}});
  // Turns "Назад" into a reference to the described layer. "Прочее" stays an ordinary type 1
  // field, and so must not be offered for type 14.
  Database->ExecQuery("update LayerFields set FieldType = 13, ClsName = '" +
                      Text::StringReplace(describedAlias, "'", "''", true) +
                      "' where RecordIndex = " + std::to_string(detail) +
                      " and FieldName = 'Назад'");
  // The opposite direction: a type 13 field of the described layer that the next statement points
  // at the detail layer.
  const int reference = Builder->AddField(described, FieldSpec("Ссылка", "INTFIELD04", 13, 2));
  Database->ExecQuery("update LayerFields set ClsName = '" +
                      Text::StringReplace(detailAlias, "'", "''", true) +
                      "' where ID = " + std::to_string(reference));
  Ref<ILayer> fields = FieldLayer(described);
  auto grid = GridOver(fields);
  Ucontrollersitf::CreateController(TTuneColumnLinkedNameController::RegisteredName)
      ->Perform(Params({{"Грид", Variant(Ref<IInterface>(grid->Face()))},
                        {"Слой", Variant(Ref<IInterface>(fields))}}));
  TGridColumn& column = *grid->Face()->GetColumns()->FindByFieldName("ТипРазыменовки");
  Ref<TStaticSet> data = fields->GetData();
  data->Append();
  // Type 14: the detail's fields of type 13 that point back.
  data->FieldByName("ТипПоля")->SetAsInteger(14);
  // The subtype names the layer to search and "СлойАлиас" the layer its fields have to point back
  // to; together they leave "Назад" alone.
  data->FieldByName("ИмяСубТипа")->SetAsString(detailAlias);
  data->FieldByName("СлойАлиас")->SetAsString(describedAlias);
  column.DropDown();
  EXPECT_EQ(Items(column), std::vector<std::string>{"Назад"});
  // A master field: every field of the layer it refers to.
  data->FieldByName("ТипПоля")->SetAsInteger(4);
  // With the subtype cleared, the master field is the one source of a layer name left in the row.
  data->FieldByName("ИмяСубТипа")->Clear();
  data->FieldByName("ГлавноеПолеИД")->SetAsInteger(reference);
  data->FieldByName("ГлавноеПолеИмя")->SetAsString("Ссылка");
  column.DropDown();
  std::vector<std::string> all = Items(column);
  // The order of the lines is not part of the check. Sorted by bytes, the Latin names "ID" and
  // "LayerRef" come before the Cyrillic ones.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"ID", "LayerRef", "Назад", "Прочее"}));
  // Neither: nothing, and no statement.
  data->FieldByName("ГлавноеПолеИД")->Clear();
  data->FieldByName("ГлавноеПолеИмя")->Clear();
  // Opening the list must also empty it: the four lines of the master field's layer are still
  // there before this call.
  EXPECT_TRUE(Statements([&] { column.DropDown(); }).empty());
  EXPECT_TRUE(column.PickList().empty());
  data->Cancel();
}

TEST_F(FieldGridTest, PastedRowsGetTheirMasterFieldsAgainAndNoDerivedValues) {
  const std::string alias = Alias("Вставка");
  const int layer = AddLayer(alias, {{"ВставкаГлавное", 1, 1, ""}});
  TDesigner d = Designer(layer);
  Ref<ILayer> fields = d.Fields;
  Ref<TStaticSet> data = fields->GetData();
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("ВставкаГлавное")));
  const int masterID = data->FieldByName("ID")->AsInteger();
  // Lines of cells in the grid's column order, from the first column.
  TGridColumns& columns = *d.Grid->Face()->GetColumns();
  // Takes the cells by value because operator[] adds an empty string for each column not given.
  // Hidden columns are skipped, so the tabs match the columns on screen: cells for the first and
  // third of three shown columns give "a", two tabs, "c".
  auto line = [&](std::map<std::string, std::string> cells) {
    std::string text;
    bool first = true;
    for (int i = 0; i < columns.Count(); ++i) {
      if (!columns.Items(i).Shown()) continue;
      text += (first ? "" : "\t") + cells[columns.Items(i).FieldName()];
      first = false;
    }
    return text + "\n";
  };
  // The rows get their IDs as new records do.
  const std::string layerText = std::to_string(layer);
  // The first row refers to a field already in the layer and the second to the first pasted row,
  // whose ID is known only after it is inserted. The third names a field that does not exist and
  // brings an ID of its own, 12345, which must not be kept.
  const std::string text = line({{"СлойИД", layerText},
                                 {"ИмяПоля", "ПервоеВставленное"},
                                 {"ГлавноеПолеИмя", "ВставкаГлавное"},
                                 {"ИмяПоляБД", "KVSR"}}) +
                           line({{"СлойИД", layerText},
                                 {"ИмяПоля", "ВтороеВставленное"},
                                 {"ГлавноеПолеИмя", "ПервоеВставленное"},
                                 {"ИмяСубТипа", "FacialAccCls"}}) +
                           line({{"СлойИД", layerText},
                                 {"ИмяПоля", "ТретьеВставленное"},
                                 {"ГлавноеПолеИмя", "НетТакогоПоля"},
                                 {"ГлавноеПолеИД", "12345"}});
  // The lines are built from the first column, so the paste has to start there.
  d.Grid->setCurrentIndex(d.Grid->model()->index(0, 0));
  const std::string filter = data->Filter();
  EXPECT_EQ(d.Grid->PasteRows(text), 3);
  // Neither the filter text, the filter's being on nor the paste flag may show afterwards that a
  // paste took place.
  EXPECT_EQ(data->Filter(), filter);
  EXPECT_TRUE(data->Filtered());
  EXPECT_EQ(data->GetParam("InPasteMode").AsString(), "0");
  // Gives the master's ID and name, with -1 for a null ID. It also leaves the cursor on the row,
  // which the checks between the calls rely on.
  auto row = [&](const char* name) {
    EXPECT_TRUE(data->Locate("ИмяПоля", Variant(name))) << name;
    return std::pair{data->FieldByName("ГлавноеПолеИД")->IsNull()
                         ? -1
                         : data->FieldByName("ГлавноеПолеИД")->AsInteger(),
                     data->FieldByName("ГлавноеПолеИмя")->AsString()};
  };
  EXPECT_EQ(row("ПервоеВставленное"), (std::pair{masterID, std::string("ВставкаГлавное")}));
  const int firstID = data->FieldByName("ID")->AsInteger();
  // Typed into a new row outside a paste, KVSR would have given 6.
  EXPECT_TRUE(data->FieldByName("ТипПоля")->IsNull()) << "no type during the paste";
  EXPECT_EQ(row("ВтороеВставленное"), (std::pair{firstID, std::string("ПервоеВставленное")}));
  EXPECT_TRUE(data->FieldByName("Маска")->IsNull()) << "no mask during the paste";
  // Name and ID are both emptied when the name cannot be resolved.
  EXPECT_EQ(row("ТретьеВставленное"), (std::pair{-1, std::string()}));

  // Ctrl+V pastes the clipboard's rows where the grid's keys may insert (its stored
  // "КнопкиУправления"), and nowhere else.
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(line({{"СлойИД", layerText},
                              {"ИмяПоля", "ЧетвёртоеВставленное"},
                              {"ГлавноеПолеИмя", "ВставкаГлавное"}})
                            .c_str()));
  d.Grid->setFocus();
  QTest::keyClick(d.Grid.get(), Qt::Key_V, Qt::ControlModifier);
  // No key mission for inserting is set yet, so the same key press leaves the rows as they are.
  EXPECT_FALSE(data->Locate("ИмяПоля", Variant("ЧетвёртоеВставленное")));
  d.Grid->SetKeyMissions(TCoolGrid::kmInsert);
  QTest::keyClick(d.Grid.get(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(row("ЧетвёртоеВставленное"), (std::pair{masterID, std::string("ВставкаГлавное")}));

  // A step that fails still puts the view back.
  data->SetParam("InPasteMode", Variant(std::string("1")));
  // Taken before the failing call, to be compared with the value after it.
  const uint8_t types = data->GetUpdateRecordTypes();
  // Read-only data makes the resolving step throw. The filter, its being on and the set of visible
  // record types must then be as they were.
  data->SetReadOnly(true);
  EXPECT_THROW(TTuneGridForLayerFieldsController::ResolvePastedMasterFields(*data), std::exception);
  data->SetReadOnly(false);
  EXPECT_EQ(data->Filter(), filter);
  EXPECT_TRUE(data->Filtered());
  EXPECT_EQ(data->GetUpdateRecordTypes(), types);
}

}  // namespace

// The master field of a dependent field shows its name: the name of the row of that ID among the
// field rows (as it stands, also renamed and not saved yet), else the number when no row has it.
TEST_F(FieldGridTest, TheMasterFieldShowsTheNameOfItsRow) {
  const std::string alias = Alias("Главное");
  const int layer = AddLayer(alias, {{"Главное", 1, 1, ""}});
  TDesigner d = Designer(layer);
  Ref<TStaticSet> data = d.Fields->GetData();
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Главное")));
  const int64_t masterID = data->FieldByName("ID")->AsInteger();
  data->Append();
  data->FieldByName("СлойИД")->SetAsInteger(layer);
  data->FieldByName("ИмяПоля")->SetAsString("Зависимое");
  data->FieldByName("ГлавноеПолеИД")->SetAsInteger(masterID);
  data->Post();
  TGridColumn& master = d.Column("ГлавноеПолеИД");
  // DisplayText speaks for the current row, so the dependent row is located before each reading.
  auto shown = [&] {
    EXPECT_TRUE(data->Locate("ИмяПоля", Variant("Зависимое")));
    return master.DisplayText();
  };
  EXPECT_EQ(shown(), "Главное");
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Главное")));
  data->Edit();
  data->FieldByName("ИмяПоля")->SetAsString("Переименованное");
  // Posted to the dataset but not applied to the database: the new name must come from the rows in
  // memory.
  data->Post();
  EXPECT_EQ(shown(), "Переименованное");
  // The cursor is still on the dependent row, where shown left it, so this edit changes that row
  // and not the renamed one.
  data->Edit();
  // Far above the test's own IDs, so no row has it and the number itself is shown.
  data->FieldByName("ГлавноеПолеИД")->SetAsInteger(masterID + 100000);
  data->Post();
  EXPECT_EQ(shown(), std::to_string(masterID + 100000));
  // A row without a master field shows nothing there.
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Переименованное")));
  EXPECT_EQ(master.DisplayText(), "");
  // Drops the appended row and both edits, so none of them remains as a pending update.
  d.Fields->GetData()->CancelUpdates();
}
