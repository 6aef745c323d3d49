// The export of the synchronization manager over layers of the test database: documents per
// record or one for all, failed records logged or stopping the export, dependent records in key
// order, the fields left out; and the small export controllers and field lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "controllers/ControllerFactory.h"
#include "exchange/controllers/ExportImportControllers.h"
#include "exchange/controllers/FieldListControllers.h"
#include "exchange/controllers/LinkHandlers.h"
#include "exchange/document/ExchangeDocument.h"
#include "exchange/sync/SynchronizationManager.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/SqlScript.h"
#include "platform/sql/testing/MetadataBuilder.h"

using ::testing::HasSubstr;

namespace {

// Wraps a lambda as a controller, so a test can stand in for any named step of the export. The
// lambda gets the step's parameters and answers by writing into the same object.
Ref<IController> Fn(std::function<void(const Ref<IParamValues>&)> body) {
  return Ref<IController>(MakeRef<TFunctionController>(std::move(body)));
}

// Runs the real synchronization manager with four of its steps replaced by recorders. A test sets
// `fields_` or `onFieldList_`, calls Export, and then reads what the recorders kept: the document
// texts, their natural keys, and the status and log of the last "ПослеЭкспорта". The recorders
// capture `this` and add to what is already there, so a test that exports more than once clears
// `documents_`, `keys_` and `afterExport_` itself where it counts them anew.
class SyncExportTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    OfferDatabaseGenerators();
    // A fatal assertion only returns from the function it fails in, so the failure of an earlier
    // step has to be asked for here. Without this the set-up would go on to add a layer over a
    // fixture that is not ready.
    if (HasFatalFailure()) return;
    alias_ = AddLayer();
    manager_ = MakeRef<TSynchronizationManager>();
    // The manager asks for its parameters by name through this step. The value is put into the
    // parameters first, and the registered controller then turns it into an answer only if the
    // root element's name is what was asked for.
    manager_->ConnectController(
        "ПолучениеПараметра", Fn([](const Ref<IParamValues>& params) {
          params->Set_AsString("ИмяКорневогоЭлемента", "Компонент");
          Ucontrollersitf::CreateController(TGetExportRootElementName::RegisteredName)
              ->Perform(params);
        }));
    // The hook runs before `fields_` is read. It can therefore change the list for the very record
    // being asked about, or throw to make that record fail.
    manager_->ConnectController("ПолучитьСписокПолей", Fn([this](const Ref<IParamValues>& params) {
                                  if (onFieldList_) onFieldList_(params);
                                  params->Set_AsString("Поля", fields_);
                                }));
    // Keeps the document as text at the moment it is handed over. `keys_` grows in step with
    // `documents_`, so equal indexes belong together; "-" marks a document that came without a
    // natural key.
    manager_->ConnectController(
        "ЭкспортХМЛДокумента", Fn([this](const Ref<IParamValues>& params) {
          Ref<TXmlDocument> document = TXmlDocument::Of(params->Get_AsItf("ХМЛДокумент"));
          documents_.push_back(document->Xml());
          keys_.push_back(
              params->Exists("НатуральныйКлюч") ? params->Get_AsString("НатуральныйКлюч") : "-");
        }));
    // Counts the calls but keeps the status and log of the last one only.
    manager_->ConnectController("ПослеЭкспорта", Fn([this](const Ref<IParamValues>& params) {
                                  ++afterExport_;
                                  status_ = params->Get_AsBoolean("Статус");
                                  log_ = params->Get_AsString("СообщениеОбОшибке");
                                }));
  }

  //! A new layer of the fixture's fields; answers its alias.
  std::string AddLayer() {
    // Static, so the number goes on rising across the tests of one run while the fixture object is
    // made anew for each. Every call thus gets an alias not used before, such as
    // "Тест.Обмен.Выгрузка.1" and then "Тест.Обмен.Выгрузка.2".
    static int counter = 0;
    const std::string alias = "Тест.Обмен.Выгрузка." + std::to_string(++counter);
    const int layer = Builder->AddLayer(alias, "Выгружаемый слой");
    Builder->AddField(layer, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    // Makes "Код" the whole natural key of the layer; its value is what the tests expect in
    // "НатуральныйКлюч" and what dependent records are ordered by.
    code.NaturalKey = 1;
    Builder->AddField(layer, code);
    Builder->AddField(layer, FieldSpec("Name", "STRFIELD01", 3, 2));
    TFieldSpec fixed = FieldSpec("Неизменяемое", "STRFIELD02", 3, 2);
    // The only field here marked read-only; the test of "ИсключитьТолькоДляЧтения" depends on it.
    fixed.ReadOnly = 1;
    Builder->AddField(layer, fixed);
    // An ordinary text field that LayerWith leaves unset. It can play a reference to dependent
    // records because the "ОбработатьСсылку" step, not the field's type, supplies them in that
    // test.
    Builder->AddField(layer, FieldSpec("Строки", "STRFIELD03", 3, 2));
    return alias;
  }

  //! A new layer of the fixture's fields holding saved records of these codes (and names).
  Ref<ILayer> LayerWith(const std::vector<std::string>& codes) {
    // Each call adds a layer of its own, so records of different calls never mix, even when their
    // codes are the same. Code "1" gives a record with Name "запись 1".
    Ref<ILayer> layer = Manager->CreateLayer(Variant(AddLayer()));
    // The cast to a reference throws std::bad_cast if the manager answers some other
    // implementation, instead of leaving a null pointer to fail later.
    auto& object = dynamic_cast<TLayer&>(*layer);
    object.Open(Ref<IInterface>(CoVariables::Create()), false);
    TStaticSet& data = *layer->GetData();
    for (const std::string& code : codes) {
      data.Append();
      data.FieldByName("Код")->SetAsString(code);
      data.FieldByName("Name")->SetAsString("запись " + code);
      data.FieldByName("Неизменяемое")->SetAsString("нельзя");
      data.Post();
    }
    // With no codes the layer is left open and empty, and there is nothing to save.
    if (!codes.empty()) object.Save();
    return layer;
  }

  // Builds new parameters for each call, so an option given to one export is not passed on to the
  // next. `more` holds the options by their parameter names.
  void Export(const Ref<ILayer>& layer,
              std::initializer_list<std::pair<std::string, Variant>> more = {}) {
    Ref<IParamValues> params = TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))}});
    for (const auto& [name, value] : more) params->Set_Value(name, value);
    manager_->Export(params);
  }

  //! A header keyed by "Номер" (records "Д-1" with lines "2" and "1", "Д-2" with line "3") and
  //! its lines keyed by "Строка", linked to their header by "Документ" (aggregation 3) with the
  //! header's number copied into "НомерДокумента"; the header's detail field "Строки" is of
  //! aggregation `kind`.
  struct TPair {
    std::string Header, Lines;
    int First = 0, Second = 0;  // the header records' IDs
  };
  // Builds both layers and their rows and answers the aliases and header IDs. The order matters: a
  // field's ID is needed before another field can refer to it, and the header rows must exist
  // before the lines can store their IDs.
  TPair AddHeaderAndLines(int kind) {
    static int counter = 0;
    TPair pair;
    pair.Header = "Тест.Обмен.Заголовок." + std::to_string(++counter);
    pair.Lines = pair.Header + ".Строки";
    const int lines = Builder->AddLayer(pair.Lines, "Строки");
    Builder->AddField(lines, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(lines, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec link = FieldSpec("Документ", "INTFIELD00", 13, 1);
    // The link names its header by alias, which is why it can be set before the header layer
    // itself is added further down.
    link.ClsName = pair.Header;
    link.AggregationType = 3;
    const int linkID = Builder->AddField(lines, link);
    TFieldSpec number = FieldSpec("НомерДокумента", "STRFIELD01", 3, 1);
    // Ties the copy to the link field by the ID just returned, so the link has to be added first.
    // `LinkedName` is the header's field whose value is copied.
    number.LinkedField = linkID;
    number.LinkedName = "Номер";
    Builder->AddField(lines, number);
    TFieldSpec line = FieldSpec("Строка", "STRFIELD00", 3, 1);
    line.NaturalKey = 1;
    Builder->AddField(lines, line);
    Builder->AddField(lines, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    const int header = Builder->AddLayer(pair.Header, "Заголовок");
    Builder->AddField(header, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(header, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec key = FieldSpec("Номер", "STRFIELD00", 3, 1);
    key.NaturalKey = 1;
    Builder->AddField(header, key);
    // "Документ=ID" pairs the lines' link with the header's ID, so a header's detail holds the
    // lines whose "Документ" is that ID.
    Builder->AddDetailField(header, "Строки", pair.Lines, "Документ=ID", kind);
    pair.First = Builder->AddRow(header, {{"STRFIELD00", "Д-1"}});
    pair.Second = Builder->AddRow(header, {{"STRFIELD00", "Д-2"}});
    // For "Д-1" line "2" is stored before line "1", so the stored order differs from the key
    // order. The deep export test expects "2" first and would change with this list. The number is
    // written out by hand because the rows go straight to the table, and it has to agree with the
    // owner's.
    for (const auto& [owner, number, code] :
         {std::tuple{pair.First, "Д-1", "2"}, {pair.First, "Д-1", "1"}, {pair.Second, "Д-2", "3"}})
      Builder->AddRow(lines, {{"INTFIELD00", owner},
                              {"STRFIELD01", number},
                              {"STRFIELD00", code},
                              {"FLOATFIELD00", 10.0}});
    return pair;
  }

  //! The layer of `alias` opened whole, as a user opens it.
  Ref<ILayer> Opened(const std::string& alias) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(CoVariables::Create()), false);
    return layer;
  }

  std::string alias_;
  Ref<TSynchronizationManager> manager_;
  // The answer to each request for a field list, whatever layer is asked about. Tests that export
  // two layers at once have to switch it between requests.
  std::string fields_ = "Код,Name";
  // Optional; called with the parameters of each field list request, with the layer under "Слой".
  std::function<void(const Ref<IParamValues>&)> onFieldList_;
  std::vector<std::string> documents_;
  std::vector<std::string> keys_;
  int afterExport_ = 0;
  bool status_ = false;
  std::string log_;
};

// Counts occurrences, stepping one byte past each find, so overlapping ones count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Goes through the number of records and the one-document option together. An export without
// records hands over no document in either mode, yet "ПослеЭкспорта" still comes once. A document
// per record carries that record's key; the document for all carries none.
TEST_F(SyncExportTest, RecordsBecomeOneDocumentEachOrOneForAll) {
  struct TCase {
    const char* What;
    std::vector<std::string> Codes;
    bool OneDocument;
    std::vector<std::string> Keys;  // of the documents handed over ("-": none given)
    size_t Objects;                 // in all documents
  };
  // The check after the loop reads the document left by the last case, so the case with one
  // document for all has to stay last.
  const std::vector<TCase> cases = {
      {"no records", {}, false, {}, 0},
      {"no records, one document", {}, true, {}, 0},
      {"a document per record", {"1", "2"}, false, {"1", "2"}, 2},
      {"one document for all", {"1", "2"}, true, {"-"}, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    documents_.clear();
    keys_.clear();
    afterExport_ = 0;
    Ref<ILayer> layer = LayerWith(c.Codes);
    Export(layer, {{"ЭкспортироватьВОдинФайл", Variant(c.OneDocument)}});
    EXPECT_EQ(keys_, c.Keys);
    size_t objects = 0;
    for (const std::string& xml : documents_) {
      // The blank after the name limits the count to objects that carry attributes.
      objects += Count(xml, "<Объект ");
      EXPECT_THAT(xml, HasSubstr("<Компонент Класс=\"" + LayerAliasOf(layer) +
                                 "\" ВерсияСинхронизатора=\"100\""));
    }
    EXPECT_EQ(objects, c.Objects);
    EXPECT_EQ(afterExport_, 1);
    EXPECT_FALSE(status_);
  }
  // What a record carries: the listed fields in order; a null goes to the null list.
  ASSERT_EQ(documents_.size(), 1u);
  EXPECT_THAT(documents_[0], HasSubstr("<Объект Код=\"1\" Name=\"запись 1\"/>"));
}

// Makes record "2" of three fail while its field list is asked for. Without stop on error the
// other two are still exported, the status turns true and the log gets the message as a line of
// its own. With stop on error the exception reaches the caller.
TEST_F(SyncExportTest, AFailedRecordIsLoggedAndLeavesNothingBehindOrStopsTheExport) {
  onFieldList_ = [](const Ref<IParamValues>& params) {
    Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
    // The list is asked for while the layer's data stands on the record being written, so the
    // current "Код" tells which record this is.
    if (layer->GetData()->FieldByName("Код")->AsString() == "2")
      throw EBaseException("Тест", "запись 2 не выгружается", "Поля");
  };
  Ref<ILayer> layer = LayerWith({"1", "2", "3"});
  Export(layer, {{"ЭкспортироватьВОдинФайл", Variant(true)}});
  ASSERT_EQ(documents_.size(), 1u);
  // Searched without a blank after the name, so an empty element left over from the failed record
  // would be counted as well and make it 3.
  EXPECT_EQ(Count(documents_[0], "<Объект"), 2u);
  EXPECT_THAT(documents_[0], ::testing::Not(HasSubstr("Код=\"2\"")));
  EXPECT_TRUE(status_);
  EXPECT_EQ(log_, "запись 2 не выгружается\r\n");

  // The same failure with stop on error ends the export; "ПослеЭкспорта" still comes.
  documents_.clear();
  afterExport_ = 0;
  EXPECT_THAT(
      [&] {
        // The one-document option is not given here, so record "1" is handed over before "2"
        // throws, and "3" is never reached.
        Export(layer, {{"ОстановитьсяНаОшибку", Variant(true)}});
      },
      ::testing::ThrowsMessage<EBaseException>(HasSubstr("запись 2 не выгружается")));
  EXPECT_EQ(documents_.size(), 1u);  // the first record's document only
  EXPECT_EQ(afterExport_, 1);
  // The exception must not leave the parameters of the broken export in the manager, which is used
  // again for later exports.
  EXPECT_TRUE(manager_->Parameters()->Count() == 0);
}

// Uses a manager without the fixture's steps. The missing root name ends the export with an
// exception, and "ПослеЭкспорта" is called all the same. An export without a layer is refused with
// a different message.
TEST_F(SyncExportTest, WithoutARootNameNothingIsWritten) {
  Ref<TSynchronizationManager> bare = MakeRef<TSynchronizationManager>();
  int after = 0;
  bare->ConnectController("ПослеЭкспорта", Fn([&](const Ref<IParamValues>&) { ++after; }));
  Ref<IParamValues> params =
      TParamValues::Create({{"Слой", Variant(Ref<IInterface>(LayerWith({"1"})))}});
  EXPECT_THAT([&] { bare->Export(params); },
              ::testing::ThrowsMessage<EBaseException>(
                  HasSubstr("Не задано имя корневого элемента документа обмена")));
  EXPECT_EQ(after, 1);
  EXPECT_THAT([&] { bare->Export(TParamValues::Create({})); },
              ::testing::ThrowsMessage<EBaseException>(HasSubstr("Экспорт описаний")));
}

// Both layers are exported through the same field list step, so `fields_` has to change on the
// way. For the outer record the hook sets "Код,Строки"; the reference step then sets "Код" and
// hands over the dependent layer; the next request, for that layer, finds "Код". The records were
// saved as B, A, C and must come out as A, B, C.
TEST_F(SyncExportTest, DependentRecordsAreWrittenInKeyOrderAndAnEmptySetWritesNothing) {
  fields_ = "Код,Строки";
  Ref<ILayer> lines = LayerWith({"B", "A", "C"});
  Ref<ILayer> empty = LayerWith({});
  Ref<ILayer> layer = LayerWith({"1"});
  bool answerEmpty = false;
  manager_->ConnectController(
      "ОбработатьСсылку", Fn([&](const Ref<IParamValues>& params) {
        // Returning without "Свойства" leaves a field to be written as a plain value, which is
        // what "Код" needs.
        if (params->Get_AsString("Поле") != "Строки") return;
        // The dependent records list only their code.
        fields_ = "Код";
        params->Set_Value("Свойства", Variant(Ref<IInterface>(answerEmpty ? empty : lines)));
      }));
  // Sets the outer list again on each request for the outer layer. Without it the second export
  // would start from the "Код" left by the first, never come to "Строки", and pass without testing
  // the empty set.
  onFieldList_ = [&](const Ref<IParamValues>& params) {
    if (params->Get_AsItf<ILayer>("Слой").get() == layer.get()) fields_ = "Код,Строки";
  };
  Export(layer);
  ASSERT_EQ(documents_.size(), 1u);
  EXPECT_THAT(documents_[0], HasSubstr("<Строки Класс=\"" + LayerAliasOf(lines) +
                                       "\"><Объект Код=\"A\"/><Объект Код=\"B\"/><Объект "
                                       "Код=\"C\"/></Строки>"));
  documents_.clear();
  answerEmpty = true;
  manager_->ClearParameters();
  Export(layer);
  ASSERT_EQ(documents_.size(), 1u);
  // The closing "/>" right after the code is the point of the check: an empty set leaves neither
  // an element nor an entry in the null list.
  EXPECT_THAT(documents_[0], HasSubstr("<Объект Код=\"1\"/>"));
}

// Exports the same record twice, first with the full list and then with the option. In the second
// document Name follows "Код" directly, so neither "Неизменяемое" nor LayerRef was written between
// them.
TEST_F(SyncExportTest, ReadOnlyFieldsAreLeftOutWhenAsked) {
  fields_ = "Код,Неизменяемое,LayerRef,Name";
  Ref<ILayer> layer = LayerWith({"1"});
  Export(layer);
  Export(layer, {{"ИсключитьТолькоДляЧтения", Variant(true)}});
  ASSERT_EQ(documents_.size(), 2u);
  EXPECT_THAT(documents_[0], HasSubstr("Неизменяемое=\"нельзя\""));
  EXPECT_THAT(documents_[1], HasSubstr("<Объект Код=\"1\" Name=\"запись 1\"/>"));
}

// The names of fields not to copy come from a contextual property set for this layer's alias. They
// take effect only with the option: the first export still writes Name.
TEST_F(SyncExportTest, FieldsTheLayersContextNamesAreNotCopiedWhenAsked) {
  fields_ = "Код,Name";
  Ref<ILayer> layer = LayerWith({"1"});
  // The fields, set in the layer's context as a script sets a contextual property.
  Ref<IParamValues> context = MakeRef<TParamValues>();
  context->Set_AsString(LayerAliasOf(layer), "true");
  const char* const property = "Платформа.НастройкаНекопируемыхПолей";
  // The lower case and the blanks around the name are part of the test: " name " still has to
  // match the field Name.
  Uglobalvars::ContextualProperties()->SetPropertyInContext(property, context, " name ");
  Export(layer);
  Export(layer, {{"ИсключитьНекопируемыеПоля", Variant(true)}});
  // The property lives in a global object that outlasts the test, so it is reset before the
  // checks; the ASSERT below may leave the function early.
  Uglobalvars::ContextualProperties()->SetPropertyInContext(property, context, "");
  ASSERT_EQ(documents_.size(), 2u);
  EXPECT_THAT(documents_[0], HasSubstr("<Объект Код=\"1\" Name=\"запись 1\"/>"));
  EXPECT_THAT(documents_[1], HasSubstr("<Объект Код=\"1\"/>"));
}

// Calls the export through its registered controller, with the manager passed as a parameter. The
// number 1 has to work as true for the one-document option: two records give one document.
TEST_F(SyncExportTest, TheExportEntryRunsTheManagersExport) {
  Ref<IParamValues> params = TParamValues::Create(
      {{"Менеджер", Variant(Ref<IInterface>(Ref<ISynchronizationManager>(manager_)))},
       {"Слой", Variant(Ref<IInterface>(LayerWith({"1", "2"})))},
       {"ТипЭкспорта", Variant(false)},
       {"ЭкспортироватьВОдинФайл", Variant(1)}});
  Ucontrollersitf::CreateController(TExportController::RegisteredName)->Perform(params);
  EXPECT_EQ(documents_.size(), 1u);
  EXPECT_FALSE(params->Exists("Статус"));  // nothing is written back
}

// Covers two controllers that build field lists: the key of a layer's description, and the system
// fields added to a list.
TEST_F(SyncExportTest, FieldListsOfKeysAndSystemFields) {
  const int other = Builder->AddLayer(alias_ + ".Ключи", "Ключ в обратном порядке");
  Builder->AddField(other, FieldSpec("ID", "ID", 1, 0));
  TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
  // The key numbers run against the order in which the fields are added: "Код" has 2 and "Группа"
  // 1. The expected "Код,Группа" shows that the numbers do not order the list.
  code.NaturalKey = 2;
  Builder->AddField(other, code);
  TFieldSpec group = FieldSpec("Группа", "STRFIELD01", 3, 2);
  group.NaturalKey = 1;
  Builder->AddField(other, group);
  const int none = Builder->AddLayer(alias_ + ".БезКлюча", "Без ключа");
  Builder->AddField(none, FieldSpec("ID", "ID", 1, 0));

  // Answers the key list for an alias. Only the description is passed, so the layer need not be
  // opened.
  auto key = [&](const std::string& alias) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    Ref<IParamValues> params =
        TParamValues::Create({{"Описание", Variant(Ref<IInterface>(layer->GetDescription()))}});
    Ucontrollersitf::CreateController(TLayerDescriptionKey::RegisteredName)->Perform(params);
    return params->Get_AsString("Ключ");
  };
  EXPECT_EQ(key(alias_ + ".Ключи"), "Код,Группа");
  EXPECT_THAT([&] { key(alias_ + ".БезКлюча"); },
              ::testing::ThrowsMessage<EBaseException>(
                  HasSubstr("Для слоя: " + alias_ + ".БезКлюча не определенн натуральный ключ.")));

  Ref<IParamValues> params =
      TParamValues::Create({{"Слой", Variant(Ref<IInterface>(LayerWith({})))}});
  // No "Поля" is given, so the controller starts the list itself, without a leading comma.
  Ucontrollersitf::CreateController(TAppendSystemFieldsForExport::RegisteredName)->Perform(params);
  EXPECT_EQ(params->Get_AsString("Поля"),
            "ID,FacialAccCls,DocStateRef,AcceptDate,RejectDate,RejectCause,LockStatus,LockInfo,"
            "FUID,DateOpen,DateClose");
  params->Set_AsString("Поля", "Код");
  // Built directly, because creation by the registered name has no place for the mode. Mode 1 puts
  // NaturalKey at the end; the fields given before stay in front.
  TAppendSystemFieldsForExport withKey(1);
  withKey.Perform(params);
  EXPECT_THAT(params->Get_AsString("Поля"), ::testing::StartsWith("Код,ID,"));
  EXPECT_THAT(params->Get_AsString("Поля"), ::testing::EndsWith(",DateClose,NaturalKey"));
}

// A record's list keeps the reference "КБК" and leaves out "КодКБК", whose value is only a copy
// taken through that reference. ID and "Подсказка" are left out too, which gives "КБК,Сумма".
TEST_F(SyncExportTest, AFieldCopiedFromABookTravelsAsItsReference) {
  const std::string book = AddLayer();
  const int document = Builder->AddLayer(alias_ + ".Документ", "Документ со ссылкой");
  Builder->AddField(document, FieldSpec("ID", "ID", 1, 0));
  TFieldSpec reference = FieldSpec("КБК", "INTFIELD00", 13, 2);
  reference.ClsName = book;
  // The ID is kept because the copy below names its reference by it.
  const int referenceID = Builder->AddField(document, reference);
  TFieldSpec copy = FieldSpec("КодКБК", "STRFIELD00", 3, 2);
  copy.LinkedField = referenceID;
  copy.LinkedName = "Код";
  Builder->AddField(document, copy);
  Builder->AddField(document, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  TFieldSpec memory = FieldSpec("Подсказка", "", 3, 3);
  Builder->AddField(document, memory);

  Ref<ILayer> layer = Manager->CreateLayer(Variant(alias_ + ".Документ"));
  Ref<IController> fields =
      Ucontrollersitf::CreateController(TGetLayerRecordProperty::RegisteredName);
  auto ask = [&](const Ref<IController>& controller) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Описание", Variant(Ref<IInterface>(layer->GetDescription()))},
                              {"Слой", Variant(Ref<IInterface>(layer))}});
    controller->Perform(params);
    return params->Get_AsString("Поля");
  };
  EXPECT_EQ(ask(fields), "КБК,Сумма");
  // Every request of the name gets an instance of its own.
  EXPECT_NE(fields.get(),
            Ucontrollersitf::CreateController(TGetLayerRecordProperty::RegisteredName).get());
}

