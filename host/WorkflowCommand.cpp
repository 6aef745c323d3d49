/*
 * Backs two console commands over workflow schemes: one prints a scheme's states, jumps and
 * actions, the other performs an action on one record and commits the result. Both parse their
 * arguments first, then start the system or open the layer, and take the scheme from
 * Ustatefuldocuments::GetWorkflow. The action command runs ActOn directly, or, when a screenshot
 * is asked for, as the body of the UI plug-in's RunWithForms, so that the errors window has an
 * application to live in. Failures, including exceptions derived from std::exception, are turned
 * into the exit code that Ulayercommands::Fail answers.
 */
#include "host/WorkflowCommand.h"

#include <iostream>

#include "controllers/SystemLists.h"
#include "host/CommandOptions.h"
#include "host/LayerCommands.h"
#include "host/UiPlugin.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/sql/QueryManager.h"
#include "workflow/DocumentActions.h"
#include "workflow/StateErrorsControllers.h"
#include "workflow/StateWorkflow.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/WorkflowDefs.h"

namespace Uworkflowcommand {

namespace {

// Accepts a null state and gives a placeholder for it, so a jump lacking a start or final state
// can still be printed.
std::string StateName(const Ref<IState>& state) {
  return state ? state->GetName() : std::string("(нет)");
}

std::string JumpText(const Ref<IJump>& jump) {
  return StateName(jump->GetStartState()) + " -> " + StateName(jump->GetFinalState());
}

template <class I>
Ref<I> At(const Ref<IList>& list, int index) {
  Ref<I> item = Supports<I>(list->Get(index));
  if (!item) throw EInvalidCast();
  return item;
}

}  // namespace

const char* Usage() {
  return "  workflow [--database ПУТЬ] СХЕМА        схема документооборота: состояния (названия),\n"
         "                                          переходы и действия в порядке кнопок\n"
         "  action [--database ПУТЬ] СЛОЙ ПОЛЕ=ЗНАЧ ДЕЙСТВИЕ [--scheme СХЕМА] [--screenshot "
         "ФАЙЛ.png]\n"
         "                                          действие над документом (одна запись, по полю\n"
         "                                          или ID=N) и сохранение; с\n"
         "                                          --screenshot ошибки документа в окне ошибок\n"
         "                                          (снимком без экрана)\n";
}

int RunWorkflowCommand(const std::vector<std::string>& args) {
  try {
    // The name is checked before the database is touched.
    const Ucommandoptions::TCommandLine line =
        Ucommandoptions::Parse(args, Ucommandoptions::DatabaseOptions());
    if (line.Positionals().size() != 1)
      return Ulayercommands::Fail("укажите название схемы документооборота");
    // Receives the arguments left once the system has started. Reading it with at(0) raises on an
    // empty list, which ends in the catch below instead of undefined behaviour.
    std::vector<std::string> rest;
    Ulayercommands::StartCommandSystem(args, rest);
    Ref<IStateWorkflow> workflow = Ustatefuldocuments::GetWorkflow(rest.at(0));
    std::cout << "Схема: " << workflow->GetName() << "\n";
    std::cout << "Состояния:\n";
    Ref<IList> states = workflow->GetStates();
    for (int i = 0; i < states->Size(); ++i) {
      Ref<IState> state = At<IState>(states, i);
      std::cout << "  " << state->GetName() << "\n";
    }
    std::cout << "Переходы:\n";
    Ref<IList> jumps = workflow->GetJumps();
    for (int i = 0; i < jumps->Size(); ++i) {
      Ref<IJump> jump = At<IJump>(jumps, i);
      std::cout << "  " << jump->GetName() << ": " << JumpText(jump) << "\n";
    }
    std::cout << "Действия:\n";
    Ref<IList> actions = workflow->GetActions();
    for (int i = 0; i < actions->Size(); ++i) {
      Ref<IAction> action = At<IAction>(actions, i);
      std::cout << "  " << action->GetName();
      Ref<IList> own = action->GetJumps();
      // The first jump follows a colon and later ones a semicolon, as in "Action: J1 (A -> B); J2
      // (C -> B)". An action without jumps prints its name alone.
      for (int k = 0; k < own->Size(); ++k) {
        Ref<IJump> jump = At<IJump>(own, k);
        std::cout << (k == 0 ? ": " : "; ") << jump->GetName() << " (" << JumpText(jump) << ")";
      }
      std::cout << "\n";
    }
    return 0;
  } catch (const std::exception& e) {
    // The listing is written as it is read, so lines printed before an exception stay on the
    // console ahead of the failure.
    return Ulayercommands::Fail(e.what());
  }
}

namespace {

//! The scheme the layer is bound to ("СхемыДокументооборотаВСлоях"), or "".
std::string BoundScheme(const std::string& alias) {
  // The record's existence is asked first, so the search by key runs only for an alias that has
  // one. A missing record, a null binding and a binding without a scheme give the same empty
  // answer.
  if (!Usystemlists::HasRecordNamed(Uworkflowdefs::kWorkflowsInDocClassAlias, "АлиасСлоя", alias))
    return {};
  Ref<IWorkflowInDocClassDef> binding;
  Usystemlists::SystemList(Uworkflowdefs::kWorkflowsInDocClassAlias)
      ->FindByKey("АлиасСлоя", Variant(alias), binding);
  Ref<IWorkflowDef> scheme = binding ? binding->GetWorkflow() : nullptr;
  return scheme ? scheme->GetName() : std::string();
}

// A code of 0 or less means no state and is never looked up. A positive code the scheme doesn't
// know is printed as its number: 7 without a state gives "7".
std::string StateText(const Ref<IStateWorkflow>& workflow, int code) {
  Ref<IState> state = code > 0 ? workflow->GetStateByCode(code) : nullptr;
  return state ? state->GetName() : code <= 0 ? std::string("без состояния") : std::to_string(code);
}

}  // namespace

namespace {
//! The action on the record the layer arguments open (after the command's own arguments).
int ActOn(const std::vector<std::string>& layerArgs, std::string schemeName,
          const std::string& chosen, const std::string& actionName, const std::string& screenshot) {
  try {
    Ulayercommands::TCommandLayer opened = Ulayercommands::OpenCommandLayer(layerArgs);
    Ulayercommands::RequireOneRecord(opened, chosen);
    const std::string bound = BoundScheme(opened.Alias);
    // The layer's own binding wins over --scheme, without a message; the option counts only for a
    // layer that has no binding.
    if (!bound.empty()) schemeName = bound;
    if (schemeName.empty())
      return Ulayercommands::Fail("слой \"" + opened.Alias +
                                  "\" не связан со схемой документооборота: укажите --scheme");
    Ref<IStateWorkflow> workflow = Ustatefuldocuments::GetWorkflow(schemeName);
    Ref<IAction> action = workflow->GetActionByName(actionName);
    if (!action)
      return Ulayercommands::Fail("в схеме \"" + schemeName + "\" нет действия \"" + actionName +
                                  "\"");
    // The documents' errors; with a screenshot, first the errors window, as the stored errors
    // interface shows it: its answer stops the action or lets it go on.
    Udocumentactions::TDocumentAction::TErrorsHandler showErrors;
    if (!screenshot.empty())
      showErrors = [](const Ref<IParamValues>& params) {
        Ref<IParamValues> ask =
            TParamValues::Create({{"ИмяИнтерфейса", Variant("Платформа.Состояния.Ошибки")},
                                  {"ИмяФормы", Variant("Ошибки")},
                                  {"Документы", params->Get_Value("Документы")}});
        Ucontrollersitf::CreateController(TCheckCreateAndShowItfErrors::RegisteredName)
            ->Perform(ask);
        // The window works on its own parameter set, so its answer has to be copied back for the
        // action to see it. When the window sets none, the action's parameters stay as they were.
        if (ask->Exists("Результат")) params->Set_Value("Результат", ask->Get_Value("Результат"));
      };
    Udocumentactions::TDocumentAction run(workflow, opened.Alias);
    Udocumentactions::TDocumentActionOutcome outcome =
        run.Perform(*opened.Layer, action->GetName(), {}, showErrors);
    // Saved and the error texts are read only after this call, so the success line is never
    // printed before the commit.
    Udocumentactions::TDocumentAction::Commit(*opened.Layer, outcome);
    // One record was required above, so the first entry of each list is the one reported. Both
    // lists must be non-empty for front() to be valid.
    const int before = outcome.Before.front(), after = outcome.After.front();
    if (!outcome.Saved) {
      std::string text;
      // Errors are joined by line breaks with none at the front: "A" and "B" give two lines. With
      // no error texts, the message below says the state did not change.
      for (const std::string& error : outcome.Errors) text += (text.empty() ? "" : "\n") + error;
      return Ulayercommands::Fail(text.empty() ? "состояние документа не изменилось" : text);
    }
    // A document that had no state has no jump to find. Going from 0 to a state therefore prints
    // "начальное состояние" in the brackets, as does a pair of states for which no jump is found.
    Ref<IJump> jump = before > 0 ? workflow->FindJump(before, after) : nullptr;
    std::cout << chosen << ": " << StateText(workflow, before) << " -> "
              << StateText(workflow, after) << " ("
              << (jump ? jump->GetName() : std::string("начальное состояние")) << ")\n";
    return 0;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}
}  // namespace

int RunActionCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  try {
    const Ucommandoptions::TCommandLine line =
        Ucommandoptions::Parse(args, Ucommandoptions::Join({{"--scheme", 1}, {"--screenshot", 1}},
                                                           Ucommandoptions::DatabaseOptions()));
    const std::string schemeName = line.Value("--scheme");
    const std::string screenshot = line.Value("--screenshot");
    const std::vector<std::string>& words = line.Positionals();
    std::string actionName;
    // The record is named by any field the user reads ("КБК.Код=0801 0810100590 611") or by ID.
    if (words.size() != 3 || words[1].find('=') == std::string::npos)
      return Ulayercommands::Fail("укажите слой, запись (ПОЛЕ=ЗНАЧ или ID=N) и действие");
    const std::string chosen = words[1];
    actionName = words[2];
    // The layer and the record: the database options with the first two words.
    std::vector<std::string> layerArgs = line.Words({"--database", "--settings"});
    // Drops the action name, which must be the last word here: "LAYER ID=5 ACTION" leaves "LAYER
    // ID=5" for opening the layer.
    layerArgs.pop_back();
    // Without a screenshot no errors window is shown, so the plug-in and Qt are not loaded.
    if (screenshot.empty()) return ActOn(layerArgs, schemeName, chosen, actionName, screenshot);
    // The lambda borrows this function's locals, so it must run before the function returns. ActOn
    // handles its own exceptions, so a refused action comes back through outcome.Code, while
    // outcome.Error carries a failure of the UI entry.
    Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().RunWithForms(argc, argv, screenshot, [&] {
      return ActOn(layerArgs, schemeName, chosen, actionName, screenshot);
    });
    if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
    return outcome.Code;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Uworkflowcommand
