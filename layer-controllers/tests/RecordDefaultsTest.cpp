// The controllers of new records over layers of the test database: the creation date, the
// multi-line detail switch, the new amendment operation (the database login from the project's
// connection) and the assembly passed to a form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/LongTermProgramme.h"
#include "layer-controllers/RecordDefaults.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

// Parameter values carry interfaces, so a layer must be handed over as its IInterface base; the
// static_cast compiles only because ILayer derives from it.
Ref<IInterface> AsItf(const Ref<ILayer>& layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer.get()));
}

//! The connection interface of a host whose login is known.
class TFixedLogin : public TInterfacedObject, public IDataBaseConnect {
 public:
  explicit TFixedLogin(std::string login) : login_(std::move(login)) {}
  std::string GetLogin() override { return login_; }

 private:
  std::string login_;
};

// The tests share one pattern: Declare writes a layer description into the test database, Open
// turns it into a live layer, and a controller is then performed with that layer among its
// parameters. The results are read back from the layer's data set, its context parameters or a
// receiver of variables.
class RecordDefaultsTest : public TLayersManagerFixture {
 protected:
  // The base SetUp has to run first, because Manager and Database are used right after it. The
  // generators are offered to the project here, before a test opens a layer or appends a record.
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    project_ = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_NE(project_, nullptr);
    project_->Offer(IGEN::IID, Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
  }
  // Takes back the login that the amendment test offers; that test begins by expecting the
  // connection interface to be absent.
  void TearDown() override { project_->Withdraw(IDataBaseConnect::IID); }
  //! A layer-data layer of integer fields (name → column) besides ID and LayerRef; answers its
  //! ID. `alias` gets a unique suffix.
  int Declare(std::string& alias, const std::vector<std::pair<std::string, std::string>>& fields,
              int type = 1) {
    // The counter is static, so it keeps growing across calls and tests: the same base alias
    // declared twice gives, say, "X.4" and then "X.5". The caller's string is changed in place and
    // must be used for Open after this call, not before.
    static int counter = 0;
    alias += "." + std::to_string(++counter);
    const int id = Builder->AddLayer(alias, alias);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    // The column name picks the field type: rfind with position 0 matches only a prefix, so
    // "STRFIELD00" gets type 3, while "INTFIELD00" and "DocStateRef" get the `type` argument.
    for (const auto& [name, column] : fields)
      Builder->AddField(id, FieldSpec(name, column, column.rfind("STR", 0) == 0 ? 3 : type, 2));
    return id;
  }
  // Expects the alias as Declare left it, with its suffix. Customize is called only while the data
  // set has no fields, and it must come before opening, since the tests address fields by name
  // straight afterwards.
  Ref<ILayer> Open(const std::string& alias) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    if (layer->GetData()->FieldCount() == 0) layer->Customize(1);
    dynamic_cast<TLayer*>(layer.get())->Open(Ref<IInterface>(CoVariables::Create()), false);
    return layer;
  }
  // Makes `header` the answer to the layer's own request for its header layer. The lambda captures
  // the Ref by value, so the header lives as long as the connected handler. A layer on which this
  // was not called stands for one without a header.
  static void AnswerHeader(const Ref<ILayer>& layer, const Ref<ILayer>& header) {
    layer->ConnectController("ПолучитьСлойЗаголовка", Fn([header](const Ref<IParamValues>& p) {
                               p->Set_Value("Заголовок", Variant(AsItf(header)));
                             }));
  }
  // Creates the controller by its registered name, so a test using this also covers the
  // registration in the factory; tests that construct the controller directly do not.
  static void Run(const char* name, const Ref<IParamValues>& params) {
    Ucontrollersitf::CreateController(name)->Perform(params);
  }

  TTestProject* project_ = nullptr;
};

TEST_F(RecordDefaultsTest, CreationDateFillsOnlyAnEmptyDate) {
  std::string alias = "Тест.ДатаСоздания";
  Declare(alias, {{"ДатаСоздания", "INTFIELD00"}});
  Ref<ILayer> layer = Open(alias);
  TStaticSet& data = *layer->GetData();
  Run(TSetCreateDateInNewRecord::RegisteredName, MakeRef<TParamValues>());  // no layer: nothing
  data.Append();
  Run(TSetCreateDateInNewRecord::RegisteredName, TParamValues::Create({{"Слой", AsItf(layer)}}));
  EXPECT_EQ(data.FieldByName("ДатаСоздания")->AsInteger(), Vmdateutils::DateEx());
  EXPECT_EQ(data.State(), dsInsert) << "the record is not posted";
  // Posting ends the first record, so that the next Append starts a separate one whose date is set
  // beforehand and must survive the controller.
  data.Post();
  data.Append();
  data.FieldByName("ДатаСоздания")->SetAsInteger(20200131);
  Run(TSetCreateDateInNewRecord::RegisteredName, TParamValues::Create({{"Слой", AsItf(layer)}}));
  EXPECT_EQ(data.FieldByName("ДатаСоздания")->AsInteger(), 20200131);
}

