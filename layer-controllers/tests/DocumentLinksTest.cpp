// Links to a document over one small test database: a document layer pointed at by reference
// fields, by detail fields (one answered by the document's own master field, one by pairs with
// a literal), by a layer kept in versions, and by the header of a referencing layer; a request
// hierarchy above the documents for the captions. Key values hold apostrophes throughout, with
// decoys that a value cut at its quote or matched as a part would find.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/DocumentLinks.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/testing/VersionLayers.h"
#include "platform/core/Collections.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"

namespace {

// Each alias serves twice: it opens the layer through the manager, and it is the first part of the
// "alias:recordID:code" strings the tests compare. Detail and reference declarations also name
// their target class by alias, so a changed value has to stay in step with the aliases spelled out
// in the options and the expected error texts.
constexpr const char* kDocument = "Тест.Ссылки.Документ";
constexpr const char* kPayments = "Тест.Ссылки.Платежи";
constexpr const char* kRequests = "Тест.Ссылки.Заявки";
constexpr const char* kRegisters = "Тест.Ссылки.Реестры";
constexpr const char* kBatches = "Тест.Ссылки.Пачки";
constexpr const char* kVersioned = "Тест.Ссылки.Версии";
constexpr const char* kOrphans = "Тест.Ссылки.Сироты";
constexpr const char* kDynamic = "Тест.Ссылки.Динамика";
constexpr const char* kLines = "Тест.Ссылки.Строки";
constexpr const char* kLines2 = "Тест.Ссылки.Строки2";
constexpr const char* kLinkList = "Тест.Ссылки.СписокСсылок";
constexpr const char* kNewVersioning = "Системные.Версии.ИспользоватьНовуюВерсионность";

// The controllers under test are created by these names, so the tests exercise the registration as
// well as the search, fill, show and caption code.
constexpr const char* kFind = "Платформа.Слои.ЛинкиКДокументу.НайтиЛинки";
constexpr const char* kFill = "Платформа.Слои.ЛинкиКДокументу.ЗаписатьЛинкиВСлой";
constexpr const char* kShow = "Платформа.Слои.ЛинкиКДокументу.ПоказМодальногоОкна";
constexpr const char* kCaptions = "Платформа.Слои.ЛинкиКДокументу.НайтиЗаголовкиДокументов";

// The key of the main document, D1. Cut at its quote it becomes "О", the key of payment П3; as a
// substring it sits inside "О'Брайен-2"; with its quote doubled it is the text held by П6. None of
// these three rows may turn up among its links.
constexpr const char* kKey = "О'Брайен";

Variant S(const std::string& text) {
  return Variant(text);
}

//! The view the stored interface pipeline makes: it keeps the parameters it was made with.
class TTestView : public TBaseObject {
 public:
  QUILLON_CLASS(TTestView, TBaseObject)
  Ref<IParamValues> Params;
};

//! Who the form controllers of the test saw.
struct TFormCalls {
  // Names are appended in call order, one entry per created view or shown form, so the vector
  // sizes also tell how many times a controller ran.
  std::vector<std::string> Interfaces;
  std::vector<std::string> Forms;
  std::vector<std::string> Aspects;
  // Held weakly so that the record does not itself keep a view alive; the modal form test checks
  // afterwards that each view is either gone or finalized.
  std::vector<WeakRef<TTestView>> Views;
};

// The form controllers are lambdas without captures, registered once for the whole process, so
// they report through this static. It keeps its content between tests: a test that counts calls
// has to assign an empty TFormCalls first.
TFormCalls& Calls() {
  static TFormCalls calls;
  return calls;
}

//! IDs of the fixture.
struct TFixture {
  // Layer IDs as given out by the builder; a test compares them with the layer ID a link reports.
  int Document = 0, Payments = 0, Requests = 0, Registers = 0, Versioned = 0;
  // D1 has the apostrophe key, D2 a longer key that begins with it, D3 is pointed at by nothing,
  // and D4 names a request that does not exist.
  int D1 = 0, D2 = 0, D3 = 0, D4 = 0;
  std::vector<int> PaymentRows;  // П1..П6
  // Register3 is the third register row. The second one, with the number of Register1 but another
  // kind, gets no ID here because no test expects to see it.
  int Request1 = 0, Register1 = 0, Register3 = 0, Batch1 = 0;
  std::vector<int> VersionRows;  // versions 1, 2, 3
  int Orphan = 0, Line = 0, Line2 = 0;
};

class DocumentLinksTest : public TLayersManagerFixture {
 protected:
  // Runs before each test, while Declare does its work on the first call alone. The property and
  // the generators are set each time, before the layers are declared, since they belong to the
  // surroundings a single test sees.
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    Uglobalvars::SystemProperties()->Set(kNewVersioning, "да");
    auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_NE(project, nullptr);
    // Gives the project an ID generator service that works over the same test database as the
    // layers.
    project->Offer(
        IGEN::IID,
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
    Declare();
  }

  //! Writes one column of a field description.
  void SetColumn(int field, const std::string& column, const Variant& value) {
    TSqlParams p;
    p.SetParam("pValue", value);
    p.SetParam("pID", Variant(field));
    Database->ExecQuery("update LayerFields set " + column + " = @pValue where ID = @pID", p);
  }
  //! A field with its display label and natural-key position (0: none).
  int Field(int layer, const std::string& name, const std::string& column, int type, int role,
            int naturalKey = 0, const std::string& cls = "") {
    TFieldSpec spec = FieldSpec(name, column, type, role);
    if (naturalKey) spec.NaturalKey = naturalKey;
    spec.ClsName = cls;
    return Builder->AddField(layer, spec);
  }
  // Each data layer of the fixture starts with ID and LayerRef, so the callers add their own
  // fields only. The table is a parameter for the sake of the link list, which lives in CalcData
  // instead of LayerData.
  int Layer(const std::string& alias, const std::string& name, bool versions = false,
            const std::string& table = "LayerData") {
    const int id = Builder->AddLayer(alias, name, table, 1000000, versions);
    Field(id, "ID", "ID", 1, 0);
    Field(id, "LayerRef", "LayerRef", 1, 0);
    return id;
  }
  //! A reference field (type 13, role 5) to `cls` whose sub-field `sub` (over `column`) copies
  //! the referenced field `copied`.
  void Reference(int layer, const std::string& name, const std::string& cls, const std::string& sub,
                 const std::string& column, const std::string& copied) {
    const int main = Field(layer, name, "", 13, 5, 0, cls);
    const int part = Field(layer, sub, column, 3, 2);
    SetColumn(part, "LinkedField", Variant(main));
    SetColumn(part, "LinkedName", S(copied));
  }
  //! A detail field over `cls` of role 5 with its link text and aggregation type.
  int Detail(int layer, const std::string& name, const std::string& cls, const std::string& link,
             int aggregation, const std::string& label) {
    const int id = Builder->AddDetailField(layer, name, cls, link, aggregation);
    SetColumn(id, "FieldRole", Variant(5));
    SetColumn(id, "DisplayLabel", S(label));
    return id;
  }
  //! A field that leads a detail to its master `cls` (aggregation 3) through `parts`
  //! (detail field → master field).
  void MasterLink(int layer, const std::string& name, const std::string& cls,
                  const std::vector<std::pair<int, std::string>>& parts) {
    const int id = Field(layer, name, "INTFIELD09", 1, 2, 0, cls);
    SetColumn(id, "AggregationType", Variant(3));
    for (const auto& [part, linked] : parts) {
      SetColumn(part, "LinkedField", Variant(id));
      SetColumn(part, "LinkedName", S(linked));
    }
  }

