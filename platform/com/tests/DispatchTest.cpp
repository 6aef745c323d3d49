// Late-bound calls through table-driven automation objects, by-reference arguments and the
// safe-call rule in both directions.
#include "platform/com/AutoObject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Identifies the counter's dispatch table.
const TGUID kCounterIID = TGUID::Parse("{5C0E2A61-4F7B-4B8E-9D3A-1E6F0B7C2D94}");

//! A counter with a method, a read-write property, an out argument and failing members.
class TCounter : public TAutoObject {
 public:
  // All counters share one table; only the value and the caption belong to the instance.
  TCounter() : TAutoObject(Table()) {}
  int Value = 0;
  std::string Caption = "счётчик";

  static std::shared_ptr<const TDispatchTable> Table() {
    // Each member gives its name, dispatch id, kinds of call, least and greatest number of
    // arguments, and handler. "Add" with 1 and 2 therefore has one required and one optional
    // argument.
    static auto table = std::make_shared<const TDispatchTable>(
        "ICounter", kCounterIID,
        std::vector<TDispMember>{
            {"Add", 1, DISPATCH_METHOD, 1, 2,
             DispHandler<TCounter>([](TCounter& self, TDispCall& call) {
               // Adds the first argument times the second, which counts as 1 when it is left out:
               // from 5, the arguments 2 and 3 give 5 + 2 * 3 = 11.
               self.Value += call.Arg(0).AsInteger() * call.ArgOr(1, 1).AsInteger();
               call.Result = self.Value;
             })},
            {"Значение", 2, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, 0, 0,
             DispHandler<TCounter>([](TCounter& self, TDispCall& call) {
               // One handler serves both directions. The written value comes through PutValue and
               // not as an argument, which is why the member declares 0 arguments.
               if (call.IsPut())
                 self.Value = call.PutValue().AsInteger();
               else
                 call.Result = self.Value;
             })},
            {"Caption", 3, DISPATCH_PROPERTYGET, 0, 0,
             DispHandler<TCounter>(
                 [](TCounter& self, TDispCall& call) { call.Result = self.Caption; })},
            {"Split", 4, DISPATCH_METHOD, 3, 3,
             DispHandler<TCounter>([](TCounter&, TDispCall& call) {
               // value → out half, out rest; answers whether it was even
               int v = call.Arg(0).AsInteger();
               // For 7 the results are 3, the text "1" and false. The half is an integer and the
               // rest a string, so the two write-backs carry different types.
               call.SetArg(1, Variant(v / 2));
               call.SetArg(2, Variant(std::to_string(v % 2)));
               call.Result = v % 2 == 0;
             })},
            {"Fail", 5, DISPATCH_METHOD, 0, 0, DispHandler<TCounter>([](TCounter&, TDispCall&) {
               // The message is the middle argument; the tests below expect it at the caller.
               throw EBaseException("TCounter", "Счётчик сломан", "Fail");
             })},
            {"FailWithCode", 6, DISPATCH_METHOD, 0, 0,
             DispHandler<TCounter>([](TCounter&, TDispCall&) {
               // Raised with a code of its own, to tell it from the general failure of "Fail".
               throw EOleException("свой код", Ucomerr::E_NOTIMPL);
             })},
            {"Echo", 7, DISPATCH_METHOD, 1, 1,
             DispHandler<TCounter>([](TCounter&, TDispCall& call) {
               // writes its argument back as it came, through the caller's typed storage
               call.SetArg(0, call.Arg(0));
             })},
        });
    return table;
  }
};

// Hands out the dispatch interface only, so the tests reach the members by name or id as an
// outside caller would.
Ref<IDispatch> NewCounter() {
  return Ref<IDispatch>(MakeRef<TCounter>());
}

}  // namespace

