/*
 * Checks the base object, the value objects and the handle table through two small model classes,
 * TShape and TSquare, which derives from it. Their property tables are chained, the derived one
 * being built on its parent's, so a read by name or a listing goes through both. The later tests
 * pack plain values into objects and back, and follow an object's lifetime by holds on its handle.
 * The handle table is shared by the whole process, so its test compares the live count with the
 * one it started from.
 */
#include <gtest/gtest.h>

#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/ParamValues.h"

namespace {

//! A model object with a property table: a read-write name, a read-only count, an override
//! accessor and a Russian alias mapped to an internal name.
class TShape : public TBaseObject {
 public:
  QUILLON_CLASS(TShape, TBaseObject)
  std::string Caption = "фигура";
  int Corners = 0;
  Ref<TParamValues> Cache = MakeRef<TParamValues>();

  // Names other than the alias go on to the base class, so a mapping made there still applies.
  std::string MapPropName(const std::string& name) override {
    if (name == "Кэш") return "Cache";
    return TBaseObject::MapPropName(name);
  }
  // Compares with the internal name, so the Russian alias gets here only after MapPropName has
  // turned it into "Cache".
  Ref<IObjectPropsAccessor> CheckOverridingAccessor(const std::string& name) override {
    if (name == "Cache") return Cache;
    return TBaseObject::CheckOverridingAccessor(name);
  }
  const TPropertyTable* GetPropertyTable() const override {
    // Built once, at the first call, and shared by the instances; the lambdas therefore capture
    // nothing and take the object as an argument. Corners has no setter, which makes it read-only,
    // and Broken throws on reading so that the listing can be tested with a failed read.
    static const TPropertyTable table(
        TBaseObject::GetPropertyTable(),
        {PropOf<TShape>(
             "Caption", ptString, [](TShape& s) { return Variant(s.Caption); },
             [](TShape& s, const Variant& v) { s.Caption = v.AsString(); }),
         PropOf<TShape>("Corners", ptInteger, [](TShape& s) { return Variant(s.Corners); }),
         PropOf<TShape>("Broken", ptInteger,
                        [](TShape&) -> Variant { throw EBaseException("не читается"); })});
    return &table;
  }

