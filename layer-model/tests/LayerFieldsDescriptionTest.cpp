/*
 * Checks a layer's fields description against records read through a test database connection,
 * from loading and name search to setters, hooks, clones and kept readings. The description is a
 * cursor over a data set: a search or a move picks the current record, getters read it, and the
 * cursor's setters work between Edit or Append and Post. Objects for single fields are bound to a
 * record instead and are written without that bracket. Tests load fresh descriptions through
 * LoadFields, and the expected names, roles and counts depend on the fixture layers that
 * TestMetadata() names.
 */
#include "layer-model/LayerFieldsDescription.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layer-model/KeptFieldsReadings.h"
#include "layer-model/LayerUtils.h"
#include "layer-model/tests/DescriptionTestSupport.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"

namespace {

//! A fields description of one layer, loaded through the test connection.
Ref<TLayerFieldsDescription> LoadFields(int layerID, bool standalone = false) {
  auto fields = MakeRef<TLayerFieldsDescription>(standalone);
  // The connection goes to both the data set and the description, and it has to be there before
  // Open, which throws when there is no query manager.
  fields->Data()->SetQueryManager(Ref<IInterface>(TestConnection()));
  fields->SetQueryManager(TestConnection());
  fields->Open(layerID);
  return fields;
}

// Turns a list of field objects into their names in list order, so that a test can compare content
// and order in one step. The elements have to support ILayerFieldDescription, because the result
// of the cast is used at once.
std::vector<std::string> Names(const Ref<IList>& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list->Size(); ++i)
    names.push_back(Supports<ILayerFieldDescription>(list->Get(i))->FieldName());
  return names;
}

TEST(LayerFieldsDescriptionTest, OpenWithoutAConnectionIsRefused) {
  auto fields = MakeRef<TLayerFieldsDescription>();
  try {
    fields->Open(1);
    // FAIL leaves the test by returning, not by throwing EBaseException, so the handler below runs
    // just for the refusal itself.
    FAIL() << "opened without a query manager";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayerFieldsDescription.Open: объект не соединён с базой данных");
  }
}

TEST(LayerFieldsDescriptionTest, OneLayerIsReadInFieldPositionOrderWithItsColumns) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  std::vector<std::string> names;
  for (fields->First(); !fields->Eof(); fields->Next()) names.push_back(fields->FieldName());
  // The comparison fixes both the order and the number of records. Other tests on this layer count
  // on the same six, for example when one deletion must leave five.
  EXPECT_EQ(names, (std::vector<std::string>{"Код", "FieldName", "Сумма", "Признак", "Примечание",
                                             "Служебное"}));
  // The getters below read the current record, so a failed search has to stop the test; otherwise
  // they would report on whichever record the cursor was left at.
  ASSERT_TRUE(fields->Find("Сумма"));
  EXPECT_EQ(fields->FieldType(), 2);
  EXPECT_EQ(fields->FieldRole(), 2);
  EXPECT_EQ(fields->AggregateFunc(), "max");
  EXPECT_EQ(fields->DBName(), "SUMFIELD00");
  EXPECT_TRUE(fields->SaveIntoDB());
  EXPECT_EQ(fields->FieldFlags(), 0);
  EXPECT_TRUE(fields->LinkedField().IsNull());
  // A one-layer select does not read RecordIndex.
  EXPECT_EQ(fields->FindField("RecordIndex"), nullptr);
}

TEST(LayerFieldsDescriptionTest, TheDataSetOutlivesTheDescriptionWithoutItsHooks) {
  // The description hooks the changes of its data set's fields; the data set it hands out can
  // outlive it, and a change made then must not reach the ended description.
  Ref<TStaticSet> data;
  {
    auto fields = LoadFields(TestMetadata().MainLayer);
    ASSERT_TRUE(fields->Find("Сумма"));
    // While the description lives, its hook normalizes what is written.
    fields->Edit();
    // An empty function is written on purpose: the hook replaces it with a default, so a value
    // that is still empty after the Post shows that the hook did not run.
    fields->FieldByName("AggregateFunc")->SetAsString("");
    fields->Post();
    EXPECT_FALSE(fields->AggregateFunc().empty()) << "the description's hook did not run";
    // This reference keeps the data set alive when the description ends with the scope.
    data = fields->Data();
  }
  ASSERT_TRUE(data->Active());
  // The hooks are looked for on the whole set of fields, not just on the one edited below, since
  // one left behind would still call into the ended description.
  for (int i = 0; i < data->FieldCount(); ++i)
    EXPECT_FALSE(data->Fields(i)->OnChange) << data->Fields(i)->FieldName();
  data->Edit();
  data->FieldByName("Mask")->SetAsString("999");  // read freed memory while the hooks stayed
  data->Post();
  EXPECT_EQ(data->FieldByName("Mask")->AsString(), "999");
}

