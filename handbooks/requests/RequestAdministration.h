// The administrator's choice among competing requests: each changed record has one resulting
// change (ТипИзменений 1, no request) that acceptance applies, made of the request changes the
// administrator chose.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "handbooks/requests/RequestLoading.h"
#include "platform/core/BaseObject.h"
#include "platform/core/Variant.h"
#include "platform/dataset/Relation.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class TGridColumn;
class TStaticSet;
struct TGridCellParams;

namespace Urequestadministration {

//! The method under which the comparison of requests reports its refusals.
inline constexpr const char* kCompareMethod = "Сравнение заявок";
inline constexpr const char* kOneLayerMessage = "Необходимо выбрать заявки для одного слоя";
inline constexpr const char* kOneVersionMessage =
    "Необходимо выбрать заявки с одинаковой версией слоя";

//! What the selected requests agree on: the handbook and its data version (none when no request
//! carries one).
struct TRequestsAgreement {
  std::string Alias;
  std::optional<int> Version;
};
//! Checks the request headers of `headers` (every record): one handbook (АлиасСлоя), and one
//! version (НомерВерсии) among the requests that carry one; a request without a version is
//! compatible with any, whichever place it has among the selected ones. Raises the refusals
//! under `sender` and kCompareMethod.
TRequestsAgreement CheckRequestsAgree(TStaticSet& headers, const std::string& sender);

//! "НСИ.Заявки.Администратор.ОпределитьВыделенныеЗаявки": opens the selected request headers
//! ("СписокДокументов", a list of records readable by field name, each with its "ID") with their
//! identifiers bound as one list value, checks that they agree (CheckRequestsAgree) and gives
//! "СписокЗаявок" (the open header layer), "АлиасСлоя" and, when a request carries one,
//! "ВерсияСлоя".
class TRequestBuilder : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRequestBuilder, TBaseObject)
  static constexpr const char* RegisteredName =
      "НСИ.Заявки.Администратор.ОпределитьВыделенныеЗаявки";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The request headers with the given identifiers, opened in one query with the identifiers
//! bound as one list value (never written into the query text).
Ref<ILayer> OpenRequestHeaders(const std::vector<Variant>& ids);

//! The administrator's changes of the selected requests (every row of `headers`): each
//! request's stored change competes (ТипИзменений 2, its choice as stored in Состояние), and
//! each changed record gets its resulting change (ТипИзменений 1, no request, not chosen) with
//! the status and counter of the record's first change, so that the record shows until the
//! choice recomputes it.
Ref<ILayer> AdministratorChanges(const Ref<ILayer>& headers);

//! "НСИ.Заявки.Администратор.СформироватьДеревоИзменений": builds a handbook layer ("Модель")
//! with the competing changes of its history, or a detail being opened ("Детализация" under
//! "Заголовок") with its master's history: the administrator's field descriptions, the merge of
//! every request's changes, its own chaining onto the details the layer opens, the filter of
//! the visible rows.
class TBuidLayerWithModifedLayers : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBuidLayerWithModifedLayers, TBaseObject)
  static constexpr const char* RegisteredName =
      "НСИ.Заявки.Администратор.СформироватьДеревоИзменений";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.Заявки.Администратор.НастроитьИнтерфейс": sets up the grid ("Грид") of the
//! administrator's book ("Слой", built by TBuidLayerWithModifedLayers): the choice column ticks
//! changes (ChooseChange), the administrator's note goes to the row's change, every other column
//! is read-only and coloured by the row's change, a group column opens and closes each record's
//! requests. One object per grid; its callbacks hold the layer and the changes weakly and do
//! nothing once they are gone.
class TConnectLayerToView : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectLayerToView, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.Администратор.НастроитьИнтерфейс";
  //! The group column's colours: the head row of a record, and its requests' rows.
  static constexpr int kHeadColor = 8684676, kRequestColor = 16382457;
  void Perform(const Ref<IParamValues>& params) override;
  //! The colour and the hint of a cell of the current row (what the grid's callbacks answer).
  void PaintCell(TGridColumn& column, TGridCellParams& cell);
  std::string CellHint(TGridColumn& column);

 private:
  //! The old value of the row's changed field, when the row's change changes it.
  bool ChangedField(const std::string& field, Variant& oldValue);
  //! The book's stored value of the row's field, when the book holds its record.
  bool StoredField(const std::string& field, Variant& stored);
  //! The row's changed field was changed in the book since the request was made: the value the
  //! change was made from and the stored one differ.
  bool ChangedSinceRequest(const std::string& field, Variant& was, Variant& now);
  WeakRef<ILayer> layer_, changes_;
};

