// The view infos: a description loaded into a view (fields, index, SQL, grid, linked fields,
// expanded columns, locks, defaults, enumeration columns), the attribute rules met on the way, and
// the loads that end with the interface and level named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "interface-forms/hierarchical/ViewInfo.h"
#include "platform/events/testing/LogCapture.h"

using testing::HasSubstr;

namespace {

// The values of an enumeration as a detail view describes them.
const char* kValues = R"(<Interface>
  <DataSet><Fields>
    <Field Name="ID" Type="Integer" Label="Номер"/>
    <Field Name="ENUMREF" Type="Integer"/>
    <Field Name="VAL" Type="Integer" Label="Значение" Required="True"/>
    <Field Name="NAME" Type="String" Size="255" Label="Название значения" Required="True"/>
    <Field Name="NOTE" Type="String" Size="40" Label="Примечание"/>
    <Field Name="TOTAL" Type="Float" Label="Сумма"/>
  </Fields></DataSet>
  <Grid Options="4660" KeyFields="[ID]">
    <Column FieldName="VAL" Title="Значение" Width="80"/>
    <Column FieldName="NAME" Title="Название" Width="200"/>
    <Column FieldName="NOTE" Title="Примечание"/>
    <Column FieldName="ID" Visible="False"/>
  </Grid>
  <CalcTotalFieldNames>TOTAL, VAL</CalcTotalFieldNames>
  <IndexFieldNames>VAL</IndexFieldNames>
  <SQLScript>
    <Modify>[ModifyData] {update ENUMVALUES set NAME=@NAME where ID=@ID}</Modify>
    <SelectRoot MainTableAlias="R">[PumpData] {select * from ENUMVALUES R}</SelectRoot>
    <SelectDetail MainTableAlias="V">[PumpData] {select * from ENUMVALUES V where ENUMREF = @_MasterField0}</SelectDetail>
  </SQLScript>
  <plugins><plugin name="x"/></plugins>
  <LinkedFields>
    <LinkedField Type="Sum" ParentName="TOTAL" Extra="1">
      <Link Kind="VAL" Name="VAL" Options="loClearReadOnly|loIsActive"/>
      <Link Kind="ENUMREF" Name="ENUMREF"/>
    </LinkedField>
  </LinkedFields>
  <ExpandedColumns>
    <ExpandedColumn Name="VALNAME" DisplayLabel="Значение и название" ValueFormat="#VAL - #NAME"
                    Width="12a" InheritColumn="TOTAL" NeedHideAndSortColumns="true" FieldSize="60">
      <Column>NAME</Column><Column>VAL</Column><Column>NOTE</Column>
    </ExpandedColumn>
  </ExpandedColumns>
  <Locks UseCache="false">
    <Lock CauseField="Caption.NAME" CauseValue="Закрыто" LockAllFields="TRUE" LockInsert="True">
      <ExceptField>NOTE</ExceptField>
    </Lock>
    <Lock CauseField="NOTE" LockAllFields="yes"><ExceptField>NAME</ExceptField></Lock>
  </Locks>
  <DefaultValues>
    <DefaulValue FieldName="VAL" Value="1" Type="Init"/>
    <DefaulValue FieldName="NOTE" Value="новое"/>
    <DefaulValue FieldName="NAME" Value="x" Type="Other"/>
    <DefaulValue FieldName="ENUMREF" Value="ID" Type="post" Source="Caption"/>
  </DefaultValues>
  <EnumColumns>
    <EnumColumn ColName="VAL" EnumName="Виды" Style="CheckPickList"/>
    <EnumColumn ColName="NOTE" EnumName="Заметки"/>
  </EnumColumns>
  <NotPasteFields>ID,ENUMREF</NotPasteFields>
  <NumberField>VAL</NumberField>
</Interface>)";

// Loads XML descriptions into caption and detail views and checks what each section leaves in the
// view and in the data set bound to it. Detail() builds a new view over the fixture's sets with
// the caption as master, and since a load writes fields and SQL into the set, views made within
// one test share that state. LoadError turns an interface fault into its text so that faults can
// be compared as strings. The long description kValues serves three tests: a detail load, a
// caption load, and the checks of links, columns and locks.
class ViewInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    caption_ = new TStaticSet();
    set_ = new TStaticSet();
  }
  std::unique_ptr<TDetailViewInfo> Detail() {
    auto view = std::make_unique<TDetailViewInfo>(0, nullptr, set_, nullptr, "cgDetail");
    view->AddMaster(caption_);
    return view;
  }
  // Only EInterfaceError becomes text; another exception escapes and fails the test. "loaded"
  // stands for a load without a fault, so a case that wrongly succeeds shows up as a mismatch.
  std::string LoadError(TSingleViewInfo& view, const std::string& xml, int id = 5) {
    try {
      view.Load(id, 0, "Значения", xml, 1, *maker_, nullptr);
    } catch (const EInterfaceError& e) {
      return e.what();
    }
    return "loaded";
  }
  // Built anew for each test, since the framework constructs a fixture object per test. It
  // supplies the linked field kinds that the descriptions name, such as "Sum".
  Ref<TLinkedFieldMaker> maker_{new TLinkedFieldMaker(TLinkedFieldInfoFactory())};
  Ref<TStaticSet> caption_;
  Ref<TStaticSet> set_;
};

