/*
 * Builds a check tree of amendments and requests over a loaded layer and keeps that layer's data
 * in step with the checked rows. The layer reference and the identifiers travel down the tree in
 * the rows' contexts, from amendment row to request row, and applying a request reads them back
 * from there. Applying works on the loaded data in place, so withdrawal means reopening the layer
 * and applying again whatever the tree still marks with state 1. The reopen goes by the check
 * states alone, so a row must be unchecked before it and removed after it.
 */
#include "params/AppliedRequestControllers.h"

#include <string>
#include <vector>

#include "amendments/ModificationModel.h"
#include "layer-runtime/manager/LayersManager.h"
#include "params/ConstraintParams.h"
#include "params/ModificationParamControllers.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"

using Uparamvalues::ParamOf;
namespace A = Uappliedrequests;

namespace {

// Amendment rows get this value type as well as request rows, so changing it affects both levels
// of the tree.
constexpr int kRequestRowType = 14;

// Throws instead of returning null, so callers can use the reference without a check of their own.
TLayersManager& LayersManagerOf() {
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException("Нет менеджера слоёв");
  return *manager;
}

//! A register layer read whole, finalized when the holder ends.
struct TRegister {
  Ref<ILayer> Layer;
  explicit TRegister(const std::string& alias) {
    Layer = LayersManagerOf().CreateLayer(Variant(alias));
    Layer->Open(nullptr, false);
  }
  ~TRegister() {
    if (Layer) Layer->Finalize();
  }
  // Copying is barred because two holders of one layer would each finalize it.
  TRegister(const TRegister&) = delete;
  TRegister& operator=(const TRegister&) = delete;
  TStaticSet& Data() { return *Layer->GetData(); }
};

// A missing field, a null and a blank value all come back as the same empty string, so callers
// cannot tell them apart.
std::string RecordText(TStaticSet& data, const char* name) {
  TField* field = data.FindField(name);
  return field && !field->IsNull() ? Text::Trim(field->AsString()) : std::string();
}

// Accepts a nil parameter and a nil child list, giving an empty vector for both, which lets
// callers chain it with FirstChild without checks. Entries that are not parameter descriptions are
// skipped. The result is a separate list of references, so changing the tree while looping over it
// does not disturb the loop.
std::vector<Ref<IParamDescription>> Children(const Ref<IParamDescription>& param) {
  std::vector<Ref<IParamDescription>> out;
  Ref<IList> list = param ? param->GetChildList() : nullptr;
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<IParamDescription> child = Supports<IParamDescription>(list->Get(i)))
      out.push_back(child);
  return out;
}

Ref<IParamDescription> FirstChild(const Ref<IParamDescription>& param) {
  std::vector<Ref<IParamDescription>> children = Children(param);
  return children.empty() ? nullptr : children.front();
}

std::string ContextText(const Ref<IParamDescription>& param, const char* name) {
  Ref<IVariables> context = param->GetContext();
  return context && context->Exists(name) ? VarToStr(context->GetValue(name)) : std::string();
}

// Returns nil when the variable is absent, holds no interface or holds something other than a
// layer. TGetRequestValueController relies on this to tell a request row from the top parameter.
Ref<ILayer> ContextLayer(const Ref<IParamDescription>& param, const char* name) {
  Ref<IVariables> context = param->GetContext();
  if (!context || !context->Exists(name)) return nullptr;
  const Variant value = context->GetValue(name);
  return value.IsInterface() ? Supports<ILayer>(value.AsInterface()) : nullptr;
}

void ConnectCheckState(const Ref<IParamDescription>& param, const Ref<IController>& controller) {
  if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(param))
    points->ConnectController(Uconstraintparams::kSetCheckState, controller);
}

//! A read-only plain child one level below `owner`, initialised.
Ref<IParamDescription> Row(const Ref<IParamDescription>& owner, const std::string& name,
                           const std::string& caption) {
  // The row is not attached to `owner` here; the caller does that with AddChild. The level is set
  // by hand: under an owner of level 0, "Поправки" gets 1, an amendment 2, "Заявки" 3 and a
  // request 4.
  Ref<TParamDescription> row = MakeRef<TParamDescription>();
  row->SetName(name);
  row->SetCaption(caption);
  row->SetReadOnly(true);
  row->Initialize(Variant::Null());
  row->SetLevel(owner->GetLevel() + 1);
  return Ref<IParamDescription>(row.get());
}