// The detail and the layer opened alone share one alias and differ only in having a header. Inside
// its header a line needs no "Документ"; alone it would lose its owner without it. The copied
// "НомерДокумента" is in neither list.
TEST_F(SyncExportTest, ADetailsLinkToItsHeaderTravelsOnlyWhenItIsExportedAlone) {
  const TPair pair = AddHeaderAndLines(2);
  Ref<ILayer> header = Opened(pair.Header);
  ASSERT_TRUE(header->GetData()->Locate("ID", Variant(pair.First)));
  Ref<ILayer> detail = header->GetDetail("Строки", TDetailAccess::OwnObject);
  // The caption layer is what marks this object as a detail of an open header; without it the
  // comparison below would mean nothing.
  ASSERT_TRUE(detail && detail->GetCaptionLayer());
  Ref<ILayer> alone = Opened(pair.Lines);
  auto ask = [](const Ref<IController>& controller, const Ref<ILayer>& layer) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Описание", Variant(Ref<IInterface>(layer->GetDescription()))},
                              {"Слой", Variant(Ref<IInterface>(layer))}});
    controller->Perform(params);
    return params->Get_AsString("Поля");
  };
  // One controller answers both, in either order: the answer kept for one is not the other's.
  for (const bool detailFirst : {true, false}) {
    SCOPED_TRACE(detailFirst ? "the detail first" : "the layer alone first");
    Ref<IController> fields =
        Ucontrollersitf::CreateController(TGetLayerRecordProperty::RegisteredName);
    const std::vector<Ref<ILayer>> order =
        detailFirst ? std::vector{detail, alone} : std::vector{alone, detail};
    // The first round fills whatever the controller keeps and the second asks again, so an answer
    // kept under the alias alone would show up as a wrong list.
    for (int round = 0; round < 2; ++round)
      for (const Ref<ILayer>& layer : order)
        EXPECT_EQ(ask(fields, layer),
                  layer.get() == detail.get() ? "Строка,Сумма" : "Документ,Строка,Сумма");
  }
}

