/*
 * Fills a document grid's tool bar with workflow buttons and carries out their clicks. The adding
 * controller resolves its parameters, marks the grid and leaves work on controls to a builder kept
 * in one process-wide slot, which has to be filled before a grid is set up or a jump button
 * clicked. A button gets a list of click controllers, the release of the detail panel's button
 * coming before its own action. The click objects take the layer, grid and workflow when the
 * buttons are built, so a jump click needs no parameters; it walks the selection under the filter,
 * then runs the action with filtering off.
 */
#include "workflow/StateButtons.h"

#include <vector>

#include "controllers/ObjectPath.h"
#include "controllers/SystemLists.h"
#include "platform/controls/PictureCollection.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"
#include "platform/sql/DatabaseError.h"
#include "workflow/StateDocControllers.h"
#include "workflow/StateWorkflow.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/TransitionHistory.h"
#include "workflow/TypedList.h"
#include "workflow/WorkflowDefs.h"

namespace Ustatebuttons {

namespace {
// The slot is a local static, made at the first call, so a library that installs its builder while
// loading does not depend on the order in which globals are constructed. It holds null until then.
Ref<IStateButtonsBuilder>& Builder() {
  static Ref<IStateButtonsBuilder> builder;
  return builder;
}
}  // namespace

Ref<IStateButtonsBuilder> SetButtonsBuilder(Ref<IStateButtonsBuilder> builder) {
  // The old builder is moved out before the slot is overwritten, so the caller can install it
  // again later. Passing null empties the slot, and ButtonsBuilder raises from then on.
  Ref<IStateButtonsBuilder> previous = std::move(Builder());
  Builder() = std::move(builder);
  return previous;
}

// Bindings are tried in list order and the first with a matching alias and a scheme decides. A
// matching binding whose scheme is null is passed over, so a later one for the same alias can
// still answer.
std::string SchemeOfLayer(const std::string& alias) {
  Ref<TLayerEntityList> bindings;
  try {
    bindings = Usystemlists::SystemList(Uworkflowdefs::kWorkflowsInDocClassAlias);
  } catch (const EDatabaseError&) {
    // A database failure goes on to the caller; swallowed here, it would look like a layer that
    // has no scheme.
    throw;
  } catch (const EBaseException&) {
    return {};  // a database without workflows
  }
  for (int i = 0; bindings && i < bindings->Size(); ++i) {
    Ref<IWorkflowInDocClassDef> binding = Supports<IWorkflowInDocClassDef>(bindings->Get(i));
    if (!binding || !Text::SameText(binding->GetLayerAlias(), alias)) continue;
    if (Ref<IWorkflowDef> scheme = binding->GetWorkflow()) return scheme->GetName();
  }
  return {};
}

Ref<IStateButtonsBuilder> ButtonsBuilder(const std::string& sender) {
  if (!Builder())
    throw EBaseException(sender, "Кнопки состояний строит библиотека окон: она не загружена",
                         "Perform");
  return Builder();
}

}  // namespace Ustatebuttons

namespace {

//! Clears the control results of the data set's current record (nothing without the fields).
void ClearControlResults(TStaticSet& data) {
  TField* result = data.FindField("ControlResult");
  TField* message = data.FindField("ControlMessage");
  // A record with nothing to clear is left before Edit, so it is not edited and posted for
  // nothing.
  if ((!result || result->IsNull()) && (!message || message->IsNull())) return;
  // Only an edit opened here is posted. If the caller is already editing or inserting, the fields
  // are cleared within that edit and posting stays with the caller.
  const bool editing = data.State() == dsEdit || data.State() == dsInsert;
  if (!editing) data.Edit();
  if (result) result->Clear();
  if (message) message->Clear();
  if (!editing) data.Post();
}

//! Whether the layer asks for the control results of its kind-2 details to go with a jump.
bool ClearsDetailResults(const Ref<ILayer>& layer) {
  Ref<IVariables> context = layer->GetContextParams();
  if (context && context->Exists("$Control.DisableOnJump")) {
    // The context flag can only switch clearing on: when it is missing, null or false, RunControl
    // still decides.
    const Variant flag = context->GetValue("$Control.DisableOnJump");
    if (!flag.IsClear() && flag.AsBoolean()) return true;
  }
  return layer->RunControl();
}

// Moves the layer's cursor to each given row and fetches the details while it stands there; the
// cursor is not put back. The click calls this with filtering off, so Locate also finds rows the
// filter would hide.
void ClearDetailResults(const Ref<ILayer>& layer, const std::vector<Variant>& ids) {
  const std::vector<std::string> details = Text::CommaTextSplit(layer->GetDetailNames(1u << 2));
  if (details.empty()) return;
  Ref<TStaticSet> data = layer->GetData();
  for (const Variant& id : ids) {
    if (!data->Locate("ID", id, loCaseInsensitive)) continue;
    for (const std::string& name : details) {
      Ref<ILayer> detail = layer->GetDetail(name, 0, false);
      Ref<TStaticSet> rows = detail ? detail->GetData() : nullptr;
      // A detail that is not open is skipped, not opened for the clearing.
      if (!rows || !rows->Active()) continue;
      for (rows->First(); !rows->Eof(); rows->Next()) ClearControlResults(*rows);
    }
  }
}

}  // namespace

