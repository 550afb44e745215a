// Builders for the conversion tests: TIL files, palette images, and the BMP
// bytes a frame must become, written here from the file formats alone so
// that they check the program's own writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace frame_files {

using Bytes = std::string;

// One palette colour.
struct Colour {
  uint8_t red, green, blue;
};

// 256 distinct colours that are not any simple ramp.
std::vector<Colour> TestColours();

// An 8-bit palette image of 2 x 2 pixels. The Windows layout has a nonzero
// reserved byte in every colour entry, resolution fields and
// biClrImportant, none of which may reach a frame file.
Bytes PaletteBmp(const std::vector<Colour>& colours, bool core_layout = false);
// An uncompressed 1 x 1 image of 1, 4 or 24 bits per pixel.
Bytes PlainBmp(uint16_t bit_count);
// The colours of an 8-bit Windows-layout BMP file's colour table.
std::vector<Colour> ColoursOf(const Bytes& bmp);

// A TIL file; frame k's byte i is (k * 37 + i * 11 + 5) mod 256, so every
// frame differs from its neighbours.
Bytes TilFile(uint16_t count, uint16_t width, uint16_t height);
// The 6-byte header of a TIL file.
Bytes TilHeaderBytes(uint16_t count, uint16_t width, uint16_t height);
// Frame k of TilFile's frames of `size` bytes.
Bytes TilFrame(int k, size_t size);
// Frame k of a TIL file, as stored.
Bytes FrameOf(const Bytes& til, int k);

// The BMP file the program must write for one frame: empty for a frame of
// width or height 0.
Bytes ExpectedFrameBmp(const std::vector<Colour>& colours, int width, int height,
                       const Bytes& frame, bool core_layout = false);

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
// Names of the entries of a folder, sorted.
std::vector<std::string> Entries(const std::filesystem::path& folder);
// The same, without the record of the frames' origin that an unpack
// writes beside them: the frame files of a ".cadres" folder.
std::vector<std::string> FrameEntries(const std::filesystem::path& folder);
// The "%.4d.bmp" name of frame k.
std::string FrameName(int k);
// The text with the random digits of every name of a writer's own files
// (lib/MzBackupWriter.h, ".quorvel-tmp-" or ".quorvel-old-" and 16
// hexadecimal digits) given as "*", for texts that name them.
std::string OwnNamesMasked(std::string text);

// A fresh, uniquely named folder, removed with its content at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  // The path as a string, with the platform's delimiters.
  std::string Name() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

#ifdef _WIN32
// An open file handle (a Windows HANDLE), closed at the end of the scope.
class HeldFile {
 public:
  explicit HeldFile(void* handle) : handle_(handle) {}
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool Valid() const;

 private:
  void* handle_;
};

// The file opened as an image viewer opens the picture it shows: reading,
// shared with other readers only.
void* OpenAsViewer(const std::string& name);
#endif

}  // namespace frame_files