// Checks the same rule as the test before, but in whole documents written by one manager. Each
// order starts with a new manager and new controllers, so nothing kept from the other order can
// help or spoil the result.
TEST_F(SyncExportTest, OneManagerWritesTheHeaderLinkOfLinesAloneButNotInsideTheirHeader) {
  const TPair pair = AddHeaderAndLines(2);
  for (const bool headerFirst : {true, false}) {
    SCOPED_TRACE(headerFirst ? "the header first" : "the lines first");
    // A manager set up as an export sets one up: the registered field list and reference
    // handler.
    Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
    manager->ConnectController(
        "ПолучениеПараметра", Fn([](const Ref<IParamValues>& params) {
          params->Set_AsString("ИмяКорневогоЭлемента", "Компонент");
          Ucontrollersitf::CreateController(TGetExportRootElementName::RegisteredName)
              ->Perform(params);
        }));
    manager->ConnectController("ПолучитьСписокПолей", Ucontrollersitf::CreateController(
                                                          TGetLayerRecordProperty::RegisteredName));
    manager->ConnectController(
        "ОбработатьСсылку", Ucontrollersitf::CreateController(TGetLayerLinkData::RegisteredName));
    // Says which string the next document goes to. `exportOf` sets it before each export; with one
    // document for all records the step writes the string once per export.
    std::string* written = nullptr;
    manager->ConnectController("ЭкспортХМЛДокумента", Fn([&](const Ref<IParamValues>& params) {
                                 *written =
                                     TXmlDocument::Of(params->Get_AsItf("ХМЛДокумент"))->Xml();
                               }));
    auto exportOf = [&](const std::string& alias, std::string& xml) {
      written = &xml;
      manager->Export(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(Opened(alias)))},
                                            {"ЭкспортироватьВОдинФайл", Variant(true)}}));
    };
    std::string inside, alone;
    if (headerFirst) exportOf(pair.Header, inside);
    exportOf(pair.Lines, alone);
    if (!headerFirst) exportOf(pair.Header, inside);
    // The lines written inside their header, without their link; and alone, each with it.
    EXPECT_EQ(Count(inside, "<Объект Строка="), 3u);
    // "НомерДокумента" contains the searched text too, so zero means that neither the link nor its
    // copy was written. For the lines alone a count of 3 means the link once per line and no copy,
    // which would have made it 6.
    EXPECT_EQ(Count(inside, "Документ"), 0u);
    EXPECT_EQ(Count(alone, "<Объект Строка="), 3u);
    EXPECT_EQ(Count(alone, "Документ"), 3u);
  }
}