// Searches names in other letter cases and expects the stored spelling back. Cyrillic is included
// because a comparison that folds ASCII letters alone would pass the Latin names and miss the
// others.
TEST(LayerFieldsDescriptionTest, FindIgnoresCaseOfCyrillicAndLatinNames) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  struct Case {
    const char* asked;
    const char* found;
  };
  for (const Case& c : {Case{"код", "Код"}, Case{"КОД", "Код"}, Case{"fieldname", "FieldName"},
                        Case{"FIELDNAME", "FieldName"}, Case{"сУММА", "Сумма"}}) {
    // Starting from the first record makes the search really move for names further down; for Код
    // the cursor already stands on the right record.
    fields->First();
    ASSERT_TRUE(fields->Find(c.asked)) << c.asked;
    EXPECT_EQ(fields->FieldName(), c.found) << c.asked;
    // The second search of the same name goes through the name index.
    EXPECT_TRUE(fields->IsNameIndexed(c.asked)) << c.asked;
    fields->First();
    ASSERT_TRUE(fields->Find(c.asked)) << c.asked;
    EXPECT_EQ(fields->FieldName(), c.found) << c.asked;
  }
  // A missing name gives false here, while FindByName throws for it.
  EXPECT_FALSE(fields->Find("Нет такого"));
}

// The first search puts the old name into the index. If a rename left that entry there, a later
// search for the old name would still lead to the renamed record.
TEST(LayerFieldsDescriptionTest, AfterARenameTheOldNameIsNotFound) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  ASSERT_TRUE(fields->Find("Сумма"));  // learnt by the name index
  // Loading and searching leave the flag down, so the rename alone accounts for its being up after
  // the Post.
  EXPECT_FALSE(fields->NamesChanged());
  fields->Edit();
  fields->SetFieldName("Итог");
  fields->Post();
  EXPECT_TRUE(fields->NamesChanged());
  fields->First();
  EXPECT_FALSE(fields->Find("Сумма"));
  // The other spelling is tried as well, because the index answers without regard to case.
  EXPECT_FALSE(fields->Find("сумма"));
  ASSERT_TRUE(fields->Find("итог"));
  EXPECT_EQ(fields->FieldName(), "Итог");
}

// NamesChanged tells of existing fields that got another name. Naming a record that is still being
// appended is not such a change, so the flag stays down until a loaded record is renamed.
TEST(LayerFieldsDescriptionTest, RenamingARecordBeingInsertedLeavesTheFlag) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  fields->Append();
  fields->SetFieldName("Новое");
  EXPECT_FALSE(fields->NamesChanged());
  // The cancelled record is dropped, and the rename that follows works on a loaded one.
  fields->Cancel();
  // The per-field object always reports a rename.
  ASSERT_TRUE(fields->Find("Код"));
  // The field object takes the new name without an Edit and Post around the call.
  fields->GetCurrentField()->SetFieldName("Код2");
  EXPECT_TRUE(fields->NamesChanged());
}

TEST(LayerFieldsDescriptionTest, FindByNameKeepsOrMovesThePositionAndNamesAMissingField) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  ASSERT_TRUE(fields->Find("Признак"));
  // The result is a fields description standing on the found field, so a getter can be chained to
  // the call. Here the cursor is on that field already and has to stay there.
  Ref<ILayerFieldsDescription> same = fields->FindByName("Признак");
  EXPECT_EQ(same->FieldName(), "Признак");
  // Moving away first means that the next call has to change the position, not just confirm it.
  fields->First();
  EXPECT_EQ(fields->FindByName("ПРИЗНАК")->FieldName(), "Признак");
  try {
    fields->FindByName("Пропавшее");
    FAIL() << "a missing field was found";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TLayerFieldsDescription.FindByName: описание поля с именем Пропавшее не найдено");
  }
}

