// The console of a run of many shots, and worker processes that share them.
#include "batch.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "progress_pipe.h"

namespace kestrum {
namespace {

using Clock = std::chrono::steady_clock;

// Progress lines off a terminal come this often; the bar is redrawn at most this often.
constexpr auto kLineEvery = std::chrono::seconds(5);
// kBarEvery limits terminal redraws. kLineEvery spaces the plain lines written when standard error
// is not a terminal.
constexpr auto kBarEvery = std::chrono::milliseconds(200);
constexpr int kBarWidth = 24;

// Rounds to whole seconds and prints M:SS, or H:MM:SS from an hour on. For example, 3725.4 s
// becomes 3725 and prints "1:02:05"; 75 s prints "1:15".
std::string duration(double seconds) {
  long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

// terminal_ is fixed at construction: whether standard error is a tty decides between the bar and
// plain lines for the whole run.
Console::Console(bool quiet, bool bar)
    : quiet_(quiet), bar_(bar), terminal_(isatty(STDERR_FILENO) == 1) {}

Console::~Console() = default;

// lastDraw_ is set together with started_, so the first plain progress line comes kLineEvery after
// start, not at once.
void Console::start(int pictures) {
  std::lock_guard<std::mutex> lock(mutex_);
  pictures_ = pictures;
  started_ = lastDraw_ = Clock::now();
}

// Called with mutex_ held. When the bar is on screen, "\r\033[K" returns to the start of the line
// and erases it, so the message takes the bar's place. A later drawBar puts the bar back below the
// message.
void Console::print(const std::string& line) {
  if (barShown_) std::fputs("\r\033[K", stderr);
  barShown_ = false;
  std::fprintf(stderr, "kilnshot: %s\n", line.c_str());
}

// rate is pictures done per second since start(). The time left is (pictures_ - done_) / rate. For
// example, 30 of 120 done in 60 s gives 0.50 a second and 90 / 0.5 = 180 s, shown as "3:00 left".
std::string Console::progressText() const {
  double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  double rate = seconds > 0 ? done_ / seconds : 0;
  char text[160];
  std::snprintf(text, sizeof text, "%d/%d shots, %.2f a second", done_, pictures_, rate);
  std::string out = text;
  if (rate > 0 && done_ < pictures_) out += ", " + duration((pictures_ - done_) / rate) + " left";
  return out;
}

void Console::drawBar(bool force) {
  // Nothing is drawn before start() sets pictures_, nor for a run with no pictures.
  if (quiet_ || !bar_ || pictures_ == 0) return;
  Clock::time_point now = Clock::now();
  if (terminal_) {
    // force skips the 200 ms limit, so a bar that print() erased is redrawn at once.
    if (!force && now - lastDraw_ < kBarEvery) return;
    // The filled cells are kBarWidth * done_ / pictures_, computed in 64 bits. For example, 30 of
    // 120 done fills 6 of the 24 cells.
    int filled = pictures_ ? static_cast<int>(int64_t{kBarWidth} * done_ / pictures_) : 0;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '-');
    std::fprintf(stderr, "\r[%s] %s\033[K", bar.c_str(), progressText().c_str());
    std::fflush(stderr);
    barShown_ = true;
  } else {
    // Plain lines ignore force, so failed() and note() never bring a progress line sooner than
    // kLineEvery.
    if (now - lastDraw_ < kLineEvery) return;
    std::fprintf(stderr, "kilnshot: %s\n", progressText().c_str());
  }
  // lastDraw_ moves only when something was actually drawn.
  lastDraw_ = now;
}

// A written picture counts both as written and as done. It is named in its own line only without
// the bar, since with the bar on, the bar alone shows progress.
void Console::wrote(int, const std::string& path, const std::string& size) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++written_;
  ++done_;
  if (!bar_ && !quiet_) print("wrote " + path + " (" + size + ")");
  drawBar(false);
}

// pictures is how many of the shot's pictures will not be written. Adding them to done_ lets done_
// still reach pictures_. failedShots_ grows by one per call, and failures() reports it.
void Console::failed(int, const std::string& message, int pictures) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++failedShots_;
  done_ += pictures;
  // Failures are printed even when quiet, and also go out on the progress pipe.
  print(message);
  progressPipe().error(message);
  drawBar(true);
}

void Console::note(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Of all the reports, only notes are silenced by quiet.
  if (quiet_) return;
  print(line);
  drawBar(true);
}

void Console::error(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  print(message);
  progressPipe().error(message);
  drawBar(true);
}

// The worker loop calls this after every poll, including timeouts, so the bar and the progress
// lines advance even when no report arrives.
void Console::tick() {
  std::lock_guard<std::mutex> lock(mutex_);
  drawBar(false);
}

// A bar still on screen is redrawn in its final state and ended with a newline, so the summary
// starts on a fresh line.
void Console::summary() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (barShown_) {
    drawBar(true);
    std::fputs("\n", stderr);
    barShown_ = false;
  }
  if (quiet_) return;
  std::fprintf(stderr, "kilnshot: %d written, %d skipped, %d failed\n", written_, skipped_,
               failedShots_);
}

