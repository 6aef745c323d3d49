/*
 * Keeps a document's files as DataPacket rows tied to it by LinkRecords rows, and works out who
 * may attach, detach or reject them. Each of these three writes runs in one unit of work that
 * first asks the rights callback it was given, so the answer is current at the moment of writing.
 * Content streams through in pieces both ways, with size and SHA-256 computed on the way in and
 * compared on the way out. The controllers below take their input from a parameter bag and some
 * also answer in it; the viewer controller chains them: possibility check, rights, then the
 * dialog. Copying also duplicates the signatures, kept in a second database.
 */
#include "workflow/AttachedFiles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "controllers/ControllerFactory.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Guid.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/crypto/Digest.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/BlobStream.h"
#include "platform/sql/SqlScript.h"
#include "workflow/RightSystemInfoManager.h"
#include "workflow/SignDbConnection.h"
#include "workflow/TransitionRights.h"
#include "workflow/UserAndGroupsManager.h"

// Used in two ways: whole inside "in (...)", and in AttachStream as a statement with " order by
// lt.ID" added. It must therefore stay a one-column select over the alias lt, with no ordering or
// semicolon of its own.
const char* const Uattachedfiles::kLinkTypes =
    "select lt.ID from LinkType lt where lt.ParentDocCls = 439900 and lt.ChildDocCls = 490200";

using Uattachedfiles::TFileRights;
using Uattachedfiles::TRightsCheck;
using Uprojectutils::GetHostApplication;

namespace {

constexpr const char* kFilesUsersMissing =
    "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис";
constexpr const char* kFilesRightsMissing = "Не зарегестирован классRightSystemInfoManager";
// The three permissions as CheckRights takes them. They are keys handed to the rights service, not
// captions for the user.
constexpr const char* kFilesAttachKind = "Прикрепление";
constexpr const char* kFilesDetachKind = "Открепление";
constexpr const char* kFilesRejectKind = "Отклонение";

// Callers test the result and raise kFilesRightsMissing under their own class name.
Ref<IRightSystemInfoManager> FilesRightsService() {
  return Uglobalvars::ObjectFactory()->GetSingletonAs<IRightSystemInfoManager>(
      Urightsystem::kRightSystemInfoManagerName);
}

//! The login of the current user; raises the service's absence under `method`.
std::string FilesLogin(const char* method) {
  Ref<IUserAndGroupsManager> users =
      Uglobalvars::ObjectFactory()->GetSingletonAs<IUserAndGroupsManager>(
          Uusers::kUserAndGroupsManagerName);
  if (!users) throw EBaseException("", kFilesUsersMissing, method);
  std::string login;
  users->GetCurrentUserLogin(login);
  return login;
}

// Writes the three keys that ReadFileRights reads back; the controllers pass rights to each other
// through this pair, so a key renamed here must be renamed there.
void WriteFileRights(const Ref<IParamValues>& params, const TFileRights& rights) {
  params->Set_AsBoolean("МожноПрикреплять", rights.Attach);
  params->Set_AsBoolean("МожноОткреплять", rights.Detach);
  params->Set_AsBoolean("МожноОтклонять", rights.Reject);
}

TFileRights ReadFileRights(const Ref<IParamValues>& params) {
  // A missing key counts as false, so an answer that was not written grants nothing.
  auto flag = [&](const char* name) { return params->Exists(name) && params->Get_AsBoolean(name); };
  return {flag("МожноПрикреплять"), flag("МожноОткреплять"), flag("МожноОтклонять")};
}

//! The three checks of one protected-object type.
TFileRights CheckFileRights(IRightSystemInfoManager& rights, const std::string& type,
                            const Ref<IInterface>& object, const std::string& login) {
  // The braces fill TFileRights by position, so the order attach, detach, reject must follow the
  // order of its fields. All three questions are asked, even when the first is refused.
  return {rights.CheckRights(type, object, login, kFilesAttachKind),
          rights.CheckRights(type, object, login, kFilesDetachKind),
          rights.CheckRights(type, object, login, kFilesRejectKind)};
}

// The shared start of the document queries: ~DOC is bound here, and callers add their own
// parameters to the returned set.
TSqlParams DocumentParams(int64_t document) {
  TSqlParams params;
  params.SetParam("DOC", Variant(document));
  return params;
}

//! Refuses a write the rights, asked now, do not allow.
void RequireFileRight(const TRightsCheck& check, bool TFileRights::*right, const char* refusal,
                      const char* method) {
  // An empty callback refuses just as a false flag does, so a caller that passes no check cannot
  // write. The member pointer picks which of the three flags counts, and the whole check is run
  // anew for each call.
  if (!check || !(check().*right)) throw EBaseException("Uattachedfiles", refusal, method);
}

//! The link of the document's file `linkId`, or raises.
int64_t FilePacketOfLink(TQueryManager& db, int64_t document, int64_t linkId, const char* method) {
  // The link is matched together with the document and the link type. A link ID of another
  // document, or of a link that is not a file, gives no row and raises instead of reaching a
  // foreign record.
  TSqlParams params = DocumentParams(document);
  params.SetParam("LINK", Variant(linkId));
  Ref<TStaticSet> row = db.OpenQuery(
      std::string("select lr.ChildID from LinkRecords lr where lr.ID = ~LINK and lr.ParentID = "
                  "~DOC and lr.LinkTypeRef in (") +
          Uattachedfiles::kLinkTypes + ")",
      params);
  if (row->RecordCount() == 0)
    throw EBaseException("Uattachedfiles", "Файл не прикреплён к документу", method);
  // The value returned is ChildID, the ID of the DataPacket row, not of the link.
  return row->Fields(0)->AsLargeInt();
}

//! Runs `body` in one unit of work on `db` that commits when it returns.
template <class F>
auto FilesInOneUnit(TQueryManager& db, F body) {
  // An exception from body leaves before Commit is reached. The result is stored until the commit
  // has succeeded, so body must return a value; bodies with nothing to tell return 0.
  TUpdateBlock unit(db);
  auto result = body();
  if (!unit.Commit())
    throw EBaseException("Uattachedfiles", "Изменения файлов документа не сохранены", "Commit");
  return result;
}

//! The current record's value of a field, Null when the field is missing.
Variant FilesCurrentValue(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field ? field->Value() : Variant::Null();
}

//! Whether the database keeps files' digests (a database made before the column has none: its
//! files are read and written without one).
bool KeepsDigests(TQueryManager& db) {
  // Reads the Firebird system table, where unquoted names are stored in upper case. The answer is
  // not cached, so callers that need it in a loop ask once before it.
  return db.OpenQuery(
               "select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'DATAPACKET' "
               "and RDB$FIELD_NAME = 'BINARYDATAHASH'")
             ->RecordCount() > 0;
}

//! A file's content as the blob is written: read in pieces from a stream, its size and SHA-256
//! computed on the way.
class TDigestingSource : public TInterfacedObject, public virtual IBlobSource {
 public:
  // Keeps a reference, not a copy: the stream must outlive this source. Here it is a local of
  // Attach or AttachFile, which last until AttachStream returns.
  explicit TDigestingSource(std::istream& in) : in_(in) {}
  size_t Read(char* buffer, size_t size) override {
    in_.read(buffer, static_cast<std::streamsize>(size));
    // A short last piece sets the stream's eof and fail bits, which is normal, so the count
    // decides. A 10-byte file read by 4 gives 4, 4, 2 and then 0.
    const auto got = static_cast<size_t>(in_.gcount());
    // Only badbit with nothing read is an error. If the stream breaks after giving some bytes,
    // those are still handed on, and the next call, reading 0 with badbit still set, raises.
    if (got == 0 && in_.bad()) throw EBaseException("Uattachedfiles", "Файл не прочитан", "Attach");
    // Exactly the bytes handed to the writer are hashed and counted, so size and digest describe
    // what was sent to the blob rather than what the source was expected to hold.
    sha_.Update(std::string_view(buffer, got));
    size_ += static_cast<int64_t>(got);
    return got;
  }
  // Counts the bytes read so far; it is the file's size only after the blob has been read to its
  // end. The same holds for Digest.
  int64_t Size() const { return size_; }
  std::string Digest() { return sha_.HexDigest(); }