// A formula is stored in two columns: the first 512 characters in one and the rest in Formula2,
// and Formula() joins them again. With 513 characters one goes to Formula2, with 1024 it gets 512,
// and up to 512 it stays empty.
TEST(LayerFieldsDescriptionTest, FormulaIsSplitAtFiveHundredTwelveCharacters) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  ASSERT_TRUE(fields->Find("Сумма"));
  struct Case {
    size_t length;
    size_t second;
  };
  for (const Case& c : {Case{0, 0}, Case{512, 0}, Case{513, 1}, Case{1024, 512}}) {
    std::string formula;
    // One-byte and two-byte letters alternate, so 512 characters take 768 bytes. A split that
    // counted bytes would cut at another place and could break a letter in half.
    for (size_t i = 0; i < c.length; ++i) formula += (i % 2 ? "ф" : "x");  // 2-byte letters too
    fields->Edit();
    fields->SetFormula(formula);
    fields->Post();
    EXPECT_EQ(fields->Formula(), formula) << c.length;
    EXPECT_EQ(Text::Length(fields->FieldByName("Formula2")->AsString()), c.second) << c.length;
  }
}

// With 1500 characters, 512 go to the first column and 988 are left for Formula2, which has to
// grow to hold them. The edit, the position and the records must come through that change of the
// column.
TEST(LayerFieldsDescriptionTest, AFormulaLongerThanBothColumnsWidensTheSecond) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  ASSERT_TRUE(fields->Find("Сумма"));
  const std::string formula(1500, 'q');
  fields->Edit();
  fields->SetFormula(formula);
  // The column is widened in the middle of the edit, and the record must still be in edit state
  // afterwards, or the caller's Post would have nothing to post.
  EXPECT_EQ(fields->Data()->State(), dsEdit);
  fields->Post();
  EXPECT_EQ(fields->FieldName(), "Сумма");
  EXPECT_EQ(fields->Formula(), formula);
  EXPECT_GE(fields->FieldByName("Formula2")->Size(), 1500 - 512);
  EXPECT_EQ(fields->RecordCount(), 6);
  // The other records survived the widening.
  EXPECT_TRUE(fields->Find("Код"));
}

// ReadOnly holds a number from 0 to 3 here, not a plain yes or no, and what it means for editing
// depends on the field's role. The two setters treat the numbers differently, so the table gives a
// separate result for each.
TEST(LayerFieldsDescriptionTest, ReadOnlySettersKeepTheSpecialValues) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  ASSERT_TRUE(fields->Find("Признак"));  // role 4, ReadOnly 3
  struct Case {
    int stored;
    int role;
    int readOnly;       // after SetReadOnly(false)
    int readOnlyField;  // after SetReadOnlyField(false)
    bool composite;     // IsReadOnlyField of the stored value
  };
  // SetReadOnly(false) turns 1 into 0 and leaves 2 and 3 alone. SetReadOnlyField(false) depends on
  // the role: a stored 2 becomes 3 under role 4 but 0 under role 2, and a stored 0 becomes 3 under
  // role 4 but stays 0 under role 2. A stored 1 under role 4 is kept.
  for (const Case& c : {Case{3, 4, 3, 3, false}, Case{2, 4, 2, 3, true}, Case{0, 4, 0, 3, true},
                        Case{1, 4, 0, 1, true}, Case{0, 2, 0, 0, false}, Case{2, 2, 2, 0, true}}) {
    fields->Edit();
    fields->SetFieldRole(c.role);
    // The column is written directly, past the setters, so that the starting number is exactly the
    // one in the table.
    fields->FieldByName("ReadOnly")->SetAsInteger(c.stored);
    EXPECT_EQ(fields->IsReadOnlyField(), c.composite) << c.stored << "/" << c.role;
    fields->SetReadOnly(false);
    EXPECT_EQ(fields->FieldByName("ReadOnly")->AsInteger(), c.readOnly) << c.stored;
    // The first setter may have changed the number, so it is put back before the second one is
    // tried.
    fields->FieldByName("ReadOnly")->SetAsInteger(c.stored);
    fields->SetReadOnlyField(false);
    EXPECT_EQ(fields->FieldByName("ReadOnly")->AsInteger(), c.readOnlyField) << c.stored;
    fields->Post();
  }
  // The record still has role 2 from the last case. From 0, SetReadOnlyField(true) stores 2, and
  // SetReadOnly(true) on top of that must make ReadOnly() true.
  fields->Edit();
  fields->FieldByName("ReadOnly")->SetAsInteger(0);
  fields->SetReadOnlyField(true);
  EXPECT_EQ(fields->FieldByName("ReadOnly")->AsInteger(), 2);
  fields->SetReadOnly(true);
  EXPECT_TRUE(fields->ReadOnly());
  fields->Post();
}

