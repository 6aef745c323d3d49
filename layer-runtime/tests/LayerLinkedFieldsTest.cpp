// Linked and calculated fields of layers read from the test database and edited through their
// data sets: the kinds driven by field events, the calculated fields in their order with the
// cycle check, the reference-book fields through the reference-book interfaces, and the layer's
// linked values and linked layers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LinkedFieldKinds.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LinkedCalcFieldInfo.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Collections.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"

namespace {

//! One field link of the stand-in reference book.
class TStandInHandbookField : public TInterfacedObject, public virtual IHandbookField {
 public:
  // Pairs a field of the host layer with a column of the reference book. SetFieldLinks and
  // AddFieldLink both hold their pairs in the order host first, book second, while the link text
  // is written the other way round.
  TStandInHandbookField(std::string host, std::string book, bool key, bool optional)
      : host_(std::move(host)), book_(std::move(book)), key_(key), optional_(optional) {}
  std::string GetHostFieldName() override { return host_; }
  std::string GetHandbookFieldName() override { return book_; }
  bool GetIsKey() override { return key_; }
  bool GetIsOptional() override { return optional_; }

 private:
  std::string host_, book_;
  bool key_, optional_;
};

//! What the stand-in reference books of a test know: the values they accept (some only after a
//! reset), their records by key value, and what they were asked.
struct THandbookWorld {
  // Codes that ValidateFieldValue accepts for the column "Код" and for a field that is no link.
  // Other link columns are checked against Records instead, so a test that sets a code usually
  // fills both.
  std::set<std::string> Valid;
  // ResetHandbookLayer merges these into Valid, so a code listed here is accepted from the first
  // reset on.
  std::set<std::string> ValidAfterReset;
  std::map<std::string, std::map<std::string, std::string>> Records;
  Ref<ILayer> BookLayer;
  int Resets = 0;
  int Validations = 0;
  std::vector<std::string> Attached;  // alias|argument|link text of each attachment
};
THandbookWorld& World() {
  static THandbookWorld world;
  return world;
}

//! A reference book answering from the test's world, registered as the reference kind.
class TStandInHandbook : public TLinkedFieldInfo, public virtual ILayerHandbookObject {
 public:
  QUILLON_CLASS(TStandInHandbook, TLinkedFieldInfo)

  //! The identifier of the record whose column of the link holds the link field's value.
  void GetParentValueByChild(TStaticSet& dataSet, const TFieldLinkInfo& link,
                             std::string& value) override {
    // For example, a link of OrgCode to "Код" with "5" in the field looks for the record whose
    // "Код" is "5" and answers that record's identifier. The value is cleared first, so no match
    // leaves it empty. The loop does not stop at a match: with duplicates the last identifier in
    // map order wins. The test for an empty key matters because an absent column reads as empty
    // and would otherwise match an empty field.
    const std::string key = dataSet.FieldByName(link.FieldName)->AsString();
    value.clear();
    for (auto& [id, record] : World().Records)
      if (!key.empty() && record[link.ParamName] == key) value = id;
  }
  void InnerGetLinkedValue(const std::string& paramName, const std::string& parentValue,
                           TStaticSet&, bool& found, std::string& value) override {
    // Found is reported even for an unknown or empty parent, with an empty value. A caller that
    // copies the value therefore blanks the link field rather than leaving the previous
    // reference's text in it.
    found = true;
    auto record = World().Records.find(parentValue);
    value = record == World().Records.end() ? std::string() : record->second[paramName];
  }
  // Starts a new entry in Attached, which SetFieldLinks then extends. The attachment has to come
  // first, since the link text is added to the last entry.
  void AttachToLayer(const Ref<ILayer>& host, const std::string& alias,
                     const Variant& argument) override {
    // Held weakly, so the book does not keep alive the layer whose customizer holds the book.
    host_ = host;
    alias_ = alias;
    World().Attached.push_back(alias + "|" + argument.AsString());
  }
  void ShowHandbookForMultiselect(TStaticSet&, const std::string&, Ref<IList>& selected,
                                  const Ref<IVariables>&, bool) override {
    selected = nullptr;
  }
  void AssignSelectedRecord(const Ref<IInterface>&) override {}
  // Takes items such as "Name=Book", split at semicolons: the left side is the book's column, the
  // right side the host's field. "Name=Book" thus becomes the link "Book>Name:-:opt" in LinkTexts.
  // These links are optional and not keys, and an item that is not a name and value pair is
  // skipped. Requires an earlier AttachToLayer, because back() of an empty list is undefined.
  void SetFieldLinks(const std::string& linkText) override {
    World().Attached.back() += "|" + linkText;
    for (const std::string& item : Text::DelimitedTextSplit(linkText, ';')) {
      std::string name, value;
      if (Text::SplitNameValue(item, name, value))
        links_.push_back(MakeRef<TStandInHandbookField>(value, name, false, true));
    }
  }
  // Links declared as fields of the layer come this way: the caller decides whether they are keys,
  // and they are not optional. They go to the end of the same list as the links from the text, so
  // LinkTexts shows the order of the calls.
  void AddFieldLink(const TFieldLinkInfo& link, bool isKey) override {
    links_.push_back(MakeRef<TStandInHandbookField>(link.FieldName, link.ParamName, isKey, false));
  }
  // Builds a fresh list on each call, so a caller may change the list without touching links_; the
  // link objects in it are shared.
  Ref<IList> GetHandbookFields() override {
    auto list = MakeRef<TArrayList>();
    for (const auto& link : links_) list->Add(Ref<IInterface>(link));
    return list;
  }
  bool GetValidateValues() override { return validate_; }
  void SetValidateValues(bool value) override { validate_ = value; }
  Ref<ILayer> GetHandbookLayer() override { return World().BookLayer; }
  void OpenHandbook() override {}
  Ref<ILayer> GetOwnerLayer() override { return host_.Lock(); }
  // Reports success without looking for a record, so the tests of linked layers need no rows in
  // the book's layer.
  bool LocateLinkedRecord(bool) override { return true; }
  bool ValidateFieldValue(TField& field, std::string& message) override {
    ++World().Validations;
    const std::string value = field.AsString();
    // Null when the field is not a link of this book; such a field is checked by the codes in
    // Valid, as "Код" is.
    const TFieldLinkInfo* link = FindLinkByField(field.FieldName());
    // An empty value is no reference; a code must be one the world accepts; any other column
    // must be that of some record.
    bool valid = value.empty();
    if (link && link->ParamName != "Код") {
      // A name is accepted when some record has it: with the record "5" named "Книга 5", that text
      // passes and any other name needs a record of its own. The records are not matched with the
      // code typed beside it.
      for (auto& [id, record] : World().Records) valid = valid || record[link->ParamName] == value;
    } else {
      valid = valid || World().Valid.count(value) > 0;
    }
    if (valid) return true;
    // Set on refusal only; a valid value leaves the caller's text untouched. The tests compare the
    // resulting exception text as a whole, so a change of wording here has to be repeated there.
    message = "В справочнике \"" + alias_ +
              "\" отсутствует указанное значение: " + field.FieldName() + " = " + value;
    return false;
  }
  void ResetHandbookLayer() override {
    // Counted so that a test can tell how often a refused value made the runtime reset the book.
    // Valid only grows here, and since it is a set, a repeated reset adds nothing.
    ++World().Resets;
    World().Valid.insert(World().ValidAfterReset.begin(), World().ValidAfterReset.end());
  }
  void GetLinkedRecordHint(std::vector<std::string>& lines, std::string& name) override {
    lines.clear();
    name.clear();
  }
  void FillSelectionLayer(const Ref<ILayer>&) override {}
  void SetSourceFilter(const std::string& filterText) override { SourceFilter = filterText; }
  std::string SourceFilter;

