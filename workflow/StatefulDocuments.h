// Documents of workflows: a layer record whose integer field "DocStateRef" holds the code of its
// state, a document held only in memory, the wrapping of a layer's records as documents, and the
// factory "System.Workflows" that builds a workflow from its stored scheme by name.
#pragma once

#include <memory>
#include <string>

#include "layer-model/LayerEntityList.h"
#include "workflow/DescriptionLayerFactory.h"
#include "workflow/StateInterfaces.h"
#include "workflow/TransitionHistory.h"

class ILayer;
class TField;
class TStaticSet;

//! One row of a layer's data set as a document: reads its state from the row's own buffer and
//! writes it through the data set, moving the data set to the row when it stands elsewhere.
class TLayerStatefulDocument : public TRecordAdapter, public virtual IStatefulDocument {
 public:
  QUILLON_CLASS(TLayerStatefulDocument, TRecordAdapter)
  //! What the documents of one layer made together share: where the layer's journal was found
  //! and the places of the state and "ID" fields in the data set, each looked up by the first
  //! document that needs it (an action reads and moves thousands of documents, each made just
  //! before it).
  struct TShared {
    TTransitionJournal::THint Journal;
    int StateIndex = -1;
    int IdIndex = -1;
  };
  //! A document over the current row of the layer's data set, its state in `stateField`.
  //! `shared`: shared by the documents of one layer (nil: the document's own).
  TLayerStatefulDocument(const std::string& stateField, const Ref<ILayer>& layer,
                         std::shared_ptr<TShared> shared = nullptr);

  //! -1 without a row or when the state field is null.
  int GetStateCode() override;
  //! Edits and posts the row (an inserted row keeps its insert open); raises "Не удалось
  //! перейти к записи [ID=…] для изменения состояния" when the row is gone from the data set.
  void SetStateCode(int code) override;
  //! The layer's alias.
  std::string GetDocClassName() override;
  //! The document in messages: its layer's alias and its row's ID ("Демо.Бюджет.Расходы, ID=32").
  std::string ToString() override;
  Ref<IInterface> GetOwnerLayer() override;

 private:
  //! The row while `data` (the document's data set) holds it (an inserted row counts), else nil.
  TRecordBuffer Row(TStaticSet& data);
  //! Notes a move from `previous` to `code` in the layer's transition journal.
  void Journal(int previous, int code, bool inserted);
  //! A field of the data set by name (nil when missing): its place is remembered and checked by
  //! name, since an action reads and writes thousands of documents (no look-up by folded name
  //! for each).
  static TField* KnownField(TStaticSet& data, const std::string& name, int& index);
  //! The state field (raises when the data set has none).
  TField* StateField(TStaticSet& data);
  //! Whether an "ID" value read from the data set is the document's own.
  bool OwnID(const Variant& id) const;
  std::string stateField_;
  std::shared_ptr<TShared> shared_;
  Ref<ILayer> layer_;
  Variant id_;  // the row's "ID" when the document was made
};

//! A document without a record: its class name and state code kept in memory.
class TMemoryLayerStatefulDocument : public TBaseObject, public virtual IStatefulDocument {
 public:
  QUILLON_CLASS(TMemoryLayerStatefulDocument, TBaseObject)
  TMemoryLayerStatefulDocument(std::string className, int code)
      : className_(std::move(className)), code_(code) {}
  int GetStateCode() override { return code_; }
  void SetStateCode(int code) override { code_ = code; }
  std::string GetDocClassName() override { return className_; }

 private:
  std::string className_;
  int code_;
};

//! "System.Workflows" ("СхемыДокументооборота"): a new workflow over the scheme of a name
//! ("Название" of "Платформа.Состояния.СхемыДокументооборота") at every request.
class TStatesWorkflowFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TStatesWorkflowFactory, TDescriptionLayerFactory)
  TStatesWorkflowFactory();

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  //! Raises "Схема состояний под названием " + name + " отсутствует".
  [[noreturn]] void NoRecord(const std::string& name) override;
};

namespace Ustatefuldocuments {
//! Name of the workflow factory.
inline constexpr const char* kWorkflowFactoryName = "System.Workflows";
//! The state field of every layer in every workflow: "DocStateRef".
std::string GetStateFieldName(const Ref<ILayer>& layer, const Ref<IStateWorkflow>& workflow);
//! The current record of the layer as a document of the workflow.
Ref<IStatefulDocument> CreateLayerRecordStatefulDocument(const Ref<ILayer>& layer,
                                                         const Ref<IStateWorkflow>& workflow);
//! Every record of the layer's data set as a document, in data-set order (the cursor is left
//! at the end).
Ref<IList> CreateLayerStatefulDocuments(const Ref<ILayer>& layer,
                                        const Ref<IStateWorkflow>& workflow);
//! The workflow of a stored scheme through "System.Workflows".
Ref<IStateWorkflow> GetWorkflow(const std::string& name);
//! Registers "System.Workflows" with its caption.
void RegisterWorkflowFactory();
//! What RegisterWorkflowFactory registers.
TRegisteredNames WorkflowFactoryNames();
}  // namespace Ustatefuldocuments