// Manual input has no column of its own: it is the value 3 in ReadOnly. Switching it therefore
// also decides whether the field counts as read-only, and the table checks both after each call.
TEST(LayerFieldsDescriptionTest, ManualInputLivesInReadOnlyBesideTheEditability) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  ASSERT_TRUE(fields->Find("Признак"));
  struct Case {
    int stored;
    int role;
    bool manual;
    int after;           // ReadOnly after SetManualInput(manual)
    bool readOnlyField;  // IsReadOnlyField afterwards
  };
  // Switching on turns 0 or 2 into 3, but a stored 1 wins and stays. Switching off turns 3 into 0
  // and leaves 0, 1 and 2 as they were. The resulting 0 is read-only under role 4 and editable
  // under role 2, as the two cases that start from 3 show.
  for (const Case& c :
       {Case{0, 4, true, 3, false}, Case{2, 4, true, 3, false}, Case{1, 4, true, 1, true},
        Case{3, 4, false, 0, true}, Case{2, 4, false, 2, true}, Case{0, 2, false, 0, false},
        Case{3, 2, false, 0, false}, Case{1, 2, false, 1, true}}) {
    // Puts stored value, role and switch into a failure message, such as 3/4/0, because the checks
    // below do not name their case.
    SCOPED_TRACE(std::to_string(c.stored) + "/" + std::to_string(c.role) + "/" +
                 (c.manual ? "1" : "0"));
    fields->Edit();
    fields->SetFieldRole(c.role);
    fields->FieldByName("ReadOnly")->SetAsInteger(c.stored);
    fields->SetManualInput(c.manual);
    EXPECT_EQ(fields->FieldByName("ReadOnly")->AsInteger(), c.after);
    EXPECT_EQ(fields->ManualInput(), c.after == 3);
    EXPECT_EQ(fields->IsReadOnlyField(), c.readOnlyField);
    fields->Post();
  }
}

// The next number is the smallest positive one not in use. Null, zero and negative numbers take no
// place, and a repeated number counts once: 2, 3, 0 gives 1, then 3, 1, -4 gives 2, and 1, 1, 2
// gives 3.
TEST(LayerFieldsDescriptionTest, TheNextNaturalKeyNumberIsTheFirstGapAndKeepsThePosition) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  // This is a plain reference into the description's data set, so it is valid as long as fields is
  // alive.
  TStaticSet& data = *fields->Data();
  struct Case {
    std::vector<Variant> numbers;  // one per record, in order; Null for none
    int next;
  };
  const Variant null = Variant::Null();
  for (const Case& c : {Case{{null, null, null}, 1}, Case{{1, 2, null}, 3}, Case{{2, 3, 0}, 1},
                        Case{{3, 1, -4}, 2}, Case{{1, 1, 2}, 3}}) {
    int i = 0;
    for (data.First(); !data.Eof(); data.Next()) {
      data.Edit();
      // The layer has more records than a case has numbers. The rest are set to null, which also
      // wipes what the previous case left there.
      data.FieldByName("NaturalKey")
          ->SetValue(i < static_cast<int>(c.numbers.size()) ? c.numbers[i] : null);
      data.Post();
      ++i;
    }
    // The search for the number has to walk the records, so the cursor is placed on a known field
    // first and checked again afterwards.
    ASSERT_TRUE(fields->Find("Код"));
    EXPECT_EQ(Ulayerutils::NextNaturalKeyNumber(data, "NaturalKey"), c.next);
    EXPECT_EQ(fields->FieldName(), "Код");
  }
}

// Hidden and hidden in the grid exclude each other. Setting the second to true clears the first,
// but setting it to false must not make a fully hidden field visible.
TEST(LayerFieldsDescriptionTest, HiddenInGridFalseChangesNothing) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  ASSERT_TRUE(fields->Find("Код"));
  fields->Edit();
  fields->SetHidden(true);
  fields->SetHiddenInGrid(false);
  EXPECT_TRUE(fields->Hidden());
  fields->SetHiddenInGrid(true);
  EXPECT_FALSE(fields->Hidden());
  EXPECT_TRUE(fields->HiddenInGrid());
  fields->Post();
}

