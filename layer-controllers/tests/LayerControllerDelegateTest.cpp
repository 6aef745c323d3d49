/*
 * Checks how a layer's event delegate hands a parameter set to its listeners and gathers their
 * answers. The first tests watch what Perform and the two Fire methods put into the set, and how
 * the log level decides whether the event is logged. The others ask whether a field may be edited:
 * parties that implement the question are called directly, controllers answer through "Результат",
 * and one refusal decides. Each test builds its own bare layer and delegate, so no listener
 * carries over, while the log level and sink outlive a test and are put back by a scope object.
 */
#include "layer-runtime/layer/LayerControllerDelegate.h"

#include <gtest/gtest.h>

#include <functional>

#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "platform/host/Variables.h"

namespace {

//! A party that answers the edit question itself and gives a lock reason.
class TDirectParty : public TBaseObject,
                     public virtual ICanModifyField,
                     public virtual IModifyLockReason {
 public:
  TDirectParty(bool answer, std::string reason) : answer_(answer), reason_(std::move(reason)) {}
  void Perform(const Ref<IParamValues>&) override {}
  bool CanModify(const Ref<ILayer>&, const std::string&, bool) override {
    ++Asked;
    return answer_;
  }
  // Overwrites the text instead of adding to it, so a joined reason can only be the delegate's
  // work.
  void GetLockReason(const Ref<ILayer>&, const std::string&, std::string& text) override {
    text = reason_;
  }
  int Asked = 0;

 private:
  bool answer_;
  std::string reason_;
};

//! A layer without description: enough to be the delegates' layer.
Ref<TLayer> BareLayer() {
  Ref<TLayer> layer = MakeRef<TLayer>();
  layer->Initialize();
  return layer;
}

//! Sets the layer log level for a test and restores it.
struct TLogLevelScope {
  explicit TLogLevelScope(int level) : old_(Ulogitf::LayerLogLevel()) {
    Ulogitf::SetLayerLogLevel(level);
    // The sink writes into this object through the captured pointer, so the object must stay where
    // it is while the sink is set. The destructor body puts the old sink back before Lines is
    // destroyed.
    oldSink_ = Ulogitf::SetLogSink([this](const std::string& line) { Lines.push_back(line); });
  }
  ~TLogLevelScope() {
    Ulogitf::SetLayerLogLevel(old_);
    Ulogitf::SetLogSink(oldSink_);
  }
  std::vector<std::string> Lines;

 private:
  int old_;
  Ulogitf::TLogSink oldSink_;
};

}  // namespace

// The delegate has level 3: with the layer level at 2 it sets the disabling flag and logs nothing,
// with the level at 3 it logs two lines and sets no flag.
TEST(LayerControllerDelegate, PerformSetsLayerAndEventAndSilencesBelowItsLevel) {
  Ref<TLayer> layer = BareLayer();
  auto delegate = MakeRef<TLayerControllerDelegate>("СмещениеКурсора", 3, layer.get());
  {
    TLogLevelScope scope(2);
    // The caller's "Слой" holds a plain string here, which shows that Perform replaces a value
    // already present.
    Ref<IParamValues> params = TParamValues::Create({{"Слой", Variant("чужой")}});
    delegate->Perform(params);
    EXPECT_EQ(params->Get_AsItf<ILayer>("Слой"), Ref<ILayer>(layer.get()));
    EXPECT_EQ(params->Get_AsString("$EventName"), "СмещениеКурсора");
    EXPECT_TRUE(params->Get_AsBoolean("$Платформа.DisableLog"));
    EXPECT_TRUE(scope.Lines.empty());
  }
  {
    TLogLevelScope scope(3);
    Ref<IParamValues> params = MakeRef<TParamValues>();
    delegate->Perform(params);
    EXPECT_FALSE(params->Exists("$Платформа.DisableLog"));
    ASSERT_EQ(scope.Lines.size(), 2u);
    EXPECT_NE(scope.Lines[1].find("Событие датасета СмещениеКурсора"), std::string::npos);
  }
}

TEST(LayerControllerDelegate, HooksPerformWithFreshSets) {
  Ref<TLayer> layer = BareLayer();
  auto delegate = MakeRef<TLayerControllerDelegate>("ЗакачкаЗаписи", 4, layer.get());
  Ref<IParamValues> seen;
  delegate->AddListener(Ref<IController>(
      MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) { seen = p; })));
  // The value is 1099511627853; cut to 32 bits it would arrive as 77.
  const int64_t handle = (int64_t(1) << 40) + 77;  // record references are not cut to 32 bits
  delegate->FireForPumpedRecord(handle, 2, 10);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Get_AsItf<ILayer>("Слой"), Ref<ILayer>(layer.get()));
  EXPECT_EQ(seen->Get_Value("Данные").AsInt64(), handle);
  EXPECT_EQ(seen->Get_AsInteger("ИндексЗаписи"), 2);
  EXPECT_EQ(seen->Get_AsInteger("КоличествоЗаписей"), 10);
  // Cleared so that the next assertion proves a second call. The missing "Данные" then shows that
  // the pumped record's set was not reused.
  seen = nullptr;
  delegate->FireForLayer();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Get_AsString("$EventName"), "ЗакачкаЗаписи");
  EXPECT_FALSE(seen->Exists("Данные"));
}

