/*
 * Turns the formulas of a layer's fields into an ordered list of operations. Build compiles the
 * formulas, loads the source layers they name, creates the result fields and then assigns levels
 * and merges operations. The order of the steps matters: result fields are described from the
 * loaded sources, and levels come from the dependencies gathered while compiling. Those
 * dependencies live in the member dependencies_, which one step fills and the last drains, so a
 * solver can run only one build at a time.
 */
#include "layer-runtime/solver/LayerSolver.h"

#include <algorithm>
#include <map>
#include <set>

#include "layer-model/FormulaCompiler.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/Parsers.h"
#include "platform/events/LayerInterfaces.h"

namespace {

bool Same(const std::string& a, const std::string& b) {
  return Datatext::CompareFolded(a, b) == 0;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement is not itself replaced again.
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

Ref<ILayerFieldsDescription> FieldsOf(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> d = layer ? layer->GetDescription() : nullptr;
  if (!d) throw EBaseException("TLayerSolver: у слоя нет описания");
  return d->GetFieldsDescription();
}

//! A formula the solver compiles: not empty and no reference link ("@...").
bool IsCompiledFormula(const std::string& formula) {
  return !formula.empty() && formula.front() != '@';
}

}  // namespace

// Builds from the prototype with no concrete layer, so macros are not substituted and formulas
// containing "<!--" are only flagged as layer specific and left out.
std::unique_ptr<TLayerSolveInfo> TLayerSolver::BuildSolveInfo(int layerID) {
  return Build(manager_.GetPrototype(Variant(layerID)), nullptr);
}

// The layer serves both as the base and as the source of macro values, so layer-specific formulas
// are compiled as well.
std::unique_ptr<TLayerSolveInfo> TLayerSolver::BuildSolveInfo(const Ref<ILayer>& layer) {
  return Build(layer, layer);
}

std::unique_ptr<TLayerSolveInfo> TLayerSolver::Build(const Ref<ILayer>& base,
                                                     const Ref<ILayer>& layer) {
  auto info = std::make_unique<TLayerSolveInfo>(base);
  dependencies_.clear();
  try {
    BuildOperations(*info, layer);
    CollectSourceLayers(*info);
    BuildResultFields(*info);
    OrderOperations(*info);
  } catch (...) {
    dependencies_.clear();  // a failed build leaves nothing behind
    throw;
  }
  return info;
}

void TLayerSolver::CompileExpression(const Ref<IInterface>&, std::string& result,
                                     TLayerSolveOperations& operations, const std::string& formula,
                                     const std::string& fieldName) {
  TFormulaCompilation c = CompileFormula(formula, fieldName);  // raises before appending
  result = c.Result;
  for (const auto& op : c.Operations) operations.AppendOperation(op);
}

// An explicit aggregate wins; fields of role 2 or 3 without one are summed.
std::string TLayerSolver::GetFieldAggregate(ILayerFieldsDescription& fields) {
  std::string agg = fields.AggregateFunc();
  if (agg.empty() && (fields.FieldRole() == 2 || fields.FieldRole() == 3)) agg = "sum";
  return agg;
}

// Gives "Total=sum(Amount)" with the aggregate "sum" and "Total=Amount" without one.
std::string TLayerSolver::BuildFieldsMapping(const std::string& aggregate,
                                             const std::string& fieldName,
                                             const std::string& sourceFieldName) {
  return aggregate.empty() ? fieldName + "=" + sourceFieldName
                           : fieldName + "=" + aggregate + "(" + sourceFieldName + ")";
}

// Moves the description's cursor and leaves it on the first match or at the end, so a caller in
// the middle of a walk must save its place.
bool TLayerSolver::HasCompiledFormulas(ILayerFieldsDescription& fields) {
  for (fields.First(); !fields.Eof(); fields.Next())
    if (IsCompiledFormula(fields.Formula())) return true;
  return false;
}

void TLayerSolver::BuildOperations(TLayerSolveInfo& info, const Ref<ILayer>& layer) {
  // On the workplace server no operations are added; the remaining build steps then yield just the
  // layer's own fields.
  if (Uprojectutils::IsWorkplaceServer()) return;
  Ref<ILayerFieldsDescription> fields = FieldsOf(info.Layer);
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const std::string formula = fields->Formula();
    if (!IsCompiledFormula(formula)) continue;
    const std::string name = fields->FieldName();
    if (formula.find("<!--") != std::string::npos) {
      info.LayerSpecific = true;
      if (!layer) continue;
    }
    std::string text = formula;
    if (layer && formula.find('<') != std::string::npos) layer->SubstituteMacros(formula, text);
    std::string result;
    const size_t before = info.Operations.RecordCount();
    TFormulaCompilation c = CompileFormula(text, name);
    result = c.Result;
    // Rows are edited in a copy and written back only if the formula added some.
    std::vector<TFormulaOperation> rows = info.Operations.Rows();
    const std::string aggregate = GetFieldAggregate(*fields);
    for (auto& op : c.Operations) {
      if (op.OperationType == 1) {
        op.Position = fields->FieldPosition();
        // The mapping is built while the source name is still encoded, so it keeps codes such as
        // "&comma&"; only SourceFieldName is decoded afterwards.
        op.FieldsMapping = BuildFieldsMapping(aggregate, op.FieldName, op.SourceFieldName);
        op.SourceFieldName = DecodeSolverEntities(op.SourceFieldName);
      }
      rows.push_back(op);
    }
    if (!result.empty()) {
      AddExpressionDependencies(name, result);
      // A formula may already have produced an operation that fills the field itself. Otherwise
      // one is added that evaluates the remaining expression, with no source layer and with keys
      // "*", which AddKeyDependencies passes over.
      bool exists = std::any_of(rows.begin(), rows.end(), [&](const TFormulaOperation& r) {
        return r.OperationType == 1 && Same(r.FieldName, name);
      });
      if (!exists) {
        TFormulaOperation op;
        op.OperationType = 1;
        op.FieldName = name;
        op.SourceFieldName = DecodeSolverEntities(result);
        op.Keys = "*";
        op.InsertFlag = 1;
        op.FieldsMapping =
            DecodeSolverEntities(BuildFieldsMapping(aggregate, name, op.SourceFieldName));
        op.Position = fields->FieldPosition();
        rows.push_back(op);
      }
    }
    if (rows.size() != before) info.Operations.SetRows(rows);
    const int type = fields->FieldType();
    if (type == 2 || type == 4) {
      std::string mask = fields->Mask();
      // Type 4 falls back to two decimals, while type 2 without a mask gets no entry.
      if (mask.empty() && type == 4) mask = "0.00";
      if (!mask.empty()) info.NumberMasks.emplace_back(name, mask);
    }
  }
  // Kind 3 operations carry an expression up to here and are reduced to the fields it reads.
  std::vector<TFormulaOperation> rows = info.Operations.Rows();
  for (auto& r : rows)
    if (r.OperationType == 3) r.SourceFieldName = FormulaToFieldList(r.SourceFieldName);
  info.Operations.SetRows(rows);
  // Reads the stored operations, so it has to follow SetRows.
  AddKeyDependencies(info);
}

