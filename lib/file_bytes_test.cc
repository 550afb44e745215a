// Reading files at offsets.
#include <gtest/gtest.h>

#include <cerrno>

#include "lib/MzSysUtils.h"
#include "platform/disk.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "tests/test_support_sysutils.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// The codes this platform gives for a missing file, a missing folder on the
// way to it and a folder opened as a file.
#ifdef _WIN32
constexpr uint32_t kFileNotFound = ERROR_FILE_NOT_FOUND;
constexpr uint32_t kPathNotFound = ERROR_PATH_NOT_FOUND;
constexpr uint32_t kIsFolder = ERROR_ACCESS_DENIED;
#else
constexpr uint32_t kFileNotFound = ENOENT;
constexpr uint32_t kPathNotFound = ENOENT;
constexpr uint32_t kIsFolder = EISDIR;
#endif

std::string ExpectedOSError(uint32_t code) {
  return "EOSError " + std::to_string(code) + ": System Error.  Code: " + std::to_string(code) +
         ".\r\n" + SysErrorMessage(code);
}

// Makes a file of the given size that ends in "end", without writing the
// bytes before (sparse).
void MakeSizedFile(const std::string& name, int64_t size) {
  FileHandle file(OsCreateFile(name, OsCreation::kFrameFile));
  ASSERT_TRUE(file.Valid());
  ASSERT_TRUE(OsSetEndOfFile(file.Get(), size));
  ASSERT_EQ(OsSeek(file.Get(), size - 3, 0), size - 3);
  const OsWritePiece end{"end", 3};
  ASSERT_EQ(OsWriteGather(file.Get(), &end, 1), 3);
}

// A whole file read through the reader in one piece.
std::string ReadWhole(const std::string& name) {
  RealDisk disk;
  const TMzFileReader file(disk, name);
  std::string bytes(static_cast<size_t>(file.Size()), '\0');
  file.ReadAt(bytes.data(), bytes.size(), 0);
  return bytes;
}

// Reading in a scratch folder.
class SysUtilsFileReader : public ::testing::Test {
 protected:
  SysTempFolder temp_;
};

TEST_F(SysUtilsFileReader, ReadsEveryByteAndClosesTheFile) {
  std::string large(100000, 'q');
  large += "end";
  const std::string contents[] = {std::string(), std::string("\0\xFF\r\n\x1A\n\r", 7), large};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.size());
    const std::string name = temp_ / "data.til";
    WriteBytes(name, content);
    EXPECT_EQ(ReadWhole(name), content);
    EXPECT_TRUE(NoHandleOpenOn(name));
  }
}

TEST_F(SysUtilsFileReader, FailuresRaiseTheSystemsCode) {
  MakeFolders(temp_ / "folder");
  struct Case {
    const char* relative;
    uint32_t code;
  } cases[] = {
      {"missing.til", kFileNotFound},
      {"no/such/folder/x.til", kPathNotFound},
      {"folder", kIsFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(DescribeOSError([&] { ReadWhole(temp_ / c.relative); }), ExpectedOSError(c.code));
  }
  // Opening only: no folder of the missing chain appeared.
  EXPECT_EQ(FolderEntries(temp_.Path()), std::vector<std::string>{"folder"});
}

// Windows refuses a file someone holds open for writing (the load shares
// reading only); Linux has no mandatory sharing, so the load goes ahead.
TEST_F(SysUtilsFileReader, FileHeldOpenForWriting) {
  const std::string name = temp_ / "busy.til";
  FileHandle writer(OsCreateFile(name, OsCreation::kFrameFile));
  ASSERT_TRUE(writer.Valid());
  const OsWritePiece bytes{"abc", 3};
  ASSERT_EQ(OsWriteGather(writer.Get(), &bytes, 1), 3);
#ifdef _WIN32
  EXPECT_EQ(DescribeOSError([&] { ReadWhole(name); }), ExpectedOSError(ERROR_SHARING_VIOLATION));
#else
  EXPECT_EQ(ReadWhole(name).size(), 3u);
#endif
  EXPECT_TRUE(writer.Close());
  EXPECT_TRUE(NoHandleOpenOn(name));
}

// Sizes and offsets are 64-bit: the last bytes of files of 2 GiB, 4 GiB + 5
// (which would look like a 5-byte file if only the size's low half were
// taken) and 5 GiB are read where they are, and a read past the end is short.
TEST_F(SysUtilsFileReader, FilesOf2GiBAndMoreAreReadAtTheirEnd) {
  const int64_t sizes[] = {int64_t{1} << 31, (int64_t{1} << 32) + 5, int64_t{5} << 30};
  for (int64_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string name = temp_ / "huge.til";
    MakeSizedFile(name, size);
    {
      RealDisk disk;
      const TMzFileReader file(disk, name);
      EXPECT_EQ(file.Size(), static_cast<uint64_t>(size));
      char bytes[5] = {'x', 'x', 'x', 'x', 'x'};
      file.ReadAt(bytes, 5, static_cast<uint64_t>(size) - 5);
      EXPECT_EQ(std::string(bytes, 5), std::string("\0\0end", 5));
      EXPECT_EQ(DescribeOSError([&] { file.ReadAt(bytes, 6, static_cast<uint64_t>(size) - 5); }),
                "EOSError 0: A call to an OS function failed");
    }
    EXPECT_TRUE(NoHandleOpenOn(name));
  }
}

#ifndef _WIN32
// sysfs reports 4096 bytes for its attribute files and delivers fewer: a short
// read with no error code.
TEST_F(SysUtilsFileReader, ShortReadWithoutErrorCode) {
  const std::string name = "/sys/devices/system/cpu/online";
  ASSERT_TRUE(FileExists(name)) << "sysfs is needed for a real short read";
  EXPECT_EQ(DescribeOSError([&] {
              SetLastOSError(EINTR);  // a stale code must not be reported
              ReadWhole(name);
            }),
            "EOSError 0: A call to an OS function failed");
}

// A named pipe with no writer holds no bytes; opening it must not wait for
// one. The child is stopped by an alarm if it hangs.
TEST_F(SysUtilsFileReader, NamedPipeLoadsEmptyWithoutWaiting) {
  const std::string name = temp_ / "pipe.til";
  ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0);
  const std::string result = RunInChildAsNobody([&] {
    ::alarm(10);
    return std::to_string(ReadWhole(name).size());
  });
  EXPECT_EQ(result, "0");
}

TEST_F(SysUtilsFileReader, UnreadableFileRaisesPermissionDenied) {
  const std::string name = temp_ / "secret.til";
  WriteBytes(name, "abc");
  // No one but root may read it, the owner included.
  ASSERT_EQ(::chmod(name.c_str(), 0), 0);
  const std::string result = RunInChildAsNobody([&] {
    if (::access(name.c_str(), R_OK) == 0) return std::string("this user may read the file");
    return DescribeOSError([&] { ReadWhole(name); });
  });
  EXPECT_EQ(result, ExpectedOSError(EACCES));
}
#endif

}  // namespace
