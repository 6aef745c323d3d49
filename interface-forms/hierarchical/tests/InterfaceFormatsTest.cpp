// The data-set and grid XML of configured interfaces: what is written reads back the same, the
// attribute rules of the descriptions, and the refusals with the line of the fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interface-forms/hierarchical/InterfaceFormats.h"
#include "platform/dataset/FormatFields.h"

using namespace Interfaceformats;
using testing::HasSubstr;

namespace {

// Parses into a document the caller made and holds, so a test can go on reading the returned
// element in the same body.
TXmlElement Root(const Ref<TXmlDocument>& document, const std::string& text) {
  document->LoadXml(text);
  return document->DocumentElement();
}

// Gives single fields a property the others lack (a label on NAME, the required mark on AMOUNT,
// invisibility on MOMENT, a mask on KBK), so an attribute that is lost or put on the wrong field
// shows up when source and copy are compared field by field.
Ref<TStaticSet> TableOfEveryType() {
  Ref<TStaticSet> set(new TStaticSet());
  set->CreateField("ID", ftInteger);
  set->CreateField("NAME", ftString, 40)->SetDisplayLabel("Имя");
  set->CreateField("SMALL", ftSmallint);
  set->CreateField("BIG", ftLargeint);
  set->CreateField("FLAG", ftBoolean);
  set->CreateField("AMOUNT", ftFloat)->SetRequired(true);
  set->CreateField("MONEY", ftCurrency);
  set->CreateField("DAY", ftDate);
  set->CreateField("MOMENT", ftDateTime)->SetVisible(false);
  set->CreateField("NOTE", ftMemo);
  // CreateField takes a type and could not make this class, so the field is built by hand and
  // added. The reader has to restore the class itself, not just its data type.
  Ref<Formatfields::TNamedClsField> cls(new Formatfields::TNamedClsField("KBK"));
  cls->SetClsName("КБК");
  set->AddField(cls)->SetEditMask("000.00");
  set->OpenEmpty();
  set->Append();
  set->FieldByName("ID")->SetAsInteger(1);
  // The apostrophe, ampersand, angle brackets and double quotes have a meaning in XML, so the
  // value survives only if the writer escapes them.
  set->FieldByName("NAME")->SetAsString("O'Neil & <Ко> \"кавычки\"");
  set->FieldByName("SMALL")->SetAsInteger(-7);
  // This is 2^53 + 1, the first whole number a double cannot hold: a detour through a double would
  // turn it into 9007199254740992.
  set->FieldByName("BIG")->SetAsLargeInt(9007199254740993LL);
  set->FieldByName("FLAG")->SetAsBoolean(true);
  // The sum is 0.30000000000000004 as a double, so it needs 17 significant digits in the text; a
  // shorter form would read back as 0.3.
  set->FieldByName("AMOUNT")->SetAsFloat(0.1 + 0.2);
  set->FieldByName("MONEY")->SetAsFloat(1234.5678);
  set->FieldByName("DAY")->SetAsDateTime(EncodeDate(2026, 2, 28));
  set->FieldByName("MOMENT")->SetAsDateTime(EncodeDateTime(1999, 12, 31, 23, 59, 58));
  // Row values are attributes, and an XML parser turns a raw line break in an attribute into a
  // blank. The break comes back only if it is written as a character reference.
  set->FieldByName("NOTE")->SetAsString("строка 1\nстрока 2");
  set->FieldByName("KBK")->SetAsInteger(12345);
  set->Post();
  set->Append();  // a row of nulls but its ID
  set->FieldByName("ID")->SetAsInteger(2);
  // AMOUNT is marked required and is null in this row, so the fixture relies on Post accepting
  // that.
  set->Post();
  return set;
}

TEST(InterfaceFormatsTest, ADataSetWithRowsReadsBackItsFieldsAndValues) {
  Ref<TStaticSet> source = TableOfEveryType();
  const std::string text = DataSetToXmlText(*source, true);
  Ref<TStaticSet> copy(new TStaticSet());
  DataSetFromXmlText(text, *copy);
  // Stops the test on a mismatch, because the loop below uses one index for the fields of both
  // sets.
  ASSERT_EQ(copy->FieldCount(), source->FieldCount());
  for (int i = 0; i < source->FieldCount(); ++i) {
    TField* a = source->Fields(i);
    TField* b = copy->Fields(i);
    SCOPED_TRACE(a->FieldName());
    EXPECT_EQ(b->FieldName(), a->FieldName());
    EXPECT_EQ(b->DataType(), a->DataType());
    EXPECT_EQ(b->DisplayLabel(), a->DisplayLabel());
    EXPECT_EQ(b->Required(), a->Required());
    EXPECT_EQ(b->Visible(), a->Visible());
    EXPECT_EQ(b->EditMask(), a->EditMask());
    // Compares the characters of the two names, not their pointers. This tells KBK apart from a
    // plain field that has the same data type.
    EXPECT_STREQ(b->ClassName(), a->ClassName());
  }
  // The loop above leaves sizes out; 40 is the size NAME was created with.
  EXPECT_EQ(copy->FieldByName("NAME")->Size(), 40);
  EXPECT_EQ(dynamic_cast<Formatfields::TNamedClsField*>(copy->FieldByName("KBK"))->ClsName(),
            "КБК");
  ASSERT_EQ(copy->RecordCount(), 2);
  // Appending moved the source and reading may have left the copy on any row, so both go to the
  // first one before they are walked in step.
  source->First();
  copy->First();
  for (int row = 0; row < 2; ++row, source->Next(), copy->Next())
    for (int i = 0; i < source->FieldCount(); ++i) {
      SCOPED_TRACE(source->Fields(i)->FieldName() + " row " + std::to_string(row));
      // Nullness is compared apart from the value, so the nulls of the second row may not come
      // back as empty text or zero.
      EXPECT_EQ(copy->Fields(i)->IsNull(), source->Fields(i)->IsNull());
      EXPECT_EQ(VarCompare(copy->Fields(i)->Value(), source->Fields(i)->Value()), 0)
          << copy->Fields(i)->AsString() << " / " << source->Fields(i)->AsString();
    }
  // The same text again: the writer is stable.
  EXPECT_EQ(DataSetToXmlText(*copy, true), text);
}

TEST(InterfaceFormatsTest, TheFieldsAloneLeaveTheSetClosedAndReplaceFieldsOfTheSameName) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  // There is no Rows element, so the reader just defines fields. The type names "integer" and
  // "String" differ in letter case from those of other tests and are still recognised.
  TXmlElement root = Root(document,
                          "<DataSet><Fields><Field Name='ID' Type='integer'/>"
                          "<Field Name='NAME' Type='String' Size='12a'/></Fields></DataSet>");
  Ref<TStaticSet> set(new TStaticSet());
  // An integer field that the description also names: it is replaced, which gives two fields and
  // not three, with NAME now a string.
  set->CreateField("NAME", ftInteger);
  ReadDataSetXml(root, *set);
  EXPECT_FALSE(set->Active());
  ASSERT_EQ(set->FieldCount(), 2);
  EXPECT_EQ(set->FieldByName("NAME")->DataType(), ftString);
  EXPECT_EQ(set->FieldByName("NAME")->Size(), 20);  // "12a" is no number: the default size
  // Without a label attribute the label is the field's name.
  EXPECT_EQ(set->FieldByName("ID")->DisplayLabel(), "ID");
}

