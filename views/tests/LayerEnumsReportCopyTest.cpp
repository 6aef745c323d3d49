// "System.LayerEnums" over the demo metadata and the report copy of a layer through the running
// layers manager: the names of the enumeration descriptions, the values of "Вид расходов", a
// grouped layer copied without its header rows and its source left as it was, also when the
// copy fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/CoolTree.h"
#include "views/LayerEnums.h"
#include "views/ReportCopy.h"

namespace {

//! What a header record of grid grouping holds in "_AutoGroupData", and an ordinary record.
const int32_t kHeaderNode = Ucooltree::Set_Data((1 << 20) + 0x40001, Ucooltree::npFictive, 1);
// An ordinary record carries a plain number; the header value above differs in going through
// Set_Data with npFictive. OpenLayer picks between the two for each row of a grouped layer.
const int32_t kMemberNode = (1 << 20) + 0x40003;

// Walks the records as the set currently shows them, so both the filter and the index order shape
// the result. The walk leaves the cursor at the end; a test that cares about the current record
// has to call Locate again afterwards.
std::vector<std::string> Names(TStaticSet& data) {
  std::vector<std::string> names;
  for (data.First(); !data.Eof(); data.Next())
    names.push_back(data.FieldByName("Name")->AsString());
  return names;
}

// The demo metadata is written by the program's environment (LayoutDefsTest.cpp).
class LayerEnumsReportCopyTest : public TLayersManagerFixture {
 protected:
  //! A layer of rows (name, kind, header) with "_AutoGroupData" when `grouping`, opened.
  Ref<TLayer> OpenLayer(bool grouping) {
    // One ID per layer shape, static so that later tests of the same run reuse the stored layer
    // instead of declaring its alias a second time. The reference below makes the assignment to
    // `id` land in the right static.
    static int grouped = 0, plain = 0;
    int& id = grouping ? grouped : plain;
    const std::string alias = grouping ? "Тест.Отчет.Сгруппированный" : "Тест.Отчет.Простой";
    if (!id) {
      id = Builder->AddLayer(alias, alias);
      Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
      Builder->AddField(id, FieldSpec("Name", "STRFIELD00", 3, 2));
      Builder->AddField(id, FieldSpec("Kind", "INTFIELD00", 1, 2));
      if (grouping) Builder->AddField(id, FieldSpec("_AutoGroupData", "INTFIELD02", 1, 2));
      struct TRow {
        const char* Name;
        int Kind;
        bool Header;
      };
      // "Г" has kind 0, so the filter "Kind>0" hides it, while the headers share the kind of their
      // group and pass the filter. That lets the tests tell rows dropped by the filter from rows
      // dropped as headers.
      for (const TRow& row : std::vector<TRow>{{"Группа 1", 1, true},
                                               {"А", 1, false},
                                               {"Б", 1, false},
                                               {"Группа 2", 2, true},
                                               {"В", 2, false},
                                               {"Г", 0, false}}) {
        // The plain layer has no field to mark a header with, so it gets four rows where the
        // grouped one gets six.
        if (row.Header && !grouping) continue;
        std::vector<std::pair<std::string, Variant>> columns = {{"STRFIELD00", Variant(row.Name)},
                                                                {"INTFIELD00", Variant(row.Kind)}};
        if (grouping)
          columns.push_back({"INTFIELD02", Variant(row.Header ? kHeaderNode : kMemberNode)});
        Builder->AddRow(id, columns);
      }
      Manager->RefreshCache();
    }
    Ref<ILayer> made = Manager->CreateLayer(Variant(alias));
    Ref<TLayer> layer(dynamic_cast<TLayer*>(made.get()));
    EXPECT_TRUE(layer);
    layer->Open();
    return layer;
  }