 private:
  std::istream& in_;
  Ucrypto::TSha256 sha_;
  int64_t size_ = 0;
};

//! Attaches the content `in` gives under `name`.
int64_t AttachStream(TQueryManager& db, int64_t document, const std::string& name, std::istream& in,
                     const TRightsCheck& rights, int64_t* size) {
  // The rights check, the packet, its size and digest, and the link share one unit: if a step
  // raises, Commit is not reached, so no packet is committed without its link.
  return FilesInOneUnit(db, [&] {
    RequireFileRight(rights, &TFileRights::Attach, Uattachedfiles::kNoAttachRight, "Attach");
    Ref<TStaticSet> type =
        db.OpenQuery(std::string(Uattachedfiles::kLinkTypes) + " order by lt.ID");
    // Without a link type the file could not be tied to the document, so this is tested before
    // anything is written. Of several types the one with the lowest ID is taken; the reading
    // queries accept them all.
    if (type->RecordCount() == 0)
      throw EBaseException("Uattachedfiles", "Не найден тип связи документа с файлом", "Attach");
    // The packet's ID is drawn beforehand because the insert, the later update and the link all
    // need it. The link's ID comes from the same generator.
    const int64_t packet = db.GetGenValue("G_Shared");
    Ref<TDigestingSource> source = MakeRef<TDigestingSource>(in);
    TSqlParams params = DocumentParams(document);
    params.SetParam("ID", Variant(packet));
    params.SetParam("NAME", Variant(name));
    // The parameter holds the source, not the bytes: the content is pulled through Read while the
    // insert runs, so the file need not fit in memory.
    params.SetParam("DATA", Variant(Ref<IInterface>(Ref<IBlobSource>(source))));
    params.SetParam("TYPE", Variant(type->Fields(0)->AsLargeInt()));
    db.ExecQuery(
        "insert into DataPacket (ID, Name, BinaryDocData, CreateDate) values "
        "(~ID, ~NAME, ~DATA, current_timestamp)",
        params);
    // Size and digest are known once the blob is written.
    params.SetParam("SIZE", Variant(source->Size()));
    // The digest goes in by a separate statement so that no SQL names the column in a database
    // that lacks it; there the size alone is kept.
    if (KeepsDigests(db)) {
      params.SetParam("HASH", Variant(source->Digest()));
      db.ExecQuery(
          "update DataPacket set BinaryDataSize = ~SIZE, BinaryDataHash = ~HASH where "
          "ID = ~ID",
          params);
    } else {
      db.ExecQuery("update DataPacket set BinaryDataSize = ~SIZE where ID = ~ID", params);
    }
    // The link comes last, when the packet it points to by ChildID already exists.
    const int64_t link = db.GetGenValue("G_Shared");
    params.SetParam("LINK", Variant(link));
    db.ExecQuery(
        "insert into LinkRecords (ID, LinkTypeRef, ParentID, ChildID, IsRejected) values "
        "(~LINK, ~TYPE, ~DOC, ~ID, 0)",
        params);
    // Filled before the unit commits, so the caller may rely on it only when the call returns
    // without raising.
    if (size) *size = source->Size();
    return link;
  });
}

}  // namespace

