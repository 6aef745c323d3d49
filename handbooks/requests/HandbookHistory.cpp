/*
 * Shows a reference book as it was on an earlier date, or as it would be with requests applied, by
 * replaying change records over an opened layer's data. ShowHistory reads the settings from the
 * layer's context, selects and orders the change records, and hands each selection to a pass that
 * edits and marks rows. The controllers around it prepare detail layers, colour the grid, refuse
 * saving and carry settings between contexts. The layer's context is the shared state: it holds
 * the settings and a copy of the unreplayed rows. The layer must be open before ShowHistory runs.
 */
#include "handbooks/requests/HandbookHistory.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "handbooks/requests/HistoryKeys.h"
#include "handbooks/requests/RequestDisplay.h"
#include "handbooks/requests/RequestGridControllers.h"
#include "handbooks/requests/RequestLoading.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/Logging.h"
#include "platform/events/ParamInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"

namespace Uhandbookhistory {

using namespace Urequestmodel;

namespace {

//! The settings copied from a header to its details besides "$NSI.History" and the view date.
constexpr const char* kCopiedSettings[] = {kShowNewRecords,
                                           kShowAddedRecords,
                                           kShowDelRecords,
                                           kShowUpdates,
                                           kDateTo,
                                           kRequests,
                                           kPreprocessRequests,
                                           kPreprocessApplied,
                                           kMarkChangesFrom,
                                           kShowUpdatesExclusions,
                                           kMapping};

//! The settings whose change makes the current detail reopen.
constexpr const char* kRefreshedSettings[] = {
    kView,   kShowUpdates, kShowNewRecords,     kShowAddedRecords,  kShowDelRecords,
    kDateTo, kRequests,    kPreprocessRequests, kPreprocessApplied, kMarkChangesFrom};
//! Where a document editor's bind keeps the bind of its level with the layer.
constexpr const char* kLevelBindPath =
    "Элемент[Платформа.Интерфейсы.РедакторДокументов.СвязьУровняСоСлоем]";

//! The layer events a pass suspends: the replayed rows are no user's insertions or deletions.
constexpr const char* kSuspendedEvents = "ДоВставкиЗаписи,ДоУдаленияЗаписи";
//! The controller a pass performs once at the end to apply the layer's own restrictions.
constexpr const char* kApplyConstraintsFilter = TLayerFilterController::RegisteredName;

// A missing context, a missing name and a clear value are read alike as an empty text, so callers
// need just one test for "not set".
std::string Setting(const Ref<IVariables>& context, const char* name) {
  if (!context || !context->Exists(name)) return {};
  const Variant value = context->GetValue(name);
  return value.IsClear() ? std::string() : Text::Trim(VarToStr(value));
}

// The text is read as a number: "0" is off and "1" is on. A text that does not start with a
// number, or one too large for an int, makes stoi throw and counts as on.
bool SettingOn(const Ref<IVariables>& context, const char* name) {
  const std::string text = Setting(context, name);
  if (text.empty()) return false;
  try {
    return std::stoi(text) != 0;
  } catch (const std::exception&) {
    return true;
  }
}

// Answers 0 for no usable date: a missing or clear value, a text that is not a date, or a number
// that is not a valid date. Callers can therefore treat 0 as "no limit" or "not set" without
// catching errors.
int DateSetting(const Ref<IVariables>& context, const char* name) {
  const Variant value = context && context->Exists(name) ? context->GetValue(name) : Variant();
  if (value.IsClear()) return 0;
  if (value.IsString()) {
    int date = 0;
    return Vmdateutils::TryStringToDateEx(value.AsString(), date) ? date : 0;
  }
  try {
    const int date = value.AsInteger();
    return Vmdateutils::IsValidDateEx(date) ? date : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

//! Writes a value straight into the current record's buffer: no edit, no change marking.
void StoreCurrent(TStaticSet& data, const char* name, const Variant& value) {
  // A missing field or an empty data set makes this a silent no-op. Going past the edit state
  // matters for marks: the record needs no Post, and its field events do not run.
  TField* field = data.FindField(name);
  if (field && data.ActiveBuffer()) field->Sector()->SetBufVariant(data.ActiveBuffer(), value);
}

//! One field change of a change record.
struct TFieldValue {
  std::string Name;
  Variant Value;
  Variant OldValue;
};
//! A change's identity among the field changes of the selected requests.
using TChangeKey = std::tuple<int, int, std::string, std::string, std::string, std::string>;

// The same function builds the key for a change record and for a row of field changes, which is
// how the two meet in the map. The request number is already the first item, so the request object
// is built with 0 and serves just to turn the account into an integer.
TChangeKey KeyOfChange(TStaticSet& data) {
  return {IntOf(data, "НомерЗаявки"),
          TNCIRequestID(ValueOf(data, "FacialAccCls"), 0).FacialAccount(),
          TextOf(data, "Алиас"),
          TextOf(data, "НатуральныйКлюч"),
          TextOf(data, "НатуральныйКлючЗаголовка"),
          TextOf(data, "КонтекстЗаголовка")};
}

//! The change records selected for one pass, in their replay order, with their field changes.
struct TSelection {
  // The handles in Order are bookmarks into this layer's data, so the layer has to stay alive and
  // open for as long as the selection is used.
  Ref<ILayer> Changes;
  std::vector<TRecordHandle> Order;
  std::map<TChangeKey, std::vector<TFieldValue>> Fields;
};

//! The kinds of selection by request state.
enum TSelectKind { skAccepted = 1, skNotRejected = 2, skNotAccepted = 3, skPending = 4 };

// Uses the layer's own manager and falls back to the global one. A failed creation raises an
// error, so callers may dereference the result without a test.
Ref<ILayer> NewChangesLayer(const Ref<ILayer>& layer) {
  TLayersManager* manager = layer->GetLayersManager();
  if (!manager) manager = GetLayersManager();
  Ref<ILayer> changes = manager->CreateLayer(Variant(std::string(kChangesAlias)), 0);
  if (!changes)
    throw EBaseException("Uhandbookhistory",
                         "не удалось создать слой " + std::string(kChangesAlias),
                         "NewChangesLayer");
  return changes;
}

void OpenChanges(const Ref<ILayer>& changes, const Ref<IVariables>& context) {
  // Opening with a context is a method of the runtime class and not of the interface, hence the
  // cast; a layer of another class raises EInvalidCast.
  auto* runtime = dynamic_cast<TLayer*>(changes.get());
  if (!runtime) throw EInvalidCast();
  runtime->Open(Ref<IInterface>(context), false);
}

//! Orders the opened changes for a pass and loads the field changes of their requests. With
//! `requests` given, change records of other requests are left out (never deleted: the opened
//! layer stays as it was read).
TSelection Select(const Ref<ILayer>& changes, const std::vector<TNCIRequestID>* requests,
                  bool takeBack) {
  TSelection selection;
  selection.Changes = changes;
  TStaticSet& rows = *changes->GetData();
  struct TOrdered {
    TRecordHandle Handle;
    int AcceptDate;
    double UpdateDate;
    int ID;
  };
  std::vector<TOrdered> ordered;
  std::vector<TNCIRequestID> seen;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TNCIRequestID id(ValueOf(rows, "FacialAccCls"), IntOf(rows, "НомерЗаявки"));
    // A null list means that no request is left out, which is how the selection by view date calls
    // this method.
    if (requests && std::find(requests->begin(), requests->end(), id) == requests->end()) continue;
    if (std::find(seen.begin(), seen.end(), id) == seen.end()) seen.push_back(id);
    // A change without an update date counts as 0, so it comes first when applying and last within
    // its acceptance date when taking back.
    const Variant updated = ValueOf(rows, "UpdateDate");
    ordered.push_back({rows.GetBookmark(), IntOf(rows, "AcceptDate"),
                       updated.IsClear() ? 0.0 : updated.AsDouble(), IntOf(rows, "ID")});
  }
  // Taking back goes from the newest acceptance down, so that the oldest old value is left;
  // applying goes from the oldest change up.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [takeBack](const TOrdered& a, const TOrdered& b) {
                     // The operands are swapped to get a descending order. Suppose change 7 turned
                     // A into B and change 9 turned B into C, with equal dates: 9 is undone first
                     // (C to B), then 7 (B to A), and A is left. The other order would leave B.
                     if (takeBack)
                       return std::tie(b.AcceptDate, b.UpdateDate, b.ID) <
                              std::tie(a.AcceptDate, a.UpdateDate, a.ID);
                     return std::tie(a.UpdateDate, a.ID) < std::tie(b.UpdateDate, b.ID);
                   });
  for (const TOrdered& o : ordered) selection.Order.push_back(o.Handle);
  // With no change selected there are no requests to load field changes for, and a pass over the
  // empty Order returns at once.
  if (seen.empty()) return selection;