TEST_F(RecordDefaultsTest, MultiLineDetailDropsItsFieldList) {
  std::string detailAlias = "Тест.Многострочная";
  Declare(detailAlias, {{"Сумма", "INTFIELD00"}});
  // A header describing the detail in a field of the aggregation type (a new header each time:
  // descriptions are read once).
  auto declareHeader = [&](int type) {
    // The alias is a fresh local string on each call, and Declare makes it unique, so every run
    // describes its own header.
    std::string headerAlias = "Тест.ЗаголовокМногострочной";
    const int header = Declare(headerAlias, {{"Название", "STRFIELD00"}});
    TFieldSpec lines = FieldSpec("Строки", "INTFIELD05", 14, 2);
    // The class name ties the header's field to the detail layer; it has to be the suffixed alias,
    // which is why the detail is declared before this lambda runs.
    lines.ClsName = detailAlias;
    const int linesId = Builder->AddField(header, lines);
    // The aggregation type is written straight into the description table. This has to happen
    // before the header is opened, as a later change would not be seen.
    TSqlParams p;
    p.SetParam("T", type);
    p.SetParam("ID", linesId);
    Database->ExecQuery("update LayerFields set AggregationType = @T where ID = @ID", p);
    return headerAlias;
  };
  // Each run opens the detail anew and sets the field list again, so a list emptied by an earlier
  // run cannot affect the next. The return value is the list after the controller: empty if it was
  // dropped, "Сумма" if it was kept.
  auto run = [&](int type, bool withHeader) {
    Ref<ILayer> detail = Open(detailAlias);
    detail->GetContextParams()->SetValue("СписокПолейДляВыборки", "Сумма");
    if (withHeader) AnswerHeader(detail, Open(declareHeader(type)));
    Run(TLayerFixedLineLockCalcController::RegisteredName,
        TParamValues::Create({{"Слой", AsItf(detail)}}));
    return detail->GetContextParams()->GetValue("СписокПолейДляВыборки").AsString();
  };
  EXPECT_EQ(run(2, true), "");
  EXPECT_EQ(run(1, true), "Сумма") << "another aggregation type";
  EXPECT_EQ(run(2, false), "Сумма") << "a layer without a header";
}

TEST_F(RecordDefaultsTest, NewAmendmentOperationTakesStateAndLogin) {
  std::string alias = "Тест.Операции";
  Declare(alias, {{"ТипОперации", "INTFIELD00"},
                  {"ТипОперации_Имя", "STRFIELD00"},
                  {"НачальноеСостояние", "INTFIELD01"},
                  {"Автор", "STRFIELD01"},
                  {"DocStateRef", "DocStateRef"}});
  std::string headerAlias = "Тест.Поправка";
  Declare(headerAlias, {{"DocStateRef", "DocStateRef"}});
  Ref<ILayer> operations = Open(alias);
  TStaticSet& data = *operations->GetData();
  data.Append();
  data.FieldByName("DocStateRef")->SetAsInteger(3);
  // The parameters hold the layer itself, not a copy of its record, so the same object serves all
  // three runs below and each works on the current record.
  const Ref<IParamValues> params = TParamValues::Create({{"СлойОпераций", AsItf(operations)}});

  // Must run before the login is offered. Given a plain string, ThrowsMessage compares the whole
  // message, not a part of it.
  EXPECT_THAT([&] { Run(TFillSystemFieldsForNewOper::RegisteredName, params); },
              testing::ThrowsMessage<std::exception>(
                  "TFillSystemFieldsForNewOper: не могу получить интерфейс IDataBaseConnect"));
  project_->Offer(IDataBaseConnect::IID,
                  Ref<IInterface>(Ref<IDataBaseConnect>(MakeRef<TFixedLogin>("ivanov"))));
  Run(TFillSystemFieldsForNewOper::RegisteredName, params);
  EXPECT_EQ(data.FieldByName("ТипОперации")->AsInteger(), 2);
  // The comparison is exact, including the two spaces before the bracket.
  EXPECT_EQ(data.FieldByName("ТипОперации_Имя")->AsString(), "Поправки  (плюс/минус)");
  EXPECT_EQ(data.FieldByName("НачальноеСостояние")->AsInteger(), 3) << "its own state";
  EXPECT_EQ(data.FieldByName("Автор")->AsString(), "ivanov");
  EXPECT_EQ(data.State(), dsInsert);

  // With a header the state is the header's.
  Ref<ILayer> header = Open(headerAlias);
  header->GetData()->Append();
  header->GetData()->FieldByName("DocStateRef")->SetAsInteger(8);
  header->GetData()->Post();
  // Connected only after the first successful run, so that run had to fall back on the operation's
  // own state, 3. The repeated run then replaces the 3 with the header's 8 in the same unposted
  // record.
  AnswerHeader(operations, header);
  Run(TFillSystemFieldsForNewOper::RegisteredName, params);
  EXPECT_EQ(data.FieldByName("НачальноеСостояние")->AsInteger(), 8);
}

