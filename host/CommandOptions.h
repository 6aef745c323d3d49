// The options of the quillon commands: every command reads its command line through this one
// parser. A command names the options it takes; the parser splits the words into those options
// and the positional words, and refuses an unknown option or a missing value with one line that
// names the option.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Ucommandoptions {

//! A command line the parser refused; the message is one line naming the option.
struct EOptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

//! One option of a command: its name with the dashes ("--to") and how many values follow it
//! (0: a switch; 1: "--to FILE" or "--to=FILE"; 2: "--filter FIELD TEXT").
struct TOption {
  std::string Name;
  int Values = 0;
};

//! The options every command that works over a database takes: "--database PATH" and
//! "--settings FILE".
const std::vector<TOption>& DatabaseOptions();

//! `options` and `more` in one list (a command's own options with shared ones).
std::vector<TOption> Join(std::vector<TOption> options, const std::vector<TOption>& more);

//! A command line split by the parser.
class TCommandLine {
 public:
  //! Whether the option was given.
  bool Has(const std::string& name) const;
  //! The value of the last use of a one-value option; `fallback` when it was not given.
  std::string Value(const std::string& name, const std::string& fallback = {}) const;
  //! The values of every use of the option in order (a two-value option adds both per use).
  std::vector<std::string> Values(const std::string& name) const;
  //! The words that are no option, in order.
  const std::vector<std::string>& Positionals() const { return positionals_; }
  //! The options among `names` that were given, as words again ("--database=PATH").
  std::vector<std::string> Options(const std::vector<std::string>& names) const;
  //! Options(names) followed by the positional words: what a command hands on to a helper that
  //! parses them itself.
  std::vector<std::string> Words(const std::vector<std::string>& names) const;
  //! The words of the command line before and after its n-th positional word (0 first), as
  //! given: a command with sub-commands reads its own options before the sub-command's name and
  //! hands the words after it to the sub-command, which reads them with its own options.
  std::vector<std::string> Before(size_t positional) const;
  std::vector<std::string> After(size_t positional) const;

 private:
  friend TCommandLine Parse(const std::vector<std::string>& args,
                            const std::vector<TOption>& options);
  struct TGiven {
    std::string Name;
    std::vector<std::string> Values;
  };
  std::vector<TGiven> given_;
  std::vector<std::string> positionals_;
  std::vector<std::string> args_;
  std::vector<size_t> at_;  // where each positional stands in args_
};

//! Splits `args` by `options`. An option is "--name" with its values as the next words, or
//! "--name=VALUE" for a one-value option; "--" ends the options (every later word is
//! positional); any other word is positional. Raises EOptionError for a word beginning with
//! "--" that is no option of the command ("неизвестный параметр --x"), a missing value, also
//! where the next word is another option of the command ("укажите значение после --x"), and a
//! value given to a switch ("параметр --x задаётся без значения").
TCommandLine Parse(const std::vector<std::string>& args, const std::vector<TOption>& options);

}  // namespace Ucommandoptions