//! The request row applied to the layer by the register's controller.
void Apply(const Ref<IParamDescription>& request, const Ref<ILayer>& layer) {
  // The identifiers come from the request row's own context, and one that is absent is passed on
  // as empty text.
  Ucontrollersitf::CreateController(A::kApplyRequests)
      ->Perform(TParamValues::Create({{"Заявка.ИД", Variant(ContextText(request, "RequestID"))},
                                      {"Поправка.ИД", Variant(ContextText(request, "ModifID"))},
                                      {"Документ.ИД", Variant(ContextText(request, "DocID"))},
                                      {"Слой", Variant(Ref<IInterface>(layer))}}));
}

//! The data set's current record and controls, given back when the holder ends.
struct TViewState {
  // The members are initialised in this order, so bookmark and record number are both taken before
  // the controls are disabled. The number is the fallback for a bookmark that a reopen has made
  // invalid: record 7 is found again by number if at least 7 records remain, otherwise the
  // position is left alone.
  TStaticSet& Data;
  TRecordHandle Bookmark;
  int RecNo;
  explicit TViewState(TStaticSet& data)
      : Data(data), Bookmark(data.GetBookmark()), RecNo(data.Active() ? data.RecNo() : 0) {
    Data.DisableControls();
  }
  ~TViewState() {
    try {
      if (Data.Active()) {
        if (Bookmark && Data.BookmarkValid(Bookmark))
          Data.GotoBookmark(Bookmark);
        else if (RecNo > 0 && RecNo <= Data.RecordCount())
          Data.SetRecNo(RecNo);
      }
    } catch (...) {
      // The position is a courtesy; the error of the work itself is the one that counts.
    }
    // Stands outside the try block so that the bookmark is freed and the controls are enabled
    // again even when restoring the position failed.
    Data.FreeBookmark(Bookmark);
    Data.EnableControls();
  }
  TViewState(const TViewState&) = delete;
  TViewState& operator=(const TViewState&) = delete;
};

//! The data-edit locks are worked out again: their cache fields are cleared in every record.
void ClearLockCache(const Ref<ILayer>& layer) {
  Ref<TStaticSet> data = layer->GetData();
  if (!data || !data->Active()) return;
  TField* cache = data->FindField("LockCacheField");
  TField* forControllers = data->FindField("LockCacheFieldForControllers");
  // A layer with neither cache field is left before any record is edited; with just one of them,
  // the loop clears that one.
  if (!cache && !forControllers) return;
  TViewState state(*data);
  for (data->First(); !data->Eof(); data->Next()) {
    data->Edit();
    if (cache) cache->Clear();
    if (forControllers) forControllers->Clear();
    data->Post();
  }
}

//! The owner's owner's owner of a request row (request row → "Заявки" → amendment row →
//! "Поправки"); nil when a level is missing.
Ref<IParamDescription> AmendmentsOf(const Ref<IParamDescription>& request) {
  Ref<IParamDescription> node = request;
  for (int level = 0; level < 3 && node; ++level) node = node->GetOwner();
  return node;
}

}  // namespace

namespace Uappliedrequests {

void ReopenAndReapply(const Ref<ILayer>& layer, const Ref<IParamDescription>& start) {
  Ref<TStaticSet> data = layer->GetData();
  // Taken before the reopen and held to the end of the function, so the controls stay disabled
  // through the reading and all the applies, and the position is restored last.
  TViewState state(*data);
  // Read again under its own context: the panel's restrictions (and what else the context
  // holds) stay, only the applied requests go.
  Ref<IVariables> context = CoVariables::Create();
  // The variables are copied into a fresh context, so Open is not handed the layer's own context
  // object while it reloads that same layer.
  if (Ref<IVariables> own = layer->GetContextParams()) context->Assign(own);
  layer->Open(Ref<IInterface>(context), true);
  // Requests are applied again in tree order, not in the order they were checked: if request 3 was
  // checked before request 1, request 1 now goes first. An amendment that was never expanded has
  // no "Заявки" child, so FirstChild gives nil and the inner loop does nothing.
  for (const Ref<IParamDescription>& amendment : Children(start)) {
    Ref<IParamDescription> requests = FirstChild(amendment);
    for (const Ref<IParamDescription>& request : Children(requests))
      if (request->GetCheckState() == 1) Apply(request, layer);
  }
}

}  // namespace Uappliedrequests

void TInitParamModifController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  ParamOf(params)->SetHasSubParams(true);
}

