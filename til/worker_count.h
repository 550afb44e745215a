// How many workers share the frames of a TIL file (in preview, the files):
// one per core, at most kMaxWorkers, or what QUORVEL_WORKERS says.
#pragma once

// The environment variable that sets the number of workers.
extern const char* const kWorkersVariable;
constexpr int kMaxWorkers = 8;

// The number of workers for this run: QUORVEL_WORKERS when it is set, else
// the number of cores capped at kMaxWorkers (1 when it cannot be told).
// Raises Exception naming the variable and the values it takes when it is
// set to anything but a whole number from 1 to kMaxWorkers.
int WorkerCount();