 protected:
  // The test of the defaults takes the emptied Cache as the sign that Finalize reached this hook.
  void DoFinalize() override { Cache = nullptr; }
};

class TSquare : public TShape {
 public:
  QUILLON_CLASS(TSquare, TShape)
  TSquare() { Corners = 4; }
  const TPropertyTable* GetPropertyTable() const override {
    // Corners is declared again and answers 40 while the constructor sets the field to 4, so a
    // reading of 40 shows that the derived record was used and not the one of TShape.
    static const TPropertyTable table(
        TShape::GetPropertyTable(),
        {PropOf<TSquare>("Side", ptFloat, [](TSquare&) { return Variant(2.0); }),
         PropOf<TSquare>("Corners", ptInteger, [](TSquare&) { return Variant(40); })});
    return &table;
  }
  // The copy has Corners from its constructor and a Cache of its own from the field initializer,
  // so Caption is what remains to be carried over.
  Ref<IObject> Clone() override {
    auto copy = MakeRef<TSquare>();
    copy->Caption = Caption;
    return copy;
  }
};

TEST(BaseObjectTest, DefaultsOfTheBaseObject) {
  auto a = MakeRef<TShape>();
  auto b = MakeRef<TShape>();
  EXPECT_EQ(a->ToString(), "TShape");
  a->SetInternalObjectName("Главная");
  EXPECT_EQ(a->GetInternalObjectName(), "Главная");
  EXPECT_EQ(a->ToString(), "TShape(Главная)");
  EXPECT_TRUE(a->Equals(a));
  EXPECT_FALSE(a->Equals(b));
  EXPECT_FALSE(a->Equals(nullptr));
  // The default hash is the object's identity: the same through any of its interfaces, another
  // object's differs.
  Ref<IObject> viaInterface = Supports<IObject>(Ref<IInterface>(a));
  ASSERT_TRUE(viaInterface);
  EXPECT_EQ(viaInterface->HashCode(), a->HashCode());
  EXPECT_NE(b->HashCode(), a->HashCode());
  try {
    a->Clone();
    FAIL() << "no exception";
  } catch (const ENotImplemented& e) {
    // TShape defines no Clone, so the inherited one raises, yet the error names the runtime class.
    EXPECT_EQ(e.Sender(), "TShape");
    EXPECT_EQ(e.Method(), "Clone");
  }
  EXPECT_FALSE(a->Finalized());
  a->Finalize();
  a->Finalize();  // idempotent
  EXPECT_TRUE(a->Finalized());
  EXPECT_FALSE(a->Cache);
}

TEST(BaseObjectTest, ClassObjectsKnowTheirNameBaseAndCreator) {
  ClassRef square = TSquare::StaticClass();
  EXPECT_EQ(square->ClassName(), "TSquare");
  EXPECT_EQ(square->BaseClass(), TShape::StaticClass());
  EXPECT_TRUE(square->InheritsFrom(TBaseObject::StaticClass()));
  EXPECT_FALSE(TShape::StaticClass()->InheritsFrom(square));
  Ref<IObject> made = square->CreateInstance();
  EXPECT_EQ(made->GetClass(), square);
  EXPECT_EQ(Ref<IObject>(MakeRef<TSquare>())->GetClass()->ClassName(), "TSquare");
  EXPECT_EQ(ParamTypeToStr(ptNativeObject), "NativeObject");
  EXPECT_EQ(ParamTypeToStr(14), "Events");
  // A number that has no type name gives an empty string and no exception.
  EXPECT_EQ(ParamTypeToStr(15), "");
}

TEST(BaseObjectTest, PropertiesAreReadAndWrittenByNameThroughTheTable) {
  auto square = MakeRef<TSquare>();
  Ref<IObjectPropsAccessor> accessor = square;
  struct Row {
    const char* name;
    Variant expected;
  } rows[] = {{"caption", "фигура"}, {"Corners", 40}, {"SIDE", 2.0}};
  // Two of the names are written in another case than in the table, so the lookup has to ignore
  // case.
  for (const Row& r : rows) EXPECT_EQ(accessor->GetValue(r.name), r.expected) << r.name;
  accessor->SetValue("Caption", "квадрат");
  EXPECT_EQ(square->Caption, "квадрат");
  // Compares the message too, because it must repeat the property name the caller asked for. An
  // unknown property and a write to a read-only one share the same wording.
  auto expectUnsupported = [](const std::function<void()>& op, const std::string& message) {
    try {
      op();
      ADD_FAILURE() << "no exception";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(), message);
    }
  };
  expectUnsupported([&] { accessor->GetValue("Нет"); }, "Свойство не поддерживается: Нет");
  expectUnsupported([&] { accessor->SetValue("Corners", 5); },
                    "Свойство не поддерживается: Corners");  // read-only
  // A Russian name is mapped before the override accessor is asked.
  Ref<IObjectPropsAccessor> cache;
  ASSERT_TRUE(accessor->GetAccessor("Кэш", cache));
  EXPECT_TRUE(cache == Ref<IObjectPropsAccessor>(square->Cache));
  // Caption is a plain value without an accessor of its own, so the answer is false although the
  // property exists.
  EXPECT_FALSE(accessor->GetAccessor("Caption", cache));
}

TEST(BaseObjectTest, EnumPropsListsBaseRecordsFirstWithOverridesInPlace) {
  auto square = MakeRef<TSquare>();
  Ref<IList> records = square->EnumProps();
  struct Row {
    const char* name;
    int type;
    // Corners keeps the second place it has in the table of TShape but shows the value of TSquare;
    // Side, new in TSquare, comes last. Broken is declared ptInteger but listed as ptString, since
    // its value is now the error text.
    Variant value;
  } rows[] = {{"Caption", ptString, "фигура"},
              {"Corners", ptInteger, 40},
              {"Broken", ptString, "не читается"},  // a failed read is listed with its error
              {"Side", ptFloat, 2.0}};
  // Stops here on a wrong size, before the loop reads four records by index.
  ASSERT_EQ(records->Size(), 4);
  for (int i = 0; i < 4; ++i) {
    auto record = Supports<IParamValues>(records->Get(i));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Get_AsString("Name"), rows[i].name);
    EXPECT_EQ(record->Get_AsInteger("Type"), rows[i].type);
    EXPECT_EQ(record->Get_Value("Object"), rows[i].value);
  }
}

TEST(ValueObjectTest, PackValueChoosesTheValueObjectOfTheKind) {
  // The cast comes before the shift because 1 << 40 does not fit a 32-bit int. The result,
  // 1099511627776, shows that TIntegerValue keeps 64-bit numbers whole. A boolean is not packed as
  // an integer.
  struct Row {
    Variant value;
    const char* className;
  } rows[] = {
      {"текст", "TStringValue"}, {42, "TIntegerValue"}, {(long long)1 << 40, "TIntegerValue"},
      {2.5, "TFloatValue"},      {true, "TVarValue"},   {Variant::Null(), "TVarValue"}};
  for (const Row& r : rows) {
    Ref<IObject> packed = Ucorebase::PackValue(r.value);
    EXPECT_EQ(packed->GetClass()->ClassName(), r.className);
    EXPECT_EQ(Ucorebase::UnpackValue(packed), r.value) << r.className;
    // Equal values make equal objects with equal hash codes.
    Ref<IObject> again = Ucorebase::PackValue(r.value);
    EXPECT_TRUE(packed->Equals(again));
    EXPECT_EQ(packed->HashCode(), again->HashCode());
  }
  EXPECT_FALSE(Ucorebase::PackValue("1")->Equals(Ucorebase::PackValue(1)));
  // The hash of a text value is that of the plain std::string, so both can be used for the same
  // lookup.
  EXPECT_EQ(MakeRef<TStringValue>("ключ")->HashCode(), std::hash<std::string>()("ключ"));
}

