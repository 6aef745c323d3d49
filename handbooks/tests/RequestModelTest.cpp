// The request model without a database: the identity of a request, the evented parameter
// collection and the holder of a data set's handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handbooks/requests/RequestModel.h"
#include "platform/core/Collections.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"

using namespace Urequestmodel;

namespace {

//! A controller over a function.
class TLambda : public TBaseObject, public virtual IController {
 public:
  // The function is taken by value and moved into the member, so the controller owns it. Whatever
  // a lambda captures by reference, as the log in the tests does, must outlive the controller.
  explicit TLambda(std::function<void(const Ref<IParamValues>&)> body) : body_(std::move(body)) {}
  void Perform(const Ref<IParamValues>& params) override { body_(params); }

 private:
  std::function<void(const Ref<IParamValues>&)> body_;
};

}  // namespace

// A null, an unassigned and an empty-string account all become -1 with the condition " is NULL",
// while 12 stays 12 and gives "=12". The request number passes through unchanged in each case.
TEST(RequestModelTest, RequestIdentityNamesANullAccountAsIsNull) {
  struct TCase {
    Variant Account;
    int Number;
    int Expected;
    std::string Condition;
  };
  const std::vector<TCase> cases = {
      {Variant::Null(), 7, -1, " is NULL"},
      {Variant(), 7, -1, " is NULL"},
      {Variant(std::string("")), 3, -1, " is NULL"},
      {Variant(12), 3, 12, "=12"},
  };
  for (const TCase& c : cases) {
    TNCIRequestID id(c.Account, c.Number);
    EXPECT_EQ(id.FacialAccount(), c.Expected);
    EXPECT_EQ(id.RequestNumber(), c.Number);
    EXPECT_EQ(id.FacialAccountCondition(), c.Condition);
  }
  // Two spellings of a missing account must compare equal when the numbers match, while account 1
  // must differ from a missing one.
  EXPECT_EQ(TNCIRequestID(Variant::Null(), 1), TNCIRequestID(Variant(), 1));
  EXPECT_FALSE(TNCIRequestID(Variant(1), 1) == TNCIRequestID(Variant::Null(), 1));
}

TEST(RequestModelTest, AHandlerReplacingTheNewValueDecidesWhatIsStoredAndAnnounced) {
  Ref<TEventedParamValues> values = MakeRef<TEventedParamValues>();
  std::vector<std::string> seen;
  values->ConnectController(TEventedParamValues::kChangingEvent,
                            Ref<IController>(MakeRef<TLambda>([&](const Ref<IParamValues>& p) {
                              seen.push_back("до:" + p->Get_AsString("ИмяПараметра") + ":" +
                                             p->Get_AsString("СтароеЗначение") + "->" +
                                             p->Get_AsString("НовоеЗначение"));
                              if (p->Get_AsInteger("НовоеЗначение") < 0)
                                p->Set_Value("НовоеЗначение", Variant(0));
                            })));
  values->ConnectController(TEventedParamValues::kChangedEvent,
                            Ref<IController>(MakeRef<TLambda>([&](const Ref<IParamValues>& p) {
                              seen.push_back("после:" + p->Get_AsString("ИмяПараметра") + "=" +
                                             p->Get_AsString("Значение"));
                            })));
  Ref<IParamValues> params(values);
  params->Set_AsInteger("Год", 2025);
  // The handler logs "2025->-5" before it replaces the value with 0, so the first entry shows what
  // was asked for and the second, "=0", what was stored.
  params->Set_AsInteger("Год", -5);
  // Set_PropValue must raise the same pair of events as the typed setters. A parameter that did
  // not exist yet reports an empty old value, hence "->7".
  values->Set_PropValue("Итог", Variant(7));
  EXPECT_EQ(params->Get_AsInteger("Год"), 0);
  EXPECT_EQ(params->Get_AsInteger("Итог"), 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"до:Год:->2025", "после:Год=2025", "до:Год:2025->-5",
                                            "после:Год=0", "до:Итог:->7", "после:Итог=7"}));
  // Assign and reads are not events.
  seen.clear();
  // Assign replaces the whole content: "Год" and "Итог" are gone afterwards and "А" is the one
  // name left.
  Ref<TParamValues> other = TParamValues::Create({{"А", Variant(1)}});
  params->Assign(Ref<IParamValues>(other));
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(params->GetNames(), "А");
}

TEST(RequestModelTest, TheCollectionListsItsEventsAndParametersAndClonesItsValues) {
  Ref<TEventedParamValues> values = MakeRef<TEventedParamValues>();
  values->Set_Value("Код", Variant(5));
  values->Set_Value("Имя", Variant(std::string("КБК")));
  Ref<IList> points = values->EnumConnectionPoints();
  std::vector<std::string> names;
  for (int i = 0; i < points->Size(); ++i)
    names.push_back(Supports<IParamValues>(points->Get(i))->Get_AsString("Name"));
  EXPECT_EQ(names, (std::vector<std::string>{"ИзменениеЗначения", "ПослеИзмененияЗначения"}));
  Ref<IList> props = values->EnumProps();
  // The list may hold other properties before the parameters, so the test asks for at least two
  // entries and examines the last, which is the parameter added last.
  ASSERT_GE(props->Size(), 2);
  Ref<IParamValues> last = Supports<IParamValues>(props->Get(props->Size() - 1));
  EXPECT_EQ(last->Get_AsString("Name"), "Имя");
  EXPECT_EQ(last->Get_AsInteger("Type"), 5);
  EXPECT_EQ(last->Get_AsString("Object"), "КБК");
  // The cast shows that the clone keeps the evented class and not just the values.
  Ref<TEventedParamValues> copy(dynamic_cast<TEventedParamValues*>(values->Clone().get()));
  ASSERT_TRUE(copy);
  // The source is changed after cloning: the copy must still read 5.
  values->Set_Value("Код", Variant(6));
  EXPECT_EQ(copy->Get_Value("Код").AsInteger(), 5);
  EXPECT_EQ(copy->GetNames(), "Код,Имя");
}

TEST(RequestModelTest, TemporaryRecordIdentifiersCountDownFromMinusOne) {
  // Identifiers may already have been taken in this process, so the test starts from whatever Peek
  // reports. Starting at -1, the two takes give -1 and -2, and the next peek gives -3.
  const int32_t first = PeekNCITempRecordID();
  EXPECT_LE(first, -1);
  EXPECT_EQ(TakeNCITempRecordID(), first);
  EXPECT_EQ(TakeNCITempRecordID(), first - 1);
  EXPECT_EQ(PeekNCITempRecordID(), first - 2);
}