namespace Uattachedfiles {

// The column positions are a contract: the captions, the display handler and Files() address
// fields 0 to 6 by number, so a column added or moved in the select must be followed in all of
// them. Rows come in the order of link IDs.
Ref<TStaticSet> FilesSet(TQueryManager& db, int64_t document) {
  Ref<TStaticSet> rows = db.OpenQuery(
      std::string("select dp.Name, dp.BinaryDataSize, lr.CreaterUser, lr.CreateDate, "
                  "lr.IsRejected, lr.ID LinkID, lr.ChildID PacketID from LinkRecords lr join "
                  "DataPacket dp on dp.ID = lr.ChildID where lr.ParentID = ~DOC and "
                  "lr.LinkTypeRef in (") +
          kLinkTypes + ") order by lr.ID",
      DocumentParams(document));
  const char* labels[] = {"Файл", "Размер", "Автор", "Дата", "Отклонён"};
  for (int i = 0; i < 5; ++i) rows->Fields(i)->SetDisplayLabel(labels[i]);
  // The rejection mark reads as a word under its caption, not as the stored 0 or 1.
  rows->Fields(4)->SetOnGetText({[](void*, TField& field, std::string& text, bool display) {
                                   // A null mark counts as not rejected, the same reading as in
                                   // Files(). When the text is not asked for display, the stored
                                   // value is given unchanged.
                                   const bool rejected = !field.IsNull() && field.AsInteger() != 0;
                                   text = display ? (rejected ? "да" : "нет") : field.AsString();
                                 },
                                 nullptr});
  // The link and packet IDs are hidden from view but stay in the set: Files() takes them from
  // here, and Detach and Reject need the link ID.
  rows->Fields(5)->SetVisible(false);
  rows->Fields(6)->SetVisible(false);
  return rows;
}

// Turns the rows of FilesSet into plain records, so the list shown and the list used by code come
// from one query.
std::vector<TAttachedFile> Files(TQueryManager& db, int64_t document) {
  Ref<TStaticSet> rows = FilesSet(db, document);
  std::vector<TAttachedFile> files;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    TAttachedFile file;
    file.Name = rows->Fields(0)->AsString();
    // A packet whose size was not recorded is listed with 0, so 0 does not prove that the content
    // is empty.
    file.Size = rows->Fields(1)->IsNull() ? 0 : rows->Fields(1)->AsLargeInt();
    file.Author = rows->Fields(2)->AsString();
    file.Date = rows->Fields(3)->IsNull() ? std::string() : rows->Fields(3)->AsString();
    file.Rejected = !rows->Fields(4)->IsNull() && rows->Fields(4)->AsInteger() != 0;
    file.LinkId = rows->Fields(5)->AsLargeInt();
    file.PacketId = rows->Fields(6)->AsLargeInt();
    files.push_back(std::move(file));
  }
  return files;
}

// Streams a packet's content to `segment` and then compares it with the kept size and digest. The
// pieces are handed over before the comparison, so the caller must treat them as provisional until
// this returns; a mismatch raises after the last piece. Reading can also write: a row with no
// digest gets one.
void ReadContent(TQueryManager& db, int64_t packetId,
                 const std::function<void(std::string_view)>& segment) {
  TSqlParams params;
  params.SetParam("ID", Variant(packetId));
  // The column is named in the select only if it exists; field 1 below is therefore touched only
  // when this is true.
  const bool digests = KeepsDigests(db);
  Ref<TStaticSet> row = db.OpenQuery(std::string("select dp.BinaryDataSize") +
                                         (digests ? ", dp.BinaryDataHash" : "") +
                                         " from DataPacket dp where dp.ID = ~ID",
                                     params);
  if (row->RecordCount() == 0) throw EBaseException("Uattachedfiles", "Файл не найден", "Content");
  const Variant keptSize = row->Fields(0)->Value();
  // An empty string stands for "no digest kept", whether the column is absent, null or blank.
  // Trimming drops padding, which would otherwise make equal digests differ.
  const std::string keptDigest =
      digests && !row->Fields(1)->IsNull() ? Text::Trim(row->Fields(1)->AsString()) : "";
  Ucrypto::TSha256 sha;
  int64_t size = 0;
  {
    // The bytes arrive through this object while the query runs, and the result set itself is
    // dropped. The braces end its life right after that one query, before any other statement is
    // run.
    TBlobSegmentsTo to([&](std::string_view piece) {
      sha.Update(piece);
      size += static_cast<int64_t>(piece.size());
      segment(piece);
    });
    db.OpenQuery("select dp.BinaryDocData from DataPacket dp where dp.ID = ~ID", params);
  }
  const std::string digest = sha.HexDigest();
  if (!keptDigest.empty()) {
    // With a digest present all three must hold: a size is recorded, it equals the bytes counted,
    // and the digests match. A digest beside a null size is therefore also treated as changed
    // content.
    if (keptSize.IsClear() || keptSize.AsInt64() != size || keptDigest != digest)
      throw EBaseException("Uattachedfiles", kContentChanged, "Content");
    return;
  }
  // Kept before files had digests: read as it is, and the row gets its size and digest now.
  if (!digests) return;
  params.SetParam("SIZE", Variant(size));
  params.SetParam("HASH", Variant(digest));
  // The condition on null keeps a digest that another reader stored in the meantime, and leaves a
  // blank but non-null one as it is.
  db.ExecQuery(
      "update DataPacket set BinaryDataSize = ~SIZE, BinaryDataHash = ~HASH where ID = ~ID and "
      "BinaryDataHash is null",
      params);
}

