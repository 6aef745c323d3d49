#include "host/WorkflowCommand.h"

#include <iostream>

#include "host/LayerCommands.h"
#include "platform/sql/QueryManager.h"
#include "workflow/StatefulDocuments.h"

namespace Uworkflowcommand {

namespace {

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
  return "  workflow [--database ПУТЬ] СХЕМА        схема документооборота: состояния, переходы и\n"
         "                                          действия в порядке кнопок\n";
}

int RunWorkflowCommand(const std::vector<std::string>& args) {
  try {
    // The name is checked before the database is touched.
    size_t names = 0;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--database" || args[i] == "--settings")
        ++i;
      else if (!args[i].starts_with("--database=") && !args[i].starts_with("--settings="))
        ++names;
    }
    if (names != 1) return Ulayercommands::Fail("укажите название схемы документооборота");
    std::vector<std::string> rest;
    Ulayercommands::StartCommandSystem(args, rest);
    Ref<IStateWorkflow> workflow = Ustatefuldocuments::GetWorkflow(rest.at(0));
    std::cout << "Схема: " << workflow->GetName() << "\n";
    std::cout << "Состояния:\n";
    Ref<IList> states = workflow->GetStates();
    for (int i = 0; i < states->Size(); ++i) {
      Ref<IState> state = At<IState>(states, i);
      std::cout << "  " << state->GetCode() << " " << state->GetName() << "\n";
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
      for (int k = 0; k < own->Size(); ++k) {
        Ref<IJump> jump = At<IJump>(own, k);
        std::cout << (k == 0 ? ": " : "; ") << jump->GetName() << " (" << JumpText(jump) << ")";
      }
      std::cout << "\n";
    }
    return 0;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Uworkflowcommand
