#include "workflow/StatefulDocuments.h"

#include "layer-model/LayerDescription.h"
#include "layer-model/RecordCaption.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "workflow/StateWorkflow.h"
#include "workflow/TransitionHistory.h"
#include "workflow/TypedList.h"
#include "workflow/WorkflowDefs.h"

namespace {

Ref<TStaticSet> DataOf(const Ref<ILayer>& layer) {
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data) throw EBaseException("TLayerStatefulDocument", "У слоя нет набора данных", "Create");
  return data;
}

}  // namespace

// ---- TLayerStatefulDocument --------------------------------------------------------------------

TLayerStatefulDocument::TLayerStatefulDocument(const std::string& stateField,
                                               const Ref<ILayer>& layer,
                                               std::shared_ptr<TShared> shared)
    : TRecordAdapter(DataOf(layer), DataOf(layer)->ActiveBuffer()),
      stateField_(stateField),
      shared_(shared ? std::move(shared) : std::make_shared<TShared>()),
      layer_(layer) {
  // The state field must be there: a layer without it has no documents.
  Ref<TStaticSet> data = DataOf(layer);
  data->FieldByName(stateField_);
  if (TField* id = data->FindField("ID"); id && GetRecordBuffer())
    id_ = id->Sector()->GetBufVariant(GetRecordBuffer());
}

TRecordBuffer TLayerStatefulDocument::Row(TStaticSet& data) {
  TRecordBuffer row = GetRecordBuffer();
  if (!row) return nullptr;
  if (!FinalizedIn(data)) return row;
  // A row being inserted is not in the set's records yet, and is the document's all the same.
  return data.State() == dsInsert && data.ActiveBuffer() == row ? row : nullptr;
}

TField* TLayerStatefulDocument::KnownField(TStaticSet& data, const std::string& name, int& index) {
  if (index >= 0 && index < data.FieldCount()) {
    TField* field = data.Fields(index);
    if (Datatext::SameFolded(field->FieldName(), name)) return field;
  }
  TField* field = data.FindField(name);
  index = field ? field->Index() : -1;
  return field;
}

TField* TLayerStatefulDocument::StateField(TStaticSet& data) {
  if (TField* field = KnownField(data, stateField_, shared_->StateIndex)) return field;
  return data.FieldByName(stateField_);  // raises naming the field
}

bool TLayerStatefulDocument::OwnID(const Variant& id) const {
  // Compared as values, not as texts: an action moves thousands of documents.
  return id_.IsClear() ? id.IsClear() : !id.IsClear() && id == id_;
}

int TLayerStatefulDocument::GetStateCode() {
  // The data set locked once for the row's check and the read: an action reads every
  // document's state several times (its choice of a jump, the checks of its handlers).
  Ref<TStaticSet> data = DataSet();
  TRecordBuffer row = data ? Row(*data) : nullptr;
  if (!row) return -1;
  const Variant value = StateField(*data)->Sector()->GetBufVariant(row);
  return value.IsClear() ? -1 : value.AsInteger();
}

void TLayerStatefulDocument::Journal(int previous, int code, bool inserted) {
  if (previous == code) return;
  // The layer's save writes the move with everything else, or takes it back.
  if (Ref<TTransitionJournal> journal = TTransitionJournal::Of(layer_, true, &shared_->Journal))
    journal->RecordMove(id_, previous, inserted);
}

void TLayerStatefulDocument::SetStateCode(int code) {
  Ref<TStaticSet> data = DataSet();
  TRecordBuffer row = data ? Row(*data) : nullptr;
  TField* idField = data ? KnownField(*data, "ID", shared_->IdIndex) : nullptr;
  auto gone = [&] {
    return EBaseException(
        "Не удалось перейти к записи [ID=" + (id_.IsClear() ? std::string() : id_.AsString()) +
        "] для изменения состояния");
  };
  if (!data || !idField) throw gone();
  TField* state = StateField(*data);
  // The state the document's row holds (the one the journal keeps for a move taken back), read
  // as GetStateCode reads it, without asking again for the row, the data set and the field.
  auto previous = [&] {
    if (!row) return -1;
    const Variant value = state->Sector()->GetBufVariant(row);
    return value.IsClear() ? -1 : value.AsInteger();
  };
  const bool atOwn = data->ActiveBuffer() ? OwnID(idField->Value()) : id_.IsClear();
  if (!row || !atOwn) {
    // The data set stands on another row: it is moved to the document's and stays there.
    data->BeginUpdate();
    struct TEnd {
      TStaticSet& Set;
      ~TEnd() { Set.EndUpdate(); }
    } end{*data};
    // The document's own buffer is found by address (no value comparisons: an action moves
    // thousands of documents); the ID decides when that buffer no longer holds the row. A row
    // deleted and not yet saved is no longer the document's row either.
    const bool atRow =
        row && !id_.IsClear() &&
        ((data->GotoRecord(row) && OwnID(idField->Value())) || data->Locate("ID", id_));
    if (!atRow || data->UpdateStatus() == usDeleted) throw gone();
    Journal(previous(), code, data->UpdateStatus() == usInserted);
    data->Edit();
    state->SetValue(Variant(code));
    data->Post();
    return;
  }
  const TDataSetState before = data->State();
  Journal(previous(), code, before == dsInsert || data->UpdateStatus() == usInserted);
  if (before != dsEdit && before != dsInsert && before != dsSetKey) data->Edit();
  state->SetValue(Variant(code));
  if (before != dsInsert) data->Post();
}