// Builds the whole content in memory. On a mismatch ReadContent raises and the collected bytes are
// lost with the local string, so a caller sees either checked content or an exception.
std::string Content(TQueryManager& db, int64_t packetId) {
  std::string bytes;
  ReadContent(db, packetId, [&](std::string_view piece) { bytes.append(piece); });
  return bytes;
}

// Writes beside the target and renames at the end, so the target's name appears only on content
// that ReadContent has accepted. Returns the number of bytes written.
int64_t SaveContent(TQueryManager& db, int64_t packetId, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path partial = target;
  // Appends to the file name without a separator: "a.pdf" becomes "a.pdf.part" in the same
  // directory, so the rename need not move data between file systems.
  partial += ".part";
  int64_t size = 0;
  try {
    // Declared inside the try block so that it is closed before the handler removes the file. A
    // leftover of an earlier attempt is truncated.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw EBaseException("Uattachedfiles", "файл не записан: " + path, "SaveContent");
    ReadContent(db, packetId, [&](std::string_view piece) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      // Raised from within the callback, so a failed write stops the reading too and passes
      // through ReadContent to the handler below.
      if (!out) throw EBaseException("Uattachedfiles", "файл не записан: " + path, "SaveContent");
      size += static_cast<int64_t>(piece.size());
    });
    // Closing flushes the last buffered bytes, and a full disk may show only then. The destructor
    // would swallow that error, hence the explicit close and the test after it.
    out.close();
    if (!out) throw EBaseException("Uattachedfiles", "файл не записан: " + path, "SaveContent");
    // Reached only after the digest check and a successful close. An existing file of that name is
    // replaced.
    fs::rename(partial, target);
  } catch (...) {
    std::error_code ignored;
    // The overload with an error code does not throw, so a failure to remove the partial file
    // cannot hide the error being passed on.
    fs::remove(partial, ignored);
    throw;
  }
  return size;
}

// Asks for one row at most, from the links alone. Rejected files count as well, since a rejection
// leaves the link in place.
bool HasFiles(TQueryManager& db, int64_t document) {
  return db.OpenQuery(std::string("select first 1 lr.ID from LinkRecords lr where lr.ParentID "
                                  "= ~DOC and lr.LinkTypeRef in (") +
                          kLinkTypes + ")",
                      DocumentParams(document))
             ->RecordCount() > 0;
}

int64_t Attach(TQueryManager& db, int64_t document, const std::string& name,
               const std::string& bytes, const TRightsCheck& rights) {
  // The stream copies the bytes and lives until AttachStream has returned, as the source's
  // reference to it needs.
  std::istringstream in(bytes);
  return AttachStream(db, document, name, in, rights, nullptr);
}

int64_t AttachFile(TQueryManager& db, int64_t document, const std::string& name,
                   const std::string& path, const TRightsCheck& rights, int64_t* size) {
  std::ifstream in(path, std::ios::binary);
  // Opened before the unit of work begins, so an unreadable path raises without touching the
  // database.
  if (!in) throw EBaseException("Uattachedfiles", "файл не прочитан: " + path, "AttachFile");
  return AttachStream(db, document, name, in, rights, size);
}

// Removes the link and the packet in one unit, so neither is deleted without the other.
void Detach(TQueryManager& db, int64_t document, int64_t linkId, const TRightsCheck& rights) {
  FilesInOneUnit(db, [&] {
    RequireFileRight(rights, &TFileRights::Detach, kNoDetachRight, "Detach");
    TSqlParams params;
    // Looked up before the deletes, because the link row is what names the packet. The lookup also
    // raises if the link is not of this document.
    params.SetParam("PACKET", Variant(FilePacketOfLink(db, document, linkId, "Detach")));
    params.SetParam("LINK", Variant(linkId));
    // The link goes first, since it refers to the packet.
    db.ExecQuery("delete from LinkRecords where ID = ~LINK", params);
    db.ExecQuery("delete from DataPacket where ID = ~PACKET", params);
    return 0;
  });
}

// Marks the link and keeps both rows, so a rejected file stays listed and readable. Rejecting it
// again just sets the same 1.
void Reject(TQueryManager& db, int64_t document, int64_t linkId, const TRightsCheck& rights) {
  FilesInOneUnit(db, [&] {
    RequireFileRight(rights, &TFileRights::Reject, kNoRejectRight, "Reject");
    // Called for its check alone: it raises when the link is not a file of this document, and the
    // packet ID is not needed.
    FilePacketOfLink(db, document, linkId, "Reject");
    TSqlParams params;
    params.SetParam("LINK", Variant(linkId));
    db.ExecQuery("update LinkRecords set IsRejected = 1 where ID = ~LINK", params);
    return 0;
  });
}

