// The studio look's cost in the final renderer: kilnshot rendering the default scene at
// 1600 x 1672 with anti-aliasing in the studio look, beside the same in the classic look as the
// reference, runs of the two taking turns. Median of several runs of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "persist/session_record.h"
#include "system/system.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrum;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string run = KESTRUM_RUN_DIR;
  const std::string folder = "/tmp/kestrum_bench_kilnshot_look";
  sys::runProgramAndWait("mkdir", {"-p", folder});
  SessionRecord r = newSessionRecord();
  r.OutputWidth = 1600;
  r.OutputHeight = 1672;
  const std::string job = folder + "/default.ksm";
  if (!writeSessionFile(job, r)) {
    std::fprintf(stderr, "bench_kilnshot_look: cannot write %s\n", job.c_str());
    return 1;
  }
  std::vector<double> times[2];
  for (int i = 0; i < runs; ++i) {
    for (int studio = 0; studio <= 1; ++studio) {
      const std::string look = studio ? "studio" : "classic";
      auto start = Clock::now();
      int status = sys::runProgramAndWait(
          run + "/kilnshot", {"-q", "--look", look, "-o", folder + "/" + look + ".png", job}, run);
      times[studio].push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (status != 0) {
        std::fprintf(stderr, "bench_kilnshot_look: kilnshot failed (%d)\n", status);
        return 1;
      }
    }
  }
  const double classic = median(times[0]), studio = median(times[1]);
  std::printf("kilnshot, default scene 1600 x 1672, anti-aliased, median of %d\n", runs);
  std::printf("  studio look:                %8.1f ms\n", studio);
  std::printf("  reference, classic look:    %8.1f ms   (ratio %.2f, goal <= 2)\n", classic,
              studio / classic);
  return 0;
}