TEST(Dispatch, NamesResolveIgnoringCaseInLatinAndCyrillic) {
  Ref<IDispatch> counter = NewCounter();
  struct Case {
    const char* Name;
    TDispID Expected;
  } cases[] = {{"Add", 1},      {"ADD", 1},      {"add", 1},    {"значение", 2},
               {"ЗНАЧЕНИЕ", 2}, {"ЗнАчЕнИе", 2}, {"caption", 3}};
  for (const Case& c : cases) {
    // Reset for each name, so an id left from the previous case cannot pass.
    TDispID id = DISPID_UNKNOWN;
    EXPECT_EQ(counter->GetIDsOfNames(c.Name, id), Ucomerr::S_OK) << c.Name;
    EXPECT_EQ(id, c.Expected) << c.Name;
  }
  // Starts at a value that is neither a member's id nor DISPID_UNKNOWN, to show that a failed
  // lookup overwrites it.
  TDispID id = 99;
  // The name is the property's without its last letter: a prefix is not a match.
  EXPECT_EQ(counter->GetIDsOfNames("Значени", id), Ucomerr::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  try {
    // On the caller's side the code turns into an exception whose message ends with the name as it
    // was asked.
    Ucomobj::CallMethod(counter, "НетТакого");
    FAIL() << "an unknown name was called";
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "Неизвестное имя члена объекта автоматизации: НетТакого");
    EXPECT_EQ(e.ErrorCode(), Ucomerr::DISP_E_UNKNOWNNAME);
  }
}

TEST(Dispatch, MethodPropertyReadAndWriteShareTheMember) {
  Ref<IDispatch> counter = NewCounter();
  EXPECT_EQ(Ucomobj::CallMethod(counter, "Add", {Variant(5)}).AsInteger(), 5);
  // The value is 5 from the call above, and 2 * 3 makes it 11.
  EXPECT_EQ(Ucomobj::CallMethod(counter, "add", {Variant(2), Variant(3)}).AsInteger(), 11);
  // A missing optional argument takes the member's default.
  EXPECT_EQ(Ucomobj::CallMethod(counter, "Add", {Variant(1), TDispArg::Missing()}).AsInteger(), 12);
  EXPECT_EQ(Ucomobj::GetProperty(counter, "Значение").AsInteger(), 12);
  // Written under a lower-case name and read back under the declared one, which shows both reach
  // the same member.
  Ucomobj::SetProperty(counter, "значение", Variant(40));
  EXPECT_EQ(Ucomobj::GetProperty(counter, "Значение").AsInteger(), 40);
  // A read may be asked as a method call (what callers that cannot tell them apart do).
  EXPECT_EQ(Ucomobj::CallMethod(counter, "Caption").AsString(), "счётчик");
}

TEST(Dispatch, RefusedInvocationsAnswerCodes) {
  Ref<IDispatch> counter = NewCounter();
  struct Case {
    const char* What;
    TDispID Id;
    uint16_t Flags;
    std::vector<TDispArg> Args;
    // Holds dispatch ids of named arguments; a case that fills it must be refused even when the
    // number of arguments fits.
    std::vector<TDispID> Named;
    HRESULT Expected;
  };
  // Each case breaks one rule. "Add" takes 1 to 2 arguments, so 0 and 3 are both refused; a
  // placeholder for its first argument fills the count but is refused as not optional.
  std::vector<Case> cases = {
      {"too few arguments", 1, DISPATCH_METHOD, {}, {}, Ucomerr::DISP_E_BADPARAMCOUNT},
      {"too many arguments",
       1,
       DISPATCH_METHOD,
       {Variant(1), Variant(2), Variant(3)},
       {},
       Ucomerr::DISP_E_BADPARAMCOUNT},
      {"write of a read-only property",
       3,
       DISPATCH_PROPERTYPUT,
       {Variant("x")},
       {},
       Ucomerr::DISP_E_MEMBERNOTFOUND},
      {"write without a value", 2, DISPATCH_PROPERTYPUT, {}, {}, Ucomerr::DISP_E_BADPARAMCOUNT},
      {"unknown dispatch id", 42, DISPATCH_METHOD, {}, {}, Ucomerr::DISP_E_MEMBERNOTFOUND},
      {"named arguments", 1, DISPATCH_METHOD, {Variant(1)}, {0}, Ucomerr::DISP_E_NONAMEDARGS},
      {"a required argument left out",
       1,
       DISPATCH_METHOD,
       {TDispArg::Missing()},
       {},
       Ucomerr::DISP_E_PARAMNOTOPTIONAL},
  };
  for (Case& c : cases) {
    TDispParams params;
    params.Args = c.Args;
    params.NamedArgs = c.Named;
    Variant result;
    // Invoke is called directly, because CallMethod would turn the code into an exception.
    EXPECT_EQ(counter->Invoke(c.Id, c.Flags, params, &result), c.Expected) << c.What;
  }
  // The counter was never written successfully, so any value but 0 would mean that a refused call
  // had taken effect.
  EXPECT_EQ(Ucomobj::GetProperty(counter, "Значение").AsInteger(), 0) << "nothing ran";
}

