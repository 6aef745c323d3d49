// The reference-book object over real layers of a test database: links, the reference-book
// layer from the host's entity manager, validation with its state, date and rights rules, the
// pending record and clear, linked values and the dereference of a whole data set.
#include <gtest/gtest.h>

#include "handbooks/LayerHandbookObject.h"
#include "handbooks/tests/HandbookTestSupport.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "workflow/UserAndGroupsManager.h"

namespace {

using namespace Uhandbooktest;

// Drives the reference-book object the way a host does: Validate types a code and asks for a
// verdict, and ConsumePending then carries out what the verdict left pending. The two steps stay
// apart so that a test can look at the object between them. PassParameter reaches the object from
// outside, through the host's event. The tests rely on the ten declared books, whose states, dates
// and rights differ by code.
class LayerHandbookObjectTest : public HandbookFixture {
 protected:
  //! Validates `code` typed into the host's new record.
  bool Validate(TLayerHandbookObject& book, TLayer& host, const Variant& code,
                std::string& message) {
    // The value goes into the field before the check, so a refused code stays in "Org" after the
    // call. The caller's message is passed straight on; a test that compares texts should start
    // with an empty one or expect it to be replaced.
    TField* org = host.GetData()->FieldByName("Org");
    org->SetValue(code);
    return book.ValidateFieldValue(*org, message);
  }
  //! Carries out the object's pending action as the forward direction does.
  static void ConsumePending(TLayerHandbookObject& book, TLayer& host) {
    // Asking for the parent value of the first link is what triggers the pending assignment or
    // clear. The text returned in `parent` is of no interest here; the effect is read from the
    // host's fields afterwards.
    std::string parent;
    book.GetParentValueByChild(*host.GetData(), *book.Links().front(), parent);
  }
  //! Connects a handler of "ПередачаПараметров" that puts `name` = 1 into the bag.
  static void PassParameter(TLayer& host, const std::string& name) {
    // The lambda copies `name` because it runs later, when the host raises the event and this call
    // has already returned. The value reaches the bag through the event's receiver, so nothing
    // changes at the moment of connecting.
    host.ConnectController(
        "ПередачаПараметров",
        Ref<IController>(MakeRef<TFunctionController>([name](const Ref<IParamValues>& params) {
          auto event =
              Supports<IAssignParamsEvent>(params->Get_Value("ОписаниеПередачи").AsInterface());
          Supports<IVariables>(event->Get_Receiver())->SetValue(name, Variant(1));
        })));
  }
};

// Builds the whole refusal text that the tests compare exactly. Absent(3) ends in "Код = 3". The
// same text serves for a missing code and for one hidden by state or rights, so the message does
// not tell these cases apart.
std::string Absent(int code) {
  return "В справочнике \"" + std::string(kBookCaption) +
         "\" отсутствует указанное значение: Код = " + std::to_string(code);
}

TEST_F(LayerHandbookObjectTest, LinksAndTheReferenceBookLayerComeThroughTheHost) {
  Ref<TLayer> host = HostWithNewRecord();
  Ref<TLayerHandbookObject> book = OrgObject(host);
  // Both sides must be pointers to ILayer: the cast converts the TLayer pointer to its interface
  // base before the addresses are compared.
  EXPECT_EQ(book->GetOwnerLayer().get(), static_cast<ILayer*>(host.get()));
  EXPECT_EQ(book->HandbookAlias(), kBookAlias);

  // The list keeps the order in which the links were added, the key link "Код" first and the value
  // link "Name" second. ConsumePending depends on this order, as it takes the front link.
  Ref<IList> links = book->GetHandbookFields();
  ASSERT_EQ(links->Size(), 2);
  auto link = [&](int i) { return Supports<IHandbookField>(links->Get(i)); };
  EXPECT_EQ(link(0)->GetHostFieldName(), "Org");
  EXPECT_EQ(link(0)->GetHandbookFieldName(), "Код");
  EXPECT_TRUE(link(0)->GetIsKey());
  EXPECT_EQ(link(1)->GetHostFieldName(), "OrgName");
  EXPECT_FALSE(link(1)->GetIsKey());
  EXPECT_FALSE(link(1)->GetIsOptional());

  // Opened once through the host's entity manager and kept; a reset opens it again.
  Ref<ILayer> layer = book->GetHandbookLayer();
  EXPECT_EQ(layer->GetDescription()->Alias(), kBookAlias);
  EXPECT_EQ(layer->GetData()->RecordCount(), 10);
  // A second request must give the very same layer, hence the comparison of pointers and not of
  // contents.
  EXPECT_EQ(book->GetHandbookLayer().get(), layer.get());
  book->ResetHandbookLayer();
  Ref<ILayer> again = book->GetHandbookLayer();
  // After a reset the contents are compared and not the pointer: what matters is that a usable
  // layer with the ten rows comes back, while `layer` still holds the earlier one.
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetData()->RecordCount(), 10);

