// What the parts of one conversion run share: the palette image the frames
// are drawn on and the name of the file being worked on, which the error box
// shows.
#pragma once

#include <mutex>
#include <string>

class Disk;
class TBitmap;

// The full name of the file being converted (in pack, the folder, a frame
// file or the target); set per file, never cleared. The error box shows it.
extern std::string CurrentFile;

// Sets CurrentFile: the one place it is set, always from the run's own
// thread (workers hand their failures back instead).
void SetCurrentFile(const std::string& name);

// One run of unpack or preview.
class TRunContext {
 public:
  // The run writes its files on `disk`, which outlives it.
  explicit TRunContext(Disk& disk) : disk_(disk) {}
  Disk& Output() const { return disk_; }
  // The run's palette image, loaded by the first call and kept in
  // PaletteBitmap, so that later runs of the process use it too. Callers
  // hold SurfaceLock() while they use it.
  TBitmap& Palette();
  // The lock of the palette image, which the preview workers share; one for
  // the process, as the image is.
  static std::mutex& SurfaceLock();

 private:
  Disk& disk_;
};
