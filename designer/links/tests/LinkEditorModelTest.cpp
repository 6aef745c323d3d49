// The link editor without widgets, on the test database: the links of a fields description as
// they load, their matching, what a change writes into the working copy, the default dependent
// fields, the binding questions, and what a save writes into the caller's rows and the database.
#include <gtest/gtest.h>

#include "designer/links/LayersLinkEditor.h"
#include "designer/links/LinkEditorDialog.h"
#include "designer/links/tests/LinkEditorFixture.h"
#include "platform/core/ParamValues.h"

namespace {

using namespace Ulinkeditor;
using namespace Ulinkeditortest;

// Whatever the scripted host reports through this callback is recorded as a failure without
// stopping the test, so the later expectations still run.
auto Failure() {
  return [](const std::string& message) { ADD_FAILURE() << message; };
}

//! The value of a column of the working row named `name` ("<нет>" without such a row).
std::string WorkText(TLinkEditorModel& model, const std::string& name, const char* column) {
  // Reads the working copy, where the model's edits land before a save. The marker tells a missing
  // row from an empty column: an older field that is released gives "" for its main field, a
  // deleted one "<нет>".
  TStaticSet& work = model.Work();
  for (int i = 0; i < work.RecordCount(); ++i) {
    TRecordReadScope scope(work, work.VisibleRecord(i));
    if (work.FieldText("ИмяПоля") == name) return work.FieldText(column);
  }
  return "<нет>";
}

//! Appends a fields row of a kind with its target and source and posts it, as the grid does.
void AddFieldRow(TLinkEditorModel& model, int kind, const std::string& target,
                 const std::string& source) {
  TStaticSet& fields = model.Fields();
  fields.Append();
  // The kind goes in before the target, so the target of a key row is checked when it is written.
  // In the other order the check waits for the post, which the binding test uses.
  fields.FieldByName("MatchType")->SetAsInteger(kind);
  fields.FieldByName("Source")->SetAsString(source);
  fields.FieldByName("TargetField")->SetAsString(target);
  fields.Post();
}

//! Appends a link and posts it.
void AddLink(TLinkEditorModel& model, const std::string& name, int kind, const std::string& alias) {
  TStaticSet& links = model.Links();
  links.Append();
  links.FieldByName("LinkName")->SetAsString(name);
  links.FieldByName("LinkType")->SetAsInteger(kind);
  links.FieldByName("Alias")->SetAsString(alias);
  links.Post();
}

// The two functions are checked without a database or a model. Both separators are read alike; on
// writing, the flag chooses between a semicolon and a comma.
TEST(LinkFilterText, ReadsSemicolonsAsCommasAndWritesByKind) {
  struct TCase {
    std::string Text;
    std::vector<TFilterItem> Items;
    std::string Object, Other;
  };
  // Spaces around an item and empty items disappear: "a, b=1,," gives {a, ""} and {b, "1"}, and
  // the item without a value is written back without "=". Quotes hold an item with a space
  // together and come back on writing.
  const TCase cases[] = {
      {"x=y", {{"x", "y"}}, "x=y", "x=y"},
      {"Код=Номер;Имя=Текст",
       {{"Код", "Номер"}, {"Имя", "Текст"}},
       "Код=Номер;Имя=Текст",
       "Код=Номер,Имя=Текст"},
      {"a, b=1,,", {{"a", ""}, {"b", "1"}}, "a;b=1", "a,b=1"},
      {"\"a b=1\",c", {{"a b", "1"}, {"c", ""}}, "\"a b=1\";c", "\"a b=1\",c"},
      {"", {}, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ReadFilter(c.Text), c.Items);
    EXPECT_EQ(WriteFilter(c.Items, true), c.Object);
    EXPECT_EQ(WriteFilter(c.Items, false), c.Other);
  }
  // An index beyond the captions is shown as its number and null as nothing, so a row of an
  // unknown kind can still be displayed.
  EXPECT_EQ(KindText(LinkKindCaptions(), Variant(9)), "9");
  EXPECT_EQ(KindText(LinkKindCaptions(), Variant::Null()), "");
  EXPECT_EQ(KindText(LinkKindCaptions(), Variant(5)), "Свободная ссылка");
}

// No message is scripted, as the document's description holds just links the editor knows. Load
// makes the first link current, which is why the matching of "Книга" is compared before any
// GoToLink.
TEST_F(LinkEditorTest, LoadListsEveryLinkWithItsKindAliasAndFilterAndTheMatchingOfTheFirst) {
  auto host = MakeRef<TScriptedModalHost>(Failure());
  TModalHostScope scope{Ref<IModalHost>(host)};
  TOpened opened = OpenFields(kDocument);
  auto model = MakeRef<TLinkEditorModel>();
  model->Load(opened.Fields);
  EXPECT_EQ(LinkRows(*model),
            (std::vector<std::string>{
                std::string("Книга|Объект|") + kBook + "|Имя=Текст",
                std::string("Строки|Детализация [элемент]|") + kSection + "|Код=Номер,Имя=Текст",
                std::string("Свободная|Свободная ссылка|") + kSection + "|Код=Номер",
                std::string("Владелец|Владелец|") + kSection + "|"}));
  EXPECT_EQ(model->LinkedAlias(), kBook);
  EXPECT_EQ(FieldRows(*model),
            (std::vector<std::string>{"Ключ|КнигаКод|Код", "Разыменовка|КнигаИмя|Имя",
                                      "Фильтр|Текст|Имя"}));
  EXPECT_EQ(model->SourceNames(), (std::vector<std::string>{"Код", "Имя", "Раздел", "РазделКод"}));
  struct TCase {
    std::string Link;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {"Строки", {"Фильтр|Номер|Код", "Фильтр|Текст|Имя"}},
      // A free link shows its own row as its key.
      {"Свободная", {"Ключ|Свободная|", "Фильтр|Номер|Код"}},
      {"Владелец", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Link);
    ASSERT_TRUE(GoToLink(*model, c.Link));
    EXPECT_EQ(FieldRows(*model), c.Rows);
    EXPECT_EQ(model->LinkedAlias(), kSection);
  }
  // The last case left "Владелец" current, which has no rows. On "Свободная" the current row is
  // the first one, the link's own key row.
  EXPECT_TRUE(model->IsFreeLinkSelfRow() == false);
  ASSERT_TRUE(GoToLink(*model, "Свободная"));
  EXPECT_TRUE(model->IsFreeLinkSelfRow());
  // Loading changes nothing.
  EXPECT_FALSE(model->Work().UpdatesPending());
}

// An inclusion the editor has no kind for must survive the editor: the link is shown with an empty
// kind and its stored number is left alone, whether or not the link is posted again.
TEST_F(LinkEditorTest, AReferenceOfAnUnknownInclusionWarnsLoadsWithoutKindAndIsNotChangedBySaving) {
  const int layer = Builder->AddLayer("Тест.Ссылки.Кривой", "Кривой");
  AddSystemFields(layer);
  // The number 2 is accepted for the detail "Строки" of the document but not for a reference,
  // where the fixture's own links use 1 and 3.
  for (const auto& [name, inclusion] : {std::pair{"Вторая", 2}, {"Седьмая", 7}}) {
    TFieldSpec reference = FieldSpec(name, "INTFIELD00", 13, 5);
    reference.ClsName = kSection;
    reference.AggregationType = inclusion;
    Builder->AddField(layer, reference);
  }
  Builder->AddDetailField(layer, "Детали", kSection, "Код", 5);
  auto host = MakeRef<TScriptedModalHost>(Failure());
  host->ExpectMessageBox(std::string(kWrongReferenceInclusion) + "Вторая", mrOK)
      .ExpectMessageBox(std::string(kWrongReferenceInclusion) + "Седьмая", mrOK)
      .ExpectMessageBox(std::string(kWrongDetailInclusion) + "Детали", mrOK);
  TModalHostScope scope{Ref<IModalHost>(host)};
  const auto before = Stored(layer);
  TOpened opened = OpenFields("Тест.Ссылки.Кривой");
  auto model = MakeRef<TLinkEditorModel>();
  model->Load(opened.Fields);
  EXPECT_EQ(LinkRows(*model),
            (std::vector<std::string>{std::string("Вторая||") + kSection + "|",
                                      std::string("Седьмая||") + kSection + "|",
                                      std::string("Детали||") + kSection + "|Код"}));
  EXPECT_EQ(host->Shown()[0].Caption, "Предупреждение");
  EXPECT_EQ(host->Shown()[0].Icon, miWarning);
  // Posted again without a kind, and with an index beyond the list: nothing of the row changes.
  for (const Variant& kind : {Variant::Null(), Variant(9)}) {
    ASSERT_TRUE(GoToLink(*model, "Седьмая"));
    model->Links().Edit();
    // Neither value names a kind, so the post must leave the stored 7 as it is.
    model->Links().FieldByName("LinkType")->SetValue(kind);
    model->Links().Post();
  }
  EXPECT_FALSE(model->Work().UpdatesPending());
  model->Save();
  opened.Descriptions->Save(false);
  EXPECT_EQ(Stored(layer), before);
}

// For a free link the formula holds both the alias and the filter, so a change of the filter
// rebuilds the whole text. The handler has to stay "LayerData" through it.
TEST_F(LinkEditorTest, AFreeLinkWritesItsAliasAndFilterBackIntoItsFormula) {
  auto host = MakeRef<TScriptedModalHost>(Failure());
  TModalHostScope scope{Ref<IModalHost>(host)};
  TOpened opened = OpenFields(kDocument);
  auto model = MakeRef<TLinkEditorModel>();
  model->Load(opened.Fields);
  const std::string section = kSection;
  struct TCase {
    std::string Filter;
    std::string Formula;
  };
  // The first case posts the filter the link already has and must give the same formula. With an
  // empty filter the colon goes too, leaving "@" and the alias.
  const TCase cases[] = {{"Код=Номер", "@" + section + ":Код=Номер"},
                         {"", "@" + section},
                         {"x=y", "@" + section + ":x=y"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    ASSERT_TRUE(GoToLink(*model, "Свободная"));
    model->Links().Edit();
    model->Links().FieldByName("Filter")->SetAsString(c.Filter);
    model->Links().Post();
    EXPECT_EQ(WorkText(*model, "Свободная", "Формула"), c.Formula);
    EXPECT_EQ(WorkText(*model, "Свободная", "ОбработчикРазыменовок"), "LayerData");
  }
}

TEST_F(LinkEditorTest, FilterItemsAreJoinedBySemicolonsForAnObjectLinkAndByCommasForADetail) {
  auto host = MakeRef<TScriptedModalHost>(Failure());
  TModalHostScope scope{Ref<IModalHost>(host)};
  TOpened opened = OpenFields(kDocument);
  auto model = MakeRef<TLinkEditorModel>();
  model->Load(opened.Fields);
  ASSERT_TRUE(GoToLink(*model, "Книга"));
  AddFieldRow(*model, mkFilter, "Номер", "Код");
  EXPECT_EQ(WorkText(*model, "Книга", "Формула"), "@Имя=Текст;Код=Номер");
  ASSERT_TRUE(GoToLink(*model, "Строки"));
  // The detail's filter rows, one deleted and one added.
  ASSERT_TRUE(model->Fields().Locate("Source", Variant("Имя")));
  model->Fields().Delete();
  // A filter row without a target is written as the bare source name, so the text ends in "Раздел"
  // with no "=".
  AddFieldRow(*model, mkFilter, "", "Раздел");
  EXPECT_EQ(WorkText(*model, "Строки", "ТипРазыменовки"), "Код=Номер,Раздел");
  EXPECT_EQ(WorkText(*model, "Строки", "Формула"), "");
}

TEST_F(LinkEditorTest, ANewLinkToTheBookBringsItsKeyAndTheFieldsOfItsReferenceKeyUnderFreeNames) {
  auto host = MakeRef<TScriptedModalHost>(Failure());
  TModalHostScope scope{Ref<IModalHost>(host)};
  TOpened opened = OpenFields(kDocument);
  auto model = MakeRef<TLinkEditorModel>();
  model->Load(opened.Fields);
  struct TCase {
    std::string Link;
    std::vector<std::string> Rows;
  };
  // "Код" is a field of the document: the first new link's copy is "Код_", the next one's "Код__".
  const TCase cases[] = {{"Книга2", {"Ключ|Код_|Код", "Ключ|РазделКод|РазделКод"}},
                         {"Книга3", {"Ключ|Код__|Код", "Ключ|РазделКод_|РазделКод"}}};
  // Names given earlier in this session count as taken too: "РазделКод" is free for "Книга2" and
  // becomes "РазделКод_" for "Книга3".
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Link);
    AddLink(*model, c.Link, lkObject, kBook);
    EXPECT_EQ(FieldRows(*model), c.Rows);
    // Cuts the middle part out of the expected row. In UTF-8 "Ключ" takes 8 bytes, so in
    // "Ключ|Код_|Код" bar is 9 and the next separator stands at 16, which leaves 7 bytes, "Код_".
    // The search cannot stop inside a letter, since the bytes of Cyrillic letters lie above the
    // ASCII range.
    const size_t bar = c.Rows[0].find('|') + 1;
    const std::string copy = c.Rows[0].substr(bar, c.Rows[0].find('|', bar) - bar);
    EXPECT_EQ(WorkText(*model, copy, "ГлавноеПолеИмя"), c.Link);
    EXPECT_EQ(WorkText(*model, copy, "НазваниеКолонки"), "Код книги");
    EXPECT_EQ(WorkText(*model, copy, "РазмерПоля"), "20");
    EXPECT_EQ(WorkText(*model, copy, "ТипВключения"), "1");
    EXPECT_EQ(WorkText(*model, c.Link, "ТипПоля"), "13");
    EXPECT_EQ(WorkText(*model, c.Link, "РольПоля"), "5");
    EXPECT_EQ(WorkText(*model, c.Link, "ИмяСубТипа"), kBook);
  }
  // Ctrl+Alt+K again adds nothing: the key rows are there.
  model->AddDefaultFields();
  EXPECT_EQ(FieldRows(*model).size(), 2u);
}