// The description holds both a root and a detail select, a malformed width, an unknown default
// type and mixed spellings of true, so the checks show which rule decides in each case.
TEST_F(ViewInfoTest, ADetailDescriptionConfiguresItsView) {
  auto view = Detail();
  view->Load(5, 2, "Значения", kValues, 1, *maker_, nullptr);
  EXPECT_FALSE(view->IsRoot());
  EXPECT_EQ(view->DetailNumber(), 0);
  // The two numbers have different sources: DetailNumber is the constructor's 0, StateDetNumber is
  // the second argument of Load, 2.
  EXPECT_EQ(view->StateDetNumber(), 2);
  // Fields and index.
  ASSERT_EQ(set_->FieldCount(), 6);
  EXPECT_EQ(set_->FieldByName("NAME")->DisplayLabel(), "Название значения");
  EXPECT_TRUE(set_->FieldByName("VAL")->Required());
  EXPECT_EQ(view->IndexFieldNames(), "VAL");
  // The modify section, then the detail's select although the root's is there.
  EXPECT_EQ(set_->GetSQLScript(),
            "[ModifyData] {update ENUMVALUES set NAME=@NAME where ID=@ID}\n"
            "[PumpData] {select * from ENUMVALUES V where ENUMREF = @_MasterField0}");
  // The alias belongs to the select that was taken: V from SelectDetail, not R from SelectRoot.
  EXPECT_EQ(view->MainTableAlias(), "V");
  EXPECT_EQ(view->PluginsText(), "<plugins><plugin name=\"x\"/></plugins>");
  // The source text is "TOTAL, VAL"; the blank after the comma does not become part of the name.
  EXPECT_THAT(view->TotalFieldNames(), testing::ElementsAre("TOTAL", "VAL"));
  EXPECT_THAT(view->NotPasteFields(), testing::ElementsAre("ID", "ENUMREF"));
  // Grid.
  EXPECT_EQ(view->GridParams().Options, 4660);
  // The ID column counts too, although it is described with Visible="False".
  ASSERT_EQ(view->Columns().Count(), 4);
  // A column's name is the prefix given to the view's constructor followed by the field name:
  // "cgDetail" and "VAL".
  EXPECT_EQ(view->Columns().Items(0).Name(), "cgDetailVAL");
  // Linked fields: the kind made by the factory, the links with their option bits.
  ASSERT_EQ(view->LinkedFields().size(), 1u);
  const Ref<TLinkedFieldInfo>& sum = view->LinkedFields()[0].second;
  EXPECT_EQ(sum->FieldName, "TOTAL");
  ASSERT_EQ(sum->Links().size(), 2u);
  // The two options joined by "|" set bits 0 and 6, so the value is 1 + 64 = 65. The second link
  // has no Options and keeps 0.
  EXPECT_EQ(sum->Links()[0]->Flags, (1u << 0) | (1u << 6));
  EXPECT_EQ(sum->Links()[1]->Flags, 0u);
  // The lookup ignores case, as "total" finds TOTAL, and each name ends with a line break, the
  // last one included.
  EXPECT_EQ(view->LinkNamesOf("total"), "VAL\nENUMREF\n");
  // The expanded column: "12a" gives 100; hide-and-sort keeps the columns among the link names.
  TExpandedColumnInfo* expanded = view->ExpandedColumns().Find("VALNAME");
  // Stops the test before the pointer is used below.
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(expanded->Settings().Width, 100);
  EXPECT_EQ(expanded->Settings().FieldSize, 60);
  // The description lists NAME, VAL and NOTE, and the column inherits from TOTAL, whose links are
  // VAL and ENUMREF. Only VAL is in both lists, so it alone remains.
  EXPECT_THAT(expanded->Columns(), testing::ElementsAre("VAL"));
  // Locks: "TRUE" locks all fields, "yes" does not; no cache asked.
  ASSERT_EQ(view->Locks().Rules().size(), 2u);
  EXPECT_TRUE(view->Locks().Rules()[0]->LockAllFields());
  EXPECT_TRUE(view->Locks().Rules()[0]->LockInsert());
  // The cause "Caption.NAME" is split at the point: the caption is level 0 and NAME is the field
  // there.
  EXPECT_EQ(view->Locks().Rules()[0]->CauseLevel(), 0);
  EXPECT_FALSE(view->Locks().Rules()[1]->LockAllFields());
  EXPECT_FALSE(view->Locks().UseCache());
  // Defaults: without "Type" a posting default, "Other" dropped, sorted by kind and field.
  const Ref<TStaticSet>& defaults = view->DefaultValues();
  std::vector<std::string> rows;
  for (defaults->First(); !defaults->Eof(); defaults->Next())
    rows.push_back(defaults->FieldByName("DefType")->AsString() + " " +
                   defaults->FieldByName("FieldName")->AsString() + "=" +
                   defaults->FieldByName("Value")->AsString() + " " +
                   defaults->FieldByName("Source")->AsString());
  // Four defaults are described and three remain. VAL has kind 0 from "Init"; ENUMREF and NOTE
  // have kind 1, one from "post" in lower case and one from the missing type. ENUMREF comes before
  // NOTE although the description has them the other way round. A row without a source ends in the
  // separating blank.
  EXPECT_THAT(rows, testing::ElementsAre("0 VAL=1 ", "1 ENUMREF=ID Caption", "1 NOTE=новое "));
  // Enumeration columns: names, and styles only where given.
  EXPECT_THAT(view->EnumColumns(),
              testing::ElementsAre(testing::Pair("VAL", "Виды"), testing::Pair("NOTE", "Заметки")));
  // NOTE has an enumeration but no Style, so it appears in the names above and not here.
  EXPECT_THAT(view->EnumStyles(), testing::ElementsAre(testing::Pair("VAL", "CheckPickList")));
}