  // Fills the database once per process; later tests return at the flag and use the IDs kept in
  // Ids. Tests therefore share the rows and must not change them, or the outcome would depend on
  // the order in which they run.
  void Declare() {
    static bool declared = false;
    if (declared) return;
    declared = true;
    TFixture& f = Ids();
    DeclareDescriptionLayers();

    // The document: a text key, its request and register, a data version.
    f.Document = Layer(kDocument, "Документы");
    Field(f.Document, "Код", "STRFIELD00", 3, 1, 1);
    Field(f.Document, "Наименование", "STRFIELD01", 3, 2);
    // The ID is kept because the master link below has to mark this very field as its part.
    const int request = Field(f.Document, "Заявка", "STRFIELD02", 3, 2);
    Field(f.Document, "Реестр", "STRFIELD03", 3, 2);
    Field(f.Document, "LayerVersion", "LayerVersion", 1, 2);
    MasterLink(f.Document, "ЗаявкаСсылка", kRequests, {{request, "Номер"}});
    // Adds one document and returns its record ID; the display name is built from the code and
    // plays no part in the links.
    auto document = [&](const std::string& code, const std::string& req, const std::string& reg,
                        int version) {
      return Builder->AddRow(f.Document, {{"STRFIELD00", S(code)},
                                          {"STRFIELD01", S("Документ " + code)},
                                          {"STRFIELD02", S(req)},
                                          {"STRFIELD03", S(reg)},
                                          {"LayerVersion", Variant(version)}});
    };
    // D1 and D2 share the request З'1, so that request is a link of both. Their registers differ:
    // Р'1 for D1 and Р for D2, where Р is also what Р'1 becomes when cut at its quote. A search
    // for one document that returned the other's register would show the cut.
    f.D1 = document(kKey, "З'1", "Р'1", 1);
    f.D2 = document("О'Брайен-2", "З'1", "Р", 1);
    f.D3 = document("Никому", "", "", 1);
    f.D4 = document("Без заявки", "Нет'такой", "", 1);

    // Payments refer to documents through two reference fields; a batch header holds them.
    f.Payments = Layer(kPayments, "Платежи");
    Field(f.Payments, "Номер", "STRFIELD02", 3, 1, 1);
    // Two references to the same class over different columns: П1 points at D1 through the first
    // and П2 through the second, so a search that looked at just one reference field would lose a
    // payment.
    Reference(f.Payments, "Документ1", kDocument, "Документ1Код", "STRFIELD00", "Код");
    Reference(f.Payments, "Документ2", kDocument, "Документ2Код", "STRFIELD01", "Код");
    Field(f.Payments, "Пачка", "STRFIELD03", 3, 2);
    Field(f.Payments, "RejectDate", "RejectDate", 1, 2);
    // A payment may be based on another one: a detail of the layer over itself.
    Field(f.Payments, "Основание", "STRFIELD04", 3, 2);
    // П2 carries П1 in "Основание", which makes П1 the master of П2. A recursive search from D1
    // reaches П2 by reference and then П1 once more, this time as a detail link of code 2.
    Detail(f.Payments, "Возвраты", kPayments, "Основание=Номер", 0, "Возвраты");
    struct TPayment {
      const char *Number, *First, *Second, *Batch, *Basis;
      Variant Rejected;
    };
    // П1, П2 and П5 are the true links of D1. П5 has a reject date and must still be found, but
    // flagged as rejected; the empty second references must not match anything either.
    const TPayment payments[] = {
        {"П1", kKey, "", "П'1", "", Variant::Null()},
        {"П2", "", kKey, "П'2", "П1", Variant::Null()},
        {"П3", "О", "", "", "", Variant::Null()},           // the key cut at its quote
        {"П4", "О'Брайен-2", "", "", "", Variant::Null()},  // another document
        {"П5", kKey, "", "", "", Variant(20240101)},        // rejected
        {"П6", "О''Брайен", "", "", "", Variant::Null()},   // the key quoted twice
    };
    // Rows are added in table order, so PaymentRows[0] is П1 and PaymentRows[4] is П5. Inserting a
    // payment in the middle shifts the indices the tests use.
    for (const TPayment& p : payments)
      f.PaymentRows.push_back(Builder->AddRow(f.Payments, {{"STRFIELD02", S(p.Number)},
                                                           {"STRFIELD00", S(p.First)},
                                                           {"STRFIELD01", S(p.Second)},
                                                           {"STRFIELD03", S(p.Batch)},
                                                           {"STRFIELD04", S(p.Basis)},
                                                           {"RejectDate", p.Rejected}}));
    const int batches = Layer(kBatches, "Пачки");
    Field(batches, "Номер", "STRFIELD00", 3, 1, 1);
    // The batches do not refer to the document themselves; they are reached only through a
    // payment, which makes them the test of the recursive step.
    Detail(batches, "Платежи", kPayments, "Пачка=Номер", 0, "Платежи пачки");
    f.Batch1 = Builder->AddRow(batches, {{"STRFIELD00", S("П'1")}});
    // A decoy batch: the payments' values П'1 and П'2 cut at the quote would both find П. No batch
    // П'2 exists, so П2 adds no batch link.
    Builder->AddRow(batches, {{"STRFIELD00", S("П")}});

    // Requests hold documents as owned details and form a hierarchy of their own; the
    // document answers them through its master field.
    f.Requests = Layer(kRequests, "Заявки");
    Field(f.Requests, "Номер", "STRFIELD00", 3, 1, 1);
    Field(f.Requests, "Родитель", "STRFIELD01", 3, 2);
    // Aggregation 2 sets this detail apart from the others, which use 0. The search is expected to
    // report it with the same codes as the register's detail.
    Detail(f.Requests, "Документы", kDocument, "Заявка=Номер", 2, "Документы заявки");
    // The layer is a detail of itself: a request whose "Родитель" is З'0 lies under the request
    // numbered З'0. It is added without Detail, so unlike the other details its role is not set to
    // 5 here.
    const int tree = Builder->AddDetailField(f.Requests, "Подзаявки", kRequests, "Родитель=Номер");
    SetColumn(tree, "DisplayLabel", S("Подзаявки"));
    // The tree is З'0 with the children З'1 and З, and З'1-а under З. The climb from D1 must go
    // З'1, then З'0. The request З is what a cut value would find, and З'1-а what a match on part
    // of the number would find.
    Builder->AddRow(f.Requests, {{"STRFIELD00", S("З'0")}});
    f.Request1 = Builder->AddRow(f.Requests, {{"STRFIELD00", S("З'1")}, {"STRFIELD01", S("З'0")}});
    Builder->AddRow(f.Requests, {{"STRFIELD00", S("З")}, {"STRFIELD01", S("З'0")}});
    Builder->AddRow(f.Requests, {{"STRFIELD00", S("З'1-а")}, {"STRFIELD01", S("З")}});

    // Registers list documents by pairs with a literal kind.
    f.Registers = Layer(kRegisters, "Реестры");
    Field(f.Registers, "Номер", "STRFIELD00", 3, 1, 1);
    Field(f.Registers, "Вид", "STRFIELD01", 3, 2);
    // One pair compares fields and the other a field with a literal. The document layer declares
    // no "Вид", so the literal restricts the register: only a register of the kind "Основной"
    // counts as the owner of a document.
    Detail(f.Registers, "Документы", kDocument, "Реестр=Номер,Вид=\"Основной\"", 0,
           "Документы реестра");
    // Three registers part the conditions. The first fits D1 in both pairs, the second has the
    // same number but the kind "Прочий" and must be left out, the third is numbered Р and belongs
    // to D2.
    f.Register1 =
        Builder->AddRow(f.Registers, {{"STRFIELD00", S("Р'1")}, {"STRFIELD01", S("Основной")}});
    Builder->AddRow(f.Registers, {{"STRFIELD00", S("Р'1")}, {"STRFIELD01", S("Прочий")}});
    f.Register3 =
        Builder->AddRow(f.Registers, {{"STRFIELD00", S("Р")}, {"STRFIELD01", S("Основной")}});

    // A layer kept in versions refers to documents; versions 1 and 2 are assembled with version
    // 1 of the document, version 3 with version 2.
    f.Versioned = Layer(kVersioned, "Версии", true);
    Field(f.Versioned, "Номер", "STRFIELD02", 3, 1, 1);
    Field(f.Versioned, "LayerVersion", "LayerVersion", 1, 2);
    Reference(f.Versioned, "Документ", kDocument, "ДокументКод", "STRFIELD00", "Код");
    // The three rows refer to the same document and differ in number and version, so the version
    // entries below alone decide which of them a search returns.
    for (int version : {1, 2, 3})
      f.VersionRows.push_back(
          Builder->AddRow(f.Versioned, {{"STRFIELD02", S("В" + std::to_string(version))},
                                        {"STRFIELD00", S(kKey)},
                                        {"LayerVersion", Variant(version)}}));
    // Creates the layers that describe versions and assemblies; the returned IDs are needed both
    // for filling them and for the repointing at the end of this block.
    const Uversionlayers::TVersionLayers& ids =
        Uversionlayers::DeclareVersionLayers(*Builder, *Database);
    Uversionlayers::TVersionRows rows(*Builder, ids);
    rows.Type(1, "Сборки");
    for (int n : {1, 2, 3}) rows.Assembly(1, n);
    rows.Version(kVersioned, 1, false, 1001);
    rows.Version(kVersioned, 2, false, 1002);
    rows.Version(kVersioned, 3, true, 1003);
    rows.Version(kDocument, 1, true, 1001);
    rows.Version(kDocument, 2, false, 1003);
    // Entries with the same number belong together. 1001 joins document version 1 with row version
    // 1, 1002 document version 1 with row version 2, and 1003 document version 2 with row version
    // 3. D1 has data version 1, so its search must give rows 1 and 2 and leave out row 3.
    rows.Entry(1001, kDocument, 1);
    rows.Entry(1001, kVersioned, 1);
    rows.Entry(1002, kDocument, 1);
    rows.Entry(1002, kVersioned, 2);
    rows.Entry(1003, kDocument, 2);
    rows.Entry(1003, kVersioned, 3);
    // Has to follow DeclareVersionLayers, which creates the description layer whose ID is passed
    // here.
    RepointLayerDescriptions(ids.Descriptions);

    // Captions that cannot be built: a detail its master does not declare, and details named
    // by the dynamic details of a master.
    const int orphans = Layer(kOrphans, "Сироты");
    const int orphanKey = Field(orphans, "Реестр", "STRFIELD00", 3, 1, 1);
    // The orphan names the registers as its master, and the registers have no detail of this
    // class. The climb finds that the two sides disagree and reports it instead of a caption.
    MasterLink(orphans, "РеестрСсылка", kRegisters, {{orphanKey, "Номер"}});
    f.Orphan = Builder->AddRow(orphans, {{"STRFIELD00", S("Р'1")}});
    const int dynamic = Layer(kDynamic, "Динамика");
    Field(dynamic, "Номер", "STRFIELD00", 3, 1, 1);
    Field(dynamic, "ВидДетали1", "STRFIELD01", 3, 2);
    Field(dynamic, "ВидДетали2", "STRFIELD02", 3, 2);
    // A dynamic detail does not name its class: its ClsName is the name of a field of the master,
    // and the value of that field in each row is the alias of the detail layer. "Дин1" reads
    // "ВидДетали1" and "Дин2" reads "ВидДетали2".
    for (const auto& [name, cls, label] :
         {std::tuple{"Дин1", "ВидДетали1", "Первая"}, std::tuple{"Дин2", "ВидДетали2", "Вторая"}}) {
      const int id = Field(dynamic, name, "", 19, -1, 0, cls);
      SetColumn(id, "DisplayLabel", S(label));
    }
    // In Д1 both kind fields name the same layer, so two dynamic details fit the row of "Строки"
    // and no label can be chosen: an error is expected.
    Builder->AddRow(
        dynamic, {{"STRFIELD00", S("Д1")}, {"STRFIELD01", S(kLines)}, {"STRFIELD02", S(kLines)}});
    // In Д2 the first kind field names "Строки2" and the second names something else, so exactly
    // one detail fits and the caption is built without an error.
    Builder->AddRow(
        dynamic, {{"STRFIELD00", S("Д2")}, {"STRFIELD01", S(kLines2)}, {"STRFIELD02", S("Иное")}});
    // Both detail layers have the same shape, with "Заголовок" leading to the "Номер" of the
    // master. The pointer in the tuple says which fixture field receives the ID of the added row.
    for (const auto& [alias, key, row] :
         {std::tuple{kLines, "Д1", &f.Line}, std::tuple{kLines2, "Д2", &f.Line2}}) {
      const int id = Layer(alias, alias);
      const int part = Field(id, "Заголовок", "STRFIELD00", 3, 1, 1);
      MasterLink(id, "ЗаголовокСсылка", kDynamic, {{part, "Номер"}});
      *row = Builder->AddRow(id, {{"STRFIELD00", S(key)}});
    }

    // The layer the links are written into, in memory.
    const int list = Layer(kLinkList, "Ссылки", false, "CalcData");
    Field(list, "ВидДокумента", "STRFIELD00", 3, 2);
    Field(list, "ПутьКДокументу", "STRFIELD01", 3, 2);
    Field(list, "ВидСвязи", "STRFIELD02", 3, 2);
    Field(list, "КодВидСвязи", "INTFIELD00", 1, 2);
    Field(list, "Версия", "INTFIELD01", 1, 2);

    DeclareFormPipelines();
  }

