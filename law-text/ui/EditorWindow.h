// The editor of a bill's text in a window of its own, put together from the controllers its
// stored interface runs: the text's name on top, the structure tree on the left, the document's
// frame on the right; choosing a node opens its element's area. Registered by libscrivel_ui.so
// as "Закон.ТекстыДокументов.ОкноРедактора" (see law-text/TextEditorItf.h).
#pragma once

#include "law-text/TextEditorItf.h"

class TLawTextEditor : public TBaseObject, public virtual ILawTextEditor {
 public:
  QUILLON_CLASS(TLawTextEditor, TBaseObject)
  TLawTextEditOutcome Edit(const Ref<ILayer>& text, const TLawTextEditRequest& request) override;
};

namespace Ulawtexteditor {
//! Registers one editor under kEditorName in the root object registry.
void RegisterEditor();
}  // namespace Ulawtexteditor