// ---- The buttons --------------------------------------------------------------------------------

void TAddStateButtonsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params,
      {"Слой", "Представление", "Грид", "СхемаДокументооборота", "ПутьККартинкам"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EBaseException(ClassName(), "Параметр Слой не является слоем", "Perform");
  Ref<IStateWorkflow> workflow =
      Ustatecontrollers::WorkflowParam(ClassName(), params, "СхемаДокументооборота");
  Ref<ICompositeView> container = params->Get_AsItf<ICompositeView>("Представление");
  if (!container)
    throw EBaseException(ClassName(), "Параметр Представление не является составным представлением",
                         "Perform");
  Ref<ICoolGrid> grid = CoolGridOf(params->Get_Value("Грид"));
  if (!grid) throw EBaseException(ClassName(), "Параметр Грид не является гридом", "Perform");
  const std::string path = params->Get_AsString("ПутьККартинкам");
  Ref<IPictureCollection> pictures;
  try {
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IPictureCollection>(
            "КоллекцииКартинок." + path, pictures))
      pictures = nullptr;
  } catch (const std::exception&) {
    // An exception and a plain refusal both end as null, so the caller gets one message that names
    // the path.
    pictures = nullptr;
  }
  if (!pictures)
    throw EBaseException(ClassName(),
                         "Не удалось получить коллекцию картинок из ветки реестра : " + path,
                         "Perform");
  // Fetched before the grid is marked: without a builder this raises and leaves the grid unmarked,
  // so a later run can still add the buttons.
  Ref<IStateButtonsBuilder> builder = Ustatebuttons::ButtonsBuilder(ClassName());

  if (builder->GetGridTag(grid) == Ustatebuttons::kButtonsMarker) return;
  builder->SetGridTag(grid, Ustatebuttons::kButtonsMarker);

  // A click first releases the detail panel's button, when the container has one.
  std::vector<Ref<IController>> first;
  const Variant detailButton = Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(container)),
                                                           TCloseDetailAction::kDetailButtonPath);
  if (detailButton.IsInterface() && detailButton.AsInterface())
    first.push_back(Ref<IController>(MakeRef<TCloseDetailAction>(detailButton.AsInterface())));
  // Copies the common start of the list for each button, giving either the release and the click
  // or, without a detail button, the click alone.
  auto clicks = [&](Ref<IController> click) {
    std::vector<Ref<IController>> all = first;
    all.push_back(std::move(click));
    return all;
  };
  builder->AddToolButton(container, "IncidentSeparator1", true, "", -1, first);
  builder->AddToolButton(container, "buttonIncidents", false, Ustatebuttons::kHistoryHint,
                         Ustatebuttons::kHistoryImage,
                         clicks(Ref<IController>(MakeRef<TShowIncidentsClickController>(layer))));
  builder->AddToolButton(container, "IncidentSeparator2", true, "", -1, first);

  // A workflow without connection points raises no event, and its eligible actions get their
  // buttons unasked.
  Ref<IConnectionPoints> events = Supports<IConnectionPoints>(workflow);
  Ref<IList> actions = workflow->GetActions();
  int count = 0;
  int firstImage = 0;
  for (int i = 0; i < actions->Size(); ++i) {
    Ref<IAction> action = Supports<IAction>(actions->Get(i));
    if (!action || action->GetPictureName().empty()) continue;
    Ref<IList> available = action->GetAvailableJumps();
    if (!available || available->Size() == 0) continue;
    // Handlers of the event may refuse a button by setting "СоздаватьКнопку" to false. The keys
    // are what handlers read, so they must stay letter for letter.
    Ref<IParamValues> asked = TParamValues::Create({{"СоздаватьКнопку", Variant(true)},
                                                    {"ИмяПерехода", Variant(action->GetName())},
                                                    {"СхемаСосотяний", Ref<IInterface>(workflow)}});
    if (events) events->FireEvent(Ustateworkflow::kBeforeJumpButton, asked);
    if (!asked->Get_AsBoolean("СоздаватьКнопку")) continue;
    // Counts only buttons really made, so their names run button1, button2 without gaps when
    // actions are skipped.
    ++count;
    // The collection's pictures join the bar once, with the first button.
    if (count == 1)
      firstImage = builder->AppendImages(container, pictures) - pictures->PictureCount();
    // AppendImages answers the total after appending, so subtracting the collection's size gives
    // its first place. With 613 images before and 8 added, 621 - 8 = 613, and picture 2 is image
    // 615. A picture not found must stay -1, since adding -1 would pick the image before the
    // collection.
    const int index = pictures->IndexOfPicture(action->GetPictureName());
    builder->AddToolButton(container, "button" + std::to_string(count), false,
                           action->GetDescription(), index < 0 ? -1 : firstImage + index,
                           clicks(Ref<IController>(MakeRef<TJumpButtonClickController>(
                               action->GetName(), grid, layer, workflow))));
  }
}

