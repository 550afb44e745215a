// EOSError from the last OS error: the message forms and the code carried.
#include <gtest/gtest.h>

#include <cerrno>

#include "lib/MzSysUtils.h"
#include "platform/os_error.h"
#include "tests/test_support_sysutils.h"

namespace {
TEST(SysUtilsOSError, MessageAndCodeFollowTheLastError) {
  struct Case {
    uint32_t code;
    std::string expected;
  } cases[] = {
      {0, "EOSError 0: A call to an OS function failed"},
      {2, "EOSError 2: System Error.  Code: 2.\r\n" + SysErrorMessage(2)},
#ifndef _WIN32
      {ENOENT, "EOSError 2: System Error.  Code: 2.\r\nNo such file or directory"},
      {EACCES, "EOSError 13: System Error.  Code: 13.\r\nPermission denied"},
      // "%d" shows the code as a signed number.
      {0xFFFFFFFFu, "EOSError 4294967295: System Error.  Code: -1.\r\nUnknown error -1"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(DescribeOSError([&] {
                SetLastOSError(c.code);
                RaiseLastOSErrorAt();
              }),
              c.expected);
  }
}

TEST(SysUtilsOSError, DescriptionsEndInNoBlankBreakOrFullStop) {
  // Windows texts end in ".\r\n", which must go; glibc's end cleanly.
  for (uint32_t code : {2u, 3u, 5u, 13u, 18u, 87u, 123u}) {
    const std::string text = SysErrorMessage(code);
    SCOPED_TRACE(code);
    ASSERT_FALSE(text.empty());
    const unsigned char last = static_cast<unsigned char>(text.back());
    EXPECT_GT(last, ' ');
    EXPECT_NE(last, '.');
  }
}
}  // namespace
