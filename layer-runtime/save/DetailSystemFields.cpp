/*
 * Carries changed system fields of a header record being saved down into the rows of its details,
 * through nested levels. The processor compares the header's new and old values, walks the details
 * recursively and sets the values in the row buffers. Rows with pending changes of their own leave
 * the storing to their own save, while unmodified rows are gathered by ID and updated through
 * batch queries. A listener fills the same fields of a detail set from the current record of its
 * source layer, and the start-up function registers these classes with the modules that create
 * them through factories.
 */
#include "layer-runtime/save/DetailSystemFields.h"

#include "layer-data/DetailSaveQueries.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerDetailListeners.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "layer-runtime/save/SaveJournal.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

namespace {

Ref<IInterface> AsInterface(TLayer& layer) {
  return Ref<IInterface>(static_cast<IInterface*>(static_cast<ILayer*>(&layer)));
}

// Gives null both for a null reference and for a layer of another class, so callers need one
// check.
TLayer* LayerOf(const Ref<ILayer>& layer) {
  return dynamic_cast<TLayer*>(layer.get());
}

//! Whether a system-field value differs between the record being saved and its old values.
bool ValueChanged(const Ref<IQueryParam>& param, TRecordBuffer data, TRecordBuffer old) {
  // With no old buffer, a value counts as changed as soon as it is not null.
  if (!old) return !param->IsNull(data);
  if (param->IsNull(data)) return !param->IsNull(old);
  if (param->IsNull(old)) return true;
  // Nulls are settled above, so a null and an empty text still count as different here.
  return param->GetValueText(data) != param->GetValueText(old);
}

TSector* SectorOf(TStaticSet& data, const std::string& name) {
  TField* field = data.FindField(name);
  return field ? field->Sector() : nullptr;
}

}  // namespace

// --- New detail records ----------------------------------------------------------------------

TDetalSetSystemFieldValueListener::TDetalSetSystemFieldValueListener(TLayer& header)
    : source_(&header) {
  // Under a read-only header the values come from the nearest layer above that is not read-only:
  // with A editable and B and C read-only below it, a listener made for C reads from A. If the
  // chain ends without such a layer, the header itself stays the source.
  if (!header.GetReadOnlyDetail()) return;
  Ref<ILayer> above = header.GetCaptionLayer();
  while (above && above->GetReadOnlyDetail()) above = above->GetCaptionLayer();
  if (TLayer* source = LayerOf(above)) source_ = WeakRef<TLayer>(source);
}

void TDetalSetSystemFieldValueListener::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> detail = params->Get_AsItf<ILayer>("Слой");
  // The source is held weakly, so the listener does not keep the layer alive and does nothing once
  // it is gone.
  Ref<TLayer> source = source_.Lock();
  if (!detail || !source) return;
  Ref<TStaticSet> from = source->GetData();
  Ref<TStaticSet> to = detail->GetData();
  if (!from || !to || !from->Active() || from->IsEmpty()) return;
  for (const std::string& name : Udetailsavequeries::DocumentSystemFields(*from)) {
    TField* value = from->FindField(name);
    TField* target = to->FindField(name);
    // A null in the source leaves what the detail already holds; it does not clear it.
    if (!value || !target || value->IsNull()) continue;
    target->SetValue(Variant(value->AsInteger()));
  }
}

// --- The processor ---------------------------------------------------------------------------

TUpdateSystemFieldsDetailsProcessor::TUpdateSystemFieldsDetailsProcessor(TLayer& layer,
                                                                         bool detailMode,
                                                                         bool useCache)
    : layer_(&layer), detailMode_(detailMode), useCache_(useCache) {}