void TCloseDetailAction::Perform(const Ref<IParamValues>&) {
  if (!detailButton_) return;
  Ref<IObjectPropsAccessor> props =
      Uobjectpath::GetPropsAccessor(Variant(Ref<IInterface>(detailButton_)));
  // The press is requested only if the button is down now; a missing accessor or a null value
  // counts as up.
  const Variant down = props ? props->GetValue("Нажата") : Variant();
  Ucontrollersitf::CreateController(Ucontrollernames::kPressToolButton)
      ->Perform(TParamValues::Create({{"Кнопка", Ref<IInterface>(detailButton_)},
                                      {"Нажата", Variant(false)},
                                      {"Нажать", Variant(!down.IsClear() && down.AsBoolean())}}));
}

// ---- The click ----------------------------------------------------------------------------------

TJumpButtonClickController::TJumpButtonClickController(std::string action, Ref<ICoolGrid> grid,
                                                       const Ref<ILayer>& layer,
                                                       Ref<IStateWorkflow> workflow)
    : action_(std::move(action)),
      grid_(std::move(grid)),
      layer_(layer),
      workflow_(std::move(workflow)) {}

void TJumpButtonClickController::Perform(const Ref<IParamValues>&) {
  // The layer is held weakly, so a click after it has gone does nothing.
  Ref<ILayer> layer = layer_.Lock();
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data) return;
  Ref<IStateButtonsBuilder> builder = Ustatebuttons::ButtonsBuilder(ClassName());
  const std::string filter = data->Filter();
  const bool filtered = data->Filtered();
  builder->SetGridRedraw(grid_, false);
  data->BeginUpdate();
  // Undoes the preparations in reverse: the filter returns inside the update bracket and painting
  // comes back last, so the grid paints the final view.
  auto restore = [&] {
    data->SetFilter(filter);
    data->SetFiltered(filtered);
    data->EndUpdate();
    builder->SetGridRedraw(grid_, true);
  };
  try {
    // An open edit is posted first, inside the try, so a refused post also restores the grid.
    if (data->State() == dsEdit || data->State() == dsInsert) data->Post();
    // The selection is walked before filtering goes off: the grid chooses rows by their places
    // in the filtered view, which the unfiltered view would give to other rows.
    Ref<TTypedList<IStatefulDocument>> documents = MakeRef<TTypedList<IStatefulDocument>>();
    std::vector<Variant> ids;
    TField* id = data->FindField("ID");
    grid_->ForSelection([&] {
      // The document is made from the record the cursor is on, so this must happen during the walk
      // and not from the IDs afterwards.
      documents->AddTyped(Ustatefuldocuments::CreateLayerRecordStatefulDocument(layer, workflow_));
      ClearControlResults(*data);
      // Without an ID field the list stays empty: detail results are left alone, but the action
      // still runs.
      if (id) ids.push_back(id->Value());
      return true;
    });
    // Rows that leave the filter as they move stay where the action finds them.
    data->SetFiltered(false);
    if (documents->Size() > 0 && ClearsDetailResults(layer)) ClearDetailResults(layer, ids);
    workflow_->MakeActionMultiple(documents, action_);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}
