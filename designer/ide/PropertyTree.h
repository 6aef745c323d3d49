// The properties of any object as a tree: one record per node (name, type, value, error,
// repeated), node texts by type, the object path of a node, and a builder that adds one node
// per step so that a window can build a large object graph from its event loop and stop it.
// Values are held as counted references: an object the tree shows lives as long as the tree.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

namespace Upropertytree {

inline constexpr const char* kRootName = "Корневой объект";
inline constexpr const char* kEventsName = "Точки подключения";
inline constexpr const char* kValueError = " - ошибка при получении значения!";
inline constexpr const char* kObjectError = " - ошибка при получении объекта!";
inline constexpr const char* kPropsError = " - ошибка при извлечении свойств!";
//! A node text is cut to this many characters.
inline constexpr size_t kTextLimit = 255;

//! One node of the tree.
struct TPropertyRecord {
  std::string Name;
  int Type = 0;
  Variant Value;
  bool Error = false;
  bool Repeated = false;
  //! The object's properties are not read yet; expanding the node reads them.
  bool Expandable = false;
  std::string Text;
  int Parent = -1;
  std::vector<int> Children;
};

//! The value part of a node text ("" when the type shows none); raises when the value cannot be
//! read as its type.
std::string ValuePart(int type, const Variant& value);
//! The text of a node: name + " {" + type name + "}" + value part, or the reading error; cut to
//! 255 characters. `error` is set when the value could not be read.
std::string NodeText(const std::string& name, int type, const Variant& value, bool& error);

//! What the tree shows.
struct TPropertyOptions {
  bool Events = false;      //!< "точки подключения" (cbConn)
  bool Properties = true;   //!< "свойства": simple types (cbProps)
  bool Hierarchy = true;    //!< "объекты": descending into objects (cbHier)
};

//! The tree of one object, built in steps.
class TPropertyTree {
 public:
  //! Starts the tree of `object` (nil: an empty tree): the root "Корневой объект" and, as steps,
  //! its events and properties.
  void Reset(const Ref<IInterface>& object, const TPropertyOptions& options);
  //! Adds the next node; answers whether more remain.
  bool Step();
  //! Runs every step.
  void BuildAll();
  //! Whether steps remain.
  bool Building() const { return !queue_.empty(); }
  //! Stops the build where it stands (the nodes added stay).
  void Stop() { queue_.clear(); }
  //! Queues the events and properties of an expandable node (nothing while a build runs or for
  //! a node already read); answers whether it did.
  bool Expand(int index);

  const std::vector<TPropertyRecord>& Records() const { return records_; }
  //! The object path of a node ("Объект" for the root).
  std::string FullName(int index) const;
  //! The first node showing the same object as a repeated node (-1 when none).
  int FirstOccurrence(int index) const;

 private:
  struct TWork {
    int Record;
    std::vector<TPropertyRecord> Pending;
    size_t Next = 0;
    bool Listed = false;
  };
  //! The children of a record's object: its events node and its properties (or a collection's
  //! items), not yet added.
  std::vector<TPropertyRecord> ChildrenOf(int index);
  //! Adds a child record, reading its object; answers its index.
  int AddChild(int parent, TPropertyRecord record);
  bool SeenBefore(const Ref<IInterface>& object, int except) const;

  std::vector<TPropertyRecord> records_;
  std::deque<TWork> queue_;
  TPropertyOptions options_;
};

}  // namespace Upropertytree
