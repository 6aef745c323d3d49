/*
 * Ties a header layer to its detail layers: controllers react to detail events by reading or
 * changing the header's current record and the detail's fields, context or rows. Link entries
 * drive both the filling of new detail rows and the restriction of a detail's query, and both run
 * inside a scope that puts the header on the owner record and takes it back afterwards. Each
 * controller first locks its weak header and does nothing once the header is gone. Deletion goes
 * down through nested details by giving each walked detail a controller of its own.
 */
#include "layer-runtime/layer/LayerDetailListeners.h"

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/ConditionController.h"
#include "platform/events/DetailRefFieldInfo.h"

namespace {

Ref<IInterface> LayerItf(ILayer* layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer));
}

//! The "ID" of the header's current record (0 when null).
int64_t CurrentID(TStaticSet& data) {
  TField* id = data.FindField("ID");
  TRecordBuffer record = data.ActiveBuffer();
  // The 0 for a missing or null "ID" is also the value at which TDetailOwnerScope leaves the
  // header where it is.
  if (!id || !record || id->Sector()->BufIsNull(record)) return 0;
  return id->Sector()->GetBufVariant(record).AsInt64();
}

//! The link entries of a link list.
std::vector<Ref<TDetailRefFieldInfo>> Entries(const Ref<IList>& list) {
  std::vector<Ref<TDetailRefFieldInfo>> entries;
  for (int i = 0; list && i < list->Size(); ++i)
    if (auto* info = dynamic_cast<TDetailRefFieldInfo*>(list->Get(i).get()))
      entries.emplace_back(info);
  return entries;
}

//! The value of a field, current or old. The old value is the one before the edit being
//! accepted (an earlier accepted change counts as old), else the stored image of a changed
//! record: a detail first read while its header's key is accepted is read by the key its rows
//! still hold.
Variant FieldValue(TStaticSet& data, TField& field, bool old) {
  if (!old) return field.IsNull() ? Variant::Null() : field.Value();
  TRecordBuffer record = data.ActiveBuffer();
  TRecordBuffer image = data.EditBackup();
  if (!image && record) image = data.OldImageOf(record);
  // With neither an edit backup nor an old image, the current buffer serves as the old one, so an
  // unchanged record gives its present value.
  TRecordBuffer from = image ? image : record;
  if (!from || field.Sector()->BufIsNull(from)) return Variant::Null();
  return field.Sector()->GetBufVariant(from);
}

}  // namespace

TDetailHeaderController::TDetailHeaderController(TLayer* header) : header_(header) {}

Ref<TLayer> TDetailHeaderController::Header() const {
  return header_.Lock();
}

// ---- Moving the header to the owner record ----------------------------------------------------

TDetailOwnerScope::TDetailOwnerScope(TLayer& header, int64_t ownerID) : header_(header) {
  TStaticSet& data = *header.GetData();
  // An early return leaves moved_ false and found_ true: the current record counts as the owner
  // and the destructor has nothing to undo.
  if (ownerID == 0 || CurrentID(data) == ownerID) return;
  bookmark_ = data.GetBookmark();
  data.DisableEvents({evAfterScroll});
  data.DisableControls();
  moved_ = true;
  try {
    // A failed search must not leave the constructor as an exception: the destructor would then
    // not run, and the after-scroll event and the controls would stay disabled. It is reported
    // through Found() instead.
    found_ = data.Locate("ID", Variant(ownerID));
  } catch (...) {
    found_ = false;
  }
}

TDetailOwnerScope::~TDetailOwnerScope() {
  if (!moved_) return;
  TStaticSet& data = *header_.GetData();
  // The header goes back before events and controls are enabled, so the return raises no
  // after-scroll event. Failures are caught because an exception must not leave a destructor, and
  // the two Enable calls still have to follow.
  try {
    if (bookmark_ && data.BookmarkValid(bookmark_)) data.GotoBookmark(bookmark_);
  } catch (...) {
    // The header stays where the search left it.
  }
  data.EnableEvents({evAfterScroll});
  data.EnableControls();
}

// ---- The controllers --------------------------------------------------------------------------

void TDetailDataChangeListener::Perform(const Ref<IParamValues>& params) {
  Ref<TLayer> header = Header();
  if (!header) return;
  Ref<ILayer> detail = params->Get_AsItf<ILayer>("Слой");
  // The detail is noted once, and the header itself is not entered in its own list. The event
  // below fires even when nothing was added.
  if (header->ChangedDetails() && detail && detail.get() != static_cast<ILayer*>(header.get()) &&
      !header->ChangedDetails()->Contains(LayerItf(detail.get())))
    header->ChangedDetails()->Add(LayerItf(detail.get()));
  header->FireEvent("ДетальИзменена", TParamValues::Create({{"Слой", LayerItf(header.get())}}));
}

