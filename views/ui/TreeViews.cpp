/*
 * Connects the tree and block tree controls to controllers through two event tables. When a
 * delegate is requested, a row built here casts the view's control, creates a wrapper and hangs a
 * handler on the control's slot. From then on a native event packs its arguments into parameters,
 * fires the wrapper and, where the event takes an answer, copies that answer back to the control.
 * Event and property names that the tables do not hold go on to TControlView. The same event
 * tables feed the lists of connection points, so a new event needs only a new row.
 */
#include "views/ui/TreeViews.h"

#include "platform/events/Controller.h"
#include "platform/ui/ExtControls.h"
#include "views/ViewTypes.h"

namespace Utreeviews {
namespace {

namespace P = Ueventparams;
namespace S = Uslotparams;

using Uviewsupport::PutRecord;

//! {"Объект": the tree, "Узел": the node}.
Ref<IParamValues> NodeParams(TSlotEventWrapper& wrapper, QTreeWidgetItem* node) {
  // The node travels as a bare address beside what NewParams already holds, so a controller that
  // stores it must drop it before the tree deletes the node.
  Ref<IParamValues> params = wrapper.NewParams();
  params->Set_Value("Узел", AddressValue(node));
  return params;
}

using TTreeHook = std::function<void(TSlotEventWrapper&, TTreeView&)>;

//! A row of a node event: its wrapper is a TStdTreeViewEventWrapper hooked by `hook`.
TViewEventRow TreeRow(const char* name, TTreeHook hook) {
  // The hook is captured by value because the row sits in a static table and runs long after
  // TreeRow has returned. Each request makes a new wrapper and assigns the tree's slot again, so a
  // later delegate for the same event takes the slot over from an earlier one.
  return {name, [hook](TControlView& view, const std::string& event) {
            auto& tree = ControlAs<TTreeView>(view.Control());
            auto wrapper = MakeRef<TStdTreeViewEventWrapper>(event, &tree);
            hook(*wrapper, tree);
            return Ref<IControllerDelegate>(wrapper);
          }};
}

//! A node event without an answer.
TViewEventRow NodeRow(const char* name, TTreeView::TNodeEvent TTreeView::*slot) {
  // The pointer to member picks the slot, which lets one function serve every event of this
  // signature. Nothing is read back after firing, so what controllers write into the parameters
  // does not reach the tree.
  return TreeRow(name, [slot](TSlotEventWrapper& wrapper, TTreeView& tree) {
    tree.*slot = wrapper.Bind([](TSlotEventWrapper& self, QObject*, QTreeWidgetItem* node) {
      self.Fire(NodeParams(self, node));
    });
  });
}

//! A node event answered by "РазрешитьДействие".
TViewEventRow QueryRow(const char* name, TTreeView::TNodeQuery TTreeView::*slot) {
  return TreeRow(name, [slot](TSlotEventWrapper& wrapper, TTreeView& tree) {
    tree.*slot =
        wrapper.Bind([](TSlotEventWrapper& self, QObject*, QTreeWidgetItem* node, bool& allow) {
          Ref<IParamValues> params = NodeParams(self, node);
          // The tree's flag changes only when Fire returns true; otherwise the value the tree
          // passed in stands. That incoming value is not put into the parameters: controllers
          // start from the true set in TStdTreeViewEventWrapper::DoPerform.
          if (self.Fire(params)) allow = params->Get_AsBoolean(S::Allow);
        });
  });
}

const std::vector<TViewEventRow>& TreeEvents() {
  // Built once, on the first call, and shared by all tree views; the rows therefore keep no state
  // of a single view and receive it as an argument.
  static const std::vector<TViewEventRow> table = {
      StdEventRow("Клик", TStdEventKind::Click),
      StdEventRow("НажатиеКнопкиМыши", TStdEventKind::MouseDown),
      StdEventRow("ОтпусканиеКнопкиМыши", TStdEventKind::MouseUp),
      StdEventRow("ПеремещениеМыши", TStdEventKind::MouseMove),
      StdEventRow("ОтпусканиеКнопки", TStdEventKind::KeyUp),
      StdEventRow("НажатиеКнопки", TStdEventKind::KeyDown),
      StdEventRow("ПечатьСимвола", TStdEventKind::KeyPress),
      NodeRow("СменаУзла", &TTreeView::OnChange),
      QueryRow("ЗапросНаСменуУзла", &TTreeView::OnChanging),
      NodeRow("ЗакрытиеУзла", &TTreeView::OnCollapsed),
      QueryRow("ЗапросНаЗакрытиеУзла", &TTreeView::OnCollapsing),
      NodeRow("УдалениеУзла", &TTreeView::OnDeletion),
      TreeRow("ИменениеТекстаУзла",
              [](TSlotEventWrapper& wrapper, TTreeView& tree) {
                tree.OnEdited = wrapper.Bind(
                    [](TSlotEventWrapper& self, QObject*, QTreeWidgetItem* node, QString& text) {
                      Ref<IParamValues> params = NodeParams(self, node);
                      params->Set_AsString(S::Text, text.toStdString());
                      // The edited text is replaced by whatever the parameters hold after firing,
                      // so a controller that leaves the text alone keeps the user's input. Both
                      // conversions use UTF-8, which carries Cyrillic through unchanged.
                      if (self.Fire(params))
                        text = QString::fromStdString(params->Get_AsString(S::Text));
                    });
              }),
      QueryRow("ЗапросНаРедактирование", &TTreeView::OnEditing),
      NodeRow("РаскрытиеУзла", &TTreeView::OnExpanded),
      QueryRow("ЗапросНаРаскрытиеУзла", &TTreeView::OnExpanding),
      NodeRow("ИндексКартинки", &TTreeView::OnGetImageIndex),
      NodeRow("ИндексКартинкиВыделенного", &TTreeView::OnGetSelectedIndex),
      StdEventRow("ДвойнойКлик", TStdEventKind::DblClick),
      StdEventRow("ВызовМеню", TStdEventKind::ContextPopup),
      TreeRow("ПрорисовкаДерева",
              [](TSlotEventWrapper& wrapper, TTreeView& tree) {
                tree.OnCustomDraw = wrapper.Bind(
                    [](TSlotEventWrapper& self, QObject*, const QRect& area, bool& defaultDraw) {
                      Ref<IParamValues> params = self.NewParams();
                      params->Set_AsInteger("Область.Верх", area.top());
                      // QRect::bottom() and right() name the last pixel inside the rectangle,
                      // while controllers get the edge just past it. An area with top 0 and height
                      // 20 has bottom() 19 and is reported as 20, so bottom minus top gives the
                      // height.
                      params->Set_AsInteger("Область.Низ", area.bottom() + 1);
                      params->Set_AsInteger("Область.Лево", area.left());
                      params->Set_AsInteger("Область.Право", area.right() + 1);
                      // Here the answer decides about default drawing: it stays true unless a
                      // controller sets it to false.
                      if (self.Fire(params)) defaultDraw = params->Get_AsBoolean(S::Allow);
                    });
              }),
      QueryRow("ПрорисовкаУзлаДерева", &TTreeView::OnCustomDrawItem),
      StdEventRow("БуксировкаУзла", TStdEventKind::DragOver),
      StdEventRow("ПарковкаУзла", TStdEventKind::DragDrop),
  };
  return table;
}

const std::vector<TViewEventRow>& BlockTreeEvents() {
  static const std::vector<TViewEventRow> table = {
      {"Клик",
       [](TControlView& view, const std::string& event) {
         auto& tree = ControlAs<TBlockTree>(view.Control());
         auto wrapper = MakeRef<TBlockClickEventWrapper>(event, &tree);
         tree.OnBlockClick = wrapper->Bind([](TSlotEventWrapper& self, QObject*, TBlock* block) {
           Ref<IParamValues> params = self.NewParams();
           params->Set_Value("Блок", AddressValue(block));
           // A null block still fires the event, with an empty name, so controllers must check
           // before using the address.
           params->Set_AsString("ИмяБлока", block ? block->BlockName().toStdString() : "");
           self.Fire(params);
         });
         return Ref<IControllerDelegate>(wrapper);
       }},
      StdEventRow("НажатиеКнопкиМыши", TStdEventKind::MouseDown),
      StdEventRow("ОтпусканиеКнопкиМыши", TStdEventKind::MouseUp),
      StdEventRow("ПеремещениеМыши", TStdEventKind::MouseMove),
  };
  return table;
}

}  // namespace
}  // namespace Utreeviews

