// The control members of a layer's automation face, called the way scripts call them, over a
// real layers manager with control rules and control layers in a test database.
#include <gtest/gtest.h>

#include <algorithm>

#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/com/ClassFactory.h"
#include "platform/host/DataSetAdapter.h"

namespace {

using namespace Ucontroltest;
using Ucomobj::CallMethod;

class LayerControlFaceTest : public ControlLayerTest {
 protected:
  void SetUp() override {
    ControlLayerTest::SetUp();
    // The suite holds one use of the manager, so that a facade's end does not end it.
    static const bool held = [this] {
      Manager->AddRef();
      return true;
    }();
    (void)held;
    Ulayersman::RegisterComServer();
    Facade = Supports<IDispatch>(Ucomobj::CreateComObject(Ulayerstlb::CLSID_LayersMan));
    Ref<IProjectItem> item = Supports<IProjectItem>(Facade);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->Set_Project(Ref<IInterface>(Project)), Ucomerr::S_OK);
    Variant result;
    ASSERT_EQ(item->ExecAction(paInit, Variant(0), result), Ucomerr::S_OK);
  }

  //! An opened layer's face, made through the facade.
  Ref<IDispatch> OpenFace(const std::string& alias) {
    Ref<IDispatch> face =
        Ucomobj::VarToDispatch(CallMethod(Facade, "CreateLayerByAlias", {Variant(alias)}));
    CallMethod(face, "Open");
    return face;
  }

  static Ref<ILayer> InnerOf(const Ref<IDispatch>& face) {
    Ref<IImplementatorLink> link = Supports<IImplementatorLink>(face);
    return link ? Supports<ILayer>(link->GetNativeObject()) : nullptr;
  }

  //! Makes `control` a control layer of the layer `layerID` in its description.
  void NeedControl(int layerID, const std::string& control) {
    TSqlParams p;
    p.SetParam("layer", layerID);
    p.SetParam("control", Manager->GetLayerIDByAlias(control, true));
    Database->ExecQuery(
        "insert into LayerNeedControl (ControlRef, LayerRef) values (@control, @layer)", p);
  }

  static bool NoResults(ILayer& layer) {
    TStaticSet& data = *layer.GetData();
    for (data.First(); !data.Eof(); data.Next())
      if (!data.FieldByName("ControlResult")->IsNull()) return false;
    return true;
  }

  Ref<IDispatch> Facade;
};

TEST_F(LayerControlFaceTest, AllControlsOfALayerWithoutControlDescriptionsRunNothing) {
  Ref<IDispatch> face = OpenFace(Checked);
  std::vector<std::string> statements;
  statements = Statements([&] {
    EXPECT_TRUE(CallMethod(face, "ControlLayerData", {Variant("*")}).AsBoolean());
    EXPECT_TRUE(CallMethod(face, "ControlLayerData", {Variant("*"), Variant(true)}).AsBoolean());
  });
  EXPECT_TRUE(NoResults(*InnerOf(face)));
  // No control layer was read or calculated.
  auto readsRules = [](const std::vector<std::string>& sent) {
    return std::any_of(sent.begin(), sent.end(), [](const std::string& sql) {
      return sql.find("LayerControlRules") != std::string::npos;
    });
  };
  EXPECT_FALSE(readsRules(statements)) << ::testing::PrintToString(statements);
  // A control named by its alias runs and reads its rules.
  statements = Statements(
      [&] { EXPECT_FALSE(CallMethod(face, "ControlLayerData", {Variant(Control)}).AsBoolean()); });
  EXPECT_TRUE(readsRules(statements));
}

TEST_F(LayerControlFaceTest, AnUnknownControlAliasFailsBeforeAnyControlRuns) {
  Ref<IDispatch> face = OpenFace(Checked);
  std::string message;
  std::vector<std::string> statements = Statements([&] {
    try {
      CallMethod(face, "ControlLayerData", {Variant(Control + ",Контроль.Нет.Такого")});
    } catch (const EOleException& e) {
      message = e.what();
    }
  });
  EXPECT_NE(message.find("нет слоя контроля с псевдонимом \"Контроль.Нет.Такого\""),
            std::string::npos)
      << message;
  EXPECT_TRUE(NoResults(*InnerOf(face)));
  EXPECT_FALSE(Writes(statements));
}