  // Attaching to a host that lacks a link's field raises the data set's error.
  Ref<TLayerHandbookObject> wrong = MakeRef<TLayerHandbookObject>();
  // Built by hand, since OrgObject would give valid links. Adding the bad link raises nothing
  // here; the host field is looked up when the object is attached, and that is where the error
  // must appear.
  wrong->FieldName = "Org";
  wrong->AddFieldLink(*wrong->AddLink("Код", "НетТакого", lfTrigger), true);
  EXPECT_ANY_THROW(wrong->AttachToLayer(Ref<ILayer>(host), kBookAlias, Variant(false)));
}

TEST_F(LayerHandbookObjectTest, ValidationAppliesStatesDatesAndRights) {
  // The expired and early texts differ from Absent on purpose: a record outside its validity
  // window was found, and the user is told why it cannot be taken. Code 7 closes on the working
  // date, and code 8 opens after it.
  const std::string expired = "Указано значение из справочника \"" + std::string(kBookCaption) +
                              "\" с оконченным сроком действия: Код = 7";
  const std::string early = "Указано значение из справочника \"" + std::string(kBookCaption) +
                            "\", не вступившее в силу: Код = 8";
  // The codes cover the rules one by one, and a refusal's text shows which kind of rule stopped
  // it. Code 9 opens on the working date and passes, so the opening bound is inclusive; code 7
  // closes on that date and fails, so the closing bound is exclusive.
  struct {
    int Code;
    bool Valid;
    std::string Message;
  } cases[] = {
      {1, true, ""},           {2, true, ""},                     // stateless; accepted
      {3, false, Absent(3)},                                      // the user's right
      {4, false, Absent(4)},                                      // the group's right
      {5, false, Absent(5)},                                      // pending
      {6, false, Absent(6)},                                      // rejected
      {7, false, expired},     {8, false, early}, {9, true, ""},  // opened today
      {10, true, ""},  // accepted and rejected counts as accepted
      {42, false, Absent(42)},
  };
  // One host and one object serve the whole table, so an accepted code after a refused one, such
  // as 9 after 8, also shows that a refusal leaves nothing behind that blocks the next check.
  Ref<TLayer> host = HostWithNewRecord();
  Ref<TLayerHandbookObject> book = OrgObject(host);
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(Validate(*book, *host, Variant(c.Code), message), c.Valid) << c.Code;
    EXPECT_EQ(message, c.Message) << c.Code;
    if (c.Valid) {
      // Success must leave the record found as pending. Its code is compared with the typed one,
      // so a record left over from an earlier case would be noticed.
      ASSERT_TRUE(book->PendingRecord()) << c.Code;
      Variant code;
      book->PendingRecord()->GetFieldValue("Код", code);
      EXPECT_EQ(code.AsInteger(), c.Code);
    }
  }

  // The system property switches the validity window off.
  Uglobalvars::SystemProperties()->Set("Платформа.ОтключитьКонтрольПоДатеЗакрытия", "да");
  // The same object that refused 7 and 8 above now accepts them, so the property takes effect on
  // an object already attached and used.
  for (int code : {7, 8}) {
    std::string message;
    EXPECT_TRUE(Validate(*book, *host, Variant(code), message)) << message;
  }
}

