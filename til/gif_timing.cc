#include "til/gif_timing.h"

#include <map>

#include "platform/exceptions.h"

namespace {
constexpr const char* kCommentStart = "Quorvel: ";
constexpr const char* kCommentMiddle = " frames of ";
constexpr const char* kCommentEnd = " ms";
// GIF delays are hundredths of a second.
constexpr int kMillisecondsPerUnit = 10;

// Reads a decimal number of at most 9 digits at `at`, moving past it.
std::optional<uint32_t> Number(const std::string& text, size_t& at) {
  const size_t start = at;
  uint32_t value = 0;
  while (at < text.size() && at - start < 9 && text[at] >= '0' && text[at] <= '9')
    value = value * 10 + static_cast<uint32_t>(text[at++] - '0');
  if (at == start) return std::nullopt;
  return value;
}

bool Take(const std::string& text, size_t& at, const std::string& part) {
  if (text.compare(at, part.size(), part) != 0) return false;
  at += part.size();
  return true;
}
}  // namespace

std::string GifTimingComment(uint32_t frames, int delay) {
  return kCommentStart + std::to_string(frames) + kCommentMiddle +
         std::to_string(delay * kMillisecondsPerUnit) + kCommentEnd;
}

std::optional<GifTiming> ParseGifTimingComment(const std::string& comment) {
  size_t at = 0;
  if (!Take(comment, at, kCommentStart)) return std::nullopt;
  const std::optional<uint32_t> frames = Number(comment, at);
  if (!frames || !Take(comment, at, kCommentMiddle)) return std::nullopt;
  const std::optional<uint32_t> milliseconds = Number(comment, at);
  if (!milliseconds || !Take(comment, at, kCommentEnd) || at != comment.size()) return std::nullopt;
  if (*milliseconds % kMillisecondsPerUnit != 0 || *milliseconds == 0 ||
      *milliseconds / kMillisecondsPerUnit > 65535)
    return std::nullopt;
  return GifTiming{*frames, static_cast<int>(*milliseconds / kMillisecondsPerUnit)};
}

namespace {
// The frames each image stands for at frame delay `base`; nothing where a
// delay is no whole multiple of it, `misfit` then naming the first such image.
std::optional<std::vector<uint32_t>> Split(const std::vector<uint16_t>& delays, int base,
                                           size_t& misfit) {
  std::vector<uint32_t> frames;
  frames.reserve(delays.size());
  for (size_t i = 0; i < delays.size(); ++i) {
    if (delays[i] == 0) {
      frames.push_back(1);
    } else if (base > 0 && delays[i] % base == 0) {
      frames.push_back(static_cast<uint32_t>(delays[i] / base));
    } else {
      misfit = i;
      return std::nullopt;
    }
  }
  return frames;
}
}  // namespace

std::vector<uint32_t> FramesOfImages(const std::vector<uint16_t>& delays,
                                     const std::optional<GifTiming>& timing) {
  size_t misfit = 0;
  if (timing) {
    const std::optional<std::vector<uint32_t>> frames = Split(delays, timing->delay, misfit);
    uint64_t total = 0;
    if (frames)
      for (uint32_t n : *frames) total += n;
    if (frames && total == timing->frames) return *frames;
  }
  // The delay most images share; the map walks them shortest first, so the
  // shortest wins a tie.
  std::map<uint16_t, size_t> counts;
  for (uint16_t delay : delays)
    if (delay != 0) ++counts[delay];
  int base = 0;
  size_t most = 0;
  for (const auto& [delay, count] : counts) {
    if (count > most) {
      most = count;
      base = delay;
    }
  }
  if (const std::optional<std::vector<uint32_t>> frames = Split(delays, base, misfit))
    return *frames;
  throw Exception("Frame " + std::to_string(misfit) + " of the GIF lasts " +
                  std::to_string(delays[misfit] * kMillisecondsPerUnit) +
                  " ms, which is no whole number of its frames of " +
                  std::to_string(base * kMillisecondsPerUnit) + " ms");
}
