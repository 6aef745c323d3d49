// Files attached to documents over the started system: attach, read back, reject and detach under
// the rights asked at the write; the attach check of the viewer; the rights of a document without
// a workflow and in a state without jumps; and the copying of files with their signatures into
// another document, the main and the signature database committing together or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/crypto/Digest.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/AttachedFiles.h"
#include "workflow/RightSystemInfoManager.h"
#include "workflow/StateWorkflow.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/tests/DemoDatabase.h"

namespace {

using Uattachedfiles::TFileRights;

constexpr const char* kDocumentLayer = "Демо.Бюджет.Расходы";

//! The host's connection credentials, as the quillon host offers them.
class THostConnection : public TInterfacedObject, public IDataBaseConnect, public IDBConnectInfo {
 public:
  std::string GetLogin() override { return "SYSDBA"; }
  std::string GetUserName() override {
    const char* user = std::getenv("ISC_USER");
    // An unset and an empty ISC_USER are treated alike: both fall back to SYSDBA.
    return user && *user ? user : "SYSDBA";
  }
  std::string GetPassword() override { return Ufbclient::EnvironmentPassword(); }
};

//! A service of the root factory withdrawn for a scope, given back at its end.
class TServiceWithdrawn {
 public:
  // The instance is fetched before its name is unregistered, so that the destructor can register
  // the very same object again. The lookup uses the member name_, not the parameter, which has
  // been moved from by then.
  explicit TServiceWithdrawn(std::string name)
      : name_(std::move(name)), service_(Uglobalvars::ObjectFactory()->GetSingleton(name_)) {
    Uglobalvars::ObjectFactory()->UnregisterClass(name_);
  }
  // Running in the destructor gives the service back even when the scope is left by an exception,
  // so later tests find it registered.
  ~TServiceWithdrawn() { Uglobalvars::ObjectFactory()->RegisterSingleton(name_, service_, true); }
  // Copying is ruled out because each copy would register the service again at its own end,
  // possibly while another guard still withholds it.
  TServiceWithdrawn(const TServiceWithdrawn&) = delete;
  TServiceWithdrawn& operator=(const TServiceWithdrawn&) = delete;

 private:
  // Must stay declared before service_: members are initialised in declaration order, and the
  // lookup for service_ reads name_.
  std::string name_;
  Ref<IInterface> service_;
};

// Created on the first call and then shared by the process, so a test that does not ask for
// signatures does not pay for this second database.
TTestDatabase& SignatureDatabase() {
  static TTestDatabase database(TTestDatabase::TKind::Signatures);
  return database;
}

class AttachedFilesTest : public TFaultyDatabaseFixture {
 protected:
  void SetUp() override {
    // The demo content is requested before the base fixture's set-up, so whatever that set-up
    // reads can already include it.
    Uworkflowtests::WriteDemoOnce();
    TFaultyDatabaseFixture::SetUp();
  }
  // Serves two purposes: the writes take it uncalled, as the function they ask for rights, and
  // comparisons call it for the expected value.
  static TFileRights All() { return {true, true, true}; }
  // Counts the link rows in the main database itself rather than through the attached-files
  // functions, so a half-finished copy would show even if those functions did not list it.
  int LinksOf(int64_t document) {
    TSqlParams params;
    params.SetParam("D", Variant(document));
    return Db()
        ->OpenQuery("select count(*) from LinkRecords where ParentID = ~D", params)
        ->Fields(0)
        ->AsInteger();
  }
  int DocumentLayerId() {
    TSqlParams alias;
    alias.SetParam("A", Variant(std::string(kDocumentLayer)));
    return Db()->OpenQuery("select ID from Layers where Alias = ~A", alias)->Fields(0)->AsInteger();
  }
  //! The code of a state of the demo workflow.
  static int StateCode(const Ref<IStateWorkflow>& workflow, const std::string& name) {
    for (int i = 0; i < workflow->GetStates()->Size(); ++i) {
      Ref<IState> state = Supports<IState>(workflow->GetStates()->Get(i));
      if (state->GetName() == name) return state->GetCode();
    }
    // No state of that name. No real code is expected to be negative, which is what the check of
    // the approved state's code relies on.
    return -1;
  }
  // Tests add their rows through Builder first and open the layer afterwards, so that Locate can
  // find them.
  Ref<ILayer> OpenDocuments() {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string(kDocumentLayer)));
    dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
    return layer;
  }
  // Gives ids that no earlier call in this process returned: 9000001, then 9000002 and so on. Each
  // test thus starts from a document without files. No document row is written for these ids; the
  // file links carry just the number.
  static int64_t NextDocument() {
    static int64_t document = 9000000;
    return ++document;
  }
};

