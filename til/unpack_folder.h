// What an unpack finds in its ".cadres" folder before it writes: the frame
// files already there, whether an earlier unpack left the folder
// unfinished, and the mark that says so while an unpack writes it.
//
// The frames in a finished folder may be the user's work: an unpack writes
// only where every frame file already there equals the TIL file's frame,
// still holds what the folder's origin record (til/origin_record.h) says
// was written for it, or gives the frame's pixels when read as a pack reads
// it, and refuses otherwise before anything changes. An unpack marks the folder
// (kUnfinishedMarkName) before its first write and clears the mark after
// its last, so a marked folder holds, besides frames equal to some TIL
// file's, only what an unpack that did not finish wrote: there the next
// unpack rewrites what differs and removes frame files beyond its count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/exceptions.h"
#include "til/frame_layout.h"
#include "til/worker_buffers.h"

class PaletteColours;

// A frame file found in the folder: its number and its name there.
struct FoundFrame {
  uint32_t number = 0;
  std::string name;
};

// The folder as an unpack of `count` frames finds it.
struct UnpackFolder {
  bool unfinished = false;          // the mark of an unfinished unpack is there
  std::vector<bool> present;        // frame k < count has a file of its own name
  std::vector<FoundFrame> foreign;  // frames below count under another name (0001.BMP)
  std::vector<FoundFrame> beyond;   // frame files numbered count or more, in order
  bool AnyPresent() const;
};

// Lists `dir` (ending in a delimiter) for an unpack of `count` frames.
UnpackFolder SurveyUnpackFolder(Disk& disk, const std::string& dir, uint32_t count);

// The refusal of a folder that holds the user's work: an edited frame
// file, or one beyond the TIL file's count.
class EFrameRefusal : public Exception {
 public:
  EFrameRefusal(std::string message, std::string file_name, bool beyond, uint32_t count)
      : Exception(std::move(message)),
        file_name_(std::move(file_name)),
        beyond_(beyond),
        count_(count) {}
  // The same refusal, for a TIL file that changed since the folder was
  // unpacked: packing it would replace the newer file.
  [[noreturn]] void RaiseOverChangedTil() const;

 private:
  std::string file_name_;
  bool beyond_;
  uint32_t count_;
};

// The refusals of a folder that holds the user's work, naming the frame
// file (its full name), with what to do.
[[noreturn]] void RaiseEditedFrame(const std::string& file_name);
[[noreturn]] void RaiseFrameBeyond(const std::string& file_name, uint32_t count);

// Whether the frame file `name`, read as a pack reads it (its colours
// looked up in `palette`), gives exactly the indices of `frame` (as
// WriteFrame takes it); a file that a pack would refuse does not.
bool FramePixelsEqual(Disk& disk, const std::string& name, const FrameLayout& layout,
                      const uint8_t* frame, bool spread, const PaletteColours& palette);

// How a frame file already in the folder compares with the frame.
enum class FrameFileMatch {
  kSame,        // the bytes the unpack would write
  kDiffers,     // other bytes
  kAbsent,      // gone since the folder was listed
  kNotRegular,  // a folder, pipe or device: writing it reports why
};

// Compares the file `name` with frame `frame` (as WriteFrame takes it)
// without following a link: a symbolic link (on Windows any reparse point)
// is refused as a writer refuses it, and so is a file with other hard links
// unless it holds the frame already; any other failure to open it raises
// the system's error.
FrameFileMatch CompareFrameFile(Disk& disk, const FrameLayout& layout, const uint8_t* frame,
                                bool spread, WorkerBuffers& buffers, const std::string& name);

// Marks the folder as being written: the mark file is created, written,
// flushed to the disk and its name made durable before any frame changes.
void MarkUnfinished(Disk& disk, const std::string& dir);
// Removes the mark once every frame is written.
void ClearUnfinished(Disk& disk, const std::string& dir);
