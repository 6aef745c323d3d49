/*
 * Builds the property tree of an object one node at a time and renders the texts and paths of its
 * nodes. Reset adds the root and queues it as work; Step lists the front work's children once
 * through ChildrenOf and hands them to AddChild, which fills in text, errors, repetition and
 * expandability. Objects below the root are not read further until Expand queues them, so cyclic
 * graphs end. Nodes refer to each other by index into records_, which only grows between resets:
 * an index stays valid where a reference may not.
 */
#include "designer/ide/PropertyTree.h"

#include <exception>

#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/EventedObject.h"

namespace Upropertytree {

namespace {

// Both ranges are inclusive and rest on the declared order of the pt constants; a type inserted
// between their ends becomes simple and is hidden when Properties is off.
bool Simple(int type) {
  return (type >= ptFloat && type <= ptBoolean) || (type >= ptCurrency && type <= ptField);
}

//! The identity of an object (the object, not the interface it was handed as).
const void* Identity(const Ref<IInterface>& object) {
  // dynamic_cast to void yields the address of the whole object, so two different interface
  // pointers to one object compare equal. Without IObject the interface pointer itself has to
  // serve.
  if (Ref<IObject> o = Supports<IObject>(object)) return dynamic_cast<const void*>(o.get());
  return object.get();
}

std::string Cut(const std::string& text) {
  return Text::Length(text) > kTextLimit ? Text::Copy(text, 1, kTextLimit) : text;
}

//! The events an object declares, by name.
std::vector<std::string> EventNames(const Ref<IInterface>& object) {
  std::vector<std::string> names;
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(object);
  Ref<IList> list = points ? points->EnumConnectionPoints() : nullptr;
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<IParamValues> record = Supports<IParamValues>(list->Get(i)))
      names.push_back(record->Get_AsString("Name"));
  return names;
}

// Tests map, then list, then declared properties, the order ChildrenOf reads them in. With
// Properties off a node may count as expandable through simple properties that ChildrenOf then
// skips. GetPropNames may raise, which AddChild catches.
bool HasProperties(const Ref<IInterface>& object) {
  if (Ref<IStringKeyMap> map = Supports<IStringKeyMap>(object)) return map->Size() > 0;
  if (Ref<IList> list = Supports<IList>(object)) return list->Size() > 0;
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(object);
  Ref<IList> records = props ? props->GetPropNames() : nullptr;
  return records && records->Size() > 0;
}

}  // namespace

std::string ValuePart(int type, const Variant& value) {
  if (value.IsEmpty()) return ": Unassigned";
  if (value.IsNull()) return ": NULL";
  switch (type) {
    // The zero precision rounds to a whole number: 3.75 shows as 4.
    case ptFloat: return ": " + Text::Format("%0.000f", {Variant(value.AsDouble())});
    case ptInteger: return ": " + std::to_string(value.AsInt64());
    case ptString:
    case ptEvents: return ": " + value.AsString();
    case ptBoolean: return value.AsBoolean() ? ": да" : ": нет";
    case ptObject:
      if (value.IsInterface()) {
        Ref<IObject> object = Supports<IObject>(value.AsInterface());
        return object ? " \"" + object->ToString() + "\"" : std::string();
      }
      // The ordinal test comes before the numeric one, so 7 is reported as an integer and 2.5
      // falls through to the number message.
      if (value.IsOrdinal()) return " ожидался объект, получено целое " + value.AsString();
      if (value.IsNumeric()) return " ожидался объект, получено число " + value.AsString();
      if (value.IsString()) return " ожидался объект, получена строка " + value.AsString();
      return {};
    case ptNativeObject: return value.AsInt64() == 0 ? ": NULL" : std::string();
    case ptField: return ": " + value.AsString();
    default: return {};
  }
}

std::string NodeText(const std::string& name, int type, const Variant& value, bool& error) {
  std::string part;
  error = false;
  try {
    part = ValuePart(type, value);
  } catch (const std::exception&) {
    part = kValueError;
    error = true;
  }
  return Cut(name + " {" + ParamTypeToStr(type) + "}" + part);
}

void TPropertyTree::Reset(const Ref<IInterface>& object, const TPropertyOptions& options) {
  records_.clear();
  queue_.clear();
  options_ = options;
  if (!object) return;
  TPropertyRecord root;
  root.Name = kRootName;
  root.Type = ptObject;
  root.Value = Variant(object);
  bool error = false;
  root.Text = NodeText(root.Name, root.Type, root.Value, error);
  root.Error = error;
  // The root bypasses AddChild: it keeps Parent -1 and is not marked Expandable, since its own
  // work item is queued at once.
  records_.push_back(std::move(root));
  queue_.push_back({0, {}, 0, false});
}