// Returns buffers instead of walking the cursor, so callers can write rows and recurse into
// details while the set's view is already restored. An inactive set gives an empty list.
std::vector<TRecordBuffer> TUpdateSystemFieldsDetailsProcessor::Records(TLayer& layer) {
  TStaticSet& data = *layer.GetData();
  std::vector<TRecordBuffer> records;
  if (!data.Active()) return records;
  // Rows hidden by a filter or a range belong to the document as much as the visible ones.
  data.PushView();
  // The view has to come back on both paths, since PushView has already been called.
  try {
    data.ResetView(0x02 | 0x04 | 0x08);
    records.reserve(static_cast<size_t>(data.RecordCount()));
    for (int i = 0; i < data.RecordCount(); ++i) {
      TRecordBuffer record = data.VisibleRecord(i);
      // Rows marked deleted get no values, and their details are not visited either.
      if (data.UpdateStatusOf(record) != usDeleted) records.push_back(record);
    }
  } catch (...) {
    data.PopView();
    throw;
  }
  data.PopView();
  return records;
}

void TUpdateSystemFieldsDetailsProcessor::WriteValues(TLayer& layer, TRecordBuffer record) {
  TStaticSet& data = *layer.GetData();
  // The journal must get the record before the loop sets anything, while the buffer still holds
  // its earlier values.
  Usavejournal::Remember(data, record);
  for (const TChanged& changed : changed_) {
    TSector* sector = SectorOf(data, changed.Name);
    if (!sector) continue;
    // A null header value is passed on as null, so clearing a field in the header clears it in the
    // rows too.
    sector->SetBufVariant(record, changed.Param->IsNull(headerRecord_)
                                      ? Variant::Null()
                                      : changed.Param->GetValue(headerRecord_));
  }
}

void TUpdateSystemFieldsDetailsProcessor::AddToBatch(TLayer& layer, TRecordBuffer record) {
  TStaticSet& data = *layer.GetData();
  TSector* id = SectorOf(data, "ID");
  if (!id || id->BufIsNull(record)) return;
  // Both lists are built with a trailing comma that Execute cuts off. They must stay parallel: IDs
  // 12 and 15 with versions 3 and null give "12,15," and "3,0,", and the versions in memory become
  // 4 and 1.
  ids_ += id->GetBufVariant(record).AsString() + ",";
  if (!rowVersionCheck_) return;
  TSector* version = SectorOf(data, "RVersion");
  const int64_t read =
      version && !version->BufIsNull(record) ? version->GetBufVariant(record).AsInt64() : 0;
  rowVersions_ += std::to_string(read) + ",";
  // The stored row version goes up by one with the batch's update: so does the one in memory.
  if (version) version->SetBufVariant(record, Variant(static_cast<long long>(read + 1)));
}

void TUpdateSystemFieldsDetailsProcessor::CollectDetailUpdates(TLayer& layer,
                                                               TRecordBuffer record) {
  if (!record) return;
  // The flag shifts which detail groups the two loops ask for: group 2 is written by the first
  // loop under a normal layer, but only walked through by the second under a read-only one.
  const bool readOnly = layer.GetReadOnlyDetail();
  TSector* idSector = SectorOf(*layer.GetData(), "ID");
  const int64_t recordId =
      idSector && !idSector->BufIsNull(record) ? idSector->GetBufVariant(record).AsInt64() : 0;
  const std::string table = layer.GetDescription()->TableName();

  // Owned details: their rows carry the header's fields.
  for (const std::string& name :
       Text::CommaTextSplit(layer.GetDetailNames(1u << (readOnly ? 6 : 2)))) {
    // In cache mode the detail is looked up by the record's ID, which is 0 when the record has
    // none; otherwise it is requested for the record buffer itself.
    Ref<ILayer> found = useCache_ ? layer.FindCachedDetail(recordId, name)
                                  : layer.GetDetailByRecord(record, name, false);
    TLayer* detail = LayerOf(found);
    if (!detail || !detail->IsLayerDataTable()) continue;
    if (!useCache_ && !Text::SameText(detail->GetDescription()->TableName(), table)) {
      // A detail of another table writes its own rows with its own batches.
      Ulayersavepipeline::InstallSaveTargetResolver();
      // The separate processor repeats the comparison on the same header record and keeps its own
      // ID and version lists, so rows of different tables do not mix in one batch.
      auto own = MakeRef<TUpdateSystemFieldsDetailsProcessor>(*detail, true, false);
      own->Execute(query_, data_, oldData_);
      continue;
    }
    TStaticSet& data = *detail->GetData();
    TSector* id = SectorOf(data, "ID");
    for (TRecordBuffer row : Records(*detail)) {
      const bool pending = data.UpdateStatusOf(row) != usUnmodified;
      const bool noId = !id || id->BufIsNull(row);
      if (!noId) {
        // A row with a change of its own takes the values into its own save.
        WriteValues(*detail, row);
        // Batching a pending row as well would write it twice, and would also raise its version in
        // memory ahead of its own save.
        if (!pending) AddToBatch(*detail, row);
      }
      // The rows of nested details belong to the document too, below a pending row as well.
      CollectDetailUpdates(*detail, row);
    }
  }

  // Details that are read only at this level: only their own details are written.
  for (const std::string& name :
       Text::CommaTextSplit(layer.GetDetailNames(1u << (readOnly ? 2 : 5)))) {
    // These rows get no values and join no batch; they only lead to the details below them.
    TLayer* detail = LayerOf(layer.GetDetailByRecord(record, name, false));
    if (!detail) continue;
    for (TRecordBuffer row : Records(*detail)) CollectDetailUpdates(*detail, row);
  }
}

