// Files attached to documents. A file is a data packet (DataPacket.BinaryDocData) linked to its
// document by a LinkRecords row of a link type from the document class to the file class; its
// signatures live in the signature database under the packet's ID. Here: the has-files flag of
// layer records, the rights to attach, detach and reject (of the layer, or of the jumps a
// document may take), the writes of the viewer (each in one transaction that checks the rights
// again for the saving login), the viewer's opening, the rights layer's fields, and the copying
// of attachments with their signatures from one document to another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/sql/QueryManager.h"
#include "workflow/StateInterfaces.h"

namespace Uattachedfiles {
//! The document class and the file class a link type joins.
inline constexpr int kDocumentClass = 439900;
inline constexpr int kFileClass = 490200;
//! The link types of attached files, as a sub-select.
extern const char* const kLinkTypes;
//! The refusals of writes the saving login has no right to.
inline constexpr const char* kNoAttachRight = "Нет права на прикрепление файлов к документу";
inline constexpr const char* kNoDetachRight = "Нет права на открепление файлов от документа";
inline constexpr const char* kNoRejectRight = "Нет права на отклонение файлов документа";

//! What the current user may do with a document's files.
struct TFileRights {
  bool Attach = false;
  bool Detach = false;
  bool Reject = false;
  bool operator==(const TFileRights&) const = default;
};

//! One attached file of a document.
struct TAttachedFile {
  int64_t LinkId = 0;
  int64_t PacketId = 0;
  std::string Name;
  int64_t Size = 0;
  std::string Author;
  std::string Date;
  bool Rejected = false;
};

//! The rights as decided at the moment of a write (asked inside its transaction).
using TRightsCheck = std::function<TFileRights()>;

//! The files of a document, in the order they were attached.
std::vector<TAttachedFile> Files(TQueryManager& db, int64_t document);
//! The same as rows for a grid: "Файл", "Размер", "Автор", "Дата", "Отклонён" shown, the link's
//! and the packet's IDs ("LinkID", "PacketID") hidden.
Ref<TStaticSet> FilesSet(TQueryManager& db, int64_t document);
//! The refusal of content whose size or SHA-256 differs from what its row keeps.
inline constexpr const char* kContentChanged = "файл вложения изменён вне программы";
//! Hands a file's content to `segment` a segment at a time, never whole, while its size and
//! SHA-256 are computed; at the end both must match the row's (kContentChanged otherwise). A
//! row kept without a digest is read as it is and gets its size and digest now.
void ReadContent(TQueryManager& db, int64_t packetId,
                 const std::function<void(std::string_view)>& segment);
//! The bytes of a file's packet (ReadContent into memory).
std::string Content(TQueryManager& db, int64_t packetId);
//! Saves a file's content into `path` in segments: written beside it first and put in place
//! only when its size and digest match (kContentChanged otherwise, and nothing is left).
//! Answers the size.
int64_t SaveContent(TQueryManager& db, int64_t packetId, const std::string& path);
//! Attaches a file: its packet (a new ID from G_Shared) with its size and SHA-256 and its link,
//! in one transaction in which `rights` must still grant attaching. Answers the link's ID.
int64_t Attach(TQueryManager& db, int64_t document, const std::string& name,
               const std::string& bytes, const TRightsCheck& rights);
//! The same from the file at `path`, written into the database in segments, never whole in
//! memory. `size` receives its size.
int64_t AttachFile(TQueryManager& db, int64_t document, const std::string& name,
                   const std::string& path, const TRightsCheck& rights, int64_t* size = nullptr);
//! Detaches a file of the document: its link and its packet go, under the detach right.
void Detach(TQueryManager& db, int64_t document, int64_t linkId, const TRightsCheck& rights);
//! Marks a file of the document rejected, under the reject right.
void Reject(TQueryManager& db, int64_t document, int64_t linkId, const TRightsCheck& rights);
//! Whether the document has files.
bool HasFiles(TQueryManager& db, int64_t document);

//! The rights of the current user on the layer's current record: the layer's when no workflow
//! is given, else those granted by any available jump from the record's state.
TFileRights DocumentRights(const Ref<ILayer>& layer, const Ref<IStateWorkflow>& workflow);

//! Copies the attachments of `source` to `target`: packets, links and signatures (new IDs, new
//! UUIDs), the main and the signature database committing together or not at all. A transaction
//! already open on the main database stays with its owner and the copy commits with it.
//! `project`: the host project the signature database's connection is made from.
void CopyFiles(const Ref<IInterface>& project, const Ref<TQueryManager>& main, int64_t source,
               int64_t target);

//! The row "RegisterAttachedFilesControllers" registers.
void RegisterAttachedFilesControllers();
TRegisteredNames AttachedFilesControllersNames();
}  // namespace Uattachedfiles

