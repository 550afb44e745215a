// Helpers shared by the fuzz targets: a scratch folder for written files, a
// fixed palette image, whole-file reading and a check that aborts. The
// little-endian field access comes with the BMP layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bmp_layout.h"

// Aborts with the failed condition, so that libFuzzer records the input.
#define FUZZ_CHECK(condition)                                          \
  do {                                                                 \
    if (!(condition)) FuzzCheckFailed(#condition, __FILE__, __LINE__); \
  } while (0)
[[noreturn]] void FuzzCheckFailed(const char* condition, const char* file, int line);

// A folder of this process's own under /dev/shm (or TMPDIR), made on first
// use and removed with everything in it when the process exits. Ends in "/".
const std::string& ScratchFolder();

// Removes every entry of the scratch folder, keeping the folder.
void ClearScratchFolder();

// Bytes of an 8-bit, 256-colour, 1 x 1 BMP file in the Windows layout
// (40-byte info header); colour i is (i, 255 - i, i ^ 0x5A) as blue, green,
// red.
std::vector<uint8_t> FixedPaletteBmp();
// The colour table that such a file carries: 256 entries of 4 bytes.
std::vector<uint8_t> FixedPaletteTable();

// Whole-file helpers; false when the file cannot be read or written.
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes);
bool WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& name);

// An RLE8 image may legally describe a huge picture in a few bytes (more
// than 16 MiB of pixels). An image or frame load must expand it, which only
// measures the allocator: the bitmap loader target loads such an input as a
// palette, which never expands more than its budget, and the pack target,
// whose frames are their pixels, leaves it out.
bool IsHugeRle8(const uint8_t* data, size_t size);
