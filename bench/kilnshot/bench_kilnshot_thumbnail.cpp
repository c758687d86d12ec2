// The thumbnailer's speed: `kilnshot --thumbnail 256` on the default session as a whole process,
// as a file manager starts it, beside the reference of a plain kilnshot render of the same picture
// (which loads all twenty box models). Wall time and the processor time the process used (which
// other work on the machine does not inflate), median of several runs. Goal: under a second.
#include <sys/resource.h>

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

double childCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Timing {
  double wall = 0, cpu = 0;
};

// Runs kilnshot `runs` times with `args`; medians of wall and processor time.
bool timeRuns(const std::vector<std::string>& args, int runs, Timing* out) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < runs; ++i) {
    const double cpuBefore = childCpuMs();
    const auto start = Clock::now();
    const int status =
        kestrum::sys::runProgramAndWait(std::string(KESTRUM_RUN_DIR) + "/kilnshot", args, "/");
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu.push_back(childCpuMs() - cpuBefore);
    if (status != 0) return false;
  }
  *out = {median(wall), median(cpu)};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrum;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string folder = "/tmp/kestrum_bench_thumbnail";
  sys::runProgramAndWait("mkdir", {"-p", folder});
  const std::string job = folder + "/default.ksm";
  if (!writeSessionFile(job, newSessionRecord())) {
    std::fprintf(stderr, "bench_kilnshot_thumbnail: cannot write %s\n", job.c_str());
    return 1;
  }
  Timing thumbnail, reference;
  if (!timeRuns({"--thumbnail", "256", job, folder + "/thumb.png"}, runs, &thumbnail) ||
      !timeRuns({"-q", "--size", "245x256", "-o", folder + "/full.png", job}, runs, &reference)) {
    std::fprintf(stderr, "bench_kilnshot_thumbnail: kilnshot failed\n");
    return 1;
  }
  std::printf("kilnshot --thumbnail 256, default session, median of %d\n", runs);
  std::printf("  thumbnail:                      %8.1f ms wall, %8.1f ms processor (goal < 1000)\n",
              thumbnail.wall, thumbnail.cpu);
  std::printf("  reference, render at 245 x 256: %8.1f ms wall, %8.1f ms processor\n",
              reference.wall, reference.cpu);
  return 0;
}
