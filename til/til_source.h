// Where the bytes of a TIL file come from: the file itself, read in blocks
// at 64-bit offsets, or (for tests and fuzzing) bytes already in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/MzSysUtils.h"
#include "platform/byte_array.h"
#include "til/til_format.h"

// The bytes of one TIL file, read at offsets; several workers may read at
// once.
class TilSource {
 public:
  virtual ~TilSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly count bytes from offset; raises when it cannot.
  virtual void ReadAt(void* buffer, size_t count, uint64_t offset) const = 0;
};

// A TIL file on a disk, open for as long as the source lives and closed
// through that disk; opening it raises EOSError as the reads do.
class TilFileSource : public TilSource {
 public:
  // Opens the file for sequential reading and takes its size.
  TilFileSource(Disk& disk, const std::string& file_name) : reader_(disk, file_name) {}
  uint64_t Size() const override { return reader_.Size(); }
  // A file that delivers fewer bytes than asked (it shrank while read)
  // raises "A call to an OS function failed".
  void ReadAt(void* buffer, size_t count, uint64_t offset) const override {
    reader_.ReadAt(buffer, count, offset);
  }

 private:
  TMzFileReader reader_;
};

// A TIL file already loaded; reads past its end are never asked for, since
// the size is checked against the header first.
class TilBytesSource : public TilSource {
 public:
  explicit TilBytesSource(const TByteDynArray& bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  void ReadAt(void* buffer, size_t count, uint64_t offset) const override;

 private:
  const TByteDynArray& bytes_;
};

// Reads the header of a source, refusing one too short to hold it.
TilHeader ReadSourceHeader(const TilSource& source);
