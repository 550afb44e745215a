// The least work of a pack: read every frame file of a folder whole, once,
// and write a TIL file of the packed size with one write, flushed to the
// disk and renamed into place, as the program does. No header is parsed and
// no pixel converted: the floor that the program's pack is measured against.
//
//   quorvel_pack_floor FOLDER FRAMES WIDTH HEIGHT TARGET
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s FOLDER FRAMES WIDTH HEIGHT TARGET\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const long frames = std::atol(argv[2]);
  const size_t frame_size = std::strtoul(argv[3], nullptr, 10) * std::strtoul(argv[4], nullptr, 10);
  const std::string target = argv[5];

  std::vector<char> til(6 + static_cast<size_t>(frames) * frame_size);
  std::vector<char> file;
  for (long k = 0; k < frames; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/%.4ld.bmp", k);
    const int fd = ::open((folder + name).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::perror(name), 1;
    file.resize(static_cast<size_t>(st.st_size));
    if (::read(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()))
      return std::perror(name), 1;
    ::close(fd);
    // The frame's bytes go to their place; where they come from in the file
    // is the conversion's business, not the floor's.
    const size_t n = file.size() < frame_size ? file.size() : frame_size;
    std::copy(file.end() - static_cast<long>(n), file.end(),
              til.begin() + 6 + static_cast<long>(static_cast<size_t>(k) * frame_size));
  }
  const std::string temporary = target + ".tmp0";
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0 || ::write(out, til.data(), til.size()) != static_cast<ssize_t>(til.size()) ||
      ::fsync(out) != 0 || ::close(out) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0)
    return std::perror(target.c_str()), 1;
  return 0;
}
