// The system layers of data versions on a test database: assembly types, assemblies, versions,
// versions in assemblies, subordinate assemblies, the transition descriptions with their
// classifier groups and their field pairs, the layer descriptions and the version locks.
#pragma once

#include <string>
#include <vector>

#include "platform/sql/testing/MetadataBuilder.h"

class TQueryManager;

namespace Uversionlayers {

//! The IDs of the declared layers.
struct TVersionLayers {
  int Types = 0, Assemblies = 0, Versions = 0, Entries = 0, Tree = 0, Transitions = 0;
  int Groups = 0, Content = 0;
  int Descriptions = 0, Locks = 0;
};

//! The alias of the classifier groups of a transition (the detail "ГруппыКлассификаторов" of a
//! transition description, linked by "ИДПерехода").
inline constexpr const char* kGroupsAlias = "Платформа.Версионность.Формирование.Группы";
//! The alias of the field pairs of a group (the detail "Состав" of a group, linked by
//! "ИДГруппы").
inline constexpr const char* kContentAlias = "Платформа.Версионность.Формирование.Состав";

//! Declares the layers once per program (later calls answer the same IDs); a layer the database
//! holds already (as the demo metadata holds the layer descriptions) is kept as it is. The
//! versions are kept per budget, as the budget restriction of the versions layer expects.
const TVersionLayers& DeclareVersionLayers(TMetadataBuilder& builder, TQueryManager& database);

//! The aliases whose entity lists cache the layers of versions and transitions.
const std::vector<std::string>& VersionAliases();

//! Writes rows of the declared layers.
class TVersionRows {
 public:
  TVersionRows(TMetadataBuilder& builder, const TVersionLayers& ids)
      : builder_(builder), ids_(ids) {}
  void Type(int code, const std::string& name);
  //! Code type × 1000 + number; an empty context is stored as null.
  void Assembly(int type, int number, const std::string& note = "",
                const std::string& context = "");
  //! Named "Версия <number>"; assembly -1 is stored as null.
  void Version(const std::string& alias, int number, bool current = false, int assembly = -1);
  void Entry(int assembly, const std::string& alias, int number);
  void Sub(int parent, int child);
  void Lock(const Variant& alias, const Variant& version, const Variant& assembly, int lock);

 private:
  TMetadataBuilder& builder_;
  TVersionLayers ids_;
};

}  // namespace Uversionlayers