  //! The field descriptions read the table of layer fields.
  void DeclareDescriptionLayers() {
    const int fields =
        Builder->AddSystemLayer("Платформа.Слои.ОписанияПолей", "Описания полей", "LayerFields");
    for (const auto& [name, column, type] :
         {std::tuple{"ID", "ID", 1}, std::tuple{"СлойИД", "RecordIndex", 1},
          std::tuple{"ИмяПоля", "FieldName", 3}, std::tuple{"ТипПоля", "FieldType", 1},
          std::tuple{"ИмяСубТипа", "ClsName", 3}, std::tuple{"РольПоля", "FieldRole", 1},
          std::tuple{"ТипРазыменовки", "LinkedName", 3},
          std::tuple{"ГлавноеПолеИД", "LinkedField", 1}})
      Field(fields, name, column, type, std::string(name) == "ID" ? 0 : 2);
  }
  //! The layer descriptions of the versions fixture read the table of layers.
  void RepointLayerDescriptions(int layer) {
    TSqlParams p;
    p.SetParam("pID", Variant(layer));
    Database->ExecQuery("update Layers set TableName = 'Layers' where ID = @pID", p);
    Database->ExecQuery(
        "delete from LayerFields where RecordIndex = @pID and FieldName = 'LayerRef'", p);
    // Only the column behind a field changes; its name stays, since the fields are looked up by
    // it. A name missing from the layer would leave the update without effect.
    for (const auto& [name, column] :
         {std::pair{"АлиасСлоя", "Alias"}, std::pair{"Многоверсионный", "UseVersions"},
          std::pair{"Многобюдж", "IsMultiBudget"}}) {
      TSqlParams q;
      q.SetParam("pID", Variant(layer));
      q.SetParam("pName", S(name));
      q.SetParam("pColumn", S(column));
      Database->ExecQuery(
          "update LayerFields set DBName = @pColumn where RecordIndex = @pID and FieldName = "
          "@pName",
          q);
    }
    Field(layer, "ТаблицаБД", "TableName", 3, 2);
    Field(layer, "Наименование", "Name", 3, 2);
  }