TEST_F(LinkEditorTest, AnotherAliasOfAnObjectLinkAsksBeforeItReplacesTheDependentFields) {
  for (const int answer : {mrYes, mrNo}) {
    SCOPED_TRACE(answer);
    auto host = MakeRef<TScriptedModalHost>(Failure());
    host->ExpectMessageBox(kDeleteDependents, answer);
    TModalHostScope scope{Ref<IModalHost>(host)};
    TOpened opened = OpenFields(kDocument);
    auto model = MakeRef<TLinkEditorModel>();
    model->Load(opened.Fields);
    // Load has left "Книга" current, so the edit needs no GoToLink.
    model->Links().Edit();
    model->Links().FieldByName("Alias")->SetAsString(kSection);
    model->Links().Post();
    EXPECT_EQ(host->Shown().at(0).Caption, "Подтверждение");
    if (answer == mrYes) {
      // The old key and dereference rows go, the section's key comes.
      EXPECT_EQ(WorkText(*model, "КнигаКод", "ИмяПоля"), "<нет>");
      EXPECT_EQ(WorkText(*model, "КнигаИмя", "ИмяПоля"), "<нет>");
      // The section's fields are declared without a natural key, so a link to it has no default
      // fields to put in place of the removed ones.
      EXPECT_EQ(FieldRows(*model), (std::vector<std::string>{}));
    } else {
      EXPECT_EQ(WorkText(*model, "КнигаКод", "ГлавноеПолеИД"), WorkText(*model, "Книга", "ID"));
      EXPECT_EQ(FieldRows(*model).size(), 3u);
    }
    // The answer decides about the dependent fields; the new alias is written either way.
    EXPECT_EQ(WorkText(*model, "Книга", "ИмяСубТипа"), kSection);
  }
}