using namespace Utreeviews;

// Sets the answer to true before the controllers run, so one that does not touch it counts as
// consent. The order matters: setting it after the base call would wipe out a refusal. Node events
// without an answer get the value too, but their handlers do not read it.
void TStdTreeViewEventWrapper::DoPerform(const Ref<IParamValues>& params) {
  params->Set_Value(S::Allow, true);
  TSlotEventWrapper::DoPerform(params);
}

// ---- TStdTreeView ------------------------------------------------------------------------------

std::string TStdTreeView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> table = {{"РаскрытьВсеУзлы", "AutoExpand"},
                                                  {"ЗадержкаПереключения", "ChangeDelay"},
                                                  {"КартинкиДляУзлов", "Images"},
                                                  {"КартинкиСостояний", "StateImages"},
                                                  {"Данные", "Data"},
                                                  {"РежимБуксировки", "DragMode"}};
  std::string internal = MapFromTable(table, name);
  // An empty result means the table has no such name, and the base class then maps it. "Данные",
  // for instance, becomes "Data" here without reaching the base.
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

Ref<IList> TStdTreeView::EnumProps() {
  Ref<IList> list = TControlView::EnumProps();
  auto& tree = ControlAs<TTreeView>(Control());
  PutRecord(list, "PopupMenu", ptNativeObject, tree.PopupMenuAddress());
  PutRecord(list, "КартинкиДляУзлов", ptNativeObject, tree.ImagesAddress());
  PutRecord(list, "КартинкиСостояний", ptNativeObject, tree.StateImagesAddress());
  // The data belongs to the current node, so the record is left out when no node is current;
  // readers of the list cannot count on finding it.
  if (tree.currentItem()) PutRecord(list, "Данные", ptObject, tree.Data());
  PutRecord(list, "РежимБуксировки", ptInteger, tree.DragMode());
  return list;
}

