// PNG files, written through libpng (Linux only: the thumbnailer's output).
// A file appears whole or not at all: the image goes into a new file beside
// the target, which is renamed onto it once complete. Only an empty file
// that the caller made for the output (as tumbler does, reading it back
// through its own descriptor) is written in place, and left empty when the
// write fails.
#pragma once

#include <cstdint>
#include <string>

// Writes an 8-bit RGB PNG of width x height pixels from `rgb` (rows from the
// top, 3 bytes a pixel, no padding) as file_name, replacing any file of that
// name. Raises EFCreateError when the file cannot be made or put in place,
// EWriteError when it cannot be written; nothing is left behind then.
void SavePngFile(const std::string& file_name, uint32_t width, uint32_t height, const uint8_t* rgb);

// Whether this build can write PNG files (libpng was there).
bool PngFilesSupported();