// A field has one main field at a time, so binding it to a second link is a question. Releasing
// depends on where the field came from: one made since Load is removed, one that was there before
// stays and loses its main field.
TEST_F(LinkEditorTest, BindingAFieldOfAnotherLinkAsksAndReleasingDeletesOnlyWhatThisSessionMade) {
  auto host = MakeRef<TScriptedModalHost>(Failure());
  host->ExpectMessageBox("Для поля КнигаКод уже задано другое главное поле. Заменить", mrNo)
      .ExpectMessageBox("Для поля КнигаКод уже задано другое главное поле. Заменить?", mrNo);
  TModalHostScope scope{Ref<IModalHost>(host)};
  TOpened opened = OpenFields(kDocument);
  auto model = MakeRef<TLinkEditorModel>();
  model->Load(opened.Fields);
  const std::string bookLink = WorkText(*model, "Книга", "ID");
  ASSERT_TRUE(GoToLink(*model, "Владелец"));
  TStaticSet& fields = model->Fields();
  // The name chosen in a key row: "Нет" takes the cell back.
  fields.Append();
  fields.FieldByName("MatchType")->SetAsInteger(mkKey);
  fields.FieldByName("Source")->SetAsString("Код");
  fields.FieldByName("TargetField")->SetAsString("КнигаКод");
  EXPECT_EQ(fields.FieldText("TargetField"), "");
  fields.Cancel();
  // The name typed before the kind: the post asks, and "Нет" clears the row's kind.
  fields.Append();
  fields.FieldByName("TargetField")->SetAsString("КнигаКод");
  fields.FieldByName("MatchType")->SetAsInteger(mkKey);
  fields.FieldByName("Source")->SetAsString("Код");
  fields.Post();
  EXPECT_TRUE(host->VerifyAllShown());
  // The row stays with its target and source but without a kind, so it binds nothing.
  EXPECT_EQ(FieldRows(*model), (std::vector<std::string>{"|КнигаКод|Код"}));
  EXPECT_EQ(WorkText(*model, "КнигаКод", "ГлавноеПолеИД"), bookLink);
  // Deleting a row that never became a key must not release the field, which still belongs to
  // "Книга".
  fields.Delete();
  EXPECT_EQ(WorkText(*model, "КнигаКод", "ГлавноеПолеИД"), bookLink);

  // A new field of this session, then released: deleted from the working copy.
  AddFieldRow(*model, mkKey, "ВладелецКод", "Код");
  EXPECT_EQ(WorkText(*model, "ВладелецКод", "РольПоля"), "1");
  EXPECT_EQ(WorkText(*model, "ВладелецКод", "ТипПоля"), "3");
  EXPECT_EQ(WorkText(*model, "ВладелецКод", "ГлавноеПолеИмя"), "Владелец");
  ASSERT_TRUE(model->Fields().Locate("TargetField", Variant("ВладелецКод")));
  model->Fields().Edit();
  // "Текст" has no main field yet, so it is bound without a question, and the field left behind is
  // released by the same edit.
  model->Fields().FieldByName("TargetField")->SetAsString("Текст");
  model->Fields().Post();
  EXPECT_EQ(WorkText(*model, "ВладелецКод", "ИмяПоля"), "<нет>");
  EXPECT_EQ(WorkText(*model, "Текст", "ГлавноеПолеИмя"), "Владелец");
  // An older field released: only its main field is cleared.
  model->Fields().Edit();
  // As a filter row it no longer binds "Текст" but uses it as the value of an item: source "Код"
  // and target "Текст" give "@Код=Текст" on the owner link.
  model->Fields().FieldByName("MatchType")->SetAsInteger(mkFilter);
  model->Fields().Post();
  EXPECT_EQ(WorkText(*model, "Текст", "ИмяПоля"), "Текст");
  EXPECT_EQ(WorkText(*model, "Текст", "ГлавноеПолеИД"), "");
  EXPECT_EQ(WorkText(*model, "Владелец", "Формула"), "@Код=Текст");
}

