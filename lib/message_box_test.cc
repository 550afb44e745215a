// Message boxes: the pass-through to the platform, and the Linux terminal form.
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
// A box as the installed sink received it.
struct ShownBox {
  void* owner;
  std::string text, caption;
  uint32_t flags;
};
std::vector<ShownBox> g_shown;

int RecordBox(void* owner, const std::string& text, const std::string& caption, uint32_t flags) {
  g_shown.push_back({owner, text, caption, flags});
  return 7;
}

// Removes the sink again, whatever the test's outcome.
struct SinkScope {
  explicit SinkScope(MessageBoxSink sink) { SetMessageBoxSink(sink); }
  ~SinkScope() { SetMessageBoxSink(nullptr); }
};

TEST(SysUtilsMessageBox, PassesEverythingThroughAndReturnsTheResult) {
  g_shown.clear();
  SinkScope sink(RecordBox);
  int owner_object = 0;
  EXPECT_EQ(ShowMessageBox(nullptr, "Operation succesful.", "Quorvel", kMbOk | kMbIconInformation),
            7);
  EXPECT_EQ(ShowMessageBox(&owner_object, "a\r\nb", "", kMbIconError), 7);
  ASSERT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(g_shown[0].owner, nullptr);
  EXPECT_EQ(g_shown[0].text, "Operation succesful.");
  EXPECT_EQ(g_shown[0].caption, "Quorvel");
  EXPECT_EQ(g_shown[0].flags, kMbIconInformation);
  EXPECT_EQ(g_shown[1].owner, &owner_object);
  EXPECT_EQ(g_shown[1].text, "a\r\nb");
  EXPECT_EQ(g_shown[1].caption, "");
  EXPECT_EQ(g_shown[1].flags, kMbIconError);
}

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