// Records that the foreign field waits for the primary one. Pairs are unique regardless of case
// and type, so the type of the first entry is kept.
void TLayerSolver::AddDependency(const std::string& foreign, const std::string& primary, int type) {
  for (const auto& [f, p, t] : dependencies_)
    if (Same(f, foreign) && Same(p, primary)) return;
  dependencies_.emplace_back(foreign, primary, type);
}

// For Total with the expression "Price*Qty", Total waits for both Price and Qty.
void TLayerSolver::AddExpressionDependencies(const std::string& fieldName,
                                             const std::string& expression) {
  for (const auto& id : Parsers::ExpressionIdentifiers(expression)) AddDependency(fieldName, id, 1);
}

void TLayerSolver::AddKeyDependencies(TLayerSolveInfo& info) {
  // One group per source, key list and insert flag: the fields its operations fill.
  std::vector<std::pair<TFormulaOperation, std::vector<std::string>>> groups;
  for (const auto& r : info.Operations.Rows()) {
    if (r.OperationType != 1 || r.Keys == "*" || r.Keys.empty()) continue;
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) {
      return x.first.SourceLayerName == r.SourceLayerName && x.first.Keys == r.Keys &&
             x.first.InsertFlag == r.InsertFlag;
    });
    if (g == groups.end()) {
      groups.push_back({r, {}});
      g = groups.end() - 1;
    }
    g->second.push_back(r.FieldName);
  }
  for (auto& [op, fields] : groups) {
    std::vector<std::string> keys;
    // The part before "=" is the key's name on this layer's side: "DocID=ID,Year" gives DocID and
    // Year.
    for (const auto& item : Text::CommaTextSplit(op.Keys))
      keys.push_back(item.substr(0, item.find('=')));
    if (op.InsertFlag) {
      // A key that is also a filled field would wait for itself, and OrderOperations would report
      // that as a cycle.
      std::erase_if(fields, [&](const std::string& f) {
        return std::any_of(keys.begin(), keys.end(),
                           [&](const std::string& k) { return Same(k, f); });
      });
      // For inserting operations the keys wait for the filled fields; for the others, below, the
      // filled fields wait for the keys they are matched by.
      for (const auto& k : keys)
        for (const auto& f : fields)
          if (!f.empty()) AddDependency(k, f, 2);
    } else {
      for (const auto& f : fields)
        for (const auto& k : keys)
          if (!k.empty()) AddDependency(f, k, 0);
    }
  }
}