  //! The links of the reference book as "host>book:key:optional".
  std::vector<std::string> LinkTexts() {
    std::vector<std::string> texts;
    for (const auto& l : links_)
      texts.push_back(l->GetHostFieldName() + ">" + l->GetHandbookFieldName() + ":" +
                      (l->GetIsKey() ? "key" : "-") + ":" + (l->GetIsOptional() ? "opt" : "-"));
    return texts;
  }

 private:
  // The layer given to AttachToLayer; GetOwnerLayer has to lock it and answers null once the layer
  // is gone.
  WeakRef<ILayer> host_;
  std::string alias_;
  // Off until SetValidateValues is called; a test reads it back to see that the field's
  // ValidateValues setting has arrived.
  bool validate_ = false;
  std::vector<Ref<TStandInHandbookField>> links_;
};

//! One described field of a test layer.
// A field of a declared layer: a row of a table gives the leading values, the rest keep these.
struct TSpec {
  // The order of the parameters is the order of the columns in the tests' tables. The row {"A", 2,
  // 4, "", "", "S", "A"} is a field A of type 2 and role 4 with no handler and no formula, linked
  // to the parent S under the name A.
  TSpec(std::string name, int type = 2, int role = 2, std::string handler = "",
        std::string formula = "", std::string master = "", std::string linkedName = "",
        int validate = 0, std::string cls = "", int readOnly = 0)
      : Name(std::move(name)),
        Type(type),
        Role(role),
        Handler(std::move(handler)),
        Formula(std::move(formula)),
        Master(std::move(master)),
        LinkedName(std::move(linkedName)),
        Validate(validate),
        Cls(std::move(cls)),
        ReadOnly(readOnly) {}
  std::string Name;
  // Declare gives type 3 a STRFIELD column and every other type an INTFIELD one.
  int Type = 2;
  int Role = 2;
  // Name of a registered kind of linked field; an empty one is stored as null, not as an empty
  // string.
  std::string Handler;
  // An expression such as "Price * Count" makes a calculated field. For reference books the text
  // starts with "@" and gives the links, with the source layer before a colon when there is one.
  std::string Formula;
  std::string Master;  // the parent field this one is a link of
  // The part the link plays for its parent, such as "Month1" of a quarter or the column "Код" of a
  // reference book. The runtime's link information carries it as ParamName.
  std::string LinkedName;
  int Validate = 0;
  // For the reference fields here, the alias of the reference book, which comes back as the first
  // part of an Attached entry.
  std::string Cls;
  int ReadOnly = 0;
};

// Runs one statement with named parameters; the names are given without the "@" they have in the
// SQL text.
void Exec(TQueryManager& qm, const std::string& sql,
          const std::vector<std::pair<std::string, Variant>>& values) {
  TSqlParams p;
  for (const auto& [name, value] : values) p.SetParam(name, value);
  qm.ExecQuery(sql, p);
}

// The table of linked field kinds belongs to the process and not to a test, so the fixture copies
// it before a test may replace it and puts the copy back afterwards. Without that, a test run
// after a reference-book test would find no "Sum" or "Multiply".
class LayerLinkedFieldsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    World() = THandbookWorld{};
    startUpKinds_ = Ulinkedfields::RegisteredLinkedFieldKinds();
  }
  void TearDown() override {
    // The process keeps the kinds its start-up registered, whatever the test put in their place.
    Ulinkedfields::ClearRegisteredLinkedFieldKinds();
    // The second argument is the index of the last row, not the number of rows: one row gives 0.
    // An empty copy is skipped, as it would give -1 and possibly a null pointer.
    if (!startUpKinds_.empty())
      Ulinkedfields::RegisterLinkedFieldKinds(startUpKinds_.data(),
                                              static_cast<int>(startUpKinds_.size()) - 1);
    // Also lets go of BookLayer, which would otherwise keep a layer of this test alive into the
    // next one.
    World() = THandbookWorld{};
  }

  //! Puts the stand-in reference book in place of the kinds of references and "LayerData":
  //! the kinds the start-up registered go first, since the first row of a name wins.
  static void WithReferenceBooks() {
    Ulinkedfields::ClearRegisteredLinkedFieldKinds();
    const THandlerInfo kinds[] = {
        {"LayerData", "\"Данные слоя\"", TStandInHandbook::StaticClass()}};
    // Zero is the index of the last row, so exactly one kind is registered.
    Ulinkedfields::RegisterLinkedFieldKinds(kinds, 0);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(Ulinkedfields::RegisteredLinkedFieldKinds().size(), 1u);
  }

  //! Declares a layer of ID and the fields; answers its alias.
  std::string Declare(const std::string& name, const std::vector<TSpec>& specs) {
    // Makes each alias unique in the process, so a loop that declares the same name for each case
    // gets a new layer and not the one made before.
    static int counter = 0;
    const std::string alias = "Тест.Связанные." + name + "." + std::to_string(++counter);
    const int layer = Builder->AddLayer(alias, alias);
    Builder->AddField(layer, FieldSpec("ID", "ID", 1, 0));
    std::map<std::string, int> ids;
    int column = 0;
    for (const TSpec& s : specs) {
      // The column number runs on over both prefixes: a field of type 2 followed by one of type 3
      // gets INTFIELD00 and STRFIELD01. No two fields of a layer share a column.
      TFieldSpec f =
          FieldSpec(s.Name, (s.Type == 3 ? "STRFIELD0" : "INTFIELD0") + std::to_string(column++),
                    s.Type, s.Role);
      f.Formula = s.Formula;
      f.ClsName = s.Cls;
      f.ReadOnly = s.ReadOnly;
      ids[s.Name] = Builder->AddField(layer, f);
      Exec(*Database, "update LayerFields set HandlerName = @H, ValidateValues = @V where ID = @ID",
           {{"H", s.Handler.empty() ? Variant::Null() : Variant(s.Handler)},
            {"V", s.Validate},
            {"ID", ids[s.Name]}});
    }
    for (const TSpec& s : specs)
      if (!s.Master.empty())
        Exec(*Database, "update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID",
             {{"M", ids.at(s.Master)}, {"N", s.LinkedName}, {"ID", ids[s.Name]}});
    return alias;
  }

  //! A new layer of the alias, customized with its linked fields, with one new record.
  Ref<TLayer> Edit(const std::string& alias) {
    Ref<TLayer> layer = Open(alias);
    // The record stays in editing; a test that wants it stored posts it itself.
    layer->GetData()->Append();
    return layer;
  }
  // The manager already customizes the layer while making it. The second Customize runs with the
  // generators in place and with options 0, which build the linked fields.
  Ref<TLayer> Open(const std::string& alias) {
    Ref<ILayer> created = Manager->CreateLayer(Variant(alias));
    Ref<TLayer> layer(dynamic_cast<TLayer*>(created.get()));
    // The temporary Ref lives to the end of this statement, and the Ref made from the raw pointer
    // takes its own count before then, so the generators outlive the call.
    layer->Customizer()->SetHostObject(
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
    layer->Customize(0);
    layer->GetData()->OpenEmpty();
    return layer;
  }
  //! The "Ошибка инициализации слоя" text customizing the alias gives ("" when none).
  std::string CustomizeError(const std::string& alias) {
    try {
      // Making the layer customizes it.
      Manager->CreateLayer(Variant(alias));
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  // The names come in the order of computation, not of declaration.
  static std::vector<std::string> CalcNames(TLayer& layer) {
    std::vector<std::string> names;
    layer.Customizer()->GetCalcFields(names);
    return names;
  }

 private:
  std::vector<THandlerInfo> startUpKinds_;
};

// Compares what a user would see: these numbers show two decimals after a comma, such as "12,50",
// and an empty field shows an empty text.
std::string T(TLayer& layer, const std::string& field) {
  return layer.GetData()->FieldByName(field)->Text();
}
// Writes as an edit does, so validation, linked fields and calculated fields all react before it
// returns. A refused value leaves it as an exception.
void Set(TLayer& layer, const std::string& field, const std::string& text) {
  layer.GetData()->FieldByName(field)->SetText(text);
}

TEST_F(LayerLinkedFieldsTest, KindsFollowEditsOfTheDataSet) {
  const std::string alias = Declare("Виды", {
                                                {"S", 2, 2, "Sum"},
                                                {"A", 2, 4, "", "", "S", "A"},
                                                {"B", 2, 4, "", "", "S", "B"},
                                                {"Q", 2, 2, "QuarterMonth"},
                                                {"M1", 2, 4, "", "", "Q", "Month1"},
                                                {"M2", 2, 4, "", "", "Q", "Month2"},
                                                {"M3", 2, 4, "", "", "Q", "Month3"},
                                                {"P", 2, 2, "PercentValue", "", "", "", 1},
                                                {"V", 2, 4, "", "", "P", "Value"},
                                                {"Pc", 2, 4, "", "", "P", "Percent"},
                                                {"Ro", 2, 4, "", "", "S", "Ro", 0, "", 1},
                                            });
  Ref<TLayer> layer = Edit(alias);
  std::vector<std::string> linked;
  layer->Customizer()->GetLinkedFields(linked);
  EXPECT_EQ(linked, (std::vector<std::string>{"S", "Q", "P"}));
  // Asked for as "s" and found as S: the lookup ignores case. The raw pointer stays usable after
  // the temporary Ref is gone because the customizer still holds the object.
  auto* sum = dynamic_cast<TLinkedFieldInfo*>(layer->Customizer()->GetLinkedFieldInfo("s").get());
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->ClassName(), "TSumFieldsLinkedInfo");
  EXPECT_TRUE(sum->IsTriggerField("A"));
  EXPECT_FALSE(sum->IsTriggerField("Ro")) << "a read-only link is no trigger";

  Set(*layer, "A", "10,5");
  Set(*layer, "B", "2");
  // 10,5 and 2 give 12,50.
  EXPECT_EQ(T(*layer, "S"), "12,50");
  // A quarter's amount goes whole into its first month and the other two become zero.
  Set(*layer, "Q", "300");
  EXPECT_EQ(T(*layer, "M1"), "300,00");
  EXPECT_EQ(T(*layer, "M2"), "0,00");
  EXPECT_EQ(T(*layer, "M3"), "0,00");
  Set(*layer, "M3", "30");
  // 300 + 0 + 30 gives 330. The write of the total must not be spread again, or the first month
  // would become 330 and the third zero.
  EXPECT_EQ(T(*layer, "Q"), "330,00");
  EXPECT_EQ(T(*layer, "M1"), "300,00");
  // With no base entered yet, the first amount becomes its own base, hence 100 percent of 250.
  // That base is what the next amount, 300, exceeds.
  Set(*layer, "P", "250");
  EXPECT_EQ(T(*layer, "Pc"), "100,00");
  EXPECT_EQ(T(*layer, "V"), "250,00");
  // The parent validates (ValidateValues): the amount may not exceed its base.
  try {
    Set(*layer, "P", "300");
    ADD_FAILURE() << "an amount above its base was taken";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Процентная сумма не может превышать базовую сумму.");
  }
  // The refused amount is undone, so the field is back at 250.
  EXPECT_EQ(T(*layer, "P"), "250,00");
  layer->GetData()->Post();
}

// A layer customized again without linked fields (as a totals layer over a copy of a
// description is) keeps none of those the first customizing built: a write into a link moves
// only that field, so moving a total by a record's change moves each total once.
TEST_F(LayerLinkedFieldsTest, CustomizingWithoutLinkedFieldsDropsThoseBuiltBefore) {
  const std::string alias =
      Declare("БезСвязей",
              {{"S", 2, 2, "Sum"}, {"A", 2, 4, "", "", "S", "A"}, {"B", 2, 4, "", "", "S", "B"}});
  Ref<TLayer> layer = Open(alias);
  std::vector<std::string> linked;
  layer->Customizer()->GetLinkedFields(linked);
  // Checks that the first customizing did build the sum; without it the empty list below would
  // prove nothing.
  ASSERT_EQ(linked, (std::vector<std::string>{"S"}));
  layer->Customize(loNoLinkedFields);
  linked.clear();
  layer->Customizer()->GetLinkedFields(linked);
  EXPECT_TRUE(linked.empty());
  layer->GetData()->OpenEmpty();
  layer->GetData()->Append();
  Set(*layer, "S", "100");
  Set(*layer, "A", "10");
  // Were the sum still alive, writing 10 into A would recompute S from its parts, and 100 would be
  // lost.
  EXPECT_EQ(T(*layer, "S"), "100,00") << "the sum moved with its part";
  EXPECT_EQ(T(*layer, "B"), "") << "the rest moved with the part";
  layer->GetData()->Post();
}

TEST_F(LayerLinkedFieldsTest, AnUnknownHandlerStopsCustomizingNamingKindFieldAndLayer) {
  const std::string alias = Declare("Неизвестный", {{"X", 2, 2, "NoSuchKind"}});
  const std::string message = CustomizeError(alias);
  // The beginning and the detail are checked apart, so the text between them is free to change.
  EXPECT_NE(message.find("Ошибка инициализации слоя \"" + alias + "\""), std::string::npos)
      << message;
  EXPECT_NE(message.find("\"NoSuchKind\" у поля X слоя " + alias), std::string::npos) << message;
}

TEST_F(LayerLinkedFieldsTest, CalculatedFieldsComeAfterWhatTheyReadAndCyclesStop) {
  struct Case {
    const char* Name;
    std::vector<TSpec> Fields;
    std::vector<std::string> Order;  // empty: a cycle
  };
  // In the first case C reads A and B, and B reads A, so the order has to be A, B, C although C is
  // declared first. The next two are a cycle of two fields and a field that reads itself. The last
  // has no formula: its list is empty without being a cycle.
  const Case cases[] = {
      {"порядок",
       {{"C", 2, 2, "", "A + B"}, {"A", 2, 2, "", "2"}, {"B", 2, 2, "", "A * 3"}},
       {"A", "B", "C"}},
      {"цикл", {{"A", 2, 2, "", "B + 1"}, {"B", 2, 2, "", "A + 1"}}, {}},
      {"сам", {{"A", 2, 2, "", "A + 1"}}, {}},
      {"без", {{"A", 2, 2}}, {}},
  };
  for (const Case& c : cases) {
    const std::string alias = Declare("Вычислимые", c.Fields);
    // An empty Order alone does not tell a cycle from a layer without formulas, so the case with
    // no formulas is told apart by its name.
    if (c.Order.empty() && std::string(c.Name) != "без") {
      EXPECT_EQ(CustomizeError(alias),
                "Ошибка инициализации слоя \"" + alias +
                    "\": EBaseException: Обнаружена циклическая зависимость между вычислимыми "
                    "полями в слое " +
                    alias)
          << c.Name;
      continue;
    }
    Ref<TLayer> layer = Open(alias);
    EXPECT_EQ(CalcNames(*layer), c.Order) << c.Name;
  }
}

TEST_F(LayerLinkedFieldsTest, CalculatedFieldsRecomputeInOrderOnEdits) {
  const std::string alias = Declare("Пересчет", {{"Total", 2, 2, "", "Amount"},
                                                 {"Amount", 2, 2, "", "Price * Count"},
                                                 {"Price", 2, 2},
                                                 {"Count", 2, 2}});
  Ref<TLayer> layer = Edit(alias);
  EXPECT_EQ(CalcNames(*layer), (std::vector<std::string>{"Amount", "Total"}));
  // Total reads Amount and is thus computed last, which is why it is the back of the list. Each
  // entry pairs a name with the object that computes it.
  auto* total = dynamic_cast<TExpressionListLinkedInfo*>(
      layer->Customizer()->CalcFields().back().second.get());
  ASSERT_TRUE(total);
  EXPECT_EQ(total->Formula(), "Amount") << "the sum( ) wrapper of the mapping is taken off";
  Set(*layer, "Price", "2,5");
  Set(*layer, "Count", "4");
  // 2,5 * 4 gives 10. Total has the same value after the same edit, which needs Amount to be
  // computed before it.
  EXPECT_EQ(T(*layer, "Amount"), "10,00");
  EXPECT_EQ(T(*layer, "Total"), "10,00");
  // Rebuilding the fields keeps the lists; flag 1 empties them.
  layer->Customizer()->RefreshFields(*layer->GetData(), 1);
  EXPECT_TRUE(CalcNames(*layer).empty());
}

TEST_F(LayerLinkedFieldsTest, RebuiltCalculatedFieldsTakeOverTheEdits) {
  // The rebuilt list has as many fields and links as the old one: the edits must reach the new
  // formulas all the same.
  const std::string alias = Declare("Замена", {{"Amount", 2, 2, "", "Price * 2"}, {"Price", 2, 2}});
  Ref<TLayer> layer = Edit(alias);
  Set(*layer, "Price", "3");
  EXPECT_EQ(T(*layer, "Amount"), "6,00");
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  // Find also moves the description to the field, so the edit that follows applies to Amount.
  ASSERT_TRUE(fields->Find("Amount"));
  fields->Edit();
  fields->SetFormula("Price * 3");
  fields->Post();
  // Changing the description does not by itself replace the formulas already built; this call
  // does.
  layer->Customizer()->CreateCalcFields();
  Set(*layer, "Price", "4");
  // 4 * 3 gives 12; the replaced formula would have given 8.
  EXPECT_EQ(T(*layer, "Amount"), "12,00");
  // A linked field made afterwards is driven at once.
  layer->Customizer()->ReloadLinkedFields();
  EXPECT_TRUE(CalcNames(*layer).empty()) << "reloading the linked fields frees the calculated ones";
  Set(*layer, "Price", "5");
  // No calculated field exists at this point, so a price of 5 leaves the amount at 12 instead of
  // 15.
  EXPECT_EQ(T(*layer, "Amount"), "12,00");
  layer->Customizer()->CreateCalcFields();
  Set(*layer, "Price", "6");
  EXPECT_EQ(T(*layer, "Amount"), "18,00");
}

// Needs no database or layer: the parsing is a static function, and the layer's name is passed
// just for the error text.
TEST(LayerCustomizerMapping, ItemsOfAFieldMappingBecomeFormulas) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* Mapping;
    Pairs Expected;
    const char* Error;  // a part of the message, nullptr: none
  };
  // In order: the function around an expression is taken off; spaces, letter case and a closing
  // semicolon do not matter; a semicolon inside quotes does not split, and an apostrophe inside
  // double quotes opens no string; items lacking a name, a value or "=" are dropped; an open
  // bracket and an open string are errors.
  const Case cases[] = {
      {"Total=sum(Amount)", {{"Total", "Amount"}}, nullptr},
      {" A = MAX( B ) ; C=D;", {{"A", "B"}, {"C", "D"}}, nullptr},
      {"S='a;b' + \"c'd\";T=avg(x)", {{"S", "'a;b' + \"c'd\""}, {"T", "x"}}, nullptr},
      {"=x;Y=;Z", {}, nullptr},
      {"X=avg(Yz", {}, "незакрытая скобка функции в элементе \"X=avg(Yz\" слоя Слой"},
      {"A=1;B='open", {}, "Незаконченная строка в выражении: 'open"},
  };
  for (const Case& c : cases) {
    if (!c.Error) {
      EXPECT_EQ(TLayerCustomizer::MappingFormulas(c.Mapping, "Слой"), c.Expected) << c.Mapping;
      continue;
    }
    try {
      TLayerCustomizer::MappingFormulas(c.Mapping, "Слой");
      ADD_FAILURE() << c.Mapping;
    } catch (const EBaseException& e) {
      EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
    }
  }
}