TEST(LayerFieldsDescriptionTest, FieldChangesNormaliseTheMaskAndDefaultTheTotalFunction) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  ASSERT_TRUE(fields->Find("FieldName"));  // role 2, no aggregate function
  EXPECT_EQ(fields->AggregateFunc(), "");
  fields->Edit();
  // One assignment has two effects through the change hook: n3.2 is written out as 000.00, and the
  // empty aggregate function of this role 2 field becomes sum.
  fields->SetMask("n3.2");
  EXPECT_EQ(fields->Mask(), "000.00");
  EXPECT_EQ(fields->AggregateFunc(), "sum");
  // A mask that is not in the short form passes through the hook as it is.
  fields->SetMask("999");
  EXPECT_EQ(fields->Mask(), "999");
  fields->Post();

  // A copy of one layer out of a full description has no field-change hook.
  auto all = LoadFields(-1, true);
  auto copy = TLayerFieldsDescription::CreateFrom(all, TestMetadata().MainLayer);
  ASSERT_TRUE(copy->Find("FieldName"));
  copy->Edit();
  copy->SetMask("n3.2");
  // The same assignment as above leaves the short mask and the empty function in place, which
  // shows that both effects come from the hook and not from SetMask.
  EXPECT_EQ(copy->Mask(), "n3.2");
  EXPECT_EQ(copy->AggregateFunc(), "");
  copy->Post();
}

// After a leading small n, each number is replaced by that many zeros and other characters stay:
// n2-1x becomes 00-0x. Digits are read as one number, so n12 gives twelve zeros. A lone n gives an
// empty mask, and N3 is left alone because the letter's case counts.
TEST(LayerFieldsDescriptionTest, MaskNormalisation) {
  struct Case {
    const char* mask;
    const char* normalized;
  };
  for (const Case& c :
       {Case{"n3.2", "000.00"}, Case{"999", "999"}, Case{"n", ""}, Case{"n12", "000000000000"},
        Case{"n2-1x", "00-0x"}, Case{"N3", "N3"}, Case{"", ""}})
    EXPECT_EQ(Ulayerfieldsdescription::NormalizeMask(c.mask), c.normalized) << c.mask;
}

TEST(LayerFieldsDescriptionTest, ClassifierNamesAreRenamedOnlyWhenRead) {
  struct Case {
    const char* stored;
    const char* read;
  };
  // The pairs are a fixed table and not a rule about the ending: FinSourceCls becomes NotifyTypes,
  // and subkesr has no such ending. Unlisted names come back unchanged.
  for (const Case& c : {Case{"FacialAccCls", "FacialAcc_Cls"}, Case{"FinTypeCls", "FinType"},
                        Case{"MeansTypeCls", "MeansType"}, Case{"FactCls", "Fact"},
                        Case{"FinSourceCls", "NotifyTypes"}, Case{"subkesr", "KESRSubCode"},
                        Case{"Other", "Other"}})
    EXPECT_EQ(Ulayerfieldsdescription::MapClsName(c.stored), c.read) << c.stored;
  auto fields = LoadFields(TestMetadata().MainLayer);
  ASSERT_TRUE(fields->Find("Признак"));
  EXPECT_EQ(fields->ClsName(), "NotifyTypes");
  // The raw getter still gives the stored name, so the renaming happens on reading and the record
  // is not rewritten.
  EXPECT_EQ(fields->RawClsName(), "FinSourceCls");
  EXPECT_EQ(fields->GetCurrentField()->ClsName(), "NotifyTypes");
  EXPECT_EQ(fields->GetCurrentField()->RawClsName(), "FinSourceCls");
}

// Records added in memory are numbered downwards from -2, which keeps them apart from loaded
// records with positive numbers.
TEST(LayerFieldsDescriptionTest, NewRecordsAfterALoadGetNegativeIDs) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  std::vector<int> ids;
  for (int i = 0; i < 3; ++i) {
    fields->Append();
    fields->SetFieldName("Новое" + std::to_string(i));
    fields->Post();
    ids.push_back(fields->ID());
  }
  EXPECT_EQ(ids, (std::vector<int>{-2, -3, -4}));
  // The posted records are known to the name index.
  EXPECT_TRUE(fields->IsNameIndexed("новое1"));
}

