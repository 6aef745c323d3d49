#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/Text.h"
#include "platform/dataset/DataGeneration.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/StaticSet.h"

namespace {

// Rows (ID, Group, Name, Weight); a null is std::nullopt-free: Group 0 stands for null.
struct Item {
  int Id;
  int Group;  // 0 = null
  const char* Name;
  double Weight;
};

const Item kItems[] = {
    {1, 2, "Платформа.Слои", 1.5}, {2, 1, "beta", 2.0},  {3, 2, "alpha", 0.5},
    {4, 0, "Gamma", 3.0},          {5, 1, "Alpha", 2.0}, {6, 2, "delta", 1.0},
};

Ref<TStaticSet> MakeItems() {
  auto set = MakeRef<TStaticSet>();
  set->SetName("Items");
  set->CreateField("ID", ftInteger);
  set->CreateField("Группа", ftInteger);
  set->CreateField("Name", ftString, 40);
  set->CreateField("Weight", ftFloat);
  set->Open();
  for (const Item& it : kItems) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(it.Id);
    if (it.Group) set->FieldByName("Группа")->SetAsInteger(it.Group);
    set->FieldByName("Name")->SetAsString(it.Name);
    set->FieldByName("Weight")->SetAsFloat(it.Weight);
    set->Post();
  }
  set->First();
  return set;
}

std::vector<int> Ids(TStaticSet& set) {
  std::vector<int> ids;
  TRecordHandle keep = set.GetBookmark();
  for (set.First(); !set.Eof(); set.Next()) ids.push_back(set.FieldByName("ID")->AsInteger());
  if (keep && set.BookmarkValid(keep)) set.GotoBookmark(keep);
  return ids;
}

int CurrentId(TStaticSet& set) {
  return set.FieldByName("ID")->AsInteger();
}

// --- Fields ---

TEST(StaticSetFields, LookupIsCaseInsensitiveAndUnknownNamesRaiseByName) {
  auto set = MakeItems();
  EXPECT_EQ(set->FieldByName("id"), set->FieldByName("ID"));
  EXPECT_EQ(set->FieldByName("ГРУППА")->FieldName(), "Группа");
  EXPECT_EQ(set->FindField("Нет"), nullptr);
  try {
    set->FieldByName("Нет");
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Поле \"Нет\" не найдено");
    EXPECT_EQ(e.Sender(), "Items");
  }
}

TEST(StaticSetFields, DefinitionsChangeOnlyWhileClosed) {
  auto set = MakeItems();
  EXPECT_THROW(set->CreateField("X", ftInteger), EDataSetError);
  set->Close();
  EXPECT_THROW(set->CreateField("id", ftInteger), EDataSetError) << "duplicate name";
  set->CreateField("X", ftInteger);
  set->Open();
  EXPECT_EQ(set->FieldCount(), 5);
  EXPECT_EQ(set->RecordCount(), 0) << "closing drops the rows";
}

// A field added to an open set joins its records as they lie: each keeps its buffer and values
// and holds the new field null, for layouts on either side of a byte of the null bitmap; the new
// field is then written, sorted by, edited and cancelled like any other. A layout of 64 columns,
// a second field added so, edits or changes waiting refuse, changing nothing.
TEST(StaticSetFields, AFieldAddedToAnOpenSetKeepsItsRecords) {
  for (const int width : {1, 3, 7, 8, 9, 15, 16, 63}) {
    SCOPED_TRACE("fields: " + std::to_string(width));
    auto set = MakeRef<TStaticSet>();
    for (int f = 0; f < width; ++f)
      set->CreateField("F" + std::to_string(f), f % 2 ? ftString : ftInteger, 20);
    set->Open();
    for (int r = 0; r < 300; ++r) {
      set->Append();
      for (int f = 0; f < width; ++f)
        if ((r + f) % 4)  // a few nulls among the values
          set->Fields(f)->SetAsString(std::to_string(r * 100 + f));
      set->Post();
    }
    set->SetCachedUpdates(true);  // as a layer's set keeps its changes
    const std::vector<TRecordBuffer> records = set->Relation().Records();
    ASSERT_TRUE(set->AddFieldInPlace(CreateFieldOfType("Имя", ftString, 64)));
    EXPECT_EQ(set->Relation().Records(), records);
    EXPECT_EQ(set->FieldCount(), width + 1);
    TField* name = set->FieldByName("имя");
    int r = 0;
    for (set->First(); !set->Eof(); set->Next(), ++r) {
      EXPECT_TRUE(name->IsNull());
      for (int f = 0; f < width; ++f)
        ASSERT_EQ(set->Fields(f)->AsString(), (r + f) % 4 ? std::to_string(r * 100 + f) : "");
    }
    // Written into the rows as they lie (texts longer than a slot holds), then sorted by.
    TSector* slot = name->Sector();
    int k = 0;
    for (TRecordBuffer record : set->Relation().Records()) {
      char number[8];
      std::snprintf(number, sizeof number, "%03d", (k++ * 7919) % 300);
      slot->SetBufString(record, std::string("имя ") + number + " и ещё немного текста");
    }
    set->SetIndexFieldNames("Имя");
    std::string previous;
    int sorted = 0;
    for (set->First(); !set->Eof(); set->Next(), ++sorted) {
      EXPECT_LT(previous, name->AsString());
      previous = name->AsString();
    }
    EXPECT_EQ(sorted, 300);
    set->SetIndexFieldNames("");
    r = 0;
    for (set->First(); !set->Eof(); set->Next(), ++r)
      for (int f = 0; f < width; ++f)
        ASSERT_EQ(set->Fields(f)->AsString(), (r + f) % 4 ? std::to_string(r * 100 + f) : "");
    // An edit of the new field is kept in the change log and cancelled back.
    set->First();
    const std::string first = name->AsString();
    set->Edit();
    name->SetAsString("правка");
    set->Post();
    EXPECT_TRUE(set->UpdatesPending());
    set->CancelUpdates();
    set->First();
    EXPECT_EQ(name->AsString(), first);
    // One column was the records' to spare: the next one needs the set closed.
    EXPECT_FALSE(set->AddFieldInPlace(CreateFieldOfType("Ещё", ftInteger)));
    EXPECT_EQ(set->FieldCount(), width + 1);
    EXPECT_FALSE(set->FindField("Ещё"));
    // Closed and opened again, the set has a layout of its own with all its fields.
    set->Close();
    set->Open();
    set->Append();
    name->SetAsString("новая");
    set->Post();
    EXPECT_EQ(name->AsString(), "новая");
  }
}

TEST(StaticSetFields, AFieldIsNotAddedToAnOpenSetThatCannotTakeItInPlace) {
  auto wide = MakeRef<TStaticSet>();
  for (int f = 0; f < 64; ++f) wide->CreateField("F" + std::to_string(f), ftInteger);
  wide->Open();
  wide->Append();
  wide->Post();
  EXPECT_FALSE(wide->AddFieldInPlace(CreateFieldOfType("Имя", ftString, 64)));
  EXPECT_EQ(wide->FieldCount(), 64);

  auto set = MakeItems();
  set->SetCachedUpdates(true);
  set->Edit();
  EXPECT_FALSE(set->AddFieldInPlace(CreateFieldOfType("Имя", ftString, 64))) << "while editing";
  set->Cancel();
  set->Edit();
  set->FieldByName("Name")->SetAsString("изменено");
  set->Post();
  EXPECT_FALSE(set->AddFieldInPlace(CreateFieldOfType("Имя", ftString, 64)))
      << "with changes waiting";
  EXPECT_FALSE(set->FindField("Имя"));
  EXPECT_THROW(set->AddFieldInPlace(CreateFieldOfType("name", ftString, 64)), EDataSetError)
      << "a name the set has";
  // A closed set takes it as AddField does.
  set->Close();
  EXPECT_TRUE(set->AddFieldInPlace(CreateFieldOfType("Имя", ftString, 64)));
  EXPECT_TRUE(set->FindField("Имя"));
}

TEST(StaticSetFields, ALookupFieldFollowsItsKeyTakesNoRoomAndSortsByItsTexts) {
  auto texts = std::make_shared<TLookupTexts>(
      TLookupTexts{{1, "первая"}, {2, "Вторая"}, {3, "вторая"}, {7, "не встречается"}});
  auto set = MakeItems();
  set->Append();  // a group no text is found for
  set->FieldByName("ID")->SetAsInteger(7);
  set->FieldByName("Группа")->SetAsInteger(9);
  set->Post();
  const std::vector<TRecordBuffer> records = set->Relation().Records();
  const size_t memory = set->Relation().MemoryUsed();
  ASSERT_TRUE(set->AddFieldInPlace(MakeRef<TLookupField>("ИмяГруппы", 64, "Группа", texts)));
  // Nothing is written into the records: they keep their buffers and the set its memory.
  EXPECT_EQ(set->Relation().Records(), records);
  EXPECT_EQ(set->Relation().MemoryUsed(), memory);
  TField* name = set->FieldByName("имягруппы");
  EXPECT_EQ(name->FieldKind(), fkLookup);
  auto expected = [&] {
    const TField* group = set->FieldByName("Группа");
    const auto found = texts->find(group->AsInteger());
    return group->IsNull() || found == texts->end() ? std::string() : found->second;
  };
  for (set->First(); !set->Eof(); set->Next()) {
    SCOPED_TRACE(CurrentId(*set));
    EXPECT_EQ(name->AsString(), expected());
    EXPECT_EQ(name->IsNull(), expected().empty());
    EXPECT_EQ(name->DisplayText(), expected());
  }
  // The value follows the key in an edit, and the table as it changes.
  set->First();
  set->Edit();
  set->FieldByName("Группа")->SetAsInteger(1);
  EXPECT_EQ(name->AsString(), "первая");
  name->SetAsString("первая");  // the value it has: a copy of a record writes it
  EXPECT_THROW(name->SetAsString("другая"), EDataSetError);
  EXPECT_EQ(name->AsString(), "первая");
  set->Cancel();
  EXPECT_EQ(name->AsString(), "Вторая");
  (*texts)[2] = "Вторая, переименована";
  EXPECT_EQ(name->AsString(), "Вторая, переименована");
  (*texts)[2] = "Вторая";

  // Sorted as the same names stored in a column of their own sort (texts compared without
  // case, equal texts in the order the records came, a key that finds nothing as a null).
  auto stored = MakeRef<TStaticSet>();
  stored->CreateField("ID", ftInteger);
  stored->CreateField("Имя", ftString, 64);
  stored->Open();
  for (set->First(); !set->Eof(); set->Next()) {
    stored->Append();
    stored->FieldByName("ID")->SetAsInteger(CurrentId(*set));
    if (!name->IsNull()) stored->FieldByName("Имя")->SetAsString(name->AsString());
    stored->Post();
  }
  for (const int nullOrder : {0, 1})
    for (const char* index : {"ИмяГруппы", "-ИмяГруппы", "ИмяГруппы;-ID"}) {
      SCOPED_TRACE(std::string(index) + ", nulls " + std::to_string(nullOrder));
      std::string storedIndex = index;
      storedIndex.replace(storedIndex.find("ИмяГруппы"), std::string("ИмяГруппы").size(), "Имя");
      stored->SetNullOrder(nullOrder);
      stored->SetIndexFieldNames(storedIndex);
      set->SetNullOrder(nullOrder);
      set->SetIndexFieldNames(index);
      EXPECT_EQ(Ids(*set), Ids(*stored));
    }
  // A key that changes puts its record at the place of its new text when the set is put in
  // order again.
  set->SetNullOrder(0);
  set->SetIndexFieldNames("ИмяГруппы");
  ASSERT_TRUE(set->Locate("ID", Variant(4)));
  set->Edit();
  set->FieldByName("Группа")->SetAsInteger(2);
  set->Post();
  set->CheckDataOrder();
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 3, 4, 6, 2, 5, 7}));

  // A copy of the set has the field, over its own key column.
  auto copy = MakeRef<TStaticSet>();
  copy->Assign(*set);
  ASSERT_TRUE(copy->Locate("ID", Variant(2)));
  EXPECT_EQ(copy->FieldByName("ИмяГруппы")->AsString(), "первая");
  EXPECT_EQ(copy->FieldByName("ИмяГруппы")->FieldKind(), fkLookup);
}

