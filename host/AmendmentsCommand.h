// The amendment register from the command line: the bills with their amendments, requests and
// operations, and the amendment rows of a budget layer.
#pragma once

#include <string>
#include <vector>

namespace Uamendmentscommand {
//! "amendments [--database PATH] tree": each bill, then indented its amendments, their requests
//! (by priority, then number) and the operations of each request, each with its "ИД" in
//! brackets. "amendments [--database PATH] rows ALIAS [--operation ID[,ID...]] [--with-base]
//! [--hide-deleted]": the rows of the layer with "UpdateStatus" and "UpdateGroupIndex", read as
//! the context of amendments asks (the operations' rows; with the base rows; without deletion
//! marks). "amendments apply ALIAS OPERATION[,OPERATION]" lays the operations' amendment rows
//! over the layer; "--amendments ID[,ID]" or "--requests ID[,ID]" in place of the operations lay
//! the accepted requests of the amendments (or the requests) over it through the register's
//! stored controllers. "amendments table ALIAS --amendment ID" shows the layer as the amendments
//! table of the amendment (`argc`/`argv` are the program's, for the grid of --set and
//! --screenshot). Answers the exit code (1 after one line on stderr).
int RunAmendmentsCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! The usage lines of the command.
const char* Usage();
}  // namespace Uamendmentscommand
