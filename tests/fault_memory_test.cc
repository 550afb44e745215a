// Memory, end to end: the frame buffers of all workers share one budget, so
// a run takes no more memory with more workers, and under the least memory
// limit that one worker needs, every number of workers gives the same files
// and the same box.
//
// Why the real system: the memory limit (RLIMIT_AS) and the peak memory are
// a process's own, so each run is a process of the program started under
// its limit and measured by the kernel.
#if defined(__linux__) && defined(QUORVEL_PROGRAM)

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/test_support_boxes.h"
#include "tests/test_support_fault.h"
#include "tests/test_support_frames.h"
#include "til/frame_names.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

// A memory limit (RLIMIT_AS) binds the program alone only where no emulator
// or sanitizer shares its address space: their own memory would be limited
// too.
#if defined(QUORVEL_PROGRAM_EMULATOR) || defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitsBindTheProgramAlone = false;
#else
constexpr bool kLimitsBindTheProgramAlone = true;
#endif

// The least memory limit, `from` plus a whole number of steps of `step`
// below 256 MiB, under which a run succeeds: a run that succeeds under a
// limit succeeds under every larger one. The steps double from `from` until
// a run succeeds, then the range between the last failure and that success
// is halved: a failing run under a small limit ends at once, a succeeding one
// does the whole work, so few runs succeed and none far above the least
// limit. 0 when every run below 256 MiB fails.
rlim_t LeastLimit(const std::function<bool(rlim_t)>& succeeds, rlim_t from, rlim_t step) {
  const rlim_t most = ((rlim_t{256} << 20) - 1 - from) / step;  // the steps below 256 MiB
  // Fails at `failing` steps above `from` (-1: nothing known), succeeds at
  // `succeeding`.
  long long failing = -1, succeeding = 0;
  while (!succeeds(from + static_cast<rlim_t>(succeeding) * step)) {
    if (static_cast<rlim_t>(succeeding) == most) return 0;
    failing = succeeding;
    succeeding = std::min<long long>(2 * succeeding + 1, static_cast<long long>(most));
  }
  while (succeeding - failing > 1) {
    const long long middle = failing + (succeeding - failing) / 2;
    (succeeds(from + static_cast<rlim_t>(middle) * step) ? succeeding : failing) = middle;
  }
  return from + static_cast<rlim_t>(succeeding) * step;
}

// Under the least memory limit that `run` with one worker needs (see
// LeastLimit, from `from` in steps of `step`), each of the other numbers of
// `workers` succeeds too, and `check` finds what it left as expected.
void ExpectEveryNumberOfWorkersSucceedsUnderTheLeastLimit(
    const std::function<RunResult(const std::string& workers, rlim_t limit)>& run, rlim_t from,
    rlim_t step, std::initializer_list<const char*> workers, const std::function<void()>& check) {
  const rlim_t limit =
      LeastLimit([&](rlim_t l) { return run("1", l).exit_status == 0; }, from, step);
  ASSERT_NE(limit, 0u) << "one worker failed under every limit";
  for (const char* n : workers) {
    SCOPED_TRACE(std::string(n) + " workers under " + std::to_string(limit >> 20) + " MiB");
    ExpectSuccess(run(n, limit));
    check();
  }
}