TEST_F(LayerHandbookObjectTest, SwitchesFromTheParameterBagWidenTheStates) {
  Ref<TLayer> host = HostWithNewRecord();
  // This switch adds pending records to the choice and nothing more: 5 passes, while the rejected
  // 6 is still refused.
  PassParameter(*host, "ПоказыватьНеутвержденныеДокументыВСправочнике");
  Ref<TLayerHandbookObject> book = OrgObject(host);
  std::string message;
  EXPECT_TRUE(Validate(*book, *host, Variant(5), message)) << message;  // pending now passes
  EXPECT_FALSE(Validate(*book, *host, Variant(6), message));            // rejected still not
  // Mode 3 admits pending and accepted records and leaves out rejected ones, which agrees with the
  // two verdicts above.
  EXPECT_EQ(book->SelectionStateMode(), 3);

  // A fresh host is used because the first one keeps its handler, and the two switches must be
  // seen separately.
  Ref<TLayer> other = HostWithNewRecord();
  PassParameter(*other, "$Filter.ОтключитьФильтрациюСправочникаПоСостоянию");
  Ref<TLayerHandbookObject> all = OrgObject(other);
  // With the filter by state off, the pending 5 and the rejected 6 pass, and so does 7, which is
  // otherwise refused as expired. This switch therefore lifts the validity window too.
  for (int code : {5, 6, 7}) EXPECT_TRUE(Validate(*all, *other, Variant(code), message)) << code;
}

TEST_F(LayerHandbookObjectTest, InHeaderModeTheHeaderGivesTheContextAndPendingRecordsPass) {
  // The value 7 is a marker: finding it in the bag later proves that the bag came from the
  // header's context.
  Ref<IVariables> headerContext = Ref<IVariables>(MakeRef<TVariables>());
  headerContext->SetValue("$Layer.Шапка", Variant(std::string("7")));
  // Declared before the host, so it is destroyed after it. The handler below refers to this
  // variable by reference and must not outlive it.
  Ref<TLayer> header = OpenLayer(kBookAlias, headerContext);
  Ref<TLayer> host = HostWithNewRecord();
  host->ConnectController(
      "ПолучитьСлойЗаголовка",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
        // The header is handed over as a plain interface inside a Variant, so it is first
        // converted to ILayer and then to IInterface.
        params->Set_Value("Заголовок", Variant(Ref<IInterface>(Ref<ILayer>(header))));
      })));
  // A decoy: in header mode the host's parameter event must not reach the bag, so this name has to
  // be missing there.
  PassParameter(*host, "НеДолжноПопасть");
  // The links repeat those of OrgObject, but the object is attached by hand because header mode is
  // chosen by the last argument of AttachToLayer, which OrgObject does not offer.
  Ref<TLayerHandbookObject> book = MakeRef<TLayerHandbookObject>();
  book->FieldName = "Org";
  book->AddFieldLink(*book->AddLink("Код", "Org", lfTrigger), true);
  book->AddFieldLink(*book->AddLink("Name", "OrgName", 0), false);
  book->AttachToLayer(Ref<ILayer>(host), kBookAlias, Variant(true));
  EXPECT_TRUE(book->HeaderMode());

  // The bag is the header's context, and nothing the host's handlers would pass.
  Ref<IVariables> bag = book->BuildParamBag();
  EXPECT_EQ(bag->GetValue("$Layer.Шапка").AsString(), "7");
  EXPECT_FALSE(bag->Exists("НеДолжноПопасть"));
  // Every row of the reference book, the position kept; pending records are selectable.
  Ref<ILayer> layer = book->GetHandbookLayer();
  // Moving to the last row first makes the later check meaningful: a walk over the records that
  // failed to return would leave another code current.
  layer->GetData()->Last();
  const int last = layer->GetData()->FieldByName("Код")->AsInteger();
  EXPECT_EQ(book->GetRecords()->Size(), layer->GetData()->RecordCount());
  EXPECT_EQ(layer->GetData()->FieldByName("Код")->AsInteger(), last);
  // Here mode 3 comes from header mode itself; no switch was put into a bag as in the test of the
  // switches.
  EXPECT_EQ(book->SelectionStateMode(), 3);
  std::string message;
  EXPECT_TRUE(Validate(*book, *host, Variant(5), message)) << message;
  EXPECT_FALSE(Validate(*book, *host, Variant(6), message));
}

