// The windows of the quillon program live in a plug-in beside it, libquillon_gui.so, which brings
// Qt and the UI libraries into the process. The program loads it when a command first needs a
// window, so commands without windows never load Qt. The plug-in resolves the platform and the
// subsystems from the libraries the program is linked to (one copy of each in the process).
// This header is Qt-free: the program and the plug-in share it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "layer-runtime/layer/Layer.h"
#include "workflow/AttachedFiles.h"

namespace Uuiplugin {

//! The plug-in's file name, looked for as the system's plug-ins are (Usystemplugins::Folders).
inline constexpr const char* FileName = "libquillon_gui.so";
//! The exported function that answers the plug-in's entry table.
inline constexpr const char* EntryName = "QuillonUiPlugin";
//! Changes whenever the entry table changes: a plug-in of another build is refused.
inline constexpr int Version = 23;

//! What the grid window shows.
struct TGridRequest {
  std::string Alias;
  Ref<TLayer> Layer;
  //! A PNG file to draw the window into offscreen; empty: the window is shown until closed.
  std::string Screenshot;
  //! Fields to group the grid's rows by ("A,B"), through a grouping manager; empty: none.
  std::string Group;
  //! Shown as a reference book in the selection dialog instead of the grid window.
  bool Handbook = false;
  //! In the selection dialog, several records are marked ("MultiSelect").
  bool Multi = false;
  //! A totals layer whose rows are shown under the money columns they total; empty: none.
  std::string Totals;
  //! Rows (1-based) chosen in the grid, whose sums go under the totalled columns; empty: none.
  std::vector<int> Select;
  //! The layer's changes shown: cells coloured by the rows' change status.
  bool Changes = false;
  //! A column's title filter (field and filter text), with the reset-filter button over the
  //! titles; empty field: none.
  std::string FilterField, FilterText;
  //! A stored context menu given to every column; empty: none.
  std::string ColumnMenu;
  //! A controller run over the grid ("Грид") and the layer ("Слой") once the grid shows the
  //! layer: the interface of that kind of window; empty: none.
  std::string Interface;
  //! Run with the grid's view once the grid shows the layer, after Interface: the caller's own
  //! controllers over the grid (a command that tunes the grid as its interface does); empty: none.
  std::function<void(const Ref<IInterface>& grid)> Tune;
  //! A field whose edit button is pressed on the first row: the choice window it opens is what
  //! the screenshot shows (closed without a choice); empty: none.
  std::string Choose;
  //! The screenshot's report prints every row, not only the first kPrintedRows.
  bool AllRows = false;
  //! When set, the layer's data is not read yet: this reads it. A plain grid window shows first
  //! and fills as the rows arrive; a window that needs every row to be built reads first.
  std::function<void()> Read;
};

//! The rows a grid's screenshot report prints unless every row is asked for.
inline constexpr int kPrintedRows = 50;

//! What the view window shows.
struct TViewRequest {
  //! A view name of the object factory, or a control class.
  std::string Name;
  //! Properties written through the view before it is shown: name and value text.
  std::vector<std::pair<std::string, std::string>> Properties;
  //! Properties written after them as values, objects among them (a list a view shows).
  std::vector<std::pair<std::string, Variant>> Values;
  //! A PNG file to draw the window into offscreen; empty: the window is shown until closed.
  std::string Screenshot;
  //! A stored layout ("System.LayoutsDef") the control is laid out with; empty: none.
  std::string Layout;
  //! A tool-panel group ("Платформа.ПанелиИнструментов") whose buttons are created in the
  //! view (in the tool bar of its layout when it has one); empty: none.
  std::string Panels;
};

//! What the parameter panel shows.
struct TParamsRequest {
  //! The collection's name, for the caption.
  std::string Name;
  //! The collection (IConstraintParams), initialised.
  Ref<IInterface> Collection;
  //! A PNG file to draw the panel into offscreen; empty: the panel is shown until closed.
  std::string Screenshot;
  //! The layer the panel filters, shown in a grid below it with "Применить" between (nil:
  //! the panel alone).
  std::string Alias;
  Ref<TLayer> Layer;
  //! Texts typed into the rows whose tab is the first of each pair, in order, before
  //! "Применить" is pressed once (a check row takes 1 or 0); empty: nothing is typed or pressed.
  std::vector<std::pair<std::string, std::string>> Typed;
  //! Rows pressed before the texts are typed: the edit button of the row whose tab is the first
  //! of each pair is pressed, and in the choice window it opens the records at those positions
  //! (from 1) are chosen and confirmed, as a user would. Like Typed, makes "Применить" pressed.
  std::vector<std::pair<std::string, std::vector<int>>> Chosen;
};

//! What the attached-files viewer shows: the files of one document with what the user may do.
struct TFilesRequest {
  //! The document's ID.
  int64_t Document = 0;
  //! What the buttons are enabled by.
  Uattachedfiles::TFileRights Rights;
  //! The rights asked again inside every write of the window.
  Uattachedfiles::TRightsCheck Check;
  //! A PNG file to draw the window into offscreen; empty: the window is shown until closed.
  std::string Screenshot;
};

//! What the interface window shows.
struct TInterfaceRequest {
  //! A user interface of "System.UserInterfaces".
  std::string Name;
  //! A PNG file to draw the interface's form into offscreen; empty: the form is shown modally.
  std::string Screenshot;
};

//! What the workplace window shows.
struct TWorkplaceRequest {
  //! The user interface opened in a tab at once ("" : none).
  std::string Interface;
  //! The workplace list docked on the left ("": the database's default one, when it has one).
  std::string List;
  //! A layer whose fields fill the parameter panel; its grid, filtered by what the panel holds,
  //! takes the client area ("": the workplace form).
  std::string LayerPanel;
  //! "FIELD=TEXT": typed into the panel's parameter "$Layer.FIELD" as a user types (with a
  //! form: "NAME=TEXT" into the panel row NAME).
  std::vector<std::string> PanelInputs;
  //! A form of a library of forms opened in a tab ("": none): a class identifier, a program
  //! identifier of the store or a form class a server library of the store registers.
  std::string Form;
  //! The caption of the form's page made current ("": the form's first).
  std::string Page;
  //! A PNG file to draw the main window into offscreen; empty: the window is shown until closed.
  std::string Screenshot;
};

//! What the amendments table's grid shows and what is typed into it.
struct TTruncTableRequest {
  std::string Alias;
  //! The table, prepared (its amendment columns laid out, its running sums computed).
  Ref<TLayer> Layer;
  //! A PNG file to draw the grid form into; empty: no picture. The window is never shown.
  std::string Screenshot;
  //! A value typed into the cell of a row (from 1) and a column (a field name), in order.
  struct TCell {
    int Row = 0;
    std::string Column, Text;
  };
  std::vector<TCell> Typed;
  //! Run once every value is typed (the caller prints the rows).
  std::function<void()> AfterTyped;
};

//! The outcome of a UI entry: the exit code, and the message when it failed.
struct TUiOutcome {
  int Code = 0;
  std::string Error;
};

//! One class a start-up row of the UI libraries lists, as the loaded UI serves it.
struct TUiClassCheck {
  std::string Row;
  std::string Name;
  //! Made by name.
  bool Registered = false;
  //! The class name the made control answers ("" when none was made).
  std::string MadeAs;
};

//! The plug-in's entry table.
struct TUiPlugin {
  int Version;
  //! Shows the layer's rows in the grid window; `argc`/`argv` are the program's, for Qt.
  TUiOutcome (*ShowGrid)(int& argc, char** argv, const TGridRequest& request);
  //! Makes the view of a name, writes its properties, prints its properties and events and
  //! shows its control in a form (or draws it into a PNG).
  TUiOutcome (*ShowView)(int& argc, char** argv, const TViewRequest& request);
  //! Builds the panel of a filter-parameter collection in the second panel's view, prints its
  //! rows and shows it (or draws it into a PNG).
  TUiOutcome (*ShowParams)(int& argc, char** argv, const TParamsRequest& request);
  //! Shows the attached-files viewer of a document (or draws it into a PNG); prints its rows.
  TUiOutcome (*ShowFiles)(int& argc, char** argv, const TFilesRequest& request);
  //! Builds the user interface of a name and shows it modally under its name (or draws its form
  //! into a PNG and closes it); the interface is finalized afterwards.
  TUiOutcome (*ShowInterface)(int& argc, char** argv, const TInterfaceRequest& request);
  //! Opens the main window with the workplace form made by its class identifier, showing the
  //! interface named (or draws the window into a PNG and closes it). The form's messages while
  //! it opens go to the console and make the outcome 1; later ones go to the window host.
  TUiOutcome (*ShowWorkplace)(int& argc, char** argv, const TWorkplaceRequest& request);
  //! Every class the start-up rows of the loaded UI libraries list, made by name in an offscreen
  //! application (rows without names are reported with an empty Name).
  std::vector<TUiClassCheck> (*CheckStartup)();
  //! Whether the modal host makes a dialog of that class name (registered by the UI libraries).
  bool (*DialogClassRegistered)(const std::string& className);
  //! The object registry as the plug-in's code sees it (the program's, when the process holds
  //! one copy of the platform).
  const void* (*ObjectRegistry)();
  //! Builds the wizard of a name ("System.MasterDlg") and shows it modally (or draws its first
  //! step into a PNG and cancels it); the wizard is released afterwards.
  TUiOutcome (*ShowWizard)(int& argc, char** argv, const TInterfaceRequest& request);
  //! Runs `body` in an application of widgets and answers its exit code; with `screenshot`, the
  //! first modal form, file dialog or folder dialog the body shows is drawn into that PNG and
  //! cancelled.
  TUiOutcome (*RunWithForms)(int& argc, char** argv, const std::string& screenshot,
                             const std::function<int()>& body);
  //! Builds the layer grid form of the amendments table offscreen, types the values into its
  //! cells as a user types them (the linked fields carry the running sums), runs AfterTyped and
  //! draws the form into the PNG when one is asked for.
  TUiOutcome (*ShowTruncTable)(int& argc, char** argv, const TTruncTableRequest& request);
};

//! Loads the plug-in from the program's folder on the first call and answers its entry table;
//! later calls answer the same table. Raises EBaseException naming the file when it cannot be
//! loaded or is of another build.
const TUiPlugin& Load();
//! Whether the plug-in was loaded in this process.
bool Loaded();
//! Why no window can be shown, in one line for the user ("" when one can): no desktop session,
//! a Qt platform that draws no window on a screen, or an X display that does not answer.
std::string NoDisplayReason();

}  // namespace Uuiplugin