//! The filter of the rows shown: heads of groups and expanded request rows.
inline constexpr const char* kVisibleRowsFilter = "_AutoGroupData='1'";

//! Makes every field description of the layer (its own copy) read-only and not required and
//! adds the administrator's field descriptions and data fields (the rows are kept).
void AddAdministratorFields(const Ref<ILayer>& layer);

//! The caption key of a detail's records: the master's natural key, after the master's own
//! caption key and ";" when it has one; empty without a master.
std::string CaptionKeyOf(const Ref<ILayer>& layer);

//! The book of the selected requests as the administrator sees it: the handbook `alias` opened,
//! its history the administrator's changes, built by TBuidLayerWithModifedLayers, the initial
//! choice read from the changes (ApplyInitialChoice).
Ref<ILayer> OpenAdministratorBook(const std::string& alias, const Ref<ILayer>& changes);

//! The rows take the choice, status and counter of their changes; each resulting row found in
//! the stored copy shows the stored values, and the new values of its resulting change when
//! that is a modification or an insertion. The rows' filter is given back.
void ApplyInitialChoice(const Ref<ILayer>& rows, const Ref<ILayer>& changes);

//! The choice of the current row of `rows` (the handbook data of the administrator) set to
//! `value`: on the resulting row every change of the record follows; on a request's row its
//! change, and the resulting change is chosen while any request change is. The resulting change
//! and the resulting row are recomputed, and the heads of the records below (in the aggregated
//! details) follow. Filter, position and the rows' handlers are given back.
void ChooseChange(const Ref<ILayer>& rows, const Ref<ILayer>& changes, bool value);

//! ChooseChange of each of the `chosen` rows of `rows` in turn (a row no longer there is passed
//! over), the rows' and changes' order, filter and position set once for all of them and given
//! back at the end; `step`, when given, hears how many rows are done after each.
void ChooseChanges(const Ref<ILayer>& rows, const Ref<ILayer>& changes,
                   const std::vector<TRecordHandle>& chosen, bool value,
                   const std::function<void(size_t done)>& step = {});

//! Expands (or collapses) the group of the current head row: its request rows are shown (or
//! hidden); no choice changes. False when the row heads no group.
bool ToggleGroup(const Ref<ILayer>& rows, bool expand);

using Urequestmodel::kAdministratorChangesIndex;

//! One field change of a change record.
using Urequestloading::TFieldChange;

//! What the resulting change of a record became, and the field changes it had before.
struct TResultingChange {
  bool Exists = false;
  int Status = 0;
  int Count = 0;
  std::vector<TFieldChange> Fields, Previous;
};

//! Recomputes the resulting change of one changed record (the layer `alias`, its caption key and
//! natural key) from the chosen changes (Состояние 1) of the requests, when the resulting change
//! is chosen itself: a chosen deletion wins with its field changes; otherwise the chosen
//! modifications (and changes of details only) add up, their field changes merged in the
//! changes' order. A field changed by two chosen changes ends with the later change's new value
//! and the earlier change's old value, so that accepting gives the last value and the result
//! still tells what the record held. An unchosen resulting change becomes no change (СтатусИД 0,
//! no field changes). The changes' index, filter, scope and position are given back.
TResultingChange RecomputeResultingChange(const Ref<ILayer>& changes, const std::string& alias,
                                          const std::string& captionKey, const Variant& naturalKey);

}  // namespace Urequestadministration
