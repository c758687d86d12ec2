// Running many shots: what a worker reports, the console that shows it (messages, a progress bar
// on a terminal, plain progress lines otherwise, the closing summary), and worker processes that
// share the shots.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kestrum {

// What rendering reports, from the drawing thread and the writer's thread alike.
class ShotReporter {
 public:
  virtual ~ShotReporter() = default;
  // Picture `path` of shot `shot` was written; `size` is "W x H".
  virtual void wrote(int shot, const std::string& path, const std::string& size) = 0;
  // Shot `shot` failed; `pictures` of its pictures will not be written.
  virtual void failed(int shot, const std::string& message, int pictures) = 0;
  // A line about slow work or a cover picture that could not be loaded.
  virtual void note(const std::string& line) = 0;
};

// The parent's console on standard error. With `bar` on, progress shows as one bar on a
// terminal, or as a plain line every few seconds elsewhere; each written picture is not named.
// Without it, each written picture is a line, as for a few sessions. `quiet` keeps everything
// but errors.
class Console : public ShotReporter {
 public:
  Console(bool quiet, bool bar);
  ~Console() override;

  // The pictures the run will write; starts the clock.
  void start(int pictures);
  void wrote(int shot, const std::string& path, const std::string& size) override;
  void failed(int shot, const std::string& message, int pictures) override;
  void note(const std::string& line) override;
  // An error that is no shot's (a bad row counts among the failed shots: use failed()).
  void error(const std::string& message);
  void skipped() { ++skipped_; }
  // Redraws the bar or prints a progress line when one is due; call often.
  void tick();
  // Ends the bar and prints "N written, M skipped, K failed".
  void summary();

  int failures() const { return failedShots_; }

 private:
  void print(const std::string& line);  // under the lock
  void drawBar(bool force);
  std::string progressText() const;

  std::mutex mutex_;
  bool quiet_, bar_, terminal_;
  bool barShown_ = false;
  int pictures_ = 0, done_ = 0, written_ = 0, skipped_ = 0, failedShots_ = 0;
  std::chrono::steady_clock::time_point started_, lastDraw_;
};

// The shots one worker process draws, taken one at a time from a counter all workers share, so
// that a worker that draws quicker takes more.
struct WorkerShots {
  // The shot the calling worker draws next, or -1 when none are left.
  std::function<int()> next;
};
// Runs `work` in `workers` child processes (each makes its own OpenGL context) over the shots
// named in `shotNames` (each making `picturesOfShot` pictures), passing each a reporter whose
// reports reach `parent` in this process. Calls parent.tick() while waiting. A shot that a child
// took but had not wholly reported when it ended, and a shot no child took, is reported failed.
// False with a reason when not even one child could be started.
bool runWorkers(int workers, const std::vector<std::string>& shotNames,
                const std::vector<int>& picturesOfShot,
                const std::function<int(ShotReporter&, WorkerShots&)>& work, Console& parent,
                std::string* error);

}  // namespace kestrum