  // Field changes are asked for by whole requests, so the map may also hold entries for change
  // records that were not selected. They do no harm, because a pass looks entries up by the key of
  // a selected change.
  Ref<ILayer> fields, unused;
  Urequestloading::LoadRequestsChanges(seen, Urequestloading::ltFieldChanges, nullptr, fields,
                                       unused);
  TStaticSet& fieldRows = *fields->GetData();
  // Several rows with one key are kept in reading order. WriteValues writes them in that order
  // too, so the last one wins if a field occurs twice.
  for (fieldRows.First(); !fieldRows.Eof(); fieldRows.Next())
    selection.Fields[KeyOfChange(fieldRows)].push_back({TextOf(fieldRows, "ИмяПоля"),
                                                        ValueOf(fieldRows, "Значение"),
                                                        ValueOf(fieldRows, "СтароеЗначение")});
  return selection;
}

//! The change records of the listed requests of the layer's alias, by request state; with
//! `chosenOnly` only the changes the administrator chose.
TSelection SelectRequests(const Ref<ILayer>& layer, const std::string& list, bool chosenOnly,
                          int kind, bool takeBack) {
  // Parsing comes first, so a malformed list raises its error before a layer is created or opened.
  const std::vector<TNCIRequestID> requests = ParseRequestList(list);
  Ref<ILayer> changes = NewChangesLayer(layer);
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Layer.Алиас", Variant(AliasOf(layer)));
  // A restriction takes two variables: the value, which is 0 in both cases here, and a companion
  // ending in ".Ограничение" that carries the condition. Passing true for notNull asks for a
  // filled field, false for an empty one.
  auto isNull = [&](const char* field, bool notNull) {
    context->SetValue(std::string("$Layer.") + field, Variant(0));
    context->SetValue(std::string("$Layer.") + field + ".Ограничение",
                      Variant(std::string(notNull ? "not NULL" : "NULL")));
  };
  switch (kind) {
    case skAccepted:
      isNull("AcceptDate", true);
      break;
    case skNotRejected:
      isNull("RejectDate", false);
      break;
    case skNotAccepted:
      isNull("AcceptDate", false);
      break;
    default:
      isNull("AcceptDate", false);
      isNull("RejectDate", false);
      break;
  }
  if (chosenOnly) {
    // The value 0 with the condition ">" lets through change records whose state is above 0.
    context->SetValue("$Layer.Состояние", Variant(0));
    context->SetValue("$Layer.Состояние.Ограничение", Variant(std::string(">")));
  }
  OpenChanges(changes, context);
  // The layer was opened by alias and request state alone, so it can hold changes of other
  // requests; Select leaves those out by the parsed list.
  return Select(changes, &requests, takeBack);
}

//! The fields a field change may write: those of the layer's description with role 1, 2 or 4.
std::vector<std::string> WritableFields(const Ref<ILayer>& layer) {
  std::vector<std::string> names;
  Ref<ILayerDescription> description = layer->GetDescription();
  // Without a description the list stays empty, and a pass then writes marks but no field values.
  if (!description) return names;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const int role = fields->FieldRole();
    if (role == 1 || role == 2 || role == 4) names.push_back(fields->FieldName());
  }
  return names;
}

//! Shows a warning through the alert service when one is registered, else logs it.
void Warn(const std::string& text) {
  Ref<IController> alert;
  try {
    // A service that is not registered shows itself as an exception from the factory, which is
    // taken as "no service" and leads to the log. Perform is called outside the try, so an error
    // while showing the warning does reach the caller.
    alert = Ucontrollersitf::CreateController(Ucontrollernames::kShowWarning);
  } catch (const std::exception&) {
    alert = nullptr;
  }
  if (alert)
    alert->Perform(TParamValues::Create({{"Текст", Variant(text)}}));
  else
    Ulogging::Log(text);
}

//! A header context restored for a change: the values the fields of a layer that show its
//! header's keys must hold; none when the header's own change was not found (no record of the
//! layer belongs to it).
using TContextPairs = std::vector<std::pair<std::string, std::string>>;

//! The header contexts of changes below a header that is not the shown layer's header: taken
//! from the change records of every request of the shown layer's alias, loaded once per pass.
class THeaderContexts {
 public:
  // Loads the changes and indexes them by the identity of the record each one changes, so that a
  // header's own change can be found from a change below it. If two changes share an identity, the
  // later row replaces the earlier bookmark.
  THeaderContexts(TLayersManager& manager, const std::string& alias) : manager_(manager) {
    Ref<ILayer> fields;
    Urequestloading::LoadHandbookRequests(alias, nullptr, Urequestloading::ltChanges, fields,
                                          changes_);
    TStaticSet& rows = *changes_->GetData();
    for (rows.First(); !rows.Eof(); rows.Next())
      own_[OwnKey(rows, TextOf(rows, "Алиас"), TextOf(rows, "НатуральныйКлюч"),
                  TextOf(rows, "НатуральныйКлючЗаголовка"))] = rows.GetBookmark();
  }

  //! The context of the current change of `changes` for a layer of `alias`.
  std::optional<TContextPairs> Restore(TStaticSet& changes, const std::string& alias) {
    return RestoreOf(Change(changes), alias, 0);
  }

 private:
  // Holds copies of the texts and not a position, because the cursor of the loaded changes moves
  // while a chain of headers is followed.
  struct TChange {
    int Number = 0;
    int Account = 0;
    std::string HeaderAlias, HeaderKey, Code, AccountText;
  };
  using TOwnKey = std::tuple<int, int, std::string, std::string, std::string>;

  static TChange Change(TStaticSet& rows) {
    return {IntOf(rows, "НомерЗаявки"),
            TNCIRequestID(ValueOf(rows, "FacialAccCls"), 0).FacialAccount(),
            TextOf(rows, "АлиасЗаголовка"),
            TextOf(rows, "НатуральныйКлючЗаголовка"),
            TextOf(rows, "КодЗаписи"),
            TextOf(rows, "FacialAccCls")};
  }
  // The alias is put in upper case so that spelling differences do not break the lookup; RestoreOf
  // builds its key the same way. The natural keys are compared exactly as they are written.
  static TOwnKey OwnKey(TStaticSet& rows, const std::string& alias, const std::string& key,
                        const std::string& headerKey) {
    return {IntOf(rows, "НомерЗаявки"),
            TNCIRequestID(ValueOf(rows, "FacialAccCls"), 0).FacialAccount(), Text::UpperCase(alias),
            key, headerKey};
  }

  //! The description of a layer by alias (nil when there is none), read once.
  Ref<ILayerDescription> Description(const std::string& alias) {
    // An alias without a layer is remembered too, as a null description, so it is not looked up
    // again on the next change.
    const std::string key = Text::UpperCase(alias);
    if (auto found = descriptions_.find(key); found != descriptions_.end()) return found->second;
    const int id = manager_.GetLayerIDByAlias(alias, false);
    Ref<ILayerDescription> description =
        id == -1 ? nullptr : manager_.LoadLayerDescription(id, true);
    descriptions_[key] = description;
    return description;
  }

  //! The natural-key field names of a layer in key order; a reference field stands for the key
  //! names of the handbook it refers to.
  std::vector<std::string> KeyNames(const Ref<ILayerDescription>& description, int depth) {
    // The result has one name for each part of a natural key, in key order. If the key is field A
    // followed by a reference to a book keyed by X and Y, the names are A, X, Y. RestoreOf depends
    // on this when it pairs names with key parts by position.
    std::vector<std::pair<int, std::string>> ordered;
    Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
    for (fields->First(); !fields->Eof(); fields->Next())
      if (fields->NaturalKey() > 0) ordered.emplace_back(fields->NaturalKey(), fields->FieldName());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (const auto& [position, name] : ordered) {
      // The collecting loop has run to the end of the descriptions, and a nested call may have
      // moved the cursor again, so the field is found by name before its type is read.
      fields->FindByName(name);
      if (fields->FieldType() != 13) {
        names.push_back(name);
        continue;
      }
      Ref<ILayerDescription> referred =
          depth < kMaxDepth ? Description(Text::Trim(fields->ClsName())) : nullptr;
      std::vector<std::string> inner =
          referred ? KeyNames(referred, depth + 1) : std::vector<std::string>{};
      // A reference that cannot be resolved still takes one place in the list. Without this filler
      // the names after it would slide forward and be paired with the wrong key parts.
      if (inner.empty()) inner.push_back("[" + name + "_не_найдено]");
      names.insert(names.end(), inner.begin(), inner.end());
    }
    return names;
  }

  static std::string Request(const TChange& change) {
    return std::to_string(change.Number) + "(" + change.AccountText + ")";
  }