TEST(StaticSetFields, SetsOfTheSameNamesFindTheirOwnFieldsAsTheyChange) {
  // Open sets whose fields have the same names in the same order find fields through one index
  // (a detail layer's set per header record). A set closed and given another field, renamed or
  // cleared finds by its own names from then on, and the other sets still by theirs.
  // Eight names: an index with room for more, which a field added could take in place.
  const std::vector<std::string> names = {"ID",  "LayerRef", "ЗагID", "Наименование",
                                          "Код", "Вид",      "Дата",  "Сумма"};
  auto make = [&] {
    auto set = MakeRef<TStaticSet>();
    set->ReserveFields(names.size());
    for (const std::string& name : names) set->CreateField(name, ftInteger);
    set->Open();
    return set;
  };
  std::vector<Ref<TStaticSet>> sets = {make(), make(), make()};
  auto findsItsOwn = [&](TStaticSet& set) {
    for (int i = 0; i < set.FieldCount(); ++i) {
      const std::string& name = set.Fields(i)->FieldName();
      if (set.FindField(name) != set.Fields(i) ||
          set.FindField(Text::UpperCase(name)) != set.Fields(i))
        return false;
    }
    return true;
  };
  for (auto& set : sets) EXPECT_TRUE(findsItsOwn(*set));
  sets[0]->Close();
  EXPECT_THROW(sets[0]->CreateField("сумма", ftInteger), EDataSetError) << "duplicate name";
  sets[0]->CreateField("Новое", ftInteger);
  sets[1]->Close();
  sets[1]->Fields(3)->SetFieldName("Название");
  sets[0]->Open();
  sets[1]->Open();
  EXPECT_NE(sets[0]->FindField("новое"), nullptr);
  EXPECT_EQ(sets[1]->FindField("Новое"), nullptr);
  EXPECT_EQ(sets[2]->FindField("Новое"), nullptr);
  EXPECT_EQ(sets[1]->FindField("Наименование"), nullptr);
  EXPECT_EQ(sets[2]->FindField("Наименование"), sets[2]->Fields(3));
  EXPECT_EQ(sets[1]->FindField("НАЗВАНИЕ"), sets[1]->Fields(3));
  sets[2]->Close();
  sets[2]->ClearFields();
  EXPECT_EQ(sets[2]->FindField("ID"), nullptr);
  for (auto& set : sets) EXPECT_TRUE(findsItsOwn(*set));
  // A set made again with the first names finds them as the first sets did.
  auto again = make();
  EXPECT_TRUE(findsItsOwn(*again));
}

TEST(StaticSetFields, DataTypesKindsAndSizes) {
  struct Case {
    TFieldType Type;
    int Size;
    const char* ClassName;
    TColumnKind Kind;
    int DataSize;
  };
  const Case cases[] = {
      {ftString, 30, "TStringField", ckShortString, 30},
      {ftString, 2048, "TLongStringField", ckLongString, 2048},
      {ftSmallint, 0, "TSmallintField", ckInteger, 2},
      {ftInteger, 0, "TIntegerField", ckInteger, 4},
      {ftBoolean, 0, "TBooleanField", ckBoolean, 2},
      {ftFloat, 0, "TFloatField", ckDouble, 8},
      {ftCurrency, 0, "TCurrField", ckLargeInt, 8},
      {ftDateTime, 0, "TDateTimeField", ckDateTime, 8},
      {ftLargeint, 0, "TLargeintField", ckLargeInt, 8},
      {ftMemo, 0, "TMemoField", ckLongString, 0},
      {ftBlob, 0, "TBlobField", ckBytes, 0},
      {ftInterface, 0, "TInterfaceField", ckInterface, 8},
  };
  for (const Case& c : cases) {
    Ref<TField> f = CreateFieldOfType("F", c.Type, c.Size);
    EXPECT_STREQ(f->ClassName(), c.ClassName) << c.Type;
    EXPECT_EQ(f->DataType(), c.Type);
    EXPECT_EQ(f->ColumnKind(), c.Kind) << c.ClassName;
    EXPECT_EQ(f->DataSize(), c.DataSize) << c.ClassName;
  }
  auto longText = MakeRef<TLongStringField>("L", 255);
  EXPECT_EQ(longText->ColumnKind(), ckLongString);
  EXPECT_STREQ(longText->CloneDefinition()->ClassName(), "TLongStringField");
}

TEST(StaticSetFields, TypedGettersSettersAndNull) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("I", ftInteger);
  set->CreateField("S", ftString, 5);
  set->CreateField("F", ftFloat);
  set->CreateField("C", ftCurrency);
  set->CreateField("B", ftBoolean);
  set->CreateField("L", ftLargeint);
  set->Open();
  set->Append();
  TField* i = set->FieldByName("I");
  EXPECT_TRUE(i->IsNull());
  i->SetAsString("12");
  EXPECT_EQ(i->AsInteger(), 12);
  EXPECT_EQ(i->AsString(), "12");
  EXPECT_THROW(i->SetAsString("двенадцать"), EBaseException);
  EXPECT_EQ(i->AsInteger(), 12) << "a refused value leaves the field";
  i->SetAsLargeInt(5000000000LL);
  EXPECT_THROW(i->AsInteger(), EBaseException) << "does not fit 32 bits";
  EXPECT_EQ(i->AsLargeInt(), 5000000000LL);
  set->FieldByName("S")->SetAsString("АБВГДЕЁ");
  EXPECT_EQ(set->FieldByName("S")->AsString(), "АБВГД") << "size counts characters";
  set->FieldByName("F")->SetAsString("1,5");
  EXPECT_DOUBLE_EQ(set->FieldByName("F")->AsFloat(), 1.5);
  EXPECT_EQ(set->FieldByName("F")->AsString(), "1,5");
  set->FieldByName("C")->SetAsFloat(12.3456);
  EXPECT_EQ(set->FieldByName("C")->AsCurrency().Scaled, 123456);
  set->FieldByName("B")->SetAsBoolean(true);
  EXPECT_TRUE(set->FieldByName("B")->AsBoolean());
  EXPECT_EQ(set->FieldByName("B")->Value(), Variant(true));
  set->FieldByName("L")->SetValue(Variant(static_cast<long long>(1) << 40));
  EXPECT_EQ(set->FieldByName("L")->AsLargeInt(), int64_t(1) << 40);
  set->FieldByName("F")->Clear();
  EXPECT_TRUE(set->FieldByName("F")->IsNull());
  EXPECT_TRUE(set->FieldByName("F")->Value().IsNull());
  set->Post();
  EXPECT_EQ(set->FieldByName("S")->AsString(), "АБВГД");
}

TEST(StaticSetFields, WritesOutsideEditingRaise) {
  auto set = MakeItems();
  EXPECT_THROW(set->FieldByName("ID")->SetAsInteger(9), EDataSetError);
  EXPECT_EQ(CurrentId(*set), 1);
}

TEST(StaticSetFields, DisplayAttributesAndFormats) {
  auto set = MakeItems();
  TField* w = set->FieldByName("Weight");
  EXPECT_EQ(w->DisplayLabel(), "Weight");
  w->SetDisplayLabel("Вес");
  EXPECT_EQ(w->DisplayLabel(), "Вес");
  w->SetDisplayFormat(",0.00");
  set->Edit();
  w->SetAsFloat(1234567.891);
  set->Post();
  EXPECT_EQ(w->DisplayText(), "1 234 567,89");
  w->SetEditFormat("0.0##");
  EXPECT_EQ(w->Text(), "1234567,891");
  w->SetVisible(false);
  w->SetReadOnly(true);
  w->SetRequired(true);
  w->SetEditMask("!999;0;0");
  EXPECT_FALSE(w->Visible());
  EXPECT_TRUE(w->ReadOnly());
  EXPECT_TRUE(w->Required());
  EXPECT_EQ(w->EditMask(), "!999;0;0");
  set->Edit();
  w->SetAsFloat(2);  // read-only is a UI attribute
  set->Post();
  EXPECT_DOUBLE_EQ(w->AsFloat(), 2);

  // Each text is kept apart, a clone of the definition takes them all, and one emptied leaves
  // the others (and the clone's) as they were; a field given none answers empty texts.
  w->SetValidChars("0123456789,");
  w->SetDefaultExpression("0");
  w->SetTag(7);
  Ref<TField> copy = w->CloneDefinition();
  EXPECT_EQ(w->Tag(), 7);
  EXPECT_EQ(copy->Tag(), 0) << "the tag is the caller's, not the definition's";
  w->SetEditMask("");
  const std::vector<std::string> texts = {w->DisplayFormat(), w->EditFormat(), w->EditMask(),
                                          w->ValidChars(), w->DefaultExpression()};
  EXPECT_EQ(texts, (std::vector<std::string>{",0.00", "0.0##", "", "0123456789,", "0"}));
  const std::vector<std::string> copied = {copy->DisplayFormat(), copy->EditFormat(),
                                           copy->EditMask(), copy->ValidChars(),
                                           copy->DefaultExpression()};
  EXPECT_EQ(copied, (std::vector<std::string>{",0.00", "0.0##", "!999;0;0", "0123456789,", "0"}));
  TField* name = set->FieldByName("Name");
  EXPECT_EQ(name->DisplayFormat() + name->EditFormat() + name->EditMask() + name->ValidChars() +
                name->DefaultExpression(),
            "");
  EXPECT_EQ(name->CloneDefinition()->EditMask(), "");
  // A tag alone: the field keeps it without any text.
  name->SetTag(-3);
  EXPECT_EQ(name->Tag(), -3);
  EXPECT_EQ(name->EditMask() + name->DisplayFormat(), "");
  name->SetTag(0);
  EXPECT_EQ(name->Tag(), 0);
}

// --- Field events ---

struct EventLog {
  std::vector<std::string> Lines;
  bool Reject = false;
};

TEST(StaticSetFieldEvents, ValidateSeesTheNewValueThenChangeFires) {
  auto set = MakeItems();
  EventLog log;
  TField* name = set->FieldByName("Name");
  name->OnValidate = {[](void* d, TField& f) {
                        auto* l = static_cast<EventLog*>(d);
                        // The record still holds the old value; the field answers the new one.
                        l->Lines.push_back("validate " + f.AsString() + " buffer " +
                                           f.Sector()->GetBufString(f.DataSet()->ActiveBuffer()));
                        if (l->Reject) throw EBaseException("refused");
                      },
                      &log};
  name->OnChange = {[](void* d, TField& f) {
                      static_cast<EventLog*>(d)->Lines.push_back("change " + f.AsString());
                    },
                    &log};
  set->Edit();
  name->SetAsString("new");
  log.Reject = true;
  EXPECT_THROW(name->SetAsString("bad"), EBaseException);
  EXPECT_EQ(name->AsString(), "new");
  set->Post();
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"validate new buffer Платформа.Слои", "change new",
                                                 "validate bad buffer new"}));
  // Handlers are (callback, data) pairs: they can be saved, compared and restored.
  TFieldNotifyEvent saved = name->OnChange;
  name->OnChange = {};
  EXPECT_FALSE(name->OnChange == saved);
  name->OnChange = saved;
  EXPECT_TRUE(name->OnChange == saved);
}