TEST_F(LayerLinkedFieldsTest, AReferenceFieldIsServedByItsReferenceBook) {
  WithReferenceBooks();
  // Org has no handler; its type brings in the reference kind. OrgCode and OrgName are its links,
  // and Region comes in through the formula.
  const std::string alias =
      Declare("Справочник", {{"Region", 1, 2},
                             {"Org", 13, 2, "", "@Region=Region", "", "", 1, "Тест.Орг"},
                             {"OrgCode", 3, 1, "", "", "Org", "Код"},
                             {"OrgName", 3, 1, "", "", "Org", "Наименование"},
                             {"Note", 3, 2}});
  World().Valid = {"5"};
  // Accepted from the first reset on, while 7 is in neither set and stays refused.
  World().ValidAfterReset = {"6"};
  World().Records["5"] = {{"Код", "5"}, {"Наименование", "Книга 5"}};
  World().Records["6"] = {{"Код", "6"}, {"Наименование", "Книга 6"}};
  Ref<TLayer> layer = Edit(alias);
  TStaticSet& data = *layer->GetData();
  EXPECT_TRUE(data.FindField("Org$State"));
  // Kept in a Ref so that the pointer below stays valid for the rest of the test.
  Ref<IObject> info = layer->Customizer()->GetLinkedFieldInfo("Org");
  auto* book = dynamic_cast<TStandInHandbook*>(info.get());
  ASSERT_TRUE(book);
  ASSERT_FALSE(World().Attached.empty());
  // The alias comes from the field's class name, and the link text is the formula without its "@".
  EXPECT_EQ(World().Attached.back(), "Тест.Орг|False|Region=Region");
  // The link from the formula comes first, then the declared links in the order of the table.
  EXPECT_EQ(book->LinkTexts(), (std::vector<std::string>{"Region>Region:-:opt", "OrgCode>Код:key:-",
                                                         "OrgName>Наименование:key:-"}));
  EXPECT_TRUE(book->GetValidateValues());

  // A code the reference book knows gives the reference and fills the other linked fields.
  Set(*layer, "OrgCode", "5");
  EXPECT_EQ(T(*layer, "Org"), "5");
  EXPECT_EQ(T(*layer, "OrgName"), "Книга 5");
  // A missing one is refused after one reset and a second check.
  const int resets = World().Resets;
  try {
    Set(*layer, "OrgCode", "7");
    ADD_FAILURE() << "a value missing from the reference book was taken";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()),
              "В справочнике \"Тест.Орг\" отсутствует указанное значение: OrgCode = 7");
  }
  EXPECT_EQ(World().Resets, resets + 1);
  // The refused code is undone and the one before it remains.
  EXPECT_EQ(T(*layer, "OrgCode"), "5");
  // A code the reference book only knows after its reset is taken.
  Set(*layer, "OrgCode", "6");
  EXPECT_EQ(T(*layer, "Org"), "6");
  EXPECT_EQ(T(*layer, "OrgName"), "Книга 6");

  // The natural-key pairs of the reference come from the reference book's record.
  std::vector<std::pair<std::string, Variant>> pairs;
  // The names in the pairs are the book's columns, not the fields of this layer: OrgCode answers
  // as "Код".
  ASSERT_TRUE(layer->GetLinkedValues("Org", pairs));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first + "=" + pairs[0].second.AsString() + "," + pairs[1].first + "=" +
                pairs[1].second.AsString(),
            "Код=6,Наименование=Книга 6");
  EXPECT_FALSE(layer->GetLinkedValues("Note", pairs)) << "a plain field has no linked values";
}