TEST(InterfaceFormatsTest, FaultsNameTheirLine) {
  struct Case {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"<DataSet>\n<Fields>\n<Field Name='A' Type='Blob'/></Fields></DataSet>",
       "Неизвестный тип поля \"Blob\" поля \"A\" (строка 3)"},
      {"<DataSet><Fields>\n<Field Type='Integer'/></Fields></DataSet>",
       "Поле без имени в описании набора данных (строка 2)"},
      {"<DataSet><Fields><Field Name='A' Type='Integer'/></Fields>\n<Rows>\n\n<Row A='1x'/>"
       "</Rows></DataSet>",
       "Значение \"1x\" не подходит полю \"A\" (строка 4)"},
      {"<DataSet><Fields><Field Name='D' Type='Date'/></Fields><Rows><Row D='2026-02-30'/>"
       "</Rows></DataSet>",
       "Значение \"2026-02-30\" не подходит полю \"D\" (строка 1)"},
  };
  // The last case has a well-formed date that no calendar has: 30 February is refused, not carried
  // over into March.
  for (const Case& c : cases) {
    Ref<TStaticSet> set(new TStaticSet());
    try {
      DataSetFromXmlText(c.Text, *set);
      // Reached when nothing was thrown. It is not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.Text;
    } catch (const EInterfaceFormatError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
  Ref<TStaticSet> set(new TStaticSet());
  try {
    DataSetFromXmlText("<DataSet>\n<Fields>\n</DataSet>", *set);
    ADD_FAILURE();
  } catch (const EXmlParseError& e) {
    EXPECT_EQ(e.Line(), 3);
  }
}

TEST(InterfaceFormatsTest, AttributeRules) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  TXmlElement e = Root(document,
                       "<E W1='12a' W2='-5' W3='+7' W4='' W5=' 3' W6='0x10' B1='TRUE' B2='yes' "
                       "B3='true' B4='' T=''><Child>text</Child></E>");
  // The whole text has to be a decimal number with an optional sign. "-5" and "+7" are read;
  // "12a", an empty text, a leading blank and "0x10" give the default 100, not a usable part such
  // as 12 or 3.
  EXPECT_EQ(AttrInt(e, "W1", 100), 100);
  EXPECT_EQ(AttrInt(e, "W2", 100), -5);
  EXPECT_EQ(AttrInt(e, "W3", 100), 7);
  EXPECT_EQ(AttrInt(e, "W4", 100), 100);
  EXPECT_EQ(AttrInt(e, "W5", 100), 100);
  EXPECT_EQ(AttrInt(e, "W6", 100), 100);
  EXPECT_EQ(AttrInt(e, "Missing", 100), 100);
  // For an attribute that is present the default passed is the opposite of the answer expected, so
  // a wrongly returned default would show. "TRUE" and "true" mean true; "yes" and an empty text
  // mean false even with a default of true. The default serves a missing attribute.
  EXPECT_TRUE(AttrBool(e, "B1", false));
  EXPECT_FALSE(AttrBool(e, "B2", true));
  EXPECT_TRUE(AttrBool(e, "B3", false));
  EXPECT_FALSE(AttrBool(e, "B4", true));
  EXPECT_TRUE(AttrBool(e, "Missing", true));
  // An empty text attribute stays empty and does not fall back to the default, unlike an empty
  // number such as W4 above.
  EXPECT_EQ(AttrText(e, "T", "d"), "");
  EXPECT_EQ(AttrText(e, "Missing", "d"), "d");
  // The child is found although its tag is written "Child". A missing child gives an empty text,
  // the same answer as an empty one.
  EXPECT_EQ(ChildText(e, "child"), "text");
  EXPECT_EQ(ChildText(e, "Other"), "");
}

