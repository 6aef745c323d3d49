// The layer solver: compiles the field formulas of a computed layer into an ordered table of
// merges (its solve info), keeps those infos, and calculates a computed layer from its sources
// by running the operations over the work data of the layer's solve context. The layers manager
// creates and owns it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "layer-model/FormulaCompiler.h"
#include "layer-model/LayerSolveInfo.h"
#include "layer-runtime/manager/LayersManagerPart.h"

class ILayer;
class ILayerSolveContext;
class IInterfaceMap;
class IVariables;
class TLayersManager;
class ILayerFieldsDescription;

class TLayerSolver : public ILayerSolverPart {
 public:
  //! A solver of a manager (the manager owns it and outlives it).
  explicit TLayerSolver(TLayersManager& manager) : manager_(manager) {}

  //! Built on the prototype of the layer, without layer-specific formulas.
  std::unique_ptr<TLayerSolveInfo> BuildSolveInfo(int layerID);
  //! Built on the layer object itself.
  std::unique_ptr<TLayerSolveInfo> BuildSolveInfo(const Ref<ILayer>& layer);

  //! Compiles one formula: Result gets the expression (or the constant); the operations the
  //! formula yields are appended to Operations. No script executor is needed.
  static void CompileExpression(const Ref<IInterface>& project, std::string& result,
                                TLayerSolveOperations& operations, const std::string& formula,
                                const std::string& fieldName);

  void BuildOperations(TLayerSolveInfo& info, const Ref<ILayer>& layer) override;
  //! Whether BuildOperations would compile a formula of the fields: one that is not empty and
  //! no reference link ("@..."). Without one the cursor ends where BuildOperations leaves it.
  static bool HasCompiledFormulas(ILayerFieldsDescription& fields);
  bool HasFormulasToCompile(ILayerFieldsDescription& fields) override {
    return HasCompiledFormulas(fields);
  }
  void AddExpressionDependencies(const std::string& fieldName, const std::string& expression);
  void AddKeyDependencies(TLayerSolveInfo& info);
  void CollectSourceLayers(TLayerSolveInfo& info);
  //! Lays out Info.ResultFields: the layer's fields and, for every fetch into a field the layer
  //! lacks, a field described as the source field it reads (role 2; HasResultFields set).
  void BuildResultFields(TLayerSolveInfo& info);
  void OrderOperations(TLayerSolveInfo& info);

  //! Each of the entity words &gt& &lt& &comma& &qt& &br& replaced, in that order.
  static std::string DecodeSolverEntities(const std::string& text);
  //! The layer's macros substituted (when the text holds "<"), then the entities decoded.
  static std::string SubstituteAndDecode(const Ref<ILayer>& layer, const std::string& text);
  //! Every word of a formula outside quotes, function names left out, without repeats (case
  //! ignored).
  static void ListFormulaIdentifiers(const std::string& text, std::vector<std::string>& list);
  static std::string FormulaToFieldList(const std::string& text);
  //! The aggregate of the current field of a fields description ("sum" for roles 2 and 3
  //! without one).
  static std::string GetFieldAggregate(ILayerFieldsDescription& fields);
  static std::string BuildFieldsMapping(const std::string& aggregate, const std::string& fieldName,
                                        const std::string& sourceFieldName);

  // ---- The cache of solve infos (LayerSolverRun.cpp) ------------------------------------------
  //! The cached info of a layer identifier, or nil.
  std::shared_ptr<TLayerSolveInfo> FindSolveInfo(int layerID);
  //! Caches an info unless one of its layer's identifier is cached.
  void AddSolveInfo(std::shared_ptr<TLayerSolveInfo> info);
  //! The cached info of an identifier, built on the prototype first when missing.
  std::shared_ptr<TLayerSolveInfo> GetSolveInfoByID(int layerID);
  //! The cached info of the layer's description identifier, built on the layer when missing.
  std::shared_ptr<TLayerSolveInfo> GetSolveInfo(const Ref<ILayer>& layer);
  //! The cached info, or for layer-specific formulas the info the layer owns (built again, with
  //! the customizer's calculated fields, when it has none or `rebuild`).
  std::shared_ptr<TLayerSolveInfo> GetLayerSolveInfo(const Ref<ILayer>& layer, bool rebuild);
  //! Drops the cached info of an identifier (nothing when there is none).
  void RemoveSolveInfo(int layerID);
  //! Drops every cached info.
  void RemoveAllSolveInfos();
  //! RemoveAllSolveInfos, with the manager's caches.
  void Clear() override { RemoveAllSolveInfos(); }
  //! RemoveSolveInfo of a layer whose prototype was replaced.
  void ForgetLayer(int layerID) override { RemoveSolveInfo(layerID); }