TEST(Dispatch, ByReferenceArgumentsAreWrittenBackIntoTheCallersStorage) {
  Ref<IDispatch> counter = NewCounter();
  // One storage starts as an integer and is passed with that type; the other starts empty and is
  // passed without one, so it takes the type of what is written.
  Variant half(0), rest;
  Variant even = Ucomobj::CallMethod(
      counter, "Split", {Variant(7), TDispArg::ByRef(half, varInteger), TDispArg::ByRef(rest)});
  // 7 is odd, so the answer is false, the half is 3 and the rest "1".
  EXPECT_FALSE(even.AsBoolean());
  EXPECT_EQ(half.VarType(), varInteger);
  EXPECT_EQ(half.AsInteger(), 3);
  EXPECT_EQ(rest.VarType(), varString);
  EXPECT_EQ(rest.AsString(), "1");
  // A value argument is not storage: the caller's variable stays as it was.
  Variant plain(5);
  // The half of 8 would be 4, but the second argument is passed by value, so it does not reach the
  // variable. The rest still arrives as "0".
  Ucomobj::CallMethod(counter, "Split", {Variant(8), TDispArg(plain), TDispArg::ByRef(rest)});
  EXPECT_EQ(plain.AsInteger(), 5);
  EXPECT_EQ(rest.AsString(), "0");
}

TEST(Dispatch, WriteBackConvertsToTheReferencedType) {
  Ref<IDispatch> counter = NewCounter();
  // In is what the storage holds at first, Type the type it is passed as, and Expected what it
  // must hold after the call.
  struct Case {
    Variant In;
    TVarType Type;
    Variant Expected;
  };
  Ref<IDispatch> object = NewCounter();
  // Some conversions change more than the type: 2.6 rounds to 3, 1.5 becomes a currency of 15000
  // ten-thousandths, and an empty value becomes a nil interface.
  const Case cases[] = {
      {Variant("12"), varInteger, Variant(12)},
      {Variant(2.6), varSmallint, Variant(3)},
      {Variant(255), varByte, Variant(255)},
      {Variant(7), varDouble, Variant(7.0)},
      {Variant(7), varOleStr, Variant("7")},
      {Variant(1.5), varCurrency, Variant(TCurrency{15000})},
      {Variant(1), varBoolean, Variant(true)},
      {Variant(TDateTime{45000}), varDate, Variant(TDateTime{45000})},
      {Variant(object), varDispatch, Variant(object)},
      {Variant(), varUnknown, Variant::NilInterface()},
      {Variant("x"), varVariant, Variant("x")},
  };
  for (const Case& c : cases) {
    // Echo writes back what it was given, through storage of the case's type.
    Variant typed = c.In;
    // The handler reads the argument and writes the same value back, so any difference comes from
    // the conversion to the referenced type.
    Ucomobj::CallMethod(counter, "Echo", {TDispArg::ByRef(typed, c.Type)});
    // The type is checked apart from the value, so an integer 7 left unconverted cannot pass for
    // the double 7.0.
    EXPECT_EQ(typed.VarType(), c.Expected.VarType()) << VarToStr(c.In) << " as " << c.Type;
    EXPECT_TRUE(typed == c.Expected) << VarToStr(c.In) << " as " << c.Type;
  }
  // A value the referenced type cannot hold fails the call and leaves the storage unchanged.
  struct Bad {
    Variant In;
    TVarType Type;
  } bad[] = {{Variant(70000), varSmallint}, {Variant(-1), varByte}, {Variant("abc"), varInteger}};
  // 70000 is above the 16-bit limit of 32767, -1 is below a byte's 0, and "abc" is not a number.
  for (const Bad& b : bad) {
    // A copy is passed, so the original is there to compare with after the failed call.
    Variant storage = b.In;
    EXPECT_THROW(Ucomobj::CallMethod(counter, "Echo", {TDispArg::ByRef(storage, b.Type)}),
                 EOleException)
        << VarToStr(b.In);
    EXPECT_TRUE(storage == b.In);
  }
}

