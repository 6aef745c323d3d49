// The stored signatures of a document as a user checks them: each one verified against the trust
// store the settings name, and written out for an outside verifier.
#pragma once

#include <string>
#include <vector>

namespace Usignaturescommand {
//! "signatures [--database PATH] [--settings FILE] ID [--export DIR]": prints one line per stored
//! signature of the document (number, UUID, date, flag, signer, verdict); with --export writes
//! each as DIR/N.xml (the document as signed) and DIR/N.p7s (the signature). Answers 0, or 1
//! with one line on stderr.
int RunSignaturesCommand(const std::vector<std::string>& args);
//! The usage lines of the command.
const char* Usage();
}  // namespace Usignaturescommand