TEST_F(LinkEditorTest, SavingRenumbersNewMainFieldsKeepsUnchangedOnesAndDropsDeletedLinks) {
  auto host = MakeRef<TScriptedModalHost>(Failure());
  host->ExpectMessageBox(kDeleteDependents, mrYes);
  TModalHostScope scope{Ref<IModalHost>(host)};
  const int layer = Builder->AddLayer("Тест.Ссылки.Сохранение", "Сохранение");
  AddSystemFields(layer);
  Builder->AddField(layer, FieldSpec("Номер", "STRFIELD00", 3, 1));
  TFieldSpec object = FieldSpec("Раздел", "INTFIELD00", 13, 5);
  object.ClsName = kSection;
  object.AggregationType = 1;
  const int kept = Builder->AddField(layer, object);
  TFieldSpec key = FieldSpec("РазделКод", "STRFIELD01", 3, 1);
  key.LinkedField = kept;
  key.LinkedName = "Код";
  Builder->AddField(layer, key);
  TFieldSpec gone = FieldSpec("Ушедший", "INTFIELD01", 13, 5);
  gone.ClsName = kSection;
  gone.AggregationType = 3;
  const int goneId = Builder->AddField(layer, gone);
  TFieldSpec goneKey = FieldSpec("УшедшийКод", "STRFIELD02", 3, 1);
  goneKey.LinkedField = goneId;
  goneKey.LinkedName = "Код";
  Builder->AddField(layer, goneKey);

  TOpened opened = OpenFields("Тест.Ссылки.Сохранение");
  auto model = MakeRef<TLinkEditorModel>();
  model->Load(opened.Fields);
  AddLink(*model, "Книга", lkObject, kBook);
  // New rows carry temporary negative identifiers, counted down in order of creation: the link
  // first, then its two key fields. "Код" is free in this layer, while "РазделКод" is taken and
  // gets the underscore.
  EXPECT_EQ(WorkText(*model, "Книга", "ID"), "-1");
  EXPECT_EQ(WorkText(*model, "Код", "ID"), "-2");
  EXPECT_EQ(WorkText(*model, "РазделКод_", "ID"), "-3");
  // A field of the unchanged link changed: its main field, never written, keeps its identifier.
  ASSERT_TRUE(GoToLink(*model, "Раздел"));
  ASSERT_TRUE(model->Fields().Locate("TargetField", Variant("РазделКод")));
  model->Fields().Edit();
  model->Fields().FieldByName("Source")->SetAsString("Имя");
  model->Fields().Post();
  EXPECT_EQ(WorkText(*model, "РазделКод", "ТипРазыменовки"), "Имя");
  ASSERT_TRUE(GoToLink(*model, "Ушедший"));
  model->Links().Delete();
  // model->Save() writes the working copy into the rows the caller opened; the save of the
  // descriptions then takes them to the database.
  model->Save();
  opened.Descriptions->Save(false);

  const auto stored = Stored(layer);
  ASSERT_TRUE(stored.count("Книга"));
  const std::string link = stored.at("Книга").at("ID");
  EXPECT_GT(std::stoll(link), 0);
  for (const char* dependent : {"Код", "РазделКод_"}) {
    SCOPED_TRACE(dependent);
    ASSERT_TRUE(stored.count(dependent));
    // The temporary identifier of the link must have been replaced here too, or the field would
    // point to a row that does not exist.
    EXPECT_EQ(stored.at(dependent).at("LINKEDFIELD"), link);
    EXPECT_EQ(stored.at(dependent).at("DEFAULTVALUE"), "Книга");
    EXPECT_EQ(stored.at(dependent).at("LINKEDNAME"),
              std::string(dependent) == "Код" ? "Код" : "РазделКод");
  }
  EXPECT_EQ(stored.at("Книга").at("FIELDTYPE"), "13");
  EXPECT_EQ(stored.at("Книга").at("AGGREGATIONTYPE"), "1");
  EXPECT_EQ(stored.at("Книга").at("CLSNAME"), kBook);
  // The unchanged link keeps its identifier and so does the field that points to it.
  EXPECT_EQ(stored.at("Раздел").at("ID"), std::to_string(kept));
  EXPECT_EQ(stored.at("РазделКод").at("LINKEDFIELD"), std::to_string(kept));
  EXPECT_EQ(stored.at("РазделКод").at("LINKEDNAME"), "Имя");
  // The deleted link and its dependent field are gone.
  EXPECT_EQ(stored.count("Ушедший"), 0u);
  EXPECT_EQ(stored.count("УшедшийКод"), 0u);
}