TEST_F(LayerHandbookObjectTest, TheDateFilterNamesTheWorkingDate) {
  Ref<TLayer> host = HostWithNewRecord();
  Ref<TLayerHandbookObject> book = OrgObject(host);
  // The working date is compared as text in the form yyyymmdd, the same text that stands between
  // the quotes of the filter.
  const std::string today = std::to_string(Today());
  EXPECT_EQ(book->WorkingDate(), today);  // the host keeps no versions
  // A missing bound does not restrict. With both dates set, a record passes from its opening day
  // up to, but not including, its closing day: closing today fails "DateClose > today".
  EXPECT_EQ(book->GetDateFilter(), "(((DateOpen is null) or (DateOpen <= '" + today +
                                       "')))and(((DateClose is null) or (DateClose > '" + today +
                                       "')))");
  // An empty side is dropped without brackets, so callers can join optional parts without testing
  // them. Two non-empty sides are bracketed, which keeps an "or" inside one part from mixing with
  // the joining operator.
  EXPECT_EQ(Uhandbooks::JoinFilters("", "B"), "B");
  EXPECT_EQ(Uhandbooks::JoinFilters("A", ""), "A");
  EXPECT_EQ(Uhandbooks::JoinFilters("A", "B", "or"), "(A)or(B)");
  // An inner quote is doubled and the whole is wrapped in quotes: a"b becomes "a""b".
  EXPECT_EQ(Uhandbooks::QuotedValue("a\"b"), "\"a\"\"b\"");
}

TEST_F(LayerHandbookObjectTest, TheRightsFilterJoinsUserAndGroupRows) {
  Ref<TLayer> host = HostWithNewRecord();
  Ref<TLayerHandbookObject> book = OrgObject(host);
  // A code must satisfy both parts, so rows of the user and of the group add up their
  // restrictions: 3 fails the first part, 4 fails the second, and 5 passes both and is left to the
  // state rules.
  EXPECT_EQ(book->GetFilterByRights(), "(Код<>3)and(not(Код=4))");

  ActAs("petrov");  // no groups and no row of his own that restricts the choice
  // A new object is made after the change of user, so the result cannot depend on anything the
  // first object worked out for the previous one.
  Ref<TLayerHandbookObject> free = OrgObject(host);
  EXPECT_EQ(free->GetFilterByRights(), "");
  std::string message;
  // Code 3 was closed by the other user's own row. Passing here shows that an empty rights filter
  // means no restriction, not an empty choice.
  EXPECT_TRUE(Validate(*free, *host, Variant(3), message)) << message;
}

TEST_F(LayerHandbookObjectTest, WithoutTheUsersServiceValidationRaisesInsteadOfDroppingRights) {
  Ref<TLayer> host = HostWithNewRecord();
  // The object is attached while the service is still registered, so the error below belongs to
  // the validation itself.
  Ref<TLayerHandbookObject> book = OrgObject(host);
  auto root = Uglobalvars::ObjectFactory();
  // This reference keeps the service alive while it is out of the factory and is what gets
  // registered again below.
  Ref<IInterface> users = root->GetSingleton(Uusers::kUserAndGroupsManagerName);
  // Stops before the factory is touched: without the service in hand there would be nothing to put
  // back.
  ASSERT_TRUE(users);
  root->UnregisterClass(Uusers::kUserAndGroupsManagerName);
  std::string raised;
  std::string message;
  // If nothing is raised, `raised` stays empty, the search in it finds nothing, and the
  // expectation below fails. A silent pass of code 3 is therefore caught.
  try {
    Validate(*book, *host, Variant(3), message);
  } catch (const EBaseException& e) {
    raised = e.what();
  }
  // Registered again before the results are judged, as the factory is global and the check that
  // follows needs the service.
  root->RegisterSingleton(Uusers::kUserAndGroupsManagerName, users);
  EXPECT_NE(raised.find("Менеджер пользователей и групп не зарегистрирован в фабрике как сервис"),
            std::string::npos)
      << raised;
  // With the service back the check works, and code 3 stays refused.
  EXPECT_FALSE(Validate(*book, *host, Variant(3), message));
  EXPECT_EQ(message, Absent(3));
}