void TLayerSolver::CollectSourceLayers(TLayerSolveInfo& info) {
  for (const auto& r : info.Operations.Rows()) {
    if ((r.OperationType != 1 && r.OperationType != 3) || r.SourceLayerName.empty()) continue;
    // A source is loaded once per name, so its parameters come from the keys of the first
    // operation that names it.
    if (info.FindLayer(r.SourceLayerName)) continue;
    info.AddSourceLayer(manager_.GetPrototype(Variant(r.SourceLayerName)), r.SourceLayerName);
    info.AddLayerParams(r.SourceLayerName, r.Keys);
  }
  info.Operations.First();
}

void TLayerSolver::BuildResultFields(TLayerSolveInfo& info) {
  // The layer's own fields, then one per fetched field the layer does not have, described as
  // the source's field it reads.
  Ref<ILayerFieldsDescription> own = FieldsOf(info.Layer);
  std::vector<TLayerFieldSettings> fields;
  for (own->First(); !own->Eof(); own->Next()) fields.push_back(CurrentFieldSettings(*own));
  for (const auto& r : info.Operations.Rows()) {
    if (r.OperationType != 1 || r.SourceLayerName.empty() || r.FieldName.empty()) continue;
    // The list also holds the fields added by this loop, so a field fetched by several operations
    // is created once.
    if (std::any_of(fields.begin(), fields.end(),
                    [&](const TLayerFieldSettings& f) { return Same(f.FieldName, r.FieldName); }))
      continue;
    Ref<ILayerFieldsDescription> source = FieldsOf(info.FindLayer(r.SourceLayerName));
    // The call also places the source's cursor on the field whose properties are copied next.
    source->FindByName(r.SourceFieldName);  // raises when the source has no such field
    TLayerFieldSettings added;
    added.FieldName = r.FieldName;
    added.DisplayLabel = source->DisplayLabel();
    added.FieldType = source->FieldType();
    added.FieldSize = source->FieldSize();
    added.Mask = source->Mask();
    added.ClsName = source->ClsName();
    added.EnumRef = source->EnumRef();
    added.AggregateFunc = source->AggregateFunc();
    added.Width = source->Width();
    added.FieldRole = 2;
    fields.push_back(std::move(added));
    info.HasResultFields = true;
  }
  for (auto& f : fields) {
    // Changes the copied settings, so the layer's own description keeps its flag.
    f.Required = 0;
    TField* field = LayerFieldTypes()
                        .GetFieldType(f.FieldType)
                        .CreateFieldFromDescription(info.ResultFields, f);
    if (field) field->SetRequired(false);
  }
}

