// The GIF mode's command line: its forms and its delay.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/gif_options.h"
#include "app/gnu_options.h"
#include "app/run_modes.h"
#include "platform/memory_disk.h"
#include "til/gif_make.h"
#include "platform/exceptions.h"

namespace {
TEST(GifOptions, DelaysAreMillisecondsInStepsOfTen) {
  EXPECT_EQ(ParseGifDelay("20"), 2);
  EXPECT_EQ(ParseGifDelay("100"), 10);
  EXPECT_EQ(ParseGifDelay("655350"), 65535);
  // 0 and 10 ms browsers play at 100 ms.
  for (const char* bad :
       {"", "0", "10", "15", "-10", "+10", "655360", "99999999999999999990", "1e3", " 10"}) {
    SCOPED_TRACE(bad);
    try {
      ParseGifDelay(bad);
      ADD_FAILURE() << "taken";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(),
                "The delay of a GIF frame must be a whole number of milliseconds from 20 to "
                "655350, in steps of 10, not \"" +
                    std::string(bad) + "\"");
    }
  }
}

// The mode a command line asks for, its options taken as the program takes
// them, and the delay the GIF mode would use.
struct GifRun {
  std::string mode;
  int delay = -1;
  std::vector<std::string> names;
};
GifRun ChosenBy(const std::vector<std::string>& arguments) {
  const ParsedOptions parsed = ParseGnuOptions(arguments, ProgramOptions());
  EXPECT_EQ(parsed.error, "");
  MemoryDisk disk;
  const ChosenMode chosen = ChooseMode(disk, parsed.options, parsed.operands);
  const std::string* delay = chosen.request.Value("delay");
  return {chosen.mode->name, delay ? ParseGifDelay(*delay) : kDefaultGifDelay,
          chosen.request.names};
}

// The same forms on both systems: the options, and the ":gif" command that
// a shortcut carries.
TEST(GifOptions, TheFormsOfTheGifMode) {
  using Args = std::vector<std::string>;
  const struct {
    Args arguments;
    int delay;
    Args names;
  } cases[] = {
      {{":gif", "a.til", "b*.til"}, 10, {"a.til", "b*.til"}},
      {{":gif:40", "a.til"}, 4, {"a.til"}},
      {{":gif"}, 10, {}},
      {{"--gif", "a.til"}, 10, {"a.til"}},
      {{"a.til", "--gif"}, 10, {"a.til"}},
      {{"--gif", "--delay", "250", "a.til"}, 25, {"a.til"}},
      {{"--delay=30", "--gif", "--", "--delay", "x"}, 3, {"--delay", "x"}},
      {{"--delay", "80", ":gif", "o.til"}, 8, {"o.til"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const GifRun run = ChosenBy(c.arguments);
    EXPECT_EQ(run.mode, "gif");
    EXPECT_EQ(run.delay, c.delay);
    EXPECT_EQ(run.names, c.names);
  }
  for (const Args& other :
       {Args{"a.til"}, Args{":GIF", "a.til"}, Args{":gifs", "a.til"}, Args{"a.til", ":gif"}})
    EXPECT_EQ(ChosenBy(other).mode, "unpack");
  EXPECT_EQ(ChosenBy({}).mode, "usage");
  try {
    ChosenBy({"--delay", "50", "a.til"});
    ADD_FAILURE() << "taken";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The option --delay is only used with --gif");
  }
  EXPECT_EQ(ParseGnuOptions({"--gif", "--delay"}, ProgramOptions()).error,
            "option '--delay' requires an argument");
}

}  // namespace