// Runs the general rights controller on a bag of its own and reads the flags it leaves there.
// Without a workflow the key is not set at all, which sends the controller to the rights of the
// layer.
TFileRights DocumentRights(const Ref<ILayer>& layer, const Ref<IStateWorkflow>& workflow) {
  Ref<IParamValues> params = TParamValues::Create({{"Слой", Ref<IInterface>(layer)}});
  if (workflow) params->Set_Value("СхемаСостояний", Variant(Ref<IInterface>(workflow)));
  TCheckRigthFileAttach check;
  check.Perform(params);
  return ReadFileRights(params);
}

// Copies each file link of `source` to `target` with a new packet, then the packet's signatures.
// The source list and the signature connection are ready before the joint save begins, so a failed
// connection leaves nothing written.
void CopyFiles(const Ref<IInterface>& project, const Ref<TQueryManager>& main, int64_t source,
               int64_t target) {
  Ref<TStaticSet> links = main->OpenQuery(
      std::string("select lr.ID, lr.ChildID from LinkRecords lr where lr.ParentID = ~DOC and "
                  "lr.LinkTypeRef in (") +
          kLinkTypes + ") order by lr.ID",
      DocumentParams(source));
  // Leaves before the signature database is contacted: a document without files can be copied even
  // where that connection is not available.
  if (links->RecordCount() == 0) return;
  std::vector<std::pair<int64_t, int64_t>> rows;  // link, packet
  for (links->First(); !links->Eof(); links->Next())
    rows.emplace_back(links->Fields(0)->AsLargeInt(), links->Fields(1)->AsLargeInt());

  TSignDbConnection signatures(project);
  std::vector<std::string> connectParams;
  if (!signatures.GetSignDbConnectParams(connectParams))
    throw EBaseException("", signatures.LastError(), "");
  std::string commaText;
  // Items are joined as they stand: "A=1" and "B=2" give "A=1,B=2", with no comma at the start.
  for (const std::string& item : connectParams) commaText += (commaText.empty() ? "" : ",") + item;
  if (!signatures.ConnectSignDb(commaText)) throw EBaseException("", signatures.LastError(), "");
  Ref<TQueryManager> signDb = signatures.QueryManager();

  // Both databases commit together (two-phase) when the main unit ends; inside a transaction
  // someone else owns, both wait for its end.
  const bool digests = KeepsDigests(*main);
  Ulayer::SaveAsOne(main, [&] {
    // Joins the second database before the loop, so that the signature inserts below belong to the
    // same save.
    Ulayer::TakePartInSave(signDb);
    for (const auto& [link, packet] : rows) {
      // Drawn here rather than by the insert because the link and the signatures, the latter in
      // the other database, must name the same packet.
      const int64_t newPacket = main->GetGenValue("G_Shared");
      TSqlParams params;
      params.SetParam("NEW", Variant(newPacket));
      params.SetParam("OLD", Variant(packet));
      params.SetParam("LINK", Variant(link));
      params.SetParam("TARGET", Variant(target));
      // The content is copied inside the server and does not pass through the program. Columns
      // pair with the select by position, so both lists change together. PacketID, the creation
      // and update dates and the two user columns are given as null instead of the original's
      // values.
      main->ExecQuery(
          "insert into DataPacket (ID, ClientCode, PacketID, RecipientCode, PacketCreateDate, "
          "RejectDate, PacketDeliveryDate, RejectDeliveryDate, CreateDate, UpdateDate, "
          "CreaterUser, UpdaterUser, PrimaryDocRef, Note, RVersion, ProgIndex, CryptoStatus, "
          "DocumentData, SignData, PacketState, DocStateRef, ArchiveDocType, Name, DocParams, "
          "BinaryDocData, BudgetRef, RSFO, DocNumber, RejectCause, BinaryDataSize, DataLocation, "
          "PacketTypeCls, FacialAcc_Cls, ReportDate) select ~NEW, dp.ClientCode, null, "
          "dp.RecipientCode, dp.PacketCreateDate, dp.RejectDate, dp.PacketDeliveryDate, "
          "dp.RejectDeliveryDate, null, null, null, null, dp.PrimaryDocRef, dp.Note, dp.RVersion, "
          "dp.ProgIndex, dp.CryptoStatus, dp.DocumentData, dp.SignData, dp.PacketState, "
          "dp.DocStateRef, dp.ArchiveDocType, dp.Name, dp.DocParams, dp.BinaryDocData, "
          "dp.BudgetRef, dp.RSFO, dp.DocNumber, dp.RejectCause, dp.BinaryDataSize, "
          "dp.DataLocation, dp.PacketTypeCls, dp.FacialAcc_Cls, dp.ReportDate from DataPacket dp "
          "where dp.ID = ~OLD",
          params);
      // Kept apart from the long insert so that it also works in a database without the column. If
      // the original has no digest the copy has none either, and its first reading through
      // ReadContent fills it.
      if (digests)
        main->ExecQuery(
            "update DataPacket set BinaryDataHash = (select dp.BinaryDataHash from DataPacket dp "
            "where dp.ID = ~OLD) where ID = ~NEW",
            params);
      // The rejection mark and the sender's fields are carried over, so a rejected file is
      // rejected in the copy too.
      main->ExecQuery(
          "insert into LinkRecords (ID, LinkTypeRef, ParentID, ChildID, SenderID, SenderRecordID, "
          "IsRejected) select null, lr.LinkTypeRef, ~TARGET, ~NEW, lr.SenderID, "
          "lr.SenderRecordID, lr.IsRejected from LinkRecords lr where lr.ID = ~LINK",
          params);
      // One statement per signature: each copy gets a UUID of its own; the trigger dates it.
      Ref<TStaticSet> signs = signDb->OpenQuery(
          "select sdr.ID from SignDocRecords sdr where sdr.FUID = ~OLD order by sdr.ID", params);
      // The IDs are collected first, so no insert into SignDocRecords runs while its own query
      // result is being walked. FUID holds the packet's ID: the old one selects, the new one is
      // written.
      std::vector<int64_t> ids;
      for (signs->First(); !signs->Eof(); signs->Next())
        ids.push_back(signs->Fields(0)->AsLargeInt());
      for (int64_t id : ids) {
        TSqlParams sign;
        sign.SetParam("NEW", Variant(newPacket));
        sign.SetParam("ID", Variant(id));
        sign.SetParam("UUID", Variant(CreateGuidString()));
        signDb->ExecQuery(
            "insert into SignDocRecords (DocumentData, SignData, FUID, UniqueNumber, "
            "DocumentType, State, Flag, SenderId, BeginState, CreaterUser, UUID, PrevData, "
            "BinaryDocDataRef, FormatType, CompressionFlags) select sdr.DocumentData, "
            "sdr.SignData, ~NEW, sdr.UniqueNumber, sdr.DocumentType, sdr.State, sdr.Flag, "
            "sdr.SenderId, sdr.BeginState, sdr.CreaterUser, ~UUID, sdr.PrevData, "
            "sdr.BinaryDocDataRef, sdr.FormatType, sdr.CompressionFlags from SignDocRecords sdr "
            "where sdr.ID = ~ID",
            sign);
      }
    }
  });
}

}  // namespace Uattachedfiles