//! The dialog as the controller reaches it, without widgets: it loads the model, lets the test
//! change the links and answers OK after a save, as the form does.
class TModelDialog : public TInterfacedObject, public ILayersLinkEditorDialog {
 public:
  // The registered factory takes no arguments, so a test reaches the dialog through these statics;
  // SetUp sets them anew for each test.
  static inline std::function<void(TLinkEditorModel&)> Edit;
  static inline int Shown = 0;
  // The save goes before the answer, so on mrOK the controller finds the changes already in the
  // layer's rows.
  int Execute(const Ref<ILayer>& layer) override {
    ++Shown;
    auto model = MakeRef<TLinkEditorModel>();
    model->Load(layer);
    if (Edit) Edit(*model);
    model->Save();
    model->Close();
    return mrOK;
  }
};

// Runs the controller as a whole with the dialog replaced by TModelDialog. Run hands over named
// parameters, the controller finds or takes the layer, and the dialog's Edit makes the change.
class LinkEditorControllerTest : public LinkEditorTest {
 protected:
  void SetUp() override {
    LinkEditorTest::SetUp();
    Umodalhost::RegisterDialogClass(kLayersLinkEditorDialogClass, [] {
      return Ref<IInterface>(Ref<ILayersLinkEditorDialog>(MakeRef<TModelDialog>()));
    });
    TModelDialog::Shown = 0;
    TModelDialog::Edit = [](TLinkEditorModel& model) { AddLink(model, "Связь", lkFree, kSection); };
  }
  void TearDown() override {
    // The registration and Edit live outside the fixture object and would otherwise reach into the
    // tests that follow.
    Umodalhost::RegisterDialogClass(kLayersLinkEditorDialogClass, nullptr);
    TModelDialog::Edit = nullptr;
    LinkEditorTest::TearDown();
  }
  static void Run(std::initializer_list<std::pair<const char*, Variant>> values) {
    Ref<IParamValues> params = MakeRef<TParamValues>();
    for (const auto& [name, value] : values) params->Set_Value(name, value);
    MakeRef<TLayersLinkEditor>()->Perform(params);
  }
};

