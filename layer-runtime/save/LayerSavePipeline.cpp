/*
 * Saves a data set's change log through update queries that a callback supplies per record status:
 * 2 for inserts, 4 for changes, 8 for deletes. WriteChanges asks GetQueries for the lists of the
 * kinds present, refuses a kind whose list is empty, then passes the entries one by one to
 * WriteRecord. Failures there are collected under record headers and leave as ELayerSaveError. The
 * lists stay in queries_ until dropped, while a TChangedRecordsImage has to be built before the
 * writes to be able to put the old values back.
 */
#include "layer-runtime/save/LayerSavePipeline.h"

#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "platform/host/CoolTree.h"

namespace Ulayersavepipeline {

const char* const kWriteFailedMessage =
    "Не удалось сохранить данные. Возможно, другой пользователь уже изменил или удалил "
    "сохраняемые данные.";

std::string QueryEventName(int status) {
  switch (status) {
    case 2:
      return "ФормированиеЗапросовНаВставку";
    case 4:
      return "ФормированиеЗапросовНаИзменение";
    case 8:
      return "ФормированиеЗапросовНаУдаление";
    default:
      return {};
  }
}

void AppendError(std::string& text, std::string& lastHeader, const std::string& header,
                 const std::string& message) {
  // Errors "a" and "b" under one header give the header, "a", a blank line and "b"; a different
  // header gets one more line break before it.
  if (!text.empty()) text += "\r\n\r\n";
  if (header != lastHeader) {
    if (!text.empty()) text += "\r\n";
    text += header + "\r\n";
    lastHeader = header;
  }
  text += message;
}

std::string RecordHeader(const std::string& id) {
  return "[Запись ID=" + id + "]";
}

std::string NoSaveQueriesMessage(const std::string& layerName, int status) {
  const char* kind = status == 2   ? "добавленные записи"
                     : status == 8 ? "удалённые записи"
                                   : "изменённые записи";
  return "Слой \"" + layerName + "\" не может сохранить " + kind +
         ": для него не заданы запросы сохранения таких изменений. Изменения не сохранены.";
}

}  // namespace Ulayersavepipeline

namespace {

//! Whether a record is a fictive header row of a grouped grid: such rows are shown, never saved.
bool GroupHeaderRow(TStaticSet& data, TRecordBuffer record) {
  // A set without the grouping field, or a null in it, means an ordinary row that is saved.
  const TSector* group = data.Relation().FindSector(Ucooltree::kGroupDataField);
  return group && record && !group->BufIsNull(record) &&
         Ucooltree::FictiveNode(static_cast<int32_t>(group->GetBufInteger(record)));
}

std::string RecordID(TStaticSet& data, TRecordBuffer record) {
  const TSector* id = data.Relation().FindSector("ID");
  // Without an ID the answer is empty, and the error header then reads "[Запись ID=]".
  if (!id || !record || id->BufIsNull(record)) return {};
  return id->GetBufVariant(record).AsString();
}

}  // namespace

TChangedRecordsImage::TChangedRecordsImage(TStaticSet& data)
    : data_(data), records_(data.Relation()) {
  // Copied at once: the save writes into every record it saves (bench_layer_save_memory peaks
  // alike when each record is copied only before its first write), so copying later would spare
  // nothing.
  records_.Reserve(static_cast<size_t>(data.ChangeCount()));
  for (int i = 0; i < data.ChangeCount(); ++i) records_.Keep(data.ChangeRecord(i));
}

void TChangedRecordsImage::Restore() noexcept {
  // A record the set no longer holds (deleted, or the set closed meanwhile) has nothing to take
  // back.
  records_.PutBack(data_.Relation());
}