// The same text as for the detail, loaded into the other kind of view: here SelectRoot is taken
// and the alias becomes R.
TEST_F(ViewInfoTest, TheCaptionReadsItsThreeFieldsAndItsRootSelect) {
  TCaptionViewInfo caption(nullptr, caption_, nullptr, "cgCaption");
  caption.Load(0, -1, "Перечисления", kValues, 0, *maker_, nullptr);
  EXPECT_TRUE(caption.IsRoot());
  EXPECT_EQ(caption.DetailNumber(), -1);
  EXPECT_EQ(caption.NumberField(), "VAL");
  // The description has no such element, and a missing one reads as an empty string rather than a
  // fault.
  EXPECT_EQ(caption.FacialAccField(), "");
  EXPECT_EQ(caption.MainTableAlias(), "R");
  // Only a part is compared because the script begins with the modify section, as it does for a
  // detail.
  EXPECT_THAT(caption_->GetSQLScript(), HasSubstr("select * from ENUMVALUES R}"));
}

TEST_F(ViewInfoTest, AMinimalDescriptionIndexesOnIdAndAddsNoLocks) {
  auto view = Detail();
  view->Load(5, 0, "Значения",
             "<I><DataSet><Fields><Field Name='ID' Type='Integer'/></Fields>"
             "</DataSet></I>",
             1, *maker_, nullptr);
  // Without an IndexFieldNames element the view falls back to ID.
  EXPECT_EQ(view->IndexFieldNames(), "ID");
  view->ApplyColumns();
  // The index is checked on the set only after ApplyColumns, the call that hands it over from the
  // view.
  EXPECT_EQ(set_->IndexFieldNames(), "ID");
  EXPECT_TRUE(view->Locks().Rules().empty());
  // With no Locks element the cache is off; the second load below has an empty Locks element, and
  // there the default is on.
  EXPECT_FALSE(view->Locks().UseCache());
  EXPECT_EQ(set_->GetSQLScript(), "");
  EXPECT_EQ(view->PluginsText(), "");
  // Locks without "UseCache": cached.
  view->Load(5, 0, "Значения", "<I><Locks/></I>", 1, *maker_, nullptr);
  EXPECT_TRUE(view->Locks().UseCache());
  EXPECT_EQ(set_->FieldCount(), 0);  // cleared before the load
}

