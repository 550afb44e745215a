#include "app/gif_options.h"

#include "platform/exceptions.h"
#include "til/gif_make.h"

namespace {
// GIF delays are hundredths of a second.
constexpr int kMillisecondsPerUnit = 10;
// Browsers play a delay of 0 or 10 ms at 100 ms, and a GIF of delay 0
// cannot say how many frames a re-saved image stands for: the shortest
// delay taken is 20 ms.
constexpr int kShortestDelay = 2;
}  // namespace

int ParseGifDelay(const std::string& milliseconds) {
  // Digits only, without a sign or blanks; at most the digits of the
  // longest delay, so the number cannot overflow.
  const std::string longest = std::to_string(kMaxGifDelay * kMillisecondsPerUnit);
  bool valid = !milliseconds.empty() && milliseconds.size() <= longest.size() &&
               milliseconds.find_first_not_of("0123456789") == std::string::npos;
  const long value = valid ? std::stol(milliseconds) : -1;
  valid = valid && value >= kShortestDelay * kMillisecondsPerUnit &&
          value <= kMaxGifDelay * kMillisecondsPerUnit && value % kMillisecondsPerUnit == 0;
  if (!valid)
    throw Exception("The delay of a GIF frame must be a whole number of milliseconds from " +
                    std::to_string(kShortestDelay * kMillisecondsPerUnit) + " to " + longest +
                    ", in steps of 10, not \"" + milliseconds + "\"");
  return static_cast<int>(value / kMillisecondsPerUnit);
}