// --- Workers -------------------------------------------------------------------------------------
namespace {

// Messages from a worker to the parent: a kind, the shot, a count, and two texts.
enum Kind : char { kTaken = 'T', kWrote = 'W', kFailed = 'F', kNote = 'N' };

// Loops over partial writes and retries after EINTR. Returns false when a write fails or writes
// nothing.
bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A worker's reporter: each report becomes one framed message on the pipe to the parent, which
// decodes it with takeMessages and replays it onto the Console.
class PipeReporter : public ShotReporter {
 public:
  explicit PipeReporter(int fd) : fd_(fd) {}
  // Frame layout: the kind byte; shot, count and a's length as uint32 in native byte order; a's
  // bytes; b's length; b's bytes. For example, a note "hi" takes 1+4+4+4+2+4 = 19 bytes. The lock
  // keeps messages from the drawing thread and the writer's thread from interleaving. Shot -1
  // travels as 0xFFFFFFFF and reads back as -1 through the int cast.
  void send(Kind kind, int shot, int count, const std::string& a, const std::string& b) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string message(1, kind);
    auto put = [&](uint32_t v) { message.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(static_cast<uint32_t>(shot));
    put(static_cast<uint32_t>(count));
    put(static_cast<uint32_t>(a.size()));
    message += a;
    put(static_cast<uint32_t>(b.size()));
    message += b;
    writeAll(fd_, message.data(), message.size());
  }
  void wrote(int shot, const std::string& path, const std::string& size) override {
    send(kWrote, shot, 1, path, size);
  }
  void failed(int shot, const std::string& message, int pictures) override {
    send(kFailed, shot, pictures, message, {});
  }
  // A note belongs to no shot. It is sent as shot -1 with count 0, which the parent's range check
  // passes over.
  void note(const std::string& line) override { send(kNote, -1, 0, line, {}); }