TEST_F(LayerLinkedFieldsTest, AChangedReferenceKeyClearsItsDependants) {
  WithReferenceBooks();
  const std::string alias =
      Declare("Сброс", {{"Region", 1, 4, "", "", "Twice", "A"},
                        {"Org", 13, 2, "", "@Region=Region", "", "", 0, "Тест.Орг"},
                        {"OrgCode", 3, 1, "", "", "Org", "Код"},
                        {"OrgName", 3, 1, "", "", "Org", "Наименование"},
                        // A linked field the region drives: it is written while the region's
                        // change runs, and has an old value of its own.
                        {"Twice", 2, 2, "Multiply"},
                        {"Two", 2, 4, "", "", "Twice", "B"}});
  World().Valid = {"5"};
  World().Records["5"] = {{"Код", "5"}, {"Наименование", "Книга 5"}};
  struct Case {
    const char* Name;
    bool Keep;
    const char* NewRegion;
    const char* Expected;
    const char* Twice;
  };
  // Twice is the region times Two, and Two is 2. Region 1 gives 2,00 and region 2 gives 4,00, so
  // the column shows that the linked field is driven in each case, whether or not the reference is
  // kept.
  const Case cases[] = {
      {"a new region clears", false, "2", "", "4,00"},
      {"the same region keeps", false, "1", "Книга 5", "2,00"},
      {"the context keeps", true, "2", "Книга 5", "4,00"},
  };
  for (const Case& c : cases) {
    Ref<TLayer> layer = Edit(alias);
    // Set before the edits, since the parameter has to be in the context when the region changes.
    if (c.Keep) layer->GetContextParams()->SetValue("$System.НеСбрасыватьСсылки", Variant(1));
    Set(*layer, "Two", "2");
    // The region goes in before the code, because a change of region is what clears the reference.
    Set(*layer, "Region", "1");
    Set(*layer, "OrgCode", "5");
    ASSERT_EQ(T(*layer, "OrgName"), "Книга 5") << c.Name;
    ASSERT_EQ(T(*layer, "Twice"), "2,00") << c.Name;
    // The new region 2 is the old value of the driven field: the region's own old value decides.
    Set(*layer, "Region", c.NewRegion);
    EXPECT_EQ(T(*layer, "OrgName"), c.Expected) << c.Name;
    EXPECT_EQ(T(*layer, "Twice"), c.Twice) << c.Name;
  }
}

