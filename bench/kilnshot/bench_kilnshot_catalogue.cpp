// kilnshot's product lists: shots an hour for one list of ROWS rows (800 x 836, anti-aliased,
// the twenty box styles by turns, the ten camera presets by turns, the sample covers) rendered by
// `kilnshot --list` with one and with two workers, beside the reference of separate kilnshot runs
// (one a shot, each starting a context and loading the models again). Then the peak resident
// size of a list run of SMALL rows beside one of LARGE rows (200 x 209, to keep it short): the
// same size means no growth per shot.
//
// Usage: bench_kilnshot_catalogue [ROWS [SEPARATE [SMALL LARGE]]]; SEPARATE of the separate runs
// are timed and scaled to ROWS (default 500 rows, 20 separate runs, 100 and 1000 rows).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "persist/session_record.h"
#include "system/system.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  bool ok = false;
  double seconds = 0;
  long peakKb = 0;  // the child's peak resident size
};

// Runs kilnshot with `args` in the run folder, `env` added to the environment; times it and
// takes its peak resident size (the largest of its processes, workers included).
Outcome runKilnshot(const std::string& run, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) {
  Outcome o;
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(run.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    std::string program = run + "/kilnshot";
    argv.push_back(program.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return o;
  o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  o.peakKb = usage.ru_maxrss;
  o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!o.ok) std::fprintf(stderr, "bench_kilnshot_catalogue: kilnshot failed\n");
  return o;
}

const char* const kPresets[10] = {"default",       "top-left",      "top-center",   "top-right",
                                  "middle-left",   "middle-center", "middle-right", "bottom-left",
                                  "bottom-center", "bottom-right"};

// A list of `rows` shots into `folder`/shots; returns its path.
std::string writeList(const std::string& folder, const std::string& source, int rows,
                      const std::string& size) {
  kestrum::sys::runProgramAndWait("rm", {"-rf", folder});
  kestrum::sys::runProgramAndWait("mkdir", {"-p", folder + "/shots"});
  std::string path = folder + "/products.csv";
  std::ofstream csv(path);
  csv << "output,style,camera,front,back,left,size\n";
  const std::string covers = source + "/examples/covers/";
  for (int i = 0; i < rows; ++i) {
    csv << "shots/" << i + 1 << ".png," << 1 + i % 20 << "," << kPresets[(i / 20 + i) % 10] << ","
        << covers << "front.png," << covers << "back.png," << covers << "left.png," << size << "\n";
  }
  return path;
}

// One session a shot, as the list's rows, for the separate runs.
std::vector<std::string> writeSessions(const std::string& folder, const std::string& source,
                                       int count) {
  using namespace kestrum;
  std::vector<std::string> sessions;
  for (int i = 0; i < count; ++i) {
    std::string session = folder + "/shot_" + std::to_string(i + 1) + ".ksm";
    SessionRecord r = newSessionRecord();
    r.CoverPaths[0] = source + "/examples/covers/front.png";
    r.CoverPaths[1] = source + "/examples/covers/back.png";
    r.CoverPaths[2] = source + "/examples/covers/left.png";
    writeSessionFile(session, r);
    sessions.push_back(session);
  }
  return sessions;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  const int separate = std::min(rows, argc > 2 ? std::max(1, std::atoi(argv[2])) : 20);
  const int small = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
  const int large = argc > 4 ? std::max(small, std::atoi(argv[4])) : 1000;
  const std::string run = KESTRUM_RUN_DIR, source = KESTRUM_SOURCE_DIR;
  const std::string folder = "/tmp/kestrum_bench_kilnshot_catalogue";
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured

  std::printf(
      "kilnshot --list, %d rows at 800 x 836 anti-aliased, 20 styles x 10 presets, "
      "sample covers; %ld cores\n",
      rows, cores);
  std::string list = writeList(folder, source, rows, "800x836");
  // The reference: separate runs, one a shot, each with the same style cycle.
  std::vector<std::string> sessions = writeSessions(folder, source, separate);
  double apart = 0;
  for (int i = 0; i < separate; ++i) {
    std::string style = std::to_string(1 + i % 20);
    Outcome o = runKilnshot(run, {"-q", "--style", style, "--camera", kPresets[(i / 20 + i) % 10],
                                  "-o", folder + "/shots/apart.png", sessions[i]});
    if (!o.ok) return 1;
    apart += o.seconds;
  }
  apart = apart / separate * rows;
  auto perHour = [&](double seconds) { return rows * 3600.0 / seconds; };
  std::printf("  reference, %d separate runs%s: %9.0f shots an hour (%.3f s a shot)\n", rows,
              separate < rows ? (" (" + std::to_string(separate) + " timed, scaled)").c_str() : "",
              perHour(apart), apart / rows);

  struct Variant {
    const char* name;
    std::vector<std::string> args, env;
  };
  const std::vector<Variant> variants = {
      {"--jobs 1", {"--jobs", "1"}, {}},
      {"--jobs 2", {"--jobs", "2"}, {}},
      {"--jobs 2, LP_NUM_THREADS=1", {"--jobs", "2"}, {"LP_NUM_THREADS=1"}},
      {"--jobs 2, LP_NUM_THREADS=2", {"--jobs", "2"}, {"LP_NUM_THREADS=2"}},
  };
  for (const Variant& v : variants) {
    std::vector<std::string> args = {"-q", "--list", list};
    args.insert(args.end(), v.args.begin(), v.args.end());
    Outcome o = runKilnshot(run, args, v.env);
    if (!o.ok) return 1;
    std::printf("  %-28s %9.0f shots an hour (%.3f s a shot), %.2f x the separate runs\n",
                (v.name + std::string(":")).c_str(), perHour(o.seconds), o.seconds / rows,
                apart / o.seconds);
  }
  std::printf("  goal: --jobs 2 at least 4 x the separate runs\n");

  std::printf("peak resident size, --list at 200 x 209 anti-aliased, one worker:\n");
  long peak[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    int count = k == 0 ? small : large;
    std::string memList = writeList(folder, source, count, "200x209");
    Outcome o = runKilnshot(run, {"-q", "--list", memList});
    if (!o.ok) return 1;
    peak[k] = o.peakKb;
    std::printf("  after %5d rows: %7ld KiB (%.1f s)\n", count, o.peakKb, o.seconds);
  }
  std::printf("  growth %.1f %% (goal < 10 %%)\n", 100.0 * (peak[1] - peak[0]) / peak[0]);
  return 0;
}