TEST(ValueObjectTest, IndexOfStringIgnoresCaseUpToHigh) {
  std::vector<std::string> table{"Один", "Два", "Ёж"};
  EXPECT_EQ(Ucorebase::IndexOfString("ёЖ", table), 2);
  // The third argument is the last index searched, itself included: with 0 only "Один" is looked
  // at, and "Два" at index 1 is not found. A value past the end of the table, as 10 below, is
  // accepted.
  EXPECT_EQ(Ucorebase::IndexOfString("два", table, 0), -1);
  EXPECT_EQ(Ucorebase::IndexOfString("два", table, 10), 1);
  EXPECT_EQ(Ucorebase::IndexOfString("три", table), -1);
  EXPECT_EQ(Ucorebase::IndexOfString("Один", {}), -1);
}

TEST(ObjectHandlesTest, HandlesHoldObjectsUntilReleasedAndStaleHandlesRaise) {
  // Other handles may be live in the process, so the count is compared with this one and not with
  // zero.
  size_t before = ObjectHandles::LiveCount();
  WeakRef<TShape> watch;
  int64_t handle;
  {
    // The local reference ends with this block, which leaves the handle's hold as the one thing
    // keeping the object alive.
    auto shape = MakeRef<TShape>();
    watch = shape;
    handle = ObjectHandles::Acquire(shape);
  }
  EXPECT_GT(handle, int64_t{0});
  EXPECT_FALSE(watch.Expired());  // the table holds it
  EXPECT_EQ(ObjectHandles::ResolveAs<IObject>(handle)->ToString(), "TShape");
  EXPECT_THROW(ObjectHandles::ResolveAs<IList>(handle), EInvalidCast);
  // Acquire gave the first hold and this is the second, so the object outlives one Release and
  // goes with the next.
  ObjectHandles::AddHold(handle);
  ObjectHandles::Release(handle);
  EXPECT_FALSE(watch.Expired());
  ObjectHandles::Release(handle);
  EXPECT_TRUE(watch.Expired());
  EXPECT_FALSE(ObjectHandles::IsLive(handle));
  EXPECT_THROW(ObjectHandles::Resolve(handle), EInvalidCast);
  EXPECT_THROW(ObjectHandles::AddHold(handle), EInvalidCast);
  ObjectHandles::Release(handle);  // a stale release is ignored
  EXPECT_EQ(ObjectHandles::Acquire(nullptr), 0);
  // Zero stands for no object and resolves to an empty reference, whereas a handle that was once
  // live and is now released raises.
  EXPECT_FALSE(ObjectHandles::Resolve(0));
  EXPECT_EQ(ObjectHandles::LiveCount(), before);
  // A handle fits in a Variant without truncation.
  Variant v = Variant::FromPointer(static_cast<intptr_t>(handle));
  EXPECT_EQ(v.AsInt64(), handle);
}

TEST(ObjectHandlesTest, ObjectReferenceAndFixReference) {
  auto shape = MakeRef<TShape>();
  {
    auto reference = MakeRef<TObjectReference>(Ref<IInterface>(shape));
    EXPECT_TRUE(ObjectHandles::IsLive(reference->GetHandle()));
    EXPECT_TRUE(reference->GetObject() == Ref<IInterface>(shape));
    // Copied out first, since the reference that owns the handle is gone when the handle is
    // checked again.
    int64_t handle = reference->GetHandle();
    reference = nullptr;
    EXPECT_FALSE(ObjectHandles::IsLive(handle));
  }
  Ref<IObject> asObject = shape;
  Ref<IObjectPropsAccessor> asAccessor = shape;
  // One object reached through two interfaces may have two different addresses, so both are
  // brought to a common reference before they are compared.
  EXPECT_TRUE(Ucorebase::FixReference(asObject) == Ucorebase::FixReference(asAccessor));
  EXPECT_EQ(Ucorebase::ObjectIdentity(asObject), Ucorebase::ObjectIdentity(asAccessor));
  EXPECT_NE(Ucorebase::ObjectIdentity(asObject), Ucorebase::ObjectIdentity(MakeRef<TShape>()));
  EXPECT_FALSE(Ucorebase::FixReference(nullptr));
}

}  // namespace