  std::optional<TContextPairs> RestoreOf(const TChange& change, const std::string& alias,
                                         int depth) {
    // Works up the chain of headers: it finds the header's own change, restores that header's
    // context by calling itself, and then fills in the shown layer's fields from the header's key
    // and context. An empty list means "no restriction", while nullopt means "header not found, so
    // no record fits".
    TContextPairs pairs;
    Ref<ILayerDescription> header = Description(change.HeaderAlias);
    Ref<ILayerDescription> shown = Description(alias);
    if (change.HeaderAlias.empty() || !header || !shown) return pairs;
    // The last semicolon separates the header's own key from the keys above it. For "A;B;C" the
    // tail is "C" and the part above is "A;B"; a key without a semicolon is all tail.
    const size_t split = change.HeaderKey.rfind(';');
    const std::string tail =
        split == std::string::npos ? change.HeaderKey : change.HeaderKey.substr(split + 1);
    const std::string above =
        split == std::string::npos ? std::string() : change.HeaderKey.substr(0, split);
    TStaticSet& rows = *changes_->GetData();
    // The header's change is looked up within the same request number and account. What the lower
    // change calls its header key is split here into the header's own key and the key of the
    // header above.
    TOwnKey key{change.Number, change.Account, Text::UpperCase(change.HeaderAlias), tail, above};
    const auto own = own_.find(key);
    if (own == own_.end()) {
      Warn("В истории НСИ не найдено записи заголовка по слою " + alias +
           "!\r\nЗаявка НСИ: " + Request(change) + "\r\nКод записи: " + change.Code +
           "\r\nНК заголовка " + change.HeaderKey);
      return std::nullopt;
    }
    rows.GotoBookmark(own->second);
    // The values are copied before the recursive call, which moves the same cursor to other rows.
    const TChange headerChange = Change(rows);
    std::optional<TContextPairs> headerContext = TContextPairs{};
    // At the depth limit the context stays empty, which ends the recursion even if the headers
    // refer to each other in a circle.
    if (depth < kMaxDepth) headerContext = RestoreOf(headerChange, change.HeaderAlias, depth + 1);
    // A header missing further up makes this context unusable as well. The level that missed it
    // has already given the warning.
    if (!headerContext) return std::nullopt;

    const std::vector<std::string> keyNames = KeyNames(header, 0);
    const std::vector<std::string> parts = Text::CommaTextSplit(tail);
    Ref<ILayerFieldsDescription> fields = shown->GetFieldsDescription();
    // Finds the field that ties the shown layer to its header; should there be several, the last
    // one counts. Without such a field nothing can be compared with the header, and the empty list
    // restricts nothing.
    int link = 0;
    for (fields->First(); !fields->Eof(); fields->Next())
      if (fields->AggregationType() == 3) link = fields->ID();
    if (!link) return pairs;
    for (fields->First(); !fields->Eof(); fields->Next()) {
      const Variant linked = fields->LinkedField();
      if (linked.IsClear() || linked.AsInteger() != link) continue;
      if (fields->FieldRole() != 1 && fields->FieldRole() != 2) continue;
      const std::string linkedName = Text::Trim(fields->LinkedName());
      const auto at = std::find_if(keyNames.begin(), keyNames.end(), [&](const std::string& n) {
        return Text::SameText(n, linkedName);
      });
      // The linked field is not part of the header's key, so its value may itself come from
      // further up: it is taken from the header's own restored context if that holds the name.
      if (at == keyNames.end()) {
        for (const auto& [name, value] : *headerContext)
          if (Text::SameText(name, linkedName)) pairs.emplace_back(fields->FieldName(), value);
        continue;
      }
      // Names and key parts are matched by position. With four key names and the tail "a,b",
      // positions 0 and 1 get "a" and "b", position 2 gives a warning and is skipped, and position
      // 3 raises the error, since a gap of more than one part means the key no longer has the same
      // shape.
      const size_t position = static_cast<size_t>(at - keyNames.begin());
      if (position < parts.size()) {
        pairs.emplace_back(fields->FieldName(), parts[position]);
      } else if (position == parts.size()) {
        Warn("Пустой натуральный ключ заголовка в записи истории НСИ по слою " + alias +
             "!\r\nЗаявка НСИ: " + Request(change) + "\r\nКод записи: " + change.Code +
             "\r\nРекомендуется задать обязательность для поля " + linkedName);
      } else {
        throw EBaseException("Ошибка при восстановлении контекста в слое " + alias +
                             "\r\nЗаявка НСИ: " + Request(change) + "\r\nКод записи: " +
                             change.Code + "\r\nВозможно, в слое менялся натуральный ключ");
      }
    }
    return pairs;
  }

  //! No chain of headers is deeper than this; a longer one loops.
  static constexpr int kMaxDepth = 32;
  TLayersManager& manager_;
  // The bookmarks in own_ point into this layer's data, so it is kept for as long as the index.
  Ref<ILayer> changes_;
  std::map<TOwnKey, TRecordHandle> own_;
  std::map<std::string, Ref<ILayerDescription>> descriptions_;
};

//! One pass over a layer: the shared frame of taking back and applying.
class TPass {
 public:
  // The data set and the selection are held by reference, so both must outlive the pass.
  // CheckHeaderContext may reopen the layer later, which relies on the layer keeping the same
  // data-set object when it opens again.
  TPass(const Ref<ILayer>& layer, TSelection& selection, bool takeBack, bool marking)
      : layer_(layer),
        data_(*layer->GetData()),
        selection_(selection),
        takeBack_(takeBack),
        marking_(marking),
        context_(layer->GetContextParams()),
        writable_(WritableFields(layer)) {
    // The defaults differ: deleted records are shown unless the setting turns them off, while
    // added and new records are hidden unless a setting turns them on.
    showDeleted_ = !context_->Exists(kShowDelRecords) || SettingOn(context_, kShowDelRecords);
    showAdded_ = SettingOn(context_, kShowAddedRecords);
    showNew_ = SettingOn(context_, kShowNewRecords);
    dateTo_ = DateSetting(context_, kDateTo);
  }

  //! Replays the selection; answers how many changes it took.
  int Run() {
    // An empty selection leaves before anything is touched: no source copy is made, no event is
    // suspended and the layer's filter is not run.
    if (selection_.Order.empty()) return 0;
    Ref<ILayer> header = layer_->GetCaptionLayer();
    if (header) {
      key1_ = TextOf(*header->GetData(), "NaturalKey");
      // Builds the path of keys from the outermost header inwards. With the direct header keyed C,
      // then B, then A above it, the path grows from "C" to "B;C" to "A;B;C", the form in which
      // change records name their headers.
      for (Ref<ILayer> h = header; h; h = h->GetCaptionLayer())
        keyPath_ = keyPath_.empty() ? TextOf(*h->GetData(), "NaturalKey")
                                    : TextOf(*h->GetData(), "NaturalKey") + ";" + keyPath_;
      headerAlias_ = AliasOf(header);
      CheckHeaderContext(header);
    }
    // The copy has to be made before the first change is replayed, because the grid later compares
    // the shown values with it.
    MakeSourceCopy();
    EnsureDataFields(layer_, {{kMarkField, 1, 0}});
    Urequestloading::EnsureCaptionContextField(layer_, takeBack_);

    // With the filter on, the index would miss the hidden records, and their changes would then be
    // treated as changes without a record.
    data_.SetFiltered(false);
    IndexRecords();
    Ref<IConnectionPoints> events = Supports<IConnectionPoints>(layer_);
    events->DisableEvents(kSuspendedEvents);
    Urequestloading::TNCIDisableDatasetEvents parked(layer_);
    parked.Hold();
    context_->SetValue(kBlockHeaderUpdateParam, Variant(std::string("1")));
    int taken = 0;
    // Runs on the normal way out and on the failing one. It undoes the setup below and above the
    // loop: event handlers, the header-update block, the suspended layer events and, if the detail
    // was reopened, its former context.
    auto release = [&] {
      parked.Restore();
      context_->Delete(kBlockHeaderUpdateParam);
      events->EnableEvents(kSuspendedEvents);
      if (keptContext_) context_->Assign(keptContext_);
      keptContext_ = nullptr;
    };
    try {
      TStaticSet& changes = *selection_.Changes->GetData();
      for (TRecordHandle handle : selection_.Order) {
        changes.GotoBookmark(handle);
        // A change that belongs to other records is not counted. One that belongs here is counted
        // even when no record is found for it.
        if (!Applies(changes)) continue;
        ++taken;
        const auto found = selection_.Fields.find(KeyOfChange(changes));
        // An insertion or deletion may have no field changes; the shared empty list lets the code
        // below hold a plain reference in both cases.
        static const std::vector<TFieldValue> kNone;
        const std::vector<TFieldValue>& fields =
            found == selection_.Fields.end() ? kNone : found->second;
        // Must come after Applies, which sets the restored header context that Locate tests the
        // records against.
        const bool located = Locate(changes);
        const bool next = takeBack_ ? TakeBack(changes, fields, located, parked)
                                    : Apply(changes, fields, located, parked);
        // A true answer from the rule means the change is finished and the headers stay as they
        // are. For the rest the headers above are marked, so that a changed detail can be noticed
        // from its header.
        if (!next && IntOf(changes, "СтатусИД") != csNone) MarkHeaders();
        data_.SetFiltered(false);
      }
      data_.CommitUpdates();
      // Runs after the loop because the replay worked on unfiltered data and may have added rows
      // or changed values that the layer's restrictions concern. If the controller is not
      // registered, this step is left out.
      if (Ref<IController> filter = OptionalController(kApplyConstraintsFilter))
        filter->Perform(TParamValues::Create({{"Layer", Ref<IInterface>(layer_)}}));
    } catch (...) {
      // A record may be half edited when an error comes, so the edit is dropped before the
      // handlers return. Changes replayed before the error stay in the data.
      if (data_.State() != dsBrowse) data_.Cancel();
      release();
      throw;
    }
    release();
    data_.First();
    // The replay changed the rows directly in the data set, so the entities cached for this alias
    // may no longer match them and are refreshed.
    if (Ref<ILayersEntityManager> entities =
            Supports<ILayersEntityManager>(layer_->GetEntityManager()))
      entities->RefreshCache(AliasOf(layer_));
    return taken;
  }

 private:
  static Ref<IController> OptionalController(const char* name) {
    try {
      return Ucontrollersitf::CreateController(name);
    } catch (const std::exception&) {
      return nullptr;
    }
  }

