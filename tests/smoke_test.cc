/*
 * Shrinks a memory stream, then reads past its end, leniently and strictly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/exceptions.h"
#include "platform/streams.h"

TEST(MemoryStream, SetSizeKeepsBytesAndRewinds) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 0);
  // The fourth zero ends the string after three bytes are read.
  char out[4] = {};
  EXPECT_EQ(s.Read(out, 10), 3);
  EXPECT_STREQ(out, "abc");
  EXPECT_THROW(s.ReadBuffer(out, 1), EReadError);
}
