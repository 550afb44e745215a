// Byte streams: the abstract TStream, a growable in-memory stream and a file
// stream. Positions and sizes are signed 64-bit; one Read or Write moves at
// most a signed 32-bit count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

// Seek origins.
enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Base of every stream.
class TStream {
 public:
  virtual ~TStream() = default;

  virtual int64_t GetSize();
  virtual void SetSize(int64_t new_size) = 0;
  // Delivers up to count bytes; returns how many (fewer at the end of data).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Accepts up to count bytes; returns how many.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Moves the position and returns the new one.
  virtual int64_t Seek(int64_t offset, int origin) = 0;

  int64_t Size() { return GetSize(); }
  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }

  // Read and Write that raise EReadError / EWriteError on a short count.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
};

// A stream over a growable block of memory, whose bytes can be reached
// directly through Memory().
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int64_t GetSize() override { return size_; }
  // Keeps the bytes up to the smaller of the old and new sizes (new bytes are
  // zero) and leaves the position at 0. Raises EOutOfMemory when the block
  // cannot be had.
  void SetSize(int64_t new_size) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;

  uint8_t* Memory() { return data_; }

 private:
  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  int64_t position_ = 0;
};

// Open modes of a file stream.
enum TFileMode { fmOpenRead, fmCreate };

// A stream over an open file. fmOpenRead opens an existing file read-only,
// sharing it with other readers only: a viewer showing the file does not stop
// the read, a writer is refused while it lasts (EFOpenError on failure);
// fmCreate creates or truncates the file for reading and writing, unshared
// (EFCreateError on failure). The messages name the
// file by its absolute name.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& file_name, TFileMode mode);

  int64_t GetSize() override;
  void SetSize(int64_t new_size) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;

  NativeHandle Handle() const { return handle_.Get(); }

 private:
  FileHandle handle_;
};