  //! A detail whose header's key fields were taken back is shown with the records of its header
  //! as stored: each "$Layer.NAME" variable of the detail's context takes the header's stored
  //! value of NAME where the header's shown value differs, and the detail is reopened with
  //! them (before its source copy is made, so that the copy holds what is shown). Its context
  //! gets its variables back when the pass ends: the layer's restrictions, applied at the end of
  //! the pass, would otherwise take the reopened records out again.
  void CheckHeaderContext(const Ref<ILayer>& header) {
    Ref<IVariables> headerContext = header->GetContextParams();
    // A header without a source copy has not been through a pass that made one, so there are no
    // stored values to compare with.
    if (!headerContext || !headerContext->Exists(kSourceCopyParam)) return;
    Ref<ILayer> copy = Supports<ILayer>(headerContext->GetValue(kSourceCopyParam).AsInterface());
    TStaticSet& shown = *header->GetData();
    if (!copy || !shown.ActiveBuffer()) return;
    TStaticSet& stored = *copy->GetData();
    // The shown header row is matched with its stored state by ID. A row that the history itself
    // added is not in the copy, and the detail then keeps its context.
    if (!stored.Locate("ID", ValueOf(shown, "ID"))) return;
    Ref<IVariables> reopen = CoVariables::Create();
    reopen->AddAll(context_);
    bool changed = false;
    constexpr std::string_view kPrefix = "$Layer.";
    for (int i = 0; i < context_->Count(); ++i) {
      const std::string name = context_->GetName(i);
      // Takes the names that go on after the prefix: "$Layer.Code" gives the field "Code", and the
      // bare prefix is passed over. Names for which the shown or the stored header has no field
      // are skipped below.
      if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
      const std::string field = name.substr(kPrefix.size());
      TField* now = shown.FindField(field);
      TField* before = stored.FindField(field);
      if (!now || !before || now->AsString() == before->AsString()) continue;
      // A stored null is handed on as a null and not as an empty text, so the detail is opened
      // with the value the header really had.
      reopen->SetValue(name, before->IsNull() ? Variant::Null() : before->Value());
      changed = true;
    }
    if (!changed) return;
    Ref<IVariables> kept = CoVariables::Create();
    kept->AddAll(context_);
    constexpr const char* kQuiet = "ПослеОткрытияДанныхСлоя,ДобавлениеПараметровВКонтектСлоя";
    Ref<IConnectionPoints> events = Supports<IConnectionPoints>(layer_);
    // The event after opening is the one TNCIOpenInPlaceDetailController listens to, and it calls
    // ShowHistory. Left enabled, this reopening would start a second history run inside the
    // current pass.
    events->DisableEvents(kQuiet);
    try {
      dynamic_cast<TLayer&>(*layer_).Open(Ref<IInterface>(reopen), false);
    } catch (...) {
      // Open may already have changed the context when it fails, so the variables are put back
      // before the error goes on.
      context_->Assign(kept);
      events->EnableEvents(kQuiet);
      throw;
    }
    events->EnableEvents(kQuiet);
    // Remembered after the opening has succeeded; the end of the pass then gives these variables
    // back to the context.
    keptContext_ = kept;
  }

  void MakeSourceCopy() {
    // The copy is made once and shared by the passes that follow, so it keeps the state before the
    // first of them. ShowHistory deletes the variable after the preprocessing passes, which makes
    // the next pass take a new copy.
    if (data_.IsEmpty() || context_->Exists(kSourceCopyParam)) return;
    TLayersManager* manager = layer_->GetLayersManager();
    if (!manager) manager = GetLayersManager();
    Ref<ILayer> copy = manager->CreateLayer(Variant(AliasOf(layer_)), 1);
    if (!copy) return;
    copy->OpenEmpty();
    copy->GetData()->PumpData(data_, usUnmodified);
    // Both readers of the copy, CheckHeaderContext and CurrentValueIfDifferent, look its rows up
    // by ID, and the index serves that lookup.
    copy->GetData()->SetIndexFieldNames("ID");
    context_->SetValue(kSourceCopyParam, Variant(Ref<IInterface>(copy)));
  }

  //! The layer's records by natural key, found once per pass: a change locates its record by a
  //! lookup, not by a walk over the data.
  void IndexRecords() {
    // One natural key may belong to several records, for instance under different headers, so each
    // key holds a list of bookmarks and Locate chooses among them.
    byKey_.clear();
    for (data_.First(); !data_.Eof(); data_.Next())
      byKey_[TextOf(data_, "NaturalKey")].push_back(data_.GetBookmark());
  }

  //! Positions the data on the record of the current change: by natural key, and by caption
  //! context when the change has one.
  bool Locate(TStaticSet& changes) {
    // On success the data set stands on the found record, which the replay rules then edit. On
    // failure the cursor may be left on a rejected candidate, so the caller has to go by the
    // answer and not by the position.
    const auto found = byKey_.find(TextOf(changes, "НатуральныйКлюч"));
    if (found == byKey_.end()) return false;
    const std::string context = TextOf(changes, "КонтекстЗаголовка");
    for (TRecordHandle handle : found->second) {
      data_.GotoBookmark(handle);
      if ((context.empty() || TextOf(data_, "$NSI_CaptionContext") == context) && InContext())
        return true;
    }
    return false;
  }

  //! Deletes the current record, which leaves the index.
  void DeleteRecord() {
    // The bookmark is taken out before the deletion, because afterwards the cursor stands on
    // another record. A bookmark left behind would send a later Locate to a row that is gone.
    auto found = byKey_.find(TextOf(data_, "NaturalKey"));
    if (found != byKey_.end()) std::erase(found->second, data_.GetBookmark());
    data_.Delete();
  }

  //! Posts an appended record, which joins the index.
  void PostAppended() {
    // The key and the bookmark are read after Post, when the record has its place in the data.
    // Later changes of the same pass can then find the record by its key.
    data_.Post();
    byKey_[TextOf(data_, "NaturalKey")].push_back(data_.GetBookmark());
  }

  //! Whether a change belongs to the shown layer's records: a change below the shown layer's
  //! header is taken only under the header record it names; a change below another header (or
  //! with the layer shown on its own) is taken within the records of its restored header
  //! context.
  bool Applies(TStaticSet& changes) {
    // Clears what the previous change left, since a change without a header, or one below the
    // shown header, must not be tested against another change's context.
    headerContext_.reset();
    const std::string headerKey = TextOf(changes, "НатуральныйКлючЗаголовка");
    // A change that names no header is not tied to one, so it applies wherever its natural key is
    // found.
    if (headerKey.empty()) return true;
    if (headerAlias_.empty() || !Text::SameText(headerAlias_, TextOf(changes, "АлиасЗаголовка"))) {
      // Built when the first change needs it, because the constructor loads the changes of the
      // whole alias; a pass whose changes lie below the shown header does without that load.
      if (!contexts_) {
        TLayersManager* manager = layer_->GetLayersManager();
        if (!manager) manager = GetLayersManager();
        contexts_.emplace(*manager, AliasOf(layer_));
      }
      headerContext_ = contexts_->Restore(changes, AliasOf(layer_));
      // Answers true even if the header was not found: the change still goes through the replay
      // rule, but Locate then finds no record for it.
      return true;
    }
    // The change may name its header by the direct key or by a longer path. With the headers
    // "A;B;C" above the detail, a change naming "C" or "B;C" belongs here, and one naming "A;D"
    // does not.
    return headerKey == key1_ ||
           (keyPath_.size() >= headerKey.size() &&
            keyPath_.compare(keyPath_.size() - headerKey.size(), headerKey.size(), headerKey) == 0);
  }

  //! Whether the current record lies within the restored header context of the change.
  bool InContext() {
    // An unset context restricts nothing, while an empty list of pairs is passed by the loop below
    // with the same result.
    if (!headerContext_) return true;
    if (!*headerContext_) return false;  // the header was not found: no record belongs to it
    for (const auto& [name, value] : **headerContext_)
      if (TextOf(data_, name.c_str()) != value) return false;
    return true;
  }

  //! Writes the mark and the values of the field changes into the record being edited.
  void WriteValues(int mark, const std::vector<TFieldValue>& fields, bool old) {
    // After AppendRecord the data set is already inserting, so Edit is called for an existing
    // record alone. The caller has to post the record afterwards.
    if (data_.State() == dsBrowse) data_.Edit();
    data_.FieldByName(kMarkField)->SetValue(Variant(mark));
    for (const TFieldValue& change : fields) {
      // Field changes for fields outside the writable list are skipped, and so are those for
      // fields the data set does not have. Names are compared without regard to case.
      if (std::find_if(writable_.begin(), writable_.end(), [&](const std::string& name) {
            return Text::SameText(name, change.Name);
          }) == writable_.end())
        continue;
      TField* field = data_.FindField(change.Name);
      if (!field) continue;
      const Variant& value = old ? change.OldValue : change.Value;
      // A clear value empties the field. Other values are written as text, and the field turns
      // them into its own type.
      if (value.IsClear())
        field->Clear();
      else
        field->SetAsString(value.AsString());
    }
  }

  int Mark() { return IntOf(data_, kMarkField); }