  // ---- The calculation run (LayerSolverRun.cpp) -----------------------------------------------
  //! The comma lists of needed fields, per source name (upper-cased).
  using TNeededFields = std::map<std::string, std::vector<std::string>>;

  //! Calculates a computed layer into its data from its sources, through the solve context the
  //! caller gave the layer. Sources in `sourceLayers` are used as they are; others are created,
  //! opened with the passed parameters and calculated first; the control source, when the
  //! operations name it, is used as it is and sets `controlSourceUsed`. A layer calculated again
  //! while its own calculation is under way (with no needed fields, or with needed fields the
  //! running one needs) raises "Рекурсия при вычислении слоя <alias>". On failure the layer's
  //! rows and their statuses stay as they were.
  void CalculateLayer(const Ref<ILayer>& layer, const Ref<ILayer>& controlSource,
                      const Ref<IInterfaceMap>& sourceLayers, bool& controlSourceUsed);
  //! The index of the last operation needed for the comma list `required`: an appending merge
  //! from a source, or one that fills a required field; -1 when none is.
  static int LastNeededOperation(const std::vector<TFormulaOperation>& operations,
                                 const std::string& required);
  //! The fields each source must supply to the operations up to index `last`.
  static void GatherSourceFields(const Ref<ILayer>& layer,
                                 const std::vector<TFormulaOperation>& operations, int last,
                                 TNeededFields& needed);
  //! The parameters a source is opened with: the handlers of "ПередачаПараметров" fill them from
  //! the calculated layer's context by the map (comma text).
  Ref<IVariables> PassSourceParams(const Ref<ILayer>& layer, const std::string& map,
                                   const Ref<ILayer>& source);
  //! The layer that serves as source `alias`: a replacement answered by
  //! "ПолучениеИсточникаДляВычисления", the header's rows when the source is the layer's
  //! header, else `source` itself, opened and calculated first when its data is not open yet
  //! (`usedBySource` then tells whether that calculation used the control source).
  Ref<ILayer> OpenSource(const Ref<ILayer>& layer, const std::string& alias,
                         const Ref<IVariables>& vars, const std::string& neededFields,
                         const Ref<ILayer>& source, const Ref<ILayer>& controlSource,
                         const Ref<IInterfaceMap>& sourceLayers, bool& usedBySource);
  //! Sets every field of role 3 to 0 in every row of `data`, keeping the rows.
  static void ResetCalculatedFields(const Ref<ILayer>& layer, TStaticSet& data);

  //! Enters a layer's calculation (raises the recursion message, see CalculateLayer).
  void PushStack(const Ref<ILayer>& layer, const std::string& required);
  //! Leaves the calculation of that layer object (nothing when it is not under way).
  void PopStack(const Ref<ILayer>& layer);
  //! One line per calculation under way: the alias, then " [fields]" when it has needed fields.
  std::string GetStackText() const;
  //! Number of calculations under way.
  int StackDepth() const { return static_cast<int>(stack_.size()); }

  //! Writes "<Слойница>: " + the indentation + the text to the process log.
  static void SolverLog(const std::string& text);
  //! Four more blanks of indentation.
  static void SolverLogIndent();
  //! Four blanks fewer (never below three characters).
  static void SolverLogOutdent();

  //! Runs the layer's calculation scripts of one pass (names with "+" in the second pass);
  //! false when the layer names none.
  bool RunLayerScripts(const Ref<ILayer>& layer, const Ref<ILayer>& controlSource, bool secondPass,
                       const Ref<IInterfaceMap>& sourceLayers);
  //! Runs the script `scriptName` of the settings folder `path` (below the system root) with the
  //! one argument `vars`; with a layer, "LayerData" is its data adapter. Raises "Сервер АБЛ не
  //! доступен" without a script executor.
  void RunLayerScript(const Ref<ILayer>& layer, const Ref<IVariables>& vars,
                      const std::string& path, const std::string& scriptName);