// With "ТипЭкспорта" off only the two headers are handed over. With it on, each line also becomes
// a document: lines "2" and "1", then "Д-1", then line "3", then "Д-2". The lines come in their
// stored order here, not in key order.
TEST_F(SyncExportTest, ADeepExportWritesTheRecordsOfATypeOneDetailAsDocumentsOfTheirOwn) {
  const TPair pair = AddHeaderAndLines(1);
  manager_->ConnectController("ОбработатьСсылку",
                              Ucontrollersitf::CreateController(TGetLayerLinkData::RegisteredName));
  // Chooses the list by the layer asked about, since lines and headers take turns within one deep
  // export.
  onFieldList_ = [&](const Ref<IParamValues>& params) {
    fields_ = LayerAliasOf(params->Get_AsItf<ILayer>("Слой")) == pair.Header ? "Номер,Строки"
                                                                             : "Строка,Сумма";
  };
  Ref<ILayer> header = Opened(pair.Header);
  // What each document handed over holds: the class of its root and its records.
  auto summary = [&](const std::string& xml) {
    // The closing quote belongs to the search. The lines' alias is the header's alias plus
    // ".Строки", so the longer alias is looked for and a header's document does not match.
    const bool lines = xml.find("Класс=\"" + pair.Lines + "\"") != std::string::npos;
    std::string records;
    for (size_t at = xml.find("<Объект "); at != std::string::npos;
         at = xml.find("<Объект ", at + 1))
      records += xml.substr(at, xml.find('>', at) + 1 - at);
    return (lines ? "строки: " : "заголовок: ") + records;
  };
  struct TCase {
    bool Deep;
    std::vector<std::string> Documents;  // in the order they were handed over
  };
  // The header's field "Строки" is named in the null list in both modes, so the header's text is
  // the same whether or not its lines were exported.
  const std::string first = "заголовок: <Объект Номер=\"Д-1\" Internal_NullFields=\"Строки\"/>",
                    second = "заголовок: <Объект Номер=\"Д-2\" Internal_NullFields=\"Строки\"/>";
  // A record's lines are handed over before the record whose field named them, and nothing of
  // them is written inside it.
  const std::vector<TCase> cases = {
      {false, {first, second}},
      {true,
       {"строки: <Объект Строка=\"2\" Сумма=\"10\"/>",
        "строки: <Объект Строка=\"1\" Сумма=\"10\"/>", first,
        "строки: <Объект Строка=\"3\" Сумма=\"10\"/>", second}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Deep);
    documents_.clear();
    Export(header, {{"ТипЭкспорта", Variant(c.Deep)}});
    std::vector<std::string> documents;
    for (const std::string& xml : documents_) documents.push_back(summary(xml));
    EXPECT_EQ(documents, c.Documents);
  }
}