  void AppendRecord(TStaticSet& changes, Urequestloading::TNCIDisableDatasetEvents& parked) {
    // Leaves the record in the insert state: the caller goes on with WriteValues and PostAppended,
    // and has to cancel if one of them fails.
    data_.Append();
    // The data set's own handlers are held during a pass, so the defaults of a new record are
    // filled in by this call.
    parked.FillNewRecordDefaults();
    const Variant key = ValueOf(changes, "НатуральныйКлюч");
    data_.FieldByName("NaturalKey")->SetValue(key);
    // A book keyed by one field (its code) shows the record by that field even when the change
    // recorded other values only: the key's text is the field's value.
    Ref<ILayerDescription> description = layer_ ? layer_->GetDescription() : nullptr;
    const std::string keyFields = description ? description->GetNaturalKeyList(false) : "";
    // A separator in the list means a key of several fields, and its text cannot be put into one
    // field. Such a record shows just the values its change recorded.
    if (keyFields.empty() || keyFields.find_first_of(",;") != std::string::npos || key.IsClear())
      return;
    TField* keyField = data_.FindField(Text::Trim(keyFields));
    // A default already in the field is left alone. The quotes are taken off first: the key text
    // "K1" in quotes is stored as K1 without them.
    if (keyField && keyField->IsNull())
      keyField->SetAsString(Text::DequotedStr(key.AsString(), '"'));
  }

  // Without an upper date there is no limit. With one, a change accepted on that very day still
  // counts as within it, since the comparison is strict.
  bool AcceptedAfterDateTo(TStaticSet& changes) {
    return dateTo_ != 0 && IntOf(changes, "AcceptDate") > dateTo_;
  }

  //! The take-back rule; answers true when it went straight to the next change.
  bool TakeBack(TStaticSet& changes, const std::vector<TFieldValue>& fields, bool found,
                Urequestloading::TNCIDisableDatasetEvents& parked) {
    const int status = IntOf(changes, "СтатусИД");
    // A marking pass leaves values and rows as they are and stores the change's status as the
    // mark. Changes come newest first, so the mark that stays is that of the oldest change.
    if (marking_) {
      if (found) StoreCurrent(data_, kMarkField, Variant(status));
      return true;
    }
    // Undoing a deletion or a modification writes the old values; the branch for insertions writes
    // no field values.
    const bool old = status == csDeleted || status == csModified;
    // Undoing a deletion brings the record back, marked as deleted, with its old values. When
    // deleted records are not to be shown, a record that is present is removed and a missing one
    // stays missing.
    if (status == csDeleted) {
      if (found && !showDeleted_) {
        DeleteRecord();
        return true;
      }
      if (!found && !showDeleted_) return false;
      if (!found) AppendRecord(changes, parked);
      WriteValues(hmDeleted, fields, old);
      // The deletion was accepted after the upper date, so the record is shown with its old values
      // but without a deletion mark.
      if (AcceptedAfterDateTo(changes)) data_.FieldByName(kMarkField)->SetValue(Variant(0));
      if (found)
        data_.Post();
      else
        PostAppended();
    } else if (status == csInserted) {
      // Undoing an insertion means the record did not exist yet, so it is removed unless added
      // records are to be shown. In that case it stays and gets the insertion mark, except when it
      // is already marked deleted or the change lies past the upper date.
      if (!found) return false;
      if (!showAdded_) {
        DeleteRecord();
        return true;
      }
      if (Mark() != hmDeleted && !AcceptedAfterDateTo(changes))
        StoreCurrent(data_, kMarkField, Variant(int(hmInserted)));
    } else {
      if (!found) return true;
      // A modification accepted after the upper date is left in place here, so the record keeps
      // its values and its mark.
      if (AcceptedAfterDateTo(changes)) return false;
      // A deletion mark outranks a change mark: a record already shown as deleted keeps that mark
      // while its older values are written.
      WriteValues(Mark() == hmDeleted ? hmDeleted : hmChanged, fields, old);
      data_.Post();
    }
    return false;
  }

  //! The apply rule; answers true when it went straight to the next change.
  bool Apply(TStaticSet& changes, const std::vector<TFieldValue>& fields, bool found,
             Urequestloading::TNCIDisableDatasetEvents& parked) {
    const int status = IntOf(changes, "СтатусИД");
    const bool old = status == csDeleted;
    if (status == csDeleted) {
      if (found && !showDeleted_) {
        DeleteRecord();
        return true;
      }
      // Applying a deletion keeps the row and marks it, so that the user sees what would go. With
      // deleted records hidden, the row has already been removed above.
      if (found) {
        StoreCurrent(data_, kMarkField, Variant(int(hmDeleted)));
      } else if (showDeleted_) {
        AppendRecord(changes, parked);
        // The field list is empty, so the row added for a missing record shows its key, its
        // defaults and the mark.
        WriteValues(hmDeleted, {}, old);
        PostAppended();
      }
    } else if (status == csInserted) {
      // A record that is already in the book is just marked as inserted. One that is not there yet
      // is added with its new values if new records are to be shown.
      if (found) {
        StoreCurrent(data_, kMarkField, Variant(int(hmInserted)));
      } else if (showNew_) {
        AppendRecord(changes, parked);
        WriteValues(hmInserted, fields, old);
        PostAppended();
      }
    } else if (!found) {
      // A modification without a record is shown as a row of its own, built from the values the
      // change holds. It is often incomplete, so a failure to post it is logged and the pass goes
      // on with the next change.
      try {
        AppendRecord(changes, parked);
        WriteValues(hmNoRecord, fields, old);
        // The change holds the modified fields alone, so required fields may still be empty and
        // would stop the Post.
        parked.FillRequiredWithZero();
        PostAppended();
      } catch (const std::exception& e) {
        data_.Cancel();
        Ulogging::Log("НСИ: запись изменения " + TextOf(changes, "НатуральныйКлюч") +
                      " не добавлена в историю: " + e.what());
      }
      return true;
    } else {
      WriteValues(Mark() == hmDeleted ? hmDeleted : hmChanged, fields, old);
      data_.Post();
    }
    return false;
  }

  //! Marks 2 on the header records above that are still unmarked, up to the first marked one.
  void MarkHeaders() {
    // Stops at a header without a mark field or without a current record, and at one that is
    // already marked. Marks are set from the bottom up, so an earlier walk through that header has
    // already gone on above it.
    for (Ref<ILayer> header = layer_->GetCaptionLayer(); header;
         header = header->GetCaptionLayer()) {
      TStaticSet& rows = *header->GetData();
      if (!rows.FindField(kMarkField) || !rows.ActiveBuffer()) return;
      if (IntOf(rows, kMarkField) != 0) return;
      StoreCurrent(rows, kMarkField, Variant(int(hmChanged)));
    }
  }

  Ref<ILayer> layer_;
  TStaticSet& data_;
  TSelection& selection_;
  const bool takeBack_;
  const bool marking_;
  Ref<IVariables> context_;
  std::vector<std::string> writable_;
  // The key of the direct header, the path of keys from the outermost header down, and the alias
  // of the direct header. They stay empty for a layer without a header.
  std::string key1_, keyPath_, headerAlias_;
  bool showDeleted_ = true, showAdded_ = false, showNew_ = false;
  int dateTo_ = 0;
  // Built once by IndexRecords; DeleteRecord and PostAppended keep it in step with the data during
  // the pass.
  std::unordered_map<std::string, std::vector<TRecordHandle>> byKey_;
  std::optional<THeaderContexts> contexts_;
  //! The detail's context as it was before the header-context check reopened it.
  Ref<IVariables> keptContext_;
  //! The restored header context of the current change: unset when it has none; nullopt inside
  //! when its header was not found.
  std::optional<std::optional<TContextPairs>> headerContext_;
};

bool ExcludedFromShowUpdates(const Ref<IVariables>& context, const std::string& alias) {
  if (!context->Exists(kShowUpdatesExclusions)) return false;
  const std::string list = Setting(context, kShowUpdatesExclusions);
  // A single asterisk excludes every layer. Otherwise the list is split as comma text, and an
  // alias matches regardless of case and surrounding spaces.
  if (list == "*") return true;
  for (const std::string& item : Text::CommaTextSplit(list))
    if (Text::SameText(Text::Trim(item), alias)) return true;
  return false;
}

//! The value of `fieldName` in the book as it stands now (the source copy the history was taken
//! from) when it differs from the shown row's: only a changed or inserted row can differ.
std::optional<std::string> CurrentValueIfDifferent(ILayer& shown, const std::string& fieldName) {
  TStaticSet& data = *shown.GetData();
  const int mark = IntOf(data, kMarkField);
  // The marks for deleted rows and for rows without a record end the search here, as do unmarked
  // rows, so the lookup in the copy is spared for them.
  if (mark != hmChanged && mark != hmInserted) return std::nullopt;
  Ref<IVariables> context = shown.GetContextParams();
  if (!context->Exists(kSourceCopyParam)) return std::nullopt;
  Ref<ILayer> copy = Supports<ILayer>(context->GetValue(kSourceCopyParam).AsInterface());
  TField* field = data.FindField(fieldName);
  if (!copy || !field) return std::nullopt;
  TStaticSet& source = *copy->GetData();
  TField* sourceField = source.FindField(fieldName);
  // A row that the history added has no counterpart under its ID in the copy, so there is no
  // current value to show for it.
  if (!sourceField || !source.Locate("ID", ValueOf(data, "ID")) ||
      sourceField->AsString() == field->AsString())
    return std::nullopt;
  return sourceField->AsString();
}

}  // namespace

// ---- Settings
// --------------------------------------------------------------------------------------

