/*
 * Splits a command line into given options and positional words, then answers questions about the
 * result. Parse makes one pass over the words and fills a TCommandLine; the lookups only read it.
 * Each positional is stored together with its index in the original words, and those two lists
 * must grow in step, because Before and After cut the original words at that index. Options and
 * Words go the other way and build words that Parse can split again.
 */
#include "host/CommandOptions.h"

#include <algorithm>

namespace Ucommandoptions {

const std::vector<TOption>& DatabaseOptions() {
  static const std::vector<TOption> options{{"--database", 1}, {"--settings", 1}};
  return options;
}

std::vector<TOption> Join(std::vector<TOption> options, const std::vector<TOption>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

bool TCommandLine::Has(const std::string& name) const {
  return std::any_of(given_.begin(), given_.end(),
                     [&](const TGiven& given) { return given.Name == name; });
}

std::string TCommandLine::Value(const std::string& name, const std::string& fallback) const {
  // Walks from the last use back, so "--to=a --to=b" gives "b". A use without values is passed
  // over, so a switch yields the fallback even when it was given.
  for (auto given = given_.rbegin(); given != given_.rend(); ++given)
    if (given->Name == name && !given->Values.empty()) return given->Values.back();
  return fallback;
}

std::vector<std::string> TCommandLine::Values(const std::string& name) const {
  std::vector<std::string> values;
  for (const TGiven& given : given_)
    if (given.Name == name) values.insert(values.end(), given.Values.begin(), given.Values.end());
  return values;
}

std::vector<std::string> TCommandLine::Options(const std::vector<std::string>& names) const {
  std::vector<std::string> words;
  for (const TGiven& given : given_)
    if (std::find(names.begin(), names.end(), given.Name) == names.end()) {
      continue;
    } else if (given.Values.size() == 1) {
      // Joined: a value that looks like an option stays the value.
      words.push_back(given.Name + "=" + given.Values[0]);
    } else {
      // Switches and options with several values have no "=" form that Parse accepts, so the name
      // and its values stay separate words.
      words.push_back(given.Name);
      words.insert(words.end(), given.Values.begin(), given.Values.end());
    }
  return words;
}

std::vector<std::string> TCommandLine::Words(const std::vector<std::string>& names) const {
  std::vector<std::string> words = Options(names);
  // A positional that looks like an option stays one behind the end of the options.
  if (std::any_of(positionals_.begin(), positionals_.end(),
                  [](const std::string& word) { return word.starts_with("--"); }))
    words.push_back("--");
  words.insert(words.end(), positionals_.begin(), positionals_.end());
  return words;
}

std::vector<std::string> TCommandLine::Before(size_t positional) const {
  // For "--database x tree", at_[0] is 2, so Before(0) is the first two words. Without such a
  // positional the whole line counts as before it, and After is empty.
  const size_t end = positional < at_.size() ? at_[positional] : args_.size();
  return {args_.begin(), args_.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::vector<std::string> TCommandLine::After(size_t positional) const {
  if (positional >= at_.size()) return {};
  return {args_.begin() + static_cast<std::ptrdiff_t>(at_[positional] + 1), args_.end()};
}

TCommandLine Parse(const std::vector<std::string>& args, const std::vector<TOption>& options) {
  auto find = [&](const std::string& name) {
    return std::find_if(options.begin(), options.end(),
                        [&](const TOption& option) { return option.Name == name; });
  };
  TCommandLine line;
  line.args_ = args;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      for (size_t k = i + 1; k < args.size(); ++k) {
        line.positionals_.push_back(args[k]);
        line.at_.push_back(k);
      }
      break;
    }
    if (!word.starts_with("--")) {
      line.positionals_.push_back(word);
      line.at_.push_back(i);
      continue;
    }
    const size_t equals = word.find('=');
    // Without "=" the position is npos and substr keeps the whole word.
    const std::string name = word.substr(0, equals);
    const auto option = find(name);
    if (option == options.end()) throw EOptionError("неизвестный параметр " + name);
    TCommandLine::TGiven given{name, {}};
    if (equals != std::string::npos) {
      if (option->Values != 1)
        throw EOptionError(option->Values == 0 ? "параметр " + name + " задаётся без значения"
                                               : "укажите значение после " + name);
      // "--to=" passes as a given option with an empty value.
      given.Values.push_back(word.substr(equals + 1));
    } else {
      for (int n = 0; n < option->Values; ++n) {
        // Only names this command knows stop a value, compared up to any "="; another word with
        // dashes is taken as the value. The ++i below consumes it, so the outer loop does not read
        // it again.
        if (i + 1 >= args.size() ||
            find(args[i + 1].substr(0, args[i + 1].find('='))) != options.end())
          throw EOptionError("укажите значение после " + name);
        given.Values.push_back(args[++i]);
      }
    }
    line.given_.push_back(std::move(given));
  }
  return line;
}

}  // namespace Ucommandoptions
