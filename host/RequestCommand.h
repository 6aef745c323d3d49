// A handbook as a change request would leave it, from the command line.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/events/LayerInterfaces.h"

namespace Urequestcommand {
//! "request [--database PATH] show N [--screenshot FILE.png]": opens the handbook of request N as
//! the detail "Редактор" of its header, merges the request's pending changes into it and prints
//! its rows with their status and control message (with --screenshot: draws the editor's grid,
//! coloured by the changes, into the PNG). "request [--database PATH] edit N KEY FIELD=VALUE..."
//! (or
//! "--new FIELD=VALUE...", "KEY --delete") edits one record of that book, saves it as the
//! request's change and prints the change stored for the record. "request accept N [M...]
//! [--choose N]" builds the administrator's view of the requests of one book, chooses every
//! change of request N (without --choose: each record's head, so every change), accepts the
//! chosen changes into the book in one save and prints what became of each (TRequestAcceptance).
//! Answers 0, 1 with one line on stderr, or 2 when a chosen change was not applied.
//! "request compare N [M...] [--choose N] [--expand] [--screenshot FILE.png]" shows that view
//! in the grid window (or draws it into a PNG), every record's group open with --expand.
//! `argc`/`argv` are the program's, for Qt.
int RunRequestCommand(int& argc, char** argv, const std::vector<std::string>& args);
//! One acceptance as "request accept" runs it, in its steps (the command, and the tests of two
//! administrators at once, run them).
class TRequestAcceptance {
 public:
  TRequestAcceptance();
  ~TRequestAcceptance();
  TRequestAcceptance(const TRequestAcceptance&) = delete;
  TRequestAcceptance& operator=(const TRequestAcceptance&) = delete;
  //! Reads the requests of `args` ("N [M...] [--choose N] [--force] [--per-record]"), chooses
  //! their changes, reads the book and applies the chosen changes to it in memory, with the
  //! requests' stamps joined to its save (with --per-record each changed record is read alone,
  //! changed and saved at once here, and the save writes the stamps); 0, or 1 after the
  //! message.
  int Prepare(const std::vector<std::string>& args);
  //! Writes the book and the stamps in one transaction (raises as the save does, nothing
  //! written).
  void Save();
  //! Tells what became of each chosen change; answers 0, or 2 when one was not applied.
  int Print(std::ostream& out) const;
  //! The book being accepted into (nil before Prepare).
  Ref<ILayer> Book() const;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

//! The usage lines of the command.
const char* Usage();
}  // namespace Urequestcommand