  //! Runs the registered controller; answers the copy.
  static Ref<ILayer> Copy(const Ref<TLayer>& layer) {
    // The controller is made by its registered name, so the registration is tested along with the
    // copying. Input and result both travel through `params`: "Таблица" goes in, "КопияТаблицы" is
    // read back after Perform.
    Ref<IController> controller =
        Ucontrollersitf::CreateController(TCopyTableDataForReport::RegisteredName);
    EXPECT_TRUE(controller);
    Ref<IParamValues> params = TParamValues::Create({{"Таблица", Variant(Ref<ILayer>(layer))}});
    controller->Perform(params);
    return params->Get_AsItf<ILayer>("КопияТаблицы");
  }
};

TEST_F(LayerEnumsReportCopyTest, EnumerationsAreListedByNameAndHandedOutAsDataSets) {
  Ref<IObjectFactory> enums = Uglobalvars::ObjectFactory()->GetChild(Ulayerenums::kLayerEnumsName);
  ASSERT_TRUE(enums);
  std::vector<std::string> names;
  Ref<ISet> supported = Supports<IDynamicObjectFactory>(enums)->GetSupportedClassNames();
  for (Ref<IIterator> it = supported->Iterator(); it->HasNext();)
    names.push_back(Supports<IObject>(it->Next())->ToString());
  // Every "Имя" of the enumeration descriptions, as the enumerations table holds them.
  Ref<TStaticSet> stored = Database->OpenQuery("select Name from Enums", TSqlParams());
  // The check runs one way: each stored name must be listed, but the factory may list more names
  // than the table holds.
  for (stored->First(); !stored->Eof(); stored->Next())
    EXPECT_NE(std::find(names.begin(), names.end(), stored->FieldByName("Name")->AsString()),
              names.end())
        << stored->FieldByName("Name")->AsString();
  // Keeps the test meaningful if the table came back empty, since the loop above would then check
  // nothing.
  EXPECT_NE(std::find(names.begin(), names.end(), "Вид расходов"), names.end());

  // The values of the demo enumeration by name, letter case ignored, indexed by "Val".
  Ref<IInterface> made = enums->CreateObject("вид РАСХОДОВ");
  // A plain pointer into the object that `made` keeps alive, so `made` has to stay in scope while
  // the values are read.
  auto* values = dynamic_cast<TStaticSet*>(made.get());
  ASSERT_TRUE(values);
  EXPECT_EQ(values->IndexFieldNames(), "Val");
  std::vector<std::string> valueNames;
  for (values->First(); !values->Eof(); values->Next())
    valueNames.push_back(std::to_string(values->FieldByName("Val")->AsInteger()) + "=" +
                         values->FieldByName("Name")->AsString());
  EXPECT_EQ(valueNames, (std::vector<std::string>{"1=Текущие", "2=Капитальные"}));

  // Enumerations are objects, not interfaces.
  Ref<IInterface> object;
  EXPECT_THROW(enums->CreateObjectGetItf("Вид расходов", TInterfaceQuery::Of<IInterface>(), object),
               ENotImplemented);
}

TEST_F(LayerEnumsReportCopyTest, AGroupedLayerIsCopiedWithoutHeadersAndItsSourceKept) {
  struct TCase {
    const char* What;
    bool Grouping;
    bool Filtered;
    std::vector<std::string> Copied;
  };
  const std::vector<TCase> cases = {
      {"grouped and filtered", true, true, {"А", "Б", "В"}},
      // In the copy's index order: Г is of kind 0.
      {"grouped, the filter text switched off", true, false, {"Г", "А", "Б", "В"}},
      {"without the grouping field: whole", false, false, {"Г", "А", "Б", "В"}},
  };
  for (const TCase& c : cases) {
    Ref<TLayer> layer = OpenLayer(c.Grouping);
    TStaticSet& data = *layer->GetData();
    // The grouping field stands in the middle of the index, so the copy has to cut it out from
    // between two others: "Kind;_AutoGroupData;Name" becomes "Kind;Name".
    const std::string index = c.Grouping ? "Kind;_AutoGroupData;Name" : "Kind;Name";
    data.SetIndexFieldNames(index);
    data.SetFilter("Kind>0");
    // The filter text and its switch are set apart. In the second case the text stays "Kind>0"
    // while the switch is off, and the copy must then include "Г".
    data.SetFiltered(c.Filtered);
    ASSERT_TRUE(data.Locate("Name", Variant("Б")));
    const std::vector<std::string> before = Names(data);
    // Names has just run the cursor to the end, so it is put back on "Б"; the check after the copy
    // relies on that starting position.
    ASSERT_TRUE(data.Locate("Name", Variant("Б")));

    Ref<ILayer> copy = Copy(layer);
    ASSERT_TRUE(copy) << c.What;
    EXPECT_FALSE(copy->Equals(Ref<IObject>(layer))) << c.What;
    TStaticSet& copied = *copy->GetData();
    EXPECT_EQ(copied.IndexFieldNames(), "Kind;Name") << c.What;
    // With the filter on, "Г" and both headers are gone, and kind 1 (А, Б) precedes kind 2 (В).
    // With it off, "Г" of kind 0 sorts first.
    EXPECT_EQ(Names(copied), c.Copied) << c.What;
    EXPECT_FALSE(copy->UpdatesPending()) << c.What << ": the rows arrive unmodified";

    // The cursor is checked before the last Names call of this case, because that call moves it.
    EXPECT_EQ(data.FieldByName("Name")->AsString(), "Б") << c.What;
    EXPECT_EQ(data.IndexFieldNames(), index) << c.What;
    EXPECT_EQ(data.Filter(), "Kind>0") << c.What;
    EXPECT_EQ(data.Filtered(), c.Filtered) << c.What;
    EXPECT_FALSE(data.HasRecordFilter()) << c.What;
    EXPECT_FALSE(data.ControlsDisabled()) << c.What;
    EXPECT_EQ(Names(data), before) << c.What;
  }
}

//! The copy failing in the middle of the pump, after some rows went over.
class TFailingCopy : public TCopyTableDataForReport {
 public:
  QUILLON_CLASS(TFailingCopy, TCopyTableDataForReport)