TEST(StaticSetFieldEvents, BufferWritesFireNoEvents) {
  auto set = MakeItems();
  int calls = 0;
  TField* name = set->FieldByName("Name");
  name->OnChange = {[](void* d, TField&) { ++*static_cast<int*>(d); }, &calls};
  name->OnValidate = {[](void* d, TField&) { ++*static_cast<int*>(d); }, &calls};
  name->Sector()->SetBufString(set->CurrentRecord(), "quiet");
  EXPECT_EQ(name->AsString(), "quiet");
  EXPECT_EQ(calls, 0);
}

TEST(StaticSetFieldEvents, GetTextAndSetTextHandlers) {
  auto set = MakeItems();
  TField* name = set->FieldByName("Name");
  name->SetDisplayFormat("#");
  name->SetOnGetText({[](void*, TField& f, std::string& text, bool display) {
                        text = (display ? "[" : "(") + f.AsString() + (display ? "]" : ")");
                      },
                      nullptr});
  name->SetOnSetText(
      {[](void*, TField& f, const std::string& text) { f.SetAsString("set:" + text); }, nullptr});
  // Types a text into the field and answers what the field holds then.
  auto typed = [&](const std::string& text) {
    set->Edit();
    name->SetText(text);
    set->Post();
    return name->AsString();
  };
  EXPECT_EQ(name->DisplayText(), "[Платформа.Слои]");
  EXPECT_EQ(name->Text(), "(Платформа.Слои)");
  EXPECT_EQ(typed("x"), "set:x");
  // A clone takes the formats, not the handlers; handlers taken off leave the formats.
  Ref<TField> clone = name->CloneDefinition();
  EXPECT_EQ(clone->DisplayFormat(), "#");
  EXPECT_FALSE(clone->OnGetText());
  EXPECT_FALSE(clone->OnSetText());
  name->SetOnGetText({});
  name->SetOnSetText({});
  EXPECT_EQ(name->Text(), "set:x");
  EXPECT_EQ(name->DisplayFormat(), "#");
  EXPECT_EQ(typed("y"), "y");
}

// --- Editing ---

TEST(StaticSetEditing, AppendPostCancelAndStatuses) {
  auto set = MakeItems();
  set->SetCachedUpdates(true);
  set->Append();
  EXPECT_EQ(set->State(), dsInsert);
  EXPECT_EQ(set->RecordCount(), 6) << "an unposted insert does not count";
  set->FieldByName("ID")->SetAsInteger(7);
  EXPECT_TRUE(set->Modified());
  set->Post();
  EXPECT_EQ(set->State(), dsBrowse);
  EXPECT_EQ(set->RecordCount(), 7);
  EXPECT_EQ(CurrentId(*set), 7);
  EXPECT_EQ(set->UpdateStatus(), usInserted);

  set->Append();
  set->FieldByName("ID")->SetAsInteger(8);
  set->Cancel();
  EXPECT_EQ(set->RecordCount(), 7);

  set->First();
  set->Edit();
  set->FieldByName("Name")->SetAsString("changed");
  set->Cancel();
  EXPECT_EQ(set->FieldByName("Name")->AsString(), "Платформа.Слои");
  EXPECT_EQ(set->UpdateStatus(), usUnmodified);
  set->Edit();
  set->FieldByName("Name")->SetAsString("changed");
  set->Post();
  EXPECT_EQ(set->UpdateStatus(), usModified);
  EXPECT_EQ(set->FieldByName("Name")->AsString(), "changed");
}

TEST(StaticSetEditing, RequiredFieldsAreCheckedUnderOption0x20) {
  auto set = MakeItems();
  TField* w = set->FieldByName("Weight");
  w->SetRequired(true);
  w->SetDisplayLabel("Вес");
  set->Append();
  set->FieldByName("ID")->SetAsInteger(9);
  set->Post();  // option off: accepted
  set->SetOptions(0x20);
  set->Append();
  set->FieldByName("ID")->SetAsInteger(10);
  try {
    set->Post();
    FAIL();
  } catch (const EDataSetError& e) {
    EXPECT_STREQ(e.what(), "Поле \"Вес\" должно иметь значение");
  }
  EXPECT_EQ(set->State(), dsInsert);
  w->SetAsFloat(1);
  set->Post();
  EXPECT_EQ(set->RecordCount(), 8);
}

TEST(StaticSetEditing, DefaultsAndNewRecordHook) {
  auto set = MakeItems();
  set->FieldByName("Name")->SetDefaultExpression("'новая'");
  set->FieldByName("Weight")->SetDefaultExpression("0");
  int hooks = 0;
  set->OnNewRecord = {[](void* d, TStaticSet& ds) {
                        ++*static_cast<int*>(d);
                        ds.FieldByName("ID")->SetAsInteger(-1);
                      },
                      &hooks};
  set->Append();
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(set->FieldByName("Name")->AsString(), "новая");
  EXPECT_DOUBLE_EQ(set->FieldByName("Weight")->AsFloat(), 0);
  EXPECT_EQ(CurrentId(*set), -1);
  set->Post();
}

TEST(StaticSetEditing, ReadOnlySetRefusesEditing) {
  auto set = MakeItems();
  set->SetReadOnly(true);
  EXPECT_THROW(set->Append(), EDataSetError);
  EXPECT_THROW(set->Edit(), EDataSetError);
}

// --- Cursor ---

TEST(StaticSetCursor, NavigationBofEofAndRecNo) {
  auto set = MakeItems();
  EXPECT_TRUE(set->Bof());
  EXPECT_FALSE(set->Eof());
  EXPECT_EQ(set->RecNo(), 1);
  set->Prior();
  EXPECT_TRUE(set->Bof());
  EXPECT_EQ(set->MoveBy(3), 3);
  EXPECT_EQ(set->RecNo(), 4);
  EXPECT_EQ(set->MoveBy(10), 2);
  EXPECT_TRUE(set->Eof());
  set->Next();
  EXPECT_TRUE(set->Eof());
  EXPECT_EQ(CurrentId(*set), 6);
  set->SetRecNo(2);
  EXPECT_EQ(CurrentId(*set), 2);
  set->Last();
  EXPECT_EQ(CurrentId(*set), 6);
  int scrolls = 0;
  set->AfterScroll = {[](void* d, TStaticSet&) { ++*static_cast<int*>(d); }, &scrolls};
  set->First();
  set->Next();
  EXPECT_EQ(scrolls, 2);
}

TEST(StaticSetCursor, EmptySetIsAtBothEnds) {
  auto set = MakeItems();
  set->Clear();
  EXPECT_TRUE(set->IsEmpty());
  EXPECT_TRUE(set->Bof());
  EXPECT_TRUE(set->Eof());
  EXPECT_EQ(set->RecNo(), 0);
  EXPECT_TRUE(set->FieldByName("ID")->IsNull());
  EXPECT_EQ(set->GetBookmark(), 0u);
}

TEST(StaticSetCursor, BookmarksBecomeInvalidWhenTheRecordGoes) {
  auto set = MakeItems();
  set->SetRecNo(3);
  TRecordHandle b = set->GetBookmark();
  set->First();
  set->GotoBookmark(b);
  EXPECT_EQ(CurrentId(*set), 3);
  set->SetFilter("ID<>3");
  set->SetFiltered(true);
  EXPECT_FALSE(set->BookmarkValid(b)) << "not visible";
  set->SetFiltered(false);
  EXPECT_TRUE(set->BookmarkValid(b));
  set->Clear();
  EXPECT_FALSE(set->BookmarkValid(b));
  EXPECT_THROW(set->GotoBookmark(b), EDataSetError);
  EXPECT_EQ(set->Relation().FindByHandle(b), nullptr);
  EXPECT_THROW(set->Relation().ResolveHandle(b), EBaseException);
}

// --- Indexes ---