// Used in detail mode, where the layer's own rows are the target. A pending row takes the values
// even without an ID, an unmodified one only with an ID, and the details of both are visited.
void TUpdateSystemFieldsDetailsProcessor::CollectOwnUpdates(TLayer& layer) {
  TStaticSet& data = *layer.GetData();
  TSector* id = SectorOf(data, "ID");
  for (TRecordBuffer row : Records(layer)) {
    const bool pending = data.UpdateStatusOf(row) != usUnmodified;
    if (pending) {
      WriteValues(layer, row);
    } else if (id && !id->BufIsNull(row)) {
      WriteValues(layer, row);
      AddToBatch(layer, row);
    }
    CollectDetailUpdates(layer, row);
  }
}

// Having nothing to do counts as success: a vanished layer, a query of another kind, a missing
// record or no changed field all return true.
bool TUpdateSystemFieldsDetailsProcessor::Execute(const Ref<IUpdateQuery>& query,
                                                  const Variant& data, const Variant& oldData) {
  Ref<TLayer> layer = layer_.Lock();
  auto fieldsQuery = Supports<ITableRecordFieldsUpdateQuery>(query);
  TRecordBuffer record = Uqueryobjects::RecordOf(data);
  if (!layer || !fieldsQuery || !record) return true;
  TRecordBuffer old = Uqueryobjects::RecordOf(oldData);

  std::vector<TChanged> changed;
  Ref<IInterfaceMap> values = fieldsQuery->GetFieldValues();
  for (int i = 0; i < values->Count(); ++i) {
    Ref<IQueryParam> param = Supports<IQueryParam>(values->Get_Value(i));
    // Only real changes travel down: if one field goes from 5 to 5 and another from 3 to null,
    // just the second is kept, and it is written as null.
    if (param && ValueChanged(param, record, old)) changed.push_back({values->Get_Key(i), param});
  }
  if (changed.empty()) return true;

  // The state of this run (a processor may be run again by a nested save).
  struct TState {
    TUpdateSystemFieldsDetailsProcessor& self;
    Ref<IUpdateQuery> query;
    Variant data, oldData;
    TRecordBuffer header;
    std::vector<TChanged> changed;
    bool rowVersionCheck;
    std::string ids, rowVersions;
    // Exchanges the members with the saved state, so the first call installs this run and the
    // second brings back the outer one.
    void Swap() {
      std::swap(self.query_, query);
      std::swap(self.data_, data);
      std::swap(self.oldData_, oldData);
      std::swap(self.headerRecord_, header);
      std::swap(self.changed_, changed);
      std::swap(self.rowVersionCheck_, rowVersionCheck);
      std::swap(self.ids_, ids);
      std::swap(self.rowVersions_, rowVersions);
    }
  } state{*this, query, data, oldData, record, std::move(changed), false, {}, {}};
  // Versions are checked only if the system property is empty and the layer has an RVersion field.
  // This must be set before the swap, which moves it into the member.
  state.rowVersionCheck = Uglobalvars::SystemProperties()
                              ->Get("Платформа.ОтключитьКонтрольАктуальностиДанных", "")
                              .empty() &&
                          layer->GetData()->FindField("RVersion") != nullptr;
  state.Swap();
  // Restores the outer run's members on every exit, including the early returns and exceptions
  // below.
  struct TSwapBack {
    TState& state;
    ~TSwapBack() { state.Swap(); }
  } swapBack{state};

  if (detailMode_)
    CollectOwnUpdates(*layer);
  else
    CollectDetailUpdates(*layer, headerRecord_);
  // Empty when there were no rows or all of them were pending. Leaving here also keeps pop_back
  // off an empty string, which would be undefined behaviour.
  if (ids_.empty()) return true;
  ids_.pop_back();
  if (!rowVersions_.empty()) rowVersions_.pop_back();

  std::vector<std::string> names;
  // Only detail mode hands the new values over as text; otherwise the generator gets null.
  Ref<IParamValues> newValues = detailMode_ ? MakeRef<TParamValues>() : nullptr;
  for (const TChanged& c : changed_) {
    names.push_back(c.Name);
    if (newValues) newValues->Set_AsString(c.Name, c.Param->GetValueText(headerRecord_));
  }
  Ulayersavepipeline::InstallSaveTargetResolver();
  Ref<ILayerSaveTarget> target = Ulayersave::SaveTargetOf(AsInterface(*layer));
  // The rows of a detail kept in another database are written in that database's part of the
  // running save, so that they commit with the header or not at all.
  Ulayer::TakePartInSave(Ref<TQueryManager>(target->GetSaveQueryManager()));
  std::vector<Ref<IModifyRecordQuery>> queries =
      Ulayersave::GenerateModifySystemFieldsQuery(target, names, newValues, rowVersions_, ids_);
  // Each batch runs against the same header record, and one whose CanExecute refuses is skipped
  // without failing the rest.
  for (const Ref<IModifyRecordQuery>& batch : queries)
    if (batch->CanExecute(data, oldData)) batch->GetProcessor()->Execute(batch, data, oldData);
  return true;
}