TEST_F(RecordDefaultsTest, FormReceivesTheAssemblyForKindFive) {
  std::string alias = "Тест.Сборки";
  Declare(alias, {{"Сборка_Код", "INTFIELD00"}});
  Ref<ILayer> layer = Open(alias);
  layer->GetData()->Append();
  layer->GetData()->FieldByName("Сборка_Код")->SetAsInteger(12003);
  layer->GetData()->Post();
  // A new receiver for each kind keeps the 12003 stored for kind 5 from being counted under kinds
  // 1 and 4, which must leave it empty.
  for (int kind : {5, 1, 4}) {
    Ref<IVariables> receiver = CoVariables::Create();
    TAssignParamsToFormController().Perform(
        TParamValues::Create({{"ВариантПрисвоения", kind},
                              {"ПараметрыИсточника", Ref<IInterface>(CoVariables::Create())},
                              {"ПараметрыПриемника", Ref<IInterface>(receiver)},
                              {"Слой", AsItf(layer)}}));
    if (kind == 5) {
      EXPECT_EQ(receiver->GetValue("$Version.Сборка").AsInteger(), 12003);
    } else {
      EXPECT_EQ(receiver->Count(), 0) << kind;
    }
  }
  // With kind 5 the source parameters are required: leaving them out raises an error that names
  // the missing parameter.
  EXPECT_THAT(
      [&] {
        TAssignParamsToFormController().Perform(
            TParamValues::Create({{"ВариантПрисвоения", 5}, {"Слой", AsItf(layer)}}));
      },
      testing::ThrowsMessage<std::exception>(testing::HasSubstr("ПараметрыИсточника")));
}

TEST_F(RecordDefaultsTest, TheHeadersReportingYearGoesIntoEveryDetailRecord) {
  std::string alias = "Тест.ДЦП.Строки";
  Declare(alias, {{"ОтчетныйГод", "INTFIELD00"}, {"Сумма", "INTFIELD01"}});
  std::string headerAlias = "Тест.ДЦП";
  Declare(headerAlias, {{"ОтчетныйГод", "INTFIELD00"}});
  Ref<ILayer> lines = Open(alias);
  TStaticSet& data = *lines->GetData();
  // The three records cover a year before the header's 2026, an empty one and a later one, so the
  // test shows that existing values are overwritten too, not just gaps filled.
  for (const Variant& year : {Variant(2024), Variant::Null(), Variant(2030)}) {
    data.Append();
    data.FieldByName("ОтчетныйГод")->SetValue(year);
    data.FieldByName("Сумма")->SetAsInteger(10);
    data.Post();
  }
  // Walks the whole data set from the first record and leaves the cursor at the end. Null is
  // spelled out as "null" to keep it distinct from a stored 0, which the last check depends on.
  auto years = [&] {
    std::vector<std::string> texts;
    for (data.First(); !data.Eof(); data.Next())
      texts.push_back(data.FieldByName("ОтчетныйГод")->IsNull()
                          ? "null"
                          : data.FieldByName("ОтчетныйГод")->AsString());
    return texts;
  };
  const Ref<IParamValues> params = TParamValues::Create({{"Layer", AsItf(lines)}});
  TSetYearOfAccountToDetail().Perform(params);
  EXPECT_EQ(years(), (std::vector<std::string>{"2024", "null", "2030"})) << "no header";

  Ref<ILayer> header = Open(headerAlias);
  header->GetData()->Append();
  header->GetData()->FieldByName("ОтчетныйГод")->SetAsInteger(2026);
  header->GetData()->Post();
  AnswerHeader(lines, header);
  TSetYearOfAccountToDetail().Perform(params);
  EXPECT_EQ(years(), (std::vector<std::string>{"2026", "2026", "2026"}));
  // An empty year is written as 0.
  header->GetData()->Edit();
  header->GetData()->FieldByName("ОтчетныйГод")->Clear();
  header->GetData()->Post();
  // The details hold 2026 from the previous run, so getting "0" in all three proves that an empty
  // header year is written over them rather than skipped.
  TSetYearOfAccountToDetail().Perform(params);
  EXPECT_EQ(years(), (std::vector<std::string>{"0", "0", "0"}));
  for (data.First(); !data.Eof(); data.Next())
    EXPECT_EQ(data.FieldByName("Сумма")->AsInteger(), 10) << "other fields are left alone";
  // Here a missing layer is an error naming the parameter, unlike the creation date controller,
  // which does nothing without one.
  EXPECT_THAT([&] { TSetYearOfAccountToDetail().Perform(MakeRef<TParamValues>()); },
              testing::ThrowsMessage<std::exception>(testing::HasSubstr("Layer")));
}

}  // namespace