TEST(LayerFieldsDescriptionTest, PerFieldObjectsAreCachedAndOutliveCursorMoves) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  ASSERT_TRUE(fields->Find("Сумма"));
  Ref<ILayerFieldDescription> field = fields->GetCurrentField();
  // Two requests on an unchanged record must give the very same object; the comparison is of
  // references, not of values.
  EXPECT_TRUE(fields->GetCurrentField() == field);
  fields->First();
  // The cursor now stands on another record, yet the object still reads the one it was made for.
  EXPECT_EQ(field->FieldName(), "Сумма");
  EXPECT_EQ(field->AggregateFunc(), "max");
  EXPECT_FALSE(field->IsBlobField());
  // Writing through the object needs neither Edit nor a move of the cursor; the search below finds
  // the new label in the record.
  field->SetDisplayLabel("Итоговая сумма");
  ASSERT_TRUE(fields->Find("Сумма"));
  EXPECT_EQ(fields->DisplayLabel(), "Итоговая сумма");
  // An edit posted on the record drops the cached object: the next request makes a new one.
  fields->Edit();
  fields->SetWidth(40);
  fields->Post();
  Ref<ILayerFieldDescription> again = fields->GetCurrentField();
  EXPECT_FALSE(again == field);
  EXPECT_EQ(again->Width(), 40);
  EXPECT_EQ(field->Width(), 40);  // the old object still reads its record
}

TEST(LayerFieldsDescriptionTest, AFieldObjectOfAFreedDescriptionFailsCleanly) {
  // Declared outside the scope so that the object outlives its description.
  Ref<ILayerFieldDescription> field;
  {
    auto fields = LoadFields(TestMetadata().MainLayer);
    ASSERT_TRUE(fields->Find("Код"));
    field = fields->GetCurrentField();
  }
  // Holding the object does not keep the description alive. Reading and writing must then end in
  // an exception instead of touching released records.
  EXPECT_THROW(field->FieldName(), EBaseException);
  EXPECT_THROW(field->SetWidth(1), EBaseException);
}

TEST(LayerFieldsDescriptionTest, FieldObjectsOfDeletedRecords) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  // A loaded record stays in the change log when deleted: its object still reads it.
  ASSERT_TRUE(fields->Find("Код"));
  Ref<ILayerFieldDescription> loaded = fields->GetCurrentField();
  fields->Delete();
  EXPECT_EQ(fields->RecordCount(), 5);
  EXPECT_FALSE(fields->Find("Код"));
  EXPECT_EQ(loaded->FieldName(), "Код");
  // A record added and deleted again is gone: its object fails cleanly.
  fields->Append();
  fields->SetFieldName("Временное");
  fields->Post();
  Ref<ILayerFieldDescription> added = fields->GetCurrentField();
  // The first record added after the load has the number -2, so the object really belongs to the
  // new record.
  EXPECT_EQ(added->ID(), -2);
  fields->Delete();
  EXPECT_FALSE(fields->Find("Временное"));
  EXPECT_THROW(added->FieldName(), EBaseException);
}

TEST(LayerFieldsDescriptionTest, LongTextsComeFromLayerBlobs) {
  auto fields = LoadFields(TestMetadata().MainLayer);
  ASSERT_TRUE(fields->Find("Примечание"));
  EXPECT_TRUE(fields->IsBlobField());
  EXPECT_EQ(fields->GetBlobText(), "Длинный текст поля");
  // The object of a single field fetches the same text as the cursor does.
  EXPECT_EQ(fields->GetCurrentField()->GetBlobText(), "Длинный текст поля");
  ASSERT_TRUE(fields->Find("Код"));
  // A field without a long text gives an empty string, not an error.
  EXPECT_EQ(fields->GetBlobText(), "");
  // Without a connection the text comes back empty, although it was read a moment ago: it is
  // fetched on request and not kept from the earlier call.
  fields->SetQueryManager(nullptr);
  ASSERT_TRUE(fields->Find("Примечание"));
  EXPECT_EQ(fields->GetBlobText(), "");
}