TEST_F(AttachedFilesTest, AttachedFilesAreReadBackRejectedAndDetachedUnderTheRightsOfTheWrite) {
  const int64_t document = NextDocument();
  std::string bytes(3 * 1024 * 1024, '\0');
  // The pattern runs 0, 131, 11, 142 and repeats after 251 bytes. As 251 is prime and does not
  // divide a power of two, neighbouring blocks of such a size differ, and a lost, repeated or
  // swapped block would break the comparison of the contents.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  // The returned id names the link between document and file. The stored content has an id of its
  // own, PacketId, which is what reading takes; rejecting and detaching take the link.
  const int64_t link = Uattachedfiles::Attach(*Db(), document, "report.pdf", bytes, All);
  std::vector<Uattachedfiles::TAttachedFile> files = Uattachedfiles::Files(*Db(), document);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].LinkId, link);
  EXPECT_EQ(files[0].Name, "report.pdf");
  EXPECT_EQ(files[0].Size, static_cast<int64_t>(bytes.size()));
  EXPECT_FALSE(files[0].Rejected);
  EXPECT_FALSE(files[0].Date.empty());
  EXPECT_EQ(Uattachedfiles::Content(*Db(), files[0].PacketId), bytes);
  EXPECT_TRUE(Uattachedfiles::HasFiles(*Db(), document));

  // A right taken away after the viewer opened: the write is refused and nothing changes.
  auto none = [] { return TFileRights{}; };
  struct TRefusal {
    std::function<void()> Write;
    const char* Text;
  };
  // Rights reach each write as a function to be asked at that moment. The first three cases use
  // one that grants nothing; the last passes no function at all and must be refused with the same
  // text as a denied attach.
  const std::vector<TRefusal> refusals = {
      {[&] { Uattachedfiles::Attach(*Db(), document, "second.txt", "x", none); },
       Uattachedfiles::kNoAttachRight},
      {[&] { Uattachedfiles::Reject(*Db(), document, link, none); },
       Uattachedfiles::kNoRejectRight},
      {[&] { Uattachedfiles::Detach(*Db(), document, link, none); },
       Uattachedfiles::kNoDetachRight},
      {[&] { Uattachedfiles::Attach(*Db(), document, "second.txt", "x", nullptr); },
       Uattachedfiles::kNoAttachRight},
  };
  for (const TRefusal& refusal : refusals) {
    try {
      refusal.Write();
      // Records the failure without leaving the loop body, so the state of the file is still
      // checked below.
      ADD_FAILURE() << "no refusal: " << refusal.Text;
    } catch (const std::exception& e) {
      // Searches for the text instead of comparing the whole message, which may carry more around
      // it.
      EXPECT_NE(std::string(e.what()).find(refusal.Text), std::string::npos) << e.what();
    }
    ASSERT_EQ(Uattachedfiles::Files(*Db(), document).size(), 1u);
    EXPECT_FALSE(Uattachedfiles::Files(*Db(), document)[0].Rejected);
  }
  // A link of another document is not this document's to change.
  EXPECT_ANY_THROW(Uattachedfiles::Detach(*Db(), NextDocument(), link, All));

  // The viewer's rows say in words whether a file is rejected.
  auto shownRejected = [&] {
    // Reads the rows anew on each call, because the same lambda is used before and after the
    // rejection. Column 4 is the rejected flag; its caption is returned along with its text so
    // that a shifted column is noticed.
    Ref<TStaticSet> rows = Uattachedfiles::FilesSet(*Db(), document);
    rows->First();
    return std::make_pair(rows->Fields(4)->DisplayLabel(), rows->Fields(4)->DisplayText());
  };
  EXPECT_EQ(shownRejected(), std::make_pair(std::string("Отклонён"), std::string("нет")));
  // Rejecting keeps the file listed and changes its flag; the detach that follows is what removes
  // it.
  Uattachedfiles::Reject(*Db(), document, link, All);
  EXPECT_TRUE(Uattachedfiles::Files(*Db(), document)[0].Rejected);
  EXPECT_EQ(shownRejected(), std::make_pair(std::string("Отклонён"), std::string("да")));
  Uattachedfiles::Detach(*Db(), document, link, All);
  EXPECT_TRUE(Uattachedfiles::Files(*Db(), document).empty());
  EXPECT_FALSE(Uattachedfiles::HasFiles(*Db(), document));
  // Detaching must delete the stored content as well as the link. The packet id comes from the
  // list read at the start, since the document no longer lists the file.
  TSqlParams packet;
  packet.SetParam("P", Variant(files[0].PacketId));
  EXPECT_EQ(Db()->OpenQuery("select count(*) from DataPacket where ID = ~P", packet)
                ->Fields(0)
                ->AsInteger(),
            0);
}