// The controller reads the link from the line the data stands on and answers its header under
// "Заголовок". Lines "1" and "3" belong to different headers, so the answer has to follow the
// current record.
TEST_F(SyncExportTest, TheOwnerControllerOpensTheHeaderOnTheRecordsValues) {
  const TPair pair = AddHeaderAndLines(2);
  Ref<ILayer> lines = Opened(pair.Lines);
  Ref<IController> owner = Ucontrollersitf::CreateController(TGetLayerRecordParent::RegisteredName);
  auto ask = [&](const Ref<ILayer>& layer) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Описание", Variant(Ref<IInterface>(layer->GetDescription()))},
                              {"Слой", Variant(Ref<IInterface>(layer))}});
    owner->Perform(params);
    return params->Exists("Заголовок") ? params->Get_AsItf<ILayer>("Заголовок") : nullptr;
  };
  for (const auto& [line, number] : {std::pair{"1", "Д-1"}, {"3", "Д-2"}}) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(lines->GetData()->Locate("Строка", Variant(line)));
    Ref<ILayer> header = ask(lines);
    ASSERT_TRUE(header);
    EXPECT_EQ(LayerAliasOf(header), pair.Header);
    // The table holds two headers; exactly one record shows that the layer was opened for this
    // line's header only.
    ASSERT_EQ(header->GetData()->RecordCount(), 1);
    EXPECT_EQ(header->GetData()->FieldByName("Номер")->AsString(), number);
    // The header's number must also be in the context parameters of the opened layer, under
    // "$Layer." and the field's name.
    EXPECT_EQ(header->GetContextParams()->GetValue("$Layer.Номер").AsString(), number);
  }
  // The header itself has no owner.
  EXPECT_FALSE(ask(Opened(pair.Header)));
}

