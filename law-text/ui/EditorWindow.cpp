/*
 * Runs one editing session for a bill's text in a window, from opening to saving. Edit drives the
 * controllers through two shared parameter sets, one for the text layer and one for its structure
 * layer; a controller leaves named results there for later ones, so the order of calls matters. A
 * chosen tree node moves the cursor, and the cursor's change event opens the matching area. Saving
 * comes last, after any wait for the user.
 */
#include "law-text/ui/EditorWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include "law-text/ScrivelEditor.h"
#include "law-text/TextOutput.h"
#include "law-text/TextRangeControllers.h"
#include "law-text/WordDocuments.h"
#include "law-text/WordRanges.h"
#include "law-text/ui/DocumentCreation.h"
#include "law-text/ui/StructureTree.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/HostServices.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/FramerControl.h"
#include "platform/word/WordMLDocument.h"
#include "views/ui/SlotEventWrappers.h"
#include "views/ui/TabViews.h"
#include "views/ui/TreeViews.h"

namespace {

Ref<IParamValues> LayerParams(ILayer* layer, const Ref<IDocument>& document) {
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_AsItf("Слой", Ref<IInterface>(layer));
  if (document) params->Set_AsItf("ДокументВорд", Ref<IInterface>(document));
  return params;
}

//! The tree's node of the record handle, or nil.
QTreeWidgetItem* NodeOf(QTreeWidget& tree, qlonglong handle) {
  // Depth-first with a stack of its own; the handle alone decides the match, so the visiting order
  // does not matter and collapsed nodes are found too.
  std::vector<QTreeWidgetItem*> pending;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) pending.push_back(tree.topLevelItem(i));
  while (!pending.empty()) {
    QTreeWidgetItem* node = pending.back();
    pending.pop_back();
    if (TTreeView::NodeData(node) == handle) return node;
    for (int i = 0; i < node->childCount(); ++i) pending.push_back(node->child(i));
  }
  return nullptr;
}

}  // namespace

