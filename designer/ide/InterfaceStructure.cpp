/*
 * Flattens a live interface into tree rows and later answers questions about them by row number.
 * Build empties the state and walks depth first from the roots, each row being appended before the
 * rows under it, which refer to it by ParentID. Every row has a record with the same ID and a weak
 * reference to a live object, and the counters grow along the way. The free functions only make
 * texts. After Build, the lookups search by ID, and ToggleEvent alone changes the rows, together
 * with the live event and the count of switched-off events.
 */
#include "designer/ide/InterfaceStructure.h"

#include <algorithm>

#include "controllers/StdControllerCaller.h"
#include "layer-forms/UserInterfaces.h"
#include "platform/core/BaseObject.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/ControllerConnection.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/ObjectStructure.h"
#include "platform/events/ViewInterfaces.h"
#include "workflow/LockInterfaces.h"
#include "workflow/StateInterfaces.h"

namespace Uinterfacestructure {

namespace {

//! Nested containers deeper than this are not followed (a cycle of containers ends there).
constexpr int kMaxDepth = 32;

//! The text of an object: its structure text, else its internal name.
std::string ObjectText(const Ref<IInterface>& object) {
  if (Ref<IObjectStructure> s = Supports<IObjectStructure>(object)) return s->GetStructureText();
  if (Ref<IObject> o = Supports<IObject>(object)) return o->GetInternalObjectName();
  return {};
}

// "?" keeps the line readable for an object that does not offer IObject.
std::string TypeName(const Ref<IInterface>& object) {
  if (Ref<IObject> o = Supports<IObject>(object)) return o->GetClass()->ClassName();
  return "?";
}

// A view's own name goes before the internal name. The result becomes the row's Name, and when it
// is empty Hint reports the name as not defined.
std::string ObjectName(const Ref<IInterface>& object) {
  if (Ref<IView> view = Supports<IView>(object)) return view->GetName();
  if (Ref<IObject> o = Supports<IObject>(object)) return o->GetInternalObjectName();
  return {};
}

//! Whether the property records of an object list `name`.
bool HasProperty(const Ref<IObjectPropsAccessor>& props, const std::string& name) {
  // Without an accessor there are no records, so the answer is false and callers may pass an empty
  // reference.
  Ref<IList> records = props ? props->GetPropNames() : nullptr;
  for (int i = 0; records && i < records->Size(); ++i)
    if (Ref<IParamValues> record = Supports<IParamValues>(records->Get(i)))
      if (Text::SameText(record->Get_AsString(Ucorecollection::accPropParams[0]), name))
        return true;
  return false;
}

//! The caption of an object (its property "Caption"), or empty.
std::string CaptionOf(const Ref<IInterface>& object) {
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(object);
  // The property must be listed before it is read, so GetValue is not asked for a caption the
  // object does not have.
  if (!props || !HasProperty(props, "Caption")) return {};
  try {
    const Variant value = props->GetValue("Caption");
    // An interface, cleared or null value counts as no caption; AsString is reached only for a
    // plain value.
    return value.IsInterface() || value.IsClear() || value.IsNull() ? std::string()
                                                                    : value.AsString();
  } catch (const std::exception&) {
    // A getter that raises costs only the caption, and the walk over the other objects goes on.
    return {};
  }
}

//! The name and the text of a connected controller.
void ControllerTexts(const Ref<IController>& listener, std::string& name, std::string& value) {
  // The name is sought first in the connection definition, then in the controller itself. When
  // both are empty, name stays empty and only value gets a text, so the row can be shown but
  // ControllerNameOf refuses it.
  name.clear();
  Ref<IControllerConnectionDef> def;
  Ref<IController> inner = listener;
  if (Ref<IStdControllerCaller> caller = Supports<IStdControllerCaller>(listener)) {
    def = caller->GetConnectionDef();
    // A caller stands in front of the real controller. If it answers none, inner stays the
    // listener, so there is still something to describe.
    if (Ref<IController> c = caller->GetController()) inner = c;
  }
  if (def) name = def->Get_ControllerName();
  if (name.empty())
    if (Ref<IObject> o = Supports<IObject>(inner)) name = o->GetInternalObjectName();
  if (!name.empty()) {
    value = name;
    return;
  }
  // A definition is described in preference to the controller. If the definition does not offer
  // IObject, the type name of the controller is used.
  Ref<IObject> text = def ? Supports<IObject>(def) : Supports<IObject>(inner);
  value = text ? text->ToString() : TypeName(inner);
}

}  // namespace

// The object text decides the first letter of the word. Empty text with type "TfEdit" and 2 points
// gives "Компонент типа: TfEdit  . Задействованных точек подключения: 2"; with text "Имя" the line
// starts "Имя  компонент типа: TfEdit".
std::string ComponentLine(const std::string& text, const std::string& typeName, int points) {
  return Text::Format("%s%sомпонент типа: %s  . Задействованных точек подключения: %d",
                      {text, text.empty() ? "К" : "  к", typeName, points});
}

// The three known texts are padded to 16 characters, so what AddLockSchema appends starts at the
// same position in each entry. Keep the width when changing a text.
std::string LockModeText(int mode) {
  switch (mode) {
    case 1: return "Блокировать:    ";
    case 2: return "Разблокировать: ";
    case 3: return "Не влиять:      ";
    default: return "unknow         ";
  }
}

// Each text is 10 characters wide, for the same alignment after the mode text.
std::string OperationText(int operation) {
  switch (operation) {
    case 1: return "Вставка   ";
    case 2: return "Удаление  ";
    case 3: return "Все       ";
    case 4: return "Изменение ";
    default: return "unknow    ";
  }
}

// Numbers start at 1 after Build resets the counter. Callers keep the returned number rather than
// a reference, because each push_back may move the rows.
int TInterfaceStructure::Add(int parent, std::string value, std::string name, int kind,
                             const Ref<IInterface>& object, int locked) {
  const int id = ++counter_;
  rows_.push_back({id, parent, std::move(value), std::move(name), kind, locked});
  // The row and its record must be added together with one number: Row searches the first list,
  // ObjectOf the second.
  records_.push_back({id, WeakRef<IInterface>(object), kind});
  return id;
}

// The pointer leads into rows_ and is valid only until the next Build.
const TStructureRow* TInterfaceStructure::Row(int id) const {
  for (const TStructureRow& row : rows_)
    if (row.ID == id) return &row;
  return nullptr;
}

// Numbers restart with each Build, so a number kept from an earlier one may now mean another row.
// Without roots the result is the single heading row, which is not counted as an object.
void TInterfaceStructure::Build(const Ref<IList>& roots) {
  rows_.clear();
  records_.clear();
  counter_ = objects_ = points_ = lockedPoints_ = controllers_ = 0;
  const int root = Add(-1, kRootText, "", nkRoot, nullptr);
  for (int i = 0; roots && i < roots->Size(); ++i) AddObject(roots->Get(i), root, true, 0);
}

// Answers how many events were added under the node. For two events with 3 and 0 listeners it adds
// five rows, raises points_ by 2 and controllers_ by 3, and answers 2.
int TInterfaceStructure::AddPoints(const Ref<IInterface>& object, int node) {
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(object);
  Ref<IStringKeyMap> table = points ? points->Get_ConnectionPoints() : nullptr;
  int count = 0;
  for (int i = 0; table && i < table->Size(); ++i) {
    Ref<IControllerDelegate> delegate = Supports<IControllerDelegate>(table->ValueAt(i));
    // Table entries that are not delegates get no row and are left out of the count.
    if (!delegate) continue;
    const std::string event = table->KeyAt(i);
    const int listeners = delegate->Get_ListenerCount();
    const bool off = delegate->Get_Disabled();
    // The record refers to the owner of the event, not to the delegate; ToggleEvent finds the
    // delegate again by the event name, so Name must stay the exact table key.
    const int point = Add(
        node,
        Text::Format("Точка подключения: %s. Подключено контроллеров: %d ", {event, listeners}),
        event, nkConnectionPoint, object, off ? 1 : 0);
    ++count;
    ++points_;
    if (off) ++lockedPoints_;
    for (int l = 0; l < listeners; ++l) {
      Ref<IController> listener = delegate->Get_Listener(l);
      std::string name, value;
      ControllerTexts(listener, name, value);
      Add(point, value, name, nkController, listener);
      ++controllers_;
    }
  }
  return count;
}

int TInterfaceStructure::AddComponent(const Ref<IInterface>& object, int parent, int kind,
                                      const std::string& value, int locked) {
  // The node has to exist before its points, which need its number as parent, while the component
  // line needs their count. Hence the row is made first and its text filled in afterwards.
  const int node = Add(parent, value, ObjectName(object), kind, object, locked);
  const int points = AddPoints(object, node);
  // Actions and transitions keep the text passed in; for components and layers the passed text is
  // replaced.
  if (kind == nkComponent || kind == nkLayer) {
    // The component line is written last, over the row made first.
    const std::string caption = CaptionOf(object);
    std::string text = ObjectText(object);
    // A caption of blanks only is ignored. Caption "Сохранить" with object text "btnSave" gives
    // "\"Сохранить\" btnSave".
    if (!Text::Trim(caption).empty()) text = "\"" + caption + "\" " + text;
    // The row is looked up again by number, since AddPoints has grown rows_ and an earlier
    // reference could dangle.
    for (TStructureRow& row : rows_)
      if (row.ID == node) row.Value = ComponentLine(text, TypeName(object), points);
  }
  return node;
}

// The kinds are tested in a fixed order: lock schema, workflow, layer, plain component; the first
// match decides the node. There is no list of visited objects, so one reached by two paths is
// shown and counted twice.
void TInterfaceStructure::AddObject(const Ref<IInterface>& object, int parent, bool underRoot,
                                    int depth) {
  // Lock schemas show though they have no events of their own.
  if ((!Supports<IEventedObject>(object) && !Supports<ILockSchema>(object)) || depth > kMaxDepth)
    return;
  // Only objects that come through here are counted; locks, states, actions and transitions get
  // rows without raising this number.
  ++objects_;
  // A lock schema ends here: its own events and children are not followed.
  if (Supports<ILockSchema>(object)) {
    const int node = Add(parent, ObjectText(object), ObjectName(object), nkLockSchema, object);
    AddLockSchema(object, node);
    return;
  }
  if (Ref<IStateWorkflow> workflow = Supports<IStateWorkflow>(object)) {
    const int node = Add(parent, workflow->GetName(), workflow->GetName(), nkWorkflow, object);
    AddPoints(object, node);
    AddWorkflow(object, node);
    AddChildren(object, node, underRoot, depth);
    return;
  }
  const bool layer = static_cast<bool>(Supports<ILayer>(object));
  const int made = AddComponent(object, parent, layer ? nkLayer : nkComponent, "", 0);
  if (Ref<ILayer> l = Supports<ILayer>(object)) {
    std::vector<std::string> details;
    try {
      // If the names cannot be read the layer is shown without details, and its children are still
      // added.
      details = Text::CommaTextSplit(l->GetDetailNames(0));
    } catch (const std::exception&) {
    }
    for (const std::string& name : details) {
      Ref<ILayer> detail;
      try {
        detail = l->GetDetail(name, TDetailAccess::Held);
      } catch (const std::exception&) {
        // One detail that raises is skipped and the remaining ones are still tried.
        continue;
      }
      // A layer that names itself as its detail would otherwise repeat down to kMaxDepth.
      if (detail && detail.get() != l.get())
        AddObject(Ref<IInterface>(detail), made, false, depth + 1);
    }
  }
  AddChildren(object, made, underRoot, depth);
}

// Each group heading is added only when its list has entries, so a lock without fields, actions or
// handlers is a plain leaf.
void TInterfaceStructure::AddLockSchema(const Ref<IInterface>& object, int node) {
  Ref<ILockSchema> schema = Supports<ILockSchema>(object);
  for (int i = 0; schema && i < schema->GetCount(); ++i) {
    Ref<ILockInfo> lock = schema->GetLock(i);
    if (!lock) continue;
    const int lockNode = Add(node, lock->GetName(), lock->GetName(), nkLock, lock);
    if (lock->GetFieldInfoCount() > 0) {
      const int group = Add(lockNode, "Блокируемые поля", "", nkGroup, lock);
      for (int f = 0; f < lock->GetFieldInfoCount(); ++f)
        if (Ref<ILockFieldInfo> field = lock->GetFieldInfo(f))
          Add(group, LockModeText(field->GetLockAction()) + field->GetFieldName(),
              field->GetFieldName(), nkLockEntry, field);
    }
    // The entry text joins mode, operation and lock name: mode 1 with operation 4 gives
    // "Блокировать:    Изменение " followed by the name.
    if (lock->GetActionInfoCount() > 0) {
      const int group = Add(lockNode, "Блокируемые действия", "", nkGroup, lock);
      for (int a = 0; a < lock->GetActionInfoCount(); ++a)
        if (Ref<IActionInfo> action = lock->GetActionInfo(a))
          Add(group,
              LockModeText(action->GetLockAction()) + OperationText(action->GetLayerAction()) +
                  lock->GetName(),
              action->GetPath(), nkLockEntry, action);
    }
    // The handlers belong to the lock's controller, so the group and its events refer to that
    // controller and not to the lock.
    Ref<IInterface> controller = lock->GetController();
    Ref<IConnectionPoints> points = Supports<IConnectionPoints>(controller);
    Ref<IStringKeyMap> table = points ? points->Get_ConnectionPoints() : nullptr;
    if (table && table->Size() > 0) {
      const int group = Add(lockNode, "Подключенные обработчики", "", nkGroup, controller);
      AddPoints(controller, group);
    }
  }
}

// The caller has already checked that the object is a workflow. The headings state the size of the
// lists; entries of another type are counted there but get no row. A transition found both under
// an action and in the common list gets a row in each.
void TInterfaceStructure::AddWorkflow(const Ref<IInterface>& object, int node) {
  Ref<IStateWorkflow> workflow = Supports<IStateWorkflow>(object);
  Ref<IList> states = workflow->GetStates();
  Ref<IList> actions = workflow->GetActions();
  Ref<IList> jumps = workflow->GetJumps();
  // A missing list counts as zero, which also keeps the loops below from touching it.
  auto count = [](const Ref<IList>& list) { return list ? list->Size() : 0; };
  auto jumpText = [](const Ref<IJump>& jump) {
    // Either state may be missing and then leaves empty quotes: Переход из "Черновик" в "".
    Ref<IState> from = jump->GetStartState(), to = jump->GetFinalState();
    return jump->GetName() + " - Переход из \"" + (from ? from->GetName() : "") + "\" в \"" +
           (to ? to->GetName() : "") + "\"";
  };
  auto addJump = [&](const Ref<IJump>& jump, int parent) {
    bool available = true;
    try {
      available = jump->IsAvailable();
    } catch (const std::exception&) {
      // A transition whose check raises is shown as unavailable instead of ending the walk.
      available = false;
    }
    // The value 2 is kept for transitions and does not enter lockedPoints_; Hint tells the two
    // cases apart by it.
    AddComponent(Ref<IInterface>(jump), parent, nkTransition, jumpText(jump), available ? 0 : 2);
  };
  const int stateHeader = Add(
      node, "Состояния: " + std::to_string(count(states)) + " возможных", "", nkWorkflow, object);
  for (int i = 0; i < count(states); ++i)
    if (Ref<IState> state = Supports<IState>(states->Get(i)))
      Add(stateHeader, state->GetName(), state->GetName(), nkWorkflow, state);
  const int actionHeader = Add(
      node, "Действия: " + std::to_string(count(actions)) + " возможных", "", nkWorkflow, object);
  for (int i = 0; i < count(actions); ++i) {
    Ref<IAction> action = Supports<IAction>(actions->Get(i));
    if (!action) continue;
    const int made =
        AddComponent(Ref<IInterface>(action), actionHeader, nkAction, action->GetName(), 0);
    Ref<IList> own = action->GetJumps();
    const int header = Add(made, "Всего переходов в действии: " + std::to_string(count(own)), "",
                           nkAction, action);
    for (int j = 0; j < count(own); ++j)
      if (Ref<IJump> jump = Supports<IJump>(own->Get(j))) addJump(jump, header);
  }
  const int jumpHeader = Add(
      node, "Переходы: " + std::to_string(count(jumps)) + " возможных", "", nkWorkflow, object);
  for (int i = 0; i < count(jumps); ++i)
    if (Ref<IJump> jump = Supports<IJump>(jumps->Get(i))) addJump(jump, jumpHeader);
}

// Children come from one source only: the ChildViews property of a view, or else the members of a
// container. The first is followed for root objects too; underRoot holds back only the second.
void TInterfaceStructure::AddChildren(const Ref<IInterface>& object, int node, bool underRoot,
                                      int depth) {
  // The members are gathered before the descent, so no list is being read while AddObject calls
  // back into here.
  std::vector<Ref<IInterface>> children;
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(object);
  if (Supports<IView>(object) && HasProperty(props, "ChildViews")) {
    try {
      const Variant value = props->GetValue("ChildViews");
      if (Ref<IList> list = value.IsInterface() ? Supports<IList>(value.AsInterface()) : nullptr)
        for (int i = 0; i < list->Size(); ++i) children.push_back(list->Get(i));
    } catch (const std::exception&) {
    }
  } else if (!underRoot) {
    // The members of a nested container (the root list's own members are the roots).
    Ref<IList> list;
    // An object offering both interfaces is read through IUserInterfaceObjects only.
    if (Ref<IUserInterfaceObjects> ui = Supports<IUserInterfaceObjects>(object))
      list = ui->GetObjects();
    else if (Ref<IInternalObjectsContainer> c = Supports<IInternalObjectsContainer>(object))
      list = c->GetInternalObjects();
    for (int i = 0; list && i < list->Size(); ++i) children.push_back(list->Get(i));
  }
  // Both sides are compared through IObject, because pointers to different interfaces of one
  // object need not be equal. An object listed among its own children is thus skipped.
  for (const Ref<IInterface>& child : children)
    if (child && Supports<IObject>(child).get() != Supports<IObject>(object).get())
      AddObject(child, node, false, depth + 1);
}

// The texts are made from the counters at each call, so fetch them again after ToggleEvent, which
// changes the number of switched-off events.
std::vector<std::string> TInterfaceStructure::StatusTexts() const {
  return {Text::Format("Объектов: %d", {objects_}),
          Text::Format("Точек подключения: %d. Из них %d заблокированно", {points_, lockedPoints_}),
          Text::Format("Контроллеров: %d", {controllers_})};
}

// An unknown number and a freed object both answer nil.
Ref<IInterface> TInterfaceStructure::ObjectOf(int id) const {
  for (const TRecord& record : records_)
    if (record.ID == id) return record.Object.Lock();
  return nullptr;
}

bool TInterfaceStructure::ToggleEvent(int id) {
  auto row = std::find_if(rows_.begin(), rows_.end(), [id](const auto& r) { return r.ID == id; });
  // An unknown number raises the same error as a row of another kind.
  if (row == rows_.end() || row->Kind != nkConnectionPoint) throw EBaseException(kOnlyEvents);
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(ObjectOf(id));
  Ref<IObject> object = Supports<IObject>(points);
  // An object may still be referenced after it was finalized; it is treated as gone, and its
  // delegate is not asked for. Objects not derived from TBaseObject skip this test.
  auto* base = dynamic_cast<TBaseObject*>(object.get());
  Ref<IControllerDelegate> delegate =
      points && !(base && base->Finalized()) ? points->Get_Delegate(row->Name) : nullptr;
  if (!delegate) throw EBaseException(kEventLockError);
  // The new state is the opposite of the live delegate's, not of the row's. For an event that is
  // on, off becomes true, the row gets Locked 1 and the count rises by one.
  const bool off = !delegate->Get_Disabled();
  delegate->Set_Disabled(off);
  row->Locked = off ? 1 : 0;
  lockedPoints_ += off ? 1 : -1;
  return off;
}

// An unknown number is refused like a row of another kind. A controller row has an empty name when
// ControllerTexts found only a descriptive text.
std::string TInterfaceStructure::ControllerNameOf(int id) const {
  const TStructureRow* row = Row(id);
  if (!row || row->Kind != nkController) throw EBaseException(kNotAController);
  if (row->Name.empty()) throw EBaseException(kNoControllerName);
  return row->Name;
}

// The order matters: a lock state is reported before a missing name. Headings have no name, so
// they answer "Имя объекта не определено".
std::string TInterfaceStructure::Hint(int id) const {
  const TStructureRow* row = Row(id);
  if (!row) return {};
  if (row->Kind == nkConnectionPoint && row->Locked == 1) return "Точка подключения заблокирована";
  if (row->Locked == 2) return "Переход недоступен";
  if (row->Name.empty()) return "Имя объекта не определено";
  return {};
}

}  // namespace Uinterfacestructure