TEST(StaticSetIndex, SortsByFieldsWithDirectionNullOrderAndStableTies) {
  struct Case {
    const char* Index;
    int NullOrder;
    std::vector<int> Ids;
  };
  const Case cases[] = {
      {"ID", 0, {1, 2, 3, 4, 5, 6}},
      {"-ID", 0, {6, 5, 4, 3, 2, 1}},
      {"Группа", 0, {2, 5, 1, 3, 6, 4}},         // ties keep load order; null last
      {"Группа", 1, {4, 2, 5, 1, 3, 6}},         // null first
      {"-Группа", 0, {1, 3, 6, 2, 5, 4}},        // null last whatever the direction
      {"-Группа; Name", 0, {3, 6, 1, 5, 2, 4}},  // text case-insensitive: alpha < delta < Пл...
      {"Name", 0, {3, 5, 2, 6, 4, 1}},  // alpha, Alpha (ties stable), beta, delta, Gamma, П
      {"Weight;-ID", 0, {3, 6, 1, 5, 2, 4}},
      {"", 0, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    auto set = MakeItems();
    set->SetNullOrder(c.NullOrder);
    set->SetIndexFieldNames(c.Index);
    EXPECT_EQ(Ids(*set), c.Ids) << c.Index << " null order " << c.NullOrder;
  }
}

TEST(StaticSetIndex, TiesKeepLoadOrderWhateverIndexCameBefore) {
  struct Case {
    std::vector<const char*> Indexes;  // set one after the other
    std::vector<int> Ids;
  };
  const Case cases[] = {
      {{"-ID", "Группа"}, {2, 5, 1, 3, 6, 4}},
      {{"-ID", "Weight"}, {3, 6, 1, 2, 5, 4}},
      {{"Name", "-Группа"}, {1, 3, 6, 2, 5, 4}},
      {{"-ID", ""}, {1, 2, 3, 4, 5, 6}},  // no index: the natural order again
      {{"Weight;-ID", "Группа", ""}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    auto set = MakeItems();
    std::string steps;
    for (const char* index : c.Indexes) {
      set->SetIndexFieldNames(index);
      steps += std::string("[") + index + "]";
    }
    EXPECT_EQ(Ids(*set), c.Ids) << steps;
    set->CheckDataOrder();
    EXPECT_EQ(Ids(*set), c.Ids) << steps << " after CheckDataOrder";
  }
}

TEST(StaticSetIndex, ResetViewOfTheIndexRestoresTheNaturalOrderAndDropsTheRange) {
  auto set = MakeItems();
  set->SetIndexFieldNames("-ID");
  set->SetRange({Variant(2)}, {Variant(5)});
  ASSERT_EQ(Ids(*set), (std::vector<int>{5, 4, 3, 2}));
  set->ResetView(0x01);
  EXPECT_EQ(set->IndexFieldNames(), "");
  EXPECT_FALSE(set->HasRange());
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // Other flags leave the index alone.
  set->SetIndexFieldNames("-ID");
  set->ResetView(30);
  EXPECT_EQ(set->IndexFieldNames(), "-ID");
  EXPECT_EQ(Ids(*set).front(), 6);
}

TEST(StaticSetIndex, UnknownFieldRaisesAndKeepsTheIndex) {
  auto set = MakeItems();
  set->SetIndexFieldNames("-ID");
  EXPECT_THROW(set->SetIndexFieldNames("ID;Нет"), EBaseException);
  EXPECT_EQ(set->IndexFieldNames(), "-ID");
  EXPECT_EQ(Ids(*set).front(), 6);
}

TEST(StaticSetIndex, IndexChangeKeepsTheCurrentRecord) {
  auto set = MakeItems();
  set->SetRecNo(4);
  set->SetIndexFieldNames("-ID");
  EXPECT_EQ(CurrentId(*set), 4);
  EXPECT_EQ(set->RecNo(), 3);
}

TEST(StaticSetIndex, OrderIsRestoredByCheckDataOrderAndSearchesStayCorrect) {
  auto set = MakeItems();
  set->SetIndexFieldNames("ID");
  set->Append();
  set->FieldByName("ID")->SetAsInteger(0);
  set->Post();
  EXPECT_EQ(Ids(*set), (std::vector<int>{0, 1, 2, 3, 4, 5, 6})) << "a new record takes its place";
  EXPECT_FALSE(set->OrderDirty());
  // An edited key leaves its record where it stood until the order is restored.
  ASSERT_TRUE(set->FindKey({3}));
  set->Edit();
  set->FieldByName("ID")->SetAsInteger(9);
  set->Post();
  EXPECT_EQ(Ids(*set), (std::vector<int>{0, 1, 2, 9, 4, 5, 6}));
  EXPECT_TRUE(set->OrderDirty());
  set->CheckDataOrder();
  EXPECT_EQ(CurrentId(*set), 9) << "the current record stays current";
  EXPECT_EQ(Ids(*set), (std::vector<int>{0, 1, 2, 4, 5, 6, 9}));
  EXPECT_TRUE(set->FindKey({5}));
  EXPECT_EQ(set->RecNo(), 5);
  EXPECT_TRUE(set->FindKey({9}));
  EXPECT_EQ(set->RecNo(), 7);
}

TEST(StaticSetIndex, GotoRecordFindsEveryRecordOfALongRunOfEqualKeysFromAnyCursor) {
  // Two keys, 60 records each: a search by key meets a run of 60 equal keys, and the record is
  // told from its run by the buffer alone, wherever the cursor stands.
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("Key", ftString, 10);
  set->Open();
  for (int id = 1; id <= 120; ++id) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(id);
    set->FieldByName("Key")->SetAsString(id % 2 ? "a" : "b");
    set->Post();
  }
  set->SetIndexFieldNames("Key");
  std::vector<std::pair<TRecordBuffer, int>> order;
  for (set->First(); !set->Eof(); set->Next())
    order.emplace_back(set->ActiveBuffer(), CurrentId(*set));
  ASSERT_EQ(order.size(), 120u);
  const size_t n = order.size();
  auto goTo = [&](size_t i) {
    ASSERT_TRUE(set->GotoRecord(order[i].first)) << i;
    EXPECT_EQ(CurrentId(*set), order[i].second) << i;
    EXPECT_EQ(set->RecNo(), static_cast<int>(i) + 1) << i;
  };
  for (size_t i = 0; i < n; ++i) goTo(i);           // walking on, one after the other
  for (size_t i = n; i-- > 0;) goTo(i);             // walking back
  for (size_t i = 0; i < n; ++i) goTo(i * 37 % n);  // jumps
  for (size_t i = 0; i < n; ++i) goTo(i % 2 ? i : n - 1 - i);

  // In the scope of one key, a record of the other is not found; walking the scope's records
  // and deleting every third, as a pruning does, leaves the rest in their order.
  set->SetScope({Variant("b")});
  const std::vector<TRecordBuffer> level = set->RecordsInRange();
  ASSERT_EQ(level.size(), 60u);
  EXPECT_FALSE(set->GotoRecord(order.front().first));
  std::vector<int> left;
  for (TRecordBuffer record : level) {
    ASSERT_TRUE(set->GotoRecord(record));
    const int id = CurrentId(*set);
    ASSERT_EQ(id % 2, 0);
    if (id % 3 == 0)
      set->Delete();
    else
      left.push_back(id);
  }
  EXPECT_EQ(Ids(*set), left);
  EXPECT_EQ(left.size(), 40u);
}

TEST(StaticSetIndex, FindKeyOnPrefixesWithCoercion) {
  auto set = MakeItems();
  set->SetIndexFieldNames("Группа;Name");
  EXPECT_TRUE(set->FindKey({2}));
  EXPECT_EQ(CurrentId(*set), 3) << "first match in index order: alpha";
  EXPECT_TRUE(set->FindKey({Variant("1"), Variant("ALPHA")}));
  EXPECT_EQ(CurrentId(*set), 5);
  EXPECT_FALSE(set->FindKey({3}));
  EXPECT_EQ(CurrentId(*set), 5) << "no move on failure";
  EXPECT_FALSE(set->FindKey({Variant("два")})) << "a value that does not convert matches nothing";
  EXPECT_TRUE(set->FindKey({Variant::Null()}));
  EXPECT_EQ(CurrentId(*set), 4);
  EXPECT_THROW(set->FindKey({1, "a", 3}), EDataSetError) << "more values than index fields";
}

TEST(StaticSetIndex, AFieldWithAValueOrderSortsAndSearchesByItsPlacesNotItsValues) {
  // Группа shows names whose order is 2, then 1 (values 3 and more would follow them by value);
  // the null group stays where the null order puts it.
  struct Case {
    const char* Index;
    int NullOrder;
    std::vector<int> Ids;
  };
  const Case cases[] = {
      {"Группа", 0, {1, 3, 6, 2, 5, 4}},
      {"-Группа", 0, {2, 5, 1, 3, 6, 4}},
      {"Группа", 1, {4, 1, 3, 6, 2, 5}},
      {"Группа;-Weight", 0, {1, 6, 3, 2, 5, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Index);
    auto set = MakeItems();
    set->SetNullOrder(c.NullOrder);
    set->SetIndexFieldNames(c.Index);
    set->SetValueOrder("группа", {2, 1});
    EXPECT_EQ(Ids(*set), c.Ids) << "the index in force is sorted again at once";
  }
  auto set = MakeItems();
  set->SetValueOrder("Группа", {2, 1});
  set->SetIndexFieldNames("Группа");
  set->Append();
  set->FieldByName("ID")->SetAsInteger(7);
  set->FieldByName("Группа")->SetAsInteger(3);
  set->Post();
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 3, 6, 2, 5, 7, 4})) << "a value not in the order";
  // Key searches and ranges follow the same order (binary searches over it).
  EXPECT_TRUE(set->FindKey({1}));
  EXPECT_EQ(CurrentId(*set), 2);
  set->SetRange({Variant(2)}, {Variant(1)});
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 3, 6, 2, 5}));
  set->CancelRange();
  // An empty order gives the values their own order back.
  set->SetValueOrder("Группа", {});
  EXPECT_EQ(Ids(*set), (std::vector<int>{2, 5, 1, 3, 6, 7, 4}));
  EXPECT_THROW(set->SetValueOrder("Name", {1}), EDataSetError) << "only integer fields";
  // A field taken out leaves no order behind, also when the same field comes back.
  set->SetValueOrder("Группа", {2, 1});
  set->SetIndexFieldNames("");
  set->Close();
  set->AddField(set->DetachField("Группа"));
  set->Open();
  for (int group : {2, 1}) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(group);
    set->FieldByName("Группа")->SetAsInteger(group);
    set->Post();
  }
  set->SetIndexFieldNames("Группа");
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 2}));
}

// --- Ranges ---

TEST(StaticSetRange, ScopeYieldsThePrefixRowsInIndexOrderAndCancelRestores) {
  auto set = MakeItems();
  set->SetIndexFieldNames("Группа;-Weight");
  set->SetScope({2});
  EXPECT_TRUE(set->HasRange());
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 6, 3}));
  EXPECT_EQ(CurrentId(*set), 1) << "cursor on the first record in range";
  set->SetScope({Variant(1), Variant(2.0)});
  EXPECT_EQ(Ids(*set), (std::vector<int>{2, 5}));
  set->Next();
  set->CancelRange();
  EXPECT_EQ(CurrentId(*set), 5) << "the current record stays current";
  EXPECT_EQ(Ids(*set), (std::vector<int>{2, 5, 1, 6, 3, 4}));
  set->SetScope({7});
  EXPECT_TRUE(set->IsEmpty());
  set->SetScope({Variant("x")});
  EXPECT_TRUE(set->IsEmpty());
  set->CancelRange();
  EXPECT_EQ(set->RecordCount(), 6);
}

// Ranges over runs of every length (none, one, up to the whole end of the layout) hold what a
// filter of the bounds holds, in index order, whatever run they start and end in.
TEST(StaticSetRange, RangesOverRunsOfEveryLengthHoldWhatTheBoundsFilterHolds) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("Key", ftString, 10);
  set->Open();
  // Key k (as text "k00".."k24") has (k * 7) % 11 records; the last key the most.
  std::vector<std::pair<std::string, int>> rows;
  for (int k = 0; k < 25; ++k) {
    const int count = k == 24 ? 40 : (k * 7) % 11;
    char key[8];
    std::snprintf(key, sizeof key, "k%02d", k);
    for (int i = 0; i < count; ++i) rows.emplace_back(key, static_cast<int>(rows.size()));
  }
  for (const auto& [key, id] : rows) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(id);
    set->FieldByName("Key")->SetAsString(key);
    set->Post();
  }
  set->SetIndexFieldNames("Key;ID");
  for (int a = -1; a < 26; ++a)
    for (int b = a; b < 26; ++b) {
      char low[8], high[8];
      std::snprintf(low, sizeof low, "k%02d", a < 0 ? 0 : a);
      std::snprintf(high, sizeof high, "k%02d", b);
      const std::string from = a < 0 ? "a" : low;
      std::vector<int> expected;
      for (const auto& [key, id] : rows)
        if (key >= from && key <= high) expected.push_back(id);
      set->SetRange({Variant(from)}, {Variant(std::string(high))});
      EXPECT_EQ(Ids(*set), expected) << from << ".." << high;
    }
}

TEST(StaticSetRange, RangesAreInclusiveAndByValueForDescendingFields) {
  auto set = MakeItems();
  set->SetIndexFieldNames("ID");
  set->SetRange({2}, {4});
  EXPECT_EQ(Ids(*set), (std::vector<int>{2, 3, 4}));
  set->SetIndexFieldNames("-ID");
  EXPECT_FALSE(set->HasRange()) << "another index cancels the range";
  set->SetRange({2}, {4});
  EXPECT_EQ(Ids(*set), (std::vector<int>{4, 3, 2}));
}

TEST(StaticSetRange, RangeCombinesWithFilter) {
  auto set = MakeItems();
  set->SetIndexFieldNames("Группа");
  set->SetScope({2});
  set->SetFilter("Weight >= 1");
  set->SetFiltered(true);
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 6}));
  set->CancelRange();
  EXPECT_EQ(Ids(*set), (std::vector<int>{2, 5, 1, 6, 4}));
}

TEST(StaticSetIndex, CompareValuesHookDecidesSortsSearchesAndFilters) {
  auto set = MakeItems();
  int calls = 0;
  // Texts compared exactly (as a case-sensitive layer would); numbers left to the set.
  set->SetCompareValues([&calls](TColumnKind kind, const Variant& a, const Variant& b, int& r) {
    ++calls;
    if (!IsTextKind(kind)) return false;
    r = VarToStr(a).compare(VarToStr(b));
    return true;
  });
  set->SetIndexFieldNames("Name");
  EXPECT_EQ(Ids(*set), (std::vector<int>{5, 4, 3, 2, 6, 1})) << "upper case first";
  EXPECT_FALSE(set->FindKey({"ALPHA"}));
  EXPECT_TRUE(set->FindKey({"Alpha"}));
  EXPECT_EQ(CurrentId(*set), 5);
  set->SetFilter("Name = 'alpha'");
  set->SetFiltered(true);
  EXPECT_EQ(Ids(*set), std::vector<int>{3});
  set->SetFilter("ID >= 5");
  EXPECT_EQ(Ids(*set), (std::vector<int>{5, 6})) << "declined comparisons stay the set's";
  EXPECT_GT(calls, 0);
  set->SetCompareValues(nullptr);
  set->SetFilter("Name = 'alpha'");
  EXPECT_EQ(Ids(*set), (std::vector<int>{5, 3}));
}

