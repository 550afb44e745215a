// The failure that workers report is the one of the lowest position, in
// whatever order they met their failures.
#include "til/first_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

void RecordAt(TFirstFailure& failure, uint64_t position) {
  try {
    throw std::runtime_error("failure " + std::to_string(position));
  } catch (...) {
    failure.Record(position, "file " + std::to_string(position));
  }
}

TEST(FirstFailure, KeepsTheLowestPositionWhateverTheOrder) {
  TFirstFailure failure;
  EXPECT_FALSE(failure.Failed());
  EXPECT_TRUE(failure.Before(UINT64_MAX - 1));
  for (uint64_t position : {9u, 5u, 7u, 6u}) RecordAt(failure, position);
  ASSERT_TRUE(failure.Failed());
  EXPECT_TRUE(failure.Before(4));
  EXPECT_FALSE(failure.Before(5));
  EXPECT_FALSE(failure.Before(8));
  EXPECT_EQ(failure.File(), "file 5");
  try {
    failure.Rethrow();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "failure 5");
  }
}

}  // namespace