// Files go into the database and back out in segments: the stored size and SHA-256 are those of
// the file for sizes around the 32 KB segment (empty, one byte, one segment, a byte more, two
// segments and a byte), and the file saved back is the file attached.
TEST_F(AttachedFilesTest, FilesStreamInAndOutWithTheirSizeAndDigest) {
  const std::string folder = ::testing::TempDir() + "/attached-stream";
  std::filesystem::create_directories(folder);
  // Known digests check the digest itself; the others are checked against it.
  const std::map<std::string, std::string> known = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"a", "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"}};
  for (const size_t size : {size_t{0}, size_t{1}, size_t{32768}, size_t{32769}, size_t{65537}}) {
    std::string bytes(size, 'a');
    // Starts at 1 so that the first byte stays 'a'. The one-byte file is therefore exactly "a"
    // and, like the empty one, has an entry in the table of known digests.
    for (size_t i = 1; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    const std::string source = folder + "/in-" + std::to_string(size);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // AttachFile opens the file.
    std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    const int64_t document = NextDocument();
    // Starts at -1, so an output that was never written is told apart even from the correct 0 of
    // the empty file.
    int64_t attached = -1;
    Uattachedfiles::AttachFile(*Db(), document, "file.bin", source, All, &attached);
    EXPECT_EQ(attached, static_cast<int64_t>(size));
    const std::vector<Uattachedfiles::TAttachedFile> files = Uattachedfiles::Files(*Db(), document);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Size, static_cast<int64_t>(size));
    TSqlParams packet;
    packet.SetParam("P", Variant(files[0].PacketId));
    // Trimmed because a fixed-width column would return the digest padded with spaces.
    const std::string digest =
        Text::Trim(Db()->OpenQuery("select BinaryDataHash from DataPacket where ID = ~P", packet)
                       ->Fields(0)
                       ->AsString());
    Ucrypto::TSha256 expected;
    expected.Update(bytes);
    EXPECT_EQ(digest, expected.HexDigest()) << size;
    // Applies to sizes 0 and 1. It ties the stored digest to a constant, so a mistake in TSha256
    // cannot hide by appearing on both sides of the comparison above.
    if (auto it = known.find(bytes); it != known.end()) EXPECT_EQ(digest, it->second);
    const std::string saved = folder + "/out-" + std::to_string(size);
    EXPECT_EQ(Uattachedfiles::SaveContent(*Db(), files[0].PacketId, saved),
              static_cast<int64_t>(size));
    std::ifstream in(saved, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << size;
  }
}

