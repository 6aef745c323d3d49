/*
 * Turns the widget rows of the controllers' table into registered objects: the table supplies
 * names and numbers, the switch maps a number to a class, and the window editor is registered
 * after them.
 */
#include "law-text/ui/RegisterUiControllers.h"

#include "law-text/ui/DocumentCreation.h"
#include "law-text/ui/EditorWindow.h"
#include "law-text/ui/StructureTree.h"
#include "law-text/ui/TreeDragDrop.h"
#include "platform/core/GlobalVars.h"

namespace Uregisteruicontrollers {

// The numbers must agree with the Number column of ControllerTable; a number without a case gives
// nil, which the caller takes as a row to skip.
Ref<IController> CreateUiController(int number) {
  switch (number) {
    case 1:
      return MakeRef<TDocTreeViewCreateElements>();
    case 3:
      return MakeRef<TSelectTreeItem>();
    case 4:
      return MakeRef<TTreeEditingCheck>();
    case 5:
      return MakeRef<TTreeDblClickForEditCaption>();
    case 6:
      return MakeRef<TTreeItemDrawSetCaption>();
    case 7:
      return MakeRef<TTreeItemEditedSetCaption>();
    case 8:
      return MakeRef<TDeleteTextNodeFromLayer>();
    case 9:
      return MakeRef<TDocTreeViewUpdate>();
    case 10:
      return MakeRef<TTreeViewExpand>();
    case 11:
      return MakeRef<TTreeViewUnExpand>();
    case 12:
      return MakeRef<TCreateWordDocument>();
    case 32:
      return MakeRef<TOnDragOverEv>();
    case 33:
      return MakeRef<TOnDragDropEv>();
    case 34:
      return MakeRef<TSetTreePosition>();
    default:
      return nullptr;  // not built yet
  }
}

void RegisterUiControllers() {
  Ref<IClassRegistrator> registrator =
      Uglobalvars::ChildFactory(Ucontrollersitf::ControllersFactoryName)->Registrator();
  // Each name gets one shared instance, so a controller should take its input from the parameters
  // of the call and keep no state between calls.
  for (const Uregistercontrollers::TControllerRow& row : Uregistercontrollers::ControllerTable())
    if (row.Module == Uregistercontrollers::TModule::Ui)
      if (Ref<IController> controller = CreateUiController(row.Number))
        registrator->RegisterInstance(row.Name, controller);
  Ulawtexteditor::RegisterEditor();
}

}  // namespace Uregisteruicontrollers