// Answers a pointer into queries_, valid until that list is dropped; forming another status does
// not move it, since map nodes stay in place. An empty list is kept as well, so the former is not
// called again for it.
const std::vector<Ref<IUpdateQuery>>* TLayerSavePipeline::GetQueries(int status) {
  if (status != 2 && status != 4 && status != 8) return nullptr;
  auto found = queries_.find(status);
  if (found != queries_.end()) return &found->second;
  Ref<IParamValues> collection = former_(status);
  std::vector<Ref<IUpdateQuery>> arrived, ordered;
  if (collection) {
    for (int i = 0; i < collection->Count(); ++i) {
      const Variant value = collection->Get_ValueByIndex(i);
      if (value.VarType() != varUnknown && value.VarType() != varDispatch) continue;
      if (Ref<IUpdateQuery> query = Supports<IUpdateQuery>(value.AsInterface()))
        arrived.push_back(query);
    }
  }
  Uqueryobjects::InsertUpdateQueriesByPriority(arrived, ordered);
  // A query that must write alone refuses the save when another builder added a query beside
  // it, before anything is written.
  for (const Ref<IUpdateQuery>& query : ordered) {
    Ref<IExclusiveUpdateQuery> exclusive = Supports<IExclusiveUpdateQuery>(query);
    if (!exclusive) continue;
    for (const Ref<IUpdateQuery>& other : ordered)
      if (other != query && !exclusive->AdmitsBeside(other))
        throw EBaseException("TLayer",
                             "Слой \"" + layerName_ + "\" не может выполнить запрос \"" +
                                 other->GetDescription() + "\" рядом с запросом \"" +
                                 query->GetDescription() +
                                 "\", который сохраняет его записи. Изменения не сохранены.",
                             "GetQueries");
  }
  // Reached only when no exclusive query objected, so a refused list is not kept and the next call
  // forms it anew.
  return &(queries_[status] = std::move(ordered));
}

void TLayerSavePipeline::WriteRecord(TStaticSet& data, int index) {
  // A status other than 2, 4 or 8 has no list, and its entry is passed over without an error.
  const std::vector<Ref<IUpdateQuery>>* queries = GetQueries(data.ChangeKind(index));
  if (!queries) return;
  TRecordBuffer record = data.ChangeRecord(index);
  if (!Uqueryobjects::ProcessUpdateQueries(*queries, Uqueryobjects::RecordVariant(record),
                                           Uqueryobjects::RecordVariant(data.OldImageOf(record))))
    throw EBaseException("TLayer", Ulayersavepipeline::kWriteFailedMessage, "WriteRecord");
}

void TLayerSavePipeline::WriteChanges(TStaticSet& data, bool gatherAllErrors) {
  // Indexed by the status itself, hence nine slots for values up to 8. Group header rows do not
  // count, so a log holding nothing else needs no queries.
  bool present[9] = {};
  for (int i = 0; i < data.ChangeCount(); ++i) {
    const int kind = data.ChangeKind(i);
    if (kind >= 0 && kind < 9 && !GroupHeaderRow(data, data.ChangeRecord(i))) present[kind] = true;
  }
  // Forming the lists here makes a refusal by GetQueries, too, come before the first write.
  for (int kind : {8, 2, 4}) {
    const std::vector<Ref<IUpdateQuery>>* queries = present[kind] ? GetQueries(kind) : nullptr;
    if (queries && queries->empty())
      throw EBaseException("TLayer", Ulayersavepipeline::NoSaveQueriesMessage(layerName_, kind),
                           "WriteChanges");
  }
  std::string errors, lastHeader, firstId;
  bool failed = false;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < data.ChangeCount(); ++i) {
      // Pass 0 takes the deletes and pass 1 the rest: entries of kinds 4, 8, 2 are written as 8,
      // 4, 2.
      if ((data.ChangeKind(i) == 8) != (pass == 0)) continue;
      if (GroupHeaderRow(data, data.ChangeRecord(i))) {
        if (pass == 0 || data.ChangeKind(i) != 8)
          Ulogging::Log("Слой \"" + layerName_ + "\": строка заголовка группы не сохраняется");
        continue;
      }
      try {
        WriteRecord(data, i);
      } catch (const std::exception& e) {
        const std::string id = RecordID(data, data.ChangeRecord(i));
        // The flag decides, not an empty firstId, because the first failed record may itself have
        // no ID.
        if (!failed) firstId = id;
        failed = true;
        Ulayersavepipeline::AppendError(errors, lastHeader, Ulayersavepipeline::RecordHeader(id),
                                        e.what());
        if (!gatherAllErrors) throw ELayerSaveError(errors, firstId);
      }
    }
  }
  // With gathered errors, records 5 and 7 failing give one exception holding both texts, and its
  // RecordID() is "5".
  if (failed) throw ELayerSaveError(errors, firstId);
}
