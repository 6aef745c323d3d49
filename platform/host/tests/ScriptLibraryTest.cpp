// The runtime's side of the script-library protocol: recording declarations, decoding type
// references, binding names across libraries and the call context.
#include "platform/host/ScriptLibrary.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/Collections.h"
#include "platform/core/ObjectHandles.h"

namespace {

using Uabltypes::TypeRef;

//! Which object answers which type: the types of the core vocabulary answer the core
//! collection interfaces, as a library says through IABLTypeInterfaces.
class TCollectionTypes : public TInterfacedObject, public virtual IABLTypeInterfaces {
 public:
  bool TargetAnswers(uint16_t typeId, const Ref<IInterface>& object) override {
    if (typeId == 2020) return static_cast<bool>(Supports<ICollection>(object));
    if (typeId == 2021) return static_cast<bool>(Supports<IList>(object));
    return false;
  }
};

//! A library recorded the way the runtime records one.
TLoadedScriptLibrary Library(const std::string& name, uint16_t id,
                             const std::function<void(TDeclarationRecorder&)>& declare) {
  Ref<TDeclarationRecorder> recorder = MakeRef<TDeclarationRecorder>();
  declare(*recorder);
  TLoadedScriptLibrary library;
  library.Name = name;
  library.Id = id;
  library.Declarations = recorder->Declarations();
  return library;
}

//! A core library (20000) with "Коллекция", "Список" over it and "Сущность", a library 39999
//! with a type 1010 of its own, and a library 20011 whose record type derives from the core's
//! "Сущность" by a full reference.
TScriptLibrarySet ThreeLibraries() {
  TScriptLibrarySet set;
  TLoadedScriptLibrary core = Library("CoreBase", 20000, [](TDeclarationRecorder& b) {
    b.AddType("", 0, -1, -1);
    b.AddMethod("СоздатьСписок", 4, 0, -1, 0);
    b.AddType("Итератор", 2010, -1, -1);
    b.AddMethod("ЕстьСледующий", 1, 1, -1, 0);
    b.AddType("Коллекция", 2020, -1, -1);
    b.AddMethod("Размер", 11, 1, -1, 0);
    b.AddType("Список", 2021, 2020, -1);
    b.AddMethod("ВзятьОбъект", 103, 5, -1, 257);
    b.AddParam("Индекс", 1);
    b.AddType("Сущность", 3010, -1, -1);
    b.AddMethod("Атрибут", 1, 0, 0, 257);
    b.AddParam("ИмяАтрибута", 3);
    b.AddType("РасширенияОбъекта", 1050, -1, -1);
    b.AddMethod("ОбработатьСобытие", 1, 0, -1, 258);
  });
  core.Interfaces = Ref<IABLTypeInterfaces>(MakeRef<TCollectionTypes>());
  set.Add(std::move(core));
  set.Add(Library("Ops", 39999, [](TDeclarationRecorder& b) {
    b.AddType("Операция", 1010, -1, -1);
    b.AddMethod("Выполнить", 1, 2021, -1, 0);
  }));
  set.Add(Library("Import", 20011, [](TDeclarationRecorder& b) {
    b.AddType("ЗаписьИмпорта", 1010, TypeRef(20000, 3010), -1);
    b.AddMethod("Номер", 10, 1, -1, 0);
  }));
  return set;
}

TEST(ScriptLibraryTest, TypeReferencesDecodeToTheLibraryThatDeclaresTheType) {
  const TScriptLibrarySet set = ThreeLibraries();
  // 39999 shl 16 does not fit a signed 32-bit integer: the reference is negative and still
  // names library 39999.
  ASSERT_LT(TypeRef(39999, 1010), 0);
  struct {
    uint16_t declaring;
    int32_t ref;
    bool resolves;
    TScriptTypeKey expected;
  } const cases[] = {
      {20000, 3010, true, {20000, 3010}},
      {39999, 1010, true, {39999, 1010}},  // its own bare id
      {39999, 2021, true, {20000, 2021}},  // a bare id it does not declare: the core's
      {20011, 1010, true, {20011, 1010}},
      {20000, TypeRef(39999, 1010), true, {39999, 1010}},
      {20011, TypeRef(20000, 3010), true, {20000, 3010}},
      {20000, TypeRef(20001, 1040), false, {}},  // a library that was not made
      {20000, 7777, false, {}},
      {20000, -1, false, {}},
      {20000, 0, false, {}},
      {20000, 5, false, {}},
  };
  for (const auto& c : cases) {
    TScriptTypeKey key;
    EXPECT_EQ(set.ResolveTypeRef(c.declaring, c.ref, key), c.resolves)
        << c.declaring << " " << c.ref;
    if (c.resolves) {
      EXPECT_EQ(key, c.expected) << c.declaring << " " << c.ref;
    }
  }
}

TEST(ScriptLibraryTest, NamesBindOnTheTypeAndItsParentsAcrossLibraries) {
  const TScriptLibrarySet set = ThreeLibraries();
  struct {
    TScriptTypeKey type;
    const char* name;
    bool found;
    TScriptTypeKey declaring;
    int32_t number;
  } const cases[] = {
      {{20000, 2021}, "ВзятьОбъект", true, {20000, 2021}, 103},
      {{20000, 2021}, "Размер", true, {20000, 2020}, 11},  // the parent's, under its own id
      {{20000, 2021}, "РАЗМЕР", true, {20000, 2020}, 11},  // letter case ignored
      {{20011, 1010}, "Номер", true, {20011, 1010}, 10},
      {{20011, 1010}, "атрибут", true, {20000, 3010}, 1},  // the core parent of another library
      // A decomposed "й" (и + combining breve) matches the composed one after NFKC.
      {{20000, 2010}, "ЕстьСледующии\u0306", true, {20000, 2010}, 1},
      {{20000, 1050}, "ОбработатьСобытие", true, {20000, 1050}, 1},
      {{20000, 2020}, "ВзятьОбъект", false, {}, 0},  // a child's member is not the parent's
      {{20000, 3010}, "Нет", false, {}, 0},
  };
  for (const auto& c : cases) {
    TBoundMember bound = set.FindMember(c.type, c.name);
    EXPECT_EQ(static_cast<bool>(bound), c.found) << c.name;
    if (!bound || !c.found) continue;
    EXPECT_EQ((TScriptTypeKey{bound.Library->Id, bound.Type->Id}), c.declaring) << c.name;
    EXPECT_EQ(bound.Member->Number, c.number) << c.name;
  }
  EXPECT_TRUE(set.FindMember({20000, 0}, "создатьсписок"));
  // Compatibility forms fold too: a fullwidth Latin letter is the plain one.
  EXPECT_EQ(Uscriptlibs::BindingKey("\uFF32x"), Uscriptlibs::BindingKey("rX"));
}

TEST(ScriptLibraryTest, CountsGiveTheRequiredAndTotalParameters) {
  const TScriptLibrarySet set = ThreeLibraries();
  // "ОбработатьСобытие": one required of two, and no parameter entries at all.
  TBoundMember fire = set.FindMember({20000, 1050}, "ОбработатьСобытие");
  ASSERT_TRUE(fire);
  EXPECT_EQ(fire.Member->Required(), 1);
  EXPECT_EQ(fire.Member->Total(), 2);
  EXPECT_TRUE(fire.Member->Params.empty());
  TBoundMember attribute = set.FindMember({20000, 3010}, "Атрибут");
  ASSERT_TRUE(attribute);
  EXPECT_EQ(attribute.Member->Required(), 1);
  EXPECT_EQ(attribute.Member->Total(), 1);
  EXPECT_TRUE(attribute.Member->Assignable());
  EXPECT_EQ(attribute.Member->Params,
            (std::vector<std::pair<std::string, int32_t>>{{"ИмяАтрибута", 3}}));
}

TEST(ScriptLibraryTest, AnObjectTakesTheMostDerivedTypeItAnswers) {
  const TScriptLibrarySet set = ThreeLibraries();
  TScriptTypeKey key;
  ASSERT_TRUE(set.MostDerivedType(Ref<IInterface>(MakeRef<TArrayList>()), key));
  EXPECT_EQ(key, (TScriptTypeKey{20000, 2021}));
  ASSERT_TRUE(set.MostDerivedType(Ref<IInterface>(MakeRef<TListToSetAdapter>()), key));
  EXPECT_EQ(key, (TScriptTypeKey{20000, 2020}));
  EXPECT_FALSE(set.MostDerivedType(Ref<IInterface>(MakeRef<TStringKeyMap>()), key));
  EXPECT_FALSE(set.MostDerivedType(nullptr, key));
  EXPECT_TRUE(set.DerivesFrom({20011, 1010}, {20000, 3010}));
  EXPECT_FALSE(set.DerivesFrom({20000, 3010}, {20011, 1010}));
  EXPECT_EQ(set.QualifiedName({20000, 2021}), "CoreBase.Список");
  EXPECT_EQ(set.QualifiedName({20000, 0}), "CoreBase");
}

TEST(ScriptLibraryTest, TheRecorderRefusesMembersOutsideATypeAndKeepsConstants) {
  Ref<TDeclarationRecorder> recorder = MakeRef<TDeclarationRecorder>();
  EXPECT_EQ(recorder->AddMethod("Висячий", 1, 0, -1, 0), Ucomerr::E_UNEXPECTED);
  EXPECT_EQ(recorder->AddParam("Висячий", 1), Ucomerr::E_UNEXPECTED);
  EXPECT_EQ(recorder->AddType("Тип", 70000, -1, -1), Ucomerr::E_INVALIDARG);
  ASSERT_EQ(recorder->AddType("Тип", 1, -1, -1), Ucomerr::S_OK);
  EXPECT_EQ(recorder->AddParam("Висячий", 1), Ucomerr::E_UNEXPECTED);
  Variant value(2);
  EXPECT_EQ(recorder->AddConstant("опцКопироватьВерсии", value, 1), Ucomerr::S_OK);
  ASSERT_EQ(recorder->Declarations().Constants.size(), 1u);
  EXPECT_EQ(recorder->Declarations().Constants[0].Value.AsInteger(), 2);
}

TEST(ScriptLibraryTest, TheCallContextHandsArgumentsAndKeepsTheResultInTheValueCell) {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  Ref<TScriptCallContext> context = MakeRef<TScriptCallContext>(
      Ref<IInterface>(list), std::vector<Variant>{Variant(7), Variant("текст"), Variant(list)},
      Variant(5));
  EXPECT_EQ(context->GetTarget().get(), Ref<IInterface>(list).get());
  EXPECT_EQ(context->GetArgInteger(0), 7);
  EXPECT_EQ(context->GetArgString(1), "текст");
  EXPECT_EQ(context->GetArgObject(2).get(), Ref<IInterface>(list).get());
  EXPECT_FALSE(context->GetArgObject(0));
  // Arguments beyond those passed read as Empty.
  EXPECT_TRUE(context->GetArg(3).IsEmpty());
  EXPECT_EQ(context->GetArgInteger(3), 0);
  EXPECT_EQ(context->GetValueAsInteger(), 5);
  context->SetResultString("ответ");
  EXPECT_EQ(context->GetValueAsString(), "ответ");
  EXPECT_EQ(context->Result().AsString(), "ответ");
  // An object passed by its handle: the context takes its own reference.
  int64_t handle = ObjectHandles::Acquire(Ref<IInterface>(list));
  context->SetResultObject(handle);
  ObjectHandles::Release(handle);
  EXPECT_EQ(context->Result().AsInterface().get(), Ref<IInterface>(list).get());
  EXPECT_THROW(context->SetResultObject(handle), EInvalidCast);
}

}  // namespace