TEST_F(LayerControlFaceTest, ResultsOfEveryControlAreMergedIntoTheRecords) {
  NeedControl(Manager->GetLayerIDByAlias(Checked, true), Control);
  struct TCase {
    const char* What;
    std::string Aliases;
    TResults Expected;
  };
  const std::vector<TCase> cases = {
      {"every control of the description", "*", {"1: 3 Большая,", "2: 2 Отрицательная,", "3: 1"}},
      {"a control named by its alias", Control, {"1: 3 Большая,", "2: 2 Отрицательная,", "3: 1"}},
      {"two controls: the largest result and the messages joined",
       Control + "," + Control,
       {"1: 3 Большая,Большая,", "2: 2 Отрицательная,Отрицательная,", "3: 1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Ref<IDispatch> face = OpenFace(Checked);
    EXPECT_FALSE(CallMethod(face, "ControlLayerData", {Variant(c.Aliases)}).AsBoolean());
    EXPECT_EQ(Results(*InnerOf(face)), c.Expected);
    // The results are no change of the records: saving writes nothing.
    EXPECT_FALSE(InnerOf(face)->UpdatesPending());
    EXPECT_FALSE(Writes(Statements([&] { CallMethod(face, "Commit"); })));
  }
  // Controls that only warn pass.
  Ref<IDispatch> face = OpenFace(Checked);
  TStaticSet& data = *InnerOf(face)->GetData();
  ASSERT_TRUE(data.Locate("Код", Variant(1)));
  data.Edit();
  data.FieldByName("Сумма")->SetAsFloat(20);
  data.Post();
  EXPECT_TRUE(CallMethod(face, "ControlLayerData", {Variant("*")}).AsBoolean());
  EXPECT_EQ(Results(*InnerOf(face)), (TResults{"1: 1", "2: 2 Отрицательная,", "3: 1"}));
}

TEST_F(LayerControlFaceTest, ControlSourcesServeOneControlOnly) {
  // The other layer given as a source: its record 3 is far too large.
  Ref<IDispatch> other = OpenFace(Other);
  TStaticSet& otherData = *InnerOf(other)->GetData();
  ASSERT_TRUE(otherData.Locate("Код", Variant(3)));
  otherData.Edit();
  otherData.FieldByName("Сумма")->SetAsFloat(1000);
  otherData.Post();
  Ref<IVariables> sources = CoVariables::Create();
  sources->SetValue(Other, Variant(other));
  sources->SetValue("Пусто", Variant::NilInterface());

  Ref<IDispatch> face = OpenFace(Checked);
  CallMethod(face, "SetControlSources", {Variant(sources)});
  EXPECT_FALSE(CallMethod(face, "ControlLayerData", {Variant(Control)}).AsBoolean());
  EXPECT_EQ(Results(*InnerOf(face)),
            (TResults{"1: 3 Большая,", "2: 2 Отрицательная,", "3: 3 Прочее велико,"}));
  // The next control reads the stored layer again.
  EXPECT_FALSE(CallMethod(face, "ControlLayerData", {Variant(Control)}).AsBoolean());
  EXPECT_EQ(Results(*InnerOf(face)), (TResults{"1: 3 Большая,", "2: 2 Отрицательная,", "3: 1"}));
  // A value that is no layer is refused.
  Ref<IVariables> wrong = CoVariables::Create();
  wrong->SetValue("x", Variant(sources));
  EXPECT_THROW(CallMethod(face, "SetControlSources", {Variant(wrong)}), EOleException);
}

TEST_F(LayerControlFaceTest, CheckDataAndDoControlReachTheChecker) {
  // CheckData evaluates the layer's own rules.
  const std::string alias = Alias("Правила");
  const int id = AddChecked(alias, {{1, 100.0, "abc"}, {2, -5.0, "x"}});
  AddRules(id, {{1, "Сумма >= 0", "Отрицательная", 0}});
  Ref<IDispatch> ruled = OpenFace(alias);
  EXPECT_FALSE(CallMethod(ruled, "CheckData").AsBoolean());
  EXPECT_EQ(Results(*InnerOf(ruled)), (TResults{"1: 1", "2: 3 Отрицательная"}));
  Ref<IDispatch> plain = OpenFace(Other);
  EXPECT_TRUE(CallMethod(plain, "CheckData").AsBoolean());

  // DoControl calculates the control layer given from the checked one and folds the results.
  Ref<IDispatch> face = OpenFace(Checked);
  Ref<IDispatch> control =
      Ucomobj::VarToDispatch(CallMethod(Facade, "CreateLayerByAlias", {Variant(Control)}));
  EXPECT_FALSE(
      CallMethod(face, "DoControl", {Variant(control), Variant::NilInterface(), Variant(false)})
          .AsBoolean());
  EXPECT_EQ(Results(*InnerOf(face)), (TResults{"1: 3 Большая", "2: 2 Отрицательная", "3: 1"}));
  // With sources: the other layer's large record 3 now fails the control.
  Ref<IDispatch> other = OpenFace(Other);
  TStaticSet& otherData = *InnerOf(other)->GetData();
  ASSERT_TRUE(otherData.Locate("Код", Variant(3)));
  otherData.Edit();
  otherData.FieldByName("Сумма")->SetAsFloat(1000);
  otherData.Post();
  Ref<IVariables> sources = CoVariables::Create();
  sources->SetValue(Other, Variant(other));
  EXPECT_FALSE(CallMethod(face, "DoControl", {Variant(control), Variant(sources), Variant(false)})
                   .AsBoolean());
  EXPECT_EQ(Results(*InnerOf(face)),
            (TResults{"1: 3 Большая", "2: 2 Отрицательная", "3: 3 Прочее велико"}));
  // A control layer that is no layer face is refused.
  EXPECT_THROW(CallMethod(face, "DoControl", {Variant(sources), Variant(), Variant(false)}),
               EOleException);
}

}  // namespace
