/*
 * Rewrites dotted field names of a condition as left joins and points each operand at the alias
 * and column it ends on. BuildJoins gathers the field operands, ProcessPath walks one path a dot
 * at a time, and CreateJoin renders the join of a single step. The steps already joined are kept
 * in builders_ for the life of the manager, so a later path through the same prefix reuses its
 * alias and adds no text. Undotted names are left alone here; BindConditionToLayer binds those to
 * the layer's own table.
 */
#include "layer-data/JoinQueryManager.h"

#include <cstdint>

#include "layer-model/DescriptionSeams.h"
#include "platform/core/Fnv.h"
#include "platform/core/Text.h"
#include "platform/sql/SqlScript.h"

namespace Ulayerdata {

std::string AliasCode(const std::string& text) {
  // FNV-1a over the bytes, read as a signed 32-bit number: stable across runs and platforms.
  const uint32_t hash = TFnv1a32().AddBytes(text).Value();
  // A minus sign cannot stand in a plain alias: a hash read as -15 gives "_15", and the alias
  // "ld_15".
  std::string code = std::to_string(static_cast<int32_t>(hash));
  if (!code.empty() && code[0] == '-') code[0] = '_';
  return code;
}

std::string FieldColumn(const Ref<ILayerDescription>& layer, const std::string& fieldName) {
  Ref<ILayerFieldsDescription> fields = layer->GetFieldsDescription();
  // Find also places the description on the field, and the DBName and IsBlobField calls below read
  // from that position.
  if (!fields->Find(fieldName))
    throw EJoinBuildError(
        {}, "Построение джойна: не могу найти поле " + fieldName + " в слое" + layer->Alias());
  const std::string column = Text::Trim(fields->DBName());
  // An operand stands for one column, so a field stored over several, such as "N1,N2", cannot be
  // compared here, nor can a blob field.
  if (column.find(',') != std::string::npos || fields->IsBlobField())
    throw EJoinBuildError({}, "Построение джойна: поле " + fieldName + " слоя " + layer->Alias() +
                                  " не хранится в одной колонке таблицы");
  return Usqlscript::CheckIdentifier(column);
}

void BindConditionToLayer(const Ref<ILayerDescription>& layer,
                          const Ref<IDocCondition>& condition) {
  Uconditions::WalkOperands(condition, [&](const Ref<IConditionOperand>& op) {
    // An operand that already has an alias keeps it, so binding a condition after its joins were
    // built does not undo them.
    if (op->Get_Kind() != okField || !op->Get_TableAlias().empty()) return;
    const std::string name = op->Get_FieldName();
    if (name.find('.') != std::string::npos) return;
    // A name that is no field of the description is a column of the layer's table itself: the
    // state, date and deletion restrictions name columns (DocStateRef, AcceptDate, IsDeleted...)
    // that every layer-data table has whether or not a description lists them. Only a plain
    // identifier may stand there; anything else is reported as a missing field.
    if (!layer->GetFieldsDescription()->Find(name) && Usqlscript::IsValidIdentifier(name))
      op->Set_ColumnName(name);
    else
      op->Set_ColumnName(FieldColumn(layer, name));
    op->Set_TableAlias("ld");
  });
}

}  // namespace Ulayerdata

std::string TJoinQueryManager::AliasOf(const std::string& key) {
  return "ld" + Ulayerdata::AliasCode(key);
}

bool TJoinQueryManager::BuildJoins(const Ref<ILayerDescription>& layer,
                                   const Ref<IDocCondition>& condition, TSQLCondition& joins) {
  std::vector<Ref<IConditionOperand>> operands;
  Uconditions::WalkOperands(condition, [&](const Ref<IConditionOperand>& op) {
    if (op->Get_Kind() == okField) operands.push_back(op);
  });
  for (const Ref<IConditionOperand>& op : operands)
    ProcessPath(layer, op, op->Get_FieldName(), {}, joins);
  return false;
}