bool TPropertyTree::Expand(int index) {
  if (Building() || index < 0 || static_cast<size_t>(index) >= records_.size()) return false;
  TPropertyRecord& record = records_[static_cast<size_t>(index)];
  if (!record.Expandable) return false;
  // Cleared before queueing, so a second Expand of the same node answers false and its children
  // are not added twice.
  record.Expandable = false;
  queue_.push_back({index, {}, 0, false});
  return true;
}

std::vector<TPropertyRecord> TPropertyTree::ChildrenOf(int index) {
  std::vector<TPropertyRecord> children;
  const TPropertyRecord& record = records_[static_cast<size_t>(index)];
  if (!record.Value.IsInterface()) return children;
  Ref<IInterface> object = record.Value.AsInterface();
  // The root's events come first; other nodes got theirs when they were added.
  if (index == 0 && options_.Events) {
    TPropertyRecord events;
    events.Name = kEventsName;
    events.Type = ptEvents;
    events.Value = Variant(static_cast<int>(EventNames(object).size()));
    children.push_back(std::move(events));
  }
  auto item = [&](std::string name, Ref<IInterface> value) {
    TPropertyRecord child;
    child.Name = std::move(name);
    child.Type = ptObject;
    child.Value = Variant(std::move(value));
    children.push_back(std::move(child));
  };
  if (Ref<IStringKeyMap> map = Supports<IStringKeyMap>(object)) {
    for (int i = 0; i < map->Size(); ++i) item(map->KeyAt(i), map->ValueAt(i));
    return children;
  }
  if (Ref<IList> list = Supports<IList>(object)) {
    for (int i = 0; i < list->Size(); ++i) item(std::to_string(i), list->Get(i));
    return children;
  }
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(object);
  Ref<IList> records;
  try {
    records = props ? props->GetPropNames() : nullptr;
  } catch (const std::exception&) {
    // The failure is shown on the node itself; for the root, an events node already collected is
    // still returned.
    records_[static_cast<size_t>(index)].Text =
        Cut(records_[static_cast<size_t>(index)].Text + kPropsError);
    records_[static_cast<size_t>(index)].Error = true;
    return children;
  }
  for (int i = 0; records && i < records->Size(); ++i) {
    Ref<IParamValues> p = Supports<IParamValues>(records->Get(i));
    if (!p) continue;
    TPropertyRecord child;
    child.Name = p->Get_AsString(Ucorecollection::accPropParams[0]);
    child.Type = p->Get_AsInteger(Ucorecollection::accPropParams[1]);
    // Checked before the value is fetched, so a hidden simple property cannot turn into an error
    // node.
    if (!options_.Properties && Simple(child.Type)) continue;
    try {
      child.Value = p->Get_Value(Ucorecollection::accPropParams[2]);
    } catch (const std::exception&) {
      child.Error = true;
    }
    children.push_back(std::move(child));
  }
  return children;
}

bool TPropertyTree::SeenBefore(const Ref<IInterface>& object, int except) const {
  const void* id = Identity(object);
  for (size_t i = 0; i < records_.size(); ++i)
    if (static_cast<int>(i) != except && records_[i].Value.IsInterface() &&
        Identity(records_[i].Value.AsInterface()) == id)
      return true;
  return false;
}

int TPropertyTree::AddChild(int parent, TPropertyRecord record) {
  record.Parent = parent;
  bool error = record.Error;
  if (error) {
    record.Text = Cut(record.Name + " {" + ParamTypeToStr(record.Type) + "}" + kValueError);
    record.Value = Variant();
  } else {
    record.Text = NodeText(record.Name, record.Type, record.Value, error);
    record.Error = error;
  }
  std::vector<std::string> events;
  const bool objectType =
      record.Type == ptObject || (record.Type >= ptDetail && record.Type <= ptCollection);
  if (!record.Error && objectType && !record.Value.IsClear()) {
    Ref<IInterface> object;
    try {
      // Raised to share the handler below: a value of another kind and a failing AsInterface both
      // end as an error node. Dropping the value keeps that node out of the identity searches.
      if (!record.Value.IsInterface()) throw EBaseException("не объект");
      object = record.Value.AsInterface();
    } catch (const std::exception&) {
      record.Text = Cut(record.Text + kObjectError);
      record.Error = true;
      record.Value = Variant();
    }
    if (object) {
      // Only ptObject nodes are matched against earlier ones; details and collections are added as
      // new even when their object was seen. The record is not stored yet, so there is no index to
      // leave out and -1 is passed.
      if (record.Type == ptObject && SeenBefore(object, -1)) {
        record.Repeated = true;
      } else {
        if (options_.Events && (record.Type == ptObject || record.Type == ptDetail))
          events = EventNames(object);
        if (options_.Hierarchy) {
          try {
            record.Expandable = HasProperties(object);
          } catch (const std::exception&) {
            record.Text = Cut(record.Text + kPropsError);
            record.Error = true;
          }
        }
      }
    }
  }
  // Decided before the record is moved from. The recursive calls below may reallocate records_, so
  // the new node is held by index from here on.
  const bool withEvents = options_.Events && !record.Repeated && !events.empty();
  records_.push_back(std::move(record));
  const int index = static_cast<int>(records_.size()) - 1;
  records_[static_cast<size_t>(parent)].Children.push_back(index);
  if (withEvents) {
    TPropertyRecord node;
    node.Name = kEventsName;
    node.Type = ptEvents;
    node.Value = Variant(static_cast<int>(events.size()));
    const int eventsIndex = AddChild(index, std::move(node));
    for (const std::string& name : events) {
      TPropertyRecord event;
      event.Name = name;
      event.Type = ptString;
      // An empty string, because an unset Variant would show as Unassigned.
      event.Value = Variant(std::string());
      AddChild(eventsIndex, std::move(event));
    }
  }
  return index;
}