// The system fields depend on the kind of layer: a detail gets just ID and FUID, while the
// versioned layer of several budgets gets the full record list plus LayerVersion and BudgetRef.
// Names are appended without looking for duplicates, so "Код,ID" ends up with ID twice.
TEST_F(SyncExportTest, TheSystemFieldsOfADetailAndOfAVersionedLayerOfSeveralBudgets) {
  const TPair pair = AddHeaderAndLines(2);
  Ref<ILayer> header = Opened(pair.Header);
  ASSERT_TRUE(header->GetData()->Locate("ID", Variant(pair.First)));
  Ref<ILayer> detail = header->GetDetail("Строки", TDetailAccess::OwnObject);
  const std::string versionedAlias = alias_ + ".Версии";
  const int versionedID =
      Builder->AddLayer(versionedAlias, "Слой с версиями", "LayerData", 1000000, true);
  for (const char* name : {"ID", "LayerRef", "LayerVersion"})
    Builder->AddField(versionedID, FieldSpec(name, name, 1, 0));
  Builder->AddField(versionedID, FieldSpec("Код", "STRFIELD00", 3, 1));
  TSqlParams p;
  p.SetParam("id", versionedID);
  // Done by SQL on the stored description, and before CreateLayer, so that the layer object is
  // made from a description that already has the mark.
  Database->ExecQuery("update Layers set IsMultiBudget = 1 where ID = @id", p);
  Ref<ILayer> versioned = Manager->CreateLayer(Variant(versionedAlias));
  const std::string record =
      "ID,FacialAccCls,DocStateRef,AcceptDate,RejectDate,RejectCause,LockStatus,LockInfo,FUID,"
      "DateOpen,DateClose";
  struct TCase {
    const char* What;
    Ref<ILayer> Layer;
    int Mode;
    std::string Given, Expected;
  };
  const std::vector<TCase> cases = {
      {"a detail, empty list", detail, 0, "", "ID,FUID"},
      {"a detail after its fields", detail, 0, "Строка,Сумма", "Строка,Сумма,ID,FUID"},
      {"a detail with the key", detail, 1, "", "ID,FUID,NaturalKey"},
      {"versioned, several budgets", versioned, 0, "", record + ",LayerVersion,BudgetRef"},
      {"a name already listed comes again", versioned, 1, "Код,ID",
       "Код,ID," + record + ",LayerVersion,BudgetRef,NaturalKey"},
  };
  for (const TCase& c : cases) {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Слой", Variant(Ref<IInterface>(c.Layer))}, {"Поля", Variant(c.Given)}});
    TAppendSystemFieldsForExport(c.Mode).Perform(params);
    EXPECT_EQ(params->Get_AsString("Поля"), c.Expected) << c.What;
  }
}

