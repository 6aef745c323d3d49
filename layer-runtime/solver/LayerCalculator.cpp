/*
 * Calculate rebuilds result_ with one field per visible money field and lets TCalcSumms write the
 * sums into it. ShowResults pumps that set into a new layer over a cloned description and hands a
 * view of it to the modal host, so Calculate has to run first: a result set that was not opened
 * counts as no rows. Both parts use ParentPosition to climb from a field to its ancestors. The
 * window factory is shared by the whole process and guarded by a mutex, while a calculator's own
 * members have no lock.
 */
#include "layer-runtime/solver/LayerCalculator.h"

#include <mutex>
#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"

namespace {

//! The field type of money amounts.
constexpr int kMoneyFieldType = 4;

//! The view handed to the modal host.
class TLayerCalculatorView : public TInterfacedObject, public virtual ILayerCalculatorView {
 public:
  TLayerCalculatorView(Ref<ILayer> layer, std::string caption, bool plane)
      : layer_(std::move(layer)), caption_(std::move(caption)), plane_(plane) {}
  Ref<ILayer> GetLayer() override { return layer_; }
  std::string GetCaption() override { return caption_; }
  bool GetPlaneView() override { return plane_; }

 private:
  Ref<ILayer> layer_;
  std::string caption_;
  bool plane_;
};

// The lock and the factory are function-local statics, built on first use, so a factory can be
// installed even during static initialisation.
std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}
TLayerCalculator::TViewFormFactory& Factory() {
  static TLayerCalculator::TViewFormFactory factory;
  return factory;
}

//! Positions the description on the field at a position; false when there is none. The caller
//! keeps its own position with a bookmark.
bool LocatePosition(ILayerFieldsDescription& fields, int position) {
  return fields.Locate("FieldPosition", Variant(position), 0);
}

}  // namespace

TLayerCalculator::TLayerCalculator(Ref<ILayer> layer)
    : layer_(std::move(layer)), result_(MakeRef<TStaticSet>()) {}

TLayerCalculator::~TLayerCalculator() = default;

void TLayerCalculator::SetViewFormFactory(TViewFormFactory factory) {
  std::lock_guard<std::mutex> guard(FactoryLock());
  Factory() = std::move(factory);
}

// Rounds down to the first step that does not divide the position. From 1020304 the chain runs
// 1020300, 1020000, 1000000, 0 and then -1; 0 counts as a parent, so a caller that climbs must
// stop at -1.
int TLayerCalculator::ParentPosition(int position) {
  for (int step : {10, 1000, 100000, 10000000})
    if (position % step != 0) return position / step * step;
  return -1;
}

void TLayerCalculator::Calculate(const std::string& ids) {
  Ref<TStaticSet> data = layer_->GetData();
  Ref<ILayerFieldsDescription> fields = layer_->GetDescription()->GetFieldsDescription();
  // The old fields go before new ones are created, so a repeated calculation does not pile them
  // up.
  result_->Close();
  result_->ClearFields();
  TCalcSumms sums(data.get());
  int totalled = 0;
  Ref<TStaticSet> rows = fields->Data();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    if (fields->FieldType() != kMoneyFieldType || fields->Hidden()) continue;
    TField* field = LayerFieldTypes()
                        .GetFieldType(kMoneyFieldType)
                        .CreateFieldFromDescription(*result_, *fields);
    const int parent = ParentPosition(fields->FieldPosition());
    if (parent != -1) {
      // The parent is looked up with the same cursor that drives the loop. Without the return to
      // the bookmark, Next would carry on from the parent's row.
      const TRecordHandle own = rows->GetBookmark();
      if (LocatePosition(*fields, parent))
        field->SetDisplayLabel(fields->DisplayLabel() + "/" + field->DisplayLabel());
      rows->GotoBookmark(own);
    }
    sums.AddField(field->FieldName());
    ++totalled;
  }
  // With no money field the result set stays closed, which ShowResults treats as nothing to show.
  if (totalled == 0) return;
  sums.BeginSum();
  try {
    // Commas around both the list and the ID make the search match whole numbers: ",2," is not
    // found in ",1,12,". Blanks inside the list would prevent a match.
    const std::string framed = ids.empty() ? std::string() : "," + ids + ",";
    TField* id = data->FindField("ID");
    for (data->First(); !data->Eof(); data->Next()) {
      // With a list given, data without an "ID" field contributes no record.
      if (!framed.empty() && (!id || framed.find("," + id->AsString() + ",") == std::string::npos))
        continue;
      sums.AddCurrentRecord();
    }
    if (!data->IsEmpty()) sums.WriteSums(*result_);
  } catch (...) {
    // EndSum pairs with BeginSum on the failing path too.
    sums.EndSum();
    throw;
  }
  sums.EndSum();
}

Ref<ILayer> TLayerCalculator::BuildResultLayer() {
  // The copy works on a description of its own: hiding fields must not reach the layer's.
  Ref<ILayerDescription> description =
      Supports<ILayerDescription>(layer_->GetDescription()->Clone());
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  // Positions are gathered first and the ancestors revealed in a second pass, because
  // LocatePosition moves the cursor this loop walks.
  std::vector<int> shown;
  for (fields->First(); !fields->Eof(); fields->Next()) {
    if (fields->FieldType() == kMoneyFieldType && !fields->Hidden()) {
      shown.push_back(fields->FieldPosition());
      continue;
    }
    fields->Edit();
    fields->SetHidden(true);
    fields->Post();
  }
  auto showWithRole3 = [&](bool unhide) {
    fields->Edit();
    fields->SetFieldRole(3);
    if (unhide) fields->SetHidden(false);
    fields->Post();
  };
  for (int position : shown) {
    if (LocatePosition(*fields, position)) showWithRole3(false);
    for (int parent = ParentPosition(position); parent != -1; parent = ParentPosition(parent))
      if (LocatePosition(*fields, parent)) showWithRole3(true);
  }
  Ref<TLayer> copy = TLayer::Create(description, 0, layer_->GetLayerOptions());
  Ref<TStaticSet> data = copy->GetData();
  if (!data)
    throw EBaseException("TLayerCalculator.ProcessLayer: в Layer.Data требуется TStaticSet");
  data->OpenEmpty();
  // A closed result set is not pumped; the copy then stays open and empty.
  if (result_->Active()) data->PumpData(*result_);
  if (Ref<IVariables> context = layer_->GetContextParams())
    copy->GetContextParams()->Assign(context);
  return Ref<ILayer>(static_cast<ILayer*>(copy.get()));
}

int TLayerCalculator::ShowResults(const std::string& caption) {
  Ref<ILayer> layer = BuildResultLayer();
  const int rows = result_->Active() ? result_->RecordCount() : 0;
  if (rows == 0) {
    Umodalhost::ShowMessage("Нет данных");
    return -1;
  }
  Ref<ILayerCalculatorView> view(MakeRef<TLayerCalculatorView>(layer, caption, rows == 1));
  TViewFormFactory factory;
  {
    // The factory is copied under the lock and called after it is released, so building a window
    // does not block SetViewFormFactory or deadlock if the factory calls it.
    std::lock_guard<std::mutex> guard(FactoryLock());
    factory = Factory();
  }
  TModalRequest request;
  request.Kind = TModalKind::Form;
  request.Text = caption;
  request.Caption = caption;
  request.Form = factory ? factory(view) : Ref<IInterface>(view);
  return Umodalhost::GetModalHost()->Execute(request);
}