TEST_F(LayerHandbookObjectTest, TheRecordFoundIsAssignedAndAnEmptyValueClearsTheLinks) {
  Ref<TLayer> host = HostWithNewRecord();
  // Needed for code 5 in the table: without the switch a pending record is refused, and the
  // assertion on Validate would end the test.
  PassParameter(*host, "ПоказыватьНеутвержденныеДокументыВСправочнике");
  Ref<TLayerHandbookObject> book = OrgObject(host);
  TStaticSet& data = *host->GetData();
  // Filled by the handler below and compared after the pending action is carried out, so it tells
  // which record the event was raised for.
  int chosen = 0;
  host->ConnectController(
      "ВыборЗаписиИзСправочника",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
        auto layer = Supports<ILayer>(params->Get_Value("СлойСправочника").AsInterface());
        EXPECT_EQ(params->Get_Value("ИмяГлавногоПоля").AsString(), "Org");
        // The code is read from the current row of the reference-book layer, so that layer must
        // stand on the chosen record while the event is being handled.
        chosen = layer->GetData()->FieldByName("Код")->AsInteger();
      })));
  // Code 5 stands between two codes with state 0, so both changes of "Org$State" are seen, 0 to 1
  // and 1 back to 0. The last case leaves "Книга 1" in OrgName for the part about clearing.
  struct {
    int Code;
    const char* Name;
    int State;
  } cases[] = {{2, "Книга 2", 0}, {5, "Книга 5", 1}, {1, "Книга 1", 0}};
  for (const auto& c : cases) {
    std::string message;
    ASSERT_TRUE(Validate(*book, *host, Variant(c.Code), message)) << message;
    ConsumePending(*book, *host);
    // The pending record is used up by the assignment; left in place, it would be assigned again
    // at the next request.
    EXPECT_FALSE(book->PendingRecord());
    EXPECT_EQ(data.FieldByName("OrgName")->AsString(), c.Name);
    EXPECT_EQ(data.FieldByName("Org$State")->AsInteger(), c.State);
    EXPECT_EQ(chosen, c.Code);
  }
  // The position of the reference book is given back after the event.
  // A null value passes and, at the next request, empties the other links.
  std::string message;
  EXPECT_TRUE(Validate(*book, *host, Variant::Null(), message));
  EXPECT_TRUE(book->PendingClear());
  // Validation itself changes no linked field: the old name is still there until the pending clear
  // is carried out.
  EXPECT_EQ(data.FieldByName("OrgName")->AsString(), "Книга 1");
  ConsumePending(*book, *host);
  EXPECT_FALSE(book->PendingClear());
  EXPECT_TRUE(data.FieldByName("OrgName")->IsNull());
}