// A byte changed in the stored file by SQL is reported on reading, and nothing is saved; a row
// kept before files had digests reads as it is and gets its size and digest then.
TEST_F(AttachedFilesTest, ContentChangedOutsideIsReportedAndARowWithoutDigestGetsOne) {
  const std::string folder = ::testing::TempDir() + "/attached-changed";
  std::filesystem::create_directories(folder);
  const int64_t document = NextDocument();
  const std::string bytes(100000, 'x');
  Uattachedfiles::Attach(*Db(), document, "kept.txt", bytes, All);
  const int64_t packetId = Uattachedfiles::Files(*Db(), document)[0].PacketId;
  TSqlParams packet;
  packet.SetParam("P", Variant(packetId));
  std::string changed = bytes;
  // One byte changes and the length stays 100000, so the size cannot give the change away and the
  // digest has to. Offset 50000 lies in the second 32 KB segment (32768 to 65535), past the first
  // one read.
  changed[50000] = 'y';
  packet.SetParam("DATA", Variant(changed));
  Db()->ExecQuery("update DataPacket set BinaryDocData = ~DATA where ID = ~P", packet);
  const std::string saved = folder + "/kept.txt";
  // Both ways of reading must refuse: into memory and into a file.
  for (const std::function<void()>& read : std::vector<std::function<void()>>{
           [&] { Uattachedfiles::Content(*Db(), packetId); },
           [&] { Uattachedfiles::SaveContent(*Db(), packetId, saved); }}) {
    try {
      read();
      ADD_FAILURE() << "a changed file was read";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(Uattachedfiles::kContentChanged), std::string::npos)
          << e.what();
    }
  }
  // Neither the target nor a partial file beside it may remain once the save has been refused.
  EXPECT_FALSE(std::filesystem::exists(saved));
  EXPECT_FALSE(std::filesystem::exists(saved + ".part"));

  // As a row written before digests were kept: no digest, a stale size.
  Db()->ExecQuery("update DataPacket set BinaryDataHash = null, BinaryDataSize = 7 where ID = ~P",
                  packet);
  // With no digest to compare, the content is returned as stored, which is the altered text and
  // not the one first attached.
  EXPECT_EQ(Uattachedfiles::Content(*Db(), packetId), changed);
  Ref<TStaticSet> row = Db()->OpenQuery(
      "select BinaryDataSize, BinaryDataHash from DataPacket where ID = ~P", packet);
  // The read has replaced the stale size 7 with the real length.
  EXPECT_EQ(row->Fields(0)->AsLargeInt(), 100000);
  Ucrypto::TSha256 expected;
  expected.Update(changed);
  EXPECT_EQ(Text::Trim(row->Fields(1)->AsString()), expected.HexDigest());
  // This second read has a digest to be checked against, the one the first read filled in, and
  // must still succeed.
  EXPECT_EQ(Uattachedfiles::Content(*Db(), packetId), changed);
}

