// The raw file primitives that every writer goes through: on Windows a
// second writer of an unshared file is refused before it changes a byte (on
// Linux the lock on the run's folder keeps runs apart, see fault_test.cc),
// and only regular files are written.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file.h"
#include "platform/os_error.h"
#include "tests/test_support_sysutils.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
#ifdef _WIN32
constexpr uint32_t kInUse = ERROR_SHARING_VIOLATION;
constexpr uint32_t kExists = ERROR_FILE_EXISTS;
#else
constexpr uint32_t kExists = EEXIST;
#endif

std::string Content(const std::string& name) {
  int64_t size = 0;
  FileHandle file(
      OsOpenForReading(name, kFileShareRead | kFileShareWrite, kFileAttributeNormal, &size));
  if (!file.Valid()) return "<cannot open: " + SysErrorMessage(LastOSError()) + ">";
  std::string bytes(64, '\0');
  const int64_t n = OsRead(file.Get(), bytes.data(), bytes.size());
  bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return bytes;
}

void Write(NativeHandle file, const std::string& bytes) {
  const OsWritePiece piece{bytes.data(), bytes.size()};
  ASSERT_EQ(OsWriteGather(file, &piece, 1), static_cast<int64_t>(bytes.size()));
}

class OsFile : public ::testing::Test {
 protected:
  SysTempFolder temp_;
};

#ifdef _WIN32
// Two writers of one frame file at once: the second is refused at once, and
// before it has truncated anything, so the first one's bytes stay whole.
// Once the first has closed the file, it may be written again.
TEST_F(OsFile, SecondUnsharedWriterIsRefusedBeforeItTruncates) {
  const std::string name = temp_ / "0000.bmp";
  WriteBytes(name, "old");
  FileHandle first(OsCreateFile(name, OsCreation::kFrameFile));
  ASSERT_TRUE(first.Valid());
  Write(first.Get(), "first writer");
  {
    FileHandle second(OsCreateFile(name, OsCreation::kFrameFile));
    EXPECT_FALSE(second.Valid());
    EXPECT_EQ(LastOSError(), kInUse);
  }
  ASSERT_TRUE(first.Close());
  EXPECT_EQ(Content(name), "first writer");
  FileHandle again(OsCreateFile(name, OsCreation::kFrameFile));
  EXPECT_TRUE(again.Valid());
}
#endif

// Creating a frame file leaves exactly what is written, whatever was there
// before; on Windows a file it has just made is as unshared as one it
// opened. A new file is refused where the name is taken.
TEST_F(OsFile, FrameFileLeavesOnlyTheNewBytes) {
  struct Case {
    const char* name;
    const char* before;  // null: no file
  };
  const Case cases[] = {{"new", nullptr}, {"empty", ""}, {"longer", "a much longer old frame"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = temp_ / (std::string(c.name) + ".bmp");
    if (c.before) WriteBytes(name, c.before);
    FileHandle file(OsCreateFile(name, OsCreation::kFrameFile));
    ASSERT_TRUE(file.Valid());
    {
      FileHandle taken(OsCreateFile(name, OsCreation::kNew));
      EXPECT_FALSE(taken.Valid());
      EXPECT_EQ(LastOSError(), kExists);
    }
#ifdef _WIN32
    FileHandle second(OsCreateFile(name, OsCreation::kFrameFile));
    EXPECT_FALSE(second.Valid());
    EXPECT_EQ(LastOSError(), kInUse);
#endif
    Write(file.Get(), "frame");
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Content(name), "frame");
  }
}

