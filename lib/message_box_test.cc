// Message boxes: the terminal form the Linux program and the console build
// of the tests print.
#include <gtest/gtest.h>

#include "lib/MzSysUtils.h"
#include "platform/message_box.h"

#ifndef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "tests/test_support_sysutils.h"
#endif

namespace {

#ifndef _WIN32
// Information boxes go to standard output, error boxes to standard error;
// CR LF becomes a line break and one line break ends the text.
TEST(SysUtilsMessageBox, TerminalForm) {
  struct Case {
    std::string text;
    uint32_t flags;
    std::string out, err;
  } cases[] = {
      {"Operation succesful.", kMbIconInformation, "Operation succesful.\n", ""},
      {"Bad file.\r\nC:\\x.til", kMbIconError, "", "Bad file.\nC:\\x.til\n"},
      {"lone\rcr\n", kMbIconError, "", "lone\rcr\n\n"},
      {"", kMbIconInformation, "\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int result = ShowMessageBox(nullptr, c.text, "Quorvel", kMbOk | c.flags);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, kIdOk);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
}

// A box whose text cannot be written was not shown: result 0.
TEST(SysUtilsMessageBox, UnwritableTerminalGivesZero) {
  const std::string result = RunInChildAsNobody([] {
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0) return std::string("no /dev/full");
    return std::to_string(ShowMessageBox(nullptr, "text", "Quorvel", kMbIconInformation));
  });
  EXPECT_EQ(result, "0");
}
#endif
}  // namespace