// True means this call added a node. After the last one, a further call drains the queue and
// answers false. A step that adds an object may add its events node and event names too.
bool TPropertyTree::Step() {
  while (!queue_.empty()) {
    // The reference stays valid across AddChild, which changes records_ but not queue_.
    TWork& work = queue_.front();
    if (!work.Listed) {
      work.Pending = ChildrenOf(work.Record);
      work.Listed = true;
    }
    if (work.Next < work.Pending.size()) {
      TPropertyRecord record = std::move(work.Pending[work.Next++]);
      const int parent = work.Record;
      if (record.Type == ptEvents && record.Name == kEventsName && parent == 0) {
        // The root's events: the node and one child per event.
        const int node = AddChild(parent, std::move(record));
        for (const std::string& name : EventNames(records_[0].Value.AsInterface())) {
          TPropertyRecord event;
          event.Name = name;
          event.Type = ptString;
          event.Value = Variant(std::string());
          AddChild(node, std::move(event));
        }
      } else {
        AddChild(parent, std::move(record));
      }
      return true;
    }
    queue_.pop_front();
  }
  return false;
}

void TPropertyTree::BuildAll() {
  while (Step()) {
  }
}

// Scans from the root, so a repeated node gets the earliest holder of its object; asked about that
// earliest node, it answers the next one.
int TPropertyTree::FirstOccurrence(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= records_.size()) return -1;
  const Variant& value = records_[static_cast<size_t>(index)].Value;
  if (!value.IsInterface()) return -1;
  const void* id = Identity(value.AsInterface());
  for (size_t i = 0; i < records_.size(); ++i)
    if (static_cast<int>(i) != index && records_[i].Value.IsInterface() &&
        Identity(records_[i].Value.AsInterface()) == id)
      return static_cast<int>(i);
  return -1;
}

// The chain runs from just below the root down to the node. An object "A B" with a collection C
// and its item 1 gives "A B", then .C, then [1, closed at once because the item is no collection:
// "A B".C[1]. Index 0 or one out of range leaves the chain empty and gives the root's name.
std::string TPropertyTree::FullName(int index) const {
  std::vector<int> chain;
  for (int i = index; i > 0 && static_cast<size_t>(i) < records_.size();
       i = records_[static_cast<size_t>(i)].Parent)
    chain.insert(chain.begin(), i);
  std::string path;
  int segments = 0;
  int open = 0;
  bool afterCollection = false;
  for (int i : chain) {
    const TPropertyRecord& r = records_[static_cast<size_t>(i)];
    if (r.Type == ptEvents) break;
    // Skipped without setting afterCollection, so an entry of the root's own collection is written
    // as a plain name, not in brackets.
    if (r.Type == ptCollection && r.Parent == 0) continue;
    if (afterCollection) {
      path += "[" + r.Name;
      ++open;
    } else {
      const bool quote = r.Name.find('.') != std::string::npos ||
                         r.Name.find(' ') != std::string::npos;
      if (!path.empty()) path += ".";
      path += quote ? "\"" + r.Name + "\"" : r.Name;
    }
    ++segments;
    if (r.Type != ptCollection && open > 0) {
      path += std::string(static_cast<size_t>(open), ']');
      open = 0;
    }
    afterCollection = r.Type == ptCollection;
  }
  path += std::string(static_cast<size_t>(open), ']');
  if (segments == 0) return "Объект";
  return segments == 1 ? "Объект." + path : path;
}

}  // namespace Upropertytree
