/*
 * Gives the fuzz targets a per-process scratch folder, a fixed palette image in memory, whole-file
 * helpers and a size test for RLE8 input. The folder's name lives in one shared string, empty
 * until the first ScratchFolder call makes the folder and registers its removal at exit. Clearing
 * the folder before that call does nothing. The palette file is built around the same table that
 * is handed out on its own, so the two agree.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

void FuzzCheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %s (%s:%d)\n", condition, file, line);
  std::abort();
}

namespace {

// The string is constructed before ScratchFolder registers RemoveScratch, so at exit the handler
// runs while the name still exists.
std::string& ScratchName() {
  static std::string name;
  return name;
}

void RemoveScratch() {
  if (ScratchName().empty()) return;
  ClearScratchFolder();
  ::rmdir(ScratchName().c_str());
}

}  // namespace

const std::string& ScratchFolder() {
  std::string& name = ScratchName();
  if (name.empty()) {
    // TMPDIR when set, else memory-backed /dev/shm, else /tmp: the first
    // one this user can make a folder in.
    std::vector<std::string> bases;
    // An empty TMPDIR counts as unset; otherwise the folder would be tried directly under the
    // root.
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) bases.push_back(tmp);
    bases.push_back("/dev/shm");
    bases.push_back("/tmp");
    std::string pattern;
    for (const std::string& base : bases) {
      pattern = base + "/quorvel-fuzz-XXXXXX";
      // mkdtemp fills in the X's in place and needs them at the very end, so the slash is added
      // only after it succeeds.
      if (::mkdtemp(pattern.data())) break;
      pattern.clear();
    }
    if (pattern.empty()) {
      std::fprintf(stderr, "fuzz: no folder for scratch files in TMPDIR, /dev/shm or /tmp\n");
      std::abort();
    }
    name = pattern + "/";
    std::atexit(RemoveScratch);
  }
  return name;
}

void ClearScratchFolder() {
  const std::string& folder = ScratchName();
  if (folder.empty()) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // Names are gathered first, so that nothing is removed while readdir is still walking the
  // folder.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(folder + name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    // One level of folders is all the targets make (a ".cadres" folder).
    if (::unlink(name.c_str()) != 0) {
      if (DIR* sub = ::opendir(name.c_str())) {
        std::vector<std::string> inner;
        while (dirent* entry = ::readdir(sub)) {
          const std::string n = entry->d_name;
          if (n != "." && n != "..") inner.push_back(name + "/" + n);
        }
        ::closedir(sub);
        for (const std::string& n : inner) ::unlink(n.c_str());
      }
      ::rmdir(name.c_str());
    }
  }
}

std::vector<uint8_t> FixedPaletteTable() {
  std::vector<uint8_t> table(256 * 4);
  for (int i = 0; i < 256; ++i) {
    table[i * 4 + 0] = static_cast<uint8_t>(i);
    table[i * 4 + 1] = static_cast<uint8_t>(255 - i);
    table[i * 4 + 2] = static_cast<uint8_t>(i ^ 0x5A);
    table[i * 4 + 3] = 0;
  }
  return table;
}

std::vector<uint8_t> FixedPaletteBmp() {
  // File header, 40-byte info header, 1024-byte table, one 4-byte row.
  constexpr uint32_t kOffBits = kBmpHeadersSize + 256 * kBmpInfoEntrySize;
  // With 54 bytes of headers and 1024 of table, the pixels start at 1078 and the file has 1082
  // bytes; the zeroed row is one pixel of colour 0 and three of padding.
  std::vector<uint8_t> file(kOffBits + 4, 0);
  BmpFileHeader file_header;
  file_header.bfSize = static_cast<uint32_t>(file.size());
  file_header.bfOffBits = kOffBits;
  WriteBmpFileHeader(file.data(), file_header);
  BmpInfoHeader info;
  info.biWidth = 1;
  info.biHeight = 1;
  info.biBitCount = 8;
  info.biSizeImage = 4;
  info.biClrUsed = 256;
  WriteBmpInfoHeader(file.data() + kBmpFileHeaderSize, info);
  const std::vector<uint8_t> table = FixedPaletteTable();
  std::copy(table.begin(), table.end(), file.begin() + kBmpHeadersSize);
  return file;
}

bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end is no failure: an empty file gives true and no bytes. If the open fails, the
  // caller's bytes stay as they were.
  return !in.bad();
}

bool WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool FileExists(const std::string& name) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(name.c_str(), &st) == 0;
}

bool IsHugeRle8(const uint8_t* data, size_t size) {
  constexpr int64_t kMaxRle8PixelBytes = 16 << 20;
  if (size < kBmpHeadersSize) return false;
  const BmpInfoHeader info = ReadBmpInfoHeader(data + kBmpFileHeaderSize);
  if (info.biSize < kBmpInfoHeaderSize) return false;
  if (info.biBitCount != 8 || info.biCompression != BI_RLE8) return false;
  // Widened to 64 bits first, so that negating the lowest 32-bit height cannot overflow.
  const int64_t width = info.biWidth;
  const int64_t height = info.biHeight;
  const int64_t rows = height < 0 ? -height : height;
  // The limit itself is not huge: 4096 rows of 4096 bytes make exactly 16 MiB and give false, one
  // more row gives true.
  return width >= 0 && rows * BmpRowStride(8, width) > kMaxRle8PixelBytes;
}