// --- Start-up --------------------------------------------------------------------------------

namespace Udetailsystemfields {

void InstallDetailSaveHooks() {
  Udetailsavequeries::SetSystemFieldsProcessorMaker(
      [](const Ref<IInterface>& object, bool useCache) -> Ref<IUpdateQueryProcessor> {
        auto* layer = dynamic_cast<TLayer*>(object.get());
        if (!layer) return nullptr;
        // Processors made here start from the header record, not from the layer's own rows; detail
        // mode is set only for details of another table.
        return MakeRef<TUpdateSystemFieldsDetailsProcessor>(*layer, false, useCache);
      });
  Udetailsavequeries::SetDetailOwnerLocator(
      [](const Ref<ILayer>& header, const Ref<ILayer>& detail) {
        TLayer* layer = LayerOf(header);
        return layer && layer->LocateDetailOwner(detail.get());
      });
  Udetailsavequeries::SetDetailOwnerIdReader(
      [](const Ref<ILayer>& header, const Ref<ILayer>& detail) -> std::optional<int64_t> {
        TLayer* layer = LayerOf(header);
        int64_t id = 0;
        std::string name;
        // An empty result means the owner was not found, which keeps it distinct from an owner
        // whose ID is 0.
        if (!layer || !layer->FindDetailName(detail.get(), id, name)) return std::nullopt;
        return id;
      });
  Ulayerdetails::SetDetailQueryCheckFactory([](const Ref<IList>& links) -> Ref<IController> {
    return MakeRef<TCreateModifyQueryForDetailLayer>(links);
  });
  Ulayerdetails::SetSystemFieldListenerFactory([](TLayer& header) -> Ref<IController> {
    return MakeRef<TDetalSetSystemFieldValueListener>(header);
  });
}

}  // namespace Udetailsystemfields