TEST_F(LayerHandbookObjectTest, ALinkIsAnsweredFromTheRecordOfTheHostRecord) {
  Ref<TLayer> host = HostWithNewRecord();
  Ref<TLayerHandbookObject> book = OrgObject(host);
  TStaticSet& data = *host->GetData();
  // Answering a link is a lookup, not a choice, so the rules of selection do not apply: the
  // rejected 6 gives its name, although Validate refuses it.
  struct {
    Variant Code;
    bool Found;
    std::string Name;
  } cases[] = {{Variant(2), true, "Книга 2"},
               {Variant(6), true, "Книга 6"},  // any state: the record exists
               {Variant(42), false, ""},
               {Variant::Null(), false, ""}};
  for (const auto& c : cases) {
    data.FieldByName("Org")->SetValue(c.Code);
    // Starts as true, so a result of false must have been written by the call.
    bool found = true;
    std::string value;
    book->GetLinkedValue("Name", "", data, found, value);
    EXPECT_EQ(found, c.Found) << c.Code.AsString();
    EXPECT_EQ(value, c.Name) << c.Code.AsString();
    EXPECT_FALSE(book->Disabled);
    // Unlike the call above, this one is expected to move the reference-book layer: the name is
    // then read from its current row. For 42 and null there is no record to stand on and the
    // answer is false.
    EXPECT_EQ(book->LocateLinkedRecord(false), c.Found) << c.Code.AsString();
    if (c.Found) {
      EXPECT_EQ(book->GetHandbookLayer()->GetData()->FieldByName("Name")->AsString(), c.Name);
    }
  }
  bool found = true;
  std::string value;
  // A name that no link carries ends in found = false and not in an exception.
  book->GetLinkedValue("НеСвязь", "", data, found, value);
  EXPECT_FALSE(found);
}

TEST_F(LayerHandbookObjectTest, TheDereferenceMergesNamesAndStatesIntoRowsWithKeys) {
  Ref<TLayer> host = OpenLayer(kHostAlias);
  TStaticSet& data = *host->GetData();
  // Rows in all the states that the merge tells apart, plus one with a null key, which has nothing
  // to look up.
  for (Variant code :
       {Variant(1), Variant(5), Variant(6), Variant(7), Variant(8), Variant::Null()}) {
    data.Append();
    data.FieldByName("Org")->SetValue(code);
    // The old text marks rows the merge has not written, and it is also what the filter below
    // selects by.
    data.FieldByName("OrgName")->SetAsString("старое");
    data.Post();
  }
  data.Append();  // a row with a key that the layer's filter hides: left as it is
  data.FieldByName("Org")->SetValue(Variant(2));
  data.FieldByName("OrgName")->SetAsString("скрытое");
  data.Post();
  // The filter tests the very column the merge rewrites: once row 1 reads "Книга 1", it no longer
  // fits. All five visible rows with keys must still be filled, so the merge may not lose rows as
  // they drop out of the view.
  data.SetFilter("OrgName = 'старое'");
  data.SetFiltered(true);
  Ref<TLayerHandbookObject> book = OrgObject(host);
  // The text first names the host's key fields and then pairs each host field with its
  // reference-book field, key links included.
  EXPECT_EQ(book->GetDereferenceSpec(), "keys=Org;Org=Код;OrgName=Name;");
  book->RefreshDataSet(data);

  EXPECT_EQ(data.Filter(), "OrgName = 'старое'");
  EXPECT_TRUE(data.Filtered());
  EXPECT_FALSE(host->GetCaseSensitive());  // the locale comparison was for the merge only
  // Filtering goes off so that the walk also meets the merged rows and the hidden one.
  data.SetFiltered(false);
  // States here: 0 usable, 1 pending, 2 rejected, 4 outside the validity window. Null means that
  // the row was not touched: the sixth row has no key and the seventh was hidden. The order is
  // that of appending.
  struct {
    const char* Name;
    Variant State;
  } expected[] = {{"Книга 1", Variant(0)},     {"Книга 5", Variant(1)},     {"Книга 6", Variant(2)},
                  {"Книга 7", Variant(4)},  // closing on the working date: expired
                  {"Книга 8", Variant(4)},  // opening later
                  {"старое", Variant::Null()}, {"скрытое", Variant::Null()}};
  int row = 0;
  for (data.First(); !data.Eof(); data.Next(), ++row) {
    EXPECT_EQ(data.FieldByName("OrgName")->AsString(), expected[row].Name) << row;
    // Null is compared on its own before any number is read, so an untouched state cannot be
    // mistaken for 0.
    EXPECT_EQ(data.FieldByName("Org$State")->Value().IsNull(), expected[row].State.IsNull()) << row;
    if (!expected[row].State.IsNull()) {
      EXPECT_EQ(data.FieldByName("Org$State")->AsInteger(), expected[row].State.AsInteger()) << row;
    }
  }
  EXPECT_EQ(row, 7);

  // Only key links: nothing to dereference, unless the field asks for it.
  Ref<TLayerHandbookObject> keyOnly = MakeRef<TLayerHandbookObject>();
  // A key link repeats the value the host already holds, so by default a merge would bring nothing
  // new and the text is empty. With the setting on, the key pair alone makes up the text.
  keyOnly->FieldName = "Org";
  keyOnly->AddFieldLink(*keyOnly->AddLink("Код", "Org", lfTrigger), true);
  keyOnly->AttachToLayer(Ref<ILayer>(host), kBookAlias, Variant(false));
  EXPECT_EQ(keyOnly->GetDereferenceSpec(), "");
  keyOnly->SetSingleLinkDereference(true);
  EXPECT_EQ(keyOnly->GetDereferenceSpec(), "keys=Org;Org=Код;");
}

