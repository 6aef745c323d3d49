// A filter-parameter collection as a user sees it: its parameters and their children.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Uparamscommand {
//! "params [--database PATH] NAME": makes the collection NAME through "System.ConstraintParams",
//! initializes it and prints its parameters one per line (name, caption, value type, value,
//! check state), each one's children indented by two blanks below it. Answers 0, or 1 with one
//! line on stderr ("Коллекция параметров не найдена: NAME" for an unknown name). With
//! "--screenshot FILE.png" the collection's panel is built offscreen, its rows printed and its
//! picture written instead. "params NAME ALIAS [PARAM=TEXT...]" shows the panel above the grid of
//! the layer ALIAS: each TEXT is typed into the row whose tab is PARAM ("Нет параметра: PARAM" for
//! none, exit 1), then "Применить" hands the collection's result to the layer, which prints the
//! variables ("name = value") and "строк: N". "--choose PARAM=ROW[,ROW...]" (repeatable) presses
//! the edit button of the row PARAM first and chooses the records at those positions (from 1) in
//! the choice window it opens, as a user would.
int RunParamsCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! Reads "PARAM=ROW[,ROW...]": the tab and the positions (whole numbers from 1); false for any
//! other text.
bool ParseChoice(const std::string& text, std::pair<std::string, std::vector<int>>& choice);
//! The usage line of the command.
const char* Usage();
}  // namespace Uparamscommand
