// The TIL file a pack replaces, read one frame at a time and only when
// asked: where the palette holds a colour twice, its indices decide between
// them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Disk;

// The file is closed again after every read, since it is about to be
// renamed to its backup, which Windows refuses for a file held open.
class ReplacedTil {
 public:
  ReplacedTil(Disk& disk, std::string name) : disk_(disk), name_(std::move(name)) {}

  // Frame k when the file holds it at this frame size, else null. An
  // unreadable or absent file gives no preference: the lowest index is taken.
  const uint8_t* Frame(uint32_t k, int width, int height);

 private:
  Disk& disk_;
  std::string name_;
  std::vector<uint8_t> frame_;
};