TEST_F(AttachedFilesTest, TheViewerRefusesADocumentThatIsNotChosenOrNotSaved) {
  Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string(kDocumentLayer)));
  dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
  Ref<TStaticSet> data = layer->GetData();
  // An empty layer: nothing chosen.
  data->SetFilter("ID = -1");
  data->SetFiltered(true);
  // Returns the message of the exception. If nothing is raised it returns an empty string, in
  // which the expected text is not found, so the check fails.
  auto show = [&] {
    try {
      Ucontrollersitf::CreateController(TShowLinkFiles::RegisteredName)
          ->Perform(TParamValues::Create({{"Документ", Ref<IInterface>(layer)}}));
      return std::string();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  EXPECT_NE(show().find("TShowLinkFiles.Perform: Не выбран документ"), std::string::npos);
  data->SetFiltered(false);
  // An appended record that has not been posted is a current record, yet not a saved document, so
  // it gets the other refusal.
  data->Append();
  EXPECT_NE(show().find("TShowLinkFiles.Perform: Сначала нужно сохранить документ"),
            std::string::npos);
  // Drops the appended record, which was needed just for the check above.
  data->Cancel();
}

TEST_F(AttachedFilesTest, CopiesFilesWithTheirSignaturesIntoAnotherDocumentOrNothing) {
  // The copy learns where the signature database is from these settings and logs in with the
  // offered connection data, so the settings and the host interfaces have to be in place before
  // the first copy runs.
  auto settings = MakeRef<TSettingsRegistry>();
  settings->GetRootNode()
      ->GetNode("ЭЦП")
      ->GetValue("БазаДанных")
      ->SetText(SignatureDatabase().Path());
  auto connection = MakeRef<THostConnection>();
  Project()->Offer(IDBTools::IID,
                   Ref<IInterface>(Ref<IDBTools>(MakeRef<TDBTools>(Ref<IRegistry>(settings)))));
  Project()->Offer(IDataBaseConnect::IID, Ref<IInterface>(Ref<IDataBaseConnect>(connection)));
  Project()->Offer(IDBConnectInfo::IID, Ref<IInterface>(Ref<IDBConnectInfo>(connection)));
  Ref<TQueryManager> signDb = SignatureDatabase().Connect();

  const int64_t source = NextDocument();
  std::vector<int64_t> packets;
  for (const char* name : {"a.txt", "b.txt"}) {
    Uattachedfiles::Attach(*Db(), source, name, std::string("содержимое ") + name, All);
    // Takes the last listed file as the one just attached. The final comparison relies on the same
    // order when it pairs copied[i] with packets[i].
    packets.push_back(Uattachedfiles::Files(*Db(), source).back().PacketId);
    TSqlParams sign;
    // FUID holds the packet id of the signed file. That number is the tie between the two
    // databases, so a copied file needs a signature row under its new packet id.
    sign.SetParam("F", Variant(packets.back()));
    sign.SetParam("U", Variant(std::string("uuid-") + std::to_string(packets.back())));
    signDb->ExecQuery(
        "insert into SignDocRecords (DocumentData, SignData, FUID, DocumentType, State, Flag, "
        "UUID) values ('<Документ/>', 'подпись', ~F, 46, 1, 1, ~U)",
        sign);
  }
  auto signatureRows = [&](int64_t fuid) {
    TSqlParams params;
    params.SetParam("F", Variant(fuid));
    return signDb->OpenQuery(
        "select UUID, CreateDate, SignData from SignDocRecords where FUID = ~F", params);
  };
  auto copyFrom = [&](int64_t from, int64_t target) {
    Ucontrollersitf::CreateController(TCopyAttachFile::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"ИДДокументаИсточника", Variant(from)}, {"ИДДокументаПриемника", Variant(target)}}));
  };
  auto copy = [&](int64_t target) { copyFrom(source, target); };
  // Counts the whole table, not the rows of one file, so a stray signature under an unexpected id
  // is noticed too.
  auto signatureCount = [&] {
    return signDb->OpenQuery("select count(*) from SignDocRecords")->Fields(0)->AsInteger();
  };

  // Every statement of the copy failing in turn leaves both databases as they were.
  const int signaturesBefore = signatureCount();
  // One target serves all the failing copies below. Each must leave it without links, so the next
  // case starts from the same state.
  const int64_t failing = NextDocument();
  int statements = 0;
  // Two copies first: the second one counts the statements a copy runs once the system has read
  // what it reads only once.
  for (int probe = 0; probe < 2; ++probe) {
    Statements.clear();
    const int64_t target = NextDocument();
    copy(target);
    statements = static_cast<int>(Statements.size());
    // Makes sure the probe really copied both files; otherwise the statement count would describe
    // a shorter run.
    ASSERT_EQ(LinksOf(target), 2);
  }
  ASSERT_GE(statements, 7);  // the links' select, then a generator and two inserts per file
  const int afterProbe = signatureCount();
  // Two probes copied two signed files each, hence four new signatures. This count is the baseline
  // that the failing copies must not move.
  EXPECT_EQ(afterProbe, signaturesBefore + 4);
  for (int k = 1; k <= statements; ++k) {
    Statements.clear();
    // The k-th statement of the copy fails. Going from 1 to the counted total puts the failure at
    // each step in turn, from reading the links to the last insert.
    FailAt = k;
    EXPECT_ANY_THROW(copy(failing)) << k;
    // Switched off before the checks, because LinksOf queries the same main database and could be
    // hit by the failure itself.
    FailAt = 0;
    EXPECT_EQ(LinksOf(failing), 0) << k;
    EXPECT_EQ(signatureCount(), afterProbe) << k;
  }
  // The main database refusing its commit after both were prepared: neither keeps the copy.
  Db()->FailCommit = true;
  EXPECT_ANY_THROW(copy(failing));
  Db()->FailCommit = false;
  EXPECT_EQ(LinksOf(failing), 0);
  EXPECT_EQ(signatureCount(), afterProbe);
  // The signature database refusing its k-th write of the copy (a trigger counting down the
  // inserts the case allows), after the main database wrote the files before it: neither keeps
  // anything either.
  signDb->ExecQuery("create table TestRefusal (Remaining integer)");
  signDb->ExecQuery("create exception TestRefused 'запись подписи отклонена'");
  // Each insert lowers Remaining and is refused when it reaches 0. With k = 1 the first signature
  // fails; with k = 2 the first takes 2 to 1 and passes, and the second takes 1 to 0 and fails.
  // While the table is empty the update touches nothing and inserts pass.
  signDb->ExecQuery(
      "create trigger TestRefusal_BI for SignDocRecords before insert position 32000 as begin "
      "update TestRefusal set Remaining = Remaining - 1; if (exists(select 1 from TestRefusal "
      "where Remaining = 0)) then exception TestRefused; end");
  for (int k = 1; k <= 2; ++k) {  // one signature per file
    signDb->ExecQuery("insert into TestRefusal (Remaining) values (" + std::to_string(k) + ")");
    Statements.clear();
    EXPECT_ANY_THROW(copy(failing)) << k;
    // Shows that the main database had already been written when the refusal came: at least 3
    // statements for k = 1 and 5 for k = 2. Without this, a copy that stopped early would pass as
    // one rolled back.
    EXPECT_GE(Statements.size(), static_cast<size_t>(1 + 2 * k)) << k;  // the main writes ran
    // Empties the counter so that the next case starts from its own number and, after the last
    // one, the successful copy below is not refused by the trigger, which stays in place.
    signDb->ExecQuery("delete from TestRefusal");
    EXPECT_EQ(LinksOf(failing), 0) << k;
    EXPECT_EQ(signatureCount(), afterProbe) << k;
  }

  const int64_t target = NextDocument();
  copy(target);
  std::vector<Uattachedfiles::TAttachedFile> copied = Uattachedfiles::Files(*Db(), target);
  ASSERT_EQ(copied.size(), 2u);
  for (size_t i = 0; i < copied.size(); ++i) {
    // The copy owns its content: a new packet with equal bytes, not a second link to the source's
    // packet.
    EXPECT_NE(copied[i].PacketId, packets[i]);
    EXPECT_EQ(Uattachedfiles::Content(*Db(), copied[i].PacketId),
              Uattachedfiles::Content(*Db(), packets[i]));
    Ref<TStaticSet> rows = signatureRows(copied[i].PacketId);
    ASSERT_EQ(rows->RecordCount(), 1) << i;
    const std::string uuid = rows->FieldByName("UUID")->AsString();
    // A textual UUID with hyphens has 36 characters. The seeded values, "uuid-" and a number, are
    // shorter, so this also shows that the copy got an identifier of its own.
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_FALSE(rows->FieldByName("CreateDate")->IsNull());
    EXPECT_EQ(rows->FieldByName("SignData")->AsString(), "подпись");
    // Looks the identifier up across the table: exactly one row may carry it, so the copied files
    // cannot share one.
    TSqlParams byUuid;
    byUuid.SetParam("U", Variant(uuid));
    EXPECT_EQ(signDb->OpenQuery("select count(*) from SignDocRecords where UUID = ~U", byUuid)
                  ->Fields(0)
                  ->AsInteger(),
              1);
  }

  // A document without files copies nothing and connects nothing: no host interface is asked.
  Project()->Withdraw(IDBTools::IID);
  const int64_t empty = NextDocument(), receiver = NextDocument();
  EXPECT_NO_THROW(copyFrom(empty, receiver));
  EXPECT_EQ(LinksOf(receiver), 0);
  Project()->Withdraw(IDataBaseConnect::IID);
  Project()->Withdraw(IDBConnectInfo::IID);
}