TEST_F(LinkEditorControllerTest, AnUnknownAliasRaisesTheClassAndTheAlias) {
  // The apostrophe shows that the lookup handles the alias as a value; pasted into a query text it
  // would end the literal. The empty alias must fail in the same way.
  for (const std::string alias : {"Нет.Такого", "Нет'Такого", ""}) {
    SCOPED_TRACE(alias);
    try {
      Run({{"АлиасСлоя", Variant(alias)}});
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "TLayersLinkEditor: Не удалось найти слой с алиасом " + alias);
    }
  }
  EXPECT_EQ(TModelDialog::Shown, 0);
}

TEST_F(LinkEditorControllerTest, WithTheAliasOkSavesAndWithADescriptionNothingIsStored) {
  auto host = MakeRef<TScriptedModalHost>(Failure());
  TModalHostScope scope{Ref<IModalHost>(host)};
  const int layer = Builder->AddLayer("Тест.Ссылки.Контроллер", "Контроллер");
  AddSystemFields(layer);
  Builder->AddField(layer, FieldSpec("Номер", "STRFIELD00", 3, 1));
  const auto before = Stored(layer);
  TOpened opened = OpenFields("Тест.Ссылки.Контроллер");
  // Given the caller's rows, the controller leaves the saving to the caller: the new link is in
  // the opened rows but not in the table.
  Run({{"ОписаниеПолей", Variant(Ref<IInterface>(opened.Fields))}});
  EXPECT_EQ(TModelDialog::Shown, 1);
  EXPECT_EQ(Stored(layer), before);
  EXPECT_TRUE(opened.Fields->GetData()->Locate("ИмяПоля", Variant("Связь")));

  // Given an alias, the controller opens the fields itself and stores them after OK, so the same
  // edit now reaches the table.
  Run({{"АлиасСлоя", Variant("Тест.Ссылки.Контроллер")}});
  const auto after = Stored(layer);
  ASSERT_EQ(after.count("Связь"), 1u);
  EXPECT_EQ(after.at("Связь").at("FORMULA1"), std::string("@") + kSection);
  EXPECT_EQ(after.at("Связь").at("HANDLERNAME"), "LayerData");
  EXPECT_EQ(after.at("Связь").at("FIELDROLE"), "2");
  EXPECT_EQ(after.at("Связь").at("FIELDTYPE"), "1");
}