// The frame buffers of all workers stay within one budget: eight workers on
// eight large frames take no more memory than one worker and that budget.
// A preview of large frames too. Under the least memory limit one worker
// needs, unpack or preview, every number of workers gives the same files
// and box.
TEST_F(FaultTest, MemoryDoesNotGrowWithTheNumberOfWorkers) {
  constexpr int kSide = 4000, kCount = 8;
  constexpr long kBudgetKiB = 64 * 1024;
  const uintmax_t frame_file = 1078u + kSide * kSide;
  WriteFile(work_ / "big.til", TilFile(kCount, kSide, kSide));
  auto unpack = [&](const std::string& workers, rlim_t limit) {
    fs::remove_all(work_ / "big.til.cadres");
    return StartWithWorkers({"big.til"}, workers, limit);
  };
  long peak[2] = {};
  int i = 0;
  for (const char* workers : {"1", "8"}) {
    SCOPED_TRACE(std::string(workers) + " workers");
    const RunResult run = unpack(workers, RLIM_INFINITY);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(fs::file_size(work_ / "big.til.cadres" / FrameName(kCount - 1)), frame_file);
    peak[i++] = static_cast<long>(run.peak_memory / 1024);
  }
  ASSERT_GT(peak[0], 0);
  EXPECT_LE(peak[1], peak[0] + kBudgetKiB) << "1 worker: " << peak[0] << " KiB";

  // The same for a preview of files of one large frame each, which the
  // workers take up at once.
  fs::create_directories(work_ / "many");
  for (int k = 0; k < kCount; ++k)
    WriteFile(work_ / "many" / (std::to_string(k) + ".til"), TilFile(1, kSide, kSide));
  long preview_peak[2] = {};
  i = 0;
  for (const char* workers : {"1", "8"}) {
    SCOPED_TRACE(std::string("preview, ") + workers + " workers");
    fs::remove_all(work_ / "out");
    const RunResult run = StartWithWorkers({"many", "out"}, workers);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(Entries(work_ / "out").size(), size_t{kCount});
    preview_peak[i++] = static_cast<long>(run.peak_memory / 1024);
  }
  EXPECT_LE(preview_peak[1], preview_peak[0] + kBudgetKiB)
      << "preview, 1 worker: " << preview_peak[0] << " KiB";

  if (!kLimitsBindTheProgramAlone) return;
  constexpr rlim_t kStep = rlim_t{2} << 20;
  ExpectEveryNumberOfWorkersSucceedsUnderTheLeastLimit(
      unpack, kStep * 4, kStep, {"2", "4", "8"}, [&] {
        EXPECT_EQ(FrameEntries(work_ / "big.til.cadres").size(), size_t{kCount});
        EXPECT_EQ(fs::file_size(work_ / "big.til.cadres" / FrameName(kCount - 1)), frame_file);
      });
  if (HasFatalFailure()) return;
  fs::remove_all(work_ / "big.til.cadres");

  // The preview, under the least limit that one preview worker needs: the
  // same files, byte for byte, and the same box for every number.
  auto preview = [&](const std::string& workers, rlim_t address_space, const std::string& out) {
    fs::remove_all(work_ / out);
    return StartWithWorkers({"many", out}, workers, address_space);
  };
  const rlim_t limit = LeastLimit([&](rlim_t l) { return preview("1", l, "one").exit_status == 0; },
                                  kStep * 4, kStep);
  ASSERT_NE(limit, 0u) << "one preview worker failed under every limit";
  // The files of one worker under that limit, which the halving may have
  // left from another limit.
  const RunResult one = preview("1", limit, "one");
  ExpectSuccess(one);
  const std::vector<std::string> files = Entries(work_ / "one");
  ASSERT_EQ(files.size(), size_t{kCount});
  for (const char* workers : {"2", "3", "4", "8"}) {
    SCOPED_TRACE(std::string("preview, ") + workers + " workers under " +
                 std::to_string(limit >> 10) + " KiB");
    const RunResult run = preview(workers, limit, "out");
    EXPECT_EQ(run.err, one.err);
    EXPECT_EQ(run.out, one.out);
    EXPECT_EQ(run.exit_status, one.exit_status);
    ASSERT_EQ(Entries(work_ / "out"), files);
    for (const std::string& name : files)
      EXPECT_TRUE(ReadFile(work_ / "out" / name) == ReadFile(work_ / "one" / name)) << name;
  }
  // A step below, where one worker fails: every number fails with a box of
  // memory that names a file of the folder ("Out of memory." or, where an
  // image of the frame's size cannot be had, "Out of system resources.").
  // Which file and which of the two depend on how the earlier files left
  // the allocator's memory, so they are not compared.
  const RunResult short_one = preview("1", limit - kStep, "one");
  ASSERT_EQ(short_one.exit_status, 1);
  for (const char* workers : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("preview, ") + workers + " workers under " +
                 std::to_string((limit - kStep) >> 10) + " KiB");
    const RunResult run = preview(workers, limit - kStep, "out");
    EXPECT_TRUE(run.err.rfind("Out of memory.\nmany/", 0) == 0 ||
                run.err.rfind("Out of system resources.\nmany/", 0) == 0)
        << run.err;
    EXPECT_EQ(run.exit_status, 1);
  }
  fs::remove_all(work_);
}

// A pack's workers each hold a frame: under the least memory limit that one
// worker needs, any number of them packs the same file, since a frame that
// cannot have memory beside the others' is read by one worker alone.
TEST_F(FaultTest, PackUnderAMemoryLimitGivesTheSameFileForEveryNumberOfWorkers) {
  if (!kLimitsBindTheProgramAlone)
    GTEST_SKIP() << "the emulator's and the sanitizer's own memory would be limited too";
  constexpr int kSide = 1024, kCount = 24;
  const Bytes til = TilFile(kCount, kSide, kSide);
  const fs::path folder = work_ / "big.til.cadres";
  fs::create_directories(folder);
  for (int k = 0; k < kCount; ++k)
    WriteFile(folder / FrameName(k), ExpectedFrameBmp(colours_, kSide, kSide, FrameOf(til, k)));
  auto pack = [&](const std::string& workers, rlim_t limit) {
    fs::remove(work_ / "big.til");
    return StartWithWorkers({"big.til.cadres"}, workers, limit);
  };
  constexpr rlim_t kStep = rlim_t{1} << 20;
  ExpectEveryNumberOfWorkersSucceedsUnderTheLeastLimit(
      pack, kStep * 8, kStep, {"2", "3", "8"},
      [&] { EXPECT_TRUE(ReadFile(work_ / "big.til") == til); });
  fs::remove_all(work_);
}

}  // namespace

#endif  // __linux__ && QUORVEL_PROGRAM
