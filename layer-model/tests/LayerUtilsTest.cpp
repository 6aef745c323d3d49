/*
 * Exercises the layer helper functions through tables of inputs and expected results: key specs,
 * variant conversions and comparison, flag updates, the export path question, field totals and
 * opening a data set without loading it. Some helpers read state that outlives a test, such as the
 * system properties, the default export folder and the remembered answer to the export question.
 * Tests that touch such state set it first and clear the properties or the answer afterwards. The
 * totals tests work on a three-row set built by their fixture, and dialogs go to a scripted host
 * instead of a screen.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "layer-model/LayerUtils.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/host/ModalHost.h"

namespace {

using namespace Ulayerutils;

// A forward spec lists the left names as keys and maps each to its right side; a reversed one
// lists the right sides. Literals and expressions name no source field, so reversing drops them:
// of x=1, y='a', z="q", w=(1+2) and v=f only f=v is left. An item without "=" maps to itself in
// both directions. Commas inside quotes do not split an item, as "a,b" shows.
TEST(LayerUtilsKeys, BuildKeysSpecTable) {
  struct Case {
    std::string keys;
    bool reverse;
    std::string spec;
  };
  const Case cases[] = {
      {"", false, ""},
      {"", true, ""},
      {"*", false, ";keys=*"},
      {"*", true, ";keys=*"},
      {"a, b=c", false, ";keys=a,b;a=a;b=c"},
      {"a, b=c", true, ";keys=a,c;a=a;c=b"},
      {"Код,Год=ГодИсточника", false, ";keys=Код,Год;Код=Код;Год=ГодИсточника"},
      {"Код,Год=ГодИсточника", true, ";keys=Код,ГодИсточника;Код=Код;ГодИсточника=Год"},
      {"x=1,y='a',z=\"q\",w=(1+2),v=f", true, ";keys=f;f=v"},
      {"x=1,y='a'", false, ";keys=x,y;x=1;y='a'"},
      {"x=", true, ";keys=;"},  // an empty value names no source field
      {"k=\"a,b\",m", false, ";keys=k,m;k=\"a,b\";m=m"},
      {"a=b, a=c", false, ";keys=a,a;a=b;a=b"},  // the value of the first item of the name
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildKeysSpec(c.keys, c.reverse), c.spec) << c.keys << " " << c.reverse;
}

TEST(LayerUtilsKeys, ReversedSpecMapsBackToTheForwardKeys) {
  // Reversing twice names the same fields on each side.
  const std::string forward = BuildKeysSpec("a=x, b=y", false);
  // The pairs are written the other way round and then reversed, so "x=a" must come out as key a
  // with value x, the same as forward "a=x".
  const std::string backward = BuildKeysSpec("x=a, y=b", true);
  EXPECT_EQ(forward, ";keys=a,b;a=x;b=y");
  EXPECT_EQ(backward, forward);
}

TEST(LayerUtilsSystem, MultiBudgetSwitch) {
  // The properties are shared by the whole process, so the value set here would reach other code
  // until Clear removes it.
  auto props = Uglobalvars::SystemProperties();
  const char* name = "Платформа.ВключитьМногобюджетность";
  struct Case {
    const char* value;
    bool on;
  };
  // Beside "1" a word such as "да" switches the option on; the empty text and "0" leave it off.
  const Case cases[] = {{"", false}, {"0", false}, {"1", true}, {"да", true}};
  for (const Case& c : cases) {
    props->Set(name, c.value);
    EXPECT_EQ(IsMultiBudgetEnabled(), c.on) << c.value;
  }
  props->Clear();
  // With the property gone the switch reads as off, the same as with an empty value.
  EXPECT_FALSE(IsMultiBudgetEnabled());
}

// An object that offers no integer or text value. Conversions have to fall back on it: true as a
// boolean, empty as text, 0 as an integer.
class TOther : public TInterfacedObject {};

// Puts the number inside an object held by the variant, so a conversion has to unwrap the object
// before it sees the value.
Variant IntObj(int64_t v) {
  return Variant(Ref<IInterface>(MakeRef<TIntegerValue>(v)));
}
Variant TextObj(const std::string& t) {
  return Variant(Ref<IInterface>(MakeRef<TStringValue>(t)));
}

// Numbers are true when not zero, so the integer object -3 is true. Text follows another rule:
// "true" counts in any letter case and with blanks around it, and number text counts when
// positive, so "5" is true but "-1" is false. An array is false even with a non-zero element.
TEST(LayerUtilsConversions, VariantToBoolTable) {
  struct Case {
    Variant value;
    bool expected;
    const char* what;
  };
  const Case cases[] = {
      {Variant::Null(), false, "null"},
      {Variant(), false, "empty"},
      {Variant::NilInterface(), false, "nil interface"},
      {IntObj(0), false, "integer value 0"},
      {IntObj(-3), true, "integer value -3"},
      {TextObj(" TRUE "), true, "text value true"},
      {TextObj("5"), true, "text value 5"},
      {TextObj("0"), false, "text value 0"},
      {TextObj("-1"), false, "text value -1"},
      {TextObj("yes"), false, "text value not a number"},
      {TextObj(""), false, "text value empty"},
      {Variant(Ref<IInterface>(MakeRef<TOther>())), true, "other object"},
      {Variant(0), false, "integer 0"},
      {Variant(7), true, "integer 7"},
      {Variant(0LL), false, "int64 0"},
      {Variant(0.0), false, "double 0"},
      {Variant(0.5), true, "double 0.5"},
      {Variant(TCurrency{0}), false, "currency 0"},
      {Variant(TDateTime{1}), true, "date"},
      {Variant(true), true, "boolean true"},
      {Variant(false), false, "boolean false"},
      {Variant("false"), false, "text false"},
      {Variant("0"), false, "text 0"},
      {Variant("True"), true, "text True"},
      {Variant("1"), true, "text 1"},
      {Variant(""), false, "text empty"},
      {Variant::ArrayOf({Variant(1)}), false, "array"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ulayerutils::VariantToBool(c.value), c.expected) << c.what;
}

// Text uses a decimal comma, so 2.5 becomes "2,5", while as an integer the tie goes to the even 2.
// A true boolean gives -1. Text must hold a whole number, blanks allowed, or the result is 0.
// 5000000000 does not fit 32 bits and gives 0, not the low bits 705032704.
TEST(LayerUtilsConversions, VariantToTextAndInt) {
  struct Case {
    Variant value;
    std::string text;
    int32_t integer;
    const char* what;
  };
  const Case cases[] = {
      {Variant::Null(), "", 0, "null"},
      {IntObj(42), "42", 42, "integer value"},
      {TextObj("17"), "17", 17, "text value number"},
      {TextObj("abc"), "abc", 0, "text value"},
      {Variant(Ref<IInterface>(MakeRef<TOther>())), "", 0, "other object"},
      {Variant(12), "12", 12, "integer"},
      {Variant(2.5), "2,5", 2, "double (banker's rounding)"},
      {Variant(true), "True", -1, "boolean"},
      {Variant("Слой"), "Слой", 0, "text"},
      {Variant(" 33 "), " 33 ", 33, "number text"},
      {Variant("1,5"), "1,5", 0, "text that is no integer"},
      {Variant::ArrayOf({Variant(1)}), "", 0, "array"},
      {Variant(5000000000LL), "5000000000", 0, "int64 beyond 32 bits"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VariantToText(c.value), c.text) << c.what;
    EXPECT_EQ(VariantToInt(c.value), c.integer) << c.what;
  }
}

TEST(LayerUtilsConversions, CompareVariants) {
  Ref<IInterface> a = MakeRef<TOther>(), b = MakeRef<TOther>();
  const Variant va(a), vb(b);
  EXPECT_EQ(CompareVariants(va, Variant(a)), 0);
  EXPECT_NE(CompareVariants(va, vb), 0);
  // Which of two unrelated objects comes first is left open; what must hold is that swapping the
  // arguments flips the sign, or sorting would break.
  EXPECT_EQ(CompareVariants(va, vb), -CompareVariants(vb, va));
  // Null sorts after an object, from whichever side it is asked.
  EXPECT_EQ(CompareVariants(Variant::Null(), va), 1);
  EXPECT_EQ(CompareVariants(va, Variant::Null()), -1);
  // A value object is compared by the value inside it, not by identity as the plain objects above
  // are.
  EXPECT_EQ(CompareVariants(Variant(5), IntObj(5)), 0);
  EXPECT_EQ(CompareVariants(Variant(4), IntObj(5)), -1);
  EXPECT_EQ(CompareVariants(IntObj(9), Variant(5)), 1);
  EXPECT_EQ(CompareVariants(TextObj("true"), Variant(true)), 0);  // true against true
  // Against a boolean the text is read as a boolean too: "0" becomes false, and false before true
  // gives -1.
  EXPECT_EQ(CompareVariants(TextObj("0"), Variant(true)), -1);    // false before true
  EXPECT_EQ(CompareVariants(Variant(true), TextObj("")), 1);
}

TEST(LayerUtilsConversions, GetBoolParamAndUpdateFlag) {
  auto params = TParamValues::Create({{"Вкл", Variant(1)}, {"Выкл", Variant("0")}});
  // The parameter is stored as "Вкл", so the lookup must ignore letter case. A missing name and a
  // null parameter list both read as false.
  EXPECT_TRUE(GetBoolParam(params, "вкл"));
  EXPECT_FALSE(GetBoolParam(params, "Выкл"));
  EXPECT_FALSE(GetBoolParam(params, "Нет такого"));
  EXPECT_FALSE(GetBoolParam(Ref<IParamValues>(), "Вкл"));

  struct Case {
    Variant value;
    int32_t mask, flags, expected;
  };
  // True sets the mask bits and false clears them: 0x1 with mask 0x6 becomes 0x7, and 0xF becomes
  // 0x9. Flags of -1 stand for "not set yet" and are taken as 0 before the change, so true gives
  // 0x6 rather than -1. Null changes nothing, not even -1.
  const Case cases[] = {
      {Variant(true), 0x6, -1, 0x6},  {Variant(false), 0x6, -1, 0},
      {Variant(true), 0x6, 0x1, 0x7}, {Variant(false), 0x6, 0xF, 0x9},
      {Variant::Null(), 0x6, -1, -1}, {Variant::Null(), 0x6, 0x1, 0x1},
  };
  for (const Case& c : cases) {
    // The flags are changed in place, so a local copy is passed and the table stays constant.
    int32_t flags = c.flags;
    UpdateFlagFromVariant(c.value, c.mask, flags);
    EXPECT_EQ(flags, c.expected);
  }
}

// Gives each test its own existing folder as the default export folder, a forgotten answer and a
// scripted dialog host. The answer to the export question is kept for the process, so it is reset
// both before and after a test.
class ExportPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name is part of the folder name, so two tests of one run do not work in the same
    // folder.
    folder_ =
        std::filesystem::temp_directory_path() /
        ("quillon-export-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    SetDefaultExportFolder(folder_.string());
    // An answer remembered from an earlier test would suppress the question that this one expects.
    ResetExportPathAnswer();
    // Complaints of the host arrive through this callback and become failures of the running test.
    host_ = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    previous_ = Umodalhost::SetModalHost(host_);
  }
  void TearDown() override {
    // Asked before the previous host returns, so that a message box queued by the test but not
    // shown does not go unnoticed.
    host_->VerifyAllShown();
    Umodalhost::SetModalHost(previous_);
    ResetExportPathAnswer();
    std::filesystem::remove_all(folder_);
  }
  // Must match the wording of the question exactly. It contains the folder, so it can be built
  // only after SetUp has chosen one.
  std::string Question() const { return "Заменить путь экспорта на " + folder_.string() + "?"; }

  std::filesystem::path folder_;
  Ref<TScriptedModalHost> host_;
  Ref<IModalHost> previous_;
};

TEST_F(ExportPathTest, YesReplacesNowAndLaterWithoutAskingAgain) {
  // One box is queued for two calls: the second call has to use the remembered "yes".
  host_->ExpectMessageBox(Question(), mrYes);
  std::string path = "/tmp/out";
  AdjustExportPath(path);
  EXPECT_EQ(path, folder_.string());
  std::string other = "/srv/elsewhere";
  AdjustExportPath(other);  // no second question
  EXPECT_EQ(other, folder_.string());
}

// After "no" both paths stay as they were, and the second call asks nothing although its path also
// lies outside the folder.
TEST_F(ExportPathTest, NoIsFinalForTheProcess) {
  host_->ExpectMessageBox(Question(), mrNo);
  std::string path = "/tmp/out";
  AdjustExportPath(path);
  EXPECT_EQ(path, "/tmp/out");
  std::string again = "/tmp/again";
  AdjustExportPath(again);
  EXPECT_EQ(again, "/tmp/again");
}

TEST_F(ExportPathTest, NoQuestionForAPathInTheFolderOrAMissingFolder) {
  // No box is queued in this test. A path that already lies under the default folder needs no
  // replacement and so no question.
  std::string inside = folder_.string() + "/file.xml";
  AdjustExportPath(inside);
  EXPECT_EQ(inside, folder_.string() + "/file.xml");
  // This folder is not created. Without an existing target there is nothing to offer, so a path
  // outside it is kept silently.
  SetDefaultExportFolder((folder_ / "missing").string());
  std::string path = "/tmp/out";
  AdjustExportPath(path);
  EXPECT_EQ(path, "/tmp/out");
}

// Holds three posted rows with the sums 10.5, 20.25 and 30 and the counts 1, 2 and 3. The
// bookmarks are kept in row order, so handles_[2] is the row with 30.
class CalcSummsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ = MakeRef<TStaticSet>();
    set_->CreateField("Сумма", ftFloat);
    set_->CreateField("Кол", ftInteger);
    set_->CreateField("Имя", ftString, 20);
    set_->Open();
    const double sums[] = {10.5, 20.25, 30};
    for (int i = 0; i < 3; ++i) {
      set_->Append();
      set_->FieldByName("Сумма")->SetAsFloat(sums[i]);
      set_->FieldByName("Кол")->SetAsFloat(i + 1);
      set_->FieldByName("Имя")->SetAsString("r" + std::to_string(i));
      set_->Post();
      handles_.push_back(set_->GetBookmark());
    }
  }
  Ref<TStaticSet> set_;
  std::vector<TRecordHandle> handles_;
};

TEST_F(CalcSummsTest, SumsSelectedRowsWithoutMovingTheCursor) {
  TCalcSumms sums(set_.get());
  sums.AddField("Сумма");
  sums.AddField("кол");
  sums.AddField("Сумма");  // once only
  sums.AddField("Нет");    // not a field of the set
  // The list keeps the spelling passed in, here "кол", although the field is named "Кол";
  // duplicates and unknown names are skipped without an error.
  EXPECT_EQ(sums.Fields(), (std::vector<std::string>{"Сумма", "кол"}));
  set_->First();
  const TRecordHandle current = set_->GetBookmark();
  // Rows 0 and 2 give 10.5 + 30 = 40.5 and 1 + 3 = 4. Visiting them must not leave the cursor
  // elsewhere, so it is compared with the bookmark taken before.
  Ref<IParamValues> totals = sums.SumSelection({handles_[0], handles_[2]});
  ASSERT_TRUE(totals);
  EXPECT_DOUBLE_EQ(totals->Get_AsFloat("Сумма"), 40.5);
  EXPECT_DOUBLE_EQ(totals->Get_AsFloat("Кол"), 4);
  EXPECT_EQ(set_->GetBookmark(), current);
  EXPECT_FALSE(sums.Summing());
  // An empty selection gives a null result, not totals of zero, so callers must test it before
  // reading.
  EXPECT_FALSE(sums.SumSelection({}));
}

// The manual way of totalling: BeginSum, AddCurrentRecord for each row, read or write the sums,
// then EndSum. The field list is frozen in between, because the sums are matched to the fields by
// position.
TEST_F(CalcSummsTest, CurrentRecordsAndWriteSums) {
  TCalcSumms sums(set_.get());
  sums.AddField("Сумма");
  sums.AddField("Кол");
  sums.BeginSum();
  sums.AddField("Имя");  // ignored while summing
  for (set_->First(); !set_->Eof(); set_->Next()) sums.AddCurrentRecord();
  ASSERT_EQ(sums.Sums().size(), 2u);
  // 10.5 + 20.25 + 30 = 60.75, and the counts give 1 + 2 + 3 = 6.
  EXPECT_DOUBLE_EQ(sums.Sums()[0], 60.75);
  EXPECT_DOUBLE_EQ(sums.Sums()[1], 6);

  // The target is created with fields but not opened here; after WriteSums it holds one record
  // with the totals.
  auto target = MakeRef<TStaticSet>();
  target->CreateField("Сумма", ftFloat);
  target->CreateField("Кол", ftFloat);
  sums.WriteSums(*target);
  EXPECT_EQ(target->RecordCount(), 1);
  EXPECT_DOUBLE_EQ(target->FieldByName("Сумма")->AsFloat(), 60.75);
  EXPECT_DOUBLE_EQ(target->FieldByName("Кол")->AsFloat(), 6);

  auto wrong = MakeRef<TStaticSet>();
  wrong->CreateField("Чужое", ftFloat);
  // A target that lacks the summed fields is refused with an exception, and the totalling is still
  // open afterwards until EndSum.
  EXPECT_THROW(sums.WriteSums(*wrong), EBaseException);
  sums.EndSum();
  EXPECT_TRUE(sums.Sums().empty());
  // After EndSum a new totalling can begin.
  sums.BeginSum();
  EXPECT_TRUE(sums.Summing());
  // The new totals start from 0, not from the earlier 60.75, while the field list has survived
  // EndSum.
  EXPECT_DOUBLE_EQ(sums.Sums()[0], 0);
}

// A loader that records whether it was asked to load.
class TRecordingLoader : public TInterfacedObject, public IDataSetLoader {
 public:
  void LoadDataSet(TStaticSet& dataSet, const std::string&,
                   const std::map<std::string, Variant>&) override {
    ++Calls;
    // Leaves the set open without rows, so a plain Open succeeds with no data source behind it.
    dataSet.OpenEmpty();
  }
  int Calls = 0;
};

// Opening empty must give an active set with no rows, without calling the loader and without
// changing the script, so that a later Open can still run it.
TEST(LayerUtilsData, OpenLayerDataEmptyKeepsTheScriptAndLoadsNothing) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  auto loader = MakeRef<TRecordingLoader>();
  set->SetQueryManager(Ref<IInterface>(loader));
  set->SetSQL("[PumpData] {select ID from Layers}");
  OpenLayerDataEmpty(*set);
  EXPECT_TRUE(set->Active());
  EXPECT_TRUE(set->IsEmpty());
  EXPECT_EQ(loader->Calls, 0);
  EXPECT_EQ(set->GetSQLScript(), "[PumpData] {select ID from Layers}");
  // An open set is left alone.
  set->Close();
  set->Open();
  // A normal Open does reach the loader, which shows that the 0 calls above came from the empty
  // open and not from a loader that was never connected.
  EXPECT_EQ(loader->Calls, 1);
  OpenLayerDataEmpty(*set);
  EXPECT_EQ(loader->Calls, 1);
}

TEST(LayerUtilsSystem, HeadlessOwnerWindow) {
  // With no main window the owner handle is 0.
  EXPECT_EQ(GetThreadMainWindow(), 0);
}

}  // namespace