// --- Locate ---

TEST(StaticSetLocate, CaseInsensitiveOnlyWhenAsked) {
  auto set = MakeItems();
  set->Last();
  EXPECT_FALSE(set->Locate("Name", "платформа.слои"));
  EXPECT_EQ(CurrentId(*set), 6) << "no match, no move";
  EXPECT_TRUE(set->Locate("Name", "платформа.слои", loCaseInsensitive));
  EXPECT_EQ(CurrentId(*set), 1);
  EXPECT_EQ(set->FieldByName("Name")->AsString(), "Платформа.Слои");
  EXPECT_TRUE(set->Locate("name", "Платформа.Слои"));
}

TEST(StaticSetLocate, SeveralFieldsPartialKeysAndCoercion) {
  auto set = MakeItems();
  EXPECT_TRUE(set->Locate("Группа;Name", Variant::ArrayOf({Variant("1"), Variant("Alpha")})));
  EXPECT_EQ(CurrentId(*set), 5);
  EXPECT_TRUE(set->Locate("Группа; Name", Variant::ArrayOf({1, "alpha"}), loCaseInsensitive));
  EXPECT_EQ(CurrentId(*set), 5) << "first match in layout order";
  EXPECT_TRUE(set->Locate("Name", "De", loCaseInsensitive | loPartialKey));
  EXPECT_EQ(CurrentId(*set), 6);
  EXPECT_FALSE(set->Locate("Name", "De", loPartialKey));
  EXPECT_TRUE(set->Locate("Группа", Variant::Null()));
  EXPECT_EQ(CurrentId(*set), 4);
  EXPECT_FALSE(set->Locate("ID", "шесть"));
  EXPECT_THROW(set->Locate("ID;Name", 1), EDataSetError);
  EXPECT_THROW(set->Locate("Нет", 1), EBaseException);
}

TEST(StaticSetLocate, SearchesVisibleRecordsOnly) {
  auto set = MakeItems();
  set->SetFilter("ID > 3");
  set->SetFiltered(true);
  EXPECT_FALSE(set->Locate("ID", 1));
  EXPECT_TRUE(set->Locate("ID", 5));
}

// --- Buffers ---

TEST(StaticSetBuffers, PointerReadsTheSameRowAfterReindexFilterAndRange) {
  auto set = MakeItems();
  set->SetRecNo(3);
  TRecordBuffer buf = set->CurrentRecord();
  TSector* name = set->Relation().SectorByName("name");
  TSector* id = set->Relation().SectorByName("ID");
  ASSERT_EQ(name->GetBufString(buf), "alpha");
  set->SetIndexFieldNames("-Name");
  EXPECT_EQ(name->GetBufString(buf), "alpha");
  set->SetFilter("Группа = 2");
  set->SetFiltered(true);
  EXPECT_EQ(id->GetBufInteger(buf), 3);
  set->SetIndexFieldNames("Группа;ID");
  set->SetScope({2});
  set->CheckDataOrder();
  EXPECT_EQ(name->GetBufString(buf), "alpha");
  EXPECT_TRUE(set->GotoRecord(buf));
  EXPECT_EQ(CurrentId(*set), 3);
  set->CancelRange();
  set->SetFiltered(false);
  EXPECT_EQ(id->GetBufInteger(buf), 3);
  EXPECT_TRUE(set->Relation().IsLive(buf));
}

TEST(StaticSetBuffers, RawAppendForLoaders) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("NAME", ftString, 60);
  set->Open();
  TSector* id = set->Relation().GetSector(0);
  TSector* name = set->Relation().GetSector(1);
  for (int i = 3; i >= 1; --i) {
    TRecordBuffer r = set->AppendRecordRaw();
    id->SetBufInteger(r, i);
    name->SetBufString(r, "строка " + std::to_string(i));
  }
  set->EndAppendRaw();
  EXPECT_EQ(set->RecordCount(), 3);
  EXPECT_EQ(set->FieldByName("NAME")->AsString(), "строка 3");
  set->SetIndexFieldNames("ID");
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 2, 3}));
  set->SetFilter("ID <> 2");
  set->SetFiltered(true);
  TRecordBuffer r = set->AppendRecordRaw();
  id->SetBufInteger(r, 2);
  r = set->AppendRecordRaw();
  id->SetBufInteger(r, 4);
  set->EndAppendRaw();
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 3, 4})) << "raw rows pass the filter too";
  EXPECT_TRUE(set->FindKey({4}));
}

// A loader that defines fields when the set has none, then appends rows.
class FakeLoader : public TInterfacedObject, public IDataSetLoader {
 public:
  std::string Script;
  Variant Param;
  void LoadDataSet(TStaticSet& ds, const std::string& script,
                   const std::map<std::string, Variant>& params) override {
    Script = script;
    Param = params.at("pID");
    if (ds.FieldCount() == 0) {
      ds.CreateField("ID", ftInteger);
      ds.CreateField("Text", ftMemo);
    }
    ds.OpenEmpty();
    for (int i = 0; i < 2; ++i) {
      TRecordBuffer r = ds.AppendRecordRaw();
      ds.Relation().GetSector(0)->SetBufInteger(r, 10 + i);
      ds.Relation().GetSector(1)->SetBufString(r, std::string(100, 'x'));
    }
  }
};

TEST(StaticSetBuffers, OpenRunsThePumpHookAndCalculatedFieldsForLoadedRows) {
  auto loader = MakeRef<FakeLoader>();
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("Text", ftMemo);
  Ref<TField> calc = CreateFieldOfType("Twice", ftInteger);
  calc->SetFieldKind(fkCalculated);
  set->AddField(calc);
  set->SetQueryManager(loader);
  set->SetSQL("[PumpData] {select 1}");
  set->SetParam("pID", 1);
  int pumped = 0;
  set->OnPumpRecord = {[](void* d, TStaticSet& ds, TRecordHandle, int, int) {
                         ++*static_cast<int*>(d);
                         return ds.FieldByName("ID")->AsInteger() != 10;
                       },
                       &pumped};
  set->OnCalcFields = {
      [](void*, TStaticSet& ds) {
        ds.FieldByName("Twice")->SetAsInteger(ds.FieldByName("ID")->AsInteger() * 2);
      },
      nullptr};
  set->Open();
  EXPECT_EQ(pumped, 2);
  ASSERT_EQ(set->RecordCount(), 1);
  EXPECT_EQ(CurrentId(*set), 11);
  EXPECT_EQ(set->FieldByName("Twice")->AsInteger(), 22);
  set->Append();
  set->FieldByName("ID")->SetAsInteger(4);
  EXPECT_EQ(set->FieldByName("Twice")->AsInteger(), 0) << "calculated before the values are set";
  set->Post();
  EXPECT_EQ(set->FieldByName("Twice")->AsInteger(), 8) << "recalculated after the post";
  EXPECT_EQ(set->State(), dsBrowse);
}

TEST(StaticSetBuffers, OpenRunsTheLoader) {
  auto loader = MakeRef<FakeLoader>();
  auto set = MakeRef<TStaticSet>();
  set->SetQueryManager(loader);
  set->SetSQL("[PumpData] {select 1}");
  set->SetParam("pID", 5);
  set->SetIndexFieldNames("");
  set->Open();
  EXPECT_EQ(loader->Script, "[PumpData] {select 1}");
  EXPECT_EQ(loader->Param, Variant(5));
  EXPECT_EQ(set->RecordCount(), 2);
  EXPECT_EQ(CurrentId(*set), 10);
  EXPECT_EQ(set->FieldByName("Text")->AsString().size(), 100u);
  set->Reopen();
  EXPECT_EQ(set->RecordCount(), 2);
}

// Reopen runs the loader again with the parameters as they are now and drops pending changes;
// Close keeps the script, parameters and fields; a failing loader leaves the set closed.
TEST(StaticSetBuffers, ReopenAndCloseThroughTheLoader) {
  auto loader = MakeRef<FakeLoader>();
  auto set = MakeRef<TStaticSet>();
  set->SetQueryManager(loader);
  set->SetSQL("[PumpData] {select @pID}");
  set->SetParam("pID", 1);
  set->Open();
  set->SetCachedUpdates(true);
  set->Edit();
  set->FieldByName("ID")->SetAsInteger(99);
  set->Post();
  ASSERT_TRUE(set->UpdatesPending());
  set->SetParam("PID", 2);  // names without regard to case
  set->Reopen();
  EXPECT_EQ(loader->Param, Variant(2));
  EXPECT_FALSE(set->UpdatesPending());
  EXPECT_EQ(CurrentId(*set), 10);
  EXPECT_EQ(set->RecordCount(), 2);
  set->Close();
  EXPECT_FALSE(set->Active());
  EXPECT_EQ(set->GetSQLScript(), "[PumpData] {select @pID}");
  EXPECT_EQ(set->GetParam("pid"), Variant(2));
  EXPECT_EQ(set->FieldCount(), 2);
  set->ClearParams();  // the loader needs "pID": it raises now
  EXPECT_THROW(set->Open(), std::exception);
  EXPECT_FALSE(set->Active());
  set->SetParam("pID", 3);
  set->Open();
  EXPECT_EQ(set->RecordCount(), 2);
}

}  // namespace

namespace {

TEST(StaticSetPump, CopiesVisibleRowsByNameWithTheStatusGiven) {
  auto source = MakeItems();
  source->SetFilter("ID >= 4");
  source->SetFiltered(true);
  auto dest = MakeRef<TStaticSet>();
  dest->CreateField("id", ftLargeint);     // other type: converted
  dest->CreateField("NAME", ftString, 3);  // shorter: cut to its size
  dest->CreateField("Extra", ftInteger);   // not in the source: stays null
  dest->Open();
  dest->SetCachedUpdates(true);
  dest->PumpData(*source, usInserted);
  EXPECT_EQ(dest->RecordCount(), 3);
  EXPECT_EQ(dest->FieldByName("ID")->AsLargeInt(), 4);
  EXPECT_EQ(dest->FieldByName("Name")->AsString(), "Gam");
  EXPECT_TRUE(dest->FieldByName("Extra")->IsNull());
  EXPECT_EQ(dest->UpdateStatus(), usInserted);
  EXPECT_EQ(dest->ChangeCount(), 3);
  EXPECT_EQ(dest->ChangeKind(0), 2);
  dest->PumpData(*source);  // unmodified rows are not logged
  EXPECT_EQ(dest->RecordCount(), 6);
  EXPECT_EQ(dest->ChangeCount(), 3);
  EXPECT_THROW(dest->PumpData(*dest), EDataSetError);
}

TEST(StaticSetPump, AssignFieldsCopiesDefinitionsWithoutHandlers) {
  auto source = MakeItems();
  TField* w = source->FieldByName("Weight");
  w->SetDisplayLabel("Вес");
  w->SetDisplayFormat(",0.00");
  w->SetRequired(true);
  w->OnChange = {[](void*, TField&) {}, nullptr};
  auto dest = MakeRef<TStaticSet>();
  dest->CreateField("Old", ftInteger);
  dest->AssignFields(*source, "Name, Weight");
  EXPECT_FALSE(dest->Active());
  ASSERT_EQ(dest->FieldCount(), 2);
  EXPECT_EQ(dest->FindField("Old"), nullptr);
  TField* copy = dest->FieldByName("Weight");
  EXPECT_NE(copy, w);
  EXPECT_STREQ(copy->ClassName(), "TFloatField");
  EXPECT_EQ(copy->DisplayLabel(), "Вес");
  EXPECT_EQ(copy->DisplayFormat(), ",0.00");
  EXPECT_TRUE(copy->Required());
  EXPECT_FALSE(copy->OnChange);
  EXPECT_EQ(dest->FieldByName("Name")->Size(), 40);
  EXPECT_THROW(dest->AssignFields(*source, "Нет"), EBaseException);
}

TEST(StaticSetPump, AssignMakesAFullCopy) {
  auto source = MakeItems();
  source->SetFilter("Группа = 2");
  source->SetFiltered(true);
  auto dest = MakeRef<TStaticSet>();
  dest->Assign(*source);
  EXPECT_EQ(dest->FieldCount(), 4);
  EXPECT_EQ(Ids(*dest), (std::vector<int>{1, 3, 6}));
  EXPECT_EQ(dest->FieldByName("Name")->AsString(), "Платформа.Слои");
  EXPECT_EQ(dest->UpdateStatus(), usUnmodified);
}

}  // namespace