TEST(InterfaceFormatsTest, AGridReadsBackItsParametersAndColumns) {
  Ref<TGridColumns> columns(new TGridColumns());
  TGridColumn& name = columns->Add();
  name.SetFieldName("NAME");
  name.SetTitleCaption("Наименование");
  name.SetWidth(200);
  name.SetReadOnly(true);
  name.SetEditStyle(gesPickList);
  name.SetOptions(gcoEditing | gcoShowTips | gcoNoCopy);
  name.SetAlignment(gaCenter);
  // One item without a value and one with "1": the XML has to keep a missing value apart from a
  // present one.
  name.PickList().push_back({"Очистить", Variant()});
  name.PickList().push_back({"Один", Variant("1")});
  // Sets just a name and visibility, so the settings left at their defaults have to survive the
  // round trip as well.
  TGridColumn& id = columns->Add();
  id.SetFieldName("ID");
  id.SetVisible(false);
  TGridXmlParams params;
  params.HasOptions = true;
  params.Options = 0x1234;
  params.KeyFields = "[ID]";
  params.PlaneView = true;

  Ref<TXmlDocument> document = TXmlDocument::Create();
  // WriteGridXml fills an element it is given, so the root has to exist first.
  document->SetDocumentElement(document->CreateElement("Grid"));
  TXmlElement root = document->DocumentElement();
  WriteGridXml(*columns, params, root);

  Ref<TXmlDocument> again = TXmlDocument::Create();
  // Goes through the text instead of reading the element tree directly, so escaping and parsing
  // take part.
  again->LoadXml(document->Xml());
  Ref<TGridColumns> read(new TGridColumns());
  TGridXmlParams readParams;
  ReadGridXml(again->DocumentElement(), *read, "cgCaption", readParams);
  EXPECT_TRUE(readParams.HasOptions);
  EXPECT_EQ(readParams.Options, 0x1234);
  EXPECT_EQ(readParams.KeyFields, "[ID]");
  EXPECT_TRUE(readParams.PlaneView);
  ASSERT_EQ(read->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const TGridColumn& a = columns->Items(i);
    const TGridColumn& b = read->Items(i);
    SCOPED_TRACE(a.FieldName());
    EXPECT_EQ(b.FieldName(), a.FieldName());
    // The reader builds a column's name from the prefix passed to it and the field name, here
    // "cgCaptionNAME" and "cgCaptionID".
    EXPECT_EQ(b.Name(), "cgCaption" + a.FieldName());
    EXPECT_EQ(b.TitleCaption(), a.TitleCaption());
    EXPECT_EQ(b.Width(), a.Width());
    EXPECT_EQ(b.ReadOnly(), a.ReadOnly());
    EXPECT_EQ(b.Visible(), a.Visible());
    EXPECT_EQ(b.EditStyle(), a.EditStyle());
    EXPECT_EQ(b.Options(), a.Options());
    EXPECT_EQ(b.Alignment(), a.Alignment());
    ASSERT_EQ(b.PickList().size(), a.PickList().size());
    for (size_t k = 0; k < a.PickList().size(); ++k) {
      EXPECT_EQ(b.PickList()[k].Text, a.PickList()[k].Text);
      // Compares whether a value is there, not what it is; the text "1" is checked after the
      // loops.
      EXPECT_EQ(b.PickList()[k].Value.IsClear(), a.PickList()[k].Value.IsClear());
    }
  }
  EXPECT_EQ(read->Items(0).PickList()[1].Value.AsString(), "1");
}

}  // namespace