int HistoryViewDate(const Ref<IVariables>& context) {
  // Today and later dates give 0, because the book as it stands already shows them. A history by
  // date therefore exists for past dates alone.
  const int date = DateSetting(context, kView);
  return date > 0 && date < Vmdateutils::DateEx() ? date : 0;
}

// Decides for the whole unit whether a layer shows history: the passes, the colouring, the refusal
// to save and the lock ask here. The settings for marking changes or showing updates do not switch
// history on by themselves.
bool HistoryActive(const Ref<IVariables>& context) {
  if (!context) return false;
  if (!Setting(context, kRequests).empty() || !Setting(context, kPreprocessRequests).empty() ||
      !Setting(context, kPreprocessApplied).empty())
    return true;
  return HistoryViewDate(context) != 0;
}

std::vector<TNCIRequestID> ParseRequestList(const std::string& list) {
  // Semicolons and commas separate alike, and the items are then read in pairs of account and
  // number. The list "12,5;'',7" gives request 5 of account 12 and request 7 without an account.
  std::vector<std::string> items;
  std::string item;
  for (char c : list) {
    if (c == ';' || c == ',') {
      items.push_back(Text::Trim(item));
      item.clear();
    } else {
      item += c;
    }
  }
  // The last item has no separator after it and is added here. A blank list gives no items, but a
  // list ending in a separator gets one more empty item and so fails the test for pairs.
  if (!Text::Trim(list).empty()) items.push_back(Text::Trim(item));
  if (items.size() % 2 != 0)
    throw EBaseException("Uhandbookhistory",
                         "список заявок НСИ \"" + list + "\": у лицевого счёта нет номера заявки",
                         "ParseRequestList");
  auto number = [&](const std::string& text, bool account) -> int {
    size_t used = 0;
    int value = 0;
    try {
      value = std::stoi(text, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // The number has to use up the whole text: "12a" is refused because stoi stops after two
    // characters. Texts that are too large or have no digits come here with used at 0 and are
    // refused as well.
    if (used != text.size() || text.empty())
      throw EBaseException("Uhandbookhistory",
                           "список заявок НСИ \"" + list +
                               "\": " + (account ? "лицевой счёт" : "номер заявки") + " \"" + text +
                               "\" не число",
                           "ParseRequestList");
    return value;
  };
  std::vector<TNCIRequestID> requests;
  for (size_t i = 0; i < items.size(); i += 2) {
    const std::string& account = items[i];
    // A request picked without account is written with two apostrophes for its account.
    const bool none = account.empty() || account == "''";
    requests.emplace_back(none ? Variant::Null() : Variant(number(account, true)),
                          number(items[i + 1], false));
  }
  return requests;
}

void CopyHistorySettings(const Ref<IVariables>& target, const Ref<IVariables>& source,
                         const Variant& value) {
  target->SetValue(kHistory, value);
  // The view date is written even when the source has none, so an older date in the target does
  // not stay behind. The settings copied in the loop are different: one that the source lacks
  // keeps its value in the target.
  target->SetValue(kView, source->Exists(kView) ? source->GetValue(kView) : Variant(std::string()));
  for (const char* name : kCopiedSettings)
    if (source->Exists(name)) target->SetValue(name, source->GetValue(name));
}

// Runs the passes in a fixed order over one layer: first the preprocessing that sets a new base,
// then back to the view date, then the requests on top, then the marks, and last the removal of
// unmarked rows. Each step works on the data the one before it left. The answer counts the changes
// taken by each kind of pass.
THistoryRun ShowHistory(const Ref<ILayer>& layer) {
  THistoryRun run;
  Ref<IVariables> context = layer->GetContextParams();
  // Settings come down from the header before the test for active history, so a detail opened
  // under a header with history shows history too.
  if (Ref<ILayer> header = layer->GetCaptionLayer())
    CopyHistorySettings(context, header->GetContextParams(), Variant(2));
  if (!HistoryActive(context)) return run;
  Ref<ILayerDescription> description = layer->GetDescription();
  if (description && Text::SameText(description->TableName(), "CalcData")) return run;
  EnsureDataFields(layer, {{kMarkField, 1, 0}});
  // Every shown record carries a mark: 0 until a pass changes it.
  {
    TStaticSet& data = *layer->GetData();
    TSector* mark = data.FieldByName(kMarkField)->Sector();
    // Goes through the raw records, so rows hidden by a filter get a mark as well and the cursor
    // does not move.
    for (TRecordBuffer record : data.AllRecords())
      if (mark->BufIsNull(record)) mark->SetBufVariant(record, Variant(0));
  }

  if (context->Exists(kPreprocessApplied) || context->Exists(kPreprocessRequests)) {
    if (const std::string list = Setting(context, kPreprocessApplied); !list.empty()) {
      // Here the changes that were chosen in accepted requests are undone, newest first; the block
      // below then applies changes of requests not accepted yet, oldest first.
      TSelection selection = SelectRequests(layer, list, true, skAccepted, true);
      run.TakenBack += TPass(layer, selection, true, false).Run();
    }
    if (const std::string list = Setting(context, kPreprocessRequests); !list.empty()) {
      TSelection selection = SelectRequests(layer, list, false, skNotAccepted, false);
      run.Applied += TPass(layer, selection, false, false).Run();
    }
    TStaticSet& data = *layer->GetData();
    // Preprocessing prepares the base and is not itself history to be shown. Its marks are reset
    // and its source copy is dropped, so that the following passes mark and compare against the
    // prepared state.
    if (TField* mark = data.FindField(kMarkField))
      for (TRecordBuffer record : data.AllRecords())
        mark->Sector()->SetBufVariant(record, Variant(0));
    context->Delete(kSourceCopyParam);
  }
  if (const int view = HistoryViewDate(context)) {
    // The changes the administrator chose ("Состояние" 1) of requests accepted on the view date
    // or later; the date goes to the layer as a date, not as text.
    Ref<ILayer> changes = NewChangesLayer(layer);
    Ref<IVariables> selection = CoVariables::Create();
    selection->SetValue("$Layer.Состояние", Variant(1));
    selection->SetValue("$Layer.Алиас", Variant(AliasOf(layer)));
    selection->SetValue("$Layer.AcceptDate", Variant(view));
    selection->SetValue("$Layer.AcceptDate.Ограничение", Variant(std::string(">=")));
    OpenChanges(changes, selection);
    // No list of requests is given: the restriction by acceptance date has already chosen the
    // changes.
    TSelection taken = Select(changes, nullptr, true);
    run.TakenBack += TPass(layer, taken, true, false).Run();
  }
  if (const std::string list = Setting(context, kRequests); !list.empty()) {
    TSelection selection = SelectRequests(layer, list, false, skNotAccepted, false);
    run.Applied += TPass(layer, selection, false, false).Run();
  }
  if (const std::string list = Setting(context, kMarkChangesFrom); !list.empty()) {
    // Both flags are set: the first gives the order from newest to oldest, and the second limits
    // the pass to writing marks.
    TSelection selection = SelectRequests(layer, list, true, skAccepted, true);
    run.Marked += TPass(layer, selection, true, true).Run();
  }
  if (SettingOn(context, kShowUpdates) && !ExcludedFromShowUpdates(context, AliasOf(layer))) {
    // Only marked records stay; the history layer is never saved, so they leave its data.
    TStaticSet& data = *layer->GetData();
    data.SetFiltered(false);
    Urequestloading::TNCIDisableDatasetEvents parked(layer);
    parked.Hold();
    // The rows are collected first and deleted in a second loop, since a deletion moves the cursor
    // and would upset the walk through the data.
    std::vector<TRecordHandle> unmarked;
    for (data.First(); !data.Eof(); data.Next())
      if (IntOf(data, kMarkField) == 0) unmarked.push_back(data.GetBookmark());
    for (TRecordHandle handle : unmarked) {
      data.GotoBookmark(handle);
      data.Delete();
    }
    data.CommitUpdates();
    parked.Restore();
    data.First();
  }
  return run;
}

// ---- Controllers
// -----------------------------------------------------------------------------------

void TNCICreateInPlaceDetailController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ControllerName, params, {"Детализация", "Слой"});
  Ref<ILayer> detail = params->Get_AsItf<ILayer>("Детализация");
  if (!detail) return;
  // The value 2 is what ShowHistory and the refresh controller also write for a detail, while
  // TNCIHistoryAssignParams uses 1 by default.
  detail->GetContextParams()->SetValue(kHistory, Variant(2));
  EnsureDataFields(detail, {{kMarkField, 1, 0}});
  // A layer reopened with the same settings is set up again: each listener is connected once.
  auto connect = [&](const char* event, const Ref<IController>& controller) {
    if (!controller) return;
    // Disconnecting first keeps a repeated setup from adding the same listener twice, which would
    // run the history twice over the same data.
    detail->DisconnectController(event, controller);
    detail->ConnectController(event, controller);
  };
  // This controller is connected to the detail as well, so details created below it are prepared
  // in the same way.
  connect("СозданиеДетализации", Ref<IController>(this));
  const std::string name =
      params->Exists("ИмяДетализации") ? VarToStr(params->Get_Value("ИмяДетализации")) : "";
  // The grid colouring is left out for an unnamed detail and for the one named "Root".
  if (!name.empty() && !Text::SameText(name, "Root"))
    detail->ConnectController(
        "ПослеНастройкиГрида",
        Ucontrollersitf::CreateController(TUpdateStyleInPlaceController::RegisteredName));
  // Once the detail's data is open this listener runs the history on it; the next one refuses to
  // save what the history has changed.
  connect("ПослеОткрытияДанныхСлоя",
          Ucontrollersitf::CreateController(TNCIOpenInPlaceDetailController::RegisteredName));
  connect("ДоСохраненияИзменений",
          Ucontrollersitf::CreateController(TNCIBlockDetailUpdateSave::RegisteredName));
}