namespace {

struct PumpLog {
  std::vector<std::string> Calls;
};

bool DropOddAndStamp(void* data, TStaticSet& ds, TRecordHandle rec, int index, int count) {
  auto* log = static_cast<PumpLog*>(data);
  int id = ds.FieldByName("ID")->AsInteger();
  log->Calls.push_back(std::to_string(id) + "@" + std::to_string(index) + "/" +
                       std::to_string(count));
  EXPECT_EQ(ds.Relation().FindByHandle(rec), ds.ActiveBuffer());
  if (id % 2) return false;
  ds.FieldByName("Name")->SetAsString("pumped");  // straight into the record
  return true;
}

TEST(StaticSetPump, PumpHookSeesEachRecordWritesWithoutEventsAndDrops) {
  auto source = MakeItems();
  auto dest = MakeRef<TStaticSet>();
  dest->AssignFields(*source);
  dest->Open();
  dest->SetCachedUpdates(true);
  PumpLog log;
  int changes = 0;
  dest->FieldByName("Name")->OnChange = {[](void* d, TField&) { ++*static_cast<int*>(d); },
                                         &changes};
  dest->OnPumpRecord = {DropOddAndStamp, &log};
  dest->PumpData(*source);
  EXPECT_EQ(log.Calls,
            (std::vector<std::string>{"1@0/6", "2@1/6", "3@2/6", "4@3/6", "5@4/6", "6@5/6"}));
  EXPECT_EQ(Ids(*dest), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(dest->FieldByName("Name")->AsString(), "pumped");
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(dest->UpdatesPending());
  EXPECT_EQ(dest->State(), dsBrowse);
}

TEST(StaticSetPump, LoadersCallThePumpHookPerRow) {
  auto set = MakeItems();
  set->Clear();
  PumpLog log;
  set->OnPumpRecord = {DropOddAndStamp, &log};
  TSector* id = set->Relation().SectorByName("ID");
  for (int i = 1; i <= 4; ++i) {
    TRecordBuffer r = set->AppendRecordRaw();
    id->SetBufInteger(r, i);
    set->PumpRecord(r, i - 1, 4);
  }
  set->EndAppendRaw();
  EXPECT_EQ(Ids(*set), (std::vector<int>{2, 4}));
  EXPECT_EQ(set->Relation().RecordCount(), 2);
  set->DisableEvents({evRecordHooks});
  set->PumpData(*MakeItems());
  EXPECT_EQ(set->RecordCount(), 8) << "the hook is held back with kind 3";
}

}  // namespace

namespace {

TEST(StaticSetClear, ClearRemovesTheVisibleRecordsAndClearHideTheOthers) {
  auto set = MakeItems();
  set->SetCachedUpdates(true);
  set->SetRecNo(1);
  set->Edit();
  set->FieldByName("Weight")->SetAsFloat(9);
  set->Post();  // a pending change of a record that goes
  set->SetFilter("Группа = 2");
  set->SetFiltered(true);
  set->Clear();
  EXPECT_TRUE(set->IsEmpty());
  EXPECT_FALSE(set->UpdatesPending());
  set->SetFiltered(false);
  EXPECT_EQ(Ids(*set), (std::vector<int>{2, 4, 5}));
  set->SetFilter("ID > 3");
  set->SetFiltered(true);
  set->ClearHide();
  set->SetFiltered(false);
  EXPECT_EQ(Ids(*set), (std::vector<int>{4, 5}));
  EXPECT_EQ(set->Relation().RecordCount(), 2);
}

TEST(StaticSetPump, PumpMappedDataRenamesAndLimits) {
  auto source = MakeItems();
  auto dest = MakeRef<TStaticSet>();
  dest->CreateField("ID", ftInteger);
  dest->CreateField("Title", ftString, 40);
  dest->CreateField("Weight", ftFloat);
  dest->Open();
  dest->PumpMappedData(*source, "Title=Name", 2);
  EXPECT_EQ(dest->RecordCount(), 2);
  EXPECT_EQ(dest->FieldByName("Title")->AsString(), "Платформа.Слои");
  EXPECT_DOUBLE_EQ(dest->FieldByName("Weight")->AsFloat(), 1.5) << "same-named fields too";
  dest->Clear();
  dest->PumpMappedData(*source, "Title=Name, ID=Группа, *=-");
  EXPECT_EQ(dest->RecordCount(), 6);
  EXPECT_EQ(dest->FieldByName("ID")->AsInteger(), 2);
  EXPECT_TRUE(dest->FieldByName("Weight")->IsNull()) << "*=- copies nothing else";
  EXPECT_THROW(dest->PumpMappedData(*source, "Нет=Name"), EBaseException);
}

}  // namespace

namespace {

TEST(StaticSetFields, DetachAndReattachKeepTheFieldObject) {
  auto set = MakeItems();
  set->Close();
  TField* name = set->FieldByName("Name");
  name->SetDisplayLabel("Имя");
  Ref<TField> kept = set->DetachField("name");
  EXPECT_EQ(kept.get(), name);
  EXPECT_EQ(set->FindField("Name"), nullptr);
  EXPECT_EQ(set->FieldCount(), 3);
  EXPECT_EQ(set->FieldByName("Weight")->Index(), 2);
  set->AddField(kept);
  set->Open();
  EXPECT_EQ(set->FieldByName("Name")->DisplayLabel(), "Имя");
  EXPECT_EQ(set->FieldByName("Name")->Index(), 3);
}

TEST(StaticSetParams, NamesWithoutRegardToCase) {
  auto set = MakeRef<TStaticSet>();
  set->SetParam("MasterID", 1);
  set->SetParam("Masterid", 2);
  set->SetParam("InPasteMode", true);
  EXPECT_EQ(set->Params().size(), 2u);
  EXPECT_EQ(set->GetParam("MASTERID"), Variant(2));
  EXPECT_EQ(set->GetParam("inpastemode"), Variant(true));
  EXPECT_TRUE(set->GetParam("Нет").IsEmpty());
  set->ClearParams();
  EXPECT_TRUE(set->Params().empty());
}

}  // namespace

namespace {

TEST(StaticSetIndex, SearchesStayCorrectAfterWritesToKeyColumnsThroughBuffers) {
  auto set = MakeItems();
  set->SetIndexFieldNames("ID");
  set->SetRecNo(2);
  TRecordBuffer r = set->CurrentRecord();
  TRecordHandle b = set->GetBookmark();
  set->Relation().SectorByName("ID")->SetBufInteger(r, 100);  // out of order now
  set->First();
  EXPECT_TRUE(set->FindKey({100}));
  EXPECT_EQ(set->CurrentRecord(), r);
  EXPECT_TRUE(set->BookmarkValid(b));
  set->First();
  set->GotoBookmark(b);
  EXPECT_EQ(CurrentId(*set), 100);
  EXPECT_TRUE(set->FindKey({5}));
  set->CheckDataOrder();
  EXPECT_EQ(Ids(*set), (std::vector<int>{1, 3, 4, 5, 6, 100}));
  EXPECT_TRUE(set->FindKey({100}));
  EXPECT_EQ(set->RecNo(), 6);
}

TEST(StaticSetIndex, LayoutPositionsRangeRefilterAndMergedAppendsMatchAWalkAndAWholeSort) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("Group", ftInteger);
  set->CreateField("Weight", ftInteger);
  set->Open();
  unsigned seed = 777;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % n);
  };
  const TRelation& rel = set->Relation();
  auto append = [&](int id) {
    TRecordBuffer r = set->AppendRecordRaw();
    rel.GetSector(0)->SetBufInteger(r, id);
    rel.GetSector(1)->SetBufInteger(r, next(20));
    rel.GetSector(2)->SetBufInteger(r, next(100));
  };
  for (int id = 1; id <= 300; ++id) append(id);
  set->EndAppendRaw();
  set->SetIndexFieldNames("Group");
  set->SetFilter("Weight < 50");
  set->SetFiltered(true);
  // The view by a fresh walk of the whole layout.
  auto wholeView = [&] {
    std::vector<int> ids;
    for (TRecordBuffer r : rel.Records())
      if (rel.GetSector(2)->GetBufInteger(r) < 50)
        ids.push_back(int(rel.GetSector(0)->GetBufInteger(r)));
    return ids;
  };
  auto positionsMatchAWalk = [&] {
    const std::vector<TRecordBuffer>& records = rel.Records();
    for (size_t i = 0; i < records.size(); ++i)
      if (set->LayoutPosition(records[i]) != static_cast<int>(i)) return false;
    return true;
  };
  EXPECT_TRUE(positionsMatchAWalk());
  for (int round = 0; round < 20; ++round) {
    // Raw writes to a non-key column of one run of the layout, then that run re-filtered.
    const int from = next(300), to = std::min(300, from + next(40));
    for (int i = from; i < to; ++i) rel.GetSector(2)->SetBufInteger(rel.GetRecord(i), next(100));
    set->RefilterRange(from, to);
    EXPECT_FALSE(set->OrderDirty());
    ASSERT_EQ(Ids(*set), wholeView()) << "round " << round;
  }
  // Appends at the end are merged into place as a whole sort places them (equal groups in the
  // order the records came).
  for (int id = 301; id <= 340; ++id) append(id);
  set->EndAppendRaw();
  EXPECT_TRUE(set->OrderDirty());
  set->CheckDataOrder();
  std::vector<std::pair<int64_t, int64_t>> expected;
  for (TRecordBuffer r : rel.Records())
    expected.emplace_back(rel.GetSector(1)->GetBufInteger(r), rel.GetSector(0)->GetBufInteger(r));
  std::sort(expected.begin(), expected.end());
  std::vector<std::pair<int64_t, int64_t>> layout;
  for (TRecordBuffer r : rel.Records())
    layout.emplace_back(rel.GetSector(1)->GetBufInteger(r), rel.GetSector(0)->GetBufInteger(r));
  EXPECT_EQ(layout, expected);
  EXPECT_EQ(Ids(*set), wholeView());
  EXPECT_TRUE(positionsMatchAWalk());
  // A key written in place: the positions are found by a walk until the next sort.
  rel.GetSector(1)->SetBufInteger(rel.GetRecord(5), 1000);
  EXPECT_TRUE(set->OrderDirty());
  EXPECT_TRUE(positionsMatchAWalk());
}

