/*
 * Dresses a grid that shows a split layer: rows and cells are coloured by their role in a group,
 * fictive rows get a hint, and a node column in front folds and unfolds the groups. The work is
 * done once, in the set-up call, which hangs handlers on the grid and its columns; after that the
 * grid drives everything through those handlers. They keep no rows of their own but fetch the
 * layer's data set anew on each call and look at its active record. The set-up class itself is
 * registered with the object factory under a name at start-up.
 */
#include "amendments/ui/SplitTableGrid.h"

#include <cmath>

#include "amendments/SplitTableControllers.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/UiStartup.h"

using namespace Usplittable;

namespace {

//! The grid option the set-up clears (hexadecimal 8000000).
constexpr int kClearedGridOption = 0x8000000;
//! The node column: option bits cleared and set, width, footer.
constexpr uint32_t kNodeOptionsCleared = 1 | 128;
constexpr uint32_t kNodeOptionsSet = 2048;
constexpr int kNodeWidth = 45;
constexpr const char* kNodeFooter = "Записей: %s";
constexpr const char* kGroupNoteSuffix = "_AutoGroupDataNote";

// A missing field, a null record and a null value all read as 0, so callers need no checks of
// their own.
int IntegerOf(TStaticSet& data, TRecordBuffer record, const char* field) {
  const TSector* sector = data.Relation().FindSector(field);
  return sector && record && !sector->BufIsNull(record)
             ? static_cast<int>(sector->GetBufInteger(record))
             : 0;
}

// Data without the fictive field has no fictive rows, since the read then gives 0.
bool IsFictive(TStaticSet& data, TRecordBuffer record) {
  return IntegerOf(data, record, kFictiveField) == 1;
}

}  // namespace

namespace Usplittablegrid {

// Gives null when the view has no control or its widget is not a TCoolGrid; the set-up turns that
// into an exception.
TCoolGrid* GridOfView(const Ref<IInterface>& view) {
  Ref<IViewControl> control = Supports<IViewControl>(view);
  return control ? qobject_cast<TCoolGrid*>(control->GetControl()) : nullptr;
}

void Register() {
  Uglobalvars::ObjectFactory()->Registrator()->RegisterClass(kSplitGridSetUpName,
                                                             TSplitGridSetUp::StaticClass());
}

std::vector<std::string> RegisteredNames() {
  return {"TCoolGrid"};
}

}  // namespace Usplittablegrid