// X and Y are linked to R. The list goes from the master to its linked fields, and
// LocateMasterField goes the other way by moving the cursor.
TEST(LayerFieldsDescriptionTest, LinkedFieldsAndTheirMaster) {
  auto fields = LoadFields(TestMetadata().KeyLayer);
  EXPECT_EQ(Names(fields->GetLinkedFieldList("R")), (std::vector<std::string>{"X", "Y"}));
  // A field that nothing is linked to gives an empty list, which can be walked without a null
  // check.
  EXPECT_TRUE(Names(fields->GetLinkedFieldList("A")).empty());
  ASSERT_TRUE(fields->Find("Y"));
  ASSERT_TRUE(fields->LocateMasterField());
  EXPECT_EQ(fields->FieldName(), "R");
  EXPECT_FALSE(fields->LocateMasterField());  // R has no master
  // An empty name stands for the current field. The failed search for a master left the cursor on
  // R, so R's list comes back.
  EXPECT_EQ(Names(fields->GetLinkedFieldList("")), (std::vector<std::string>{"X", "Y"}));
  // Linked fields are found whatever the description's filter shows.
  fields->Data()->SetFilter("FieldRole <> 3");
  fields->Data()->SetFiltered(true);
  ASSERT_TRUE(fields->Find("X"));
  fields->Edit();
  fields->SetDisplayLabel("икс");  // a posted edit drops the cached lists
  fields->Post();
  EXPECT_EQ(Names(fields->GetLinkedFieldList("R")), (std::vector<std::string>{"X", "Y"}));
  // Building the list again must not move the caller's cursor.
  EXPECT_EQ(fields->FieldName(), "X");
}

TEST(LayerFieldsDescriptionTest, SelectFieldsAndCloneRestoreTheFilterAndPosition) {
  auto fields = LoadFields(TestMetadata().KeyLayer);
  fields->Data()->SetFilter("FieldRole = 1");
  fields->Data()->SetFiltered(true);
  ASSERT_TRUE(fields->Find("R"));
  // The selection's filter replaces the description's own for its walk.
  EXPECT_EQ(Names(fields->SelectFields("NaturalKey > 0")),
            (std::vector<std::string>{"A", "R", "B"}));
  // An empty condition selects all six records, including those that the description's own filter
  // hides.
  EXPECT_EQ(Names(fields->SelectFields("")),
            (std::vector<std::string>{"A", "R", "X", "Y", "B", "C"}));
  EXPECT_EQ(fields->FieldName(), "R");
  EXPECT_EQ(fields->Data()->Filter(), "FieldRole = 1");
  EXPECT_EQ(fields->RecordCount(), 3);

  Ref<ILayerFieldsDescription> copy = fields->Clone("FieldType = 13");
  EXPECT_EQ(fields->FieldName(), "R");
  EXPECT_EQ(fields->RecordCount(), 3);
  EXPECT_EQ(copy->RecordCount(), 1);  // R passes both its own filter and the kept one
  // The copy takes over the source's filter text, but not the condition passed to Clone.
  EXPECT_EQ(copy->Data()->Filter(), "FieldRole = 1");
  EXPECT_EQ(copy->GetQueryManager(), nullptr);
  copy->Data()->SetFiltered(false);
  // With the filter off the count is still one, so the condition decided which records were copied
  // and did not merely hide the others.
  EXPECT_EQ(copy->RecordCount(), 1);

  auto whole = Supports<ILayerFieldsDescription>(fields->Clone());
  ASSERT_TRUE(whole);
  whole->Data()->SetFiltered(false);
  // Without a condition all six records are copied, although the source's filter shows three.
  EXPECT_EQ(whole->RecordCount(), 6);
  // The copy is independent: edits stay in it.
  ASSERT_TRUE(whole->Find("C"));
  whole->Edit();
  whole->SetDisplayLabel("Изменено");
  whole->Post();
  // The filter goes off so that C can be found whatever its role is.
  fields->Data()->SetFiltered(false);
  ASSERT_TRUE(fields->Find("C"));
  EXPECT_EQ(fields->DisplayLabel(), "C");
}

