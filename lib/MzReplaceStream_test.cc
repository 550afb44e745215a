/*
 * Drives TMzReplaceStream over two in-memory streams and checks the bytes, positions and ownership
 * a caller sees. The test double logs its destruction, throws on demand or delivers short reads,
 * so failure paths run without real files. The fixture serves the plain read and seek cases; tests
 * needing another start, an ownership choice or a failure build their own streams. Several tests
 * read on without seeking, because moving each underlying stream at a range border is the
 * overlay's own work.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/MzReplaceStream.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tests/test_support_bmp.h"

namespace {

// A memory stream that logs its destruction and can be told to misbehave.
class TestStream : public TMemoryStream {
 public:
  TestStream(const std::string& bytes, std::vector<std::string>* log = nullptr,
             std::string name = "")
      : log_(log), name_(std::move(name)) {
    if (!bytes.empty()) WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position after the last byte, and an overlay starts wherever its base
    // stands, so the stream is rewound.
    SetPosition(0);
  }
  ~TestStream() override {
    if (log_) log_->push_back(name_);
  }

  int64_t GetSize() override {
    if (fail_size) throw Exception("size failed");
    return TMemoryStream::GetSize();
  }
  int64_t Seek(int64_t offset, int origin) override {
    if (fail_seek) throw Exception("seek failed");
    return TMemoryStream::Seek(offset, origin);
  }
  // The failure is thrown before any byte moves, so the stream's own position survives it.
  // max_read caps one call, not the total delivered.
  int32_t Read(void* buffer, int32_t count) override {
    if (fail_read) throw EReadError();
    return TMemoryStream::Read(buffer, count < max_read ? count : max_read);
  }

  bool fail_size = false, fail_seek = false, fail_read = false;
  int32_t max_read = INT32_MAX;

 private:
  // Written to by the destructor, so the vector must outlive the stream.
  std::vector<std::string>* log_;
  std::string name_;
};

// Base "0123456789" with "ABC" over positions 4 to 6: the overlay shows
// "0123ABC789".
class Overlay : public ::testing::Test {
 protected:
  // Declared before the overlay because its constructor asks the replacement for its size and the
  // base for its position. Both are members, hence the two false ownership flags.
  TestStream base{"0123456789"};
  TestStream replacement{"ABC"};
  TMzReplaceStream overlay{&base, &replacement, false, false, 4};
};

TEST_F(Overlay, CreationTakesBasePositionAndMovesNothing) {
  TestStream b("0123456789"), r("ABC");
  b.SetPosition(7);
  r.SetPosition(2);
  TMzReplaceStream s(&b, &r, false, false, 4);
  EXPECT_EQ(s.Start(), 4);
  EXPECT_EQ(s.Finish(), 7);
  EXPECT_EQ(s.Position(), 7);
  EXPECT_EQ(b.Position(), 7);
  // Creation leaves the replacement at 2; the seek to 4 below lands in the range and rewinds it to
  // 0, so the read begins with "A".
  EXPECT_EQ(r.Position(), 2);
  // As the bitmap loader uses it: back by the replacement's size to Start.
  EXPECT_EQ(s.Seek(-3, soCurrent), 4);
  EXPECT_EQ(ReadString(s, 100), "ABC789");
  EXPECT_EQ(s.Position(), 10);
}

TEST_F(Overlay, ReadsAcrossTheRegions) {
  struct Case {
    int64_t from;
    int32_t count;
    const char* bytes;
  };
  // {2, 4} crosses into the range: two base bytes fill the gap up to 4, then "AB" follows. {6, 2}
  // leaves it: "C" reaches 7, the base is moved there and gives "7".
  const Case cases[] = {
      {0, 10, "0123ABC789"}, {4, 100, "ABC789"}, {2, 4, "23AB"}, {5, 1, "B"},
      {7, 3, "789"},         {6, 2, "C7"},       {9, 5, "9"},    {10, 5, ""},
      {12, 5, ""},           {3, 0, ""},         {3, -1, ""},
  };
  for (const Case& c : cases) {
    overlay.SetPosition(c.from);
    EXPECT_EQ(ReadString(overlay, c.count), c.bytes) << c.from << "+" << c.count;
    const int64_t delivered = static_cast<int64_t>(std::string(c.bytes).size());
    EXPECT_EQ(overlay.Position(), c.from + delivered) << c.from << "+" << c.count;
  }
}

TEST_F(Overlay, ConsecutiveReadsKeepBothStreamsInStep) {
  overlay.SetPosition(0);
  std::string all;
  // The calls give "012", "3AB", "C78", "9" and "". The second crosses into the range and the
  // third out of it, with no seek in between.
  for (int i = 0; i < 5; ++i) all += ReadString(overlay, 3);
  EXPECT_EQ(all, "0123ABC789");
}

TEST_F(Overlay, SeeksWithEveryOrigin) {
  EXPECT_EQ(overlay.Seek(8, soBeginning), 8);
  EXPECT_EQ(ReadString(overlay, 5), "89");
  EXPECT_EQ(overlay.Seek(2, soBeginning), 2);
  EXPECT_EQ(ReadString(overlay, 3), "23A");
  EXPECT_EQ(overlay.Seek(0, soCurrent), 5);  // changes nothing a read delivers
  EXPECT_EQ(ReadString(overlay, 3), "BC7");
  EXPECT_EQ(overlay.Seek(-2, soCurrent), 6);
  EXPECT_EQ(ReadString(overlay, 2), "C7");
  // The base resolves the offset to 10 - 5 = 5 and is left there; the replacement moves to 5 - 4 =
  // 1. Reading past 7 later moves the base to 7, so "456" never shows.
  EXPECT_EQ(overlay.Seek(-5, soEnd), 5);  // inside the range
  EXPECT_EQ(ReadString(overlay, 10), "BC789");
  EXPECT_EQ(overlay.Seek(-1, soEnd), 9);
  EXPECT_EQ(ReadString(overlay, 10), "9");
  // No clamping: a position past the end is kept and reads nothing.
  EXPECT_EQ(overlay.Seek(20, soBeginning), 20);
  EXPECT_EQ(overlay.Position(), 20);
  EXPECT_EQ(ReadString(overlay, 1), "");
}

TEST(OverlayStream, EmptyReplacementShowsBaseUnchanged) {
  TestStream base("0123456789"), replacement("");
  TMzReplaceStream s(&base, &replacement, false, false, 4);
  // Start equals Finish, so no position counts as inside and reads go on from the base at 4.
  EXPECT_EQ(s.Finish(), 4);
  EXPECT_EQ(ReadString(s, 100), "0123456789");
  s.SetPosition(4);
  EXPECT_EQ(ReadString(s, 2), "45");
}

TEST(OverlayStream, RangeAtTheEndOfBase) {
  TestStream base("0123456789"), replacement("ABC");
  TMzReplaceStream s(&base, &replacement, false, false, 7);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(ReadString(s, 100), "0123456ABC");
  EXPECT_EQ(ReadString(s, 1), "");
}

TEST(OverlayStream, ShortDeliveriesEndTheCall) {
  TestStream base("0123456789"), replacement("ABC");
  base.max_read = 2;
  replacement.max_read = 2;
  TMzReplaceStream s(&base, &replacement, false, false, 4);
  // A short read before the range returns at once, without the replacement.
  EXPECT_EQ(ReadString(s, 10), "01");
  // The base completes the gap with "23", then the replacement gives only 2 of its 3 bytes.
  // Position 6 is still inside the range, so the base is not asked again.
  EXPECT_EQ(ReadString(s, 10), "23AB");
  // "C" fills the range; the base then delivers only 2 more.
  EXPECT_EQ(ReadString(s, 10), "C78");
  EXPECT_EQ(ReadString(s, 10), "9");
}

TEST(OverlayStream, FailedReadPassesThroughAndKeepsThePosition) {
  TestStream base("0123456789"), replacement("ABC");
  TMzReplaceStream s(&base, &replacement, false, false, 4);
  s.SetPosition(2);
  base.fail_read = true;
  char buffer[4];
  EXPECT_THROW(s.Read(buffer, 4), EReadError);
  // The exception leaves Read before the position advances, and the base has not moved either, so
  // the retry below needs no seek.
  EXPECT_EQ(s.Position(), 2);
  base.fail_read = false;
  EXPECT_EQ(ReadString(s, 4), "23AB");
}

TEST_F(Overlay, SizeIsBasesAndSetSizeGoesToBase) {
  EXPECT_EQ(overlay.Size(), 10);
  overlay.SetSize(6);
  EXPECT_EQ(base.Size(), 6);
  EXPECT_EQ(overlay.Size(), 6);
  // The range is fixed at creation: cutting the base to 6 bytes does not pull Finish back from 7.
  EXPECT_EQ(overlay.Start(), 4);
  EXPECT_EQ(overlay.Finish(), 7);
}

TEST_F(Overlay, WriteFailsTheAssertionAndChangesNothing) {
  overlay.SetPosition(5);
  try {
    overlay.Write("xy", 2);
    ADD_FAILURE() << "Write succeeded";
  } catch (const EAssertionFailed& e) {
    // Only the text before the line number is compared, so the assertion may move within its
    // source file.
    EXPECT_EQ(e.Message().rfind("Assertion failure (MzReplaceStream.cc, line ", 0), 0u)
        << e.Message();
  }
  EXPECT_EQ(overlay.Position(), 5);
  EXPECT_EQ(overlay.Size(), 10);
  overlay.SetPosition(0);
  EXPECT_EQ(ReadString(overlay, 10), "0123ABC789");
}

TEST(OverlayStream, DestroysOwnedStreamsBaseFirst) {
  struct Case {
    bool owns_base, owns_replacement;
    std::vector<std::string> destroyed;
  };
  const Case cases[] = {
      {true, true, {"base", "replacement"}},
      {false, true, {"replacement"}},
      {true, false, {"base"}},
      {false, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    auto* base = new TestStream("0123456789", &log, "base");
    auto* replacement = new TestStream("ABC", &log, "replacement");
    delete new TMzReplaceStream(base, replacement, c.owns_base, c.owns_replacement, 4);
    EXPECT_EQ(log, c.destroyed) << c.owns_base << c.owns_replacement;
    // What the overlay did not own is still usable.
    if (!c.owns_base) {
      base->SetPosition(0);
      EXPECT_EQ(ReadString(*base, 3), "012");
      delete base;
    }
    // This deletion logs too, which is why the log is compared before it.
    if (!c.owns_replacement) delete replacement;
  }
}

TEST(OverlayStream, FailedCreationLeavesBothStreamsToTheCaller) {
  // The first pass fails in the replacement's Size, the second in the base's Position. Either
  // throws in the initialiser list, so the overlay's destructor never runs and the log stays empty
  // despite both ownership flags being true.
  for (const bool size_fails : {true, false}) {
    std::vector<std::string> log;
    TestStream base("0123456789", &log, "base");
    TestStream replacement("ABC", &log, "replacement");
    replacement.fail_size = size_fails;
    base.fail_seek = !size_fails;
    EXPECT_THROW(TMzReplaceStream(&base, &replacement, true, true, 4), Exception);
    EXPECT_TRUE(log.empty());
  }
}

}  // namespace
