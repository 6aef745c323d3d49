#include "workflow/SignStore.h"

#include "layer-runtime/layer/Layer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/sql/DatabaseError.h"

namespace {

//! Takes the row a write's returning clause gives back.
class TReturnedRow : public TRowSink {
 public:
  void BeginColumns(const std::vector<TFbColumn>&) override {}
  void AppendRow(const std::vector<Variant>& values) override { Values = values; }
  std::vector<Variant> Values;
};

//! Whether a failure is a duplicate in a unique index (the signature's number taken meanwhile).
bool IsDuplicate(const EDatabaseError& e) {
  constexpr int64_t kUniqueKeyViolation = 335544665;  // isc_unique_key_violation
  constexpr int64_t kNoDup = 335544349;               // isc_no_dup
  return e.ErrorCode() == kUniqueKeyViolation || e.ErrorCode() == kNoDup;
}

}  // namespace

TQueryManager& TSignUtils::Connection(const char* method) const {
  if (!connection_) throw EBaseException("TSignUtils", "Нет соединения с базой данных ЭЦП", method);
  return *connection_;
}

Ref<TStaticSet> TSignUtils::FetchByUUID(const std::string& uuid) {
  std::string key = Text::Trim(uuid);
  if (key.size() >= 2 && key.front() == '\'' && key.back() == '\'')
    key = key.substr(1, key.size() - 2);
  TSqlParams params;
  params.SetParam("UUID", Variant(key));
  return Connection("FetchByUUID")
      .OpenQuery(
          "select ID, DocumentData, SignData, FUID, UniqueNumber, DocumentType, State, BeginState, "
          "Flag, SenderId, CreaterUser, UUID, CreateDate from SignDocRecords where UUID = ~UUID",
          params);
}

TSignStored TSignUtils::Store(const TSignRecord& record) {
  TQueryManager& db = Connection("Store");
  // Inside a save on another database this one commits with it (two-phase), or not at all.
  Ulayer::TakePartInSave(connection_);
  const std::string sql =
      "insert into SignDocRecords (DocumentData, SignData, FUID, DocumentType, State, BeginState, "
      "Flag, SenderId, CreaterUser, UUID) values (?, ?, ?, ?, ?, 0, ?, null, ?, ?) "
      "returning ID, UniqueNumber";
  auto insert = [&] {
    db.ResetParams();
    db.AddParam("DocumentData", Variant(record.DocumentData));
    db.AddParam("SignData", Variant(record.SignData));
    db.AddParam("FUID", Variant(record.FUID));
    db.AddParam("DocumentType", Variant(record.DocumentType));
    db.AddParam("State", Variant(record.State));
    db.AddParam("Flag", Variant(record.Flag));
    db.AddParam("CreaterUser", Variant(record.CreaterUser.substr(0, 15)));
    db.AddParam("UUID", Variant(record.UUID));
    TReturnedRow row;
    db.ProcessQuery(sql, row);
    db.ResetParams();
    if (row.Values.size() != 2)
      throw EBaseException("TSignUtils", "Запись подписи не сохранена", "Store");
    return TSignStored{row.Values[0].AsInt64(), row.Values[1].AsInteger()};
  };
  const bool failedBefore = db.GetUpdateError();
  try {
    return insert();
  } catch (const EDatabaseError& e) {
    if (!IsDuplicate(e)) throw;
    // Another store of the document took the number first. The failed statement left nothing
    // behind, so the unit of work goes on and the next number is taken.
    if (!failedBefore) db.SetUpdateError(false);
    return insert();
  }
}