// For "Org.Region.Name" the first call handles the key "Org" with the rest "Region.Name". The
// second gets the prefix "Org.", handles the key "Org.Region", and binds the operand to the column
// of Name under that key's alias.
void TJoinQueryManager::ProcessPath(const Ref<ILayerDescription>& layer,
                                    const Ref<IConditionOperand>& operand, const std::string& path,
                                    const std::string& prefix, TSQLCondition& joins) {
  const size_t dot = path.find('.');
  if (dot == std::string::npos) return;
  const std::string head = path.substr(0, dot);
  const std::string rest = path.substr(dot + 1);
  const std::string key = prefix + head;
  auto it = builders_.find(key);
  if (it == builders_.end()) {
    TJoinTarget target = resolver_->ResolveJoin(layer, head);
    if (!target.Layer)
      throw EJoinBuildError({}, "Построение джойна: поле " + head + " слоя " + layer->Alias() +
                                    " не ведёт к другому слою");
    // Dropping the closing dot of the prefix gives the key of the step before ("Org." becomes
    // "Org"), and so the very alias that step was joined under.
    const std::string parentAlias =
        prefix.empty() ? "ld" : AliasOf(prefix.substr(0, prefix.size() - 1));
    TSQLCondition join = CreateJoin(layer, head, target, parentAlias, AliasOf(key));
    // Text and values are appended together and in step order: the values match their markers by
    // position, and a join may name only aliases joined before it.
    joins.Text += join.Text + "\r\n";
    joins.Params.insert(joins.Params.end(), join.Params.begin(), join.Params.end());
    it = builders_.emplace(key, TBuilder{target.Layer}).first;
  }
  if (rest.find('.') == std::string::npos) {
    operand->Set_ColumnName(Ulayerdata::FieldColumn(it->second.JoinedLayer, rest));
    operand->Set_TableAlias(AliasOf(key));
    return;
  }
  ProcessPath(it->second.JoinedLayer, operand, rest, key + ".", joins);
}

TSQLCondition TJoinQueryManager::CreateJoin(const Ref<ILayerDescription>& layer,
                                            const std::string& fieldName, const TJoinTarget& target,
                                            const std::string& parentAlias,
                                            const std::string& alias) {
  // The step's own field must exist; a detail field needs no column of its own.
  if (!layer->GetFieldsDescription()->Find(fieldName))
    throw EJoinBuildError(
        {}, "Построение джойна: не могу найти поле " + fieldName + " в слое" + layer->Alias());
  auto column = [](const std::string& tableAlias, const std::string& name) {
    Ref<TConditionOperand> op = TConditionOperand::Field(name);
    op->Set_ColumnName(name);
    op->Set_TableAlias(tableAlias);
    return Ref<IConditionOperand>(op);
  };
  Ref<IDocCondition> condition;
  // Both sides are put in groups, so an "or" inside a restriction cannot mix with the "and" that
  // ties the parts together.
  auto add = [&condition](const Ref<IDocCondition>& part) {
    condition =
        !condition
            ? part
            : Ref<IDocCondition>(TDocCondition::Create(
                  coAnd, {TConditionOperand::Group(condition), TConditionOperand::Group(part)}));
  };
  for (const TJoinLink& link : target.Links)
    add(TDocCondition::Create(
        coEqual, {link.Value ? Ref<IConditionOperand>(TConditionOperand::Value(*link.Value))
                             : column(parentAlias, Ulayerdata::FieldColumn(layer, link.HostField)),
                  column(alias, Ulayerdata::FieldColumn(target.Layer, link.JoinedField))}));
  // Such a table is matched by LayerRef as well, so that only the rows of the joined layer take
  // part.
  if (Ulayeritf::IsTableOfLayerDataClass(target.Layer->TableName()))
    add(TDocCondition::Create(
        coEqual, {column(alias, "LayerRef"), TConditionOperand::Value(target.Layer->ID())}));
  if (target.Restriction) {
    // Rows the join may not reach join as absent: their fields read null.
    Uconditions::WalkOperands(target.Restriction, [&](const Ref<IConditionOperand>& op) {
      if (op->Get_Kind() != okField) return;
      op->Set_ColumnName(Ulayerdata::FieldColumn(target.Layer, op->Get_FieldName()));
      op->Set_TableAlias(alias);
    });
    add(target.Restriction);
  }
  // With no links, layer match or restriction the join would have an empty condition, so the step
  // is refused.
  if (!condition)
    throw EJoinBuildError({}, "Построение джойна: для поля " + fieldName + " слоя " +
                                  layer->Alias() + " не заданы поля связи");
  TSQLCondition rendered = condition->GetSQL(server_);
  rendered.Text = "Left join " + Usqlscript::CheckIdentifier(target.Layer->TableName()) + " " +
                  alias + " on (" + rendered.Text + ")";
  return rendered;
}
