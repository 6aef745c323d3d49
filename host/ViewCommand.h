// The "view" command: the scriptable view of a name or of a control class, its properties and
// events, and its control in a window or written to a picture.
#pragma once

#include <string>
#include <vector>

namespace Uviewcommand {
//! "view NAME [PROP=VALUE...] [--layout LAYOUT] [--screenshot FILE.png]": makes the view NAME (a
//! registered view, or a view over a new control of the class NAME), writes the properties
//! through the view, lays its control out from the stored layout LAYOUT, prints its properties
//! ("Свойства:"), events ("События:") and, with a layout, its controls and areas ("Области:"),
//! and shows its control in a form until it is closed, or draws the form into a PNG file;
//! answers the exit code.
int RunViewCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! "ui NAME [--database FILE] [--screenshot FILE.png]": starts the system over the database,
//! builds the user interface NAME and shows it modally (or draws its form into a PNG, printing
//! "Снимок записан: …"); a name without a description is one line and exit 1.
int RunUiCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! "workplace [--database FILE] [--interface NAME] [--screenshot FILE.png]": starts the system,
//! opens the main window with the workplace form showing the interface NAME and works it until
//! it is closed (or draws it into a PNG); a message of the form while it opens is exit 1.
int RunWorkplaceCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! "wizard NAME [--database FILE] [--screenshot FILE.png]": starts the system over the
//! database, builds the wizard NAME and shows it modally (or draws its first step into a PNG and
//! cancels it, printing "Снимок записан: FILE (W×H, шаг 1 из N)"); a name without a description
//! is one line and exit 1.
int RunWizardCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! The usage lines of the commands.
const char* Usage();
}  // namespace Uviewcommand
