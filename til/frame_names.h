// The names unpack gives what it writes and pack reads back: the folder of
// a TIL file's frames and the file of each frame.
#pragma once

#include <cstdint>
#include <string>

// The suffix of a TIL file's frame folder: "<file>.cadres".
inline constexpr const char* kFrameFolderSuffix = ".cadres";

// The file an unpack keeps in its frame folder while it writes the frames:
// a folder that holds it was left unfinished. No frame has its name, and
// pack refuses a folder that holds it.
inline constexpr const char* kUnfinishedMarkName = ".quorvel-unfinished";

// The name of frame k, "%.4d.bmp": at least four digits, five in full.
std::string FrameFileName(int64_t k);

// True when the name ends in the suffix, ASCII letters compared without
// regard to case (".CADRES", "0001.BMP", "x.TIL.gif").
bool EndsWithNoCase(const std::string& name, const std::string& suffix);