TEST_F(AttachedFilesTest,
       ADocumentInAStateWithoutJumpsGetsNoRightsAndWithoutAWorkflowTheLayerDecides) {
  Ref<IStateWorkflow> workflow = Ustatefuldocuments::GetWorkflow("Демо.Согласование");
  ASSERT_TRUE(workflow);
  const int approved = StateCode(workflow, "Утверждён");
  // Stops here if the state was not found, since the row below would otherwise be stored with -1
  // as its state.
  ASSERT_GE(approved, 0);
  const int id = Builder->AddRow(DocumentLayerId(),
                                 {{"STRFIELD00", Variant(std::string("Утверждённая строка"))},
                                  {"DocStateRef", Variant(approved)}});
  Ref<ILayer> layer = OpenDocuments();
  ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(id)));
  // The state offers no jump that could grant anything, so each right is false. The next check
  // passes no workflow for the same record and so gets the layer's own answer.
  EXPECT_EQ(Uattachedfiles::DocumentRights(layer, workflow), TFileRights{});
  // The demo budget layer keeps no rights records: its rights allow everything.
  EXPECT_EQ(Uattachedfiles::DocumentRights(layer, nullptr), All());
}

TEST_F(AttachedFilesTest, AJumpThatGrantsOnlyAttachingThroughTheLayersJumpRightsEnablesOnlyThat) {
  Ref<IStateWorkflow> workflow = Ustatefuldocuments::GetWorkflow("Демо.Согласование");
  ASSERT_TRUE(workflow);
  const int id = Builder->AddRow(DocumentLayerId(),
                                 {{"STRFIELD00", Variant(std::string("Черновая строка"))},
                                  {"DocStateRef", Variant(StateCode(workflow, "Черновик"))}});
  // The rights row is keyed by login, so it must name the user the system currently runs as,
  // whoever that is in this environment.
  std::string login;
  Uglobalvars::ObjectFactory()
      ->GetSingletonAs<IUserAndGroupsManager>(Uusers::kUserAndGroupsManagerName)
      ->GetCurrentUserLogin(login);
  // Finds a system row by the alias of its layer and its name in STRFIELD00, so the test does not
  // depend on ids given out when the demo database was written.
  auto idOf = [&](const std::string& alias, const std::string& name) {
    TSqlParams params;
    params.SetParam("A", Variant(alias));
    params.SetParam("N", Variant(name));
    return Db()
        ->OpenQuery(
            "select d.ID from LayerData d join Layers l on l.ID = d.LayerRef where "
            "l.Alias = ~A and d.STRFIELD00 = ~N",
            params)
        ->Fields(0)
        ->AsInteger();
  };
  TSqlParams rightsAlias;
  rightsAlias.SetParam(
      "A", Variant(std::string("Платформа.Права.ПраваПользователейНаПереходыДляСлоев")));
  const int rightsLayer = Db()->OpenQuery("select ID from Layers where Alias = ~A", rightsAlias)
                              ->Fields(0)
                              ->AsInteger();
  // The one jump out of Черновик ("Отправка") may be taken and grants attaching only.
  const int row = Builder->AddRow(
      rightsLayer, {{"STRFIELD00", Variant(login)},
                    {"INTFIELD05", Variant(idOf("Платформа.Состояния.СхемыДокументооборота",
                                                "Демо.Согласование"))},
                    {"STRFIELD01", Variant(std::string(kDocumentLayer))},
                    {"INTFIELD00", Variant(idOf("Платформа.Состояния.Переходы", "Отправка"))},
                    {"INTFIELD01", Variant(1)},
                    {"INTFIELD02", Variant(1)},
                    {"INTFIELD03", Variant(0)},
                    {"INTFIELD04", Variant(0)}});
  Ref<IRefreshable> rights = Uglobalvars::ObjectFactory()->GetSingletonAs<IRefreshable>(
      Urightsystem::kRightSystemInfoManagerName);
  ASSERT_TRUE(rights);
  // The rights service has to reread its records before the row just added can count.
  rights->Refresh();
  Ref<ILayer> layer = OpenDocuments();
  ASSERT_TRUE(layer->GetData()->Locate("ID", Variant(id)));
  EXPECT_EQ(Uattachedfiles::DocumentRights(layer, workflow), (TFileRights{true, false, false}));
  // Removes the grant and refreshes once more, so neither the database nor the service keeps it
  // for the tests that follow.
  Db()->ExecQuery("delete from LayerData where ID = " + std::to_string(row));
  rights->Refresh();
}