// Each description breaks one rule: a missing attribute, an unknown kind of linked field, an
// expanded column that contains itself, or an unknown field type. The load puts the interface name
// and level in front and keeps the fault's own message, with its line where it has one.
TEST_F(ViewInfoTest, FaultsEndTheLoadNamingTheInterfaceAndLevel) {
  struct Case {
    const char* Xml;
    const char* Message;
  } cases[] = {
      {"<I><LinkedFields><LinkedField ParentName='T'/></LinkedFields></I>",
       "Не задан атрибут \"Type\" элемента LinkedField (строка 1)"},
      {"<I><LinkedFields><LinkedField Type='Sum' ParentName='T'><Link Name='A'/></LinkedField>"
       "</LinkedFields></I>",
       "Не задан атрибут \"Kind\" элемента Link (строка 1)"},
      {"<I><LinkedFields><LinkedField Type='NoSuchKind' ParentName='T'/></LinkedFields></I>",
       "uHierarhyClasses:TSingleViewInfo.LoadFromXml: не могу создать Linked поле с типом "
       "NoSuchKind"},
      {"<I><Locks><Lock LockAllFields='True'/></Locks></I>",
       "Не задан атрибут \"CauseField\" элемента Lock (строка 1)"},
      {"<I><ExpandedColumns><ExpandedColumn Name='E'><Column>E</Column></ExpandedColumn>"
       "</ExpandedColumns></I>",
       "Ошибка в описании иерархической колонки \"E\": колонка не может включать саму себя."},
      {"<I><DataSet><Fields><Field Name='A' Type='Nope'/></Fields></DataSet></I>",
       "Неизвестный тип поля \"Nope\" поля \"A\" (строка 1)"},
  };
  for (const Case& c : cases) {
    // A new view for each case, so that what a failed load left in one view cannot affect the
    // next.
    auto view = Detail();
    EXPECT_EQ(
        LoadError(*view, c.Xml),
        std::string("Произошла ошибка загрузки интерфейса Значения на уровне 1: ") + c.Message);
  }
}

TEST_F(ViewInfoTest, BrokenXmlReportsItsLine) {
  auto view = Detail();
  try {
    view->Load(5, 0, "Значения", "<I>\n<DataSet>\n<Fields>\n</I>", 1, *maker_, nullptr);
    // Reached only if the load raised nothing; without it the test would pass silently.
    ADD_FAILURE();
  } catch (const EXmlParseError& e) {
    EXPECT_EQ(e.Line(), 4);
  }
}

TEST_F(ViewInfoTest, LinkFieldsColumnsAndBrokenLocks) {
  auto view = Detail();
  view->Load(5, 0, "Значения", kValues, 1, *maker_, nullptr);
  view->SetLinkFields("ID", "ENUMREF");
  EXPECT_THAT(view->MasterLinkFields(), testing::ElementsAre("ID"));
  EXPECT_THAT(view->DetailLinkFields(), testing::ElementsAre("ENUMREF"));
  try {
    // Two caption fields against one detail field: links pair by position, so unequal counts are
    // refused.
    view->SetLinkFields("ID,KIND", "ENUMREF");
    ADD_FAILURE();
  } catch (const EInterfaceError& e) {
    EXPECT_STREQ(e.what(),
                 "Ошибка в настройках интерфейса: не совпадает количество полей связи в "
                 "заголовке и детализации.");
  }
  // The columns start as VAL, NAME, NOTE, ID; exchanging 0 and 2 gives NOTE, NAME, VAL, ID, with
  // the middle one untouched.
  view->ExchangeColums(0, 2);
  EXPECT_EQ(view->Columns().Items(0).FieldName(), "NOTE");
  EXPECT_EQ(view->Columns().Items(2).FieldName(), "VAL");
  EXPECT_EQ(view->Columns().Items(1).FieldName(), "NAME");
  // Four columns allow indexes 0 to 3. The pairs try 4, the first index past the end, on either
  // side, and -1 below the start.
  for (const auto& [a, b] : std::vector<std::pair<int, int>>{{0, 4}, {4, 0}, {-1, 0}}) {
    try {
      view->ExchangeColums(a, b);
      ADD_FAILURE() << a << " " << b;
    } catch (const EInterfaceError& e) {
      EXPECT_STREQ(e.what(), "TSingleViewInfo.ExchangeColums : превышен индекс колонки");
    }
  }
  // The caption has no field NAME: its lock rule is named in the log when the columns apply.
  caption_->CreateField("ID", ftInteger);
  // Capturing has to begin before ApplyColumns, which writes the line.
  TLogCapture log;
  view->ApplyColumns();
  // The description has two lock rules but only one line is expected: the other rule's cause is
  // NOTE, a field that the detail's own set has. The check also guards the access to the first
  // line.
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_THAT(log.Lines[0], HasSubstr("Интерфейс Значения, уровень 1: Правило блокировки "
                                      "(причина \"NAME\" на уровне 0 = \"Закрыто\") не действует: "
                                      "нет поля \"NAME\""));
  // A lock rule that cannot work does not stop the call: the columns are still bound to the set
  // and the index is still passed on.
  EXPECT_EQ(view->Columns().DataSet(), set_);
  EXPECT_EQ(set_->IndexFieldNames(), "VAL");
}

}  // namespace
