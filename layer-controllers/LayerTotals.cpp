#include "layer-controllers/LayerTotals.h"

#include <memory>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Text.h"
#include "platform/dataset/Expr.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/CoolTree.h"

using Ulayertotals::kTotalTypeField;

namespace {

Ref<ILayer> RequiredLayer(const Ref<IParamValues>& params, const char* name) {
  Ref<ILayer> layer = params->Get_AsItf<ILayer>(name);
  if (!layer) throw EInvalidCast();
  return layer;
}

bool BoolParam(const Ref<IParamValues>& params, const char* name) {
  if (!params->Exists(name)) return false;
  const Variant value = params->Get_Value(name);
  return !value.IsClear() && Ulayerutils::VariantToBool(value);
}

//! Opens a layer's data without loading rows through its query manager.
void OpenWithoutRows(TStaticSet& data) {
  const Ref<IInterface> queryManager = data.QueryManager();
  data.SetQueryManager(nullptr);
  try {
    data.Close();
    data.Open();
  } catch (...) {
    data.SetQueryManager(queryManager);
    throw;
  }
  data.SetQueryManager(queryManager);
}

bool IsFloatingPoint(const TField& field) {
  return dynamic_cast<const TFloatField*>(&field) || field.DataType() == ftCurrency ||
         field.DataType() == ftBCD;
}

//! A number of a column in a record buffer; null counts 0.
double NumberIn(const TField& field, TRecordBuffer record) {
  if (!record || !field.Sector()) return 0;
  const Variant value = field.Sector()->GetBufVariant(record);
  return value.IsClear() ? 0 : value.AsDouble();
}

}  // namespace

namespace Ulayertotals {

std::string BuildTotalsSumSpec(const Ref<ILayerFieldsDescription>& fields,
                               std::vector<std::string>& summed) {
  std::string rule;
  summed.clear();
  if (fields)
    for (fields->First(); !fields->Eof(); fields->Next()) {
      if (fields->FieldType() != 4 || Text::LowerCase(fields->AggregateFunc()) != "sum") continue;
      const std::string name = fields->FieldName();
      rule = Text::Format("%s;%s=sum(%s)", {rule, name, name});
      summed.push_back(name);
    }
  return "default=false" + rule;
}

}  // namespace Ulayertotals

// ---- Preparing ----------------------------------------------------------------------------------

void TPrepareTotalsLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "СлойИтогов"});
  Ref<ILayer> layer = RequiredLayer(params, "Слой");
  Ref<ILayer> totals = RequiredLayer(params, "СлойИтогов");
  Ref<ILayerDescription> totalsDescription = totals->GetDescription();
  Ref<ILayerFieldsDescription> totalsFields =
      totalsDescription ? totalsDescription->GetFieldsDescription() : nullptr;
  Ref<TStaticSet> fieldRows = totalsFields ? totalsFields->Data() : nullptr;
  if (!fieldRows)
    throw EBaseException(
        "TPrepareTotalsLayer.Perform: в TotalLayer.Description.Fields.Data требуется TStaticSet");
  Ref<TStaticSet> totalsData = totals->GetData();
  if (totalsData) totalsData->Close();

  Ref<ILayerFieldsDescription> mainFields = layer->GetDescription()->GetFieldsDescription();
  Ref<TStaticSet> mainRows = mainFields->Data();
  totalsFields->ReleaseFieldDescriptions();
  fieldRows->Clear();
  if (mainRows) {
    const TRecordHandle at = mainRows->GetBookmark();
    fieldRows->PumpData(*mainRows, usUnmodified);
    if (at && mainRows->BookmarkValid(at)) mainRows->GotoBookmark(at);
  }
  fieldRows->First();

  // Customizing again makes the data's fields from the copied descriptions.
  totals->Customize(totals->GetLayerOptions() | loNoLinkedFields);
  totals->SetLayerOptions(totals->GetLayerOptions() | loNoLinkedFields);
  totalsData = totals->GetData();
  if (!totalsData) return;
  totalsData->Close();
  if (!totalsData->FindField(kTotalTypeField))
    LayerFieldTypes().GetFieldType(1).CreateField(*totalsData, kTotalTypeField);
  OpenWithoutRows(*totalsData);
  if (Ref<ILayerCustomizer> customizer = totals->GetCustomizer()) customizer->SetEditable(false);
}

// ---- Computing ----------------------------------------------------------------------------------

