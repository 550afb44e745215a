#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <string>

// Windows ends its descriptions with ".\r\n", glibc with nothing; the boxes
// add their own full stop after the text.
TEST(OsError, DescriptionsLoseTheirTrailingBlanksAndStops) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"No such file or directory", "No such file or directory"},
      {"Access is denied.\r\n", "Access is denied"},
      {"There is not enough space on the disk. \t\n", "There is not enough space on the disk"},
      {"Version 1.2 failed.", "Version 1.2 failed"},
      {"...\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WithoutTrailingBlanksAndStops(c.text), c.expected) << c.text;
}