 protected:
  // The inherited pump runs to its end before the throw, so the failure reaches Perform when rows
  // are already in the copy and the source has already been read through.
  void Pump(TStaticSet& copy, TStaticSet& source) override {
    TCopyTableDataForReport::Pump(copy, source);
    throw EBaseException("сбой копирования");
  }
};

TEST_F(LayerEnumsReportCopyTest, ACopyThatFailsLeavesTheSourceAsItWasAndHandsOutNothing) {
  Ref<TLayer> layer = OpenLayer(true);
  TStaticSet& data = *layer->GetData();
  data.SetIndexFieldNames("Kind;_AutoGroupData;Name");
  data.SetFilter("Kind>0");
  data.SetFiltered(true);
  ASSERT_TRUE(data.Locate("Name", Variant("В")));
  const std::vector<std::string> before = Names(data);
  ASSERT_TRUE(data.Locate("Name", Variant("В")));

  Ref<IParamValues> params = TParamValues::Create({{"Таблица", Variant(Ref<ILayer>(layer))}});
  // Made directly and not by the registered name, as Copy does it, so that the overridden Pump is
  // the one that runs.
  EXPECT_THROW(MakeRef<TFailingCopy>()->Perform(params), EBaseException);
  // The result parameter must be absent altogether, so a caller cannot pick up a half-made copy.
  EXPECT_FALSE(params->Exists("КопияТаблицы"));
  EXPECT_EQ(data.FieldByName("Name")->AsString(), "В");
  EXPECT_EQ(data.IndexFieldNames(), "Kind;_AutoGroupData;Name");
  EXPECT_EQ(data.Filter(), "Kind>0");
  EXPECT_TRUE(data.Filtered());
  EXPECT_FALSE(data.HasRecordFilter());
  EXPECT_FALSE(data.ControlsDisabled());
  EXPECT_EQ(Names(data), before);

  // Without "Таблица": the required-parameter error naming the controller.
  try {
    MakeRef<TCopyTableDataForReport>()->Perform(TParamValues::Create());
    ADD_FAILURE() << "no table was accepted";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("TCopyTableDataForReport"), std::string::npos) << e.what();
  }
  // Both spellings of the grouping field are removed, which shows that letter case is ignored and
  // that repeats go too, while A and B keep their order.
  EXPECT_EQ(Ureportcopy::IndexWithoutGrouping("_AutoGroupData;A;_autogroupdata;B"), "A;B");
}

}  // namespace