  //! The two form controllers are stored pipelines over controllers of the test.
  void DeclareFormPipelines() {
    // Texts and integers are numbered separately in list order. For the parameter passing this
    // gives INTFIELD00 to "ИДДействия", INTFIELD01 to "ИДПараметра", STRFIELD00 to "ИмяИсточника"
    // and INTFIELD02 to "Направление". The rows below name these columns directly, so a reordered
    // list needs them changed too. The one-digit suffix allows ten fields of each sort.
    auto layer = [&](const char* alias, const std::vector<std::pair<std::string, bool>>& fields) {
      const int id = Builder->AddSystemLayer(alias, alias);
      Field(id, "ID", "ID", 1, 0);
      Field(id, "LayerRef", "LayerRef", 1, 0);
      // A second name over the ID column, as the description layers are addressed by "ИД" as well
      // as by "ID".
      Field(id, "ИД", "ID", 1, 2);
      int texts = 0, integers = 0;
      for (const auto& [name, text] : fields)
        Field(
            id, name,
            text ? "STRFIELD0" + std::to_string(texts++) : "INTFIELD0" + std::to_string(integers++),
            text ? 3 : 1, 2);
      return id;
    };
    const int controllers = layer("Платформа.Контроллеры.ОписаниеКонтроллеров",
                                  {{"Наименование", true}, {"Вид", false}, {"Отладка", false}});
    const int parameters =
        layer("Платформа.Контроллеры.ОписаниеПараметров", {{"ИДКонтроллера", false},
                                                           {"Наименование", true},
                                                           {"Тип", true},
                                                           {"Направление", false},
                                                           {"ПоУмолчанию", true},
                                                           {"Обязательный", false}});
    const int steps = layer("Платформа.Контроллеры.Конвейеры.ОписаниеСтруктурыКонвейера",
                            {{"ИДЗаголовка", false},
                             {"ИДКонтроллера", false},
                             {"Идентификатор", true},
                             {"Приоритет", false},
                             {"Условие", true}});
    const int passing = layer("Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров",
                              {{"ИДДействия", false},
                               {"ИДПараметра", false},
                               {"ИмяИсточника", true},
                               {"СтрокаИсточника", true},
                               {"Направление", false},
                               {"ИмяКонвертера", true}});
    // Kind 0 is used for the performed step and kind 1 for the pipeline that owns it.
    auto controller = [&](const std::string& name, int kind) {
      return Builder->AddRow(
          controllers,
          {{"STRFIELD00", S(name)}, {"INTFIELD00", Variant(kind)}, {"INTFIELD01", Variant(0)}});
    };
    // Declares a parameter of the controller `owner` and returns its ID for the passing row. The
    // type is Variant, so the same helper serves texts, lists and interfaces.
    auto parameter = [&](int owner, const std::string& name) {
      return Builder->AddRow(parameters, {{"INTFIELD00", Variant(owner)},
                                          {"STRFIELD00", S(name)},
                                          {"STRFIELD01", S("Variant")},
                                          {"INTFIELD01", Variant(2)},
                                          {"INTFIELD02", Variant(0)}});
    };
    // A pipeline of one step performing `step`, its parameters passed in (false) or out (true).
    auto pipeline = [&](const std::string& name, const std::string& step,
                        const std::vector<std::pair<std::string, bool>>& params) {
      const int performed = controller(step, 0);
      const int owner = controller(name, 1);
      const int action = Builder->AddRow(steps, {{"INTFIELD00", Variant(owner)},
                                                 {"INTFIELD01", Variant(performed)},
                                                 {"STRFIELD00", S("Шаг")},
                                                 {"INTFIELD02", Variant(10)}});
      for (const auto& [param, out] : params)
        Builder->AddRow(passing, {{"INTFIELD00", Variant(action)},
                                  {"INTFIELD01", Variant(parameter(performed, param))},
                                  {"STRFIELD00", S("Параметры")},
                                  {"STRFIELD01", S(param)},
                                  {"INTFIELD02", Variant(out ? 1 : 0)}});
    };
    // The first name is the one the platform calls, the second the test controller that does the
    // work. The second must equal the name given to RegisterInstance below, or the step has
    // nothing to perform.
    pipeline("Платформа.Интерфейсы.СоздатьИнтерфейсПоИмени", "Тест.Ссылки.СоздатьПредставление",
             {{"Параметры", false}, {"ИмяИнтерфейса", false}, {"Представление", true}});
    pipeline("Платформа.Интерфейсы.МодальнаяФорма.ПоказатьПредставление",
             "Тест.Ссылки.ПоказатьФорму",
             {{"ЗаголовокФормы", false},
              {"ИмяФормы", false},
              {"ОбъектПредставления", false},
              {"СписокАспектов", false},
              {"МодальныйРезультат", true}});
    auto registrator = Ucontrollerfactory::ControllersRegistrator();
    registrator->RegisterInstance(
        "Тест.Ссылки.СоздатьПредставление",
        Ref<IInterface>(
            Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>& params) {
              // The local reference ends with the call, so from then on the view lives through the
              // output parameter and whoever takes it from there. The list of links stays readable
              // in its Params, where the modal form test counts it.
              Ref<TTestView> view = MakeRef<TTestView>();
              view->Params = params->Get_AsItf<IParamValues>("Параметры");
              Calls().Interfaces.push_back(params->Get_AsString("ИмяИнтерфейса"));
              Calls().Views.push_back(view);
              params->Set_Value("Представление", Variant(Ref<IInterface>(Ref<IObject>(view))));
            }))));
    registrator->RegisterInstance(
        "Тест.Ссылки.ПоказатьФорму",
        Ref<IInterface>(
            Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>& params) {
              // Instead of drawing a window the step passes the caption and the view to the
              // current modal host. With a scripted host in place, the test's own callback
              // receives the view and its answer becomes "МодальныйРезультат".
              Calls().Forms.push_back(params->Get_AsString("ИмяФормы"));
              Calls().Aspects.push_back(params->Get_AsString("СписокАспектов"));
              TModalRequest request;
              request.Kind = TModalKind::Form;
              request.Text = params->Get_AsString("ЗаголовокФормы");
              request.Form = params->Get_AsItf("ОбъектПредставления");
              params->Set_AsInteger("МодальныйРезультат",
                                    Umodalhost::GetModalHost()->Execute(request));
            }))));
  }

  // Static because Google Test makes a new fixture object for each test, while Declare fills the
  // IDs once; as plain members they would be zero from the second test on.
  static TFixture& Ids() {
    static TFixture ids;
    return ids;
  }

  //! A layer of the alias opened (with a data version when not -1).
  Ref<ILayer> Open(const std::string& alias, int version = -1) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    Ref<IVariables> context = CoVariables::Create();
    if (version != -1) context->SetValue("$Version.ВерсияДанных", Variant(version));
    dynamic_cast<TLayer*>(layer.get())->Open(Ref<IInterface>(context));
    return layer;
  }
  //! The document layer positioned on the record `id`.
  Ref<ILayer> DocumentAt(int id) {
    Ref<ILayer> layer = Open(kDocument);
    EXPECT_TRUE(layer->GetData()->Locate("ID", Variant(id))) << id;
    return layer;
  }

  //! Runs "НайтиЛинки" on the document `id` with extra parameters.
  std::vector<Ref<IDocLinkInfo>> Find(
      int id, const std::vector<std::pair<std::string, Variant>>& extra = {}) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Документ", Variant(Ref<IInterface>(DocumentAt(id)))}});
    for (const auto& [name, value] : extra) params->Set_Value(name, value);
    Ucontrollersitf::CreateController(kFind)->Perform(params);
    return Links(params->Get_AsItf<IList>("Линки"));
  }
  // A result that holds no list counts as no links. An item without IDocLinkInfo would come out as
  // an empty reference and fail at its first use.
  static std::vector<Ref<IDocLinkInfo>> Links(const Ref<IList>& list) {
    std::vector<Ref<IDocLinkInfo>> links;
    for (int i = 0; list && i < list->Size(); ++i)
      links.push_back(Supports<IDocLinkInfo>(list->Get(i)));
    return links;
  }
  static Ref<IList> ListOf(const std::vector<Ref<IDocLinkInfo>>& links) {
    Ref<TArrayList> list = MakeRef<TArrayList>();
    for (const Ref<IDocLinkInfo>& link : links) list->Add(Ref<IInterface>(link));
    return list;
  }
  //! "alias:recordID:code" of each link, sorted.
  static std::vector<std::string> Keys(const std::vector<Ref<IDocLinkInfo>>& links) {
    std::vector<std::string> keys;
    for (const Ref<IDocLinkInfo>& link : links)
      keys.push_back(link->GetLayerAlias() + ":" + std::to_string(link->GetRecordID()) + ":" +
                     std::to_string(link->GetLinkKindCode()));
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  static std::string Key(const std::string& alias, int id, int code) {
    return alias + ":" + std::to_string(id) + ":" + std::to_string(code);
  }
  static std::vector<std::string> Sorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  // An empty string means that nothing was thrown, so comparing with "" checks for success.
  // Exceptions not derived from std::exception pass through and fail the test.
  static std::string ErrorOf(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(DocumentLinksTest, ANewLinkHasItsDefaults) {
  // The default values matter to other tests: a link made by hand there sets the alias and the
  // record ID and leaves the rest as it is here.
  Ref<TDocLinkInfo> link = MakeRef<TDocLinkInfo>();
  EXPECT_EQ(link->GetDocumentKind(), "");
  EXPECT_EQ(link->GetKeyFields(), "");
  EXPECT_TRUE(link->GetKeyValues().IsEmpty());
  EXPECT_EQ(link->GetLinkKind(), "");
  EXPECT_EQ(link->GetLinkKindCode(), 0);
  EXPECT_EQ(link->GetLayerAlias(), "");
  EXPECT_EQ(link->GetRecordID(), 0);
  EXPECT_EQ(link->GetDocumentPath(), "");
  EXPECT_EQ(link->GetLayerID(), 0);
  // The default is -1 and not 0, the same value that a link to a record of a layer without
  // versions carries.
  EXPECT_EQ(link->GetVersion(), -1);
  EXPECT_FALSE(link->GetRejected());
  EXPECT_TRUE(Supports<IDocLinkInfo>(Ref<IInterface>(Ref<IObject>(link))));
  EXPECT_EQ(IDocLinkInfo::IID, TGUID::Parse("{6EA0C758-8A4A-4609-8795-EECC097E0E2D}"));
  // Every property is reached by its name as well.
  link->Set_PropValue("LayerAlias", S("Слой"));
  link->Set_PropValue("RecordID", Variant(12));
  link->Set_PropValue("Rejected", Variant(true));
  link->Set_PropValue("KeyValues", Variant::ArrayOf({S("1")}, 0));
  EXPECT_EQ(link->GetLayerAlias(), "Слой");
  EXPECT_EQ(link->GetRecordID(), 12);
  EXPECT_TRUE(link->GetRejected());
  EXPECT_EQ(link->Get_PropValue("Version"), Variant(-1));
  EXPECT_EQ(link->Get_PropValue("KeyValues").ArrayCount(), 1);
  for (const char* name :
       {"DocumentKind", "KeyFields", "LinkKind", "LinkKindCode", "DocumentPath", "LayerID"})
    EXPECT_NO_THROW(link->Get_PropValue(name)) << name;
}

TEST(DocumentIDsTest, AListOfIDsParsesOrNamesItsBadItem) {
  struct TCase {
    Variant Given;
    std::vector<int64_t> IDs;
    const char* Bad;  // the item named by the error, nullptr for none
  };
  // Blanks around an item and empty items between commas are dropped, so " 5 , 7 ," gives 5 and 7,
  // and an empty or unset value gives no IDs. One bad item rejects the whole list: "5,7x" names
  // 7x, and the 5 before it is not returned. A fraction is refused as text and as a number alike,
  // and so is a value too large for 64 bits.
  const TCase cases[] = {
      {Variant("5,7"), {5, 7}, nullptr},
      {Variant(" 5 , 7 ,"), {5, 7}, nullptr},
      {Variant("5,,7"), {5, 7}, nullptr},
      {Variant(""), {}, nullptr},
      {Variant(), {}, nullptr},
      {Variant(9), {9}, nullptr},
      {Variant("5,x"), {}, "x"},
      {Variant("5,7x"), {}, "7x"},
      {Variant("5.5"), {}, "5.5"},
      {Variant(5.5), {}, "5.5"},
      {Variant("99999999999999999999"), {}, "99999999999999999999"},
  };
  for (const TCase& c : cases) {
    // An unset Variant gets a label of its own instead of being converted to text.
    SCOPED_TRACE(c.Given.IsClear() ? std::string("(пусто)") : c.Given.AsString());
    try {
      EXPECT_EQ(Udoclinks::ParseDocumentIDs("Тест", c.Given), c.IDs);
      // Reached only when the parser did not throw, so a case that should have named a bad item
      // fails here.
      EXPECT_EQ(c.Bad, nullptr);
    } catch (const EBaseException& e) {
      ASSERT_NE(c.Bad, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()),
                std::string("В списке ИДДокументов не целое число: \"") + c.Bad + "\"");
    }
  }
}

TEST_F(DocumentLinksTest, TermsQuoteTheirValuesAsLiterals) {
  struct TCase {
    const char *Field, *Value, *Term;
  };
  // Each apostrophe is doubled and the whole is put in apostrophes: two of them become four, and
  // with the enclosing pair six. A double quote means nothing inside such a literal and stays as
  // it is.
  const TCase cases[] = {
      {"Код", "О'Брайен", "(Код='О''Брайен')"},
      {"Код", "''", "(Код='''''')"},
      {"Код", "", "(Код='')"},
      {"Код", "a\" or 1=1", "(Код='a\" or 1=1')"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Udoclinks::EqualsTerm(c.Field, c.Value), c.Term);
  // The engine reads each term back as the value it was made from.
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  set->CreateField("Код", ftString, 50);
  set->Open();
  // "О" and "О''Брайен" are stored beside "О'Брайен" to tell the failures apart: a literal ended
  // too early would select the first, and one that kept its doubled quote the second.
  for (const char* value : {"О'Брайен", "О", "''", "a\" or 1=1", "О''Брайен"}) {
    set->Append();
    set->FieldByName("Код")->SetAsString(value);
    set->Post();
  }
  for (const char* value : {"О'Брайен", "''", "a\" or 1=1", "О''Брайен"}) {
    // The filter must leave exactly one of the five rows, and that row must hold the original
    // text, so quoting and reading are checked together.
    set->SetFilter(Udoclinks::EqualsTerm("Код", value));
    set->SetFiltered(true);
    ASSERT_EQ(set->RecordCount(), 1) << value;
    set->First();
    EXPECT_EQ(set->FieldByName("Код")->AsString(), value);
  }
}

TEST_F(DocumentLinksTest, FindsReferenceAndDetailLinksOfADocument) {
  const TFixture& f = Ids();
  const std::vector<Ref<IDocLinkInfo>> links = Find(f.D1);
  // Seven links of two sorts: three payments and two versioned rows by reference with code 0, one
  // request and one register as details with code 1. The decoy payments П3, П4 and П6, the
  // register of the other kind and version 3 are missing on purpose.
  EXPECT_EQ(Keys(links),
            Sorted({Key(kPayments, f.PaymentRows[0], 0), Key(kPayments, f.PaymentRows[1], 0),
                    Key(kPayments, f.PaymentRows[4], 0), Key(kRequests, f.Request1, 1),
                    Key(kRegisters, f.Register1, 1), Key(kVersioned, f.VersionRows[0], 0),
                    Key(kVersioned, f.VersionRows[1], 0)}));
  // What a link says of its record.
  for (const Ref<IDocLinkInfo>& link : links) {
    // The text is the same for references and details; only the numeric code tells them apart.
    EXPECT_EQ(link->GetLinkKind(), "Ссылка");
    // П1 shows the full content. The path joins each key field with its value and closes it with a
    // semicolon, "Номер=П1;", and the key values come as an array from index 0 even for a single
    // field.
    if (link->GetRecordID() == f.PaymentRows[0]) {
      EXPECT_EQ(link->GetDocumentKind(), "Платежи");
      EXPECT_EQ(link->GetLayerID(), f.Payments);
      EXPECT_EQ(link->GetKeyFields(), "Номер");
      EXPECT_EQ(link->GetDocumentPath(), "Номер=П1;");
      const Variant values = link->GetKeyValues();
      ASSERT_TRUE(values.IsArray());
      EXPECT_EQ(values.ArrayLowBound(), 0);
      EXPECT_EQ(values.ArrayCount(), 1);
      EXPECT_EQ(values[0], S("П1"));
      EXPECT_FALSE(link->GetRejected());
      EXPECT_EQ(link->GetVersion(), -1);
    }
    if (link->GetRecordID() == f.PaymentRows[4]) {
      EXPECT_TRUE(link->GetRejected());
    }
    if (link->GetLayerAlias() == kVersioned) {
      // In a versioned layer the link carries the version of the record it was found in, 1 or 2
      // here, where a payment has -1.
      EXPECT_EQ(link->GetVersion(), link->GetRecordID() == f.VersionRows[0] ? 1 : 2);
    }
  }
  // A document nothing points at.
  EXPECT_TRUE(Find(f.D3).empty());
  // The other document is found by its own key only.
  EXPECT_EQ(Keys(Find(f.D2)),
            Sorted({Key(kPayments, f.PaymentRows[3], 0), Key(kRequests, f.Request1, 1),
                    Key(kRegisters, f.Register3, 1)}));
}

TEST_F(DocumentLinksTest, OptionsNarrowTheSearch) {
  const TFixture& f = Ids();
  // Named keys for the seven links of the plain search, so that each case below shows what its
  // option keeps or removes.
  const std::string p1 = Key(kPayments, f.PaymentRows[0], 0),
                    p2 = Key(kPayments, f.PaymentRows[1], 0),
                    p5 = Key(kPayments, f.PaymentRows[4], 0), req = Key(kRequests, f.Request1, 1),
                    reg = Key(kRegisters, f.Register1, 1),
                    v1 = Key(kVersioned, f.VersionRows[0], 0),
                    v2 = Key(kVersioned, f.VersionRows[1], 0);
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, Variant>> Params;
    std::vector<std::string> Expected;
  };
  // Detail-only mode reports the same request and register under code 2. The exclusion list
  // accepts commas and semicolons and ignores case, but compares whole aliases: "ПлатежиАрхив"
  // must not remove the payments. Recursion adds two links: batch П'1, which holds П1, and П1
  // again as the master of П2. The transitive-only option drops the direct links, so without
  // recursion nothing is left.
  const std::vector<TCase> cases = {
      {"search layer", {{"СлойПоиска", S(kRegisters)}}, {reg}},
      {"detail only",
       {{"ТолькоДеталь", Variant(true)}},
       {Key(kRequests, f.Request1, 2), Key(kRegisters, f.Register1, 2)}},
      {"exclusion by whole aliases, any case",
       {{"ИсключитьСлои", S("тест.ссылки.платежи, Тест.Ссылки.Реестры;Тест.Ссылки.Версии")}},
       {req}},
      {"an excluded alias holding another one skips only itself",
       {{"ИсключитьСлои", S("Тест.Ссылки.ПлатежиАрхив,Тест.Ссылки.Заявки.Старые")}},
       {p1, p2, p5, req, reg, v1, v2}},
      {"recursive adds the detail links of referencing records",
       {{"Рекурсивно", Variant(true)}},
       {p1, p2, p5, req, reg, v1, v2, Key(kBatches, f.Batch1, 2),
        Key(kPayments, f.PaymentRows[0], 2)}},
      {"transitive only",
       {{"Рекурсивно", Variant(true)}, {"ТолькоТранзитивные", Variant(true)}},
       {Key(kBatches, f.Batch1, 2), Key(kPayments, f.PaymentRows[0], 2)}},
      {"transitive only without recursion", {{"ТолькоТранзитивные", Variant(true)}}, {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Keys(Find(f.D1, c.Params)), Sorted(c.Expected)) << c.Name;
}

TEST_F(DocumentLinksTest, OneLayerCacheServesTheSearchesOfManyDocuments) {
  const TFixture& f = Ids();
  Ref<IStringKeyMap> cache = MakeRef<TStringKeyMap>();
  const Variant shared = Variant(Ref<IInterface>(cache));
  // The same links as a search of its own, whichever document came before.
  for (int id : {f.D1, f.D2, f.D3, f.D1})
    for (bool recursive : {false, true})
      EXPECT_EQ(Keys(Find(id, {{"LayerCache", shared}, {"Рекурсивно", Variant(recursive)}})),
                Keys(Find(id, {{"Рекурсивно", Variant(recursive)}})))
          << id << " " << recursive;
  // The descriptions and the linking layers stay opened there: a later search opens nothing.
  const int opened = cache->Size();
  // Without this check the next comparison could pass on a cache that was never filled.
  EXPECT_GT(opened, 2);
  Find(f.D2, {{"LayerCache", shared}, {"Рекурсивно", Variant(true)}});
  EXPECT_EQ(cache->Size(), opened);
}

TEST_F(DocumentLinksTest, FindAllFalseStopsAtTheFirstLinkingRecord) {
  const TFixture& f = Ids();
  // D1 has seven links in a full search, so a single one shows that the search stopped early.
  // Which one it is depends on the search order and is left open.
  EXPECT_EQ(Find(f.D1, {{"НайтиВсе", Variant(false)}}).size(), 1u);
  // The first record was not kept: nothing, and the search still ends there.
  EXPECT_TRUE(
      Find(f.D1, {{"НайтиВсе", Variant(false)}, {"ТолькоТранзитивные", Variant(true)}}).empty());
  // With recursion at most one more link, from the recursive step.
  const auto recursive = Find(f.D1, {{"НайтиВсе", Variant(false)}, {"Рекурсивно", Variant(true)}});
  EXPECT_GE(recursive.size(), 1u);
  EXPECT_LE(recursive.size(), 2u);
}

TEST_F(DocumentLinksTest, ARecordEntityStandsForTheDocument) {
  const TFixture& f = Ids();
  Ref<ILayer> layer = DocumentAt(f.D1);
  Ref<ILayerEntityList> entities = Supports<ILayerEntityList>(layer);
  ASSERT_TRUE(entities);
  // The entity is taken while the layer stands on D1, and the layer is then moved to D3. The
  // search must still answer for D1: an entity stands for its record, not for the current position
  // of the layer it came from.
  Ref<IEntity> entity = entities->GetCurrentEntity();
  ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(f.D3)));
  Ref<IParamValues> params = TParamValues::Create({{"Документ", Variant(Ref<IInterface>(entity))}});
  Ucontrollersitf::CreateController(kFind)->Perform(params);
  EXPECT_EQ(Keys(Links(params->Get_AsItf<IList>("Линки"))), Keys(Find(f.D1)));

  // An interface of another kind, a number and a text are refused with one and the same message.
  // For a parameter that is missing altogether, the check below asks just for some error and
  // leaves its wording open.
  for (const Variant& wrong :
       {Variant(Ref<IInterface>(TParamValues::Create())), Variant(5), S("слой")}) {
    Ref<IParamValues> bad = TParamValues::Create({{"Документ", wrong}});
    EXPECT_EQ(ErrorOf([&] { Ucontrollersitf::CreateController(kFind)->Perform(bad); }),
              "Неверный формат параметра \"Документ\"");
  }
  EXPECT_NE(
      ErrorOf([&] { Ucontrollersitf::CreateController(kFind)->Perform(TParamValues::Create()); }),
      "");
}

TEST_F(DocumentLinksTest, FillsALayerWithTheLinks) {
  const TFixture& f = Ids();
  Ref<ILayer> target = Open(kLinkList);
  // Limited to the payments, which gives three links with different paths.
  const auto links = Find(f.D1, {{"СлойПоиска", S(kPayments)}});
  ASSERT_EQ(links.size(), 3u);
  Ref<IParamValues> params =
      TParamValues::Create({{"Линки", Variant(Ref<IInterface>(ListOf(links)))},
                            {"Слой", Variant(Ref<IInterface>(target))}});
  Ucontrollersitf::CreateController(kFill)->Perform(params);
  TStaticSet& data = *target->GetData();
  ASSERT_EQ(data.RecordCount(), 3);
  int i = 0;
  // The rows are compared with the links index by index, so the fill has to keep the order of the
  // list. The version -1 is written as it stands and not turned into an empty value.
  for (data.First(); !data.Eof(); data.Next(), ++i) {
    EXPECT_EQ(data.FieldByName("ВидДокумента")->AsString(), links[i]->GetDocumentKind());
    EXPECT_EQ(data.FieldByName("ПутьКДокументу")->AsString(), links[i]->GetDocumentPath());
    EXPECT_EQ(data.FieldByName("ВидСвязи")->AsString(), "Ссылка");
    EXPECT_EQ(data.FieldByName("КодВидСвязи")->AsInteger(), 0);
    EXPECT_EQ(data.FieldByName("Версия")->AsInteger(), -1);
  }
  // A second fill starts from an empty layer.
  Ucontrollersitf::CreateController(kFill)->Perform(params);
  EXPECT_EQ(target->GetData()->RecordCount(), 3);
}

TEST_F(DocumentLinksTest, ShowsTheLinksInAModalForm) {
  const TFixture& f = Ids();
  const auto links = Find(f.D1, {{"СлойПоиска", S(kPayments)}});
  ASSERT_EQ(links.size(), 3u);
  // "Результат" starts at 77, a value the scripted host does not answer with, so a returned 77
  // proves that the controller left it alone. An empty showRejected leaves the option out, which
  // tests its default.
  auto show = [&](const std::vector<Ref<IDocLinkInfo>>& list, const Variant& showRejected) {
    Ref<IParamValues> params =
        TParamValues::Create({{"ИмяИнтерфейса", S("Интерфейс.Ссылки")},
                              {"ИмяФормы", S("ФормаСсылок")},
                              {"Линки", Variant(Ref<IInterface>(ListOf(list)))},
                              {"Результат", Variant(77)}});
    if (!showRejected.IsEmpty()) params->Set_Value("ПоказатьОтклоненные", showRejected);
    Ucontrollersitf::CreateController(kShow)->Perform(params);
    return params->Get_AsInteger("Результат");
  };
  // Other tests of the same process write into the same static record.
  Calls() = {};
  {
    // Anything the script does not expect, such as a form for an empty list, ends in the callback
    // and fails the test. The scope keeps this host in force until the end of the block.
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    TModalHostScope scope{Ref<IModalHost>(host)};
    // Nothing to show: no form, the result untouched.
    EXPECT_EQ(show({}, Variant()), 77);
    std::vector<Ref<IDocLinkInfo>> rejectedOnly;
    for (const auto& link : links)
      if (link->GetRejected()) rejectedOnly.push_back(link);
    ASSERT_EQ(rejectedOnly.size(), 1u);
    // The list is not empty, but its one link is rejected and filtered out, so the form must stay
    // away just as for an empty list.
    EXPECT_EQ(show(rejectedOnly, Variant(false)), 77);
    EXPECT_TRUE(Calls().Views.empty());

    // Without the rejected links the form gets two; otherwise all three.
    for (const auto& [showRejected, count, answer] :
         {std::tuple{Variant(false), 2, int(mrOK)}, std::tuple{Variant(), 3, int(mrCancel)}}) {
      // The count is copied by an init-capture, as a structured binding cannot be captured by name
      // before C++20.
      host->ExpectForm("Ссылки на документ", [count = count](const Ref<IInterface>& form) {
        auto* view = dynamic_cast<TTestView*>(form.get());
        EXPECT_NE(view, nullptr);
        if (view) {
          EXPECT_EQ(view->Params->Get_AsItf<IList>("Линки")->Size(), count);
        }
        return count == 2 ? int(mrOK) : int(mrCancel);
      });
      EXPECT_EQ(show(links, showRejected), answer);
    }
    EXPECT_TRUE(host->VerifyAllShown());
  }
  // Two entries for four calls of show: the runs with nothing to show did not create a view
  // either.
  EXPECT_EQ(Calls().Interfaces, (std::vector<std::string>{"Интерфейс.Ссылки", "Интерфейс.Ссылки"}));
  EXPECT_EQ(Calls().Forms, (std::vector<std::string>{"ФормаСсылок", "ФормаСсылок"}));
  EXPECT_EQ(Calls().Aspects[0],
            "Платформа.Интерфейсы.МодальнаяФорма.Аспекты.ФинализироватьСвязьПриЗакрытии");
  // Checked after the host has gone. A view may be released already, or something may still hold
  // it, but then it must be finalized, which is what the aspect above asks for.
  for (const WeakRef<TTestView>& view : Calls().Views) {
    Ref<TTestView> held = view.Lock();
    EXPECT_TRUE(!held || held->Finalized()) << "the view is finalized after the form";
  }
}

TEST_F(DocumentLinksTest, CaptionsClimbThroughMastersAndTheHierarchy) {
  const TFixture& f = Ids();
  const auto links = Find(f.D1);
  Ref<IStringKeyMap> cache = MakeRef<TStringKeyMap>();
  // One cache serves the calls of this test, and the check inside makes sure the controller uses
  // the cache it was given instead of replacing it. An empty `kinds` leaves "ТипСсылок" unset,
  // which selects links of every kind.
  auto captions = [&](const std::string& kinds, const std::vector<Ref<IDocLinkInfo>>& input) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Линки", Variant(Ref<IInterface>(ListOf(input)))},
                              {"LayerCache", Variant(Ref<IInterface>(cache))}});
    if (!kinds.empty()) params->Set_Value("ТипСсылок", S(kinds));
    Ucontrollersitf::CreateController(kCaptions)->Perform(params);
    EXPECT_EQ(params->Get_AsItf<IStringKeyMap>("LayerCache"), cache);
    return Links(params->Get_AsItf<IList>("Заголовки"));
  };
  // A link into the document: the document's request, the request's parent.
  Ref<TDocLinkInfo> toDocument = MakeRef<TDocLinkInfo>();
  // An alias and a record ID are enough for a caption; the key fields and values are read from the
  // record.
  toDocument->SetLayerAlias(kDocument);
  toDocument->SetRecordID(f.D1);
  const auto top = captions("", {toDocument});
  ASSERT_EQ(top.size(), 1u);
  // The path is written from the top down though it is climbed from the bottom up: D1 has "Заявка"
  // З'1, the request З'1 has "Родитель" З'0, and З'0 has no parent. Each step down is preceded by
  // the label of the detail that leads to it.
  EXPECT_EQ(top[0]->GetDocumentPath(),
            "Документ: Номер=З'0; \r\n-> Детализация: \"Подзаявки\" Документ: Номер=З'1; "
            "\r\n-> Детализация: \"Документы заявки\" Документ: Код=О'Брайен; ");
  // The caption describes the topmost record, so its alias, key fields and key value are those of
  // the request З'0 and not of the document. The record ID stays 0, so the caption cannot be used
  // to find that record by ID.
  EXPECT_EQ(top[0]->GetLayerAlias(), kRequests);
  EXPECT_EQ(top[0]->GetLayerID(), f.Requests);
  EXPECT_EQ(top[0]->GetRecordID(), 0);
  EXPECT_EQ(top[0]->GetLinkKindCode(), 2);
  EXPECT_EQ(top[0]->GetLinkKind(), "Ссылка");
  EXPECT_EQ(top[0]->GetKeyFields(), "Номер");
  const Variant key = top[0]->GetKeyValues();
  ASSERT_TRUE(key.IsArray());
  ASSERT_EQ(key.ArrayCount(), 1);
  EXPECT_EQ(key[0], S("З'0"));
  EXPECT_EQ(top[0]->GetVersion(), -1);
  EXPECT_TRUE(cache->ContainsKey(kDocument));
  EXPECT_TRUE(cache->ContainsKey(kRequests));

  // A top-level record: its own key and a blank.
  const auto reg = captions("Детализация", links);
  ASSERT_EQ(reg.size(), 2u);  // the request and the register
  for (const auto& caption : reg)
    if (caption->GetLayerAlias() == kRegisters) {
      EXPECT_EQ(caption->GetDocumentPath(), "Документ: Номер=Р'1; ");
    }
  // The kinds of links selected.
  EXPECT_EQ(captions("Ссылка", links).size(), 5u);
  EXPECT_EQ(captions("", links).size(), links.size());
  EXPECT_TRUE(captions("Прочее", links).empty());
  const auto detailOnly = Find(f.D1, {{"ТолькоДеталь", Variant(true)}});
  EXPECT_TRUE(captions("Детализация", detailOnly).empty()) << "code 2 is no detail link";
}