void TNCIOpenInPlaceDetailController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ControllerName, params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  // The passes need open data to walk through, so a closed layer is passed over quietly.
  if (!layer || !layer->GetData()->Active()) return;
  ShowHistory(layer);
}

void TUpdateStyleInPlaceController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ControllerName, params, {"Грид", "Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  if (!layer || !grid || !HistoryActive(layer->GetContextParams())) return;
  layer_ = layer;
  Ref<TGridColumns> columns = grid->GetColumns();
  if (!columns) return;
  // The handlers hold the controller through this reference, so it lives as long as the columns
  // use it. The layer is reached through layer_.Lock(), and a handler called after the layer has
  // gone does nothing.
  Ref<TUpdateStyleInPlaceController> self(this);
  for (int i = 0; i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    if (!column.Shown()) continue;
    // The former hint handler is kept and called first, so its text stays in front. The handler
    // for the cell's look is replaced without being chained.
    auto previousHint = column.OnGetHint;
    column.OnGetCellParams = [self](TGridColumn& c, TGridCellParams& cell) {
      Ref<ILayer> shown = self->layer_.Lock();
      if (!shown) return;
      TStaticSet& data = *shown->GetData();
      const int mark = IntOf(data, kMarkField);
      switch (mark) {
        case hmDeleted:
          cell.Background = Urequestdisplay::kDeletedColor;
          break;
        case hmChanged:
          cell.Background = Urequestdisplay::kModifiedColor;
          break;
        case hmInserted:
          cell.Background = Urequestdisplay::kInsertedColor;
          break;
        case hmNoRecord:
          cell.Background = Urequestdisplay::kNoSourceColor;
          break;
        default:
          cell.Background = clBtnFace;
      }
      // Comes after the row colour on purpose: a cell whose value differs from the current book
      // stands out from the rest of its row.
      if (CurrentValueIfDifferent(*shown, c.FieldName()))
        cell.Background = Urequestdisplay::kChangedCellColor;
    };
    column.OnGetHint = [self, previousHint](TGridColumn& c, std::string& hint) {
      if (previousHint) previousHint(c, hint);
      Ref<ILayer> shown = self->layer_.Lock();
      if (!shown) return;
      const std::optional<std::string> current = CurrentValueIfDifferent(*shown, c.FieldName());
      if (!current) return;
      std::string text = Urequestdisplay::OldValueHint(*current);
      // The helper's text begins with its label for an old value. The value shown here is the
      // current one, so just that label is exchanged and the rest of the text stays.
      text.replace(0, std::string(Urequestdisplay::kOldValueHint).size(), "Текущее значение: \r\n");
      hint = hint.empty() ? text : hint + "\r\n\r\n" + text;
    };
  }
  grid->RefreshRows();
}

void TNCIBlockDetailUpdateSave::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ControllerName, params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer || !HistoryActive(layer->GetContextParams())) return;
  TStaticSet& data = *layer->GetData();
  // An open edit is cancelled before the pending updates are dropped. A save that goes on after
  // the warning then has no replayed rows left to write.
  if (data.State() != dsBrowse) data.Cancel();
  data.CancelUpdates();
  Ref<IController> warning;
  try {
    warning = Ucontrollersitf::CreateController(Ucontrollernames::kShowWarning);
  } catch (const std::exception&) {
    warning = nullptr;
  }
  // Without the window's warning (a console) the refusal reaches the caller as an error.
  if (!warning) throw EBaseException(kSaveRefusedText);
  warning->Perform(TParamValues::Create(
      {{"Текст", Variant(std::string(kSaveRefusedText))}, {"Время", Variant(kSaveRefusedTime)}}));
}

void TNCILockHistoryInPlace::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer =
      params && params->Exists("Слой") ? params->Get_AsItf<ILayer>("Слой") : Ref<ILayer>();
  params->Set_Value("Результат", Variant(layer && HistoryActive(layer->GetContextParams())));
}

// A missing layer is not locked, and the second layer plays no part in the answer.
bool TNCILockHistoryInPlace::IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>&, bool& noCache) {
  noCache = true;  // history follows the layer's settings, which a reopen may change
  return layer && HistoryActive(layer->GetContextParams());
}

void TNCIAddLockForInPlaceHistory::Perform(const Ref<IParamValues>& params) {
  if (!params || !params->Exists("СхемаБлокировок")) return;
  Ref<ILockSchema> schema = params->Get_AsItf<ILockSchema>("СхемаБлокировок");
  if (!schema) return;
  // The event can come more than once for one schema, so a lock already present under this name,
  // in whatever case, ends the method.
  for (int i = 0; i < schema->GetCount(); ++i)
    if (Text::SameText(schema->GetLock(i)->GetName(), kHistoryLockName)) return;
  // The lock's name is also the name under which the object factory creates it; a failure is
  // raised and not passed over, as the layer would otherwise stay unlocked.
  Ref<ILockInfo> lock;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILockInfo>(kHistoryLockName, lock) || !lock)
    throw EBaseException("Не удалось создать блокировку под именем " +
                         std::string(kHistoryLockName));
  schema->AddLock(lock);
}

void TNCIRefreshCurrentDetailInPlace::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Связь", "Параметры"});
  // The new settings: the panel's result, read from a panel of the older model when the
  // current one refuses it.
  const Variant panel = params->Get_Value("Параметры");
  Ref<IParamValues> asked = TParamValues::Create({{"ПараметрыОграничений", panel}});
  try {
    Ucontrollersitf::CreateController("Платформа.ПараметрыОграничений.ПолучитьРезультат")
        ->Perform(asked);
  } catch (const std::exception&) {
    // The parameters are built anew for the second attempt, so nothing the first controller left
    // in them is taken for its result.
    asked = TParamValues::Create({{"ПараметрыОграничений", panel}});
    Ucontrollersitf::CreateController(TNCIHistoryGetParamsConstraints::RegisteredName)
        ->Perform(asked);
  }
  Ref<IVariables> fresh = asked->Exists("Результат")
                              ? Supports<IVariables>(asked->Get_AsItf<IInterface>("Результат"))
                              : nullptr;
  if (!fresh) return;

  const Variant value = params->Get_Value("Связь");
  Ref<IObjectsBind> given =
      value.IsInterface() ? Supports<IObjectsBind>(value.AsInterface()) : nullptr;
  if (!given) throw EBaseException(Urequestgrid::kNoBindMessage);
  Ref<IObjectsBind> level = Urequestgrid::BindAt(given, kLevelBindPath);
  Ref<IObjectsBind> bind = level ? level : given;
  // Follows the connected binds down to the deepest detail, which is the one on display and whose
  // settings are compared.
  while (bind->IsConnected()) {
    Ref<IObjectsBind> below = Urequestgrid::BindAt(bind, Urequestgrid::kDetailBindPath);
    if (!below) break;
    bind = below;
  }
  // No detail lies below the starting bind, so there is nothing to refresh.
  if (bind == given || bind == level) return;
  Ref<ILayer> shown = Supports<ILayer>(bind->Get_Obj("Модель"));
  Ref<IVariables> current = shown ? shown->GetContextParams() : nullptr;
  auto differs = [&](const char* name) {
    // A setting differs if just one side has it, or if the texts of both values differ. Without a
    // shown layer, each setting present in the new ones counts as a difference.
    const bool had = current && current->Exists(name), has = fresh->Exists(name);
    if (had != has) return true;
    return had && VarToStr(current->GetValue(name)) != VarToStr(fresh->GetValue(name));
  };
  // Reopening is costly and loses the position, so it is done when at least one of the listed
  // settings has changed.
  if (std::none_of(std::begin(kRefreshedSettings), std::end(kRefreshedSettings), differs)) return;
  fresh->SetValue(kHistory, Variant(2));
  // The bind is taken apart before the layer reopens and connected again at the end, so the
  // details below it are set up with the new settings.
  if (given->IsConnected()) given->Disconnect();
  Ref<ILayer> layer = Supports<ILayer>(given->Get_Obj("Модель"));
  if (!layer)
    throw EBaseException(ClassName(), "Слой не задан. Укажите слой на панели параметров",
                         "Perform");
  TStaticSet& data = *layer->GetData();
  data.DisableControls();
  try {
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(fresh), false);
  } catch (...) {
    // DisableControls needs its counterpart on the failing way out too, or the controls would stay
    // frozen.
    data.EnableControls();
    throw;
  }
  data.EnableControls();
  given->Connect();
}