// ---- The has-files flag -------------------------------------------------------------------------

void TSetAttachedFilesValueForLayer::Perform(const Ref<IParamValues>& params) {
  // Works in three passes: collects the IDs of the visible records, asks which of them have file
  // links, then writes 1 or 0 into each record.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data) return;
  TField* flag = data->FieldByName("AttachedFiles");
  TField* idField = data->FieldByName("ID");
  // Only the layer's own IDs are asked for, bound, a chunk at a time.
  std::vector<int64_t> ids;
  for (int i = 0; i < data->RecordCount(); ++i) {
    // Read from the record's buffer rather than through the current record, so the set's cursor is
    // not moved.
    const Variant id = idField->Sector()->GetBufVariant(data->VisibleRecord(i));
    // A record without an ID yet cannot be the parent of a link; it is skipped here and gets 0
    // below.
    if (!id.IsClear()) ids.push_back(id.AsInt64());
  }
  std::sort(ids.begin(), ids.end());
  // unique drops only neighbouring duplicates, which is why the sort comes first: 7, 3, 7 becomes
  // 3, 7, 7 and then 3, 7.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::set<int64_t> linked;
  Ref<TQueryManager> db = layer->GetLayersManager()->GetQueryManager();
  // Cuts the list so that no query binds more than kChunk IDs, and the last chunk may be shorter.
  // If kChunk were 3, seven IDs would go as 0 to 2, 3 to 5 and 6. An empty list runs no query.
  for (size_t from = 0; from < ids.size(); from += kChunk) {
    const size_t to = std::min(ids.size(), from + kChunk);
    TSqlParams bound;
    std::string list;
    for (size_t i = from; i < to; ++i) {
      // Numbering restarts in every chunk, in step with the new parameter set: three IDs give the
      // list "~P0, ~P1, ~P2".
      const std::string name = "P" + std::to_string(i - from);
      list += (i == from ? "~" : ", ~") + name;
      bound.SetParam(name, Variant(ids[i]));
    }
    Ref<TStaticSet> rows = db->OpenQuery(
        std::string("select distinct lr.ParentID from LinkRecords lr where lr.ParentID in (") +
            list + ") and lr.LinkTypeRef in (" + Uattachedfiles::kLinkTypes + ")",
        bound);
    for (rows->First(); !rows->Eof(); rows->Next()) linked.insert(rows->Fields(0)->AsLargeInt());
  }
  // Written into the buffers: a computed flag is no change of the record.
  for (int i = 0; i < data->RecordCount(); ++i) {
    TRecordBuffer record = data->VisibleRecord(i);
    const Variant id = idField->Sector()->GetBufVariant(record);
    // Every visible record is written, so a flag left from an earlier run returns to 0 once the
    // files are gone.
    flag->Sector()->SetBufVariant(
        record, Variant(int32_t(!id.IsClear() && linked.count(id.AsInt64()) ? 1 : 0)));
  }
}

// Refreshes the flag of the current record alone, with a single HasFiles query instead of the
// chunked pass over the layer.
void TSetAttachedFilesValueForRecord::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data || data->RecordCount() == 0) return;
  TField* flag = data->FindField("AttachedFiles");
  TField* id = data->FindField("ID");
  // A null flag is left null: only a record that already has a value is recomputed. A set lacking
  // either field is passed over silently.
  if (!flag || !id || flag->IsNull() || id->IsNull()) return;
  const bool has =
      Uattachedfiles::HasFiles(*layer->GetLayersManager()->GetQueryManager(), id->AsLargeInt());
  TRecordBuffer record = data->ActiveBuffer();
  flag->Sector()->SetBufVariant(record, Variant(int32_t(has ? 1 : 0)));
}

// ---- Rights -------------------------------------------------------------------------------------

