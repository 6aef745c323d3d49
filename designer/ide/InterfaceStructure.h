// The structure of a live user interface as tree rows: its objects, their named events with the
// controllers connected, lock schemas with their field and action locks, document workflows
// with their states, actions and transitions. The rows name the objects behind them through weak
// references: an interface freed while its structure is shown leaves nothing dangling, and
// switching an event off then says that its object is gone.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Collections.h"
#include "platform/core/Interface.h"

namespace Uinterfacestructure {

//! Node kinds ("ТипОбъекта").
enum TNodeKind : int {
  nkRoot = -1,
  nkController = 1,
  nkConnectionPoint = 2,
  nkLock = 3,
  nkLockEntry = 4,
  nkComponent = 10,
  nkLayer = 11,
  nkLockSchema = 13,
  nkGroup = 14,
  nkWorkflow = 15,
  nkAction = 16,
  nkTransition = 17,
};

//! The texts of the view.
inline constexpr const char* kRootText = "Список объектов интерфейса";
inline constexpr const char* kEventLockError =
    "TfControlsListForm.EventLock : не удалость получить интерфейс IControllerDelegate";
inline constexpr const char* kOnlyEvents = "Блокировать можно только события";
inline constexpr const char* kNoControllerName = "Не задано имя контроллера";
inline constexpr const char* kNotAController = "Выбранное значение не является контроллером";
inline constexpr const char* kLayerAlias = "Платформа.СписокТочекПодключенияДляОбъектовНаИнтерфейсе";

//! One row of the tree (a record of the layer the view shows).
struct TStructureRow {
  int ID = 0;         //!< "ID_"
  int ParentID = -1;  //!< "ParentID"
  std::string Value;  //!< "Значение"
  std::string Name;   //!< "Имя"
  int Kind = 0;       //!< "ТипОбъекта"
  int Locked = 0;     //!< "Заблокировано": 1 an event off, 2 a transition unavailable
};

//! The component line of an object: "%s%sомпонент типа: %s  . Задействованных точек
//! подключения: %d".
std::string ComponentLine(const std::string& text, const std::string& typeName, int points);
//! The mode text of a lock entry (1..3, else "unknow"), blanks included.
std::string LockModeText(int mode);
//! The operation text of an action lock (1..4, else "unknow"), blanks included.
std::string OperationText(int operation);

//! The structure of a list of root objects.
class TInterfaceStructure {
 public:
  //! Builds the rows of `roots` (the objects of an interface, or one object).
  void Build(const Ref<IList>& roots);

  const std::vector<TStructureRow>& Rows() const { return rows_; }
  //! The row of a node number (nil when none).
  const TStructureRow* Row(int id) const;
  int Objects() const { return objects_; }
  int Points() const { return points_; }
  int LockedPoints() const { return lockedPoints_; }
  int Controllers() const { return controllers_; }
  //! "Объектов: %d", "Точек подключения: %d. Из них %d заблокированно", "Контроллеров: %d".
  std::vector<std::string> StatusTexts() const;

  //! Switches the event of a kind-2 node off or on, on the live object: raises kOnlyEvents for
  //! another kind and kEventLockError when the node's object is gone. Answers the new state.
  bool ToggleEvent(int id);
  //! The controller name of a kind-1 node for opening its script: raises kNotAController for
  //! another kind and kNoControllerName for a node without name.
  std::string ControllerNameOf(int id) const;
  //! The hint of a node: "Точка подключения заблокирована", "Переход недоступен", "Имя объекта
  //! не определено", or empty.
  std::string Hint(int id) const;
  //! The object behind a node while it lives (nil once it is gone).
  Ref<IInterface> ObjectOf(int id) const;

 private:
  struct TRecord {
    int ID;
    WeakRef<IInterface> Object;
    int Kind;
  };
  int Add(int parent, std::string value, std::string name, int kind, const Ref<IInterface>& object,
          int locked = 0);
  void AddObject(const Ref<IInterface>& object, int parent, bool underRoot, int depth);
  int AddPoints(const Ref<IInterface>& object, int node);
  void AddLockSchema(const Ref<IInterface>& schema, int node);
  void AddWorkflow(const Ref<IInterface>& workflow, int node);
  //! A component's node with its connection points under it; answers the node.
  int AddComponent(const Ref<IInterface>& object, int parent, int kind, const std::string& value,
                   int locked);
  void AddChildren(const Ref<IInterface>& object, int node, bool underRoot, int depth);

  std::vector<TStructureRow> rows_;
  std::vector<TRecord> records_;
  int counter_ = 0;
  int objects_ = 0;
  int points_ = 0;
  int lockedPoints_ = 0;
  int controllers_ = 0;
};

}  // namespace Uinterfacestructure