std::string TLayerStatefulDocument::GetDocClassName() {
  Ref<ILayerDescription> description = layer_ ? layer_->GetDescription() : nullptr;
  return description ? description->Alias() : std::string();
}

std::string TLayerStatefulDocument::ToString() {
  // A user reads a document by what the grid shows of it; the layer's caption and the record's
  // identifier only name a record the layer shows nothing of.
  Ref<ILayerDescription> description = layer_ ? layer_->GetDescription() : nullptr;
  Ref<TStaticSet> data = DataSet();
  if (TRecordBuffer row = data && description ? Row(*data) : nullptr) {
    std::string caption =
        Urecordcaption::RecordCaption(*data, row, description->GetFieldsDescription(), true);
    if (!caption.empty()) return caption;
  }
  std::string layer = description ? Text::Trim(description->Name()) : std::string();
  if (layer.empty()) layer = GetDocClassName();
  if (id_.IsClear()) return layer;
  return (layer.empty() ? std::string() : layer + ", ") + "ID=" + id_.AsString();
}

Ref<IInterface> TLayerStatefulDocument::GetOwnerLayer() {
  return Ref<IInterface>(layer_);
}

// ---- TStatesWorkflowFactory --------------------------------------------------------------------

TStatesWorkflowFactory::TStatesWorkflowFactory()
    : TDescriptionLayerFactory("СхемыДокументооборота", Uworkflowdefs::kWorkflowsAlias,
                               "Название") {}

Ref<IInterface> TStatesWorkflowFactory::MakeObject(const Ref<IEntity>& record) {
  Ref<IWorkflowDef> scheme = Supports<IWorkflowDef>(record);
  if (!scheme) throw EInvalidCast();
  return Ref<IInterface>(Ref<IStateWorkflow>(TStateWorkflow::Create(scheme)));
}

void TStatesWorkflowFactory::NoRecord(const std::string& name) {
  throw EBaseException(ClassName(), "Схема состояний под названием " + name + " отсутствует",
                       "GetChild");
}

namespace Ustatefuldocuments {

std::string GetStateFieldName(const Ref<ILayer>&, const Ref<IStateWorkflow>&) {
  return "DocStateRef";
}

Ref<IStatefulDocument> CreateLayerRecordStatefulDocument(const Ref<ILayer>& layer,
                                                         const Ref<IStateWorkflow>& workflow) {
  return MakeRef<TLayerStatefulDocument>(GetStateFieldName(layer, workflow), layer);
}

Ref<IList> CreateLayerStatefulDocuments(const Ref<ILayer>& layer,
                                        const Ref<IStateWorkflow>& workflow) {
  Ref<TStaticSet> data = DataOf(layer);
  const std::string field = GetStateFieldName(layer, workflow);
  Ref<TTypedList<IStatefulDocument>> documents = MakeRef<TTypedList<IStatefulDocument>>();
  data->DisableEvents({1, 2});
  data->DisableControls();
  struct TEnable {
    TStaticSet& Set;
    ~TEnable() {
      Set.EnableEvents({1, 2});
      Set.EnableControls();
    }
  } enable{*data};
  auto shared = std::make_shared<TLayerStatefulDocument::TShared>();
  for (data->First(); !data->Eof(); data->Next())
    documents->AddTyped(
        Ref<IStatefulDocument>(MakeRef<TLayerStatefulDocument>(field, layer, shared)));
  return documents;
}

Ref<IStateWorkflow> GetWorkflow(const std::string& name) {
  Ref<IDynamicObjectFactory> factory =
      Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->GetChild(kWorkflowFactoryName));
  if (!factory) throw EClassNotSupported(kWorkflowFactoryName);
  Ref<IStateWorkflow> workflow;
  factory->GetChild(name)->CreateObjectGetItf<IStateWorkflow>(name, workflow);
  if (!workflow) throw EInvalidCast();
  return workflow;
}

void RegisterWorkflowFactory() {
  auto root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kWorkflowFactoryName, Ref<IObjectFactory>(MakeRef<TStatesWorkflowFactory>()));
  root->SetChildCaption(kWorkflowFactoryName, "СхемыДокументооборота");
}

TRegisteredNames WorkflowFactoryNames() {
  return {{"", kWorkflowFactoryName}};
}

}  // namespace Ustatefuldocuments