void TCheckPossibilityFileAttachForDocument::Perform(const Ref<IParamValues>& params) {
  // Answers through the bag and does not raise on a refusal: the caller reads the error flag, its
  // text and the view-only mark.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Документ"});
  // All three outputs get a value before any test, so each exit leaves a complete answer and no
  // result of an earlier call survives in a reused bag.
  params->Set_AsBoolean("ЕстьОшибка", false);
  params->Set_AsBoolean("ТолькоПросмотрФайлов", false);
  params->Set_Value("ТекстОшибки", Variant(std::string()));
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Документ");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  auto fail = [&](const char* text) {
    params->Set_Value("ТекстОшибки", Variant(std::string(text)));
    params->Set_AsBoolean("ЕстьОшибка", true);
  };
  if (!data || data->RecordCount() == 0) return fail("Не выбран документ");
  // A record still being inserted is refused, as its files would be linked to a document not yet
  // saved.
  if (data->State() == dsInsert) return fail("Сначала нужно сохранить документ");
  // Either date is enough, and a field missing from the set reads as null. This is not an error:
  // the files may still be viewed, and the error flag stays false.
  if (!FilesCurrentValue(*data, "AcceptDate").IsClear() ||
      !FilesCurrentValue(*data, "RejectDate").IsClear())
    params->Set_AsBoolean("ТолькоПросмотрФайлов", true);
}

void TCheckRigthFileAttachForLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<IRightSystemInfoManager> rights = FilesRightsService();
  if (!rights) throw EBaseException(ClassName(), kFilesRightsMissing, "Perform");
  // The argument is just the method name put into the exception when the user service is absent.
  const std::string login = FilesLogin("IsBlocked");
  WriteFileRights(params, CheckFileRights(*rights, "Слой", params->Get_AsItf("Слой"), login));
}

void TCheckRigthFileAttachForJump::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"СхемаСостояний", "Переход", "АлиасСлоя"});
  Ref<IRightSystemInfoManager> rights = FilesRightsService();
  if (!rights) throw EBaseException(ClassName(), kFilesRightsMissing, "Perform");
  const std::string login = FilesLogin("GenerateRestrictionsByRights");
  // The bag itself is the object whose rights are checked: it carries the workflow, the jump and
  // the layer alias. The answer is written into the same bag.
  Ref<IInterface> object(params);
  // One type is chosen for all three checks: kJumpInLayerType if the service has rights for this
  // object under it, otherwise kJumpType. The two are not mixed.
  const std::string type = rights->HasRights(Utransitionrights::kJumpInLayerType, object)
                               ? Utransitionrights::kJumpInLayerType
                               : Utransitionrights::kJumpType;
  WriteFileRights(params, CheckFileRights(*rights, type, object, login));
}

void TCheckRigthFileAttach::Perform(const Ref<IParamValues>& params) {
  // Chooses between two sources of rights. Without a workflow the layer's own rights decide; with
  // one, the rights are the union over the available jumps that start in the document's current
  // state.
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<IStateWorkflow> workflow = params->Exists("СхемаСостояний")
                                     ? params->Get_AsItf<IStateWorkflow>("СхемаСостояний")
                                     : nullptr;
  if (!workflow) {
    // A separate bag keeps the call apart from the caller's parameters; only the three flags are
    // carried back.
    Ref<IParamValues> layerParams = TParamValues::Create({{"Слой", params->Get_Value("Слой")}});
    TCheckRigthFileAttachForLayer().Perform(layerParams);
    return WriteFileRights(params, ReadFileRights(layerParams));
  }
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<TStaticSet> data = layer->GetData();
  const Variant state = FilesCurrentValue(*data, "DocStateRef");
  // Stays at its default when the state is null, the set is empty or no jump fits, and that
  // default is then the answer.
  TFileRights granted;
  if (!state.IsClear() && data->RecordCount() > 0) {
    Ref<IList> jumps = workflow->GetJumps();
    for (int i = 0; i < jumps->Size(); ++i) {
      Ref<IJump> jump = Supports<IJump>(jumps->Get(i));
      Ref<IState> start = jump ? jump->GetStartState() : nullptr;
      // Skips entries that are not jumps, jumps without a start state, those starting in another
      // state, and those not available now.
      if (!start || start->GetCode() != state.AsInteger() || !jump->IsAvailable()) continue;
      Ref<IParamValues> object =
          Utransitionrights::JumpObject(workflow, jump, layer->GetDescription()->Alias());
      TCheckRigthFileAttachForJump().Perform(object);
      const TFileRights one = ReadFileRights(object);
      // Flags add up across jumps: if one grants attaching and another detaching, the result has
      // both, while rejecting stays refused unless some jump grants it.
      granted.Attach = granted.Attach || one.Attach;
      granted.Detach = granted.Detach || one.Detach;
      granted.Reject = granted.Reject || one.Reject;
    }
  }
  WriteFileRights(params, granted);
}

// ---- The viewer ---------------------------------------------------------------------------------

