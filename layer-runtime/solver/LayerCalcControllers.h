// The steps of a layer's calculation pipeline and the builder that describes that pipeline from
// the layer's description and context; the record initialisation of layers and the controllers
// of fixed-line layers (whose lines come from a source) and of hierarchy delete cascades.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

#include "platform/dataset/Relation.h"
#include "platform/events/ControllerNames.h"

class ILayer;
class IPipelineControllerDef;
class TStaticSet;
class ILayerDescription;
class IVariables;
class IDocCondition;

namespace Ulayercalc {
//! Installs the solver's prototype connectors (Uprototypeconnector::kCalcPipe, kFixedLines) and
//! the manager's maker of the solver (the start-up calls it once, when libquillon.so loads).
void InstallSolverParts();
}  // namespace Ulayercalc

//! "Платформа.Слои.ФормированиеДанных.ВычислитьФормулы": gives "Layer" a new solve context in
//! the control mode "ConsistAnalizeMode" and has the solver calculate it from "ControlSource"
//! and "SourceLayers"; writes "ControlSourceUsed". In the workplace server the customizer's
//! formula fields are computed row by row instead.
class TLayerCalculateController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerCalculateController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ФормированиеДанных.ВычислитьФормулы";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ФормированиеДанных.ВыполнитьРазыменовки" (and "…СОбновлениемКэша", which
//! first drops the cached reference-book layers): every linked field of "Layer" recalculates
//! its values over all rows.
class TLayerDereferenceController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerDereferenceController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ФормированиеДанных.ВыполнитьРазыменовки";
  static constexpr const char* UpdatingName =
      "Платформа.Слои.ФормированиеДанных.ВыполнитьРазыменовкиСОбновлениемКэша";
  explicit TLayerDereferenceController(bool updateCache = false) : UpdateCache(updateCache) {}
  void Perform(const Ref<IParamValues>& params) override;
  bool UpdateCache;
};

//! "Платформа.Слои.ФормированиеДанных.ВызватьАБЛОбработчик": the layer's calculation scripts
//! of the pass "ScriptExecMoment" (false first, true second).
class TLayerScriptController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerScriptController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ФормированиеДанных.ВызватьАБЛОбработчик";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.ФормированиеДанных.ПрименитьФильтрПоОграничениям": removes the rows of
//! "Layer" that fail the restrictions its "ПолучениеОграниченийДляСлоя" answers (unless
//! "НеОчищать"), writing the condition's text to "Фильтр". Given the filter text of the
//! restriction the select of the rows applied ("ОграничениеВыборки", passed by the open that
//! calculates them), it removes nothing when the answer is that same restriction and no row the
//! select kept can fail it in memory (RowsKeptBySelectPass).
class TLayerFilterController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerFilterController, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kApplyRestrictionFilter;
  static constexpr const char* SelectRestriction = "ОграничениеВыборки";
  //! Whether every row that a select restricted by `condition` kept passes the same condition as
  //! the data set's filter: "and" and "or" over equalities and null tests of the layer's stored
  //! whole-number fields with whole numbers. A row the server keeps makes atoms true that make
  //! the whole true; each is true in memory as well (a column equal to a whole number is loaded
  //! as that number; the memory filter reads a null as 0, which can only make more atoms true),
  //! and without "not" more true atoms never make the whole false. Texts (the server ignores
  //! trailing blanks in "="), fractions, ranges, "<>" and "not" (a column of fractions loaded into
  //! a whole-number field) can differ.
  static bool RowsKeptBySelectPass(ILayer& layer, const Ref<IDocCondition>& condition);
  void Perform(const Ref<IParamValues>& params) override;
  //! Whether a pipeline step is this controller as the standard step builder appends it: no
  //! identifier, no condition, only "Layer" taken from the pipeline's parameters.
  static bool IsPlainStep(IPipelineControllerDef& step);
};

//! The standard step builder of "ФормированиеОписанияКонвейераДляВычисленияНаСлое": appends to
//! "Описание" the data-forming steps "Слой" needs, with their priorities and mappings.
class TFormCalcPipeDescription : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TFormCalcPipeDescription, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
  //! Whether a field has a formula that is not a value taken from another layer ("@…").
  static bool HasFormulaFields(const Ref<ILayerDescription>& description);
  //! Whether the variable exists with a value other than the empty text.
  static bool ContextHasValue(const Ref<IVariables>& context, const std::string& name);
};

//! "Платформа.Слои.СтандартнаяИнициализацияЗаписи": a new record of "Слой" gets an "ID" from
//! G_Shared (when "ID" has role 0 and is empty), its "LayerRef", "Lock" 0 and its "OwnerUser".
class TInitLayerRecordController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInitLayerRecordController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Слои.СтандартнаяИнициализацияЗаписи";
  void Perform(const Ref<IParamValues>& params) override;
};

//! After a fixed line that was never stored is changed, it becomes an inserted record with an
//! "ID" from G_Shared and is initialised as a new record.
class TLayerFixedLineLayerAfterPostController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerFixedLineLayerAfterPostController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! A fixed-line layer refuses every insertion ("ВставкаРазрешена" false).
class TLayerFixedLineCanInsertController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerFixedLineCanInsertController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! A fixed-line layer deletes only stored lines ("УдалениеРазрешено": the record has an "ID").
class TLayerFixedLineCanDeleteController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerFixedLineCanDeleteController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

//! Before a record of a hierarchy is deleted, its children (rows whose reference field holds
//! the record's key) are asked about and cleared (mode 0), deleted (1) or cleared silently (2).
//! Keys compare as typed values; rows the view hides count too, deleted ones do not.
class TLayerCascadeDeleteRecords : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerCascadeDeleteRecords, TBaseObject)
  TLayerCascadeDeleteRecords(std::string keyField, int mode, std::string refField,
                             std::string codeField)
      : keyField_(std::move(keyField)),
        codeField_(std::move(codeField)),
        refField_(std::move(refField)),
        mode_(mode) {}
  //! Needs "НаборДанных" (the layer's data set on the record about to be deleted).
  void Perform(const Ref<IParamValues>& params) override;

 private:
  //! The records naming `parent` by its key, in layout order.
  std::vector<TRecordBuffer> Children(TStaticSet& data, TRecordBuffer parent) const;

  std::string keyField_, codeField_, refField_;
  int mode_;
  //! The records whose deletion this controller is handling, outermost first (for this call).
  std::vector<TRecordBuffer> deleting_;
};