//! A user who answers every question with "Да".
class TYesHost : public TInterfacedObject, public IModalHost {
 public:
  int Execute(const TModalRequest&) override { return mrYes; }
};

// The save has to hold together as a whole: whichever of its statements fails, the fields and the
// layers read back as before.
TEST_F(LinkEditorControllerTest, AFaultAtAnyStatementOfTheSaveLeavesFieldsAndLayersAsTheyWere) {
  TModalHostScope scope{Ref<IModalHost>(MakeRef<TYesHost>())};
  const std::string alias = "Тест.Ссылки.Сбой";
  const int layer = Builder->AddLayer(alias, "Сбой");
  AddSystemFields(layer);
  Builder->AddField(layer, FieldSpec("Номер", "STRFIELD00", 3, 1));
  TFieldSpec gone = FieldSpec("Ушедший", "INTFIELD01", 13, 5);
  gone.ClsName = kSection;
  gone.AggregationType = 1;
  const int goneId = Builder->AddField(layer, gone);
  TFieldSpec goneKey = FieldSpec("УшедшийКод", "STRFIELD02", 3, 1);
  goneKey.LinkedField = goneId;
  goneKey.LinkedName = "Код";
  Builder->AddField(layer, goneKey);
  // A new link with its fields and a link deleted with its field, in one save.
  TModelDialog::Edit = [](TLinkEditorModel& model) {
    AddLink(model, "Книга", lkObject, kBook);
    // A fatal assertion returns from the lambda alone; the dialog would still go on to its save.
    ASSERT_TRUE(GoToLink(model, "Ушедший"));
    model.Links().Delete();
  };
  const auto fields = Stored(layer);
  const auto layers = StoredLayers();
  // The statements of a successful save, counted and rolled back: each is the fault once.
  Statements.clear();
  // Failing at the commit lets the save run through its statements, so Statements lists them in
  // full while the rows stay as they were for the loop.
  Db()->FailCommit = true;
  EXPECT_ANY_THROW(Run({{"АлиасСлоя", Variant(alias)}}));
  Db()->FailCommit = false;
  const int count = static_cast<int>(Statements.size());
  ASSERT_GE(count, 4);
  EXPECT_EQ(Stored(layer), fields);
  for (int k = 1; k <= count; ++k) {
    SCOPED_TRACE(k);
    Statements.clear();
    FailAt = k;
    EXPECT_ANY_THROW(Run({{"АлиасСлоя", Variant(alias)}}));
    // Switched off before the checks, because Stored and StoredLayers send queries of their own.
    FailAt = 0;
    EXPECT_EQ(Db()->UpdatesDepth(), 0);
    EXPECT_EQ(Stored(layer), fields);
    EXPECT_EQ(StoredLayers(), layers);
  }
  // The same save without a fault goes through, which shows that the failures left nothing behind
  // that blocks it.
  Run({{"АлиасСлоя", Variant(alias)}});
  const auto saved = Stored(layer);
  EXPECT_EQ(saved.count("Ушедший"), 0u);
  EXPECT_EQ(saved.count("УшедшийКод"), 0u);
  ASSERT_EQ(saved.count("Книга"), 1u);
  ASSERT_EQ(saved.count("Код"), 1u);
  EXPECT_EQ(saved.at("Код").at("LINKEDFIELD"), saved.at("Книга").at("ID"));
  // Added are "Книга", "Код" and "РазделКод", removed are "Ушедший" and "УшедшийКод": with the
  // five fields declared above, 5 + 3 - 2 = 6.
  EXPECT_EQ(saved.size(), fields.size() + 3 - 2);
}

}  // namespace

