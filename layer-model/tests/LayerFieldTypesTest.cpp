/*
 * Exercises the registry that maps a numeric field type code to the object creating dataset fields
 * and grid columns for it. The usual path is to fill a TLayerFieldSettings, fetch the type object
 * by code, let it create a field in a static set, pass text through AssignText and then build a
 * column over the same set. No database is involved: enumeration values come from an in-memory
 * source. The OneField helper leaves its record in insert state, so values can be written at once;
 * tests that need a browsing set call Post first. Expected results are mostly held in case tables,
 * which also show how the settings interact.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <typeindex>
#include <vector>

#include "layer-model/LayerFieldTypes.h"
#include "platform/controls/GridColumns.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/FormatFields.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/KeyState.h"

namespace {

// Gives the smallest description the tests need. Role 2 leaves the field writable and the caption
// differs from the name, so a mix-up of the two shows. Tests change single settings on the
// returned copy.
TLayerFieldSettings Field(const std::string& name, int type) {
  TLayerFieldSettings d;
  d.FieldName = name;
  d.DisplayLabel = name + " caption";
  d.FieldType = type;
  d.FieldRole = 2;
  return d;
}

// A set with one field made from a description, opened with one record in insert state.
struct OneField {
  // The set is initialised before the constructor body runs, which creates the field inside it.
  // The raw field pointer is meant for use only while this set is alive.
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  TField* field = nullptr;
  explicit OneField(const TLayerFieldSettings& d) {
    field = LayerFieldTypes().GetFieldType(d.FieldType).CreateFieldFromDescription(*set, d);
    set->Open();
    set->Append();
  }
};

// Enumeration source backed by a map. Looking up an unknown id through operator[] inserts and
// returns an empty list, so a test needn't prepare ids it doesn't care about.
class TestEnums : public ILayerEnumSource {
 public:
  std::map<int, std::vector<std::pair<int, std::string>>> values;
  std::vector<std::pair<int, std::string>> EnumValues(int enumRef) override {
    return values[enumRef];
  }
};

// --- Registry ---

TEST(LayerFieldTypes, EveryRegisteredCodeHasItsOwnObject) {
  const auto& types = LayerFieldTypes();
  // Text order puts "10" to "19" between "1" and "2", and "20" to "23" before "3". Code 21 is
  // absent.
  std::vector<int> expected = {1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                               2, 20, 22, 23, 3,  4,  5,  6,  7,  8,  9};
  EXPECT_EQ(types.Codes(), expected);  // keys are the decimal texts, sorted as texts
  // Compares every pair of addresses once: codes may share a class but not an instance.
  for (size_t i = 0; i < expected.size(); ++i)
    for (size_t j = i + 1; j < expected.size(); ++j)
      EXPECT_NE(&types.GetFieldType(expected[i]), &types.GetFieldType(expected[j]))
          << expected[i] << " and " << expected[j];
  // The class of the object that serves a code.
  auto classOf = [&](int code) -> std::type_index {
    const TLayerFieldTypeBase& type = types.GetFieldType(code);
    // Applied to a reference, typeid reports the class of the actual object, not the declared
    // base, provided the base has virtual functions.
    return typeid(type);
  };
  // Codes 1 and 15 are served by two objects of one class, and so are 2 and 4, and 14 and 19; code
  // 10 has a different class from code 1.
  EXPECT_EQ(classOf(1), classOf(15));
  EXPECT_EQ(classOf(2), classOf(4));
  EXPECT_EQ(classOf(14), classOf(19));
  EXPECT_NE(classOf(10), classOf(1));
}

TEST(LayerFieldTypes, UnregisteredCodesRaiseWithTheCode) {
  // The codes cover both sides of the registered range and the gap at 21.
  for (int code : {0, 21, 24, -1}) {
    try {
      LayerFieldTypes().GetFieldType(code);
      // Reached only if nothing was thrown; without it a silent success would pass the test.
      ADD_FAILURE() << code;
    } catch (const EBaseException& e) {
      EXPECT_EQ(std::string(e.what()),
                "TLayerFieldTypes.GetFieldType: Неизвестный тип поля " + std::to_string(code));
      EXPECT_EQ(e.Sender(), "");
    }
  }
}

TEST(LayerFieldTypes, NumericCodes) {
  // The sweep runs past both ends of the codes. Being stored as an integer isn't enough to count
  // as numeric: 8 and 9 create a TIntegerField but are expected to give false, and so is the
  // currency code 23.
  for (int code = -1; code <= 25; ++code) {
    bool numeric = code == 1 || code == 2 || code == 4 || code == 6 || code == 7 || code == 15;
    EXPECT_EQ(TLayerFieldTypes::IsNumericFieldType(code), numeric) << code;
  }
}

TEST(LayerFieldTypes, RegisteringAgainReplacesTheObject) {
  // A local registry keeps the replacement away from the one the other tests fetch through
  // LayerFieldTypes().
  TLayerFieldTypes types;
  const TLayerFieldTypeBase* before = &types.GetFieldType(9);
  // The new object is built while the old one is still registered, so their addresses must differ.
  // The old pointer is only compared afterwards, never dereferenced.
  types.RegisterFieldType(9, std::make_unique<TLayerStringFieldType>());
  EXPECT_NE(&types.GetFieldType(9), before);
  // Replacing code 9 leaves the count at 22; registering the free code 21 below adds an entry.
  EXPECT_EQ(types.Codes().size(), 22u);
  types.RegisterFieldType(21, std::make_unique<TLayerStringFieldType>());
  EXPECT_TRUE(types.IsRegistered(21));
}

// Each code makes a field by name and from a description, a grid column, and takes a text.
TEST(LayerFieldTypes, EveryCodeCreatesFieldsColumnsAndTakesText) {
  // One row per registered code: the class expected from CreateField, the class expected from a
  // description, and a text that this type accepts. A new code needs its own row here as well as
  // an entry in the registry test.
  struct Case {
    int code;
    const char* byName;
    const char* fromDescription;
    const char* text;
  };
  const Case cases[] = {
      {1, "TIntegerField", "TIntegerField", "12"},
      {2, "TExpressionField", "TExpressionField", "1,5"},
      {3, "TLongStringField", "TLongStringField", "текст"},
      {4, "TExpressionField", "TExpressionField", "2"},
      {5, "TNewDateField", "TNewDateField", "01.02.2024"},
      {6, "TNamedClsField", "TNamedClsField", "101"},
      {7, "TIntegerField", "TIntegerField", "Да"},
      {8, "TIntegerField", "TIntegerField", "3"},
      {9, "TIntegerField", "TIntegerField", "4"},
      {10, "TLongStringField", "TLongStringField", "-15"},
      {11, "TDateTimeField", "TDateTimeField", "45000"},
      {12, "TLongStringField", "TLongStringField", "XIV-2"},
      {13, "TIntegerField", "TIntegerField", "5"},
      {14, "TIntegerField", "TIntegerField", "6"},
      {15, "TIntegerField", "TIntegerField", "7"},
      {16, "TBlobField", "TBlobField", "bytes"},
      {17, "TLongStringField", "TLongStringField", "длинный текст"},
      {18, "TIntegerField", "TIntegerField", "8"},
      {19, "TIntegerField", "TIntegerField", "9"},
      {20, "TLongStringField", "TLongStringField", "1.2.3"},
      {22, "TStrFormatedField", "TStrFormatedField", "АБ1"},
      {23, "TCurrField", "TCurrField", "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const auto& type = LayerFieldTypes().GetFieldType(c.code);
    auto byName = MakeRef<TStaticSet>();
    TField* f = type.CreateField(*byName, "F");
    EXPECT_STREQ(f->ClassName(), c.byName);
    // The set must find the very object that was returned, which shows the field was added to it
    // under the given name.
    EXPECT_EQ(byName->FindField("F"), f);

    OneField one(Field("Поле", c.code));
    EXPECT_STREQ(one.field->ClassName(), c.fromDescription);
    EXPECT_EQ(one.field->DisplayLabel(), "Поле caption");
    EXPECT_NO_THROW(type.AssignText(*one.field, c.text));
    // A type that ignored the text without raising would leave the new record's field null and be
    // caught here.
    EXPECT_FALSE(one.field->IsNull());

    // The columns are attached to the set, so the column can resolve its field by name; the next
    // check expects exactly the field made above.
    TGridColumns columns(one.set);
    TGridColumn& col = type.CreateGridColumn(columns, Field("Поле", c.code), nullptr);
    EXPECT_EQ(col.Field(), one.field);
    EXPECT_EQ(col.TitleCaption(), "Поле caption");
    // Calling rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(col.Name().rfind("cgLayerView", 0), 0u);
  }
}

// --- Fields from descriptions ---

TEST(LayerFieldTypes, MaskedStringStoresDigitsWithBlanksAsZeros) {
  auto d = Field("Код", 3);
  OneField plain(d);
  EXPECT_STREQ(plain.field->ClassName(), "TLongStringField");
  // Without a mask and a size in the description the field falls back to 255 characters.
  EXPECT_EQ(plain.field->Size(), 255);

  d.Mask = "999";
  d.FieldSize = 3;
  OneField masked(d);
  ASSERT_NE(dynamic_cast<TStrFormatedField*>(masked.field), nullptr);
  EXPECT_EQ(masked.field->EditMask(), "!999;0;0");
  EXPECT_EQ(masked.field->Size(), 3);
  // The blank in the middle position becomes a zero when typed: "1 2" is stored as "102".
  masked.field->SetText("1 2");
  EXPECT_EQ(masked.field->AsString(), "102");
  masked.field->SetAsString("1 2");  // a stored blank reads as zero
  EXPECT_EQ(masked.field->Text(), "102");
  // A null value shows as empty text; the zero filling isn't applied to it.
  masked.field->Clear();
  EXPECT_EQ(masked.field->Text(), "");
}

TEST(LayerFieldTypes, ClassifierFieldClassFollowsTheMaskLength) {
  auto d = Field("Код", 6);
  // The mask has 3 + 2 + 3 + 1 = 9 digit positions, which still fits the integer-based field
  // class.
  d.Mask = "999.99.999.9";
  d.ClsName = "ОКВЭД";
  OneField small(d);
  auto* named = dynamic_cast<Formatfields::TNamedClsField*>(small.field);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->ClsName(), "ОКВЭД");
  EXPECT_EQ(named->EditMask(), "999.99.999.9");
  // The dots are dropped and the digits joined: 100, 02, 003 and 4 give 100020034.
  LayerFieldTypes().GetFieldType(6).AssignText(*small.field, "100.02.003.4");
  EXPECT_EQ(small.field->AsInteger(), 100020034);
  // A short code without dots is taken as a plain number and isn't padded to the mask's nine
  // positions.
  LayerFieldTypes().GetFieldType(6).AssignText(*small.field, "77");
  EXPECT_EQ(small.field->AsInteger(), 77);

  // Eleven digits go beyond a 32-bit integer, and the field class changes to the float one.
  d.Mask = "999.99.999.99.9";  // eleven digits
  OneField large(d);
  EXPECT_NE(dynamic_cast<Formatfields::TFltFormatedField*>(large.field), nullptr);
}

TEST(LayerFieldTypes, ClassifierCodesTypedWithoutDotsAreCheckedAgainstTheMask) {
  auto d = Field("Код", 6);
  d.Mask = "999.99.999.9";  // nine positions
  OneField small(d);
  d.Mask = "999.99.999.99.9";  // eleven positions, a float field
  OneField large(d);
  // Each row names the field to write to, the typed text and the resulting value. Negative numbers
  // are never valid codes here, which leaves -1 free to mean refusal.
  struct Case {
    OneField* one;
    const char* text;
    int64_t value;  // -1: refused
  };
  const Case cases[] = {
      {&small, "77", 77},
      {&small, "123456789", 123456789},
      {&small, " 42 ", 42},
      {&small, "1234567890", -1},  // more digits than the mask has positions
      {&small, "12a", -1},
      {&small, "-5", -1},
      {&small, "1 2", -1},
      {&small, "100.02.003.4", 100020034},
      {&large, "12345678901", 12345678901},
      {&large, "123456789012", -1},
      {&large, "1x", -1},
  };
  const TLayerFieldTypeBase& type = LayerFieldTypes().GetFieldType(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TField& field = *c.one->field;
    // Starting from 5 makes it visible if a refused text still changes the field.
    field.SetAsInteger(5);
    if (c.value < 0) {
      EXPECT_THROW(type.AssignText(field, c.text), EClsMaskError);
      EXPECT_EQ(field.AsLargeInt(), 5) << "a refused code leaves the value";
      // The check has to hold on both routes, through the type object and through the field's own
      // SetText.
      EXPECT_THROW(field.SetText(c.text), EClsMaskError) << "typed into the field itself";
      continue;
    }
    type.AssignText(field, c.text);
    EXPECT_EQ(field.AsLargeInt(), c.value);
    // Reset so that SetText has to produce the value itself rather than find it left by
    // AssignText.
    field.SetAsInteger(5);
    field.SetText(c.text);
    EXPECT_EQ(field.AsLargeInt(), c.value);
  }
}

TEST(LayerFieldTypes, FlagTextsMapToOneAndZero) {
  OneField one(Field("Флаг", 7));
  const auto& flag = LayerFieldTypes().GetFieldType(7);
  // Besides the flag words, numeric text passes through unchanged, so "5" gives 5 and isn't
  // reduced to 1.
  const std::pair<const char*, int> cases[] = {{"Да", 1},    {"True", 1}, {"1", 1}, {"Нет", 0},
                                               {"False", 0}, {"0", 0},    {"5", 5}};
  for (auto [text, value] : cases) {
    // No case expects -7, so a text that was ignored can't pass by leaving the previous value.
    one.field->SetAsInteger(-7);
    flag.AssignText(*one.field, text);
    EXPECT_EQ(one.field->AsInteger(), value) << text;
  }
  EXPECT_ANY_THROW(flag.AssignText(*one.field, "да"));  // not a flag text: passed on, not a number
}

TEST(LayerFieldTypes, SumFormatsComeFromTheMask) {
  // Each mask yields three formats: display is the mask with a leading comma, edit is the mask
  // itself, and the last drops each "#" after the decimal point. So "0.00##" gives ",0.00##",
  // "0.00##" and "0.00", while "#.##" keeps its first "#" and ends as "#.". An empty mask acts
  // like "0.00".
  struct Case {
    const char* mask;
    const char* display;
    const char* edit;
    const char* further;
  };
  const Case cases[] = {{"0.00##", ",0.00##", "0.00##", "0.00"},
                        {"", ",0.00", "0.00", "0.00"},
                        {"#.##", ",#.##", "#.##", "#."},
                        {"0", ",0", "0", "0"}};
  for (const Case& c : cases) {
    auto d = Field("Сумма", 2);
    d.Mask = c.mask;
    d.DefaultValue = "1";
    OneField one(d);
    auto* sum = dynamic_cast<TExpressionField*>(one.field);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->DisplayFormat(), c.display) << c.mask;
    EXPECT_EQ(sum->EditFormat(), c.edit) << c.mask;
    EXPECT_EQ(sum->Mask(), c.further) << c.mask;
    EXPECT_EQ(sum->DefaultExpression(), "1");
  }
  auto byName = MakeRef<TStaticSet>();
  // A field created by name alone has no description to supply a default, and gets "0".
  EXPECT_EQ(LayerFieldTypes().GetFieldType(4).CreateField(*byName, "S")->DefaultExpression(), "0");
}

TEST(LayerFieldTypes, ValidCharacters) {
  // In the mask, \9 stands for all ten digits and a character without a backslash stands for
  // itself. Characters are listed once, in order of first appearance: the first \9 adds the
  // digits, then the dot follows, and the later \9 groups add nothing.
  EXPECT_EQ(TLayerMultiNumericFieldType::ValidCharsFromMask("\\9.\\9\\9"), "0123456789.");
  EXPECT_EQ(TLayerMultiNumericFieldType::ValidCharsFromMask("A"), "A");
  // Only \A contributes here; the blanks, the dash, the comma and the unknown \q add no
  // characters.
  EXPECT_EQ(TLayerMultiNumericFieldType::ValidCharsFromMask("\\A - ,\\q"),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  std::string cyr = TLayerMultiNumericFieldType::ValidCharsFromMask("\\а");
  // These are 32 letters; ё isn't among them.
  EXPECT_EQ(cyr, "абвгдежзийклмнопрстуфхцчшщъыьэюя");

  auto d = Field("Номер", 20);
  OneField empty(d);
  // With no mask the type uses its own default set, where the dot comes first; a set derived from
  // a mask follows the mask's order instead.
  EXPECT_EQ(empty.field->ValidChars(), ".0123456789");
  // The blanks around the mask must not become permitted characters.
  d.Mask = "  \\9.\\9  ";
  OneField masked(d);
  EXPECT_EQ(masked.field->ValidChars(), "0123456789.");

  OneField intToStr(Field("Ч", 10));
  EXPECT_EQ(intToStr.field->ValidChars(), "+-0123456789");
  OneField docNumber(Field("Н", 12));
  EXPECT_EQ(docNumber.field->ValidChars(), "+-0123456789CILVX");

  OneField cls(Field("К", 22));
  // One sample each from upper and lower case Latin, upper and lower case Cyrillic, and the
  // digits. They are searched as strings because a Cyrillic letter can take several bytes.
  for (const char* extra : {"D", "z", "З", "о", "0"})
    EXPECT_NE(cls.field->ValidChars().find(extra), std::string::npos) << extra;
}

TEST(LayerFieldTypes, StringClassifierStoresWithoutLiterals) {
  auto d = Field("К", 22);
  d.Mask = "99.99";
  OneField one(d);
  // The 0 after the semicolon tells the edit mask to leave literals out of the stored text, which
  // is why "12.34" is stored as "1234".
  EXPECT_EQ(one.field->EditMask(), "!99.99;0");
  LayerFieldTypes().GetFieldType(22).AssignText(*one.field, "12.34");
  EXPECT_EQ(one.field->AsString(), "1234");
}

TEST(LayerFieldTypes, DatesAndTheirCheckMode) {
  auto d = Field("Дата", 5);
  d.ValidateValues = 1;
  OneField one(d);
  auto* date = dynamic_cast<Formatfields::TNewDateField*>(one.field);
  ASSERT_NE(date, nullptr);
  // The check mode isn't a copy of the setting: ValidateValues 1 becomes mode 2, and 0 stays 0.
  EXPECT_EQ(date->CheckMode(), 2);
  LayerFieldTypes().GetFieldType(5).AssignText(*one.field, "5.1.2024");
  // Dates are held as year * 10000 + month * 100 + day, so 5.1.2024 becomes 20240000 + 100 + 5 =
  // 20240105.
  EXPECT_EQ(one.field->AsInteger(), 20240105);
  for (const char* separator : {".", "-", "/"}) {
    EXPECT_THROW(LayerFieldTypes().GetFieldType(5).AssignText(*one.field, separator), EDateError)
        << separator << " alone is no date";
    // A refused text must leave the earlier date in place.
    EXPECT_EQ(one.field->AsInteger(), 20240105);
  }
  // Unlike a lone separator, a mask that was never filled in is accepted and replaces the earlier
  // date with 0.
  LayerFieldTypes().GetFieldType(5).AssignText(*one.field, "__.__.____");
  EXPECT_EQ(one.field->AsInteger(), 0) << "an empty masked edit is no date given";
  d.ValidateValues = 0;
  OneField unchecked(d);
  EXPECT_EQ(dynamic_cast<Formatfields::TNewDateField*>(unchecked.field)->CheckMode(), 0);
}

TEST(LayerFieldTypes, CommonInitAndSystemRolesAreReadOnly) {
  // Roles 0 and -1 make the field read-only even though the column flag is off, while role 2
  // becomes read-only only through that flag. Required is independent of this: role -1 is both
  // required and read-only.
  struct Case {
    int role;
    bool readOnlyColumn;
    int required;
    bool readOnly;
  };
  const Case cases[] = {{0, false, 0, true},
                        {-1, false, 1, true},
                        {1, false, 1, false},
                        {2, true, 0, true},
                        {4, false, 0, false}};
  for (const Case& c : cases) {
    auto d = Field("П", 1);
    d.FieldRole = c.role;
    d.ReadOnly = c.readOnlyColumn;
    d.Required = c.required;
    d.Mask = "999";
    OneField one(d);
    EXPECT_EQ(one.field->ReadOnly(), c.readOnly) << c.role;
    EXPECT_EQ(one.field->Required(), c.required != 0) << c.role;
    EXPECT_EQ(one.field->EditMask(), "999");
  }
}

// --- Grid columns ---

TEST(LayerFieldTypes, CommonColumnSettings) {
  // One row holds the description settings that affect a column, followed by the expected result.
  // Several settings overlap, so a change to one rule can show up in rows named after another.
  struct Case {
    const char* what;
    int type;
    int role;
    bool readOnly;
    bool readOnlyField;
    bool hidden;
    int width;
    int size;
    const char* aggregate;
    uint32_t options;
    uint32_t titleOptions;
    uint32_t editStyle;
    bool columnReadOnly;
    TGridFooterKind footer;
    int expectedWidth;
  };
  const uint32_t title = gtoSortable | gtoFilterable | gtoWordWrap;
  // ReadOnly and role 3 both remove gcoEditing, while ReadOnlyField keeps it and makes the column
  // read-only. Roles 1, 2 and 4 get gtoKey; 3 and 5 don't. Totals ignore case and surrounding
  // blanks, and an unknown name or a sum over strings gives no footer. A negative width becomes 0.
  // Strings get the ellipsis button from size 255, not at 254. Type 13 is hidden even without the
  // Hidden setting, and a read-only date loses its pick list and calendar.
  const Case cases[] = {
      {"editable measure", 1, 2, false, false, false, 80, 0, " Sum ", gcoEditing | gcoShowTips,
       title | gtoKey, 0, false, TGridFooterKind::Sum, 80},
      {"read-only column", 1, 5, true, true, false, 0, 0, "", gcoShowTips, title, 0, true,
       TGridFooterKind::None, 0},
      {"role 3", 2, 3, false, false, false, 0, 0, "avg", gcoShowTips, title, 0, false,
       TGridFooterKind::Avg, 0},
      {"hidden, count", 7, 4, false, true, true, -5, 0, "count",
       gcoEditing | gcoShowTips | gcoHidden, title | gtoKey, gesCheckBox, true,
       TGridFooterKind::Count, 0},
      {"long text", 3, 1, false, false, false, 0, 255, "sum", gcoEditing | gcoShowTips,
       title | gtoKey, gesEllipsis, false, TGridFooterKind::None, 0},
      {"short text", 3, 1, false, false, false, 0, 254, "", gcoEditing | gcoShowTips,
       title | gtoKey, 0, false, TGridFooterKind::None, 0},
      {"money min/max", 23, 2, false, false, false, 0, 0, "MAX", gcoEditing | gcoShowTips,
       title | gtoKey, 0, false, TGridFooterKind::Max, 0},
      {"unknown total", 4, 2, false, false, false, 0, 0, "median", gcoEditing | gcoShowTips,
       title | gtoKey, 0, false, TGridFooterKind::None, 0},
      {"reference", 13, 5, false, false, false, 0, 0, "", gcoEditing | gcoShowTips | gcoHidden,
       title, 0, false, TGridFooterKind::None, 0},
      {"blob", 16, 5, false, false, false, 0, 0, "", gcoEditing | gcoShowTips, title, gesEllipsis,
       true, TGridFooterKind::None, 0},
      {"date", 5, 5, false, false, false, 0, 0, "", gcoEditing | gcoShowTips, title,
       gesPickList | gesCalendar, false, TGridFooterKind::None, 0},
      {"read-only date", 5, 5, false, true, false, 0, 0, "", gcoEditing | gcoShowTips, title, 0,
       true, TGridFooterKind::None, 0},
      {"multi number", 20, 5, false, false, false, 0, 0, "", gcoEditing | gcoShowTips, title,
       gesEllipsis, false, TGridFooterKind::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Field("Поле", c.type);
    d.FieldRole = c.role;
    d.ReadOnly = c.readOnly;
    d.ReadOnlyField = c.readOnlyField;
    d.Hidden = c.hidden;
    d.Width = c.width;
    d.FieldSize = c.size;
    d.AggregateFunc = c.aggregate;
    // No set is attached, so each expected value must come from the description alone.
    TGridColumns columns;
    TGridColumn& col = LayerFieldTypes().GetFieldType(c.type).CreateGridColumn(columns, d, nullptr);
    EXPECT_EQ(col.Options(), c.options);
    EXPECT_EQ(col.TitleOptions(), c.titleOptions);
    EXPECT_EQ(col.EditStyle(), c.editStyle);
    EXPECT_EQ(col.ReadOnly(), c.columnReadOnly);
    EXPECT_EQ(col.FooterKind(), c.footer);
    EXPECT_EQ(col.Width(), c.expectedWidth);
  }
}

TEST(LayerFieldTypes, ColumnNamesAreUniqueAndDerivedFromTheFieldName) {
  TGridColumns columns;
  const auto& type = LayerFieldTypes().GetFieldType(1);
  TGridColumn& a = type.CreateGridColumn(columns, Field("Сумма", 1), nullptr);
  // The two names differ only in letter case, so a name derived without regard to case would
  // collide without a further distinction.
  TGridColumn& b = type.CreateGridColumn(columns, Field("сумма", 1), nullptr);
  EXPECT_EQ(a.Name().rfind("cgLayerView", 0), 0u);
  EXPECT_NE(a.Name(), b.Name());
}

TEST(LayerFieldTypes, FlagColumnTogglesAndShowsДаНет) {
  auto d = Field("Флаг", 7);
  OneField one(d);
  // Ends the insert state left by OneField, so the first Toggle has to start editing by itself.
  one.set->Post();
  TGridColumns columns(one.set);
  TGridColumn& col = LayerFieldTypes().GetFieldType(7).CreateGridColumn(columns, d, nullptr);
  // The column is read-only although the description isn't: typing is barred, yet Toggle still
  // changes the value.
  EXPECT_TRUE(col.ReadOnly());
  // A field that was never set shows neither word, so null stays distinct from "Нет".
  EXPECT_EQ(col.DisplayText(), "");
  EXPECT_FALSE(col.Checked());
  ASSERT_TRUE(col.Toggle());  // browsing set goes into edit state
  EXPECT_EQ(one.set->State(), dsEdit);
  EXPECT_EQ(one.field->AsInteger(), 1);
  EXPECT_TRUE(col.Checked());
  EXPECT_EQ(col.DisplayText(), "Да");
  one.set->Post();
  ASSERT_TRUE(col.Toggle());
  EXPECT_EQ(one.field->AsInteger(), 0);
  EXPECT_EQ(col.DisplayText(), "Нет");
  // Starting from 1, a plain toggle would give 0, so the null below can only come from the pressed
  // Ctrl key.
  one.field->SetAsInteger(1);

  auto keys = MakeRef<THeadlessKeyState>();
  keys->PressKey(vkControl);
  // Puts the prepared key state in force for the rest of the test; Toggle sees Ctrl as pressed
  // while this object exists.
  TKeyStateScope scope(keys);
  ASSERT_TRUE(col.Toggle());  // Ctrl on a field that may be empty clears it
  EXPECT_TRUE(one.field->IsNull());
  one.field->SetAsInteger(2);
  EXPECT_FALSE(col.Checked());  // only 1 ticks the box
  // Text and tick follow different rules: 2 reads as "Да" but leaves the box unticked.
  EXPECT_EQ(col.DisplayText(), "Да");
}

TEST(LayerFieldTypes, RequiredFlagIsNotClearedByCtrlAndReadOnlyFlagHasNoToggle) {
  auto d = Field("Флаг", 7);
  d.Required = 1;
  OneField one(d);
  one.field->SetAsInteger(1);
  TGridColumns columns(one.set);
  TGridColumn& col = LayerFieldTypes().GetFieldType(7).CreateGridColumn(columns, d, nullptr);
  auto keys = MakeRef<THeadlessKeyState>();
  keys->PressKey(vkControl);
  TKeyStateScope scope(keys);
  // With Required set, Ctrl has no clearing effect and the toggle goes from 1 to 0 as usual.
  ASSERT_TRUE(col.Toggle());
  EXPECT_EQ(one.field->AsInteger(), 0);

  d.ReadOnlyField = true;
  // A second column over the same field, built from the changed description. Its Toggle reports
  // false and leaves the 0 written through the first column.
  TGridColumn& locked = LayerFieldTypes().GetFieldType(7).CreateGridColumn(columns, d, nullptr);
  EXPECT_FALSE(locked.Toggle());
  EXPECT_EQ(one.field->AsInteger(), 0);
}

TEST(LayerFieldTypes, EnumColumnOffersTheBlankEntryWhenNotRequired) {
  TestEnums enums;
  enums.values[4] = {{1, "Первый"}, {2, "Второй"}, {5, "Пятый"}};
  auto d = Field("Вид", 8);
  d.EnumRef = 4;
  OneField one(d);
  TGridColumns columns(one.set);
  TGridColumn& col = LayerFieldTypes().GetFieldType(8).CreateGridColumn(columns, d, &enums);
  ASSERT_EQ(col.PickList().size(), 4u);
  EXPECT_EQ(col.PickList()[0].Text, " ");
  // The blank entry carries -1 as its value, yet picking it stores null, not -1.
  EXPECT_EQ(col.PickList()[0].Value.AsInt64(), -1);
  EXPECT_EQ(col.EditStyle(), uint32_t(gesPickList));
  EXPECT_TRUE(col.ReadOnly());

  // Indexes count the blank entry: 0 is blank, 1 and 2 are the first two values, and 3 is the one
  // with value 5.
  col.Pick(3);
  EXPECT_EQ(one.field->AsInteger(), 5);
  EXPECT_EQ(col.DisplayText(), "Пятый");
  // Back to browsing, so that picking the blank entry has to put the set into edit state itself.
  one.set->Post();
  col.Pick(0);  // the blank entry clears the field
  EXPECT_EQ(one.set->State(), dsEdit);
  EXPECT_TRUE(one.field->IsNull());
  EXPECT_EQ(col.DisplayText(), "");
  one.field->SetAsInteger(3);  // a value the enumeration lacks shows nothing
  EXPECT_EQ(col.DisplayText(), "");

  d.Required = 1;
  TGridColumn& required = LayerFieldTypes().GetFieldType(8).CreateGridColumn(columns, d, &enums);
  // Without the blank entry each value moves up one place, so index 0 is now a real value.
  ASSERT_EQ(required.PickList().size(), 3u);
  EXPECT_EQ(required.PickList()[0].Text, "Первый");
}

TEST(LayerFieldTypes, MultiEnumColumnUsesOneBitPerValue) {
  TestEnums enums;
  // Thirty-two values fill each bit of a 32-bit integer, with the last one landing on the sign
  // bit.
  for (int i = 0; i < 32; ++i) enums.values[7].push_back({i + 1, "З" + std::to_string(i)});
  auto d = Field("Набор", 18);
  d.EnumRef = 7;
  OneField one(d);
  TGridColumns columns(one.set);
  TGridColumn& col = LayerFieldTypes().GetFieldType(18).CreateGridColumn(columns, d, &enums);
  EXPECT_EQ(col.EditStyle(), uint32_t(gesPickList | gesMultiSelect));
  // No blank entry is added here even though the field isn't required; an empty choice is
  // expressed by unticking items.
  ASSERT_EQ(col.PickList().size(), 32u);
  EXPECT_EQ(col.DisplayText(), "");
  EXPECT_TRUE(col.ChooseItem(0, true));
  EXPECT_TRUE(col.ChooseItem(2, true));
  // Item 0 sets bit 0 and item 2 sets bit 2, so the field holds 1 + 4 = 5. Unticking item 0 below
  // removes only its bit and leaves 4.
  EXPECT_EQ(one.field->AsInteger(), 5);
  EXPECT_EQ(col.DisplayText(), "З0; З2");
  EXPECT_TRUE(col.ChooseItem(0, false));
  EXPECT_EQ(one.field->AsInteger(), 4);
  // The call reports success for the last item too, but the checks below show that it's neither
  // chosen nor displayed, while item 2 keeps its bit.
  EXPECT_TRUE(col.ChooseItem(31, true));
  EXPECT_FALSE(col.ItemChosen(31));  // the sign bit never shows as chosen
  EXPECT_TRUE(col.ItemChosen(2));
  EXPECT_EQ(col.DisplayText(), "З2");
}

}  // namespace