void TInitParamModificationsDocumentController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  param->SetHasSubParams(true);
  // Items have the form caption=code, and the code -1 of this first one matches the value set on
  // the parameter below.
  std::vector<std::string> items = {"Не выбран=-1"};
  {
    // The inner block ends the holder, so the register is finalized before the parameter is
    // touched.
    TRegister bills(Umodificationparams::kBillsAlias);
    TStaticSet& data = bills.Data();
    for (data.First(); !data.Eof(); data.Next())
      items.push_back(RecordText(data, "Документ_Имя") + "=" + RecordText(data, "ИД"));
  }
  param->SetValue(Variant(-1));
  // Quoted as comma text wants it: a quote or comma in a bill's name stays its own.
  std::string list;
  // Each item is wrapped in quotes and its inner quotes are doubled: a bill named Закон "О
  // бюджете" with identifier 5 becomes "Закон ""О бюджете""=5".
  for (const std::string& item : items)
    list += (list.empty() ? "" : ",") + std::string("\"") +
            Text::StringReplace(item, "\"", "\"\"") + "\"";
  param->AddValueListItems(list);
}

void TAddModifParamsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  param->SetReadOnly(true);
  // This layer is stored as "Layer" in every amendment row and copied from there to the request
  // rows.
  const Variant layerValue = param->GetContext()->GetValue("Слой");
  // The old tree goes first, so it is gone also when the method later returns early or throws
  // because no bill is chosen.
  param->ClearChildren();
  const std::string pickList = param->GetValueList();
  // The comparison is with the exact list text, quotes included; a list with any further item is
  // taken as already filled.
  if (pickList == "\"Очистить=\"") {
    TRegister bills(Umodificationparams::kBillsAlias);
    TStaticSet& data = bills.Data();
    std::string items;
    for (data.First(); !data.Eof(); data.Next())
      items += "," + Text::CommaTextJoin({RecordText(data, "НомерПроекта") + " - " +
                                          RecordText(data, "Документ_Имя") + " - " +
                                          RecordText(data, "Наименование") + "=" +
                                          RecordText(data, "ИД")});
    // Each item was added with a leading comma, which is cut off here. An empty register needs the
    // separate case, since substr(1) on an empty string throws.
    param->AddValueListItems(items.empty() ? items : items.substr(1));
    return;
  }
  // The bill is the item whose caption is the value as a whole (a code also names its item).
  const std::string value = Text::Trim(VarToStr(param->GetValue()));
  // The value may be a caption or a code. With an item "12 - Бюджет - Проект=7", the full caption
  // puts 7 into `bill`, while the value 7 is found by the second lookup, which fills just
  // `caption`; `bill` then stays empty and takes the value itself.
  std::string bill, caption;
  if (value.empty() || (!Uparamvalues::CodeOfCaption(pickList, value, bill) &&
                        !Uparamvalues::CaptionOfCode(pickList, value, caption)))
    throw EBaseException(ClassName(), "Не выбран проект закона о бюджете", "Perform");
  if (bill.empty()) bill = value;
  bill = Text::Trim(bill);
  if (bill.empty()) return;

  Ref<IParamDescription> amendments = Row(param, "Поправки", "Поправки");
  TRegister register_(Umodificationmodel::kAmendmentsAlias);
  TStaticSet& data = register_.Data();
  // Counts matching amendments and not register records, so the names run Поправка1, Поправка2
  // without gaps within the bill.
  int number = 0;
  for (data.First(); !data.Eof(); data.Next()) {
    if (RecordText(data, "Проект_ИД") != bill) continue;
    Ref<IParamDescription> row =
        Row(amendments, "Поправка" + std::to_string(++number),
            "Поправка №" + RecordText(data, "НомерПоправки") + " - Имя: " +
                RecordText(data, "ИмяПоправки"));
    row->SetValueType(kRequestRowType);
    Ref<IVariables> context = row->GetContext();
    context->SetValue("DocID", Variant(bill));
    context->SetValue("ModifID", Variant(RecordText(data, "ИД")));
    context->SetValue("Layer", layerValue);
    ConnectCheckState(row, Ref<IController>(MakeRef<TGetModifValueController>()));
    amendments->AddChild(row);
  }
  // Attached after the loop, so an error while reading the register leaves the parameter without a
  // half-filled branch.
  param->AddChild(amendments);
}