TEST_F(LayerLinkedFieldsTest, CalculatedFieldsAreTheSameWhetherTheirEventsAreHeardOrNot) {
  // Two layers of one description take the same random edits; one of them hears the field
  // events, so that its calculated fields are written through them. Every field of both
  // records stays the same, bit for bit, and the heard layer is told of every calculated field.
  const std::string alias = Declare("Слышимые", {{"A", 2, 2},
                                                 {"B", 2, 2},
                                                 {"N", 1, 2},
                                                 {"F1", 2, 2, "", "A * 3 + B"},
                                                 {"F2", 2, 2, "", "F1 / 7"},
                                                 {"F3", 2, 2, "", "A - N / 10"},
                                                 {"F4", 2, 2, "", "B * B - F1"}});
  Ref<TLayer> layers[2] = {Edit(alias), Edit(alias)};
  std::set<std::string> told;
  // This is the single difference between the two layers.
  layers[1]->ConnectController(
      "ИзменениеЗначенияВПоле",
      Ref<IController>(MakeRef<TFunctionController>(
          [&](const Ref<IParamValues>& p) { told.insert(p->Get_Value("ИмяПоля").AsString()); })));
  // The seed is fixed and the values are taken by remainder, not through a library distribution,
  // so a failing step number can be reproduced on any platform.
  std::mt19937 random(1213);
  const char* const inputs[] = {"A", "B", "N"};
  for (int step = 0; step < 400; ++step) {
    const char* name = inputs[random() % 3];
    // Zero clears the field, one writes a number with hundredths from -10 to 10, and the other
    // three write a whole number from -100 to 99. The draws are made before the loop over the
    // layers, so both get the same edit. The conversion to double comes before the subtraction, as
    // the generator's unsigned result would wrap below zero.
    const unsigned kind = random() % 5;
    const double value = kind == 1 ? static_cast<double>(random() % 2001) / 100 - 10
                                   : static_cast<double>(random() % 200) - 100;
    for (Ref<TLayer>& layer : layers) {
      TStaticSet& data = *layer->GetData();
      // At steps 49, 99 and so on up to 399 the edit falls on a fresh record, so formulas over
      // fields still empty are compared as well.
      if (step % 50 == 49) {
        data.Post();
        data.Append();
      }
      TField* field = data.FieldByName(name);
      if (kind == 0)
        field->Clear();
      else if (std::string(name) == "N")
        field->SetAsInteger(static_cast<int64_t>(value));
      else
        field->SetAsFloat(value);
    }
    TStaticSet& quiet = *layers[0]->GetData();
    TStaticSet& heard = *layers[1]->GetData();
    for (int i = 0; i < quiet.FieldCount(); ++i) {
      TField& q = *quiet.Fields(i);
      TField& h = *heard.FieldByName(q.FieldName());
      // The identifier belongs to the record and is not part of what the edits should make equal.
      if (q.FieldName() == "ID") continue;
      const std::string where = "step " + std::to_string(step) + ", " + q.FieldName();
      ASSERT_EQ(q.IsNull(), h.IsNull()) << where;
      ASSERT_EQ(q.Text(), h.Text()) << where;
      if (q.Sector() && q.Sector()->Kind() == ckDouble) {
        const double a = q.AsFloat(), b = h.AsFloat();
        // The text rounds to two decimals and would hide a small difference. Comparing bytes also
        // tells 0 from -0, which == does not.
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << where;
      }
    }
  }
  // Without this check the comparison could pass with no event ever reaching the controller.
  for (const char* name : {"F1", "F2", "F3", "F4"}) EXPECT_EQ(told.count(name), 1u) << name;
}