//! The outside file viewer: shows a document's files with what the user may do.
class ILinkFileView : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{AF8EC7CB-C276-45CB-9EAD-2F3AC534C019}");
  //! The host's project object.
  virtual void Set_Project(const Ref<IInterface>& project) = 0;
  //! Shows the files: document class, document ID, facial account, then the three permissions
  //! as automation Booleans (true = -1), then 0.
  virtual void Show(int documentClass, int64_t documentId, const Variant& facialAccount,
                    int16_t mayAttach, int16_t mayDetach, int16_t mayReject, int reserved) = 0;
  //! The rights asked again inside every write (unset: every write is refused).
  virtual void SetRightsCheck(Uattachedfiles::TRightsCheck check) = 0;
};

namespace Uattachedfiles {
//! The class name the viewer is created by.
inline constexpr const char* kViewerClass = "TfLinkFileView";
}  // namespace Uattachedfiles

//! "Платформа.ПрикрепленныеФайлы.ВычислитьЗначениеПоляЕстьФайлыДляСлоя".
class TSetAttachedFilesValueForLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetAttachedFilesValueForLayer, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПрикрепленныеФайлы.ВычислитьЗначениеПоляЕстьФайлыДляСлоя";
  //! IDs asked for in one select.
  static constexpr size_t kChunk = 500;
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПрикрепленныеФайлы.ВычислитьЗначениеПоляЕстьФайлыДляЗаписи".
class TSetAttachedFilesValueForRecord : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetAttachedFilesValueForRecord, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПрикрепленныеФайлы.ВычислитьЗначениеПоляЕстьФайлыДляЗаписи";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПрикрепленныеФайлы.ПрикрепитьФайлы": opens the viewer of "Документ".
class TShowLinkFiles : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowLinkFiles, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.ПрикрепленныеФайлы.ПрикрепитьФайлы";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПрикрепленныеФайлы.Права.СформироватьПараметрыПрикрепленияФайловДляДокументов".
class TShowRigthForDocuments : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowRigthForDocuments, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПрикрепленныеФайлы.Права.СформироватьПараметрыПрикрепленияФайловДляДокументов";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПрикрепленныеФайлы.СкопироватьФайлыДляДокумента".
class TCopyAttachFile : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCopyAttachFile, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПрикрепленныеФайлы.СкопироватьФайлыДляДокумента";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Whether files can be attached to "Документ" at all ("ЕстьОшибка", "ТекстОшибки",
//! "ТолькоПросмотрФайлов").
class TCheckPossibilityFileAttachForDocument : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckPossibilityFileAttachForDocument, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! The rights of the current user on "Слой" (optional "СхемаСостояний"): "МожноПрикреплять",
//! "МожноОткреплять", "МожноОтклонять".
class TCheckRigthFileAttach : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckRigthFileAttach, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! The layer rights of "Слой".
class TCheckRigthFileAttachForLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckRigthFileAttachForLayer, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! The rights of one jump ("СхемаСостояний", "Переход", "АлиасСлоя"): "ПереходПоСлою" when that
//! provider has rights for it, else "Переход".
class TCheckRigthFileAttachForJump : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckRigthFileAttachForJump, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};