namespace {

//! The integer mark of the reference-book dialog's multiple selection (odd: chosen).
constexpr const char* kSelectionField = "$Selection";

//! Gives the request headers the dialog's selection marks: the data field and its description
//! (hidden), the description owned by this layer alone.
void AddSelectionMarks(const Ref<ILayer>& headers) {
  EnsureDataFields(headers, {{kSelectionField, 1, 0}});
  // The description may be shared with other layers of this alias, so the layer gets its own
  // before the selection field is added to it.
  if (auto* own = dynamic_cast<TLayer*>(headers.get())) own->OwnDescription();
  Ref<ILayerDescription> description = headers->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  // A description that already has the field is left as it is, so a second call adds no duplicate.
  if (!fields || fields->Find(kSelectionField)) return;
  fields->Append();
  fields->SetFieldName(kSelectionField);
  fields->SetDBName(kSelectionField);
  fields->SetDisplayLabel("Выбор");
  fields->SetFieldType(7);
  fields->SetFieldRole(3);
  fields->SetFieldPosition(0);
  fields->SetWidth(10);
  fields->SetHidden(true);
  fields->Post();
}

//! A request as a request list names it: its facial account ("''" for none), a comma and its
//! number, so that the list reads back in (account, number) pairs.
std::string RequestListKey(TStaticSet& headers) {
  // Account 12 with number 5 gives "12,5", and a request without an account gives "'',5".
  // ParseRequestList reads both forms back.
  const Variant account = ValueOf(headers, "FacialAccCls");
  std::string number = TextOf(headers, "НомерЗаявки");
  // A header without a number is named by its natural key; the list needs something in this place
  // to keep its pairs.
  if (number.empty()) number = TextOf(headers, "NaturalKey");
  return (account.IsClear() ? std::string("''") : VarToStr(account)) + "," + number;
}

}  // namespace

void TNCIShowHandbookInPlace::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Объект"});
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException(ClassName(), "не могу получить менеджер слоёв", "Perform");
  Ref<ILayer> headers = manager->CreateLayer(Variant(std::string(kHeaderAlias)), 0);
  auto* runtime = dynamic_cast<TLayer*>(headers.get());
  if (!runtime) throw EInvalidCast();
  // The destructor finalizes the layer on each way out from here on: a normal return, a cancelled
  // dialog or an exception.
  struct TEnd {
    Ref<ILayer> Layer;
    ~TEnd() { Layer->Finalize(); }
  } end{headers};
  // The requests not accepted yet.
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Layer.ACCEPTDATE", Variant(0));
  context->SetValue("$Layer.ACCEPTDATE.Ограничение", Variant(std::string("NULL")));
  runtime->Open(Ref<IInterface>(context), false);
  AddSelectionMarks(headers);
  TStaticSet& data = *headers->GetData();
  const std::string filter = params->Exists("Фильтр") ? VarToStr(params->Get_Value("Фильтр")) : "";
  if (!filter.empty()) {
    data.SetFilter(filter);
    data.SetFiltered(true);
  }
  data.First();
  Ref<ILayerHandbookDialog> dialog =
      Supports<ILayerHandbookDialog>(Umodalhost::CreateDialog(kLayerHandbookDialogClass));
  if (!dialog)
    throw EBaseException(ClassName(),
                         std::string("Диалог не предоставлен: ") + kLayerHandbookDialogClass,
                         "Perform");
  Ref<IVariables> options = CoVariables::Create();
  options->SetValue("MultiSelect", Variant(true));
  const int result = dialog->ShowHandbookWithCaption(headers, Caption, options);
  dialog = nullptr;
  // Closing the dialog without OK, or a filter that leaves no request, ends the method without
  // touching the caller's value.
  if (result != mrOK || data.IsEmpty()) return;
  std::vector<std::string> keys;
  if (TField* mark = data.FindField(kSelectionField)) {
    // The cursor position after the dialog is the user's current row. It is restored after the
    // walk because the fallback below takes that row when nothing is marked.
    const TRecordHandle current = data.GetBookmark();
    for (data.First(); !data.Eof(); data.Next())
      if (!mark->IsNull() && mark->AsInteger() % 2 == 1) keys.push_back(RequestListKey(data));
    data.GotoBookmark(current);
  }
  if (keys.empty()) keys.push_back(RequestListKey(data));
  std::string value;
  // The requests are joined with semicolons: the keys "12,5" and "'',7" become "12,5;'',7", the
  // form the history settings are read from.
  for (const std::string& key : keys) value += (value.empty() ? "" : ";") + key;
  const int checkState = keys.size() > 1 ? 4 : 1;
  params->Set_Value("Значение", Variant(value));
  // The target may be a property interface or a panel row passed as an object, and each gets both
  // the text and the check state. If it is neither, the result still stands in the parameters.
  const Variant object = params->Get_Value("Объект");
  if (Ref<IParamsPropertyItf> property =
          object.IsInterface() ? Supports<IParamsPropertyItf>(object.AsInterface()) : nullptr) {
    property->SetValue(value);
    property->SetCheckState(Variant(checkState));
  } else if (Ref<IParamsPanelRow> row = object.IsInterface()
                                            ? nullptr
                                            : Uparamspanel::RowOf(params->Get_AsObject("Объект"))) {
    row->SetValueText(value);
    row->SetCheckState(checkState);
  }
}

void TNCIHistoryAssignParams::Perform(const Ref<IParamValues>& params) {
  // Finds a context in two ways: from a layer, or given directly. When both are present, the one
  // given directly wins.
  auto contextOf = [&](const char* layerName, const char* contextName) -> Ref<IVariables> {
    Ref<IVariables> context;
    if (params->Exists(layerName))
      if (Ref<ILayer> layer = params->Get_AsItf<ILayer>(layerName))
        context = layer->GetContextParams();
    if (params->Exists(contextName))
      if (Ref<IVariables> given = params->Get_AsItf<IVariables>(contextName)) context = given;
    return context;
  };
  Ref<IVariables> source = contextOf("Заголовок", "КонтекстИсточник");
  if (!source) throw EBaseException(kNoSource);
  Ref<IVariables> target = contextOf("Слой", "КонтекстЦель");
  if (!target) throw EBaseException(kNoTarget);
  // A source without a history setting, a view date or requests has no history to pass on, so the
  // target is left unchanged.
  if (!source->Exists(kHistory) && !source->Exists(kView) && !source->Exists(kRequests)) return;
  const Variant value =
      params->Exists("ВключитьИсторию") ? params->Get_Value("ВключитьИсторию") : Variant(1);
  CopyHistorySettings(target, source, value);
}

void TNCIHistoryGetParamsConstraints::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ПараметрыОграничений"});
  Ref<IParamsConstraint> panel = params->Get_AsItf<IParamsConstraint>("ПараметрыОграничений");
  Ref<IVariables> target;
  if (params->Exists("Слой"))
    if (Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой")) target = layer->GetContextParams();
  // With a layer given, the panel's values go straight into that layer's own context; without one
  // they go into a new set, and in both cases it is returned as the result.
  if (!target) target = CoVariables::Create();
  if (panel)
    for (const char* name :
         {kView, kDateTo, kRequests, kShowUpdates, kShowNewRecords, kShowAddedRecords})
      if (Ref<IParamBase> param = panel->FindParam(name)) target->SetValue(name, param->GetValue());
  params->Set_Value("Результат", Variant(Ref<IInterface>(target)));
}

const std::vector<THistoryEntry>& HistoryEntries() {
  // The table is built on the first call and kept until the program ends, so callers may hold the
  // reference. An entry has either a function that creates the controller or, as for the grid
  // styling, a null function and a class.
  static const std::vector<THistoryEntry> entries = {
      {Uhistorykeys::TNCIUpdate20140909::RegisteredName,
       [] { return Ref<IController>(MakeRef<Uhistorykeys::TNCIUpdate20140909>()); }},
      {TNCICreateInPlaceDetailController::RegisteredName,
       [] { return Ref<IController>(MakeRef<TNCICreateInPlaceDetailController>()); }},
      {TNCIOpenInPlaceDetailController::RegisteredName,
       [] { return Ref<IController>(MakeRef<TNCIOpenInPlaceDetailController>()); }},
      {TUpdateStyleInPlaceController::RegisteredName, nullptr,
       TUpdateStyleInPlaceController::StaticClass()},
      {TNCIBlockDetailUpdateSave::RegisteredName,
       [] { return Ref<IController>(MakeRef<TNCIBlockDetailUpdateSave>()); }},
      {TNCILockHistoryInPlace::RegisteredName,
       [] { return Ref<IController>(MakeRef<TNCILockHistoryInPlace>()); }},
      {TNCIAddLockForInPlaceHistory::RegisteredName,
       [] { return Ref<IController>(MakeRef<TNCIAddLockForInPlaceHistory>()); }},
      {TNCIRefreshCurrentDetailInPlace::RegisteredName,
       [] { return Ref<IController>(MakeRef<TNCIRefreshCurrentDetailInPlace>()); }},
      {TNCIShowHandbookInPlace::RegisteredName,
       [] { return Ref<IController>(MakeRef<TNCIShowHandbookInPlace>()); }},
      {TNCIHistoryAssignParams::RegisteredName,
       [] { return Ref<IController>(MakeRef<TNCIHistoryAssignParams>()); }},
      {TNCIHistoryGetParamsConstraints::RegisteredName,
       [] { return Ref<IController>(MakeRef<TNCIHistoryGetParamsConstraints>()); }},
      {Uhistorykeys::TNCIUpdateNaturalKey::RegisteredName,
       [] { return Ref<IController>(MakeRef<Uhistorykeys::TNCIUpdateNaturalKey>()); }},
  };
  return entries;
}

}  // namespace Uhandbookhistory