TEST(SafeCall, AnExceptionCrossesTheBoundaryAsACodeWithItsMessage) {
  Ref<IDispatch> counter = NewCounter();
  TDispID id = DISPID_UNKNOWN;
  // Asserted, since the calls below need a valid id.
  ASSERT_EQ(counter->GetIDsOfNames("Fail", id), Ucomerr::S_OK);
  TDispParams params;
  // Information from an earlier failure must not be mistaken for this one's.
  Ucomerr::ClearErrorInfo();
  // The callee's side: no exception, a failure code and the error information.
  HRESULT hr = Ucomerr::S_OK;
  // Called without storage for a result, as the handler fails before giving one.
  EXPECT_NO_THROW(hr = counter->Invoke(id, DISPATCH_METHOD, params, nullptr));
  EXPECT_EQ(hr, Ucomerr::E_FAIL);
  // The code alone says only E_FAIL; the message travels beside it and has to be fetched
  // separately.
  std::optional<TErrorInfo> info = Ucomerr::TakeErrorInfo();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->Description, "Счётчик сломан");
  // The source is the name of the exception class, not the "TCounter" given when it was thrown.
  EXPECT_EQ(info->Source, "EBaseException");
  // Taking the information also removes it, so a later failure cannot pick it up.
  EXPECT_FALSE(Ucomerr::TakeErrorInfo().has_value()) << "taken once";

  // The caller's side: the code becomes the automation error with the callee's message.
  try {
    // The same failure through the calling helper, which takes the code and the information and
    // raises them as one exception.
    Ucomobj::CallMethod(counter, "Fail");
    FAIL() << "the failure was reported as success";
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "Счётчик сломан");
    EXPECT_EQ(e.ErrorCode(), Ucomerr::E_FAIL);
    EXPECT_EQ(e.Source(), "EBaseException");
  }
  // An automation error raised inside keeps its own code.
  try {
    Ucomobj::CallMethod(counter, "FailWithCode");
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "свой код");
    // E_NOTIMPL survives both crossings and is not flattened to E_FAIL.
    EXPECT_EQ(e.ErrorCode(), Ucomerr::E_NOTIMPL);
  }
}

TEST(SafeCall, CodesBecomeExceptionsOnTheCallersSide) {
  // Body is what runs inside the boundary, Code what must come out of it, and Message what the
  // caller must finally read.
  struct Case {
    const char* What;
    std::function<void()> Body;
    HRESULT Code;
    const char* Message;
  };
  // An exception without a message of its own gets a text built from the code, as the thrown 42
  // does. An automation error that carries the success code 0 must come out as E_FAIL, or the
  // failure would pass for success.
  const Case cases[] = {
      {"system exception", [] { throw EBaseException("сообщение"); }, Ucomerr::E_FAIL, "сообщение"},
      {"wrong argument", [] { throw EIllegalArgumentException("", "не тот аргумент", ""); },
       Ucomerr::E_INVALIDARG, "не тот аргумент"},
      {"failed cast", [] { throw EInvalidCast(); }, Ucomerr::E_NOINTERFACE,
       "Интерфейс не поддерживается"},
      {"standard exception", [] { throw std::runtime_error("std"); }, Ucomerr::E_FAIL, "std"},
      {"anything", [] { throw 42; }, Ucomerr::E_UNEXPECTED, "Ошибка автоматизации 0x8000FFFF"},
      {"automation error with a success code", [] { throw EOleException("не успех", 0); },
       Ucomerr::E_FAIL, "не успех"},
  };
  for (const Case& c : cases) {
    // The code and the error information left by this call are consumed by OleCheck below, so no
    // other guarded call may come between them.
    HRESULT hr = SafeCall(c.Body);
    EXPECT_EQ(hr, c.Code) << c.What;
    try {
      Ucomerr::OleCheck(hr);
      ADD_FAILURE() << c.What << ": no exception";
    } catch (const EOleException& e) {
      EXPECT_STREQ(e.what(), c.Message) << c.What;
      EXPECT_EQ(e.ErrorCode(), c.Code) << c.What;
    }
  }
  // A body that returns nothing counts as success, and one that returns a code has it passed
  // through unchanged.
  EXPECT_EQ(SafeCall([] {}), Ucomerr::S_OK);
  EXPECT_EQ(SafeCall([] { return Ucomerr::S_FALSE; }), Ucomerr::S_FALSE);
  // S_FALSE is a success code, so the check must test for failure and not for a difference from
  // S_OK.
  EXPECT_NO_THROW(Ucomerr::OleCheck(Ucomerr::S_FALSE));
}

