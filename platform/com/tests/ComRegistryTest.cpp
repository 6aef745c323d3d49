// Type libraries, class factories and interface queries by identifier.
#include <gtest/gtest.h>

#include "platform/com/ClassFactory.h"
#include "platform/com/InterfaceQuery.h"
#include "platform/com/TypeLibrary.h"

namespace {

// The identifiers also serve as wrong answers: the library's is asked for as a class and the
// class's as an interface, and both must be refused.
const TGUID kLibID = TGUID::Parse("{3E1C9B57-8A20-4D6F-B4E3-7C05A9D1F682}");
const TGUID kItfID = TGUID::Parse("{A7D04E19-2B6C-4F83-95E1-D8C3B70F4A26}");
const TGUID kClassID = TGUID::Parse("{61F8B2C0-0D4E-4A97-83B5-E29C17D6A3F4}");

std::shared_ptr<const TDispatchTable> GreeterTable() {
  // One table serves every greeter and every library of these tests. Its single member takes
  // exactly one argument and answers with the greeting.
  static auto table = std::make_shared<const TDispatchTable>(
      "IGreeter", kItfID,
      std::vector<TDispMember>{
          {"Привет", 1, DISPATCH_METHOD, 1, 1, [](TAutoObject&, TDispCall& call) {
             call.Result = "Привет, " + call.Arg(0).AsString();
           }}});
  return table;
}

//! Registers a library for the scope of a test.
class TLibraryScope {
 public:
  // The registry belongs to the whole process, so a test holds its registrations in scopes. The
  // version is remembered because removal needs the exact one.
  TLibraryScope(int major, int minor) : major_(major), minor_(minor) {
    Ucomobj::RegisterTypeLib(
        MakeRef<TTypeLibrary>("Greeting", kLibID, major, minor,
                              std::vector<std::shared_ptr<const TDispatchTable>>{GreeterTable()}));
  }
  ~TLibraryScope() { Ucomobj::UnRegisterTypeLib(kLibID, major_, minor_); }

 private:
  int major_, minor_;
};

//! A plain counted object without a dispatch interface.
class TPlain : public TInterfacedObject {};

//! An object that answers the dispatch interface with another object.
class TProvider : public TInterfacedObject, public IInterfaceProvider {
 public:
  // The object is made once and kept, so that a test can compare the answer with it by identity.
  Ref<IInterface> Face = Ref<IInterface>(MakeRef<TAutoObject>(GreeterTable()));
  Ref<IInterface> ProvideInterface(const TGUID& iid) override {
    // Any identifier but that of IDispatch gets nil.
    return iid == IDispatch::IID ? Face : nullptr;
  }
};

}  // namespace

TEST(TypeLibrary, LoadFindsTheRegisteredVersion) {
  // Two minor versions of major 1 and one of major 2 live side by side, so a lookup can go wrong
  // in either number.
  TLibraryScope v10(1, 0), v12(1, 2), v20(2, 0);
  struct Case {
    int Major, Minor;
    HRESULT Code;
    // A FoundMinor of -1 marks a request that must fail. 1.3 fails because the highest minor
    // version is 2, and 2.0 does not stand in for it, as the major version must be equal.
    int FoundMinor;
  } cases[] = {
      {1, 0, Ucomerr::S_OK, 2},  // the highest minor version of the major one
      {1, 2, Ucomerr::S_OK, 2}, {1, 3, Ucomerr::TYPE_E_LIBNOTREGISTERED, -1},
      {2, 0, Ucomerr::S_OK, 0}, {3, 0, Ucomerr::TYPE_E_LIBNOTREGISTERED, -1},
  };
  for (const Case& c : cases) {
    Ref<TTypeLibrary> library;
    EXPECT_EQ(Ucomobj::LoadRegTypeLib(kLibID, c.Major, c.Minor, library), c.Code)
        << c.Major << "." << c.Minor;
    if (c.FoundMinor >= 0) {
      ASSERT_TRUE(library);
      EXPECT_EQ(library->MajorVersion(), c.Major);
      EXPECT_EQ(library->MinorVersion(), c.FoundMinor);
    } else {
      // The out argument must be nil after a failure, not merely unset.
      EXPECT_FALSE(library);
    }
  }
}

TEST(TypeLibrary, AnUnregisteredLibraryIsRefusedByItsIdentifier) {
  // This part has to run before the scope below registers 1.0, and it relies on other tests having
  // removed their libraries.
  try {
    Ucomobj::LoadTypeLibrary(kLibID, 1, 0);
    FAIL() << "an unregistered library loaded";
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(),
                 "Библиотека типов не зарегистрирована: {3E1C9B57-8A20-4D6F-B4E3-7C05A9D1F682} "
                 "1.0");
    EXPECT_EQ(e.ErrorCode(), Ucomerr::TYPE_E_LIBNOTREGISTERED);
  }
  TLibraryScope scope(1, 0);
  Ref<TTypeLibrary> library = Ucomobj::LoadTypeLibrary(kLibID, 1, 0);
  // Objects answer late-bound calls from the type information the library holds.
  Ref<IDispatch> greeter(MakeRef<TAutoObject>(library->GetTypeInfoOfGuid(kItfID)));
  // The lower-case name reaches the member declared as "Привет", as names resolve ignoring letter
  // case.
  EXPECT_EQ(Ucomobj::CallMethod(greeter, "привет", {Variant("мир")}).AsString(), "Привет, мир");
  // The two lookups differ only in how they report a miss: one answers nil, the other raises.
  EXPECT_EQ(library->FindTypeInfo(kClassID), nullptr);
  EXPECT_THROW(library->GetTypeInfoOfGuid(kClassID), EOleException);
}