TEST_F(LayerHandbookObjectTest, TheStateColumnAndValidationShareOneWindowOnTheWorkingDate) {
  const std::string early = "Указано значение из справочника \"" + std::string(kBookCaption) +
                            "\", не вступившее в силу: Код = 8";
  const std::string expired = "Указано значение из справочника \"" + std::string(kBookCaption) +
                              "\" с оконченным сроком действия: Код = 7";
  // One table feeds both halves of the test: an empty message stands for a valid code, and State
  // is what the merge must write for the same record. A change to one window without the other
  // breaks one half.
  struct {
    int Code;
    std::string Message;  // empty: valid
    int State;
  } cases[] = {
      {1, "", 0},       // no bounds
      {9, "", 0},       // opens on the working date
      {7, expired, 4},  // closes on the working date
      {8, early, 4},    // opens later
  };
  // A separate host for validation, because the merge below needs posted rows and not one record
  // being inserted.
  Ref<TLayer> validated = HostWithNewRecord();
  Ref<TLayerHandbookObject> book = OrgObject(validated);
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(Validate(*book, *validated, Variant(c.Code), message), c.Message.empty()) << c.Code;
    EXPECT_EQ(message, c.Message) << c.Code;
  }

  Ref<TLayer> host = OpenLayer(kHostAlias);
  TStaticSet& data = *host->GetData();
  // Rows are appended in the order of the table, which lets the walk below use the row number as
  // the index of the case.
  for (const auto& c : cases) {
    data.Append();
    data.FieldByName("Org")->SetValue(Variant(c.Code));
    data.Post();
  }
  OrgObject(host)->RefreshDataSet(data);
  int row = 0;
  for (data.First(); !data.Eof(); data.Next(), ++row) {
    // Stops the test before `cases` is read beyond its four entries, should the set hold more rows
    // than were appended.
    ASSERT_LT(row, 4);
    EXPECT_EQ(data.FieldByName("Org")->AsInteger(), cases[row].Code);
    EXPECT_EQ(data.FieldByName("Org$State")->AsInteger(), cases[row].State) << cases[row].Code;
  }
  EXPECT_EQ(row, 4);
}