// Peels the dependencies off in rounds. With Total waiting for Sum and Sum for Price, round 0
// gives Price level 0, round 1 gives Sum level 1, and Total, which nothing waits for, gets the
// final level 2 after the loop.
void TLayerSolver::OrderOperations(TLayerSolveInfo& info) {
  std::vector<TFormulaOperation> rows = info.Operations.Rows();
  int level = 0;
  while (!dependencies_.empty()) {
    const size_t count = dependencies_.size();
    // Each round tests against a snapshot. Reading the list while erase_if is shifting it would be
    // unreliable, and a pair removed early could let a dependent field into the same level.
    const auto work = dependencies_;
    auto isForeign = [&](const std::string& field) {
      return std::any_of(work.begin(), work.end(),
                         [&](const auto& d) { return Same(std::get<0>(d), field); });
    };
    std::erase_if(dependencies_, [&](const auto& d) {
      const std::string& primary = std::get<1>(d);
      if (isForeign(primary)) return false;
      for (auto& r : rows)
        if ((r.OperationType == 1 || r.OperationType == 2) && Same(r.FieldName, primary))
          r.GroupLevel = level;
      return true;
    });
    ++level;
    // A round that removes nothing can never make progress, which means that the remaining fields
    // form or lead into a cycle.
    if (dependencies_.size() == count) {
      // Every field left waits for another: walk from one to what it reads until a field
      // repeats; that one lies on a cycle.
      std::string field = std::get<0>(dependencies_.back());
      std::vector<std::string> seen;
      while (
          std::none_of(seen.begin(), seen.end(), [&](const auto& s) { return Same(s, field); })) {
        seen.push_back(field);
        // In a stalled round each remaining primary is itself waiting, so there is a next field to
        // step to and the walk must come back to one already seen.
        for (const auto& [f, p, t] : dependencies_)
          if (Same(f, field) && isForeign(p)) {
            field = p;
            break;
          }
      }
      dependencies_.clear();
      throw EBaseException("Цикл при вычислении выражений для поля " + field);
    }
  }
  for (auto& r : rows)
    if (!r.GroupLevel) {
      // Kind 1 without a level is not needed by another field and runs at the final level. Kind 3
      // is placed by position: with a final level of 2, position -1 gives level -1, 0 gives 0 and
      // 3 gives 5.
      if (r.OperationType == 1)
        r.GroupLevel = level;
      else if (r.OperationType == 3)
        r.GroupLevel = r.Position <= 0 ? r.Position : level + r.Position;
    }
  // A divisor check belongs to the level of the field it guards (its divisor is filled at a
  // lower one).
  for (auto& r : rows)
    if (r.OperationType == 2 && !r.GroupLevel)
      for (const auto& f : rows)
        if (f.OperationType == 1 && f.GroupLevel && Same(f.FieldName, r.FieldName))
          r.GroupLevel = f.GroupLevel;
  // Operations sharing kind, level, checked field, source, keys, insert flag and operands
  // become one that merges all their fields.
  std::vector<TFormulaOperation> grouped;
  for (const auto& r : rows) {
    auto g = std::find_if(grouped.begin(), grouped.end(), [&](const TFormulaOperation& x) {
      return x.OperationType == r.OperationType && x.GroupLevel == r.GroupLevel &&
             x.CheckZeroFieldName == r.CheckZeroFieldName &&
             x.SourceLayerName == r.SourceLayerName && x.Keys == r.Keys &&
             x.InsertFlag == r.InsertFlag && x.Operand1 == r.Operand1 && x.Operand2 == r.Operand2 &&
             x.Operand3 == r.Operand3;
    });
    if (g == grouped.end()) {
      grouped.push_back(r);
      // Each mapping ends in a semicolon, so merging is plain appending: "A=X;" and "B=Y;" become
      // "A=X;B=Y;", while the field names become "A,B".
      grouped.back().FieldsMapping += ";";
      continue;
    }
    g->Position = std::min(g->Position, r.Position);
    g->FieldsMapping += r.FieldsMapping + ";";
    g->FieldName += "," + r.FieldName;
    g->SourceFieldName += "," + r.SourceFieldName;
  }
  // Ordered by level, then kind, a divisor check first in its level so that it runs before the
  // division; an operation without a level (a positional code) sorts after every level, as
  // empty values sort last in the operations' index.
  auto rank = [](int type) { return type == 2 ? 0 : type; };
  // The stable sort keeps operations of equal level and kind in the order in which the formulas
  // produced them.
  std::stable_sort(grouped.begin(), grouped.end(), [&](const auto& a, const auto& b) {
    if (a.GroupLevel.has_value() != b.GroupLevel.has_value()) return a.GroupLevel.has_value();
    return std::make_pair(a.GroupLevel.value_or(0), rank(a.OperationType)) <
           std::make_pair(b.GroupLevel.value_or(0), rank(b.OperationType));
  });
  info.Operations.SetRows(grouped);
}