void TCalcTotalsByLayer::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "СлойИтогов", "ТипыИтогов"});
  Ref<ILayer> layer = RequiredLayer(params, "Слой");
  Ref<ILayer> totals = RequiredLayer(params, "СлойИтогов");
  const int kinds = params->Get_Value("ТипыИтогов").AsInteger();
  Ref<TStaticSet> data = layer->GetData();
  if (!data) throw EBaseException("TCalcTotalsByLayer.Perform: в Layer.Data требуется TStaticSet");
  Ref<TStaticSet> totalsData = totals->GetData();
  if (!totalsData)
    throw EBaseException("TCalcTotalsByLayer.Perform: в TotalLayer.Data требуется TStaticSet");
  OpenWithoutRows(*totalsData);

  std::vector<std::string> summed;
  const std::string sumRule =
      Ulayertotals::BuildTotalsSumSpec(layer->GetDescription()->GetFieldsDescription(), summed);
  TField* groupingNode = data->FindField(Ucooltree::kGroupDataField);
  const TSector* groupingSector = groupingNode ? groupingNode->Sector() : nullptr;
  // The header records of grid grouping are no data: they stay out of both totals.
  auto isData = [groupingSector](TRecordBuffer record) {
    if (!groupingSector) return true;
    const Variant node = groupingSector->GetBufVariant(record);
    return node.IsClear() || !Ucooltree::FictiveNode(node.AsInteger());
  };
  const bool filtered = data->Filtered() && !data->Filter().empty();

  data->DisableEvents({evDataEvents, evFieldEvents, evAfterScroll});
  data->DisableControls();
  auto restore = [&] {
    data->EnableEvents({evDataEvents, evFieldEvents, evAfterScroll});
    data->EnableControls();
  };
  try {
    totals->BeginChanges();
  } catch (...) {
    restore();
    throw;
  }

  // The rows of each total are picked without touching the layer's view: switching its filter
  // off and on again would evaluate the filter over every row twice.
  auto spec = [&](int kind) {
    return Text::Format("keys=%s;%s=%d;%s", {kTotalTypeField, kTotalTypeField, kind, sumRule});
  };
  try {
    // The filtered total: the rows the grid shows, but for grouping headers (under grouping
    // the grouping's own record filter is left aside).
    if ((kinds & 2) && filtered) {
      if (groupingSector)
        totalsData->GroupData(*data, data->RecordsInRange([&](TRecordBuffer record) {
          return isData(record) && data->AcceptedByFilter(record, true, false);
        }),
                              spec(2));
      else
        totalsData->GroupData(*data, spec(2));
    }
    // The total of all rows: the filter text left aside.
    if (kinds & 1) {
      if (groupingSector)
        totalsData->GroupData(*data, data->RecordsInRange(isData), spec(1));
      else if (data->HasRecordFilter())
        totalsData->GroupData(*data, data->RecordsInRange([&](TRecordBuffer record) {
          return data->AcceptedByFilter(record, false, true);
        }),
                              spec(1));
      else
        totalsData->GroupData(*data, data->RecordsInRange(), spec(1));
    }
    for (totalsData->First(); !totalsData->Eof(); totalsData->Next())
      for (const std::string& name : summed) {
        TField* field = totalsData->FindField(name);
        if (!field || !field->IsNull()) continue;
        totalsData->Edit();
        field->SetAsFloat(0);
        totalsData->Post();
      }
  } catch (...) {
    try {
      restore();
      totals->EndChanges();
    } catch (...) {
      // The failure of the merge is the one reported.
    }
    throw;
  }
  restore();
  totals->EndChanges();
  totalsData->SetIndexFieldNames(kTotalTypeField);
}

// ---- Keeping up with one record ---------------------------------------------------------------

void TRecalcTotalsByLayerOnPost::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "СлойИтогов"});
  Ref<ILayer> layer = RequiredLayer(params, "Слой");
  Ref<ILayer> totals = RequiredLayer(params, "СлойИтогов");
  Ref<TStaticSet> data = layer->GetData();
  if (!data)
    throw EBaseException("TRecalcTotalsByLayerOnPost.Perform: в Layer.Data требуется TStaticSet");
  Ref<TStaticSet> totalsData = totals->GetData();
  if (!totalsData || !totalsData->Active() || !data->Active() || data->IsEmpty()) return;
  const bool cancelling = BoolParam(params, "ОменаИзменений");

  // The record's values after the change and before it. A post moves the totals by what that
  // post changed: the values from before it, which the data set keeps for the record the last
  // post stored (none when the post made the record), so a record posted twice before a commit
  // counts its first change once. Cancelling goes back to the change log's copy of the record
  // from before all its pending changes: the values the totals counted before them.
  const TRecordBuffer current = data->ActiveBuffer();
  const TRecordBuffer previous = data->OldBuffer();
  TRecordBuffer from = nullptr, to = nullptr;
  if (cancelling) {
    if (!previous) return;  // nothing to go back to
    from = current;
    to = previous;
  } else {
    TRecordBuffer before = nullptr;
    if (data->PostedBefore(before))
      from = before;
    else
      from = previous ? previous
                      : (data->UpdateStatus() == usInserted ? TRecordBuffer(nullptr) : current);
    to = current;
  }

  // Which of the two states the filtered row counted: the row was made with the filter text in
  // force, so the text decides, whether the grid shows it at this moment or not.
  std::unique_ptr<Parsers::TCompiledFilter> filter;
  if (!Text::Trim(data->Filter()).empty())
    filter = std::make_unique<Parsers::TCompiledFilter>(*data, data->Filter());
  auto passes = [&](TRecordBuffer record) {
    return record && (!filter || filter->Accepts(record, data->CaseSensitive(), nullptr));
  };
  const bool fromCounted = passes(from), toCounted = passes(to);

  TField* kindField = totalsData->FindField(kTotalTypeField);
  for (totalsData->First(); !totalsData->Eof(); totalsData->Next()) {
    const bool filteredRow = kindField && !kindField->IsNull() && kindField->AsInteger() == 2;
    for (int i = 0; i < totalsData->FieldCount(); ++i) {
      TField* total = totalsData->Fields(i);
      if (!IsFloatingPoint(*total) || total->IsNull()) continue;
      TField* source = data->FindField(total->FieldName());
      if (!source) continue;
      const double added = !filteredRow || toCounted ? NumberIn(*source, to) : 0;
      const double removed = !filteredRow || fromCounted ? NumberIn(*source, from) : 0;
      if (added == removed) continue;
      totalsData->Edit();
      total->SetAsFloat(total->AsFloat() + added - removed);
      totalsData->Post();
    }
  }
}