TEST(CanModifyFieldDelegate, NoPartiesAllowAndGiveNoReason) {
  Ref<TLayer> layer = BareLayer();
  auto delegate = MakeRef<TCanModifyFieldDelegate>("МожноРедактироватьПоле", 3, layer.get());
  EXPECT_TRUE(delegate->CanModify(Ref<ILayer>(layer.get()), "Name", true));
  // Starts non-empty, so the empty result proves that the text is cleared even when no party gives
  // a reason.
  std::string reason = "x";
  delegate->GetLockReason(Ref<ILayer>(layer.get()), "Name", reason);
  EXPECT_EQ(reason, "");
}

TEST(CanModifyFieldDelegate, DirectPartiesStopAtNoControllersStillRun) {
  Ref<TLayer> layer = BareLayer();
  auto delegate = MakeRef<TCanModifyFieldDelegate>("МожноРедактироватьПоле", 3, layer.get());
  auto first = MakeRef<TDirectParty>(false, "a");
  auto second = MakeRef<TDirectParty>(true, " b ");
  int performed = 0;
  Ref<IParamValues> controllerParams;
  delegate->AddListener(Ref<IController>(first));
  delegate->AddListener(Ref<IController>(second));
  delegate->AddListener(
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        ++performed;
        controllerParams = p;
        p->Set_AsBoolean("Результат", true);
      })));
  // The first party's refusal ends the direct questions, so the second is not asked. The
  // controller is still performed, but its true does not overturn the refusal.
  EXPECT_FALSE(delegate->CanModify(Ref<ILayer>(layer.get()), "Sum", false));
  EXPECT_EQ(first->Asked, 1);
  EXPECT_EQ(second->Asked, 0);
  EXPECT_EQ(performed, 1);
  EXPECT_EQ(controllerParams->Get_AsString("ИмяПоля"), "Sum");
  EXPECT_FALSE(controllerParams->Get_AsBoolean("ЭтоТекущаяЗапись"));

  std::string reason;
  // Both direct parties give a reason here, including the one that would allow the edit. The
  // second's " b " is trimmed and joined to "a" by a line break.
  delegate->GetLockReason(Ref<ILayer>(layer.get()), "Sum", reason);
  EXPECT_EQ(reason, "a\r\nb");

  // A disabled delegate answers true, the same as one without parties, although the first party
  // would refuse.
  delegate->Set_Disabled(true);
  EXPECT_TRUE(delegate->CanModify(Ref<ILayer>(layer.get()), "Sum", false));
}

TEST(CanModifyFieldDelegate, ControllerAnswersCountOnlyWhenGiven) {
  struct Case {
    const char* Name;
    std::vector<Variant> Answers;  // Empty: the controller writes nothing
    bool Expected;
  };
  const Case cases[] = {
      {"silent controller", {Variant()}, true},
      {"no", {Variant(false)}, false},
      {"no then yes", {Variant(false), Variant(true)}, false},
      {"yes then silent", {Variant(true), Variant()}, true},
  };
  Ref<TLayer> layer = BareLayer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new delegate for each case keeps the controllers of earlier cases from answering.
    auto delegate = MakeRef<TCanModifyFieldDelegate>("МожноРедактироватьПоле", 3, layer.get());
    for (const Variant& answer : c.Answers)
      delegate->AddListener(
          Ref<IController>(MakeRef<TFunctionController>([answer](const Ref<IParamValues>& p) {
            // An empty answer leaves "Результат" unwritten, which differs from writing false:
            // after a yes the result stays true, and with no answer at all it is true.
            if (!answer.IsEmpty()) p->Set_Value("Результат", answer);
          })));
    EXPECT_EQ(delegate->CanModify(Ref<ILayer>(layer.get()), "F", true), c.Expected);
    // Through the event's own perform: the answer comes back in "Результат".
    Ref<IParamValues> params =
        TParamValues::Create({{"ИмяПоля", Variant("F")}, {"ЭтоТекущаяЗапись", Variant(true)}});
    delegate->Perform(params);
    EXPECT_EQ(params->Get_AsBoolean("Результат"), c.Expected);
  }
}
