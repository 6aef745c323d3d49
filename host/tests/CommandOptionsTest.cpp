// The one parser of the quillon commands' options: options with and without values, positional
// words, and the one-line refusals of a wrong command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/CommandOptions.h"

namespace {

using Ucommandoptions::EOptionError;
using Ucommandoptions::Parse;
using Ucommandoptions::TCommandLine;
using Ucommandoptions::TOption;
using Words = std::vector<std::string>;

// The options of a command like "grid": switches, one-value and two-value options, and the
// shared database options.
const std::vector<TOption> kOptions = Ucommandoptions::Join(
    {{"--all", 0}, {"--screenshot", 1}, {"--filter", 2}}, Ucommandoptions::DatabaseOptions());

TEST(CommandOptions, SplitsOptionsFromPositionalsInEitherSpelling) {
  const TCommandLine line = Parse({"Alias", "--database=/x/db.fdb", "ID=7", "--all", "--screenshot",
                                   "a.png", "--filter", "Name", "=1", "--settings", "s.ini"},
                                  kOptions);
  EXPECT_EQ(line.Positionals(), (Words{"Alias", "ID=7"}));
  EXPECT_TRUE(line.Has("--all"));
  EXPECT_FALSE(line.Has("--multi"));
  EXPECT_EQ(line.Value("--database"), "/x/db.fdb");
  EXPECT_EQ(line.Value("--screenshot"), "a.png");
  EXPECT_EQ(line.Values("--filter"), (Words{"Name", "=1"}));
  EXPECT_EQ(line.Value("--settings"), "s.ini");
  EXPECT_EQ(line.Value("--missing", "default"), "default");
  // A value may hold "=" and be empty.
  EXPECT_EQ(Parse({"--screenshot=a=b.png"}, kOptions).Value("--screenshot"), "a=b.png");
  EXPECT_TRUE(Parse({"--screenshot="}, kOptions).Has("--screenshot"));
}

TEST(CommandOptions, LastUseOfAnOptionWinsAndEveryUseIsKept) {
  const TCommandLine line = Parse({"--screenshot", "a", "--screenshot=b"}, kOptions);
  EXPECT_EQ(line.Value("--screenshot"), "b");
  EXPECT_EQ(line.Values("--screenshot"), (Words{"a", "b"}));
}

TEST(CommandOptions, DoubleDashEndsTheOptions) {
  const TCommandLine line = Parse({"--all", "--", "--all", "--unknown"}, kOptions);
  EXPECT_TRUE(line.Has("--all"));
  EXPECT_EQ(line.Positionals(), (Words{"--all", "--unknown"}));
}

TEST(CommandOptions, RefusesAWrongCommandLineWithOneLineNamingTheOption) {
  const struct {
    Words args;
    std::string message;
  } cases[] = {
      {{"Alias", "--colour"}, "неизвестный параметр --colour"},
      {{"--colour=red"}, "неизвестный параметр --colour"},
      {{"-"}, ""},  // one dash is a positional word
      {{"Alias", "--screenshot"}, "укажите значение после --screenshot"},
      {{"--filter", "Name"}, "укажите значение после --filter"},
      {{"--filter=Name"}, "укажите значение после --filter"},
      {{"--screenshot", "--all"}, "укажите значение после --screenshot"},
      {{"--database", "--settings=s.ini"}, "укажите значение после --database"},
      {{"--all=yes"}, "параметр --all задаётся без значения"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    if (c.message.empty())
      EXPECT_NO_THROW(Parse(c.args, kOptions));
    else
      EXPECT_THAT([&] { Parse(c.args, kOptions); },
                  testing::ThrowsMessage<EOptionError>(testing::StrEq(c.message)));
  }
}

TEST(CommandOptions, WordsHandOnTheNamedOptionsAndThePositionals) {
  const TCommandLine line =
      Parse({"--all", "Alias", "--database", "db.fdb", "--", "--odd"}, kOptions);
  EXPECT_EQ(line.Options({"--database", "--settings"}), Words{"--database=db.fdb"});
  EXPECT_EQ(line.Words({"--database", "--settings"}),
            (Words{"--database=db.fdb", "--", "Alias", "--odd"}));
  // Handed on and parsed again by a helper that knows only the database options.
  const TCommandLine again =
      Parse(line.Words({"--database", "--settings"}), Ucommandoptions::DatabaseOptions());
  EXPECT_EQ(again.Value("--database"), "db.fdb");
  EXPECT_EQ(again.Positionals(), (Words{"Alias", "--odd"}));
  // A value that looks like an option goes on as that value; a two-value option as words.
  const TCommandLine odd = Parse({"--database=--settings", "--filter", "a", "b"}, kOptions);
  EXPECT_EQ(odd.Options({"--database", "--filter"}),
            (Words{"--database=--settings", "--filter", "a", "b"}));
  EXPECT_EQ(Parse(odd.Options({"--database"}), kOptions).Value("--database"), "--settings");
}

TEST(CommandOptions, SubCommandGetsTheWordsAfterItsName) {
  // "request --database db.fdb accept 1 2 --force": the command reads the database options, the
  // sub-command "accept" reads its own.
  const std::vector<TOption> accept = {{"--force", 0}, {"--choose", 1}};
  const TCommandLine line =
      Parse({"--database", "db.fdb", "accept", "1", "--force", "2"},
            Ucommandoptions::Join(accept, Ucommandoptions::DatabaseOptions()));
  EXPECT_EQ(line.Before(0), (Words{"--database", "db.fdb"}));
  EXPECT_EQ(line.After(0), (Words{"1", "--force", "2"}));
  EXPECT_EQ(Parse(line.After(0), accept).Positionals(), (Words{"1", "2"}));
  EXPECT_EQ(line.After(3), Words{});
  EXPECT_EQ(line.Before(3), line.Before(99));
  EXPECT_EQ(Parse({"--", "--x", "y"}, {}).After(0), Words{"y"});
}

}  // namespace