// Macros are substituted before decoding; the other way round, a "<" decoded from "&lt&" could be
// taken for the start of a macro.
std::string TLayerSolver::SubstituteAndDecode(const Ref<ILayer>& layer, const std::string& text) {
  std::string out = text;
  if (layer && out.find('<') != std::string::npos) layer->SubstituteMacros(text, out);
  return DecodeSolverEntities(out);
}

// Codes close with a second ampersand rather than a semicolon: "Price&gt&0" becomes "Price>0".
// Text without an ampersand is returned unchanged.
std::string TLayerSolver::DecodeSolverEntities(const std::string& text) {
  if (text.find('&') == std::string::npos) return text;
  std::string s = text;
  s = ReplaceAll(s, "&gt&", ">");
  s = ReplaceAll(s, "&lt&", "<");
  s = ReplaceAll(s, "&comma&", ",");
  s = ReplaceAll(s, "&qt&", "\"");
  s = ReplaceAll(s, "&br&", "\r\n");
  return s;
}

// Appends to the list the names not yet in it, ignoring case, in order of appearance.
// "round(Price*Qty,2)+Price" adds Price and Qty: the function name is dropped at the bracket, and
// a digit cannot start a name.
void TLayerSolver::ListFormulaIdentifiers(const std::string& text, std::vector<std::string>& list) {
  std::string word;
  char quote = 0;
  auto flush = [&] {
    if (!word.empty() &&
        std::none_of(list.begin(), list.end(), [&](const auto& s) { return Same(s, word); }))
      list.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    // The unsigned type is needed because a negative char is not a valid argument to isalpha and
    // would fail the test for bytes from 0x80 up.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Quoted text is skipped up to the same quote character, so the other kind of quote may appear
    // inside it.
    if (quote) {
      if (c == static_cast<unsigned char>(quote)) quote = 0;
      continue;
    }
    // Letters: Latin, and every letter beyond ASCII (Cyrillic with Ё/ё) as UTF-8 bytes.
    if (std::isalpha(c) || c >= 0x80 || c == '.' || c == '\\' || c == '_' ||
        (std::isdigit(c) && !word.empty())) {
      word += static_cast<char>(c);
    } else if (c == '\'' || c == '"') {
      word.clear();
      quote = static_cast<char>(c);
    } else if (c == '(') {
      word.clear();  // a function name
    } else {
      flush();
    }
  }
  // A name that ends the text has no separator after it to store it.
  flush();
}

std::string TLayerSolver::FormulaToFieldList(const std::string& text) {
  // Text without operators or brackets is taken as a finished field list and returned as it is;
  // "Price*Qty" becomes "Price,Qty".
  if (text.find_first_of("%&*+-/:?^|()") == std::string::npos) return text;
  std::vector<std::string> list;
  ListFormulaIdentifiers(text, list);
  return DecodeSolverEntities(Text::CommaTextJoin(list));
}