TEST_F(AttachedFilesTest, MissingServicesRaiseTheirMessagesAndAClosedDocumentAsksNoRights) {
  Ref<IStateWorkflow> workflow = Ustatefuldocuments::GetWorkflow("Демо.Согласование");
  ASSERT_TRUE(workflow);
  const int layerId = DocumentLayerId();
  const int open =
      Builder->AddRow(layerId, {{"STRFIELD00", Variant(std::string("Черновая"))},
                                {"DocStateRef", Variant(StateCode(workflow, "Черновик"))}});
  // Accepted and rejected lines (the dates are day numbers).
  std::vector<int> closed;
  // The column name also serves as the row's text, which tells the accepted line from the rejected
  // one.
  for (const char* column : {"AcceptDate", "RejectDate"})
    closed.push_back(Builder->AddRow(
        layerId, {{"STRFIELD00", Variant(std::string(column))}, {column, Variant(46000)}}));
  Ref<ILayer> layer = OpenDocuments();
  TStaticSet& data = *layer->GetData();
  ASSERT_TRUE(data.Locate("ID", Variant(open)));

  const std::string rightsName = Urightsystem::kRightSystemInfoManagerName;
  const std::string usersName = Uusers::kUserAndGroupsManagerName;
  const std::string rightsMissing = "Не зарегестирован классRightSystemInfoManager";
  const std::string usersMissing =
      "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис";
  // Holds references to the strings declared above, which outlive the table. Method is the method
  // the exception must name; it tells apart the places where the same missing service is noticed.
  struct TCase {
    const std::string& Withdrawn;
    bool Jumps;
    const std::string& Text;
    const char* Method;
  };
  // Each service is withdrawn once without a workflow and once with one. The missing rights
  // service is reported from Perform both times, while the missing user manager surfaces in
  // IsBlocked without a workflow and in GenerateRestrictionsByRights with one.
  const TCase cases[] = {
      {rightsName, false, rightsMissing, "Perform"},
      {usersName, false, usersMissing, "IsBlocked"},
      {rightsName, true, rightsMissing, "Perform"},
      {usersName, true, usersMissing, "GenerateRestrictionsByRights"},
  };
  for (const TCase& c : cases) {
    // Lives for one pass of the loop, so the service is back before the next case withdraws its
    // own.
    TServiceWithdrawn withdrawn(c.Withdrawn);
    try {
      Uattachedfiles::DocumentRights(layer, c.Jumps ? workflow : nullptr);
      ADD_FAILURE() << "no failure without " << c.Withdrawn;
    } catch (const EBaseException& e) {
      EXPECT_EQ(std::string(e.what()), c.Text) << c.Withdrawn << " " << c.Jumps;
      EXPECT_EQ(e.Method(), c.Method) << c.Withdrawn << " " << c.Jumps;
    }
  }

  // An accepted or rejected document opens the viewer read-only: no rights service is asked, so
  // their absence is not what stops it (this program has no viewer to show).
  TServiceWithdrawn noRights(rightsName), noUsers(usersName);
  auto show = [&](int id) {
    EXPECT_TRUE(data.Locate("ID", Variant(id)));
    try {
      Ucontrollersitf::CreateController(TShowLinkFiles::RegisteredName)
          ->Perform(TParamValues::Create({{"Документ", Ref<IInterface>(layer)}}));
      return std::string();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  // Reaching the complaint about the unregistered viewer class proves that the closed documents
  // got past the point where rights would be asked.
  for (int id : closed)
    EXPECT_EQ(show(id), std::string("Класс не зарегистрирован: ") + Uattachedfiles::kViewerClass);
  // The open document does ask for rights. Both services are absent here, and the missing rights
  // service is the one reported.
  EXPECT_EQ(show(open), rightsMissing);
}

// The rights layer for documents: its value columns hidden, the handbook, document and permission
// fields added as tabled.
TEST_F(AttachedFilesTest, TheRightsLayerGetsTheThreeFieldsAndHidesItsValueColumns) {
  const int rights = Builder->AddLayer("Тест.Права.ПрикреплениеФайлов", "Права на файлы");
  const char* own[] = {"Ключ", "Значение", "ВыводитьВОтчет", "Группа"};
  // Gives the four fields the columns STRFIELD00 to STRFIELD03. They have to exist before the
  // layer is created from the description below.
  for (int i = 0; i < 4; ++i)
    Builder->AddField(rights, FieldSpec(own[i], "STRFIELD0" + std::to_string(i), 3, 2));
  Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string("Тест.Права.ПрикреплениеФайлов")));
  Ucontrollersitf::CreateController(TShowRigthForDocuments::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(layer)}}));
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  for (const char* name : own) {
    // Find also makes the field current: the property calls that follow take no name and answer
    // for the field found last.
    ASSERT_TRUE(fields->Find(name)) << name;
    // Of the layer's own fields, "Группа" must stay visible; the other three must be hidden.
    EXPECT_EQ(fields->Hidden(), std::string(name) != "Группа") << name;
  }
  // An empty Column or a zero Width means that the property is not checked for that field, as for
  // the hidden handbook field.
  struct TAdded {
    const char* Name;
    int Id;
    const char* Label;
    int Type, Role;
    bool Hidden;
    const char* Column;
    int Width;
  };
  const TAdded added[] = {
      {"СправочникСлоев", -200, "СправочникСлоев", 13, 5, true, "", 0},
      {"Документ", -100, "Документ", 3, 4, false, "STRFIELD09", 450},
      {"Разрешить", -300, "Разрешить прикрепление?", 7, 2, false, "INTFIELD15", 100},
  };
  for (const TAdded& field : added) {
    SCOPED_TRACE(field.Name);
    ASSERT_TRUE(fields->Find(field.Name));
    EXPECT_EQ(fields->ID(), field.Id);
    EXPECT_EQ(fields->DisplayLabel(), field.Label);
    EXPECT_EQ(fields->FieldType(), field.Type);
    EXPECT_EQ(fields->FieldRole(), field.Role);
    EXPECT_EQ(fields->Hidden(), field.Hidden);
    EXPECT_EQ(fields->FieldPosition(), 0);
    if (*field.Column) {
      EXPECT_EQ(fields->DBName(), field.Column);
    }
    if (field.Width) {
      EXPECT_EQ(fields->Width(), field.Width);
    }
  }
  ASSERT_TRUE(fields->Find("Разрешить"));
  EXPECT_EQ(fields->DefaultValue(), "0");
}

}  // namespace