TEST(SafeCall, AFailureWithoutItsOwnInformationNamesTheCode) {
  // With nothing left over, the message can only be made from the code.
  Ucomerr::ClearErrorInfo();
  try {
    Ucomerr::OleCheck(Ucomerr::E_NOTIMPL);
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "Ошибка автоматизации 0x80004001");
  }
  // Information left by an earlier failure of another code is not this failure's.
  Ucomerr::SetErrorInfo({Ucomerr::E_INVALIDARG, "старая ошибка", ""});
  try {
    // The stored information belongs to E_INVALIDARG and the code checked is E_FAIL; since they
    // differ, the old text must not appear.
    Ucomerr::OleCheck(Ucomerr::E_FAIL);
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "Ошибка автоматизации 0x80004005");
  }
  // The information that did not match is dropped as well, so it cannot attach itself to a later
  // failure.
  EXPECT_FALSE(Ucomerr::TakeErrorInfo().has_value());
}

TEST(DispatchTable, ATableWithConflictingMembersIsRefused) {
  // Does nothing, as only the building of the tables is tested and no member is called.
  auto handler = [](TAutoObject&, TDispCall&) {};
  // Two methods under id 1 would leave a call by id ambiguous.
  EXPECT_THROW(TDispatchTable("I", TGUID{},
                              {{"A", 1, DISPATCH_METHOD, 0, 0, handler},
                               {"B", 1, DISPATCH_METHOD, 0, 0, handler}}),
               std::logic_error);
  // The ids differ, but "A" and "a" are one name when letter case is ignored, so a lookup by name
  // would be ambiguous.
  EXPECT_THROW(TDispatchTable("I", TGUID{},
                              {{"A", 1, DISPATCH_METHOD, 0, 0, handler},
                               {"a", 2, DISPATCH_METHOD, 0, 0, handler}}),
               std::logic_error);
  // A read and a write of one property may be declared apart under one id.
  TDispatchTable table("I", TGUID{},
                       {{"P", 1, DISPATCH_PROPERTYGET, 0, 0, handler},
                        {"P", 1, DISPATCH_PROPERTYPUT, 0, 0, handler}});
  // The kind of call chooses between the two entries that share id 1, so the lookups must give
  // different members.
  EXPECT_NE(table.FindMember(1, DISPATCH_PROPERTYPUT), table.FindMember(1, DISPATCH_PROPERTYGET));
}

namespace {
// Kept outside the test so that the handler, which captures nothing, can clear it.
Ref<IDispatch> heldOnlyHere;
}  // namespace

TEST(Dispatch, AHandlerMayDropTheLastOutsideReference) {
  // The handler drops the reference through which the object was reached and then still uses the
  // object, which is sound only if the call itself holds one.
  auto table = std::make_shared<const TDispatchTable>(
      "IDrop", TGUID{},
      std::vector<TDispMember>{
          {"Drop", 1, DISPATCH_METHOD, 0, 0, [](TAutoObject& self, TDispCall& call) {
             heldOnlyHere = nullptr;  // the caller's only reference
             // Counted after the outside reference is gone, so what remains is what Invoke holds.
             call.Result = static_cast<int>(self.RefCount());
           }}});
  heldOnlyHere = Ref<IDispatch>(MakeRef<TAutoObject>(table));
  // A plain pointer adds no reference. It is needed because the variable it comes from is emptied
  // during the call.
  IDispatch* raw = heldOnlyHere.get();
  TDispParams params;
  Variant result;
  // After this returns, the last reference is gone and the pointer must not be used again.
  EXPECT_EQ(raw->Invoke(1, DISPATCH_METHOD, params, &result), Ucomerr::S_OK);
  // The result was copied out as a number, so reading it does not touch the object.
  EXPECT_EQ(result.AsInteger(), 1) << "the call held the object while it ran";
}
