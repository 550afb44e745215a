/*
 * Tests the memory and file streams through their common interface, along with the base class's
 * all-or-raise calls and its size by seeking. Two small derived streams set up what the real ones
 * do not offer: one cuts long writes short, the other forwards to a memory stream but leaves
 * GetSize to the base. The file tests each use a scratch folder, and a created file's stream is
 * closed, by ending its block, before the file is opened again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_bmp.h"

namespace {

namespace fs = std::filesystem;

// Copies by length, so zero bytes inside the data survive into the comparison.
std::string Contents(TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// A stream that accepts at most `limit` bytes per write.
class CappedWrites : public TMemoryStream {
 public:
  explicit CappedWrites(int32_t limit) : limit_(limit) {}
  int32_t Write(const void* buffer, int32_t count) override {
    // With a limit of 2, a write of 3 bytes stores 2 and returns 2, the short count that
    // WriteBuffer must notice.
    return TMemoryStream::Write(buffer, count < limit_ ? count : limit_);
  }

 private:
  int32_t limit_;
};

// A stream that only knows how to seek: its size comes from TStream.
class SeekOnly : public TStream {
 public:
  // Takes exactly 10 bytes whatever the string's length, so bytes must hold at least that many.
  explicit SeekOnly(const std::string& bytes) { inner_.WriteBuffer(bytes.data(), 10); }
  void SetSize(int64_t size) override { inner_.SetSize(size); }
  int32_t Read(void* buffer, int32_t count) override { return inner_.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override { return inner_.Write(buffer, count); }
  int64_t Seek(int64_t offset, int origin) override { return inner_.Seek(offset, origin); }

 private:
  TMemoryStream inner_;
};

}  // namespace

TEST(MemoryStream, ReadsWritesAndSeeks) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  EXPECT_EQ(s.Position(), 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Seek(1, soBeginning), 1);
  EXPECT_EQ(ReadString(s, 2), "bc");
  // The read of two bytes from 1 ended at 3, so one further is 4.
  EXPECT_EQ(s.Seek(1, soCurrent), 4);
  EXPECT_EQ(ReadString(s, 10), "ef");  // short count at the end
  EXPECT_EQ(ReadString(s, 10), "");
  EXPECT_EQ(s.Seek(-3, soEnd), 3);
  EXPECT_EQ(ReadString(s, 1), "d");
  EXPECT_EQ(s.Seek(-3, soBeginning), -3);  // no clamping; reads nothing
  EXPECT_EQ(ReadString(s, 2), "");
  // A null buffer is allowed with a count of 0, as Read returns before it copies.
  EXPECT_EQ(s.Read(nullptr, 0), 0);
}

TEST(MemoryStream, WritingPastTheEndFillsTheGapWithZeros) {
  TMemoryStream s;
  s.WriteBuffer("ab", 2);
  s.SetPosition(5);
  s.WriteBuffer("z", 1);
  EXPECT_EQ(s.Size(), 6);
  // The length is given because a plain C string would end at the first zero. Two bytes written
  // and a position of 5 leave offsets 2 to 4 to fill.
  EXPECT_EQ(Contents(s), std::string("ab\0\0\0z", 6));
}

TEST(MemoryStream, SetSizeKeepsBytesZeroesGrowthAndRewinds) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(Contents(s), "abc");
  // Growing again must not bring back the bytes cut off before.
  s.SetPosition(2);
  // The capacity is still 6, so no new block is taken and only the clearing in SetSize removes the
  // old "def". The position of 2 set above shows that growing rewinds too.
  s.SetSize(6);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(Contents(s), std::string("abc\0\0\0", 6));
  s.SetSize(0);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(ReadString(s, 1), "");
}

TEST(MemoryStream, LargePositionsDoNotOverflow) {
  TMemoryStream s;
  s.WriteBuffer("ab", 2);
  EXPECT_EQ(s.Seek(INT64_MAX - 1, soBeginning), INT64_MAX - 1);
  EXPECT_EQ(ReadString(s, 4), "");
  // The end would be INT64_MAX + 2. Write compares the position with INT64_MAX - 3 before adding,
  // so it throws without computing that sum or changing the size.
  EXPECT_THROW(s.Write("xyz", 3), EOutOfMemory);
  EXPECT_EQ(s.Size(), 2);
}

// A size no block can have is refused, the old bytes kept. Where size_t has
// 32 bits, 4 GiB + 3 must not wrap to a block of 3 bytes.
TEST(MemoryStream, SizeBeyondTheAddressSpaceIsRefused) {
  // This value fits a 64-bit size_t, so there the refusal has to come from realloc; with 32 bits
  // the range check before it refuses.
  std::vector<int64_t> sizes = {INT64_MAX};
  if constexpr (SIZE_MAX <= UINT32_MAX) sizes.push_back((int64_t{1} << 32) + 3);
  for (const int64_t size : sizes) {
    SCOPED_TRACE(size);
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    EXPECT_THROW(s.SetSize(size), EOutOfMemory);
    EXPECT_EQ(s.Size(), 3);
    EXPECT_EQ(Contents(s), "abc");
  }
}

TEST(Stream, BufferCallsRaiseOnShortCounts) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  s.SetPosition(1);
  char out[4] = {};
  // A try block rather than EXPECT_THROW, because the message is checked as well. Only two bytes
  // remain after position 1, so a request for 3 falls short.
  try {
    s.ReadBuffer(out, 3);
    ADD_FAILURE() << "short read accepted";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  EXPECT_NO_THROW(s.ReadBuffer(out, 0));  // nothing asked, nothing missing

  CappedWrites capped(2);
  EXPECT_NO_THROW(capped.WriteBuffer("ab", 2));
  try {
    capped.WriteBuffer("abc", 3);
    ADD_FAILURE() << "short write accepted";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
}

TEST(Stream, SizeBySeekingKeepsThePosition) {
  SeekOnly s("0123456789");
  // Neither the start nor the end, so a size query that failed to put the position back would
  // show.
  s.SetPosition(4);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(ReadString(s, 2), "45");
}

TEST(FileStream, CreatesWritesAndReadsBack) {
  frame_files::ScratchFolder dir;
  const std::string name = (dir.Path() / "data.bin").string();
  {
    TFileStream s(name, fmCreate);
    s.WriteBuffer("hello world", 11);
    EXPECT_EQ(s.Size(), 11);
    EXPECT_EQ(s.Position(), 11);
    EXPECT_EQ(s.Seek(-5, soEnd), 6);
    EXPECT_EQ(ReadString(s, 10), "world");
    EXPECT_EQ(ReadString(s, 10), "");
    EXPECT_EQ(s.Seek(0, soBeginning), 0);
    EXPECT_EQ(ReadString(s, 5), "hello");
    // Leaves "hello wo", which the read-only stream below finds.
    s.SetSize(8);
    EXPECT_EQ(s.Size(), 8);
  }
  {
    TFileStream s(name, fmOpenRead);
    EXPECT_EQ(s.Size(), 8);
    EXPECT_EQ(s.Seek(2, soBeginning), 2);
    EXPECT_EQ(s.Seek(2, soCurrent), 4);
    EXPECT_EQ(ReadString(s, 10), "o wo");
    char out[2];
    // The last read ended at 8, the end of the file, so even one byte is too many.
    EXPECT_THROW(s.ReadBuffer(out, 1), EReadError);
    // Opened for reading only: nothing is written.
    EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
  }
  { TFileStream truncated(name, fmCreate); }
  // Opening the 8-byte file with fmCreate and closing it at once must have emptied it.
  TFileStream s(name, fmOpenRead);
  EXPECT_EQ(s.Size(), 0);
}

// Sizes and positions past 4 GiB, in a sparse file: a 32-bit file offset
// would cut them to their low half.
TEST(FileStream, SizesAndPositionsPast4GiB) {
  frame_files::ScratchFolder dir;
  const std::string name = (dir.Path() / "big.bin").string();
  constexpr int64_t k4GiB = int64_t{1} << 32;
  {
    TFileStream s(name, fmCreate);
    // The length comes from SetSize alone; only the last four bytes are ever written, and the rest
    // must read as zeros.
    s.SetSize(k4GiB + 5);
    EXPECT_EQ(s.Size(), k4GiB + 5);
    EXPECT_EQ(s.Seek(k4GiB + 1, soBeginning), k4GiB + 1);
    s.WriteBuffer("wxyz", 4);
    EXPECT_EQ(s.Position(), k4GiB + 5);
  }
  TFileStream s(name, fmOpenRead);
  EXPECT_EQ(s.Size(), k4GiB + 5);
  EXPECT_EQ(s.Seek(-4, soEnd), k4GiB + 1);
  EXPECT_EQ(ReadString(s, 10), "wxyz");
  // The read stopped at the end, 4 GiB + 5, so five back is 4 GiB: an unwritten zero, with the "w"
  // right after it.
  EXPECT_EQ(s.Seek(-5, soCurrent), k4GiB);
  EXPECT_EQ(ReadString(s, 2), std::string("\0w", 2));
  // A write offset cut to 32 bits would have turned 4 GiB + 1 into 1 and left the "w" here.
  EXPECT_EQ(s.Seek(1, soBeginning), 1);
  EXPECT_EQ(ReadString(s, 1), std::string(1, '\0'));
}

// Expects call to raise E whose message is prefix and then the system's text.
template <typename E, typename Call>
void ExpectFailureNaming(Call call, const std::string& prefix) {
  try {
    call();
    ADD_FAILURE() << "no failure";
  } catch (const E& e) {
    // Searching backwards from 0 can match only at the very start, so this is a test that the
    // message begins with prefix.
    EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << e.Message();
    // The system's wording is not fixed, so only its presence is checked.
    EXPECT_GT(e.Message().size(), prefix.size()) << "no system text";
  }
}

TEST(FileStream, OpenAndCreateFailuresNameTheFile) {
  frame_files::ScratchFolder dir;
  const std::string missing = (dir.Path() / "missing.bin").string();
  ExpectFailureNaming<EFOpenError>([&] { TFileStream s(missing, fmOpenRead); },
                                   "Cannot open file \"" + ExpandFileName(missing) + "\". ");
  // The parent folder does not exist, so creating the file must fail. The expected text goes
  // through ExpandFileName because the messages carry the absolute name.
  const std::string nowhere = (dir.Path() / "no-such-folder").string() + "/x.bin";
  ExpectFailureNaming<EFCreateError>([&] { TFileStream s(nowhere, fmCreate); },
                                     "Cannot create file \"" + ExpandFileName(nowhere) + "\". ");
}