void TDetailNewRecordListener::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<TLayer> header = Header();
  if (!header) return;
  Ref<ILayer> detail = params->Get_AsItf<ILayer>("Слой");
  if (!detail) return;
  int64_t ownerID = 0;
  Ref<IList> links = header->GetDetailLinkForNewRecord(detail.get(), ownerID);
  // The scope must be open before header fields are read, and it lasts to the end of the method,
  // so the values copied below come from the owner record.
  TDetailOwnerScope owner(*header, ownerID);
  if (!owner.Found())
    throw EBaseException(
        "TDetailNewRecordListener: не удалось добавить запись в детализацию из-за отсутствия "
        "заголовка");
  TStaticSet& from = *header->GetData();
  TStaticSet& into = *detail->GetData();
  for (const Ref<TDetailRefFieldInfo>& entry : Entries(links)) {
    TField* target = into.FindField(entry->GetDetailFieldName());
    if (!target) continue;
    // For rfsHeaderField the entry's value is the name of a header field to copy; otherwise it is
    // the constant to write.
    if (entry->GetSource() == rfsHeaderField) {
      TField* source = from.FindField(entry->GetValue());
      if (!source) continue;
      if (!source->IsNull()) {
        // Values are compared as text and written only on a difference, so a link that is already
        // right is not set again.
        if (target->IsNull() || source->AsString() != target->AsString())
          target->SetAsString(source->AsString());
      } else if (!target->IsNull()) {
        target->Clear();
      }
    } else if (target->IsNull() || target->AsString() != entry->GetValue()) {
      target->SetAsString(entry->GetValue());
    }
  }
}

void TDetailConditionController::Perform(const Ref<IParamValues>& params) {
  Ref<TLayer> header = Header();
  if (!header) return;
  Ref<ILayer> detail = params->Get_AsItf<ILayer>("Слой");
  if (!detail) return;
  Ref<IVariables> context = params->Exists("КонтекстСлоя")
                                ? params->Get_AsItf<IVariables>("КонтекстСлоя")
                                : detail->GetContextParams();
  if (!context) context = detail->GetContextParams();
  Ref<IList> links;
  int64_t ownerID = 0;
  if (params->Exists("ОписаниеПривязки")) {
    links = params->Get_AsItf<IList>("ОписаниеПривязки");
    // Links handed in by the caller are taken for the header's current record, so the scope below
    // does not move the header.
    ownerID = CurrentID(*header->GetData());
  } else {
    links = header->GetDetailLinkForNewRecord(detail.get(), ownerID);
  }
  const bool byOld =
      params->Exists("ПоСтарымЗначениям") && params->Get_AsBoolean("ПоСтарымЗначениям");
  TDetailOwnerScope owner(*header, ownerID);
  if (!owner.Found())
    throw EBaseException(
        "TDetailConditionController: не удалось найти заголовочную запись для открытия "
        "детализации");
  TStaticSet& data = *header->GetData();
  // While the header is being inserted, the links become condition objects. A header-field link
  // then uses only the detail field and takes no value from the header. Each part is joined to the
  // condition already in the context, which is kept.
  if (data.State() == dsInsert) {
    Ref<IDocCondition> condition;
    if (context->Exists("Condition"))
      condition = Supports<IDocCondition>(context->GetValue("Condition").AsInterface());
    Ref<IAdvancedConditionConstructor> constructor = header->GetConditionConstructor();
    bool any = false;
    for (const Ref<TDetailRefFieldInfo>& entry : Entries(links)) {
      if (!entry->GetRestricting()) continue;
      Ref<IConditionOperand> field = constructor->CreateFieldOperand(entry->GetDetailFieldName());
      Ref<IDocCondition> part =
          entry->GetSource() == rfsHeaderField
              ? constructor->CreateCondition(11, {Ref<IInterface>(field)})
              : constructor->CreateCondition(
                    1,
                    {Ref<IInterface>(field),
                     Ref<IInterface>(constructor->CreateValueOperand(Variant(entry->GetValue())))});
      condition = condition ? constructor->CreateCondition(
                                  14, {Ref<IInterface>(condition), Ref<IInterface>(part)})
                            : part;
      any = true;
    }
    if (condition && (any || context->Exists("Condition")))
      context->SetValue("Condition", Variant(Ref<IInterface>(condition)));
  } else {
    for (const Ref<TDetailRefFieldInfo>& entry : Entries(links)) {
      if (!entry->GetRestricting()) continue;
      // A header value of 25 for the detail field DocRef gives "$Layer.DocRef" = "25" and
      // "$Layer.DocRef.Ограничение" = "=". A null or missing header field gives "1" and "null"
      // instead, so the operation has to be written along with the value.
      const std::string name = "$Layer." + entry->GetDetailFieldName();
      std::string operation = "=";
      if (entry->GetSource() == rfsHeaderField) {
        TField* source = data.FindField(entry->GetValue());
        const Variant value = source ? FieldValue(data, *source, byOld) : Variant::Null();
        if (value.IsNull()) {
          context->SetValue(name, Variant("1"));
          operation = "null";
        } else {
          context->SetValue(name, Variant(VarToStr(value)));
        }
      } else {
        context->SetValue(name, Variant(entry->GetValue()));
      }
      context->SetValue(name + ".Ограничение", Variant(operation));
    }
  }
  // Rows of a record without a fund-holder account belong to no account either.
  auto* detailLayer = dynamic_cast<TLayer*>(detail.get());
  bool skipFUID =
      (detailLayer && detailLayer->IsCalcData()) || context->Exists("НеФильтроватьFUID");
  if (!skipFUID) {
    Ref<ILayerFieldsDescription> fields = header->GetDescription()->GetFieldsDescription();
    const std::string headerField = params->Get_AsString("ИмяСсылкиЗаголовка");
    if (!headerField.empty() && fields->Find(headerField) && fields->AggregationType() != 2 &&
        fields->ReadOnly())
      skipFUID = true;
  }
  // The scope is still open here, so FUID is read from the owner record. The pair of names has the
  // same form as in the link loop.
  if (!skipFUID)
    if (TField* fuid = data.FindField("FUID"); fuid && fuid->IsNull()) {
      context->SetValue("$Layer.FUID", Variant("1"));
      context->SetValue("$Layer.FUID.Ограничение", Variant("null"));
    }
  if (header->GetDescription()->IsMultiBudget() && Ulayerutils::IsMultiBudgetEnabled())
    if (TField* budget = data.FindField("BudgetRef"))
      context->SetValue("$BudgetRef", Variant(budget->AsInteger()));
}