TLawTextEditOutcome TLawTextEditor::Edit(const Ref<ILayer>& textLayer,
                                         const TLawTextEditRequest& request) {
  // Saving at the end needs TLayer itself, so another kind of layer is refused here, as is one
  // without a current row to take the title from.
  auto* text = dynamic_cast<TLayer*>(textLayer.get());
  if (!text || !text->GetData() || text->GetData()->Eof())
    throw EBaseException("нет текста законопроекта");
  const std::string title = text->GetData()->FieldByName("ИмяТекста")->AsString();

  // The window: the text's name on top, the tree on the left, the text on the right.
  QWidget window;
  window.setWindowTitle(QString::fromStdString("Текст закона — " + title));
  auto* column = new QVBoxLayout(&window);
  auto* heading = new QLabel(QString::fromStdString(title));
  QFont font = heading->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.3);
  heading->setFont(font);
  column->addWidget(heading);
  auto* split = new QSplitter();
  column->addWidget(split, 1);
  // The splitter becomes the parent of both controls, so the window owns them; it is declared
  // before the locals that refer to them and therefore outlives those.
  auto tree = MakeRef<TStdTreeView>(new TTreeView(), false);
  auto frame = MakeRef<TFramerView>(new TFramerControl(), false);
  split->addWidget(tree->GetControl());
  split->addWidget(frame->GetControl());
  split->setSizes({300, 700});
  window.resize(1000, 600);
  window.show();

  // The opening, as the stored interface runs it.
  Ref<IParamValues> params = LayerParams(text, nullptr);
  params->Set_AsItf("Дерево", Ref<IInterface>(Ref<IViewControl>(tree)));
  params->Set_AsItf("Браузер", Ref<IInterface>(Ref<IViewControl>(frame)));
  TCreateWordDocument().Perform(params);
  Ref<IDocument> document = params->Get_AsItf<IDocument>("ДокументВорд");
  // The structure layer needs a parameter set of its own because controllers look for their layer
  // under the one name "Слой"; the document must already exist to go into it.
  Ref<ILayer> structure = text->GetDetail("Структура", 0, false);
  structure->GetCustomizer()->SetEditable(true);
  Ref<IParamValues> onStructure = LayerParams(structure.get(), document);
  TCreateTextCursor().Perform(onStructure);
  Ref<ITextItemCursor> cursor = onStructure->Get_AsItf<ITextItemCursor>("Курсор");
  TDocTreeViewCreateElements().Perform(params);
  TBuildTextInFramer().Perform(onStructure);

  // The connections of the stored interface: a chosen node moves the cursor, the cursor's move
  // opens the element's area.
  auto& control = ControlAs<TTreeView>(tree->GetControl());
  auto choose = [cursor](QTreeWidgetItem* node) {
    Ref<IParamValues> p = TParamValues::Create({{"Узел", AddressValue(node)}});
    p->Set_AsItf("Курсор", Ref<IInterface>(cursor));
    TSelectTreeItem().Perform(p);
  };
  control.OnChange = [choose](QObject*, QTreeWidgetItem* node) { choose(node); };
  // Also runs for a refresh, where old and new values are equal. A fresh set for each event keeps
  // its identifiers out of onStructure.
  auto follow = MakeRef<TFunctionController>([structure, document](const Ref<IParamValues>& p) {
    Ref<IParamValues> q = LayerParams(structure.get(), document);
    q->Set_Value("ИДСтаройОбласти", p->Get_Value(Uscriveleditor::kOldValueParam));
    q->Set_Value("ИДНовойОбласти", p->Get_Value(Uscriveleditor::kNewValueParam));
    TSetCurrentTextRangeEditing().Perform(q);
  });
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(cursor);
  points->ConnectController(Uscriveleditor::kCursorChanged, follow);
  // Unhooks both handlers on every way out, exceptions included. Declared after the objects it
  // refers to, it is destroyed before them, while they can still be called.
  struct TDisconnect {
    Ref<IConnectionPoints> Points;
    Ref<IController> Follow;
    TTreeView& Control;
    ~TDisconnect() {
      Control.OnChange = nullptr;
      Points->DisconnectController(Uscriveleditor::kCursorChanged, Follow);
    }
  } disconnect{points, follow, control};
  // Comes after the connection so that a cursor move made here already reaches follow.
  TInitTextCursor().Perform(onStructure);

  // The element asked for: its node current, its area open.
  if (request.Select) {
    TStaticSet& data = *structure->GetData();
    qlonglong handle = 0;
    bool found = false;
    // The handle is copied at the match because the loop steps once more before it sees found: a
    // match on the third row leaves the data on the fourth.
    for (data.First(); !data.Eof() && !found; data.Next())
      if (data.FieldByName("ИД")->AsLargeInt() == request.Select) {
        handle = static_cast<qlonglong>(data.GetBookmark());
        found = true;
      }
    QTreeWidgetItem* node = found ? NodeOf(control, handle) : nullptr;
    if (!node) throw EBaseException("в тексте нет элемента " + std::to_string(request.Select));
    control.setCurrentItem(node);
    // Called directly as well, since setCurrentItem reports no change when the node is already
    // current.
    choose(node);
  } else if (!cursor->IsEmpty()) {
    if (QTreeWidgetItem* node = NodeOf(control, static_cast<qlonglong>(cursor->GetCurrentItemID())))
      control.setCurrentItem(node);
  }
  QApplication::processEvents();

  // Typing at the end of the current element's area, through the user's edits of the document
  // (those the editor's keys make), so protection applies; a closed area refuses it.
  if (!request.Type.empty()) {
    Ref<IRange> area =
        cursor->IsEmpty() ? nullptr
                          : document->GetRanges()->FindByIdentifier(cursor->GetCurrentItemID());
    auto* native = dynamic_cast<TWordRange*>(area.get());
    if (!native || !area->IsEditing())
      throw EBaseException("Редактирование элемента заблокировано");
    const TWordMLRange& range = native->NativeRange();
    // A closing paragraph mark is part of the range and typing must go before it: with End() at 14
    // and text ending in '\r', the insertion point is 13.
    int64_t end = range.End();
    if (const std::u16string shown = range.Text16(); !shown.empty() && shown.back() == u'\r')
      --end;
    std::shared_ptr<TWordMLDocument> engine =
        dynamic_cast<IWordDocument&>(*document).GetNativeDocument();
    engine->UserSelect(end, end);
    if (!engine->UserTypeText(WordML::ToUtf16(request.Type)))
      throw EBaseException("Редактирование элемента заблокировано");
    QApplication::processEvents();
  }

  // The caption is read before any wait, so it names the node current after the requested steps,
  // not one the user picks later.
  TLawTextEditOutcome outcome;
  if (QTreeWidgetItem* current = control.currentItem())
    outcome.CurrentCaption = current->text(0).toStdString();
  if (!request.Screenshot.empty() &&
      !window.grab().save(QString::fromStdString(request.Screenshot), "PNG"))
    throw EBaseException("не удалось записать снимок окна в " + request.Screenshot);
  // The nested loop ends when the last window closes. Closing only hides this window, a stack
  // object, so its document can still be saved below.
  if (request.Wait) {
    QEventLoop loop;
    QObject::connect(qApp, &QApplication::lastWindowClosed, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // "Сохранить": the current element's text, the document's properties, then the layers.
  if (request.Save) {
    // The cursor is read only now, so the element saved is the one current after the wait.
    onStructure->Set_Value("ИДТекущегоЭлемента", Variant(cursor->GetCurrentItemID()));
    TSaveTextToLayer().Perform(onStructure);
    outcome.Saved = static_cast<int>(onStructure->Get_Value("Записано").AsInteger());
    TSaveDocProperties().Perform(params);
    dynamic_cast<TLayer&>(*structure).Save();
    text->Save();
  }
  return outcome;
}

namespace Ulawtexteditor {

// One shared instance serves all callers; Edit keeps its session in locals, so nothing passes from
// one call to the next.
void RegisterEditor() {
  Uglobalvars::ObjectFactory()->Registrator()->RegisterObject(
      kEditorName, Ref<IInterface>(Ref<ILawTextEditor>(MakeRef<TLawTextEditor>())), 0);
}

}  // namespace Ulawtexteditor