namespace {

//! A user who reads every message and answers OK; the requests are kept.
class TRecordingHost : public TInterfacedObject, public IModalHost {
 public:
  // Keeps the requests instead of comparing them with a fixed text, since the message checked
  // below ends in a reason the test does not spell out.
  int Execute(const TModalRequest& request) override {
    Shown.push_back(request);
    return mrOK;
  }
  std::vector<TModalRequest> Shown;
};

TEST_F(LinkEditorTest, ALinkedLayerThatCannotBeMadeSaysWhyAndLeavesNoSourceFields) {
  // A layer described without fields cannot be made.
  Builder->AddLayer("Тест.Ссылки.Пустой", "Пустой");
  const int layer = Builder->AddLayer("Тест.Ссылки.НаПустой", "НаПустой");
  AddSystemFields(layer);
  TFieldSpec reference = FieldSpec("Пустой", "INTFIELD00", 13, 5);
  reference.ClsName = "Тест.Ссылки.Пустой";
  reference.AggregationType = 1;
  Builder->AddField(layer, reference);
  auto host = MakeRef<TRecordingHost>();
  TModalHostScope scope{Ref<IModalHost>(host)};
  TOpened opened = OpenFields("Тест.Ссылки.НаПустой");
  auto model = MakeRef<TLinkEditorModel>();
  model->Load(opened.Fields);
  ASSERT_EQ(host->Shown.size(), 1u);
  // rfind from position 0 looks at the start of the text and nowhere else, so it works as a
  // "begins with" check. The reason itself would follow the line break.
  EXPECT_EQ(
      host->Shown[0].Text.rfind(std::string(kLayerCreationFailed) + "Тест.Ссылки.Пустой:\r\n", 0),
      0u)
      << host->Shown[0].Text;
  EXPECT_GT(host->Shown[0].Text.size(), std::string(kLayerCreationFailed).size() + 30);
  EXPECT_EQ(host->Shown[0].Caption, "Ошибка");
  EXPECT_EQ(host->Shown[0].Icon, miError);
  // Although the reference names a layer, the model gives an empty alias and no source names when
  // that layer could not be made.
  EXPECT_EQ(model->LinkedAlias(), "");
  EXPECT_TRUE(model->SourceNames().empty());
  // The default fields of such a link are none.
  model->AddDefaultFields();
  EXPECT_TRUE(FieldRows(*model).empty());
}

}  // namespace