// A reading is a value worked out from the fields and stored with the description under a kind. It
// may be handed out only while the fields are as they were when it was made, so the cases list the
// kinds of change that must drop it.
TEST(LayerFieldsDescriptionTest, AKeptReadingStandsUntilAnythingOfTheFieldsChanges) {
  // The kind is identified by the address of a static variable, so two variables with equal values
  // still stand for two kinds.
  static const char kKind = 0, kOtherKind = 0;
  using Ukeptfieldsreadings::Keep;
  using Ukeptfieldsreadings::Kept;
  struct Case {
    const char* what;
    std::function<void(TLayerFieldsDescription&)> change;
  };
  const int layer = TestMetadata().MainLayer;
  const std::vector<Case> cases = {
      {"a value set through the cursor and posted",
       [](TLayerFieldsDescription& f) {
         ASSERT_TRUE(f.Find("Сумма"));
         f.Edit();
         f.SetDBName("SUMFIELD01");
         f.Post();
       }},
      {"a value written through a field object",
       [](TLayerFieldsDescription& f) {
         ASSERT_TRUE(f.Find("Сумма"));
         f.GetCurrentField()->SetDBName("SUMFIELD01");
       }},
      {"an edit cancelled",
       [](TLayerFieldsDescription& f) {
         // A cancelled edit leaves the values as they were but drops the reading all the same.
         f.Edit();
         f.Cancel();
       }},
      {"a record appended",
       [](TLayerFieldsDescription& f) {
         f.Append();
         f.SetFieldName("Новое");
         f.Post();
       }},
      {"a record deleted",
       [](TLayerFieldsDescription& f) {
         ASSERT_TRUE(f.Find("Служебное"));
         f.Delete();
       }},
      {"a filter", [](TLayerFieldsDescription& f) { f.SelectFields("FieldRole = 2"); }},
      {"the fields loaded again", [layer](TLayerFieldsDescription& f) { f.Open(layer); }},
      {"the fields closed", [](TLayerFieldsDescription& f) { f.CloseData(); }},
      {"the content replaced",
       [layer](TLayerFieldsDescription& f) { f.ReplaceContentFrom(*LoadFields(layer)->Data()); }},
  };
  // A fresh description per case keeps one change from hiding the effect of the next.
  for (const Case& c : cases) {
    auto fields = LoadFields(layer);
    auto reading = std::make_shared<const int>(1);
    Keep(*fields, &kKind, reading);
    // Moving the cursor changes nothing; another kind of reading is not handed out for it.
    fields->First();
    fields->Next();
    ASSERT_TRUE(fields->Find("Примечание"));
    fields->FindByName("Код");
    EXPECT_EQ(Kept(*fields, &kKind), reading) << c.what;
    EXPECT_EQ(Kept(*fields, &kOtherKind), nullptr) << c.what;
    c.change(*fields);
    EXPECT_EQ(Kept(*fields, &kKind), nullptr) << c.what;
  }

  // Nothing is kept or handed out while a record is being edited; a copy keeps nothing of its
  // source's.
  auto fields = LoadFields(layer);
  auto reading = std::make_shared<const int>(2);
  Keep(*fields, &kKind, reading);
  auto copy = Supports<ILayerFieldsDescription>(fields->Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(Kept(*copy, &kKind), nullptr);
  ASSERT_TRUE(fields->Find("Сумма"));
  fields->Edit();
  EXPECT_EQ(Kept(*fields, &kKind), nullptr);
  Keep(*fields, &kKind, reading);
  fields->Post();
  // The Keep made during the edit had no lasting effect: nothing is handed out after the Post
  // either. Keeping works again once the record is posted.
  EXPECT_EQ(Kept(*fields, &kKind), nullptr);
  Keep(*fields, &kKind, reading);
  EXPECT_EQ(Kept(*fields, &kKind), reading);
}

// A group header is hidden when no visible field lies in its range. A hidden field does not count
// as content, and a field at another position is not treated as a header at all.
TEST(LayerFieldsDescriptionTest, EmptyFieldGroupsAreHidden) {
  auto fields = LoadFields(TestMetadata().GroupsLayer);
  Ulayerfieldsdescription::HideEmptyFieldGroups(fields);
  struct Case {
    const char* name;
    bool hidden;
  };
  // Группа1 has nothing in its range; Группа2 shows Внутри; Группа3 holds only a hidden field;
  // НеЗаголовок is not at a multiple of 10,000,000.
  for (const Case& c : {Case{"Группа1", true}, Case{"Группа2", false}, Case{"Группа3", true},
                        Case{"НеЗаголовок", false}}) {
    ASSERT_TRUE(fields->Find(c.name)) << c.name;
    EXPECT_EQ(fields->Hidden(), c.hidden) << c.name;
  }
  // The helper has to leave the data set unfiltered, or its caller would go on with part of the
  // fields.
  EXPECT_FALSE(fields->Data()->Filtered());
}

}  // namespace
