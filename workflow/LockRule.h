// The decision rule of data-edit locks: a question (may this field be modified, may a record be
// inserted or deleted) is put to the locks of a schema in order; each lock whose entries can
// answer is asked whether it fired (its answer cached per record in the layer's field
// LockCacheFieldForControllers), and the first fired lock whose entries decide gives the answer.
// When no fired lock decides, the answer is "forbidden".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/BaseObject.h"
#include "workflow/LockInterfaces.h"

class TField;
class TLockList;

namespace Ulocks {

//! `path` + "." + `fieldName`, or the field name alone for an empty path.
std::string JoinLockPath(const std::string& path, const std::string& fieldName);
//! Whether a lock path pattern matches a path: a pattern ending with "*" matches a non-empty
//! path that begins with the rest of the pattern ("*" alone: any non-empty path); any other
//! pattern only the same path. Letter case counts.
bool LockPathMatches(std::string_view pattern, std::string_view path);
//! Whether a lock fired for the current record of `layer`: an ILockController answers itself;
//! an evented object fires "БлокировкаСработала" with ГлавныйСлой, Слой and Результат = false
//! and answers Результат ("ЗапретитьКэшированиеРезультата", when present, sets `noCache`);
//! anything else never fires.
bool IsLockTriggered(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer,
                     const Ref<IInterface>& controller, bool& noCache);

//! The per-lock letters of a cache text when it was written under `stamp` (the schema's stamp
//! then); empty otherwise. A cache text is the stamp in decimal, ":" and one letter per lock in
//! the schema's order: "X" undecided, "E" fired, "D" not fired.
std::string_view CachedLockLetters(std::string_view text, uint64_t stamp);
//! The cache text of `letters` under `stamp`.
std::string LockCacheText(uint64_t stamp, std::string_view letters);

//! Puts the visitor's question to the schema's locks for the current record of `layer` and
//! answers the visitor's result (true = allowed). `cacheField` (the layer's
//! LockCacheFieldForControllers, or nil) keeps which locks fired; it is written back, without
//! edit state or change marking, when it changed, the layer's data set is not empty, and the
//! set is browsing or the record asked about is not the current one.
bool RunLockVisitor(const Ref<ILockSchema>& schema, const Ref<ILayer>& layer,
                    const Ref<ILayer>& mainLayer, bool isCurrentRecord,
                    const Ref<ILockVisitor>& visitor, TField* cacheField);
//! The hints of the locks that concern a field: the hint context "$Locks" is reset (when
//! "Платформа.Подсказки.СброситьКонтекст" exists), every lock that concerns the field and the
//! main layer is asked whether it fired (its controllers add their hints as they run), and the
//! text of "Платформа.Подсказки.ПолучитьТекст" (when it exists) goes into `text`.
void CollectLockHints(const Ref<ILockSchema>& schema, const Ref<ILayer>& mainLayer,
                      const Ref<ILayer>& layer, std::string& text, const std::string& path,
                      const std::string& fieldName);

}  // namespace Ulocks

//! May a field (at a path from the main layer) be modified? A lock's field entry for the joined
//! path decides; otherwise its matching operation entries for modification or any operation do,
//! the last one winning.
class TCanModifyFieldLockVisitor : public TBaseObject, public virtual ILockVisitor {
 public:
  QUILLON_CLASS(TCanModifyFieldLockVisitor, TBaseObject)
  TCanModifyFieldLockVisitor(std::string fieldName = {}, std::string path = {});
  void Visit(const Ref<ILockInfo>& lock, bool& decided) override;
  bool IsUsed(const Ref<ILockInfo>& lock) override;
  bool GetResult() override { return result_; }

 private:
  //! What a lock's entries say: no answer, or the lock action that answers.
  struct TAnswer {
    bool Answers = false;
    int LockAction = 0;
  };
  TAnswer AnswerOf(ILockInfo& lock);

  std::string key_;     // JoinLockPath(path, field name)
  std::string folded_;  // key_ folded
  std::string path_;
  bool result_ = false;
};

//! May a record be inserted (operation 1) or deleted (2) in the layer at a path? The first
//! matching operation entry of that operation or of any operation decides.
class TCanInsertOrDeleteLockVisitor : public TBaseObject, public virtual ILockVisitor {
 public:
  QUILLON_CLASS(TCanInsertOrDeleteLockVisitor, TBaseObject)
  TCanInsertOrDeleteLockVisitor(std::string path = {}, int operation = Ulocks::kInsertRecords);
  void Visit(const Ref<ILockInfo>& lock, bool& decided) override;
  bool IsUsed(const Ref<ILockInfo>& lock) override;
  bool GetResult() override { return result_; }

 private:
  //! The lock action of the first matching entry, or nothing.
  std::optional<int> MatchingAction(const Ref<ILockInfo>& lock);

  std::string path_;
  int operation_;
  bool result_ = false;
};

//! Walks the locks of a list that the visitor's question concerns.
class TUsedLockIterator {
 public:
  TUsedLockIterator(Ref<ILockVisitor> visitor, Ref<IList> locks);
  //! Moves to the next lock the visitor uses; false when there is none.
  bool Next();
  //! The current lock.
  const Ref<ILockInfo>& Current() const { return current_; }
  //! The current lock's index (0-based; -1 before the first Next).
  int Index() const { return index_; }

 private:
  Ref<ILockVisitor> visitor_;
  Ref<IList> locks_;
  TLockList* lockList_ = nullptr;  // locks_ when it is a schema's own list (held by locks_)
  int index_ = -1;
  Ref<ILockInfo> current_;
};