void TGetModifValueController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Состояние"});
  Ref<IParamDescription> row = ParamOf(params);
  // Any state from 1 up lists the requests, whereas a request row is applied for state 1 exactly.
  if (params->Get_AsInteger("Состояние") >= 1) {
    Ref<IParamDescription> requests = Row(row, "Заявки", "Заявки");
    row->AddChild(requests);
    TRegister register_(Umodificationmodel::kRequestsAlias);
    TStaticSet& data = register_.Data();
    const std::string amendment = ContextText(row, "ModifID");
    int number = 0;
    for (data.First(); !data.Eof(); data.Next()) {
      if (RecordText(data, "Поправка_ИД") != amendment) continue;
      Ref<IParamDescription> request =
          Row(requests, "Заявка" + std::to_string(++number),
              "Заявка №" + RecordText(data, "Номер") + " - ЛС: " + RecordText(data, "FacialAccCls"));
      request->SetValueType(kRequestRowType);
      Ref<IVariables> context = request->GetContext();
      context->SetValue("RequestID", Variant(RecordText(data, "ИД")));
      // The request row carries all three identifiers itself, so Apply does not have to climb the
      // tree for them.
      context->SetValue("ModifID", Variant(amendment));
      context->SetValue("DocID", Variant(ContextText(row, "DocID")));
      context->SetValue("Layer", row->GetContext()->GetValue("Layer"));
      ConnectCheckState(request, Ref<IController>(MakeRef<TGetRequestValueController>()));
      requests->AddChild(request);
    }
    return;
  }
  // Removes the rows when the method ends, also on an error. It must not happen earlier: the final
  // Perform climbs from a request through its owners to "Поправки", which needs the rows still in
  // place.
  struct TClear {
    Ref<IParamDescription> Row;
    ~TClear() { Row->ClearChildren(); }
  } clear{row};
  std::vector<Ref<IParamDescription>> requests = Children(FirstChild(row));
  // All requests are unchecked before the layer is read again, because a row still at state 1
  // would be applied once more.
  for (const Ref<IParamDescription>& request : requests) request->SetCheckState(0);
  // One call is enough for the whole amendment: the reopen drops every applied request at once,
  // and any of the rows leads up to the same "Поправки". With no request rows there is nothing to
  // withdraw and the layer is not read again.
  if (!requests.empty())
    MakeRef<TGetRequestValueController>()->Perform(TParamValues::Create(
        {{"Параметр", Variant(Ref<IInterface>(requests.back()))}, {"Состояние", Variant(0)}}));
}

void TGetRequestValueController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Состояние"});
  Ref<IParamDescription> request = ParamOf(params);
  Ref<ILayer> layer = ContextLayer(request, "Layer");
  Ref<IParamDescription> start;
  // Without "Layer" in its context the parameter is taken as the top one, which holds "Слой" and
  // has "Поправки" as its first child. A request row instead reaches "Поправки" through its
  // owners.
  if (!layer) {
    layer = ContextLayer(request, "Слой");
    start = FirstChild(request);
  } else {
    start = AmendmentsOf(request);
  }
  if (!layer) throw EInvalidCast("Слой заявки не задан");
  if (params->Get_AsInteger("Состояние") == 1) {
    try {
      Apply(request, layer);
    } catch (...) {
      // What the failing apply left in the loaded data goes: the layer is read again with the
      // other checked requests, the failing one unchecked.
      request->SetCheckState(0);
      // Has to follow the unchecking, or the failing request would be applied again here. If this
      // reading fails too, its error replaces the first one and the rethrow below is not reached.
      A::ReopenAndReapply(layer, AmendmentsOf(request));
      throw;
    }
    // Reached after a successful apply, when lock results cached per record may no longer fit the
    // changed data.
    ClearLockCache(layer);
    return;
  }
  A::ReopenAndReapply(layer, start);
}

void TBlockLayerWithRequestController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель"});
  // Starts as true and can just turn false, so an exception part-way through the tree keeps a
  // false already found.
  bool free = true;
  try {
    Ref<ILayer> layer = params->Get_AsItf<ILayer>("Модель");
    Ref<IVariables> context = layer ? layer->GetContextParams() : nullptr;
    const Variant tree = context && context->Exists("ОграничениеПоЗаявкам")
                             ? context->GetValue("ОграничениеПоЗаявкам")
                             : Variant::Null();
    Ref<IParamDescription> param =
        tree.IsInterface() ? Supports<IParamDescription>(tree.AsInterface()) : nullptr;
    // Follows the same shape the other controllers build: the parameter's first child is
    // "Поправки", and each amendment's first child is "Заявки". Missing levels give empty loops.
    for (const Ref<IParamDescription>& amendment : Children(FirstChild(param)))
      for (const Ref<IParamDescription>& request : Children(FirstChild(amendment)))
        if (request->GetCheckState() == 1) free = false;
  } catch (const std::exception&) {
    // A missing or partial tree locks nothing.
  }
  // Written after the catch, so the caller gets a result also when reading the tree threw a
  // standard exception.
  params->Set_Value("Результат", Variant(free));
}