Ref<IControllerDelegate> TStdTreeView::CreateDelegateForEvent(const std::string& eventName) {
  // The table is asked first, so a row here takes precedence over a base event of the same name; a
  // null delegate means no row matched.
  if (Ref<IControllerDelegate> d = CreateFromTable(TreeEvents(), eventName)) return d;
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TStdTreeView::EnumConnectionPoints() {
  Ref<IList> list = TControlView::EnumConnectionPoints();
  AppendEvents(list, TreeEvents());
  return list;
}

// ---- TBlockTreeView ----------------------------------------------------------------------------

std::string TBlockTreeView::MapPropName(const std::string& name) {
  static const std::vector<TViewPropRow> table = {{"ВысотаБлоков", "BlockHeight"},
                                                  {"ТекущийБлок", "Selected"}};
  std::string internal = MapFromTable(table, name);
  return internal.empty() ? TControlView::MapPropName(name) : internal;
}

Ref<IList> TBlockTreeView::EnumProps() {
  Ref<IList> list = TControlView::EnumProps();
  // The selected block is listed as an address under the same outer name that MapPropName turns
  // into "Selected"; the two must stay in step.
  PutRecord(list, "ТекущийБлок", ptNativeObject,
            ControlAs<TBlockTree>(Control()).SelectedAddress());
  return list;
}

Ref<IControllerDelegate> TBlockTreeView::CreateDelegateForEvent(const std::string& eventName) {
  // "Клик" is found in this table, so a block tree's click carries the block and does not fall
  // through to the base class.
  if (Ref<IControllerDelegate> d = CreateFromTable(BlockTreeEvents(), eventName)) return d;
  return TControlView::CreateDelegateForEvent(eventName);
}

Ref<IList> TBlockTreeView::EnumConnectionPoints() {
  Ref<IList> list = TControlView::EnumConnectionPoints();
  AppendEvents(list, BlockTreeEvents());
  return list;
}

void TClearBlockTree::Perform(const Ref<IParamValues>& params) {
  // The check must stay ahead of the lookup, which counts on "Блоки" being present.
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Блоки"});
  Uviewsupport::ViewControlParam<TBlockTree>(params, "Блоки").ClearBlocks();
}

namespace Utreeviews {
// Pairs each control class name with the view type that wraps it. The pairing must match the
// ControlAs casts in the views: TStdTreeView expects a TTreeView and TBlockTreeView a TBlockTree.
std::vector<Uviewkinds::TViewKind> ViewKinds() {
  return {Uviewsupport::KindOf<TStdTreeView>("TTreeView"),
          Uviewsupport::KindOf<TBlockTreeView>("TBlockTree")};
}
}  // namespace Utreeviews
