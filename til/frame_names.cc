#include "til/frame_names.h"

#include <cstdio>

std::string FrameFileName(int64_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "%.4lld.bmp", static_cast<long long>(k));
  return name;
}