 private:
  int fd_;
  std::mutex mutex_;
};

// Takes whole messages off the front of `buffer`, handing each to `handle`.
template <typename Handle>
void takeMessages(std::string* buffer, Handle handle) {
  // kHead is 13 bytes: the kind plus three uint32 fields. b's length sits after a's bytes, so a
  // frame is checked in three steps as its lengths become known.
  constexpr size_t kHead = 1 + 3 * sizeof(uint32_t);
  size_t at = 0;
  while (true) {
    // A partial frame stops the loop. Its bytes stay in the buffer until later reads complete it.
    if (buffer->size() - at < kHead) break;
    uint32_t shot, count, lenA, lenB;
    std::memcpy(&shot, buffer->data() + at + 1, 4);
    std::memcpy(&count, buffer->data() + at + 5, 4);
    std::memcpy(&lenA, buffer->data() + at + 9, 4);
    if (buffer->size() - at < kHead + lenA + 4) break;
    std::memcpy(&lenB, buffer->data() + at + kHead + lenA, 4);
    size_t total = kHead + lenA + 4 + lenB;
    if (buffer->size() - at < total) break;
    handle(static_cast<Kind>((*buffer)[at]), static_cast<int>(shot), static_cast<int>(count),
           buffer->substr(at + kHead, lenA), buffer->substr(at + kHead + lenA + 4, lenB));
    at += total;
  }
  // Consumed bytes are erased once, after the loop, so the offsets stay valid while handle runs.
  // The unfinished tail moves to the front.
  buffer->erase(0, at);
}

// A signalled child is described by the signal's number and strsignal's text. Otherwise the exit
// code is given, e.g. "ended with status 1".
std::string howItEnded(int status) {
  if (WIFSIGNALED(status))
    return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return "ended with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

bool runWorkers(int workers, const std::vector<std::string>& shotNames,
                const std::vector<int>& picturesOfShot,
                const std::function<int(ShotReporter&, WorkerShots&)>& work, Console& parent,
                std::string* error) {
  const int shotCount = static_cast<int>(shotNames.size());
  // The counter the children take shots from, in memory they share.
  void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    *error = std::string("cannot share memory with the workers: ") + std::strerror(errno);
    return false;
  }
  // The atomic is placement-constructed in a shared anonymous mapping. After fork every child uses
  // this one counter, so each fetch_add result goes to exactly one child.
  auto* counter = new (shared) std::atomic<int>(0);

  // The parent's record of one worker. open holds the shots the child announced with kTaken whose
  // pictures are not yet all written or failed.
  struct Child {
    pid_t pid = -1;
    int fd = -1;
    std::string buffer;
    std::set<int> open;  // shots taken and not yet wholly reported
  };
  std::vector<Child> children(static_cast<size_t>(workers));
  // remaining starts at each shot's picture count and falls with every written or failed report.
  std::vector<int> remaining = picturesOfShot;
  // Flushes stdio before forking, so text buffered in the parent is not copied into a child and
  // printed twice.
  std::fflush(nullptr);
  for (int w = 0; w < workers; ++w) {
    int fds[2];
    // A failed pipe or fork stops starting more workers. The workers already running take the
    // remaining shots from the counter.
    if (pipe(fds) != 0) {
      *error = std::string("cannot start the workers: ") + std::strerror(errno);
      break;
    }
    pid_t pid = fork();
    if (pid < 0) {
      *error = std::string("cannot start the workers: ") + std::strerror(errno);
      close(fds[0]);
      close(fds[1]);
      break;
    }
    if (pid == 0) {
      // The child closes the read ends it inherited from earlier workers' pipes, and its own, so
      // each pipe reaches end of file once its own worker has ended.
      for (const Child& c : children)
        if (c.fd >= 0) close(c.fd);
      close(fds[0]);
      PipeReporter reporter(fds[1]);
      WorkerShots shots;
      // The child announces each shot with kTaken before drawing it, so the parent knows which
      // shots to fail if the child dies. Counter values past the last shot end the child's loop.
      shots.next = [&]() {
        int shot = counter->fetch_add(1);
        if (shot >= shotCount) return -1;
        reporter.send(kTaken, shot, 0, {}, {});
        return shot;
      };
      // _exit skips atexit handlers and static destructors in the child, which is why stdio is
      // flushed by hand first. The exit status is whatever work returned.
      int status = work(reporter, shots);
      std::fflush(nullptr);
      _exit(status);
    }
    // The parent closes its copy of the write end; without this, the pipe would never reach end of
    // file when the child exits.
    close(fds[1]);
    children[static_cast<size_t>(w)].pid = pid;
    children[static_cast<size_t>(w)].fd = fds[0];
  }
  // Whether the run started is decided by the first worker alone. If it forked, the run goes on
  // even when later workers could not start.
  bool started = children[0].pid > 0;

  // Reads the children's reports until every one has closed its end.
  while (true) {
    // The poll set is rebuilt on each pass from the children whose pipes are still open. When none
    // remain, every worker has ended.
    std::vector<pollfd> polls;
    std::vector<Child*> polled;
    for (Child& c : children)
      if (c.fd >= 0) {
        polls.push_back({c.fd, POLLIN, 0});
        polled.push_back(&c);
      }
    if (polls.empty()) break;
    // A 250 ms timeout, so parent.tick() keeps the bar moving while a long picture is drawn.
    int ready = poll(polls.data(), polls.size(), 250);
    parent.tick();
    if (ready <= 0) continue;
    for (size_t k = 0; k < polls.size(); ++k) {
      // POLLHUP and POLLERR are read too. The read then returns 0 or an error, which leads to the
      // closing path below.
      if (!(polls[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Child& c = *polled[k];
      char chunk[8192];
      ssize_t n = read(c.fd, chunk, sizeof chunk);
      // After an interrupted read, this child is left for the next poll.
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        c.buffer.append(chunk, static_cast<size_t>(n));
        takeMessages(&c.buffer, [&](Kind kind, int shot, int count, const std::string& a,
                                    const std::string& b) {
          bool known = shot >= 0 && shot < shotCount;
          switch (kind) {
            case kTaken:
              // Only shots in range are tracked. A report for shot -1 (a renderer that could not
              // start) reaches the Console with no bookkeeping.
              if (known) c.open.insert(shot);
              break;
            case kWrote:
              // A shot leaves open once all its pictures are accounted for. For example, a 3-frame
              // shot with one written picture and a failure for 2 reaches 0.
              if (known && --remaining[static_cast<size_t>(shot)] <= 0) c.open.erase(shot);
              parent.wrote(shot, a, b);
              break;
            case kFailed:
              if (known) {
                remaining[static_cast<size_t>(shot)] -= count;
                if (remaining[static_cast<size_t>(shot)] <= 0) c.open.erase(shot);
              }
              parent.failed(shot, a, count);
              break;
            case kNote:
              parent.note(a);
              break;
          }
        });
        continue;
      }
      // The child closed its end: it has ended or is about to.
      close(c.fd);
      c.fd = -1;
      int status = 0;
      // Blocks until the child is reaped, retrying on EINTR. The status feeds the failure message.
      while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
      }
      c.pid = -1;
      // Each shot the child took but did not fully report fails with its outstanding picture
      // count, so the Console's done count still reaches its total.
      for (int shot : c.open) {
        parent.failed(shot,
                      shotNames[static_cast<size_t>(shot)] + ": the worker drawing it " +
                          howItEnded(status) + " before it was written",
                      remaining[static_cast<size_t>(shot)]);
      }
      c.open.clear();
    }
  }
  // Shots no child took (the children could not all start, or died before taking them).
  int left = counter->load();
  // The counter grows once per next() call, including calls past the end. Every index from its
  // value (clamped to 0..shotCount) onward was never handed out.
  for (int shot = std::max(0, std::min(left, shotCount)); shot < shotCount; ++shot)
    parent.failed(shot, shotNames[static_cast<size_t>(shot)] + ": not drawn: no worker took it",
                  remaining[static_cast<size_t>(shot)]);
  munmap(shared, sizeof(std::atomic<int>));
  // True whenever the first worker started, even if shots failed; those failures have already
  // reached the Console.
  return started;
}

}  // namespace kestrum
