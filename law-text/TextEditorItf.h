// What a program that does not link the law-text plug-in may ask of the editor of a bill's text:
// open the editor window (the structure tree beside the text, the text's name above them) over
// a bill's text row, choose an element, save the edited elements and draw the window. The window
// module libscrivel_ui.so registers the editor as a named object when it loads; a command finds
// it by name, so the editor's classes have one copy in the process.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/BaseObject.h"

class ILayer;

//! What the editor is asked to do once it is open.
struct TLawTextEditRequest {
  int64_t Select = 0;  //!< "ИД" of the element chosen in the tree; 0: the first element
  std::string Type;    //!< typed at the end of the chosen element's area, as keys are typed
  bool Save = false;   //!< saves the edited elements as the tool bar's "Сохранить" does
  std::string Screenshot;  //!< the window drawn into this PNG; empty: none
  bool Wait = false;       //!< stays open until the user closes the window
};

//! What the editor did.
struct TLawTextEditOutcome {
  int Saved = 0;               //!< elements written back by the save
  std::string CurrentCaption;  //!< the tree's current node
};

class ILawTextEditor : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3B7E61A2-9C84-4F0D-8E25-C61D0A4B97F3}");
  //! Opens the editor over the current row of `text` (a layer of "Закон.ТекстыДокументов.Тексты"
  //! whose detail "Структура" holds the elements) in an application of widgets that runs. Raises
  //! EBaseException for an element that is not in the text, for typing into an element whose
  //! area the layer keeps closed ("Редактирование элемента заблокировано") and for a refused
  //! save.
  virtual TLawTextEditOutcome Edit(const Ref<ILayer>& text, const TLawTextEditRequest& request) = 0;
};

namespace Ulawtexteditor {
//! The name of the editor in the root object registry, registered by libscrivel_ui.so.
inline constexpr const char* kEditorName = "Закон.ТекстыДокументов.ОкноРедактора";
}  // namespace Ulawtexteditor