#ifndef _WIN32
// A frame file is never written through a link: a symbolic link, to a
// file or to none, is refused with ELOOP and nothing is made where it
// points; a file with another hard link is refused with EMLINK and keeps
// its bytes.
TEST_F(OsFile, FrameFileIsNeverWrittenThroughALink) {
  const std::string target = temp_ / "target.bmp", link = temp_ / "link.bmp";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(FileHandle(OsCreateFile(link, OsCreation::kFrameFile)).Valid());
  EXPECT_EQ(LastOSError(), static_cast<uint32_t>(ELOOP));
  EXPECT_EQ(OsLinkRefusalOf(LastOSError()), OsLinkRefusal::kSymbolicLink);
  EXPECT_FALSE(std::filesystem::exists(target));
  { std::ofstream(target) << "the user's file"; }
  EXPECT_FALSE(FileHandle(OsCreateFile(link, OsCreation::kFrameFile)).Valid());
  EXPECT_EQ(LastOSError(), static_cast<uint32_t>(ELOOP));
  EXPECT_EQ(Content(target), "the user's file");
  const std::string other = temp_ / "other.bmp";
  ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
  EXPECT_FALSE(FileHandle(OsCreateFile(other, OsCreation::kFrameFile)).Valid());
  EXPECT_EQ(OsLinkRefusalOf(LastOSError()), OsLinkRefusal::kHardLink);
  EXPECT_EQ(Content(target), "the user's file");
  // A reader of the name itself refuses both too; an ordinary one reads.
  int64_t size = 0;
  EXPECT_FALSE(
      FileHandle(OsOpenForReading(link, kFileShareRead, kFileFlagOpenReparsePoint, &size)).Valid());
  EXPECT_EQ(OsLinkRefusalOf(LastOSError()), OsLinkRefusal::kSymbolicLink);
  EXPECT_FALSE(FileHandle(OsOpenForReading(other, kFileShareRead, kFileFlagOpenReparsePoint, &size))
                   .Valid());
  EXPECT_EQ(OsLinkRefusalOf(LastOSError()), OsLinkRefusal::kHardLink);
  EXPECT_TRUE(
      FileHandle(OsOpenForReading(other, kFileShareRead, kFileAttributeNormal, &size)).Valid());
}

// A named pipe or a device with the name of a file to be written: open must
// not wait for a reader, and nothing may reach it. A frame file refuses a
// pipe with EOPNOTSUPP and a link to a device as a link (ELOOP), a new file
// either as a name taken; reading still opens it.
TEST_F(OsFile, OnlyRegularFilesAreWritten) {
  const std::string pipe = temp_ / "pipe.bmp";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(pipe.c_str(), 0666), 0);  // whatever the umask
  const std::string device = temp_ / "null.bmp";
  ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
  const std::string result = RunInChildAsNobody([&] {
    ::alarm(10);  // a hanging open ends the child
    std::string seen;
    // Once without a reader of the pipe, once with one that would take bytes.
    for (int with_reader = 0; with_reader < 2; ++with_reader) {
      const int reader = with_reader ? ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK) : -1;
      for (const std::string& name : {pipe, device})
        for (OsCreation how : {OsCreation::kFrameFile, OsCreation::kNew}) {
          const NativeHandle h = OsCreateFile(name, how);
          seen += h == kInvalidHandle ? std::to_string(LastOSError()) + " " : "opened ";
          if (h != kInvalidHandle) (void)OsCloseFile(h);
        }
      if (reader >= 0) {
        char byte;
        seen += ::read(reader, &byte, 1) > 0 ? "bytes arrived " : "";
        ::close(reader);
      }
    }
    int64_t size = 0;
    FileHandle read(OsOpenForReading(device, kFileShareRead, kFileAttributeNormal, &size));
    return seen + (read.Valid() ? "read" : "no read");
  });
  std::string refused;
  for (int i = 0; i < 2; ++i)
    for (int frame_error : {EOPNOTSUPP, ELOOP})
      refused += std::to_string(frame_error) + " " + std::to_string(EEXIST) + " ";
  EXPECT_EQ(result, refused + "read");
}

// Every source is built with 64-bit file offsets, this one too, not only the
// file layer: on a 32-bit build no part of the program may fail to stat or
// seek in a file over 2 GiB that another part reads.
TEST(LargeFiles, EverySourceIsBuiltWith64BitOffsets) {
#ifdef _FILE_OFFSET_BITS
  EXPECT_EQ(_FILE_OFFSET_BITS, 64);
#else
  ADD_FAILURE() << "built without _FILE_OFFSET_BITS=64";
#endif
  EXPECT_EQ(sizeof(off_t), 8u);
}
#endif

}  // namespace