TEST_F(LayerHandbookObjectTest, TheLinkTextGivesParametersAndOptionalLinks) {
  Ref<TLayer> host = HostWithNewRecord();
  Ref<TLayerHandbookObject> book = OrgObject(host);
  // The left side names a reference-book field or parameter, the right side a host field or a
  // constant. Both ";" and "," separate pairs. Here Тип, Номер and Код2 become constants without
  // their quotes, and Region and Kind become links; an empty right side, a repeated left name and
  // a right side that is no host field add nothing.
  book->SetFieldLinks(
      "Регион=Region; Тип='7';Номер=12,Код2=\"abc\";Пусто=;Регион=Kind;Нет=НетПоля;A = B;"
      "Вид=Kind");
  Ref<IVariables> own = book->OwnParams();
  EXPECT_EQ(own->Count(), 3);
  EXPECT_EQ(own->GetValue("$Layer.Тип").AsString(), "7");
  EXPECT_EQ(own->GetValue("$Layer.Номер").AsString(), "12");
  EXPECT_EQ(own->GetValue("$Layer.Код2").AsString(), "abc");
  Ref<THandbookFieldsInfo> fields = book->FieldsInfo();
  // Two links from OrgObject and two optional ones from the text, 2 + 2 = 4.
  ASSERT_EQ(fields->Count(), 4);
  Ref<THandbookField> region = fields->FindByLayerField("Region");
  ASSERT_TRUE(region);
  EXPECT_EQ(region->GetHandbookFieldName(), "Регион");
  EXPECT_TRUE(region->GetIsOptional());
  EXPECT_TRUE(region->GetIsKey());  // role 2
  Ref<THandbookField> kind = fields->FindByLayerField("Kind");
  ASSERT_TRUE(kind);
  // The repeated pair was dropped whole, so it did not occupy the host field Kind, and the later
  // pair could take it.
  EXPECT_EQ(kind->GetHandbookFieldName(), "Вид");  // "Регион=Kind" repeated the first value
  EXPECT_FALSE(kind->GetIsKey());                  // role 5

  // A second text replaces the optional links and the constants.
  book->SetFieldLinks("Регион=Region");
  // The constants of the first text are gone, and the links are the two permanent ones plus
  // Region, 2 + 1 = 3. Links added in code survive a new text.
  EXPECT_EQ(book->OwnParams()->Count(), 0);
  EXPECT_EQ(book->FieldsInfo()->Count(), 3);
}

TEST_F(LayerHandbookObjectTest, TheParameterBagCarriesConstantsAndRestrictionsOfOptionalLinks) {
  Ref<IVariables> context = Ref<IVariables>(MakeRef<TVariables>());
  // The value and its restriction are put into the context before the layer is opened with it; the
  // host's names are used here and the reference book's names are expected in the bag.
  context->SetValue("$Layer.Region", Variant(std::string("Юг")));
  context->SetValue("$Layer.Region.Ограничение", Variant(std::string("=")));
  Ref<TLayer> host = OpenLayer(kHostAlias, context);
  host->GetData()->Append();
  Ref<TLayerHandbookObject> book = OrgObject(host);
  book->SetFieldLinks("Регион=Region;Тип=7");
  Ref<IVariables> bag = book->BuildParamBag();
  // The optional link translates the name: "$Layer.Region" arrives as "$Layer.Регион", and the
  // suffix of the restriction moves with it. The reference-book layer would not know the host's
  // name, so that one must be missing from the bag.
  EXPECT_EQ(bag->GetValue("$Layer.Регион").AsString(), "Юг");
  EXPECT_EQ(bag->GetValue("$Layer.Регион.Ограничение").AsString(), "=");
  EXPECT_EQ(bag->GetValue("$Layer.Тип").AsString(), "7");
  EXPECT_FALSE(bag->Exists("$Layer.Region"));
}

TEST_F(LayerHandbookObjectTest, AnOptionalLinkNarrowsValidationAndNamesItsContext) {
  Ref<TLayer> host = HostWithNewRecord();
  Ref<TLayerHandbookObject> book = OrgObject(host);
  book->SetFieldLinks("Регион=Region");
  TStaticSet& data = *host->GetData();
  // Set before validating, since the optional link reads its value from the host's current record.
  data.FieldByName("Region")->SetAsString("Юг");
  std::string message;
  EXPECT_TRUE(Validate(*book, *host, Variant(2), message)) << message;
  EXPECT_FALSE(Validate(*book, *host, Variant(1), message));
  // The refusal adds the optional value under the reference book's field name. Code 1 exists and
  // passes without the region, so the user needs this line to see why it was not found.
  EXPECT_EQ(message, Absent(1) + "\r\n[Контекст] Регион: Юг");
  data.FieldByName("Region")->Clear();  // a null optional value is not tested
  EXPECT_TRUE(Validate(*book, *host, Variant(1), message)) << message;
}

}  // namespace