// Records leaving a run of the layout all at once end as when each leaves by itself: the same
// view, the cursor on the same record, the same change log.
TEST(StaticSetIndex, RecordsLeavingTogetherEndAsWhenEachLeavesAlone) {
  struct TCase {
    const char* Name;
    bool Filtered;  // a view of its own, else the layout itself
    int Cursor;     // ID of the current record
    int From, To;   // the run of layout indexes
    bool Unsynced;  // records appended raw after the view was made
  };
  const std::vector<TCase> cases = {
      {"layout view, cursor on a leaving record", false, 12, 0, 40, false},
      {"layout view, cursor after the run", false, 35, 5, 20, false},
      {"own view, cursor on a kept record", true, 13, 0, 40, false},
      {"own view, cursor on the last record, which leaves", true, 39, 0, 40, false},
      {"own view, a run to the end, appended records", true, 2, 10, 40, true},
  };
  // Every third record leaves; changes are logged for records 3, 4, 9 (edited) and new ones.
  auto build = [](const TCase& c) {
    auto set = MakeRef<TStaticSet>();
    set->CreateField("ID", ftInteger);
    set->CreateField("Weight", ftInteger);
    set->Open();
    const TRelation& rel = set->Relation();
    for (int id = 0; id < 36; ++id) {
      TRecordBuffer r = set->AppendRecordRaw();
      rel.GetSector(0)->SetBufInteger(r, id);
      rel.GetSector(1)->SetBufInteger(r, id % 5);
    }
    set->EndAppendRaw();
    set->SetCachedUpdates(true);
    for (int id : {3, 4, 9}) {
      EXPECT_TRUE(set->Locate("ID", Variant(id)));
      set->Edit();
      set->FieldByName("Weight")->SetAsInteger(7);
      set->Post();
    }
    if (c.Filtered) {
      set->SetFilter("Weight <> 1");
      set->SetFiltered(true);
    }
    for (int id = 36; id < 40; ++id) {
      if (c.Unsynced) {
        TRecordBuffer r = set->AppendRecordRaw();
        rel.GetSector(0)->SetBufInteger(r, id);
        rel.GetSector(1)->SetBufInteger(r, 0);
      } else {
        set->Append();
        set->FieldByName("ID")->SetAsInteger(id);
        set->FieldByName("Weight")->SetAsInteger(0);
        set->Post();
      }
    }
    if (!c.Unsynced) EXPECT_TRUE(set->Locate("ID", Variant(c.Cursor)));
    return set;
  };
  auto leaves = [](const TRelation& rel, TRecordBuffer r) {
    return rel.GetSector(0)->GetBufInteger(r) % 3 == 0;
  };
  auto logged = [](TStaticSet& set) {
    std::vector<int> ids;
    for (int i = 0; i < set.ChangeCount(); ++i)
      ids.push_back(int(set.Relation().GetSector(0)->GetBufInteger(set.ChangeRecord(i))));
    return ids;
  };
  auto current = [](TStaticSet& set) {
    return set.IsEmpty() ? -1 : set.FieldByName("ID")->AsInteger();
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<TStaticSet> alone = build(c), together = build(c);
    TRelation& one = alone->Relation();
    int removed = 0;
    for (int i = std::min(c.To, one.RecordCount()) - 1; i >= c.From; --i)
      if (leaves(one, one.GetRecord(i))) {
        one.DeleteRecord(i);
        ++removed;
      }
    ASSERT_GT(removed, 0);
    TRelation& all = together->Relation();
    EXPECT_EQ(all.DeleteRecords(c.From, c.To, [&](TRecordBuffer r) { return leaves(all, r); }),
              removed);
    EXPECT_EQ(all.RecordCount(), one.RecordCount());
    EXPECT_EQ(Ids(*together), Ids(*alone));
    EXPECT_EQ(current(*together), current(*alone));
    EXPECT_EQ(together->Eof(), alone->Eof());
    EXPECT_EQ(logged(*together), logged(*alone));
    // The view goes on from there as the other's does.
    together->Next();
    alone->Next();
    EXPECT_EQ(current(*together), current(*alone));
  }
}

}  // namespace

// --- Posting an edit: the place of the record and the order of a sorted view ---