void TShowLinkFiles::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Документ"});
  Ref<IParamValues> check = TParamValues::Create({{"Документ", params->Get_Value("Документ")}});
  // Run on a bag of its own, so its outputs do not appear among the caller's parameters. Its error
  // text is raised here as an exception.
  TCheckPossibilityFileAttachForDocument().Perform(check);
  if (check->Get_AsBoolean("ЕстьОшибка"))
    throw EBaseException("", "TShowLinkFiles.Perform: " + check->Get_AsString("ТекстОшибки"), "");
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Документ");
  Ref<TStaticSet> data = layer->GetData();
  const int64_t id = data->FieldByName("ID")->AsLargeInt();
  const Variant facialAccount = FilesCurrentValue(*data, "FacialAccCls");
  const bool readOnly = check->Get_AsBoolean("ТолькоПросмотрФайлов");
  Ref<IStateWorkflow> workflow = params->Exists("СхемаСостояний")
                                     ? params->Get_AsItf<IStateWorkflow>("СхемаСостояний")
                                     : nullptr;
  TFileRights rights;
  // For a view-only document the rights are not asked for, and the defaults stand.
  if (!readOnly) rights = Uattachedfiles::DocumentRights(layer, workflow);
  // The viewer is a dialog class of the modal host, registered by the windows' library.
  Ref<ILinkFileView> viewer =
      Supports<ILinkFileView>(Umodalhost::CreateDialog(Uattachedfiles::kViewerClass));
  // Supports gives nothing both when no dialog was made and when the dialog is not a file viewer;
  // either way the class is reported as not supported.
  if (!viewer) throw EClassNotSupported(Uattachedfiles::kViewerClass);
  viewer->Set_Project(GetHostApplication());
  // The viewer lives only while it is shown, and so does what it holds here.
  viewer->SetRightsCheck([readOnly, layer, workflow] {
    // Asked again each time it is called, so a right that changed while the viewer is open is
    // seen. The view-only mark, in contrast, is fixed at opening.
    return readOnly ? TFileRights{} : Uattachedfiles::DocumentRights(layer, workflow);
  });
  // Automation booleans represent true as -1, with all bits set, and false as 0.
  auto automation = [](bool value) { return static_cast<int16_t>(value ? -1 : 0); };
  // These flags are the rights as of opening; the callback set above gives the current ones.
  viewer->Show(Uattachedfiles::kDocumentClass, id, facialAccount, automation(rights.Attach),
               automation(rights.Detach), automation(rights.Reject), 0);
}

// ---- The rights layer ---------------------------------------------------------------------------

void TShowRigthForDocuments::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  // Each matching row is edited and posted by itself. The fields are hidden, not deleted, so their
  // descriptions stay in the set.
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const std::string name = fields->FieldName();
    if (name == "ВыводитьВОтчет" || name == "Значение" || name == "Ключ") {
      fields->Data()->Edit();
      fields->SetHidden(true);
      fields->Data()->Post();
    }
  }
  struct TNewField {
    const char* Name;
    int Id;
    const char* Label;
    int Type, Role;
    bool Hidden;
    const char* Column;
    int Width;
  };
  // "Документ" refers by ID to the -200 row, which is therefore added first. An empty column name
  // or a zero width means the setting is not touched.
  const TNewField added[] = {
      {"СправочникСлоев", -200, "СправочникСлоев", 13, 5, true, "", 0},
      {"Документ", -100, "Документ", 3, 4, false, "STRFIELD09", 450},
      {"Разрешить", -300, "Разрешить прикрепление?", 7, 2, false, "INTFIELD15", 100},
  };
  for (const TNewField& field : added) {
    fields->Data()->Append();
    fields->SetID(field.Id);
    fields->SetFieldName(field.Name);
    fields->SetDisplayLabel(field.Label);
    fields->SetFieldType(field.Type);
    fields->SetFieldRole(field.Role);
    fields->SetHidden(field.Hidden);
    fields->SetFieldPosition(0);
    if (*field.Column) fields->SetDBName(field.Column);
    if (field.Width) fields->SetWidth(field.Width);
    // The part that differs by field is chosen by ID, so an ID changed in the table must be
    // changed here as well; an unknown one would fall to the last branch and get the default "0".
    if (field.Id == -200) {
      fields->SetRawClsName("Платформа.Слои.ОписанияСлоев");
      fields->SetAggregationType(1);
    } else if (field.Id == -100) {
      fields->SetLinkedField(Variant(int32_t(-200)));
      fields->SetLinkedName("АлиасСлоя");
    } else {
      fields->SetDefaultValue("0");
    }
    fields->Data()->Post();
  }
  layer->SetLayerOptions(layer->GetLayerOptions());
}

// ---- Copying ------------------------------------------------------------------------------------

void TCopyAttachFile::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ИДДокументаИсточника", "ИДДокументаПриемника"});
  // Copies through the manager's own query manager, so if a transaction is already open on it the
  // copy waits for that transaction's end.
  TLayersManager* manager = GetLayersManager();
  Uattachedfiles::CopyFiles(GetHostApplication(), manager->GetQueryManager(),
                            params->Get_Value("ИДДокументаИсточника").AsInt64(),
                            params->Get_Value("ИДДокументаПриемника").AsInt64());
}

// ---- Registration -------------------------------------------------------------------------------

namespace {
// Built once, on the first call, and used both for registering and for listing names, so the two
// cannot differ. The checking controllers are not in the table; the code above creates them
// directly.
const std::vector<Ucontrollerfactory::TControllerRow>& AttachedFilesRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TSetAttachedFilesValueForLayer>(),
      Ucontrollerfactory::Row<TSetAttachedFilesValueForRecord>(),
      Ucontrollerfactory::Row<TShowLinkFiles>(),
      Ucontrollerfactory::Row<TShowRigthForDocuments>(),
      Ucontrollerfactory::Row<TCopyAttachFile>(),
  };
  return rows;
}
}  // namespace

namespace Uattachedfiles {
void RegisterAttachedFilesControllers() {
  Ucontrollerfactory::RegisterRows(AttachedFilesRows());
}
TRegisteredNames AttachedFilesControllersNames() {
  return Ucontrollerfactory::NamesOf(AttachedFilesRows());
}
}  // namespace Uattachedfiles
