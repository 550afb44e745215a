// The GNU option parser of the Linux command line: options anywhere among
// the names, "--" ending them, and GNU getopt's words for a refusal.
#include "app/gnu_options.h"

#include <gtest/gtest.h>

namespace {
using Words = std::vector<std::string>;

// A table of the tests' own, so the cases do not depend on the modes behind ProgramOptions();
// delay has a short name here to cover short options with a value.
constexpr OptionDefinition kKnown[] = {
    {"help", 'h', false},
    {"version", '\0', false},
    {"delay", 'd', true},
};

TEST(ParseGnuOptions, OptionsAnywhereUntilDoubleDash) {
  struct Case {
    Words arguments;
    std::vector<GivenOption> options;
    Words operands;
  };
  // In "-hd", "9" the h takes nothing and the d, last in its argument, takes the next one.
  // "--delay=" gives an empty value instead of taking x.til, and only the first "--" is dropped,
  // the second being a name.
  const Case cases[] = {
      {{"a.til", "b.til"}, {}, {"a.til", "b.til"}},
      {{"a.til", "--help"}, {{"help", ""}}, {"a.til"}},
      {{"-h", "a.til"}, {{"help", ""}}, {"a.til"}},
      {{"--", "-x.til", "--help"}, {}, {"-x.til", "--help"}},
      {{"a.til", "--", "--"}, {}, {"a.til", "--"}},
      {{"-", "./--help"}, {}, {"-", "./--help"}},
      {{"--delay", "50", "x.til"}, {{"delay", "50"}}, {"x.til"}},
      {{"--delay=", "x.til"}, {{"delay", ""}}, {"x.til"}},
      {{"--delay=7=8"}, {{"delay", "7=8"}}, {}},
      {{"-d40", "-hd", "9"}, {{"delay", "40"}, {"help", ""}, {"delay", "9"}}, {}},
      {{""}, {}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParsedOptions parsed = ParseGnuOptions(c.arguments, kKnown);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options, c.options);
    EXPECT_EQ(parsed.operands, c.operands);
  }
}

TEST(ParseGnuOptions, RefusalsInGetoptsWords) {
  struct Case {
    Words arguments;
    const char* error;
  };
  // "-x.til" is read as a row of short options and fails at x; "--gif=3" is refused by its name
  // alone, without the value.
  const Case cases[] = {
      {{"--gif", "x.til"}, "unrecognized option '--gif'"},
      {{"x.til", "--HELP"}, "unrecognized option '--HELP'"},
      {{"--gif=3"}, "unrecognized option '--gif'"},
      {{"--help=1"}, "option '--help' doesn't allow an argument"},
      {{"--delay"}, "option '--delay' requires an argument"},
      {{"-x.til"}, "invalid option -- 'x'"},
      {{"-hq"}, "invalid option -- 'q'"},
      {{"-d"}, "option requires an argument -- 'd'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // Only the error is compared: for "-hq" the parser has already stored help in the options.
    EXPECT_EQ(ParseGnuOptions(c.arguments, kKnown).error, c.error);
  }
}
}  // namespace