TEST_F(LayerLinkedFieldsTest, ReferenceBookFieldsNeedTheirSourceLayer) {
  WithReferenceBooks();
  // The kind is named but there is no formula, so nothing says which layer the book is to read.
  const std::string bad = Declare("БезИсточника", {{"Book", 3, 2, "LayerData"}});
  EXPECT_NE(CustomizeError(bad).find("Не определен слой-источник для разыменовки поля Book"),
            std::string::npos);
  const std::string good =
      Declare("Источник", {{"Book", 3, 2, "LayerData", "@Тест.Книги:Name=Book"}});
  Ref<TLayer> layer = Open(good);
  ASSERT_FALSE(World().Attached.empty());
  // The part before the colon is the source layer, the rest after it the link text.
  EXPECT_EQ(World().Attached.back(), "Тест.Книги|False|Name=Book");
  auto* book =
      dynamic_cast<TStandInHandbook*>(layer->Customizer()->GetLinkedFieldInfo("Book").get());
  ASSERT_TRUE(book);
  EXPECT_TRUE(book->IsTriggerField("Book")) << "the field itself is the key link under ID";
  EXPECT_EQ(book->FindLinkByField("Book")->ParamName, "ID");
}

TEST_F(LayerLinkedFieldsTest, TheLayerAnswersTheReferenceBookLayerOfAField) {
  WithReferenceBooks();
  const std::string books = Declare("Книги", {{"Name", 3, 2}});
  World().BookLayer = Manager->CreateLayer(Variant(books));
  const std::string alias = Declare("Ссылки", {{"Org", 13, 2, "", "", "", "", 0, "Тест.Орг"},
                                               {"OrgName", 3, 4, "", "", "Org", "Наименование"},
                                               {"Plain", 3, 2}});
  Ref<TLayer> layer = Edit(alias);
  bool positioned = false;
  EXPECT_EQ(layer->GetLinkedLayer("Org", positioned), World().BookLayer);
  EXPECT_TRUE(positioned);
  // Cleared so that the answer for Org does not carry over into the following calls.
  positioned = false;
  EXPECT_EQ(layer->GetLinkedLayer("OrgName", positioned), World().BookLayer)
      << "a link field answers its master's reference book";
  EXPECT_EQ(layer->GetLinkedLayer("Plain", positioned), nullptr);
  EXPECT_FALSE(positioned);
  Ref<IVariables> cache = layer->Customizer()->GetHandbookCache();
  ASSERT_TRUE(cache);
  // Org and OrgName lead to the same book, so asking for both leaves a single entry, named after
  // the reference field.
  EXPECT_EQ(cache->Count(), 1);
  EXPECT_EQ(cache->GetName(0), "{Нет данных} Org") << "the reference book's layer has no rows";
  // Without linked fields the layer answers nothing.
  layer->SetLayerOptions(1);
  EXPECT_EQ(layer->GetLinkedLayer("Org", positioned), nullptr);
}

