#include "handbooks/requests/RequestAdministration.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "handbooks/requests/RequestModel.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

namespace Urequestadministration {

using namespace Urequestmodel;

namespace {

constexpr const char* kFieldChangesDetail = "Детализация";

void Put(TStaticSet& data, const char* name, const Variant& value) {
  TField* field = data.FindField(name);
  if (!field) return;
  if (value.IsClear())
    field->Clear();
  else
    field->SetValue(value);
}

//! Index, filter, scope and position of the changes, given back however the recompute ends.
class TChangesState {
 public:
  explicit TChangesState(TStaticSet& changes)
      : changes_(changes),
        index_(changes.IndexFieldNames()),
        filtered_(changes.Filtered()),
        position_(changes.GetBookmark()) {
    changes_.SetFiltered(false);
    changes_.SetIndexFieldNames(kAdministratorChangesIndex);
  }
  ~TChangesState() {
    try {
      if (changes_.HasRange()) changes_.CancelRange();
      changes_.SetIndexFieldNames(index_);
      changes_.SetFiltered(filtered_);
      if (changes_.BookmarkValid(position_)) changes_.GotoBookmark(position_);
    } catch (const std::exception&) {
      // A closed set keeps nothing to give back.
    }
  }
  TChangesState(const TChangesState&) = delete;
  TChangesState& operator=(const TChangesState&) = delete;

 private:
  TStaticSet& changes_;
  std::string index_;
  bool filtered_;
  TRecordHandle position_;
};

//! One field change, read out of its detail.
struct TFieldChange {
  std::string Name;
  Variant Value, OldValue, Status;
};

std::vector<TFieldChange> FieldChangesOf(const Ref<ILayer>& changes) {
  std::vector<TFieldChange> list;
  Ref<ILayer> detail = changes->GetDetail(kFieldChangesDetail, 0, false);
  if (!detail) return list;
  TStaticSet& rows = *detail->GetData();
  for (rows.First(); !rows.Eof(); rows.Next())
    list.push_back({TextOf(rows, "ИмяПоля"), ValueOf(rows, "Значение"),
                    ValueOf(rows, "СтароеЗначение"), ValueOf(rows, "СтатусИД")});
  return list;
}

}  // namespace

TRequestsAgreement CheckRequestsAgree(TStaticSet& headers, const std::string& sender) {
  TRequestsAgreement agreement;
  bool first = true;
  for (headers.First(); !headers.Eof(); headers.Next()) {
    const std::string alias = TextOf(headers, "АлиасСлоя");
    if (first)
      agreement.Alias = alias;
    else if (!Text::SameText(alias, agreement.Alias))
      throw EBaseException(sender, kOneLayerMessage, kCompareMethod);
    first = false;
    const Variant version = ValueOf(headers, "НомерВерсии");
    if (version.IsClear()) continue;
    if (!agreement.Version)
      agreement.Version = version.AsInteger();
    else if (*agreement.Version != version.AsInteger())
      throw EBaseException(sender, kOneVersionMessage, kCompareMethod);
  }
  return agreement;
}

TResultingChange RecomputeResultingChange(const Ref<ILayer>& changesLayer, const std::string& alias,
                                          const std::string& captionKey,
                                          const Variant& naturalKey) {
  TStaticSet& changes = *changesLayer->GetData();
  TChangesState state(changes);
  changes.SetScope({Variant(alias), KeyOf(captionKey), naturalKey});

  std::optional<TRecordHandle> resulting;
  std::vector<TRecordHandle> chosen;
  for (changes.First(); !changes.Eof(); changes.Next()) {
    const bool ofRequest =
        !ValueOf(changes, "НомерЗаявки").IsClear() || !ValueOf(changes, "FacialAccCls").IsClear();
    if (!ofRequest && IntOf(changes, "ТипИзменений") == 1)
      resulting = changes.GetBookmark();
    else if (ofRequest && IntOf(changes, "Состояние") != 0)
      chosen.push_back(changes.GetBookmark());
  }
  TResultingChange result;
  if (!resulting) return result;
  result.Exists = true;

  // What each chosen change brings, read before the resulting change's own rows are rewritten.
  struct TChosen {
    int Status;
    int Count;
    std::vector<TFieldChange> Fields;
  };
  std::vector<TChosen> taken;
  for (TRecordHandle record : chosen) {
    changes.GotoBookmark(record);
    taken.push_back({IntOf(changes, "СтатусИД"),
                     IntOf(changes, "КоличествоИзмененныхЗаписейДетали"),
                     FieldChangesOf(changesLayer)});
  }

  changes.GotoBookmark(*resulting);
  const bool takeAny = IntOf(changes, "Состояние") != 0;
  std::vector<TFieldChange> fields;
  if (takeAny) {
    const TChosen* deletion = nullptr;
    for (const TChosen& change : taken)
      if (change.Status == csDeleted) {
        deletion = &change;
        break;
      }
    if (deletion) {
      result.Status = csDeleted;
      fields = deletion->Fields;
    } else {
      // Chosen insertions of the record make it an insertion (the record is new to the book);
      // otherwise the modifications and the changes of details only add up.
      const bool inserted = std::any_of(taken.begin(), taken.end(), [](const TChosen& change) {
        return change.Status == csInserted;
      });
      for (const TChosen& change : taken) {
        if (inserted
                ? change.Status != csInserted
                : change.Status != csModified && !(change.Status == csNone && change.Count > 0))
          continue;
        result.Status = inserted ? csInserted : csModified;
        result.Count += change.Count;
        for (const TFieldChange& field : change.Fields) {
          auto same = std::find_if(fields.begin(), fields.end(), [&](const TFieldChange& f) {
            return Text::SameText(f.Name, field.Name);
          });
          if (same == fields.end())
            fields.push_back(field);
          else
            same->Value = field.Value;  // the earlier change's old value stays
        }
      }
    }
  }

  Ref<ILayer> detail = changesLayer->GetDetail(kFieldChangesDetail, 0, false);
  if (!detail)
    throw EBaseException("RecomputeResultingChange",
                         "у изменения записи " + VarToStr(naturalKey) + " нет детализации",
                         "RecomputeResultingChange");
  TStaticSet& rows = *detail->GetData();
  rows.First();
  while (!rows.IsEmpty()) rows.Delete();
  for (const TFieldChange& field : fields) {
    rows.Append();
    Put(rows, "ИмяПоля", Variant(field.Name));
    Put(rows, "Значение", field.Value);
    Put(rows, "СтароеЗначение", field.OldValue);
    Put(rows, "СтатусИД", field.Status);
    rows.Post();
  }
  changes.Edit();
  Put(changes, "СтатусИД", result.Status);
  Put(changes, "КоличествоИзмененныхЗаписейДетали", result.Count);
  changes.Post();
  return result;
}

}  // namespace Urequestadministration