void TSplitGridSetUp::SetUpGrid(const Ref<IInterface>& view, const Ref<ILayer>& split,
                                const Ref<ILayer>& main, const std::vector<std::string>& sums) {
  TCoolGrid* grid = Usplittablegrid::GridOfView(view);
  if (!grid || !split)
    throw EBaseException(ClassName(), "Грид расщепления должен быть TCoolGrid",
                         "Настройка сетки данных");
  // The handlers hold the layers weakly: the grid may outlive them, and they it.
  const WeakRef<ILayer> weakSplit = split, weakMain = main;
  // Gives null once the split layer is gone, so each handler has to test the result before using
  // it.
  auto dataOf = [weakSplit]() -> Ref<TStaticSet> {
    Ref<ILayer> layer = weakSplit.Lock();
    return layer ? layer->GetData() : nullptr;
  };

  // Row colours: header and remainder rows as buttons, a fictive member alone in its colour.
  auto previousRow = grid->OnDrawRow;
  // The earlier handler runs after the button colour is set and may replace it. A fictive row
  // returns before that call, so nothing can repaint it.
  grid->OnDrawRow = [dataOf, previousRow](QObject* sender, int& state, QFont& font, TColor& color,
                                          TColor& panel) {
    Ref<TStaticSet> data = dataOf();
    if (data) {
      TRecordBuffer record = data->ActiveBuffer();
      const int role = RoleOf(*data, record);
      if (role == kHeader || role == kRemainder) color = clBtnFace;
      if (IsFictive(*data, record)) {
        color = kFictiveColor;
        return;
      }
    }
    if (previousRow) previousRow(sender, state, font, color, panel);
  };

  Ref<ICoolGrid> face = grid->Face();
  Ref<TGridColumns> columns = face->GetColumns();
  if (!columns)
    throw EBaseException(ClassName(), "У грида расщепления нет колонок", "Настройка сетки данных");
  // The first hint handler found among the columns stays in use, before the fictive row's note.
  std::function<void(TGridColumn&, std::string&)> previousHint;
  for (int i = 0; i < columns->Count() && !previousHint; ++i)
    previousHint = columns->Items(i).OnGetHint;

  // The list of sums is captured by copy because the handler runs long after the set-up has
  // returned. Sum columns are settled first and leave early, so they are never greyed as
  // read-only.
  auto draw = [dataOf, weakSplit, sums](TGridColumn& column, TGridCellParams& params) {
    Ref<TStaticSet> data = dataOf();
    if (!data) return;
    TRecordBuffer record = data->ActiveBuffer();
    const std::string& field = column.FieldName();
    bool isSum = false;
    for (const std::string& sum : sums) isSum = isSum || Text::SameText(sum, field);
    if (isSum) {
      if (RoleOf(*data, record) != kRemainder) return;
      const TSector* sector = data->Relation().FindSector(field);
      // A null or absent sum counts as 0, and the sign is dropped below: remainders of 5 and -5
      // get the same colour.
      const double value = sector && !sector->BufIsNull(record) ? sector->GetBufFloat(record) : 0;
      params.Background = std::fabs(value) <= kBalancedLimit ? kBalancedColor : kUnbalancedColor;
      return;
    }
    if (Text::SameText(field, kGroupNoteSuffix)) {
      params.Background = clBtnFace;
      return;
    }
    Ref<ILayer> layer = weakSplit.Lock();
    if (!layer || !layer->GetDescription()->GetFieldsDescription()->Find(field)) return;
    // Either refusal is enough to grey the cell: the layer's customizer for this field and row, or
    // the column's own editing option. This only paints; it does not block editing.
    if (!layer->GetCustomizer()->CanEditField(field, *data, true) ||
        !column.HasOption(gcoEditing)) {
      params.Background = clBtnFace;
      params.Background2 = clBtnFace;
    }
  };
  // The earlier hint comes first and the note is appended, with a separator only if there is text
  // already. No note is added once the main layer is gone.
  auto hint = [dataOf, weakMain, previousHint](TGridColumn& column, std::string& text) {
    if (previousHint) previousHint(column, text);
    Ref<TStaticSet> data = dataOf();
    if (!data || !weakMain.Lock() || !IsFictive(*data, data->ActiveBuffer())) return;
    text += (text.empty() ? "" : "\n\r") + std::string(kFictiveHint);
  };
  for (int i = 0; i < columns->Count(); ++i) {
    TGridColumn& column = columns->Items(i);
    // Hidden columns get no handlers, so one made visible later stays plain until the set-up runs
    // again.
    if (!column.Visible()) continue;
    column.SetTitleOptions(0);
    column.OnGetCellParams = draw;
    column.OnGetHint = hint;
  }

  // The node column, first and fixed: the group's expander on its header row.
  const std::string nodeName = grid->objectName().toStdString() + kGroupNoteSuffix;
  // Dropping the node column of an earlier set-up keeps a repeated call from leaving two.
  if (TGridColumn* old = columns->FindByName(nodeName)) columns->Remove(old);
  TNodeColumn& node = columns->AddNode();
  columns->Move(columns->IndexOf(&node), 0);
  node.SetName(nodeName);
  node.SetFieldName(kNodeField);
  node.SetTitleCaption(std::string());
  // Other option bits survive: 133 loses 1 and 128, leaving 4, and gains 2048, giving 2052.
  node.SetOptions((node.Options() & ~kNodeOptionsCleared) | kNodeOptionsSet);
  node.SetWidth(kNodeWidth);
  node.SetFooterFormat(kNodeFooter);
  node.SetFooterKind(TGridFooterKind::Count);
  node.SetTitleOptions(0);
  node.SetFixed(true);
  node.OnGetCellParams = draw;
  node.OnGetNodeState = [dataOf](TNodeColumn&, int& state) {
    Ref<TStaticSet> data = dataOf();
    state = data ? Usplittablecontrollers::NodeStateOf(*data, data->ActiveBuffer()) : 0;
  };
  node.OnNodeAction = [dataOf](TNodeColumn&, int action) {
    Ref<TStaticSet> data = dataOf();
    if (!data) return;
    // Any action other than naExpand collapses the group.
    Usplittablecontrollers::SetGroupExpanded(*data, data->CurrentRecord(), action == naExpand);
  };
  // Level 0 for every row keeps headers and members at the same depth.
  node.OnGetLevel = [](TNodeColumn&, int& level) { level = 0; };
  node.OnGetNodeImage = [](TNodeColumn&, int& image) { image = -1; };
  face->SetOptions(face->GetOptions() & ~kClearedGridOption);
  face->ColumnsChanged();
  // The columns fit the rows the groups brought (the codes of the header rows among them).
  grid->FitToFirstRows();
}

namespace {
// The set-up is made by name once the window plug-in loads this library.
const Uuistartup::TUiStartupRow kSplitTableGridRow{
    {"Usplittablegrid::Register", &Usplittablegrid::Register, &Usplittablegrid::RegisteredNames}};
}  // namespace