TEST_F(LayerLinkedFieldsTest, LinkedFieldsOfNamedFieldsOnly) {
  const std::string alias = Declare("Выборочно", {{"S", 2, 2, "Sum"},
                                                  {"A", 2, 4, "", "", "S", "A"},
                                                  {"C", 2, 2, "SimpleCopy"},
                                                  {"D", 2, 4, "", "", "C", "D"}});
  Ref<ILayer> created = Manager->CreateLayer(Variant(alias));
  Ref<TLayer> layer(dynamic_cast<TLayer*>(created.get()));
  // Making the layer has already built linked fields, so they are removed before the options
  // without them are tried.
  layer->Customizer()->ClearLinkedFields();
  layer->Customize(1);
  std::vector<std::string> names;
  layer->Customizer()->GetLinkedFields(names);
  EXPECT_TRUE(names.empty()) << "option bit 0 builds no linked fields";
  // Naming the link A builds its parent S and leaves C alone; the result is the number built for
  // the call.
  EXPECT_EQ(layer->Customizer()->CreateLinkedFieldsFor("A"), 1);
  layer->Customizer()->GetLinkedFields(names);
  EXPECT_EQ(names, std::vector<std::string>{"S"}) << "a link names its parent";
  // An empty name stands for all fields. S exists by now and is still listed once.
  EXPECT_EQ(layer->Customizer()->CreateLinkedFieldsFor(""), 2);
  layer->Customizer()->GetLinkedFields(names);
  EXPECT_EQ(names, (std::vector<std::string>{"S", "C"}));
  layer->Customizer()->ClearLinkedFields();
  layer->Customizer()->GetLinkedFields(names);
  EXPECT_TRUE(names.empty());
}

