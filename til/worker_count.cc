/*
 * Takes the number of workers from the environment when it is set there, and otherwise from the
 * machine's cores.
 */
#include "til/worker_count.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/exceptions.h"

const char* const kWorkersVariable = "QUORVEL_WORKERS";

int WorkerCount() {
  const char* value = std::getenv(kWorkersVariable);
  if (!value) {
    const unsigned cores = std::thread::hardware_concurrency();
    // An unknown core count comes back as 0, which the clamp lifts to 1; 16 cores give 8.
    return static_cast<int>(std::clamp(cores, 1u, static_cast<unsigned>(kMaxWorkers)));
  }
  // One digit from 1 to 8 and nothing else: no sign, space or leading zero.
  const std::string text = value;
  // The upper bound '1' + 8 is '9', itself excluded.
  if (text.size() == 1 && text[0] >= '1' && text[0] < '1' + kMaxWorkers) return text[0] - '0';
  throw Exception(std::string("The environment variable ") + kWorkersVariable +
                  " must be a whole number from 1 to " + std::to_string(kMaxWorkers) +
                  " (the number of workers), not \"" + text + "\"");
}
