// The files attached to a document, from the command line.
#pragma once

#include <string>
#include <vector>

namespace Ufilescommand {
//! "files [--database PATH] ALIAS [FIELD=VALUE...]": the records of a layer with their IDs and
//! has-files flags.
//! "files [--database PATH] ALIAS ID=N [--attach FILE] [--save DIR] [--window | --screenshot
//! FILE.png]": lists the files of the record N of a layer with what the user may do; attaches a
//! file (under the layer's rights, asked again inside the write) and saves every file into a
//! folder through the viewer's own reads and writes; shows the viewer, or draws it into a PNG
//! offscreen. Answers 0, or 1 with one line on stderr.
int RunFilesCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! The usage lines of the command.
const char* Usage();
}  // namespace Ufilescommand
