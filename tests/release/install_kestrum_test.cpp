// The installed `kestrum` launcher started from an unrelated folder in a virtual X server: the
// program finds its data in share/kestrum, stays up, and draws the box in its preview.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "file_bytes.h"
#include "image/image.h"
#include "install_support.h"
#include "persist/session_record.h"

using namespace releasetest;

namespace {

// The screen while the program runs: started as `program [argument]` from `folder` in a virtual X
// server, shot after five seconds, then closed; `left`, `top` is the top-left corner of what is not
// the root window's black: the program's window (no window manager draws a frame).
struct RunningScreen {
  std::optional<kestrum::Image> picture;
  int left = 0, top = 0;
};

RunningScreen screenWhileRunning(const fs::path& folder, const fs::path& program,
                                 const std::string& argument, const fs::path& shot) {
  RunningScreen screen;
  Result result = run(std::string(KESTRUM_XVFB_RUN) +
                      " -a -s '-screen 0 1280x1024x24' sh -c 'cd \"$2\" && { \"$0\" $3 & "
                      "pid=$!; sleep 5; " +
                      KESTRUM_IMPORT +
                      " -window root \"$1\"; if kill $pid; then echo running; fi; wait $pid; }' " +
                      quoted(program) + " " + quoted(shot) + " " + quoted(folder) + " " + argument);
  EXPECT_NE(result.output.find("running"), std::string::npos) << "the program was gone:\n"
                                                              << result.output;
  std::string error;
  screen.picture = kestrum::loadImage(shot.string(), &error);
  EXPECT_TRUE(screen.picture) << error << "\n" << result.output;
  if (!screen.picture) return screen;
  const kestrum::Image& picture = *screen.picture;
  screen.left = picture.width;
  screen.top = picture.height;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.pixel(x, y);
      if (p[0] + p[1] + p[2] == 0) continue;
      screen.left = std::min(screen.left, x);
      screen.top = std::min(screen.top, y);
    }
  EXPECT_LT(screen.left + 300, picture.width) << "no window on the screen";
  EXPECT_LT(screen.top + 400, picture.height);
  return screen;
}

}  // namespace

TEST(InstalledKestrum, LauncherStartsTheProgramWithItsData) {
  fs::path folder = installIntoFreshPrefix("installed_kestrum");
  fs::path prefix = folder / "prefix";
  ASSERT_TRUE(fs::is_regular_file(prefix / "libexec/kestrum/kestrum"));
  for (const char* file : {"share/applications/io.kestrum.Kestrum.desktop",
                           "share/metainfo/io.kestrum.Kestrum.metainfo.xml",
                           "share/icons/hicolor/48x48/apps/io.kestrum.Kestrum.png",
                           "share/icons/hicolor/256x256/apps/io.kestrum.Kestrum.png"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;

  // Started through a link, as a package manager's alternatives or a user's ~/bin would.
  fs::create_symlink(prefix / "bin/kestrum", folder / "kestrum-link");
  RunningScreen shown = screenWhileRunning("/", folder / "kestrum-link", "", folder / "screen.png");
  ASSERT_TRUE(shown.picture);
  const kestrum::Image& screen = *shown.picture;
  const int left = shown.left, top = shown.top;
  // Its preview shows the box in many shades (a program without its models would show a flat
  // view or no window at all).
  bool shades[256] = {};
  for (int y = top + 130; y < top + 380; ++y)
    for (int x = left + 60; x < left + 290; ++x) {
      const uint8_t* p = screen.pixel(x, y);
      shades[(p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000] = true;
    }
  EXPECT_GT(std::count(std::begin(shades), std::end(shades), true), 40) << "the preview is flat";
}

TEST(InstalledKestrum, LauncherWithoutItsDataSaysWhyAndEnds) {
  fs::path folder = installIntoFreshPrefix("installed_kestrum_nodata");
  fs::remove_all(folder / "prefix/share/kestrum");
  Result result = run(quoted(folder / "prefix/bin/kestrum"));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("kestrum: cannot find the program's data"), std::string::npos)
      << result.output;
}

// `kestrum FILE.ksm` through the launcher, with the path relative to where it was started (the
// launcher itself moves to the data folder): the session opens, so its black background shows in
// the preview instead of the default white. The desktop entry passes files the same way.
TEST(InstalledKestrum, LauncherOpensTheSessionItIsGiven) {
  fs::path folder = installIntoFreshPrefix("installed_kestrum_session");
  fs::path prefix = folder / "prefix";
  const std::string desktop =
      kestrum::test::fileText(prefix / "share/applications/io.kestrum.Kestrum.desktop");
  EXPECT_NE(desktop.find("Exec=kestrum %f\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("MimeType=application/x-kestrum-session;"), std::string::npos);

  kestrum::SessionRecord record = kestrum::newSessionRecord();
  record.Background = 1;
  fs::create_directories(folder / "work");
  ASSERT_TRUE(kestrum::writeSessionFile((folder / "work/night.ksm").string(), record));
  RunningScreen shown = screenWhileRunning(folder / "work", prefix / "bin/kestrum", "night.ksm",
                                           folder / "screen.png");
  ASSERT_TRUE(shown.picture);
  const kestrum::Image& screen = *shown.picture;
  const int left = shown.left, top = shown.top;
  // Around the box the preview is black; with the defaults it would be white.
  int black = 0, white = 0;
  for (int y = top + 130; y < top + 380; ++y)
    for (int x = left + 60; x < left + 290; ++x) {
      const uint8_t* p = screen.pixel(x, y);
      if (p[0] + p[1] + p[2] < 30) ++black;
      if (p[0] + p[1] + p[2] > 720) ++white;
    }
  EXPECT_GT(black, 230 * 250 / 5) << "the session's black background is not shown";
  EXPECT_LT(white, black / 4);
}
