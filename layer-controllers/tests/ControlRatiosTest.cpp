// The run of control ratios by name: the rules handed in, or the layer's own stored rules, and
// decimal constants read alike whatever the process locale.
#include <clocale>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/LayerChecks.h"
#include "layer-runtime/control/LayerChecker.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/core/ParamValues.h"
#include "platform/sql/QueryManager.h"

namespace {

using namespace Ucontroltest;

//! Hands a rule set to the controller.
class TRulesSource : public TInterfacedObject, public IControlRulesSource {
 public:
  explicit TRulesSource(Ref<TLayerControlRules> rules) : rules_(std::move(rules)) {}
  Ref<TLayerControlRules> GetControlRules() override { return rules_; }

 private:
  Ref<TLayerControlRules> rules_;
};

class ControlRatiosTest : public LayerControlTest {
 protected:
  // Without a source the "КонтрольныеСоотношения" parameter is not set at all, which is how a test
  // asks for the layer's own stored rules.
  bool Run(const Ref<ILayer>& layer, const Ref<IControlRulesSource>& source = nullptr) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Слой", Ref<IInterface>(static_cast<IInterface*>(layer.get()))}});
    if (source) params->Set_AsItf("КонтрольныеСоотношения", Ref<IInterface>(source));
    // The same parameter set carries the input in and the answer out: "Результат" is read back
    // from it after the call.
    Ucontrollersitf::CreateController(TRunCheckDataController::RegisteredName)->Perform(params);
    EXPECT_TRUE(params->Exists("Результат"));
    return params->Get_AsBoolean("Результат");
  }
};

TEST_F(ControlRatiosTest, StoredRulesOfTheLayerOrTheRulesHandedIn) {
  const std::string alias = Alias("Соотношения");
  const int id = AddChecked(alias, {{1, 100.0, "abc"}, {2, -5.0, "x"}});
  // The last number sets the severity: with 0 a failed record gets state 3 and the run answers
  // false, with 1 it gets state 2 and the run still passes.
  AddRules(id, {{1, "Сумма >= 0", "Отрицательная", 0}});
  Ref<ILayer> layer = Open(alias);
  EXPECT_FALSE(Run(layer)) << "the layer's own rules: record 2 fails";
  EXPECT_EQ(Results(*layer), (TResults{"1: 1", "2: 3 Отрицательная"}));

  // Rules of another layer handed in instead.
  const int other = AddChecked(Alias("Другие"), {});
  AddRules(other, {{1, "Сумма > -10", "Меньше минус десяти", 0}});
  Ref<TLayerControlRules> rules = MakeRef<TLayerControlRules>();
  rules->SetQueryManager(Ref<IInterface>(Database));
  rules->Open(other);
  // Record 2 holds -5, which passes "> -10" but fails the stored ">= 0", so a true answer shows
  // that the stored rule was not applied.
  EXPECT_TRUE(Run(layer, MakeRef<TRulesSource>(rules)));
  EXPECT_EQ(Results(*layer), (TResults{"1: 1", "2: 1"}));
}

TEST_F(ControlRatiosTest, DecimalConstantsReadAlikeUnderAnyLocale) {
  std::vector<TResults> answers;
  for (const char* rule : {"Сумма >= 0.5", "Сумма >= 0,5"}) {
    const std::string alias = Alias("Дроби");
    // The sums lie below, at and above the limit. A constant cut to 0 at its separator would let
    // 0.4 pass.
    const int id = AddChecked(alias, {{1, 0.4, "a"}, {2, 0.5, "b"}, {3, 0.7, "c"}});
    AddRules(id, {{1, rule, "Мало", 1}});
    for (const char* locale : {"C", "ru_RU.UTF-8", "de_DE.UTF-8"}) {
      // Copied into a string because a later setlocale call may overwrite the buffer behind the
      // returned pointer.
      const std::string old = std::setlocale(LC_ALL, nullptr);
      std::setlocale(LC_ALL, locale);  // a locale the machine lacks leaves the former one
      Ref<ILayer> layer = Open(alias);
      const bool passed = Run(layer);
      answers.push_back(Results(*layer));
      // The locale belongs to the whole process, so it is put back before the next pass.
      std::setlocale(LC_ALL, old.c_str());
      EXPECT_TRUE(passed) << rule << " " << locale << ": soft warnings only";
    }
  }
  // Two spellings under three locales give six answers.
  ASSERT_EQ(answers.size(), 6u);
  for (const TResults& answer : answers) EXPECT_EQ(answer, (TResults{"1: 2 Мало", "2: 1", "3: 1"}));
}

}  // namespace