TEST(ClassFactory, ObjectsAreCreatedByClassAndProgramIdentifier) {
  // The creator captures this local by reference, so the factory must be revoked before the test
  // ends.
  int made = 0;
  Ucomobj::RegisterClassFactory(
      MakeRef<TComObjectFactory>(kClassID, "Test.Greeter", "", [&made]() -> Ref<IInterface> {
        ++made;
        return Ref<IInterface>(MakeRef<TAutoObject>(GreeterTable()));
      }));
  Ref<IInterface> first = Ucomobj::CreateComObject(kClassID);
  // The program identifier was registered as "Test.Greeter"; the lookup ignores letter case.
  Ref<IDispatch> second = Ucomobj::CreateOleObject("test.greeter");
  // One creation by class and one by program identifier make two runs of the creator.
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(first == second) << "a new object per request";
  EXPECT_EQ(Ucomobj::CallMethod(second, "Привет", {Variant("всем")}).AsString(), "Привет, всем");

  Ref<IInterface> factory;
  EXPECT_EQ(Ucomobj::GetClassObject(kClassID, IClassFactory::IID, factory), Ucomerr::S_OK);
  EXPECT_TRUE(Supports<IClassFactory>(factory));
  // The variable still holds the factory from the call above, so finding it empty afterwards
  // proves that a refusal clears it.
  EXPECT_EQ(Ucomobj::GetClassObject(kClassID, IDispatch::IID, factory), Ucomerr::E_NOINTERFACE);
  EXPECT_FALSE(factory);
  EXPECT_EQ(Ucomobj::GetClassObject(kLibID, IClassFactory::IID, factory),
            Ucomerr::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(factory);

  // One revocation ends both ways in: the class identifier and the program identifier are refused
  // below, each with its own message.
  EXPECT_TRUE(Ucomobj::RevokeClassFactory(kClassID));
  try {
    Ucomobj::CreateComObject(kClassID);
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "Класс не зарегистрирован: {61F8B2C0-0D4E-4A97-83B5-E29C17D6A3F4}");
  }
  try {
    Ucomobj::CreateOleObject("Test.Greeter");
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "Неверная строка с указанием класса: Test.Greeter");
  }
}

TEST(ClassFactory, ACreatorsFailureReachesTheCallerWithItsMessage) {
  // The creator throws a plain EBaseException; the caller must receive an EOleException with the
  // same text.
  Ucomobj::RegisterClassFactory(
      MakeRef<TComObjectFactory>(kClassID, "Test.Broken", "",
                                 []() -> Ref<IInterface> { throw EBaseException("нет ресурса"); }));
  try {
    Ucomobj::CreateComObject(kClassID);
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "нет ресурса");
  }
  // An object that is not an automation object is no answer to a program identifier.
  Ucomobj::RegisterClassFactory(MakeRef<TComObjectFactory>(
      kClassID, "Test.Plain", "", [] { return Ref<IInterface>(MakeRef<TPlain>()); }));
  EXPECT_THROW(Ucomobj::CreateOleObject("Test.Plain"), EOleException);
  EXPECT_THROW(Ucomobj::CreateOleObject("Test.Broken"), EOleException)
      << "the replaced registration's program identifier is gone";
  // Leaves no factory of this class behind for later tests.
  Ucomobj::RevokeClassFactory(kClassID);
}

TEST(InterfaceQuery, InterfacesAreAskedForByIdentifier) {
  Ref<IInterface> out;
  Ref<IInterface> greeter(MakeRef<TAutoObject>(GreeterTable()));
  Ref<IInterface> plain(MakeRef<TPlain>());
  Ref<TProvider> provider = MakeRef<TProvider>();
  // A greeter is its own dispatch interface, so the answer is the very same object, in contrast to
  // the provider below.
  EXPECT_EQ(Ucomobj::QueryInterface(greeter, IDispatch::IID, out), Ucomerr::S_OK);
  EXPECT_TRUE(out == greeter);
  EXPECT_EQ(Ucomobj::QueryInterface(plain, IDispatch::IID, out), Ucomerr::E_NOINTERFACE);
  // The previous query filled the variable, so this shows that a refusal empties it.
  EXPECT_FALSE(out);
  EXPECT_EQ(Ucomobj::QueryInterface(Ref<IInterface>(provider), IDispatch::IID, out), Ucomerr::S_OK);
  EXPECT_TRUE(out == provider->Face) << "the provider answers with another object";
  // A nil object has its own code, apart from an object that lacks the interface.
  EXPECT_EQ(Ucomobj::QueryInterface(nullptr, IDispatch::IID, out), Ucomerr::E_POINTER);
  EXPECT_EQ(Ucomobj::QueryInterface(plain, TGUID{}, out), Ucomerr::S_OK);
  EXPECT_TRUE(out == plain);
  // An identifier nobody registered is not offered, whatever the object.
  EXPECT_FALSE(Ucomobj::IsInterfaceKnown(kItfID));
  // The greeter's table carries this very identifier, yet that alone does not make the object
  // offer it.
  EXPECT_EQ(Ucomobj::QueryInterface(greeter, kItfID, out), Ucomerr::E_NOINTERFACE);
}