TEST_F(LayerLinkedFieldsTest, LayersMadeAfterAnEditOfTheSharedDescriptionFollowItsHandlers) {
  // Layers of one alias share their prototype's description; each made after a field of it
  // loses or gets a handler has linked fields as the description says then.
  const std::string alias = Declare("Позже", {{"S", 2, 2, "Sum"},
                                              {"A", 2, 4, "", "", "S", "A"},
                                              {"C", 2, 2, "SimpleCopy"},
                                              {"D", 2, 4, "", "", "C", "D"}});
  // Makes a layer for each call and drops it on return, so each answer comes from customizing
  // anew. GetLinkedFields lists parents such as S and C, not their links.
  auto linkedOfNewLayer = [&] {
    Ref<ILayer> created = Manager->CreateLayer(Variant(alias));
    std::vector<std::string> names;
    dynamic_cast<TLayer&>(*created).Customizer()->GetLinkedFields(names);
    return names;
  };
  // Taken from the prototype, so the edits reach the description that later layers of the alias
  // share.
  Ref<ILayerFieldsDescription> fields =
      Manager->GetPrototype(Variant(alias))->GetDescription()->GetFieldsDescription();
  auto setHandler = [&](const std::string& handler) {
    ASSERT_TRUE(fields->Find("C"));
    fields->Edit();
    fields->SetHandlerName(handler);
    fields->Post();
  };
  EXPECT_EQ(linkedOfNewLayer(), (std::vector<std::string>{"S", "C"}));
  // A second request with no edit between must give the same list as the first.
  EXPECT_EQ(linkedOfNewLayer(), (std::vector<std::string>{"S", "C"})) << "asked again";
  setHandler("");
  // Losing its handler takes C out of the list although D still names it as parent.
  EXPECT_EQ(linkedOfNewLayer(), std::vector<std::string>{"S"});
  setHandler("SimpleCopy");
  EXPECT_EQ(linkedOfNewLayer(), (std::vector<std::string>{"S", "C"}));
}

TEST_F(LayerLinkedFieldsTest, CreatingALinkedFieldFiresItsLayerEvent) {
  const std::string alias = Declare("Событие", {{"S", 2, 2, "Multiply"}});
  Ref<ILayer> created = Manager->CreateLayer(Variant(alias));
  Ref<TLayer> layer(dynamic_cast<TLayer*>(created.get()));
  std::vector<std::string> seen;
  // Connected after the layer was made, so the fields built at its creation are not in the list.
  // Customizing again builds S once more and gives exactly one event.
  layer->ConnectController(
      "СозданиеСвязанногоПоля",
      Ref<IController>(MakeRef<TFunctionController>([&seen](const Ref<IParamValues>& p) {
        auto* info = dynamic_cast<TLinkedFieldInfo*>(p->Get_AsItf("Поле").get());
        // An object of some other type is recorded as a word of its own, so it shows in the
        // comparison instead of causing a null access.
        seen.push_back(info ? info->ClassName() : "нет");
      })));
  layer->Customize(0);
  EXPECT_EQ(seen, std::vector<std::string>{"TMultiplyFieldsLinkedInfo"});
}

}  // namespace
