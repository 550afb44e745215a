// The frame files of a folder, told from its other names and put in frame
// order: "0000.bmp" to "9999.bmp", then "10000.bmp" on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The largest number of frames a TIL file holds.
constexpr uint32_t kMaxTilFrames = 65535;

// The frame number of a frame file's name: "0000.bmp" to "9999.bmp", and
// from "10000.bmp" on the number without leading zeros; the extension in any
// case. -1 for any other name.
int64_t FrameNumberOfName(const std::string& name);

// Picks the frame files out of the names in a folder and returns them in
// frame order. Raises Exception when there is none, when a frame is missing
// before a later one (naming it), when one frame has two files, and when
// there are more than kMaxTilFrames.
std::vector<std::string> OrderFrameFiles(const std::vector<std::string>& names);