void TGetCaptionLayerListener::Perform(const Ref<IParamValues>& params) {
  if (Ref<TLayer> header = Header()) params->Set_AsItf("Заголовок", LayerItf(header.get()));
}

void TEmptyDetailForNewDocController::Perform(const Ref<IParamValues>& params) {
  Ref<TLayer> header = Header();
  if (!header) return;
  Ref<IConditionEvent> event = params->Get_AsItf<IConditionEvent>("ОписаниеОграничений");
  TStaticSet& data = *header->GetData();
  const bool inserting = data.State() == dsInsert;
  // Two states count as new: a record in insert state when the event carries flag 1, and a record
  // whose update status is still inserted. Otherwise "Результат" is left untouched.
  if (!((event && event->Get_Flag() == 1 && inserting) || data.UpdateStatus() == usInserted))
    return;
  Ref<IAdvancedConditionConstructor> constructor = header->GetConditionConstructor();
  Ref<IDocCondition> never = constructor->CreateCondition(
      1, {Ref<IInterface>(constructor->CreateConstOperand(Variant(1))),
          Ref<IInterface>(constructor->CreateConstOperand(Variant(2)))});
  params->Set_AsItf("Результат", Ref<IInterface>(never));
}

void TDeleteCaptionController::Perform(const Ref<IParamValues>& params) {
  Ref<TLayer> header = Header();
  if (!header || !header->GetDescription()) return;
  Ref<IList> fields =
      header->GetDescription()->GetFieldsDescription()->SelectFields("(FieldType in [14,19])");
  const bool headerReadOnly = header->GetReadOnlyDetail();
  for (int i = fields ? fields->Size() : 0; i-- > 0;) {
    Ref<ILayerFieldDescription> field = Supports<ILayerFieldDescription>(fields->Get(i));
    if (!field) continue;
    const int kind = field->AggregationType();
    // Kind 6 is deleted under either sort of header, kind 2 only under one that is not read-only.
    // Kind 5 is walked, and so is each remaining kind under a read-only header, kind 2 included.
    // Other kinds are left alone.
    if ((kind == 2 && !headerReadOnly) || kind == 6) {
      Ref<ILayer> detail = header->GetDetail(field->FieldName(), 0, false);
      auto* layer = dynamic_cast<TLayer*>(detail.get());
      if (!layer || layer->IsCalcData()) continue;
      TStaticSet& data = *layer->GetData();
      const uint8_t types = data.GetUpdateRecordTypes();
      const bool filtered = data.Filtered();
      try {
        // Lifting the filter brings the rows it hides into the deletion as well.
        data.SetFiltered(false);
        data.SetUpdateRecordTypes(11);
        // The loop relies on each Delete taking a row out of the visible set; it starts again from
        // First until none is left.
        while (!data.IsEmpty()) {
          data.First();
          data.Delete();
        }
      } catch (...) {
        data.SetUpdateRecordTypes(types);
        data.SetFiltered(filtered);
        throw;
      }
      data.SetUpdateRecordTypes(types);
      data.SetFiltered(filtered);
    } else if (kind == 5 || headerReadOnly) {
      Ref<ILayer> detail = header->GetDetail(field->FieldName(), 0, false);
      auto* layer = dynamic_cast<TLayer*>(detail.get());
      if (!layer) continue;
      TStaticSet& data = *layer->GetData();
      data.PushView();
      try {
        data.ResetView(30);
        data.SetUpdateRecordTypes(11);
        if (!data.IsEmpty()) {
          // The detail now acts as the header: for each of its rows the walker handles that row's
          // own details, one level further down. The rows walked here are not deleted. PopView
          // follows on both paths, so the detail gets its earlier view back even after a failure
          // deeper down.
          Ref<TDeleteCaptionController> walker = MakeRef<TDeleteCaptionController>(layer);
          for (data.First(); !data.Eof(); data.Next()) walker->Perform(params);
        }
      } catch (...) {
        data.PopView();
        throw;
      }
      data.PopView();
    }
  }
}
