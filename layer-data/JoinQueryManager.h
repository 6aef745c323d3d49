// Joins for dotted condition fields: a layer's restriction may name fields through other layers
// (Org.Region.Name: the field Name of the reference book behind Region of the reference book
// behind Org). Every step of such a path becomes one left join, made once per path prefix, and
// the operand is rebound to the alias and column of the last joined table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "layer-model/LayerDescription.h"
#include "platform/events/DocCondition.h"

//! A path step that leads to no layer, or a field a layer lacks.
class EJoinBuildError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EJoinBuildError)
};

//! One equality of a join: a field of the starting layer (or a constant) and a field of the
//! joined layer.
struct TJoinLink {
  std::string HostField;    //!< field name in the starting layer (unused for a constant)
  std::string JoinedField;  //!< field name in the joined layer
  std::optional<std::string> Value = std::nullopt;  //!< a constant the joined field equals
};

//! The layer one step of a path reaches, and how its rows are matched.
struct TJoinTarget {
  //! The joined layer's description (nil: the field leads to no layer).
  Ref<ILayerDescription> Layer;
  //! The key links of a reference book, or the links of a detail.
  std::vector<TJoinLink> Links;
  //! The rows of the joined layer the join may reach, as a condition over its own (undotted)
  //! fields, its values bound: a row outside it joins as absent. Nil: every row.
  Ref<IDocCondition> Restriction = nullptr;
};

//! What the join builder asks of the layers manager: where a field of a layer leads.
class IJoinLayerResolver : public virtual IInterface {
 public:
  //! The layer reached through a field of a layer (a detail or a reference book).
  virtual TJoinTarget ResolveJoin(const Ref<ILayerDescription>& layer,
                                  const std::string& fieldName) = 0;
};

//! Builds the joins of a layer's select for the dotted field operands of a condition.
class TJoinQueryManager {
 public:
  //! A builder over a resolver, rendering for a server kind.
  explicit TJoinQueryManager(Ref<IJoinLayerResolver> resolver, TSQLServerKind server = skInterBase)
      : resolver_(std::move(resolver)), server_(server) {}

  //! Appends one join per new path prefix to Joins and rebinds every dotted field operand of
  //! the condition in place. Answers false, as its callers expect.
  bool BuildJoins(const Ref<ILayerDescription>& layer, const Ref<IDocCondition>& condition,
                  TSQLCondition& joins);
  //! The alias of a path prefix key.
  static std::string AliasOf(const std::string& key);

 private:
  struct TBuilder {
    Ref<ILayerDescription> JoinedLayer;
  };
  void ProcessPath(const Ref<ILayerDescription>& layer, const Ref<IConditionOperand>& operand,
                   const std::string& path, const std::string& prefix, TSQLCondition& joins);
  //! The join of one step (text and values).
  TSQLCondition CreateJoin(const Ref<ILayerDescription>& layer, const std::string& fieldName,
                           const TJoinTarget& target, const std::string& parentAlias,
                           const std::string& alias);

  Ref<IJoinLayerResolver> resolver_;
  TSQLServerKind server_;
  std::map<std::string, TBuilder> builders_;  // key: path prefix as written
};

namespace Ulayerdata {
//! The decimal text of a stable hash of a text, "-" written as "_".
std::string AliasCode(const std::string& text);
//! The column of a layer field (its DBName); raises the join error when the layer lacks it.
std::string FieldColumn(const Ref<ILayerDescription>& layer, const std::string& fieldName);
//! Binds every undotted field operand of a condition to the layer's table "ld" and its column;
//! a name that is no field of the layer stays a column of that table when it is a plain
//! identifier, and raises otherwise.
void BindConditionToLayer(const Ref<ILayerDescription>& layer, const Ref<IDocCondition>& condition);
}  // namespace Ulayerdata