// Needs no database. The text is cut at the first blank from the 300th character on, the blank is
// kept and "..." follows. If there is no such blank, the whole text stays and only "..." is added,
// as with 301 letters "a".
TEST(ExportControllersTest, TheErrorAlarmShortensLongLogsAtCharacters) {
  const std::string blank299 = std::string(299, 'x') + " ";
  std::string cyrillic = std::string(250, 'x');
  // Each of these letters takes two bytes in UTF-8: 250 + 49 make 299 characters but 348 bytes.
  // The blank that follows is character 300 and byte 349, which is the length the expected text is
  // cut to.
  for (int i = 0; i < 49; ++i) cyrillic += "ж";
  cyrillic += " хвост";
  struct TCase {
    const char* What;
    std::string Text;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"300 characters pass", std::string(300, 'a'), std::string(300, 'a')},
      {"301 with a blank at 300", blank299 + "z", blank299 + "..."},
      {"no blank after 300", std::string(301, 'a'), std::string(301, 'a') + "..."},
      // 299 characters, then the blank at 300: cut there although the text has more bytes.
      {"Cyrillic counted by characters", cyrillic, cyrillic.substr(0, 250 + 49 * 2 + 1) + "..."},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TExportImportErrorsAlarm::ShortenMessage(c.Text), c.Expected) << c.What;

  Ref<TExportImportErrorsAlarm> alarm = MakeRef<TExportImportErrorsAlarm>();
  // Neither of these two calls may throw: a message without a status raises no alarm, nor does a
  // status of false. Only a true status does, and the exception carries the shortened log after a
  // fixed heading.
  alarm->Perform(TParamValues::Create({{"СообщениеОбОшибке", Variant("x")}}));
  alarm->Perform(TParamValues::Create({{"Статус", Variant(false)}}));
  EXPECT_THAT(
      [&] {
        alarm->Perform(TParamValues::Create(
            {{"Статус", Variant(true)}, {"СообщениеОбОшибке", Variant(blank299 + "z")}}));
      },
      ::testing::ThrowsMessage<EBaseException>(::testing::StrEq(
          "Процесс выгрузки компонентов завершенн не полностью: \r\n" + blank299 + "...")));
}

// Each controller answers under "Результат" only when "ИмяПараметра" asks for its own parameter,
// compared without regard to case.
TEST(ExportControllersTest, ParameterAnswerersAnswerOnlyTheirName) {
  struct TCase {
    Ref<IController> Controller;
    const char* Asked;
    bool Answers;
  };
  Ref<IController> root(MakeRef<TGetExportRootElementName>());
  Ref<IController> options(MakeRef<TCreateByteValue>());
  const std::vector<TCase> cases = {
      {root, "ИмяКорневогоЭлемента", true},
      {root, "имякорневогоэлемента", true},
      {root, "Путь", false},
      {options, "ОпцииСлоя", true},
      {options, "Путь", false},
  };
  for (const TCase& c : cases) {
    // Both values are present in every case, so a missing "Результат" comes from the name asked
    // for and not from a missing value.
    Ref<IParamValues> params = TParamValues::Create({{"ИмяПараметра", Variant(c.Asked)},
                                                     {"ИмяКорневогоЭлемента", Variant("Компонент")},
                                                     {"ОпцииСлоя", Variant("33")}});
    c.Controller->Perform(params);
    EXPECT_EQ(params->Exists("Результат"), c.Answers) << c.Asked;
  }
}

}  // namespace