namespace post_order {

struct Row {
  int Id;
  double Weight;
};

// The view's (Weight, ID) pairs in view order.
std::vector<std::pair<double, int>> ViewRows(TStaticSet& set) {
  std::vector<std::pair<double, int>> rows;
  TRecordHandle keep = set.GetBookmark();
  for (set.First(); !set.Eof(); set.Next())
    rows.emplace_back(set.FieldByName("Weight")->AsFloat(), CurrentId(set));
  if (keep && set.BookmarkValid(keep)) set.GotoBookmark(keep);
  return rows;
}

// The order a sort by Weight gives, equal weights in load order (IDs are loaded ascending).
std::vector<std::pair<double, int>> Sorted(std::vector<Row> rows, double below) {
  std::vector<std::pair<double, int>> out;
  for (const Row& r : rows)
    if (r.Weight < below) out.emplace_back(r.Weight, r.Id);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace post_order

TEST(StaticSetPost, EditedRecordStaysCurrentAndTheSortedViewMatchesASort) {
  using namespace post_order;
  // Either the key (Weight) or another field (Name) changes; with and without a filter that a
  // key change can make the record leave.
  for (const bool filtered : {false, true}) {
    const double below = filtered ? 40.0 : 1e9;
    auto set = MakeRef<TStaticSet>();
    set->CreateField("ID", ftInteger);
    set->CreateField("Name", ftString, 20);
    set->CreateField("Weight", ftFloat);
    set->Open();
    std::vector<Row> model;
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    for (int id = 1; id <= 60; ++id) {
      const double w = next(50);
      set->Append();
      set->FieldByName("ID")->SetAsInteger(id);
      set->FieldByName("Weight")->SetAsFloat(w);
      set->Post();
      model.push_back({id, w});
    }
    set->SetIndexFieldNames("Weight");
    if (filtered) {
      set->SetFilter("Weight < 40");
      set->SetFiltered(true);
    }
    ASSERT_EQ(ViewRows(*set), Sorted(model, below));
    bool keyChanged = false;
    for (int round = 0; round < 200; ++round) {
      const int count = set->RecordCount();
      ASSERT_GT(count, 0);
      set->SetRecNo(static_cast<int>(next(count)) + 1);
      const int id = CurrentId(*set);
      const int recNo = set->RecNo();
      const bool changeKey = next(3) == 0;
      set->Edit();
      if (changeKey) {
        const double w = next(50);
        set->FieldByName("Weight")->SetAsFloat(w);
        model[id - 1].Weight = w;
      } else {
        set->FieldByName("Name")->SetAsString("n" + std::to_string(round));
      }
      const bool dirtyBefore = set->OrderDirty();
      set->Post();
      // An edit that leaves the key as it was does not unsettle the order.
      if (!changeKey && !dirtyBefore) EXPECT_FALSE(set->OrderDirty()) << "round " << round;
      keyChanged = keyChanged || changeKey;
      if (model[id - 1].Weight < below) {
        EXPECT_EQ(CurrentId(*set), id) << "round " << round;
        EXPECT_EQ(set->RecNo(), recNo) << "round " << round << ": the record keeps its place";
      } else {
        EXPECT_EQ(set->RecordCount(), count - 1) << "round " << round << ": the record left";
      }
      if (!keyChanged) {
        ASSERT_EQ(ViewRows(*set), Sorted(model, below)) << "round " << round;
      } else if (next(8) == 0) {
        const int current = set->RecordCount() ? CurrentId(*set) : 0;
        set->CheckDataOrder();
        ASSERT_EQ(ViewRows(*set), Sorted(model, below)) << "round " << round;
        if (current) {
          EXPECT_EQ(CurrentId(*set), current) << "round " << round;
        }
        keyChanged = false;
      }
    }
  }
}

TEST(StaticSetPost, NewRecordsTakeTheirPlaceUnderAnIndex) {
  using namespace post_order;
  // With and without a filter (whose view is a copy of the layout): every post of a new record
  // keeps the order, so that the next key search needs no walk; the record stays current.
  for (const bool filtered : {false, true}) {
    const double below = filtered ? 30.0 : 1e9;
    auto set = MakeRef<TStaticSet>();
    set->CreateField("ID", ftInteger);
    set->CreateField("Name", ftString, 20);
    set->CreateField("Weight", ftFloat);
    set->SetCachedUpdates(true);
    set->Open();
    set->SetIndexFieldNames("Weight");
    if (filtered) {
      set->SetFilter("Weight < 30");
      set->SetFiltered(true);
    }
    std::vector<Row> model;
    unsigned seed = 777;
    auto next = [&seed](unsigned n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    for (int id = 1; id <= 80; ++id) {
      const double w = next(40);  // equal weights come, in the order the records came
      set->Append();
      set->FieldByName("ID")->SetAsInteger(id);
      set->FieldByName("Weight")->SetAsFloat(w);
      set->Post();
      model.push_back({id, w});
      ASSERT_FALSE(set->OrderDirty()) << "record " << id;
      if (w < below) EXPECT_EQ(CurrentId(*set), id);
      ASSERT_EQ(ViewRows(*set), Sorted(model, below)) << "record " << id;
    }
    ASSERT_TRUE(set->FindKey({Variant(double(model[41].Weight))}));
    EXPECT_EQ(set->FieldByName("Weight")->AsFloat(), model[41].Weight);
    // A key written with the value it had leaves the order settled; while a new key is pending
    // the record stands out of its place, and after its post the order is to be sorted again.
    set->First();
    set->Edit();
    set->FieldByName("Weight")->SetAsFloat(set->FieldByName("Weight")->AsFloat());
    set->FieldByName("Name")->SetAsString("same key");
    set->Post();
    EXPECT_FALSE(set->OrderDirty());
    set->Edit();
    set->FieldByName("Weight")->SetAsFloat(-1);
    EXPECT_TRUE(set->OrderDirty());
    set->Post();
    EXPECT_TRUE(set->OrderDirty());
    set->CheckDataOrder();
    EXPECT_FALSE(set->OrderDirty());
    // A key of another record written in place while a new record is being filled: the post
    // does not hide it.
    set->Append();
    set->FieldByName("ID")->SetAsInteger(100);
    set->FieldByName("Weight")->SetAsFloat(5);
    const TRelation& rel = set->Relation();
    rel.GetSector(2)->SetBufFloat(rel.GetRecord(0), 99);
    set->Post();
    EXPECT_TRUE(set->OrderDirty());
  }
}

TEST(StaticSetPost, KeysOfEveryKindWrittenThroughFieldsKeepTheOrder) {
  // A value written through a field is converted (and checked) in the set's value buffer before
  // it goes to its record; only the record's own write counts: a new record with a text, an
  // integer or a checked float key goes to its place on post, and a key written again with its
  // value by an edit leaves the order settled. Oracle: a stable sort of the rows by the key.
  struct Case {
    const char* Index;
    bool Checked;  // a validation handler on every field
  };
  for (const Case& c : {Case{"Name", false}, Case{"Code", false}, Case{"Weight", true},
                        Case{"-Name", true}, Case{"Code;Name", false}}) {
    SCOPED_TRACE(std::string(c.Index) + (c.Checked ? ", checked" : ""));
    auto set = MakeRef<TStaticSet>();
    set->CreateField("ID", ftInteger);
    set->CreateField("Code", ftInteger);
    set->CreateField("Name", ftString, 20);
    set->CreateField("Weight", ftFloat);
    set->Open();
    int checks = 0;
    if (c.Checked)
      for (const char* name : {"ID", "Code", "Name", "Weight"})
        set->FieldByName(name)->OnValidate = {[](void* d, TField&) { ++*static_cast<int*>(d); },
                                              &checks};
    set->SetIndexFieldNames(c.Index);
    const bool descending = c.Index[0] == '-';
    std::vector<std::pair<int, int>> rows;  // (key, ID) in the order the records came
    unsigned seed = 4242;
    auto next = [&seed](unsigned n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    auto sorted = [&] {
      std::vector<std::pair<int, int>> out = rows;
      std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
        return descending ? a.first > b.first : a.first < b.first;
      });
      std::vector<int> ids;
      for (const auto& r : out) ids.push_back(r.second);
      return ids;
    };
    auto write = [&](int key) {
      set->FieldByName("Code")->SetAsInteger(key);
      set->FieldByName("Name")->SetAsString("n" + std::to_string(10 + key));  // same order
      set->FieldByName("Weight")->SetAsFloat(key);
    };
    for (int id = 1; id <= 60; ++id) {
      const int key = static_cast<int>(next(25));  // equal keys come, kept in order of arrival
      set->Append();
      set->FieldByName("ID")->SetAsInteger(id);
      write(key);
      set->Post();
      rows.emplace_back(key, id);
      ASSERT_FALSE(set->OrderDirty()) << "record " << id;
      ASSERT_EQ(CurrentId(*set), id);
      ASSERT_EQ(Ids(*set), sorted()) << "record " << id;
    }
    EXPECT_EQ(checks > 0, c.Checked);
    // The keys written again with their values: settled. Then a new key: sorted again.
    set->First();
    const int first = CurrentId(*set);
    set->Edit();
    write(set->FieldByName("Code")->AsInteger());
    set->Post();
    EXPECT_FALSE(set->OrderDirty());
    set->Edit();
    write(30);
    set->Post();
    EXPECT_TRUE(set->OrderDirty());
    for (auto& r : rows)
      if (r.second == first) r.first = 30;
    set->CheckDataOrder();
    EXPECT_EQ(Ids(*set), sorted());
    EXPECT_EQ(CurrentId(*set), first);
  }
}

TEST(StaticSetPost, OldImagesKeptByTheChangeLogLeaveTheOrderSettled) {
  using namespace post_order;
  // Marking a record changed or deleted copies its values into an old image out of the layout:
  // the layout is as sorted as before, so key searches stay binary and find what a sort would.
  // A key written by an edit is the control: that order is to be sorted again.
  struct Case {
    const char* Name;
    std::function<void(TStaticSet&)> Step;
    bool Dirty;
  };
  const Case cases[] = {
      {"delete", [](TStaticSet& s) { s.Delete(); }, false},
      {"marked modified", [](TStaticSet& s) { s.SetUpdateStatus(usModified); }, false},
      {"marked deleted", [](TStaticSet& s) { s.SetUpdateStatus(usDeleted); }, false},
      {"marked modified by record", [](TStaticSet& s) { s.MarkRecordModified(s.ActiveBuffer()); },
       false},
      {"edit of another field",
       [](TStaticSet& s) {
         s.Edit();
         s.FieldByName("Name")->SetAsString("x");
         s.Post();
       },
       false},
      {"edit of the key",
       [](TStaticSet& s) {
         s.Edit();
         s.FieldByName("Weight")->SetAsFloat(-1);
         s.Post();
       },
       true},
  };
  for (const Case& c : cases) {
    auto set = MakeRef<TStaticSet>();
    set->CreateField("ID", ftInteger);
    set->CreateField("Name", ftString, 20);
    set->CreateField("Weight", ftFloat);
    set->SetCachedUpdates(true);
    set->Open();
    set->SetIndexFieldNames("Weight");
    std::vector<Row> model;
    for (int id = 1; id <= 30; ++id) {
      set->Append();
      set->FieldByName("ID")->SetAsInteger(id);
      set->FieldByName("Weight")->SetAsFloat((id * 7) % 30);
      set->Post();
      model.push_back({id, double((id * 7) % 30)});
    }
    set->CommitUpdates();  // the records count as loaded: their changes make old images
    ASSERT_FALSE(set->OrderDirty()) << c.Name;
    set->SetRecNo(12);
    const int stepped = CurrentId(*set);
    c.Step(*set);
    EXPECT_EQ(set->OrderDirty(), c.Dirty) << c.Name;
    if (c.Dirty) set->CheckDataOrder();
    for (const Row& r : model)
      if (r.Id != stepped) {
        ASSERT_TRUE(set->FindKey({Variant(r.Weight)})) << c.Name << ", weight " << r.Weight;
        EXPECT_EQ(CurrentId(*set), r.Id) << c.Name << ", weight " << r.Weight;
      }
  }
}

// --- Field writes: converted, validated and stored, or refused with the value kept ---

TEST(StaticSetFields, WritesThroughAValidatorStoreOrKeepTheValue) {
  struct Refuser {
    std::vector<std::string> Seen;  // what the handler read as the proposed value
  };
  for (const TFieldType type : {ftFloat, ftInteger, ftString}) {
    auto set = MakeRef<TStaticSet>();
    set->CreateField("ID", ftInteger);
    TField* v = set->CreateField("V", type, 20);
    Refuser refuser;
    v->OnValidate = {[](void* d, TField& f) {
                       static_cast<Refuser*>(d)->Seen.push_back(f.IsNull() ? "null" : f.AsString());
                       if (!f.IsNull() && f.AsString() == "13") throw EBaseException("refused");
                     },
                     &refuser};
    set->Open();
    set->Append();
    set->FieldByName("ID")->SetAsInteger(1);
    set->Post();
    set->Edit();
    struct Step {
      Variant Value;
      bool Refused;
      const char* Stored;  // the field's text after the step ("null": null)
    };
    const Step steps[] = {
        {Variant(7), false, "7"},         {Variant(13), true, "7"},
        {Variant::Null(), false, "null"}, {Variant(13), true, "null"},
        {Variant(8), false, "8"},         {Variant(9), false, "9"},
        {Variant::Null(), false, "null"}, {Variant(10), false, "10"},
    };
    std::vector<std::string> expectedSeen;
    for (const Step& s : steps) {
      expectedSeen.push_back(s.Value.IsNull() ? "null" : VarToStr(s.Value));
      if (s.Refused)
        EXPECT_THROW(v->SetValue(s.Value), EBaseException);
      else
        v->SetValue(s.Value);
      EXPECT_EQ(v->IsNull() ? "null" : v->AsString(), s.Stored) << "type " << type;
    }
    EXPECT_EQ(refuser.Seen, expectedSeen) << "type " << type;
    if (type != ftString) {
      // A text the column cannot hold is refused before the handler and keeps the value.
      const size_t seen = refuser.Seen.size();
      EXPECT_THROW(v->SetAsString("abc"), EBaseException);
      EXPECT_EQ(v->AsString(), "10");
      EXPECT_EQ(refuser.Seen.size(), seen);
    }
    set->Post();
    EXPECT_EQ(v->AsString(), "10");
    // Without the handler a number goes straight into the record, null included.
    v->OnValidate = {};
    set->Edit();
    v->SetAsFloat(2.75);
    EXPECT_EQ(v->AsFloat(), type == ftInteger ? 3.0 : 2.75);
    v->Clear();
    EXPECT_TRUE(v->IsNull());
    v->SetAsFloat(4);
    set->Post();
    EXPECT_EQ(v->AsInteger(), 4);
    EXPECT_EQ(CurrentId(*set), 1) << "the other field is untouched";
  }
}

TEST(StaticSetFields, LookupOfManyFieldsFollowsAddsRenamesAndDetaches) {
  auto set = MakeRef<TStaticSet>();
  std::vector<std::string> names = {"ID",   "Сумма", "Код", "Name", "A1",  "a2",
                                    "ПОЛЕ", "Дата",  "X",   "ЁЛКА", "z_9", "Длинное.Имя"};
  for (const std::string& n : names) set->CreateField(n, ftInteger);
  // The oracle: the first field whose name is the same ignoring case.
  auto expected = [&](const std::string& q) -> TField* {
    for (int i = 0; i < set->FieldCount(); ++i)
      if (Datatext::SameFolded(set->Fields(i)->FieldName(), q)) return set->Fields(i);
    return nullptr;
  };
  const std::vector<std::string> queries = {"id",          "СУММА", "сумма", "код", "NAME", "a1",
                                            "A2",          "поле",  "ДАТА",  "x",   "ёлка", "Z_9",
                                            "длинное.имя", "нет",   "",      "I",   "IDX"};
  auto check = [&](const char* stage) {
    for (const std::string& q : queries)
      EXPECT_EQ(set->FindField(q), expected(q)) << stage << ": " << q;
  };
  check("made");
  set->DetachField("Код");
  check("detached");
  set->CreateField("IDX", ftInteger);
  check("added");
  set->FieldByName("Name")->SetFieldName("Нет");
  check("renamed");
  EXPECT_EQ(set->FindField("name"), nullptr);
  EXPECT_NE(set->FindField("НЕТ"), nullptr);
  // Field after field: each is found at once in any spelling, through the index filling up and
  // made anew larger.
  for (int i = 0; i < 50; ++i) {
    const std::string name = "Доп" + std::to_string(i);
    set->CreateField(name, ftInteger);
    EXPECT_EQ(set->FindField("ДОП" + std::to_string(i)), set->Fields(set->FieldCount() - 1));
    EXPECT_EQ(set->FindField(name + "0"), expected(name + "0")) << name;
  }
  check("grown");
  set->ClearFields();
  check("cleared");
  EXPECT_EQ(set->FindField("ID"), nullptr);
}

// The data generation moves on with every change of what a set holds or shows, and stays while
// the cursor only moves or an edit is still pending: answers kept under it (a grid's look-ups)
// would otherwise outlive the records they were read from.
TEST(StaticSetDataGeneration, MovesWithTheRecordsNotWithTheCursor) {
  struct Case {
    const char* What;
    std::function<void(TStaticSet&)> Do;
    bool Moves;
  };
  auto edit = [](TStaticSet& set) {
    set.Edit();
    set.FieldByName("Name")->SetAsString("changed");
  };
  const Case cases[] = {
      {"navigation", [](TStaticSet& set) { set.Last(), set.Prior(), set.First(); }, false},
      {"locate", [](TStaticSet& set) { set.Locate("ID", Variant(4)); }, false},
      {"pending edit", edit, false},
      // An ended edit is told as a data event, cancelled or not: it moves (harmlessly).
      {"cancelled edit", [&](TStaticSet& set) { edit(set), set.Cancel(); }, true},
      {"post", [&](TStaticSet& set) { edit(set), set.Post(); }, true},
      {"insert",
       [](TStaticSet& set) {
         set.Append();
         set.FieldByName("ID")->SetAsInteger(7);
         set.Post();
       },
       true},
      {"delete", [](TStaticSet& set) { set.Delete(); }, true},
      {"revert", [&](TStaticSet& set) { edit(set), set.Post(), set.RevertRecord(); }, true},
      {"cancel updates", [](TStaticSet& set) { set.CancelUpdates(); }, true},
      {"commit", [](TStaticSet& set) { set.CommitUpdates(); }, true},
      {"filter",
       [](TStaticSet& set) {
         set.SetFilter("ID > 2");
         set.SetFiltered(true);
       },
       true},
      {"range",
       [](TStaticSet& set) {
         set.SetIndexFieldNames("ID");
         set.SetRange({Variant(2)}, {Variant(4)});
       },
       true},
      {"raw append",
       [](TStaticSet& set) {
         set.AppendRecordRaw();
         set.EndAppendRaw();
       },
       true},
      {"clear", [](TStaticSet& set) { set.Clear(); }, true},
      {"close", [](TStaticSet& set) { set.Close(); }, true},
  };
  for (const Case& c : cases) {
    Ref<TStaticSet> set = MakeItems();
    set->SetCachedUpdates(true);
    set->First();
    edit(*set);  // a change pending in the log, for the cases that take it back or keep it
    set->Post();
    set->First();
    const uint64_t before = Udataset::DataGeneration();
    c.Do(*set);
    EXPECT_EQ(Udataset::DataGeneration() != before, c.Moves) << c.What;
  }
}