TEST_F(DocumentLinksTest, CaptionsReportWhatCannotBeClimbed) {
  const TFixture& f = Ids();
  // Builds a caption for one hand-made link and returns the error text, or "" when it succeeds. No
  // cache is passed in, so none may appear among the parameters afterwards.
  auto error = [&](const std::string& alias, int id) {
    Ref<TDocLinkInfo> link = MakeRef<TDocLinkInfo>();
    link->SetLayerAlias(alias);
    link->SetRecordID(id);
    Ref<IParamValues> params =
        TParamValues::Create({{"Линки", Variant(Ref<IInterface>(ListOf({link})))}});
    std::string message =
        ErrorOf([&] { Ucontrollersitf::CreateController(kCaptions)->Perform(params); });
    EXPECT_FALSE(params->Exists("LayerCache")) << "no cache is handed out unasked";
    return message;
  };
  struct TCase {
    const char* Alias;
    int ID;
    std::string Message;
  };
  // Five ways a climb can go: the starting record does not exist; the master does not declare the
  // detail; two dynamic details of Д1 fit; the request named by D4 is not there, and the message
  // shows the searched value with its apostrophe undoubled; and for Д2 a single dynamic detail
  // fits, so there is no error. Texts are compared whole, with their line breaks and spacing.
  const std::vector<TCase> cases = {
      {kPayments, -5, "Невозможно найти запись ссылки в слое Тест.Ссылки.Платежи"},
      {kOrphans, f.Orphan,
       "Слой Тест.Ссылки.Сироты не является детализацией слоя Тест.Ссылки.Реестры"},
      {kLines, f.Line,
       "Слой Тест.Ссылки.Строки объявленн как детализация Тест.Ссылки.Динамика"
       "через несколько динамических детализаций"},
      {kDocument, f.D4,
       "[TFindDocumentsCaptions] Невозможно найти запись в родительском слое(Тест.Ссылки.Заявки):"
       "\n\r [Номер]=\"Нет'такой; \"\n\rдля записи в слое Тест.Ссылки.Документ, НК="},
      {kLines2, f.Line2, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(error(c.Alias, c.ID), c.Message) << c.Alias;
}

}  // namespace