  // ---- Calculation operations (LayerSolverOperations.cpp) -------------------------------------
  //! Runs the operations up to index `last` over the context's work data, then the work data
  //! becomes the layer's data (LayerRef set). The layer's rows are replaced only after every
  //! operation succeeded.
  void ExecOperations(const Ref<ILayer>& layer, TLayerSolveInfo& info, ILayerSolveContext& context,
                      int last);
  //! Recomputes one operation (by identifier; 0: the current one) on `data`: the current record
  //! only, or every row. `operations` nil: the layer's cached ones. Nothing without a solve
  //! context.
  void ExecOperations(const Ref<ILayer>& layer, TStaticSet& data, bool currentRecordOnly,
                      int operationID, TLayerSolveOperations* operations) override;
  //! Rows without ID get -1, -2, … (unique within the context) when the layer cannot be edited;
  //! every row then counts as unchanged (accepted locally, nothing is written).
  static void AssignTemporaryIDs(const Ref<ILayer>& layer, TStaticSet& data,
                                 ILayerSolveContext& context);
  //! Rounds the masked number fields of every row to the decimals of their masks.
  static void RoundByMasks(const TLayerSolveInfo& info, TStaticSet& data);
  //! Replaces each "Вычислить(name)" by the layer's context value of name, "$Layer."+name or
  //! "$SummaryLayer."+name (else by name), once each; a call without "(" or ")" raises
  //! "Не корректное выражение".
  static std::string ExpandCalculateCalls(const Ref<ILayer>& layer, const std::string& text);
  //! "UpdateGroupIndex=UpdateGroupIndex," + keys when intermediate results are kept and both
  //! sets have that field; otherwise keys.
  static std::string AddUpdateGroupKey(const Ref<ILayer>& layer, const std::string& keys,
                                       TStaticSet& source, TStaticSet& target);
  //! Raises "TLayerSolver.ExecOperations: деление на ноль в поле <field>" at the first row whose
  //! checked field is empty or 0.
  static void CheckZeroDivisor(TStaticSet& work, const TFormulaOperation& operation);
  //! Has the controller "Платформа.ГенерироватьПозиционныйКод" fill the positional codes of the
  //! work data set, handed over as the object itself.
  static void GeneratePositionalCode(const Ref<ILayer>& layer, const Ref<TStaticSet>& work,
                                     const TFormulaOperation& operation);
  //! Records which source rows produced which calculated rows (control runs).
  static void RecordControlResults(ILayerSolveContext& context, const Ref<ILayer>& source,
                                   TStaticSet& data, const std::string& sourceName,
                                   const std::string& keys);

  //! The dependency rows (ForeignField, PrimaryField, DependenceType) of the build running.
  const std::vector<std::tuple<std::string, std::string, int>>& Dependencies() const {
    return dependencies_;
  }

 private:
  std::unique_ptr<TLayerSolveInfo> Build(const Ref<ILayer>& base, const Ref<ILayer>& layer);
  void AddDependency(const std::string& foreign, const std::string& primary, int type);

  //! One merge operation over the work data (or `target` in the one-record form). A regrouping
  //! that cannot set its values where the rows lie copies them out to `scratch` (nil: a set of
  //! the target's fields made for it).
  void ExecMergeOperation(const Ref<ILayer>& layer, TLayerSolveInfo* info,
                          ILayerSolveContext& context, const TFormulaOperation& operation,
                          TStaticSet& target, TStaticSet* scratch, bool oneRecord);

  struct TStackEntry {
    std::string Alias;
    std::string Fields;
    const void* Object;
  };

  TLayersManager& manager_;
  std::vector<std::tuple<std::string, std::string, int>> dependencies_;
  std::vector<std::shared_ptr<TLayerSolveInfo>> solveInfos_;
  std::vector<TStackEntry> stack_;
  bool stackAppended_ = false;
};
