// Test tool: draws one frame into a palette image and saves it as the
// program does, so that other BMP readers can check the file.
//   bmp_tool PALETTE.bmp OUT.bmp WIDTH HEIGHT INDICES
// INDICES holds WIDTH x HEIGHT palette indices, top row first, no padding.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lib/MzGraphics.h"
#include "platform/exceptions.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bmp_tool PALETTE OUT WIDTH HEIGHT INDICES\n");
    return 2;
  }
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  std::ifstream in(argv[5], std::ios::binary);
  const std::vector<char> indices(std::istreambuf_iterator<char>(in), {});
  if (width < 0 || height < 0 ||
      indices.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    std::fprintf(stderr, "bmp_tool: %s does not hold %d x %d indices\n", argv[5], width, height);
    return 2;
  }
  try {
    std::unique_ptr<TBitmap> bitmap(LoadBitmapFromFile(argv[1], nullptr));
    bitmap->SetHeight(0);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    for (int y = 0; y < height && width > 0; ++y)
      std::memcpy(bitmap->ScanLine(y), indices.data() + static_cast<size_t>(y) * width,
                  static_cast<size_t>(width));
    bitmap->SaveToFile(argv[2]);
  } catch (const Exception& e) {
    std::fprintf(stderr, "bmp_tool: %s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}
