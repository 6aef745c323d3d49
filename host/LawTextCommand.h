// The law texts of bills from the command line ("lawtext"), and the text of the demo bill that
// `quillon demo` stores.
#pragma once

#include <string>
#include <vector>

namespace Uhostsession {
struct THost;
}

namespace Ulawtextcommand {

//! The texts of bills (detail "ТекстЗакона" of the bill, same "ИД") and their structure rows.
inline constexpr const char* kTextsAlias = "Закон.ТекстыДокументов.Тексты";
inline constexpr const char* kStructureAlias = "Закон.ТекстыДокументов.Структура";

//! Stores the demo bill's text (text 1 and its structure rows with their bodies, through a save
//! of the layers) when the database has no text 1 yet; prints the step.
void StoreDemoLawText(const Uhostsession::THost& host);

//! "lawtext [--database PATH] list": each bill with its "ИД", name and number of text elements;
//! "lawtext show ИД": the bill's elements in order, one line each, indented by level, with the
//! caption and the plain text. Answers the exit code (1 after one line on stderr).
int RunLawTextCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! The usage lines of the command.
const char* Usage();

}  // namespace Ulawtextcommand
