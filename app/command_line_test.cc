// The Windows command-line split and ParamStr.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "platform/executable.h"

namespace {
using Words = std::vector<std::string>;

TEST(SplitCommandLine, BlanksSeparateAndQuotesGroup) {
  struct Case {
    const char* line;
    Words words;
  };
  // Quotes only switch grouping on and off, so a"b c"d is one word, ab cd, and an unclosed quote
  // runs to the end. A backslash before a quote stays plain text, so the folder name ends there.
  const Case cases[] = {
      {"Quorvel.exe a.til", {"Quorvel.exe", "a.til"}},
      {"\"C:\\Program Files\\Quorvel.exe\"  \"My Folder\\\" out",
       {"C:\\Program Files\\Quorvel.exe", "My Folder\\", "out"}},
      {"q \":copyexe \"", {"q", ":copyexe "}},
      {"q a\"b c\"d", {"q", "ab cd"}},
      {"q\t\x01x\ny", {"q", "x", "y"}},
      {"q \"\" out", {"q", "", "out"}},
      {"q \"open to the end", {"q", "open to the end"}},
      {"   ", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST(ParamStr, AbsentArgumentsAreEmptyAndZeroIsTheProgram) {
  const Words arguments = {"first", "second"};
  EXPECT_EQ(ParamStr(arguments, 1), "first");
  EXPECT_EQ(ParamStr(arguments, 2), "second");
  EXPECT_EQ(ParamStr(arguments, 3), "");
  EXPECT_EQ(ParamStr({}, 1), "");
  // Compared with the function itself, since the test binary's name is not fixed here.
  EXPECT_EQ(ParamStr(arguments, 0), ExecutableFileName());
}

}  // namespace
